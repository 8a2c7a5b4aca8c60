// kt4_main on the sample data, the sample game's road in two runs. First run: NEW GAME, Riene
// joins by a talk and follows the leader, the save point's stone records the game into slot 1,
// the guard opens the north road, the party of two enters the field, walking north along its
// road into the jelly starts a battle, which is fought to its end, and the field comes back.
// Second run: LOAD of that save from the title puts
// the party of two back where it saved. A damaged save beside it is listed as damaged and
// choosing it says why. A second road talks to every villager who gives or sells: the three who
// join, the elder, the merchant and his store; a camp save and its load.
#include "core/game_process.h"
#include "core/game_state.h"
#include <algorithm>
#include <cstdio>
#include <sstream>

namespace {

std::string Key(const char* key, int after, int hold = 60) {
    return "+" + std::to_string(after) + " key down " + key + "\n+" + std::to_string(hold) +
           " key up " + key + "\n";
}
// Holds key until the party trace puts the leader past value ("x <", "z >"), then lets go.
std::string Walk(const char* key, const char* past, const char* value, int after = 500) {
    return "+" + std::to_string(after) + " key down " + key + "\n+0 wait leader " + past + " " +
           value + "\n+0 key up " + key + "\n";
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

// The first "Party: followers" line after from with n followers, or npos.
size_t FollowersLine(const std::string& log, int n, size_t from) {
    for (size_t at = log.find("Party: followers", from); at != std::string::npos;
         at = log.find("Party: followers", at + 1)) {
        const std::string line = log.substr(at, log.find('\n', at) - at);
        if (std::count(line.begin(), line.end(), '(') == n) return at;
    }
    return std::string::npos;
}

} // namespace

TEST_F(Game, SampleGameJoinSaveFieldBattleAndLoad) {
    std::string s = std::string(kNewGameOnTheTitle) + kInTheField;
    // Riene north of the west lane: west until she is in reach and talk; her one page closes.
    s += Walk("Left", "x <", "5.9", 1500) + Key("Space", 300);
    s += "+0 wait Speech: balloon 1 opens\n" + Key("Space", 1500) + "+0 wait Talk: end\n";
    // The save point's stone south-west: its page, "記録する", the first slot, then back.
    // (South onto the stone until its event has opened the page: the event stops the walk.)
    s += Walk("Left", "x <", "2") + "+500 key down Down\n+0 wait Speech: balloon 2 opens\n";
    s += "+0 key up Down\n" + Key("Space", 1500);
    s += "+0 wait Speech: choice ready\n" + Key("Space", 800);
    s += "+0 wait Save menu: open\n" + Key("Space", 2000);
    s += "+0 wait Save menu: page 0 slot 0\n" + Key("Escape", 1500) + "+0 wait Save menu: closed\n";
    // The guard: back onto the west lane, east to the road, north toward him, his pages, "行く",
    // the road opens.
    s += Walk("Up", "z >", "15.9", 1500) + Walk("Right", "x >", "7.1") + Walk("Up", "z >", "17.3");
    s += Key("Space", 800) + "+0 wait Speech: balloon 3 opens\n" + Key("Space", 1200);
    s += "+0 wait Speech: balloon 4 opens\n" + Key("Space", 1200);
    s += "+0 wait Speech: choice ready\n" + Key("Down", 800) + Key("Space", 400);
    s += "+0 wait Speech: balloon 5 opens\n" + Key("Space", 1200);
    // The field: north along the road into the jelly that stands on it. The battle to its end:
    // from the first command menu the decide key is held (its repeats take the menu's attack and
    // the target cursor each turn) through the result screens; then the field
    // again, a step south, and Alt+F4.
    s += "+0 wait Reinit: map 00210003\n+1500 key down Up\n+0 wait BattleEntry\n+0 key up Up\n";
    s += "+0 wait Battle: command menu for unit\n+0 key down Space\n"
         "+0 wait Battle: results done\n+0 key up Space\n+0 wait BattleFinish ENd\n"
         "+0 wait Reinit: map 00210003\n+1500 key down Down\n+300 key up Down\n";
    s += "+1500 key down Left Alt\n+50 key down F4\n+100 key up F4\n+50 key up Left Alt\n";
    const fs::path field = root / "field.ppm";
    pid_t pid = Start(root / "run",
                      {"KT4_VIRTUAL_CLOCK=1", Script(s), "KT4_TRACE_SPEECH=1", "KT4_TRACE_PARTY=1",
                       "KT4_SCREENSHOT_AT=reinit_210003@1500," + field.string()});
    EXPECT_EQ(WaitExit(pid, 700), 0);
    const std::string log = Read(root / "run" / "KT42TXT.LOG");

    // The road, in order; every talk leaves no balloon on screen; the battle is won and the
    // field comes back, where the leader walks again.
    const char* road[] = {"Reinit: map 0021019F",
                          "Talk: end, 0 balloons open\n",
                          "Party: followers 1(",
                          "Save menu: page 0 slot 0 saved",
                          "Talk: end, 0 balloons open\n",
                          "Entry( File[210003], EntryNo[100]) \n",
                          "Reinit: map 00210003",
                          "BattleEntry No[20]",
                          "Battle: turns begin",
                          "Battle: over, result 0",
                          "BattleFinish ENd",
                          "Reinit: map 00210003",
                          "Party: leader ("};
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

namespace {

// Scripted input with numbered balloon waits.
struct SRoad {
    std::string text;
    int balloons = 0;
    void Press(const char* key, int after, int hold = 60) { text += Key(key, after, hold); }
    void Wait(const std::string& mark) { text += "+0 wait " + mark + "\n"; }
    void Balloon() { Wait("Speech: balloon " + std::to_string(++balloons) + " opens"); }
    // Talks to the person the leader stands at and turns its pages.
    void Talk(int pages) {
        Press("Space", 300);
        for (int i = 0; i < pages; ++i) {
            Balloon();
            Press("Space", 1500);
        }
        Wait("Talk: end");
    }
    // The camp band's SYSTEM page, its save list, the row'th slot.
    void CampSave(int row) {
        Press("Left Ctrl", 1500, 120);
        Wait("Camp: band open");
        for (int i = 0; i < 6; ++i)
            Press("Right", 350, 120);
        Press("Space", 300, 120);
        Wait("Camp: system list (1)");
        Press("Space", 500, 120);
        Wait("Camp: system command 0");
        for (int i = 0; i < row; ++i)
            Press("Down", i ? 400 : 1200, 120);
        Press("Space", row ? 400 : 1200, 120);
        Wait("Camp: save page 0 slot " + std::to_string(row));
        Press("Left Ctrl", 800, 120);
    }
    void Quit() {
        text += "+1500 key down Left Alt\n+50 key down F4\n+100 key up F4\n+50 key up Left Alt\n";
    }
};

struct SSaved {
    uint32_t money = 0;
    uint32_t order[4] = {};
    int herbs = 0;
};

SSaved ReadSave(const std::string& bytes) {
    static SGameState gs;
    std::memcpy(&gs, bytes.data(), sizeof gs);
    SSaved s;
    s.money = gs.dwMoney;
    std::memcpy(s.order, gs.adwPartyOrder, sizeof s.order);
    for (const SItemEntry& e : gs.items)
        s.herbs += e.wItem == 306 ? e.wCount : 0;
    return s;
}

} // namespace

// The people of the village in play: the three who join (the party of four follows the
// leader), the elder's two pages and his 100 mira, the merchant at his stall (he waits there
// for a customer in reach) whose "買う" opens the general store, where the herb is bought
// for 20. A camp save, and a second run that loads it and saves the loaded game again: the
// party of four, the money and the herb came back.
TEST_F(Game, SampleGameVillagersStoreAndTheLoadedParty) {
    SRoad r;
    r.text = std::string(kNewGameOnTheTitle) + kInTheField;
    // Riene north of the west lane, Mio at its west end, Gareth east of the south lane (each in
    // reach from the lane).
    r.text += Walk("Left", "x <", "5.9", 1500);
    r.Talk(1);
    r.text += Walk("Left", "x <", "-7.1");
    r.Talk(1);
    r.text += Walk("Right", "x >", "7.3", 1500) + Walk("Down", "z <", "10.3");
    r.Talk(1);
    // South of the step to the elder, west until he is in reach: his two pages.
    r.text += Walk("Down", "z <", "1.2", 1500) + Walk("Left", "x <", "3.6");
    r.Talk(2);
    // West into the merchant's round; once he has stepped up to the customer, talk.
    r.text += Walk("Left", "x <", "-1", 1500);
    r.Wait("Script: work 4 = 1");
    r.Press("Space", 300);
    r.Balloon();
    r.Press("Space", 1500);
    r.Wait("Speech: choice ready");
    r.Press("Space", 800); // "買う"
    // The store: buy, the first row (the herb), one, yes; out again.
    r.Wait("Town menu 1");
    r.Press("Space", 600);
    r.Wait("Town list 1");
    r.Press("Space", 800);
    r.Wait("Town number 1");
    r.Press("Space", 800);
    r.Wait("Town question 1");
    r.Press("Up", 600, 120);
    r.Press("Space", 300, 120);
    r.Wait("Town box 1");
    r.Press("Space", 700);
    r.Wait("Town list 2");
    r.Press("Left Ctrl", 700, 120);
    r.Wait("Town menu 2");
    r.Press("Left Ctrl", 700, 120);
    r.Wait("Town service 0: closed");
    r.Wait("Talk: end");
    r.CampSave(0);
    r.Quit();
    pid_t pid = Start(root / "run", {"KT4_VIRTUAL_CLOCK=1", Script(r.text), "KT4_TRACE_SPEECH=1",
                                     "KT4_TRACE_PARTY=1", "KT4_TRACE_WORK=1"});
    EXPECT_EQ(WaitExit(pid, 400), 0);
    const std::string log = Read(root / "run" / "KT42TXT.LOG");
    // Each join adds a follower: one, two, then three walk behind the leader.
    size_t at = 0;
    for (int n = 1; n <= 3; ++n) {
        at = log.find("Talk: end, 0 balloons open\n", at);
        ASSERT_NE(at, std::string::npos) << n << "\n" << log;
        at = FollowersLine(log, n, at);
        ASSERT_NE(at, std::string::npos) << n << " followers\n" << log;
    }
    const char* road[] = {"Talk: end, 0 balloons open\n",  "Script: work 4 = 1",
                          "Town service 0: kind 1",        "Shop: bought 1 of item 306 for 20",
                          "Town service 0: closed",        "Talk: end, 0 balloons open\n",
                          "Camp: save page 0 slot 0 saved"};
    for (const char* step : road) {
        const size_t found = log.find(step, at);
        ASSERT_NE(found, std::string::npos) << step << "\n" << log;
        at = found + 1;
    }
    EXPECT_EQ(log.find(" 1 balloons open"), std::string::npos) << "a talk's words stay";
    EXPECT_EQ(log.find("BattleEntry"), std::string::npos) << log;
    EXPECT_EQ(Followers(log.substr(0, log.find("Camp: save page 0 slot 0 saved"))), 3)
        << "three follow the leader when he saves\n"
        << log;

    const fs::path dir = root / "data" / "Quorel" / "KT_VELM2";
    const std::string bytes = Read(dir / "SVDAT001.SAV");
    ASSERT_EQ(bytes.size(), sizeof(SGameState));
    const SSaved saved = ReadSave(bytes);
    EXPECT_EQ(saved.money, 100u - 20) << "the elder's 100, the herb's 20";
    EXPECT_EQ(saved.herbs, 1);
    const uint32_t four[4] = {0, 1, 3, 2}; // in the order they joined
    EXPECT_EQ(std::memcmp(saved.order, four, sizeof four), 0)
        << saved.order[0] << saved.order[1] << saved.order[2] << saved.order[3];

    // The second run loads slot 1 and saves the loaded game into slot 2.
    SRoad l;
    l.text = "0 wait Title: menu\n" + Key("Space", 300, 150) + "+0 wait Load menu: open\n" +
             Key("Space", 1200, 150) + kInTheField;
    l.CampSave(1);
    l.Quit();
    pid = Start(root / "run2", {"KT4_VIRTUAL_CLOCK=1", Script(l.text), "KT4_TRACE_PARTY=1"});
    EXPECT_EQ(WaitExit(pid, 300), 0);
    const std::string log2 = Read(root / "run2" / "KT42TXT.LOG");
    const size_t loaded = log2.find("Load menu: SVDAT001.SAV\n");
    ASSERT_NE(loaded, std::string::npos) << log2;
    const size_t resaved = log2.find("Camp: save page 0 slot 1 saved", loaded);
    ASSERT_NE(resaved, std::string::npos) << log2;
    EXPECT_EQ(Followers(log2, loaded), 3) << "the party of four follows again\n" << log2;
    const std::string again = Read(dir / "SVDAT002.SAV");
    ASSERT_EQ(again.size(), sizeof(SGameState));
    const SSaved back = ReadSave(again);
    EXPECT_EQ(back.money, saved.money);
    EXPECT_EQ(back.herbs, 1);
    EXPECT_EQ(std::memcmp(back.order, four, sizeof four), 0);
}
