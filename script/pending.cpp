#include "script/pending.h"
#include "core/debug_log.h"
#include "core/game_state.h"

// event areas and actor triggers
void CScript::CheckEventAreas() {}
void CScript::StartActorTrigger(int) {}

// characters and map objects
BYTE g_bTownMapAvailable = 0;
void SyncActorMapObjects() {}
void SetActorDirection(SActorRecord*, float) {}

// trigger zones
void UpdateTriggerZones(float) {}
int PutZoneMemberEffect(int, WORD, int) {
    return 0;
}
void RunTriggerZoneAction(STriggerZone*) {}

// overlays and the party gathering that event framing asks for: logged once each
namespace {
void NotBuiltOnce(bool& logged, const char* what) {
    if (logged) return;
    logged = true;
    DebugLogPrintf("Script: %s is not built yet\n", what);
}
bool s_bLetterbox, s_bGather, s_bPortraits;
} // namespace
void ShowLetterbox(int) {
    NotBuiltOnce(s_bLetterbox, "the letterbox");
}
void HideLetterbox() {}
void GatherParty(bool) {
    NotBuiltOnce(s_bGather, "gathering the party");
}
void RemoveAllPortraits() {
    NotBuiltOnce(s_bPortraits, "the portraits");
}
