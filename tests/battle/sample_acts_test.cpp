// The sample's monsters: every act their use tables can choose plays. Its algorithm has a
// function, a monster uses no character's craft motions (those are found by character number),
// and the motion entries the act and its aria play are in the monster's motion script; an act
// that fails any of these ends at once as an empty act.
#include "battle_fixture.h"

#include "battle/action_state.h"
#include "battle/battle_script.h"
#include "battle/condition.h"
#include "battle/magic_algo.h"
#include "battle/unit_display.h"
#include "field/camera.h"

namespace {

TEST_F(SampleBattle, EveryActTheSampleMonstersCanChoosePlays) {
    ASSERT_TRUE(Enter()) << Log();
    for (int k = 8; k < BT_UNIT_COUNT; ++k)
        ReleaseUnit(k);
    // Every monster kind of the sample's battles: green, red, blue, the summon template's green,
    // mirror, king and earth jellies.
    const DWORD kinds[8] = {0x300110, 0x300111, 0x300112, 0x300113,
                            0x300114, 0x300115, 0x300118, 0};
    ASSERT_TRUE(SetupEnemyUnits(kinds, 0)) << Log();
    int acts = 0;
    for (int u = 8; u < 15; ++u) {
        SBtObjWork& w = ChrWork[u];
        ASSERT_TRUE(IsUnitPresent(w)) << u;
        const SBtScpBlock& block = g_Battle.m_aBlock[u];
        const std::string who =
            std::string(g_BtDispWork[u].szName) + " (unit " + std::to_string(u) + ")";
        auto plays = [&](BYTE entry) {
            return entry == 0 || GetBtScpEntry(block.abyImage, block.dwSize, entry) != 0xFFFF;
        };
        auto check = [&](const SBtActionEntry& e, const char* table) {
            if (!e.wNumber) return;
            ++acts;
            w.wUseMagic = e.wNumber;
            const int n = GetAlgoNumber(&w);
            const MagicAlgoFn f = GetMagicAlgo(n);
            const std::string what = who + " " + table + " " + std::to_string(e.wNumber) +
                                     ", algorithm " + std::to_string(n);
            EXPECT_NE(f, nullptr) << what << ": no function";
            EXPECT_FALSE(f == AlgoCraftMotion || f == AlgoSCraftMotion)
                << what << ": a character's motions";
            EXPECT_TRUE(plays(e.byAnim1)) << what << ": no motion entry " << int(e.byAnim1);
            EXPECT_TRUE(plays(e.byAnim2)) << what << ": no motion entry " << int(e.byAnim2);
        };
        EXPECT_TRUE(plays(w.AttackUse.byAnim2)) << who;
        for (const SBtActionEntry& e : w.aMagicUse)
            check(e, "art");
        for (const SBtActionEntry& e : w.aCraftUse)
            check(e, "craft");
        for (const SBtActionEntry& e : w.aSCraftUse)
            check(e, "S-craft");
    }
    EXPECT_GE(acts, 7) << "the jellies' arts, crafts, summon and split";
}

// Unit u takes its own craft 0 (the act the AI would set: kind 3, its entry's animation bytes)
// aimed at target t and plays it as an immediate craft; the frames until the action is over.
int RunOwnCraft(int u, int t) {
    SBtObjWork& a = ChrWork[u];
    const SBtActionEntry* e = nullptr;
    for (const SBtActionEntry& c : a.aCraftUse)
        if (c.wNumber == 1000) e = &c;
    if (!e) return -2;
    a.wActType = 3;
    a.wUseMagic = 1000;
    a.byActAnim1 = e->byAnim1, a.byActAnim2 = e->byAnim2;
    for (WORD& w : a.awTarget)
        w = BT_NO_UNIT;
    a.awTarget[0] = static_cast<WORD>(t), a.byTargetCount = 1;
    int x, y;
    GetUnitCell(t, &x, &y);
    a.nTargetX = static_cast<SHORT>(x), a.nTargetY = static_cast<SHORT>(y);
    SetActionState(9, &a);
    const float step = 33.333332f;
    g_FrameTimer.m_fStepTime = step;
    for (int n = 1; n <= 600; ++n) {
        g_FrameTimer.m_dwPlayTime += 33;
        g_Camera.UpdateCommands();
        g_Battle.RunScriptFrame(true);
        UpdateUnitDisplay(step);
        if (a.wActState == ACT_STATE_AFTER) return n;
    }
    return -1;
}

// The green jelly's tackle hurts even the leader, whose DEF its plain attack hardly passes; the
// red jelly's flame body burns the two party members that stand beside it and not the one
// farther off.
TEST_F(SampleBattle, TheJelliesOwnCraftsDoDamage) {
    ASSERT_TRUE(Enter()) << Log();
    struct AllHit {
        AllHit() { g_BtRule.dwDebug |= BT_DEBUG_ALL_HIT; }
        ~AllHit() { g_BtRule.dwDebug &= ~BT_DEBUG_ALL_HIT; }
    } allHit;
    int gx, gy, rx, ry;
    GetUnitCell(8, &gx, &gy);
    GetUnitCell(10, &rx, &ry);
    PlaceUnit(0, gx + 1, gy, 0);
    DWORD hp[4];
    for (int k = 0; k < 4; ++k)
        hp[k] = ChrWork[k].stLive.dwHp;
    ASSERT_GT(RunOwnCraft(8, 0), 0) << Log();
    EXPECT_LT(ChrWork[0].stLive.dwHp, hp[0]) << "STR 60 + 30 against the leader's DEF 100";

    PlaceUnit(2, rx + 1, ry, 0);
    PlaceUnit(3, rx, ry - 1, 0);
    PlaceUnit(1, rx - 3, ry - 2, 0);
    for (int k = 0; k < 4; ++k)
        hp[k] = ChrWork[k].stLive.dwHp;
    ASSERT_GT(RunOwnCraft(10, 2), 0) << Log();
    EXPECT_LT(ChrWork[2].stLive.dwHp, hp[2]);
    EXPECT_LT(ChrWork[3].stLive.dwHp, hp[3]);
    EXPECT_EQ(ChrWork[1].stLive.dwHp, hp[1]) << "three cells off";
    EXPECT_EQ(Log().find("the act is empty"), std::string::npos) << Log();
}

} // namespace
