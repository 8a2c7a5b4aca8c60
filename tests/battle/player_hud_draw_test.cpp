// The player's HUD drawn on a headless device with the sample's battle pictures and read back:
// the status plates (bodies, gauges, faces by HP band, extra members' plates), the S-break
// buttons and the command menu's icons.
#include "render/draw_fixture.h"

#include "battle/action_state.h"
#include "battle/at_bar.h"
#include "battle/battle.h"
#include "battle/battle_command.h"
#include "battle/battle_load.h"
#include "battle/battle_overlay.h"
#include "battle/chain_craft.h"
#include "battle/command_menu.h"
#include "battle/condition.h"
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
#include <cstring>
#include <string>
#include <vector>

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

// A member's conditions on its large plate: up to three icons at x + 90 + 16 k, y + 10, from the
// icon cells DrawConditionIcon uses, and in sight over the S-break button that stands on that
// part of the plate.
TEST_F(HudDraw, PlateConditionIconsShowOverTheSBreakButton) {
    SBtObjWork* u = Member(0, 1000, 1000);
    u->stLive.wCp = 150;
    g_GameState.awSCraftSel[0] = 230, g_GameState.awSCraft[0][0] = 230;
    u->dwCondMask = CONDITION_HP_DRAIN | CONDITION_STR_UP | CONDITION_SPD_DOWN;
    OpenStatusPlates();
    UpdateStatusPlate(16.0f);
    SetupSBreakButtons();
    RefreshAllSBreakButtons();
    for (int i = 0; i < 15; ++i)
        UpdateSBreakButtons(20.0f);
    DrawStatusPlate();
    DrawSBreakButtons();
    DrawStatusPlateConditions();
    const auto px = Finish();
    const int x = 8 + 90, y = 398 + 10;
    // Condition-number order: the drain (red-violet ailment), STR UP (blue), SPD DOWN (orange).
    const uint32_t drain = Rgb(px, x + 8, y + 8), up = Rgb(px, x + 16 + 8, y + 8),
                   down = Rgb(px, x + 32 + 8, y + 8);
    EXPECT_GT(R(drain), 0xC0) << std::hex << drain;
    EXPECT_LT(G(drain), 0x80) << std::hex << drain;
    EXPECT_GT(B(drain), 0x90) << std::hex << drain;
    EXPECT_GT(B(up), 0xE0) << std::hex << up;
    EXPECT_LT(R(up), 0x60) << std::hex << up;
    EXPECT_GT(R(down), 0xE0) << std::hex << down;
    EXPECT_LT(B(down), 0x60) << std::hex << down;
    // Each icon's white edge, and the button's gold left of the first icon.
    EXPECT_EQ(Rgb(px, x, y + 8) & 0xF0F0F0, 0xF0F0F0u) << std::hex << Rgb(px, x, y + 8);
    const uint32_t button = Rgb(px, 80 + 6, 398 + 6);
    EXPECT_GT(R(button), 0xC0) << std::hex << button;
    EXPECT_GT(G(button), 0x80) << std::hex << button;
    EXPECT_LT(B(button), 0x60) << std::hex << button;
}

// The AT bonus markers: 16 x 32 beside each place of the bar (centred at the place + (46, 16)),
// each from its kind's cell; a marker comes in growing from its middle.
TEST_F(HudDraw, ATBonusMarkersStandBesideTheirPlaces) {
    g_ActTurnWindow = CActTurnWindow();
    g_ActTurnWindow.m_bShown = 1;
    g_ATBonus.bScripted = 0;
    InitATBonus(1, 0);
    const BYTE kinds[AT_BONUS_MARKERS] = {11, 1, 0, 6, 9, 2, 12, 3, 7, 4};
    for (int p = 0; p < AT_BONUS_MARKERS; ++p)
        g_ATBonus.aMarker[p].byKind = kinds[p];
    UpdateATBonus(250.0f); // half grown
    DrawATBonus();
    const auto half = Finish();
    EXPECT_NE(Rgb(half, 56, 16 + 16), 0u) << "the middle of a growing marker";
    EXPECT_EQ(Rgb(half, 49, 16 + 16), 0u) << "not yet its full width";
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0);
    ASSERT_TRUE(SUCCEEDED(dev->BeginScene()));
    UpdateATBonus(300.0f);
    ASSERT_FALSE(IsATBonusAnimating());
    DrawATBonus();
    const auto px = Finish();
    struct {
        int place;
        int want; // 0 red, 1 green, 2 blue, 3 teal, 4 grey
    } const seen[] = {{0, 3}, {1, 1}, {2, 4}, {5, 1}, {7, 2}};
    for (const auto& s : seen) {
        int32_t px0, py0;
        CActTurnWindow::PlacePosition(s.place, &px0, &py0);
        const uint32_t c = Rgb(px, px0 + 46 - 6, py0 + 24); // beside and under the letter
        const int r = R(c), g = G(c), b = B(c);
        switch (s.want) {
        case 1:
            EXPECT_TRUE(g > 0xB0 && r < 0x60 && b < 0x80) << s.place << std::hex << " " << c;
            break;
        case 2:
            EXPECT_TRUE(b > 0xE0 && r < 0x60) << s.place << std::hex << " " << c;
            break;
        case 3:
            EXPECT_TRUE(g > 0xA0 && b > 0xA0 && r < 0x40) << s.place << std::hex << " " << c;
            break;
        case 4:
            EXPECT_TRUE(r == g && r > 0x50 && r < 0x90) << s.place << std::hex << " " << c;
            break;
        }
        EXPECT_EQ(Rgb(px, px0 + 46 + 12, py0 + 16), 0u) << s.place << ": right of the marker";
    }
    g_ATBonus = SATBonus{};
    g_ActTurnWindow = CActTurnWindow();
}

// The AT bar's icons with the sample HUD texture's pieces: each side's frame over the face, the
// badges of a front mark and of an aria, and the preview arrows (left on the preview icon, right
// on the old place).
TEST_F(HudDraw, ATBarIconsCarryTheirFramesBadgesAndArrows) {
    g_ActTurnWindow = CActTurnWindow();
    SBtObjWork* a = Member(0, 100, 100);
    SBtObjWork* b = Member(1, 100, 100);
    SBtObjWork& e = ChrWork[8];
    e.wFlags = SIDE_ENEMY;
    e.stLive.dwHp = 100;
    a->dwATDelay = 0, b->dwATDelay = 10, e.dwATDelay = 20;
    b->wActState = ACT_STATE_ARIA;
    g_ActTurnWindow.Init(true);
    g_ActTurnWindow.Sort(true);
    g_ActTurnWindow.Renumber(0.0f, 0, false);
    for (SATIcon& i : g_ActTurnWindow.m_aIcon) {
        i.byAlpha = 255, i.byFade = 2, i.wFlags &= ~AT_ICON_ANIMATING;
        if (i.pUnit == a) i.byFront = 1, i.wFlags |= AT_ICON_OLD_PLACE;
        if (i.pUnit == &e) i.wFlags |= AT_ICON_PREVIEW; // as a preview icon of the enemy
    }
    g_Battle.m_dwClock = 0; // the arrows' phase 0
    g_ActTurnWindow.Draw();
    const auto px = Finish();
    auto at = [&](const SBtObjWork* u) {
        for (const SATIcon& i : g_ActTurnWindow.m_aIcon)
            if (i.pUnit == u) return std::pair{i.x, i.y};
        return std::pair{-100, -100};
    };
    const auto [ax, ay] = at(a);
    const auto [bx, by] = at(b);
    const auto [ex, ey] = at(&e);
    ASSERT_EQ(ay, 16) << "the actor on top";
    // Frames: pale blue over the party's faces, orange over the enemy's.
    for (const auto& [x, y] : {at(a), at(b)}) {
        const uint32_t c = Rgb(px, x + 16, y + 1);
        EXPECT_GT(B(c), 0xE0) << y << std::hex << " " << c;
        EXPECT_GT(B(c), R(c) + 0x30) << y << std::hex << " " << c;
    }
    const uint32_t ef = Rgb(px, ex + 16, ey + 1);
    EXPECT_GT(R(ef), 0xE0) << std::hex << ef;
    EXPECT_LT(B(ef), 0x60) << std::hex << ef;
    // Badges at (x - 1, y + 17): gold for the front mark, blue for the aria; none on the enemy.
    const uint32_t front = Rgb(px, ax + 11, ay + 28), aria = Rgb(px, bx + 11, by + 28);
    EXPECT_GT(R(front), 0xD0) << std::hex << front;
    EXPECT_GT(G(front), 0xA0) << std::hex << front;
    EXPECT_LT(B(front), 0x40) << std::hex << front;
    EXPECT_GT(B(aria), 0xD0) << std::hex << aria;
    EXPECT_LT(R(aria), 0x60) << std::hex << aria;
    const uint32_t none = Rgb(px, ex + 11, ey + 28);
    EXPECT_FALSE(R(none) > 0xD0 && B(none) < 0x40) << std::hex << none;
    // Arrows from (x + 24, y + 14) in phase 0, seen right of the face: 10 columns in, the arrow
    // pointing left is 5 rows high, the one pointing right (mirrored) 9 rows.
    auto white = [&](int x, int y) { return (Rgb(px, x, y) & 0xE0E0E0) == 0xE0E0E0; };
    EXPECT_TRUE(white(ex + 34, ey + 14 + 8)) << "an arrow on the preview icon";
    EXPECT_FALSE(white(ex + 34, ey + 14 + 4)) << "pointing left";
    EXPECT_TRUE(white(ax + 34, ay + 14 + 8)) << "an arrow on the old place";
    EXPECT_TRUE(white(ax + 34, ay + 14 + 4)) << "pointing right";
    EXPECT_FALSE(white(bx + 34, by + 14 + 8)) << "no arrow on an ordinary icon";
    g_ActTurnWindow = CActTurnWindow();
}

// Every picture of the HUD texture has a cell that no other picture's cell overlaps: the command
// labels (x 0-80 and 80-160 down to 128), the S-break cells, the chain marker, the plate digits
// and labels, the condition icons (two conditions with one popup may share an icon), the AT
// bar's frames, badges and arrow, and the AT bonus markers.
TEST(HudCells, NoTwoPicturesShareTexels) {
    struct SCell {
        std::string what;
        int x0, y0, x1, y1;
    };
    std::vector<SCell> cells = {{"labels left", 0, 0, 80, 256},
                                {"labels right", 80, 0, 160, 128},
                                {"S-break button", 208, 64, 256, 96},
                                {"S-break marks and glow", 160, 96, 208, 128},
                                {"S-break mark", 208, 96, 256, 128},
                                {"S-break not usable", 208, 128, 256, 160},
                                {"S-break grey", 208, 160, 256, 192},
                                {"chain marker", CHAIN_MARKER_CELL[0], CHAIN_MARKER_CELL[1],
                                 CHAIN_MARKER_CELL[2], CHAIN_MARKER_CELL[3]},
                                {"digits", PLATE_DIGIT_CELL[0], PLATE_DIGIT_CELL[1],
                                 PLATE_DIGIT_CELL[0] + 80, PLATE_DIGIT_CELL[1] + 16},
                                {"gauge labels", PLATE_LABEL_CELL[0], PLATE_LABEL_CELL[1],
                                 PLATE_LABEL_CELL[0] + 48, PLATE_LABEL_CELL[1] + 16}};
    for (int n = 1; n < 31; ++n) {
        const SConditionInfo& c = g_ConditionInfo[n];
        if (c.iconX == 0 && c.iconY == 0) continue;
        bool same = false; // a condition with the same popup and icon as an earlier one
        for (int m = 1; m < n; ++m)
            same |= g_ConditionInfo[m].iconX == c.iconX && g_ConditionInfo[m].iconY == c.iconY &&
                    g_ConditionInfo[m].text && c.text &&
                    !std::strcmp(g_ConditionInfo[m].text, c.text);
        if (!same)
            cells.push_back(
                {"condition " + std::to_string(n), c.iconX, c.iconY, c.iconX + 16, c.iconY + 16});
    }
    for (int k = 0; k < 2; ++k)
        cells.push_back({"AT frame " + std::to_string(k), AT_FRAME_CELL[k][0], AT_FRAME_CELL[k][1],
                         AT_FRAME_CELL[k][0] + 32, AT_FRAME_CELL[k][1] + 32});
    for (int k = 0; k < 3; ++k)
        cells.push_back({"AT badge " + std::to_string(k), AT_BADGE_CELL[k][0], AT_BADGE_CELL[k][1],
                         AT_BADGE_CELL[k][0] + 16, AT_BADGE_CELL[k][1] + 16});
    cells.push_back({"chain box icon", AT_CHAIN_ICON_CELL[0], AT_CHAIN_ICON_CELL[1],
                     AT_CHAIN_ICON_CELL[0] + 32, AT_CHAIN_ICON_CELL[1] + 32});
    cells.push_back({"AT arrow", AT_ARROW_CELL[0], AT_ARROW_CELL[1], AT_ARROW_CELL[0] + 16,
                     AT_ARROW_CELL[1] + 16});
    for (int k = 0; k < AT_BONUS_KINDS; ++k)
        cells.push_back({"AT bonus " + std::to_string(k), AT_BONUS_CELL[k][0], AT_BONUS_CELL[k][1],
                         AT_BONUS_CELL[k][0] + 16, AT_BONUS_CELL[k][1] + 32});
    for (size_t i = 0; i < cells.size(); ++i) {
        const SCell& a = cells[i];
        EXPECT_TRUE(a.x0 >= 0 && a.y0 >= 0 && a.x1 <= 256 && a.y1 <= 256) << a.what;
        for (size_t j = i + 1; j < cells.size(); ++j) {
            const SCell& b = cells[j];
            EXPECT_FALSE(a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1)
                << a.what << " and " << b.what;
        }
    }
}

} // namespace
