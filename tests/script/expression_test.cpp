// Expressions with every operator and its guards, the variable stores and their bounds, system
// variables written and read back, actor attributes and designators.
#include "script/script_fixture.h"
#include "field/party_move.h"
#include "menu/camp_menu.h"
#include "render/model_effects.h"
#include "ui/screen_fade.h"
#include <climits>

namespace {

using Expression = ScriptFixture;

// Runs "set_work 0 EXPR" with work integer 0 at initial first; the value it stored.
int32_t Eval(const std::string& expr, int32_t initial = 0) {
    // The state is set up before work 0 gets its start value, so each expression runs as if it
    // were the first. The start value matters because set_work puts the target's old value on the
    // stack below the operands.
    InitScriptState();
    g_GameState.anWork[0] = initial;
    std::vector<uint8_t> file;
    std::string error;
    // The macro is EXPECT, not ASSERT, because gtest's fatal assertions can't be used in a
    // function that returns a value. A text that fails to assemble is therefore recorded and the
    // run goes on.
    EXPECT_TRUE(AssembleScenario(
        "scenario\nfunctions F\nF:\n    set_work 0 " + expr + "\n    end\n", file, &error))
        << error;
    // The bytes must be in buffer 0 before AdoptScript, which is given only the slot and the
    // length.
    std::memcpy(g_Script.m_pBuffer[0], file.data(), file.size());
    EXPECT_TRUE(g_Script.AdoptScript(0, DWORD(file.size())));
    EventStart(&g_EventTask, 0, 0, 0xFFFF);
    g_Script.RunFrame();
    // One frame has to be enough: an expression that left its task waiting would be reported here
    // with its text.
    EXPECT_EQ(g_EventTask.byState, SCP_TASK_FREE) << expr;
    return g_GameState.anWork[0];
}

TEST_F(Expression, EveryOperatorAndItsGuards) {
    // Operands are in postfix order, so (3 5 -) is 3 - 5. Division truncates towards zero (-7 / 2
    // is -3), and a zero divisor gives 0. INT32_MIN / -1, which is undefined in C++, gives 0 as
    // well, while sums and neg wrap round.
    struct {
        const char* expr;
        int32_t want;
    } cases[] = {
        {"()", 77}, // only the end: the initial value
        {"(3 5 -)", -2},
        {"(3 5 ==)", 0},
        {"(5 5 ==)", 1},
        {"(3 5 !=)", 1},
        {"(-3 5 <)", 1},
        {"(3 5 >)", 0},
        {"(5 5 <=)", 1},
        {"(4 5 >=)", 0},
        {"(0 !)", 1},
        {"(7 !)", 0},
        {"(6 3 &&)", 1},
        {"(6 0 &&)", 0},
        {"(6 3 &)", 2},
        {"(6 3 op25)", 2},
        {"(6 3 |)", 7},
        {"(6 3 op27)", 7},
        {"(6 3 +)", 9},
        {"(6 3 op23)", 9},
        {"(6 3 op24)", 3},
        {"(6 neg)", -6},
        {"(6 3 ^)", 5},
        {"(6 3 op26)", 5},
        {"(6 3 *)", 18},
        {"(6 3 op20)", 18},
        {"(-7 2 /)", -3},
        {"(7 2 op21)", 3},
        {"(-7 2 %)", -1},
        {"(7 2 op22)", 1},
        {"(6 nop)", 6},
        {"(0 ~)", -1},
        {"(7 0 /)", 0},
        {"(7 0 %)", 0},
        {"(-2147483648 -1 /)", 0},
        {"(-2147483648 -1 %)", 0},
        {"(-2147483648 neg)", INT32_MIN},
        {"(2147483647 1 +)", INT32_MIN},
        {"(5 +)", 82},   // combined with the initial value
        {"(-)", -77},    // the missing operand reads 0
        {"(9 op40)", 9}, // an unknown operator is skipped
        {"(rand 32768 <)", 1},
    };
    // The start value 77 is non-zero, so a guard's 0 can be told from a work integer that was left
    // alone. It is also the lower operand when one is missing: (5 +) is 77 + 5 = 82, and (-) takes
    // 77 as its right side and 0 as its left, giving -77.
    for (auto c : cases)
        EXPECT_EQ(Eval(c.expr, 77), c.want) << c.expr;
}

TEST_F(Expression, TheStackHoldsAHundredAndDropsTheRest) {
    std::string deep = "(";
    // The initial 1 takes one of the hundred places, so 99 of these ones fit and 51 are dropped.
    for (int i = 0; i < 150; ++i)
        deep += " 1";
    // 99 additions fold a hundred entries into one: 1 + 99 = 100. A shorter stack would run dry,
    // the missing operands would read 0 and the sum would fall short.
    for (int i = 0; i < 99; ++i)
        deep += " +";
    deep += " )";
    EXPECT_EQ(Eval(deep, 1), 100) << "the initial value and 99 ones; the pushes past 100 dropped";
}

TEST_F(Expression, IndicesOutOfRangeReadZeroAndAreNotWritten) {
    std::vector<BYTE> before(reinterpret_cast<BYTE*>(&g_GameState),
                             reinterpret_cast<BYTE*>(&g_GameState) + sizeof g_GameState);
    Load(R"(scenario
functions F
F:
    set_work 128 (5)
    set_work 65535 (5)
    set_global_work 8 (5)
    set_global_work 255 (5)
    set_work 1 (work:128 work:60000 global:8 flag:60000 flag:12544 + + + +)
    end
)");
    // A non-zero start value shows that the 0 below was really stored. It does not enter the sum:
    // four additions join the five reads and leave the 9 beneath them.
    g_GameState.anWork[1] = 9;
    // The snapshot is taken after Load and after the 9, so that only what the script itself
    // changes can show up as a difference.
    before.assign(reinterpret_cast<BYTE*>(&g_GameState),
                  reinterpret_cast<BYTE*>(&g_GameState) + sizeof g_GameState);
    Start(0);
    Frames(1);
    EXPECT_EQ(Work(1), 0) << "every one of them read 0";
    // Work 1 was meant to change, so it gets its old value back before the blocks are compared.
    g_GameState.anWork[1] = 9;
    // The event task lives inside the compared block and has just run, so its record is taken from
    // the snapshot too.
    std::memcpy(&g_GameState.eventTask, before.data() + offsetof(SGameState, eventTask),
                sizeof(SScpTask));
    size_t diff = 0;
    // This stops at the first byte that differs, so a failure prints its offset in the block.
    // Reaching the full size means the blocks are equal.
    while (diff < sizeof g_GameState && before[diff] == reinterpret_cast<BYTE*>(&g_GameState)[diff])
        ++diff;
    EXPECT_EQ(diff, sizeof g_GameState) << "nothing else in the block changed";
}

// Flag n is bit n % 8 of byte n / 8, so 9 gives byte 1 and mask 0x02. The sum 1 + 0 also shows
// that a flag reads as 0 or 1, not as its mask, and that its neighbour 8 stays clear.
TEST_F(Expression, FlagNineIsBitOneOfByteOne) {
    Load("scenario\nfunctions F\nF:\n    flag_set 9\n    set_work 0 (flag:9 flag:8 +)\n    end\n");
    Start(0);
    Frames(1);
    EXPECT_EQ(g_GameState.abyScenarioFlags[1], 0x02);
    EXPECT_EQ(Work(0), 1);
}

TEST_F(Expression, SystemVariablesReadBackWhatWasWritten) {
    // For most pairs the ids are equal. 30 and 31 are crossed: what is written through one is read
    // through the other.
    struct {
        int write, read;
        int32_t value;
    } pairs[] = {
        {2, 2, 1},        {4, 4, 7},        {18, 18, 12345},    {20, 20, 400},    {21, 21, 9},
        {22, 22, 3},      {23, 23, 4},      {24, 24, 5},        {25, 25, 6},      {26, 26, 2500},
        {27, 27, 2},      {29, 29, 17},     {31, 30, 23},       {30, 31, 24},     {33, 33, 4},
        {36, 36, 8},      {41, 41, -5},     {46, 46, 3},        {49, 49, 12},     {55, 55, 20500},
        {56, 56, 120250}, {100, 100, 135},  {101, 101, 1500},   {102, 102, -250}, {103, 103, 7},
        {104, 104, 500},  {105, 105, 9500}, {106, 106, -10000}, {0, 0, 40},       {54, 54, 1},
    };
    for (auto p : pairs) {
        // Write and read stand in one function without a wait between them, so both happen in a
        // single step.
        Load("scenario\nfunctions F\nF:\n    set_sysvar " + std::to_string(p.write) + " (" +
             std::to_string(p.value) + ")\n    set_work 0 (sys:" + std::to_string(p.read) +
             ")\n    end\n");
        Start(0);
        Frames(1);
        EXPECT_EQ(Work(0), p.value) << "write " << p.write << " read " << p.read;
    }
    // Read-only and unused ids.
    for (int id : {5, 6, 37, 66, 99, 107, 200}) {
        Load("scenario\nfunctions F\nF:\n    set_sysvar " + std::to_string(id) +
             " (77)\n    set_work 0 (sys:" + std::to_string(id) + ")\n    end\n");
        Start(0);
        Frames(1);
        // This checks only that the written 77 does not come back, not what these ids hold.
        EXPECT_NE(Work(0), 77) << id;
    }
}

// The write-only system variables reach what they set: the walk effects, the transition kind,
// the water plane and reflection, the sun's fall-off word, the camp menu's request byte and the
// cloud shadow (only with its texture).
TEST_F(Expression, WriteOnlySystemVariablesSetTheirTargets) {
    // Every call loads and runs a new little scenario, yet the targets keep their values between
    // calls. The checks below build on that order.
    auto set = [](int id, int32_t v) {
        Load("scenario\nfunctions F\nF:\n    set_sysvar " + std::to_string(id) + " (" +
             std::to_string(v) + ")\n    end\n");
        Start(0);
        Frames(1);
    };
    InitChrMotion(&g_WalkEffects);
    set(42, -250);
    // Heights are written in thousandths: -250 becomes -0.25.
    EXPECT_FLOAT_EQ(g_WalkEffects.fWaterHeight, -0.25f);
    set(43, 22);
    EXPECT_EQ(g_WalkEffects.byDustEffect, 22);
    set(44, 1);
    EXPECT_EQ(g_WalkEffects.awFootstep[0], 34);
    EXPECT_EQ(g_WalkEffects.awFootstep[3], 37);
    set(44, 5);
    EXPECT_EQ(g_WalkEffects.awFootstep[0], 34) << "other values change nothing";
    set(44, 0);
    EXPECT_EQ(g_WalkEffects.awFootstep[1], 27);
    set(48, 3);
    EXPECT_EQ(g_FadeWork.sceneTransitionKind, 3);
    set(50, 1500);
    EXPECT_FLOAT_EQ(g_fWaterPlaneHeight, 1.5f);
    set(51, 1);
    EXPECT_EQ(g_byReflectionOn, 1);
    // Cleared first so that the 1 can only come from the script, and cleared again afterwards so
    // that no request is left for later tests.
    g_CampMenuExitRequest = 0;
    set(57, 1);
    EXPECT_EQ(g_CampMenuExitRequest, 1);
    g_CampMenuExitRequest = 0;
    // The real pointer is kept and put back at the end of the test. The address used in between is
    // no texture, so nothing may draw with it or release it.
    IDirect3DTexture8* const cloud = g_pCloudTexture;
    g_pCloudTexture = nullptr;
    set(58, 1);
    EXPECT_EQ(g_bCloudShadow, 0) << "no cloud texture, no cloud shadow";
    g_pCloudTexture = reinterpret_cast<IDirect3DTexture8*>(&g_bCloudShadow); // any non-null
    set(58, 1);
    EXPECT_EQ(g_bCloudShadow, 1);
    g_Script.ResetScene();
    EXPECT_EQ(g_bCloudShadow, 0) << "a scene reset clears it";
    EXPECT_EQ(g_WalkEffects.byDustEffect, 17) << "and the walk effects";
    g_pCloudTexture = cloud;
}

TEST_F(Expression, SystemVariableZeroRebuildsAnEntAreaOnlyInItsRange) {
    Load("scenario\nentry 0 pos 1 0 0\n");
    g_Script.m_wEntCount = 1;
    // The arrival at x 5.0 with direction 90 faces along +x, so the entry is expected at (5.0 +
    // 0.8) x 1000 = 5800.
    g_EntAreas[0].vArrival[0] = 5.0f;
    g_EntAreas[0].wDirection = 90;
    SetSysVariable(0, 100);
    SScpEntry e;
    // The entry records start right after the header in a byte buffer. Copying one out avoids any
    // demand on its alignment.
    std::memcpy(&e, g_Script.m_pBuffer[0] + sizeof(SScpHeader), sizeof e);
    EXPECT_EQ(e.anPos[0], 5800) << "the arrival moved 0.8 along its direction";
    for (int v : {99, 164, 1000, -1}) {
        // The arrival is moved, so a rebuild would now give 9800. An unchanged 5800 proves that 99
        // and 164, just outside the range, rebuild nothing, though the entry number is still
        // stored.
        g_EntAreas[0].vArrival[0] = 9.0f;
        SetSysVariable(0, v);
        std::memcpy(&e, g_Script.m_pBuffer[0] + sizeof(SScpHeader), sizeof e);
        EXPECT_EQ(e.anPos[0], 5800) << v;
        EXPECT_EQ(g_GameState.dwEntryNo, DWORD(v));
    }
}

TEST_F(Expression, DesignatorsResolveOrMeanNone) {
    SGameState& gs = g_GameState;
    for (DWORD& p : gs.adwPartyOrder)
        p = PARTY_EMPTY;
    for (WORD& p : gs.awPartner)
        p = 0xFF;
    gs.adwPartyOrder[0] = 2;
    gs.adwPartyOrder[1] = 5;
    gs.awPartner[3] = 5;
    gs.awPartner[4] = 9; // not in the party
    SScpTask t;
    // The local task starts with undefined contents, so EndTask puts it into a known state before
    // the actor is set.
    CScript::EndTask(&t);
    t.wActor = 12;
    // Results below 256 that differ from the designator are places in the party. 249 finds partner
    // 5 at place 1, while 250 finds partner 9 at no place and becomes 0.
    struct {
        WORD designator, want;
    } cases[] = {{0, 0},    {127, 127}, {245, 245}, {249, 1}, {250, 0}, {251, 0},
                 {254, 12}, {255, 255}, {256, 256}, {262, 1}, {259, 0}, {300, 0}};
    for (auto c : cases) {
        // SCP_GETACTOR writes its answer over its argument, so it works on a copy and the
        // designator stays available for the message.
        WORD d = c.designator;
        SCP_GETACTOR(&d, &t);
        EXPECT_EQ(d, c.want) << c.designator;
    }
    t.wActor = 0xFFFF;
    WORD d = 254;
    SCP_GETACTOR(&d, &t);
    EXPECT_EQ(d, 0) << "a task without an actor";
    EXPECT_EQ(ScpActorIndex(255), 0) << "255 is the leader";
    // Unlike SCP_GETACTOR, which falls back to 0, ScpActorIndex answers -1 when there is no
    // record. A caller must test for that before it indexes.
    EXPECT_EQ(ScpActorIndex(200), -1);
    EXPECT_EQ(ScpActorIndex(256), -1);
}

TEST_F(Expression, ActorAttributesWriteTheRecordsAndOutOfRangeActorsNothing) {
    Load(R"(scenario
functions F
F:
    set_actor_attr 9 1 (1500)
    set_actor_attr 9 4 (270)
    set_actor_attr 9 10 (3)
    set_actor_attr 9 12 (200)
    set_actor_attr 9 27 (201)
    set_actor_attr 9 45 (2000)
    set_actor_attr 9 50 (44)
    set_actor_attr 200 1 (9000)
    set_work 0 (attr:9:1 attr:9:4 attr:9:10 attr:200:1 + + +)
    set_actor_attr 9 9 (17)
    end
)");
    // Taken after loading and before the start, so the comparison at the end sees only what the
    // script wrote.
    std::vector<BYTE> actors(reinterpret_cast<BYTE*>(g_GameState.actor),
                             reinterpret_cast<BYTE*>(g_GameState.actor) + sizeof g_GameState.actor);
    Start(0);
    Frames(1);
    const SActorRecord& a = g_GameState.actor[9];
    EXPECT_FLOAT_EQ(a.vPos[0], 1.5f);
    EXPECT_EQ(a.wChip, 67);
    EXPECT_EQ(a.abyColorA[0], 200);
    EXPECT_EQ(a.abyColorB[7], 201);
    EXPECT_FLOAT_EQ(a.vScale[0], 2.0f);
    // The read of actor 200 adds 0. A chip of 3 is stored as 3 + 64 = 67 and reads back that way.
    // Attribute 9 is written after this sum because it changes the direction, which would no
    // longer read 270.
    EXPECT_EQ(Work(0), 1500 + 270 + 67);
    EXPECT_FLOAT_EQ(a.fDirection, 315.0f) << "(17 & 7) + 6 = 7 eighths";
    EXPECT_FLOAT_EQ(a.fWalkCycle, 20.0f) << "17 >> 3";
    // Comparing the other records byte by byte shows that the write to actor 200 did not land in a
    // neighbour.
    for (int i = 0; i < MAX_ACTOR; ++i) {
        if (i == 9) continue;
        EXPECT_EQ(std::memcmp(&g_GameState.actor[i], actors.data() + i * sizeof(SActorRecord),
                              sizeof(SActorRecord)),
                  0)
            << i;
    }
}

} // namespace
