// Character shadows: the drop-shadow projection onto a shadow octree (height fade, back faces,
// leaf list, buffer room), the alpha and length arithmetic, and on a real device the sample
// map's frame with blob, flat and draped sprite shadows at each shadow quality.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/archive.h"
#include "core/game_state.h"
#include "core/globals.h"
#include "core/resources.h"
#include "core/settings.h"
#include "core/work_area.h"
#include "field/chr_shadow.h"
#include "field/frame_draw.h"
#include "field/lights.h"
#include "field/map_cache.h"
#include "field/map_object.h"
#include "field/octree.h"
#include "field/scene_color.h"
#include "platform/d3d8_test.h"
#include "render/default_state.h"
#include "render/device_mngr.h"
#include "render/device_objects.h"
#include "render/display_list.h"
#include "render/model_effects.h"
#include "render/obj_file.h"
#include "render/state_cache.h"
#include "render/texture_cache.h"
#include "render/vec_math.h"
#include "render/zsort.h"
#include "script/scenario.h"
#include "tests/field/field_device.h"
#include "tests/platform/d3d8_fixture.h"

namespace {

SOctreeSrcTri Tri(D3DXVECTOR3 a, D3DXVECTOR3 b, D3DXVECTOR3 c, bool up = true) {
    // The winding that gives the wanted normal (up or down).
    D3DXVECTOR3 n;
    CalcTriNormal(&a, &b, &c, &n);
    if ((n.y > 0.f) != up) std::swap(b, c);
    SOctreeSrcTri t{};
    t.v[0] = a, t.v[1] = b, t.v[2] = c;
    return t;
}

std::unique_ptr<COctree> Build(std::vector<SOctreeSrcTri> tris) {
    std::vector<uint8_t> buf(4 << 20);
    return std::unique_ptr<COctree>(COctree::Create(tris.data(), int(tris.size()), buf.data(),
                                                    DWORD(buf.size()), OCTREE_BUILD_SAVE_FLAGGED,
                                                    nullptr));
}

// A floor quad at height 0 over x, z in [-1, 1] (what the downward search hits), and the
// triangles under test beside it.
std::vector<SOctreeSrcTri> Floor() {
    return {Tri({-1, 0, -1}, {1, 0, -1}, {1, 0, 1}), Tri({-1, 0, -1}, {1, 0, 1}, {-1, 0, 1})};
}

struct Projection : ::testing::Test {
    D3DXMATRIX id;
    void SetUp() override {
        ASSERT_TRUE(CreateShadowMeshBuffer());
        D3DXMatrixIdentity(&id);
        g_bWhiteShadow = 0;
    }
    void TearDown() override { ReleaseShadowMeshBuffer(); }
    // The triangles one character at p projects from the octree (one collection at p + 0.1).
    static int Project(COctree* o, D3DXVECTOR3 p, const D3DXMATRIX* m, uint8_t alpha = 200) {
        g_ShadowMesh.count = 0;
        o->ResetShadowLeaves();
        const D3DXVECTOR3 r(p.x, p.y + 0.1f, p.z);
        o->CollectShadowLeaves(alpha, &p, &r, m);
        return g_ShadowMesh.count;
    }
};

TEST_F(Projection, AlphaFadesWithHeightAndFarTrianglesDrop) {
    // Each row: the three heights of a sloped triangle near the character (at height 0), whether
    // it is projected, and the alpha of each vertex at 200 (fading to nothing 0.6 units away).
    struct Row {
        float y[3];
        bool taken;
        uint32_t alpha[3];
    } rows[] = {
        {{0.0f, 0.25f, 0.6f}, true, {200, 117, 0}}, {{0.0f, 0.5f, 1.0f}, true, {200, 34, 0}},
        {{0.0f, 0.5f, 1.01f}, false, {}},           {{0.0f, -0.25f, -1.0f}, true, {200, 117, 0}},
        {{0.0f, -0.25f, -1.02f}, false, {}},
    };
    for (const Row& r : rows) {
        std::vector<SOctreeSrcTri> t = Floor();
        // Inside the shadow's texture square, beside the floor quad.
        t.push_back(Tri({-0.5f, r.y[0], -0.5f}, {0.5f, r.y[1], -0.5f}, {0.f, r.y[2], -0.9f}));
        auto o = Build(t);
        ASSERT_TRUE(o);
        const int n = Project(o.get(), {0, 0, 0}, &id, 200);
        ASSERT_EQ(n, r.taken ? 3 : 2) << r.y[2];
        for (const SShadowVertex& v : g_ShadowMesh.tris[0].v)
            EXPECT_EQ(v.colour, 200u << 24) << "the floor at the character's height";
        if (!r.taken) continue;
        for (const SShadowVertex& v : g_ShadowMesh.tris[2].v)
            for (int k = 0; k < 3; ++k)
                if (v.y == r.y[k]) {
                    EXPECT_EQ(v.colour, r.alpha[k] << 24) << "height " << v.y;
                }
    }
}

TEST_F(Projection, BackFacesOnlyRightAtTheCharacter) {
    // A face turned down, half a unit above the character: taken only when its first vertex
    // lies within 0.5 of the point one unit above the character.
    for (float shift : {0.0f, 0.1f}) {
        std::vector<SOctreeSrcTri> t = Floor();
        t.push_back(Tri({shift, 0.5f, 0.f}, {0.5f, 0.5f, -0.5f}, {-0.5f, 0.5f, -0.5f}, false));
        auto o = Build(t);
        ASSERT_TRUE(o);
        EXPECT_EQ(Project(o.get(), {0, 0, 0}, &id), shift == 0.f ? 3 : 2) << shift;
    }
}

TEST_F(Projection, OutsideTheTextureSquareAndWhiteShadows) {
    std::vector<SOctreeSrcTri> t = Floor();
    // Left of u = 0 under the identity matrix; beyond v = 0.7.
    t.push_back(Tri({-3.f, 0, 0}, {-2.f, 0, 0}, {-2.5f, 0, 0.5f}));
    t.push_back(Tri({0.f, 0, 0.8f}, {0.5f, 0, 0.8f}, {0.2f, 0, 0.95f}));
    auto o = Build(t);
    ASSERT_TRUE(o);
    EXPECT_EQ(Project(o.get(), {0, 0, 0}, &id), 2);
    // Texture coordinates through the matrix: u = (x + 1) / 2, v = ((y - 0.1) / 2 + z + 1) / 2.
    const SShadowVertex& v = g_ShadowMesh.tris[0].v[0];
    EXPECT_FLOAT_EQ(v.u, (v.x + 1.f) * 0.5f);
    EXPECT_FLOAT_EQ(v.v, ((v.y - 0.1f) * 0.5f + v.z + 1.f) * 0.5f);
    g_bWhiteShadow = 1;
    Project(o.get(), {0, 0.3f, 0}, &id);
    EXPECT_EQ(g_ShadowMesh.tris[1].v[2].colour, 0xFFFFFFFFu);
    g_bWhiteShadow = 0;
}

TEST_F(Projection, LeafListAndBufferRoom) {
    // A wide floor of many leaves.
    std::vector<SOctreeSrcTri> t;
    for (int z = -32; z < 32; z += 4)
        for (int x = -32; x < 32; x += 4) {
            const float x0 = float(x), z0 = float(z), x1 = x0 + 4.f, z1 = z0 + 4.f;
            t.push_back(Tri({x0, 0, z0}, {x1, 0, z0}, {x1, 0, z1}));
            t.push_back(Tri({x0, 0, z0}, {x1, 0, z1}, {x0, 0, z1}));
        }
    auto o = Build(t);
    ASSERT_TRUE(o);
    // A matrix that takes in the whole floor: every near triangle is projected.
    D3DXMATRIX wide;
    D3DXMatrixScaling(&wide, 1.f / 40.f, 1.f, 1.f / 80.f);
    const D3DXVECTOR3 p(0, 0, 0);
    o->ResetShadowLeaves();
    g_ShadowMesh.count = 0;
    D3DXVECTOR3 r(1, 0.1f, 1);
    o->CollectShadowLeaves(255, &p, &r, &wide);
    ASSERT_EQ(o->m_nLeaves, 1);
    const int first = g_ShadowMesh.count;
    EXPECT_GT(first, 0);
    o->CollectShadowLeaves(255, &p, &r, &wide);
    EXPECT_EQ(o->m_nLeaves, 1) << "a listed leaf is not found again";
    EXPECT_EQ(g_ShadowMesh.count, first);
    // Points over other leaves: never more than eight.
    for (int i = 0; i < 16; ++i) {
        r = D3DXVECTOR3(-30.f + float(i % 4) * 17.f, 0.1f, -30.f + float(i / 4) * 17.f);
        o->CollectShadowLeaves(255, &p, &r, &wide);
    }
    EXPECT_EQ(o->m_nLeaves, 8);
    // The next character starts with an empty list: the first leaf is found again.
    o->ResetShadowLeaves();
    g_ShadowMesh.count = 0;
    r = D3DXVECTOR3(1, 0.1f, 1);
    o->CollectShadowLeaves(255, &p, &r, &wide);
    EXPECT_EQ(o->m_nLeaves, 1);
    EXPECT_EQ(g_ShadowMesh.count, first);
    // A nearly full buffer takes what fits and no more.
    o->ResetShadowLeaves();
    g_ShadowMesh.count = SHADOW_MESH_TRIS - 1;
    o->CollectShadowLeaves(255, &p, &r, &wide);
    EXPECT_EQ(g_ShadowMesh.count, SHADOW_MESH_TRIS);
    EXPECT_EQ(GetShadowMeshRoom(), 0);
    // Without the buffer nothing is written.
    ReleaseShadowMeshBuffer();
    o->ResetShadowLeaves();
    o->CollectShadowLeaves(255, &p, &r, &wide);
    EXPECT_EQ(g_ShadowMesh.count, 0);
    EXPECT_EQ(GetShadowMeshWriteCursor(), nullptr);
}

TEST(ShadowArithmetic, AlphaAndLengthTables) {
    SActorRecord a{};
    a.dwColor0 = 0xFF000000;
    a.by98 = SHADOW_KIND_FLOATING;
    struct {
        uint8_t half;
        float above;
        int alpha;
    } blobs[] = {{0, 0.f, 255}, {1, 0.f, 127}, {0, 2.5f, 125}, {0, 5.f, -1}, {1, 2.f, 23}};
    for (const auto& b : blobs)
        EXPECT_EQ(GetBlobShadowAlpha(&a, b.half, 0.f, b.above), b.alpha) << b.above;
    a.by98 = 0; // not floating: the height does not matter
    EXPECT_EQ(GetBlobShadowAlpha(&a, 0, 0.f, 5.f), 255);

    struct {
        float intensity, radius, d2;
        int alpha;
    } lights[] = {{1.f, 5.f, 0.f, 220},
                  {1.f, 1.f, 9.f, 165},
                  {0.5f, 1.f, 0.f, 110},
                  {0.5f, 1.f, 18.f, 55},
                  {2.f, 3.f, 36.f, 0}};
    for (const auto& l : lights)
        EXPECT_EQ(GetLightShadowAlpha(l.intensity, l.radius, l.d2), l.alpha) << l.d2;

    EXPECT_FLOAT_EQ(GetShadowLength({0, -1, 0}), 0.f);
    EXPECT_FLOAT_EQ(GetShadowLength({1, 0, 0}), 5.f);
    EXPECT_NEAR(GetShadowLength({1, -1, 0}), 5.f * (1.f - 0.70710678f), 1e-5f);
    EXPECT_FLOAT_EQ(GetShadowLength({0, 0, 0}), 0.f);
}

TEST(ShadowArithmetic, EffectiveKindsByQuality) {
    InitGameState();
    SActorRecord a{};
    a.by98 = SHADOW_KIND_SPRITE | SHADOW_KIND_DRAPE;
    EXPECT_EQ(GetEffectiveShadowKind(&a, 0, 1), a.by98) << "party slots keep sprite shadows";
    EXPECT_EQ(GetEffectiveShadowKind(&a, 8, 2), a.by98);
    EXPECT_EQ(GetEffectiveShadowKind(&a, 8, 1), SHADOW_KIND_DRAPE | SHADOW_KIND_BLOB);
    EXPECT_EQ(GetEffectiveShadowKind(&a, 9, 0), SHADOW_KIND_DRAPE | SHADOW_KIND_BLOB);
    g_Config.ShadowQuality = 2;
    g_GameState.dwFlags2 |= GS_FLAG2_SHADOW_LOW;
    EXPECT_EQ(GetFieldShadowQuality(), 1);
    a.by98 = SHADOW_KIND_BLOB;
    EXPECT_EQ(GetEffectiveShadowKind(&a, 20, 1), SHADOW_KIND_BLOB | SHADOW_KIND_SPRITE);
    g_GameState.dwFlags2 &= ~GS_FLAG2_SHADOW_LOW;
    EXPECT_EQ(GetFieldShadowQuality(), 2);
    g_Config.ShadowQuality = 7;
    EXPECT_EQ(GetFieldShadowQuality(), 2);
    g_Config = SConfig{};
}

} // namespace

namespace {

std::vector<BYTE>& Buffer(size_t n, int which) {
    static std::vector<BYTE> v[5];
    if (v[which].size() < n) v[which].resize(n);
    return v[which];
}

// A real device on the sample village (model, move and shadow octrees from the archives), the
// system texture with the blob cell, and one character standing on the flat ground at
// (0, 0, -3) with its sprite scaled away so that only its shadows show.
struct ShadowFrame : FieldDeviceFixture {
    BYTE* savedChip = nullptr;
    char savedDataDir[GAME_PATH_SIZE] = {};

    void SetUp() override {}
    bool Start(UINT w, UINT h) {
        savedChip = g_pChipWork;
        g_pChipWork = Buffer(CHIP_WORK_SIZE, 4).data();
        std::snprintf(savedDataDir, sizeof savedDataDir, "%s", g_szDataDir);
        g_szDataDir[0] = 0;
        if (!OpenField(w, h)) return false;
        g_MapCache.Reset();
        if (!CreateChrSprite() || !CreateShadowMeshBuffer() || !LoadMouse()) return false;
        if (!LoadMapGeometry("village\\", "village.x") || !g_pMapModel || !g_pMoveOct ||
            !g_pShadowOct)
            return false;
        UpdateMapAnimation(0.f);
        const D3DXVECTOR3 eye(0, 16, -6), at(0, 0, -3), up(0, 1, 0);
        D3DXMatrixLookAtLH(&g_mView, &eye, &at, &up);
        D3DXMatrixPerspectiveFovLH(&g_mProjection, 0.8f, (float)w / (float)h, 1.f, 500.f);
        return true;
    }
    void TearDown() override {
        g_MapCache.Reset();
        FreeMeshList();
        ReleaseShadowMeshBuffer();
        ReleaseChrSprite();
        ReleaseZSortBuffers();
        g_TextureMngr.ForgetStageTextures();
        g_TextureMngr.ReleaseAll(); // the system texture too
        g_TextureMngr.ClearEntries();
        g_pWorkTexture[WORK_TEXTURE_SYSTEM] = nullptr;
        if (savedChip) g_pChipWork = savedChip;
        std::snprintf(g_szDataDir, sizeof g_szDataDir, "%s", savedDataDir);
        g_Config = SConfig{};
        InitMapLights();
        CloseField();
    }
    // Character i alone on the map, casting shadows of the given kinds (or none).
    SActorRecord* Place(int i, uint8_t kind, bool casts = true) {
        for (int k = 0; k < MAX_ACTOR; ++k)
            g_GameState.actor[k].wFlags = 0x0080;
        SActorRecord& a = g_GameState.actor[i];
        a = SActorRecord{};
        a.vPos[0] = 0.f, a.vPos[2] = -3.f;
        a.dwColor0 = 0xFFFFFFFF;
        a.dwColor1 = 0xFF000000;
        a.wFlags = casts ? 0x0001 : 0;
        a.by98 = kind;
        a.fHeight = 1.0f; // shadow size
        a.fRadius = 0.5f;
        a.wSize9C = 0xB0;  // foot line
        a.wChipBase = 120; // no chip loaded: the shadow is the pattern's whole square
        a.dwChrIndex = 200;
        g_nActors = i + 1;
        return &a;
    }
    // Green of the frame at a ground point.
    int GreenAt(const std::vector<uint32_t>& px, float x, float z) {
        D3DXVECTOR3 p(x, 0.f, z), s;
        ProjectToScreen(&p, &s, nullptr);
        return (int)((Pixel(px, (UINT)s.x, (UINT)s.y) >> 8) & 0xFF);
    }
    std::vector<uint32_t> Frame() {
        DrawFrame(0, 0);
        return Read();
    }
};

constexpr float kFeetX = 0.f, kAwayX = 1.5f, kZ = -3.f;

TEST_F(ShadowFrame, QualitiesChooseBlobAndSpriteShadowsAtBothScreenSizes) {
    for (UINT w : {640u, 1280u}) {
        const UINT h = w * 3 / 4;
        ASSERT_TRUE(Start(w, h)) << w;
        // The sun from the -x side: sprite shadows fall towards +x.
        const float sun[3] = {1.f, -1.f, 0.f};
        SetSunLight(sun, 128, 0);
        Place(0, 0, false);
        std::vector<uint32_t> px = Frame();
        const int feet = GreenAt(px, kFeetX, kZ), away = GreenAt(px, kAwayX, kZ);
        ASSERT_GT(feet, 60) << "lit ground under the character";
        ASSERT_GT(away, 60);

        struct Case {
            int index;
            uint8_t kind;
            int quality;
            bool blob, sprite; // darker at the feet; darker away towards the sun shadow
        } cases[] = {
            {0, SHADOW_KIND_SPRITE, 0, true, false},
            {0, SHADOW_KIND_SPRITE, 1, false, true},
            {0, SHADOW_KIND_SPRITE | SHADOW_KIND_BLOB, 2, true, true},
            {8, SHADOW_KIND_SPRITE, 1, true, false},
            {8, SHADOW_KIND_SPRITE, 2, false, true},
            {8, SHADOW_KIND_BLOB, 2, true, false},
            {0, SHADOW_KIND_SPRITE | SHADOW_KIND_DRAPE, 2, false, true},
        };
        for (const Case& c : cases) {
            g_Config.ShadowQuality = (BYTE)c.quality;
            Place(c.index, c.kind);
            g_ShadowStats = SShadowStats{};
            px = Frame();
            const int f = GreenAt(px, kFeetX, kZ), a = GreenAt(px, kAwayX, kZ);
            const std::string what = "chr " + std::to_string(c.index) + " kind " +
                                     std::to_string(c.kind) + " q " + std::to_string(c.quality) +
                                     " at " + std::to_string(w);
            if (c.blob) {
                EXPECT_LT(f, feet * 3 / 4) << what;
            }
            if (c.sprite) {
                EXPECT_LT(a, away * 9 / 10) << what;
            } else {
                EXPECT_GE(a, away - 4) << what;
            }
            EXPECT_EQ(g_ShadowStats.sunShadows, c.sprite ? 1u : 0u) << what;
        }
        // A draped shadow needs the shadow octree; a flat one does not.
        COctree* shadowOct = g_pShadowOct;
        g_pShadowOct = nullptr;
        Place(0, SHADOW_KIND_SPRITE | SHADOW_KIND_DRAPE);
        px = Frame();
        EXPECT_GE(GreenAt(px, kAwayX, kZ), away - 4) << w;
        g_pShadowOct = shadowOct;
        TearDown();
    }
}

TEST_F(ShadowFrame, PointLightShadowsFadeAndTheOverheadSunCastsNone) {
    ASSERT_TRUE(Start(320, 240));
    const float down[3] = {0.f, -1.f, 0.f};
    SetSunLight(down, 128, 0);
    g_Config.ShadowQuality = 2;
    Place(0, SHADOW_KIND_SPRITE, false);
    const int away = GreenAt(Frame(), kAwayX, kZ);
    Place(0, SHADOW_KIND_SPRITE);
    g_ShadowStats = SShadowStats{};
    EXPECT_GE(GreenAt(Frame(), kAwayX, kZ), away - 4) << "the sun straight above";
    EXPECT_EQ(g_ShadowStats.sunShadows, 0u);

    // A shadow-casting light up and to the -x side, within 6 units.
    SMapLight& l = g_MapLights[0];
    l = SMapLight{};
    l.pos[0] = -2.f, l.pos[1] = 3.f, l.pos[2] = kZ;
    l.fIntensity = 1.f, l.fRadius = 5.f;
    l.wFlags = MAP_LIGHT_SHADOW;
    g_nMapLights = 1;
    g_ShadowStats = SShadowStats{};
    EXPECT_LT(GreenAt(Frame(), kAwayX, kZ), away * 9 / 10);
    EXPECT_EQ(g_ShadowStats.lightShadows, 1u);
    // Switched off, too far, or below the character: none.
    for (int variant = 0; variant < 3; ++variant) {
        l.wFlags = MAP_LIGHT_SHADOW;
        l.pos[0] = -2.f, l.pos[1] = 3.f;
        if (variant == 0) l.wFlags |= MAP_LIGHT_OFF;
        if (variant == 1) l.pos[0] = -6.01f, l.pos[1] = 0.f;
        if (variant == 2) l.pos[1] = -0.5f;
        g_ShadowStats = SShadowStats{};
        Frame();
        EXPECT_EQ(g_ShadowStats.lightShadows, 0u) << variant;
    }
    // A model-shadow character casts no point-light shadows.
    l.wFlags = MAP_LIGHT_SHADOW;
    l.pos[0] = -2.f, l.pos[1] = 3.f;
    Place(0, SHADOW_KIND_SPRITE | SHADOW_KIND_MODEL);
    g_ShadowStats = SShadowStats{};
    Frame();
    EXPECT_EQ(g_ShadowStats.lightShadows, 0u);
    g_nMapLights = 0;
}

TEST_F(ShadowFrame, FloatingBlobFadesWithHeight) {
    ASSERT_TRUE(Start(320, 240));
    g_Config.ShadowQuality = 0;
    Place(0, 0, false);
    const int feet = GreenAt(Frame(), kFeetX, kZ);
    int last = 0;
    for (float up : {0.f, 2.f, 5.f}) {
        SActorRecord* a = Place(0, SHADOW_KIND_FLOATING);
        a->vPos[1] = up; // dropped onto the floor for the blob, then put back
        const int g = GreenAt(Frame(), kFeetX, kZ);
        EXPECT_FLOAT_EQ(a->vPos[1], up);
        if (up == 0.f) {
            EXPECT_LT(g, feet * 3 / 4);
        } else {
            EXPECT_GT(g, last) << up;
        }
        if (up == 5.f) {
            EXPECT_GE(g, feet - 4) << "none at 5 units";
        }
        last = g;
    }
}

} // namespace

namespace {

TEST_F(ShadowFrame, ModelShadowTextureAndItsQuad) {
    ASSERT_TRUE(Start(320, 240));
    ASSERT_TRUE(InitBackBaffer());
    // The 256 x 256 shadow target, as start-up makes it.
    IDirect3DTexture8*& target = g_pRenderTargetTexture[RENDER_TARGET_SHADOW];
    IDirect3DSurface8*& surface = g_pRenderTargetSurface[RENDER_TARGET_SHADOW];
    ASSERT_EQ(dev->CreateTexture(256, 256, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8,
                                 D3DPOOL_DEFAULT, &target),
              D3D_OK);
    ASSERT_EQ(target->GetSurfaceLevel(0, &surface), D3D_OK);
    CObjFile* door = nullptr;
    ASSERT_TRUE(LoadXFile("smpdoor.x", &door, false, false, 0, MODEL_MAP_ARCHIVE));
    std::unique_ptr<CObjFile> own(door);
    const float pos[3] = {0.f, 0.f, kZ};
    D3DXMATRIX world;
    // The door's box stands about its bounds' centre, off its origin: the centre to pos.
    const D3DXVECTOR3 c = door->bounds.vCentre;
    D3DXMatrixTranslation(&world, pos[0] - c.x, pos[1] - c.y, pos[2] - c.z);
    door->UpdateFrames(&world, 0.f);
    const float sun[3] = {1.f, -1.f, 0.f};
    SetSunLight(sun, 255, 0);

    // The model as seen from the sun, on white: rendered by the pass for the character that the
    // door stands for, or (blank) the target only cleared.
    g_Config.ShadowQuality = 2;
    g_nMapObjects = 1;
    g_MapObjects[0].pModel = door;
    const float size = 40.f; // model shadow size: camera distance, and x 0.01 the quad's scale
    std::memcpy(g_MapObjects[0].vPos, pos, sizeof pos);
    auto render = [&](bool withModel) {
        SActorRecord* a = Place(3, SHADOW_KIND_MODEL);
        a->dwChrIndex = 3;
        std::memcpy(a->abyA8, &size, sizeof size); // the pass's camera distance
        g_GameState.chr[3].wRideObject = withModel ? 0 : 0xFFFF;
        g_nMapObjects = 1;
        g_ShadowStats = SShadowStats{};
        dev->BeginScene();
        ASSERT_EQ(SetRenderTargetCached(GetShadowSurface(), nullptr), D3D_OK);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00FFFFFF, 1.f, 0);
        DrawShadowPass();
        EXPECT_EQ(g_ShadowStats.modelPasses, withModel ? 1u : 0u);
        dev->EndScene();
        ASSERT_EQ(SetRenderTargetCached(GetShadowSurface(), nullptr), D3D_OK);
    };
    render(true);
    std::vector<uint32_t> tex;
    UINT tw = 0, th = 0;
    ASSERT_TRUE(D3D8ReadRenderTarget(dev, &tex, &tw, &th));
    ASSERT_EQ(tw, 256u);
    int model = 0;
    for (uint32_t p : tex)
        model += (p & 0xFFFFFF) != 0xFFFFFF;
    EXPECT_GT(model, 100) << "the door covers part of the texture";
    EXPECT_LT(model, 256 * 256 / 2);
    EXPECT_EQ(tex[0] & 0xFFFFFF, 0xFFFFFFu) << "the corners stay white";
    SetRenderTarget(RENDER_TARGET_BACK_BUFFER);
    // Below quality 2 there is no model shadow pass.
    g_Config.ShadowQuality = 1;
    g_ShadowStats = SShadowStats{};
    DrawShadowPass();
    EXPECT_EQ(g_ShadowStats.modelPasses, 0u);
    g_Config.ShadowQuality = 2;

    // A character with the model kind lays that texture on the ground, multiplied in: darker
    // than with a blank texture, and its fetch mark cleared.
    auto frameWith = [&](bool withModel) {
        render(withModel);
        SetRenderTarget(RENDER_TARGET_BACK_BUFFER);
        g_GameState.chr[3].wRideObject = 0xFFFF;
        g_nMapObjects = 0; // the door itself is not in the scene
        SActorRecord* a = Place(0, SHADOW_KIND_SPRITE | SHADOW_KIND_MODEL);
        std::memcpy(a->abyA8, &size, sizeof size);
        a->by99 = 255;
        std::vector<uint32_t> px = Frame();
        EXPECT_EQ(a->by99, 0);
        return px;
    };
    const std::vector<uint32_t> blank = frameWith(false), shaded = frameWith(true);
    int darker = 0;
    for (size_t i = 0; i < blank.size(); ++i)
        darker += ((shaded[i] >> 8) & 0xFF) + 8 < ((blank[i] >> 8) & 0xFF);
    EXPECT_GT(darker, 10);
    g_MapObjects[0].pModel = nullptr;
    g_nMapObjects = 0;
    g_TextureMngr.ForgetStageTextures();
    ReleaseRenderTargets();
}

} // namespace
