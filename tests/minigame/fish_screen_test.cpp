// The fishing screen's objects: the choosers' rows, order, cursor and greyed baits, the help
// lines, the choosers' input, the angler's chip frames and chip set, and the hook banner's path.
#include "core/table_fixture.h"
#include "core/frame_timer.h"
#include "core/globals.h"
#include "core/input.h"
#include "core/inventory.h"
#include "minigame/fish_screen.h"
#include "minigame/fishing.h"
#include "ui/window.h"
#include <string>

namespace {

class FishScreen : public TablesTest {
  protected:
    void SetUp() override {
        TablesTest::SetUp();
        InitWindowTable();
        g_nScreenWidth = 640;
        g_nScreenHeight = 480;
        g_Fishing = {};
        g_Fishing.nBannerStart = -1;
        g_FrameTimer.m_fStepTime = 16;
    }
    void TearDown() override {
        CloseAllWindows();
        g_FishingAngler.Reset();
        g_RodSelector.Reset();
        g_BaitSelector.Reset();
        TablesTest::TearDown();
    }
};

// "  " + name, spaces to column 22, then "x<count>".
std::string Row(const char* name, int count) {
    std::string s = std::string("  ") + name;
    s.resize(22, ' ');
    return s + "x" + std::to_string(count);
}

} // namespace

TEST_F(FishScreen, BaitRowsSortByTheOrderByteAndGreyWhatTheRodRefuses) {
    AddItem(989, 1);
    AddItem(950, 2); // a caught fish is a bait too, but this rod does not take it
    AddItem(985, 5);
    AddItem(986, 3);
    BuildBaitList();
    CFishingItemSelector& b = g_BaitSelector;
    ASSERT_EQ(b.Count(), 4);
    // the baits (kind 24) by their order byte; the fish (kind 23) compares equal to them
    std::vector<int> baits;
    for (int i = 0; i < 4; ++i)
        if (b.m_anEntry[i] != 950) baits.push_back(b.m_anEntry[i]);
    EXPECT_EQ(baits, (std::vector<int>{985, 986, 989}));
    EXPECT_EQ(b.m_anEntry[4], -1);
    b.SetSelected(-1);
    b.OpenList();
    for (int i = 0; i < 4; ++i) {
        const int item = b.m_anEntry[i];
        EXPECT_EQ(std::string(b.m_aszRow[i]), Row(GetItemName(item), GetItemCount(item, false)))
            << item;
    }
    EXPECT_STREQ(b.m_aszRow[4], " ");
    MarkUsableBaits(590);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(b.m_anEnable[i], b.m_anEntry[i] == 950 ? 0 : 1) << b.m_anEntry[i];
}

TEST_F(FishScreen, TheRememberedItemOpensTheListOnIt) {
    CFishingItemSelector& s = g_RodSelector;
    const struct {
        int index; // of the remembered item among 15 entries
        int top, cursor;
    } cases[] = {{14, 5, 9}, {3, 0, 3}, {-1, 0, 0}};
    for (const auto& c : cases) {
        s.ClearList();
        for (int i = 0; i < 15; ++i)
            s.AddItem(950 + i);
        s.SetSelected(c.index < 0 ? 999 : int16_t(950 + c.index));
        s.OpenList();
        EXPECT_EQ(s.m_List.m_nScrollTop, c.top) << c.index;
        EXPECT_EQ(s.m_List.m_nCursor, c.cursor) << c.index;
        EXPECT_EQ(s.m_List.m_nItems, 15);
        s.Close();
    }
}

TEST_F(FishScreen, HelpTextsSplitAtABackslashN) {
    CFishingItemSelector& s = g_RodSelector;
    s.SetDescription(GetItemHelp(590));
    EXPECT_STREQ(s.m_aszDescription[0], "竹で作った釣竿。");
    EXPECT_STREQ(s.m_aszDescription[1], "よくしなる。");
    s.SetDescription(GetItemHelp(985));
    EXPECT_STREQ(s.m_aszDescription[0], "どんな魚も食いつくエサ。");
    EXPECT_STREQ(s.m_aszDescription[1], " ");
}

TEST_F(FishScreen, ChooserInputCancelsOrChooses) {
    AddItem(590, 1);
    BuildRodList();
    g_RodSelector.OpenList();
    g_RodSelector.m_List.m_wFlags = CWND_OPEN | CWND_NOGREY; // past its opening glide
    g_Fishing.byStep = 10;
    g_dwButtonTrig = BTN_CANCEL;
    FishingInput();
    EXPECT_EQ(g_Fishing.nRod, -1);
    EXPECT_EQ(g_Fishing.byStep, 11);
    g_Fishing.byStep = 20; // another state: the chooser is not read
    FishingInput();
    EXPECT_EQ(g_Fishing.byStep, 20);
    g_dwButtonTrig = 0;
}

TEST_F(FishScreen, AnglerPatternsRunTheirChipFrames) {
    g_FishingAngler.Attach(0);
    SActorRecord& a = g_GameState.actor[0];
    g_FishingAngler.PlayPattern(3, 3, 1.0f, 1);
    EXPECT_TRUE(a.wFlags & 0x0002) << "the direction is locked";
    EXPECT_EQ(a.fWalkCycle, 30.0f);
    EXPECT_EQ(g_FishingAngler.m_nDuration, 150) << "9 cycle steps at 60 a second";
    g_FrameTimer.m_fStepTime = 75;
    g_FishingAngler.Update();
    EXPECT_EQ(a.fWalkCycle, 34.0f);
    EXPECT_EQ(a.wWalkFrame, 3);
    g_FishingAngler.Update();
    EXPECT_EQ(a.fWalkCycle, 39.0f) << "at the end, once";
    g_FishingAngler.Update();
    EXPECT_EQ(a.fWalkCycle, 39.0f) << "a pattern played once stays on its last frame";
    // without end: 0 to 6 at 2.0 repeats
    g_FishingAngler.PlayPattern(0, 6, 2.0f, 0);
    EXPECT_EQ(g_FishingAngler.m_nDuration, 575);
    g_FrameTimer.m_fStepTime = 600;
    g_FishingAngler.Update();
    EXPECT_EQ(g_FishingAngler.m_dwElapsed, 0u) << "starts again";
    g_FrameTimer.m_fStepTime = 287;
    g_FishingAngler.Update();
    EXPECT_EQ(a.wWalkFrame, 3);
    g_FishingAngler.Restore();
    EXPECT_FALSE(a.wFlags & 0x0002);
}

TEST_F(FishScreen, TheChipSetFollowsTheSideTheCameraSees) {
    const struct {
        float direction, yaw;
        int quadrant;
    } cases[] = {{0, 0, 0},   {0, 1, 3},    {90, 0, 1},    {180, 0, 2},
                 {270, 0, 3}, {45, 300, 1}, {359.9f, 0, 3}};
    for (const auto& c : cases)
        EXPECT_EQ(AnglerQuadrant(c.direction, c.yaw), c.quadrant) << c.direction << " " << c.yaw;
}

TEST_F(FishScreen, TheHookBannerSlidesInFlashesAndLeaves) {
    g_Fishing.nBannerStart = 1000;
    ResetHookBanner();
    const struct {
        int32_t now;
        bool shown;
        float x;
        int alpha, flash;
    } frames[] = {
        {1000, true, -448, 255, 0},  // phase start: off the left edge
        {1100, true, -148, 255, 0},  // 3 px a ms
        {1213, true, 191, 255, 0},   // d = 639
        {1214, true, 192, 255, 254}, // past 640: centred, the additive flash
        {1400, true, 192, 255, 0},   // the flash has faded
        {2001, true, 192, 255, 0},   // > 1,000 ms: to phase 2
        {2101, true, 492, 105, 0},   // leaving to the right, fading
        {2214, true, 831, 0, 0},     // d = 639: transparent
        {2215, false, 0, 0, 0},      // past 640: hidden
    };
    for (const auto& f : frames) {
        float x = 0;
        int alpha = 0, flash = 0;
        const bool shown = StepHookBanner(f.now, &x, &alpha, &flash);
        ASSERT_EQ(shown, f.shown) << f.now;
        if (!shown) continue;
        EXPECT_EQ(x, f.x) << f.now;
        EXPECT_EQ(alpha, f.alpha) << f.now;
        EXPECT_EQ(flash, f.flash) << f.now;
    }
    EXPECT_EQ(g_Fishing.nBannerStart, -1);
}
