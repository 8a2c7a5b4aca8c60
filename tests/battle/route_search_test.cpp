// The move map, the flood labels, the route descent and its tie-breaks, and the placement
// questions on small fixture boards.
#include "grid_fixture.h"

#include <set>

namespace {

using Cells = std::vector<std::pair<int, int>>;

// A cell's label is the running number of the queue cell that discovered it, not its distance. (8,
// 6) and (6, 8) are both two steps from the origin, yet they get 5 and 2.
TEST_F(GridTest, FloodLabelsFollowTheOrderOfDiscovery) {
    SBtObjWork* u = Unit(0, SIDE_PARTY, 8.0f, 8.0f, 0.0f);
    g_Battle.PrepareMoveMap(u, true, false);
    // Neighbours in the order (x-1, z), (x, z+1), (x+1, z), (x, z-1); the label grows per cell
    // taken out of the queue.
    EXPECT_EQ(Move(8, 8), 0);
    for (auto [x, z] : Cells{{7, 8}, {8, 9}, {9, 8}, {8, 7}})
        EXPECT_EQ(Move(x, z), 1) << x << "," << z;
    for (auto [x, z] : Cells{{6, 8}, {7, 9}, {7, 7}})
        EXPECT_EQ(Move(x, z), 2) << x << "," << z;
    // The third cell taken out is (8, 9). (7, 9) already has its 2 from (7, 8) and keeps it, so
    // only (8, 10) and (9, 9) are new.
    EXPECT_EQ(Move(8, 10), 3);
    EXPECT_EQ(Move(9, 9), 3);
    EXPECT_EQ(Move(10, 8), 4);
    EXPECT_EQ(Move(9, 7), 4);
    EXPECT_EQ(Move(8, 6), 5);
    EXPECT_EQ(Move(5, 8), 6); // from (6, 8)
    // Every labelled cell has a smaller-labelled neighbour back to the origin.
    for (int z = 0; z < 17; ++z)
        for (int x = 0; x < 17; ++x) {
            // Skips the origin, which has no smaller neighbour, and the cells holding a negative
            // code.
            if (Move(x, z) <= 0) continue;
            // Larger than the labels on this board, so a cell without a labelled neighbour fails
            // the comparison below.
            int least = 1 << 30;
            for (auto [dx, dz] : Cells{{-1, 0}, {1, 0}, {0, -1}, {0, 1}})
                if (IsOnBoard(x + dx, z + dz) && Move(x + dx, z + dz) >= 0)
                    least = std::min(least, Move(x + dx, z + dz));
            // The route descent depends on this: it steps to a smaller label until it meets 0, so
            // a cell without such a neighbour would be a dead end.
            EXPECT_LT(least, Move(x, z)) << x << "," << z;
        }
}

// Without the flood, free cells keep CELL_ORIGIN, which lets the codes be checked cell by cell.
// CELL_OCCUPIED covers two cases, a cell beyond MOV and one inside another unit's circle. The size
// test against rock and edge wins over MOV: (0, 8) is 8 away, beyond MOV 5, and still reads
// CELL_TOO_CLOSE.
TEST_F(GridTest, MoveMapCodesForScenerySizeMovAndUnits) {
    Block(4, 4);
    SBtObjWork* u = Unit(0, SIDE_PARTY, 8.0f, 8.0f, 1.0f);
    u->stLive.anStat[6] = 5; // MOV
    Unit(8, SIDE_ENEMY, 12.0f, 8.0f, 1.0f);
    g_Battle.PrepareMoveMap(u, false, true);
    EXPECT_EQ(Move(4, 4), CELL_BLOCKED);
    EXPECT_EQ(Move(5, 5), CELL_TOO_CLOSE); // distance^2 2 < (1 + 0.5)^2
    EXPECT_EQ(Move(6, 4), CELL_ORIGIN);    // 4 > 2.25 from the rock: free (no flood)
    EXPECT_EQ(Move(2, 8), CELL_OCCUPIED);  // 36 > MOV^2 25
    // Size 1: the outermost ring is too close to the edge, the next one is not.
    EXPECT_EQ(Move(0, 8), CELL_TOO_CLOSE);
    EXPECT_EQ(Move(16, 8), CELL_TOO_CLOSE);
    EXPECT_EQ(Move(8, 16), CELL_TOO_CLOSE);
    EXPECT_EQ(Move(8, 15), CELL_OCCUPIED) << "beyond MOV, not the edge";
    // The other unit's circle: its size + ours, inclusive.
    EXPECT_EQ(Move(11, 8), CELL_OCCUPIED);
    EXPECT_EQ(Move(10, 8), CELL_OCCUPIED); // exactly 2
    EXPECT_EQ(Move(10, 7), CELL_ORIGIN);   // sqrt 5
    EXPECT_EQ(Move(8, 8), CELL_ORIGIN);
}

// The costs fit 1 for the route plus 1 per straight and 2 per diagonal step: five straight steps
// give 6, two diagonal ones give 5. The flood spreads to four neighbours, but the descent may also
// step diagonally.
TEST_F(GridTest, StraightAndDiagonalRoutesWithTheirCost) {
    SBtObjWork* u = Unit(0, SIDE_PARTY, 2.0f, 8.0f, 0.0f);
    g_Battle.PrepareMoveMap(u, true, true);
    const float to[3] = {7.0f, 0.0f, 8.0f};
    // The search descends through the route map, not the move map, so the flood's labels have to
    // be copied over first. One copy serves both searches below.
    std::memcpy(g_Battle.RouteMap(), g_Battle.MoveMap(), sizeof g_Battle.m_anRouteGrid[0]);
    EXPECT_EQ(g_Battle.SearchMoveRoute(u, UnitPos(u), to, 0), 6.0f);
    // The route is stored from the destination back to the start, because the descent begins at
    // the destination.
    EXPECT_EQ(RouteOf(u), (Cells{{7, 8}, {6, 8}, {5, 8}, {4, 8}, {3, 8}, {2, 8}}));
    const float diag[3] = {4.0f, 0.0f, 10.0f};
    EXPECT_EQ(g_Battle.SearchMoveRoute(u, UnitPos(u), diag, 0), 5.0f); // two diagonal steps
    EXPECT_EQ(RouteOf(u), (Cells{{4, 10}, {3, 9}, {2, 8}}));
}

// Two results must be kept apart: 0 means the unit is already at the point, with no steps but its
// own cell still in entry 0, and -1 means no route. A different point inside the unit's own cell
// counts as a failure, as does x = 17 on a board whose cells run from 0 to 16.
TEST_F(GridTest, RouteEndsAtTheStartOrFails) {
    SBtObjWork* u = Unit(0, SIDE_PARTY, 2.0f, 8.0f, 0.0f);
    g_Battle.PrepareMoveMap(u, true, true);
    std::memcpy(g_Battle.RouteMap(), g_Battle.MoveMap(), sizeof g_Battle.m_anRouteGrid[0]);
    const float same[3] = {2.0f, 0.0f, 8.0f};
    EXPECT_EQ(g_Battle.SearchMoveRoute(u, UnitPos(u), same, 0), 0.0f);
    EXPECT_EQ(u->nRouteCount, 0);
    EXPECT_EQ(u->anRoute[0][0], 2);
    const float ownCell[3] = {2.5f, 0.0f, 8.25f};
    EXPECT_EQ(g_Battle.SearchMoveRoute(u, UnitPos(u), ownCell, 0), -1.0f);
    const float off[3] = {17.0f, 0.0f, 3.0f};
    EXPECT_EQ(g_Battle.SearchMoveRoute(u, UnitPos(u), off, 0), -1.0f);
}

// Route maps written by hand: which neighbour the descent takes.
TEST_F(GridTest, RouteDescentTieBreaks) {
    // cells and labels run in parallel and need the same length, since the loop below indexes both
    // with one counter.
    struct Case {
        const char* what;
        Cells cells; // with their labels below
        std::vector<int32_t> labels;
        Cells route; // expected, empty: fails
    };
    // In the fifth case the descent goes from 10 to 5 at (4, 5) and then sees only 6 at (3, 5), so
    // it fails although a 0 lies one cell further. In the last case -2 is smaller than 10 but
    // still bars the way to the 0 behind it.
    const Case cases[] = {
        {"(-1,-1) first among equals",
         {{4, 4}, {6, 4}, {4, 6}, {3, 3}},
         {3, 3, 3, 0},
         {{5, 5}, {4, 4}, {3, 3}}},
        {"(+1,-1) before (-1,+1)",
         {{6, 4}, {4, 6}, {7, 3}, {3, 7}},
         {3, 3, 0, 0},
         {{5, 5}, {6, 4}, {7, 3}}},
        {"smaller label wins over order",
         {{4, 4}, {6, 6}, {7, 7}},
         {4, 2, 0},
         {{5, 5}, {6, 6}, {7, 7}}},
        {"0 ends the scan at once", {{4, 4}, {5, 6}}, {0, 0}, {{5, 5}, {4, 4}}},
        {"every step needs a smaller label", {{4, 5}, {3, 5}, {2, 5}}, {5, 6, 0}, {}},
        {"negative codes are never entered", {{4, 5}, {3, 5}}, {-2, 0}, {}},
    };
    // The expected routes end on the cell labelled 0, not on this unit's cell; the labels alone
    // decide where the descent stops.
    SBtObjWork* u = Unit(0, SIDE_PARTY, 1.5f, 1.5f, 0.0f);
    for (const Case& c : cases) {
        // Wipes the labels of the previous case and makes the cells a case does not list
        // impossible to enter.
        for (int i = 0; i < BATTLE_GRID_CELLS; ++i)
            g_Battle.RouteMap()[i] = CELL_OCCUPIED;
        // The destination, where the descent starts. Its label must exceed those of the cases, the
        // highest being 6, or the first step would be refused.
        Route(5, 5) = 10;
        for (size_t i = 0; i < c.cells.size(); ++i)
            Route(c.cells[i].first, c.cells[i].second) = c.labels[i];
        const float to[3] = {5.0f, 0.0f, 5.0f};
        const float cost = g_Battle.SearchMoveRoute(u, UnitPos(u), to, 0);
        if (c.route.empty()) {
            EXPECT_EQ(cost, -1.0f) << c.what;
        } else {
            EXPECT_GT(cost, 0.0f) << c.what;
            EXPECT_EQ(RouteOf(u), c.route) << c.what;
        }
    }
}

// Size 0 lets the unit use corridors one cell wide: a wall at distance 1 is outside 0 + 0.5. With
// size 1 they would be too close.
TEST_F(GridTest, ARouteLongerThan64CellsFails) {
    // A serpentine: rows 0, 2, 4, ... open, odd rows walls with a gap at alternating ends.
    for (int z = 1; z < 17; z += 2)
        for (int x = 0; x < 17; ++x)
            if (x != ((z / 2) % 2 ? 0 : 16)) Block(x, z);
    SBtObjWork* u = Unit(0, SIDE_PARTY, 0.0f, 0.0f, 0.0f);
    g_Battle.PrepareMoveMap(u, true, false);
    std::memcpy(g_Battle.RouteMap(), g_Battle.MoveMap(), sizeof g_Battle.m_anRouteGrid[0]);
    const float near[3] = {10.0f, 0.0f, 2.0f}; // round the first bend
    EXPECT_GT(g_Battle.SearchMoveRoute(u, UnitPos(u), near, 0), 0.0f);
    // 16 cells in row 0 (x 0 to 15), the gap at (16, 1), then 6 cells in row 2 (x 15 to 10). The
    // diagonal steps pass the corners of wall cells.
    EXPECT_EQ(u->nRouteCount, 23); // both bends cut diagonally
    const float far[3] = {16.0f, 0.0f, 16.0f};
    EXPECT_GT(Move(16, 16), 0) << "the flood reached it";
    EXPECT_EQ(g_Battle.SearchMoveRoute(u, UnitPos(u), far, 0), -1.0f);
    // The count stays at the limit after the failure, so only the returned -1 tells that the route
    // is unusable. The whole way would take about 145 cells.
    EXPECT_EQ(u->nRouteCount, 64);
}

// CanStandAt measures to the other unit's planned destination (5, 5), not to (12, 12) where it
// stands. Touching is allowed here, at 0.5 + 0.5 = 1, whereas the map build refuses a cell at
// exactly the sum of the sizes.
TEST_F(GridTest, CanStandAtAllowsExactlyTheSumOfSizes) {
    SBtObjWork* u = Unit(0, SIDE_PARTY, 2.0f, 2.0f, 0.5f);
    SBtObjWork* o = Unit(8, SIDE_ENEMY, 12.0f, 12.0f, 0.5f);
    o->vTravelEnd[0] = 5.0f, o->vTravelEnd[2] = 5.0f; // planned destination
    g_Battle.PrepareMoveMap(u, true, false);
    const float at[3] = {6.0f, 0.0f, 5.0f}, inside[3] = {5.9f, 0.0f, 5.0f};
    EXPECT_TRUE(g_Battle.CanStandAt(u, at, true));
    EXPECT_FALSE(g_Battle.CanStandAt(u, inside, true));
    const float onSelf[3] = {2.0f, 0.0f, 2.0f};
    EXPECT_TRUE(g_Battle.CanStandAt(u, onSelf, true));
    // With the last argument false the unit's own place counts as taken, too.
    EXPECT_FALSE(g_Battle.CanStandAt(u, onSelf, false));
    // The destination counts as the place for the map build only with 0x0010.
    EXPECT_FALSE(CBattle::IsCellNearUnit(u, o, 5, 5));
    o->wFlags2 |= UNIT2_AT_DESTINATION;
    EXPECT_TRUE(CBattle::IsCellNearUnit(u, o, 5, 5));
    // A vanished unit takes up no room, even with the destination flag still set.
    o->pDisp->wDispFlags |= DISP_VANISHED;
    EXPECT_FALSE(CBattle::IsCellNearUnit(u, o, 5, 5));
}

TEST_F(GridTest, ApproachCellIsTheCheapestInReachInScanOrder) {
    SBtObjWork* a = Unit(0, SIDE_PARTY, 2.0f, 8.0f, 0.0f, ACT_MELEE); // reach 1
    SBtObjWork* t = Unit(8, SIDE_ENEMY, 8.0f, 8.0f, 0.5f);
    g_Battle.PrepareMoveMap(a, true, true);
    float out[3] = {};
    ASSERT_TRUE(g_Battle.FindApproachCell(a, t, out));
    EXPECT_EQ(out[0], 7.0f) << "cost 6; (7, 7) before it in the scan costs 7";
    EXPECT_EQ(out[2], 8.0f);
    // After the scan the unit holds the winner's route, not that of the last cell tried.
    EXPECT_EQ(RouteOf(a).front(), std::make_pair(7, 8));
    EXPECT_EQ(RouteOf(a).back(), std::make_pair(2, 8));
    // Walled in: no cell in reach can be reached.
    for (int z = 0; z < 17; ++z)
        Block(4, z);
    // The wall fills column 4 from edge to edge and cuts the board in two. The map must be built
    // again for the new blocks to count.
    g_Battle.PrepareMoveMap(a, true, true);
    EXPECT_FALSE(g_Battle.FindApproachCell(a, t, out));
}

// The values fit 128 minus the squared distance to the enemy: 128 on its cell, 128 - 64 = 64 at
// (0, 8), and 128 - 128 = 0 in the corners. The dead enemy and the party member stand next to two
// corners, where counting them would show. The map is indexed z * 17 + x.
TEST_F(GridTest, ThreatMapCountsLivingOpponentsOnly) {
    SBtObjWork* u = Unit(0, SIDE_PARTY, 2.0f, 2.0f);
    Unit(8, SIDE_ENEMY, 8.0f, 8.0f);
    Unit(9, SIDE_ENEMY, 1.0f, 1.0f)->dwCondMask |= CONDITION_DEAD;
    Unit(1, SIDE_PARTY, 15.0f, 15.0f);
    g_Battle.BuildThreatMap(u);
    EXPECT_EQ(g_Battle.m_anThreatMap[8 * 17 + 8], 128);
    EXPECT_EQ(g_Battle.m_anThreatMap[0], 0);
    EXPECT_EQ(g_Battle.m_anThreatMap[16 * 17 + 16], 0);
    EXPECT_EQ(g_Battle.m_anThreatMap[8 * 17 + 0], 64);
}

TEST_F(GridTest, SafestCellIsTheFirstReachableLeastThreat) {
    // All four corners have threat 0. With this one blocked, the scan, x running inside z, meets
    // (16, 0) first.
    Block(0, 0);
    SBtObjWork* u = Unit(0, SIDE_PARTY, 2.0f, 2.0f, 0.5f);
    Unit(8, SIDE_ENEMY, 8.0f, 8.0f);
    g_Battle.FindSafeTarget(u, false);
    EXPECT_EQ(u->vTravelEnd[0], 16.0f); // (1, 0) is 15 above the corners; (0, 0) is rock
    EXPECT_EQ(u->vTravelEnd[2], 0.0f);
    // Keeping the remembered point in reach (1 + 0.5) keeps the unit beside it.
    u->anRemembered[0] = 3, u->anRemembered[1] = 3;
    g_Battle.FindSafeTarget(u, true);
    EXPECT_LE(GetDistance2D(u->vTravelEnd[0], u->vTravelEnd[2], 3.0f, 3.0f), 1.5f);
    // Of the cells within 1.5 of (3, 3), (2, 2) is the farthest from the enemy: 128 - 72 = 56,
    // against 67 for (3, 2) and (2, 3).
    EXPECT_EQ(u->vTravelEnd[0], 2.0f);
    EXPECT_EQ(u->vTravelEnd[2], 2.0f);
}

TEST_F(GridTest, VanishedUnitReappearsOnTheNearestFreeCell) {
    SBtObjWork* u = Unit(0, SIDE_PARTY, 8.0f, 8.0f, 0.5f);
    Unit(8, SIDE_ENEMY, 8.0f, 8.0f, 0.5f); // stands on its cell
    ASSERT_TRUE(g_Battle.FindSafeCell(u));
    // The four cells labelled 1 are exactly 1 from the enemy, the sum of both sizes, and so still
    // count as occupied.
    EXPECT_EQ(UnitPos(u)[0], 7.0f); // label 2, first in the scan z 16..0, x 16..0
    EXPECT_EQ(UnitPos(u)[2], 9.0f);
    // No free cell: it stays where it was.
    for (int i = 0; i < BATTLE_GRID_CELLS; ++i)
        g_Battle.m_MapHit.abyCell[i] = 1;
    // The successful search above moved the unit itself, so it is put back before the failing one.
    SetUnitPos(u, 8.0f, 0.0f, 8.0f);
    EXPECT_FALSE(g_Battle.FindSafeCell(u));
    EXPECT_EQ(UnitPos(u)[0], 8.0f);
}

// The pick is random, so only its properties are checked: it is not the unit's own cell, and a
// route leads there. Both maps are prepared before picking.
TEST_F(GridTest, WanderingPicksAReachableCellOrStays) {
    SBtObjWork* u = Unit(0, SIDE_PARTY, 8.0f, 8.0f, 0.5f);
    Unit(8, SIDE_ENEMY, 4.0f, 4.0f);
    g_Battle.PrepareMoveMap(u, true, true);
    g_Battle.BuildThreatMap(u);
    g_Battle.PickRandomMoveCell(u);
    const float* d = u->vTravelEnd;
    EXPECT_FALSE(d[0] == 8.0f && d[2] == 8.0f);
    EXPECT_TRUE(g_Battle.CanReachPoint(u, d));
    // Nowhere to go: the planned destination is left alone.
    for (int i = 0; i < BATTLE_GRID_CELLS; ++i)
        g_Battle.m_MapHit.abyCell[i] = 1;
    g_Battle.PrepareMoveMap(u, true, true);
    // A marker that differs from the unit's position, so that a write of the current place would
    // show as well.
    u->vTravelEnd[0] = 3.0f;
    g_Battle.PickRandomMoveCell(u);
    EXPECT_EQ(u->vTravelEnd[0], 3.0f);
}

// CanReachPoint leaves its route in the unit, and NextRoutePoint hands it out from the back, start
// cell first.
TEST_F(GridTest, RoutePointsWalkFromTheStartTowardsTheDestination) {
    SBtObjWork* u = Unit(0, SIDE_PARTY, 2.0f, 8.0f, 0.0f);
    g_Battle.PrepareMoveMap(u, true, true);
    const float to[3] = {4.0f, 0.0f, 8.0f};
    ASSERT_TRUE(g_Battle.CanReachPoint(u, to));
    Cells walked;
    while (CBattle::NextRoutePoint(u))
        walked.emplace_back(static_cast<int>(u->vWalkTo[0]), static_cast<int>(u->vWalkTo[2]));
    EXPECT_EQ(walked, (Cells{{2, 8}, {3, 8}, {4, 8}}));
    // The unit has not moved in this test, so the last call, which returns false, sets the point
    // back from 4 to 2.
    EXPECT_EQ(u->vWalkTo[0], UnitPos(u)[0]) << "used up: the point walked to is the position";
}

TEST_F(GridTest, HighlightedCellsAreOpenAndUnique) {
    Block(8, 8);
    SBtObjWork* a = Unit(8, SIDE_ENEMY, 8.0f, 8.0f, 1.0f);
    SBtObjWork* b = Unit(9, SIDE_ENEMY, 9.0f, 8.0f, 1.0f);
    g_Battle.m_apHighlightUnit[0] = a;
    g_Battle.m_apHighlightUnit[1] = b;
    g_Battle.HighlightUnitCells();
    const Cells cells = AreaCells();
    const std::set<std::pair<int, int>> unique(cells.begin(), cells.end());
    EXPECT_EQ(unique.size(), cells.size());
    EXPECT_EQ(std::count(cells.begin(), cells.end(), std::make_pair(8, 8)), 0);
    // At size 1 a unit covers its cell and the four beside it. Two such shapes of 5 share (8, 8)
    // and (9, 8), which leaves 8 cells, and the rock at (8, 8) takes one more away.
    EXPECT_EQ(cells.size(), 7u) << "the two plus-shapes overlap; the rock is left out";
}

} // namespace
