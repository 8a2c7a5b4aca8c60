#include "script/pending.h"
#include "core/debug_log.h"
#include "core/game_state.h"

// characters and map objects
BYTE g_bTownMapAvailable = 0;

// the effects that events ask for: logged once each
namespace {
void NotBuiltOnce(bool& logged, const char* what) {
    if (logged) return;
    logged = true;
    DebugLogPrintf("Script: %s is not built yet\n", what);
}
bool s_bHitEffect, s_bPlacedEffect;
} // namespace
void PutZoneHitEffect(int) {
    NotBuiltOnce(s_bHitEffect, "the trigger zone's hit effect");
}
void RestartPlacedEffect(int, WORD) {
    NotBuiltOnce(s_bPlacedEffect, "restarting a placed effect");
}
