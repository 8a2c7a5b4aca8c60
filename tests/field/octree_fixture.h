// Helpers of the octree tests: triangle sets, built and loaded octrees, and the brute-force
// scans that the octree queries must agree with.
#pragma once
#include "field/octree.h"
#include "field/octree_build.h"
#include "tools/octree_writer.h"
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <vector>

using V3 = D3DXVECTOR3;

inline SOctreeSrcTri SrcTri(const V3& a, const V3& b, const V3& c) {
    return SOctreeSrcTri{{a, b, c}, 0};
}

inline SOctreeTri MakeTri(const V3& a, const V3& b, const V3& c) {
    SOctreeTri t;
    t.Set(a, b, c);
    return t;
}

// A floor triangle at height y facing up: (x0, z0), (x0, z1), (x1, z1).
inline SOctreeTri FloorTri(float y, float x0 = 0, float z0 = 0, float x1 = 4, float z1 = 4) {
    // AB x AC has y = (z1 - z0) * (x1 - x0), 16 for the defaults, so the normal points up as long
    // as x1 > x0 and z1 > z0.
    return MakeTri(V3(x0, y, z0), V3(x0, y, z1), V3(x1, y, z1));
}

// The triangles come by value, so one set can be built repeatedly. The buffer dies on return while
// tests go on querying the tree, so the tree must not point into it; the same holds for the bytes
// in Load.
inline std::unique_ptr<COctree> Build(std::vector<SOctreeSrcTri> tris, int mode = OCTREE_BUILD_SAVE,
                                      std::vector<uint8_t>* bytes = nullptr) {
    std::vector<uint8_t> buf(16 << 20);
    for (auto& t : tris)
        t.placed = 0;
    COctree* o = COctree::Create(tris.data(), static_cast<int>(tris.size()), buf.data(),
                                 static_cast<DWORD>(buf.size()), mode, nullptr);
    // Cut to the octree's own size, because the reader refuses even one byte after it.
    if (bytes && o) bytes->assign(buf.begin(), buf.begin() + o->m_dwBytes);
    return std::unique_ptr<COctree>(o);
}

inline std::unique_ptr<COctree> Load(std::vector<uint8_t> bytes) {
    return std::unique_ptr<COctree>(COctree::Create(
        nullptr, 0, bytes.data(), static_cast<DWORD>(bytes.size()), OCTREE_LOAD, nullptr));
}

inline std::vector<SOctreeSrcTri> SampleMoveTris() {
    STriangleLists lists;
    std::string err;
    // ASSERT_TRUE can't be used in a function that returns a value, so a failed read is recorded
    // and the test goes on with whatever the lists hold.
    EXPECT_TRUE(
        ReadTriangleListFile(std::string(KT4_SOURCE_DIR) + "/sample/map/features.tri", &lists, &err))
        << err;
    return lists.move;
}

inline std::vector<SOctreeTri> AsTris(const std::vector<SOctreeSrcTri>& src) {
    std::vector<SOctreeTri> out;
    for (const auto& s : src)
        out.push_back(MakeTri(s.v[0], s.v[1], s.v[2]));
    return out;
}

// Closest point of a triangle to p.
inline V3 ClosestOnTriangle(const V3& p, const V3& a, const V3& b, const V3& c) {
    auto dot = [](const V3& u, const V3& v) { return u.x * v.x + u.y * v.y + u.z * v.z; };
    V3 ab = b - a, ac = c - a, ap = p - a;
    float d1 = dot(ab, ap), d2 = dot(ac, ap);
    // Vertex regions are tested before edges, and the face comes last. For p (-0.3, 0, 2) and the
    // default FloorTri at height 0, d1 = 8, d3 = -8 and vc = -19.2, so edge AB answers with a + ab
    // * 8/16 = (0, 0, 2).
    if (d1 <= 0 && d2 <= 0) return a;
    V3 bp = p - b;
    float d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return b;
    float vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return a + ab * (d1 / (d1 - d3));
    V3 cp = p - c;
    float d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return c;
    float vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return a + ac * (d2 / (d2 - d6));
    float va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
        return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    // The sum is the squared length of ab x ac, so the triangle must have an area.
    float denom = 1.0f / (va + vb + vc);
    return a + ab * (vb * denom) + ac * (vc * denom);
}

inline float DistanceToTriangle(const V3& p, const SOctreeTri& t) {
    V3 q = ClosestOnTriangle(p, t.A, t.B, t.C);
    V3 d = p - q;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}
