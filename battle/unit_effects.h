// The battle's effects on units and screen points, their show and hide, and the balloons over
// the units (the hooks the rules call are declared in battle/pending.h until every one lands).
#pragma once
#include "battle/pending.h"

// Shows or hides the unit's area (chant or charge) marker.
void ShowAreaEffect(SBtObjWork* unit, bool show);
void HideAreaEffects();
