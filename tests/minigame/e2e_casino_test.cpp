// kt4_main on the sample data with recorded input: a new game saved at once, its medals set in
// the save (the exchange counter is not part of this run), then LOAD and a round at each of the
// village's casino counters (the slot machine, blackjack, poker by keys, roulette by mouse), a
// save, and a second LOAD that finds the medals the first run left.
#include "core/game_process.h"
#include <cstdint>
#include <cstring>
#include <map>

namespace {

constexpr size_t MEDALS_AT = 0x25350;

std::string Key(const char* key, int after = 400) {
    return "+" + std::to_string(after) + " key down " + key + "\n+100 key up " + key + "\n";
}
// Holds key until the leader (the party trace) is past value on axis ("x <", "z >"), then lets go.
std::string WalkUntil(const char* key, const char* past, const char* value, int after = 600) {
    return "+" + std::to_string(after) + " key down " + key + "\n+0 wait leader " + past + " " +
           value + "\n+0 key up " + key + "\n";
}
// West along the row (z 16) until the leader's x is below x, then stop.
std::string WalkWestTo(const char* x, int after = 600) {
    return WalkUntil("Left", "x <", x, after);
}
// A step back down from a counter onto the row, clear of the people in it.
std::string StepBack() {
    return WalkUntil("Down", "z <", "16.3", 500);
}
std::string Walk(const char* key, int ms, int after = 600) {
    return "+" + std::to_string(after) + " key down " + key + "\n+" + std::to_string(ms) +
           " key up " + key + "\n";
}
std::string Click(int x, int y, int after = 500) {
    return "+" + std::to_string(after) + " move " + std::to_string(x) + " " + std::to_string(y) +
           "\n+150 mouse down left\n+100 mouse up left\n";
}
std::string Wait(const char* text) {
    return std::string("+0 wait ") + text + "\n";
}
const char* kQuit =
    "+1500 key down Left Alt\n+50 key down F4\n+100 key up F4\n+50 key up Left Alt\n";

// From the band in the field: SYSTEM, SAVE, the slot (the list starts on the file last saved or
// loaded: downs steps from there), saved.
std::string SaveInto(int slot, int downs) {
    // (After a counter's game the field takes keys again only once the talk's input lock is
    // over: the band's key comes well after it.)
    std::string s = Key("Left Ctrl", 2500) + Wait("Camp: band open");
    for (int i = 0; i < 6; ++i)
        s += Key("Right", 350);
    s += Key("Space", 300) + Wait("Camp: system list (1)");
    s += Key("Space", 500) + Wait("Camp: system command 0");
    for (int i = 0; i < downs; ++i)
        s += Key("Down", 500);
    s += Key("Space", 1200) + Wait(("Camp: save page 0 slot " + std::to_string(slot)).c_str());
    return s;
}

// A counter's person, just passed: a step up toward him, and his game. (Each walk to the next
// counter starts with a step back down, clear of the people in the row; the walks stop by the
// party trace's positions, so a slow machine walks as far.)
std::string Talk(const char* game) {
    return WalkUntil("Up", "z >", "16.7", 500) + Key("Space", 300) +
           Wait((std::string("Casino: ") + game + " opened").c_str());
}

uint32_t SavedMedals(const fs::path& p) {
    const std::string d = Read(p);
    uint32_t v = 0xFFFFFFFF;
    if (d.size() == 160800) std::memcpy(&v, d.data() + MEDALS_AT, 4);
    return v;
}

// Medals logged by each "Casino: <game> opened/closed, medals N" line, in order.
std::vector<std::pair<std::string, unsigned>> MedalLines(const std::string& log) {
    std::vector<std::pair<std::string, unsigned>> out;
    size_t at = 0;
    while ((at = log.find("Casino: ", at)) != std::string::npos) {
        const size_t end = log.find('\n', at);
        const std::string line = log.substr(at, end - at);
        at = end;
        const size_t m = line.find(", medals ");
        if (m == std::string::npos) continue;
        out.emplace_back(line.substr(8, m - 8), unsigned(std::stoul(line.substr(m + 9))));
    }
    return out;
}

} // namespace

TEST_F(Game, CasinoRoundsAtEveryCounterAndTheMedalsSaved) {
    // Run 1: NEW GAME, saved into the first slot.
    std::string s = std::string(kNewGameOnTheTitle) + kInTheField + SaveInto(0, 0) + kQuit;
    pid_t pid = Start(root / "run", {"KT4_VIRTUAL_CLOCK=1", Script(s)});
    ASSERT_EQ(WaitExit(pid, 120), 0);
    const fs::path folder = root / "data" / "Quorel" / "KT_VELM2";
    {
        std::string d = Read(folder / "SVDAT001.SAV");
        ASSERT_EQ(d.size(), 160800u) << Read(root / "run" / "KT42TXT.LOG");
        const uint32_t medals = 300;
        std::memcpy(d.data() + MEDALS_AT, &medals, 4);
        std::ofstream(folder / "SVDAT001.SAV", std::ios::binary) << d;
    }

    // Run 2: LOAD, west along the north edge from the arrival point to each counter.
    s = "0 wait Title: menu\n" + Key("Space", 300) + Wait("Load menu: open") + Key("Space", 1200) +
        kInTheField;
    // The slot machine of 1 medal: two lines, the lever, three stops; one decide shows the
    // lines (two when both win, else the second bets again); LEAVE, which gives bets back.
    s += WalkWestTo("3.3", 1500) + Talk("slot");
    s += Key("Space", 1200) + Key("Space", 400) + Key("Right", 400) + Key("Space", 400);
    s += Wait("Slot: spin") + Key("Space", 800) + Key("Space", 400) + Key("Space", 400);
    s += Key("Space", 1500) + Key("Space", 1500) + Wait("Slot: paid");
    s += Key("Left", 1000) + Key("Space", 400) + Wait("Casino: slot closed");
    // Blackjack: start, a bet of 1, STAND (or nothing to choose on a 21), settled, leave.
    s += StepBack() + WalkWestTo("-0.7") + Talk("blackjack");
    s += Key("Space", 1200) + Wait("Blackjack: bet window") + Key("Space", 1000);
    s += Wait("Blackjack: bet 1") + Key("Down", 2500) + Key("Space", 400);
    s += Wait("Blackjack: result") + Key("Space", 1500) + Wait("Blackjack: settled");
    s += Key("Down", 1000) + Key("Space", 400) + Wait("Casino: blackjack closed");
    // Roulette by mouse: a medal on RED, on BLACK, on 00 and on 0 (every pocket wins), START;
    // no more, goodbye.
    s += StepBack() + WalkWestTo("-2.7") + Talk("roulette");
    s += Key("Space", 1200) + Wait("Roulette: betting");
    s += Click(316, 406, 800) + Click(392, 406) + Click(101, 212) + Click(101, 300) +
         Click(48, 48, 600);
    s += Wait("Roulette: pocket") + Key("Space", 1500) + Wait("Roulette: win");
    s += Key("Space", 800) + Wait("Roulette: paid") + Key("Down", 1000) + Key("Space", 400);
    s += Key("Space", 1500) + Wait("Casino: roulette closed");
    // Poker: a bet of 1, CHANGE all five, the hand. A hand that pays asks to go on: "いいえ",
    // the payout, the menu, cancel; a hand without a pair is back at the menu: down, the rules,
    // cancel, then a step away south and cancel again at the menu.
    s += StepBack() + WalkWestTo("-4.7") + Talk("poker");
    s += Key("Space", 1200) + Wait("Poker: bet window") + Key("Space", 1000);
    s += Wait("Poker: hold choice") + Key("Space", 1000) + Wait("Poker: hand");
    s += Key("Space", 1500) + Key("Down", 4500) + Key("Space", 400);
    s += "+2500 mouse down right\n+100 mouse up right\n" + Walk("Down", 600, 1500);
    s += "+800 mouse down right\n+100 mouse up right\n" + Wait("Casino: poker closed");
    s += SaveInto(1, 1) + kQuit;
    pid =
        Start(root / "run2", {"KT4_VIRTUAL_CLOCK=1", Script(s), "KT4_TRACE_PARTY=1",
                              "KT4_SCREENSHOT_AT=poker_hold@700," + (root / "hold.ppm").string()});
    EXPECT_EQ(WaitExit(pid, 400), 0);
    const std::string log = Read(root / "run2" / "KT42TXT.LOG");
    const auto lines = MedalLines(log);
    ASSERT_EQ(lines.size(), 8u) << log;
    const char* games[4] = {"slot", "blackjack", "roulette", "poker"};
    unsigned medals = 300;
    for (int g = 0; g < 4; ++g) {
        EXPECT_EQ(lines[2 * g].first, std::string(games[g]) + " opened") << log;
        EXPECT_EQ(lines[2 * g].second, medals) << games[g] << " opens on what the last left";
        EXPECT_EQ(lines[2 * g + 1].first, std::string(games[g]) + " closed") << log;
        medals = lines[2 * g + 1].second;
    }
    // The rounds moved medals: two slot lines staked, the blackjack and poker stakes, and the
    // roulette's four medals, 2 or 36 back on the winning cell.
    EXPECT_NE(log.find("Slot: bet 2 lines, medals 298"), std::string::npos) << log;
    EXPECT_NE(log.find("Blackjack: bet 1, medals"), std::string::npos) << log;
    EXPECT_NE(log.find("Poker: bet 1, medals"), std::string::npos) << log;
    const size_t win = log.find("Roulette: win ");
    ASSERT_NE(win, std::string::npos) << log;
    const int paid = std::stoi(log.substr(win + 14));
    EXPECT_TRUE(paid == 2 || paid == 36) << paid;
    EXPECT_EQ(lines[5].second, lines[4].second - 4 + unsigned(paid));
    EXPECT_EQ(SavedMedals(folder / "SVDAT002.SAV"), lines[7].second) << "the save holds them";
    // The hold choice: five cards on the table and the card buttons over them.
    SPicture hold;
    ASSERT_TRUE(ReadPpm(root / "hold.ppm", &hold)) << log;
    int light = 0;
    for (int x = 120; x < 520; x += 4)
        light += hold.At(x, 300)[0] > 200 && hold.At(x, 300)[1] > 200;
    EXPECT_GT(light, 40) << "the faces of the five cards";

    // Run 3: LOAD the second save (the list starts on it) and save it again at once: the medals
    // came back with it.
    s = "0 wait Title: menu\n" + Key("Space", 300) + Wait("Load menu: open") + Key("Space", 1200) +
        kInTheField + SaveInto(2, 1) + kQuit;
    fs::remove_all(root / "run");
    fs::create_directories(root / "run");
    pid = Start(root / "run", {"KT4_VIRTUAL_CLOCK=1", Script(s)});
    EXPECT_EQ(WaitExit(pid, 120), 0);
    const std::string log3 = Read(root / "run" / "KT42TXT.LOG");
    EXPECT_NE(log3.find("Load menu: SVDAT002.SAV"), std::string::npos) << log3;
    EXPECT_EQ(SavedMedals(folder / "SVDAT003.SAV"), lines[7].second) << log3;
}
