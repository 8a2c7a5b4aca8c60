/*
 * Turns a preset number into settings and timed moves of the shared camera g_Camera.
 * CBattle::CameraPreset holds the table and mostly aims at the acting unit; its small helpers
 * either set a value at once or start a move in a camera command slot. Preset 0 also lists the
 * living units and searches for a zoom that shows them all. The last preset and its actor are
 * remembered so that some presets are not restarted when they repeat. CBattle::CameraFollowUnit
 * works apart from the table and pulls the camera target towards a tracked unit that has left the
 * screen.
 */
#include "battle/camera_preset.h"

#include "battle/battle.h"
#include "battle/screen_geometry.h"
#include "core/debug_log.h"
#include "core/frame_timer.h"
#include "field/camera.h"
#include <cstring>

namespace {
// Position plus display offset. It reads the display work without a test, so the unit must have
// one.
D3DXVECTOR3 UnitPoint(const SBtObjWork* u) {
    const SBtDispWork& d = *u->pDisp.v;
    return D3DXVECTOR3(d.vPos[0] + d.vOffset[0], d.vPos[1] + d.vOffset[1],
                       d.vPos[2] + d.vOffset[2]);
}
// This helper and the two after it share one rule: 0 ms sets the value now, any other time starts
// a move in that value's own slot.
void EyeAt(float x, float y, float z, DWORD ms) {
    const D3DXVECTOR3 e(x, y, z);
    if (ms == 0)
        g_Camera.SetEyeOffsetV(&e);
    else
        g_Camera.StartEyeMove(&e, ms, BT_CAMERA_SLOT_EYE);
}
void ZoomTo(float z, DWORD ms) {
    if (ms == 0)
        g_Camera.SetZoom(z);
    else
        g_Camera.StartZoom(z, ms, BT_CAMERA_SLOT_ZOOM);
}
void TargetTo(const D3DXVECTOR3& t, DWORD ms) {
    if (ms == 0)
        g_Camera.SetTargetV(&t);
    else
        g_Camera.StartTargetMove(&t, ms, BT_CAMERA_SLOT_TARGET);
}
} // namespace

// Collects unit numbers that index both ChrWork and g_BtDispWork. Absent, downed, hidden and
// vanished units are left out, so they cannot widen the view in FitZoom.
void CBattle::ListLivingUnits() {
    m_nLivingCount = 0;
    for (int i = 0; i < BT_DISP_UNITS; ++i) {
        const SBtObjWork& u = ChrWork[i];
        if (!IsUnitPresent(u) || u.bDown || (u.pDisp->wDispFlags & (DISP_HIDDEN | DISP_VANISHED)))
            continue;
        m_anLiving[m_nLivingCount++] = i;
    }
}

// Tries zooms from 1.0 upwards in steps of 0.1 and returns the first that shows each unit of
// m_anLiving. ListLivingUnits has to run first; with an empty list the answer is 1.0. The camera's
// own zoom is put back on both ways out.
float CBattle::FitZoom() {
    SCameraParam& p = *g_Camera.Param();
    const float saved = p.fZoom;
    float zoom = 1.0f;
    for (int step = 0; step < BT_FIT_ZOOM_STEPS; ++step, zoom += 0.1f) {
        // The screen test depends on the camera as last updated, so each try is really applied to
        // it.
        g_Camera.SetZoom(zoom);
        g_Camera.Update(true, 0);
        bool all = true;
        for (int k = 0; k < m_nLivingCount && all; ++k)
            all = IsBtlUnitOnScreen(&g_BtDispWork[m_anLiving[k]]);
        if (all) {
            g_Camera.SetZoom(saved);
            g_Camera.Update(true, 0);
            return zoom;
        }
    }
    DebugLogPrintf("Battle: FitZoom gave up at %.1f\n", zoom);
    g_Camera.SetZoom(saved);
    g_Camera.Update(true, 0);
    // After the last try the loop has added one more step: zoom stands near 11.0 and the last
    // value tried was 10.9.
    return zoom - 0.1f;
}

void CBattle::FocusUnitFrames(int unit, bool addDefault, DWORD ms) {
    // Done before the unit is checked, so a bad unit number still clears the old focus.
    g_Camera.ClearFocus();
    SBtObjWork* u = GetBtlUnit(unit);
    if (!u || unit >= BT_DISP_UNITS) return;
    int added = 0;
    // Script blocks name no model frames of their own yet: the unit's point alone.
    if (addDefault) g_Camera.AddFocus(static_cast<WORD>(unit), nullptr, 0), ++added;
    if (added) g_Camera.StartFocusView(ms, 1.0f, 2.0f);
}

void CBattle::CameraPreset(int number, DWORD ms) {
    SBtObjWork* actor = GetBtlUnit(m_nActor);
    // Kept before m_nLastPreset is overwritten; the repeat tests below compare against it.
    const int last = m_nLastPreset;
    m_nLastPreset = number;
    switch (number) {
    case 0: {
        ListLivingUnits();
        // Eye, target and yaw are set at once because FitZoom measures with the camera where it
        // stands. The same eye and target are then requested again with the caller's time, along
        // with the zoom found.
        EyeAt(0, 6.5f, -10, 0);
        if (actor) TargetTo(UnitPoint(actor), 0);
        g_Camera.SetYaw(45);
        const float z = FitZoom();
        EyeAt(0, 6.5f, -10, ms);
        if (actor) TargetTo(UnitPoint(actor), ms);
        ZoomTo(z, ms);
        break;
    }
    case 2: g_Camera.StartFocusZoom(ms, 3, 1, BT_CAMERA_SLOT_ZOOM); break;
    case 3:
        if (actor) {
            D3DXVECTOR3 t;
            MeanTargetPoint(&t, actor, false);
            D3DXVECTOR3 cur;
            g_Camera.GetTarget(&cur);
            // Keeps the current height, so the target moves in x and z alone.
            t.y = cur.y;
            TargetTo(t, ms);
        }
        break;
    case 4:
    case 14:
        if (actor) TargetTo(UnitPoint(actor), ms);
        break;
    case 6:
    case 9:
    case 20:
        // The same number for the same actor changes nothing. Going from 6 to 9 does start the
        // moves again, since the numbers differ.
        if (last == number && m_nPresetActor == m_nActor) break;
        m_nPresetActor = m_nActor;
        if (!actor) break;
        g_Camera.SetEyeMode(1);
        g_Camera.ResetCommands();
        TargetTo(UnitPoint(actor), ms);
        EyeAt(0, 20, -30, ms);
        ZoomTo(1, ms);
        g_Camera.StartYaw(m_fStoredYaw, ms, BT_CAMERA_SLOT_YAW);
        FocusUnitFrames(m_nActor, true, ms);
        break;
    case 7: g_Camera.StartShake(0.8f, 0.2f, 150, 6 * 150, 4); break;
    case 10:
        SeeThroughUnitsBeforeCamera();
        g_Camera.ResetCommands();
        ZoomTo(1, ms);
        EyeAt(0, 20, -30, ms);
        if (actor) {
            D3DXVECTOR3 t;
            MeanTargetPoint(&t, actor, false);
            // The target takes a fixed 1000 ms here, whatever time was asked for.
            TargetTo(t, 1000);
        }
        break;
    case 11:
        SeeThroughUnitsBeforeCamera();
        g_Camera.ResetCommands();
        TargetTo(D3DXVECTOR3(8, -1, 8), ms);
        EyeAt(0, 20, -30, ms);
        ZoomTo(2, ms);
        break;
    case 12:
    case 13:
    case 18:
        SeeThroughUnitsBeforeCamera();
        EyeAt(0, 20, -30, ms);
        ZoomTo(1, ms);
        if (actor) TargetTo(UnitPoint(actor), ms);
        break;
    case 15:
        if (!actor || actor->bDown) break;
        g_Camera.SetEyeMode(1);
        // A zoom still running in the slot would work against the 1.5 set next, from which the 500
        // ms zoom to 3.6 starts.
        g_Camera.ClearCommand(BT_CAMERA_SLOT_ZOOM);
        g_Camera.SetZoom(1.5f);
        {
            const D3DXVECTOR3 t = UnitPoint(actor);
            g_Camera.SetTargetV(&t);
        }
        // Half a turn from the unit's facing: a facing of 90 gives a yaw of 270.
        g_Camera.SetYaw(actor->pDisp->fFacing + 180.0f);
        EyeAt(0, 5.5f, -7, 500);
        ZoomTo(3.6f, 500);
        break;
    case 16:
        if (last == 16 && m_nPresetActor == m_nActor) break;
        m_nPresetActor = m_nActor;
        if (!actor) break;
        g_Camera.SetEyeMode(0);
        TargetTo(UnitPoint(actor), ms);
        SeeThroughUnitsBeforeCamera();
        break;
    case 17:
        if (!actor) break;
        g_Camera.SetEyeMode(1);
        TargetTo(UnitPoint(actor), 0);
        g_Camera.SetYaw(actor->pDisp->fFacing + 180.0f);
        break;
    case 19:
        g_Camera.SetRoll(0);
        g_Camera.SetYaw(-30);
        g_Camera.SetEyeOffset(0, 20, -20);
        g_Camera.SetTarget(5, 0, 13);
        g_Camera.SetZoom(1.0f);
        // 0.261799 is pi / 12, or 15 degrees in radians.
        g_Camera.SetFov(0.261799f);
        g_Camera.SetEyeMode(1);
        // Read later by presets 6, 9, 20 and 23 as the yaw to return to.
        m_fStoredYaw = 45;
        break;
    case 22:
    case 24:
        g_Camera.ResetCommands();
        g_Camera.SetEyeMode(number == 24 ? 0 : 1);
        break;
    case 23:
    case 26:
        g_Camera.SetEyeMode(1);
        g_Camera.ResetCommands();
        g_Camera.SetEyeOffset(0, 20, -30);
        g_Camera.SetZoom(1);
        g_Camera.SetRoll(0);
        g_Camera.SetFov(0.261799f);
        if (number == 23) g_Camera.SetYaw(m_fStoredYaw);
        break;
    case 25:
        if (m_nActor >= 0) g_Camera.StartTrackUnit(static_cast<WORD>(m_nActor), ms, 0);
        break;
    default: break; // 1, 5, 8, 21 and numbers past the table
    }
}

// Returns true when it moved the target, false when there is no unit to follow or the unit is
// already on screen.
bool CBattle::CameraFollowUnit(SCameraCmdSlot* slot) {
    if (m_byCameraUnit == BT_NO_UNIT || m_byCameraUnit >= BT_DISP_UNITS) return false;
    SBtObjWork* u = &ChrWork[m_byCameraUnit];
    if (!IsUnitPresent(*u) || IsBtlUnitOnScreen(u->pDisp)) return false;
    const D3DXVECTOR3 point = UnitPoint(u);
    D3DXVECTOR3 t;
    g_Camera.GetTarget(&t);
    const DWORD ms = slot ? slot->dwDuration : 0;
    if (ms == 0)
        t = point;
    else
        t += (point - t) * (g_FrameTimer.m_fStepTime / static_cast<float>(ms));
    g_Camera.SetTargetV(&t);
    return true;
}
