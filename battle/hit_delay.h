// The small rule functions of an action: whether it hits, its AT cost and a unit's AT delay,
// its reach and area, a unit's MOV and travel speed, the side of a point against a unit's
// facing, and the level scaling of rewards.
#pragma once
#include "battle/battle_unit.h"
#include "core/data_tables.h"
#include "platform/wintypes.h"

// The fields of an action record (MAGIC layout) the rules read.
struct SActionFields {
    WORD wFlags;  // 0x0400 reach adds equipment and RNG, 0x1000 area adds equipment, 0x2000
                  // arts area grows with area quartz
    BYTE byFlags; // bit 0 never misses
    BYTE byShape;
    SHORT nReach;
    SHORT nArea;
    WORD wCast; // cast time of arts, charge time of crafts
    WORD wDelay;
};
SActionFields GetActionFields(const SMagicData* rec);
// The record of an action number for the unit: its own craft for 1000 + n, magic record 3 for
// item actions, else the MAGIC record; null when there is none.
const SMagicData* GetUnitActionRecord(const SBtObjWork* unit, int number);

bool HitCheck(SBtObjWork* attacker, SBtObjWork* target);
bool HitCheckAll(SBtObjWork* attacker);
WORD GetActionDelay(const SBtObjWork* unit, WORD kind, int id, bool casting);
DWORD GetATDelay(const SBtObjWork* unit, DWORD base);
// AT delay += GetATDelay, capped at BATTLE_AT_DELAY_MAX; the amount added.
DWORD AddUnitATDelay(SBtObjWork* unit, DWORD base);
float GetActionArea(const SBtObjWork* unit, WORD* shape, float* area);
float GetActionReach(const SBtObjWork* unit, bool withMove);
float GetUnitMOV(const SBtObjWork* unit);
float GetTravelSpeed(const SBtObjWork* unit);
// The side of a point against the unit's facing: 2 straight ahead, 1 when its heading lies up
// to 180 degrees above the facing, else 0.
int FacingSide(const SBtObjWork* unit, const float point[3]);
int FacingSideToPoint(const SBtObjWork* unit, SHORT x, SHORT z);
int FacingSideToTarget(const SBtObjWork* unit);
WORD LevelScaledValue(const SBtObjWork* member, const SBtObjWork* enemy);
