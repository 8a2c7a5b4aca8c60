/*
 * Draws the mouse pointer as a strip of four vertices already in screen pixels. DrawMouseCursor
 * resets the world transform and hands the global cursor to DrawCursor, which takes its corners
 * from GetCursorQuad and sets its render states before drawing. Shape 0 is also turned by an angle
 * measured on the screen, read from the cached view and projection, so the camera's transforms
 * must be set before the pointer is drawn.
 */
#include "render/cursor_draw.h"
#include "core/game_state.h"
#include "render/device_objects.h"
#include "render/screenshot.h"
#include "render/state_cache.h"
#include "render/texture_cache.h"
#include "render/vec_math.h"
#include <climits>
#include <cmath>
#include <cstdio>

namespace {
IDirect3DTexture8* SystemTexture() {
    return g_pWorkTexture[WORK_TEXTURE_SYSTEM];
}
// Called again at each draw instead of keeping the texture itself, so a replaced work texture is
// picked up. SetCursorTextureSource turns null into SystemTexture, so the pointer can be called
// without a test.
IDirect3DTexture8* (*s_pfnTexture)() = SystemTexture;

constexpr float kDegToRad = 0.017453292f;

D3DMATRIX Identity() {
    D3DMATRIX m = {};
    m._11 = m._22 = m._33 = m._44 = 1.f;
    return m;
}

// p x M for a row vector (x, y, z, 1).
void Transform(const float p[3], const D3DMATRIX& m, float out[4]) {
    for (int c = 0; c < 4; ++c)
        out[c] = p[0] * m.m[0][c] + p[1] * m.m[1][c] + p[2] * m.m[2][c] + m.m[3][c];
}

bool ProjectLeader(float* sx, float* sy) {
    if (!g_pPlayerActor || !g_pCacheDevice) return false;
    D3DMATRIX view, proj;
    if (FAILED(GetTransformCached(D3DTS_VIEW, &view)) ||
        FAILED(GetTransformCached(D3DTS_PROJECTION, &proj)))
        return false;
    D3DVIEWPORT8 vp;
    if (FAILED(g_pCacheDevice->GetViewport(&vp))) return false;
    float e[4], h[4];
    Transform(g_pPlayerActor->vPos, view, e);
    Transform(e, proj, h);
    // Clip w is the divisor below, so zero, infinity and NaN are refused first. Clip y grows
    // upwards and screen y downwards, hence the minus: y/w = 1 lands on the viewport's top edge.
    if (!(h[3] != 0.f) || !std::isfinite(h[3])) return false;
    *sx = float(vp.X) + (1.f + h[0] / h[3]) * float(vp.Width) * 0.5f;
    *sy = float(vp.Y) + (1.f - h[1] / h[3]) * float(vp.Height) * 0.5f;
    return std::isfinite(*sx) && std::isfinite(*sy);
}
} // namespace

void SetCursorTextureSource(IDirect3DTexture8* (*systemTexture)()) {
    s_pfnTexture = systemTexture ? systemTexture : SystemTexture;
}

int GetCursorArrowAngle() {
    float lx, ly;
    if (!ProjectLeader(&lx, &ly)) return 0;
    POINT last = GetLastCursorPos();
    // Screen y grows downwards, so up is leader minus pointer: leader (320, 240) and pointer (420,
    // 200) give up 40, right 100.
    double up = double(ly) - double(last.y), right = double(last.x) - double(lx);
    if (up == 0.0 && right == 0.0) return 0;
    // the camera-relative stick angle less the camera's yaw: the plain heading on the screen
    return int(std::lround(GetAngle(up, right))) % 360;
}

bool GetCursorQuad(const CMouseCursor& cursor, SScreenVertex v[4]) {
    int shape = cursor.m_nShape;
    if (!cursor.m_bShown || !IsCursorShapeDrawn(shape)) return false;
    int h = GetCursorHotSpot(shape);
    // The centre is placed so that texel h falls on the pointer: pointer x 100 with hot spot 4
    // gives centre 112 and edges 96 and 128, before the half-pixel shift.
    float cx = float(cursor.m_nX - h + 16), cy = float(cursor.m_nY - h + 16);
    // Eight cells a row, each an eighth of the texture: shape 10 is column 2, row 1, so u0 = 0.25
    // and v0 = 0.125.
    float u0 = float(shape % 8) * 0.125f, v0 = float(shape / 8) * 0.125f;
    const float px[4] = {-16.f, 16.f, -16.f, 16.f}, py[4] = {-16.f, -16.f, 16.f, 16.f};
    const float uu[4] = {u0, u0 + 0.125f, u0, u0 + 0.125f};
    const float vv[4] = {v0, v0, v0 + 0.125f, v0 + 0.125f};
    float c = 1.f, s = 0.f, tilt = 1.f;
    if (shape == 0) { // turned towards the pointer, laid down by 45 degrees about x
        float a = float(GetCursorArrowAngle()) * kDegToRad;
        c = std::cos(a), s = std::sin(a), tilt = std::cos(45.f * kDegToRad);
    }
    for (int i = 0; i < 4; ++i) {
        float x = px[i] * c - py[i] * s, y = (px[i] * s + py[i] * c) * tilt;
        // Direct3D 8 puts pixel centres on whole coordinates; the half-pixel shift lines texels up
        // with pixels.
        v[i] = {cx + x - 0.5f, cy + y - 0.5f, 0.f, 1.f, 0xFFFFFFFF, 0, uu[i], vv[i]};
    }
    return true;
}

void DrawCursor(const CMouseCursor& cursor) {
    SScreenVertex v[4];
    if (!GetCursorQuad(cursor, v)) return;
    // A frame read-back may wait for the cursor to be drawn at a point: event "cursor_<x>_<y>".
    static int s_nDrawnX = INT_MIN, s_nDrawnY = INT_MIN;
    // The event is raised only when the position changes, not on each frame.
    if (cursor.m_nX != s_nDrawnX || cursor.m_nY != s_nDrawnY) {
        s_nDrawnX = cursor.m_nX, s_nDrawnY = cursor.m_nY;
        char event[40];
        std::snprintf(event, sizeof event, "cursor_%d_%d", cursor.m_nX, cursor.m_nY);
        StartScreenshotClock(event);
    }
    SetRenderMode(RENDER_MODE_NOZTEST | RENDER_MODE_NOCULL | RENDER_MODE_NOFOG, false);
    SetRenderStateCached(D3DRS_ALPHATESTENABLE, FALSE);
    SetTextureStageStateCached(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    SetTextureStageStateCached(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    SetTextureStageStateCached(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
    SetTextureStageStateCached(0, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP);
    // Some drawing binds on the device directly; start from a known binding.
    g_TextureMngr.ForgetStageTextures();
    g_TextureMngr.SetTexture(0, s_pfnTexture());
    DrawScreenStrip(v);
}

void DrawMouseCursor() {
    D3DMATRIX world = Identity();
    SetTransformCached(D3DTS_WORLDMATRIX(0), &world); // the view stays the camera's

    DrawCursor(g_MouseCursor);
}
