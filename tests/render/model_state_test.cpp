// Model drawing state on a recording device: the sun direction after a vertex-wave layer, the
// colour constants of the layers, the texture animation of the layers, and the model-effect
// capability flags.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/settings.h"
#include "render/device_mngr.h"
#include "render/model_effects.h"
#include "render/obj_file.h"
#include "render/render_mode.h"
#include "render/state_cache.h"
#include "render/x_import.h"
#include "platform/files.h"
#include "tests/render/fake_device.h"

namespace {

// Records c20 as it stands at each draw.
struct ConstantDevice : FakeDevice {
    float c[96][4] = {};
    std::vector<std::array<float, 4>> c20AtDraw;
    HRESULT SetVertexShaderConstant(DWORD r, const void* data, DWORD n) override {
        // n counts registers, not bytes; a register is 4 floats, hence 16 bytes. A write reaching
        // past register 95 is dropped whole, yet still reports D3D_OK.
        if (r + n <= 96) std::memcpy(c[r], data, 16 * n);
        return D3D_OK;
    }
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE, UINT, UINT, UINT, UINT) override {
        // Copies the values, because a later subset overwrites c20 and each draw has to keep what
        // it saw.
        c20AtDraw.push_back({c[20][0], c[20][1], c[20][2], c[20][3]});
        return D3D_OK;
    }
};

// Loads the sample door under its game path and writes it back out as an in-memory image. The
// checks are EXPECT because gtest's ASSERT needs a function returning void; after a failure this
// carries on, and the callers' ASSERT on Create stops the test.
std::vector<BYTE> DoorImage() {
    std::string g;
    EXPECT_TRUE(HostPathToGamePath(KT4_SOURCE_DIR "/sample/models/smpdoor.x", g));
    CD3DFile root("CD3DFile_Root");
    EXPECT_EQ(root.Create(nullptr, g.c_str()), S_OK);
    std::vector<BYTE> img;
    EXPECT_TRUE(root.WriteImage(img, false));
    return img;
}

// The hooks, draw pass and effect flags are process-wide, so SetUp puts them at known values and a
// test may change them without restoring them.
struct ModelState : ::testing::Test {
    ConstantDevice dev;
    void SetUp() override {
        ResetD3DDeviceMngr();
        ASSERT_TRUE(InitStateCache(&dev));
        g_ModelDrawHooks = SModelDrawHooks();
        g_nModelDrawPass = MODEL_PASS_OPAQUE;
        g_bDrawAllMeshes = 1;
        InitModelEffectFlags();
    }
    void TearDown() override {
        ReleaseStateCache();
        g_bDrawAllMeshes = 0;
        g_Config = SConfig{};
    }
};

} // namespace

TEST_F(ModelState, VertexWaveLayerLeavesTheSunDirectionForTheNextSubset) {
    std::vector<BYTE> img = DoorImage();
    CObjFile m;
    ASSERT_TRUE(m.Create(nullptr, img.data(), img.size(), "door", false));
    CObjFrame& door = m.root.children[0].children[0];
    CObjMesh& mesh = door.meshes[0];
    // Fatal, because the lines below index materials 0 and 1 and expect one draw per subset.
    ASSERT_EQ(mesh.subsets.size(), 2u);
    // Subset 0: a vertex-wave layer; subset 1 drawn after it as a plain one.
    door.materials[0].layer[0].byKind = LAYER_KIND_VERTEX_WAVE;
    std::strcpy(door.materials[1].layer[0].szTexture, "wall.bmp");
    door.materials[1].byPass = MODEL_PASS_OPAQUE;
    mesh.byDrawable = 1; // no buffers on this device: the draws are only recorded
    D3DXMATRIX id;
    D3DXMatrixIdentity(&id);
    m.UpdateFrames(&id, 0.f);
    m.Draw(&dev, 0);
    ASSERT_EQ(dev.c20AtDraw.size(), 2u);
    EXPECT_FLOAT_EQ(dev.c20AtDraw[0][0], 3.1415927f) << "the wave parameters";
    EXPECT_FLOAT_EQ(dev.c20AtDraw[0][3], 0.15915494f);
    // The sun straight down: toward the sun is +y in the door's space.
    EXPECT_NEAR(dev.c20AtDraw[1][1], 1.f, 1e-4f) << "the sun direction is back";
    // An exact zero tells the direction from leftover wave parameters, which would show 0.159
    // here.
    EXPECT_EQ(dev.c20AtDraw[1][3], 0.f);
    mesh.byDrawable = 0;
}

TEST_F(ModelState, LayerColourConstants) {
    std::vector<BYTE> img = DoorImage();
    CObjFile m;
    ASSERT_TRUE(m.Create(nullptr, img.data(), img.size(), "door", false));
    CObjMesh& mesh = m.root.children[0].children[0].meshes[0];
    m.afColor[0] = 0.5f, m.afColor[3] = 0.5f;
    m.root.SetColor(1, 1, 0.25f, 1);
    m.root.SetShaderColor(0.1f, 0.2f, 0.3f, 0.4f);
    SObjLayer l;
    InitObjLayer(&l);
    l.dwFlags = RENDER_MODE_ADD;
    // With the additive flag c8 is model colour x colour factor x model alpha: red 0.5 x 1 x 0.5 =
    // 0.25, green 1 x 1 x 0.5 = 0.5, blue 1 x 0.25 x 0.5 = 0.125. Alpha itself stays 0.5.
    mesh.SetLayerStates(&l);
    EXPECT_FLOAT_EQ(dev.c[8][0], 0.25f) << "model red x alpha";
    EXPECT_FLOAT_EQ(dev.c[8][1], 0.5f);
    EXPECT_FLOAT_EQ(dev.c[8][2], 0.125f) << "x the colour factor";
    EXPECT_FLOAT_EQ(dev.c[8][3], 0.5f);
    EXPECT_FLOAT_EQ(dev.c[7][2], 0.3f);
    l.dwFlags = LAYER_FLAG_UNLIT;
    mesh.SetLayerStates(&l);
    EXPECT_FLOAT_EQ(dev.c[8][0], 1.f);
    // The shadow pass overrides the layer: still flagged unlit, it now gives opaque black.
    g_nModelDrawPass = MODEL_PASS_SHADOW;
    mesh.SetLayerStates(&l);
    EXPECT_EQ(dev.c[8][0], 0.f);
    EXPECT_EQ(dev.c[8][3], 1.f);
}

TEST(ModelUV, FrameSheetStopsOrLoops) {
    for (bool loop : {false, true}) {
        SObjLayer l;
        InitObjLayer(&l);
        l.byKind = LAYER_KIND_FRAMES;
        l.fSpeedU = 4, l.fSpeedV = 2;
        l.byLastFrame = 5, l.byLoopFrame = 1;
        l.dwInterval = 100;
        l.dwFlags = loop ? LAYER_FLAG_LOOP : 0;
        l.dwTime = 0;
        std::vector<int> frames;
        for (int i = 0; i < 7; ++i) {
            UpdateLayerUV(&l, 16.f); // the countdown is at or below the step: next frame
            // Runs the countdown out by hand, so each 16-unit step moves one frame whatever time
            // the update left in the layer.
            l.dwTime = 0;
            // Works the frame number back from the texture offset on the 4 x 2 sheet: frame 5 is
            // column 1, row 1, so _31 = 0.25 and _32 = 0.5, giving 1 + 1 x 4 = 5.
            frames.push_back((int)std::lround(l.mTexture._31 * 4) +
                             (int)std::lround(l.mTexture._32 * 2) * 4);
        }
        if (!loop) {
            EXPECT_EQ(frames, (std::vector<int>{1, 2, 3, 4, 5, 5, 5}));
            EXPECT_EQ(l.byKind, LAYER_KIND_STOPPED);
        } else {
            EXPECT_EQ(frames, (std::vector<int>{1, 2, 3, 4, 5, 1, 2}));
            EXPECT_EQ(l.byKind, LAYER_KIND_FRAMES);
        }
    }
    // The countdown runs first.
    SObjLayer l;
    InitObjLayer(&l);
    l.byKind = LAYER_KIND_FRAMES;
    l.fSpeedU = 4, l.fSpeedV = 2, l.byLastFrame = 7, l.dwInterval = 100, l.dwTime = 50;
    UpdateLayerUV(&l, 20.f);
    EXPECT_EQ(l.dwTime, 30u);
    EXPECT_EQ(l.mTexture._31, 0.f);
}

// Fuzz finding: a frame sheet of a damaged file with columns past any int is left alone.
TEST(ModelUV, DamagedSheetCountsAreNone) {
    // One value above the int range, one that is not a number, one negative. Converting the first
    // two to int is undefined in C++, so they have to be refused before a cast.
    for (float cols : {3e9f, std::nanf(""), -2.f}) {
        SObjLayer l;
        InitObjLayer(&l);
        l.byKind = LAYER_KIND_FRAMES;
        l.fSpeedU = cols, l.fSpeedV = 2, l.dwInterval = 10, l.byLastFrame = 3;
        UpdateLayerUV(&l, 16.f);
        EXPECT_EQ(l.mTexture._31, 0.f);
        EXPECT_EQ(l.byKind, LAYER_KIND_FRAMES);
    }
}

TEST(ModelUV, ScrollAndWave) {
    SObjLayer l;
    InitObjLayer(&l);
    l.byKind = LAYER_KIND_SCROLL;
    l.fSpeedU = 0.25f, l.fSpeedV = 0.5f;
    UpdateLayerUV(&l, 30.f); // t = 3
    EXPECT_FLOAT_EQ(l.mTexture._31, 0.75f);
    // 0.5 x 3 = 1.5, of which only the fraction is kept.
    EXPECT_FLOAT_EQ(l.mTexture._32, 0.5f);

    SObjLayer w;
    InitObjLayer(&w);
    w.byKind = LAYER_KIND_WAVE;
    w.fSpeedU = 0, w.fSpeedV = 0.05f, w.fPhase = 0, w.dwInterval = 128;
    UpdateLayerUV(&w, 50.f); // t = 5, d = 0.25
    EXPECT_NEAR(w.mTexture._32, std::sin(D3DX_PI / 4) * 0.5f, 1e-5f);
    EXPECT_NEAR(w.mtrl.Diffuse.a, std::sin(D3DX_PI / 4), 1e-5f);
    // Time adds up over the calls: 50 + 100 gives t = 15. The sine is 0.707 again, but the alpha
    // is now lower: 0.707 - 0.293 x 0.5 = 0.561.
    UpdateLayerUV(&w, 100.f); // t = 15, d = 0.75
    float s = std::sin(D3DX_PI * 0.75f);
    EXPECT_NEAR(w.mtrl.Diffuse.a, std::max(0.f, s - (1 - s) * 0.5f), 1e-5f);
}

TEST_F(ModelState, EffectFlagsFromBlendStagesAndTheSetting) {
    // Two stages with the setting on give both effects; one stage gives neither in spite of the
    // setting, and four give neither with it off.
    const struct {
        DWORD stages;
        BYTE envMapOn;
        BYTE metal, sphere;
    } cases[] = {{2, 1, 1, 1}, {1, 1, 0, 0}, {4, 0, 0, 0}};
    for (const auto& c : cases) {
        // Starts each case from cleared flags, so a 1 left by the first case cannot pass for a
        // result of a later one.
        InitModelEffectFlags();
        g_D3DDeviceMngr.caps.MaxTextureBlendStages = c.stages;
        g_D3DDeviceMngr.caps.TextureOpCaps = 0x600000;
        g_Config.EnvMapOn = c.envMapOn;
        EXPECT_TRUE(SupportsBumpMapping(&dev)); // the recording device has no caps of its own
        EXPECT_EQ(g_bMetalEffect, c.metal) << c.stages << " " << (int)c.envMapOn;
        EXPECT_EQ(g_bSphereEnvEffect, c.sphere) << c.stages << " " << (int)c.envMapOn;
        EXPECT_EQ(g_bWaterEffect1, 0);
        EXPECT_EQ(g_bWaterEffect2, 0);
        EXPECT_EQ(g_bReflectionEffect, 0) << "render target 4 is never made";
    }
}
