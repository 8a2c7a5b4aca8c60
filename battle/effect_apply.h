// Applying an action to one target at its hit moment: the miss, the guards and reflections,
// and the action's two effects (damage, healing, drains, conditions, cures, AT changes,
// revival, item break). Also the per-action copy of the action record.
#pragma once
#include "battle/battle_unit.h"
#include "core/data_tables.h"
#include "platform/wintypes.h"

extern const BYTE g_MaxGuardKinds[19];

// A copy of the unit's current action record that the action may change for this one use; the
// record rules read it until it is released. Null when the action has no record.
SMagicData* CopyActionRecord(SBtObjWork* unit);
void ReleaseActionRecord(SBtObjWork* unit);
const SMagicData* GetActionRecordCopy(const SBtObjWork* unit); // null without one

// p: the effect's parameters v, d and the two after them (effect 1 of an action record runs on
// into effect 2's).
bool ApplyEffect(SBtObjWork* attacker, SBtObjWork* target, BYTE kind, const WORD p[4]);
void HitTarget(SBtObjWork* attacker, SBtObjWork* target);
// After an action's hits (the knock-out reactions' first step): the guarded bytes of every unit
// are cleared, so that a guard stops the rest of the action that met it, not every later one.
void EndActionEffects();
