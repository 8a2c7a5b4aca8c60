// kt4_main on the sample data: the village's quest board read from a new game. The board's rows,
// their marks and its cursor bar, then the page of the quest read beside the still active list,
// are read back from frames of the running game.
#include "core/game_process.h"

namespace {

int Count(const SPicture& p, int x0, int y0, int x1, int y1, bool (*f)(const unsigned char*)) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            n += f(p.At(x, y));
    return n;
}
bool Bright(const unsigned char* c) { // text on the board's brown
    return c[0] + c[1] + c[2] > 400;
}
bool Bar(const unsigned char* c) { // the cursor bar: bluer than red, where the board is brown
    return c[2] > c[0] + 5 && !Bright(c);
}

// Within 12 of (r, g, b) in every channel.

} // namespace

TEST_F(Game, QuestBoardShowsItsRowsMarksAndTheQuestRead) {
    const fs::path before = root / "board.ppm", read = root / "read.ppm";
    // From the arrival point south along the lane to the board at (8.7, 7); row 0 is read.
    std::string s = kNewGameOnTheTitle;
    s += kInTheField;
    s += "+1500 key down Down\n+0 wait leader z < 7.2\n+0 key up Down\n";
    s += "+500 key down Space\n+60 key up Space\n+0 wait Quest board: 3 quests\n";
    s += "+2000 key down Space\n+100 key up Space\n+0 wait Quest board: quest 100 read\n";
    s += "+1500 key down Escape\n+100 key up Escape\n";
    s += "+1500 key down Left Alt\n+50 key down F4\n+100 key up F4\n+50 key up Left Alt\n";
    pid_t pid = Start(root / "run", {Script(s), "KT4_TRACE_PARTY=1",
                                     "KT4_SCREENSHOT_AT=quest_board@1500," + before.string() +
                                         ";log:Quest board: quest 100 read@700," + read.string()});
    EXPECT_EQ(WaitExit(pid, 90), 0);
    const std::string log = Read(root / "run" / "KT42TXT.LOG");
    ExpectWholeLog(log);
    ASSERT_NE(log.find("Quest board: quest 100 read\n"), std::string::npos) << log;

    // The list: 10 rows of 20 pixels centred at y 120, text from (50, 136). Each row's title, and
    // right of it "new!" at x 274 (nothing yet where a deadline mark would start, x 258); the
    // cursor bar on row 0.
    SPicture p;
    ASSERT_TRUE(ReadPpm(before, &p)) << log;
    // The board's picture in its own colours (it is an A1R5G5B5 picture): cork and a note.
    EXPECT_TRUE(p.Near(340, 30, 168, 128, 80)) << "cork";
    EXPECT_TRUE(p.Near(400, 100, 240, 232, 208)) << "a note";
    for (int r = 0; r < 3; ++r) {
        const int y = 136 + 20 * r;
        EXPECT_GT(Count(p, 50, y, 140, y + 20, Bright), 150) << "title " << r;
        EXPECT_GT(Count(p, 274, y, 306, y + 20, Bright), 40) << "new! " << r;
        EXPECT_EQ(Count(p, 258, y + 2, 272, y + 18, Bright), 0) << "no deadline mark " << r;
    }
    EXPECT_EQ(Count(p, 50, 196, 320, 340, Bright), 0) << "nothing under the three rows";
    EXPECT_GT(Count(p, 150, 137, 250, 155, Bar), 900) << "the bar on row 0";
    EXPECT_EQ(Count(p, 150, 160, 250, 192, Bar), 0) << "no bar on rows 1 and 2";

    // Quest 100 read: its page at (352, 48) with the title and the text; row 0 now seen shows its
    // deadline mark "期限(長)" from x 258; the list stays active with its bar on row 0.
    ASSERT_TRUE(ReadPpm(read, &p)) << log;
    EXPECT_GT(Count(p, 368, 62, 460, 82, Bright), 150) << "the page's title";
    EXPECT_GT(Count(p, 368, 94, 500, 110, Bright), 150) << "the quest's text";
    EXPECT_GT(Count(p, 258, 136, 272, 156, Bright), 30) << "row 0's deadline mark";
    EXPECT_EQ(Count(p, 258, 158, 272, 174, Bright), 0) << "row 1 still new";
    EXPECT_GT(Count(p, 150, 137, 250, 155, Bar), 900) << "the bar stays on row 0";
}
