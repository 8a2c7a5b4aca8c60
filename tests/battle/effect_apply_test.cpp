// Effect kinds applied once each, the hit of an action with its miss, guards and reflections,
// the battle script's hit operation and the per-action record copy.
#include "battle/damage_apply.h"
#include "battle/effect_apply.h"
#include "battle/hit_delay.h"
#include "rules_fixture.h"
#include "tools/battle_script_asm.h"
#include <functional>

using EffectTest = RulesTest;

// Runs a table of effect kinds through ApplyEffect. A row prepares the attacker a and the target
// t, the effect is applied directly rather than through HitTarget, and then both the returned flag
// and the state left on the units are compared. A new kind needs only a new row.
TEST_F(EffectTest, EachKindOnce) {
    using Fn = std::function<void(SBtObjWork*, SBtObjWork*)>;
    using Check = std::function<bool(SBtObjWork*, SBtObjWork*)>;
    // Builds a Check for one condition bit. The bit is captured by value because the returned
    // lambda is called long after this call has ended.
    auto has = [](DWORD bit) {
        return [bit](SBtObjWork*, SBtObjWork* t) { return HasCondition(t, bit); };
    };
    auto lacks = [](DWORD bit) {
        return [bit](SBtObjWork*, SBtObjWork* t) { return !HasCondition(t, bit); };
    };
    // Builds a setup that puts the condition on the target beforehand, for the kinds whose work is
    // to take it away; such rows pair it with lacks.
    auto give = [](DWORD bit) {
        return [bit](SBtObjWork*, SBtObjWork* t) { SetCondition(t, 0, bit, 0, 0); };
    };
    // The rows are filled by position, so the order of the fields matters. v and d become the
    // first two parameters of the effect, and took is the expected return value of ApplyEffect,
    // false for a row whose effect should not take hold.
    struct Case {
        BYTE kind;
        WORD v, d;
        Fn setup;
        Check check;
        bool took;
    } cases[] = {
        {1, 0, 0, nullptr, [](SBtObjWork*, SBtObjWork* t) { return t->stLive.dwHp == 946; }, true},
        {1, 0, 0, [](SBtObjWork*, SBtObjWork* t) { t->stLive.dwHp = 900, t->awQuartz[2] = 654; },
         [](SBtObjWork*, SBtObjWork* t) { return t->stLive.dwHp == 954; }, true},
        {2, 0, 0, [](SBtObjWork* a, SBtObjWork*) { a->wActType = 2, a->wUseMagic = ART_TEST; },
         [](SBtObjWork*, SBtObjWork* t) { return t->stLive.dwHp == 875; }, true},
        {3, 300, 0, [](SBtObjWork*, SBtObjWork* t) { t->stLive.dwHp = 500; },
         [](SBtObjWork*, SBtObjWork* t) { return t->stLive.dwHp == 800; }, true},
        {4, 50, 0, [](SBtObjWork*, SBtObjWork* t) { t->stLive.wEp = 10; },
         [](SBtObjWork*, SBtObjWork* t) { return t->stLive.wEp == 60; }, true},
        {6, 0, 0, [](SBtObjWork*, SBtObjWork* t) { t->wActState = 6; },
         [](SBtObjWork*, SBtObjWork* t) { return t->bActionCancelled == 1; }, true},
        {7, 40, 0, nullptr,
         [](SBtObjWork*, SBtObjWork* t) { return t->dwATDelay == 40 && t->bATChanged; }, true},
        {7, 40, 0, [](SBtObjWork*, SBtObjWork* t) { t->wFlags2 |= 0x0800; },
         [](SBtObjWork*, SBtObjWork* t) { return t->dwATDelay == 0; }, true},
        {8, 0, 0,
         [](SBtObjWork* a, SBtObjWork*) { a->stLive.dwHp = 100, g_BtRule.dwLastDamage = 250; },
         [](SBtObjWork* a, SBtObjWork*) { return a->stLive.dwHp == 350; }, true},
        {9, 50, 0, [](SBtObjWork* a, SBtObjWork* t) { t->stLive.wEp = 20, a->stLive.wEp = 0; },
         [](SBtObjWork* a, SBtObjWork* t) { return t->stLive.wEp == 0 && a->stLive.wEp == 20; },
         true},
        {15, 100, 5, nullptr, has(CONDITION_BLIND), true},
        {15, 0, 5, nullptr, lacks(CONDITION_BLIND), false},
        {19, 100, 5, nullptr,
         [](SBtObjWork*, SBtObjWork* t) {
             // Kind 19 acts at once: HP falls to 0, and the instant-KO bit must not stay behind as
             // a lasting condition.
             return t->stLive.dwHp == 0 && !HasCondition(t, CONDITION_INSTANT_KO);
         },
         true},
        {20, 30, 2, nullptr,
         [](SBtObjWork*, SBtObjWork* t) {
             // The row's v, 30, is kept as the value of the condition; its d, 2, is not looked at
             // here.
             return GetConditionValue(t, CONDITION_DEF_DOWN_ACTS) == 30;
         },
         true},
        {21, 0, 3, nullptr, has(CONDITION_MAX_GUARD), true},
        {22, 0, 3, nullptr, has(CONDITION_VANISH), true},
        {23, 100, 0, nullptr, [](SBtObjWork*, SBtObjWork* t) { return t->stLive.dwHp == 1000; },
         true},
        {24, 30, 0, [](SBtObjWork* a, SBtObjWork* t) { t->stLive.wCp = 20, a->stLive.wCp = 0; },
         [](SBtObjWork* a, SBtObjWork* t) { return t->stLive.wCp == 0 && a->stLive.wCp == 20; },
         true},
        {30, 25, 0, nullptr,
         [](SBtObjWork*, SBtObjWork* t) { return GetConditionValue(t, CONDITION_SPD_DOWN) == 25; },
         true},
        {35, 0, 0, [](SBtObjWork*, SBtObjWork* t) { t->dwATDelay = 700; },
         [](SBtObjWork*, SBtObjWork* t) { return t->dwATDelay == 0; }, true},
        {36, 25, 15, nullptr,
         [](SBtObjWork*, SBtObjWork* t) { return t->stLive.dwHp == 750 && t->stLive.wCp == 15; },
         true},
        {37, 2, 3, nullptr, has(CONDITION_MOV_UP), true},
        {38, 100, 3, nullptr,
         [](SBtObjWork*, SBtObjWork* t) {
             // wDrawnBy holds a unit number, and 0 is the number the attacker is made with below.
             return HasCondition(t, CONDITION_DRAWN) && t->wDrawnBy == 0;
         },
         true},
        {39, 2, 3, nullptr, has(CONDITION_MOV_DOWN), true},
        {40, 0, 0, give(CONDITION_STOP), lacks(CONDITION_STOP), true},
        {41, 0, 0, give(CONDITION_DEAD), lacks(CONDITION_DEAD), true},
        {42, 0, 2, nullptr, has(CONDITION_CRAFT_GUARD), true},
        {43, 0, 2, nullptr, has(CONDITION_ARTS_GUARD), true},
        {44, 100, 2, nullptr, has(CONDITION_GUARD), true},
        {45, 100, 2, [](SBtObjWork*, SBtObjWork* t) { t->stLive.wCp = 50; },
         [](SBtObjWork*, SBtObjWork* t) {
             // Kinds 45 and 46 set the same condition and differ in its value, 0 here and 2 in the
             // next row. A value of 0 says little alone, so the bit is asked for too. CP falls
             // from 50 to 30.
             return GetConditionValue(t, CONDITION_BURDEN) == 0 &&
                    HasCondition(t, CONDITION_BURDEN) && t->stLive.wCp == 30;
         },
         true},
        {46, 100, 2, nullptr,
         [](SBtObjWork*, SBtObjWork* t) { return GetConditionValue(t, CONDITION_BURDEN) == 2; },
         true},
        {48, 400, 0,
         [](SBtObjWork*, SBtObjWork* t) {
             // A knocked-out unit is described twice, by 0 HP and by the dead condition, so the
             // setup writes both and the check below wants both undone.
             t->stLive.dwHp = 0, SetCondition(t, 0, CONDITION_DEAD, 0, 0);
         },
         [](SBtObjWork*, SBtObjWork* t) {
             return !HasCondition(t, CONDITION_DEAD) && t->stLive.dwHp == 400;
         },
         true},
        {49, 0, 0, give(CONDITION_MOV_DOWN), lacks(CONDITION_MOV_DOWN), true},
        {55, 0, 0, give(CONDITION_BLIND), lacks(CONDITION_BLIND), true},
        {60, 0, 0, give(CONDITION_STOP_FOREVER), lacks(CONDITION_STOP_FOREVER), true},
        {62, 12, 0, nullptr, [](SBtObjWork*, SBtObjWork* t) { return t->stLive.wCp == 12; }, true},
        {64, 20, 3, nullptr, has(CONDITION_STR_UP | CONDITION_DEF_UP), true},
        {67, 20, 3, nullptr,
         [](SBtObjWork*, SBtObjWork* t) {
             // Asked one bit at a time, so that both conditions must be there.
             return HasCondition(t, CONDITION_ADF_DOWN) && HasCondition(t, CONDITION_DEF_DOWN);
         },
         true},
        {68, 0, 0, give(CONDITION_AGL_DOWN), lacks(CONDITION_AGL_DOWN), true},
        {70, 300, 500,
         [](SBtObjWork*, SBtObjWork* t) {
             // The same knocked-out start as for kind 48, but the HP given back is d, 500, where
             // kind 48 takes it from v.
             t->stLive.dwHp = 0, SetCondition(t, 0, CONDITION_DEAD, 0, 0);
         },
         [](SBtObjWork*, SBtObjWork* t) { return t->stLive.dwHp == 500; }, true},
        {74, 0, 0, give(CONDITION_HP_DRAIN), lacks(CONDITION_HP_DRAIN), true},
        {75, 0, 3, nullptr,
         [](SBtObjWork*, SBtObjWork* t) {
             // The row passes v as 0, so the 1 and the 10 are amounts the effect brings itself.
             return GetConditionValue(t, CONDITION_MOV_UP) == 1 &&
                    GetConditionValue(t, CONDITION_SPD_UP) == 10;
         },
         true},
        {76, 100, 3, nullptr,
         [](SBtObjWork*, SBtObjWork* t) { return (t->dwCondMask & 0x1FF) != 0; }, true},
        {90, 4, 9, nullptr,
         [](SBtObjWork*, SBtObjWork* t) {
             // The remaining count comes from v, 4, and not from d, 9; the two differ so that a
             // mix-up would show.
             return t->aCond[FindCondition(t, CONDITION_MAX_GUARD)].dwRemaining == 4;
         },
         true},
        {91, 100, 50,
         [](SBtObjWork* a, SBtObjWork*) { a->stLive.dwHp = 100, g_BtRule.dwLastDamage = 300; },
         [](SBtObjWork* a, SBtObjWork*) { return a->stLive.dwHp == 250; }, true},
        {66, 100, 3, nullptr, [](SBtObjWork*, SBtObjWork* t) { return t->dwCondMask == 0; }, false},
        {80, 100, 3, nullptr, [](SBtObjWork*, SBtObjWork* t) { return t->dwCondMask == 0; }, false},
    };
    for (const Case& c : cases) {
        // Units are made anew for each row, so HP, CP and conditions changed by one row cannot
        // reach the next. The fixture's a and t have to be assigned again after the reset.
        ResetAllUnits();
        // Has to come before the setup, since kinds 8 and 91 put the last damage into g_BtRule
        // there. Kind 8 then gives 100 + 250 = 350 HP, and kind 91, with d at 50, gives 100 + half
        // of 300 = 250.
        ResetBtRuleState();
        a = MakeUnit(0, SIDE_PARTY);
        t = MakeUnit(8, SIDE_ENEMY);
        // Seeding per row keeps a row's random draws independent of the rows before it, so rows
        // can be added or moved.
        SetRandomSeed(1);
        // An empty std::function throws when called, so rows with nullptr skip this step.
        if (c.setup) c.setup(a, t);
        const WORD p[4] = {c.v, c.d, 0, 0};
        EXPECT_EQ(ApplyEffect(a, t, c.kind, p), c.took) << int(c.kind);
        EXPECT_TRUE(c.check(a, t)) << int(c.kind);
    }
}

// Follows HitTarget through the reasons a hit may not land: a miss, a guard, a reflection and a
// battle flag. The steps share a and t, so their order matters.
TEST_F(EffectTest, HitTargetMissGuardsAndAffectedMark) {
    a->wActType = 3;
    a->wUseMagic = 12; // heals 300 (effect 3)
    t->stLive.dwHp = 100;
    // The miss marks belong to the attacker and are indexed by the target's unit number, 8 for t.
    a->abyMissed[8] = 1;
    HitTarget(a, t);
    EXPECT_EQ(t->stLive.dwHp, 100u) << "missed";
    a->abyMissed[8] = 0;
    SetCondition(t, 0, CONDITION_MAX_GUARD, 2, 0);
    SetCondition(t, 0, CONDITION_CRAFT_GUARD, 2, 0);
    HitTarget(a, t);
    // 100 + 300 = 400. The heal also leaves the craft guard's count at 2, which the count of 1
    // after the next hit relies on.
    EXPECT_EQ(t->stLive.dwHp, 400u) << "no guard blocks healing";
    EXPECT_EQ(g_BtRule.abyAffected[8], 1);

    t->stLive.dwHp = 1000;
    a->wUseMagic = CRAFT_POWER; // no effects: the guards still count the hit
    HitTarget(a, t);
    EXPECT_EQ(t->aCond[FindCondition(t, CONDITION_CRAFT_GUARD)].dwRemaining, 1u);
    EXPECT_EQ(t->bGuarded, 1);
    // The count goes from 1 to 0 and the condition is removed, although bGuarded is still set from
    // the hit before.
    HitTarget(a, t);
    EXPECT_FALSE(HasCondition(t, CONDITION_CRAFT_GUARD)) << "two blocked hits use it up";

    // A fresh target, because t still carries its guarded mark and the max guard.
    SBtObjWork* u = MakeUnit(9, SIDE_ENEMY);
    u->awQuartz[0] = 650;
    a->wUseMagic = 12;
    u->stLive.dwHp = 100;
    HitTarget(a, u);
    EXPECT_EQ(u->stLive.dwHp, 100u) << "reflected";
    g_Battle.m_dwFlags |= 0x1000;
    // With the reflecting quartz gone, the flag set above is the only thing left that keeps the HP
    // at 100.
    u->awQuartz[0] = 0;
    HitTarget(a, u);
    EXPECT_EQ(u->stLive.dwHp, 100u) << "no action has effects";
}

// A guard stops the rest of the action that met it; once the action is over the next action
// hits again (the guarded byte had held for the whole battle).
TEST_F(EffectTest, AGuardEndsWithItsAction) {
    // The guard is given a single use, so the first hit removes the condition. What stops the
    // second hit is the mark left on the target, which lasts until EndActionEffects.
    a->wActType = 0;
    a->wUseMagic = 1; // the attack: physical damage
    SetCondition(t, 0, CONDITION_CRAFT_GUARD, 1, 0);
    HitTarget(a, t);
    EXPECT_FALSE(HasCondition(t, CONDITION_CRAFT_GUARD)) << "the guard took the hit";
    HitTarget(a, t);
    EXPECT_EQ(t->stLive.dwHp, 1000u) << "the rest of the action is blocked";
    EndActionEffects();
    HitTarget(a, t);
    EXPECT_LT(t->stLive.dwHp, 1000u) << "the next action hits";
}

TEST_F(EffectTest, ScriptHitOperationHitsEveryTarget) {
    std::vector<uint8_t> img;
    std::string why;
    // An assembly error ends the test here, with the assembler's message, before the image is
    // copied into the script block.
    ASSERT_TRUE(AssembleBtScript(".entries main\nmain:\n    hit -4\n    end_thread\n", img, &why))
        << why;
    SBtScpBlock& b = g_Battle.m_aBlock[0];
    std::memcpy(b.abyImage, img.data(), img.size());
    b.dwSize = static_cast<DWORD>(img.size());
    SBtObjWork* u = MakeUnit(9, SIDE_ENEMY);
    t->stLive.dwHp = u->stLive.dwHp = 100;
    a->wActType = 2;
    a->wUseMagic = 12; // heals 300
    // Targets are listed by unit number, and byTargetCount has to agree with the entries filled.
    // All of this must stand before the script starts.
    a->awTarget[0] = 8;
    a->awTarget[1] = 9;
    a->byTargetCount = 2;
    // The script reaches its hit within this call, so the results can be read straight after it:
    // 100 + 300 for both units.
    g_Battle.StartUnitScript(0, 0, 0, 0);
    EXPECT_EQ(t->stLive.dwHp, 400u);
    EXPECT_EQ(u->stLive.dwHp, 400u);
}

TEST_F(EffectTest, ActionRecordCopyLastsOneAction) {
    a->wActType = 2;
    a->wUseMagic = 12;
    // The copy belongs to the acting unit. Changing its heal from 300 to 50 affects this unit's
    // hits alone, hence 100 + 50 = 150 below.
    SMagicData* copy = CopyActionRecord(a);
    ASSERT_NE(copy, nullptr);
    copy->effect1Value[0] = 50;
    t->stLive.dwHp = 100;
    HitTarget(a, t);
    EXPECT_EQ(t->stLive.dwHp, 150u) << "the action uses its copy";
    EXPECT_EQ(GetMagicData(12)->effect1Value[0], 300) << "the shared record is untouched";
    ReleaseActionRecord(a);
    HitTarget(a, t);
    // After the release the shared record counts again: 150 + 300 = 450.
    EXPECT_EQ(t->stLive.dwHp, 450u);
    // A second copy is made and deliberately not released, to show that the reset drops it.
    CopyActionRecord(a);
    ResetBtRuleState();
    EXPECT_EQ(GetActionRecordCopy(a), nullptr) << "nothing is kept into the next battle";
}
