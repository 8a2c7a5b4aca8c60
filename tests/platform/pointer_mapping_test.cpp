// The pointer as the game reads it: motion on the window or the desktop goes through the same
// scale and offset that Present uses to put the back buffer on the screen.
#include "platform/d3d8.h"
#include "platform/win32.h"
#include "platform/window_handle.h"
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <vector>

namespace {
LRESULT CALLBACK PlainProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return DefWindowProc(h, m, w, l);
}

void Pump() {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessage(&msg);
}

class Pointer : public ::testing::Test {
  protected:
    HWND hwnd = nullptr;
    IDirect3D8* d3d = nullptr;
    IDirect3DDevice8* dev = nullptr;
    D3DPRESENT_PARAMETERS pp = {};

    void SetUp() override {
        ResetWindowSystem();
        WNDCLASSA wc{};
        wc.lpfnWndProc = PlainProc;
        wc.lpszClassName = "PointerTest";
        ASSERT_NE(RegisterClass(&wc), 0);
        hwnd = CreateWindowEx(0, "PointerTest", "pointer", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480,
                              nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(hwnd, nullptr);
        d3d = Direct3DCreate8(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
    }
    void TearDown() override {
        if (dev) {
            EXPECT_EQ(dev->Release(), 0u);
        }
        if (d3d) d3d->Release();
        ResetWindowSystem();
    }
    void CreateDevice(bool windowed, UINT w, UINT h) {
        pp = {};
        pp.BackBufferWidth = w;
        pp.BackBufferHeight = h;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.BackBufferCount = 1;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.hDeviceWindow = hwnd;
        pp.Windowed = windowed;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                    &pp, &dev),
                  D3D_OK);
    }
    // A synthetic motion event at a window pixel, taken by the pump, read back as the game does.
    POINT MoveTo(int x, int y) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = SDL_GetWindowID(hwnd->sdl);
        e.motion.x = x;
        e.motion.y = y;
        SDL_PushEvent(&e);
        Pump();
        POINT p{-9999, -9999};
        EXPECT_TRUE(GetCursorPos(&p));
        POINT origin{0, 0};
        ClientToScreen(hwnd, &origin);
        return POINT{p.x - origin.x, p.y - origin.y};
    }
};

struct SProbe {
    int x, y;   // window pixel
    int bx, by; // back-buffer pixel the game sees
};
} // namespace

#define EXPECT_PROBES(...)                                                                         \
    for (const SProbe& p : std::vector<SProbe>{__VA_ARGS__}) {                                     \
        POINT got = MoveTo(p.x, p.y);                                                              \
        EXPECT_EQ(got.x, p.bx) << "pointer at " << p.x << "," << p.y;                              \
        EXPECT_EQ(got.y, p.by) << "pointer at " << p.x << "," << p.y;                              \
    }

TEST_F(Pointer, PillarboxedWindowMapsCornersAndCentreOntoTheBackBuffer) {
    CreateDevice(true, 640, 480);
    // The player widens the window: the 4:3 picture stands in the middle, 960 × 720 at x 160.
    SDL_SetWindowSize(hwnd->sdl, 1280, 720);
    ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_PROBES({160, 0, 0, 0}, {1119, 719, 639, 479}, {640, 360, 320, 240}, {1119, 0, 639, 0},
                  {160, 719, 0, 479});
    // In a window the pointer may stand beside the picture: it is left of the back buffer.
    POINT bar = MoveTo(0, 0);
    EXPECT_LT(bar.x, 0);
}

TEST_F(Pointer, FullScreenMapsTheDesktopOntoTheBackBufferAndClampsInTheBars) {
    CreateDevice(true, 640, 480);
    // Full screen over the whole desktop (1024 × 768 headless): the picture scaled by 1.6.
    pp.Windowed = FALSE;
    ASSERT_EQ(dev->Reset(&pp), D3D_OK);
    ASSERT_TRUE(SDL_GetWindowFlags(hwnd->sdl) & SDL_WINDOW_FULLSCREEN);
    int dw = 0, dh = 0;
    SDL_GetWindowSize(hwnd->sdl, &dw, &dh);
    ASSERT_EQ(dw * 3, dh * 4) << "a 4:3 desktop";
    ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    const int cx = dw / 2, cy = dh / 2;
    EXPECT_PROBES({0, 0, 0, 0}, {dw - 1, dh - 1, 639, 479}, {cx, cy, 320, 240});
    // Twice the size: 200,150 on the desktop is 125,93 of the back buffer, not 200,150.
    EXPECT_PROBES({200, 150, 200 * 640 / dw, 150 * 480 / dh});

    // A wider-than-4:3 back buffer on it is letterboxed: bars above and below the picture.
    pp.BackBufferHeight = 400;
    ASSERT_EQ(dev->Reset(&pp), D3D_OK);
    ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    const int top = (dh - dw * 400 / 640) / 2;
    EXPECT_PROBES({0, 0, 0, 0}, {0, top, 0, 0}, {dw - 1, dh - top - 1, 639, 399},
                  {dw - 1, dh - 1, 639, 399}, {cx, cy, 320, 200});
}
