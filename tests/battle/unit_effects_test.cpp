// Effects on battle units with the sample's own system effects (parsed from the sample source by
// the effect writer's reader): marks that follow their units, the chant and charge markers on
// their targets, effects on model frames (the script's frame put and the rules' frame effect),
// the script's run-ahead, the after-images a unit leaves, and the clears at action end and turn
// start.
#include "battle_fixture.h"
#include "grid_fixture.h"

#include "battle/battle_overlay.h"
#include "battle/damage_apply.h"
#include "battle/effect_apply.h"
#include "battle/unit_after_image.h"
#include "battle/unit_display.h"
#include "core/globals.h"
#include "field/camera.h"
#include "field/chr_sprite.h"
#include "render/effect_model.h"
#include "render/effect_work.h"
#include "render/obj_file.h"
#include "tools/effect_writer.h"
#include <cmath>

namespace {

constexpr float kEps = 1e-3f;

float Dist(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    const D3DXVECTOR3 d = a - b;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}
D3DXVECTOR3 Point(SBtObjWork* u) {
    D3DXVECTOR3 p;
    GetBtlUnitPos(&p, u);
    return p;
}
const CParticleOne* FirstOf(const CBattleEffect* w, int emitter) {
    for (const CParticleOne& p : w->particles)
        if ((p.flags & PARTICLE_IN_USE) && p.EmitterIndex() == emitter) return &p;
    return nullptr;
}
int InUse(const CBattleEffect* w) {
    int n = 0;
    for (const CParticleOne& p : w->particles)
        n += (p.flags & PARTICLE_IN_USE) ? 1 : 0;
    return n;
}

struct UnitFx : GridTest {
    std::vector<EffectSourceFile> files;

    void SetUp() override {
        GridTest::SetUp();
        std::ifstream f(KT4_SOURCE_DIR "/sample/effects/effects.txt");
        std::stringstream text;
        text << f.rdbuf();
        std::string why;
        ASSERT_TRUE(ParseEffectSource(text.str(), files, &why)) << why;
        // The system table as the game names it, filled from the sample's records.
        for (int i = 0; i < SYS_EFFECTS; ++i) {
            g_SysEffect[i] = nullptr;
            std::string name = g_SysEffectNames[i];
            if (name.size() < 4) continue;
            name.resize(name.size() - 4); // ".eff"
            for (EffectSourceFile& e : files)
                if (e.name == name) g_SysEffect[i] = &e.data;
        }
        ResetEffectWorks();
        ClearAfterImages();
        g_Camera.Reset();
        g_Battle.ClearScriptBlocks();
        g_Battle.m_dwFlags |= BATTLE_FLAG_LIVE;
        g_Battle.m_nPhase = PHASE_ACTION_RUN;
    }
    void TearDown() override {
        EndAllEffects();
        ResetEffectWorks();
        ClearAfterImages();
        for (SEffectData*& d : g_SysEffect)
            d = nullptr;
        for (SBtObjWork& u : ChrWork)
            for (auto& d : u.apEffectData)
                d = nullptr; // the sample's records belong to the fixture
        for (int i = 0; i < BT_UNIT_COUNT; ++i)
            ReleaseUnit(i);
        FreeXModel(-1);
        InitXModels();
        GridTest::TearDown();
    }
    int Sys(const char* name) const {
        for (int i = 0; i < SYS_EFFECTS; ++i)
            if (std::string(g_SysEffectNames[i]) == std::string(name) + ".eff") return i;
        ADD_FAILURE() << name;
        return 0;
    }
    SEffectData* Data(const char* name) { return g_SysEffect[Sys(name)]; }
    // Unit 0 runs main to its end (at most n frames); the number of frames run.
    int Run(const std::string& body, int n = 50) {
        PutScript(0, Asm(".entries main\nmain:\n" + body + "    end_thread\n"));
        g_BtDispWork[0].wLastMotion = BT_NO_MOTION;
        g_Battle.StartUnitScript(0, 0, 0, 0);
        int frames = 0;
        while (!g_Battle.IsScriptThreadIdle(0, 0) && frames < n) {
            g_Battle.RunScriptBlock(0, 0);
            ++frames;
        }
        return frames;
    }
    // A model with a chest frame at (2, 1.5, 3) and a foot frame at (2, 0, 3).
    static CObjFile* Model(D3DXVECTOR3 chest = {2, 1.5f, 3}, D3DXVECTOR3 foot = {2, 0, 3}) {
        CObjFile* m = new CObjFile;
        std::strcpy(m->root.szName, "root");
        D3DXMatrixIdentity(&m->root.mWorld);
        D3DXMatrixIdentity(&m->root.mStatic);
        m->root.children.resize(2);
        const char* names[2] = {"Frame147_chest", "Frame_foot"};
        const D3DXVECTOR3 at[2] = {chest, foot};
        for (int k = 0; k < 2; ++k) {
            CObjFrame& c = m->root.children[k];
            std::strcpy(c.szName, names[k]);
            D3DXMatrixTranslation(&c.mWorld, at[k].x, at[k].y, at[k].z);
            D3DXMatrixIdentity(&c.mStatic);
        }
        return m;
    }
};

// A mark started on a unit (the condition marks, the turn bonus's heal) moves with the unit and
// so do its particles; the dust of a footstep stays where it rose.
TEST_F(UnitFx, MarksFollowTheirUnitsAndDustStays) {
    struct Case {
        const char* effect;
        bool follows;
    } cases[] = {{"condition\\stone", true},
                 {"condition\\poison", true},
                 {"condition\\death", true},
                 {"battle\\sysheal0", true},
                 {"map\\snddst0", false}};
    for (const Case& c : cases) {
        SBtObjWork* u = Unit(0, SIDE_PARTY, 4, 4);
        const D3DXVECTOR3 from = Point(u);
        const EffectHandle h = BtStartUnitEffect(Sys(c.effect), u, 1.0f);
        CBattleEffect* w = GetEffectWork(h);
        ASSERT_NE(w, nullptr) << c.effect;
        EXPECT_LT(Dist(w->curPos, from), kEps) << c.effect << ": started on the unit";
        UpdateEffects(30);
        SetUnitPos(u, 10, 0, 7);
        const D3DXVECTOR3 to = Point(u);
        UpdateEffects(30);
        ASSERT_GT(InUse(w), 0) << c.effect;
        const D3DXVECTOR3 at = c.follows ? to : from, away = c.follows ? from : to;
        EXPECT_LT(Dist(w->curPos, at), kEps) << c.effect;
        for (const CParticleOne& p : w->particles) {
            if (!(p.flags & PARTICLE_IN_USE)) continue;
            EXPECT_LT(Dist(p.worldPos, at), Dist(p.worldPos, away)) << c.effect;
        }
        BtEndEffect(h);
        EXPECT_EQ(GetEffectWork(h), nullptr);
    }
}

// During the action a single-target marker stands under its target wherever the target goes,
// and ends when the target is down, vanished or gone; outside the action it is left alone.
TEST_F(UnitFx, AreaMarkersStayOnTheirTargetAndEndWithIt) {
    struct Case {
        const char* what;
        void (*gone)(SBtObjWork*);
    } cases[] = {
        {"down", [](SBtObjWork* t) { t->stLive.dwHp = 0; }},
        {"vanished", [](SBtObjWork* t) { t->dwCondMask |= CONDITION_VANISH; }},
        {"left the board", [](SBtObjWork* t) { t->wFlags |= UNIT_EMPTY; }},
    };
    for (const Case& c : cases) {
        SBtObjWork* a = Unit(0, SIDE_PARTY, 4, 4, 0.5f, ACT_MELEE);
        SBtObjWork* t = Unit(8, SIDE_ENEMY, 5, 4);
        a->awTarget[0] = 8, a->byTargetCount = 1;
        g_Battle.ShowAreaMarker(a, t, true);
        const EffectHandle h = a->hAriaEffect;
        CBattleEffect* w = GetEffectWork(h);
        ASSERT_NE(w, nullptr) << c.what;
        EXPECT_EQ(w->data, g_SysEffect[BT_EFFECT_AREA_FLAG]);

        const D3DXVECTOR3 put = w->curPos;
        EXPECT_NEAR(put.x, t->pDisp->vPos[0], kEps);
        g_Battle.m_nPhase = PHASE_AFTER_ACTION;
        SetUnitPos(t, 7, 0, 9);
        g_Battle.UpdateAreaMarkers();
        EXPECT_LT(Dist(w->curPos, put), kEps) << "outside the action the marker stays";

        g_Battle.m_nPhase = PHASE_ACTION_RUN;
        g_Battle.UpdateAreaMarkers();
        UpdateEffects(30);
        EXPECT_NEAR(w->curPos.x, t->pDisp->vPos[0], kEps) << c.what;
        EXPECT_NEAR(w->curPos.z, t->pDisp->vPos[2], kEps) << c.what;
        EXPECT_NEAR(w->curPos.y, 0.1f, kEps);
        EXPECT_NEAR(w->mTrans._41, t->pDisp->vPos[0], kEps)
            << "the drawn place, not only the field";

        c.gone(t);
        g_Battle.UpdateAreaMarkers();
        EXPECT_EQ(static_cast<EffectHandle>(a->hAriaEffect), 0) << c.what;
        EXPECT_EQ(GetEffectWork(h), nullptr) << c.what << ": the marker ended";
        ResetAllUnits();
        ResetAllDispWork();
    }
}

// A line marker lies from its unit toward the aimed cell (shape 12) or unit (shape 3): it is
// turned about the vertical, so its length (local z) points at the aim on the floor.
TEST_F(UnitFx, LineMarkersTurnTowardTheirAim) {
    SBtObjWork* a = Unit(0, SIDE_PARTY, 4, 4, 0.5f, ACT_LINE);
    a->nTargetX = 10, a->nTargetY = 4;
    g_Battle.ShowAreaMarker(a, nullptr, true);
    CBattleEffect* w = GetEffectWork(a->hAriaEffect);
    ASSERT_NE(w, nullptr);
    auto axis = [&] {
        const D3DXVECTOR3 z(0, 0, 1);
        D3DXVECTOR3 out;
        D3DXVec3TransformNormal(&out, &z, &w->mRot);
        return out;
    };
    const float dx = 10.5f - a->pDisp->vPos[0], dz = 4.5f - a->pDisp->vPos[2];
    const float n = std::sqrt(dx * dx + dz * dz);
    D3DXVECTOR3 v = axis();
    EXPECT_NEAR(v.x, dx / n, kEps);
    EXPECT_NEAR(v.y, 0.0f, kEps) << "lying on the floor, not tilted up";
    EXPECT_NEAR(v.z, dz / n, kEps);
    EXPECT_NEAR(w->curPos.x, a->pDisp->vPos[0], kEps) << "it starts at its unit";

    a->nTargetX = 4, a->nTargetY = 12; // the aim moves behind
    g_Battle.UpdateAreaMarkers();
    v = axis();
    const float ex = 4.5f - a->pDisp->vPos[0], ez = 12.5f - a->pDisp->vPos[2];
    const float m = std::sqrt(ex * ex + ez * ez);
    EXPECT_NEAR(v.x, ex / m, kEps);
    EXPECT_NEAR(v.y, 0.0f, kEps);
    EXPECT_NEAR(v.z, ez / m, kEps);
}

// effect_put_frame puts its effect on the named frame of the attached unit's model, or of X-model
// slot 0, the offset turned by the frame; the particles stand there, not on another frame.
TEST_F(UnitFx, PutFrameStandsOnTheNamedFrame) {
    Unit(0, SIDE_PARTY, 4, 4);
    SBtObjWork* t = Unit(8, SIDE_ENEMY, 2, 3);
    g_BtDispWork[8].apModel[0] = Model();
    CObjFile* x = Model({-3, 1, 6}, {-3, 0, 6});
    g_XModelWork[0].model = x;
    const int slot = Sys("battle\\damage0");
    struct Case {
        int attach;
        const char* frame;
        D3DXVECTOR3 at;
    } cases[] = {
        {8, "Frame147_chest", {2, 1.5f + 0.5f, 3}},
        {8, "Frame_foot", {2, 0.5f, 3}},
        {239, "Frame147_chest", {-3, 1.5f, 6}}, // X-model 0
    };
    for (const Case& c : cases) {
        Run("    effect_put_frame -1, " + std::to_string(c.attach) + ", \"" + c.frame + "\", " +
            std::to_string(slot) + ", 0, 500, 0, 0, 0, 0, 1000, 1000, 1000, 3\n");
        CBattleEffect* w = GetEffectWork(ChrWork[0].ahEffect[3]);
        ASSERT_NE(w, nullptr) << c.frame;
        const CObjFrame* want =
            c.attach == 239 ? &x->root.children[0] : FindBtlModelFrame(8, c.frame);
        EXPECT_EQ(w->frame, want) << c.frame;
        EXPECT_EQ(w->caster, &ChrWork[0]);
        EXPECT_LT(Dist(w->curPos, c.at), kEps) << c.frame << " " << c.attach;
        const CParticleOne* p = FirstOf(w, 0);
        ASSERT_NE(p, nullptr);
        EXPECT_LT(Dist(p->worldPos, c.at), kEps) << "the flash stands on the frame";
        EndEffect(&ChrWork[0].ahEffect[3].v);
    }
    // A scale of -1 is the attached unit's body; a frame the model lacks puts nothing on a frame.
    t->fRadius = 0.75f;
    Run("    effect_put_frame -1, 8, \"Frame_foot\", " + std::to_string(slot) +
        ", 0, 0, 0, 0, 0, 0, -1, 1000, -1, 4\n");
    CBattleEffect* w = GetEffectWork(ChrWork[0].ahEffect[4]);
    ASSERT_NE(w, nullptr);
    EXPECT_FLOAT_EQ(w->scale.x, 2.5f);
    EXPECT_FLOAT_EQ(w->scale.y, 1.0f);
    EXPECT_FLOAT_EQ(w->scale.z, 2.5f);
    Run("    effect_put_frame -1, 8, \"Frame_none\", " + std::to_string(slot) +
        ", 0, 0, 0, 0, 0, 0, 1000, 1000, 1000, 5\n");
    CBattleEffect* loose = GetEffectWork(ChrWork[0].ahEffect[5]);
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(loose->frame, nullptr);
    EXPECT_LT(Dist(loose->curPos, Point(t)), kEps) << "without the frame: on the unit";
}

// An effect put by the script (effect_put) on a unit stands at the unit plus the offset, not at
// the board's corner.
TEST_F(UnitFx, PutOnAUnitStandsAtTheUnit) {
    Unit(0, SIDE_PARTY, 4, 4);
    SBtObjWork* t = Unit(8, SIDE_ENEMY, 9, 6);
    Run("    effect_put 1, self, 8, " + std::to_string(Sys("battle\\damage0")) +
        ", 0, 250, 0, 0, 0, 0, 1000, 1000, 1000, 2\n");
    CBattleEffect* w = GetEffectWork(ChrWork[0].ahEffect[2]);
    ASSERT_NE(w, nullptr);
    const D3DXVECTOR3 want = Point(t) + D3DXVECTOR3(0, 0.25f, 0);
    EXPECT_LT(Dist(w->curPos, want), kEps);
}

// The unit's point already holds its model offset: mode 0, and a frame put whose frame is
// missing, stand at that point plus the script's offset, with the model offset counted once.
TEST_F(UnitFx, PutOnAUnitCountsItsModelOffsetOnce) {
    Unit(0, SIDE_PARTY, 4, 4);
    SBtObjWork* t = Unit(8, SIDE_ENEMY, 9, 6);
    t->pDisp->vOffset[0] = 0.5f, t->pDisp->vOffset[1] = 1.0f, t->pDisp->vOffset[2] = -0.25f;
    UpdateUnitDisplay(0.0f);
    const D3DXVECTOR3 point = Point(t);
    ASSERT_LT(Dist(point, D3DXVECTOR3(9.5f, 1.0f, 5.75f)), kEps) << "the point holds the offset";
    const std::string slot = std::to_string(Sys("battle\\damage0"));
    Run("    effect_put 0, self, 8, " + slot + ", 0, 250, 0, 0, 0, 0, 1000, 1000, 1000, 2\n" +
        "    effect_put_frame -1, 8, \"Frame_none\", " + slot +
        ", 0, 250, 0, 0, 0, 0, 1000, 1000, 1000, 3\n");
    const D3DXVECTOR3 want = point + D3DXVECTOR3(0, 0.25f, 0);
    for (int h : {2, 3}) {
        CBattleEffect* w = GetEffectWork(ChrWork[0].ahEffect[h]);
        ASSERT_NE(w, nullptr) << h;
        EXPECT_LT(Dist(w->curPos, want), kEps) << "handle " << h << " at (" << w->curPos.x << ", "
                                               << w->curPos.y << ", " << w->curPos.z << ")";
    }
}

// Mode 1 puts on the ground under the unit: only the model offset's x and z count, also while
// the effect follows the unit. A scale of -1 takes the attached unit's display scale on that
// axis; with no unit, mode 2 reads the offset as a point of the 640 x 480 screen.
TEST_F(UnitFx, PutModesGroundScaleAndScreenPoint) {
    Unit(0, SIDE_PARTY, 4, 4);
    SBtObjWork* t = Unit(8, SIDE_ENEMY, 9, 6);
    t->pDisp->vOffset[0] = 0.5f, t->pDisp->vOffset[1] = 1.0f, t->pDisp->vOffset[2] = -0.25f;
    t->pDisp->vScale[0] = 1.5f, t->pDisp->vScale[1] = 2.5f, t->pDisp->vScale[2] = 0.75f;
    UpdateUnitDisplay(0.0f);
    const D3DXVECTOR3 point = Point(t);
    const std::string slot = std::to_string(Sys("battle\\damage0"));
    const INT w0 = g_nScreenWidth, h0 = g_nScreenHeight;
    g_nScreenWidth = 1280, g_nScreenHeight = 960;
    Run("    effect_put 1, self, 8, " + slot + ", 0, 250, 0, 0, 0, 0, -1, 1000, -1, 2\n" +
        "    effect_put 2, self, 253, " + slot +
        ", 320000, 120000, 0, 0, 0, 0, 1000, 1000, 1000, 3\n");
    g_nScreenWidth = w0, g_nScreenHeight = h0;
    CBattleEffect* ground = GetEffectWork(ChrWork[0].ahEffect[2]);
    ASSERT_NE(ground, nullptr);
    const D3DXVECTOR3 want = point + D3DXVECTOR3(0, 0.25f - 1.0f, 0);
    EXPECT_LT(Dist(ground->curPos, want), kEps)
        << "at (" << ground->curPos.x << ", " << ground->curPos.y << ", " << ground->curPos.z
        << ")";
    EXPECT_FLOAT_EQ(ground->scale.x, 1.5f);
    EXPECT_FLOAT_EQ(ground->scale.y, 1.0f);
    EXPECT_FLOAT_EQ(ground->scale.z, 0.75f);
    ground->flags |= EFFECT_FLAG_FOLLOW; // a following put keeps to the ground as the unit moves
    SetUnitPos(t, 10.0f, 0.0f, 7.0f);
    UpdateUnitDisplay(0.0f);
    ground->UpdateMatrix(false);
    EXPECT_LT(Dist(ground->curPos, Point(t) + D3DXVECTOR3(0, -0.75f, 0)), kEps);
    CBattleEffect* screen = GetEffectWork(ChrWork[0].ahEffect[3]);
    ASSERT_NE(screen, nullptr);
    EXPECT_LT(Dist(screen->posArg, D3DXVECTOR3(640.0f, 240.0f, 0)), kEps)
        << screen->posArg.x << ", " << screen->posArg.y;
}

// A put into a handle that still holds an effect lets that one die out (its particles finish)
// and the handle takes the new one; a put with no handle leaves the handle's effect alone.
TEST_F(UnitFx, APutIntoAHeldHandleLetsTheOldEffectDieOut) {
    Unit(0, SIDE_PARTY, 4, 4);
    const std::string slot = std::to_string(Sys("battle\\damage0"));
    auto put = [&](int handle) {
        return "    effect_put 1, self, self, " + slot + ", 0, 0, 0, 0, 0, 0, 1000, 1000, 1000, " +
               std::to_string(handle) + "\n";
    };
    auto finishing = [](const CBattleEffect* w) {
        int n = 0, all = 0;
        for (const CParticleOne& p : w->particles)
            if (p.flags & PARTICLE_IN_USE) ++all, n += p.finishing != 0;
        return all > 0 && n == all;
    };
    Run(put(1));
    CBattleEffect* first = GetEffectWork(ChrWork[0].ahEffect[1]);
    ASSERT_NE(first, nullptr);
    ASSERT_FALSE(finishing(first));
    Run(put(255));
    EXPECT_FALSE(finishing(first)) << "no handle: the held effect plays on";
    EXPECT_EQ(GetEffectWork(ChrWork[0].ahEffect[1]), first);
    Run(put(1));
    CBattleEffect* second = GetEffectWork(ChrWork[0].ahEffect[1]);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first) << "the handle holds the new effect";
    EXPECT_TRUE(first->flags != 0 && finishing(first)) << "the old one dies out";
    EXPECT_FALSE(finishing(second));
}

// effect_run_ahead advances the self unit's effect by its time before the effect is seen, and
// yields; a handle that holds nothing lets the script go on.
TEST_F(UnitFx, RunAheadAdvancesTheHandlesEffect) {
    Unit(0, SIDE_PARTY, 4, 4);
    const std::string slot = std::to_string(Sys("battle\\damage0"));
    const std::string put =
        "    effect_put 1, self, self, " + slot + ", 0, 0, 0, 0, 0, 0, 1000, 1000, 1000, 1\n";
    Run(put + "    effect_run_ahead 1, 200\n");
    CBattleEffect* w = GetEffectWork(ChrWork[0].ahEffect[1]);
    ASSERT_NE(w, nullptr);
    const CParticleOne* p = FirstOf(w, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_NEAR(p->age, 200.0f, 0.01f);
    // half of its 400 ms cycle: scale half way from 0.5 to 2
    EXPECT_NEAR(p->scale.x, 1.25f, 0.01f);
    // It yields (a frame each), also on handles that hold nothing or name no handle.
    EXPECT_EQ(Run("    effect_run_ahead 7, 500\n    effect_run_ahead 30, 500\n"), 2);
    EXPECT_NEAR(p->age, 200.0f, 0.01f) << "other handles' run-aheads leave it";
}

// The rules' frame effect (the boss's change of look, CALLC 24) stands on the frame of the
// unit's model, with the unit's own effect data unless it is given one.
TEST_F(UnitFx, FrameEffectStandsOnTheFrame) {
    SBtObjWork* t = Unit(8, SIDE_ENEMY, 2, 3);
    g_BtDispWork[8].apModel[0] = Model();
    EXPECT_EQ(BtFrameEffect(t, "Frame147_chest"), 0) << "no effect data of its own";
    t->apEffectData[0] = Data("battle\\exok");
    EffectHandle h = BtFrameEffect(t, "Frame147_chest");
    CBattleEffect* w = GetEffectWork(h);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->data, Data("battle\\exok"));
    EXPECT_LT(Dist(w->curPos, D3DXVECTOR3(2, 1.5f, 3)), kEps);
    h = BtFrameEffect(t, "Frame_foot", Data("battle\\damage0"), 1.7f);
    w = GetEffectWork(h);
    ASSERT_NE(w, nullptr);
    EXPECT_LT(Dist(w->curPos, D3DXVECTOR3(2, 0, 3)), kEps);
    EXPECT_FLOAT_EQ(w->scale.x, 1.7f);
    EXPECT_EQ(BtFrameEffect(t, "Frame_none"), 0);

    // CALLC 24 on a unit with condition bit 0x10000 puts it on "Frame200_chest_02".
    SBtObjWork* a = Unit(0, SIDE_PARTY, 4, 4);
    CObjFile* m = Model();
    std::strcpy(m->root.children[0].szName, "Frame200_chest_02");
    g_BtDispWork[0].apModel[0] = m;
    a->apEffectData[0] = Data("battle\\exok");
    auto count = [] {
        int n = 0;
        for (const CBattleEffect& e : g_BattleEffect)
            n += (e.flags & EFFECT_FLAG_ACTIVE) && e.frame ? 1 : 0;
        return n;
    };
    const int before = count();
    Run("    CALLC 24, 0, 0, 0, 0\n");
    EXPECT_EQ(count(), before) << "without the condition nothing starts";
    SetCondition(a, 0, 0x10000, 3, 0);
    ASSERT_GE(FindCondition(a, 0x10000), 0);
    Run("    CALLC 24, 0, 0, 0, 0\n");
    EXPECT_EQ(count(), before + 1);
}

// afterimage_on makes the unit leave a fading copy of itself every interval: pattern, place and
// colour of that moment; afterimage_off stops it. A model unit leaves none.
TEST_F(UnitFx, AfterImagesAreLeftEveryIntervalAndFade) {
    SBtObjWork* u = Unit(0, SIDE_PARTY, 4, 4);
    SBtDispWork& d = *u->pDisp.v;
    g_Battle.m_nChipCache = 1;
    d.awChipIndex[0] = 0; // chip cache entry 0
    d.adwColor[0] = 0xFF80C0FF;
    Run("    afterimage_on 100, 300\n");
    const float yaw = GetCameraYaw();
    ASSERT_TRUE(std::isfinite(yaw));
    d.fFacing = yaw + 90.0f;
    d.vOffset[1] = 0.25f;
    ASSERT_EQ(d.wAfterImageInterval, 100);
    SActorRecord probe;
    ASSERT_TRUE(GetBtlUnitActorImage(0, &probe));
    EXPECT_EQ(probe.wChipBase, GetBtChipBase(0));
    UpdateUnitDisplay(10);
    ASSERT_EQ(CountAfterImages(), 1) << "the first at once";
    const SActorRecord* img = nullptr;
    for (const SActorRecord& s : g_ChrAfterImages)
        if (!(s.wFlags & 0x0080)) img = &s;
    ASSERT_NE(img, nullptr);
    EXPECT_FLOAT_EQ(img->vPos[0], d.vPos[0]);
    EXPECT_FLOAT_EQ(img->vPos[1], d.vPos[1] + 0.25f);
    EXPECT_EQ(GetChrPattern(img, 0, GetCameraYaw()), GetBtlUnitPattern(&d, GetCameraYaw()))
        << "the pattern of the moment, kept";
    EXPECT_EQ(img->dwColor0 & 0x00FFFFFF, 0x0080C0FFu);
    SetUnitPos(u, 8, 0, 8);
    d.fFacing = yaw + 270.0f;
    EXPECT_NE(GetChrPattern(img, 0, GetCameraYaw()), GetBtlUnitPattern(&d, GetCameraYaw()))
        << "the copy does not turn with the unit";
    UpdateUnitDisplay(50);
    EXPECT_EQ(CountAfterImages(), 1);
    UpdateUnitDisplay(60);
    EXPECT_EQ(CountAfterImages(), 2) << "one every 100 ms";
    UpdateAfterImages(150);
    const DWORD alpha = img->dwColor0 >> 24;
    EXPECT_GT(alpha, 0u);
    EXPECT_LT(alpha, 255u) << "fading";
    UpdateAfterImages(400);
    EXPECT_EQ(CountAfterImages(), 0) << "each fades out in 300 ms";

    Run("    afterimage_off\n");
    UpdateUnitDisplay(500);
    EXPECT_EQ(CountAfterImages(), 0);
    d.wDispFlags2 |= DISP2_HAS_MODELS;
    EXPECT_FALSE(GetBtlUnitActorImage(0, &probe));
}

// The guarded byte holds for the rest of the action that met the guard, not for later actions;
// the no-reaction bytes are cleared at every turn start.
TEST_F(UnitFx, ActionEndAndTurnStartClearTheirBytes) {
    SBtObjWork* a = Unit(0, SIDE_PARTY, 4, 4);
    SBtObjWork* t = Unit(8, SIDE_ENEMY, 5, 4);
    t->bGuarded = 1;
    a->abyNoReaction[8] = 1;
    a->bGuarded = 1;
    EndActionEffects();
    EXPECT_EQ(t->bGuarded, 0);
    EXPECT_EQ(a->bGuarded, 0);
    EXPECT_EQ(a->abyNoReaction[8], 1) << "the action end leaves the turn's bytes";

    // The knock-out reactions' first step runs it after every action.
    t->bGuarded = 1;
    g_Battle.m_nPhase = PHASE_KNOCK_OUT_REACTION;
    g_Battle.m_nStep = 0;
    g_Battle.PhaseKnockOutReaction();
    EXPECT_EQ(t->bGuarded, 0);

    // A passive craft (phase 47) hits after that; the turn start clears its guards too.
    t->bGuarded = 1;
    g_Battle.m_nActor = -1;
    g_Battle.PhaseTurnStart();
    EXPECT_EQ(a->abyNoReaction[8], 0);
    EXPECT_EQ(t->bGuarded, 0);
}

} // namespace

namespace {

// Alto's attack in the sample battle leaves after-images along its leap and stops leaving them
// at the hit; the images fade out after it.
TEST_F(SampleBattle, TheSampleAttackLeavesAfterImagesThatFade) {
    ASSERT_TRUE(Enter());
    ClearAfterImages();
    SBtObjWork* alto = nullptr;
    int enemy = -1;
    for (int i = 0; i < BT_SIDE_UNITS; ++i) {
        SBtObjWork& u = ChrWork[i];
        if (!IsUnitPresent(u)) continue;
        if (u.dwMotionId == 0x300200) alto = &u;
        if (i >= 8 && enemy < 0) enemy = i;
    }
    ASSERT_NE(alto, nullptr);
    ASSERT_GE(enemy, 8);
    alto->awTarget[0] = static_cast<WORD>(enemy), alto->byTargetCount = 1;
    const float step = 33.333332f;
    g_FrameTimer.m_fStepTime = step;
    const int slot = alto->wNo;
    g_Battle.StartUnitScript(slot, 5, 0, 0); // the attack
    int most = 0, frames = 0;
    while (!g_Battle.IsScriptThreadIdle(slot, 0) && frames < 300) {
        g_Battle.RunScriptBlock(slot, 0);
        UpdateUnitDisplay(step);
        UpdateAfterImages(step);
        most = std::max(most, CountAfterImages());
        ++frames;
    }
    EXPECT_TRUE(g_Battle.IsScriptThreadIdle(slot, 0)) << "the attack ends";
    EXPECT_GE(most, 2) << "images along the leap";
    EXPECT_EQ(alto->pDisp->wAfterImageInterval, 0) << "none after the hit";
    for (int k = 0; k < 10; ++k)
        UpdateAfterImages(step);
    EXPECT_EQ(CountAfterImages(), 0);
}

} // namespace
