/*
 * Checks the quest records, the quest board and the notebook against a made-up senior quest table
 * that the fixture loads before each test. The tests set flags, ordinals and bonuses directly in
 * the game state's quest array, then call the menu code and look at its return values, the
 * windows' contents and the changed state. Quest 0's ordinal in that array serves as a marker that
 * ordinals have been assigned, so that step works once per game state. The last test also loads
 * fonts and examines the drawn pixels of one notebook row.
 */
#include "menu_fixture.h"
#include "menu/notebook.h"
#include "menu/quest_board.h"
#include "ui/font_fixture.h"
#include <string>

namespace {

// Senior quests (ASCII texts: the writer reads UTF-8, this source is compiled to CP932): 101-110
// unnumbered (group 2, order falling), 111-130 numbered (group 2), 131 numbered in group 4; 140 has
// three deadline flags; 149 is the table's last.
std::string SeniorQuests() {
    std::string s;
    for (int id = 101; id <= 131; ++id) {
        // The tens of the group value give the notebook tab and a units digit of 1 marks a
        // numbered quest: 21 is numbered in tab 2, 41 numbered in tab 4.
        const int group = id == 131 ? 41 : id <= 110 ? 20 : 21;
        // Runs against the quest number for the unnumbered ones: 101 gets 99 and 110 gets 90, so
        // 110 sorts first. A list sorted by number alone would fail the tests.
        const int order = id <= 110 ? 200 - id : id;
        s += "quest id=" + std::to_string(id) + " group=" + std::to_string(group) +
             " order=" + std::to_string(order) + " bp=" + std::to_string(id % 7) +
             " mira=" + std::to_string(id == 120 ? 0 : 100) + " title=\"Q" + std::to_string(id) +
             "\" text=\"body\" progress=\"p0\",\"p1\",\"p2\"\n";
    }
    s += "quest id=140 group=20 order=1 bp=1 mira=1 deadline=6001,6002,6003 title=\"Late\" "
         "text=\"t\"\n";
    return s;
}

class Quests : public MenuTest {
  protected:
    void SetUp() override {
        MenuTest::SetUp();
        std::string why;
        ASSERT_TRUE(SampleTables::Load({{TBL_QUEST1, SeniorQuests()}}, &why)) << why;
    }
    // Returns a reference into the game state, so assigning through it changes what the menu code
    // reads.
    static SQuestState& Q(int n) { return g_GameState.quests[n]; }
};

TEST_F(Quests, BoardMarksAndNotebookStateTexts) {
    SetScenarioFlag(6001);
    SetScenarioFlag(6002);
    // Each row shows which flag wins. Reported beats achieved, and achieved beats seen; expired
    // shows its own mark even when the quest was not seen. A taken but unseen quest is still new
    // on the board, while its notebook text already tells that it is taken.
    const struct {
        WORD flags;
        const char* mark;
        int x, colour;
        const char* state;
    } cases[] = {
        {QUEST_SEEN | QUEST_ACHIEVED | QUEST_REPORTED, "Report!", 216, 5, "報告済み"},
        {QUEST_SEEN | QUEST_ACHIEVED, "Clear!", 216, 0, "達成済み"},
        {0, "new!", 224, 12, "--------"},
        {QUEST_REGISTERED | QUEST_TAKEN, "new!", 224, 12, "請負中"},
        {QUEST_SEEN | QUEST_FAILED, "失敗", 208, 2, "失敗"},
        {QUEST_EXPIRED, "期限切れ", 208, 2, "期限切れ"},
        {QUEST_SEEN, "期限(中)", 208, 12, "--------"}, // two of three deadline flags set
    };
    for (const auto& c : cases) {
        Q(140).wFlags = c.flags;
        const SQuestMark m = GetQuestBoardMark(140);
        EXPECT_STREQ(m.text, c.mark) << c.flags;
        EXPECT_EQ(m.x, c.x) << c.flags;
        EXPECT_EQ(m.colour, c.colour) << c.flags;
        EXPECT_STREQ(GetQuestStateText(c.flags), c.state) << c.flags;
    }
    // With all three deadline flags set the mark moves from the middle to the short term.
    SetScenarioFlag(6003);
    Q(140).wFlags = QUEST_SEEN;
    EXPECT_STREQ(GetQuestBoardMark(140).text, "期限(短)");
    Q(101).wFlags = QUEST_SEEN; // a quest without deadline flags
    EXPECT_STREQ(GetQuestBoardMark(101).text, "期限(長)");
    EXPECT_STREQ(GetQuestBoardMark(999).text, "new!") << "a number past the states";
}

TEST_F(Quests, RanksByBPAndTheirNames) {
    // Mostly pairs around a threshold, the last value of one rank and the first of the next: 15
    // and 16, 29 and 30, 107 and 108, 249 and 250, 309 and 310, 379 and 380. The large value shows
    // that the top rank has no upper end.
    const struct {
        DWORD bp;
        int rank;
    } cases[] = {{0, 0},    {15, 0},   {16, 1},   {29, 1},   {30, 2},
                 {107, 4},  {108, 5},  {249, 8},  {250, 9},  {281, 10},
                 {309, 10}, {310, 11}, {379, 11}, {380, 12}, {99999999, 12}};
    for (const auto& c : cases)
        EXPECT_EQ(GetBracerRank(c.bp), c.rank) << c.bp;
    EXPECT_STREQ(GetBracerRankName(0), "Ｇ");
    EXPECT_STREQ(GetBracerRankName(12), "Ａ");
    EXPECT_STREQ(GetBracerRankName(13), "");
    EXPECT_STREQ(GetJuniorRankName(0), "９");
    EXPECT_STREQ(GetJuniorRankName(8), "１");
    EXPECT_STREQ(GetJuniorRankName(-1), "");
    EXPECT_STREQ(GetJuniorRankName(900), "") << "a carried-over index out of range";
}

TEST_F(Quests, OrdinalsCountTheGroupsNumberedQuestsOnce) {
    Q(111).wFlags = QUEST_SEEN;
    Q(112).wFlags = QUEST_REGISTERED;
    Q(101).wFlags = QUEST_SEEN; // unnumbered: no ordinal, not counted
    Q(131).wFlags = QUEST_SEEN; // another group
    // Quests 111 and 112 are the numbered ones of the group in use, so 112 becomes the second. 131
    // starts again at 1 because its group is counted apart.
    SetQuestOrdinal(112);
    EXPECT_EQ(Q(112).wOrdinal, 2);
    SetQuestOrdinal(131);
    EXPECT_EQ(Q(131).wOrdinal, 1);
    SetQuestOrdinal(101);
    EXPECT_EQ(Q(101).wOrdinal, 0);
    SetQuestOrdinal(5000); // out of range: nothing
    // Cleared so that the bulk assignment has to fill it in again; 111 has had no ordinal so far.
    Q(112).wOrdinal = 0;
    AssignQuestOrdinals();
    EXPECT_EQ(Q(111).wOrdinal, 1);
    EXPECT_EQ(Q(112).wOrdinal, 2);
    EXPECT_EQ(Q(0).wOrdinal, 1) << "the assigned flag";
    // A value the assignment would not produce: if it ran again, the 9 would turn back into 1.
    Q(111).wOrdinal = 9;
    AssignQuestOrdinals();
    EXPECT_EQ(Q(111).wOrdinal, 9) << "only once";
}

TEST_F(Quests, BonusesAndReportedCounts) {
    AddQuestBonusBP(120, 30000);
    // The sum of 60000 exceeds a signed 16-bit word and must stop at its maximum instead of
    // wrapping to a negative bonus.
    AddQuestBonusBP(120, 30000);
    EXPECT_EQ(Q(120).nBonusBP, 32767) << "kept in the word";
    AddQuestBonusMira(120, -40000);
    EXPECT_EQ(Q(120).nBonusMira, -32768);
    AddQuestBonusBP(-1, 5);
    AddQuestBonusBP(200, 5); // nothing out of range
    Q(1).wFlags = QUEST_REPORTED;
    Q(5).wFlags = QUEST_REPORTED; // past QUEST0's end record (its table holds quest 1)
    Q(105).wFlags = QUEST_REPORTED;
    Q(106).wFlags = QUEST_REPORTED | QUEST_SEEN;
    Q(199).wFlags = QUEST_REPORTED; // past the table's end record
    // Only 105 and 106 count: the walk ends with the table at 149, so the flag on 199 is never
    // reached.
    EXPECT_EQ(CountReportedQuests(true), 2);
    EXPECT_EQ(CountReportedQuests(false), 1) << "the junior walk stops at QUEST0's end";
}

TEST_F(Quests, ThirtyQuestsOfAGroupFillTwentyFourRows) {
    for (int q = 101; q <= 131; ++q)
        Q(q).wFlags = QUEST_REGISTERED;
    WORD list[NOTEBOOK_MAX_LIST];
    int last = -1;
    const int n = ListNotebookQuests(true, list, NOTEBOOK_MAX_LIST, &last);
    // The list holds the quests of all groups, 30 of group 2 and one of group 4; the cut to the
    // visible rows comes later, when a tab is built.
    EXPECT_EQ(n, 31);
    EXPECT_EQ(last, 4);
    WORD rows[NOTEBOOK_ROWS];
    // Ten unnumbered quests leave 14 of the 24 rows, so 111 to 124 are shown and 125 to 130 are
    // dropped.
    ASSERT_EQ(BuildNotebookTab(list, n, 2, rows), NOTEBOOK_ROWS);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(rows[i], 110 - i) << "unnumbered first, by their order key";
    for (int i = 10; i < NOTEBOOK_ROWS; ++i)
        EXPECT_EQ(rows[i], 111 + (i - 10)) << "then the numbered ones that fit";
    EXPECT_EQ(BuildNotebookTab(list, n, 4, rows), 1);
    EXPECT_EQ(BuildNotebookTab(list, n, 3, rows), 0);
    EXPECT_EQ(ListNotebookQuests(false, list, NOTEBOOK_MAX_LIST, &last), 0);
}

TEST_F(Quests, PagePicturesStayInsideEachCareersPages) {
    // Pages follow each other from a base file: senior page 22 is 0x24013B + 22 = 0x240151, junior
    // page 16 is 0x240053 + 16 = 0x240063. Junior page 19 stands apart after two pages without a
    // picture, and its file is base + 18. A page without a picture gives 0.
    const struct {
        bool senior;
        int page;
        DWORD file;
    } cases[] = {{true, 0, 0x24013B}, {true, 22, 0x240151},  {true, 23, 0},         {true, 24, 0},
                 {true, -1, 0},       {false, 0, 0x240053},  {false, 16, 0x240063}, {false, 17, 0},
                 {false, 18, 0},      {false, 19, 0x240065}, {false, 20, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(GetNotebookPageFile(c.senior, c.page), c.file) << c.senior << " " << c.page;
}

TEST_F(Quests, NotebookTurnsTabsAndRemembersTabAndCursor) {
    for (int q : {101, 102, 111, 131})
        Q(q).wFlags = QUEST_REGISTERED;
    Q(111).wFlags |= QUEST_REPORTED;
    // Entries 2 and 3 are the senior career's tab and cursor, 0 and 1 the junior one's. A tab of
    // -1 lies before the first, so one press of right reaches tab 0.
    g_GameState.anNotebookSel[2] = -1;
    g_GameState.anNotebookSel[3] = 0;
    // Right: tab 0 (empty), right twice: tab 2; down one row; right past the last tab stays on 4.
    Type({KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_DOWN, KEY_CANCEL});
    // The result is not the open tab: 4 comes back here while tab 2 is the one remembered.
    EXPECT_EQ(OpenNotebook(1), 4);
    EXPECT_EQ(g_GameState.anNotebookSel[2], 2);
    EXPECT_EQ(g_GameState.anNotebookSel[3], 1);
    // The order keys are 98 for 102 and 99 for 101, so one step down from the top row lands on
    // 101, and the left page follows the cursor.
    EXPECT_EQ(g_NotebookList.m_awQuest[1], 101) << "101 sorts after 102 by its order key";
    EXPECT_EQ(g_NotebookLeft.m_nQuest, 101);
    EXPECT_EQ(g_GameState.dwInputLock, 20u);
    int tabSounds = 0;
    for (int s : Sounds())
        tabSounds += s == 18;
    EXPECT_EQ(tabSounds, 3);
    EXPECT_FALSE(IsWindowOpen(&g_NotebookPage));
    // Opened again: the remembered tab and row; a remembered cursor past the list goes to 0.
    g_GameState.anNotebookSel[3] = 40;
    // Starting from tab 2, two presses reach tab 4 and the third has nowhere to go.
    Type({KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_CANCEL});
    EXPECT_EQ(OpenNotebook(1), 4);
    EXPECT_EQ(g_GameState.anNotebookSel[2], 4);
    EXPECT_EQ(g_GameState.anNotebookSel[3], 0);
    // The junior career returns 0 and keeps its own pair.
    g_GameState.anNotebookSel[0] = -1;
    Type({KEY_CANCEL});
    EXPECT_EQ(OpenNotebook(0), 0);
    EXPECT_EQ(g_GameState.anNotebookSel[0], -1);
}

TEST_F(Quests, BoardMarksAQuestSeenWhenItsPageIsRead) {
    // Seen before the board opens, so 112 takes ordinal 1 and the quest read next gets 2.
    Q(112).wFlags = QUEST_SEEN;
    const WORD list[3] = {111, 113, 120};
    Type({KEY_DOWN, KEY_DECIDE, KEY_CANCEL});
    ShowQuestBoard(list, 3);
    EXPECT_TRUE(Q(113).wFlags & QUEST_SEEN);
    EXPECT_EQ(Q(113).wOrdinal, 2) << "112 and itself";
    // The cursor started on 111, but standing on a row is not enough: a quest counts as seen once
    // its page is opened.
    EXPECT_FALSE(Q(111).wFlags & QUEST_SEEN);
    EXPECT_EQ(Q(0).wOrdinal, 1);
    EXPECT_EQ(g_QuestBoardText.m_nQuest, 113);
    EXPECT_FALSE(IsWindowOpen(&g_QuestBoardList));
    EXPECT_EQ(g_GameState.dwInputLock, 20u);
}

} // namespace

// A notebook row is 8 characters wide; a numbered quest's ordinal takes three of them, so the
// title is cut to the whole characters that still fit. Its third kanji was drawn half across the
// surface's edge.
TEST_F(Quests, NotebookRowsCutLongTitlesToWholeCharacters) {
    ASSERT_TRUE(LoadSampleFonts());
    // Quest 111 (numbered) titled in kanji, as UTF-8 for the writer.
    std::string t = SeniorQuests();
    // Five characters of three bytes each, as UTF-8.
    const std::string kanji = "\xe9\x95\xb7\xe8\x80\x81\xe3\x81\xae\xe4\xbe\x9d\xe9\xa0\xbc";
    const size_t at = t.find("title=\"Q111\"");
    ASSERT_NE(at, std::string::npos);
    // 12 is the length of the replaced text, title="Q111" with both quotes; a different length
    // would damage the record.
    t.replace(at, 12, "title=\"" + kanji + "\"");
    std::string why;
    ASSERT_TRUE(SampleTables::Load({{TBL_QUEST1, t}}, &why)) << why;
    Q(111).wFlags = QUEST_REGISTERED;
    Q(111).wOrdinal = 1;
    char title[] = "\x92\xb7\x98\x56\x82\xcc\x88\xcb"; // the first 8 bytes, as the list cuts them
    char* items[1] = {title};
    int enable[1] = {1};
    CQuestListWindow& l = g_NotebookList;
    l.SetFontSize(1);
    // The 8 is the row width in half-width characters, which sets where the title is cut.
    SWindowLayout layout{60, 40, NOTEBOOK_ROWS, 8, 1, 0, 0, 0, items, enable};
    l.SetLayout(&layout);
    l.m_awQuest[0] = 111;
    l.m_bCareer = false;
    l.m_wFlags |= CWND_DIRTY;
    l.CreateTextSurface();
    l.DrawContents();
    ASSERT_NE(l.m_pTextSurface, nullptr);
    const int half = l.m_nPixelSize / 2, h = l.m_nLineHeight;
    // Counts the set pixels of the first row between two columns. The right end is held to the
    // surface width, as a larger x would read into the next pixel line.
    auto ink = [&](int x0, int x1) {
        int n = 0;
        const int pitch = l.m_pTextSurface->width;
        for (int y = 0; y < h; ++y)
            for (int x = x0; x < std::min(x1, pitch); ++x)
                n += l.m_pTextSurface->bits[size_t(y) * pitch + x] != 0;
        return n;
    };
    // In half-width columns the ordinal takes 0 to 2 and two full-width characters take 3 to 6. A
    // third would need 7 and 8, but the row ends after 7, so that column has to stay blank.
    EXPECT_GT(ink(0, 2 * half), 4) << "the ordinal";
    EXPECT_GT(ink(3 * half, 7 * half), 20) << "two kanji";
    EXPECT_EQ(ink(7 * half, l.m_pTextSurface->width), 0) << "no part of a third";
    // The list window is a global that outlives the test, so the surface created here is given
    // back.
    l.ReleaseSurface();
}
