// kt4_main on the sample data with recorded input: the fisher's visit at the village well (a
// fish caught and recorded, saved and loaded back) and his ship-shooting game (stopped by a yes,
// the village back). The fisher stands south of the west lane, in reach from (4, 16); his talk
// ends in the choice of the game.
#include "core/game_process.h"
#include "core/game_state.h"
#include <cstring>

namespace {

std::string Key(const char* key, int after = 400) {
    return "+" + std::to_string(after) + " key down " + key + "\n+100 key up " + key + "\n";
}
std::string Wait(const char* text) {
    return std::string("+0 wait ") + text + "\n";
}
// From the arrival point west along the row until the fisher is in reach.
constexpr const char* kToTheFisher = "+1500 key down Left\n+0 wait leader x < 4.3\n+0 key up Left\n";

} // namespace

TEST_F(Game, AFishIsCaughtRecordedSavedAndLoadedBack) {
    std::string s = std::string(kNewGameOnTheTitle) + kInTheField + kToTheFisher;
    // his two pages (the gift's page does not wait: both open on the first press), then the
    // first answer: fishing
    s += Key("Space", 600) + Wait("Speech: balloon 2 opens") + Key("Space", 1200);
    s += Wait("Speech: choice ready") + Key("Space", 800);
    s += Wait("fishing: spot 1, 0 kinds");
    s += Key("Space", 1500); // "どの竿を使いますか？"
    s += Wait("fishing: rod choice");
    s += Key("Space", 900);  // the rod
    s += Key("Space", 1200); // "どのエサをつけますか？"
    s += Wait("fishing: bait choice");
    s += Key("Space", 900); // the first bait
    s += Wait("fishing: a bite");
    s += Key("Space", 100); // inside the window
    s += Wait("fishing: caught fish");
    s += Key("Space", 1500); // the catch's message; the bait choice again
    s += Wait("fishing: bait choice");
    s += Key("Escape", 900); // back to the rods
    s += Wait("fishing: rod choice");
    s += Key("Escape", 900); // the visit ends
    s += Wait("fishing: ends");
    // save into the first slot from the camp band, back to the title, load it
    s += Key("Left Ctrl", 1500) + Wait("Camp: band open");
    for (int i = 0; i < 6; ++i)
        s += Key("Right", 350);
    s += Key("Space", 300) + Wait("Camp: system list (1)");
    s += Key("Space", 500) + Wait("Camp: system command 0");
    s += Key("Space", 1200) + Wait("Camp: save page 0 slot 0");
    s += Key("Left Ctrl", 800) + Wait("Camp: system list (2)");
    for (int i = 0; i < 3; ++i)
        s += Key("Down", 500);
    s += Key("Space", 300) + Wait("Camp: system command 3");
    s += Key("Up", 800) + Key("Space", 400) + Wait("Title: menu");
    s += Key("Space", 300) + Wait("Load menu: open");
    s += Key("Space", 1200) + kInTheField;
    // the loaded party stands before the fisher: his page and fishing, and the visit knows the
    // catch; the window closes during it
    s += Key("Space", 1500) + Key("Space", 1500);
    s += Wait("Speech: choice ready") + Key("Space", 800);
    s += Wait("fishing: spot 1, 1 kinds");
    s += "+1500 key down Left Alt\n+50 key down F4\n+100 key up F4\n+50 key up Left Alt\n";
    pid_t pid = Start(root / "run", {"KT4_VIRTUAL_CLOCK=1", Script(s), "KT4_TRACE_PARTY=1",
                                     "KT4_TRACE_SPEECH=1"});
    EXPECT_EQ(WaitExit(pid, 240), 0);
    const std::string log = Read(root / "run" / "KT42TXT.LOG");
    ExpectWholeLog(log);

    const char* road[] = {"fishing: spot 1, 0 kinds", "fishing: hooked",
                          "fishing: caught fish",     "fishing: ends, caught 1",
                          "Camp: save page 0 slot 0", "Load menu: SVDAT001.SAV",
                          "fishing: spot 1, 1 kinds"};
    size_t at = 0;
    for (const char* step : road) {
        const size_t found = log.find(step, at);
        ASSERT_NE(found, std::string::npos) << step << "\n" << log;
        at = found + 1;
    }
    int fish = -1, size = -1;
    const size_t caught = log.find("fishing: caught fish ");
    ASSERT_EQ(std::sscanf(log.c_str() + caught, "fishing: caught fish %d, size %d", &fish, &size),
              2);
    ASSERT_TRUE(fish == 0 || fish == 1) << "bait 985 takes fish 0 or 1";

    // the record as the save holds it
    const fs::path save = root / "data" / "Quorel" / "KT_VELM2" / "SVDAT001.SAV";
    const std::string bytes = Read(save);
    ASSERT_EQ(bytes.size(), sizeof(SGameState));
    SFishRecord r;
    std::memcpy(&r, bytes.data() + offsetof(SGameState, fish) + sizeof(SFishRecord) * fish,
                sizeof r);
    EXPECT_EQ(r.wLargest, size);
    EXPECT_EQ(r.abyTags[0], 1) << "spot 1";
    EXPECT_EQ(r.abyCount[1], 1);
    EXPECT_TRUE(r.abyPlaces[(985 - 950) / 8] & (1 << ((985 - 950) % 8))) << "bait 985";
}

// The ship-shooting game from the fisher's second answer: fired at, stopped by answering yes to
// the question, and the village is back with its people (the fisher's talk starts a visit).
TEST_F(Game, TheShipGameIsPlayedStoppedAndTheVillageComesBack) {
    std::string s = std::string(kNewGameOnTheTitle) + kInTheField + kToTheFisher;
    s += Key("Space", 700) + Wait("Speech: balloon 2 opens") + Key("Space", 1200); // both pages
    s += Wait("Speech: choice ready") + Key("Down", 800) + Key("Space", 600); // the second answer
    s += Wait("map game: starts");
    s += "+500 move 320 240\n";
    for (int i = 0; i < 20; ++i)
        s += Key("Space", 300);              // fire
    s += Key("Escape", 600);                 // the question
    s += Key("Up", 800) + Key("Space", 500); // yes
    s += Wait("map game: ends");
    s += Key("Space", 1500) + Key("Space", 1500); // the fisher again: his page, fishing
    s += Wait("Speech: choice ready") + Key("Space", 800);
    s += Wait("fishing: spot 1");
    s += "+1500 key down Left Alt\n+50 key down F4\n+100 key up F4\n+50 key up Left Alt\n";
    pid_t pid = Start(root / "run", {"KT4_VIRTUAL_CLOCK=1", Script(s), "KT4_TRACE_PARTY=1",
                                     "KT4_TRACE_SPEECH=1"});
    EXPECT_EQ(WaitExit(pid, 240), 0);
    const std::string log = Read(root / "run" / "KT42TXT.LOG");
    ExpectWholeLog(log);
    const char* road[] = {"map game: starts", "map game: the player stops",
                          "CScript:DataLoad() Success!", "map game: ends, score",
                          "fishing: spot 1"};
    size_t at = 0;
    for (const char* step : road) {
        const size_t found = log.find(step, at);
        ASSERT_NE(found, std::string::npos) << step << "\n" << log;
        at = found + 1;
    }
    int score = -1, gauge = -1;
    const size_t end = log.find("map game: ends, score ");
    ASSERT_EQ(std::sscanf(log.c_str() + end, "map game: ends, score %d, gauge %d", &score, &gauge),
              2);
    EXPECT_GE(score, 0);
    EXPECT_GT(gauge, 0) << "stopped by the answer, not by the gauge";
    EXPECT_EQ(log.find("the map cannot be entered again"), std::string::npos);
}
