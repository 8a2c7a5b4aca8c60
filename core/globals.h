// Program-wide values of the entry and the game window.
#pragma once
#include "platform/wintypes.h"

constexpr const char* GAME_WINDOW_CLASS = "Quorel";
constexpr const char* GAME_TITLE = "Harnvale Orvanne TALVIEN"; // also the instance mutex name
constexpr int GAME_ICON_ID = 113;
constexpr size_t GAME_PATH_SIZE = 256; // g_szExeDir, g_szDataDir

extern HINSTANCE g_hInstance;
extern HWND g_hWnd;
extern HANDLE g_hInstanceMutex;
extern BYTE g_bFullScreen;
extern BYTE g_bAppActive;
extern INT g_nScreenWidth;
extern INT g_nScreenHeight;
extern RECT g_rcWindow;
extern MSG g_Msg;
extern INT g_nImeStatus;
extern BYTE g_bModeSwitching;
extern BYTE g_bLogOn; // debug log on ("/LOG")
extern BYTE g_bUseLib;
extern WORD g_wDebugFlags;
extern char g_szExeDir[GAME_PATH_SIZE];
extern char g_szDataDir[GAME_PATH_SIZE];

// The process's argument vector, as main received it (argument 0 is the program).
extern int g_nArgc;
extern char** g_ppArgv;
