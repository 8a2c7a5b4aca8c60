// The Direct3D object: adapters from SDL's displays, their 4:3 modes, caps and format checks.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/d3d8_internal.h"
#include "platform/window_handle.h"

namespace d3d8 {

namespace {
// Answers an application's questions about display adapters and creates the device. The Object
// constructor fills its adapter list once, from g_fakeAdapters when that is non-empty and
// otherwise from SDL's displays, and the queries work from that list. Direct3DCreate8 therefore
// starts SDL video before it builds an Object on real displays, and D3D8SetFakeAdapters affects
// only objects created after it. The format and type checks test the adapter index first, then
// take either a fake branch, which consults the adapter's description, or a real one, which knows
// a single HAL device. CreateDevice validates its arguments and leaves the rest to Device::Init.
std::vector<D3D8FakeAdapter> g_fakeAdapters;

bool Contains(const std::vector<D3DFORMAT>& v, D3DFORMAT f) {
    return std::find(v.begin(), v.end(), f) != v.end();
}

// The usual 4:3 sizes; those that fit the desktop are listed.
const UINT kSizes43[][2] = {{640, 480},   {800, 600},   {1024, 768},  {1152, 864}, {1280, 960},
                            {1400, 1050}, {1600, 1200}, {1920, 1440}, {2048, 1536}};

// The display index goes into both the description, through SDL's name, and
// DeviceIdentifier.Data2, so two displays get different identifiers. Fields not assigned here stay
// zero from the memset.
void FillIdentifier(D3DADAPTER_IDENTIFIER8* id, int display) {
    memset(id, 0, sizeof(*id));
    snprintf(id->Driver, sizeof(id->Driver), "kt4gl");
    // SDL returns null for a name it cannot give, hence the fallback word below.
    const char* name = SDL_GetDisplayName(display);
    snprintf(id->Description, sizeof(id->Description), "OpenGL 2.1 (%s)", name ? name : "display");
    id->DriverVersion.QuadPart = 0x0001000000000001LL;
    id->VendorId = 0x4B54;
    id->DeviceId = 0x0801;
    id->DeviceIdentifier.Data1 = 0x4B543438;
    id->DeviceIdentifier.Data2 = (uint16_t)display;
    id->WHQLLevel = 0;
}
} // namespace

// Fills the capability table for real adapters; D3D8DefaultCaps also hands it out. Everything not
// set here reads as zero, that is, unsupported, so a new feature must be added here before an
// application that checks caps will use it.
void DefaultCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS8* c) {
    memset(c, 0, sizeof(*c));
    c->DeviceType = type;
    c->AdapterOrdinal = adapter;
    c->Caps2 = D3DCAPS2_CANRENDERWINDOWED | D3DCAPS2_DYNAMICTEXTURES | D3DCAPS2_FULLSCREENGAMMA;
    c->Caps3 = D3DCAPS3_ALPHA_FULLSCREEN_FLIP_OR_DISCARD;
    c->PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE;
    c->DevCaps = D3DDEVCAPS_EXECUTESYSTEMMEMORY | D3DDEVCAPS_EXECUTEVIDEOMEMORY |
                 D3DDEVCAPS_TLVERTEXSYSTEMMEMORY | D3DDEVCAPS_TLVERTEXVIDEOMEMORY |
                 D3DDEVCAPS_TEXTURESYSTEMMEMORY | D3DDEVCAPS_TEXTUREVIDEOMEMORY |
                 D3DDEVCAPS_DRAWPRIMTLVERTEX | D3DDEVCAPS_CANRENDERAFTERFLIP |
                 D3DDEVCAPS_DRAWPRIMITIVES2 | D3DDEVCAPS_DRAWPRIMITIVES2EX |
                 D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_HWRASTERIZATION |
                 D3DDEVCAPS_PUREDEVICE;
    c->PrimitiveMiscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW |
                           D3DPMISCCAPS_CULLCCW | D3DPMISCCAPS_COLORWRITEENABLE |
                           D3DPMISCCAPS_CLIPTLVERTS | D3DPMISCCAPS_TSSARGTEMP |
                           D3DPMISCCAPS_BLENDOP;
    c->RasterCaps = D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_FOGVERTEX | D3DPRASTERCAPS_FOGTABLE |
                    D3DPRASTERCAPS_MIPMAPLODBIAS | D3DPRASTERCAPS_ZBIAS | D3DPRASTERCAPS_FOGRANGE |
                    D3DPRASTERCAPS_ANISOTROPY | D3DPRASTERCAPS_WFOG | D3DPRASTERCAPS_ZFOG |
                    D3DPRASTERCAPS_COLORPERSPECTIVE;
    c->ZCmpCaps = c->AlphaCmpCaps = 0xFF;
    c->SrcBlendCaps = c->DestBlendCaps = 0x1FFF;
    c->ShadeCaps = D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_SPECULARGOURAUDRGB |
                   D3DPSHADECAPS_ALPHAGOURAUDBLEND | D3DPSHADECAPS_FOGGOURAUD;
    // D3DPTEXTURECAPS_POW2 and D3DPTEXTURECAPS_SQUAREONLY are absent, which tells the application
    // that textures need be neither powers of two nor square.
    c->TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA |
                     D3DPTEXTURECAPS_PROJECTED | D3DPTEXTURECAPS_MIPMAP;
    c->TextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR |
                           D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MIPFPOINT |
                           D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
                           D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MAGFANISOTROPIC;
    c->TextureAddressCaps = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR |
                            D3DPTADDRESSCAPS_CLAMP | D3DPTADDRESSCAPS_BORDER |
                            D3DPTADDRESSCAPS_INDEPENDENTUV | D3DPTADDRESSCAPS_MIRRORONCE;
    c->LineCaps = D3DLINECAPS_TEXTURE | D3DLINECAPS_ZTEST | D3DLINECAPS_BLEND |
                  D3DLINECAPS_ALPHACMP | D3DLINECAPS_FOG;
    // Must agree with kMaxTextureSide in d3d8_resources.cpp, since Device::CreateTexture refuses
    // anything larger.
    c->MaxTextureWidth = c->MaxTextureHeight = 4096;
    c->MaxTextureRepeat = 8192;
    c->MaxTextureAspectRatio = 4096;
    c->MaxAnisotropy = 16;
    c->MaxVertexW = 1e10f;
    c->GuardBandLeft = c->GuardBandTop = -8192.f;
    c->GuardBandRight = c->GuardBandBottom = 8192.f;
    c->StencilCaps = 0xFF;
    c->FVFCaps = 8;
    // The two environment bump mapping bits are masked out, so applications that test for them see
    // them as unsupported.
    c->TextureOpCaps = 0x03FFFFFF & ~(D3DTEXOPCAPS_BUMPENVMAP | D3DTEXOPCAPS_BUMPENVMAPLUMINANCE);
    c->MaxTextureBlendStages = D3D8_MAX_TEXTURE_STAGES;
    c->MaxSimultaneousTextures = D3D8_MAX_TEXTURE_STAGES;
    c->VertexProcessingCaps = D3DVTXPCAPS_TEXGEN | D3DVTXPCAPS_MATERIALSOURCE7 |
                              D3DVTXPCAPS_DIRECTIONALLIGHTS | D3DVTXPCAPS_POSITIONALLIGHTS |
                              D3DVTXPCAPS_LOCALVIEWER;
    c->MaxActiveLights = 8;
    c->MaxPointSize = 64.f;
    c->MaxPrimitiveCount = 0xFFFFF;
    c->MaxVertexIndex = 0xFFFFF;
    c->MaxStreams = 1;
    c->MaxStreamStride = 255;
    c->VertexShaderVersion = D3DVS_VERSION(1, 1);
    c->MaxVertexShaderConst = 96;
    c->PixelShaderVersion = D3DPS_VERSION(1, 1);
    c->MaxPixelShaderValue = 1.f;
}

// Leaves the list empty when SDL reports no usable display; a negative count from SDL simply skips
// the loop. Direct3DCreate8 checks for that case.
Object::Object() {
    // Fake adapters replace the real displays completely. They are copied, so a later
    // D3D8SetFakeAdapters does not disturb this object.
    if (!g_fakeAdapters.empty()) {
        for (const D3D8FakeAdapter& f : g_fakeAdapters) {
            Adapter a;
            a.fake = true;
            a.fakeDesc = f;
            a.id = f.id;
            a.desktop = f.desktop;
            a.modes = f.modes;
            adapters.push_back(a);
        }
        return;
    }
    int n = SDL_GetNumVideoDisplays();
    for (int i = 0; i < n; ++i) {
        SDL_DisplayMode dm;
        // A skipped display makes adapter numbers and SDL display numbers differ: if display 0
        // fails, display 1 becomes adapter 0. That is why the adapter keeps sdlDisplay.
        if (SDL_GetDesktopDisplayMode(i, &dm) != 0 || dm.w <= 0 || dm.h <= 0) continue;
        Adapter a;
        a.sdlDisplay = i;
        FillIdentifier(&a.id, i);
        // A refresh rate of zero means SDL does not know it; 60 is reported instead.
        UINT refresh = dm.refresh_rate > 0 ? (UINT)dm.refresh_rate : 60;
        a.desktop = {(UINT)dm.w, (UINT)dm.h, refresh, D3DFMT_X8R8G8B8};
        bool desktopListed = false;
        for (const auto& s : kSizes43) {
            // Both sides must fit. A 1920x1080 desktop keeps the six sizes from 640x480 to
            // 1400x1050 and drops 1600x1200 because 1200 exceeds 1080.
            if (s[0] > (UINT)dm.w || s[1] > (UINT)dm.h) continue;
            a.modes.push_back({s[0], s[1], refresh, D3DFMT_X8R8G8B8});
            desktopListed |= s[0] == (UINT)dm.w && s[1] == (UINT)dm.h;
        }
        // Adds a desktop size that is not in the table, such as 1920x1080, without listing one
        // like 1024x768 twice. It also guarantees at least one mode on a desktop smaller than
        // 640x480.
        if (!desktopListed) a.modes.push_back(a.desktop);
        adapters.push_back(a);
    }
}

HRESULT Object::QueryInterface(REFIID, void** ppv) {
    if (ppv) *ppv = nullptr;
    return E_NOINTERFACE;
}
ULONG Object::AddRef() {
    return ++refs;
}
ULONG Object::Release() {
    // The count is kept in a local because the object, and refs with it, is gone after the delete.
    ULONG r = --refs;
    if (r == 0) delete this;
    return r;
}

UINT Object::GetAdapterCount() {
    return (UINT)adapters.size();
}

HRESULT Object::GetAdapterIdentifier(UINT a, DWORD, D3DADAPTER_IDENTIFIER8* id) {
    if (a >= adapters.size() || !id) return D3DERR_INVALIDCALL;
    *id = adapters[a].id;
    return D3D_OK;
}

// An unknown adapter gives zero modes, so a caller's enumeration loop ends at once.
UINT Object::GetAdapterModeCount(UINT a) {
    return a < adapters.size() ? (UINT)adapters[a].modes.size() : 0;
}

HRESULT Object::EnumAdapterModes(UINT a, UINT mode, D3DDISPLAYMODE* out) {
    // The tests run left to right, so adapters[a] is read only once a is known to be in range.
    if (a >= adapters.size() || !out || mode >= adapters[a].modes.size()) return D3DERR_INVALIDCALL;
    *out = adapters[a].modes[mode];
    return D3D_OK;
}

// Reports the desktop mode recorded at construction. Later changes to the display settings are not
// seen by this object.
HRESULT Object::GetAdapterDisplayMode(UINT a, D3DDISPLAYMODE* out) {
    if (a >= adapters.size() || !out) return D3DERR_INVALIDCALL;
    *out = adapters[a].desktop;
    return D3D_OK;
}

HRESULT Object::CheckDeviceType(UINT a, D3DDEVTYPE type, D3DFORMAT display, D3DFORMAT back, BOOL) {
    if (a >= adapters.size()) return D3DERR_INVALIDCALL;
    const Adapter& ad = adapters[a];
    if (ad.fake) {
        // Every type other than HAL is looked up in the ref description.
        const D3D8FakeDeviceType& t = type == D3DDEVTYPE_HAL ? ad.fakeDesc.hal : ad.fakeDesc.ref;
        if (!t.present || !Contains(t.displayFormats, display)) return D3DERR_NOTAVAILABLE;
        return D3D_OK;
    }
    // HAL only: there is one real device behind every display.
    if (type != D3DDEVTYPE_HAL || !IsDisplayFormat(display)) return D3DERR_NOTAVAILABLE;
    // The back buffer must equal the display format, except that an X8R8G8B8 display also takes an
    // A8R8G8B8 back buffer, which only adds alpha.
    if (back != display && !(display == D3DFMT_X8R8G8B8 && back == D3DFMT_A8R8G8B8))
        return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

// The usage flags are examined before the resource type: depth-stencil first, then render target,
// then plain textures and buffers. A request with both flags is therefore judged as depth-stencil.
HRESULT Object::CheckDeviceFormat(UINT a, D3DDEVTYPE type, D3DFORMAT adapterFmt, DWORD usage,
                                  D3DRESOURCETYPE rtype, D3DFORMAT fmt) {
    if (a >= adapters.size()) return D3DERR_INVALIDCALL;
    const Adapter& ad = adapters[a];
    if (ad.fake) {
        const D3D8FakeDeviceType& t = type == D3DDEVTYPE_HAL ? ad.fakeDesc.hal : ad.fakeDesc.ref;
        if (!t.present) return D3DERR_NOTAVAILABLE;
        if (usage & D3DUSAGE_DEPTHSTENCIL)
            return Contains(t.depthFormats, fmt) ? D3D_OK : D3DERR_NOTAVAILABLE;
        if (usage & D3DUSAGE_RENDERTARGET)
            return Contains(t.renderTargets, fmt) ? D3D_OK : D3DERR_NOTAVAILABLE;
        // Without either usage flag a fake adapter offers the same texture formats as
        // IsTextureFormat, whatever its description lists.
        return IsTextureFormat(fmt) ? D3D_OK : D3DERR_NOTAVAILABLE;
    }
    if (type != D3DDEVTYPE_HAL || !IsDisplayFormat(adapterFmt)) return D3DERR_NOTAVAILABLE;
    if (usage & D3DUSAGE_DEPTHSTENCIL)
        return rtype == D3DRTYPE_SURFACE && IsDepthFormat(fmt) ? D3D_OK : D3DERR_NOTAVAILABLE;
    if (usage & D3DUSAGE_RENDERTARGET)
        return (rtype == D3DRTYPE_SURFACE || rtype == D3DRTYPE_TEXTURE) && IsRenderTargetFormat(fmt)
                   ? D3D_OK
                   : D3DERR_NOTAVAILABLE;
    // R8G8B8 is reported as unavailable on real adapters even if IsTextureFormat accepts it.
    if (rtype == D3DRTYPE_TEXTURE || rtype == D3DRTYPE_SURFACE)
        return IsTextureFormat(fmt) && fmt != D3DFMT_R8G8B8 ? D3D_OK : D3DERR_NOTAVAILABLE;
    if (rtype == D3DRTYPE_VERTEXBUFFER)
        return fmt == D3DFMT_VERTEXDATA ? D3D_OK : D3DERR_NOTAVAILABLE;
    if (rtype == D3DRTYPE_INDEXBUFFER)
        return fmt == D3DFMT_INDEX16 || fmt == D3DFMT_INDEX32 ? D3D_OK : D3DERR_NOTAVAILABLE;
    return D3DERR_NOTAVAILABLE;
}

HRESULT Object::CheckDeviceMultiSampleType(UINT a, D3DDEVTYPE type, D3DFORMAT fmt, BOOL windowed,
                                           D3DMULTISAMPLE_TYPE ms) {
    if (a >= adapters.size()) return D3DERR_INVALIDCALL;
    const Adapter& ad = adapters[a];
    // No multisampling is accepted before the device type and format are looked at.
    if (ms == D3DMULTISAMPLE_NONE) return D3D_OK;
    // Besides rejecting values beyond 16 samples, this keeps the shift below within the mask's 32
    // bits.
    if (ms > 16) return D3DERR_INVALIDCALL;
    if (ad.fake) {
        const D3D8FakeDeviceType& t = type == D3DDEVTYPE_HAL ? ad.fakeDesc.hal : ad.fakeDesc.ref;
        // The bit number is the sample count: a query for 4 samples tests 1u << 4, or 0x10.
        // Windowed and full-screen modes have separate masks.
        DWORD mask = windowed ? t.multiSampleWindowed : t.multiSampleFull;
        return t.present && (mask & (1u << ms)) ? D3D_OK : D3DERR_NOTAVAILABLE;
    }
    if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    if (!IsRenderTargetFormat(fmt) && !IsDepthFormat(fmt)) return D3DERR_NOTAVAILABLE;
    // GL multisampled renderbuffers of 2 and 4 samples are the common ground of GL drivers.
    return ms == D3DMULTISAMPLE_2_SAMPLES || ms == D3DMULTISAMPLE_4_SAMPLES ? D3D_OK
                                                                            : D3DERR_NOTAVAILABLE;
}

HRESULT Object::CheckDepthStencilMatch(UINT a, D3DDEVTYPE type, D3DFORMAT adapterFmt,
                                       D3DFORMAT rtFmt, D3DFORMAT dsFmt) {
    if (a >= adapters.size()) return D3DERR_INVALIDCALL;
    const Adapter& ad = adapters[a];
    if (ad.fake) {
        const D3D8FakeDeviceType& t = type == D3DDEVTYPE_HAL ? ad.fakeDesc.hal : ad.fakeDesc.ref;
        return t.present && Contains(t.depthFormats, dsFmt) ? D3D_OK : D3DERR_NOTAVAILABLE;
    }
    if (type != D3DDEVTYPE_HAL || !IsDisplayFormat(adapterFmt)) return D3DERR_NOTAVAILABLE;
    // Any render target format pairs with any depth format, which fits Surface::Create: it gives
    // every depth surface the same GL storage format.
    return IsRenderTargetFormat(rtFmt) && IsDepthFormat(dsFmt) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT Object::GetDeviceCaps(UINT a, D3DDEVTYPE type, D3DCAPS8* caps) {
    if (a >= adapters.size() || !caps) return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL && type != D3DDEVTYPE_REF) return D3DERR_INVALIDCALL;
    const Adapter& ad = adapters[a];
    if (ad.fake) {
        *caps = type == D3DDEVTYPE_HAL ? ad.fakeDesc.hal.caps : ad.fakeDesc.ref.caps;
        // The description's caps may carry another type or ordinal, for instance when they started
        // from D3D8DefaultCaps, which writes ordinal 0. Both are overwritten with the values asked
        // for.
        caps->DeviceType = type;
        caps->AdapterOrdinal = a;
        return D3D_OK;
    }
    DefaultCaps(a, type, caps);
    return D3D_OK;
}

// The handle is the SDL display index plus one, so display 0 becomes 1 and stays distinct from the
// null returned for a bad adapter. It is a number, not a system monitor handle, and code that uses
// it must subtract one.
HMONITOR Object::GetAdapterMonitor(UINT a) {
    return a < adapters.size() ? (HMONITOR)(intptr_t)(adapters[a].sdlDisplay + 1) : nullptr;
}

// The out pointer is cleared before the other arguments are tested, so a failed call leaves it
// null rather than stale.
HRESULT Object::CreateDevice(UINT a, D3DDEVTYPE type, HWND focus, DWORD behavior,
                             D3DPRESENT_PARAMETERS* pp, IDirect3DDevice8** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (a >= adapters.size() || !pp) return D3DERR_INVALIDCALL;
    // HAL passes on every adapter; other types need a fake adapter whose ref device is present.
    if (type != D3DDEVTYPE_HAL && !(adapters[a].fake && adapters[a].fakeDesc.ref.present))
        return D3DERR_NOTAVAILABLE;
    // The presentation window wins over the focus window, and whichever is chosen must have an SDL
    // window behind it.
    HWND w = pp->hDeviceWindow ? pp->hDeviceWindow : focus;
    if (!w || !w->sdl) return D3DERR_INVALIDCALL;
    DWORD vp = behavior & (D3DCREATE_SOFTWARE_VERTEXPROCESSING |
                           D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MIXED_VERTEXPROCESSING);
    // Exactly one vertex processing mode must be set. SOFTWARE and HARDWARE together equal none of
    // the three values and are refused, as is no flag at all.
    if (vp != D3DCREATE_SOFTWARE_VERTEXPROCESSING && vp != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
        vp != D3DCREATE_MIXED_VERTEXPROCESSING)
        return D3DERR_INVALIDCALL;
    Device* dev = new Device(this, a, type, focus ? focus : w, behavior);
    // Construction and Init are separate steps so that a failure can be returned as an HRESULT.
    // The device is then dropped through Release, and *out is still null.
    HRESULT hr = dev->Init(pp);
    if (FAILED(hr)) {
        dev->Release();
        return hr;
    }
    *out = dev;
    return D3D_OK;
}

} // namespace d3d8

// Returns null for a wrong SDK version, when SDL video cannot start, or when no adapter is found.
IDirect3D8* Direct3DCreate8(UINT sdkVersion) {
    if (sdkVersion != D3D_SDK_VERSION) return nullptr;
    // SDL video is started only when real displays are needed and it is not already running, so
    // fake adapters work without a display.
    if (d3d8::g_fakeAdapters.empty() && !SDL_WasInit(SDL_INIT_VIDEO) &&
        SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return nullptr;
    d3d8::Object* o = new d3d8::Object();
    if (o->adapters.empty()) {
        o->Release();
        return nullptr;
    }
    return o;
}

// Call this before Direct3DCreate8. An empty vector brings back the SDL displays for objects
// created afterwards.
void D3D8SetFakeAdapters(const std::vector<D3D8FakeAdapter>& adapters) {
    d3d8::g_fakeAdapters = adapters;
}

// Gives callers a complete table to adjust for a fake device. The ordinal is 0 here and is
// replaced in Object::GetDeviceCaps.
D3DCAPS8 D3D8DefaultCaps(D3DDEVTYPE type) {
    D3DCAPS8 c;
    d3d8::DefaultCaps(0, type, &c);
    return c;
}
