// kt4_main on the sample data: the village's town map opened by its key and by the camp button's
// map icon, read back from the frame a player sees.
#include "core/game_process.h"
#include <algorithm>
#include <cstdlib>

namespace {

std::string Key(const char* key, int after = 400) {
    return "+" + std::to_string(after) + " key down " + key + "\n+150 key up " + key + "\n";
}
std::string Click(int x, int y, int after = 300) {
    return "+" + std::to_string(after) + " pointer " + std::to_string(x) + " " +
           std::to_string(y) + "\n+150 mouse down left\n+120 mouse up left\n";
}

} // namespace

TEST_F(Game, TheVillagesTownMapOpensByItsKeyAndByTheCampButton) {
    const fs::path mapShot = root / "map.ppm", laterShot = root / "later.ppm";
    std::string s = std::string(kNewGameOnTheTitle) + kInTheField;
    s += Key("V", 1500);
    s += "+0 wait Town map: open\n";
    s += Key("Escape", 6000);
    s += "+0 wait Town map: closed\n";
    s += Click(583, 23, 1500); // the camp button's map icon at the top right
    s += "+0 wait Town map: open\n";
    s += Key("Escape", 1500);
    s += "+0 wait Town map: closed\n";
    s += "+1500 key down Left Alt\n+50 key down F4\n+100 key up F4\n+50 key up Left Alt\n";
    pid_t pid = Start(root / "run", {Script(s), "KT4_SCREENSHOT_AT=town_map@1200," +
                                                    mapShot.string() + ";town_map@5000," +
                                                    laterShot.string()});
    EXPECT_EQ(WaitExit(pid, 150), 0);
    const std::string log = Read(root / "run" / "KT42TXT.LOG");
    ExpectWholeLog(log);
    size_t first = log.find("Town map: open");
    ASSERT_NE(first, std::string::npos) << log;
    const size_t closed = log.find("Town map: closed", first);
    ASSERT_NE(closed, std::string::npos) << log;
    EXPECT_NE(log.find("Town map: open", closed), std::string::npos)
        << "the camp button's icon opens it too\n"
        << log;

    SPicture p;
    ASSERT_TRUE(ReadPpm(mapShot, &p)) << log;
    // The village's map picture fills the screen: its flat grass and the road across it (the
    // field behind the viewer is lit and shaded, never these flat colours over a third of it).
    auto count = [&](int r, int g, int b) {
        int n = 0;
        for (int y = 0; y < p.height; y += 4)
            for (int x = 0; x < p.width; x += 4) {
                const unsigned char* c = p.At(x, y);
                n += std::abs(c[0] - r) < 6 && std::abs(c[1] - g) < 6 && std::abs(c[2] - b) < 6;
            }
        return n;
    };
    const int samples = (p.width / 4) * (p.height / 4);
    EXPECT_GT(count(85, 170, 85), samples / 3) << "the grass of the map picture";
    EXPECT_GT(count(204, 187, 136), samples / 50) << "the road";
    EXPECT_NE(log.find("labels"), std::string::npos);

    // The town's name "港町セイル" (five full-width glyphs) read back glyph by glyph, early and
    // late in the viewer (the viewer's name window stays until the viewer closes).
    for (const fs::path& shot : {mapShot, laterShot}) {
        SPicture q;
        ASSERT_TRUE(ReadPpm(shot, &q)) << shot;
        auto glyph = [&](int x0, int y0, int x1, int y1) {
            int n = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    const unsigned char* c = q.At(x, y);
                    n += std::min({c[0], c[1], c[2]}) > 200;
                }
            return n;
        };
        // The map window's line: 40 columns of 12-pixel text at (368 + 16, 412 + 16), the name
        // right-aligned in 30 columns, so it ends at column 30 (x 564); the window's bar
        // reaches the screen's right edge and its top overlaps the legend's lower border.
        for (int k = 0; k < 5; ++k)
            EXPECT_GT(glyph(504 + 12 * k, 428, 516 + 12 * k, 442), 5)
                << shot << ": the map window's name, glyph " << k;
        EXPECT_EQ(glyph(384, 426, 502, 444), 0) << shot << ": the blank columns before it";
        EXPECT_EQ(glyph(566, 426, 640, 444), 0) << shot << ": nothing after column 30";
        // The town-name window at (24, 8): 16-pixel text centred in 12 columns, from x 48.
        for (int k = 0; k < 5; ++k)
            EXPECT_GT(glyph(48 + 16 * k, 28, 64 + 16 * k, 44), 5)
                << shot << ": the town-name window, glyph " << k;
        EXPECT_EQ(glyph(0, 26, 46, 46), 0) << shot;
        EXPECT_EQ(glyph(130, 26, 320, 46), 0) << shot;
    }
}
