// The target filter, the cursor's candidates and the units and cells of every area shape on
// small hand-worked boards.
#include "grid_fixture.h"

namespace {

using Cells = std::vector<std::pair<int, int>>;
using Units = std::vector<int>;

// Every row starts from the same plain enemy in slot 8 and changes one thing, either on the unit
// through set or in the filter's arguments, so a failing row points at one rule. The label in what
// is printed with the failure.
TEST_F(GridTest, ValidTargetRefusals) {
    SBtObjWork* a = Unit(0, SIDE_PARTY, 2.0f, 2.0f);
    struct Case {
        const char* what;
        void (*set)(SBtObjWork*);
        WORD side;
        bool downed, self;
        int tag;
        DWORD excluded;
        bool valid;
    };
    const Case cases[] = {
        {"a plain enemy", [](SBtObjWork*) {}, SIDE_ENEMY, false, false, TAG_NONE, 0, true},
        {"empty", [](SBtObjWork* u) { u->wFlags |= UNIT_EMPTY; }, SIDE_ENEMY, 0, 0, TAG_NONE, 0,
         false},
        {"other side", [](SBtObjWork*) {}, SIDE_PARTY, false, false, TAG_NONE, 0, false},
        {"both sides", [](SBtObjWork*) {}, SIDE_BOTH, false, false, TAG_NONE, 0, true},
        {"tag differs", [](SBtObjWork* u) { u->byAIClass = 3; }, SIDE_ENEMY, 0, 0, 4, 0, false},
        {"tag matches", [](SBtObjWork* u) { u->byAIClass = 4; }, SIDE_ENEMY, 0, 0, 4, 0, true},
        {"untargetable", [](SBtObjWork* u) { u->wFlags2 |= UNIT2_UNTARGETABLE; }, SIDE_ENEMY, 0, 0,
         TAG_NONE, 0, false},
        {"excluded condition", [](SBtObjWork* u) { u->dwCondMask |= CONDITION_DRAWN; }, SIDE_ENEMY,
         0, 0, TAG_NONE, CONDITION_MASK_CANNOT_ACT | CONDITION_DRAWN, false},
        {"vanished", [](SBtObjWork* u) { u->dwCondMask |= CONDITION_VANISH; }, SIDE_ENEMY, 0, 0,
         TAG_NONE, 0, false},
        {"down", [](SBtObjWork* u) { u->stLive.dwHp = 0; }, SIDE_ENEMY, false, 0, TAG_NONE, 0,
         false},
        {"down, allowed", [](SBtObjWork* u) { u->stLive.dwHp = 0; }, SIDE_ENEMY, true, 0, TAG_NONE,
         0, true},
    };
    for (const Case& c : cases) {
        SBtObjWork* t = Unit(8, SIDE_ENEMY, 8.0f, 8.0f);
        // Slot 8 serves every row, so the flags, conditions and tag a setter may have left are
        // cleared before the next one runs. Without this a row could be refused for the reason of
        // an earlier row.
        t->wFlags2 = 0, t->dwCondMask = 0, t->byAIClass = 0;
        c.set(t);
        EXPECT_EQ(IsValidTarget(a, t, c.side, c.downed, c.self, c.tag, c.excluded), c.valid)
            << c.what;
    }
    // The actor is on the wanted side and plain in every other way, so only the self argument
    // decides between these two results.
    EXPECT_FALSE(IsValidTarget(a, a, SIDE_PARTY, false, false, TAG_NONE, 0));
    EXPECT_TRUE(IsValidTarget(a, a, SIDE_PARTY, false, true, TAG_NONE, 0));
}

TEST_F(GridTest, SupportArtReachesADownedAllyOnlyWithTheDownedFlag) {
    SBtObjWork* a = Unit(0, SIDE_PARTY, 4.0f, 4.0f, 0.5f, ACT_HEAL);
    Unit(1, SIDE_PARTY, 6.0f, 4.0f)->stLive.dwHp = 0;
    Unit(2, SIDE_PARTY, 4.0f, 7.0f);
    Unit(8, SIDE_ENEMY, 8.0f, 8.0f);
    // Three units are left out here: unit 1 because it is down, unit 8 because it is an enemy, and
    // the actor itself.
    g_Battle.BuildTargetCandidates(a, 2);
    ASSERT_EQ(g_Battle.m_Candidates.wCount, 1);
    EXPECT_EQ(g_Battle.m_Candidates.apUnit[0], &ChrWork[2]) << "the living ally, not the enemy";
    a->wUseMagic = ACT_REVIVE;
    g_Battle.BuildTargetCandidates(a, 2);
    // The board is unchanged; only the action differs. The downed unit 1, 2 cells away, now joins
    // the living unit 2, which stands 3 cells away, and is listed before it.
    ASSERT_EQ(g_Battle.m_Candidates.wCount, 2);
    EXPECT_EQ(g_Battle.m_Candidates.apUnit[0], &ChrWork[1]);
    // The candidates' circles are the highlighted cells.
    EXPECT_GT(g_Battle.m_Area.nCount, 0);
    a->wUseMagic = ACT_SELF;
    g_Battle.BuildTargetCandidates(a, 2);
    ASSERT_EQ(g_Battle.m_Candidates.wCount, 1);
    EXPECT_EQ(g_Battle.m_Candidates.apUnit[0], a);
}

TEST_F(GridTest, DrawnActorMayChooseOnlyTheUnitThatDrewIt) {
    SBtObjWork* a = Unit(0, SIDE_PARTY, 4.0f, 4.0f, 0.5f, ACT_POINTS); // shape 4, reach 4
    Unit(8, SIDE_ENEMY, 6.0f, 4.0f);
    Unit(9, SIDE_ENEMY, 4.0f, 6.0f);
    Unit(10, SIDE_ENEMY, 14.0f, 14.0f);
    // Units 8 and 9 are both 2 cells from the actor, inside the reach of 4. Unit 10 is 10 cells
    // off on each axis, about 14.1 in all.
    g_Battle.BuildTargetCandidates(a, 2);
    EXPECT_EQ(g_Battle.m_Candidates.wCount, 2) << "unit 10 is out of reach";
    a->dwCondMask |= CONDITION_DRAWN;
    // Both near enemies stay in reach, so the drop from two candidates to one comes from wDrawnBy
    // alone.
    a->wDrawnBy = 9;
    g_Battle.BuildTargetCandidates(a, 2);
    ASSERT_EQ(g_Battle.m_Candidates.wCount, 1);
    EXPECT_EQ(g_Battle.m_Candidates.apUnit[0], &ChrWork[9]);
    // Being drawn does not lift the reach limit, and there is no fallback to the near enemies:
    // when the drawing unit is too far away the list is empty.
    a->wDrawnBy = 10;
    g_Battle.BuildTargetCandidates(a, 2);
    EXPECT_EQ(g_Battle.m_Candidates.wCount, 0);
}

TEST_F(GridTest, AreaShapesHitTheHandWorkedUnits) {
    // Enemies around (8, 8); an ally among them; the actor at (2, 8) facing +x.
    auto board = [] {
        // The board is rebuilt for each case, so neither targets nor positions carry over from the
        // action before it.
        ResetAllUnits();
        Unit(0, SIDE_PARTY, 2.0f, 8.0f);
        Unit(8, SIDE_ENEMY, 8.0f, 8.0f);   // aimed
        Unit(9, SIDE_ENEMY, 9.5f, 8.0f);   // 1.5 from it
        Unit(10, SIDE_ENEMY, 11.0f, 8.0f); // 3 from it
        Unit(11, SIDE_ENEMY, 4.0f, 12.0f); // far off the line
        Unit(1, SIDE_PARTY, 8.0f, 9.0f);   // an ally beside the aimed unit
        return &ChrWork[0];
    };
    // A cell of -1, -1 means that no cell is aimed at, so these cases depend on the aimed unit or
    // on the actor's own position.
    const SHORT noCell[2] = {-1, -1};
    struct Case {
        WORD action;
        int aimed;
        Units hit;
    };
    // Worked with a size of 0.5: the burst reaches 2.5, which takes unit 9 at 1.5 but not unit 10
    // at 3. Around the actor the reach is 3.5, and the nearest enemy, unit 11, is about 4.5 away,
    // so even the aimed unit 8 is not hit. The line ends at 8.5, short of unit 9, whose body
    // starts at 9.0.
    const Case cases[] = {
        {ACT_MELEE, 8, {8}},          // 1: the aimed unit only
        {ACT_BURST, 8, {8, 9}},       // 2: within 2 + size of the aimed unit
        {ACT_BURST, 1, {1}},          // aimed at an ally: nothing more
        {ACT_ALL, 8, {8, 9, 10, 11}}, // 13
        {ACT_AROUND, 8, {}},          // 15: within 3 + size of the actor
        {ACT_LINE, 8, {8}},           // 12: reach 6.5 from x = 2 ends at 8.5
        {ACT_TO_POINT, 10, {8, 9, 10}},
    };
    for (const Case& c : cases) {
        SBtObjWork* a = board();
        a->wUseMagic = c.action;
        g_Battle.SelectAreaTargets(a, c.aimed, noCell);
        EXPECT_EQ(Targets(a), c.hit) << "action " << c.action;
    }
    SBtObjWork* a = board();
    a->wUseMagic = ACT_AROUND;
    SetUnitPos(&ChrWork[9], 5.4f, 0.0f, 8.0f); // 3.4 < 3 + 0.5
    g_Battle.SelectAreaTargets(a, 8, noCell);
    EXPECT_EQ(Targets(a), Units{9});
    // Unit 9 still stands inside the circle, yet aiming at nothing must empty the list left by the
    // previous call, including its first entry.
    g_Battle.SelectAreaTargets(a, AIM_NO_UNIT, noCell);
    EXPECT_EQ(a->byTargetCount, 0);
    EXPECT_EQ(a->awTarget[0], BT_NO_UNIT);
}

TEST_F(GridTest, LineHitsABodyThatTouchesBothEdges) {
    SBtObjWork* a = Unit(0, SIDE_PARTY, 2.0f, 8.0f, 0.5f, ACT_LINE);
    // The line runs along z = 8 with edges at 7.5 and 8.5. This body spans z 7.4 to 9.8 and covers
    // both edges, so it is hit although its centre at 8.6 lies outside.
    Unit(8, SIDE_ENEMY, 5.0f, 8.6f, 1.2f); // centre outside the 1-cell quad, touches both edges
    // This body spans z 6.5 to 8.3, so it crosses the edge at 7.5 but does not get to 8.5.
    Unit(9, SIDE_ENEMY, 6.0f, 7.4f, 0.9f); // touches the near edge only
    const SHORT cell[2] = {7, 8};
    g_Battle.SelectAreaTargets(a, -1, cell);
    EXPECT_EQ(Targets(a), Units{8});
}

TEST_F(GridTest, SpecialRangePointsTurnWithTheFacing) {
    SBtObjWork* a = Unit(0, SIDE_PARTY, 8.0f, 8.0f, 0.5f, 1000);
    a->wActType = 3;
    a->aCraft[0].wAlgo = 1;
    a->aCraft[0].abyByte[1] = 16;
    // kind 0, one point 2 cells ahead with radius 0.5
    const BYTE data[16] = {0, 1, 0, 0, 0, 0, 0, 0, 0xD0, 0x07, 0, 0, 0xF4, 0x01, 0, 0};
    ASSERT_TRUE(a->aSpecialRange[0].Assign(data, sizeof data));
    Unit(8, SIDE_ENEMY, 8.0f, 10.0f);
    Unit(9, SIDE_ENEMY, 8.0f, 6.0f);
    const SHORT noCell[2] = {-1, -1};
    // Facing 0 looks toward +z, which puts the point at (8, 10) on unit 8. Turning by 180 degrees
    // moves it to (8, 6) on unit 9.
    a->pDisp->fFacing = 0.0f;
    g_Battle.SelectAreaTargets(a, -1, noCell);
    EXPECT_EQ(Targets(a), Units{8});
    a->pDisp->fFacing = 180.0f;
    g_Battle.SelectAreaTargets(a, -1, noCell);
    EXPECT_EQ(Targets(a), Units{9});
    // A record cut short reads no point past its end.
    ASSERT_TRUE(a->aSpecialRange[0].Assign(data, 10));
    // Unit 9 still stands where the full record hit it a moment ago, so an empty result shows that
    // the incomplete point was dropped and the old targets were cleared.
    g_Battle.SelectAreaTargets(a, -1, noCell);
    EXPECT_EQ(a->byTargetCount, 0);
}

TEST_F(GridTest, CircleCellsAndTheUnitsStandingOnThem) {
    Block(9, 9);
    SBtObjWork* a = Unit(0, SIDE_PARTY, 2.0f, 8.0f, 0.5f, ACT_CIRCLE);
    a->nTargetX = 8, a->nTargetY = 8;
    // The position 9.5 belongs to cell 9, not 10, so the unit counts as standing inside the
    // circle.
    Unit(8, SIDE_ENEMY, 9.5f, 8.2f);  // on cell (9, 8)
    Unit(9, SIDE_ENEMY, 10.0f, 8.0f); // cell (10, 8): squared distance 4, not below
    Unit(1, SIDE_PARTY, 8.0f, 7.0f);  // flag 0x80: both sides
    const SHORT cell[2] = {8, 8};
    g_Battle.SelectAreaTargets(a, -1, cell);
    // Cells with a squared distance below 4 from (8, 8) are taken. The diagonals have 2 and belong
    // to it, which gives nine cells, less the blocked (9, 9).
    EXPECT_EQ(g_Battle.m_Circle.nCount, 8) << "the 3 x 3 block without the rock";
    EXPECT_EQ(Targets(a), (Units{1, 8}));
}

TEST_F(GridTest, AreaCellListsHoldOpenCellsOnce) {
    Block(3, 3);
    // The second pass offers every cell again, and x runs one column past the board on both sides.
    // Of the 17 x 17 = 289 cells only the blocked one is missing, so duplicates and outside cells
    // must be refused.
    for (int pass = 0; pass < 2; ++pass)
        for (int z = 0; z < 17; ++z)
            for (int x = -1; x <= 17; ++x)
                g_Battle.AddAreaCell(x, z);
    EXPECT_EQ(g_Battle.m_Area.nCount, 288);
    // The reach cells of an actor: open cells closer than its reach (1 + 0.5).
    g_Battle.ClearHighlightCells();
    SBtObjWork* a = Unit(0, SIDE_PARTY, 4.0f, 4.0f, 0.5f, ACT_MELEE);
    g_Battle.PrepareMoveMap(a, true, true);
    g_Battle.BuildReachCells(a);
    // Diagonal neighbours are about 1.41 away, below 1.5, so the full 3 x 3 block would qualify;
    // (3, 3) is absent because it is blocked.
    EXPECT_EQ(AreaCells(), (Cells{{3, 4}, {3, 5}, {4, 3}, {4, 4}, {4, 5}, {5, 3}, {5, 4}, {5, 5}}));
    // Shape 13 marks the centre, shape 14 the own cell; a unit-aimed shape marks none.
    a->wUseMagic = ACT_ALL;
    // Nothing is cleared by hand between these calls, so each one must replace the cells of the
    // one before.
    g_Battle.BuildActionArea(a, 2);
    EXPECT_EQ(AreaCells(), (Cells{{8, 8}}));
    a->wUseMagic = ACT_MELEE;
    g_Battle.BuildActionArea(a, 2);
    EXPECT_TRUE(AreaCells().empty());
}

} // namespace
