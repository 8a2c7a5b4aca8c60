// The title's screen effects on a real device from the sample archives: loaded at the start and
// released at the end, started by the intro state by state at their screen points, and drawn
// where they stand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/archive.h"
#include "core/globals.h"
#include "core/settings.h"
#include "core/system.h"
#include "core/work_area.h"
#include "field/camera.h"
#include "menu/title.h"
#include "render/default_state.h"
#include "render/device_mngr.h"
#include "render/device_objects.h"
#include "render/effect_data.h"
#include "render/effect_shapes.h"
#include "render/effect_work.h"
#include "render/obj_file.h"
#include "render/state_cache.h"
#include "render/texture_cache.h"
#include "tests/render/sample_device_fixture.h"

namespace {

// A quarter of the 640 x 480 virtual screen each way, so a virtual point such as (320, 220) lands
// on the whole pixel (80, 55).
constexpr int W = 160, H = 120;

// Counts the slots with a positive reference count. The tests compare it with a count taken before
// Init, so slots already in use do not disturb them.
int UsedEffectSlots() {
    int n = 0;
    for (int r : g_EffectDataRef)
        n += r > 0;
    return n;
}

// Looks the stored handle up among the effect works, so a handle kept after its effect has ended
// gives null and counts as not playing.
bool Playing(int which) {
    return GetEffectWork(g_Title.m_ahEffect[which]) != nullptr;
}

struct TitleEffects : SampleDeviceFixture {

    void SetUp() override {
        OpenSampleDevice(W, H);
        // A fatal assertion in a called function only returns from that function, so this check
        // keeps the rest of the set-up from running without a device.
        if (HasFatalFailure()) return;
        g_nScreenWidth = W, g_nScreenHeight = H;
        g_Viewport = {0, 0, W, H, 0, 1};
        SetDefaultRenderStates();
        InitPrimitiveDraw();
        InitEffectMngr();
        ResetEffectWorks();
        InitCamera();
        SeedRandom(7);
        SetDefaultConfig(g_Config);
        g_Title = CTitle();
    }

    // googletest calls this even when SetUp stopped early. The title and the running effects go
    // before the effect manager, and the device closes last.
    void TearDown() override {
        g_Title.Release();
        EndAllEffects();
        ReleaseEffectMngr();
        ResetEffectWorks();
        ReleaseCamera();
        CloseSampleDevice();
        // These globals outlive the fixture, so the size and matrices are put back for whatever
        // test runs next in the process.
        g_nScreenWidth = 640, g_nScreenHeight = 480;
        D3DXMatrixIdentity(&g_mView);
        D3DXMatrixIdentity(&g_mProjection);
    }

    // Runs the intro in steps of 50 ms until it is in the state (at most ms).
    void RunUntilState(int state, float ms = 10000.0f) {
        // The time limit ends the loop if the state never comes: by default 10000 / 50 = 200
        // updates, after which the assertion below fails.
        for (float t = 0; t < ms && g_Title.m_nIntroState != state; t += 50.0f)
            g_Title.Update(50.0f);
        ASSERT_EQ(g_Title.m_nIntroState, state);
    }
};

} // namespace

TEST_F(TitleEffects, InitLoadsTheFourAndReleaseFreesTheirSlotsAndWorks) {
    const int before = UsedEffectSlots();
    ASSERT_TRUE(g_Title.Init());
    EXPECT_EQ(UsedEffectSlots(), before + TITLE_EFFECTS);
    const SEffectData* data[TITLE_EFFECTS];
    for (int i = 0; i < TITLE_EFFECTS; ++i) {
        data[i] = g_Title.m_apEffect[i];
        ASSERT_NE(data[i], nullptr) << g_aszTitleEffect[i];
        EXPECT_TRUE(data[i]->flags & EFFDATA_SCREEN) << g_aszTitleEffect[i];
        // Exactly one reference each: the title is the sole holder, so its Release alone can free
        // the slot.
        EXPECT_EQ(g_EffectDataRef[CEffectMngr::SlotOf(data[i])], 1);
    }
    // The camera of the title view.
    D3DXVECTOR3 eye, target;
    g_Camera.GetEyePos(&eye);
    g_Camera.GetTarget(&target);
    EXPECT_FLOAT_EQ(eye.z, -10.0f);
    EXPECT_FLOAT_EQ(eye.x, 0.0f);
    EXPECT_FLOAT_EQ(eye.y, 0.0f);
    EXPECT_EQ(target.x, 0.0f);
    EXPECT_EQ(target.y, 0.0f);
    EXPECT_EQ(target.z, 0.0f);
    EXPECT_FALSE(g_Camera.m_bFixedEye);

    // Release is tried with effects running, so it has to end their works as well as free the
    // data.
    RunUntilState(7); // every effect has started
    g_Title.Release();
    EXPECT_EQ(UsedEffectSlots(), before);
    for (int i = 0; i < TITLE_EFFECTS; ++i)
        EXPECT_EQ(g_Title.m_apEffect[i], nullptr);
    int works = 0;
    for (const CBattleEffect& w : g_BattleEffect)
        works += w.flags != 0;
    EXPECT_EQ(works, 0) << "a title effect outlived the title";

    // A second title loads them again into free slots.
    ASSERT_TRUE(g_Title.Init());
    EXPECT_EQ(UsedEffectSlots(), before + TITLE_EFFECTS);
    // TearDown releases the title again after this, so Release must also work on a title that
    // holds nothing.
    g_Title.Release();
    EXPECT_EQ(UsedEffectSlots(), before);
}

TEST_F(TitleEffects, TheIntroStartsEachEffectAtItsStateAndPoint) {
    ASSERT_TRUE(g_Title.Init());
    for (int i = 0; i < TITLE_EFFECTS; ++i)
        EXPECT_FALSE(Playing(i)) << "nothing plays before the first pass";
    g_Title.Update(16.0f);
    ASSERT_EQ(g_Title.m_nIntroState, 1);
    EXPECT_TRUE(Playing(TITLE_EFF_00));
    EXPECT_TRUE(Playing(TITLE_EFF_02));
    EXPECT_FALSE(Playing(TITLE_EFF_01));
    EXPECT_FALSE(Playing(TITLE_EFF_04));

    // Each starts at its point of the virtual screen scaled to this one, at depth 0.85 (title02
    // at the given (320, 220); title00 where the title places it).
    g_Camera.SetupScreenSpace();
    const struct {
        int which, x, y;
    } kStarts[] = {
        {TITLE_EFF_02, 320, 220},
        {TITLE_EFF_00, g_anTitleEffectPos[TITLE_EFF_00][0], g_anTitleEffectPos[TITLE_EFF_00][1]}};
    for (const auto& k : kStarts) {
        const CBattleEffect* w = GetEffectWork(g_Title.m_ahEffect[k.which]);
        ASSERT_NE(w, nullptr);
        D3DXVECTOR3 s;
        // Projects the world position back to pixels through the camera's screen-space matrices;
        // the null world matrix counts as identity. For title02 that gives x = 320 * 160 / 640 =
        // 80 and y = 220 * 120 / 480 = 55.
        D3DXVec3Project(&s, &w->curPos, &g_Viewport, &g_Camera.m_mScreenProjection,
                        &g_Camera.m_mScreenView, nullptr);
        EXPECT_NEAR(s.x, k.x * W / 640.0f, 0.05f) << g_aszTitleEffect[k.which];
        EXPECT_NEAR(s.y, k.y * H / 480.0f, 0.05f) << g_aszTitleEffect[k.which];
        EXPECT_NEAR(s.z, TITLE_EFFECT_DEPTH, 1e-3f) << g_aszTitleEffect[k.which];
    }

    // 900 ms in state 1 is still short of the second; the next 100 ms completes it.
    g_Title.Update(900.0f);
    EXPECT_FALSE(Playing(TITLE_EFF_01)) << "title01 waits a second";
    g_Title.Update(100.0f);
    EXPECT_EQ(g_Title.m_nIntroState, 2);
    EXPECT_TRUE(Playing(TITLE_EFF_01));
    EXPECT_FALSE(Playing(TITLE_EFF_04));

    RunUntilState(7);
    ASSERT_TRUE(Playing(TITLE_EFF_04));
    // Kept to tell a restarted flash, which gets a new handle, from the first one still running.
    const EffectHandle first = g_Title.m_ahEffect[TITLE_EFF_04];
    // The flash ends by itself and starts again 30 seconds after it started; the others play on.
    for (int i = 0; i < 590; ++i)
        g_Title.Update(50.0f);
    // 590 steps of 50 ms make 29.5 s, just before the restart; the 12 below add 0.6 s and pass the
    // 30 s mark.
    EXPECT_FALSE(Playing(TITLE_EFF_04));
    EXPECT_EQ(g_Title.m_nIntroState, 7);
    for (int i = 0; i < 12; ++i)
        g_Title.Update(50.0f);
    EXPECT_TRUE(Playing(TITLE_EFF_04));
    EXPECT_NE(g_Title.m_ahEffect[TITLE_EFF_04], first);
    for (int i : {TITLE_EFF_00, TITLE_EFF_01, TITLE_EFF_02})
        EXPECT_TRUE(Playing(i)) << g_aszTitleEffect[i];
}

TEST_F(TitleEffects, SkippingTheIntroStartsTheEffectsOfTheStatesSkipped) {
    ASSERT_TRUE(g_Title.Init());
    g_Title.Update(16.0f); // state 1: title01 not yet
    g_Title.SkipIntro();
    // No Update comes between the skip and this check, so SkipIntro itself must have started
    // title01.
    EXPECT_TRUE(Playing(TITLE_EFF_01));
    EXPECT_TRUE(Playing(TITLE_EFF_00));
    RunUntilState(7);
    EXPECT_TRUE(Playing(TITLE_EFF_04));
}

TEST_F(TitleEffects, AFrameShowsTheGlowOfTitle02WhereItSits) {
    ASSERT_TRUE(g_Title.Init());
    for (int i = 0; i < 30; ++i)
        g_Title.Update(50.0f); // 1.5 s: the glow is near its brightest
    // The other glows would shift the centre measured below, so they are ended first.
    EndEffect(&g_Title.m_ahEffect[TITLE_EFF_00]);
    EndEffect(&g_Title.m_ahEffect[TITLE_EFF_01]);
    ASSERT_TRUE(Playing(TITLE_EFF_02));

    // Clears to opaque black first, so a pixel with any colour was lit by an effect.
    auto draw = [&] {
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0);
        dev->BeginScene();
        g_Title.DrawTitleEffects();
        dev->EndScene();
        return Read();
    };
    const std::vector<uint32_t> px = draw();
    const int cx = 320 * W / 640, cy = 220 * H / 480;
    // Sums the positions of the lit pixels; divided by their count they give the centre of the
    // patch.
    long sx = 0, sy = 0, lit = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (Pixel(px, UINT(x), UINT(y)) & 0xFFFFFF) sx += x, sy += y, ++lit;
    // Fatal because the averages below divide by this count.
    ASSERT_GT(lit, 100) << "the glow lights a patch";
    EXPECT_LT(lit, W * H / 2) << "and not the whole screen";
    EXPECT_NEAR(double(sx) / lit, cx, 2.0) << "centred on its point";
    EXPECT_NEAR(double(sy) / lit, cy, 2.0) << "centred on its point";
    EXPECT_TRUE(Pixel(px, UINT(cx), UINT(cy)) & 0xFFFFFF);
    EXPECT_EQ(Pixel(px, 2, 2) & 0xFFFFFF, 0u);

    EndEffect(&g_Title.m_ahEffect[TITLE_EFF_02]);
    // Stops at the first lit pixel instead of reporting up to 19200 of them.
    for (uint32_t c : draw())
        ASSERT_EQ(c & 0xFFFFFF, 0u) << "nothing drawn once the effects ended";
}
