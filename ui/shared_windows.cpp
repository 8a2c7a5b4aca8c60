/*
 * Owns list windows that several screens use, and sets the layout and background of the system,
 * camp sub and save-list windows.
 */
#include "ui/shared_windows.h"
#include "ui/window_surface.h"
#include <cstring>

CListWindow g_ScriptMsgWindows[SCRIPT_LIST_WINDOWS];
CListWindow g_SystemWindow;
CListWindow g_CampWindow;
CListWindow g_CampSubWindow;
CListWindow g_MovieListWindow;
char g_szCampText[2][CAMP_TEXT_BYTES];

namespace {
// Writable arrays, because the table holds char* and a string literal doesn't convert to that.
char s_szYes[] = " は  い";
char s_szNo[] = " いいえ";
char* s_apYesNo[2] = {s_szYes, s_szNo};
} // namespace

// The script, camp and movie-list windows get no layout here.
void InitSharedWindows() {
    std::memset(g_szCampText, 0, sizeof g_szCampText);
    SWindowLayout sys{192, 32, 2, 8, 2, 1, 0, 0, s_apYesNo, nullptr};
    g_SystemWindow.SetLayout(&sys);
    g_SystemWindow.m_pfnBackground = DrawScreenFill;
    SWindowLayout sub{120, 32, 8, 18, 4, 0, 0, 0, nullptr, nullptr};
    g_CampSubWindow.SetLayout(&sub);
    g_CampSubWindow.m_pfnBackground = DrawScreenFill;
    g_SaveListWindow.SetFontSize(1);
    SWindowLayout save{320, 64, 10, 42, 10, 0, 0, 0, nullptr, nullptr};
    g_SaveListWindow.SetLayout(&save);
    g_SaveListWindow.m_pfnBackground = DrawScreenFill;
}

// Ignores its window, so one function serves as the background of all three.
void DrawScreenFill(CWindow*) {
    WindowRenderer().DrawCapture(SCREEN_FILL_TINT);
}
