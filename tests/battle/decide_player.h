// The player of the headless sample battle (its test and its benchmark): decide pressed at every
// step of a member's command and of the result screens, so each member attacks the target the
// cursor starts on; with nobody in reach the move cursor goes toward the nearest foe.
#pragma once

#include "battle/battle.h"
#include "battle/battle_unit.h"
#include "battle/target_cursor.h"
#include "core/frame_timer.h"
#include "core/input.h"

// The S-craft each member learns at level 36 in the sample.
inline constexpr WORD kLevel36SCraft[4] = {231, 238, 243, 248};

// A move cursor's cell: the reachable cell nearest the nearest foe.
inline void ToNearestFoe(SBtObjWork* u) {
    if (!u) return;
    const SBtObjWork* foe = nullptr;
    float best = 0;
    for (int i = BT_ENEMY_FIRST; i < BT_SIDE_UNITS; ++i) {
        const SBtObjWork& o = ChrWork[i];
        if (!IsUnitPresent(o) || IsUnitDown(&o)) continue;
        const float dx = o.pDisp->vPos[0] - u->pDisp->vPos[0],
                    dz = o.pDisp->vPos[2] - u->pDisp->vPos[2];
        if (!foe || dx * dx + dz * dz < best) foe = &o, best = dx * dx + dz * dz;
    }
    if (!foe) return;
    g_Battle.PrepareMoveMap(u, true, true);
    MoveTowardUnit(u, foe);
    g_Battle.m_anCursorCell[0] = static_cast<SHORT>(u->vTravelEnd[0]);
    g_Battle.m_anCursorCell[1] = static_cast<SHORT>(u->vTravelEnd[2]);
}

// The frame timer moved on by ms, and the player's keys for the coming update step.
inline void DecideForStep(float ms = FRAME_STEP_MAX) {
    g_FrameTimer.m_fStepTime = ms;
    g_FrameTimer.m_dPlayTime += ms;
    g_FrameTimer.m_dwPlayTime = static_cast<DWORD>(g_FrameTimer.m_dPlayTime);
    const int p = g_Battle.m_nPhase;
    const bool choosing = g_Battle.m_nState == BATTLE_STATE_TURNS &&
                          (p == PHASE_COMMAND_MENU || p == PHASE_TARGET_SETUP ||
                           p == PHASE_TARGET_CURSOR || p == PHASE_MOVE_CURSOR);
    g_bCursorInUse = 0; // keys only
    if (choosing && p == PHASE_MOVE_CURSOR) ToNearestFoe(GetBtlUnit(g_Battle.m_nActor));
    // The result screens go on by a press each.
    g_dwButtonTrig = choosing || g_Battle.m_nState == BATTLE_STATE_RESULTS ? BTN_DECIDE : 0;
}
