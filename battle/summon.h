// The battle rules that change which units are on the board: the cost check of arts, crafts
// and S-crafts; the preparation (CheckSpecialAction) and the algorithms of the special actions
// 303 (merge into a clone), 304 (split) and 308/312 (summon from a template); linked HP; the
// gathering of targets around a unit.
//
// A unit copied into a new slot (clone, summon) takes the whole unit and display records of its
// source: what a record owns (models, effect data and handles, special ranges) is slot-owned or
// duplicated by the record types, so releasing either slot never frees the other's.
#pragma once
#include "battle/battle_unit.h"
#include "platform/wintypes.h"
#include <cstdint>

constexpr int SUMMON_SPIRAL_COUNT = 48;
constexpr int SUMMON_MAX_DRAWS = 512;
constexpr WORD SUMMON_UNLIMITED = 255;

extern int32_t g_SummonSlot;
extern int32_t g_SummonX;
extern int32_t g_SummonZ;
extern const SHORT g_SummonSpiral[SUMMON_SPIRAL_COUNT][2];

// False when the unit cannot pay for the action (type 2 arts: EP, 3 and 4 crafts: CP).
bool CheckActionCost(SBtObjWork* unit, WORD type, WORD number);
// Prepares the special action of the number (303 clone, 304 split, 308 and 312 summon); true
// at once for any other number. entry: the use entry (not read).
bool CheckSpecialAction(SBtObjWork* unit, WORD number, SBtActionEntry* entry);
int FindFreeEnemySlot();
bool IsSummonTemplateReady(int e);
// The summons left of a summon action for the unit in this battle (the record's count, 255
// unlimited, until the unit uses it).
WORD SummonCountLeft(const SBtObjWork* unit, int number);

void AlgoCloneUnits(SBtObjWork* unit);
void AlgoSplitUnit(SBtObjWork* unit);
void AlgoChangeUnit(SBtObjWork* unit);

// Copies the unit and display records of slot src into slot dst (the slot's own number, links
// and owned resources stay the slot's).
void CopyUnitRecords(int dst, int src);

// Target i (0-7) other than the unit goes to the unit's position + gather offset i; without
// keepFacing its facing becomes 0.
void GatherTargets(SBtObjWork* unit, bool keepFacing);
// Linked units take the HP of the unit they name (or die with its turn flag 0x01 under second
// flag 0x2000).
void SyncLinkedHP();
// The battle's summon state: counts used and the last prepared slot.
void ResetSummonState();
