// Effect works and particles with a seeded generator: handles and their generations, the pool
// limit, kept and unkept handles, key motion, spawn limits, bounce, sway, trails, degenerate
// emitters, and the placement sets.
#include <algorithm>
#include "tests/render/effect_fixture.h"

#include "battle/battle_unit.h"
#include "core/game_state.h"
#include "field/camera.h"
#include "render/obj_file.h"

#include <cmath>

namespace {

// Time advances in equal steps, 10 ms unless told otherwise, so Step(5) is 50 ms. The tests below
// count their times this way.
void Step(int n, float ms = 10.f) {
    for (int i = 0; i < n; ++i)
        UpdateEffects(ms);
}

} // namespace

TEST_F(EffectFixture, StaleHandlesNeverReachAReusedWork) {
    WriteEffects(kGlowSource);
    SEffectData* d = Load("battle\\glow");
    EffectHandle first = 0;
    CBattleEffect* w = Start(&first, d);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(GetEffectWork(first), w);
    // EndEffect zeroes the handle it is given, so the old value is copied first to play the part
    // of a forgotten handle.
    EffectHandle stale = first;
    EndEffect(&first);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(GetEffectWork(stale), nullptr);

    EffectHandle second = 0;
    // The same address comes back with a different handle value. That difference is what lets the
    // lookup refuse the old handle although its slot is in use again.
    ASSERT_EQ(Start(&second, d), w) << "the freed slot is reused";
    EXPECT_NE(second, stale);
    EXPECT_EQ(GetEffectWork(stale), nullptr);
    EndEffect(&stale);
    HideEffect(&stale);
    EXPECT_EQ(GetEffectWork(second), w) << "a stale handle ends nothing";
    EXPECT_FALSE(w->flags & EFFECT_FLAG_HIDDEN);
}

TEST_F(EffectFixture, PoolLimitAndHandleContracts) {
    WriteEffects(std::string(kGlowSource) + "effect short\nemitter 0\n kind 0\n cycle 30\n");
    SEffectData* glow = Load("battle\\glow");
    // The handles are dropped on purpose: the glow is endless, so its works stay and fill the pool
    // until EndAllEffects.
    for (int i = 0; i < EFFECT_WORKS; ++i) {
        EffectHandle h = 0;
        ASSERT_NE(Start(&h, glow), nullptr) << i;
    }
    EffectHandle h = 12345;
    EXPECT_EQ(Start(&h, glow), nullptr);
    EXPECT_EQ(h, 12345) << "a refused start leaves the handle";
    EndAllEffects();

    SEffectData* s = Load("battle\\short");
    EffectHandle kept = 0, unkept = 0;
    ASSERT_NE(PutEffect(&kept, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr, s, nullptr, 0, false, false),
              nullptr);
    ASSERT_NE(Start(&unkept, s), nullptr);
    EXPECT_EQ(s->liveWorks, 2);
    // 50 ms is past the 30 ms cycle, so both works have ended by themselves and differ only in
    // what became of their handles.
    Step(5);
    EXPECT_EQ(kept, 0) << "PutEffect's handle is cleared when the work ends by itself";
    EXPECT_NE(unkept, 0) << "PutEffectAt's handle is not";
    EXPECT_EQ(GetEffectWork(unkept), nullptr);
    EXPECT_EQ(s->liveWorks, 0);

    // A kept work stays playing with nothing left, until it is ended.
    EffectHandle k = 0;
    D3DXVECTOR3 rot(0, 0, 0), one(1, 1, 1);
    // The last argument keeps the work. Its particle is gone after the 30 ms cycle, yet the work
    // holds its place until EndEffect.
    PutEffectAt(&k, nullptr, nullptr, nullptr, nullptr, &rot, &one, nullptr, s, nullptr, 0, 0,
                true);
    Step(10);
    EXPECT_TRUE(IsEffectPlaying(s));
    EndEffect(&k);
    EXPECT_FALSE(IsEffectPlaying(s));

    // RunAhead: ms / 10 steps of 10 ms.
    EffectHandle g = 0;
    CBattleEffect* w = Start(&g, glow);
    // 25 / 10 gives 2 whole steps and the remaining 5 ms are dropped, so the age is 20. The start
    // itself adds nothing to the age.
    w->RunAhead(25);
    EXPECT_FLOAT_EQ(w->particles[0].totalAge, 20.f);
}

TEST_F(EffectFixture, FinishClearsTheHandleAndLetsParticlesRunOut) {
    WriteEffects(R"(
effect fin
emitter 0
  kind 0
  cycle 100
  key pos 0 0 0 0 0 0 0 0
  key pos 100 0 10 0 0 10 0 0
)");
    SEffectData* d = Load("battle\\fin");
    EffectHandle h = 0;
    CBattleEffect* w = PutEffect(&h, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, d, nullptr, 0, false, false);
    ASSERT_NE(w, nullptr);
    // The keys run from x = 0 at 0 ms to x = 10 at 100 ms, so x grows by 1 with each step.
    Step(5);
    EXPECT_NEAR(w->particles[0].pos.x, 5.f, 1e-4f) << "halfway between the two keys";
    // The handle is zeroed at once although the work still runs, so from here on it can only be
    // followed through w.
    FinishEffect(&h);
    EXPECT_EQ(h, 0);
    Step(2);
    EXPECT_NEAR(w->particles[0].pos.x, 7.f, 1e-4f) << "the particle keeps moving";
    // 120 ms in all, past the 100 ms cycle; flags of 0 mark the work as free.
    Step(5);
    EXPECT_EQ(w->flags, 0) << "and the work ends when it ran out";
}

TEST_F(EffectFixture, RingKeyAndSingleKey) {
    WriteEffects(R"(
effect ring
emitter 0
  kind 0
  key pos 0 2 30 1 2 30 1 2
)");
    SEffectData* d = Load("battle\\ring");
    D3DXVECTOR3 rot(0, 0, 0), one(1, 1, 1);
    EffectHandle h = 0;
    // The 3 is the spawn index. The ring key reads its numbers as radius 2, 30 degrees per index
    // and height 1, so x = 2 * sin(90) = 2 and y = 1.
    CBattleEffect* w = PutEffectAt(&h, nullptr, nullptr, nullptr, nullptr, &rot, &one, nullptr, d,
                                   nullptr, 3, 0, false);
    ASSERT_NE(w, nullptr);
    Step(20);
    const CParticleOne& p = w->particles[0];
    // spawn index 3 x 30 degrees = 90: the point lies on +x at the radius, one key holds it
    EXPECT_NEAR(p.pos.x, 2.f, 1e-5f);
    EXPECT_NEAR(p.pos.y, 1.f, 1e-5f);
    EXPECT_NEAR(p.pos.z, 0.f, 1e-5f);
    EXPECT_TRUE(p.done & DONE_POS);
}

TEST_F(EffectFixture, SpawnLimits) {
    WriteEffects(R"(
effect spawns
emitter 0
  kind 0
  spawn 0 0 1 3 1 0 10 0 0 1
  spawn 1 0 2 254 1 0 10 0 0 1
  spawn 2 0 3 255 1 0 50 0 0 1
emitter 1
  kind 0
emitter 2
  kind 0
emitter 3
  kind 0
)");
    SEffectData* d = Load("battle\\spawns");
    EffectHandle h = 0;
    CBattleEffect* w = Start(&h, d);
    Step(30);
    EXPECT_EQ(LiveParticles(w, 1), 3) << "limit 3";
    EXPECT_EQ(LiveParticles(w, 2), 0) << "limit 254 without a caster never fires";
    // 300 ms at one firing every 50 ms gives at least six. The further 100 ms below cover two more
    // intervals, so the count must grow.
    EXPECT_GE(LiveParticles(w, 3), 6) << "limit 255 keeps firing";
    int before = LiveParticles(w, 3);
    Step(10);
    EXPECT_GT(LiveParticles(w, 3), before);
    int idx[3] = {};
    int n = 0;
    for (const CParticleOne& p : w->particles)
        if ((p.flags & PARTICLE_ALIVE) && p.EmitterIndex() == 1) idx[n++] = p.spawnIndex;
    // The sum is compared because it does not depend on the order in which the particles lie in
    // the pool.
    EXPECT_EQ(idx[0] + idx[1] + idx[2], 0 + 1 + 2) << "each firing takes the next index";
}

TEST_F(EffectFixture, EndOfCycleSpawnFiresOnceWithTheLimitAsItsFirstIndex) {
    WriteEffects(R"(
effect cycle
emitter 0
  kind 0
  cycle 100
  spawn 0 0 1 1 2 0 0 0 2 1
emitter 1
  kind 0
)");
    SEffectData* d = Load("battle\\cycle");
    EffectHandle h = 0;
    CBattleEffect* w = Start(&h, d);
    Step(2);
    EXPECT_EQ(LiveParticles(w, 1), 0) << "not before the cycle's end";
    // 20 ms lay well inside the 100 ms cycle; this takes the time to 120 ms, past its end.
    Step(10);
    int idx[4] = {}, n = 0;
    // The bound of 4 keeps the writes inside idx, and still lets a third particle show up as a
    // wrong count.
    for (const CParticleOne& p : w->particles)
        if ((p.flags & PARTICLE_ALIVE) && p.EmitterIndex() == 1 && n < 4) idx[n++] = p.spawnIndex;
    ASSERT_EQ(n, 2) << "one firing of two items";
    // Item 0 gets index 0 + 1 and item 1 gets 1 + 1. Taking the smaller and the larger leaves the
    // pool order open.
    EXPECT_EQ(std::min(idx[0], idx[1]), 1) << "item 0 + the limit 1";
    EXPECT_EQ(std::max(idx[0], idx[1]), 2);
}

TEST_F(EffectFixture, BounceLeavesWithHalfTheSpeed) {
    WriteEffects(R"(
effect bounce
emitter 0
  kind 0
  gravity 10
  bounce 0.5
  vspeed 0 0
)");
    SEffectData* d = Load("battle\\bounce");
    EffectHandle h = 0;
    // Particle positions are relative to the work, so with the work at height 5 the ground lies at
    // -5. Falling 5 units at gravity 10 takes one second, about 100 steps, and ends at sqrt(2 * 10
    // * 5) = 10 units a second.
    CBattleEffect* w = Start(&h, d, D3DXVECTOR3(0, 5, 0));
    const CParticleOne& p = w->particles[0];
    float lowest = 0;
    bool bounced = false;
    for (int i = 0; i < 120 && !bounced; ++i) {
        Step(1);
        lowest = std::fmin(lowest, p.pos.y);
        // vSpeed stays at its starting 0 during the fall and is first set by the bounce, so a
        // non-zero value marks the hit.
        bounced = p.vSpeed != 0;
    }
    ASSERT_TRUE(bounced);
    // One step changes the falling speed by 0.1, which halved is 0.05, so the tolerance allows for
    // a hit that falls between two steps.
    EXPECT_NEAR(p.vSpeed, 5.f, 0.06f) << "hit at 10 units a second, leaves at 5";
    EXPECT_FLOAT_EQ(p.pos.y, -5.f) << "on the ground";
    EXPECT_GE(lowest, -5.f);
    Step(20);
    EXPECT_GT(p.pos.y, -5.f) << "going up again";
}

TEST_F(EffectFixture, SwayFollowsTheSine) {
    WriteEffects(R"(
effect sway
emitter 0
  kind 0
  swaylimit 1 0 0
  swaymin 1 0 0
  swaymax 1 0 0
)");
    SEffectData* d = Load("battle\\sway");
    EffectHandle h = 0;
    CBattleEffect* w = Start(&h, d);
    const CParticleOne& p = w->particles[0];
    // The amplitude is drawn at random within the limit and may be negative, so the positions are
    // compared with the drawn value and not with 1.
    float amp = p.swayAmp.x;
    EXPECT_LE(std::fabs(amp), 1.f);
    Step(9);
    EXPECT_NEAR(p.pos.x, amp, 1e-4f) << "90 ms at 1 ms a degree: the crest";
    // 180 degrees brings the particle back to the middle, and 270 degrees below takes it to the
    // opposite crest.
    Step(9);
    EXPECT_NEAR(p.pos.x, 0.f, 1e-4f);
    Step(9);
    EXPECT_NEAR(p.pos.x, -amp, 1e-4f);
}

TEST_F(EffectFixture, TrailFadesAndOutlivesItsParticle) {
    WriteEffects(R"(
effect trail
emitter 0
  kind 0
  behave 0x40
  traillife 200
  cycle 300
  color1 0 0 255 200 100 50
  key pos 0 0 0 0 0 0 0 0
  key pos 300 0 3 0 0 3 0 0
)");
    SEffectData* d = Load("battle\\trail");
    EffectHandle h = 0;
    CBattleEffect* w = Start(&h, d);
    TrailWork* t = w->particles[0].trail;
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->state, 4);
    // The start adds two points (its first step and its own), the first starting a segment.
    EXPECT_EQ(t->vertexCount, 4);
    // 0xC8, 0x64 and 0x32 are the 200, 100 and 50 of color1, under an alpha of 255.
    EXPECT_EQ(t->vertex[0].diffuse, 0xFFC86432u) << "the newest pair at full colour";
    Step(10);
    EXPECT_GT(t->vertexCount, 4);
    // older pairs fade with their life
    int last = t->vertexCount - 2;
    uint32_t red0 = (t->vertex[2].diffuse >> 16) & 0xFF,
             redN = (t->vertex[last].diffuse >> 16) & 0xFF;
    EXPECT_LT(redN, red0);
    Step(20); // the particle's cycle ends at 300 ms
    EXPECT_FALSE(w->particles[0].flags & PARTICLE_ALIVE);
    EXPECT_TRUE(w->particles[0].flags & PARTICLE_IN_USE) << "kept by its fading trail";
    // Another 300 ms outlasts the 200 ms trail life. Only when the last point has faded do the
    // trail, its particle and then the work become free.
    Step(30);
    EXPECT_EQ(t->state, 0);
    EXPECT_EQ(w->flags, 0);
}

TEST_F(EffectFixture, DegenerateEmittersStayFinite) {
    // The values invite a division by zero or the root of a negative number: emitter 0 has no
    // gravity and a uv rectangle without size, while emitter 1 aims 50 units up with a speed of 1.
    // A NaN would carry over into each later step, so 30 steps are run before the check. Emitter 1
    // gets its particle through the spawn of emitter 0.
    WriteEffects(R"(
effect degen
emitter 0
  kind 0
  motion 2
  gravity 0
  texanim 2
  interval 10
  uv 0 0 0 0
  key pos 0 0 0 0 0 0 0 0
  key pos 100 0 0 5 0 0 5 0
  spawn 0 0 1 1 1 0 0 0 0 1
emitter 1
  kind 0
  motion 2
  gravity -10
  vspeed 1 1
  key pos 0 0 0 0 0 0 0 0
  key pos 100 0 0 50 0 0 50 0
)");
    SEffectData* d = Load("battle\\degen");
    EffectHandle h = 0;
    CBattleEffect* w = Start(&h, d);
    Step(30);
    for (const CParticleOne& p : w->particles) {
        if (!(p.flags & PARTICLE_IN_USE)) continue;
        EXPECT_TRUE(std::isfinite(p.pos.x) && std::isfinite(p.pos.y) && std::isfinite(p.pos.z));
        EXPECT_TRUE(std::isfinite(p.texU) && std::isfinite(p.texV) && std::isfinite(p.cycle));
    }
}

TEST_F(EffectFixture, PlacementSetStartsAndEnds) {
    WriteEffects(kGlowSource, "map");
    std::vector<SEffectPlaceRecord> recs;
    ASSERT_TRUE(ParsePlacementSource("place glow 1 2 3 0 0 0 1 1 1\n"
                                     "place glow 4 0 0 0 0 0 2 2 2 4\n"
                                     "place missing 0 0 0 0 0 0 1 1 1\n"
                                     "place glow 0 0 0 0 0 0 1 1 1 2\n",
                                     recs, nullptr));
    WriteFile("eps", "town.eps", MakePlacementFile(recs));
    // Loaded before the set, so the placements must share this record and its count shows how many
    // references they took.
    SEffectData* own = Load("map\\glow");
    EffectHandle other = 0;
    D3DXVECTOR3 rot(0, 0, 0), one(1, 1, 1);
    // A kept work that belongs to no placement, there to show how far ReleaseEPS reaches.
    PutEffectAt(&other, nullptr, nullptr, nullptr, nullptr, &rot, &one, nullptr, own, nullptr, 0, 0,
                true);

    LoadEPS("town");
    // The count is 3, but a loaded record keeps its own index: entry 2 is empty and entry 3 is in
    // use. A walk over the table must therefore skip empty entries instead of stopping at the
    // count.
    EXPECT_EQ(g_EffectPlaceCount, 3) << "records whose effect loaded";
    EXPECT_EQ(g_EffectPlace[0].data, own);
    // One reference from the direct load and one from each of the three placements; ReleaseEPS
    // gives back three and leaves 1.
    EXPECT_EQ(g_EffectDataRef[CEffectMngr::SlotOf(own)], 4);
    EXPECT_EQ(g_EffectPlace[2].data, nullptr);
    CBattleEffect* a = GetEffectWork(g_EffectPlace[0].handle);
    CBattleEffect* b = GetEffectWork(g_EffectPlace[1].handle);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(g_EffectPlace[3].handle, 0) << "flag 0x02: not started";
    EXPECT_EQ(a->cullRadius, 3);
    EXPECT_EQ(b->cullRadius, 0) << "flag 0x04: never culled";
    EXPECT_FLOAT_EQ(a->curPos.z, 3.f);
    EXPECT_FLOAT_EQ(a->particles[0].totalAge, 5000.f) << "run ahead five seconds";
    HideEPSEffects();
    EXPECT_TRUE(a->flags & EFFECT_FLAG_HIDDEN);
    ShowEPSEffects();
    EXPECT_FALSE(a->flags & EFFECT_FLAG_HIDDEN);

    ReleaseEPS();
    EXPECT_EQ(g_EffectPlaceCount, 0);
    EXPECT_EQ(g_EffectDataRef[CEffectMngr::SlotOf(own)], 1);
    EXPECT_EQ(GetEffectWork(other), nullptr) << "other works end too, kept ones included";
}

TEST_F(EffectFixture, PlacementFilesAreBounded) {
    WriteEffects(kGlowSource, "map");
    std::vector<SEffectPlaceRecord> recs(70);
    for (SEffectPlaceRecord& r : recs) {
        std::memset(&r, 0, sizeof(r));
        std::memcpy(r.szName, "glow", 5);
    }
    // This record is among the first 64, so its refusal costs a place: 64 - 1 = 63. Records past
    // the limit do not move up to fill it.
    std::memset(recs[1].szName, 'x', sizeof(recs[1].szName)); // no terminator
    WriteFile("eps", "many.eps", MakePlacementFile(recs));
    LoadEPS("many");
    EXPECT_EQ(g_EffectPlaceCount, 63) << "64 kept, one name refused";
    ReleaseEPS();

    std::vector<uint8_t> img = MakePlacementFile(std::vector<SEffectPlaceRecord>(2, recs[0]));
    // One byte less than two records refuses the whole file, so even the complete first record is
    // not placed.
    img.resize(img.size() - 1);
    WriteFile("eps", "short.eps", img);
    LoadEPS("short");
    EXPECT_EQ(g_EffectPlaceCount, 0) << "a short file is refused";
    WriteFile("eps", "none.eps", MakePlacementFile({}));
    LoadEPS("none");
    EXPECT_EQ(g_EffectPlaceCount, 0);
}

TEST_F(EffectFixture, ShakingEmitterShakesTheCameraWhenItsParticleStarts) {
    WriteEffects(R"(
effect calm
emitter 0
  kind 0
effect quake
emitter 0
  kind 0
  behave 0x20
  shake 0.3 0.2 600
)");
    g_Camera.Reset();
    EffectHandle h = 0;
    // A start without the shake behaviour must leave the camera command idle, so the shake seen
    // next comes from the quake emitter.
    Start(&h, Load("battle\\calm"));
    EXPECT_EQ(g_Camera.m_Cmd[6].wType, CAMCMD_IDLE);
    Start(&h, Load("battle\\quake"));
    const SCameraCmd& c = g_Camera.m_Cmd[6];
    EXPECT_EQ(c.wType, CAMCMD_SHAKE);
    EXPECT_EQ(c.dwDuration, 600u);
    EXPECT_FLOAT_EQ(c.vEyeOffset.x, 0.3f);
    EXPECT_FLOAT_EQ(c.vEyeOffset.y, 0.2f);
    // A negative or non-finite shake time from a file shakes for no time at all.
    WriteEffects(R"(
effect backwards
emitter 0
  kind 0
  behave 0x20
  shake 0.3 0.2 -131072
)");
    // The quake left a duration of 600 in the command, so it is reset before the next start. The
    // duration is unsigned, and a negative time stored as it stands would become an extremely long
    // shake.
    g_Camera.Reset();
    Start(&h, Load("battle\\backwards"));
    EXPECT_EQ(g_Camera.m_Cmd[6].dwDuration, 0u);
    g_Camera.Reset();
}

// In battle: a skip-marked target gets no particle, a touching particle marks its target, and
// placement 2 puts each fired particle at the display position plus offset of the caster's
// next target, in world space, aimed at that unit.
TEST_F(EffectFixture, BattleMarksAndTargetPlacements) {
    WriteEffects(R"(
effect skip
emitter 0
  kind 0
  behave 0x80100
effect volley
emitter 0
  kind 0
  spawn 0 0 1 2 1 0 10 0 0 2
emitter 1
  kind 0
)");
    InitBtDispWork();
    InitChrWork();
    const DWORD savedState = g_GameState.dwState;
    g_GameState.dwState |= GS_FLAG_IN_BATTLE;
    SBtObjWork& caster = ChrWork[0];
    caster.awTarget[0] = 9, caster.awTarget[1] = 10;
    caster.byTargetCount = 2;
    // The mark is indexed by unit number, not by the position in awTarget, so it concerns unit 9
    // only.
    caster.abyMissed[9] = 1;
    std::memset(g_abyUnitTouched, 0, sizeof g_abyUnitTouched);

    SEffectData* skip = Load("battle\\skip");
    EffectHandle h = 0;
    CBattleEffect* w = PutEffect(&h, &caster, &ChrWork[9], nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, skip, nullptr, 0, false, false);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(LiveParticles(w), 0) << "the caster's mark for unit 9 is set";
    // Unit 9 is marked as touched although its particle was skipped: the two behaviour bits act
    // independently.
    EXPECT_EQ(g_abyUnitTouched[9], 1);
    w = PutEffect(&h, &caster, &ChrWork[10], nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                  skip, nullptr, 0, false, false);
    EXPECT_EQ(LiveParticles(w), 1);
    EXPECT_EQ(g_abyUnitTouched[10], 1);

    // Position and offset are added, so unit 9 is aimed at around (4, 1, 0) and unit 10 around (0,
    // 0, -3).
    g_BtDispWork[9].vPos[0] = 4.f, g_BtDispWork[9].vOffset[1] = 1.f;
    g_BtDispWork[10].vPos[2] = -3.f;
    w = PutEffect(&h, &caster, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                  Load("battle\\volley"), nullptr, 0, false, false);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->targetCount, 2);
    // Two firings 10 ms apart fit into 30 ms, and the limit of 2 stops any further ones.
    Step(3);
    std::vector<const CParticleOne*> shots;
    for (const CParticleOne& p : w->particles)
        if ((p.flags & PARTICLE_ALIVE) && p.EmitterIndex() == 1) shots.push_back(&p);
    ASSERT_EQ(shots.size(), 2u);
    // Firings take the caster's targets in list order, so the first shot goes to unit 9 and the
    // second to unit 10.
    EXPECT_EQ(shots[0]->target, &ChrWork[9]);
    EXPECT_TRUE(shots[0]->flags & PARTICLE_WORLD);
    EXPECT_NEAR(shots[0]->worldPos.x, 4.f, 1e-5f);
    EXPECT_NEAR(shots[0]->worldPos.y, 1.f, 1e-5f);
    EXPECT_EQ(shots[1]->target, &ChrWork[10]);
    EXPECT_NEAR(shots[1]->worldPos.z, -3.f, 1e-5f);

    // Without a caster placement 2 fires nothing.
    w = PutEffect(&h, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                  Load("battle\\volley"), nullptr, 0, false, false);
    Step(3);
    EXPECT_EQ(LiveParticles(w, 1), 0);
    g_GameState.dwState = savedState;
    InitChrWork();
    InitBtDispWork();
}

// An effect put on a model frame stands at the frame's world position, its offset turned by the
// frame's static matrix (the fixed local matrix under its parent), not by the animated one.
TEST_F(EffectFixture, EffectOnAModelFrameTurnsByTheFramesStaticMatrix) {
    WriteEffects(R"(
effect onframe
emitter 0
  kind 0
)");
    SEffectData* d = Load("battle\\onframe");
    CObjFrame frame;
    D3DXMATRIX parent;
    D3DXMatrixRotationY(&frame.mLocal, 90.f * 0.017453292f);
    D3DXMatrixTranslation(&parent, 10, 0, 0);
    // This builds the static matrix as local times parent, which the loop below compares element
    // by element.
    frame.UpdateMatrix(&parent, 0);
    D3DXMATRIX want;
    D3DXMatrixMultiply(&want, &frame.mLocal, &parent);
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(frame.mStatic.m[i / 4][i % 4], want.m[i / 4][i % 4]) << i;
    // The animation has turned the frame half round and lifted it.
    D3DXMATRIX turn, lift;
    D3DXMatrixRotationY(&turn, 180.f * 0.017453292f);
    D3DXMatrixTranslation(&lift, 10, 2, 0);
    // The world matrix is replaced after UpdateMatrix, so the static and animated matrices now
    // disagree and the result shows which one was used for what.
    D3DXMatrixMultiply(&frame.mWorld, &turn, &lift);
    D3DXVECTOR3 pos(1, 0, 0), rot(0, 0, 0), one(1, 1, 1);
    EffectHandle h = 0;
    CBattleEffect* w = PutEffect(&h, nullptr, nullptr, &pos, nullptr, nullptr, &rot, &one, &frame,
                                 d, nullptr, 0, false, false);
    ASSERT_NE(w, nullptr);
    // +x turned by 90 degrees about y is -z; by the animated half turn it would be -x.
    EXPECT_NEAR(w->startPos.x, 10.f, 1e-4f);
    EXPECT_NEAR(w->startPos.y, 2.f, 1e-4f) << "the frame's world position";
    EXPECT_NEAR(w->startPos.z, -1.f, 1e-4f);
    EndEffect(&h);
    w = nullptr;
}
