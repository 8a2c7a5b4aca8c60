// Least bodies of the services declared in input_pending.h (see there).
#include "core/input_pending.h"
#include "platform/dinput.h"
#include "platform/keymap.h"
#include <SDL2/SDL.h>

// program-wide values
HINSTANCE g_hInstance = nullptr;
HWND g_hWnd = nullptr;
BYTE g_bFullScreen = 1;
BYTE g_bAppActive = 1;
int32_t g_nScreenWidth = 640;
int32_t g_nScreenHeight = 480;
RECT g_rcWindow = {0, 0, 0, 0};

// Win32 cursor, keyboard and time
namespace {
// The pointer is only this stored point: SetCursorPos writes it and GetCursorPos hands it back,
// without asking the system.
POINT g_ptSystemCursor = {0, 0};
}
BOOL GetCursorPos(LPPOINT pt) {
    if (!pt) return FALSE;
    *pt = g_ptSystemCursor;
    return TRUE;
}
BOOL SetCursorPos(int x, int y) {
    g_ptSystemCursor = {x, y};
    return TRUE;
}
// Only the top bit, meaning down now, is reported; the low bit is never set.
SHORT GetAsyncKeyState(int vk) {
    return DInputIsVkDown(vk) ? (SHORT)0x8000 : 0;
}
UINT MapVirtualKeyA(UINT, UINT) {
    return 0;
}
// The event goes straight to DInputFeedSdlEvent, not through SDL's queue. Just its type and
// scancode are filled in.
void keybd_event(BYTE vk, BYTE, DWORD flags, DWORD_PTR) {
    SDL_Event ev = {};
    ev.type = (flags & KEYEVENTF_KEYUP) ? SDL_KEYUP : SDL_KEYDOWN;
    ev.key.keysym.scancode = (SDL_Scancode)KeymapScancodeFromVk(vk);
    DInputFeedSdlEvent(ev);
}
DWORD timeGetTime() {
    return SDL_GetTicks();
}
void Sleep(DWORD ms) {
    SDL_Delay(ms);
}
