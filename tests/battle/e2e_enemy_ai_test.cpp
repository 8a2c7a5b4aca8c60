// kt4_main on the sample data, twice with the same fixed seed (KT4_RANDOM_SEED): the leader asks
// the hunter for his practice battle and holds the decide key through it; the jellies decide by
// their use entries (the green one by AI type 0, the blue by 1, the red by 2, arts among their
// acts) and carry their acts out, and the two runs log the same battle: the same actors in the
// same order, the same decisions (act, number, target and cell) and the same hits.
#include "core/game_process.h"
#include <sstream>

namespace {

// The battle's lines that depend on the draws: turns, the enemies' decisions, the party's acts
// and the hits, from the battle's start to its end.
std::vector<std::string> BattleLines(const std::string& log) {
    const size_t from = log.find("Battle: random seed");
    const size_t to = log.find("Battle: over, result ");
    std::vector<std::string> out;
    if (from == std::string::npos || to == std::string::npos) return out;
    std::istringstream in(log.substr(from, to - from));
    std::string line;
    while (std::getline(in, line))
        if (!line.compare(0, 4, "AI: ") || !line.compare(0, 20, "Battle: turn of unit") ||
            line.find(" acts: type ") != std::string::npos ||
            !line.compare(0, 14, "Battle: popup ") || line.find("knocked out") != std::string::npos)
            out.push_back(line);
    return out;
}

} // namespace

TEST_F(Game, TheSameSeedGivesTheSameBattleAndTheJelliesDecideByTheirUseEntries) {
    std::string presses = std::string(kNewGameOnTheTitle) + kInTheField + kToTheHuntersBattle;
    presses += "+0 wait Battle: turns begin\n"
               "+0 wait Battle: command menu for unit 0\n+0 key down Space\n"
               "+0 wait Battle: over, result\n+0 key up Space\n";
    const std::string script = Script(presses);
    const fs::path dirs[2] = {root / "run", root / "run2"};
    pid_t pid[2];
    for (int k = 0; k < 2; ++k)
        pid[k] = Start(dirs[k], {script, "KT4_TRACE_PARTY=1", "KT4_TRACE_SPEECH=1",
                                 "KT4_RANDOM_SEED=4242"});
    std::string text[2];
    bool ended[2];
    for (int k = 0; k < 2; ++k) {
        const fs::path log = dirs[k] / "KT42TXT.LOG";
        ended[k] = WaitForLog(log, "Battle: over, result ", 420);
        kill(pid[k], SIGTERM);
        EXPECT_EQ(WaitExit(pid[k], 60), 0);
        text[k] = Read(log);
    }
    for (int k = 0; k < 2; ++k)
        ASSERT_TRUE(ended[k]) << "run " << k << ":\n"
                              << text[k].substr(text[k].size() > 6000 ? text[k].size() - 6000 : 0);
    const std::vector<std::string> a = BattleLines(text[0]), b = BattleLines(text[1]);
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a, b) << "the same seed, the same battle";

    // The jellies' decisions: each AI type, and more than the attack.
    std::string joined;
    for (const std::string& l : a)
        joined += l + "\n";
    for (const char* type : {" type 0 act ", " type 1 act ", " type 2 act "})
        EXPECT_NE(joined.find(type), std::string::npos) << type << "\n" << joined;
    EXPECT_NE(joined.find(" act 2 number 15 "), std::string::npos)
        << "the red jelly casts its flame bolt\n" << joined;
    EXPECT_NE(joined.find("state 6"), std::string::npos) << "an aria";
    EXPECT_NE(text[0].find("Battle: over, result 0"), std::string::npos) << "the party won";
}
