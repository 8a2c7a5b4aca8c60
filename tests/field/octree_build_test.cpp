// Building octrees, their file form, and the reader's refusals.
#include "octree_fixture.h"
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

// n small triangles in a box of side below 20.
std::vector<SOctreeSrcTri> SmallTris(int n) {
    std::vector<SOctreeSrcTri> v;
    for (int i = 0; i < n; ++i) {
        // Integer division moves to a new row every 16 triangles, so no two share a first vertex.
        // With 161 the box is widest in x, 0 to 15.4, or 17.4 once grown by 1 at each end, so only
        // the count can force a split.
        float x = static_cast<float>(i % 16), z = static_cast<float>(i / 16) * 0.5f;
        v.push_back(SrcTri(V3(x, 0, z), V3(x, 0, z + 0.4f), V3(x + 0.4f, 0, z + 0.4f)));
    }
    return v;
}

// Counts stored copies by exact comparison of the first vertex, so the result equals the number of
// leaves only if no two source triangles start at the same point.
int CountLeavesHolding(const SOctreeNode& n, const V3& a) {
    int count = 0;
    if (n.children)
        for (int i = 0; i < 8; ++i)
            count += CountLeavesHolding(n.children[i], a);
    for (int i = 0; i < n.triCount; ++i)
        if (n.tris[i].A.x == a.x && n.tris[i].A.y == a.y && n.tris[i].A.z == a.z) ++count;
    return count;
}

// A root without children has depth 0, and each level of children adds 1, which is the scale
// OCTREE_BUILD_MAX_DEPTH is compared on.
int Depth(const SOctreeNode& n) {
    int d = 0;
    if (n.children)
        for (int i = 0; i < 8; ++i)
            d = std::max(d, 1 + Depth(n.children[i]));
    return d;
}

TEST(OctreeBuild, RootBoxIsTheBoundsGrownAndCubedFromTheMinimum) {
    // The bounds 10 x 2 x 4 grow by 1 at each end to 12 x 4 x 6. The largest side, 12, is then
    // laid off from the minimum, -1, on every axis.
    auto o = Build({SrcTri(V3(0, 0, 0), V3(10, 2, 0), V3(0, 1, 4))});
    const SOctreeBox& b = o->m_Root.box;
    EXPECT_FLOAT_EQ(b.min.x, -1);
    EXPECT_FLOAT_EQ(b.min.y, -1);
    EXPECT_FLOAT_EQ(b.min.z, -1);
    EXPECT_FLOAT_EQ(b.max.x, 11); // side 12 from the x extent, on every axis
    EXPECT_FLOAT_EQ(b.max.y, 11);
    EXPECT_FLOAT_EQ(b.max.z, 11);
    SOctreeBox c;
    c.min = V3(0, 0, 0), c.max = V3(2, 5, 5); // y and z tie above x: the cube holds them both
    c.MakeCube();
    EXPECT_FLOAT_EQ(c.max.x, 5);
    EXPECT_FLOAT_EQ(c.max.z, 5);
    // The first MakeCube changed max to 5 on every axis, so it is set again. This time y alone is
    // largest and z must follow it to 6.
    c.max = V3(2, 6, 5);
    c.MakeCube();
    EXPECT_FLOAT_EQ(c.max.z, 6);
}

TEST(OctreeBuild, OneHundredSixtyTrianglesStayInOneLeafAndOneMoreSplits) {
    auto leaf = Build(SmallTris(160));
    ASSERT_TRUE(leaf->m_Root.IsLeaf());
    EXPECT_EQ(leaf->m_Root.triCount, 160);
    auto inner = Build(SmallTris(161));
    EXPECT_TRUE(inner->m_Root.IsInner());
    // A wide box splits whatever it holds.
    auto wide = Build({SrcTri(V3(0, 0, 0), V3(25, 0, 0), V3(0, 0, 1))});
    // One triangle is far below the count limit, so its box alone causes this split: 25 grown to
    // 27, whose half is the 13.5 expected of the children below.
    EXPECT_TRUE(wide->m_Root.IsInner());
    SOctreeBox kids[8];
    wide->m_Root.box.Split8(kids);
    // Child 4i + 2j + k: 5 is the upper x half, lower y half, upper z half.
    EXPECT_FLOAT_EQ(kids[5].min.x, wide->m_Root.box.min.x + 13.5f);
    EXPECT_FLOAT_EQ(kids[5].min.y, wide->m_Root.box.min.y);
    EXPECT_FLOAT_EQ(kids[5].min.z, wide->m_Root.box.min.z + 13.5f);
    EXPECT_FLOAT_EQ(kids[5].max.x, wide->m_Root.box.max.x);
}

TEST(OctreeBuild, FlaggedModePutsATriangleInItsFirstLeafOnly) {
    // A long thin triangle that crosses many leaves of a 42-unit root.
    std::vector<SOctreeSrcTri> tris = {SrcTri(V3(0, 0, 0), V3(40, 0, 0.5f), V3(0, 0, 1))};
    auto every = Build(tris, OCTREE_BUILD_SAVE);
    auto first = Build(tris, OCTREE_BUILD_SAVE_FLAGGED);
    // The default mode stores a copy in every leaf the triangle touches. Without this check the
    // count of 1 in the flagged mode would prove nothing.
    EXPECT_GT(CountLeavesHolding(every->m_Root, V3(0, 0, 0)), 1);
    EXPECT_EQ(CountLeavesHolding(first->m_Root, V3(0, 0, 0)), 1);
    // The flagged leaf's box is fitted to its own triangle, cubed, so it reaches past its octant,
    // and the refit grows the root to hold it.
    EXPECT_GE(first->m_Root.box.max.x, 41.0f);
}

TEST(OctreeBuild, ATriangleOnABoxFaceTouchesTheBox) {
    SOctreeBox b;
    // The first triangle lies exactly in the top face, y = 4, and counts as touching; 0.01 higher
    // it does not. The last one has its long edge on x + z = 15 while the box reaches only 8, so
    // not even an edge enters the box.
    b.Set(V3(0, 0, 0), V3(4, 4, 4));
    EXPECT_TRUE(b.TouchesTriangle(SrcTri(V3(1, 4, 1), V3(1, 4, 2), V3(2, 4, 2))));
    EXPECT_FALSE(b.TouchesTriangle(SrcTri(V3(1, 4.01f, 1), V3(1, 4.01f, 2), V3(2, 4.01f, 2))));
    // Passing through without a vertex inside.
    EXPECT_TRUE(b.TouchesTriangle(SrcTri(V3(-5, 2, -5), V3(-5, 2, 20), V3(20, 2, -5))));
}

TEST(OctreeBuild, TriTriOverlapCases) {
    // The fixed triangle lies in y = 0 and covers x >= 0, z >= 0, x + z <= 4. The piercing case
    // meets that plane from (1, 1) to (1.5, 1) in x and z, inside it; the one beside meets it from
    // x + z = 10 on, well outside.
    V3 a(0, 0, 0), b(4, 0, 0), c(0, 0, 4);
    struct {
        V3 u0, u1, u2;
        bool overlap;
        const char* what;
    } cases[] = {
        {V3(1, -1, 1), V3(1, 1, 1), V3(2, 1, 1), true, "pierces"},
        {V3(1, 1, 1), V3(1, 2, 1), V3(2, 2, 1), false, "above"},
        {V3(5, -1, 5), V3(5, 1, 5), V3(6, 1, 5), false, "beside the plane's crossing"},
        {V3(1, 0, 1), V3(2, 0, 1), V3(1, 0, 2), true, "coplanar inside"},
        {V3(5, 0, 5), V3(6, 0, 5), V3(5, 0, 6), false, "coplanar apart"},
        {V3(3, 0, -1), V3(3, 0, 2), V3(5, 0, -1), true, "coplanar crossing edges"},
        {V3(0, 0, 0), V3(-1, 1, -1), V3(-1, -1, -1), true, "sharing a vertex"},
    };
    for (const auto& t : cases)
        EXPECT_EQ(TriTriOverlap(&a, &b, &c, &t.u0, &t.u1, &t.u2), t.overlap) << t.what;
}

TEST(OctreeBuild, TrianglesSharingOnePointStopAtTheDepthCap) {
    // 400 slivers around one point: every box holding the point holds them all.
    std::vector<SOctreeSrcTri> fan;
    for (int i = 0; i < 400; ++i) {
        // 400 steps of 0.0157 make 6.28 radians, just short of a full turn. Splitting can't thin
        // out the slivers at the shared point, and 400 is over the leaf limit of 160, so only the
        // depth cap ends the recursion there.
        float a0 = i * 0.0157f, a1 = (i + 1) * 0.0157f;
        fan.push_back(SrcTri(V3(1, 0, 1), V3(1 + 5 * std::cos(a0), 0, 1 + 5 * std::sin(a0)),
                             V3(1 + 5 * std::cos(a1), 0, 1 + 5 * std::sin(a1))));
    }
    std::vector<uint8_t> bytes;
    auto o = Build(fan, OCTREE_BUILD_SAVE, &bytes);
    ASSERT_TRUE(o);
    EXPECT_LE(Depth(o->m_Root), OCTREE_BUILD_MAX_DEPTH);
    auto back = Load(bytes);
    ASSERT_TRUE(back);
    // The probe goes straight through the shared vertex, into the deepest part of the tree, after
    // a trip through the file form.
    V3 p0(1, 3, 1), p1(1, -3, 1), f;
    EXPECT_TRUE(back->GetFloor(&p0, &p1, &f));
}

TEST(OctreeBuild, WriteReadAnswersIdentically) {
    for (int mode : {OCTREE_BUILD_SAVE, OCTREE_BUILD_SAVE_FLAGGED}) {
        std::vector<uint8_t> bytes;
        auto built = Build(SampleMoveTris(), mode, &bytes);
        ASSERT_TRUE(built && built->m_bFits);
        auto loaded = Load(bytes);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(built->GetLowestHeight(), loaded->GetLowestHeight());
        // The fixed seed gives both modes the same 500 probes, each dropping by 1 with a drift of
        // at most 1.05 in x and z.
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> u(-21.0f, 21.0f), h(-6.0f, 3.0f);
        for (int i = 0; i < 500; ++i) {
            V3 p0(u(rng), h(rng), u(rng)), p1 = p0 + V3(u(rng) * 0.05f, -1.0f, u(rng) * 0.05f);
            // GetFloor may raise the end point it is given, so each tree gets its own copy and p1
            // stays unchanged for the sweeps below.
            V3 a1 = p1, b1 = p1, fa, fb, ca, cb;
            ASSERT_EQ(built->GetFloor(&p0, &a1, &fa), loaded->GetFloor(&p0, &b1, &fb));
            // Only y is compared because a miss sets y to the lowest height but leaves x as it
            // was, and these vectors start without values.
            EXPECT_EQ(fa.y, fb.y);
            // Passing true zeroes the contact first, so the comparison also holds on a miss.
            // Contacts are averaged one after another, which makes the result depend on triangle
            // order; exact equality therefore also needs the loaded leaves to keep their order.
            ASSERT_EQ(built->SweepSphere(&p0, &p1, 0.5f, &ca, true),
                      loaded->SweepSphere(&p0, &p1, 0.5f, &cb, true));
            EXPECT_EQ(ca.x, cb.x);
            EXPECT_EQ(ca.y, cb.y);
            EXPECT_EQ(ca.z, cb.z);
            EXPECT_EQ(built->HitRadius(&p0, &p1, 0.4f), loaded->HitRadius(&p0, &p1, 0.4f));
        }
    }
}

TEST(OctreeBuild, ABuildThatDoesNotFitItsBufferKeepsItsTreeAndWritesNothing) {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char dir[] = "/tmp/kt4_oct_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/small.oct";
    // The temporary stream closes at the end of this statement, so the old content is on disk
    // before Create runs.
    std::ofstream(path) << "old";
    auto tris = SampleMoveTris();
    std::vector<uint8_t> buf(4096);
    // Create is called directly because Build always supplies a 16 MB buffer and no path.
    std::unique_ptr<COctree> o(COctree::Create(tris.data(), static_cast<int>(tris.size()),
                                               buf.data(), static_cast<DWORD>(buf.size()),
                                               OCTREE_BUILD_SAVE, path.c_str()));
    ASSERT_TRUE(o);
    EXPECT_FALSE(o->m_bFits);
    EXPECT_FALSE(o->m_bSaved);
    // m_dwBytes reports the size the octree needs, not what was stored, so a caller can tell how
    // large a buffer to bring.
    EXPECT_GT(o->m_dwBytes, buf.size());
    std::ifstream f(path);
    std::string kept;
    f >> kept;
    EXPECT_EQ(kept, "old");
    V3 p0(0, 5, 0), p1(0, -5, 0), fl;
    EXPECT_TRUE(o->GetFloor(&p0, &p1, &fl));
    std::filesystem::remove_all(dir);
}

TEST(OctreeBuild, ReaderRefusesWhatDoesNotFit) {
    std::vector<uint8_t> good;
    // 200 triangles exceed the leaf limit, so the root is inner. Its x range -1 to 16.4 halves at
    // 7.7, which gives child 0 columns 0 to 7 of 13 rows: 104 triangles, few enough for a leaf.
    ASSERT_TRUE(Build(SmallTris(200), OCTREE_BUILD_SAVE, &good));
    ASSERT_TRUE(Load(good));
    // Each case damages a fresh copy of the good bytes, so a refusal can only come from that one
    // change.
    auto with = [&](auto change) {
        std::vector<uint8_t> b = good;
        change(b);
        return b;
    };
    auto putInt = [](std::vector<uint8_t>& b, size_t at, int32_t v) {
        std::memcpy(b.data() + at, &v, 4);
    };
    // The root is inner: its first child starts after its kind and box.
    const size_t child0 = 4 + OCTREE_BOX_BYTES;
    int32_t child0Kind;
    std::memcpy(&child0Kind, good.data() + child0, 4);
    ASSERT_EQ(child0Kind, OCTREE_KIND_LEAF);
    // A leaf stores its triangle count right after its kind and box.
    const size_t child0Count = child0 + 4 + OCTREE_BOX_BYTES;
    // The two oversized counts differ: 0x7FFFFFFF overflows 32 bits once multiplied by the size of
    // a triangle, while 1000000 is simply more than the data holds.
    struct {
        std::vector<uint8_t> bytes;
        const char* what;
    } bad[] = {
        {{}, "nothing"},
        {with([](auto& b) { b.resize(3); }), "shorter than a kind"},
        {with([](auto& b) { b.resize(100); }), "a cut box"},
        {with([](auto& b) { b.pop_back(); }), "one byte short"},
        {with([](auto& b) { b.push_back(0); }), "a byte past the octree"},
        {with([&](auto& b) { putInt(b, 0, 3); }), "an unknown kind"},
        {with([&](auto& b) { putInt(b, child0, -1); }), "a negative kind"},
        {with([&](auto& b) { putInt(b, child0Count, -5); }), "a negative count"},
        {with([&](auto& b) { putInt(b, child0Count, 0x7FFFFFFF); }), "a count past the end"},
        {with([&](auto& b) { putInt(b, child0Count, 1000000); }), "a count past the end"},
    };
    for (auto& c : bad)
        EXPECT_FALSE(Load(c.bytes)) << c.what;

    // A chain of inner nodes deeper than the reader takes.
    auto chain = [](int depth) {
        std::vector<uint8_t> b;
        SOctreeBox box;
        box.Set(V3(0, 0, 0), V3(1, 1, 1));
        auto node = [&](int32_t kind) {
            // The offset is taken before the resize and data() is read again after it, since
            // growing the vector may move its storage. Every kind of node, empty ones included,
            // has the same kind, min, max and faces at 0, 4, 16 and 28.
            size_t at = b.size();
            b.resize(at + 4 + OCTREE_BOX_BYTES);
            std::memcpy(b.data() + at, &kind, 4);
            std::memcpy(b.data() + at + 4, &box.min, 12);
            std::memcpy(b.data() + at + 16, &box.max, 12);
            std::memcpy(b.data() + at + 28, box.face, sizeof box.face);
        };
        // Depth-first: inner, then child 0 (inner ...), then the 7 empty siblings of each level.
        for (int d = 0; d < depth; ++d)
            node(OCTREE_KIND_INNER);
        // This is child 0 of the deepest inner node. A depth of 2 gives 2 inner, this one and 14
        // siblings: 17 nodes, the root plus 8 for each inner node.
        node(OCTREE_KIND_EMPTY);
        for (int d = 0; d < depth; ++d)
            for (int k = 0; k < 7; ++k)
                node(OCTREE_KIND_EMPTY);
        return b;
    };
    // The two chains are well formed and differ only in depth, so this pair pins the limit: the
    // maximum itself is still read.
    EXPECT_TRUE(Load(chain(OCTREE_READ_MAX_DEPTH)));
    EXPECT_FALSE(Load(chain(OCTREE_READ_MAX_DEPTH + 1)));
}

TEST(OctreeBuild, Kt4toolRoundTripAgreesWithTheBuilder) {
    char dir[] = "/tmp/kt4_octtool_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string out = std::string(dir) + "/m.oct";
    std::string cmd = std::string(KT4_BIN_DIR) + "/kt4tool octree move " + KT4_SOURCE_DIR +
                      "/sample/map/features.tri " + out;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream f(out, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(f)), {});
    std::vector<uint8_t> built;
    ASSERT_TRUE(Build(SampleMoveTris(), OCTREE_BUILD_SAVE, &built));
    // Equality to the byte holds only while the tool and Build use the same source list, the same
    // mode and the same node layout.
    EXPECT_EQ(file, built);
    std::string info = std::string(KT4_BIN_DIR) + "/kt4tool octree-info " + out + " > /dev/null";
    EXPECT_EQ(std::system(info.c_str()), 0);
    std::filesystem::remove_all(dir);
}

} // namespace
