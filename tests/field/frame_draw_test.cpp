// The field frame: facing patterns, character fades and after-images, scene colour and map fade
// timing, frame feedback, display-list order and the depth-sorted renderer's keys and limits;
// on a real device the scene frame with the map model and a character sprite read back, and a
// lost device skipping one frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <cstring>
#include <string>
#include <vector>

#include "core/archive.h"
#include "core/frame_timer.h"
#include "core/game_state.h"
#include "core/globals.h"
#include "core/order_trace.h"
#include "core/inventory.h"
#include "core/settings.h"
#include "core/work_area.h"
#include "field/camera.h"
#include "field/chr_sprite.h"
#include "field/frame_draw.h"
#include "field/lights.h"
#include "field/map_cache.h"
#include "field/map_object.h"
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
#include "script/script.h"
#include "script/pending.h"
#include "tests/field/field_device.h"
#include "tests/platform/d3d8_fixture.h"

namespace {

// Tests the field's drawing code in two ways: plain calls that check arithmetic, timing and
// sorting, and FieldFrame tests that draw with a device and read pixels back. Actor supplies an
// opaque white record at scale 1, which the plain tests use directly and PlaceActor copies into
// the actor table. A FieldFrame test starts with Start, loads or places what it needs, aims the
// view, and then calls Frame to draw and read. Most of the code under test keeps its state in
// globals, so fixtures and tests reset what they changed before the next test runs.
SActorRecord Actor() {
    SActorRecord a{};
    a.vScale[0] = a.vScale[1] = a.vScale[2] = 1.f;
    a.dwColor0 = 0xFFFFFFFF;
    a.dwColor1 = 0xFF000000;
    std::memset(a.abyColorA, 0x80, 8);
    std::memset(a.abyColorB, 0xB0, 8);
    return a;
}

// The expected number is walk frame x 8 + facing, so frame 3 with facing 2 is 26. Facing comes
// from angle minus yaw: 0 gives 2, and 23 degrees gives 3. The border is not mirrored below zero,
// where -23 still gives 2 and -24 gives 1. Differences wrap, so angle 10 at yaw 350 counts as 20
// and gives 2.
TEST(ChrPattern, FacingFollowsTheCameraInEighths) {
    SActorRecord a = Actor();
    a.wWalkFrame = 3;
    struct {
        float angle, yaw;
        int facing;
    } cases[] = {{90, 90, 2}, {113, 90, 3}, {67, 90, 2},   {66, 90, 1},  {0, 0, 2},
                 {180, 0, 6}, {-90, 0, 0},  {359, 0, 2},   {45, 0, 3},   {10, 350, 2},
                 {0, 180, 6}, {270, 0, 0},  {22.4f, 0, 2}, {22.6f, 0, 3}};
    for (const auto& c : cases)
        EXPECT_EQ(GetChrPattern(&a, c.angle, c.yaw), 3 * 8 + c.facing) << c.angle << " " << c.yaw;
    // With this flag the walk frame is itself the pattern: 77 comes back as 77, not as 77 x 8 plus
    // a facing.
    a.wFlags = 0x0002;
    a.wWalkFrame = 77;
    EXPECT_EQ(GetChrPattern(&a, 123.f, 45.f), 77); // fixed pattern
    a.wFlags = 0;
    a.wWalkFrame = 0;
    EXPECT_EQ(GetChrPattern(&a, 1e30f, 0.f), 2) << "a wild angle gives a facing, not a trap";
}

// FieldFrame depends on the null result: PlaceActor picks a chip base with nothing loaded, so its
// sprites are drawn in a flat colour.
TEST(ChrPattern, NoTextureWithoutChipData) {
    SActorRecord a = Actor();
    EXPECT_EQ(GetChrChipTexture(&a, 500, 0), nullptr);
    EXPECT_EQ(GetChrChipTexture(&a, 3, 0), nullptr); // nothing loaded in base 3
}

TEST(ChrFade, InOutAndSteps) {
    SActorRecord a = Actor();
    // A fade of zero time is finished inside the call, with no update needed.
    FadeInChr(&a, 0);
    EXPECT_TRUE(IsChrFadeDone(&a));
    EXPECT_EQ(a.dwColor0 >> 24, 0xFFu);

    // 255 levels over 255 ms is 1 level per ms, so the first 0.1 ms takes the alpha from 255 to
    // 254.9.
    FadeOutChr(&a, 255); // one step of 0.1 ms at once
    EXPECT_FALSE(IsChrFadeDone(&a));
    EXPECT_NEAR(GetChrFadeAlpha(&a), 254.9f, 1e-3f);
    // After 254 more steps 0.9 is left, so the fade is still running; the next step would pass
    // zero and is held at 0.
    for (int i = 0; i < 254; ++i)
        UpdateChrFade(&a, 1.f);
    EXPECT_FALSE(IsChrFadeDone(&a));
    UpdateChrFade(&a, 1.f);
    EXPECT_TRUE(IsChrFadeDone(&a));
    EXPECT_EQ(GetChrFadeAlpha(&a), 0.f);
    EXPECT_EQ(a.dwColor0 >> 24, 0u);
    EXPECT_EQ(a.dwColor0 & 0xFFFFFF, 0xFFFFFFu) << "only the alpha byte changes";

    // 255 levels over 100 ms is 2.55 per ms. The 0.1 ms taken at the start and the 50 ms below
    // make 50.1 ms, or 127.755.
    FadeInChr(&a, 100);
    UpdateChrFade(&a, 50.f);
    EXPECT_EQ(a.dwColor0 >> 24, 127u); // 0 + 2.55 x 50.1, truncated
    // A step far longer than the fade stops at 255 instead of wrapping the alpha byte.
    UpdateChrFade(&a, 1000.f);
    EXPECT_EQ(a.dwColor0 >> 24, 255u);
    EXPECT_TRUE(IsChrFadeDone(&a));
}

TEST(ChrAfterImage, PoolFillsFromTheTopAndImagesFadeOut) {
    ClearAfterImages();
    SActorRecord a = Actor();
    // Interval 100 ms between images, 200 ms of life for an image.
    SetChrAfterImage(&a, 100, 200);
    UpdateChrAfterImage(&a, 1.f); // countdown 0 - 1 < 0: the first image
    EXPECT_EQ(CountAfterImages(), 1);
    // The last pool entry is taken first. A clear 0x0080 bit marks an entry in use.
    EXPECT_FALSE(g_ChrAfterImages[CHR_AFTER_IMAGES - 1].wFlags & 0x0080);
    // The countdown must drop below zero before another image is made: 99 ms is not enough, and
    // the 2 ms that follow are.
    UpdateChrAfterImage(&a, 99.f);
    EXPECT_EQ(CountAfterImages(), 1);
    UpdateChrAfterImage(&a, 2.f);
    EXPECT_EQ(CountAfterImages(), 2);
    for (int i = 0; i < 40; ++i)
        AddAfterImage(&a);
    EXPECT_EQ(CountAfterImages(), CHR_AFTER_IMAGES) << "a full pool drops new images";
    // Images lose 255 / 200 = 1.275 levels per ms, so 127.5 remain after 100 ms and the next 101
    // ms use them up. Only this call ages them: had UpdateChrAfterImage done so too, the first
    // image would already be gone here.
    UpdateAfterImages(100.f);
    EXPECT_EQ(CountAfterImages(), CHR_AFTER_IMAGES);
    UpdateAfterImages(101.f); // 255 over 200 ms: gone
    EXPECT_EQ(CountAfterImages(), 0);
    // Stopping sets the interval to 0, which means off; even a 500 ms update then makes no image.
    StopChrAfterImage(&a);
    EXPECT_EQ(GetChrAfterImageInterval(&a), 0);
    UpdateChrAfterImage(&a, 500.f);
    EXPECT_EQ(CountAfterImages(), 0);
}

// Time is driven by hand here. Scene colour changes read m_dwNow, which the tests write directly,
// while the map brightness and screen tint take elapsed milliseconds as an argument.
struct SceneColor : ::testing::Test {
    void SetUp() override {
        InitSceneColor();
        g_FrameTimer.m_dwNow = 1000;
    }
    void TearDown() override { InitSceneColor(); }
};

TEST_F(SceneColor, ChangeRunsOnTheClock) {
    // The alpha runs from 1 to 0 between clock 1000 and 2000, so it is 0.5 at 1500. Reaching the
    // end time also ends the change.
    StartSceneColor(1, 1, 1, 0, 1000);
    EXPECT_TRUE(IsSceneColorChanging());
    g_FrameTimer.m_dwNow = 1500;
    UpdateSceneColor();
    EXPECT_FLOAT_EQ(GetSceneAlpha(), 0.5f);
    g_FrameTimer.m_dwNow = 2000;
    UpdateSceneColor();
    EXPECT_FLOAT_EQ(GetSceneAlpha(), 0.f);
    EXPECT_FALSE(IsSceneColorChanging());
    // With zero time the colour is in place when the call returns, with no UpdateSceneColor
    // between. The fourth value read back is the alpha.
    StartSceneColor(0.25f, 0.5f, 0.75f, 1, 0);
    float c[4];
    GetSceneColor(c);
    EXPECT_FLOAT_EQ(c[0], 0.25f);
    EXPECT_FLOAT_EQ(c[3], 1.f);
    EXPECT_FALSE(IsSceneColorChanging());
}

TEST_F(SceneColor, BrightnessFadeStopsAtFortyPercent) {
    // The second argument picks the mode: 1 dims the map brightness, 0 fades the scene alpha. At
    // 1/600 per ms, 350 ms leaves about 0.417, and the floor of 0.4 is due at 360 ms.
    StartMapFadeOut(0, 1, 600);
    for (int i = 0; i < 35; ++i)
        UpdateMapFade(10.f);
    EXPECT_GT(GetMapBrightness(), 0.41f);
    UpdateMapFade(10.f); // 360 ms: at 0.4 give or take the float steps
    UpdateMapFade(10.f);
    // An exact comparison works because the value is set to the floor when it passes it, not left
    // at the sum of the steps.
    EXPECT_EQ(GetMapBrightness(), 0.4f);
    EXPECT_EQ(g_MapFade.byPhase, 0);
    for (int i = 0; i < 30; ++i)
        UpdateMapFade(10.f);
    EXPECT_FLOAT_EQ(GetMapBrightness(), 0.4f);

    // From 0.4, one millisecond would overshoot to 1.4, so the brightness is capped at 1. Mode
    // 0xFF then shows that no fade is in force.
    StartMapFadeIn(0); // 1.0 per ms
    UpdateMapFade(1.f);
    EXPECT_FLOAT_EQ(GetMapBrightness(), 1.f);
    EXPECT_EQ(g_MapFade.byMode, 0xFF);
}

TEST_F(SceneColor, ZeroTimeBrightnessFadeOutDimsAtOnce) {
    // The floor must hold without an update call, as the zero-time fade is applied inside the
    // start call.
    StartMapFadeOut(0, 1, 0);
    EXPECT_FLOAT_EQ(GetMapBrightness(), 0.4f);
    EXPECT_EQ(g_MapFade.byPhase, 0);
}

TEST_F(SceneColor, SceneColourModeFadesTheAlpha) {
    // In mode 0, 100 of 400 ms takes the scene alpha to 0.75, and the map brightness stays at 1.
    StartMapFadeOut(0, 0, 400);
    g_FrameTimer.m_dwNow = 1100;
    UpdateSceneColor();
    EXPECT_FLOAT_EQ(GetSceneAlpha(), 0.75f);
    EXPECT_FLOAT_EQ(GetMapBrightness(), 1.f);
    StartMapFadeIn(0);
    EXPECT_FLOAT_EQ(GetSceneAlpha(), 1.f);
}

TEST_F(SceneColor, ScreenTintNeedsARenderTargetAndEndsAtOnce) {
    StartScreenTint(0, 0x80FF0000, 0, 1, 16);
    EXPECT_FALSE(IsScreenTintOn()) << "no render target surface";
    // The start call was refused, so the tint's state is written by hand to give the end call
    // something to end.
    g_ScreenTint.byOn = 1, g_ScreenTint.fLevel = 1.f, g_ScreenTint.fRate = 0.f;
    EndScreenTint(0);
    EXPECT_FALSE(IsScreenTintOn());
    g_ScreenTint.byOn = 1, g_ScreenTint.fLevel = 1.f;
    // Level 1 over 100 ms falls by 0.01 per ms: 50 ms leaves 0.5, and 60 ms more passes zero,
    // which switches the tint off with the level at exactly 0.
    EndScreenTint(100);
    UpdateScreenTint(50.f);
    EXPECT_TRUE(IsScreenTintOn());
    EXPECT_FLOAT_EQ(g_ScreenTint.fLevel, 0.5f);
    UpdateScreenTint(60.f);
    EXPECT_FALSE(IsScreenTintOn());
    EXPECT_EQ(g_ScreenTint.fLevel, 0.f);
}

TEST(DisplayList, BackToFrontThenSecondaryKeyAndTheLimit) {
    const D3DXVECTOR3 eye(0, 0, 0);
    SetDispEye(&eye);
    CDispObjList& l = g_DispObjList[2];
    l.Clear();
    // Only the addresses matter here, to tell the entries apart after the sort.
    int objs[4];
    const D3DXVECTOR3 near(1, 0, 0), far(3, 0, 0);
    // The near object is added first and must end up last. Of the three at distance 3, the smaller
    // secondary key goes first, so the two with key 1 come before the one with key 3.
    l.AddDispObject(DISP_KIND_CHR, &objs[0], &near, 0);
    l.AddDispObject(DISP_KIND_CHR, &objs[1], &far, 3);
    l.AddDispObject(DISP_KIND_CHR, &objs[2], &far, 1);
    l.AddDispObject(DISP_KIND_CHR, &objs[3], &far, 1);
    l.Sort();
    EXPECT_EQ(l.m_Entry[0].pObject, &objs[2]);
    EXPECT_EQ(l.m_Entry[1].pObject, &objs[3]) << "equal keys keep their order";
    EXPECT_EQ(l.m_Entry[2].pObject, &objs[1]);
    EXPECT_EQ(l.m_Entry[3].pObject, &objs[0]);
    // A distance of 1 from the eye set above gives a key of 1000.
    EXPECT_EQ(l.m_Entry[3].nKey, 1000);

    // Keys saturate: far objects never wrap round to near ones.
    const D3DXVECTOR3 huge(1e6f, 0, 0), nan(std::nanf(""), 0, 0);
    EXPECT_EQ(GetDispDepthKey(&huge), DISP_KEY_MAX);
    // A position that is not a number gets key 0, the same as a point at the eye, so the sort
    // still has a defined order.
    EXPECT_EQ(GetDispDepthKey(&nan), 0);
    // The larger key sorts first even against a negative one, and swapping the arguments must flip
    // the sign, as a sort's comparison function requires.
    SDispObject a{DISP_KEY_MAX, 0, 2, nullptr}, b{-5, 0, 2, nullptr};
    EXPECT_LT(CompareDispObject(&a, &b), 0);
    EXPECT_GT(CompareDispObject(&b, &a), 0);

    // The list already holds four entries, so the loop runs past the limit; the surplus is dropped
    // and the count stays at the limit.
    for (int i = 0; i < DISP_LIST_ENTRIES + 10; ++i)
        l.AddDispObject(DISP_KIND_CHR, &objs[0], &near, 0);
    EXPECT_EQ(l.m_nCount, DISP_LIST_ENTRIES);
    ClearAllDispObjLists();
    EXPECT_EQ(l.m_nCount, 0);
}

TEST(ZSort, KeysSaturateSoNearFacesDrawLast) {
    // The first argument is the sum of the vertices' rhw, the second their number, the third the
    // face index. The upper 16 bits hold the depth plus 0x2000 and the lower 16 the index, here 5.
    EXPECT_EQ(ZSortKey(0.f, 3, 5), (0x2000u << 16) + 5);
    // Mean rhw 0.1 -> d 29940 (0x74F4).
    EXPECT_EQ(ZSortKey(0.3f, 3, 0) >> 16, (uint32_t)(29940 + 0x2000));
    // Means of 0.5 and 0.9 both reach the 16-bit ceiling, so their depth parts are equal and only
    // the index in the low bits still separates them.
    const uint32_t near = ZSortKey(3 * 0.5f, 3, 1), nearer = ZSortKey(3 * 0.9f, 3, 2),
                   far = ZSortKey(3 * 0.01f, 3, 3);
    EXPECT_EQ(near >> 16, 0xFFFFu);
    EXPECT_EQ(nearer >> 16, 0xFFFFu);
    EXPECT_GT(near, far);
    // Negative and not-a-number depths are held at -4096, which gives 8192 - 4096 = 4096 in the
    // upper half, so the key does not wrap to a near face.
    EXPECT_EQ(ZSortKey(-1.f, 3, 0) >> 16, (uint32_t)(0x2000 - 4096));
    EXPECT_EQ(ZSortKey(std::nanf(""), 3, 0) >> 16, (uint32_t)(0x2000 - 4096));
    // The factor falls linearly from start to end: (120 - 70) / (120 - 20) = 0.5, and 0.5 x 255 is
    // cut to 127. Outside the range it is held at 1 or 0.
    EXPECT_EQ((int)(ZSortFogFactor(70.f, 20.f, 120.f) * 255.f), 127);
    EXPECT_EQ(ZSortFogFactor(10.f, 20.f, 120.f), 1.f);
    EXPECT_EQ(ZSortFogFactor(130.f, 20.f, 120.f), 0.f);
}

TEST(ZSort, LimitsAndClipping) {
    g_nScreenWidth = 640, g_nScreenHeight = 480;
    // The view is set straight into the global matrices; the clipping checks below depend on the
    // origin being in the middle of the screen.
    const D3DXVECTOR3 eye(0, 0, -10), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&g_mView, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&g_mProjection, D3DX_PI / 4, 4.f / 3.f, 1.f, 1000.f);
    ZSortRenderer& z = g_ZSortRenderer;
    z.Clear();
    z.SetScreenSize(640, 480);
    SZSortSourceVertex v[4] = {};
    for (auto& s : v)
        s.diffuse = 0xFFFFFFFF;
    v[1].pos[0] = 1.f, v[2].pos[1] = 1.f;
    EXPECT_FALSE(z.AddPrimitive(nullptr, nullptr, v, D3DPT_TRIANGLELIST, 1, 4, 0, -1))
        << "a slot holds three vertices";
    EXPECT_TRUE(z.AddPrimitive(nullptr, nullptr, v, D3DPT_TRIANGLELIST, 1, 3, 0, -1));
    EXPECT_EQ(z.m_nPrimitives, 1u);
    // Far to the left of the screen: not filed, still true.
    SZSortSourceVertex left[3] = {};
    for (auto& s : left)
        s.pos[0] = -100.f;
    left[1].pos[1] = 1.f;
    // The return value means the face was dealt with, not that it was stored. Only m_nPrimitives
    // tells whether it was filed.
    EXPECT_TRUE(z.AddPrimitive(nullptr, nullptr, left, D3DPT_TRIANGLELIST, 1, 3, 0, -1));
    EXPECT_EQ(z.m_nPrimitives, 1u);
    // One vertex inside: filed whole.
    left[2].pos[0] = 0.f;
    EXPECT_TRUE(z.AddPrimitive(nullptr, nullptr, left, D3DPT_TRIANGLELIST, 1, 3, 0, -1));
    EXPECT_EQ(z.m_nPrimitives, 2u);
    // The loop stops one short of the maximum, and the next face is refused, so the highest count
    // reached is ZSORT_MAX_PRIMITIVES - 1.
    while (z.m_nPrimitives < ZSORT_MAX_PRIMITIVES - 1)
        ASSERT_TRUE(z.AddPrimitive(nullptr, nullptr, v, D3DPT_TRIANGLELIST, 1, 3, 0, -1));
    EXPECT_FALSE(z.AddPrimitive(nullptr, nullptr, v, D3DPT_TRIANGLELIST, 1, 3, 0, -1))
        << "the 8192nd face is refused";
    z.Flush(); // no buffers: nothing drawn, but the lists are empty again
    EXPECT_EQ(z.m_nPrimitives, 0u);
    EXPECT_TRUE(z.AddPrimitive(nullptr, nullptr, v, D3DPT_TRIANGLELIST, 1, 3, 0, -1));
    // The renderer is a shared global, so the face just added must not stay behind for a later
    // test.
    z.Clear();
}

// See-through faces take the lantern as the rest of the map does: a face near the lantern
// (around the camera target) brightens, a far one does not; fog reads the depth before the
// divide.
TEST(ZSort, TheLanternLightsSortedFacesAndFogReadsTheirDepth) {
    g_nScreenWidth = 640, g_nScreenHeight = 480;
    InitGameStateBlocks();
    InitCamera();
    g_Camera.SelectParam(&g_GameState.camera);
    SCameraParam& c = g_GameState.camera;
    // With zoom 1 the eye stands at (0, -1, -10) and looks along +z. The lantern sits one unit
    // above the target, hence the target's y of -1.
    c.vEyeOffset[0] = 0, c.vEyeOffset[1] = 0, c.vEyeOffset[2] = -10;
    c.vTarget[0] = 0, c.vTarget[1] = -1, c.vTarget[2] = 0; // the lantern at (0, 0, 0)
    c.fZoom = 1.f, c.fFov = 0.8f, c.wYawMin = 0, c.wYawMax = 360;
    SetViewport(0, 0, 640, 480);
    g_Camera.Update(true, 0);
    ZSortRenderer& z = g_ZSortRenderer;
    z.Clear();
    z.SetScreenSize(640, 480);
    // Files a small dark grey triangle and returns a copy of its first stored vertex. Faces take
    // three vertex slots, so the newest starts at (count - 1) x 3. The face must lie on screen:
    // one outside also returns true but is not filed, and an older vertex would be read.
    auto face = [&](float x, float zpos) {
        SZSortSourceVertex v[3] = {};
        for (auto& s : v)
            s.diffuse = 0xFF404040, s.pos[0] = x, s.pos[2] = zpos;
        v[1].pos[0] += 0.1f, v[2].pos[1] = 0.1f;
        EXPECT_TRUE(z.AddPrimitive(nullptr, nullptr, v, D3DPT_TRIANGLELIST, 1, 3, 0, -1));
        return z.m_Vertex[(z.m_nPrimitives - 1) * 3];
    };
    g_GameState.fog.fStart = 20.f, g_GameState.fog.fEnd = 120.f;
    const SZSortVertex dark = face(0.5f, 0.f);
    EXPECT_EQ(dark.diffuse & 0xFF, 0x40u) << "lantern off";
    SetLantern(2, 1.0f);
    // The near face is 0.5 from the lantern, the far one about 30. The far face may differ from
    // 0x40 by one level, which leaves room for rounding.
    const SZSortVertex near = face(0.5f, 0.f), far = face(3.f, 30.f);
    EXPECT_GT(near.diffuse & 0xFF, 0x40u + 100u) << std::hex << near.diffuse;
    EXPECT_LE(far.diffuse & 0xFF, 0x41u) << std::hex << far.diffuse;
    EXPECT_EQ(near.diffuse >> 24, 0xFFu) << "alpha kept";
    SetLantern(0, 0.f);
    // The fog factor of the far face comes from z' = its depth through the projection.
    D3DXMATRIX m;
    // Vectors are rows here, so the order is view, projection, viewport. D3DXVec3Transform keeps
    // the four components without dividing by w, which leaves t.z as the depth before the divide.
    D3DXMatrixMultiply(&m, &g_Camera.m_mView, &g_Camera.m_mProjection);
    D3DXMatrixMultiply(&m, &m, &g_Camera.m_mViewport);
    D3DXVECTOR4 t;
    D3DXVECTOR3 p(3.f, 0.f, 30.f);
    D3DXVec3Transform(&t, &p, &m);
    // The fog factor is stored in the top byte of the specular colour, cut to a whole number.
    EXPECT_EQ(far.specular >> 24, DWORD(ZSortFogFactor(t.z, 20.f, 120.f) * 255.f));
    z.Clear();
    ReleaseCamera();
    ReleaseGameStateBlocks();
}

// A real device, the sample archives' shaders and map model, and the sprite quad.
struct FieldFrame : FieldDeviceFixture {
    // Nothing is opened here because the tests choose their own screen size through Start.
    void SetUp() override {}
    // The field is opened first, since the sprite quad is created on its device.
    bool Start(UINT w, UINT h) { return OpenField(w, h) && CreateChrSprite(); }
    // Objects that hold device resources go first and CloseField, which closes the device, goes
    // last. It can run twice in one test, once by hand and once by the framework, so it must cope
    // with things already released; the model pointer is nulled for that reason.
    void TearDown() override {
        ReleaseMapObjects(0);
        InitMapObjects();
        delete g_pMapModel;
        g_pMapModel = nullptr;
        FreeMeshList();
        ReleaseChrSprite();
        ReleaseZSortBuffers();
        g_TextureMngr.ForgetStageTextures();
        g_TextureMngr.ReleaseAll();
        g_TextureMngr.ClearEntries();
        CloseField();
    }
    // Writes the global view and projection directly and does not touch g_Camera. A later
    // g_Camera.Update replaces these matrices, so call this after it if both are used.
    void Camera(D3DXVECTOR3 eye, D3DXVECTOR3 at) {
        const D3DXVECTOR3 up(0, 1, 0);
        D3DXMatrixLookAtLH(&g_mView, &eye, &at, &up);
        D3DXMatrixPerspectiveFovLH(&g_mProjection, 0.8f, (float)g_nScreenWidth / g_nScreenHeight,
                                   1.f, 500.f);
    }
    // The global takes the model only after a successful load, and TearDown then deletes it.
    bool LoadMap() {
        CObjFile* m = nullptr;
        if (!LoadXFile("village.x", &m, true, false, 0, MODEL_MAP_ARCHIVE)) return false;
        g_pMapModel = m;
        UpdateMapAnimation(0.f);
        return true;
    }
    // Resets record i completely, so changes such as flags or direction must follow the call. The
    // actor count becomes i + 1; placing a lower index afterwards would leave the higher ones out
    // of the count.
    SActorRecord* PlaceActor(int i, float x, float z, DWORD colour) {
        SActorRecord& a = g_GameState.actor[i];
        a = Actor();
        a.vPos[0] = x, a.vPos[2] = z;
        a.dwColor0 = colour;
        a.wChipBase = 120; // nothing loaded: drawn untextured in its colour
        a.dwChrIndex = 200;
        g_nActors = i + 1;
        return &a;
    }
    std::vector<uint32_t> Frame() {
        DrawFrame(0, 0);
        return Read();
    }
    static int R(uint32_t p) { return (p >> 16) & 0xFF; }
    static int G(uint32_t p) { return (p >> 8) & 0xFF; }
    static int B(uint32_t p) { return p & 0xFF; }
};

TEST_F(FieldFrame, SampleMapAndASpriteAtBothScreenSizes) {
    // Both passes open and close the whole device, at 640 x 480 and then 1280 x 960. Sample points
    // are fractions of the size, so they fall on the same part of the picture.
    for (UINT w : {640u, 1280u}) {
        const UINT h = w * 3 / 4;
        ASSERT_TRUE(Start(w, h)) << w;
        ASSERT_TRUE(LoadMap());
        Camera({0, 12, -14}, {0, 0, 4});
        PlaceActor(0, 0.f, 4.f, 0xFFFF0000);
        std::vector<uint32_t> px = Frame();
        ASSERT_EQ(px.size(), (size_t)w * h);
        // The ground below the horizon is grass green; the sky above it the clear colour.
        const uint32_t ground = Pixel(px, w / 8, h * 7 / 8);
        EXPECT_GT(G(ground), R(ground) + 20) << std::hex << ground;
        EXPECT_GT(G(ground), B(ground) + 20) << std::hex << ground;
        EXPECT_EQ(Pixel(px, w / 2, 2) & 0xFFFFFF, 0u);
        // The red sprite stands over its position, in front of the map.
        D3DXVECTOR3 p(0, 1.f, 4.f), s;
        // The point is one unit above the sprite's feet, so it falls on the body. The view does
        // not change in this pass, and s is used again below.
        ProjectToScreen(&p, &s, nullptr);
        const uint32_t spr = Pixel(px, (UINT)s.x, (UINT)s.y);
        EXPECT_GT(R(spr), 200) << std::hex << spr;
        EXPECT_LT(G(spr), 40) << std::hex << spr;

        // Scene alpha 0 hides the map, not the character.
        StartSceneColor(1, 1, 1, 0, 0);
        px = Frame();
        EXPECT_EQ(Pixel(px, w / 8, h * 7 / 8) & 0xFFFFFF, 0u);
        EXPECT_GT(R(Pixel(px, (UINT)s.x, (UINT)s.y)), 200);
        StartSceneColor(1, 1, 1, 1, 0);

        // The brightness fade dims the map to 40 %.
        StartMapFadeOut(0, 1, 0);
        const uint32_t dim = Pixel(Frame(), w / 8, h * 7 / 8);
        EXPECT_NEAR(G(dim), G(ground) * 0.4, 6) << std::hex << dim << " " << ground;
        ResetMapFade();
        // Called by hand so that the next pass can open a device of another size.
        TearDown();
    }
}

TEST_F(FieldFrame, EmptySceneFlagDrawsNoScene) {
    ASSERT_TRUE(Start(320, 240));
    ASSERT_TRUE(LoadMap());
    Camera({0, 12, -14}, {0, 0, 4});
    PlaceActor(0, 0.f, 4.f, 0xFFFF0000);
    // The map and an actor are both ready to draw, so a black picture can only come from this
    // flag. The grid below samples 20 x 15 points.
    g_GameState.dwFlags2 |= GS_FLAG2_EMPTY_SCENE;
    std::vector<uint32_t> px = Frame();
    for (UINT y = 0; y < 240; y += 16)
        for (UINT x = 0; x < 320; x += 16)
            ASSERT_EQ(Pixel(px, x, y) & 0xFFFFFF, 0u) << x << "," << y;
}

TEST_F(FieldFrame, FacingsChooseTheirSheets) {
    ASSERT_TRUE(Start(320, 240));
    SActorRecord* a = PlaceActor(0, 0.f, 0.f, 0xFFFFFFFF);
    // The camera looks along +z: a character turned by k x 45 degrees shows facing k + 2.
    for (int k = 0; k < 8; ++k) {
        // The walk frame is 0, so the pattern equals the facing. At k = 6 the actor is turned 270
        // degrees and the facing wraps to 8 % 8 = 0.
        a->fDirection = (float)(k * 45);
        EXPECT_EQ(GetChrPattern(a, a->fDirection, GetCameraYaw()), (k + 2) % 8) << k;
    }
}

// A party sprite (billboard flag) 0.44 in front of the village's 1.0-high wall at z 10, seen
// through the real camera from the south: it stands upright but for its 20-degree lean, so its
// lower half shows in front of the wall instead of sinking into it.
TEST_F(FieldFrame, BillboardSpriteStandsUprightInFrontOfAWall) {
    ASSERT_TRUE(Start(640, 480));
    ASSERT_TRUE(LoadMap());
    // Fog would mix its colour into the sprite and spoil the red and green limits below.
    g_GameState.dwState &= ~GS_FLAG_FOG;
    InitCamera();
    g_Camera.SelectParam(&g_GameState.camera);
    SCameraParam& c = g_GameState.camera;
    c.vEyeOffset[0] = 0, c.vEyeOffset[1] = 9.5f, c.vEyeOffset[2] = -10.0f;
    // The target is one unit above the sprite's feet, which centres it. With zoom 1.4 the eye is
    // at (0, 14.3, -4.44), high enough that a sprite tilted fully towards it would cut into the
    // wall.
    c.vTarget[0] = 0, c.vTarget[1] = 1, c.vTarget[2] = 9.56f;
    c.fZoom = 1.4f, c.fFov = 0.6f, c.fYaw = 0.f;
    c.wYawMin = 0, c.wYawMax = 360;
    SetViewport(0, 0, 640, 480);
    g_Camera.Update(true, 0);
    SActorRecord* a = PlaceActor(0, 0.f, 9.56f, 0xFFFF0000);
    a->wFlags |= 0x0100;
    std::vector<uint32_t> px = Frame();
    // Three heights, all below the wall's top at 1.0, so that the wall would show if it covered
    // the sprite.
    for (float y : {0.3f, 0.6f, 0.9f}) {
        D3DXVECTOR3 p(0, y, 9.5f), s;
        ProjectToScreen(&p, &s, nullptr);
        const uint32_t spr = Pixel(px, (UINT)s.x, (UINT)s.y);
        EXPECT_GT(R(spr), 200) << y << " " << std::hex << spr;
        EXPECT_LT(G(spr), 40) << y << " " << std::hex << spr;
    }
    // The camera turned a quarter: the sprite shows the facing of the camera's yaw.
    c.fYaw = 90.f;
    g_Camera.Update(true, 0);
    a->fDirection = 90.f;
    EXPECT_EQ(GetChrPattern(a, a->fDirection, GetCameraYaw()) & 7, 2);
    ReleaseCamera();
}

// Entering the sample village builds the map's depth-sorted faces: the water surface over the
// pool (x -14..-6, z -14..-6) is drawn, where without them the basin floor shows through.
TEST_F(FieldFrame, MapEntryDrawsTheVillageWater) {
    ASSERT_TRUE(Start(320, 240));
    // Without these buffers a flush draws nothing, and the water goes through that renderer.
    CreateZSortBuffers();
    InitGameState();
    ASSERT_TRUE(g_Script.Init());
    InitScriptState();
    ASSERT_TRUE(g_Script.Entry(0x210002, 0));
    ASSERT_NE(g_pMapModel, nullptr);
    g_GameState.dwState &= ~GS_FLAG_FOG;
    // No actors, so no sprite can cover the pool at the sample point.
    g_nActors = 0;
    Camera({-10, 6, -16}, {-10, -0.25f, -10});
    D3DXVECTOR3 p(-10, -0.25f, -10), s;
    ProjectToScreen(&p, &s, nullptr);
    std::vector<uint32_t> f1 = Frame();
    const uint32_t water = Pixel(f1, (UINT)s.x, (UINT)s.y);
    // Clears the sorting flag on the meshes of a frame and all its children. It is a std::function
    // because the lambda has to call itself by name.
    std::function<void(CObjFrame&)> drop = [&](CObjFrame& f) {
        for (CObjFrame& c : f.children)
            drop(c);
        for (CObjMesh& m : f.meshes)
            m.bSortFaces = false;
    };
    drop(g_pMapModel->root);
    // Same view and same pixel, now without the sorted water, so the two colours differ only by
    // what the water adds.
    const uint32_t floor = Pixel(Frame(), (UINT)s.x, (UINT)s.y);
    EXPECT_NE(water & 0xFFFFFF, floor & 0xFFFFFF) << std::hex << water;
    EXPECT_GT(B(water), B(floor)) << std::hex << water << " " << floor;
    g_Script.ResetScene(); // the village's effects end
    ReleaseMapObjects(0);
    g_MapCache.ReleaseAll();
    g_MapCache.Reset();
    // This model came from the script's map entry, not from LoadMap. The pointer is nulled after
    // the cache lets go, so that TearDown does not delete the model again.
    g_pMapModel = nullptr;
    g_Script.FreeBuffers();
}

// Night vision (item 336 worn on a dark map): the scene takes an added green glow.
TEST_F(FieldFrame, NightVisionGogglesTintTheSceneGreen) {
    ASSERT_TRUE(Start(320, 240));
    ASSERT_TRUE(LoadMap());
    g_GameState.dwState &= ~GS_FLAG_FOG;
    Camera({0, 12, -14}, {0, 0, 4});
    g_nActors = 0;
    // A ground pixel without the goggles, the base for the differences below.
    const uint32_t plain = Pixel(Frame(), 40, 200);
    SGameState& gs = g_GameState;
    // The party order, equipment and flags are saved so that they can be put back once the second
    // frame is read.
    const DWORD order0 = gs.adwPartyOrder[0], flags2 = gs.dwFlags2;
    const WORD slot = gs.awEquip[0][4];
    gs.adwPartyOrder[0] = 0;
    gs.awEquip[0][4] = 336;
    gs.dwFlags2 |= 0x1; // a dark map
    ASSERT_TRUE(CheckEquipItem336(255));
    const uint32_t goggles = Pixel(Frame(), 40, 200);
    gs.adwPartyOrder[0] = order0, gs.awEquip[0][4] = slot, gs.dwFlags2 = flags2;
    // Green must rise by at least 80 levels while red may rise by no more than 48, so a plain
    // brightening of the picture would fail.
    EXPECT_GE(G(goggles), G(plain) + 0x50) << std::hex << plain << " " << goggles;
    EXPECT_LE(R(goggles), R(plain) + 0x30) << std::hex << plain << " " << goggles;
}

// The scene's layers in their order: every map layer draws its meshes and then the two
// scripted X-model slots; the screen-sampling particles (list 2) are drawn once, over the
// gradate copy, not a second time inside the scene.
TEST_F(FieldFrame, TheSceneDrawsItsLayersInOrder) {
    ASSERT_TRUE(Start(320, 240));
    ASSERT_TRUE(LoadMap());
    Camera({0, 12, -14}, {0, 0, 4});
    g_nActors = 0;
    // Static, because the recorder is a lambda without captures and can reach only variables of
    // static storage. It is cleared next, since it would keep its contents if the test were
    // repeated.
    static std::vector<std::string> s_calls;
    s_calls.clear();
    SetOrderRecorder([](const char* c) { s_calls.push_back(c); });
    Frame();
    // The recorder is removed before the comparison, so later drawing adds nothing to the list.
    SetOrderRecorder(nullptr);
    // The whole sequence is compared, so an extra, missing or moved call fails the test. Map layer
    // 0 appears twice, and list 2 must not appear at all.
    const std::vector<std::string> want = {
        "QueueFieldChrs()",          "g_DispObjList[3].Draw()", "g_DispObjList[7].Draw()",
        "DrawMapModel(1)",           "DrawMeshList()",          "DrawXModels()",
        "g_DispObjList[6].Draw()",   "g_DispObjList[9].Draw()", "DrawFieldChrShadows()",
        "DrawMapModel(0)",           "DrawMeshList()",          "DrawXModels()",
        "g_ZSortRenderer.Flush()",   "g_DispObjList[7].Draw()", "g_DispObjList[0].Draw()",
        "g_DispObjList[9].Draw()",   "DrawTrails()",            "g_DispObjList[1].Draw()",
        "CEmotion::Draw(g_Camera.m_vDirection.x, g_Camera.m_vDirection.y, g_Camera.m_vDirection.z)",
        "DrawMapModel(0)",           "DrawMeshList()",          "DrawXModels()",
        "DrawGradateEffects()",
    };
    EXPECT_EQ(s_calls, want);
}

// The village's OPS file from the archives: its objects drawn in the map layer, the sky behind
// everything, and the door's panel gone from where it stood once it has opened.
TEST_F(FieldFrame, VillageObjectsDrawAndTheDoorOpens) {
    ASSERT_TRUE(Start(640, 480));
    ASSERT_TRUE(LoadMap());
    InitMapObjects();
    LoadMapObjects("village");
    ASSERT_EQ(g_nMapObjects, 5);
    LoadMapObjectsXFile();
    ASSERT_EQ(g_nMapObjectModels, 5);
    g_GameState.dwState &= ~GS_FLAG_FOG; // plain colours to compare
    UpdateMapObjects(0);
    // Bakes the lights into the objects' vertex colours before the first frame, so both frames
    // compared below use the same lighting.
    BurnMapLight();
    Camera({7.5f, 6, -2}, {7.5f, 1, 14});
    // Projects a world point with the current view and returns the pixel there. The point must be
    // on screen and not hidden by something nearer.
    auto at = [&](const std::vector<uint32_t>& px, D3DXVECTOR3 p) {
        D3DXVECTOR3 s;
        ProjectToScreen(&p, &s, nullptr);
        return Pixel(px, (UINT)s.x, (UINT)s.y);
    };
    std::vector<uint32_t> px = Frame();
    const uint32_t sign = at(px, {5, 0.75f, 18}), sky = Pixel(px, 320, 4);
    EXPECT_GT(R(sign), 100) << std::hex << sign; // yellow
    EXPECT_GT(G(sign), 80) << std::hex << sign;
    EXPECT_LT(B(sign), 40) << std::hex << sign;
    EXPECT_GT(B(sky), 40) << std::hex << sky; // the evening's dark blue, not the clear colour
    EXPECT_GT(B(sky), R(sky) + 20) << std::hex << sky;
    const D3DXVECTOR3 panel(12, 1.5f, 13);
    const uint32_t shut = at(px, panel);
    EXPECT_GT(R(shut), G(shut)) << "the wooden panel: " << std::hex << shut;

    g_GameState.actor[0].vPos[0] = 9.f, g_GameState.actor[0].vPos[2] = 10.f; // by the door
    OpenMapObject(0);
    // Three seconds in a single update; the flag checked next shows that the opening has finished.
    UpdateMapObjects(3000);
    EXPECT_TRUE(g_MapObjects[0].dwFlags & 0x02);
    const uint32_t open = at(Frame(), panel);
    // The summed difference of the three channels must exceed 60, so a slight change in shading
    // does not count as an open door.
    EXPECT_GT(
        std::abs(R(open) - R(shut)) + std::abs(G(open) - G(shut)) + std::abs(B(open) - B(shut)), 60)
        << std::hex << shut << " " << open;
    InitMapLights();
}

// The baked colours of an object's vertices: from the colours it was loaded with, each time.
TEST_F(FieldFrame, BurnMapLightBakesFromTheLoadedColours) {
    ASSERT_TRUE(Start(64, 64));
    InitMapObjects();
    LoadMapObjects("village");
    LoadMapObjectsXFile();
    CObjFile* plat = g_MapObjects[2].pModel; // at (2, 0, 14): x, z +-1.5, y 0 .. 0.5
    CObjFile* sign = g_MapObjects[3].pModel; // not lit
    ASSERT_TRUE(plat && sign);
    // Reads back the colours in an object's vertex buffers, walking the frame tree with its own
    // stack. The colour lies 24 bytes into a vertex. A buffer that cannot be locked is left out,
    // and the size comparison below would reveal that.
    auto colours = [](CObjFile* m) {
        std::vector<DWORD> out;
        std::vector<CObjFrame*> todo = {&m->root};
        while (!todo.empty()) {
            CObjFrame* f = todo.back();
            todo.pop_back();
            for (CObjFrame& c : f->children)
                todo.push_back(&c);
            for (CObjMesh& mesh : f->meshes) {
                BYTE* v = nullptr;
                if (FAILED(mesh.pVB->Lock(0, 0, &v, 0))) continue;
                for (uint32_t i = 0; i < mesh.dwVertexCount; ++i) {
                    DWORD c;
                    std::memcpy(&c, v + (size_t)i * mesh.dwStride + 24, 4);
                    out.push_back(c);
                }
                mesh.pVB->Unlock();
            }
        }
        return out;
    };
    const std::vector<DWORD> signBefore = colours(sign), platBefore = colours(plat);
    ASSERT_FALSE(platBefore.empty());
    InitMapLights();
    // The scale halves the loaded colours. The light has no green, so green alone shows the scale
    // and red shows the light.
    SetLightColorScale(0.5f, 0.5f, 0.5f);
    g_SunLight.dwFlags = 1; // linear fall-off
    g_nMapLights = 1;
    g_MapLights[0] = SMapLight{};
    // The light hangs over the platform's middle. The farthest corner is sqrt(1.5² + 1.5² + 1²),
    // about 2.35, away, inside the radius of 3, and still gets about 0.22 of the red, some 55
    // levels against the margin of 40.
    g_MapLights[0].pos[0] = 2, g_MapLights[0].pos[1] = 1, g_MapLights[0].pos[2] = 14;
    g_MapLights[0].colour[1] = 255, g_MapLights[0].fIntensity = 1, g_MapLights[0].fRadius = 3;
    // If a bake started from the previous result, the second round would give a quarter of the
    // green instead of half.
    for (int round = 0; round < 2; ++round) { // twice: no light adds up
        BurnMapLight();
        const std::vector<DWORD> p = colours(plat);
        ASSERT_EQ(p.size(), platBefore.size());
        for (size_t i = 0; i < p.size(); ++i) {
            const int g0 = (platBefore[i] >> 8) & 0xFF;
            EXPECT_NEAR((int)((p[i] >> 8) & 0xFF), g0 / 2, 1) << i;
            EXPECT_GT((int)((p[i] >> 16) & 0xFF), g0 / 2 + 40) << i << ": the red light";
        }
        EXPECT_EQ(colours(sign), signBefore);
    }
    InitMapLights();
}

TEST_F(FieldFrame, LostDeviceSkipsTheFrameAndTheNextOneDraws) {
    ASSERT_TRUE(Start(320, 240));
    Camera({0, 12, -14}, {0, 0, 4});
    PlaceActor(0, 0.f, 4.f, 0xFFFF0000);
    D3DXVECTOR3 p(0, 1.f, 4.f), s;
    ProjectToScreen(&p, &s, nullptr);
    // Fills the target with blue first, so the last check proves that the next good frame really
    // clears it.
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.f, 0);
    const DWORD skipped = g_dwFramesSkipped;
    D3D8ForceDeviceLost(dev, false);
    DrawFrame(0, 0);
    EXPECT_EQ(g_dwFramesSkipped, skipped + 1);
    // The rebuild: default-pool objects and shaders go, the device is reset, they come back.
    D3D8ForceDeviceLost(dev, true);
    ReleaseChrSprite();
    // Handles are zeroed once deleted, so neither the new creation nor CloseField acts on a stale
    // one.
    for (DWORD& hnd : g_pVertexShader)
        if (hnd) dev->DeleteVertexShader(hnd), hnd = 0;
    g_TextureMngr.ForgetStageTextures();
    ReleaseStateCache();
    // In Direct3D 8 a reset fails while default-pool resources or state blocks still exist, so the
    // releases above must come before it and the creation calls after it.
    ASSERT_EQ(dev->Reset(&pp), D3D_OK);
    ASSERT_TRUE(InitStateCache(dev));
    SetDefaultRenderStates();
    ASSERT_TRUE(CreateDeviceVertexShaders());
    ASSERT_TRUE(CreateChrSprite());
    Camera({0, 12, -14}, {0, 0, 4}); // the default states load the camera record's view
    std::vector<uint32_t> px = Frame();
    EXPECT_EQ(g_dwFramesSkipped, skipped + 1);
    // The view was set again to the same values, so the sprite's screen position from before the
    // loss still holds.
    EXPECT_GT(R(Pixel(px, (UINT)s.x, (UINT)s.y)), 200);
    EXPECT_EQ(Pixel(px, 2, 2) & 0xFFFFFF, 0u) << "cleared to the clear colour";
}

} // namespace

namespace {

struct Lights : ::testing::Test {
    void SetUp() override { InitMapLights(); }
    void TearDown() override { InitMapLights(); }
    // Builds a light on the x axis, so x is also its distance from the origin, where the tests
    // sample. The red, green and blue values go into elements 1 to 3 of the colour array.
    static SMapLight Light(float x, float radius, uint8_t r, uint8_t g, uint8_t b) {
        SMapLight l{};
        l.pos[0] = x;
        l.colour[1] = r, l.colour[2] = g, l.colour[3] = b;
        l.fIntensity = 1.f;
        l.fRadius = radius;
        return l;
    }
};

TEST_F(Lights, ComputeLightColorTable) {
    // Linear strength is 1 - distance / radius, so 5 of 10 gives 0.5 and red 0x7F. Otherwise it is
    // radius / distance², at most 1: 4 / 16 = 0.25 turns blue 200 into 50 (0x32). The sum minus
    // 255 goes to the second colour: 0xC0 + 0xFF = 447 leaves 192, and 0x10 + 192 = 0xD0. With
    // 0x80 and a black light it is 128 - 255 = -127, so 0x80 drops to 1; results below zero become
    // 0.
    struct {
        uint32_t linear;
        float radius, distance;
        uint8_t r, g, b;
        DWORD c1In, c2In, c1Out, c2Out;
    } cases[] = {
        // Linear, radius 10, 5 away: half the red; the second colour stays black.
        {1, 10.f, 5.f, 255, 0, 0, 0xFF000000, 0xFF000000, 0xFF7F0000, 0xFF000000},
        // Linear beyond the radius: nothing.
        {1, 10.f, 11.f, 255, 0, 0, 0x80102030, 0xFF000000, 0x80102030, 0xFF000000},
        // Inverse square, radius 4, 1 away: t limited to 1.
        {0, 4.f, 1.f, 0, 255, 0, 0xFF000000, 0xFF000000, 0xFF00FF00, 0xFF000000},
        // 4 away: t = 0.25.
        {0, 4.f, 4.f, 0, 0, 200, 0xFF000000, 0xFF000000, 0xFF000032, 0xFF000000},
        // Over 255 the light spills into the second colour.
        {0, 4.f, 1.f, 255, 0, 0, 0xFFC00000, 0xFF100000, 0xFFFF0000, 0xFFD00000},
        // Below 255 a channel darkens the second colour (gain 1).
        {0, 4.f, 1.f, 0, 0, 0, 0xFF808080, 0xFF808080, 0xFF808080, 0xFF010101},
    };
    for (const auto& c : cases) {
        // Reset for each row, so no light or flag carries over from the row before.
        InitMapLights();
        g_SunLight.dwFlags = c.linear;
        g_MapLights[0] = Light(c.distance, c.radius, c.r, c.g, c.b);
        g_nMapLights = 1;
        DWORD c1 = c.c1In, c2 = c.c2In;
        GetLightColorAt(0, 0, 0, &c1, &c2);
        EXPECT_EQ(c1, c.c1Out) << std::hex << c.c1In;
        EXPECT_EQ(c2, c.c2Out) << std::hex << c.c1In;
    }
}

TEST_F(Lights, OffLightsScaleAndFlags) {
    g_MapLights[0] = Light(1.f, 4.f, 255, 255, 255);
    g_MapLights[1] = Light(-1.f, 4.f, 255, 255, 255);
    g_nMapLights = 2;
    // Index 255 addresses all the lights in use rather than a single one.
    SetMapLightFlags(255, MAP_LIGHT_OFF);
    DWORD c1 = 0xFF404040, c2 = 0x00000000;
    GetLightColorAt(0, 0, 0, &c1, &c2);
    EXPECT_EQ(c1, 0xFF404040u) << "every light is off";
    EXPECT_EQ(c2, 0xFF000000u) << "the second colour's alpha becomes 0xff";
    ClearMapLightFlags(1, MAP_LIGHT_OFF);
    SetMapLightFlags(7, MAP_LIGHT_OFF); // past the count: ignored
    EXPECT_EQ(g_MapLights[7].wFlags, 0);
    SetLightColorScale(0.5f, 1.f, 2.f);
    // With no lights left only the scale acts: 0x40 becomes 0x20, 0x40 and 0x80, and the second
    // colour is scaled in the same way.
    g_nMapLights = 0;
    c1 = 0xFF404040, c2 = 0xFF101010;
    GetLightColorAt(0, 0, 0, &c1, &c2);
    EXPECT_EQ(c1, 0xFF204080u);
    EXPECT_EQ(c2, 0xFF081020u);
}

TEST_F(Lights, SunChangeMovesOnlyTheDirection) {
    const float d[3] = {1.f, -1.f, 0.f};
    // Zero time sets the direction and the shadow value at once.
    SetSunLight(d, 40, 0);
    EXPECT_EQ(g_SunLight.byShadow, 40);
    EXPECT_EQ(g_SunLight.dir[0], 1.f);
    const float e[3] = {0.f, -1.f, 1.f};
    // A timed change moves the direction only, so the 200 is not taken over and the shadow value
    // stays 40. Half way, the components are plain averages, 0.5 each, without being brought to
    // unit length.
    SetSunLight(e, 200, 1000);
    UpdateSunLight(500.f);
    EXPECT_FLOAT_EQ(g_SunLight.dir[0], 0.5f);
    EXPECT_FLOAT_EQ(g_SunLight.dir[2], 0.5f);
    // 1100 ms in total passes the end of the change; the direction stops at its goal and the
    // running bit is cleared.
    UpdateSunLight(600.f);
    EXPECT_FLOAT_EQ(g_SunLight.dir[2], 1.f);
    EXPECT_EQ(g_SunLight.byShadow, 40);
    EXPECT_FALSE(g_SunLightChange.dwFlags & 1);
}

TEST_F(Lights, Lantern) {
    InitGameState();
    InitLantern();
    EXPECT_FALSE(IsLanternOn());
    SetLantern(1, 0.f);
    EXPECT_TRUE(IsLanternOn());
    SLanternState l;
    // The lantern is kept as raw bytes in the game state, so it is copied into a struct before its
    // fields are read.
    std::memcpy(&l, g_GameState.abyLantern, sizeof l);
    EXPECT_EQ(l.fRadius, 50.f) << "radius 0 keeps the radius";
    SetLanternRadius(12.5f);
    SetLanternChr(3);
    std::memcpy(&l, g_GameState.abyLantern, sizeof l);
    EXPECT_EQ(l.fRadius, 12.5f);
    EXPECT_EQ(l.wChr, 3);
    EXPECT_EQ(GetLanternMode(), 1);
    InitLantern();
    InitGameState();
}

} // namespace

namespace {

TEST(FramePacing, FpsModeOneSleepsToTheIntervalAndModeZeroDoesNot) {
    g_Config = SConfig{};
    g_Config.FpsMode = 1;
    g_FrameTimer.SetInterval(7, 32);
    // Confirms that the interval is still running, otherwise the wait below would prove nothing.
    EXPECT_GT(g_FrameTimer.IntervalRemaining(7), 0u);
    WaitPresentInterval();
    EXPECT_TRUE(g_FrameTimer.IsIntervalOver(7));
    EXPECT_EQ(g_FrameTimer.IntervalRemaining(7), 0u);
    g_Config.FpsMode = 0;
    // A wait that ignored the mode would hold the test for 100 seconds here.
    g_FrameTimer.SetInterval(7, 100000);
    WaitPresentInterval(); // returns at once
    EXPECT_FALSE(g_FrameTimer.IsIntervalOver(7));
    // A zero interval ends the long one, so slot 7 is not left running for later tests.
    g_FrameTimer.SetInterval(7, 0);
    g_Config = SConfig{};
}

} // namespace
