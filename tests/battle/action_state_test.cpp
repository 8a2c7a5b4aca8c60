// Each action state run frame by frame through the dispatcher to its end state: idle, aria and
// its interruption, death (with the wait at a battle's end and a permanent vanish), move, retreat,
// running away, waiting and the pause after acting; DieInit, stopping and retargeting a craft.
#include "grid_fixture.h"

#include "battle/action_state.h"
#include "battle/damage_apply.h"
#include "battle/hit_delay.h"
#include "core/game_state.h"
#include "field/camera.h"

namespace {

// Runs one unit's state at a time with the fades, the play time and the camera commands, without
// the battle loop. The camera and the game state flags are global, so they are reset to keep one
// test from changing the timing of the next.
struct StateTest : GridTest {
    void SetUp() override {
        GridTest::SetUp();
        g_Camera.Reset();
        g_GameState.dwState = 0;
    }
    void TearDown() override {
        g_Camera.Reset();
        GridTest::TearDown();
    }
    // Frames (20 ms) until pred holds, at most limit; -1 when it never does.
    template <class P> static int Frames(SBtObjWork* u, P pred, int limit = 2000) {
        // Counting starts at 1 and the condition is checked after the step, so the result includes
        // the frame in which it came true. At least one frame runs, and a condition that is simply
        // true advances the unit by exactly one.
        for (int f = 1; f <= limit; ++f) {
            StepUnitAction(u);
            UpdateUnitFades(20.0f);          // as the battle loop steps them
            g_FrameTimer.m_dwPlayTime += 20; // the camera's clock
            g_Camera.UpdateCommands();
            if (pred()) return f;
        }
        return -1;
    }
};

TEST_F(StateTest, SetterKeepsTheLastStateOtherThanTheDamageReaction) {
    SBtObjWork* u = Unit(0, SIDE_PARTY, 4.0f, 4.0f);
    // Step 7 stands for progress in the state being left. The setter must copy it to wPrevAlgoStep
    // before it starts the new state at step 0.
    u->wAlgoStep = 7;
    SetActionState(ACT_STATE_ARIA, u);
    EXPECT_EQ(u->wPrevActState, ACT_STATE_ARIA);
    EXPECT_EQ(u->wPrevAlgoStep, 7);
    EXPECT_EQ(u->wAlgoStep, 0);
    SetActionState(ACT_STATE_DAMAGE, u);
    EXPECT_EQ(u->wActState, ACT_STATE_DAMAGE);
    // The damage reaction does not overwrite the remembered state, so the interrupted aria can
    // still be told afterwards.
    EXPECT_EQ(u->wPrevActState, ACT_STATE_ARIA);
    EXPECT_EQ(u->bActionOver, 0);
    SetActionState(ACT_STATE_AFTER, u);
    EXPECT_EQ(u->bActionOver, 1);
}

TEST_F(StateTest, WaitAndAfterActionReturnToIdleOnTime) {
    SBtObjWork* u = Unit(0, SIDE_PARTY, 4.0f, 4.0f);
    SetActionState(ACT_STATE_WAIT, u);
    // 500 ms are 25 frames of 20 ms, plus one more frame, 26 in all. The pause after acting
    // likewise takes 40 + 1 frames.
    EXPECT_EQ(Frames(u, [&] { return u->wActState == ACT_STATE_AFTER; }), 1 + 500 / 20);
    EXPECT_EQ(Frames(u, [&] { return u->wActState == ACT_STATE_IDLE; }), 1 + 800 / 20);
    Frames(u, [] { return true; });
    EXPECT_EQ(u->wAlgoStep, 1) << "idle started its motion";
    // A unit that cannot act stands still.
    SetActionState(ACT_STATE_IDLE, u);
    // The condition is set before the first idle frame, so the step staying at 0 means that the
    // idle motion was not started.
    u->dwCondMask |= CONDITION_DEAD;
    Frames(u, [] { return true; });
    EXPECT_EQ(u->wAlgoStep, 0);
}

TEST_F(StateTest, AriaWaitsForItsSignalAndAHitMakesItStartAgain) {
    SBtObjWork* u = Unit(0, SIDE_PARTY, 4.0f, 4.0f);
    u->wActType = 2;
    SetActionState(ACT_STATE_ARIA, u);
    // A condition that is never true runs the full 30 frames, and the expected -1 is the normal
    // result here.
    EXPECT_EQ(Frames(
                  u, [] { return false; }, 30),
              -1);
    EXPECT_EQ(u->wAlgoStep, 1) << "no signal 1 yet";
    EXPECT_TRUE(g_GameState.dwState & GS_FLAG_CAMERA_SCRIPT);
    // The signal is put straight into the queue of the thread instead of coming from a running
    // script. From then on the aria needs 1000 ms, 50 frames, to get to step 3.
    g_Battle.m_aBlock[0].thread[2].signals.Push(1);
    const int f = Frames(u, [&] { return u->wAlgoStep == 3; });
    EXPECT_EQ(f, 1000 / 20) << "the signal's frame counts";
    EXPECT_EQ(u->bActionOver, 1);
    // Damaged while casting: the aria plays again and does not finish by itself.
    u->wAlgoStep = ALGO_STEP_INTERRUPTED;
    // The same signal that finished the aria before is given again, but now the unit is in the
    // interrupted step. It moves on by one step and stays there for 200 frames, 4000 ms, four
    // times what the normal aria needed.
    g_Battle.m_aBlock[0].thread[2].signals.Push(1);
    EXPECT_EQ(Frames(
                  u, [&] { return u->wAlgoStep == 3; }, 200),
              -1);
    EXPECT_EQ(u->wAlgoStep, ALGO_STEP_INTERRUPTED + 1);
    EXPECT_EQ(u->wActState, ACT_STATE_ARIA);
}

TEST_F(StateTest, DeathWaitsLongerWhenItEndsTheBattle) {
    g_GameState.dwState |= GS_FLAG_CAMERA_SCRIPT; // the battle camera runs by commands
    auto die = [&](bool last) {
        // Each death starts from the same camera: one already on the unit would skip the
        // camera's move.
        g_Camera.Reset();
        ResetAllUnits();
        Unit(0, SIDE_PARTY, 2.0f, 2.0f);
        SBtObjWork* e = Unit(8, SIDE_ENEMY, 8.0f, 8.0f);
        // With unit 9 on the board an enemy remains after the death. Without it the dying unit is
        // the last enemy, which is the only difference between the two runs.
        if (!last) Unit(9, SIDE_ENEMY, 10.0f, 8.0f);
        e->stLive.dwHp = 0;
        SetActionState(ACT_STATE_DEATH, e);
        return Frames(e, [&] { return !IsUnitPresent(ChrWork[8]); });
    };
    const int normal = die(false), last = die(true);
    // Frames gives -1 on a timeout, and that must not enter the subtraction below.
    ASSERT_GT(normal, 0);
    EXPECT_EQ(last - normal, 500 / 20) << "the extra 500 ms";
    // A kept unit stays, dead.
    SBtObjWork* p = Unit(1, SIDE_PARTY, 4.0f, 4.0f);
    // With this flag the record is not removed at the end of the death: the unit is marked dead
    // and returns to idle, and it still counts among the fallen party members.
    p->wFlags2 |= UNIT2_KEPT_AFTER_DEATH;
    p->stLive.dwHp = 0;
    SetActionState(ACT_STATE_DEATH, p);
    ASSERT_GT(Frames(p, [&] { return HasCondition(p, CONDITION_DEAD); }), 0);
    EXPECT_TRUE(IsUnitPresent(*p));
    EXPECT_EQ(p->wActState, ACT_STATE_IDLE);
    EXPECT_EQ(g_Battle.m_byFallenParty, 1);
}

TEST_F(StateTest, PermanentVanishSkipsTheFall) {
    g_GameState.dwState |= GS_FLAG_CAMERA_SCRIPT;
    SBtObjWork* e = Unit(8, SIDE_ENEMY, 8.0f, 8.0f);
    e->wFlags2 |= UNIT2_KEPT_AFTER_DEATH;
    // The vanish is entered both in the condition slot, with its count kind, and in the unit's
    // combined mask. HP is left alone, so the death state itself has to bring it to 0.
    e->aCond[0].dwMask = CONDITION_VANISH;
    e->aCond[0].byCountKind = 4;
    e->dwCondMask = CONDITION_VANISH;
    SetActionState(ACT_STATE_DEATH, e);
    ASSERT_GT(Frames(e, [&] { return e->wActState == ACT_STATE_IDLE; }), 0);
    EXPECT_EQ(e->bDown, 1);
    EXPECT_EQ(e->stLive.dwHp, 0u);
    EXPECT_TRUE(HasCondition(e, CONDITION_DEAD));
    EXPECT_EQ(g_BtDispWork[8].wLastMotion, BT_NO_MOTION) << "no fall motion started";
}

TEST_F(StateTest, DieInitDrainsForTheAttackerAndLeavesTheBar) {
    SBtObjWork* a = Unit(0, SIDE_PARTY, 2.0f, 2.0f);
    a->awQuartz[0] = QUARTZ_DRAIN_ON_KILL;
    a->stLive.dwHp = 500;
    SBtObjWork* e = Unit(8, SIDE_ENEMY, 8.0f, 8.0f);
    // The last attacker is the one credited with the kill: its quartz gives 2 % of 1000, so 500 HP
    // become 520. The link from unit 9 and the bar's icon are set up so that their removal can be
    // seen.
    e->byLastAttacker = 0;
    Unit(9, SIDE_ENEMY, 9.0f, 8.0f)->wLinkUnit = 8;
    g_ActTurnWindow.Init(true);
    DieInit(e);
    EXPECT_EQ(a->stLive.dwHp, 520u) << "2 % of 1000";
    EXPECT_EQ(e->bDown, 1);
    EXPECT_EQ(ChrWork[9].wLinkUnit, BT_NO_UNIT);
    EXPECT_EQ(g_ActTurnWindow.FindIcon(e, false), nullptr);
    // DieInit may be entered twice for the same death. The second call must not pay the drain
    // again, which would give 540.
    DieInit(e);
    EXPECT_EQ(a->stLive.dwHp, 520u) << "only once";
}

TEST_F(StateTest, MoveWalksToThePlannedCellThenPauses) {
    SBtObjWork* u = Unit(0, SIDE_PARTY, 2.0f, 8.0f);
    u->vTravelEnd[0] = 6.0f, u->vTravelEnd[2] = 9.0f;
    SetActionState(ACT_STATE_MOVE, u);
    ASSERT_GT(Frames(u, [&] { return u->wActState == ACT_STATE_AFTER; }), 0);
    // Exact comparison is meant: the walk has to finish on the planned point itself, not a
    // fraction of a step before or beyond it.
    EXPECT_EQ(UnitPos(u)[0], 6.0f);
    EXPECT_EQ(UnitPos(u)[2], 9.0f);
    EXPECT_EQ(u->bActionOver, 1);
}

TEST_F(StateTest, RetreatReachesTheSafestCellAndWaits) {
    Unit(0, SIDE_PARTY, 2.0f, 2.0f);
    SBtObjWork* e = Unit(8, SIDE_ENEMY, 4.0f, 4.0f);
    // The delay starts at 0, so the value found at the end can only come from the retreat, which
    // charges the wait of action 4.
    e->dwATDelay = 0;
    SetActionState(ACT_STATE_RETREAT, e);
    ASSERT_GT(Frames(e, [&] { return e->wActState == ACT_STATE_RETREATED; }), 0);
    EXPECT_EQ(e->wAlgoStep, 1);
    // Cells run from 0 to 16. Seen from (2, 2), the corner (16, 16) is about 19.8 away, while (16,
    // 0) and (0, 16) are only about 14.1.
    EXPECT_EQ(UnitPos(e)[0], 16.0f) << "the corner farthest from the party unit";
    EXPECT_EQ(UnitPos(e)[2], 16.0f);
    EXPECT_EQ(e->dwATDelay, GetATDelay(e, GetActionFields(GetMagicData(4)).wDelay));
}

TEST_F(StateTest, EscapingWithOnePartyUnitTakesTheWholeParty) {
    Unit(0, SIDE_PARTY, 2.0f, 2.0f);
    Unit(1, SIDE_PARTY, 4.0f, 2.0f);
    SBtObjWork* e = Unit(8, SIDE_ENEMY, 8.0f, 8.0f);
    // The call names unit 1 only, yet unit 0 starts running too, while the enemy stays idle.
    StartRunAway(&ChrWork[1]);
    EXPECT_EQ(ChrWork[0].wActState, ACT_STATE_RUN_AWAY);
    EXPECT_EQ(ChrWork[1].wActState, ACT_STATE_RUN_AWAY);
    EXPECT_EQ(e->wActState, ACT_STATE_IDLE);
    EXPECT_EQ(g_Battle.m_bPartyEscaped, 1);
    ASSERT_GT(Frames(&ChrWork[0], [] { return ChrWork[0].wActState == ACT_STATE_AFTER; }), 0);
    EXPECT_TRUE(IsUnitPresent(ChrWork[0])) << "party records stay";
    // An enemy runs for itself and its record is removed at the end, unlike the party's, so the
    // wait is for the missing unit and not for a state.
    StartRunAway(e);
    ASSERT_GT(Frames(e, [&] { return !IsUnitPresent(*e); }), 0);
    EXPECT_EQ(g_Battle.m_bEnemyRanAway, 1);
}

TEST_F(StateTest, StopAndRetargetAPreparedCraft) {
    SBtObjWork* a = Unit(0, SIDE_PARTY, 2.0f, 8.0f, 0.5f, ACT_MELEE);
    a->wActType = 3;
    a->stLive.anStat[6] = 3;          // MOV
    Unit(8, SIDE_ENEMY, 14.0f, 8.0f); // moved out of reach
    Unit(9, SIDE_ENEMY, 4.0f, 8.0f);
    a->awTarget[0] = 8, a->byTargetCount = 1;
    SetActionState(ACT_STATE_CHARGE, a);
    // The stored target is 12 cells away and unit 9 only 2, so the craft is moved to unit 9 and
    // the charge goes on. The actor turns toward +x, which is a facing of 90.
    CheckCraftTarget(a);
    EXPECT_EQ(a->awTarget[0], 9) << "a new target in reach";
    EXPECT_EQ(a->wActState, ACT_STATE_CHARGE);
    EXPECT_EQ(a->pDisp->fFacing, 90.0f) << "turned to it";
    // Unit 9 is now 10 cells away and unit 8 still 12. With no substitute left the check drops the
    // charge and clears the remembered state as well.
    SetUnitPos(&ChrWork[9], 12.0f, 0.0f, 8.0f);
    CheckCraftTarget(a);
    EXPECT_EQ(a->wActState, ACT_STATE_IDLE) << "none left: the charge is cancelled";
    EXPECT_EQ(a->wPrevActState, 0);
    // The state is written directly, because going through the setter would also change the step
    // and the other fields it keeps.
    a->wActState = ACT_STATE_DAMAGE;
    StopUnitAction(a, true);
    EXPECT_EQ(a->wActState, ACT_STATE_DAMAGE) << "a reaction is not cut short";
}

} // namespace
