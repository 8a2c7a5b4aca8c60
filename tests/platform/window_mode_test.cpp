// Full screen and back, as Alt+Enter does it: the window style changes first, then a new device
// takes the window in the other mode. Back in a window it has its frame again, where it was.
#include "platform/d3d8.h"
#include "platform/win32.h"
#include "platform/window_handle.h"
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

namespace {
constexpr DWORD kWindowStyle = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr DWORD kFullStyle = WS_POPUP | WS_VISIBLE;

LRESULT CALLBACK PlainProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return DefWindowProc(h, m, w, l);
}

class WindowMode : public ::testing::Test {
  protected:
    HWND hwnd = nullptr;
    IDirect3D8* d3d = nullptr;
    IDirect3DDevice8* dev = nullptr;

    void SetUp() override {
        ResetWindowSystem();
        WNDCLASSA wc{};
        wc.lpfnWndProc = PlainProc;
        wc.lpszClassName = "ModeTest";
        ASSERT_NE(RegisterClass(&wc), 0);
        hwnd = CreateWindowEx(0, "ModeTest", "mode", kFullStyle, 0, 0, 640, 480, nullptr, nullptr,
                              nullptr, nullptr);
        ASSERT_NE(hwnd, nullptr);
        d3d = Direct3DCreate8(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
    }
    void TearDown() override {
        if (dev) dev->Release();
        if (d3d) d3d->Release();
        ResetWindowSystem();
    }
    // The game's order: the style for the new mode, the old device gone, a new one made.
    void SwitchTo(bool windowed) {
        SetWindowLong(hwnd, GWL_STYLE, (LONG)(windowed ? kWindowStyle : kFullStyle));
        if (dev) dev->Release();
        dev = nullptr;
        D3DPRESENT_PARAMETERS pp = {};
        pp.BackBufferWidth = 640;
        pp.BackBufferHeight = 480;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.BackBufferCount = 1;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.hDeviceWindow = hwnd;
        pp.Windowed = windowed;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                    &pp, &dev),
                  D3D_OK);
        const Uint32 flags = SDL_GetWindowFlags(hwnd->sdl);
        EXPECT_EQ((flags & SDL_WINDOW_FULLSCREEN) != 0, !windowed);
        // What the desktop was asked for (the headless driver keeps no frames of its own).
        EXPECT_EQ(hwnd->framed, windowed) << "the frame is back in a window";
    }
    SDL_Rect Place() const {
        SDL_Rect r{};
        SDL_GetWindowPosition(hwnd->sdl, &r.x, &r.y);
        SDL_GetWindowSize(hwnd->sdl, &r.w, &r.h);
        return r;
    }
};
} // namespace

TEST_F(WindowMode, BackFromFullScreenWhereTheWindowWas) {
    SwitchTo(true);
    ASSERT_TRUE(SetWindowPos(hwnd, nullptr, 120, 90, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
    const SDL_Rect before = Place();
    for (int round = 0; round < 2; ++round) {
        SwitchTo(false);
        SwitchTo(true);
        const SDL_Rect after = Place();
        EXPECT_EQ(after.x, before.x) << round;
        EXPECT_EQ(after.y, before.y) << round;
        EXPECT_EQ(after.w, 640);
        EXPECT_EQ(after.h, 480);
    }
}

TEST_F(WindowMode, StartedFullScreenComesBackWhollyOnTheDisplay) {
    SwitchTo(false);
    SwitchTo(true);
    SDL_Rect area{};
    ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &area), 0);
    const SDL_Rect r = Place();
    EXPECT_EQ(r.w, 640);
    EXPECT_EQ(r.h, 480);
    // Room for the frame above and beside the client area, and the whole window inside.
    EXPECT_GT(r.x, area.x);
    EXPECT_GT(r.y, area.y);
    EXPECT_LE(r.x + r.w, area.x + area.w);
    EXPECT_LE(r.y + r.h, area.y + area.h);
    RECT wr;
    ASSERT_TRUE(GetWindowRect(hwnd, &wr));
    EXPECT_GE(wr.left, area.x);
    EXPECT_GE(wr.top, area.y);
}
