/*
 * Turns display records into camera-facing quads and projects them for screen boxes, the on-screen
 * test and point picking. BuildBtlUnitQuad stores the world corners in the record and the tests
 * read them from there, so a hit test needs the quad built for the current view first; the picker
 * does this itself for each candidate. The remaining functions give unit points and distances, and
 * show or hide units through not-drawn bits in two flag words, of which the see-through pair uses
 * only the second.
 */
#include "battle/screen_geometry.h"

#include "battle/battle.h"
#include "battle/condition.h"
#include "core/globals.h"
#include "field/chr_sprite.h"
#include "field/camera.h"
#include "render/device_mngr.h"
#include "render/device_objects.h"
#include "render/effect_work.h"
#include "render/vec_math.h"
#include <cmath>
#include <cstring>

namespace {
constexpr float DEG = 0.017453292f;

bool InUse(const SBtDispWork& d) {
    return !(d.wDispFlags & DISP_HIDDEN) && d.pUnit && IsUnitPresent(*d.pUnit);
}

void Project(const float p[3], float* x, float* y) {
    D3DXVECTOR3 v(p[0], p[1], p[2]), s;
    ProjectToScreen(&v, &s, nullptr);
    *x = s.x, *y = s.y;
}

// A projected coordinate in whole pixels; a point at or behind the eye can project to a huge
// value or none, which would not convert to an int: it is held far off the screen.
int32_t Pixel(float v) {
    constexpr float kFar = 1.0e6f;
    // The comparisons are negated so that a NaN, which fails every comparison, is caught here and
    // never reaches the cast.
    if (!(v > -kFar)) return -1000000;
    if (!(v < kFar)) return 1000000;
    return static_cast<int32_t>(v);
}

// A unit with linked parts takes the next slots with it, up to an empty or unlinked one.
constexpr WORD UNIT_LINKED = 0x0080;
template <class F> void ForLinked(int index, F f) {
    for (int i = index, guard = 0; i >= 0 && i < BT_UNIT_COUNT && guard < BT_UNIT_COUNT;
         ++i, ++guard) {
        SBtObjWork& u = ChrWork[i];
        if (!IsUnitPresent(u)) return;
        f(u, *u.pDisp.v);
        // The flag is tested after the call, so the last part of a chain is handled without
        // carrying it: with 3 and 4 linked and 5 not, f runs for 3, 4 and 5.
        if (!(u.wFlags & UNIT_LINKED)) return;
    }
}

float Cross(float ax, float ay, float bx, float by, float px, float py) {
    return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}
bool InTriangle(const float (*c)[2], int a, int b, int d, float x, float y) {
    const float s1 = Cross(c[a][0], c[a][1], c[b][0], c[b][1], x, y);
    const float s2 = Cross(c[b][0], c[b][1], c[d][0], c[d][1], x, y);
    const float s3 = Cross(c[d][0], c[d][1], c[a][0], c[a][1], x, y);
    // Accepting either sign makes the test independent of the winding, which a mirrored quad
    // reverses; zero counts as inside, so points on an edge hit.
    return (s1 >= 0 && s2 >= 0 && s3 >= 0) || (s1 <= 0 && s2 <= 0 && s3 <= 0);
}
} // namespace

void GetBtlBillboard(D3DXMATRIX* out, float x, float y, float z) {
    D3DXMatrixRotationY(out, GetCameraYaw() * DEG);
    // The rotation call fills the whole matrix, so the position has to be written after it.
    out->_41 = x, out->_42 = y, out->_43 = z;
}

void BuildBtlUnitQuad(SBtDispWork* d) {
    if (!d) return;
    // Rect bytes 0 to 255 become -0.5 to 0.5 across and 1 down to 0 in height: a full rect of 0,
    // 0, 255, 255 gives a quad one unit wide standing on y 0.
    const float xl = d->abyTexRect[0] / 255.0f - 0.5f, xr = d->abyTexRect[2] / 255.0f - 0.5f;
    const float yt = 1.0f - d->abyTexRect[1] / 255.0f, yb = 1.0f - d->abyTexRect[3] / 255.0f;
    D3DXMATRIX bill, rot, scale, move, m;
    GetBtlBillboard(&bill, d->vPos[0] + d->vOffset[0], d->vPos[1] + d->vOffset[1],
                    d->vPos[2] + d->vOffset[2]);
    D3DXMatrixRotationYawPitchRoll(&rot, d->vRotation[1] * DEG, d->vRotation[0] * DEG,
                                   d->vRotation[2] * DEG);
    D3DXMatrixScaling(&scale, d->vScale[0] * 4.6f * d->fScale, d->vScale[1] * 4.6f * d->fScale,
                      1.0f);
    // Shifts the anchor to the origin, so scaling and rotation work about it. Anchor 127, 255
    // moves nothing in x and y; an anchor y of 204 lowers the picture by 51 / 255 = 0.2 before
    // scaling.
    D3DXMatrixTranslation(&move, (127.0f - d->abyAnchor[0]) / 255.0f,
                          -(255.0f - d->abyAnchor[1]) / 255.0f, -0.3f);
    // Row vectors apply the left matrix first: anchor shift, scale, the unit's own rotation, then
    // the turn to the camera with the world position. Another order would swing or stretch the
    // picture about the wrong point.
    D3DXMatrixMultiply(&m, &move, &scale);
    D3DXMatrixMultiply(&m, &m, &rot);
    D3DXMatrixMultiply(&m, &m, &bill);
    const float local[4][2] = {{xl, yt}, {xr, yt}, {xr, yb}, {xl, yb}};
    for (int k = 0; k < 4; ++k) {
        D3DXVECTOR3 p(local[k][0], local[k][1], 0.0f), o;
        D3DXVec3TransformCoord(&o, &p, &m);
        d->vCorner[k][0] = o.x, d->vCorner[k][1] = o.y, d->vCorner[k][2] = o.z;
    }
}

void UpdateBtlUnitScreenBoxes() {
    for (int i = BT_DISP_UNITS - 1; i >= 0; --i) {
        SBtDispWork& d = g_BtDispWork[i];
        if (!InUse(d)) continue;
        BuildBtlUnitQuad(&d);
        float x0, y0, x1, y1;
        Project(d.vCorner[0], &x0, &y0);
        Project(d.vCorner[2], &x1, &y1);
        // Corners 0 and 2 are opposite, but either may project further left or higher, so each
        // axis is sorted before it is stored.
        d.anScreenBox[0] = Pixel(x0 < x1 ? x0 : x1);
        d.anScreenBox[1] = Pixel(y0 < y1 ? y0 : y1);
        d.anScreenBox[2] = Pixel(x0 < x1 ? x1 : x0);
        d.anScreenBox[3] = Pixel(y0 < y1 ? y1 : y0);
        d.anScreenCentre[0] = d.anScreenBox[0] + (d.anScreenBox[2] - d.anScreenBox[0]) / 2;
        d.anScreenCentre[1] = d.anScreenBox[1] + (d.anScreenBox[3] - d.anScreenBox[1]) / 2;
        // In draw mode 3 the position is scaled by thousandths of fSize: a size of 500 halves each
        // coordinate.
        const float k = d.byDrawMode == 3 ? d.fSize * 0.001f : 1.0f;
        for (int a = 0; a < 3; ++a)
            d.vShadowPos[a] = d.vPos[a] * k;
    }
}

void ClearUnitStatusBlocks() {
    static_assert(sizeof(SBtDispWork::anScreenBox) == 16, "the screen box is the 16-byte block");
    for (SBtDispWork& d : g_BtDispWork)
        std::memset(d.anScreenBox, 0, sizeof d.anScreenBox);
}

bool IsBtlUnitOnScreen(SBtDispWork* d) {
    if (!d) return false;
    BuildBtlUnitQuad(d);
    float x0, y0, x1, y1;
    Project(d->vCorner[0], &x0, &y0);
    Project(d->vCorner[2], &x1, &y1);
    const int W = g_nScreenWidth, H = g_nScreenHeight;
    // Refused before Pixel, which would turn an infinity or NaN into an ordinary number.
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
        return false;
    const int left = Pixel(x0 < x1 ? x0 : x1), right = Pixel(x0 < x1 ? x1 : x0);
    const int top = Pixel(y0 < y1 ? y0 : y1), bottom = Pixel(y0 < y1 ? y1 : y0);
    // The margins scale with the screen, multiplying before dividing to keep integer precision. At
    // 1280 x 960 the box must stay within 144 to 1232 across and 48 to 720 down.
    if (left < W * 72 / 640) return false;
    if (right > W - W * 24 / 640) return false;
    if (top < H * 24 / 480) return false;
    if (bottom > H - H * 120 / 480) return false;
    return true;
}

int HitBtlUnitQuad(SBtDispWork* d, float x, float y) {
    if (!d) return -1;
    float c[4][2];
    for (int k = 0; k < 4; ++k)
        Project(d->vCorner[k], &c[k][0], &c[k][1]);
    // Corners 1 and 3 form the shared diagonal, so the two triangles cover the whole quad.
    return InTriangle(c, 0, 1, 3, x, y) || InTriangle(c, 1, 2, 3, x, y) ? 1 : -1;
}

int PickBtlUnit(float x, float y) {
    int best = -1;
    float bestDepth = 0;
    for (int i = 0; i < BT_DISP_UNITS; ++i) {
        SBtDispWork& d = g_BtDispWork[i];
        if (!InUse(d) || (d.wDispFlags & DISP_NOT_DRAWN) || (d.wDispFlags2 & DISP2_NOT_DRAWN))
            continue;
        BuildBtlUnitQuad(&d);
        if (HitBtlUnitQuad(&d, x, y) < 0) continue;
        D3DXVECTOR3 p(d.vPos[0], d.vPos[1], d.vPos[2]), s;
        ProjectToScreen(&p, &s, nullptr);
        // The smaller projected z is nearer and wins; at equal depth the lower index stays.
        if (best < 0 || s.z < bestDepth) best = i, bestDepth = s.z;
    }
    return best;
}

void GetBtlUnitPos(D3DXVECTOR3* out, SBtObjWork* unit) {
    if (!out) return;
    if (!unit || !unit->pDisp) {
        *out = D3DXVECTOR3(0, 0, 0);
        return;
    }
    // The point is vModelPos as it stands; vOffset is not added here, unlike in the quad and the
    // mean target point.
    const SBtDispWork& d = *unit->pDisp.v;
    *out = D3DXVECTOR3(d.vModelPos[0], d.vModelPos[1], d.vModelPos[2]);
}

void GetBtlUnitFloorPos(D3DXVECTOR3* out, SBtObjWork* unit) {
    GetBtlUnitPos(out, unit);
    if (out) out->y = 0.0f;
}

void MeanTargetPoint(D3DXVECTOR3* out, SBtObjWork* unit, bool flat) {
    *out = D3DXVECTOR3(0, 0, 0);
    if (!unit) return;
    int n = 0;
    for (int k = 0; k < unit->byTargetCount && k < BT_TARGETS; ++k) {
        SBtObjWork* t = GetBtlUnit(unit->awTarget[k]);
        // Targets that no longer resolve are left out of the divisor too, so the mean covers only
        // those found; with none the result stays at the origin.
        if (!t) continue;
        const SBtDispWork& d = *t->pDisp.v;
        *out += D3DXVECTOR3(d.vPos[0] + d.vOffset[0], d.vPos[1] + d.vOffset[1],
                            d.vPos[2] + d.vOffset[2]);
        ++n;
    }
    if (n) *out /= static_cast<float>(n);
    if (flat) out->y = 0.0f;
}

// Squared distance on the ground plane, height ignored. Compare it with a squared range: offsets
// of 3 and 4 give 25, not 5.
float UnitDistanceSq(const SBtObjWork* a, const SBtObjWork* b) {
    const float dx = a->pDisp->vPos[0] - b->pDisp->vPos[0];
    const float dz = a->pDisp->vPos[2] - b->pDisp->vPos[2];
    return dx * dx + dz * dz;
}

void ShowBtlUnit(int index, bool withMarks) {
    SBtObjWork* first = GetBtlUnit(index);
    // A vanished unit stays hidden; only the first unit of the chain is checked for this.
    if (!first || !IsUnitPresent(*first) || (first->pDisp->wDispFlags & DISP_VANISHED)) return;
    ForLinked(index, [&](SBtObjWork& u, SBtDispWork& d) {
        d.wDispFlags &= ~DISP_NOT_DRAWN;
        d.wDispFlags2 &= ~DISP2_NOT_DRAWN;
        for (int k = 0; k < 14; ++k)
            if (u.ahEffect[k]) {
                // A stored handle may outlive its effect, so the lookup can return null.
                if (CBattleEffect* e = GetEffectWork(u.ahEffect[k])) e->flags &= ~EFFECT_FLAG_HIDDEN;
            }
        if (withMarks) ShowConditionMarks(&u);
    });
}

void HideBtlUnit(int index) {
    SBtObjWork* first = GetBtlUnit(index);
    if (!first || !IsUnitPresent(*first)) return;
    ForLinked(index, [&](SBtObjWork& u, SBtDispWork& d) {
        d.wDispFlags |= DISP_NOT_DRAWN;
        d.wDispFlags2 |= DISP2_NOT_DRAWN;
        HideConditionMarks(&u);
    });
}

void SeeThroughUnitsBeforeCamera() {
    SBtObjWork* actor = GetBtlUnit(g_Battle.m_nActor);
    if (!actor) return;
    g_Camera.Update(true, 0);
    D3DXVECTOR3 v(g_Camera.m_vDirection.x, 0, g_Camera.m_vDirection.z);
    // A view straight up or down has no heading on the ground, and normalizing a zero vector would
    // give no usable direction.
    if (D3DXVec3Length(&v) <= 0.0f) return;
    D3DXVec3Normalize(&v, &v);
    for (int i = 0; i < BT_DISP_UNITS; ++i) {
        SBtObjWork& u = ChrWork[i];
        if (!IsUnitPresent(u) || &u == actor || !(u.wFlags2 & 0x0100)) continue;
        D3DXVECTOR3 d(actor->pDisp->vPos[0] - u.pDisp->vPos[0], 0,
                      actor->pDisp->vPos[2] - u.pDisp->vPos[2]);
        if (D3DXVec3Length(&d) <= 0.0f) continue;
        D3DXVec3Normalize(&d, &d);
        // Both vectors have length 1, so the dot product is the cosine of their angle and 0.5
        // means within 60 degrees. Looking along +z at an actor at z 10, a unit at z 6 gives 1 and
        // is hidden, while one at z 14 gives -1 and stays.
        if (D3DXVec3Dot(&d, &v) > 0.5f) u.pDisp->wDispFlags2 |= DISP2_NOT_DRAWN;
    }
}

void RestoreSeeThroughUnits() {
    for (int i = 0; i < BT_DISP_UNITS; ++i) {
        SBtObjWork& u = ChrWork[i];
        if (!IsUnitPresent(u) || (u.pDisp->wDispFlags & DISP_VANISHED)) continue;
        // Only the second word is cleared, so a unit hidden by HideBtlUnit keeps DISP_NOT_DRAWN in
        // the first.
        u.pDisp->wDispFlags2 &= ~DISP2_NOT_DRAWN;
    }
}
