// Conditions: giving them with resistance, protection, blocking and cancelling, the count-down,
// the per-turn HP loss, vanishing and revival.
#include "battle/condition.h"
#include "battle/hit_delay.h"
#include "rules_fixture.h"

using ConditionTest = RulesTest;

// The resist mask and the charms both make RequestCondition refuse a bit, and a bit in
// g_BtRule.dwForcedCond overrides both. The forced mask is global and stays set between calls, so
// it goes back to 0 before each later refusal check.
TEST_F(ConditionTest, ImmunityAndAccessoryResistUnlessForced) {
    t->dwCondResist = CONDITION_BLIND;
    EXPECT_FALSE(RequestCondition(a, t, CONDITION_BLIND, 0, 0));
    EXPECT_FALSE(HasCondition(t, CONDITION_BLIND));
    g_BtRule.dwForcedCond = CONDITION_BLIND;
    EXPECT_TRUE(RequestCondition(a, t, CONDITION_BLIND, 0, 0));
    EXPECT_TRUE(HasCondition(t, CONDITION_BLIND));

    SBtObjWork* u = MakeUnit(9, SIDE_ENEMY);
    u->awEquip[3] = CHARM_BLIND;
    g_BtRule.dwForcedCond = 0;
    EXPECT_FALSE(RequestCondition(a, u, CONDITION_BLIND, 0, 0));
    // The result speaks for the whole request, not for what was stored: BLIND is resisted, so
    // false comes back, yet STR_DOWN is placed. A caller must not read false as "nothing changed".
    EXPECT_FALSE(RequestCondition(a, u, CONDITION_BLIND | CONDITION_STR_DOWN, 0, 10))
        << "one resisted bit makes the whole request fail";
    EXPECT_TRUE(HasCondition(u, CONDITION_STR_DOWN)) << "the other bit is still given";
    g_BtRule.dwForcedCond = CONDITION_BLIND;
    EXPECT_TRUE(RequestCondition(a, u, CONDITION_BLIND, 0, 0));

    SBtObjWork* w = MakeUnit(10, SIDE_ENEMY);
    w->awEquip[4] = CHARM_ALL;
    g_BtRule.dwForcedCond = 0;
    EXPECT_FALSE(RequestCondition(a, w, CONDITION_STOP, 0, 0));
    EXPECT_TRUE(RequestCondition(a, w, CONDITION_STR_UP, 0, 20)) << "stat changes pass";
}

TEST_F(ConditionTest, GuardConditionAndDebugBitRefuseEverything) {
    SetCondition(t, 0, CONDITION_GUARD, 0, 0);
    EXPECT_FALSE(RequestCondition(a, t, CONDITION_STR_UP, 0, 20));
    EXPECT_FALSE(HasCondition(t, CONDITION_STR_UP));
    g_BtRule.dwDebug = BT_DEBUG_NO_CONDITIONS;
    EXPECT_FALSE(RequestCondition(a, a, CONDITION_STR_UP, 0, 20));
    EXPECT_FALSE(RequestCondition(a, a, 0, 0, 0));
}

TEST_F(ConditionTest, BlockedBitsAreSkippedAndCancelsCureFirst) {
    SetCondition(t, 0, CONDITION_STOP_FOREVER, 0, 0);
    EXPECT_FALSE(RequestCondition(a, t, CONDITION_HP_DRAIN, 0, 0)) << "blocked silently";
    EXPECT_FALSE(HasCondition(t, CONDITION_HP_DRAIN));

    SBtObjWork* u = MakeUnit(9, SIDE_ENEMY);
    // Of these five conditions the STOP_FOREVER request cures four before it is given itself.
    // STR_UP is the one it leaves alone, so comparing the whole mask shows both that the cures
    // happened and that they did not go too far.
    for (DWORD b : {CONDITION_HP_DRAIN, CONDITION_STOP, CONDITION_MAX_GUARD, CONDITION_STR_UP,
                    CONDITION_CRAFT_SEAL})
        SetCondition(u, 0, b, 0, 5);
    EXPECT_TRUE(RequestCondition(a, u, CONDITION_STOP_FOREVER, 0, 0));
    EXPECT_EQ(u->dwCondMask, CONDITION_STR_UP | CONDITION_STOP_FOREVER);
    int s = FindCondition(u, CONDITION_STOP_FOREVER);
    ASSERT_GE(s, 0);
    // The request passed duration 0, which selects the condition's own default: all ones here, but
    // 1000 for STR_UP in the table of DurationsAndKinds.
    EXPECT_EQ(u->aCond[s].dwRemaining, 0xFFFFFFFFu);

    SBtObjWork* w = MakeUnit(10, SIDE_ENEMY);
    SetCondition(w, 0, CONDITION_AUTO_ACT, 0, 0);
    EXPECT_TRUE(RequestCondition(a, w, CONDITION_STOP, 0, 0));
    EXPECT_EQ(w->dwCondMask, CONDITION_STOP) << "STOP cures AUTO_ACT";
    EXPECT_FALSE(RequestCondition(a, w, CONDITION_DRAWN, 0, 0)) << "blocked by STOP";
}

TEST_F(ConditionTest, RequestRestartsAPresentCondition) {
    EXPECT_TRUE(RequestCondition(a, t, CONDITION_STR_UP, 5, 10));
    CountDownConditions(t, 3, COND_COUNT_TIME, 0);
    // After the count-down 2 of the 5 remain. The second request writes 5 and 30 afresh instead of
    // adding up to 7 and 40, and no second slot is taken.
    EXPECT_TRUE(RequestCondition(a, t, CONDITION_STR_UP, 5, 30));
    int s = FindCondition(t, CONDITION_STR_UP);
    EXPECT_EQ(t->aCond[s].dwRemaining, 5u);
    EXPECT_EQ(t->aCond[s].nValue, 30);
    int used = 0;
    for (const SBtCondSlot& c : t->aCond)
        used += c.dwMask != 0;
    EXPECT_EQ(used, 1);
}

TEST_F(ConditionTest, DurationsAndKinds) {
    // Each row passes the value 25, but HP_DRAIN stores 10 and BLIND -90 in its place. Duration 0
    // becomes 1000 for STR_UP, and 9999 turns the count kind into NEVER. The guards differ too:
    // craft and max guard wear off by blocked hits, arts guard by time.
    struct Case {
        DWORD bit;
        WORD duration;
        BYTE kind;
        DWORD remaining;
        SHORT value;
    } cases[] = {
        {CONDITION_STR_UP, 0, COND_COUNT_TIME, 1000, 25},
        {CONDITION_DEF_UP, 9999, COND_COUNT_NEVER, 9999, 25},
        {CONDITION_DEF_DOWN_ACTS, 2, COND_COUNT_ACTIONS, 2, 25},
        {CONDITION_CRAFT_GUARD, 2, COND_COUNT_GUARDS, 2, 25},
        {CONDITION_ARTS_GUARD, 2, COND_COUNT_TIME, 2, 25},
        {CONDITION_MAX_GUARD, 3, COND_COUNT_GUARDS, 3, 25},
        {CONDITION_HP_DRAIN, 7, COND_COUNT_TIME, 7, 10},
        {CONDITION_BLIND, 7, COND_COUNT_TIME, 7, -90},
        {CONDITION_VANISH, 3, COND_COUNT_TURNS, 3, 25},
    };
    for (const Case& c : cases) {
        SBtObjWork* u = MakeUnit(9, SIDE_ENEMY);
        ClearAllConditions(u);
        SetCondition(u, 0, c.bit, c.duration, 25);
        int s = FindCondition(u, c.bit);
        ASSERT_GE(s, 0) << std::hex << c.bit;
        EXPECT_EQ(u->aCond[s].byCountKind, c.kind) << std::hex << c.bit;
        EXPECT_EQ(u->aCond[s].dwRemaining, c.remaining) << std::hex << c.bit;
        EXPECT_EQ(u->aCond[s].nValue, c.value) << std::hex << c.bit;
    }
}

TEST_F(ConditionTest, CountDownByKind) {
    SetCondition(t, 0, CONDITION_STR_UP, 100, 10);
    SetCondition(t, 0, CONDITION_CRAFT_GUARD, 2, 0);
    SetCondition(t, 0, CONDITION_ARTS_GUARD, 2, 0);
    SetCondition(t, 0, CONDITION_DEF_UP, 9999, 10);
    CountDownConditions(t, 60, COND_COUNT_TIME, 0);
    EXPECT_EQ(t->aCond[FindCondition(t, CONDITION_STR_UP)].dwRemaining, 40u);
    EXPECT_FALSE(HasCondition(t, CONDITION_ARTS_GUARD)) << "runs out by time";
    // STR_UP has 40 left, less than the 60 taken off. The count must stop at 0, because
    // dwRemaining is unsigned and a plain subtraction would wrap to a huge number.
    CountDownConditions(t, 60, COND_COUNT_TIME, 0);
    EXPECT_FALSE(HasCondition(t, CONDITION_STR_UP)) << "remaining <= amount gives 0";
    // For COND_COUNT_GUARDS the last argument names the guard that took the hit. Both the kind and
    // this key must match, so CRAFT_GUARD keeps its 2.
    CountDownConditions(t, 1, COND_COUNT_GUARDS, CONDITION_MAX_GUARD);
    EXPECT_EQ(t->aCond[FindCondition(t, CONDITION_CRAFT_GUARD)].dwRemaining, 2u)
        << "another guard's key";
    CountDownConditions(t, 1, COND_COUNT_GUARDS, CONDITION_CRAFT_GUARD);
    CountDownConditions(t, 1, COND_COUNT_GUARDS, CONDITION_CRAFT_GUARD);
    EXPECT_FALSE(HasCondition(t, CONDITION_CRAFT_GUARD)) << "two blocked hits";
    CountDownConditions(t, 0xFFFFFFFF, COND_COUNT_TIME, 0);
    EXPECT_TRUE(HasCondition(t, CONDITION_DEF_UP)) << "9999 never runs out";
}

TEST_F(ConditionTest, DrainDamageAddsBothSlots) {
    // seed 1: Random 346 (346 % 6 = 4 -> 14 %), then 130 (4 -> 12 %)
    SetCondition(t, 0, CONDITION_HP_DRAIN, 0, 0);
    SetCondition(t, 0, CONDITION_STOP_DRAIN, 0, 0);
    EXPECT_TRUE(ConditionDamage(t));
    // Both losses are shares of 1000. If the second were taken from the 860 left after the first,
    // 12 % would be 103 and not 120.
    EXPECT_EQ(t->stLive.dwHp, 1000u - 140u - 120u);

    SBtObjWork* u = MakeUnit(9, SIDE_ENEMY);
    // With 5 HP at most, even 14 % is 0.7 and would truncate to 0, so the minimum of 1 applies to
    // each drain: 5 - 1 - 1 = 3.
    u->stLive.dwHpMax = u->stLive.dwHp = 5;
    SetCondition(u, 0, CONDITION_HP_DRAIN, 0, 0);
    SetCondition(u, 0, CONDITION_STOP_DRAIN, 0, 0);
    EXPECT_TRUE(ConditionDamage(u));
    EXPECT_EQ(u->stLive.dwHp, 3u) << "each drain is at least 1";
    EXPECT_FALSE(ConditionDamage(a));
}

TEST_F(ConditionTest, VanishForeverTakesHPAndEndVanishBringsTheUnitBack) {
    t->stLive.wCp = 50;
    SetCondition(t, 0, CONDITION_VANISH, 1000, 0);
    int s = FindCondition(t, CONDITION_VANISH);
    ASSERT_GE(s, 0);
    EXPECT_EQ(t->aCond[s].byCountKind, COND_COUNT_NEVER);
    EXPECT_EQ(t->stLive.dwHp, 0u);
    EXPECT_EQ(t->stLive.wEp, 0);
    EXPECT_EQ(t->stLive.wCp, 0);
    EXPECT_TRUE(t->wFlags2 & UNIT2_VANISHED);

    SBtObjWork* u = MakeUnit(9, SIDE_ENEMY);
    SetCondition(u, 0, CONDITION_VANISH, 3, 0);
    EXPECT_EQ(u->stLive.dwHp, 1000u) << "a counted vanish keeps HP";
    EXPECT_EQ(u->stLive.wEp, 0);
    u->dwATDelay = 500;
    // The third call brings the 3 turns to 0. Running out does more than remove the condition: the
    // same call clears UNIT2_VANISHED and puts the unit into action state 22.
    for (int i = 0; i < 3; ++i)
        CountDownConditions(u, 1, COND_COUNT_TURNS, 0);
    EXPECT_FALSE(HasCondition(u, CONDITION_VANISH));
    EXPECT_FALSE(u->wFlags2 & UNIT2_VANISHED);
    EXPECT_EQ(u->wActState, 22);
}

TEST_F(ConditionTest, BlindStaysOnADarkMapAndRevivalGivesItAgain) {
    g_GameState.dwFlags2 |= 0x1;
    SetCondition(t, 0, CONDITION_BLIND, 0, 0);
    RemoveCondition(t, CONDITION_BLIND);
    EXPECT_TRUE(HasCondition(t, CONDITION_BLIND));
    CureAilments(t);
    EXPECT_TRUE(HasCondition(t, CONDITION_BLIND));
    t->awEquip[3] = 336;
    RemoveCondition(t, CONDITION_BLIND);
    EXPECT_FALSE(HasCondition(t, CONDITION_BLIND)) << "item 336 lifts the darkness";

    SBtObjWork* u = MakeUnit(9, SIDE_ENEMY);
    u->stLive.dwHp = 0;
    SetCondition(u, 0, CONDITION_DEAD, 0, 0);
    u->dwATDelay = 900;
    // This unit was not blind before. The darkness flag is still set and the test gave the unit no
    // item 336, so revival itself adds BLIND, with 0xFFFF remaining.
    ReviveUnit(u);
    EXPECT_FALSE(HasCondition(u, CONDITION_DEAD));
    EXPECT_EQ(u->wActState, 22);
    int s = FindCondition(u, CONDITION_BLIND);
    ASSERT_GE(s, 0);
    EXPECT_EQ(u->aCond[s].dwRemaining, 0xFFFFu);
}

TEST_F(ConditionTest, FullSlotsDropNewConditionsAndKeepDownSurvivesReset) {
    // RequestCondition restarts a bit that is present, but SetCondition does not look for it, so
    // one repeated bit can fill the whole table. The next condition is then dropped.
    for (int i = 0; i < BT_CONDITION_SLOTS; ++i)
        SetCondition(t, 0, CONDITION_STR_UP, 0, 1); // SetCondition takes a slot each time
    SetCondition(t, 0, CONDITION_DEF_UP, 0, 1);
    EXPECT_FALSE(HasCondition(t, CONDITION_DEF_UP));
    EXPECT_EQ(AllocConditionSlot(t), -1);

    SetCondition(a, 0, CONDITION_DEAD, 0, 0);
    SetCondition(a, 0, CONDITION_STR_UP, 0, 1);
    ResetConditionsKeepDown(a);
    EXPECT_EQ(a->dwCondMask, CONDITION_DEAD);
}

TEST_F(ConditionTest, InstantKOTakesHPAndClearsItself) {
    // The effect happens inside SetCondition: HP goes to 0 and the bit is gone on return, so later
    // code cannot detect the KO by testing for it.
    SetCondition(t, 0, CONDITION_INSTANT_KO, 0, 0);
    EXPECT_EQ(t->stLive.dwHp, 0u);
    EXPECT_FALSE(HasCondition(t, CONDITION_INSTANT_KO));
    EXPECT_EQ(FindCondition(t, 0xFFFFFFFF), -1);
}

TEST_F(ConditionTest, BitNumbers) {
    // Numbers start at 1, and number n stands for bit n - 1: 30 gives 1 << 29 = 0x20000000. 31 and
    // 32 lie past the range and give 0.
    EXPECT_EQ(GetConditionBit(1), 0x1u);
    EXPECT_EQ(GetConditionBit(30), 0x20000000u);
    EXPECT_EQ(GetConditionBit(31), 0u);
    EXPECT_EQ(GetConditionBit(32), 0u);
    // 0x8000000 is 1 << 27, hence number 28. A mask of two bits has no single number and gives 0,
    // as does CONDITION_DEAD.
    EXPECT_EQ(GetConditionNumber(0x8000000), 28);
    EXPECT_EQ(GetConditionNumber(0x3), 0);
    EXPECT_EQ(GetConditionNumber(CONDITION_DEAD), 0);
}
