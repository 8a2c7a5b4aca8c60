// Present pacing on a simulated clock: frames no faster than the refresh, without sleeping where
// vertical sync already holds the swap back.
#include "platform/present_pacing.h"
#include <gtest/gtest.h>

namespace {
// A loop that would present every `work` ms: returns the frames shown in `total` ms.
int RunLoop(CPresentPacer& p, double work, double swapBlocksTo, double total) {
    double now = 0;
    int frames = 0;
    while (now < total) {
        now += work;
        now += p.WaitBeforeSwap(now);
        // A kept vsync holds the swap to the next multiple of the refresh.
        if (swapBlocksTo > 0) now = (double)((long long)(now / swapBlocksTo) + 1) * swapBlocksTo;
        p.SwapDone(now);
        ++frames;
    }
    return frames;
}
} // namespace

TEST(PresentPacing, WithoutVsyncSleepsToDeadlinesAPeriodApart) {
    CPresentPacer p;
    p.Reset(16.0, false);
    EXPECT_TRUE(p.Sleeping());
    EXPECT_EQ(p.WaitBeforeSwap(0), 0) << "the first frame starts the cadence";
    p.SwapDone(0);
    EXPECT_DOUBLE_EQ(p.WaitBeforeSwap(2), 14);
    p.SwapDone(16);
    EXPECT_DOUBLE_EQ(p.WaitBeforeSwap(20), 12) << "the next deadline, not 16 after the last";
    p.SwapDone(32);
    EXPECT_EQ(p.WaitBeforeSwap(40), 8);
    // A frame late by more than a period starts again at once and is not hurried after.
    EXPECT_EQ(p.WaitBeforeSwap(100), 0);
    EXPECT_DOUBLE_EQ(p.WaitBeforeSwap(101), 15);
    // The idle title's 8.5 ms loop shows a frame per refresh, no more.
    p.Reset(1000.0 / 60, false);
    EXPECT_NEAR(RunLoop(p, 8.5, 0, 10000), 600, 2);
}

TEST(PresentPacing, KeptVsyncIsLeftAloneIgnoredVsyncIsPaced) {
    CPresentPacer kept;
    kept.Reset(1000.0 / 60, true);
    EXPECT_FALSE(kept.Sleeping());
    EXPECT_NEAR(RunLoop(kept, 8.5, 1000.0 / 60, 10000), 600, 2);
    EXPECT_FALSE(kept.Sleeping()) << "no sleep where the swap waits itself";
    // A slow loop under vsync is not taken for ignored vsync either.
    kept.Reset(1000.0 / 60, true);
    RunLoop(kept, 25, 1000.0 / 60, 3000);
    EXPECT_FALSE(kept.Sleeping());

    CPresentPacer ignored;
    ignored.Reset(1000.0 / 60, true);
    int frames = RunLoop(ignored, 8.5, 0, 10000);
    EXPECT_TRUE(ignored.Sleeping());
    // A probe's worth of fast frames at most, then one frame per refresh.
    EXPECT_LE(frames, 600 + CPresentPacer::kProbeFrames);
    EXPECT_GE(frames, 590);
}
