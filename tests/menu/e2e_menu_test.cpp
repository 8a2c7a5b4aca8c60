// kt4_main on the sample data: a new game from the title, the camp band's SYSTEM
// command opens the save screen and saves into the first slot; a second run loads that save
// through the title's LOAD command, then opens the status screen from the band.
#include "core/game_process.h"

namespace {

std::string Key(const char* key, int after = 400) {
    return "+" + std::to_string(after) + " key down " + key + "\n+150 key up " + key + "\n";
}

int LitIn(const SPicture& p, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            n += p.Lit(x, y);
    return n;
}

} // namespace

TEST_F(Game, CampBandSavesAndTheTitleLoadsTheSaveBack) {
    const fs::path saveShot = root / "save.ppm", loadShot = root / "load.ppm",
                   statusShot = root / "status.ppm";
    std::string s = "7000 key down Up\n+150 key up Up\n" + Key("Space", 300); // NEW GAME
    s += Key("Left Ctrl", 5000); // the band, once the title's exit fade and the map's fade-in end
    for (int i = 0; i < 6; ++i)
        s += Key("Right", 350); // to SYSTEM
    s += Key("Space", 500);     // the save screen
    s += Key("Space", 1500);    // slot 1: saved
    s += Key("Left Ctrl", 1000);
    s += "+1200 key down Left Alt\n+50 key down F4\n+100 key up F4\n+50 key up Left Alt\n";
    pid_t pid = Start(root / "run", {Script(s), "KT4_INPUT_TRACE=1",
                                     "KT4_SCREENSHOT_AT=save_menu@1000," + saveShot.string()});
    EXPECT_EQ(WaitExit(pid, 90), 0);
    std::string log = Read(root / "run" / "KT42TXT.LOG");
    ExpectWholeLog(log);
    EXPECT_NE(log.find("Stub camp: command 6\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Save menu: page 0 slot 0 saved\n"), std::string::npos) << log;
    const fs::path save = root / "data" / "Quorel" / "KT_VELM2" / "SVDAT001.SAV";
    ASSERT_TRUE(fs::exists(save)) << log;
    EXPECT_EQ(fs::file_size(save), 160800u);
    EXPECT_NE(Read(SettingsFile()).find("LastAccessFile=0"), std::string::npos);

    // The save screen: the slot list on the right, the detail window sliding in on the left.
    SPicture p;
    ASSERT_TRUE(ReadPpm(saveShot, &p)) << log;
    EXPECT_GT(LitIn(p, 340, 100, 620, 400), 500) << "slot list text";
    EXPECT_GT(LitIn(p, 40, 170, 300, 400), 200) << "detail window";

    // Second run: LOAD on the title (where its focus starts), decide on the slot the list opens
    // on.
    std::string s2 = "7300 key down Space\n+150 key up Space\n"; // LOAD
    s2 += Key("Space", 1500);                                    // the save of the first run
    s2 += Key("Left Ctrl", 4000);
    s2 += Key("Space", 800); // STATUS
    s2 += Key("Left Ctrl", 2000);
    s2 += "+1500 key down Left Alt\n+50 key down F4\n+100 key up F4\n+50 key up Left Alt\n";
    pid =
        Start(root / "run2", {Script(s2), "KT4_SCREENSHOT_AT=load_menu@1000," + loadShot.string() +
                                              ";status_menu@1000," + statusShot.string()});
    EXPECT_EQ(WaitExit(pid, 90), 0);
    log = Read(root / "run2" / "KT42TXT.LOG");
    ExpectWholeLog(log);
    EXPECT_NE(log.find("Load menu: SVDAT001.SAV\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Main loop start"), std::string::npos) << log;
    EXPECT_EQ(log.find("LoadSaveFile [SVDAT001.SAV] failed"), std::string::npos) << log;
    EXPECT_NE(log.find("Stub camp: command 0\n"), std::string::npos) << log;
    ASSERT_TRUE(ReadPpm(loadShot, &p)) << log;
    EXPECT_GT(LitIn(p, 340, 100, 620, 400), 500) << "slot list text";
    EXPECT_GT(LitIn(p, 219, 219, 245, 245), 100) << "the face of the saved party's leader";
    ASSERT_TRUE(ReadPpm(statusShot, &p)) << log;
    EXPECT_GT(LitIn(p, 16, 64, 200, 150), 30) << "the party panel";
    EXPECT_GT(LitIn(p, 32, 96, 64, 128), 100) << "the leader's face in the panel";
    EXPECT_GT(LitIn(p, 340, 60, 560, 400), 300) << "the status window";
}
