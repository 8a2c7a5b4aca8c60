// Least bodies of window-framework and overlay services that are not built yet. Each line goes
// when the real service lands.
#pragma once
#include "platform/wintypes.h"

// window framework
void UpdateAllWindows();
void CloseAllWindows();
