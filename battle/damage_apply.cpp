/*
 * Applies a hit to a unit: HP loss, CP gains for both sides, and the reaction that interrupts what
 * the unit was doing. StartDamageReaction saves the action state and switches the unit to state 3;
 * StepUnitAction then leads to StepDamageReaction on later steps until the script and the
 * knock-back are over, and EndDamageReaction resumes or drops the interrupted action. The push
 * starts from the shared g_KnockBack base, which has to be set before the reaction starts. The
 * small helpers at the end handle unit effects, the action timer, target points and linked units.
 */
#include "battle/damage_apply.h"

#include "battle/battle.h"
#include "battle/condition.h"
#include "battle/action_state.h"
#include "battle/hit_delay.h"
#include "battle/unit_travel.h"
#include "battle/hp_change.h"
#include "battle/magic_algo.h"
#include "battle/chain_craft.h"
#include "battle/tutorial.h"
#include "core/chr_status.h"
#include "core/common.h"
#include "core/frame_timer.h"
#include "core/sound_effect.h"
#include "render/vec_math.h"
#include <cmath>

// With this zero offset in mode 0 the origin is the attacker's own position, so targets are pushed
// straight away from it.
SKnockBack g_KnockBack = {0, 0, 0, 0, KNOCK_BACK_ONE_CELL};

namespace {
constexpr WORD ITEM_CP_CHARM = 326;
constexpr DWORD BATTLE_FLAG_NO_KNOCK_BACK = 0x2000;
constexpr DWORD BATTLE_FLAG_NO_TURNING = 0x40000;
constexpr DWORD BATTLE_FLAG_ENEMIES_STILL = 0x80000;
constexpr DWORD BATTLE_FLAG_IGNORE_GUARDS = 0x100000;

// CP <= 100: the part above 100 counts half, the whole capped at 200.
int32_t ScaleLowCPGain(int32_t cp, int32_t g) {
    if (cp + g > CHR_CP_MAX) g = CHR_CP_MAX - cp;
    // At 90 CP a gain of 30 would reach 120; the 20 above 100 count as 10, so the gain becomes 20.
    if (cp + g > 100) g = 100 + (cp + g - 100) / 2 - cp;
    return g;
}

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

bool IsReactionPhase() {
    int p = g_Battle.m_nPhase;
    return p == 9 || p == 19 || p == 25 || p == 30;
}
} // namespace

// Weaker hits earn more, within 3 to 10. Against 1000 maximum HP, 499 damage gives a ratio of 2,
// hence 10 CP, or 5 when the attacker is already above 100. The added 1.0 avoids dividing by zero
// on a hit without damage.
WORD AttackerCPGain(const SBtObjWork* attacker, const SBtObjWork* target, int32_t damage) {
    const int32_t cp = attacker->stLive.wCp;
    const double ratio = static_cast<double>(target->stLive.dwHpMax) / (damage + 1.0);
    int32_t g;
    if (cp <= 100)
        g = ScaleLowCPGain(cp, static_cast<int32_t>(ratio * 5));
    else
        g = static_cast<int32_t>(ratio * 2.5);
    g = Clamp(g, 3, 10);
    // These divisions come after the clamp and can go below 3, even to 0: a gain of 3 shared by a
    // chain of 4 is 0. The return then lifts it to 1.
    if (attacker->wActType == 3 || attacker->wActType == 4) g /= 2;
    if (attacker->wActType == 9 && g_Battle.m_nChainCount > 1) g /= g_Battle.m_nChainCount;
    if (UnitWearsItem(attacker, ITEM_CP_CHARM)) {
        int32_t add = static_cast<int32_t>(g * 0.5);
        g += add < 1 ? 1 : add;
    }
    return static_cast<WORD>(g == 0 ? 1 : g);
}

// Here the gain grows with the share of HP lost, within 5 to 40: 250 of 1000 gives 10 CP, or 5
// above 100 CP. The charm triples the result, unlike the attacker's, where it adds half.
WORD TargetCPGain(const SBtObjWork* target, int32_t damage) {
    const int32_t cp = target->stLive.wCp;
    const DWORD hpMax = target->stLive.dwHpMax;
    const double share = hpMax ? static_cast<double>(damage) / hpMax : 0.0;
    int32_t g;
    if (cp <= 100)
        g = ScaleLowCPGain(cp, static_cast<int32_t>(share * 40));
    else
        g = static_cast<int32_t>(share * 20);
    g = Clamp(g, 5, 40);
    if (UnitWearsItem(target, ITEM_CP_CHARM)) g += g < 1 ? 1 : 2 * g;
    return static_cast<WORD>(g == 0 ? 1 : g);
}

// The attacker may be null, for damage without a source; then only the target gains CP and the
// last attacker is set to BT_NO_UNIT. Negative damage counts as 0.
void ApplyHPDamage(SBtObjWork* target, SBtObjWork* attacker, int32_t damage) {
    if (!target) return;
    if (damage < 0) damage = 0;
    g_Battle.LoseHP(UnitIndex(target), static_cast<DWORD>(damage));
    BtShowNumber(target, 0, damage);
    g_BtRule.dwLastDamage = static_cast<DWORD>(damage);
    if (attacker) {
        attacker->abyHitRecord[0] |= HIT_DEALT_DAMAGE;
        WORD gain = AttackerCPGain(attacker, target, damage);
        TutorialCPFloor(attacker, &gain);
        AddCP(attacker, gain);
    }
    if (damage > 0) target->abyHitRecord[0] |= HIT_TOOK_DAMAGE;
    // Measured against maximum HP, so the loss already applied above does not shift the limit:
    // with 1000 it takes 50 damage.
    if (static_cast<double>(damage) >= 0.05 * target->stLive.dwHpMax)
        target->abyHitRecord[0] |= HIT_TOOK_5_PERCENT;
    WORD taken = TargetCPGain(target, damage);
    TutorialCPFloor(target, &taken);
    AddCP(target, taken);
    // Runs for a hit of 0 damage too.
    RemoveCondition(target, CONDITION_STOP_UNTIL_HIT);
    // Takes whatever HP is left as well, so any hit is fatal here, while the number shown stays
    // the damage passed in.
    if (HasCondition(target, CONDITION_STOP_FOREVER))
        g_Battle.LoseHP(UnitIndex(target), target->stLive.dwHp);
    target->byLastAttacker = attacker ? static_cast<BYTE>(UnitIndex(attacker)) : BT_NO_UNIT;
}

// Leaves y and byCells as they were; a caller that needs another distance has to set byCells
// itself.
void SetKnockBackBase(float x, float z, BYTE mode) {
    g_KnockBack.byMode = mode;
    g_KnockBack.x = x;
    g_KnockBack.z = z;
    DebugTrace("ノックバック基点 %f (%f %f)\n", static_cast<double>(mode), static_cast<double>(x),
               static_cast<double>(z));
}

void GetKnockBackOrigin(float out[3], const SBtObjWork* attacker) {
    if (g_KnockBack.byMode == 2 && attacker) {
        int cx = 0, cz = 0;
        GetUnitCell(UnitIndex(attacker), &cx, &cz);
        out[0] = static_cast<float>(cx) + g_KnockBack.x;
        out[1] = g_KnockBack.y;
        out[2] = static_cast<float>(cz) + g_KnockBack.z;
        return;
    }
    // Also the fallback for the relative modes when there is no attacker, or none with a display
    // object: the base is then read as an absolute point.
    if (g_KnockBack.byMode == 1 || !attacker || !attacker->pDisp) {
        out[0] = g_KnockBack.x, out[1] = g_KnockBack.y, out[2] = g_KnockBack.z;
        return;
    }
    float p[2] = {g_KnockBack.x, g_KnockBack.z};
    Rotate2D(p, attacker->pDisp->fFacing);
    out[0] = p[0] + attacker->pDisp->vPos[0];
    out[1] = 0.0f;
    out[2] = p[1] + attacker->pDisp->vPos[2];
}

// The refusals come first, so a refused hit leaves the target's state, script and position
// untouched. Only after the last of them is BtSepithOnHit called and the current action
// interrupted.
bool StartDamageReaction(SBtObjWork* target, SBtObjWork* attacker, bool knockBack, bool turn,
                         float ms) {
    if (!IsReactionPhase()) {
        DebugTrace("StartDamageReaction: phase %d\n", g_Battle.m_nPhase);
        return false;
    }
    if (!target) return false;
    const int ti = UnitIndex(target);
    if ((g_Battle.m_dwFlags & BATTLE_FLAG_ENEMIES_STILL) && ti >= BT_PARTY_SLOTS) return false;
    if (attacker && attacker->abyNoReaction[ti]) {
        SoundEffectPlay(520, 0, 0, 0, 0);
        return false;
    }
    if (IsPhysicalReflected(attacker, target) || IsArtsReflected(attacker, target)) return false;
    // The flag lifts only this guard and invulnerability check; the craft and arts guards below
    // still apply.
    if (!(g_Battle.m_dwFlags & BATTLE_FLAG_IGNORE_GUARDS) &&
        (HasCondition(target, CONDITION_MAX_GUARD) || target->bInvulnerable))
        return false;
    if (IsCraftGuarded(attacker, target) || IsArtsGuarded(attacker, target)) return false;
    BtSepithOnHit(target);
    const bool immovable = (target->wFlags2 & UNIT2_IMMOVABLE) != 0;
    float origin[3];
    GetKnockBackOrigin(origin, attacker);
    // A second hit during the reaction keeps the state it interrupted (a chant, a charge).
    if (target->wActState != 3) target->wPrevActState = target->wActState;
    target->wActState = 3;
    target->bActionStartMark = 1;
    if (turn && !immovable && !(g_Battle.m_dwFlags & BATTLE_FLAG_NO_TURNING))
        TurnToward(target, origin[0], origin[2]);
    // Every thread of the target stops, so a repeated flinch starts over.
    g_Battle.StopScriptThreads(ti, 255);
    g_Battle.StartUnitScript(ti, 3, 0, 0);
    if (knockBack && !immovable && !(g_Battle.m_dwFlags & BATTLE_FLAG_NO_KNOCK_BACK) &&
        !target->bNoKnockBack && target->pDisp) {
        int c = g_KnockBack.byCells == KNOCK_BACK_ONE_CELL ? 1 : g_KnockBack.byCells;
        // Half of ms for each cell, in whole milliseconds: at 300 ms one cell takes 150 and two
        // take 300. A result of 0, as with 0 cells, falls back to the full ms.
        float t = static_cast<float>(static_cast<int>(c * ms * 0.5f));
        if (t == 0.0f) t = ms;
        // The angle runs from the origin to the target, which is why the knock-back base decides
        // the direction of the push.
        float dir =
            GetAngle(target->pDisp->vPos[2] - origin[2], target->pDisp->vPos[0] - origin[0]);
        DebugTrace("ノックバック　%f (%f %f)\n", static_cast<double>(dir),
                   static_cast<double>(origin[0]), static_cast<double>(origin[2]));
        StartKnockBack(target, dir, c, static_cast<int32_t>(t));
    } else {
        // A flinch without a push still starts a knock-back of 0 cells, because StepDamageReaction
        // waits for StepKnockBack in both cases.
        StartKnockBack(target, 0.0f, 0, static_cast<int32_t>(ms));
    }
    if (target->pDisp)
        for (int i = 0; i < 3; ++i)
            target->vReactionStart[i] = target->pDisp->vPos[i];
    StepDamageReaction(target);
    return true;
}

void StepDamageReaction(SBtObjWork* unit) {
    if (!unit) return;
    const int u = UnitIndex(unit);
    // The order of the tests matters: StepKnockBack is not called while the unit's script thread
    // is busy. The reaction ends once both are done.
    if (!g_Battle.IsScriptThreadIdle(u < BT_DISP_UNITS ? u : -1, 0) || !StepKnockBack(unit)) return;
    // A unit without HP skips EndDamageReaction, so its interrupted action is not resumed.
    if (unit->stLive.dwHp == 0) {
        unit->wActState = 0;
        return;
    }
    EndDamageReaction(unit);
}

void EndDamageReaction(SBtObjWork* unit) {
    if (!unit) return;
    const int u = UnitIndex(unit);
    if (g_Battle.m_bSCraftByte) {
        g_Battle.StartUnitScript(u, 1, 0, 0);
        return;
    }
    // A unit that cannot act drops the interrupted action. When both groups of conditions are
    // present, script 12 wins over 11.
    if (unit->dwCondMask & CONDITION_MASK_CANNOT_ACT) {
        unit->wActState = 0;
        if (HasCondition(unit, CONDITION_STOP_DRAIN | CONDITION_STOP_FOREVER))
            g_Battle.StartUnitScript(u, 12, 0, 0);
        else if (HasCondition(unit, CONDITION_STOP_UNTIL_HIT | CONDITION_STOP))
            g_Battle.StartUnitScript(u, 11, 0, 0);
        return;
    }
    const WORD before = unit->wPrevActState;
    // A unit hit in state 6 goes to 3 and comes back to 6 here, at step 100 instead of 0 so that
    // the action does not begin again. A cancelled action falls through to the last branch and
    // ends in state 0.
    if ((before == 6 || before == 8 || before == 15) && !unit->bActionCancelled) {
        unit->wActState = before;
        unit->wAlgoStep = 100;
        unit->bChargeResumed = 1;
    } else if (before == 20) {
        unit->wActState = 20;
        unit->wAlgoStep = 100;
        RetreatState(unit);
    } else {
        unit->wAlgoStep = 0;
        unit->wActState = 0;
    }
}

// Runs one handler per call. A state the handler sets takes effect on the next call, and states
// without a case, such as 0, go to IdleState.
void StepUnitAction(SBtObjWork* unit) {
    if (!unit) return;
    switch (unit->wActState) {
    case 2:
        MoveState(unit);
        break;
    case 3:
        StepDamageReaction(unit);
        break;
    case 5:
    case 9:
        RunAttackAction(unit);
        break;
    case 6:
    case 8:
        AlgoAriaMagic(unit);
        break;
    case 7:
        RunMagicAction(unit);
        break;
    case 10:
        RunSCraftAction(unit);
        break;
    case 11:
        RunItemAction(unit);
        break;
    case 12:
        DeathState(unit);
        break;
    case 13:
        RunCraftAction(unit);
        break;
    case 14:
        CombinationAttackState(unit);
        break;
    case 16:
        ReactionState(unit);
        break;
    case 19:
        RetreatState(unit);
        break;
    case 21:
        RunAwayState(unit);
        break;
    case 22:
        WaitState(unit);
        break;
    case 23:
        Motion8State(unit);
        break;
    case 24:
        AfterActionState(unit);
        break;
    default:
        IdleState(unit);
        break;
    }
}

// A slot of BT_UNIT_EFFECTS or more means all slots, while a negative one matches none. The handle
// is zeroed so that a later call does not end the same effect twice.
void EndUnitEffect(SBtObjWork* unit, bool immediate, int slot) {
    if (!unit) return;
    for (int i = 0; i < BT_UNIT_EFFECTS; ++i) {
        if (slot < BT_UNIT_EFFECTS && i != slot) continue;
        EffectHandle h = unit->ahEffect[i];
        if (!h) continue;
        if (immediate)
            BtEndEffect(h);
        else
            BtFinishEffect(h);
        unit->ahEffect[i] = 0;
    }
}

void SetActionTimer(SBtObjWork* unit, DWORD ms) {
    if (unit) unit->dwActionTimer = ms;
}

// With 40 ms set and steps of 16, the timer goes to 24, then 8, and the third call returns true.
// The timer keeps that 8, so set it again before the next wait. A null unit counts as finished.
bool StepActionTimer(SBtObjWork* unit) {
    if (!unit) return true;
    DWORD t = static_cast<DWORD>(g_FrameTimer.m_fStepTime);
    if (t < unit->dwActionTimer) {
        unit->dwActionTimer -= t;
        return false;
    }
    return true;
}

// The point starts at b and moves toward a, and may pass a when distance is larger than the gap. A
// distance of 1 stops after five steps, at 1.25. Both units need a display object; if they stand
// on the same spot the point stays at b.
void GetPointTowardUnit(float out[3], const SBtObjWork* a, const SBtObjWork* b, float distance) {
    const float* from = b->pDisp->vPos;
    float dx = a->pDisp->vPos[0] - from[0], dz = a->pDisp->vPos[2] - from[2];
    float len = std::sqrt(dx * dx + dz * dz);
    if (len > 0) dx /= len, dz /= len;
    out[0] = from[0], out[1] = from[1], out[2] = from[2];
    // steps of 0.25 until the point is distance + 0.25 away; 1000 steps at most (the whole board)
    for (int i = 0; i < 1000; ++i) {
        float ox = out[0] - from[0], oz = out[2] - from[2];
        if (std::sqrt(ox * ox + oz * oz) >= distance + 0.25f) break;
        out[0] += dx * 0.25f;
        out[2] += dz * 0.25f;
    }
}

// The 16-bit value at byte 4 of the image is an offset to the unit number, and 0 means none. The
// size checks keep both reads inside the block.
int GetLinkedUnit(const SBtObjWork* unit) {
    int u = UnitIndex(unit);
    if (u < 0 || u >= BT_DISP_UNITS) return BT_NO_UNIT;
    const SBtScpBlock& b = g_Battle.m_aBlock[u];
    if (b.dwSize < 6) return BT_NO_UNIT;
    WORD ofs = ReadU16(b.abyImage + 4);
    if (ofs == 0 || ofs >= b.dwSize) return BT_NO_UNIT;
    return b.abyImage[ofs];
}
