// Modal menu loops: the one-frame draw of every blocking menu loop, the input-lock countdown,
// the modal selection of a list window and the waits for a window close and a screen fade.
#pragma once
#include "ui/list_window.h"

void DrawMenuScreen(CWindow* background);
void UpdateMenuWait();
// The start of a modal loop's pass: messages, the wait while the game is inactive (false: nothing
// else runs this pass), the frame timer, the input read (buttons of inputWindow) and the lock.
bool BeginMenuPass(CListWindow* inputWindow);
constexpr BYTE MODAL_OPEN_AT_ONCE = 1; // the window takes input from the first pass
constexpr BYTE MODAL_KEEP_BRIGHT = 2;  // the window is not greyed afterwards
int RunModalWindow(CListWindow* window, BYTE cancelAllowed, int unused1, int unused2, BYTE flags,
                   BYTE decideSound);
void WaitWindowClose(CWindow* window);
void WaitFadeEnd(CWindow* window);
void CloseScriptWindows();
void SetResumeWindow(CWindow* window);
extern CWindow* g_ResumeWindow;
