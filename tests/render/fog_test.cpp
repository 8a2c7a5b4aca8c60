/*
 * Checks fog at two levels: FogStates compares stored values and the render states sent to a
 * FakeDevice, and FogDraw reads back drawn pixels. SetParam, StartFade and Update change the
 * record in g_GameState.fog, and Apply and ApplyRange then carry it through the state cache to the
 * device. All of this lives in globals, so each test sets up its fog before using it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/game_state.h"
#include "draw_fixture.h"
#include "fake_device.h"
#include "render/fog.h"
#include "render/render_mode.h"

namespace {

// Direct3D takes float render states as raw bits in a DWORD. 0.25f travels as 0x3E800000, which a
// numeric cast would turn into 1048576000.
float AsFloat(DWORD d) {
    float f;
    std::memcpy(&f, &d, 4);
    return f;
}

struct FogStates : ::testing::Test {
    FakeDevice dev;
    void SetUp() override {
        ASSERT_TRUE(InitStateCache(&dev));
        InitFog();
        g_GameState.fog = SFogParam{0xFFFFFFFF, 20.f, 120.f, 0.f};
        ResetMapFog();
    }
    void TearDown() override { ReleaseStateCache(); }
};

TEST_F(FogStates, ApplySendsTheRecord) {
    g_Fog.SetParam(0xFF102030, 5.f, 50.f, 0.25f);
    EXPECT_EQ(dev.Count(FakeDevice::RS), 0); // stored only
    EXPECT_EQ(g_GameState.fog.dwColor, 0xFF102030u);
    g_Fog.Apply();
    g_Fog.ApplyRange();
    EXPECT_EQ(g_RenderStateCache[D3DRS_FOGENABLE], 1u);
    EXPECT_EQ(g_RenderStateCache[D3DRS_FOGCOLOR], 0xFF102030u);
    EXPECT_EQ(AsFloat(g_RenderStateCache[D3DRS_FOGDENSITY]), 0.25f);
    EXPECT_EQ(g_RenderStateCache[D3DRS_FOGTABLEMODE], DWORD(D3DFOG_NONE));
    EXPECT_EQ(g_RenderStateCache[D3DRS_FOGVERTEXMODE], DWORD(D3DFOG_LINEAR));
    EXPECT_EQ(g_RenderStateCache[D3DRS_RANGEFOGENABLE], 0u);
    EXPECT_EQ(AsFloat(g_RenderStateCache[D3DRS_FOGSTART]), 5.f);
    EXPECT_EQ(AsFloat(g_RenderStateCache[D3DRS_FOGEND]), 50.f);
    g_Fog.SetNoFogRange();
    // Linear fog is (end - d) / (end - start). With 1 and 0, a depth of 10 gives 10, clamped to 1,
    // which means no fog.
    EXPECT_EQ(AsFloat(g_RenderStateCache[D3DRS_FOGSTART]), 1.f);
    EXPECT_EQ(AsFloat(g_RenderStateCache[D3DRS_FOGEND]), 0.f);
    int sent = dev.Count(FakeDevice::RS);
    // The cached range is 1..0 now, so an Apply that also sent 5..50 would raise the count.
    g_Fog.Apply(); // unchanged values cost nothing
    EXPECT_EQ(dev.Count(FakeDevice::RS), sent);
}

TEST_F(FogStates, FadeReachesTargetAndStops) {
    g_Fog.StartFade(50.f, 300.f, 1000);
    float elapsed = 0;
    // Runs 30 steps, to about 999 ms. The Update after the loop passes 1000 ms, where a fade
    // without a clamp would overshoot 300.
    while (elapsed + 33.3f < 1000.f) {
        g_Fog.Update(33.3f);
        elapsed += 33.3f;
        ASSERT_TRUE(g_Fog.m_bFading);
        ASSERT_LT(g_GameState.fog.fEnd, 300.f);
    }
    g_Fog.Update(33.3f);
    EXPECT_FALSE(g_Fog.m_bFading);
    EXPECT_EQ(g_GameState.fog.fStart, 50.f);
    EXPECT_EQ(g_GameState.fog.fEnd, 300.f);
    g_Fog.Update(33.3f);
    EXPECT_EQ(g_GameState.fog.fEnd, 300.f);
}

TEST_F(FogStates, ZeroMeansTheMapsRange) {
    g_Fog.m_Map.fStart = 30.f, g_Fog.m_Map.fEnd = 90.f;
    // Differs from the map's range, so the 30 and 90 expected below can't be leftovers.
    g_GameState.fog.fStart = 1.f, g_GameState.fog.fEnd = 2.f;
    g_Fog.StartFade(0.f, 0.f, 0);
    EXPECT_FALSE(g_Fog.m_bFading);
    EXPECT_EQ(g_GameState.fog.fStart, 30.f);
    EXPECT_EQ(g_GameState.fog.fEnd, 90.f);
    // halfway from 30..90 to 10..90
    g_Fog.StartFade(10.f, 0.f, 100);
    g_Fog.Update(50);
    EXPECT_FLOAT_EQ(g_GameState.fog.fStart, 20.f);
    EXPECT_FLOAT_EQ(g_GameState.fog.fEnd, 90.f);
    // a fade without duration stops the running one
    g_Fog.StartFade(70.f, 80.f, 0);
    // The stopped fade had 50 ms left; still running, it would end here with a start of 10.
    g_Fog.Update(50);
    EXPECT_EQ(g_GameState.fog.fStart, 70.f);
    // The record's start is 70 here, so the 20 expected next isn't copied from it.
    ResetMapFog();
    EXPECT_EQ(g_Fog.m_Map.fStart, 20.f);
    EXPECT_EQ(g_Fog.m_Map.fEnd, 120.f);
}

TEST_F(FogStates, NothingWithoutParameterRecord) {
    // Not put back here; the other tests call InitFog before they use g_Fog.
    g_Fog.m_pParam = nullptr;
    g_Fog.StartFade(1, 2, 100);
    g_Fog.Update(50);
    g_Fog.Apply();
    EXPECT_FALSE(g_Fog.m_bFading);
    EXPECT_EQ(dev.Count(FakeDevice::RS), 0);
}

// ---- read back: fog by render mode

using FogDraw = DrawFixture;

TEST_F(FogDraw, OnAndOffByMode) {
    InitFog();
    g_GameState.dwState = GS_FLAG_FOG;
    g_Fog.SetParam(0xFFFF0000, 0.f, 1.f, 0.f);
    g_Fog.Apply();
    g_Fog.ApplyRange();
    // Pre-transformed vertices take their fog factor from the specular alpha: 0 = all fog.
    const DWORD noFogLeft = 0x00000000;
    // Each later quad changes one condition of this one: the NOFOG bit, the second argument, then
    // the game state flag. Only this quad should turn red.
    SetRenderMode(RENDER_MODE_NOZTEST | RENDER_MODE_NOCULL, true);
    DrawQuad2D(0, 0, 16, 16, 0, 0, 1, 1, 0xFFFFFFFF, noFogLeft);
    SetRenderMode(RENDER_MODE_NOZTEST | RENDER_MODE_NOCULL | RENDER_MODE_NOFOG, true);
    DrawQuad2D(16, 0, 32, 16, 0, 0, 1, 1, 0xFFFFFFFF, noFogLeft);
    SetRenderMode(RENDER_MODE_NOZTEST | RENDER_MODE_NOCULL, false);
    DrawQuad2D(32, 0, 48, 16, 0, 0, 1, 1, 0xFFFFFFFF, noFogLeft);
    g_GameState.dwState = 0;
    SetRenderMode(RENDER_MODE_NOZTEST | RENDER_MODE_NOCULL, true);
    DrawQuad2D(48, 0, 64, 16, 0, 0, 1, 1, 0xFFFFFFFF, noFogLeft);
    auto px = Finish();
    EXPECT_TRUE(Near(Pixel(px, 8, 8), 0xFF0000));
    EXPECT_TRUE(Near(Pixel(px, 24, 8), 0xFFFFFF));
    EXPECT_TRUE(Near(Pixel(px, 40, 8), 0xFFFFFF));
    EXPECT_TRUE(Near(Pixel(px, 56, 8), 0xFFFFFF));
}

} // namespace
