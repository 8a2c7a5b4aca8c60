// kt4_main on the sample data with recorded input: a round of the fisher's ship-shooting game
// played — the pointer sweeps the sea while the decide key is held — and left by a yes; the
// sea, the score and the gauge are read back from the frame.
#include "core/game_process.h"

namespace {

std::string Key(const char* key, int after = 400) {
    return "+" + std::to_string(after) + " key down " + key + "\n+100 key up " + key + "\n";
}

} // namespace

TEST_F(Game, AShipRoundShowsTheSeaTheScoreAndTheGauge) {
    const fs::path seaShot = root / "sea.ppm";
    std::string s = std::string(kNewGameOnTheTitle) + kInTheField;
    // west along the lane to (4, 16), turned south to the fisher at (4, 14.7): his first page,
    // then the second with the choice, and the choice's second row
    s += "+1500 key down Left\n+0 wait leader x < 4.1\n+0 key up Left\n";
    s += "+300 key down Down\n+80 key up Down\n";
    s += "+500 key down Space\n+60 key up Space\n+0 wait Speech: balloon 1 opens\n";
    s += Key("Space", 1200) + "+0 wait Speech: choice opens\n"; // the second page stays with it
    s += Key("Down", 700) + Key("Space", 500);
    s += "+0 wait map game: starts\n";
    s += "+900 key down Space\n"; // fire whenever the gun is ready (after the shot, aimed ahead)
    for (int pass = 0; pass < 3; ++pass)
        for (int y = 160 + pass % 2 * 30; y <= 420; y += 60)
            for (int x = 20; x <= 620; x += 50)
                s += "+100 move " + std::to_string(y / 60 % 2 ? 640 - x : x) + " " +
                     std::to_string(y) + "\n";
    s += "+100 key up Space\n";
    s += Key("Escape", 600);                 // the question
    s += Key("Up", 800) + Key("Space", 500); // yes
    s += "+0 wait map game: ends\n";
    s += "+1500 key down Left Alt\n+50 key down F4\n+100 key up F4\n+50 key up Left Alt\n";
    pid_t pid =
        Start(root / "run", {Script(s), "KT4_TRACE_SPEECH=1", "KT4_TRACE_PARTY=1",
                             "KT4_SCREENSHOT_AT=map_game@600," + seaShot.string()});
    EXPECT_EQ(WaitExit(pid, 240), 0);
    const std::string log = Read(root / "run" / "KT42TXT.LOG");
    ExpectWholeLog(log);
    EXPECT_EQ(log.find("map game: m02_0003._DS cannot be loaded"), std::string::npos);
    const size_t end = log.find("map game: ends, score ");
    ASSERT_NE(end, std::string::npos) << log;
    int score = -1, gauge = -1;
    ASSERT_EQ(std::sscanf(log.c_str() + end, "map game: ends, score %d, gauge %d", &score, &gauge),
              2);
    EXPECT_GT(gauge, 0) << "left by the answer, not by the gauge";

    SPicture p;
    ASSERT_TRUE(ReadPpm(seaShot, &p)) << log;
    // The sea below the horizon (the water's colour under the sun), the dark above it.
    int sea = 0, sky = 0, n = 0;
    for (int y = 300; y < 430; y += 5)
        for (int x = 0; x < p.width; x += 5, ++n) {
            const unsigned char* c = p.At(x, y);
            sea += c[2] > 60 && c[2] > c[0] + 40 && c[1] > c[0];
        }
    for (int x = 0; x < p.width; x += 5) {
        const unsigned char* c = p.At(x, 40);
        sky += c[0] < 30 && c[1] < 30 && c[2] < 30;
    }
    EXPECT_GT(sea, n * 9 / 10) << "the sea draws";
    EXPECT_GT(sky, p.width / 5 * 9 / 10);
    // The score "000000" in the glyph strip's yellow at (0, 100), 20 units a digit.
    for (int i = 0; i < 6; ++i) {
        int lit = 0;
        for (int y = 90; y < 112; ++y)
            for (int x = 20 * i - 8; x < 20 * i + 8; ++x) {
                if (x < 0) continue;
                const unsigned char* c = p.At(x, y);
                lit += c[0] > 200 && c[1] > 180 && c[2] < 140;
            }
        EXPECT_GT(lit, 10) << "digit " << i;
    }
    // The gauge over its frame from (16, 440) to (216, 456): blue to cyan.
    const unsigned char* left = p.At(20, 448);
    const unsigned char* right = p.At(210, 448);
    EXPECT_GT(left[2], left[0] + 40);
    EXPECT_GT(right[1], 200);
    EXPECT_GT(right[2], 200);
}
