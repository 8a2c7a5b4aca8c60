// The battle script's operation families on fixture units (positions, turns, leaps and moves,
// the camera slots, the fade values, the rule operations and CALLC) and the foundation's
// repaired rules they lean on (the damage reaction, the knock-out after a revival, vanishing).
#include "battle_fixture.h"
#include "rules_fixture.h"

#include "battle/action_state.h"
#include "battle/battle_script_run.h"
#include "battle/damage_apply.h"
#include "battle/effect_apply.h"
#include "battle/hit_delay.h"
#include "render/vec_math.h"
#include "script/expression.h"
#include "field/camera.h"
#include "ui/screen_fade.h"
#include <cmath>

namespace {

// Fixture for running short battle scripts on two placed units: a is unit 0, standing at (4, 4),
// and t is unit 8 at (8, 8), the first and only target. A test hands script text to Run, or loads
// and starts it by hand when it has to look at a state half-way, then reads the results from the
// global work tables. The frame step is fixed, so a timed operation takes the same number of
// frames on each run.
struct OpsTest : RulesTest {
    void SetUp() override {
        RulesTest::SetUp();
        // g_Battle is global, so script blocks left from earlier use are dropped before a test
        // loads its own.
        g_Battle.ClearScriptBlocks();
        g_Battle.m_dwFlags |= BATTLE_FLAG_LIVE;
        g_Battle.m_nPhase = PHASE_ACTION_RUN; // damage reactions take place in the action
        PlaceUnit(0, 4, 4, 0);
        PlaceUnit(8, 8, 8, 180);
        a->awTarget[0] = 8;
        a->byTargetCount = 1;
        g_FrameTimer.m_fStepTime = FRAME_STEP_MAX;
        g_Camera.Reset();
    }
    // Unit 0 runs main; frames are run until its thread is idle (at most n).
    int Run(const std::string& body, int n = 400) {
        // The body gets its end_thread here, so a label at the very end of a body, such as "no:",
        // lands on that end_thread and is a valid jump target.
        PutScript(0, Asm(".entries main\nmain:\n" + body + "    end_thread\n"));
        g_BtDispWork[0].wLastMotion = BT_NO_MOTION;
        g_Battle.StartUnitScript(0, 0, 0, 0);
        int frames = 0;
        // StartUnitScript already runs the thread up to its first wait, so a script that never
        // waits is idle here and Run returns 0. Tests use that 0 to mean "done at once". A thread
        // that never ends makes Run return n instead of hanging.
        while (!g_Battle.IsScriptThreadIdle(0, 0) && frames < n) {
            g_Battle.RunScriptBlock(0, 0);
            ++frames;
        }
        return frames;
    }
    static float X(int u) { return g_BtDispWork[u].vPos[0]; }
    static float Y(int u) { return g_BtDispWork[u].vPos[1]; }
    static float Z(int u) { return g_BtDispWork[u].vPos[2]; }
};

TEST_F(OpsTest, PositionCodesNameTheirPoints) {
    struct Case {
        int code;
        float x, z;
    } cases[] = {
        {8, 8 + 1, 8 + 2},   {255, 4 + 1, 4 + 2}, {254, 8 + 1, 8 + 2},
        {243, 8 + 1, 8 + 2}, {253, 1, 2},         {241, 1, 2}, // no partner: absolute
    };
    // v goes in as an offset and comes out as a point. With the offset (1, 0, 2), code 8 gives
    // unit 8's place plus the offset, (9, 10), and 255 gives the unit's own, (5, 6). The absolute
    // codes return the offset unchanged.
    for (const Case& c : cases) {
        float v[3] = {1, 0, 2};
        ResolvePosCode(a, a, static_cast<BYTE>(c.code), v);
        EXPECT_FLOAT_EQ(v[0], c.x) << c.code;
        EXPECT_FLOAT_EQ(v[2], c.z) << c.code;
    }
    // Code 240 reads the position saved in the unit's script work. The zero offset leaves exactly
    // (3, 5).
    g_BtScpUnit[0].vSaved[0] = 3, g_BtScpUnit[0].vSaved[2] = 5;
    float v[3] = {0, 0, 0};
    ResolvePosCode(a, a, 240, v);
    EXPECT_FLOAT_EQ(v[0], 3);
    EXPECT_FLOAT_EQ(v[2], 5);
}

TEST_F(OpsTest, PlaceTurnLeapAndMove) {
    // Script lengths are in thousandths of a field unit: 2000 becomes x = 2 and 3000 becomes z =
    // 3.
    Run("    place self, 253, 2000, 0, 3000\n");
    EXPECT_FLOAT_EQ(X(0), 2);
    EXPECT_FLOAT_EQ(Z(0), 3);

    // move_to with time 0 is there in the first frame
    EXPECT_EQ(Run("    move_to self, 8, 0, 0, -1000, 0, 1\n"), 0);
    // The destination is unit 8's point (8, 8) plus the offset (0, -1), hence (8, 7).
    EXPECT_FLOAT_EQ(X(0), 8);
    EXPECT_FLOAT_EQ(Z(0), 7);
    EXPECT_FLOAT_EQ(ChrWork[0].vTravelEnd[2], 7) << "the end point is the travel destination";

    // a timed move takes its time; a half-way frame lies between
    PlaceUnit(0, 0, 0, 0);
    // Started by hand, since Run would go on to the end of the move and the half-way state could
    // not be seen.
    PutScript(0, Asm(".entries main\nmain:\n    move_to self, 253, 4000, 0, 0, 333, 0\n"
                     "    end_thread\n"));
    g_BtDispWork[0].wLastMotion = BT_NO_MOTION;
    g_Battle.StartUnitScript(0, 0, 0, 0);
    for (int i = 0; i < 4; ++i)
        g_Battle.RunScriptBlock(0, 0);
    EXPECT_GT(X(0), 1.0f);
    EXPECT_LT(X(0), 4.0f);
    // The thread carries this flag as long as the timed move is under way.
    EXPECT_TRUE(g_Battle.m_aBlock[0].thread[0].wFlags & BT_THREAD_TIMED);
    for (int i = 0; i < 20; ++i)
        g_Battle.RunScriptBlock(0, 0);
    EXPECT_FLOAT_EQ(X(0), 4);
    EXPECT_FALSE(g_Battle.m_aBlock[0].thread[0].wFlags & BT_THREAD_TIMED) << "cleared at the end";

    // turn_to toward the target over 300 ms; toward its own point it goes on at once
    PlaceUnit(0, 4, 4, 0);
    EXPECT_GT(Run("    turn_to self, 8, 300\n"), 3);
    // Both points differ by 4 on each axis, (8 - 4, 8 - 4), so the expected facing is the angle of
    // (4, 4).
    EXPECT_NEAR(g_BtDispWork[0].fFacing, GetAngle(4, 4), 0.5f);
    EXPECT_EQ(Run("    turn_to self, 255, 300\n"), 0);

    // a leap on the spot rises and lands where it started
    float top = 0;
    PutScript(0, Asm(".entries main\nmain:\n    leap_by self, 0, 0, 0, 1000, 1000\n"
                     "    end_thread\n"));
    g_BtDispWork[0].wLastMotion = BT_NO_MOTION;
    g_Battle.StartUnitScript(0, 0, 0, 0);
    // The height is sampled after each frame, so the true peak may fall between two samples. That
    // is why the top is compared with a tolerance while the landing has to be exact.
    for (int i = 0; i < 100 && !g_Battle.IsScriptThreadIdle(0, 0); ++i) {
        g_Battle.RunScriptBlock(0, 0);
        top = std::max(top, Y(0));
    }
    EXPECT_NEAR(top, 1.0f, 0.15f);
    EXPECT_FLOAT_EQ(Y(0), 0);
    EXPECT_FLOAT_EQ(X(0), 4);

    // leap_back with gravity 0 is an instant return to the saved position
    Run("    save_pos self\n    place self, 253, 1000, 0, 1000\n    leap_back 0, 0\n");
    // The script saved (4, 4) and then placed the unit at (1, 1), so a 4 here can only come from
    // the return.
    EXPECT_FLOAT_EQ(X(0), 4);
    EXPECT_FLOAT_EQ(Z(0), 4);
}

TEST_F(OpsTest, PlaceModeOfEveryTargetReturnsThemHome) {
    // A home entry is indexed by unit number and holds x at 0, z at 2 and the facing at 3.
    g_Battle.m_afHome[8][0] = 10, g_Battle.m_afHome[8][2] = 12, g_Battle.m_afHome[8][3] = 90;
    g_BtDispWork[0].fFacing = 45;
    Run("    place_mode each, 1, 0, 0\n");
    EXPECT_FLOAT_EQ(X(8), 10);
    EXPECT_FLOAT_EQ(Z(8), 12);
    EXPECT_FLOAT_EQ(g_BtDispWork[8].fFacing, 90);
    EXPECT_FLOAT_EQ(X(0), 4) << "nothing else changes";
    EXPECT_FLOAT_EQ(g_BtDispWork[0].fFacing, 45);
}

TEST_F(OpsTest, CameraOperationsFillTheirSlots) {
    struct Case {
        const char* op;
        BYTE slot;
    } cases[] = {
        {"cam_target 255, 0, 0, 0, 500", 0}, {"cam_yaw 90, 500", 1},
        {"cam_zoom 2000, 500", 2},           {"cam_eye 0, 10000, -20000, 500", 3},
        {"cam_fov 800, 500", 4},             {"cam_roll 10, 500", 5},
        {"cam_shake 100, 100, 50, 500", 6},
    };
    for (const Case& c : cases) {
        // Emptying the slots first means that the only busy one afterwards is the one the
        // operation filled. Run does not step the camera, so the 500 ms command is still pending
        // when the slots are read.
        g_Camera.ResetCommands();
        Run(std::string("    ") + c.op + "\n");
        for (BYTE s = 0; s < CAMERA_COMMAND_SLOTS; ++s)
            EXPECT_EQ(g_Camera.IsCommandIdle(s), s != c.slot) << c.op << " slot " << int(s);
    }
    // cam_wait 255 waits for every slot
    g_GameState.dwState |= GS_FLAG_CAMERA_SCRIPT; // the commands run
    g_Camera.ResetCommands();
    Run("    cam_zoom 2000, 200\n");
    PutScript(0, Asm(".entries main\nmain:\n    cam_wait 255\n    work_set self, 0, 5\n"
                     "    end_thread\n"));
    g_BtDispWork[0].wLastMotion = BT_NO_MOTION;
    g_Battle.StartUnitScript(0, 0, 0, 0);
    // Still 0 after the start: cam_wait holds the thread in front of work_set.
    EXPECT_EQ(a->anScriptWork[0], 0);
    for (int i = 0; i < 20; ++i) {
        g_FrameTimer.m_dPlayTime += FRAME_STEP_MAX; // the commands run on the play time
        g_FrameTimer.m_dwPlayTime = static_cast<DWORD>(g_FrameTimer.m_dPlayTime);
        // The camera is stepped before the script, so cam_wait sees a slot that has just finished
        // in the same pass.
        g_Camera.UpdateCommands();
        g_Battle.RunScriptBlock(0, 0);
    }
    EXPECT_EQ(a->anScriptWork[0], 5);
}

TEST_F(OpsTest, ScreenFadesTakeTheirModes) {
    InitFadeWork();
    SetScreenFadeLevel(0);
    Run("    screen_fade_out 1, 500, 0\n");
    EXPECT_FLOAT_EQ(GetScreenFadeLevel(), 0) << "a mode other than 0 changes nothing";
    Run("    screen_fade_out 0, 500, 0\n");
    EXPECT_TRUE(IsFadingOut());
    for (int i = 0; i < 40; ++i)
        UpdateScreenFade(FRAME_STEP_MAX);
    // The 40 steps outlast the 500 ms fade, and the level has to stop at full, 255.
    EXPECT_FLOAT_EQ(GetScreenFadeLevel(), 255);
    Run("    screen_fade_in 0, 500, 0\n");
    EXPECT_TRUE(IsFadingIn());
}

TEST_F(OpsTest, CallC4ChangesTheActionsOwnCopyOnly) {
    // CALLC 4 names a magic number and takes effect only if it is the one the unit is using, so
    // wUseMagic has to be 12 for the first call to work and for the second, with 13, to be
    // ignored.
    a->wActType = 2;
    a->wUseMagic = 12; // heals 300
    Run("    CALLC 4, 12, 4, 77, 0\n");
    // Asserted rather than expected, because the next line reads through the pointer.
    ASSERT_NE(GetActionRecordCopy(a), nullptr);
    EXPECT_EQ(GetActionRecordCopy(a)->effect2Value[0], 77);
    EXPECT_EQ(GetMagicData(12)->effect2Value[0], 0) << "the shared table is untouched";
    Run("    CALLC 4, 13, 4, 99, 0\n"); // not the action's record
    EXPECT_EQ(GetMagicData(13)->effect2Value[0], 0);
}

TEST_F(OpsTest, RuleOperations) {
    Run("    at_set 8, 10\n    CALLC 5, 3, 0, 0, 0\n    battle_param 3, 1500\n");
    // The operand 10 is not stored as it is: the delay is what GetATDelay works out from it for
    // unit 8. The battle_param value is in thousandths, so 1500 reads back as 1.5.
    EXPECT_EQ(t->dwATDelay, GetATDelay(t, 10));
    EXPECT_EQ(g_Battle.m_wChainWord, 3);
    EXPECT_FLOAT_EQ(g_Battle.m_fStoredCameraAngle, 1.5f);
    // CALLC 9 starts the target-point motion; 10 waits while it runs
    PutScript(0, Asm(".entries main\nmain:\n    CALLC 9, 2, 0, 0, 0\n    CALLC 10, 0, 0, 0, 0\n"
                     "    work_set self, 0, 4\n    end_thread\n"));
    g_BtDispWork[0].wLastMotion = BT_NO_MOTION;
    g_Battle.StartUnitScript(0, 0, 0, 0);
    g_Battle.RunScriptBlock(0, 0);
    EXPECT_EQ(a->anScriptWork[0], 0);
    // Clearing wKind ends the motion by hand. The next pass finds it over and goes on to work_set.
    g_Battle.m_TPoint.wKind = 0;
    g_Battle.RunScriptBlock(0, 0);
    EXPECT_EQ(a->anScriptWork[0], 4);
}

TEST_F(OpsTest, BoundedEffectOperandsStopTheThread) {
    TempLog log;
    const std::string longName(80, 'a');
    struct Case {
        const char* what;
        std::string body;
    } cases[] = {
        {"a name past its field", "    effect_load 0, \"" + longName + "\"\n"},
        {"nine texts for say_random", "    say_random 2, \"a\", \"b\", \"c\", \"d\", \"e\", \"f\", "
                                      "\"g\", \"h\", \"i\"\n"},
    };
    for (const Case& c : cases) {
        // The script work serves as a marker: it stays 0 if the thread stopped at the bad
        // operation and becomes 1 if work_set was reached.
        a->anScriptWork[0] = 0;
        Run(c.body + "    work_set self, 0, 1\n");
        EXPECT_EQ(a->anScriptWork[0], 0) << c.what;
    }
    // Unlike the two cases above, a bad slot number does not stop the thread, so the marker behind
    // it is written.
    Run("    effect_load 100, \"x.eff\"\n    effect_put 0, 255, 255, 100, 0, 0, 0, 0, 0, 0, "
        "1000, 1000, 1000, 0\n    work_set self, 0, 2\n");
    EXPECT_EQ(a->anScriptWork[0], 2) << "a slot past the table is refused, the script goes on";
    EXPECT_NE(log.Text().find("effect slot 100 is no slot"), std::string::npos);
}

// The damage reaction: a second hit keeps the chant it interrupted; a flinch starts over and
// stops the target's other threads.
TEST_F(OpsTest, DamageReactionKeepsTheChantAndRestartsTheFlinch) {
    // The flinch is the fourth entry of the table; the two dashes leave the entries between empty.
    // Entry a waits 5000 so that its thread is still busy when the hit comes.
    PutScript(8, Asm(".entries a, -, -, flinch\na:\n    wait_set 5000\n    wait\n"
                     "flinch:\n    wait_set 300\n    wait\n    end_thread\n"));
    g_Battle.StartUnitScript(8, 0, 0, 1); // a second thread
    // The chant has to be the current state before the first hit, as the reaction remembers the
    // state it interrupts.
    SetActionState(ACT_STATE_ARIA, t);
    ASSERT_TRUE(StartDamageReaction(t, a, false, true, 200));
    EXPECT_TRUE(g_Battle.IsScriptThreadIdle(8, 1)) << "the other threads stop";
    ASSERT_FALSE(g_Battle.IsScriptThreadIdle(8, 0));
    for (int i = 0; i < 3; ++i)
        g_Battle.RunScriptBlock(8, 8);
    // The timer counts down from 300, so after three frames it is below its start. A higher value
    // after the second hit proves that the flinch began again.
    const float timer = g_Battle.m_aBlock[8].thread[0].fTimer;
    ASSERT_TRUE(StartDamageReaction(t, a, false, true, 200));
    EXPECT_GT(g_Battle.m_aBlock[8].thread[0].fTimer, timer) << "the flinch started over";
    // At the second hit the current state is already the damage state. Saving that one would lose
    // the chant, and the unit could not return to it.
    EXPECT_EQ(t->wPrevActState, ACT_STATE_ARIA);
    for (int i = 0; i < 40 && t->wActState == ACT_STATE_DAMAGE; ++i) {
        // The script runs first so that StepUnitAction can see the flinch's thread end and restore
        // the earlier state.
        g_Battle.RunScriptBlock(8, 8);
        StepUnitAction(t);
    }
    EXPECT_EQ(t->wActState, ACT_STATE_ARIA) << "the chant goes on";
}

TEST_F(OpsTest, ARevivedUnitIsKnockedOutAgainInFull) {
    t->stLive.wCp = 150;
    DieInit(t);
    SetCondition(t, 0, CONDITION_DEAD, 0, 0);
    EXPECT_EQ(t->stLive.dwHp, 0u);
    ReviveUnit(t);
    // HP and CP are filled again, so a second knock-out that did nothing would leave 100 and 150
    // behind.
    t->stLive.dwHp = 100;
    t->stLive.wCp = 150;
    DieInit(t);
    EXPECT_EQ(t->stLive.dwHp, 0u) << "the second knock-out takes the HP";
    EXPECT_EQ(t->stLive.wCp, 0) << "and the CP";
}

TEST_F(OpsTest, VanishingKeepsTheHasModelsBit) {
    // The two display words are separate: vanishing sets and clears its bit in wDispFlags, and
    // this bit in wDispFlags2 has to survive both steps.
    g_BtDispWork[8].wDispFlags2 |= DISP2_HAS_MODELS;
    SetCondition(t, 0, CONDITION_VANISH, 2, 0);
    EXPECT_TRUE(g_BtDispWork[8].wDispFlags & DISP_VANISHED);
    ClearCondition(t, CONDITION_VANISH);
    EXPECT_FALSE(g_BtDispWork[8].wDispFlags & DISP_VANISHED);
    EXPECT_TRUE(g_BtDispWork[8].wDispFlags2 & DISP2_HAS_MODELS);
}

TEST_F(OpsTest, IfSubjectsSevenAndEighteenReadTheTurnTowardTheDestination) {
    struct Case {
        float facing;
        DWORD want;
    } cases[] = {{0, 2}, {270, 1}, {90, 0}};
    // The unit stands at (4, 4) and the destination is (4, 8), so the way leads along facing 0.
    // Facing that way reads 2, facing 270 reads 1 and facing 90 reads 0.
    for (const Case& c : cases) {
        g_BtDispWork[0].fFacing = c.facing;
        a->vTravelEnd[0] = 4, a->vTravelEnd[2] = 8; // straight along +z
        a->anScriptWork[0] = 0;
        for (int s : {7, 18}) {
            // Comparison 1 tests for equality, and a failed test jumps to "no" past work_set. A
            // marker of 1 therefore means that the subject had the wanted value.
            Run("    if " + std::to_string(s) + ", 1, " + std::to_string(c.want) +
                ", no\n    work_set self, 0, 1\nno:\n");
            EXPECT_EQ(a->anScriptWork[0], 1) << c.facing << " subject " << s;
            a->anScriptWork[0] = 0;
        }
    }
}

// Subject 24 reads the scenario's chapter number (system variable 4).
TEST_F(OpsTest, IfSubjectTwentyFourReadsTheChapter) {
    struct Case {
        int32_t chapter;
        int comparison;
        DWORD value;
        bool holds;
    } cases[] = {{7, 1, 7, true}, {6, 1, 7, false}, {8, 4, 7, true}, {6, 4, 7, false}};
    // Comparison 1 holds for 7 against 7 but not for 6; comparison 4 holds for 8 against 7 but not
    // for 6.
    for (const Case& c : cases) {
        SetSysVariable(4, c.chapter);
        a->anScriptWork[0] = 0;
        Run("    if 24, " + std::to_string(c.comparison) + ", " + std::to_string(c.value) +
            ", no\n    work_set self, 0, 1\nno:\n");
        EXPECT_EQ(a->anScriptWork[0], c.holds ? 1 : 0) << c.chapter << " " << c.comparison;
    }
    // System variables outlive the script run, so the chapter is put back to 0.
    SetSysVariable(4, 0);
}

TEST_F(OpsTest, DisplayOperations) {
    // model_set 3 picks pattern entry 3 as well as the motion set, so this value has to turn up in
    // wPattern.
    g_BtScpUnit[0].awPatterns[3] = 0x1234;
    g_BtDispWork[0].byDisp0 = 0;
    Run("    model_set self, 3\n    model_set self, 16\n    disp_offset self, 0, 1500, 0\n"
        "    disp_bits 0, self, 0x104\n");
    EXPECT_EQ(g_BtDispWork[0].wMotionSet, 3) << "16 changes nothing";
    EXPECT_EQ(g_BtScpUnit[0].wPattern, 0x1234);
    EXPECT_FLOAT_EQ(g_BtDispWork[0].vOffset[1], 1.5f);
    EXPECT_EQ(g_BtDispWork[0].byDisp0, 0x04) << "the low byte only";

    // unit_flag_on 254 acts on the first target even when the index points elsewhere; a
    // linked part passes it to its owner
    PlaceUnit(9, 9, 9, 0);
    ChrWork[9].wFlags = SIDE_ENEMY;
    a->awTarget[1] = 9;
    a->byTargetCount = 2;
    a->byTargetIndex = 1;
    Run("    unit_flag_on 0, target, 0x4000\n");
    // The first operand chooses the word: 0 sets bits in wFlags2, 1 in wFlags.
    EXPECT_TRUE(t->wFlags2 & 0x4000);
    EXPECT_FALSE(ChrWork[9].wFlags2 & 0x4000);
    // This bit together with wLinkUnit makes unit 8 a part of unit 9.
    t->wFlags2 |= 0x0080;
    t->wLinkUnit = 9;
    Run("    unit_flag_on 1, target, 0x0100\n");
    EXPECT_TRUE(ChrWork[9].wFlags & 0x0100) << "redirected to the linked unit";

    // anim_play with to 0xffffffff from the current frame plays forward and stops at once
    g_BtScpUnit[0].dFrame = 10;
    EXPECT_EQ(Run("    anim_play self, 10, 0xffffffff\n    anim_wait self\n"), 0);
    Run("    anim_play self, 0, 20\n");
    EXPECT_EQ(g_BtScpUnit[0].dFrame, 10) << "a frame between from and to plays on from there";
    // Frame 10 lies outside 30 to 40, so the first call jumps to 30; 30 lies outside 0 to 20, so
    // the second goes back to 0.
    Run("    anim_play self, 30, 40\n    anim_play self, 0, 20\n");
    EXPECT_EQ(g_BtScpUnit[0].dFrame, 0) << "else it restarts at from";
    EXPECT_FLOAT_EQ(g_BtScpUnit[0].fRate, 15.0f);
    for (int i = 0; i < 60; ++i)
        StepBtScpDisplay(FRAME_STEP_MAX);
    // Playback stops exactly on the end frame, even though the steps go on.
    EXPECT_EQ(g_BtScpUnit[0].dFrame, 20.0);
}

TEST_F(OpsTest, CloneUnitCopiesIntoTheTemporarySlotsOnly) {
    g_BtDispWork[0].wMotionSet = 2;
    g_BtDispWork[0].fFacing = 30;
    // The copy is taken while unit 0's own thread is running, which is why the clone's threads
    // have to be checked as idle: a copied thread state would run the script a second time.
    Run("    clone_unit 17, self\n    clone_unit 16, self\n");
    EXPECT_TRUE(IsUnitPresent(ChrWork[17]));
    EXPECT_EQ(g_BtDispWork[17].wMotionSet, 2);
    EXPECT_FLOAT_EQ(g_BtDispWork[17].fFacing, 30);
    EXPECT_FLOAT_EQ(g_BtDispWork[17].vPos[0], 4);
    EXPECT_EQ(ChrWork[17].awTarget[0], 8);
    EXPECT_GT(g_Battle.m_aBlock[17].dwSize, 0u) << "the script block comes along";
    EXPECT_TRUE(g_Battle.IsScriptThreadIdle(17, -1)) << "its threads do not run";
    EXPECT_FALSE(IsUnitPresent(ChrWork[16])) << "other slots are left alone";
}

} // namespace
