// DirectShow multimedia streams as the movie player calls them: COM start and object creation,
// the multimedia stream, its DirectDraw video stream, stream samples and DirectDraw surfaces.
// Backed by FFmpeg (libavformat, libavcodec, libswscale, libswresample): a pull decoder that
// hands out RGB frames at the movie's own pace, with the sound mixed through the DirectSound
// stand-in. Any file FFmpeg can open and decode plays, whatever its name.
#pragma once
#include "platform/wintypes.h"

typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;

// ---- the ANSI code page (CP932) to UTF-16, for the movie path
#define CP_ACP 0
#define CP_OEMCP 1
#define CP_UTF8 65001
// Windows semantics: srcLen -1 takes the terminator too; dstLen 0 asks for the size needed.
// Returns the characters written (or needed); 0 on a short buffer (ERROR_INSUFFICIENT_BUFFER)
// or an unknown code page.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLen, LPWSTR dst, int dstLen);

// ---- COM
#define CLSCTX_INPROC_SERVER 0x1
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110)
#define CO_E_NOTINITIALIZED ((HRESULT)0x800401F0)
#define HRESULT_FROM_WIN32(x)                                                                      \
    ((HRESULT)(x) <= 0 ? (HRESULT)(x) : (HRESULT)(((x)&0x0000FFFF) | (7 << 16) | 0x80000000))

// Per thread, counted: S_OK for the first call, S_FALSE for a nested one.
HRESULT CoInitialize(LPVOID reserved);
void CoUninitialize();
// Only CLSID_AMMultiMediaStream is registered; needs CoInitialize on the calling thread.
HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID* ppv);

extern const CLSID CLSID_AMMultiMediaStream;
extern const IID IID_IUnknown;
extern const IID IID_IAMMultiMediaStream;
extern const IID IID_IMultiMediaStream;
extern const IID IID_IMediaStream;
extern const IID IID_IDirectDrawMediaStream;
extern const IID IID_IStreamSample;
extern const IID IID_IDirectDrawStreamSample;
extern const IID IID_IDirectDraw;
extern const IID IID_IDirectDrawSurface;

// ---- DirectDraw surfaces
#define DD_OK S_OK
#define DDERR_INVALIDPARAMS E_INVALIDARG
#define DDERR_OUTOFMEMORY E_OUTOFMEMORY
#define DDERR_UNSUPPORTED E_NOTIMPL
#define DDERR_INVALIDCAPS MAKE_HRESULT(1, 0x876, 100)
#define DDERR_INVALIDPIXELFORMAT MAKE_HRESULT(1, 0x876, 145)
#define DDERR_SURFACEBUSY MAKE_HRESULT(1, 0x876, 430)
#define DDERR_NOTLOCKED MAKE_HRESULT(1, 0x876, 584)

#define DDSD_CAPS 0x00000001
#define DDSD_HEIGHT 0x00000002
#define DDSD_WIDTH 0x00000004
#define DDSD_PITCH 0x00000008
#define DDSD_PIXELFORMAT 0x00001000
#define DDPF_RGB 0x00000040
#define DDSCAPS_OFFSCREENPLAIN 0x00000040
#define DDSCAPS_SYSTEMMEMORY 0x00000800
#define DDLOCK_SURFACEMEMORYPTR 0x00000000
#define DDLOCK_WAIT 0x00000001
#define DDLOCK_READONLY 0x00000010
#define DDLOCK_WRITEONLY 0x00000020

struct DDPIXELFORMAT {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwFourCC;
    DWORD dwRGBBitCount;
    DWORD dwRBitMask;
    DWORD dwGBitMask;
    DWORD dwBBitMask;
    DWORD dwRGBAlphaBitMask;
};
static_assert(sizeof(DDPIXELFORMAT) == 32);
struct DDCOLORKEY {
    DWORD dwColorSpaceLowValue;
    DWORD dwColorSpaceHighValue;
};
struct DDSCAPS {
    DWORD dwCaps;
};
struct DDSURFACEDESC {
    DWORD dwSize; // sizeof(DDSURFACEDESC), checked by every call that takes one
    DWORD dwFlags;
    DWORD dwHeight;
    DWORD dwWidth;
    LONG lPitch;
    DWORD dwBackBufferCount;
    DWORD dwRefreshRate;
    DWORD dwAlphaBitDepth;
    DWORD dwReserved;
    LPVOID lpSurface;
    DDCOLORKEY ddckCKDestOverlay;
    DDCOLORKEY ddckCKDestBlt;
    DDCOLORKEY ddckCKSrcOverlay;
    DDCOLORKEY ddckCKSrcBlt;
    DDPIXELFORMAT ddpfPixelFormat;
    DDSCAPS ddsCaps;
};
typedef DDSURFACEDESC* LPDDSURFACEDESC;

struct IDirectDrawPalette;

// System-memory surfaces of 16 (R5G6B5 or X1R5G5B5 by the masks), 24 or 32 (X8R8G8B8) bits.
struct IDirectDrawSurface : IUnknown {
    virtual HRESULT GetSurfaceDesc(LPDDSURFACEDESC desc) = 0;
    // Whole surface only (rect null); fills lpSurface and lPitch.
    virtual HRESULT Lock(LPRECT rect, LPDDSURFACEDESC desc, DWORD flags, HANDLE event) = 0;
    virtual HRESULT Unlock(LPVOID ptr) = 0;
};
typedef IDirectDrawSurface* LPDIRECTDRAWSURFACE;

struct IDirectDraw : IUnknown {
    // Needs DDSD_WIDTH, DDSD_HEIGHT and DDSD_PIXELFORMAT (RGB); sides 1 to 4096.
    virtual HRESULT CreateSurface(LPDDSURFACEDESC desc, LPDIRECTDRAWSURFACE* surface,
                                  LPUNKNOWN outer) = 0;
};
typedef IDirectDraw* LPDIRECTDRAW;

// ---- multimedia streams
typedef LONGLONG STREAM_TIME; // 100 ns units
typedef GUID MSPID;
typedef const GUID& REFMSPID;
extern const MSPID MSPID_PrimaryVideo;
extern const MSPID MSPID_PrimaryAudio;

enum STREAM_TYPE : uint32_t { STREAMTYPE_READ = 0, STREAMTYPE_WRITE = 1, STREAMTYPE_TRANSFORM = 2 };
enum STREAM_STATE : uint32_t { STREAMSTATE_STOP = 0, STREAMSTATE_RUN = 1 };

#define AMMSF_ADDDEFAULTRENDERER 0x00000001
#define SSUPDATE_ASYNC 0x00000001
#define SSUPDATE_CONTINUOUS 0x00000002
#define COMPSTAT_NOUPDATEOK 0x00000001
#define COMPSTAT_WAIT 0x00000002
#define COMPSTAT_ABORT 0x00000004

#define MS_SUCCESS_CODE(x) MAKE_HRESULT(0, 4, x)
#define MS_ERROR_CODE(x) MAKE_HRESULT(1, 4, (x) + 0x400)
#define MS_S_PENDING MS_SUCCESS_CODE(1)
#define MS_S_NOUPDATE MS_SUCCESS_CODE(2)
#define MS_S_ENDOFSTREAM MS_SUCCESS_CODE(3)
#define MS_E_SAMPLEALLOC MS_ERROR_CODE(1)
#define MS_E_PURPOSEID MS_ERROR_CODE(2)
#define MS_E_NOSTREAM MS_ERROR_CODE(3)
#define MS_E_NOSEEKING MS_ERROR_CODE(4)
#define MS_E_INCOMPATIBLE MS_ERROR_CODE(5)
#define MS_E_BUSY MS_ERROR_CODE(6)
#define MS_E_NOTINIT MS_ERROR_CODE(7)
#define MS_E_SOURCEALREADYDEFINED MS_ERROR_CODE(8)
#define MS_E_INVALIDSTREAMTYPE MS_ERROR_CODE(9)
#define MS_E_NOTRUNNING MS_ERROR_CODE(10)
// What OpenFile gives for a file that is missing, of no known type, or without a playable stream.
#define VFW_E_UNKNOWN_FILE_TYPE ((HRESULT)0x80040240)
#define VFW_E_UNSUPPORTED_STREAM ((HRESULT)0x80040265)

struct IMediaStream : IUnknown {};
typedef IMediaStream* LPMEDIASTREAM;

struct IStreamSample : IUnknown {
    // The frame's start and end in stream time; current: the stream's clock.
    virtual HRESULT GetSampleTimes(STREAM_TIME* start, STREAM_TIME* end, STREAM_TIME* current) = 0;
    // Flags 0: waits until the next frame is due, writes it into the surface and returns S_OK,
    // MS_S_ENDOFSTREAM after the last one, MS_E_NOTRUNNING when the stream is stopped.
    // SSUPDATE_ASYNC returns MS_S_PENDING; CompletionStatus then finishes the update.
    virtual HRESULT Update(DWORD flags, HANDLE event, void* apcFunction, DWORD_PTR apcData) = 0;
    // With COMPSTAT_WAIT waits at most ms (INFINITE: until done); else only looks.
    virtual HRESULT CompletionStatus(DWORD flags, DWORD ms) = 0;
};

struct IDirectDrawStreamSample : IStreamSample {
    virtual HRESULT GetSurface(LPDIRECTDRAWSURFACE* surface, LPRECT clip) = 0;
};

struct IDirectDrawMediaStream : IMediaStream {
    // current: the movie's own size and format; desired: what the stream would write (32-bit
    // RGB, the movie's size); flags: none.
    virtual HRESULT GetFormat(LPDDSURFACEDESC current, IDirectDrawPalette** palette,
                              LPDDSURFACEDESC desired, LPDWORD flags) = 0;
    virtual HRESULT GetDirectDraw(LPDIRECTDRAW* dd) = 0;
    // A sample that writes frames into rect of the surface (null: all of it), scaled to fit.
    virtual HRESULT CreateSample(LPDIRECTDRAWSURFACE surface, const RECT* rect, DWORD flags,
                                 IDirectDrawStreamSample** sample) = 0;
    virtual HRESULT GetTimePerFrame(STREAM_TIME* time) = 0;
};

struct IMultiMediaStream : IUnknown {
    virtual HRESULT GetMediaStream(REFMSPID purpose, LPMEDIASTREAM* stream) = 0;
    virtual HRESULT GetState(STREAM_STATE* state) = 0;
    // RUN starts (or resumes) the clock and the sound; STOP pauses both.
    virtual HRESULT SetState(STREAM_STATE state) = 0;
    virtual HRESULT GetTime(STREAM_TIME* time) = 0;
    virtual HRESULT GetDuration(STREAM_TIME* duration) = 0;
};

struct IAMMultiMediaStream : IMultiMediaStream {
    virtual HRESULT Initialize(STREAM_TYPE type, DWORD flags, LPUNKNOWN graph) = 0;
    // Primary video (flags 0) and primary audio (AMMSF_ADDDEFAULTRENDERER: played, not handed
    // out); stream object null.
    virtual HRESULT AddMediaStream(LPUNKNOWN streamObject, const MSPID* purpose, DWORD flags,
                                   LPMEDIASTREAM* newStream) = 0;
    // A game path (CP932 as UTF-16, backslashes, any case). A file that is missing, cannot be
    // read or has no decodable video fails here: nothing is left open.
    virtual HRESULT OpenFile(LPCWSTR file, DWORD flags) = 0;
};
typedef IAMMultiMediaStream* LPAMMULTIMEDIASTREAM;

// ---- hooks of this layer (not DirectShow)
// Free running: Update hands out every frame in order without waiting or dropping any, and the
// sound is fed as fast as the mixer takes it. Tests.
void DShowSetFreeRunning(bool freeRunning);
// Multimedia streams alive (leak checks).
int DShowLiveStreamCount();
// True when every open movie has been decoded to its end and all of its sound is in the mixer's
// buffer (tests that mix by hand wait for it).
bool DShowDecodersIdle();
