// A headless window and Direct3D device for the stand-in's drawing tests.
#pragma once
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/d3d8.h"
#include "platform/d3d8_test.h"
#include "platform/window_handle.h"

// Opens a hidden SDL window with a Direct3D 8 device on it, and gives tests helpers to draw quads
// and read pixels. SetUp calls Open, which fills in the window, the interface pointers, the size
// and the present parameters; TearDown calls Close to release them. Tests pass pp to Reset again,
// and it points at hwnd, so both live in the fixture. Near compares colours where rounding makes
// exact equality too strict.
struct D3DFixture : ::testing::Test {
    SDL_Window* window = nullptr;
    HWND__ hwnd;
    IDirect3D8* d3d = nullptr;
    IDirect3DDevice8* dev = nullptr;
    D3DPRESENT_PARAMETERS pp = {};
    UINT width = 64, height = 64;

    void SetUp() override { ASSERT_TRUE(Open(64, 64)); }
    void TearDown() override { Close(); }

    // Stops at the first step that fails and leaves earlier objects in the members, where Close
    // finds them: gtest runs TearDown even after a fatal failure in SetUp.
    bool Open(UINT w, UINT h, D3DMULTISAMPLE_TYPE ms = D3DMULTISAMPLE_NONE) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
        window = SDL_CreateWindow("d3d8 test", 0, 0, (int)w, (int)h,
                                  SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!window) return false;
        hwnd.sdl = window;
        d3d = Direct3DCreate8(D3D_SDK_VERSION);
        if (!d3d) return false;
        width = w, height = h;
        pp = {};
        pp.BackBufferWidth = w;
        pp.BackBufferHeight = h;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.BackBufferCount = 1;
        pp.MultiSampleType = ms;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.hDeviceWindow = &hwnd;
        pp.Windowed = TRUE;
        pp.EnableAutoDepthStencil = TRUE;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        return SUCCEEDED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, &hwnd,
                                           D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev));
    }

    void Close() {
        if (dev) {
            // The count must reach zero here, so a device reference left behind by a test shows up
            // as a failure. The device goes first, then the interface that made it, then the
            // window it draws to.
            EXPECT_EQ(dev->Release(), 0u);
            dev = nullptr;
        }
        if (d3d) d3d->Release(), d3d = nullptr;
        if (window) SDL_DestroyWindow(window), window = nullptr;
    }

    // The current target as A8R8G8B8 words, row 0 at the top.
    std::vector<uint32_t> Read() {
        std::vector<uint32_t> px;
        UINT w = 0, h = 0;
        EXPECT_TRUE(D3D8ReadRenderTarget(dev, &px, &w, &h));
        return px;
    }
    // Rows are `width` words apart, so `width` must match the target that was read, and x and y
    // must lie inside it.
    uint32_t Pixel(const std::vector<uint32_t>& px, UINT x, UINT y) const {
        return px[(size_t)y * width + x];
    }

    struct TLVertex {
        float x, y, z, rhw;
        DWORD diffuse, specular;
        float u, v;
    };
    // A pre-transformed quad over [x0, x1) x [y0, y1) pixels, Direct3D style (minus 0.5).
    HRESULT Quad(float x0, float y0, float x1, float y1, DWORD diffuse, DWORD specular = 0,
                 float z = 0.f) {
        // Strip order: top left, top right, bottom left, bottom right. Direct3D 8 has pixel
        // centres at whole coordinates, so x 3 to 13 becomes 2.5 to 12.5 and covers centres 3 to
        // 12.
        TLVertex v[4] = {{x0 - .5f, y0 - .5f, z, 1.f, diffuse, specular, 0.f, 0.f},
                         {x1 - .5f, y0 - .5f, z, 1.f, diffuse, specular, 1.f, 0.f},
                         {x0 - .5f, y1 - .5f, z, 1.f, diffuse, specular, 0.f, 1.f},
                         {x1 - .5f, y1 - .5f, z, 1.f, diffuse, specular, 1.f, 1.f}};
        dev->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1);
        return dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TLVertex));
    }

    // 2D as the game draws it: no depth test, no lighting, no culling, stage 0 texture x diffuse
    // in colour and alpha (a missing texture reads as white).
    void Flat() {
        dev->SetRenderState(D3DRS_ZENABLE, FALSE);
        dev->SetRenderState(D3DRS_LIGHTING, FALSE);
        dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        // The stage 0 default takes alpha from the first argument alone, which would ignore the
        // diffuse alpha that the blend and alpha tests vary.
        dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    }
};

inline int Channel(uint32_t c, int shift) {
    return (int)((c >> shift) & 255);
}

// Colours equal within `tol` per channel (llvmpipe rounds blends and filters).
inline ::testing::AssertionResult Near(uint32_t got, uint32_t want, int tol = 2,
                                       bool alpha = false) {
    // Shifts 0, 8 and 16 are blue, green and red; alpha at 24 joins only on request, so `want` may
    // be written without it.
    for (int s = 0; s < (alpha ? 32 : 24); s += 8)
        if (std::abs(Channel(got, s) - Channel(want, s)) > tol) {
            char buf[64];
            snprintf(buf, sizeof(buf), "got 0x%08X, want 0x%08X", got, want);
            return ::testing::AssertionFailure() << buf;
        }
    return ::testing::AssertionSuccess();
}
