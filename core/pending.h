// Least bodies of core services that start-up, shutdown and the outer cycle call and that are
// not built yet. Each line goes when the real service lands.
#pragma once
#include "platform/wintypes.h"

// settings file
struct SConfig {
    BYTE WindowMode;
    BYTE NotUseDirectSound;
    BYTE BgmVolume;
    BYTE SeVolume;
    BYTE UseWheel;
    BYTE MoviePlay;
};
extern SConfig g_Config;
void LoadRegistry();
void SaveRegistry();

// archives
bool LoadArchiveDirs();

// game state
constexpr DWORD GS_FLAG_IN_BATTLE = 0x40000;
constexpr DWORD GS_FLAG_TITLE = 0x800000;
bool IsGameStateFlagSet(DWORD flag);
void SetGameStateInputLock(DWORD ms);
void InitGameState();
void InitPartyDefaults();

// save files
void SaveDataImageInit();
void SaveDataImageRelease();

// developer display
void FlushDebugWorkList();
void ResetFpsCounter();

// input
extern DWORD g_dwButtonHold;
extern DWORD g_dwButtonTrig;
extern BYTE g_bMsgLButton;
extern BYTE g_bMsgRButton;
extern BYTE g_bMsgClicked;
extern INT g_nMsgWheel;
bool InitDirectInput();
void ApplyKeyConfig();
void ResetInputState();
void AcquireInputDevices(bool acquire);
void ReleaseStuckKeys();
void ReleaseInputDevices();

// mouse cursor
void ShowMouseCursor();
void SetCursorShape(int shape);
bool MoveCursorTo(int x, int y);

// sound
extern BYTE g_bSoundOn;
bool DirectSoundEnable();
class COggVorbis {
  public:
    static bool Init();
};
bool InitBgmDriver();
void ReleaseBgmDriver();
void SetBgmVolume(int volume);
void StopBgm(int fadeMs);
void WaitBgmFade();
bool InitSoundEffect();
void InitSeVolume(int volume);
void ReleaseSoundEffect();

// movies
void PlayMovie(const char* name, int a, int b, int c);
void MovieRelease();
void MovieRebuild();

// loading screen
class CLoadingTimer {
  public:
    static void Start(void (*draw)());
    static void Stop();
};

// chips, patterns and faces
void InitFaceCache();
void ResetChrChipPool();
void InitChrChipPatLoadNPL(int mode);
void LoadPartyChipPat();

// start-up resources
bool LoadResources();
bool LoadWindow();
bool LoadMouse();
bool LoadMiniFont();

// shared windows
void InitSharedWindows();

// field main loop: a few passes of the pass skeleton, then back to the title.
// KT4_STUB_MAIN_PASSES sets the number of passes (0: until the quit road).
bool MainLoop();
bool CheckAppActive();
