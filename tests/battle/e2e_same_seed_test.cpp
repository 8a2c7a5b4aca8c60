// Two kt4_main runs side by side on the sample data, with the same seed (KT4_RANDOM_SEED), the
// same recorded input and the virtual clock (KT4_VIRTUAL_CLOCK): the leader asks the hunter for
// his practice battle and holds the decide key through it. Both runs play the same battle: the
// enemies' decisions and every HP change come in the same order with the same values.
#include "core/game_process.h"
#include <cstdio>
#include <ctime>
#include <sstream>

namespace {

// The battle's enemy decisions, HP changes, knock-outs and its result, in order.
std::vector<std::string> BattleTrace(const std::string& log) {
    std::vector<std::string> out;
    const size_t from = log.find("Battle: random seed");
    const size_t over = log.find("Battle: over, result ");
    if (from == std::string::npos || over == std::string::npos) return out;
    std::istringstream in(log.substr(from, log.find('\n', over) - from));
    std::string line;
    while (std::getline(in, line)) {
        const bool hp = !line.compare(0, 13, "Battle: unit ") &&
                        line.find("'s action ") != std::string::npos &&
                        line.find(" HP ") != std::string::npos;
        const bool down =
            !line.compare(0, 13, "Battle: unit ") && line.find(" knocked out") != std::string::npos;
        if (!line.compare(0, 9, "AI: unit ") || hp || down ||
            !line.compare(0, 21, "Battle: over, result "))
            out.push_back(line);
    }
    return out;
}

int CountStarting(const std::vector<std::string>& lines, const std::string& lead,
                  const std::string& holding = "") {
    int n = 0;
    for (const std::string& l : lines)
        n += !l.compare(0, lead.size(), lead) && l.find(holding) != std::string::npos;
    return n;
}

} // namespace

TEST_F(Game, TheSameSeedAndInputGiveTheSameBattleTwice) {
    std::string presses = std::string(kNewGameOnTheTitle) + kInTheField + kToTheHuntersBattle;
    presses += "+0 wait Battle: turns begin\n"
               "+0 wait Battle: command menu for unit 0\n+0 key down Space\n"
               "+0 wait Battle: over, result\n+0 key up Space\n";
    const std::vector<std::string> env = {Script(presses), "KT4_TRACE_PARTY=1",
                                          "KT4_TRACE_SPEECH=1", "KT4_RANDOM_SEED=4242",
                                          "KT4_VIRTUAL_CLOCK=1"};
    const time_t started = time(nullptr);
    // The second game beside the first: folders of its own (one game at a time per runtime
    // folder).
    std::vector<std::string> env2 = env;
    for (const char* dir : {"xdg2", "data2"})
        fs::create_directories(root / dir);
    env2.push_back("XDG_RUNTIME_DIR=" + (root / "xdg2").string());
    env2.push_back("XDG_DATA_HOME=" + (root / "data2").string());
    const pid_t first = Start(root / "run", env);
    const pid_t second = Start(root / "run2", env2);
    const fs::path logA = root / "run" / "KT42TXT.LOG", logB = root / "run2" / "KT42TXT.LOG";
    const bool endedA = WaitForLog(logA, "Battle: over, result ", 1500);
    const bool endedB = endedA && WaitForLog(logB, "Battle: over, result ", 300);
    const double seconds = difftime(time(nullptr), started);
    kill(first, SIGTERM);
    kill(second, SIGTERM);
    EXPECT_EQ(WaitExit(first, 60), 0);
    EXPECT_EQ(WaitExit(second, 60), 0);
    const std::string a = Read(logA), b = Read(logB);
    ASSERT_TRUE(endedA) << a.substr(a.size() > 6000 ? a.size() - 6000 : 0);
    ASSERT_TRUE(endedB) << b.substr(b.size() > 6000 ? b.size() - 6000 : 0);
    std::printf("both battles over after %.0f s\n", seconds);
    std::fflush(stdout);

    const std::vector<std::string> ta = BattleTrace(a), tb = BattleTrace(b);
    // Enough of a battle that a different draw anywhere would show.
    EXPECT_GE(CountStarting(ta, "AI: unit "), 6) << "several enemy decisions";
    EXPECT_GE(CountStarting(ta, "Battle: unit ", " HP "), 6) << "several HP changes";
    EXPECT_GE(CountStarting(ta, "Battle: unit ", " knocked out"), 3) << "the three jellies fell";
    EXPECT_EQ(CountStarting(ta, "Battle: over, result "), 1) << "the end test ended it";
    for (const char* type : {"AI: unit 8 type 0 ", "AI: unit 9 type 1 ", "AI: unit 10 type 2 "})
        EXPECT_GE(CountStarting(ta, type), 1) << type;

    // The same sequence, line by line (the first difference is shown).
    size_t i = 0;
    while (i < ta.size() && i < tb.size() && ta[i] == tb[i])
        ++i;
    EXPECT_EQ(i, ta.size()) << "first run, line " << i << ": " << (i < ta.size() ? ta[i] : "(end)")
                            << "\nsecond run: " << (i < tb.size() ? tb[i] : "(end)");
    EXPECT_EQ(ta.size(), tb.size());
    if (!ta.empty()) std::printf("%zu lines alike, the last: %s\n", i, ta.back().c_str());
}
