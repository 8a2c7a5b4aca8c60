/*
 * Carries out the battle's armed post-effect on the acting unit's targets, advancing it by one
 * step per call. The shared state in m_TPoint goes from 0 (gather the targets) to 1 (move them) to
 * POST_STEP_DONE, after which RunPostEffect disarms the kind. Floor break and summon finish within
 * a single call. The target list is one static array, filled at state 0 and valid until the effect
 * ends, so two effects cannot run side by side.
 */
#include "battle/post_effect.h"

#include "battle/action_state.h"
#include "battle/at_bar.h"
#include "battle/battle.h"
#include "battle/break_map.h"
#include "battle/enemy_ai.h"
#include "battle/hit_delay.h"
#include "battle/route_search.h"
#include "battle/summon.h"
#include "battle/unit_display.h"
#include "battle/unit_travel.h"
#include "core/common.h"
#include "core/debug_log.h"
#include "core/frame_timer.h"
#include "core/system.h"
#include "render/vec_math.h"
#include <cmath>

namespace {

constexpr float kMilli = 0.001f;
constexpr WORD DISP_SHADOW_OFF = 0x0010;
constexpr int NAMED_SUMMON_SLOT = 16;

// Pull and blow keep start and end as offsets from the target cell and use fElapsed; the
// knock-back stores board positions and leaves the timing to the slide.
struct SPostTarget {
    SBtObjWork* pUnit;
    float afStart[3];
    float afEnd[3];
    float fElapsed;
    BYTE bDone;
};
SPostTarget s_aTarget[BT_TARGETS];
int s_nTargets;
EffectHandle s_ahWarp[BT_TARGETS];

float StepMs() {
    return g_FrameTimer.m_fStepTime;
}

bool Movable(const SBtObjWork* t) {
    return t && IsUnitPresent(*t) && t->pDisp && !(t->wFlags2 & UNIT2_POST_IMMOVABLE);
}

// Setting both travel ends to the new position leaves no old journey that could carry the unit
// away from it.
void PlaceAt(SBtObjWork* t, float x, float y, float z) {
    SetUnitPos(t, x, y, z);
    for (int i = 0; i < 3; ++i)
        t->vTravelStart[i] = t->vTravelEnd[i] = UnitPos(t)[i];
}

// 1 and 2: the targets move from where they stand to the end offset from the target cell,
// turning about it and rising.
void PullOrBlow(SBtObjWork* unit, WORD kind) {
    auto& tp = g_Battle.m_TPoint;
    // The target cell is read again on each call, and the stored offsets are relative to it, so it
    // must stay the same while the effect runs.
    const float cx = unit->nTargetX, cz = unit->nTargetY;
    const float duration = static_cast<float>(tp.anParam[0]);
    if (tp.wState == 0) {
        s_nTargets = 0;
        for (int i = 0; i < unit->byTargetCount && i < BT_TARGETS; ++i) {
            SBtObjWork* t = GetBtlUnit(unit->awTarget[i]);
            if (!Movable(t)) continue;
            SPostTarget& p = s_aTarget[s_nTargets++];
            // Clearing the record also sets the end offset to zero, which for a pull is the target
            // cell itself. A blow overwrites it with a point 2 units further along z.
            p = SPostTarget{};
            p.pUnit = t;
            p.afStart[0] = UnitPos(t)[0] - cx;
            p.afStart[1] = UnitPos(t)[1];
            p.afStart[2] = UnitPos(t)[2] - cz;
            if (kind == POST_BLOW_AWAY) {
                p.afEnd[0] = p.afStart[0];
                p.afEnd[2] = p.afStart[2] + 2.0f;
            } else {
                t->pDisp->wDispFlags |= DISP_SHADOW_OFF;
            }
        }
        tp.wState = 1;
    }
    // Stays true when no target could be moved, so the effect then ends in this same call instead
    // of hanging.
    bool all = true;
    for (int i = 0; i < s_nTargets; ++i) {
        SPostTarget& p = s_aTarget[i];
        if (p.bDone) continue;
        SBtObjWork* t = p.pUnit;
        p.fElapsed += StepMs();
        // A duration of zero or less counts as finished at once and avoids the division.
        const float f = duration > 0.0f ? p.fElapsed / duration : 1.0f;
        if (f >= 1.0f) {
            // The end is set exactly and on the floor, whatever turn and height the last step had
            // reached.
            PlaceAt(t, cx + p.afEnd[0], 0.0f, cz + p.afEnd[2]);
            t->pDisp->wDispFlags &= ~DISP_SHADOW_OFF;
            p.bDone = 1;
            continue;
        }
        D3DXVECTOR3 v(p.afStart[0] + (p.afEnd[0] - p.afStart[0]) * f, 0.0f,
                      p.afStart[2] + (p.afEnd[2] - p.afStart[2]) * f);
        // The angle is the product of two values that both grow with time, so the spin speeds up:
        // with a duration of 1000, 500 ms gives 0.5 * 500 = 250, and 1000 ms would give 1000.
        const float turn = f * p.fElapsed;
        RotateY(&v, kind == POST_PULL_IN ? turn : -turn);
        // The rise adds to the height of the previous step and is scaled by f, so it starts
        // slowly. A rise speed of 100 over a 16 ms step at f 0.5 adds 0.1 * 16 * 0.5 = 0.8.
        const float y = UnitPos(t)[1] + tp.anParam[1] * kMilli * StepMs() * f;
        PlaceAt(t, cx + v.x, y, cz + v.z);
        const float limit = tp.anParam[2] * kMilli;
        // A blown target that passes the height limit ends early at its landing point; a limit of
        // 0 turns this test off.
        if (kind == POST_BLOW_AWAY && limit > 0.0f && y > limit) {
            PlaceAt(t, cx + p.afEnd[0], 0.0f, cz + p.afEnd[2]);
            p.bDone = 1;
            continue;
        }
        all = false;
    }
    if (all) tp.wState = POST_STEP_DONE;
}

// 3: each movable target slides away from the target cell along a lane of POST_LANE_LENGTH, as
// far as it can stand cell by cell.
void KnockBackLane(SBtObjWork* unit) {
    auto& tp = g_Battle.m_TPoint;
    if (tp.wState == 0) {
        s_nTargets = 0;
        for (int i = 0; i < unit->byTargetCount && i < BT_TARGETS; ++i) {
            SBtObjWork* t = GetBtlUnit(unit->awTarget[i]);
            if (!Movable(t) || GetUnitMOV(t) <= 0.0f) continue;
            const float* p = UnitPos(t);
            float dx = p[0] - unit->nTargetX, dz = p[2] - unit->nTargetY;
            const float len = std::sqrt(dx * dx + dz * dz);
            // A target standing on the target cell gives no direction, and dividing by its length
            // would fail, so the acting unit's facing in degrees is used instead.
            if (len < 0.001f) {
                const float a = unit->pDisp ? unit->pDisp->fFacing * 3.14159265f / 180.0f : 0.0f;
                dx = std::sin(a), dz = std::cos(a);
            } else {
                dx /= len, dz /= len;
            }
            g_Battle.PrepareMoveMap(t, false, false);
            // Starts as the target's own place, so a target blocked at the first step gets a slide
            // that leads nowhere.
            float best[3] = {p[0], 0.0f, p[2]};
            for (int d = 1; d <= static_cast<int>(POST_LANE_LENGTH); ++d) {
                // Each step is rounded to a cell, and a cell can come up twice. From (5, 5) with
                // the target cell at (2, 1) the direction is (0.6, 0.8), and the lane runs (6, 6),
                // (6, 7), (7, 7), (7, 8), (8, 9). The first cell that is off the board or cannot
                // be stood on ends it, even if later ones are free.
                const float q[3] = {std::round(p[0] + dx * d), 0.0f, std::round(p[2] + dz * d)};
                if (!IsOnBoard(static_cast<int>(q[0]), static_cast<int>(q[2])) ||
                    !g_Battle.CanStandAt(t, q, true))
                    break;
                best[0] = q[0], best[2] = q[2];
            }
            StartSlide(t, best[0], 0.0f, best[2], 8.0f);
            t->vTravelEnd[0] = best[0], t->vTravelEnd[2] = best[2];
            s_aTarget[s_nTargets++] = SPostTarget{t, {p[0], 0, p[2]}, {best[0], 0, best[2]}, 0, 0};
        }
        tp.wState = 1;
    }
    bool all = true;
    for (int i = 0; i < s_nTargets; ++i) {
        SPostTarget& p = s_aTarget[i];
        if (p.bDone) continue;
        if (StepSlide(p.pUnit))
            p.bDone = 1;
        else
            all = false;
    }
    if (all) tp.wState = POST_STEP_DONE;
}

// 5: the floor breaks at the unit's target (the break map's cells leave the floor and are
// blocked).
void FloorBreak(SBtObjWork* unit) {
    BattleBreakMap_Break(unit);
    g_Battle.m_TPoint.wState = POST_STEP_DONE;
}

void RandomWarp(SBtObjWork* unit) {
    auto& tp = g_Battle.m_TPoint;
    if (tp.wState == 0) {
        DebugLogPrintf("ランダムランダムランダム\n");
        s_nTargets = 0;
        for (int i = 0; i < unit->byTargetCount && i < BT_TARGETS; ++i) {
            SBtObjWork* t = GetBtlUnit(unit->awTarget[i]);
            if (!Movable(t)) continue;
            // One effect is started before the move and another after it, marking both the old and
            // the new place.
            BtStartUnitEffect(POST_WARP_EFFECT, t, 1.0f);
            PlaceUnitRandom(t, false);
            // Puts the unit on the floor and brings its travel ends to the new cell.
            PlaceAt(t, UnitPos(t)[0], 0.0f, UnitPos(t)[2]);
            s_ahWarp[s_nTargets++] = BtStartUnitEffect(POST_WARP_EFFECT, t, 1.0f);
        }
        tp.wState = 1;
        return;
    }
    // The unit effects give no playing state: the warp ends the frame after the moves.
    tp.wState = POST_STEP_DONE;
}

void NamedSummon() {
    SBtObjWork& s = ChrWork[NAMED_SUMMON_SLOT];
    SBtDispWork& d = g_BtDispWork[NAMED_SUMMON_SLOT];
    // The slot is made present and its two records are linked to each other before the scripts,
    // the turn delay and the action state are set up for it.
    s.wFlags &= ~UNIT_EMPTY;
    d.wDispFlags &= ~(DISP_HIDDEN | DISP_NOT_DRAWN);
    s.wNo = NAMED_SUMMON_SLOT;
    s.pDisp = &d;
    d.pUnit = &s;
    g_Battle.StartUnitScript(NAMED_SUMMON_SLOT, 0, 0, 0);
    g_Battle.StartUnitScript(NAMED_SUMMON_SLOT, 1, 0, 0);
    AddATDelay(NAMED_SUMMON_SLOT, 20);
    SetActionState(ACT_STATE_AFTER, &s);
    g_ActTurnWindow.Add2(&s, 0);
    DebugLogPrintf("Battle: %s is summoned\n", d.szName);
    g_Battle.m_TPoint.wState = POST_STEP_DONE;
}

} // namespace

// Replaces whatever was armed, even halfway through, and restarts at state 0. The three values
// matter to pull and blow; the other kinds do not read them.
void ArmPostEffect(WORD kind, int32_t durationMs, int32_t riseSpeed, int32_t heightLimit) {
    g_Battle.m_TPoint = {0, kind, {durationMs, riseSpeed, heightLimit}};
}

void RunPostEffect(SBtObjWork* unit) {
    auto& tp = g_Battle.m_TPoint;
    // Without a unit the effect stays armed and waits for a later call.
    if (tp.wKind == 0 || !unit) return;
    switch (tp.wKind) {
    case POST_PULL_IN:
    case POST_BLOW_AWAY:
        PullOrBlow(unit, tp.wKind);
        break;
    case POST_KNOCK_BACK:
        KnockBackLane(unit);
        break;
    case POST_FLOOR_BREAK:
        FloorBreak(unit);
        break;
    case POST_RANDOM_WARP:
        RandomWarp(unit);
        break;
    case POST_NAMED_SUMMON:
        NamedSummon();
        break;
    // An unknown kind is disarmed, so it cannot stay armed for good.
    default:
        tp.wKind = 0;
        tp.wState = 0;
        return;
    }
    if (tp.wState == POST_STEP_DONE) {
        tp.wKind = 0;
        tp.wState = 0;
    }
}
