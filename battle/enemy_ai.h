// The enemy AI: the turn of a unit the player does not command. From the unit's use tables
// (24-byte action entries) it picks an S-craft, a craft, an art, the attack, a move, an escape or
// a wait, fills the unit's action fields (wActType, wUseMagic, nUseIndex, wActNo, the animation
// bytes, the target list and cell) and sets the matching action state, which the action runners
// then play. Every random choice is drawn from the game's generator in a fixed order; the area
// centre's tie-break uses the C runtime copy's generator.
#pragma once
#include "battle/battle.h"
#include "battle/battle_command.h"
#include "battle/battle_unit.h"
#include "platform/wintypes.h"

// Action types and states besides the player's (battle_command.h).
constexpr WORD ACT_TYPE_WAIT = 7;
constexpr WORD ACT_TYPE_SKIP = 8;
constexpr WORD ACT_STATE_CRAFT_NOW = ACT_STATE_CRAFT;

constexpr WORD ACTION_CHARGE = 23; // the preparation turn of a two-turn craft
constexpr BYTE TARGET_KIND_NONE = 0xFF;
constexpr int AREA_CENTRE_AIM = -12; // the aria preview's target of a point-area action

// The whole AI turn: move map, the AI type's routine (types that decide nothing wait), preview.
void ThinkEnemy(SBtObjWork* unit);
// The turn under CONDITION_AUTO_ACT.
void ThinkAutoAct(SBtObjWork* unit);

void ThinkRunaway(SBtObjWork* unit);           // AI type 0
void ThinkPartyAI(SBtObjWork* unit);           // AI type 1
void ThinkRunawayMagicFirst(SBtObjWork* unit); // AI types 2, 16, 17
bool ThinkEscape(SBtObjWork* unit);
bool ThinkSCraft(SBtObjWork* unit);
bool ThinkCraft(SBtObjWork* unit);
bool ThinkMagic(SBtObjWork* unit);
bool ThinkAttack(SBtObjWork* unit);
bool ThinkMove(SBtObjWork* unit);
void ThinkWait(SBtObjWork* unit);

// The entry's use condition, its chance roll and the special actions' own test.
bool CheckUseCondition(SBtObjWork* unit, SBtActionEntry* entry);
// The target of the entry's target kind; false when there is none (or it is out of reach, then
// it is remembered as wMoveTarget for action types other than the attack).
bool SelectActionTarget(SBtObjWork* unit, int kind, WORD number, WORD actType,
                        SBtActionEntry* entry);
// A unit of the list by selection mode; BT_NO_UNIT for none.
int SelectTargetByMode(const SBtCandidates& list, SBtObjWork* unit, int mode, DWORD p1, DWORD p2);
// The AI's candidate list: downed units admitted when admitDowned (arts always admit them).
void BuildAICandidates(SBtObjWork* unit, WORD actType, bool admitDowned);

// --- positions ---
struct SBtStandCells {
    SHORT anCell[BATTLE_GRID_CELLS][2];
    int nCount;
};
int CollectStandCells(SBtStandCells* out, SBtObjWork* unit, float extraRadius, bool flood);
void PlaceUnitRandom(SBtObjWork* unit, bool flood);
bool PickBreakCell(SBtObjWork* unit);
// mode 0: a random standing cell; 1: the least threatened one.
bool PickFleeCell(SBtObjWork* unit, int mode, float extraRadius);
bool PickChargeCell(SBtObjWork* unit, DWORD minCount, DWORD extra, float reach);
// side 0 the opposing side, 1 the own side, 2 both.
int NearestUnit(SBtObjWork* unit, int side, bool needReach);
int CountOpponentsWithin(const SBtObjWork* unit, float radius);
int CountOpponentsBeyond(const SBtObjWork* unit, float radius);
void PickAreaCentre(SBtObjWork* unit);
