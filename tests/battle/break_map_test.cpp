// The floor-break map: other maps make nothing, the index list of the unbroken cells (never cell
// (8, 15)), breaks that blank cells and block them, a break of a broken cell, and the floor
// made again from the map hit grid after a device reset.
#include "render/device_fixture.h"

#include "battle/battle.h"
#include "battle/break_map.h"
#include <gtest/gtest.h>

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
    u.wActType = 0xFFFF; // no action: its remembered cell alone
    u.anRemembered[0] = 3, u.anRemembered[1] = 4;
    BattleBreakMap_Break(&u);
    EXPECT_EQ(g_Battle.m_MapHit.abyCell[4 * 17 + 3], 1) << "blocked for the route search";
    EXPECT_EQ(g_BreakMap.nTriangles, before - 2);
    EXPECT_FALSE(Listed(Cells(), 3, 4));
    BattleBreakMap_Break(&u);
    EXPECT_EQ(g_BreakMap.nTriangles, before - 2) << "a broken cell stays as it is";
    u.anRemembered[0] = 16, u.anRemembered[1] = 0;
    BattleBreakMap_Break(&u);
    EXPECT_EQ(g_BreakMap.nTriangles, before - 4);

    // Device loss: the buffers go; the rebuild lists the same cells.
    const std::vector<int> cells = Cells();
    BattleBreakMap_ReleaseDevice();
    EXPECT_EQ(g_BreakMap.pVB, nullptr);
    EXPECT_EQ(g_BreakMap.pIB, nullptr);
    ASSERT_TRUE(BattleBreakMap_Rebuild());
    EXPECT_EQ(Cells(), cells);
    EXPECT_EQ(g_BreakMap.nTriangles, before - 4);

    // In device mode 16 the buffers are dynamic in the default pool.
    BattleBreakMap_Release();
    g_D3DDeviceMngr.behavior = 0x10;
    ASSERT_TRUE(BattleBreakMap_Init("BC5306"));
    D3DINDEXBUFFER_DESC id;
    ASSERT_TRUE(SUCCEEDED(g_BreakMap.pIB->GetDesc(&id)));
    EXPECT_EQ(id.Pool, D3DPOOL_DEFAULT);
    EXPECT_EQ(id.Format, D3DFMT_INDEX16);
    EXPECT_EQ(id.Size, 3468u);
    EXPECT_TRUE(id.Usage & D3DUSAGE_DYNAMIC);
    g_D3DDeviceMngr.behavior = 0;
}

} // namespace
