// kt4_main on the sample data with recorded input: in the hunter's battle the first member
// chooses ARTS, the first art of the list and the target the cursor starts on; the art is
// chanted, released at the member's next turn through the magic script, and its effect on the
// target's HP is traced (the decide key is held meanwhile: the other members attack).
#include "core/game_process.h"

TEST_F(Game, AnArtIsCastInTheSampleBattleAndItsEffectShows) {
    std::string presses = std::string(kNewGameOnTheTitle) + kInTheField + kToTheHuntersBattle;
    presses += "+0 wait Battle: command menu for unit 0\n"
               "+1500 key down Down\n+100 key up Down\n+400 key down Down\n+100 key up Down\n"
               "+400 key down Space\n+100 key up Space\n+0 wait Battle: command 2\n"
               "+1200 key down Space\n+100 key up Space\n+0 wait Battle: target cursor on\n"
               "+1200 key down Space\n+100 key up Space\n+0 wait Battle: unit 0 acts: type 2\n"
               "+0 wait Battle: command menu for unit\n+0 key down Space\n"
               "+0 wait MagScript0 ----- END\n+0 key up Space\n";
    pid_t pid = Start(root / "run", {"KT4_VIRTUAL_CLOCK=1", Script(presses), "KT4_TRACE_PARTY=1",
                                     "KT4_TRACE_SPEECH=1"});
    const fs::path log = root / "run" / "KT42TXT.LOG";
    ASSERT_TRUE(WaitForLog(log, "Battle: turns begin", 120)) << Read(log);
    const bool cast = WaitForLog(log, "MagScript0 ----- END", 300);
    // The trace of the release's effect follows in the same frame.
    const bool traced = cast && WaitForLog(log, "Battle: unit 0's action ", 30);
    kill(pid, SIGTERM);
    EXPECT_EQ(WaitExit(pid, 60), 0);
    const std::string text = Read(log);
    const std::string tail = text.substr(text.size() > 5000 ? text.size() - 5000 : 0);
    ASSERT_TRUE(cast) << tail;
    EXPECT_TRUE(traced) << tail;
    const size_t chosen = text.find("Battle: unit 0 acts: type 2 number ");
    ASSERT_NE(chosen, std::string::npos);
    int number = 0;
    ASSERT_EQ(std::sscanf(text.c_str() + chosen, "Battle: unit 0 acts: type 2 number %d", &number), 1);
    // The release: its caption, the magic script's end and the HP change it made.
    const size_t end = text.find("MagScript0 ----- END", chosen);
    EXPECT_NE(text.find("Battle: caption ", chosen), std::string::npos);
    const std::string effect = "Battle: unit 0's action " + std::to_string(number) + ": unit ";
    const size_t hp = text.find(effect, end);
    ASSERT_NE(hp, std::string::npos) << text.substr(chosen, 4000);
    unsigned target = 0, before = 0, after = 0;
    ASSERT_EQ(std::sscanf(text.c_str() + hp + effect.size(), "%u HP %u -> %u", &target, &before,
                          &after),
              3);
    EXPECT_NE(before, after) << "the art changed the target's HP";
}
