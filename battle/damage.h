// The damage formula of one hit, the element guard message and the critical-hit rule.
#pragma once
#include "battle/battle_unit.h"
#include "core/data_tables.h"
#include "platform/wintypes.h"

constexpr int DAMAGE_PHYSICAL = 0;
constexpr int DAMAGE_ARTS = 1;
constexpr BYTE AT_BONUS_STR_10 = 7;
constexpr BYTE AT_BONUS_STR_50 = 8;
constexpr BYTE AT_BONUS_CRITICAL = 12;

// Power and element of an action record: the first value of effect 1 and, for arts, the
// element number (1-4) in the second.
SHORT GetActionPower(const SMagicData* rec);
int GetActionElement(const SMagicData* rec);

int32_t GetDamage(SBtObjWork* attacker, SBtObjWork* target, int kind);
void ShowElementGuard(SBtObjWork* target, int element);
void ApplyCritical(SBtObjWork* unit, int32_t* amount);
int32_t ApplyHealCritical(SBtObjWork* unit, int32_t amount);
