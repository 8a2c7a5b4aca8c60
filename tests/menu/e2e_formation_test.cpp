// kt4_main on the sample data: a save with the four-member party loaded from the title; the camp
// menu's formation page, its walking order chosen, the cursor moved right twice. The cursor's
// column is read back from frames of the running game.
#include "core/game_process.h"
#include "core/game_state.h"
#include "script/ops_party.h"

namespace {

std::string Key(const char* key, int after) {
    return "+" + std::to_string(after) + " key down " + key + "\n+150 key up " + key + "\n";
}

// The cursor's highlight (blue) above the heads of figure column c: the walking-order window
// stands at (160, 256), its columns 38 wide from x 182.
int Blue(const SPicture& p, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const unsigned char* px = p.At(x, y);
            n += px[2] > px[0] + 20 && px[2] > px[1] + 20;
        }
    return n;
}
int Highlight(const SPicture& p, int c) {
    return Blue(p, 184 + 38 * c, 274, 218 + 38 * c, 292);
}

} // namespace

TEST_F(Game, WalkingOrderCursorIsTheFigureColumn) {
    InitGameStateBlocks();
    InitGameState();
    g_GameState.dwMapFileId = 0x21019F;
    g_GameState.dwEntryNo = 100;
    g_GameState.dwState |= GS_FLAG_CAMP_MENU;
    for (WORD id = 1; id <= 3; ++id)
        AddPartyMember(id, 255);
    const fs::path dir = root / "data" / "Quorel" / "KT_VELM2";
    fs::create_directories(dir);
    std::ofstream(dir / "SVDAT001.SAV", std::ios::binary)
        .write(reinterpret_cast<const char*>(&g_GameState), sizeof g_GameState);
    ReleaseGameStateBlocks();

    const fs::path first = root / "first.ppm", third = root / "third.ppm",
                   sbreak = root / "sbreak.ppm";
    std::string s = "0 wait Title: menu\n+300 key down Space\n+150 key up Space\n"; // LOAD
    s += "+0 wait Load menu: open\n" + Key("Space", 1500) + kInTheField;
    s += Key("Left Ctrl", 1500) + "+0 wait Camp: band open\n";
    s += "+600 pointer 392 20\n+150 mouse down left\n+120 mouse up left\n"; // FORMATION
    s += "+0 wait Camp: formation page\n+1500 pointer 240 72\n";             // onto its commands
    s += Key("Space", 2500) + "+0 wait Camp: formation command 0\n";
    s += Key("Right", 1500) + Key("Right", 400);
    // Back to the commands; the S-break registration.
    s += Key("Escape", 2500) + Key("Down", 1500) + Key("Down", 400) + Key("Space", 400);
    s += "+0 wait Camp: formation command 2\n";
    for (int i = 0; i < 4; ++i)
        s += Key("Escape", i ? 1000 : 2500);
    s += "+1500 key down Left Alt\n+50 key down F4\n+100 key up F4\n+50 key up Left Alt\n";
    pid_t pid = Start(root / "run", {Script(s), "KT4_SCREENSHOT_AT=log:Camp: formation command "
                                                "0@1200," +
                                                    first.string() +
                                                    ";log:Camp: formation command 0@3200," +
                                                    third.string() +
                                                    ";log:Camp: formation command 2@1200," +
                                                    sbreak.string()});
    EXPECT_EQ(WaitExit(pid, 120), 0);
    const std::string log = Read(root / "run" / "KT42TXT.LOG");
    ExpectWholeLog(log);
    ASSERT_NE(log.find("Camp: focus walk order\n"), std::string::npos) << log;

    // The highlight fills the cursor's column above its figure and no other column (a list's
    // row bar ran across all four and went down a row for each step right).
    SPicture p;
    ASSERT_TRUE(ReadPpm(first, &p)) << log;
    EXPECT_GT(Highlight(p, 0), 500);
    for (int c = 1; c < 4; ++c)
        EXPECT_EQ(Highlight(p, c), 0) << "column " << c;
    ASSERT_TRUE(ReadPpm(third, &p)) << log;
    EXPECT_GT(Highlight(p, 2), 500) << "two steps right";
    for (int c : {0, 1, 3})
        EXPECT_EQ(Highlight(p, c), 0) << "column " << c;

    // The S-break window at (352, 292): its rows 18 apart from y 324 under the header; the
    // bar on row 0 (right of the names, x 560-590), none over the header or on row 1.
    ASSERT_TRUE(ReadPpm(sbreak, &p)) << log;
    EXPECT_GT(Blue(p, 560, 328, 590, 340), 250) << "the bar on row 0";
    EXPECT_EQ(Blue(p, 560, 300, 590, 314), 0) << "no bar over the header";
    EXPECT_EQ(Blue(p, 560, 346, 590, 356), 0) << "no bar on row 1";
}
