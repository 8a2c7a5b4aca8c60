/*
 * Drives a scrolling list window without a real screen or sound device and checks what each key,
 * click and pointer position does to its scroll top, cursor row, flags and result code. The
 * fixture builds an open list at (100, 100), and a spy subclass records the sound numbers and key
 * repeat resets the window asks for. Input reaches the list either straight through ProcessInput
 * or through ListWindowInputStep, which reads the global button and pointer state, so tests that
 * set those globals put them back to 0. Drawing is checked from the quads the fixture's renderer
 * records.
 */
#include "window_fixture.h"
#include "core/input.h"
#include "core/mouse_cursor.h"
#include "ui/list_window.h"
#include <algorithm>
#include <vector>

namespace {

// PlayResultSound stores the mapped sound number and does not call the base, while ResetKeyRepeat
// counts the call and then still runs the base version, so input behaves as in a plain list.
struct CSpyList : CListWindow {
    std::vector<int> sounds;
    int resets = 0;
    void PlayResultSound(int result, BYTE decideSound) override {
        sounds.push_back(ListResultSound(result, decideSound));
    }
    void ResetKeyRepeat() override {
        ++resets;
        CListWindow::ResetKeyRepeat();
    }
};

class ListWindowTest : public WindowTest {
  protected:
    // An open list of items in rows rows at (100, 100), width 20.
    void Make(CSpyList& w, int items, int rows, int* enable = nullptr) {
        // The array is static because the layout is handed a pointer to it and the list reads the
        // names after Make has returned. It holds ten names, so items must not exceed 10.
        static char* names[] = {(char*)"a", (char*)"b", (char*)"c", (char*)"d", (char*)"e",
                                (char*)"f", (char*)"g", (char*)"h", (char*)"i", (char*)"j"};
        SWindowLayout l{100, 100, rows, 20, items, 0, 0, 0, names, enable};
        w.SetLayout(&l);
        AddWindow(&w, 0, 1);
        w.Open(false, false);
        // The flags are assigned, not or-ed, which drops whatever AddWindow and Open set. Both
        // bits matter: a window with CWND_OPENING alone refuses input.
        w.m_wFlags = CWND_OPENING | CWND_OPEN;
        w.m_nCursor = 0;
    }
    // Screen point on row r of the text area.
    static POINT Row(const CListWindow& w, int r) {
        // The text starts 16 pixels inside the window, so x + 20 is 4 pixels into it, and the
        // extra 2 in y keeps the point inside row r instead of on its edge.
        return POINT{(int)w.m_fX + 20, (int)w.m_fY + 16 + r * w.m_nLineHeight + 2};
    }
};

} // namespace

TEST_F(ListWindowTest, MovesScrollAndWrap) {
    CSpyList w;
    Make(w, 5, 3);
    // Each step goes on from the state the one before left, so the order matters. With 5 items in
    // 3 rows the last scroll top is 2: moving down at top 2, row 2 (item 4) wraps to top 0, row 0,
    // and moving up from there wraps back. A page move keeps the row while the top can still
    // change; at the bottom it sends the cursor to the last row instead.
    struct {
        void (CListWindow::*move)();
        int top, row;
    } steps[] = {
        {&CListWindow::MoveDown, 0, 1}, {&CListWindow::MoveDown, 0, 2},
        {&CListWindow::MoveDown, 1, 2}, {&CListWindow::MoveDown, 2, 2},
        {&CListWindow::MoveDown, 0, 0}, {&CListWindow::MoveUp, 2, 2},
        {&CListWindow::MoveUp, 2, 1},   {&CListWindow::PageUp, 0, 1},
        {&CListWindow::PageDown, 2, 1}, {&CListWindow::PageDown, 2, 2},
        {&CListWindow::MoveLeft, 0, 2}, // one column: a page up
    };
    int i = 0;
    for (auto s : steps) {
        (w.*s.move)();
        EXPECT_EQ(w.m_nScrollTop, s.top) << "step " << i;
        EXPECT_EQ(w.m_nCursor, s.row) << "step " << i;
        ++i;
    }

    CSpyList two;
    Make(two, 2, 3);
    two.MoveUp();
    // The wrap goes to the last item, row 1, not to the empty third row, and the top stays 0
    // because everything fits.
    EXPECT_EQ(two.m_nCursor, 1);
    EXPECT_EQ(two.m_nScrollTop, 0);
    two.m_nCursor = -1; // no cursor: every move starts at row 0
    two.MoveDown();
    EXPECT_EQ(two.m_nCursor, 0);
    two.PageDown(); // fewer items than rows
    EXPECT_EQ(two.m_nCursor, 1);
}

// Moving the cursor between visible rows leaves the drawn text as it is, so only the column change
// may ask for a redraw.
TEST_F(ListWindowTest, ScrollAndColumnChangesMarkTheContentsDirty) {
    CSpyList w;
    Make(w, 5, 3);
    w.m_nColumnCount = 3;
    w.m_wFlags &= ~CWND_DIRTY;
    w.MoveDown();
    EXPECT_FALSE(w.m_wFlags & CWND_DIRTY);
    w.MoveLeft(); // column 0 wraps to the last
    EXPECT_EQ(w.m_nColumn, 2);
    // The column change also takes the cursor from row 1, where MoveDown had put it, back to row
    // 0.
    EXPECT_EQ(w.m_nCursor, 0);
    EXPECT_TRUE(w.m_wFlags & CWND_DIRTY);
    w.MoveRight();
    EXPECT_EQ(w.m_nColumn, 0);
}

// Opposite directions cancel out, and a vertical move goes before a horizontal one: up with right
// ends on row 0, while up, down and left together leave just the left.
TEST_F(ListWindowTest, DirectionBitsPickOneMove) {
    struct {
        DWORD pulses;
        int row; // from row 1 of 5 items in 5 rows
        int result;
    } cases[] = {
        {BTN_UP, 0, LIST_MOVED},
        {BTN_DOWN, 2, LIST_MOVED},
        {BTN_UP | BTN_DOWN, 1, LIST_NOTHING}, // the mouse decides: pointer on row 1
        {BTN_UP | BTN_RIGHT, 0, LIST_MOVED},
        {BTN_UP | BTN_DOWN | BTN_LEFT, 0, LIST_MOVED}, // left: page up to row 0
        {BTN_WHEEL_DOWN, 2, LIST_MOVED},
        {BTN_WHEEL_UP, 0, LIST_MOVED},
    };
    for (auto c : cases) {
        CSpyList w;
        Make(w, 5, 5);
        w.m_nCursor = 1;
        // The pointer rests on the starting row, so an end on row 0 or 2 can only come from the
        // buttons.
        const POINT p = Row(w, 1);
        EXPECT_EQ(w.ProcessInput(c.pulses, p.x, p.y), c.result) << std::hex << c.pulses;
        EXPECT_EQ(w.m_nCursor, c.row) << std::hex << c.pulses;
    }
}

TEST_F(ListWindowTest, DecideCancelAndDisabledItems) {
    // A zero entry disables the item of the same index, here item 1.
    int enable[5] = {1, 0, 1, 1, 1};
    CSpyList w;
    Make(w, 5, 3, enable);
    POINT p = Row(w, 2);
    EXPECT_EQ(w.ProcessInput(BTN_DECIDE, p.x, p.y), 0); // the cursor row before the mouse moved
    EXPECT_EQ(w.m_nLastResult, 0);
    EXPECT_EQ(w.m_Action.code, LIST_ACTION_DECIDE);
    w.ProcessInput(0, p.x, p.y); // hover: the mouse puts the cursor on row 2
    EXPECT_EQ(w.m_nCursor, 2);
    p = Row(w, 1);
    // This call without buttons is needed to bring the cursor to row 1 first, since a decide takes
    // the row the cursor had before the pointer was followed.
    w.ProcessInput(0, p.x, p.y);
    EXPECT_EQ(w.ProcessInput(BTN_DECIDE, p.x, p.y), LIST_DISABLED);
    EXPECT_EQ(w.m_Action.code, LIST_ACTION_DISABLED);

    // The pointer off every row: no cursor, decide gives nothing.
    w.ProcessInput(0, 0, 0);
    EXPECT_EQ(w.m_nCursor, -1);
    EXPECT_TRUE(w.m_wFlags & CWND_NOCURSOR);
    EXPECT_EQ(w.ProcessInput(BTN_DECIDE, 0, 0), LIST_NOTHING);

    // Not ready: inactive, re-opening or not open.
    for (WORD f : {WORD(CWND_OPEN | CWND_INACTIVE), WORD(CWND_OPEN | CWND_REOPEN), CWND_OPENING}) {
        w.m_wFlags = f;
        // Cancel is sent because a decide without a cursor row gives LIST_NOTHING anyway and would
        // not show that the flags block the input.
        EXPECT_EQ(w.ProcessInput(BTN_CANCEL, 0, 0), LIST_NOTHING);
    }
}

TEST_F(ListWindowTest, InputStepFoldsResultsAndPlaysTheirSounds) {
    CSpyList w;
    Make(w, 5, 3);
    w.m_bCancelAllowed = 0;
    // The input step takes its buttons from this global, not from a parameter, so it is set before
    // each step.
    g_dwButtonTrig = BTN_CANCEL;
    EXPECT_EQ(ListWindowInputStep(&w, 0), LIST_NOTHING);
    EXPECT_EQ(w.resets, 1); // the hook ran all the same
    g_dwButtonTrig = BTN_CANCEL;
    EXPECT_EQ(ListWindowInputStep(&w, 1), LIST_CANCEL);
    g_dwButtonTrig = BTN_DOWN;
    EXPECT_EQ(ListWindowInputStep(&w, 1), LIST_NOTHING); // -5 folds to -1
    g_dwButtonTrig = 0;
    // One entry per step: a step with no result still passes through the hook and records 0,
    // cancel records 2, and the move records 4 although the caller was told LIST_NOTHING.
    EXPECT_EQ(w.sounds, (std::vector<int>{0, 2, 4}));

    // decideSound counts only for a chosen item: result 3 gives 1 or 0 along with it, while -4
    // gives 1 even when it is 0.
    struct {
        int result;
        BYTE decideSound;
        int se;
    } table[] = {{3, 1, 1}, {3, 0, 0}, {-1, 1, 0}, {-2, 1, 2}, {-3, 1, 3}, {-4, 0, 1}, {-5, 1, 4}};
    for (auto t : table)
        EXPECT_EQ(ListResultSound(t.result, t.decideSound), t.se) << t.result;
}

TEST_F(ListWindowTest, PendingPageSwitchesByDecide) {
    CSpyList w;
    Make(w, 5, 3);
    w.m_nColumnCount = 3;
    w.m_nPendingPage = 2;
    const POINT p = Row(w, 0);
    EXPECT_EQ(w.ProcessInput(BTN_DECIDE, p.x, p.y), LIST_HANDLED);
    EXPECT_EQ(w.m_nColumn, 2);
    // Switching the page leaves no cursor row, so the test sets one again below; without it the
    // second decide would find nothing to choose.
    EXPECT_EQ(w.m_nCursor, -1);
    w.m_nPageSwitchDisabled = 1;
    w.m_nCursor = 1;
    // With page switching disabled the same decide picks the cursor's item, 1, instead of a page.
    EXPECT_EQ(w.ProcessInput(BTN_DECIDE, p.x, p.y), 1);
}

TEST_F(ListWindowTest, ClickAreasAndScrollBarClicks) {
    CSpyList w;
    Make(w, 10, 5);
    const int barX = (int)w.m_fX + 16 + w.m_nTextWidth + 4;
    EXPECT_EQ(w.ClickArea(Row(w, 0)), LIST_AREA_TEXT);
    EXPECT_EQ(w.ClickArea(POINT{barX, (int)w.m_fY + 20}), LIST_AREA_SCROLL);
    EXPECT_EQ(w.ClickArea(POINT{0, 0}), LIST_AREA_OTHER);

    // Below the thumb: a page down, -4 (sound 1), -1 from the input step.
    const int below = (int)w.m_fY + 16 + w.m_nTextHeight - 2;
    // The input step reads the pointer from this global, unlike ProcessInput, which gets it as
    // arguments.
    g_ptLastCursor = POINT{barX, below};
    g_dwButtonTrig = BTN_MOUSE_DECIDE;
    w.sounds.clear();
    EXPECT_EQ(ListWindowInputStep(&w, 1), LIST_NOTHING);
    // Ten items in 5 rows allow scroll tops 0 to 5, so one page down already reaches the end. The
    // thumb is then at the bottom, and the click near the top of the track pages up again.
    EXPECT_EQ(w.m_nScrollTop, 5);
    EXPECT_EQ(w.sounds, std::vector<int>{1});
    EXPECT_EQ(w.ProcessInput(BTN_MOUSE_DECIDE, barX, (int)w.m_fY + 17), LIST_HANDLED);
    EXPECT_EQ(w.m_nScrollTop, 0);
    g_dwButtonTrig = 0;

    // On the thumb: a drag that follows the pointer until the button is up.
    EXPECT_EQ(w.ProcessInput(BTN_MOUSE_DECIDE, barX, (int)w.m_fY + 30), LIST_NOTHING);
    ASSERT_TRUE(w.m_Drag.dragging);
    // During a drag the scroll bar owns the pointer wherever it is, even outside the window.
    EXPECT_EQ(w.ClickArea(POINT{0, 0}), LIST_AREA_SCROLL);
    SScrollBar sb;
    ASSERT_TRUE(GetScrollBar(&w, &sb));
    g_dwButtonHold = BTN_MOUSE_LEFT;
    // The thumb's free travel, track minus thumb, is shared among 5 scroll steps, so three fifths
    // of it below the grab point at y + 30 gives top 3. The later point at y + 400 is far past the
    // track and is held at 5.
    w.ProcessInput(0, barX, (int)w.m_fY + 30 + (sb.track - sb.thumb) / 5 * 3);
    EXPECT_EQ(w.m_nScrollTop, 3);
    w.ProcessInput(0, barX, (int)w.m_fY + 400);
    EXPECT_EQ(w.m_nScrollTop, 5);
    // Releasing the button ends the drag only at the next ProcessInput call, which sees the hold
    // bit gone.
    g_dwButtonHold = 0;
    w.ProcessInput(0, barX, (int)w.m_fY + 400);
    EXPECT_FALSE(w.m_Drag.dragging);
}

TEST_F(ListWindowTest, NoDragWhenTheThumbFillsTheTrack) {
    CSpyList w;
    Make(w, 3, 2); // 2 rows of 3 items: the 32-pixel minimum thumb is as long as the track
    // Two rows of 16 pixels make a 32-pixel track, equal to the minimum thumb, so the free travel
    // that a drag divides by is 0.
    w.m_nLineHeight = 16;
    SScrollBar sb;
    ASSERT_TRUE(GetScrollBar(&w, &sb));
    ASSERT_LE(sb.track, sb.thumb);
    const int barX = (int)w.m_fX + 16 + w.m_nTextWidth + 4;
    EXPECT_EQ(w.ProcessInput(BTN_MOUSE_DECIDE, barX, (int)w.m_fY + 20), LIST_NOTHING);
    EXPECT_FALSE(w.m_Drag.dragging);
    w.m_Drag.dragging = 1; // a drag left over from before: ends without dividing by zero
    g_dwButtonHold = BTN_MOUSE_LEFT;
    EXPECT_EQ(w.ProcessInput(0, barX, (int)w.m_fY + 200), LIST_NOTHING);
    EXPECT_EQ(w.m_nScrollTop, 0);
    g_dwButtonHold = 0;
}

TEST_F(ListWindowTest, CursorBarAndDisabledItemsDraw) {
    int enable[3] = {1, 0, 1};
    CSpyList w;
    Make(w, 3, 3, enable);
    w.m_nCursor = 1;
    w.m_wFlags |= CWND_DIRTY;
    w.Draw();
    int highlights = 0;
    // The cursor bar is the untextured quad in this colour. Counting the matches matters, because
    // the position checks inside the loop would pass unseen if no bar were drawn.
    for (const SWindowQuad& q : rec.m_Quads)
        if (q.kind == WTEX_NONE && q.colour[0] == 0x884444FF) {
            ++highlights;
            EXPECT_FLOAT_EQ(q.y0, 100 + 16 + (float)w.m_nLineHeight);
            EXPECT_FLOAT_EQ(q.x0, 112);
        }
    EXPECT_EQ(highlights, 1);
    rec.m_Quads.clear();
    w.m_nCursor = 3; // past the items: no bar
    w.Draw();
    for (const SWindowQuad& q : rec.m_Quads)
        EXPECT_NE(q.kind, WTEX_NONE);
}

// A draw scale shrinks the frame, the text tiles and the cursor bar about the window's corner,
// and the pointer is measured back through it.
TEST_F(ListWindowTest, DrawScaleShrinksFrameTextAndBarAboutTheCorner) {
    CSpyList w;
    Make(w, 3, 3);
    w.m_nCursor = 1;
    // The minimums start huge and the maximums hugely negative, so the first matching quad
    // replaces them; a result still at 1e9 means that nothing of that kind was drawn.
    struct SExtent {
        float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f, tileX = 1e9f, tileY = 1e9f;
        float barX = 0, barY = 0, barX1 = 0;
    };
    auto draw = [&] {
        // Quads left from an earlier draw would mix two scales in one extent.
        rec.m_Quads.clear();
        w.m_wFlags |= CWND_DIRTY;
        w.Draw();
        SExtent e;
        for (const SWindowQuad& q : rec.m_Quads) {
            if (q.kind == WTEX_SKIN && q.index == WINDOW_SKIN_FRAME) {
                e.x0 = std::min(e.x0, q.x0), e.y0 = std::min(e.y0, q.y0);
                e.x1 = std::max(e.x1, q.x1), e.y1 = std::max(e.y1, q.y1);
            }
            if (q.kind == WTEX_TILE)
                e.tileX = std::min(e.tileX, q.x0), e.tileY = std::min(e.tileY, q.y0);
            if (q.kind == WTEX_NONE && q.colour[0] == 0x884444FF)
                e.barX = q.x0, e.barY = q.y0, e.barX1 = q.x1;
        }
        return e;
    };
    // The unscaled draw is the baseline that the scaled bar width is compared with.
    const SExtent one = draw();
    EXPECT_FLOAT_EQ(one.x0, 100);
    EXPECT_FLOAT_EQ(one.x1, 100 + (float)w.m_nWidth);
    EXPECT_FLOAT_EQ(one.y1, 100 + (float)w.m_nHeight);
    EXPECT_EQ(w.ItemAtPoint(Row(w, 2)), 2);

    w.m_fDrawScale = 0.8f;
    const SExtent s = draw();
    EXPECT_FLOAT_EQ(s.x0, 100);
    EXPECT_FLOAT_EQ(s.y0, 100);
    EXPECT_FLOAT_EQ(s.x1, 100 + 0.8f * (float)w.m_nWidth);
    EXPECT_FLOAT_EQ(s.y1, 100 + 0.8f * (float)w.m_nHeight);
    EXPECT_NEAR(s.tileX, 100 + 16 * 0.8f - 0.5f, 0.01f)
        << "the text tiles, half-pixel offset aside";
    EXPECT_NEAR(s.tileY, 100 + 16 * 0.8f - 0.5f, 0.01f);
    // The bar starts 12 pixels inside the window at full size, so at 0.8 it starts at 100 + 9.6 =
    // 109.6.
    EXPECT_NEAR(s.barX, 100 + 12 * 0.8f, 0.01f);
    EXPECT_NEAR(s.barY, 100 + (16 + (float)w.m_nLineHeight) * 0.8f, 0.01f);
    EXPECT_NEAR(s.barX1 - s.barX, (one.barX1 - one.barX) * 0.8f, 0.01f);
    // the pointer: the drawn row 2 is row 2; where row 2 was at full size is past the items
    const int lh = w.m_nLineHeight;
    EXPECT_EQ(w.ItemAtPoint(POINT{100 + 16, 100 + (int)((16 + 2 * lh + lh / 2) * 0.8f)}), 2);
    // Measured back through the scale, this y lies (14 + 3 * lh) / 0.8 below the corner, which is
    // past the end of row 2 at 16 + 3 * lh.
    EXPECT_EQ(w.ItemAtPoint(POINT{100 + 20, 100 + 16 + 3 * lh - 2}), -1);
    const POINT c = w.GetCursorPoint();
    EXPECT_LT(c.y, 100 + (16 + 2 * lh) * 0.8f) << "the pointer target on the drawn row 1";
    EXPECT_GE(c.y, 100 + (16 + lh) * 0.8f);
    EXPECT_FALSE(w.HitTest(POINT{100 + w.m_nWidth - 4, 100 + 20})) << "right of the drawn frame";
    EXPECT_TRUE(w.HitTest(POINT{100 + (int)(w.m_nWidth * 0.8f) - 4, 100 + 20}));
}
