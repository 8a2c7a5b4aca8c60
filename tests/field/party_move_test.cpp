// The leader on the sample village: keys relative to the camera, the step, the wall, the ledge,
// the ramp, the pool; the followers on the trail; the talk target and the encounter search.
#include "field/field_fixture.h"
#include "field/pending.h"
#include "render/vec_math.h"
#include "script/script.h"
#include <cmath>
#include <cstring>

namespace {

using MoveTest = FieldFixture;

TEST_F(MoveTest, KeyDirectionsFollowTheTable) {
    const struct {
        DWORD bits;
        int offset;
    } cases[] = {{BTN_UP, 0},
                 {BTN_DOWN, 180},
                 {BTN_UP | BTN_DOWN, -1},
                 {BTN_UP | BTN_DOWN | BTN_RIGHT, 90},
                 {BTN_UP | BTN_DOWN | BTN_LEFT, 270},
                 {BTN_DIRECTIONS, -1},
                 {BTN_UP | BTN_RIGHT, 45},
                 {BTN_DOWN | BTN_LEFT, 225}};
    for (const auto& c : cases)
        EXPECT_EQ(GetKeyDirectionOffset(c.bits), c.offset) << c.bits;
}

TEST_F(MoveTest, KeysWalkRelativeToTheCameraAndTheAuxButtonRuns) {
    Place(-2, 0, -10);
    g_GameState.camera.fYaw = 90.4f; // up walks towards +x, rounded to a whole degree
    Walk(BTN_UP, 1);
    EXPECT_FLOAT_EQ(g_GameState.chr[0].fDirection, 90.0f);
    EXPECT_FLOAT_EQ(g_GameState.chr[0].fSpeed, SPEED_WALK);
    EXPECT_NEAR(X(), -2.0f + kStep * SPEED_WALK * 0.1f, 1e-4);
    EXPECT_NEAR(Z(), -10.0f, 1e-4);
    g_GameState.camera.fYaw = 300.5f;
    Walk(BTN_RIGHT | BTN_AUX, 1); // 390.5 -> 30.5 -> 31
    EXPECT_FLOAT_EQ(g_GameState.chr[0].fDirection, 31.0f);
    EXPECT_FLOAT_EQ(g_GameState.chr[0].fSpeed, SPEED_RUN);
    g_Config.DefaultRun = 1;
    Walk(BTN_UP | BTN_AUX, 1);
    EXPECT_FLOAT_EQ(g_GameState.chr[0].fSpeed, SPEED_WALK);
    EXPECT_EQ(Actor(0).wChipBase, 0);
    Walk(BTN_UP, 1);
    EXPECT_FLOAT_EQ(g_GameState.chr[0].fSpeed, SPEED_RUN);
    EXPECT_EQ(Actor(0).wChipBase, 1) << "the running chip";
    // The first three floats of the block follow the leader.
    float copy[3];
    std::memcpy(copy, &g_GameState, sizeof copy);
    EXPECT_EQ(copy[0], X());
    EXPECT_EQ(copy[2], Z());
}

TEST_F(MoveTest, TheLeaderClimbsTheStep) {
    Place(-6, 0, 2);
    ASSERT_FLOAT_EQ(Y(), 0.0f);
    Walk(BTN_UP, 30); // 30 x 0.1833 = 5.5: onto the step (z 4 to 8)
    EXPECT_NEAR(Z(), 2.0f + 30 * kStep * SPEED_WALK * 0.1f, 1e-3);
    EXPECT_FLOAT_EQ(Y(), 0.5f);
    EXPECT_TRUE(Actor(0).wFlags & ACTOR_FLAG_ON_GROUND);
}

TEST_F(MoveTest, TheLeaderStopsAtTheWall) {
    Place(4, 0, -5);
    for (int i = 0; i < 40; ++i) {
        Walk(BTN_UP, 1);
        if (X() > -0.5f && X() < 8.5f) {
            // The sphere (0.5 round a centre 1.25 above the feet) meets the wall's top edge.
            ASSERT_LT(Z(), -2.0f - 0.43f) << "step " << i;
        }
    }
    EXPECT_FLOAT_EQ(X(), 4.0f);
    EXPECT_GT(Z(), -2.5f) << "walked up to it";
    EXPECT_FLOAT_EQ(Y(), 0.0f);
}

TEST_F(MoveTest, TheLedgeIsTooHighToClimbAndTheLeaderFallsFromIt) {
    Place(-13, 0, 2);
    Walk(BTN_UP, 30);
    EXPECT_LT(Z(), 4.0f - 0.2f) << "0.8 is above the 0.75 a step may be";
    EXPECT_FLOAT_EQ(Y(), 0.0f);

    Place(-13, 0.8f, 6, 180.0f);
    ASSERT_FLOAT_EQ(Y(), 0.8f);
    bool midAir = false, landed = false;
    for (int i = 0; i < 30 && !landed; ++i) {
        Walk(BTN_DOWN, 1);
        if (Y() > 0.01f && Y() < 0.79f) {
            midAir = true;
            EXPECT_TRUE(g_GameState.chr[0].wFlags & CHR_FLAG_FALLING);
        }
        landed = Y() == 0.0f;
    }
    EXPECT_TRUE(midAir) << "the fall takes more than a step";
    EXPECT_TRUE(landed);
    EXPECT_FALSE(g_GameState.chr[0].wFlags & CHR_FLAG_FALLING);
    EXPECT_LT(Z(), 4.0f);
}

TEST_F(MoveTest, TheLeaderWalksUpTheRamp) {
    Place(6, 0, 6, 90.0f);
    float last = 0.0f;
    for (int i = 0; i < 50; ++i) {
        Walk(BTN_RIGHT, 1);
        ASSERT_GE(Y(), last - 1e-4f) << i;
        last = Y();
        if (X() > 8.5f && X() < 13.5f) {
            EXPECT_NEAR(Y(), (X() - 8.0f) / 6.0f, 0.02f) << X();
        }
    }
    EXPECT_GT(X(), 14.5f);
    EXPECT_FLOAT_EQ(Y(), 1.0f);
}

TEST_F(MoveTest, WalkingIntoThePoolSplashes) {
    InitChrMotion(&g_WalkEffects);
    g_WalkEffects.fWaterHeight = -0.2f;
    Place(12, 0, -10, 180.0f);
    Walk(BTN_DOWN, 2);
    EXPECT_EQ(g_WalkEffects.awFootstep[0], 26);
    Walk(BTN_DOWN, 23);
    EXPECT_FLOAT_EQ(Y(), -1.0f) << "in the pool";
    EXPECT_LT(Z(), -12.5f);
    // The leader's own step picks the water sounds for its footsteps (the followers behind, still
    // on dry ground, pick the dry ones for theirs).
    g_dwButtonHold = BTN_DOWN;
    MoveChr(&g_GameState.chr[0], 0);
    EXPECT_EQ(g_WalkEffects.awFootstep[0], 34);
    EXPECT_EQ(g_WalkEffects.awFootstep[3], 37);
}

TEST_F(MoveTest, FollowersTakeTheTrailPointsOfTheirDelay) {
    Place(-2, 0, -10);
    Walk(BTN_UP, 30);
    // Four members: 205 ms a follower. The trail clock stands at 30 x 33 = 990.
    ASSERT_EQ(g_FrameTimer.m_dwTrailTime, 990u);
    const float d = kStep * SPEED_WALK * 0.1f;
    EXPECT_NEAR(Z(1), -10.0f + (23.0f + 26.0f / 33.0f) * d, 1e-3); // 785 ms
    EXPECT_NEAR(Z(2), -10.0f + (17.0f + 19.0f / 33.0f) * d, 1e-3); // 580 ms
    EXPECT_NEAR(Z(3), -10.0f + (11.0f + 12.0f / 33.0f) * d, 1e-3); // 375 ms (trunc 615)
    EXPECT_FLOAT_EQ(X(3), -2.0f);
    EXPECT_FLOAT_EQ(Actor(1).fDirection, 0.0f);
    // Standing still pushes nothing: the followers keep their places.
    const float z1 = Z(1);
    Walk(0, 10);
    EXPECT_EQ(g_FrameTimer.m_dwTrailTime, 990u);
    EXPECT_FLOAT_EQ(Z(1), z1);
    EXPECT_FLOAT_EQ(GetFollowDelay(3), 223.75f);
    EXPECT_FLOAT_EQ(GetFollowDelay(8), 130.0f);
}

TEST_F(MoveTest, TheTrailWrapsAndResetToPutsEveryoneOnTheMover) {
    Place(-2, 0, -10);
    for (int i = 0; i < 2100; ++i)
        g_FollowTrail.Push(&g_GameState.chr[0]);
    EXPECT_EQ(g_FollowTrail.m_nNext, (TRAIL_START + 2100) % TRAIL_POINTS);
    g_FrameTimer.m_dwTrailTime += 100000; // long after the oldest point
    const STrailPoint* p = g_FollowTrail.GetFollowerPos(7);
    ASSERT_NE(p, nullptr);
    EXPECT_FLOAT_EQ(p->vInterp[2], -10.0f);
    g_FollowTrail.ResetTo(&g_GameState.chr[0]);
    for (int n = 1; n < 8; ++n)
        EXPECT_FLOAT_EQ(g_FollowTrail.GetFollowerPos(n)->vInterp[0], -2.0f);
}

TEST_F(MoveTest, PeopleBlockTheLeaderAndPushablePeopleStepAside) {
    Place(-2, 0, -10);
    SGameState& gs = g_GameState;
    gs.chr[8].wFlags = 0;
    SActorRecord& npc = gs.actor[8];
    npc.wFlags = 0;
    npc.fRadius = 0.5f;
    npc.vPos[0] = -2, npc.vPos[1] = 0, npc.vPos[2] = -8;
    Walk(BTN_UP, 30);
    EXPECT_GE(GetActorDistance(&Actor(0), &npc), CHR_BLOCK_DISTANCE);
    EXPECT_FLOAT_EQ(npc.vPos[2], -8.0f);

    Place(-2, 0, -10);
    gs.chr[8].wFlags = CHR_FLAG_PUSHABLE;
    Walk(BTN_UP, 20);
    EXPECT_NE(npc.vPos[2], -8.0f) << "pushed aside";
    EXPECT_GE(GetActorDistance(&Actor(0), &npc), CHR_BLOCK_DISTANCE);
}

TEST_F(MoveTest, GroundContactRulesAndCheckedIndices) {
    SActorRecord& a = Actor(0);
    a.vPos[0] = -2, a.vPos[1] = 0.75f, a.vPos[2] = -10;
    EXPECT_FALSE(SnapChrToGround(&a, false));
    EXPECT_TRUE(g_GameState.chr[0].wFlags & CHR_FLAG_FALLING) << "0.75 above the floor falls";
    g_GameState.chr[0].dwFallTime = 0;
    g_GameState.chr[0].fFallBase = 3.0f;
    g_FrameTimer.m_fStepTime = 200.0f;
    EXPECT_FLOAT_EQ(GetFallHeight(&g_GameState.chr[0]), 3.0f - 2.4525f);
    // Hidden and attached actors are left alone; so is an actor whose character index is bad.
    for (WORD f : {ACTOR_FLAG_HIDDEN, ACTOR_FLAG_ATTACHED}) {
        a.wFlags = f, a.vPos[1] = 3.0f;
        SnapChrToGround(&a, false);
        EXPECT_FLOAT_EQ(a.vPos[1], 3.0f);
    }
    a.wFlags = ACTOR_FLAG_PARTY;
    a.dwChrIndex = 4000;
    EXPECT_FALSE(SnapChrToGround(&a, false));
    EXPECT_FLOAT_EQ(a.vPos[1], 3.0f);
    a.dwChrIndex = 0;
    // Off the map: no floor anywhere, the character stays and its fall ends.
    a.vPos[0] = 100, a.vPos[1] = 0;
    g_GameState.chr[0].wFlags |= CHR_FLAG_FALLING;
    EXPECT_FALSE(SnapChrToGround(&a, false));
    EXPECT_FLOAT_EQ(a.vPos[0], 100.0f);
    EXPECT_FALSE(g_GameState.chr[0].wFlags & CHR_FLAG_FALLING);
    EXPECT_FALSE(CanChrMoveTo(&a, 100, 0, 0));
    // Two blocking actors keep 0.6 apart; exactly 0.6 is allowed; a group pair may overlap.
    SActorRecord& b = Actor(9);
    b.wFlags = 0;
    b.vPos[0] = 0, b.vPos[1] = 0, b.vPos[2] = 0;
    EXPECT_TRUE(IsChrPosFree(&a, 0.6f, 0, 0));
    EXPECT_FALSE(IsChrPosFree(&a, 0.59f, 0, 0));
    b.wFlags = ACTOR_FLAG_GROUP;
    EXPECT_TRUE(IsChrPosFree(&a, 0.1f, 0, 0));
    g_GameState.dwState |= GS_FLAG_IN_BATTLE;
    b.vPos[1] = 4.0f;
    DropChrToFloor(&b);
    EXPECT_EQ(b.vPos[1], 0.0f);
}

// A talk candidate at distance d in front of the leader (radius 0.5 each: reach 1.5).
struct TalkScene {
    SScpHeader header{};
    BYTE triggers[2][36]{};
    TalkScene() {
        header.wTriggerCount = 2;
        g_Script.m_pHeader = reinterpret_cast<BYTE*>(&header);
        g_Script.m_pActorTriggers = &triggers[0][0];
        triggers[0][28] = triggers[1][28] = 1; // disabled
    }
    ~TalkScene() {
        g_Script.m_pHeader = nullptr;
        g_Script.m_pActorTriggers = nullptr;
    }
    // The radius at +12 (read by the search alone), the position at +16.
    void Trigger(int n, float z, float radius) {
        const int32_t r = int32_t(std::lround(radius * 1000));
        const int32_t pos[3] = {0, 0, int32_t(std::lround(z * 1000))};
        std::memset(triggers[n], 0x55, 12); // not read
        std::memcpy(triggers[n] + 12, &r, sizeof r);
        std::memcpy(triggers[n] + 16, pos, sizeof pos);
        triggers[n][28] = 0;
    }
};

TEST_F(MoveTest, TalkTargetIsTheNearestWithinReach) {
    Place(0, 0, 0);
    TalkScene scene;
    SGameState& gs = g_GameState;
    for (int i : {8, 9}) {
        gs.chr[i].wFlags = CHR_FLAG_TALK;
        gs.chr[i].wTalkScript = 0, gs.chr[i].wTalkFunction = 1;
        gs.actor[i].wFlags = 0;
        gs.actor[i].fRadius = 0.5f;
        gs.actor[i].vPos[2] = 5.0f;
    }
    EXPECT_EQ(SearchActionTarget(), TALK_NONE);
    gs.actor[9].vPos[2] = 1.5f; // exactly 2R + r
    EXPECT_EQ(SearchActionTarget(), TALK_NONE);
    gs.actor[9].vPos[2] = 1.49f;
    EXPECT_EQ(SearchActionTarget(), 9);
    gs.actor[8].vPos[2] = 1.2f;
    EXPECT_EQ(SearchActionTarget(), 8);
    gs.chr[8].wTalkFunction = 0xFFFF; // no talk
    EXPECT_EQ(SearchActionTarget(), 9);
    gs.actor[9].wFlags = ACTOR_FLAG_NO_SEARCH;
    EXPECT_EQ(SearchActionTarget(), TALK_NONE);
    gs.actor[9].wFlags = 0;
    // A trigger (reach R + its radius) wins only when strictly nearer.
    scene.Trigger(1, 1.49f, 1.5f);
    EXPECT_EQ(SearchActionTarget(), 9) << "equal distances: the character";
    scene.Trigger(1, 1.0f, 1.5f);
    EXPECT_EQ(SearchActionTarget(), 128 + 1);
    scene.Trigger(1, 1.0f, 0.5f); // out of its reach
    EXPECT_EQ(SearchActionTarget(), 9);
}

TEST_F(MoveTest, ASymbolTouchesThePartyBelowOneUnit) {
    Place(0, 0, 0);
    SGameState& gs = g_GameState;
    gs.chr[20].wFlags = CHR_FLAG_SYMBOL;
    gs.actor[20].wFlags = 0;
    gs.actor[20].vPos[2] = 1.0f;
    EXPECT_EQ(SearchEncountSymbol(), TALK_NONE);
    gs.actor[20].vPos[2] = 0.99f;
    EXPECT_EQ(SearchEncountSymbol(), 20);
    gs.chr[20].byZoneMark = 1; // harmless after an escape
    EXPECT_EQ(SearchEncountSymbol(), TALK_NONE);
    gs.chr[20].byZoneMark = 0;
    gs.actor[20].wFlags = ACTOR_FLAG_HIDDEN;
    EXPECT_EQ(SearchEncountSymbol(), TALK_NONE);
}

TEST_F(MoveTest, TheDecideKeyStartsTheTalkAndEndsTheLeadersStep) {
    Place(0, 0, 0);
    g_nTalkTarget = 200; // actor trigger 72, which the scenario does not have
    Actor(0).dwDustCounter = 50;
    g_dwButtonTrig = BTN_DECIDE;
    Walk(BTN_UP, 1);
    g_dwButtonTrig = 0;
    EXPECT_EQ(g_nTalkTarget, TALK_NONE);
    EXPECT_EQ(Actor(0).dwDustCounter, 0u);
    EXPECT_FLOAT_EQ(Z(), 0.0f) << "no step in the press's update";
}

TEST_F(MoveTest, DustPuffsEveryHundredCountedUnitsAndFootstepsFollowTheWalkFrames) {
    InitChrMotion(&g_WalkEffects);
    SChrRecord& c = g_GameState.chr[0];
    c.fSpeed = SPEED_WALK;
    g_WalkEffects.byFlags = 0x3;
    UpdateWalkDust(&g_WalkEffects, &c);
    EXPECT_EQ(Actor(0).dwDustCounter, 18u);
    for (int i = 0; i < 5; ++i)
        UpdateWalkDust(&g_WalkEffects, &c);
    EXPECT_EQ(Actor(0).dwDustCounter, 8u) << "108 puffs and keeps the rest";
    Actor(0).wWalkFrame = 3;
    UpdateFootsteps(&g_WalkEffects, &c);
    EXPECT_EQ(g_WalkEffects.nFootstepIndex, 1) << "the first footstep plays sound [1]";
    UpdateFootsteps(&g_WalkEffects, &c);
    EXPECT_EQ(g_WalkEffects.nFootstepIndex, 1) << "the same frame plays once";
    g_WalkEffects.byFlags = 0;
    UpdateWalkDust(&g_WalkEffects, &c);
    UpdateFootsteps(&g_WalkEffects, &c);
    EXPECT_EQ(Actor(0).dwDustCounter, 0u);
    EXPECT_EQ(g_WalkEffects.nFootstepIndex, 0);
}

TEST_F(MoveTest, EightBlockedDirectionsKeepTheLeaderInPlace) {
    Place(-2, 0, -10);
    SGameState& gs = g_GameState;
    // A ring of people round the leader at 0.65 (each step of 0.18 comes within 0.6 of one).
    for (int i = 0; i < 16; ++i) {
        SActorRecord& p = gs.actor[10 + i];
        gs.chr[10 + i].wFlags = 0;
        p.wFlags = 0;
        p.fRadius = 0.5f;
        p.vPos[0] = -2.0f + 0.65f * std::sin(i * 22.5f * DEG_TO_RAD);
        p.vPos[2] = -10.0f + 0.65f * std::cos(i * 22.5f * DEG_TO_RAD);
    }
    gs.chr[0].fSpeed = SPEED_WALK;
    gs.chr[0].fDirection = 0.0f;
    EXPECT_FALSE(StepPlayer(&gs.chr[0]));
    EXPECT_FLOAT_EQ(X(), -2.0f);
    EXPECT_FLOAT_EQ(Z(), -10.0f);
}

} // namespace
