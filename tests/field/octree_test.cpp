// The collision triangle's tests, the box tests and the octree queries, with a brute-force
// cross-check of every query against all triangles.
#include "octree_fixture.h"
#include <cfloat>
#include <cmath>

namespace {

TEST(OctreeTri, BuildGivesUnitNormalsThatPointIntoTheTriangle) {
    SOctreeTri t = FloorTri(2.0f);
    EXPECT_FLOAT_EQ(t.n.y, 1.0f);
    EXPECT_FLOAT_EQ(t.d, 2.0f);
    EXPECT_EQ(t.reserved, 0u);
    for (const V3& e : {t.eBC, t.eCA, t.eAB}) {
        EXPECT_NEAR(e.x * e.x + e.y * e.y + e.z * e.z, 1.0f, 1e-6f);
        EXPECT_NEAR(e.y, 0.0f, 1e-6f); // upright edge planes of a level triangle
    }
    EXPECT_NEAR(t.dBC, t.eBC.x * t.B.x + t.eBC.y * t.B.y + t.eBC.z * t.B.z, 1e-5f);
    EXPECT_NEAR(t.dCA, t.eCA.x * t.C.x + t.eCA.y * t.C.y + t.eCA.z * t.C.z, 1e-5f);
    EXPECT_TRUE(t.IsInsideEdges(V3(1, 2, 3)));  // centroid side
    EXPECT_FALSE(t.IsInsideEdges(V3(3, 2, 1))); // beyond the long edge
    EXPECT_TRUE(t.IsInsideEdges(V3(0, 2, 2)));  // on the edge A-B: inside
    EXPECT_TRUE(t.IsInsideEdges(V3(2, 2, 2)));  // on the edge C-A: inside
    EXPECT_FALSE(t.IsInsideEdges(V3(-0.01f, 2, 2)));
}

TEST(OctreeTri, SegmentTests) {
    SOctreeTri t = FloorTri(0.0f);
    V3 up(1, 1, 3), down(1, -1, 3);
    EXPECT_TRUE(t.HitSegment(&up, &down));
    V3 touch(1, 0, 3); // an end on the plane counts as crossing
    EXPECT_TRUE(t.HitSegment(&up, &touch));
    V3 above(1, 0.5f, 3);
    EXPECT_FALSE(t.HitSegment(&up, &above));
    V3 outside0(3, 1, 1), outside1(3, -1, 1);
    EXPECT_FALSE(t.HitSegment(&outside0, &outside1));
    // In the plane: 0 / 0 gives no number and no hit.
    V3 in0(0.5f, 0, 3), in1(1.5f, 0, 3.5f);
    EXPECT_FALSE(t.HitSegment(&in0, &in1));
    V3 f(0, -100, 0);
    EXPECT_FALSE(t.HitFloor(&in0, &in1, &f));
}

TEST(OctreeTri, HitFloorKeepsTheFirstOfEqualHeights) {
    SOctreeTri a = FloorTri(1.0f), b = FloorTri(1.0f, -1, -1, 5, 5), low = FloorTri(0.5f);
    V3 p0(1, 5, 3), p1(1, -5, 3), floor(0, -10, 0);
    EXPECT_TRUE(a.HitFloor(&p0, &p1, &floor));
    EXPECT_FLOAT_EQ(floor.y, 1.0f);
    EXPECT_FALSE(b.HitFloor(&p0, &p1, &floor)); // equal height: not replaced
    EXPECT_FALSE(low.HitFloor(&p0, &p1, &floor));
    EXPECT_FLOAT_EQ(floor.y, 1.0f);
}

TEST(OctreeTri, HitRadiusCases) {
    SOctreeTri t = FloorTri(0.0f);
    struct {
        V3 p0, p1;
        float r;
        bool hit;
        const char* what;
    } cases[] = {
        {V3(1, 3, 3), V3(1, 0.4f, 3), 0.5f, true, "foot inside, within the radius"},
        {V3(1, 3, 3), V3(1, 0.6f, 3), 0.5f, false, "both ends farther than the radius"},
        {V3(1, 3, 3), V3(1, -3, 3), 0.5f, true, "crossing: the foot decides"},
        {V3(-0.3f, 0.2f, 2), V3(-0.3f, 0.2f, 2), 0.5f, true, "near the edge A-B"},
        {V3(-0.6f, 0.0f, 2), V3(-0.6f, 0.0f, 2), 0.5f, false, "too far from the edge"},
        {V3(-0.3f, 0.0f, -0.3f), V3(-0.3f, 0.0f, -0.3f), 0.5f, true, "near the vertex A"},
        {V3(9, 0.2f, 9), V3(9, 0.2f, 9), 0.5f, false, "far away"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(t.HitRadius(&c.p0, &c.p1, c.r), c.hit) << c.what;
}

TEST(OctreeTri, SweepSphereFaceAndEdgeContacts) {
    SOctreeTri t = FloorTri(0.0f);
    V3 contact(0, 0, 0);
    V3 p0(1, 1, 3), p1(1, 0.3f, 3);
    ASSERT_TRUE(t.SweepSphere(&p0, &p1, 0.5f, &contact));
    EXPECT_FLOAT_EQ(contact.x, 1.0f);
    EXPECT_FLOAT_EQ(contact.y, 0.5f); // the centre rests r above the face
    EXPECT_FLOAT_EQ(contact.z, 3.0f);

    // Beside the edge A-B (x = 0): resting r away from the edge, level with it.
    contact = V3(0, 0, 0);
    V3 e0(-1, 0, 2), e1(-0.3f, 0, 2);
    ASSERT_TRUE(t.SweepSphere(&e0, &e1, 0.5f, &contact));
    EXPECT_NEAR(contact.x, -0.5f, 1e-6f);
    EXPECT_NEAR(contact.y, 0.0f, 1e-6f);
    EXPECT_NEAR(contact.z, 2.0f, 1e-6f);

    // A second hit averages with a contact that is not empty.
    V3 before = contact;
    ASSERT_TRUE(t.SweepSphere(&p0, &p1, 0.5f, &contact));
    EXPECT_FLOAT_EQ(contact.x, (before.x + 1.0f) * 0.5f);
    EXPECT_FLOAT_EQ(contact.y, (before.y + 0.5f) * 0.5f);

    // The corner region beyond both edge ends of A is no hit; vertices have no test of their own.
    contact = V3(0, 0, 0);
    V3 c0(-0.3f, 0, -0.3f);
    EXPECT_FALSE(t.SweepSphere(&c0, &c0, 0.5f, &contact));
    EXPECT_EQ(contact.x, 0.0f);
    EXPECT_TRUE(t.HitRadius(&c0, &c0, 0.5f)); // the radius test does count the vertex
}

TEST(OctreeTri, AccumulateContactTreatsExactZeroAsEmpty) {
    V3 c(0, 0, 0);
    AccumulateContact(&c, V3(2, 4, 6));
    EXPECT_EQ(c.x, 2.0f);
    AccumulateContact(&c, V3(4, 0, 0));
    EXPECT_EQ(c.x, 3.0f);
    EXPECT_EQ(c.y, 2.0f);
    V3 negZero(-0.0f, 0.0f, -0.0f); // -0 compares equal to 0: still empty
    AccumulateContact(&negZero, V3(8, 8, 8));
    EXPECT_EQ(negZero.x, 8.0f);
}

TEST(OctreeTri, GetNearestHitAcceptsSegmentsFromTheFrontOnly) {
    // A wall at z = 0 facing -z (the camera slides along the inside of the scroll area).
    SOctreeTri wall = MakeTri(V3(0, 0, 0), V3(0, 4, 0), V3(4, 4, 0));
    ASSERT_FLOAT_EQ(wall.n.z, -1.0f);
    V3 p0(1, 3, -2), p1(1, 3, 1), running(0, 0, 0), foot(9, 9, 9);
    ASSERT_TRUE(wall.GetNearestHit(&p0, &p1, &running, &foot));
    EXPECT_FLOAT_EQ(foot.z, 0.0f);
    EXPECT_FLOAT_EQ(foot.x, 1.0f);
    EXPECT_FLOAT_EQ(running.y, 2.0f);
    EXPECT_FALSE(wall.GetNearestHit(&p0, &p1, &running, &foot)); // not farther than the best
    V3 back0(1, 3, 2), back1(1, 3, -1);
    running.y = 0;
    EXPECT_FALSE(wall.GetNearestHit(&back0, &back1, &running, &foot)); // starts behind
}

TEST(OctreeBox, FacesPointOutAndContainIncludesTheSurface) {
    SOctreeBox b;
    b.Set(V3(0, 0, 0), V3(2, 2, 2));
    const V3 outward[6] = {V3(0, 0, -1), V3(1, 0, 0), V3(0, 0, 1),
                           V3(-1, 0, 0), V3(0, 1, 0), V3(0, -1, 0)};
    for (int f = 0; f < 6; ++f)
        for (int k = 0; k < 2; ++k) {
            const V3& n = b.face[2 * f + k].n;
            EXPECT_FLOAT_EQ(n.x, outward[f].x) << f;
            EXPECT_FLOAT_EQ(n.y, outward[f].y) << f;
            EXPECT_FLOAT_EQ(n.z, outward[f].z) << f;
        }
    EXPECT_TRUE(b.ContainsPoint(V3(1, 1, 1)));
    EXPECT_TRUE(b.ContainsPoint(V3(2, 1, 0)));
    EXPECT_FALSE(b.ContainsPoint(V3(2.001f, 1, 1)));
    EXPECT_TRUE(b.ContainsPointWithin(V3(2.4f, 1, 1), 0.5f));
    V3 a(-1, 1, 1), c(3, 1, 1), d(-1, 5, 1), e(3, 5, 1);
    EXPECT_TRUE(b.HitSegment(&a, &c)); // passes through
    EXPECT_FALSE(b.HitSegment(&d, &e));
}

TEST(OctreeBox, TheOwnFacesTestsAnswerAsTheFaceByFaceTests) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-3.0f, 3.0f), side(0.01f, 4.0f), m(-0.5f, 1.0f);
    int refused = 0;
    for (int i = 0; i < 20000; ++i) {
        SOctreeBox b;
        V3 lo(u(rng), u(rng), u(rng));
        float s = side(rng);
        b.Set(lo, lo + V3(s, s, s));
        ASSERT_TRUE(b.HasOwnFaces());
        // Ends near the box's planes, where rounding matters.
        auto near = [&]() {
            V3 p;
            for (int a = 0; a < 3; ++a)
                p[a] = (rng() & 1 ? b.min[a] : b.max[a]) + u(rng) * (rng() & 1 ? 1e-3f : 0.5f);
            return p;
        };
        V3 p0 = near(), p1 = near();
        float margin = m(rng);
        ASSERT_EQ(b.HitSegmentOwnFaces(&p0, &p1, margin), b.HitSegmentWithin(&p0, &p1, margin));
        ASSERT_EQ(b.HitSegmentOwnFaces(&p0, &p1, 0.0f), b.HitSegment(&p0, &p1));
        if (b.MissesBounds(p0, p1, margin)) {
            ++refused;
            ASSERT_FALSE(b.HitSegmentWithin(&p0, &p1, margin)) << i;
            if (margin <= 0.0f) {
                ASSERT_FALSE(b.HitSegment(&p0, &p1)) << i;
            }
        }
    }
    EXPECT_GT(refused, 1000);
    SOctreeBox b;
    b.Set(V3(0, 0, 0), V3(1, 1, 1));
    b.face[3].A.x += 0.5f; // a stored face that is not the box's own
    EXPECT_FALSE(b.HasOwnFaces());
}

// --- Queries of whole octrees ---

TEST(Octree, GetFloorRaisesALowEndAndReportsNoCrossing) {
    auto o = Build({SrcTri(V3(0, 2, 0), V3(0, 2, 4), V3(4, 2, 4))});
    ASSERT_TRUE(o);
    float lowest = o->GetLowestHeight();
    EXPECT_FLOAT_EQ(lowest, 1.0f); // bounds grown by 1
    V3 p0(1, 5, 3), p1(1, -50, 3), floor(7, 0, 7);
    ASSERT_TRUE(o->GetFloor(&p0, &p1, &floor));
    EXPECT_FLOAT_EQ(p1.y, lowest + 0.01f);
    EXPECT_FLOAT_EQ(floor.y, 2.0f);
    V3 q0(3, 5, 1), q1(3, -5, 1); // beside the triangle
    floor = V3(7, 0, 7);
    EXPECT_FALSE(o->GetFloor(&q0, &q1, &floor));
    EXPECT_FLOAT_EQ(floor.y, lowest);
    EXPECT_FLOAT_EQ(floor.x, 7.0f);
}

// A 45-degree ramp 2 wide and 10 long rising 10: its y and z extents tie above x. The root cube
// must hold all of it, so floor probes along it hit where a scan of the triangles hits.
TEST(Octree, ARampWhoseHeightAndLengthTieIsFoundAlongItsLength) {
    const std::vector<SOctreeSrcTri> ramp = {SrcTri(V3(0, 0, 0), V3(0, 10, 10), V3(2, 10, 10)),
                                             SrcTri(V3(0, 0, 0), V3(2, 10, 10), V3(2, 0, 0))};
    auto o = Build(ramp);
    ASSERT_TRUE(o);
    const std::vector<SOctreeTri> tris = AsTris(ramp);
    for (float z : {1.0f, 5.0f, 8.0f, 9.5f}) {
        V3 top(1, 20, z), bottom(1, -5, z), floor;
        const bool hit = o->GetFloor(&top, &bottom, &floor);
        V3 b1(1, -5, z), bf(0, o->GetLowestHeight(), 0);
        bool scan = false;
        for (const auto& t : tris)
            scan |= t.HitFloor(&top, &b1, &bf);
        ASSERT_TRUE(scan) << z;
        EXPECT_TRUE(hit) << "z " << z;
        if (hit) {
            EXPECT_NEAR(floor.y, z, 1e-3f) << z;
        }
    }
}

TEST(Octree, SweepSphereWithRadiusZeroIsASegmentTest) {
    auto o = Build({SrcTri(V3(0, 0, 0), V3(0, 0, 4), V3(4, 0, 4))});
    V3 contact(5, 5, 5), p0(1, 1, 3), p1(1, -1, 3);
    EXPECT_TRUE(o->SweepSphere(&p0, &p1, 0.0f, &contact, false));
    EXPECT_EQ(contact.x, 5.0f); // left as it was
    EXPECT_TRUE(o->SweepSphere(&p0, &p1, 0.0f, &contact, true));
    EXPECT_EQ(contact.x, 0.0f);
    EXPECT_EQ(contact.y, 0.0f); // zeroed, never set
    V3 h0(1, 1, 3), h1(1, 0.2f, 3);
    EXPECT_FALSE(o->SweepSphere(&h0, &h1, 0.0f, &contact, true));
    EXPECT_TRUE(o->SweepSphere(&h0, &h1, 0.5f, &contact, true));
    EXPECT_FLOAT_EQ(contact.y, 0.5f);
}

TEST(Octree, EmptyMeshGivesAnEmptyRootThatAnswersNo) {
    std::vector<uint8_t> bytes;
    auto o = Build({}, OCTREE_BUILD_SAVE, &bytes);
    ASSERT_TRUE(o);
    EXPECT_FALSE(o->m_Root.IsInner());
    EXPECT_FALSE(o->m_Root.IsLeaf());
    EXPECT_EQ(bytes.size(), OCTREE_EMPTY_NODE_BYTES);
    V3 p0(0, 5, 0), p1(0, -5, 0), f, c;
    EXPECT_FALSE(o->GetFloor(&p0, &p1, &f));
    EXPECT_FALSE(o->SweepSphere(&p0, &p1, 0.5f, &c, true));
    EXPECT_FALSE(o->HitRadius(&p0, &p1, 0.5f));
    auto back = Load(bytes);
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->m_Root.IsInner());
}

TEST(Octree, SampleMapFeatures) {
    auto o = Build(SampleMoveTris());
    ASSERT_TRUE(o);
    struct {
        float x, z, y;
        const char* what;
    } floors[] = {
        {0, 10, 0.0f, "flat ground"},
        {-6, 6, 0.5f, "the step"},
        {-13, 6, 0.8f, "the ledge"},
        {11, 6, 0.5f, "half way up the ramp"},
        {16, 6, 1.0f, "the ramp's top"},
        {-14, -14, -5.0f, "the pit's floor"},
        {12, -14, -1.0f, "the pool's floor"},
        {4, 1, 0.0f, "in front of the wall"},
        {4, -1.75f, 1.0f, "on top of the wall"},
    };
    for (const auto& f : floors) {
        V3 p0(f.x, 10, f.z), p1(f.x, -10, f.z), out;
        ASSERT_TRUE(o->GetFloor(&p0, &p1, &out)) << f.what;
        EXPECT_NEAR(out.y, f.y, 1e-4f) << f.what;
    }
    // The dense spot: the cone's apex is the highest point there.
    V3 p0(4, 10, 14), p1(4, -10, 14), out;
    ASSERT_TRUE(o->GetFloor(&p0, &p1, &out));
    EXPECT_NEAR(out.y, 0.3f, 1e-4f);
    // The wall stops a sphere walking into it; open ground does not.
    V3 c, w0(4, 0.5f, -3), w1(4, 0.5f, -2.2f);
    EXPECT_TRUE(o->SweepSphere(&w0, &w1, 0.5f, &c, true));
    EXPECT_NEAR(c.z, -2.5f, 1e-4f);
    V3 g0(-2, 0.6f, 12), g1(-2, 0.6f, 12.5f);
    EXPECT_FALSE(o->SweepSphere(&g0, &g1, 0.5f, &c, true));
}

// Every query against a scan of all triangles on random segments and spheres. The box tests
// only let a query see triangles near the segment, so for the sphere and radius queries the
// scan is held to triangles whose nearest point lies within the radius of the end point.
void CrossCheck(const std::vector<SOctreeSrcTri>& src, const V3& lo, const V3& hi, int rounds,
                unsigned seed, int mode = OCTREE_BUILD_SAVE) {
    auto o = Build(src, mode);
    ASSERT_TRUE(o);
    std::vector<SOctreeTri> tris = AsTris(src);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> ux(lo.x, hi.x), uy(lo.y, hi.y), uz(lo.z, hi.z),
        step(-0.3f, 0.3f), radius(0.2f, 1.0f);
    int floors = 0, spheres = 0, radii = 0;
    for (int n = 0; n < rounds; ++n) {
        // Floor: a vertical probe as the movement makes it.
        V3 top(ux(rng), hi.y, uz(rng)), bottom(top.x, lo.y - 2.0f, top.z);
        V3 b1 = bottom, floor;
        bool hit = o->GetFloor(&top, &b1, &floor);
        V3 bf(0, o->GetLowestHeight(), 0);
        bool bhit = false;
        for (const auto& t : tris)
            bhit |= t.HitFloor(&top, &b1, &bf);
        ASSERT_EQ(hit, bhit) << "floor at " << top.x << ", " << top.z;
        if (hit) {
            EXPECT_EQ(floor.y, bf.y);
            ++floors;
        }
        // A segment of any direction, radius 0.
        V3 s0(ux(rng), uy(rng), uz(rng)), s1(ux(rng), uy(rng), uz(rng)), c;
        bool seg = o->SweepSphere(&s0, &s1, 0.0f, &c, true);
        bool bseg = false;
        for (const auto& t : tris)
            bseg |= t.HitSegment(&s0, &s1);
        ASSERT_EQ(seg, bseg) << n;
        // A short step of a sphere.
        float r = radius(rng);
        V3 p1(ux(rng), uy(rng), uz(rng)), p0 = p1 + V3(step(rng), step(rng), step(rng));
        bool sph = o->SweepSphere(&p0, &p1, r, &c, true);
        bool near = false, any = false;
        V3 bc(0, 0, 0);
        for (const auto& t : tris) {
            any |= t.SweepSphere(&p0, &p1, r, &bc);
            near |= DistanceToTriangle(p1, t) < r * 0.999f && t.SweepSphere(&p0, &p1, r, &bc);
        }
        if (sph) ++spheres;
        ASSERT_TRUE(!sph || any) << "octree sphere hit that no triangle makes, " << n;
        ASSERT_TRUE(!near || sph) << "octree missed a sphere contact, " << n;
        bool rad = o->HitRadius(&p0, &p1, r);
        bool rnear = false, rany = false;
        for (const auto& t : tris) {
            bool h = t.HitRadius(&p0, &p1, r);
            rany |= h;
            rnear |= h && DistanceToTriangle(p1, t) < r * 0.999f;
        }
        if (rad) ++radii;
        ASSERT_TRUE(!rad || rany) << n;
        ASSERT_TRUE(!rnear || rad) << n;
        // Nearest hit: what the octree accepts, a triangle accepts; never farther than the scan.
        V3 run, foot, brun(0, o->GetLowestHeight(), 0), bfoot;
        V3 q1 = s1;
        bool nh = o->GetNearestHit(&s0, &q1, &run, &foot);
        bool bnh = false;
        for (const auto& t : tris)
            bnh |= t.GetNearestHit(&s0, &q1, &brun, &bfoot);
        ASSERT_TRUE(!nh || bnh) << n;
        if (nh) {
            EXPECT_LE(run.y, brun.y);
        }
    }
    // The probes must have met the geometry often enough to mean something.
    EXPECT_GT(floors, rounds / 4);
    EXPECT_GT(spheres, rounds / 50);
    EXPECT_GT(radii, rounds / 50);
}

TEST(Octree, CrossCheckOnTheSampleMap) {
    CrossCheck(SampleMoveTris(), V3(-21, -6, -21), V3(21, 2, 21), 3000, 1);
}

TEST(Octree, CrossCheckOnTheSampleMapFlagged) {
    // One leaf a triangle, leaf boxes fitted to their own triangles: still every crossing.
    CrossCheck(SampleMoveTris(), V3(-21, -6, -21), V3(21, 2, 21), 2000, 4,
               OCTREE_BUILD_SAVE_FLAGGED);
}

TEST(Octree, CrossCheckOnARandomSoup) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(-30.0f, 30.0f), d(-3.0f, 3.0f);
    std::vector<SOctreeSrcTri> src;
    while (src.size() < 3000) {
        V3 a(pos(rng), pos(rng) * 0.2f, pos(rng));
        V3 b = a + V3(d(rng), d(rng), d(rng)), c = a + V3(d(rng), d(rng), d(rng));
        V3 n;
        CalcTriNormal(&a, &b, &c, &n);
        if (n.x == 0 && n.y == 0 && n.z == 0) continue; // no degenerate triangles
        src.push_back(SrcTri(a, b, c));
    }
    CrossCheck(src, V3(-32, -8, -32), V3(32, 8, 32), 3000, 2);
}

} // namespace
