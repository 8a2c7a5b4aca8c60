// Display device list of the settings tool.
#include "envset/config_devices.h"

#include <cstring>

SD3DDeviceList g_ConfigDevices;
IDirect3D8* g_pConfigD3D = nullptr;

bool CreateDirect3D(void (*errorBox)(const char* text, const char* title)) {
    // Cleared before creation so that a failure leaves empty lists rather than those of an earlier
    // call.
    memset(&g_ConfigDevices, 0, sizeof(g_ConfigDevices));
    g_pConfigD3D = Direct3DCreate8(D3D_SDK_VERSION);
    if (!g_pConfigD3D) {
        if (errorBox)
            errorBox("このプログラムはDirectX8.1用です。\nDirectX8.1をインストールしてください。",
                     "Harnvale 起動エラー");
        return false;
    }
    // These requirements go in before the build because BuildAdapterList receives them in the same
    // structure.
    g_ConfigDevices.useDepthBuffer = TRUE;
    g_ConfigDevices.minDepthBits = 16;
    g_ConfigDevices.minStencilBits = 0;
    BuildConfigDeviceList();
    return true;
}

void ReleaseDirect3D() {
    if (g_pConfigD3D) g_pConfigD3D->Release();
    g_pConfigD3D = nullptr;
    memset(&g_ConfigDevices, 0, sizeof(g_ConfigDevices));
}

// Only the adapter count is reset, so the depth and stencil requirements survive a rebuild.
// Without a Direct3D object the list stays empty.
int BuildConfigDeviceList() {
    g_ConfigDevices.adapterCount = 0;
    if (g_pConfigD3D) BuildAdapterList(g_pConfigD3D, &g_ConfigDevices);
    SelectPresetDisplayMode(PRESET_STANDARD);
    return 0;
}

// Searches adapter by adapter, then device by device, and only within one device by format
// preference. With PRESET_LIGHT, a first device offering 640x480 only in X1R5G5B5 therefore wins
// over a second one offering it in R5G6B5. PRESET_HIGH differs from PRESET_STANDARD in size only:
// both use the 32-bit list first.
bool SelectPresetDisplayMode(int preset) {
    static const D3DFORMAT k32[3] = {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_R8G8B8};
    static const D3DFORMAT k16[3] = {D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5};
    const D3DFORMAT* formats = preset == PRESET_LIGHT ? k16 : k32;
    const UINT w = preset == PRESET_HIGH ? 1024 : 640, h = preset == PRESET_HIGH ? 768 : 480;
    SD3DDeviceList& list = g_ConfigDevices;
    for (UINT a = 0; a < list.adapterCount; ++a) {
        SD3DAdapterInfo& ai = list.adapters[a];
        for (UINT d = 0; d < ai.deviceCount; ++d) {
            SD3DDeviceInfo& di = ai.devices[d];
            // The wanted modes are a preference order: the first one the device has wins.
            for (int k = 0; k < 3; ++k) {
                for (UINT m = 0; m < di.modeCount; ++m) {
                    const SD3DModeInfo& mi = di.modes[m];
                    if (mi.width == w && mi.height == h && mi.format == formats[k]) {
                        // The default is stored as a chain: the list names the adapter, the
                        // adapter its device, the device its mode. Adapters and devices off this
                        // path keep their earlier defaults.
                        list.currentAdapter = a;
                        ai.currentDevice = d;
                        di.currentMode = m;
                        return true;
                    }
                }
            }
        }
    }
    // Also reached with an empty list, where position 0 names nothing; readers must check
    // adapterCount first, as ResolveDeviceChoice does.
    list.currentAdapter = 0;
    list.adapters[0].currentDevice = 0;
    list.adapters[0].devices[0].currentMode = 0;
    return false;
}

// Padding and alpha bits count, so X1R5G5B5 gives 16 and X8R8G8B8 gives 32. The YUV and DXT
// formats give 0, which keeps them apart from the -1 of an unlisted value.
int GetFormatBitCount(D3DFORMAT f) {
    switch (f) {
    case D3DFMT_R8G8B8:
        return 24;
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A2B10G10R10:
    case D3DFMT_G16R16:
    case D3DFMT_X8L8V8U8:
    case D3DFMT_Q8W8V8U8:
    case D3DFMT_V16U16:
    case D3DFMT_W11V11U10:
    case D3DFMT_A2W10V10U10:
    case D3DFMT_D32:
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_D24X4S4:
    case D3DFMT_INDEX32:
        return 32;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_A8R3G3B2:
    case D3DFMT_X4R4G4B4:
    case D3DFMT_A8P8:
    case D3DFMT_A8L8:
    case D3DFMT_V8U8:
    case D3DFMT_L6V5U5:
    case D3DFMT_D16_LOCKABLE:
    case D3DFMT_D15S1:
    case D3DFMT_D16:
    case D3DFMT_INDEX16:
        return 16;
    case D3DFMT_R3G3B2:
    case D3DFMT_A8:
    case D3DFMT_P8:
    case D3DFMT_L8:
    case D3DFMT_A4L4:
        return 8;
    case D3DFMT_UYVY:
    case D3DFMT_YUY2:
    case D3DFMT_DXT1:
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
        return 0;
    default:
        return -1;
    }
}

// Each level is checked against the level already chosen above it, not against the stored one.
// Stored 5, 0, 3 with two adapters falls back to the current adapter; device 0 and mode 3 are then
// kept if that adapter has them, even though they were stored for another one.
SDeviceChoice ResolveDeviceChoice(int adapter, int device, int mode) {
    const SD3DDeviceList& list = g_ConfigDevices;
    SDeviceChoice c{-1, -1, -1};
    if (list.adapterCount == 0) return c;
    c.adapter =
        adapter >= 0 && (UINT)adapter < list.adapterCount ? adapter : (int)list.currentAdapter;
    const SD3DAdapterInfo& ai = list.adapters[c.adapter];
    c.device = device >= 0 && (UINT)device < ai.deviceCount ? device : (int)ai.currentDevice;
    const SD3DDeviceInfo& di = ai.devices[c.device];
    c.mode = mode >= 0 && (UINT)mode < di.modeCount ? mode : (int)di.currentMode;
    return c;
}
