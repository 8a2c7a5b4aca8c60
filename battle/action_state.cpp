/*
 * Carries a unit through its action states over many frames. A handler looks at wAlgoStep, does
 * the work of that step and stores the next one, so a wait for a script, a camera move or a timer
 * is just a return that is tried again on the next call. SetActionState is the usual way from
 * state to state and restarts the step at 0; moving, waiting and running away end in
 * ACT_STATE_AFTER, whose pause leads back to idle. Other functions start or break off states from
 * outside and check that a prepared craft still has a target.
 */
#include "battle/action_state.h"
#include "battle/enemy_ai.h"

#include "battle/action_area.h"
#include "battle/info_window.h"
#include "battle/at_bar.h"
#include "battle/battle.h"
#include "battle/condition.h"
#include "battle/damage_apply.h"
#include "battle/hit_delay.h"
#include "battle/hp_change.h"
#include "battle/route_search.h"
#include "battle/target_cursor.h"
#include "battle/unit_travel.h"
#include "core/common.h"
#include "core/data_tables.h"
#include "core/game_state.h"
#include "core/sound_effect.h"
#include "field/camera.h"
#include <algorithm>
#include <cstdio>

namespace {

int Slot(const SBtObjWork* u) {
    return u->wNo;
}

bool IsEnemySide(const SBtObjWork* u) {
    return !(u->wFlags & SIDE_PARTY);
}

void StopThreads(SBtObjWork* u) {
    g_Battle.StopScriptThreads(Slot(u), 255);
}

void StartMotion(SBtObjWork* u, WORD entry, BYTE option = 0) {
    g_Battle.StartUnitScript(Slot(u), entry, option, 0);
}

// Slots from BT_DISP_UNITS up count as idle without asking, so a state waiting for a motion does
// not hang on them.
bool BlockIdle(const SBtObjWork* u) {
    return Slot(u) >= BT_DISP_UNITS || g_Battle.IsScriptThreadIdle(Slot(u), -1);
}

bool CameraIdle() {
    for (BYTE s = 0; s < CAMERA_COMMAND_SLOTS; ++s)
        if (!g_Camera.IsCommandIdle(s)) return false;
    return true;
}

void CameraTargetTo(const float* p, const float* offset, DWORD ms) {
    const D3DXVECTOR3 goal(p[0] + offset[0], p[1] + offset[1], p[2] + offset[2]);
    g_Camera.StartTargetMove(&goal, ms, 0);
}

void ShowUnitText(const char* fmt, const SBtObjWork* u, float ms) {
    char text[128];
    std::snprintf(text, sizeof text, fmt, u->pDisp->szName);
    BtShowCaption(text, ms);
}

void EndAriaEffect(SBtObjWork* u) {
    if (u->hAriaEffect) BtEndEffect(u->hAriaEffect);
    u->hAriaEffect = 0;
}

// All units of a side down (present ones with HP 0 or dead).
bool SideDown(int first, int last) {
    for (int i = first; i <= last; ++i) {
        const SBtObjWork& u = ChrWork[i];
        if (IsUnitPresent(u) && u.stLive.dwHp > 0 && !HasCondition(&u, CONDITION_DEAD))
            return false;
    }
    return true;
}

bool HasPermanentVanish(const SBtObjWork* u) {
    for (const SBtCondSlot& c : u->aCond)
        if (c.dwMask == CONDITION_VANISH && c.byCountKind == 4) return true;
    return false;
}

void EndMove(SBtObjWork* unit) {
    StopThreads(unit);
    StartMotion(unit, 1);
    SetActionState(ACT_STATE_AFTER, unit);
}

} // namespace

// Damage is not stored in wPrevActState, so the state it broke into is still known. A caster hit
// in aria step 2 keeps previous state 6 and wPrevAlgoStep 2 while state 3 runs from step 0.
void SetActionState(WORD state, SBtObjWork* unit) {
    if (!unit) return;
    if (state != ACT_STATE_DAMAGE) unit->wPrevActState = state;
    unit->wPrevAlgoStep = unit->wAlgoStep;
    unit->wAlgoStep = 0;
    unit->wActState = state;
    if (state == ACT_STATE_AFTER) unit->bActionOver = 1;
}

// Starts motion 1 once; step 1 marks it as done. A unit that cannot act stays at step 0, so the
// motion starts on the first call after it recovers.
int IdleState(SBtObjWork* unit) {
    if (unit->stLive.dwHp == 0 || (unit->dwCondMask & CONDITION_MASK_CANNOT_ACT) ||
        unit->wAlgoStep != 0)
        return 0;
    StopThreads(unit);
    StartMotion(unit, 1);
    unit->wAlgoStep = 1;
    return 0;
}

// Starts the motion, waits for the script's signal, then for one second and the camera. Step 3 has
// no case, so afterwards the unit simply stays in this state until another one is set.
int AlgoAriaMagic(SBtObjWork* unit) {
    switch (unit->wAlgoStep) {
    case 0:
        g_GameState.dwState |= GS_FLAG_CAMERA_SCRIPT;
        BtCameraPreset(20, 500);
        DebugTrace("AlgoAriaMagic %d %d\n", Slot(unit), unit->byActAnim1);
        unit->bChargeResumed = 0;
        StopThreads(unit);
        StartMotion(unit, unit->byActAnim1);
        if (unit->wActType == 2 && IsEnemySide(unit))
            ShowUnitText("%sはアーツを使う準備をしている。\n", unit, 1500.0f);
        unit->wAlgoStep = 1;
        [[fallthrough]];
    case 1:
        if (!g_Battle.PopScriptSignal(Slot(unit), Slot(unit), -1, 1)) return 0;
        SetActionTimer(unit, 1000);
        unit->wAlgoStep = 2;
        [[fallthrough]];
    case 2:
        if (StepActionTimer(unit) && CameraIdle()) {
            unit->bActionOver = 1;
            unit->wAlgoStep = 3;
        }
        return 0;
    // After a hit the motion restarts and step 101 then does nothing, so the signal wait and
    // bActionOver are not run a second time.
    case ALGO_STEP_INTERRUPTED:
        DebugTrace("ダメージにより再詠唱\n");
        StopThreads(unit);
        StartMotion(unit, unit->byActAnim1, 1);
        unit->wAlgoStep = ALGO_STEP_INTERRUPTED + 1;
        return 0;
    default:
        return 0;
    }
}

// Steps run 0, 1, 3, 4, an optional 5, then 6, which is the finish below the switch. A unit with
// bDown set goes straight to 6 without camera or motion.
int DeathState(SBtObjWork* unit) {
    switch (unit->wAlgoStep) {
    case 0:
        if (unit->bDown) {
            unit->wAlgoStep = 6;
            break;
        }
        BtCameraOrbitMode();
        CameraTargetTo(UnitPos(unit), unit->pDisp->vOffset, 500);
        unit->wAlgoStep = 1;
        return 0;
    case 1:
        if (!g_Camera.IsCommandIdle(0)) return 0;
        // DieInit clears the conditions, so dead and vanish must be set after it. This path ends
        // without ReleaseUnit and without counting a fallen party member.
        if (HasPermanentVanish(unit)) {
            DieInit(unit);
            SetCondition(unit, 0, CONDITION_DEAD, 0, 0);
            SetCondition(unit, 0, CONDITION_VANISH, 0, 0);
            SetActionState(ACT_STATE_IDLE, unit);
            return 0;
        }
        StopThreads(unit);
        StartMotion(unit, 4);
        unit->wAlgoStep = 3;
        [[fallthrough]];
    case 3:
        if (Slot(unit) < BT_DISP_UNITS && !g_Battle.IsScriptThreadIdle(Slot(unit), 0)) return 0;
        unit->wAlgoStep = 4;
        [[fallthrough]];
    case 4:
        // If nobody on the unit's side is left standing, the finish waits another 500 ms.
        if (IsEnemySide(unit) ? SideDown(BT_ENEMY_FIRST, BT_SIDE_UNITS - 1)
                              : SideDown(0, BT_PARTY_SLOTS - 1)) {
            SetActionTimer(unit, 500);
            unit->wAlgoStep = 5;
            return 0;
        }
        unit->wAlgoStep = 6;
        break;
    case 5:
        if (!StepActionTimer(unit)) return 0;
        unit->wAlgoStep = 6;
        break;
    default:
        break;
    }
    if (unit->wAlgoStep != 6) return 0;
    // Read before ReleaseUnit, so the count below does not depend on what a released slot holds.
    const bool party = unit->wFlags & SIDE_PARTY;
    if (!(unit->wFlags2 & UNIT2_KEPT_AFTER_DEATH)) ReleaseUnit(Slot(unit));
    if (party) {
        ++g_Battle.m_byFallenParty;
        ++g_GameState.wBattleCounter; // the career count of party knock-outs, kept by the finish
    }
    SetCondition(unit, 0, CONDITION_DEAD, 0, 0);
    SetActionState(ACT_STATE_IDLE, unit);
    return 0;
}

// Does the one-time work of a knock-out. The guard on bDown and the dead condition keeps a second
// call from rolling another drop or taking CP again.
void DieInit(SBtObjWork* unit) {
    if (!unit || HasCondition(unit, CONDITION_DEAD) || unit->bDown) return;
    const int u = Slot(unit);
    unit->stLive.dwHp = 0;
    DebugTrace("DieInit %d %x\n", u, unit->wFlags);
    unit->pDisp->nMotionOverride = -1;
    SubCP(unit, 200, false);
    EndAriaEffect(unit);
    BtEndBalloons(unit);
    ClearAllConditions(unit);
    EndUnitEffect(unit, false, 255);
    if (g_Battle.m_dwSetNo < static_cast<DWORD>(BATTLE_SCRIPTED_SET) && !(unit->wFlags2 & 0x8000) &&
        (unit->wFlags & UNIT_GUEST))
        g_Battle.m_bExtraKnockedOut = 1;
    g_ActTurnWindow.RemoveUnit(unit);
    if (IsEnemySide(unit)) {
        BtRollItemDrop(unit);
        SBtObjWork* by = GetBtlUnit(unit->byLastAttacker);
        // A party attacker with the quartz regains 2 % of its maximum HP, cut to a whole number
        // and at least 1: 1240 gives 24, 30 gives 1.
        if (unit->byLastAttacker < BT_PARTY_SLOTS && by && IsUnitPresent(*by) &&
            UnitHasQuartz(by, QUARTZ_DRAIN_ON_KILL))
            AddHP(by, std::max<DWORD>(1, static_cast<DWORD>(by->stLive.dwHpMax * 0.02)));
    }
    if (unit->wFlags2 & UNIT2_SPECIAL_DOWN) g_Battle.m_bFlagUnitKnockedOut = 1;
    g_BtRule.abySelect[u] = 0;
    for (SBtObjWork& o : ChrWork)
        if (IsUnitPresent(o) && o.wLinkUnit == u) o.wLinkUnit = BT_NO_UNIT;
    unit->bDown = 1;
}

// Units with UNIT2_SMOOTH_TURN rely on script motion 2 and are done when the script is idle; the
// others are walked by StepWalk call by call. Both end in EndMove.
int MoveState(SBtObjWork* unit) {
    if (unit->wAlgoStep == 0) {
        g_GameState.dwState |= GS_FLAG_CAMERA_SCRIPT;
        StopThreads(unit);
        if (unit->wFlags2 & UNIT2_SMOOTH_TURN) {
            BtCameraPreset(6, 500);
            CameraTargetTo(unit->vTravelEnd, unit->pDisp->vOffset, 500);
            StartMotion(unit, 2);
        } else {
            g_Camera.ClearFocus();
            g_Camera.AddFocus(unit->wNo, "", 0);
            g_Camera.StartFocusView(150, 1.0f, 1.2f);
            StartMotion(unit, 2);
            const float to[3] = {unit->vTravelEnd[0], unit->vTravelEnd[1], unit->vTravelEnd[2]};
            StartWalkTo(unit, to);
        }
        unit->wAlgoStep = 1;
        return 0;
    }
    if (unit->wFlags2 & UNIT2_SMOOTH_TURN) {
        if (BlockIdle(unit)) EndMove(unit);
    } else if (StepWalk(unit)) {
        EndMove(unit);
    }
    return 0;
}

int RetreatState(SBtObjWork* unit) {
    if (unit->wAlgoStep == ALGO_STEP_INTERRUPTED) {
        // Written directly, because SetActionState would put the step back to 0; it goes on to 101
        // instead.
        unit->wActState = ACT_STATE_RETREATED;
        StartMotion(unit, 2);
        ++unit->wAlgoStep;
        return 0;
    }
    if (unit->wAlgoStep == 0) {
        BtAddBalloon(unit, 40, 43, 100, unit->pDisp->vOffset[1]);
        if (IsEnemySide(unit)) g_Battle.FindSafeTarget(unit, false);
        BtCameraPreset(12, 0);
        const float to[3] = {unit->vTravelEnd[0], unit->vTravelEnd[1], unit->vTravelEnd[2]};
        StartWalkTo(unit, to);
        unit->wAlgoStep = 1;
    }
    g_Camera.SetTarget(UnitPos(unit)[0], UnitPos(unit)[1], UnitPos(unit)[2]);
    if (StepWalk(unit)) {
        AddATDelay(Slot(unit), GetActionFields(GetMagicData(4)).wDelay);
        SetActionState(ACT_STATE_RETREATED, unit);
        // Must follow SetActionState, which has just reset the step to 0.
        unit->wAlgoStep = 1;
    }
    return 0;
}

void StartRunAway(SBtObjWork* unit) {
    if (unit->wFlags & SIDE_PARTY) {
        for (int i = 0; i < BT_PARTY_SLOTS; ++i)
            if (IsUnitPresent(ChrWork[i])) SetActionState(ACT_STATE_RUN_AWAY, &ChrWork[i]);
        g_Battle.m_bPartyEscaped = 1;
    } else {
        SetActionState(ACT_STATE_RUN_AWAY, unit);
        g_Battle.m_bEnemyRanAway = 1;
    }
}

int RunAwayState(SBtObjWork* unit) {
    switch (unit->wAlgoStep) {
    case 0:
        if (IsEnemySide(unit)) ShowUnitText("%sは逃げ出した。", unit, 800.0f);
        BtEndBalloons(unit);
        EndUnitEffect(unit, false, 255);
        ResetConditionsKeepDown(unit);
        BtFadeOutUnit(unit, 500.0f);
        SoundEffectPlay(525, 0, 0, 0, 0);
        unit->wAlgoStep = 1;
        [[fallthrough]];
    case 1:
        if (!BtIsUnitFadeDone(unit)) return 0;
        unit->wAlgoStep = 2;
        [[fallthrough]];
    case 2: {
        // The icon is looked up by unit pointer and the side is read before ReleaseUnit gives the
        // slot up; party members are not released.
        g_ActTurnWindow.RemoveUnit(unit);
        const bool enemy = IsEnemySide(unit);
        if (enemy) ReleaseUnit(Slot(unit));
        SetActionState(ACT_STATE_AFTER, unit);
        return 0;
    }
    default:
        return 0;
    }
}

// A waiting unit spends 500 ms here and then 800 ms in AfterActionState, about 1.3 seconds before
// it is idle.
int WaitState(SBtObjWork* unit) {
    if (unit->wAlgoStep == 0) {
        DebugTrace("%d は待機\n", Slot(unit));
        SetActionTimer(unit, 500);
        unit->wAlgoStep = 1;
        return 0;
    }
    if (StepActionTimer(unit)) SetActionState(ACT_STATE_AFTER, unit);
    return 0;
}

int AfterActionState(SBtObjWork* unit) {
    if (unit->wAlgoStep == 0) {
        SetActionTimer(unit, 800);
        unit->wAlgoStep = 1;
        return 0;
    }
    if (StepActionTimer(unit)) SetActionState(ACT_STATE_IDLE, unit);
    return 0;
}

// Leaves the state alone and returns 1 once the script is idle, so ending it is up to the caller.
int Motion8State(SBtObjWork* unit) {
    if (unit->wAlgoStep == 0) {
        StopThreads(unit);
        StartMotion(unit, 8);
        unit->wAlgoStep = 1;
    }
    return BlockIdle(unit) ? 1 : 0;
}

// Without reset only the effects end. A unit in the damage state keeps that state and its motion,
// but with wPrevActState 0 no cast is recorded to go back to.
void StopUnitAction(SBtObjWork* unit, bool reset) {
    if (!unit) return;
    EndAriaEffect(unit);
    EndUnitEffect(unit, false, 0);
    EndUnitEffect(unit, false, 1);
    if (!reset) return;
    if (unit->wActState != ACT_STATE_DAMAGE) {
        StartMotion(unit, 1);
        unit->wActState = ACT_STATE_IDLE;
    }
    unit->wPrevActState = 0;
}

// Shapes up to 9 aim at a unit, which may have fallen, vanished or moved away during the cast. The
// unit then turns to a newly selected target, or its action is stopped if there is none.
void CheckCraftTarget(SBtObjWork* unit) {
    if (!unit || !IsUnitPresent(*unit) ||
        (unit->wActState != ACT_STATE_ARIA && unit->wActState != ACT_STATE_CHARGE))
        return;
    WORD shape = 0;
    GetActionArea(unit, &shape, nullptr);
    if (shape > 9) return;
    const SBtObjWork* first = GetBtlUnit(unit->awTarget[0]);
    const WORD flags = GetUnitActionFlags(unit, unit->wActType);
    bool counts = first && IsUnitPresent(*first) && !HasCondition(first, CONDITION_VANISH) &&
                  (first->stLive.dwHp > 0 || (flags & 0x20));
    if (counts) {
        // Standing is not enough: the target must also be among the candidates, so these are
        // rebuilt, which overwrites m_Candidates and the highlight list.
        g_Battle.PrepareMoveMap(unit, true, true);
        g_Battle.BuildTargetCandidates(unit, unit->wActType);
        counts = IsUnitTargetable(g_Battle.m_Candidates, first->wNo);
    }
    if (counts) return;
    DebugTrace("クラフト発動[%d] ターゲットがいないので再選択\n", Slot(unit));
    if (ReselectCraftTarget(unit, 0)) {
        TurnToUnit(unit, unit->awTarget[0], true);
        return;
    }
    DebugTrace("クラフト発動 再選択できなかった\n");
    StopUnitAction(unit, true);
}

// flag 0 accepts shapes above 9 as they are, since they do not aim at a unit; another value forces
// a new selection.
bool ReselectCraftTarget(SBtObjWork* unit, int flag) {
    if (!unit) return false;
    WORD shape = 0;
    GetActionArea(unit, &shape, nullptr);
    if (flag == 0 && shape > 9) return true;
    const SBtActionEntry* entry = &unit->AttackUse;
    const int i = unit->nUseIndex;
    if (i >= 0) {
        if (unit->wActType == 2 && i < BT_ARTS_USE) entry = &unit->aMagicUse[i];
        if (unit->wActType == 3 && i < BT_CRAFTS_USE) entry = &unit->aCraftUse[i];
        if (unit->wActType == 4 && i < BT_SCRAFTS_USE) entry = &unit->aSCraftUse[i];
    }
    g_Battle.PrepareMoveMap(unit, true, true);
    return SelectActionTarget(unit, entry->byTargetKind, unit->wUseMagic, unit->wActType,
                              const_cast<SBtActionEntry*>(entry));
}
