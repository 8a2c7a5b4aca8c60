// The Direct3D device manager.
#include "render/device_mngr.h"

#include <cstdio>
#include <cstring>

#include "core/debug_log.h"
#include "platform/win32.h"
#include "platform/window_handle.h"
#include "render/state_cache.h"

// Brings up Direct3D 8, chooses a display mode and creates the device with its shaders.
// CreateDirectX8 must succeed first; CreateDirect3D then builds the device list, gets a window
// through a hook, calls Initialize3DEnvironment and sets up the state cache before the default
// states. The free functions work on g_D3DDeviceMngr, not on a passed object, so the methods are
// meant to be called on that one instance. Settings and hooks have to be filled in before
// CreateDirect3D. Direct3DDisable gives back the device, and ReleaseDirectX8 the Direct3D object.
SD3DVideoSettings g_D3DVideoSettings;
SD3DDeviceHooks g_D3DDeviceHooks;
CD3DDeviceMngr g_D3DDeviceMngr;
IDirect3D8* g_pD3D = nullptr;
IDirect3DDevice8* g_pD3DDevice = nullptr;
DWORD g_pVertexShader[20];
HWND g_hGameWindow = nullptr;

namespace {
constexpr LONG kFullScreenStyle = (LONG)0x90080000; // WS_POPUP | WS_VISIBLE | WS_SYSMENU

// The index is a D3DTEXTUREFILTERTYPE value, the same numbering TextureFilter packs into its
// result.
const char* FilterName(int f) {
    static const char* kNames[4] = {"NONE", "POINT", "LINEAR", "ANISOTROPIC"};
    return f >= 0 && f <= 3 ? kNames[f] : "NONE";
}
} // namespace

// Pointers and handles are only forgotten, not released, so Direct3DDisable and ReleaseDirectX8
// have to run first when a device exists. The settings and hooks keep their values.
void ResetD3DDeviceMngr() {
    g_D3DDeviceMngr = CD3DDeviceMngr();
    memset(g_pVertexShader, 0, sizeof(g_pVertexShader));
    g_pD3D = nullptr;
    g_pD3DDevice = nullptr;
    g_nScreenWidth = 640, g_nScreenHeight = 480;
    g_bFullScreen = FALSE;
    g_hGameWindow = nullptr;
}

int StubReturnZero() {
    return 0;
}

bool CD3DDeviceMngr::CreateDirectX8() {
    g_pD3D = Direct3DCreate8(D3D_SDK_VERSION);
    if (!g_pD3D) {
        if (g_D3DDeviceHooks.errorBox) {
            char caption[128];
            snprintf(caption, sizeof(caption), "%s 起動エラー", "Harnvale Orvanne TALVIEN");
            // ShowCursor keeps a counter; raising it for the message box and lowering it
            // afterwards leaves it where it was.
            ShowCursor(TRUE);
            g_D3DDeviceHooks.errorBox(
                "このプログラムはDirectX8.1用です。\nDirectX8.1をインストールしてください。",
                caption);
            ShowCursor(FALSE);
        }
        DebugLogPrintf("CD3DDeviceMngr : CreateDirectX8() : Direct3DCreate8 is Failed.\n");
        return false;
    }
    DebugLogPrintf("CD3DDeviceMngr : CreateDirectX8() : Direct3DCreate8 is Success.\n");
    return true;
}

// Clearing the pointer makes a second call do nothing and lets BuidDevicelist detect that there is
// no Direct3D object.
void CD3DDeviceMngr::ReleaseDirectX8() {
    if (g_pD3D) g_pD3D->Release();
    g_pD3D = nullptr;
}

// With rebuild false everything is chosen anew. With rebuild true the list, the current mode and
// the screen size are kept, and only the window, device, cache and default states are made again.
// The first step that fails ends the call with false.
bool CD3DDeviceMngr::CreateDirect3D(bool rebuild) {
    DebugLogPrintf("\nCD3DDeviceMngr::CreateDirect3D\n");
    if (!rebuild) {
        // BuildAdapterList appends to adapterCount, so the list must be empty here. The minimums
        // set next let a 16-bit depth buffer without stencil qualify.
        memset(&list, 0, sizeof(list));
        list.useDepthBuffer = TRUE;
        list.minDepthBits = 16;
        list.minStencilBits = 0;
        windowed = FALSE;
        if (BuidDevicelist() < 0) {
            DebugLogPrintf("CreateDirect3D() : BuidDevicelist error\n");
            return false;
        }
        g_nScreenWidth = (int)CurrentMode().width;
        g_nScreenHeight = (int)CurrentMode().height;
        // WindowMode counts only when the device can render in a window. If it can and WindowMode
        // is off, g_bFullScreen keeps the value it had.
        if (!CurrentDevice().canRenderWindowed)
            g_bFullScreen = TRUE;
        else if (g_D3DVideoSettings.WindowMode)
            g_bFullScreen = FALSE;
    }
    HWND w =
        g_D3DDeviceHooks.createGameWindow
            ? g_D3DDeviceHooks.createGameWindow(!g_bFullScreen, g_nScreenWidth, g_nScreenHeight)
            : nullptr;
    if (!w) {
        DebugLogPrintf("CreateDirect3D() : no game window\n");
        return false;
    }
    g_hGameWindow = w;
    if (!focusWindow) focusWindow = w;
    if (Initialize3DEnvironment(!g_bFullScreen) < 0) {
        DebugLogPrintf("CreateDirect3D() : Initialize3DEnvironment failed!\n");
        return false;
    }
    // The cache needs the new device, and the default states are set through the cache, so this
    // order matters.
    if (!InitStateCache(g_pD3DDevice)) return false;
    if (g_D3DDeviceHooks.setDefaultRenderStates) g_D3DDeviceHooks.setDefaultRenderStates();
    return true;
}

// Uses the stored adapter, device and mode if they still fit the new list, otherwise the default
// 640 x 480 mode. Returns 0 on success and -1 without a Direct3D object, without a usable adapter,
// or when the default mode is missing. TextureFilter runs on both successful paths, after the
// indices are set, because it reads the current device's caps.
int BuidDevicelist() {
    CD3DDeviceMngr& m = g_D3DDeviceMngr;
    if (!g_pD3D) return -1;
    if (BuildAdapterList(g_pD3D, &m.list) <= 0) return -1;
    const SD3DVideoSettings& s = g_D3DVideoSettings;
    if (s.Adapter != -1 && s.Device != -1 && s.ScreenMode != -1 && s.Adapter >= 0 &&
        (UINT)s.Adapter < m.list.adapterCount) {
        SD3DAdapterInfo& ai = m.list.adapters[s.Adapter];
        if (s.Device >= 0 && (UINT)s.Device < ai.deviceCount) {
            SD3DDeviceInfo& di = ai.devices[s.Device];
            // The stored numbers are mere positions, so DeviceID must match too: with a different
            // graphics card position 12 could be another mode, and the default is used instead.
            if (s.ScreenMode >= 0 && (UINT)s.ScreenMode < di.modeCount &&
                s.DeviceID == ai.identifier.DeviceId) {
                const SD3DModeInfo& mi = di.modes[s.ScreenMode];
                if (IsUsableDisplayMode((int)mi.width, (int)mi.height, mi.format)) {
                    m.list.currentAdapter = (UINT)s.Adapter;
                    ai.currentDevice = (UINT)s.Device;
                    di.currentMode = (UINT)s.ScreenMode;
                    m.TextureFilter();
                    return 0;
                }
            }
        }
    }
    DebugLogPrintf("CD3DDeviceMngr::Setting from config data is Failed!\n");
    DebugLogPrintf("CD3DDeviceMngr::device is running default mode.\n");
    if (!SelectDefaultDisplayMode(&m.list)) return -1;
    m.TextureFilter();
    return 0;
}

// Lowers the requested filter to what the current device supports, separately for magnification,
// minification and mipmaps.
void CD3DDeviceMngr::TextureFilter() {
    int req = g_D3DVideoSettings.TextureFilter;
    req = req < 0 ? 0 : req > 3 ? 3 : req; // outside 0-3 it would index past the tables
    const D3DCAPS8& c = CurrentDevice().caps;
    DWORD f = c.TextureFilterCaps;
    bool anisoOk = c.MaxAnisotropy >= 2;
    // Fallback order by request: 3 tries anisotropic, linear, point; 2 tries linear, anisotropic,
    // point; 1 tries point only. A request of 3 on a device with MaxAnisotropy 1 and linear
    // support therefore gives 2.
    auto pick = [&](DWORD aniso, DWORD linear, DWORD point) {
        bool a = anisoOk && (f & aniso);
        if (req == 3) return a ? 3 : (f & linear) ? 2 : (f & point) ? 1 : 0;
        if (req == 2) return (f & linear) ? 2 : a ? 3 : (f & point) ? 1 : 0;
        if (req == 1) return (f & point) ? 1 : 0;
        return 0;
    };
    int mag = pick(D3DPTFILTERCAPS_MAGFANISOTROPIC, D3DPTFILTERCAPS_MAGFLINEAR,
                   D3DPTFILTERCAPS_MAGFPOINT);
    int min = pick(D3DPTFILTERCAPS_MINFANISOTROPIC, D3DPTFILTERCAPS_MINFLINEAR,
                   D3DPTFILTERCAPS_MINFPOINT);
    // Mipmap filtering has no anisotropic choice here, so a request of 3 is handled like 2.
    int mip = 0;
    if (req >= 2)
        mip = (f & D3DPTFILTERCAPS_MIPFLINEAR) ? 2 : (f & D3DPTFILTERCAPS_MIPFPOINT) ? 1 : 0;
    else if (req == 1)
        mip = (f & D3DPTFILTERCAPS_MIPFPOINT) ? 1 : 0;
    // Four bits each: anisotropic mag and min with linear mip give 3 | 0x30 | 0x200 = 0x233.
    textureFilter = (uint16_t)(mag | min << 4 | mip << 8);
    DebugLogPrintf("CD3DDeviceMngr::TextureFilter(%s requested): MAG = %s, MIN = %s, MIP = %s\n",
                   FilterName(req), FilterName(mag), FilterName(min), FilterName(mip));
}

// Reads m.windowed and m.savedStyle, so both must be set before the call.
void SetWindowStyle() {
    CD3DDeviceMngr& m = g_D3DDeviceMngr;
    if (!m.focusWindow) return;
    m.focusWindow->style = m.windowed ? m.savedStyle : kFullScreenStyle;
}

// Creates the device for the current mode and fills in the manager's description of it. Needs
// g_pD3D, valid current indices and focusWindow. Returns -1 if both creation attempts fail, with
// g_pD3DDevice null, or if the vertex shaders fail, in which case the device still exists.
int Initialize3DEnvironment(bool windowedArg) {
    CD3DDeviceMngr& m = g_D3DDeviceMngr;
    SD3DAdapterInfo& ai = m.CurrentAdapter();
    SD3DDeviceInfo& di = m.CurrentDevice();
    SD3DModeInfo& mi = m.CurrentMode();
    m.windowed = windowedArg && di.canRenderWindowed;

    HWND w = m.focusWindow;
    // Has to be read before SetWindowStyle, which may overwrite the style with the full-screen
    // one.
    m.savedStyle = w->style;
    SetWindowStyle();
    GetWindowRect(w, &m.windowRect);
    GetClientRect(w, &m.clientRect);

    D3DPRESENT_PARAMETERS& pp = m.presentParams;
    memset(&pp, 0, sizeof(pp));
    pp.BackBufferWidth = mi.width;
    pp.BackBufferHeight = mi.height;
    pp.BackBufferCount = 1;
    pp.MultiSampleType = di.multiSampleType;
    // Direct3D 8 allows multisampling only with the discard swap effect, so FullAntiAlias depends
    // on this value.
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = w;
    pp.Windowed = m.windowed;
    pp.EnableAutoDepthStencil = m.list.useDepthBuffer;
    pp.AutoDepthStencilFormat = mi.depthStencilFormat;
    pp.FullScreen_RefreshRateInHz = 0;
    // In a window the back buffer must use the desktop's format and the presentation interval must
    // be 0; the mode's own format and WaitVSync take effect only in full screen.
    if (m.windowed) {
        pp.BackBufferFormat = ai.desktop.Format;
        pp.FullScreen_PresentationInterval = 0;
    } else {
        pp.BackBufferFormat = mi.format;
        pp.FullScreen_PresentationInterval = g_D3DVideoSettings.WaitVSync
                                                 ? D3DPRESENT_INTERVAL_DEFAULT
                                                 : D3DPRESENT_INTERVAL_IMMEDIATE;
    }
    // Only types 2-7 are ever in the masks; other values (and anything past 16) mean none.
    int aa = g_D3DVideoSettings.FullAntiAlias;
    DWORD mask = m.windowed ? mi.multiSampleWindowed : mi.multiSampleFull;
    pp.MultiSampleType = D3DMULTISAMPLE_NONE;
    // With a mask of 0x14, a setting of 4 finds bit 4 and is used, while 3 finds no bit and leaves
    // multisampling off. The range test comes first so that the shift count stays valid.
    if (aa >= 2 && aa <= 16 && (mask & (1u << aa))) pp.MultiSampleType = (D3DMULTISAMPLE_TYPE)aa;
    di.multiSampleType = pp.MultiSampleType;
    DebugLogPrintf("CD3DDeviceMngr::WaitVSync %s\n", g_D3DVideoSettings.WaitVSync ? "ON" : "OFF");

    DWORD behavior = mi.behavior;
    D3DCAPS8 caps = {};
    g_pD3D->GetDeviceCaps(m.list.currentAdapter, di.type, &caps);
    // The vertex processing flags exclude each other, and a pure device is valid only with
    // hardware processing, so the whole group is cleared before another one is set.
    const DWORD vpMask = D3DCREATE_PUREDEVICE | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                         D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MIXED_VERTEXPROCESSING;
    // Without vertex shader 1.1 in hardware, a mixed device can still run the shaders in software.
    if (caps.VertexShaderVersion < D3DVS_VERSION(1, 1))
        behavior = (behavior & ~vpMask) | D3DCREATE_MIXED_VERTEXPROCESSING;
    DebugLogPrintf("CD3DDeviceMngr::VS VertexShaderVersion : %u.%u \n",
                   (unsigned)D3DSHADER_VERSION_MAJOR(caps.VertexShaderVersion),
                   (unsigned)D3DSHADER_VERSION_MINOR(caps.VertexShaderVersion));
    DebugLogPrintf("CD3DDeviceMngr::VS MaxPrimitiveCount : %d\n", (int)caps.MaxPrimitiveCount);
    DebugLogPrintf("CD3DDeviceMngr::VS MaxVertexIndex : %d\n", (int)caps.MaxVertexIndex);
    DebugLogPrintf("CD3DDeviceMngr::VS MaxVertexShaderConst : %d\n",
                   (int)caps.MaxVertexShaderConst);
    // Tested after the caps, so switching the setting off overrides whatever was chosen above.
    if (!g_D3DVideoSettings.HardwareVertexShader)
        behavior = (behavior & ~vpMask) | D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    behavior |= D3DCREATE_MULTITHREADED;

    HRESULT hr = g_pD3D->CreateDevice(m.list.currentAdapter, di.type, m.focusWindow, behavior, &pp,
                                      &g_pD3DDevice);
    // One more attempt with software vertex processing. D3DCREATE_MULTITHREADED lies outside
    // vpMask and is kept.
    if (FAILED(hr)) {
        behavior = (behavior & ~vpMask) | D3DCREATE_SOFTWARE_VERTEXPROCESSING;
        hr = g_pD3D->CreateDevice(m.list.currentAdapter, di.type, m.focusWindow, behavior, &pp,
                                  &g_pD3DDevice);
    }
    if (FAILED(hr)) {
        g_pD3DDevice = nullptr;
        DebugLogPrintf("CreateDevice ERROR : ");
        if (hr == D3DERR_INVALIDCALL)
            DebugLogPrintf("D3DERR_INVALIDCALL\n");
        else if (hr == D3DERR_NOTAVAILABLE)
            DebugLogPrintf("D3DERR_NOTAVAILABLE\n");
        else if (hr == D3DERR_OUTOFVIDEOMEMORY)
            DebugLogPrintf("D3DERR_OUTOFVIDEOMEMORY\n");
        return -1;
    }
    // Stores the flags that really worked; a later CreateDirect3D(true) keeps the list and starts
    // from them.
    mi.behavior = behavior;
    m.behavior = behavior;
    g_pD3DDevice->GetDeviceCaps(&m.caps);
    m.shaderUsage = D3DUSAGE_SOFTWAREPROCESSING;
    // Both conditions count: a mixed device chosen because the hardware lacks vertex shader 1.1
    // keeps D3DUSAGE_SOFTWAREPROCESSING.
    if ((behavior & (D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MIXED_VERTEXPROCESSING)) &&
        m.caps.VertexShaderVersion >= D3DVS_VERSION(1, 1))
        m.shaderUsage = 0;
    // Vertex shaders are required, pixel shaders optional: a failure of the latter only leaves
    // pixelShadersAvailable at 0. InitPixelShader reads m.caps, so the caps must be fetched before
    // it.
    if (!m.InitVertexShader()) return -1;
    m.InitPixelShader();
    if (m.windowed) {
        // The client area takes the mode's size.
        RECT rc{0, 0, (LONG)mi.width, (LONG)mi.height};
        // Grows the rectangle by the window frame, so left and top can turn negative and the outer
        // size is the difference. If the frame adds 4 pixels per side, 0 to 640 becomes -4 to 644,
        // a width of 648.
        AdjustWindowRect(&rc, (DWORD)GetWindowLong(w, GWL_STYLE), FALSE);
        SetWindowPos(w, nullptr, 0, 0, rc.right - rc.left, rc.bottom - rc.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_SHOWWINDOW);
    }

    const char* type = di.type == D3DDEVTYPE_HAL ? "HAL" : di.type == D3DDEVTYPE_REF ? "REF" : "SW";
    const char* how;
    bool ref = di.type == D3DDEVTYPE_REF;
    // The pure device case is tested first, since it also carries the hardware flag and would
    // match the next branch.
    if ((behavior & D3DCREATE_PUREDEVICE) && (behavior & D3DCREATE_HARDWARE_VERTEXPROCESSING))
        how = ref ? " (Simulated Puredevice & Hardware Vertexprocessing)"
                  : " (Puredevice & Hardware Vertexprocessing)";
    else if (behavior & D3DCREATE_HARDWARE_VERTEXPROCESSING)
        how = ref ? " (Simulated Hardware Vertexprocessing)" : " (Hardware Vertexprocessing)";
    else if (behavior & D3DCREATE_MIXED_VERTEXPROCESSING)
        how = ref ? " (Simulated Mixed Vertexprocessing)" : " (Mixed Vertexprocessing)";
    else
        how = " (Software Vertexprocessing)";
    // Only HAL gets the adapter's name appended. snprintf cuts a long name to fit the buffer.
    snprintf(m.deviceDescription, sizeof(m.deviceDescription), "%s%s%s%s", type, how,
             di.type == D3DDEVTYPE_HAL ? ": " : "",
             di.type == D3DDEVTYPE_HAL ? ai.identifier.Description : "");
    DebugLogPrintf("CD3DDeviceMngr::%s\n", m.deviceDescription);
    DebugLogPrintf("CD3DDeviceMngr::%d x %d x %s\n", (int)mi.width, (int)mi.height,
                   GetD3DFormatName(mi.format));
    DebugLogPrintf("CD3DDeviceMngr::FSAA = %dsamples", (int)pp.MultiSampleType);
    // Any nonzero mask logs as supported, even when the requested sample count itself was not
    // available.
    DebugLogPrintf(mask ? "(supported)\n" : "(no supported)\n");
    DebugLogPrintf(m.windowed ? "CD3DDeviceMngr::WindowMode\n" : "CD3DDeviceMngr::FullScreen\n");

    IDirect3DSurface8* bb = nullptr;
    if (SUCCEEDED(g_pD3DDevice->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb))) {
        bb->GetDesc(&m.backBufferDesc);
        // GetBackBuffer adds a reference; while one is held, a later device Reset fails.
        bb->Release();
    }
    DebugLogPrintf("CD3DDeviceMngr::BackBufferFormat %s\n",
                   GetD3DFormatName(m.backBufferDesc.Format));
    DebugLogPrintf("\n");
    return 0;
}

// Handles are zeroed first, so after a partial failure the nonzero ones are exactly those the hook
// stored, and Direct3DDisable deletes just these. A null hook counts as success.
bool CD3DDeviceMngr::InitVertexShader() {
    memset(g_pVertexShader, 0, sizeof(g_pVertexShader));
    return g_D3DDeviceHooks.initVertexShader ? g_D3DDeviceHooks.initVertexShader() : true;
}

// The flag goes to 0 first and becomes 1 only after the hook succeeds. Unlike InitVertexShader, a
// null hook gives false.
bool CD3DDeviceMngr::InitPixelShader() {
    pixelShadersAvailable = 0;
    if (caps.PixelShaderVersion < D3DPS_VERSION(1, 1)) return false;
    if (!g_D3DDeviceHooks.initPixelShader || !g_D3DDeviceHooks.initPixelShader()) return false;
    pixelShadersAvailable = 1;
    return true;
}

// Direct3D 8 refuses a reset while default-pool resources are still held, so the caller frees them
// beforehand.
HRESULT CD3DDeviceMngr::ResetDevice() {
    if (!g_pD3DDevice) return D3DERR_INVALIDCALL;
    // Reset takes a writable pointer; the copy keeps the stored parameters as they were chosen.
    D3DPRESENT_PARAMETERS pp = presentParams;
    HRESULT hr = g_pD3DDevice->Reset(&pp);
    if (SUCCEEDED(hr)) InitStateCache(g_pD3DDevice); // nothing cached survives a reset
    return hr;
}

// Shaders and state cache go first because deleting them needs a live device. Handles and pointer
// are cleared on the way, so a repeated call only writes the log line. g_pD3D stays for
// ReleaseDirectX8.
bool Direct3DDisable() {
    CD3DDeviceMngr& m = g_D3DDeviceMngr;
    if (g_pD3DDevice) {
        for (DWORD& h : g_pVertexShader)
            if (h) g_pD3DDevice->DeleteVertexShader(h), h = 0;
        for (DWORD& h : m.pixelShader)
            if (h) g_pD3DDevice->DeletePixelShader(h), h = 0;
        ReleaseStateCache();
        g_pD3DDevice->Release();
        g_pD3DDevice = nullptr;
    }
    m.pixelShadersAvailable = 0;
    DebugLogPrintf("Direct3DDisable()\n");
    return true;
}
