// Least bodies of the scenario script engine's services that are not built yet; none is left.
// The script machine itself lives in script.h, scenario.h and expression.h, included here (with
// the event areas, motion states and scene operations) for the callers of this header.
#pragma once
#include "platform/wintypes.h"
#include "script/expression.h"
#include "script/scenario.h"
#include "script/script.h"
#include <cstddef>

#include "script/event_area.h"
#include "script/motion_state.h"

struct SChrRecord;
struct SActorRecord;

// characters and map objects (SyncActorMapObjects is the map objects')
#include "field/map_object.h"
#include "menu/area_map.h"

#include "script/ops_scene.h"
