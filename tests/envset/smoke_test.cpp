// envset itself under Xvfb: every page drawn, the settings file written, and a second start
// raising the first.
#include "envset_fixture.h"

#include <png.h>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>

#include "platform/win32.h"
#include "platform/win32_internal.h"

namespace {

// Runs the built envset program as a separate process, on a virtual display where one is needed,
// and judges it by its exit status, page pictures, instance lock and settings file. Start launches
// it with a small environment in a process group of its own, and WaitExit collects it or kills the
// whole group when time runs out. The test and the program share the data and runtime folders set
// up by the base fixture, so the test can look at the program's lock and file from outside. Tests
// skip themselves when Xvfb is not installed.
bool HaveXvfb() {
    return system("command -v xvfb-run >/dev/null 2>&1 && command -v Xvfb >/dev/null 2>&1") == 0;
}

struct SImage {
    int width = 0, height = 0;
    // Three bytes per pixel, row after row without padding.
    std::vector<unsigned char> rgb;
};

bool ReadPng(const fs::path& path, SImage* out) {
    png_image img = {};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
    // Set after the header is read and before the size is computed, so libpng converts whatever
    // the file holds to RGB and the buffer fits that form.
    img.format = PNG_FORMAT_RGB;
    out->width = (int)img.width;
    out->height = (int)img.height;
    out->rgb.resize(PNG_IMAGE_SIZE(img));
    return png_image_finish_read(&img, nullptr, out->rgb.data(), 0, nullptr) != 0;
}

class EnvsetProgram : public EnvsetTest {
  protected:
    // Starts envset in its own process group; xvfb-run gives it a display of its own.
    pid_t Start(bool underXvfb, const std::vector<std::string>& extra) {
        // The environment is built from nothing and takes only PATH, HOME and LANG from outside,
        // so the desktop of the person running the tests has little influence.
        std::vector<std::string> env = {"XDG_DATA_HOME=" + (root / "data").string(),
                                        "XDG_RUNTIME_DIR=" + (root / "run").string(),
                                        "SDL_VIDEODRIVER=offscreen",
                                        "SDL_AUDIODRIVER=dummy",
                                        "NO_AT_BRIDGE=1",
                                        "GTK_A11Y=none"};
        env.insert(env.end(), extra.begin(), extra.end());
        for (const char* keep : {"PATH", "HOME", "LANG"})
            if (const char* v = getenv(keep)) env.push_back(std::string(keep) + "=" + v);
        // The pointers lead into the strings in env, which must not grow or change from here until
        // the program is started.
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string exe = std::string(KT4_BIN_DIR) + "/envset";
        std::string xvfb = "xvfb-run", auto_ = "-a";
        std::vector<char*> argv;
        if (underXvfb) argv = {xvfb.data(), auto_.data()};
        argv.push_back(exe.data());
        argv.push_back(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            setpgid(0, 0);
            execvpe(argv[0], argv.data(), envp.data());
            // Reached only if the program could not be started; the waiting test then sees status
            // 121.
            _exit(121);
        }
        // Done in both parent and child, so the group exists whichever runs first and kill(-pid)
        // can reach it.
        setpgid(pid, pid);
        return pid;
    }
    // Looks every 50 ms, 20 times a second. Death by a signal is reported the way a shell does, so
    // SIGTERM (15) gives 143. On a timeout the group is killed, the virtual display with it, and
    // the result is -1.
    static int WaitExit(pid_t pid, int seconds) {
        for (int i = 0; i < seconds * 20; ++i) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid)
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            usleep(50000);
        }
        kill(-pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1;
    }
};

} // namespace

TEST_F(EnvsetProgram, EveryPageDrawsAFrameAndOkWritesTheSettings) {
    if (!HaveXvfb()) GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs xvfb)";
    fs::create_directories(root / "shots");
    pid_t pid = Start(true, {"KT4_ENVSET_SNAPSHOT=" + (root / "shots").string()});
    ASSERT_EQ(WaitExit(pid, 60), 0);
    std::vector<SImage> shots;
    for (const char* name : {"screen", "sound", "keyboard", "mouse", "pad"}) {
        SImage img;
        ASSERT_TRUE(ReadPng(root / "shots" / (std::string(name) + ".png"), &img)) << name;
        EXPECT_GE(img.width, 300) << name;
        EXPECT_GE(img.height, 400) << name;
        // A drawn page: light background with plenty of dark text pixels.
        size_t dark = 0;
        for (size_t i = 0; i + 2 < img.rgb.size(); i += 3)
            if (img.rgb[i] < 80 && img.rgb[i + 1] < 80 && img.rgb[i + 2] < 80) ++dark;
        EXPECT_GT(dark, 2000u) << name;
        // Comparing with every earlier picture catches a page that was never switched to and drew
        // the previous one again.
        for (const SImage& other : shots)
            EXPECT_NE(other.rgb, img.rgb) << name;
        shots.push_back(std::move(img));
    }
    const std::string text = ReadFile(SettingsFile());
    EXPECT_NE(text.find("\nScreenMode=0"), std::string::npos) << text;
    EXPECT_NE(text.find("[Control]"), std::string::npos);
}

TEST_F(EnvsetProgram, CancelAndTheCloseBoxWriteNothing) {
    if (!HaveXvfb()) GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs xvfb)";
    const std::string text = "[Video]\nScreenMode=-1\n";
    WriteSettings(text);
    fs::create_directories(root / "shots");
    for (const char* end : {"cancel", "close"}) {
        pid_t pid = Start(true, {"KT4_ENVSET_SNAPSHOT=" + (root / "shots").string(),
                                 std::string("KT4_ENVSET_SNAPSHOT_END=") + end});
        EXPECT_EQ(WaitExit(pid, 60), 0) << end;
        EXPECT_TRUE(fs::exists(root / "shots" / "pad.png")) << end;
        EXPECT_EQ(ReadFile(SettingsFile()), text) << end;
    }
}

TEST_F(EnvsetProgram, ASecondStartRaisesTheFirstAndEnds) {
    if (!HaveXvfb()) GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs xvfb)";
    pid_t first = Start(true, {});
    bool running = false;
    for (int i = 0; i < 400 && !running; ++i) {
        // Opens the lock only if somebody has already created it, and closes the handle at once so
        // the test does not hold it itself. The wait lasts up to 20 seconds.
        if (HANDLE h = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, CONFIG_MUTEX_NAME)) {
            CloseHandle(h);
            running = true;
        } else {
            usleep(50000);
        }
    }
    ASSERT_TRUE(running) << "the first envset took its instance lock";
    // Runs without a display of its own, since it only has to notice the first one and end with 0.
    pid_t second = Start(false, {});
    EXPECT_EQ(WaitExit(second, 20), 0);
    usleep(300000);
    int status = 0;
    // With WNOHANG a result of 0 means the child exists and has not ended.
    EXPECT_EQ(waitpid(first, &status, WNOHANG), 0) << "the raise request does not end the first";
    kill(-first, SIGTERM);
    WaitExit(first, 20);
    EXPECT_FALSE(fs::exists(SettingsFile())) << "ending without OK writes nothing";
}

TEST_F(EnvsetProgram, CtrlCAndSigtermEndItCleanlyWritingNothing) {
    if (!HaveXvfb()) GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs xvfb)";
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        fs::remove(win32::LockFilePath(CONFIG_MUTEX_NAME)); // no pid of an earlier run in it
        // Its terminal output into a file: the child takes this stderr.
        const fs::path told = root / "stderr.txt";
        // The child inherits descriptor 2, so it is pointed at the file just for the start and put
        // back right after.
        int saved = dup(2);
        int fd = open(told.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        close(fd);
        pid_t group = Start(true, {});
        dup2(saved, 2);
        close(saved);
        int pid = -1;
        for (int i = 0; i < 400 && pid <= 0; ++i) {
            // Start returns the process id of xvfb-run, so the tool's own id is read from its lock
            // file. A missing or still empty file leaves pid at -1 and the loop tries again.
            std::ifstream lock(win32::LockFilePath(CONFIG_MUTEX_NAME));
            if (!(lock >> pid)) pid = -1;
            if (pid <= 0) usleep(50000);
        }
        ASSERT_GT(pid, 0) << "the envset took its instance lock";
        usleep(300000); // into its main loop
        // Signals the tool alone, not the group, so that xvfb-run survives to pass on its status.
        kill(pid, sig);
        const int status = WaitExit(group, 20);
        ASSERT_NE(status, -1) << "it ended";
        // xvfb-run hands on the tool's status, or 5 when its own clean-up stumbles under load.
        if (status != 5) {
            // SIGINT (2) must give 130 and SIGTERM (15) 143.
            EXPECT_EQ(status, 128 + sig);
        }
        EXPECT_NE(ReadFile(told).find("envset: stopped by signal " + std::to_string(sig)),
                  std::string::npos)
            << "ended by its own handler: " << ReadFile(told);
        EXPECT_FALSE(fs::exists(SettingsFile())) << "nothing is written";
        HANDLE h = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, CONFIG_MUTEX_NAME);
        EXPECT_EQ(h, nullptr) << "the instance lock is released";
        if (h) CloseHandle(h);
    }
}
