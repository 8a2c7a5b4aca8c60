// What the casino screens draw, read back from the sprite log: the digit strings, the reels,
// the cards and the medal stacks; and the bet window's limits.
#include "core/frame_timer.h"
#include "core/game_state.h"
#include "core/input.h"
#include "core/mouse_cursor.h"
#include "core/system.h"
#include "minigame/blackjack.h"
#include "minigame/casino.h"
#include "minigame/poker.h"
#include "minigame/roulette.h"
#include "minigame/slot.h"
#include "ui/message_window.h"
#include "ui/window_fixture.h"
#include "ui/window_surface.h"
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

class CasinoScreen : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        g_CasinoDrawLog.record = true;
        g_CasinoDrawLog.items.clear();
        g_FrameTimer.m_dwNow = 100000;
        g_FrameTimer.m_fStepTime = 16.0f;
        g_dwButtonTrig = 0;
    }
    void TearDown() override {
        g_CasinoDrawLog.record = false;
        g_dwButtonTrig = 0;
        WindowTest::TearDown();
    }
    // Sprites drawn by the last frame of draw.
    static void Frame(void (*draw)()) { DrawCasinoFrame(draw); }
    static void Step(int ms = 16) {
        g_FrameTimer.m_dwNow += DWORD(ms);
        g_FrameTimer.m_fStepTime = float(ms);
    }
    // The string a digit strip spells from x along row y (glyphs 20 units apart).
    static std::string DigitsAt(float x, float y, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) {
            char c = ' ';
            for (const SCasinoDraw& d : g_CasinoDrawLog.items) {
                if (d.texture != 3 || std::fabs(d.x - (x + 20.0f * i)) > 0.6f ||
                    std::fabs(d.y - y) > 1.5f)
                    continue;
                const int u = int(std::lround(d.u0 * 256.0f));
                for (const char g : std::string("0123456789x+-()"))
                    if (DigitGlyph(g, nullptr) == u) c = g;
            }
            out += c;
        }
        return out;
    }
    static int CountAt(int texture, float x, float y) {
        int n = 0;
        for (const SCasinoDraw& d : g_CasinoDrawLog.items)
            n += d.texture == texture && std::fabs(d.x - x) < 1.0f && std::fabs(d.y - y) < 1.0f;
        return n;
    }
};

TEST_F(CasinoScreen, SlotMachineShowsMedalsStakeWinAndTheReels) {
    g_GameState.dwMedals = 4321;
    CSlotMachine& m = g_SlotMachine;
    m.Init(0);
    EXPECT_EQ(m.m_nValue, 1) << "a machine value of 0 is 1";
    m.m_nStake = 3;
    m.m_nWin = 57;
    Frame([] { g_SlotMachine.Draw(); });
    EXPECT_EQ(DigitsAt(170, 459, 6), "004321");
    EXPECT_EQ(DigitsAt(402, 459, 2), "03");
    EXPECT_EQ(DigitsAt(486, 459, 6), "000057");
    // Each reel shows its strip's symbols at the bottom, middle and top rows.
    const float rowY[3] = {286, 181, 76}, reelX[3] = {138, 243, 348};
    for (int k = 0; k < 3; ++k)
        for (int row = 0; row < 3; ++row) {
            const int sym = m.m_aReel[k].Symbol(row);
            bool found = false;
            for (const SCasinoDraw& d : g_CasinoDrawLog.items)
                if (d.texture == 32 && std::fabs(d.x - reelX[k]) < 1 &&
                    std::fabs(d.y - rowY[row]) < 1)
                    found = std::lround(d.u0 * 512) == 96 * (sym % 5) &&
                            std::lround(d.v0 * 512) == 96 * (sym / 5);
            EXPECT_TRUE(found) << "reel " << k << " row " << row;
        }
    // The pay table's symbol icons: 16 x 16 at 24, 42 and 60 from the window's corner, on
    // each row, left of the row's "Hit" text (the text area's x 64, the window's 80).
    const CWindow& pay = m.m_PayWindow;
    float textX = 1e9f; // the text area's left edge, where the rows' x are counted from
    for (const SWindowQuad& q : rec.m_Quads)
        if (q.kind == WTEX_TILE && q.y0 > pay.m_fY && q.y0 < pay.m_fY + 40)
            textX = std::min(textX, q.x0 + 0.5f);
    EXPECT_FLOAT_EQ(textX, pay.m_fX + 16);
    EXPECT_LE(pay.m_fX + 24 + 18 * 2 + 16, textX + 64) << "the last icon ends before \"Hit\"";
    for (int i = 0; i < 9; ++i) {
        const float rowTop = pay.m_fY + 16 + 28 + 22 * i;
        for (int k = 0; k < 3; ++k) {
            const bool any = g_aSlotPay[i].sym[k] == SLOT_ANY;
            int n = 0;
            for (const SCasinoDraw& d : g_CasinoDrawLog.items)
                if (d.texture == 32 && std::fabs(d.x - (pay.m_fX + 32 + 18 * k)) < 0.6f &&
                    std::fabs(d.y - (rowTop + 8)) < 0.6f && d.w == 16 && d.h == 16)
                    ++n;
            EXPECT_EQ(n, any ? 0 : 1) << "row " << i << " icon " << k;
        }
    }
    m.Release();
}

TEST_F(CasinoScreen, SlotMachineBetsLeverStopsAndPays) {
    g_GameState.dwMedals = 100;
    CSlotMachine& m = g_SlotMachine;
    m.Init(10);
    for (int i = 0; i < 20; ++i) {
        Step();
        m.Update();
    }
    ASSERT_TRUE(m.m_Buttons.Active());
    auto press = [&](DWORD b) {
        g_dwButtonTrig = b;
        const bool on = m.Run();
        g_dwButtonTrig = 0;
        Step();
        m.Update();
        return on;
    };
    EXPECT_TRUE(press(BTN_DECIDE)); // BET
    EXPECT_TRUE(press(BTN_DECIDE));
    EXPECT_TRUE(press(BTN_DECIDE));
    EXPECT_EQ(g_GameState.dwMedals, 70u);
    EXPECT_EQ(m.m_nLines, 3);
    EXPECT_TRUE(press(BTN_CANCEL)) << "cancel gives one bet back";
    EXPECT_EQ(g_GameState.dwMedals, 80u);
    EXPECT_EQ(m.m_nLines, 2);
    EXPECT_TRUE(press(BTN_RIGHT)); // to the lever
    EXPECT_EQ(m.m_Buttons.m_nCursor, 1);
    EXPECT_TRUE(press(BTN_DECIDE));
    EXPECT_EQ(m.m_nState, 2);
    Step(400);
    m.Run();
    EXPECT_EQ(m.m_nState, 3);
    EXPECT_EQ(m.m_Buttons.m_nCursor, 2) << "the first stop button";
    for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(press(BTN_DECIDE));
        Step(120);
        Frame([] { g_SlotMachine.Draw(); }); // the reels step as they are drawn
    }
    for (int i = 0; i < 10; ++i) {
        Step(120);
        Frame([] { g_SlotMachine.Draw(); });
        m.Update();
    }
    ASSERT_GE(m.m_nState, 4);
    int expected = 0;
    for (int line = 1; line <= 2; ++line) {
        const int row = m.CheckLine(line);
        if (row >= 0) expected += g_aSlotPay[row].value * 10;
    }
    for (int i = 0; i < 8 && m.m_nState != 0; ++i)
        press(BTN_DECIDE);
    EXPECT_EQ(m.m_nState, 0);
    EXPECT_EQ(g_GameState.dwMedals, 80u + unsigned(expected));
    m.Release();
}

TEST_F(CasinoScreen, BlackjackDrawsFacesBacksAndTheHandValues) {
    g_GameState.dwMedals = 50;
    CBlackjackTable& t = g_Blackjack;
    t.Init();
    t.m_nState = 4;
    SCardHand& p = t.m_aHand[0];
    SCardHand& d = t.m_aHand[1];
    const int cards[4] = {13 + 5, 26 + 12, 1, 30}; // 5 of diamonds, Q of suit 2; ace, 4 of suit 2
    for (int i = 0; i < 2; ++i) {
        p.places[i].card = int16_t(cards[i]), p.places[i].inUse = 1, p.places[i].faceDown = 0;
        d.places[i].card = int16_t(cards[2 + i]), d.places[i].inUse = 1;
        d.places[i].faceDown = i == 0;
    }
    p.count = d.count = 2;
    for (int i = 0; i < 60; ++i) {
        Step();
        t.UpdateCards();
        p.UpdateShownValue(g_FrameTimer.m_dwNow, 16);
        d.UpdateShownValue(g_FrameTimer.m_dwNow, 16);
    }
    EXPECT_EQ(p.shown, 15);
    EXPECT_EQ(d.shown, 4) << "the hidden card does not count";
    Frame([] { g_Blackjack.Draw(); });
    // The player's value and count beside his label, the view panned to the centre.
    EXPECT_EQ(DigitsAt(484, 450, 1), "1");
    EXPECT_EQ(DigitsAt(500, 450, 1), "5");
    EXPECT_EQ(DigitsAt(400, 450, 1), "2");
    // Rank glyphs of the face-up cards (two corners each) and the backs of the hidden one.
    int rank[14] = {}, backs = 0;
    for (const SCasinoDraw& dr : g_CasinoDrawLog.items) {
        if (dr.texture != 10) continue;
        const int u = int(std::lround(dr.u0 * 512)), v = int(std::lround(dr.v0 * 512));
        if ((v == 300 || v == 324) && u % 15 == 0) ++rank[u / 15 + 1];
        if (u == 0 && v == 0) ++backs;
    }
    EXPECT_EQ(rank[5], 2);
    EXPECT_EQ(rank[12], 2);
    EXPECT_EQ(rank[4], 2);
    EXPECT_EQ(rank[1], 0) << "the dealer's ace is face down";
    EXPECT_EQ(backs, 2) << "shadow and back";
    t.Release();
}

// A face-up card's corner indices: the upright rank glyph and suit sign at the top left, the
// pair turned 180 degrees at the bottom right.
TEST_F(CasinoScreen, CardIndicesStandUprightTopLeftAndTurnedBottomRight) {
    SCasinoCard c;
    c.card = 5; // a five: pips above and below the centre
    g_CasinoDrawLog.items.clear();
    DrawCasinoCard(c, 320, 240, 1.0f, true, nullptr, 10);
    int upright = 0, turned = 0;
    for (const SCasinoDraw& d : g_CasinoDrawLog.items) {
        const int v = int(std::lround(d.v0 * 512));
        if (v != 300 && v != 324 && v != 348) continue; // rank glyphs and suit signs
        if (std::fabs(d.angle) < 0.5f) {
            ++upright;
            EXPECT_LT(d.x, 320 - 30) << "v " << v;
            EXPECT_LT(d.y, 240 - 40) << "v " << v;
        } else {
            ++turned;
            EXPECT_NEAR(d.angle, 180.0f, 0.5f);
            EXPECT_GT(d.x, 320 + 30) << "v " << v;
            EXPECT_GT(d.y, 240 + 40) << "v " << v;
        }
    }
    EXPECT_GE(upright, 2) << "the rank glyph and the suit sign";
    EXPECT_EQ(turned, upright);
}

// The result banner at (320, 240) through its entry (state 8) and exit (state 9): wins fade in
// shrinking from scale 6 to 2, the others stretch in over 300 ms; lose and bust drop and sway,
// the others fade out at scale 2. The image row is the result code, 84 texels a row.
TEST_F(CasinoScreen, BlackjackBannerEntersAndLeavesByItsResult) {
    g_GameState.dwMedals = 50;
    CBlackjackTable& t = g_Blackjack;
    t.Init();
    struct {
        int state, result, ms;
        float y, scaleX, scaleY, angle;
        DWORD alpha;
    } cases[] = {
        {8, BJ_WIN, 100, 240, 5, 5, 0, 50},
        {8, BJ_WIN, 400, 240, 2, 2, 0, 200},
        {8, 6, 900, 240, 2, 2, 0, 255},
        {8, BJ_LOSE, 150, 240, 3, 1, 0, 255},
        {8, 10, 300, 240, 2, 2, 0, 255},
        {9, BJ_LOSE, 200, 340, 2, 2, 5.0f * std::sin(200 * 3.14159265f / 180), 255},
        {9, BJ_BUST, 1000, 680, 2, 2, 5.0f * std::sin(1000 * 3.14159265f / 180), 255},
        {9, 1, 100, 240, 2, 2, 0, 205},
        {9, 8, 600, 240, 2, 2, 0, 0},
    };
    for (const auto& c : cases) {
        t.m_nState = c.state;
        t.m_nResult = c.result;
        t.m_dwStateTime = g_FrameTimer.m_dwNow - DWORD(c.ms);
        g_CasinoDrawLog.items.clear();
        Frame([] { g_Blackjack.Draw(); });
        const SCasinoDraw* b = nullptr;
        for (const SCasinoDraw& d : g_CasinoDrawLog.items)
            if (d.texture == 13) b = &d;
        ASSERT_NE(b, nullptr) << c.state << "/" << c.result;
        const std::string at = std::to_string(c.state) + "/" + std::to_string(c.result) + " at " +
                               std::to_string(c.ms) + " ms";
        EXPECT_FLOAT_EQ(b->x, 320) << at;
        EXPECT_NEAR(b->y, c.y, 0.5f) << at;
        EXPECT_NEAR(b->w, 256 * c.scaleX, 0.5f) << at;
        EXPECT_NEAR(b->h, 42 * c.scaleY, 0.5f) << at;
        EXPECT_NEAR(b->angle, c.angle, 1e-3f) << at;
        EXPECT_EQ(b->colour >> 24, c.alpha) << at;
        EXPECT_EQ(std::lround(b->v0 * 1024), 84 * c.result) << at;
    }
    t.m_nState = 0;
    g_CasinoDrawLog.items.clear();
    Frame([] { g_Blackjack.Draw(); });
    for (const SCasinoDraw& d : g_CasinoDrawLog.items)
        EXPECT_NE(d.texture, 13) << "no banner outside states 8 and 9";
    t.Release();
}

// The blackjack buttons slide in from x 720 to 520 (their left edges) in 250 ms, rows 34 units
// apart from y 304; at the end the group is active with button 0 under the cursor, drawn from
// the highlighted image; disabled buttons are grey. Closing slides them out the same way.
TEST_F(CasinoScreen, BlackjackButtonsSlideInHighlightAndSlideOut) {
    g_GameState.dwMedals = 50;
    CBlackjackTable& t = g_Blackjack;
    t.Init();
    CCasinoButtonGroup& g = t.m_Buttons;
    g.Open();
    g.Enable(0, true);
    g.Enable(1, true);
    auto buttons = [&] {
        g_CasinoDrawLog.items.clear();
        g.Draw(nullptr, 12, 256, 256);
        std::vector<SCasinoDraw> out;
        for (const SCasinoDraw& d : g_CasinoDrawLog.items)
            if (d.texture == 12) out.push_back(d);
        return out;
    };
    struct {
        float ms, left;
    } in[] = {{0, 720}, {125, 620}, {75, 560}, {50, 520}};
    for (const auto& c : in) {
        g.Update(c.ms);
        const std::vector<SCasinoDraw> b = buttons();
        ASSERT_EQ(b.size(), 4u);
        for (int i = 0; i < 4; ++i) {
            // centres of the 128 x 34 buttons (the highlighted one pulses about its centre)
            EXPECT_NEAR(b[i].x - 64, c.left, 0.6f) << i << " after " << c.ms;
            EXPECT_NEAR(b[i].y - 17, 304 + 34 * i, 0.6f) << i;
        }
    }
    EXPECT_TRUE(g.Active());
    EXPECT_EQ(g.m_nCursor, 0);
    std::vector<SCasinoDraw> b = buttons();
    EXPECT_EQ(std::lround(b[0].u0 * 256), 128) << "the highlighted image";
    EXPECT_EQ(std::lround(b[1].u0 * 256), 0);
    EXPECT_EQ(b[1].colour, 0xFFFFFFFFu);
    EXPECT_EQ(b[2].colour, CASINO_GREY) << "disabled";
    EXPECT_NEAR(b[2].y - 17, 372, 0.6f);
    g.Close();
    g.Update(125);
    b = buttons();
    ASSERT_EQ(b.size(), 4u);
    EXPECT_NEAR(b[3].x - 64, 620, 0.6f) << "520 + 200 a";
    g.Update(125);
    EXPECT_TRUE(buttons().empty()) << "hidden once out";
    EXPECT_FALSE(g.Active());
    t.Release();
}

// The slide in ends with HIT chosen; the choice state still waits for a decide (a disabled
// button under the cursor takes none).
TEST_F(CasinoScreen, BlackjackChoiceStartsOnHitAndActsOnlyOnADecide) {
    g_GameState.dwMedals = 50;
    CBlackjackTable& t = g_Blackjack;
    t.Init();
    SCardHand& p = t.m_aHand[0];
    p.places[0].card = 2, p.places[1].card = 3; // two face-up cards: 5
    p.places[0].inUse = p.places[1].inUse = 1;
    p.count = 2;
    t.m_nBet = 5;
    t.m_nShownMedals = 1; // too few to double
    CCasinoButtonGroup& g = t.m_Buttons;
    g.Open();
    g.Update(250);
    ASSERT_TRUE(g.Active());
    EXPECT_EQ(g.m_nChosen, 0) << "HIT";
    t.m_nState = 4;
    for (int i = 0; i < 3; ++i)
        t.Run();
    EXPECT_EQ(t.m_nState, 4) << "no decide, no hit";
    g.SetCursor(2, false); // DOUBLEDOWN, disabled by the state
    g_dwButtonTrig = BTN_DECIDE;
    t.Run();
    EXPECT_EQ(t.m_nState, 4) << "a decide on a disabled button";
    EXPECT_EQ(t.m_nBet, 5);
    g.SetCursor(0, false);
    t.Run();
    EXPECT_EQ(t.m_nState, 5) << "HIT by a decide";
    g_dwButtonTrig = 0;
    t.Release();
}

TEST_F(CasinoScreen, BlackjackDealerStopsAtSevenCards) {
    g_GameState.dwMedals = 50;
    CBlackjackTable& t = g_Blackjack;
    t.Init();
    SCardHand& d = t.m_aHand[1];
    for (int i = 0; i < BJ_PLACES; ++i) {
        d.places[i].card = 2; // a forged hand: seven twos (14)
        d.places[i].inUse = 1;
    }
    d.count = BJ_PLACES;
    t.m_nState = 6;
    t.m_nBet = 5;
    t.Run();
    EXPECT_EQ(t.m_nState, 7);
    EXPECT_EQ(t.m_bEvaluate, 1) << "finished instead of drawing an eighth card";
    const int before = t.m_Deck.next;
    t.Deal(1);
    EXPECT_EQ(t.m_Deck.next, before) << "no place for it";
    EXPECT_EQ(d.count, BJ_PLACES);
    t.Release();
}

TEST_F(CasinoScreen, PokerBottomLineAndHeldCards) {
    g_GameState.dwMedals = 40;
    CPokerTable& t = g_Poker;
    t.Init();
    t.m_nPot = 7;
    t.m_fShownRate = 12.0f;
    t.m_fShownPayout = 84.0f;
    t.m_nState = 4;
    for (int i = 0; i < POKER_PLACES; ++i) {
        t.m_aPlace[i].card = int16_t(1 + i);
        t.m_aPlace[i].inUse = 1;
        t.m_aPlace[i].faceDown = 0;
        t.m_aPlace[i].motion = CARD_REST;
    }
    t.ToggleHold(1);
    t.ToggleHold(3);
    t.ToggleHold(3); // released again
    t.UpdateCards();
    Frame([] { g_Poker.Draw(); });
    EXPECT_EQ(DigitsAt(104, 459, 2), "07");
    EXPECT_EQ(DigitsAt(293, 459, 4), "0012");
    EXPECT_EQ(DigitsAt(503, 459, 5), "00084");
    // Held markers under the places and the held card 14 units higher.
    for (int i = 0; i < POKER_PLACES; ++i) {
        bool held = false, found = false;
        for (const SCasinoDraw& d : g_CasinoDrawLog.items)
            if (d.texture == 24 && std::fabs(d.x - (480 - 80 * i)) < 1 && std::fabs(d.y - 400) < 1)
                found = true, held = std::lround(d.u0 * 256) == 22;
        EXPECT_TRUE(found) << i;
        EXPECT_EQ(held, i == 1) << i;
        const float x = float(480 - 80 * i);
        EXPECT_GE(CountAt(20, x, i == 1 ? 286.0f : 300.0f), 1) << i;
        EXPECT_EQ(CountAt(20, x, i == 1 ? 300.0f : 286.0f), 0) << i;
    }
    t.Release();
}

// The hand banner through the presentation's phases: it rises to y 210 fading in at scale 2,
// sinks to the bottom line shrinking to scale 1, and fades there while "x" and the table's rate
// fade in at (273, 459); from phase 3 on it is gone. The image row is the hand, 40 texels a row.
TEST_F(CasinoScreen, PokerHandBannerRisesSinksAndGivesWayToTheRate) {
    g_GameState.dwMedals = 40;
    CPokerTable& t = g_Poker;
    t.Init();
    t.m_nState = 6;
    t.m_nHand = 4;
    t.m_nTableRate = 8;
    t.m_fOffset = 32; // the bottom line out of the way, at y 427
    struct {
        int phase, ms;
        float y, scale;
        int alpha;     // -1: no banner
        int rateAlpha; // -1: no rate line
    } cases[] = {
        {0, 120, 240, 2, 40, -1},     {0, 600, 210, 2, 200, -1}, {0, 900, 210, 2, 255, -1},
        {1, 320, 335, 1.5f, 255, -1}, {1, 900, 462, 1, 255, -1}, {2, 300, 462, 1, 155, 100},
        {2, 900, 462, 1, -1, 255},    {3, 0, 0, 0, -1, 255},     {3, 510, 0, 0, -1, 85},
    };
    for (const auto& c : cases) {
        t.m_nPhase = c.phase;
        t.m_dwPhaseTime = g_FrameTimer.m_dwNow - DWORD(c.ms);
        g_CasinoDrawLog.items.clear();
        Frame([] { g_Poker.Draw(); });
        const std::string at = "phase " + std::to_string(c.phase) + " at " + std::to_string(c.ms);
        const SCasinoDraw* b = nullptr;
        for (const SCasinoDraw& d : g_CasinoDrawLog.items)
            if (d.texture == 23) b = &d;
        if (c.alpha < 0) {
            EXPECT_EQ(b, nullptr) << at;
        } else {
            ASSERT_NE(b, nullptr) << at;
            EXPECT_FLOAT_EQ(b->x, 320) << at;
            EXPECT_NEAR(b->y, c.y, 0.5f) << at;
            EXPECT_NEAR(b->w, 120 * c.scale, 0.5f) << at;
            EXPECT_NEAR(b->h, 20 * c.scale, 0.5f) << at;
            EXPECT_EQ(int(b->colour >> 24), c.alpha) << at;
            EXPECT_EQ(std::lround(b->v0 * 512), 40 * 4) << at;
        }
        if (c.rateAlpha < 0) {
            EXPECT_NE(DigitsAt(273, 459, 5), "x   8") << at;
            continue;
        }
        EXPECT_EQ(DigitsAt(273, 459, 5), "x   8") << at;
        for (const SCasinoDraw& d : g_CasinoDrawLog.items)
            if (d.texture == 3 && std::fabs(d.x - 273) < 0.6f && std::fabs(d.y - 459) < 1.5f) {
                EXPECT_NEAR(int(d.colour >> 24), c.rateAlpha, 1) << at;
            }
    }
    t.Release();
}

TEST_F(CasinoScreen, PokerExchangeKeepsHeldCardsAndDealsTheRest) {
    g_GameState.dwMedals = 40;
    CPokerTable& t = g_Poker;
    t.Init();
    SeedRandom(99);
    t.NewDeck();
    t.StartNewHand();
    for (int i = 0; i < 400 && !t.m_Timeline.Finished(); ++i) {
        Step();
        t.Update();
    }
    ASSERT_TRUE(t.m_Timeline.Finished());
    int before[5];
    t.HandCards(before);
    for (const SCasinoCard& c : t.m_aPlace) {
        EXPECT_EQ(c.faceDown, 0);
        EXPECT_EQ(c.held, 0) << "the deal's last command clears the marks";
    }
    t.ToggleHold(0);
    t.ToggleHold(4);
    t.StartExchange();
    for (int i = 0; i < 600 && !t.m_Timeline.Finished(); ++i) {
        Step();
        t.Update();
    }
    ASSERT_TRUE(t.m_Timeline.Finished());
    int after[5];
    t.HandCards(after);
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[4], before[4]);
    for (int i = 1; i < 4; ++i) {
        EXPECT_NE(after[i], before[i]) << i;
        EXPECT_EQ(t.m_aPlace[i].faceDown, 0) << i;
        EXPECT_EQ(t.m_aPlace[i].inUse, 1) << i;
    }
    EXPECT_EQ(t.m_Deck.next, 8);
    t.Release();
}

TEST_F(CasinoScreen, RouletteCounterAndMedalStacks) {
    g_GameState.dwMedals = 250;
    CRouletteTable& r = g_Roulette;
    r.Start();
    r.PlaceMedal(8, 3);
    r.PlaceMedal(8, 3);
    r.PlaceMedal(2, 7);
    Frame([] { g_Roulette.Draw(); });
    // the digits that changed pop up from their bottom line, then settle
    EXPECT_EQ(DigitsAt(75 + 149, 180 - 58, 6), "0002  ");
    Step(300);
    Frame([] { g_Roulette.Draw(); });
    EXPECT_EQ(DigitsAt(75 + 149, 180 - 58, 6), "000247");
    EXPECT_EQ(DigitsAt(75 + 150, 180 - 111, 2), " 3") << "the total bet";
    // two chips on 14, one on RED, stacked upward
    EXPECT_EQ(CountAt(41, 75 + 221, 180 + 75), 1);
    EXPECT_EQ(CountAt(41, 75 + 221, 180 + 73), 1);
    EXPECT_EQ(CountAt(41, 75 + 241, 180 + 226), 1);
    r.ClearBets(true);
    EXPECT_EQ(g_GameState.dwMedals, 250u);
    r.End();
}

// The roulette's labels by the board origin (75, 180): the medal counter's 110 x 31 at
// (31, -70), the total bet's 55 x 28 at (84, -123) once a medal lies, and, while betting with the
// pointer on a cell, the rate's 107 x 31 at (372, -121) with that cell's rate at (484, -111).
TEST_F(CasinoScreen, RouletteLabelsAndTheRateOfTheCellUnderThePointer) {
    g_GameState.dwMedals = 250;
    CRouletteTable& r = g_Roulette;
    r.Start();
    const POINT pointer = g_ptLastCursor;
    auto label = [](float left, float top, float w, float h) {
        return CountAt(41, 75 + left + w / 2, 180 + top + h / 2) > 0;
    };
    Frame([] { g_Roulette.Draw(); });
    EXPECT_TRUE(label(31, -70, 110, 31)) << "the medal counter's label";
    EXPECT_FALSE(label(84, -123, 55, 28)) << "no total bet before a medal lies";
    EXPECT_FALSE(label(372, -121, 107, 31));
    r.PlaceMedal(8, 3);
    r.m_bBetting = true;
    g_ptLastCursor = POINT{75 + 221, 180 + 75}; // over 14, a single number: 36 times
    Frame([] { g_Roulette.Draw(); });
    EXPECT_TRUE(label(84, -123, 55, 28)) << "the total bet's label";
    EXPECT_TRUE(label(372, -121, 107, 31)) << "the rate's label";
    EXPECT_EQ(DigitsAt(75 + 484, 180 - 111, 2), "36");
    g_ptLastCursor = POINT{75 + 89 + 76 * 4, 180 + 226}; // over ODD: 2 times
    Frame([] { g_Roulette.Draw(); });
    EXPECT_EQ(DigitsAt(75 + 484, 180 - 111, 2), " 2");
    g_ptLastCursor = POINT{5, 5}; // off the board
    Frame([] { g_Roulette.Draw(); });
    EXPECT_FALSE(label(372, -121, 107, 31));
    g_ptLastCursor = pointer;
    r.ClearBets(true);
    r.End();
}

TEST_F(CasinoScreen, RouletteDealerSpeaksInItsOwnWindow) {
    // The scenario's message window as a talk left it: its speaker and placement.
    CMessageWindow& scenario = g_MessageWindow;
    scenario.SetSpeakerName("ガレス");
    scenario.SetDefaultPlacement(100, 200, 40, 4);
    const std::string name = scenario.m_szName;
    g_GameState.dwMedals = 20;
    CRouletteTable& r = g_Roulette;
    r.Start();
    ASSERT_TRUE(r.Run()); // the welcome and the menu
    EXPECT_TRUE(IsWindowOpen(&r.m_Message));
    EXPECT_STREQ(r.m_Message.m_szName, "ディーラー");
    EXPECT_NE(std::string(r.m_Message.m_szText).find("ルーレット台へようこそ。"),
              std::string::npos);
    EXPECT_FALSE(IsWindowOpen(&scenario)) << "the dealer does not borrow the scenario's window";
    r.End();
    EXPECT_EQ(std::string(scenario.m_szName), name);
    EXPECT_EQ(scenario.m_nDefaultX, 100);
    EXPECT_EQ(scenario.m_nDefaultRows, 4);
    EXPECT_FALSE(IsWindowOpen(&r.m_Message));
}

TEST_F(CasinoScreen, BetWindowLimitsAndTheRememberedBet) {
    CQuantityWindow& w = g_QuantityWindow;
    g_GameState.dwMedals = 57;
    w.m_nRemembered = 80;
    w.Open(204, 54, 4, 1, 57, 1);
    ASSERT_GT(FramesUntil(w, CWND_OPEN), 0);
    EXPECT_EQ(w.m_nValue, 1) << "more than the medals held: the default";
    EXPECT_EQ(w.m_nRemembered, 1) << "and forgotten";
    EXPECT_EQ(w.m_nMaximum, 57);
    EXPECT_EQ(w.ProcessInput(BTN_LEFT, 0, 0), LIST_MOVED);
    EXPECT_EQ(w.ProcessInput(BTN_LEFT, 0, 0), LIST_MOVED);
    EXPECT_EQ(w.m_nValue, 57) << "left past the top digit: the maximum";
    EXPECT_EQ(w.ProcessInput(BTN_CANCEL, 0, 0), LIST_CANCEL) << "the tables ignore it";
    EXPECT_EQ(w.m_nValue, 57);
    EXPECT_EQ(w.ProcessInput(BTN_DECIDE, 0, 0), 0) << "decide is the OK button";
    RemoveWindow(&w);
    w.m_nRemembered = 20;
    w.Open(204, 54, 4, 1, 57, 1);
    EXPECT_EQ(w.m_nValue, 20);
    RemoveWindow(&w);
    w.m_nRemembered = 1;
}

// The bet window at (204, 54): its frame the window's 246 x 232, the text surface blitted at
// (x + 16, y + 8).
TEST_F(CasinoScreen, BetWindowFrameAndSurfaceByTheWindowSize) {
    CQuantityWindow& w = g_QuantityWindow;
    g_GameState.dwMedals = 500;
    w.Open(204, 54, 4, 1, 10, 1);
    ASSERT_GT(FramesUntil(w, CWND_OPEN), 0);
    rec.m_Quads.clear();
    w.Draw();
    float fx0 = 1e9f, fy0 = 1e9f, fx1 = -1e9f, fy1 = -1e9f, tx = 1e9f, ty = 1e9f;
    for (const SWindowQuad& q : rec.m_Quads) {
        if (q.kind == WTEX_SKIN && q.index == WINDOW_SKIN_FRAME) {
            fx0 = std::min(fx0, q.x0), fy0 = std::min(fy0, q.y0);
            fx1 = std::max(fx1, q.x1), fy1 = std::max(fy1, q.y1);
        }
        if (q.kind == WTEX_TILE) tx = std::min(tx, q.x0), ty = std::min(ty, q.y0);
    }
    EXPECT_FLOAT_EQ(fx0, 204);
    EXPECT_FLOAT_EQ(fy0, 54);
    EXPECT_FLOAT_EQ(fx1, 204 + 246);
    EXPECT_FLOAT_EQ(fy1, 54 + 232);
    EXPECT_NEAR(tx, 204 + 16, 1.0f) << "the surface's first tile (half-pixel offset aside)";
    EXPECT_NEAR(ty, 54 + 8, 1.0f);
    RemoveWindow(&w);
    w.m_nRemembered = 1;
}

// The bet window's click areas around the value line (value x 122, first line 74, client from
// the blit point (x + 16, y + 8)): the end arrows on the arrow line, the digit arrows in the
// selected digit's column, which moves 8 pixels left a digit.
TEST_F(CasinoScreen, BetWindowArrowAreasFollowTheSelectedDigit) {
    CQuantityWindow& w = g_QuantityWindow;
    g_GameState.dwMedals = 500;
    w.Open(204, 54, 4, 1, 100, 1);
    ASSERT_GT(FramesUntil(w, CWND_OPEN), 0);
    const int h = w.m_nLineHeight / 2, line = 74 + h + 26; // inside (h + 14, h + 38)
    const int below = 74 + h + w.m_nTopMargin + w.m_nLineHeight + 10;
    auto at = [&](int cx, int cy) { return w.ClickArea(POINT{204 + 16 + cx, 54 + 8 + cy}); };
    struct {
        int x, y, area;
    } ones[] = {
        {10, line, NUMBER_AREA_LEFT},
        {145, line, NUMBER_AREA_LEFT}, // x < value x + 24
        {147, line, LIST_AREA_TEXT},
        {122 + 32 + 30, line, NUMBER_AREA_RIGHT},
        {122 + 32 + 24, line, LIST_AREA_TEXT}, // the band is open at both ends
        {10, 74 + h + 14, LIST_AREA_TEXT},
        {10, 74 + h + 38, LIST_AREA_TEXT},
        {122 + 32 + 20, 74 + h + 10, NUMBER_AREA_UP},
        {122 + 32 + 20, below, NUMBER_AREA_DOWN},
        {122 + 32 + 20, line - 4, LIST_AREA_TEXT}, // the value line itself
        {122 + 32 + 8, 74 + h + 10, LIST_AREA_TEXT},
        {122 + 32 + 31, 74 + h + 10, NUMBER_AREA_UP},
    };
    for (const auto& c : ones)
        EXPECT_EQ(at(c.x, c.y), c.area) << c.x << "," << c.y;
    ASSERT_EQ(w.ProcessInput(BTN_LEFT, 0, 0), LIST_MOVED);
    ASSERT_EQ(w.m_nSelected, 1);
    EXPECT_EQ(at(122 + 24 + 12, 74 + h + 10), NUMBER_AREA_UP) << "the tens column";
    EXPECT_EQ(at(122 + 32 + 31, 74 + h + 10), LIST_AREA_TEXT) << "the ones column no longer";
    EXPECT_EQ(at(122 + 24 + 12, below), NUMBER_AREA_DOWN);
    RemoveWindow(&w);
    w.m_nRemembered = 1;
}

// The pointer icon (icon sheet (64, 48)) stands in the selected digit's column between its up and
// down arrows, and moves with the digit.
TEST_F(CasinoScreen, BetWindowPointerIconBesideTheSelectedDigit) {
    CQuantityWindow& w = g_QuantityWindow;
    g_GameState.dwMedals = 500;
    w.Open(204, 54, 4, 1, 100, 1);
    ASSERT_GT(FramesUntil(w, CWND_OPEN), 0);
    auto icon = [&](int u, int v) {
        std::vector<SWindowQuad> out;
        for (const SWindowQuad& q : rec.m_Quads)
            if (q.kind == WTEX_SKIN && q.index == WINDOW_SKIN_ICONS &&
                std::lround(q.u0 * 256) == u && std::lround(q.v0 * 256) == v)
                out.push_back(q);
        return out;
    };
    const int h = w.m_nLineHeight / 2;
    for (int sel = 0; sel < 3; ++sel) {
        rec.m_Quads.clear();
        w.Draw();
        const std::vector<SWindowQuad> p = icon(64, 48);
        ASSERT_EQ(p.size(), 1u) << "digit " << sel;
        const float column = 204 + 16 + 122 + (4 - sel) * 8 + 12;
        EXPECT_FLOAT_EQ(p[0].x0, column) << "digit " << sel;
        EXPECT_FLOAT_EQ(p[0].x1 - p[0].x0, 16);
        // between the up arrow (its top at the first line + h) and the down arrow
        const float up = 54 + 8 + 74 + h, down = up + w.m_nTopMargin + w.m_nLineHeight;
        EXPECT_GE(p[0].y0, up + 16) << "below the up arrow";
        EXPECT_LE(p[0].y1, down + 16) << "not past the down arrow";
        EXPECT_FLOAT_EQ(p[0].y0, up + w.m_nTopMargin + 2);
        ASSERT_EQ(w.ProcessInput(BTN_LEFT, 0, 0), LIST_MOVED);
        w.m_wFlags |= CWND_DIRTY;
    }
    RemoveWindow(&w);
    w.m_nRemembered = 1;
}

// The blackjack medal window and the roulette menu are drawn at 0.8 about their corners; the
// poker medal window at full size. Read back from the frame's skin quads.
TEST_F(CasinoScreen, BlackjackMedalWindowAndRouletteMenuDrawAtFourFifths) {
    g_GameState.dwMedals = 250;
    auto frameOf = [&](CWindow& w) {
        rec.m_Quads.clear();
        w.m_wFlags |= CWND_DIRTY;
        w.Draw();
        float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
        for (const SWindowQuad& q : rec.m_Quads)
            if (q.kind == WTEX_SKIN && q.index == WINDOW_SKIN_FRAME)
                x0 = std::min(x0, q.x0), y0 = std::min(y0, q.y0), x1 = std::max(x1, q.x1),
                y1 = std::max(y1, q.y1);
        return std::vector<float>{x0, y0, x1 - x0, y1 - y0};
    };
    auto near = [](const std::vector<float>& a, const std::vector<float>& b) {
        for (size_t i = 0; i < a.size(); ++i)
            if (std::fabs(a[i] - b[i]) > 0.01f) return false;
        return true;
    };
    CBlackjackTable& t = g_Blackjack;
    t.Init();
    t.m_MedalWindow.OpenAt(500, 8, 16, 4);
    ASSERT_GT(FramesUntil(t.m_MedalWindow, CWND_OPEN), 0);
    const float bw = float(t.m_MedalWindow.m_nWidth), bh = float(t.m_MedalWindow.m_nHeight);
    EXPECT_TRUE(near(frameOf(t.m_MedalWindow), {500, 8, bw * 0.8f, bh * 0.8f})) << "x, y, w, h";
    t.Release();

    CPokerTable& p = g_Poker;
    p.Init();
    p.m_MedalWindow.OpenAt(500, 8, 16, 2);
    ASSERT_GT(FramesUntil(p.m_MedalWindow, CWND_OPEN), 0);
    const float pw = float(p.m_MedalWindow.m_nWidth), ph = float(p.m_MedalWindow.m_nHeight);
    EXPECT_TRUE(near(frameOf(p.m_MedalWindow), {500, 8, pw, ph})) << "x, y, w, h";
    p.Release();

    CRouletteTable& r = g_Roulette;
    r.Start();
    r.Run(); // state 0: the welcome and the menu at (40, 210)
    ASSERT_TRUE(IsWindowOpen(&r.m_Menu));
    ASSERT_GT(FramesUntil(r.m_Menu, CWND_OPEN), 0);
    const float mw = float(r.m_Menu.m_nWidth), mh = float(r.m_Menu.m_nHeight);
    EXPECT_TRUE(near(frameOf(r.m_Menu), {40, 210, mw * 0.8f, mh * 0.8f})) << "x, y, w, h";
    r.End();
}

} // namespace
