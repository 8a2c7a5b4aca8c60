// The x3 model image: a 48-byte header, the frame records depth first, the model bounds. Every
// record here has the exact byte layout of the file; fields that held a 32-bit address at run
// time in the original are kept as 4-byte integers, 0 in the file, and the run-time references
// live in side tables of the model objects (render/obj_file.h).
#pragma once
#include "platform/d3dx8.h"
#include "field/octree.h"
#include <cstddef>
#include <cstdint>

constexpr BYTE X3_KIND_PLAIN = 0;
constexpr BYTE X3_KIND_SKINNED = 2;
constexpr BYTE X3_KIND_DIVIDED = 4;
constexpr BYTE X3_VERSION = 2;

constexpr DWORD X3_FVF_STATIC = 0x1D2;   // position, normal, diffuse, specular, one uv: 40 bytes
constexpr DWORD X3_FVF_SKINNED = 0x11D8; // position, weight, 4 index bytes, normal, ...: 48 bytes
constexpr DWORD X3_STRIDE_STATIC = 40;
constexpr DWORD X3_STRIDE_SKINNED = 48;

constexpr int X3_FRAME_NAME_SIZE = 260;
constexpr int X3_MESH_NAME_SIZE = 256;
constexpr int X3_BONE_NAME_SIZE = 256;
constexpr int X3_TEXTURE_NAME_SIZE = 16;
constexpr int X3_PALETTE_SIZE = 24;
constexpr int X3_LAYERS = 4;
constexpr uint16_t X3_NO_MATERIAL = 0xFFFF;

// Material kinds and layer kinds.
constexpr BYTE MATERIAL_KIND_METAL_ENV = 7;
constexpr BYTE MATERIAL_KIND_SPHERE_ENV = 9;
constexpr BYTE MATERIAL_KIND_METAL = 15;
constexpr BYTE LAYER_KIND_STILL = 0;
constexpr BYTE LAYER_KIND_SCROLL = 1;
constexpr BYTE LAYER_KIND_FRAMES = 2;
constexpr BYTE LAYER_KIND_WAVE = 3;
constexpr BYTE LAYER_KIND_STOPPED = 4;
constexpr BYTE LAYER_KIND_VERTEX_WAVE = 6;

// Model bits of a layer's flags beside the render-mode bits.
constexpr DWORD LAYER_FLAG_HIDDEN = 0x1;
constexpr DWORD LAYER_FLAG_LOOP = 0x200;
constexpr DWORD LAYER_FLAG_UNLIT = 0x1000;

// Material flags byte.
constexpr BYTE MATERIAL_FLAG_KEEP_PASS = 0x1;
constexpr BYTE MATERIAL_FLAG_NO_CLOUD = 0x2;
constexpr BYTE DRAW_PASS_NEVER = 255;

#pragma pack(push, 1)
struct SX3Header {
    BYTE byKind;
    BYTE byVersion;
    BYTE abyReserved[4];
    float fCellEdge;
    float fCellEdge2;
    BYTE abyZero[32];
    uint16_t wFrameCount;
};
#pragma pack(pop)
static_assert(sizeof(SX3Header) == 48);
static_assert(offsetof(SX3Header, fCellEdge) == 6 && offsetof(SX3Header, wFrameCount) == 46);

// Bounds of a mesh or a model.
struct SObjBounds {
    D3DXVECTOR3 vMin, vMax, vCentre;
    float fRadius;
};
static_assert(sizeof(SObjBounds) == 40);

// Centre and radius from the corners.
void FinishBounds(SObjBounds* b);

struct SObjLayer {
    D3DMATERIAL8 mtrl;
    char szTexture[X3_TEXTURE_NAME_SIZE];
    uint32_t dwFlags;
    BYTE byLastFrame; // vertex wave: strength / 256
    BYTE byLoopFrame;
    BYTE byKind;
    BYTE byPad;
    float fSpeedU; // or columns
    float fSpeedV; // or rows
    float fUnused;
    float fPhase;
    uint32_t dwInterval; // or wave amplitude / 256
    uint32_t dwTime;     // accumulator or countdown
    uint32_t dwTexture;  // the original's texture address; 0 in the file, unused here
    D3DXMATRIX mTexture; // _31, _32: the U and V offsets
    uint32_t dwFormat;   // D3DFORMAT, 0 = default
    BYTE abyReserved[16];
};
static_assert(sizeof(SObjLayer) == 204);
static_assert(offsetof(SObjLayer, szTexture) == 68 && offsetof(SObjLayer, dwFlags) == 84);
static_assert(offsetof(SObjLayer, byKind) == 90 && offsetof(SObjLayer, fSpeedU) == 92);
static_assert(offsetof(SObjLayer, dwInterval) == 108 && offsetof(SObjLayer, dwTexture) == 116);
static_assert(offsetof(SObjLayer, mTexture) == 120 && offsetof(SObjLayer, dwFormat) == 184);

// The stored layer defaults: white diffuse and ambient, speeds and phase 1, identity transform.
void InitObjLayer(SObjLayer* layer);

struct CObjMaterial {
    BYTE byKind;
    BYTE byPass;
    BYTE byFlags;
    BYTE byLayerCount; // 4
    SObjLayer layer[X3_LAYERS];
    float fEnvStrength;
    BYTE abyReserved[28];
};
static_assert(sizeof(CObjMaterial) == 852);
static_assert(offsetof(CObjMaterial, layer) == 4 && offsetof(CObjMaterial, fEnvStrength) == 820);

// A zeroed material with 4 layers of defaults.
void InitObjMaterial(CObjMaterial* m);

struct SObjSubset {
    uint32_t dwFaceStart;
    uint32_t dwFaceCount;
    uint32_t dwVertexStart;
    uint32_t dwVertexCount;
    int32_t anBone[X3_PALETTE_SIZE];
    uint16_t wMaterial;
    uint16_t wPad;
    uint32_t dwMaterial; // the original's material address; 0 in the file, unused here
};
static_assert(sizeof(SObjSubset) == 120);
static_assert(offsetof(SObjSubset, anBone) == 16 && offsetof(SObjSubset, wMaterial) == 112);

// Vertices of the two formats.
struct SX3StaticVertex {
    D3DXVECTOR3 pos, normal;
    DWORD diffuse, specular;
    float u, v;
};
static_assert(sizeof(SX3StaticVertex) == 40 && offsetof(SX3StaticVertex, diffuse) == 24);
struct SX3SkinnedVertex {
    D3DXVECTOR3 pos;
    float weight;
    BYTE bone[4];
    D3DXVECTOR3 normal;
    DWORD diffuse, specular;
    float u, v;
};
static_assert(sizeof(SX3SkinnedVertex) == 48 && offsetof(SX3SkinnedVertex, diffuse) == 32);

// Fixed sizes of the variable records' parts.
constexpr size_t X3_ANIM_HEADER_SIZE = 1 + 4 * 8;
constexpr size_t X3_POS_KEY_SIZE = 16;
constexpr size_t X3_ROT_KEY_SIZE = 20;
constexpr size_t X3_MATRIX_KEY_SIZE = 64;
constexpr size_t X3_TRI_SIZE = 104;
static_assert(sizeof(SOctreeTri) == X3_TRI_SIZE);
