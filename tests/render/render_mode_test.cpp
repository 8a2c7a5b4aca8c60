/*
 * Checks how render-mode flags become render states, how screen quads are built, counted and
 * blended, and which vertex-shader constants and handles the SetChrShaderConstants calls send. The
 * state tests run on a fake device and read the state cache; the drawing tests set a mode, draw,
 * then read pixels back; the constant tests look at a copy of the registers. The state cache, game
 * state, matrices and shader handles are process-wide, so the two fixtures defined here set them
 * before a test and clear most of them after it. A mode stays in force until the next one is set,
 * so it has to come before the quad it is meant for.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/game_state.h"
#include "draw_fixture.h"
#include "fake_device.h"
#include "render/fog.h"
#include "render/render_mode.h"
#include "render/device_mngr.h"
#include "render/device_objects.h"
#include "render/state_cache.h"

namespace {

struct RenderModeStates : ::testing::Test {
    FakeDevice dev;
    void SetUp() override {
        ASSERT_TRUE(InitStateCache(&dev));
        InitFog();
        g_GameState.dwState = 0;
    }
    void TearDown() override {
        ReleaseStateCache();
        g_GameState.dwState = 0;
    }
    // Reads the cache, not the device, so a state not set since the last reset shows as
    // STATE_UNKNOWN.
    DWORD RS(D3DRENDERSTATETYPE s) const { return g_RenderStateCache[s]; }
};

// The first three fields are the input of one SetRenderMode call; the others are the states
// expected after it.
struct ModeCase {
    DWORD flags;
    bool fogAllowed, sceneFog;
    DWORD z, zwrite, cull, src, dst, fog;
    DWORD alphaTest; // STATE_UNKNOWN: left as it was
};

TEST_F(RenderModeStates, FlagsGiveTheirStates) {
    const DWORD U = STATE_UNKNOWN;
    // The first three rows show that fog needs both the caller's leave and the scene's fog flag.
    // Further down, 0x404 stops depth writes and blends ONE/ONE, 0x8000 turns culling to CW, and
    // 0x800 wins over 0x8000 when both are set.
    const ModeCase cases[] = {
        {0, true, false, 1, 1, D3DCULL_CCW, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0, U},
        {0, true, true, 1, 1, D3DCULL_CCW, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 1, U},
        {0, false, true, 1, 1, D3DCULL_CCW, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0, U},
        {0x404, true, true, 1, 0, D3DCULL_CCW, D3DBLEND_ONE, D3DBLEND_ONE, 0, 0},
        {0x2, true, true, 1, 1, D3DCULL_CCW, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 1, 1},
        {0x80, true, false, 1, 1, D3DCULL_CCW, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0, 1},
        {0x40, true, false, 1, 1, D3DCULL_CCW, D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, 0, 0},
        {0x20 | 0x800, true, false, 0, 1, D3DCULL_NONE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0,
         U},
        {0x8000, true, false, 1, 1, D3DCULL_CW, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0, U},
        {0x800 | 0x8000, true, false, 1, 1, D3DCULL_NONE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA,
         0, U},
        {0x2000, true, true, 1, 1, D3DCULL_CCW, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0, U},
        // the first blend flag decides
        {0x2 | 0x4, true, true, 1, 1, D3DCULL_CCW, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 1, 1},
        {0x4 | 0x40, true, false, 1, 1, D3DCULL_CCW, D3DBLEND_ONE, D3DBLEND_ONE, 0, 0},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags << " allowed "
                                        << c.fogAllowed << " scene " << c.sceneFog);
        // Without the reset, an alpha test set by one row would still be cached in the next, and
        // the rows expecting STATE_UNKNOWN would fail.
        ResetRenderStateCache();
        g_GameState.dwState = c.sceneFog ? GS_FLAG_FOG : 0;
        SetRenderMode(c.flags, c.fogAllowed);
        EXPECT_EQ(RS(D3DRS_ZENABLE), c.z);
        EXPECT_EQ(RS(D3DRS_ZWRITEENABLE), c.zwrite);
        EXPECT_EQ(RS(D3DRS_CULLMODE), c.cull);
        EXPECT_EQ(RS(D3DRS_ALPHABLENDENABLE), 1u);
        EXPECT_EQ(RS(D3DRS_SRCBLEND), c.src);
        EXPECT_EQ(RS(D3DRS_DESTBLEND), c.dst);
        EXPECT_EQ(RS(D3DRS_FOGENABLE), c.fog);
        EXPECT_EQ(RS(D3DRS_ALPHATESTENABLE), c.alphaTest);
    }
}

TEST_F(RenderModeStates, DepthOnlyTouchesNothingElse) {
    // The presets differ from what the flags below would ask for (CW against no culling, fog on
    // against off), so a flag that still acted would show.
    SetRenderStateCached(D3DRS_CULLMODE, D3DCULL_CW);
    SetRenderStateCached(D3DRS_FOGENABLE, TRUE);
    SetRenderStateCached(D3DRS_ALPHATESTENABLE, TRUE);
    SetRenderMode(RENDER_MODE_DEPTHONLY | RENDER_MODE_NOCULL | RENDER_MODE_NOFOG |
                      RENDER_MODE_NOZWRITE | RENDER_MODE_NOZTEST,
                  true);
    EXPECT_EQ(RS(D3DRS_ZENABLE), 1u);
    EXPECT_EQ(RS(D3DRS_ZWRITEENABLE), 1u);
    // ZERO/ONE drops the source colour and keeps the target's, so such a draw changes depth alone.
    EXPECT_EQ(RS(D3DRS_SRCBLEND), DWORD(D3DBLEND_ZERO));
    EXPECT_EQ(RS(D3DRS_DESTBLEND), DWORD(D3DBLEND_ONE));
    EXPECT_EQ(RS(D3DRS_ALPHATESTENABLE), 0u);
    EXPECT_EQ(RS(D3DRS_ALPHABLENDENABLE), 1u);
    EXPECT_EQ(RS(D3DRS_CULLMODE), DWORD(D3DCULL_CW));
    EXPECT_EQ(RS(D3DRS_FOGENABLE), 1u);
}

TEST_F(RenderModeStates, AlphaRef) {
    EXPECT_EQ(GetAlphaRefValue(0, 1.f), 240u);
    EXPECT_EQ(GetAlphaRefValue(RENDER_MODE_ALPHA, 1.f), 8u);
    EXPECT_EQ(GetAlphaRefValue(RENDER_MODE_ALPHATEST, 1.f), 8u);
    // 0.5 x 255 = 127.5, cut to 127. Half of 240 would be 120, so the 240 at full alpha is not a
    // scale.
    EXPECT_EQ(GetAlphaRefValue(0, 0.5f), 127u);
    EXPECT_EQ(GetAlphaRefValue(RENDER_MODE_ALPHA, 0.f), 0u);
    SetAlphaRef(RENDER_MODE_ADD, 1.f);
    EXPECT_EQ(RS(D3DRS_ALPHAREF), 240u);
}

TEST_F(RenderModeStates, QuadsCountOneCallAndTwoPrimitives) {
    ResetRenderStats();
    DrawQuad2D(0, 0, 10, 10, 0, 0, 1, 1, ~0u, 0);
    DrawQuad2DDepth(0, 0, 0, 1, 1, 0, 0, 0, 1, 1, 0, 0);
    EXPECT_EQ(g_RenderStats[RENDER_STAT_DRAW_CALLS], 2u);
    EXPECT_EQ(g_RenderStats[RENDER_STAT_PRIMITIVES], 4u);
}

TEST(ScreenQuad, CornersAndTextureOrder) {
    const DWORD d[4] = {1, 2, 3, 4}, s[4] = {5, 6, 7, 8};
    SScreenVertex v[4];
    // Corners run top left, top right, bottom left, bottom right. Positions move by -0.5 because
    // Direct3D 8 puts pixel centres on whole coordinates; the shift lines texels up with pixels.
    // The four texture values all differ, so a swapped pair is caught.
    MakeScreenQuad(v, 0, 0, 640, 480, 0.1f, 0.2f, 0.3f, 0.4f, d, s);
    const float want[4][4] = {{-.5f, -.5f, .1f, .2f},
                              {639.5f, -.5f, .3f, .2f},
                              {-.5f, 479.5f, .1f, .4f},
                              {639.5f, 479.5f, .3f, .4f}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(v[i].x, want[i][0]);
        EXPECT_EQ(v[i].y, want[i][1]);
        EXPECT_EQ(v[i].u, want[i][2]);
        EXPECT_EQ(v[i].v, want[i][3]);
        EXPECT_EQ(v[i].z, 0.f);
        EXPECT_EQ(v[i].rhw, 1.f);
        EXPECT_EQ(v[i].diffuse, d[i]);
        EXPECT_EQ(v[i].specular, s[i]);
    }
}

// ---- read back

using RenderModeDraw = DrawFixture;

TEST_F(RenderModeDraw, QuadMapsTexelsToPixelsOneToOne) {
    IDirect3DTexture8* tex = nullptr;
    ASSERT_EQ(dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
    // Each texel gets its own colour, 60 steps from its neighbours: x = 1, y = 2 gives red 80 and
    // green 140. Rows are stepped by Pitch, which may be wider than 16 bytes.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            reinterpret_cast<uint32_t*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch)[x] =
                0xFF000000 | uint32_t(x * 60 + 20) << 16 | uint32_t(y * 60 + 20) << 8;
    tex->UnlockRect(0);
    dev->SetTexture(0, tex);
    // Point filtering keeps neighbours from mixing, so a pixel shows one exact texel.
    dev->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_POINT);
    dev->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
    SetRenderMode(RENDER_MODE_NOZTEST | RENDER_MODE_NOCULL, false);
    ASSERT_EQ(DrawQuad2D(8, 4, 12, 8, 0, 0, 1, 1, 0xFFFFFFFF, 0), D3D_OK);
    auto px = Finish();
    // Unbound before the release, since the device holds its own reference to a bound texture.
    dev->SetTexture(0, nullptr);
    tex->Release();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_TRUE(Near(Pixel(px, 8 + x, 4 + y),
                             0xFF000000 | uint32_t(x * 60 + 20) << 16 | uint32_t(y * 60 + 20) << 8))
                << x << "," << y;
    // The right and bottom edges are exclusive: 8 to 12 lights columns 8 to 11.
    EXPECT_FALSE(Lit(px, 7, 4));
    EXPECT_FALSE(Lit(px, 12, 4));
    EXPECT_FALSE(Lit(px, 8, 3));
    EXPECT_FALSE(Lit(px, 8, 8));
}

TEST_F(RenderModeDraw, AddAndMultiplyBlend) {
    SetRenderMode(RENDER_MODE_NOZTEST | RENDER_MODE_NOCULL, false);
    DrawQuad2D(0, 0, 32, 8, 0, 0, 1, 1, 0xFF800000, 0);
    SetRenderMode(RENDER_MODE_NOZTEST | RENDER_MODE_NOCULL | RENDER_MODE_ADD, false);
    DrawQuad2D(0, 0, 16, 8, 0, 0, 1, 1, 0xFF008000, 0);
    SetRenderMode(RENDER_MODE_NOZTEST | RENDER_MODE_NOCULL | RENDER_MODE_MULTIPLY, false);
    DrawQuad2D(16, 0, 32, 8, 0, 0, 1, 1, 0xFF808080, 0);
    SetRenderMode(RENDER_MODE_NOZTEST | RENDER_MODE_NOCULL, false);
    DrawQuad2D(0, 8, 16, 16, 0, 0, 1, 1, 0x80FFFFFF, 0); // half over black
    auto px = Finish();
    // Adding gives 0x800000 + 0x008000 = 0x808000. Multiplying gives 128 x 128 / 255, about 64 or
    // 0x40, in red; green and blue were zero and stay so.
    EXPECT_TRUE(Near(Pixel(px, 4, 4), 0x808000));
    EXPECT_TRUE(Near(Pixel(px, 20, 4), 0x400000));
    EXPECT_TRUE(Near(Pixel(px, 4, 12), 0x808080));
}

TEST_F(RenderModeDraw, GradientCornersKeepTheirColours) {
    SetRenderMode(RENDER_MODE_NOZTEST | RENDER_MODE_NOCULL, false);
    const DWORD d[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}, s[4] = {};
    DrawQuad2DGradient(0, 0, 64, 64, 0, 0, 1, 1, d, s);
    auto px = Finish();
    // Colours change by about 4 steps a pixel (255 over 64), so a corner pixel is slightly off its
    // vertex colour; hence the wider tolerance.
    EXPECT_TRUE(Near(Pixel(px, 0, 0), 0xFF0000, 8));
    EXPECT_TRUE(Near(Pixel(px, 63, 0), 0x00FF00, 8));
    EXPECT_TRUE(Near(Pixel(px, 0, 63), 0x0000FF, 8));
    EXPECT_TRUE(Near(Pixel(px, 63, 63), 0xFFFFFF, 8));
}

} // namespace

namespace {

// Keeps the vertex-shader constants that reach it.
struct ConstantDevice : FakeDevice {
    float c[96][4] = {};
    HRESULT SetVertexShaderConstant(DWORD r, const void* d, DWORD n) override {
        if (r + n <= 96) std::memcpy(c[r], d, size_t(n) * 16);
        return FakeDevice::SetVertexShaderConstant(r, d, n);
    }
};

struct ChrShaderConstants : ::testing::Test {
    ConstantDevice dev;
    void SetUp() override {
        ASSERT_TRUE(InitStateCache(&dev));
        // Made-up handles that carry their slot: 0x108 is slot 8 and 0x113 slot 19.
        for (int i = 0; i < 20; ++i)
            g_pVertexShader[i] = DWORD(0x100 + i);
        D3DXMatrixTranslation(&g_mView, 1.f, 2.f, 3.f);
        D3DXMatrixIdentity(&g_mProjection);
        g_RenderTargetSize[2] = {512, 256};
    }
    void TearDown() override {
        // These handles belong to no device, so they must not stay behind for code that deletes
        // nonzero ones.
        for (DWORD& h : g_pVertexShader)
            h = 0;
        D3DXMatrixIdentity(&g_mView);
        g_RenderTargetSize[2] = {};
        ReleaseStateCache();
    }
    void ExpectConst(int reg, float x, float y, float z, float w) const {
        EXPECT_EQ(dev.c[reg][0], x) << "c" << reg;
        EXPECT_EQ(dev.c[reg][1], y) << "c" << reg;
        EXPECT_EQ(dev.c[reg][2], z) << "c" << reg;
        EXPECT_EQ(dev.c[reg][3], w) << "c" << reg;
    }
    // Walks the call log backwards to the latest shader set; 0 means none, as the fixture's
    // handles start at 0x100.
    DWORD LastShader() const {
        for (auto it = dev.calls.rbegin(); it != dev.calls.rend(); ++it)
            if (it->kind == FakeDevice::VS) return it->a;
        return 0;
    }
};

TEST_F(ChrShaderConstants, ShaderMatricesAndColour) {
    D3DXMATRIX world;
    // Scaling comes before the view's translation, so the diagonal is 2 while the offsets stay 1,
    // 2, 3.
    D3DXMatrixScaling(&world, 2.f, 2.f, 2.f);
    SetChrShaderConstants(&world, 0, false);
    EXPECT_EQ(LastShader(), 0x100u); // "chr"
    // transposed world x view x projection: the translation lands in the last column
    ExpectConst(2, 2, 0, 0, 1);
    ExpectConst(3, 0, 2, 0, 2);
    ExpectConst(4, 0, 0, 2, 3);
    ExpectConst(5, 0, 0, 0, 1);
    ExpectConst(9, 1, 0, 0, 0); // unlit: identity
    ExpectConst(8, 1, 1, 1, 1);
    ExpectConst(22, 1, 1, 1, 1);

    SetChrShaderConstants(nullptr, 0x2000, false);
    EXPECT_EQ(LastShader(), 0x108u); // "chrgrad"
    ExpectConst(6, 2.f, 1.f, 0.495f, 0.f);
}

TEST_F(ChrShaderConstants, TwoColours) {
    const float c1[4] = {0.5f, 0.25f, 1.f, 0.75f}, c2[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    SetChrShaderConstants2(nullptr, 0, c1, c2, false);
    EXPECT_EQ(LastShader(), 0x113u); // "chr2"
    ExpectConst(8, 0.5f, 0.25f, 1.f, 0.75f);
    ExpectConst(7, 0.1f, 0.2f, 0.3f, 0.4f);
    ExpectConst(17, 0, 0, 0, 0);
    ExpectConst(1, 0, 0, 0, 0);
    // Null colours have defaults: white in c8, zero in c7.
    SetChrShaderConstants2(nullptr, 0x1000, nullptr, nullptr, true);
    ExpectConst(8, 1, 1, 1, 1);
    ExpectConst(7, 0, 0, 0, 0);
}

} // namespace
