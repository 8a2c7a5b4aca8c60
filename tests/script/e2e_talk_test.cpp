// kt4_main on the sample data with scripted input: NEW GAME, walk up the village's north road to
// the guard, read his two pages, answer "行く" (the second answer) and leave through the exit he
// opens, to the field.
#include "core/game_process.h"

TEST_F(Game, TalkChooseAndLeaveThroughTheExit) {
    // NEW GAME on the title, a short walk north into the shut road before the guard once in the
    // village, then rounds of decide, decide, decide, down, decide: a talk takes four decides and
    // the choice, so whichever press the talk starts on, the other answer costs one more page and
    // the rounds come into step. The second answer opens the road under the leader's feet.
    std::string presses = std::string(kNewGameOnTheTitle) + kInTheField;
    presses += "+1500 key down Up\n+300 key up Up\n"; // up the road, before the guard
    for (int t = 0; t < 28000; t += 2500)
        presses +=
            "+" + std::to_string(t ? 640 : 1000) + " key down Space\n+60 key up Space\n" +
            "+440 key down Space\n+60 key up Space\n" + "+440 key down Space\n+60 key up Space\n" +
            "+440 key down Down\n+40 key up Down\n" + "+260 key down Space\n+60 key up Space\n";
    pid_t pid = Start(root / "run", {Script(presses)});
    fs::path log = root / "run" / "KT42TXT.LOG";
    const bool left = WaitForLog(log, "Entry( File[210003], EntryNo[100]) \n", 80);
    kill(pid, SIGTERM);
    EXPECT_EQ(WaitExit(pid, 60), 0);
    const std::string text = Read(log);
    ASSERT_TRUE(left) << text;
    const size_t village = text.find("Entry( File[21019f], EntryNo[100]) \n");
    ASSERT_NE(village, std::string::npos);
    EXPECT_LT(village, text.find("Entry( File[210003], EntryNo[100]) \n"));
    EXPECT_EQ(text.find("not built yet; its task ends"), std::string::npos) << text;
}
