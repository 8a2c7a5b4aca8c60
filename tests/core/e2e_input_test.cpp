// kt4_main driven by scripted input: decide and cancel reach the field's button masks and its
// camp band, and the game quits by Alt+F4 (the quit road) or by the camp menu (settings written).
#include "core/game_process.h"
#include "platform/input_script.h"
#include <SDL2/SDL_scancode.h>
#include <utility>

namespace {
size_t Find(const std::string& text, const char* what) {
    return text.find(what);
}
} // namespace

// The first press waits for the field to be entered (a press during the logo movie would skip
// it), the decide for the camp band to be up.
TEST_F(Game, ScriptedCancelAndDecideThenAltF4) {
    std::string script = Script(std::string(kInTheField) +
                                "+1500 key down Left Ctrl\n+150 key up Left Ctrl\n"
                                "+0 wait Camp: band open\n+300 key down Space\n+150 key up Space\n"
                                "+300 key down Left Alt\n+50 key down F4\n"
                                "+100 key up F4\n+50 key up Left Alt\n");
    pid_t pid = Start(root / "run", {script, "KT4_STUB_TITLE=1", "KT4_INPUT_TRACE=1"});
    EXPECT_EQ(WaitExit(pid, 60), 0);
    std::string log = Read(root / "run" / "KT42TXT.LOG");
    ExpectWholeLog(log);
    size_t cancel = Find(log, "Input hold 00000080 trig 00000080\n");
    size_t decide = Find(log, "Input hold 00000020 trig 00000020\n");
    ASSERT_NE(cancel, std::string::npos) << log;
    ASSERT_NE(decide, std::string::npos) << log;
    EXPECT_LT(cancel, decide);
    EXPECT_NE(Find(log, "THROW_ABORT_PROGRAM\n"), std::string::npos) << "Alt+F4 closes the window";
    EXPECT_FALSE(fs::exists(SettingsFile())) << "the quit road skips the settings";
}

TEST_F(Game, ScriptedCampMenuQuitWritesTheSettingsAndTheRecording) {
    // Cancel opens the camp band, decide takes its first command; the least camp
    // menu answers "quit".
    std::string script =
        Script(std::string(kInTheField) +
               "+1500 key down Left Ctrl\n+150 key up Left Ctrl\n"
               "+0 wait Camp: band open\n+400 key down Space\n+150 key up Space\n");
    fs::path record = root / "recorded.txt";
    pid_t pid = Start(root / "run", {script, "KT4_STUB_TITLE=1", "KT4_STUB_CAMP=3",
                                     "KT4_INPUT_TRACE=1", "KT4_INPUT_RECORD=" + record.string()});
    EXPECT_EQ(WaitExit(pid, 60), 0);
    std::string log = Read(root / "run" / "KT42TXT.LOG");
    ExpectWholeLog(log);
    EXPECT_NE(Find(log, "trig 00000080\n"), std::string::npos) << log;
    EXPECT_NE(Find(log, "trig 00000020\n"), std::string::npos) << log;
    EXPECT_EQ(Find(log, "THROW_ABORT_PROGRAM"), std::string::npos) << "the game ended itself";
    EXPECT_TRUE(fs::exists(SettingsFile()));

    static SInputScript rec;
    ASSERT_TRUE(LoadInputScript(record.c_str(), &rec, nullptr, 0)) << Read(record);
    // The game ends on the decide press, before the key is let go.
    std::vector<std::pair<int, bool>> keys;
    for (int i = 0; i < rec.count; ++i)
        if (rec.events[i].kind == ISK_KEY) keys.push_back({rec.events[i].code, rec.events[i].down});
    std::vector<std::pair<int, bool>> want = {
        {SDL_SCANCODE_LCTRL, true}, {SDL_SCANCODE_LCTRL, false}, {SDL_SCANCODE_SPACE, true}};
    EXPECT_EQ(keys, want) << Read(record);
}

// Taps let go within a couple of milliseconds, well between two input samples, count once each:
// a key, then the left mouse button.
TEST_F(Game, QuickTapsBetweenTwoSamplesCountAsOnePress) {
    std::string script =
        Script(std::string(kInTheField) + "+1500 key down Left Ctrl\n+2 key up Left Ctrl\n"
                                          "+400 key down Space\n+1 key up Space\n"
                                          "+400 mouse down left\n+2 mouse up left\n"
                                          "+400 close\n");
    pid_t pid = Start(root / "run", {script, "KT4_STUB_TITLE=1", "KT4_INPUT_TRACE=1"});
    EXPECT_EQ(WaitExit(pid, 60), 0);
    std::string log = Read(root / "run" / "KT42TXT.LOG");
    size_t cancel = Find(log, "Input hold 00000080 trig 00000080\n");
    size_t decide = Find(log, "Input hold 00000020 trig 00000020\n");
    size_t click = Find(log, "Input hold 28000000 trig 28000000\n");
    ASSERT_NE(cancel, std::string::npos) << log;
    ASSERT_NE(decide, std::string::npos) << log;
    ASSERT_NE(click, std::string::npos) << log;
    EXPECT_LT(cancel, decide);
    EXPECT_LT(decide, click);
    // Each once: the next sample sees it let go.
    const size_t line = std::strlen("Input hold 00000080 trig 00000080\n");
    EXPECT_EQ(Find(log.substr(cancel + line), "trig 00000080\n"), std::string::npos) << log;
    EXPECT_EQ(Find(log.substr(decide + line), "trig 00000020\n"), std::string::npos) << log;
}

// Full screen (the headless desktop is 1024 × 768, the picture 640 × 480 scaled by 1.6): the
// desktop's motion events at its centre and near its corner put the game's cursor at the same
// places of the picture. Each frame is taken once the cursor has been drawn at its point, and
// the next move waits for that frame; the title's particles drift, so the places where an
// unmapped cursor would be are checked for the arrow's black outline, not for a change.
TEST_F(Game, FullScreenCursorFollowsThePointer) {
    const fs::path centre = root / "centre.ppm", corner = root / "corner.ppm";
    // Once the title's menu is up, however slow the start-up.
    std::string script = Script("0 wait Title: menu\n+500 pointer 512 384\n+0 wait centre.ppm\n"
                                "+300 pointer 160 160\n+0 wait corner.ppm\n"
                                "+300 close\n");
    pid_t pid = Start(root / "run",
                      {script, "KT4_SCREENSHOT_AT=cursor_320_240@300," + centre.string() +
                                   ";cursor_100_100@300," + corner.string()},
                      "/LOG");
    EXPECT_EQ(WaitExit(pid, 60), 0);
    const std::string log = Read(root / "run" / "KT42TXT.LOG");
    ASSERT_NE(log.find("CD3DDeviceMngr::FullScreen\n"), std::string::npos) << log;
    SPicture a, b;
    ASSERT_TRUE(ReadPpm(centre, &a)) << "the cursor drawn at the picture's centre\n" << log;
    ASSERT_TRUE(ReadPpm(corner, &b)) << "the cursor drawn at 160,160 / 1.6\n" << log;
    ASSERT_EQ(a.width, 640);
    ASSERT_EQ(b.width, 640);
    // Pixels that tell the two frames apart, in the arrow's box below-right of a hot spot.
    auto differing = [&](int hx, int hy) {
        int n = 0;
        for (int y = hy; y < hy + 16; ++y)
            for (int x = hx; x < hx + 12; ++x) {
                const unsigned char *p = a.At(x, y), *q = b.At(x, y);
                n += std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 60;
            }
        return n;
    };
    // The arrow's black outline in that box (the title's own pictures have none there).
    auto outline = [](const SPicture& p, int hx, int hy) {
        int n = 0;
        for (int y = hy; y < hy + 16; ++y)
            for (int x = hx; x < hx + 12; ++x) {
                const unsigned char* c = p.At(x, y);
                n += c[0] < 48 && c[1] < 48 && c[2] < 48;
            }
        return n;
    };
    EXPECT_GT(differing(320, 240), 20) << "the cursor at the picture's centre";
    EXPECT_GT(differing(100, 100), 20) << "then at 160,160 / 1.6";
    EXPECT_GT(outline(a, 320, 240), 15);
    EXPECT_GT(outline(b, 100, 100), 15);
    // No arrow where the pointer's desktop pixels would put an unmapped cursor.
    for (const SPicture* p : {&a, &b}) {
        EXPECT_EQ(outline(*p, 512, 384), 0);
        EXPECT_EQ(outline(*p, 160, 160), 0);
    }
}
