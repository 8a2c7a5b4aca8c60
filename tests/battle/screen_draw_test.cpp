// The battle screen of the sample battle drawn on a real device from the sample archives and
// read back: the floor's reach and area cells, the board walls, units and their shadows, the
// target marker, a floating number, a gauge at each level, a queued condition word, the AT bar.
// The first test also writes the picture (build/battle_screen.ppm) for a look by eye.
#include "render/chip_texture.h"
#include "render/device_objects.h"
#include "script/scenario.h"
#include "tests/field/field_device.h"

#include "battle/at_bar.h"
#include "core/frame_timer.h"
#include "field/chr_sprite.h"
#include "render/display_list.h"

#include "battle/battle.h"
#include "battle/battle_load.h"
#include "battle/battle_overlay.h"
#include "battle/condition_message.h"
#include "battle/draw_bar.h"
#include "battle/popup.h"
#include "battle/screen_geometry.h"
#include "battle/unit_after_image.h"
#include "battle/unit_display.h"
#include "battle/route_search.h"
#include "core/chip_pool.h"
#include "core/resources.h"
#include "core/table_fixture.h"
#include "field/camera.h"
#include "field/chr_shadow.h"
#include "field/frame_draw.h"
#include "field/map_cache.h"
#include "render/device_objects.h"
#include "render/screenshot.h"
#include "render/vec_math.h"
#include "render/zsort.h"
#include <gtest/gtest.h>

namespace {

std::vector<BYTE>& Chips() {
    static std::vector<BYTE> v(CHIP_WORK_SIZE);
    return v;
}
std::vector<BYTE>& Patterns() {
    static std::vector<BYTE> v(PAT_WORK_SIZE);
    return v;
}

struct BattleScreen : FieldDeviceFixture {
    BYTE* savedChip = nullptr;
    BYTE* savedPat = nullptr;
    bool started = false;
    void SetUp() override {}
    static bool Fail(const char* what) {
        ADD_FAILURE() << what;
        return false;
    }
    bool Start(UINT w, UINT h) {
        savedChip = g_pChipWork;
        g_pChipWork = Chips().data();
        savedPat = g_pPatWork;
        g_pPatWork = Patterns().data();
        if (!OpenField(w, h)) return Fail("device");
        if (!CreateWorkTextures() || !CreateChrSprite() || !CreateShadowMeshBuffer() ||
            !LoadMouse())
            return Fail("sprite quad, shadow buffer or system texture");
        std::string why;
        if (!SampleTables::Load({}, &why)) return Fail(why.c_str());
        InitGameState();
        for (int k = 0; k < MAX_PARTY; ++k)
            g_GameState.adwPartyOrder[k] = k < 4 ? static_cast<DWORD>(k) : PARTY_EMPTY;
        InitChrPools();
        g_Battle = CBattle();
        g_FrameTimer = CFrameTimer();
        g_FrameTimer.Start();
        g_FrameTimer.Resume(0);
        BattleEntry(1, 0, BATTLE_ENCOUNTER_NORMAL, 255, 0);
        g_Battle.StartBattle();
        if (!g_Battle.SetupBattle(g_Battle.m_dwSetNo)) return Fail("battle set-up");
        started = true;
        g_GameState.dwState |= GS_FLAG_IN_BATTLE;
        g_Battle.CameraPreset(19, 0);
        g_Battle.CameraPreset(0, 0);
        g_Camera.Update(true, 0);
        Frame(0); // screen boxes
        return true;
    }
    void TearDown() override {
        if (started) g_Battle.Release();
        g_GameState.dwState &= ~GS_FLAG_IN_BATTLE;
        SampleTables::Unload();
        g_MapCache.Reset();
        FreeMeshList();
        ReleaseShadowMeshBuffer();
        ReleaseChrSprite();
        ReleaseZSortBuffers();
        g_TextureMngr.ForgetStageTextures();
        g_TextureMngr.ReleaseAll();
        g_TextureMngr.ClearEntries();
        g_pWorkTexture[WORK_TEXTURE_SYSTEM] = nullptr;
        FreeWorkTextures();
        ReleaseChipTextures();
        if (savedChip) g_pChipWork = savedChip, g_pPatWork = savedPat;
        g_Config = SConfig{};
        g_Camera.Reset();
        CloseField();
    }
    // Steps the screen by ms (popups, gauges, fades) and the frame timer's clock.
    static void Frame(float ms) {
        g_FrameTimer.m_fStepTime = ms;
        g_FrameTimer.m_dPlayTime += ms;
        g_FrameTimer.m_dwPlayTime = static_cast<DWORD>(g_FrameTimer.m_dPlayTime);
        g_Camera.UpdateCommands();
        g_Camera.Update(true, 0);
        UpdateBattleScreen(ms);
    }
    static void Run(float ms) {
        for (float t = 0; t < ms; t += 20.0f)
            Frame(20.0f);
    }
    // The scene, then the 2-D overlay, read back.
    std::vector<uint32_t> Draw() {
        DrawFrame(0, 0);
        dev->BeginScene();
        SetRenderStateCached(D3DRS_ZENABLE, FALSE);
        g_Battle.DrawOverlay2D();
        dev->EndScene();
        return Read();
    }
    static D3DXVECTOR3 At(float x, float y, float z) {
        D3DXVECTOR3 in(x, y, z), s;
        ProjectToScreen(&in, &s, nullptr);
        return s;
    }
    uint32_t P(const std::vector<uint32_t>& px, float x, float y) const {
        return Pixel(px, static_cast<UINT>(x), static_cast<UINT>(y)) & 0xFFFFFF;
    }
    static int R(uint32_t p) { return (p >> 16) & 0xFF; }
    static int G(uint32_t p) { return (p >> 8) & 0xFF; }
    static int B(uint32_t p) { return p & 0xFF; }
    // The brightest red, green and blue in a box round (x, y).
    void Max(const std::vector<uint32_t>& px, float x, float y, int r, int out[3]) const {
        out[0] = out[1] = out[2] = 0;
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx) {
                const int X = static_cast<int>(x) + dx, Y = static_cast<int>(y) + dy;
                if (X < 0 || Y < 0 || X >= g_nScreenWidth || Y >= g_nScreenHeight) continue;
                const uint32_t p = P(px, float(X), float(Y));
                out[0] = std::max(out[0], R(p)), out[1] = std::max(out[1], G(p)),
                out[2] = std::max(out[2], B(p));
            }
    }
};

TEST_F(BattleScreen, TheSampleBattleWithCellsUnitsANumberAGaugeAndAWord) {
    ASSERT_TRUE(Start(640, 480));
    CBattle& b = g_Battle;
    // The first party unit picks a move: phase 15 shows its reachable cells.
    SBtObjWork* actor = &ChrWork[0];
    b.m_nActor = 0;
    actor->wActType = 1;
    b.PrepareMoveMap(actor, true, true);
    b.m_nPhase = 15;
    b.m_nCursorUnit = -1;
    int cx = -1, cz = -1; // a reachable cell next to the actor
    for (int z = 0; z < BATTLE_GRID && cx < 0; ++z)
        for (int x = 0; x < BATTLE_GRID && cx < 0; ++x)
            if (!CBattle::IsCellBlocked(x, z, b.MoveMap()) &&
                std::abs(x - int(actor->pDisp->vPos[0])) == 1 &&
                int(actor->pDisp->vPos[2]) == z)
                cx = x, cz = z;
    ASSERT_GE(cx, 0);
    b.m_anCursorCell[0] = SHORT(cx);
    b.m_anCursorCell[1] = SHORT(cz);
    // A number over the first enemy, its HP gauge sliding, a word over the red jelly.
    b.StartDamagePopup(ChrWork[8].pDisp, 123, POP_KIND_HP_LOSS);
    g_BattleGauge[9].Start(320, 100, 320, GAUGE_HP);
    ShowConditionMsg(ChrWork[10].pDisp, 0, "STR UP", 0xff0088ff);
    Run(600);
    const std::vector<uint32_t> px = Draw();
    WritePpm(KT4_BIN_DIR "/battle_screen.ppm", reinterpret_cast<const uint8_t*>(px.data()), 640,
             480, 640 * 4);

    // Cells: a reachable cell away from the units is blue-violet (0x883333cc over black).
    int fx = -1, fz = -1;
    float best = 0;
    for (int z = 0; z < BATTLE_GRID; ++z)
        for (int x = 0; x < BATTLE_GRID; ++x) {
            if (CBattle::IsCellBlocked(x, z, b.MoveMap())) continue;
            float nearest = 1e9f;
            for (int u = 0; u < BT_DISP_UNITS; ++u)
                if (IsUnitPresent(ChrWork[u])) {
                    const float dx = ChrWork[u].pDisp->vPos[0] - x, dz = ChrWork[u].pDisp->vPos[2] - z;
                    nearest = std::min(nearest, dx * dx + dz * dz);
                }
            if (nearest > best) best = nearest, fx = x, fz = z;
        }
    ASSERT_GE(fx, 0);
    const D3DXVECTOR3 cell = At(fx + 0.5f, 0.02f, fz + 0.5f);
    const uint32_t cc = P(px, cell.x, cell.y);
    EXPECT_GT(B(cc), 0x50) << std::hex << cc;
    EXPECT_GT(B(cc), R(cc) + 20) << std::hex << cc;
    // A blocked cell (the board's corner) shows the map's floor, without the reach colour.
    const D3DXVECTOR3 corner = At(0.5f, 0.02f, 0.5f);
    if (corner.x > 0 && corner.x < 640 && corner.y > 0 && corner.y < 480) {
        const uint32_t bc = P(px, corner.x, corner.y);
        EXPECT_LE(B(bc), R(bc) + 20) << std::hex << bc;
        EXPECT_LT(B(bc), B(cc)) << std::hex << bc;
    }
    EXPECT_GT(g_nBtFloorQuads, 50) << "reach cells and the four walls";
    // The board walls: their foot is grey-blue 0xff666688.
    const D3DXVECTOR3 wall = At((b.m_abyMapBounds[0] + b.m_abyMapBounds[1]) * 0.5f - 0.5f, 0.05f,
                                b.m_abyMapBounds[2] - 0.5f);
    int m[3];
    Max(px, wall.x, wall.y - 2, 2, m);
    EXPECT_GT(m[2], 0x50) << "wall foot";
    // Units drew: the party's and the jellies' chips and the red jelly's model.
    EXPECT_GE(g_dwBtUnitsDrawn, 4u);
    // The floating number, red, over the first enemy (24 above its point, risen by now).
    const SBtDispWork& e = *ChrWork[8].pDisp;
    const D3DXVECTOR3 ep = At(e.vPos[0] + e.vOffset[0], e.vPos[1] + e.vOffset[1],
                              e.vPos[2] + e.vOffset[2]);
    const float ny = g_BtPopNumber[0].m_fY;
    int red = 0;
    for (int dy = -12; dy <= 12; ++dy)
        for (int dx = -20; dx <= 20; ++dx) {
            const uint32_t p = P(px, g_BtPopNumber[0].m_fX + dx, ny + dy);
            red += R(p) > 0xC0 && G(p) < 0x60 && B(p) < 0x60;
        }
    EXPECT_GT(red, 30) << "the red digits";
    EXPECT_LT(ny, ep.y - 24) << "above the unit";
    // The gauge of unit 9 under it: HP yellow-orange fill, red change part.
    const SBtDispWork& g = *ChrWork[9].pDisp;
    const D3DXVECTOR3 gp = At(g.vPos[0], g.vPos[1], g.vPos[2]);
    Max(px, gp.x - 28, gp.y + 4, 2, m);
    EXPECT_GT(m[0], 0xE0) << "gauge fill";
    EXPECT_GT(m[1], 0x80) << "gauge fill is yellow";
    // The condition word over the red jelly, in its blue.
    const SBtDispWork& r = *ChrWork[10].pDisp;
    const D3DXVECTOR3 rp = At(r.vPos[0] + r.vOffset[0], r.vPos[1] + r.vOffset[1],
                              r.vPos[2] + r.vOffset[2]);
    Max(px, rp.x, rp.y - 48, 24, m);
    EXPECT_GT(m[2], 0xC0) << "the word";
    // The AT bar down the left edge.
    EXPECT_GT(B(P(px, 8, 4)), R(P(px, 8, 4)));
}

TEST_F(BattleScreen, ShadowsUnderTheUnitsAndAChipUnitAtTwoFacings) {
    ASSERT_TRUE(Start(640, 480));
    // A lighter floor makes the blobs show: the screen is cleared to grey.
    g_dwClearColor = 0xFF808080;
    g_Config.ShadowQuality = 2;
    for (CBattleDrawBar& g : g_BattleGauge)
        g.SetKeep(0); // nothing over the feet
    SBtDispWork& d = *ChrWork[0].pDisp;
    const D3DXVECTOR3 foot = At(d.vPos[0], 0.05f, d.vPos[2]);
    const D3DXVECTOR3 body = At(d.vPos[0], 0.8f, d.vPos[2]);
    std::vector<uint32_t> px = Draw();
    EXPECT_GT(g_ShadowStats.blobs + g_ShadowStats.halfBlobs, 0u);
    // A chip unit at two facings: two patterns, the figure drawn at each (the sample sheets'
    // four poses look alike, so the pictures themselves are not told apart here).
    auto figure = [&](const std::vector<uint32_t>& p) {
        int n = 0;
        for (int dy = -15; dy <= 15; ++dy)
            for (int dx = -15; dx <= 15; ++dx)
                n += P(p, body.x + dx, body.y + dy) != 0x808080;
        return n;
    };
    d.fFacing = 0;
    const int p0 = GetBtlUnitPattern(&d, GetCameraYaw());
    px = Draw();
    EXPECT_GT(figure(px), 40);
    d.fFacing = 90;
    const int p1 = GetBtlUnitPattern(&d, GetCameraYaw());
    EXPECT_EQ((p1 - p0 + 8) % 8, 2) << "a quarter turn is two eighths";
    EXPECT_GT(figure(Draw()), 40);
    // The model unit (the red jelly) draws its column.
    const SBtDispWork& m = *ChrWork[10].pDisp;
    ASSERT_TRUE(m.wDispFlags2 & DISP2_HAS_MODELS);
    const D3DXVECTOR3 mid = At(m.vPos[0], 1.5f, m.vPos[2]);
    int model = 0;
    for (int dy = -4; dy <= 4; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            model += P(px, mid.x + dx, mid.y + dy) != 0x808080;
    EXPECT_GT(model, 20) << "the column of the model";
    // The blob shadows darken the grey floor under the units.
    const uint32_t under = P(px, foot.x, foot.y);
    EXPECT_LT(G(under), 0x78) << std::hex << under;
}

// A unit leaving after-images: after it has moved away, its fading copy still shows where it
// stood (the board behind it drawn without the copy is the reference).
TEST_F(BattleScreen, AnAfterImageShowsWhereTheUnitStood) {
    ASSERT_TRUE(Start(640, 480));
    for (CBattleDrawBar& g : g_BattleGauge)
        g.SetKeep(0);
    for (int i = 1; i < BT_DISP_UNITS; ++i)
        g_BtDispWork[i].fAlpha = 0; // nothing behind the read-back
    SBtObjWork& u = ChrWork[0];
    SBtDispWork& d = *u.pDisp;
    const D3DXVECTOR3 body = At(d.vPos[0], 0.8f, d.vPos[2]);
    ClearAfterImages();
    SetBtlUnitAfterImage(&u, 500, 2000);
    Frame(20); // the first image at once
    ASSERT_EQ(CountAfterImages(), 1);
    StopBtlUnitAfterImage(&u);
    SetUnitPos(&u, d.vPos[0] < 8 ? 14.5f : 2.5f, 0, d.vPos[2] < 8 ? 14.5f : 2.5f);
    Frame(20);
    const std::vector<uint32_t> with = Draw();
    ClearAfterImages();
    const std::vector<uint32_t> without = Draw();
    int ghost = 0, elsewhere = 0;
    for (int dy = -15; dy <= 15; ++dy)
        for (int dx = -15; dx <= 15; ++dx) {
            ghost += P(with, body.x + dx, body.y + dy) != P(without, body.x + dx, body.y + dy);
            elsewhere += P(with, 40.f + dx, 40.f + dy) != P(without, 40.f + dx, 40.f + dy);
        }
    EXPECT_GT(ghost, 40) << "the copy where the unit stood";
    EXPECT_EQ(elsewhere, 0);
}

TEST_F(BattleScreen, GaugeLevelsAndNumberStylesReadBack) {
    ASSERT_TRUE(Start(640, 480));
    for (auto* u : {&ChrWork[0], &ChrWork[8], &ChrWork[9], &ChrWork[10]})
        u->pDisp->fAlpha = 0; // nothing behind the read-back
    g_ActTurnWindow.m_bShown = 0;
    struct {
        float value;
        int kind;
        DWORD fill; // the colour expected at the left of the bar
    } cases[] = {{50, GAUGE_CP, 0xDCD000}, {150, GAUGE_CP, 0x88B800}, {200, GAUGE_CP, 0x88B800},
                 {100, GAUGE_HP, 0xFFA800}};
    for (const auto& c : cases) {
        CBattleDrawBar g;
        g.Init(c.value, 100, c.kind);
        DrawFrame(0, 0); // the frame's 2-D states, then a black screen
        dev->BeginScene();
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        SetRenderStateCached(D3DRS_ZENABLE, FALSE);
        g.Draw(100, 100, 64, 8);
        dev->EndScene();
        const std::vector<uint32_t> px = Read();
        // below the bar image's light top rows, which the texture brightens
        const uint32_t left = P(px, 102, 106), right = P(px, 140, 106);
        EXPECT_NEAR(R(left), R(c.fill) * 0xDD / 0xFF, 0x20) << c.value << std::hex << " " << left;
        EXPECT_NEAR(G(left), G(c.fill) * 0xDD / 0xFF, 0x20) << c.value << std::hex << " " << left;
        // Past the end of a half fill (x 132) lies the background: row 7's red-yellow at level 1,
        // row 8's green-yellow at level 2 (no fill row there).
        if (c.value == 150) {
            EXPECT_GT(R(right), 0xA0) << std::hex << right;
        }
        if (c.value == 200) {
            EXPECT_LT(R(right), 0xA0) << std::hex << right;
        }
    }
    // The three number styles draw their digits; 100,000 draws nothing.
    for (int style : {0, 1, 2}) {
        DrawFrame(0, 0);
        dev->BeginScene();
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        SetRenderStateCached(D3DRS_ZENABLE, FALSE);
        DrawNumber5(1234, 200, 200, 16, 32, style, 0.2f, 0, 0xFFFFFFFF, 0x00FFFFFF);
        DrawNumber5(100000, 200, 300, 16, 32, style, 0.2f, 0, 0xFFFFFFFF, 0x00FFFFFF);
        dev->EndScene();
        const std::vector<uint32_t> px = Read();
        int lit = 0, lit2 = 0;
        for (int y = 200; y < 232; ++y)
            for (int x = 200; x < 300; ++x) lit += P(px, float(x), float(y)) != 0;
        for (int y = 300; y < 332; ++y)
            for (int x = 200; x < 300; ++x) lit2 += P(px, float(x), float(y)) != 0;
        EXPECT_GT(lit, 40) << style;
        EXPECT_EQ(lit2, 0) << style;
    }
}

} // namespace
