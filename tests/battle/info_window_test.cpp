// The battle's monster info window (rows by info flags), the two timed caption windows and the
// speech bubbles over units.
#include "ui/font_fixture.h"
#include "ui/window_fixture.h"

#include "battle/battle.h"
#include "battle/info_window.h"
#include "battle/speech_bubble.h"
#include "core/archive.h"
#include "core/game_state.h"
#include "core/table_fixture.h"
#include "ui/font.h"
#include <string>
#include <vector>

namespace {

struct BtWindows : WindowTest {
    void SetUp() override {
        WindowTest::SetUp();
        InitGameStateBlocks();
        std::string why;
        ASSERT_TRUE(SampleTables::Load({}, &why)) << why;
        ResetAllDispWork();
        ResetAllUnits();
        // The clock stands still unless a test moves it, so timed windows run for exactly as long
        // as the test says.
        g_FrameTimer.m_dwNow = 50000;
        SBtObjWork& u = ChrWork[8];
        u.wFlags = SIDE_ENEMY;
        std::snprintf(u.pDisp->szName, sizeof u.pDisp->szName, "%s", "Jelly");
        u.stLive.dwHp = 120, u.stLive.dwHpMax = 300;
        u.stLive.wCp = 40;
        u.stLive.dwExp = 30;
        // Values of three, two and one digit show the padding to three columns; the sepith amounts
        // 1 to 7 all differ, so that a swapped order would show.
        const SHORT rates[4] = {100, 50, 200, 0};
        for (int e = 0; e < 4; ++e)
            u.anElementRate[e] = rates[e];
        for (int s = 0; s < 7; ++s)
            u.abySepith[s] = static_cast<BYTE>(s + 1);
    }
    void TearDown() override {
        ResetAllUnits();
        SampleTables::Unload();
        ReleaseGameStateBlocks();
        WindowTest::TearDown();
    }
    static std::vector<std::string> Rows(DWORD flags, int layout) {
        CMonsterInfoWindow w;
        w.m_nUnit = 8;
        w.m_dwInfo = flags;
        w.m_nLongLayout = layout;
        SInfoLine lines[24];
        const int n = BuildMonsterInfoRows(w, lines, 24);
        std::vector<std::string> out;
        for (int i = 0; i < n; ++i)
            out.push_back(lines[i].text);
        return out;
    }
};

TEST_F(BtWindows, InfoRowsFollowTheInfoFlags) {
    EXPECT_EQ(Rows(INFO_HP | INFO_ELEMENTS, 0),
              (std::vector<std::string>{"Jelly", "HP:           120／  300", "Condition:",
                                        "属性攻撃有効率(%):", "100", " 50", "200", "  0"}));
    // A missing flag can act in two ways: the HP row stays with question marks, the element rows
    // go altogether.
    EXPECT_EQ(Rows(0, 0), (std::vector<std::string>{"Jelly", "HP:  ??????／??????", "Condition:"}));
    // The long layout; drops of 0 and 0xffff show the label alone.
    ChrWork[8].awDrop[0] = 0, ChrWork[8].awDrop[1] = 0xFFFF;
    const auto unknown = Rows(INFO_HP, 1);
    EXPECT_EQ(std::vector<std::string>(unknown.begin() + 3, unknown.end()),
              (std::vector<std::string>{"Exp:", "Sepith:", " ?? ?? ?? ?? ?? ??",
                                        "Item:", "◆━━━━━━━━━━━━━━◆"}));
    ChrWork[8].awDrop[0] = 300;
    // INFO_CP puts a row at index 3, which moves the later rows down by one: the sepith amounts
    // from 5 to 6, the item label from 6 to 7, and the drop's name follows at 8. The second drop
    // is still 0xFFFF.
    const auto known = Rows(INFO_HP | INFO_CP | INFO_SEPITH, 1);
    EXPECT_EQ(known[3], "CP: 40");
    EXPECT_EQ(known[6], "  1  2  3  4  5  6  7");
    EXPECT_EQ(known[7], "Item:");
    EXPECT_EQ(known[8], GetItemName(300));
    // The window itself: 32 columns, 11 or 28 rows, at the given place.
    g_MonsterInfoWindow.Show(8, 460, 48, INFO_HP | INFO_ELEMENTS);
    EXPECT_TRUE(IsWindowOpen(&g_MonsterInfoWindow));
    EXPECT_EQ(g_MonsterInfoWindow.m_nRows, INFO_ROWS_SHORT);
    EXPECT_EQ(static_cast<int>(g_MonsterInfoWindow.m_fX), 460);
    g_MonsterInfoWindow.Show(8, 64, 48, 0x3b);
    EXPECT_EQ(g_MonsterInfoWindow.m_nRows, INFO_ROWS_LONG);
}

// The name and the element label in the window's larger type: the small type has no kanji,
// so the label showed as "(%):" alone.
TEST_F(BtWindows, InfoWindowShowsTheKanjiLabelAndTheNameInTheLargerType) {
    ASSERT_TRUE(LoadSampleFonts());
    CMonsterInfoWindow& w = g_MonsterInfoWindow;
    w.Show(8, 460, 48, INFO_HP | INFO_ELEMENTS);
    // No window update runs in this test, so the open and dirty flags are set by hand. The surface
    // must exist before DrawContents, which draws into it.
    w.m_wFlags |= CWND_OPEN | CWND_DIRTY;
    w.CreateTextSurface();
    w.DrawContents();
    ASSERT_NE(w.m_pTextSurface, nullptr);
    const int pitch = w.m_pTextSurface->width, top = w.m_nTopMargin;
    // Counts the set pixels of a rectangle whose right and lower edges are left out. y counts from
    // below the top margin, x from the surface's left edge: glyph 2 of the label covers x 24 to 35
    // and y 50 to 61.
    auto ink = [&](int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = top + y0; y < top + y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += w.m_pTextSurface->bits[size_t(y) * pitch + x] != 0;
        return n;
    };
    // "属性攻撃有効率": seven 12-pixel glyphs from x 0 on the label's row
    for (int c = 0; c < 7; ++c)
        EXPECT_GT(ink(12 * c, 50, 12 * c + 12, 62), 8) << "kanji " << c << " of the label";
    // "Jelly" in the 12-pixel type reaches past the 8-pixel type's 20 pixels
    EXPECT_GT(ink(24, 0, 30, 12), 0) << "the name in the larger type";
    w.Close();
    // The window is a global and outlives the test, so it is taken out of the window list as well
    // as closed; the fonts loaded above are released last.
    RemoveWindow(&w);
    g_Font.Release();
}

TEST_F(BtWindows, CaptionsCloseByTheMillisecondClock) {
    g_BtCaptionWindow.Open("先制攻撃！", 1500.0f);
    EXPECT_TRUE(IsWindowOpen(&g_BtCaptionWindow));
    EXPECT_EQ(static_cast<int>(g_BtCaptionWindow.m_fX), 320 - g_BtCaptionWindow.m_nWidth / 2)
        << "centred";
    EXPECT_EQ(static_cast<int>(g_BtCaptionWindow.m_fY), 16);
    // Few long frames or many short ones: the clock decides.
    g_FrameTimer.m_dwNow += 1499;
    UpdateAllWindows();
    EXPECT_FALSE(g_BtCaptionWindow.m_wFlags & CWND_CLOSING);
    g_FrameTimer.m_dwNow += 1;
    UpdateAllWindows();
    EXPECT_TRUE(g_BtCaptionWindow.m_wFlags & CWND_CLOSING);
    // The second caption: Close only marks it; an Open while it closes does nothing.
    g_BtCaptionWindow2.Open("A", 800.0f);
    EXPECT_STREQ(g_BtCaptionWindow2.m_szText, "A");
    g_BtCaptionWindow2.Close();
    EXPECT_TRUE(g_BtCaptionWindow2.m_wFlags & CWND_CLOSING);
    g_BtCaptionWindow2.Open("B", 800.0f);
    EXPECT_STREQ(g_BtCaptionWindow2.m_szText, "A");
}

TEST_F(BtWindows, BubblesReplaceTheUnitsLineAndTheTwentiethIsDropped) {
    ResetBattlePopups();
    std::vector<SBtDispWork*> d;
    for (int k = 0; k < BT_UNIT_COUNT; ++k)
        d.push_back(&g_BtDispWork[k]);
    EXPECT_EQ(ShowBattlePopup(d[0], "one", 2000.0f), 0);
    EXPECT_EQ(std::string(g_BattlePopupWindows[0].m_szLine), "#5P#050W#20Aone\x02");
    UpdateAllWindows();
    DrawAllWindows(); // the bubble opens
    // The first bubble may still hold its window while it closes, so the new index is taken from
    // the return value and just checked for being in range.
    const int second = ShowBattlePopup(d[0], "two", 2000.0f);
    ASSERT_LT(second, BATTLE_POPUP_WINDOWS);
    int showing = 0;
    for (const CBattlePopupWindow& w : g_BattlePopupWindows)
        showing += w.m_pAnchor == d[0] && IsWindowOpen(&w) && !(w.m_wFlags & CWND_CLOSING);
    EXPECT_EQ(showing, 1) << "the second line replaces the first";
    EXPECT_EQ(std::string(g_BattlePopupWindows[second].m_szLine), "#5P#050W#20Atwo\x02");
    // Frees the windows used so far, so that the loop can expect the indexes from 0 up. The loop
    // takes a different unit each time, since a second line on one unit would replace the first.
    ResetBattlePopups();
    for (int k = 0; k < BATTLE_POPUP_WINDOWS; ++k)
        EXPECT_EQ(ShowBattlePopup(d[k], "x", 1000.0f), k);
    // The count itself is returned when no window is free. It is one past the last index, so a
    // caller must compare before using it.
    EXPECT_EQ(ShowBattlePopup(d[19], "x", 1000.0f), BATTLE_POPUP_WINDOWS) << "none free";
    // A bubble follows its unit.
    g_BtDispWork[3].vPos[0] = 7.0f;
    // Window 3 went to unit 3 in the loop above; UpdateAnchor reads the unit's position anew.
    g_BattlePopupWindows[3].UpdateAnchor();
    EXPECT_EQ(g_BattlePopupWindows[3].m_vAnchor[0], 7.0f);
    RemoveBattlePopups();
}

} // namespace
