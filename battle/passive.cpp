/*
 * Runs the automatic answers of equipment and quartz in battle: condition protection, on-hit
 * quartz, element rate accessories, reflection of hits and revival by an accessory. The query
 * functions only read the units, while CheckReflections and TryAutoRevive start a reaction by
 * storing its id in g_Passive and putting the unit in ACT_STATE_REACTION. From then on
 * ReactionState advances that unit one step at a time through wAlgoStep until it leaves the state.
 * CheckReflections is meant to be polled: it keeps its place in the actor's target list between
 * calls and answers true while there is still something to wait for.
 */
#include "battle/passive.h"

#include "battle/action_state.h"
#include "battle/battle.h"
#include "battle/condition.h"
#include "battle/effect_apply.h"
#include "battle/hp_change.h"
#include "battle/screen_geometry.h"
#include "core/chr_status.h"
#include "core/data_tables.h"
#include "core/debug_log.h"
#include "core/system.h"
#include "field/camera.h"
#include "render/effect_data.h"
#include "render/effect_work.h"
#include <cstring>

// Shared by all the functions here. The arrays are indexed by UnitIndex, so several units can play
// reactions at the same time, while nActor, nNextTarget and fTimer describe the one action whose
// targets are being walked.
SPassiveState g_Passive;

namespace {

constexpr char kReviveEffect[] = "magic\\mgresure.eff";
constexpr char kMirrorEffect[] = "magic\\mgmirr01.eff";
constexpr float kReviveRestMs = 1000.0f;
constexpr DWORD kCameraMoveMs = 500;
constexpr WORD kCameraSlot = 0;
// While this bit is set in the target's wFlags2, the attacker's quartz have no on-hit effect on
// it.
constexpr WORD UNIT2_NO_ON_HIT = 0x0040;

// Type 2 is left out because the arts tests check it themselves. Type 9 counts as physical but has
// several attackers, which CheckReflections takes from the chain member list.
bool IsPhysicalAction(WORD kind) {
    return kind == 0 || kind == 3 || kind == 4 || kind == 9;
}

bool IsPartyUnit(const SBtObjWork* u) {
    return u && UnitIndex(u) < BT_PARTY_SLOTS;
}

// The unit's battle status again from its equipment and orbment copies, keeping the live values.
void RebuildStatusKeeping(SBtObjWork* u) {
    // The whole status is copied first because BuildBattleStatus writes over stLive. Just the five
    // fields put back below survive; the maximum EP is among them, so losing a quartz or accessory
    // here does not change it.
    const SChrStatus old = u->stLive;
    BuildBattleStatus(u->wChrId, &u->stLive, &u->stBase);
    u->stLive.dwStatus = old.dwStatus;
    u->stLive.dwHp = old.dwHp;
    u->stLive.wEpMax = old.wEpMax;
    u->stLive.wEp = old.wEp;
    u->stLive.wCp = old.wCp;
}

void CameraToUnit(SBtObjWork* u) {
    D3DXVECTOR3 p;
    GetBtlUnitPos(&p, u);
    g_Camera.StartTargetMove(&p, kCameraMoveMs, kCameraSlot);
}

// An effect of the reaction at the unit; false when its data cannot be loaded (the reaction then
// goes on as if it had played).
bool StartReactionEffect(SBtObjWork* u, const char* name) {
    const int n = UnitIndex(u);
    // A reference into the unit's slot, so the loaded data stays there for EndReactionEffect to
    // release. Data already in the slot is used again instead of being loaded twice.
    SEffectData*& d = g_Passive.apData[n];
    if (!d && !LoadEffect(&d, name, false)) {
        // The effect handle is not touched on this path. With a handle of 0, ReactionEffectEnded
        // is true at once, so the reaction moves on without a picture instead of waiting forever.
        d = nullptr;
        DebugLogPrintf("Battle: reaction effect %s cannot be loaded\n", name);
        return false;
    }
    const D3DXVECTOR3 one(1, 1, 1);
    PutEffect(&g_Passive.ahEffect[n], u, u, nullptr, nullptr, nullptr, nullptr, &one, nullptr, d,
              nullptr, 0, false, false);
    return true;
}

bool ReactionEffectEnded(const SBtObjWork* u) {
    const EffectHandle h = g_Passive.ahEffect[UnitIndex(u)];
    // Two cases count as ended: no effect was ever put, or the handle no longer leads to a live
    // effect work.
    return h == 0 || GetEffectWork(h) == nullptr;
}

void EndReactionEffect(SBtObjWork* u) {
    const int n = UnitIndex(u);
    // The effect is ended before its data is released, since it plays from that data. Both slots
    // are then zeroed, so a second call does nothing.
    if (g_Passive.ahEffect[n]) EndEffect(&g_Passive.ahEffect[n]);
    g_Passive.ahEffect[n] = 0;
    if (g_Passive.apData[n]) CEffectMngr::Release(&g_Passive.apData[n]);
    g_Passive.apData[n] = nullptr;
}

// Starts the reflection of target t at the units of list (count n).
void StartReflection(SBtObjWork* t, SBtObjWork* actor, const WORD* list, int n, WORD id) {
    // The reflecting unit's own target list is replaced by the units to be hit back; ReactionState
    // walks it later. Unused places get BT_NO_UNIT so that no old target remains.
    for (WORD& w : t->awTarget)
        w = BT_NO_UNIT;
    for (int k = 0; k < n && k < BT_TARGETS; ++k)
        t->awTarget[k] = list[k];
    t->byTargetCount = static_cast<BYTE>(n);
    const int ti = UnitIndex(t);
    g_Passive.awReaction[ti] = id;
    g_Passive.abySource[ti] = static_cast<BYTE>(UnitIndex(actor));
    DebugLogPrintf("Battle: unit %d reflects %s at %d unit(s)\n", ti,
                   id == QUARTZ_ARTS_REFLECT ? "arts" : "an attack", n);
    // The state it had (a chant, a charge) is kept to come back to.
    t->wActState = ACT_STATE_REACTION;
    // ReactionState begins at step 0, so the step must be cleared before the call below, which
    // already starts the camera move and the effect.
    t->wAlgoStep = 0;
    ReactionState(t);
    // Holds back the look at the actor's next target, so that reflections by several targets start
    // one after another.
    g_Passive.fTimer = REFLECT_PACE_MS;
}

} // namespace

void ResetPassiveState() {
    // The effect data must be released before the assignment below, which would lose the pointers.
    for (int n = 0; n < BT_UNIT_COUNT; ++n)
        if (g_Passive.apData[n]) CEffectMngr::Release(&g_Passive.apData[n]);
    g_Passive = SPassiveState();
    // Index 0 is a real unit, so -1 stands for no actor and makes the next CheckReflections call
    // start afresh.
    g_Passive.nActor = -1;
}

DWORD AccessoryProtectMask(int subKind) {
    // Entries 1 to 10 each hold one bit, 1 << (n - 1); later entries join several. For example, 11
    // gives 0x6, which is 0x2 and 0x4, and 13 gives 0x3FF, all ten bits. Index 0 and anything
    // outside the table protect from nothing.
    static const DWORD kProtects[20] = {0,    0x1,  0x2,   0x4,   0x8,  0x10,  0x20,
                                        0x40, 0x80, 0x100, 0x200, 0x6,  0x108, 0x3FF,
                                        0x2A, 0x21, 0x88,  0x3,   0x50, 0x204};
    return subKind >= 1 && subKind < 20 ? kProtects[subKind] : 0;
}

// A unit's arts on itself are not reflected, hence the test that attacker and target differ. Null
// units give false.
bool IsArtsReflected(const SBtObjWork* attacker, const SBtObjWork* target) {
    return attacker && target && attacker != target && attacker->wActType == 2 &&
           UnitHasQuartz(target, QUARTZ_ARTS_REFLECT);
}

bool IsPhysicalReflected(const SBtObjWork* attacker, const SBtObjWork* target) {
    return attacker && target && attacker != target && IsPhysicalAction(attacker->wActType) &&
           UnitHasQuartz(target, QUARTZ_PHYS_REFLECT);
}

bool IsConditionProtected(const SBtObjWork* attacker, const SBtObjWork* target, DWORD bit) {
    if (!target) return false;
    // Only equipment slots 3 and 4 are searched, the same two that TryAutoRevive empties.
    for (int s = 3; s < 5; ++s) {
        const SItemData* it = target->awEquip[s] ? GetItemData(target->awEquip[s]) : nullptr;
        if (it && it->kind == 1 && (AccessoryProtectMask(it->effect1) & bit)) return true;
    }
    // A hit that will be reflected brings no condition either, whichever bit is asked for.
    return IsPhysicalReflected(attacker, target) || IsArtsReflected(attacker, target);
}

bool IsCraftGuarded(const SBtObjWork* attacker, const SBtObjWork* target) {
    return attacker && IsPhysicalAction(attacker->wActType) &&
           HasCondition(target, CONDITION_CRAFT_GUARD);
}

bool IsArtsGuarded(const SBtObjWork* attacker, const SBtObjWork* target) {
    return attacker && attacker->wActType == 2 && HasCondition(target, CONDITION_ARTS_GUARD);
}

// Rolls each of the attacker's seven quartz separately and gathers the resulting condition bits in
// g_BtRule.adwOnHitCond under the target's index. Quartz 637 and 638 both succeeding on one hit
// leave 0x1 | 0x2 = 0x3.
void ApplyOnHitQuartz(SBtObjWork* target, SBtObjWork* attacker) {
    if (!target || !attacker) return;
    const int ti = UnitIndex(target);
    g_BtRule.adwOnHitCond[ti] = 0; // this hit's own requests
    for (int s = 0; s < 7; ++s) {
        if (attacker->abyMissed[ti] || (target->wFlags2 & UNIT2_NO_ON_HIT)) return;
        const WORD q = attacker->awQuartz[s];
        const SItemData* it = q ? GetItemData(q) : nullptr;
        // The roll is 0 to 99 and must be below stat[0]: a value of 30 succeeds on 0 to 29, thus
        // 30 times in 100, and a value of 0 never does.
        if (!it || static_cast<int>(Random() % 100) >= it->stat[0]) continue;
        DWORD cond = 0;
        switch (q) {
        case 637:
        case 682:
        case 731:
            cond = 0x1;
            break;
        case 638:
        case 683:
        case 732:
            cond = 0x2;
            break;
        case 639:
        case 684:
        case 733:
            cond = 0x4;
            break;
        case 640:
        case 685:
        case 734:
            cond = 0x8;
            break;
        case 641:
        case 686:
        case 735:
            cond = 0x10;
            break;
        case 642:
        case 687:
        case 736:
            cond = 0x20;
            break;
        case 643:
        case 688:
        case 737:
            cond = 0x40;
            break;
        case 644:
        case 689:
        case 738:
            cond = 0x80;
            break;
        case 690:
            cond = 0x100;
            break;
        case 646:
        case 680:
        case 740:
            cond = 0x200;
            break;
        case QUARTZ_ONE_USE_CONDITION:
            cond = 0x200;
            // Reached only after a successful roll, so a failed one does not spend the quartz. The
            // slot must be emptied before the rebuild, or the new status would still count it.
            attacker->awQuartz[s] = 0; // used up; the status follows the orbment without it
            RebuildStatusKeeping(attacker);
            DebugLogPrintf("Battle: unit %d used up quartz 647\n", UnitIndex(attacker));
            break;
        case 645:
        case 681:
        case 739:
            // Adds no condition bit; the result is passed on through this flag alone, which is not
            // cleared at the start of a hit as adwOnHitCond is.
            g_Passive.bySpecialOnHit = 1;
            break;
        case 705:
        case 706:
        case 707:
        case 708:
        case 709: {
            // These quartz only matter against a target that is chanting or charging, and magic
            // with flag 0x02 cannot be interrupted by them.
            if (target->wActState != ACT_STATE_ARIA && target->wActState != ACT_STATE_CHARGE) break;
            const SMagicData* m = GetBtlMagicData(ti, target->wUseMagic);
            if (m && (m->flags & 0x02)) break;
            target->bChargeResumed = 1; // the aria was interrupted
            StopUnitAction(target, true);
            DebugLogPrintf("Battle: unit %d's casting is cancelled\n", ti);
            break;
        }
        default:
            break;
        }
        g_BtRule.adwOnHitCond[ti] |= cond;
    }
}

// Elements are paired as 0 with 3 and 1 with 2. The accessory's own element takes stat[0] only if
// its rate is still the plain 100, so a special rate is kept, while the paired element is
// overwritten with stat[1] whatever it was. With effect1 of 1, rates of 100 and 150 in places 0
// and 3 become stat[0] and stat[1].
void ApplyRateAccessories() {
    static const WORD kRateItems[4] = {321, 322, 323, 324};
    for (int n = 0; n < BT_SIDE_UNITS; ++n) {
        SBtObjWork& u = ChrWork[n];
        if (!IsUnitPresent(u)) continue;
        for (WORD item : kRateItems) {
            if (!UnitWearsItem(&u, item)) continue;
            const SItemData* it = GetItemData(item);
            if (!it) continue;
            SHORT* r = u.anElementRate;
            const SHORT a = it->stat[0], b = it->stat[1];
            switch (it->effect1) {
            case 1:
                if (r[0] == 100) r[0] = a;
                r[3] = b;
                break;
            case 2:
                if (r[1] == 100) r[1] = a;
                r[2] = b;
                break;
            case 3:
                if (r[2] == 100) r[2] = a;
                r[1] = b;
                break;
            case 4:
                if (r[3] == 100) r[3] = a;
                r[0] = b;
                break;
            default:
                break;
            }
        }
    }
}

// Must run before the same unit's next action: CheckReflections resets by itself only when the
// actor's index changes, and would otherwise continue from the old place in the list.
void ResetReflections() {
    g_Passive.nNextTarget = 0;
    g_Passive.nActor = -1;
    g_Passive.fTimer = 0;
}

bool CheckReflections(SBtObjWork* actor) {
    if (!actor) return false;
    const int ai = UnitIndex(actor);
    if (g_Passive.nActor != ai) ResetReflections(), g_Passive.nActor = ai;
    g_Passive.fTimer -= g_Battle.m_fStepTime;
    // Targets that do not reflect are passed in the same call; the loop stops at the first that
    // does. With three targets of which the second reflects, the first call passes one and starts
    // two, and the third waits until fTimer has run out.
    while (g_Passive.fTimer <= 0 && g_Passive.nNextTarget < actor->byTargetCount &&
           g_Passive.nNextTarget < BT_TARGETS) {
        // The index advances before the tests, so each place in the list is looked at once, even
        // when the target is skipped.
        SBtObjWork* t = GetBtlUnit(actor->awTarget[g_Passive.nNextTarget++]);
        if (!t || !IsUnitPresent(*t) || t == actor || IsUnitDown(t)) continue;
        const int ti = UnitIndex(t);
        if (IsPhysicalReflected(actor, t)) {
            WORD list[4];
            int n = 0;
            if (actor->wActType != 9) {
                bool sbreak = false;
                for (BYTE r : g_Battle.m_abSBreakRequest)
                    sbreak |= r != 0;
                // A requested S-break is not reflected, and neither is an attack that missed this
                // target.
                if (sbreak || actor->abyMissed[ti]) continue;
                list[n++] = static_cast<WORD>(ai);
            } else {
                // In a chain each member who hit is struck back, and those who missed are left
                // out. A negative entry is an empty place; if nobody hit, there is nothing to
                // reflect.
                for (int k = 0; k < 4; ++k) {
                    const int m = g_Battle.m_anChainMember[k];
                    if (m >= 0 && !ChrWork[m].abyMissed[ti]) list[n++] = static_cast<WORD>(m);
                }
                if (n == 0) continue;
            }
            StartReflection(t, actor, list, n, QUARTZ_PHYS_REFLECT);
            return true;
        }
        if (IsArtsReflected(actor, t) && !actor->abyMissed[ti]) {
            const WORD list[1] = {static_cast<WORD>(ai)};
            StartReflection(t, actor, list, 1, QUARTZ_ARTS_REFLECT);
            return true;
        }
    }
    // Targets remain but the pause is still running, so the caller has to ask again. After that,
    // the action also waits for units still in the reaction state.
    if (g_Passive.nNextTarget < actor->byTargetCount && g_Passive.fTimer > 0) return true;
    for (int n = 0; n < BT_SIDE_UNITS; ++n)
        if (IsUnitPresent(ChrWork[n]) && ChrWork[n].wActState == ACT_STATE_REACTION) return true;
    return false;
}

bool TryAutoRevive(SBtObjWork* unit) {
    if (!unit || !IsPartyUnit(unit) || (unit->wFlags2 & UNIT2_VANISHED)) return false;
    WORD item = 0;
    // The full revival is tried first, so it is the one spent when both accessories are worn.
    for (WORD cand : {ITEM_REVIVE_FULL, ITEM_REVIVE_HP})
        if (!item && UnitWearsItem(unit, cand)) item = cand;
    if (!item) return false;
    for (int s = 3; s < 5; ++s)
        if (unit->awEquip[s] == item) {
            unit->awEquip[s] = 0; // used up
            // One item is used for each revival; a second of the same kind stays worn for the
            // next.
            break;
        }
    RebuildStatusKeeping(unit);
    const int n = UnitIndex(unit);
    g_Passive.awReaction[n] = item;
    DebugLogPrintf("Battle: unit %d revives by item %d\n", n, item);
    SetActionState(ACT_STATE_REACTION, unit);
    ReactionState(unit);
    return true;
}

// Called repeatedly while the unit is in the reaction state; each call does at most one step.
// Revival goes effect, recovery, rest, then idle. Reflection goes mirror effect, paced hits, then
// back to the earlier state.
void ReactionState(SBtObjWork* unit) {
    if (!unit) return;
    const int n = UnitIndex(unit);
    const WORD id = g_Passive.awReaction[n];
    float& timer = g_Passive.afTimer[n];
    const float step = g_Battle.m_fStepTime;
    if (unit->wAlgoStep == 0) CameraToUnit(unit);
    if (id == ITEM_REVIVE_FULL || id == ITEM_REVIVE_HP) {
        switch (unit->wAlgoStep) {
        case 0:
            StartReactionEffect(unit, kReviveEffect);
            unit->wAlgoStep = 1;
            return;
        case 1:
            if (!ReactionEffectEnded(unit)) return;
            EndReactionEffect(unit);
            // Recovery waits for the effect to end. Conditions, attached effects and the down
            // marks are cleared before the points are given, so the unit stands up without remains
            // of its earlier state.
            ClearAllConditions(unit);
            for (int k = 0; k < BT_UNIT_EFFECTS; ++k)
                if (unit->ahEffect[k]) {
                    EffectHandle h = unit->ahEffect[k];
                    FinishEffect(&h);
                    unit->ahEffect[k] = 0;
                }
            if (unit->hAriaEffect) {
                EffectHandle h = unit->hAriaEffect;
                EndEffect(&h);
                unit->hAriaEffect = 0;
            }
            unit->bDown = 0;
            unit->stLive.dwStatus &= ~CHR_STATUS_DOWN;
            AddHP(unit, unit->stLive.dwHpMax);
            // Both items restore HP; only this one also restores EP and CP.
            if (id == ITEM_REVIVE_FULL) {
                AddEP(unit, unit->stLive.wEpMax);
                AddCPShow(unit, unit->stLive.wCpMax, true);
            }
            DebugLogPrintf("Battle: unit %d revived with HP %u EP %u CP %u\n", n, unit->stLive.dwHp,
                           unit->stLive.wEp, unit->stLive.wCp);
            timer = kReviveRestMs;
            unit->wAlgoStep = 2;
            return;
        default:
            // The rest is counted in battle step time: 1000 ms at 20 ms a step ends on the 50th
            // call.
            timer -= step;
            if (timer > 0) return;
            g_Passive.awReaction[n] = 0;
            SetActionState(ACT_STATE_IDLE, unit);
            return;
        }
    }
    if (id != QUARTZ_PHYS_REFLECT && id != QUARTZ_ARTS_REFLECT) {
        unit->wActState = unit->wPrevActState; // nothing to play
        return;
    }
    SBtObjWork* source = GetBtlUnit(g_Passive.abySource[n]);
    switch (unit->wAlgoStep) {
    case 0:
        StartReactionEffect(unit, kMirrorEffect);
        unit->wAlgoStep = 1;
        return;
    case 1: {
        if (!ReactionEffectEnded(unit)) return;
        SBtObjWork* first = GetBtlUnit(unit->awTarget[0]);
        // The camera moves to the first unit to be struck only if it is off screen, which avoids a
        // needless move.
        if (first && first->pDisp && !IsBtlUnitOnScreen(first->pDisp)) CameraToUnit(first);
        EndReactionEffect(unit);
        g_Battle.m_byPassiveRunning = 1;
        g_Battle.m_dwFlags |= 0x2000;
        // A timer of 0 lets the first hit land on the next call; later ones are REFLECT_HIT_MS
        // apart.
        timer = 0;
        g_Passive.anHit[n] = 0;
        unit->wAlgoStep = 2;
        return;
    }
    case 2: {
        timer -= step;
        if (timer > 0) return;
        const int k = g_Passive.anHit[n];
        // Tested only once the timer has run out, so the last hit also gets its full pause before
        // the reaction closes.
        if (k >= unit->byTargetCount || k >= BT_TARGETS) {
            unit->wAlgoStep = 3;
            return;
        }
        SBtObjWork* t = GetBtlUnit(unit->awTarget[k]);
        if (t && source && IsUnitPresent(*t)) {
            BtStartUnitEffect(8, t, 1.0f);
            // The action comes back: its own user is hit by it.
            DebugLogPrintf("Battle: reflected hit on unit %d\n", UnitIndex(t));
            // The original attacker is the source, so its own action is what strikes. For a single
            // attacker source and t are the same unit, and the reflection tests reject that pair,
            // so the hit cannot bounce again.
            HitTarget(source, t);
        }
        // Advances even when the unit is gone and no hit was made, so the walk always reaches its
        // end.
        g_Passive.anHit[n] = k + 1;
        timer = REFLECT_HIT_MS;
        return;
    }
    default:
        if (!ReactionEffectEnded(unit)) return;
        // Undoes the mark set at step 1, once the hits are over.
        g_Battle.m_byPassiveRunning = 0;
        g_Passive.awReaction[n] = 0;
        unit->wAlgoStep = 0;
        unit->wActState = unit->wPrevActState; // back to what it was doing
        return;
    }
}
