// kt4_main on the sample data: the old book read from the guide's "本と地図" row. Each page's
// frame is read back: the page picture round the reader's window, the scene beside it, and the
// text of that page only.
#include "core/game_process.h"

TEST_F(Game, BookReaderShowsItsPagesOverThePagePicture) {
    const fs::path first = root / "page1.ppm", second = root / "page2.ppm";
    std::string s = kNewGameOnTheTitle;
    s += kInTheField;
    s += "+1200 key down Space\n+60 key up Space\n+0 wait Speech: balloon 1 opens\n";
    s += "+900 key down Space\n+60 key up Space\n+0 wait Speech: choice ready\n";
    for (int i = 0; i < 5; ++i) // row 5, the book and the map
        s += std::string("+") + (i ? "450" : "600") + " key down Down\n+60 key up Down\n";
    s += "+500 key down Space\n+60 key up Space\n+0 wait Speech: balloon 2 opens\n";
    s += "+900 key down Space\n+60 key up Space\n+0 wait Book 870: page 1\n";
    s += "+2500 key down Space\n+60 key up Space\n+0 wait Book 870: page 2\n";
    s += "+2500 key down Space\n+60 key up Space\n+0 wait Book 870: closed\n";
    s += "+1000 key down Left Alt\n+50 key down F4\n+100 key up F4\n+50 key up Left Alt\n";
    pid_t pid =
        Start(root / "run", {Script(s), "KT4_TRACE_SPEECH=1",
                             "KT4_SCREENSHOT_AT=log:Book 870: page 1@2000," + first.string() +
                                 ";log:Book 870: page 2@2000," + second.string()});
    EXPECT_EQ(WaitExit(pid, 90), 0);
    const std::string log = Read(root / "run" / "KT42TXT.LOG");
    ExpectWholeLog(log);
    ASSERT_NE(log.find("Book 870: closed after 2 pages\n"), std::string::npos) << log;

    SPicture p;
    ASSERT_TRUE(ReadPpm(first, &p)) << log;
    // The window at (112, 40); the page picture from 40 to its left: parchment in its own
    // colours (an A1R5G5B5 picture) left and right of the window and below it, its border
    // outside, and the scene (not parchment) left of the picture.
    EXPECT_TRUE(p.Near(96, 240, 232, 216, 176)) << "parchment left of the window";
    EXPECT_TRUE(p.Near(596, 240, 232, 216, 176)) << "parchment right of the window";
    EXPECT_TRUE(p.Near(320, 460, 232, 216, 176)) << "parchment under the window";
    EXPECT_TRUE(p.Near(78, 240, 120, 80, 48)) << "the border";
    EXPECT_FALSE(p.Near(40, 240, 232, 216, 176)) << "the scene left of the picture";
    // Page 1: the title line at y 80 and two text lines from y 128; page 2 begins at y 80 with
    // two lines and its last line at y 152, nothing of page 1's title line left.
    EXPECT_GT(p.LitIn(136, 78, 240, 98), 80) << "page 1: the title";
    EXPECT_EQ(p.LitIn(136, 102, 380, 122), 0) << "page 1: the blank line";
    EXPECT_GT(p.LitIn(136, 126, 380, 170), 400) << "page 1: its text";
    ASSERT_TRUE(ReadPpm(second, &p)) << log;
    EXPECT_TRUE(p.Near(596, 240, 232, 216, 176)) << "the picture stays";
    EXPECT_GT(p.LitIn(136, 78, 340, 122), 400) << "page 2: its two lines";
    EXPECT_GT(p.LitIn(136, 150, 250, 170), 60) << "page 2: the end";
    EXPECT_EQ(p.LitIn(136, 174, 560, 420), 0) << "nothing under page 2";
}
