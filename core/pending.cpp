#include "core/pending.h"
#include "core/text_table.h"
#include "core/debug_log.h"
#include "core/frame_timer.h"
#include "core/globals.h"
#include "core/system.h"
#include "platform/win32.h"
#include <cstdlib>

// developer display

// loading screen
void CLoadingTimer::Start(void (*)()) {}
void CLoadingTimer::Stop() {}

// text tables

// start-up resources: for now only the text tables, and a game folder without them still
// starts
bool LoadResources() {
    LoadTextTable();
    return true;
}
bool LoadWindow() {
    return true;
}
bool LoadMouse() {
    return true;
}
bool LoadMiniFont() {
    return true;
}

