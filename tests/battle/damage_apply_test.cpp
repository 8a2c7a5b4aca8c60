// Damage application with the CP gains, the damage reaction's phases and guards, its end, the
// action timer and the linked unit.
#include "battle/damage_apply.h"
#include "core/frame_timer.h"
#include "rules_fixture.h"

using DamageApplyTest = RulesTest;

// The attacker rows fit 5000 / (damage + 1): 499 damage gives 10, and 9999 gives 0.5, raised to 3.
// At 99 CP a gain of 10 would reach 109; the 9 above 100 count as 4, so 5 is added.
TEST_F(DamageApplyTest, CPGains) {
    struct Case {
        const char* what;
        WORD cp;
        WORD kind;
        SHORT chain;
        WORD equip3;
        int32_t damage;
        WORD gain;
    } attacker[] = {
        {"0 damage: 5000, cut to 200 then 150, held to 10", 0, 0, 0, 0, 0, 10},
        {"99 CP + 10: the part above 100 counts half", 99, 0, 0, 0, 499, 5},
        {"above 100 CP: x 2.5", 150, 0, 0, 0, 499, 5},
        {"at least 3", 0, 0, 0, 0, 9999, 3},
        {"a craft halves", 0, 3, 0, 0, 499, 5},
        {"a chain craft of 3 divides", 0, 9, 3, 0, 499, 3},
        {"item 326 adds half", 0, 0, 0, 326, 499, 15},
    };
    for (const Case& c : attacker) {
        a->stLive.wCp = c.cp;
        a->wActType = c.kind;
        g_Battle.m_nChainCount = c.chain;
        a->awEquip[3] = c.equip3;
        EXPECT_EQ(AttackerCPGain(a, t, c.damage), c.gain) << c.what;
    }
    // The target rows fit 40 times the share of HP lost, or 20 times above 100 CP: 499 of 1000
    // gives 19.96, cut to 19, or 9.98, cut to 9.
    struct TCase {
        const char* what;
        WORD cp;
        int32_t damage;
        WORD gain;
    } target[] = {
        {"0 damage: at least 5", 0, 0, 5},
        {"499 of 1000: trunc(19.96)", 0, 499, 19},
        {"above 100 CP: x 20", 150, 499, 9},
        {"all HP from 80 CP: 40, then 100 + 20 / 2 - 80", 80, 1000, 30},
        {"held to 40", 0, 5000, 40},
    };
    for (const TCase& c : target) {
        t->stLive.wCp = c.cp;
        EXPECT_EQ(TargetCPGain(t, c.damage), c.gain) << c.what;
    }
    t->awEquip[3] = 326;
    t->stLive.wCp = 0;
    // 57 is more than the usual limit of 40, so the item's share is added after the limit is
    // applied.
    EXPECT_EQ(TargetCPGain(t, 499), 19 * 3) << "item 326 adds twice the gain";
}

TEST_F(DamageApplyTest, ApplyHPDamageRecordsTheHit) {
    SetCondition(t, 0, CONDITION_STOP_UNTIL_HIT, 0, 0);
    ApplyHPDamage(t, a, 499);
    EXPECT_EQ(t->stLive.dwHp, 501u);
    EXPECT_EQ(a->stLive.wCp, 10);
    EXPECT_EQ(t->stLive.wCp, 19);
    EXPECT_EQ(a->abyHitRecord[0], HIT_DEALT_DAMAGE);
    EXPECT_EQ(t->abyHitRecord[0], HIT_TOOK_DAMAGE | HIT_TOOK_5_PERCENT);
    EXPECT_FALSE(HasCondition(t, CONDITION_STOP_UNTIL_HIT));
    EXPECT_EQ(t->byLastAttacker, 0);

    SBtObjWork* u = MakeUnit(9, SIDE_ENEMY);
    SetCondition(u, 0, CONDITION_STOP_FOREVER, 0, 0);
    // The attacker may be null. STOP_FOREVER turns 10 damage into the loss of all HP, yet the
    // record has no 5 percent mark: that follows the 10 passed in, 1 % of 1000, not the HP lost.
    ApplyHPDamage(u, nullptr, 10);
    EXPECT_EQ(u->stLive.dwHp, 0u);
    EXPECT_EQ(u->abyHitRecord[0], HIT_TOOK_DAMAGE);
}

TEST_F(DamageApplyTest, ReactionsOnlyInTheirPhasesAndUnguarded) {
    for (int phase : {0, 8, 10, 31}) {
        g_Battle.m_nPhase = phase;
        EXPECT_FALSE(StartDamageReaction(t, a, true, true, 300.0f)) << phase;
    }
    EXPECT_EQ(t->wActState, 0);
    for (int phase : {9, 19, 25, 30}) {
        g_Battle.m_nPhase = phase;
        t->wActState = 0;
        EXPECT_TRUE(StartDamageReaction(t, a, true, true, 300.0f)) << phase;
    }
    g_Battle.m_nPhase = 9;
    SetCondition(t, 0, CONDITION_MAX_GUARD, 0, 0);
    EXPECT_FALSE(StartDamageReaction(t, a, true, true, 300.0f));
    g_Battle.m_dwFlags |= 0x100000;
    EXPECT_TRUE(StartDamageReaction(t, a, true, true, 300.0f)) << "guards ignored";
    g_Battle.m_dwFlags = 0;
    a->abyNoReaction[8] = 1;
    EXPECT_FALSE(StartDamageReaction(t, a, true, true, 300.0f));
    a->abyNoReaction[8] = 0;
    // The new unit carries no guard, so flag 0x80000 alone refuses the reaction. The next call
    // swaps the roles, with the party unit as the one hit, and the same flag lets it through.
    SBtObjWork* u = MakeUnit(9, SIDE_ENEMY);
    g_Battle.m_dwFlags |= 0x80000;
    EXPECT_FALSE(StartDamageReaction(u, a, true, true, 300.0f)) << "enemies do not react";
    EXPECT_TRUE(StartDamageReaction(a, t, true, true, 300.0f)) << "party units do";
}

TEST_F(DamageApplyTest, ReactionEndReturnsToTheChargeOrIdle) {
    g_Battle.m_nPhase = 9;
    t->wActState = 6;
    t->wAlgoStep = 7;
    ASSERT_TRUE(StartDamageReaction(t, a, false, false, 0.0f));
    // no script runs and a knock-back of 0 ms lands at once: the first step already ended it
    EXPECT_EQ(t->wActState, 6);
    // The charge state 6 comes back, but not the step it had reached: 7 is replaced by 100, and
    // bChargeResumed marks the difference.
    EXPECT_EQ(t->wAlgoStep, 100);
    EXPECT_EQ(t->bChargeResumed, 1);

    t->wActState = 6;
    t->bActionCancelled = 1;
    ASSERT_TRUE(StartDamageReaction(t, a, false, false, 0.0f));
    EXPECT_EQ(t->wActState, 0) << "a cancelled charge ends";
    EXPECT_EQ(t->wAlgoStep, 0);

    t->wActState = 5;
    t->stLive.dwHp = 0;
    ASSERT_TRUE(StartDamageReaction(t, a, false, false, 0.0f));
    EXPECT_EQ(t->wActState, 0);
}

TEST_F(DamageApplyTest, ActionTimerAndLinkedUnit) {
    g_FrameTimer.m_fStepTime = 16.7f;
    SetActionTimer(a, 50);
    EXPECT_FALSE(StepActionTimer(a));
    // 34 is 50 - 16: the step time of 16.7 is cut to whole milliseconds before it is subtracted.
    // Cutting the difference 33.3 instead would give 33.
    EXPECT_EQ(a->dwActionTimer, 34u);
    SetActionTimer(a, 10);
    EXPECT_TRUE(StepActionTimer(a));
    // When less than one step is left, the call reports the end and leaves the timer at 10, so the
    // unsigned value does not wrap.
    EXPECT_EQ(a->dwActionTimer, 10u);

    SBtScpBlock& b = g_Battle.m_aBlock[8];
    std::memset(b.abyImage, 0, 16);
    b.dwSize = 16;
    EXPECT_EQ(GetLinkedUnit(t), BT_NO_UNIT);
    // The value at offset 4 of the unit's block is itself an offset into the image. It says 10,
    // and the byte there holds the linked unit's number, 3. With an offset of 0, as in the zeroed
    // image above, there is no link.
    b.abyImage[4] = 10;
    b.abyImage[10] = 3;
    EXPECT_EQ(GetLinkedUnit(t), 3);
    b.abyImage[4] = 200;
    EXPECT_EQ(GetLinkedUnit(t), BT_NO_UNIT) << "an offset past the image";
}
