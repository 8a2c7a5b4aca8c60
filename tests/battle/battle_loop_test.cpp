// The battle loop on the sample battle, stepped at fixed update steps: the states, the order of
// the turn phases, the end test in its order, the hold point, the guards against a phase with
// no handler and a wait no phase answers, and the quit request inside the loop.
#include "decide_player.h"
#include "sample_battle_fixture.h"
#include <sstream>

#include "battle/action_state.h"
#include "battle/at_bar.h"
#include "battle/condition.h"
#include "battle/target_cursor.h"
#include "core/common.h"
#include "core/input_fixture.h"
#include "core/main_loop.h"
#include "platform/win32.h"
#include "script/pending.h"
#include <cmath>
#include <vector>

namespace {

// Steps the sample battle through its loop and checks states, phases, results and log lines.
// StartSample requests the battle and steps it into its turns, StepTo and PlayWhole drive it on
// through Step, and some tests set a phase and run its handler directly. Game state, units and the
// random seed are global, so SetUp makes a new party and a fixed seed, and a test that plays a
// second battle must restore them itself.
class BattleLoop : public SampleBattleTest {
  protected:
    void SetUp() override {
        SampleBattleTest::SetUp();
        // A failed ASSERT in the base's SetUp only leaves that function, so it has to be asked for
        // here before going on.
        if (HasFatalFailure()) return;
        NewParty();
        SetRandomSeed(7);
    }
    void TearDown() override {
        g_Battle.Release();
        SampleBattleTest::TearDown();
    }
    // A new game's party of four. The S-crafts they learn at the battle's level-up are their
    // S-break crafts already: the result screens' question is a modal window of the game.
    static void NewParty() {
        InitGameState();
        for (int k = 0; k < MAX_PARTY; ++k)
            g_GameState.adwPartyOrder[k] = k < 4 ? static_cast<DWORD>(k) : PARTY_EMPTY;
        for (int c = 0; c < 4; ++c)
            g_GameState.awSCraftSel[c] = kLevel36SCraft[c];
    }
    // One update step of the loop at a fixed step time, the player pressing decide; false once
    // the battle is over.
    static bool Step(float ms = FRAME_STEP_MAX) {
        // The press is prepared before the step so that this same step can see it.
        DecideForStep(ms);
        return g_Battle.RunBattleStep();
    }
    // The sample battle requested and started, stepped into its turns.
    void StartSample() {
        BattleEntry(1, 0, BATTLE_ENCOUNTER_NORMAL, 255, 0);
        g_Battle.StartBattle();
        // The bound of 2000 steps turns an opening that never ends into a failure instead of a
        // hang.
        for (int i = 0; i < 2000 && g_Battle.m_nState != BATTLE_STATE_TURNS; ++i)
            ASSERT_TRUE(Step());
        ASSERT_EQ(g_Battle.m_nState, BATTLE_STATE_TURNS);
    }
    // Steps until the phase is reached (at most n steps).
    static bool StepTo(int phase, int n = 3000) {
        for (int i = 0; i < n; ++i) {
            // The phase is tested before stepping, so the call returns at once when the battle is
            // already there. To wait for the same phase of the next turn, step to a different
            // phase in between.
            if (g_Battle.m_nPhase == phase) return true;
            if (!Step()) return false;
        }
        return g_Battle.m_nPhase == phase;
    }
    struct SOutcome {
        int result = -1;
        DWORD actions = 0, steps = 0;
        std::vector<int> phases; // each new phase of state 3, in order
        // Result, action count, step count and the whole phase list must all agree for two battles
        // to be equal.
        bool operator==(const SOutcome&) const = default;
    };
    SOutcome PlayWhole(int maxSteps) {
        SOutcome o;
        int last = -1;
        for (int i = 0; i < maxSteps; ++i) {
            // A phase lasting several steps is noted once: 16, 16, 17 gives 16, 17. A phase
            // entered and left within one step is not seen.
            if (g_Battle.m_nState == BATTLE_STATE_TURNS && g_Battle.m_nPhase != last)
                o.phases.push_back(last = g_Battle.m_nPhase);
            // Result and actions are copied before each step, since the last step finishes the
            // battle and its values may be gone afterwards.
            o.result = g_Battle.m_nResult;
            o.actions = g_Battle.m_dwActions;
            ++o.steps;
            if (!Step()) return o;
        }
        ADD_FAILURE() << "the battle did not end in " << maxSteps << " steps";
        return o;
    }
};

TEST_F(BattleLoop, TheSampleBattlePlaysTurnByTurnAndEndsByItsEndTest) {
    TempLog log;
    // 500 is in place when the battle is entered and is then set to 0 during it, so finding 500 at
    // the end proves that the saved state was put back.
    g_GameState.dwMoney = 500;
    StartSample();
    g_GameState.dwMoney = 0;
    SOutcome o = PlayWhole(60000);
    // One whole turn as phase numbers, closed by the 16 that opens the next turn.
    const std::vector<int> turn = {16, 17, 8, 28, 9, 24, 25, 23, 19, 21, 47, 27, 16};
    // The player's phases (11-15) come between 28 and 9 for a party actor.
    std::vector<int> seen;
    // How many of the player's phases appear depends on who acts first, so they are left out to
    // make both kinds of turn comparable.
    for (int p : o.phases)
        if (p < PHASE_COMMAND_MENU || p > PHASE_MOVE_CURSOR) seen.push_back(p);
    // The next line copies turn.size() entries, so a shorter list must stop the test here.
    ASSERT_GE(seen.size(), turn.size());
    EXPECT_EQ(std::vector<int>(seen.begin(), seen.begin() + turn.size()), turn);
    const std::string text = log.Text();
    EXPECT_EQ(o.result, BATTLE_WON) << "the party's attacks beat the three jellies";
    EXPECT_GT(o.actions, 3u);
    EXPECT_EQ(g_GameState.dwMoney, 500u) << "the game state set aside at the entry is back";
    EXPECT_FALSE(g_GameState.dwState & (GS_FLAG_BATTLE_REQUEST | GS_FLAG_IN_BATTLE));
    EXPECT_NE(text.find("Battle: turns begin"), std::string::npos);
    EXPECT_NE(text.find("Battle: unit 8 knocked out"), std::string::npos) << text;
    EXPECT_NE(text.find("Battle: popup ["), std::string::npos) << "the attack motion ran";
    EXPECT_NE(text.find("Battle: over, result 0"), std::string::npos);
    EXPECT_NE(text.find("Battle: AT bonus "), std::string::npos) << "the markers carry bonuses";
    EXPECT_NE(text.find("Battle: sepith from unit 8"), std::string::npos)
        << "the sepith bonus of every turn knocks sepith out of the hit jellies" << text;
    // Every later turn starts from the end test.
    for (size_t i = 1; i < o.phases.size(); ++i) {
        if (o.phases[i] == 16) {
            EXPECT_EQ(o.phases[i - 1], 27) << i;
        }
    }
}

TEST_F(BattleLoop, TheSameSeedGivesTheSameBattle) {
    // The enemies' decisions (act, number, target, cell) and the hits of each battle's log.
    auto decisions = [](const std::string& text) {
        std::string out;
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line))
            if (!line.compare(0, 4, "AI: ") || !line.compare(0, 14, "Battle: popup "))
                out += line + "\n";
        return out;
    };
    std::string logA, logB;
    SOutcome a, b;
    {
        // The log lives only within this block. Its end closes the file and removes the folder
        // before the second battle opens its own, so the text must be taken out before.
        TempLog log;
        StartSample();
        a = PlayWhole(60000);
        logA = decisions(log.Text());
    }
    // The finish wrote the battle's results into the party: the same party again.
    NewParty();
    // The battle object, the seed and the units go back to their starting values as well. Anything
    // left over from the first battle could change the second.
    g_Battle = CBattle();
    SetRandomSeed(7);
    ResetAllUnits();
    {
        TempLog log;
        StartSample();
        b = PlayWhole(60000);
        logB = decisions(log.Text());
    }
    EXPECT_EQ(a, b);
    // Without this check two empty texts would count as equal.
    EXPECT_NE(logA.find("AI: unit "), std::string::npos) << "the enemies decided";
    EXPECT_EQ(logA, logB);
}

// The end test's order: the first true test gives the result.
TEST_F(BattleLoop, EndTestsRunInTheirOrder) {
    struct Case {
        const char* what;
        // The setters capture nothing, so they fit a plain function pointer, and they work on the
        // global battle. The first case sets two conditions at once to show which one is tested
        // earlier.
        void (*set)();
        int result;
    } cases[] = {
        {"guest down before all",
         [] { g_Battle.m_bExtraKnockedOut = 1, g_Battle.m_bPartyEscaped = 1; }, BATTLE_GUEST_DOWN},
        {"escaped", [] { g_Battle.m_bPartyEscaped = 1; }, BATTLE_ESCAPED},
        {"party and enemies down together: wiped out",
         [] {
             for (int k = 0; k < BT_SIDE_UNITS; ++k)
                 if (IsUnitPresent(ChrWork[k])) SetCondition(&ChrWork[k], 0, CONDITION_DEAD, 0, 0);
         },
         BATTLE_WIPED_OUT},
        {"every enemy ran away, flag 0x2",
         [] {
             for (int k = BT_ENEMY_FIRST; k < BT_SIDE_UNITS; ++k)
                 ChrWork[k].wFlags |= UNIT_EMPTY;
             g_Battle.m_bEnemyRanAway = 1;
             g_Battle.m_dwFlags |= BATTLE_FLAG_FLED_WIN;
         },
         BATTLE_WON_NO_ITEMS},
        {"every enemy ran away",
         [] {
             for (int k = BT_ENEMY_FIRST; k < BT_SIDE_UNITS; ++k)
                 ChrWork[k].wFlags |= UNIT_EMPTY;
             g_Battle.m_bEnemyRanAway = 1;
         },
         BATTLE_WON},
        {"enemies down, won without items",
         [] {
             for (int k = BT_ENEMY_FIRST; k < BT_SIDE_UNITS; ++k)
                 if (IsUnitPresent(ChrWork[k])) SetCondition(&ChrWork[k], 0, CONDITION_DEAD, 0, 0);
             g_Battle.m_bWonNoItems = 1;
         },
         BATTLE_WON_NO_ITEMS},
        {"nothing but the turn limit", [] { g_Battle.m_dwTurnLimit = 1; }, BATTLE_TURN_LIMIT},
    };
    for (const Case& c : cases) {
        // Each case starts a battle of its own, because the setters leave units dead or emptied.
        g_Battle = CBattle();
        SetRandomSeed(7);
        StartSample();
        c.set();
        // The end check is set and run directly, without Step, so no other phase can change the
        // result in between.
        g_Battle.SetPhase(PHASE_END_CHECK, 1);
        g_Battle.RunTurnPhase();
        EXPECT_EQ(g_Battle.m_nState, BATTLE_STATE_OVER) << c.what;
        EXPECT_EQ(g_Battle.m_nResult, c.result) << c.what;
        EXPECT_EQ(g_Battle.m_nPhase, PHASE_RESULTS) << c.what;
        g_Battle.Release();
    }
}

TEST_F(BattleLoop, ATurnLimitOfFiveEndsAfterTheFifthAction) {
    StartSample();
    g_Battle.m_dwTurnLimit = 5;
    // Four turns pass the end check and go on. Waiting for the turn start in between is needed, as
    // StepTo would otherwise return on the end check it already stands at.
    for (int a = 0; a < 4; ++a) {
        ASSERT_TRUE(StepTo(PHASE_END_CHECK));
        ASSERT_TRUE(StepTo(PHASE_TURN_START)) << a;
        EXPECT_EQ(g_Battle.m_nState, BATTLE_STATE_TURNS);
    }
    ASSERT_TRUE(StepTo(PHASE_END_CHECK));
    // The fifth end check is reached but has not run yet; stepping on lets it end the turns.
    for (int i = 0; i < 3000 && g_Battle.m_nState == BATTLE_STATE_TURNS; ++i)
        ASSERT_TRUE(Step());
    EXPECT_EQ(g_Battle.m_nResult, BATTLE_TURN_LIMIT);
    EXPECT_EQ(g_Battle.m_dwActions, 5u);
}

TEST_F(BattleLoop, AStoppedActorLosesItsTurnAndTheTurnGoesOn) {
    StartSample();
    ASSERT_TRUE(StepTo(PHASE_ACTOR_COMMAND));
    SBtObjWork* actor = GetBtlUnit(g_Battle.m_nActor);
    ASSERT_NE(actor, nullptr);
    // The condition is set after the actor was chosen but before its command phase runs, so that
    // this phase is the one to notice it.
    SetCondition(actor, 0, CONDITION_STOP, 2, 0);
    Step();
    // The stopped actor is given act type 8 with number 6 and goes straight to the action phase,
    // without a menu or a decision.
    EXPECT_EQ(actor->wActType, 8);
    EXPECT_EQ(actor->wUseMagic, 6);
    EXPECT_EQ(g_Battle.m_nPhase, PHASE_ACTION_RUN);
    EXPECT_TRUE(StepTo(PHASE_CONDITION_COUNT));
    EXPECT_TRUE(StepTo(PHASE_TURN_START)) << "conditions count down and the end test runs";
}

// The turn start: the last actor's first target comes back from its previous first target, the
// per-turn unit flags and the forced conditions are cleared.
TEST_F(BattleLoop, TheTurnStartRestoresTheFirstTargetAndClearsTheTurnsFlags) {
    StartSample();
    ASSERT_TRUE(StepTo(PHASE_ACTOR_COMMAND));
    const int actor = g_Battle.m_nActor;
    ASSERT_GE(actor, 0);
    SBtObjWork& u = ChrWork[actor];
    // Two different values, 12 now and 9 before, show that the target is really taken back and not
    // just kept.
    u.awTarget[0] = 12;
    g_Battle.m_abyPrevTarget[actor] = 9;
    // 0x70 covers the three flag bits 0x10, 0x20 and 0x40.
    u.wFlags |= 0x70;
    g_BtRule.dwForcedCond = CONDITION_BLIND;
    g_Battle.SetPhase(PHASE_TURN_START);
    // Calling the handler itself keeps later phases from changing the target or the flags before
    // they are checked.
    g_Battle.PhaseTurnStart();
    EXPECT_EQ(u.awTarget[0], 9);
    EXPECT_EQ(u.wFlags & 0x70, 0);
    EXPECT_EQ(g_BtRule.dwForcedCond, 0u);
}

TEST_F(BattleLoop, TheHoldPointFreezesItsPhase) {
    StartSample();
    ASSERT_TRUE(StepTo(PHASE_ACTOR_COMMAND));
    // A hold point other than 0 keeps the phase for all 50 steps although the player goes on
    // pressing decide; back at 0, a single step is enough to leave it.
    g_Battle.m_nHoldPoint = 1;
    for (int i = 0; i < 50; ++i)
        Step();
    EXPECT_EQ(g_Battle.m_nPhase, PHASE_ACTOR_COMMAND);
    g_Battle.m_nHoldPoint = 0;
    Step();
    EXPECT_NE(g_Battle.m_nPhase, PHASE_ACTOR_COMMAND);
}

TEST_F(BattleLoop, APhaseWithoutAHandlerGoesOnWithTheEndTest) {
    TempLog log;
    StartSample();
    // Gaps between the known phases are tried as well as 0 and numbers above them. Each must lead
    // to the end check, or the battle would stay on the number for good.
    for (int phase : {0, 10, 18, 20, 22, 40, 99}) {
        g_Battle.SetPhase(phase);
        g_Battle.RunTurnPhase();
        EXPECT_EQ(g_Battle.m_nPhase, PHASE_END_CHECK) << phase;
    }
    EXPECT_NE(log.Text().find("Battle: phase 99 has no handler"), std::string::npos);
}

TEST_F(BattleLoop, PhaseWaitGoesOnAtItsPhaseAndStopsOnAValueNoPhaseAnswers) {
    TempLog log;
    StartSample();
    // This battle was requested without a control script, so the flag is set by hand before an
    // image is put into the control block.
    g_Battle.m_dwFlags |= BATTLE_FLAG_CONTROL;
    for (int v : {1, 4}) {
        PutScript(BT_BLOCK_CONTROL, Asm(".entries m\nm:\n    phase_wait " + std::to_string(v) +
                                        "\n    work_set 0, 1, 9\n    end_thread\n"));
        // The first pass leaves 9 here; without the reset the second pass would find that old
        // value.
        ChrWork[0].anScriptWork[1] = 0;
        g_Battle.StartControlScript(-1, 0, 0);
        ASSERT_TRUE(StepTo(PHASE_ACTOR_COMMAND));
        Step();
        // With 1 the thread goes on after the wait and writes 9. With 4 it is stopped at the wait,
        // so the write never happens, yet the thread must end up idle in both cases.
        EXPECT_EQ(ChrWork[0].anScriptWork[1], v == 1 ? 9 : 0) << v;
        EXPECT_TRUE(g_Battle.IsScriptThreadIdle(BT_BLOCK_CONTROL, 0)) << v;
    }
    EXPECT_NE(log.Text().find("phase_wait with a value no phase answers"), std::string::npos);
}

TEST_F(BattleLoop, BattleEndFromTheControlScriptFinishesTheBattle) {
    StartSample();
    g_Battle.m_dwFlags |= BATTLE_FLAG_CONTROL;
    // Any result but the default would do, as long as it can be told apart after battle_end -1.
    g_Battle.m_nResult = 4;
    PutScript(BT_BLOCK_CONTROL, Asm(".entries m\nm:\n    battle_end -1\n    end_thread\n"));
    g_Battle.StartControlScript(-1, 0, 0);
    // No step was taken since the script was started, so its first commands ran within
    // StartControlScript.
    EXPECT_EQ(g_Battle.m_nState, BATTLE_STATE_FINISH);
    EXPECT_EQ(g_Battle.m_nResult, 4) << "-1 keeps the result";
    g_Battle.m_wSetFlags |= BTLSET_FLAG_NO_GAME_OVER; // the finish without the game-over screen
    bool going = true;
    // Step gives false once the finish is complete; 300 steps are the most it may take.
    for (int i = 0; i < 300 && going; ++i)
        going = Step();
    EXPECT_FALSE(going);
}

TEST_F(BattleLoop, AControlScriptPlaysTheIntroUntilItSetsPhaseFive) {
    // Entry 0 waits 300 ms and sets phase 5; the turns begin only then.
    WriteSampleBattle(m_root, {{0x30, 720,
                                ArchiveMember{"BTCTL._BS", Asm(".entries m\nm:\n    wait_set 300\n"
                                                               "    wait\n    battle_param 1, 5\n"
                                                               "    end_thread\n")}}});
    // 0x3002D0 names the script by archive 0x30 and index 0x2D0 = 720, the member replaced above.
    BattleEntry(1, 0x3002D0, BATTLE_ENCOUNTER_NORMAL, 255, 0);
    g_Battle.StartBattle();
    int steps = 0;
    // Step comes last in the condition, so no step is taken after the turns have begun.
    while (g_Battle.m_nState != BATTLE_STATE_TURNS && steps < 2000 && Step())
        ++steps;
    EXPECT_EQ(g_Battle.m_nState, BATTLE_STATE_TURNS);
    // Nine steps of 33.3 ms make up the script's 300 ms; fewer would mean that the turns did not
    // wait for it.
    EXPECT_GE(steps, 9) << "held by the script's 300 ms";
    EXPECT_TRUE(g_Battle.m_dwFlags & BATTLE_FLAG_CONTROL);
    for (int u = 0; u < BT_DISP_UNITS; ++u)
        if (IsUnitPresent(ChrWork[u])) {
            // Once the turns begin each unit must stand on whole x and z coordinates, with no
            // fraction left over from the opening.
            EXPECT_EQ(g_BtDispWork[u].vPos[0], std::floor(g_BtDispWork[u].vPos[0])) << u;
            EXPECT_EQ(g_BtDispWork[u].vPos[2], std::floor(g_BtDispWork[u].vPos[2])) << u;
        }
}

TEST_F(BattleLoop, ClosingTheWindowLeavesTheLoopByTheQuitRoad) {
    StartSample();
    // The quit message is queued before the loop is entered, so the loop meets it while the battle
    // is still running.
    PostQuitMessage(0);
    int thrown = 0;
    try {
        g_Battle.BattleLoop();
    } catch (int e) {
        // The loop leaves by throwing an int. If it returned in the usual way, thrown would stay 0
        // and the check would fail.
        thrown = e;
    }
    EXPECT_EQ(thrown, THROW_ABORT_PROGRAM);
}

} // namespace
