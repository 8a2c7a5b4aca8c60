// The Direct3D device manager: the Direct3D object, the device list and the mode choice from the
// settings, texture filters, window or full-screen style and device creation with fallbacks.
#pragma once
#include "core/globals.h"
#include "platform/d3d8.h"
#include "render/device_list.h"

// The settings the manager reads (section Video of the settings file). The settings code fills
// g_D3DVideoSettings after loading; -1 in Adapter/Device/ScreenMode means none.
struct SD3DVideoSettings {
    int32_t Adapter = -1, Device = -1, ScreenMode = -1;
    uint32_t DeviceID = 0;
    int32_t TextureFilter = 2;
    int32_t FullAntiAlias = 0;
    BOOL WaitVSync = TRUE;
    BOOL HardwareVertexShader = TRUE;
    BOOL WindowMode = FALSE;
};
extern SD3DVideoSettings g_D3DVideoSettings;

// What other subsystems provide to device creation. Null entries: the window step fails, the
// shader steps succeed without doing anything, the default state is not set.
struct SD3DDeviceHooks {
    HWND (*createGameWindow)(bool windowed, int width, int height) = nullptr;
    bool (*initVertexShader)() = nullptr; // the 20 vertex shaders into g_pVertexShader
    bool (*initPixelShader)() = nullptr;  // the monochrome shader into pixelShader[0]
    void (*setDefaultRenderStates)() = nullptr;
    // Message box (CP932 text and caption) shown when Direct3D 8 is missing.
    void (*errorBox)(const char* text, const char* caption) = nullptr;
};
extern SD3DDeviceHooks g_D3DDeviceHooks;

class CD3DDeviceMngr {
  public:
    bool CreateDirectX8();
    bool CreateDirect3D(bool rebuild);
    void TextureFilter();
    void ReleaseDirectX8();
    // Resets the device with the stored presentation parameters; the result is the device's.
    HRESULT ResetDevice();
    bool InitVertexShader();
    bool InitPixelShader();

    BYTE backBufferFormatKnown = 0; // set by InitBackBaffer
    SD3DDeviceList list = {};
    BOOL windowed = FALSE;
    D3DPRESENT_PARAMETERS presentParams = {};
    RECT clientRect = {}, windowRect = {};
    HWND focusWindow = nullptr;
    D3DCAPS8 caps = {};
    DWORD behavior = 0;
    D3DSURFACE_DESC backBufferDesc = {};
    char deviceDescription[96] = {};
    LONG savedStyle = 0;
    DWORD shaderUsage = 0; // 0, or D3DUSAGE_SOFTWAREPROCESSING
    BYTE pixelShadersAvailable = 0;
    DWORD pixelShader[2] = {};
    uint16_t textureFilter = 0; // mag bits 0-3, min 4-7, mip 8-11 (D3DTEXTUREFILTERTYPE)

    SD3DAdapterInfo& CurrentAdapter() { return list.adapters[list.currentAdapter]; }
    SD3DDeviceInfo& CurrentDevice() {
        SD3DAdapterInfo& a = CurrentAdapter();
        return a.devices[a.currentDevice];
    }
    SD3DModeInfo& CurrentMode() {
        SD3DDeviceInfo& d = CurrentDevice();
        return d.modes[d.currentMode];
    }
};

extern CD3DDeviceMngr g_D3DDeviceMngr;
extern IDirect3D8* g_pD3D;
extern IDirect3DDevice8* g_pD3DDevice;
extern DWORD g_pVertexShader[20];
// The screen globals of the start-up code (core/globals.h) are written here once the mode is
// chosen.
extern HWND g_hGameWindow;

int BuidDevicelist();
int Initialize3DEnvironment(bool windowed);
bool Direct3DDisable();
void SetWindowStyle();
int StubReturnZero();
// Clears the manager and the globals above (tests, and a clean start).
void ResetD3DDeviceMngr();
