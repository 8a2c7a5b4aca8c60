// kt4_main on the sample data with the setting Menu on: the title shows five buttons, the
// gallery lists its eight movies, and its third entry plays two movies in a row before the list
// comes back.
#include "core/game_process.h"

namespace {

std::string Key(const char* key, int after = 400) {
    return "+" + std::to_string(after) + " key down " + key + "\n+150 key up " + key + "\n";
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

} // namespace

TEST_F(Game, GalleryPlaysTheThirdEntrysTwoMoviesAndComesBack) {
    fs::create_directories(SettingsFile().parent_path());
    std::ofstream(SettingsFile()) << "[Video]\nMenu=1\n";
    const fs::path listShot = root / "gallery.ppm";
    std::string s = "0 wait Title: menu\n" + Key("Down", 300) + Key("Down") + Key("Space");
    s += "+0 wait Gallery: list (1)\n" + Key("Down", 800) + Key("Down") + Key("Space");
    s += "+0 wait Gallery: entry 2\n";
    s += "+0 wait Gallery: list (2)\n" + Key("Left Ctrl", 1000);        // the list again; leave it
    s += "+0 wait Gallery: closed\n" + Key("Down", 800) + Key("Space"); // QUIT
    pid_t pid =
        Start(root / "run", {Script(s), "KT4_SCREENSHOT_AT=gallery@800," + listShot.string()});
    EXPECT_EQ(WaitExit(pid, 120), 0);
    const std::string log = Read(root / "run" / "KT42TXT.LOG");
    ExpectWholeLog(log);
    EXPECT_NE(log.find("Title: open, 5 buttons\n"), std::string::npos) << log;
    const size_t entry = log.find("Gallery: entry 2 kt4_dt41.dat\n");
    ASSERT_NE(entry, std::string::npos) << log;
    const size_t first = log.find("Gallery: play kt4_dt41.dat\n", entry);
    const size_t second = log.find("Gallery: play kt4_dt42.dat\n", first);
    ASSERT_NE(second, std::string::npos) << log;
    EXPECT_EQ(Count(log.substr(first), "MovieMain() End of Movie\n"), 2u)
        << "both played to their end\n"
        << log;
    EXPECT_EQ(log.find("cannot be played"), std::string::npos) << log;
    EXPECT_NE(log.find("Gallery: list (2)\n", second), std::string::npos) << "the list again";
    EXPECT_NE(log.find("Title: closed, command 4\n"), std::string::npos) << log;

    // The list at the bottom left: eight captions from x 64 up.
    SPicture p;
    ASSERT_TRUE(ReadPpm(listShot, &p)) << log;
    int lit = 0;
    for (int y = 200; y < 470; ++y)
        for (int x = 80; x < 240; ++x)
            lit += p.Lit(x, y);
    EXPECT_GT(lit, 400) << "the captions";
}
