#include "script/pending.h"
#include "core/debug_log.h"
#include "core/game_state.h"
#include "menu/save_menu.h"

// the effects that events ask for: logged once each
namespace {
void NotBuiltOnce(bool& logged, const char* what) {
    if (logged) return;
    logged = true;
    DebugLogPrintf("Script: %s is not built yet\n", what);
}
bool s_bZoneMember;
} // namespace
void PutZoneMemberEffect(int, WORD, int) {
    NotBuiltOnce(s_bZoneMember, "the zone action of a particle touching a party member");
}

