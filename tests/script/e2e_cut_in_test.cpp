// kt4_main on the sample data: after NEW GAME the leader steps east onto the door's step; its
// scene starts the leader's cut-in, which slides in and opens over the village, read back from
// a frame while it holds.
#include "core/game_process.h"

TEST_F(Game, TheDoorScenesCutInOpensOverTheVillage) {
    std::string presses = std::string(kNewGameOnTheTitle) + kInTheField +
                          "+1500 key down Right\n+0 wait leader x > 10.5\n+0 key up Right\n"
                          "+0 wait Script: cut-in CTI00100\n";
    const fs::path shot = root / "run" / "cutin.ppm";
    pid_t pid = Start(root / "run", {"KT4_VIRTUAL_CLOCK=1", Script(presses), "KT4_TRACE_PARTY=1",
                                     "KT4_SCREENSHOT_AT=cut_in_hold_0@100," + shot.string()});
    const fs::path log = root / "run" / "KT42TXT.LOG";
    const bool started = WaitForLog(log, "Script: cut-in CTI00100", 120);
    for (int i = 0; i < 300 && started && !fs::exists(shot); ++i)
        usleep(100000);
    kill(pid, SIGTERM);
    EXPECT_EQ(WaitExit(pid, 60), 0);
    const std::string text = Read(log);
    ASSERT_TRUE(started) << text.substr(text.size() > 4000 ? text.size() - 4000 : 0);
    EXPECT_EQ(text.find("CCutIn: Rebuild is Faiiled"), std::string::npos) << "the picture loads";

    // Fully open: the blue band on y 168-232 (the picture darkening to the right), the light
    // figure block at columns 96-223; the village above and below it.
    SPicture pic;
    ASSERT_TRUE(ReadPpm(shot, &pic));
    auto at = [&](int x, int y) { return pic.At(x * pic.width / 640, y * pic.height / 480); };
    for (int y : {172, 200, 228}) {
        const unsigned char* blue = at(40, y);
        EXPECT_GT(blue[2], 150) << y << ": " << int(blue[0]) << " " << int(blue[1]) << " "
                                << int(blue[2]);
        EXPECT_LT(blue[0], 70) << y;
        EXPECT_LT(blue[1], 90) << y;
    }
    const unsigned char* figure = at(150, 200);
    EXPECT_GT(figure[0] + figure[1] + figure[2], 600);
    const unsigned char *left = at(40, 200), *right = at(600, 200);
    EXPECT_LT(right[2], left[2]) << "darker toward the right";
    EXPECT_GT(right[2], 60) << "the third strip";
    EXPECT_LT(right[0] + right[1], right[2]);
    int bandLike = 0; // the scene outside the band is not the band's blue
    for (int x = 20; x < 620; x += 40)
        for (int y : {150, 250}) {
            const unsigned char* p = at(x, y);
            bandLike += p[2] > 150 && p[0] < 70 && p[1] < 90;
        }
    EXPECT_LT(bandLike, 4);
}
