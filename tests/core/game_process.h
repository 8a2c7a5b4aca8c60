// kt4_main as a child process for end-to-end tests: its own folders, environment and log.
#pragma once
#include <gtest/gtest.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

inline std::string U8(const char8_t* s) {
    return reinterpret_cast<const char*>(s);
}

inline std::string Read(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// A frame read back through KT4_SCREENSHOT_AT.
struct SPicture {
    int width = 0, height = 0;
    std::string rgb;
    const unsigned char* At(int x, int y) const {
        return reinterpret_cast<const unsigned char*>(rgb.data()) + (size_t(y) * width + x) * 3;
    }
    // The sample frames' light edge (200, 200, 255): clearly bluer than it is red or green.
    bool FrameEdge(int x, int y) const {
        const unsigned char* p = At(x, y);
        return p[2] >= 192 && p[0] + 24 < p[2] && p[1] + 24 < p[2];
    }
    // Text: light and grey, not the frame's edge.
    bool Lit(int x, int y) const {
        const unsigned char* p = At(x, y);
        return p[0] >= 128 && p[1] >= 128 && p[2] >= 128 && !FrameEdge(x, y);
    }
    // Text pixels in [x0, x1) x [y0, y1).
    int LitIn(int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += Lit(x, y);
        return n;
    }
    // Within 12 of the colour in each channel.
    bool Near(int x, int y, int r, int g, int b) const {
        const unsigned char* p = At(x, y);
        return std::abs(p[0] - r) <= 12 && std::abs(p[1] - g) <= 12 && std::abs(p[2] - b) <= 12;
    }
};

inline bool ReadPpm(const fs::path& path, SPicture* out) {
    const std::string data = Read(path);
    int w = 0, h = 0, max = 0, used = 0;
    if (std::sscanf(data.c_str(), "P6 %d %d %d%n", &w, &h, &max, &used) != 3 || max != 255)
        return false;
    ++used; // the one white space after the header
    if (w <= 0 || h <= 0 || data.size() != size_t(used) + size_t(w) * h * 3) return false;
    out->width = w;
    out->height = h;
    out->rgb = data.substr(used);
    return true;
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
        fs::create_directories(root / "data");
    }
    void TearDown() override { fs::remove_all(root); }

    // Starts kt4_main in folder cwd with one argument and extra environment entries. The
    // environment is built before fork: the child only changes folder and execs.
    // args: the one argument; errors: a file that takes stdout and stderr.
    pid_t Start(const fs::path& cwd, const std::vector<std::string>& extra,
                const char* args = "/LOG /WINDOW_MODE", const fs::path& errors = {}) {
        std::vector<std::string> env = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy",
                                        "XDG_RUNTIME_DIR=" + (root / "xdg").string(),
                                        "XDG_DATA_HOME=" + (root / "data").string(), "LOGNAME=e2e"};
        // An extra entry replaces a default of the same name (a second game beside the first
        // needs folders of its own).
        for (const std::string& e : extra) {
            bool replaced = false;
            for (std::string& d : env)
                if (!d.compare(0, d.find('=') + 1, e, 0, e.find('=') + 1)) d = e, replaced = true;
            if (!replaced) env.push_back(e);
        }
        // The sample data set (device creation needs its shader members) unless a test names
        // another game folder.
        bool gameDir = false;
        for (const std::string& e : extra)
            if (!e.compare(0, 13, "KT4_GAME_DIR=")) gameDir = true;
        if (!gameDir) env.push_back(std::string("KT4_GAME_DIR=") + KT4_BIN_DIR + "/game");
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
        std::string arg = args;
        std::string errorPath = errors.string();
        char* argv[] = {exe.data(), arg.data(), nullptr};
        pid_t pid = fork();
        if (pid == 0) {
            if (chdir(cwd.c_str()) != 0) _exit(120);
            if (!errorPath.empty()) {
                int fd = open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (fd < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0) _exit(122);
            }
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

    // Input script lines: once the title's menu is up (whatever the machine's speed), up from
    // LOAD to NEW GAME and decide; and a hold until the first map has been entered.
    static constexpr const char* kNewGameOnTheTitle =
        "0 wait Title: menu\n+300 key down Up\n+150 key up Up\n+300 key down Space\n"
        "+150 key up Space\n";
    static constexpr const char* kInTheField = "+0 wait --------- reinit ---------\n";
    // From the village's arrival point (a new game) south to the hunter at (6.3, 13), in reach
    // from (7.5, 13) on the south lane: his page, "練習試合をする" (the choice's first row), and
    // a hold until the sample battle (setting 1) has been asked for. The run needs
    // KT4_TRACE_PARTY=1 and KT4_TRACE_SPEECH=1; the talk must be the run's first.
    static constexpr const char* kToTheHuntersBattle =
        "+1500 key down Down\n+0 wait leader z < 13.2\n+0 key up Down\n"
        "+500 key down Space\n+60 key up Space\n+0 wait Speech: balloon 1 opens\n"
        "+1200 key down Space\n+60 key up Space\n+0 wait Speech: choice ready\n"
        "+700 key down Space\n+60 key up Space\n+0 wait BattleEntry No[1]\n";

    // An input script in the test's folder; the entry that makes kt4_main play it.
    std::string Script(const std::string& text) {
        fs::path p = root / "input.txt";
        std::ofstream(p) << text;
        return "KT4_INPUT_SCRIPT=" + p.string();
    }
    fs::path SettingsFile() const { return root / "data" / "Quorel" / "KT_VELM2" / "kt4_main.ini"; }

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
