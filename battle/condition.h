// Conditions of the battle units: the 32 timed slots of a unit, giving a condition with its
// resistance, protection, blocking and cancelling rules, the count-down, the per-turn HP loss,
// cures, vanishing and revival. Also the rule state the hit rules share (g_BtRule).
#pragma once
#include "battle/battle_unit.h"
#include "battle/condition_bits.h"
#include "core/data_tables.h"
#include "platform/wintypes.h"

constexpr WORD ITEM_DARK_SIGHT = 336; // the lantern: keeps its wearer's sight on a dark map

// Battle debug word bits.
constexpr DWORD BT_DEBUG_NO_EP = 0x0004;
constexpr DWORD BT_DEBUG_NO_CP = 0x0008;
constexpr DWORD BT_DEBUG_NO_QUARTZ_CAST = 0x0010;
constexpr DWORD BT_DEBUG_PARTY_ARTS_FREE = 0x0020;
constexpr DWORD BT_DEBUG_PARTY_ACTS_FREE = 0x0040;
constexpr DWORD BT_DEBUG_ALL_MISS = 0x0400;
constexpr DWORD BT_DEBUG_ALL_HIT = 0x1000;
constexpr DWORD BT_DEBUG_NO_CONDITIONS = 0x2000;
constexpr DWORD BT_DEBUG_ALL_BLIND = 0x4000;

constexpr int BT_SUPPRESS_ALL = BT_UNIT_COUNT; // the suppression byte for every unit

// Rule state of the hit rules (the battle object's part that they own).
struct SBtRuleState {
    DWORD dwDebug;      // battle debug word
    DWORD dwForcedCond; // conditions the current turn gives past resistance and equipment
    BYTE byATBonus;     // AT bonus of the current turn (7, 8, 12, ...; 0 none)
    BYTE bElementGuard;
    DWORD dwLastDamage; // of the last damage dealt, for the drains
    BYTE abySuppress[BT_UNIT_COUNT + 1];
    BYTE abyAffected[BT_UNIT_COUNT];
    DWORD adwOnHitCond[BT_UNIT_COUNT]; // the condition the on-hit reactions ask for a target
    BYTE abySelect[BT_UNIT_COUNT];     // per-unit selection byte
    // per-action copies of the action records (CopyActionRecord)
    SMagicData aActionCopy[BT_UNIT_COUNT];
    WORD awCopyNumber[BT_UNIT_COUNT];
    BYTE abCopyHeld[BT_UNIT_COUNT];
};
extern SBtRuleState g_BtRule;
void ResetBtRuleState();

struct SConditionInfo {
    const char* text; // popup when given, null none
    DWORD colour;
    BYTE iconX, iconY;
};
extern const DWORD g_ConditionBit[32];
extern const DWORD g_ConditionBlockedBy[32];
extern const DWORD g_ConditionCancels[32];
extern const SConditionInfo g_ConditionInfo[32];

DWORD GetConditionBit(int n);
int GetConditionNumber(DWORD bit);
// The first slot sharing a bit with mask, -1 none.
int FindCondition(const SBtObjWork* unit, DWORD mask);
// The value of the condition's slot, 0 without it.
SHORT GetConditionValue(const SBtObjWork* unit, DWORD bit);
int AllocConditionSlot(SBtObjWork* unit);

bool RequestCondition(SBtObjWork* attacker, SBtObjWork* target, DWORD mask, WORD duration,
                      SHORT value);
void SetCondition(SBtObjWork* unit, int unused, DWORD bit, WORD duration, SHORT value);
void RemoveCondition(SBtObjWork* unit, DWORD bit);
void ClearCondition(SBtObjWork* unit, DWORD bit);
void CureAilments(SBtObjWork* unit);
// ClearAllConditions (battle_unit.h) frees the slots and ends their effects.
void ResetConditionsKeepDown(SBtObjWork* unit);
void CountDownConditions(SBtObjWork* unit, DWORD amount, BYTE kind, DWORD key);
bool ConditionDamage(SBtObjWork* unit);
bool EndVanish(SBtObjWork* unit);
void ReviveUnit(SBtObjWork* unit);
void ShowConditionMarks(SBtObjWork* unit);
void HideConditionMarks(SBtObjWork* unit);

// Reflections, guards and equipment protection.
#include "battle/passive.h"

bool UnitWearsItem(const SBtObjWork* unit, WORD item);
bool UnitHasQuartz(const SBtObjWork* unit, WORD quartz);
int UnitIndex(const SBtObjWork* unit);
