/*
 * Checks 2D sprites first by their computed numbers and then by pixels read back from a rendered
 * frame. Sprites are placed in a virtual 640 x 480 space, which g_nScreenWidth and g_nScreenHeight
 * stretch to the real screen; the tests share these globals and set them before they depend on the
 * result. An animated sprite wraps a plain one: setters with a duration start a change, Update
 * advances it by elapsed milliseconds, and Draw shows the state reached so far. The drawing tests
 * set the render mode, draw, and then call Finish to get the pixels.
 */
#include <gtest/gtest.h>

#include "draw_fixture.h"
#include "render/sprite2d.h"

namespace {

TEST(Sprite2D, FreshIsZeroAndInitSetsScaleOne) {
    CSprite2D s;
    // No Init has run and s is a plain local, so these zeros must come from construction.
    EXPECT_EQ(s.m_fScaleX, 0.f);
    EXPECT_EQ(s.m_dwDiffuse, 0u);
    s.Init(-16, -8, 16, 8, 0, 0, 1, 1, 0xFFFFFFFF, 0);
    s.SetPos(5, 6);
    // Repeated after SetPos to show that Init also puts the position back to 0.
    s.Init(-16, -8, 16, 8, 0, 0, 1, 1, 0xFFFFFFFF, 0);
    EXPECT_EQ(s.m_x, 0);
    EXPECT_EQ(s.m_fScaleX, 1.f);
    EXPECT_EQ(s.m_fScaleY, 1.f);
    CAnimSprite a;
    EXPECT_EQ(a.m_wState, 0);
    EXPECT_EQ(a.m_Sprite.m_fScaleX, 0.f);
}

TEST(Sprite2D, VerticesScaleTurnAndHalfPixel) {
    // 800 / 640 and 600 / 480 both give a scale of 1.25.
    g_nScreenWidth = 800, g_nScreenHeight = 600;
    CSprite2D s;
    s.Init(-16, -16, 16, 16, 0, 0, 1, 1, 0xFF00FF00, 0x12345678);
    s.SetScale(2, 2);
    s.SetPos(320, 240);
    SScreenVertex v[4];
    s.GetVertices(v);
    // The corner is 320 - 16 * 2 = 288, then 288 * 1.25 - 0.5 = 359.5. The half pixel lines texels
    // up with Direct3D 8 pixel centres.
    EXPECT_FLOAT_EQ(v[0].x, 359.5f); // virtual 288
    EXPECT_FLOAT_EQ(v[1].x, 439.5f); // virtual 352
    EXPECT_FLOAT_EQ(v[0].y, 208 * 1.25f - .5f);
    EXPECT_FLOAT_EQ(v[3].y, 272 * 1.25f - .5f);
    EXPECT_EQ(v[1].u, 1.f);
    EXPECT_EQ(v[2].v, 1.f);
    EXPECT_EQ(v[2].diffuse, 0xFF00FF00u);
    EXPECT_EQ(v[2].specular, 0x12345678u);
    // a quarter turn takes the top-left corner to the top-right
    g_nScreenWidth = 640, g_nScreenHeight = 480;
    s.SetScale(1, 1);
    // The corner offset (-16, -16) turns to (16, -16), which gives 336 and 224.
    s.SetAngle(90);
    s.GetVertices(v);
    EXPECT_NEAR(v[0].x, 336 - .5f, 1e-3);
    EXPECT_NEAR(v[0].y, 224 - .5f, 1e-3);
}

TEST(Sprite2D, HitTestBoundsIncluded) {
    // HitTest takes real pixels: at scale 2 the virtual box 100..150 x 100..120 becomes 200..300 x
    // 200..240.
    g_nScreenWidth = 1280, g_nScreenHeight = 960;
    CSprite2D s;
    s.Init(0, 0, 50, 20, 0, 0, 1, 1, ~0u, 0);
    s.SetPos(100, 100);
    s.SetAngle(45); // ignored
    EXPECT_TRUE(s.HitTest(200, 200));
    EXPECT_TRUE(s.HitTest(300, 240)); // right-most column, bottom row
    EXPECT_FALSE(s.HitTest(301, 220));
    EXPECT_FALSE(s.HitTest(250, 241));
    EXPECT_FALSE(s.HitTest(199, 220));
    // The screen size is global, so it is put back for the tests that follow.
    g_nScreenWidth = 640, g_nScreenHeight = 480;
}

TEST(AnimSprite, MoveReachesTargetOnTheStepThatEnds) {
    CAnimSprite a;
    a.Init(0, 0, 8, 8, 0, 0, 1, 1, ~0u, 0);
    // A duration of 0 places the sprite at once; the next call then starts its move from here.
    a.SetPos(10, 20, 0, false);
    a.SetPos(110, 70, 500, false);
    EXPECT_TRUE(a.IsAnimating(0));
    // Fifteen steps reach 495 of 500 ms, so the move is still running after the last of them.
    for (int i = 0; i < 15; ++i) {
        a.Update(33);
        EXPECT_TRUE(a.IsAnimating(0)) << i;
        float t = 33.f * float(i + 1) / 500.f;
        // The position comes from start and total time, then is truncated: the first step gives 10
        // + 6.6, stored as 16.
        EXPECT_EQ(a.m_Sprite.m_x, int16_t(10 + 100 * t)) << i;
    }
    a.Update(33); // 528 ms
    EXPECT_FALSE(a.IsAnimating(0));
    // 255 asks whether any kind of change is running.
    EXPECT_FALSE(a.IsAnimating(255));
    EXPECT_EQ(a.m_Sprite.m_x, 110);
    EXPECT_EQ(a.m_Sprite.m_y, 70);
}

TEST(AnimSprite, EasedThenLinearMove) {
    CAnimSprite a;
    a.Init(0, 0, 8, 8, 0, 0, 1, 1, ~0u, 0);
    a.SetPos(0, 0, 100, true);
    a.SetPos(100, 0, 100, true);
    a.Update(25);
    EXPECT_EQ(a.m_Sprite.m_x, 14); // (1 - cos(pi / 4)) / 2 * 100 = 14.6
    // Setting a position at once also drops the unfinished eased move, so the linear one starts
    // from 0.
    a.SetPos(0, 0, 0, false);
    a.MovePos(100, 0, 100, false);
    a.Update(25);
    EXPECT_EQ(a.m_Sprite.m_x, 25);
}

TEST(AnimSprite, ColourScaleAndAngleChanges) {
    CAnimSprite a;
    a.Init(0, 0, 8, 8, 0, 0, 1, 1, 0xFF000000, 0);
    a.SetColor(0x80FF4020, 100);
    EXPECT_TRUE(a.IsAnimating(3));
    EXPECT_TRUE(a.IsAnimating(255));
    EXPECT_FALSE(a.IsAnimating(0));
    EXPECT_FALSE(a.IsAnimating(4));
    a.Update(50);
    // Alpha goes from 255 to 128: half the step is -63.5, truncated to -63, which gives 192 or
    // 0xC0.
    EXPECT_EQ(a.m_Sprite.m_dwDiffuse, 0xC07F2010u); // start + trunc(t * (target - start))
    a.Update(50);
    EXPECT_EQ(a.m_Sprite.m_dwDiffuse, 0x80FF4020u);
    EXPECT_FALSE(a.IsAnimating(255));

    a.SetScale(3, 5, 200);
    a.SetAngle(90, 100);
    a.Update(100);
    // Halfway through 200 ms, the scales going from 1 to 3 and from 1 to 5 stand at 2 and 3.
    EXPECT_FLOAT_EQ(a.m_Sprite.m_fScaleX, 2.f);
    EXPECT_FLOAT_EQ(a.m_Sprite.m_fScaleY, 3.f);
    EXPECT_FLOAT_EQ(a.m_Sprite.m_fAngle, 90.f);
    EXPECT_FALSE(a.IsAnimating(2));
    EXPECT_TRUE(a.IsAnimating(1));
    a.SetScale(1, 1, 0); // at once, and the change stops
    EXPECT_FALSE(a.IsAnimating(1));
    // A stopped change must not write its old values again on a later Update.
    a.Update(100);
    EXPECT_EQ(a.m_Sprite.m_fScaleX, 1.f);
    a.SetColorRGBA(1, 2, 3, 4, 0);
    // The arguments come as red, green, blue, alpha, but alpha is stored in the top byte.
    EXPECT_EQ(a.m_Sprite.m_dwDiffuse, 0x04010203u);
}

// ---- read back

struct SpriteDraw : DrawFixture {
    // A white 32 x 32 virtual-unit sprite at (x, y), scale 2.
    void DrawWhite(int16_t x, int16_t y) {
        CSprite2D s;
        s.Init(-16, -16, 16, 16, 0, 0, 1, 1, 0xFFFFFFFF, 0);
        s.SetScale(2, 2);
        s.SetPos(x, y);
        SetRenderMode(RENDER_MODE_NOZTEST | RENDER_MODE_NOCULL, false);
        ASSERT_EQ(s.Draw(), D3D_OK);
    }
};

TEST_F(SpriteDraw, LandsOnScaledPixels) {
    for (UINT scale : {1u, 2u}) {
        SCOPED_TRACE(scale);
        ASSERT_TRUE(OpenScreen(640 * scale, 480 * scale));
        DrawWhite(320, 240); // virtual 288..352 x 208..272
        auto px = Finish();
        UINT x0 = 288 * scale, x1 = 352 * scale, y0 = 208 * scale, y1 = 272 * scale;
        EXPECT_TRUE(Lit(px, x0, y0));
        EXPECT_TRUE(Lit(px, x1 - 1, y1 - 1));
        // The right and bottom edges are exclusive, so neighbouring sprites neither overlap nor
        // leave a gap.
        EXPECT_FALSE(Lit(px, x0 - 1, y0));
        EXPECT_FALSE(Lit(px, x1, y0));
        EXPECT_FALSE(Lit(px, x0, y0 - 1));
        EXPECT_FALSE(Lit(px, x0, y1));
    }
}

TEST_F(SpriteDraw, AnimatedSpriteAtSetTimes) {
    CAnimSprite a;
    a.Init(0, 0, 16, 16, 0, 0, 1, 1, 0xFFFFFFFF, 0);
    a.SetPos(0, 100, 0, false);
    a.SetPos(400, 100, 1000, false);
    SetRenderMode(RENDER_MODE_NOZTEST | RENDER_MODE_NOCULL, false);
    a.Update(250); // x 100
    a.Draw();
    a.SetColor(0xFFFF0000, 0);
    a.Update(750); // x 400, red
    a.Draw();
    auto px = Finish();
    EXPECT_TRUE(Near(Pixel(px, 100, 108), 0xFFFFFF));
    EXPECT_FALSE(Lit(px, 99, 108));
    EXPECT_FALSE(Lit(px, 200, 108)); // no frame of the move in between
    EXPECT_TRUE(Near(Pixel(px, 408, 108), 0xFF0000));
    EXPECT_FALSE(Lit(px, 416, 108));
}

TEST_F(SpriteDraw, HiddenAnimSpriteAndScreenRect) {
    CAnimSprite a; // never initialised: hidden
    SetRenderMode(RENDER_MODE_NOZTEST | RENDER_MODE_NOCULL, false);
    // Only the inner sprite is set up, so it has a drawable quad and the wrapper's own state must
    // hide it.
    a.m_Sprite.Init(0, 0, 16, 16, 0, 0, 1, 1, 0xFFFFFFFF, 0);
    a.Draw();
    CScreenRect r;
    r.Set(7, 32, 32, 40, 36, 0, 0, 1, 1, 0xFF0000FF, 0);
    EXPECT_EQ(r.m_nTag, 7);
    r.Draw();
    auto px = Finish();
    EXPECT_FALSE(Lit(px, 4, 4));
    EXPECT_TRUE(Near(Pixel(px, 32, 32), 0x0000FF));
    // Right 40 and bottom 36 are exclusive, so (39, 35) is the last lit pixel.
    EXPECT_TRUE(Near(Pixel(px, 39, 35), 0x0000FF));
    EXPECT_FALSE(Lit(px, 40, 35));
}

} // namespace
