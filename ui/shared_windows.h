// The list windows shared by several screens: the script lists, the system yes/no window, the
// camp windows, the movie list and the save list; and their background, the tinted capture.
#pragma once
#include "menu/save_menu.h" // g_SaveListWindow, the save-slot list of the menus
#include "ui/list_window.h"

constexpr int SCRIPT_LIST_WINDOWS = 8;
constexpr int CAMP_TEXT_BYTES = 4096;
constexpr DWORD SCREEN_FILL_TINT = 0xFF787F9C;

extern CListWindow g_ScriptMsgWindows[SCRIPT_LIST_WINDOWS];
extern CListWindow g_SystemWindow;
extern CListWindow g_CampWindow;
extern CListWindow g_CampSubWindow;
extern CListWindow g_MovieListWindow;
extern char g_szCampText[2][CAMP_TEXT_BYTES];

void InitSharedWindows();
void DrawScreenFill(CWindow* window);
