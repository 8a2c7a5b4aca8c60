// Monster symbols on the sample village: visibility by distance, the sight test on both sides of
// north, and a symbol of each movement type wandering, noticing, chasing and returning, with a
// fixed seed; touching one is an encounter of the kind the facings give.
#include "core/main_loop.h"
#include "core/system.h"
#include "field/field_fixture.h"
#include "field/monster_symbol.h"
#include "render/vec_math.h"
#include "script/script.h"
#include <cmath>
#include <set>

namespace {

// Settings keyed by movement type: sight radius 3, view angle 60 (key 9: 180, never fading).
const SSymbolSetting* Lookup(WORD key) {
    static SSymbolSetting s[10];
    if (key >= 10) return nullptr;
    s[key] = {key, WORD(key == 9 ? 0x04 : 0), 3000, WORD(key == 9 ? 180 : 60),
              WORD(key == 9 ? 0 : key)};
    return &s[key];
}

class SymbolTest : public FieldFixture {
  protected:
    static constexpr int kCount = 5;
    void SetUp() override {
        FieldFixture::SetUp();
        SeedRandom(4321);
        header = {};
        header.wNpcCount = 0;
        header.wMonsterCount = kCount;
        g_Script.m_pHeader = reinterpret_cast<BYTE*>(&header);
        g_Script.m_pMonsters = reinterpret_cast<BYTE*>(monsters);
        SetSymbolSettingLookup(Lookup);
        for (int i = 0; i < kCount; ++i)
            Symbol(i, -8.0f + 6.0f * i, -8.0f, WORD(i));
        Place(0, 0, 16); // far from every home
    }
    void TearDown() override {
        g_Script.m_pHeader = nullptr;
        g_Script.m_pMonsters = nullptr;
        SetSymbolSettingLookup(nullptr);
        FieldFixture::TearDown();
    }
    void Symbol(int i, float x, float z, WORD key) {
        SScpMonster& m = monsters[i];
        m = {};
        m.anPos[0] = int32_t(std::lround(x * 1000)), m.anPos[2] = int32_t(std::lround(z * 1000));
        m.wDirection = 90;
        m.wBattleSet = key;
        SChrRecord& c = g_GameState.chr[8 + i];
        c.wFlags = CHR_FLAG_SYMBOL;
        c.wMoveState = 1; // anything else starts a wait
        SActorRecord& a = g_GameState.actor[8 + i];
        a.wFlags = 0;
        a.fRadius = 0.5f;
        a.vPos[0] = x, a.vPos[1] = 0, a.vPos[2] = z;
        a.fDirection = 0;
    }
    static SChrRecord& Chr(int i) { return g_GameState.chr[8 + i]; }
    static SActorRecord& Sym(int i) { return g_GameState.actor[8 + i]; }
    static void Steps(int n) {
        for (int k = 0; k < n; ++k)
            MoveMonsterSymbols();
    }

    SScpHeader header;
    SScpMonster monsters[kCount];
};

TEST_F(SymbolTest, VisibilityFadesWithDistanceAndBlinksAfterAnEscape) {
    const SSymbolSetting* s = Lookup(0);
    const struct {
        float d;
        DWORD alpha;
    } cases[] = {{0.5f, 255}, {1.0f, 255}, {6.0f, 130}, {11.0f, 5}, {11.01f, 0}};
    for (const auto& c : cases) {
        Sym(0).vPos[0] = X() + c.d, Sym(0).vPos[1] = Y(), Sym(0).vPos[2] = Z();
        SetSymbolAlpha(&Chr(0), s);
        EXPECT_EQ(Sym(0).dwColor0 >> 24, c.alpha) << c.d;
        EXPECT_EQ(Sym(0).dwColor0 & 0xFFFFFF, 0xFFFFFFu);
    }
    SetSymbolAlpha(&Chr(0), Lookup(9));
    EXPECT_EQ(Sym(0).dwColor0 >> 24, 255u) << "a setting that never fades";
    Chr(0).byZoneMark = 1;
    Sym(0).vPos[0] = X() + 0.5f;
    std::set<DWORD> seen;
    for (DWORD t = 0; t < 90; ++t) {
        g_FrameTimer.m_dwNow = t;
        SetSymbolAlpha(&Chr(0), s);
        seen.insert(Sym(0).dwColor0 >> 24);
    }
    EXPECT_TRUE(seen.count(0) || seen.count(1));
    EXPECT_TRUE(seen.count(255) || seen.count(254));
}

TEST_F(SymbolTest, SightIsTheSameOnBothSidesOfNorth) {
    // Home and symbol at (-8, -8), the player 2 away at the heading given.
    auto sees = [&](float facing, float heading) {
        Sym(0).fDirection = facing;
        g_GameState.actor[0].vPos[0] = -8.0f + 2.0f * std::sin(heading * DEG_TO_RAD);
        g_GameState.actor[0].vPos[2] = -8.0f + 2.0f * std::cos(heading * DEG_TO_RAD);
        g_GameState.actor[0].vPos[1] = 0;
        return CanSymbolSeePlayer(SymbolMonster(0), &Chr(0));
    };
    EXPECT_TRUE(sees(350, 10));
    EXPECT_TRUE(sees(10, 350));
    EXPECT_TRUE(sees(0, 59));
    EXPECT_FALSE(sees(0, 61));
    EXPECT_FALSE(sees(180, 0));
    // The radius counts from home: a symbol that left it does not see a player outside.
    Sym(0).vPos[2] = -2.0f;
    g_GameState.actor[0].vPos[0] = -8.0f, g_GameState.actor[0].vPos[2] = -4.5f;
    Sym(0).fDirection = 180;
    EXPECT_FALSE(CanSymbolSeePlayer(SymbolMonster(0), &Chr(0)));
}

TEST_F(SymbolTest, EachMovementTypeWandersNoticesChasesAndReturns) {
    std::set<int> wander[kCount], chase[kCount], ret[kCount];
    D3DXVECTOR3 start[kCount];
    for (int i = 0; i < kCount; ++i)
        start[i] = D3DXVECTOR3(Sym(i).vPos);
    auto observe = [&](int steps, std::set<int>* out) {
        for (int k = 0; k < steps; ++k) {
            MoveMonsterSymbols();
            for (int i = 0; i < kCount; ++i) {
                const SChrRecord& c = Chr(i);
                if (c.wMoveState == SYMBOL_WALK && c.fSpeed == SYMBOL_SPEED_WANDER)
                    wander[i].insert(k);
                if (c.wMoveState == SYMBOL_WALK && c.fSpeed == SYMBOL_SPEED_CHASE) out[i].insert(k);
                if (c.wMoveState == SYMBOL_RETURN) ret[i].insert(k);
            }
        }
    };
    observe(900, chase); // 30 s alone
    for (int i : {0, 1, 2})
        EXPECT_FALSE(wander[i].empty()) << "type " << i << " wanders";
    for (int i = 0; i < kCount; ++i)
        EXPECT_TRUE(chase[i].empty()) << "type " << i << " sees nobody";
    EXPECT_EQ(D3DXVECTOR3(Sym(3).vPos), start[3]) << "type 3 stands";

    // The player steps up to each home in turn, in front of the symbol.
    for (int i = 0; i < kCount; ++i) {
        SActorRecord& p = g_GameState.actor[0];
        p.vPos[0] = start[i].x + 0.5f, p.vPos[1] = 0, p.vPos[2] = start[i].z + 0.5f;
        Sym(i).fDirection = GetAngle(p.vPos[2] - Sym(i).vPos[2], p.vPos[0] - Sym(i).vPos[0]);
        std::set<int> c[kCount];
        observe(3, c);
        chase[i] = c[i];
        Place(0, 0, 16); // and runs away
    }
    for (int i : {0, 2, 4})
        EXPECT_FALSE(chase[i].empty()) << "type " << i << " chases";
    for (int i : {1, 3})
        EXPECT_TRUE(chase[i].empty()) << "type " << i << " does not";

    for (auto& r : ret)
        r.clear();
    observe(1800, chase);
    for (int i : {0, 1, 2, 4})
        EXPECT_FALSE(ret[i].empty()) << "type " << i << " returns home";
    // Type 4 ends facing its initial direction at home.
    EXPECT_NEAR(Sym(4).vPos[0], start[4].x, 0.3f);
    EXPECT_NEAR(Sym(4).vPos[2], start[4].z, 0.3f);
    EXPECT_FLOAT_EQ(Sym(4).fDirection, 90.0f);
    for (int i = 0; i < kCount; ++i) {
        const float d = GetDistance2D(Sym(i).vPos[0], Sym(i).vPos[2], start[i].x, start[i].z);
        EXPECT_LT(d, 3.5f) << "type " << i << " stays round its home";
    }
}

TEST_F(SymbolTest, AChasingSymbolTouchesThePartyFromBehind) {
    // The player stands with his back to the type 0 symbol, within its sight.
    Place(-8, 0, -6, 0.0f);
    Sym(0).fDirection = 0.0f;
    int touched = TALK_NONE;
    for (int k = 0; k < 200 && touched == TALK_NONE; ++k) {
        MoveMonsterSymbols();
        touched = SearchEncountSymbol();
    }
    ASSERT_EQ(touched, 8);
    EXPECT_EQ(CalcEncountKind(&g_GameState.actor[0], &Sym(0)), ENCOUNT_BACK_ATTACK);
    // An event or the still flag stops every symbol.
    const float z = Sym(0).vPos[2];
    g_GameState.dwState |= GS_FLAG_SYMBOLS_STILL;
    Steps(20);
    EXPECT_FLOAT_EQ(Sym(0).vPos[2], z);
}

} // namespace
