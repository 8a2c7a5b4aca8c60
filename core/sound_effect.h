// Sound effects: the DirectSound object, up to 1,500 effects of the SELIST table (RIFF WAVE
// archive members), preloaded ones played through 16 duplicated voices, the others loaded into
// 16 slots reused by age, and one positional ambient loop.
#pragma once
#include "platform/dsound.h"

constexpr int MAX_EFFECT = 1500;
constexpr int SE_VOICES = 16;
constexpr int SE_SLOTS = 16;

// SELIST record, a plain array indexed by effect number (records may sit unaligned).
#pragma pack(push, 1)
struct SSeRecord {
    uint16_t unused;
    uint16_t maxVoices; // simultaneous voices of this effect
    uint32_t fileId;    // archive member with the WAVE image
    uint16_t preload;   // 1: loaded at start-up
    uint16_t loop;      // 1: plays looping
};
#pragma pack(pop)
static_assert(sizeof(SSeRecord) == 12);
static_assert(offsetof(SSeRecord, fileId) == 4 && offsetof(SSeRecord, loop) == 10);

struct SSeVoice {
    LPDIRECTSOUNDBUFFER buffer; // a duplicate of the effect's static buffer
    int no;                     // -1 none
};
struct SSeSlot {
    LPDIRECTSOUNDBUFFER buffer;
    int no;  // -1 none
    int age; // 100 used last, lower older, 0 free
};
struct SAmbientSound {
    LPDIRECTSOUNDBUFFER buffer;
    float x, y, z; // 255: the axis is ignored
    float nearDist, farDist;
    int attenuation; // 100 - volume percent
    int no;          // -1 none
    int loopMode;
    BYTE flags; // bit 0 playing, bit 7 stopped
};
constexpr BYTE AMBIENT_PLAYING = 0x01;
constexpr BYTE AMBIENT_STOPPED = 0x80;

extern LPDIRECTSOUND g_pDirectSound;
extern LPDIRECTSOUNDBUFFER g_pPrimaryBuffer;
extern BYTE g_bSoundOn; // set by start-up when DirectSoundEnable succeeded
extern int g_nSeVolume; // effect level 0-9
extern LPDIRECTSOUNDBUFFER g_pSeStatic[MAX_EFFECT];
extern SSeVoice g_SeVoice[SE_VOICES];
extern SSeSlot g_SeSlot[SE_SLOTS];
extern SAmbientSound g_Ambient;

bool DirectSoundEnable();
bool ReleaseDirectSound();
void InitSoundEffect();
void InitSeVolume(int level);
bool ReleaseSoundEffect();
const SSeRecord* GetSeData(int n);
bool SoundEffectPlay(int n, BYTE overlap, BYTE loadOnly, int f, int forceLoop);
bool SoundEffectStop(int n);
bool SoundEffectSetVolume(int n, int a);
void SetSoundEffectVolume(int level);
void SoundEffectStopAll();
void SetAmbientSound(float x, float y, float z, float nearDist, float farDist, int percent, int n);
void UpdateAmbientSound();
void StopAmbientSound();
void PauseAmbientSound();
void ResumeAmbientSound();
bool ReadWaveData(int n, WAVEFORMATEX* format, const BYTE** data, DWORD* size);
// Walks the image's chunks within `imageSize` bytes; null outputs are not asked for. The format
// is copied (a 14- or 16-byte "fmt " chunk leaves the rest zero); data points into the image.
bool ParseWaveChunks(const BYTE* image, DWORD imageSize, WAVEFORMATEX* format, const BYTE** data,
                     DWORD* size);
bool CreateSoundBuffer(LPDIRECTSOUNDBUFFER buffer, const BYTE* pcm, DWORD size);
LPDIRECTSOUNDBUFFER LoadSeBuffer(LPDIRECTSOUND ds, int n);
bool PreloadSoundEffect(int n);
bool ReleaseSeBuffer(int n);
