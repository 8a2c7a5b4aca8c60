// The player's HUD drawn on a headless device with the sample's battle pictures and read back:
// the status plates (bodies, gauges, faces by HP band, extra members' plates), the S-break
// buttons and the command menu's icons.
#include "render/draw_fixture.h"

#include "battle/battle.h"
#include "battle/battle_command.h"
#include "battle/battle_load.h"
#include "battle/battle_overlay.h"
#include "battle/chain_craft.h"
#include "battle/command_menu.h"
#include "battle/sbreak_buttons.h"
#include "battle/status_plates.h"
#include "core/game_state.h"
#include "field/camera.h"
#include "render/device_objects.h"
#include "render/vec_math.h"
#include "render/chip_texture.h"
#include "tools/battle_pictures.h"
#include "tools/battle_screen_pictures.h"
#include <gtest/gtest.h>

namespace {

struct HudDraw : DrawFixture {
    void SetUp() override {
        DrawFixture::SetUp();
        InitGameStateBlocks();
        g_Battle = CBattle();
        ResetAllDispWork();
        ResetAllUnits();
        Load(0, MakeHudTexture(), D3DFMT_A4R4G4B4);
        Load(BT_TEX_ORNAMENT, MakeBattleOrnamentPicture(), D3DFMT_A4R4G4B4);
        Load(BT_FACE_TEXTURE, MakeFace(0, 0, 128), D3DFMT_A1R5G5B5);
        Load(BT_FACE_TEXTURE + 1, MakeFace(255, 0, 0), D3DFMT_A1R5G5B5);
    }
    void TearDown() override {
        for (auto& t : g_Battle.m_apTexture)
            if (t) FreeTexture(&t);
        CloseStatusPlates();
        ResetAllUnits();
        ReleaseGameStateBlocks();
        DrawFixture::TearDown();
    }
    void Load(int slot, const std::vector<uint16_t>& px, D3DFORMAT f) {
        IDirect3DTexture8*& t = g_Battle.m_apTexture[slot];
        ASSERT_TRUE(SUCCEEDED(CreateTexture(256, 256, 1, 0, f, D3DPOOL_MANAGED, &t)));
        RECT all = {0, 0, 256, 256};
        POINT at = {0, 0};
        ASSERT_TRUE(CopyImageToTexture(px.data(), &all, 256, t, &at));
    }
    static SBtObjWork* Member(int slot, DWORD hp, DWORD hpMax) {
        SBtObjWork& u = ChrWork[slot];
        u.wFlags = SIDE_PARTY;
        u.wChrId = static_cast<WORD>(slot);
        u.stLive.dwHp = hp, u.stLive.dwHpMax = hpMax;
        u.stLive.wEp = u.stLive.wEpMax = 100;
        u.stLive.wCp = 0, u.stLive.wCpMax = 200;
        return &u;
    }
    uint32_t Rgb(const std::vector<uint32_t>& px, int x, int y) const {
        return Pixel(px, UINT(x), UINT(y)) & 0xFFFFFF;
    }
    static int G(uint32_t c) { return c >> 8 & 0xFF; }
    static int R(uint32_t c) { return c >> 16 & 0xFF; }
    static int B(uint32_t c) { return c & 0xFF; }
};

TEST_F(HudDraw, PlatesShowGaugesAndTheFaceOfTheHpBand) {
    Member(0, 1000, 1000);
    Member(1, 250, 1000); // below 30 %: the third face
    OpenStatusPlates();
    UpdateStatusPlate(16.0f);
    DrawStatusPlate();
    const auto px = Finish();
    // Plate 0 at (8, 398): the body from y 414, the HP bar at (88..152, 438..446) full.
    EXPECT_GT(G(Rgb(px, 8 + 80 + 60, 398 + 42)), 0xC0) << "full HP bar";
    // Plate 1's HP bar a quarter full: lit at its start, dark past a third.
    EXPECT_GT(G(Rgb(px, 168 + 80 + 8, 398 + 42)), 0xC0);
    EXPECT_LT(G(Rgb(px, 168 + 80 + 40, 398 + 42)), 0x40);
    // The faces: band 0 green in the middle of plate 0's face, band 2 red on plate 1's.
    const uint32_t f0 = Rgb(px, 8 + 4 + 32, 398 + 16 + 32), f1 = Rgb(px, 168 + 4 + 32, 398 + 48);
    EXPECT_GT(G(f0), 0xC0) << std::hex << f0;
    EXPECT_GT(R(f1), 0xC0) << std::hex << f1;
    EXPECT_LT(G(f1), 0x60) << std::hex << f1;
    // A party of two: plates 2 and 3 are empty bodies (no face, no bar).
    EXPECT_NE(Rgb(px, 328 + 100, 398 + 60), 0u) << "an empty plate's body";
    EXPECT_LT(G(Rgb(px, 328 + 80 + 10, 398 + 42)), 0x60);
    EXPECT_EQ(Rgb(px, 320, 200), 0u) << "nothing above the plates";
    // The ornament's gold bracket over the top left of every large plate, filled or empty, and
    // its transparent rest letting the body show.
    for (int plate : {0, 2}) {
        const int x = 8 + 160 * plate;
        for (const auto& at : {std::pair{x + 2, 398 + 2}, std::pair{x + 40, 398 + 2},
                               std::pair{x + 2, 398 + 28}, std::pair{x + 10, 398 + 10}}) {
            const uint32_t c = Rgb(px, at.first, at.second);
            EXPECT_GT(R(c), 0xE0) << plate << " " << at.first << "," << at.second << std::hex << c;
            EXPECT_GT(G(c), 0xA0) << plate << " " << at.first << "," << at.second;
            EXPECT_LT(B(c), 0x60) << plate << " " << at.first << "," << at.second;
        }
        EXPECT_EQ(Rgb(px, x + 30, 398 + 12), 0u) << "the ornament is clear past its bracket";
        EXPECT_LT(R(Rgb(px, x + 100, 398 + 24)), 0x80) << "no ornament right of its 48 pixels";
    }
}

TEST_F(HudDraw, HpBandsNumberColoursAndExtraPlates) {
    SBtObjWork* u = Member(0, 300, 1000);
    EXPECT_EQ(GetHpBand(u), 1) << "exactly 30 %: the middle face";
    u->stLive.dwHp = 299;
    EXPECT_EQ(GetHpBand(u), 2);
    u->stLive.dwHp = 600;
    EXPECT_EQ(GetHpBand(u), 0);
    u->dwCondMask = CONDITION_DEAD;
    EXPECT_EQ(GetHpBand(u), 3);
    EXPECT_EQ(PlateNumberColour(0, 1000, 1000), 0xFFFFE35Du);
    EXPECT_EQ(PlateNumberColour(0, 199, 1000), 0xFFFF4444u);
    EXPECT_EQ(PlateNumberColour(0, 200, 1000), 0xFFFFFFFFu);
    EXPECT_EQ(PlateNumberColour(2, 0, 200), 0xFFFF4444u);
    EXPECT_EQ(PlateNumberColour(2, 100, 200), 0xFFFF7E04u);
    EXPECT_EQ(PlateNumberColour(2, 99, 200), 0xFFFFFFFFu);
    for (int k = 4; k < 7; ++k)
        Member(k, 100, 100)->wFlags |= UNIT_GUEST; // extra members run under the AI
    OpenStatusPlates();
    const int want[3] = {420, 492, 564};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(g_BtStatusPlate[4 + k].anPos[0], want[k]);
        EXPECT_EQ(g_BtStatusPlate[4 + k].anPos[1], 4);
        EXPECT_EQ(g_BtStatusPlate[4 + k].wMode, PLATE_ACTIVE | PLATE_SMALL);
    }
    EXPECT_EQ(g_BtStatusPlate[7].wMode, 0);
    // A change of HP animates the gauge over half a second.
    ChrWork[0].stLive.dwHp = 1000;
    UpdateStatusPlate(250.0f);
    EXPECT_EQ(g_BtStatusPlate[0].aBar[0].Shown(), 800u);
    UpdateStatusPlate(250.0f);
    EXPECT_EQ(g_BtStatusPlate[0].aBar[0].Shown(), 1000u);
}

TEST_F(HudDraw, SBreakButtonsAndTheCommandMenuAreDrawnWhereTheyStand) {
    SBtObjWork* u = Member(1, 100, 100);
    u->stLive.wCp = 150;
    g_GameState.awSCraftSel[1] = 230, g_GameState.awSCraft[1][0] = 230;
    Member(0, 100, 100);
    SetupSBreakButtons();
    RefreshAllSBreakButtons();
    for (int i = 0; i < 15; ++i)
        UpdateSBreakButtons(20.0f);
    g_BattleCmdMenu.Init();
    g_BattleCmdMenu.Open(0);
    g_BattleCmdMenu.Update(250.0f);
    g_BattleCmdMenu.Update(0.0f);
    DrawSBreakButtons();
    g_BattleCmdMenu.Draw();
    const auto px = Finish();
    // Button 1 at (240, 398): the gold button cell; button 0 (0 CP, no S-break) the grey one.
    const uint32_t b1 = Rgb(px, 240 + 6, 398 + 6);
    EXPECT_GT(R(b1), 0xC0) << std::hex << b1;
    EXPECT_GT(G(b1), 0x80) << std::hex << b1;
    const uint32_t b0 = Rgb(px, 80 + 6, 398 + 6);
    EXPECT_EQ(R(b0), B(b0)) << std::hex << b0;
    EXPECT_GT(R(b0), 0x08) << std::hex << b0;
    EXPECT_LT(R(b0), 0x40) << "faint: the plate shows through";
    EXPECT_EQ(Rgb(px, 400 + 6, 398 + 6), 0u) << "button 2: no unit";
    // The focused attack icon at (506, 120): the orange focused label; the move icon below it
    // the blue normal one.
    const uint32_t attack = Rgb(px, 506 - 30, 120 - 10), move = Rgb(px, 532 - 25, 152 - 8);
    EXPECT_GT(R(attack), 0xC0) << std::hex << attack;
    EXPECT_LT(B(attack), 0x60) << std::hex << attack;
    EXPECT_GT(B(move), R(move)) << std::hex << move;
    EXPECT_EQ(Rgb(px, 300, 100), 0u) << "left of the menu";
}

// The S-break buttons are drawn over the plates (48 x 32 at x + 72 of each plate): with a button
// up, lit or grey, the plate's HP label and number still show below it.
TEST_F(HudDraw, TheSBreakButtonLeavesThePlatesHpRowInSight) {
    SBtObjWork* u = Member(0, 1000, 1000);
    u->stLive.wCp = 150;
    g_GameState.awSCraftSel[0] = 230, g_GameState.awSCraft[0][0] = 230;
    Member(1, 1000, 1000); // 0 CP: the grey cell
    OpenStatusPlates();
    UpdateStatusPlate(16.0f);
    SetupSBreakButtons();
    RefreshAllSBreakButtons();
    for (int i = 0; i < 15; ++i)
        UpdateSBreakButtons(20.0f);
    // Per plate: the "HP" label's pale yellow glyph pixels in its cell column (x + 72 .. 88)
    // and the pixels of the HP number "1000" (ending at x + 144; full, so in its yellow), from
    // the plate's top to the EP row.
    auto count = [&](const std::vector<uint32_t>& px, int plate, bool label) {
        const int x = 8 + 160 * plate;
        int n = 0;
        for (int yy = 398; yy < 398 + 46; ++yy)
            for (int xx = label ? x + 72 : x + 112; xx < (label ? x + 88 : x + 144); ++xx) {
                const uint32_t c = Rgb(px, xx, yy);
                n += label ? R(c) > 0xE0 && G(c) > 0xD0 && B(c) > 0x70 && B(c) < 0xD0
                           : R(c) > 0xF0 && G(c) > 0xD0 && B(c) > 0x40 && B(c) < 0x80;
            }
        return n;
    };
    DrawStatusPlate();
    const auto alone = Finish();
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0);
    ASSERT_TRUE(SUCCEEDED(dev->BeginScene()));
    DrawStatusPlate();
    DrawSBreakButtons();
    const auto px = Finish();
    EXPECT_GT(R(Rgb(px, 80 + 6, 398 + 6)), 0xC0) << "member 0's button drawn over plate 0";
    for (int plate : {0, 1})
        for (bool label : {true, false}) {
            EXPECT_GT(count(alone, plate, label), 8) << plate << " " << label;
            EXPECT_EQ(count(px, plate, label), count(alone, plate, label))
                << plate << (label ? ": the HP label" : ": the HP number")
                << " partly under the S-break button";
        }
}

// While the chain partners are chosen, each member gets the sample HUD texture's 24 x 8 marker
// (its green tag) left of and above its screen point; in any other phase none.
TEST_F(HudDraw, ChainMarkersStandAtEachMemberWhileThePartnersAreChosen) {
    g_Viewport = D3DVIEWPORT8{0, 0, 640, 480, 0.0f, 1.0f};
    g_Camera.Reset();
    g_Camera.SetTarget(8, 0, 8);
    g_Camera.SetEyeOffset(0, 30, -24);
    g_Camera.SetZoom(1.0f);
    g_Camera.SetFov(0.8f);
    g_Camera.Update(true, 0);
    for (int k = 0; k < 2; ++k) {
        SBtObjWork* u = Member(k, 100, 100);
        u->pDisp->vModelPos[0] = 5.0f + 4.0f * k, u->pDisp->vModelPos[1] = 0;
        u->pDisp->vModelPos[2] = 6.0f;
    }
    g_Battle.m_nActor = 0;
    // A third member behind the eye (the target mirrored through it): it has no screen point,
    // so no marker (its mirrored projection would stand mid-screen).
    SBtObjWork* behind = Member(2, 100, 100);
    behind->pDisp->vModelPos[0] = 8.0f, behind->pDisp->vModelPos[1] = 60.0f;
    behind->pDisp->vModelPos[2] = -40.0f;
    // As the partner choice leaves them after unit 1 joined: the count is the place it took.
    g_Battle.m_nChainCount = 1;
    g_Battle.m_anChainMember[0] = 0, g_Battle.m_anChainMember[1] = -1;
    g_Battle.m_anChainMember[2] = 1, g_Battle.m_anChainMember[3] = 2;
    float at[2][2];
    for (int k = 0; k < 2; ++k) {
        ASSERT_TRUE(ChainMarkerPoint(&ChrWork[k], at[k]));
        ASSERT_GT(at[k][0], 30.0f);
        ASSERT_LT(at[k][0], 630.0f);
    }
    float none[2] = {1, 1};
    EXPECT_FALSE(ChainMarkerPoint(behind, none));
    ASSERT_GT(at[1][0] - at[0][0], 40.0f) << "two points apart";
    g_Battle.m_nPhase = PHASE_CHAIN_PARTNERS - 1;
    DrawChainMarkers();
    g_Battle.m_nPhase = PHASE_CHAIN_PARTNERS;
    DrawChainMarkers();
    const auto px = Finish();
    for (int k = 0; k < 2; ++k) {
        const int x = int(at[k][0]), y = int(at[k][1]);
        for (int dx : {-21, -3}) { // the tag's two ends, either side of the links
            const uint32_t in = Rgb(px, x + dx, y - 4);
            EXPECT_GT(G(in), 0xC0) << k << " " << dx << " " << std::hex << in;
            EXPECT_LT(R(in), 0x40) << k << " " << dx << " " << std::hex << in;
        }
        EXPECT_EQ(Rgb(px, x - 30, y - 4), 0u) << k << ": left of the marker";
        EXPECT_EQ(Rgb(px, x + 4, y - 4), 0u) << k << ": right of the member's point";
        EXPECT_EQ(Rgb(px, x - 12, y + 4), 0u) << k << ": below it";
    }
    // No marker green anywhere but in the two members' markers.
    int stray = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            bool inMarker = false;
            for (const auto& a : at)
                inMarker |= x >= int(a[0]) - 25 && x <= int(a[0]) + 1 && y >= int(a[1]) - 9 &&
                            y <= int(a[1]) + 1;
            const uint32_t c = Rgb(px, x, y);
            stray += !inMarker && G(c) > 0xC0 && R(c) < 0x40;
        }
    EXPECT_EQ(stray, 0) << "a marker for the member behind the eye";
    g_Battle.m_nChainCount = 0;
}

} // namespace
