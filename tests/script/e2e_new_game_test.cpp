// kt4_main on the sample data: NEW GAME on the title enters the sample village through the
// script engine, with the party at the entry point and the people where the scenario put them
// (the elder, the merchant, the guard and the three who join).
#include "core/game_process.h"

TEST_F(Game, NewGameEntersTheSampleVillage) {
    // Once the title's menu is up: up to NEW GAME and decide.
    std::string script = Script(kNewGameOnTheTitle);
    pid_t pid = Start(root / "run", {script});
    fs::path log = root / "run" / "KT42TXT.LOG";
    ASSERT_TRUE(WaitForLog(log, "--------- reinit ---------\n", 60)) << Read(log);
    kill(pid, SIGTERM);
    EXPECT_EQ(WaitExit(pid, 60), 0);
    const std::string text = Read(log);
    ExpectWholeLog(text);
    const size_t entry = text.find("Entry( File[21019f], EntryNo[100]) \n");
    ASSERT_NE(entry, std::string::npos) << text;
    EXPECT_NE(text.find("CScript:LoadENT [village] : Success!\n", entry), std::string::npos);
    // Entry 100: 0.8 south of the arrival point of area 0, (7.5, 0, 16.8).
    // the villagers, the services, the minigames, the three who join and the quest board
    EXPECT_NE(text.find("CScript:Entry() Party[7.500 0.000 16.000] People[15] Monsters[2]\n", entry),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("CScript: person 8 at (3.000 0.000 2.000) chip 64\n", entry),
              std::string::npos);
    EXPECT_NE(text.find("CScript: person 9 at (-3.000 0.000 2.500) chip 65\n", entry),
              std::string::npos);
    EXPECT_LT(text.find("CScript:Entry() Success!\n", entry), text.find("Main loop start"));
    EXPECT_EQ(text.find("is not built yet"), std::string::npos) << "the village's idle scripts run";
}
