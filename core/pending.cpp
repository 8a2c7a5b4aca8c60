#include "core/pending.h"
#include "core/debug_log.h"
#include "core/frame_timer.h"
#include "core/globals.h"
#include "core/system.h"
#include "platform/win32.h"
#include <cstdlib>

// developer display

// movies
void PlayMovie(const char*, int, int, int) {}
void MovieRelease() {}
void MovieRebuild() {}

// loading screen
void CLoadingTimer::Start(void (*)()) {}
void CLoadingTimer::Stop() {}

// chips, patterns and faces
void InitFaceCache() {}
void ResetChrChipPool() {}
void InitChrChipPatLoadNPL(int) {}
void LoadPartyChipPat() {}

// start-up resources
bool LoadResources() {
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

// inventory
int GetItemCount(WORD item, bool) {
    int count = 0;
    for (const SItemEntry& e : g_GameState.items)
        if (e.wItem == item) count = e.wCount;
    return count;
}
WORD GetOwnedMapItem() {
    for (WORD item : {855, 858, 863})
        if (GetItemCount(item, true) > 0) return item;
    return 0;
}

// item use
void UseKeyItem(int, int) {}

// orbment
void UpdateQuartzRecovery() {}
