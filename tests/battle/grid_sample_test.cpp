// The sample battle on the board: the unit at the head of the AT bar is ordered to a chosen cell,
// walks its route round the rocks frame by frame with the battle's scripts running, turns to the
// enemy it means, pauses, and the AT bar orders the next actors. The battle screen's drawing is
// not built yet, so the frames are read back from the units' state.
#include "battle_fixture.h"

#include "battle/action_state.h"
#include "battle/at_bar.h"
#include "battle/damage_apply.h"
#include "battle/route_search.h"
#include "core/game_state.h"
#include "field/camera.h"
#include "render/vec_math.h"
#include <cmath>

namespace {

std::vector<int> BarOrder() {
    std::vector<int> r;
    for (const SATIcon* i : g_ActTurnWindow.m_apOrder)
        if ((i->wFlags & AT_ICON_IN_USE) && i->pUnit) r.push_back(i->pUnit->wNo);
    return r;
}

// Distance from p to the polyline of the route points (walked from the last to the first).
float DistanceToRoute(const float p[3], const std::vector<std::pair<float, float>>& pts) {
    float best = 1e9f;
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
        const float ax = pts[i].first, az = pts[i].second, bx = pts[i + 1].first,
                    bz = pts[i + 1].second;
        const float vx = bx - ax, vz = bz - az, len2 = vx * vx + vz * vz;
        float t = len2 > 0 ? ((p[0] - ax) * vx + (p[2] - az) * vz) / len2 : 0.0f;
        t = t < 0 ? 0 : t > 1 ? 1 : t;
        best = std::min(best, GetDistance2D(p[0], p[2], ax + t * vx, az + t * vz));
    }
    return best;
}

TEST_F(SampleBattle, AUnitWalksItsRouteTurnsAndTheBarOrdersTheNextActors) {
    ASSERT_TRUE(Enter()) << Log();
    CBattle& b = g_Battle;
    CActTurnWindow& bar = g_ActTurnWindow;
    g_Camera.Reset();
    g_GameState.dwState |= GS_FLAG_CAMERA_SCRIPT;
    auto frame = [&] {
        g_FrameTimer.m_fStepTime = 33.333332f;
        g_FrameTimer.m_dwPlayTime += 33;
        b.RunScriptFrame();
        for (int u = 0; u < BT_DISP_UNITS; ++u)
            if (IsUnitPresent(ChrWork[u])) StepUnitAction(&ChrWork[u]);
        bar.Update(33.333332f);
        UpdateATBonus(33.333332f); // the bar settles with its bonus markers
        g_Camera.UpdateCommands();
    };

    // The turn starts: the clock takes the smallest delay, the head of the bar acts.
    for (int f = 0; f < 20; ++f)
        frame();
    EXPECT_EQ(bar.AdvanceClock(), 8u);
    bar.Sort(true);
    ASSERT_EQ(bar.GetCurrentUnit(), 3) << "Mio has the smallest delay";
    SBtObjWork* mio = &ChrWork[3];
    EXPECT_EQ(mio->dwATDelay, 0u);

    // Ordered to (13, 7), facing the green jelly at (10, 11) when it gets there.
    mio->wActType = 1;
    mio->wMoveTarget = 9;
    mio->vTravelEnd[0] = 13.0f, mio->vTravelEnd[1] = 0.0f, mio->vTravelEnd[2] = 7.0f;
    SetActionState(ACT_STATE_MOVE, mio);
    frame(); // the walk starts: the route is searched
    std::vector<std::pair<float, float>> route = {{UnitPos(mio)[0], UnitPos(mio)[2]}};
    for (int i = mio->nRouteCount; i >= 0; --i)
        route.emplace_back(mio->anRoute[i][0], mio->anRoute[i][1]);
    const std::vector<std::pair<float, float>> expected = {{10, 3}, {10, 3}, {11, 3}, {12, 4},
                                                           {13, 5}, {13, 6}, {13, 7}};
    EXPECT_EQ(route, expected) << "round the rock at (11, 5) and (12, 5)";

    int frames = 0, atCorner = -1;
    float facingAtCorner = 0.0f;
    while (mio->wActState == ACT_STATE_MOVE && frames < 300) {
        frame();
        ++frames;
        const float* p = UnitPos(mio);
        EXPECT_LT(DistanceToRoute(p, expected), 1e-3f) << "frame " << frames;
        EXPECT_EQ(b.GetMapHitCell(static_cast<int>(p[0]), static_cast<int>(p[2])), 0);
        if (atCorner < 0 && p[0] > 12.4f) {
            atCorner = frames;
            facingAtCorner = g_BtDispWork[3].fFacing;
        }
    }
    ASSERT_EQ(mio->wActState, ACT_STATE_AFTER) << "arrived and pausing";
    // 1 + 1.41 + 1.41 + 1 + 1 cells at 4 cells a second: about 1.5 s, 44 frames.
    EXPECT_NEAR(frames, 44, 6);
    EXPECT_EQ(UnitPos(mio)[0], 13.0f);
    EXPECT_EQ(UnitPos(mio)[2], 7.0f);
    EXPECT_NEAR(facingAtCorner, 45.0f, 0.5f) << "walking the diagonal leg to (13, 5)";
    const float toJelly = GetAngle(11.0f - 7.0f, 10.0f - 13.0f);
    EXPECT_NEAR(g_BtDispWork[3].fFacing, toJelly, 0.01f) << "turned to the jelly";
    while (mio->wActState != ACT_STATE_IDLE && frames < 400) {
        frame();
        ++frames;
    }
    EXPECT_EQ(mio->wActState, ACT_STATE_IDLE) << "after its 800 ms pause";

    // The turn ends: its action's delay, its icon leaves the head, the clock runs on.
    AddATDelay(3, 20);
    const DWORD mioDelay = mio->dwATDelay;
    EXPECT_GT(mioDelay, 6u);
    bar.EndActor();
    bar.Add(mio);
    bar.Sort(false);
    EXPECT_EQ(bar.AdvanceClock(), 2u);
    bar.Refresh(true, false); // sorted with the head, every icon moving to its place
    for (int f = 0; f < 30; ++f)
        frame();
    EXPECT_TRUE(bar.m_bSettled);
    EXPECT_EQ(bar.GetCurrentUnit(), 0);
    EXPECT_EQ(BarOrder(), (std::vector<int>{0, 8, 10, 1, 9, 2, 3}))
        << "ties in their previous order; Mio last with " << mio->dwATDelay;
    int32_t x, y;
    CActTurnWindow::PlacePosition(6, &x, &y);
    EXPECT_EQ(bar.m_apOrder[6]->y, y) << "Mio's icon slid to the seventh place";
}

} // namespace
