// Procedural shapes of effect particles: bands between rings, sphere, spindle, stacked and
// tapered bodies, half cylinder, spiral, flat ring, glow hexagon, crossed quads, box sleeve,
// flat frame, octahedron and the ribbon between two points. Each drawer builds its vertices in
// local memory and draws them straight through the device with the current shader and states.
#pragma once
#include "platform/d3dx8.h"
#include <cstdint>

struct SShapeVertex {
    float x, y, z;
    uint32_t diffuse, specular;
    float u, v;
};
static_assert(sizeof(SShapeVertex) == 28);

constexpr int SHAPE_STEPS = 24;
constexpr int SHAPE_RING = 25;
constexpr int SHAPE_JITTER_SETS = 10;

extern float g_fSinTable[SHAPE_STEPS], g_fCosTable[SHAPE_STEPS];
extern D3DXVECTOR3 g_vRandomOffset[SHAPE_JITTER_SETS * SHAPE_STEPS];
extern float g_CylinderTable[2][SHAPE_RING][3];
extern float g_SphereTable[13][SHAPE_RING][3];
extern float g_SpindleTable[13][SHAPE_RING][3];
extern D3DXMATRIX g_mIdentity;

bool InitPrimitiveDraw();
void InitCylinderTable();
void InitSphereTable();
void InitSpindleTable();

// ringTable: points of a ring followed by the next ring's (25 × 3 floats each); null = cylinder.
void DrawRingBand(const float* ringTable, uint32_t diffuse1, uint32_t diffuse2, uint32_t specular1,
                  uint32_t specular2, float uStart, float v2, float uEnd, float v1, float radius1,
                  float radius2, float y1, float y2);
void DrawTriangle2D(float x0, float y0, float z0, float x1, float y1, float z1, float x2, float y2,
                    float z2, float u0, float v0, float u1, float v1, float u2, float v2,
                    uint32_t diffuse, uint32_t specular);
void DrawSphere(uint32_t diffuse, uint32_t specular, float uStart, float vStart, float uEnd,
                float vEnd);
void DrawStackedBody(float scale, float offset, uint32_t diffuse, uint32_t specular, float uStart,
                     float vStart, float uEnd, float vEnd);
void DrawSpindle(uint32_t diffuse, uint32_t specular, float uStart, float vStart, float uEnd,
                 float vEnd);
void DrawHalfCylinder(uint32_t diffuse, uint32_t specular, float uStart, float vTop, float uEnd,
                      float vBottom, float topScale);
void DrawCrossedQuads(float x0, float y0, float x1, float y1, float c, float u0, float v0, float u1,
                      float v1, uint32_t diffuse, uint32_t specular);
void DrawSpiral(uint32_t diffuse, uint32_t specular, float uStart, float vTop, float uEnd,
                float vBottom, float turns, float bandHeight, float rise, float startRadius,
                float endRadius);
void DrawFlatRing(float sizeA, float sizeB, float u0, float v0, float u1, float v1,
                  uint32_t diffuse, uint32_t specular);
void DrawBoxSleeve(float p0, float p1, float p2, float p3, float p4, float p5, float u0, float v0,
                   float u1, float v1, uint32_t diffuse, uint32_t specular);
void DrawFlatFrame(float p0, float p1, float p2, float p3, float p4, float p5, float u0, float v0,
                   float u1, float v1, uint32_t diffuse, uint32_t specular);
void DrawGlowHexagon(uint32_t colour, uint32_t specular);
void DrawRibbon(const D3DXVECTOR3* from, const D3DXVECTOR3* to, const D3DXVECTOR3* offsetA,
                const D3DXVECTOR3* offsetB, float u0, float v0, float u1, float v1,
                uint32_t diffuse, uint32_t specular, float arch, float twistDeg, float jitterSize,
                int32_t timeMs, uint8_t randomByte, bool jitter);
void DrawTaperedBody(float scale, float offset, float fade, float step, uint32_t colour,
                     uint32_t specular, float uStart, float vStart, float uEnd, float vEnd,
                     uint32_t flags);
void DrawOctahedron(float p0, float p1, float p2, float p3, float p4, float p5, float u0, float v0,
                    float u1, float v1, uint32_t diffuse, uint32_t specular);
void BuildRibbonFrame(D3DXMATRIX* out, const D3DXVECTOR3* from, const D3DXVECTOR3* to, bool zUp);

// The last ribbon's vertices (tests and the benchmark read them back).
int GetLastRibbonVertices(const SShapeVertex** out);
