// The battle screen's rules without a device: the number drawer's digits, the gauges' levels
// and timing, the per-unit queues of floating numbers and words, the bonus banner, the unit
// fades and shadows, the camera presets, the fit-zoom's cap, picking units by their quads, the
// system-effect and sound-effect guards.
#include "battle_fixture.h"

#include "battle/battle_overlay.h"
#include "battle/camera_preset.h"
#include "battle/condition_message.h"
#include "battle/draw_bar.h"
#include "battle/popup.h"
#include "battle/screen_geometry.h"
#include "battle/unit_display.h"
#include "core/settings.h"
#include "field/camera.h"
#include "render/device_objects.h"
#include "render/display_list.h"
#include "render/vec_math.h"

namespace {

struct Screen : BattleEngine {
    void SetUp() override {
        BattleEngine::SetUp();
        g_Camera.Reset();
        g_Battle.ResetPopups();
        g_Config = SConfig{};
    }
    void TearDown() override {
        g_Battle.ResetPopups();
        g_Camera.Reset();
        g_nScreenWidth = 640, g_nScreenHeight = 480;
        BattleEngine::TearDown();
    }
    // A present unit standing at (x, z) on the board.
    static SBtDispWork* Place(int slot, float x, float z, WORD side = SIDE_ENEMY) {
        ChrWork[slot].wFlags = side;
        SBtDispWork* d = ChrWork[slot].pDisp;
        d->wDispFlags = DISP_IN_USE;
        d->vPos[0] = x, d->vPos[1] = 0, d->vPos[2] = z;
        d->vModelPos[0] = x, d->vModelPos[2] = z;
        d->abyTexRect[0] = 96, d->abyTexRect[1] = 128, d->abyTexRect[2] = 160,
        d->abyTexRect[3] = 255; // a figure of a quarter of the picture's width
        return d;
    }
    // The battle camera over the board at a screen size.
    static void Look(int w, int h, float zoom = 1.0f) {
        g_nScreenWidth = w, g_nScreenHeight = h;
        g_Viewport = D3DVIEWPORT8{0, 0, DWORD(w), DWORD(h), 0.0f, 1.0f};
        g_Camera.SetTarget(8, 0, 8);
        g_Camera.SetEyeOffset(0, 20, -30);
        g_Camera.SetYaw(0);
        g_Camera.SetZoom(zoom);
        g_Camera.SetFov(CAMERA_DEFAULT_FOV);
        g_Camera.Update(true, 0);
    }
    static D3DXVECTOR3 OnScreen(float x, float y, float z) {
        D3DXVECTOR3 in(x, y, z), s;
        ProjectToScreen(&in, &s, nullptr);
        return s;
    }
};

TEST_F(Screen, NumberDrawerDigits) {
    struct {
        int value, count;
        int last[2];
    } cases[] = {{0, 1, {0, 0}}, {7, 1, {0, 7}}, {42, 2, {4, 2}}, {99999, 5, {9, 9}},
                 {-5, 1, {0, 0}}, {100000, 0, {0, 0}}};
    for (const auto& c : cases) {
        int d[5] = {};
        EXPECT_EQ(Number5Digits(c.value, d), c.count) << c.value;
        if (c.count) {
            EXPECT_EQ(d[3], c.last[0]) << c.value;
            EXPECT_EQ(d[4], c.last[1]) << c.value;
        }
    }
}

TEST_F(Screen, GaugeLevelsAndTheLevelTwoMend) {
    TempLog log;
    struct {
        float value, max;
        int level;
    } cases[] = {{50, 100, 0}, {100, 100, 0}, {150, 100, 1}, {200, 100, 2}, {350, 100, 3}};
    for (const auto& c : cases) {
        CBattleDrawBar g;
        g.Init(c.value, c.max, GAUGE_CP);
        EXPECT_EQ(g.Level(), c.level) << c.value;
    }
    // A level-3 gauge is refused with its trace (drawn without a device: nothing to draw on).
    CBattleDrawBar g;
    g.Init(350, 100, GAUGE_CP);
    g.Draw(10, 10, 64, 8);
    CloseDebugLog();
    EXPECT_NE(log.Text().find("CBattleDrawBar::Draw() : Level Error 3[2]"), std::string::npos);
    OpenDebugLog();
    // The colour table: CP level 1 fills in row 8 over row 7; row 9 does not exist, so level 2
    // is background only (the draw test reads it back).
    EXPECT_EQ(g_adwGaugeColor[8][1], 0xFF88FF00u);
    EXPECT_EQ(g_adwGaugeColor[7][0], 0xFFDCD000u);
}

TEST_F(Screen, GaugeSlidesShowsAndFades) {
    CBattleDrawBar g;
    g.Init(100, 100, GAUGE_HP);
    g.SetKeep(0);
    g.Start(100, 40, 100, GAUGE_HP);
    float t = 0;
    int idle = 0;
    float half = -1;
    while (t < 3000 && !(idle = g.Update(10.0f))) {
        t += 10.0f;
        if (t == 500.0f) half = g.m_fCurrent;
    }
    EXPECT_NEAR(half, 70.0f, 1.0f) << "half way down after half the slide";
    EXPECT_EQ(idle, 1);
    EXPECT_NEAR(t, 1650.0f, 20.0f) << "1.5 s shown, then a 150 ms fade";
    EXPECT_EQ(g.m_fCurrent, 40.0f);
    EXPECT_EQ(g.m_fAlpha, 0.0f);
    // A kept gauge never goes idle.
    g.Init(10, 100, GAUGE_HP);
    g.Start(10, 20, 100, GAUGE_HP);
    for (int i = 0; i < 400; ++i)
        EXPECT_EQ(g.Update(10.0f), 0);
    EXPECT_EQ(g.m_fAlpha, 1.0f);
}

TEST_F(Screen, NumbersOfOneUnitComeOut900MsApartAndTheQueueHolds24) {
    Place(8, 5, 5);
    SBtDispWork* d = ChrWork[8].pDisp;
    for (int k = 0; k < 3; ++k)
        g_Battle.StartDamagePopup(d, 100 + k, POP_KIND_HP_LOSS);
    int released[3] = {-1, -1, -1};
    for (int ms = 0; ms <= 2000; ms += 10) {
        g_Battle.UpdatePopups(10.0f);
        for (int k = 0; k < 3; ++k)
            if (released[k] < 0 && !(g_BtPopNumber[k].m_byFlags & POP_HELD)) released[k] = ms;
    }
    EXPECT_EQ(released[0], 0);
    EXPECT_NEAR(released[1], 900, 20);
    EXPECT_NEAR(released[2], 1800, 20);

    g_Battle.ResetPopups();
    for (int k = 0; k < 25; ++k)
        g_Battle.StartDamagePopup(d, k, POP_KIND_HP_LOSS);
    int busy = 0;
    for (const CBattlePopNumber& p : g_BtPopNumber)
        busy += (p.m_byFlags & POP_ACTIVE) != 0;
    EXPECT_EQ(busy, 24) << "the 25th hit finds the unit's queue full";
    // The pool of 32: a 33rd number while every record is busy is dropped.
    Place(9, 6, 6);
    for (int k = 0; k < 10; ++k)
        g_Battle.StartDamagePopup(ChrWork[9].pDisp, k, POP_KIND_GAIN);
    busy = 0;
    for (const CBattlePopNumber& p : g_BtPopNumber)
        busy += (p.m_byFlags & POP_ACTIVE) != 0;
    EXPECT_EQ(busy, 32);
    EXPECT_EQ(g_BtNumQueue[9].m_byCount, 8);
}

TEST_F(Screen, AFloatingNumberPopsToTwoAndAHalfSettlesAndEnds) {
    Place(8, 5, 5);
    g_Battle.StartDamagePopup(ChrWork[8].pDisp, 250, POP_KIND_HP_LOSS);
    float peak = 0, settled = 0;
    int ms = 0;
    for (; ms < 4000 && (g_BtPopNumber[0].m_byFlags & POP_ACTIVE); ms += 10) {
        g_Battle.UpdatePopups(10.0f);
        peak = std::max(peak, g_BtPopNumber[0].m_fScale);
        if (ms == 600) settled = g_BtPopNumber[0].m_fScale;
    }
    EXPECT_NEAR(peak, 2.5f, 0.05f);
    EXPECT_EQ(settled, 1.0f);
    EXPECT_EQ(g_BtPopNumber[0].m_dwColor & 0x00FFFFFF, 0xFF0000u) << "HP loss is red";
    EXPECT_GT(ms, 1400);
    EXPECT_LT(ms, 2000);
    EXPECT_FALSE(IsBattleMessageActive());
}

TEST_F(Screen, TheBonusBannerRunsItsStagesAndFreesItsRecord) {
    g_Battle.ShowTurnBonus(7, 0);
    ASSERT_EQ(g_BtPopNumber[0].m_byKind, POP_KIND_BANNER);
    float inAt = -1;
    int ms = 0;
    for (; ms < 4000 && (g_BtPopNumber[0].m_byFlags & POP_ACTIVE); ms += 10) {
        g_Battle.UpdatePopups(10.0f);
        if (inAt < 0 && g_BtPopNumber[0].m_byStage == 2) inAt = static_cast<float>(ms);
    }
    EXPECT_NEAR(inAt, 200, 20) << "flown in after 200 ms";
    EXPECT_EQ(g_BtPopNumber[0].m_afBanner[0], 0.0f) << "the upper image left to the left";
    EXPECT_NEAR(ms, 1700, 40);
}

TEST_F(Screen, ConditionWordsQueueAndRefuseLongNames) {
    TempLog log;
    Place(8, 5, 5);
    SBtDispWork* d = ChrWork[8].pDisp;
    ShowConditionMsg(d, 0, "STR UP", 0xff0088ff);
    ShowConditionMsg(d, 0, "DEF UP", 0xff0088ff);
    ShowConditionMsg(d, 0, "SPD UP", 0xff0088ff);
    ShowConditionMsg(d, 0, "ABCDEFGHIJKLMNOP", 0xff0088ff); // 16 characters
    int started[3] = {-1, -1, -1};
    for (int ms = 0; ms <= 2000; ms += 10) {
        g_Battle.UpdatePopups(10.0f);
        for (int k = 0; k < 3; ++k)
            if (started[k] < 0 && !g_BtConditionWord[k].m_byPending) started[k] = ms;
    }
    EXPECT_EQ(started[0], 0);
    EXPECT_NEAR(started[1], 900, 20);
    EXPECT_NEAR(started[2], 1800, 20);
    EXPECT_FALSE(g_BtConditionWord[3].m_byActive) << "the long name took no word";
    // A word drops in, holds half a second and leaves: about 0.35 + 0.5 + 0.4 s.
    int ms = 0;
    while (g_BtConditionWord[0].m_byActive && ms < 5000)
        g_Battle.UpdatePopups(10.0f), ms += 10;
    EXPECT_FALSE(g_BtConditionWord[0].m_byActive);
    CloseDebugLog();
    EXPECT_EQ(TempLog::Count(log.Text(), "CBattleConditioMsg::Create  Failed!"), 1);
    OpenDebugLog();

    // System words start at once; kind 1 shows nothing; letters map to their glyphs.
    PrintSystemMsg(d, 1);
    EXPECT_FALSE(g_BtSystemWord[0].m_byActive);
    PrintSystemMsg(d, 0);
    EXPECT_TRUE(g_BtSystemWord[0].m_byActive);
    EXPECT_STREQ(g_BtSystemWord[0].m_szText, "MISS");
    EXPECT_EQ(GetBattleGlyph('a'), 0) << "lower case draws the glyph of 0";
    EXPECT_EQ(GetBattleGlyph('Z'), 35);
    EXPECT_EQ(GetBattleGlyph('-'), 38);
    EXPECT_EQ(GetBattleGlyph(' '), -1);
    int u, v;
    GetBattleGlyphCell(GetBattleGlyph('Q'), &u, &v);
    EXPECT_EQ(u, 0);
    EXPECT_EQ(v, 32);
}

TEST_F(Screen, FadesAndShadowModes) {
    Place(8, 5, 5);
    BtFadeOutUnit(&ChrWork[8], 500.0f);
    float t = 0;
    while (!BtIsUnitFadeDone(&ChrWork[8]) && t < 2000)
        UpdateUnitFades(10.0f), t += 10;
    EXPECT_NEAR(t, 500, 20);
    EXPECT_EQ(ChrWork[8].pDisp->fAlpha, 0.0f);
    // A unit at alpha 0 is not queued for drawing.
    ClearAllDispObjLists();
    g_Battle.QueueUnitDisplay();
    EXPECT_EQ(g_DispObjList[7].m_nCount, 0);
    BtFadeInUnit(&ChrWork[8], 0.0f);
    EXPECT_EQ(ChrWork[8].pDisp->fAlpha, 255.0f) << "a fade of 0 ms ends at once";
    g_Battle.QueueUnitDisplay();
    EXPECT_EQ(g_DispObjList[7].m_nCount, 1);
    ClearAllDispObjLists();

    // shadow byte, quality -> mode of the first pass (-1 none)
    struct {
        BYTE b;
        int q, mode;
    } cases[] = {{0x09, 0, 0}, {0x09, 1, 1}, {0x0B, 1, 0}, {0x0B, 2, 1},
                 {0x01, 0, 0}, {0x01, 1, -1}, {0x00, 2, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(GetBtlShadowMode(c.b, c.q), c.mode) << int(c.b) << " " << c.q;
}

TEST_F(Screen, CameraPresetsSetTheirViews) {
    Look(640, 480);
    g_Battle.CameraPreset(19, 0);
    g_Camera.Update(true, 0);
    // The opening view: the eye (0, 20, -20) turned by -30 degrees round the target (5, 0, 13).
    const float a = -30.0f * 0.017453292f;
    D3DXVECTOR3 eye(5 + (-20) * std::sin(a), 20, 13 + (-20) * std::cos(a)), at(5, 0, 13),
        up(0, 1, 0);
    D3DXMATRIX want;
    D3DXMatrixLookAtLH(&want, &eye, &at, &up);
    for (int k = 0; k < 16; ++k)
        EXPECT_NEAR((&g_mView._11)[k], (&want._11)[k], 1e-3f) << k;
    EXPECT_EQ(g_Battle.m_fStoredYaw, 45.0f);
    // 23 returns to the orbit with the stored yaw: eye (0, 20, -30) at 45 degrees.
    g_Battle.CameraPreset(23, 0);
    g_Camera.Update(true, 0);
    D3DXVECTOR3 e;
    g_Camera.GetEyePos(&e);
    EXPECT_NEAR(e.x - 5, 30 * std::sin(45 * 0.017453292f) * -1, 1e-2f);
    EXPECT_NEAR(e.y, 20, 1e-3f);
    // 11 moves the target to the board's centre over its time.
    g_Battle.CameraPreset(11, 0);
    g_Camera.UpdateCommands();
    D3DXVECTOR3 t;
    g_Camera.GetTarget(&t);
    EXPECT_EQ(t, D3DXVECTOR3(8, -1, 8));
}

TEST_F(Screen, FitZoomGivesUpOnAUnitThatNeverFits) {
    TempLog log;
    Look(640, 480);
    g_Battle.ListLivingUnits();
    EXPECT_EQ(g_Battle.FitZoom(), 1.0f) << "no living unit";
    Place(8, 8, 8);
    g_Battle.ListLivingUnits();
    const float fit = g_Battle.FitZoom();
    EXPECT_GE(fit, 1.0f);
    EXPECT_LT(fit, 3.0f);
    EXPECT_EQ(g_Camera.Param()->fZoom, 1.0f) << "the camera's zoom comes back";
    // A unit far off the board stays off screen at every zoom: the search stops.
    Place(9, 8, 8);
    ChrWork[9].pDisp->vPos[1] = 500.0f;
    g_Battle.ListLivingUnits();
    EXPECT_NEAR(g_Battle.FitZoom(), 1.0f + 0.1f * (BT_FIT_ZOOM_STEPS - 1), 1e-3f);
    CloseDebugLog();
    EXPECT_NE(log.Text().find("Battle: FitZoom gave up"), std::string::npos);
    OpenDebugLog();
}

TEST_F(Screen, PickingByTheProjectedQuadAtTwoWindowSizes) {
    for (int w : {640, 1280}) {
        Look(w, w * 3 / 4);
        Place(8, 5, 9);
        Place(9, 11, 9);
        UpdateBtlUnitScreenBoxes();
        for (int u : {8, 9}) {
            const SBtDispWork& d = g_BtDispWork[u];
            const D3DXVECTOR3 c = OnScreen(d.vPos[0], 1.5f, d.vPos[2]);
            EXPECT_EQ(HitBtlUnitQuad(&g_BtDispWork[u], c.x, c.y), 1) << w << " " << u;
            EXPECT_EQ(PickBtlUnit(c.x, c.y), u) << w;
            EXPECT_TRUE(IsBtlUnitOnScreen(&g_BtDispWork[u])) << w;
        }
        const D3DXVECTOR3 between = OnScreen(8, 0.5f, 9);
        EXPECT_EQ(PickBtlUnit(between.x, between.y), -1) << w;
    }
    // A unit whose box reaches into the bottom 120/480 counts as off screen.
    Look(640, 480);
    Place(10, 8, 0.5f);
    const D3DXVECTOR3 feet = OnScreen(8, 0, 0.5f);
    ASSERT_GT(feet.y, 480 - 120) << "placed low on the screen";
    EXPECT_FALSE(IsBtlUnitOnScreen(&g_BtDispWork[10]));
    // Set-up's clear leaves no box of the last projection behind.
    ClearUnitStatusBlocks();
    for (const SBtDispWork& d : g_BtDispWork)
        for (int32_t v : d.anScreenBox)
            ASSERT_EQ(v, 0);
}

TEST_F(Screen, HidingALinkedUnitHidesItsParts) {
    Place(8, 5, 5);
    Place(9, 6, 5);
    Place(10, 7, 5);
    ChrWork[8].wFlags |= 0x0080;
    ChrWork[9].wFlags |= 0x0080;
    HideBtlUnit(8);
    for (int u : {8, 9, 10})
        EXPECT_TRUE(g_BtDispWork[u].wDispFlags & DISP_NOT_DRAWN) << u;
    ShowBtlUnit(8, false);
    for (int u : {8, 9, 10})
        EXPECT_FALSE(g_BtDispWork[u].wDispFlags & DISP_NOT_DRAWN) << u;
    HideBtlUnit(9);
    EXPECT_FALSE(g_BtDispWork[8].wDispFlags & DISP_NOT_DRAWN) << "parts before it stay";
}

TEST_F(Screen, EffectAndSoundGuards) {
    int h = 0;
    const D3DXVECTOR3 p(1, 0, 1);
    EXPECT_FALSE(PutSysEffect(&h, nullptr, nullptr, &p, nullptr, false, 60));
    EXPECT_FALSE(PutSysEffect(&h, nullptr, nullptr, &p, nullptr, false, 999));
    EXPECT_EQ(h, 0);
    g_Config.SeOff = 1;
    EXPECT_FALSE(PlayBattleSe(1));
    g_Config.SeOff = 0;
    g_GameState.dwFlags2 |= BT_SE_MUTE_FLAG;
    EXPECT_FALSE(PlayBattleSe(1));
    g_GameState.dwFlags2 &= ~static_cast<DWORD>(BT_SE_MUTE_FLAG);
}

} // namespace
