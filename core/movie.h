// Movie playback: a movie of the program folder decoded by the multimedia stream into a
// system-memory surface, copied every frame into a power-of-two texture and drawn as a band of
// two thirds of the screen height. PlayMovie plays one as a blocking loop (the logo at start-up,
// the title's gallery); MovieStart, MovieMain and MovieEnd run one inside another loop's frame.
#pragma once
#include "platform/d3d8.h"
#include "platform/dshow.h"
#include "platform/wintypes.h"

constexpr BYTE MOVIE_STATE_SLEEP = 0; // nothing open
constexpr BYTE MOVIE_STATE_PLAY = 1;
constexpr BYTE MOVIE_STATE_END = 2; // finished, not played (MoviePlay off) or not playable

// The one stream object (g_DShowStream); no virtual operations.
class DShowStream {
  public:
    IAMMultiMediaStream* m_pMMStream = nullptr;
    IMediaStream* m_pPrimaryVidStream = nullptr;
    IDirectDrawMediaStream* m_pDDStream = nullptr;
    IDirectDrawStreamSample* m_pSample = nullptr;
    IDirectDrawSurface* m_pSurface = nullptr;
    STREAM_TIME m_stTimePerFrame = 0;
    int m_nWidth = 0, m_nHeight = 0;       // the movie's
    int m_nTexWidth = 0, m_nTexHeight = 0; // the next powers of two
    IDirect3DTexture8* m_pTexture = nullptr;
    D3DFORMAT m_TextureFormat = D3DFMT_X8R8G8B8;
    int m_nCopyBits = 0; // 32 or 16

    // Opens the stream (the previous one is closed first); the failing call's result, with
    // "failed: DShowStream::Open(n)" to the debugger output.
    HRESULT Open(const char* path, bool audio);
    // Surface, sample and texture for the open stream.
    HRESULT OpenSample();
    // Texture, surface and sample only (device loss).
    void ReleaseSample();
    void Close();
    void Run();
    void Stop();
    bool IsEnd();
    // With a sample and a running stream: the next frame into the surface; an error or the end
    // of the stream stops the stream.
    void Update();
    // The surface's frame into the texture.
    void CopyFrame();
};

extern DShowStream g_DShowStream;
extern BYTE g_byMovieState;
extern int g_nMovieWidth, g_nMovieHeight;
extern STREAM_TIME g_stMovieTimePerFrame;

// file: relative to the program folder. audio: play the movie's own sound (not with BgmOff).
// music: a BGM number started with the movie (0 none).
void MovieStart(const char* file, int audio, uint16_t music);
// Per frame while playing: the end of the stream ends the movie, else the next frame is copied;
// then the band is drawn.
void MovieMain();
void MovieEnd();
// Blocking playback; true when the player skipped it (decide or cancel, then a 0.5 s fade-out).
bool PlayMovie(const char* file, int audio, uint16_t music, BYTE fadeFirst);
// Device-loss steps: while playing, the surface, sample and texture go and come back.
void MovieRelease();
void MovieRebuild();
// Closes whatever is open and clears the state (shutdown and tests).
void ReleaseMovie();

// One row of X8R8G8B8 pixels into R5G6B5: (red >> 3) << 11 | (green >> 2) << 5 | blue >> 3.
void ConvertRowToR5G6B5(const BYTE* src, WORD* dst, int pixels);
// The smallest power of two at or above n (n ≥ 1).
int NextPowerOfTwo(int n);
