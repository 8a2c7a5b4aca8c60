// The set-up that the drawing benchmarks share: their device and the sample archives.
#pragma once

#include "core/archive.h"
#include "platform/window_handle.h"
#include "render/device_mngr.h"
#include <SDL2/SDL.h>
#include <cstdlib>
#include <string>

// A 640 x 480 windowed device with a 24-bit depth buffer on a hidden window of the offscreen
// video driver, made the game's device (its caps and present parameters recorded). hwnd must
// outlive the device. Null without video or a device; why then says which.
inline IDirect3DDevice8* CreateBenchDevice(HWND__& hwnd, const char** why = nullptr) {
    if (setenv("SDL_VIDEODRIVER", "offscreen", 0) || SDL_InitSubSystem(SDL_INIT_VIDEO)) {
        if (why) *why = "no video";
        return nullptr;
    }
    hwnd.sdl = SDL_CreateWindow("bench", 0, 0, 640, 480, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp = {};
    pp.BackBufferWidth = 640, pp.BackBufferHeight = 480;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD, pp.hDeviceWindow = &hwnd, pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = TRUE, pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    IDirect3DDevice8* dev = nullptr;
    if (!d3d || FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, &hwnd,
                                         D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev))) {
        if (why) *why = "no device";
        return nullptr;
    }
    g_pD3DDevice = dev;
    dev->GetDeviceCaps(&g_D3DDeviceMngr.caps);
    g_D3DDeviceMngr.presentParams = pp;
    g_D3DDeviceMngr.backBufferDesc.Format = D3DFMT_X8R8G8B8;
    return dev;
}

// The sample archives the build wrote (build/game), read through the given work areas.
inline void OpenBenchArchives(BYTE* header, BYTE* temp) {
    SetArchiveWorkAreas(header, temp, LIB_TEMP_BUFF_SIZE);
    std::string folder = std::string(KT4_BIN_DIR) + "/game/";
    for (char& c : folder)
        if (c == '/') c = '\\';
    SetArchiveFolder(folder.c_str());
    LoadArchiveDirs();
}
