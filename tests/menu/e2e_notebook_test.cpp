// kt4_main on the sample data: a save with the notebook item and a taken quest is loaded from the
// title; in the field the notebook key opens the bracer notebook on its career page, and the
// right key turns to the quest's tab. The frame of the notebook is read back.
#include "core/game_process.h"
#include "core/game_state.h"
#include "menu/quest_board.h"
#include "tools/notebook_pictures.h"

namespace {

std::string Key(const char* key, int after) {
    return "+" + std::to_string(after) + " key down " + key + "\n+150 key up " + key + "\n";
}

// Within 24 of the A4R4G4B4 colour c.
bool Near(const SPicture& p, int x, int y, uint16_t c) {
    const unsigned char* px = p.At(x, y);
    const int want[3] = {(c >> 8 & 15) * 17, (c >> 4 & 15) * 17, (c & 15) * 17};
    for (int k = 0; k < 3; ++k)
        if (std::abs(int(px[k]) - want[k]) > 24) return false;
    return true;
}

} // namespace

TEST_F(Game, NotebookFromTheFieldShowsItsPagesAndTurnsToTheQuestsTab) {
    // The save: a new game's block on the village map with item 522 and quest 101 taken.
    InitGameStateBlocks();
    InitGameState();
    g_GameState.dwMapFileId = 0x21019F;
    g_GameState.dwEntryNo = 100;
    g_GameState.items[0] = {522, 1};
    g_GameState.quests[101].wFlags = QUEST_REGISTERED | QUEST_TAKEN;
    g_GameState.quests[101].wProgress = 1;
    const fs::path dir = root / "data" / "Quorel" / "KT_VELM2";
    fs::create_directories(dir);
    std::ofstream(dir / "SVDAT001.SAV", std::ios::binary)
        .write(reinterpret_cast<const char*>(&g_GameState), sizeof g_GameState);
    ReleaseGameStateBlocks();

    const fs::path shot = root / "notebook.ppm", quest = root / "quest.ppm";
    // Each step waits for the screen it types into to log that it is ready.
    std::string s = "0 wait Title: menu\n+300 key down Space\n+150 key up Space\n"; // LOAD
    s += "+0 wait Load menu: open\n";
    s += Key("Space", 1500); // the planted save
    s += kInTheField;
    s += Key("B", 1500); // the notebook
    s += "+0 wait Notebook: open\n";
    for (int i = 0; i < 3; ++i)
        s += Key("Right", i ? 600 : 2500); // career page, tabs 0, 1, 2
    s += "+2500 key down Left Alt\n+50 key down F4\n+100 key up F4\n+50 key up Left Alt\n";
    pid_t pid = Start(root / "run", {Script(s), "KT4_SCREENSHOT_AT=notebook@1200," + shot.string() +
                                                    ";notebook@5500," + quest.string()});
    EXPECT_EQ(WaitExit(pid, 90), 0);
    const std::string log = Read(root / "run" / "KT42TXT.LOG");
    ExpectWholeLog(log);
    EXPECT_NE(log.find("Notebook: open, senior career, 1 quests, last tab 2\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("LoadTexture( 0 )\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Notebook: tab 2, 1 rows\n"), std::string::npos) << log;
    EXPECT_NE(log.find("LoadTexture( 3 )\n"), std::string::npos) << log;

    // The career page's spread: the cover at the edges, paper on both pages, the spine, the
    // career tab lit and the next tab not; the rank line in text on the left page.
    SPicture p;
    ASSERT_TRUE(ReadPpm(shot, &p)) << log;
    EXPECT_TRUE(Near(p, 8, 240, NOTEBOOK_COVER));
    EXPECT_TRUE(Near(p, 630, 20, NOTEBOOK_COVER));
    EXPECT_TRUE(Near(p, 100, 450, NOTEBOOK_PAPER));
    EXPECT_TRUE(Near(p, 590, 450, NOTEBOOK_PAPER));
    EXPECT_TRUE(Near(p, 320, 240, 0xF642));
    EXPECT_TRUE(Near(p, 40, 70, NOTEBOOK_PAPER)) << "the career tab";
    EXPECT_FALSE(Near(p, 40, 100, NOTEBOOK_PAPER)) << "tab 0";
    int text = 0;
    for (int y = 216; y < 236; ++y)
        for (int x = 228; x < 310; ++x)
            text += !Near(p, x, y, NOTEBOOK_PAPER) && !Near(p, x, y, 0xFDCB);
    EXPECT_GT(text, 20) << "the rank line";

    // Quest 101's tab: its title on the left page; its first progress text and its state on the
    // right page.
    ASSERT_TRUE(ReadPpm(quest, &p)) << log;
    auto inked = [&](int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += !Near(p, x, y, NOTEBOOK_PAPER) && !Near(p, x, y, 0xFDCB);
        return n;
    };
    EXPECT_GT(inked(145, 50, 230, 68), 20) << "the title";
    EXPECT_GT(inked(368, 50, 560, 64), 20) << "the progress text";
    EXPECT_GT(inked(368, 380, 560, 396), 20) << "the state";
    EXPECT_EQ(inked(368, 100, 560, 290), 0) << "nothing between";
}
