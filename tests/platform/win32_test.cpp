// The window, message, key, mutex, timer and system stand-ins.
#include "platform/text_codec.h"
#include "platform/win32.h"
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
// Drives the Win32-style calls the way a program would and checks what comes back through
// messages, handles, states and text. The Window fixture registers a class whose procedure records
// what it receives in a shared list, creates one window and empties the list, so a test finds only
// what it caused itself. Tests then queue SDL events or posted messages, pump until nothing waits,
// and search the list. Mutex tests fork children to look from another process, and timer tests
// share atomics with callbacks that run on another thread.
struct Seen {
    UINT msg;
    WPARAM w;
    LPARAM l;
};
std::vector<Seen> g_seen;
// While false, RecordProc swallows WM_CLOSE and the window outlives a close request; true lets the
// default procedure act on it.
bool g_defaultForAll = false;

LRESULT CALLBACK RecordProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    // Recorded before it is handled, so a message sent while handling this one lands after it in
    // the list.
    g_seen.push_back({m, w, l});
    if (m == WM_CLOSE && !g_defaultForAll) return 0;
    return DefWindowProc(h, m, w, l);
}

// PeekMessage returns at once when nothing waits, so this ends on an empty queue where GetMessage
// would block.
void PumpAll() {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // WM_QUIT belongs to no window and dispatching would never bring it to RecordProc, so it
        // is recorded by hand. The loop goes on, which lets a test see whether anything follows
        // it.
        if (msg.message == WM_QUIT) {
            g_seen.push_back({WM_QUIT, msg.wParam, 0});
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
}

// Compares message and wParam only; tests that care about lParam, order or count walk g_seen
// themselves.
bool Saw(UINT m, WPARAM w) {
    for (const Seen& s : g_seen)
        if (s.msg == m && s.w == w) return true;
    return false;
}

class Window : public ::testing::Test {
  protected:
    HWND hwnd = nullptr;
    void SetUp() override {
        // A class left registered by an earlier test would make RegisterClass below return 0.
        ResetWindowSystem();
        g_seen.clear();
        g_defaultForAll = false;
        WNDCLASSA wc{};
        wc.style = CS_OWNDC | CS_BYTEALIGNCLIENT;
        wc.lpfnWndProc = RecordProc;
        wc.lpszClassName = "TestClass";
        ASSERT_NE(RegisterClass(&wc), 0);
        hwnd = CreateWindowEx(WS_EX_APPWINDOW, "TestClass", "テスト", WS_POPUP | WS_VISIBLE, 0, 0,
                              320, 240, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(hwnd, nullptr);
        // Creating the window brings messages of its own; they are pumped out and dropped so that
        // exact counts, such as the three in the quit test, start from nothing.
        PumpAll();
        g_seen.clear();
    }
    void TearDown() override { ResetWindowSystem(); }

    // Goes through SDL's queue like a real key. Pushing an event does not change SDL's own
    // modifier state, so the caller passes the modifiers that should be held.
    static void PushKey(SDL_Scancode sc, bool down, Uint16 mod) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = sc;
        e.key.keysym.mod = mod;
        SDL_PushEvent(&e);
    }
};
} // namespace

TEST_F(Window, CreatedWithOpenGlAndCp932TitleShownAsUtf8) {
    ASSERT_NE(hwnd->sdl, nullptr);
    EXPECT_TRUE(SDL_GetWindowFlags(hwnd->sdl) & SDL_WINDOW_OPENGL);
    EXPECT_STREQ(SDL_GetWindowTitle(hwnd->sdl), reinterpret_cast<const char*>(u8"テスト"));
    EXPECT_EQ(FindWindow("testclass", "テスト"), hwnd) << "class names ignore case";
    EXPECT_EQ(FindWindow("TestClass", "other"), nullptr);
    WNDCLASSA again{};
    again.lpszClassName = "TestClass";
    // The name is taken since SetUp, and a refused registration returns 0.
    EXPECT_EQ(RegisterClass(&again), 0);
}

TEST_F(Window, StylesAndFrameArithmetic) {
    EXPECT_EQ((DWORD)(WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX),
              0x90CA0000u);
    // SetWindowLong returns the value it replaces, so this sets the framed style and checks the
    // one given at creation in one go.
    EXPECT_EQ(SetWindowLong(hwnd, GWL_STYLE, (LONG)0x90CA0000), (LONG)(WS_POPUP | WS_VISIBLE));
    EXPECT_EQ((DWORD)GetWindowLong(hwnd, GWL_STYLE), 0x90CA0000u);
    RECT rc{0, 0, 640, 480};
    // The client rectangle grows outwards, so left and top turn negative. Later lines use rc.right
    // - rc.left as the outer width and -rc.left as the distance from outer edge to client area.
    ASSERT_TRUE(AdjustWindowRect(&rc, 0x90CA0000, FALSE));
    EXPECT_LT(rc.left, 0);
    EXPECT_LT(rc.top, rc.left) << "the caption adds to the top";
    RECT popup{0, 0, 640, 480};
    AdjustWindowRect(&popup, WS_POPUP | WS_VISIBLE, FALSE);
    EXPECT_EQ(popup.right - popup.left, 640);

    // Sizing by the outer rectangle gives the client area asked for, and the window hears of it.
    ASSERT_TRUE(SetWindowPos(hwnd, nullptr, 0, 0, rc.right - rc.left, rc.bottom - rc.top,
                             SWP_NOMOVE | SWP_NOZORDER));
    RECT client;
    GetClientRect(hwnd, &client);
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);
    EXPECT_TRUE(Saw(WM_SIZE, SIZE_RESTORED));
    // SWP_NOSIZE makes the two zeros for width and height count for nothing; without it the window
    // would be asked to shrink to nothing.
    ASSERT_TRUE(SetWindowPos(hwnd, nullptr, 10, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
    RECT outer;
    GetWindowRect(hwnd, &outer);
    EXPECT_EQ(outer.left, 10);
    EXPECT_EQ(outer.top, 20);
    POINT p{0, 0};
    ClientToScreen(hwnd, &p);
    // The client origin is the outer corner plus the frame: with a left border of 3, rc.left is -3
    // and x becomes 10 + 3 = 13.
    EXPECT_EQ(p.x, 10 - rc.left);
    EXPECT_EQ(p.y, 20 - rc.top);
    ScreenToClient(hwnd, &p);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    RECT work{};
    EXPECT_TRUE(SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_GT(work.right - work.left, 0);
}

TEST_F(Window, SdlEventsBecomeMessages) {
    SDL_Event quit{};
    // A quit event must arrive as WM_CLOSE, which RecordProc swallows here, so the window is still
    // there for the second round of events.
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    // Alt is never released, which leaves a held key for the focus loss further down to let go.
    PushKey(SDL_SCANCODE_LALT, true, KMOD_LALT);
    PushKey(SDL_SCANCODE_RETURN, true, KMOD_LALT);
    PushKey(SDL_SCANCODE_A, true, KMOD_NONE);
    PushKey(SDL_SCANCODE_A, false, KMOD_NONE);
    PushKey(SDL_SCANCODE_F10, true, KMOD_NONE);
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = -1;
    SDL_PushEvent(&wheel);
    SDL_Event button{};
    button.type = SDL_MOUSEBUTTONDOWN;
    button.button.button = SDL_BUTTON_RIGHT;
    button.button.x = 5;
    button.button.y = 7;
    SDL_PushEvent(&button);
    PumpAll();
    EXPECT_TRUE(Saw(WM_CLOSE, 0));
    // Has to be checked between the two pumps, because the focus loss clears the key again.
    EXPECT_TRUE(GetAsyncKeyState(VK_MENU) & 0x8000) << "the generic code follows the left key";
    for (Uint8 ev : {SDL_WINDOWEVENT_EXPOSED, SDL_WINDOWEVENT_FOCUS_LOST}) {
        SDL_Event w{};
        w.type = SDL_WINDOWEVENT;
        w.window.event = ev;
        w.window.windowID = SDL_GetWindowID(hwnd->sdl);
        SDL_PushEvent(&w);
    }
    PumpAll();
    EXPECT_TRUE(Saw(WM_PAINT, 0));
    EXPECT_TRUE(Saw(WM_ACTIVATEAPP, 0));
    EXPECT_FALSE(GetAsyncKeyState(VK_MENU) & 0x8000) << "keys let go while away are not stuck";
    bool altEnter = false, mouseWheel = false, rbutton = false;
    for (const Seen& s : g_seen) {
        // Bit 29 of lParam tells that Alt was down. F10 sends WM_SYSKEYDOWN too, so the message
        // alone would not prove Alt+Enter.
        if (s.msg == WM_SYSKEYDOWN && s.w == VK_RETURN) altEnter = (s.l & (1 << 29)) != 0;
        if (s.msg == WM_MOUSEWHEEL) mouseWheel = GET_WHEEL_DELTA_WPARAM(s.w) < 0;
        // The position is packed with x in the low word and y in the high word: (5, 7) gives
        // 0x00070005.
        if (s.msg == WM_RBUTTONDOWN) rbutton = s.l == MAKELONG(5, 7);
    }
    EXPECT_TRUE(altEnter);
    EXPECT_TRUE(Saw(WM_KEYDOWN, 'A'));
    EXPECT_TRUE(Saw(WM_KEYUP, 'A'));
    EXPECT_TRUE(Saw(WM_SYSKEYDOWN, VK_F10)) << "F10 is a system key";
    EXPECT_TRUE(mouseWheel);
    EXPECT_TRUE(rbutton);
    EXPECT_FALSE(GetAsyncKeyState('A') & 0x8000);
}

TEST_F(Window, AltF4ClosesThroughTheDefaultProcedure) {
    // The whole chain has to run: the key becomes WM_SYSCOMMAND with SC_CLOSE, that becomes
    // WM_CLOSE, and its default handling destroys the window.
    g_defaultForAll = true;
    PushKey(SDL_SCANCODE_F4, true, KMOD_LALT);
    PumpAll();
    EXPECT_TRUE(Saw(WM_SYSCOMMAND, SC_CLOSE));
    EXPECT_TRUE(Saw(WM_CLOSE, 0));
    EXPECT_TRUE(Saw(WM_DESTROY, 0));
    EXPECT_FALSE(IsWindow(hwnd));
    hwnd = nullptr;
}

TEST_F(Window, QuitComesAfterQueuedMessagesAndCloseRequestsBecomeWmClose) {
    PostMessage(hwnd, WM_USER + 1, 1, 0);
    // Posted between two messages on purpose: quit is held back until the queue is empty, so the
    // second message still comes before it.
    PostQuitMessage(5);
    PostMessage(hwnd, WM_USER + 2, 2, 0);
    PumpAll();
    ASSERT_EQ(g_seen.size(), 3u);
    EXPECT_EQ(g_seen[0].msg, (UINT)WM_USER + 1);
    EXPECT_EQ(g_seen[1].msg, (UINT)WM_USER + 2);
    EXPECT_EQ(g_seen[2].msg, (UINT)WM_QUIT);
    // The exit code given to PostQuitMessage travels in wParam.
    EXPECT_EQ(g_seen[2].w, 5u);
    g_seen.clear();
    RequestCloseFromSignal();
    PumpAll();
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].msg, (UINT)WM_CLOSE);
}

TEST_F(Window, CursorAndKeyState) {
    // ShowCursor returns a display count, not a state: hiding takes it from 0 to -1 and showing
    // brings it back to 0.
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_EQ(ShowCursor(TRUE), 0);
    SetPresentMapping(RECT{0, 0, 320, 240}, 640, 480); // drawable half the back buffer
    // The position must survive the trip through the mapping; even coordinates halve to (50, 30)
    // without a rounding loss.
    ASSERT_TRUE(SetCursorPos(100, 60));
    POINT p;
    ASSERT_TRUE(GetCursorPos(&p));
    EXPECT_EQ(p.x, 100);
    EXPECT_EQ(p.y, 60);
    FeedAsyncKeyState(VK_TAB, true);
    EXPECT_EQ(GetAsyncKeyState(VK_TAB) & 0x8000, 0x8000);
    FeedAsyncKeyState(VK_TAB, false);
    EXPECT_EQ(GetAsyncKeyState(VK_TAB) & 0x8000, 0);
    // 300 lies past the 256 virtual-key codes and must read as not pressed.
    EXPECT_EQ(GetAsyncKeyState(300), 0);
    EXPECT_TRUE(WINNLSGetEnableStatus(nullptr));
    // Returns the state before the call, hence true although it switches the IME off.
    EXPECT_TRUE(WINNLSEnableIME(nullptr, FALSE));
    EXPECT_FALSE(WINNLSGetEnableStatus(nullptr));
}

// SDL names scancodes after the US key at that place, while the codes expected here are those of
// the Japanese key there: SDL's left bracket is the @ key, 0xC0. Keypad Enter shares VK_RETURN,
// left Ctrl keeps its sided code, and an unknown key gives 0.
TEST(Keys, JapaneseLayoutByPosition) {
    struct Case {
        SDL_Scancode sc;
        int vk;
    } cases[] = {
        {SDL_SCANCODE_A, 'A'},
        {SDL_SCANCODE_0, '0'},
        {SDL_SCANCODE_LEFTBRACKET, 0xC0},    // @
        {SDL_SCANCODE_RIGHTBRACKET, 0xDB},   // [
        {SDL_SCANCODE_BACKSLASH, 0xDD},      // ]
        {SDL_SCANCODE_APOSTROPHE, 0xBA},     // :
        {SDL_SCANCODE_SEMICOLON, 0xBB},      // ;
        {SDL_SCANCODE_EQUALS, 0xDE},         // ^
        {SDL_SCANCODE_INTERNATIONAL3, 0xDC}, // yen
        {SDL_SCANCODE_INTERNATIONAL1, 0xE2}, // ro
        {SDL_SCANCODE_GRAVE, 0x19},          // hankaku/zenkaku
        {SDL_SCANCODE_INTERNATIONAL4, 0x1C},
        {SDL_SCANCODE_INTERNATIONAL5, 0x1D},
        {SDL_SCANCODE_NUMLOCKCLEAR, 0x90},
        {SDL_SCANCODE_KP_ENTER, VK_RETURN},
        {SDL_SCANCODE_F12, 0x7B},
        {SDL_SCANCODE_LCTRL, 0xA2},
        {SDL_SCANCODE_UNKNOWN, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VirtualKeyFromScancode(c.sc), c.vk) << c.sc;
}

namespace {
class Mutexes : public ::testing::Test {
  protected:
    std::string dir;
    void SetUp() override {
        // The process id keeps test runs going on at the same time out of each other's directory.
        dir = "/tmp/kt4_mutex_" + std::to_string(getpid());
        std::filesystem::create_directories(dir);
        // Set before any mutex is made; forked children inherit it, so both processes look in the
        // same place.
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
};

// Runs fn in a child process; its result is the child's exit status.
int InChild(int (*fn)()) {
    pid_t pid = fork();
    // _exit keeps the child from running the remaining tests and from flushing output buffers
    // copied from the parent.
    if (pid == 0) _exit(fn());
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status; 99 differs from the 0 and 1 the callers
    // return.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}
} // namespace

TEST_F(Mutexes, NamedMutexIsSeenByAnotherProcessUntilClosed) {
    // Captures nothing, since only such a lambda converts to the plain function pointer InChild
    // takes.
    auto childOpens = []() -> int {
        HANDLE h = OpenMutex(MUTEX_ALL_ACCESS, FALSE, "kt4 test mutex");
        if (!h) return 1;
        CloseHandle(h);
        return 0;
    };
    EXPECT_EQ(InChild(childOpens), 1) << "no such mutex yet";
    HANDLE h = CreateMutex(nullptr, FALSE, "kt4 test mutex");
    ASSERT_NE(h, nullptr);
    // CreateMutex gives a valid handle for an existing name too; only the error code tells that
    // this one is new.
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_SUCCESS);
    EXPECT_EQ(InChild(childOpens), 0);
    auto childCreates = []() -> int {
        HANDLE h = CreateMutex(nullptr, FALSE, "kt4 test mutex");
        return h && GetLastError() == ERROR_ALREADY_EXISTS ? 0 : 1;
    };
    EXPECT_EQ(InChild(childCreates), 0);
    ASSERT_TRUE(CloseHandle(h));
    EXPECT_EQ(InChild(childOpens), 1) << "closing the last handle ends its existence";
    EXPECT_FALSE(CloseHandle(h));
}

TEST_F(Mutexes, RecursiveTimedAndOwned) {
    HANDLE h = CreateMutex(nullptr, TRUE, "BgmTest");
    ASSERT_NE(h, nullptr);
    // Created owned, the mutex has a hold count of 1, and this wait makes it 2. That is why two
    // releases below succeed and the third fails.
    EXPECT_EQ(WaitForSingleObject(h, 0), (DWORD)WAIT_OBJECT_0) << "recursive for its owner";
    DWORD other = 0;
    BOOL otherRelease = TRUE;
    // Another thread is needed, as the owner's own wait would simply succeed again.
    std::thread t([&] {
        other = WaitForSingleObject(h, 30);
        otherRelease = ReleaseMutex(h);
    });
    t.join();
    EXPECT_EQ(other, (DWORD)WAIT_TIMEOUT);
    EXPECT_FALSE(otherRelease) << "only the owner releases";
    EXPECT_TRUE(ReleaseMutex(h));
    EXPECT_TRUE(ReleaseMutex(h));
    EXPECT_FALSE(ReleaseMutex(h));
    std::thread t2([&] {
        other = WaitForSingleObject(h, 30);
        // Released on the thread that took it, because no other thread could do so.
        ReleaseMutex(h);
    });
    t2.join();
    EXPECT_EQ(other, (DWORD)WAIT_OBJECT_0);
    HANDLE same = OpenMutex(MUTEX_ALL_ACCESS, FALSE, "BgmTest");
    EXPECT_NE(same, nullptr);
    CloseHandle(same);
    CloseHandle(h);
    EXPECT_EQ(WaitForSingleObject(h, 0), (DWORD)WAIT_FAILED);
}

namespace {
std::atomic<bool> g_inCallback{false}, g_finished{false};
std::atomic<DWORD> g_timerThread{0};
std::atomic<bool> g_oneThread{true};

void CALLBACK CountTick(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    DWORD tid = GetCurrentThreadId();
    DWORD expected = 0;
    // The first tick swaps its thread id in for 0. Later exchanges fail and load the stored id
    // into expected, so a mismatch there means a second thread.
    if (!g_timerThread.compare_exchange_strong(expected, tid) && expected != tid)
        g_oneThread = false;
    *reinterpret_cast<std::atomic<int>*>(user) += 1;
}

void CALLBACK SlowTick(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
    g_inCallback = true;
    Sleep(60);
    g_finished = true;
}
} // namespace

TEST(Timers, PeriodicAndOneShotOnOneThread) {
    std::atomic<int> a{0}, b{0}, once{0};
    // The callback gets the counter's address, so both periodic timers must be killed before these
    // locals go. Over 120 ms about 12 ticks are due; asking for only 2 leaves room for a busy
    // machine.
    UINT ta = timeSetEvent(10, 16, CountTick, (DWORD_PTR)&a, TIME_PERIODIC);
    UINT tb = timeSetEvent(15, 16, CountTick, (DWORD_PTR)&b, TIME_PERIODIC);
    UINT to = timeSetEvent(5, 16, CountTick, (DWORD_PTR)&once, TIME_ONESHOT);
    ASSERT_TRUE(ta && tb && to);
    Sleep(120);
    EXPECT_EQ(timeKillEvent(ta), (MMRESULT)TIMERR_NOERROR);
    EXPECT_EQ(timeKillEvent(tb), (MMRESULT)TIMERR_NOERROR);
    EXPECT_GE(a.load(), 2);
    EXPECT_GE(b.load(), 2);
    EXPECT_EQ(once.load(), 1);
    EXPECT_TRUE(g_oneThread.load());
    EXPECT_NE(g_timerThread.load(), GetCurrentThreadId());
    // Taken after the kill has returned, so any later change would come from a tick that should
    // not exist.
    int after = a;
    Sleep(30);
    EXPECT_EQ(a.load(), after) << "a killed timer does not fire";
    EXPECT_EQ(timeKillEvent(ta), (MMRESULT)MMSYSERR_INVALPARAM);
}

TEST(Timers, KillWaitsForARunningCallback) {
    UINT id = timeSetEvent(1, 16, SlowTick, 0, TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    // Waits until the callback has begun, so that the kill falls inside its 60 ms sleep.
    while (!g_inCallback)
        Sleep(1);
    timeKillEvent(id);
    EXPECT_TRUE(g_finished.load());
}

TEST(Clocks, CountersAdvance) {
    LARGE_INTEGER f, c0, c1;
    ASSERT_TRUE(QueryPerformanceFrequency(&f));
    EXPECT_EQ(f.QuadPart, 10000000);
    QueryPerformanceCounter(&c0);
    DWORD t0 = timeGetTime();
    Sleep(20);
    QueryPerformanceCounter(&c1);
    EXPECT_GE(timeGetTime() - t0, 19u);
    // At 10 MHz, 20 ms are 200000 counts; 190000 allows one millisecond of slack, like the 19
    // above.
    EXPECT_GE(c1.QuadPart - c0.QuadPart, 190000);
}

TEST(System, ModuleUserDriveAndMemory) {
    char path[MAX_PATH];
    DWORD n = GetModuleFileName(nullptr, path, sizeof path);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(path[0], '\\');
    EXPECT_EQ(std::strchr(path, '/'), nullptr);
    EXPECT_NE(std::strstr(path, "test_platform"), nullptr);
    char small[4];
    // A path that does not fit returns the buffer size itself, not the needed length, and is cut
    // with its terminator in the last byte.
    EXPECT_EQ(GetModuleFileName(nullptr, small, sizeof small), (DWORD)sizeof small);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(small[3], 0);

    char user[260];
    DWORD size = sizeof user;
    ASSERT_TRUE(GetUserName(user, &size));
    EXPECT_EQ(size, std::strlen(user) + 1);
    DWORD tiny = 1;
    EXPECT_FALSE(GetUserName(user, &tiny));
    // The refused call writes back the size it needs, terminator included: a four-letter name
    // gives 5.
    EXPECT_EQ(tiny, size);

    EXPECT_NE(GetDriveType("C:\\"), (UINT)DRIVE_CDROM);

    // GHND asks for movable, zeroed memory, so the bytes are reached only through GlobalLock.
    HGLOBAL g = GlobalAlloc(GHND, 64);
    ASSERT_NE(g, nullptr);
    BYTE* p = static_cast<BYTE*>(GlobalLock(g));
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(p[i], 0);
    GlobalUnlock(g);
    EXPECT_EQ(GlobalFree(g), nullptr);
    EXPECT_STRNE(GetProductVersionString(), "");
    EXPECT_EQ(MessageBox(nullptr, "テスト", "見出し", MB_YESNO | MB_ICONQUESTION), IDNO)
        << "headless boxes are printed and answered no";
}

TEST(TextCodec, Cp932AndUtf8) {
    const char* cp = "起動ディレクトリ①"; // NEC row 0x87 included
    std::string u = Cp932ToUtf8(cp);
    EXPECT_EQ(u, reinterpret_cast<const char*>(u8"起動ディレクトリ①"));
    EXPECT_EQ(Utf8ToCp932(u), cp);
    EXPECT_EQ(Cp932ToUtf8("a\x82"), "a?") << "a lone lead byte";
    // The explicit length carries the zero byte through; a plain C string would end after x.
    EXPECT_EQ(Cp932ToUtf8(std::string_view("x\0y", 3)), std::string("x\0y", 3));
    char out[5];
    size_t n = Cp932ToUtf8(cp, std::strlen(cp), out, sizeof out);
    // Of 5 bytes, 3 go to the first character and 1 to the terminator, which the result leaves
    // out; the byte left cannot hold the next character.
    EXPECT_EQ(n, 3u) << "one 3-byte character fits, the next is not split";
    EXPECT_EQ(std::string(out), u.substr(0, 3));
}
