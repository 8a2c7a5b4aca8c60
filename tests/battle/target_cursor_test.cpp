// The cell and unit cursors: key directions against the camera, the decide and cancel pulses, and
// the small grid functions beside them.
#include "grid_fixture.h"

#include "battle/target_cursor.h"
#include "core/input.h"
#include "field/camera.h"
#include "platform/d3dx8.h"

namespace {

// Drives the cursor functions by direct key bits or through g_dwButtonTrig, then reads the chosen
// cell or unit back from g_Battle. Camera and button word are globals that outlive a test, so both
// are reset before and after each one; a leftover yaw would turn the key directions and a leftover
// press would act in the next update.
struct CursorTest : GridTest {
    void SetUp() override {
        GridTest::SetUp();
        g_Camera.Reset();
        g_dwButtonTrig = 0;
        g_bCursorInUse = 0;
    }
    void TearDown() override {
        g_dwButtonTrig = 0;
        g_Camera.Reset();
        GridTest::TearDown();
    }
};

TEST_F(CursorTest, UpLeadsAwayFromTheCameraInEveryQuadrant) {
    // The yaws sit on and just beside the diagonals (44 and 45, 134 and 135, 314 and 315), where
    // the axis that a key maps to changes over.
    for (float yaw : {0.0f, 30.0f, 44.0f, 45.0f, 90.0f, 134.0f, 135.0f, 200.0f, 225.0f, 270.0f,
                      314.0f, 315.0f, 359.0f}) {
        g_Camera.m_pParam->fYaw = yaw;
        // Where the camera stands: its eye offset turned by the yaw, as the camera builds it.
        D3DXMATRIX r;
        D3DXMatrixRotationY(&r, yaw * DEG_TO_RAD);
        D3DXVECTOR3 e(0.0f, 9.5f, -10.0f), eye;
        D3DXVec3TransformCoord(&eye, &e, &r);
        // Negating the eye's ground offset gives the direction from the eye to its focus. At yaw
        // 30 the eye is at about (-5, -8.66), so the view is (5, 8.66) and up has to step along
        // +z.
        const float fx = -eye.x, fz = -eye.z; // the view on the ground
        struct Key {
            DWORD bits;
            float sign;  // along (+) or against (-) the view
            bool across; // the screen's right is (fz, -fx)
        };
        for (const Key& k : {Key{BTN_UP, 1, false}, Key{BTN_DOWN, -1, false},
                             Key{BTN_RIGHT, 1, true}, Key{BTN_LEFT, -1, true}}) {
            // Back to the middle for each key, so that the step is measured from 8 and no board
            // edge can swallow it.
            g_Battle.m_anCursorCell[0] = g_Battle.m_anCursorCell[1] = 8;
            ASSERT_TRUE(MoveCellCursor(k.bits));
            const float dx = g_Battle.m_anCursorCell[0] - 8.0f,
                        dz = g_Battle.m_anCursorCell[1] - 8.0f;
            // A sum of 1 means exactly one cell along one axis, neither a diagonal nor a
            // standstill.
            EXPECT_EQ(std::abs(dx) + std::abs(dz), 1.0f);
            const float along = k.across ? dx * fz - dz * fx : dx * fx + dz * fz;
            const float len = std::sqrt(fx * fx + fz * fz);
            // On a diagonal the best axis step still scores cos 45 = 0.707, so 0.7 accepts it. At
            // yaw 30 the +z step scores 0.866, while +x would score 0.5 and fail.
            EXPECT_GE(along * k.sign / len, 0.7f) << "yaw " << yaw << " key " << k.bits;
        }
    }
}

TEST_F(CursorTest, OppositeKeysCancelAndTheCursorStaysOnTheBoard) {
    g_Battle.m_anCursorCell[0] = g_Battle.m_anCursorCell[1] = 8;
    EXPECT_FALSE(MoveCellCursor(BTN_UP | BTN_DOWN));
    EXPECT_FALSE(MoveCellCursor(BTN_LEFT | BTN_RIGHT));
    EXPECT_TRUE(MoveCellCursor(BTN_UP | BTN_DOWN | BTN_RIGHT));
    EXPECT_EQ(g_Battle.m_anCursorCell[0], 9) << "right is left over";
    EXPECT_TRUE(MoveCellCursor(BTN_UP | BTN_DOWN | BTN_LEFT));
    EXPECT_EQ(g_Battle.m_anCursorCell[0], 8);
    EXPECT_TRUE(MoveCellCursor(BTN_UP | BTN_RIGHT));
    EXPECT_EQ(g_Battle.m_anCursorCell[1], 9) << "a vertical key wins a diagonal";
    g_Battle.m_anCursorCell[0] = 16;
    // The return value reports a usable direction, not a move: the cell stays at 16 and the call
    // still returns true.
    EXPECT_TRUE(MoveCellCursor(BTN_RIGHT));
    EXPECT_EQ(g_Battle.m_anCursorCell[0], 16);
}

TEST_F(CursorTest, CellCursorDecidesOnlyAnOpenCell) {
    Block(9, 8);
    SBtObjWork* a = Unit(0, SIDE_PARTY, 4.0f, 8.0f);
    g_Battle.m_nActor = 0;
    g_ActTurnWindow.Init(true);
    g_Battle.PrepareMoveMap(a, true, true);
    g_Battle.m_anCursorCell[0] = 8, g_Battle.m_anCursorCell[1] = 8;
    // Both keys arrive in one update. The cursor steps from (8, 8) to (9, 8) first and the decide
    // is judged on the new cell; judged on the old, open cell it would have been accepted.
    g_dwButtonTrig = BTN_RIGHT | BTN_DECIDE;
    EXPECT_EQ(UpdateCellCursor(a), CURSOR_CHOOSING) << "the rock at (9, 8)";
    EXPECT_EQ(g_Battle.m_nCursorUnit, CURSOR_CELL);
    g_dwButtonTrig = BTN_LEFT;
    EXPECT_EQ(UpdateCellCursor(a), CURSOR_CHOOSING);
    // Back on the open cell (8, 8) the marker changes from CURSOR_CELL to CURSOR_NONE.
    EXPECT_EQ(g_Battle.m_nCursorUnit, CURSOR_NONE);
    g_dwButtonTrig = BTN_DECIDE;
    EXPECT_EQ(UpdateCellCursor(a), CURSOR_DECIDED);
    // The cell is still open and decide alone has just succeeded on it, so this shows that cancel
    // takes precedence.
    g_dwButtonTrig = BTN_CANCEL | BTN_DECIDE;
    EXPECT_EQ(UpdateCellCursor(a), CURSOR_CANCELLED);
}

TEST_F(CursorTest, UnitCursorStepsThroughTargetableUnitsOnly) {
    SBtObjWork* a = Unit(0, SIDE_PARTY, 4.0f, 4.0f, 0.5f, ACT_POINTS);
    Unit(8, SIDE_ENEMY, 6.0f, 4.0f);
    Unit(9, SIDE_ENEMY, 14.0f, 14.0f); // out of reach
    Unit(10, SIDE_ENEMY, 4.0f, 6.0f);
    // The candidates are built from the units as they stand, so all of them must be placed before
    // this call.
    g_Battle.BuildTargetCandidates(a, 2);
    g_Battle.m_nCursorUnit = -1;
    ASSERT_TRUE(MoveUnitCursor(SIDE_ENEMY, BTN_UP));
    EXPECT_EQ(g_Battle.m_nCursorUnit, 8);
    ASSERT_TRUE(MoveUnitCursor(SIDE_ENEMY, BTN_UP));
    EXPECT_EQ(g_Battle.m_nCursorUnit, 10);
    ASSERT_TRUE(MoveUnitCursor(SIDE_ENEMY, BTN_UP));
    EXPECT_EQ(g_Battle.m_nCursorUnit, 8) << "wraps from 15 to 0";
    // Stepping back from 8 runs down to 0, wraps to 15 and stops at 10, the first candidate met.
    ASSERT_TRUE(MoveUnitCursor(SIDE_ENEMY, BTN_RIGHT));
    EXPECT_EQ(g_Battle.m_nCursorUnit, 10) << "right and down step back";
    EXPECT_FALSE(MoveUnitCursor(SIDE_ENEMY, 0));
    g_Battle.ClearCandidates();
    EXPECT_FALSE(MoveUnitCursor(SIDE_ENEMY, BTN_UP)) << "gives up after 16 steps";
    // A failed search leaves the cursor on the unit it had.
    EXPECT_EQ(g_Battle.m_nCursorUnit, 10);
}

TEST_F(CursorTest, TargetCursorCollectsTheAreaAndDecidesATargetableUnit) {
    SBtObjWork* a = Unit(0, SIDE_PARTY, 2.0f, 8.0f, 0.5f, ACT_BURST);
    Unit(8, SIDE_ENEMY, 4.0f, 8.0f);
    Unit(9, SIDE_ENEMY, 5.5f, 8.0f);
    g_Battle.m_nActor = 0;
    g_ActTurnWindow.Init(true);
    g_Battle.BuildTargetCandidates(a, 2);
    g_Battle.m_nCursorUnit = -1;
    g_dwButtonTrig = BTN_UP;
    // One update both moves the cursor and refills the target list: unit 9 stands 1.5 from unit 8
    // and is caught by the area around it.
    EXPECT_EQ(UpdateTargetCursor(a), CURSOR_CHOOSING);
    EXPECT_EQ(g_Battle.m_nCursorUnit, 8);
    EXPECT_EQ(Targets(a), (std::vector<int>{8, 9})) << "the burst around unit 8";
    g_dwButtonTrig = BTN_DECIDE;
    EXPECT_EQ(UpdateTargetCursor(a), CURSOR_DECIDED);
    g_dwButtonTrig = BTN_CANCEL;
    EXPECT_EQ(UpdateTargetCursor(a), CURSOR_CANCELLED);
}

TEST_F(CursorTest, TurnFlagsSBreakKeysAndItemActions) {
    SBtObjWork* u = Unit(0, SIDE_PARTY, 2.0f, 2.0f);
    // Each flag moves up one index and 0 enters at the front: the 7 at index 6 replaces the 9 at
    // index 7.
    u->abyTurnFlags[0] = 5, u->abyTurnFlags[6] = 7, u->abyTurnFlags[7] = 9;
    ShiftTurnFlags(u);
    EXPECT_EQ(u->abyTurnFlags[0], 0);
    EXPECT_EQ(u->abyTurnFlags[1], 5);
    EXPECT_EQ(u->abyTurnFlags[7], 7) << "the oldest falls off";
    ClearTurnFlags(u);
    EXPECT_EQ(u->abyTurnFlags[1], 0);

    // With several number keys down the lowest one wins.
    EXPECT_EQ(GetSBreakKeyNo(BTN_NUM3 | BTN_NUM4), 3);
    EXPECT_EQ(GetSBreakKeyNo(BTN_DECIDE), 0);
    g_dwButtonTrig = BTN_NUM2;
    // An argument of -1 selects g_dwButtonTrig instead of being read as key bits; with every bit
    // set, the lowest key would win and not 2.
    EXPECT_EQ(GetSBreakKeyNo(-1), 2);

    g_Battle.m_BreakCells.anCell[0][0] = 3, g_Battle.m_BreakCells.anCell[0][1] = 4;
    g_Battle.m_BreakCells.nCount = 1;
    EXPECT_TRUE(IsBreakCell(3, 4));
    EXPECT_FALSE(IsBreakCell(4, 3));

    // An item without flag 0x10 acts on the opposing side.
    const SItemData* item = GetItemData(1);
    ASSERT_NE(item, nullptr);
    CopyItemToAction(1, 3);
    const SMagicData* act = GetMagicData(3);
    EXPECT_EQ(act->effect1, item->effect1);
    // The cast compares bit patterns, so a negative stat matches its unsigned form, -1 as 65535.
    EXPECT_EQ(act->effect1Value[0], static_cast<uint16_t>(item->stat[0]));
    EXPECT_EQ(act->target, item->slotLevel);
    // Masking with 0x90 checks both side bits together: exactly one of them may be set after the
    // copy.
    EXPECT_EQ(act->flags & 0x90, (item->flags & 0x10) ? 0x10 : 0x80);
}

} // namespace
