/*
 * Drives CWindow objects and checks what they leave behind. The table tests put windows in a
 * shared table, step them with UpdateAllWindows, FramesUntil or Tick, and compare flags, fade
 * level, colour and slots. The drawing tests call a draw method directly and read the quads that
 * rec has collected, so they need no frame loop. Order matters within a test: sizes a test
 * overrides are set after SetLayout and before the surface or bar is made, and rec.m_Quads grows
 * until it is cleared. The icon tests work on plain pixel arrays without a window.
 */
#include "window_fixture.h"
#include "core/mouse_cursor.h"
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The values follow the member order of SWindowLayout. A test that needs another of the trailing
// fields sets it on the result, as the glide test does with cursor.
SWindowLayout Layout(int x, int y, int rows, int width, int items) {
    return SWindowLayout{x, y, rows, width, items, 0, 0, 0, nullptr, nullptr};
}

} // namespace

// The fade moves 32 of 255 per frame: seven frames reach 224 and the eighth stops at the limit,
// hence 8 frames in either direction.
TEST_F(WindowTest, OpenFadesInEightFramesAndCloseLeavesTheTable) {
    CWindow w;
    SWindowLayout l = Layout(100, 100, 2, 10, 1);
    // The result is the outer width: 10 columns of half a font size each, plus a 16-pixel border
    // on the left and right.
    EXPECT_EQ(w.SetLayout(&l), 10 * GetFontPixelSize(2) / 2 + 32);
    AddWindow(&w, 0, 0);
    w.Open(false, false);
    EXPECT_EQ(w.m_wFlags, CWND_OPENING | CWND_DIRTY);
    EXPECT_EQ(w.m_nCursor, -1);
    EXPECT_EQ(FramesUntil(w, CWND_OPEN), 8);
    EXPECT_EQ(w.m_dwColor, 0xFFFFFFFFu);

    w.Close();
    EXPECT_TRUE(w.m_wFlags & CWND_CLOSING);
    EXPECT_EQ(FramesUntil(w, CWND_CLOSED), 8);
    EXPECT_FALSE(w.m_wFlags & (CWND_OPEN | CWND_OPENING));
    // A window that has finished fading out keeps its slot until its next Tick, so the table
    // changes one step after CWND_CLOSED appears.
    EXPECT_TRUE(IsWindowOpen(&w));
    w.Tick();
    EXPECT_FALSE(IsWindowOpen(&w));
    EXPECT_EQ(w.m_wFlags, 0);
}

TEST_F(WindowTest, OpenWhileOpeningOpenOrClosing) {
    CWindow w;
    SWindowLayout l = Layout(0, 0, 1, 8, 1);
    w.SetLayout(&l);
    AddWindow(&w, 0, 0);
    w.Open(false, false);
    UpdateAllWindows();
    const float level = w.m_fFadeLevel;
    w.Open(false, false); // opening: left alone
    EXPECT_EQ(w.m_fFadeLevel, level);
    EXPECT_EQ(w.m_wFlags & 0x7FFF, CWND_OPENING | CWND_DIRTY);

    FramesUntil(w, CWND_OPEN);
    w.m_fFadeLevel = 100; // re-open of a plain window: no new fade
    w.Open(false, false);
    EXPECT_EQ(w.m_fFadeLevel, 255.0f);
    EXPECT_TRUE(w.m_wFlags & CWND_OPEN);

    w.m_wFlags |= CWND_ANIMATE; // an animated one fades in again from its level
    w.m_fFadeLevel = 100;
    w.Open(false, false);
    EXPECT_EQ(w.m_wFlags, CWND_REOPEN | CWND_OPENING);
    UpdateAllWindows();
    EXPECT_FLOAT_EQ(w.m_fFadeLevel, 132.0f);

    FramesUntil(w, CWND_OPEN);
    w.Close();
    // Two closing frames take 2 * 32 off 255, which leaves 191. Restarting the fade from either
    // end at this point would make the window jump in brightness.
    UpdateAllWindows();
    UpdateAllWindows();
    EXPECT_FLOAT_EQ(w.m_fFadeLevel, 255.0f - 64.0f);
    w.Open(false, false); // closing: the fade turns round at its level
    EXPECT_EQ(w.m_wFlags, CWND_OPENING | CWND_DIRTY);
    EXPECT_FLOAT_EQ(w.m_fFadeLevel, 255.0f - 64.0f);

    CWindow idle;
    idle.Close(); // neither open nor opening
    EXPECT_EQ(idle.m_wFlags, 0);
}

TEST_F(WindowTest, InactiveWindowIsGreyUnlessNoGrey) {
    CWindow w;
    SWindowLayout l = Layout(0, 0, 1, 8, 1);
    w.SetLayout(&l);
    AddWindow(&w, 0, 0);
    w.Open(false, false);
    FramesUntil(w, CWND_OPEN);
    w.Deactivate();
    UpdateAllWindows();
    EXPECT_EQ(w.m_dwColor, WINDOW_GREY);
    EXPECT_TRUE(w.m_wFlags & CWND_NOCURSOR);
    // The window is still inactive here. The colour is worked out again on the next update, so
    // setting the flag alone is enough to bring back full white.
    w.m_wFlags |= CWND_NOGREY;
    UpdateAllWindows();
    EXPECT_EQ(w.m_dwColor, 0xFFFFFFFFu);
}

TEST_F(WindowTest, AddingAgainReleasesAndMovesToTheEnd) {
    CWindow a, b, c;
    for (CWindow* w : {&a, &b, &c}) {
        SWindowLayout l = Layout(0, 0, 1, 8, 1);
        w->SetLayout(&l);
        AddWindow(w, 0, 0);
    }
    // Gives the window flags and a surface to lose. Without them the checks after the second
    // AddWindow would pass even if nothing were released.
    a.Open(false, false);
    a.CreateSurface();
    ASSERT_NE(a.m_pTextSurface, nullptr);
    AddWindow(&a, 1, 1);
    EXPECT_EQ(a.m_wFlags, 0);
    EXPECT_EQ(a.m_pTextSurface, nullptr);
    // The table closes up behind the moved window: a, b, c becomes b, c, a. BringWindowToFront(&b)
    // below then makes it c, a, b.
    EXPECT_EQ(Slot(&b), 0);
    EXPECT_EQ(Slot(&c), 1);
    EXPECT_EQ(Slot(&a), 2);
    EXPECT_EQ(a.GetLayer(), 1);
    EXPECT_EQ(a.GetCancelAllowed(), 1);

    BringWindowToFront(&b);
    EXPECT_EQ(Slot(&b), 2);
    // Only a is on layer 1. It leaves the table at once, with no closing fade, while b and c on
    // layer 0 stay.
    CloseLayerWindows();
    EXPECT_FALSE(IsWindowOpen(&a));
    EXPECT_TRUE(IsWindowOpen(&b) && IsWindowOpen(&c));
}

TEST_F(WindowTest, FullTableDropsTheWindowAndDestroyedWindowsLeave) {
    std::vector<std::unique_ptr<CWindow>> ws;
    for (int i = 0; i < MAX_WINDOW; ++i) {
        ws.push_back(std::make_unique<CWindow>());
        AddWindow(ws.back().get(), 0, 0);
    }
    CWindow extra;
    AddWindow(&extra, 0, 0);
    EXPECT_FALSE(IsWindowOpen(&extra));
    // The address is taken before the reset, because ws[3] is null afterwards and the table has to
    // be searched for the old value.
    const CWindowBase* gone = ws[3].get();
    ws[3].reset(); // a destroyed window never stays in the table
    EXPECT_EQ(Slot(gone), -1);
    int used = 0;
    for (CWindowBase* e : g_apWindow)
        used += e != nullptr;
    EXPECT_EQ(used, MAX_WINDOW - 1);
    // The window that left was in slot 3, yet the new one gets the last slot. The later windows
    // move down, so slot order remains the order of adding.
    AddWindow(&extra, 0, 0);
    EXPECT_EQ(Slot(&extra), MAX_WINDOW - 1);
}

namespace {
// A window whose Update removes one window and adds another.
struct CMeddler : CWindow {
    CWindowBase* victim = nullptr;
    CWindowBase* newcomer = nullptr;
    int updates = 0;
    // Both pointers are cleared after use, so the table changes only in the first pass and the
    // second one shows the settled result.
    void Update() override {
        ++updates;
        if (victim) RemoveWindow(victim);
        if (newcomer) AddWindow(newcomer, 0, 0);
        victim = newcomer = nullptr;
    }
};
struct CCounter : CWindow {
    int updates = 0;
    void Update() override { ++updates; }
};
} // namespace

TEST_F(WindowTest, WalkSurvivesWindowsRemovedAndAddedOnTheWay) {
    CCounter first, victim, last, newcomer;
    CMeddler m;
    AddWindow(&first, 0, 0);
    AddWindow(&m, 0, 0);
    AddWindow(&victim, 0, 0);
    AddWindow(&last, 0, 0);
    RemoveWindow(&first); // a hole before the meddler: adding compacts the table mid-walk
    AddWindow(&first, 0, 0);
    // The order is now m, victim, last, first, since adding first again put it at the end. The
    // table therefore changes while three windows are still ahead of the walk, and last and first
    // must still get exactly one visit.
    m.victim = &victim;
    m.newcomer = &newcomer;
    UpdateAllWindows();
    EXPECT_EQ(m.updates, 1);
    EXPECT_EQ(victim.updates, 0);
    EXPECT_EQ(last.updates, 1);
    EXPECT_EQ(first.updates, 1);
    EXPECT_EQ(newcomer.updates, 0); // not visited in the pass that added it
    UpdateAllWindows();
    EXPECT_EQ(last.updates, 2);
    EXPECT_EQ(newcomer.updates, 1);
}

TEST_F(WindowTest, KeepOnScreenCenterAndHitTest) {
    CWindow w;
    SWindowLayout l = Layout(600, 470, 2, 80, 1); // 640 pixels of text: wider than 576
    w.SetLayout(&l);
    // From (600, 470) the window would overrun both edges. Its right edge is pulled back to 608
    // and the bottom of its text to 480 - 58 = 422.
    w.KeepOnScreen();
    EXPECT_EQ(w.m_fX, (float)(608 - w.m_nWidth));
    EXPECT_EQ(w.m_fY, (float)(480 - w.m_nTextHeight - 58));

    SWindowLayout s = Layout(0, 0, 2, 20, 1);
    w.SetLayout(&s);
    // Only the horizontal flag is set, so y must stay at the layout's 0 while x is centred on the
    // 640-wide virtual screen.
    w.Center(true, false);
    EXPECT_EQ(w.m_fX, (float)(320 - w.m_nWidth / 2));
    EXPECT_EQ(w.m_fY, 0.0f);

    EXPECT_FALSE(w.HitTest(POINT{w.m_nWidth / 2 + 320, 10})); // not open
    w.m_wFlags = CWND_OPEN;
    // At twice the virtual width a point's x is halved before the test. 2 * x lands on the left
    // edge and hits, 2 * x - 2 lands one pixel before it, and the right edge itself no longer
    // belongs to the window.
    g_nScreenWidth = 1280; // points are in screen pixels
    EXPECT_TRUE(w.HitTest(POINT{2 * (int)w.m_fX, 10}));
    EXPECT_FALSE(w.HitTest(POINT{2 * (int)w.m_fX - 2, 10}));
    EXPECT_FALSE(w.HitTest(POINT{2 * ((int)w.m_fX + w.m_nWidth), 10}));
}

TEST_F(WindowTest, OpenWithCursorGlidesThePointerThere) {
    CWindow w;
    SWindowLayout l = Layout(100, 50, 3, 10, 3);
    l.cursor = 1;
    w.SetLayout(&l);
    AddWindow(&w, 0, 0);
    SetCursorPosition(0, 0);
    int calls = 0, item = -9;
    // The lambda captures nothing, so it reaches this test's locals through static pointers. They
    // have to be set before Open, which already makes the callback.
    static int* s_calls;
    static int* s_item;
    s_calls = &calls;
    s_item = &item;
    w.m_pfnCursorChange = [](int, int it, CWindow*) {
        ++*s_calls;
        *s_item = it;
    };
    w.Open(true, false);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(item, 1);
    EXPECT_TRUE(w.m_wFlags & CWND_GLIDE);
    // This is the place the glide is heading for, not where the pointer is now. Vertically it is
    // the window's top, the border, one whole line for item 0 and half a line to the middle of
    // item 1.
    const POINT p = w.GetCursorPoint();
    EXPECT_EQ(p.x, 100 + 16 + 8 * GetFontPixelSize(2) / 2);
    EXPECT_EQ(p.y, 50 + 16 + w.m_nLineHeight + w.m_nLineHeight / 2);
    // Moving the start back by the full duration ends the glide without waiting for real time to
    // pass.
    w.m_dwGlideStart -= GLIDE_MS; // the ease is over
    w.Move();
    EXPECT_FALSE(w.m_wFlags & CWND_GLIDE);
    EXPECT_EQ(g_MouseCursor.m_nX, p.x);
    EXPECT_EQ(g_MouseCursor.m_nY, p.y);
}

// ---- Surfaces and drawing ----

TEST_F(WindowTest, WideTextSurfaceUsesTwoTilesAndUploadsOnlyWhenDirty) {
    CWindow w;
    SWindowLayout l = Layout(10, 20, 3, 2, 1);
    w.SetLayout(&l);
    // Tiles are 256 pixels wide, so 300 pixels need a second one, while a height of 60 fits in a
    // single row.
    w.m_nTextWidth = 300; // 300 x 60 pixels of text
    w.m_nTextHeight = 60;
    // With the shadow on, the text would be drawn twice and the quad count would no longer equal
    // the tile count.
    w.m_bTextShadow = 0;
    ASSERT_TRUE(w.CreateSurface());
    ASSERT_EQ(w.m_nTileCount, 2);
    WORD* bits = w.LockSurface();
    ASSERT_NE(bits, nullptr);
    // The lock pitch counts pixels, not bytes, since it indexes a WORD pointer. Column 270 is 270
    // - 256 = 14 in the second tile.
    bits[w.m_nLockPitch * 5 + 270] = 0xF123; // pixel (270, 5): tile 1 at (14, 5)
    w.UnlockSurface();
    // The flag is added rather than assigned, so a dirty mark left by CreateSurface survives and
    // the first blit uploads the text.
    w.m_wFlags |= CWND_OPEN;
    w.BlitContents(26, 36);
    ASSERT_EQ(rec.m_Quads.size(), 2u);
    const SWindowQuad& q = rec.m_Quads[1];
    EXPECT_EQ(q.kind, WTEX_TILE);
    // The second tile shows only the remaining 300 - 256 = 44 pixels, so both its width and its
    // texture range are cut to that.
    EXPECT_FLOAT_EQ(q.x1 - q.x0, 44.0f);
    EXPECT_FLOAT_EQ(q.u1, 44.0f / 256.0f);
    EXPECT_FLOAT_EQ(q.x0, 26 + 256 - 0.5f);
    EXPECT_FLOAT_EQ(q.v1, 60.0f / 256.0f);
    const WORD* tile = GetMemoryTileBits(w.m_ppTiles[1]);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile[5 * 256 + 14], 0xF123);
    EXPECT_FALSE(w.m_wFlags & CWND_DIRTY);

    w.LockSurface()[w.m_nLockPitch * 5 + 270] = 0; // not dirty: the tile keeps its copy
    w.UnlockSurface();
    w.BlitContents(26, 36);
    EXPECT_EQ(tile[5 * 256 + 14], 0xF123);
    w.ReleaseSurface();
    EXPECT_EQ(w.m_ppTiles, nullptr);
    EXPECT_EQ(w.m_pTextSurface, nullptr);
}

TEST_F(WindowTest, ShadowIsDrawnFirstInBlackOnePixelOff) {
    CWindow w;
    SWindowLayout l = Layout(0, 0, 1, 8, 1);
    w.SetLayout(&l);
    w.m_dwColor = 0x80FFFFFF;
    ASSERT_TRUE(w.CreateSurface());
    w.BlitContents(16, 16);
    ASSERT_EQ(rec.m_Quads.size(), 2u);
    // The shadow takes its alpha from the window colour, so it fades together with the text.
    EXPECT_EQ(rec.m_Quads[0].colour[0], 0x80000000u);
    EXPECT_FLOAT_EQ(rec.m_Quads[0].x0, rec.m_Quads[1].x0 + 1);
    EXPECT_EQ(rec.m_Quads[1].colour[0], 0x80FFFFFFu);
}

TEST_F(WindowTest, FrameGrowsOutOfTheOriginRectangle) {
    CWindow w;
    SWindowLayout l = Layout(100, 80, 2, 10, 1);
    w.SetLayout(&l);
    w.m_wFlags = CWND_ANIMATE | CWND_OPENING;
    // The layout names no origin, so at fraction 0 the nine pieces collapse into the window's top
    // left corner.
    w.m_fFadeFraction = 0.0f;
    w.DrawFrame();
    ASSERT_EQ(rec.m_Quads.size(), 9u);
    for (const SWindowQuad& q : rec.m_Quads) {
        EXPECT_FLOAT_EQ(q.x0, 100.0f);
        EXPECT_FLOAT_EQ(q.x1, 100.0f);
        EXPECT_FLOAT_EQ(q.y1, 80.0f);
    }
    rec.m_Quads.clear();
    w.m_fFadeFraction = 1.0f;
    w.DrawFrame();
    // The pieces run row by row: 4 is the middle, as wide as the text, and 8 is the bottom right
    // corner, which must end at the window's outer size.
    EXPECT_FLOAT_EQ(rec.m_Quads[8].x1, 100.0f + w.m_nWidth);
    EXPECT_FLOAT_EQ(rec.m_Quads[8].y1, 80.0f + w.m_nHeight);
    EXPECT_FLOAT_EQ(rec.m_Quads[0].u0, 48.0f / 256); // style 1
    EXPECT_FLOAT_EQ(rec.m_Quads[4].x1 - rec.m_Quads[4].x0, (float)w.m_nTextWidth);
}

TEST_F(WindowTest, ScrollBarTrackAndThumb) {
    CWindow w;
    SWindowLayout l = Layout(50, 40, 5, 10, 10);
    w.SetLayout(&l);
    // A fixed line height makes the numbers exact: 5 rows * 16 = 80 for the track, and half of
    // that for the thumb because 5 of 10 items are visible.
    w.m_nLineHeight = 16;
    SScrollBar sb;
    ASSERT_TRUE(GetScrollBar(&w, &sb));
    EXPECT_EQ(sb.track, 80);
    EXPECT_EQ(sb.thumb, 40);
    // 5 is the last scroll position for 10 items in 5 rows, so the thumb starts 80 * 5 / 10 = 40
    // down and touches the end of the track.
    w.m_nScrollTop = 5;
    w.DrawScrollBar();
    ASSERT_EQ(rec.m_Quads.size(), 6u);
    // The thumb's last piece ends at the bottom of the track's middle.
    EXPECT_FLOAT_EQ(rec.m_Quads[5].y1, 40 + 16 + 40 + 40.0f);
    EXPECT_FLOAT_EQ(rec.m_Quads[1].y1 - rec.m_Quads[1].y0, 80.0f);
    EXPECT_FLOAT_EQ(rec.m_Quads[3].u1, 16.0f / 256);

    w.m_nItems = 5; // everything visible: no bar
    rec.m_Quads.clear();
    w.DrawScrollBar();
    EXPECT_TRUE(rec.m_Quads.empty());
}

TEST_F(WindowTest, BandSegments) {
    // The parts add up to the width plus 4. The middle stays at 4 while the ends share the width,
    // as in 11 = 5 + 6; once the ends reach 24 the middle grows, as in 50 - 48 + 4 = 6. Below 4
    // nothing is drawn.
    struct {
        int width, left, middle, right;
    } cases[] = {{3, 0, 0, 0}, {4, 2, 4, 2}, {11, 5, 4, 6}, {48, 24, 4, 24}, {50, 24, 6, 24}};
    for (auto c : cases) {
        int l, m, r;
        CWindow::GetBandSegments(c.width, &l, &m, &r);
        EXPECT_EQ(l, c.left) << c.width;
        EXPECT_EQ(m, c.middle) << c.width;
        EXPECT_EQ(r, c.right) << c.width;
    }
}

TEST_F(WindowTest, SetTextSplitsLinesAndRefusesOverflow) {
    CWindow w;
    // The string holds a backslash and an n, not a newline, so SetText itself has to split it. An
    // unknown escape such as the \x below vanishes together with its letter.
    w.SetText("A\\nB");
    EXPECT_EQ(w.m_nItems, 2);
    EXPECT_STREQ(w.m_ppItems[0], "A");
    EXPECT_STREQ(w.m_ppItems[1], "B");
    EXPECT_EQ(w.m_nLastResult, -1);
    w.SetText("A\\xB");
    EXPECT_EQ(w.m_nItems, 1);
    EXPECT_STREQ(w.m_ppItems[0], "AB");
    std::string big(1100, 'x');
    w.SetText("%s", big.c_str()); // too long: nothing changes
    EXPECT_STREQ(w.m_ppItems[0], "AB");
}

TEST_F(WindowTest, IconsAreCopiedClippedAndRefusedOutside) {
    static WORD sheet[256 * 256];
    // Each cell is filled with its own number, row * 16 + column, under full alpha. Icon 0x25 is
    // thus row 2, column 5, and a copied pixel tells which icon it came from.
    for (int i = 0; i < 256 * 256; ++i)
        sheet[i] = WORD(0xF000 | (i / 256 / 16 * 16 + i % 256 / 16)); // icon number per cell
    SetWindowSkinImage(WINDOW_SKIN_ICONS, sheet);
    std::vector<WORD> px(40 * 30, 0);
    STextBits b{px.data(), 40, 40, 30};
    DrawIconWork(b, 30, 20, 0x25); // clipped at the right and bottom
    EXPECT_EQ(px[20 * 40 + 30], 0xF025);
    EXPECT_EQ(px[29 * 40 + 39], 0xF025);
    DrawIconWork(b, 40, 0, 1); // outside: nothing
    DrawIconWork(b, -1, 0, 1);
    int drawn = 0;
    for (WORD p : px)
        drawn += p != 0;
    // From (30, 20) only 10 columns and 10 rows remain on the 40 x 30 surface. Any further pixel
    // would have come from the two refused calls or from wrapping into the next row.
    EXPECT_EQ(drawn, 10 * 10);
    SetWindowSkinImage(WINDOW_SKIN_ICONS, nullptr);
}

// A blended icon: channel p + trunc((t / d - p) * a), alpha p + trunc((t - p) * a), d = 2 with
// the halve flag; a clear icon pixel leaves the surface as it was.
TEST(Icons, BlendedIconPixels) {
    // For 0x8FFF over 0xF000 the weight is 8/15: each colour channel becomes trunc(15 * 8/15) = 8
    // and alpha 15 + trunc(-7 * 8/15) = 15 - 3 = 12, giving 0xC888. Rounding down instead of
    // towards zero would give 0xB888.
    struct {
        WORD icon, surface;
        int halve;
        WORD want;
    } cases[] = {
        {0x8FFF, 0x0000, 0, 0x4888}, // half-covered white over an empty surface
        {0x8FFF, 0xF000, 0, 0xC888}, // over opaque black
        {0xFFFF, 0xF000, 1, 0xF777}, // opaque white, halved
        {0xFFFF, 0xF000, 0, 0xFFFF}, {0x0FFF, 0x9123, 0, 0x9123}, // clear
        {0xF8A4, 0x0000, 1, 0xF452},
    };
    static WORD image[256 * 256];
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.icon << " over " << c.surface);
        std::fill(std::begin(image), std::end(image), WORD(0));
        // The rest of the image is clear, so exactly one pixel may change. Source pixel (5, 3) of
        // the cell, drawn at (2, 1), lands at (7, 4).
        image[(32 + 3) * 256 + 48 + 5] = c.icon; // cell (3, 2) of the image, pixel (5, 3)
        std::vector<WORD> px(24 * 24, c.surface);
        STextBits b{px.data(), 24, 24, 24};
        DrawIconWorkEx(b, image, 48, 32, 2, 1, c.halve);
        EXPECT_EQ(px[(1 + 3) * 24 + 2 + 5], c.want);
        EXPECT_EQ(px[1 * 24 + 2], c.surface) << "a clear pixel of the cell";
    }
}
