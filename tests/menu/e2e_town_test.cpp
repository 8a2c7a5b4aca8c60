// kt4_main on the sample data with scripted input: NEW GAME, then the village guide's services
// one after another (the old book read, a quest reported at the guild, a sword bought and sold
// back, a night at the inn, a medal bought, a recipe learned and cooked, the region map opened),
// a save into the first slot, and a second run that loads it.
#include "core/game_process.h"
#include "core/game_state.h"
#include "menu/quest_board.h"
#include <cstring>

namespace {

struct SInput {
    std::string text;
    int balloons = 0;
    void Key(const char* key, int after = 400) {
        text += "+" + std::to_string(after) + " key down " + key + "\n+120 key up " + key + "\n";
    }
    void Wait(const std::string& mark) { text += "+0 wait " + mark + "\n"; }
    void Balloon() { Wait("Speech: balloon " + std::to_string(++balloons) + " opens"); }
    // Talks to the guide beside the arrival point and takes row `row` of his list.
    void Guide(int row) {
        Key("Space", 1200);
        Balloon();
        Key("Space", 900);
        Wait("Speech: choice ready");
        for (int i = 0; i < row; ++i)
            Key("Down", i == 0 ? 600 : 450);
        Key("Space", row == 0 ? 600 : 500);
    }
    void Yes() {
        Key("Up", 600);
        Key("Space", 300);
    }
};

int CountOf(const SGameState& gs, WORD item) {
    int n = 0;
    for (const SItemEntry& e : gs.items)
        if (e.wItem == item) n += e.wCount;
    return n;
}

} // namespace

TEST_F(Game, TownServicesChangeTheGameAndASaveKeepsIt) {
    SInput in;
    in.text = std::string(kNewGameOnTheTitle) + kInTheField;
    // the old book and the region map; quest 100 achieved; the book's two pages
    in.Guide(5);
    in.Balloon();
    in.Key("Space", 900);
    in.Wait("Book 870: page 1");
    in.Key("Space", 700);
    in.Wait("Book 870: page 2");
    in.Key("Space", 700);
    in.Wait("Book 870: closed");
    // the guild: the report, its pay and the rank
    in.Guide(2);
    for (int i = 1; i <= 3; ++i) {
        in.Wait("Town box " + std::to_string(i));
        in.Key("Space", 700);
    }
    in.Wait("Town service 3: closed");
    // the weapon shop: the first sword bought, then sold back
    in.Guide(0);
    in.Wait("Town menu 1");
    in.Key("Space", 600);
    in.Wait("Town list 1");
    in.Key("Space", 800);
    in.Wait("Town number 1");
    in.Key("Space", 800);
    in.Wait("Town question 1");
    in.Yes();
    in.Wait("Town box 4");
    in.Key("Space", 700);
    in.Wait("Town list 2");
    in.Key("Left Ctrl", 700);
    in.Wait("Town menu 2");
    in.Key("Down", 600);
    in.Key("Space", 400);
    // The sell list in the inventory's order: the new game's potions (item 300), the book and
    // the map (they cannot be sold), then the sword on the fourth row.
    in.Wait("Town list 3");
    in.Key("Down", 800);
    in.Key("Down", 400);
    in.Key("Down", 400);
    in.Key("Space", 400);
    in.Wait("Town number 2");
    in.Key("Space", 800);
    in.Wait("Town question 2");
    in.Yes();
    in.Wait("Town box 5");
    in.Key("Space", 700);
    in.Wait("Town list 4");
    in.Key("Left Ctrl", 700);
    in.Wait("Town menu 3");
    in.Key("Left Ctrl", 700);
    in.Wait("Town service 1: closed");
    // the inn
    in.Guide(1);
    in.Wait("Town menu 4");
    in.Key("Space", 600);
    in.Wait("Town question 3");
    in.Yes();
    in.Wait("Inn: morning");
    // the medal counter: one medal, then out of the number window again
    in.Guide(3);
    in.Wait("Town menu 5");
    in.Key("Space", 600);
    in.Wait("Town number 3");
    in.Key("Space", 800);
    in.Wait("Town question 4");
    in.Yes();
    in.Wait("Town box 6");
    in.Key("Space", 700);
    in.Wait("Town number 4");
    in.Key("Left Ctrl", 800);
    in.Wait("Town menu 6");
    in.Key("Left Ctrl", 700);
    in.Wait("Town service 4: closed");
    // the guide's recipe, then the cooking key: one soup
    in.Guide(4);
    in.Balloon();
    in.Key("Space", 900);
    in.Key("C", 1500);
    in.Wait("Town list 5");
    in.Key("Space", 800);
    in.Wait("Town number 5");
    in.Key("Space", 800);
    in.Wait("Town box 7");
    in.Key("Space", 700);
    in.Wait("Town list 6");
    in.Key("Left Ctrl", 700);
    in.Wait("Cook: closed");
    // the region map by the key item key
    in.Key("M", 1200);
    in.Wait("Area map: 240021 open");
    in.Key("Left Ctrl", 1200);
    in.Wait("Area map: closed");
    // save into slot 1 from the camp band's SYSTEM page
    in.Key("Left Ctrl", 1500);
    in.Wait("Camp: band open");
    for (int i = 0; i < 6; ++i)
        in.Key("Right", 350);
    in.Key("Space", 300);
    in.Wait("Camp: system list (1)");
    in.Key("Space", 500);
    in.Wait("Camp: system command 0");
    in.Key("Space", 1200);
    in.Wait("Camp: save page 0 slot 0");
    in.Key("Left Ctrl", 800);
    in.text += "+1500 key down Left Alt\n+50 key down F4\n+100 key up F4\n+50 key up Left Alt\n";
    pid_t pid = Start(root / "run", {"KT4_VIRTUAL_CLOCK=1", Script(in.text), "KT4_TRACE_SPEECH=1"});
    EXPECT_EQ(WaitExit(pid, 400), 0);
    const std::string log = Read(root / "run" / "KT42TXT.LOG");
    const char* road[] = {"Book 870: closed after 2 pages",
                          "Guild: quest 100 reported (1000+0 mira, 3+0 BP)",
                          "Shop: bought 1 of item 1 for 300",
                          "Shop: sold 1 of item 1 for 75",
                          "Inn: paid 20",
                          "Inn: morning",
                          "Medals: bought 1 for 5 mira",
                          "Cook: recipe 1 made 1",
                          "Area map: 240021 open",
                          "Area map: closed",
                          "Camp: save page 0 slot 0 saved"};
    size_t at = 0;
    for (const char* step : road) {
        const size_t found = log.find(step, at);
        ASSERT_NE(found, std::string::npos) << step << "\n" << log;
        at = found + 1;
    }
    EXPECT_EQ(log.find("not built yet"), std::string::npos) << log;

    // What the services changed is in the save.
    const fs::path save = root / "data" / "Quorel" / "KT_VELM2" / "SVDAT001.SAV";
    const std::string bytes = Read(save);
    ASSERT_EQ(bytes.size(), sizeof(SGameState));
    static SGameState gs;
    std::memcpy(&gs, bytes.data(), sizeof gs);
    EXPECT_EQ(gs.dwMoney, 1000u - 300 + 75 - 20 - 5);
    EXPECT_EQ(gs.dwMedals, 1u);
    EXPECT_EQ(gs.adwGuild[GUILD_SENIOR_BP], 3u);
    EXPECT_TRUE(gs.quests[100].wFlags & QUEST_REPORTED);
    EXPECT_EQ(CountOf(gs, 1), 0) << "the sword went back";
    EXPECT_EQ(CountOf(gs, 870), 1);
    EXPECT_EQ(CountOf(gs, 863), 1);
    EXPECT_EQ(CountOf(gs, 400), 1) << "the soup";
    EXPECT_EQ(CountOf(gs, 410), 2) << "its two vegetables used";
    for (DWORD id : gs.adwPartyOrder) {
        if (id > 14) continue;
        EXPECT_EQ(gs.status[id].dwHp, gs.status[id].dwHpMax) << "rested at the inn";
    }

    // A second run loads it: the party stands in the village again.
    std::string load = "0 wait Title: menu\n+300 key down Space\n+150 key up Space\n";
    load += "+0 wait Load menu: open\n+1200 key down Space\n+150 key up Space\n";
    load += kInTheField;
    load += "+1500 key down Left Alt\n+50 key down F4\n+100 key up F4\n+50 key up Left Alt\n";
    pid = Start(root / "run2", {"KT4_VIRTUAL_CLOCK=1", Script(load)});
    EXPECT_EQ(WaitExit(pid, 120), 0);
    const std::string log2 = Read(root / "run2" / "KT42TXT.LOG");
    const size_t loaded = log2.find("Load menu: SVDAT001.SAV");
    ASSERT_NE(loaded, std::string::npos) << log2;
    EXPECT_NE(log2.find("Reinit: map 0021019F", loaded), std::string::npos) << log2;
}
