// Character motion states of the script tasks and the party and actor services they use.
#include "script/motion_state.h"
#include "core/debug_log.h"
#include "core/frame_timer.h"
#include "core/game_state.h"
#include "core/system.h"
#include "field/camera.h"
#include "field/follow_trail.h"
#include "field/ground_contact.h"
#include "field/map_cache.h"
#include "field/octree.h"
#include "field/party_move.h"
#include "field/pending.h"
#include "render/vec_math.h"
#include "script/expression.h"
#include "script/script.h"
#include <cmath>
#include <cstring>

// Moves, turns, recolours and sways characters over time on behalf of script tasks, and holds the
// party gathering and spline slots that go with this. A start helper such as StartWalk fills the
// task's motion fields and sets its state last; the table then leads to the step function for that
// state. The step functions fetch the actor anew, since it can vanish in mid-motion, and in that
// case just set the task back to run. Most blend from start to target by the fraction
// AdvanceMotion returns. InstallMotionStates must have filled the table before a task enters one
// of these states.
ScpStateStep g_ScpTaskStateTable[SCP_TASK_STATES];

namespace {

constexpr float PI = 3.14159265358979f;
constexpr float DEG = PI / 180.0f;
constexpr DWORD RANDOM_PAUSE_MS = 3000;
constexpr float GATHER_DISTANCE = 0.8f;
constexpr float GATHER_SPEED = 3.0f;

// A slot belongs to a task only while both the owner pointer and the serial match. The pointer
// alone is not enough, because the same task object can run again later with an old slot number
// still in its fields.
struct SSplineSlot {
    CSplinePath path;
    const SScpTask* owner; // null: free
    DWORD serial;          // also kept in the owner task, so a task of another run finds none
};
SSplineSlot s_aSpline[SPLINE_SLOTS];
DWORD s_dwSplineSerial = 0;

SActorRecord* Actor(int record) {
    return GetChrActor(record);
}

void EndMotion(SScpTask* t) {
    t->byState = SCP_TASK_RUN;
}

// Stops a character at the end of a motion unless it keeps walking.
void StopUnlessWalking(int record, bool keep) {
    SActorRecord* a = Actor(record);
    if (keep || (a && (a->wFlags & MOTION_ACTOR_KEEP_WALKING))) return;
    g_GameState.chr[record].fSpeed = 0.0f;
    if (a) a->wChipBase = 0;
}

// Degrees on the ground plane: 0 points along +z and 90 along +x, so (1, 0) gives 90 and (0, -1)
// gives 180. The result lies between -180 and 180.
float HeadingTo(float dx, float dz) {
    return float(std::atan2(double(dx), double(dz)) * 180.0 / 3.14159265358979);
}

// The duration of a distance at speed, in ms; 0 when either is 0 or not finite.
DWORD TravelMs(float distance, float speed) {
    if (!(distance > 0.0f) || !(speed > 0.0f) || !std::isfinite(distance) || !std::isfinite(speed))
        return 0;
    double ms = double(distance) / double(speed) * 1000.0;
    // The cap keeps the value inside a DWORD, which ends just below 4.295e9.
    if (ms > 4.0e9) ms = 4.0e9;
    return DWORD(ms);
}

// Copies the bits instead of converting the number, so a DWORD kept in a float field comes back
// exactly through FloatBits.
void SetFloat(float& f, DWORD bits) {
    std::memcpy(&f, &bits, 4);
}
DWORD FloatBits(float f) {
    DWORD bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

// --- Walks (states 3 to 7) ---

// One walk step; false while the walk goes on.
bool StepWalk(SScpTask* t, bool face, bool walls) {
    const int r = MotionRecord(t);
    SActorRecord* a = Actor(r);
    if (!a) {
        EndMotion(t);
        return true;
    }
    // Read before the elapsed time advances, so that a blocked step can take back the same amount
    // below.
    const DWORD step = MotionStepMs();
    const float u = AdvanceMotion(t);
    const float* s = t->afMotion;
    const float* e = t->afMotion + 3;
    // On the ground the height stays the actor's own, as SnapChrToGround sets it; only an airborne
    // actor blends its height towards the target.
    float p[3] = {s[0] + u * (e[0] - s[0]), a->vPos[1], s[2] + u * (e[2] - s[2])};
    if (a->wFlags & MOTION_ACTOR_AIRBORNE) p[1] = s[1] + u * (e[1] - s[1]);
    if (face && (s[0] != e[0] || s[2] != e[2])) FaceActor(r, HeadingTo(e[0] - s[0], e[2] - s[2]));
    SChrRecord& c = g_GameState.chr[r];
    UpdateWalkAnimKind(&c);
    UpdateWalkCycle(a);
    if (!MoveChrTo(r, p[0], p[1], p[2], walls)) {
        // Without this the fraction would run on while the way is blocked, and the character would
        // jump ahead once it is free. The subtraction stops at 0 so the unsigned time can't wrap.
        // A walk whose last step is blocked also stays unfinished until the target is free.
        t->dwElapsedMs -= step < t->dwElapsedMs ? step : t->dwElapsedMs; // wait in place
        SnapChrToGround(a, false);
        return false;
    }
    SnapChrToGround(a, false);
    return u >= 1.0f;
}

// Shared by four walk states; the two KEEP_DIR ones differ only in not turning the character
// towards its target.
void StepWalkState(SScpTask* t) {
    const bool face = t->byState == MOTION_WALK || t->byState == MOTION_WALK_TO_ACTOR;
    if (!StepWalk(t, face, false)) return;
    EndMotion(t);
    const int r = MotionRecord(t);
    StopUnlessWalking(r, t->dwMotionParam != 0);
    if (r > 0 && r < MAX_PARTY && g_GameState.chr[r].wMoveState == 1)
        g_GameState.chr[r].wMoveState = 0; // a gathered follower: the field takes it back
}

// The pause runs in the same state as the walk, with dwMotionWord 1 as the mark that tells
// StepRandomWalk which half it is in. The cast to DWORD before the remainder keeps the result
// between 0 and 2999 even for a negative random number; a pause of 0 ends on the next step.
void StartRandomPause(SScpTask* t, int record) {
    t->dwMotionWord = 1;
    t->dwElapsedMs = 0;
    t->dwRemainMs =
        (g_GameState.chr[record].wFlags & CHR_FLAG_SYMBOL) ? 1 : DWORD(Random()) % RANDOM_PAUSE_MS;
}

// Walks first, then pauses, and only the end of the pause gives the task back to the script.
// Unlike the plain walks, this one also tests the map's walls.
void StepRandomWalk(SScpTask* t) {
    const int r = MotionRecord(t);
    if (t->dwMotionWord == 1) { // a pause
        if (AdvanceMotion(t) >= 1.0f) EndMotion(t);
        return;
    }
    if (!StepWalk(t, true, true)) return;
    SActorRecord* a = Actor(r);
    if (!a || !(a->wFlags & MOTION_ACTOR_KEEP_WALKING)) g_GameState.chr[r].fSpeed = 0.0f;
    StartRandomPause(t, r);
}

// --- Turns (states 8 and 9) ---

void StepTurn(SScpTask* t) {
    const int r = MotionRecord(t);
    SActorRecord* a = Actor(r);
    if (!a) return EndMotion(t);
    const float u = AdvanceMotion(t);
    // The angles are blended as plain numbers and wrapped only afterwards, so the end value
    // chooses the way round: 350 to 370 turns 20 degrees forwards, while 350 to 10 turns 340
    // degrees back.
    const float from = t->afMotion2[1], to = t->afMotion2[2];
    FaceActor(r, WrapAngle(u >= 1.0f ? to : from + u * (to - from)));
    UpdateWalkCycle(a);
    SnapChrToGround(a, false);
    if (u < 1.0f) return;
    EndMotion(t);
    StopUnlessWalking(r, false);
}

// --- Jump (state 10) ---

void StepJump(SScpTask* t) {
    const int r = MotionRecord(t);
    SActorRecord* a = Actor(r);
    if (!a) return EndMotion(t);
    const float u = AdvanceMotion(t);
    const float* s = t->afMotion;
    const float* e = t->afMotion + 3;
    if (u >= 1.0f) {
        // The target is copied rather than computed, so rounding in the height formula leaves no
        // offset on landing. The actor's whole flag word is then replaced by the low 16 bits of
        // dwMotionParam, which drops flag changes made during the jump.
        std::memcpy(a->vPos, e, 3 * sizeof(float));
        a->wFlags = WORD(t->dwMotionParam);
        EndMotion(t);
        return;
    }
    const float sec = float(t->dwElapsedMs) * 0.001f;
    const float v = t->afMotion[6], g = t->afMotion[7];
    a->vPos[0] = s[0] + u * (e[0] - s[0]);
    a->vPos[2] = s[2] + u * (e[2] - s[2]);
    // Height follows v * t - g * t² / 2 in seconds, while x and z move evenly. With v and g both
    // 9.81 the actor is 4.905 above the start after 1 second.
    a->vPos[1] = s[1] + v * sec - g * sec * sec * 0.5f;
}

// --- Circle (state 11) ---

void StepCircle(SScpTask* t) {
    const int r = MotionRecord(t);
    SActorRecord* a = Actor(r);
    if (!a) return EndMotion(t);
    const float u = AdvanceMotion(t);
    const float cx = t->afMotion[3], cz = t->afMotion[5];
    // The start point's offset from the centre is rotated afresh from the total angle, so errors
    // don't add up from step to step. A positive angle raises the heading seen from the centre:
    // offset (0, 1) turned by 90 becomes (1, 0).
    const float dx = t->afMotion[0] - cx, dz = t->afMotion[2] - cz;
    const float angle = t->afMotion2[2];
    const float rad = u * angle * DEG;
    const float x = dz * std::sin(rad) + dx * std::cos(rad) + cx;
    const float z = dz * std::cos(rad) - dx * std::sin(rad) + cz;
    a->vPos[0] = x;
    a->vPos[2] = z;
    const float out = HeadingTo(x - cx, z - cz);
    // Option 1 faces along the path, which is 90 degrees off the outward heading on the side the
    // angle's sign gives. Option 2 faces the centre, 0 leaves the direction alone and other values
    // face outwards.
    switch (t->dwMotionParam) {
    case 0:
        break;
    case 1:
        FaceActor(r, WrapAngle(out + (angle >= 0.0f ? 90.0f : -90.0f)));
        break;
    case 2:
        FaceActor(r, WrapAngle(out + 180.0f));
        break;
    default:
        FaceActor(r, WrapAngle(out));
        break;
    }
    UpdateWalkAnimKind(&g_GameState.chr[r]);
    UpdateWalkCycle(a);
    SnapChrToGround(a, false);
    if (u >= 1.0f) EndMotion(t);
}

// --- Spline (state 12) ---

void StepSpline(SScpTask* t) {
    const int r = MotionRecord(t);
    SActorRecord* a = Actor(r);
    CSplinePath* path = GetTaskSplinePath(t);
    if (!a || !path || path->count < 1) { // also a path lost with a reload: arrived
        ReleaseSplinePath(t);
        return EndMotion(t);
    }
    const float u = AdvanceMotion(t);
    D3DXVECTOR3 p;
    if (u < 1.0f)
        path->GetPoint(&p, u);
    else
        p = path->points[path->count - 1];
    // The differences must be taken before the position is overwritten, as heading and pitch come
    // from this step's movement. Without horizontal movement the heading is left alone, since
    // HeadingTo(0, 0) would turn the actor to 0.
    const float dx = p.x - a->vPos[0], dy = p.y - a->vPos[1], dz = p.z - a->vPos[2];
    if ((t->dwMotionParam & 0x2) && (dx != 0.0f || dz != 0.0f)) FaceActor(r, HeadingTo(dx, dz));
    // Pitch from the slope of the step: level movement gives 0, straight up -90 and straight down
    // 90.
    if (t->dwMotionParam & 0x4) {
        const float flat = std::sqrt(dx * dx + dz * dz);
        if (flat != 0.0f || dy != 0.0f)
            a->vAngle[1] =
                float(std::atan2(double(flat), double(dy)) * 180.0 / 3.14159265358979) - 90.0f;
    }
    a->vPos[0] = p.x, a->vPos[1] = p.y, a->vPos[2] = p.z;
    UpdateWalkCycle(a);
    UpdateWalkAnimKind(&g_GameState.chr[r]);
    SnapChrToGround(a, false);
    if (u < 1.0f) return;
    ReleaseSplinePath(t);
    EndMotion(t);
}

// --- Frames, sway, colours, angles ---

void StepFrames(SScpTask* t) {
    SActorRecord* a = Actor(MotionRecord(t));
    if (!a) return EndMotion(t);
    const float u = AdvanceMotion(t);
    const float s = t->afMotion2[1], e = t->afMotion2[2];
    a->fWalkCycle = u >= 1.0f ? e : s + u * (e - s);
    // The frame is a tenth of the cycle, cut to a whole number: a cycle of 35 shows frame 3.
    // SetActorSpeed keeps the same ratio the other way round.
    a->wWalkFrame = WORD(int(a->fWalkCycle * 0.1f));
    if (u >= 1.0f) EndMotion(t);
}

void StepSway(SScpTask* t) {
    SActorRecord* a = Actor(MotionRecord(t));
    if (!a) return EndMotion(t);
    // AdvanceMotion isn't used here because it reports a duration of 0 as finished, while a sway
    // of duration 0 goes on without end.
    t->dwElapsedMs += MotionStepMs();
    const DWORD duration = t->dwRemainMs;
    if (duration != 0 && t->dwElapsedMs >= duration) {
        std::memcpy(a->vOffset, t->afMotion, 3 * sizeof(float));
        return EndMotion(t);
    }
    const float width = t->afMotion[3], height = t->afMotion[4], freq = t->afMotion[5];
    // The frequency is in degrees per ms, so 0.36 makes one full swing in 1000 ms.
    const float wave = std::sin(float(t->dwElapsedMs) * freq * DEG);
    // The camera's right direction on the ground (first column of the view matrix).
    float rx = g_Camera.m_mView._11, rz = g_Camera.m_mView._31;
    const float len = std::sqrt(rx * rx + rz * rz);
    if (len > 0.0f) {
        rx /= len, rz /= len;
    } else {
        // A right vector with no ground part can't be normalised, so the sway falls back to the x
        // axis.
        rx = 1.0f, rz = 0.0f;
    }
    a->vOffset[0] = t->afMotion[0] + wave * width * rx;
    a->vOffset[1] = t->afMotion[1] + wave * height;
    a->vOffset[2] = t->afMotion[2] + wave * width * rz;
}

// The first component ends up in the top byte: {255, 128, 0, 64} gives 0xFF800040. Values are
// rounded and held to 0 to 255, and the negated test turns NaN into 0.
DWORD PackColor(const float* c) { // a, r, g, b
    DWORD out = 0;
    for (int k = 0; k < 4; ++k) {
        float v = c[k];
        if (!(v > 0.0f)) v = 0.0f;
        if (v > 255.0f) v = 255.0f;
        out = out << 8 | DWORD(v + 0.5f);
    }
    return out;
}

void StepFade(SScpTask* t) {
    SActorRecord* a = Actor(MotionRecord(t));
    if (!a) return EndMotion(t);
    const float u = AdvanceMotion(t);
    float c[4];
    for (int k = 0; k < 4; ++k)
        c[k] = t->afMotion[k] + u * (t->afMotion[4 + k] - t->afMotion[k]);
    (t->byState == MOTION_FADE_COLOR0 ? a->dwColor0 : a->dwColor1) = PackColor(c);
    if (u >= 1.0f) EndMotion(t);
}

// Blends the three angles without wrapping and writes them straight to the actor, past FaceActor.
// The direction lock is therefore not tested, and the character record's fDirection is not
// updated.
void StepAngles(SScpTask* t) {
    SActorRecord* a = Actor(MotionRecord(t));
    if (!a) return EndMotion(t);
    const float u = AdvanceMotion(t);
    for (int k = 0; k < 3; ++k)
        a->vAngle[k] = u >= 1.0f ? t->afMotion[3 + k]
                                 : t->afMotion[k] + u * (t->afMotion[3 + k] - t->afMotion[k]);
    if (u >= 1.0f) EndMotion(t);
}

} // namespace

// Searches straight down, from y plus CHR_FOOT_LIFT to just under the octree's lowest height. Map
// objects are asked only when the octree has no floor there, and without an octree y comes back at
// once.
float GetFloorBelow(SActorRecord* a, float x, float y, float z) {
    if (!g_pMoveOct) return y;
    D3DXVECTOR3 p0(x, y + CHR_FOOT_LIFT, z), p1(x, g_pMoveOct->GetLowestHeight() - 0.1f, z);
    D3DXVECTOR3 floor(0, 0, 0);
    if (g_pMoveOct->GetFloor(&p0, &p1, &floor)) return floor.y;
    const D3DXVECTOR3 q1 = p1;
    if (GetMapObjectFloor(a, &p0, &q1, &floor)) return floor.y;
    return y;
}

// --- Shared helpers ---

DWORD MotionStepMs() {
    const float s = g_FrameTimer.m_fStepTime;
    // Fractions of a ms are dropped, so 16.7 counts as 16. A negative, NaN or huge step time gives
    // 0, which leaves motions standing still for that update.
    return s > 0.0f && s < 4.0e9f ? DWORD(s) : 0;
}

float AdvanceMotion(SScpTask* t) {
    t->dwElapsedMs += MotionStepMs();
    if (t->dwRemainMs == 0) return 1.0f;
    const float u = float(t->dwElapsedMs) / float(t->dwRemainMs);
    return u > 1.0f ? 1.0f : u;
}

int MotionRecord(const SScpTask* t) {
    return t->wMoveActor >= MAX_CHR ? 0 : t->wMoveActor;
}

void FaceActor(int record, float degrees) {
    SActorRecord* a = Actor(record);
    if (!a || (a->wFlags & MOTION_ACTOR_DIR_LOCKED) || !std::isfinite(degrees)) return;
    SetActorDirection(a, degrees);
    // Copies the direction back from the actor instead of using degrees, so both records agree on
    // whatever SetActorDirection stored.
    if (record >= 0 && record < MAX_CHR) g_GameState.chr[record].fDirection = a->fDirection;
}

void SetActorSpeed(int record, WORD speed) {
    SActorRecord* a = Actor(record);
    if (!a) return;
    a->wWalkFrame = speed;
    a->fWalkCycle = float(speed) * 10.0f;
}

// Changes the position only after the tests pass, and doesn't set the character on the ground;
// walking callers follow up with SnapChrToGround.
bool MoveChrTo(int record, float x, float y, float z, bool walls) {
    SActorRecord* a = Actor(record);
    if (!a) return false;
    if (walls && !CanChrMoveTo(a, x, y, z)) return false;
    if (!IsChrPosFree(a, x, y, z)) return false;
    a->vPos[0] = x, a->vPos[1] = y, a->vPos[2] = z;
    return true;
}

bool StartWalk(SScpTask* t, int record, const float target[3], float speed, BYTE state, BYTE keep) {
    SActorRecord* a = Actor(record);
    if (!a) return false;
    float d[3];
    for (int k = 0; k < 3; ++k)
        d[k] = target[k] - a->vPos[k];
    const bool airborne = (a->wFlags & MOTION_ACTOR_AIRBORNE) != 0;
    // Height counts towards the way only for an airborne actor, since a walker on the ground takes
    // its height from the floor.
    const float distance = std::sqrt(d[0] * d[0] + (airborne ? d[1] * d[1] : 0.0f) + d[2] * d[2]);
    const DWORD ms = TravelMs(distance, speed);
    if (ms == 0) {
        // Nothing to walk, or no speed to walk it at: the walk is done.
        if (distance > 0.0f && std::isfinite(distance) && std::isfinite(target[0]) &&
            std::isfinite(target[2]) && MoveChrTo(record, target[0], a->vPos[1], target[2], false))
            SnapChrToGround(a, false);
        return false;
    }
    t->wMoveActor = WORD(record);
    std::memcpy(t->afMotion, a->vPos, 3 * sizeof(float));
    std::memcpy(t->afMotion + 3, target, 3 * sizeof(float));
    t->afMotion2[0] = speed;
    t->dwMotionParam = keep;
    t->dwRemainMs = ms;
    t->dwElapsedMs = 0;
    // The task keeps the speed in units per second, while the character record holds it scaled:
    // 3.0 becomes 0.015.
    g_GameState.chr[record].fSpeed = speed * 0.005f;
    t->byState = state;
    return true;
}

// Measures on the ground plane only. The walker's distance must be strictly greater than the one
// asked for, so past this test dist is above 0 for any distance of 0 or more and the divisions
// below are defined.
bool WalkToActorTarget(const float walker[3], const float other[3], float distance, float out[3]) {
    const float dx = walker[0] - other[0], dz = walker[2] - other[2];
    const float dist = std::sqrt(dx * dx + dz * dz);
    if (!std::isfinite(dist) || !(dist > distance)) return false; // NaN distance too
    std::memcpy(out, other, 3 * sizeof(float));
    if (!(distance > 0.0f)) return true;
    // Steps of 0.1 until the target is distance away from the other: ceil(distance / 0.1).
    float back = std::ceil(distance * 10.0f - 1e-4f) * 0.1f;
    if (back > dist) back = dist;
    out[0] += dx / dist * back;
    out[2] += dz / dist * back;
    return true;
}

bool StartWalkToActor(SScpTask* t, int record, int other, float distance, float speed, BYTE state,
                      BYTE keep) {
    SActorRecord* a = Actor(record);
    SActorRecord* b = Actor(other);
    if (!a || !b) return false;
    float target[3];
    if (!WalkToActorTarget(a->vPos, b->vPos, distance, target)) return false;
    // The walker's own height replaces the other's, so an airborne walker stays level. The target
    // is fixed here: the walk doesn't follow the other actor if it moves on.
    target[1] = a->vPos[1];
    if (!StartWalk(t, record, target, speed, state, keep)) return false;
    t->dwMotionWord = DWORD(other);
    return true;
}

// The start speed is the one that just reaches height under g, with gravity counted in multiples
// of 9.81. With gravity 1, height 4.905 and rise 0, the speed is 9.81 and the jump takes 1 second
// up and 1 down, so 2000 ms; with rise -14.715 the fall takes 2 seconds, so 3000 ms. On false, out
// is left untouched.
bool GetJumpShape(float height, float rise, float gravity, SJumpShape* out) {
    if (!(height > 0.0f)) height = 0.0f; // negative or NaN: no rise above the start
    const float g = gravity * 9.81f;
    if (!(g > 0.0f) || !std::isfinite(g) || !std::isfinite(rise) || !std::isfinite(height))
        return false;
    const float v = std::sqrt(2.0f * g * height);
    float fall;
    if (rise <= 0.0f)
        fall = std::sqrt(2.0f * g * (height - rise)) / g;
    else
        fall = (std::sqrt(2.0f * g * rise + v * v) - v) / g;
    double ms = (double(v) / g + fall) * 1000.0;
    if (!(ms >= 0.0)) ms = 0.0;
    if (ms > 4.0e9) ms = 4.0e9;
    *out = {v, g, DWORD(ms)};
    return true;
}

// --- Spline paths ---

int TakeSplinePath(SScpTask* t) {
    ReleaseSplinePath(t);
    for (int i = 0; i < SPLINE_SLOTS; ++i) {
        SSplineSlot& s = s_aSpline[i];
        if (s.owner) continue;
        s.owner = t;
        s.serial = ++s_dwSplineSerial;
        s.path.count = 0;
        t->dwMotionWord = DWORD(i);
        SetFloat(t->afMotion[9], s.serial);
        return i;
    }
    t->dwMotionWord = SPLINE_NONE;
    return -1;
}

CSplinePath* GetTaskSplinePath(const SScpTask* t) {
    if (t->dwMotionWord >= SPLINE_SLOTS) return nullptr;
    SSplineSlot& s = s_aSpline[t->dwMotionWord];
    if (s.owner != t || s.serial != FloatBits(t->afMotion[9])) return nullptr;
    return &s.path;
}

bool AddSplinePoint(SScpTask* t, float x, float y, float z) {
    CSplinePath* p = GetTaskSplinePath(t);
    if (!p || p->count >= 4) return false;
    const D3DXVECTOR3 v(x, y, z);
    p->AddPoint(&v);
    return true;
}

// The slot is freed only if the task really holds it. A leftover slot number could otherwise free
// a path that another task has since taken.
void ReleaseSplinePath(SScpTask* t) {
    if (GetTaskSplinePath(t)) s_aSpline[t->dwMotionWord].owner = nullptr;
    t->dwMotionWord = SPLINE_NONE;
}

void ClearSplinePaths() {
    for (SSplineSlot& s : s_aSpline)
        s.owner = nullptr, s.path.count = 0;
}

// --- The party ---

void GatherParty(bool atOnce) {
    SGameState& gs = g_GameState;
    SActorRecord* lead = Actor(0);
    if (!lead) return;
    const int n = GetPartyCount();
    for (int i = 1; i < n && i < MAX_PARTY; ++i) {
        SActorRecord* a = Actor(i);
        SChrRecord& c = gs.chr[i];
        if (!a || (c.wFlags & CHR_FLAG_FREE)) continue;
        SScpTask* t = GetChrTask(i, 0);
        if (atOnce) {
            std::memcpy(a->vPos, lead->vPos, sizeof a->vPos);
            // A follower placed at once has no walk that would later reset its move state, so it
            // is reset here.
            c.wMoveState = 0;
            continue;
        }
        // The old run must end before the walk starts, because StartWalk writes its motion and
        // state into this same task. A follower already within 0.8 gets no walk, but its task has
        // still been ended.
        CScript::EndTask(t);
        // A follower 5 units away walks 4.2 units at speed 3, about 1400 ms. StepWalkState sets
        // the move state back to 0 on arrival.
        if (StartWalkToActor(t, i, 0, GATHER_DISTANCE, GATHER_SPEED, MOTION_WALK_TO_ACTOR, 0)) {
            t->wActor = WORD(i);
            c.wMoveState = 1; // the field leaves it to the walk
        }
    }
    if (atOnce) g_FollowTrail.ResetToLeader();
}

void InitMotionState() {
    ClearSplinePaths();
    s_dwSplineSerial = 0;
}

// Fills only the character states; the table's other entries are left as they are, with the camera
// states having their own installer.
void InstallMotionStates() {
    ScpStateStep* s = g_ScpTaskStateTable;
    s[MOTION_RANDOM_WALK] = StepRandomWalk;
    s[MOTION_WALK] = s[MOTION_WALK_KEEP_DIR] = StepWalkState;
    s[MOTION_WALK_TO_ACTOR] = s[MOTION_WALK_TO_ACTOR_KEEP_DIR] = StepWalkState;
    s[MOTION_TURN_TO_ACTOR] = s[MOTION_TURN] = StepTurn;
    s[MOTION_JUMP] = StepJump;
    s[MOTION_CIRCLE] = StepCircle;
    s[MOTION_SPLINE] = StepSpline;
    s[MOTION_FRAMES] = StepFrames;
    s[MOTION_SWAY] = StepSway;
    s[MOTION_FADE_COLOR0] = s[MOTION_FADE_COLOR1] = StepFade;
    s[MOTION_ANGLES] = StepAngles;
}
