// The minimap's picture cells and refetching, its facing turning the short way, the open and
// close timeline, and the status plates' gauges read back from the frame.
#include "menu/camp_menu.h"
#include "../render/draw_fixture.h"
#include "core/game_state.h"
#include "core/settings.h"
#include "tools/overlay_pictures.h"
#include "core/frame_timer.h"
#include "field/camera.h"
#include "ui/minimap.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

struct Minimap : ::testing::Test {
    void SetUp() override {
        InitMinimap();
        g_GameState.dwState = 0;
        SetupMinimapPicture(20000, -25000, -25000, 0x200060); // 20 pixels a unit
    }
    void TearDown() override { InitMinimap(); }
};

TEST_F(Minimap, PictureCellsAreLimitedToThePicture) {
    const struct {
        float x, z;
        int column, row;
        float lx, lz;
    } cases[] = {
        {-25, 26.2f, 0, 0, 0, 0},           // the origin column: -96 / 64 truncates to -1, then 0
        {-25 + 4.8f, 0, 0, 6, 96, 140},     // px 0: column 0, the leader 96 into the window
        {-25 + 8, -25, 1, 12, 96, 256},     // px 64: column 1; pz 928 limited to row 12
        {30, -30, 12, 12, 332, 1124 - 768}, // beyond the picture on both axes
    };
    for (const auto& c : cases) {
        int column, row;
        float lx, lz;
        MinimapPictureCell(c.x, c.z, &column, &row, &lx, &lz);
        EXPECT_EQ(column, c.column) << c.x << " " << c.z;
        EXPECT_EQ(row, c.row) << c.x << " " << c.z;
        EXPECT_FLOAT_EQ(lx, c.lx) << c.x;
        EXPECT_FLOAT_EQ(lz, c.lz) << c.z;
    }
    int column, row;
    float lx, lz;
    MinimapPictureCell(1e30f, -1e30f, &column, &row, &lx, &lz);
    EXPECT_EQ(column, 12);
    EXPECT_EQ(row, 12);
}

TEST_F(Minimap, WindowIsRefetchedOnlyOn64PixelCells) {
    // A walk east in steps of a tenth of a unit (2 picture pixels): the cell changes every 32
    // steps, when px crosses a multiple of 64.
    int fetches = 0, lastColumn = -1, lastRow = -1;
    std::vector<float> changesAt;
    for (int i = 0; i <= 220; ++i) {
        const float x = -10.0f + 0.1f * float(i);
        int column, row;
        float lx, lz;
        MinimapPictureCell(x, 0.0f, &column, &row, &lx, &lz);
        if (column != lastColumn || row != lastRow) {
            ++fetches;
            changesAt.push_back((x + 25.0f) * 20.0f - 96.0f);
        }
        lastColumn = column, lastRow = row;
        EXPECT_GE(lx, 96.0f - 0.01f);
        EXPECT_LT(lx, 160.0f + 0.01f);
    }
    EXPECT_EQ(fetches, 1 + 7); // px 204 to 644: cells 3 to 10
    for (size_t k = 1; k < changesAt.size(); ++k) {
        const float m = std::fmod(changesAt[k], 64.0f);
        EXPECT_LT(std::min(m, 64.0f - m), 0.05f) << changesAt[k];
    }
}

TEST_F(Minimap, FacingTurnsTheShortWay) {
    // 350 towards 10: up through 360 and 0, never back through 180.
    float a = 350.0f;
    int ms = 0;
    while (a != 10.0f && ms < 400) {
        a = TurnMinimapFacing(a, 10.0f, 1.0f);
        ++ms;
        EXPECT_TRUE(a >= 350.0f || a <= 10.0f) << a;
    }
    EXPECT_EQ(ms, 20);
    EXPECT_FLOAT_EQ(TurnMinimapFacing(10.0f, 350.0f, 5.0f), 5.0f);     // and back down
    EXPECT_FLOAT_EQ(TurnMinimapFacing(100.0f, 110.0f, 50.0f), 110.0f); // stops at the facing
    EXPECT_FLOAT_EQ(TurnMinimapFacing(0.0f, 180.0f, 1.0f), 359.0f);    // a tie turns down
}

TEST_F(Minimap, OpensAndClosesInsideTheDraw) {
    OpenMinimap(0);
    EXPECT_EQ(g_MinimapWork.dwState, MINIMAP_OPENING);
    UpdateMinimap(500);
    DrawMinimap();
    EXPECT_EQ(g_MinimapWork.dwState, MINIMAP_OPENING);
    UpdateMinimap(500);
    EXPECT_FLOAT_EQ(g_MinimapWork.fOpen, 800);
    EXPECT_EQ(g_MinimapWork.dwState, MINIMAP_OPENING); // only a drawn frame finishes it
    DrawMinimap();
    EXPECT_EQ(g_MinimapWork.dwState, MINIMAP_SHOWN);

    OpenMinimap(800);
    DrawMinimap();
    EXPECT_EQ(g_MinimapWork.dwState, MINIMAP_SHOWN);

    CloseMinimap(800);
    UpdateMinimap(1000);
    g_GameState.dwState = GS_FLAG_BATTLE_REQUEST; // nothing at all is drawn or changed
    DrawMinimap();
    EXPECT_EQ(g_MinimapWork.dwState, MINIMAP_CLOSING);
    g_GameState.dwState = 0;
    DrawMinimap();
    EXPECT_EQ(g_MinimapWork.dwState, MINIMAP_HIDDEN);
    CloseMinimap(800);
    EXPECT_EQ(g_MinimapWork.dwState, MINIMAP_HIDDEN);

    ResetMinimapForMap(90);
    EXPECT_FALSE(g_MinimapWork.dwFlags & MINIMAP_HAS_PICTURE);
    EXPECT_FLOAT_EQ(g_MinimapWork.fNorth, 90);
}

TEST_F(Minimap, GaugeWidths) {
    const struct {
        uint32_t hp, hpMax, ep, epMax, cp;
        float w[4];
    } cases[] = {
        {50, 100, 0, 100, 150, {29, 0, 58, 29}},
        {1, 1000, 3, 3, 1, {1, 58, 1, 0}},  // at least one pixel
        {10, 0, 5, 0, 300, {0, 0, 58, 58}}, // a maximum of 0 draws nothing; CP clipped at 200
        {200, 100, 0, 0, 100, {58, 0, 58, 0}},
    };
    for (const auto& c : cases) {
        float w[4];
        StatusGaugeWidths(c.hp, c.hpMax, c.ep, c.epMax, c.cp, w);
        for (int k = 0; k < 4; ++k)
            EXPECT_FLOAT_EQ(w[k], c.w[k]) << c.hp << "/" << c.hpMax << " cp " << c.cp << " k " << k;
    }
}

// The sample village's picture lies where the minimap looks for each map point: the pixel at
// (px + 96, pz + 96) of a leader point shows that point's feature.
TEST_F(Minimap, SampleVillagePictureMatchesTheMapping) {
    SetupMinimapPicture(VILLAGE_MAP_SCALE, VILLAGE_MAP_ORIGIN_X, VILLAGE_MAP_ORIGIN_Z, 1);
    const std::vector<uint16_t> pic = MakeVillageMinimap();
    ASSERT_EQ(pic.size(), size_t(1024 * 1024));
    const struct {
        float x, z;
    } points[] = {{0.2f, 6.1f}, {-10, -10}, {4, 4}, {7.5f, 16}, {30, 30}};
    for (const auto& p : points) {
        int column, row;
        float lx, lz;
        MinimapPictureCell(p.x, p.z, &column, &row, &lx, &lz);
        const int px = column * 64 + int(lx), pz = row * 64 + int(lz);
        if (px < 0 || pz < 0 || px >= 1024 || pz >= 1024) continue;
        EXPECT_EQ(pic[size_t(pz) * 1024 + px], VillageMinimapColour(p.x, p.z)) << p.x << " " << p.z;
    }
    EXPECT_NE(VillageMinimapColour(0, 6), VillageMinimapColour(8, 16));     // the well, the grass
    EXPECT_NE(VillageMinimapColour(-10, -10), VillageMinimapColour(8, 16)); // the pool
}

struct MinimapDraw : DrawFixture {
    SConfig saved = g_Config;
    void SetUp() override {
        DrawFixture::SetUp();
        InitMinimap();
        g_GameState = SGameState{};
        for (DWORD& p : g_GameState.adwPartyOrder)
            p = 255;
        g_GameState.adwPartyOrder[0] = 0;
        g_GameState.adwPartyOrder[1] = 1;
        SChrStatus& a = g_GameState.status[0];
        a.dwHpMax = 100, a.dwHp = 50, a.wEpMax = 10, a.wEp = 10, a.wCp = 150;
        SChrStatus& b = g_GameState.status[1];
        b.dwHpMax = 100, b.dwHp = 0;
        g_Config.MinimapMode = 0, g_Config.StatusMode = 1, g_Config.ButtonMode = 0;
        OpenMinimap(800);
    }
    void TearDown() override {
        g_Config = saved;
        InitMinimap();
        DrawFixture::TearDown();
    }
};

TEST_F(MinimapDraw, StatusPlatesShowTheGauges) {
    DrawMinimap();
    const auto px = Finish();
    const auto rgb = [&](int x, int y) { return Pixel(px, UINT(x), UINT(y)) & 0xFFFFFF; };
    // Member 0: HP half of the 58-pixel gauge from x 56, EP full, CP 150: a full first bar and
    // a second one over its first 29 pixels.
    const uint32_t hp = rgb(60, 431), past = rgb(90, 431);
    EXPECT_GT(hp >> 16 & 0xFF, 0xC0u);
    EXPECT_LT(hp & 0xFF, 0x90u) << std::hex << hp;
    EXPECT_EQ(past & 0xFF, 0xFFu) << std::hex << past; // the (untextured, white) plate
    const uint32_t ep = rgb(110, 441);
    EXPECT_LT(ep >> 16 & 0xFF, 0xC0u) << std::hex << ep;
    const uint32_t cp2 = rgb(70, 449);
    EXPECT_LT(cp2 & 0xFF, 0xB0u) << std::hex << cp2; // the second CP bar up to 56 + 29
    EXPECT_EQ(rgb(100, 449) & 0xFF, 0xFFu);
    // Member 1 (from x 124) is down with no EP: its plate without gauges.
    EXPECT_EQ(rgb(124 + 60, 431) & 0xFF, 0xFFu);
    EXPECT_EQ(rgb(124 + 60, 441) & 0xFF, 0xFFu);
    // Nothing beyond the two members but the dark band.
    EXPECT_LT(rgb(400, 431), 0x202020u);
}

// With the camp button on and its compass icon shown, the compass stands at (616, 24) beside it:
// 128 pixels across, cut by the screen's top edge. Without the icon (the party does not own the
// compass) there is none.
TEST_F(MinimapDraw, CampButtonCompassBesideTheButton) {
    const auto rgb = [&](const std::vector<uint32_t>& px, int x, int y) {
        return Pixel(px, UINT(x), UINT(y)) & 0xFFFFFF;
    };
    g_Config.StatusMode = 0;
    DrawMinimap();
    auto px = Finish();
    EXPECT_LT(rgb(px, 616, 24), 0x202020u) << "no compass while the button is off";
    g_Config.ButtonMode = 1;
    OpenCampButton();
    g_FieldCampButton.m_dwColor = 0xFFFFFFFF;
    g_FieldCampButton.m_bUpdated = 1;
    g_FieldCampButton.m_anArea[CAMP_AREA_ITEM_863] = 0;
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0);
    dev->BeginScene();
    DrawMinimap();
    px = Finish();
    for (const auto& at : {std::pair{616, 24}, std::pair{616 - 60, 24 + 60}, std::pair{630, 40}})
        EXPECT_LT(rgb(px, at.first, at.second), 0x202020u)
            << at.first << "," << at.second << ": no compass without its icon";
    g_FieldCampButton.m_anArea[CAMP_AREA_ITEM_863] = 1;
    g_FieldCampButton.m_bUpdated = 1;
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0);
    dev->BeginScene();
    DrawMinimap();
    px = Finish();
    EXPECT_GT(rgb(px, 616, 24 + 40), 0xC0C0C0u) << "the compass";
    EXPECT_GT(rgb(px, 616 - 60, 24 + 60), 0xC0C0C0u) << "its lower-left corner";
    EXPECT_LT(rgb(px, 616 - 70, 24), 0x202020u) << "nothing left of it";
    EXPECT_LT(rgb(px, 616, 24 + 70), 0x202020u) << "nothing below it";
    RemoveWindow(&g_FieldCampButton);
}

} // namespace

namespace {

// The camera flashes the turn mark when the player's turn is refused: at a yaw limit, or dropped
// while commands run the camera; a free turn and a turn in battle do not.
TEST_F(Minimap, RefusedCameraTurnsFlashTheTurnMark) {
    InitGameStateBlocks();
    InitCamera();
    g_FrameTimer = CFrameTimer();
    g_FrameTimer.m_fStepTime = 10.0f;
    g_Config.Camera45Deg = 0;
    g_Camera.SelectParam(&g_GameState.camera);
    SCameraParam& c = g_GameState.camera;
    const struct {
        uint16_t lo, hi;
        float yaw, input;
        DWORD state;
        bool flash;
    } cases[] = {
        {0, 360, 100, 30, 0, false},                      // free turn
        {0, 360, 100, 0, GS_FLAG_CAMERA_SCRIPT, false},   // nothing asked
        {0, 360, 100, 30, GS_FLAG_CAMERA_SCRIPT, true},   // dropped
        {300, 60, 50, 30, 0, true},                       // upper limit
        {300, 60, 310, -30, 0, true},                     // lower limit
        {300, 60, 20, 10, 0, false},                      // inside the range
        {300, 60, 50, 30, GS_FLAG_IN_BATTLE, false},      // in battle
        {300, 60, 50, 30, GS_FLAG_BATTLE_REQUEST, false}, // battle requested
    };
    for (const auto& k : cases) {
        InitMinimap();
        c.wYawMin = k.lo, c.wYawMax = k.hi, c.fYaw = k.yaw;
        g_Camera.m_fPendingRotation = 0;
        g_GameState.dwState = k.state;
        g_Camera.RotateInput(k.input);
        for (int i = 0; i < 10; ++i) // 20 degrees a step
            g_Camera.UpdateRotation();
        EXPECT_EQ(g_MinimapWork.byFlash != 0, k.flash) << k.lo << " " << k.yaw << " " << k.input;
        if (k.flash) {
            EXPECT_EQ(g_MinimapWork.fFlashTimer, 750.0f);
        }
    }
    g_GameState.dwState = 0;
    ReleaseCamera();
    ReleaseGameStateBlocks();
}

} // namespace
