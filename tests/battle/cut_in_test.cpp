// The S-craft cut-ins: the four 500 ms stages and the forgotten name, a missing picture, and the
// picture read back from the screen as it slides in, opens and holds, again after a device reset.
#include "render/draw_fixture.h"

#include "battle/battle_fixture.h"
#include "battle/cut_in.h"
#include "core/system.h"
#include "tools/special_pictures.h"
#include <gtest/gtest.h>

namespace {

struct CutInStages : ::testing::Test {
    TempLog log;
    void SetUp() override { InitCutIns(); }
    void TearDown() override { ClearCutIns(); }
};

TEST_F(CutInStages, TwoSecondsFromStartToIdleThenTheNameIsForgotten) {
    StartSCraftCutIn(1, "NOSUCH");
    CCutIn& c = g_CutIn[1];
    EXPECT_EQ(c.m_pTexture, nullptr);
    EXPECT_STREQ(c.m_szName, "NOSUCH");
    // A stage ends when its timer goes below 0: four steps a little over 500 ms end it.
    for (int k = 0; k < 3; ++k) {
        UpdateCutIns(500.5f);
        EXPECT_EQ(c.m_byState, k == 0 ? 2 : k == 1 ? 4 : 5);
    }
    // 100 ms steps: a timer of exactly 0 is still its stage.
    for (int k = 0; k < 5; ++k)
        UpdateCutIns(100.0f);
    EXPECT_EQ(c.m_byState, CUT_IN_CLOSE);
    UpdateCutIns(100.0f);
    EXPECT_EQ(c.m_byState, CUT_IN_IDLE);
    EXPECT_STREQ(c.m_szName, "");
    EXPECT_EQ(TempLog::Count(log.Text(), "CCutIn: Rebuild is Faiiled. [NOSUCH]"), 1);
    for (int r : {0, 2, 3})
        EXPECT_EQ(g_CutIn[r].m_byState, CUT_IN_IDLE) << "only its own record runs";
}

TEST_F(CutInStages, StageGeometry) {
    CCutIn& c = g_CutIn[0];
    c.Start();
    struct Row {
        BYTE state;
        float timer, x, half, streak;
        DWORD specular;
    };
    const Row rows[] = {
        {CUT_IN_SLIDE, 500, 640, 1, 640, 0xFFFFFFFF},
        {CUT_IN_SLIDE, 0, 0, 1, 32, 0xFFFFFFFF},
        {CUT_IN_OPEN, 500, 0, 1, 32, 0xFFFFFFFF},
        {CUT_IN_OPEN, 0, 0, 32, 0, 0xFF000000},
        {CUT_IN_HOLD, 250, 0, 32, -8, 0},
        {CUT_IN_CLOSE, 500, 0, 32, -16, 0},
        {CUT_IN_CLOSE, 0, 0, 0, -32, 0},
    };
    for (const Row& r : rows) {
        c.m_byState = r.state, c.m_fTimer = r.timer;
        CCutIn::Geometry g;
        ASSERT_TRUE(c.GetGeometry(&g));
        EXPECT_NEAR(g.fPictureX, r.x, 1e-3) << int(r.state) << " " << r.timer;
        EXPECT_NEAR(g.fHalf, r.half, 1e-3) << int(r.state) << " " << r.timer;
        EXPECT_NEAR(g.fStreakX, r.streak, 1e-3) << int(r.state) << " " << r.timer;
        EXPECT_EQ(g.dwSpecular, r.specular) << int(r.state) << " " << r.timer;
    }
    c.m_byState = CUT_IN_IDLE;
    CCutIn::Geometry g;
    EXPECT_FALSE(c.GetGeometry(&g));
}

struct CutInDraw : DrawFixture {
    std::string root;
    void SetUp() override {
        DrawFixture::SetUp();
        char tmpl[] = "/tmp/kt4cutin.XXXXXX";
        root = mkdtemp(tmpl);
        ArchiveMember m = PictureMember16("CTI00120._CH", MakeCutInPicture(40, 200, 60));
        WriteSampleBattle(root, {{CUT_IN_ARCHIVE, 230, m}});
        InitCutIns();
    }
    void TearDown() override {
        ClearCutIns();
        g_TextureMngr.ReleaseAll();
        g_TextureMngr.ClearEntries();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
        DrawFixture::TearDown();
    }
    std::vector<uint32_t> Frame() {
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
        DrawCutIns();
        auto px = Read();
        return px;
    }
    static int G(uint32_t p) { return int(p >> 8 & 0xFF); }
    static int R(uint32_t p) { return int(p >> 16 & 0xFF); }
};

TEST_F(CutInDraw, SlidesInWhiteOpensAndHoldsThePictureInItsBand) {
    StartSCraftCutIn(0, "CTI00120");
    ASSERT_NE(g_CutIn[0].m_pTexture, nullptr);
    // Half way through the slide: a white silhouette 2 px high right of x 320, nothing left.
    UpdateCutIns(250.0f);
    auto px = Frame();
    EXPECT_EQ(Pixel(px, 400, 200) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(Pixel(px, 300, 199) & 0xFFFFFF, 0u) << "the picture has not reached x 300";
    EXPECT_EQ(Pixel(px, 400, 190) & 0xFFFFFF, 0u) << "the band is one line each side";
    // Holding: the band y 168-232; green picture, the light block at columns 96-223.
    UpdateCutIns(300.0f); // opening
    UpdateCutIns(501.0f); // holding
    ASSERT_EQ(g_CutIn[0].m_byState, CUT_IN_HOLD);
    px = Frame();
    EXPECT_GT(G(Pixel(px, 40, 200)), 150);
    EXPECT_LT(R(Pixel(px, 40, 200)), 90);
    EXPECT_GT(R(Pixel(px, 150, 200)), 200) << "the figure block";
    EXPECT_GT(G(Pixel(px, 300, 180)), 100) << "the second strip";
    EXPECT_GT(G(Pixel(px, 600, 220)), 60) << "the third strip";
    EXPECT_LT(G(Pixel(px, 600, 220)), G(Pixel(px, 40, 220))) << "darker to the right";
    EXPECT_EQ(Pixel(px, 40, 160) & 0xFFFFFF, 0u) << "above the band";
    EXPECT_EQ(Pixel(px, 40, 240) & 0xFFFFFF, 0u) << "below the band";
    const uint32_t held = Pixel(px, 40, 200);

    // A device reset: the texture table is emptied, the picture comes back by name.
    g_TextureMngr.ReleaseAll();
    g_TextureMngr.ClearEntries();
    ReleaseCutInPictures();
    EXPECT_EQ(g_CutIn[0].m_pTexture, nullptr);
    RebuildCutIns();
    ASSERT_NE(g_CutIn[0].m_pTexture, nullptr);
    EXPECT_STREQ(g_CutIn[0].m_szName, "CTI00120");
    px = Frame();
    EXPECT_EQ(Pixel(px, 40, 200), held);
}

} // namespace
