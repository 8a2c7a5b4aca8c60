// kt4_main started without its data or on a damaged copy: it says what is wrong, where it looked
// and how to point it at the data, and exits with a failing code.
#include "core/archive.h"
#include "core/game_process.h"
#include <functional>

namespace {
// Zeroes the first word of a member's stored bytes, so that it no longer reads as packed data.
bool DamageMember(const fs::path& folder, int archive, const std::string& member) {
    // The archive number goes in as two hexadecimal digits, so 0x22 gives KT4_DT22. and the
    // endings DIR and DAT go on the same stem.
    char name[16];
    std::snprintf(name, sizeof name, "KT4_DT%02x.", archive);
    const std::string dir = Read(folder / (std::string(name) + "DIR"));
    if (dir.size() < sizeof(SLibFileHeader)) return false;
    SLibFileHeader h;
    std::memcpy(&h, dir.data(), sizeof h);
    // The header's count is not enough to go by: entry i is read only when i + 1 whole entries fit
    // in the bytes at hand, so a short directory ends the search.
    for (uint32_t i = 0; i < h.count && sizeof h + (i + 1) * sizeof(SLibDirEntry) <= dir.size();
         ++i) {
        SLibDirEntry e;
        std::memcpy(&e, dir.data() + sizeof h + i * sizeof e, sizeof e);
        std::string stored;
        // The name is taken as 12 bytes, without looking for a closing zero. Spaces and zeros are
        // dropped and letters lowered, so the caller must give the member in lower case.
        for (char c : std::string(e.name, 12))
            if (c != ' ' && c) stored += (char)std::tolower((unsigned char)c);
        if (stored != member) continue;
        // Opening for both reading and writing keeps the archive's contents; out alone would empty
        // the file.
        std::fstream dat(folder / (std::string(name) + "DAT"),
                         std::ios::in | std::ios::out | std::ios::binary);
        dat.seekp(e.offset);
        // The length is given because the bytes are zeros. The file keeps its size, so the damage
        // lies in this member alone.
        dat.write("\0\0", 2);
        return bool(dat);
    }
    return false;
}
} // namespace

TEST_F(Game, WithoutGameDataSaysWhereItLookedAndFails) {
    // As build/kt4_main started by hand: no KT4_GAME_DIR, and no archives beside the program.
    const fs::path out = root / "out.txt";
    pid_t pid = Start(root / "run", {"KT4_GAME_DIR="}, "/LOG /WINDOW_MODE", out);
    EXPECT_EQ(WaitExit(pid, 60), 1);
    const std::string text = Read(out);
    EXPECT_NE(text.find("KT4_DT*.DIR/.DAT archives are missing"), std::string::npos) << text;
    EXPECT_NE(text.find("Game data folder: " + fs::path(KT4_BIN_DIR).lexically_normal().string()),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Set KT4_GAME_DIR"), std::string::npos) << text;
    const std::string log = Read(root / "run" / "KT42TXT.LOG");
    EXPECT_NE(log.find("GameMain: the archive check failed\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("D3DXAssembleShader"), std::string::npos) << "stopped before the device";
    EXPECT_FALSE(fs::exists(SettingsFile()));
}

TEST_F(Game, DamagedArchiveOrMemberIsNamedAndStartUpFails) {
    // One kind of damage: a label for the trace, the change made to a fresh copy of the data,
    // which returns false when it could not be made, and the text the program must print.
    struct SCase {
        const char* what;
        std::function<bool(const fs::path&)> damage;
        const char* told;
    };
    auto halve = [](const char* file) {
        // The name is captured by value, because this function is called from the table after
        // halve has returned.
        return [file](const fs::path& g) {
            fs::resize_file(g / file, fs::file_size(g / file) / 2);
            return true;
        };
    };
    const SCase cases[] = {
        {"fonts archive cut to half", halve("KT4_DT20.DAT"), "KT4_DT20.DAT is damaged: it has "},
        {"text tables cut to half", halve("KT4_DT22.DAT"), "KT4_DT22.DAT is damaged: it has "},
        {"a directory missing", [](const fs::path& g) { return fs::remove(g / "KT4_DT05.DIR"); },
         "KT4_DT05.DIR is missing"},
        {"a directory of garbage",
         [](const fs::path& g) {
             // The unnamed stream is closed at the end of the statement, so the 64 bytes are in
             // the file before the program starts.
             std::ofstream(g / "KT4_DT05.DIR", std::ios::binary) << std::string(64, 'x');
             return true;
         },
         "KT4_DT05.DIR is damaged"},
        {"a text table member damaged",
         [](const fs::path& g) { return DamageMember(g, 0x22, "t_name._dt"); },
         "KT4_DT22.DAT, member T_NAME._DT: damaged"},
        {"a font member damaged",
         [](const fs::path& g) { return DamageMember(g, 0x20, "font16._da"); },
         "KT4_DT20.DAT, member font16._da: damaged"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path game = root / "game";
        // Each case begins with whole data: otherwise the damage of the case before would stay,
        // and the copy would fail on files that already exist.
        fs::remove_all(game);
        fs::copy(fs::path(KT4_BIN_DIR) / "game", game, fs::copy_options::recursive);
        // Without the damage the program could start normally, so the case stops here rather than
        // blame the program.
        ASSERT_TRUE(c.damage(game));
        const fs::path out = root / "out.txt";
        pid_t pid = Start(root / "run", {"KT4_GAME_DIR=" + game.string()}, "/WINDOW_MODE", out);
        EXPECT_EQ(WaitExit(pid, 60), 1);
        const std::string text = Read(out);
        EXPECT_NE(text.find(c.told), std::string::npos) << text;
        EXPECT_NE(text.find("Game data folder: " + game.string() + "/"), std::string::npos) << text;
        EXPECT_FALSE(fs::exists(SettingsFile()));
    }
}

TEST_F(Game, LogAndSettingsThatCannotBeWrittenAreToldOnce) {
    // Both names are taken by folders, so neither file can be made (the game runs as anyone).
    fs::create_directories(root / "run" / "KT42TXT.LOG");
    fs::create_directories(SettingsFile());
    const fs::path out = root / "out.txt";
    pid_t pid = Start(root / "run", {"KT4_STUB_TITLE=2"}, "/LOG /WINDOW_MODE", out);
    EXPECT_EQ(WaitExit(pid, 60), 0) << "the game itself runs";
    const std::string text = Read(out);
    const std::string log = "kt4: /LOG: the debug log KT42TXT.LOG cannot be created in " +
                            (root / "run").string() + ": ";
    const std::string settings =
        "kt4: the settings file " + SettingsFile().string() + " cannot be written: ";
    // Both must be found before the searches below: npos + 1 is 0, and a search from there would
    // start over at the beginning.
    ASSERT_NE(text.find(log), std::string::npos) << text;
    ASSERT_NE(text.find(settings), std::string::npos) << text;
    EXPECT_EQ(text.find(log, text.find(log) + 1), std::string::npos) << "once";
    EXPECT_EQ(text.find(settings, text.find(settings) + 1), std::string::npos) << "once";
    EXPECT_TRUE(fs::is_directory(SettingsFile())) << "nothing replaced what was there";
}
