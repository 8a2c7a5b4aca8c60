// kt4_main as a process: start-up, the least title and game cycle, the quit road by SIGTERM,
// and the single instance.
#include <gtest/gtest.h>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {
std::string U8(const char8_t* s) {
    return reinterpret_cast<const char*>(s);
}

std::string Read(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

class Game : public ::testing::Test {
  protected:
    fs::path root;
    void SetUp() override {
        root = fs::temp_directory_path() /
               ("kt4_e2e_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "run");
        fs::create_directories(root / "run2");
        fs::create_directories(root / "xdg");
    }
    void TearDown() override { fs::remove_all(root); }

    // Starts kt4_main in folder cwd with one argument and extra environment entries. The
    // environment is built before fork: the child only changes folder and execs.
    pid_t Start(const fs::path& cwd, const std::vector<std::string>& extra) {
        std::vector<std::string> env = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy",
                                        "XDG_RUNTIME_DIR=" + (root / "xdg").string(),
                                        "LOGNAME=e2e"};
        env.insert(env.end(), extra.begin(), extra.end());
        // The sample data set that the build writes, unless the test names a game folder.
        bool gameDir = false;
        for (const std::string& e : extra)
            gameDir |= e.rfind("KT4_GAME_DIR=", 0) == 0;
        if (!gameDir) env.push_back("KT4_GAME_DIR=" + std::string(KT4_BIN_DIR) + "/game");
        auto overridden = [&](const char* entry) {
            if (!std::strncmp(entry, "LOG_ID=", 7) || !std::strncmp(entry, "KT4_", 4)) return true;
            for (const std::string& e : env)
                if (!std::strncmp(entry, e.c_str(), e.find('=') + 1)) return true;
            return false;
        };
        for (char** e = environ; *e; ++e)
            if (!overridden(*e)) env.push_back(*e);
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string exe = std::string(KT4_BIN_DIR) + "/kt4_main";
        char arg[] = "/LOG /WINDOW_MODE";
        char* argv[] = {exe.data(), arg, nullptr};
        pid_t pid = fork();
        if (pid == 0) {
            if (chdir(cwd.c_str()) != 0) _exit(120);
            execve(exe.c_str(), argv, envp.data());
            _exit(121);
        }
        return pid;
    }

    // Exit status, or -1 when the process did not end within the limit.
    static int WaitExit(pid_t pid, int seconds) {
        for (int i = 0; i < seconds * 100; ++i) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid)
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            usleep(10000);
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1;
    }

    static bool WaitForLog(const fs::path& log, const std::string& text, int seconds) {
        for (int i = 0; i < seconds * 100; ++i) {
            if (Read(log).find(text) != std::string::npos) return true;
            usleep(10000);
        }
        return false;
    }

    static void ExpectWholeLog(const std::string& log) {
        EXPECT_EQ(log.rfind("Harnvale Orvanne Talvien for Windows. Version[", 0), 0u) << log;
        EXPECT_NE(log.find(U8(u8"ユーザー名[e2e]\n\n")), std::string::npos);
        EXPECT_NE(log.find(U8(u8"LibHeader   : メモリ確保[今回  6ebe00h]")), std::string::npos);
        EXPECT_NE(log.find(U8(u8"minimapWork    : メモリ確保[今回  400000h][合計 4561e00h]")),
                  std::string::npos);
        EXPECT_NE(log.find(U8(u8"メモリ開放[今回  400000h][残り       0h]")), std::string::npos);
        EXPECT_EQ(log.find(U8(u8"解放忘れメモリ")), std::string::npos) << "no memory left over";
        const std::string end = ";--- End of debug log ------------------------------\n";
        ASSERT_GE(log.size(), end.size());
        EXPECT_EQ(log.substr(log.size() - end.size()), end);
    }
};
} // namespace

TEST_F(Game, ClosedBySignalThroughTheQuitRoad) {
    for (int sig : {SIGTERM, SIGINT}) {
        fs::path log = root / "run" / "KT42TXT.LOG";
        fs::remove(log);
        pid_t pid = Start(root / "run", {"KT4_STUB_MAIN_PASSES=0"});
        ASSERT_TRUE(WaitForLog(log, "--------- Main loop start ---------\n", 60)) << Read(log);
        kill(pid, sig);
        EXPECT_EQ(WaitExit(pid, 60), 0) << sig;
        std::string text = Read(log);
        ExpectWholeLog(text);
        EXPECT_NE(text.find("THROW_ABORT_PROGRAM\n"), std::string::npos)
            << "WM_CLOSE unwinds to WinMain";
    }
}

TEST_F(Game, FailedStartUpStepEndsSilentlyWithALogLine) {
    std::string tooLong = "KT4_GAME_DIR=/" + std::string(300, 'g');
    pid_t pid = Start(root / "run", {tooLong});
    EXPECT_EQ(WaitExit(pid, 60), 0);
    std::string text = Read(root / "run" / "KT42TXT.LOG");
    EXPECT_NE(text.find("GameMain: InitStartPaths failed\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("LibHeader"), std::string::npos) << "nothing after the failed step";
    EXPECT_NE(text.find(";--- End of debug log"), std::string::npos);
}

TEST_F(Game, RunsTheTitleCycleAndEndsByItself) {
    // Title: show again, play (the least main loop returns to the title), then leave.
    pid_t pid = Start(root / "run", {"KT4_STUB_TITLE=0,1", "KT4_STUB_MAIN_PASSES=2"});
    EXPECT_EQ(WaitExit(pid, 60), 0);
    std::string text = Read(root / "run" / "KT42TXT.LOG");
    ExpectWholeLog(text);
    EXPECT_EQ(text.find("THROW_ABORT_PROGRAM"), std::string::npos);
    size_t first = text.find("Main loop start");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(text.find("Main loop start", first + 1), std::string::npos) << "played once";
}

TEST_F(Game, SecondInstanceRaisesTheFirstAndExits) {
    pid_t first = Start(root / "run", {"KT4_STUB_MAIN_PASSES=0"});
    fs::path log = root / "run" / "KT42TXT.LOG";
    ASSERT_TRUE(WaitForLog(log, "Main loop start", 60)) << Read(log);
    pid_t second = Start(root / "run2", {"KT4_STUB_MAIN_PASSES=0"});
    EXPECT_EQ(WaitExit(second, 30), 0);
    EXPECT_FALSE(fs::exists(root / "run2" / "KT42TXT.LOG")) << "the second copy starts nothing";
    EXPECT_EQ(kill(first, 0), 0) << "the first copy runs on";
    kill(first, SIGTERM);
    EXPECT_EQ(WaitExit(first, 60), 0);
    ExpectWholeLog(Read(log));
}
