// The depth-sorted renderer: transparent faces of the map and its objects, handed over face by
// face during the opaque map pass, are transformed and lit on the CPU into screen vertices, keyed
// by their mean depth and drawn back to front, batched by texture and render flags, once the
// rest of the scene is drawn.
#pragma once
#include "platform/d3dx8.h"
#include <cstdint>

struct SObjLayer;

constexpr uint32_t ZSORT_MAX_PRIMITIVES = 8192;
constexpr uint32_t ZSORT_VERTEX_COUNT = 0xF0000 / 40; // 24,576
constexpr uint32_t ZSORT_MAX_INDICES = 0x6000;
constexpr DWORD ZSORT_FVF = 0x2C4; // XYZRHW | DIFFUSE | SPECULAR | TEX2

struct SZSortVertex {
    float x, y, z, rhw;
    DWORD diffuse, specular; // the specular alpha is the vertex fog factor
    float u0, v0, u1, v1;
};
static_assert(sizeof(SZSortVertex) == 40);

// The model vertex a face is given in (40 bytes).
struct SZSortSourceVertex {
    float pos[3];
    float normal[3];
    DWORD diffuse, specular;
    float u, v;
};
static_assert(sizeof(SZSortSourceVertex) == 40);

struct SZSortPrimitive {
    IDirect3DTexture8* pTexture;
    DWORD dwFVF;
    uint16_t wOrder;
    uint16_t wRenderFlags;
    uint8_t byType, byPrimCount, byVertexCount;
    uint32_t dwSlot;
};

class ZSortRenderer {
  public:
    uint32_t m_nPrimitives = 0;
    float m_fFar = 1000.0f;
    float m_fMinX = -64, m_fMaxX = 704, m_fMinY = -48, m_fMaxY = 528;
    uint32_t m_nOrder = 1;
    uint32_t m_adwKey[ZSORT_MAX_PRIMITIVES] = {};
    SZSortPrimitive m_Prim[ZSORT_MAX_PRIMITIVES] = {};
    SZSortVertex m_Vertex[ZSORT_MAX_PRIMITIVES * 3] = {}; // slot n: vertices 3n .. 3n + 2
    IDirect3DVertexBuffer8* m_pVB = nullptr;
    IDirect3DIndexBuffer8* m_pIB = nullptr;
    // Batches drawn by the last flush (tests and the developer display).
    uint32_t m_nLastBatches = 0;

    bool Init();
    void SetScreenSize(int width, int height);
    HRESULT CreateBuffers();
    void ReleaseBuffers();
    // Files one face of at most 3 vertices; false when the frame is full or the face does not
    // fit a slot. A face wholly outside the clip bounds is not filed and still gives true.
    bool AddPrimitive(IDirect3DTexture8* texture, const D3DXMATRIX* world,
                      const SZSortSourceVertex* vertices, uint8_t type, uint8_t primCount,
                      uint8_t vertexCount, uint16_t renderFlags, int order);
    // Sorts and draws everything filed, then empties the lists (also when drawing fails).
    void Flush();
    void Clear();
};
extern ZSortRenderer g_ZSortRenderer;

// The sort key of a face: mean rhw x 299400 clamped to -4096 .. 0xEFFF, offset by 0x2000 and
// saturated to 16 bits (so the nearest faces draw last), above the record index.
uint32_t ZSortKey(float rhwSum, uint32_t vertexCount, uint32_t index);
// The fog factor of a view depth: 1 before the start, 0 after the end.
float ZSortFogFactor(float z, float start, float end);

void CreateZSortBuffers();
void ReleaseZSortBuffers();
// The model drawing's hook for the faces of its depth-sorted subsets.
bool AddSortedTriangle(IDirect3DTexture8* texture, const D3DXMATRIX* world,
                       const BYTE vertices[120], const SObjLayer* layer);
