// kt4_main on the sample data: Riene joins, then the hunter's second row, the chain-craft practice
// (tutorial battle 16). Its help page pauses the battle at the first command menu until it is
// confirmed; the craft list's chain craft takes the second member (each pays its place's CP; both
// members' markers are read back from a frame of the partner choice, the focused run-away icon
// from one of the menu), the cinematic shows both cut-ins (read back from a frame), the members
// attack together, and the mirror jelly's reflection quartz sends the attack back at them.
#include "core/game_process.h"
#include <cstdlib>
#include <sstream>

namespace {

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

std::string Press(const char* key, int after = 700) {
    return "+" + std::to_string(after) + " key down " + key + "\n+60 key up " + key + "\n";
}

// The battle's and the talk's lines of a log (the failure messages).
std::string Trace(const std::string& text) {
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line))
        if (line.rfind("Battle", 0) == 0 || line.rfind("Speech", 0) == 0 ||
            line.rfind("Together", 0) == 0 || line.rfind("Input", 0) == 0)
            out += line + "\n";
    return out.size() > 12000 ? out.substr(out.size() - 12000) : out;
}

} // namespace

TEST_F(Game, TheChainPracticePausesForItsHelpAndTheChainCraftIsReflected) {
    // Riene joins first (west of the arrival point), then back east to the south lane and
    // down to the hunter; his second row.
    std::string presses = std::string(kNewGameOnTheTitle) + kInTheField +
                          "+1500 key down Left\n+400 key up Left\n+300 key down Space\n"
                          "+60 key up Space\n+0 wait Speech: balloon 1 opens\n"
                          "+1500 key down Space\n+60 key up Space\n+0 wait Talk: end\n"
                          "+800 key down Right\n+0 wait leader x > 7.3\n+0 key up Right\n"
                          "+500 key down Down\n+0 wait leader z < 13.2\n+0 key up Down\n"
                          "+500 key down Space\n+60 key up Space\n+0 wait Speech: balloon 2 opens\n"
                          "+1200 key down Space\n+60 key up Space\n+0 wait Speech: choice opens\n" +
                          Press("Down") + Press("Space", 400) + "+0 wait BattleEntry No[16]\n";
    // The chain topic's page at the first command menu; held a while, then confirmed.
    presses += "+0 wait Battle: tutorial page 128/1\n" + Press("Space", 2500) +
               "+0 wait Battle: tutorial topic 128 done\n";
    // Craft (the fourth icon), the list's first row (the chain craft), its three help pages.
    // The list's row is the pointer's (at 200, 310 of 640 x 480: the first row), so it is
    // clicked.
    // First Up (it wraps to the run-away icon, focused, shot once the pointer stands off the
    // menu), then Down back to the attack icon and on to the craft.
    presses += Press("Up", 900) + "+400 pointer 600 20\n" + Press("Down", 600) +
               Press("Down", 300) + Press("Down", 300) + Press("Down", 300) + Press("Space", 400) +
               "+0 wait Battle: command 3\n+1200 pointer 200 310\n+300 mouse down left\n"
               "+100 mouse up left\n+0 wait Battle: list 2 row\n"
               "+0 wait Battle: tutorial page 256/1\n" +
               Press("Space", 900) + "+0 wait Battle: tutorial page 256/2\n" + Press("Space", 900) +
               "+0 wait Battle: tutorial page 256/3\n" + Press("Space", 900) +
               "+0 wait Battle: tutorial topic 256 done\n";
    // The second member joins, the cursor goes back to the start entry and the chain starts.
    presses += Press("Right", 1200) + Press("Space", 400) + Press("Left", 400) +
               Press("Space", 400) + "+0 wait Battle: chain craft done\n";
    const fs::path shots = root / "run";
    const std::string plan = "KT4_SCREENSHOT_AT=cut_in_hold_1@0," + (shots / "cutin.ppm").string() +
                             ";chain_markers_2@0," + (shots / "markers.ppm").string() +
                             ";cursor_600_20@200," + (shots / "escape.ppm").string();
    pid_t pid =
        Start(root / "run", {"KT4_VIRTUAL_CLOCK=1", Script(presses), "KT4_TRACE_PARTY=1",
                             "KT4_TRACE_SPEECH=1", plan, "KT4_SCREENSHOT_CLOCK=cut_in_hold_1"});
    fs::path log = root / "run" / "KT42TXT.LOG";
    const bool chained = WaitForLog(log, "Battle: chain craft done", 200);
    const bool reflected = chained && WaitForLog(log, "Battle: reflected hit on unit", 60);
    kill(pid, SIGTERM);
    EXPECT_EQ(WaitExit(pid, 60), 0);
    const std::string text = Read(log);
    ASSERT_TRUE(chained) << Trace(text);

    // The help page holds the battle: nothing acts between the page and its confirmation.
    const size_t page = text.find("Battle: tutorial page 128/1");
    const size_t done = text.find("Battle: tutorial topic 128 done");
    ASSERT_NE(page, std::string::npos);
    ASSERT_LT(page, done);
    EXPECT_NE(text.find("Battle: tutorial topics 0x180"), std::string::npos);
    const std::string paused = text.substr(page, done - page);
    EXPECT_EQ(Count(paused, "Battle: turn of unit"), 0) << paused;
    EXPECT_EQ(Count(paused, "Battle: command "), 0) << paused;
    EXPECT_LT(done, text.find("Battle: command 3")) << "the battle goes on where it stopped";

    // The chain: CP by place, the combination of characters 0 and 1, both attack.
    EXPECT_NE(text.find("Battle: chain member 0 (place 0) pays 20 CP"), std::string::npos);
    EXPECT_NE(text.find("Battle: chain member 1 (place 1) pays 30 CP"), std::string::npos);
    EXPECT_NE(text.find("Battle: chain craft 140 of 2 members, combination found"),
              std::string::npos);
    EXPECT_NE(text.find("Battle: chain cut-in 0 CTI00100"), std::string::npos);
    EXPECT_NE(text.find("Battle: chain cut-in 1 CTI00111"), std::string::npos);
    EXPECT_NE(text.find("TogetherAttack 0 30"), std::string::npos);
    EXPECT_NE(text.find("TogetherAttack 1 30"), std::string::npos);
    // Each member's combination attack starts with its voiced line of the chain.
    EXPECT_NE(text.find("Battle: chain call of unit 0, 800 ms"), std::string::npos);
    EXPECT_NE(text.find("Battle: chain call of unit 1, 800 ms"), std::string::npos);
    EXPECT_TRUE(reflected) << "the mirror jelly reflects the chain: "
                           << text.substr(text.find("Battle: chain craft done"), 3000);
    EXPECT_NE(text.find("reflects an attack at 2 unit(s)"), std::string::npos);

    // The frame when the second cut-in is fully open (the first holds too): the first member's
    // blue band about y 160, the second's red band about y 260, with the figure block at x 150.
    EXPECT_EQ(text.find("CCutIn: Rebuild is Faiiled"), std::string::npos) << "the pictures load";
    SPicture pic;
    ASSERT_TRUE(ReadPpm(shots / "cutin.ppm", &pic));
    auto at = [&](int x, int y) { return pic.At(x * pic.width / 640, y * pic.height / 480); };
    // (x 300: right of the AT bar, which draws over the bands' left end.)
    const unsigned char* blue = at(300, 160);
    EXPECT_GT(blue[2], 100) << int(blue[0]) << " " << int(blue[1]) << " " << int(blue[2]);
    EXPECT_LT(blue[0], 60);
    const unsigned char* red = at(300, 260);
    EXPECT_GT(red[0], 120) << int(red[0]) << " " << int(red[1]) << " " << int(red[2]);
    EXPECT_LT(red[2], 60);
    const unsigned char* figure = at(150, 160);
    EXPECT_GT(figure[0] + figure[1] + figure[2], 600);

    // The partner choice with both members in: each member's green marker stands left of and
    // above its screen point (the logged points are the frame's), its two ends green either side
    // of the white links; nothing of it right of the point.
    const size_t marked = text.find("Battle: chain markers of 2 member(s):");
    ASSERT_NE(marked, std::string::npos) << Trace(text);
    SPicture markers;
    ASSERT_TRUE(ReadPpm(shots / "markers.ppm", &markers));
    auto marker = [&](int x, int y) {
        const unsigned char* p = markers.At(x * markers.width / 640, y * markers.height / 480);
        return p[1] > 0xC0 && p[0] < 0x40 && p[2] < 0x70;
    };
    std::istringstream points(text.substr(marked, text.find('\n', marked) - marked));
    std::string word;
    int seen = 0;
    while (points >> word) {
        if (word != "at") continue;
        int x = 0, y = 0;
        char open = 0;
        ASSERT_TRUE(points >> open >> x >> y) << text.substr(marked, 200);
        ASSERT_TRUE(x >= 30 && x < 630 && y >= 10 && y < 470) << x << " " << y;
        EXPECT_TRUE(marker(x - 21, y - 4)) << seen << ": " << x << " " << y;
        EXPECT_TRUE(marker(x - 3, y - 4)) << seen << ": " << x << " " << y;
        EXPECT_FALSE(marker(x - 12, y - 4)) << seen << ": the links are white";
        EXPECT_FALSE(marker(x + 4, y - 4)) << seen << ": right of the point";
        ++seen;
    }
    EXPECT_EQ(seen, 2);
    // The same frame's chain boxes right of the top icon (the leader): box 0 at (42, 16) holds
    // the leader's face, box 1 at (74, 16) Riene's (as her icon at place 1, y 58, shows it),
    // and the top bonus marker stands right of them, clear of box 0.
    auto same = [&](int x0, int y0, int x1, int y1) {
        const unsigned char* a = markers.At(x0 * markers.width / 640, y0 * markers.height / 480);
        const unsigned char* b = markers.At(x1 * markers.width / 640, y1 * markers.height / 480);
        return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) < 24;
    };
    EXPECT_TRUE(same(58, 24, 26, 24)) << "the leader's face in box 0";
    EXPECT_TRUE(same(88, 24, 26, 58 + 8)) << "Riene's face in box 1";
    EXPECT_FALSE(same(88, 24, 26, 24)) << "two faces";
    const unsigned char* top = markers.At(114 * markers.width / 640, 20 * markers.height / 480);
    EXPECT_GT(top[0] + top[1] + top[2], 200) << "the top bonus marker right of the boxes";

    // The focused run-away icon (shot after Up): its whole label is the orange focused one, and
    // its lower right quarter shows no marker; the row under the letters is orange across.
    SPicture escape;
    ASSERT_TRUE(ReadPpm(shots / "escape.ppm", &escape));
    int first = -1, last = -1, orange = 0;
    for (int x = 470; x < 640; ++x) {
        const unsigned char* p = escape.At(x * escape.width / 640, 291 * escape.height / 480);
        if (p[0] > 0xC0 && p[1] < 0xA0 && p[2] < 0x60) {
            if (first < 0) first = x;
            last = x, ++orange;
        }
        EXPECT_FALSE(p[1] > 0xC0 && p[0] < 0x40 && p[2] < 0x70) << "marker green at x " << x;
    }
    EXPECT_GE(orange, 74) << first << "-" << last;
    EXPECT_EQ(last - first + 1, orange) << "one run, not cut by another cell";
}
