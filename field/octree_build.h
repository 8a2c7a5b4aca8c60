// Building collision octrees from source triangles, and their file form.
//
// A file is the root node record, little-endian, no header: int32 kind (0 empty, 1 inner,
// 2 leaf), the box (min, max, 12 face triangles of 104 bytes), then for an inner node its 8
// children in order, for a leaf int32 count and count triangles.
#pragma once
#include "field/octree.h"

constexpr int OCTREE_KIND_EMPTY = 0;
constexpr int OCTREE_KIND_INNER = 1;
constexpr int OCTREE_KIND_LEAF = 2;
constexpr int OCTREE_LEAF_MAX_TRIS = 160;     // more split the node
constexpr float OCTREE_LEAF_MAX_SIDE = 20.0f; // a wider box splits too
// Splitting ends at this depth (the root is 0) or below the least side: triangles sharing one
// point would otherwise split for ever.
constexpr int OCTREE_BUILD_MAX_DEPTH = 16;
constexpr float OCTREE_BUILD_MIN_SIDE = 1.0f / 64.0f;
// Deeper files are refused.
constexpr int OCTREE_READ_MAX_DEPTH = 32;
constexpr DWORD OCTREE_BOX_BYTES = 24 + 12 * 104;
constexpr DWORD OCTREE_EMPTY_NODE_BYTES = 4 + OCTREE_BOX_BYTES;
constexpr DWORD OCTREE_LOAD_MAX = 0x1400000; // what the loaders read into the chip work area

// Bounded output of a build: bytes past end are counted, not written.
struct SOctreeWriteCursor {
    BYTE* pos;
    BYTE* end;
    size_t bytes; // all bytes the tree needs
};

bool TriTriOverlap(const D3DXVECTOR3* v0, const D3DXVECTOR3* v1, const D3DXVECTOR3* v2,
                   const D3DXVECTOR3* u0, const D3DXVECTOR3* u1, const D3DXVECTOR3* u2);
bool TriTriOverlapCoplanar(const D3DXVECTOR3& n, const D3DXVECTOR3* v0, const D3DXVECTOR3* v1,
                           const D3DXVECTOR3* v2, const D3DXVECTOR3* u0, const D3DXVECTOR3* u1,
                           const D3DXVECTOR3* u2);

// Writes an octree's bytes to path through a temporary file and a rename (one try): the old file
// stays whole when it fails.
bool WriteOctreeFile(const char* path, const void* data, DWORD size);
