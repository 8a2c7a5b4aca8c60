// Event areas fire once per visit, ".ent" exits change the map unless an event is bound to
// them, and trigger zones hurt party members standing in them every 500 ms.
#include "script/script_fixture.h"
#include "core/chr_status.h"
#include "core/globals.h"
#include "core/input.h"
#include "tools/packer.h"

namespace {

class Areas : public ScriptFixture {
  protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        g_GameState.adwPartyOrder[0] = 0;
        for (int i = 1; i < MAX_PARTY; ++i)
            g_GameState.adwPartyOrder[i] = 255;
        g_GameState.chr[0].wFlags = CHR_FLAG_PARTY;
    }
    static void Put(float x, float y, float z) {
        SActorRecord* a = GetChrActor(0);
        a->vPos[0] = x;
        a->vPos[1] = y;
        a->vPos[2] = z;
    }
    // One step as the game runs it; an event that started runs to its end at once.
    static void Step() {
        g_Script.RunFrame();
        if (g_EventTask.byState != SCP_TASK_FREE) Frames(1);
    }
};

const char* kWell = R"(scenario
area box -1 0 5 1 2 7 flags 0 call 0 Well
area box 10 0 10 12 2 12 flags 0x80 call 0 Off
functions Well Off
Well:
    set_work 0 (1 +)
    end
Off:
    set_work 1 (1 +)
    end
)";

} // namespace

TEST_F(Areas, AnEventAreaFiresOncePerVisit) {
    Load(kWell);
    Put(0, 0, 0);
    Step();
    EXPECT_EQ(Work(0), 0);
    Put(0, 0, 6);
    for (int i = 0; i < 5; ++i)
        Step();
    EXPECT_EQ(Work(0), 1) << "once while the leader stays";
    Put(0, 0, 8); // out
    Step();
    Put(0, 0, 6); // in again
    Step();
    EXPECT_EQ(Work(0), 2);
    Put(0, 0, 7); // the far faces are outside
    Step();
    Put(1, 0, 6);
    Step();
    EXPECT_EQ(Work(0), 2);
}

TEST_F(Areas, ADisabledAreaNeverFiresAndKeepsItsBit) {
    Load(kWell);
    Put(11, 0, 11);
    Step();
    EXPECT_EQ(Work(1), 0) << "disabled";
    Put(0, 0, 6);
    Step();
    ASSERT_EQ(Work(0), 1);
    // Disabled while the leader is inside: its bit stays, so re-enabling does not fire it.
    Load(R"(scenario
area box -1 0 5 1 2 7 flags 0x80 call 0 Well
functions Well
Well:
    set_work 0 (1 +)
    end
)");
    Step();
    Load(R"(scenario
area box -1 0 5 1 2 7 flags 0 call 0 Well
functions Well
Well:
    set_work 0 (1 +)
    end
)");
    Step();
    EXPECT_EQ(Work(0), 1);
}

// Overlapping areas fire together in one step: each marks its visit, and the event task ends up
// running the later one's function.
TEST_F(Areas, OverlappingAreasFireTogetherAndTheLastOneRuns) {
    Load(R"(scenario
area box -1 0 5 1 2 7 flags 0 call 0 First
area box 0 0 5 2 2 7 flags 0 call 0 Second
functions First Second
First:
    set_work 0 (1 +)
    end
Second:
    set_work 1 (1 +)
    end
)");
    Put(0.5f, 0, 6);
    Step();
    EXPECT_EQ(Work(0), 0) << "replaced before it ran";
    EXPECT_EQ(Work(1), 1);
    for (int i = 0; i < 3; ++i)
        Step();
    EXPECT_EQ(Work(0) + Work(1), 1) << "both visits are marked: neither fires again";
}

// Holding Tab while the window is active walks through every area untested.
TEST_F(Areas, TabHeldInTheActiveWindowBypassesTheAreas) {
    Load(kWell);
    Put(0, 0, 6);
    const bool active = g_bAppActive;
    g_bAppActive = true;
    g_abyKeyState[0x0F] = 0x80;
    Step();
    EXPECT_EQ(Work(0), 0);
    g_bAppActive = false; // an inactive window's keys do not count
    Step();
    EXPECT_EQ(Work(0), 1);
    g_abyKeyState[0x0F] = 0;
    g_bAppActive = active;
}

TEST_F(Areas, NothingFiresWhileAnEventRuns) {
    Load(kWell);
    g_GameState.dwState |= 0x80;
    Put(0, 0, 6);
    Step();
    EXPECT_EQ(Work(0), 0);
    g_GameState.dwState &= ~0x80u;
    Step();
    EXPECT_EQ(Work(0), 1);
}

TEST_F(Areas, AnExitChangesTheMapUnlessAnEventIsBoundToIt) {
    Load(R"(scenario
functions Bound Bind Unbind
Bound:
    set_work 2 (1 +)
    end
Bind:
    bind_ent_event 0 0 0
    end
Unbind:
    bind_ent_event 0 0 0xFFFF
    end
)");
    SEntArea& e = g_EntAreas[0];
    e = SEntArea{};
    e.vMin[0] = 6, e.vMin[1] = 0, e.vMin[2] = 16.5f;
    e.vMax[0] = 9, e.vMax[1] = 3, e.vMax[2] = 18;
    e.wDirection = 180;
    e.dwTargetFile = 0x210003;
    e.wTargetEntry = 0;
    g_Script.m_wEntCount = 1;
    Start(1);
    Frames(1);
    Put(7.5f, -0.4f, 17); // just below the box: raised by 0.5 it is inside
    g_Script.RunFrame();
    EXPECT_EQ(Work(2), 1) << "the bound event runs in place of the exit";
    EXPECT_FALSE(g_GameState.dwState & GS_FLAG_MAP_ENTRY);
    Put(0, 0, 0);
    Start(2);
    Frames(1);
    Put(7.5f, -0.4f, 17);
    g_Script.RunFrame();
    EXPECT_TRUE(g_GameState.dwState & GS_FLAG_MAP_ENTRY) << "unbound: the exit again";
    EXPECT_EQ(g_GameState.dwMapFileId, 0x210003u);
    EXPECT_EQ(g_GameState.dwEntryNo, 100u);
    EXPECT_TRUE(g_GameState.dwState & 0x80) << "the leader walks out";
    const SScpTask& walk = g_GameState.chr[0].task[0];
    EXPECT_EQ(walk.byState, 4);
    EXPECT_FLOAT_EQ(walk.afMotion[5], 19.0f) << "two units on along direction 180";
    EXPECT_FLOAT_EQ(g_GameState.chr[0].fSpeed, 0.025f);
}

TEST_F(Areas, ADamageZoneHurtsEvery500ms) {
    Load(R"(scenario
functions Set Arm
Set:
    zone_set 3 1 0x0001 7 0 2 2000 0 2000 -2000 1000 -2000
    end
Arm:
    zone_modify 3 0 2 0
    end
)");
    SChrStatus* st = GetChrStatus(0);
    st->dwHpMax = st->dwHp = 100;
    Put(0, 0, 0);
    Start(0);
    Frames(1);
    EXPECT_FLOAT_EQ(g_Zones[3].afShape[0], -2.0f) << "axes ordered";
    EXPECT_FLOAT_EQ(g_Zones[3].afShape[3], 2.0f);
    g_Script.RunFrame();
    EXPECT_EQ(st->dwHp, 100u) << "in use but not active";
    Start(1);
    Frames(1);
    // 33 ms steps over 2 s; the field counts the mark down as its character update does.
    SChrRecord& c = g_GameState.chr[0];
    std::vector<int> hits;
    for (int ms = 0; ms < 2000; ms += 33) {
        DWORD before = st->dwHp;
        g_Script.RunFrame();
        if (st->dwHp != before) hits.push_back(ms);
        if (c.byZoneMark && (c.dwEscapeTimer -= std::min<DWORD>(c.dwEscapeTimer, 33)) == 0)
            c.byZoneMark = 0;
    }
    ASSERT_EQ(hits.size(), 4u);
    for (size_t i = 1; i < hits.size(); ++i)
        EXPECT_NEAR(hits[i] - hits[i - 1], 500, 33) << i;
    EXPECT_EQ(st->dwHp, 100u - 4 * 7);
    Put(5, 0, 0); // outside
    c.byZoneMark = 0;
    g_Script.RunFrame();
    EXPECT_EQ(st->dwHp, 72u);
}

// The sample village's init makes the pit's floor a damage zone: a member standing there loses
// 5 HP, one standing on the ground above the pit nothing.
TEST_F(Areas, TheSampleVillagesPitHurts) {
    std::vector<uint8_t> src;
    ASSERT_TRUE(
        ReadHostFile((std::string(KT4_SOURCE_DIR) + "/sample/scenario/village.scn").c_str(), src));
    Load(std::string(src.begin(), src.end()));
    SChrStatus* st = GetChrStatus(0);
    st->dwHpMax = st->dwHp = 100;
    Put(12, 0.5f, -12); // above the pit's edge height
    Start(0);           // Init, the first function
    Frames(1);
    ASSERT_TRUE(g_Zones[0].wFlags & ZONE_ACTIVE);
    g_Script.RunFrame();
    EXPECT_EQ(st->dwHp, 100u);
    Put(12, -2, -12); // on its floor
    g_Script.RunFrame();
    EXPECT_EQ(st->dwHp, 95u);
}

TEST_F(Areas, ZoneNumbersAndWordsOutOfRangeAreRefused) {
    const float v[6] = {0, 0, 0, 1, 1, 1};
    EXPECT_FALSE(SetTriggerZone(32, 1, 3, 1, 0, 2, v));
    EXPECT_TRUE(SetTriggerZone(31, 1, 3, 1, 0, 2, v));
    SZone before = g_Zones[31];
    ModifyTriggerZone(31, 2, 19, 0xBEEF); // offset 40: past the record
    ModifyTriggerZone(32, 0, 0xFFFF, 0);
    EXPECT_EQ(std::memcmp(&before, &g_Zones[31], sizeof before), 0);
    ModifyTriggerZone(31, 2, 0, 55); // A
    EXPECT_EQ(g_Zones[31].wA, 55);
}
