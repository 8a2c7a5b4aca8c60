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
