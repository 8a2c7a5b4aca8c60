// kt4_main on the sample data as a player starts it: the loading screen while start-up fades the
// logo music out, then the title screen over the background picture; its last command ends
// the game the normal way.
#include "core/game_process.h"

namespace {
bool Dark(const SPicture& p, int x, int y) {
    const unsigned char* c = p.At(x, y);
    return c[0] < 16 && c[1] < 16 && c[2] < 16;
}
int LitIn(const SPicture& p, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            n += p.Lit(x, y);
    return n;
}
} // namespace

TEST_F(Game, StartUpShowsTheLoadingScreenThenTheTitle) {
    const fs::path loading = root / "loading.ppm", title = root / "title.ppm";
    // Start-up (logo movie, then about a second behind the loading screen) is over long before
    // the presses: down to the third command, then decide.
    const std::string script = Script("7000 key down Down\n+150 key up Down\n"
                                      "+150 key down Down\n+150 key up Down\n"
                                      "+300 key down Space\n+150 key up Space\n");
    pid_t pid = Start(root / "run", {script, "KT4_SCREENSHOT_AT=loading@400," + loading.string() +
                                                 ";title@1000," + title.string()});
    EXPECT_EQ(WaitExit(pid, 60), 0);
    const std::string log = Read(root / "run" / "KT42TXT.LOG");
    ExpectWholeLog(log);
    EXPECT_NE(log.find("Stub title: open\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Stub title: command 2\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Main loop start"), std::string::npos) << "quit starts no game";
    EXPECT_EQ(log.find("THROW_ABORT_PROGRAM"), std::string::npos);
    EXPECT_TRUE(fs::exists(SettingsFile()));

    // The loading frame: spinners and caption top left, the picture's cell below them, and
    // nothing else on the screen.
    SPicture p;
    ASSERT_TRUE(ReadPpm(loading, &p)) << log;
    ASSERT_EQ(p.width, 640);
    ASSERT_EQ(p.height, 480);
    EXPECT_GT(LitIn(p, 0, 0, 32, 32), 20) << "spinner";
    EXPECT_GT(LitIn(p, 32, 0, 144, 16), 40) << "caption";
    int picture = 0, elsewhere = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const bool inside = x < 144 && y < 128;
            if (Dark(p, x, y)) continue;
            (inside ? picture : elsewhere)++;
        }
    EXPECT_GT(picture, 500);
    EXPECT_EQ(elsewhere, 0);

    // The title: the sample background (sky above, grass below) and the command list with its
    // text in the lower middle.
    ASSERT_TRUE(ReadPpm(title, &p)) << log;
    const unsigned char* sky = p.At(320, 8);
    const unsigned char* grass = p.At(40, 470);
    EXPECT_GT(sky[2], sky[1] + 32) << "blue sky";
    EXPECT_GT(grass[1], grass[0] + 32) << "green ground";
    EXPECT_GT(grass[1], grass[2] + 32);
    EXPECT_GT(LitIn(p, 256, 368, 384, 424), 60) << "the two commands";
    EXPECT_EQ(LitIn(p, 0, 0, 640, 300), 0) << "no window above the list";
}
