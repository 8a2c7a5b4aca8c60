// Two or more battle units on clean records with the sample tables, a few test records added
// (the cast quartz 710 and 711, a blindness charm, actions with reach, area, cast and delay),
// the hit rules' state reset and a fixed seed.
#pragma once
#include "battle/battle.h"
#include "battle/condition.h"
#include "core/game_state.h"
#include "core/system.h"
#include "core/table_fixture.h"
#include "core/text_table.h"
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

constexpr int ART_TEST = 90;      // arts: cast 200, delay 30
constexpr int CRAFT_TEST = 190;   // craft: charge 50, delay 40
constexpr int NEVER_MISSES = 191; // attack record that never misses
constexpr int ART_EARTH = 92;     // arts: power 50, element 1
constexpr int CRAFT_POWER = 192;  // craft or S-craft: power 40
constexpr WORD CHARM_BLIND = 390; // accessory protecting against blindness
constexpr WORD CHARM_ALL = 391;   // accessory protecting against 0x1..0x200

inline std::string ReadSampleTable(const char* name) {
    std::ifstream f(std::string(KT4_SOURCE_DIR) + "/sample/tables/" + name);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

struct RulesTest : ::testing::Test {
    void SetUp() override {
        InitGameStateBlocks();
        std::string items = ReadSampleTable("item.txt") +
                            "\nitem id=710 kind=18 value=20 max=99 price=0\n"
                            "item id=711 kind=18 value=10 max=99 price=0\n"
                            "item id=390 kind=1 effect1=6 max=1 price=0\n"
                            "item id=391 kind=1 effect1=13 max=1 price=0\n";
        std::string magic = ReadSampleTable("magic.txt") +
                            "\nart id=90 target=1 bytes8=3,0,1,0,200,0,30,0 name=\"a\"\n"
                            "art id=190 target=1 bytes8=1,0,0,0,50,0,40,0 name=\"c\"\n"
                            "art id=191 b4=1 bytes8=1,0,0,0,0,0,20,0 name=\"n\"\n"
                            "art id=92 target=1 value1=50,1 name=\"e\"\n"
                            "art id=192 target=1 value1=40 name=\"p\"\n";
        std::string why;
        ASSERT_TRUE(SampleTables::Load({{TBL_ITEM, items}, {TBL_MAGIC, magic}}, &why)) << why;
        g_Battle = CBattle();
        ResetAllDispWork();
        ResetAllUnits();
        ResetBtRuleState();
        SetRandomSeed(1);
        a = MakeUnit(0, SIDE_PARTY);
        t = MakeUnit(8, SIDE_ENEMY);
    }
    void TearDown() override {
        SampleTables::Unload();
        ReleaseGameStateBlocks();
    }
    // A present unit with 1000 HP, 100 EP, stats 100 (live and base), level 50.
    static SBtObjWork* MakeUnit(int slot, WORD side) {
        SBtObjWork* u = &ChrWork[slot];
        u->wFlags = side;
        u->wChrId = 0xFF;
        SChrStatus& s = u->stLive;
        s.wLevel = 50;
        s.dwHpMax = s.dwHp = 1000;
        s.wEpMax = s.wEp = 100;
        s.wCpMax = 200;
        for (SHORT& v : s.anStat)
            v = 100;
        u->stBase = s;
        u->wActType = 0;
        return u;
    }
    SBtObjWork* a = nullptr;
    SBtObjWork* t = nullptr;
};
