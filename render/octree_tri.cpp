/*
 * Turns three corners into a face plane and three edge planes, so that the collision tests on one
 * triangle become signed distances and dot products. The planes are stored, so Set, or Build once
 * the corners and n are filled in, must run before a test. The tests reject a path whose ends lie
 * strictly on one side of the face (farther than the radius, where there is one), then pick a
 * point for the path and let IsInsideEdges decide. HitRadius and SweepSphere fall back to the
 * triangle's border.
 */
#include "render/octree_tri.h"
#include "render/vec_math.h"
#include <cfloat>
#include <cmath>

void CalcTriNormal(const D3DXVECTOR3* a, const D3DXVECTOR3* b, const D3DXVECTOR3* c,
                   D3DXVECTOR3* n) {
    D3DXVECTOR3 ab = *a - *b, bc = *b - *c;
    D3DXVec3Cross(n, &ab, &bc);
    D3DXVec3Normalize(n, n);
}

void SOctreeTri::Build() {
    // Stepping by n makes each edge plane stand upright on the face, and the argument orders below
    // turn its normal inwards. n must already be a unit vector.
    D3DXVECTOR3 bn = B + n, cn = C + n;
    CalcTriNormal(&C, &B, &bn, &eBC);
    CalcTriNormal(&C, &cn, &A, &eCA);
    CalcTriNormal(&bn, &B, &A, &eAB);
    dBC = D3DXVec3Dot(&eBC, &bn);
    dCA = D3DXVec3Dot(&eCA, &cn);
    dAB = D3DXVec3Dot(&eAB, &bn);
}

void SOctreeTri::Set(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c) {
    A = a, B = b, C = c;
    CalcTriNormal(&a, &b, &c, &n);
    d = D3DXVec3Dot(&n, &a);
    reserved = 0;
    Build();
}

bool SOctreeTri::IsInsideEdges(const D3DXVECTOR3& p) const {
    return D3DXVec3Dot(&eBC, &p) - dBC >= 0.f && D3DXVec3Dot(&eCA, &p) - dCA >= 0.f &&
           D3DXVec3Dot(&eAB, &p) - dAB >= 0.f;
}

D3DXVECTOR3 IntersectLinePlane(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& n,
                               const D3DXVECTOR3& q) {
    D3DXVECTOR3 qa = q - a, ba = b - a;
    float t = D3DXVec3Dot(&n, &qa) / D3DXVec3Dot(&n, &ba);
    return a + ba * t;
}

void AccumulateContact(D3DXVECTOR3* contact, const D3DXVECTOR3& c) {
    if (contact->x != 0.f || contact->y != 0.f || contact->z != 0.f)
        *contact = (*contact + c) * 0.5f;
    else
        *contact = c;
}

static bool SameStrictSide(float s0, float s1) {
    return (s0 > 0.f && s1 > 0.f) || (s0 < 0.f && s1 < 0.f);
}

bool SOctreeTri::HitSegment(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1) const {
    if (SameStrictSide(Side(*p0), Side(*p1))) return false;
    // A segment lying in the plane divides 0 by 0 here; the NaN then fails the >= tests and gives
    // no hit.
    D3DXVECTOR3 c = IntersectLinePlane(*p0, *p1, n, A);
    return IsInsideEdges(c);
}

bool SOctreeTri::HitFloor(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, D3DXVECTOR3* floor) const {
    if (SameStrictSide(Side(*p0), Side(*p1))) return false;
    D3DXVECTOR3 c = IntersectLinePlane(*p0, *p1, n, A);
    if (!IsInsideEdges(c) || !(c.y > floor->y)) return false;
    *floor = c;
    return true;
}

bool SOctreeTri::HitRadius(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, float r) const {
    const D3DXVECTOR3* v[3] = {&A, &B, &C};
    for (const D3DXVECTOR3* q : v) {
        D3DXVECTOR3 d3 = *q - *p1;
        if (D3DXVec3Length(&d3) < r) return true;
    }
    float s0 = Side(*p0), s1 = Side(*p1);
    if (SameStrictSide(s0, s1) && std::fabs(s0) >= r && std::fabs(s1) >= r) return false;
    D3DXVECTOR3 below = *p1 - n;
    D3DXVECTOR3 f = IntersectLinePlane(*p1, below, n, A);
    // The foot of the perpendicular counts even when p1 is farther than r, because the path
    // crossed the face or came near it.
    if (IsInsideEdges(f)) return true;
    if (std::fabs(s1) > r) return false;
    D3DXVECTOR3 corners[3] = {A, B, C};
    return IsNearPolygonEdge(p1, corners, 3, r);
}

bool SOctreeTri::SweepSphere(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, float r,
                             D3DXVECTOR3* contact) const {
    float s0 = Side(*p0), s1 = Side(*p1);
    if (SameStrictSide(s0, s1) && std::fabs(s0) >= r && std::fabs(s1) >= r) return false;
    // The centre is moved along n to stand r in front of the face: s1 = 0.2 and r = 0.5 move it
    // 0.3 outwards.
    D3DXVECTOR3 c = *p1 - n * (s1 - r);
    if (IsInsideEdges(c)) {
        AccumulateContact(contact, c);
        return true;
    }
    if (std::fabs(s1) > r) return false;
    const D3DXVECTOR3 entry = *contact;
    const D3DXVECTOR3* edges[3][2] = {{&A, &B}, {&B, &C}, {&C, &A}};
    float best = FLT_MAX;
    bool hit = false;
    for (auto& e : edges) {
        D3DXVECTOR3 ab = *e[1] - *e[0], pa = *p1 - *e[0];
        float t = D3DXVec3Dot(&pa, &ab) / D3DXVec3LengthSq(&ab);
        if (!(t >= 0.f && t <= 1.f)) continue;
        D3DXVECTOR3 q = *e[0] + ab * t;
        D3DXVECTOR3 pq = *p1 - q;
        float dist = D3DXVec3Length(&pq);
        if (dist < r && dist < best) {
            // A nearer edge starts again from the entry value, so just the nearest one is averaged
            // in.
            best = dist;
            *contact = entry;
            D3DXVECTOR3 dir;
            D3DXVec3Normalize(&dir, &pq);
            AccumulateContact(contact, q + dir * r);
            hit = true;
        }
    }
    return hit;
}
