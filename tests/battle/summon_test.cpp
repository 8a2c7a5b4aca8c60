// Summons, splits, clones and post-effects on a fixture board: the cost refusals, the split's
// spiral and halved status, the summon's counts, slot and draw limits, the merge into a clone,
// each post-effect's end position, gathering targets and linked HP.
#include "battle_fixture.h"
#include "grid_fixture.h"

#include "battle/action_state.h"
#include "battle/magic_algo.h"
#include "battle/post_effect.h"
#include "battle/summon.h"
#include "field/camera.h"
#include "render/obj_file.h"

namespace {

constexpr int SPLIT = 304;
// The debug log is UTF-8.
std::string U8(const char8_t* s) {
    return reinterpret_cast<const char*>(s);
}
constexpr int SUMMON = 308;

struct SummonTest : GridTest {
    TempLog log;
    void SetUp() override {
        GridTest::SetUp();
        std::string magic = ReadSampleTableText("magic.txt") +
                            "\nart id=312 value1=0 value2=255,1 name=\"u\"\n"
                            "art id=303 target=15 flags=0x50 value1=9,2 value2=8,5 bytes8=0,0,2,0,0,0,20,0 name=\"k\"\n";
        std::string why;
        SampleTables::Unload();
        ASSERT_TRUE(SampleTables::Load({{TBL_MAGIC, magic}}, &why)) << why;
        g_Camera = CCamera();
        g_Battle.m_dwFlags = BATTLE_FLAG_LIVE;
        ResetMagicState();
        ResetSummonState();
        p = Unit(0, SIDE_PARTY, 2.0f, 2.0f);
        u = Unit(8, SIDE_ENEMY, 8.0f, 8.0f);
        u->stLive.dwHp = 101;
        u->stLive.wEpMax = u->stLive.wEp = 40;
        u->dwStatusId = 0x300110;
        g_Battle.m_nActor = 8;
    }
    void TearDown() override {
        g_Camera = CCamera();
        GridTest::TearDown();
    }
    // The action's algorithm through AlgoMagic frame by frame (its script signal given at once).
    int RunAlgo(SBtObjWork* who, int limit = 500) {
        who->wAlgoStep = 1;
        for (int n = 1; n <= limit; ++n) {
            g_Battle.m_aBlock[who->wNo].thread[0].signals.Clear();
            g_Battle.m_aBlock[who->wNo].thread[0].signals.Push(2);
            g_FrameTimer.m_dwPlayTime += 20;
            g_Camera.UpdateCommands();
            AlgoMagic(who);
            UpdateUnitFades(20.0f);
            if (who->wAlgoStep >= ALGO_FINISHED) return n;
        }
        return -1;
    }
    SBtObjWork* p = nullptr;
    SBtObjWork* u = nullptr;
};

TEST_F(SummonTest, CostRefusals) {
    p->wChrId = 0xFF;
    p->stLive.wEp = 9;
    p->stLive.wCp = 19;
    struct {
        int type, number;
        bool ok;
    } cases[] = {{2, 11, false}, {2, 12, true}, {3, 150, false}, {4, 230, false},
                 {3, 140, false}, {0, 1, true},  {5, 300, true}}; // the twin attack costs 20 CP
    for (const auto& c : cases)
        EXPECT_EQ(CheckActionCost(p, c.type, c.number), c.ok) << c.type << " " << c.number;
    EXPECT_EQ(TempLog::Count(log.Text(), U8(u8"EPが足りない MyCP[9] Use[10]")), 1);
}

TEST_F(SummonTest, SplitStopsAtTheFirstRingAndHalvesTheUnit) {
    u->stLive.dwHp = 1;
    EXPECT_FALSE(CheckSpecialAction(u, SPLIT, nullptr)) << "1 HP cannot split";
    u->stLive.dwHp = 101;
    u->stLive.dwHpMax = 201;
    // Only one cell of the first ring is open: the search stops there.
    for (int i = 0; i < 8; ++i)
        if (i != 4) Block(8 + g_SummonSpiral[i][0], 8 + g_SummonSpiral[i][1]);
    ASSERT_TRUE(CheckSpecialAction(u, SPLIT, nullptr)) << "the open second ring is not searched";
    EXPECT_EQ(g_SummonSlot, 9);
    EXPECT_EQ(g_SummonX, 9);
    EXPECT_EQ(g_SummonZ, 8);

    // Enclosed: no cell it can reach.
    Block(9, 8);
    EXPECT_FALSE(CheckSpecialAction(u, SPLIT, nullptr));
    EXPECT_EQ(TempLog::Count(log.Text(), "finds no cell to split to"), 1);
}

TEST_F(SummonTest, SplitMakesTwoUnitsWithHalfTheStatus) {
    // The sample's green jelly: its status file gives the split its own records.
    if (!g_pTempBuff) FreeWorkAreas(); // an earlier test left the areas half set
    WriteSampleBattle(log.dir.string(), {});
    ASSERT_NE(g_pTempBuff, nullptr);
    u->wUseMagic = SPLIT;
    u->byActAnim2 = 9;
    u->dwStatusId = 0x300110;
    u->stLive.dwHp = 101;
    u->stLive.dwHpMax = 201;
    ASSERT_TRUE(CheckSpecialAction(u, SPLIT, nullptr));
    const int slot = g_SummonSlot, x = g_SummonX, z = g_SummonZ;
    ASSERT_GT(RunAlgo(u), 0);
    SBtObjWork& s = ChrWork[slot];
    ASSERT_TRUE(IsUnitPresent(s));
    EXPECT_EQ(u->stLive.dwHp, 50u);
    EXPECT_EQ(u->stLive.dwHpMax, 100u);
    EXPECT_EQ(u->stLive.wEp, 20);
    EXPECT_EQ(s.stLive.dwHp, 50u);
    EXPECT_EQ(s.stLive.dwHpMax, 100u);
    EXPECT_EQ(s.abySepith[0], 0);
    EXPECT_EQ(s.awDrop[0], 0);
    EXPECT_FLOAT_EQ(UnitPos(&s)[0], static_cast<float>(x));
    EXPECT_FLOAT_EQ(UnitPos(&s)[2], static_cast<float>(z));
    EXPECT_EQ(s.wActState, ACT_STATE_AFTER);
    EXPECT_EQ(u->pDisp->wDispFlags & 0x40, 0);
    ReleaseUnit(slot);
    ReleaseUnit(u->wNo);
}

TEST_F(SummonTest, SummonCountsSlotsAndDraws) {
    // Template 0 in slot 19 (its move map counts its own cell as open: it waits on the summoner's).
    SBtObjWork* tpl = Unit(BT_TEMPLATE_A, SIDE_ENEMY, 8.0f, 8.0f);
    tpl->wFlags = SIDE_ENEMY;
    tpl->stLive.dwHp = 77;
    // Own craft 0 summons template 0 once (record bytes 20, 24 and 26: template, count, link).
    u->aCraft[0].wAlgo = SUMMON;
    u->aCraft[0].awParam[6] = 0;
    u->aCraft[0].awParam[8] = 1;
    u->aCraft[0].awParam[9] = 0;
    u->wUseMagic = 1000;
    ASSERT_TRUE(CheckSpecialAction(u, 1000, nullptr));
    const int slot = g_SummonSlot;
    EXPECT_EQ(slot, 9);
    EXPECT_EQ(u->awTarget[0], slot);
    EXPECT_EQ(u->byTargetCount, 1);
    EXPECT_EQ(ChrWork[slot].stLive.dwHp, 77u);
    EXPECT_TRUE(ChrWork[slot].pDisp->wDispFlags & DISP_NOT_DRAWN);
    EXPECT_FLOAT_EQ(ChrWork[slot].pDisp->fFacing, 180.0f);
    EXPECT_FALSE(g_SummonX == 8 && g_SummonZ == 8) << "never the summoner's own cell";
    u->byActAnim2 = 1; // no signal wait
    ASSERT_GT(RunAlgo(u), 0);
    EXPECT_EQ(ChrWork[slot].pDisp->wDispFlags & DISP_NOT_DRAWN, 0);
    EXPECT_EQ(ChrWork[slot].wActState, ACT_STATE_AFTER);
    EXPECT_EQ(ChrWork[slot].wLinkUnit, BT_NO_UNIT);
    EXPECT_FALSE(CheckSpecialAction(u, 1000, nullptr)) << "count 1 is used up";
    EXPECT_EQ(g_Battle.m_bySummons, 1);

    // 255 has no limit; the link word makes the summon share the summoner's HP.
    u->wUseMagic = 312;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(CheckSpecialAction(u, 312, nullptr)) << i;
    EXPECT_EQ(SummonCountLeft(u, 312), SUMMON_UNLIMITED);
    ASSERT_GT(RunAlgo(u), 0);
    EXPECT_EQ(ChrWork[g_SummonSlot].wLinkUnit, 8);
    SyncLinkedHP();
    EXPECT_EQ(ChrWork[g_SummonSlot].stLive.dwHp, u->stLive.dwHp);

    // All enemy slots used: nothing appears.
    for (int s = 8; s < 16; ++s)
        if (ChrWork[s].wFlags & UNIT_EMPTY) Unit(s, SIDE_ENEMY, 16.0f, static_cast<float>(s));
    EXPECT_EQ(FindFreeEnemySlot(), -1);
    EXPECT_FALSE(CheckSpecialAction(u, 312, nullptr));
    for (int s = 9; s < 16; ++s)
        ReleaseUnit(s);

    // A board with no free cell: the draws stop at 512 with a log line.
    for (int x = 0; x < BATTLE_GRID; ++x)
        for (int z = 0; z < BATTLE_GRID; ++z)
            if (x != 8 || z != 8) Block(x, z);
    EXPECT_FALSE(CheckSpecialAction(u, 312, nullptr));
    EXPECT_EQ(TempLog::Count(log.Text(), U8(u8"召還できませんでした")), 1);

    // A template that is hidden is not ready.
    tpl->pDisp->wDispFlags |= DISP_HIDDEN;
    EXPECT_FALSE(IsSummonTemplateReady(0));
    EXPECT_FALSE(IsSummonTemplateReady(2));
}

TEST_F(SummonTest, MergeReplacesTheAreaByTheClone) {
    SBtObjWork* src = Unit(9, SIDE_ENEMY, 12.0f, 12.0f);
    src->stLive.dwHp = 555;
    SBtObjWork* b = Unit(10, SIDE_ENEMY, 10.0f, 8.0f);
    u->wActType = 2;
    u->wUseMagic = 303;
    u->byActAnim2 = 9;
    b->stLive.dwHp = 5; // a second unit in the area makes the minimum of 2
    // The record's word pair at +24 is read twice: as the status file id the merging units
    // share, and by the area as its maximum count (low word) and required class (high word).
    for (SBtObjWork* m : {u, b}) {
        m->dwStatusId = 0x00050008;
        m->byAIClass = 5;
    }
    ASSERT_TRUE(CheckSpecialAction(u, 303, nullptr));
    const int slot = g_SummonSlot;
    EXPECT_EQ(slot, 11);
    EXPECT_TRUE(ChrWork[slot].wFlags & UNIT_EMPTY) << "empty until shown";
    ASSERT_GT(RunAlgo(u), 0);
    SBtObjWork& c = ChrWork[slot];
    ASSERT_TRUE(IsUnitPresent(c));
    EXPECT_EQ(c.stLive.dwHp, 555u);
    EXPECT_FLOAT_EQ(UnitPos(&c)[0], 8.0f);
    EXPECT_FLOAT_EQ(UnitPos(&c)[2], 8.0f);
    EXPECT_FALSE(IsUnitPresent(*b)) << "merged";
    EXPECT_FALSE(IsUnitPresent(*u)) << "the merging unit goes last";
    EXPECT_TRUE(IsUnitPresent(*src));

    // Below the minimum: nothing is prepared.
    ResetSummonState();
    Unit(8, SIDE_ENEMY, 8.0f, 8.0f);
    EXPECT_FALSE(CheckSpecialAction(&ChrWork[8], 303, nullptr));
}

TEST_F(SummonTest, PostEffectEndPositions) {
    SBtObjWork* t1 = Unit(9, SIDE_ENEMY, 6.0f, 8.0f);
    SBtObjWork* t2 = Unit(10, SIDE_ENEMY, 10.0f, 8.0f);
    auto aim = [&] {
        u->nTargetX = 8, u->nTargetY = 8;
        u->awTarget[0] = 9, u->awTarget[1] = 10;
        u->byTargetCount = 2;
    };
    auto run = [&](WORD kind, int ms) {
        aim();
        ArmPostEffect(kind, ms, 1000, 500);
        int n = 0;
        while (g_Battle.m_TPoint.wKind && n < 500) {
            RunPostEffect(u);
            ++n;
        }
        return n;
    };
    // Pull in: to the target cell.
    EXPECT_EQ(run(POST_PULL_IN, 0), 1) << "duration 0 ends at once";
    EXPECT_FLOAT_EQ(UnitPos(t1)[0], 8.0f);
    EXPECT_FLOAT_EQ(UnitPos(t1)[2], 8.0f);
    SetUnitPos(t1, 6.0f, 0, 8.0f), SetUnitPos(t2, 10.0f, 0, 8.0f);
    EXPECT_GT(run(POST_PULL_IN, 400), 10);
    EXPECT_FLOAT_EQ(UnitPos(t2)[0], 8.0f);
    EXPECT_FLOAT_EQ(UnitPos(t2)[1], 0.0f);
    // Blow away: the start offset pushed 2 along z (no height limit reached).
    SetUnitPos(t1, 6.0f, 0, 8.0f), SetUnitPos(t2, 10.0f, 0, 8.0f);
    ArmPostEffect(POST_BLOW_AWAY, 0, 0, 0);
    aim();
    RunPostEffect(u);
    EXPECT_FLOAT_EQ(UnitPos(t1)[0], 6.0f);
    EXPECT_FLOAT_EQ(UnitPos(t1)[2], 10.0f);
    // Knock back: along the lane away from the cell, 5 cells or up to a blocked cell.
    SetUnitPos(t1, 6.0f, 0, 8.0f), SetUnitPos(t2, 10.0f, 0, 8.0f);
    Block(13, 8);
    for (SBtObjWork* t : {t1, t2})
        for (int i = 0; i < 3; ++i)
            t->vTravelEnd[i] = t->vTravelStart[i] = UnitPos(t)[i];
    EXPECT_GT(run(POST_KNOCK_BACK, 0), 1);
    EXPECT_FLOAT_EQ(UnitPos(t1)[0], 1.0f);
    EXPECT_FLOAT_EQ(UnitPos(t2)[0], 12.0f) << "stops before the blocked cell";
    // An immovable target stays.
    t1->wFlags2 |= UNIT2_POST_IMMOVABLE;
    run(POST_PULL_IN, 0);
    EXPECT_FLOAT_EQ(UnitPos(t1)[0], 1.0f);
    // Floor break: the target cell is blocked (on a map without a break floor nothing is listed).
    run(POST_FLOOR_BREAK, 0);
    EXPECT_EQ(g_Battle.m_MapHit.abyCell[8 * BATTLE_GRID + 8], 1);
    EXPECT_EQ(g_Battle.m_BreakCells.nCount, 0);
    // Random warp: to a free cell.
    run(POST_RANDOM_WARP, 0);
    const float q[3] = {UnitPos(t2)[0], 0.0f, UnitPos(t2)[2]};
    g_Battle.PrepareMoveMap(t2, false, false);
    EXPECT_TRUE(g_Battle.CanStandAt(t2, q, true));
    EXPECT_EQ(TempLog::Count(log.Text(), U8(u8"ランダムランダムランダム")), 1);
    // Kind 4 and unknown kinds reset at once.
    EXPECT_EQ(run(4, 100), 1);
    EXPECT_EQ(run(99, 100), 1);
}

TEST_F(SummonTest, GatherAndLinkedHP) {
    SBtObjWork* t1 = Unit(9, SIDE_ENEMY, 1.0f, 1.0f);
    SBtObjWork* t2 = Unit(10, SIDE_ENEMY, 3.0f, 1.0f);
    t1->pDisp->fFacing = t2->pDisp->fFacing = 45.0f;
    u->awTarget[0] = 8, u->awTarget[1] = 9, u->awTarget[2] = 10;
    u->byTargetCount = 3;
    GatherTargets(u, false);
    EXPECT_FLOAT_EQ(UnitPos(t1)[0], 10.0f);
    EXPECT_FLOAT_EQ(UnitPos(t1)[2], 10.0f);
    EXPECT_FLOAT_EQ(UnitPos(t2)[0], 6.0f);
    EXPECT_FLOAT_EQ(UnitPos(t2)[2], 7.0f);
    EXPECT_FLOAT_EQ(t1->pDisp->fFacing, 0.0f);
    EXPECT_FLOAT_EQ(UnitPos(u)[0], 8.0f) << "the unit itself stays";

    t1->wLinkUnit = 8;
    t2->wLinkUnit = 8;
    t2->wFlags2 |= UNIT2_NEVER_HIT;
    SyncLinkedHP();
    EXPECT_EQ(t1->stLive.dwHp, 101u);
    EXPECT_EQ(t2->stLive.dwHp, 1000u) << "without the turn flag it keeps its HP";
    u->abyTurnFlags[0] = 0x01;
    SyncLinkedHP();
    EXPECT_EQ(t2->stLive.dwHp, 0u);
}

// Copies share nothing they own: releasing every slot after clones and summons frees each
// model, effect data and special range once (the sanitizer build checks the frees).
TEST_F(SummonTest, CopiesOwnNothingOfTheirSource) {
    const BYTE range[4] = {1, 2, 3, 4};
    ASSERT_TRUE(u->aSpecialRange[0].Assign(range, 4));
    u->ahEffect[0] = 1234;
    u->hAriaEffect = 55;
    g_BtDispWork[8].apModel[2] = new CObjFile;
    CopyUnitRecords(12, 8);
    EXPECT_EQ(static_cast<CObjFile*>(g_BtDispWork[12].apModel[2]), nullptr) << "the model stays";
    EXPECT_EQ(ChrWork[12].wNo, 12);
    EXPECT_EQ(ChrWork[12].pDisp, &g_BtDispWork[12]);
    EXPECT_EQ(g_BtDispWork[12].pUnit, &ChrWork[12]);
    EXPECT_EQ(static_cast<EffectHandle>(ChrWork[12].ahEffect[0]), 0);
    EXPECT_EQ(static_cast<EffectHandle>(ChrWork[12].hAriaEffect), 0);
    ASSERT_EQ(ChrWork[12].aSpecialRange[0].Size(), 4u);
    EXPECT_NE(ChrWork[12].aSpecialRange[0].Data(), u->aSpecialRange[0].Data());
    u->ahEffect[0] = 0;
    u->hAriaEffect = 0;
    ReleaseUnit(12);
    EXPECT_NE(static_cast<CObjFile*>(g_BtDispWork[8].apModel[2]), nullptr);
    EXPECT_EQ(u->aSpecialRange[0].Size(), 4u) << "the source keeps its own";
    EXPECT_EQ(u->aSpecialRange[0].Data()[3], 4);
    ReleaseUnit(8);
}

} // namespace
