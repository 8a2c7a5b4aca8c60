/*
 * Places the game camera and derives from it the view, projection, billboard and screen matrices
 * that rendering uses. The state to edit lies in the SCameraParam that m_pParam points to; the
 * setters only store values, and Update turns them into matrices, globals and device transforms.
 * Update follows a target, applies the pending turn, computes the eye, and then builds the
 * matrices in order of dependence. The eye offset is relative to the target in orbit mode but a
 * world position with a fixed eye, and SetEyeMode converts between the two. The focus functions
 * find a centre and a zoom for a group of battle units.
 */
#include "field/camera.h"
#include "battle/battle_unit.h"
#include "battle/pending.h"
#include "core/frame_timer.h"
#include "core/settings.h"
#include "field/map_cache.h"
#include "field/octree.h"
#include "render/device_mngr.h"
#include "render/device_objects.h"
#include "render/obj_file.h"
#include "render/state_cache.h"
#include "render/vec_math.h"
#include "ui/minimap.h"
#include <cmath>
#include <cstring>

extern int g_nScreenWidth;
extern int g_nScreenHeight;

CCamera g_Camera;
// Built in Update with the same aspect and depth planes as the camera's projection but the default
// field of view, so the camera's own field of view doesn't affect it.
D3DXMATRIX g_mDefaultProjection;
D3DXMATRIX g_mViewProjT;

namespace {

float Aspect() {
    // Falls back to 4:3 while the screen height is not positive, which avoids a division by zero.
    return g_nScreenHeight > 0 ? (float)g_nScreenWidth / (float)g_nScreenHeight : 4.0f / 3.0f;
}

// The scroll octree's floor under (x, top, z), from top down to its lowest height + 0.1.
bool ScrollFloor(float x, float top, float z, D3DXVECTOR3* floor) {
    // Without a scroll octree everything counts as floor, and *floor is left as the caller set it.
    if (!g_pScrollOct) return true;
    D3DXVECTOR3 p0(x, top, z), p1(x, g_pScrollOct->GetLowestHeight() + 0.1f, z), f(0, 0, 0);
    bool hit = g_pScrollOct->GetFloor(&p0, &p1, &f);
    // Written on a miss too, so the point is meaningful only when the result is true.
    if (floor) *floor = f;
    return hit;
}

// Look-at with a guard: with the eye straight above or below the target the up axis is taken
// from the heading the camera had last, so the view stays finite.
void LookAtGuarded(D3DXMATRIX* out, const D3DXVECTOR3& eye, const D3DXVECTOR3& at,
                   float headingDeg) {
    D3DXVECTOR3 d = at - eye;
    // With eye and target at the same point there is no direction to look in, so the view only
    // moves the world by minus the eye.
    if (D3DXVec3LengthSq(&d) < 1e-12f) {
        D3DXMatrixIdentity(out);
        out->_41 = -eye.x, out->_42 = -eye.y, out->_43 = -eye.z;
        return;
    }
    D3DXVECTOR3 up(0.0f, 1.0f, 0.0f);
    // Measured against the length of the view: the guard acts when the horizontal part is below
    // one hundred-thousandth of the distance, where the normal up axis is nearly parallel to the
    // view.
    if (d.x * d.x + d.z * d.z < 1e-10f * D3DXVec3LengthSq(&d)) {
        float h = headingDeg * DEG_TO_RAD;
        // Heading 0 gives +z as up and 90 gives +x, so the picture keeps its orientation when the
        // camera looks straight down.
        up = D3DXVECTOR3(std::sin(h), 0.0f, std::cos(h));
    }
    D3DXMatrixLookAtLH(out, &eye, &at, &up);
}

} // namespace

// The active camera's yaw for the angle helpers.
float GetActiveCameraYaw() {
    return g_Camera.m_pParam ? g_Camera.m_pParam->fYaw : 0.0f;
}

CCamera::CCamera() {
    Reset();
}

void CCamera::Reset() {
    // Wipes the object bytewise, so the class must not gain virtual functions or members that own
    // memory. The pointers and non-zero defaults are set after it for the same reason.
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    SCameraParam& p = m_BuiltIn;
    p.vEyeOffset[0] = 0.0f, p.vEyeOffset[1] = 9.5f, p.vEyeOffset[2] = -10.0f;
    p.vTarget[0] = 0.0f, p.vTarget[1] = 9.5f, p.vTarget[2] = -10.0f;
    p.fZoom = 2.8f;
    p.fFov = CAMERA_DEFAULT_FOV;
    // The constructor's copy in the unread tail: eye offset, zoom, yaw, fov and a yaw range.
    const float tail[6] = {0.0f, 9.5f, -10.0f, 2.8f, 0.0f, 0.2617994f};
    std::memcpy(p.aby140, tail, sizeof tail);
    const WORD range[3] = {0, 0, 360};
    std::memcpy(p.aby140 + sizeof tail, range, sizeof range);
    m_pParam = &m_BuiltIn;
    D3DXMatrixIdentity(&m_mBillboard);
    D3DXMatrixIdentity(&m_mView);
    D3DXMatrixIdentity(&m_mProjection);
    D3DXMatrixIdentity(&m_mViewport);
    D3DXMatrixIdentity(&m_mScreen);
    D3DXMatrixIdentity(&m_mEye);
    D3DXMatrixIdentity(&m_mEyeOffset);
    for (SCameraFocus& f : m_Focus)
        f.wUnit = 0xFFFF;
}

// Keeps the pointer, so the record must live as long as it is selected; null selects the built-in
// one. Any selection returns to orbit mode and to following index 0.
void CCamera::SelectParam(SCameraParam* param) {
    m_pParam = param ? param : &m_BuiltIn;
    m_bFixedEye = 0;
    m_wFollow = 0;
    m_pFrame = nullptr;
    m_fLastGoodYaw = m_pParam->fYaw;
}

void CCamera::SetEyeOffset(float x, float y, float z) {
    m_pParam->vEyeOffset[0] = x, m_pParam->vEyeOffset[1] = y, m_pParam->vEyeOffset[2] = z;
}
void CCamera::SetEyeOffsetV(const D3DXVECTOR3* v) {
    SetEyeOffset(v->x, v->y, v->z);
}
void CCamera::SetTarget(float x, float y, float z) {
    m_pParam->vTarget[0] = x, m_pParam->vTarget[1] = y, m_pParam->vTarget[2] = z;
}
void CCamera::SetTargetV(const D3DXVECTOR3* v) {
    SetTarget(v->x, v->y, v->z);
}
void CCamera::SetYaw(float degrees) {
    if (!std::isfinite(degrees)) return; // a NaN yaw would reach every camera-relative angle
    m_pParam->fYaw = WrapAngle(degrees);
}
void CCamera::SetZoom(float zoom) {
    m_pParam->fZoom = zoom;
}
void CCamera::SetFov(float radians) {
    m_pParam->fFov = radians;
}
void CCamera::SetRoll(float degrees) {
    m_pParam->fRoll = degrees;
}
void CCamera::SetYawRange(WORD min, WORD max) {
    m_pParam->wYawMin = min;
    m_pParam->wYawMax = max;
}
D3DXVECTOR3* CCamera::GetEyeOffset(D3DXVECTOR3* out) const {
    *out = D3DXVECTOR3(m_pParam->vEyeOffset[0], m_pParam->vEyeOffset[1], m_pParam->vEyeOffset[2]);
    return out;
}
D3DXVECTOR3* CCamera::GetTarget(D3DXVECTOR3* out) const {
    *out = D3DXVECTOR3(m_pParam->vTarget[0], m_pParam->vTarget[1], m_pParam->vTarget[2]);
    return out;
}
D3DXVECTOR3* CCamera::GetEyePos(D3DXVECTOR3* out) const {
    *out = D3DXVECTOR3(m_pParam->vEyePos[0], m_pParam->vEyePos[1], m_pParam->vEyePos[2]);
    return out;
}
void CCamera::SetEyePos(const D3DXVECTOR3* v) {
    m_pParam->vEyePos[0] = v->x, m_pParam->vEyePos[1] = v->y, m_pParam->vEyePos[2] = v->z;
}
bool CCamera::HasYawRange() const {
    return m_pParam->wYawMin != m_pParam->wYawMax;
}
bool CCamera::CheckYawRange() const {
    float y = m_pParam->fYaw, lo = m_pParam->wYawMin, hi = m_pParam->wYawMax;
    // A range with lo above hi runs through 0. For 300 to 60, a yaw of 330 passes the first test
    // of the next line, 30 passes the second and 180 fails both.
    if (lo <= hi) return y >= lo && y <= hi;
    return y >= lo || y <= hi;
}

void CCamera::RotateInput(float r) {
    if (g_Config.Camera45Deg) {
        // A step in progress is finished first; further input is ignored until UpdateRotation has
        // used it up.
        if (m_fPendingRotation != 0.0f) return;
        float yaw = m_pParam->fYaw;
        int y = (int)yaw;
        // Turns to the next multiple of 45 in the asked direction. From a yaw of 50, a positive r
        // gives 90 - 50 = 40 and a negative one 45 - 50 = -5; from exactly 90 the results are 45
        // and -45.
        if (r > 0.0f)
            m_fPendingRotation = float(45 * (y / 45 + 1)) - yaw;
        else
            m_fPendingRotation = float(45 * ((y + 44) / 45) - 45) - yaw;
    } else if (r != 0.0f) {
        // Free turning adds up, so input arriving faster than the turn speed is worked off over
        // later updates.
        m_fPendingRotation += r;
    }
}

void CCamera::UpdateRotation() {
    SCameraParam& p = *m_pParam;
    // The largest turn of this call in degrees, scaled by the frame's step time. With s = 3 and 40
    // degrees pending, the yaw moves by 3 and 37 remain.
    const float s = 0.2f * g_FrameTimer.m_fStepTime;
    float lo = p.wYawMin, hi = p.wYawMax;
    const bool full = p.wYawMin == 0 && p.wYawMax == 360;
    // Unrolls a range through 0 so that plain comparisons work: 300 to 60 becomes 300 to 420, and
    // a yaw of 30 becomes 390. WrapAngle at the end undoes this.
    if (lo > hi) hi += 360.0f;
    if (!full && hi >= 360.0f && p.fYaw < lo) p.fYaw += 360.0f;
    // A turn the player asked for and did not get (a camera run by commands, a yaw limit
    // reached) flashes the minimap's turn mark.
    if (g_GameState.dwState & GS_FLAG_CAMERA_SCRIPT) {
        if (m_fPendingRotation != 0.0f) MinimapNotifyTurn();
        m_fPendingRotation = 0.0f; // no turning by input; the yaw is still wrapped
    } else if (m_fPendingRotation < 0.0f) {
        if (-m_fPendingRotation <= s) {
            p.fYaw += m_fPendingRotation;
            m_fPendingRotation = 0.0f;
        } else {
            p.fYaw -= s;
            m_fPendingRotation += s;
        }
        // Reaching the limit drops the rest of the turn, or it would keep pushing against the
        // limit on later frames.
        if (!full && p.fYaw <= lo) p.fYaw = lo, m_fPendingRotation = 0.0f, MinimapNotifyTurn();
    } else if (m_fPendingRotation > 0.0f) {
        if (m_fPendingRotation <= s) {
            p.fYaw += m_fPendingRotation;
            m_fPendingRotation = 0.0f;
        } else {
            p.fYaw += s;
            m_fPendingRotation -= s;
        }
        if (!full && p.fYaw >= hi) p.fYaw = hi, m_fPendingRotation = 0.0f, MinimapNotifyTurn();
    }
    p.fYaw = WrapAngle(p.fYaw);
}

// The order of the steps matters: the target has to be final before the eye is computed, the eye
// before the view, and view and projection before their products at the end.
void CCamera::Update(bool snap, int) {
    SCameraParam& p = *m_pParam;
    const DWORD state = g_GameState.dwState;
    if (state & GS_FLAG_CAMERA_FOLLOW) {
        // m_wFollow is a unit index in battle and an actor index elsewhere. In battle the target
        // jumps straight to the unit; snap matters only for actors, which are otherwise followed
        // smoothly.
        if (state & GS_FLAG_IN_BATTLE) {
            if (m_wFollow < BT_UNIT_COUNT) {
                const SBtDispWork& d = g_BtDispWork[m_wFollow];
                SetTarget(d.vPos[0], d.vPos[1] + d.vModelPos[1], d.vPos[2]);
            }
        } else if (m_wFollow < MAX_ACTOR) {
            const float* a = g_GameState.actor[m_wFollow].vPos;
            if (snap) {
                SetTarget(a[0], a[1], a[2]);
            } else {
                D3DXVECTOR3 v(a[0], a[1], a[2]);
                MoveTargetToPoint(&v, g_FrameTimer.m_fStepTime);
            }
        }
    }

    D3DXVECTOR3 e, t;
    GetEyeOffset(&e);
    GetTarget(&t);
    D3DXMatrixTranslation(&m_mEyeOffset, e.x, e.y, e.z);
    const float dx = t.x - e.x, dz = t.z - e.z;
    // Straight above: no heading, keep the last one.
    const bool hasHeading = dx != 0.0f || dz != 0.0f;
    // Used only with a fixed eye, where the yaw results from the positions of eye and target
    // instead of setting them.
    const float a = hasHeading ? GetAngle(dz, dx) : m_fLastGoodYaw;
    // Kept without the shake for the direction and heading computed below. The shake itself
    // changes only this local t, never the stored target, so it leaves no drift behind.
    const D3DXVECTOR3 unshaken = t;
    if (p.wFlags & CAMERA_FLAG_SHAKE) t += m_vShake;

    D3DXVECTOR3 eye;
    if (!m_bFixedEye) {
        UpdateRotation();
        D3DXMATRIX r, s, tr;
        D3DXMatrixRotationY(&r, p.fYaw * DEG_TO_RAD);
        D3DXMatrixScaling(&s, p.fZoom, p.fZoom, p.fZoom);
        D3DXMatrixTranslation(&tr, t.x, t.y, t.z);
        // The offset is turned, then scaled, then moved to the target. The built-in offset (0,
        // 9.5, -10) with zoom 2.8 and yaw 0 puts the eye 26.6 above and 28 behind the target along
        // z.
        D3DXMatrixMultiply(&r, &r, &s);
        D3DXMatrixMultiply(&r, &r, &tr);
        D3DXVec3TransformCoord(&eye, &e, &r);
    } else {
        SetEyePos(&e);
        if (std::isfinite(a)) p.fYaw = a;
        // Zoom scales the distance from the target: at 1 the eye stays at its stored position, at
        // 2 it is twice as far away.
        eye = t + (e - t) * p.fZoom;
    }
    SetEyePos(&eye);

    // The heading of the view on the ground, for the guard of a view straight down.
    const D3DXVECTOR3 d = unshaken - eye;
    if (d.x != 0.0f || d.z != 0.0f) m_fLastGoodYaw = GetAngle(d.z, d.x);
    D3DXMatrixTranslation(&m_mEye, eye.x, eye.y, eye.z);
    D3DXMATRIX roll;
    LookAtGuarded(&m_mView, eye, t, m_fLastGoodYaw);
    // Multiplied after the view, so the roll turns the finished picture about the viewing axis and
    // does not move the eye.
    D3DXMatrixRotationZ(&roll, p.fRoll * DEG_TO_RAD);
    D3DXMatrixMultiply(&m_mView, &m_mView, &roll);
    g_mView = m_mView;
    SetTransformCached(D3DTS_VIEW, &g_mView);

    D3DXMatrixPerspectiveFovLH(&m_mProjection, p.fFov, Aspect(), CAMERA_NEAR, CAMERA_FAR);
    D3DXMatrixPerspectiveFovLH(&g_mDefaultProjection, CAMERA_DEFAULT_FOV, Aspect(), CAMERA_NEAR,
                               CAMERA_FAR);
    SetTransformCached(D3DTS_PROJECTION, &m_mProjection);
    g_mProjection = m_mProjection;

    m_vDirection = d;
    m_fDistance = D3DXVec3Length(&d);
    // A zero distance has no direction, so +z stands in for it instead of a division by zero.
    if (m_fDistance > 0.0f)
        m_vDirectionUnit = d / m_fDistance;
    else
        m_vDirectionUnit = D3DXVECTOR3(0, 0, 1);
    float angle;
    // Gives the heading in radians, 0 along +z and a quarter turn along +x. With d.x at 0 the
    // quotient is infinite and atan gives plus or minus a quarter turn, so +z yields 0 and -z half
    // a turn.
    if (d.x == 0.0f && d.z == 0.0f)
        angle = m_fLastGoodYaw * DEG_TO_RAD; // the heading, as the formula gives it elsewhere
    else if (d.x >= 0.0f)
        angle = D3DX_PI / 2 - std::atan(d.z / d.x);
    else
        angle = -D3DX_PI / 2 - std::atan(d.z / d.x);
    D3DXMATRIX rot;
    D3DXMatrixRotationY(&rot, angle);
    // Carries over the position that SetBillboardPos stored, since only the rotation is rebuilt
    // here.
    rot._41 = m_mBillboard._41, rot._42 = m_mBillboard._42, rot._43 = m_mBillboard._43;
    m_mBillboard = rot;

    D3DXMatrixMultiply(&g_mViewProj, &m_mView, &m_mProjection);
    D3DXMatrixTranspose(&g_mViewProjT, &g_mViewProj);
    // Uses the matrix from BuildViewportMatrix, so a changed viewport shows up here at the next
    // Update.
    D3DXMatrixMultiply(&m_mScreen, &g_mViewProj, &m_mViewport);
}

// Mode 0 fixes the eye where it is now and mode 1 returns to orbiting. Asking for the current mode
// converts nothing, but the command slots are still cleared and Update still runs.
void CCamera::SetEyeMode(WORD mode) {
    for (SCameraCmdSlot& c : m_Cmd)
        c.Clear();
    SCameraParam& p = *m_pParam;
    D3DXMATRIX m, s, tr;
    D3DXMatrixRotationY(&m, p.fYaw * DEG_TO_RAD);
    D3DXMatrixScaling(&s, p.fZoom, p.fZoom, p.fZoom);
    D3DXMatrixTranslation(&tr, p.vTarget[0], p.vTarget[1], p.vTarget[2]);
    D3DXMatrixMultiply(&m, &m, &s);
    D3DXMatrixMultiply(&m, &m, &tr);
    D3DXVECTOR3 e, t;
    GetEyeOffset(&e);
    GetTarget(&t);
    if (mode == 0 && !m_bFixedEye) {
        m_bFixedEye = 1;
        D3DXVECTOR3 world;
        D3DXVec3TransformCoord(&world, &e, &m);
        SetEyeOffsetV(&world);
        SetEyePos(&world);
        float dx = t.x - world.x, dz = t.z - world.z - 1.0f;
        p.fYaw = GetAngle(dz, dx);
        // The world position already contains the zoom, so it must be 1 from here on or it would
        // be applied twice.
        p.fZoom = 1.0f;
    } else if (mode == 1 && m_bFixedEye) {
        D3DXVECTOR3 eye;
        GetEyePos(&eye);
        D3DXVECTOR3 v = eye - t, o;
        D3DXMATRIX r;
        // Undoes the orbit transform backwards: the target was subtracted above, the yaw is turned
        // back here and the zoom divided out below.
        D3DXMatrixRotationY(&r, -p.fYaw * DEG_TO_RAD);
        D3DXVec3TransformCoord(&o, &v, &r);
        // Turned back by the heading, the offset lies in the plane of the view, so the sideways
        // remainder is dropped and the yaw alone carries the direction.
        o.x = 0.0f;
        if (p.fZoom != 0.0f) o /= p.fZoom;
        SetEyeOffsetV(&o);
        m_bFixedEye = 0;
    }
    Update(false, 0);
}

bool CCamera::IsOverScrollArea(float x, float y, float z) const {
    return ScrollFloor(x, y + 12.0f, z, nullptr);
}

// Works in two stages: find the floor nearest to the current target, then walk from there to the
// first actor by the rules of MoveTargetSmooth, so the target ends where following could have
// taken it.
void CCamera::FindScrollTarget() {
    SCameraParam& p = *m_pParam;
    bool found = false;
    // Tries 32 rings, 0.5 apart and up to a radius of 15.5, each in 64 directions of 5.625
    // degrees. If none is over the scroll area, the target stays where it was.
    for (int ring = 0; ring < 32 && !found; ++ring) {
        float r = ring * 0.5f;
        for (int j = 0; j < 64; ++j) {
            float a = j * 5.625f * DEG_TO_RAD;
            float x = p.vTarget[0] + std::cos(a) * r, z = p.vTarget[2] + std::sin(a) * r;
            if (IsOverScrollArea(x, 0.0f, z)) {
                p.vTarget[0] = x, p.vTarget[2] = z;
                found = true;
                break;
            }
        }
    }
    const float* lead = g_GameState.actor[0].vPos;
    D3DXVECTOR3 goal(lead[0], lead[1], lead[2]);
    for (int i = 0; i < 10000; ++i) {
        D3DXVECTOR3 before;
        GetTarget(&before);
        MoveTargetToPoint(&goal, 10.0f);
        D3DXVECTOR3 after;
        GetTarget(&after);
        // The target stops changing when it has arrived or is blocked; the loop's limit bounds the
        // walk if it never settles.
        if (after == before) break;
    }
}

void CCamera::MoveTargetToPoint(const D3DXVECTOR3* p, float rate) {
    MoveTargetSmooth(p->x, p->y, p->z, rate);
}

void CCamera::MoveTargetSmooth(float x, float y, float z, float rate) {
    SCameraParam& p = *m_pParam;
    float* t = p.vTarget;
    // The height closes an eighth of its gap on each call whatever the rate, from 0 towards 8
    // first to 1. It comes before the returns below, so it adjusts even when the ground position
    // is blocked.
    t[1] += (y - t[1]) * 0.125f;
    if (x == t[0] && z == t[2]) return;
    float gx = x, gz = z;
    if (!(g_GameState.dwFlags2 & 0x40) && g_pScrollOct) {
        if (!ScrollFloor(x, y + 2.0f, z, nullptr)) {
            // The goal is off the scroll area, so a segment is cast towards it to find the edge.
            // It starts an eighth of the way behind the target, so an edge the target already
            // touches still lies on it.
            D3DXVECTOR3 p0(t[0] - (x - t[0]) * 0.125f, y + 1.0f, t[2] - (z - t[2]) * 0.125f);
            D3DXVECTOR3 p1(x, y + 1.0f, z), running(0, 0, 0), foot(0, 0, 0);
            // With no edge to stop at, the ground position stays unchanged.
            if (!g_pScrollOct->GetNearestHit(&p0, &p1, &running, &foot)) return;
            D3DXVECTOR3 floor = foot;
            if (ScrollFloor(foot.x, foot.y + 2.0f, foot.z, &floor))
                gx = floor.x, gz = floor.z;
            else
                gx = foot.x, gz = foot.z;
        }
    }
    const float dx = gx - t[0], dz = gz - t[2];
    // Works out as distance * rate * 0.00875: a distance of 8 at rate 10 moves 0.7. The step
    // shrinks as the target closes in, which makes the motion ease out.
    const float len = std::sqrt((70.0f * std::fabs(dx)) * (70.0f * std::fabs(dx)) +
                                (70.0f * std::fabs(dz)) * (70.0f * std::fabs(dz))) *
                      rate * 0.000125f;
    const float h = GetAngle(dz, dx) * DEG_TO_RAD;
    const float nx = t[0] + len * std::sin(h), nz = t[2] + len * std::cos(h);
    const float before = dx * dx + dz * dz;
    const float after = (gx - nx) * (gx - nx) + (gz - nz) * (gz - nz);
    // Accepts only a step that ends nearer to the goal. A very large rate could jump past it to a
    // point farther away, and such a step is dropped.
    if (after < before) t[0] = nx, t[2] = nz;
}

// The record must be an element of g_GameState.chr, since its index there finds the actor. Without
// an actor the billboard stays where it was.
void CCamera::SetBillboardChr(const SChrRecord* chr) {
    int i = int(chr - g_GameState.chr);
    if (i < 0 || i >= MAX_CHR) return;
    const SActorRecord* a = GetChrActor(i);
    if (!a) return;
    SetBillboardPos(a->vPos[0] + a->vOffset[0], a->vPos[1] + a->vOffset[1],
                    a->vPos[2] + a->vOffset[2]);
}

// Sets only the position; the rotation towards the camera is the one from the last Update, so that
// has to run first in a frame.
void CCamera::SetBillboardPos(float x, float y, float z) {
    m_mBillboard._41 = x, m_mBillboard._42 = y, m_mBillboard._43 = z;
    SetTransformCached(D3DTS_WORLD, &m_mBillboard);
}

void CCamera::SetShake(float horizontal, float vertical, float firstInterval) {
    m_vShake.x = horizontal;
    m_vShake.y = vertical;
    m_fShakeTimer = firstInterval;
    // The offset is stored in the camera but the flag in the selected parameters, and Update adds
    // the offset only while the flag is set.
    m_pParam->wFlags |= CAMERA_FLAG_SHAKE;
}

void CCamera::StopShake() {
    m_vShake = D3DXVECTOR3(0, 0, 0);
    m_pParam->wFlags &= ~CAMERA_FLAG_SHAKE;
}

void CCamera::ClearFocus() {
    m_wFocusCount = 0;
    for (SCameraFocus& f : m_Focus) {
        f = SCameraFocus{};
        // Marks the entry as naming no unit; the focus functions skip indexes from BT_UNIT_COUNT
        // up.
        f.wUnit = 0xFFFF;
    }
}

// Nothing is added when the list is full. Otherwise the entry is kept even if its frame is not
// found, and GetFocusCentre then uses the unit's position.
int CCamera::AddFocus(WORD unit, const char* frame, int value) {
    if (m_wFocusCount >= CAMERA_FOCUS_MAX) return m_wFocusCount;
    SCameraFocus& f = m_Focus[m_wFocusCount];
    f.wUnit = unit;
    std::strncpy(f.szFrame, frame ? frame : "", sizeof f.szFrame - 1);
    f.szFrame[sizeof f.szFrame - 1] = 0;
    f.pFrame = nullptr;
    f.nValue = value;
    // Resolved by explicit index, which bypasses the check against m_wFocusCount, so it can run
    // before the count goes up.
    CObjFrame* found = ResolveFocusFrames(m_wFocusCount);
    ++m_wFocusCount;
    return found ? 1 : 0;
}

// A negative index looks up the frames of all entries in use, any other only that entry. The
// result is the last frame found, or null.
CObjFrame* CCamera::ResolveFocusFrames(int index) {
    CObjFrame* last = nullptr;
    for (int i = 0; i < CAMERA_FOCUS_MAX; ++i) {
        if (index >= 0 && i != index) continue;
        if (index < 0 && i >= m_wFocusCount) break;
        SCameraFocus& f = m_Focus[i];
        if (f.wUnit >= BT_UNIT_COUNT || !f.szFrame[0]) continue;
        CObjFile* model = g_BtDispWork[f.wUnit].apModel[0];
        if (!model) continue;
        short counter = 0;
        f.pFrame = model->root.FindFrame(f.szFrame, &counter);
        if (f.pFrame) last = f.pFrame;
    }
    return last;
}

// Takes the middle of a box around all entries. A resolved frame counts as a point and a unit
// without one as a cube of side 2: a frame at x = 0 and a unit at x = 10 span 0 to 11, so the
// centre is 5.5.
D3DXVECTOR3* CCamera::GetFocusCentre(D3DXVECTOR3* out) {
    *out = D3DXVECTOR3(0, 0, 0);
    if (!m_wFocusCount) return out;
    D3DXVECTOR3 lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
    for (int i = 0; i < m_wFocusCount; ++i) {
        const SCameraFocus& f = m_Focus[i];
        D3DXVECTOR3 a, b;
        if (f.pFrame) {
            a = D3DXVECTOR3(0, 0, 0);
            TransformByFrame(f.pFrame, &a);
            b = a;
        } else if (f.wUnit < BT_UNIT_COUNT) {
            const float* v = g_BtDispWork[f.wUnit].vPos;
            a = D3DXVECTOR3(v[0] - 1, v[1] - 1, v[2] - 1);
            b = D3DXVECTOR3(v[0] + 1, v[1] + 1, v[2] + 1);
        } else {
            continue;
        }
        D3DXVec3Minimize(&lo, &lo, &a);
        D3DXVec3Maximize(&hi, &hi, &b);
    }
    // If every entry was skipped, lo is still above hi and the result stays at the origin.
    if (lo.x <= hi.x) *out = (lo + hi) * 0.5f;
    return out;
}

// Tries zooms upwards in steps of 0.1 and returns the first that shows every focus unit, or a
// value of at least to when none does. The old zoom is put back, so the caller has to apply the
// result.
float CCamera::FindFocusZoom(float from, float to) {
    const float saved = m_pParam->fZoom;
    float z = from;
    for (; z < to; z += 0.1f) {
        m_pParam->fZoom = z;
        // The matrices have to be rebuilt for the trial zoom before the units are tested against
        // the screen.
        Update(false, 0);
        bool all = true;
        for (int i = 0; i < m_wFocusCount && all; ++i)
            if (m_Focus[i].wUnit < BT_UNIT_COUNT)
                all = IsBtlUnitOnScreen(&g_BtDispWork[m_Focus[i].wUnit]);
        if (all) break;
    }
    m_pParam->fZoom = saved;
    Update(false, 0);
    return z;
}

void CCamera::SetupScreenSpace() {
    const D3DXVECTOR3 eye(0, 0, -10), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&m_mScreenView, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&m_mScreenProjection, CAMERA_DEFAULT_FOV, Aspect(), CAMERA_NEAR,
                               CAMERA_FAR);
}

void CCamera::BuildViewportMatrix(const D3DVIEWPORT8* vp) {
    D3DXMATRIX s, t;
    // Maps clip space to pixels, with y negated because screen rows grow downwards. For 640 by 480
    // at the origin, x from -1 to 1 becomes 0 to 640 and y = 1 becomes row 0.
    D3DXMatrixScaling(&s, vp->Width * 0.5f, -(vp->Height * 0.5f), vp->MaxZ - vp->MinZ);
    D3DXMatrixTranslation(&t, vp->X + vp->Width * 0.5f, vp->Y + vp->Height * 0.5f, vp->MinZ);
    D3DXMatrixMultiply(&m_mViewport, &s, &t);
}

void SetViewport(int x, int y, int w, int h) {
    D3DVIEWPORT8 vp = {(DWORD)x, (DWORD)y, (DWORD)w, (DWORD)h, 0.0f, 1.0f};
    g_Viewport = vp;
    ApplyViewport(nullptr);
}

void ApplyViewport(const D3DVIEWPORT8* vp) {
    // Null applies the stored viewport again. The size limit below is written back to g_Viewport,
    // so later readers see the reduced size.
    if (vp) g_Viewport = *vp;
    if (g_pD3DDevice) {
        DWORD bw = (DWORD)GetBackBufferWidth(), bh = (DWORD)GetBackBufferHeight();
        if (g_Viewport.Width > bw) g_Viewport.Width = bw;
        if (g_Viewport.Height > bh) g_Viewport.Height = bh;
    }
    // Done even without a device, so the screen matrix has a viewport to work with.
    g_Camera.BuildViewportMatrix(&g_Viewport);
    if (g_pD3DDevice) g_pD3DDevice->SetViewport(&g_Viewport);
}

void InitCamera() {
    g_Camera.Reset();
    D3DXMatrixIdentity(&g_mDefaultProjection);
    D3DXMatrixIdentity(&g_mViewProjT);
}

void ReleaseCamera() {
    InitCamera();
}
