// Least bodies of the scenario script engine's services that are not built yet (event areas,
// actor triggers and trigger zones; map-object riding). The script machine itself lives in
// script.h, scenario.h and expression.h, included here for the callers of this header.
#pragma once
#include "platform/wintypes.h"
#include "script/expression.h"
#include "script/scenario.h"
#include "script/script.h"
#include <cstddef>

struct SChrRecord;
struct SActorRecord;
struct STriggerZone;

// characters and map objects
extern BYTE g_bTownMapAvailable;
void SyncActorMapObjects();
void SetActorDirection(SActorRecord* actor, float degrees);

// trigger zones
void UpdateTriggerZones(float stepMs);
int PutZoneMemberEffect(int member, WORD zoneId, int zoneValue);
void RunTriggerZoneAction(STriggerZone* zone);

// overlays and the party gathering that event framing asks for
void ShowLetterbox(int kind);
void HideLetterbox();
void GatherParty(bool atOnce);
void RemoveAllPortraits();
