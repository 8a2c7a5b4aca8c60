// The link hit: a hit on a linked part goes to the first other living enemy not yet hit, and the
// action's two battle effects start from the first target toward it.
#include "render/effect_fixture.h"

#include "battle/battle.h"
#include "battle/condition.h"
#include "battle/monster_algo.h"

namespace {

struct LinkHit : EffectFixture {
    void SetUp() override {
        EffectFixture::SetUp();
        ResetAllDispWork();
        ResetAllUnits();
        for (int s : {0, 8, 9, 10, 11}) {
            ChrWork[s].wFlags = s < 8 ? SIDE_PARTY : SIDE_ENEMY;
            ChrWork[s].stLive.dwHp = ChrWork[s].stLive.dwHpMax = 100;
            g_BtDispWork[s].vPos[0] = static_cast<float>(s);
        }
        ChrWork[10].stLive.dwHp = 0;
        SetCondition(&ChrWork[10], 0, CONDITION_DEAD, 0, 0); // down
        ChrWork[8].wFlags2 |= UNIT2_LINK_HIT;
    }
    void TearDown() override {
        g_SysEffect[0] = g_SysEffect[1] = nullptr;
        EffectFixture::TearDown();
        ResetAllDispWork();
        ResetAllUnits();
    }
    // Live effect works started from one unit toward another.
    static int Works(const SBtObjWork* from, const SBtObjWork* to) {
        int n = 0;
        for (const CBattleEffect& w : g_BattleEffect)
            if ((w.flags & EFFECT_FLAG_ACTIVE) && w.caster == from && w.attached == to) ++n;
        return n;
    }
};

TEST_F(LinkHit, TheHitGoesToTheNextLivingEnemyWithTheActionsEffects) {
    WriteEffects(kGlowSource);
    SEffectData* glow = Load("battle\\glow");
    ASSERT_NE(glow, nullptr);
    g_SysEffect[0] = glow; // effect slot 1 is empty: one effect starts
    SBtObjWork* u = &ChrWork[0];
    u->awTarget[0] = 8, u->awTarget[1] = 9;
    u->byTargetCount = 2;
    AlgoLinkHit(u);
    EXPECT_EQ(u->awTarget[0], 11) << "9 is hit already, 10 is down";
    EXPECT_EQ(u->awTarget[1], 9);
    EXPECT_EQ(Works(&ChrWork[8], &ChrWork[11]), 1);

    // Without the link flag nothing moves and nothing starts.
    ChrWork[11].wFlags2 = 0;
    u->awTarget[0] = 11;
    AlgoLinkHit(u);
    EXPECT_EQ(u->awTarget[0], 11);
    EXPECT_EQ(Works(&ChrWork[11], &ChrWork[8]), 0);
    CEffectMngr::Release(&glow);
}

} // namespace
