// Command line, folders, the game window and its procedure.
#include "core/entry.h"
#include "core/globals.h"
#include "core/pending.h"
#include "platform/win32.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
// One command line in both of its forms, as a single text and as separate arguments, with the four
// globals expected after parsing.
struct CmdCase {
    const char* line;
    std::vector<const char*> args; // after the program name
    BYTE fullScreen, logOn, useLib;
    WORD debug;
};

void RunCase(const CmdCase& c) {
    std::vector<char*> argv{const_cast<char*>("kt4_main")};
    for (const char* a : c.args)
        argv.push_back(const_cast<char*>(a));
    // Cleared first, so that a number left by the case before cannot pass for the result of this
    // one.
    g_wDebugFlags = 0;
    ParseCommandLine(c.line, (int)argv.size(), argv.data());
    EXPECT_EQ(g_bFullScreen, c.fullScreen) << c.line;
    EXPECT_EQ(g_bLogOn, c.logOn) << c.line;
    EXPECT_EQ(g_bUseLib, c.useLib) << c.line;
    EXPECT_EQ(g_wDebugFlags, c.debug) << c.line;
}
} // namespace

TEST(CommandLine, Switches) {
    // /WINDOW_MODE and /LOG are found even when run together or inside a word, as in x/LOGy, but
    // not in small letters. /DEBUG must be an argument by itself with its number in the next one;
    // the first of two wins, and without a number the flags stay 0. 70000 is cut to 16 bits, 70000
    // - 65536 = 4464.
    const CmdCase cases[] = {
        {"", {}, 1, 0, 1, 0},
        {"/WINDOW_MODE/LOG", {"/WINDOW_MODE/LOG"}, 0, 1, 1, 0},
        {"\"/LOG /WINDOW_MODE\"", {"/LOG /WINDOW_MODE"}, 0, 1, 1, 0},
        {"/NOLIB", {"/NOLIB"}, 1, 0, 0, 0},
        {"x/LOGy", {"x/LOGy"}, 1, 1, 1, 0},
        {"/window_mode /log", {"/window_mode", "/log"}, 1, 0, 1, 0},
        {"/DEBUG 513", {"/DEBUG", "513"}, 1, 0, 1, 513},
        {"/DEBUG 70000", {"/DEBUG", "70000"}, 1, 0, 1, (WORD)70000},
        {"/DEBUG 3 /DEBUG 4", {"/DEBUG", "3", "/DEBUG", "4"}, 1, 0, 1, 3},
        {"/debug 5", {"/debug", "5"}, 1, 0, 1, 0},
        {"/DEBUGX 5", {"/DEBUGX", "5"}, 1, 0, 1, 0},
        {"/LOG /DEBUG", {"/LOG", "/DEBUG"}, 1, 1, 1, 0},
        {"--unknown /LOG", {"--unknown", "/LOG"}, 1, 1, 1, 0},
    };
    for (const CmdCase& c : cases)
        RunCase(c);
    // The last case leaves logging switched on, and later tests in this process share the global.
    g_bLogOn = 0;
}

TEST(CommandLine, BuiltFromTheArgumentVector) {
    char* argv[] = {const_cast<char*>("kt4_main"), const_cast<char*>("/LOG"),
                    const_cast<char*>("a b")};
    EXPECT_EQ(BuildCommandLine(3, argv), "/LOG \"a b\"");
    EXPECT_EQ(BuildCommandLine(1, argv), "");
}

TEST(StartPaths, GameFolderAndItsDataFolder) {
    struct Case {
        const char* dir;
        const char* exe;
        const char* data;
    } cases[] = {
        {"/Games/x", "\\Games\\x\\", "\\Games\\data\\"},
        {"/Games/kt4/", "\\Games\\kt4\\", "\\Games\\data\\"},
        {"/x", "\\x\\", "\\data\\"},
    };
    for (const Case& c : cases) {
        setenv("KT4_GAME_DIR", c.dir, 1);
        ASSERT_TRUE(InitStartPaths()) << c.dir;
        EXPECT_STREQ(g_szExeDir, c.exe);
        EXPECT_STREQ(g_szDataDir, c.data);
    }
    std::string tooLong = "/" + std::string(300, 'a');
    setenv("KT4_GAME_DIR", tooLong.c_str(), 1);
    EXPECT_FALSE(InitStartPaths()) << "a folder that does not fit is refused, not cut";
    // The refusal also clears the folder set by the last case above, so no stale path is left to
    // use.
    EXPECT_STREQ(g_szExeDir, "");
    unsetenv("KT4_GAME_DIR");
    ASSERT_TRUE(InitStartPaths());
    EXPECT_NE(std::strstr(g_szExeDir, "\\"), nullptr);
    EXPECT_EQ(g_szExeDir[std::strlen(g_szExeDir) - 1], '\\');
    EXPECT_FALSE(CheckStartDrive(g_szExeDir)) << "never a CD-ROM drive here";
}

namespace {
// Gives each test a new 640 x 480 window in window mode, with the globals that the window
// procedure reads and changes put back to known values first.
class GameWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetWindowSystem();
        g_hWnd = nullptr;
        g_nScreenWidth = 640;
        g_nScreenHeight = 480;
        g_bFullScreen = 0;
        g_bModeSwitching = 0;
        ASSERT_TRUE(CreateGameWindow(true));
        // The messages from creating the window are used up here, so a later Drain reports only
        // what the test itself caused.
        Drain();
    }
    void TearDown() override {
        ResetWindowSystem();
        g_hWnd = nullptr;
    }
    // Messages waiting, dispatched; true when a quit came.
    static bool Drain() {
        MSG m;
        bool quit = false;
        // Runs until the queue is empty, so messages posted by a handler along the way are taken
        // too. WM_QUIT belongs to no window and is noted instead of dispatched.
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (m.message == WM_QUIT)
                quit = true;
            else
                DispatchMessage(&m);
        }
        return quit;
    }
};
} // namespace

TEST_F(GameWindow, WindowedAndFullScreenStyles) {
    EXPECT_EQ(FindWindow("Quorel", "Harnvale Orvanne TALVIEN"), g_hWnd);
    EXPECT_EQ((DWORD)GetWindowLong(g_hWnd, GWL_STYLE), 0x90CA0000u);
    RECT rc, work;
    GetClientRect(g_hWnd, &rc);
    EXPECT_EQ(rc.right, 640);
    EXPECT_EQ(rc.bottom, 480);
    GetWindowRect(g_hWnd, &rc);
    SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_GE(rc.left, work.left);
    EXPECT_GE(rc.top, work.top) << "the frame is moved inside the work area";
    // WM_MOVE makes the procedure store where the client area lies on the screen, so the rectangle
    // must agree with ClientToScreen.
    SendMessage(g_hWnd, WM_MOVE, 0, 0);
    POINT origin{0, 0};
    ClientToScreen(g_hWnd, &origin);
    EXPECT_EQ(g_rcWindow.left, origin.x);
    EXPECT_EQ(g_rcWindow.bottom - g_rcWindow.top, 480);
    SetWindowModeStyle(false);
    EXPECT_EQ((DWORD)GetWindowLong(g_hWnd, GWL_STYLE), 0x90000000u);
    g_bFullScreen = 1;
    // With the full screen flag set, the stored rectangle starts at 0 and spans the screen's
    // width.
    SendMessage(g_hWnd, WM_SIZE, 0, 0);
    EXPECT_EQ(g_rcWindow.left, 0);
    EXPECT_EQ(g_rcWindow.right, 640);
}

TEST_F(GameWindow, CloseQuitsButKeepsTheInstanceLock) {
    std::string name = "kt4 entry test " + std::to_string(getpid());
    g_hInstanceMutex = CreateMutex(nullptr, FALSE, name.c_str());
    ASSERT_NE(g_hInstanceMutex, nullptr);
    HANDLE held = g_hInstanceMutex;
    EXPECT_EQ(WndProc(g_hWnd, WM_CLOSE, 0, 0), 0);
    EXPECT_TRUE(Drain());
    EXPECT_EQ(g_hInstanceMutex, held);
    // Opening by name works only while some handle to the mutex is still open, so success proves
    // that WM_CLOSE did not release the lock.
    HANDLE again = OpenMutex(MUTEX_ALL_ACCESS, FALSE, name.c_str());
    EXPECT_NE(again, nullptr) << "a second copy still sees the first";
    CloseHandle(again);
    CloseHandle(g_hInstanceMutex);
    g_hInstanceMutex = nullptr;
}

TEST_F(GameWindow, SystemKeysAndCommands) {
    EXPECT_EQ(WndProc(g_hWnd, WM_SYSCOMMAND, SC_SCREENSAVE, 0), 1);
    EXPECT_EQ(WndProc(g_hWnd, WM_SYSCOMMAND, SC_MONITORPOWER, 2), 1);
    // Bit 29 of lParam is the one Windows sets when Alt is down with the key.
    EXPECT_EQ(WndProc(g_hWnd, WM_SYSKEYDOWN, VK_MENU, 1 << 29), 0);
    EXPECT_EQ(WndProc(g_hWnd, WM_SYSKEYDOWN, VK_F10, 0), 0);
    EXPECT_EQ(WndProc(g_hWnd, WM_SYSKEYUP, VK_MENU, 0), 0);
    EXPECT_FALSE(Drain()) << "Alt and F10 open nothing and close nothing";
    WndProc(g_hWnd, WM_SYSKEYDOWN, VK_F4, 1 << 29);
    EXPECT_TRUE(Drain()) << "Alt+F4 takes the quit road";
    EXPECT_TRUE(IsWindow(g_hWnd));
}

TEST_F(GameWindow, AltEnterSwitchesOnceAndClearsButtons) {
    g_dwButtonHold = g_dwButtonTrig = 0x30;
    // While a switch is under way Alt+Enter must do nothing: the mode and the held buttons stay as
    // they are.
    g_bModeSwitching = 1; // a switch under way
    WndProc(g_hWnd, WM_SYSKEYDOWN, VK_RETURN, 1 << 29);
    EXPECT_EQ(g_bFullScreen, 0);
    EXPECT_EQ(g_dwButtonHold, 0x30u);
    g_bModeSwitching = 0;
    WndProc(g_hWnd, WM_SYSKEYDOWN, VK_RETURN, 1 << 29);
    EXPECT_EQ(g_bFullScreen, 1);
    EXPECT_EQ(g_bModeSwitching, 0);
    EXPECT_EQ(g_dwButtonHold | g_dwButtonTrig, 0u);
    EXPECT_EQ((DWORD)GetWindowLong(g_hWnd, GWL_STYLE), 0x90000000u);
    EXPECT_EQ(g_rcWindow.right, g_nScreenWidth) << "WM_MOVE sent after the switch";
}

TEST_F(GameWindow, MouseActivationAndWheel) {
    WndProc(g_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, 0);
    EXPECT_EQ(g_bMsgMouseLeft, 1);
    EXPECT_EQ(g_bMouseClicked, 1);
    WndProc(g_hWnd, WM_LBUTTONUP, 0, 0);
    WndProc(g_hWnd, WM_RBUTTONDOWN, MK_RBUTTON, 0);
    EXPECT_EQ(g_bMsgMouseLeft, 0);
    EXPECT_EQ(g_bMsgMouseRight, 1);
    g_Config.UseWheel = 1;
    // The wheel's travel is in the high word. Only its direction is kept: 240 gives 1, not 2, and
    // -120, cast to WORD to keep its bits, gives -1.
    WndProc(g_hWnd, WM_MOUSEWHEEL, MAKELONG(0, 240), 0);
    EXPECT_EQ(g_nMsgMouseWheel, 1);
    WndProc(g_hWnd, WM_MOUSEWHEEL, MAKELONG(0, (WORD)-120), 0);
    EXPECT_EQ(g_nMsgMouseWheel, -1);
    g_Config.UseWheel = 0;
    WndProc(g_hWnd, WM_MOUSEWHEEL, MAKELONG(0, 120), 0);
    EXPECT_EQ(g_nMsgMouseWheel, -1) << "the wheel is ignored without UseWheel";
    g_Config.UseWheel = 1;
    // The right button still counts as down from the press above, which gives the reset something
    // to clear.
    WndProc(g_hWnd, WM_ACTIVATEAPP, 0, 0);
    EXPECT_EQ(g_bAppActive, 0);
    EXPECT_EQ(g_bMsgMouseRight, 0) << "deactivating a window resets the input state";
    WndProc(g_hWnd, WM_ACTIVATEAPP, 1, 0);
    EXPECT_EQ(g_bAppActive, 1);
}
