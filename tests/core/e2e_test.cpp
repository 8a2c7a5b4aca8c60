// kt4_main as a process: start-up, the least title and game cycle, the quit road by SIGTERM,
// and the single instance.
#include "core/game_process.h"

TEST_F(Game, ClosedBySignalThroughTheQuitRoad) {
    for (int sig : {SIGTERM, SIGINT}) {
        fs::path log = root / "run" / "KT42TXT.LOG";
        // The log of the round before holds the same main loop line; left in place, it could end
        // the wait below before the new process is ready for its signal.
        fs::remove(log);
        pid_t pid = Start(root / "run", {"KT4_STUB_TITLE=1"});
        ASSERT_TRUE(WaitForLog(log, "--------- Main loop start ---------\n", 60)) << Read(log);
        kill(pid, sig);
        EXPECT_EQ(WaitExit(pid, 60), 0) << sig;
        std::string text = Read(log);
        ExpectWholeLog(text);
        EXPECT_NE(text.find("THROW_ABORT_PROGRAM\n"), std::string::npos)
            << "WM_CLOSE unwinds to WinMain";
    }
}

TEST_F(Game, FailedStartUpStepIsToldAndEndsWithAFailingCode) {
    // With the slash the folder name is 301 characters long, more than the start paths accept.
    std::string tooLong = "KT4_GAME_DIR=/" + std::string(300, 'g');
    const fs::path out = root / "out.txt";
    pid_t pid = Start(root / "run", {tooLong}, "/LOG /WINDOW_MODE", out);
    EXPECT_EQ(WaitExit(pid, 60), 1);
    std::string text = Read(root / "run" / "KT42TXT.LOG");
    EXPECT_NE(text.find("GameMain: InitStartPaths failed\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("LibHeader"), std::string::npos) << "nothing after the failed step";
    EXPECT_NE(text.find(";--- End of debug log"), std::string::npos);
    const std::string told = Read(out);
    EXPECT_NE(told.find("The game folder's name is too long."), std::string::npos) << told;
}

TEST_F(Game, RunsTheTitleCycleAndEndsByItself) {
    // Title: show again, play, then leave. In the field Escape opens the camp band (the pointer
    // glides onto it), decide chooses its first command and the camp menu goes back to the title.
    std::string script =
        Script(std::string(kInTheField) +
               "+1500 key down Escape\n+150 key up Escape\n"
               "+0 wait Camp: band open\n+400 key down Space\n+150 key up Space\n");
    pid_t pid = Start(root / "run", {"KT4_STUB_TITLE=0,1", "KT4_STUB_CAMP=2", script});
    EXPECT_EQ(WaitExit(pid, 60), 0);
    std::string text = Read(root / "run" / "KT42TXT.LOG");
    ExpectWholeLog(text);
    EXPECT_EQ(text.find("THROW_ABORT_PROGRAM"), std::string::npos);
    // The title is shown twice but the main loop starts once; a second start line would mean that
    // the first title answer began a game too.
    size_t first = text.find("Main loop start");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(text.find("Main loop start", first + 1), std::string::npos) << "played once";
    EXPECT_TRUE(fs::exists(SettingsFile())) << "the settings are written at the end";
}

TEST_F(Game, SecondInstanceRaisesTheFirstAndExits) {
    pid_t first = Start(root / "run", {"KT4_STUB_TITLE=1"});
    fs::path log = root / "run" / "KT42TXT.LOG";
    // The second copy may start only once the first is in its main loop; started together, either
    // could come first.
    ASSERT_TRUE(WaitForLog(log, "Main loop start", 60)) << Read(log);
    // A run folder of its own gives the second copy its own log path, so a log there could only
    // come from it.
    pid_t second = Start(root / "run2", {"KT4_STUB_TITLE=1"});
    EXPECT_EQ(WaitExit(second, 30), 0);
    EXPECT_FALSE(fs::exists(root / "run2" / "KT42TXT.LOG")) << "the second copy starts nothing";
    // Signal 0 delivers nothing; kill only reports whether the process can be reached.
    EXPECT_EQ(kill(first, 0), 0) << "the first copy runs on";
    kill(first, SIGTERM);
    EXPECT_EQ(WaitExit(first, 60), 0);
    ExpectWholeLog(Read(log));
}

// Alt+Enter twice from a window: full screen, then the same framed window where it was.
TEST_F(Game, AltEnterTwiceGivesTheWindowBack) {
    // Alt goes down before Return and comes up after it, so each Return arrives with Alt held.
    std::string script = Script("5500 key down Left Alt\n+50 key down Return\n+50 key up Return\n"
                                "+50 key up Left Alt\n"
                                "+1500 key down Left Alt\n+50 key down Return\n+50 key up Return\n"
                                "+50 key up Left Alt\n+1500 close\n");
    pid_t pid = Start(root / "run", {"KT4_STUB_TITLE=1", script});
    EXPECT_EQ(WaitExit(pid, 60), 0);
    const std::string log = Read(root / "run" / "KT42TXT.LOG");
    ExpectWholeLog(log);
    // Finds the next line with this text at or after from and reads the window's corners and its
    // style, in hexadecimal, from what follows. When there is none the outputs stay as they were
    // and npos comes back.
    auto place = [&](size_t from, const char* what, int* rect, unsigned* style) {
        size_t at = log.find(what, from);
        if (at == std::string::npos) return at;
        std::sscanf(log.c_str() + at + std::strlen(what), "(%d, %d)-(%d, %d), style %X", &rect[0],
                    &rect[1], &rect[2], &rect[3], style);
        return at;
    };
    int before[4] = {}, full[4] = {}, after[4] = {};
    unsigned styleBefore = 0, styleFull = 0, styleAfter = 0;
    size_t a = place(0, "ToggleWindowMode: from window, window ", before, &styleBefore);
    // Each search starts where the last one matched, which proves the order window, full screen,
    // window. A search from npos finds nothing, so one missing line makes the later positions npos
    // as well.
    size_t b = place(a, "ToggleWindowMode: to full screen, window ", full, &styleFull);
    size_t c = place(b, "ToggleWindowMode: to window, window ", after, &styleAfter);
    ASSERT_NE(a, std::string::npos) << log;
    ASSERT_NE(b, std::string::npos) << log;
    ASSERT_NE(c, std::string::npos) << log;
    EXPECT_EQ(full[0], 0);
    EXPECT_EQ(full[1], 0);
    EXPECT_EQ(styleFull & 0x00C00000u, 0u) << "no caption full screen";
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(after[i], before[i]) << i;
    // The mask has two bits, so the result is compared with the whole mask: one bit alone would
    // not be a caption.
    EXPECT_EQ(styleAfter & 0x00C00000u, 0x00C00000u) << "the caption is back";
    EXPECT_GE(after[0], 0);
    EXPECT_GE(after[1], 0) << "the frame is on the screen";
}
