// Least bodies of the scenario script engine's services that are not built yet (map-object
// riding, the overlays and effects that events ask for). The script machine itself lives in
// script.h, scenario.h and expression.h, included here for the callers of this header.
#pragma once
#include "platform/wintypes.h"
#include "script/expression.h"
#include "script/scenario.h"
#include "script/script.h"
#include <cstddef>

#include "script/event_area.h"

struct SChrRecord;
struct SActorRecord;

// characters and map objects
extern BYTE g_bTownMapAvailable;
void SyncActorMapObjects();

#include "script/ops_scene.h"

// the trigger-zone action for a party member that a touching particle reached
void PutZoneMemberEffect(int member, WORD zoneId, int zoneValue);

// the minimap's marker and the field cut-in that scene operations ask for
void SetMinimapMarker(float x, float y, float z, int32_t w);
void ClearCutIn();
void StartCutIn(const char* picture, DWORD slideMs, float x, float y);

// the party gathering that event framing asks for
void GatherParty(bool atOnce);
