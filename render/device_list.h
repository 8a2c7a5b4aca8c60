// The adapter, device-type and display-mode lists shared by the game and the settings tool:
// the settings file stores positions in them (Adapter, Device, ScreenMode), so both programs
// build them here with the same filter and order.
#pragma once
#include "platform/d3d8.h"

constexpr int D3D_MAX_ADAPTERS = 10;
constexpr int D3D_MAX_DEVICES = 2;
constexpr int D3D_MAX_MODES = 150;        // per device
constexpr int D3D_MAX_LISTED_MODES = 100; // distinct usable modes collected per adapter

struct SD3DModeInfo {
    UINT width, height;
    D3DFORMAT format;
    DWORD behavior; // D3DCREATE_* vertex processing for this format
    D3DFORMAT depthStencilFormat;
    DWORD multiSampleFull;     // bit n: type n works full screen
    DWORD multiSampleWindowed; // bit n: type n works in a window
};

struct SD3DDeviceInfo {
    D3DDEVTYPE type;
    D3DCAPS8 caps;
    const char* description; // "HAL" or "REF"
    UINT modeCount;
    SD3DModeInfo modes[D3D_MAX_MODES];
    UINT currentMode;
    BOOL canRenderWindowed;
    D3DMULTISAMPLE_TYPE multiSampleType;
};

struct SD3DAdapterInfo {
    D3DADAPTER_IDENTIFIER8 identifier;
    D3DDISPLAYMODE desktop;
    UINT deviceCount;
    SD3DDeviceInfo devices[D3D_MAX_DEVICES];
    UINT currentDevice;
};

struct SD3DDeviceList {
    UINT currentAdapter;
    UINT adapterCount;
    SD3DAdapterInfo adapters[D3D_MAX_ADAPTERS];
    BOOL useDepthBuffer;
    UINT minDepthBits, minStencilBits;
};

// Width ≥ 640, height ≥ 480, exactly 4:3 (in floating point), (w/256)·(h/256) ≤ 255, and one of
// the six 16- and 32-bit display formats.
bool IsUsableDisplayMode(int width, int height, D3DFORMAT format);
// Format value descending, then width, then height ascending.
int CompareDisplayMode(const SD3DModeInfo& a, const SD3DModeInfo& b);
bool FindDepthStencilFormat(IDirect3D8* d3d, const SD3DDeviceList& list, UINT adapter,
                            D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT* out);
// Fills list->adapters from the Direct3D object (the stored choice is not applied here).
// Returns the number of adapters kept; the lists stop at their capacity.
int BuildAdapterList(IDirect3D8* d3d, SD3DDeviceList* list);
// The first 640 x 480 32-bit mode in list order becomes current; false (and adapter, device,
// mode 0) when there is none.
bool SelectDefaultDisplayMode(SD3DDeviceList* list);
// The SDK's name of a format ("D3DFMT_A8R8G8B8"), "D3DFMT_UNKNOWN" for any other value.
const char* GetD3DFormatName(D3DFORMAT format);
