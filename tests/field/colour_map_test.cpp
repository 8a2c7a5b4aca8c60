// Colour maps: the lookup, the file checks and the loose loader.
#include "core/work_area.h"
#include "field/colour_map.h"
#include "platform/atomic_file.h"
#include "tools/octree_writer.h"
#include "tools/packer.h"
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

struct Grid {
    int nx, ny, nz;
    float min[3], max[3];
    std::vector<uint32_t> first, second;
    std::vector<uint8_t> File() const {
        return MakeColourMapFile(nx, ny, nz, min, max, first, second);
    }
};

Grid Uniform(int nx, int ny, int nz, uint32_t a, uint32_t b) {
    size_t n = static_cast<size_t>(nx) * ny * nz;
    return Grid{
        nx,
        ny,
        nz,
        {0, 0, 0},
        {static_cast<float>(nx - 1), static_cast<float>(ny - 1), static_cast<float>(nz - 1)},
        std::vector<uint32_t>(n, a),
        std::vector<uint32_t>(n, b)};
}

bool Parse(CColorMap& m, const std::vector<uint8_t>& bytes) {
    return m.Parse(bytes.data(), bytes.size());
}

TEST(ColourMap, ChannelAveragesBecomeTintAndShade) {
    // 3 cells an axis over bounds 0..2: a point in the middle sees all 27.
    Grid g = Uniform(3, 3, 3, 0xFF0080FF, 0x00FF8000);
    g.max[0] = g.max[1] = g.max[2] = 2.0f;
    CColorMap m;
    ASSERT_TRUE(Parse(m, g.File()));
    uint32_t a = 1, b = 2;
    m.GetColorMap(1.0f, 1.0f, 1.0f, &a, &b);
    // First: 0 -> 51, 128 -> trunc(128 + 127 * 0.2) = 153, 255 stays 255; alpha 0xFF.
    EXPECT_EQ(a, 0xFF3399FFu);
    // Second: 255 -> 127, 128 -> 64, 0 -> 0; top byte 0.
    EXPECT_EQ(b, 0x007F4000u);
}

TEST(ColourMap, AveragesOnlyTheCellsInTheGrid) {
    // A 2 x 1 x 1 grid: cells 0 (black) and 1 (white); near cell 0 both are neighbours.
    Grid g{2, 1, 1, {0, 0, 0}, {1, 0.5f, 0.5f}, {0x000000, 0xFFFFFF}, {0, 0}};
    g.min[1] = g.min[2] = -0.5f;
    CColorMap m;
    ASSERT_TRUE(Parse(m, g.File()));
    uint32_t a = 0, b = 7;
    m.GetColorMap(0.2f, -0.3f, -0.3f, &a, &b);
    // (0 + 255) / 2 = 127.5 -> trunc(127.5 + 127.5 * 0.2) = 153
    EXPECT_EQ(a, 0xFF999999u);
    EXPECT_EQ(b, 0u);
}

TEST(ColourMap, PointsOnOrOutsideTheBoundsGetNothing) {
    Grid g = Uniform(3, 3, 3, 0x112233, 0x445566);
    CColorMap m;
    ASSERT_TRUE(Parse(m, g.File()));
    const float pts[][3] = {{0, 1, 1}, {2, 1, 1}, {1, 0, 1}, {1, 1, 2.5f}, {-1, 1, 1}};
    for (const auto& p : pts) {
        uint32_t a = 0xAAAA, b = 0xBBBB;
        m.GetColorMap(p[0], p[1], p[2], &a, &b);
        EXPECT_EQ(a, 0xAAAAu) << p[0] << " " << p[1] << " " << p[2];
        EXPECT_EQ(b, 0xBBBBu);
    }
    uint32_t a = 0, b = 0;
    m.GetColorMap(NAN, 1, 1, &a, &b);
    EXPECT_EQ(a, 0u);
}

TEST(ColourMap, StoredDimensionsDifferingFromTheBoundsStayAndNeverReadPastTheCells) {
    // The file says 2 x 2 x 2 while the bounds span 5 cells an axis: the lookup walks the grid
    // of the bounds but only over cells that exist, and leaves the map as it was.
    Grid g = Uniform(2, 2, 2, 0x808080, 0x808080);
    g.max[0] = g.max[1] = g.max[2] = 4.0f;
    CColorMap m;
    ASSERT_TRUE(Parse(m, g.File()));
    uint32_t a = 0, b = 0;
    m.GetColorMap(0.7f, 0.7f, 0.3f, &a, &b);
    EXPECT_NE(a, 0u);
    EXPECT_EQ(m.m_nX, 2);
    EXPECT_EQ(m.m_nY, 2);
    EXPECT_EQ(m.m_nZ, 2);
    EXPECT_EQ(m.m_nCount, 8);
    // Far cells (index past the 8) give nothing.
    a = 0x1234;
    m.GetColorMap(3.5f, 3.5f, 3.5f, &a, &b);
    EXPECT_EQ(a, 0x1234u);
}

TEST(ColourMap, DamagedFilesAreRefused) {
    Grid g = Uniform(2, 2, 2, 1, 2);
    std::vector<uint8_t> good = g.File();
    auto withDims = [&](int32_t nx, int32_t ny, int32_t nz) {
        std::vector<uint8_t> b = good;
        std::memcpy(b.data(), &nx, 4);
        std::memcpy(b.data() + 4, &ny, 4);
        std::memcpy(b.data() + 8, &nz, 4);
        return b;
    };
    std::vector<uint8_t> shortCells = good;
    shortCells.pop_back();
    struct {
        std::vector<uint8_t> bytes;
        const char* what;
    } bad[] = {
        {std::vector<uint8_t>(good.begin(), good.begin() + 51), "shorter than the header"},
        {shortCells, "one byte short of the cells"},
        {withDims(-2, -2, 2), "negative dimensions"},
        {withDims(0x10000, 0x10000, 0x10000), "a product past 32 bits"},
        {withDims(0x7FFFFFFF, 0x7FFFFFFF, 1), "a product past 32 bits"},
        {withDims(3, 2, 2), "more cells than the file holds"},
    };
    for (auto& c : bad) {
        CColorMap m;
        EXPECT_FALSE(Parse(m, c.bytes)) << c.what;
        EXPECT_TRUE(m.IsEmpty());
    }
    CColorMap m;
    EXPECT_TRUE(Parse(m, withDims(0, 5, 5))); // no cells: a map without colours
    EXPECT_TRUE(m.IsEmpty());
    EXPECT_TRUE(Parse(m, good));
    EXPECT_FALSE(m.IsEmpty());
}

class ColourMapFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kt4_clm_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        ASSERT_TRUE(HostPathToGamePath((root + "/").c_str(), game));
        area.resize(COLORMAP_LOAD_MAX + 16);
        saved = g_pChipWork;
        g_pChipWork = area.data();
        g_dwFieldFlags = 0;
    }
    void TearDown() override {
        g_pChipWork = saved;
        g_dwFieldFlags = 0;
        std::filesystem::remove_all(root);
    }
    std::string root, game;
    std::vector<BYTE> area;
    BYTE* saved = nullptr;
};

TEST_F(ColourMapFiles, LooseLoadSetsTheFlagOnlyWhenTheMapLoads) {
    CColorMap m;
    // Missing: false, the flag as it was.
    g_dwFieldFlags = FIELD_FLAG_COLORMAP;
    EXPECT_FALSE(m.LoadColorMap((game + "t0100.x").c_str()));
    EXPECT_EQ(g_dwFieldFlags, FIELD_FLAG_COLORMAP);
    g_dwFieldFlags = 0;
    EXPECT_FALSE(m.LoadColorMap((game + "t0100.x").c_str()));
    EXPECT_EQ(g_dwFieldFlags, 0u);

    // Present but damaged: false, and the flag off (it follows the map being loaded).
    ASSERT_TRUE(WriteHostFile(root + "/t0100.clm", std::vector<uint8_t>(20, 0xEE)));
    g_dwFieldFlags = FIELD_FLAG_COLORMAP;
    EXPECT_FALSE(m.LoadColorMap((game + "t0100.x").c_str()));
    EXPECT_EQ(g_dwFieldFlags & FIELD_FLAG_COLORMAP, 0u);
    EXPECT_TRUE(m.IsEmpty());

    // Good: true and the flag on. The extension is cut in the file name, not at a dot of a
    // folder.
    std::filesystem::create_directories(root + "/v1.2");
    std::string src = std::string(KT4_SOURCE_DIR) + "/sample/map/village_colour.txt";
    std::vector<uint8_t> text, bytes;
    ASSERT_TRUE(ReadHostFile(src.c_str(), text));
    std::string err;
    ASSERT_TRUE(BuildColourMapFile(std::string(text.begin(), text.end()), &bytes, &err)) << err;
    ASSERT_TRUE(WriteHostFile(root + "/v1.2/map01.clm", bytes));
    EXPECT_TRUE(m.LoadColorMap((game + "v1.2\\map01.x").c_str()));
    EXPECT_EQ(g_dwFieldFlags & FIELD_FLAG_COLORMAP, FIELD_FLAG_COLORMAP);
    EXPECT_EQ(m.m_nX, 41);
    EXPECT_EQ(m.m_nY, 11);
    EXPECT_EQ(m.m_nZ, 41);
    // The sample gradient: warmer to the east.
    uint32_t west = 0, east = 0, s = 0;
    m.GetColorMap(-15, 0, 0, &west, &s);
    m.GetColorMap(15, 0, 0, &east, &s);
    EXPECT_LT(west & 0xFF0000, east & 0xFF0000);
}

TEST(ColourMapNames, ExtensionsAndMemberNames) {
    char out[64];
    ASSERT_TRUE(ReplaceMapExtension(out, sizeof out, "\\a.b\\map\\t0100.x", ".clm"));
    EXPECT_STREQ(out, "\\a.b\\map\\t0100.clm");
    ASSERT_TRUE(ReplaceMapExtension(out, sizeof out, "t0100", "_move.x"));
    EXPECT_STREQ(out, "t0100_move.x");
    ASSERT_TRUE(MapMemberName(out, sizeof out, "\\data\\map\\x-file\\map01.x", "._LM"));
    EXPECT_STREQ(out, "map01._LM");
    EXPECT_FALSE(MapMemberName(out, 6, "map01.x", "._LM"));
    EXPECT_STREQ(out, "");
}

} // namespace
