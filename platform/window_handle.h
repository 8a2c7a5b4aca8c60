// What a window handle is in this layer: the game window's SDL window and its Win32 state.
// The Direct3D stand-in reads `sdl` to make its GL context; the window stand-in owns the rest.
#pragma once
#include "platform/wintypes.h"
struct SDL_Window;

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);

struct HWND__ {
    SDL_Window* sdl = nullptr; // created with SDL_WINDOW_OPENGL
    WNDPROC proc = nullptr;
    LONG style = 0;
    LONG exStyle = 0;
    char className[64] = {};
    char title[256] = {}; // CP932
    bool framed = false;  // the frame asked of the desktop (none while full screen)
    // The window's place before it went full screen (w 0: none), so that it comes back there
    // whichever device takes it back.
    int windowedX = 0, windowedY = 0, windowedW = 0, windowedH = 0;
    // Where the window was just put back: a window manager that adds the frame afterwards moves
    // it by the frame, so the first moves it reports are put right (until the deadline, ms).
    int placeX = 0, placeY = 0, placeTries = 0;
    unsigned placeUntil = 0;
};
