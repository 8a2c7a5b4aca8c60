#include "script/pending.h"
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
