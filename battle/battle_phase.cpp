// The turn phases of a battle: turn start, the next actor off the AT bar, the AT bonus, the
// actor's command (AI, player, the release of a charged action), the action running to its
// end, the condition count-down and damage, the knock-out reactions and knock-outs (paced
// 600 ms apart), the passive reactions and the end test.
#include "battle/action_state.h"
#include "battle/at_bar.h"
#include "battle/battle.h"
#include "battle/battle_command.h"
#include "battle/chain_craft.h"
#include "battle/sbreak_buttons.h"
#include "battle/condition.h"
#include "battle/damage_apply.h"
#include "battle/effect_apply.h"
#include "battle/hit_delay.h"
#include "battle/enemy_ai.h"
#include "battle/hp_change.h"
#include "battle/summon.h"
#include "battle/pending.h"
#include "core/common.h"
#include "core/debug_log.h"
#include "core/orbment.h"
#include "field/camera.h"
#include <algorithm>
#include <cstring>

namespace {

constexpr WORD ITEM_CP_ACCESSORY = 327; // 3 CP at the end of every turn
constexpr BYTE USE_KNOCKED_OUT = 11;     // craft-use kind: acts when knocked out
constexpr BYTE USE_HP_BELOW = 22;        // action-use kind: once, when HP falls below a percent
constexpr BYTE USE_FOLLOW_UP = 23;       // action-use kind: after using a given magic

// Every command slot has to be idle, so one camera move still running in a single slot is enough
// to hold PhaseNextActor back.
bool CameraIdle() {
    for (BYTE s = 0; s < CAMERA_COMMAND_SLOTS; ++s)
        if (!g_Camera.IsCommandIdle(s)) return false;
    return true;
}

// The side is a single bit: a unit without SIDE_PARTY counts as an enemy, and there is no neutral
// case.
bool IsEnemySide(const SBtObjWork& u) {
    return !(u.wFlags & SIDE_PARTY);
}

// Any present unit 0-15 that is not down and busy.
bool AnyUnitBusy() {
    // Downed units are skipped, since a body left in some action state would otherwise hold up the
    // end test.
    for (int i = 0; i < BT_SIDE_UNITS; ++i) {
        const SBtObjWork& u = ChrWork[i];
        if (IsUnitPresent(u) && !IsUnitDown(&u) && IsUnitBusy(&u)) return true;
    }
    return false;
}

// A share of a maximum, rounded down but at least 1: 10 percent of 2345 gives 234, and 10 percent
// of 5 gives 1 instead of 0. The product is formed in 64 bits so that a large maximum cannot
// overflow before the division.
DWORD Percent(DWORD max, int percent) {
    return std::max<DWORD>(1, static_cast<DWORD>(static_cast<uint64_t>(max) * percent / 100));
}

} // namespace

// Chanting and charging count as not busy because they last across turns; if they were busy,
// PhaseActionRun would wait for them without end. A state missing from this list is busy by
// default, so a new resting state has to be added here. Null is not busy.
bool IsUnitBusy(const SBtObjWork* unit) {
    if (!unit) return false;
    switch (unit->wActState) {
    case 0:
    case ACT_STATE_ARIA:
    case ACT_STATE_CHARGE:
    case 15:
    case ACT_STATE_RETREATED:
        return false;
    default:
        return true;
    }
}

// Down means carrying CONDITION_DEAD, not having 0 HP: a unit whose HP has just run out is still
// "not down" until its knock-out is handled. Null and absent units count as down, so callers may
// pass a failed lookup.
bool IsUnitDown(const SBtObjWork* unit) {
    return !unit || !IsUnitPresent(*unit) || HasCondition(unit, CONDITION_DEAD);
}

// Looks for the gap between losing the last HP and receiving CONDITION_DEAD. It only tells whether
// such a unit exists; the knock-out phases then scan the slots themselves to deal with each one.
bool FindNewlyDownedUnit() {
    for (int i = 0; i < BT_SIDE_UNITS; ++i) {
        const SBtObjWork& u = ChrWork[i];
        if (IsUnitPresent(u) && !HasCondition(&u, CONDITION_DEAD) && u.stLive.dwHp == 0) {
            DebugTrace("死ぬキャラみっけ %d\n", i);
            return true;
        }
    }
    return false;
}

// --- 16: turn start ---

void CBattle::PhaseTurnStart() {
    // Throughout this phase m_nActor still names the unit of the turn that just ended;
    // PhaseNextActor picks the new one.
    BtUpdatePlates(-1, 0);
    // The last actor aims again where it aimed first last time.
    if (m_nActor >= 0 && m_nActor < BT_SIDE_UNITS)
        ChrWork[m_nActor].awTarget[0] = m_abyPrevTarget[m_nActor];
    FixTurnt();
    m_byKnockBackCtx = 255;
    m_dwFlags &= ~(BATTLE_FLAG_TURN_CLEAR | 0x2000u);
    m_nChainCount = 0;
    for (int i = 0; i < BT_SIDE_UNITS; ++i) {
        SBtObjWork& u = ChrWork[i];
        // The resets down to the presence test run for empty slots too, so a unit that appears in
        // a slot later in the turn finds no leftovers there.
        u.bActionOver = 0;
        m_abyNoPause[i] = 0;
        u.bInvulnerable = 0;
        u.bGuarded = 0; // a passive craft of phase 47 hits after the action end's clear
        std::memset(u.abyNoReaction, 0, sizeof u.abyNoReaction); // its targets react again
        u.abyTurnFlags[0] = u.abyTurnFlags[1] = 255;
        if (!IsUnitPresent(u)) continue;
        const SBtDispWork& d = g_BtDispWork[i];
        u.wFlags &= static_cast<WORD>(~0x30u); // before the display's turn-start copy
        // Position and facing at the start of the turn are taken from the display record, that is,
        // from where the unit is drawn now.
        m_afHome[i][0] = d.vPos[0];
        m_afHome[i][1] = d.vPos[1];
        m_afHome[i][2] = d.vPos[2];
        m_afHome[i][3] = d.fFacing;
        u.wFlags &= static_cast<WORD>(~0x40u); // and after it
        m_abyTurnCount[i] = 0;
    }
    m_nPassiveUnit = -1;
    m_byPassiveRunning = 0;
    std::memset(g_BtRule.adwOnHitCond, 0, sizeof g_BtRule.adwOnHitCond);
    ClearChainFields();
    m_byPinchArmed = 0;
    m_byPinchMayEnd = 0;
    g_BtRule.dwForcedCond = 0; // conditions forced past resistance last only for a turn
    m_dwImmunityOverride = 0;
    if (m_nActor >= 0) NextATBonus(); // the first turn keeps the markers of the set-up
    // Has to be stored here, before PhaseNextActor overwrites m_nActor.
    m_nPrevActor = m_nActor;
    // The clock's advance is kept for the whole turn: PhaseConditionCount takes it off the
    // conditions that run on time.
    m_dwTurnElapsed = g_ActTurnWindow.AdvanceClock();
    m_byTurnUI = 1;
    BtRefreshSBreak(nullptr);
    SetPhase(PHASE_NEXT_ACTOR);
}

// --- 17: next actor ---

void CBattle::PhaseNextActor() {
    // Step 0 chooses the actor once; the later calls only wait for the bar and the camera and then
    // offer the tutorial pages.
    if (m_nStep == 0) {
        g_ActTurnWindow.Update(0);
        g_ActTurnWindow.Refresh(true, false);
        int actor = g_ActTurnWindow.GetCurrentUnit();
        // A unit that went down without leaving the bar (a down motion without its knock-out)
        // would hold the head for good.
        for (int n = 0; n < AT_ICONS && actor < BT_UNIT_COUNT &&
                        (!IsUnitPresent(ChrWork[actor]) || HasCondition(&ChrWork[actor], CONDITION_DEAD));
             ++n) {
            // The bar has to be refreshed and its head read again after each removal, or the loop
            // would test the same unit once more. AT_ICONS bounds the number of removals.
            DebugLogPrintf("Battle: unit %d is down and leaves the AT bar\n", actor);
            g_ActTurnWindow.RemoveUnit(&ChrWork[actor]);
            g_ActTurnWindow.Refresh(true, false);
            actor = g_ActTurnWindow.GetCurrentUnit();
        }
        if (m_dwFlags & BATTLE_FLAG_DEMO) actor = static_cast<int>(m_dwFixedActor);
        // A number out of range or an empty slot becomes -1, which leads past the whole turn to
        // the end test below.
        m_nActor = actor >= 0 && actor < BT_UNIT_COUNT && IsUnitPresent(ChrWork[actor]) ? actor : -1;
        if (m_nActor >= 0) {
            BtCameraPreset(6, 500);
            if (IsEnemySide(ChrWork[m_nActor])) BtUpdatePlates(-1, 0);
            DebugLogPrintf("Battle: turn of unit %d\n", m_nActor);
        }
        m_fPhaseTimer = 0;
        m_nStep = 1;
        return;
    }
    if (g_ActTurnWindow.IsAnimating() || !CameraIdle()) return;
    // A page that starts ends this call, so the tests run again from the top on the next one and
    // at most one page opens per call.
    if (StartTutorialPage(0x1)) return;
    if (GetCurrentATBonus() && StartTutorialPage(0x4)) return;
    if (StartTutorialPage(0x40)) return;
    if (m_nActor < 0) {
        // Nobody is on the bar: there is no turn to play, only the end test.
        DebugLogPrintf("Battle: no unit on the AT bar\n");
        SetPhase(PHASE_END_CHECK);
        return;
    }
    g_ActTurnWindow.SaveState(255);
    SetPhase(PHASE_TURN_BONUS);
}

// --- 8: AT bonus ---

void CBattle::PhaseTurnBonus() {
    m_fPhaseTimer += m_fStepTime;
    SBtObjWork* actor = GetBtlUnit(m_nActor);
    if (m_nStep == 0) {
        const int bonus = actor ? GetCurrentATBonus() : 0;
        // Kept in the rules for the rest of the turn; PhaseKnockOut reads it again for the
        // experience bonuses 9 and 10.
        g_BtRule.byATBonus = static_cast<BYTE>(bonus);
        if (!bonus) {
            // With no bonus the timer starts at its end value, so the test at the bottom passes in
            // this same call and no time is lost.
            m_fPhaseTimer = BATTLE_BONUS_SHOW_MS;
        } else {
            ShowTurnBonus(bonus, 0);
            m_fPhaseTimer = 0;
            DebugLogPrintf("Battle: AT bonus %d for unit %d\n", bonus, m_nActor);
            const SChrStatus& s = actor->stLive;
            switch (bonus) {
            case 1:
            case 2:
                // Bonus 1 heals 10 percent of the maximum HP and bonus 2 heals 50 percent; 3 and 4
                // do the same for EP. The CP bonuses 5 and 6 are fixed amounts instead.
                AddHP(actor, Percent(s.dwHpMax, bonus == 1 ? 10 : 50));
                BtStartUnitEffect(11, actor, 1.0f);
                break;
            case 3:
            case 4:
                AddEP(actor, static_cast<WORD>(Percent(s.wEpMax, bonus == 3 ? 10 : 50)));
                break;
            case 5:
                AddCP(actor, 10);
                break;
            case 6:
                AddCP(actor, 50);
                break;
            default: // 7-12 act through the rules of this turn (damage, experience, sepith)
                break;
            }
        }
        m_nStep = 1;
    }
    if (m_fPhaseTimer >= BATTLE_BONUS_SHOW_MS) {
        SetPhase(PHASE_ACTOR_COMMAND);
        m_fPhaseTimer = 0;
    }
}

// --- 28: the actor's command ---

void CBattle::PassTurn(SBtObjWork* actor) {
    // Turns the actor's command into a wait. Type and number are also what PhaseActionRun uses to
    // work out the AT delay, so a passed turn still moves the unit along the bar. The phase is not
    // changed here; the caller does that.
    if (!actor) return;
    actor->wActType = 8;
    actor->wUseMagic = 6;
    SetActionState(ACT_STATE_WAIT, actor);
    PreviewInit(actor, 8, 6);
}

void CBattle::PhaseActorCommand() {
    // While the hold point matches, the phase returns before touching anything and is simply tried
    // again. Other phases use the numbers 2, 3 and 5 in the same way.
    if (m_nHoldPoint == 1) return;
    int a = g_ActTurnWindow.GetCurrentUnit();
    if (m_dwFlags & BATTLE_FLAG_DEMO) a = static_cast<int>(m_dwFixedActor);
    // The head of the bar replaces the actor only if it is a present unit; otherwise the choice
    // made by PhaseNextActor stands.
    if (a >= 0 && a < BT_UNIT_COUNT && IsUnitPresent(ChrWork[a])) m_nActor = a;
    SBtObjWork* actor = GetBtlUnit(m_nActor);
    if (!actor || !IsUnitPresent(*actor)) {
        SetPhase(PHASE_ACTION_RUN);
        return;
    }
    // Conditions counted in actions go down before the tests of dwCondMask below, so those tests
    // see the state after the count.
    CountDownConditions(actor, 1, COND_COUNT_ACTIONS, 0);
    actor->byTargetCount = 0;
    // Shifts the record by one so that entry 0 is free for the new action; the oldest entry drops
    // out. The ranges overlap, hence memmove and not memcpy.
    std::memmove(actor->abyHitRecord + 1, actor->abyHitRecord, sizeof actor->abyHitRecord - 1);
    actor->abyHitRecord[0] = 0;
    m_fPhaseTimer = 0;

    // A requested S-break comes before the conditions that stop a unit from acting and before any
    // chant. The request array covers only the side units, so the range test must stay in front.
    if (m_nActor < BT_SIDE_UNITS && m_abSBreakRequest[m_nActor]) {
        if (ExecSBreak(actor)) return; // its target choice (phase 12) comes next
        BtConditionMessage(actor, "S-BREAK FAILED", 0xff0088ff);
        PassTurn(actor);
        BtRefreshSBreak(actor);
        SetPhase(PHASE_ACTION_RUN);
        return;
    }
    if (actor->dwCondMask & CONDITION_MASK_CANNOT_ACT) {
        PassTurn(actor);
        SetPhase(PHASE_ACTION_RUN);
        return;
    }
    bool needCommand = false;
    // A unit in the middle of a chant or charge already has its action, so it goes to the release
    // branch and is asked for a new command only if that release fails.
    if (actor->wActState != ACT_STATE_ARIA && actor->wActState != ACT_STATE_CHARGE) {
        BtShowAreaEffects();
        if (actor->dwCondMask & CONDITION_AUTO_ACT) {
            ThinkAutoAct(actor);
            SetPhase(PHASE_ACTION_RUN);
            return;
        }
        needCommand = true;
    } else {
        // A chanted art or a charged craft is released, when it can still be paid for.
        const bool arts = actor->wActState == ACT_STATE_ARIA;
        const SMagicData* rec = GetBtlMagicData(m_nActor, actor->wUseMagic);
        const SActionFields f = GetActionFields(rec);
        (void)f;
        // A missing action record counts as unpaid, which also keeps the code below from reading
        // through a null pointer.
        bool paid = rec != nullptr;
        if (paid && arts) {
            // Enemies are treated as having 1000 EP whatever their status says. Character numbers
            // under 15 pay the cost worked out by CalcArtEpCost, the others the plain cost of the
            // record.
            const int have = IsEnemySide(*actor) ? 1000 : actor->stLive.wEp;
            const int cost = actor->wChrId < 15 ? CalcArtEpCost(actor->wChrId, rec->epCost) : rec->epCost;
            paid = have >= cost;
        } else if (paid) {
            // For a charged craft the same cost field is compared with CP, and here enemies get no
            // fixed amount.
            paid = actor->stLive.wCp >= rec->epCost;
        }
        if (!paid) {
            DebugTrace("CP足らん\n");
            needCommand = true;
        } else {
            const SBtObjWork* first = GetBtlUnit(actor->awTarget[0]);
            const WORD flags = GetActionFlags(rec);
            // The target was chosen on an earlier turn and may have left, vanished or gone down
            // since. A downed target is accepted only when the action carries ACTION_FLAG_ON_DOWN.
            bool valid = first && IsUnitPresent(*first) && !HasCondition(first, CONDITION_VANISH) &&
                         ((flags & ACTION_FLAG_ON_DOWN) || !IsUnitDown(first));
            if (valid) {
                if (actor->hAriaEffect) BtEndEffect(actor->hAriaEffect);
                // The handle is cleared along with the effect so that it cannot be ended a second
                // time through a stale value.
                actor->hAriaEffect = 0;
                BuildActionArea(actor, actor->wActType);
            } else {
                DebugTrace("クラフト発動[%d] ターゲットがいないので再選択\n", m_nActor);
                // Losing the target does not lose the action at once: another one is looked for,
                // and only if that fails does the unit need a new command.
                valid = ReselectCraftTarget(actor, 0);
                if (!valid) DebugTrace("クラフト発動 再選択できなかった\n");
            }
            if (valid) {
                // A released art goes on in state 7 and a released craft in state 9. Neither is a
                // resting state in IsUnitBusy, so PhaseActionRun waits for them.
                SetActionState(arts ? 7 : 9, actor);
                PreviewInit(actor, actor->wActType, actor->wUseMagic, true);
                SetPhase(PHASE_ACTION_RUN);
                return;
            }
            needCommand = true;
        }
    }
    if (!needCommand) return;
    // An AI type of 255 marks a unit that is commanded from the menu. In a demo neither the AI nor
    // the menu is used and the action runs as already set.
    if (actor->wAIType != 255) {
        if (!(m_dwFlags & BATTLE_FLAG_DEMO)) ThinkEnemy(actor);
        SetPhase(PHASE_ACTION_RUN);
    } else if (m_dwFlags & BATTLE_FLAG_DEMO) {
        SetPhase(PHASE_ACTION_RUN);
    } else {
        SetPhase(PHASE_COMMAND_MENU);
    }
    m_fPhaseTimer = 0;
}

// --- 9: the action runs ---

void CBattle::PhaseActionRun() {
    if (m_nHoldPoint == 2) return;
    SBtObjWork* actor = GetBtlUnit(m_nActor);
    // Runs once per action. The delay must be added only here, since the rest of the phase is
    // repeated until the action ends.
    if (m_nStep == 0) {
        BtCloseCommandWindows();
        m_byTurnUI = 0;
        BtRefreshSBreak(nullptr);
        if (actor && IsUnitPresent(*actor) && actor->wActType != 9) {
            const bool casting =
                actor->wActState == ACT_STATE_ARIA || actor->wActState == ACT_STATE_CHARGE;
            AddATDelay(m_nActor, GetActionDelay(actor, actor->wActType, actor->wUseMagic, casting));
        }
        if (IsTutorialPending(0x20)) BtShowSBreakButtons(true);
        ResetReflections();
        m_nStep = 1;
    }
    if (IsTutorialPending(0x20)) {
        for (int i = 0; i < 4; ++i)
            if (CanSBreak(&ChrWork[i]) && BtSBreakButtonsReady() && StartTutorialPage(0x20))
                return;
    }
    bool busy = false;
    for (int i = 0; i < BT_SIDE_UNITS; ++i) {
        SBtObjWork& u = ChrWork[i];
        if (!IsUnitPresent(u) || IsUnitDown(&u)) continue;
        // A unit that is at rest but cannot act is put back to idle. As chanting and charging
        // count as at rest, this also breaks off an art or craft still being prepared.
        if (IsUnitBusy(&u))
            busy = true;
        else if (u.dwCondMask & CONDITION_MASK_CANNOT_ACT)
            u.wActState = ACT_STATE_IDLE;
    }
    if (busy) return;
    // No busy unit is not enough: a present actor must also have bActionOver set, which
    // PhaseTurnStart cleared. Without a present actor the phase ends as soon as everyone is at
    // rest.
    if (!actor || !IsUnitPresent(*actor) || actor->bActionOver) {
        // Reflections are checked once the action is over; while the check returns true the phase
        // stays here.
        if (actor && IsUnitPresent(*actor) && CheckReflections(actor)) return;
        SetPhase(PHASE_AFTER_ACTION);
        m_fPhaseTimer = 0;
    }
}

// --- 24, 25, 23: after the action, the conditions ---

void CBattle::PhaseAfterAction() {
    if (m_nHoldPoint == 3) return;
    if (g_ActTurnWindow.IsAnimating() || BtMessagesPending()) return;
    SyncLinkedHP();
    m_dwFlags &= ~(0x1000u | 0x2000u | 0x8000u);
    SetPhase(PHASE_CONDITION_COUNT);
}

void CBattle::PhaseConditionCount() {
    if (m_nStep == 0) {
        m_nScanUnit = 0;
        m_fPhaseTimer = 0;
        m_nStep = 1;
    }
    if (m_byPassiveRunning || BtMessagesPending()) return;
    for (int i = 0; i < BT_SIDE_UNITS; ++i) {
        // Two separate counts run here for all slots: the clock time stored at turn start and one
        // per turn. The third kind, counted in actions, goes down in PhaseActorCommand for the
        // actor alone.
        CountDownConditions(&ChrWork[i], m_dwTurnElapsed, COND_COUNT_TIME, 0);
        CountDownConditions(&ChrWork[i], 1, COND_COUNT_TURNS, 0);
    }
    SetPhase(PHASE_CONDITION_DAMAGE);
}

void CBattle::PhaseConditionDamage() {
    // The first call only marks the step, so the damage comes one call after the count-down.
    if (m_nStep == 0) {
        m_nStep = 1;
        return;
    }
    // Only the unit whose turn it was takes condition damage. The knock-out phases follow
    // directly, so a unit that loses its last HP here is still handled this turn.
    if (SBtObjWork* actor = GetBtlUnit(m_nActor); actor && IsUnitPresent(*actor))
        ConditionDamage(actor);
    SetPhase(PHASE_KNOCK_OUT_REACTION);
}

// --- 19, 21: knock-out reactions and knock-outs ---

void CBattle::PhaseKnockOutReaction() {
    if (m_nStep == 0) {
        EndActionEffects();
        if (!FindNewlyDownedUnit()) {
            SetPhase(PHASE_KNOCK_OUT);
            return;
        }
        m_fPhaseTimer = 0;
        m_nScanUnit = 0;
        m_nStep = 1;
    }
    if (m_nStep == 1) {
        // The timer starts at 0 and goes negative on the first call with a positive step, so the
        // first unit reacts at once. Each reaction sets it back to 600 ms: with steps of 16 ms the
        // next one comes 38 calls later, at 600 - 608 = -8.
        m_fPhaseTimer -= m_fStepTime;
        while (m_nScanUnit < BT_SIDE_UNITS && m_fPhaseTimer < 0) {
            SBtObjWork& u = ChrWork[m_nScanUnit++];
            if (!IsUnitPresent(u) || u.stLive.dwHp != 0 || HasCondition(&u, CONDITION_DEAD) ||
                m_abyNoPause[u.wNo < BT_SIDE_UNITS ? u.wNo : 0])
                continue;
            // Only the first craft of this kind is used. A unit without one leaves the timer
            // negative, so the scan moves straight on to the next slot without a pause.
            for (int i = 0; i < BT_CRAFTS_USE; ++i) {
                const SBtActionEntry& e = u.aCraftUse[i];
                if (e.byCondKind != USE_KNOCKED_OUT) continue;
                u.wActType = 3;
                u.wUseMagic = e.wNumber;
                u.nUseIndex = static_cast<SHORT>(i);
                u.byActAnim1 = e.byAnim1;
                u.byActAnim2 = e.byAnim2;
                SetActionState(13, &u);
                m_fPhaseTimer = BATTLE_KNOCK_OUT_PACE_MS;
                break;
            }
        }
        if (m_nScanUnit >= BT_SIDE_UNITS) m_nStep = 2;
        return;
    }
    for (int i = 0; i < BT_SIDE_UNITS; ++i) {
        const SBtObjWork& u = ChrWork[i];
        if (IsUnitPresent(u) && (u.wActState == 13 || IsUnitBusy(&u))) return;
    }
    SetPhase(PHASE_KNOCK_OUT);
}

void CBattle::PhaseKnockOut() {
    if (m_nStep == 0) {
        // Searched anew, because the units are still without CONDITION_DEAD after the reactions;
        // with none left the phase is skipped.
        if (!FindNewlyDownedUnit()) {
            SetPhase(PHASE_PASSIVE);
            return;
        }
        m_fPhaseTimer = 0;
        m_nScanUnit = 0;
        m_nStep = 1;
    }
    if (m_nStep == 1) {
        m_fPhaseTimer -= m_fStepTime;
        while (m_nScanUnit < BT_SIDE_UNITS && m_fPhaseTimer < 0) {
            const int n = m_nScanUnit++;
            SBtObjWork& u = ChrWork[n];
            // Units already in the death state are left out so that they are not knocked out, and
            // paid for, twice.
            if (!IsUnitPresent(u) || u.stLive.dwHp != 0 || HasCondition(&u, CONDITION_DEAD) ||
                u.wActState == ACT_STATE_DEATH)
                continue;
            if (IsEnemySide(u)) {
                for (int k = 0; k < 4; ++k) {
                    // All four party slots receive experience for a fallen enemy, each worked out
                    // from its own unit and the enemy.
                    const WORD exp = LevelScaledValue(&ChrWork[k], &u);
                    AddGetExp(k, exp);
                    const BYTE bonus = g_BtRule.byATBonus;
                    // Only the actor's slot gets the extra share: on 45 points, bonus 9 adds 4 and
                    // bonus 10 adds 22.
                    if (k == m_nActor && (bonus == 9 || bonus == 10))
                        AddGetExp(k, static_cast<WORD>(Percent(exp, bonus == 9 ? 10 : 50)));
                }
            }
            DebugLogPrintf("Battle: unit %d knocked out\n", n);
            // The death state is set only if the unit does not revive; the experience above has
            // been added by then either way.
            if (!TryAutoRevive(&u)) SetActionState(ACT_STATE_DEATH, &u);
            // A timer of 0 is not below 0, so even a unit without a pause ends the loop for this
            // call and the next one follows on the next call.
            m_fPhaseTimer = m_abyNoPause[n] ? 0.0f : BATTLE_KNOCK_OUT_PACE_MS;
        }
        if (m_nScanUnit >= BT_SIDE_UNITS) m_nStep = 2;
        return;
    }
    // Units in the death state or in state 16 have to finish before the passive reactions, which
    // test who is still standing.
    for (int i = 0; i < BT_SIDE_UNITS; ++i) {
        const SBtObjWork& u = ChrWork[i];
        if (IsUnitPresent(u) && (u.wActState == ACT_STATE_DEATH || u.wActState == 16)) return;
    }
    SetPhase(PHASE_PASSIVE);
}

// --- 47: passive reactions ---

void CBattle::PhasePassiveReaction() {
    if (m_nStep == 0) {
        m_nScanUnit = 0;
        m_nStep = 1;
    }
    while (m_nScanUnit < BT_SIDE_UNITS) {
        SBtObjWork& u = ChrWork[m_nScanUnit];
        // The scan position is kept between calls, so a slot found in state 9 is tried again on
        // the next call instead of being passed over.
        if (IsUnitPresent(u) && u.wActState == 9) return;
        if (IsUnitPresent(u) && !IsUnitDown(&u) && u.stLive.dwHp > 0) {
            const bool charging = u.wActState == ACT_STATE_ARIA || u.wActState == ACT_STATE_CHARGE;
            for (int i = 0; i < BT_ARTS_USE; ++i) {
                SBtActionEntry& e = u.aMagicUse[i];
                bool fire = false;
                // A follow-up belongs to the actor only, and not while it has merely begun to
                // chant or charge: the given magic must have been used, not prepared.
                if (e.byCondKind == USE_FOLLOW_UP)
                    fire = m_nScanUnit == m_nActor && !charging && u.wUseMagic == e.dwCond[0];
                else if (e.byCondKind == USE_HP_BELOW &&
                         static_cast<uint64_t>(u.stLive.dwHp) * 100 <
                             static_cast<uint64_t>(u.stLive.dwHpMax) * e.dwCond[0]) {
                    fire = true;
                    // Clearing the kind makes the reaction happen once. The test multiplies
                    // instead of dividing to stay exact: with 1000 maximum HP and a limit of 30,
                    // 299 HP fires (29900 < 30000) and 300 does not.
                    e.byCondKind = 0;
                }
                if (!fire) continue;
                u.wActType = 3;
                u.wUseMagic = e.wNumber;
                u.nUseIndex = static_cast<SHORT>(i);
                u.byActAnim1 = e.byAnim1;
                u.byActAnim2 = e.byAnim2;
                // The reaction starts only if a target is found; otherwise the unit stays in its
                // present state. Either way the break below allows one attempt per unit.
                if (SelectActionTarget(&u, e.byTargetKind, e.wNumber, 3, &e)) {
                    DebugLogPrintf("Battle: unit %d reacts with %u\n", m_nScanUnit, e.wNumber);
                    SetActionState(9, &u);
                }
                break;
            }
        }
        ++m_nScanUnit;
    }
    SetPhase(PHASE_END_STEP);
}

// --- 27: end test ---

bool CBattle::IsTurnLimitReached() const {
    // A limit of 0 means no limit.
    return m_dwTurnLimit != 0 && m_dwActions >= m_dwTurnLimit;
}

bool CBattle::IsPartyDown() const {
    // Guests do not keep the party in the battle, and a vanished member counts as lost. A member
    // at 0 HP counts as lost too, even without CONDITION_DEAD.
    for (int i = 0; i < 4; ++i) {
        const SBtObjWork& u = ChrWork[i];
        if (!IsUnitPresent(u) || (u.wFlags & UNIT_GUEST)) continue;
        if (!HasCondition(&u, CONDITION_VANISH) && !IsUnitDown(&u) && u.stLive.dwHp > 0)
            return false;
    }
    return true;
}

bool CBattle::AreAllEnemiesDown() const {
    for (int i = 0; i < BT_SIDE_UNITS; ++i) {
        const SBtObjWork& u = ChrWork[i];
        // Enemies with flag 0x400 or 0x2 need not be beaten and are passed over; vanished ones do
        // not stand in the way either.
        if (!IsUnitPresent(u) || !IsEnemySide(u) || (u.wFlags2 & (0x400 | 0x2))) continue;
        if (!HasCondition(&u, CONDITION_VANISH) && !IsUnitDown(&u)) return false;
    }
    return true;
}

bool CBattle::IsNoEnemyLeft() const {
    for (int i = 0; i < BT_SIDE_UNITS; ++i) {
        const SBtObjWork& u = ChrWork[i];
        // A beaten enemy whose unit is still present counts as left here, unlike in
        // AreAllEnemiesDown. An empty field alone is not enough: some enemy must have run away.
        if (IsUnitPresent(u) && IsEnemySide(u) && !HasCondition(&u, CONDITION_VANISH)) return false;
    }
    return m_bEnemyRanAway != 0;
}

bool CBattle::IsGuestDown() const {
    return m_bExtraKnockedOut != 0;
}

bool CBattle::IsPartyEscaped() const {
    return m_bPartyEscaped != 0;
}

void CBattle::PhaseEndCheck() {
    if (m_nHoldPoint == 5) return;
    if (m_nStep == 0 && AnyUnitBusy()) return;
    bool over = true;
    // The order decides when several ends fall together: losing the guest, escaping and being
    // wiped out all come before a win, so if both sides fall in one turn the battle is lost.
    if (IsGuestDown())
        m_nResult = BATTLE_GUEST_DOWN;
    else if (IsPartyEscaped())
        m_nResult = BATTLE_ESCAPED;
    else if (IsPartyDown())
        m_nResult = BATTLE_WIPED_OUT;
    else if (IsNoEnemyLeft())
        m_nResult = (m_dwFlags & BATTLE_FLAG_FLED_WIN) ? BATTLE_WON_NO_ITEMS : BATTLE_WON;
    else if (AreAllEnemiesDown())
        m_nResult = m_bWonNoItems ? BATTLE_WON_NO_ITEMS : BATTLE_WON;
    else
        over = false;
    // Counted after the wait for busy units, so once per completed test. With a limit of 10 and a
    // count from 0, the tenth test ends the battle, and that result replaces even a win found
    // above.
    ++m_dwActions;
    if (IsTurnLimitReached()) {
        m_nResult = BATTLE_TURN_LIMIT;
        over = true;
    }
    if (over) {
        DebugLogPrintf("Battle: over, result %d after %u actions\n", m_nResult, m_dwActions);
        BtShowSBreakButtons(false);
        SetPhase(PHASE_RESULTS);
        m_nState = BATTLE_STATE_OVER;
        return;
    }
    for (int i = 0; i < BT_SIDE_UNITS; ++i) {
        SBtObjWork& u = ChrWork[i];
        if (!IsUnitPresent(u) || !HasCondition(&u, CONDITION_DRAWN)) continue;
        // A number outside the side units means nobody holds the unit's attention. The condition
        // ends in that case, and also when the unit that drew it is down or gone.
        const SBtObjWork* by = u.wDrawnBy < BT_SIDE_UNITS ? &ChrWork[u.wDrawnBy] : nullptr;
        if (!by || IsUnitDown(by)) ClearCondition(&u, CONDITION_DRAWN);
    }
    // Comes after the loop above so that the marks no longer show a condition just cleared.
    for (int i = 0; i < BT_SIDE_UNITS; ++i)
        if (IsUnitPresent(ChrWork[i])) ShowConditionMarks(&ChrWork[i]);
    for (int i = 0; i < 4; ++i) {
        SBtObjWork& u = ChrWork[i];
        // Every standing wearer in the four party slots gains the CP, not just the actor. The turn
        // that ends the battle gives none, as the phase has returned by then.
        if (IsUnitPresent(u) && !IsUnitDown(&u) && UnitWearsItem(&u, ITEM_CP_ACCESSORY))
            AddCP(&u, 3);
    }
    m_fPhaseTimer = 0;
    SetPhase(PHASE_TURN_START);
    m_byTurnUI = 1;
}
