// The device: GL context, back buffer, presentation, loss and reset, targets, viewport, clears
// and the recorded states with Direct3D 8's defaults.
#include <algorithm>
#include <cerrno>
#include <ctime>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/d3d8_internal.h"
#include "platform/win32.h"
#include "platform/virtual_clock.h"
#include "platform/window_handle.h"

// Implements the Direct3D 8 device on an OpenGL context and an SDL window. Most setters validate
// their arguments, record the state and mark what changed through dirty flags or Touch, while
// Clear, Present and the read-back calls issue GL at once. Init creates the context, then the back
// buffer, the window mode and the default states; Reset repeats those last three steps once the
// default-pool resources are gone. Cached GL state such as boundDrawFb, boundTex and shadow must
// be updated or spoiled wherever GL is changed directly. A lost device stays lost until a Reset
// succeeds.
uint64_t g_nD3D8GLCalls = 0;

namespace {
// A default-constructed id means that no device has been initialised yet, and D3D8CheckThread then
// lets every thread pass. Init stores its own thread here, so with several devices the latest Init
// decides the owner.
std::atomic<std::thread::id> s_deviceThread{};
std::atomic<uint64_t> s_nForeignCalls{0};
} // namespace

// The GL context belongs to the thread that created the device; nothing may call it elsewhere.
void D3D8CheckThread() {
    std::thread::id owner = s_deviceThread.load(std::memory_order_relaxed);
    if (owner == std::thread::id() || owner == std::this_thread::get_id()) return;
    // fetch_add returns the count before the addition, so only the first foreign call prints;
    // later ones are just counted for D3D8ForeignThreadCalls.
    if (s_nForeignCalls.fetch_add(1) == 0)
        std::fprintf(stderr, "d3d8: device used from a thread that does not own it\n");
}

uint64_t D3D8ForeignThreadCalls() {
    return s_nForeignCalls.load();
}

namespace d3d8 {

namespace {
// The device whose context MakeCurrent last made current. It owns nothing, and the destructor
// clears it so that it can't point at a deleted device.
Device* g_currentDevice = nullptr;

D3DMATRIX Identity() {
    D3DMATRIX m = {};
    m._11 = m._22 = m._33 = m._44 = 1.f;
    return m;
}

// Float render states travel as DWORDs with the same bits, not as converted numbers: 1.0f is
// stored as 0x3F800000, not as 1.
DWORD FloatBits(float f) {
    DWORD d;
    memcpy(&d, &f, 4);
    return d;
}

// Asks for the names one by one through glGetStringi, which needs a GL 3.0 context, so Init calls
// this only after its version check. The comparison is exact: a longer name that merely starts
// with this one doesn't match.
bool HasExtension(const char* name) {
    GLint n = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &n);
    for (GLint i = 0; i < n; ++i) {
        const char* e = (const char*)glGetStringi(GL_EXTENSIONS, (GLuint)i);
        if (e && strcmp(e, name) == 0) return true;
    }
    return false;
}

// The origin is arbitrary, so only differences between two calls mean anything. With the virtual
// clock on, its nanoseconds are used instead: 16,000,000 ns gives 16.0.
double NowMs() {
    if (VirtualClockOn()) return (double)VirtualClockNs() / 1e6;
    static const double perMs = (double)SDL_GetPerformanceFrequency() / 1000.0;
    return (double)SDL_GetPerformanceCounter() / perMs;
}

void SleepMs(double ms) {
    if (VirtualClockOn()) return VirtualClockSleepNs((uint64_t)(ms * 1e6));
    // Whole seconds and the remaining nanoseconds are split because tv_nsec must stay below one
    // second. For 1500.25 ms this gives 1 s and 500.25 * 1e6 = 500,250,000 ns.
    timespec ts{(time_t)(ms / 1000), (long)((ms - (double)(time_t)(ms / 1000) * 1000) * 1e6)};
    // An interrupted nanosleep writes the unslept time back into ts, so the loop goes on with the
    // rest instead of starting over. Any other error ends the wait.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// Where Present puts a bw × bh back buffer on a dw × dh drawable: scaled to fit, aspect kept,
// centred (pillar- or letterboxed).
SDL_Rect PictureRect(int bw, int bh, int dw, int dh) {
    if (dw <= 0 || dh <= 0) dw = bw, dh = bh;
    // The smaller ratio wins so that neither side overflows. A 640×480 picture on 1920×1080 has
    // ratios 3 and 2.25; with 2.25 it becomes 1440×1080 at x = 240, y = 0.
    double scale = std::min((double)dw / bw, (double)dh / bh);
    int ow = (int)std::lround(bw * scale), oh = (int)std::lround(bh * scale);
    return SDL_Rect{(dw - ow) / 2, (dh - oh) / 2, ow, oh};
}

// The window layer maps the pointer through the same rectangle, in window coordinates (the
// drawable may have more pixels than the window on a high-density display).
void MapPointerToPicture(SDL_Window* window, int bw, int bh) {
    int dw = 0, dh = 0, ww = 0, wh = 0;
    SDL_GL_GetDrawableSize(window, &dw, &dh);
    SDL_GetWindowSize(window, &ww, &wh);
    // If any size is unusable, both spaces take the back buffer's size, which makes the mapping
    // one to one and keeps the divisions below away from zero.
    if (dw <= 0 || dh <= 0 || ww <= 0 || wh <= 0) dw = ww = bw, dh = wh = bh;
    SDL_Rect r = PictureRect(bw, bh, dw, dh);
    // Turns drawable pixels into window units. With a 2880-pixel drawable in a 1440-unit window, x
    // = 240 becomes 120. The product is taken in 64 bits so that it can't overflow before the
    // division.
    auto x = [&](int v) { return (LONG)((int64_t)v * ww / dw); };
    auto y = [&](int v) { return (LONG)((int64_t)v * wh / dh); };
    SetPresentMapping(RECT{x(r.x), y(r.y), x(r.x + r.w), y(r.y + r.h)}, bw, bh);
}

// Checks and completes presentation parameters; false when Direct3D would refuse them.
bool NormalizePresent(D3DPRESENT_PARAMETERS* pp, SDL_Window* win) {
    // Up to three back buffers are accepted and zero is read as one, but CreateBackBuffer makes a
    // single surface whatever the count.
    if (pp->BackBufferCount > 3) return false;
    if (pp->BackBufferCount == 0) pp->BackBufferCount = 1;
    // Only windowed mode fills in a missing size, from the window itself. A full-screen request
    // with a zero width or height is refused by the size check below.
    if (pp->Windowed) {
        int w = 0, h = 0;
        SDL_GetWindowSize(win, &w, &h);
        if (pp->BackBufferWidth == 0) pp->BackBufferWidth = (UINT)std::max(w, 1);
        if (pp->BackBufferHeight == 0) pp->BackBufferHeight = (UINT)std::max(h, 1);
        if (pp->BackBufferFormat == D3DFMT_UNKNOWN) pp->BackBufferFormat = D3DFMT_X8R8G8B8;
    }
    if (pp->BackBufferWidth == 0 || pp->BackBufferHeight == 0 || pp->BackBufferWidth > 8192 ||
        pp->BackBufferHeight > 8192)
        return false;
    if (!IsRenderTargetFormat(pp->BackBufferFormat)) return false;
    // Zero means no multisampling and 2 to 16 are sample counts; a count of one is refused.
    if (pp->MultiSampleType == 1 || pp->MultiSampleType > 16) return false;
    // Direct3D allows multisampling only together with the discard swap effect.
    if (pp->MultiSampleType && pp->SwapEffect != D3DSWAPEFFECT_DISCARD) return false;
    if (pp->SwapEffect < D3DSWAPEFFECT_DISCARD || pp->SwapEffect > D3DSWAPEFFECT_COPY_VSYNC)
        return false;
    if (pp->EnableAutoDepthStencil && !IsDepthFormat(pp->AutoDepthStencilFormat)) return false;
    return true;
}
} // namespace

// An unchecked downcast: the pointer must come from this implementation. Null stays null, which
// D3D8ForceDeviceLost relies on.
Device* AsDevice(IDirect3DDevice8* d) {
    return static_cast<Device*>(d);
}

// Takes a reference on the Direct3D object, which the destructor gives back as its last step. No
// GL work happens here, because the context exists only after Init.
Device::Device(Object* o, UINT a, D3DDEVTYPE t, HWND f, DWORD b)
    : d3d(o), adapter(a), devType(t), focus(f), behavior(b) {
    d3d->AddRef();
    view = proj = Identity();
    for (auto& m : world)
        m = Identity();
    for (auto& m : texm)
        m = Identity();
}

Device::~Device() {
    // The deletions below act on whichever context is current, so this device's own must be made
    // current first.
    if (ctx) MakeCurrent();
    // The loop runs over a copy, so a change to the set during Orphan can't invalidate its
    // iterators.
    std::vector<Resource*> live(resources.begin(), resources.end());
    for (Resource* r : live)
        r->Orphan();
    resources.clear();
    // Without a context, as when Init failed early, there are no GL objects to delete. With one,
    // they all go before the context itself is unbound and deleted.
    if (ctx) {
        ReleaseBackBuffer();
        for (auto& p : programs) {
            glDeleteProgram(p.second->id);
            delete p.second;
        }
        for (auto& v : ffvCache)
            glDeleteShader(v.second);
        for (auto& v : fffCache)
            glDeleteShader(v.second);
        for (VertexShader* v : vshaders)
            if (v) glDeleteShader(v->glShader), delete v;
        for (PixelShader* p : pshaders)
            if (p) {
                for (auto& v : p->variants)
                    glDeleteShader(v.second);
                delete p;
            }
        GLuint fbs[3] = {drawFbo, readFbo, resolveFbo};
        glDeleteFramebuffers(3, fbs);
        GLuint bufs[2] = {streamVbo, streamIbo};
        glDeleteBuffers(2, bufs);
        if (g_currentDevice == this) {
            SDL_GL_MakeCurrent(window, nullptr);
            g_currentDevice = nullptr;
        }
        SDL_GL_DeleteContext(ctx);
    }
    d3d->Release();
}

void Device::MakeCurrent() {
    // Both conditions are needed: g_currentDevice knows only about switches made here, while the
    // SDL query notices a context that was made current elsewhere.
    if (g_currentDevice == this && SDL_GL_GetCurrentContext() == ctx) return;
    SDL_GL_MakeCurrent(window, ctx);
    g_currentDevice = this;
}

// Checks the parameters, creates and examines the context, makes the shared framebuffers and
// stream buffers, and finishes with the back buffer and default states. The caller's structure
// gets the completed parameters only on success. After a failure the destructor frees whatever was
// already made. Either in->hDeviceWindow or the focus window must be set.
HRESULT Device::Init(D3DPRESENT_PARAMETERS* in) {
    s_deviceThread.store(std::this_thread::get_id());
    HWND w = in->hDeviceWindow ? in->hDeviceWindow : focus;
    window = w->sdl;
    // SDL can create a context only for a window that was made with the OpenGL flag.
    if (!(SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL)) return D3DERR_INVALIDCALL;
    D3DPRESENT_PARAMETERS p = *in;
    if (!NormalizePresent(&p, window)) return D3DERR_INVALIDCALL;
    if (!p.hDeviceWindow) p.hDeviceWindow = w;

    // SDL reads these attributes when the context is created, so they must be set before that
    // call. The request is for 2.1 without a profile, but a driver may return a newer compatible
    // version, and the check below insists on at least 3.0.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // The window needs no depth or stencil of its own: drawing goes to framebuffer objects with
    // their own depth surfaces, and Present only copies colour to the window.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    ctx = SDL_GL_CreateContext(window);
    if (!ctx) return D3DERR_NOTAVAILABLE;
    g_currentDevice = this;
    MakeCurrent();
    const char* ver = (const char*)glGetString(GL_VERSION);
    int major = 0, minor = 0;
    // The version is compared as major * 10 + minor: "2.1" gives 21 and is refused, "3.0" gives 30
    // and passes. Text that doesn't start with two numbers is refused too.
    if (!ver || sscanf(ver, "%d.%d", &major, &minor) != 2 || major * 10 + minor < 30) {
        // Framebuffer objects, glGetStringi and blits come with GL 3.0 contexts.
        return D3DERR_NOTAVAILABLE;
    }
    hasS3TC = HasExtension("GL_EXT_texture_compression_s3tc");
    hasAniso = HasExtension("GL_EXT_texture_filter_anisotropic") ||
               HasExtension("GL_ARB_texture_filter_anisotropic");
    hasMirrorClamp = HasExtension("GL_EXT_texture_mirror_clamp") ||
                     HasExtension("GL_ARB_texture_mirror_clamp_to_edge");
    if (hasAniso) glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maxAniso);

    GLuint fbs[3];
    glGenFramebuffers(3, fbs);
    drawFbo = fbs[0], readFbo = fbs[1], resolveFbo = fbs[2];
    GLuint bufs[2];
    glGenBuffers(2, bufs);
    streamVbo = bufs[0], streamIbo = bufs[1];
    glBindBuffer(GL_ARRAY_BUFFER, streamVbo);
    glBufferData(GL_ARRAY_BUFFER, kStreamVboSize, nullptr, GL_STREAM_DRAW);
    // The buffer stays bound after its storage is allocated, so the cached binding must say so.
    boundArrayBuf = streamVbo;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, streamIbo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, kStreamIboSize, nullptr, GL_STREAM_DRAW);
    boundElementBuf = streamIbo;
    // Rows are passed to and from GL without padding. With the default alignment of 4, a row of
    // three 2-byte pixels would be taken as 8 bytes instead of 6.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glFrontFace(GL_CCW);

    // A fake adapter's caps are taken as they are. A real one starts from the defaults, which are
    // then cut down to what this context can filter.
    if (d3d->adapters[adapter].fake) {
        d3d->GetDeviceCaps(adapter, devType, &caps);
    } else {
        DefaultCaps(adapter, devType, &caps);
        if (!hasAniso) {
            caps.MaxAnisotropy = 1;
            caps.TextureFilterCaps &=
                ~(D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MAGFANISOTROPIC);
        } else {
            // Keeps the reported limit between 1 and 16, whatever the driver claims.
            caps.MaxAnisotropy = (DWORD)std::max(1.f, std::min(maxAniso, 16.f));
        }
    }
    // CreateBackBuffer, ApplyWindowMode and SetDefaultStates all read pp, so it must be stored
    // before them. SetDefaultStates also needs the new surfaces, since it makes them the current
    // targets.
    pp = p;
    if (!CreateBackBuffer()) return D3DERR_OUTOFVIDEOMEMORY;
    ApplyWindowMode();
    SetDefaultStates();
    *in = pp;
    return D3D_OK;
}

// No interface can be queried, not even the device's own; the output is cleared so that the caller
// never keeps a stale pointer.
HRESULT Device::QueryInterface(REFIID, void** ppv) {
    if (ppv) *ppv = nullptr;
    return E_NOINTERFACE;
}
ULONG Device::AddRef() {
    return ++refs;
}
ULONG Device::Release() {
    // The count is copied to a local because the object no longer exists when the function returns
    // it.
    ULONG r = --refs;
    if (r == 0) delete this;
    return r;
}

// Forgets the resource and every binding to it. Binding a resource to the device takes no
// reference, so without this the device would keep a pointer to a deleted object.
void Device::Unregister(Resource* r) {
    resources.erase(r);
    Unbind(r);
}

void Device::Unbind(Resource* r) {
    for (auto& t : textures)
        if (static_cast<Resource*>(t) == r) t = nullptr, programDirty = true;
    if (static_cast<Resource*>(stream0) == r) stream0 = nullptr;
    if (static_cast<Resource*>(indices) == r) indices = nullptr;
    // A surface matches when it is the resource itself or belongs to it, so dropping a texture
    // also unbinds a level of it that is in use as a render target.
    auto owns = [&](Surface* s) {
        return s && (static_cast<Resource*>(s) == r || static_cast<Resource*>(s->container) == r);
    };
    // Colour output falls back to the back buffer, while depth falls back to none, not to the
    // automatic depth surface.
    if (owns(curRT)) curRT = backBuffer, targetDirty = true;
    if (owns(curDepth)) curDepth = nullptr, targetDirty = true;
}

// Builds the surfaces that pp describes. On failure those already made stay in the members, and
// the next ReleaseBackBuffer frees them.
bool Device::CreateBackBuffer() {
    backBuffer = new Surface(this, Surface::BACKBUFFER, pp.BackBufferWidth, pp.BackBufferHeight,
                             pp.BackBufferFormat, pp.MultiSampleType);
    backBuffer->deviceOwned = true;
    // The device deletes this surface itself in ReleaseBackBuffer. Left in the set, it would be
    // orphaned by the destructor's loop and looked at by Reset's search for default-pool
    // resources.
    resources.erase(backBuffer);
    if (!backBuffer->Create()) return false;
    // Multisampled pixels can't be read back directly, so a plain texture of the same size is
    // attached to resolveFbo, and ResolveBackBuffer copies into it.
    if (pp.MultiSampleType) {
        glGenTextures(1, &bbResolveTex);
        glBindTexture(GL_TEXTURE_2D, bbResolveTex);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, (GLsizei)pp.BackBufferWidth,
                     (GLsizei)pp.BackBufferHeight, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
        // The texture binds above bypassed the cache, so the remembered bindings are cleared to
        // keep a later bind from being skipped by mistake.
        for (GLuint& b : boundTex)
            b = 0;
        glBindFramebuffer(GL_FRAMEBUFFER, resolveFbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, bbResolveTex,
                               0);
        // A value that no framebuffer here has, so the next BindDrawTarget is sure to bind drawFbo
        // again.
        boundDrawFb = 0xFFFFFFFF;
    }
    if (pp.EnableAutoDepthStencil) {
        autoDepth = new Surface(this, Surface::DEPTHSTENCIL, pp.BackBufferWidth,
                                pp.BackBufferHeight, pp.AutoDepthStencilFormat, pp.MultiSampleType);
        autoDepth->deviceOwned = true;
        resources.erase(autoDepth);
        if (!autoDepth->Create()) return false;
    }
    return true;
}

// Current targets that point at these surfaces are cleared before the surfaces are deleted.
// Repeated calls do no harm, since the members are reset to null and zero. The device's context
// must be current.
void Device::ReleaseBackBuffer() {
    if (curRT == backBuffer) curRT = nullptr;
    if (curDepth == autoDepth) curDepth = nullptr;
    delete backBuffer;
    delete autoDepth;
    backBuffer = autoDepth = nullptr;
    if (bbResolveTex) glDeleteTextures(1, &bbResolveTex), bbResolveTex = 0;
    targetDirty = true;
}

// Back from full screen: the window takes the frame its style asks for and goes back where it
// was before, or (started full screen) to the middle of its display; either way its frame stays
// wholly on the display's usable area.
void LeaveFullScreen(HWND hwnd, int displayIndex) {
    SDL_Window* window = hwnd ? hwnd->sdl : nullptr;
    if (!window) return;
    // WS_CAPTION consists of two bits, so the style must contain both; a plain non-zero test would
    // also accept a window with just a thin border.
    const bool framed = ((DWORD)hwnd->style & WS_CAPTION) == WS_CAPTION;
    SDL_SetWindowBordered(window, framed ? SDL_TRUE : SDL_FALSE);
    hwnd->framed = framed;
    int w = hwnd->windowedW, h = hwnd->windowedH, x = hwnd->windowedX, y = hwnd->windowedY;
    SDL_Rect area{0, 0, 0, 0};
    // The usable bounds leave out areas such as a task bar. If they can't be had, the whole
    // display is used, and if that fails too, area stays empty and the limits below are skipped.
    if (SDL_GetDisplayUsableBounds(displayIndex, &area) != 0)
        SDL_GetDisplayBounds(displayIndex, &area);
    // No windowed size was saved, so the program started full screen. A window still as large as
    // the usable area shrinks to 640×480; on a 1920×1080 area it then lands at x = 640, y = 300.
    if (w <= 0 || h <= 0) {
        SDL_GetWindowSize(window, &w, &h);
        if (area.w > 0 && (w >= area.w || h >= area.h)) w = 640, h = 480;
        x = area.x + (area.w - w) / 2;
        y = area.y + (area.h - h) / 2;
    }
    SDL_SetWindowSize(window, w, h);
    // The frame's sizes as the window manager reports them, else as a classic desktop draws them.
    int top = 0, left = 0, bottom = 0, right = 0;
    if (!framed || SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0) {
        top = framed ? 22 : 0;
        left = right = bottom = framed ? 3 : 0;
    }
    if (area.w > 0 && area.h > 0) {
        // The far edges are limited first and the near edges last, so a window too big for the
        // area keeps its top left corner visible. With a 1024-wide area at 0, w = 1020 and borders
        // of 3, x is first limited to 1 and then raised to 3.
        x = std::min(x, area.x + area.w - w - right);
        y = std::min(y, area.y + area.h - h - bottom);
        x = std::max(x, area.x + left);
        y = std::max(y, area.y + top);
    }
    SDL_SetWindowPosition(window, x, y);
    hwnd->placeX = x;
    hwnd->placeY = y;
    hwnd->placeTries = 2;
    hwnd->placeUntil = SDL_GetTicks() + 1000;
    // Marks the saved place as used. ApplyWindowMode saves a new one only when windowedW is not
    // positive, so the next switch to full screen records the window's place afresh.
    hwnd->windowedW = hwnd->windowedH = 0;
}

// Brings the window, the pointer mapping and the swap interval in line with pp, which must already
// hold the new parameters. The previous mode is read first, since leaving full screen takes extra
// steps to restore the frame and place.
bool Device::ApplyWindowMode() {
    const bool wasFullscreen = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
    HWND hwnd = pp.hDeviceWindow ? pp.hDeviceWindow : focus;
    SDL_Rect display{};
    // SDL reports an error as a negative index; the first display is used then.
    const int displayIndex = std::max(0, SDL_GetWindowDisplayIndex(window));
    if (!pp.Windowed && !wasFullscreen && SDL_GetDisplayBounds(displayIndex, &display) == 0) {
        // The window covers the display itself too: without a window manager the full-screen
        // request alone leaves it at its windowed size while the drawable reports the display's.
        // A framed window's place is kept for the way back (one that lost its frame first had
        // it kept then).
        if (hwnd && hwnd->windowedW <= 0 && !(SDL_GetWindowFlags(window) & SDL_WINDOW_BORDERLESS)) {
            SDL_GetWindowPosition(window, &hwnd->windowedX, &hwnd->windowedY);
            SDL_GetWindowSize(window, &hwnd->windowedW, &hwnd->windowedH);
        }
        SDL_SetWindowPosition(window, display.x, display.y);
        SDL_SetWindowSize(window, display.w, display.h);
    }
    SDL_SetWindowFullscreen(window, pp.Windowed ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    if (!pp.Windowed && hwnd) hwnd->framed = false;
    if (pp.Windowed && wasFullscreen) LeaveFullScreen(hwnd, displayIndex);
    // Read back from the window because the request may not have been carried out.
    // CheckLostCondition compares against this value, so storing the wish instead would make the
    // device look lost at once.
    windowFullscreen = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
    MapPointerToPicture(window, (int)pp.BackBufferWidth, (int)pp.BackBufferHeight);
    // Presents wait for the display in a window too (a window's loops would draw as fast as
    // they can otherwise); full screen they wait unless the game asked for immediate ones. Where
    // the driver does not wait, or waiting was not asked, the pacer sleeps to the refresh.
    const bool fullScreenWait =
        !pp.Windowed && pp.FullScreen_PresentationInterval != D3DPRESENT_INTERVAL_IMMEDIATE;
    bool wantVsync = pp.Windowed || fullScreenWait;
    // Unpaced (a test and benchmark hook): windows do not wait, as Direct3D 8's do not.
    if (!IsPresentPacingEnabled())
        wantVsync = fullScreenWait || (pp.Windowed && pp.SwapEffect == D3DSWAPEFFECT_COPY_VSYNC);
    // A virtual clock: the display cannot hold it back; frames are paced by its sleeps.
    if (VirtualClockOn()) wantVsync = false;
    bool vsync = false;
    // Adaptive sync (-1) is tried first, since a late frame is then shown without waiting for
    // another refresh; ordinary sync (1) follows where the driver refuses it. If neither works,
    // waiting is switched off and the pacer is told so.
    if (wantVsync) vsync = SDL_GL_SetSwapInterval(-1) == 0 || SDL_GL_SetSwapInterval(1) == 0;
    if (!vsync) SDL_GL_SetSwapInterval(0);
    pacer.Reset(VirtualClockOn() ? VIRTUAL_CLOCK_FRAME_MS : DisplayRefreshPeriodMs(window), vsync);
    return true;
}

// Loss is sticky: once noticed, it stays until a successful Reset, even if the window has returned
// to its earlier state. Being minimised counts only in full screen.
bool Device::CheckLostCondition() {
    if (forcedLost) return true;
    if (lost) return true;
    Uint32 f = SDL_GetWindowFlags(window);
    bool fs = (f & SDL_WINDOW_FULLSCREEN) != 0;
    if (fs != windowFullscreen) lost = true;                     // window-mode switch
    if (!pp.Windowed && (f & SDL_WINDOW_MINIMIZED)) lost = true; // full screen left
    return lost;
}

// Runs after each successful creation of the back buffer, in both Init and Reset. It writes the
// arrays directly, without the setters' change tracking, and therefore has to mark everything as
// changed at the end.
void Device::SetDefaultStates() {
    // States not listed below start at zero.
    memset(rs, 0, sizeof(rs));
    rs[D3DRS_ZENABLE] = pp.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
    rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
    rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    rs[D3DRS_ZWRITEENABLE] = TRUE;
    rs[D3DRS_LASTPIXEL] = TRUE;
    rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_FOGSTART] = FloatBits(0.f);
    rs[D3DRS_FOGEND] = FloatBits(1.f);
    rs[D3DRS_FOGDENSITY] = FloatBits(1.f);
    rs[D3DRS_STENCILFAIL] = rs[D3DRS_STENCILZFAIL] = rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_STENCILMASK] = rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFF;
    rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
    rs[D3DRS_CLIPPING] = TRUE;
    rs[D3DRS_LIGHTING] = TRUE;
    rs[D3DRS_COLORVERTEX] = TRUE;
    rs[D3DRS_LOCALVIEWER] = TRUE;
    rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
    rs[D3DRS_SOFTWAREVERTEXPROCESSING] =
        (behavior & D3DCREATE_SOFTWARE_VERTEXPROCESSING) ? TRUE : FALSE;
    rs[D3DRS_POINTSIZE] = FloatBits(1.f);
    rs[D3DRS_POINTSCALE_A] = FloatBits(1.f);
    rs[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
    rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFF;
    rs[D3DRS_PATCHSEGMENTS] = FloatBits(1.f);
    rs[D3DRS_POINTSIZE_MAX] = FloatBits(64.f);
    rs[D3DRS_COLORWRITEENABLE] = 0xF;
    rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
    rs[D3DRS_POSITIONORDER] = 5; // D3DORDER_CUBIC
    rs[D3DRS_NORMALORDER] = 2;   // D3DORDER_LINEAR

    for (DWORD s = 0; s < D3D8_MAX_TEXTURE_STAGES; ++s) {
        DWORD* t = tss[s];
        memset(t, 0, sizeof(tss[s]));
        // Only stage 0 is active by default, multiplying the texture with the current colour; the
        // later stages are disabled.
        t[D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        t[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        t[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        t[D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        t[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        t[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        // Each stage reads the texture coordinate set with its own number.
        t[D3DTSS_TEXCOORDINDEX] = s;
        t[D3DTSS_ADDRESSU] = t[D3DTSS_ADDRESSV] = t[D3DTSS_ADDRESSW] = D3DTADDRESS_WRAP;
        t[D3DTSS_MAGFILTER] = D3DTEXF_POINT;
        t[D3DTSS_MINFILTER] = D3DTEXF_POINT;
        t[D3DTSS_MIPFILTER] = D3DTEXF_NONE;
        t[D3DTSS_MAXANISOTROPY] = 1;
        t[D3DTSS_COLORARG0] = t[D3DTSS_ALPHAARG0] = t[D3DTSS_RESULTARG] = D3DTA_CURRENT;
        textures[s] = nullptr;
    }
    view = proj = Identity();
    for (auto& m : world)
        m = Identity();
    for (auto& m : texm)
        m = Identity();
    memset(&material, 0, sizeof(material));
    // Forgets every light along with its enabled flag, so GetLight fails until a light is set or
    // enabled again.
    lights.clear();
    stream0 = nullptr;
    stream0Stride = 0;
    indices = nullptr;
    baseVertex = 0;
    curVS = 0;
    curPS = 0;
    memset(vsConst, 0, sizeof(vsConst));
    memset(psConst, 0, sizeof(psConst));
    // Both targets must point at the newly created surfaces, so CreateBackBuffer has to come
    // first. Without an automatic depth surface, curDepth becomes null.
    curRT = backBuffer;
    curDepth = autoDepth;
    viewport = {0, 0, pp.BackBufferWidth, pp.BackBufferHeight, 0.f, 1.f};
    inScene = false;
    // Marks every uniform group, because values recorded in the shaders before a Reset no longer
    // match the defaults.
    for (int g = 0; g < UG_COUNT; ++g)
        Touch((UniformGroup)g);
    programDirty = rasterDirty = targetDirty = true;
    layoutFvf = 0xFFFFFFFF;
}

// ---------------------------------------------------------------------------------------------
HRESULT Device::TestCooperativeLevel() {
    // A forced loss ignores the window's real condition: the flag alone decides whether the caller
    // is told to wait or to reset.
    if (forcedLost) return forcedCanReset ? D3DERR_DEVICENOTRESET : D3DERR_DEVICELOST;
    if (!CheckLostCondition()) return D3D_OK;
    // A minimised full-screen window can't be reset yet, so the caller has to keep waiting; once
    // it is restored, the answer changes to "not reset".
    if (!pp.Windowed && (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED))
        return D3DERR_DEVICELOST;
    return D3DERR_DEVICENOTRESET;
}

UINT Device::GetAvailableTextureMem() {
    // A fixed 256 MB (268,435,456 bytes) that doesn't shrink as textures are created.
    return 256u << 20;
}

HRESULT Device::GetDirect3D(IDirect3D8** out) {
    if (!out) return D3DERR_INVALIDCALL;
    // The caller receives its own reference and must release it.
    d3d->AddRef();
    *out = d3d;
    return D3D_OK;
}

HRESULT Device::GetDeviceCaps(D3DCAPS8* c) {
    if (!c) return D3DERR_INVALIDCALL;
    *c = caps;
    return D3D_OK;
}

HRESULT Device::GetDisplayMode(D3DDISPLAYMODE* mode) {
    if (!mode) return D3DERR_INVALIDCALL;
    // In a window the desktop's mode applies. In full screen the game is told its back buffer's
    // size, even though the window really covers the display at the desktop's resolution.
    if (pp.Windowed) return d3d->GetAdapterDisplayMode(adapter, mode);
    *mode = {pp.BackBufferWidth, pp.BackBufferHeight, d3d->adapters[adapter].desktop.RefreshRate,
             pp.BackBufferFormat};
    return D3D_OK;
}

HRESULT Device::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* p) {
    if (!p) return D3DERR_INVALIDCALL;
    *p = {adapter, devType, focus, behavior};
    return D3D_OK;
}

// All refusals come before ReleaseBackBuffer, so a rejected call leaves the old buffers and states
// in place. A successful one returns every state to its default, and the application must set its
// textures, lights and transforms again.
HRESULT Device::Reset(D3DPRESENT_PARAMETERS* in) {
    if (!in) return D3DERR_INVALIDCALL;
    if (forcedLost && !forcedCanReset) return D3DERR_DEVICELOST;
    // As on Direct3D 8, every default-pool resource (and every reference the application holds
    // on the back buffer or depth surface) must be gone first.
    for (Resource* r : resources) {
        bool isDefault = false;
        // The pool is stored in each concrete class, so the type has to be found first.
        if (auto* t = dynamic_cast<Texture*>(r)) isDefault = t->pool == D3DPOOL_DEFAULT;
        if (auto* s = dynamic_cast<Surface*>(r)) isDefault = s->pool == D3DPOOL_DEFAULT;
        if (auto* v = dynamic_cast<VertexBuffer*>(r)) isDefault = v->pool == D3DPOOL_DEFAULT;
        if (auto* i = dynamic_cast<IndexBuffer*>(r)) isDefault = i->pool == D3DPOOL_DEFAULT;
        if (isDefault) return D3DERR_INVALIDCALL;
    }
    // The device's own surfaces aren't in resources, so references that the application holds on
    // them are checked separately.
    if ((backBuffer && backBuffer->appRefs) || (autoDepth && autoDepth->appRefs))
        return D3DERR_INVALIDCALL;
    D3DPRESENT_PARAMETERS p = *in;
    if (!p.hDeviceWindow) p.hDeviceWindow = pp.hDeviceWindow;
    // The context and the window were paired in Init, so a Reset can't move the device to another
    // SDL window.
    if (p.hDeviceWindow && p.hDeviceWindow->sdl != window) return D3DERR_INVALIDCALL;
    if (!NormalizePresent(&p, window)) return D3DERR_INVALIDCALL;
    MakeCurrent();
    ReleaseBackBuffer();
    pp = p;
    if (!CreateBackBuffer()) {
        // The old buffers are already gone, so the device is marked lost: Present refuses to work,
        // and the application can try Reset again.
        lost = true;
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    ApplyWindowMode();
    SetDefaultStates();
    lost = forcedLost = forcedCanReset = false;
    *in = pp;
    return D3D_OK;
}

// Copies the multisampled back buffer into the plain texture behind resolveFbo. Without
// multisampling it does nothing, and callers read the back buffer directly.
void Device::ResolveBackBuffer() {
    if (!pp.MultiSampleType) return;
    GLC(glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo));
    backBuffer->AttachColor(GL_READ_FRAMEBUFFER);
    GLC(glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolveFbo));
    // The draw binding has moved away from drawFbo; recording it makes the next BindDrawTarget
    // bind that one again.
    boundDrawFb = resolveFbo;
    GLint w = (GLint)pp.BackBufferWidth, h = (GLint)pp.BackBufferHeight;
    GLC(glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST));
}

// The rectangles, the window override and the dirty region are ignored: the whole back buffer goes
// to the device's own window. The steps are resolve, scaled copy, wait and swap.
HRESULT Device::Present(const RECT*, const RECT*, HWND, const void*) {
    if (CheckLostCondition()) return D3DERR_DEVICELOST;
    MakeCurrent();
    GLint bw = (GLint)pp.BackBufferWidth, bh = (GLint)pp.BackBufferHeight;
    ResolveBackBuffer();
    GLC(glBindFramebuffer(GL_READ_FRAMEBUFFER, pp.MultiSampleType ? resolveFbo : readFbo));
    if (!pp.MultiSampleType) backBuffer->AttachColor(GL_READ_FRAMEBUFFER);
    GLC(glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0));
    boundDrawFb = 0;
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(window, &dw, &dh);
    if (dw <= 0 || dh <= 0) dw = bw, dh = bh;
    // Keep the picture's aspect: centred, pillar- or letterboxed on black.
    const SDL_Rect pic = PictureRect(bw, bh, dw, dh);
    GLint ow = pic.w, oh = pic.h, ox = pic.x, oy = pic.y;
    // Repeated for each frame because the window may have changed size since the last one, and the
    // pointer must follow the picture.
    MapPointerToPicture(window, bw, bh);
    // The scissor test would cut off both the clear and the copy.
    GLC(glDisable(GL_SCISSOR_TEST));
    // Bars appear only when the picture doesn't fill the drawable. glClear obeys the colour mask,
    // so the mask is opened first, and the shadow value is spoiled to have the next draw set its
    // own mask again.
    if (ow != dw || oh != dh) {
        GLC(glColorMask(1, 1, 1, 1));
        shadow.colorMask = -1;
        GLC(glClearColor(0, 0, 0, 1));
        GLC(glClear(GL_COLOR_BUFFER_BIT));
    }
    // Row 0 of the back buffer is the top of the window.
    GLC(glBlitFramebuffer(0, 0, bw, bh, ox, oy + oh, ox + ow, oy, GL_COLOR_BUFFER_BIT,
                          (ow == bw && oh == bh) ? GL_NEAREST : GL_LINEAR));
    // Read once, so that the waiting before the swap and the measuring after it can't disagree
    // within a frame.
    const bool paced = IsPresentPacingEnabled();
    if (paced) {
        // The sleep comes before the swap, so the finished picture is held back until it is due.
        double wait = pacer.WaitBeforeSwap(NowMs());
        if (wait > 0) SleepMs(wait);
    }
    SDL_GL_SwapWindow(window);
    if (paced) {
        const bool sleeping = pacer.Sleeping();
        pacer.SwapDone(NowMs());
        // A swap that waits only now and then must not add to the sleep: it waits no more.
        if (!sleeping && pacer.Sleeping()) SDL_GL_SetSwapInterval(0);
    }
    presentedOnce = true;
    return D3D_OK;
}

// Only buffer 0 exists here. The output is null on failure, and on success the caller holds a
// reference that it must release before Reset.
HRESULT Device::GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface8** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (index != 0 || type != D3DBACKBUFFER_TYPE_MONO || !backBuffer) return D3DERR_INVALIDCALL;
    backBuffer->AddRef();
    *out = backBuffer;
    return D3D_OK;
}

HRESULT Device::GetFrontBuffer(IDirect3DSurface8* dest) {
    Surface* d = AsSurface(dest);
    if (!d || d->kind != Surface::IMAGE || d->format != D3DFMT_A8R8G8B8 ||
        d->width < pp.BackBufferWidth || d->height < pp.BackBufferHeight)
        return D3DERR_INVALIDCALL;
    MakeCurrent();
    RECT r = {0, 0, (LONG)pp.BackBufferWidth, (LONG)pp.BackBufferHeight};
    // The pixels arrive without gaps between rows, while the destination has its own pitch, so
    // they are collected here and then copied row by row.
    std::vector<uint8_t> rows((size_t)pp.BackBufferWidth * pp.BackBufferHeight * 4);
    if (!ReadColor(backBuffer, r, rows.data())) return D3DERR_INVALIDCALL;
    for (UINT y = 0; y < pp.BackBufferHeight; ++y)
        memcpy(d->data.data() + (size_t)y * d->pitch,
               rows.data() + (size_t)y * pp.BackBufferWidth * 4, (size_t)pp.BackBufferWidth * 4);
    return D3D_OK;
}

// Returns a framebuffer from which the surface's colour can be read, or 0 when there is none,
// which ReadColor treats as a failure. A multisampled back buffer is resolved anew on each call.
GLuint Device::ReadFbo(Surface* s) {
    if (s == backBuffer && pp.MultiSampleType) {
        ResolveBackBuffer();
        return resolveFbo;
    }
    if (s->multiSample) {
        // A multisampled stand-alone target: resolve through a temporary texture.
        return 0;
    }
    GLC(glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo));
    s->AttachColor(GL_READ_FRAMEBUFFER);
    return readFbo;
}

// Reads a rectangle as 4 bytes per pixel in blue, green, red, alpha order with no row padding, so
// bgra needs width * height * 4 bytes. The rectangle isn't clipped and has to lie inside the
// surface.
bool Device::ReadColor(Surface* s, const RECT& r, uint8_t* bgra) {
    if (!s || !s->IsColorTarget()) return false;
    GLuint fb = ReadFbo(s);
    if (!fb) return false;
    // After a resolve the read binding is still readFbo with the multisampled surface, so the
    // framebuffer to read from has to be bound explicitly.
    GLC(glBindFramebuffer(GL_READ_FRAMEBUFFER, fb));
    if (glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
    GLC(glReadPixels(r.left, r.top, r.right - r.left, r.bottom - r.top, GL_BGRA, GL_UNSIGNED_BYTE,
                     bgra));
    return true;
}

// ---------------------------------------------------------------------------------------------
void Device::BindDrawTarget() {
    // The binding and the attachments are tracked apart: a Present changes only the binding, so
    // the attachments of drawFbo needn't be rebuilt each frame.
    if (boundDrawFb != drawFbo) {
        GLC(glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFbo));
        boundDrawFb = drawFbo;
    }
    if (!targetDirty) return;
    targetDirty = false;
    if (curRT) curRT->AttachColor(GL_DRAW_FRAMEBUFFER);
    if (curDepth) {
        curDepth->AttachDepth(GL_DRAW_FRAMEBUFFER);
    } else {
        // Without a depth surface the old attachment must be removed, or the previous target's
        // depth buffer would stay in use.
        GLC(glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT,
                                      GL_RENDERBUFFER, 0));
    }
    GLC(glDrawBuffer(GL_COLOR_ATTACHMENT0));
    // The viewport rectangle of the new target is set by SetViewport/SetRenderTarget.
    Touch(UG_VIEWPORT);
}

HRESULT Device::SetRenderTarget(IDirect3DSurface8* target, IDirect3DSurface8* depth) {
    // A null target keeps the current colour surface, but a null depth surface removes depth
    // altogether.
    Surface* t = target ? AsSurface(target) : curRT;
    Surface* d = AsSurface(depth);
    if (!t || !t->IsColorTarget() || t->dev != this) return D3DERR_INVALIDCALL;
    if (d && (!d->IsDepth() || d->dev != this)) return D3DERR_INVALIDCALL;
    // The depth surface may be larger than the target but not smaller: a 640×480 one serves a
    // 256×256 target. The sample counts must be equal.
    if (d && (d->width < t->width || d->height < t->height)) return D3DERR_INVALIDCALL;
    if (d && d->multiSample != t->multiSample) return D3DERR_INVALIDCALL;
    curRT = t;
    curDepth = d;
    targetDirty = true;
    // A new target always resets the viewport to its full size, so SetViewport has to be called
    // after SetRenderTarget.
    viewport = {0, 0, t->width, t->height, 0.f, 1.f};
    Touch(UG_VIEWPORT);
    return D3D_OK;
}

HRESULT Device::GetRenderTarget(IDirect3DSurface8** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = curRT;
    if (curRT) curRT->AddRef();
    // Without a target the output is null and the result is "not found".
    return curRT ? D3D_OK : D3DERR_NOTFOUND;
}

HRESULT Device::GetDepthStencilSurface(IDirect3DSurface8** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = curDepth;
    if (curDepth) curDepth->AddRef();
    return curDepth ? D3D_OK : D3DERR_NOTFOUND;
}

// The flag only keeps BeginScene and EndScene in pairs; Clear and Present don't look at it.
HRESULT Device::BeginScene() {
    if (inScene) return D3DERR_INVALIDCALL;
    inScene = true;
    return D3D_OK;
}

HRESULT Device::EndScene() {
    if (!inScene) return D3DERR_INVALIDCALL;
    inScene = false;
    return D3D_OK;
}

HRESULT Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                      DWORD stencil) {
    if (flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) return D3DERR_INVALIDCALL;
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !curDepth) return D3DERR_INVALIDCALL;
    if (count && !rects) return D3DERR_INVALIDCALL;
    // The arguments are checked before this, so bad ones fail even on a lost device. A valid Clear
    // on a lost device reports success and touches no GL.
    if (CheckLostCondition()) return D3D_OK;
    MakeCurrent();
    BindDrawTarget();
    GLbitfield mask = 0;
    if (flags & D3DCLEAR_TARGET) {
        mask |= GL_COLOR_BUFFER_BIT;
        // glClear obeys the write masks, so the color, depth and stencil masks are each opened
        // before their clear. The shadow copies are changed along with them, so that a draw
        // doesn't trust an outdated mask.
        GLC(glColorMask(1, 1, 1, 1));
        shadow.colorMask = -1;
        // The colour is packed as alpha, red, green, blue from the top byte down: 0x80FF0000 gives
        // red 1, green 0, blue 0 and alpha 128 / 255, about 0.5.
        GLC(glClearColor(((color >> 16) & 255) / 255.f, ((color >> 8) & 255) / 255.f,
                         (color & 255) / 255.f, (color >> 24) / 255.f));
    }
    if (flags & D3DCLEAR_ZBUFFER) {
        mask |= GL_DEPTH_BUFFER_BIT;
        GLC(glDepthMask(GL_TRUE));
        shadow.depthMask = -1;
        GLC(glClearDepth(std::clamp(z, 0.f, 1.f)));
    }
    if (flags & D3DCLEAR_STENCIL) {
        mask |= GL_STENCIL_BUFFER_BIT;
        GLC(glStencilMask(0xFF));
        shadow.swmask = 0xFFFFFFFF;
        // Only the low 8 bits are used: 0x1FF clears to 0xFF.
        GLC(glClearStencil((GLint)(stencil & 0xFF)));
    }
    if (!mask) return D3D_OK;
    // Direct3D clears the viewport (and the given rectangles inside it) only.
    LONG vx0 = (LONG)viewport.X, vy0 = (LONG)viewport.Y;
    LONG vx1 = vx0 + (LONG)viewport.Width, vy1 = vy0 + (LONG)viewport.Height;
    GLC(glEnable(GL_SCISSOR_TEST));
    auto clearRect = [&](LONG x0, LONG y0, LONG x1, LONG y1) {
        // Cuts the rectangle to the viewport. With a viewport from 0 to 640, a rectangle from 600
        // to 700 clears 40 columns; one wholly outside comes out empty and is skipped.
        x0 = std::max(x0, vx0), y0 = std::max(y0, vy0);
        x1 = std::min(x1, vx1), y1 = std::min(y1, vy1);
        if (x1 <= x0 || y1 <= y0) return;
        GLC(glScissor(x0, y0, x1 - x0, y1 - y0));
        GLC(glClear(mask));
    };
    if (count == 0) {
        clearRect(vx0, vy0, vx1, vy1);
    } else {
        for (DWORD i = 0; i < count; ++i)
            clearRect(rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2);
    }
    GLC(glDisable(GL_SCISSOR_TEST));
    // The masks and the scissor test were changed behind the recorded state, so the raster state
    // has to be applied again.
    rasterDirty = true;
    return D3D_OK;
}

HRESULT Device::SetViewport(const D3DVIEWPORT8* v) {
    if (!v || !curRT) return D3DERR_INVALIDCALL;
    // The sums are taken in 64 bits because in 32 bits X = 0xFFFFFFFF with Width = 2 would wrap to
    // 1 and pass. The depth tests are written as negated ranges so that a NaN is refused too. MinZ
    // may be greater than MaxZ.
    if (v->Width == 0 || v->Height == 0 || (uint64_t)v->X + v->Width > curRT->width ||
        (uint64_t)v->Y + v->Height > curRT->height || !(v->MinZ >= 0.f && v->MinZ <= 1.f) ||
        !(v->MaxZ >= 0.f && v->MaxZ <= 1.f))
        return D3DERR_INVALIDCALL;
    viewport = *v;
    Touch(UG_VIEWPORT);
    return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT8* v) {
    if (!v) return D3DERR_INVALIDCALL;
    *v = viewport;
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------------
HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE s, const D3DMATRIX* m) {
    if (!m) return D3DERR_INVALIDCALL;
    // Four world matrices (256 to 259) are stored. Numbers 260 to 511 are valid and accepted, but
    // their matrices are dropped, and GetTransform answers identity for them.
    DWORD st = s;
    if (st == D3DTS_VIEW)
        view = *m;
    else if (st == D3DTS_PROJECTION)
        proj = *m;
    else if (st >= D3DTS_TEXTURE0 && st <= D3DTS_TEXTURE7)
        texm[st - D3DTS_TEXTURE0] = *m;
    else if (st >= 256 && st < 260)
        world[st - 256] = *m;
    else if (st < 256 || st > 511)
        return D3DERR_INVALIDCALL;
    Touch(UG_XFORM);
    Touch(UG_LIGHT); // lights live in view space
    return D3D_OK;
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE s, D3DMATRIX* m) {
    if (!m) return D3DERR_INVALIDCALL;
    DWORD st = s;
    if (st == D3DTS_VIEW)
        *m = view;
    else if (st == D3DTS_PROJECTION)
        *m = proj;
    else if (st >= D3DTS_TEXTURE0 && st <= D3DTS_TEXTURE7)
        *m = texm[st - D3DTS_TEXTURE0];
    else if (st >= 256 && st < 260)
        *m = world[st - 256];
    else if (st >= 256 && st <= 511)
        *m = Identity();
    else
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

// Computes m times the current matrix. With Direct3D's row vectors, the new transform therefore
// acts before the one already set. The product is built in a separate matrix and goes through
// SetTransform, which marks the change.
HRESULT Device::MultiplyTransform(D3DTRANSFORMSTATETYPE s, const D3DMATRIX* m) {
    if (!m) return D3DERR_INVALIDCALL;
    D3DMATRIX a;
    HRESULT hr = GetTransform(s, &a);
    if (FAILED(hr)) return hr;
    D3DMATRIX r = {};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                r.m[i][j] += m->m[i][k] * a.m[k][j];
    return SetTransform(s, &r);
}

HRESULT Device::SetMaterial(const D3DMATERIAL8* m) {
    if (!m) return D3DERR_INVALIDCALL;
    material = *m;
    Touch(UG_LIGHT);
    return D3D_OK;
}

HRESULT Device::GetMaterial(D3DMATERIAL8* m) {
    if (!m) return D3DERR_INVALIDCALL;
    *m = material;
    return D3D_OK;
}

namespace {
// Light numbers index a vector directly, so this bound limits how far one call can make it grow:
// 4095 is the highest number accepted.
constexpr DWORD kMaxLightIndex = 4096;
// The light that LightEnable supplies for a number never set: white, directional and shining along
// +z.
D3DLIGHT8 DefaultLight() {
    D3DLIGHT8 l = {};
    l.Type = D3DLIGHT_DIRECTIONAL;
    l.Diffuse = {1.f, 1.f, 1.f, 0.f};
    l.Direction = {0.f, 0.f, 1.f};
    return l;
}
} // namespace

HRESULT Device::SetLight(DWORD index, const D3DLIGHT8* l) {
    if (!l || index >= kMaxLightIndex) return D3DERR_INVALIDCALL;
    if (l->Type < D3DLIGHT_POINT || l->Type > D3DLIGHT_DIRECTIONAL) return D3DERR_INVALIDCALL;
    // Directional lights have no range, so theirs isn't checked. The negated comparison also
    // refuses a NaN.
    if (l->Type != D3DLIGHT_DIRECTIONAL && !(l->Range >= 0.f)) return D3DERR_INVALIDCALL;
    // Growing may leave gaps: setting light 5 first also creates entries 0 to 4. The set flag
    // tells real lights from such gaps.
    if (index >= lights.size()) lights.resize(index + 1);
    lights[index].light = *l;
    lights[index].set = true;
    Touch(UG_LIGHT);
    programDirty = true;
    return D3D_OK;
}

HRESULT Device::GetLight(DWORD index, D3DLIGHT8* l) {
    if (!l || index >= lights.size() || !lights[index].set) return D3DERR_INVALIDCALL;
    *l = lights[index].light;
    return D3D_OK;
}

HRESULT Device::LightEnable(DWORD index, BOOL enable) {
    if (index >= kMaxLightIndex) return D3DERR_INVALIDCALL;
    if (index >= lights.size()) lights.resize(index + 1);
    // Enabling a light that was never set is allowed and gives it the default one; from then on
    // GetLight finds it.
    if (!lights[index].set) lights[index].light = DefaultLight(), lights[index].set = true;
    lights[index].enabled = enable != 0;
    Touch(UG_LIGHT);
    programDirty = true;
    return D3D_OK;
}

HRESULT Device::GetLightEnable(DWORD index, BOOL* enable) {
    if (!enable || index >= lights.size() || !lights[index].set) return D3DERR_INVALIDCALL;
    *enable = lights[index].enabled ? 128 : 0; // Direct3D reports a non-zero value
    return D3D_OK;
}

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE s, DWORD v) {
    if ((DWORD)s >= D3D8_MAX_RENDERSTATE) return D3DERR_INVALIDCALL;
    // An unchanged value marks nothing, which spares the next draw needless work when a game sets
    // the same states again and again.
    if (rs[s] == v) return D3D_OK;
    rs[s] = v;
    // Values that shaders receive as uniforms mark just their group. Everything else may affect
    // the choice of program or the raster state, so the default marks both; a state added to
    // neither list is still handled.
    switch (s) {
    case D3DRS_FOGCOLOR:
    case D3DRS_FOGSTART:
    case D3DRS_FOGEND:
    case D3DRS_FOGDENSITY:
        Touch(UG_FOG);
        break;
    case D3DRS_TEXTUREFACTOR:
        Touch(UG_TFACTOR);
        break;
    case D3DRS_ALPHAREF:
        Touch(UG_AREF);
        break;
    case D3DRS_AMBIENT:
        Touch(UG_LIGHT);
        break;
    default:
        programDirty = true;
        rasterDirty = true;
        break;
    }
    return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE s, DWORD* v) {
    if (!v || (DWORD)s >= D3D8_MAX_RENDERSTATE) return D3DERR_INVALIDCALL;
    *v = rs[s];
    return D3D_OK;
}

HRESULT Device::GetTexture(DWORD stage, IDirect3DBaseTexture8** out) {
    if (!out || stage >= 8) return D3DERR_INVALIDCALL;
    *out = stage < D3D8_MAX_TEXTURE_STAGES ? textures[stage] : nullptr;
    if (*out) (*out)->AddRef();
    return D3D_OK;
}

HRESULT Device::SetTexture(DWORD stage, IDirect3DBaseTexture8* t) {
    if (stage >= 8) return D3DERR_INVALIDCALL;
    Texture* tex = AsTexture(t);
    if (t && (!tex || tex->dev != this)) return D3DERR_INVALIDCALL;
    if (stage >= D3D8_MAX_TEXTURE_STAGES) return D3D_OK; // stages the device doesn't blend
    // The program depends on whether a stage has a texture, not on which one, so swapping one
    // texture for another doesn't mark it as changed.
    if ((textures[stage] == nullptr) != (tex == nullptr)) programDirty = true;
    textures[stage] = tex;
    return D3D_OK;
}

HRESULT Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* v) {
    if (!v || stage >= 8 || (DWORD)type >= D3D8_MAX_TEXTURESTAGESTATE) return D3DERR_INVALIDCALL;
    *v = stage < D3D8_MAX_TEXTURE_STAGES ? tss[stage][type] : 0;
    return D3D_OK;
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD v) {
    if (stage >= 8 || (DWORD)type >= D3D8_MAX_TEXTURESTAGESTATE) return D3DERR_INVALIDCALL;
    // Stages up to 7 are valid in Direct3D, but settings for those beyond the supported count are
    // accepted and dropped; GetTextureStageState reports 0 for them.
    if (stage >= D3D8_MAX_TEXTURE_STAGES) return D3D_OK;
    if (tss[stage][type] == v) return D3D_OK;
    tss[stage][type] = v;
    switch (type) {
    case D3DTSS_ADDRESSU:
    case D3DTSS_ADDRESSV:
    case D3DTSS_ADDRESSW:
    case D3DTSS_BORDERCOLOR:
    case D3DTSS_MAGFILTER:
    case D3DTSS_MINFILTER:
    case D3DTSS_MIPFILTER:
    case D3DTSS_MIPMAPLODBIAS:
    case D3DTSS_MAXMIPLEVEL:
    case D3DTSS_MAXANISOTROPY:
        break; // sampler state, applied to the bound texture at draw time
    default:
        programDirty = true;
        break;
    }
    return D3D_OK;
}

HRESULT Device::ValidateDevice(DWORD* passes) {
    // Any combination of states is reported as drawable in a single pass; nothing is examined.
    if (passes) *passes = 1;
    return D3D_OK;
}

HRESULT Device::SetStreamSource(UINT stream, IDirect3DVertexBuffer8* vb, UINT stride) {
    // Only stream 0 carries data. Clearing streams 1 to 15 is harmless and succeeds, while binding
    // a buffer to one of them is refused.
    if (stream != 0) return stream < 16 && !vb ? D3D_OK : D3DERR_INVALIDCALL;
    auto* v = static_cast<VertexBuffer*>(vb);
    if (v && (v->dev != this || stride == 0 || stride > 255)) return D3DERR_INVALIDCALL;
    stream0 = v;
    // The stride is kept at 0 while no buffer is bound, so GetStreamSource never reports a
    // leftover one.
    stream0Stride = v ? stride : 0;
    return D3D_OK;
}

HRESULT Device::GetStreamSource(UINT stream, IDirect3DVertexBuffer8** vb, UINT* stride) {
    if (!vb || !stride || stream >= 16) return D3DERR_INVALIDCALL;
    *vb = stream == 0 ? stream0 : nullptr;
    *stride = stream == 0 ? stream0Stride : 0;
    if (*vb) (*vb)->AddRef();
    return D3D_OK;
}

HRESULT Device::SetIndices(IDirect3DIndexBuffer8* ib, UINT base) {
    auto* i = static_cast<IndexBuffer*>(ib);
    if (i && i->dev != this) return D3DERR_INVALIDCALL;
    indices = i;
    // The base is stored even when the buffer is null, and GetIndices returns it unchanged.
    baseVertex = base;
    return D3D_OK;
}

HRESULT Device::GetIndices(IDirect3DIndexBuffer8** ib, UINT* base) {
    if (!ib || !base) return D3DERR_INVALIDCALL;
    *ib = indices;
    *base = baseVertex;
    if (indices) indices->AddRef();
    return D3D_OK;
}

} // namespace d3d8

// Simulates a lost device. With canReset false, Reset is refused and TestCooperativeLevel reports
// "lost"; a second call with true lets Reset go ahead, and its success clears all three flags.
void D3D8ForceDeviceLost(IDirect3DDevice8* device, bool canReset) {
    d3d8::Device* d = d3d8::AsDevice(device);
    if (!d) return;
    d->forcedLost = true;
    d->forcedCanReset = canReset;
    d->lost = true;
}

uint64_t D3D8GLCallCount() {
    return g_nD3D8GLCalls;
}
