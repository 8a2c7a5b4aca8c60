// Scripted input: the script text, playback through the event pump and recording.
#include "platform/input_script.h"
#include "platform/win32.h"
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Passes the length along with the data, so a zero byte inside the text reaches the parser instead
// of ending it. The message is copied out on success as well as on failure, so ParseInputScript
// has to leave a terminated string in buf either way.
bool Parse(const std::string& text, SInputScript* out, std::string* error = nullptr) {
    char buf[128];
    bool ok = ParseInputScript(text.data(), text.size(), out, buf, sizeof buf);
    if (error) *error = buf;
    return ok;
}

TEST(InputScriptText, EveryEventAndRelativeTimes) {
    static SInputScript s;
    // Besides the events, the text mixes the layouts a line may have: a comment, an empty line, a
    // CRLF ending, blanks before and after, a key name of two words and a last line without a
    // newline.
    ASSERT_TRUE(Parse("# a comment\n"
                      "\n"
                      "100 key down Space\r\n"
                      "+50 key up Left Ctrl  \n"
                      "  200 mouse down right\n"
                      "+0 mouse up middle\n"
                      "300 move -4 480\n"
                      "+0 pointer 1023 -1\n"
                      "300 wheel -2\n"
                      "400 focus lost\n"
                      "+1 focus gained\n"
                      "500 close\n"
                      "500 quit\n"
                      "600 key down 57",
                      &s));
    // Times are expected as absolute values: "+50" after 100 gives 150, and "+0" after 200 stays
    // at 200. A key puts its scancode in code and a mouse line its button; the wheel step goes in
    // y, and for focus, down means gained. The bare 57 is taken as the scancode itself.
    struct {
        DWORD time;
        EInputScriptKind kind;
        bool down;
        int code, x, y;
    } want[] = {
        {100, ISK_KEY, true, SDL_SCANCODE_SPACE, 0, 0},
        {150, ISK_KEY, false, SDL_SCANCODE_LCTRL, 0, 0},
        {200, ISK_MOUSE_BUTTON, true, SDL_BUTTON_RIGHT, 0, 0},
        {200, ISK_MOUSE_BUTTON, false, SDL_BUTTON_MIDDLE, 0, 0},
        {300, ISK_MOVE, false, 0, -4, 480},
        {300, ISK_POINTER, false, 0, 1023, -1},
        {300, ISK_WHEEL, false, 0, 0, -2},
        {400, ISK_FOCUS, false, 0, 0, 0},
        {401, ISK_FOCUS, true, 0, 0, 0},
        {500, ISK_CLOSE, false, 0, 0, 0},
        {500, ISK_QUIT, false, 0, 0, 0},
        {600, ISK_KEY, true, 57, 0, 0},
    };
    // Has to stop the test on a mismatch, because the loop uses s.count to index want.
    ASSERT_EQ(s.count, (int)(sizeof want / sizeof want[0]));
    for (int i = 0; i < s.count; ++i) {
        const SInputScriptEvent& e = s.events[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(e.time, want[i].time);
        EXPECT_EQ(e.kind, want[i].kind);
        EXPECT_EQ(e.down, want[i].down);
        EXPECT_EQ(e.code, want[i].code);
        EXPECT_EQ(e.x, want[i].x);
        EXPECT_EQ(e.y, want[i].y);
        // What the recorder writes reads back as the same event.
        char line[128];
        // Each event is written and parsed alone, so the line must carry its full time without
        // leaning on the lines before it. Finding exactly one event each time round also shows
        // that a parse starts the script afresh, since again is static and still holds the
        // previous event.
        FormatInputScriptEvent(e, line, sizeof line);
        static SInputScript again;
        ASSERT_TRUE(Parse(line, &again)) << line;
        ASSERT_EQ(again.count, 1);
        // Compares raw bytes, so the fields a kind does not use, and any padding, must match too.
        EXPECT_EQ(std::memcmp(&again.events[0], &e, sizeof e), 0) << line;
    }
}

// Keys whose name is only digits, or whose name leads to another key, are written by number,
// so that a recording reads back as the keys pressed.
TEST(InputScriptText, KeysWithoutAUsableNameRoundTripByNumber) {
    // A number after "key down" is read as a scancode: writing the 9 key by its name would give
    // scancode 9, which is F, and the 0 key would be refused as an unknown key. The keypad key has
    // a digit in its name too, but after a word.
    const SDL_Scancode keys[] = {SDL_SCANCODE_1, SDL_SCANCODE_9, SDL_SCANCODE_0,
                                 SDL_SCANCODE_RETURN2, SDL_SCANCODE_KP_1};
    for (SDL_Scancode key : keys) {
        SCOPED_TRACE(key);
        const SInputScriptEvent ev{700, ISK_KEY, true, key, 0, 0};
        char line[128];
        FormatInputScriptEvent(ev, line, sizeof line);
        static SInputScript back;
        std::string error;
        ASSERT_TRUE(Parse(line, &back, &error)) << line << ": " << error;
        ASSERT_EQ(back.count, 1);
        EXPECT_EQ(back.events[0].code, key) << line;
    }
}

TEST(InputScriptText, BadLinesAreRefusedWithTheirNumber) {
    struct {
        std::string text;
        const char* error;
    } cases[] = {
        {"100 key down NoSuchKey", "line 1: unknown key"},
        {"100 key press Space", "line 1: down or up expected"},
        {"# ok\n100 jump", "line 2: unknown event"},
        {"200 quit\n100 quit", "line 2: time goes back"},
        {"-5 quit", "line 1: bad time"},
        {"+x quit", "line 1: bad time"},
        {"99999999999 quit", "line 1: bad time"},
        {"100", "line 1: a time and an event are needed"},
        {"100 move 5", "line 1: move needs x and y"},
        {"100 move 5 6 7", "line 1: too many words"},
        {"100 wheel 0", "line 1: wheel needs a step count"},
        {"100 mouse down side", "line 1: left, right or middle expected"},
        {"100 focus up", "line 1: gained or lost expected"},
        {"100 key down 0", "line 1: unknown key"},
        {"100 wait", "line 1: wait needs a text of 1 to 63 bytes"},
        {"100 wait   ", "line 1: wait needs a text of 1 to 63 bytes"},
        {"100 wait leader w < 1", "line 1: wait leader needs x, y or z, < or > and a value"},
        {"100 wait leader x = 1", "line 1: wait leader needs x, y or z, < or > and a value"},
        {"100 wait leader x < 1.2345", "line 1: wait leader needs x, y or z, < or > and a value"},
        {"100 wait leader z <", "line 1: wait leader needs x, y or z, < or > and a value"},
        {"100 wait leader z < 1 2", "line 1: wait leader needs x, y or z, < or > and a value"},
        {"100 wait leader z < -", "line 1: wait leader needs x, y or z, < or > and a value"},
        {"100 move to", "line 1: move needs x and y"},
        {"100 move to   ", "line 1: move to needs a text of 1 to 62 bytes"},
        {"100 move to " + std::string(63, 'a'), "line 1: move to needs a text of 1 to 62 bytes"},
    };
    static SInputScript s;
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(Parse(c.text, &s, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
    // The line is 313 characters long, and its length is reported rather than its unknown key
    // name.
    std::string longLine = "100 key down " + std::string(300, 'a');
    std::string error;
    EXPECT_FALSE(Parse(longLine, &s, &error));
    EXPECT_EQ(error, "line 1: line too long");
    std::string many;
    // The <= writes one line more than the script can hold, so only the last line is refused and
    // count stays at the maximum.
    for (int i = 0; i <= INPUT_SCRIPT_MAX_EVENTS; ++i)
        many += "1 quit\n";
    EXPECT_FALSE(Parse(many, &s, &error));
    EXPECT_EQ(s.count, INPUT_SCRIPT_MAX_EVENTS) << "the lines before the bad one are kept";
    // The explicit length of 11 covers the nine characters of the first line, the zero byte and
    // the x. Without it the string would end at the zero byte and hold just a valid line.
    std::string zero("100 quit\n\0x", 11);
    EXPECT_FALSE(Parse(zero, &s, &error));
}

// One message as the window procedure got it; at is the timeGetTime value at dispatch, not the
// time the script asked for.
struct Seen {
    UINT msg;
    WPARAM w;
    LPARAM l;
    DWORD at;
};
// A global because the window procedure is a plain function with no access to the fixture.
// Pointers into it, such as those from Find, can dangle once another message is added, so look
// them up after pumping and use them before pumping again.
std::vector<Seen> g_seen;

// In Win32, DefWindowProc destroys the window on WM_CLOSE and turns Alt+F4 into a close request.
// kScript sends both, so they are recorded but not passed on, and the close that a test finds is
// the one from the script's own close line.
LRESULT CALLBACK RecordProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    g_seen.push_back({m, w, l, timeGetTime()});
    if (m == WM_CLOSE || m == WM_SYSKEYDOWN) return 0; // the test window stays
    return DefWindowProc(h, m, w, l);
}

// Gives each test a new visible window whose messages land in g_seen, along with helpers that run
// the message loop the way a game would.
class InputScriptPlay : public ::testing::Test {
  protected:
    void SetUp() override {
        // Clears what an earlier test left behind before the same class name is registered again.
        ResetWindowSystem();
        g_seen.clear();
        WNDCLASSA wc{};
        wc.lpfnWndProc = RecordProc;
        wc.lpszClassName = "ScriptTest";
        ASSERT_NE(RegisterClass(&wc), 0);
        // A popup without a border at 0, 0 has client coordinates equal to screen coordinates, so
        // a click position and GetCursorPos can be checked against the same numbers.
        m_hwnd = CreateWindowEx(0, "ScriptTest", "script", WS_POPUP | WS_VISIBLE, 0, 0, 320, 240,
                                nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(m_hwnd, nullptr);
        // Lets the messages caused by creating and showing the window arrive, then drops them, so
        // that g_seen starts with what the test itself causes.
        Pump(50);
        g_seen.clear();
        // The process id keeps test processes running at the same time from sharing one recording
        // file.
        m_record = std::filesystem::temp_directory_path() /
                   ("kt4_record_" + std::to_string(getpid()) + ".txt");
    }
    // Runs after a failed assertion too, so playback or recording cut off halfway does not leak
    // into the next test. Recording stops before its file is removed. Removing a file that was
    // never made is no error, and the variables are unset so that later tests do not pick them up.
    void TearDown() override {
        StopInputScript();
        StopInputRecording();
        std::filesystem::remove(m_record);
        unsetenv("KT4_INPUT_SCRIPT");
        unsetenv("KT4_INPUT_RECORD");
        ResetWindowSystem();
    }
    // Pumps and dispatches for about ms milliseconds.
    static void Pump(DWORD ms) {
        DWORD end = timeGetTime() + ms;
        // The queue is emptied at least once, even for 0 ms. The signed difference keeps the loop
        // right when the 32-bit timer wraps: from 0xFFFFFFF0, 50 ms ends at 0x22, and the
        // subtraction still gives 50, where a plain comparison would stop at once.
        do {
            MSG msg;
            while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessage(&msg);
            }
            Sleep(2);
        } while ((int)(end - timeGetTime()) > 0);
    }
    // Pumps until the script has played (at most 5 s), then a little more.
    static void PlayOut() {
        // The limit keeps a script that is stuck at a wait from hanging the run; the checks that
        // follow then fail instead.
        DWORD end = timeGetTime() + 5000;
        while (IsInputScriptPlaying() && (int)(end - timeGetTime()) > 0)
            Pump(5);
        Pump(30);
    }
    // Returns the earliest match in dispatch order, or null. The WPARAM must match exactly, so
    // messages that pack several values into it need a search of their own.
    static const Seen* Find(UINT msg, WPARAM w) {
        for (const Seen& s : g_seen)
            if (s.msg == msg && s.w == w) return &s;
        return nullptr;
    }

    // The relative times add up: Space is released at 60, the pointer moves at 70 and the close
    // comes at 150. F4 goes down and up while Left Alt is held.
    static constexpr const char* kScript = "0 key down Space\n"
                                           "+60 key up Space\n"
                                           "+10 move 12 34\n"
                                           "+10 mouse down left\n"
                                           "+10 mouse up left\n"
                                           "+10 wheel 1\n"
                                           "+10 key down Left Alt\n"
                                           "+10 key down F4\n"
                                           "+10 key up F4\n"
                                           "+10 key up Left Alt\n"
                                           "+10 close\n";
    HWND m_hwnd = nullptr;
    std::filesystem::path m_record;
};

TEST_F(InputScriptPlay, EventsReachTheWindowInOrderAndNotBeforeTheirTime) {
    static SInputScript s;
    ASSERT_TRUE(Parse(kScript, &s));
    // Taken before the script starts, so the time measured from here can only be longer than the
    // script's own, and the 60 ms check cannot fail because of the order of these calls.
    DWORD start = timeGetTime();
    ASSERT_TRUE(StartInputScript(s));
    PlayOut();
    EXPECT_EQ(GetInputScriptPlayed(), s.count);

    const Seen* down = Find(WM_KEYDOWN, VK_SPACE);
    const Seen* up = Find(WM_KEYUP, VK_SPACE);
    ASSERT_NE(down, nullptr);
    ASSERT_NE(up, nullptr);
    // Both pointers lead into g_seen, so the lower address is the message that was dispatched
    // first.
    EXPECT_LT(down, up);
    EXPECT_GE(up->at - start, 60u) << "the key is held for its 60 ms";
    POINT pt;
    GetCursorPos(&pt);
    EXPECT_EQ(pt.x, 12);
    EXPECT_EQ(pt.y, 34);
    const Seen* left = Find(WM_LBUTTONDOWN, MK_LBUTTON);
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(GET_X_LPARAM(left->l), 12) << "the click is where the pointer is";
    EXPECT_EQ(GET_Y_LPARAM(left->l), 34);
    EXPECT_NE(Find(WM_LBUTTONUP, 0), nullptr);
    const Seen* wheel = nullptr;
    // Find does not fit here, because the wheel message carries its delta in the high word of the
    // WPARAM.
    for (const Seen& e : g_seen)
        if (e.msg == WM_MOUSEWHEEL) wheel = &e;
    ASSERT_NE(wheel, nullptr);
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(wheel->w), WHEEL_DELTA);
    const Seen* f4 = Find(WM_SYSKEYDOWN, VK_F4);
    ASSERT_NE(f4, nullptr) << "Alt held by the script makes F4 a system key";
    // Bit 29 of a key message's LPARAM is the context code, set while Alt is down.
    EXPECT_TRUE(f4->l & (1 << 29));
    EXPECT_NE(Find(WM_CLOSE, 0), nullptr);
    EXPECT_FALSE(GetAsyncKeyState(VK_MENU) & 0x8000);
}

// A wait holds the lines after it until the game posts its mark; their times then count from
// the mark. Marks that hold another text, or that came for an earlier wait, release nothing.
TEST_F(InputScriptPlay, AWaitHoldsTheLinesAfterItUntilItsMark) {
    static SInputScript s;
    ASSERT_TRUE(Parse("0 wait Title: menu\n+50 key down Space\n+20 key up Space\n"
                      "+0 wait Title: menu\n+0 key down Return\n+20 key up Return\n",
                      &s));
    // Two waits with the same text get a mark each, unlike "move to" lines, which share one.
    EXPECT_EQ(s.markCount, 2);
    EXPECT_STREQ(s.marks[0], "Title: menu");
    ASSERT_TRUE(StartInputScript(s));
    // The wait is the first line, at time 0, so the script is already waiting before anything has
    // been pumped.
    EXPECT_TRUE(InputScriptAwaitsMark());
    Pump(150);
    EXPECT_EQ(Find(WM_KEYDOWN, VK_SPACE), nullptr) << "nothing before the mark";
    InputScriptMark("Title: intro 1\n");
    Pump(100);
    EXPECT_EQ(Find(WM_KEYDOWN, VK_SPACE), nullptr) << "another text releases nothing";
    // Read before the mark is posted, so the 50 ms measured from here cannot come out short.
    DWORD marked = timeGetTime();
    InputScriptMark("Title: menu\n");
    Pump(200);
    const Seen* space = Find(WM_KEYDOWN, VK_SPACE);
    ASSERT_NE(space, nullptr);
    EXPECT_GE(space->at - marked, 50u) << "the time after the wait counts from the mark";
    EXPECT_EQ(Find(WM_KEYDOWN, VK_RETURN), nullptr) << "the second wait needs a mark of its own";
    // The text only has to occur somewhere in the mark, so the dashes around it do no harm.
    InputScriptMark("-- Title: menu --");
    PlayOut();
    EXPECT_NE(Find(WM_KEYDOWN, VK_RETURN), nullptr);
    EXPECT_FALSE(InputScriptAwaitsMark());
    EXPECT_EQ(GetInputScriptPlayed(), s.count);
}

// A leader wait holds until a party trace line puts the leader past its value; a line from
// before the wait's turn counts only as where the leader stands when it comes.
TEST_F(InputScriptPlay, ALeaderWaitHoldsUntilTheLeaderIsPastItsValue) {
    static SInputScript s;
    ASSERT_TRUE(Parse("0 wait Title: menu\n+0 key down Left\n+0 wait leader x < -4.5\n"
                      "+0 key up Left\n+0 wait leader z > 10\n+0 key down Space\n"
                      "+0 wait leader y > 1\n+0 key up Space\n",
                      &s));
    ASSERT_TRUE(StartInputScript(s));
    // This position would satisfy x < -4.5, but the next one replaces it before the wait has its
    // turn, so the wait finds the leader at 7.5 and holds.
    InputScriptMark("Party: leader (-6.000 0.000 16.000) camera yaw 0.0\n"); // before its turn
    InputScriptMark("Party: leader (7.500 0.000 16.000) camera yaw 0.0\n");
    InputScriptMark("Title: menu\n");
    Pump(150);
    ASSERT_NE(Find(WM_KEYDOWN, VK_LEFT), nullptr);
    EXPECT_EQ(Find(WM_KEYUP, VK_LEFT), nullptr) << "the leader stands at x 7.5";
    // The comparison is strict: -4.500 is not below -4.5, while -4.512 further down is. The text
    // posted next repeats the wait's own words but gives no position, so it changes nothing.
    InputScriptMark("Party: leader (-4.500 0.000 16.000) camera yaw 0.0\n");
    InputScriptMark("leader x < -4.5");
    Pump(100);
    EXPECT_EQ(Find(WM_KEYUP, VK_LEFT), nullptr) << "not past -4.5; a text is no position";
    InputScriptMark("Party: leader (-4.512 0.000 16.000) camera yaw 0.0\n");
    Pump(100);
    EXPECT_NE(Find(WM_KEYUP, VK_LEFT), nullptr);
    EXPECT_NE(Find(WM_KEYDOWN, VK_SPACE), nullptr) << "z 16 was past 10 when the wait came";
    // The z wait passed at once on the known 16, but y is still 0, so the script now holds at y >
    // 1 until the line with 1.200.
    EXPECT_EQ(Find(WM_KEYUP, VK_SPACE), nullptr);
    InputScriptMark("Party: leader (-4.512 1.200 16.000) camera yaw 0.0\n");
    PlayOut();
    EXPECT_NE(Find(WM_KEYUP, VK_SPACE), nullptr);
    EXPECT_EQ(GetInputScriptPlayed(), s.count);
}

// A "move to" line puts the pointer on the point that the latest mark holding its text gave;
// before any such mark it leaves the pointer where it is.
TEST_F(InputScriptPlay, AMoveToLineTakesThePointOfTheLatestMark) {
    static SInputScript s;
    // The same "move to" plays three times: before a point is known, after several marks, and
    // after a newer one. The waits between them fix which marks have been posted by then.
    ASSERT_TRUE(Parse("0 move 5 6\n+20 move to ship 1 at\n+0 wait go\n+20 move to ship 1 at\n"
                      "+0 wait again\n+20 move to ship 1 at\n",
                      &s));
    EXPECT_EQ(s.markCount, 3) << "the three move to lines share one mark";
    ASSERT_TRUE(StartInputScript(s));
    Pump(100);
    POINT pt;
    GetCursorPos(&pt);
    EXPECT_EQ(pt.x, 5) << "no point posted yet";
    EXPECT_EQ(pt.y, 6);
    InputScriptMark("map game: ship 1 at (120 48)\n");
    InputScriptMark("map game: ship 2 at (300 300)\n");
    // Replaces (120 48) as the point for this text. The ship 2 mark does not hold the text, and
    // the mark without a point leaves this one standing, so the pointer goes to (131, 52).
    InputScriptMark("map game: ship 1 at (131 52)\n");
    InputScriptMark("map game: ship 1 at nowhere\n"); // holds the text but no point
    InputScriptMark("go");
    Pump(100);
    GetCursorPos(&pt);
    EXPECT_EQ(pt.x, 131);
    EXPECT_EQ(pt.y, 52);
    InputScriptMark("map game: ship 1 at (3 200)\n");
    InputScriptMark("again");
    PlayOut();
    GetCursorPos(&pt);
    EXPECT_EQ(pt.x, 3);
    EXPECT_EQ(pt.y, 200);
    EXPECT_EQ(GetInputScriptPlayed(), s.count);
}

TEST_F(InputScriptPlay, RecordingReadsBackAsTheScriptPlayed) {
    static SInputScript s, rec;
    ASSERT_TRUE(Parse(kScript, &s));
    // Recording starts ahead of playback so that the event at time 0 is caught, and stops before
    // the file is read back.
    ASSERT_TRUE(StartInputRecording(m_record.c_str()));
    ASSERT_TRUE(StartInputScript(s));
    PlayOut();
    StopInputRecording();
    ASSERT_TRUE(LoadInputScript(m_record.c_str(), &rec, nullptr, 0));
    ASSERT_EQ(rec.count, s.count);
    for (int i = 0; i < s.count; ++i) {
        SCOPED_TRACE(i);
        const SInputScriptEvent &a = s.events[i], &b = rec.events[i];
        EXPECT_EQ(a.kind, b.kind);
        EXPECT_EQ(a.down, b.down);
        EXPECT_EQ(a.code, b.code);
        EXPECT_EQ(a.x, b.x);
        EXPECT_EQ(a.y, b.y);
        // Times need not be equal: the pump looks for events only every few milliseconds, so an
        // event may be taken a little late.
        EXPECT_GE(b.time, a.time) << "nothing is taken before it is due";
    }
}

TEST_F(InputScriptPlay, EnvironmentStartsScriptAndRecording) {
    // With neither variable set there is nothing to start, and that counts as success. The test
    // therefore needs both to be unset when it begins.
    EXPECT_TRUE(StartInputScriptFromEnv()) << "nothing asked for";
    EXPECT_FALSE(IsInputScriptPlaying());

    std::filesystem::path script = m_record;
    script += ".in";
    // The temporary stream is closed at the end of the statement, so the whole text is on disk
    // before the script is loaded.
    std::ofstream(script) << "0 key down A\n+20 key up A\n";
    setenv("KT4_INPUT_SCRIPT", script.c_str(), 1);
    setenv("KT4_INPUT_RECORD", m_record.c_str(), 1);
    EXPECT_TRUE(StartInputScriptFromEnv());
    PlayOut();
    StopInputRecording();
    EXPECT_NE(Find(WM_KEYUP, 'A'), nullptr);
    static SInputScript rec;
    ASSERT_TRUE(LoadInputScript(m_record.c_str(), &rec, nullptr, 0));
    EXPECT_EQ(rec.count, 2);

    StopInputScript();
    // The first line is valid and the fault is on the second. The script is refused as a whole:
    // nothing plays, although the parser keeps the events before a bad line.
    std::ofstream(script) << "0 key down A\n10 key sideways A\n";
    EXPECT_FALSE(StartInputScriptFromEnv()) << "a bad script is refused";
    EXPECT_FALSE(IsInputScriptPlaying());
    setenv("KT4_INPUT_SCRIPT", (script.string() + ".missing").c_str(), 1);
    EXPECT_FALSE(StartInputScriptFromEnv());
    // TearDown removes only the recording, so the script file is removed here.
    std::filesystem::remove(script);
}

} // namespace
