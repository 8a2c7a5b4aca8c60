// kt4_main on the sample data, driven by scripted input: after NEW GAME the leader walks south
// to the hunter and asks for his practice battle; the battle runs its turns (the AT bar picks
// each actor, the units' motion scripts play, the held decide key takes the command menu's
// attack on the cursor's target, the enemies decide by their use entries), ends by its end test,
// and the village comes back with the party where it stood. The run keeps the virtual clock
// (KT4_VIRTUAL_CLOCK): the game's seed comes from its tick count, so the run plays the same
// battle every time, and as fast as the machine draws.
#include "core/game_process.h"
#include <cstdio>
#include <sstream>

namespace {

struct P {
    float x, y, z;
};

std::vector<P> Positions(const std::string& log, size_t from, size_t to) {
    std::vector<P> out;
    std::istringstream in(log.substr(from, to - from));
    std::string line;
    while (std::getline(in, line)) {
        P p;
        float yaw;
        if (std::sscanf(line.c_str(), "Party: leader (%f %f %f) camera yaw %f", &p.x, &p.y, &p.z,
                        &yaw) == 4)
            out.push_back(p);
    }
    return out;
}

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

} // namespace

TEST_F(Game, TheHuntersBattleIsPlayedToItsEndAndTheVillageComesBack) {
    // South to the hunter and his battle. From the first command menu the decide key is held
    // (its repeats decide the menu's attack and the target cursor each turn) through the result
    // screens.
    std::string presses = std::string(kNewGameOnTheTitle) + kInTheField + kToTheHuntersBattle;
    presses += "+0 wait Battle: turns begin\n"
               "+0 wait Battle: command menu for unit 0\n+0 key down Space\n"
               "+0 wait Battle: results done\n+0 key up Space\n"
               "+0 wait BattleFinish ENd\n+0 wait --------- reinit ---------\n"
               "+1500 key down Right\n+100 key up Right\n"; // a step traces where it stands
    const fs::path shots = root / "run";
    const std::string plan = "KT4_SCREENSHOT_AT=battle@300," + (shots / "turn1.ppm").string() +
                             ";battle@6000," + (shots / "turn2.ppm").string();
    pid_t pid = Start(root / "run",
                      {Script(presses), "KT4_TRACE_PARTY=1", "KT4_TRACE_SPEECH=1", plan,
                       "KT4_SCREENSHOT_CLOCK=battle", "KT4_VIRTUAL_CLOCK=1"});
    fs::path log = root / "run" / "KT42TXT.LOG";
    ASSERT_TRUE(WaitForLog(log, "Battle: turns begin", 120)) << Read(log);
    const bool ended = WaitForLog(log, "BattleFinish ENd", 900);
    // the village again: its map entry after the battle
    bool back = false;
    for (int i = 0; ended && i < 30 && !back; ++i) {
        const std::string t = Read(log);
        back = t.find("--------- reinit ---------", t.find("BattleFinish ENd")) != std::string::npos;
        if (!back) sleep(1);
    }
    // The step after the battle (once the presses of the battle are through) traces the leader.
    for (int i = 0; back && i < 120; ++i) {
        const std::string t = Read(log);
        if (!Positions(t, t.find("BattleFinish ENd"), t.size()).empty()) break;
        sleep(1);
    }
    kill(pid, SIGTERM);
    EXPECT_EQ(WaitExit(pid, 60), 0);
    const std::string text = Read(log);
    ASSERT_TRUE(ended) << text.substr(text.size() > 6000 ? text.size() - 6000 : 0);
    EXPECT_TRUE(back) << "the field comes back";

    const size_t entry = text.find("BattleEntry No[1]");
    const size_t turns = text.find("Battle: turns begin");
    const size_t over = text.find("Battle: over, result ");
    ASSERT_NE(entry, std::string::npos);
    ASSERT_NE(over, std::string::npos) << "the end test ended it";
    EXPECT_LT(entry, turns);
    EXPECT_LT(turns, over);
    EXPECT_NE(text.find("Battle: over, result 0"), std::string::npos)
        << "the party won: " << text.substr(over, 40);
    const std::string battle = text.substr(turns, over - turns);
    EXPECT_GE(Count(battle, "Battle: turn of unit "), 3) << "the AT bar picked the actors";
    EXPECT_GE(Count(battle, "Battle: command menu for unit "), 3) << "the party's own turns";
    EXPECT_GE(Count(battle, "acts: type 0"), 3) << "the party attacked";
    EXPECT_GE(Count(battle, "AI: unit "), 1) << battle.substr(0, 4000);
    EXPECT_GE(Count(battle, "knocked out"), 3) << "the three jellies fell";
    EXPECT_NE(battle.find("Battle: popup ["), std::string::npos) << "the attack motion ran";

    // The leader stands where he stood when he asked for the battle.
    const size_t finish = text.find("BattleFinish ENd");
    std::vector<P> before = Positions(text, 0, entry);
    std::vector<P> after = Positions(text, finish, text.size());
    ASSERT_FALSE(before.empty());
    ASSERT_FALSE(after.empty());
    EXPECT_NEAR(after.front().x, before.back().x, 0.8f) << "one short step east";
    EXPECT_NEAR(after.front().z, before.back().z, 0.3f);

    // Frames of the turns: the battle screen, not the black of the fades.
    for (const char* name : {"turn1.ppm", "turn2.ppm"}) {
        SPicture pic;
        ASSERT_TRUE(ReadPpm(shots / name, &pic)) << name;
        int lit = 0;
        for (int y = 0; y < pic.height; y += 4)
            for (int x = 0; x < pic.width; x += 4) {
                const unsigned char* p = pic.At(x, y);
                lit += p[0] + p[1] + p[2] > 60;
            }
        EXPECT_GT(lit, 50) << name << ": something is drawn";
    }
}
