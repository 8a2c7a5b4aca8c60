// The collision triangle shared by the collision octrees and the collision meshes of models: a
// 104-byte record, the same in memory and in the files, with its single-triangle tests.
// Interim copy with the interface of field/octree.h: it goes when that header lands.
#pragma once
#include "platform/d3dx8.h"
#include <cstddef>
#include <cstdint>

struct SOctreeTri {
    D3DXVECTOR3 A, B, C;
    D3DXVECTOR3 n;   // unit face normal, normalize((A - B) x (B - C))
    D3DXVECTOR3 eBC; // unit normals of the edge planes, pointing into the triangle
    D3DXVECTOR3 eCA;
    D3DXVECTOR3 eAB;
    uint32_t reserved;
    float d; // n . A
    float dBC, dCA, dAB;

    // Edge normals and constants from the vertices and n (d and the reserved word are the
    // caller's).
    // Vertices, normal, plane constant, edges and a zero reserved word.
    void Set(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c);
    void Build();
    float Side(const D3DXVECTOR3& p) const { return D3DXVec3Dot(&n, &p) - d; }
    // A point on an edge plane counts as inside.
    bool IsInsideEdges(const D3DXVECTOR3& p) const;
    bool HitSegment(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1) const;
    // Raises floor to the crossing when it is strictly higher.
    bool HitFloor(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, D3DXVECTOR3* floor) const;
    bool HitRadius(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, float r) const;
    bool SweepSphere(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, float r,
                     D3DXVECTOR3* contact) const;
};
static_assert(sizeof(SOctreeTri) == 104);
static_assert(offsetof(SOctreeTri, n) == 36 && offsetof(SOctreeTri, reserved) == 84);
static_assert(offsetof(SOctreeTri, d) == 88 && offsetof(SOctreeTri, dAB) == 100);

// n = normalize((a - b) x (b - c)).
void CalcTriNormal(const D3DXVECTOR3* a, const D3DXVECTOR3* b, const D3DXVECTOR3* c,
                   D3DXVECTOR3* n);
// a + t (b - a) where the line a-b meets the plane through q with normal n.
D3DXVECTOR3 IntersectLinePlane(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& n,
                               const D3DXVECTOR3& q);
// (contact + c) / 2, or c when the contact is still (0, 0, 0).
void AccumulateContact(D3DXVECTOR3* contact, const D3DXVECTOR3& c);
