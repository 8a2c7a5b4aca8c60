// kt4_main on the sample data as a player starts it: the loading screen while start-up fades the
// logo music out, then the title screen: its intro, the buttons, and quit ends the game the
// normal way.
#include "core/game_process.h"

namespace {
bool Dark(const SPicture& p, int x, int y) {
    const unsigned char* c = p.At(x, y);
    return c[0] < 16 && c[1] < 16 && c[2] < 16;
}
} // namespace

TEST_F(Game, StartUpShowsTheLoadingScreenThenTheTitle) {
    const fs::path loading = root / "loading.ppm", title = root / "title.ppm";
    // Once the title's menu is up (after the logo movie and the loading screen, however slow):
    // from LOAD, where the focus starts, down twice to QUIT, then decide.
    const std::string script = Script("0 wait Title: menu\n+300 key down Down\n+150 key up Down\n"
                                      "+150 key down Down\n+150 key up Down\n"
                                      "+300 key down Space\n+150 key up Space\n");
    pid_t pid = Start(root / "run", {script, "KT4_SCREENSHOT_AT=loading@400," + loading.string() +
                                                 ";title_menu@300," + title.string()});
    EXPECT_EQ(WaitExit(pid, 60), 0);
    const std::string log = Read(root / "run" / "KT42TXT.LOG");
    ExpectWholeLog(log);
    EXPECT_NE(log.find("Title: open, 4 buttons\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Title: command 4\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Title: closed, command 4\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Main loop start"), std::string::npos) << "quit starts no game";
    EXPECT_EQ(log.find("THROW_ABORT_PROGRAM"), std::string::npos);
    EXPECT_TRUE(fs::exists(SettingsFile()));

    // The loading frame: spinners and caption top left, the picture's cell below them, and
    // nothing else on the screen.
    SPicture p;
    ASSERT_TRUE(ReadPpm(loading, &p)) << log;
    ASSERT_EQ(p.width, 640);
    ASSERT_EQ(p.height, 480);
    EXPECT_GT(p.LitIn(0, 0, 32, 32), 20) << "spinner";
    EXPECT_GT(p.LitIn(32, 0, 144, 16), 40) << "caption";
    int picture = 0, elsewhere = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const bool inside = x < 144 && y < 128;
            if (Dark(p, x, y)) continue;
            (inside ? picture : elsewhere)++;
        }
    EXPECT_GT(picture, 500);
    EXPECT_EQ(elsewhere, 0);

    // The title once its buttons are in: the sample sky (dark blue at the top, lighter at the
    // bottom), the logo's white band, the warm emblem, four button captions at x 448-592, and
    // the gold frame of the focused LOAD button.
    ASSERT_TRUE(ReadPpm(title, &p)) << log;
    auto count = [&](int x0, int y0, int x1, int y1, auto pred) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += pred(p.At(x, y));
        return n;
    };
    const unsigned char* top = p.At(20, 8);
    const unsigned char* bottom = p.At(20, 470);
    EXPECT_GT(top[2], top[1] + 32) << "blue sky";
    EXPECT_GT(bottom[2], top[2] + 64) << "lighter towards the bottom";
    auto white = [](const unsigned char* c) { return c[0] > 200 && c[1] > 200 && c[2] > 200; };
    auto gold = [](const unsigned char* c) { return c[0] > 200 && c[1] > 150 && c[2] < 120; };
    auto warm = [](const unsigned char* c) { return c[0] > 180 && c[2] < 80; };
    EXPECT_GT(count(260, 136, 600, 142, white), 500) << "the logo's band";
    EXPECT_GT(count(510, 90, 575, 150, warm), 300) << "the emblem";
    for (int i = 0; i < 4; ++i)
        EXPECT_GT(count(448, 298 + 34 * i, 592, 330 + 34 * i, white), 60) << "button " << i;
    EXPECT_EQ(count(0, 298, 440, 480, white), 0) << "nothing left of the buttons";
    EXPECT_GT(count(436, 326, 604, 370, gold), 100) << "the focused LOAD button";
    EXPECT_LT(count(436, 292, 604, 320, gold), 10) << "NEW GAME is not focused";
}
