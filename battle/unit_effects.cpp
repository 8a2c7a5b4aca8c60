// The battle's effects on units and screen points, their show and hide, the chant and charge
// markers that follow their targets, and the balloons over the units.
#include "battle/unit_effects.h"

#include "battle/battle.h"
#include "battle/battle_overlay.h"
#include "battle/condition.h"
#include "battle/hit_delay.h"
#include "battle/pending.h"
#include "battle/unit_display.h"
#include "core/debug_log.h"
#include "platform/d3dx8.h"
#include "render/device_objects.h"
#include "render/effect_data.h"
#include "render/effect_work.h"
#include "ui/emotion.h"
#include <cmath>

namespace {

// Null stands for an index outside the table, and an entry in range may be null too. Both starters
// below check for it and return handle 0.
SEffectData* SysEffect(int n) {
    return n >= 0 && n < SYS_EFFECTS ? g_SysEffect[n] : nullptr;
}

// A balloon of unit n stands over the unit's point (the field's balloons over actor records).
bool BalloonUnitPos(uint16_t chr, float out[3]) {
    // On false, out is left unwritten, so the caller must test the result before it reads the
    // point.
    SBtObjWork* u = GetBtlUnit(chr);
    if (!u || !u->pDisp || !IsUnitPresent(*u)) return false;
    D3DXVECTOR3 p;
    GetBtlUnitPos(&p, u);
    out[0] = p.x, out[1] = p.y, out[2] = p.z;
    return true;
}

// The constructor of the one static object installs the callback during static initialization, so
// no battle code has to call a set-up function.
struct SBalloonHook {
    SBalloonHook() { g_pfnBalloonUnitPos = &BalloonUnitPos; }
} s_BalloonHook;

// The null test stands first because the later tests read through the pointer. A false result
// therefore promises a unit with a display record, and UpdateAreaMarkers relies on that.
bool IsGoneTarget(const SBtObjWork* t) {
    return !t || !IsUnitPresent(*t) || !t->pDisp || HasCondition(t, CONDITION_VANISH) ||
           HasCondition(t, CONDITION_DEAD) || t->stLive.dwHp == 0;
}

} // namespace

// The handle arrives by value, so FinishEffect works on a local copy. The caller's own handle
// keeps its old value, and the caller must reset it if it tests it later.
void BtFinishEffect(EffectHandle h) {
    FinishEffect(&h);
}

void BtReleaseEffectData(SEffectData* data) {
    CEffectMngr::Release(&data);
}

EffectHandle BtStartUnitEffect(int effect, SBtObjWork* unit, float scale) {
    SEffectData* data = SysEffect(effect);
    if (!unit || !data) return 0;
    const D3DXVECTOR3 none(0, 0, 0), s(scale, scale, scale);
    // Placed relative to the unit's point and attached to it, so that it follows the unit. The
    // caller keeps the handle by value: the work is given no handle address to clear.
    CBattleEffect* w = PutEffect(nullptr, unit, unit, &none, nullptr, nullptr, &none, &s, nullptr,
                                 data, nullptr, -1, true, true);
    return w ? w->Handle() : 0;
}

// The effect hangs on a named frame of the unit's model. Null data falls back to the unit's first
// effect data slot, and the search for the frame comes before the joint test, so one message
// covers both a missing frame and missing data.
EffectHandle BtFrameEffect(SBtObjWork* unit, const char* frame, SEffectData* data, float scale) {
    if (!unit) return 0;
    if (!data) data = unit->apEffectData[0];
    CObjFrame* f = FindBtlModelFrame(unit->wNo, frame);
    if (!f || !data) {
        // A null name is printed as an empty string, because a null pointer for %s is undefined
        // behaviour.
        DebugLogPrintf("Battle: no effect on frame [%s] of unit %d\n", frame ? frame : "",
                       unit->wNo);
        return 0;
    }
    const D3DXVECTOR3 none(0, 0, 0), s(scale, scale, scale);
    CBattleEffect* w = PutEffect(nullptr, unit, unit, nullptr, nullptr, &none, &none, &s, f, data,
                                 nullptr, 0, false, false);
    return w ? w->Handle() : 0;
}

void BtEndEffect(EffectHandle h) {
    EndEffect(&h);
}

// Both calls get the address of the local copy, as in BtFinishEffect. ShowAreaEffect differs: it
// passes the handle stored in the unit.
void BtShowEffect(EffectHandle h, bool show) {
    if (show)
        ShowEffect(&h);
    else
        HideEffect(&h);
}

EffectHandle BtStartScreenEffect(int effect, float x, float y, float depth) {
    SEffectData* data = SysEffect(effect);
    if (!data) return 0;
    // The screen point back into the scene at that depth.
    D3DXMATRIX world;
    // With an identity world matrix the unprojected point comes out in world space, which suits an
    // effect placed without a unit.
    D3DXMatrixIdentity(&world);
    const D3DXVECTOR3 screen(x, y, depth);
    D3DXVECTOR3 pos;
    D3DXVec3Unproject(&pos, &screen, &g_Viewport, &g_mProjection, &g_mView, &world);
    // A matrix product that cannot be inverted, or a zero w, can give infinite or NaN coordinates.
    // Such a point is dropped before an effect is created from it.
    if (!std::isfinite(pos.x) || !std::isfinite(pos.y) || !std::isfinite(pos.z)) return 0;
    const D3DXVECTOR3 none(0, 0, 0), one(1, 1, 1);
    CBattleEffect* w = PutEffect(nullptr, nullptr, nullptr, &pos, nullptr, nullptr, &none, &one,
                                 nullptr, data, nullptr, -1, false, true);
    return w ? w->Handle() : 0;
}

// The pattern numbers are narrowed to a byte, so they must lie in 0 to 255; 256 would arrive as 0.
void BtAddBalloon(SBtObjWork* unit, int first, int last, int msPerPattern, float y) {
    if (!unit) return;
    CEmotion::Add(unit->wNo, 0.0f, y, static_cast<BYTE>(first), static_cast<BYTE>(last),
                  msPerPattern, 0);
}

void BtEndBalloons(SBtObjWork* unit) {
    if (unit) CEmotion::End(unit->wNo);
}

void BtShowBalloons(SBtObjWork* unit, bool show) {
    if (!unit) return;
    if (show)
        CEmotion::Show(unit->wNo);
    else
        CEmotion::Hide(unit->wNo);
}

void ShowAreaEffect(SBtObjWork* unit, bool show) {
    if (!unit || !unit->hAriaEffect) return;
    if (show)
        ShowEffect(&unit->hAriaEffect.v);
    else
        HideEffect(&unit->hAriaEffect.v);
}

// Units without a marker need no test here, since ShowAreaEffect returns at once on an empty
// handle.
void BtShowAreaEffects() {
    for (int i = 0; i < BT_SIDE_UNITS; ++i)
        ShowAreaEffect(&ChrWork[i], true);
}

void HideAreaEffects() {
    for (int i = 0; i < BT_SIDE_UNITS; ++i)
        ShowAreaEffect(&ChrWork[i], false);
}

// Brings each marker up to date with its unit and target while an action runs. Shapes 1 to 6
// depend on the unit's first target, shape 12 on a board cell, and other shapes are not moved.
void CBattle::UpdateAreaMarkers() {
    if (m_nPhase != PHASE_ACTION_RUN) return;
    for (int i = 0; i < BT_SIDE_UNITS; ++i) {
        SBtObjWork& u = ChrWork[i];
        if (!u.hAriaEffect || !IsUnitPresent(u) || !u.pDisp) continue;
        CBattleEffect* e = GetEffectWork(u.hAriaEffect.v);
        // The handle can outlive its effect. Clearing it makes later passes skip the unit at the
        // first test.
        if (!e) {
            u.hAriaEffect = 0;
            continue;
        }
        // Zero matches none of the shapes tested below, so it counts as a marker that is not
        // moved.
        WORD shape = 0;
        GetActionArea(&u, &shape, nullptr);
        SBtObjWork* target = u.awTarget[0] != BT_NO_UNIT ? GetBtlUnit(u.awTarget[0]) : nullptr;
        const bool aimed = shape == 1 || shape == 2 || shape == 3 || shape == 4 || shape == 5 ||
                           shape == 6;
        // A missing target counts as gone as well. Past this point an aimed shape has a valid
        // target->pDisp, which the branches below read without another test.
        if (aimed && IsGoneTarget(target)) {
            EndEffect(&u.hAriaEffect.v);
            u.hAriaEffect = 0;
            continue;
        }
        // Each unit's marker gets its own height, so overlapping markers do not share a plane:
        // unit 0 lies at 0.100, unit 5 at 0.105.
        const float lift = 0.1f + 0.001f * static_cast<float>(i);
        D3DXVECTOR3 pos = e->curPos;
        const float* me = u.pDisp->vPos;
        // These two shapes start at the acting unit and point away from it, at the target for 3
        // and at the middle of the cell for 12. Cell 4 gives 4.5.
        if (shape == 3 || shape == 12) {
            const float tx = shape == 3 ? target->pDisp->vPos[0] : u.nTargetX + 0.5f;
            const float tz = shape == 3 ? target->pDisp->vPos[2] : u.nTargetY + 0.5f;
            pos = D3DXVECTOR3(me[0], lift, me[2]);
            // With dx first, 0 degrees is +z and 90 is +x. A target 3 to the +x side at equal z
            // gives atan2(3, 0) = 1.5708, which is 90 degrees.
            e->rotation.x = std::atan2(tx - me[0], tz - me[2]) * 57.29578f; // the yaw
            e->UpdateRotation(true);
        } else if (aimed) {
            pos = D3DXVECTOR3(target->pDisp->vPos[0], lift, target->pDisp->vPos[2]);
        } else {
            continue; // cell-aimed and board markers stay where they were put
        }
        // All three positions are set before UpdateMatrix runs, so none of them still holds the
        // old point when the matrix is rebuilt.
        e->posArg = e->startPos = e->curPos = pos;
        e->UpdateMatrix(true);
    }
}
