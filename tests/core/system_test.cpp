// Frame timer, random numbers, script stores, small helpers and the message pump.
#include "core/common.h"
#include "core/frame_timer.h"
#include "core/globals.h"
#include "core/system.h"
#include "platform/win32.h"
#include <gtest/gtest.h>
#include <cstring>

TEST(FrameTimer, SeventyMillisecondsGiveTwoFullStepsAndTheRest) {
    CFrameTimer t;
    t.Resume(0);
    // The accumulator is set by hand, so no clock is involved. Each Step spends at most 33.333332
    // ms of it: 70 minus two full steps leaves 3.333336, and a fourth step finds nothing.
    t.m_fAccumulated = 70.0f;
    const float expected[] = {33.333332f, 33.333332f, 3.333336f, 0.0f};
    // Summed as a double from the float steps, the same way the timer builds m_dPlayTime, so the
    // two can be compared closely and the whole-millisecond value through the same cast.
    double play = 0;
    for (float e : expected) {
        t.Step();
        EXPECT_FLOAT_EQ(t.m_fStepTime, e);
        play += t.m_fStepTime;
    }
    EXPECT_FLOAT_EQ(t.m_fAccumulated, 0.0f);
    EXPECT_DOUBLE_EQ(t.m_dPlayTime, play);
    EXPECT_EQ(t.m_dwPlayTime, (DWORD)play);
    EXPECT_NEAR(play, 70.0, 1e-4);
}

// The scale changes what a step adds to play time, not what it takes from the accumulator: 70 ms
// still needs three steps but yields 140 ms of play.
TEST(FrameTimer, TimeScaleDoublesPlayTimeForTheSameRealTime) {
    CFrameTimer t;
    t.Resume(0);
    t.m_fTimeScale = 2.0f;
    t.m_fAccumulated = 70.0f;
    int steps = 0;
    while (t.m_fAccumulated > 0) {
        t.Step();
        ++steps;
    }
    EXPECT_EQ(steps, 3);
    EXPECT_NEAR(t.m_dPlayTime, 140.0, 1e-3);
}

TEST(FrameTimer, PauseAndResumeLeavePlayTimeUnchanged) {
    CFrameTimer t;
    t.Resume(0);
    t.m_fAccumulated = 20.0f;
    t.Step();
    DWORD before = t.m_dwPlayTime;
    t.Pause();
    // Real time passes while the timer is paused. The following Update must not add it to the
    // accumulator, and neither Step nor Resume may turn it into play time.
    Sleep(20);
    t.Update(false, false);
    EXPECT_EQ(t.m_fAccumulated, 0.0f) << "a paused timer has nothing to spend";
    t.Step();
    t.Resume(0);
    EXPECT_EQ(t.m_dwPlayTime, before);
    EXPECT_EQ(t.m_bPaused, 0);
    EXPECT_EQ(t.m_fStepTime, 0.0f);
}

TEST(FrameTimer, UpdateWithWaitLastsAtLeastEightMilliseconds) {
    for (bool counter : {true, false}) {
        CFrameTimer t;
        // The second pass forces the timeGetTime path. The && keeps a machine without a
        // performance counter from being told it has one.
        t.m_bCounterAvailable = t.m_bCounterAvailable && counter; // false: timeGetTime only
        t.Resume(0);
        // Sets the reference time, so that the waiting Update below measures just its own
        // duration.
        t.Update(false, false);
        DWORD start = timeGetTime(), now0 = t.m_dwNow;
        t.Update(true, false);
        EXPECT_GE(t.m_dwLastElapsed, FRAME_MIN_PASS_MS) << counter;
        // One millisecond of slack, because timeGetTime counts whole milliseconds and may be a
        // different clock from the one the timer waited on.
        EXPECT_GE(timeGetTime() - start, FRAME_MIN_PASS_MS - 1) << counter;
        EXPECT_EQ(t.m_dwNow - now0, t.m_dwLastElapsed);
        EXPECT_FLOAT_EQ(t.m_fAccumulated, (float)t.m_dwLastElapsed);
    }
}

// Uses the global timer and the global active flag. The test ends with the game active and the
// timer running again.
TEST(FrameTimer, ResyncPausesAnInactiveGameAndResumesItLater) {
    g_FrameTimer.Resume(0);
    g_bAppActive = 0;
    EXPECT_FALSE(ResyncFrameTimer());
    EXPECT_EQ(g_FrameTimer.m_bPaused, 1);
    g_bAppActive = 1;
    EXPECT_TRUE(ResyncFrameTimer());
    EXPECT_EQ(g_FrameTimer.m_bPaused, 0);
}

TEST(FrameTimer, IntervalTimers) {
    CFrameTimer t;
    // Numbers outside the table count as over, so a caller waiting on one is not held up.
    EXPECT_TRUE(t.IsIntervalOver(16));
    EXPECT_TRUE(t.IsIntervalOver(-1));
    t.SetInterval(16, 1000); // ignored, no write past the table
    t.SetInterval(2, 60000);
    t.SetInterval(3, 15);
    Sleep(25);
    EXPECT_FALSE(t.IsIntervalOver(2));
    EXPECT_TRUE(t.IsIntervalOver(3));
    t.SetInterval(4, 0);
    EXPECT_FALSE(t.IsIntervalOver(4)) << "over only when strictly longer than the duration";
}

TEST(FrameTimer, SplitPlayTime) {
    // Hours do not wrap at a day or at 100. The largest value is 4294967 whole seconds: 1193 hours
    // take 4294800, and the remaining 167 are 2 minutes 47 seconds. Milliseconds are dropped, not
    // rounded.
    struct Case {
        DWORD ms;
        WORD h, m, s;
    } cases[] = {
        {0, 0, 0, 0},
        {59999, 0, 0, 59},
        {3600000u * 100 + 61000, 100, 1, 1},
        {0xFFFFFFFFu, 1193, 2, 47},
    };
    for (const Case& c : cases) {
        WORD h, m, s;
        SplitPlayTime(c.ms, &h, &m, &s);
        EXPECT_EQ(h, c.h) << c.ms;
        EXPECT_EQ(m, c.m) << c.ms;
        EXPECT_EQ(s, c.s) << c.ms;
    }
}

TEST(Random, SequenceFromTheStartSeed) {
    SetRandomSeed(12345);
    const int expected[] = {15301, 24996, 10921, 23577, 19316};
    for (int e : expected)
        EXPECT_EQ(Random(), e);
    // Seeding again replays the sequence, so the next Random shows whether RandomN(0) used up a
    // number. RandomN(100) is one draw modulo 100, here 1.
    SetRandomSeed(12345);
    EXPECT_EQ(RandomN(0), 0);
    EXPECT_EQ(Random(), 15301) << "RandomN(0) draws nothing";
    SetRandomSeed(12345);
    EXPECT_EQ(RandomN(100), 15301 % 100);
}

TEST(Random, CrtRandIsTheWindowsRuntimeGenerator) {
    CrtSrand(1);
    const int expected[] = {41, 18467, 6334, 26500, 19169};
    for (int e : expected)
        EXPECT_EQ(CrtRand(), e);
    SeedRandom(7);
    // The seed is read before any draw. The CRT generator is then compared through the first
    // number it gives after CrtSrand with the same seed.
    EXPECT_EQ(g_dwRandomSeed, 7u);
    CrtSrand(7);
    int a = CrtRand();
    SeedRandom(7);
    EXPECT_EQ(CrtRand(), a) << "SeedRandom seeds both generators";
}

TEST(ScriptStores, QueueReturnsLastPushedAndThrowsWhenFull) {
    CScriptQueue q;
    EXPECT_EQ(q.Pop(), -1);
    // Push returns the new count, 1 to 4. Despite the type's name, Pop takes the newest entry
    // first.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(q.Push((SHORT)(10 + i)), i + 1);
    try {
        q.Push(99);
        FAIL() << "a fifth push must throw";
    } catch (int e) {
        EXPECT_EQ(e, THROW_ABORT_PROGRAM);
    }
    // The refused push changes nothing: the count stays 4 and 13 is still the next to come out.
    // Clear refills the entries with -1, the value Pop also gives when empty.
    EXPECT_EQ(q.m_nCount, 4);
    EXPECT_EQ(q.Pop(), 13);
    EXPECT_EQ(q.Pop(), 12);
    q.Clear();
    for (SHORT e : q.m_anEntry)
        EXPECT_EQ(e, -1);
}

TEST(ScriptStores, StackThrowsOnFifthPushAndPopsEmptyAs255) {
    CScriptStack s;
    EXPECT_EQ(s.Pop(), 255);
    for (BYTE i = 1; i <= 4; ++i)
        s.Push(i);
    // The entries are bytes, so the empty marker is 255, not -1. After the failed push the fourth
    // value is still on top.
    EXPECT_THROW(s.Push(5), int);
    EXPECT_EQ(s.Pop(), 4);
    // A damaged count from a save never reads past the entries.
    s.m_nCount = 200;
    EXPECT_EQ(s.Pop(), 255);
    CScriptQueue q;
    q.m_nCount = 9;
    EXPECT_EQ(q.Pop(), -1);
}

// Lead bytes are 0x80 to 0x9F and 0xE0 to 0xFF, with the half-width range 0xA0 to 0xDF between
// them counted as single bytes. The cases sit on both sides of each boundary.
TEST(Helpers, SjisLeadBytes) {
    struct Case {
        BYTE c;
        bool lead;
    } cases[] = {{0x7F, false}, {0x80, true}, {0x81, true}, {0x9F, true}, {0xA0, false},
                 {0xDF, false}, {0xE0, true}, {0xFC, true}, {0xFF, true}};
    for (const Case& c : cases)
        EXPECT_EQ(IsSjisLeadByte(c.c), c.lead) << (int)c.c;
}

TEST(Helpers, PathsAreBoundedNotTruncated) {
    char buf[16];
    EXPECT_TRUE(MakePath(buf, "b.txt", "a\\", sizeof buf));
    EXPECT_STREQ(buf, "a\\b.txt");
    std::strcpy(buf, "dir\\");
    EXPECT_TRUE(MakePath(buf, "x", buf, sizeof buf)) << "out may be the folder buffer";
    EXPECT_STREQ(buf, "dir\\x");
    // Six and ten characters make 16, and the terminator would be the 17th byte of a 16-byte
    // buffer.
    EXPECT_FALSE(MakePath(buf, "0123456789", "abcdef", sizeof buf));
    EXPECT_STREQ(buf, "") << "a path that does not fit is refused, not cut";

    char title[8];
    // Unlike a path, a title is cut: SVDAT001 has eight characters and the buffer holds seven and
    // the terminator. The result is the length written. The title ends at the first dot, so
    // "ab.c.d" gives 2.
    EXPECT_EQ(CopyFileTitle(title, "SVDAT001.SAV", sizeof title), 7);
    EXPECT_STREQ(title, "SVDAT00");
    EXPECT_EQ(CopyFileTitle(title, "ab.c.d", sizeof title), 2);
    EXPECT_STREQ(title, "ab");

    char dir[256];
    ASSERT_TRUE(GetExeDir(nullptr, dir, sizeof dir));
    size_t n = std::strlen(dir);
    ASSERT_GT(n, 1u);
    // The folder comes back in game form, with backslashes and one at the end, so a file name can
    // be appended directly.
    EXPECT_EQ(dir[n - 1], '\\');
    EXPECT_EQ(std::strchr(dir, '/'), nullptr);
    char tiny[4];
    EXPECT_FALSE(GetExeDir(nullptr, tiny, sizeof tiny));
    EXPECT_STREQ(tiny, "");

    BYTE src[4] = {1, 2, 3, 4}, dst[4] = {};
    // Both copy the bytes and differ in which pointer they return moved past the copy, so calls
    // can be chained on the writing or the reading side.
    EXPECT_EQ(CopyAdvanceDst(dst, src, 3), dst + 3);
    EXPECT_EQ(CopyAdvanceSrc(dst, src, 4), src + 4);
    EXPECT_EQ(std::memcmp(dst, src, 4), 0);
}

TEST(Helpers, JapaneseLiteralsAreCp932) {
    const char* s = "メモリ確保";
    // Five characters of two bytes each. In UTF-8 they would take 15, so this fails if the
    // literals are compiled in another character set.
    EXPECT_EQ(std::strlen(s), 10u);
    EXPECT_EQ(std::memcmp(s, "\x83\x81\x83\x82\x83\x8a\x8a\x6d\x95\xdb", 10), 0);
}

TEST(MessagePump, QuitThrowsTheAbortValueAndCarriesTheExitCode) {
    ResetWindowSystem();
    PostQuitMessage(3);
    try {
        MessagePump();
        FAIL() << "WM_QUIT must throw";
    } catch (int e) {
        EXPECT_EQ(e, THROW_ABORT_PROGRAM);
    }
    // The message stays in g_Msg after the throw, so whoever catches the abort value can still
    // read the exit code.
    EXPECT_EQ(g_Msg.message, (UINT)WM_QUIT);
    EXPECT_EQ(g_Msg.wParam, 3u);
    EXPECT_NO_THROW(MessagePump()) << "the quit is taken once";
}
