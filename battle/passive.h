// Passive reactions of equipment: accessory protection against conditions, the reflection quartz,
// the arts and craft guards, the on-hit quartz, the rate accessories, the revival accessories,
// and the reaction state (action state 16) that plays a reflection or a revival.
#pragma once
#include "battle/battle_unit.h"
#include "platform/wintypes.h"

constexpr WORD QUARTZ_PHYS_REFLECT = 650;
constexpr WORD QUARTZ_ARTS_REFLECT = 651;
constexpr WORD ITEM_REVIVE_FULL = 320; // revives with full HP, EP and CP
constexpr WORD ITEM_REVIVE_HP = 325;   // revives with full HP
constexpr WORD QUARTZ_ONE_USE_CONDITION = 647;
constexpr WORD ACT_STATE_REACTION = 16;
constexpr float REFLECT_PACE_MS = 600.0f;
constexpr float REFLECT_HIT_MS = 200.0f;

// The protection mask of an accessory's sub-kind (1-19), 0 for others.
DWORD AccessoryProtectMask(int subKind);
bool IsConditionProtected(const SBtObjWork* attacker, const SBtObjWork* target, DWORD bit);
bool IsArtsReflected(const SBtObjWork* attacker, const SBtObjWork* target);
bool IsPhysicalReflected(const SBtObjWork* attacker, const SBtObjWork* target);
bool IsArtsGuarded(const SBtObjWork* attacker, const SBtObjWork* target);
bool IsCraftGuarded(const SBtObjWork* attacker, const SBtObjWork* target);

// The attacker's orbment on a hit: pending conditions, the special byte, a cancelled aria.
void ApplyOnHitQuartz(SBtObjWork* target, SBtObjWork* attacker);
// At battle load: the rate accessories 321-324 of units 0-15 (the four rates anElementRate).
void ApplyRateAccessories();
// The reflections of the actor's targets, one a call; true while one is still to come or plays.
bool CheckReflections(SBtObjWork* actor);
// A new action: the next target to check is the first.
void ResetReflections();
// A fallen party unit's revival accessory (320 before 325): used up, the reaction starts.
bool TryAutoRevive(SBtObjWork* unit);
void ReactionState(SBtObjWork* unit);

// Run-time state of the reactions.
struct SPassiveState {
    float fTimer;    // between reflections
    int nNextTarget; // of the actor's list
    int nActor;      // the actor whose targets are checked
    BYTE bySpecialOnHit;
    WORD awReaction[BT_UNIT_COUNT]; // 320, 325, 650, 651; 0 none
    BYTE abySource[BT_UNIT_COUNT];  // a reflection: the unit whose action comes back
    float afTimer[BT_UNIT_COUNT];   // the reaction's own timer
    int anHit[BT_UNIT_COUNT];       // the reflection's hits so far
    EffectHandle ahEffect[BT_UNIT_COUNT];
    SEffectData* apData[BT_UNIT_COUNT];
};
extern SPassiveState g_Passive;
void ResetPassiveState();
