// Inside the DirectShow stand-in: the FFmpeg movie source behind a multimedia stream, and the
// sound output it feeds into the DirectSound mixer.
#pragma once
#include "platform/dshow.h"
#include "platform/dsound.h"
#include "platform/win32.h"
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Largest movie side accepted (the texture that shows it is the next power of two).
constexpr int MOVIE_MAX_SIDE = 2048;
// Packets read ahead of the first frame before a file counts as undecodable.
constexpr int MOVIE_MAX_PREROLL_PACKETS = 2048;
// Packets in a row that give no frame before the rest of the file is taken as its end.
constexpr int MOVIE_MAX_BAD_PACKETS = 256;
// Decoded frames kept ready.
constexpr int MOVIE_FRAME_QUEUE = 6;

// Pixel layouts a sample writes.
enum class MoviePixels { BGRX32, BGR24, RGB565, RGB555 };
// The layout of an RGB surface format; false for one the stand-in cannot write.
bool MoviePixelsOf(const DDPIXELFORMAT& pf, MoviePixels* out);
int MoviePixelBytes(MoviePixels p);

// The sound of a movie: a 1 s looping 44.1 kHz 16-bit stereo buffer of the DirectSound mixer,
// fed from the decoder thread. Played parts are cleared, so a feed that falls behind leaves
// silence, never old sound; in real time, sound that comes too late is dropped to keep step.
class MovieAudioOut {
  public:
    ~MovieAudioOut();
    bool Open();
    void Close();
    void Play();
    void Pause();
    // Queues stereo frames after what was queued before and moves what fits into the ring; at
    // most 2 s stay queued.
    void Write(const int16_t* frames, uint32_t count, bool realTime);
    void WriteSilence(uint32_t count, bool realTime);
    // Clears what was played and moves queued frames into the ring; true when none are left.
    // The decoder thread calls it while it waits.
    bool Pump(bool realTime);
    bool IsOpen() const { return m_pBuffer != nullptr; }

  private:
    void Trim(bool realTime);
    uint64_t PlayedFrames(); // absolute frames the mixer has read
    void ClearRing(uint64_t from, uint64_t to);
    LPDIRECTSOUND m_pDS = nullptr;
    LPDIRECTSOUNDBUFFER m_pBuffer = nullptr;
    uint32_t m_nRingFrames = 0;
    uint64_t m_nPlayed = 0;   // absolute read position
    uint32_t m_nLastPlay = 0; // last cursor seen (frames into the ring)
    uint64_t m_nWritten = 0;  // absolute write position
    uint64_t m_nCleared = 0;  // the ring holds silence for everything played before this
    std::vector<int16_t> m_Pending;
};

// One opened movie: demuxer and decoders, a decoder thread that keeps a few frames ready and
// feeds the sound, and the movie clock (100 ns, running while the stream runs).
class MovieSource {
  public:
    // Opens the file, picks its video (and, when wanted, sound) stream and decodes the first
    // frame; on failure nothing stays open and the result says why.
    static HRESULT Open(const std::string& hostPath, bool wantAudio,
                        std::shared_ptr<MovieSource>& out);
    ~MovieSource();
    MovieSource(const MovieSource&) = delete;
    MovieSource& operator=(const MovieSource&) = delete;

    int Width() const;
    int Height() const;
    STREAM_TIME TimePerFrame() const;
    STREAM_TIME Duration() const;
    bool HasAudio() const;

    void SetRunning(bool run);
    bool IsRunning() const;
    STREAM_TIME Now() const;

    // The frame due now, written into dst (w × h, scaled). wait: block until one is due (or
    // the end); else MS_S_PENDING when none is due yet. MS_S_ENDOFSTREAM after the last frame.
    HRESULT TakeFrame(bool wait, DWORD waitMs, BYTE* dst, LONG pitch, int w, int h,
                      MoviePixels pixels, STREAM_TIME* start, STREAM_TIME* end);

    struct Impl;

  private:
    MovieSource();
    std::unique_ptr<Impl> m;
};

bool DShowFreeRunning();
void DShowCountStream(int delta);
void DShowCountBusyDecoder(int delta);
