// Program entry, start-up and shutdown orders, the game window and its window procedure.
#pragma once
#include "platform/wintypes.h"
#include <string>

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow);
// Start-up in its fixed order, then the title/game cycle; returns early at the first start-up
// step that fails, after telling the player what is wrong (WinMain then exits with 1).
void GameMain(const char* cmdLine);
// The last start-up loads (sound effects, fonts, effects, script engine, chip pools) behind the
// loading screen; every long loader calls its progress hook.
void LoadBehindLoadingScreen();
// The device objects of start-up after the back buffer, render targets and model effects, in
// their order (the shadow mesh buffer to the immediate drawing); the name of the first step that
// fails, else null.
const char* CreateStartupDeviceObjects();
void ShutdownSystem();
void ReleaseResources();
bool RebuildResources();

// "/WINDOW_MODE", "/LOG", "/NOLIB" anywhere in the line (case-sensitive); "/DEBUG" as a whole
// argument, the next argument being the debug word. Unknown arguments are ignored.
void ParseCommandLine(const char* cmdLine, int argc, char** argv);
// The Windows-style command line of an argument vector (arguments 1 on, blank-separated;
// arguments with blanks quoted).
std::string BuildCommandLine(int argc, char** argv);

// g_szExeDir (the game folder: KT4_GAME_DIR, else the program's folder) and g_szDataDir (its
// parent + "data\"); false when a folder does not fit or the drive is a CD-ROM.
bool InitStartPaths();
bool CheckStartDrive(const char* folder);
bool RegisterGameWindowClass();
bool CreateGameWindow(bool windowed);
bool SetWindowModeStyle(bool windowed);
void ToggleWindowMode();
LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
INT GetImeEnableStatus();
bool EnableIme(HWND hwnd, bool enable);
// SIGTERM and SIGINT close the game as closing its window does.
void InstallCloseSignals();
