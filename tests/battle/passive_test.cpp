// Passive reactions: which kinds each reflection quartz and guard stops, the on-hit quartz (their
// chance, the one-use quartz, a missed target, a cancelled aria), the rate accessories, the two
// revival accessories and the reflection played by the reaction state back at the attacker.
#include "battle/action_state.h"
#include "battle/passive.h"
#include "rules_fixture.h"

namespace {

// Every test starts from the same duel: attacker a in slot 0 of the party, target t in slot 8 of
// the enemies. Per-target arrays such as abyMissed and adwOnHitCond are therefore read at index 8.
struct PassiveTest : RulesTest {
    void SetUp() override {
        InitGameStateBlocks();
        // The added rows follow the sample table; the leading line break keeps the first one off
        // the table's last line.
        std::string items = ReadSampleTable("item.txt") +
                            "\nitem id=637 kind=18 value=100 max=99 price=0\n"
                            "item id=638 kind=18 value=0 max=99 price=0\n"
                            "item id=647 kind=18 value=100 max=99 price=0\n"
                            "item id=705 kind=18 value=100 max=99 price=0\n"
                            "item id=650 kind=18 max=99 price=0\n"
                            "item id=320 kind=2 max=1 price=0\n"
                            "item id=325 kind=2 max=1 price=0\n"
                            "item id=321 kind=2 effect1=1 value=150,70 max=1 price=0\n"
                            "item id=324 kind=2 effect1=4 value=130,80 max=1 price=0\n";
        std::string why;
        // A fatal failure here ends SetUp, and gtest then skips the test body, so no test runs
        // without its items.
        ASSERT_TRUE(SampleTables::Load({{TBL_ITEM, items}}, &why)) << why;
        g_Battle = CBattle();
        ResetAllDispWork();
        ResetAllUnits();
        ResetBtRuleState();
        ResetPassiveState();
        SetRandomSeed(1);
        a = MakeUnit(0, SIDE_PARTY);
        t = MakeUnit(8, SIDE_ENEMY);
        // Set after g_Battle is replaced above, which would wipe it. Ten steps of 100 make one
        // second.
        g_Battle.m_fStepTime = 100.0f;
    }
};

TEST_F(PassiveTest, ReflectionAndGuardsByActionKind) {
    struct Row {
        WORD kind;
        bool physical, arts;
    };
    // Kinds 0, 3, 4 and 9 count as physical and 2 as arts; 1 and 5 are neither, so they pass both
    // reflections and both guards.
    const Row rows[] = {{0, true, false}, {1, false, false}, {2, false, true}, {3, true, false},
                        {4, true, false}, {5, false, false}, {9, true, false}};
    t->awQuartz[2] = QUARTZ_PHYS_REFLECT;
    t->awQuartz[5] = QUARTZ_ARTS_REFLECT;
    SetCondition(t, 0, CONDITION_CRAFT_GUARD, 0, 0);
    SetCondition(t, 0, CONDITION_ARTS_GUARD, 0, 0);
    for (const Row& r : rows) {
        a->wActType = r.kind;
        EXPECT_EQ(IsPhysicalReflected(a, t), r.physical) << r.kind;
        EXPECT_EQ(IsArtsReflected(a, t), r.arts) << r.kind;
        EXPECT_EQ(IsCraftGuarded(a, t), r.physical) << r.kind;
        EXPECT_EQ(IsArtsGuarded(a, t), r.arts) << r.kind;
        // With both guards up, a condition is kept off exactly when one of them stops the action:
        // kind 2 by the arts guard, kind 1 by neither.
        EXPECT_EQ(IsConditionProtected(a, t, CONDITION_STOP), r.physical || r.arts) << r.kind;
    }
    // The attacker gets the quartz too, so the refusal below comes from target and attacker being
    // the same unit, not from an empty slot.
    a->awQuartz[2] = QUARTZ_PHYS_REFLECT;
    a->wActType = 0;
    EXPECT_FALSE(IsPhysicalReflected(a, a)) << "never at oneself";
    EXPECT_EQ(AccessoryProtectMask(13), 0x3FFu);
    // 0x204 is bits 2 and 9 alone.
    EXPECT_EQ(AccessoryProtectMask(19), 0x204u);
    EXPECT_EQ(AccessoryProtectMask(20), 0u);
}

TEST_F(PassiveTest, OnHitQuartzChanceUseAndMisses) {
    a->awQuartz[0] = 637; // 100 %: poison 0x1
    a->awQuartz[1] = 638; // 0 %
    ApplyOnHitQuartz(t, a);
    EXPECT_EQ(g_BtRule.adwOnHitCond[8], 0x1u);
    // The miss mark lies with the attacker, indexed by the target's slot. The 0x1 of the first hit
    // must also go, as each call sets the target's mask afresh.
    a->abyMissed[8] = 1;
    ApplyOnHitQuartz(t, a);
    EXPECT_EQ(g_BtRule.adwOnHitCond[8], 0u) << "a missed target gets nothing";
    a->abyMissed[8] = 0;
    t->wFlags2 |= 0x0040;
    ApplyOnHitQuartz(t, a);
    EXPECT_EQ(g_BtRule.adwOnHitCond[8], 0u);
    t->wFlags2 = 0;

    // The one-use quartz: 0x200, then gone; the live values stay.
    a->awQuartz[0] = 0;
    a->awQuartz[3] = QUARTZ_ONE_USE_CONDITION;
    // Odd values, so that a refill or reset of the live values while the quartz is taken out would
    // show.
    a->stLive.dwHp = 321;
    a->stLive.wCp = 77;
    ApplyOnHitQuartz(t, a);
    EXPECT_EQ(g_BtRule.adwOnHitCond[8], 0x200u);
    EXPECT_EQ(a->awQuartz[3], 0);
    EXPECT_EQ(a->stLive.dwHp, 321u);
    EXPECT_EQ(a->stLive.wCp, 77);
    ApplyOnHitQuartz(t, a);
    EXPECT_EQ(g_BtRule.adwOnHitCond[8], 0u) << "once per battle";

    // The aria breaker: a chanting target loses its aria.
    a->awQuartz[4] = 705;
    t->wActState = ACT_STATE_ARIA;
    t->wUseMagic = 1;
    ApplyOnHitQuartz(t, a);
    EXPECT_EQ(t->bChargeResumed, 1);
    EXPECT_NE(t->wActState, ACT_STATE_ARIA);
}

TEST_F(PassiveTest, RateAccessoriesSetTheirPairOnce) {
    for (SHORT& r : a->anElementRate)
        r = 100;
    // Item 321 has effect1=1 and value=150,70: rate 0 becomes 150 and rate 3 becomes 70. Item 324
    // with effect1=4 does the reverse: 130 to rate 3, 80 to rate 0.
    a->awEquip[3] = 321;
    // Starting at 90 tells setting from scaling: 80 percent of 90 would give 72, not 80.
    t->anElementRate[0] = 90, t->anElementRate[1] = t->anElementRate[2] = t->anElementRate[3] = 100;
    t->awEquip[4] = 324;
    ApplyRateAccessories();
    EXPECT_EQ(a->anElementRate[0], 150);
    EXPECT_EQ(a->anElementRate[3], 70);
    EXPECT_EQ(t->anElementRate[3], 130);
    EXPECT_EQ(t->anElementRate[0], 80) << "the second value is set even over a changed rate";
}

TEST_F(PassiveTest, RevivalAccessoriesAreUsedUp) {
    struct Row {
        WORD item;
        DWORD ep, cp; // after the revival
    };
    for (const Row r : {Row{ITEM_REVIVE_FULL, 100, 200}, Row{ITEM_REVIVE_HP, 0, 0}}) {
        ResetPassiveState();
        SBtObjWork* u = MakeUnit(1, SIDE_PARTY);
        u->stLive.dwHp = 0;
        u->stLive.wEp = 0;
        u->stLive.wCp = 0;
        u->awEquip[4] = r.item;
        EXPECT_FALSE(TryAutoRevive(t)) << "an enemy has none";
        ASSERT_TRUE(TryAutoRevive(u));
        EXPECT_EQ(u->awEquip[4], 0) << r.item;
        EXPECT_EQ(u->wActState, ACT_STATE_REACTION);
        // The limit of 40 steps, four seconds, keeps a reaction that never ends from hanging the
        // test; the idle check then fails instead.
        for (int f = 0; f < 40 && u->wActState == ACT_STATE_REACTION; ++f)
            ReactionState(u); // no effect data: the revival plays at once, then 1 s of rest
        EXPECT_EQ(u->wActState, ACT_STATE_IDLE);
        EXPECT_EQ(u->stLive.dwHp, 1000u) << r.item;
        EXPECT_EQ(u->stLive.wEp, r.ep) << r.item;
        EXPECT_EQ(u->stLive.wCp, r.cp) << r.item;
        EXPECT_FALSE(TryAutoRevive(u)) << "used up";
    }
}

TEST_F(PassiveTest, APhysicalReflectionHitsTheAttacker) {
    t->awQuartz[0] = QUARTZ_PHYS_REFLECT;
    a->wActType = 0;
    a->wUseMagic = 1;
    // Targets are listed by unit slot, and CheckReflections finds t through this list.
    a->awTarget[0] = 8;
    a->byTargetCount = 1;
    t->wActState = ACT_STATE_IDLE;
    ASSERT_TRUE(CheckReflections(a));
    EXPECT_EQ(t->wActState, ACT_STATE_REACTION);
    EXPECT_EQ(g_Passive.awReaction[8], QUARTZ_PHYS_REFLECT);
    EXPECT_EQ(t->byTargetCount, 1);
    EXPECT_EQ(t->awTarget[0], 0) << "it reflects at the attacker";
    const DWORD before = a->stLive.dwHp;
    // CheckReflections stays true while the reaction runs, so it is asked before each step: the
    // last ReactionState call already puts t back to idle.
    for (int f = 0; f < 50 && t->wActState == ACT_STATE_REACTION; ++f) {
        EXPECT_TRUE(CheckReflections(a));
        ReactionState(t);
    }
    EXPECT_EQ(t->wActState, ACT_STATE_IDLE) << "back to what it was doing";
    EXPECT_LT(a->stLive.dwHp, before) << "the attack came back";
    EXPECT_EQ(t->stLive.dwHp, 1000u);
    EXPECT_EQ(g_Battle.m_byPassiveRunning, 0);
    // Quartz and target are still in place, yet the same attack is not reflected a second time.
    EXPECT_FALSE(CheckReflections(a));

    // A missed target does not reflect.
    ResetPassiveState();
    // The reset above clears the reflection already played, so only the miss mark can account for
    // the refusal.
    a->abyMissed[8] = 1;
    EXPECT_FALSE(CheckReflections(a));
    EXPECT_EQ(t->wActState, ACT_STATE_IDLE);
}

} // namespace
