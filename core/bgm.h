// Background music: tracks under "BGM" (Ogg Vorbis, else WAV) streamed into one 12-segment
// DirectSound ring, refilled and faded on the 100 ms timer under "BgmMutex".
#pragma once
#include "platform/dsound.h"
#include "platform/mmio.h"
#include <cstdio>
#include <mutex>
#include <vorbis/vorbisfile.h>

// BGMTBL record; the table ends at a record whose number is 0. Tables sit back to back in
// memory, so records may be unaligned.
#pragma pack(push, 1)
struct SBgmRecord {
    uint32_t no;
    char name[8];   // file name without extension, not always terminated
    uint32_t flags; // bit 0: the track loops
};
#pragma pack(pop)
static_assert(sizeof(SBgmRecord) == 16);
static_assert(offsetof(SBgmRecord, flags) == 12);

constexpr int BGM_TABLE_MAX = 200;
constexpr DWORD BGM_SEGMENT_SIZE = 35280; // 0.2 s of 44,100 Hz 16-bit stereo
constexpr int BGM_SEGMENTS = 12;
constexpr DWORD BGM_BUFFER_SIZE = BGM_SEGMENT_SIZE * BGM_SEGMENTS;
constexpr int BGM_FADE_FLOOR = -4000;

// Volume tables by level 0-9 (hundredths of a dB), shared with the sound effects.
extern const int g_nFullVolume[10];
extern const int g_nFloorVolume[10];
int ClampVolumeLevel(int level);
int FullVolume(int level);
int FloorVolume(int level);
// full - (full - floor) * (100 - percent) / 100, percent clamped to 0-100.
int PercentVolume(int level, int percent);

// The null driver; CWave overrides every slot.
class CSoundDriver {
  public:
    virtual ~CSoundDriver() = default;
    virtual bool Init() { return true; }
    virtual void Close() {}
    virtual bool Setup(int) { return false; }
    virtual bool Play(int n) {
        m_nNo = n;
        return true;
    }
    virtual void Stop() { m_nNo = -1; }
    virtual void FadeOut(int, int) {}
    virtual void WaitFade() {}
    virtual bool WaitBgm() { return false; }
    virtual void SetVolume(int) {}
    virtual void FadeVolume(int, int) {}
    virtual int IsPlaying() { return 0; }
    virtual void Refill() {}

    uint32_t m_dwStartPos = 0; // bytes of PCM where the next Setup starts reading
    BYTE m_bBusy = 0;
    int m_nNo = -1;
};

// The Ogg Vorbis decoder (libvorbisfile, linked).
class COggVorbis {
  public:
    ~COggVorbis() { Close(); }
    bool Init();
    int Open(const char* hostPath);                // 0 failure, 1 success
    int OpenMemory(const void* data, size_t size); // the same over a memory block
    void Close();
    // Exactly n bytes of 16-bit little-endian PCM in the stream's own channel layout.
    bool Read(BYTE* buffer, DWORD n);
    bool Seek(DWORD bytePos);
    void ParseLoopComment(const char* text);
    bool IsOpen() const { return m_bOpen; }

    bool m_bAvailable = false;
    OggVorbis_File m_vf{};
    bool m_bOpen = false;
    FILE* m_fp = nullptr;
    DWORD m_dwFrameBytes = 0; // channels x 2
    int m_nChannels = 0;
    long m_nRate = 0;
    uint64_t m_qwPcmLength = 0; // bytes
    uint64_t m_qwLoopStart = 0; // bytes, 0 when none
    int64_t m_qwLoopEnd = -1;   // bytes, -1 when none

  private:
    int Attach(FILE* fp);
    int64_t m_nLoopStartFrames = 0;
    int64_t m_nLoopLengthFrames = -1;
};

// The streaming driver. Positions and lengths are bytes of the ring's 16-bit stereo PCM; a track
// of another layout (8-bit, mono) is widened as it is read, and its rate set on the buffer.
class CWave : public CSoundDriver {
  public:
    bool Init() override;
    void Close() override;
    bool Setup(int n) override;
    bool Play(int n) override;
    void Stop() override;
    void FadeOut(int n, int ms) override;
    void WaitFade() override;
    bool WaitBgm() override;
    void SetVolume(int level) override;
    void FadeVolume(int percent, int ms) override;
    int IsPlaying() override { return m_nPlaying; }
    void Refill() override;

    bool FillSegment(int s);
    // Sources: WAV through mmio or Ogg through g_OggVorbis; the fuzz targets call these directly.
    bool OpenWave(const char* hostPath);
    bool OpenWaveHandle(HMMIO h); // takes the handle, also on failure
    bool AttachOgg();             // g_OggVorbis is open
    bool ReadSource(BYTE* dst, DWORD bytes);
    bool SeekSource(DWORD pos);
    void CloseSource();

    int m_nPlaying = 0;
    BYTE m_bLoop = 0;
    BYTE m_bFadeDown = 0;
    BYTE m_bFadeUp = 0;
    BYTE m_bStopAfterFade = 0;
    LPDIRECTSOUNDBUFFER m_pBuffer = nullptr;
    HMMIO m_hWave = nullptr;
    MMCKINFO m_ckRiff{};
    UINT m_uTimerId = 0;
    DWORD m_dwStreamLen = 0;
    DWORD m_dwDataOffset = 0;
    DWORD m_dwReadPos = 0;
    DWORD m_dwSegmentSize = BGM_SEGMENT_SIZE;
    DWORD m_dwLoopStart = 0;
    int m_nEndSegment = -1;
    int m_nNextSegment = 0;
    int m_nVolumePercent = 100;
    int m_nVolume = 0;
    int m_nTargetVolume = 0;
    int m_nVolumeStep = 0;
    // Layout of the open source.
    WORD m_wSrcChannels = 2;
    WORD m_wSrcBits = 16;
    DWORD m_dwSrcRate = 44100;

  private:
    void ApplyVolume(int v);
};

extern CSoundDriver g_NullSoundDriver;
extern CWave g_Wave;
extern COggVorbis g_OggVorbis;
extern CSoundDriver* g_pBgmDriver;
extern BYTE g_bBgmSourceWav;                  // 1: the open track is WAV, else Ogg
extern int g_nBgmVolume;                      // level 0-9
extern std::recursive_timed_mutex g_BgmMutex; // "BgmMutex"

void InitBgmDriver();
bool SelectBgmDriver(int type);
void ReleaseBgmDriver();
void PlayBgm(int n, uint32_t startPos);
void StopBgm(int ms);
uint32_t FadeOutBgmSwap(int n, int ms, uint32_t newStartPos);
void SetBgmVolume(int level);
void FadeBgmVolume(int percent, int ms);
void WaitBgmFade();
bool CheckBgmWait();
int GetBgmNo();
const SBgmRecord* GetBgmTableEntry(int n);
// Host path of track n: "BGM\%s.ogg" when it exists, else "BGM\%s.WAV" (g_bBgmSourceWav := 1
// when that exists). False without a record or with a name that is not a plain file name.
bool SelectBgmFile(char* path, size_t size, int n);
void ReplaceBgmNo(uint16_t* n);
void BgmTimerProc(UINT id, UINT msg, DWORD_PTR user, DWORD_PTR, DWORD_PTR);
