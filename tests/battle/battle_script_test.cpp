// The action script engine on assembled fixtures: threads and yields, waits, calls and their
// depth, signals, the if table, the motion entry rules, and every fault stopping only its thread.
#include "battle_fixture.h"

namespace {

// Eight pairs, one per motion slot: the first number of a pair lands in abyMotionA and the second
// in abyMotionB, so slot 1 gives A = 3 and slot 7 gives B = 16.
const char* kPairs = ".pairs 1,2 3,4 5,6 7,8 9,10 11,12 13,14 15,16\n";

// The work word serves as a progress mark: the script writes 1, 2 and 3 around its two waits, so
// its value shows which wait the thread is standing at.
TEST_F(BattleEngine, WaitYieldsUntilItsTimeIsSpentAndAZeroWaitYieldsOnce) {
    Unit(0, Asm(std::string(".entries main\n") + kPairs + R"(
main:
    work_set self, 0, 1
    wait_set 0
    wait
    work_set self, 0, 2
    wait_set 100
    wait
    work_set self, 0, 3
)"));
    g_Battle.StartUnitScript(0, 0, 0, 0);
    EXPECT_EQ(ChrWork[0].anScriptWork[0], 1) << "the thread runs at once when started";
    EXPECT_EQ(g_BtDispWork[0].abyMotionA[1], 3) << "the motion pairs are copied at the start";
    EXPECT_EQ(g_BtDispWork[0].abyMotionB[7], 16);
    g_Battle.RunScriptBlock(0, 0);
    EXPECT_EQ(ChrWork[0].anScriptWork[0], 2) << "a zero wait yields once, then goes on";
    // The run above already spent one step of the 100 ms. With two more, 99.999996 ms are gone and
    // a sliver is left, so the fourth step is needed to pass 100, and even that one still yields.
    // The thread goes on in the run after it.
    for (int f = 0; f < 3; ++f) {
        g_Battle.RunScriptBlock(0, 0);
        EXPECT_EQ(ChrWork[0].anScriptWork[0], 2) << "frame " << f;
    }
    g_Battle.RunScriptBlock(0, 0); // 4 x 33.3 ms past 100
    EXPECT_EQ(ChrWork[0].anScriptWork[0], 3);
    EXPECT_FALSE(Runs(0, 0)) << "the image ends with zero bytes: end_thread";
}

TEST_F(BattleEngine, ThreadStartRunsTheNewThreadAtOnceAndThreadWaitWaitsForIt) {
    Unit(0, Asm(R"(
.entries main
main:
    thread_start self, 2, side, 7
    work_set self, 1, 1
    thread_wait self, 2
    work_set self, 1, 2
    end_thread
side:
    work_set self, 0, 5
    wait_set 50
    wait
    end_thread
)"));
    g_Battle.StartUnitScript(0, 0, 0, 0);
    EXPECT_EQ(ChrWork[0].anScriptWork[0], 5)
        << "the started thread ran before thread_start returned";
    EXPECT_EQ(ChrWork[0].anScriptWork[1], 1);
    EXPECT_TRUE(Thread(0, 2).wFlags & BT_THREAD_OPTION);
    // The side thread spent 33.3 of its 50 ms when it was started and passes 50 in this run, but
    // it still has to be resumed once to reach its end_thread. The two runs below leave room for
    // that and for thread 0 to notice it.
    g_Battle.RunScriptBlock(0, 0);
    EXPECT_EQ(ChrWork[0].anScriptWork[1], 1) << "still waiting for thread 2";
    g_Battle.RunScriptBlock(0, 0);
    g_Battle.RunScriptBlock(0, 0);
    EXPECT_EQ(ChrWork[0].anScriptWork[1], 2);
    EXPECT_TRUE(g_Battle.IsScriptThreadIdle(0, -1));
}

TEST_F(BattleEngine, CallsNestFourDeepAndTheFifthStopsOnlyItsThread) {
    Unit(0, Asm(R"(
.entries four, five
four:
    call a
    work_set self, 0, 4
    end_thread
a:
    call b
    return
b:
    call c
    return
c:
    call d
    return
d:
    return
five:
    call a5
    end_thread
a5:
    call four
    return
)"));
    Unit(1, Asm(".entries main\nmain:\n    wait_set 1000\n    wait\n"));
    g_Battle.StartUnitScript(0, 0, 0, 0);
    EXPECT_EQ(ChrWork[0].anScriptWork[0], 4) << "four nested calls come back";
    g_Battle.StartUnitScript(1, 0, 0, 0);
    // entry 1: two calls, then entry 0's four: the fifth push is refused
    g_BtDispWork[0].wLastMotion = BT_NO_MOTION;
    // Clears the 4 left by the first run, so that a 0 at the end proves the work_set was not
    // reached again.
    ChrWork[0].anScriptWork[0] = 0;
    g_Battle.StartUnitScriptEntry(0, 0, 1, 0, 3);
    EXPECT_FALSE(Runs(0, 3));
    // The calls to a5, four, a and b fill the four places. The call to c is the fifth, so the
    // thread stops inside b and never returns to the work_set in four.
    EXPECT_EQ(ChrWork[0].anScriptWork[0], 0);
    EXPECT_TRUE(Runs(1, 0)) << "other threads run on";
}

TEST_F(BattleEngine, SignalsPopInThreadOrderAndAFifthUnreadSignalStopsTheThread) {
    Unit(0, Asm(R"(
.entries two, five
two:
    thread_start self, 1, other, 0
    signal 1
    wait_set 1000
    wait
other:
    signal 2
    wait_set 1000
    wait
five:
    signal 1
    signal 2
    signal 3
    signal 4
    signal 5
    work_set self, 0, 9
)"));
    g_Battle.StartUnitScript(0, 0, 0, 0);
    // With -1 as the thread, the pop goes through the threads in order and takes a value from each
    // until one matches. Looking for 2 therefore also uses up the 1 of thread 0, which the next
    // check relies on.
    EXPECT_TRUE(g_Battle.PopScriptSignal(0, 0, -1, 2)) << "thread 0 pops 1, thread 1 pops 2";
    EXPECT_FALSE(g_Battle.PopScriptSignal(0, 0, 0, 1)) << "thread 0's signal was popped";
    EXPECT_TRUE(g_Battle.PopScriptSignal(0, 0, -1, 255)) << "empty stacks pop 255";
    // Stopping thread 0 along with the others makes the unit forget its motion. Otherwise the next
    // start of entry 0 would count as already playing and push no new signals.
    g_Battle.StopScriptThreads(0, 255);
    g_Battle.StartUnitScript(0, 0, 0, 0);
    EXPECT_TRUE(g_Battle.PopScriptSignal(0, 0, 1, 2));
    g_Battle.StartUnitScript(0, 1, 0, 2);
    EXPECT_FALSE(Runs(0, 2));
    EXPECT_EQ(ChrWork[0].anScriptWork[0], 0) << "nothing runs past the refused signal";
    // The stack holds 1, 2, 3, 4 with 4 on top; the refused 5 replaces nothing.
    EXPECT_TRUE(g_Battle.PopScriptSignal(0, 0, 2, 4)) << "the four pushed ones stay, last first";
}

TEST_F(BattleEngine, IfTable) {
    // self (unit 0) targets units 3 and 5; current target index 1
    Unit(3, {}, SIDE_ENEMY);
    Unit(5, {}, SIDE_ENEMY | 0x0100);
    SBtObjWork& self = ChrWork[0];
    struct Case {
        const char* test; // subject, comparison, value
        // True means the script falls through and writes 1 to work word 1; false means it jumps to
        // "no" and writes 2. A subject or comparison outside the table also jumps, as "27, 1, 0"
        // and "5, 9, 7" show.
        bool holds;
    } cases[] = {
        {"5, 1, 7", true},     {"5, 1, 6", false},    {"5, 4, 7", true},     {"5, 4, 8", false},
        {"5, 3, 7", false},    {"2, 2, 4", true},     {"3, 2, 0x100", true}, {"3, 5, 0x100", false},
        {"3, 5, 0x200", true}, {"6, 1, 255", true},   {"6, 1, 0", false},    {"22, 1, 2", true},
        {"23, 1, 22", false},  {"23, 4, 1", true},    {"21, 1, 1001", true}, {"12, 1, 77", true},
        {"19, 1, 24", true},   {"25, 1, 4321", true}, {"0, 1, 0", false},    {"27, 1, 0", false},
        {"5, 9, 7", false},    {"9, 1, 100", false},
    };
    for (const Case& c : cases) {
        // Every case starts entry 0 of the same unit, so the old image, results and last motion
        // must go first; a remembered motion 0 would keep the new script from starting.
        g_Battle.ClearScriptBlocks();
        ResetUnit(0);
        ResetDispWork(0);
        self.wFlags = SIDE_PARTY;
        self.awTarget[0] = 3;
        self.awTarget[1] = 5;
        self.byTargetCount = 2;
        self.byTargetIndex = 1;
        // The values differ from each other so that a subject reading the wrong field fails: 1001
        // answers subject 21, 77 subject 12, 24 subject 19 and 4321 subject 25. Work word 0 is an
        // input here, which is why the result goes to word 1.
        self.wUseMagic = 1001;
        self.anScriptWork[0] = 77;
        self.wActState = 24;
        g_Battle.m_dwSetNo = 4321;
        Unit(0,
             Asm(std::string(".entries main\nmain:\n    loop_set 7\n    if ") + c.test +
                 ", no\n    work_set self, 1, 1\n    end_thread\nno:\n    work_set self, 1, 2\n"));
        g_Battle.StartUnitScript(0, 0, 0, 0);
        EXPECT_EQ(self.anScriptWork[1], c.holds ? 1 : 2) << "if " << c.test;
    }
    // subject 3 without a current target jumps
    g_Battle.ClearScriptBlocks();
    ResetUnit(0);
    ResetDispWork(0);
    self.wFlags = SIDE_PARTY;
    Unit(0,
         Asm(".entries main\nmain:\n    if 3, 3, 0, no\n    work_set self, 1, 1\n    end_thread\n"
             "no:\n    work_set self, 1, 2\n"));
    g_Battle.StartUnitScript(0, 0, 0, 0);
    EXPECT_EQ(self.anScriptWork[1], 2);
}

TEST_F(BattleEngine, TargetIterationAndControlSet) {
    Unit(2, Asm(".entries idle, hit\nidle:\n    end_thread\nhit:\n    work_set self, 0, 8\n"),
         SIDE_ENEMY);
    Unit(0, Asm(R"(
.entries main
main:
    target_first
next:
    target_jump_end done
    loop_sub 0
    target_next
    work_set self, 1, 1
    goto next
done:
    control_set 2, 1
)"));
    ChrWork[0].awTarget[0] = 2;
    ChrWork[0].awTarget[1] = 4;
    ChrWork[0].byTargetCount = 2;
    g_Battle.StartUnitScript(0, 0, 0, 0);
    // The index goes 0, 1, 2 and the loop leaves when it reaches the count of 2, so it ends one
    // past the last target.
    EXPECT_EQ(ChrWork[0].byTargetIndex, 2);
    EXPECT_EQ(ChrWork[2].anScriptWork[0], 8) << "control_set started entry 1 of unit 2 at once";
    // Unit 2 was given no targets of its own: control_set hands it the list of the unit that ran
    // the command.
    EXPECT_EQ(ChrWork[2].byTargetCount, 2);
    EXPECT_EQ(ChrWork[2].awTarget[1], 4);
    EXPECT_EQ(g_BtDispWork[2].wLastMotion, 1);
}

TEST_F(BattleEngine, AMotionAlreadyPlayingIsNotRestartedAndStoppingThreadZeroForgetsIt) {
    Unit(0, Asm(".entries idle\nidle:\n    work_set self, 0, 1\n    wait_set 10000\n    wait\n"));
    g_Battle.StartUnitScript(0, 0, 0, 0);
    // One more step takes the timer to about 9933.3, while a fresh start would show 9966.7. This
    // is how the timer check below can tell a restart from an ignored start.
    g_Battle.RunScriptBlock(0, 0);
    const DWORD cursor = Thread(0, 0).dwCursor;
    const float timer = Thread(0, 0).fTimer;
    g_Battle.StartUnitScript(0, 0, 0, 0);
    EXPECT_EQ(Thread(0, 0).dwCursor, cursor);
    EXPECT_EQ(Thread(0, 0).fTimer, timer);
    g_Battle.StopScriptThreads(0, 1);
    EXPECT_EQ(g_BtDispWork[0].wLastMotion, 0) << "stopping thread 1 keeps the motion";
    g_Battle.StopScriptThreads(0, 0);
    EXPECT_EQ(g_BtDispWork[0].wLastMotion, BT_NO_MOTION);
    g_Battle.StartUnitScript(0, 0, 0, 0);
    EXPECT_TRUE(Runs(0, 0));
    EXPECT_NEAR(Thread(0, 0).fTimer, 10000.0f - 33.333332f, 0.01f) << "started again, run at once";
    // empty slots, entry 0xffff and the summon templates start nothing
    g_Battle.StartUnitScript(1, 0, 0, 0);
    EXPECT_FALSE(Runs(1, 0));
    ChrWork[19].wFlags = SIDE_ENEMY;
    // The magic block gets a valid script so that a start wrongly sent there would show up as a
    // running thread.
    PutScript(BT_BLOCK_MAGIC, Asm(".entries m\nm:\n    wait_set 100\n    wait\n"));
    g_Battle.StartUnitScript(19, 0, 0, 0);
    EXPECT_FALSE(Runs(BT_BLOCK_MAGIC, 0)) << "unit 19 has no block: the magic block is left alone";
}

TEST_F(BattleEngine, MagicAndItemScriptsRunWithTheActorAsSelf) {
    Unit(4, Asm(R"(
.entries act
act:
    magic_start 1
    magic_wait
    item_start
    item_wait
    work_set self, 2, 3
)"));
    PutScript(BT_BLOCK_MAGIC,
              Asm(".entries a, b\na:\n    end_thread\nb:\n    work_set self, 0, 11\n"
                  "    wait_set 40\n    wait\n"));
    PutScript(BT_BLOCK_ITEM,
              Asm(".entries a, b\na:\n    end_thread\nb:\n    work_set self, 1, 12\n"));
    ChrWork[4].wUseMagic = 401; // item 401: entry 1 of the item script
    // In the magic and item blocks "self" means this unit, so their work_set lines write to the
    // words of unit 4.
    g_Battle.m_nActor = 4;
    g_Battle.m_dwFlags |= BATTLE_FLAG_LIVE;
    g_Battle.StartUnitScript(4, 0, 0, 0);
    EXPECT_EQ(ChrWork[4].anScriptWork[0], 11);
    EXPECT_EQ(ChrWork[4].anScriptWork[2], 0) << "waits for the magic block";
    // The magic thread's 40 ms take two steps, the first at its start. It then has to end before
    // the actor passes magic_wait, starts the item script and passes item_wait; four frames cover
    // this chain.
    for (int f = 0; f < 4; ++f)
        g_Battle.RunScriptFrame();
    EXPECT_EQ(ChrWork[4].anScriptWork[1], 12);
    EXPECT_EQ(ChrWork[4].anScriptWork[2], 3);
}

TEST_F(BattleEngine, FaultsStopOnlyTheirThreadWithALogLine) {
    struct Case {
        const char* what;
        std::vector<uint8_t> img;
    } cases[] = {
        {"a loop that never waits", Asm(".entries m\nm:\n    nop\n    goto m\n")},
        {"an op byte above 0x9d", Asm(".entries m\nm:\n    nop\n    .byte 0x9e\n")},
        {"a jump outside the image", Asm(".entries m\nm:\n    goto 19999\n")},
        {"a call outside the image", Asm(".entries m\nm:\n    call 30000\n")},
        {"a unit past the units", Asm(".entries m\nm:\n    thread_wait 21, 0\n")},
        {"a thread past 3", Asm(".entries m\nm:\n    thread_stop self, 4\n")},
        {"a return without a call", Asm(".entries m\nm:\n    return\n")},
        {"operands past the image", Asm(".entries m\nm:\n    nop\n    .byte 0x06, 1\n")},
        {"threads starting threads without end",
         Asm(".entries m\nm:\n    thread_start self, 1, m, 0\n    goto m\n")},
        {"a self operand of the control script", Asm(".entries m\nm:\n    chip_kind self, 1\n")},
    };
    TempLog log;
    int lines = 0;
    for (const Case& c : cases) {
        g_Battle.ClearScriptBlocks();
        ResetDispWork(1);
        // Unit 1 is the witness: its long wait must still be running after unit 0 or the control
        // block has faulted.
        Unit(1, Asm(".entries m\nm:\n    wait_set 1000\n    wait\n"));
        g_Battle.StartUnitScript(1, 0, 0, 0);
        // The case is chosen by the word "control" in its description, so rewording that text
        // would send it down the other branch.
        if (std::string(c.what).find("control") != std::string::npos) {
            PutScript(BT_BLOCK_CONTROL, c.img);
            g_Battle.m_dwFlags |= BATTLE_FLAG_CONTROL;
            g_Battle.StartControlScript(-1, 0, 0);
            EXPECT_FALSE(Runs(BT_BLOCK_CONTROL, 0)) << c.what;
        } else {
            // The case before also started entry 0; with that motion remembered, this start could
            // be skipped and the fault never reached.
            g_BtDispWork[0].wLastMotion = BT_NO_MOTION;
            Unit(0, c.img);
            g_Battle.StartUnitScript(0, 0, 0, 0);
            g_Battle.RunScriptBlock(0, 0);
            EXPECT_FALSE(Runs(0, 0)) << c.what;
            EXPECT_EQ(ChrWork[0].anScriptWork[0], 0) << c.what;
        }
        EXPECT_TRUE(Runs(1, 0)) << c.what;
        int now = TempLog::Count(log.Text(), "thread stopped");
        // The log grows over all cases, so the count is compared with the one before. It only has
        // to rise, since one case may stop more than one thread.
        EXPECT_GT(now, lines) << c.what << ": a log line";
        lines = now;
    }
}

TEST_F(BattleEngine, TheFirstFrameAdvancesEveryUnitByUpTo199StepsOfOneMs) {
    const std::vector<uint8_t> img = Asm(".entries idle\nidle:\n    wait_set 1000000\n    wait\n");
    const int units[] = {0, 1, 8, 12};
    for (int u : units) {
        Unit(u, img, u < 8 ? SIDE_PARTY : SIDE_ENEMY);
        g_Battle.StartUnitScript(u, 0, 0, 0);
    }
    g_Battle.m_dwFlags |= BATTLE_FLAG_LIVE;
    g_Battle.m_bFirstFrame = true;
    // The draws are predicted by seeding, drawing, then seeding again with the same number. This
    // holds only while the frame draws once per present unit, in unit order, and nothing else uses
    // the generator; the empty slots between 1, 8 and 12 take no draw.
    SetRandomSeed(777);
    int draws[4]; // in unit order, after the frame's normal run
    for (int& d : draws)
        d = RandomN(200);
    SetRandomSeed(777);
    g_Battle.RunScriptFrame();
    EXPECT_EQ(g_FrameTimer.m_fStepTime, 33.333332f) << "the step time is restored";
    EXPECT_FALSE(g_Battle.m_bFirstFrame);
    for (int i = 0; i < 4; ++i) {
        // A draw of 50 gives 66.7 + 50 = 116.7 ms. Near 1,000,000 a float moves in steps of
        // 0.0625, so each 33.333332 is taken off as 33.3125: three steps are off by about 0.06,
        // which the tolerance of 0.1 allows for. The 1 ms steps are exact.
        float spent = 1000000.0f - Thread(units[i], 0).fTimer;
        // one step when started, one in the frame, then the draw's 1 ms steps
        EXPECT_NEAR(spent, 2 * 33.333332f + draws[i], 0.1f) << "unit " << units[i];
    }
    g_Battle.RunScriptFrame();
    EXPECT_NEAR(1000000.0f - Thread(0, 0).fTimer, 3 * 33.333332f + draws[0], 0.1f)
        << "later frames run once";
}

} // namespace
