// kt4_main on the sample data, the main road in one run: start-up, the title, NEW GAME, a few
// steps on the first map, the camp band's SYSTEM page saves into the first slot, EXIT back to
// the title, LOAD of that save, and the party stands on the same map at the same place.
#include "core/game_process.h"

namespace {

std::string Key(const char* key, int after = 400) {
    return "+" + std::to_string(after) + " key down " + key + "\n+150 key up " + key + "\n";
}

// The text after the last "marker" up to the end of its line.
std::string LineAfter(const std::string& log, const std::string& marker, size_t from = 0) {
    const size_t at = log.find(marker, from);
    if (at == std::string::npos) return "";
    const size_t start = at + marker.size();
    return log.substr(start, log.find('\n', start) - start);
}

} // namespace

TEST_F(Game, MainRoadNewGameSaveTitleAndLoadBackToTheSamePlace) {
    const fs::path titleShot = root / "title.ppm", bandShot = root / "band.ppm",
                   slotsShot = root / "slots.ppm";
    // Each step waits for the screen it types into to log that it is ready.
    std::string s = std::string(kNewGameOnTheTitle) + kInTheField;
    s += "+1500 key down Down\n+700 key up Down\n"; // a few steps south
    s += Key("Left Ctrl", 1000);                    // the band
    s += "+0 wait Camp: band open\n";
    for (int i = 0; i < 6; ++i)
        s += Key("Right", 350); // to SYSTEM
    s += Key("Space", 300);     // the system page
    s += "+0 wait Camp: system list (1)\n";
    s += Key("Space", 500); // SAVE: the slot list
    s += "+0 wait Camp: system command 0\n";
    s += Key("Space", 1200); // slot 1: saved
    s += "+0 wait Camp: save page 0 slot 0\n";
    s += Key("Left Ctrl", 800); // the slot list closes
    s += "+0 wait Camp: system list (2)\n";
    for (int i = 0; i < 3; ++i)
        s += Key("Down", 500); // to EXIT
    s += Key("Space", 300);    // the question, on its second row
    s += "+0 wait Camp: system command 3\n";
    s += Key("Up", 800); // "to the title"
    s += Key("Space", 400);
    s += "+0 wait Title: menu\n"; // the title again
    s += Key("Space", 300);       // LOAD, where its focus starts
    s += "+0 wait Load menu: open\n";
    s += Key("Space", 1200); // the save of this run
    s += kInTheField;
    s += "+1500 key down Left Alt\n+50 key down F4\n+100 key up F4\n+50 key up Left Alt\n";
    pid_t pid =
        Start(root / "run", {Script(s), "KT4_SCREENSHOT_AT=title_menu@300," + titleShot.string() +
                                            ";camp_band@900," + bandShot.string() +
                                            ";camp_slots@1200," + slotsShot.string()});
    EXPECT_EQ(WaitExit(pid, 120), 0);
    const std::string log = Read(root / "run" / "KT42TXT.LOG");
    ExpectWholeLog(log);

    // The road, in order.
    const char* road[] = {
        "Title: closed, command 0\n",     "Reinit: map 0021019F",       "Camp: page 6\n",
        "Camp: save page 0 slot 0 saved", "Camp: closed, result 2\n",   "Title: open",
        "Load menu: SVDAT001.SAV\n",      "Title: closed, command 1\n", "Reinit: map 0021019F"};
    size_t at = 0;
    for (const char* step : road) {
        const size_t found = log.find(step, at);
        ASSERT_NE(found, std::string::npos) << step << "\n" << log;
        at = found + 1;
    }
    const fs::path save = root / "data" / "Quorel" / "KT_VELM2" / "SVDAT001.SAV";
    ASSERT_TRUE(fs::exists(save));
    EXPECT_EQ(fs::file_size(save), 160800u);

    // The place saved is the place loaded, and not the map's entry point.
    const std::string saved = LineAfter(log, "Camp: save page 0 slot 0 saved, map 0021019F ");
    const size_t firstReinit = log.find("Reinit: map 0021019F ");
    const std::string entered = LineAfter(log, "Reinit: map 0021019F ");
    const std::string loaded =
        LineAfter(log, "Reinit: map 0021019F ", log.find("Title: closed, command 1\n"));
    ASSERT_NE(firstReinit, std::string::npos);
    EXPECT_FALSE(saved.empty()) << log;
    EXPECT_EQ(loaded, saved) << log;
    EXPECT_NE(entered, saved) << "the party walked before it saved";

    // The title once its menu is up: the sample sky behind, the buttons at the right.
    SPicture p;
    ASSERT_TRUE(ReadPpm(titleShot, &p)) << log;
    EXPECT_GT(p.LitIn(460, 300, 600, 440), 100) << "the buttons";
    // The band: its seven captions in one row across the top, nothing lit below them on the
    // left edge of the field.
    ASSERT_TRUE(ReadPpm(bandShot, &p)) << log;
    for (int cell = 0; cell < 7; ++cell)
        EXPECT_GT(p.LitIn(32 + 80 * cell, 14, 112 + 80 * cell, 36), 10) << "caption " << cell;
    EXPECT_GT(p.LitIn(16, 364, 200, 440), 50) << "money and play time";
    // The slot list on the right over the system page.
    ASSERT_TRUE(ReadPpm(slotsShot, &p)) << log;
    EXPECT_GT(p.LitIn(340, 100, 620, 400), 500) << "slot list text";
    EXPECT_GT(p.LitIn(32, 48, 140, 160), 50) << "the system commands";
}
