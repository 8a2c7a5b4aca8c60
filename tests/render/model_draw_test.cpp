// Models drawn on a real device from the sample archives (map model, character) with the game's
// vertex shaders, read back: the map at a known camera lands on known pixels, the skinned column
// follows its bones, the collision subset is never drawn, culling hides what is behind the eye.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/archive.h"
#include "core/frame_timer.h"
#include "core/globals.h"
#include "core/settings.h"
#include "core/work_area.h"
#include "render/default_state.h"
#include "render/device_mngr.h"
#include "render/model_effects.h"
#include "field/lights.h"
#include "render/obj_file.h"
#include "render/state_cache.h"
#include "render/texture_cache.h"
#include "platform/files.h"
#include "tests/render/sample_device_fixture.h"
#include "tools/chip_writer.h"
#include <filesystem>

namespace {

D3DXVECTOR3 s_eye, s_at;
void TestCamera(D3DXVECTOR3* eye, D3DXVECTOR3* dir, float* half) {
    *eye = s_eye;
    *dir = s_at - s_eye;
    *half = 0.6f;
}

struct ModelDraw : SampleDeviceFixture {
    D3DXMATRIX view, proj;
    std::vector<CObjFile*> models;

    void SetUp() override {
        OpenSampleDevice(160, 120);
        if (HasFatalFailure()) return;
        InitModelEffectFlags();
        g_Config = SConfig{};
        g_ModelDrawHooks = SModelDrawHooks();
        g_ModelDrawHooks.camera = TestCamera;
        g_nModelDrawPass = MODEL_PASS_OPAQUE;
        g_bDrawAllMeshes = 0;
        g_FrameTimer.m_fStepTime = 0.f;
        g_nScreenWidth = 160, g_nScreenHeight = 120;
        SetDefaultRenderStates();
    }

    void TearDown() override {
        for (CObjFile* m : models)
            delete m;
        CloseSampleDevice();
        g_ModelDrawHooks = SModelDrawHooks();
    }

    CObjFile* Load(const char* name, int archive) {
        CObjFile* m = nullptr;
        EXPECT_TRUE(LoadXFile(name, &m, false, false, 0, archive)) << name;
        if (m) models.push_back(m);
        return m;
    }

    void Camera(D3DXVECTOR3 eye, D3DXVECTOR3 at) {
        s_eye = eye, s_at = at;
        D3DXVECTOR3 up(0, 1, 0);
        D3DXMatrixLookAtLH(&view, &eye, &at, &up);
        D3DXMatrixPerspectiveFovLH(&proj, 0.8f, 160.f / 120.f, 0.5f, 200.f);
        D3DXMatrixMultiply(&g_mViewProj, &view, &proj);
        const float bright[4] = {1, 1, 1, 1}, fog[4] = {0, 0, 0, 0};
        SetVertexShaderConstantCached(22, bright, 1);
        SetVertexShaderConstantCached(23, fog, 1);
    }

    std::vector<uint32_t> Frame(const std::vector<std::pair<CObjFile*, float>>& draws) {
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0);
        dev->BeginScene();
        D3DXMATRIX id;
        D3DXMatrixIdentity(&id);
        for (auto [m, t] : draws) {
            m->UpdateFrames(&id, t);
            m->Draw(dev, 1);
        }
        dev->EndScene();
        return Read();
    }

    // The pixel a world point lands on.
    uint32_t At(const std::vector<uint32_t>& px, D3DXVECTOR3 p, int* x = nullptr,
                int* y = nullptr) {
        D3DVIEWPORT8 vp = {0, 0, 160, 120, 0, 1};
        D3DXVECTOR3 s;
        D3DXVec3Project(&s, &p, &vp, &proj, &view, nullptr);
        int ix = (int)s.x, iy = (int)s.y;
        EXPECT_TRUE(ix >= 0 && ix < 160 && iy >= 0 && iy < 120) << p.x << " " << p.y << " " << p.z;
        if (x) *x = ix;
        if (y) *y = iy;
        ix = std::clamp(ix, 0, 159), iy = std::clamp(iy, 0, 119);
        return px[(size_t)iy * 160 + ix];
    }

    void SavePpm(const std::vector<uint32_t>& px, const char* name) {
        const char* dir = std::getenv("KT4_MODEL_FRAME_DIR");
        if (!dir) return;
        std::ofstream f(std::string(dir) + "/" + name, std::ios::binary);
        f << "P6\n160 120\n255\n";
        for (uint32_t c : px) {
            char rgb[3] = {(char)(c >> 16), (char)(c >> 8), (char)c};
            f.write(rgb, 3);
        }
    }
};

bool Greenish(uint32_t c) {
    return Channel(c, 8) > Channel(c, 16) + 20 && Channel(c, 8) > Channel(c, 0) + 20;
}
bool Greyish(uint32_t c) {
    return std::abs(Channel(c, 16) - Channel(c, 8)) < 16 && Channel(c, 8) > 30;
}
bool Black(uint32_t c) {
    return (c & 0xFFFFFF) == 0;
}

} // namespace

TEST_F(ModelDraw, MapAndCharacterAtKnownPose) {
    CObjFile* map = Load("data\\map\\smap01.x", MODEL_MAP_ARCHIVE);
    CObjFile* chr = Load("smpchr", 54);
    ASSERT_TRUE(map && chr);
    EXPECT_EQ(map->byKind, X3_KIND_DIVIDED);
    EXPECT_NE(map->root.children[0].textures[0].apLayer[0], nullptr)
        << "the grass texture from archive 53";
    EXPECT_EQ(map->root.children[0].textures[3].apLayer[0], nullptr) << "atari.bmp: no texture";

    Camera(D3DXVECTOR3(0, 12, -14), D3DXVECTOR3(0, 0, 2));
    std::vector<uint32_t> px = Frame({{map, 0.f}});
    SavePpm(px, "map.ppm");
    EXPECT_TRUE(Greenish(At(px, D3DXVECTOR3(-1, 0, -2)))) << std::hex << At(px, {-1, 0, -2});
    EXPECT_TRUE(Greyish(At(px, D3DXVECTOR3(4, 0.5f, 4)))) << std::hex << At(px, {4, 0.5f, 4});
    EXPECT_TRUE(Greyish(At(px, D3DXVECTOR3(0, 0.9f, 10)))) << "the wall";
    EXPECT_GT(g_nCullTested, 10);

    // The character in front of the step, at 500 ms of its first clip: bent.
    px = Frame({{map, 0.f}, {chr, 500.f}});
    SavePpm(px, "map_chr.ppm");
    CObjFrame* top = chr->root.FindFrame("Bone29", nullptr);
    D3DXVECTOR3 local(0, 0.05f, 0), bent;
    D3DXVec3TransformCoord(&bent, &local, &top->mWorld);
    EXPECT_GT(std::fabs(bent.x), 1.f) << "the column bends over 30 bones";
    uint32_t c = At(px, bent);
    EXPECT_FALSE(Greenish(c)) << std::hex << c << ": the top box, not the ground behind it";
    EXPECT_GT(Channel(c, 16), 150) << std::hex << c;
}

TEST_F(ModelDraw, SkinnedColumnFollowsItsBones) {
    CObjFile* chr = Load("smpchr", 54);
    ASSERT_TRUE(chr);
    Camera(D3DXVECTOR3(0, 1.5f, -7), D3DXVECTOR3(0, 1.5f, 0));
    std::vector<uint32_t> straight = Frame({{chr, 0.f}});
    SavePpm(straight, "chr0.ppm");
    const D3DXVECTOR3 topStraight(0, 2.95f, -0.3f), foot(0, 0.05f, -0.3f);
    EXPECT_FALSE(Black(At(straight, topStraight)));
    EXPECT_FALSE(Black(At(straight, foot)));
    const D3DXVECTOR3 aside(1.5f, 2.f, -0.3f);
    EXPECT_TRUE(Black(At(straight, aside)));

    std::vector<uint32_t> bent = Frame({{chr, 500.f}});
    SavePpm(bent, "chr500.ppm");
    CObjFrame* top = chr->root.FindFrame("Bone29", nullptr);
    D3DXVECTOR3 local(0, 0.05f, -0.3f), p;
    D3DXVec3TransformCoord(&p, &local, &top->mWorld);
    EXPECT_FALSE(Black(At(bent, p))) << "the top box is where its bone put it";
    EXPECT_TRUE(Black(At(bent, topStraight))) << "and no longer above the foot";
    EXPECT_FALSE(Black(At(bent, foot)));

    // The second clip turns about y only: the column stands straight again.
    std::vector<uint32_t> twist = Frame({{chr, 1500.f}});
    EXPECT_FALSE(Black(At(twist, D3DXVECTOR3(0, 2.95f, 0))));
}

// The sun of the map lights a skinned model: the column's front, seen from the sun's side, is
// brighter than under a sun straight above. A vertex-wave layer's constants never leave the map
// brightness (c22) changed for what is drawn after the model.
TEST_F(ModelDraw, SkinnedModelsTakeTheMapsSun) {
    CObjFile* chr = Load("smpchr", 54);
    ASSERT_TRUE(chr);
    Camera(D3DXVECTOR3(0, 1.5f, -7), D3DXVECTOR3(0, 1.5f, 0));
    InitMapLights();
    const D3DXVECTOR3 front(0, 1.5f, -0.3f);
    const float above[3] = {0, -1, 0}, facing[3] = {0, -0.2f, 1};
    auto lum = [](uint32_t c) { return Channel(c, 16) + Channel(c, 8) + Channel(c, 0); };
    SetSunLight(above, 128, 0);
    const int top = lum(At(Frame({{chr, 0.f}}), front));
    SetSunLight(facing, 128, 0);
    const int lit = lum(At(Frame({{chr, 0.f}}), front));
    EXPECT_GT(lit, top + 30) << top << " " << lit;
    ResetSun();
}

// A vertex-wave layer takes c20-c22 for its wave; the map brightness in c22 is back for the
// subsets drawn after it, so they are not dimmed to the wave's numbers.
TEST_F(ModelDraw, AVertexWaveLayerLeavesTheMapBrightness) {
    CObjFile* map = Load("data\\map\\smap01.x", MODEL_MAP_ARCHIVE);
    ASSERT_TRUE(map);
    Camera(D3DXVECTOR3(0, 12, -14), D3DXVECTOR3(0, 0, 2));
    const float dim[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    SetVertexShaderConstantCached(22, dim, 1);
    // The first drawn subset of every mesh becomes a vertex wave (the grass, material 0).
    CObjMaterial* wave = nullptr;
    std::function<void(CObjFrame&)> find = [&](CObjFrame& f) {
        for (CObjFrame& c : f.children)
            find(c);
        for (CObjMesh& m : f.meshes)
            for (CObjMaterial* mat : m.subsetMaterial)
                if (mat && !wave) wave = mat;
    };
    find(map->root);
    ASSERT_NE(wave, nullptr);
    wave->layer[0].byKind = LAYER_KIND_VERTEX_WAVE;
    wave->layer[0].byLastFrame = 32; // c22.x = 0.125 while it draws
    Frame({{map, 0.f}});
    float c22[4];
    ASSERT_TRUE(GetVertexShaderConstantCached(22, c22));
    EXPECT_FLOAT_EQ(c22[0], 0.5f) << "the brightness the frame set, not the wave's";
}

TEST_F(ModelDraw, CullingAndPasses) {
    CObjFile* map = Load("smap01", MODEL_MAP_ARCHIVE);
    ASSERT_TRUE(map);
    // Looking away from the map: every piece behind the eye is hidden, nothing is drawn.
    Camera(D3DXVECTOR3(0, 2, -40), D3DXVECTOR3(0, 2, -80));
    std::vector<uint32_t> px = Frame({{map, 0.f}});
    EXPECT_EQ(g_nCullHidden, g_nCullTested);
    for (uint32_t c : px)
        ASSERT_TRUE(Black(c));

    // Pass 2 (no depth test) holds no subset of this map: nothing is drawn.
    Camera(D3DXVECTOR3(0, 12, -14), D3DXVECTOR3(0, 0, 2));
    g_nModelDrawPass = MODEL_PASS_LAST;
    px = Frame({{map, 0.f}});
    for (uint32_t c : px)
        ASSERT_TRUE(Black(c));
    // The water goes to the depth-sorted renderer in pass 0, once face copies exist.
    g_nModelDrawPass = MODEL_PASS_OPAQUE;
    static int handed;
    handed = 0;
    g_ModelDrawHooks.addSortedTriangle = [](IDirect3DTexture8*, const D3DXMATRIX*, const BYTE*,
                                            const SObjLayer* l) {
        ++handed;
        return (l->dwFlags & 0x80) != 0;
    };
    Frame({{map, 0.f}});
    EXPECT_EQ(handed, 0) << "without MakeSortFaces nothing is sorted";
    ASSERT_TRUE(MakeSortFaces(&map->root));
    g_dwSortedFaces = 0;
    Frame({{map, 0.f}});
    EXPECT_EQ(handed, 2) << "the two water triangles";
    EXPECT_EQ(g_dwSortedFaces, 2u);
}

TEST_F(ModelDraw, TexturesFromTheirArchivesAndLooseFiles) {
    CObjFile* map = Load("smap01", MODEL_MAP_ARCHIVE);
    ASSERT_TRUE(map);
    CObjFrame& f = map->root.children[0];
    IDirect3DTexture8* grass = f.textures[0].apLayer[0];
    ASSERT_NE(grass, nullptr);
    const int entry = g_TextureMngr.FindEntry(grass);
    ASSERT_GE(entry, 0);
    const int held = g_TextureMngr.m_Entry[entry].nRefCount;
    map->ReleaseTextures();
    EXPECT_EQ(g_TextureMngr.m_Entry[entry].nRefCount, held - 1);
    EXPECT_EQ(f.textures[0].apLayer[0], nullptr);
    map->ReleaseTextures();
    EXPECT_EQ(g_TextureMngr.m_Entry[entry].nRefCount, held - 1) << "a second release frees nothing";
    map->RebuildTextures();
    EXPECT_EQ(f.textures[0].apLayer[0], grass) << "found again in the cache";

    // "null.bmp" binds nothing; archive 42 means archive 53, any other archive is its own.
    CObjMaterial m;
    InitObjMaterial(&m);
    SObjMaterialTextures t;
    std::strcpy(m.layer[0].szTexture, "null.bmp");
    RebuildTexture(&m, &t);
    EXPECT_EQ(t.apLayer[0], nullptr);
    std::strcpy(m.layer[0].szTexture, "cloudsd.bmp"); // in archive 51 only
    g_wModelArchive = MODEL_MAP_ARCHIVE;
    RebuildTexture(&m, &t);
    EXPECT_EQ(t.apLayer[0], nullptr);
    g_wModelArchive = 51;
    RebuildTexture(&m, &t);
    EXPECT_NE(t.apLayer[0], nullptr);
    g_wModelArchive = 0xFFFF;

    // Loose: a ".png" of the same base name is taken and the layer renamed to it.
    char tmpl[] = "/tmp/kt4modeltex.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    RgbaImage img;
    img.width = img.height = 8;
    img.rgba.assign(8 * 8 * 4, 0xFF);
    ASSERT_TRUE(WritePngRgba(dir + "/Tex1.png", img));
    std::string game;
    ASSERT_TRUE(HostPathToGamePath((dir + "/").c_str(), game));
    snprintf(g_szModelFolder, sizeof g_szModelFolder, "%s", game.c_str());
    g_bUseLib = 0;
    SObjMaterialTextures lt;
    std::strcpy(m.layer[0].szTexture, "tex1.bmp");
    RebuildTexture(&m, &lt);
    EXPECT_NE(lt.apLayer[0], nullptr);
    EXPECT_STREQ(m.layer[0].szTexture, "Tex1.png");
    std::strcpy(m.layer[0].szTexture, "..\\..\\etc.bmp");
    SObjMaterialTextures none;
    RebuildTexture(&m, &none);
    EXPECT_EQ(none.apLayer[0], nullptr) << "a name never climbs out of the model folder";
    std::filesystem::remove_all(dir);
    g_szModelFolder[0] = '\0';
}
