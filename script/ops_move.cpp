// Character movement operations: placement, speed, chips and flags at once, and the timed
// walks, turns, jumps, circles, splines, frames, sway, fades and angle moves that run as motion
// states of the task that issued them (script/motion_state.cpp steps them).
#include "core/chip_pool.h"
#include "core/debug_log.h"
#include "core/game_state.h"
#include "core/system.h"
#include "field/camera.h"
#include "field/ground_contact.h"
#include "render/vec_math.h"
#include "script/expression.h"
#include "script/motion_state.h"
#include "script/pending.h"
#include "script/scenario.h"
#include "script/script.h"
#include <cmath>
#include <cstring>

namespace {

// Places and changes characters directly, or starts movements that run over time in the issuing
// task. A handler reads its operands, resolves designators to actor records and moves the pc on
// before it changes anything. For a timed movement it then stores the record, start, goal and
// duration in the task's motion fields and sets the state that steps them. Such a movement makes
// the task yield, while one with no distance, time or usable speed is mostly settled on the spot
// and the script goes on. Positions and speeds come in thousandths, directions in whole degrees.
constexpr float MILLI = 0.001f;
constexpr float DEG = 3.14159265358979f / 180.0f;

// Moves pc past the operands; false when they ran past the buffer (the task then ends).
bool Read(SScpTask* t, const SScpReader& r) {
    SetPcFrom(t, r);
    return r.ok;
}
// A motion that started yields; one done at once goes on.
bool Motion(bool started) {
    return !started;
}

// The record a designator moves: one that cannot be resolved moves record 0.
int Record(SScpTask* t, WORD designator) {
    SCP_GETACTOR(&designator, t);
    const int r = ScpActorIndex(designator);
    return r < 0 || r >= MAX_CHR ? 0 : r;
}
SActorRecord* ActorOf(int record) {
    return GetChrActor(record);
}
// Scripts store fractions as integers: 1500 becomes 1.5.
float Milli(int32_t v) {
    return float(v) * MILLI;
}

// --- At once ---

bool OpActorRestart(CScript* s, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const int rec = Record(t, r.U16());
    if (!Read(t, r)) return false;
    bool self = false;
    for (int i = 0; i < 4; ++i) {
        SScpTask* task = GetChrTask(rec, i);
        // Remembers whether the issuing task is one of the four about to end, as it must not carry
        // on with its old code afterwards.
        self = self || task == t;
        CScript::EndTask(task);
    }
    const SScpHeader* h = reinterpret_cast<const SScpHeader*>(s->m_pHeader);
    // Records from 8 up belong to the map's NPC table, so record 10 reads entry 2. Lower records
    // and those beyond the table only have their tasks ended.
    if (rec >= 8 && h && s->m_pNpcs && rec - 8 < h->wNpcCount) {
        SScpNpc npc;
        // Copied out because the table is addressed as raw bytes and an entry need not be aligned
        // for direct access.
        std::memcpy(&npc, s->m_pNpcs + size_t(rec - 8) * sizeof npc, sizeof npc);
        // A negative script or function means there is no starting routine, and task 0 then stays
        // ended.
        if (npc.nInitScript >= 0 && npc.nInitFunction >= 0)
            EventStart(GetChrTask(rec, 0), npc.nInitScript, WORD(npc.nInitFunction), WORD(rec));
    }
    return !self;
}

bool OpActorChip(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const int rec = Record(t, r.U16());
    const int16_t chip = int16_t(r.U16());
    if (!Read(t, r)) return false;
    // Script chips start at 64, matching the offset in OpChipLoad. For a party member -1 selects
    // twice its record number, so record 3 gets chip 6.
    if (SActorRecord* a = ActorOf(rec))
        a->wChip = chip == -1 && rec < GetPartyCount() ? WORD(rec * 2) : WORD(chip + 64);
    return true;
}

bool OpActorSpeed(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const int rec = Record(t, r.U16());
    const WORD speed = r.U16();
    if (!Read(t, r)) return false;
    SetActorSpeed(rec, speed);
    return true;
}

bool Place(SScpTask* t, bool ground) {
    SScpReader r = TaskReader(t);
    const int rec = Record(t, r.U16());
    const float x = Milli(r.I32()), y = Milli(r.I32()), z = Milli(r.I32());
    const WORD dir = r.U16();
    if (!Read(t, r)) return false;
    SActorRecord* a = ActorOf(rec);
    if (!a) return true;
    a->vPos[0] = x, a->vPos[1] = y, a->vPos[2] = z;
    a->fDirection = WrapAngle(float(dir));
    // The direction is kept both in the actor and in its character record, and both must agree
    // after a placement.
    g_GameState.chr[rec].fDirection = a->fDirection;
    // Runs last, since the ground is looked up from the position just written.
    if (ground) SnapChrToGround(a, false);
    return true;
}
bool OpActorPlace(CScript*, SScpTask* t) {
    return Place(t, false);
}
bool OpActorPlaceGround(CScript*, SScpTask* t) {
    return Place(t, true);
}

template <bool Set, bool Chr> bool OpFlags(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const int rec = Record(t, r.U16());
    const WORD mask = r.U16();
    if (!Read(t, r)) return false;
    WORD* w = nullptr;
    // The two template switches make four operations of this body: set or clear, in the character
    // record or in the actor record.
    if (Chr)
        w = &g_GameState.chr[rec].wFlags;
    else if (SActorRecord* a = ActorOf(rec))
        w = &a->wFlags;
    if (w) *w = Set ? WORD(*w | mask) : WORD(*w & ~mask);
    return true;
}

bool OpRideMapObj(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const int rec = Record(t, r.U16());
    const WORD object = r.U16();
    if (!Read(t, r)) return false;
    // The value 0xFFFF stands for riding nothing, which is what StartTurn tests for.
    g_GameState.chr[rec].wRideObject = object;
    if (SActorRecord* a = ActorOf(rec)) {
        a->wFlags &= WORD(~0x1u);
        a->vAngle[0] = 0.0f;
    }
    // Called after the new object number is stored, so that the update works with it.
    SyncActorMapObjects();
    return true;
}

bool OpChipLoad(CScript* s, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const DWORD chip = r.U32(), pattern = r.U32();
    int slot = r.U8();
    if (!Read(t, r)) return false;
    // 255 asks for the lowest slot whose chip id is unused. A slot given by number is taken even
    // if it is occupied.
    if (slot == 255) {
        slot = -1;
        for (int i = 0; i < 128 && slot < 0; ++i)
            if (s->m_adwChipId[i] == 0xFFFFFFFF) slot = i;
    }
    if (slot < 0 || slot >= 128) {
        DebugLogPrintf("Script: chip_load found no free chip slot\n");
        return true;
    }
    LoadChrChip(chip, slot + 64);
    LoadChrPat(pattern, slot + 64);
    // Noting the chip id is what marks the slot as used for the next search.
    s->m_adwChipId[slot] = chip;
    s->m_adwPatId[slot] = pattern;
    return true;
}

bool OpChipRelease(CScript* s, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const int slot = r.U8();
    if (!Read(t, r)) return false;
    const int base = slot == 255 ? 255 : slot + 64;
    ReleaseChrChip(base);
    ReleaseChrPat(base);
    // The id tables have 128 entries, so slot values above that must not be used as an index.
    if (slot < 128) s->m_adwChipId[slot] = s->m_adwPatId[slot] = 0xFFFFFFFF;
    return true;
}

// --- Turns ---

} // namespace

int Sector(float degrees) {
    // Half a sector is added so that sectors are centred on their directions. At camera yaw 0, 350
    // gives 372.5, wraps to 12.5 and lands in sector 0 together with 10, while 30 gives 52.5 and
    // sector 1.
    const float a = degrees - g_Camera.Param()->fYaw + 22.5f;
    if (!std::isfinite(a)) return 0;
    // The mask folds an 8, which an angle rounded up to a full turn would give, back to sector 0.
    return int(WrapAngle(a) / 45.0f) & 7;
}

namespace {

bool StartTurn(SScpTask* t, int rec, float wanted, float speed) {
    SActorRecord* a = ActorOf(rec);
    if (!a || !std::isfinite(wanted)) return false;
    // An unusable direction starts from 0, so that it cannot spoil the comparisons and the
    // duration below.
    float from = std::isfinite(a->fDirection) ? WrapAngle(a->fDirection) : 0.0f;
    float to = WrapAngle(wanted);
    // Lifts one end by a full turn to take the shorter way: 350 to 10 turns through 350 to 370, 20
    // degrees instead of 340.
    if (to - from > 180.0f) from += 360.0f;
    if (from - to > 180.0f) to += 360.0f;
    const bool leader = rec == 0 && g_GameState.chr[0].wRideObject == 0xFFFF;
    // Record 0, when it rides nothing, is also turned at once if both angles fall in the same
    // eighth as seen from the camera.
    if (from == to || !(speed > 0.0f) || (leader && Sector(from) == Sector(to))) {
        // The end angle may have been lifted above 360, so it is wrapped before it is stored in
        // the actor.
        FaceActor(rec, WrapAngle(to));
        return false;
    }
    t->wMoveActor = WORD(rec);
    t->afMotion2[0] = speed;
    t->afMotion2[1] = from;
    t->afMotion2[2] = to;
    // Speed is in degrees per second: 90 degrees at 180 take 500 ms. The test above has ruled out
    // a speed of zero.
    t->dwRemainMs = DWORD(std::fabs(to - from) / speed * 1000.0f);
    t->dwElapsedMs = 0;
    a->fAnimSpeed = speed * 0.0016666667f;
    t->byState = MOTION_TURN;
    return true;
}

bool OpTurnToActor(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const int rec = Record(t, r.U16());
    const int target = Record(t, r.U16());
    const WORD speed = r.U16();
    if (!Read(t, r)) return false;
    SActorRecord* a = ActorOf(rec);
    SActorRecord* b = ActorOf(target);
    if (!a || !b) return true;
    const float dx = b->vPos[0] - a->vPos[0], dz = b->vPos[2] - a->vPos[2];
    // On the same spot there is no direction to turn to, so the actor keeps its own.
    if (dx == 0.0f && dz == 0.0f) return true;
    // With x first and z second, 0 degrees points along positive z and 90 along positive x, the
    // same convention OpWalkDir uses.
    const float wanted = float(std::atan2(double(dx), double(dz)) * 180.0 / 3.14159265358979);
    const bool started = StartTurn(t, rec, wanted, float(speed));
    // StartTurn has already set the plain turn state; it is replaced only if a turn really
    // started, or a finished one would leave the task stuck in motion.
    if (started) t->byState = MOTION_TURN_TO_ACTOR;
    return Motion(started);
}

bool OpTurnToPoint(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const int rec = Record(t, r.U16());
    const float x = Milli(r.I32()), z = Milli(r.I32());
    const WORD speed = r.U16();
    if (!Read(t, r)) return false;
    SActorRecord* a = ActorOf(rec);
    if (!a) return true;
    const float dx = x - a->vPos[0], dz = z - a->vPos[2];
    if (dx == 0.0f && dz == 0.0f) return true;
    const float wanted = float(std::atan2(double(dx), double(dz)) * 180.0 / 3.14159265358979);
    return Motion(StartTurn(t, rec, wanted, float(speed)));
}

bool OpTurnToAngle(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const int rec = Record(t, r.U16());
    const WORD angle = r.U16(), speed = r.U16();
    if (!Read(t, r)) return false;
    // The angle is absolute, not an amount to turn by; StartTurn wraps it and picks the direction.
    return Motion(StartTurn(t, rec, float(angle), float(speed)));
}

// --- Walks ---

bool Walking(const SScpTask* t, BYTE a, BYTE b) {
    return t->byState == a || t->byState == b;
}

bool OpWalkRandom(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const int rec = Record(t, r.U16());
    float x1 = Milli(r.I32()), z1 = Milli(r.I32()), x2 = Milli(r.I32()), z2 = Milli(r.I32());
    const float speed = Milli(r.I32());
    if (!Read(t, r)) return false;
    SActorRecord* a = ActorOf(rec);
    if (!a) return true;
    // The corners may come in either order, but the clamp below needs the lower bound first.
    if (x1 > x2) std::swap(x1, x2);
    if (z1 > z2) std::swap(z1, z2);
    // A draw of 0 to 99 picks a hundredth of the width: between 2 and 6 a draw of 50 gives 4. The
    // far edge itself is not reached, and the height stays the actor's own.
    float target[3] = {x1 + float(Random() % 100) * (x2 - x1) * 0.01f, a->vPos[1],
                       z1 + float(Random() % 100) * (z2 - z1) * 0.01f};
    target[0] = std::fmin(std::fmax(target[0], x1), x2);
    target[2] = std::fmin(std::fmax(target[2], z1), z2);
    if (StartWalk(t, rec, target, speed, MOTION_RANDOM_WALK, 0)) {
        // The word tells the two phases of this state apart: 0 while walking, 1 while pausing.
        t->dwMotionWord = 0;
        return false;
    }
    // Nowhere to go (or no speed to go at): a random pause instead.
    t->wMoveActor = WORD(rec);
    t->dwMotionWord = 1;
    t->dwElapsedMs = 0;
    // A pause of 0 to 2999 ms.
    t->dwRemainMs = DWORD(Random()) % 3000;
    t->byState = MOTION_RANDOM_WALK;
    return false;
}

bool WalkTo(SScpTask* t, BYTE state, bool by) {
    // Checked before anything is read, so the pc stays on this operation and it is tried again
    // once the walk under way is over.
    if (Walking(t, MOTION_WALK, MOTION_WALK_KEEP_DIR)) return false;
    SScpReader r = TaskReader(t);
    const int rec = Record(t, r.U16());
    // A braced list is evaluated left to right, so the coordinates are read in the order they have
    // in the script.
    float p[3] = {Milli(r.I32()), Milli(r.I32()), Milli(r.I32())};
    const float speed = Milli(r.I32());
    const BYTE keep = r.U8();
    if (!Read(t, r)) return false;
    SActorRecord* a = ActorOf(rec);
    if (!a) return true;
    if (by)
        for (int k = 0; k < 3; ++k)
            p[k] += a->vPos[k];
    // An actor on the ground keeps its present height whatever the script says; the given height
    // counts only for one in the air.
    if (!(a->wFlags & MOTION_ACTOR_AIRBORNE)) p[1] = a->vPos[1];
    return Motion(StartWalk(t, rec, p, speed, state, keep));
}
bool OpWalkTo(CScript*, SScpTask* t) {
    return WalkTo(t, MOTION_WALK, false);
}
bool OpWalkToKeepDir(CScript*, SScpTask* t) {
    return WalkTo(t, MOTION_WALK_KEEP_DIR, false);
}
bool OpWalkBy(CScript*, SScpTask* t) {
    return WalkTo(t, MOTION_WALK, true);
}
bool OpWalkByKeepDir(CScript*, SScpTask* t) {
    return WalkTo(t, MOTION_WALK_KEEP_DIR, true);
}

bool WalkToActor(SScpTask* t, BYTE state) {
    // Waits only for the two walks towards an actor, unlike WalkTo, which waits for the walks to a
    // point.
    if (Walking(t, MOTION_WALK_TO_ACTOR, MOTION_WALK_TO_ACTOR_KEEP_DIR)) return false;
    SScpReader r = TaskReader(t);
    const int rec = Record(t, r.U16());
    const int other = Record(t, r.U16());
    const float distance = Milli(r.I32()), speed = Milli(r.I32());
    const BYTE keep = r.U8();
    if (!Read(t, r)) return false;
    return Motion(StartWalkToActor(t, rec, other, distance, speed, state, keep));
}
bool OpWalkToActor(CScript*, SScpTask* t) {
    return WalkToActor(t, MOTION_WALK_TO_ACTOR);
}
bool OpWalkToActorKeepDir(CScript*, SScpTask* t) {
    return WalkToActor(t, MOTION_WALK_TO_ACTOR_KEEP_DIR);
}

bool OpWalkDir(CScript*, SScpTask* t) {
    if (Walking(t, MOTION_WALK, MOTION_WALK_KEEP_DIR)) return false;
    SScpReader r = TaskReader(t);
    const BYTE mode = r.U8();
    const int rec = Record(t, r.U16());
    const WORD angle = r.U16();
    const float distance = Milli(r.I32()), speed = Milli(r.I32());
    const BYTE keep = r.U8();
    if (!Read(t, r)) return false;
    SActorRecord* a = ActorOf(rec);
    if (!a) return true;
    // The angle is added to the way the actor faces. Facing 90 with angle 0 and distance 5 the
    // goal is 5 further along x, since sine goes to x and cosine to z.
    const float d = (a->fDirection + float(angle)) * DEG;
    const float p[3] = {a->vPos[0] + distance * std::sin(d), a->vPos[1],
                        a->vPos[2] + distance * std::cos(d)};
    return Motion(
        StartWalk(t, rec, p, speed, mode == 0 ? MOTION_WALK : MOTION_WALK_KEEP_DIR, keep));
}

// --- Jump ---

bool Jump(SScpTask* t, bool by) {
    SScpReader r = TaskReader(t);
    const int rec = Record(t, r.U16());
    float p[3] = {Milli(r.I32()), Milli(r.I32()), Milli(r.I32())};
    const float height = Milli(r.I32()), gravity = Milli(r.I32());
    if (!Read(t, r)) return false;
    SActorRecord* a = ActorOf(rec);
    if (!a) return true;
    if (by)
        for (int k = 0; k < 3; ++k)
            p[k] += a->vPos[k];
    // A goal that is not a number leaves the actor where it is, before the floor search or the
    // jump shape can use it.
    for (float v : p)
        if (!std::isfinite(v)) return true;
    // For an actor on the ground the landing height comes from the floor under the goal, with the
    // given height passed along to the search. One already in the air lands at the height given.
    if (!(a->wFlags & MOTION_ACTOR_AIRBORNE)) p[1] = GetFloorBelow(a, p[0], p[1], p[2]);
    SJumpShape shape;
    // The second argument is the rise from start to landing, negative for a jump down.
    if (!GetJumpShape(height, p[1] - a->vPos[1], gravity, &shape) || shape.dwMs == 0) {
        std::memcpy(a->vPos, p, sizeof p); // no gravity: there at once
        return true;
    }
    t->wMoveActor = WORD(rec);
    std::memcpy(t->afMotion, a->vPos, 3 * sizeof(float));
    std::memcpy(t->afMotion + 3, p, sizeof p);
    t->afMotion[6] = shape.fSpeed;
    t->afMotion[7] = shape.fGravity;
    // Saved before the airborne bit goes on, so the task keeps the flags as they were before the
    // jump.
    t->dwMotionParam = a->wFlags;
    a->wFlags |= MOTION_ACTOR_AIRBORNE;
    t->dwRemainMs = shape.dwMs;
    t->dwElapsedMs = 0;
    t->byState = MOTION_JUMP;
    return false;
}
bool OpJumpBy(CScript*, SScpTask* t) {
    return Jump(t, true);
}
bool OpJumpTo(CScript*, SScpTask* t) {
    return Jump(t, false);
}

// --- Circle ---

void FaceOnCircle(int rec, float cx, float cz, float angle, WORD options) {
    // The actor must exist; OpWalkCircle checks that before calling.
    SActorRecord* a = ActorOf(rec);
    const float dx = a->vPos[0] - cx, dz = a->vPos[2] - cz;
    if (dx == 0.0f && dz == 0.0f) return;
    const float out = float(std::atan2(double(dx), double(dz)) * 180.0 / 3.14159265358979);
    if (options == 0) return;
    // Facing along the circle is a quarter turn from the outward direction. An actor on the
    // positive x side has 90 as outward, so a positive angle faces it to 180; option 2 looks at
    // the centre, 270.
    if (options == 1)
        FaceActor(rec, WrapAngle(out + (angle >= 0.0f ? 90.0f : -90.0f)));
    else if (options == 2)
        FaceActor(rec, WrapAngle(out + 180.0f));
    else
        FaceActor(rec, WrapAngle(out));
}

bool OpWalkCircle(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const int rec = Record(t, r.U16());
    const float cx = Milli(r.I32()), cz = Milli(r.I32());
    const float angle = float(r.I32()), speed = Milli(r.I32()); // whole degrees; thousandths
    const WORD options = r.U16();
    if (!Read(t, r)) return false;
    SActorRecord* a = ActorOf(rec);
    if (!a || !std::isfinite(cx) || !std::isfinite(cz)) return true;
    // Without an arc or a speed there is no walk, but the facing the options ask for is still
    // applied.
    if (angle == 0.0f || !(speed > 0.0f)) {
        FaceOnCircle(rec, cx, cz, angle, options);
        return true;
    }
    const float dx = a->vPos[0] - cx, dz = a->vPos[2] - cz;
    float radius = std::sqrt(dx * dx + dz * dz);
    // An actor standing on the centre gets radius 1, so the duration is worked out from a real
    // distance and not by dividing by zero.
    if (radius == 0.0f) radius = 1.0f;
    // Speed over radius is radians per second, turned into degrees. At radius 2 and speed 2 that
    // is about 57.3 degrees per second, so 90 degrees take about 1570 ms.
    double ms = double(std::fabs(angle)) / (double(speed) / radius * 57.295776) * 1000.0;
    if (!std::isfinite(ms)) ms = 0.0; // a position that is not a number: done at once
    t->wMoveActor = WORD(rec);
    std::memcpy(t->afMotion, a->vPos, 3 * sizeof(float));
    t->afMotion[3] = cx;
    t->afMotion[4] = a->vPos[1];
    t->afMotion[5] = cz;
    t->afMotion2[0] = speed;
    t->afMotion2[2] = angle;
    t->dwMotionParam = options;
    // Capped below the largest 32-bit value, as converting a bigger number would not be defined.
    t->dwRemainMs = ms > 4.0e9 ? DWORD(4000000000u) : DWORD(ms);
    t->dwElapsedMs = 0;
    t->byState = MOTION_CIRCLE;
    return false;
}

// --- Spline ---

bool OpSpline(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const BYTE mode = r.U8();
    // A path is built over several operations: mode 0 takes one and enters the actor's position as
    // its first point, mode 1 adds a point, and mode 2 sets off. The mode also decides which
    // operands follow.
    if (mode == 0) {
        const int rec = Record(t, r.U16());
        if (!Read(t, r)) return false;
        SActorRecord* a = ActorOf(rec);
        if (TakeSplinePath(t) < 0) {
            DebugLogPrintf("Script: no free spline path\n");
            return true;
        }
        if (a) AddSplinePoint(t, a->vPos[0], a->vPos[1], a->vPos[2]);
        return true;
    }
    if (mode == 1) {
        const float x = Milli(r.I32()), y = Milli(r.I32()), z = Milli(r.I32());
        if (!Read(t, r)) return false;
        AddSplinePoint(t, x, y, z);
        return true;
    }
    if (mode != 2) {
        if (!Read(t, r)) return false;
        DebugLogPrintf("Script: spline mode %d is unknown; skipped\n", mode);
        return true;
    }
    const int rec = Record(t, r.U16());
    const float speed = Milli(r.I32());
    const BYTE options = r.U8();
    if (!Read(t, r)) return false;
    CSplinePath* path = GetTaskSplinePath(t);
    const float length = path ? path->GetLength() : 0.0f;
    // A path needs at least two points, a length and a speed. Otherwise it is given back here,
    // since no movement will follow to use it.
    if (!path || path->count < 2 || !(speed > 0.0f) || !(length > 0.0f) || !std::isfinite(length)) {
        ReleaseSplinePath(t);
        return true;
    }
    // Made only now, when the last point has been added.
    path->MakeTable();
    t->wMoveActor = WORD(rec);
    t->afMotion2[0] = speed;
    t->dwMotionParam = options;
    const double ms = double(length) / speed * 1000.0;
    t->dwRemainMs = ms > 4.0e9 ? DWORD(4000000000u) : DWORD(ms);
    t->dwElapsedMs = 0;
    t->byState = MOTION_SPLINE;
    return false;
}

// --- Frames, sway, colours, angles ---

bool OpAnimFrames(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const int rec = Record(t, r.U16());
    const BYTE first = r.U8(), last = r.U8();
    const float rate = Milli(r.I32());
    if (!Read(t, r)) return false;
    SActorRecord* a = ActorOf(rec);
    if (!a) return true;
    // The cycle counts ten units to a frame, and the end is the last unit of the last frame:
    // frames 2 to 5 run from 20 to 59.
    const float start = float(first) * 10.0f, end = float(last + 1) * 10.0f - 1.0f;
    a->fAnimSpeed = rate;
    if (!(std::fabs(rate) > 0.0f) || !std::isfinite(rate)) { // no rate: the last frame at once
        a->fWalkCycle = end;
        a->wWalkFrame = WORD(int(end * 0.1f));
        return true;
    }
    t->wMoveActor = WORD(rec);
    t->afMotion2[1] = start;
    t->afMotion2[2] = end;
    // The rate is in units per sixtieth of a second: 39 units at rate 1 take 650 ms. Absolute
    // values keep the time positive when the frames run backwards.
    t->dwRemainMs = DWORD(std::fabs(end - start) / std::fabs(rate) / 60.0f * 1000.0f);
    t->dwElapsedMs = 0;
    t->byState = MOTION_FRAMES;
    return false;
}

bool OpSway(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const int rec = Record(t, r.U16());
    const float width = Milli(r.I32()), height = Milli(r.I32());
    const DWORD ms = r.U32();
    const float frequency = float(r.I32()); // whole degrees of the wave per ms
    if (!Read(t, r)) return false;
    SActorRecord* a = ActorOf(rec);
    if (!a) return true;
    t->wMoveActor = WORD(rec);
    // Keeps the offset the actor had before the sway, so the movement has a base to work from.
    std::memcpy(t->afMotion, a->vOffset, 3 * sizeof(float));
    t->afMotion[3] = width;
    t->afMotion[4] = height;
    t->afMotion[5] = frequency;
    t->dwRemainMs = ms;
    t->dwElapsedMs = 0;
    t->byState = MOTION_SWAY;
    return false;
}

void Channels(DWORD c, float* out) { // a, r, g, b
    // Takes the highest byte first: 0x80FF4000 gives 128, 255, 64 and 0.
    for (int k = 0; k < 4; ++k)
        out[k] = float(c >> (24 - 8 * k) & 0xFF);
}

bool Fade(SScpTask* t, bool alpha) {
    SScpReader r = TaskReader(t);
    const int rec = Record(t, r.U16());
    const BYTE red = r.U8(), green = r.U8(), blue = r.U8();
    // This byte is present only in the variant with alpha. Reading it in the other would shift the
    // duration that follows.
    const BYTE a8 = alpha ? r.U8() : 0;
    const DWORD ms = r.U32();
    if (!Read(t, r)) return false;
    SActorRecord* a = ActorOf(rec);
    if (!a) return true;
    DWORD& word = alpha ? a->dwColor0 : a->dwColor1;
    // Without an alpha operand the goal keeps the alpha the colour has now, so that channel starts
    // and ends on the same value.
    const DWORD keepAlpha = alpha ? DWORD(a8) << 24 : (word & 0xFF000000u);
    const DWORD goal = keepAlpha | DWORD(red) << 16 | DWORD(green) << 8 | blue;
    if (ms == 0) {
        word = goal;
        return true;
    }
    t->wMoveActor = WORD(rec);
    // Start channels go to elements 0 to 3 and goal channels to 4 to 7, in the order Channels
    // writes them.
    Channels(word, t->afMotion);
    Channels(goal, t->afMotion + 4);
    t->dwRemainMs = ms;
    t->dwElapsedMs = 0;
    t->byState = alpha ? MOTION_FADE_COLOR0 : MOTION_FADE_COLOR1;
    return false;
}
bool OpColorFade(CScript*, SScpTask* t) {
    return Fade(t, true);
}
bool OpColorFadeRgb(CScript*, SScpTask* t) {
    return Fade(t, false);
}

bool OpActorAngles(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const int rec = Record(t, r.U16());
    // The script gives y first, whereas the arrays are ordered x, y, z; the goal below puts them
    // right.
    const int32_t y = r.I32(), x = r.I32(), z = r.I32();
    const DWORD ms = r.U32();
    if (!Read(t, r)) return false;
    SActorRecord* a = ActorOf(rec);
    if (!a) return true;
    float goal[3] = {float(x), float(y), float(z)}; // whole degrees
    // Three times -1 is a request for the standard pose of 0, 20, 0 and not a set of angles. A
    // single -1 is an ordinary angle.
    if (x == -1 && y == -1 && z == -1) goal[0] = 0.0f, goal[1] = 20.0f, goal[2] = 0.0f;
    if (ms == 0) {
        std::memcpy(a->vAngle, goal, sizeof goal);
        return true;
    }
    t->wMoveActor = WORD(rec);
    // Start and goal are stored unwrapped, so no shorter way round is chosen here.
    std::memcpy(t->afMotion, a->vAngle, 3 * sizeof(float));
    std::memcpy(t->afMotion + 3, goal, sizeof goal);
    t->dwRemainMs = ms;
    t->dwElapsedMs = 0;
    t->byState = MOTION_ANGLES;
    return false;
}

} // namespace

void InstallMoveOps() {
    ScpOpHandler* o = g_ScpOpTable;
    o[0x85] = OpActorRestart;
    o[0x86] = OpActorChip;
    o[0x87] = OpActorSpeed;
    o[0x88] = OpActorPlace;
    o[0x89] = OpActorPlaceGround;
    o[0x8a] = OpTurnToActor;
    o[0x8b] = OpTurnToPoint;
    o[0x8c] = OpTurnToAngle;
    o[0x8d] = OpWalkRandom;
    o[0x8e] = OpWalkTo;
    o[0x8f] = OpWalkToKeepDir;
    o[0x90] = OpWalkBy;
    o[0x91] = OpWalkByKeepDir;
    o[0x92] = OpWalkToActor;
    o[0x93] = OpWalkToActorKeepDir;
    o[0x94] = OpWalkDir;
    o[0x95] = OpJumpBy;
    o[0x96] = OpJumpTo;
    o[0x97] = OpWalkCircle;
    o[0x98] = OpSpline;
    o[0x99] = OpAnimFrames;
    o[0x9a] = OpFlags<true, false>;
    o[0x9b] = OpFlags<false, false>;
    o[0x9c] = OpFlags<true, true>;
    o[0x9d] = OpFlags<false, true>;
    o[0x9e] = OpSway;
    o[0x9f] = OpColorFade;
    o[0xa0] = OpColorFadeRgb;
    o[0xa1] = OpRideMapObj;
    o[0xd1] = OpActorAngles;
    o[0xd2] = OpChipLoad;
    o[0xd3] = OpChipRelease;
    // Installs the motion states along with the operations that start them, so a state set here
    // has a step to run.
    InstallMotionStates();
}
