// Action areas and target ranges: the target filter every range uses, the candidates the target
// cursor offers, the cells the floor markers highlight and the units an action finally hits, for
// every area shape. The list operations are CBattle methods (battle.h).
#pragma once
#include "battle/battle.h"
#include "battle/battle_unit.h"

constexpr WORD SIDE_BOTH = SIDE_PARTY | SIDE_ENEMY; // 0x5000
constexpr int AIM_NO_UNIT = -11;                    // aimed at a cell without a unit
constexpr int MAGIC_TAGGED = 303; // takes its maximum count and required tag from its record
constexpr int TAG_NONE = -1;

bool IsValidTarget(const SBtObjWork* actor, const SBtObjWork* unit, WORD sideMask, bool allowDowned,
                   bool allowSelf, int requiredTag, DWORD excluded);
bool IsInTargetList(const SBtObjWork* actor, int unit);
// The flags of the unit's action record (an item's record for action type 5), 0 without one.
WORD GetUnitActionFlags(const SBtObjWork* actor, WORD actType);
// The side an action hits: flag 0x10 the actor's own side, else the opposing side.
WORD GetActionSideMask(const SBtObjWork* actor, WORD flags);
// Empties the unit's target list (16 x 255, count 0).
void ClearTargetList(SBtObjWork* unit);
bool AddTarget(SBtObjWork* unit, int target);
