// Clean input state for a test: DirectInput devices on the SDL stand-in fed with synthetic
// events, a scripted system pointer and fallback keyboard, the default settings.
#pragma once
#include "core/input.h"
#include "core/input_pending.h"
#include "core/mouse_cursor.h"
#include "platform/window_handle.h"
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <set>

// What the fake system calls answer with; tests write to it directly. warps counts the attempts to
// move the pointer, refused ones included.
struct SFakePlatform {
    POINT pointer = {0, 0};
    bool refuseWarps = false;
    int warps = 0;
    std::set<int> asyncKeys;
};
inline SFakePlatform g_Fake;

inline BOOL FakeGetCursorPos(LPPOINT pt) {
    *pt = g_Fake.pointer;
    return TRUE;
}
inline BOOL FakeSetCursorPos(int x, int y) {
    ++g_Fake.warps;
    if (g_Fake.refuseWarps) return FALSE;
    g_Fake.pointer = {x, y};
    return TRUE;
}
inline SHORT FakeGetAsyncKeyState(int vk) {
    // Only the top bit is given, which in GetAsyncKeyState means that the key is down now.
    return g_Fake.asyncKeys.count(vk) ? (SHORT)0x8000 : 0;
}

class InputFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        // The fakes' shared state is reset here, so a pointer position or held key from an earlier
        // test does not carry over.
        g_Fake = SFakePlatform();
        m_saved = g_InputPlatform;
        g_InputPlatform = {FakeGetCursorPos, FakeSetCursorPos, FakeGetAsyncKeyState};
        DInputResetInputState();
        InitInputState();
        InitMouseCursor();
        g_bAppActive = 1;
        g_bFullScreen = 1;
        g_rcWindow = {0, 0, 640, 480};
        g_nScreenWidth = 640;
        g_nScreenHeight = 480;
        g_hWnd = &m_wnd;
        g_InputConfig = DefaultInputConfig();
        // The default settings want a pad; without this, Start would report failure in tests that
        // attach none.
        g_InputConfig.UseGamaPad = 0;
    }
    void TearDown() override {
        // Order matters: the input devices go before the SDL handles are closed, the virtual pads
        // are detached after that, and the joystick subsystem ends last.
        ReleaseInputDevices();
        DInputTestFailCreate(nullptr, S_OK);
        for (SDL_Joystick* j : m_pads)
            SDL_JoystickClose(j);
        // Backwards, because detaching a pad shifts the indices of those behind it.
        for (int i = SDL_NumJoysticks() - 1; i >= 0; --i)
            if (SDL_JoystickIsVirtual(i)) SDL_JoystickDetachVirtual(i);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        g_InputPlatform = m_saved;
        g_hWnd = nullptr;
        g_bAppActive = 1;
    }

    // Devices from g_InputConfig and the key table from its Keyboard line.
    bool Start() {
        // The key table is applied even when a device is missing, and the failure is still
        // returned. It has to come after creation, which leaves a table of its own.
        bool ok = CreateInputDevices();
        ApplyKeyConfig();
        return ok;
    }
    static void Key(SDL_Scancode sc, bool down) {
        SDL_Event ev = {};
        ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        ev.key.keysym.scancode = sc;
        DInputFeedSdlEvent(ev);
    }
    static void MouseButton(int button, bool down) {
        SDL_Event ev = {};
        ev.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        ev.button.button = (Uint8)button;
        DInputFeedSdlEvent(ev);
    }
    static void Wheel(int y) {
        SDL_Event ev = {};
        ev.type = SDL_MOUSEWHEEL;
        ev.wheel.y = y;
        DInputFeedSdlEvent(ev);
    }
    // A virtual pad with two axes and 32 buttons; returns its SDL handle for setting values.
    SDL_Joystick* AttachPad() {
        int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 32, 0);
        // EXPECT and not ASSERT, since googletest's fatal checks can only be used in functions
        // returning void.
        EXPECT_GE(index, 0) << SDL_GetError();
        SDL_Joystick* j = SDL_JoystickOpen(index);
        EXPECT_NE(j, nullptr);
        // TearDown closes the handles listed here, so a test that closes one itself must take it
        // out of the list.
        m_pads.push_back(j);
        return j;
    }

    HWND__ m_wnd;
    SInputPlatform m_saved;
    std::vector<SDL_Joystick*> m_pads;
};
