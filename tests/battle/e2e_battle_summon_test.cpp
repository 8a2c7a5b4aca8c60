// kt4_main on the sample data with recorded input: the hunter's battle with the decide key held
// (the party attacks); the red jelly calls a green jelly from the summon template and the blue
// jelly, once its HP is at half, splits in two; both new units take turns of their own.
#include "core/game_process.h"

namespace {

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

} // namespace

TEST_F(Game, TheSummonerSummonsAndTheSplitterSplits) {
    std::string presses = std::string(kNewGameOnTheTitle) + kInTheField + kToTheHuntersBattle;
    presses += "+0 wait Battle: turns begin\n"
               "+0 wait Battle: command menu for unit 0\n+0 key down Space\n"
               "+0 wait Battle: over, result\n+0 key up Space\n";
    pid_t pid = Start(root / "run", {"KT4_VIRTUAL_CLOCK=1", Script(presses), "KT4_TRACE_PARTY=1",
                                     "KT4_TRACE_SPEECH=1", "KT4_RANDOM_SEED=4242"});
    const fs::path log = root / "run" / "KT42TXT.LOG";
    ASSERT_TRUE(WaitForLog(log, "Battle: turns begin", 120)) << Read(log);
    const bool over = WaitForLog(log, "Battle: over, result", 900);
    kill(pid, SIGTERM);
    EXPECT_EQ(WaitExit(pid, 60), 0);
    const std::string text = Read(log);
    const size_t turns = text.find("Battle: turns begin");
    const std::string battle = text.substr(turns);
    const std::string tail = battle.substr(battle.size() > 6000 ? battle.size() - 6000 : 0);
    EXPECT_TRUE(over) << tail;

    // The summon: the cell search, then the unit brought in.
    const size_t called = battle.find("summon on (");
    ASSERT_NE(called, std::string::npos) << tail;
    int slot = -1, x = -1, z = -1;
    ASSERT_EQ(std::sscanf(battle.c_str() + battle.rfind("ChrWork[", called), "ChrWork[%d] summon on (%d %d)",
                          &slot, &x, &z),
              3);
    EXPECT_GE(slot, 8);
    EXPECT_LT(slot, 16);
    EXPECT_NE(battle.find("summons unit " + std::to_string(slot), called), std::string::npos);
    EXPECT_NE(battle.find("Battle: turn of unit " + std::to_string(slot) + "\n", called),
              std::string::npos)
        << "the summoned jelly takes a turn";

    // The split: half the HP on both, the new unit slides to its cell and acts.
    const size_t split = battle.find(" splits into unit ");
    ASSERT_NE(split, std::string::npos) << tail;
    int from = -1, into = -1;
    ASSERT_EQ(std::sscanf(battle.c_str() + battle.rfind("Battle: unit ", split),
                          "Battle: unit %d splits into unit %d", &from, &into),
              2);
    EXPECT_NE(battle.find("Battle: turn of unit " + std::to_string(into) + "\n", split),
              std::string::npos)
        << "the split-off jelly takes a turn";
    EXPECT_GE(Count(battle, "knocked out"), 4) << "the new units fall too";
}
