/*
 * Answers collision queries for a moving segment or sphere against a tree of triangles. The octree
 * class hands each query to its root node; a node first refuses by its box, then asks its
 * children, and leaves run the triangle tests. Results gather in the caller's vectors (contact,
 * floor, running distance), which pass through the whole walk, so what they hold on entry matters.
 * Two box paths exist: a quick one for boxes whose faces match their bounds, and a triangle by
 * triangle one for the rest.
 */
#include "field/octree.h"
#include "render/vec_math.h"
#include <cfloat>
#include <cmath>

namespace {

inline float Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline float Length(const D3DXVECTOR3& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}
inline D3DXVECTOR3 Normalized(const D3DXVECTOR3& v) {
    D3DXVECTOR3 out;
    D3DXVec3Normalize(&out, &v);
    return out;
}

// Neither both strictly in front nor both strictly behind: an end on the plane counts as crossing.
inline bool Crosses(float s0, float s1) {
    // A side that is not a number also counts as crossing here, so rejecting it is left to the
    // inside test that follows.
    return !((s0 > 0.0f && s1 > 0.0f) || (s0 < 0.0f && s1 < 0.0f));
}

} // namespace

// --- Helpers ---

void CalcTriNormal(const D3DXVECTOR3* a, const D3DXVECTOR3* b, const D3DXVECTOR3* c,
                   D3DXVECTOR3* n) {
    // Winding decides the direction: (0,0,0), (1,0,0), (0,1,0) gives u = (-1,0,0), v = (1,-1,0)
    // and the normal (0,0,1).
    D3DXVECTOR3 u = *a - *b, v = *b - *c, x;
    D3DXVec3Cross(&x, &u, &v);
    D3DXVec3Normalize(n, &x);
}

D3DXVECTOR3 IntersectLinePlane(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& n,
                               const D3DXVECTOR3& q) {
    // t is not clamped, so the point may lie beyond either end. Callers that need it on the
    // segment check the sides of both ends first.
    D3DXVECTOR3 ab = b - a;
    float t = Dot(n, q - a) / Dot(n, ab);
    return a + ab * t;
}

void AccumulateContact(D3DXVECTOR3* contact, const D3DXVECTOR3& c) {
    // This is a running average in order of arrival, not a mean: contacts 2, 4 and 8 on one axis
    // give 2, then 3, then 5.5, so later contacts weigh more.
    if (contact->x != 0.0f || contact->y != 0.0f || contact->z != 0.0f)
        *contact = (*contact + c) * 0.5f;
    else
        *contact = c;
}

// --- Triangle ---

void SOctreeTri::Set(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c) {
    A = a, B = b, C = c;
    // The order is fixed: d and Build both use n, so the normal must come first.
    CalcTriNormal(&A, &B, &C, &n);
    d = Dot(n, A);
    Build();
    reserved = 0;
}

void SOctreeTri::Build() {
    // Each edge plane is spanned by the edge and a corner moved along n, so it stands upright on
    // the face. The constants may use bn and cn in place of B and C because the edge normals are
    // perpendicular to n.
    D3DXVECTOR3 bn = B + n, cn = C + n;
    CalcTriNormal(&C, &B, &bn, &eBC);
    CalcTriNormal(&C, &cn, &A, &eCA);
    CalcTriNormal(&bn, &B, &A, &eAB);
    dBC = Dot(eBC, bn);
    dCA = Dot(eCA, cn);
    dAB = Dot(eAB, bn);
}

bool SOctreeTri::IsInsideEdges(const D3DXVECTOR3& p) const {
    // Only the three edge planes are checked, not the distance from the face, so this accepts a
    // whole prism through the triangle. Callers bring the point onto the plane or a parallel one
    // first.
    return Dot(eBC, p) - dBC >= 0.0f && Dot(eCA, p) - dCA >= 0.0f && Dot(eAB, p) - dAB >= 0.0f;
}

bool SOctreeTri::HitSegment(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1) const {
    if (!Crosses(Side(*p0), Side(*p1))) return false;
    return IsInsideEdges(IntersectLinePlane(*p0, *p1, n, A));
}

bool SOctreeTri::HitFloor(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, D3DXVECTOR3* floor) const {
    if (!Crosses(Side(*p0), Side(*p1))) return false;
    D3DXVECTOR3 c = IntersectLinePlane(*p0, *p1, n, A);
    if (!IsInsideEdges(c)) return false;
    // Strictly higher wins, so the order of triangles does not matter: from a floor of -5,
    // crossings at 2, 7 and 3 leave 7.
    if (!(c.y > floor->y)) return false;
    *floor = c;
    return true;
}

bool SOctreeTri::HitRadius(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, float r) const {
    if (Length(A - *p1) < r || Length(B - *p1) < r || Length(C - *p1) < r) return true;
    float s0 = Side(*p0), s1 = Side(*p1);
    // Refuses only when both ends are on one side and at least r away. With r = 0.5, sides 2 and
    // 0.5 are refused, while 2 and 0.4, or 2 and -3, go on.
    if (!Crosses(s0, s1) && std::fabs(s0) >= r && std::fabs(s1) >= r) return false;
    // A line from p1 along -n meets the plane at the foot of the perpendicular, so the face test
    // concerns where the move ends, not where it crosses.
    D3DXVECTOR3 foot = IntersectLinePlane(*p1, *p1 - n, n, A);
    if (IsInsideEdges(foot)) return true;
    const D3DXVECTOR3 corners[3] = {A, B, C};
    return std::fabs(s1) <= r && IsNearPolygonEdge(p1, corners, 3, r);
}

bool SOctreeTri::SweepSphere(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, float r,
                             D3DXVECTOR3* contact) const {
    float s0 = Side(*p0), s1 = Side(*p1);
    if (!Crosses(s0, s1) && std::fabs(s0) >= r && std::fabs(s1) >= r) return false;
    // Face: the centre resting on the plane moved r along the normal.
    D3DXVECTOR3 c = *p1 - n * (s1 - r);
    // With r = 0.5 and s1 = -0.2 the centre moves 0.7 along n, so it comes out in front of the
    // face even when it ended behind.
    if (IsInsideEdges(c)) {
        AccumulateContact(contact, c);
        return true;
    }
    // A centre farther than r from the plane cannot be within r of an edge lying in it.
    if (std::fabs(s1) > r) return false;
    // Edges: the nearest edge within r sets the contact; vertices have no test of their own.
    const D3DXVECTOR3 entry = *contact;
    const D3DXVECTOR3* ends[3][2] = {{&A, &B}, {&B, &C}, {&C, &A}};
    float best = FLT_MAX;
    bool hit = false;
    for (auto& e : ends) {
        const D3DXVECTOR3& a = *e[0];
        D3DXVECTOR3 ab = *e[1] - a;
        float t = Dot(*p1 - a, ab) / Dot(ab, ab);
        // An edge of zero length gives 0/0, which the negated test skips as well.
        if (!(t >= 0.0f && t <= 1.0f)) continue;
        D3DXVECTOR3 q = a + ab * t;
        float dist = Length(*p1 - q);
        // The contact is reset to its value on entry before each nearer edge is added, so one
        // triangle is averaged in once, by its nearest edge alone.
        if (dist < r && dist < best) {
            best = dist;
            *contact = entry;
            AccumulateContact(contact, q + Normalized(*p1 - q) * r);
            hit = true;
        }
    }
    return hit;
}

bool SOctreeTri::GetNearestHit(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, D3DXVECTOR3* running,
                               D3DXVECTOR3* foot) const {
    float s0 = Side(*p0), s1 = Side(*p1);
    if (s0 < 0.0f) return false;
    if (s0 > 0.0f && s1 > 0.0f) return false;
    D3DXVECTOR3 c = IntersectLinePlane(*p0, *p1, n, A);
    // c2 lies between the crossing c and the foot of p1: with p1 1 behind the plane it is halfway,
    // with p1 3 behind a quarter of the way.
    D3DXVECTOR3 c2 = IntersectLinePlane(c + n, *p1, n, A);
    if (!IsInsideEdges(c2)) return false;
    D3DXVECTOR3 f = IntersectLinePlane(*p1, *p1 - n, n, A);
    float dist = Length(f - *p0);
    // Only a greater distance from p0 is accepted: from 1, feet at 3, 2 and 5 leave 5.
    if (dist <= running->y) return false;
    running->y = dist;
    *foot = f;
    return true;
}

// --- Box tests ---

bool SOctreeBox::ContainsPoint(const D3DXVECTOR3& p) const {
    // The two triangles of a face share a plane, so every second one is enough. Normals point
    // outwards, so inside means no side is positive.
    for (int i = 0; i < 12; i += 2)
        if (!(face[i].Side(p) <= 0.0f)) return false;
    return true;
}

bool SOctreeBox::ContainsPointWithin(const D3DXVECTOR3& p, float m) const {
    for (int i = 0; i < 12; i += 2)
        if (!(face[i].Side(p) <= m)) return false;
    return true;
}

bool SOctreeBox::HasOwnFaces() const {
    // Far from the origin B + n rounds back to B and the edge planes of the faces degenerate.
    constexpr float LIMIT = 1.0e6f;
    for (int a = 0; a < 3; ++a)
        if (!(std::fabs(min[a]) < LIMIT && std::fabs(max[a]) < LIMIT && min[a] <= max[a]))
            return false;
    // Fresh faces are compared for exact equality, since the quick path must give the same answers
    // and not merely close ones.
    SOctreeBox own;
    own.min = min;
    own.max = max;
    own.BuildFaces();
    for (int i = 0; i < 12; ++i) {
        const SOctreeTri &f = face[i], &g = own.face[i];
        const D3DXVECTOR3* a[] = {&f.A, &f.B, &f.C, &f.n};
        const D3DXVECTOR3* b[] = {&g.A, &g.B, &g.C, &g.n};
        for (int k = 0; k < 4; ++k)
            if (!(a[k]->x == b[k]->x && a[k]->y == b[k]->y && a[k]->z == b[k]->z)) return false;
        if (!(f.d == g.d)) return false;
    }
    // The pairing HitSegmentOwnFaces relies on.
    for (int i = 0; i < 12; i += 2) {
        const SOctreeTri &f = face[i], &g = face[i + 1];
        if (!(f.n.x == g.n.x && f.n.y == g.n.y && f.n.z == g.n.z && f.d == g.d && f.A.x == g.A.x &&
              f.A.y == g.A.y && f.A.z == g.A.z))
            return false;
    }
    return true;
}

// The margin m widens only the test of the two ends; crossings are tested against the faces as
// they stand.
bool SOctreeBox::HitSegmentOwnFaces(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, float m) const {
    float s0[6], s1[6];
    bool in0 = true, in1 = true;
    for (int f = 0; f < 6; ++f) {
        s0[f] = face[2 * f].Side(*p0);
        s1[f] = face[2 * f].Side(*p1);
        in0 = in0 && s0[f] <= m;
        in1 = in1 && s1[f] <= m;
    }
    if (in0 || in1) return true;
    for (int f = 0; f < 6; ++f) {
        if ((s0[f] > 0.0f && s1[f] > 0.0f) || (s0[f] < 0.0f && s1[f] < 0.0f)) continue;
        const SOctreeTri& t = face[2 * f];
        D3DXVECTOR3 c = IntersectLinePlane(*p0, *p1, t.n, t.A);
        if (t.IsInsideEdges(c) || face[2 * f + 1].IsInsideEdges(c)) return true;
    }
    return false;
}

bool SOctreeBox::MissesBounds(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, float m) const {
    if (!(m > 0.0f)) m = 0.0f;
    for (int a = 0; a < 3; ++a) {
        float lo = min[a] - m, hi = max[a] + m;
        // Rounding in the crossing point and in the diagonal edge planes stays far below this.
        float tol =
            1.0e-4f * (std::fabs(p0[a]) + std::fabs(p1[a]) + std::fabs(lo) + std::fabs(hi) + 1.0f);
        // For x bounds 0..10 and m = 1, ends at 20 and 15 exceed 11 plus a tolerance of about
        // 0.005 and are refused. An end at 11.001 is left to the face tests, so false means
        // undecided, not hit.
        if ((p0[a] > hi + tol && p1[a] > hi + tol) || (p0[a] < lo - tol && p1[a] < lo - tol))
            return true;
    }
    return false;
}

bool SOctreeBox::HitSegment(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1) const {
    // The ends come first because a segment wholly inside the box crosses no face.
    if (ContainsPoint(*p0) || ContainsPoint(*p1)) return true;
    for (const SOctreeTri& f : face)
        if (f.HitSegment(p0, p1)) return true;
    return false;
}

bool SOctreeBox::HitSegmentWithin(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, float m) const {
    if (ContainsPointWithin(*p0, m) || ContainsPointWithin(*p1, m)) return true;
    for (const SOctreeTri& f : face)
        if (f.HitSegment(p0, p1)) return true;
    return false;
}

// --- Node queries ---

SOctreeNode::~SOctreeNode() {
    Clear();
}

// Deleting the children runs their destructors, which clear them in turn, so the whole subtree
// goes. The pointers are nulled so that a second call, or the destructor afterwards, frees nothing
// twice.
void SOctreeNode::Clear() {
    delete[] children;
    delete[] tris;
    delete[] src;
    children = nullptr;
    tris = nullptr;
    src = nullptr;
    srcCount = 0;
    triCount = 0;
    lastHit = 0;
    ownFaces = false;
}

bool SOctreeNode::SweepSphere(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, float r,
                              D3DXVECTOR3* contact) {
    lastHit = 0;
    if (!children && !tris) return false;
    if (ownFaces ? box.MissesBounds(*p0, *p1, r) || !box.HitSegmentOwnFaces(p0, p1, r)
                 : !box.HitSegmentWithin(p0, p1, r))
        return false;
    bool hit = false;
    if (children) {
        // No early return: every child may still add to the contact.
        for (int i = 0; i < 8; ++i)
            if (children[i].SweepSphere(p0, p1, r, contact)) hit = true;
        return hit;
    }
    // Without a radius this is a plain yes or no, and the contact stays untouched.
    if (r <= 0.0f) {
        for (int i = 0; i < triCount; ++i)
            if (tris[i].HitSegment(p0, p1)) return true;
        return false;
    }
    for (int i = 0; i < triCount; ++i)
        if (tris[i].SweepSphere(p0, p1, r, contact)) {
            lastHit = i;
            hit = true;
        }
    return hit;
}

bool SOctreeNode::HitRadius(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, float r) {
    lastHit = 0;
    if (!children && !tris) return false;
    if (ownFaces ? box.MissesBounds(*p0, *p1, r) || !box.HitSegmentOwnFaces(p0, p1, r)
                 : !box.HitSegmentWithin(p0, p1, r))
        return false;
    if (children) {
        // The first hit settles the answer, so later children are not visited and keep the lastHit
        // of an earlier query.
        for (int i = 0; i < 8; ++i)
            if (children[i].HitRadius(p0, p1, r)) return true;
        return false;
    }
    for (int i = 0; i < triCount; ++i)
        if (tris[i].HitRadius(p0, p1, r)) {
            lastHit = i;
            return true;
        }
    return false;
}

bool SOctreeNode::GetFloor(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, D3DXVECTOR3* floor) {
    lastHit = 0;
    if (!children && !tris) return false;
    if (ownFaces ? box.MissesBounds(*p0, *p1, 0.0f) || !box.HitSegmentOwnFaces(p0, p1, 0.0f)
                 : !box.HitSegment(p0, p1))
        return false;
    bool hit = false;
    if (children) {
        for (int i = 0; i < 8; ++i)
            if (children[i].GetFloor(p0, p1, floor)) hit = true;
        return hit;
    }
    // Each hit is strictly higher than the one before, so lastHit ends on the highest floor this
    // leaf supplied.
    for (int i = 0; i < triCount; ++i)
        if (tris[i].HitFloor(p0, p1, floor)) {
            lastHit = i;
            hit = true;
        }
    return hit;
}

bool SOctreeNode::GetNearestHit(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, D3DXVECTOR3* running,
                                D3DXVECTOR3* foot) {
    lastHit = 0;
    if (!children && !tris) return false;
    if (ownFaces ? box.MissesBounds(*p0, *p1, 0.0f) || !box.HitSegmentOwnFaces(p0, p1, 0.0f)
                 : !box.HitSegment(p0, p1))
        return false;
    bool hit = false;
    if (children) {
        // The running distance carries over from child to child, so a later one must beat what
        // earlier ones found.
        for (int i = 0; i < 8; ++i)
            if (children[i].GetNearestHit(p0, p1, running, foot)) hit = true;
        return hit;
    }
    for (int i = 0; i < triCount; ++i)
        if (tris[i].GetNearestHit(p0, p1, running, foot)) {
            lastHit = i;
            hit = true;
        }
    return hit;
}

// --- Octree queries ---

bool COctree::SweepSphere(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, float r,
                          D3DXVECTOR3* contact, bool clearContact) {
    // Without clearing, new contacts are averaged into the one the caller already holds.
    if (clearContact) *contact = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    return m_Root.SweepSphere(p0, p1, r, contact);
}

bool COctree::HitRadius(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, float r) {
    return m_Root.HitRadius(p0, p1, r);
}

bool COctree::GetFloor(const D3DXVECTOR3* p0, D3DXVECTOR3* p1, D3DXVECTOR3* floor) {
    float lowest = GetLowestHeight();
    // The seed makes only crossings above the bottom of the tree count. It is written even when
    // nothing is hit, so floor->y alone does not show a hit.
    floor->y = lowest;
    if (!(p1->y > lowest)) p1->y = lowest + 0.01f;
    return m_Root.GetFloor(p0, p1, floor);
}

bool COctree::GetNearestHit(const D3DXVECTOR3* p0, D3DXVECTOR3* p1, D3DXVECTOR3* running,
                            D3DXVECTOR3* foot) {
    float lowest = GetLowestHeight();
    // running->y holds a height until the first accepted foot puts a distance there; foot is
    // written only on a hit, so check the result before using either.
    running->y = lowest;
    if (!(p1->y > lowest)) p1->y = lowest + 0.1f;
    return m_Root.GetNearestHit(p0, p1, running, foot);
}
