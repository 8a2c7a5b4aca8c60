// The ship-shooting game: the ships' records and paths, arrival, hits by shell particles with
// smoke and sinking, score and gauge limits, aiming, the end rule, and the actor and character
// records put back when it ends.
#include "core/frame_timer.h"
#include "core/game_state.h"
#include "core/system.h"
#include "minigame/map_game.h"
#include "render/effect_data.h"
#include "render/effect_work.h"
#include "ui/window.h"
#include <cstring>
#include <gtest/gtest.h>

namespace {

// The tests share the globals g_MapGame and g_GameState, so the fixture rebuilds the state they
// read before each one. Sail and Shell then place ships and particles by hand, and a test calls
// Update, TestHits or Run itself; only the last test goes through Start and End.
class MapGame : public ::testing::Test {
  protected:
    void SetUp() override {
        // This comes first because Reset below is handed the address of a record inside
        // g_GameState.
        InitGameStateBlocks();
        InitWindowTable();
        ResetEffectWorks();
        for (int k = 0; k < MAP_GAME_SHIPS; ++k)
            g_MapGame.m_Ships[k].Reset(k, &g_MapGameShipKinds[k],
                                       &g_GameState.actor[MAP_GAME_FIRST_ACTOR + k]);
        for (EffectHandle& h : g_MapGame.m_ahShell)
            h = 0;
        g_MapGame.m_wScore = 0;
        g_MapGame.m_byGauge = MAP_GAME_FULL_GAUGE;
    }
    // Resetting the effect works drops the particles that Shell made while the emitter they point
    // to still exists.
    void TearDown() override {
        ResetEffectWorks();
        CloseAllWindows();
        ReleaseGameStateBlocks();
    }
    // A live shell whose first particle (hitting when hits is set) stands at p.
    CParticleOne* Shell(int n, const D3DXVECTOR3& p, bool hits = true) {
        CBattleEffect* w = FindEmptyEffectWork();
        EXPECT_NE(w, nullptr);
        w->flags = EFFECT_FLAG_PLAYING;
        // Raised before Handle() is called below, so the stored handle is taken from the work's
        // new generation.
        w->generation++;
        emitter.behave = hits ? MAP_GAME_EMITTER_HITS : 0;
        CParticleOne& q = w->particles[0];
        q.flags = PARTICLE_IN_USE | PARTICLE_ALIVE;
        q.emitter = &emitter;
        q.finishing = 0;
        // The particle's place is given by its world matrix, here a plain move to p.
        D3DXMatrixTranslation(&q.world, p.x, p.y, p.z);
        g_MapGame.m_ahShell[n] = w->Handle();
        return &q;
    }
    // Puts the ship on course without drawing a path: path, fPathTime and fProgress stay as they
    // were, so a test that calls Update afterwards has to set what it needs.
    static void Sail(SMapGameShip& s, float x, float y, float z) {
        s.byState = SHIP_SAILING;
        s.vPos[0] = x, s.vPos[1] = y, s.vPos[2] = z;
    }
    // Particles hold a pointer to this one emitter, so it has to be a member and not a local of
    // Shell.
    SEffectEmitter emitter = {};
};

} // namespace

TEST_F(MapGame, ShipActorsAreSetUpByKind) {
    // Nothing is called here: the values checked are those that Reset wrote in SetUp.
    for (int k = 0; k < MAP_GAME_SHIPS; ++k) {
        const SActorRecord& a = g_GameState.actor[MAP_GAME_FIRST_ACTOR + k];
        EXPECT_EQ(a.wChip, 64 + k);
        EXPECT_EQ(a.wChrId, 255);
        EXPECT_EQ(a.dwChrIndex, DWORD(8 + k));
        EXPECT_EQ(a.wFlags, 0x0100);
        EXPECT_EQ(a.vScale[1], 2.0f);
        EXPECT_EQ(a.vAngle[1], 20.0f);
        EXPECT_EQ(a.abyColorA[7], 128);
        EXPECT_EQ(a.abyColorB[0], 64);
        EXPECT_EQ(g_MapGame.m_Ships[k].byHp, g_MapGameShipKinds[k].hp);
    }
    EXPECT_EQ(g_MapGameShipKinds[3].hp, 80);
    EXPECT_EQ(g_MapGameShipKinds[3].damage, 5);
}

TEST_F(MapGame, AShipWaitsSailsItsPathAndArrivesOnce) {
    // A fixed seed makes the random draws, and so the wait and the path, the same in each run.
    SetRandomSeed(31);
    SMapGameShip& s = g_MapGame.m_Ships[0]; // 5,000 ms a path
    // A step of no time is enough to take a freshly reset ship into its wait.
    EXPECT_FALSE(s.Update(0));
    EXPECT_EQ(s.byState, SHIP_WAITING);
    EXPECT_TRUE(s.pActor->wFlags & 0x0008) << "hidden while it waits";
    // The bound allows 400 steps of 16 ms, or 6.4 seconds. A ship that never sets sail then fails
    // the assertion below instead of hanging the test.
    int steps = 0;
    while (s.byState == SHIP_WAITING && steps++ < 400)
        EXPECT_FALSE(s.Update(16));
    ASSERT_EQ(s.byState, SHIP_SAILING);
    EXPECT_FALSE(s.pActor->wFlags & 0x0008);
    EXPECT_EQ(s.path.count, 4);
    D3DXVECTOR3 first, last;
    s.path.GetPoint(&first, 0.0f);
    s.path.GetPoint(&last, 1.0f);
    EXPECT_FLOAT_EQ(first.z, 120.0f);
    EXPECT_FLOAT_EQ(first.x, first.y) << "the first point is (v, v, 120)";
    EXPECT_FLOAT_EQ(last.z, 7.0f);
    EXPECT_FLOAT_EQ(s.fPathTime, 5000.0f);
    int arrivals = 0;
    float z = 200;
    // These are 255 steps of 20 ms, 5,100 ms in all, so the end of the 5,000 ms path falls inside
    // the loop. Update returns true on arrival, which adds 1; the steps left over show that it
    // isn't reported again.
    for (int t = 0; t < 5100; t += 20) {
        arrivals += s.Update(20);
        // After arrival the ship no longer sails, so z keeps the last position seen under way.
        if (s.byState == SHIP_SAILING) {
            EXPECT_EQ(s.pActor->vPos[2], s.vPos[2]);
            z = s.vPos[2];
        }
    }
    EXPECT_EQ(arrivals, 1);
    EXPECT_LT(z, 20.0f) << "it came close";
    s.byHp = 3;
    s.byState = SHIP_ARRIVED;
    EXPECT_TRUE(s.Update(0));
    EXPECT_EQ(s.byHp, 10) << "undamaged for its next run";
}

TEST_F(MapGame, ShellParticlesHitSailingShipsWithinTheirRadius) {
    SMapGameShip* s = g_MapGame.m_Ships;
    Sail(s[0], 0, 0, 50); // radius 4: hit within 5
    Sail(s[1], 3, 0, 50); // radius 6: within 7
    Sail(s[2], 0, 0, 90); // far from the particle
    s[3].byState = SHIP_WAITING;
    s[3].vPos[2] = 50; // not sailing
    // The distance to ship 0 is 4.9, under 5. To ship 1 it is the root of 3 x 3 + 4.9 x 4.9, about
    // 5.7, under 7.
    CParticleOne* p = Shell(0, D3DXVECTOR3(0, 0, 54.9f));
    g_MapGame.TestHits();
    EXPECT_EQ(s[0].byHp, 9);
    EXPECT_EQ(s[1].byHp, 24) << "one particle hits both ships";
    EXPECT_EQ(s[2].byHp, 40);
    EXPECT_EQ(s[3].byHp, 80);
    // The particle is used up by its hit: no longer alive, and marked as finishing.
    EXPECT_FALSE(p->flags & PARTICLE_ALIVE);
    EXPECT_EQ(p->finishing, 1);
    // just outside the radius + 1, and a particle whose emitter may not hit
    Shell(1, D3DXVECTOR3(0, 0, 55.0f));
    Shell(2, D3DXVECTOR3(0, 0, 50.0f), false);
    g_MapGame.m_ahShell[0] = 0;
    g_MapGame.TestHits();
    EXPECT_EQ(s[0].byHp, 9);
}

TEST_F(MapGame, ASunkShipScoresAndStartsAgain) {
    SMapGameShip& s = g_MapGame.m_Ships[2];
    Sail(s, 10, 10, 60);
    s.byHp = 1;
    // One below the cap, so a score that wrapped round would show up as a small number.
    g_MapGame.m_wScore = 65534;
    Shell(0, D3DXVECTOR3(10, 10, 60));
    g_MapGame.TestHits();
    EXPECT_EQ(s.byState, SHIP_RESET);
    EXPECT_EQ(s.byHp, 40);
    EXPECT_EQ(g_MapGame.m_wScore, 65535) << "capped";
    // Both helpers return the new value and leave the game's own fields alone: 100 + 4 is 104,
    // while 4 - 5 stops at 0 instead of wrapping.
    EXPECT_EQ(AddScore(100, 4), 104);
    EXPECT_EQ(LowerGauge(4, 5), 0);
    EXPECT_EQ(LowerGauge(255, 5), 250);
}

TEST_F(MapGame, DamageSmokeByTheHitPointsLeft) {
    // Smoke starts below half and thickens below a quarter, and the limits themselves still count
    // as the lighter level. The quarter of 10 is rounded down to 2, so 2 points left give level 1
    // and 1 point gives level 2.
    const struct {
        int hp, full, level;
    } cases[] = {{40, 80, 0}, {39, 80, 1}, {20, 80, 1}, {19, 80, 2},
                 {5, 10, 0},  {4, 10, 1},  {2, 10, 1},  {1, 10, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(SmokeLevel(c.hp, c.full), c.level) << c.hp << "/" << c.full;
    // a ship of 80 hit points takes smoke 1 with its 41st hit and smoke 2 with its 61st
    SMapGameShip& s = g_MapGame.m_Ships[3];
    Sail(s, 0, 0, 40);
    for (int hit = 1; hit <= 61; ++hit) {
        // The remainder keeps the slot inside the shell array however many hits are made. The
        // handles are cleared after each round, so a round has one live shell and takes one point.
        Shell(hit % MAP_GAME_SHELLS, D3DXVECTOR3(0, 0, 40));
        g_MapGame.TestHits();
        for (EffectHandle& h : g_MapGame.m_ahShell)
            h = 0;
        const int want = hit < 41 ? 0 : hit < 61 ? 1 : 2;
        EXPECT_EQ(SmokeLevel(s.byHp, 80), want) << hit;
    }
    EXPECT_EQ(s.byHp, 19);
}

TEST_F(MapGame, AimMeetsThePlaneAHundredAhead) {
    D3DXVECTOR3 p;
    // The line runs from z 2 to z 1000 and meets z 100 after 98/998 of its length, which gives x
    // of about 9.82 and y of about -4.91.
    AimPoint(D3DXVECTOR3(0, 0, 2), D3DXVECTOR3(100, -50, 1000), &p);
    EXPECT_FLOAT_EQ(p.z, 100.0f);
    EXPECT_NEAR(p.x, 100.0f * 98 / 998, 1e-3);
    EXPECT_NEAR(p.y, -50.0f * 98 / 998, 1e-3);
}

// The traced pointer point of a ship lies on the ship's aiming ray: unprojected as aiming does,
// the ray passes through the ship; a ship behind the eye has no point.
TEST_F(MapGame, ATracedAimPointLiesOnTheShipsRay) {
    const D3DXVECTOR3 eye(0, 3, -2), target(0, 0, 10), up(0, 1, 0);
    // The matrices are set directly because no frame is drawn here; the unprojection below must
    // use the same two.
    D3DXMatrixLookAtLH(&g_MapGame.m_mView, &eye, &target, &up);
    D3DXMatrixPerspectiveFovLH(&g_MapGame.m_mProj, 1.0f, 4.0f / 3.0f, 1.0f, 1000.0f);
    SMapGameShip& s = g_MapGame.m_Ships[0];
    Sail(s, 14, -20, 60);
    POINT pt;
    ASSERT_TRUE(g_MapGame.AimPointOf(s, &pt));
    EXPECT_GT(pt.x, 320);
    EXPECT_GT(pt.y, 240) << "below the centre";
    D3DVIEWPORT8 vp = {0, 0, 640, 480, 0.0f, 1.0f};
    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);
    D3DXVECTOR3 nearPoint, farPoint, p;
    // With a depth range of 0 to 1, z 0 unprojects to the near plane and z 1 to the far plane,
    // which gives two points of the ray.
    const D3DXVECTOR3 a(float(pt.x), float(pt.y), 0), b(float(pt.x), float(pt.y), 1);
    D3DXVec3Unproject(&nearPoint, &a, &vp, &g_MapGame.m_mProj, &g_MapGame.m_mView, &world);
    D3DXVec3Unproject(&farPoint, &b, &vp, &g_MapGame.m_mProj, &g_MapGame.m_mView, &world);
    // The share of the ray at which it crosses the ship's plane, z 60.
    const float t = (60.0f - nearPoint.z) / (farPoint.z - nearPoint.z);
    p = nearPoint + (farPoint - nearPoint) * t;
    // The ship lies about 66 units deep in the view, where one of the 480 rows covers 2 x 66 x
    // tan(0.5) / 480, or about 0.15 units.
    EXPECT_NEAR(p.x, 14.0f, 0.15f) << "within a pixel's rounding";
    EXPECT_NEAR(p.y, -20.0f, 0.15f);
    Sail(s, 0, 0, -10);
    EXPECT_FALSE(g_MapGame.AimPointOf(s, &pt));
}

TEST_F(MapGame, TheGameEndsWhenTheGaugeIsEmpty) {
    g_MapGame.m_bAsking = g_MapGame.m_bLeaving = false;
    g_MapGame.m_byGauge = 1;
    SMapGameShip& s = g_MapGame.m_Ships[3]; // damage 5
    Sail(s, 0, 0, 8);
    s.fPathTime = 10000;
    // Only 10 of the 10,000 ms are left, so one step of 100 carries the ship past the end. Its
    // damage of 5 then meets a gauge of 1, which must stop at 0.
    s.fProgress = 0.999f;
    g_MapGame.Update(100);
    EXPECT_EQ(g_MapGame.m_byGauge, 0);
    EXPECT_FALSE(g_MapGame.Run());
    EXPECT_TRUE(g_MapGame.m_bLeaving);
    EXPECT_FALSE(g_MapGame.Run()) << "and stays ended";
}

TEST_F(MapGame, TheRecordsItFreedComeBackAtTheEnd) {
    SGameState& gs = g_GameState;
    // Neighbouring records are filled with different bytes, so one put back at the wrong index
    // would be noticed.
    for (int i = 0; i < MAX_ACTOR; ++i) {
        std::memset(&gs.actor[i], i + 1, sizeof gs.actor[i]);
        std::memset(&gs.chr[i], 255 - i, sizeof gs.chr[i]);
    }
    static SActorRecord actors[MAX_ACTOR];
    static SChrRecord chrs[MAX_CHR];
    std::memcpy(actors, gs.actor, sizeof actors);
    std::memcpy(chrs, gs.chr, sizeof chrs);
    gs.dwState |= 0x10; // fog on in the field
    g_MapGame.Start();
    for (int i = 0; i < MAX_ACTOR; ++i) {
        const bool ship = i >= MAP_GAME_FIRST_ACTOR && i < MAP_GAME_FIRST_ACTOR + MAP_GAME_SHIPS;
        EXPECT_EQ(gs.actor[i].wFlags, ship ? 0x0100 : ACTOR_FLAG_FREE) << i;
    }
    for (const SChrRecord& c : gs.chr) {
        EXPECT_EQ(c.wFlags, CHR_FLAG_FREE);
        EXPECT_EQ(c.wRideObject, 0xFFFF);
    }
    // Start has cleared bit 0x10 and set 0x20; after End the same two bits must read as they did
    // before.
    EXPECT_EQ(gs.dwState & 0x30, 0x20u) << "camera by commands, no fog";
    EXPECT_EQ(g_MapGame.m_byGauge, 255);
    g_MapGame.End();
    EXPECT_EQ(std::memcmp(gs.actor, actors, sizeof actors), 0);
    EXPECT_EQ(std::memcmp(gs.chr, chrs, sizeof chrs), 0);
    EXPECT_EQ(gs.dwState & 0x30, 0x10u);
}
