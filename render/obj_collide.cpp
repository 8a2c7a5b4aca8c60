// Collision queries against models: points come in world space, go into each mesh's model space
// through the inverse of its frame's world matrix (as posed by the last update), are tested
// against the mesh bounds or its collision triangles, and results go back with the world matrix.
#include "render/obj_file.h"

namespace {

void ToModel(const CObjMesh& m, const D3DXVECTOR3* p, D3DXVECTOR3* out) {
    D3DXVec3TransformCoord(out, p, &m.pFrame->mInvWorld);
}

// Two triangles per box face, over the corner order of HitSegmentBox: 0 to 3 run around the lower
// y side and 4 to 7 lie above them in the same order. Changing one order means changing the other.
const int kBoxTris[12][3] = {{0, 3, 1}, {1, 3, 2}, {4, 5, 7}, {5, 6, 7}, {0, 4, 3}, {4, 7, 3},
                             {3, 7, 6}, {3, 6, 2}, {6, 1, 2}, {5, 1, 6}, {5, 4, 0}, {5, 0, 1}};

} // namespace

// Tests the segment against the twelve triangles of the bounding box. The 0.5 handed to HitRadius
// is in model units, because both points are already transformed.
bool CObjMesh::HitSegmentBox(const D3DXVECTOR3* a, const D3DXVECTOR3* b, const D3DXMATRIX*) const {
    D3DXVECTOR3 a1, b1;
    ToModel(*this, a, &a1);
    ToModel(*this, b, &b1);
    const D3DXVECTOR3& lo = bounds.vMin;
    const D3DXVECTOR3& hi = bounds.vMax;
    const D3DXVECTOR3 c[8] = {{lo.x, lo.y, lo.z}, {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z},
                              {hi.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {lo.x, hi.y, hi.z},
                              {hi.x, hi.y, hi.z}, {hi.x, hi.y, lo.z}};
    for (const auto& t : kBoxTris) {
        SOctreeTri tri;
        tri.Set(c[t[0]], c[t[1]], c[t[2]]);
        if (tri.HitRadius(&a1, &b1, 0.5f)) return true;
    }
    return false;
}

bool CObjMesh::HitSegment(const D3DXVECTOR3* a, const D3DXVECTOR3* b, const D3DXMATRIX*,
                          BYTE nearOnly) const {
    if (tris.empty()) return false;
    D3DXVECTOR3 a1, b1;
    ToModel(*this, a, &a1);
    ToModel(*this, b, &b1);
    // Measured from the end point b alone: 4.0 is a squared length, so b must lie within 2 model
    // units of the bounds centre.
    if (nearOnly) {
        D3DXVECTOR3 d = bounds.vCentre - b1;
        if (D3DXVec3LengthSq(&d) > 4.0f) return false;
    }
    for (const SOctreeTri& t : tris)
        if (t.HitRadius(&a1, &b1, 0.5f)) return true;
    return false;
}

// b is input and output: after a swept hit it receives the contact point in world space, and it is
// left alone on a miss. With r of 0 or less the first crossed triangle returns true without
// writing b.
bool CObjMesh::HitSphere(const D3DXVECTOR3* a, D3DXVECTOR3* b, float r,
                         const D3DXMATRIX* world) const {
    if (tris.empty()) return false;
    D3DXVECTOR3 a1, b1, contact(0, 0, 0);
    ToModel(*this, a, &a1);
    ToModel(*this, b, &b1);
    bool hit = false;
    for (const SOctreeTri& t : tris) {
        if (!t.HitRadius(&a1, &b1, r)) continue;
        if (r > 0.f) {
            if (t.SweepSphere(&a1, &b1, r, &contact)) hit = true;
        } else if (t.HitSegment(&a1, &b1)) {
            return true;
        }
    }
    if (!hit) return false;
    D3DXVec3TransformCoord(b, &contact, world);
    return true;
}

bool CObjMesh::GetFloor(const D3DXVECTOR3* a, const D3DXVECTOR3* b, D3DXVECTOR3* floor,
                        const D3DXMATRIX* world) const {
    if (tris.empty()) return false;
    // f is shared by all triangles, so what HitFloor leaves in it after the last one is the
    // result; the y of -1000 is the start value, and any tells whether a triangle was hit.
    D3DXVECTOR3 a1, b1, f(0, -1000.f, 0);
    ToModel(*this, a, &a1);
    ToModel(*this, b, &b1);
    bool any = false;
    for (const SOctreeTri& t : tris)
        if (t.HitFloor(&a1, &b1, &f)) any = true;
    if (!any) return false;
    D3DXVec3TransformCoord(floor, &f, world);
    return true;
}

// ---------------------------------------------------------------------------------------------

bool CObjFrame::HitSegmentBox(const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
    for (const CObjMesh& m : meshes)
        if (m.HitSegmentBox(a, b, &mWorld)) return true;
    for (CObjFrame& c : children)
        if (c.HitSegmentBox(a, b)) return true;
    return false;
}

bool CObjFrame::HitSegment(const D3DXVECTOR3* a, const D3DXVECTOR3* b, BYTE nearOnly) {
    for (const CObjMesh& m : meshes)
        if (m.HitSegment(a, b, &mWorld, nearOnly)) return true;
    for (CObjFrame& c : children)
        if (c.HitSegment(a, b, nearOnly)) return true;
    return false;
}

// Stops at the first hit in the order own meshes, then children, so b is written at most once and
// the frame returned is the one that owns the mesh.
CObjFrame* CObjFrame::HitSphere(const D3DXVECTOR3* a, D3DXVECTOR3* b, float r) {
    for (const CObjMesh& m : meshes)
        if (m.HitSphere(a, b, r, &mWorld)) return this;
    for (CObjFrame& c : children)
        if (CObjFrame* f = c.HitSphere(a, b, r)) return f;
    return nullptr;
}

// The first frame with a floor wins; floors of different frames are not compared. counter goes up
// by one per child entered, which is the numbering GetFrame takes: started at 0, it ends as the
// returned frame's index.
CObjFrame* CObjFrame::GetFloor(const D3DXVECTOR3* a, const D3DXVECTOR3* b, D3DXVECTOR3* floor,
                               short* counter) {
    for (const CObjMesh& m : meshes)
        if (m.GetFloor(a, b, floor, &mWorld)) return this;
    for (CObjFrame& c : children) {
        if (counter) ++*counter;
        if (CObjFrame* f = c.GetFloor(a, b, floor, counter)) return f;
    }
    return nullptr;
}
