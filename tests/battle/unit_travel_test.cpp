// The timed travels: jump times against the parabola, the short way round, walking a route,
// whole-millisecond slides, knock-back landings at walls and units, and the orbit.
#include "grid_fixture.h"

#include "battle/unit_travel.h"
#include <cmath>

namespace {

// Frames until the step reports done (done == the step's end value), at most limit.
template <class F> int Frames(F step, int done, int limit = 10000) {
    // Counts from 1, so a step that is done on its first call gives 1 and a positive result means
    // it finished.
    for (int f = 1; f <= limit; ++f)
        if (step() == done) return f;
    // Running out of frames gives -1, so a travel that never ends fails its test instead of
    // hanging it.
    return -1;
}

TEST_F(GridTest, JumpTimesFollowTheParabola) {
    SBtObjWork* u = Unit(0, SIDE_PARTY, 4.0f, 4.0f);
    struct Case {
        float h, s, dy;
    };
    for (const Case& c : {Case{1, 1, 0}, Case{1, 1, -1}, Case{2, 0.5f, 1.5f}, Case{1, 2, -3}}) {
        SetUnitPos(u, 4.0f, 0.0f, 4.0f);
        const float end[3] = {6.0f, c.dy, 4.0f};
        const int32_t ms = StartJump(u, end, c.h, c.s);
        // The later root of V T - g T^2 / 2 = dy.
        const double g = c.s * 9.81, V = std::sqrt(2 * g * c.h);
        // For h = 1, s = 1, dy = 0: V = sqrt(19.62) = 4.429 and T = 2 * 4.429 / 9.81 = 0.903 s, or
        // 903 ms. With dy = -1 the root is sqrt(39.24) = 6.264 and T grows to 1.090 s.
        const double T = (V + std::sqrt(V * V - 2 * g * c.dy)) / g;
        EXPECT_NEAR(ms, T * 1000, 1.0) << c.h << " " << c.s << " " << c.dy;
        // The apex is reached half way up, and the jump lands on the end point.
        g_FrameTimer.m_fStepTime = static_cast<float>(V / g * 1000);
        // One step of V / g seconds ends exactly at the apex. StepJump returns 1 while in the air
        // and 0 on landing, the reverse of the walk, slide, knock-back and orbit steps.
        EXPECT_EQ(StepJump(u, c.s), 1);
        EXPECT_NEAR(UnitPos(u)[1], c.h, 1e-3);
        g_FrameTimer.m_fStepTime = 20.0f;
        EXPECT_GT(Frames([&] { return StepJump(u, c.s); }, 0), 0);
        // The comparison is exact: the last step must put the unit on the end point itself, not on
        // the last point of the curve.
        EXPECT_EQ(UnitPos(u)[0], 6.0f);
        EXPECT_EQ(UnitPos(u)[1], c.dy);
    }
    SetUnitPos(u, 4.0f, 0.0f, 4.0f);
    const int32_t flat = StartJump(u, nullptr, 1.0f, 1.0f);
    const float lower[3] = {4.0f, -1.0f, 4.0f};
    EXPECT_GT(StartJump(u, lower, 1.0f, 1.0f), flat) << "a lower end point lasts longer";
}

// With h = 0.5 and dy = 2, V * V - 2 * g * dy is 9.81 - 39.24, which has no real root. Raised to
// 2, the height equals dy, the root is zero and the jump ends at its apex after about 639 ms.
TEST_F(GridTest, JumpHigherThanItsHeightRisesToTheEnd) {
    SBtObjWork* u = Unit(0, SIDE_PARTY, 4.0f, 4.0f);
    const float end[3] = {4.0f, 2.0f, 5.0f};
    const int32_t ms = StartJump(u, end, 0.5f, 1.0f);
    EXPECT_NEAR(ms, std::sqrt(2 * 2.0 / 9.81) * 1000, 1.0) << "the height is raised to 2";
    float top = 0.0f;
    EXPECT_GT(Frames(
                  [&] {
                      const int r = StepJump(u, 1.0f);
                      top = std::max(top, UnitPos(u)[1]);
                      return r;
                  },
                  0),
              0);
    EXPECT_TRUE(std::isfinite(top));
    EXPECT_EQ(UnitPos(u)[1], 2.0f);
}

TEST_F(GridTest, TurnTakesTheShortWay) {
    SBtObjWork* u = Unit(0, SIDE_PARTY, 4.0f, 4.0f);
    u->pDisp->fFacing = 350.0f;
    StartTurn(u, 10.0f, 20.0f);
    // The short way from 350 to 10 is 20 degrees, 1000 ms at 20 degrees a second; the long way
    // would be 340 degrees and 17000 ms.
    EXPECT_EQ(u->nTravelTime, 1000);
    g_FrameTimer.m_fStepTime = 100.0f;
    int frames = 0;
    while (StepTurn(u, false) == 0) {
        const float f = u->pDisp->fFacing;
        // While turning, the facing may run past 360 without wrapping; only the finished turn
        // stores the plain 10.
        EXPECT_TRUE(f >= 350.0f && f <= 370.0f) << f;
        ++frames;
    }
    // Nine steps of 100 ms report 0 and the tenth completes the turn, so it is not counted.
    EXPECT_EQ(frames, 9);
    EXPECT_EQ(u->pDisp->fFacing, 10.0f);
    StartTurn(u, 200.0f, 0.0f);
    EXPECT_EQ(u->pDisp->fFacing, 200.0f) << "speed 0 turns at once";
}

TEST_F(GridTest, WalkFollowsTheRouteAndArrives) {
    SBtObjWork* u = Unit(0, SIDE_PARTY, 2.0f, 8.0f);
    const float to[3] = {5.0f, 0.0f, 8.0f};
    StartWalkTo(u, to);
    const int frames = Frames(
        [&] {
            const int r = StepWalk(u);
            // The arriving frame is left out; until then the unit must keep to its row and face
            // along it.
            if (!r) {
                EXPECT_NEAR(UnitPos(u)[2], 8.0f, 1e-4);
                EXPECT_EQ(u->pDisp->fFacing, 90.0f) << "facing +x";
            }
            return r;
        },
        1);
    EXPECT_EQ(UnitPos(u)[0], 5.0f);
    EXPECT_EQ(UnitPos(u)[2], 8.0f);
    // 3 cells at 4 cells a second: 750 ms in 20 ms frames, and one frame per route point.
    EXPECT_NEAR(frames, 750 / 20 + 4, 2);
    // Footsteps: a footfall frame plays once until another kind of frame comes.
    EXPECT_EQ(u->bFootstep, 1);
}

TEST_F(GridTest, WalkWithNoRouteStillFinishes) {
    SBtObjWork* u = Unit(0, SIDE_PARTY, 2.0f, 8.0f);
    // Closes column 6 for z from 0 to 16, between the start at x = 2 and the goal at x = 9.
    for (int z = 0; z < 17; ++z)
        Block(6, z);
    const float to[3] = {9.0f, 0.0f, 8.0f};
    StartWalkTo(u, to);
    EXPECT_GT(Frames([&] { return StepWalk(u); }, 1, 100), 0);
    EXPECT_EQ(UnitPos(u)[0], 2.0f) << "the route ran out where it started";
}

TEST_F(GridTest, SlideAdvancesByWholeMilliseconds) {
    SBtObjWork* u = Unit(0, SIDE_PARTY, 2.0f, 8.0f);
    StartSlide(u, 3.0f, 0.0f, 8.0f, 10.0f); // 100 ms
    g_FrameTimer.m_fStepTime = 0.9f;
    // Each 0.9 ms frame counts as 0 ms and the fraction is not carried over: 1000 frames add up to
    // 900 ms, yet the 100 ms slide never moves.
    EXPECT_EQ(Frames([&] { return StepSlide(u); }, 1, 1000), -1);
    EXPECT_EQ(UnitPos(u)[0], 2.0f);
    g_FrameTimer.m_fStepTime = 10.5f;
    // 10.5 ms counts as 10, so ten frames make up the 100 ms.
    EXPECT_EQ(Frames([&] { return StepSlide(u); }, 1), 10);
    EXPECT_EQ(UnitPos(u)[0], 3.0f);
}

TEST_F(GridTest, KnockBackLandsOnTheFarthestOpenCell) {
    struct Case {
        const char* what;
        float x, z, angle;
        int cells;
        int lx, lz;
    };
    // A size-1 unit: the outermost ring is closed to it; units 1 and 2 stand at (8, 10), (8, 11).
    const Case cases[] = {
        {"into the edge: the last open cell before it", 14, 8, 90, 4, 15, 8},
        {"away from the edge", 14, 8, 270, 2, 12, 8},
        {"diagonal", 8, 4, 45, 2, 10, 6},
        {"350 degrees is straight +z", 4, 4, 350, 2, 4, 6},
        {"units on every cell: stays", 8, 8, 0, 3, 8, 8},
        {"no cells", 8, 4, 90, 0, 8, 4},
    };
    for (const Case& c : cases) {
        // Clears the unit pushed in the case before, so that it cannot stand in the way of this
        // one.
        ResetAllUnits();
        SBtObjWork* u = Unit(0, SIDE_PARTY, c.x, c.z, 1.0f);
        u->stLive.anStat[6] = 1; // MOV is lifted for the push
        Unit(1, SIDE_PARTY, 8.0f, 10.0f, 0.5f);
        Unit(2, SIDE_PARTY, 8.0f, 11.5f, 0.5f);
        StartKnockBack(u, c.angle, c.cells, 200);
        // The lift is over when StartKnockBack returns, before the first step of the slide.
        EXPECT_EQ(u->stLive.anStat[6], 1) << c.what;
        // The flag is set even when the unit stays where it is, and the finishing step clears it.
        EXPECT_TRUE(u->wFlags2 & UNIT2_AT_DESTINATION) << c.what;
        EXPECT_GT(Frames([&] { return StepKnockBack(u); }, 1), 0) << c.what;
        EXPECT_EQ(UnitPos(u)[0], c.lx) << c.what;
        EXPECT_EQ(UnitPos(u)[2], c.lz) << c.what;
        EXPECT_FALSE(u->wFlags2 & UNIT2_AT_DESTINATION) << c.what;
        EXPECT_EQ(u->nTravelTime, -1);
    }
    ResetAllUnits();
    SBtObjWork* u = Unit(0, SIDE_PARTY, 4.0f, 4.0f);
    StartKnockBack(u, 0.0f, 2, 0);
    EXPECT_EQ(UnitPos(u)[2], 6.0f) << "duration 0 lands at once";
    // A knock-back that is already over still reports done, so a caller waiting on the step does
    // not hang.
    EXPECT_EQ(StepKnockBack(u), 1);
    StartKnockBack(u, 0.0f, 2, -1);
    EXPECT_EQ(StepKnockBack(u), 1);
    EXPECT_EQ(UnitPos(u)[2], 6.0f) << "-1: no knock-back";
}

TEST_F(GridTest, OrbitCirclesTheCentre) {
    SBtObjWork* u = Unit(0, SIDE_PARTY, 10.0f, 8.0f);
    // A sweep of 0 degrees is refused with 0.
    EXPECT_EQ(StartOrbit(u, 8.0f, 0.0f, 8.0f, 0.0f, 1.0f), 0);
    ASSERT_EQ(StartOrbit(u, 8.0f, 0.0f, 8.0f, 90.0f, 3.14159265f), 1);
    // The speed is measured along the arc: a quarter of a circle of radius 2 is pi long, so at pi
    // a second it takes 1000 ms.
    EXPECT_NEAR(u->nTravelTime, 1000, 1);
    g_FrameTimer.m_fStepTime = 50.0f;
    const int frames = Frames(
        [&] {
            const int r = StepOrbit(u);
            const float* p = UnitPos(u);
            EXPECT_NEAR(GetDistance2D(p[0], p[2], 8.0f, 8.0f), 2.0f, 1e-3);
            return r;
        },
        1);
    EXPECT_EQ(frames, 20);
    // A positive sweep goes from +x toward -z: (10, 8) ends at (8, 6).
    EXPECT_NEAR(UnitPos(u)[0], 8.0f, 1e-4);
    EXPECT_NEAR(UnitPos(u)[2], 6.0f, 1e-4);
}

} // namespace
