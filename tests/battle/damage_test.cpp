// The damage formula with a fixed seed (seed 1 draws 346 first), the critical rule and the
// HP, EP and CP changes.
#include "battle/damage.h"
#include "battle/hit_delay.h"
#include "battle/hp_change.h"
#include "rules_fixture.h"
#include <cstring>
#include <functional>
#include <set>

using DamageTest = RulesTest;

namespace {
// dwComboValue is a DWORD that carries the bit pattern of a float. memcpy keeps the bits, whereas
// a plain conversion would turn 0.5 into 0.
DWORD FloatBits(float f) {
    DWORD d;
    std::memcpy(&d, &f, sizeof d);
    return d;
}
} // namespace

// With strength S and defence D the base is (6 S - 5 D) / 2, where the power of an art or craft is
// added to S. The spread s is base / 15, and the damage is base + s + Random % (2 s - 1), all in
// whole numbers. For 100 against 100 the base is 50, s is 3 and 346 % 5 = 1, which gives 54.
TEST_F(DamageTest, FormulaCases) {
    // STR, ATS, DEF, ADF and the base stats 100; target HP 1000.
    struct Case {
        const char* what;
        int kind;
        std::function<void(SBtObjWork*, SBtObjWork*)> setup;
        // A hit that would leave 2 HP is raised to take those too: 54 against 56 HP becomes 56,
        // while 57 HP leave 3 and the damage stays 54. Zero damage is not raised.
        int32_t damage;
    } cases[] = {
        {"attack: (600 - 500) / 2 = 50, + 3 + 346 % 5", DAMAGE_PHYSICAL, nullptr, 54},
        {"arts: base 120, 110 + 7 + 346 % 13", DAMAGE_ARTS,
         [](SBtObjWork* a, SBtObjWork*) { a->wActType = 2, a->wUseMagic = ART_TEST; }, 125},
        {"element resisted fully: -250, 346 % 250 >= 100 / 40", DAMAGE_ARTS,
         [](SBtObjWork* a, SBtObjWork* t) {
             // Rate 0 takes the strength to 0 and the base to -250. A negative base can still do 1
             // damage, if the draw modulo 250 is below defence / 40 = 2; here it is 96.
             a->wActType = 2, a->wUseMagic = ART_EARTH;
             t->anElementRate[0] = 0;
         },
         0},
        {"element 150 %: 255 str, 515 + 34 + 11", DAMAGE_ARTS,
         [](SBtObjWork* a, SBtObjWork* t) {
             a->wActType = 2, a->wUseMagic = ART_EARTH;
             t->anElementRate[0] = 150;
         },
         560},
        {"craft power 40: 170 + 11 + 10", DAMAGE_PHYSICAL,
         [](SBtObjWork* a, SBtObjWork*) { a->wActType = 3, a->wUseMagic = CRAFT_POWER; }, 191},
        {"S-craft grade 2 at level 50: (40 + 20) x 1.5", DAMAGE_PHYSICAL,
         [](SBtObjWork* a, SBtObjWork*) {
             // The 90 from the grade is added to strength: (6 x 190 - 500) / 2 = 320, s = 21 and
             // 346 % 41 = 18, 359 in all.
             a->wActType = 4, a->wUseMagic = CRAFT_POWER, a->bySCraftGrade = 2;
         },
         359},
        {"enemy S-craft: plain power", DAMAGE_PHYSICAL,
         [](SBtObjWork* a, SBtObjWork*) {
             a->wActType = 4, a->wUseMagic = CRAFT_POWER, a->bySCraftGrade = 2;
             a->wFlags = SIDE_ENEMY;
         },
         191},
        {"STR up 20", DAMAGE_PHYSICAL,
         [](SBtObjWork* a, SBtObjWork*) { SetCondition(a, 0, CONDITION_STR_UP, 0, 20); }, 125},
        {"STR up is not for arts", DAMAGE_ARTS,
         [](SBtObjWork* a, SBtObjWork*) {
             a->wActType = 2, a->wUseMagic = ART_TEST;
             SetCondition(a, 0, CONDITION_STR_UP, 0, 50);
         },
         125},
        {"DEF down 50: def 50, 175 + 11 + 10", DAMAGE_PHYSICAL,
         [](SBtObjWork*, SBtObjWork* t) { SetCondition(t, 0, CONDITION_DEF_DOWN, 0, 50); }, 196},
        {"DEF up and DEF down by actions cancel", DAMAGE_PHYSICAL,
         [](SBtObjWork*, SBtObjWork* t) {
             SetCondition(t, 0, CONDITION_DEF_UP, 0, 40);
             SetCondition(t, 0, CONDITION_DEF_DOWN_ACTS, 0, 40);
         },
         54},
        {"ADF down 50 for arts", DAMAGE_ARTS,
         [](SBtObjWork* a, SBtObjWork* t) {
             a->wActType = 2, a->wUseMagic = ART_TEST;
             SetCondition(t, 0, CONDITION_ADF_DOWN, 0, 50); // def 50: 235 + 15 + 346 % 29
         },
         235 + 15 + 346 % 29},
        {"attacker burdened grade 2: -100, 346 % 100 >= 2", DAMAGE_PHYSICAL,
         [](SBtObjWork* a, SBtObjWork*) { SetCondition(a, 0, CONDITION_BURDEN, 0, 2); }, 0},
        {"AT bonus 8: + 50", DAMAGE_PHYSICAL,
         [](SBtObjWork*, SBtObjWork*) { g_BtRule.byATBonus = AT_BONUS_STR_50; }, 234},
        {"AT bonus 7: + 10, 125 x ... (660 - 500) / 2 = 80 + 5 + 346 % 9", DAMAGE_PHYSICAL,
         [](SBtObjWork*, SBtObjWork*) { g_BtRule.byATBonus = AT_BONUS_STR_10; }, 80 + 5 + 346 % 9},
        {"combo factor 0.5", DAMAGE_PHYSICAL,
         [](SBtObjWork* a, SBtObjWork*) { a->wComboType = 3, a->dwComboValue = FloatBits(0.5f); },
         27},
        {"combo count 2: + 20", DAMAGE_PHYSICAL,
         [](SBtObjWork* a, SBtObjWork*) { a->byComboCount = 2; }, 125},
        {"invulnerable", DAMAGE_PHYSICAL, [](SBtObjWork*, SBtObjWork* t) { t->bInvulnerable = 1; },
         0},
        {"not left at 2 HP", DAMAGE_PHYSICAL,
         [](SBtObjWork*, SBtObjWork* t) { t->stLive.dwHp = 56; }, 56},
        {"left at 3 HP", DAMAGE_PHYSICAL, [](SBtObjWork*, SBtObjWork* t) { t->stLive.dwHp = 57; },
         54},
        {"invulnerable at 2 HP keeps them", DAMAGE_PHYSICAL,
         [](SBtObjWork*, SBtObjWork* t) { t->stLive.dwHp = 2, t->bInvulnerable = 1; }, 0},
        {"stopped for ever loses all", DAMAGE_PHYSICAL,
         [](SBtObjWork*, SBtObjWork* t) {
             SetCondition(t, 0, CONDITION_STOP_FOREVER, 0, 0);
             t->stLive.dwHp = 777;
         },
         777},
        {"high defence: 346 % 34700 < 14000 / 40", DAMAGE_PHYSICAL,
         [](SBtObjWork*, SBtObjWork* t) { t->stLive.anStat[1] = 14000; }, 1},
        {"demonstration battle", DAMAGE_PHYSICAL,
         [](SBtObjWork*, SBtObjWork*) {
             g_Battle.m_dwFlags |= BATTLE_FLAG_DEMO;
             g_Battle.m_dwFixedDamage = 4321;
         },
         4321},
    };
    for (const Case& c : cases) {
        ResetAllUnits();
        ResetBtRuleState();
        g_Battle = CBattle();
        a = MakeUnit(0, SIDE_PARTY);
        t = MakeUnit(8, SIDE_ENEMY);
        // The seed is set after the units are made, so that GetDamage gets 346 as its first draw.
        // A setup that used Random would shift the expected numbers. The resets above drop what
        // earlier rows left, such as the AT bonus or BATTLE_FLAG_DEMO.
        SetRandomSeed(1);
        if (c.setup) c.setup(a, t);
        EXPECT_EQ(GetDamage(a, t, c.kind), c.damage) << c.what;
    }
}

TEST_F(DamageTest, ElementRateAndGuardMessage) {
    a->awEquip[0] = 6; // element 1
    a->awEquip[1] = 5; // element 2
    t->anElementRate[0] = 150;
    t->anElementRate[1] = 50;
    // The higher of the two rates counts: strength 100 x 1.5 = 150 gives base 200, s = 13 and 346
    // % 25 = 21, 234 in all.
    EXPECT_EQ(GetDamage(a, t, DAMAGE_PHYSICAL), 234);
    EXPECT_EQ(g_BtRule.bElementGuard, 0) << "the rate was already 150 at element 2";
    t->anElementRate[0] = 50;
    t->anElementRate[1] = 80;
    GetDamage(a, t, DAMAGE_PHYSICAL);
    // Now the better rate is 80, still below 100, and this sets the guard flag.
    EXPECT_EQ(g_BtRule.bElementGuard, 1);
}

TEST_F(DamageTest, SpreadCoversThreeSMinusTwo) {
    std::set<int32_t> seen;
    // Base 50 and s = 3 give 53 + (0 to 4), so the top is 50 + 3 x 3 - 2 = 57. GetDamage just
    // computes the amount; the target keeps its HP through all the passes, or the low-HP rule
    // would spoil the set.
    for (DWORD seed = 1; seed < 200; ++seed) {
        SetRandomSeed(seed);
        seen.insert(GetDamage(a, t, DAMAGE_PHYSICAL));
    }
    EXPECT_EQ(seen, (std::set<int32_t>{53, 54, 55, 56, 57}));
}

TEST_F(DamageTest, CriticalRaisesByHalf) {
    int32_t v = 4;
    ApplyCritical(t, &v);
    EXPECT_EQ(v, 4) << "without a request nothing happens";
    // amounts below 5 become 3 + RandomN(3): seed 1 draws 346 (-> 4), 130, 10982 (-> 5), 1090,
    // 11656, 7117, 17595 (-> 3)
    for (auto [skip, expect] : {std::pair{0, 6}, std::pair{2, 7}, std::pair{6, 4}}) {
        SetRandomSeed(1);
        for (int i = 0; i < skip; ++i)
            Random();
        g_Battle.m_bCriticalRequest = 1;
        v = 2;
        ApplyCritical(t, &v);
        // The 2 is first replaced by 4, 5 or 3, then raised by its truncated half: 4 + 2, 5 + 2
        // and 3 + 1.
        EXPECT_EQ(v, expect) << skip;
        // ApplyCritical uses up the request, so one request raises one amount and each pass has to
        // set it again.
        EXPECT_EQ(g_Battle.m_bCriticalRequest, 0);
    }
    g_Battle.m_bCriticalRequest = 1;
    v = 101;
    ApplyCritical(t, &v);
    EXPECT_EQ(v, 151) << "101 + trunc(50.5)";
    g_BtRule.byATBonus = AT_BONUS_CRITICAL;
    // The request was used up by the call before, so the AT bonus alone makes the heal critical:
    // 300 + 150.
    EXPECT_EQ(ApplyHealCritical(t, 300), 450);
    // GetDamage with this bonus raises the request but does not apply it. ApplyCritical has to
    // follow to change the amount.
    GetDamage(a, t, DAMAGE_PHYSICAL);
    EXPECT_EQ(g_Battle.m_bCriticalRequest, 1);
}

TEST_F(DamageTest, CPGainsAndCaps) {
    a->stLive.wCp = 90;
    AddCP(a, 20);
    EXPECT_EQ(a->stLive.wCp, 110);
    a->stLive.wCp = 195;
    AddCP(a, 20);
    EXPECT_EQ(a->stLive.wCp, 200) << "CP max 200";
    // While m_dwSetNo is 17, CP stops at 98: 90 + 20 is cut to it, and a further gain adds
    // nothing.
    g_Battle.m_dwSetNo = 17;
    a->stLive.wCp = 90;
    AddCP(a, 20);
    EXPECT_EQ(a->stLive.wCp, 98);
    AddCP(a, 20);
    EXPECT_EQ(a->stLive.wCp, 98);
    g_Battle.m_dwSetNo = 0;
    SetCondition(t, 0, CONDITION_DEAD, 0, 0);
    AddCP(t, 20);
    EXPECT_EQ(t->stLive.wCp, 0);
    SBtObjWork* u = MakeUnit(1, SIDE_PARTY);
    // This unit has no DEAD condition, so 0 HP is enough by itself to refuse CP, just as DEAD was
    // for the target with its HP left.
    u->stLive.dwHp = 0;
    AddCP(u, 20);
    EXPECT_EQ(u->stLive.wCp, 0);

    a->stLive.wCp = 99;
    a->wCpEffectAt = 0;
    AddCP(a, 1);
    EXPECT_EQ(a->wCpEffectAt, 100) << "a new hundred";
    SBtObjWork* v = MakeUnit(4, SIDE_PARTY);
    v->stLive.wCp = 99;
    AddCP(v, 1);
    EXPECT_EQ(v->wCpEffectAt, 0) << "units 4 and on never play it";
    g_BtRule.dwDebug = BT_DEBUG_NO_CP;
    SubCP(a, 50, true);
    EXPECT_EQ(a->stLive.wCp, 100);
    g_BtRule.dwDebug = 0;
    // 150 is more than the 100 CP held. The result stops at 0, since the unsigned wCp would
    // otherwise wrap.
    SubCP(a, 150, true);
    EXPECT_EQ(a->stLive.wCp, 0);
}

TEST_F(DamageTest, HPAndEPChanges) {
    a->stLive.dwHp = 900;
    AddHP(a, 300);
    EXPECT_EQ(a->stLive.dwHp, 1000u);
    // The heal also writes the new HP into the battle's gauge table, after the cut from 1200 to
    // the maximum.
    EXPECT_EQ(g_Battle.m_adwGauge[0][1], 1000u);
    a->stLive.wEp = 10;
    AddEP(a, 500);
    EXPECT_EQ(a->stLive.wEp, 100);
    SubEP(a, 30, true);
    EXPECT_EQ(a->stLive.wEp, 70);
    g_BtRule.dwDebug = BT_DEBUG_NO_EP;
    SubEP(a, 30, true);
    EXPECT_EQ(a->stLive.wEp, 70);
}
