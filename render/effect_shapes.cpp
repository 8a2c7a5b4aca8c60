/*
 * Builds the vertices of effect shapes on the fly and draws them with whatever shader and states
 * are current. InitPrimitiveDraw fills the shared sine, ring and jitter tables and has to run
 * before the drawers that read them. Round bodies are stacked from DrawRingBand, which joins two
 * neighbouring table rings; other shapes fill a small array of their own, and both paths end in
 * Strip or IndexedList, which draw and count the primitives. DrawRibbon differs by building into a
 * static buffer, readable until the next ribbon, and by changing the cull mode.
 */
#include "render/effect_shapes.h"
#include "render/device_mngr.h"
#include "render/effect_data.h"
#include "render/state_cache.h"
#include "render/vec_math.h"
#include <cmath>
#include <cstring>

float g_fSinTable[SHAPE_STEPS], g_fCosTable[SHAPE_STEPS];
D3DXVECTOR3 g_vRandomOffset[SHAPE_JITTER_SETS * SHAPE_STEPS];
float g_CylinderTable[2][SHAPE_RING][3];
float g_SphereTable[13][SHAPE_RING][3];
float g_SpindleTable[13][SHAPE_RING][3];
D3DXMATRIX g_mIdentity;

static constexpr float DEG = 0.017453292f;
// 48 vertices hold the longest ribbon: 23 segments have 24 columns of two vertices.
static SShapeVertex s_Ribbon[48];
static int s_RibbonCount;

static void Count(UINT prims) {
    g_RenderStats[RENDER_STAT_DRAW_CALLS]++;
    g_RenderStats[RENDER_STAT_PRIMITIVES] += prims;
}

// A strip of n vertices holds n - 2 triangles; with fewer than two the unsigned count would wrap,
// and with two there is nothing to draw.
static void Strip(const SShapeVertex* v, int n) {
    if (n < 3 || !g_pD3DDevice) return;
    g_pD3DDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, UINT(n - 2), v, sizeof(SShapeVertex));
    Count(UINT(n - 2));
}

static void IndexedList(const SShapeVertex* v, int nv, const uint16_t* idx, int tris) {
    if (!g_pD3DDevice) return;
    g_pD3DDevice->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, UINT(nv), UINT(tris), idx,
                                         D3DFMT_INDEX16, v, sizeof(SShapeVertex));
    Count(UINT(tris));
}

// Both rings have radius 0.5 and run from 360 degrees down to 0 in steps of 15. The 25th point
// repeats the position of the first, so a band can close while its texture coordinate goes on to
// the end.
void InitCylinderTable() {
    for (int r = 0; r < 2; ++r)
        for (int i = 0; i < SHAPE_RING; ++i) {
            float a = float(360 - i * 15) * DEG;
            g_CylinderTable[r][i][0] = 0.5f * std::sin(a);
            g_CylinderTable[r][i][1] = float(r);
            g_CylinderTable[r][i][2] = 0.5f * std::cos(a);
        }
}

// Thirteen rings from pole to pole of a sphere with radius 0.5: ring 0 has height -0.5 and radius
// 0, ring 6 height 0 and radius 0.5, ring 12 height 0.5 and radius 0 again.
void InitSphereTable() {
    for (int r = 0; r < 13; ++r) {
        float h = -0.5f * std::cos(float(r * 15) * DEG);
        float rad = 0.5f * std::sin(float(r * 15) * DEG);
        for (int i = 0; i < SHAPE_RING; ++i) {
            float a = float(360 - i * 15) * DEG;
            g_SphereTable[r][i][0] = rad * std::sin(a);
            g_SphereTable[r][i][1] = h;
            g_SphereTable[r][i][2] = rad * std::cos(a);
        }
    }
}

// Radii follow the sphere table, but heights rise evenly by 2/13 from -1, so ring 12 lies at about
// 0.846.
void InitSpindleTable() {
    for (int r = 0; r < 13; ++r) {
        float h = -1.0f + float(r) * 0.15384616f;
        float rad = 0.5f * std::sin(float(r * 15) * DEG);
        for (int i = 0; i < SHAPE_RING; ++i) {
            float a = float(360 - i * 15) * DEG;
            g_SpindleTable[r][i][0] = rad * std::sin(a);
            g_SpindleTable[r][i][1] = h;
            g_SpindleTable[r][i][2] = rad * std::cos(a);
        }
    }
}

bool InitPrimitiveDraw() {
    for (int i = 0; i < SHAPE_STEPS; ++i) {
        g_fSinTable[i] = std::sin(float(i * 15) * DEG);
        g_fCosTable[i] = std::cos(float(i * 15) * DEG);
    }
    const D3DXVECTOR3 lo(-0.4f, -0.4f, -0.4f), hi(0.4f, 0.4f, 0.4f);
    // Fills 240 offsets: ten sets of 24, from which DrawRibbon uses one set at a time.
    for (D3DXVECTOR3& v : g_vRandomOffset)
        GetRandomPointBetween(&v, &lo, &hi);
    D3DXMatrixIdentity(&g_mIdentity);
    InitCylinderTable();
    InitSphereTable();
    InitSpindleTable();
    return true;
}

// Only x and z come from the table, scaled by r1 and r2; the heights are y1 and y2 as passed. The
// ring needs another one right behind it in memory, so the last ring of a table cannot be passed.
void DrawRingBand(const float* ring, uint32_t d1, uint32_t d2, uint32_t s1, uint32_t s2,
                  float uStart, float v2, float uEnd, float v1, float r1, float r2, float y1,
                  float y2) {
    if (!ring) ring = &g_CylinderTable[0][0][0];
    const float* next = ring + SHAPE_RING * 3;
    SShapeVertex v[SHAPE_RING * 2];
    for (int i = 0; i < SHAPE_RING; ++i) {
        // Point 0 gets uStart, point 6 lies a quarter of the way along, and point 24, back at the
        // first position, gets uEnd.
        float u = uStart + (uEnd - uStart) * float(i) / 24.f;
        v[2 * i] = {r1 * ring[i * 3], y1, r1 * ring[i * 3 + 2], d1, s1, u, v1};
        v[2 * i + 1] = {r2 * next[i * 3], y2, r2 * next[i * 3 + 2], d2, s2, u, v2};
    }
    Strip(v, SHAPE_RING * 2);
}

void DrawTriangle2D(float x0, float y0, float z0, float x1, float y1, float z1, float x2, float y2,
                    float z2, float u0, float v0, float u1, float v1, float u2, float v2,
                    uint32_t diffuse, uint32_t specular) {
    const SShapeVertex v[3] = {{x0, y0, z0, diffuse, specular, u0, v0},
                               {x1, y1, z1, diffuse, specular, u1, v1},
                               {x2, y2, z2, diffuse, specular, u2, v2}};
    Strip(v, 3);
}

// Twelve bands climb from the bottom pole while v falls from vEnd by a thirteenth of the range per
// band. Neighbouring bands share a ring and its v, so the texture runs on across the joint.
void DrawSphere(uint32_t d, uint32_t s, float uStart, float vStart, float uEnd, float vEnd) {
    float step = (vEnd - vStart) / 13.f;
    for (int h = 0; h < 12; ++h)
        DrawRingBand(&g_SphereTable[h][0][0], d, d, s, s, uStart, vEnd - float(h + 1) * step, uEnd,
                     vEnd - float(h) * step, 1, 1, g_SphereTable[h][0][1],
                     g_SphereTable[h + 1][0][1]);
}

// Uses the lower half of the sphere table, rings 0 to 6 with heights -0.5 to 0. Scale 2 and offset
// 1 thus give a bowl from height 0 to 1.
void DrawStackedBody(float scale, float offset, uint32_t d, uint32_t s, float uStart, float vStart,
                     float uEnd, float vEnd) {
    float step = (vEnd - vStart) / 6.f;
    for (int h = 0; h < 6; ++h)
        DrawRingBand(&g_SphereTable[h][0][0], d, d, s, s, uStart, vEnd - float(h + 1) * step, uEnd,
                     vEnd - float(h) * step, 1, 1, offset + scale * g_SphereTable[h][0][1],
                     offset + scale * g_SphereTable[h + 1][0][1]);
}

// Takes just the radii from the spindle table, rings 0 to 7; each band spans height 0 to 1,
// whatever heights the table holds.
void DrawSpindle(uint32_t d, uint32_t s, float uStart, float vStart, float uEnd, float vEnd) {
    InitSpindleTable();
    float step = (vEnd - vStart) / 7.f;
    for (int h = 0; h < 7; ++h)
        DrawRingBand(&g_SpindleTable[h][0][0], d, d, s, s, uStart, vEnd - float(h + 1) * step, uEnd,
                     vEnd - float(h) * step, 1, 1, 0, 1);
}

// Twelve columns in steps of 15 degrees go from 360 down to 195. The last argument scales the
// upper edge: 1 gives a straight wall, 0 draws it together to a point.
void DrawHalfCylinder(uint32_t d, uint32_t s, float uStart, float vTop, float uEnd, float vBottom,
                      float top) {
    SShapeVertex v[24];
    for (int k = 0; k < 12; ++k) {
        float a = float(360 - k * 15) * DEG;
        float x = 0.5f * std::sin(a), z = 0.5f * std::cos(a);
        float u = uStart + float(k) * (uEnd - uStart) / 12.f;
        v[2 * k] = {x, 0, z, d, s, u, vBottom};
        v[2 * k + 1] = {top * x, 1, top * z, d, s, u, vTop};
    }
    Strip(v, 24);
}

void DrawCrossedQuads(float x0, float y0, float x1, float y1, float c, float u0, float v0, float u1,
                      float v1, uint32_t d, uint32_t s) {
    const SShapeVertex a[4] = {{x0, y0, c, d, s, u0, v0},
                               {x1, y0, c, d, s, u1, v0},
                               {x0, y1, c, d, s, u0, v1},
                               {x1, y1, c, d, s, u1, v1}};
    Strip(a, 4);
    // The same rectangle again with x and z exchanged, so it stands at right angles to the first.
    const SShapeVertex b[4] = {{c, y0, x0, d, s, u0, v0},
                               {c, y0, x1, d, s, u1, v0},
                               {c, y1, x0, d, s, u0, v1},
                               {c, y1, x1, d, s, u1, v1}};
    Strip(b, 4);
}

void DrawSpiral(uint32_t d, uint32_t s, float uStart, float vTop, float uEnd, float vBottom,
                float turns, float band, float rise, float r0, float r1) {
    // The negated comparison also turns away NaN.
    if (!(turns > 0) || turns > 1000.f) return; // nothing to draw for no turns
    int n = int(turns);
    float steps = turns * 24.f;
    float uStep = (uEnd - uStart) / steps, rStep = (r1 - r0) / steps;
    float u = uStart, h = 0, r = r0;
    SShapeVertex v[SHAPE_RING * 2];
    for (int strip = 0; strip <= n; ++strip) {
        // For 2.5 turns n is 2: two strips of 25 columns are followed by one of 1 + 12 = 13. For a
        // whole number of turns the last strip has one column and is not drawn.
        int pts = strip < n ? SHAPE_RING : 1 + int(24.f * (turns - float(n)));
        for (int j = 0; j < pts; ++j) {
            // The table has radius 0.5, so doubling it makes r the true radius.
            float x = g_CylinderTable[0][j][0] * 2.f, z = g_CylinderTable[0][j][2] * 2.f;
            v[2 * j] = {r * x, h, r * z, d, s, u, vBottom};
            v[2 * j + 1] = {r * x, h + band, r * z, d, s, u, vTop};
            u += uStep, h += rise, r += rStep;
        }
        // Steps back one column, because the next strip begins on the point where this one ended.
        // Without it, height, radius and texture would jump between strips.
        u -= uStep, h -= rise, r -= rStep;
        if (pts > 1) Strip(v, pts * 2);
    }
}

// The first two arguments are diameters, halved below; the ring lies flat at height 0.
void DrawFlatRing(float a, float b, float u0, float v0, float u1, float v1, uint32_t d,
                  uint32_t s) {
    SShapeVertex v[50];
    for (int k = 0; k < 24; ++k) {
        int i = 23 - k;
        float u = u0 + float(k) * (u1 - u0) / 24.f;
        v[2 * k] = {b / 2 * g_fSinTable[i], 0, b / 2 * g_fCosTable[i], d, s, u, v1};
        v[2 * k + 1] = {a / 2 * g_fSinTable[i], 0, a / 2 * g_fCosTable[i], d, s, u, v0};
    }
    // The closing column repeats the first position but takes u1, so the texture does not run
    // backwards over the last segment.
    v[48] = v[0], v[49] = v[1];
    v[48].u = v[49].u = u1;
    Strip(v, 50);
}

// The points come in pairs that form four edges. Repeating the first pair closes the loop with the
// fourth wall, eight triangles in total.
static void SleeveStrip(const float pts[8][3], float u0, float v0, float u1, float v1, uint32_t d,
                        uint32_t s) {
    SShapeVertex v[10];
    for (int j = 0; j < 8; ++j)
        v[j] = {pts[j][0],        pts[j][1], pts[j][2], d, s, u0 + float(j) * (u1 - u0) / 4.f,
                (j & 1) ? v0 : v1};
    v[8] = v[0], v[9] = v[1];
    Strip(v, 10);
}

// Makes four upright walls without floor or lid, between x p0 and p3, z p2 and p5, and heights p1
// and p4.
void DrawBoxSleeve(float p0, float p1, float p2, float p3, float p4, float p5, float u0, float v0,
                   float u1, float v1, uint32_t d, uint32_t s) {
    const float pts[8][3] = {{p0, p4, p2}, {p0, p1, p2}, {p0, p4, p5}, {p0, p1, p5},
                             {p3, p4, p5}, {p3, p1, p5}, {p3, p4, p2}, {p3, p1, p2}};
    SleeveStrip(pts, u0, v0, u1, v1, d, s);
}

// p1 and p4 are the border widths in x and z, and they point inward when p3 > p0 and p2 > p5. With
// sides at -1 and 1 and widths of 0.25, the opening reaches from -0.75 to 0.75.
void DrawFlatFrame(float p0, float p1, float p2, float p3, float p4, float p5, float u0, float v0,
                   float u1, float v1, uint32_t d, uint32_t s) {
    const float pts[8][3] = {{p0, 0, p2},           {p0 + p1, 0, p2 - p4}, {p0, 0, p5},
                             {p0 + p1, 0, p5 + p4}, {p3, 0, p5},           {p3 - p1, 0, p5 + p4},
                             {p3, 0, p2},           {p3 - p1, 0, p2 - p4}};
    SleeveStrip(pts, u0, v0, u1, v1, d, s);
}

void DrawGlowHexagon(uint32_t c, uint32_t s) {
    // The rim keeps the colour but has alpha 0, so interpolated alpha falls from the centre
    // outwards.
    uint32_t e = c & 0x00FFFFFFu;
    const SShapeVertex v[7] = {{0, 0, 0, c, s, 0, 1},
                               {0, 0, 0.5f, e, s, 0, 1},
                               {-0.4330127f, 0, 0.25f, e, s, 0, 1},
                               {-0.4330127f, 0, -0.25f, e, s, 0, 1},
                               {0, 0, -0.5f, e, s, 0, 1},
                               {0.4330127f, 0, -0.25f, e, s, 0, 1},
                               {0.4330127f, 0, 0.25f, e, s, 0, 1}};
    static const uint16_t idx[18] = {0, 2, 1, 0, 1, 6, 0, 6, 5, 0, 5, 4, 0, 4, 3, 0, 3, 2};
    IndexedList(v, 7, idx, 6);
}

void DrawTaperedBody(float scale, float offset, float fade, float step, uint32_t colour, uint32_t s,
                     float uStart, float vStart, float uEnd, float vEnd, uint32_t flags) {
    float vStep = (vEnd - vStart) / 6.f;
    // Just the sign of fade counts. With step 1, a non-negative fade runs the factor from 1 at
    // ring 0 to 0 at ring 6, a negative one from 0 to 1.
    float f = fade >= 0 ? 1.f : 0.f, dd = fade >= 0 ? step / 6.f : -step / 6.f;
    auto ringColour = [&](int r) {
        float k = f - float(r) * dd;
        if (!(flags & 0x4))
            return (colour & 0x00FFFFFFu) | (uint32_t(EffectToInt(float(colour >> 24) * k)) & 0xFF)
                                                << 24;
        // Here the three colour bytes are scaled and alpha stays 0, while the branch above scales
        // alpha alone. The masks cut rather than clamp, so step belongs between 0 and 1.
        uint32_t out = 0;
        for (int sh = 0; sh < 24; sh += 8)
            out |= (uint32_t(EffectToInt(float((colour >> sh) & 0xFF) * k)) & 0xFF) << sh;
        return out;
    };
    // A band ends in the colour with which the next one begins, so the gradient has no steps.
    for (int h = 0; h < 6; ++h)
        DrawRingBand(&g_SphereTable[h][0][0], ringColour(h), ringColour(h + 1), s, s, uStart,
                     vEnd - float(h + 1) * vStep, uEnd, vEnd - float(h) * vStep, 1, 1,
                     offset + scale * g_SphereTable[h][0][1],
                     offset + scale * g_SphereTable[h + 1][0][1]);
}

void DrawOctahedron(float p0, float p1, float p2, float p3, float p4, float p5, float u0, float v0,
                    float u1, float v1, uint32_t d, uint32_t s) {
    float h = (u1 - u0) / 4.f;
    float span = std::fabs(p1 - p4);
    // The middle corners lie at height 0, so v is split there: p1 = 1 and p4 = -3 put vm a quarter
    // of the way from v0 to v1.
    float vm = span > 0 ? v0 + (v1 - v0) * p1 / span : v0; // flat: the middle takes v0
    // The last vertex repeats the p5 corner with u1, so the texture can go once around without
    // running back.
    const SShapeVertex v[7] = {{0, p1, 0, d, s, u0 + 2 * h, v0}, {p0, 0, 0, d, s, u0 + h, vm},
                               {0, 0, p5, d, s, u0, vm},         {p3, 0, 0, d, s, u0 + 3 * h, vm},
                               {0, 0, p2, d, s, u0 + 2 * h, vm}, {0, p4, 0, d, s, u0 + 2 * h, v1},
                               {0, 0, p5, d, s, u1, vm}};
    static const uint16_t idx[24] = {0, 1, 2, 0, 6, 3, 0, 3, 4, 0, 4, 1,
                                     4, 3, 5, 4, 5, 1, 2, 1, 5, 3, 6, 5};
    IndexedList(v, 7, idx, 8);
}

// The axes go into the columns: sideways, up and the direction from one point to the other. A
// direction parallel to the chosen up axis makes the cross product zero, which is why DrawRibbon
// passes zUp for a vertical ribbon.
void BuildRibbonFrame(D3DXMATRIX* out, const D3DXVECTOR3* from, const D3DXVECTOR3* to, bool zUp) {
    D3DXVECTOR3 d = *to - *from, n, r, v;
    D3DXVec3Normalize(&n, &d);
    D3DXVECTOR3 up = zUp ? D3DXVECTOR3(0, 0, 1) : D3DXVECTOR3(0, 1, 0);
    D3DXVec3Cross(&r, &up, &n);
    D3DXVec3Cross(&v, &n, &r);
    D3DXVec3Normalize(&r, &r);
    D3DXVec3Normalize(&v, &v);
    D3DXMatrixIdentity(out);
    out->_11 = r.x, out->_21 = r.y, out->_31 = r.z;
    out->_12 = v.x, out->_22 = v.y, out->_32 = v.z;
    out->_13 = n.x, out->_23 = n.y, out->_33 = n.z;
}

void DrawRibbon(const D3DXVECTOR3* from, const D3DXVECTOR3* to, const D3DXVECTOR3* a,
                const D3DXVECTOR3* b, float u0, float v0, float u1, float v1, uint32_t diffuse,
                uint32_t specular, float arch, float twist, float jitterSize, int32_t time,
                uint8_t randomByte, bool jitter) {
    D3DXVECTOR3 D = *to - *from;
    float L = D3DXVec3Length(&D);
    // This form also catches NaN. The zero count tells GetLastRibbonVertices that nothing was
    // built.
    if (!(L > 0) || !std::isfinite(L)) { // nothing to span
        s_RibbonCount = 0;
        return;
    }
    // Short ribbons step one unit per segment: length 5.5 gives six segments, the last half a unit
    // long. From length 22 on there are 23 equal segments, so length 46 steps by 2.
    int m = L >= 22.f ? 23 : int(L) + 1;
    D3DXVECTOR3 S;
    D3DXVec3Normalize(&S, &D);
    if (m >= 23) m = 23, S = S * (L * 0.04347826f);
    SetRenderStateCached(D3DRS_CULLMODE, D3DCULL_NONE);
    D3DXMATRIX F;
    const D3DXVECTOR3 o(0, 0, 0);
    BuildRibbonFrame(&F, &o, &D, D.x == 0 && D.z == 0);
    D3DXVECTOR3 R(F._11, F._21, F._31), V(F._12, F._22, F._32), N(F._13, F._23, F._33);
    SShapeVertex* vx = s_Ribbon;
    for (int k = 0; k <= m; ++k) {
        D3DXVECTOR3 P = k < m ? *from + S * float(k) : *to;
        D3DXVECTOR3 pa = P + R * a->x + V * a->y + N * a->z;
        D3DXVECTOR3 pb = P + R * b->x + V * b->y + N * b->z;
        if (k < m) {
            // The lift follows half a sine wave, zero at the start and highest midway.
            float lift = arch * std::sin(float(k) * 180.f / float(m) * DEG);
            pa.y += lift, pb.y += lift;
        }
        // The first column and the last two stay put, so the ribbon keeps its ends; with fewer
        // than three segments nothing shakes.
        if (jitter && k >= 1 && k <= m - 2) {
            // The jitter set changes every 100 ms, and randomByte shifts it between ribbons: time
            // 250 with byte 3 gives 550 / 100, set 5.
            unsigned set = ((unsigned(time) + unsigned(randomByte) * 100u) / 100u) % 10u;
            const D3DXVECTOR3& j = g_vRandomOffset[set * 24 + unsigned(k)];
            pa += j * jitterSize, pb += j * jitterSize;
        }
        vx[2 * k] = {pa.x, pa.y, pa.z, diffuse, specular, 0, v0};
        vx[2 * k + 1] = {pb.x, pb.y, pb.z, diffuse, specular, 0, v1};
    }
    D3DXMATRIX rot;
    D3DXVECTOR3 axis;
    D3DXVec3Normalize(&axis, &D);
    D3DXMatrixRotationAxis(&rot, &axis, twist * DEG);
    float uStep = (u1 - u0) / float(m);
    for (int i = 0; i < 2 * m + 2; ++i) {
        // Vertices are taken relative to the start point before turning, so the twist, one angle
        // for the whole ribbon, goes around the line between the two ends.
        D3DXVECTOR3 p(vx[i].x - from->x, vx[i].y - from->y, vx[i].z - from->z), q;
        D3DXVec3TransformNormal(&q, &p, &rot);
        vx[i].x = from->x + q.x, vx[i].y = from->y + q.y, vx[i].z = from->z + q.z;
        vx[i].u = u0 + float(i / 2) * uStep;
    }
    s_RibbonCount = 2 * m + 2;
    Strip(vx, s_RibbonCount);
    // Culling is left at counter-clockwise, not at the mode found on entry.
    SetRenderStateCached(D3DRS_CULLMODE, D3DCULL_CCW);
}

int GetLastRibbonVertices(const SShapeVertex** out) {
    *out = s_Ribbon;
    return s_RibbonCount;
}
