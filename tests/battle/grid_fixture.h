// An open 17 x 17 board with clean unit records, the sample tables and a few test actions of
// every area shape; units are placed at exact board positions.
#pragma once
#include "battle/action_area.h"
#include "battle/at_bar.h"
#include "battle/battle.h"
#include "battle/condition.h"
#include "battle/route_search.h"
#include "core/frame_timer.h"
#include "core/game_state.h"
#include "core/system.h"
#include "core/table_fixture.h"
#include "render/vec_math.h"
#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

// Test actions (arts): shape, reach, area.
constexpr WORD ACT_MELEE = 93;    // shape 1, reach 1
constexpr WORD ACT_LINE = 94;     // shape 12, reach 6
constexpr WORD ACT_BURST = 95;    // shape 2, reach 3, area 2
constexpr WORD ACT_ALL = 96;      // shape 13
constexpr WORD ACT_AROUND = 97;   // shape 15, area 3
constexpr WORD ACT_CIRCLE = 98;   // shape 18, both sides, reach 6, area 2000 (2 cells)
constexpr WORD ACT_TO_POINT = 99; // shape 17
constexpr WORD ACT_HEAL = 89;     // shape 1, own side, reach 5
constexpr WORD ACT_REVIVE = 88;   // shape 1, own side, on the downed, reach 5
constexpr WORD ACT_SELF = 87;     // shape 1, self only
constexpr WORD ACT_SLOW = 86;     // shape 1, reach 9, effect 7 (delays), AT delay 20
constexpr WORD ACT_POINTS = 85;   // shape 4, reach 4
constexpr WORD ACT_LONG = 84;     // shape 1, reach 1, AT delay 75

inline std::string ReadSampleTableText(const char* name) {
    std::ifstream f(std::string(KT4_SOURCE_DIR) + "/sample/tables/" + name);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

struct GridTest : ::testing::Test {
    // The state blocks come first and the tables after them; TearDown goes the other way round.
    // The globals outlive a test, so they are reset here, or cells blocked by the last test would
    // still count.
    void SetUp() override {
        InitGameStateBlocks();
        // The test rows follow the sample's own. In bytes8 the first value is the reach, the third
        // and fourth the area with the low byte first, the seventh the AT delay: art 98 has 208 +
        // 7 * 256 = 2000 as its area. Flag 0x10 means own side, 0x20 adds the downed, 0x40 is self
        // only, 0x80 both sides.
        std::string magic = ReadSampleTableText("magic.txt") +
                            "\nart id=93 target=1 bytes8=1,0,0,0,0,0,10,0 name=\"m\"\n"
                            "art id=94 target=12 bytes8=6,0,0,0,0,0,10,0 name=\"l\"\n"
                            "art id=95 target=2 bytes8=3,0,2,0,0,0,10,0 name=\"b\"\n"
                            "art id=96 target=13 bytes8=0,0,0,0,0,0,10,0 name=\"a\"\n"
                            "art id=97 target=15 bytes8=0,0,3,0,0,0,10,0 name=\"r\"\n"
                            "art id=98 target=18 flags=0x80 bytes8=6,0,208,7,0,0,10,0 name=\"c\"\n"
                            "art id=99 target=17 bytes8=9,0,0,0,0,0,10,0 name=\"p\"\n"
                            "art id=89 target=1 flags=0x10 bytes8=5,0,0,0,0,0,10,0 name=\"h\"\n"
                            "art id=88 target=1 flags=0x30 bytes8=5,0,0,0,0,0,10,0 name=\"v\"\n"
                            "art id=87 target=1 flags=0x40 bytes8=0,0,0,0,0,0,10,0 name=\"s\"\n"
                            "art id=86 target=1 effect1=7 bytes8=9,0,0,0,0,0,20,0 name=\"w\"\n"
                            "art id=85 target=4 bytes8=4,0,0,0,0,0,10,0 name=\"q\"\n"
                            "art id=84 target=1 bytes8=1,0,0,0,0,0,75,0 name=\"o\"\n";
        std::string why;
        // A failed assertion leaves this function at once; gtest then skips the test body but
        // still calls TearDown.
        ASSERT_TRUE(SampleTables::Load({{TBL_MAGIC, magic}}, &why)) << why;
        g_Battle = CBattle();
        ResetAllDispWork();
        ResetAllUnits();
        ResetBtRuleState();
        g_ActTurnWindow = CActTurnWindow();
        SetRandomSeed(1);
        g_FrameTimer.m_fStepTime = 20.0f;
    }
    void TearDown() override {
        InitATBonus(0, 0);
        g_ActTurnWindow = CActTurnWindow();
        SampleTables::Unload();
        ReleaseGameStateBlocks();
    }
    // A present unit of the side at (x, z), size r, MOV 100, 1000 HP, an art action.
    static SBtObjWork* Unit(int slot, WORD side, float x, float z, float r = 0.5f,
                            WORD action = ACT_MELEE) {
        SBtObjWork* u = &ChrWork[slot];
        // Assigned, not or-ed, so whatever flags the slot held before, the empty mark included,
        // are gone and the unit counts as present.
        u->wFlags = side;
        u->wChrId = 0xFF;
        u->fRadius = r;
        SChrStatus& s = u->stLive;
        s.wLevel = 50;
        s.dwHpMax = s.dwHp = 1000;
        for (SHORT& v : s.anStat)
            v = 100;
        // Copied after the live values are filled; a test that changes stLive later leaves stBase
        // at these values.
        u->stBase = s;
        u->wActType = 2;
        u->wUseMagic = action;
        u->wTravelSpeed = 4;
        u->pDisp->wDispFlags = DISP_IN_USE;
        SetUnitPos(u, x, 0.0f, z);
        // SetUnitPos must have run, since vPos is the source here. Start, end and walking goal all
        // equal the position, so no travel is left over from an earlier use of the slot.
        for (int i = 0; i < 3; ++i)
            u->vTravelStart[i] = u->vTravelEnd[i] = u->vWalkTo[i] = u->pDisp->vPos[i];
        return u;
    }
    // Rows run along x: with 17 cells a row, (3, 2) is cell 2 * 17 + 3 = 37. Nothing checks the
    // range, so both must be 0 to 16; x = 17 would mean the first cell of the next row.
    static void Block(int x, int z) { g_Battle.m_MapHit.abyCell[z * BATTLE_GRID + x] = 1; }
    static int32_t Move(int x, int z) { return g_Battle.MoveMap()[z * BATTLE_GRID + x]; }
    static int32_t& Route(int x, int z) { return g_Battle.RouteMap()[z * BATTLE_GRID + x]; }
    // The points stand goal first. The entry at index nRouteCount, which the sample walk shows to
    // be the start cell, is left out.
    static std::vector<std::pair<int, int>> RouteOf(const SBtObjWork* u) {
        std::vector<std::pair<int, int>> r;
        for (int i = 0; i < u->nRouteCount; ++i)
            r.emplace_back(u->anRoute[i][0], u->anRoute[i][1]);
        return r;
    }
    static std::vector<int> Targets(const SBtObjWork* u) {
        return std::vector<int>(u->awTarget, u->awTarget + u->byTargetCount);
    }
    static std::vector<std::pair<int, int>> AreaCells() {
        std::vector<std::pair<int, int>> r;
        for (int i = 0; i < g_Battle.m_Area.nCount; ++i)
            r.emplace_back(g_Battle.m_Area.anCell[i][0], g_Battle.m_Area.anCell[i][1]);
        // Sorted by x, then z, so that an expected list does not depend on the order in which the
        // cells were found.
        std::sort(r.begin(), r.end());
        return r;
    }
};
