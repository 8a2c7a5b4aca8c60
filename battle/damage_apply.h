// Taking damage from a unit's HP with the CP gains of both sides, the damage reaction (flinch,
// turn, knock-back) and its end, the action-state dispatcher, the action timer and the linked
// unit of a script.
#pragma once
#include "battle/battle_unit.h"
#include "platform/wintypes.h"

constexpr BYTE HIT_TOOK_DAMAGE = 0x1;
constexpr BYTE HIT_DEALT_DAMAGE = 0x2;
constexpr BYTE HIT_TOOK_5_PERCENT = 0x8;
constexpr WORD UNIT2_IMMOVABLE = 0x0200;
constexpr BYTE KNOCK_BACK_ONE_CELL = 255;

// Knock-back base of the current action: mode 1 an absolute point, 2 relative to the
// attacker's cell, else relative to the attacker's position and facing.
struct SKnockBack {
    float x, y, z;
    BYTE byMode;
    BYTE byCells; // 255 = 1 cell
};
extern SKnockBack g_KnockBack;

// The CP gains of one hit (before the tutorial rule and the 0 -> 1 step).
WORD AttackerCPGain(const SBtObjWork* attacker, const SBtObjWork* target, int32_t damage);
WORD TargetCPGain(const SBtObjWork* target, int32_t damage);
void ApplyHPDamage(SBtObjWork* target, SBtObjWork* attacker, int32_t damage);
// True when the reaction started.
bool StartDamageReaction(SBtObjWork* target, SBtObjWork* attacker, bool knockBack, bool turn,
                         float ms);
void StepDamageReaction(SBtObjWork* unit);
void EndDamageReaction(SBtObjWork* unit);
void StepUnitAction(SBtObjWork* unit);
void SetKnockBackBase(float x, float z, BYTE mode);
void GetKnockBackOrigin(float out[3], const SBtObjWork* attacker);
void EndUnitEffect(SBtObjWork* unit, bool immediate, int slot);
void SetActionTimer(SBtObjWork* unit, DWORD ms);
bool StepActionTimer(SBtObjWork* unit);
void GetPointTowardUnit(float out[3], const SBtObjWork* a, const SBtObjWork* b, float distance);
// The unit number the unit's script image holds at the header's offset; 255 none.
int GetLinkedUnit(const SBtObjWork* unit);
