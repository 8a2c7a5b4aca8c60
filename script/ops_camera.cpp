// Camera operations of the scenario scripts: eye mode, following, a shake handed to the camera's
// own command slots, and timed moves of the eye offset, target, zoom, yaw, field of view and roll
// that run as motion states of the task that issued them, eased in and out.
#include "core/game_state.h"
#include "field/camera.h"
#include "render/vec_math.h"
#include "script/expression.h"
#include "script/motion_state.h"
#include "script/script.h"
#include <cmath>
#include <cstring>

namespace {

// Reads each operation's operands from the script, then either changes the camera at once or
// starts a timed move held in the issuing task. The start helpers put the start and end values and
// the time in the task and switch its state; the step installed for that state then eases the
// camera towards the end value and puts the task back to running when the time is up. Since a move
// lives in its task's motion fields, one task holds one move at a time. The steps must be in the
// state table before a move starts, because a move without duration calls its step directly.
constexpr float MILLI = 0.001f;
constexpr float DEG_RAD = 3.14159265358979f / 180.0f;
constexpr WORD SHAKE_SLOT = 6;
constexpr WORD CAMERA_STOP_FOLLOW = 255;

// The pc moves on even when reading failed; callers leave on false before touching the camera, so
// a cut-off operand never reaches it.
bool Read(SScpTask* t, const SScpReader& r) {
    SetPcFrom(t, r);
    return r.ok;
}
float Milli(int32_t v) {
    return float(v) * MILLI;
}
// SCP_GETACTOR rewrites the designator in place for the calling task. An index below zero falls
// back to record 0, so the operation then acts on that record instead of being skipped.
SActorRecord* DesignatedActor(SScpTask* t, WORD designator, int* record = nullptr) {
    SCP_GETACTOR(&designator, t);
    int r = ScpActorIndex(designator);
    if (r < 0) r = 0;
    if (record) *record = r;
    return GetChrActor(r);
}
// Three int32 thousandths, read in order.
D3DXVECTOR3 ReadPoint(SScpReader& r) {
    // Separate declarators run left to right. Written as constructor arguments, the three reads
    // could happen in another order and swap the axes.
    const float x = Milli(r.I32()), y = Milli(r.I32()), z = Milli(r.I32());
    return D3DXVECTOR3(x, y, z);
}
SCameraParam& Param() {
    return *g_Camera.Param();
}

// --- Starting a move ---

bool StartScalar(SScpTask* t, BYTE state, float from, float to, DWORD ms) {
    // These two elements are the ones the scalar steps read back as start and end, so both sides
    // must change together.
    t->afMotion2[1] = from;
    t->afMotion2[2] = to;
    t->dwRemainMs = ms;
    t->dwElapsedMs = 0;
    // With no time or no distance the step runs here with nothing left to wait for, which sets the
    // end value, and the result false lets the script go on in the same turn.
    if (ms == 0 || from == to || !std::isfinite(to)) {
        t->dwRemainMs = 0;
        if (std::isfinite(to)) g_ScpTaskStateTable[state](t); // the end value, at once
        t->byState = SCP_TASK_RUN;
        return false;
    }
    t->byState = state;
    return true;
}

bool StartVector(SScpTask* t, BYTE state, const D3DXVECTOR3& from, const D3DXVECTOR3& to,
                 DWORD ms) {
    // Start in elements 0 to 2, end in 3 to 5, as EaseVector expects. The yaw move lays out the
    // same array differently, so the state decides how it is read.
    t->afMotion[0] = from.x, t->afMotion[1] = from.y, t->afMotion[2] = from.z;
    t->afMotion[3] = to.x, t->afMotion[4] = to.y, t->afMotion[5] = to.z;
    t->dwRemainMs = ms;
    t->dwElapsedMs = 0;
    const bool finite = std::isfinite(to.x) && std::isfinite(to.y) && std::isfinite(to.z);
    if (ms == 0 || from == to || !finite) {
        t->dwRemainMs = 0;
        if (finite) g_ScpTaskStateTable[state](t);
        t->byState = SCP_TASK_RUN;
        return false;
    }
    t->byState = state;
    return true;
}

// --- Steps ---

// Eased progress; true at the end (the end value is then set exactly).
float Ease(SScpTask* t, float from, float to, bool* done) {
    const float u = AdvanceMotion(t);
    *done = u >= 1.0f;
    return *done ? to : CosLerp(from, to, u);
}

D3DXVECTOR3 EaseVector(SScpTask* t, bool* done) {
    const float u = AdvanceMotion(t);
    *done = u >= 1.0f;
    const float* a = t->afMotion;
    if (*done) return D3DXVECTOR3(a[3], a[4], a[5]);
    return D3DXVECTOR3(CosLerp(a[0], a[3], u), CosLerp(a[1], a[4], u), CosLerp(a[2], a[5], u));
}

// Back in the run state, the task carries on from the pc that its operation had already moved past
// the operands.
void Finish(SScpTask* t, bool done) {
    if (done) t->byState = SCP_TASK_RUN;
}

void StepEye(SScpTask* t) {
    bool done;
    const D3DXVECTOR3 v = EaseVector(t, &done);
    g_Camera.SetEyeOffsetV(&v);
    Finish(t, done);
}
void StepTarget(SScpTask* t) {
    bool done;
    const D3DXVECTOR3 v = EaseVector(t, &done);
    g_Camera.SetTargetV(&v);
    Finish(t, done);
}
void StepZoom(SScpTask* t) {
    bool done;
    g_Camera.SetZoom(Ease(t, t->afMotion2[1], t->afMotion2[2], &done));
    Finish(t, done);
}
void StepFov(SScpTask* t) {
    bool done;
    g_Camera.SetFov(Ease(t, t->afMotion2[1], t->afMotion2[2], &done));
    Finish(t, done);
}
void StepRoll(SScpTask* t) {
    bool done;
    g_Camera.SetRoll(Ease(t, t->afMotion2[1], t->afMotion2[2], &done));
    Finish(t, done);
}
void StepYaw(SScpTask* t) {
    bool done;
    const float yaw = Ease(t, t->afMotion2[1], t->afMotion2[2], &done);
    // dwMotionParam was fixed when the move started, so a change of the camera's fixed-eye setting
    // halfway does not change how this move is stepped.
    if (t->dwMotionParam == 0) {
        g_Camera.SetYaw(yaw);
    } else {
        // Fixed eye: the target turns about the eye by the eased angle.
        const D3DXVECTOR3 eye(t->afMotion[3], t->afMotion[4], t->afMotion[5]);
        // The offset is taken from the saved starting target, not the current one, so rounding
        // does not build up over the steps. An offset of (0, 0, 10) turned by 90 degrees becomes
        // (10, 0, 0); its height stays.
        const D3DXVECTOR3 v(t->afMotion[0] - eye.x, t->afMotion[1] - eye.y, t->afMotion[2] - eye.z);
        D3DXMATRIX r;
        D3DXMatrixRotationY(&r, yaw * DEG_RAD);
        D3DXVECTOR3 turned;
        D3DXVec3TransformCoord(&turned, &v, &r);
        const D3DXVECTOR3 target = eye + turned;
        g_Camera.SetTargetV(&target);
    }
    Finish(t, done);
}

// --- Operations ---

bool OpEyeMode(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const WORD mode = r.U16();
    if (!Read(t, r)) return false;
    g_Camera.SetEyeMode(mode);
    return true;
}

bool OpEyeMove(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const D3DXVECTOR3 to = ReadPoint(r);
    const DWORD ms = r.U32();
    if (!Read(t, r)) return false;
    D3DXVECTOR3 from;
    g_Camera.GetEyeOffset(&from);
    // A started move returns false and makes the task yield; the inversion is shared by the timed
    // operations here.
    return !StartVector(t, MOTION_CAMERA_EYE, from, to, ms);
}

bool OpEyeToActor(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const WORD designator = r.U16();
    if (!Read(t, r)) return false;
    const SActorRecord* a = DesignatedActor(t, designator);
    if (!a) return true;
    D3DXVECTOR3 target;
    g_Camera.GetTarget(&target);
    // The offset is the actor's position relative to the target: an actor at x 12 with the target
    // at x 10 gives 2.
    g_Camera.SetEyeOffset(a->vPos[0] - target.x, a->vPos[1] - target.y, a->vPos[2] - target.z);
    return true;
}

bool OpTargetActor(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const WORD designator = r.U16();
    const DWORD ms = r.U32();
    if (!Read(t, r)) return false;
    const SActorRecord* a = DesignatedActor(t, designator);
    if (!a) return true;
    D3DXVECTOR3 from;
    g_Camera.GetTarget(&from);
    // The position is copied now, so an actor that walks on during the move does not drag the end
    // point along.
    const D3DXVECTOR3 to(a->vPos[0], a->vPos[1], a->vPos[2]);
    return !StartVector(t, MOTION_CAMERA_TARGET, from, to, ms);
}

bool OpFollow(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const WORD designator = r.U16();
    if (!Read(t, r)) return false;
    // Tested before the designator is resolved, because 255 is a command here and not an actor to
    // look up.
    if (designator == CAMERA_STOP_FOLLOW) {
        g_Camera.StopFollowChr();
        return true;
    }
    int record = 0;
    DesignatedActor(t, designator, &record);
    g_Camera.FollowChr(WORD(record));
    return true;
}

bool OpZoom(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const float to = Milli(r.I32());
    const DWORD ms = r.U32();
    if (!Read(t, r)) return false;
    return !StartScalar(t, MOTION_CAMERA_ZOOM, Param().fZoom, to, ms);
}

bool OpYaw(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    float to = Milli(r.I32());
    const DWORD ms = r.U32();
    if (!Read(t, r)) return false;
    const bool fixed = g_Camera.m_bFixedEye != 0;
    // With a fixed eye the angle is a turn relative to the present view, so it starts at 0 instead
    // of at the camera's yaw.
    float from = fixed ? 0.0f : WrapAngle(Param().fYaw);
    to = WrapAngle(to);
    // Takes the shorter way round by lifting one end a full turn: from 10 to 350 becomes 370 to
    // 350, and from 350 to 10 becomes 350 to 370. A difference of exactly 180 is left alone.
    if (to - from > 180.0f) from += 360.0f;
    if (from - to > 180.0f) to += 360.0f;
    // Has to be set, with the saved points below, before StartScalar, which may run StepYaw
    // immediately. StartScalar writes only afMotion2, so the points in afMotion survive it.
    t->dwMotionParam = fixed;
    if (fixed) {
        D3DXVECTOR3 target, eye;
        g_Camera.GetTarget(&target);
        g_Camera.GetEyePos(&eye);
        t->afMotion[0] = target.x, t->afMotion[1] = target.y, t->afMotion[2] = target.z;
        t->afMotion[3] = eye.x, t->afMotion[4] = eye.y, t->afMotion[5] = eye.z;
    }
    return !StartScalar(t, MOTION_CAMERA_YAW, from, to, ms);
}

bool OpTarget(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const D3DXVECTOR3 to = ReadPoint(r);
    const DWORD ms = r.U32();
    if (!Read(t, r)) return false;
    D3DXVECTOR3 from;
    g_Camera.GetTarget(&from);
    return !StartVector(t, MOTION_CAMERA_TARGET, from, to, ms);
}

bool OpFov(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    // The operand is in thousandths of a degree, while the move runs in radians: 45000 becomes 45
    // degrees, about 0.785.
    const float to = Milli(r.I32()) * DEG_RAD;
    const DWORD ms = r.U32();
    if (!Read(t, r)) return false;
    return !StartScalar(t, MOTION_CAMERA_FOV, Param().fFov, to, ms);
}

bool OpShake(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const float x = Milli(r.I32()), y = Milli(r.I32()), z = Milli(r.I32());
    const DWORD ms = r.U32();
    if (!Read(t, r)) return false;
    // The task does not wait for the shake; it goes on at once and its motion fields stay free.
    g_Camera.StartShake(x, y, z, ms, SHAKE_SLOT);
    return true;
}

bool OpRoll(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const float to = Milli(r.I32());
    const DWORD ms = r.U32();
    if (!Read(t, r)) return false;
    // Eases straight between the two numbers without the shorter-way step of OpYaw, so 350 to 10
    // runs down through the values between.
    return !StartScalar(t, MOTION_CAMERA_ROLL, Param().fRoll, to, ms);
}

} // namespace

// Each entry must match the state its operation passes to the start helpers, which also call
// through this table.
void InstallCameraStates() {
    ScpStateStep* s = g_ScpTaskStateTable;
    s[MOTION_CAMERA_EYE] = StepEye;
    s[MOTION_CAMERA_TARGET] = StepTarget;
    s[MOTION_CAMERA_ZOOM] = StepZoom;
    s[MOTION_CAMERA_YAW] = StepYaw;
    s[MOTION_CAMERA_FOV] = StepFov;
    s[MOTION_CAMERA_ROLL] = StepRoll;
}

void InstallCameraOps() {
    ScpOpHandler* o = g_ScpOpTable;
    o[0x66] = OpEyeMode;
    o[0x67] = OpEyeMove;
    o[0x68] = OpEyeToActor;
    o[0x69] = OpTargetActor;
    o[0x6a] = OpFollow;
    o[0x6b] = OpZoom;
    o[0x6c] = OpYaw;
    o[0x6d] = OpTarget;
    o[0x6e] = OpFov;
    o[0x7c] = OpShake;
    o[0xd0] = OpRoll;
    InstallCameraStates();
}
