// Effects drawn on a real device from the sample archives with the game's vertex shaders, read
// back: every shape kind and every sample effect at a set time puts light where it stands, and
// the ribbon and the shape tables keep their exact geometry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/archive.h"
#include "core/globals.h"
#include "core/system.h"
#include "core/work_area.h"
#include "core/game_state.h"
#include "field/lights.h"
#include "field/scene_color.h"
#include "render/default_state.h"
#include "render/device_mngr.h"
#include "render/device_objects.h"
#include "render/effect_data.h"
#include "render/effect_shapes.h"
#include "render/effect_work.h"
#include "render/obj_file.h"
#include "render/x3_format.h"
#include "field/camera.h"
#include "ui/capture.h"
#include "render/particle_trail.h"
#include "render/state_cache.h"
#include "render/texture_cache.h"
#include "tests/render/sample_device_fixture.h"
#include "tools/effect_writer.h"

namespace {

constexpr int W = 160, H = 120;

struct EffectDraw : SampleDeviceFixture {
    struct SBox {
        int x0, y0, x1, y1; // the lit pixels' bounds of the last draw (x1 < 0: none)
    } box = {0, 0, -1, -1};
    // Where a world point lands on the test screen.
    static void Project(float x, float y, float z, float* sx, float* sy) {
        D3DXVECTOR3 p(x, y, z), o;
        D3DXVec3TransformCoord(&o, &p, &g_mViewProj);
        *sx = (o.x + 1) * 0.5f * W, *sy = (1 - o.y) * 0.5f * H;
    }
    void (*saved)(int, CParticleOne*) = nullptr;

    void SetUp() override {
        OpenSampleDevice(W, H);
        if (HasFatalFailure()) return;
        g_nScreenWidth = W, g_nScreenHeight = H;
        g_Viewport = {0, 0, W, H, 0, 1};
        SetDefaultRenderStates();
        InitPrimitiveDraw();
        InitEffectMngr();
        ResetEffectWorks();
        SeedRandom(7);
        saved = g_pfnQueueEffectParticle;
        g_pfnQueueEffectParticle = nullptr; // every particle drawn at once
        D3DXVECTOR3 eye(0, 1, -5), at(0, 0.5f, 0), up(0, 1, 0);
        D3DXMatrixLookAtLH(&g_mView, &eye, &at, &up);
        D3DXMatrixPerspectiveFovLH(&g_mProjection, 0.8f, float(W) / float(H), 0.5f, 200.f);
        D3DXMatrixMultiply(&g_mViewProj, &g_mView, &g_mProjection);
    }

    void TearDown() override {
        g_pfnQueueEffectParticle = saved;
        EndAllEffects();
        ReleaseEffectMngr();
        ResetEffectWorks();
        CloseSampleDevice();
        D3DXMatrixIdentity(&g_mView);
        D3DXMatrixIdentity(&g_mProjection);
    }

    // Plays one effect at the origin for ms and draws it: the lit pixels.
    // With peak, the brightest red, green and blue read back.
    int DrawAt(const char* name, float ms, EffectHandle* keep = nullptr, int* peak = nullptr) {
        SEffectData* d = nullptr;
        EXPECT_TRUE(LoadEffect(&d, name, false)) << name;
        if (!d) return -1;
        EffectHandle h = 0;
        D3DXVECTOR3 pos(0, 0, 0), rot(0, 0, 0), one(1, 1, 1);
        EXPECT_NE(PutEffectAt(&h, nullptr, &pos, nullptr, nullptr, &rot, &one, nullptr, d, nullptr,
                              0, 0, false),
                  nullptr)
            << name;
        for (float t = 0; t < ms; t += 10.f)
            UpdateEffects(10.f);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0);
        dev->BeginScene();
        DrawEffects(false);
        DrawTrails();
        dev->EndScene();
        std::vector<uint32_t> px = Read();
        int lit = 0;
        box = {W, H, -1, -1};
        for (int i = 0; i < int(px.size()); ++i) {
            const uint32_t c = px[size_t(i)];
            if (c & 0xFFFFFF) {
                ++lit;
                box.x0 = std::min(box.x0, i % W), box.x1 = std::max(box.x1, i % W);
                box.y0 = std::min(box.y0, i / W), box.y1 = std::max(box.y1, i / W);
            }
            for (int i = 0; peak && i < 3; ++i)
                peak[i] = std::max(peak[i], int(c >> (16 - 8 * i) & 0xFF));
        }
        if (keep) {
            *keep = h; // the work and its data stay
        } else {
            EndEffect(&h);
            CEffectMngr::Release(&d);
        }
        return lit;
    }
};

} // namespace

TEST_F(EffectDraw, EveryShapeKindDraws) {
    for (int k = 0; k <= 18; ++k) {
        char name[32];
        std::snprintf(name, sizeof(name), "shape%02d", k);
        int lit = DrawAt(name, 100.f);
        EXPECT_GT(lit, 20) << name << (k == 10 ? ": the sample's model emitter" : "");
        if (k == 14) {
            EXPECT_GT(lit, W * H / 2) << "the screen quad covers the screen";
        }
    }
}

// Where the shapes stand: the lit pixels' bounds against the projection of their geometry. The
// flat rings lie in y = 0 (kind 9 with outer size 2; kind 18 with outer size 1 grown by k = 1 on
// each radius, so its outer radius is 1.5); the quad and the model emitter's 1 x 1 panel span
// their two corners.
TEST_F(EffectDraw, ShapesLightThePixelsTheirGeometryCovers) {
    const struct {
        const char* name;
        float x0, y0, z0, x1, y1, z1; // the world corners of the extremes (left-top, right-bottom)
        int tolerance;
    } cases[] = {{"shape00", -0.5f, 0.5f, 0, 0.5f, -0.5f, 0, 2},
                 {"shape10", -0.5f, 0.5f, 0, 0.5f, -0.5f, 0, 2}, // the sample panel model
                 {"shape09", -1.f, 0, 1.f, 1.f, 0, -1.f, 3},
                 {"shape18", -1.5f, 0, 1.5f, 1.5f, 0, -1.5f, 3}};
    for (const auto& c : cases) {
        ASSERT_GT(DrawAt(c.name, 100.f), 20) << c.name;
        float ax, ay, bx, by, lx, rx, ty, byy;
        Project(c.x0, c.y0, c.z0, &ax, &ay);
        Project(c.x1, c.y1, c.z1, &bx, &by);
        // The rings' left and right come from the x ends, their top and bottom from the z ends.
        Project(c.x0, c.y0, 0, &lx, &ay);
        Project(c.x1, c.y1, 0, &rx, &by);
        Project(0, c.y0, c.z0, &ax, &ty);
        Project(0, c.y1, c.z1, &bx, &byy);
        if (c.z0 == 0) ty = ay, byy = by;
        EXPECT_NEAR(box.x0, lx, c.tolerance) << c.name << " left";
        EXPECT_NEAR(box.x1, rx, c.tolerance) << c.name << " right";
        EXPECT_NEAR(box.y0, ty, c.tolerance) << c.name << " top";
        EXPECT_NEAR(box.y1, byy, c.tolerance) << c.name << " bottom";
    }
    // Nothing lights beyond the ring of kind 18: the row through its centre is dark past the
    // outer edge and lit just inside it.
    DrawAt("shape18", 100.f);
    float cx, cy, ex, ey;
    Project(0, 0, 0, &cx, &cy);
    Project(1.5f, 0, 0, &ex, &ey);
    EXPECT_LE(box.x1, int(ex) + 2) << "k, not more";
    EXPECT_GE(box.x1, int(ex) - 2)
        << "k, not k / 2 (the ring would end near " << (cx + (ex - cx) * 2 / 3) << ")";
}

TEST_F(EffectDraw, EverySampleSystemEffectDrawsAtASetTime) {
    for (int i = BATTLE_SYS_EFFECTS; i < SYS_EFFECTS; ++i) {
        if (!g_SysEffectNames[i][0]) continue;
        EXPECT_GT(DrawAt(g_SysEffectNames[i], 200.f), 20) << g_SysEffectNames[i];
    }
    EXPECT_GT(DrawAt("vlglow", 1000.f), 20);
}

TEST_F(EffectDraw, HiddenAndCulledWorksDrawNothing) {
    EffectHandle h = 0;
    EXPECT_GT(DrawAt("shape03", 50.f, &h), 20);
    HideEffect(&h);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
    dev->BeginScene();
    DrawEffects(false);
    dev->EndScene();
    std::vector<uint32_t> px = Read();
    for (uint32_t c : px)
        ASSERT_EQ(c & 0xFFFFFF, 0u);
    ShowEffect(&h);
    CBattleEffect* w = GetEffectWork(h);
    ASSERT_NE(w, nullptr);
    w->curPos = D3DXVECTOR3(0, 0, -50); // behind the eye
    w->cullRadius = 3;
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
    dev->BeginScene();
    DrawEffects(false);
    dev->EndScene();
    px = Read();
    for (uint32_t c : px)
        ASSERT_EQ(c & 0xFFFFFF, 0u);
}

TEST(EffectShapes, TablesAndRibbonGeometry) {
    InitPrimitiveDraw();
    EXPECT_FLOAT_EQ(g_SphereTable[0][0][1], -0.5f);
    EXPECT_NEAR(g_SphereTable[6][0][1], 0.f, 1e-6f);
    EXPECT_FLOAT_EQ(g_SphereTable[12][0][1], 0.5f);
    EXPECT_NEAR(g_CylinderTable[1][6][0], -0.5f, 1e-6f) << "360 - 90 degrees";
    for (const D3DXVECTOR3& v : g_vRandomOffset)
        EXPECT_LE(std::fabs(v.x), 0.4f + 1e-6f);

    // No device: the drawers still build their vertices.
    const SShapeVertex* v;
    D3DXVECTOR3 from(0, 0, 0), to(30, 0, 0), a(0, -0.5f, 0), b(0, 0.5f, 0);
    DrawRibbon(&from, &to, &a, &b, 0, 0, 1, 1, 0xFFFFFFFF, 0, 0, 0, 0, 0, 0, false);
    ASSERT_EQ(GetLastRibbonVertices(&v), 48) << "23 segments for a ribbon over 22 units";
    EXPECT_NEAR(v[2].x, 30.f / 23.f, 1e-4f);
    EXPECT_FLOAT_EQ(v[46].x, 30.f);
    EXPECT_FLOAT_EQ(v[46].u, 1.f);
    to = D3DXVECTOR3(0, 0, 2.5f);
    DrawRibbon(&from, &to, &a, &b, 0, 0, 1, 1, 0xFFFFFFFF, 0, 0, 0, 1.f, 0, 0, true);
    ASSERT_EQ(GetLastRibbonVertices(&v), 8) << "unit segments and a shorter last one";
    EXPECT_NEAR(v[4].z, 2.f, 1e-4f) << "section 2 (the last but one) never jitters";
    EXPECT_FLOAT_EQ(v[6].z, 2.5f);
    DrawRibbon(&from, &from, &a, &b, 0, 0, 1, 1, 0xFFFFFFFF, 0, 0, 0, 0, 0, 0, false);
    EXPECT_EQ(GetLastRibbonVertices(&v), 0) << "a zero-length ribbon is skipped";
}

// The light at a particle (an effect record outside the cache: it plays untextured): the scene
// colour per channel, the sun's colour scale and the lantern around the camera target adding
// light near it; the scene colour comes back after the draw.
TEST_F(EffectDraw, SceneColourMapLightsAndLanternTintParticles) {
    std::vector<EffectSourceFile> files;
    std::string why;
    ASSERT_TRUE(ParseEffectSource(R"(
effect grey
emitter 0
  kind 0
  p -1 1 0 1 -1 0
  uv 0 0 1 1
  key scale 0 0 1 1 1 1 1 1
  color1 0 0 255 160 160 160
)",
                                  files, &why))
        << why;
    SEffectData& d = files[0].data;
    auto peakOf = [&](int* peak) {
        EffectHandle h = 0;
        D3DXVECTOR3 pos(0, 0.5f, 0), rot(0, 0, 0), one(1, 1, 1);
        ASSERT_NE(PutEffectAt(&h, nullptr, &pos, nullptr, nullptr, &rot, &one, nullptr, &d, nullptr,
                              0, 0, false),
                  nullptr);
        UpdateEffects(10.f);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0);
        dev->BeginScene();
        DrawEffects(false);
        dev->EndScene();
        for (uint32_t c : Read())
            for (int i = 0; i < 3; ++i)
                peak[i] = std::max(peak[i], int(c >> (16 - 8 * i) & 0xFF));
        EndEffect(&h);
    };
    InitSceneColor();
    InitMapLights();
    InitLantern();
    int base[3] = {};
    peakOf(base);
    EXPECT_NEAR(base[0], 160, 3);
    EXPECT_NEAR(base[1], 160, 3);

    const float red[4] = {1, 0, 0, 1};
    std::memcpy(g_SceneColor, red, sizeof red);
    int tinted[3] = {};
    peakOf(tinted);
    EXPECT_NEAR(tinted[0], 160, 3);
    EXPECT_LE(tinted[1], 1);
    EXPECT_LE(tinted[2], 1);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(g_SceneColor[i], red[i]) << "put back after the draw";
    InitSceneColor();

    SetLightColorScale(0.5f, 0.5f, 0.5f);
    int dim[3] = {};
    peakOf(dim);
    EXPECT_NEAR(dim[0], 80, 3) << "the sun's colour scale halves the light";

    SetLantern(2, 50.f); // around the camera target
    int lantern[3] = {};
    peakOf(lantern);
    EXPECT_GT(lantern[0], dim[0] + 10) << "the lantern near the target adds light";
    InitLantern();
    InitMapLights();
}

// A model emitter of behaviour 0x40000: the subsets with a "screen.bmp" material take texture
// coordinates from their vertices' screen positions in the capture texture; others keep theirs.
TEST_F(EffectDraw, ScreenMaterialsTakeTheirVerticesScreenPositions) {
    std::vector<EffectSourceFile> files;
    std::string why;
    ASSERT_TRUE(ParseEffectSource(
        "effect scr\nemitter 0\n  kind 10\n  behave 0x40000\n  key scale 0 0 1 1 1 1 1 1\n", files,
        &why))
        << why;
    g_EffectData[0] = files[0].data;
    std::memcpy(g_EffectDataName[0], "scr", 4);
    g_EffectDataRef[0] = 1;
    SEffectData* d = &g_EffectData[0];

    CObjFile* model = new CObjFile;
    CObjFrame& f = model->root;
    f.materials.resize(2);
    f.textures.resize(2);
    InitObjMaterial(&f.materials[0]);
    InitObjMaterial(&f.materials[1]);
    std::strcpy(f.materials[0].layer[0].szTexture, "screen.bmp");
    std::strcpy(f.materials[1].layer[0].szTexture, "wood.bmp");
    f.meshes = std::vector<CObjMesh>(1);
    CObjMesh& m = f.meshes[0];
    m.dwFVF = X3_FVF_STATIC, m.dwStride = X3_STRIDE_STATIC, m.dwVertexCount = 4;
    m.subsets.resize(2);
    m.subsets[0].dwVertexStart = 0, m.subsets[0].dwVertexCount = 2;
    m.subsets[1].dwVertexStart = 2, m.subsets[1].dwVertexCount = 2;
    m.subsetMaterial = {&f.materials[0], &f.materials[1]};
    ASSERT_EQ(
        dev->CreateVertexBuffer(4 * X3_STRIDE_STATIC, 0, X3_FVF_STATIC, D3DPOOL_MANAGED, &m.pVB),
        D3D_OK);
    const D3DXVECTOR3 at[4] = {{0, 0.5f, 0}, {1, 1, 0}, {-1, 0, 0}, {0, 1, 1}};
    BYTE* vb = nullptr;
    ASSERT_EQ(m.pVB->Lock(0, 0, &vb, 0), D3D_OK);
    for (int i = 0; i < 4; ++i) {
        SX3StaticVertex v = {};
        v.pos = at[i], v.u = 7.f, v.v = 7.f;
        std::memcpy(vb + i * X3_STRIDE_STATIC, &v, sizeof v);
    }
    m.pVB->Unlock();
    GetEffectRuntime(d)->model[0] = model;

    const SCaptureWork savedCapture = g_CaptureWork;
    g_CaptureWork.nWidth = 256, g_CaptureWork.nHeight = 128;
    const D3DXMATRIX savedDefault = g_mDefaultProjection;
    g_mDefaultProjection = g_mProjection;
    EffectHandle h = 0;
    D3DXVECTOR3 pos(0, 0, 0), rot(0, 0, 0), one(1, 1, 1);
    ASSERT_NE(PutEffectAt(&h, nullptr, &pos, nullptr, nullptr, &rot, &one, nullptr, d, nullptr, 0,
                          0, false),
              nullptr);
    ASSERT_EQ(m.pVB->Lock(0, 0, &vb, 0), D3D_OK);
    for (int i = 0; i < 4; ++i) {
        SX3StaticVertex v;
        std::memcpy(&v, vb + i * X3_STRIDE_STATIC, sizeof v);
        if (i >= 2) {
            EXPECT_EQ(v.u, 7.f) << i;
            continue;
        }
        D3DXVECTOR3 sp;
        D3DXMATRIX id;
        D3DXMatrixIdentity(&id);
        D3DXVec3Project(&sp, &at[i], &g_Viewport, &g_mProjection, &g_mView, &id);
        EXPECT_NEAR(v.u, sp.x / 256.f, 1e-5f) << i;
        EXPECT_NEAR(v.v, sp.y / 128.f, 1e-5f) << i;
        EXPECT_GT(v.u, 0.f);
    }
    m.pVB->Unlock();
    EndEffect(&h);
    GetEffectRuntime(d)->model[0] = nullptr;
    delete model;
    g_CaptureWork = savedCapture;
    g_mDefaultProjection = savedDefault;
}

// The quads drawn at once go out in batches: the same picture as drawing each particle by
// itself, in fewer draw calls.
TEST_F(EffectDraw, BatchedQuadsDrawThePictureOfSingleQuads) {
    for (const char* name : {"vlglow", "battle\\damage0", "shape00"}) {
        SEffectData* d = nullptr;
        ASSERT_TRUE(LoadEffect(&d, name, false)) << name;
        EffectHandle h = 0;
        D3DXVECTOR3 pos(0, 0, 0), rot(0, 0, 0), one(1, 1, 1);
        CBattleEffect* w = PutEffectAt(&h, nullptr, &pos, nullptr, nullptr, &rot, &one, nullptr, d,
                                       nullptr, 0, 0, false);
        ASSERT_NE(w, nullptr) << name;
        for (int i = 0; i < 30; ++i)
            UpdateEffects(10.f);
        auto draw = [&](bool batched) {
            dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0);
            dev->BeginScene();
            const DWORD calls = g_RenderStats[RENDER_STAT_DRAW_CALLS];
            if (batched) {
                DrawEffects(false);
            } else {
                for (CParticleOne& p : w->particles)
                    if (p.flags & PARTICLE_ALIVE) p.DrawMesh();
            }
            const DWORD used = g_RenderStats[RENDER_STAT_DRAW_CALLS] - calls;
            dev->EndScene();
            return std::make_pair(Read(), used);
        };
        const auto single = draw(false), batch = draw(true);
        int lit = 0, worst = 0;
        for (size_t i = 0; i < single.first.size(); ++i) {
            const uint32_t a = single.first[i], b = batch.first[i];
            lit += (a & 0xFFFFFF) != 0;
            for (int s = 0; s < 24; s += 8)
                worst = std::max(worst, std::abs(int(a >> s & 0xFF) - int(b >> s & 0xFF)));
        }
        EXPECT_GT(lit, 20) << name;
        EXPECT_LE(worst, 2) << name;
        int alive = 0;
        for (const CParticleOne& p : w->particles)
            alive += (p.flags & PARTICLE_ALIVE) != 0;
        if (alive > 1)
            EXPECT_LT(batch.second, single.second) << name;
        else
            EXPECT_EQ(batch.second, single.second) << name;
        EXPECT_GE(batch.second, 1u) << name;
        EndEffect(&h);
        CEffectMngr::Release(&d);
    }
}
