// kt4_main on the sample data with recorded input: NEW GAME, the leader asks the hunter for his
// practice battle, and in it the player picks by keys an S-craft from the craft list, an art and
// a medicine, S-breaks by key 1, moves, attacks with a click on the command menu, then holds the
// decide key (attack on the cursor's target) until the party has won by these choices; a frame
// of the first command menu shows the menu, the plates and the AT bar.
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
    // Each step waits for the log line of the one before. The menu opens on the slot's last
    // command: attack at first, then the one chosen last.
    auto press = [](const char* key, int after = 400) {
        return "+" + std::to_string(after) + " key down " + key + "\n+80 key up " + key + "\n";
    };
    std::string presses =
        std::string(kNewGameOnTheTitle) + kInTheField + kToTheHuntersBattle +
        "+0 wait Battle: turns begin\n"
        // Turn 1: craft (three down from attack), the list's second row (the slash, after the
        // chain craft) by keys; it leaves the CP the S-break needs later.
        "+0 wait Battle: command menu for unit 0\n" + press("Down", 1500) + press("Down") +
        press("Down") + press("Space") + "+0 wait Battle: command 3\n" +
        // (each Down held until the cursor is on its row: a busy machine may still be opening
        // the list when a tap comes)
        "+0 wait Battle: list cursor on row 0\n+600 key down Down\n"
        "+0 wait Battle: list cursor on row 1\n+0 key up Down\n" + press("Space", 300) +
        "+0 wait Battle: list 2 row 1\n+0 wait Battle: target cursor on\n" +
        "+800 key down Space\n+0 wait Battle: unit 0 acts\n+0 key up Space\n" +
        // Turn 2: arts (one up from craft), the first row.
        "+0 wait Battle: command menu for unit 0\n" + press("Up", 1500) + press("Space") +
        "+0 wait Battle: command 2\n" + press("Space", 900) +
        "+0 wait Battle: list 1 row 0\n+0 wait Battle: target cursor on\n" +
        "+800 key down Space\n+0 wait Battle: unit 0 acts\n+0 key up Space\n" +
        // Turn 3: item (two down from arts), the medicine on the leader itself.
        "+0 wait Battle: command menu for unit 0\n" + press("Down", 1500) + press("Down") +
        press("Space") + "+0 wait Battle: command 4\n" + press("Space", 900) +
        "+0 wait Battle: list 5 row 0\n+0 wait Battle: target cursor on\n" +
        "+800 key down Space\n+0 wait Battle: unit 0 acts\n+0 key up Space\n" +
        // Turn 4: the S-break key 1 (scancode 30) while the menu is open, then its target.
        "+0 wait Battle: command menu for unit 0\n" + press("30", 1500) +
        "+0 wait Battle: target cursor on\n"
        "+800 key down Space\n+0 wait Battle: unit 0 acts\n+0 key up Space\n" +
        // Turn 5: move (three up from item), one cell up, decided.
        "+0 wait Battle: command menu for unit 0\n" + press("Up", 1500) + press("Up") +
        press("Up") + press("Space") + "+0 wait Battle: command 1\n" + press("Up", 1200) +
        press("Space", 500) +
        // Turn 6: a click on the attack icon (506, 120 of 640 x 480), then decide.
        "+0 wait Battle: command menu for unit 0\n+1000 pointer 506 120\n"
        "+300 mouse down left\n+100 mouse up left\n"
        // The target cursor opens on a unit (the pointer put onto it); the decide key is then
        // held (its repeats decide the target here and the menu's attack and its target every
        // turn after) until the end test ends the battle.
        "+0 wait Battle: target cursor on\n+800 key down Space\n"
        "+0 wait Battle: over, result\n+0 wait Battle: results done\n+0 key up Space\n";
    std::string script = Script(presses);
    const fs::path menu = root / "menu.ppm";
    pid_t pid = Start(root / "run",
                      {"KT4_VIRTUAL_CLOCK=1", script, "KT4_TRACE_PARTY=1", "KT4_TRACE_SPEECH=1",
                       "KT4_SCREENSHOT_AT=battle_menu@600," + menu.string()});
    const fs::path log = root / "run" / "KT42TXT.LOG";
    ASSERT_TRUE(WaitForLog(log, "--------- reinit ---------\n", 60)) << Read(log);
    // Six turns of choices at the pace of their log lines, then the held key: slow under load.
    const bool won = WaitForLog(log, "BattleFinish ENd", 1500);
    kill(pid, SIGTERM);
    EXPECT_EQ(WaitExit(pid, 60), 0);
    const std::string text = Read(log);
    ASSERT_NE(text.find("Battle Entry 1"), std::string::npos) << "no battle began";
    EXPECT_NE(text.find("Battle: caption " + U8(u8"　 攻　撃 　")), std::string::npos);
    EXPECT_NE(text.find("Battle: caption " + U8(u8"   移  動   ")), std::string::npos);
    // The player's choices, in order: the slash from the craft list, the art, the medicine on
    // the leader, the S-break (its S-craft, whose motion loads its own chip sheet), the move, the
    // attacks.
    size_t at = 0;
    for (const char* what :
         {"Battle: list 2 row 1", "Battle: unit 0 acts: type 3 number 150", "Battle: list 1 row 0",
          "Battle: unit 0 acts: type 2 number 11", "Battle: list 5 row 0",
          "Battle: unit 0 acts: type 5 number 300", "Battle: S-break asked by unit 0",
          "Battle: unit 0 acts: type 4 number 230",
          "Battle: S-craft chips of unit 0: entry 1 chip 180001 pattern 190001 base 116",
          "Battle: unit 0 acts: type 1 number 0 state 2",
          "Battle: command 0"}) {
        at = text.find(what, at);
        ASSERT_NE(at, std::string::npos)
            << what << "\n" << text.substr(text.size() > 4000 ? text.size() - 4000 : 0);
    }
    EXPECT_GE(Count(text, "Battle: command 0"), 2) << "attack by click and by the held key";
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
    const unsigned char *plate = pic.At(8 + 70, 398 + 50), *empty = pic.At(168 + 70, 398 + 50);
    EXPECT_GT(plate[2], 0x30) << "the plate's body";
    EXPECT_GT(empty[2], 0x30) << "slot 1's empty plate";
    const unsigned char* hp = pic.At(8 + 80 + 30, 398 + 42);
    EXPECT_GT(hp[1], 0xA0) << "member 0's full HP bar";
    const unsigned char* bar = pic.At(8, 300);
    EXPECT_GT(bar[2], bar[0]) << "the AT bar's column";
}
