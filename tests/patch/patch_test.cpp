// The update installer: the install into a scratch folder, injected failures, read-only files,
// the flow's refusals, its settings file and time stamp, and the program itself.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/globals.h"
#include "patch/patch_config.h"
#include "patch/patch_install.h"
#include "platform/win32.h"
#include "platform/win32_internal.h"

#include <glib.h>

namespace fs = std::filesystem;

namespace {

// Reads in binary, so the bytes come back unchanged. A file that can't be opened gives an empty
// string, just as an empty file does.
std::string ReadFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Maps each name in the folder to its contents, without going into subfolders. Hidden names are
// listed too, so a journal or temporary left behind makes two snapshots differ. Modes and times
// are not part of it.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir))
        files[e.path().filename().string()] = e.is_regular_file() ? ReadFile(e.path()) : "<dir>";
    return files;
}

// The build's own copy of a payload file.
fs::path Source(const std::string& name) {
    // The payload comes from three places: the programs from the build folder, the desktop
    // template from the source tree, and the archives from the build's game folder.
    if (name == "kt4_main" || name == "envset") return fs::path(KT4_BIN_DIR) / name;
    if (name == "kt4_main.desktop") return fs::path(KT4_SOURCE_DIR) / "patch" / name;
    return fs::path(KT4_BIN_DIR) / "game" / name;
}

// What the install writes for a payload file into this folder.
std::string Installed(const SPayloadFile& f, const fs::path& folder) {
    std::string text = ReadFile(Source(f.name));
    // Only the desktop entry depends on the target folder; the other files are expected byte for
    // byte.
    if (!f.desktopEntry) return text;
    std::string entry;
    EXPECT_TRUE(MakeDesktopEntry(text, folder.string(), &entry));
    return entry;
}

// Plays the user for RunPatch and records what it is told. By default it answers yes to questions
// and cancels the folder chooser.
struct SFakeUi {
    bool answer = true;
    bool chooses = false;
    std::string chosen;
    std::vector<std::string> infos;
    int steps = 0;
    // The lambdas capture nothing, so they convert to plain function pointers; the object comes
    // back to them through the context pointer in the last field. It must therefore outlive the
    // RunPatch call that uses the result.
    SPatchUi Ui() {
        return {[](const char*, void* c) { return static_cast<SFakeUi*>(c)->answer; },
                [](const char* t, void* c) { static_cast<SFakeUi*>(c)->infos.push_back(t); },
                [](std::string* f, void* c) {
                    SFakeUi* u = static_cast<SFakeUi*>(c);
                    // False stands for a cancelled chooser, and the caller's string is left
                    // untouched.
                    if (!u->chooses) return false;
                    *f = u->chosen;
                    return true;
                },
                [](int, void*) {},
                [](int, const char*, void* c) { ++static_cast<SFakeUi*>(c)->steps; },
                [](void*) {},
                this};
    }
};

// Each test gets its own scratch tree with an install folder, a settings folder and a runtime
// folder, so neither the user's settings nor a real install is touched.
class PatchTest : public ::testing::Test {
  protected:
    fs::path root, install;
    void SetUp() override {
        // The process id and test name keep runs that go on side by side apart. The tree is
        // removed before use as well, in case a killed run with the same id left one behind.
        root = fs::temp_directory_path() /
               ("kt4_patch_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        install = root / "install";
        fs::create_directories(install);
        fs::create_directories(root / "config" / "Quorel");
        fs::create_directories(root / "run");
        // The XDG rules ask for a runtime folder that its owner alone can enter.
        fs::permissions(root / "run", fs::perms::owner_all, fs::perm_options::replace);
        // Environment variables are inherited, so the programs that tests start through fork and
        // system use the scratch folders too.
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
        // The index of the file at which an install is made to fail; -1 is none. It is a global,
        // so it is set back after the test as well.
        g_PatchFailAtFile = -1;
    }
    void TearDown() override {
        g_PatchFailAtFile = -1;
        fs::remove_all(root);
    }
    // An older install: every payload file with other contents, and files patch does not carry.
    void OldInstall() {
        // The number makes every old file different, so contents restored under the wrong name
        // would be noticed.
        for (int i = 0; i < g_PatchPayloadCount; ++i)
            std::ofstream(install / g_PatchPayload[i].name) << "old " << i;
        std::ofstream(install / "KT4_DT00.DIR") << "kept";
    }
    // Writes the settings file anew, so a later call in the same test replaces the folder.
    void PointConfigAt(const fs::path& folder) {
        std::ofstream(root / "config" / "Quorel" / "Usrloc.ini")
            << "[Usrloc]\nKT_VELM2=" << folder.string() << "\n";
    }
};

} // namespace

TEST_F(PatchTest, ThePayloadIsThisBuildsNineFiles) {
    // An assertion, because the loop below indexes nine entries whatever the count is.
    ASSERT_EQ(g_PatchPayloadCount, 9);
    const char* names[9] = {"kt4_main",     "envset",       "kt4_main.desktop",
                            "KT4_DT21.DAT", "KT4_DT21.DIR", "KT4_DT22.DAT",
                            "KT4_DT22.DIR", "KT4_DT30.DAT", "KT4_DT30.DIR"};
    for (int i = 0; i < 9; ++i) {
        EXPECT_STREQ(g_PatchPayload[i].name, names[i]);
        // Comparing inside EXPECT_TRUE keeps whole binaries out of the failure message.
        EXPECT_TRUE(std::string((const char*)g_PatchPayload[i].data, g_PatchPayload[i].size) ==
                    ReadFile(Source(names[i])))
            << names[i] << " differs from the build's";
        // A SHA-256 sum has 32 bytes, so 64 hex digits.
        EXPECT_EQ(strlen(g_PatchPayload[i].sha256), 64u);
    }
}

TEST_F(PatchTest, InstallLeavesExactlyTheNineFilesWithTheirContentsAndTimeStamp) {
    // One target exists already and eight don't, so both replacing and creating are covered.
    std::ofstream(install / "kt4_main") << "old";
    std::string failed, reason;
    int steps = 0;
    ASSERT_TRUE(InstallFiles(
        install.string(), g_PatchPayload, g_PatchPayloadCount,
        [](int, const char*, void* c) { ++*static_cast<int*>(c); }, &steps, &failed, &reason))
        << failed << " " << reason;
    EXPECT_EQ(steps, 9);
    auto files = Snapshot(install);
    // The size is checked before the loop because files[f.name] would add an empty entry for a
    // missing name.
    ASSERT_EQ(files.size(), 9u) << "no temporaries or backups are left";
    for (int i = 0; i < g_PatchPayloadCount; ++i) {
        const SPayloadFile& f = g_PatchPayload[i];
        EXPECT_TRUE(files[f.name] == Installed(f, install)) << f.name;
        struct stat st;
        ASSERT_EQ(stat((install / f.name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, (time_t)PatchTimeStamp()) << f.name;
        // Any execute bit counts: the mask covers owner, group and others.
        EXPECT_EQ((st.st_mode & 0111) != 0, f.executable) << f.name;
    }
}

TEST_F(PatchTest, AFailureAtTheFifthFileLeavesTheOldInstallByteForByte) {
    OldInstall();
    auto before = Snapshot(install);
    // The index counts from 0, so 4 is the fifth file, KT4_DT21.DIR, and four good ones come
    // before it.
    g_PatchFailAtFile = 4;
    std::string failed, reason;
    EXPECT_FALSE(InstallFiles(install.string(), g_PatchPayload, g_PatchPayloadCount, nullptr,
                              nullptr, &failed, &reason));
    EXPECT_EQ(failed, "KT4_DT21.DIR");
    EXPECT_NE(reason.find("Failed write file"), std::string::npos) << reason;
    EXPECT_TRUE(Snapshot(install) == before) << "the old install changed";
}

TEST_F(PatchTest, AFileThatDoesNotMatchItsChecksumIsNotInstalled) {
    OldInstall();
    auto before = Snapshot(install);
    // A good file stands before the one whose sum is changed. The unchanged snapshot thus shows
    // that a bad file keeps the good one out as well.
    SPayloadFile files[2] = {g_PatchPayload[2], g_PatchPayload[3]};
    files[1].sha256 = "0000000000000000000000000000000000000000000000000000000000000000";
    std::string failed, reason;
    EXPECT_FALSE(InstallFiles(install.string(), files, 2, nullptr, nullptr, &failed, &reason));
    EXPECT_EQ(failed, "KT4_DT21.DAT");
    EXPECT_TRUE(Snapshot(install) == before) << "the old install changed";
}

// A rename replaces a read-only file on this system: no first run fails on it.
TEST_F(PatchTest, ReadOnlyFilesAreReplacedInOneRun) {
    OldInstall();
    // Opening these files for writing would be refused to an ordinary user, while a rename needs
    // write permission on the folder only.
    fs::permissions(install / "kt4_main", fs::perms::owner_read | fs::perms::group_read);
    fs::permissions(install / "KT4_DT22.DAT", fs::perms::owner_read);
    std::string failed, reason;
    ASSERT_TRUE(InstallFiles(install.string(), g_PatchPayload, g_PatchPayloadCount, nullptr,
                             nullptr, &failed, &reason))
        << failed << " " << reason;
    EXPECT_TRUE(ReadFile(install / "kt4_main") == ReadFile(Source("kt4_main")));
    EXPECT_TRUE(ReadFile(install / "KT4_DT22.DAT") == ReadFile(Source("KT4_DT22.DAT")));
    EXPECT_EQ(ReadFile(install / "KT4_DT00.DIR"), "kept");
}

TEST_F(PatchTest, FlowCancelsOnNoAndWithoutAFolder) {
    OldInstall();
    auto before = Snapshot(install);
    SFakeUi ui;
    ui.answer = false;
    EXPECT_EQ(RunPatch(ui.Ui(), g_PatchPayload, g_PatchPayloadCount), PATCH_EXIT_CANCELLED);
    // A plain no ends the flow without any message; the cases below do get one.
    EXPECT_TRUE(ui.infos.empty());
    // No setting: the product is not found, and the folder chooser is cancelled.
    SFakeUi none;
    EXPECT_EQ(RunPatch(none.Ui(), g_PatchPayload, g_PatchPayloadCount), PATCH_EXIT_CANCELLED);
    ASSERT_EQ(none.infos.size(), 2u);
    EXPECT_EQ(none.infos[0], "「Harnvale Orvanne ＲＭ」が見つかりませんでした。");
    EXPECT_EQ(none.infos[1], "インストールを中止しました。");
    EXPECT_TRUE(Snapshot(install) == before) << "the old install changed";
}

TEST_F(PatchTest, FlowAsksForAGameFolderAndInstalls) {
    OldInstall();
    fs::create_directories(root / "empty");
    PointConfigAt(root / "empty"); // set, but holds no game
    SFakeUi ui;
    // The folder from the settings has no game in it, so the flow has to fall back on the chooser,
    // which now names the real install.
    ui.chooses = true;
    ui.chosen = install.string();
    EXPECT_EQ(RunPatch(ui.Ui(), g_PatchPayload, g_PatchPayloadCount), PATCH_EXIT_OK);
    EXPECT_EQ(ui.steps, 9);
    EXPECT_EQ(ui.infos.back(), "インストールが終了しました。");
    EXPECT_EQ(ReadFile(install / "KT4_DT30.DIR"), ReadFile(Source("KT4_DT30.DIR")));
    // The failure report names the file.
    g_PatchFailAtFile = 0;
    // A fresh user whose chooser cancels: this run can reach the install only through the setting,
    // which now names the right folder.
    SFakeUi again;
    PointConfigAt(install);
    EXPECT_EQ(RunPatch(again.Ui(), g_PatchPayload, g_PatchPayloadCount), PATCH_EXIT_FAILED);
    ASSERT_GE(again.infos.size(), 2u);
    // A result of 0 from rfind with start 0 means the message begins with this text. What follows
    // the bracket is left open.
    EXPECT_EQ(again.infos[again.infos.size() - 2].rfind("\"kt4_main\"の更新に失敗しました(", 0),
              0u);
    EXPECT_EQ(again.infos.back(), "インストールを中止しました。");
}

TEST_F(PatchTest, FlowRefusesWhileTheGameOrTheToolRuns) {
    OldInstall();
    PointConfigAt(install);
    auto before = Snapshot(install);
    // The platform's named mutexes are the locks the game and the settings tool take.
    EXPECT_EQ(LockFilePath(GAME_TITLE), win32::LockFilePath(GAME_TITLE));
    for (const char* name : {GAME_TITLE, "kt42_config"}) {
        // The lock has to belong to another process, as it would with the game or the tool
        // running.
        pid_t child = fork();
        if (child == 0) { // another process holds the lock
            HANDLE h = CreateMutexA(nullptr, FALSE, name);
            // The child gives up if the lock was taken already; the parent's wait then decides by
            // IsLockHeld alone.
            if (!h || GetLastError() == ERROR_ALREADY_EXISTS) _exit(1);
            // Keeps the mutex open until the parent kills the child. The _exit calls leave without
            // running the exit handlers inherited from the test program.
            pause();
            _exit(0);
        }
        bool held = IsLockHeld(name);
        // Nothing tells the parent when the child has its lock, so it asks up to 200 times, 10 ms
        // apart, for about two seconds.
        for (int i = 0; i < 200 && !held; ++i) {
            usleep(10000);
            held = IsLockHeld(name);
        }
        ASSERT_TRUE(held) << name;
        SFakeUi ui;
        EXPECT_EQ(RunPatch(ui.Ui(), g_PatchPayload, g_PatchPayloadCount), PATCH_EXIT_FAILED);
        EXPECT_NE(ui.infos.back().find("起動中"), std::string::npos);
        // No step means the refusal came before any file was handled.
        EXPECT_EQ(ui.steps, 0);
        kill(child, SIGKILL);
        // Waiting makes sure the child has really ended, and its lock with it, before the lock is
        // looked at again.
        waitpid(child, nullptr, 0);
        EXPECT_FALSE(IsLockHeld(name));
    }
    EXPECT_TRUE(Snapshot(install) == before) << "the old install changed";
}

TEST(PatchDesktopEntry, NamesTheGameAndItsFolderEscaped) {
    std::string entry;
    // Exec is escaped twice. Quoting puts a backslash before the quote, dollar, backquote and
    // backslash, then the desktop file's string rule doubles every backslash: a quote ends up with
    // two before it, and one backslash becomes four. The percent sign is doubled because it starts
    // a field code. Path has only the string rule, so its one backslash becomes two and the rest
    // stays.
    ASSERT_TRUE(
        MakeDesktopEntry("[Desktop Entry]\nExec=@EXEC@\nPath=@PATH@\n", "/g/a b\"$`%\\c", &entry));
    EXPECT_EQ(entry, "[Desktop Entry]\n"
                     "Exec=\"/g/a b\\\\\"\\\\$\\\\`%%\\\\\\\\c/kt4_main\"\n"
                     "Path=/g/a b\"$`%\\\\c\n");
    // A line break in the folder would end the value and start another line of the entry, so it is
    // refused.
    EXPECT_FALSE(MakeDesktopEntry("Exec=@EXEC@\nPath=@PATH@\n", "/g/new\nline", &entry));
    EXPECT_FALSE(MakeDesktopEntry("Exec=@EXEC@\n", "/g", &entry)) << "a template without Path";
}

TEST(PatchConfig, ParsesOnlyAnAbsoluteFolderOfItsSection) {
    // The accepted cases show that comment lines, CRLF endings, blanks round names and values, and
    // letter case don't matter, and that the first value in the right section wins: /b, not /a or
    // /c. A key outside the section, a relative or empty path, a control character and an unclosed
    // section header are each refused.
    struct {
        const char* text;
        const char* folder; // null: refused
    } cases[] = {
        {"[Usrloc]\nKT_VELM2=/games/kt4\n", "/games/kt4"},
        {"; note\r\n[ usrloc ]\r\n  kt_velm2 =  /games/kt4  \r\n", "/games/kt4"},
        {"[Other]\nKT_VELM2=/a\n[Usrloc]\nKT_VELM2=/b\nKT_VELM2=/c\n", "/b"},
        {"KT_VELM2=/no/section\n", nullptr},
        {"[Usrloc]\nKT_VELM2=relative/path\n", nullptr},
        {"[Usrloc]\nKT_VELM2=\n", nullptr},
        {"[Usrloc]\nKT_VELM2=/bad\tname\n", nullptr},
        {"[Usrloc\nKT_VELM2=/x\n", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        std::string folder = "unchanged";
        bool ok = ParseInstallConfig(c.text, strlen(c.text), &folder);
        EXPECT_EQ(ok, c.folder != nullptr) << c.text;
        if (c.folder) {
            EXPECT_EQ(folder, c.folder);
        }
    }
    // The slash and INSTALL_PATH_MAX letters make a path one character longer than that limit.
    std::string longPath = "[Usrloc]\nKT_VELM2=/" + std::string(INSTALL_PATH_MAX, 'a') + "\n";
    std::string folder;
    EXPECT_FALSE(ParseInstallConfig(longPath.data(), longPath.size(), &folder));
    // The length must be given, or the string would end at the zero after /a. The text has 23
    // characters with that zero, and the 24th is the literal's own closing zero.
    std::string nul("[Usrloc]\nKT_VELM2=/a\0b\n", 24);
    EXPECT_FALSE(ParseInstallConfig(nul.data(), nul.size(), &folder));
}

TEST(PatchTimeStamp, IsLocalMidnightInTheZonesOwnRules) {
    const char* old = getenv("TZ");
    // A copy is kept because the pointer from getenv may not survive the setenv calls below.
    std::string saved = old ? old : "";
    // All three are midnight on 2 October 2007 by the local clock. Tokyo is 9 hours ahead, so its
    // value is 32,400 seconds lower than that of UTC; New York is 4 hours behind in summer time,
    // so its value is 14,400 higher.
    struct {
        const char* tz;
        long long utc;
    } cases[] = {
        {"UTC", 1191283200},              // 2007-10-02 00:00 UTC
        {"Asia/Tokyo", 1191250800},       // 2007-10-01 15:00 UTC
        {"America/New_York", 1191297600}, // daylight saving: 04:00 UTC
    };
    for (const auto& c : cases) {
        setenv("TZ", c.tz, 1);
        // Makes the C library read TZ again; setting the variable alone need not change its
        // conversions.
        tzset();
        EXPECT_EQ(PatchTimeStamp(), c.utc) << c.tz;
    }
    // A variable that wasn't set is removed again, since an empty TZ is not the same as none.
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST_F(PatchTest, TheProgramInstallsIntoACopyOfTheSampleInstall) {
    for (const auto& e : fs::directory_iterator(fs::path(KT4_BIN_DIR) / "game"))
        if (e.is_regular_file()) fs::copy_file(e.path(), install / e.path().filename());
    // These two overwrite the copies just made, so the program has old contents to replace.
    std::ofstream(install / "kt4_main") << "old game";
    std::ofstream(install / "KT4_DT21.DAT") << "old archive";
    PointConfigAt(install);
    // The shell runs in the scratch root, so out.txt lands there. With --yes the program needs
    // nobody to answer it.
    std::string cmd = "cd '" + root.string() + "' && '" + KT4_BIN_DIR + "/patch' --yes >out.txt";
    ASSERT_EQ(system(cmd.c_str()), 0) << ReadFile(root / "out.txt");
    EXPECT_NE(ReadFile(root / "out.txt").find("インストールが終了しました。"), std::string::npos);
    for (int i = 0; i < g_PatchPayloadCount; ++i)
        EXPECT_TRUE(ReadFile(install / g_PatchPayload[i].name) ==
                    Installed(g_PatchPayload[i], install))
            << g_PatchPayload[i].name;
    // Without a folder setting and no chooser, it says so and ends non-zero.
    fs::remove(root / "config" / "Quorel" / "Usrloc.ini");
    EXPECT_NE(system(cmd.c_str()), 0);
}

namespace {

// A small payload of four files for the interruption tests.
struct SSmallPayload {
    // The entries in files point into text and sum, so the object has to outlive every use of
    // them, and a copy would still point into the first object.
    std::string text[4];
    std::string sum[4];
    SPayloadFile files[4];
    SSmallPayload() {
        const char* names[4] = {"kt4_main", "KT4_DT21.DAT", "KT4_DT21.DIR", "KT4_DT30.DAT"};
        for (int i = 0; i < 4; ++i) {
            // The padding grows from 1,000 to 4,000 characters, so the four files differ in length
            // as well as in contents.
            text[i] = std::string("new contents of ") + names[i] + std::string(1000 * (i + 1), 'n');
            gchar* hex = g_compute_checksum_for_data(G_CHECKSUM_SHA256,
                                                     (const guchar*)text[i].data(), text[i].size());
            // The sum is copied before GLib's string is freed, and the entry below points to the
            // copy.
            sum[i] = hex;
            g_free(hex);
            // Filled last, once text[i] and sum[i] have their final values, because a later change
            // could move their buffers. Only the first file is executable, and none is a desktop
            // entry, so each must arrive unchanged.
            files[i] = {names[i],       (const unsigned char*)text[i].data(),
                        text[i].size(), sum[i].c_str(),
                        i == 0,         false};
        }
    }
};

// Starts a child that installs and is stopped before rename `at`; returns its pid once stopped
// (or -1 when it ended without stopping).
pid_t StartStopped(const fs::path& folder, const SSmallPayload& pl, int at) {
    pid_t child = fork();
    if (child == 0) {
        // Set in the child only, so installs made later by the test process itself aren't stopped.
        setenv("KT4_PATCH_TEST_STOP_AT", std::to_string(at).c_str(), 1);
        std::string f, r;
        _exit(InstallFiles(folder.string(), pl.files, 4, nullptr, nullptr, &f, &r) ? 0 : 1);
    }
    int status = 0;
    // WUNTRACED makes the wait return when the child stops, not just when it ends.
    waitpid(child, &status, WUNTRACED);
    // In the -1 case the wait above has already collected the child, so none is left behind.
    return WIFSTOPPED(status) ? child : -1;
}

} // namespace

TEST_F(PatchTest, AnInstallKilledAtAnyRenameIsRecoveredToOneWholeVersion) {
    SSmallPayload pl;
    std::map<std::string, std::string> newInstall;
    for (int i = 0; i < 4; ++i)
        newInstall[pl.files[i].name] = pl.text[i];
    newInstall["KT4_DT00.DIR"] = "kept";
    // Four targets, one of them with a lower-case variant that the install removes: 5 renames;
    // stop point 5 is after the last of them, before the journal is removed.
    for (int at = 0; at <= 5; ++at) {
        SCOPED_TRACE("killed before rename " + std::to_string(at));
        fs::remove_all(install);
        fs::create_directories(install);
        // The old folder is chosen to need each kind of undoing: two files to put back, a
        // lower-case name to restore, and KT4_DT30.DAT, which it lacks, to take away again.
        std::ofstream(install / "kt4_main") << "old game";
        std::ofstream(install / "KT4_DT21.DAT") << "old dat";
        std::ofstream(install / "kt4_dt21.dir") << "old dir, lower case";
        std::ofstream(install / "KT4_DT00.DIR") << "kept";
        auto before = Snapshot(install);
        pid_t child = StartStopped(install, pl, at);
        // This has to stop the test: a pid of -1 passed to kill would signal every process the
        // user may signal.
        ASSERT_GT(child, 0);
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        // The journal is there even at stop point 0, so it is in place before the first rename.
        EXPECT_TRUE(fs::exists(install / ".kt4_patch.journal"));
        std::string report;
        // Recovery goes back to the old version at every stop point, even after the last rename,
        // as long as the journal still exists.
        EXPECT_EQ(RecoverInstall(install.string(), &report), RECOVERY_ROLLED_BACK);
        EXPECT_TRUE(Snapshot(install) == before) << "not the old version byte for byte";
        EXPECT_EQ(RecoverInstall(install.string(), &report), RECOVERY_NONE) << "done once";
        // The next install then goes through, replacing the case variant.
        std::string f, r;
        ASSERT_TRUE(InstallFiles(install.string(), pl.files, 4, nullptr, nullptr, &f, &r)) << r;
        EXPECT_TRUE(Snapshot(install) == newInstall);
    }
}

TEST_F(PatchTest, LeftoversOfAnInterruptedRunAreRemovedAndADamagedJournalIsReported) {
    OldInstall();
    auto before = Snapshot(install);
    // Temporaries, backups and a half-written journal but no finished journal: no rename needs
    // undoing, so the result is RECOVERY_CLEANED and not RECOVERY_ROLLED_BACK.
    std::ofstream(install / ".KT4_DT21.DAT.patch-a1B2c3") << std::string(4096, 'x');
    std::ofstream(install / ".kt4_main.patch-Zz9Yy8.old") << "backup";
    std::ofstream(install / ".kt4_patch.journal.tmp") << "half";
    std::string report;
    EXPECT_EQ(RecoverInstall(install.string(), &report), RECOVERY_CLEANED);
    EXPECT_TRUE(Snapshot(install) == before);
    // A journal that does not read is left for the user, and the flow refuses to go on.
    std::ofstream(install / ".kt4_patch.journal") << "KT4PATCH-JOURNAL 1\nkt4_main\t..\t-\t1\n";
    EXPECT_EQ(RecoverInstall(install.string(), &report), RECOVERY_DAMAGED);
    EXPECT_NE(report.find(".kt4_patch.journal"), std::string::npos) << report;
    PointConfigAt(install);
    SFakeUi ui;
    EXPECT_EQ(RunPatch(ui.Ui(), g_PatchPayload, g_PatchPayloadCount), PATCH_EXIT_FAILED);
    EXPECT_EQ(ui.steps, 0);
    EXPECT_TRUE(fs::exists(install / ".kt4_patch.journal"));
}

TEST_F(PatchTest, CaseVariantsOfTheInstalledNamesAreReplaced) {
    OldInstall();
    // OldInstall has already written the upper-case names, so on a case-sensitive file system
    // these two stand beside them as extra files.
    std::ofstream(install / "KT4_DT21.dat") << "old mixed case";
    std::ofstream(install / "kt4_dt21.dir") << "old lower case";
    std::string failed, reason;
    ASSERT_TRUE(InstallFiles(install.string(), g_PatchPayload, g_PatchPayloadCount, nullptr,
                             nullptr, &failed, &reason))
        << reason;
    auto files = Snapshot(install);
    EXPECT_EQ(files.count("KT4_DT21.dat"), 0u);
    EXPECT_EQ(files.count("kt4_dt21.dir"), 0u);
    EXPECT_EQ(files.size(), 10u) << "the nine files and KT4_DT00.DIR";
}

namespace {
// Runs the program with --yes in the background, stopped before rename `at`.
pid_t StartPatchProgram(const fs::path& root, const std::string& at) {
    pid_t child = fork();
    if (child == 0) {
        setenv("KT4_PATCH_TEST_STOP_AT", at.c_str(), 1);
        std::string out = (root / "first.txt").string();
        // Both output streams go to first.txt, which is emptied at each start, so a test reads
        // only the latest run's lines.
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 1);
        dup2(fd, 2);
        std::string prog = std::string(KT4_BIN_DIR) + "/patch";
        execl(prog.c_str(), prog.c_str(), "--yes", (char*)nullptr);
        // Reached only if execl fails; the child then ends without stopping, and the caller gets
        // -1.
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, WUNTRACED);
    return WIFSTOPPED(status) ? child : -1;
}
} // namespace

TEST_F(PatchTest, ASecondStartRefusesWhileTheFirstKeepsGoing) {
    OldInstall();
    PointConfigAt(install);
    // Rename numbers count from 0, so the first program stands still with three renames done and
    // the fourth to come.
    pid_t first = StartPatchProgram(root, "3");
    ASSERT_GT(first, 0);
    std::string cmd = "'" + std::string(KT4_BIN_DIR) + "/patch' --yes >'" +
                      (root / "second.txt").string() + "' 2>&1";
    int rc = system(cmd.c_str());
    // WIFEXITED tells a refusal by the program itself from an end by a signal.
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) != 0) << "the second start ends non-zero";
    EXPECT_NE(ReadFile(root / "second.txt").find("already running"), std::string::npos)
        << ReadFile(root / "second.txt");
    // Wakes the stopped program, which must finish as if the second start had never happened.
    kill(first, SIGCONT);
    int status = 0;
    waitpid(first, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the first one finishes: " << status << " " << ReadFile(root / "first.txt");
    for (int i = 0; i < g_PatchPayloadCount; ++i)
        EXPECT_TRUE(ReadFile(install / g_PatchPayload[i].name) ==
                    Installed(g_PatchPayload[i], install))
            << g_PatchPayload[i].name;
}

TEST_F(PatchTest, SigtermAndSigintUndoTheInstallAndEndNonZeroWithALine) {
    OldInstall();
    PointConfigAt(install);
    // Taken once for all four rounds, so each round also depends on the one before having been
    // undone completely.
    auto before = Snapshot(install);
    // Stopped while writing the temporaries (the sixth of nine written) and during the renames.
    for (auto [sig, at] : {std::pair<int, const char*>{SIGTERM, "w5"},
                           {SIGINT, "w5"},
                           {SIGTERM, "5"},
                           {SIGINT, "5"}}) {
        SCOPED_TRACE(std::to_string(sig) + " at " + at);
        pid_t p = StartPatchProgram(root, at);
        ASSERT_GT(p, 0);
        // The signal is sent while the program is stopped and waits until SIGCONT wakes it. The
        // other way round, the install could run to its end before the signal came.
        kill(p, sig);
        kill(p, SIGCONT);
        int status = 0;
        waitpid(p, &status, 0);
        // The program must catch the signal, undo its work and exit by itself, with 143 for
        // SIGTERM and 130 for SIGINT. An end by the signal itself would fail WIFEXITED.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + sig) << status;
        EXPECT_NE(ReadFile(root / "first.txt").find("the install was stopped"), std::string::npos)
            << ReadFile(root / "first.txt");
        EXPECT_TRUE(Snapshot(install) == before) << "no temporaries, the old version whole";
    }
}

TEST_F(PatchTest, TheNextRunAfterAKillUndoesItThenInstallsWhole) {
    OldInstall();
    PointConfigAt(install);
    auto before = Snapshot(install);
    pid_t p = StartPatchProgram(root, "4");
    ASSERT_GT(p, 0);
    kill(p, SIGKILL);
    waitpid(p, nullptr, 0);
    // Proves that the kill left something to undo; otherwise the run below would show nothing
    // about recovery.
    EXPECT_FALSE(Snapshot(install) == before) << "killed halfway: a mixed folder";
    std::string cmd = "cd '" + root.string() + "' && '" + KT4_BIN_DIR + "/patch' --yes >out.txt";
    ASSERT_EQ(system(cmd.c_str()), 0) << ReadFile(root / "out.txt");
    // One run does both jobs, so its output must report the undoing and its exit code the finished
    // install.
    EXPECT_NE(ReadFile(root / "out.txt").find("前回中断したインストールを元に戻しました"),
              std::string::npos)
        << ReadFile(root / "out.txt");
    auto files = Snapshot(install);
    // Snapshot lists hidden names too, so a journal or backup left behind would raise the count
    // above ten.
    EXPECT_EQ(files.size(), 10u) << "the nine files and KT4_DT00.DIR, nothing hidden";
    for (int i = 0; i < g_PatchPayloadCount; ++i)
        EXPECT_TRUE(files[g_PatchPayload[i].name] == Installed(g_PatchPayload[i], install))
            << g_PatchPayload[i].name;
}
