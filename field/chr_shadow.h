// Character shadows: the soft blob under a character, sprite shadows (the character's own chip
// pattern as seen from the sun or a nearby point light, laid flat and stretched away from the
// light, either as a quad just above the floor or draped over the shadow octree's ground
// triangles) and the model shadow (a map object's model rendered from the sun into a small
// texture that replaces the chip pattern). The ShadowQuality setting (0, 1, 2) chooses which
// kinds each character throws.
#pragma once
#include "platform/d3d8.h"
#include "platform/d3dx8.h"
#include <cstddef>
#include <cstdint>

struct SActorRecord;
class CObjFile;

// Shadow kind bits (actor record byte 0x98).
constexpr uint8_t SHADOW_KIND_SPRITE = 0x01;
constexpr uint8_t SHADOW_KIND_MODEL = 0x02; // model shadow texture, no point-light shadows
constexpr uint8_t SHADOW_KIND_DRAPE = 0x04;
constexpr uint8_t SHADOW_KIND_BLOB = 0x08;
constexpr uint8_t SHADOW_KIND_KEEP_HEIGHT = 0x10;
constexpr uint8_t SHADOW_KIND_MIRROR_TEST = 0x20;
constexpr uint8_t SHADOW_KIND_FLOATING = 0x40;
constexpr uint8_t SHADOW_KIND_MODEL_NOZTEST = 0x80;

// The shadow triangle buffer: 500 triangles of three vertices.
struct SShadowVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
struct SShadowTri {
    SShadowVertex v[3];
};
static_assert(sizeof(SShadowVertex) == 24 && sizeof(SShadowTri) == 72);
constexpr int SHADOW_MESH_TRIS = 500;
constexpr DWORD FVF_SHADOW_VERTEX = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

struct SShadowMesh {
    SShadowTri* tris = nullptr; // 36,000 bytes while the buffer exists
    int count = 0;              // triangles in use
};
extern SShadowMesh g_ShadowMesh;
// Every projected colour becomes opaque white (the model shadow multiplies its texture in).
extern BYTE g_bWhiteShadow;
// Triangles projected since the counter was last cleared (statistics and tests).
extern DWORD g_dwShadowTriangles;

bool CreateShadowMeshBuffer();
void ReleaseShadowMeshBuffer();
// Next free triangle (null without the buffer); room in triangles (0 without the buffer).
SShadowTri* GetShadowMeshWriteCursor();
int GetShadowMeshRoom();

void DrawFieldChrShadows();
void DrawChrBlobShadow(SActorRecord* actor, uint8_t half);
void DrawChrSpriteShadows(SActorRecord* actor);
void DrawChrShadowQuad(SActorRecord* actor, uint8_t alpha, float angle, int reserved, float length,
                       uint8_t mirror);
void DrawChrShadowOnGround(SActorRecord* actor, const float (*lightPos)[3], uint8_t alpha,
                           float angle, int reserved, float length, uint8_t mirror);
IDirect3DTexture8* GetModelShadowTexture(SActorRecord* actor, float angle);
void DrawShadowPass();
void BuildChrShadow(const float (*position)[3], CObjFile* model, float distance);

// The arithmetic of the passes (tests): the blob alpha of a character (-1 for none), the alpha
// of a point light's shadow at a squared distance, a light's shadow length from its direction.
int GetBlobShadowAlpha(const SActorRecord* actor, uint8_t half, float floorY, float fromY);
int GetLightShadowAlpha(float intensity, float radius, float distanceSq);
float GetShadowLength(const D3DXVECTOR3& dir);
// The effective kind bits the field pass uses for actor record i at quality q.
uint8_t GetEffectiveShadowKind(const SActorRecord* actor, int index, int quality);
// The quality the field pass uses: the setting, 1 while flag word 2 asks for low shadows.
int GetFieldShadowQuality();

// Shadows drawn since the counters were cleared (tests): blobs at full and half alpha, sun and
// point-light sprite shadows, draped shadows that drew triangles, model shadow passes.
struct SShadowStats {
    DWORD blobs, halfBlobs, sunShadows, lightShadows, draped, modelPasses;
};
extern SShadowStats g_ShadowStats;
