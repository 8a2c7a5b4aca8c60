// kt4_main on the sample data with recorded input: rounds of the fisher's ship-shooting game.
// One sweeps the sea while the decide key is held and is left by a yes (the sea, the score and
// the gauge are read back from the frame); one follows the first ship with the pointer, as the
// game's ship trace tells where it sails, fires until it sinks, and leaves with the score won.
#include "core/game_process.h"

namespace {

std::string Key(const char* key, int after = 400) {
    return "+" + std::to_string(after) + " key down " + key + "\n+100 key up " + key + "\n";
}

// From the arrival in the village (the script s so far) to the fisher's ship game.
std::string ToTheShipGame(std::string s) {
    // west along the lane to (4, 16), turned south to the fisher at (4, 14.7): his first page,
    // then the second with the choice, and the choice's second row
    s += "+1500 key down Left\n+0 wait leader x < 4.1\n+0 key up Left\n";
    s += "+300 key down Down\n+80 key up Down\n";
    s += "+500 key down Space\n+60 key up Space\n+0 wait Speech: balloon 1 opens\n";
    s += Key("Space", 1200) + "+0 wait Speech: choice opens\n"; // the second page stays with it
    s += Key("Down", 700) + Key("Space", 500);
    s += "+0 wait map game: starts\n";
    return s;
}

// The score's six digits at (0, 100), 20 units apart, read from a frame: each digit's glyph
// compared with the glyphs of a reference frame's "000000".
int LitInDigit(const SPicture& p, int i) {
    int lit = 0;
    for (int y = 90; y < 112; ++y)
        for (int x = 20 * i - 8; x < 20 * i + 8; ++x) {
            if (x < 0) continue;
            const unsigned char* c = p.At(x, y);
            lit += c[0] > 200 && c[1] > 180 && c[2] < 140;
        }
    return lit;
}

} // namespace

TEST_F(Game, AShipRoundShowsTheSeaTheScoreAndTheGauge) {
    const fs::path seaShot = root / "sea.ppm";
    std::string s = ToTheShipGame(std::string(kNewGameOnTheTitle) + kInTheField);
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
    pid_t pid = Start(root / "run", {Script(s), "KT4_TRACE_SPEECH=1", "KT4_TRACE_PARTY=1",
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

// The pointer follows ship 0 (10 hit points, 1 point) by the ship trace while the decide key is
// tapped every 100 ms, the gun's cool-down; once the ship has sunk the round is left by a yes.
// The win shows: the sinking logged, the score "000001" on the frame after it, and the score the
// game ends with.
TEST_F(Game, AShipFollowedAndShotSinksAndTheScoreShows) {
    const fs::path startShot = root / "start.ppm", sunkShot = root / "sunk.ppm",
                   firingShot = root / "firing.ppm";
    std::string s = ToTheShipGame(std::string(kNewGameOnTheTitle) + kInTheField);
    s += "+900 move 320 240\n";
    for (int i = 0; i < 400; ++i) // 40 s at most; ship 0 sails a path in 5 s
        s += "+0 move to map game: ship 0 at\n+0 key down Space\n+50 key up Space\n"
             "+0 move to map game: ship 0 at\n+50 move to map game: ship 0 at\n";
    s += "+0 wait map game: ship 0 sunk\n";
    s += Key("Escape", 800);                 // the question
    s += Key("Up", 800) + Key("Space", 500); // yes
    s += "+0 wait map game: ends\n";
    s += "+1500 key down Right\n+400 key up Right\n"; // a step in the village again
    s += "+1500 key down Left Alt\n+50 key down F4\n+100 key up F4\n+50 key up Left Alt\n";
    pid_t pid = Start(root / "run", {"KT4_VIRTUAL_CLOCK=1", Script(s), "KT4_TRACE_SPEECH=1",
                                     "KT4_TRACE_PARTY=1", "KT4_TRACE_MAPGAME=1",
                                     "KT4_SCREENSHOT_AT=map_game@600," + startShot.string() +
                                         ";log:map game: ship 0 at@800," + firingShot.string() +
                                         ";map_game_sunk@400," + sunkShot.string()});
    EXPECT_EQ(WaitExit(pid, 300), 0);
    const std::string log = Read(root / "run" / "KT42TXT.LOG");
    ExpectWholeLog(log);
    const size_t sunk = log.find("map game: ship 0 sunk, score 1");
    ASSERT_NE(sunk, std::string::npos) << "ship 0 sinks first\n"
                                       << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
    EXPECT_NE(log.find("map game: the player stops", sunk), std::string::npos);
    const size_t end = log.find("map game: ends, score ", sunk);
    ASSERT_NE(end, std::string::npos);
    int score = -1, gauge = -1;
    ASSERT_EQ(std::sscanf(log.c_str() + end, "map game: ends, score %d, gauge %d", &score, &gauge),
              2);
    EXPECT_GE(score, 1) << "the round ends with the points won";
    EXPECT_GT(gauge, 0);
    // Back in the village after the round.
    EXPECT_NE(log.find("Party: leader", end), std::string::npos) << "the field runs again";

    // The score on the frames: "000000" at the start, "000001" after the sinking (the last
    // digit's glyph is a 1: fewer lit pixels than the start's 0 in the same slot).
    SPicture a, b;
    ASSERT_TRUE(ReadPpm(startShot, &a));
    ASSERT_TRUE(ReadPpm(sunkShot, &b));
    for (int i = 0; i < 5; ++i) {
        EXPECT_GT(LitInDigit(b, i), 10) << "digit " << i;
        EXPECT_NEAR(LitInDigit(b, i), LitInDigit(a, i), LitInDigit(a, i) / 5 + 2)
            << "a 0 in both, digit " << i;
    }
    EXPECT_GT(LitInDigit(b, 5), 5);
    EXPECT_LT(LitInDigit(b, 5), LitInDigit(a, 5) * 3 / 4) << "the last digit is a 1";

    // Shells in flight glow (the frame 800 ms after the pointer first follows ship 0, the shots
    // tapped all the while): the shell's pale yellow added over the dark sky or the sea (they fly
    // down the view towards the crosshair), away from the score and the gauge; the start frame
    // has none.
    SPicture f;
    ASSERT_TRUE(ReadPpm(firingShot, &f));
    auto glow = [](const SPicture& p) {
        int n = 0;
        for (int y = 0; y < 430; ++y)
            for (int x = 0; x < p.width; ++x) {
                if (y >= 80 && y < 128 && x < 130) continue; // the score
                const unsigned char* c = p.At(x, y);
                // the shell's yellow, not the sinking ship's orange (green under 0.7 red)
                n += c[0] > 110 && c[0] >= c[1] && c[1] * 10 > c[0] * 7 && c[1] > c[2] + 30;
            }
        return n;
    };
    EXPECT_EQ(glow(a), 0) << "nothing glows before the first shot";
    EXPECT_GT(glow(f), 12) << "the shells' glow";
}
