// Battle script movement operations: position codes, placing, turning, leaping, straight moves,
// walks along routes, slides, pushes, orbits and the sort of the target list. Operations that
// take several frames mark their thread (0x1 timed, 0x2 travel) on the first frame, run again
// every frame and clear the mark when they finish.
#include "battle/battle_script_run.h"
#include "battle/condition.h"
#include "battle/damage_apply.h"
#include "battle/route_search.h"
#include "battle/unit_travel.h"
#include "core/common.h"
#include "core/frame_timer.h"
#include "field/camera.h"
#include "render/vec_math.h"
#include <algorithm>
#include <cmath>

// Moves and turns battle units for a running script, and keeps a saved position, a direction and a
// rotation per unit between operations. A handler reads its operands, stops if a read faulted,
// then either acts at once or begins a motion and yields until its step function reports the end.
// The thread's vFrom, vTo and timer hold the motion in progress, while g_BtScpUnit and vTravelEnd
// carry points from one operation to a later one: the position saved by a leap out is the goal of
// the leap back. ResolvePosCode turns position codes into points for the handlers that take one.
SBtScpUnitState g_BtScpUnit[BT_UNIT_COUNT];

// Puts the state of all units back to its defaults, so positions and directions stored earlier are
// lost and OpLeapBack or OpSlideDir need a new save or direction before they are used again.
void ResetBtScpUnitState() {
    for (SBtScpUnitState& s : g_BtScpUnit)
        s = SBtScpUnitState{};
}

namespace {

// Script operands are whole numbers in thousandths, so 1500 stands for 1.5. Angles and times are
// read without this scale.
constexpr float kMilli = 0.001f;

// Gives a pointer into the live display data, not a copy, so the values change as the unit moves.
// Copy them where a start position must outlast the motion. pDisp must not be null.
float* Pos(SBtObjWork* u) {
    return u->pDisp->vPos;
}

void Add3(float* v, const float* p) {
    v[0] += p[0], v[1] += p[1], v[2] += p[2];
}

// The centre of the self unit's targets (their positions plus model offsets).
bool TargetCentre(const SBtObjWork* self, float out[3]) {
    // out is cleared before the loop, so it holds zeros, not its earlier contents, when no target
    // is present and the result is false.
    out[0] = out[1] = out[2] = 0;
    int n = 0;
    for (int i = 0; self && i < self->byTargetCount && i < BT_TARGETS; ++i) {
        const SBtObjWork* t = GetBtlUnit(self->awTarget[i]);
        // Absent targets are left out of both the sum and the count n, so they don't pull the
        // centre towards themselves.
        if (!t || !IsUnitPresent(*t)) continue;
        for (int k = 0; k < 3; ++k)
            out[k] += t->pDisp->vPos[k] + t->pDisp->vOffset[k];
        ++n;
    }
    if (n == 0) return false;
    for (int k = 0; k < 3; ++k)
        out[k] /= static_cast<float>(n);
    return true;
}

// Collects the units of first to last that qualify, then draws one of them, so each candidate has
// its own place in the draw however many gaps lie between. The range may span at most
// BT_SIDE_UNITS units, the size of list. Null when nobody qualifies.
SBtObjWork* RandomOf(int first, int last, bool livingOnly) {
    int list[BT_SIDE_UNITS], n = 0;
    for (int i = first; i <= last; ++i) {
        const SBtObjWork& u = ChrWork[i];
        if (!IsUnitPresent(u) || (livingOnly && HasCondition(&u, CONDITION_DEAD))) continue;
        list[n++] = i;
    }
    return n ? &ChrWork[list[RandomN(static_cast<WORD>(n))]] : nullptr;
}

// Resolving the code can itself raise a fault, so callers test r.fault after this as they do after
// a plain read.
int ReadUnit(SRun& r) {
    return r.Unit(r.U8());
}

void ReadVec(SRun& r, float v[3]) {
    for (int i = 0; i < 3; ++i)
        v[i] = static_cast<float>(r.S32()) * kMilli;
}

// The unit an operation works on; without one the operation is passed over.
SBtObjWork* UnitOrSkip(SRun& r, int unit) {
    SBtObjWork* u = GetBtlUnit(unit);
    // The script has already moved on when null is returned, so the caller must return GO without
    // calling Next again.
    if (!u) r.Next();
    return u;
}

// Begins a multi-frame operation: true on its first frame.
bool Begin(SRun& r, WORD flag) {
    if (r.t->wFlags & flag) return false;
    r.t->wFlags |= flag;
    return true;
}
// The common way out of a multi-frame operation. A mark left set would make the thread's next
// operation with the same flag take its first frame for a later one and skip its start, so paths
// that leave after Begin has set the mark and the work is over come through here.
int Finish(SRun& r, WORD flag) {
    r.t->wFlags &= ~flag;
    r.Next();
    return GO;
}

// GetAngle takes the z difference first and the x difference second; swapping them would mirror
// the heading.
float AngleTo(const float* from, const float* to) {
    return GetAngle(to[2] - from[2], to[0] - from[0]);
}

// Compares x and z and ignores the height. Callers use it to avoid asking for the heading between
// two points that coincide, where there is none.
bool Same2D(const float* a, const float* b) {
    return std::fabs(a[0] - b[0]) < 0.001f && std::fabs(a[2] - b[2]) < 0.001f;
}

// --- operations ---

int OpDeg(SRun& r) {
    // The code is kept raw instead of going through ReadUnit because the each-target code stands
    // for a list and is handled here before any single unit is looked up.
    BYTE code = r.U8();
    WORD angle = r.U16();
    if (r.fault) return GO;
    r.Next();
    SBtObjWork* self = r.Self();
    if (code == BT_UNIT_EACH_TARGET) {
        for (int i = 0; self && i < self->byTargetCount && i < BT_TARGETS; ++i)
            if (SBtObjWork* t = GetBtlUnit(self->awTarget[i])) SetFacing(t, angle);
        return GO;
    }
    // The target code means the first entry of self's list here, not the current target that
    // byTargetIndex selects.
    int unit = code == BT_UNIT_TARGET ? (self ? self->awTarget[0] : -1) : r.Unit(code);
    if (SBtObjWork* u = GetBtlUnit(unit)) SetFacing(u, angle);
    return GO;
}

// Turns at once: mode 0 faces self's first target, mode 1 adds v to the present facing, and other
// modes just bring the present facing to a whole degree.
int OpTurnDisp(SRun& r) {
    int unit = ReadUnit(r);
    BYTE mode = r.U8();
    SHORT v = r.S16();
    if (r.fault) return GO;
    r.Next();
    SBtObjWork* u = GetBtlUnit(unit);
    SBtObjWork* self = r.Self();
    if (!u) return GO;
    float a = u->pDisp->fFacing;
    if (mode == 0 && self) {
        if (const SBtObjWork* t = GetBtlUnit(self->awTarget[0])) a = AngleTo(Pos(u), t->pDisp->vPos);
    } else if (mode == 1) {
        a += v;
    }
    // Rounds down before wrapping. A facing of 350.6 with v 15 gives 365.6, then 365, and wraps to
    // 5.
    SetFacing(u, WrapAngle(std::floor(a)));
    return GO;
}

// Sets the unit's stored direction, which OpSlideDir follows later, and turns the unit along it.
// Mode 0 points at the current target and mode 2 at self; mode 1 keeps x and z and replaces the
// vertical part. Other modes normalise the stored direction again.
int OpFaceDir(SRun& r) {
    BYTE code = r.U8();
    BYTE mode = r.U8();
    int32_t v = r.S32();
    if (r.fault) return GO;
    int unit = r.Unit(code);
    r.Next();
    SBtObjWork* u = GetBtlUnit(unit);
    SBtObjWork* self = r.Self();
    if (!u || !self) return GO;
    float* d = g_BtScpUnit[u->wNo].vDirection;
    if (mode == 0 || mode == 2) {
        const SBtObjWork* to = mode == 0 ? GetBtlUnit(r.CurrentTarget()) : self;
        if (!to) return GO;
        for (int i = 0; i < 3; ++i)
            d[i] = to->pDisp->vPos[i] - Pos(u)[i];
    } else if (mode == 1) {
        // With a stored direction of (0.6, 0, 0.8) and v 1000 this gives (0.6, 1, 0.8), which is
        // normalised below to about (0.42, 0.71, 0.57). The heading on the ground stays the same.
        d[1] = static_cast<float>(v) * kMilli;
    }
    const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // A unit standing exactly on the point it should face has a zero direction. It is left at zero
    // instead of being divided by zero, and the facing isn't touched.
    if (len > 0)
        for (int i = 0; i < 3; ++i)
            d[i] /= len;
    if (d[0] != 0 || d[2] != 0) SetFacing(u, GetAngle(d[2], d[0]));
    return GO;
}

int OpPlace(SRun& r) {
    int unit = ReadUnit(r);
    BYTE code = r.U8();
    float v[3];
    ReadVec(r, v);
    if (r.fault) return GO;
    r.Next();
    SBtObjWork* u = GetBtlUnit(unit);
    if (!u) return GO;
    // v goes in as an offset and comes out as the final point. An x operand of 1500 with code 255
    // and self at x 4 gives 5.5; code 253 leaves the operands as absolute coordinates.
    ResolvePosCode(r.Self(), u, code, v);
    SetUnitPos(u, v[0], v[1], v[2]);
    return GO;
}

// Shifts a unit from where it stands now. Code -1 is self and -2 self's first target; other values
// are taken as unit numbers.
int OpOffset(SRun& r) {
    int8_t code = r.S8();
    float v[3];
    ReadVec(r, v);
    if (r.fault) return GO;
    r.Next();
    SBtObjWork* self = r.Self();
    SBtObjWork* u = code == -1 ? self : code == -2 && self ? GetBtlUnit(self->awTarget[0])
                                                          : GetBtlUnit(code);
    if (!u) return GO;
    SetUnitPos(u, Pos(u)[0] + v[0], Pos(u)[1] + v[1], Pos(u)[2] + v[2]);
    return GO;
}

void PlaceHome(SBtObjWork* u, bool angle) {
    // A home entry holds x, y, z and then the facing. The facing is applied on request, so a unit
    // can return to its place and keep looking where it does.
    const float* h = g_Battle.m_afHome[u->wNo];
    SetUnitPos(u, h[0], h[1], h[2]);
    if (angle) SetFacing(u, h[3]);
}

// Places a unit at once in one of six ways chosen by mode. The operands second and dist have a
// meaning in some modes only, but they are read for all of them.
int OpPlaceMode(SRun& r) {
    BYTE code = r.U8();
    BYTE mode = r.U8();
    BYTE second = r.U8();
    int32_t dist = r.S32();
    if (r.fault) return GO;
    r.Next();
    SBtObjWork* self = r.Self();
    if (code == BT_UNIT_EACH_TARGET) {
        // For the whole target list only the return to the home position is supported; other modes
        // are passed over.
        if (mode != 1) return GO;
        for (int i = 0; self && i < self->byTargetCount && i < BT_TARGETS; ++i)
            if (SBtObjWork* t = GetBtlUnit(self->awTarget[i])) PlaceHome(t, true);
        return GO;
    }
    SBtObjWork* u = GetBtlUnit(r.Unit(code));
    // Next has already been called here, so a fault can now come from r.Unit alone and has to be
    // tested a second time.
    if (!u || r.fault) return GO;
    float p[3] = {Pos(u)[0], Pos(u)[1], Pos(u)[2]};
    switch (mode) {
    case 0:
        if (self && GetBtlUnit(r.CurrentTarget()) &&
            g_Battle.FindApproachCell(self, GetBtlUnit(r.CurrentTarget()), p))
            SetUnitPos(u, p[0], p[1], p[2]);
        return GO;
    case 1:
        PlaceHome(u, second == 0);
        return GO;
    case 2:
        // Drops the unit to height 0 at the same x and z.
        SetUnitPos(u, p[0], 0, p[2]);
        return GO;
    // Puts the unit beyond the unit numbered second, on the line that runs from the current target
    // through it, and 8 higher. Target (2, 8), second (5, 12) and dist 5000 give the direction
    // (0.6, 0.8) and the point (8, 16) in x and z. If both stand on one spot there is no direction
    // and the unit goes straight above.
    case 3: {
        const SBtObjWork* s2 = GetBtlUnit(second);
        const SBtObjWork* t = GetBtlUnit(r.CurrentTarget());
        if (!s2 || !t) return GO;
        const float* a = s2->pDisp->vPos;
        float dx = a[0] - t->pDisp->vPos[0], dz = a[2] - t->pDisp->vPos[2];
        const float len = std::sqrt(dx * dx + dz * dz);
        if (len > 0) dx /= len, dz /= len;
        const float d = static_cast<float>(dist) * kMilli;
        SetUnitPos(u, a[0] + dx * d, a[1] + 8.0f, a[2] + dz * d);
        return GO;
    }
    // Takes the same kind of point that OpLeapStrike jumps to, worked out with the target's
    // radius, but goes there without a jump.
    case 4: {
        const SBtObjWork* t = self ? GetBtlUnit(self->awTarget[0]) : nullptr;
        if (!t) return GO;
        GetPointTowardUnit(p, u, t, t->fRadius);
        SetUnitPos(u, p[0], p[1], p[2]);
        return GO;
    }
    // Returns to the one saved position of the unit, written by OpSavePos, OpLeapStrike or
    // OpLeapDest, whichever ran last.
    case 5: {
        const float* s = g_BtScpUnit[u->wNo].vSaved;
        DebugTrace("PreJumpPos %f %f %f\n", s[0], s[1], s[2]);
        SetUnitPos(u, s[0], s[1], s[2]);
        return GO;
    }
    default:
        return GO;
    }
}

// Turns over time ms (0: at once) to face angle; eased on request. Waits until done.
int TurnOver(SRun& r, SBtObjWork* u, float angle, int ms, bool eased) {
    // angle and ms count on the first frame only. Later frames find the mark set and just step the
    // turn, even if the caller has worked out a different angle by then.
    if (!(r.t->wFlags & BT_THREAD_TIMED)) {
        const float now = WrapAngle(u->pDisp->fFacing);
        if (ms <= 0 || std::fabs(WrapAngle(angle) - now) < 0.01f) {
            SetFacing(u, WrapAngle(angle));
            r.Next();
            return GO;
        }
        const float diff = std::fabs(WrapAngle(angle) - now);
        // Measures the shorter way round: from 350 to 10 the difference is 340, so the arc is 20.
        // Over 500 ms that makes a speed of 40 degrees per second.
        const float arc = diff > 180.0f ? 360.0f - diff : diff;
        StartTurn(u, angle, arc * 1000.0f / static_cast<float>(ms));
        r.t->wFlags |= BT_THREAD_TIMED;
    }
    if (!StepTurn(u, eased)) return YIELD;
    return Finish(r, BT_THREAD_TIMED);
}

int OpTurnTo(SRun& r) {
    int unit = ReadUnit(r);
    BYTE code = r.U8();
    SHORT ms = r.S16();
    if (r.fault) return GO;
    SBtObjWork* u = UnitOrSkip(r, unit);
    if (!u) return GO;
    // Starts at zero because ResolvePosCode adds to what it is given, so p becomes the plain
    // position of the code.
    float p[3] = {0, 0, 0};
    ResolvePosCode(r.Self(), u, code, p);
    // The test for coinciding points applies before the turn has begun. Leaving this way later
    // would skip Finish and keep the timed mark set.
    if (Same2D(p, Pos(u)) && !(r.t->wFlags & BT_THREAD_TIMED)) {
        r.Next();
        return GO;
    }
    return TurnOver(r, u, AngleTo(Pos(u), p), ms, false);
}

int OpTurnToOfs(SRun& r) {
    int unit = ReadUnit(r);
    int8_t code = r.S8();
    SHORT angle = r.S16();
    SHORT ms = r.S16();
    BYTE mode = r.U8();
    if (r.fault) return GO;
    SBtObjWork* u = UnitOrSkip(r, unit);
    if (!u) return GO;
    float a = angle;
    // Code -3 takes angle as an absolute facing. Other codes add it to the bearing of the point,
    // so a bearing of 90 with angle 30 ends at 120. A point at the unit's own place has no bearing
    // and leaves angle absolute too.
    if (code != -3) {
        float p[3] = {0, 0, 0};
        ResolvePosCode(r.Self(), u, static_cast<BYTE>(code), p);
        if (!Same2D(p, Pos(u))) a += AngleTo(Pos(u), p);
    }
    return TurnOver(r, u, a, ms, mode != 0);
}

// A jump of the unit to end (null: on the spot); waits until it lands.
int Leap(SRun& r, SBtObjWork* u, const float* end, float height, float gravity) {
    // The jump is stepped in the same frame it starts. Later frames ignore end and height and pass
    // gravity again, so the operand has to give the same value each time.
    if (Begin(r, BT_THREAD_TIMED)) StartJump(u, end, height, gravity);
    if (StepJump(u, gravity)) return YIELD;
    return Finish(r, BT_THREAD_TIMED);
}

int OpLeapTo(SRun& r) {
    int unit = ReadUnit(r);
    BYTE code = r.U8();
    float v[3];
    ReadVec(r, v);
    SHORT h = r.S16(), g = r.S16();
    if (r.fault) return GO;
    SBtObjWork* u = UnitOrSkip(r, unit);
    if (!u) return GO;
    // The operands are read afresh every frame, but the landing point is resolved once and kept in
    // the thread. A code such as 236 draws a random unit, and a target may move while the jump
    // lasts.
    if (!(r.t->wFlags & BT_THREAD_TIMED)) {
        ResolvePosCode(r.Self(), u, code, v);
        r.t->vTo[0] = v[0], r.t->vTo[1] = v[1], r.t->vTo[2] = v[2];
    }
    return Leap(r, u, r.t->vTo, h * kMilli, g * kMilli);
}

int OpLeapBy(SRun& r) {
    int unit = ReadUnit(r);
    float v[3];
    ReadVec(r, v);
    SHORT h = r.S16(), g = r.S16();
    if (r.fault) return GO;
    SBtObjWork* u = UnitOrSkip(r, unit);
    if (!u) return GO;
    // Taken from the position at take-off. The unit's position changes in flight, so adding v to
    // it again would push the goal ahead of the unit.
    if (!(r.t->wFlags & BT_THREAD_TIMED))
        for (int i = 0; i < 3; ++i)
            r.t->vTo[i] = Pos(u)[i] + v[i];
    return Leap(r, u, r.t->vTo, h * kMilli, g * kMilli);
}

int OpLeapStrike(SRun& r) {
    // The value isn't used, but the read has to stay so that the next one finds the gravity
    // operand.
    r.S16();
    SHORT g = r.S16();
    if (r.fault) return GO;
    SBtObjWork* self = r.Self();
    const SBtObjWork* t = self ? GetBtlUnit(self->awTarget[0]) : nullptr;
    if (!self || !t) {
        r.Next();
        return GO;
    }
    if (!(r.t->wFlags & BT_THREAD_TIMED)) {
        // Saved before the jump starts, so OpLeapBack can bring the unit back to the take-off
        // point. This also happens when the unit already stands at the goal and no jump follows.
        float* s = g_BtScpUnit[self->wNo].vSaved;
        s[0] = Pos(self)[0], s[1] = Pos(self)[1], s[2] = Pos(self)[2];
        GetPointTowardUnit(r.t->vTo, self, t, t->fRadius);
        if (Same2D(r.t->vTo, Pos(self))) {
            r.Next();
            return GO;
        }
    }
    return Leap(r, self, r.t->vTo, 1.0f, g * kMilli);
}

int OpLeapBack(SRun& r) {
    r.U16();
    SHORT g = r.S16();
    if (r.fault) return GO;
    SBtObjWork* self = r.Self();
    if (!self) {
        r.Next();
        return GO;
    }
    const float* s = g_BtScpUnit[self->wNo].vSaved;
    // Gravity 0 means no flight: the unit is put back on the saved position in this frame.
    if (g == 0) {
        SetUnitPos(self, s[0], s[1], s[2]);
        r.Next();
        return GO;
    }
    return Leap(r, self, s, 1.0f, g * kMilli);
}

// Moves in a straight line over ms, without route or collision. In mode, bit 1 turns the unit
// towards the goal at the start and bit 2 eases the motion with a cosine curve; the two can be
// combined.
int OpMoveTo(SRun& r) {
    int unit = ReadUnit(r);
    BYTE code = r.U8();
    float v[3];
    ReadVec(r, v);
    DWORD ms = r.U32();
    BYTE mode = r.U8();
    if (r.fault) return GO;
    SBtObjWork* u = UnitOrSkip(r, unit);
    if (!u) return GO;
    SBtScpThread& t = *r.t;
    if (Begin(r, BT_THREAD_TIMED)) {
        ResolvePosCode(r.Self(), u, code, v);
        for (int i = 0; i < 3; ++i) {
            t.vFrom[i] = Pos(u)[i];
            // The goal is written to vTravelEnd as well, where position code 238 and OpTravelDest
            // will find it.
            t.vTo[i] = u->vTravelEnd[i] = v[i];
        }
        t.fTimer = 0;
        // Limits the time to the signed range. A larger operand would turn negative and count as
        // no duration at all.
        t.nDuration = static_cast<int32_t>(std::min<DWORD>(ms, 0x7FFFFFFF));
        if ((mode & 1) && !Same2D(t.vFrom, t.vTo)) SetFacing(u, AngleTo(t.vFrom, t.vTo));
    }
    t.fTimer += g_FrameTimer.m_fStepTime;
    // The share of the way covered: 250 of 1000 gives 0.25. A duration of 0 gives 1, so the unit
    // arrives in its first frame. The limit below keeps a long frame from carrying it past the
    // goal.
    float k = t.nDuration > 0 ? t.fTimer / static_cast<float>(t.nDuration) : 1.0f;
    if (k > 1.0f) k = 1.0f;
    float p[3];
    for (int i = 0; i < 3; ++i)
        p[i] = (mode & 2) ? CosLerp(t.vFrom[i], t.vTo[i], k) : Lerp(t.vFrom[i], t.vTo[i], k);
    SetUnitPos(u, p[0], p[1], p[2]);
    if (k < 1.0f) return YIELD;
    return Finish(r, BT_THREAD_TIMED);
}

// A walk along a planned route to point; waits until it arrives.
int Walk(SRun& r, SBtObjWork* u, const float* point) {
    if (Begin(r, BT_THREAD_TRAVEL)) {
        // The mark is already set by Begin, so this early end has to go through Finish, not just
        // Next.
        if (Same2D(point, Pos(u))) return Finish(r, BT_THREAD_TRAVEL);
        StartWalkTo(u, point);
    }
    if (!StepWalk(u)) return YIELD;
    return Finish(r, BT_THREAD_TRAVEL);
}

int OpTravelTarget(SRun& r) {
    r.U32();
    if (r.fault) return GO;
    SBtObjWork* self = r.Self();
    if (!self || !GetBtlUnit(self->awTarget[0])) {
        r.Next();
        return GO;
    }
    if (Begin(r, BT_THREAD_TRAVEL)) {
        float p[3];
        // Checks first that there is a cell to run to and that the unit isn't standing on it.
        // Without this a run with nowhere to go would be started.
        if (!g_Battle.FindApproachCell(self, GetBtlUnit(self->awTarget[0]), p) ||
            Same2D(p, Pos(self)))
            return Finish(r, BT_THREAD_TRAVEL);
        StartRunToTarget(self, -1.0f);
    }
    if (!StepWalk(self)) return YIELD;
    return Finish(r, BT_THREAD_TRAVEL);
}

// Jumps self to vTravelEnd, which an earlier operation must have set, for example OpRoutePlan or
// OpMoveTo. The take-off point is saved for OpLeapBack.
int OpLeapDest(SRun& r) {
    WORD h = r.U16(), g = r.U16();
    r.U8();
    if (r.fault) return GO;
    SBtObjWork* self = r.Self();
    if (!self) {
        r.Next();
        return GO;
    }
    if (!(r.t->wFlags & BT_THREAD_TIMED)) {
        float* s = g_BtScpUnit[self->wNo].vSaved;
        s[0] = Pos(self)[0], s[1] = Pos(self)[1], s[2] = Pos(self)[2];
        for (int i = 0; i < 3; ++i)
            r.t->vTo[i] = self->vTravelEnd[i];
        if (Same2D(r.t->vTo, Pos(self))) {
            r.Next();
            return GO;
        }
    }
    return Leap(r, self, r.t->vTo, h * kMilli, g * kMilli);
}

// A slide of distance along dir (x, z unit vector) at speed; waits.
int Slide(SRun& r, SBtObjWork* u, const float dir[3], float distance, float speed) {
    if (Begin(r, BT_THREAD_TRAVEL)) {
        const float* p = Pos(u);
        // The goal is fixed at the start from the position at that moment and keeps the unit's
        // height. A zero direction gives the present position as the goal.
        StartSlide(u, p[0] + dir[0] * distance, p[1], p[2] + dir[2] * distance, speed);
    }
    if (!StepSlide(u)) return YIELD;
    return Finish(r, BT_THREAD_TRAVEL);
}

// Pushes a unit away from a reference point. Reference (4, 4) and unit (7, 8) give the direction
// (0.6, 0.8), so dist 2000 ends at (8.2, 9.6). The direction stays in g_BtScpUnit for a later
// OpSlideDir.
int OpPushMove(SRun& r) {
    BYTE mode = r.U8();
    int unit = ReadUnit(r);
    BYTE ref = r.U8();
    BYTE kind = r.U8();
    float dist = static_cast<float>(r.S32()) * kMilli;
    float speed = static_cast<float>(r.S32()) * kMilli;
    if (r.fault) return GO;
    SBtObjWork* u = GetBtlUnit(unit);
    SBtObjWork* self = r.Self();
    // The reference accepts the current target or a unit number. Other codes give no unit.
    const int refUnit = ref == BT_UNIT_TARGET ? r.CurrentTarget() : ref < BT_UNIT_COUNT ? ref : -1;
    SBtObjWork* rf = GetBtlUnit(refUnit);
    if (!u) {
        r.Next();
        return GO;
    }
    float* d = g_BtScpUnit[u->wNo].vDirection;
    if (!(r.t->wFlags & BT_THREAD_TRAVEL)) {
        // from starts as the unit's own position, so if no reference replaces it the direction is
        // zero and the unit stays where it is.
        float from[3] = {Pos(u)[0], Pos(u)[1], Pos(u)[2]};
        if (mode == 2 && self && rf) {
            GetPointTowardUnit(from, self, rf, rf->fRadius);
        } else if (kind == 2 && self) {
            TargetCentre(self, from);
        } else if (rf) {
            for (int i = 0; i < 3; ++i)
                from[i] = rf->pDisp->vPos[i] + (kind == 1 ? rf->pDisp->vOffset[i] - u->pDisp->vOffset[i] : 0);
        }
        d[0] = Pos(u)[0] - from[0], d[1] = 0, d[2] = Pos(u)[2] - from[2];
        const float len = std::sqrt(d[0] * d[0] + d[2] * d[2]);
        if (len > 0) d[0] /= len, d[2] /= len;
        // Mode 0 turns the unit towards the point it is pushed from, so it slides backwards. Hence
        // the negated direction.
        if (mode == 0 && (d[0] != 0 || d[2] != 0)) SetFacing(u, GetAngle(-d[2], -d[0]));
    }
    return Slide(r, u, d, dist, speed);
}

// Slides along the direction left by OpFaceDir or OpPushMove. keep leaves the facing alone;
// otherwise the unit turns along the slide before it starts.
int OpSlideDir(SRun& r) {
    BYTE keep = r.U8();
    int unit = ReadUnit(r);
    float dist = static_cast<float>(r.S32()) * kMilli;
    float speed = static_cast<float>(r.S32()) * kMilli;
    if (r.fault) return GO;
    SBtObjWork* u = UnitOrSkip(r, unit);
    if (!u) return GO;
    const float* d = g_BtScpUnit[u->wNo].vDirection;
    if (!keep && !(r.t->wFlags & BT_THREAD_TRAVEL) && (d[0] != 0 || d[2] != 0))
        SetFacing(u, GetAngle(d[2], d[0]));
    return Slide(r, u, d, dist, speed);
}

int OpTravelDest(SRun& r) {
    int unit = ReadUnit(r);
    r.U8();
    if (r.fault) return GO;
    SBtObjWork* u = UnitOrSkip(r, unit);
    if (!u) return GO;
    const float to[3] = {u->vTravelEnd[0], u->vTravelEnd[1], u->vTravelEnd[2]};
    return Walk(r, u, to);
}

int OpTravelCell(SRun& r) {
    r.U32();
    if (r.fault) return GO;
    SBtObjWork* self = r.Self();
    if (!self) {
        r.Next();
        return GO;
    }
    // The target cell is a pair of whole numbers; its second one is the z coordinate.
    const float to[3] = {static_cast<float>(self->nTargetX), 0, static_cast<float>(self->nTargetY)};
    return Walk(r, self, to);
}

int OpSort(SRun& r) {
    r.U8();
    if (r.fault) return GO;
    r.Next();
    SBtObjWork* self = r.Self();
    if (!self) return GO;
    const int n = std::min<int>(self->byTargetCount, BT_TARGETS);
    // Squared distance on the ground, which orders units just as the real distance does and needs
    // no root: a difference of 3 and 4 gives 25.
    auto dist = [&](WORD t) {
        const SBtObjWork* u = GetBtlUnit(t);
        if (!u) return 99999.0f;
        const float dx = u->pDisp->vPos[0] - Pos(self)[0], dz = u->pDisp->vPos[2] - Pos(self)[2];
        return dx * dx + dz * dz;
    };
    // Reorders awTarget in place, so operations that use awTarget[0] may work on another unit
    // afterwards. byTargetIndex isn't adjusted.
    std::stable_sort(self->awTarget, self->awTarget + n, [&](WORD a, WORD b) {
        const float da = dist(a), db = dist(b);
        return da < 9999.0f && db < 9999.0f ? da < db : false;
    });
    for (int i = 0; i < n; ++i)
        DebugTrace("sort %d %d    %f\n", i, self->awTarget[i], static_cast<double>(dist(self->awTarget[i])));
    return GO;
}

int OpRotate(SRun& r) {
    int unit = ReadUnit(r);
    float to[3];
    for (float& a : to)
        a = r.S16();
    DWORD ms = r.U32();
    BYTE axes = r.U8();
    if (r.fault) return GO;
    SBtObjWork* u = UnitOrSkip(r, unit);
    if (!u) return GO;
    float* rot = g_BtScpUnit[u->wNo].vRotation;
    SBtScpThread& t = *r.t;
    if (Begin(r, BT_THREAD_TIMED)) {
        for (int i = 0; i < 3; ++i) {
            t.vFrom[i] = rot[i];
            // The highest of the three bits belongs to the first axis: 4, 2 and 1 select axes 0, 1
            // and 2. With axes 5 the middle one keeps its value.
            t.vTo[i] = (axes & (4 >> i)) ? to[i] : rot[i];
        }
        t.fTimer = 0;
        t.nDuration = static_cast<int32_t>(std::min<DWORD>(ms, 0x7FFFFFFF));
    }
    t.fTimer += g_FrameTimer.m_fStepTime;
    float k = t.nDuration > 0 ? t.fTimer / static_cast<float>(t.nDuration) : 1.0f;
    if (k > 1.0f) k = 1.0f;
    for (int i = 0; i < 3; ++i)
        rot[i] = Lerp(t.vFrom[i], t.vTo[i], k);
    if (k < 1.0f) return YIELD;
    return Finish(r, BT_THREAD_TIMED);
}

int OpSavePos(SRun& r) {
    int unit = ReadUnit(r);
    if (r.fault) return GO;
    r.Next();
    if (SBtObjWork* u = GetBtlUnit(unit)) {
        float* s = g_BtScpUnit[u->wNo].vSaved;
        s[0] = Pos(u)[0], s[1] = Pos(u)[1], s[2] = Pos(u)[2];
    }
    return GO;
}

// Prepares self's move map. With -2 it also puts the approach cell of the current target into
// vTravelEnd, where OpTravelDest or OpLeapDest can pick it up.
int OpRoutePlan(SRun& r) {
    int8_t v = r.S8();
    if (r.fault) return GO;
    r.Next();
    SBtObjWork* self = r.Self();
    if (!self) return GO;
    g_Battle.PrepareMoveMap(self, true, true);
    if (v == -2)
        if (SBtObjWork* t = GetBtlUnit(r.CurrentTarget()))
            g_Battle.FindApproachCell(self, t, self->vTravelEnd);
    return GO;
}

int OpOrbit(SRun& r) {
    int unit = ReadUnit(r);
    BYTE centre = r.U8();
    float v[3];
    ReadVec(r, v);
    SHORT angle = r.S16();
    int32_t speed = r.S32();
    if (r.fault) return GO;
    SBtObjWork* u = UnitOrSkip(r, unit);
    if (!u) return GO;
    if (Begin(r, BT_THREAD_TRAVEL)) {
        // With a unit as centre, v is an offset from where that unit stands at the start; the
        // centre isn't read again later. With BT_UNIT_NONE, v is the absolute centre.
        if (centre != BT_UNIT_NONE) {
            const SBtObjWork* c = GetBtlUnit(r.Unit(centre));
            if (r.fault) return GO;
            if (c) Add3(v, c->pDisp->vPos);
        }
        if (!StartOrbit(u, v[0], v[1], v[2], angle, static_cast<float>(speed) * kMilli))
            return Finish(r, BT_THREAD_TRAVEL);
    }
    if (!StepOrbit(u)) return YIELD;
    return Finish(r, BT_THREAD_TRAVEL);
}

} // namespace

// Adds the position a code stands for to v, so v is an offset on entry and must be set by the
// caller. subject is the unit being moved or turned, self the one running the script. Nothing is
// reported when the code finds no unit: v then stays as it was, just as with 253.
void ResolvePosCode(SBtObjWork* self, SBtObjWork* subject, BYTE code, float v[3]) {
    auto add = [&](const SBtObjWork* u, bool withOffset) {
        if (!u || !u->pDisp) return;
        Add3(v, u->pDisp->vPos);
        if (withOffset) Add3(v, u->pDisp->vOffset);
    };
    const SBtObjWork* target = nullptr;
    // An index beyond the list or the array leaves target null, and codes 248 and 254 then add
    // nothing.
    if (self && self->byTargetIndex < self->byTargetCount && self->byTargetIndex < BT_TARGETS)
        target = GetBtlUnit(self->awTarget[self->byTargetIndex]);
    float c[3];
    switch (code) {
    case 236:
        // Draws among living enemies, whereas 237 below also accepts fallen party members. Each
        // call draws anew, so a caller that needs one lasting point must store it.
        add(RandomOf(BT_ENEMY_FIRST, BT_SIDE_UNITS - 1, true), false);
        return;
    case 237:
        add(RandomOf(0, BT_PARTY_SLOTS - 1, false), false);
        return;
    case 238:
        if (subject) Add3(v, subject->vTravelEnd);
        return;
    case 240:
        if (subject) Add3(v, g_BtScpUnit[subject->wNo].vSaved);
        return;
    case 241:
        if (self && self->wLinkUnit != BT_NO_UNIT) add(GetBtlUnit(self->wLinkUnit), false);
        return;
    case 242:
        // Takes x and z of the centre and leaves the height in v alone; 244 and 252 add the height
        // too.
        if (TargetCentre(self, c)) v[0] += c[0], v[2] += c[2];
        return;
    case 243:
        v[0] += 8.0f, v[2] += 8.0f;
        return;
    case 244:
    case 252:
        if (TargetCentre(self, c)) Add3(v, c);
        return;
    case 248:
        add(target, true);
        return;
    case 249:
        add(self, true);
        return;
    case 250: {
        D3DXVECTOR3 t;
        g_Camera.GetTarget(&t);
        v[0] += t.x, v[1] += t.y, v[2] += t.z;
        return;
    }
    case 251:
        if (self) v[0] += self->nTargetX, v[2] += self->nTargetY;
        return;
    case 253:
        return;
    case 254:
        add(target, false);
        return;
    case 255:
        add(self, false);
        return;
    default:
        if (code < BT_UNIT_COUNT) add(GetBtlUnit(code), false);
        return;
    }
}

// The index is the operation code in the script. The table needs at least 0x93 entries. The codes
// don't overlap with those of RegisterBtRuleOps, so the two can be called in either order.
void RegisterBtMoveOps(OpHandler* h) {
    h[0x03] = OpDeg;
    h[0x04] = OpTurnDisp;
    h[0x05] = OpFaceDir;
    h[0x08] = OpPlace;
    h[0x09] = OpOffset;
    h[0x0A] = OpPlaceMode;
    h[0x0B] = OpTurnTo;
    h[0x0C] = OpTurnToOfs;
    h[0x0D] = OpLeapTo;
    h[0x0E] = OpLeapBy;
    h[0x0F] = OpLeapStrike;
    h[0x10] = OpLeapBack;
    h[0x11] = OpMoveTo;
    h[0x1E] = OpTravelTarget;
    h[0x1F] = OpLeapDest;
    h[0x20] = OpPushMove;
    h[0x21] = OpSlideDir;
    h[0x7C] = OpTravelDest;
    h[0x7E] = OpTravelCell;
    h[0x83] = OpSort;
    h[0x84] = OpRotate;
    h[0x89] = OpSavePos;
    h[0x91] = OpRoutePlan;
    h[0x92] = OpOrbit;
}
