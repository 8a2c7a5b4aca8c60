// kt4_main on the sample data: the village's town map opened by its key and by the camp button's
// map icon, read back from the frame a player sees.
#include "core/game_process.h"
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
    const fs::path fieldShot = root / "field.ppm", mapShot = root / "map.ppm";
    std::string s = std::string(kNewGameOnTheTitle) + kInTheField;
    s += Key("V", 1500);
    s += "+0 wait Town map: open\n";
    s += Key("Escape", 2000);
    s += "+0 wait Town map: closed\n";
    s += Click(583, 23, 1500); // the camp button's map icon at the top right
    s += "+0 wait Town map: open\n";
    s += Key("Escape", 1500);
    s += "+0 wait Town map: closed\n";
    s += "+1500 key down Left Alt\n+50 key down F4\n+100 key up F4\n+50 key up Left Alt\n";
    pid_t pid = Start(root / "run", {Script(s), "KT4_SCREENSHOT_AT=town_map@1200," +
                                                    mapShot.string()});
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
}
