// Timed camera commands: a start operation fills one of the 8 slots with a snapshot of the
// parameters, a goal, the start time and a duration; UpdateCommands advances every busy slot.
#include "battle/battle.h"
#include "battle/battle_unit.h"
#include "core/frame_timer.h"
#include "core/system.h"
#include "field/camera.h"
#include "field/map_cache.h"
#include "field/octree.h"
#include "render/obj_file.h"
#include "render/vec_math.h"
#include <cmath>

namespace {

// Commands measure elapsed time on this clock, while the per-frame easing and the shake timer use
// m_fStepTime.
DWORD Now() {
    return g_FrameTimer.m_dwPlayTime;
}

// Probes straight down from 2 above the point to just over the lowest height of the scroll octree.
// With no octree loaded every point counts as inside.
bool ScrollHit(float x, float y, float z) {
    if (!g_pScrollOct) return true;
    D3DXVECTOR3 p0(x, y + 2.0f, z), p1(x, g_pScrollOct->GetLowestHeight() + 0.1f, z), f(0, 0, 0);
    return g_pScrollOct->GetFloor(&p0, &p1, &f);
}

// A goal off the scroll area moves to a point of it nearby: a ring of 8 directions whose radius
// is halved towards the last hit.
D3DXVECTOR3 ScrollAreaGoal(const D3DXVECTOR3& g) {
    if (!g_pScrollOct || ScrollHit(g.x, g.y, g.z)) return g;
    // r is the radius being tried, b the radius and a the angle of the last hit, d the largest
    // radius known to miss. After a hit at 10 the search tries 5; if that misses, d becomes 5 and
    // 7.5 is next, so b closes in on the edge of the area.
    float r = 10.0f, d = 0.0f, b = 0.0f, a = 0.0f;
    for (int round = 0; round < 10; ++round) {
        bool hit = false;
        for (int j = 0; j < 8; ++j) {
            float h = 45.0f * j * DEG_TO_RAD;
            if (ScrollHit(g.x + std::sin(h) * r, g.y, g.z + std::cos(h) * r)) {
                // b has to take r before r is halved, since the result is built from the radius
                // that really hit.
                a = 45.0f * j, b = r, r = (r + d) * 0.5f;
                hit = true;
                break;
            }
        }
        if (!hit) {
            // When nothing is hit at radius 10 the search gives up; b stays 0 and the goal is
            // returned unchanged.
            if (round == 0) break;
            d = (d + b) * 0.5f;
            r = b + (d - b) * 0.5f;
        }
    }
    if (b == 0.0f) return g;
    return D3DXVECTOR3(g.x + std::sin(a * DEG_TO_RAD) * b, g.y, g.z + std::cos(a * DEG_TO_RAD) * b);
}

// Moves v towards p by (p - v) * step / duration, landing on p when that reaches it.
void Approach(float* v, const D3DXVECTOR3& p, float stepMs, DWORD duration) {
    D3DXVECTOR3 cur(v[0], v[1], v[2]), rest = p - cur;
    if (duration == 0) {
        v[0] = p.x, v[1] = p.y, v[2] = p.z;
        return;
    }
    D3DXVECTOR3 move = rest * (stepMs / float(duration));
    if (D3DXVec3Length(&move) >= D3DXVec3Length(&rest)) {
        v[0] = p.x, v[1] = p.y, v[2] = p.z;
        return;
    }
    v[0] += move.x, v[1] += move.y, v[2] += move.z;
}

} // namespace

// Overwrites whatever the slot was running. The goal fields are not touched, so callers fill them
// in, and replace any snapshot field they reuse, after this call.
void CCamera::Snapshot(SCameraCmd& c, WORD type, DWORD ms) const {
    const SCameraParam& p = *m_pParam;
    c.wType = type;
    c.dwStartTime = Now();
    c.dwDuration = ms;
    c.vEyeOffset = D3DXVECTOR3(p.vEyeOffset[0], p.vEyeOffset[1], p.vEyeOffset[2]);
    c.vTarget = D3DXVECTOR3(p.vTarget[0], p.vTarget[1], p.vTarget[2]);
    c.fZoom = p.fZoom;
    c.fYaw = p.fYaw;
    c.fRoll = p.fRoll;
    c.fFov = p.fFov;
}

// m_wFollow is an index into the battle units or the actors depending on the battle flag. An index
// out of range yields the current target, which leaves the camera where it is.
D3DXVECTOR3 CCamera::FollowPosition() const {
    if (g_GameState.dwState & GS_FLAG_IN_BATTLE) {
        if (m_wFollow < BT_UNIT_COUNT) {
            const SBtDispWork& d = g_BtDispWork[m_wFollow];
            return D3DXVECTOR3(d.vPos[0] + d.vModelPos[0], d.vPos[1] + d.vModelPos[1],
                               d.vPos[2] + d.vModelPos[2]);
        }
    } else if (m_wFollow < MAX_ACTOR) {
        const float* a = g_GameState.actor[m_wFollow].vPos;
        return D3DXVECTOR3(a[0], a[1], a[2]);
    }
    D3DXVECTOR3 t;
    return *GetTarget(&t);
}

void CCamera::StartTargetMove(const D3DXVECTOR3* goal, DWORD ms, WORD slot) {
    if (slot >= CAMERA_COMMAND_SLOTS) return;
    D3DXVECTOR3 t;
    GetTarget(&t);
    // An immediate move takes the goal as given; only a timed one is passed through
    // ScrollAreaGoal.
    if (ms == 0 || *goal == t) {
        SetTargetV(goal);
        m_Cmd[slot].Clear();
        return;
    }
    D3DXVECTOR3 g = ScrollAreaGoal(*goal);
    Snapshot(m_Cmd[slot], CAMCMD_TARGET_MOVE, ms);
    m_Cmd[slot].vGoalTarget = g;
}

void CCamera::StartYaw(float degrees, DWORD ms, WORD slot) {
    if (slot >= CAMERA_COMMAND_SLOTS) return;
    SCameraParam& p = *m_pParam;
    // A NaN or infinite angle is dropped before anything changes, so a command already in the slot
    // carries on.
    if (!std::isfinite(degrees)) return;
    if (ms == 0 || degrees == p.fYaw) {
        p.fYaw = degrees;
        m_Cmd[slot].Clear();
        return;
    }
    SCameraCmd& c = m_Cmd[slot];
    Snapshot(c, CAMCMD_YAW, ms);
    // The short way round, in both eye modes; a fixed eye turns about the target by the
    // difference and ends on the absolute yaw asked for.
    float goal = degrees;
    // From yaw 350 to 10 the difference is -340, so the goal becomes 370 and the camera turns 20
    // degrees forward. The stored yaw then ends at 370, the same heading as 10.
    if (goal - p.fYaw > 180.0f) goal -= 360.0f;
    if (goal - p.fYaw < -180.0f) goal += 360.0f;
    c.fGoalYaw = goal;
}

void CCamera::StartZoom(float zoom, DWORD ms, WORD slot) {
    if (slot >= CAMERA_COMMAND_SLOTS) return;
    if (ms == 0 || zoom == m_pParam->fZoom) {
        m_pParam->fZoom = zoom;
        m_Cmd[slot].Clear();
        return;
    }
    Snapshot(m_Cmd[slot], CAMCMD_ZOOM, ms);
    m_Cmd[slot].fGoalZoom = zoom;
}

void CCamera::StartEyeMove(const D3DXVECTOR3* offset, DWORD ms, WORD slot) {
    if (slot >= CAMERA_COMMAND_SLOTS) return;
    D3DXVECTOR3 e;
    GetEyeOffset(&e);
    if (ms == 0 || *offset == e) {
        SetEyeOffsetV(offset);
        m_Cmd[slot].Clear();
        return;
    }
    Snapshot(m_Cmd[slot], CAMCMD_EYE_MOVE, ms);
    m_Cmd[slot].vGoalEyeOffset = *offset;
}

void CCamera::StartRoll(float degrees, DWORD ms, WORD slot) {
    if (slot >= CAMERA_COMMAND_SLOTS) return;
    // There is no shortcut for an unchanged angle: a timed roll to the current value still keeps
    // the slot busy for its whole duration.
    if (ms == 0) {
        m_pParam->fRoll = degrees;
        m_Cmd[slot].Clear();
        return;
    }
    Snapshot(m_Cmd[slot], CAMCMD_ROLL, ms);
    m_Cmd[slot].fGoalRoll = degrees;
}

void CCamera::StartFov(float radians, DWORD ms, WORD slot) {
    if (slot >= CAMERA_COMMAND_SLOTS) return;
    if (ms == 0 || radians == m_pParam->fFov) {
        m_pParam->fFov = radians;
        m_Cmd[slot].Clear();
        return;
    }
    Snapshot(m_Cmd[slot], CAMCMD_FOV, ms);
    m_Cmd[slot].fGoalFov = radians;
}

void CCamera::StartShake(float horizontal, float vertical, float firstInterval, DWORD ms,
                         WORD slot) {
    if (slot >= CAMERA_COMMAND_SLOTS) return;
    SCameraCmd& c = m_Cmd[slot];
    Snapshot(c, CAMCMD_SHAKE, ms);
    // The amplitudes borrow the eye offset fields, so they must be written after Snapshot has
    // filled those.
    c.vEyeOffset.x = horizontal;
    c.vEyeOffset.y = vertical;
    SetShake(horizontal, vertical, firstInterval);
}

void CCamera::StartFollowChr(WORD index, DWORD ms, WORD slot) {
    if (slot >= CAMERA_COMMAND_SLOTS) return;
    // The camera has a single m_wFollow, so starting a follow here also redirects one already
    // running in another slot.
    m_wFollow = index;
    D3DXVECTOR3 p = FollowPosition();
    if (ms == 0) {
        SetTargetV(&p);
        m_Cmd[slot].Clear();
        return;
    }
    Snapshot(m_Cmd[slot], CAMCMD_FOLLOW_CHR, ms);
    m_Cmd[slot].vGoalTarget = p;
}

void CCamera::StartTrackUnit(WORD unit, DWORD ms, WORD slot) {
    if (slot >= CAMERA_COMMAND_SLOTS) return;
    // Zero time cancels the slot here instead of jumping to the unit, and m_wFollow keeps its
    // value.
    if (ms == 0) {
        m_Cmd[slot].Clear();
        return;
    }
    m_wFollow = unit;
    Snapshot(m_Cmd[slot], CAMCMD_TRACK_UNIT, ms);
}

void CCamera::StartFrameCamera(WORD unit, const char* frame, DWORD ms, WORD slot) {
    if (slot >= CAMERA_COMMAND_SLOTS) return;
    if ((g_GameState.dwState & GS_FLAG_IN_BATTLE) && unit < BT_UNIT_COUNT && frame) {
        CObjFile* model = g_BtDispWork[unit].apModel[0];
        if (model) {
            short counter = 0;
            m_pFrame = model->root.FindFrame(frame, &counter);
        }
    }
    Snapshot(m_Cmd[slot], CAMCMD_FRAME, ms);
}

void CCamera::StartFocusZoom(DWORD ms, float firstZoom, float lastZoom, WORD slot) {
    if (slot >= CAMERA_COMMAND_SLOTS) return;
    SCameraCmdSlot& c = m_Cmd[slot];
    Snapshot(c, CAMCMD_FOCUS_ZOOM, ms);
    // For this command the two zoom fields are the bounds of the search, not a start and an end
    // value.
    c.fZoom = firstZoom;
    c.fGoalZoom = lastZoom;
    // With zero duration and a focus list this first step puts target and zoom in place at once.
    // Otherwise the elapsed time is still 0, the ramp is 0 and nothing moves yet.
    StepCommand(c);
}

void CCamera::StartFocusView(DWORD ms, float firstZoom, float lastZoom) {
    m_Cmd[0].Clear();
    m_Cmd[2].Clear();
    if (!m_wFocusCount) return;
    Update(false, 0);
    StopFollowChr();
    StartFocusZoom(ms, firstZoom, lastZoom, 2);
}

// One step of a slot: 0 when it ended (the slot is idle), 1 while it runs.
int CCamera::StepCommand(SCameraCmdSlot& c) {
    SCameraParam& p = *m_pParam;
    const float step = g_FrameTimer.m_fStepTime;
    const DWORD elapsed = Now() - c.dwStartTime;
    const float t = c.dwDuration ? float(elapsed) / float(c.dwDuration) : 1.0f;
    const bool end = c.dwDuration == 0 || t >= 1.0f;
    switch (c.wType) {
    case CAMCMD_TARGET_MOVE: {
        // The last step writes the goal itself, so no rounding from the interpolation remains.
        D3DXVECTOR3 v =
            end ? c.vGoalTarget : c.vTarget + (c.vGoalTarget - c.vTarget) * CosLerp(0.0f, 1.0f, t);
        SetTargetV(&v);
        break;
    }
    case CAMCMD_YAW:
        if (!m_bFixedEye) {
            p.fYaw = end ? c.fGoalYaw : c.fYaw + t * (c.fGoalYaw - c.fYaw);
        } else {
            // The turn is applied to the eye saved at the start, not to the current one, so errors
            // do not add up over the frames. The pivot is the live target, so a target move in
            // another slot shifts it.
            float turn = (end ? 1.0f : t) * (c.fGoalYaw - c.fYaw);
            D3DXVECTOR3 tg, v;
            GetTarget(&tg);
            D3DXVECTOR3 rel = c.vEyeOffset - tg;
            D3DXMATRIX r;
            D3DXMatrixRotationY(&r, turn * DEG_TO_RAD);
            D3DXVec3TransformCoord(&v, &rel, &r);
            v += tg;
            SetEyeOffsetV(&v);
            if (end) p.fYaw = c.fGoalYaw;
        }
        break;
    case CAMCMD_ZOOM:
        p.fZoom = end ? c.fGoalZoom : CosLerp(c.fZoom, c.fGoalZoom, t);
        break;
    case CAMCMD_EYE_MOVE: {
        D3DXVECTOR3 v =
            end ? c.vGoalEyeOffset : c.vEyeOffset + (c.vGoalEyeOffset - c.vEyeOffset) * t;
        SetEyeOffsetV(&v);
        break;
    }
    case CAMCMD_ROLL:
        p.fRoll = end ? c.fGoalRoll : c.fRoll + CosLerp(0.0f, 1.0f, t) * (c.fGoalRoll - c.fRoll);
        break;
    case CAMCMD_SHAKE:
        if (end) {
            StopShake();
            break;
        }
        m_fShakeTimer -= step;
        if (m_fShakeTimer <= 0.0f) {
            // After the first interval a new offset is drawn once 10 ms have passed, which at 16
            // ms steps means on every step.
            m_fShakeTimer = 10.0f;
            const float h = c.vEyeOffset.x, v = c.vEyeOffset.y;
            if (h != 0.0f) {
                // For a remainder of 0 to 99 and h = 2 the offset runs from -1 to 0.98, roughly
                // centred on zero.
                m_vShake.x = -h * 0.5f + float(Random() % 100) * h * 0.01f;
                m_vShake.z = -h * 0.5f + float(Random() % 100) * h * 0.01f;
            }
            if (v != 0.0f) m_vShake.y = -v * 0.5f + float(Random() % 100) * v * 0.01f;
        }
        return 1;
    case CAMCMD_FOV:
        p.fFov = end ? c.fGoalFov : CosLerp(c.fFov, c.fGoalFov, t);
        break;
    case CAMCMD_FOLLOW_CHR:
        // The position is read afresh each step and the duration only sets the pace, so this
        // command runs until it is cleared or replaced.
        Approach(p.vTarget, FollowPosition(), step, c.dwDuration);
        return 1;
    case CAMCMD_TRACK_UNIT:
        if (g_Battle.CameraFollowUnit(&c)) return 1;
        c.Clear();
        return 0;
    case CAMCMD_FRAME:
        if (m_pFrame) {
            D3DXVECTOR3 f(0, 0, 0);
            TransformByFrame(m_pFrame, &f);
            Approach(p.vTarget, f, step, c.dwDuration);
        }
        return 1;
    case CAMCMD_FOCUS_ZOOM: {
        if (!m_wFocusCount) return 1;
        D3DXVECTOR3 centre, old;
        GetFocusCentre(&centre);
        GetTarget(&old);
        // FindFocusZoom receives only zoom bounds, so the target is moved to the focus centre for
        // the search and put back before easing.
        SetTargetV(&centre);
        float z = FindFocusZoom(c.fZoom, c.fGoalZoom);
        SetTargetV(&old);
        const float T = float(c.dwDuration);
        if (c.dwDuration == 0) {
            SetTargetV(&centre);
            p.fZoom = z;
        } else {
            // The ramp softens the start: it is 0.2 after 100 ms and reaches 1 after 500 ms,
            // whatever the duration.
            float ramp = std::fmin(1.0f, float(elapsed) * 0.002f);
            D3DXVECTOR3 v = old + (centre - old) * (step / T * ramp);
            SetTargetV(&v);
            p.fZoom += (z - p.fZoom) / T * step * ramp;
        }
        return 1;
    }
    default:
        c.Clear();
        return 0;
    }
    if (!end) return 1;
    c.Clear();
    return 0;
}

void CCamera::UpdateCommands() {
    // While neither flag is set the slots stand still but keep their start times, so a timed
    // command resumes where the clock puts it, not where it stopped.
    if (!(g_GameState.dwState & GS_FLAG_CAMERA_SCRIPT) && !(g_GameState.dwFlags2 & 0x20)) return;
    for (SCameraCmdSlot& c : m_Cmd)
        if (c.wType != CAMCMD_IDLE) StepCommand(c);
}

bool CCamera::IsCommandIdle(BYTE slot) const {
    auto idle = [](const SCameraCmd& c) {
        // A focus zoom has no end of its own, so it is reported as idle and does not hold up a
        // wait for all slots. Follow and frame commands do count as busy.
        return c.wType == CAMCMD_IDLE || c.wType == CAMCMD_FOCUS_ZOOM;
    };
    if (slot == 255) {
        for (const SCameraCmd& c : m_Cmd)
            if (!idle(c)) return false;
        return true;
    }
    return slot >= CAMERA_COMMAND_SLOTS || idle(m_Cmd[slot]);
}

void CCamera::ClearCommand(WORD slot) {
    // The value for all slots is 0xFFFF here, unlike the 255 of IsCommandIdle; 255 is merely out
    // of range and ignored.
    if (slot == 0xFFFF) {
        for (SCameraCmd& c : m_Cmd)
            c.Clear();
    } else if (slot < CAMERA_COMMAND_SLOTS) {
        m_Cmd[slot].Clear();
    }
}

void CCamera::ResetCommands() {
    ClearCommand(0xFFFF);
    // Clearing a slot only resets its type, so the shake has to be stopped separately.
    StopShake();
}

void CCamera::FollowChr(WORD index) {
    // This flag is separate from the timed follow command, which leaves it alone, though both
    // share m_wFollow.
    g_GameState.dwState |= GS_FLAG_CAMERA_FOLLOW;
    m_wFollow = index;
}

void CCamera::StopFollowChr() {
    g_GameState.dwState &= ~GS_FLAG_CAMERA_FOLLOW;
    m_wFollow = 0;
}

void CameraResetCommands() {
    g_Camera.ResetCommands();
}
void CameraStopFollowChr() {
    g_Camera.StopFollowChr();
}
void CameraSetEyeMode(int mode) {
    g_Camera.SetEyeMode(WORD(mode));
}
