// The script machine: calls and returns, forks and parallel tasks, timed waits, switches, task
// control, the step budget, undefined and not-built operations, and a save taken mid-event.
#include "script/script_fixture.h"
#include "field/camera.h"
#include "script/motion_state.h"
#include "ui/emotion.h"
#include "ui/message_window.h"
#include "ui/place_name.h"
#include <cmath>

namespace {

using Machine = ScriptFixture;

// Functions are called by their place in the list after "functions", counted from 0. In the first
// script call_func 0 2 is therefore A, and D is never reached.
TEST_F(Machine, CallsNestThreeDeepAndAFourthIsRefused) {
    Load(R"(scenario
functions Main Deep A B C D
Main:
    call_func 0 2
    set_work 10 (1)
    end
A:
    set_work 1 (1)
    call_func 0 3
    set_work 5 (1)
    ret
B:
    set_work 2 (1)
    call_func 0 4
    ret
C:
    set_work 3 (1)
    ret
Deep:
    call_func 0 2
    end
D:
    set_work 4 (1)
    ret
)");
    Start(0); // Main -> A -> B -> C: three nested calls
    Frames(1);
    // Work 5 and 10 are set after a call has come back, so they show that the returns work as well
    // as the calls.
    for (int i : {1, 2, 3, 5, 10})
        EXPECT_EQ(Work(i), 1) << i;
    EXPECT_EQ(g_EventTask.byState, SCP_TASK_FREE);

    // Deep adds one level: its C would be the fourth nested call, so call 4 is refused.
    std::memset(g_GameState.anWork, 0, sizeof g_GameState.anWork);
    // The list is now Deep 0, A 1, B 2, C 3, D 4. A, B and C use up the three levels, and C's call
    // of D is one too many.
    Load(R"(scenario
functions Deep A B C D
Deep:
    call_func 0 1
    set_work 10 (1)
    end
A:
    call_func 0 2
    ret
B:
    call_func 0 3
    ret
C:
    set_work 3 (1)
    call_func 0 4
    set_work 6 (1)
    ret
D:
    set_work 4 (1)
    ret
)");
    Start(0);
    Frames(1);
    EXPECT_EQ(Work(3), 1) << "the third nested call runs";
    EXPECT_EQ(Work(4), 0) << "the fourth is refused";
    // Work 6 and 10 stand after the calls in C and Deep. Both stay 0, because a refused call ends
    // the whole task and does not go back to a caller.
    EXPECT_EQ(Work(6), 0);
    EXPECT_EQ(Work(10), 0);
    EXPECT_EQ(g_EventTask.byState, SCP_TASK_FREE) << "and its task ends";
}

TEST_F(Machine, ForkRunsTheBlockBesideTheCallerInTheSameStep) {
    Load(R"(scenario
npc "a" pos 0 0 0
functions Main
Main:
    task_fork 8 1 After
    set_work 1 (work:1 1 +)
    wait_frame
    set_work 1 (work:1 10 +)
    end
After:
    set_work 2 (work:2 1 +)
    wait_frame
    task_wait 8 1
    set_work 3 (work:1)
    end
)");
    g_GameState.chr[8].wFlags = 0x2000;
    // The caller jumps to After, while the copy in slot 1 of character 8 goes on with the lines up
    // to its end. Work 1 belongs to the copy, work 2 and 3 to the caller.
    EventStart(&g_GameState.chr[8].task[0], 0, 0, 8);
    Frames(1);
    EXPECT_EQ(Work(1), 1) << "the forked block ran in slot 1 in the same step";
    EXPECT_EQ(Work(2), 1);
    const SScpTask& copy = g_GameState.chr[8].task[1];
    EXPECT_EQ(copy.wActor, 8);
    EXPECT_EQ(copy.retOffset.byCount, 1) << "the copy inherits the sentinel";
    // In the second step the caller reaches task_wait while slot 1 is still there. Slot 1 then
    // adds 10 and ends, so the caller gets through in the third step and reads 1 + 10 = 11.
    Frames(2);
    EXPECT_EQ(Work(1), 11);
    EXPECT_EQ(Work(3), 11) << "task_wait went on once slot 1 had ended";
}

// Waits that nothing could ever end go on with a log line instead of holding the task.
TEST_F(Machine, WaitsThatCouldNeverEndGoOn) {
    Load(R"(scenario
npc "a" pos 0 0 0
functions Main
Main:
    task_wait 8 0
    set_work 1 (1)
    wait_key 9
    set_work 2 (1)
    end
)");
    g_GameState.chr[8].wFlags = 0x2000;
    // The task runs in slot 0 of character 8, the very slot that its task_wait names.
    EventStart(&g_GameState.chr[8].task[0], 0, 0, 8);
    // A single frame is enough for both checks only because neither command yields.
    Frames(1);
    EXPECT_EQ(Work(1), 1) << "a task waiting for its own slot";
    EXPECT_EQ(Work(2), 1) << "an unknown wait_key mode";
}

// Found by fuzzing: code that leaves the camera yaw or an angle non-finite must not reach a
// float-to-int conversion (a turn's camera-relative sector), and nothing puts a NaN into the
// camera. The bytes run as the script machine's fuzz target runs them.
TEST_F(Machine, ACameraOrAngleThatIsNotFiniteNeverReachesTheTurnSectors) {
    // A fixed input: any change to these bytes, or to the layout built around them below, makes it
    // a different run.
    static const uint8_t kInput[] = {0x4d, 0x01, 0x00, 0x00, 0x00, 0x06, 0x58, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0xff, 0xff, 0xfe, 0xff, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0xff, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x2e, 0xc3, 0x0c, 0x00, 0x01, 0x64, 0x00, 0x26, 0x00, 0x25, 0x00, 0x2d, 0x00, 0x00, 0x01, 0x07, 0x08};
    BYTE* b = g_Script.m_pBuffer[0];
    // The whole buffer is zeroed first, so that whatever lies behind the input does not depend on
    // an earlier test.
    std::memset(b, 0, SCRIPT_BUFFER_SIZE);
    // The header is laid out by hand, each offset following from the one before: header, two
    // zeroed NPC records, one zero byte of names, the table of four function offsets, then the
    // input as code.
    SScpHeader h{};
    for (DWORD& id : h.adwScriptFile)
        id = 0xFFFFFFFF;
    h.wItemEventFunction = 0xFFFF;
    h.wNpcOffset = sizeof h;
    h.wNpcCount = 2;
    h.wNameOffset = WORD(sizeof h + 2 * sizeof(SScpNpc));
    const WORD table = WORD(h.wNameOffset + 1);
    h.wFunctionOffset = table;
    h.wFunctionCount = 4;
    // Four WORD offsets take 8 bytes, so the code begins right behind the table.
    const WORD code = WORD(table + 8);
    for (int i = 0; i < 4; ++i) {
        // The functions begin at each quarter of the input, which lets four tasks start at
        // different places in the same bytes.
        const WORD at = WORD(code + sizeof kInput * size_t(i) / 4);
        // The table may lie at an odd address, so each offset is copied bytewise and not stored
        // through a WORD pointer.
        std::memcpy(b + table + 2 * i, &at, 2);
    }
    std::memcpy(b, &h, sizeof h);
    std::memcpy(b + code, kInput, sizeof kInput);
    // If the layout were refused, none of the steps below would mean anything, so the test stops
    // here.
    ASSERT_TRUE(g_Script.AdoptScript(0, DWORD(code + sizeof kInput)));
    g_Script.PlayerSection();
    // Each quarter gets a different kind of task: the event task, two character slots and the
    // global task. All of them work on the same game state, camera included.
    EventStart(&g_EventTask, 0, 0, 0xFFFF);
    EventStart(&g_GameState.chr[8].task[0], 0, 1, 8);
    EventStart(&g_GameState.chr[9].task[1], 0, 2, 9);
    EventStart(&g_GlobalTask, 0, 3, 0xFFFF);
    for (int step = 0; step < 8; ++step) {
        g_Script.RunFrame();
        g_Script.StepTaskStates(false);
        g_Script.StepTaskStates(true);
        const SCameraParam& c = g_GameState.camera;
        // Checked after every step, so a failure names the first step that spoils the camera.
        for (float f : {c.fYaw, c.fZoom, c.fFov, c.fRoll, c.vTarget[0], c.vTarget[1], c.vTarget[2],
                        c.vEyeOffset[0], c.vEyeOffset[1], c.vEyeOffset[2]})
            ASSERT_TRUE(std::isfinite(f)) << "step " << step;
    }
    // Converting a NaN or an infinity to an integer is undefined in C++. The bad yaw is therefore
    // put in directly, and Sector must still give one of its eight numbers.
    for (float yaw : {std::nanf(""), INFINITY, -INFINITY}) {
        g_GameState.camera.fYaw = yaw;
        EXPECT_GE(Sector(10.0f), 0);
        EXPECT_LT(Sector(10.0f), 8);
    }
}

TEST_F(Machine, SleepCountsStepsAndWaitFrameCostsOne) {
    // A step takes 33 ms off a sleep, and the step that starts it counts as well. 100 ms needs 1 +
    // 4 steps, 34 ms needs 1 + 2, and a sleep of 0 still costs one step after its own.
    struct {
        int ms, steps; // steps until the command after the wait has run
    } cases[] = {{100, 5}, {0, 2}, {33, 2}, {34, 3}};
    for (auto c : cases) {
        InitScriptState();
        // The loop below waits for work 0 to become non-zero, so a 1 left by the previous case
        // would end it at once.
        std::memset(g_GameState.anWork, 0, sizeof g_GameState.anWork);
        Load("scenario\nfunctions F\nF:\n    sleep " + std::to_string(c.ms) +
             "\n    set_work 0 (1)\n    wait_frame\n    wait_frame_55\n    set_work 1 (1)\n    "
             "end\n");
        Start(0);
        int steps = 0;
        // The limit of 20 turns a sleep that never ends into a failed check, not a test that
        // hangs.
        while (Work(0) == 0 && steps < 20) {
            Frames(1);
            ++steps;
        }
        EXPECT_EQ(steps, c.steps) << c.ms << " ms";
        Frames(1);
        EXPECT_EQ(Work(1), 0) << "two one-step pauses: one in that step, one in the next";
        Frames(1);
        EXPECT_EQ(Work(1), 1);
    }
}

TEST_F(Machine, SwitchComparesTheLowSixteenBits) {
    Load(R"(scenario
functions F
F:
    jump_switch (65537) 2 1 One 2 Two Other
One:
    set_work 0 (1)
    end
Two:
    set_work 0 (2)
    end
Other:
    set_work 0 (3)
    end
)");
    // 65537 is 0x10001, whose low sixteen bits are 1, so One is taken. A comparison of the full
    // value would match neither case and store 3.
    Start(0);
    Frames(1);
    EXPECT_EQ(Work(0), 1);
}

TEST_F(Machine, JumpIfTakesTheTargetOnZero) {
    Load(R"(scenario
functions F G
F:
    jump_if (0) Zero
    set_work 0 (1)
Zero:
    end
G:
    jump_if (7) Seven
    set_work 1 (1)
Seven:
    end
)");
    Start(0);
    Frames(1);
    // A zero value jumps over the store, so work 0 keeps its 0. The 7 in G is non-zero and falls
    // through to its store.
    EXPECT_EQ(Work(0), 0);
    Start(1);
    Frames(1);
    EXPECT_EQ(Work(1), 1);
}

TEST_F(Machine, TaskRunOnItsOwnSlotReplacesTheRunningFunction) {
    Load(R"(scenario
npc "a" pos 0 0 0
functions F G
F:
    task_run 254 0 0 1
    set_work 0 (1)
    end
G:
    set_work 1 (1)
    end
)");
    g_GameState.chr[8].wFlags = 0x2000;
    // 254 names the task's own actor, so task_run aims at slot 0 of character 8, where this very
    // code is running. Its last operand, 1, is G.
    EventStart(&g_GameState.chr[8].task[0], 0, 0, 8);
    Frames(1);
    EXPECT_EQ(Work(0), 0) << "the old function is gone";
    EXPECT_EQ(Work(1), 1) << "the new one ran in the same step";

    SScpTask& t = g_GameState.chr[8].task[2];
    // The slot is given a running function first, so that a refused start has something it could
    // damage.
    EventStart(&t, 0, 0, 8);
    SScpTask before = t;
    // Script and function are checked before anything is written. Even a failed start must leave
    // the task as it was, which is why the whole record is compared.
    EventStart(&t, 255, 0, 8);
    EventStart(&t, 0, 0xFFFF, 8);
    EventStart(&t, 0, 9, 8); // no such function
    EventStart(&t, 7, 0, 8); // no such script
    EXPECT_EQ(std::memcmp(&before, &t, sizeof t), 0) << "none of these touch the task";
}

TEST_F(Machine, SuspendedTasksKeepTheirPlace) {
    Load(R"(scenario
npc "a" pos 0 0 0
functions Main Count
Main:
    task_run 8 1 0 1
    wait_frame
    task_suspend 8 1
    sleep 100
    task_resume 8 255
    halt
Count:
    set_work 0 (1 +)
    wait_frame
    jump Count
)");
    g_GameState.chr[8].wFlags = 0x2000;
    Start(0);
    Frames(2);
    // The count is read here, not fixed, so the test does not depend on how often Count ran before
    // it was suspended.
    int32_t at = Work(0);
    // The 100 ms sleep began in the second step and takes four more, so these three steps all fall
    // inside the suspension.
    Frames(3);
    EXPECT_EQ(Work(0), at) << "suspended";
    // The first of these four steps ends the sleep and resumes slot 1, leaving time for it to
    // count on.
    Frames(4);
    EXPECT_GT(Work(0), at) << "resumed where it stood";
}

TEST_F(Machine, ALoopThatNeverYieldsIsStoppedAndTheOthersRunOn) {
    Load(R"(scenario
npc "a" pos 0 0 0
functions Spin Other
Spin:
    set_work 0 (1 +)
    jump Spin
Other:
    set_work 1 (1 +)
    wait_frame
    jump Other
)");
    g_GameState.chr[8].wFlags = 0x2000;
    Start(0);
    EventStart(&g_GameState.chr[8].task[0], 0, 1, 8);
    Frames(1);
    // The spinning task is ended, not paused until the next step, so it can't use up a budget
    // again.
    EXPECT_EQ(g_EventTask.byState, SCP_TASK_FREE) << "stopped at its budget";
    // A lower bound only, so it holds for any budget that allows more than a thousand rounds.
    EXPECT_GT(Work(0), 1000);
    // Other still gets its turn in the same step, after the spinning task was stopped.
    EXPECT_EQ(Work(1), 1);
    Frames(1);
    EXPECT_EQ(Work(1), 2);
}

TEST_F(Machine, UndefinedBytesBlockTheirTaskAndUnbuiltOperationsEndIt) {
    Load(R"(scenario
npc "a" pos 0 0 0
functions Undefined Unbuilt Counter
Undefined:
    bytes dd
Unbuilt:
    battle 0 0 0 0 0
    set_work 2 (1)
    end
Counter:
    set_work 1 (1 +)
    wait_frame
    jump Counter
)");
    g_GameState.chr[8].wFlags = 0x2000;
    Start(0);
    EventStart(&g_GameState.chr[8].task[0], 0, 2, 8);
    EventStart(&g_GameState.chr[8].task[1], 0, 1, 8);
    // The undefined byte is the first one of its function, so the pc before any step is already
    // the place where the task must stay.
    WORD pc = g_EventTask.wPc;
    Frames(3);
    EXPECT_EQ(g_EventTask.byState, SCP_TASK_RUN);
    EXPECT_EQ(g_EventTask.wPc, pc) << "it waits on the byte";
    EXPECT_EQ(Work(1), 3) << "the others go on";
    // The two cases differ: an undefined byte keeps its task in the run state for good, while an
    // operation that is not built ends its task before work 2 is set.
    EXPECT_EQ(g_GameState.chr[8].task[1].byState, SCP_TASK_FREE);
    EXPECT_EQ(Work(2), 0);
}

TEST_F(Machine, AnInlineCommandThatWaitsRunsTheWholeCommandAgain) {
    Load(R"(scenario
npc "a" pos 0 0 0
functions Main Busy
Main:
    task_run 8 1 0 1
    set_work 0 (5 {task_wait 8 1} +)
    end
Busy:
    sleep 100
    end
)");
    g_GameState.chr[8].wFlags = 0x2000;
    Start(0);
    Frames(2);
    // The 5 had already been pushed when the inline task_wait had to wait. Nothing is stored, and
    // the pc stays on set_work.
    EXPECT_EQ(Work(0), 0) << "waiting";
    EXPECT_EQ(g_EventTask.byState, SCP_TASK_RUN);
    Frames(6);
    // Each retry evaluates the expression from its start, so the result is 0 + 5. Keeping the
    // stack between tries would add the 5 more than once.
    EXPECT_EQ(Work(0), 5);
    EXPECT_EQ(g_EventTask.byState, SCP_TASK_FREE);
}

TEST_F(Machine, ASaveTakenMidEventResumesAfterALoad) {
    Load(R"(scenario
functions Event
Event:
    set_work 0 (1)
    sleep 200
    set_work 0 (2)
    wait_frame
    set_work 0 (3)
    end
)");
    Start(0);
    Frames(2);
    ASSERT_EQ(Work(0), 1);
    // The second step has already taken 33 ms, so the copy below holds a sleep with 167 ms left.
    ASSERT_EQ(g_EventTask.byState, SCP_TASK_DELAY);
    std::vector<BYTE> save(reinterpret_cast<BYTE*>(&g_GameState),
                           reinterpret_cast<BYTE*>(&g_GameState) + sizeof g_GameState);
    // The reset frees the event task, so anything that runs afterwards can only come from the
    // copied block. The scenario itself is still in its buffer.
    g_Script.ResetScene();
    EXPECT_EQ(g_EventTask.byState, SCP_TASK_FREE);
    std::memcpy(&g_GameState, save.data(), save.size()); // the save read back
    int steps = 0;
    while (Work(0) != 3 && steps < 20) {
        Frames(1);
        ++steps;
    }
    EXPECT_EQ(Work(0), 3);
    // 167 ms need six steps, the last of which stores 2, and the seventh stores 3. A sleep started
    // afresh from 200 ms would take eight.
    EXPECT_EQ(steps, 7) << "the wait went on from what was left of it";
}

TEST_F(Machine, NewSceneRequestsAnEntryOnceAndTheTaskWaits) {
    Load(R"(scenario
functions F G
F:
    new_scene 0x210003 101 1 1
    set_work 0 (1)
    end
G:
    new_scene 0x210009 5 1 0
    set_work 1 (1)
    end
)");
    // Both ids are given known values, so the checks can tell that the request changed them.
    g_Script.m_dwFileId = 0x210002;
    g_GameState.dwMapFileId = 0x210002;
    Start(0);
    Frames(2);
    EXPECT_TRUE(g_GameState.dwState & GS_FLAG_MAP_ENTRY);
    EXPECT_EQ(g_GameState.dwMapFileId, 0x210003u);
    EXPECT_EQ(g_GameState.dwEntryNo, 101u);
    EXPECT_EQ(g_Script.m_dwFileId, 0xFFFFFFFFu) << "flag 1: a full reload";
    EXPECT_EQ(g_EventTask.byState, SCP_TASK_WAIT);
    // The task stays in its waiting state at new_scene and never reaches the next line, so the
    // request is made only once.
    EXPECT_EQ(Work(0), 0) << "nothing steps a waiting task";
    EXPECT_EQ(g_bySceneFadeKind, 1);

    // A second request while one is pending: only pc moves.
    SScpTask& t = g_GameState.chr[0].task[0];
    // This runs G on another task while F's request is still open. G yields for one step and then
    // goes on, but neither its file nor its entry is taken over.
    EventStart(&t, 0, 1, 0);
    Frames(2); // the request always yields
    EXPECT_EQ(g_GameState.dwMapFileId, 0x210003u);
    EXPECT_EQ(Work(1), 1);
}

TEST_F(Machine, ADamagedTaskFromASaveEndsWithoutHarm) {
    Load("scenario\nfunctions F\nF:\n    end\n");
    SScpTask& t = g_EventTask;
    // The fields are written directly, because EventStart would refuse such a script number. A
    // loaded save can bring in any bytes.
    t.byState = SCP_TASK_RUN;
    t.byScript = 3; // no such buffer
    t.wPc = 0x1234;
    t.retOffset.byCount = 200;
    Frames(1);
    EXPECT_EQ(t.byState, SCP_TASK_FREE);
    t.byState = SCP_TASK_RUN;
    t.byScript = 0;
    t.wPc = 0xFFF0; // past the file, inside the buffer: zero bytes are "end"
    Frames(1);
    EXPECT_EQ(t.byState, SCP_TASK_FREE);
}

} // namespace

namespace {

TEST_F(Machine, StepTaskStatesPassesRidersFirstAndSkipsSuspendedCharacters) {
    Load("scenario\nnpc \"a\" pos 0 0 0\nnpc \"b\" pos 0 0 0\nfunctions F\nF:\n    end\n");
    SGameState& gs = g_GameState;
    // A wRideObject other than 0xFFFF makes character 8 a rider. StepTaskStates(false) handles
    // riders, and StepTaskStates(true) the other characters and the event task.
    gs.chr[8].wRideObject = 2; // rides a map object
    gs.chr[9].wRideObject = 0xFFFF;
    auto motion = [](SScpTask& t, bool suspended) {
        CScript::EndTask(&t);
        // With its other fields cleared by EndTask, this state has nothing left to do and returns
        // to the run state on its first step. That change marks a task as stepped.
        t.byState = 5;
        t.byFlags = suspended ? SCP_TASKF_SUSPENDED : 0;
    };
    motion(gs.chr[8].task[0], false);
    motion(gs.chr[9].task[0], false);
    motion(gs.chr[9].task[1], true);
    // The same suspended flag is set on a character task and on the event task, since the two are
    // treated differently below.
    motion(g_EventTask, true);
    g_Script.StepTaskStates(false);
    EXPECT_EQ(gs.chr[8].task[0].byState, SCP_TASK_RUN) << "the rider in the first pass";
    EXPECT_EQ(gs.chr[9].task[0].byState, 5);
    EXPECT_EQ(g_EventTask.byState, 5) << "the event task only in the second pass";
    g_Script.StepTaskStates(true);
    EXPECT_EQ(gs.chr[9].task[0].byState, SCP_TASK_RUN);
    EXPECT_EQ(gs.chr[9].task[1].byState, 5) << "a suspended character task is not stepped";
    EXPECT_EQ(g_EventTask.byState, SCP_TASK_RUN) << "a suspended event task is";
    g_EventTask.byState = SCP_TASK_WAIT;
    g_Script.StepTaskStates(true);
    EXPECT_EQ(g_EventTask.byState, SCP_TASK_WAIT) << "nothing steps a scene-change wait";
}

TEST_F(Machine, ResetSceneClearsWhatBelongsToTheMap) {
    Load("scenario\nnpc \"a\" pos 0 0 0\nfunctions F\nF:\n    halt\n");
    SGameState& gs = g_GameState;
    SetScenarioFlag(3);
    // 255 and 256 lie on either side of the border: the first is the map's last flag, the second
    // the first that survives.
    SetScenarioFlag(255);
    SetScenarioFlag(256);
    gs.anWork[7] = 4;
    gs.anGlobalWork[2] = 5;
    gs.chr[8].wFlags = 0x2000;
    gs.actor[8].wFlags = 0;
    Start(0);
    // The reset must reach a later slot of another character too, not just slot 0.
    EventStart(&gs.chr[3].task[2], 0, 0, 3);
    g_GlobalTask.byState = SCP_TASK_RUN;
    g_Script.ResetScene();
    EXPECT_FALSE(IsScenarioFlagSet(3));
    EXPECT_FALSE(IsScenarioFlagSet(255));
    EXPECT_TRUE(IsScenarioFlagSet(256)) << "flags from 256 on are the story's";
    EXPECT_EQ(gs.anWork[7], 0);
    EXPECT_EQ(gs.anGlobalWork[2], 5) << "global work survives";
    EXPECT_EQ(gs.chr[8].wFlags, CHR_FLAG_FREE);
    EXPECT_EQ(gs.actor[8].wFlags, ACTOR_FLAG_FREE);
    EXPECT_EQ(g_EventTask.byState, SCP_TASK_FREE);
    EXPECT_EQ(g_GlobalTask.byState, SCP_TASK_FREE);
    EXPECT_EQ(gs.chr[3].task[2].byState, SCP_TASK_FREE);
}

// What a map shows over its people goes with it: balloons, the place name, and the message
// window's placement; so a balloon never reappears over whoever holds its record next.
TEST_F(Machine, ResetSceneClearsBalloonsPlaceNameAndMessagePlacement) {
    CEmotion::Add(9, 0, 1, 0, 3, 100, 0);
    // Without this check the loop below could pass simply because no balloon was ever added.
    ASSERT_NE(g_Emotion.m_Slots[0].byState, EMOTION_FREE);
    g_PlaceName.m_byState = 3;
    // None of these values equals a default, so the numbers checked below show that the reset put
    // the defaults back.
    g_MessageWindow.SetDefaultPlacement(10, 20, 30, 2);
    g_Script.ResetScene();
    for (const SEmotionSlot& e : g_Emotion.m_Slots)
        EXPECT_EQ(e.byState, EMOTION_FREE);
    EXPECT_EQ(g_PlaceName.m_byState, 0);
    EXPECT_EQ(g_MessageWindow.m_nDefaultX, 72);
    EXPECT_EQ(g_MessageWindow.m_nDefaultY, 320);
    EXPECT_EQ(g_MessageWindow.m_nDefaultWidth, 56);
    EXPECT_EQ(g_MessageWindow.m_nDefaultRows, 3);
}

} // namespace
