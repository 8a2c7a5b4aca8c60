// The place-name timeline without a picture, the bounded name and the clamped row, and the
// save notice's flash.
#include "ui/place_name.h"
#include <gtest/gtest.h>
#include <string>

namespace {

struct PlaceName : ::testing::Test {
    void SetUp() override {
        InitPlaceName();
        HideNotice();
    }
    void TearDown() override { ClosePlaceName(); }
    static int Alpha(const CAnimSprite& s) { return int(s.m_Sprite.m_dwDiffuse >> 24); }
};

TEST_F(PlaceName, TimelineWithoutAPicture) {
    ASSERT_TRUE(ShowPlaceName(320, 100, "", 0, 1000));
    EXPECT_EQ(g_PlaceName.m_byState, 1);
    // Frames of 100 ms: the time at which each state is first reached.
    int reached[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int nameFull = -1;
    for (int ms = 100; ms <= 6000 && g_PlaceName.m_byState; ms += 100) {
        UpdatePlaceName(100);
        if (reached[g_PlaceName.m_byState] < 0) reached[g_PlaceName.m_byState] = ms;
        if (nameFull < 0 && Alpha(g_PlaceName.m_Name) == 255) nameFull = ms;
        if (ms == 900) {
            EXPECT_EQ(Alpha(g_PlaceName.m_Name), 0);
        }
        if (ms == 3000) {
            EXPECT_FLOAT_EQ(g_PlaceName.m_Name.m_Sprite.m_x, 320); // slid in from 40 px left
            EXPECT_FLOAT_EQ(g_PlaceName.m_SubLine.m_Sprite.m_x, 320);
        }
    }
    // A step's timer has its starting frame's time taken off at once, and the sprites advance
    // in the frame a change starts: each step ends one frame before its nominal length.
    EXPECT_EQ(reached[2], 100);
    EXPECT_EQ(reached[4], 1000); // name and underline start at the wait
    EXPECT_EQ(reached[5], 1400); // the sub line about 500 ms later
    EXPECT_EQ(reached[6], 3300); // the name fades about 2000 ms after that
    EXPECT_EQ(reached[7], 3700); // the rest 500 ms later
    EXPECT_EQ(reached[0], 4700); // closed when the fades are over
    EXPECT_EQ(nameFull, 1900);
    UpdatePlaceName(100); // nothing while off
    DrawPlaceName();
    EXPECT_EQ(g_PlaceName.m_byState, 0);
}

TEST_F(PlaceName, LongFrameTimeRunsTheNextStepsStart) {
    ASSERT_TRUE(ShowPlaceName(320, 100, "", 2, 0));
    UpdatePlaceName(700); // wait 0, then the 500 ms step is over in the same call
    EXPECT_EQ(g_PlaceName.m_byState, 5);
    // Row 2's bands.
    EXPECT_FLOAT_EQ(g_PlaceName.m_Name.m_Sprite.m_fV0, 160.0f / 256);
    EXPECT_FLOAT_EQ(g_PlaceName.m_SubLine.m_Sprite.m_fV1, 240.0f / 256);
}

TEST_F(PlaceName, NameIsBoundedAndRowClamped) {
    const std::string longName(PLACE_NAME_SIZE, 'A');
    EXPECT_FALSE(ShowPlaceName(0, 0, longName.c_str(), 0, 0));
    EXPECT_EQ(g_PlaceName.m_byState, 0);
    ASSERT_TRUE(ShowPlaceName(0, 0, "", 9, 0)); // a row past the picture: the last row
    EXPECT_FLOAT_EQ(g_PlaceName.m_Name.m_Sprite.m_fV0, 160.0f / 256);
    // A picture the archives do not have: refused, the running banner stays as it was.
    EXPECT_FALSE(ShowPlaceName(0, 0, "NOSUCH._CH", 0, 0));
    EXPECT_EQ(g_PlaceName.m_byState, 1);
    EXPECT_STREQ(g_PlaceName.m_szName, "NOSUCH._CH");
}

TEST_F(PlaceName, NoticeFlashesOnceAndHidesAtOnce) {
    ShowNotice();
    EXPECT_EQ(g_SaveNotice.nState, 2);
    UpdateNotice(400);
    EXPECT_NEAR(Alpha(g_SaveNotice.sprite), 127, 2);
    UpdateNotice(400);
    EXPECT_EQ(g_SaveNotice.nState, 3);
    UpdateNotice(1000);
    EXPECT_EQ(g_SaveNotice.nState, 0);
    ShowNotice();
    HideNotice();
    EXPECT_EQ(g_SaveNotice.nState, 0);
    ShowNotice();
    EXPECT_EQ(Alpha(g_SaveNotice.sprite), 0);
}

} // namespace
