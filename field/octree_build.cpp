/*
 * Builds collision octrees from source triangles and reads them back from memory. A build runs top
 * down: each node keeps the triangles that touch its box, then splits into eight or becomes a
 * leaf, sending its record to one shared write cursor ahead of its children's. A load walks the
 * records in the same order with one advancing read pointer. Both paths finish by widening inner
 * boxes around their children. A triangle overlap test decides which nodes a triangle reaches, so
 * a box needs its faces built before it is tested.
 */
#include "field/octree_build.h"
#include "core/debug_log.h"
#include "platform/files.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

static_assert(sizeof(float) == 4 && sizeof(int32_t) == 4);

namespace {

// A build larger than this stops splitting: only absurd coordinates get there, and its bytes
// would not fit the work area anyway.
constexpr size_t OCTREE_BUILD_MAX_BYTES = 0x4000000;

inline float Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    return D3DXVECTOR3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// The first record that doesn't fit sets pos to null for good, so later, smaller records are
// skipped too and the buffer holds an unbroken start of the tree. A cursor that begins with a null
// pos just measures.
void Put(SOctreeWriteCursor* w, const void* data, size_t bytes) {
    if (w->pos && static_cast<size_t>(w->end - w->pos) >= bytes) {
        std::memcpy(w->pos, data, bytes);
        w->pos += bytes;
    } else {
        w->pos = nullptr; // out of room: the rest is only counted
    }
    w->bytes += bytes;
}
void PutInt(SOctreeWriteCursor* w, int32_t v) {
    Put(w, &v, 4);
}
void PutBox(SOctreeWriteCursor* w, const SOctreeBox& b) {
    Put(w, &b.min, 12);
    Put(w, &b.max, 12);
    Put(w, b.face, sizeof b.face);
}

bool Take(const BYTE** cur, const BYTE* end, void* out, size_t bytes) {
    if (static_cast<size_t>(end - *cur) < bytes) return false;
    std::memcpy(out, *cur, bytes);
    *cur += bytes;
    return true;
}

// --- Triangle-triangle overlap: the interval test with divisions ---

inline void Isect(float vv0, float vv1, float vv2, float d0, float d1, float d2, float* i0,
                  float* i1) {
    *i0 = vv0 + (vv1 - vv0) * d0 / (d0 - d1);
    *i1 = vv0 + (vv2 - vv0) * d0 / (d0 - d2);
}

// The interval of one triangle on the line of the two planes; false when the triangle lies in
// the other's plane (coplanar).
bool ComputeIntervals(float vv0, float vv1, float vv2, float d0, float d1, float d2, float d0d1,
                      float d0d2, float* i0, float* i1) {
    // The vertex alone on its side goes first, since both crossings lie on its edges: with
    // projections 0 and 4 and distances 1 and -3, an edge crosses at 0 + 4 * 1 / 4 = 1.
    // TriTriOverlap has already rejected triangles wholly on one side, so the divisors aren't
    // zero.
    if (d0d1 > 0.0f)
        Isect(vv2, vv0, vv1, d2, d0, d1, i0, i1);
    else if (d0d2 > 0.0f)
        Isect(vv1, vv0, vv2, d1, d0, d2, i0, i1);
    else if (d1 * d2 > 0.0f || d0 != 0.0f)
        Isect(vv0, vv1, vv2, d0, d1, d2, i0, i1);
    else if (d1 != 0.0f)
        Isect(vv1, vv0, vv2, d1, d0, d2, i0, i1);
    else if (d2 != 0.0f)
        Isect(vv2, vv0, vv1, d2, d0, d1, i0, i1);
    else
        return false;
    return true;
}

inline const float* F(const D3DXVECTOR3* v) {
    return &v->x;
}

// Avoids dividing: d / f is the position along the v edge, e / f along the u edge, and both must
// lie in 0 to 1. For (0,0)-(2,0) against (1,-1)-(1,1), f = 4, d = 2 and e = 2, a crossing halfway.
// Parallel edges give f = 0 and no crossing.
bool EdgeEdge(const float* v0, const float* u0, const float* u1, float ax, float ay, int i0,
              int i1) {
    float bx = u0[i0] - u1[i0], by = u0[i1] - u1[i1];
    float cx = v0[i0] - u0[i0], cy = v0[i1] - u0[i1];
    float f = ay * bx - ax * by;
    float d = by * cx - bx * cy;
    if ((f > 0.0f && d >= 0.0f && d <= f) || (f < 0.0f && d <= 0.0f && d >= f)) {
        float e = ax * cy - ay * cx;
        if (f > 0.0f) {
            if (e >= 0.0f && e <= f) return true;
        } else {
            if (e <= 0.0f && e >= f) return true;
        }
    }
    return false;
}

bool EdgeAgainstTriEdges(const float* v0, const float* v1, const float* u0, const float* u1,
                         const float* u2, int i0, int i1) {
    float ax = v1[i0] - v0[i0], ay = v1[i1] - v0[i1];
    return EdgeEdge(v0, u0, u1, ax, ay, i0, i1) || EdgeEdge(v0, u1, u2, ax, ay, i0, i1) ||
           EdgeEdge(v0, u2, u0, ax, ay, i0, i1);
}

// The point must have the same strict sign against all three edge lines, which works for either
// winding; a point exactly on an edge isn't inside.
bool PointInTri(const float* v0, const float* u0, const float* u1, const float* u2, int i0,
                int i1) {
    float a = u1[i1] - u0[i1], b = -(u1[i0] - u0[i0]), c = -a * u0[i0] - b * u0[i1];
    float d0 = a * v0[i0] + b * v0[i1] + c;
    a = u2[i1] - u1[i1], b = -(u2[i0] - u1[i0]), c = -a * u1[i0] - b * u1[i1];
    float d1 = a * v0[i0] + b * v0[i1] + c;
    a = u0[i1] - u2[i1], b = -(u0[i0] - u2[i0]), c = -a * u2[i0] - b * u2[i1];
    float d2 = a * v0[i0] + b * v0[i1] + c;
    return d0 * d1 > 0.0f && d0 * d2 > 0.0f;
}

} // namespace

bool TriTriOverlapCoplanar(const D3DXVECTOR3& n, const D3DXVECTOR3* v0, const D3DXVECTOR3* v1,
                           const D3DXVECTOR3* v2, const D3DXVECTOR3* u0, const D3DXVECTOR3* u1,
                           const D3DXVECTOR3* u2) {
    // Projects along the largest normal component, because dropping a smaller one could flatten
    // the triangles to a line.
    float a0 = std::fabs(n.x), a1 = std::fabs(n.y), a2 = std::fabs(n.z);
    int i0, i1;
    if (a0 > a1) {
        if (a0 > a2)
            i0 = 1, i1 = 2; // drop x
        else
            i0 = 0, i1 = 1; // drop z
    } else {
        if (a2 > a1)
            i0 = 0, i1 = 1; // drop z
        else
            i0 = 0, i1 = 2; // drop y
    }
    const float *V0 = F(v0), *V1 = F(v1), *V2 = F(v2), *U0 = F(u0), *U1 = F(u1), *U2 = F(u2);
    if (EdgeAgainstTriEdges(V0, V1, U0, U1, U2, i0, i1)) return true;
    if (EdgeAgainstTriEdges(V1, V2, U0, U1, U2, i0, i1)) return true;
    if (EdgeAgainstTriEdges(V2, V0, U0, U1, U2, i0, i1)) return true;
    // With no edges crossing, the triangles are apart or one holds the other entirely, so one
    // vertex of each settles it.
    if (PointInTri(V0, U0, U1, U2, i0, i1)) return true;
    if (PointInTri(U0, V0, V1, V2, i0, i1)) return true;
    return false;
}

bool TriTriOverlap(const D3DXVECTOR3* v0, const D3DXVECTOR3* v1, const D3DXVECTOR3* v2,
                   const D3DXVECTOR3* u0, const D3DXVECTOR3* u1, const D3DXVECTOR3* u2) {
    D3DXVECTOR3 n1 = Cross(*v1 - *v0, *v2 - *v0);
    float d1 = -Dot(n1, *v0);
    float du0 = Dot(n1, *u0) + d1, du1 = Dot(n1, *u1) + d1, du2 = Dot(n1, *u2) + d1;
    float du0du1 = du0 * du1, du0du2 = du0 * du2;
    if (du0du1 > 0.0f && du0du2 > 0.0f) return false;

    D3DXVECTOR3 n2 = Cross(*u1 - *u0, *u2 - *u0);
    float d2 = -Dot(n2, *u0);
    float dv0 = Dot(n2, *v0) + d2, dv1 = Dot(n2, *v1) + d2, dv2 = Dot(n2, *v2) + d2;
    float dv0dv1 = dv0 * dv1, dv0dv2 = dv0 * dv2;
    if (dv0dv1 > 0.0f && dv0dv2 > 0.0f) return false;

    // The coordinate in which the line runs fastest stands in for a projection onto it: points
    // keep their order along the line or have it exactly reversed, which the swaps below undo.
    D3DXVECTOR3 dir = Cross(n1, n2);
    float mx = std::fabs(dir.x);
    int axis = 0;
    if (std::fabs(dir.y) > mx) mx = std::fabs(dir.y), axis = 1;
    if (std::fabs(dir.z) > mx) axis = 2;
    float vp0 = F(v0)[axis], vp1 = F(v1)[axis], vp2 = F(v2)[axis];
    float up0 = F(u0)[axis], up1 = F(u1)[axis], up2 = F(u2)[axis];

    float a0, a1, b0, b1;
    if (!ComputeIntervals(vp0, vp1, vp2, dv0, dv1, dv2, dv0dv1, dv0dv2, &a0, &a1))
        return TriTriOverlapCoplanar(n1, v0, v1, v2, u0, u1, u2);
    if (!ComputeIntervals(up0, up1, up2, du0, du1, du2, du0du1, du0du2, &b0, &b1))
        return TriTriOverlapCoplanar(n1, v0, v1, v2, u0, u1, u2);
    if (a0 > a1) std::swap(a0, a1);
    if (b0 > b1) std::swap(b0, b1);
    return !(a1 < b0 || b1 < a0);
}

// --- Box building ---

bool SOctreeBox::Set(const D3DXVECTOR3& mn, const D3DXVECTOR3& mx) {
    min = mn;
    max = mx;
    BuildFaces();
    float dx = max.x - min.x, dy = max.y - min.y, dz = max.z - min.z;
    return dx == dy && dy == dz;
}

// The margin of 1 gives flat geometry a volume. Triangles spanning x 0 to 10, y 0 and z 0 to 4
// give -1..11, -1..1 and -1..5, then MakeCube raises max to (11, 11, 11). Without triangles the
// result is the cube from -1 to 1.
void SOctreeBox::FitToTriangles(const SOctreeSrcTri* tris, int count) {
    if (!tris || count <= 0) {
        min = max = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    } else {
        min = max = tris[0].v[0];
        for (int i = 0; i < count; ++i)
            for (const D3DXVECTOR3& v : tris[i].v) {
                D3DXVec3Minimize(&min, &min, &v);
                D3DXVec3Maximize(&max, &max, &v);
            }
    }
    min -= D3DXVECTOR3(1.0f, 1.0f, 1.0f);
    max += D3DXVECTOR3(1.0f, 1.0f, 1.0f);
    MakeCube();
    BuildFaces();
}

// The cube's side is the largest extent. Choosing the earlier axis on a tie, as the format's
// first writer did, gave a cube smaller than the box when y and z tied above x (a 45-degree
// ramp lost its far part and floor queries missed it); files it wrote still load as they are.
void SOctreeBox::MakeCube() {
    const float dx = max.x - min.x, dy = max.y - min.y, dz = max.z - min.z;
    const float side = std::max(dx, std::max(dy, dz));
    max = min + D3DXVECTOR3(side, side, side);
}

void SOctreeBox::SplitQuad(SOctreeTri* out, const D3DXVECTOR3& q0, const D3DXVECTOR3& q1,
                           const D3DXVECTOR3& q2, const D3DXVECTOR3& q3) {
    out[0].A = q0, out[0].B = q1, out[0].C = q2;
    out[1].A = q0, out[1].B = q2, out[1].C = q3;
}

// Has to run again after min or max changes, before TouchesTriangle. The pairs are low z, high x,
// high z, low x, high y and low y, and PutBox writes them in that order.
void SOctreeBox::BuildFaces() {
    const float x0 = min.x, y0 = min.y, z0 = min.z, x1 = max.x, y1 = max.y, z1 = max.z;
    using V = D3DXVECTOR3;
    SplitQuad(face + 0, V(x0, y0, z0), V(x0, y1, z0), V(x1, y1, z0), V(x1, y0, z0));
    SplitQuad(face + 2, V(x1, y0, z0), V(x1, y1, z0), V(x1, y1, z1), V(x1, y0, z1));
    SplitQuad(face + 4, V(x1, y0, z1), V(x1, y1, z1), V(x0, y1, z1), V(x0, y0, z1));
    SplitQuad(face + 6, V(x0, y0, z1), V(x0, y1, z1), V(x0, y1, z0), V(x0, y0, z0));
    SplitQuad(face + 8, V(x0, y1, z0), V(x0, y1, z1), V(x1, y1, z1), V(x1, y1, z0));
    SplitQuad(face + 10, V(x1, y0, z0), V(x1, y0, z1), V(x0, y0, z1), V(x0, y0, z0));
    for (SOctreeTri& t : face) {
        CalcTriNormal(&t.A, &t.B, &t.C, &t.n);
        t.d = Dot(t.n, t.A);
        t.Build();
        t.reserved = 0;
    }
}

// Takes the half side from x alone, so the box has to be a cube. For a cube from 0 to 8, i = 1, j
// = 0, k = 1 gives child 5, from (4, 0, 4) to (8, 4, 8). Neighbours compute their shared plane
// with the same expression, leaving no gap.
void SOctreeBox::Split8(SOctreeBox* out) const {
    float h = (max.x - min.x) * 0.5f;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            for (int k = 0; k < 2; ++k) {
                D3DXVECTOR3 lo = min + D3DXVECTOR3(i * h, j * h, k * h);
                D3DXVECTOR3 hi = min + D3DXVECTOR3((i + 1) * h, (j + 1) * h, (k + 1) * h);
                out[4 * i + 2 * j + k].Set(lo, hi);
            }
}

bool SOctreeBox::TouchesTriangle(const SOctreeSrcTri& t) const {
    for (const D3DXVECTOR3& v : t.v)
        if (ContainsPoint(v)) return true;
    // Needed for a large triangle that passes through the box with all its corners outside.
    for (const SOctreeTri& f : face)
        if (TriTriOverlap(&f.A, &f.B, &f.C, &t.v[0], &t.v[1], &t.v[2])) return true;
    return false;
}

// --- Nodes ---

void SOctreeNode::MakeTriangles() {
    delete[] tris;
    tris = srcCount > 0 ? new SOctreeTri[srcCount] : nullptr;
    triCount = srcCount;
    for (int i = 0; i < srcCount; ++i)
        tris[i].Set(src[i].v[0], src[i].v[1], src[i].v[2]);
}

// A null b means the box has to be fitted, which is how Create starts the root. Below the root, s
// is the parent's filtered copy, not the caller's array.
void SOctreeNode::Write(SOctreeSrcTri* s, int n, const SOctreeBox* b, bool flagged,
                        SOctreeWriteCursor* w, int depth) {
    Clear();
    if (b)
        box = *b; // built by Set
    else
        box.FitToTriangles(s, n);
    ownFaces = box.HasOwnFaces();

    std::vector<uint8_t> marks(n > 0 ? n : 0);
    int count = 0;
    // In a flagged build a triangle already put in a leaf is passed over, so it lands in the first
    // leaf it touches; otherwise it is repeated in each one. Marks already set on entry are
    // honoured in both modes.
    for (int i = 0; i < n; ++i)
        if (!s[i].placed && box.TouchesTriangle(s[i])) marks[i] = 1, ++count;

    if (count == 0) {
        PutInt(w, OCTREE_KIND_EMPTY);
        PutBox(w, box);
        return;
    }

    float side = box.max.x - box.min.x;
    bool split = count > OCTREE_LEAF_MAX_TRIS || side > OCTREE_LEAF_MAX_SIDE;
    // The negated comparison also ends splitting when the side is NaN. Past the byte limit nodes
    // become leaves, so the recursion winds down instead of failing.
    if (depth >= OCTREE_BUILD_MAX_DEPTH || !(side >= OCTREE_BUILD_MIN_SIDE) ||
        w->bytes > OCTREE_BUILD_MAX_BYTES)
        split = false;

    if (split) {
        PutInt(w, OCTREE_KIND_INNER);
        PutBox(w, box);
        SOctreeBox kids[8];
        box.Split8(kids);
        children = new SOctreeNode[8];
        std::vector<SOctreeSrcTri> t;
        t.reserve(count);
        for (int i = 0; i < n; ++i)
            if (marks[i]) t.push_back(s[i]);
        for (int i = 0; i < 8; ++i)
            children[i].Write(t.data(), count, &kids[i], flagged, w, depth + 1);
        // The children marked copies. Without carrying the marks back, a flagged build would let
        // this node's later siblings store the same triangles again. k follows the order in which
        // t was filled.
        for (int i = 0, k = 0; i < n; ++i)
            if (marks[i]) s[i].placed = t[k++].placed;
        return;
    }

    src = new SOctreeSrcTri[count];
    srcCount = count;
    for (int i = 0, k = 0; i < n; ++i)
        if (marks[i]) {
            src[k++] = s[i];
            if (flagged) s[i].placed = 1;
        }
    // A flagged leaf is the sole holder of its triangles, which may reach past its cell, so its
    // box is refitted around them whole. The ancestors' records are already written with their old
    // boxes; RefitBox widens them in memory, after a build and again after a load.
    if (flagged) {
        box.FitToTriangles(src, count);
        ownFaces = box.HasOwnFaces();
    }
    MakeTriangles();
    PutInt(w, OCTREE_KIND_LEAF);
    PutBox(w, box);
    PutInt(w, count);
    Put(w, tris, sizeof(SOctreeTri) * static_cast<size_t>(count));
    delete[] src;
    src = nullptr;
    srcCount = 0;
}

// On false the tree may be half filled and *cur may be anywhere inside the record, so Create
// throws the whole tree away.
bool SOctreeNode::Read(const BYTE** cur, const BYTE* end, int depth) {
    Clear();
    if (depth > OCTREE_READ_MAX_DEPTH) return false;
    int32_t kind = 0;
    if (!Take(cur, end, &kind, 4) || !Take(cur, end, &box.min, 12) ||
        !Take(cur, end, &box.max, 12) || !Take(cur, end, box.face, sizeof box.face))
        return false;
    ownFaces = box.HasOwnFaces();
    if (kind == OCTREE_KIND_EMPTY) return true;
    if (kind == OCTREE_KIND_INNER) {
        // Eight empty children are the least an inner node needs.
        if (static_cast<size_t>(end - *cur) < 8 * size_t{OCTREE_EMPTY_NODE_BYTES}) return false;
        children = new SOctreeNode[8];
        for (int i = 0; i < 8; ++i)
            if (!children[i].Read(cur, end, depth + 1)) return false;
        return true;
    }
    if (kind != OCTREE_KIND_LEAF) return false;
    int32_t count = 0;
    if (!Take(cur, end, &count, 4) || count < 0) return false;
    // Divides what is left rather than multiplying count, which could overflow: with 1000 bytes
    // left and 104 per triangle, 9 fit and a count of 10 is refused before allocating.
    if (static_cast<size_t>(end - *cur) / sizeof(SOctreeTri) < static_cast<size_t>(count))
        return false;
    if (count > 0) {
        tris = new SOctreeTri[count];
        std::memcpy(tris, *cur, sizeof(SOctreeTri) * static_cast<size_t>(count));
        *cur += sizeof(SOctreeTri) * static_cast<size_t>(count);
    }
    triCount = count;
    return true;
}

// Children go first, as a parent needs their final boxes. A box grows but never shrinks: a node
// from 0 to 8 with a leaf reaching 9.5 ends at 9.5. Leaves and empty nodes keep their box and
// faces.
void SOctreeNode::RefitBox() {
    if (!children) return;
    D3DXVECTOR3 mn = box.min, mx = box.max;
    for (int i = 0; i < 8; ++i) {
        children[i].RefitBox();
        D3DXVec3Minimize(&mn, &mn, &children[i].box.min);
        D3DXVec3Maximize(&mx, &mx, &children[i].box.max);
    }
    box.Set(mn, mx);
    ownFaces = box.HasOwnFaces();
}

// --- Octree ---

bool WriteOctreeFile(const char* path, const void* data, DWORD size) {
    EWriteFileResult r = WRITE_FILE_FAILED;
    if (WriteGameFileAtomic(path, data, size, &r)) return true;
    DebugLogPrintf(
        r == WRITE_FILE_NO_TEMP ? "[%s]- FileCreate ERROR!\n" : "[%s]- FileWrite ERROR!\n", path);
    return false;
}

// The buffer is input when loading and output when building. Null means a refused load or an
// unknown mode; a build returns its tree even when it overflowed or wasn't saved, with m_bFits and
// m_bSaved telling which.
COctree* COctree::Create(SOctreeSrcTri* src, int count, BYTE* buffer, DWORD size, int mode,
                         const char* fileName) {
    if (mode == OCTREE_LOAD) {
        COctree* o = new COctree;
        const BYTE* cur = buffer;
        const BYTE* end = buffer ? buffer + size : nullptr;
        // Bytes left over after the root are refused too, so size has to be the exact length of
        // the tree.
        if (!buffer || !o->m_Root.Read(&cur, end, 0) || cur != end) {
            DebugLogPrintf("Octree Load Size %u: not an octree, refused\n", size);
            delete o;
            return nullptr;
        }
        o->m_Root.RefitBox();
        DebugLogPrintf("Octree Load Size %d\n", static_cast<int>(size));
        return o;
    }
    if (mode != OCTREE_BUILD_SAVE && mode != OCTREE_BUILD_SAVE_FLAGGED) return nullptr;
    // Building from nothing still gives a tree: the root becomes one empty node of 4 + 1272 = 1276
    // bytes.
    if (!src || count < 0) count = 0;
    COctree* o = new COctree;
    o->m_pSrc = src;
    o->m_nSrc = count;
    SOctreeWriteCursor w{buffer, buffer ? buffer + size : nullptr, 0};
    // A flagged build leaves its marks in the caller's src, so a second build over the same array
    // would skip those triangles.
    o->m_Root.Write(src, count, nullptr, mode == OCTREE_BUILD_SAVE_FLAGGED, &w, 0);
    o->m_Root.RefitBox();
    // A buffer filled to its last byte leaves pos at end, not null, and so still fits.
    o->m_bFits = w.pos != nullptr;
    o->m_dwBytes = w.bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(w.bytes);
    if (!o->m_bFits) {
        DebugLogPrintf("Octree Create&Save Size %zu: over the work area of %u, not written\n",
                       w.bytes, size);
        return o;
    }
    DebugLogPrintf("Octree Create&Save Size %d\n", static_cast<int>(w.bytes));
    if (fileName && *fileName) o->m_bSaved = WriteOctreeFile(fileName, buffer, o->m_dwBytes);
    return o;
}
