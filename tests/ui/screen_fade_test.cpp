// The screen fade's timeline, its colour fade, cross-fade and transitions read back from the
// frame, the letterbox rows, and the screen capture across a forced reset.
#include "../render/device_fixture.h"
#include "../render/draw_fixture.h"
#include "font_fixture.h"
#include "core/globals.h"
#include "platform/d3d8_test.h"
#include "render/default_state.h"
#include "core/work_area.h"
#include "render/obj_file.h"
#include "tools/model_writer.h"
#include "render/render_mode.h"
#include "render/state_cache.h"
#include "ui/capture.h"
#include "ui/screen_fade.h"
#include <cmath>
#include "field/camera.h"
#include "ui/transition.h"
#include <gtest/gtest.h>

namespace {

// ---- the fade's level arithmetic, no device

struct FadeTimeline : ::testing::Test {
    void SetUp() override { InitFadeWork(); }
    // Steps of 10 ms until the fade stops moving; the time taken.
    static int RunMs() {
        int ms = 0;
        while (IsFadeBusy() && ms < 10000)
            UpdateScreenFade(10.0f), ms += 10;
        return ms;
    }
};

TEST_F(FadeTimeline, StartsBlackAndFadesInOverTheGivenTime) {
    EXPECT_EQ(g_FadeWork.level, 255.0f);
    EXPECT_EQ(g_FadeWork.kind, FADE_KIND_COLOR);
    FadeIn(0.5f, 0);
    EXPECT_TRUE(IsFadingIn());
    EXPECT_EQ(RunMs(), 500);
    EXPECT_EQ(g_FadeWork.kind, FADE_KIND_NONE);
    EXPECT_EQ(g_FadeWork.level, 0.0f);
    FadeIn(0, 0); // nothing to clear: a fade-in of 0 s ends at the next update
    UpdateScreenFade(1.0f);
    EXPECT_FALSE(IsFadeBusy());
}

TEST_F(FadeTimeline, FadeOutTimeShrinksWithTheWayCovered) {
    const struct {
        float from;
        int ms;
    } cases[] = {{0.0f, 800}, {127.5f, 400}};
    for (const auto& c : cases) {
        g_FadeWork.level = c.from;
        FadeOut(0.8f, 255, 0x123456);
        EXPECT_TRUE(IsFadingOut());
        EXPECT_NEAR(RunMs(), c.ms, 10) << "from " << c.from;
        EXPECT_EQ(g_FadeWork.state, FADE_STATE_HELD);
        EXPECT_EQ(g_FadeWork.level, 255.0f);
        EXPECT_EQ(g_FadeWork.colour, 0x123456u);
        EXPECT_FALSE(IsFadeBusy()); // a held fade-out is not busy
    }
}

TEST_F(FadeTimeline, ImmediateFadeOutsHold) {
    // 0 s covers at once; a target of 0 or one below the level jumps to it and holds.
    const struct {
        float seconds, from;
        int target;
    } cases[] = {{0.0f, 0.0f, 255},
                 {0.8f, 100.0f, 0},
                 {0.8f, 200.0f, 50},
                 {-5.0f, 0.0f, 255},
                 {std::nanf(""), 0.0f, 255}}; // a script's bad times
    for (const auto& c : cases) {
        g_FadeWork.level = c.from;
        FadeOut(c.seconds, c.target, 0);
        UpdateScreenFade(16.0f);
        EXPECT_EQ(g_FadeWork.state, FADE_STATE_HELD) << c.target;
        EXPECT_EQ(g_FadeWork.level, (float)c.target);
        UpdateScreenFade(16.0f);
        EXPECT_EQ(g_FadeWork.level, (float)c.target);
    }
}

// A script's fade of a time too long for the clock lasts an hour.
TEST_F(FadeTimeline, EndlessFadesLastAnHour) {
    g_FadeWork.level = 0;
    FadeOut(1e30f, 255, 0);
    EXPECT_FLOAT_EQ(g_FadeWork.speed, 255.0f / 3600000.0f);
    g_FadeWork.level = 255;
    FadeIn(1e30f, 0);
    EXPECT_FLOAT_EQ(g_FadeWork.speed, -255.0f / 3600000.0f);
}

TEST_F(FadeTimeline, StopFadeKeepsTheLevel) {
    g_FadeWork.level = 0;
    FadeOut(1.0f, 255, 0);
    UpdateScreenFade(400.0f);
    StopFade();
    const float level = g_FadeWork.level;
    UpdateScreenFade(400.0f);
    EXPECT_EQ(g_FadeWork.level, level);
    EXPECT_NEAR(level, 102.0f, 0.5f);
    EXPECT_FALSE(IsFadeBusy());
    EXPECT_EQ(g_FadeWork.kind, FADE_KIND_COLOR);
}

TEST_F(FadeTimeline, LetterboxComesAndGoesInHalfASecond) {
    ResetLetterbox();
    ShowLetterbox(0);
    UpdateLetterbox(250.0f);
    EXPECT_NEAR(g_FadeWork.letterboxAlpha, 127.5f, 0.01f);
    UpdateLetterbox(300.0f);
    EXPECT_EQ(g_FadeWork.letterboxState, 2);
    EXPECT_EQ(g_FadeWork.letterboxAlpha, 255.0f);
    HideLetterbox();
    UpdateLetterbox(100.0f);
    ShowLetterbox(0); // turns around from the current alpha
    EXPECT_NEAR(g_FadeWork.letterboxAlpha, 204.0f, 0.01f);
    UpdateLetterbox(100.0f);
    EXPECT_EQ(g_FadeWork.letterboxState, 2);
    HideLetterbox();
    UpdateLetterbox(600.0f);
    EXPECT_EQ(g_FadeWork.letterboxState, 0);
    EXPECT_EQ(g_FadeWork.letterboxAlpha, 0.0f);
}

TEST_F(FadeTimeline, EncounterSequence) {
    StartEncountTestFadeOut();
    EXPECT_TRUE(IsFadingOut());
    UpdateScreenFade(16.0f); // the target is the start time: held after one update
    EXPECT_EQ(g_FadeWork.state, FADE_STATE_HELD);
    EXPECT_EQ(g_FadeWork.level, 0.0f);
    EXPECT_FALSE(IsFadeBusy());
    EXPECT_LE(g_FadeWork.meshAngle, 360);
    StartEncountTestFadeIn();
    UpdateScreenFade(500.0f);
    EXPECT_TRUE(IsFadingIn());
    EXPECT_NEAR(g_FadeWork.meshTime, 31.0, 1e-3);
    UpdateScreenFade(1000.0f); // clamped to the last frame
    EXPECT_EQ(g_FadeWork.meshTime, 60.0);
    EXPECT_EQ(g_FadeWork.state, FADE_STATE_IDLE);
    EXPECT_EQ(g_FadeWork.kind, FADE_KIND_NONE);
}

TEST_F(FadeTimeline, SceneTransitionKindsChooseTheEffect) {
    const struct {
        BYTE kind;
        BYTE fadeKind;
        int inMs;
    } cases[] = {{0, FADE_KIND_COLOR, 500},
                 {15, FADE_KIND_COLOR, 500},
                 {3, FADE_KIND_ZOOM, 500},
                 {7, FADE_KIND_ZOOM, 500},
                 {30, FADE_KIND_WARP, 1000}};
    for (const auto& c : cases) {
        InitFadeWork();
        g_FadeWork.level = 0;
        g_FadeWork.sceneTransitionKind = c.kind;
        StartSceneFadeOut();
        EXPECT_EQ(g_FadeWork.kind, c.fadeKind) << int(c.kind);
        EXPECT_TRUE(IsFadingOut());
        RunMs();
        EXPECT_EQ(g_FadeWork.state, FADE_STATE_HELD);
        StartSceneFadeIn(3.0f);
        EXPECT_EQ(g_FadeWork.level, 255.0f);
        EXPECT_EQ(RunMs(), c.inMs) << int(c.kind);
    }
}

// ---- drawing

// The device of start-up with its objects, a scene begun, the capture made.
struct FadeDraw : DeviceFixture {
    void Open(bool lowEffect) {
        g_Config.LowEffect = lowEffect;
        ASSERT_TRUE(OpenDevice(0));
        ASSERT_TRUE(CreateDeviceObjects());
        g_nScreenWidth = 640, g_nScreenHeight = 480;
        ASSERT_TRUE(CaptureCreate());
        SetDefaultRenderStates();
        SetStageModulateCached(0);
        InitFadeWork();
        ResetLetterbox();
        g_pD3DDevice->BeginScene();
    }
    void TearDown() override {
        if (g_pD3DDevice) g_pD3DDevice->EndScene();
        CaptureRelease();
        ReleaseEncountResources();
        DeviceFixture::TearDown();
    }
    static void Fill(DWORD argb) { g_pD3DDevice->Clear(0, nullptr, D3DCLEAR_TARGET, argb, 1, 0); }
    // The scene, as the frame draw leaves it: in the current screen copy when there is one.
    static void FillScene(DWORD argb) {
        if (g_CaptureWork.bRenderTarget) {
            SetRenderTarget(g_nRenderTarget);
            Fill(argb);
            g_pD3DDevice->SetRenderTarget(g_pBackBuffer, g_pBackBufferZ);
            ForgetRenderTargetCached();
        }
        Fill(argb);
    }
    static std::vector<uint32_t> Frame() {
        std::vector<uint32_t> px;
        UINT w = 0, h = 0;
        EXPECT_TRUE(D3D8ReadRenderTarget(g_pD3DDevice, &px, &w, &h));
        EXPECT_EQ(w, 640u);
        return px;
    }
    static uint32_t At(const std::vector<uint32_t>& px, int x, int y) {
        return px[(size_t)y * 640 + x] & 0xFFFFFF;
    }
    static int Channel(uint32_t c, int shift) { return int(c >> shift & 0xFF); }
};

TEST_F(FadeDraw, ColourFadeCoversAndClears) {
    Open(false);
    Fill(0xFFFF0000);
    DrawScreenFade(0); // black after start-up
    EXPECT_EQ(At(Frame(), 320, 240), 0u);
    FadeIn(1.0f, 0);
    UpdateScreenFade(500.0f);
    Fill(0xFFFF0000);
    DrawScreenFade(0);
    EXPECT_NEAR(Channel(At(Frame(), 320, 240), 16), 128, 3); // half way from black
    FadeOut(0, 255, 0xFFFFFF);
    Fill(0xFFFF0000);
    DrawScreenFade(0);
    EXPECT_EQ(At(Frame(), 10, 470), 0xFFFFFFu);
    DrawScreenFade(1); // a colour fade has no layer 1
}

TEST_F(FadeDraw, CaptureSizesAndCoordinates) {
    for (bool low : {false, true}) {
        Open(low);
        EXPECT_EQ(g_CaptureWork.bRenderTarget, low ? 0 : 1);
        EXPECT_EQ(g_CaptureWork.nWidth, 1024);
        EXPECT_EQ(g_CaptureWork.nHeight, 512);
        EXPECT_FLOAT_EQ(CaptureMaxU(), 0.625f);
        EXPECT_FLOAT_EQ(CaptureMaxV(), 0.9375f);
        ASSERT_NE(g_psurfCaptureImg, nullptr);
        TearDown();
        SetUp();
    }
}

TEST_F(FadeDraw, CaptureGreyAndSurvivesAReset) {
    for (bool low : {false, true}) {
        Open(low);
        FillScene(0xFF00C000);
        CaptureScreen(false);
        Fill(0xFF0000FF);
        DrawCaptureImage(0xFFFFFFFF);
        EXPECT_EQ(At(Frame(), 639, 479), 0x00C000u) << low;

        FillScene(0xFFC06000);
        CaptureScreen(true);
        Fill(0xFF0000FF);
        DrawCaptureImage(0xFFFFFFFF);
        const uint32_t grey = At(Frame(), 5, 5);
        EXPECT_NEAR(Channel(grey, 16), 0x60, 2);
        EXPECT_EQ(Channel(grey, 16), Channel(grey, 8));
        EXPECT_EQ(Channel(grey, 8), Channel(grey, 0));

        // Device loss and reset: the picture comes back from the system copy.
        CaptureReleaseTextures();
        EXPECT_EQ(g_CaptureWork.pTexture, nullptr);
        DrawCaptureImage(0xFFFFFFFF); // nothing to draw, no crash
        ASSERT_TRUE(CaptureInit(0));
        g_pD3DDevice->BeginScene(); // a target's check ends the scene
        Fill(0xFF0000FF);
        DrawCaptureImage(0xFFFFFFFF);
        EXPECT_EQ(At(Frame(), 320, 240), grey) << low;

        // A copy of another size is no longer this screen's picture: black.
        CaptureReleaseTextures();
        g_CaptureWork.nSystemCopyWidth = 800;
        ASSERT_TRUE(CaptureInit(0));
        g_pD3DDevice->BeginScene(); // a target's check ends the scene
        Fill(0xFF0000FF);
        DrawCaptureImage(0xFFFFFFFF);
        EXPECT_EQ(At(Frame(), 320, 240), 0u);
        EXPECT_EQ(g_CaptureWork.nSystemCopyWidth, 640);
        TearDown();
        SetUp();
    }
}

TEST_F(FadeDraw, CrossFadeDissolvesTheOldScene) {
    Open(false);
    FillScene(0xFFFF0000);
    CaptureScreen(false);
    StartCrossFade(1.0f);
    EXPECT_EQ(g_FadeWork.kind, FADE_KIND_CROSS);
    UpdateScreenFade(500.0f);
    Fill(0xFF0000FF);
    DrawScreenFade(0);
    const uint32_t c = At(Frame(), 320, 240);
    EXPECT_NEAR(Channel(c, 16), 128, 3);
    EXPECT_NEAR(Channel(c, 0), 127, 3);
    UpdateScreenFade(600.0f);
    EXPECT_EQ(g_FadeWork.kind, FADE_KIND_NONE);
}

TEST_F(FadeDraw, ZoomSwirlAndWarpAtSetLevels) {
    Open(false);
    // Left half red, right half green: the captured old scene.
    FillScene(0xFFFF0000);
    const D3DRECT right{320, 0, 640, 480};
    if (g_CaptureWork.bRenderTarget) {
        SetRenderTarget(g_nRenderTarget);
        g_pD3DDevice->Clear(1, &right, D3DCLEAR_TARGET, 0xFF00FF00, 1, 0);
        g_pD3DDevice->SetRenderTarget(g_pBackBuffer, g_pBackBufferZ);
        ForgetRenderTargetCached();
    }
    CaptureScreen(false);

    // Zoom: nothing over the live scene up to level 64; kind 15 shows the still picture.
    g_FadeWork.kind = FADE_KIND_ZOOM;
    g_FadeWork.level = 64;
    Fill(0xFF0000FF);
    DrawScreenFade(0);
    EXPECT_EQ(At(Frame(), 320, 240), 0x0000FFu);
    g_FadeWork.level = 255;
    Fill(0xFF0000FF);
    DrawScreenFade(0);
    EXPECT_NE(At(Frame(), 100, 240), 0x0000FFu);
    g_FadeWork.sceneTransitionKind = 15;
    Fill(0xFF0000FF);
    DrawScreenFade(0);
    auto px = Frame();
    EXPECT_EQ(At(px, 100, 240), 0xFF0000u);
    EXPECT_EQ(At(px, 500, 240), 0x00FF00u);
    g_FadeWork.sceneTransitionKind = 0;

    // Swirl: unmoved and white-lit at 0, black at 255.
    g_FadeWork.kind = FADE_KIND_SWIRL;
    g_FadeWork.level = 0;
    Fill(0xFF0000FF);
    DrawScreenFade(0);
    px = Frame();
    EXPECT_EQ(At(px, 300, 100), 0xFF0000u);
    EXPECT_EQ(At(px, 340, 100), 0x00FF00u);
    g_FadeWork.level = 255;
    Fill(0xFF0000FF);
    DrawScreenFade(0);
    EXPECT_EQ(At(Frame(), 200, 200), 0u);
    g_FadeWork.level = 128;
    Fill(0xFF0000FF);
    DrawScreenFade(0);
    px = Frame();
    EXPECT_EQ(At(px, 0, 0) & 0xFF, 0u); // the black ground and the picture cover the scene
    EXPECT_NE(At(px, 300, 100), 0xFF0000u);

    // Warp, on layer 1 under the caller's blending: unmoved at 0, black at 1.
    SetRenderStateCached(D3DRS_ALPHABLENDENABLE, TRUE);
    SetRenderStateCached(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    SetRenderStateCached(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    g_FadeWork.kind = FADE_KIND_WARP;
    g_FadeWork.level = 0;
    Fill(0xFF0000FF);
    DrawScreenFade(0); // not on layer 0
    EXPECT_EQ(At(Frame(), 320, 240), 0x0000FFu);
    DrawScreenFade(1);
    px = Frame();
    EXPECT_EQ(At(px, 300, 100), 0xFF0000u);
    EXPECT_EQ(At(px, 340, 100), 0x00FF00u);
    g_FadeWork.level = 1;
    Fill(0xFF0000FF);
    DrawScreenFade(1);
    px = Frame();
    EXPECT_EQ(At(px, 320, 240), 0u);
    EXPECT_EQ(At(px, 5, 5), 0u);
}

TEST_F(FadeDraw, EncounterVignette) {
    Open(false);
    StartEncountTestFadeOut();
    UpdateScreenFade(16.0f);
    SetRenderStateCached(D3DRS_ALPHABLENDENABLE, FALSE);
    Fill(0xFF0000FF);
    DrawScreenFade(1); // the fade-out is on layer 0
    EXPECT_EQ(At(Frame(), 320, 240), 0x0000FFu);
    DrawScreenFade(0);
    auto px = Frame();
    EXPECT_EQ(At(px, 0, 0), 0u);
    EXPECT_NEAR(Channel(At(px, 320, 240), 8), 0xA0, 3);
    StartEncountTestFadeIn();
    Fill(0xFF0000FF);
    DrawScreenFade(0); // the fade-in is on layer 1
    EXPECT_EQ(At(Frame(), 320, 240), 0x0000FFu);
    DrawScreenFade(1);
    EXPECT_NEAR(Channel(At(Frame(), 320, 240), 8), 0xA0, 3);
}

// ---- the letterbox rows

struct LetterboxDraw : DrawFixture {};

TEST_F(LetterboxDraw, BarsAtTheScreenSizes) {
    const struct {
        UINT w, h;
        UINT topEnd, bottomStart;
    } cases[] = {{640, 480, 40, 440}, {1024, 768, 64, 704}};
    for (const auto& c : cases) {
        ASSERT_TRUE(OpenScreen(c.w, c.h));
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFF, 1, 0);
        ResetLetterbox();
        DrawLetterbox(); // off: nothing
        ShowLetterbox(1);
        DrawLetterbox();
        const auto px = Finish();
        EXPECT_EQ(Pixel(px, 0, 0) & 0xFFFFFF, 0u);
        EXPECT_EQ(Pixel(px, c.w - 1, c.topEnd - 1) & 0xFFFFFF, 0u) << c.w;
        EXPECT_EQ(Pixel(px, 0, c.topEnd) & 0xFFFFFF, 0xFFFFFFu) << c.w;
        EXPECT_EQ(Pixel(px, 0, c.bottomStart - 1) & 0xFFFFFF, 0xFFFFFFu) << c.w;
        EXPECT_EQ(Pixel(px, c.w / 2, c.bottomStart) & 0xFFFFFF, 0u) << c.w;
        EXPECT_EQ(Pixel(px, c.w - 1, c.h - 1) & 0xFFFFFF, 0u) << c.w;
    }
}

} // namespace

namespace {

// The sample encounter model from the archives: the picture's coordinates scale by the bound
// texture's own size, untouched at angle 0.
TEST_F(FadeDraw, EncounterMeshTakesTheCapture) {
    std::vector<uint8_t> image;
    std::string err;
    ASSERT_TRUE(ConvertModelSource(std::string(KT4_SOURCE_DIR) + "/sample/models/encount.x", false,
                                   {}, image, &err))
        << err;
    WriteArchives({{0x20, {PlainMember("ENCOUNT._X3", image)}}});
    Open(false);
    EncountTestReload();
    ASSERT_NE(g_FadeWork.pEncountMesh, nullptr);
    ResetEncountMesh(0);
    const float su = 640.0f / 1024, sv = 480.0f / 512;
    int checked = 0;
    std::vector<CObjFrame*> frames{&g_FadeWork.pEncountMesh->root};
    for (size_t k = 0; k < frames.size(); ++k) {
        CObjFrame& f = *frames[k];
        for (CObjFrame& c : f.children)
            frames.push_back(&c);
        for (CObjMesh& m : f.meshes) {
            ASSERT_EQ(f.textures[0].apLayer[0], g_CaptureWork.pTexture);
            BYTE* data = nullptr;
            ASSERT_TRUE(SUCCEEDED(m.pVB->Lock(0, 0, &data, D3DLOCK_READONLY)));
            for (uint32_t i = 0; i < m.dwVertexCount; ++i) {
                const SX3StaticVertex* v = (const SX3StaticVertex*)(data + (size_t)i * m.dwStride);
                D3DXVECTOR3 p;
                D3DXVec3TransformCoord(&p, &v->pos, &f.mWorld);
                EXPECT_NEAR(v->u, (p.x + 32) / 64 * su, 1e-4f);
                EXPECT_NEAR(v->v, (1 - (p.y + 24) / 48) * sv, 1e-4f);
                ++checked;
            }
            m.pVB->Unlock();
        }
    }
    EXPECT_GT(checked, 0);
    StartEncountTestFadeOut();
    UpdateScreenFade(16.0f);
    DrawScreenFade(0); // the vignette and the model draw without a fault
    StartEncountTestFadeIn();
    UpdateScreenFade(2000.0f);
    EXPECT_EQ(g_FadeWork.kind, FADE_KIND_NONE);
}

} // namespace

namespace {

// The running encounter shows the captured scene on the model's halves: whole while held, and
// flying apart over the uncovered battle during the fade-in. The capture is a render-target copy
// (its alpha is not the picture's) or a plain texture with low effects.
TEST_F(FadeDraw, EncounterHalvesShowTheCapturedScene) {
    for (bool low : {false, true}) {
        Open(low);
        if (!g_pBuffWork) {
            ASSERT_TRUE(AllocWorkAreas());
        }
        // The sample game's archives: the encounter model, its background and the shaders.
        OpenSampleGameArchives(g_pLibHeader, g_pTempBuff);
        ASSERT_TRUE(CreateDeviceVertexShaders());
        EncountTestReload();
        ASSERT_NE(g_FadeWork.pEncountMesh, nullptr);
        ASSERT_NE(g_FadeWork.pEncountBack, nullptr);
        // A field camera above the party, looking down at it.
        const D3DXVECTOR3 eye{7.5f, 20, -10}, at{7.5f, 0, 16}, up{0, 1, 0};
        D3DXMatrixLookAtLH(&g_mView, &eye, &at, &up);
        D3DXMatrixPerspectiveFovLH(&g_mDefaultProjection, CAMERA_DEFAULT_FOV, 640.0f / 480,
                                   CAMERA_NEAR, CAMERA_FAR);
        g_Viewport = {0, 0, 640, 480, 0, 1};
        const float bright[4] = {1, 1, 1, 1}, noFog[4] = {0, 1, 0, 0};
        SetVertexShaderConstantCached(22, bright, 1);
        SetVertexShaderConstantCached(23, noFog, 1);

        StartEncountTestFadeOut();
        UpdateScreenFade(16.0f);
        // The scene's picture, as the start's capture takes it (the test has no field to draw).
        FillScene(0xFF20C040);
        CaptureScreen(false);
        ResetEncountMesh((float)g_FadeWork.meshAngle);
        Fill(0xFF0000FF);
        DrawScreenFade(0);
        auto px = Frame();
        for (auto [x, y] : {std::pair{320, 240}, {280, 260}, {360, 220}})
            EXPECT_EQ(At(px, x, y), 0x20C040u) << low << " held " << x << "," << y;
        // Upright, the picture fills the screen to its corners.
        g_FadeWork.meshAngle = 0;
        ResetEncountMesh(0);
        Fill(0xFF0000FF);
        DrawScreenFade(0);
        px = Frame();
        for (auto [x, y] : {std::pair{2, 2}, {637, 2}, {2, 477}, {637, 477}})
            EXPECT_EQ(At(px, x, y), 0x20C040u) << low << " corner " << x << "," << y;

        // Halfway through the fade-in the halves have moved a quarter screen out each side, the
        // nearly clear vignette between them over the battle.
        StartEncountTestFadeIn();
        UpdateScreenFade(29 / ENCOUNT_FRAMES_PER_MS); // frame 30 of 60
        Fill(0xFF0000FF);
        DrawScreenFade(1);
        px = Frame();
        EXPECT_EQ(At(px, 20, 240), 0x20C040u) << low;
        EXPECT_EQ(At(px, 620, 100), 0x20C040u) << low;
        for (int x : {200, 320, 440}) {
            EXPECT_GT(Channel(At(px, x, 240), 0), 0xE0) << low << " gap " << x;
            EXPECT_LT(Channel(At(px, x, 240), 8), 0x20) << low << " gap " << x;
        }
        for (DWORD& h : g_pVertexShader)
            if (h) g_pD3DDevice->DeleteVertexShader(h), h = 0;
        TearDown();
        SetUp();
    }
}

} // namespace
