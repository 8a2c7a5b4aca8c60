// The floor-break map: other maps make nothing, the index list of the unbroken cells (never cell
// (8, 15)), breaks that blank cells and block them, a break of a broken cell, and the floor
// made again from the map hit grid after a device reset; the AI's floor-break cell list rebuilt
// from the floor, and the floor-break post-effect breaking the circle of the act's area.
#include "render/device_fixture.h"

#include "battle/battle.h"
#include "battle/break_map.h"
#include "battle/enemy_ai.h"
#include "battle/post_effect.h"
#include "battle/target_cursor.h"
#include <gtest/gtest.h>
#include <set>

namespace {

struct BreakMap : DeviceFixture {
    void SetUp() override {
        DeviceFixture::SetUp();
        ASSERT_TRUE(OpenDevice(0));
        g_Battle = CBattle();
        ResetAllUnits();
        ResetAllDispWork();
    }
    void TearDown() override {
        BattleBreakMap_Release();
        DeviceFixture::TearDown();
    }
    // The cells the index buffer lists, in its order (z * 17 + x).
    static std::vector<int> Cells() {
        std::vector<int> out;
        const SBreakMap& m = g_BreakMap;
        if (!m.pIB) return out;
        BYTE* p = nullptr;
        EXPECT_TRUE(SUCCEEDED(m.pIB->Lock(0, 0, &p, 0)));
        const uint16_t* ix = reinterpret_cast<const uint16_t*>(p);
        for (int k = 0; k < m.nTriangles / 2; ++k) {
            const uint16_t* s = ix + 6 * k;
            const uint16_t a = s[0];
            EXPECT_EQ(a % 4, 0);
            const uint16_t want[6] = {a,
                                      uint16_t(a + 1),
                                      uint16_t(a + 2),
                                      uint16_t(a + 1),
                                      uint16_t(a + 3),
                                      uint16_t(a + 2)};
            EXPECT_TRUE(std::equal(s, s + 6, want)) << "cell " << a / 4;
            out.push_back(a / 4);
        }
        m.pIB->Unlock();
        return out;
    }
    static bool Listed(const std::vector<int>& c, int x, int z) {
        return std::find(c.begin(), c.end(), z * 17 + x) != c.end();
    }
};

TEST_F(BreakMap, OnlyTheTwoFloorMapsMakeAFloor) {
    EXPECT_TRUE(BattleBreakMap_Init("bt01"));
    EXPECT_EQ(g_BreakMap.byActive, 0);
    EXPECT_EQ(g_BreakMap.pVB, nullptr);
    BattleBreakMap_Draw();            // nothing to draw, no crash
    g_Battle.m_MapHit.abyCell[0] = 1; // a blocked corner
    ASSERT_TRUE(BattleBreakMap_Init("bc5307"));
    EXPECT_EQ(g_BreakMap.byActive, 1);
    EXPECT_EQ(g_BreakMap.nVertices, 1156);
    D3DVERTEXBUFFER_DESC vd;
    ASSERT_TRUE(SUCCEEDED(g_BreakMap.pVB->GetDesc(&vd)));
    EXPECT_EQ(vd.Size, 32368u);
    EXPECT_EQ(vd.Pool, D3DPOOL_MANAGED) << "not device mode 16";
    const std::vector<int> c = Cells();
    EXPECT_EQ(c.size(), 287u) << "289 less the blocked corner and cell (8, 15)";
    EXPECT_FALSE(Listed(c, 8, 15));
    EXPECT_FALSE(Listed(c, 0, 0));
    EXPECT_TRUE(Listed(c, 16, 16));
    // Cell (3, 4)'s four corners, uv (0, 0)-(0.5, 0.5).
    BYTE* p = nullptr;
    ASSERT_TRUE(SUCCEEDED(g_BreakMap.pVB->Lock(0, 0, &p, 0)));
    const SBreakMapVertex* v = reinterpret_cast<const SBreakMapVertex*>(p) + 4 * (4 * 17 + 3);
    EXPECT_FLOAT_EQ(v[0].x, 2.5f);
    EXPECT_FLOAT_EQ(v[0].z, 4.5f);
    EXPECT_FLOAT_EQ(v[3].x, 3.5f);
    EXPECT_FLOAT_EQ(v[3].z, 3.5f);
    EXPECT_FLOAT_EQ(v[3].u, 0.5f);
    EXPECT_EQ(v[1].diffuse, 0xFFFFFFFFu);
    g_BreakMap.pVB->Unlock();
}

TEST_F(BreakMap, BreaksBlankAndBlockCellsAndSurviveADeviceReset) {
    ASSERT_TRUE(BattleBreakMap_Init("BC5306"));
    const int before = g_BreakMap.nTriangles;
    EXPECT_EQ(before, 2 * 288);
    SBtObjWork& u = ChrWork[8];
    u.wFlags = SIDE_ENEMY;
    u.wActType = 0xFFFF; // no action: its target cell alone
    u.nTargetX = 3, u.nTargetY = 4;
    EXPECT_EQ(BattleBreakMap_Break(&u), 1);
    EXPECT_EQ(g_Battle.m_MapHit.abyCell[4 * 17 + 3], 1) << "blocked for the route search";
    EXPECT_EQ(g_BreakMap.nTriangles, before - 2);
    EXPECT_FALSE(Listed(Cells(), 3, 4));
    EXPECT_EQ(BattleBreakMap_Break(&u), 0);
    EXPECT_EQ(g_BreakMap.nTriangles, before - 2) << "a broken cell stays as it is";
    u.nTargetX = 16, u.nTargetY = 0;
    BattleBreakMap_Break(&u);
    EXPECT_EQ(g_BreakMap.nTriangles, before - 4);
    u.nTargetX = 17; // off the board
    EXPECT_EQ(BattleBreakMap_Break(&u), 0);

    // Device loss: the buffers go; the rebuild lists the same cells.
    const std::vector<int> cells = Cells();
    BattleBreakMap_ReleaseDevice();
    EXPECT_EQ(g_BreakMap.pVB, nullptr);
    EXPECT_EQ(g_BreakMap.pIB, nullptr);
    ASSERT_TRUE(BattleBreakMap_Rebuild());
    EXPECT_EQ(Cells(), cells);
    EXPECT_EQ(g_BreakMap.nTriangles, before - 4);

    // In device mode 16 (software vertex processing, the shader usage 16) the buffers are
    // dynamic in the default pool; a hardware device's are managed.
    const struct {
        DWORD behavior, shaderUsage;
        D3DPOOL pool;
    } modes[] = {
        {D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED,
         D3DUSAGE_SOFTWAREPROCESSING, D3DPOOL_DEFAULT},
        {D3DCREATE_PUREDEVICE | D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, 0,
         D3DPOOL_MANAGED},
    };
    for (const auto& mode : modes) {
        BattleBreakMap_Release();
        g_D3DDeviceMngr.behavior = mode.behavior;
        g_D3DDeviceMngr.shaderUsage = mode.shaderUsage;
        ASSERT_TRUE(BattleBreakMap_Init("BC5306"));
        D3DINDEXBUFFER_DESC id;
        ASSERT_TRUE(SUCCEEDED(g_BreakMap.pIB->GetDesc(&id)));
        EXPECT_EQ(id.Pool, mode.pool) << std::hex << mode.behavior;
        EXPECT_EQ(id.Format, D3DFMT_INDEX16);
        EXPECT_EQ(id.Size, 3468u);
        EXPECT_EQ((id.Usage & D3DUSAGE_DYNAMIC) != 0, mode.pool == D3DPOOL_DEFAULT);
    }
    g_D3DDeviceMngr.behavior = 0;
    g_D3DDeviceMngr.shaderUsage = 0;
}

// The AI's pick rebuilds the list from the floor: every unbroken drawn cell, whatever the list
// held; the target cursor reads the same list. Other maps give none, so the act is refused.
TEST_F(BreakMap, TheFloorBreakPickTakesAnUnbrokenCellOfTheFloor) {
    SBtObjWork& u = ChrWork[8];
    u.wFlags = SIDE_ENEMY;
    auto& l = g_Battle.m_BreakCells;
    l.anCell[0][0] = 8, l.anCell[0][1] = 15; // a stale list
    l.nCount = 1;
    EXPECT_FALSE(PickBreakCell(&u)) << "no floor on this map";
    EXPECT_EQ(l.nCount, 0);

    g_Battle.m_MapHit.abyCell[0] = 1; // the corner is a wall
    ASSERT_TRUE(BattleBreakMap_Init("BC5306"));
    u.wActType = 0xFFFF, u.nTargetX = 5, u.nTargetY = 6;
    BattleBreakMap_Break(&u);
    l.nCount = 1; // the break left a full list; a stale count again
    std::set<std::pair<int, int>> picked;
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(PickBreakCell(&u));
        picked.insert({u.nTargetX, u.nTargetY});
        ASSERT_EQ(g_Battle.m_MapHit.abyCell[u.nTargetY * 17 + u.nTargetX], 0);
    }
    EXPECT_EQ(l.nCount, 289 - 3) << "less the wall, the broken cell and cell (8, 15)";
    EXPECT_GT(picked.size(), 100u) << "a random cell of the floor";
    std::set<std::pair<int, int>> listed;
    for (int i = 0; i < l.nCount; ++i)
        listed.insert({l.anCell[i][0], l.anCell[i][1]});
    EXPECT_EQ(listed.size(), 286u);
    for (auto [x, z] : {std::pair{0, 0}, {5, 6}, {8, 15}}) {
        EXPECT_FALSE(listed.count({x, z})) << x << " " << z;
        EXPECT_FALSE(IsBreakCell(x, z)) << x << " " << z;
    }
    EXPECT_TRUE(IsBreakCell(16, 16));
    // Target kind 26 aims the act at such a cell.
    u.nTargetX = u.nTargetY = -1;
    EXPECT_TRUE(SelectActionTarget(&u, 26, 1, 0, nullptr));
    EXPECT_TRUE(IsBreakCell(u.nTargetX, u.nTargetY));

    BattleBreakMap_Release();
    EXPECT_EQ(l.nCount, 0) << "the battle's end takes the floor's list";
}

// Post-effect 5, armed by the act's script, breaks the open cells of the act's circle (area 1.5
// cells: the 3 x 3 cells around the target cell) in one step: their map hit bytes are set, they
// leave the index list and the floor list, and a device reset keeps them broken. A circle over a
// wall breaks only the floor.
TEST_F(BreakMap, ThePostEffectBreaksTheActsCircleAtItsTargetCell) {
    for (int x = 0; x < 17; ++x)
        g_Battle.m_MapHit.abyCell[x] = 1; // row 0 is a wall
    ASSERT_TRUE(BattleBreakMap_Init("BC5306"));
    const int before = g_BreakMap.nTriangles;
    SBtObjWork& u = ChrWork[8];
    u.wFlags = SIDE_ENEMY;
    SBtOwnCraft& c = u.aCraft[0];
    c = SBtOwnCraft{};
    c.wAlgo = 5;
    c.wValue = 0x80;
    c.abyByte[1] = 18;   // a circle of cells
    c.awParam[1] = 1500; // its radius in thousandths
    u.wActType = 3, u.wUseMagic = 1000;
    u.nTargetX = 5, u.nTargetY = 6;
    ArmPostEffect(POST_FLOOR_BREAK, 0, 0, 0);
    RunPostEffect(&u);
    EXPECT_EQ(g_Battle.m_TPoint.wKind, 0) << "done in one step";
    std::set<int> broken;
    for (int i = 0; i < 289; ++i)
        if (g_Battle.m_MapHit.abyCell[i] && i >= 17) broken.insert(i);
    EXPECT_EQ(broken, (std::set<int>{5 * 17 + 4, 5 * 17 + 5, 5 * 17 + 6, 6 * 17 + 4, 6 * 17 + 5,
                                     6 * 17 + 6, 7 * 17 + 4, 7 * 17 + 5, 7 * 17 + 6}));
    EXPECT_EQ(g_BreakMap.nTriangles, before - 18);
    const std::vector<int> cells = Cells();
    for (int i : broken) {
        EXPECT_FALSE(Listed(cells, i % 17, i / 17)) << i;
        EXPECT_FALSE(IsBreakCell(i % 17, i / 17)) << i;
    }
    EXPECT_TRUE(Listed(cells, 3, 6));
    EXPECT_TRUE(IsBreakCell(3, 6));
    EXPECT_EQ(g_Battle.m_BreakCells.nCount, 289 - 17 - 1 - 9);

    BattleBreakMap_ReleaseDevice();
    ASSERT_TRUE(BattleBreakMap_Rebuild());
    EXPECT_EQ(Cells(), cells) << "broken cells stay broken after a device reset";

    // By the wall: only the floor of the circle breaks; an overlap breaks only what is left.
    u.nTargetX = 12, u.nTargetY = 1;
    EXPECT_EQ(BattleBreakMap_Break(&u), 6) << "rows 1 and 2 of the 3 x 3";
    u.nTargetX = 6, u.nTargetY = 7;
    EXPECT_EQ(BattleBreakMap_Break(&u), 5);
    EXPECT_EQ(g_BreakMap.nTriangles, before - 2 * (9 + 6 + 5));
}

} // namespace
