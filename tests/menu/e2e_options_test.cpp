// kt4_main on the sample data: the title's SETTINGS opens the options list; its frame ends at the
// window's right edge (x 192 + 288), the longest values ("北を上で固定", "透過しない") are drawn
// whole inside it and both volume gauges lie within it.
#include "core/game_process.h"

namespace {

// The gauges' highlight: clearly blue.
bool Gauge(const SPicture& p, int x, int y) {
    const unsigned char* c = p.At(x, y);
    return c[2] >= 70 && c[2] > c[0] + 40 && c[2] > c[1] + 40 && !p.FrameEdge(x, y);
}

} // namespace

TEST_F(Game, OptionsListKeepsItsValuesAndGaugesInsideTheWindow) {
    const fs::path shot = root / "options.ppm";
    std::string s = "0 wait Title: menu\n+300 key down Down\n+150 key up Down\n"; // SETTINGS
    s += "+300 key down Space\n+150 key up Space\n+0 wait Options: open\n";
    s += "+3000 key down Escape\n+150 key up Escape\n";
    s += "+1500 key down Left Alt\n+50 key down F4\n+100 key up F4\n+50 key up Left Alt\n";
    pid_t pid = Start(root / "run", {Script(s), "KT4_SCREENSHOT_AT=options@2000," + shot.string()});
    EXPECT_EQ(WaitExit(pid, 90), 0);
    const std::string log = Read(root / "run" / "KT42TXT.LOG");
    ASSERT_NE(log.find("Options: open\n"), std::string::npos) << log;
    SPicture p;
    ASSERT_TRUE(ReadPpm(shot, &p)) << log;
    ASSERT_EQ(p.width, 640);

    // The top edge of the frame, and its right end: the window is 288 pixels wide from x 192.
    int top = -1;
    for (int y = 30; y < 70 && top < 0; ++y)
        if (p.FrameEdge(300, y)) top = y;
    ASSERT_GE(top, 0) << "the frame's top edge";
    int right = -1;
    for (int x = 300; x < p.width; ++x)
        if (p.FrameEdge(x, top)) right = x;
    EXPECT_NEAR(right, 192 + 288 - 1, 1);

    // Rows are 20 pixels from y 48 + 16 + 2; values from x 192 + 16 + 144 = 352, 16 pixels a
    // character: the fifth and sixth characters of "北を上で固定" (row 1) and the fifth of
    // "透過しない" (row 6) are drawn, and nothing of the list lies right of the window.
    auto rowY = [](int row) { return 48 + 16 + 2 + 20 * row; };
    EXPECT_GT(p.LitIn(416, rowY(1), 448, rowY(1) + 16), 20) << "固定";
    EXPECT_GT(p.LitIn(416, rowY(6), 432, rowY(6) + 16), 10) << "い";
    for (int row : {1, 6})
        EXPECT_EQ(p.LitIn(right + 1, rowY(row), p.width, rowY(row) + 16), 0) << row;

    // The two gauges (rows 9 and 11, bars from x 352 to 448): inside the window, none past it.
    // A bar's column is blue over most of its 16 rows (the title's sparks behind are not).
    for (int row : {9, 11}) {
        int last = -1, columns = 0;
        for (int x = 192; x < p.width; ++x) {
            int n = 0;
            for (int y = rowY(row); y < rowY(row) + 16; ++y)
                n += Gauge(p, x, y);
            if (n >= 10) last = x, ++columns;
        }
        EXPECT_GT(columns, 80) << "gauge of row " << row;
        EXPECT_GE(last, 440) << row;
        EXPECT_LT(last, right) << "gauge of row " << row << " inside the window";
    }
}
