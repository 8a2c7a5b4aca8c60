/*
 * Tests Windows-style file functions working on a real host folder: game paths with backslashes
 * and any letter case must find the right host file, and handles, attributes, searches, times and
 * atomic writes must behave as callers expect. The `FilesTest` fixture gives each test its own
 * temporary folder; `Touch` fills it under host names, `Game` spells a path the way the game
 * would, and `Map` shows what the path mapper makes of one. Folder listings are cached between
 * lookups, so the cache is dropped before and after each test. Several tests keep names that
 * differ only in case side by side, which needs a case-sensitive host file system.
 */
#include "platform/files.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

class FilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // `mkdtemp` writes the chosen name over the X's, so this has to be a writable array and
        // `root` is taken from it only afterwards.
        char tmpl[] = "/tmp/kt4files.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        ReleasePathCache();
    }
    void TearDown() override {
        // With an error code, a failed cleanup is ignored instead of throwing out of teardown.
        std::error_code ec;
        fs::remove_all(root, ec);
        ReleasePathCache();
    }
    // Creates missing parent folders and overwrites an existing file. The default content is one
    // byte, which the size check in the search test relies on.
    void Touch(const std::string& rel, const std::string& text = "x") {
        fs::create_directories(fs::path(root + "/" + rel).parent_path());
        std::ofstream(root + "/" + rel, std::ios::binary) << text;
    }
    // The game form of a path under the test folder.
    std::string Game(const std::string& rel) {
        // The result is absolute, so it suits calls that take no base folder; `Map` passes `root`
        // as the base and takes relative paths.
        std::string s = root + "/" + rel;
        for (char& c : s)
            if (c == '/') c = '\\';
        return s;
    }
    // Cuts the base folder off the result. Mapped paths then begin with a slash, so none can be
    // mistaken for the refusal text.
    std::string Map(const char* path) {
        std::string out;
        return MapGamePath(root.c_str(), path, out) ? out.substr(root.size()) : "<refused>";
    }
    std::string root;
};

TEST_F(FilesTest, MapperMatchesComponentsWithoutCase) {
    Touch("BGM/kt4_01.ogg");
    Touch("map/x-file/Objects/M00_0000.x3");
    Touch("KT4_DT3e.DIR");
    Touch("kt4_dt3e.dat");
    Touch("Both/a.txt");
    Touch("Both/A.txt");
    // Each path component is looked up by itself: an exact name first, then one that differs only
    // in case, otherwise the spelling given. So `BGM\new\sub\f.wav` keeps `BGM` from disk and the
    // rest as asked. Single dots and doubled separators vanish, while `..`, drive letters and a
    // leading separator are refused when there is a base folder.
    struct Case {
        const char* game;
        const char* host;
    } cases[] = {
        {"bgm\\KT4_01.OGG", "/BGM/kt4_01.ogg"},
        {"BGM/kt4_01.ogg", "/BGM/kt4_01.ogg"},
        {"Map\\X-FILE\\objects\\m00_0000.X3", "/map/x-file/Objects/M00_0000.x3"},
        {"KT4_DT3e.DAT", "/kt4_dt3e.dat"},
        {"kt4_dt3E.dir", "/KT4_DT3e.DIR"},
        {".\\bgm\\.\\kt4_01.ogg", "/BGM/kt4_01.ogg"},
        {"bgm\\\\kt4_01.ogg", "/BGM/kt4_01.ogg"},
        {"both\\A.txt", "/Both/A.txt"}, // an exact match wins over a case variant
        {"both\\a.txt", "/Both/a.txt"},
        {"bgm\\", "/BGM/"},
        {"BGM\\new\\sub\\f.wav", "/BGM/new/sub/f.wav"}, // missing parts kept as given
        {"SAVE\\SVDAT001.SAV", "/SAVE/SVDAT001.SAV"},
        {"..\\etc\\passwd", "<refused>"},
        {"bgm\\..\\..\\x", "<refused>"},
        {"C:\\game\\x", "<refused>"},
        {"\\etc\\passwd", "<refused>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Map(c.game), c.host) << c.game;
}

TEST_F(FilesTest, MapperSeesFilesAddedAfterAListingWasCached) {
    Touch("data/other.txt");
    // The folder is found as `data`, but the file does not exist yet, so its name comes back as
    // given. This lookup also puts the listing in the cache.
    EXPECT_EQ(Map("DATA\\NEW.TXT"), "/data/NEW.TXT");
    Touch("data/New.txt");
    EXPECT_EQ(Map("DATA\\NEW.TXT"), "/data/New.txt");
    // Replaces the file by another case variant, so an answer remembered from the previous lookup
    // would now be wrong.
    fs::remove(root + "/data/New.txt");
    Touch("data/new.TXT");
    EXPECT_EQ(Map("DATA\\NEW.TXT"), "/data/new.TXT");
}

TEST_F(FilesTest, MapperAbsolutePathsJapaneseNamesAndBounds) {
    // The `u8` prefix fixes these bytes as UTF-8, the form on the host, while the plain literals
    // below stand for the game's CP932 text. The cast is needed where `u8` literals have type
    // `char8_t`.
    const char* jp = reinterpret_cast<const char*>(u8"セーブ");
    Touch(std::string(jp) + "/Auto0.sav");
    std::string host;
    // Absolute game paths start at the host root; a CP932 component finds its UTF-8 folder.
    ASSERT_TRUE(MapGamePath(nullptr, (Game("") + "セーブ\\AUTO0.SAV").c_str(), host));
    EXPECT_EQ(host, root + "/" + jp + "/Auto0.sav");
    char game[512];
    // The way back yields `Auto0.sav` as spelled on disk, not the `AUTO0.SAV` that was asked for.
    ASSERT_TRUE(HostPathToGamePath(host.c_str(), game, sizeof(game)));
    EXPECT_EQ(std::string(game), Game("") + "セーブ\\Auto0.sav");
    EXPECT_FALSE(HostPathToGamePath(host.c_str(), game, 8)) << "cut paths are refused";
    // A backslash is legal in a host file name but would read as a separator in a game path, so
    // there is no faithful translation.
    EXPECT_FALSE(HostPathToGamePath("/tmp/a\\b", game, sizeof(game)));
    char small[8];
    EXPECT_FALSE(MapGamePath(root.c_str(), "BGM\\long-name.ogg", small, sizeof(small)));
    // A result that does not fit leaves an empty string, never a shortened path that could name
    // another file.
    EXPECT_EQ(small[0], '\0');
}

// `folders` says whether separators are allowed at all. Even with it set, `..` is refused wherever
// it stands, including `a\..\b`, which would end up inside the folder again.
TEST(Files, SafeGameNames) {
    struct Case {
        const char* name;
        bool folders;
        bool safe;
    } cases[] = {
        {"damage0.eff", false, true},
        {"battle\\damage0.eff", true, true},
        {"battle\\damage0.eff", false, false},
        {"..\\x", true, false},
        {"a\\..\\b", true, false},
        {"C:x", true, false},
        {"\\abs", true, false},
        {"", true, false},
        {".", false, false},
        {"ソ.txt", false, true}, // 0x5C trail byte is no separator
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsSafeGameName(c.name, c.folders), c.safe) << c.name;
}

TEST_F(FilesTest, CreateReadWriteSeekAndClose) {
    // Compared again after the closes below, to show that none of the opens left a kernel object
    // behind.
    int handles = KernelObjectCount();
    std::string path = Game("Data\\f.bin");
    // The folder is lower case while the path says `Data`; creating the file must use this folder
    // and not make a second one.
    fs::create_directory(root + "/data");
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(fs::exists(root + "/data/f.bin")) << "created in the existing folder";
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, "hello world", 11, &n, nullptr));
    EXPECT_EQ(n, 11u);
    EXPECT_TRUE(FlushFileBuffers(h));
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_FALSE(CloseHandle(h)) << "a closed handle is no longer live";

    h = CreateFileA(Game("DATA\\F.BIN").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                    OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileSize(h, nullptr), 11u);
    EXPECT_EQ(SetFilePointer(h, 6, nullptr, FILE_BEGIN), 6u);
    char buf[16] = {};
    // From offset 6 only 5 of the 11 bytes remain, so a request for 16 succeeds with a short
    // count. The zeroed buffer supplies the terminator for the string comparison.
    ASSERT_TRUE(ReadFile(h, buf, sizeof(buf), &n, nullptr));
    EXPECT_EQ(n, 5u);
    EXPECT_STREQ(buf, "world");
    ASSERT_TRUE(ReadFile(h, buf, 4, &n, nullptr));
    EXPECT_EQ(n, 0u) << "end of file reads nothing and succeeds";
    EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr)) << "opened for reading";
    CloseHandle(h);
    EXPECT_EQ(KernelObjectCount(), handles);

    EXPECT_EQ(CreateFileA(Game("data\\missing").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                          nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(
        CreateFileA(Game("data").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
        INVALID_HANDLE_VALUE)
        << "a folder is no file";
    // The file exists by now, so `CREATE_NEW` has to fail.
    EXPECT_EQ(
        CreateFileA(Game("data\\f.bin").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr),
        INVALID_HANDLE_VALUE);
    DWORD junk;
    // An arbitrary value that was never returned as a handle must make the call fail, not be
    // followed as a pointer.
    EXPECT_FALSE(ReadFile(reinterpret_cast<HANDLE>(0x1234), buf, 1, &junk, nullptr));
    EXPECT_EQ(GetFileSize(INVALID_HANDLE_VALUE, nullptr), INVALID_FILE_SIZE);
}

TEST_F(FilesTest, WriteToAFullDiskFails) {
    // On Linux this device opens normally and fails each write for lack of space. The error has to
    // come from `WriteFile` itself; if the data were only buffered, the call would report success.
    HANDLE h = CreateFileA("/dev/full", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Starts at a value no correct call would leave, to prove that a failed write sets the count
    // to 0.
    DWORD n = 99;
    EXPECT_FALSE(WriteFile(h, "abc", 3, &n, nullptr));
    EXPECT_EQ(n, 0u);
    CloseHandle(h);
}

TEST_F(FilesTest, DeleteCreateDirectoryAndAttributes) {
    Touch("Save/SVDAT001.SAV");
    EXPECT_FALSE(CreateDirectoryA(Game("SAVE").c_str(), nullptr)) << "exists in another case";
    // A trailing separator is accepted, and the new folder lands inside the existing `Save`.
    EXPECT_TRUE(CreateDirectoryA(Game("save\\Sub\\").c_str(), nullptr));
    EXPECT_TRUE(fs::is_directory(root + "/Save/Sub"));
    EXPECT_FALSE(CreateDirectoryA(Game("a\\b\\c").c_str(), nullptr)) << "one level at a time";
    EXPECT_EQ(GetFileAttributesA(Game("save\\sub").c_str()), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributesA(Game("save\\svdat001.sav").c_str()), FILE_ATTRIBUTE_ARCHIVE);
    // Read-only is reported in addition to the archive bit, not instead of it. Setting the normal
    // attribute afterwards takes it off again.
    EXPECT_TRUE(SetFileAttributesA(Game("save\\svdat001.sav").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(GetFileAttributesA(Game("save\\svdat001.sav").c_str()),
              FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(SetFileAttributesA(Game("save\\svdat001.sav").c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetFileAttributesA(Game("nothing").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(DeleteFileA(Game("save\\sub").c_str())) << "folders are not deleted";
    EXPECT_TRUE(DeleteFileA(Game("SAVE\\svdat001.sav").c_str()));
    EXPECT_FALSE(fs::exists(root + "/Save/SVDAT001.SAV"));
    EXPECT_FALSE(DeleteFileA(Game("SAVE\\svdat001.sav").c_str()));
}

TEST_F(FilesTest, FindFirstAndNextList) {
    Touch("eff/Battle/damage0.eff");
    Touch("eff/a.EFF");
    Touch("eff/b.txt");
    WIN32_FIND_DATAA fd;
    std::vector<std::string> names;
    std::vector<DWORD> attrs;
    HANDLE h = FindFirstFileA(Game("EFF\\*").c_str(), &fd);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The first result is already in `fd` when `FindFirstFileA` returns, so it is stored before
    // asking for the next.
    do {
        names.push_back(fd.cFileName);
        attrs.push_back(fd.dwFileAttributes);
    } while (FindNextFileA(h, &fd));
    EXPECT_TRUE(FindClose(h));
    // Host directories have no fixed order, so this relies on the search sorting its results: the
    // dot entries first, then by byte value, which puts `Battle` before `a.EFF`.
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "Battle", "a.EFF", "b.txt"}));
    EXPECT_EQ(attrs[2], FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(attrs[3] & FILE_ATTRIBUTE_DIRECTORY, 0u);

    // The pattern ignores case but does not descend, so `damage0.eff` in the subfolder is not
    // listed.
    h = FindFirstFileA(Game("eff\\*.eff").c_str(), &fd);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(fd.cFileName, "a.EFF");
    EXPECT_EQ(fd.nFileSizeLow, 1u);
    EXPECT_FALSE(FindNextFileA(h, &fd));
    FindClose(h);
    h = FindFirstFileA(Game("EFF\\battle\\DAMAGE0.EFF").c_str(), &fd);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(fd.cFileName, "damage0.eff") << "the name as it is on disk";
    FindClose(h);
    Touch("eff/B.TXT");
    h = FindFirstFileA(Game("eff\\b.txt").c_str(), &fd);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(fd.cFileName, "b.txt") << "the exact spelling before a case variant";
    FindClose(h);
    // A search without matches reports failure at once instead of giving a handle to an empty
    // list.
    EXPECT_EQ(FindFirstFileA(Game("eff\\*.x").c_str(), &fd), INVALID_HANDLE_VALUE);
    EXPECT_EQ(FindFirstFileA(Game("none\\*").c_str(), &fd), INVALID_HANDLE_VALUE);
}

TEST(Files, TimeConversions) {
    // The third field is the day of the week and the fourth the day of the month, so this is 1
    // January 1970.
    SYSTEMTIME st = {1970, 1, 0, 1, 0, 0, 0, 0};
    FILETIME ft;
    ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
    // `FILETIME` counts 100 ns steps from 1601. The Unix epoch is 11644473600 seconds later, and
    // times 10000000 that gives this value.
    EXPECT_EQ((uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime, 116444736000000000ull);
    EXPECT_EQ(FileTimeToUnixTime(ft), 0);

    // The weekday is passed as 0 and expected back as 2, so it must be worked out from the date
    // and not copied.
    SYSTEMTIME t = {2007, 10, 0, 2, 13, 45, 31, 250};
    ASSERT_TRUE(SystemTimeToFileTime(&t, &ft));
    SYSTEMTIME back;
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
    EXPECT_EQ(back.wYear, 2007);
    EXPECT_EQ(back.wMonth, 10);
    EXPECT_EQ(back.wDay, 2);
    EXPECT_EQ(back.wDayOfWeek, 2) << "a Tuesday";
    EXPECT_EQ(back.wSecond, 31);
    EXPECT_EQ(back.wMilliseconds, 250);
    WORD date, time;
    ASSERT_TRUE(FileTimeToDosDateTime(&ft, &date, &time));
    // DOS dates count years from 1980, so 2007 is 27. Seconds are stored halved: 31 becomes 15 and
    // the odd second is lost.
    EXPECT_EQ(date, (27 << 9) | (10 << 5) | 2);
    EXPECT_EQ(time, (13 << 11) | (45 << 5) | 15) << "2-second resolution";

    // In turn: 29 February in a common year, month 13, a year before the 1601 start, and hour 24.
    SYSTEMTIME bad[] = {{2007, 2, 0, 29, 0, 0, 0, 0},
                        {2007, 13, 0, 1, 0, 0, 0, 0},
                        {1600, 1, 0, 1, 0, 0, 0, 0},
                        {2007, 1, 0, 1, 24, 0, 0, 0}};
    for (const SYSTEMTIME& b : bad)
        EXPECT_FALSE(SystemTimeToFileTime(&b, &ft));
    SYSTEMTIME leap = {2008, 2, 0, 29, 0, 0, 0, 0};
    EXPECT_TRUE(SystemTimeToFileTime(&leap, &ft));
    SYSTEMTIME early = {1979, 12, 0, 31, 0, 0, 0, 0};
    ASSERT_TRUE(SystemTimeToFileTime(&early, &ft));
    EXPECT_FALSE(FileTimeToDosDateTime(&ft, &date, &time)) << "before the DOS epoch";

    FILETIME a = UnixTimeToFileTime(100), b = UnixTimeToFileTime(101);
    EXPECT_EQ(CompareFileTime(&a, &b), -1);
    EXPECT_EQ(CompareFileTime(&b, &a), 1);
    EXPECT_EQ(CompareFileTime(&a, &a), 0);

    const char* oldTz = std::getenv("TZ");
    // Copied because `setenv` may invalidate the pointer that `getenv` returned.
    std::string saved = oldTz ? oldTz : "";
    // POSIX zone strings count westward, so `JST-9` is nine hours ahead of UTC: 100 becomes 32500.
    // `tzset` makes the change take effect.
    setenv("TZ", "JST-9", 1);
    tzset();
    FILETIME local;
    ASSERT_TRUE(FileTimeToLocalFileTime(&a, &local));
    EXPECT_EQ(FileTimeToUnixTime(local), 100 + 9 * 3600);
    if (oldTz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST_F(FilesTest, FileTimesAndModifiedTime) {
    Touch("t.bin");
    HANDLE h =
        CreateFileA(Game("T.BIN").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // A whole number of seconds, so the comparison does not depend on how finely the file system
    // stores times.
    FILETIME set = UnixTimeToFileTime(1191250800); // 2007-10-01 15:00 UTC
    ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &set));
    FILETIME got;
    ASSERT_TRUE(GetFileTime(h, nullptr, nullptr, &got));
    EXPECT_EQ(CompareFileTime(&got, &set), 0);
    CloseHandle(h);
    EXPECT_EQ(GetGameFileMTime(Game("t.BIN").c_str()), 1191250800);
    EXPECT_EQ(GetGameFileMTime(Game("missing").c_str()), -1);
}

TEST_F(FilesTest, AtomicWriteReplacesOrKeepsTheOldFile) {
    Touch("Save/kt4_main.ini", "old");
    // An unusual mode, so the check below shows that the replacement takes over the old file's
    // permissions and not those of a newly made file.
    chmod((root + "/Save/kt4_main.ini").c_str(), 0640);
    ASSERT_TRUE(WriteGameFileAtomic(Game("SAVE\\KT4_MAIN.INI").c_str(), "new contents", 12));
    std::ifstream in(root + "/Save/kt4_main.ini");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "new contents") << "the existing case variant is replaced, not doubled";
    struct stat st;
    stat((root + "/Save/kt4_main.ini").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // A folder that is not empty cannot be replaced by a file: the write must fail and leave its
    // contents alone.
    fs::create_directory(root + "/Save/dir");
    Touch("Save/dir/keep");
    EXPECT_FALSE(WriteGameFileAtomic(Game("Save\\dir").c_str(), "x", 1));
    EXPECT_TRUE(fs::exists(root + "/Save/dir/keep"));
    EXPECT_FALSE(WriteGameFileAtomic(Game("NoSuchFolder\\x.sav").c_str(), "x", 1));
    int entries = 0;
    for (auto& e : fs::directory_iterator(root + "/Save")) {
        (void)e;
        ++entries;
    }
    // The two are `kt4_main.ini` and `dir`; the iterator does not descend, so `keep` is not
    // counted. A leftover from the successful or the failed write would raise the number.
    EXPECT_EQ(entries, 2) << "no temporary file left behind";
}

TEST(Files, GameFolderFromEnvironmentOrExecutable) {
    setenv("KT4_GAME_DIR", "/srv/kt4", 1);
    // Null asks for the folder to be worked out again: the environment variable comes first, and
    // without it the executable's folder is used.
    SetGameFolder(nullptr);
    EXPECT_STREQ(GetGameFolder(), "/srv/kt4/");
    char game[64];
    ASSERT_TRUE(GetGameFolderGamePath(game, sizeof(game)));
    EXPECT_STREQ(game, "\\srv\\kt4\\");
    unsetenv("KT4_GAME_DIR");
    SetGameFolder(nullptr);
    // Appending an empty component gives the expected path a trailing slash, matching the one
    // `GetGameFolder` adds.
    EXPECT_EQ(fs::path(GetGameFolder()), fs::canonical(KT4_BIN_DIR) / "");
    SetGameFolder("/tmp/other");
    EXPECT_STREQ(GetGameFolder(), "/tmp/other/");
    // The folder is shared by the whole process, so the explicit choice is dropped again for later
    // tests.
    SetGameFolder(nullptr);
}

} // namespace
