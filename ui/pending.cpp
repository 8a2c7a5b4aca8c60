#include "ui/pending.h"
#include "core/frame_timer.h"
#include "render/device_mngr.h"
#include "render/state_cache.h"
#include "render/texture_cache.h"

// --- Script engine: the overlay services that a scene change calls ---
static int s_nTownName = -1;
void OpenTownNameWindow(WORD id) {
    s_nTownName = id;
}
void CloseTownNameWindow() {
    s_nTownName = -1;
}
bool IsTownNameWindowOpen(WORD id) {
    return s_nTownName == id;
}
// --- end of the script engine's block ---
