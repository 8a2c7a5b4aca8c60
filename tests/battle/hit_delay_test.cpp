// Hit checks, AT delays, reach and area, MOV and the level scaling of rewards.
#include "battle/hit_delay.h"
#include "rules_fixture.h"

using HitDelayTest = RulesTest;

TEST_F(HitDelayTest, RulesThatDecideWithoutARoll) {
    DWORD seed = g_dwRandomSeed;
    SBtObjWork* ally = MakeUnit(1, SIDE_PARTY);
    EXPECT_TRUE(HitCheck(a, ally)) << "same side";
    a->wActType = 2;
    EXPECT_TRUE(HitCheck(a, t)) << "arts";
    a->wActType = 0;
    a->wUseMagic = NEVER_MISSES;
    EXPECT_TRUE(HitCheck(a, t));
    a->wUseMagic = 0;
    t->wFlags2 |= UNIT2_NEVER_HIT;
    EXPECT_FALSE(HitCheck(a, t));
    EXPECT_EQ(a->abyMissed[8], 1);
    t->wFlags2 = 0;
    SetCondition(t, 0, CONDITION_STOP, 0, 0);
    EXPECT_TRUE(HitCheck(a, t)) << "a target that cannot act";
    EXPECT_EQ(a->abyMissed[8], 0);
    // An unchanged seed shows that these rules return before the roll. A draw here would shift the
    // later rolls of a seeded run.
    EXPECT_EQ(g_dwRandomSeed, seed) << "no draw";
}

// A roll hits when draw % (10 * (HIT + MIS)) is at least 10 * MIS. With HIT 100 and MIS 200 that
// is 1090 % 3000 = 1090 against 2000, a miss; MIS 0 makes the limit 0, so the roll passes.
// Blindness takes a second draw, which must reach 7000.
TEST_F(HitDelayTest, SeededRolls) {
    // seed 1 draws 346, 130, 10982, 1090, 11656, 7117
    struct Case {
        SHORT hit, mis;
        WORD kind;
        int skip; // draws taken first
        bool blind;
        bool hits;
    } cases[] = {
        {100, 100, 0, 0, false, false},                                 // 346 % 2000 < 1000
        {100, 0, 0, 0, false, true},    {100, 200, 0, 3, false, false}, // 1090 % 3000 < 2000
        {100, 200, 4, 3, false, true}, // S-craft: MIS 100, 1090 % 2000 >= 1000
        {100, 0, 0, 0, true, false},   // evasion passed, then 130 < 7000
        {100, 0, 0, 4, true, true},    // 11656 passes, 7117 >= 7000
        {6560, 50, 0, 2, false, true}, // 10982 % 66100 >= 500 (wrapped to 16 bits: 266, a miss)
    };
    for (const Case& c : cases) {
        // Reseeded for each case, so skip counts from the start of the list above however many
        // draws the last case used.
        SetRandomSeed(1);
        for (int i = 0; i < c.skip; ++i)
            Random();
        a->stLive.anStat[4] = c.hit;
        t->stLive.anStat[5] = c.mis;
        a->wActType = c.kind;
        // Conditions stay on the unit between cases; without this the blind rows would also blind
        // the rows after them.
        ClearAllConditions(a);
        if (c.blind) SetCondition(a, 0, CONDITION_BLIND, 0, 0);
        EXPECT_EQ(HitCheck(a, t), c.hits) << c.hit << " " << c.mis << " kind " << c.kind;
    }
    SetRandomSeed(1);
    a->stLive.anStat[4] = 100;
    a->wActType = 0;
    ClearAllConditions(a);
    // The condition below takes a flat 280 off: 300 - 280 = 20. Without it the same draw would
    // miss, as 346 % 4000 is below 3000.
    t->stLive.anStat[5] = 300;
    SetCondition(t, 0, CONDITION_AGL_DOWN, 0, 280);
    EXPECT_TRUE(HitCheck(a, t)) << "MIS 20: 346 % 1200 >= 200";
    g_BtRule.dwDebug = BT_DEBUG_ALL_MISS;
    EXPECT_FALSE(HitCheck(a, t));
}

TEST_F(HitDelayTest, ActionDelays) {
    a->awQuartz[0] = 710;
    a->awQuartz[3] = 711;
    // The cuts follow one another, 20 percent and then 10 percent of what is left; added up to 30
    // percent they would give 140. The last argument picks the charge time (true) or the action's
    // own delay (false).
    EXPECT_EQ(GetActionDelay(a, 2, ART_TEST, true), 144) << "200 - 40, then 160 - 16";
    EXPECT_EQ(GetActionDelay(a, 2, ART_TEST, false), 30);
    EXPECT_EQ(GetActionDelay(a, 3, CRAFT_TEST, true), 50);
    EXPECT_EQ(GetActionDelay(a, 3, CRAFT_TEST, false), 40);
    g_BtRule.dwDebug = BT_DEBUG_PARTY_ARTS_FREE | BT_DEBUG_PARTY_ACTS_FREE;
    EXPECT_EQ(GetActionDelay(a, 2, ART_TEST, true), 0);
    EXPECT_EQ(GetActionDelay(a, 3, CRAFT_TEST, false), 0);
    EXPECT_EQ(GetActionDelay(a, 3, CRAFT_TEST, true), 50) << "charge time is never free";
    EXPECT_EQ(GetActionDelay(t, 3, CRAFT_TEST, false), 40) << "enemies pay";
    // A plain assignment drops the two party flags, so the 0 for an enemy comes from this flag
    // alone.
    g_BtRule.dwDebug = BT_DEBUG_NO_QUARTZ_CAST;
    EXPECT_EQ(GetActionDelay(t, 2, ART_TEST, true), 0);
}

// The values fit delay * 100 / SPD with a SPD of 100: 3000 / 150 = 20 with the bonus, 3000 / 30 =
// 100 under the burden.
TEST_F(HitDelayTest, ATDelayBySpeedAndConditions) {
    EXPECT_EQ(GetATDelay(a, 30), 30u);
    SetCondition(a, 0, CONDITION_SPD_UP, 0, 50);
    EXPECT_EQ(GetATDelay(a, 30), 20u);
    ClearAllConditions(a);
    SetCondition(a, 0, CONDITION_BURDEN, 0, 0);
    EXPECT_EQ(GetATDelay(a, 30), 100u) << "grade 0: SPD - 70";
    ClearAllConditions(a);
    SetCondition(a, 0, CONDITION_SPD_DOWN, 0, 150);
    EXPECT_EQ(GetATDelay(a, 30), 0u) << "SPD below 0";
    a->dwATDelay = 9990;
    ClearAllConditions(a);
    // The stored sum is capped, 9990 + 30 to 10000, while the return value is still the uncapped
    // 30.
    EXPECT_EQ(AddUnitATDelay(a, 30), 30u);
    EXPECT_EQ(a->dwATDelay, 10000u);
}

TEST_F(HitDelayTest, MovReachAndArea) {
    a->stLive.anStat[6] = 5;
    EXPECT_EQ(GetUnitMOV(a), 5.0f);
    SetCondition(a, 0, CONDITION_MOV_DOWN, 0, 9);
    // 5 - 9 would be -4; the result does not go below 1.
    EXPECT_EQ(GetUnitMOV(a), 1.0f);
    ClearAllConditions(a);
    SetCondition(a, 0, CONDITION_BURDEN, 0, 2);
    SetCondition(a, 0, CONDITION_MOV_UP, 0, 3);
    EXPECT_EQ(GetUnitMOV(a), 2.0f) << "burden grade 2 halves and ignores MOV changes";
    ClearAllConditions(a);

    a->wActType = 2;
    a->wUseMagic = ART_TEST;
    a->fRadius = 0.5f;
    EXPECT_EQ(GetActionReach(a, false), 3.5f);
    EXPECT_EQ(GetActionReach(a, true), 3.5f + 5.0f) << "shape 1 adds MOV";
    EXPECT_EQ(GetActionArea(a, nullptr, nullptr), 1.0f);
}

// The attack with a weapon: the weapon's area kind (byte 9) is the shape, the equipment's second
// range value (+12) adds to the area and its first (+10) to the reach.
TEST_F(HitDelayTest, AttackAreaAndReachWithAWeapon) {
    const SItemData* w = GetItemData(6);
    ASSERT_NE(w, nullptr);
    ASSERT_GT(w->stat[0], 0) << "the weapon's STR must not be taken for its area";
    a->wActType = 0;
    a->wUseMagic = 1; // the attack record
    // Radius and base range are zeroed so that the reach below consists of the two table values
    // alone.
    a->fRadius = 0.0f;
    a->stBase.wRng = 0;
    a->awEquip[0] = 6;
    WORD shape = 0;
    float area = -1.0f;
    GetActionArea(a, &shape, &area);
    EXPECT_EQ(shape, w->slotLevel);
    EXPECT_EQ(shape, 1) << "the sample's swords strike one unit";
    const SActionFields f = GetActionFields(GetMagicData(1));
    EXPECT_EQ(area, static_cast<float>(f.nArea + w->epCut));
    EXPECT_EQ(GetActionReach(a, false), static_cast<float>(f.nReach + w->rng));
}

// Each level the attacker is above halves the value: 320 / 32 = 10. Each level below adds a
// quarter of the running value: 320 + 80 = 400, then 400 + 100 = 500. At 49 levels below the sum
// would go far past 16 bits, so the result stops at 0xFFFF.
TEST_F(HitDelayTest, LevelScaledValue) {
    t->stLive.dwExp = 320;
    a->stLive.wLevel = 55;
    t->stLive.wLevel = 50;
    EXPECT_EQ(LevelScaledValue(a, t), 10) << "halved five times";
    a->stLive.wLevel = 60;
    EXPECT_EQ(LevelScaledValue(a, t), 1) << "0 becomes 1";
    a->stLive.wLevel = 48;
    EXPECT_EQ(LevelScaledValue(a, t), 500) << "320 + 80 + 100";
    a->stLive.wLevel = 1;
    EXPECT_EQ(LevelScaledValue(a, t), 0xFFFF);
    a->wFlags |= UNIT_GUEST;
    EXPECT_EQ(LevelScaledValue(a, t), 0);
}
