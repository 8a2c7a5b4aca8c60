// kt4_main on the sample data, the sample game's road in two runs. First run: NEW GAME, Riene
// joins by a talk and follows the leader, the save point's stone records the game into slot 1,
// the guard opens the north road, the party of two enters the field, and walking north along
// its road into the jelly starts a battle. Second run: LOAD of that save from the title puts
// the party of two back where it saved. A damaged save beside it is listed as damaged and
// choosing it says why.
#include "core/game_process.h"
#include <cstdio>
#include <sstream>

namespace {

std::string Key(const char* key, int after, int hold = 60) {
    return "+" + std::to_string(after) + " key down " + key + "\n+" + std::to_string(hold) +
           " key up " + key + "\n";
}

// The followers of the last "Party: followers" line after from: their count.
int Followers(const std::string& log, size_t from = 0) {
    const size_t at = log.rfind("Party: followers");
    if (at == std::string::npos || at < from) return 0;
    const std::string line = log.substr(at, log.find('\n', at) - at);
    int n = 0;
    for (char c : line)
        n += c == '(';
    return n;
}

} // namespace

TEST_F(Game, SampleGameJoinSaveFieldBattleAndLoad) {
    std::string s = std::string(kNewGameOnTheTitle) + kInTheField;
    // Riene west of the gate: walk into her and talk; her one page closes.
    s += "+1500 key down Left\n+400 key up Left\n" + Key("Space", 300);
    s += "+0 wait Speech: balloon 1 opens\n" + Key("Space", 1500) + "+0 wait Talk: end\n";
    // The save point's stone south-west: its page, "記録する", the first slot, then back.
    s += "+1500 key down Left\n+700 key up Left\n+300 key down Down\n+200 key up Down\n";
    s += "+0 wait Speech: balloon 2 opens\n" + Key("Space", 1500) + Key("Space", 1500);
    s += "+0 wait Save menu: open\n" + Key("Space", 2000);
    s += "+0 wait Save menu: page 0 slot 0\n" + Key("Escape", 1500) + "+0 wait Save menu: closed\n";
    // The guard: east to the road, north into him, his pages, "行く", the road opens.
    s += "+2000 key down Right\n+1000 key up Right\n+300 key down Up\n+450 key up Up\n";
    s += Key("Space", 800) + "+0 wait Speech: balloon 3 opens\n" + Key("Space", 1200);
    s += "+0 wait Speech: balloon 4 opens\n" + Key("Space", 1200);
    s += Key("Down", 1000) + Key("Space", 400) + "+0 wait Speech: balloon 5 opens\n";
    s += Key("Space", 1200);
    // The field: north along the road into the jelly.
    s += "+0 wait EntryNo[100]\n+3000 key down Up\n+2500 key up Up\n";
    s += "+0 wait BattleEntry\n+3000 key down Left Alt\n+50 key down F4\n+100 key up F4\n"
         "+50 key up Left Alt\n";
    const fs::path field = root / "field.ppm";
    pid_t pid = Start(root / "run", {Script(s), "KT4_TRACE_SPEECH=1", "KT4_TRACE_PARTY=1",
                                     "KT4_SCREENSHOT_AT=reinit_210003@1500," + field.string()});
    EXPECT_EQ(WaitExit(pid, 300), 0);
    const std::string log = Read(root / "run" / "KT42TXT.LOG");

    // The road, in order; every talk leaves no balloon on screen.
    const char* road[] = {"Reinit: map 0021019F",         "Talk: end, 0 balloons open\n",
                          "Party: followers 1(",          "Save menu: page 0 slot 0 saved",
                          "Talk: end, 0 balloons open\n", "Entry( File[210003], EntryNo[100]) \n",
                          "Reinit: map 00210003",         "BattleEntry"};
    size_t at = 0;
    for (const char* step : road) {
        const size_t found = log.find(step, at);
        ASSERT_NE(found, std::string::npos) << step << "\n" << log;
        at = found + 1;
    }
    EXPECT_EQ(log.find("balloons open\n", 0) == std::string::npos, false);
    EXPECT_EQ(log.find(" 1 balloons open"), std::string::npos) << log;
    // In the field the leader has his follower, and the field is drawn (no black void): the
    // ground's greens and the road's grey fill the picture.
    EXPECT_EQ(Followers(log, log.find("Reinit: map 00210003")), 1) << log;
    SPicture p;
    ASSERT_TRUE(ReadPpm(field, &p)) << log;
    int ground = 0, dark = 0;
    for (int y = 0; y < p.height; y += 4)
        for (int x = 0; x < p.width; x += 4) {
            const unsigned char* c = p.At(x, y);
            ground += (c[1] > 60 && c[1] > c[2]) || (c[0] > 60 && c[0] == c[1]);
            dark += c[0] < 16 && c[1] < 16 && c[2] < 16;
        }
    const int samples = (p.width / 4) * (p.height / 4);
    EXPECT_GT(ground, samples / 2) << "the field's ground";
    EXPECT_LT(dark, samples / 10) << "a black void";

    // The save: 160,800 bytes with the party of two.
    const fs::path save = root / "data" / "Quorel" / "KT_VELM2" / "SVDAT001.SAV";
    ASSERT_TRUE(fs::exists(save));
    const std::string bytes = Read(save);
    ASSERT_EQ(bytes.size(), 160800u);
    uint32_t order[2];
    std::memcpy(order, bytes.data() + 0x1F42C, sizeof order);
    EXPECT_EQ(order[0], 0u);
    EXPECT_EQ(order[1], 1u) << "Riene";

    // Second run: a damaged save in slot 2 says why when chosen; slot 1 loads the party of two.
    std::string damaged = bytes;
    std::memset(&damaged[0x1F42C], 0xFF, 4); // no leader
    std::ofstream(save.parent_path() / "SVDAT002.SAV", std::ios::binary) << damaged;
    const std::string before = Read(save.parent_path() / "SVDAT002.SAV");
    std::string l = "0 wait Title: menu\n" + Key("Space", 300, 150) + "+0 wait Load menu: open\n";
    l += Key("Down", 1500, 150) + Key("Space", 600, 150) + "+0 wait Load menu: slot 1 damaged\n";
    l += Key("Space", 1500, 150) + Key("Up", 1200, 150) + Key("Space", 600, 150);
    l += kInTheField;
    l += "+2500 key down Left Alt\n+50 key down F4\n+100 key up F4\n+50 key up Left Alt\n";
    fs::remove(root / "run2" / "KT42TXT.LOG");
    const fs::path list = root / "load.ppm";
    pid = Start(root / "run2", {Script(l), "KT4_TRACE_PARTY=1",
                                "KT4_SCREENSHOT_AT=load_menu@1200," + list.string()});
    EXPECT_EQ(WaitExit(pid, 120), 0);
    const std::string log2 = Read(root / "run2" / "KT42TXT.LOG");
    const size_t refused = log2.find("Load menu: slot 1 damaged (2)\n");
    ASSERT_NE(refused, std::string::npos) << log2;
    EXPECT_NE(log2.find("Load menu: SVDAT001.SAV\n", refused), std::string::npos) << log2;
    EXPECT_NE(log2.find("Reinit: map 0021019F", refused), std::string::npos) << log2;
    EXPECT_EQ(Followers(log2), 1) << log2;
    EXPECT_EQ(Read(save.parent_path() / "SVDAT002.SAV"), before) << "looking changes no file";
    // The list: slot 2's row ("002 破損したデータ") in the warning colour, slot 3's (empty) not.
    ASSERT_TRUE(ReadPpm(list, &p)) << log2;
    auto warned = [&](int row) {
        int n = 0;
        const int y0 = 40 + 16 + 34 + 28 * row;
        for (int y = y0; y < y0 + 14; ++y)
            for (int x = 336; x < 620; ++x) {
                const unsigned char* c = p.At(x, y);
                n += c[0] > 180 && c[1] < 150 && c[2] < 110;
            }
        return n;
    };
    EXPECT_GT(warned(1), 40) << "the damaged slot";
    EXPECT_EQ(warned(2), 0) << "the empty slot";
    EXPECT_EQ(warned(0), 0) << "the good save";
}
