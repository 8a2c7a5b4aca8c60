/*
 * Moves and turns battle units over time. A start function stores the start, the goal and a
 * duration in milliseconds in the unit; the matching step function adds the frame time and sets
 * position or facing from the share that has elapsed. The kinds of travel share these fields, so a
 * new start overwrites a running travel, and each start must be followed by its own step function.
 * Walks and runs first prepare the battle's move map and search a route, then take it leg by leg.
 * Facing is written straight into the display record, so a unit that turns needs a pDisp.
 */
#include "battle/unit_travel.h"

#include "battle/battle.h"
#include "battle/condition.h"
#include "battle/hit_delay.h"
#include "battle/route_search.h"
#include "core/common.h"
#include "core/debug_log.h"
#include "core/frame_timer.h"
#include "render/vec_math.h"
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

float FrameMs() {
    return g_FrameTimer.m_fStepTime;
}

void Copy3(float* to, const float* from) {
    to[0] = from[0], to[1] = from[1], to[2] = from[2];
}

float Length3(const float* a, const float* b) {
    return GetDistance(a[0], a[1], a[2], b[0], b[1], b[2]);
}

// trunc(distance / speed x 1000); a unit that cannot move arrives at once.
int32_t LegTime(float distance, float speed) {
    // Written as a negation so that a NaN speed is caught along with zero and negative ones.
    if (!(speed > 0.0f)) return 0;
    const double ms = static_cast<double>(distance) / speed * 1000.0;
    // A cast of a value beyond the int32_t range is undefined, so very long times are capped below
    // it. In the normal case a distance of 3 at speed 4 gives 750 ms.
    return ms >= 2e9 ? 2000000000 : static_cast<int32_t>(ms);
}

void SetPos(SBtObjWork* u, const float* p) {
    SetUnitPos(u, p[0], p[1], p[2]);
}

void Face(SBtObjWork* u, float angle) {
    u->pDisp->fFacing = angle;
}

float Facing(const SBtObjWork* u) {
    return u->pDisp->fFacing;
}

// Needs vTravelStart, vWalkTo and fTravelSpeed to be set already. The two angles serve StepWalk's
// smooth turn; without that flag StepWalk works out the facing itself.
void StartLeg(SBtObjWork* unit) {
    unit->nTravelTime = LegTime(Length3(unit->vWalkTo, unit->vTravelStart), unit->fTravelSpeed);
    unit->fTravelElapsed = 0.0f;
    unit->fStartAngle = Facing(unit);
    unit->fEndAngle = CBattle::RouteTurnAngle(unit);
}

// KT4_TRACE_ROUTES: every route a unit sets out on, its cells from the start to the end.
void TraceRoute(const SBtObjWork* unit) {
    // The environment is read once, at the first route, so a later change to the variable has no
    // effect.
    static const bool trace = std::getenv("KT4_TRACE_ROUTES") != nullptr;
    // The upper bound also protects the text buffer below, which is sized for BT_ROUTE_POINTS
    // entries.
    if (!trace || unit->nRouteCount <= 0 || unit->nRouteCount > BT_ROUTE_POINTS) return;
    char text[BT_ROUTE_POINTS * 16 + 1]; // " (-32768 -32768)" at most a point
    int at = 0;
    text[0] = 0;
    // The route is stored from its end to its start, so it is printed from the last index down.
    for (int i = unit->nRouteCount - 1; i >= 0; --i)
        at += std::snprintf(text + at, sizeof text - at, " (%d %d)", unit->anRoute[i][0],
                            unit->anRoute[i][1]);
    char line[sizeof text + 32];
    std::snprintf(line, sizeof line, "Battle: unit %d route%s\n", unit->wNo, text);
    DebugLogWrite(line);
}

void StartRoute(SBtObjWork* unit, const float point[3], float speed) {
    TraceRoute(unit);
    Copy3(unit->vTravelEnd, point);
    Copy3(unit->vTravelStart, UnitPos(unit));
    // Must come before StartLeg, which measures the first leg up to vWalkTo.
    CBattle::NextRoutePoint(unit);
    unit->fTravelSpeed = speed;
    StartLeg(unit);
}

// Steps in x and z, 45 degrees apart, starting at +z. The ninth entry repeats the first, so an
// angle just short of a full circle needs no wrap of the index: 350 gives (350 + 22.5) / 45 =
// 8.27, entry 8, again +z.
constexpr int kKnockStep[9][2] = {{0, 1},   {1, 1},  {1, 0},  {1, -1}, {0, -1},
                                  {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}};

} // namespace

// Finds the launch speed that reaches height h and the time until the unit comes down at the
// destination. With h = 1, normal gravity and a level destination, V is 4.43 and the jump lasts
// 903 ms.
int32_t StartJump(SBtObjWork* unit, const float* end, float h, float s) {
    unit->fTravelElapsed = 0.0f;
    Copy3(unit->vTravelStart, UnitPos(unit));
    Copy3(unit->vTravelEnd, end ? end : UnitPos(unit));
    // StepJump must be given the same scale, or its arc will not meet the destination at the end
    // of the time computed here.
    const float g = s * BT_GRAVITY;
    const float dy = unit->vTravelEnd[1] - unit->vTravelStart[1];
    if (h < 0.0f) h = 0.0f;
    if (dy > h) h = dy; // the jump reaches at least the destination
    // Without downward gravity there is no arc. The zero duration makes the first StepJump place
    // the unit at its destination.
    if (!(g > 0.0f)) {
        unit->fJumpSpeed = 0.0f;
        unit->nTravelTime = 0;
        return 0;
    }
    const float V = std::sqrt(2.0f * g * h);
    unit->fJumpSpeed = V;
    const float up = V / g;
    float seconds;
    // For a higher destination, the fall from the top covers only h - dy. Otherwise the unit is
    // back at its starting height after 2 * up, still moving at V, and falls the rest: with h = 1
    // and dy = -1 that adds 187 ms, 1090 in all.
    if (dy > 0.0f)
        seconds = up + std::sqrt(2.0f * g * (h - dy)) / g;
    else
        seconds = 2.0f * up + (std::sqrt(2.0f * g * std::fabs(dy) + V * V) - V) / g;
    unit->nTravelTime = static_cast<int32_t>(seconds * 1000.0f);
    return unit->nTravelTime;
}

int32_t StartJumpBy(SBtObjWork* unit, const float offset[3], float h, float s) {
    const float* p = UnitPos(unit);
    const float end[3] = {p[0] + offset[0], p[1] + offset[1], p[2] + offset[2]};
    return StartJump(unit, end, h, s);
}

// The result runs opposite to that of the other step functions: here 0 means done.
int StepJump(SBtObjWork* unit, float s) {
    unit->fTravelElapsed += FrameMs();
    float t = unit->nTravelTime > 0 ? unit->fTravelElapsed / unit->nTravelTime : 1.0f;
    if (t > 1.0f) t = 1.0f;
    if (t >= 1.0f) {
        // The exact end point is set, so neither the truncated duration nor a frame that
        // overshoots leaves the unit off target.
        SetPos(unit, unit->vTravelEnd);
        return 0;
    }
    float p[3];
    for (int i = 0; i < 3; ++i)
        p[i] = unit->vTravelStart[i] + t * (unit->vTravelEnd[i] - unit->vTravelStart[i]);
    const float T = unit->fTravelElapsed * 0.001f;
    // The height replaces the straight-line value from the loop and follows the throw in real
    // seconds. In the example of a level jump of height 1, T = 0.451 gives 1.998 - 0.998 = 1.0,
    // the top.
    p[1] = unit->fJumpSpeed * T - T * (s * BT_GRAVITY * T) / 2.0f + unit->vTravelStart[1];
    SetPos(unit, p);
    return 1;
}

void StartTurn(SBtObjWork* unit, float a, float speed) {
    unit->fTravelElapsed = 0.0f;
    float from = WrapAngle(Facing(unit)), to = WrapAngle(a);
    // Takes the shorter way round by lifting the smaller angle a full circle. From 350 to 10
    // becomes 350 to 370, a turn of 20 degrees, which at 90 degrees a second takes 222 ms.
    if (std::fabs(to - from) > 180.0f) {
        if (from < to)
            from += 360.0f;
        else
            to += 360.0f;
    }
    unit->fStartAngle = from;
    unit->fEndAngle = to;
    // The sign of the speed does not matter, only its size. With no angle to cover or no speed,
    // the unit faces the goal at once and the next StepTurn reports the end.
    if (from != to && speed != 0.0f) {
        unit->nTravelTime = static_cast<int32_t>(std::fabs(to - from) / std::fabs(speed) * 1000.0f);
    } else {
        Face(unit, WrapAngle(to));
        unit->nTravelTime = 0;
    }
}

int StepTurn(SBtObjWork* unit, bool eased) {
    unit->fTravelElapsed += FrameMs();
    if (unit->nTravelTime != 0 && unit->fTravelElapsed / unit->nTravelTime < 1.0f) {
        const float t = unit->fTravelElapsed / unit->nTravelTime;
        // The angle may pass 360 on the way, as in a turn from 350 to 370; it is wrapped only when
        // the turn ends.
        Face(unit, eased ? CosLerp(unit->fStartAngle, unit->fEndAngle, t)
                         : Lerp(unit->fStartAngle, unit->fEndAngle, t));
        return 0;
    }
    Face(unit, WrapAngle(unit->fEndAngle));
    return 1;
}

void StartWalkTo(SBtObjWork* unit, const float p[3]) {
    Copy3(unit->vWalkTo, p);
    // The move map must be prepared for this unit before CanReachPoint is asked. A point out of
    // reach is only traced, and StartRoute runs in either case.
    g_Battle.PrepareMoveMap(unit, true, true);
    if (!g_Battle.CanReachPoint(unit, p)) {
        DebugTrace("%dは(%d,%d)に到達不可能\n", unit->wNo, static_cast<int>(p[0]),
                   static_cast<int>(p[2]));
        DebugTrace("キャラ[%d] は[%d][%d]へ到達不可能\n", unit->wNo, static_cast<int>(p[0]),
                   static_cast<int>(p[2]));
    }
    StartRoute(unit, p, GetTravelSpeed(unit));
}

void StartRunToTarget(SBtObjWork* unit, float speed) {
    const SBtObjWork* target = GetBtlUnit(unit->awTarget[0]);
    // The target's own position is the goal handed to the search, which may replace it with an
    // approach cell.
    if (target && target->pDisp) Copy3(unit->vWalkTo, UnitPos(target));
    g_Battle.PrepareMoveMap(unit, true, true);
    if (!target || !g_Battle.FindApproachCell(unit, target, unit->vWalkTo))
        DebugTrace("%dは%dに到達不可能\n", unit->wNo, unit->awTarget[0]);
    const float p[3] = {unit->vWalkTo[0], unit->vWalkTo[1], unit->vWalkTo[2]};
    // A speed of exactly 0 is passed on: LegTime then gives 0 and each leg ends at its first step.
    StartRoute(unit, p, speed >= 0.0f ? speed : GetTravelSpeed(unit));
}

// Finishes at most one leg per call. Time left over at the end of a leg is dropped, because
// StartLeg sets the elapsed time back to 0.
int StepWalk(SBtObjWork* unit) {
    unit->fTravelElapsed += FrameMs();
    float t = unit->nTravelTime > 0 ? unit->fTravelElapsed / unit->nTravelTime : 1.0f;
    if (unit->nTravelTime <= 0 || t >= 1.0f) {
        SetPos(unit, unit->vWalkTo);
        // The next leg starts at the point just reached. This has to be saved before
        // NextRoutePoint moves on to another one.
        Copy3(unit->vTravelStart, unit->vWalkTo);
        if (!CBattle::NextRoutePoint(unit)) {
            if (unit->wMoveTarget != BT_NO_UNIT) TurnToUnit(unit, unit->wMoveTarget, true);
            return 1;
        }
        StartLeg(unit);
        // The old share belongs to the finished leg; at 0 the unit stands at the start of the new
        // one for this frame.
        t = 0.0f;
    }
    float p[3];
    for (int i = 0; i < 3; ++i)
        p[i] = Lerp(unit->vTravelStart[i], unit->vWalkTo[i], t);
    SetPos(unit, p);
    if (unit->wFlags2 & UNIT2_SMOOTH_TURN) {
        Face(unit, CosLerp(unit->fStartAngle, unit->fEndAngle, t));
    } else {
        const float dx = unit->vWalkTo[0] - p[0], dz = unit->vWalkTo[2] - p[2];
        if (dx != 0.0f || dz != 0.0f) Face(unit, GetAngle(dz, dx)); // a zero leg keeps it
    }
    const SHORT kind = unit->pDisp->nFrameKind;
    // The flag lets the footstep start once per stretch of frames of kind 0 or 3, not at each
    // step. A frame of another kind arms it again.
    if (kind != 0 && kind != 3) {
        unit->bFootstep = 0;
    } else if (!unit->bFootstep) {
        BtStartUnitEffect(BT_FOOTSTEP_EFFECT, unit, 1.0f);
        unit->bFootstep = 1;
    }
    return 0;
}

void StartSlide(SBtObjWork* unit, float x, float y, float z, float speed) {
    Copy3(unit->vTravelStart, UnitPos(unit));
    unit->vTravelEnd[0] = x, unit->vTravelEnd[1] = y, unit->vTravelEnd[2] = z;
    unit->nTravelTime = LegTime(Length3(unit->vTravelEnd, unit->vTravelStart), speed);
    unit->fTravelElapsed = 0.0f;
}

int StepSlide(SBtObjWork* unit) {
    // Counts whole milliseconds, unlike the other steps: three frames of 33.333 ms add 99.
    unit->fTravelElapsed += std::trunc(FrameMs());
    if (unit->nTravelTime <= 0 || unit->fTravelElapsed / unit->nTravelTime >= 1.0f) {
        SetPos(unit, unit->vTravelEnd);
        unit->fTravelElapsed = 0.0f;
        unit->nTravelTime = 0;
        return 1;
    }
    const float t = unit->fTravelElapsed / unit->nTravelTime;
    float p[3];
    for (int i = 0; i < 3; ++i)
        p[i] = unit->vTravelStart[i] + t * (unit->vTravelEnd[i] - unit->vTravelStart[i]);
    SetPos(unit, p);
    return 0;
}

void StartKnockBack(SBtObjWork* unit, float a, int n, int32_t d) {
    // The mark of -1 makes StepKnockBack report the end at once without touching the position.
    if (d == -1) {
        unit->nTravelTime = -1;
        return;
    }
    // Half a sector is added so that each direction covers 22.5 degrees to either side. An angle
    // of 100 gives 122.5 / 45 = 2.72, entry 2, the +x direction.
    int k = static_cast<int>((WrapAngleInt(static_cast<int>(a)) + 22.5f) * (1.0f / 45.0f));
    k = k < 0 ? 0 : k > 8 ? 8 : k;
    const int dx = kKnockStep[k][0], dz = kKnockStep[k][1];
    Copy3(unit->vTravelStart, UnitPos(unit));
    Copy3(unit->vTravelEnd, UnitPos(unit));
    Copy3(unit->vWalkTo, UnitPos(unit));
    unit->bKnockBack = 1;
    unit->wFlags2 &= ~UNIT2_VANISHED;
    // The movement stat is raised only while the map is prepared, so that the unit's own range
    // does not limit the push. It must be restored right after.
    const SHORT mov = unit->stLive.anStat[6];
    unit->stLive.anStat[6] = 100;
    g_Battle.PrepareMoveMap(unit, true, true);
    unit->stLive.anStat[6] = mov;
    unit->wFlags2 |= UNIT2_AT_DESTINATION;
    const int cx = static_cast<int>(UnitPos(unit)[0]), cz = static_cast<int>(UnitPos(unit)[2]);
    if (n < 0) n = 0;
    if (n > BATTLE_GRID) n = BATTLE_GRID;
    int lx = cx, lz = cz;
    // Searches from the far end back, and the first open cell wins; cells in between are not
    // looked at. With n = 3 and the third cell blocked, an open second cell is taken whatever the
    // first holds. If none is open, the unit's own cell remains.
    for (int i = n; i >= 0; --i) {
        const int x = cx + dx * i, z = cz + dz * i;
        if (!CBattle::IsCellBlocked(x, z, g_Battle.MoveMap())) {
            lx = x, lz = z;
            break;
        }
    }
    unit->vTravelEnd[0] = static_cast<float>(lx);
    unit->vTravelEnd[1] = 0.0f;
    unit->vTravelEnd[2] = static_cast<float>(lz);
    Copy3(unit->vTravelStart, UnitPos(unit));
    Copy3(unit->vWalkTo, UnitPos(unit));
    unit->fTravelElapsed = 0.0f;
    unit->nTravelTime = d;
    // An immediate push does its landing here, and -1 tells StepKnockBack that nothing is left to
    // run.
    if (d == 0) {
        SetPos(unit, unit->vTravelEnd);
        unit->wFlags2 &= ~UNIT2_AT_DESTINATION;
        unit->nTravelTime = -1;
    }
}

int StepKnockBack(SBtObjWork* unit) {
    if (unit->nTravelTime == -1) return 1;
    unit->fTravelElapsed += FrameMs();
    float t = unit->nTravelTime > 0 ? unit->fTravelElapsed / unit->nTravelTime : 1.0f;
    if (t >= 1.0f) {
        SetPos(unit, unit->vTravelEnd);
        unit->wFlags2 &= ~UNIT2_AT_DESTINATION;
        unit->nTravelTime = -1;
        unit->bKnockBack = 0;
        return 1;
    }
    float p[3];
    for (int i = 0; i < 3; ++i)
        p[i] = unit->vTravelStart[i] + t * (unit->vTravelEnd[i] - unit->vTravelStart[i]);
    SetPos(unit, p);
    return 0;
}

// The centre is kept in vTravelEnd and the whole angle in fEndAngle. On a result of 0 no duration
// has been set, so StepOrbit must not be run for it.
int StartOrbit(SBtObjWork* unit, float cx, float cy, float cz, float total, float speed) {
    const float* p = UnitPos(unit);
    const float r = GetDistance2D(cx, cz, p[0], p[2]);
    Copy3(unit->vTravelStart, p);
    unit->vTravelEnd[0] = cx, unit->vTravelEnd[1] = cy, unit->vTravelEnd[2] = cz;
    unit->fEndAngle = total;
    unit->fStartAngle = 0.0f;
    unit->fTravelElapsed = 0.0f;
    if (total == 0.0f || speed == 0.0f) return 0;
    // The speed is a distance along the circle, so it is divided by the radius to get an angle; a
    // radius of 0 counts as 1 to avoid a division by zero. With radius 2 and speed 2, 90 degrees
    // take 1570 ms.
    const float perSecond = speed / (r != 0.0f ? r : 1.0f) * 57.295776f;
    const double ms = std::fabs(total / perSecond) * 1000.0;
    unit->nTravelTime = ms >= 2e9 ? 2000000000 : static_cast<int32_t>(ms);
    return 1;
}

int StepOrbit(SBtObjWork* unit) {
    unit->fTravelElapsed += FrameMs();
    float t = unit->nTravelTime > 0 ? unit->fTravelElapsed / unit->nTravelTime : 1.0f;
    if (t > 1.0f) t = 1.0f;
    const float theta = Lerp(0.0f, unit->fEndAngle, t) * DEG_TO_RAD;
    const float* c = unit->vTravelEnd;
    const float sx = unit->vTravelStart[0] - c[0], sz = unit->vTravelStart[2] - c[2];
    // Rotates the starting offset by the whole angle so far, so rounding errors do not add up from
    // frame to frame. The height stays the unit's own. A positive angle leads from +z towards +x.
    const float p[3] = {c[0] + std::cos(theta) * sx + std::sin(theta) * sz, UnitPos(unit)[1],
                        c[2] + std::cos(theta) * sz - std::sin(theta) * sx};
    SetPos(unit, p);
    // The last step returns before the facing is set, so the unit keeps the one from the step
    // before.
    if (t >= 1.0f) return 1;
    if (unit->pDisp->wDispFlags & DISP_KEEP_FACING) return 0;
    // The direction from the centre to the unit, turned a quarter circle in the sense of the
    // orbit, looks along the path.
    Face(unit, GetAngle(p[2] - c[2], p[0] - c[0]) + (unit->fEndAngle > 0.0f ? 90.0f : -90.0f));
    return 0;
}

void SetFacing(SBtObjWork* unit, float angle) {
    Face(unit, angle);
}

void TurnToward(SBtObjWork* unit, float x, float z) {
    const float* p = UnitPos(unit);
    const float dx = x - p[0], dz = z - p[2];
    // A point at the unit's own place has no direction, so the facing is kept.
    if (dx == 0.0f && dz == 0.0f) return;
    Face(unit, GetAngle(dz, dx));
}

void TurnToUnit(SBtObjWork* unit, int other, bool always) {
    const SBtObjWork* o = GetBtlUnit(other);
    if (!o || o == unit || !o->pDisp) return;
    if (!always && (unit->dwCondMask & CONDITION_MASK_CANNOT_ACT)) return;
    TurnToward(unit, UnitPos(o)[0], UnitPos(o)[2]);
}
