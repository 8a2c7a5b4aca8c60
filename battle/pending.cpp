#include "battle/pending.h"

#include "battle/at_bar.h"
#include "battle/action_state.h"
#include "battle/battle.h"
#include "battle/battle_overlay.h"
#include "battle/battle_command.h"
#include "battle/condition.h"
#include "battle/hit_delay.h"
#include "battle/target_cursor.h"
#include "battle/unit_travel.h"
#include "field/camera.h"
#include "core/common.h"
#include "core/debug_log.h"
#include "core/frame_timer.h"
#include "core/game_state.h"
#include "core/input.h"
#include "core/mouse_cursor.h"
#include "field/camera.h"
#include "field/frame_draw.h"
#include "render/device_mngr.h"
#include "render/effect_work.h"
#include "render/screenshot.h"
#include "ui/menu_loop.h"
#include "ui/window.h"
#include "ui/window_surface.h"
#include "ui/pending.h"
#include <cstring>


// system variables
int32_t GetBattleSysVariable() {
    return 0;
}


// cut-ins
void InitCutIns() {}
void ClearCutIns() {}
void UpdateCutIns(float) {}
void DrawCutIns() {}

// game over
void GameOver::Reset() {}
bool GameOver::Update(float) {
    return false;
}
void GameOver::Draw() {}

// battle drawing and units
void DrawTutorialPointer() {}
void BattleBreakMap_Draw() {}

// crafts
bool IsGradedCraftNo(int craft) {
    return craft >= 140 && craft <= 142;
}
bool IsSCraftNo(int craft) {
    return craft >= 230 && craft <= 283;
}

// hit rules' services
namespace {
void LogOnce(bool& done, const char* what) {
    if (done) return;
    done = true;
    DebugLogPrintf("Battle: %s not built yet\n", what);
}
bool s_abLogged[32];
} // namespace
void BtSepithOnHit(SBtObjWork*) {
    LogOnce(s_abLogged[10], "sepith on hit");
}
void BtUnitStateRoutine(SBtObjWork* unit, const char* name) {
    if (unit) SetActionState(ACT_STATE_AFTER, unit); // a unit that stayed busy would hold the turn
    static char s_logged[32][24];
    for (auto& n : s_logged) {
        if (std::strncmp(n, name, sizeof n - 1) == 0) return;
        if (n[0] == 0) {
            std::strncpy(n, name, sizeof n - 1);
            DebugLogPrintf("Battle: action state %s not built yet\n", name);
            return;
        }
    }
}
void BtOnHitReactions(SBtObjWork*, SBtObjWork*) {
    LogOnce(s_abLogged[13], "passive on-hit reactions");
}
void BtRollItemDrop(SBtObjWork*) {
    LogOnce(s_abLogged[11], "item drops");
}
// Until the enemy AI lands: the first candidate the target cursor would offer.
bool BtSelectActionTarget(SBtObjWork* unit, const void*, WORD, WORD kind) {
    LogOnce(s_abLogged[12], "the AI's target choice");
    g_Battle.BuildTargetCandidates(unit, kind);
    if (g_Battle.m_Candidates.wCount == 0) return false;
    for (WORD& t : unit->awTarget)
        t = BT_NO_UNIT;
    unit->awTarget[0] = g_Battle.m_Candidates.apUnit[0]->wNo;
    unit->byTargetCount = 1;
    return true;
}

// --- action runners ---
namespace {
bool MotionIdle(const SBtObjWork* u) {
    return u->wNo >= BT_DISP_UNITS || g_Battle.IsScriptThreadIdle(u->wNo, 0);
}
void EndRunner(SBtObjWork* u) {
    g_Camera.ResetCommands();
    g_Camera.StopFollowChr();
    SetActionState(ACT_STATE_AFTER, u);
}
} // namespace

// The generic attack: a run to the first target (unless the area needs none), the hit motion
// (entry 5, whose script applies the hits) after the hit check, the end once it is idle. An
// attack entry with its own motion plays that entry in place.
void RunAttackAction(SBtObjWork* unit) {
    if (!unit) return;
    LogOnce(s_abLogged[14], "the magic algorithms (a stand-in attack runs)");
    SBtObjWork* first = GetBtlUnit(unit->awTarget[0]);
    if (unit->wActType != 0 || !first || !IsUnitPresent(*first)) {
        EndRunner(unit);
        return;
    }
    const BYTE own = unit->AttackUse.byAnim2;
    switch (unit->wAlgoStep) {
    case 0:
        g_GameState.dwState |= GS_FLAG_CAMERA_SCRIPT;
        unit->wAlgoStep = own ? 10 : 3;
        return;
    case 3: {
        WORD shape = 0;
        GetActionArea(unit, &shape, nullptr);
        if (shape == 4 || shape == 5 || shape == 13 || shape == 14) {
            unit->wAlgoStep = 5;
            return;
        }
        g_Battle.StopScriptThreads(unit->wNo, 255);
        g_Battle.StartUnitScript(unit->wNo, 2, 0, 0);
        g_Camera.ResetCommands();
        g_Camera.ClearFocus();
        g_Camera.AddFocus(unit->wNo, "", 0);
        g_Camera.StartFocusView(100, 1.0f, 1.2f);
        StartRunToTarget(unit, -1.0f);
        unit->wAlgoStep = 4;
        return;
    }
    case 4:
        if (StepWalk(unit)) unit->wAlgoStep = 5;
        return;
    case 5:
        TurnToUnit(unit, unit->awTarget[0], true);
        HitCheckAll(unit);
        g_Battle.StopScriptThreads(unit->wNo, 255);
        g_Battle.StartUnitScript(unit->wNo, 5, 0, 0);
        unit->wAlgoStep = 6;
        return;
    case 6:
        if (MotionIdle(unit)) EndRunner(unit);
        return;
    case 10:
        HitCheckAll(unit);
        g_Battle.StopScriptThreads(unit->wNo, 255);
        g_Battle.StartUnitScript(unit->wNo, own, 0, 0);
        unit->wAlgoStep = 6;
        return;
    default:
        EndRunner(unit);
        return;
    }
}
void RunMagicAction(SBtObjWork* unit) {
    LogOnce(s_abLogged[15], "arts release");
    if (unit) EndRunner(unit);
}
void RunCraftAction(SBtObjWork* unit) {
    LogOnce(s_abLogged[16], "crafts after their preparation");
    if (unit) EndRunner(unit);
}
void RunSCraftAction(SBtObjWork* unit) {
    LogOnce(s_abLogged[17], "S-crafts");
    if (unit) EndRunner(unit);
}
void RunItemAction(SBtObjWork* unit) {
    LogOnce(s_abLogged[18], "items in battle");
    if (unit) EndRunner(unit);
}

// --- the turn's services ---
void BtStandInDecide(SBtObjWork* unit) {
    if (!unit) return;
    unit->wActType = 0;
    unit->wUseMagic = unit->AttackUse.wNumber; // the candidates follow the action's reach
    g_Battle.PrepareMoveMap(unit, true, true);
    g_Battle.BuildTargetCandidates(unit, 0);
    SBtObjWork* best = nullptr;
    float bestD = 0;
    for (WORD i = 0; i < g_Battle.m_Candidates.wCount; ++i) {
        SBtObjWork* c = g_Battle.m_Candidates.apUnit[i];
        if (!c || !c->pDisp || !unit->pDisp) continue;
        const float dx = c->pDisp->vPos[0] - unit->pDisp->vPos[0];
        const float dz = c->pDisp->vPos[2] - unit->pDisp->vPos[2];
        const float d = dx * dx + dz * dz;
        if (!best || d < bestD) best = c, bestD = d;
    }
    if (!best) {
        // Nobody in reach: a move toward the nearest foe, or a wait when there is none.
        const bool party = unit->wFlags & SIDE_PARTY;
        SBtObjWork* foe = nullptr;
        for (int i = 0; i < BT_SIDE_UNITS; ++i) {
            SBtObjWork& o = ChrWork[i];
            if (!IsUnitPresent(o) || IsUnitDown(&o) || o.stLive.dwHp == 0 ||
                ((o.wFlags & SIDE_PARTY) != 0) == party || !o.pDisp)
                continue;
            const float dx = o.pDisp->vPos[0] - unit->pDisp->vPos[0];
            const float dz = o.pDisp->vPos[2] - unit->pDisp->vPos[2];
            if (!foe || dx * dx + dz * dz < bestD) foe = &o, bestD = dx * dx + dz * dz;
        }
        if (!foe) {
            DebugLogPrintf("Battle: unit %d has no foe and waits\n", unit->wNo);
            g_Battle.PassTurn(unit);
            return;
        }
        MoveTowardUnit(unit, foe);
        unit->wActType = 1;
        unit->wUseMagic = 0;
        unit->wMoveTarget = foe->wNo;
        DebugLogPrintf("Battle: unit %d moves toward unit %d (%.1f %.1f) -> (%.1f %.1f)\n", unit->wNo, foe->wNo, unit->pDisp->vPos[0], unit->pDisp->vPos[2], unit->vTravelEnd[0], unit->vTravelEnd[2]);
        SetActionState(ACT_STATE_MOVE, unit);
        PreviewInit(unit, 1, 0);
        return;
    }
    for (WORD& t : unit->awTarget)
        t = BT_NO_UNIT;
    unit->awTarget[0] = best->wNo;
    unit->byTargetCount = 1;
    unit->byTargetIndex = 0;
    unit->wActType = 0;
    unit->wUseMagic = unit->AttackUse.wNumber;
    unit->nUseIndex = -1;
    DebugLogPrintf("Battle: unit %d attacks unit %d\n", unit->wNo, best->wNo);
    SetActionState(5, unit);
    PreviewInit(unit, 0, unit->wUseMagic);
}
void ThinkEnemy(SBtObjWork* unit) {
    LogOnce(s_abLogged[19], "the enemy AI (a stand-in attacks the nearest foe)");
    BtStandInDecide(unit);
}
void AddGetExp(int unit, WORD n) {
    DebugTrace("AddGetExp chr[%d] Exp[%d] =+ %d\n", unit, 0, n);
}
bool BattleFinish() {
    CBattle& b = g_Battle;
    BtCloseBattleWindows();
    b.Release();
    std::memcpy(&g_GameState, &g_GameStateBattle, sizeof g_GameState);
    g_GameState.dwState &= ~(GS_FLAG_BATTLE_REQUEST | GS_FLAG_IN_BATTLE);
    DebugLogPrintf("BattleFinish ENd\n");
    return true;
}
bool CBattle::RunResults() {
    static bool s_logged;
    LogOnce(s_logged, "the result screens");
    return false;
}
bool BtPassiveResurrect(SBtObjWork*) {
    return false;
}
void BtRunPendingEffectEnd() {}

// --- chain crafts ---
void CBattle::PhaseChainCraft() {
    static bool s_logged;
    LogOnce(s_logged, "chain crafts");
    SetPhase(PHASE_ACTION_RUN);
}
// Until the tutorial pages land: the page is marked seen and the battle goes on where it was.
void CBattle::PhaseTutorial() {
    DebugLogPrintf("Battle: tutorial page %u not built yet\n", m_wTutorialPage);
    m_dwFlags &= ~BATTLE_FLAG_PAUSED;
    SetPhase(m_nSavedPhase, m_nSavedStep);
}
void BtMonsterStep(int kind, SBtObjWork*) {
    DebugLogPrintf("Battle: monster step %d not built yet\n", kind);
}
void BtFrameEffect(SBtObjWork*, const char* frame) {
    DebugLogPrintf("Battle: frame effect on %s not built yet\n", frame);
}
void CraftEnd(bool) {
    LogOnce(s_abLogged[20], "the restore of positions after a craft");
}
void BtShowCutIn(const char* name) {
    DebugLogPrintf("Battle: cut-in %s not built yet\n", name);
}
void BtSCraftChips(SBtObjWork*, bool) {
    LogOnce(s_abLogged[21], "S-craft chips");
}
void BtAfterImage(SBtObjWork*, bool, WORD, WORD) {
    LogOnce(s_abLogged[22], "after-images");
}
