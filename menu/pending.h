// Least bodies of the menus, town services and title screen that the core and window code
// start. Each line goes when the real service lands.
#pragma once
#include "platform/wintypes.h"
#include "ui/list_window.h"
#include <cstddef>

// Scripted title answers for headless runs: KT4_STUB_TITLE ("1,0,2") or SetTitleMenuResults give
// the title's results without a screen (0 show again, 1 play, 2 leave).
void SetTitleMenuResults(const int* results, int count);
bool TakeScriptedTitleResult(int* result);
// KT4_STUB_TITLE_MESSAGE (UTF-8 message markup): a balloon shown once before the first title.
void ShowStubTitleMessage();

// camp menu. The least camp menu returns the values of KT4_STUB_CAMP ("0,3") or
// SetCampMenuResults one by one, then 0; the band is g_CampWindow.
int RunCampMenu(int selected, bool decide, int mode);
void SetCampMenuResults(const int* results, int count);
void OpenCampMenuWindows(bool glidePointer);
void CloseCampMenuWindows();
extern CListWindow g_FieldCampButton;
void OpenCampButton();
void CloseCampButton();
void DrawCampButton(CWindow* button);
void OpenLabelWindows();
void CloseLabelWindows();
bool RefreshMenuScreen();

// field screens
void RunCookMenu(int x, int y);
void ShowTownMap(int mode);
void ShowAreaMap(DWORD fileId);
void ReadBook(int itemId, int mode, float x, float y, int a, int b);
