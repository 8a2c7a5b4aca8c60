// Drop-shadow projection: the shadow octree finds the leaves under a character and copies their
// nearby ground triangles into the shadow mesh, with texture coordinates from the shadow matrix
// and an alpha that fades with the height difference to the character.
#include "field/chr_shadow.h"
#include "field/octree.h"

#include <cmath>

namespace {
constexpr int SHADOW_LEAVES = 8;

bool Listed(const SOctreeNode* node, SOctreeNode* const* list) {
    for (int i = 0; i < SHADOW_LEAVES; ++i)
        if (list[i] == node) return true;
    return false;
}

// Fully opaque at the character's height, nothing from 0.6 above or below.
uint8_t VertexAlpha(uint8_t alpha, float dy) {
    if (!(dy < 0.6f)) return 0;
    const int a = (int)alpha - (int)(dy * 1.6666666f * (float)alpha);
    return (uint8_t)(a < 0 ? 0 : a);
}
} // namespace

void COctree::ResetShadowLeaves() {
    // The entries go too: the search compares all eight, so a leaf left over from the previous
    // character would otherwise never be found for this one.
    for (SOctreeNode*& leaf : m_pLeaves)
        leaf = nullptr;
    m_nLeaves = 0;
}

void COctree::CollectShadowLeaves(uint8_t alpha, const D3DXVECTOR3* p, const D3DXVECTOR3* r,
                                  const D3DXMATRIX* m) {
    if (m_nLeaves >= SHADOW_LEAVES) return;
    const float lowest = GetLowestHeight();
    D3DXVECTOR3 end(r->x, r->y - 2.0f, r->z);
    if (end.y < lowest + 0.01f) end.y = lowest + 0.01f;
    D3DXVECTOR3 floor(0.0f, lowest, 0.0f);
    SOctreeNode* leaf = m_Root.FindFloorLeaf(r, &end, &floor, m_pLeaves);
    if (!leaf || Listed(leaf, m_pLeaves)) return;
    m_pLeaves[m_nLeaves] = leaf;
    leaf->ProjectShadow(alpha, p, m);
    ++m_nLeaves;
}

SOctreeNode* SOctreeNode::FindFloorLeaf(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1,
                                        D3DXVECTOR3* floor, SOctreeNode* const* list) {
    lastHit = 0;
    if (!children && !tris) return nullptr;
    if (Listed(this, list)) return nullptr;
    if (ownFaces ? box.MissesBounds(*p0, *p1, 0.0f) || !box.HitSegmentOwnFaces(p0, p1, 0.0f)
                 : !box.HitSegment(p0, p1))
        return nullptr;
    if (children) {
        for (int i = 0; i < 8; ++i)
            children[i].parent = this;
        for (int i = 0; i < 8; ++i)
            if (SOctreeNode* leaf = children[i].FindFloorLeaf(p0, p1, floor, list)) return leaf;
        return nullptr;
    }
    for (int i = 0; i < triCount; ++i)
        if (tris[i].HitFloor(p0, p1, floor)) {
            lastHit = i;
            return this;
        }
    return nullptr;
}

void SOctreeNode::ProjectShadow(uint8_t alpha, const D3DXVECTOR3* p, const D3DXMATRIX* m) {
    const D3DXVECTOR3 q(p->x, p->y + 1.0f, p->z);
    for (int i = 0; i < triCount; ++i) {
        if (GetShadowMeshRoom() <= 0) return; // what was collected is drawn
        const SOctreeTri& t = tris[i];
        const D3DXVECTOR3* corner[3] = {&t.A, &t.B, &t.C};
        float dy[3];
        bool far = false;
        for (int k = 0; k < 3; ++k) {
            dy[k] = std::fabs(p->y - corner[k]->y);
            if (dy[k] > 1.0f) far = true;
        }
        if (far) continue;
        const D3DXVECTOR3 w = q - t.A;
        if (D3DXVec3Dot(&w, &t.n) < 0.0f) {
            // Seen from below: only a face flat against the character, right at it.
            if (dy[0] > 0.5f || dy[1] > 0.5f || dy[2] > 0.5f) continue;
            if (D3DXVec3LengthSq(&w) > 0.25f) continue;
        }
        float u[3], v[3];
        for (int k = 0; k < 3; ++k) {
            D3DXVECTOR3 s;
            D3DXVec3TransformCoord(&s, corner[k], m);
            u[k] = (s.x + 1.0f) * 0.5f;
            v[k] = ((s.y - 0.1f) * 0.5f + s.z + 1.0f) * 0.5f;
        }
        if ((u[0] < 0.f && u[1] < 0.f && u[2] < 0.f) || (u[0] > 1.f && u[1] > 1.f && u[2] > 1.f) ||
            (v[0] < 0.f && v[1] < 0.f && v[2] < 0.f) || (v[0] > 0.7f && v[1] > 0.7f && v[2] > 0.7f))
            continue;
        SShadowTri* out = GetShadowMeshWriteCursor();
        for (int k = 0; k < 3; ++k) {
            SShadowVertex& o = out->v[k];
            o.x = corner[k]->x, o.y = corner[k]->y, o.z = corner[k]->z;
            o.colour = g_bWhiteShadow ? 0xFFFFFFFFu : (uint32_t)VertexAlpha(alpha, dy[k]) << 24;
            o.u = u[k], o.v = v[k];
        }
        ++g_ShadowMesh.count;
        ++g_dwShadowTriangles;
    }
}
