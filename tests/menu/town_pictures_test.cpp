// The town screens' pictures read back from a frame: the town map turned with the camera with the
// actors' marks from its render texture and the party arrow, and the recipe book and the dish
// pictures from the sample archives with their fades and the list picture's growth.
#include "ui/font_fixture.h"
#include "../render/draw_fixture.h"
#include "core/archive.h"
#include "core/frame_timer.h"
#include "core/game_state.h"
#include "core/system.h"
#include "core/work_area.h"
#include "menu/area_map.h"
#include "menu/cook_menu.h"
#include "render/device_objects.h"
#include "render/render_mode.h"
#include "ui/minimap.h"
#include "ui/window.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

std::vector<BYTE>& Buffer(size_t n, int which) {
    static std::vector<BYTE> v[4];
    if (v[which].size() < n) v[which].resize(n);
    return v[which];
}

struct TownPictures : DrawFixture {
    BYTE *savedBuff = nullptr, *savedTex = nullptr;
    void SetUp() override {
        DrawFixture::SetUp();
        InitTextureCache();
        savedBuff = g_pBuffWork, savedTex = g_pTexWork;
        g_pBuffWork = Buffer(BUFF_WORK_SIZE, 0).data();
        g_pTexWork = Buffer(TEX_WORK_SIZE, 1).data();
        OpenSampleGameArchives(Buffer(LIB_HEADER_AREA_SIZE, 2).data(),
                               Buffer(LIB_TEMP_BUFF_SIZE, 3).data());
        g_bUseLib = 1;
        InitWindowTable();
        InitMinimap();
        g_GameState = SGameState{};
        for (SActorRecord& a : g_GameState.actor)
            a.wFlags = 0x80;
    }
    void TearDown() override {
        g_CookPicture.ReleaseTextures();
        g_CookListPicture.ReleaseTextures();
        g_CookBook.ReleaseTexture();
        for (int i : {int(WORK_TEXTURE_CACHED_TOP), int(WORK_TEXTURE_CACHED_BOTTOM),
                      int(WORK_TEXTURE_TARGET)})
            FreeTexture(&g_pWorkTexture[i]);
        g_TextureMngr.ReleaseAll();
        g_TextureMngr.ClearEntries();
        InitMinimap();
        ReleaseArchives();
        g_bUseLib = 0;
        g_pBuffWork = savedBuff, g_pTexWork = savedTex;
        DrawFixture::TearDown();
    }
    IDirect3DTexture8* Filled(UINT w, UINT h, uint32_t argb) {
        IDirect3DTexture8* t = nullptr;
        EXPECT_TRUE(SUCCEEDED(CreateTexture(w, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t)));
        D3DLOCKED_RECT lr{};
        if (!t || FAILED(t->LockRect(0, &lr, nullptr, 0))) return t;
        for (UINT y = 0; y < h; ++y)
            for (UINT x = 0; x < w; ++x)
                static_cast<uint32_t*>(lr.pBits)[y * (lr.Pitch / 4) + x] = argb;
        t->UnlockRect(0);
        return t;
    }
    std::vector<uint32_t> Frame(void (*draw)(DWORD), DWORD now) {
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0);
        dev->BeginScene();
        draw(now);
        dev->EndScene();
        return Read();
    }
    static int R(uint32_t c) { return int(c >> 16 & 0xFF); }
    static int G(uint32_t c) { return int(c >> 8 & 0xFF); }
    static int B(uint32_t c) { return int(c & 0xFF); }
};

// ---- the town map

void DrawMap(DWORD) {
    g_AreaMapWindow.Draw();
}

TEST_F(TownPictures, TownMapTurnsWithTheCameraAndShowsTheMarksAndTheArrow) {
    // the top half red, the bottom half blue; 20 picture pixels a unit from (-25, -25)
    g_pWorkTexture[WORK_TEXTURE_CACHED_TOP] = Filled(1024, 512, 0xFFFF0000);
    g_pWorkTexture[WORK_TEXTURE_CACHED_BOTTOM] = Filled(1024, 512, 0xFF0000FF);
    ASSERT_TRUE(SUCCEEDED(CreateTexture(256, 256, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8,
                                        D3DPOOL_DEFAULT, &g_pWorkTexture[WORK_TEXTURE_TARGET])));
    SetupMinimapPicture(20000, -25000, -25000, 1);
    CAreaMapWindow& w = g_AreaMapWindow;
    w.m_nMode = 1;
    w.m_bLoaded = true; // the halves above stand for the loaded picture
    w.m_fFadeLevel = 255;
    w.m_fScrollX = 192, w.m_fScrollY = 272; // the picture's middle at (320, 240)
    // yaw, a screen point 140 pixels above or right of the middle, and whether the top (red)
    // half is turned there
    const struct {
        float yaw;
        UINT x, y;
        bool red;
    } cases[] = {
        {0, 320, 100, true}, {180, 320, 100, false}, {90, 460, 240, true}, {270, 460, 240, false}};
    for (const auto& c : cases) {
        g_GameState.camera.fYaw = c.yaw;
        const uint32_t p = Pixel(Frame(DrawMap, 0), c.x, c.y);
        EXPECT_EQ(R(p) > 200, c.red) << c.yaw;
        EXPECT_EQ(B(p) > 200, !c.red) << c.yaw;
    }
    // a villager at (-9, 15): picture point (320, 224); the leader at (0.6, -1.8): (512, 560)
    SActorRecord& v = g_GameState.actor[8];
    v.wFlags = 0, v.vPos[0] = -9, v.vPos[2] = 15;
    g_GameState.actor[0].vPos[0] = 0.6f, g_GameState.actor[0].vPos[2] = -1.8f;
    g_GameState.camera.fYaw = 0;
    w.m_fScrollX = 192, w.m_fScrollY = 100;
    auto px = Frame(DrawMap, 0);
    EXPECT_GT(G(Pixel(px, 128, 124)), 0xA0) << "the villager's mark";
    EXPECT_EQ(G(Pixel(px, 128, 140)), 0) << "the mark is small";
    EXPECT_GT(R(Pixel(px, 320, 460)), 200) << "the arrow (untextured here) over the blue half";
    EXPECT_GT(G(Pixel(px, 320, 460)), 200);
    EXPECT_LT(R(Pixel(px, 340, 460)), 50) << "the arrow is 16 pixels wide";
    // half a circle: the mark turns about the middle (512, 512) to (704, 800)
    g_GameState.camera.fYaw = 180;
    w.m_fScrollY = 400;
    px = Frame(DrawMap, 0);
    EXPECT_GT(G(Pixel(px, 704 - 192, 800 - 400)), 0xA0) << "the mark turned with the map";
    EXPECT_EQ(G(Pixel(px, 128, 224)), 0);
    // a hidden actor leaves no mark
    v.wFlags = 0x08;
    EXPECT_EQ(G(Pixel(Frame(DrawMap, 0), 704 - 192, 800 - 400)), 0);
}

// ---- cooking

void DrawBook(DWORD) {
    g_CookBook.Draw();
}
void DrawDish(DWORD now) {
    g_CookPicture.Draw(now);
}
void DrawListDish(DWORD now) {
    g_CookListPicture.Draw(now);
}

TEST_F(TownPictures, RecipeBookPictureBehindTheList) {
    g_CookBook.Open(100, 40);
    ASSERT_NE(g_CookBook.m_pTexture, nullptr) << "the sample's book picture";
    g_CookBook.m_fFadeLevel = 255;
    const auto px = Frame(DrawBook, 0);
    const uint32_t cover = Pixel(px, 100 + 6, 40 + 200), page = Pixel(px, 100 + 120, 40 + 200),
                   spine = Pixel(px, 100 + 255, 40 + 200);
    EXPECT_GT(R(page), 0xE0) << std::hex << page;
    EXPECT_GT(B(page), 0xB0) << std::hex << page;
    EXPECT_LT(B(cover), 0x40) << std::hex << cover;
    EXPECT_GT(R(cover), 0x60) << std::hex << cover;
    EXPECT_LT(B(spine), B(page));
    EXPECT_EQ(Pixel(px, 100 + 520, 40 + 200) & 0xFFFFFF, 0u) << "512 pixels wide";
    EXPECT_EQ(Pixel(px, 99, 40 + 200) & 0xFFFFFF, 0u);
    RemoveWindow(&g_CookBook);
}

TEST_F(TownPictures, DishPictureFadesInAndOutUnderItsFrame) {
    SCookPicture& p = g_CookPicture;
    p.x = 320, p.y = 240;
    p.Show(1, 1000);
    ASSERT_EQ(p.recipe, 1) << "COOK01._DS and the frame load";
    // time, centre green (the dish 0x40A040 at that alpha)
    const struct {
        DWORD now;
        int green;
    } steps[] = {{1000, 0}, {1100, 0x50}, {1200, 0xA0}, {1250, 0xA0}};
    for (const auto& s : steps) {
        const auto px = Frame(DrawDish, s.now);
        EXPECT_NEAR(G(Pixel(px, 320, 240)), s.green, 6) << s.now;
    }
    auto px = Frame(DrawDish, 1250);
    EXPECT_GT(R(Pixel(px, 320 - 62, 240)), 0x70) << "the frame's border at the edge";
    EXPECT_LT(G(Pixel(px, 320 - 62, 240)), 0x60);
    EXPECT_GT(B(Pixel(px, 320 - 40, 240)), 0xE0) << "the plate shows through the frame";
    EXPECT_EQ(Pixel(px, 320 - 70, 240) & 0xFFFFFF, 0u) << "128 pixels wide";
    p.Hide(1300);
    Frame(DrawDish, 1300); // the fade-out starts with the first frame drawn
    EXPECT_NEAR(G(Pixel(Frame(DrawDish, 1400), 320, 240)), 0x50, 6) << "half way out";
    EXPECT_EQ(Pixel(Frame(DrawDish, 1500), 320, 240) & 0xFFFFFF, 0u);
    EXPECT_EQ(p.state, 0);
    // a recipe without a picture shows nothing
    p.Show(57, 2000);
    EXPECT_EQ(p.recipe, COOK_NONE);
    EXPECT_EQ(Pixel(Frame(DrawDish, 2300), 320, 240) & 0xFFFFFF, 0u);
}

TEST_F(TownPictures, ListPictureGrowsFromTheRowWhileThePreviousFades) {
    SCookPicture& p = g_CookListPicture;
    p.grows = true;
    p.x = 320, p.y = 240;
    p.Show(1, 1000);
    Frame(DrawListDish, 1000);
    auto px = Frame(DrawListDish, 1050); // scale 0.25: 32 pixels
    EXPECT_GT(G(Pixel(px, 320, 240)), 0);
    EXPECT_EQ(Pixel(px, 320 + 24, 240) & 0xFFFFFF, 0u);
    px = Frame(DrawListDish, 1300); // grown to 0.5: 64 pixels, fully shown
    EXPECT_NEAR(G(Pixel(px, 320, 240)), 0xA0, 6);
    EXPECT_GT(B(Pixel(px, 320 + 24, 240)), 0xE0) << "the plate";
    EXPECT_EQ(Pixel(px, 320 + 36, 240) & 0xFFFFFF, 0u);
    // another recipe: the new one (0xC06040) grows inside the old one fading over 100 ms
    p.Show(2, 1400);
    px = Frame(DrawListDish, 1450);
    EXPECT_GT(R(Pixel(px, 320, 240)), 0x80) << "the new dish at the middle";
    const uint32_t old = Pixel(px, 320 + 24, 240);
    EXPECT_GT(B(old), 0x60) << "the old plate half faded";
    EXPECT_LT(B(old), 0xA0);
    px = Frame(DrawListDish, 1520);
    EXPECT_GT(B(Pixel(px, 320 + 24, 240)), 0xE0) << "the new picture's plate at full size";
    EXPECT_EQ(p.previous, nullptr) << "the old picture let go";
}

} // namespace
