// COM start, the multimedia stream with its DirectDraw video stream, stream samples, and
// system-memory DirectDraw surfaces. The decoding is in dshow_decoder.cpp.
#include "platform/dshow_internal.h"
#include "platform/files.h"
#include "platform/text_codec.h"
#include "platform/win32.h"
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

// Plays a movie through the COM calls of DirectShow multimedia streams. CoCreateInstance makes a
// MultiMediaStream; the caller then runs Initialize, AddMediaStream and OpenFile in that order,
// and SetState starts playback. The video stream hands out samples, and each sample pulls frames
// from the MovieSource into a surface when it is updated. The stream, its video stream and the
// samples share one StreamCore, so a source opened or a state set on the stream is seen by all of
// them. Object lifetime follows COM reference counts, while the core and the source live by
// shared_ptr.
const CLSID CLSID_AMMultiMediaStream = {
    0x49c47ce5, 0x9ba4, 0x11d0, {0x82, 0x12, 0x00, 0xc0, 0x4f, 0xc3, 0x2c, 0x45}};
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IAMMultiMediaStream = {
    0xBEBE595C, 0x9A6F, 0x11d0, {0x8F, 0xDE, 0x00, 0xC0, 0x4F, 0xD9, 0x18, 0x9D}};
const IID IID_IMultiMediaStream = {
    0xB502D1BC, 0x9A57, 0x11d0, {0x8F, 0xDE, 0x00, 0xC0, 0x4F, 0xD9, 0x18, 0x9D}};
const IID IID_IMediaStream = {
    0xB502D1BD, 0x9A57, 0x11d0, {0x8F, 0xDE, 0x00, 0xC0, 0x4F, 0xD9, 0x18, 0x9D}};
const IID IID_IStreamSample = {
    0xB502D1BE, 0x9A57, 0x11d0, {0x8F, 0xDE, 0x00, 0xC0, 0x4F, 0xD9, 0x18, 0x9D}};
const IID IID_IDirectDrawMediaStream = {
    0xF4104FCE, 0x9A70, 0x11d0, {0x8F, 0xDE, 0x00, 0xC0, 0x4F, 0xD9, 0x18, 0x9D}};
const IID IID_IDirectDrawStreamSample = {
    0xF4104FCF, 0x9A70, 0x11d0, {0x8F, 0xDE, 0x00, 0xC0, 0x4F, 0xD9, 0x18, 0x9D}};
const IID IID_IDirectDraw = {
    0x6C14DB80, 0xA733, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
const IID IID_IDirectDrawSurface = {
    0x6C14DB81, 0xA733, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
// Purpose ids are compared by value: AddMediaStream accepts this one and the audio one below,
// GetMediaStream only this one.
const MSPID MSPID_PrimaryVideo = {
    0xA35FF56A, 0x9FDA, 0x11d0, {0x8F, 0xDF, 0x00, 0xC0, 0x4F, 0xD9, 0x18, 0x9D}};
const MSPID MSPID_PrimaryAudio = {
    0xA35FF56B, 0x9FDA, 0x11d0, {0x8F, 0xDF, 0x00, 0xC0, 0x4F, 0xD9, 0x18, 0x9D}};

// ---- code pages

namespace {
// Code points from 0x10000 up become a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose upper
// bits 0x3D give 0xD83D and whose low ten bits 0x200 give 0xDE00.
void AppendUtf16(std::vector<WCHAR>& out, uint32_t cp) {
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out.push_back(WCHAR(0xD800 | (cp >> 10)));
        out.push_back(WCHAR(0xDC00 | (cp & 0x3FF)));
    } else {
        out.push_back(WCHAR(cp));
    }
}

// Well-formed UTF-8 to UTF-16; a bad sequence gives U+FFFD.
std::vector<WCHAR> Utf8ToUtf16(const std::string& s) {
    std::vector<WCHAR> out;
    for (size_t i = 0; i < s.size();) {
        const auto c = (unsigned char)s[i];
        // The lead byte's top bits give the sequence length. A stray continuation byte (0x80 to
        // 0xBF) or a byte from 0xF8 up matches no pattern and gets 0, which counts as bad.
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        // The length is tested against the end of the string first, so the loop below never reads
        // past it when a sequence is cut short.
        bool ok = len > 0 && i + len <= s.size();
        for (int k = 1; ok && k < len; ++k) {
            const auto t = (unsigned char)s[i + k];
            ok = (t & 0xC0) == 0x80;
            // Each continuation byte adds six bits: E3 81 82 starts as 3, becomes 0xC1, then
            // 0x3042.
            cp = cp << 6 | (t & 0x3F);
        }
        if (!ok) {
            out.push_back(0xFFFD);
            // Skips one byte, not the whole claimed length, so good text after a broken lead byte
            // survives: E3 41 42 gives U+FFFD, then "AB".
            ++i;
            continue;
        }
        AppendUtf16(out, cp);
        i += len;
    }
    return out;
}

// Needs a zero-terminated string; the terminator is not part of the result.
std::string Utf16ToUtf8(const WCHAR* s) {
    std::string out;
    for (size_t i = 0; s[i]; ++i) {
        uint32_t cp = s[i];
        // Looking one unit ahead stays inside the string, because the terminator at worst is that
        // unit and fails the range test. D83D DE00 joins to 0x10000 + 0xF400 + 0x200 = U+1F600.
        if (cp >= 0xD800 && cp < 0xDC00 && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp < 0xE000) {
            // A surrogate without its partner cannot be written as UTF-8, so it becomes U+FFFD.
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | cp >> 6);
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | cp >> 12);
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | cp >> 18);
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    return out;
}
} // namespace

// Converts in two steps, code page to UTF-8 and then to UTF-16, so both ANSI code pages share the
// decoder with CP_UTF8. The flags are ignored.
int MultiByteToWideChar(UINT codePage, DWORD, LPCSTR src, int srcLen, LPWSTR dst, int dstLen) {
    if (!src || srcLen == 0 || srcLen < -1 || dstLen < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // With -1 the terminator is counted in, so it is converted like any other character and also
    // counted in the result.
    const size_t n = srcLen < 0 ? std::strlen(src) + 1 : (size_t)srcLen;
    const std::string bytes(src, n);
    std::string utf8;
    if (codePage == CP_ACP || codePage == CP_OEMCP) {
        utf8 = Cp932ToUtf8(bytes);
    } else if (codePage == CP_UTF8) {
        utf8 = bytes;
    } else {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::vector<WCHAR> wide = Utf8ToUtf16(utf8);
    // The size query comes before the check of dst, so dst may be null here.
    if (dstLen == 0) return (int)wide.size();
    // Nothing is written on a short buffer; the text is never cut to fit.
    if (!dst || wide.size() > (size_t)dstLen) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(dst, wide.data(), wide.size() * sizeof(WCHAR));
    return (int)wide.size();
}

// ---- COM objects

namespace {
// Raised by CoInitialize and lowered by CoUninitialize; CoCreateInstance refuses to work on a
// thread where it is zero.
thread_local int t_nComInit = 0;

// Reference counting and interface lookup for the COM classes below. The count starts at 1, so
// whoever calls new already owns a reference and must pass it on or release it.
template <class Base> class ComObject : public Base {
  public:
    ULONG AddRef() override { return ++m_nRefs; }
    ULONG Release() override {
        // The new count is kept in a local because the object, and m_nRefs with it, is gone after
        // the delete.
        const ULONG n = --m_nRefs;
        if (n == 0) delete this;
        return n;
    }

  protected:
    // Hands out this object for the listed interfaces.
    HRESULT Answer(REFIID riid, void** ppv, std::initializer_list<const IID*> iids) {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        // IUnknown is answered here for every class, so the callers' lists leave it out.
        if (riid == IID_IUnknown) {
            *ppv = static_cast<IUnknown*>(this);
        } else {
            // One Base pointer serves all listed interfaces because they form a single inheritance
            // chain up to Base.
            for (const IID* iid : iids)
                if (riid == *iid) *ppv = static_cast<Base*>(this);
        }
        if (!*ppv) return E_NOINTERFACE;
        // The caller receives its own reference and must release it.
        AddRef();
        return S_OK;
    }

  private:
    std::atomic<ULONG> m_nRefs{1};
};

// A surface whose pixels live in an ordinary vector. The vector is sized once in the constructor,
// so the address given out by Lock stays the same for the object's life.
class Surface final : public ComObject<IDirectDrawSurface> {
  public:
    Surface(const DDSURFACEDESC& d, MoviePixels p) : desc(d), pixels(p) {
        const int bytes = MoviePixelBytes(p);
        // Rows are padded to a multiple of 4 bytes: 5 pixels of 3 bytes are 15 bytes, giving a
        // pitch of 16.
        pitch = (LONG)((desc.dwWidth * bytes + 3) & ~3u);
        mem.assign((size_t)pitch * desc.dwHeight, 0);
        desc.dwFlags |= DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT | DDSD_PITCH | DDSD_CAPS;
        desc.lPitch = pitch;
        // The stored description carries no address; Lock puts it into the caller's copy only.
        desc.lpSurface = nullptr;
        desc.ddsCaps.dwCaps |= DDSCAPS_SYSTEMMEMORY;
    }
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return Answer(riid, ppv, {&IID_IDirectDrawSurface});
    }
    HRESULT GetSurfaceDesc(LPDDSURFACEDESC out) override {
        if (!out || out->dwSize != sizeof(DDSURFACEDESC)) return DDERR_INVALIDPARAMS;
        *out = desc;
        return DD_OK;
    }
    HRESULT Lock(LPRECT rect, LPDDSURFACEDESC out, DWORD, HANDLE) override {
        if (!out || out->dwSize != sizeof(DDSURFACEDESC)) return DDERR_INVALIDPARAMS;
        if (rect) return DDERR_UNSUPPORTED;
        // One lock at a time: a second Lock fails at once instead of waiting, even with
        // DDLOCK_WAIT, as the flags are not read.
        if (locked) return DDERR_SURFACEBUSY;
        locked = true;
        *out = desc;
        out->lpSurface = mem.data();
        return DD_OK;
    }
    HRESULT Unlock(LPVOID) override {
        if (!locked) return DDERR_NOTLOCKED;
        locked = false;
        return DD_OK;
    }

    DDSURFACEDESC desc;
    MoviePixels pixels;
    LONG pitch = 0;
    std::vector<BYTE> mem;
    bool locked = false;
};

// Checks the description and creates the surface with one reference, which goes to the caller. On
// failure out is left untouched, so callers set it to null beforehand.
HRESULT NewSurface(const DDSURFACEDESC& in, Surface** out) {
    if (in.dwSize != sizeof(DDSURFACEDESC)) return DDERR_INVALIDPARAMS;
    if ((in.dwFlags & (DDSD_WIDTH | DDSD_HEIGHT)) != (DDSD_WIDTH | DDSD_HEIGHT))
        return DDERR_INVALIDPARAMS;
    // The upper limit also bounds the memory: 4096 by 4096 at 4 bytes is 64 MiB.
    if (in.dwWidth < 1 || in.dwHeight < 1 || in.dwWidth > 4096 || in.dwHeight > 4096)
        return DDERR_INVALIDPARAMS;
    MoviePixels p = MoviePixels::BGRX32;
    if ((in.dwFlags & DDSD_PIXELFORMAT) && !MoviePixelsOf(in.ddpfPixelFormat, &p))
        return DDERR_INVALIDPIXELFORMAT;
    DDSURFACEDESC d = in;
    // Without a pixel format the surface becomes 32-bit RGB, matching the BGRX32 default chosen
    // above.
    if (!(in.dwFlags & DDSD_PIXELFORMAT)) {
        d.ddpfPixelFormat =
            DDPIXELFORMAT{sizeof(DDPIXELFORMAT), DDPF_RGB, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0};
    }
    *out = new Surface(d, p);
    return DD_OK;
}

// Holds no state of its own, so GetDirectDraw can make a fresh one on each call.
class DirectDraw final : public ComObject<IDirectDraw> {
  public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return Answer(riid, ppv, {&IID_IDirectDraw});
    }
    HRESULT CreateSurface(LPDDSURFACEDESC desc, LPDIRECTDRAWSURFACE* out,
                          LPUNKNOWN outer) override {
        if (!out) return DDERR_INVALIDPARAMS;
        *out = nullptr;
        if (!desc || outer) return DDERR_INVALIDPARAMS;
        Surface* s = nullptr;
        const HRESULT hr = NewSurface(*desc, &s);
        if (SUCCEEDED(hr)) *out = s;
        return hr;
    }
};

// What a multimedia stream and the objects it hands out share.
struct StreamCore {
    // Null until OpenFile fills it in; the methods that need a movie test it first.
    std::shared_ptr<MovieSource> source;
    STREAM_STATE state = STREAMSTATE_STOP;
};

// Describes the movie's picture as 32-bit RGB. The pitch is left out, because the Surface
// constructor works it out.
DDSURFACEDESC MovieFormat(const MovieSource& src) {
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT | DDSD_CAPS;
    d.dwWidth = (DWORD)src.Width();
    d.dwHeight = (DWORD)src.Height();
    d.ddpfPixelFormat =
        DDPIXELFORMAT{sizeof(DDPIXELFORMAT), DDPF_RGB, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0};
    d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    return d;
}

// Ties a surface and a target rectangle to the shared core. Update and CompletionStatus decide
// when a frame is due to be fetched, and Take fetches it.
class Sample final : public ComObject<IDirectDrawStreamSample> {
  public:
    Sample(std::shared_ptr<StreamCore> c, Surface* s, const RECT& r)
        : core(std::move(c)), surface(s), rect(r) {
        // The sample holds its own reference, so the surface outlives the caller's release of it.
        surface->AddRef();
    }
    ~Sample() override { surface->Release(); }
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return Answer(riid, ppv, {&IID_IStreamSample, &IID_IDirectDrawStreamSample});
    }
    HRESULT GetSampleTimes(STREAM_TIME* start, STREAM_TIME* end, STREAM_TIME* current) override {
        // These are the times from the last fetch, zero before the first one; only current reads
        // the running clock.
        if (start) *start = frameStart;
        if (end) *end = frameEnd;
        if (current) *current = core->source ? core->source->Now() : 0;
        return S_OK;
    }
    HRESULT Update(DWORD flags, HANDLE event, void* apc, DWORD_PTR) override {
        if (event || apc || (flags & SSUPDATE_CONTINUOUS)) return E_NOTIMPL;
        if (pending) return MS_E_BUSY;
        if (!core->source || core->state != STREAMSTATE_RUN) return MS_E_NOTRUNNING;
        if (flags & SSUPDATE_ASYNC) {
            // No work starts in the background: the update is merely noted, and the frame is
            // fetched when CompletionStatus is called.
            pending = true;
            return MS_S_PENDING;
        }
        return Take(true, INFINITE);
    }
    HRESULT CompletionStatus(DWORD flags, DWORD ms) override {
        // With nothing outstanding, repeats the result of the last finished update.
        if (!pending) return status;
        // Abort is tested before anything else, so it wins over COMPSTAT_WAIT and takes no frame.
        if (flags & COMPSTAT_ABORT) {
            pending = false;
            return status = MS_S_NOUPDATE;
        }
        // A stream stopped in the meantime ends the outstanding update, so a later Update is not
        // turned away as busy.
        if (!core->source || core->state != STREAMSTATE_RUN) {
            pending = false;
            return status = MS_E_NOTRUNNING;
        }
        const HRESULT hr = Take((flags & COMPSTAT_WAIT) != 0, ms);
        // The frame is not due yet; pending stays set and the caller can ask again.
        if (hr == MS_S_PENDING) return hr;
        pending = false;
        return hr;
    }
    HRESULT GetSurface(LPDIRECTDRAWSURFACE* out, LPRECT clip) override {
        if (out) {
            // The caller gets a reference of its own and has to release it.
            surface->AddRef();
            *out = surface;
        }
        if (clip) *clip = rect;
        return S_OK;
    }

  private:
    // The converter's vector code writes up to a few dozen bytes past the end of a row (past the
    // surface's memory on the last one), so frames go through a padded scratch picture and only
    // the rectangle is copied into the surface.
    HRESULT Take(bool wait, DWORD ms) {
        const int bytes = MoviePixelBytes(surface->pixels);
        const int w = rect.right - rect.left, h = rect.bottom - rect.top;
        const size_t rowBytes = (size_t)w * bytes;
        // Rounds the row up to 64 bytes and adds the slack: 100 pixels of 4 bytes are 400 bytes,
        // rounded to 448, for a pitch of 512.
        const size_t scratchPitch = ((rowBytes + 63) & ~(size_t)63) + kScratchSlack;
        // The scratch picture is kept between frames and allocated only when too small. The extra
        // slack at the end covers overrun from the last row.
        if (scratch.size() < scratchPitch * h + kScratchSlack)
            scratch.assign(scratchPitch * h + kScratchSlack, 0);
        const HRESULT hr = core->source->TakeFrame(wait, ms, scratch.data(), (LONG)scratchPitch, w,
                                                   h, surface->pixels, &frameStart, &frameEnd);
        // For any other result, such as the end of the stream, the surface keeps the picture it
        // had.
        if (hr == S_OK) {
            // First byte of the rectangle: with left 8, top 2, a pitch of 1280 and 4 bytes per
            // pixel it is 2560 + 32 = 2592.
            BYTE* dst =
                surface->mem.data() + (size_t)rect.top * surface->pitch + (size_t)rect.left * bytes;
            for (int y = 0; y < h; ++y)
                std::memcpy(dst + (size_t)y * surface->pitch, scratch.data() + y * scratchPitch,
                            rowBytes);
        }
        // MS_S_PENDING is not a final result, so it does not replace the status of the last
        // finished update.
        if (hr != MS_S_PENDING) status = hr;
        return hr;
    }

    static constexpr size_t kScratchSlack = 64;
    std::vector<BYTE> scratch;

    std::shared_ptr<StreamCore> core;
    Surface* surface;
    RECT rect;
    bool pending = false;
    HRESULT status = S_OK;
    STREAM_TIME frameStart = 0, frameEnd = 0;
};

class VideoStream final : public ComObject<IDirectDrawMediaStream> {
  public:
    explicit VideoStream(std::shared_ptr<StreamCore> c) : core(std::move(c)) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return Answer(riid, ppv, {&IID_IMediaStream, &IID_IDirectDrawMediaStream});
    }
    HRESULT GetFormat(LPDDSURFACEDESC current, IDirectDrawPalette** palette,
                      LPDDSURFACEDESC desired, LPDWORD flags) override {
        if (!core->source) return MS_E_NOSTREAM;
        if ((current && current->dwSize != sizeof(DDSURFACEDESC)) ||
            (desired && desired->dwSize != sizeof(DDSURFACEDESC)))
            return E_INVALIDARG;
        // Both descriptions get the same format, and the palette is null because RGB pixels need
        // none.
        const DDSURFACEDESC d = MovieFormat(*core->source);
        if (current) *current = d;
        if (desired) *desired = d;
        if (palette) *palette = nullptr;
        if (flags) *flags = 0;
        return S_OK;
    }
    HRESULT GetDirectDraw(LPDIRECTDRAW* out) override {
        if (!out) return E_POINTER;
        *out = new DirectDraw;
        return S_OK;
    }
    HRESULT CreateSample(LPDIRECTDRAWSURFACE in, const RECT* r, DWORD,
                         IDirectDrawStreamSample** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!core->source) return MS_E_NOSTREAM;
        Surface* s = nullptr;
        if (in) {
            // Only surfaces of this layer will do, since Take writes straight into the Surface's
            // memory rather than through Lock.
            s = dynamic_cast<Surface*>(in);
            if (!s) return MS_E_INCOMPATIBLE;
            // Matches the reference a new surface starts with, so both branches hold exactly one
            // and the releases below fit either case.
            s->AddRef();
        } else {
            const HRESULT hr = NewSurface(MovieFormat(*core->source), &s);
            if (FAILED(hr)) return hr;
        }
        RECT rect{0, 0, (LONG)s->desc.dwWidth, (LONG)s->desc.dwHeight};
        if (r) {
            // The rectangle must be non-empty and lie wholly inside the surface, because Take
            // copies rows without clipping.
            if (r->left < 0 || r->top < 0 || r->right <= r->left || r->bottom <= r->top ||
                r->right > rect.right || r->bottom > rect.bottom) {
                s->Release();
                return E_INVALIDARG;
            }
            rect = *r;
        }
        *out = new Sample(core, s, rect);
        // The sample has taken its own reference by now, so the local one is dropped.
        s->Release();
        return S_OK;
    }
    HRESULT GetTimePerFrame(STREAM_TIME* time) override {
        if (!time) return E_POINTER;
        if (!core->source) return MS_E_NOSTREAM;
        *time = core->source->TimePerFrame();
        return S_OK;
    }

  private:
    std::shared_ptr<StreamCore> core;
};

// The object the application controls. It owns the core, one reference to the video stream, and
// the flags that enforce the order of the setup calls.
class MultiMediaStream final : public ComObject<IAMMultiMediaStream> {
  public:
    MultiMediaStream() { DShowCountStream(1); }
    ~MultiMediaStream() override {
        // Samples still alive may keep the source alive through the core, so playback is stopped
        // explicitly instead of relying on its destruction.
        if (core->source) core->source->SetRunning(false);
        if (video) video->Release();
        DShowCountStream(-1);
    }
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return Answer(riid, ppv, {&IID_IMultiMediaStream, &IID_IAMMultiMediaStream});
    }
    HRESULT Initialize(STREAM_TYPE type, DWORD, LPUNKNOWN graph) override {
        if (initialized) return MS_E_SOURCEALREADYDEFINED;
        if (type != STREAMTYPE_READ) return MS_E_INVALIDSTREAMTYPE;
        if (graph) return E_NOTIMPL;
        initialized = true;
        return S_OK;
    }
    HRESULT AddMediaStream(LPUNKNOWN object, const MSPID* purpose, DWORD flags,
                           LPMEDIASTREAM* out) override {
        if (out) *out = nullptr;
        if (!initialized) return MS_E_NOTINIT;
        if (!purpose) return E_POINTER;
        if (object) return E_NOTIMPL;
        // Streams have to be added before the file is opened, because OpenFile passes on whether
        // sound is wanted.
        if (core->source) return MS_E_SOURCEALREADYDEFINED;
        if (*purpose == MSPID_PrimaryVideo) {
            if (video) return MS_E_PURPOSEID;
            video = new VideoStream(core);
            if (out) {
                // The stream keeps its reference in video for GetMediaStream; this one belongs to
                // the caller.
                video->AddRef();
                *out = video;
            }
            return S_OK;
        }
        if (*purpose == MSPID_PrimaryAudio) {
            // Only played through the default renderer; no samples are handed out.
            if (!(flags & AMMSF_ADDDEFAULTRENDERER) || out) return E_NOTIMPL;
            if (audio) return MS_E_PURPOSEID;
            audio = true;
            return S_OK;
        }
        return MS_E_PURPOSEID;
    }
    HRESULT OpenFile(LPCWSTR file, DWORD) override {
        if (!file) return E_POINTER;
        // A video stream is required before opening; audio is optional.
        if (!initialized || !video) return MS_E_NOTINIT;
        if (core->source) return MS_E_SOURCEALREADYDEFINED;
        // Back to the game's CP932 form, then through the path mapper (any case, no "..").
        const std::string gamePath = Utf8ToCp932(Utf16ToUtf8(file));
        std::string host;
        // An empty path and one the mapper turns down are both reported as a missing file.
        if (gamePath.empty() || !MapGamePath(nullptr, gamePath.c_str(), host))
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        return MovieSource::Open(host, audio, core->source);
    }
    HRESULT GetMediaStream(REFMSPID purpose, LPMEDIASTREAM* out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // Audio is never handed out, so asking for it gives the same answer as a stream that was
        // not added.
        if (purpose != MSPID_PrimaryVideo || !video) return MS_E_NOSTREAM;
        video->AddRef();
        *out = video;
        return S_OK;
    }
    HRESULT GetState(STREAM_STATE* state) override {
        if (!state) return E_POINTER;
        *state = core->state;
        return S_OK;
    }
    HRESULT SetState(STREAM_STATE state) override {
        if (state != STREAMSTATE_RUN && state != STREAMSTATE_STOP) return E_INVALIDARG;
        if (!core->source) return MS_E_NOTINIT;
        // The state is what samples check before taking a frame; SetRunning passes the change on
        // to the source.
        core->state = state;
        core->source->SetRunning(state == STREAMSTATE_RUN);
        return S_OK;
    }
    HRESULT GetTime(STREAM_TIME* time) override {
        if (!time) return E_POINTER;
        if (!core->source) return MS_E_NOTINIT;
        *time = core->source->Now();
        return S_OK;
    }
    HRESULT GetDuration(STREAM_TIME* duration) override {
        if (!duration) return E_POINTER;
        if (!core->source) return MS_E_NOTINIT;
        *duration = core->source->Duration();
        // The value is stored in either case; S_FALSE tells the caller that it is not a positive
        // length.
        return *duration > 0 ? S_OK : S_FALSE;
    }

  private:
    std::shared_ptr<StreamCore> core = std::make_shared<StreamCore>();
    // Owned reference, released in the destructor; null until primary video is added.
    VideoStream* video = nullptr;
    bool initialized = false;
    bool audio = false;
};
} // namespace

HRESULT CoInitialize(LPVOID) {
    // Tests the old count while raising it, so nested calls are counted too and each needs its own
    // CoUninitialize.
    return t_nComInit++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
    // Surplus calls are ignored, so the count cannot go below zero and spoil a later CoInitialize.
    if (t_nComInit > 0) --t_nComInit;
}

HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID* ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (t_nComInit == 0) return CO_E_NOTINITIALIZED;
    if (outer) return CLASS_E_NOAGGREGATION;
    if (!(clsid == CLSID_AMMultiMediaStream) || !(context & CLSCTX_INPROC_SERVER))
        return REGDB_E_CLASSNOTREG;
    auto* mms = new MultiMediaStream;
    // A successful query adds the caller's reference to the initial one, and the Release below
    // drops the initial one. If the interface is not supported, that Release deletes the object
    // and ppv stays null.
    const HRESULT hr = mms->QueryInterface(iid, ppv);
    mms->Release();
    return hr;
}
