// The AT bar drawn on a headless device and read back: the two gradient columns, the faces at
// their places and the frame round the unit acting now.
#include "render/draw_fixture.h"

#include "battle/at_bar.h"
#include "battle/battle.h"
#include "core/game_state.h"
#include <gtest/gtest.h>

namespace {

struct ATBarDraw : DrawFixture {
    void SetUp() override {
        DrawFixture::SetUp();
        InitGameStateBlocks();
        g_Battle = CBattle();
        ResetAllDispWork();
        ResetAllUnits();
        g_ActTurnWindow = CActTurnWindow();
        const int slots[] = {8, 0, 1};
        for (int k = 0; k < 3; ++k) {
            SBtObjWork& u = ChrWork[slots[k]];
            u.wFlags = slots[k] < 8 ? SIDE_PARTY : SIDE_ENEMY;
            u.stLive.dwHp = 100;
            u.dwATDelay = 10u * k;
        }
        g_ActTurnWindow.Init(true);
        for (int f = 0; f < 40; ++f)
            g_ActTurnWindow.Update(20.0f);
        g_ActTurnWindow.Sort(true);
        g_ActTurnWindow.Renumber(0.0f, 0, false);
        g_ActTurnWindow.Update(20.0f);
    }
    uint32_t Rgb(const std::vector<uint32_t>& px, int x, int y) const {
        return Pixel(px, UINT(x), UINT(y)) & 0xFFFFFF;
    }
    void TearDown() override {
        g_ActTurnWindow = CActTurnWindow();
        ResetAllUnits();
        ReleaseGameStateBlocks();
        DrawFixture::TearDown();
    }
};

TEST_F(ATBarDraw, ColumnsFacesAndTheFrameOfTheActor) {
    ASSERT_TRUE(g_ActTurnWindow.m_bSettled);
    ASSERT_EQ(g_ActTurnWindow.GetCurrentUnit(), 8);
    g_ActTurnWindow.Draw();
    const auto px = Finish();
    // Outer column only (x 6-11), 0xAA555588 at the top fading to 0x44111144: blue-violet,
    // brighter at the top.
    const uint32_t top = Rgb(px, 8, 4), low = Rgb(px, 8, 470);
    EXPECT_GT(top & 0xFF, top >> 16 & 0xFF) << std::hex << top;
    EXPECT_GT(top & 0xFF, low & 0xFF) << std::hex << top << " " << low;
    EXPECT_EQ(Rgb(px, 60, 240), 0u) << "nothing right of the bar";
    // Faces: the top one at (10, 16), the next at places 1 and 2 (y 58 and 92); below them the
    // columns only.
    for (int y : {16 + 16, 58 + 16, 92 + 16})
        EXPECT_GT(Rgb(px, 26, y) >> 8 & 0xFF, 0xE0u) << "a face at y " << y;
    EXPECT_LT(Rgb(px, 26, 126 + 16) >> 8 & 0xFF, 0x80u) << "no fourth icon";
    // The frame round the enemy acting now: orange.
    const uint32_t frame = Rgb(px, 9, 30);
    EXPECT_GT(frame >> 16 & 0xFF, 0xF0u) << std::hex << frame;
    EXPECT_LT(frame & 0xFF, 0x10u) << std::hex << frame;
}

TEST_F(ATBarDraw, AHiddenBarDrawsNothing) {
    g_ActTurnWindow.m_bShown = 0;
    g_ActTurnWindow.Draw();
    const auto px = Finish();
    EXPECT_EQ(Rgb(px, 8, 4), 0u);
    EXPECT_EQ(Rgb(px, 26, 32), 0u);
}

} // namespace
