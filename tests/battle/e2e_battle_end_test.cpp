// kt4_main on the sample data, driven by scripted input, through the ends of the hunter's two
// battles: the practice battle won (the experience plates count, a level is reached, the
// jellies' drops and sepith arrive and a save taken afterwards holds them, and it loads), and the
// king jelly's battle lost three times over (retry gives the battle again, the title, and going
// on with the party written back down).
#include "core/game_process.h"
#include "core/game_state.h"
#include <array>
#include <cstdio>
#include <cstring>

namespace {

// From the arrival point to the hunter, his page, and the choice's row (0 practice, 1 the
// chain-craft practice, 2 the king).
// balloon: the run's number of the hunter's page (the speech trace counts the run's balloons).
std::string ToTheHunter(int row, int balloon = 1) {
    std::string s = "+1500 key down Down\n+0 wait leader z < 13.2\n+0 key up Down\n"
                    "+500 key down Space\n+60 key up Space\n+0 wait Speech: balloon " +
                    std::to_string(balloon) +
                    " opens\n"
                    "+1200 key down Space\n+60 key up Space\n+0 wait Speech: choice ready\n";
    for (int i = 0; i < row; ++i)
        s += "+600 key down Down\n+60 key up Down\n";
    s += "+700 key down Space\n+60 key up Space\n";
    s += row == 2 ? "+0 wait BattleEntry No[2]\n" : row == 1 ? "+0 wait BattleEntry No[16]\n" : "+0 wait BattleEntry No[1]\n";
    return s;
}

// The king's battle from its first turn to the game-over choice (the held decide key attacks
// when the leader gets a turn at all; released at the game over, one press takes the message
// away).
const char* kLoseToTheKing = "+0 wait Battle: turns begin\n+0 key down Space\n"
                             "+0 wait GameOver::Open\n+0 key up Space\n"
                             "+1500 key down Space\n+60 key up Space\n"
                             "+0 wait GameOver: choice of 3\n";
// A row of the game-over choice by keys.
std::string Choose(int row) {
    std::string s;
    for (int i = 0; i < row; ++i)
        s += "+600 key down Down\n+60 key up Down\n";
    return s + "+700 key down Space\n+60 key up Space\n";
}
const char* kQuit =
    "+1500 key down Left Alt\n+50 key down F4\n+100 key up F4\n+50 key up Left Alt\n";

int CountOf(const SGameState& gs, WORD item) {
    for (const SItemEntry& e : gs.items)
        if (e.wItem == item) return e.wCount;
    return 0;
}

TEST_F(Game, TheHuntersBattleWonGivesExperienceDropsAndSepithThatASaveKeeps) {
    std::string in = std::string(kNewGameOnTheTitle) + kInTheField + ToTheHunter(0);
    // The held key plays the battle, counts the plates and closes the craft notices; each member
    // who reaches level 36 learns an S-craft. The first question is answered yes (one up from
    // the no it opens on, which takes no key while it fades in), the rest by the held key (no).
    in += "+0 wait Battle: command menu for unit 0\n+0 key down Space\n"
          "+0 wait Battle: S-break asked\n+0 key up Space\n+900 key down Up\n+80 key up Up\n"
          "+500 key down Space\n+80 key up Space\n+0 wait Battle: S-break of character\n"
          "+1200 key down Space\n+80 key up Space\n+600 key down Space\n"
          "+0 wait Battle: results done\n+0 key up Space\n"
          "+0 wait BattleFinish ENd\n" +
          std::string(kInTheField);
    // save into slot 1 from the camp band's SYSTEM page
    in += "+1500 key down Left Ctrl\n+100 key up Left Ctrl\n+0 wait Camp: band open\n";
    for (int i = 0; i < 6; ++i)
        in += "+350 key down Right\n+60 key up Right\n";
    in += "+300 key down Space\n+60 key up Space\n+0 wait Camp: system list (1)\n"
          "+500 key down Space\n+60 key up Space\n+0 wait Camp: system command 0\n"
          "+1200 key down Space\n+60 key up Space\n+0 wait Camp: save page 0 slot 0\n"
          "+800 key down Left Ctrl\n+100 key up Left Ctrl\n";
    in += kQuit;
    const fs::path askShot = root / "ask.ppm";
    pid_t pid = Start(root / "run",
                      {"KT4_VIRTUAL_CLOCK=1", Script(in), "KT4_TRACE_PARTY=1", "KT4_TRACE_SPEECH=1",
                       "KT4_SCREENSHOT_AT=log:Battle: S-break asked@600," + askShot.string()});
    EXPECT_EQ(WaitExit(pid, 700), 0);
    const std::string log = Read(root / "run" / "KT42TXT.LOG");
    const char* road[] = {
        "Battle: over, result 0",     "Battle: victory",       "Battle: result plates",
        "Battle: experience counted", "Battle: sepith window", "Battle: item notice 300",
        "Battle: results done",       "BattleFinish ENd",      "Camp: save page 0 slot 0 saved"};
    size_t at = 0;
    for (const char* step : road) {
        const size_t found = log.find(step, at);
        ASSERT_NE(found, std::string::npos) << step << "\n" << log;
        at = found + 1;
    }
    EXPECT_NE(log.find(U8(u8"レベルアップ ")), std::string::npos) << "a plate counted a level";
    EXPECT_NE(log.find("drops item 300"), std::string::npos);
    // The first member to learn its S-craft at the level-up is asked and registers it.
    int asked = -1, craft = -1;
    const size_t ask = log.find("Battle: S-break asked for character ");
    ASSERT_NE(ask, std::string::npos) << log;
    ASSERT_EQ(std::sscanf(log.c_str() + ask, "Battle: S-break asked for character %d craft %d",
                          &asked, &craft),
              2);
    ASSERT_GE(asked, 0);
    ASSERT_LT(asked, 4);
    EXPECT_EQ(craft, (std::array<int, 4>{231, 238, 243, 248})[asked]) << "its level-36 S-craft";
    EXPECT_NE(log.find("Battle: S-break of character " + std::to_string(asked) + " set to craft " +
                           std::to_string(craft),
                       ask),
              std::string::npos)
        << log.substr(ask, 2000);

    // Behind the question the leader's plate stands alone in its row: its texts bright and its
    // face over the panel (the face picture's colour inside the panel as above it), and the
    // empty slots' plates in the rows below, each with its rule. (Stacked on the first plate,
    // the empty plates' panels dimmed its texts and covered its face.)
    SPicture p;
    ASSERT_TRUE(ReadPpm(askShot, &p)) << log;
    auto lit = [&](int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const unsigned char* c = p.At(x, y);
                n += c[0] >= 128 && c[1] >= 128 && c[2] >= 128;
            }
        return n;
    };
    EXPECT_GT(lit(476, 44, 620, 112), 400) << "the plate's level, experience and next";
    const unsigned char *above = p.At(394, 20), *inside = p.At(394, 50);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(inside[k], above[k], 8) << "the face inside the panel, channel " << k;
    EXPECT_GT(above[1], above[0] + 60) << "the sample face's green block";
    for (int row = 1; row < 4; ++row) {
        const int rule = 32 + row * 108 + 16 + 12;
        EXPECT_GT(lit(480, rule - 4, 620, rule + 12), 100) << "an empty plate's rule, row " << row;
    }

    // What the battle gave is in the save: levels, the drops, the sepith.
    // (A new game's party is of level 35 with no sepith; the leader holds six medicines, item
    // 300, from the village's first arrival.)
    static SGameState gs;
    const std::string bytes = Read(root / "data" / "Quorel" / "KT_VELM2" / "SVDAT001.SAV");
    ASSERT_EQ(bytes.size(), sizeof gs);
    std::memcpy(&gs, bytes.data(), sizeof gs);
    int leveled = 0;
    for (DWORD id : gs.adwPartyOrder)
        if (id < 15 && gs.status[id].wLevel > 35) ++leveled;
    EXPECT_GT(leveled, 0);
    ASSERT_GE(asked, 0);
    EXPECT_EQ(gs.awSCraftSel[asked], craft) << "the registered S-break is saved";
    EXPECT_GE(gs.status[asked].wLevel, 36);
    EXPECT_GE(CountOf(gs, 300), 6 + 2) << "both green jellies drop a medicine";
    DWORD sepith = 0;
    for (DWORD v : gs.adwSepith)
        sepith += v;
    EXPECT_GT(sepith, 0u);

    // A second run loads it.
    std::string load = "0 wait Title: menu\n+300 key down Space\n+150 key up Space\n";
    load += "+0 wait Load menu: open\n+1200 key down Space\n+150 key up Space\n";
    load += kInTheField;
    load += kQuit;
    pid = Start(root / "run2", {"KT4_VIRTUAL_CLOCK=1", Script(load)});
    EXPECT_EQ(WaitExit(pid, 120), 0);
    const std::string log2 = Read(root / "run2" / "KT42TXT.LOG");
    const size_t loaded = log2.find("Load menu: SVDAT001.SAV");
    ASSERT_NE(loaded, std::string::npos) << log2;
    EXPECT_NE(log2.find("Reinit: map", loaded), std::string::npos) << log2;
}

TEST_F(Game, TheKingsBattleLostOffersRetryTitleAndGoingOn) {
    std::string in = std::string(kNewGameOnTheTitle) + kInTheField + ToTheHunter(2);
    in += kLoseToTheKing + Choose(0); // retry: the same battle again
    in += kLoseToTheKing + Choose(1); // the title
    in += "+0 wait Title: menu\n+300 key down Up\n+150 key up Up\n+300 key down Space\n"
          "+150 key up Space\n" +
          std::string(kInTheField) + ToTheHunter(2, 2);
    in += kLoseToTheKing + Choose(2); // going on
    in += "+0 wait BattleFinish ENd\n" + std::string(kInTheField) + kQuit;
    pid_t pid = Start(root / "run", {"KT4_VIRTUAL_CLOCK=1", Script(in), "KT4_TRACE_PARTY=1",
                                     "KT4_TRACE_SPEECH=1"});
    EXPECT_EQ(WaitExit(pid, 600), 0);
    const std::string log = Read(root / "run" / "KT42TXT.LOG");
    const char* road[] = {"BattleEntry No[2]",   "GameOver::Open",
                          "GameOver: choice 0",  "BattleFinish ENd",
                          "Battle: turns begin", "GameOver::Open",
                          "GameOver: choice 1",  "BattleFinish ENd",
                          "Title: menu",         "BattleEntry No[2]",
                          "GameOver::Open",      "GameOver: choice 2",
                          "BattleFinish ENd",    "--------- reinit ---------"};
    size_t at = 0;
    for (const char* step : road) {
        const size_t found = log.find(step, at);
        ASSERT_NE(found, std::string::npos) << step << "\n" << log;
        at = found + 1;
    }
    EXPECT_NE(log.find(U8(u8"パーティは全滅しました")), std::string::npos);
}

} // namespace
