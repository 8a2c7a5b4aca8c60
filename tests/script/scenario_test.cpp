// Scenario files and map entry through the archives: the people and monster symbols placed,
// init and reinit run, ".ent" entries, a load of a saved game, and damaged files refused.
#include "script/script_fixture.h"
#include "core/debug_log.h"
#include <cmath>

namespace {

// The high half 0x21 is the archive and the low half 5 the member index, the place where
// WriteSample stores the map. The sub-script of kMap, 0x210006, is the member after it.
constexpr DWORD MAP = 0x210005;

// A function's number is its place in the functions line: Init 0, Reinit 1, Idle 2, Talk 3.
// References are a script and a function, so Bob's "talk 1 0" means function 0 of sub-script 1.
// The tests rely on this order when they start Talk as function 3.
const char kMap[] = R"(scenario
folder "town"
model "town.x"
subscript 1 0x210006
entry 0 pos 1 0 2 dir 90 eye 0 9.5 -10 zoom 2.8 fov 15 yawrange 0 360 init 0 Init reinit 0 Reinit
entry 1 pos -4 0 6 dir 270 init none reinit none
npc "Ann" pos 3 0 2 dir 270 word 8 chip 0 init 0 Idle talk 0 Talk
npc "Bob" pos -3 0 2.5 dir 90 word 9 chip 1 talk 1 0
monster pos 0 0 9 dir 180 chip 2 init 0 Idle battle 7 winflag 0x140
area box 2 0 2 -2 3 -2 flags 0 call 0 Talk
functions Init Reinit Idle Talk
Init:
    set_work 0 (work:0 1 +)
    call_func 1 0
    end
Reinit:
    set_work 1 (work:1 1 +)
    end
Idle:
    set_work 10 (work:10 1 +)
    halt
Talk:
    set_work 2 (attr:254:11)
    end
)";
// Init reaches Sub with "call_func 1 0". It ends in ret, so control goes back to Init, and the 33
// in work 3 proves the call was made.
const char kSub[] = R"(scenario
functions Sub
Sub:
    set_work 3 (33)
    ret
)";
// Entry numbers from 100 up pick an area of this file: 100 is the first line and 101 the second.
const char kEnt[] = R"(ent
area min -1 0 10 max 1 3 12 arrival 0 0 11 dir 180 target 0x210005 entry 0 zoom 2.8 fov 15 town 4
area min 5 0 5 max 6 3 6 arrival 5 0 5 dir 90 flags 0x2000
)";

class Scenario : public ScriptFixture {
  protected:
    // An empty vector stands for the sample file, so a test passes only the file it wants to
    // replace. The indexes 5 and 6 must agree with MAP and with the subscript line of kMap.
    void WriteSample(std::vector<uint8_t> map = {}, std::vector<uint8_t> ent = {}) {
        if (map.empty()) map = Assemble(kMap);
        if (ent.empty()) ent = Assemble(kEnt);
        WriteArchives({{0x21, 5, "TOWN._SN", map},
                       {0x21, 6, "TOWNSUB._SN", Assemble(kSub)},
                       {ENT_ARCHIVE, 0, "TOWN._EN", ent}});
    }
};

TEST_F(Scenario, EntryPlacesThePeopleAndRunsInitAndReinit) {
    WriteSample();
    ASSERT_TRUE(g_Script.Entry(MAP, 0));
    SGameState& gs = g_GameState;
    EXPECT_FLOAT_EQ(gs.actor[0].vPos[0], 1.0f) << "the party at entry 0";
    EXPECT_FLOAT_EQ(gs.actor[0].vPos[2], 2.0f);
    EXPECT_FLOAT_EQ(gs.actor[0].fDirection, 90.0f);
    EXPECT_STREQ(gs.actor[8].szName, "Ann");
    EXPECT_STREQ(gs.actor[9].szName, "Bob");
    EXPECT_FLOAT_EQ(gs.actor[8].vPos[0], 3.0f);
    EXPECT_FLOAT_EQ(gs.actor[9].vPos[2], 2.5f);
    // Chip 1 in the file reads 65 in the actor record, an offset of 64.
    EXPECT_EQ(gs.actor[9].wChip, 65);
    EXPECT_EQ(gs.chr[8].wFlags, 0x2000);
    EXPECT_EQ(gs.chr[9].wTalkScript, 1);
    EXPECT_EQ(gs.chr[10].wFlags, 0x1000) << "the monster symbol after the people";
    // The two people take records 8 and 9, so the monsters begin at 10 and the actor count is 11.
    EXPECT_EQ(GetMonsterChrBase(), 10);
    EXPECT_EQ(gs.byMonsterCount, 1);
    EXPECT_EQ(g_nActors, 11);
    EXPECT_EQ(gs.chr[8].task[0].byState, SCP_TASK_RUN) << "Ann's init function";
    EXPECT_EQ(gs.chr[9].task[0].byState, SCP_TASK_FREE) << "Bob has none";
    EXPECT_EQ(Work(0), 1) << "init ran once";
    EXPECT_EQ(Work(3), 33) << "... and called into the sub-script";
    EXPECT_EQ(Work(1), 1) << "reinit ran once";
    EXPECT_EQ(g_Script.m_dwFileId, MAP);
    // Init and Reinit have already finished inside Entry, as the works above show. Each Idle adds
    // 1 to work 10 and halts, so two tasks make 2.
    Frames(1);
    EXPECT_EQ(Work(10), 2) << "Ann's and the monster's idle functions";

    // Talk to Ann: 254 is the talked-to character.
    g_Script.StartTalkEvent(&gs.chr[8]);
    Frames(1);
    // Talk stores attribute 11 of character 254, which for Ann is her record number, 8.
    EXPECT_EQ(Work(2), 8);

    // Entry 1 of the same file: no reload (work integers stay), the party moves.
    gs.anWork[5] = 5;
    ASSERT_TRUE(g_Script.Entry(MAP, 1));
    EXPECT_EQ(Work(5), 5);
    EXPECT_FLOAT_EQ(gs.actor[0].vPos[0], -4.0f);
}

TEST_F(Scenario, EntEntriesArriveBesideTheAreaAndOverwriteEntryZero) {
    WriteSample();
    ASSERT_TRUE(g_Script.Entry(MAP, 100));
    SGameState& gs = g_GameState;
    EXPECT_EQ(g_Script.m_wEntCount, 2);
    // The arrival is z 11 facing 180 degrees, and 0.8 along that direction gives 11 - 0.8 = 10.2.
    EXPECT_FLOAT_EQ(gs.actor[0].vPos[2], 10.2f) << "0.8 from the arrival along 180 degrees";
    SScpEntry e;
    // The entry records start right behind the header in buffer 0, so this copy is entry 0, which
    // the area arrival has rewritten. Positions are in thousandths there: 10.2 is stored as 10200.
    std::memcpy(&e, g_Script.m_pBuffer[0] + sizeof(SScpHeader), sizeof e);
    EXPECT_EQ(e.anPos[2], 10200);
    EXPECT_EQ(e.wTownName, 4);
    ASSERT_TRUE(g_Script.Entry(MAP, 0));
    EXPECT_FLOAT_EQ(gs.actor[0].vPos[2], 10.2f)
        << "entry 0 of the same file sees the rebuilt record";

    // Area 1 keeps the people of the same file where they stand.
    gs.actor[8].vPos[0] = 42.0f;
    ASSERT_TRUE(g_Script.Entry(MAP, 101));
    EXPECT_FLOAT_EQ(gs.actor[8].vPos[0], 42.0f);
    // Arrival x 5 facing 90 degrees gives 5 + 0.8 = 5.8.
    EXPECT_FLOAT_EQ(gs.actor[0].vPos[0], 5.8f);
}

TEST_F(Scenario, ALoadedSaveResumesItsEventAfterLoadEntry) {
    WriteSample();
    ASSERT_TRUE(g_Script.Entry(MAP, 0));
    EventStart(&g_EventTask, 0, 3, 9); // Talk, as the event of a save
    // The copy must be taken before the blocks are initialised, and put back only after
    // ResetScene, or the resets would wipe what LoadEntry is to resume from.
    SGameState save = g_GameState;
    InitGameStateBlocks();
    g_Script.ResetScene();
    g_GameState = save;
    ASSERT_TRUE(g_Script.LoadEntry(MAP));
    EXPECT_TRUE(IsScenarioFlagSet(4097));
    EXPECT_EQ(g_EventTask.byState, SCP_TASK_RUN);
    EXPECT_STREQ(g_GameState.actor[8].szName, "Ann") << "the people come from the save";
    Frames(1);
    // The event was started with actor 9, so Talk reads 9 here where talking to Ann gave 8.
    EXPECT_EQ(Work(2), 9) << "the event went on with its actor";
}

TEST_F(Scenario, DamagedFilesAreRefusedAndLeaveNoHeader) {
    std::vector<uint8_t> good = Assemble(kMap);
    // Takes the file by value, so each case damages its own copy of the good one. The value goes
    // in low byte first.
    auto put16 = [](std::vector<uint8_t> f, size_t at, WORD v) {
        f[at] = BYTE(v);
        f[at + 1] = BYTE(v >> 8);
        return f;
    };
    // Each case breaks one thing. Bytes 96 and 97 hold the offset of the function table, so the
    // "function offset" case patches the first entry of that table and not the header.
    struct {
        const char* what;
        std::vector<uint8_t> file;
    } cases[] = {
        {"short", std::vector<uint8_t>(good.begin(), good.begin() + 60)},
        {"people past the end", put16(good, 76, 3000)},
        {"monster table offset", put16(good, 78, 0xFFF0)},
        {"function table", put16(good, 98, 5000)},
        {"function offset", put16(good, size_t(good[96] | good[97] << 8), 0xFFF0)},
        {"chip count", put16(good, 68, 200)},
        {"name table", put16(good, 90, 0xFFFF)},
    };
    for (const auto& c : cases) {
        char why[128];
        EXPECT_FALSE(ValidateScenario(c.file.data(), c.file.size(), why, sizeof why)) << c.what;
    }
    char why[128];
    // The untouched file has to pass, or the refusals above would prove nothing about the patched
    // fields.
    EXPECT_TRUE(ValidateScenario(good.data(), good.size(), why, sizeof why)) << why;

    // The same damage as the second case, now through the archives and Entry.
    WriteSample(put16(good, 76, 3000));
    EXPECT_FALSE(g_Script.Entry(MAP, 0));
    EXPECT_EQ(g_Script.m_pHeader, nullptr);
    EXPECT_EQ(g_Script.m_dwFileId, 0xFFFFFFFFu);
    Frames(1); // nothing runs
}

TEST_F(Scenario, MapNamesThatLeaveTheFolderAreRefused) {
    for (const char* model : {"..\\\\up.x", "a/b.x", "c:x.x", "", ".x"}) {
        std::string text = kMap;
        // The 8 characters replaced are town.x and its two quotes.
        text.replace(text.find("\"town.x\""), 8, std::string("\"") + model + "\"");
        WriteSample(Assemble(text));
        EXPECT_FALSE(g_Script.Entry(MAP, 0)) << model;
        // WriteSample makes a new folder on each pass, so the archives are let go before their
        // folder is deleted. Clearing m_root tells TearDown that nothing is left to remove.
        ReleaseArchives();
        std::filesystem::remove_all(m_root);
        m_root.clear();
    }
}

TEST_F(Scenario, EntFilesKeepTheirFirstSixtyFourAreasAndShortOnesAreRefused) {
    // A two-byte count followed by 65 records, one more than is kept.
    std::vector<uint8_t> f(2 + 65 * sizeof(SEntArea), 0);
    f[0] = 65;
    // A float of 2.0 is 0x40000000, so only its last byte in memory is set.
    f[2 + offsetof(SEntArea, vMax)] = 0x00, f[2 + offsetof(SEntArea, vMax) + 3] = 0x40; // 2.0
    EXPECT_EQ(ParseEntFile(f.data(), f.size()), 64);
    EXPECT_FLOAT_EQ(g_EntAreas[0].vMax[0], 2.0f) << "the exits of a long file are kept";
    f[0] = 64;
    EXPECT_EQ(ParseEntFile(f.data(), f.size()), 64);
    // The count still says 64 but the bytes hold 63 records, so the parse returns -1.
    EXPECT_EQ(ParseEntFile(f.data(), 2 + 63 * sizeof(SEntArea)), -1);
    std::vector<uint8_t> one = Assemble("ent\narea min 3 0 3 max 1 2 1\n");
    ASSERT_EQ(ParseEntFile(one.data(), one.size()), 1);
    EXPECT_FLOAT_EQ(g_EntAreas[0].vMin[0], 1.0f) << "corners ordered per axis";
    EXPECT_FLOAT_EQ(g_EntAreas[0].vMax[2], 3.0f);

    WriteSample();
    ASSERT_TRUE(g_Script.Entry(MAP, 0));
    // 163 asks for area 63, while the sample has two areas.
    EXPECT_TRUE(g_Script.Entry(MAP, 163)) << "no such area: entry 0 is used";
    EXPECT_FLOAT_EQ(g_GameState.actor[0].vPos[0], 1.0f);
}

TEST_F(Scenario, EventAreasBecomeFloatsInPlace) {
    WriteSample();
    ASSERT_TRUE(g_Script.Entry(MAP, 0));
    float f[6];
    // The box was written as corners 2 0 2 and -2 3 -2. After loading, the first three floats are
    // the lower corner and the next three the upper.
    std::memcpy(f, g_Script.m_pEventAreas, sizeof f);
    EXPECT_FLOAT_EQ(f[0], -2.0f) << "box corners ordered";
    EXPECT_FLOAT_EQ(f[3], 2.0f);
    EXPECT_FLOAT_EQ(f[2], -2.0f);
}

} // namespace

namespace {

// Found by fuzzing: a camera yaw far out of range turned into a 16-bit yaw range.
TEST_F(Scenario, OddCameraYawsGiveWholeDegrees) {
    Load("scenario\nentry 0 pos 0 0 0 flags 0x90 north 30\n");
    for (float yaw : {-1e30f, -295.5f, 1e9f, std::nanf("")}) {
        g_GameState.camera.fYaw = yaw;
        g_GameState.dw25370 = 0;
        g_Script.SetupEntry(0, false);
        // A NaN fails both comparisons, so these two lines catch it as well as a value out of
        // range.
        EXPECT_GE(g_GameState.camera.fYaw, 0.0f) << yaw;
        EXPECT_LT(g_GameState.camera.fYaw, 360.0f) << yaw;
        EXPECT_EQ(g_GameState.camera.wYawMin, WORD(g_GameState.camera.fYaw));
    }
}

} // namespace

namespace {

TEST_F(Scenario, DebugLoadPlacesThePeopleAndRunsInitWithoutTheFollowers) {
    WriteSample();
    SGameState& gs = g_GameState;
    gs.dwEntryNo = 0;
    // Both flags are set here so that the check at the end can show the debug load clearing them.
    gs.dwState |= GS_FLAG_NO_FIELD_ACTION | GS_FLAG_CAMERA_SCRIPT;
    gs.actor[1].vPos[0] = 7.0f;
    // LoadEntry leaves this flag set, as the save test shows. It is cleared first so that the last
    // checks can tell that LoadEntryDebug does not set it.
    ResetScenarioFlag(4097);
    ASSERT_TRUE(g_Script.LoadEntryDebug(MAP));
    EXPECT_STREQ(gs.actor[8].szName, "Ann");
    EXPECT_EQ(Work(0), 1) << "init ran";
    EXPECT_EQ(Work(1), 1) << "reinit ran";
    EXPECT_FLOAT_EQ(gs.actor[1].vPos[0], 7.0f) << "the followers stay";
    EXPECT_FALSE(IsScenarioFlagSet(4097));
    EXPECT_FALSE(gs.dwState & (GS_FLAG_NO_FIELD_ACTION | GS_FLAG_CAMERA_SCRIPT));
    EXPECT_TRUE(gs.dwState & GS_FLAG_CAMERA_FOLLOW);
}

} // namespace
