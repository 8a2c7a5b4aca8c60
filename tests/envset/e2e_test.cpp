// envset and kt4_main on one settings file: the tool, under Xvfb, mends and writes it, and the
// game then starts with it.
#include "core/game_process.h"

#include <sys/wait.h>

#include "envset/config_app.h"
#include "platform/files.h"

TEST_F(Game, EnvsetWritesASettingsFileTheGameStartsWith) {
    if (system("command -v xvfb-run >/dev/null 2>&1 && command -v Xvfb >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs xvfb)";
    // A file from another machine: positions this one lacks, a slider value out of range.
    fs::create_directories(SettingsFile().parent_path());
    std::ofstream(SettingsFile()) << "[Video]\nAdapter=4\nDevice=0\nScreenMode=-7\n"
                                     "ShadowQuality=9\nWindowMode=1\n[Sound]\nBgmVolume=6\n";
    fs::create_directories(root / "shots");
    std::string cmd = "cd '" + root.string() + "' && env XDG_DATA_HOME='" +
                      (root / "data").string() + "' XDG_RUNTIME_DIR='" + (root / "xdg").string() +
                      "' SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy NO_AT_BRIDGE=1 "
                      "KT4_ENVSET_SNAPSHOT='" +
                      (root / "shots").string() + "' xvfb-run -a '" + KT4_BIN_DIR +
                      "/envset' >envset.txt 2>&1";
    ASSERT_EQ(system(cmd.c_str()), 0) << Read(root / "envset.txt");
    const std::string settings = Read(SettingsFile());
    EXPECT_NE(settings.find("\nAdapter=0\n"), std::string::npos) << settings;
    EXPECT_NE(settings.find("\nScreenMode=0\n"), std::string::npos) << settings;
    EXPECT_NE(settings.find("\nShadowQuality=2\n"), std::string::npos) << settings;
    EXPECT_NE(settings.find("\nWindowMode=1\n"), std::string::npos) << settings;

    // Once the title's menu is up, however slow the start-up: down twice to QUIT, decide.
    const std::string script = Script("0 wait Title: menu\n+300 key down Down\n+150 key up Down\n"
                                      "+150 key down Down\n+150 key up Down\n"
                                      "+300 key down Space\n+150 key up Space\n");
    pid_t pid = Start(root / "run", {script});
    EXPECT_EQ(WaitExit(pid, 60), 0);
    const std::string log = Read(root / "run" / "KT42TXT.LOG");
    EXPECT_EQ(log.find("BuidDevicelist error"), std::string::npos) << log;
    EXPECT_NE(log.find("Title: open, 4 buttons\n"), std::string::npos) << log;
}

// The tool saves while the game sits on its title; the game's quit keeps that change.
TEST_F(Game, AChangeSavedInTheToolWhileTheGameRunsOutlivesTheGamesQuit) {
    fs::create_directories(SettingsFile().parent_path());
    std::ofstream(SettingsFile()) << "; notes\n[Video]\nWindowMode=1\n[Sound]\nBtVoiceOff=0\n";
    const std::string script = Script("0 wait Title: menu\n+5000 key down Down\n+150 key up Down\n"
                                      "+150 key down Down\n+150 key up Down\n"
                                      "+300 key down Space\n+150 key up Space\n");
    pid_t pid = Start(root / "run", {script});
    ASSERT_TRUE(WaitForLog(root / "run" / "KT42TXT.LOG", "Title: menu", 60));
    pid_t tool = fork();
    if (tool == 0) {
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        ReleasePathCache();
        ConfigLoadPages();
        g_SoundPage.SetValue(1035, 1); // "戦闘ボイスOFF"
        _exit(ConfigSavePages() ? 0 : 1);
    }
    int status = 0;
    waitpid(tool, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_NE(Read(SettingsFile()).find("\nBtVoiceOff=1"), std::string::npos);
    EXPECT_EQ(WaitExit(pid, 60), 0);
    const std::string settings = Read(SettingsFile());
    EXPECT_NE(settings.find("\nBtVoiceOff=1"), std::string::npos) << settings;
    EXPECT_EQ(settings.rfind("; notes\n", 0), 0u) << settings;
}
