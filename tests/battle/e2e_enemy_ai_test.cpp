// kt4_main on the sample data with a fixed seed (KT4_RANDOM_SEED): the leader asks the hunter
// for his practice battle and holds the decide key through it; the jellies decide by their use
// entries (the green one by AI type 0, the blue by 1, the red by 2 with its flame bolt's aria)
// and carry their acts out, and the party wins. (Two real-time runs do not give the same battle:
// effects and the camera draw from the game's generator once per drawn frame; the battle loop's
// tests compare two battles played with fixed steps.)
#include "core/game_process.h"
#include <sstream>

namespace {

// The enemies' decisions of the battle.
std::string Decisions(const std::string& log) {
    const size_t from = log.find("Battle: random seed");
    const size_t to = log.find("Battle: over, result ");
    std::string out;
    if (from == std::string::npos || to == std::string::npos) return out;
    std::istringstream in(log.substr(from, to - from));
    std::string line;
    while (std::getline(in, line))
        if (!line.compare(0, 4, "AI: ")) out += line + "\n";
    return out;
}

} // namespace

TEST_F(Game, TheJelliesDecideByTheirUseEntriesInTheHuntersBattle) {
    std::string presses = std::string(kNewGameOnTheTitle) + kInTheField + kToTheHuntersBattle;
    presses += "+0 wait Battle: turns begin\n"
               "+0 wait Battle: command menu for unit 0\n+0 key down Space\n"
               "+0 wait Battle: over, result\n+0 key up Space\n";
    const pid_t pid =
        Start(root / "run", {"KT4_VIRTUAL_CLOCK=1", Script(presses), "KT4_TRACE_PARTY=1",
                             "KT4_TRACE_SPEECH=1", "KT4_RANDOM_SEED=4242"});
    const fs::path log = root / "run" / "KT42TXT.LOG";
    const bool ended = WaitForLog(log, "Battle: over, result ", 900);
    kill(pid, SIGTERM);
    EXPECT_EQ(WaitExit(pid, 60), 0);
    const std::string text = Read(log);
    ASSERT_TRUE(ended) << text.substr(text.size() > 6000 ? text.size() - 6000 : 0);
    const std::string ai = Decisions(text);
    ASSERT_FALSE(ai.empty()) << "the battle starts from the fixed seed";
    for (const char* type : {"AI: unit 8 type 0 act ", "AI: unit 9 type 1 act ",
                             "AI: unit 10 type 2 act "})
        EXPECT_NE(ai.find(type), std::string::npos) << type << "\n" << ai;
    EXPECT_NE(ai.find("AI: unit 10 type 2 act 2 number 15 index 0 "), std::string::npos)
        << "the red jelly takes its flame bolt first\n" << ai;
    EXPECT_NE(ai.find(" state 6\n"), std::string::npos) << "and chants it";
    EXPECT_NE(ai.find(" act 0 number 1 index -1 "), std::string::npos) << "attacks";
    EXPECT_NE(text.find("Battle: over, result 0"), std::string::npos) << "the party won";
}
