// kt4_main on the sample data with recorded input: NEW GAME, the leader walks to the hunter and
// asks for his practice battle, and in the battle the player attacks by keys, moves by keys and attacks again
// with a click on the command menu, then holds the decide key (attack on the cursor's target)
// until the party has won; a frame of the first command menu shows the menu, the plates and the
// AT bar.
#include "core/game_process.h"

namespace {

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

} // namespace

TEST_F(Game, ABattleIsPlayedByKeysAndByPointer) {
    std::string presses = std::string(kNewGameOnTheTitle) + kInTheField + kToTheHuntersBattle;
    presses += // Turn 1: attack (the menu opens on it) on the target the cursor starts on.
               "+0 wait Battle: command menu for unit 0\n"
               "+1500 key down Space\n+100 key up Space\n"
               // (Each decide on a cursor is held until the act is logged: a busy machine may
               // still be opening the cursor when a tap comes.)
               "+0 wait Battle: target cursor\n"
               "+800 key down Space\n+0 wait Battle: unit 0 acts\n+0 key up Space\n"
               // Turn 2: move, one cell up, decided.
               "+0 wait Battle: command menu for unit 0\n"
               "+1200 key down Down\n+100 key up Down\n"
               "+500 key down Space\n+100 key up Space\n"
               "+0 wait Battle: move cursor on cell\n"
               "+800 key down Up\n+100 key up Up\n"
               "+500 key down Space\n+0 wait Battle: unit 0 acts\n+0 key up Space\n"
               // Turn 3: a click on the attack icon (506, 120 of 640 x 480), then decide.
               "+0 wait Battle: command menu for unit 0\n"
               "+1000 pointer 506 120\n"
               "+300 mouse down left\n+100 mouse up left\n"
               // (The target cursor follows a pointer that has moved since it last looked, and
               // the pointer rests on the icon: a key puts the cursor on an enemy first.)
               "+0 wait Battle: target cursor\n"
               "+800 key down Right\n+100 key up Right\n"
               "+400 key down Space\n+0 wait Battle: unit 0 acts\n+0 key up Space\n"
               // Then every turn attacks until the end test ends the battle.
               "+0 wait Battle: command menu for unit 0\n+0 key down Space\n"
               "+0 wait Battle: over, result\n+0 key up Space\n";
    std::string script = Script(presses);
    const fs::path menu = root / "menu.ppm";
    pid_t pid = Start(root / "run", {script, "KT4_TRACE_PARTY=1", "KT4_TRACE_SPEECH=1",
                                     "KT4_SCREENSHOT_AT=battle_menu@600," + menu.string()});
    const fs::path log = root / "run" / "KT42TXT.LOG";
    ASSERT_TRUE(WaitForLog(log, "--------- reinit ---------\n", 60)) << Read(log);
    const bool won = WaitForLog(log, "BattleFinish ENd", 300);
    kill(pid, SIGTERM);
    EXPECT_EQ(WaitExit(pid, 60), 0);
    const std::string text = Read(log);
    ASSERT_NE(text.find("Battle Entry 1"), std::string::npos) << "no battle began";
    EXPECT_NE(text.find("Battle: caption " + U8(u8"　 攻　撃 　")), std::string::npos);
    EXPECT_NE(text.find("Battle: caption " + U8(u8"   移  動   ")), std::string::npos);
    // Attack (state 5, or a move toward a target out of reach), the move, the second attack.
    const size_t first = text.find("Battle: unit 0 acts: type ");
    ASSERT_NE(first, std::string::npos) << text.substr(text.size() > 3000 ? text.size() - 3000 : 0);
    EXPECT_NE(text.find("Battle: unit 0 acts: type 1 number 0 state 2", first + 1),
              std::string::npos)
        << "the move";
    EXPECT_GE(Count(text, "Battle: command 0"), 2) << "attack by key and by click";
    EXPECT_EQ(Count(text, "Battle: command 1"), 1) << "move";
    ASSERT_TRUE(won) << text.substr(text.size() > 3000 ? text.size() - 3000 : 0);
    EXPECT_NE(text.find("Battle: over, result 0"), std::string::npos) << "the party won";

    // The first command menu, 600 ms after it began to open: the focused ATTACK label (orange) at
    // the right, the plate of member 0 at the bottom left, the AT bar's column at the left.
    SPicture pic;
    ASSERT_TRUE(ReadPpm(menu, &pic));
    ASSERT_EQ(pic.width, 640);
    const unsigned char* attack = pic.At(506 - 30, 120 - 10);
    EXPECT_GT(attack[0], 0xC0) << int(attack[0]) << " " << int(attack[1]) << " " << int(attack[2]);
    EXPECT_LT(attack[2], 0x60);
    const unsigned char* move = pic.At(532 - 25, 152 - 8);
    EXPECT_GT(move[2], move[0]) << "the move label is the blue normal one";
    const unsigned char *plate = pic.At(8 + 140, 398 + 76), *empty = pic.At(168 + 70, 398 + 50);
    EXPECT_GT(plate[2], 0x30) << "the plate's body";
    EXPECT_GT(empty[2], 0x30) << "slot 1's empty plate";
    const unsigned char* hp = pic.At(8 + 80 + 30, 398 + 34);
    EXPECT_GT(hp[1], 0xA0) << "member 0's full HP bar";
    const unsigned char* bar = pic.At(8, 300);
    EXPECT_GT(bar[2], bar[0]) << "the AT bar's column";
}
