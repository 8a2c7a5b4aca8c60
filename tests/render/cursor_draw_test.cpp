#include <gtest/gtest.h>

#include <cstring>

#include "core/game_state.h"
#include "core/input.h"
#include "draw_fixture.h"
#include "render/cursor_draw.h"
#include "resource_writer.h"

namespace {

struct CursorDraw : DrawFixture {
    static inline IDirect3DTexture8* s_tex = nullptr;
    static IDirect3DTexture8* Tex() { return s_tex; }
    SActorRecord leader = {};

    void SetUp() override {
        DrawFixture::SetUp();
        SResourcePicture pic;
        ASSERT_TRUE(MakeResourcePicture("system", &pic));
        ASSERT_EQ(dev->CreateTexture(256, 256, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, &s_tex),
                  D3D_OK);
        D3DLOCKED_RECT lr;
        ASSERT_EQ(s_tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
        for (int y = 0; y < 256; ++y)
            std::memcpy(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch, &pic.pixels[y * 256], 512);
        s_tex->UnlockRect(0);
        SetCursorTextureSource(Tex);
        InitMouseCursor();
    }
    void TearDown() override {
        SetCursorTextureSource(nullptr);
        dev->SetTexture(0, nullptr);
        if (s_tex) s_tex->Release(), s_tex = nullptr;
        g_pPlayerActor = nullptr;
        InitMouseCursor();
        DrawFixture::TearDown();
    }
    void Point(int shape, int x, int y) {
        g_MouseCursor.m_nShape = shape;
        g_MouseCursor.m_nX = x, g_MouseCursor.m_nY = y;
    }
};

// Every shape shows its own cell with the hot-spot texel on the pointer.
TEST_F(CursorDraw, EachShapeItsCellAndHotSpot) {
    for (int s = 0; s < CURSOR_SHAPE_COUNT; ++s) {
        Point(s, 40 + (s % 8) * 72, 40 + (s / 8) * 80);
        DrawMouseCursor();
    }
    auto px = Finish();
    for (int s = 0; s < CURSOR_SHAPE_COUNT; ++s) {
        if (s == 32 || s == 33) continue; // the sample texture keeps the blob shadow's spot there
        UINT x = 40 + (s % 8) * 72, y = 40 + (s / 8) * 80;
        EXPECT_TRUE(Near(Pixel(px, x, y), CursorCellColor(s), 6)) << "shape " << s;
    }
    // the ordinary arrow's tip: nothing left of or above the hot spot
    int h = GetCursorHotSpot(24);
    UINT ax = 40 + 0 * 72, ay = 40 + 3 * 80;
    EXPECT_EQ(h, 2);
    EXPECT_FALSE(Lit(px, ax - 2, ay));
    EXPECT_FALSE(Lit(px, ax, ay - 2));
}

// Code that binds on the device past the texture cache (the window renderer) does not leave the
// pointer untextured.
TEST_F(CursorDraw, TexturedAfterABindPastTheCache) {
    Point(24, 100, 100);
    DrawMouseCursor();
    dev->SetTexture(0, nullptr);
    Point(24, 300, 100);
    DrawMouseCursor();
    auto px = Finish();
    EXPECT_TRUE(Near(Pixel(px, 300, 100), CursorCellColor(24), 6));
}

TEST_F(CursorDraw, NothingWhenHiddenOrWithoutShape) {
    for (int shape : {-1, 0xFFFF, 40, 255}) {
        Point(shape, 100, 100);
        SScreenVertex v[4];
        EXPECT_FALSE(GetCursorQuad(g_MouseCursor, v)) << shape;
        DrawMouseCursor();
    }
    Point(24, 100, 100);
    g_MouseCursor.Hide();
    DrawMouseCursor();
    auto px = Finish();
    for (UINT y = 80; y < 140; y += 4)
        for (UINT x = 80; x < 140; x += 4)
            ASSERT_FALSE(Lit(px, x, y)) << x << "," << y;
}

TEST_F(CursorDraw, QuadIs32PixelsAroundTheHotSpot) {
    Point(24, 100, 50);
    SScreenVertex v[4];
    ASSERT_TRUE(GetCursorQuad(g_MouseCursor, v));
    EXPECT_EQ(v[0].x, 97.5f); // 100 - 2 - 0.5
    EXPECT_EQ(v[0].y, 47.5f);
    EXPECT_EQ(v[3].x, 129.5f);
    EXPECT_EQ(v[3].y, 79.5f);
    EXPECT_EQ(v[0].u, 0.f);
    EXPECT_EQ(v[0].v, 0.375f);
    EXPECT_EQ(v[3].u, 0.125f);
    EXPECT_EQ(v[3].v, 0.5f);
}

// Shape 0 points from the leader's screen position to the last cursor position.
TEST_F(CursorDraw, ArrowTurnsTowardsThePointer) {
    D3DMATRIX id = {};
    id._11 = id._22 = id._33 = id._44 = 1.f;
    SetTransformCached(D3DTS_VIEW, &id);
    SetTransformCached(D3DTS_PROJECTION, &id);
    D3DVIEWPORT8 vp = {0, 0, 640, 480, 0.f, 1.f};
    dev->SetViewport(&vp);
    g_pPlayerActor = &leader; // at the origin: screen (320, 240)
    g_ptLastCursor = {320, 240};
    EXPECT_EQ(GetCursorArrowAngle(), 0);
    struct {
        int x, y, angle;
    } cases[] = {{320, 100, 0}, {500, 240, 90}, {320, 400, 180}, {100, 240, 270}, {420, 140, 45}};
    for (auto c : cases) {
        g_ptLastCursor = {c.x, c.y};
        EXPECT_EQ(GetCursorArrowAngle(), c.angle) << c.x << "," << c.y;
    }
    // turned by 90 degrees: the arrow's long axis lies along x, foreshortened in y
    g_ptLastCursor = {500, 240};
    Point(0, 200, 200);
    SScreenVertex v[4];
    ASSERT_TRUE(GetCursorQuad(g_MouseCursor, v));
    float cx = 200 - 15 + 16 - 0.5f, cy = cx;
    EXPECT_NEAR(v[0].x, cx + 16, 1e-3); // top-left corner turned to the right
    EXPECT_NEAR(v[0].y, cy - 16 * 0.70710677f, 1e-3);
    g_pPlayerActor = nullptr;
    g_ptLastCursor = {100, 240};
    EXPECT_EQ(GetCursorArrowAngle(), 0);
}

} // namespace
