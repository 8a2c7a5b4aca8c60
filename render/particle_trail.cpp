/*
 * Runs a fixed pool of fading ribbons, each drawn as one triangle strip from memory. A caller
 * takes a slot from FindEmptyTrail, reserves it with Init and feeds it through AddPoint, which
 * writes the newest pair at the front. UpdateTrails ages the pairs, pushes them back by one pair
 * per interval and frees a trail whose pairs are spent; DrawTrails draws the rest.
 */
#include "render/particle_trail.h"
#include "render/device_mngr.h"
#include "render/render_mode.h"
#include "render/state_cache.h"
#include "render/texture_cache.h"
#include <cstring>

TrailWork g_TrailWork[TRAIL_WORKS];

TrailWork* FindEmptyTrail() {
    // The slot is not claimed here: until Init sets its state, the next call returns the same one.
    for (TrailWork& t : g_TrailWork)
        if (!t.state) return &t;
    return nullptr;
}

void ResetTrails() {
    std::memset(static_cast<void*>(g_TrailWork), 0, sizeof(g_TrailWork));
}

void TrailWork::Init(IDirect3DTexture8** slot) {
    vertexCount = 2;
    interval = 50.f;
    // Draw skips state 1 but Update does not: without an AddPoint before the next positive step,
    // the zeroed lives count as spent and the slot is freed.
    state = 1;
    countdown = 0;
    std::memset(vertex, 0, sizeof(vertex));
    std::memset(life, 0, sizeof(life));
    textureSlot = slot;
}

void TrailWork::AddPoint(IDirect3DTexture8** slot, const D3DXVECTOR3* left,
                         const D3DXVECTOR3* right, float uLeft, float vLeft, float uRight,
                         float vRight, uint32_t argb, float lifeMs) {
    (void)slot;
    // The state doubles as the mode word Draw hands to SetRenderMode, where 4 is RENDER_MODE_ADD.
    state = 4;
    vertex[0] = {left->x, left->y, left->z, argb, uLeft, vLeft};
    vertex[1] = {right->x, right->y, right->z, argb, uRight, vRight};
    // The first point after Init is black, which adds nothing to the picture. Update(0) below then
    // raises the count to 4, so the next point brings its own colour, and Update applies that to
    // the whole strip.
    uint32_t c = vertexCount == 2 ? 0 : argb;
    color[0] = uint8_t(c >> 24), color[1] = uint8_t(c >> 16), color[2] = uint8_t(c >> 8),
    color[3] = uint8_t(c);
    interval = 40.f;
    life[0] = life[1] = segmentLife = lifeMs;
    Update(0);
}

void TrailWork::Update(float ms) {
    if (!state) return;
    bool anyAlive = false;
    for (int i = 0; i < vertexCount; ++i) {
        if (life[i] < ms) {
            vertex[i].diffuse = 0;
            continue;
        }
        life[i] -= ms;
        float f = segmentLife > 0 ? life[i] / segmentLife : 0.f;
        // The negated test also catches NaN, which must not reach the integer casts below.
        if (!(f > 0)) f = 0; // damaged lives fade at once
        if (f > 1) f = 1;
        // Red 200 with 250 of 1000 ms left gives 50; the stored alpha is not used.
        vertex[i].diffuse = 0xFF000000u | uint32_t(uint32_t(float(color[1]) * f) << 16) |
                            uint32_t(uint32_t(float(color[2]) * f) << 8) |
                            uint32_t(float(color[3]) * f);
        anyAlive = true;
    }
    countdown -= ms;
    if (countdown > 0) return;
    countdown = interval;
    if (vertexCount < TRAIL_VERTICES) vertexCount += 2;
    if (!anyAlive) {
        Free();
        return;
    }
    // The ranges overlap, so memmove is needed. The front pair now sits in places 0 and 1 until
    // AddPoint overwrites place 0; at full length the oldest pair drops off.
    std::memmove(&vertex[2], &vertex[0], sizeof(STrailVertex) * (TRAIL_VERTICES - 2));
    std::memmove(&life[2], &life[0], sizeof(float) * (TRAIL_VERTICES - 2));
}

void TrailWork::Free() {
    state = 0;
    textureSlot = nullptr;
}

void TrailWork::Draw() {
    if (!state || (state & 1) || !g_pD3DDevice) return;
    SetRenderMode(DWORD(state) | RENDER_MODE_NOZWRITE | RENDER_MODE_NOCULL, true);
    g_TextureMngr.SetTexture(0, textureSlot ? *textureSlot : nullptr);
    SetVertexShaderCached(TRAIL_FVF);
    // A strip of n vertices holds n - 2 triangles, so 4 vertices give 2.
    if (vertexCount > 2) {
        g_pD3DDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, UINT(vertexCount - 2), vertex,
                                      sizeof(STrailVertex));
        g_RenderStats[RENDER_STAT_DRAW_CALLS]++;
        g_RenderStats[RENDER_STAT_PRIMITIVES] += DWORD(vertexCount - 2);
    }
}

void UpdateTrails(float ms) {
    for (TrailWork& t : g_TrailWork)
        t.Update(ms);
}

void DrawTrails() {
    // SetRenderMode changes both depth states for each trail, so the caller's values are kept here
    // and put back at the end.
    DWORD z = g_RenderStateCache[D3DRS_ZENABLE], zw = g_RenderStateCache[D3DRS_ZWRITEENABLE];
    D3DXMATRIX id;
    D3DXMatrixIdentity(&id);
    SetTransformCached(D3DTS_WORLD, &id);
    for (TrailWork& t : g_TrailWork)
        t.Draw();
    SetRenderStateCached(D3DRS_CULLMODE, D3DCULL_CCW);
    SetRenderStateCached(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    SetRenderStateCached(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    SetRenderStateCached(D3DRS_ZENABLE, z);
    SetRenderStateCached(D3DRS_ZWRITEENABLE, zw);
}
