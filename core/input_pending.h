// Window, timer and program-wide services the input code calls that the window stand-in and
// start-up code provide. Until those land this header declares them and input_pending.cpp holds
// least bodies; then this header only includes theirs and input_pending.cpp goes.
#pragma once
#include "platform/wintypes.h"

// program-wide values
extern HINSTANCE g_hInstance;
extern HWND g_hWnd;
extern BYTE g_bFullScreen;
extern BYTE g_bAppActive;
extern int32_t g_nScreenWidth;
extern int32_t g_nScreenHeight;
extern RECT g_rcWindow;

// Win32 cursor, keyboard and time
#ifndef KEYEVENTF_KEYUP
#define KEYEVENTF_KEYUP 0x0002
#endif
BOOL GetCursorPos(LPPOINT pt);
BOOL SetCursorPos(int x, int y);
SHORT GetAsyncKeyState(int vk);
UINT MapVirtualKeyA(UINT code, UINT mapType);
void keybd_event(BYTE vk, BYTE scan, DWORD flags, DWORD_PTR extra);
DWORD timeGetTime();
void Sleep(DWORD ms);
