/*
 * Defines the program-wide window, application, folder and argument values with their start
 * values, so code can read them before start-up fills them in.
 */
#include "core/globals.h"

HINSTANCE g_hInstance = nullptr;
HWND g_hWnd = nullptr;
HANDLE g_hInstanceMutex = nullptr;
BYTE g_bFullScreen = 1;
BYTE g_bAppActive = 1;
INT g_nScreenWidth = 640;
INT g_nScreenHeight = 480;
RECT g_rcWindow = {};
MSG g_Msg = {};
INT g_nImeStatus = -1;
BYTE g_bModeSwitching = 0;
BYTE g_bUseLib = 1;
WORD g_wDebugFlags = 0;
char g_szExeDir[GAME_PATH_SIZE] = {};
char g_szDataDir[GAME_PATH_SIZE] = {};
int g_nArgc = 0;
char** g_ppArgv = nullptr;
