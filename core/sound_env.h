// What the sound code takes from other subsystems: archive members, the SELIST and BGMTBL tables,
// three settings, the timer thread, the game folder, the leader's position, scenario flags and the
// game window. One setter each; the defaults serve tests and a build without those pieces.
#pragma once
#include "platform/wintypes.h"

// Archive members: stored bytes of member `fileId` into buf (at most limit bytes). Returns the
// stored size; 0 when the member is missing, empty or larger than limit. Default: none.
using SoundMemberLoader = uint32_t (*)(BYTE* buf, uint32_t limit, uint32_t fileId);
void SetSoundMemberLoader(SoundMemberLoader fn);
uint32_t SoundLoadMember(BYTE* buf, uint32_t limit, uint32_t fileId);

// The shared load buffer the effect members are read into (the general buffer work area).
// Default: an own 8 MB block, made on first use.
void SetSoundLoadBuffer(BYTE* buf, uint32_t size);
BYTE* SoundLoadBuffer(uint32_t* size);

// Start and byte length of a loaded table; null when it is not loaded. Default: none.
enum class SoundTable { SeList, BgmTable };
using SoundTableSource = const BYTE* (*)(SoundTable table, uint32_t* bytes);
void SetSoundTableSource(SoundTableSource fn);
const BYTE* SoundTableData(SoundTable table, uint32_t* bytes);

// The settings bytes BgmOff, SeOff and SoftwareSoundBuffer (a null pointer reads as 0).
void SetSoundSettingBytes(const BYTE* bgmOff, const BYTE* seOff, const BYTE* softwareBuffer);
bool SoundBgmOff();
bool SoundSeOff();
bool SoundSoftwareBuffer();

// Periodic timers with the shape of timeSetEvent/timeKillEvent (TIME_PERIODIC 1, TIME_ONESHOT 0;
// kill returns 0 and only after a running callback has finished). Default: one own timer thread.
using SoundTimerProc = void (*)(UINT id, UINT msg, DWORD_PTR user, DWORD_PTR, DWORD_PTR);
using SoundTimerStartFn = UINT (*)(UINT delay, UINT resolution, SoundTimerProc proc, DWORD_PTR user,
                                   UINT flags);
using SoundTimerKillFn = UINT (*)(UINT id);
void SetSoundTimerFunctions(SoundTimerStartFn start, SoundTimerKillFn kill);
UINT SoundTimerStart(UINT delay, UINT resolution, SoundTimerProc proc, DWORD_PTR user, UINT flags);
UINT SoundTimerKill(UINT id);
constexpr UINT SOUND_TIME_ONESHOT = 0;
constexpr UINT SOUND_TIME_PERIODIC = 1;

// Sleeps, never spins.
void SoundSleep(DWORD ms);

// Game path relative to the game folder ("BGM\x.ogg") to a host path. False when the path is
// refused (absolute, a drive letter, "." or ".." components) or does not fit. The default
// matches each component without regard to case under the folder set by SetSoundGameDir
// (default: $KT4_GAME_DIR, else the current directory).
using SoundPathMapper = bool (*)(const char* gamePath, char* hostPath, size_t size);
void SetSoundPathMapper(SoundPathMapper fn);
void SetSoundGameDir(const char* hostDir);
bool SoundMapPath(const char* gamePath, char* hostPath, size_t size);

// The controlled actor's position for the ambient loop. Default: the origin.
using SoundLeaderSource = void (*)(float* x, float* y, float* z);
void SetSoundLeaderSource(SoundLeaderSource fn);
void SoundLeaderPosition(float* x, float* y, float* z);

// Scenario flag test for the music substitutions. Default: every flag clear.
using SoundFlagTest = bool (*)(int flag);
void SetSoundFlagTest(SoundFlagTest fn);
bool SoundTestFlag(int flag);

// The game window, for SetCooperativeLevel. Default: null.
using SoundWindowSource = HWND (*)();
void SetSoundWindowSource(SoundWindowSource fn);
HWND SoundWindow();

// Every hook back to its default (tests).
void ResetSoundEnv();
