// The virtual clock of recorded runs: only the main thread's sleeps move it, at once; other
// threads sleep for real and move nothing; loops that poll without sleeping still get on; the
// frame timer's passes fall on fixed instants.
#include "platform/virtual_clock.h"
#include "core/frame_timer.h"
#include "platform/win32.h"
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace {

using Real = std::chrono::steady_clock;

class VirtualClock : public ::testing::Test {
  protected:
    void SetUp() override { SetVirtualClockForTest(true); }
    void TearDown() override { SetVirtualClockForTest(false); }
    static LONGLONG Counter() {
        LARGE_INTEGER c;
        EXPECT_TRUE(QueryPerformanceCounter(&c));
        return c.QuadPart;
    }
};

TEST_F(VirtualClock, StandsStillButForTheMainThreadsSleeps) {
    const DWORD t0 = timeGetTime();
    const LONGLONG c0 = Counter();
    EXPECT_EQ(t0, DWORD(VIRTUAL_CLOCK_START_NS / 1000000));
    EXPECT_EQ(GetTickCount(), t0);
    usleep(30000); // real time passes
    EXPECT_EQ(timeGetTime(), t0);
    EXPECT_EQ(Counter(), c0);

    Sleep(25);
    EXPECT_EQ(timeGetTime(), t0 + 25);
    EXPECT_EQ(Counter(), c0 + 250000) << "the 10 MHz counter moves with it";
    Sleep(0);
    EXPECT_EQ(timeGetTime(), t0 + 25) << "a yield moves nothing";

    // An hour of sleeps does not wait an hour.
    const Real::time_point r0 = Real::now();
    for (int i = 0; i < 3600; ++i)
        Sleep(1000);
    EXPECT_EQ(timeGetTime(), t0 + 25 + 3600000);
    EXPECT_LT(Real::now() - r0, std::chrono::seconds(20));

    SetVirtualClockForTest(false);
    const DWORD real = timeGetTime();
    Sleep(20);
    EXPECT_GE(timeGetTime() - real, 19u) << "off: real time again";
}

TEST_F(VirtualClock, OtherThreadsSleepForRealAndMoveNothing) {
    const DWORD t0 = timeGetTime();
    Real::duration slept{};
    DWORD seen = 0;
    std::thread other([&] {
        const Real::time_point r0 = Real::now();
        Sleep(40);
        slept = Real::now() - r0;
        for (int i = 0; i < 3 * int(VIRTUAL_CLOCK_SPIN_UNITS); ++i)
            seen = timeGetTime(); // reads of another thread are no spin of the main thread's
        Sleep(0);
    });
    other.join();
    EXPECT_GE(slept, std::chrono::milliseconds(39)) << "the thread's sleep is real";
    EXPECT_EQ(seen, t0) << "it reads the main thread's time";
    EXPECT_EQ(timeGetTime(), t0) << "and moves nothing";
}

TEST_F(VirtualClock, LoopsThatPollWithoutSleepingStillGetOn) {
    Sleep(1);
    const DWORD t0 = timeGetTime();
    int reads = 0;
    while (timeGetTime() - t0 < 3)
        ++reads;
    EXPECT_GE(reads, 2 * int(VIRTUAL_CLOCK_SPIN_UNITS)) << "a millisecond is many reads";
    EXPECT_LE(reads, 3 * int(VIRTUAL_CLOCK_SPIN_UNITS));

    const DWORD t1 = timeGetTime();
    int yields = 0;
    while (timeGetTime() == t1) {
        Sleep(0);
        ++yields;
    }
    EXPECT_LT(yields, int(VIRTUAL_CLOCK_SPIN_UNITS / VIRTUAL_CLOCK_YIELD_UNITS))
        << "yields count more";
    EXPECT_GT(yields, int(VIRTUAL_CLOCK_SPIN_UNITS / VIRTUAL_CLOCK_YIELD_UNITS) / 2);

    // A sleep starts the count again: a normal pass never drifts.
    const DWORD t2 = timeGetTime();
    for (int pass = 0; pass < 50; ++pass) {
        for (int i = 0; i < int(VIRTUAL_CLOCK_SPIN_UNITS) / 2; ++i)
            (void)timeGetTime();
        Sleep(8);
    }
    EXPECT_EQ(timeGetTime(), t2 + 400);
}

// Each pass of the frame timer is its 8 ms floor or the time the game slept, to the
// millisecond, however long the pass took for real.
TEST_F(VirtualClock, FrameTimerPassesFallOnFixedInstants) {
    CFrameTimer timer;
    timer.Start();
    timer.Resume(0);
    for (int pass = 0; pass < 5; ++pass) {
        if (pass == 2) usleep(40000); // a slow frame for real
        timer.Update(true, false);
        EXPECT_EQ(timer.m_dwLastElapsed, FRAME_MIN_PASS_MS) << pass;
        EXPECT_EQ(timer.m_fAccumulated, float(FRAME_MIN_PASS_MS));
    }
    Sleep(17); // a present's wait to its deadline
    timer.Update(true, false);
    EXPECT_EQ(timer.m_dwLastElapsed, 17u);
    timer.Step();
    EXPECT_EQ(timer.m_fStepTime, 17.0f);
}

} // namespace
