// The monsters whose turns are written out as code: the craft user (AI type 10), the double
// strike (12), the four-gun boss with its parts (15) and the final boss with four stages (18);
// the cloning monster's test and its reveal (the AT bar swap), the teleport beside the board,
// the link hit between parts, and the boss's changed look. Each fills the unit's planned action
// as the enemy AI does and ends in an action state, or waits.
#pragma once
#include "battle/battle_unit.h"
#include "platform/wintypes.h"

constexpr DWORD MONSTER_GUN_PART_A = 0x1001EA;
constexpr DWORD MONSTER_GUN_PART_B = 0x10019D;
constexpr DWORD MONSTER_FINAL_SUMMON = 0x30032D;
constexpr WORD UNIT2_LINK_HIT = 0x4000; // hits on the unit go to a linked part

void AlgoCraftUser(SBtObjWork* unit);
void AlgoDoubleStrike(SBtObjWork* unit);
void AlgoFourGun(SBtObjWork* unit);
void AlgoFinalBoss(SBtObjWork* unit);

// The AI's cloning test (use condition 24): true when two hidden clones were placed.
bool Algo04530_Craft00_Check(SBtObjWork* unit, SBtActionEntry* entry);
// The reveal of the clones placed by the test: shown, linked, and the AT places swapped at random.
void AlgoClone2(SBtObjWork* unit);
void AlgoTeleport(SBtObjWork* unit);
void AlgoLinkHit(SBtObjWork* unit);
// Toggles the boss's changed look (its defence-up condition with it).
void Algo30900_Craft00(SBtObjWork* unit);
// After a device rebuild reloaded the models: the changed looks on them again.
void RebuildMonsterLooks();

// The battle script's monster steps (sub-commands 13, 14 and 19 of CALLC).
void BtMonsterStep(int kind, SBtObjWork* unit);
