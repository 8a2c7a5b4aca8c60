/*
 * Runs a scrolling list window: input moves the cursor and scroll position, and the drawing
 * follows them. ListWindowInputStep passes the trigger bits and pointer to ProcessInput, which
 * tries a running drag, cancel, a scroll bar click and the decision in that order and leaves the
 * rest to MoveCursor. m_nCursor is a visible row, -1 for none, and m_nScrollTop + m_nCursor is the
 * item index. A result of 0 or more is a decided item; the LIST_ codes are the other outcomes.
 * DrawContents redraws the text only while CWND_DIRTY is set.
 */
#include "ui/list_window.h"
#include "core/frame_timer.h"
#include "core/globals.h"
#include "core/input.h"
#include "core/mouse_cursor.h"
#include "core/sound_effect.h"
#include "platform/win32.h"
#include "ui/window_surface.h"
#include <algorithm>
#include <cmath>

// Only a changed scroll position or column needs the text redrawn; the cursor bar is drawn over it
// afresh in each Draw.
template <class F> void CListWindow::Moved(F move) {
    const int top = m_nScrollTop, column = m_nColumn;
    move();
    if (top != m_nScrollTop || column != m_nColumn) m_wFlags |= CWND_DIRTY;
}

// Converts screen to text-area pixels. The scale is undone before the 16-pixel border comes off,
// so the border scales too: 100 pixels from the window edge at scale 2 gives 50 - 16 = 34.
void CListWindow::ToText(POINT pt, int* px, int* py) const {
    *px = ScreenToVirtualX(pt.x) - (int)m_fX;
    *py = ScreenToVirtualY(pt.y) - (int)m_fY;
    if (m_fDrawScale != 1.0f && m_fDrawScale > 0.0f)
        *px = (int)std::floor(*px / m_fDrawScale), *py = (int)std::floor(*py / m_fDrawScale);
    *px -= 16;
    *py -= 16;
}

void CListWindow::Input() {
    // Both bits have to be set; until then m_nLastResult keeps its old value.
    if ((m_wFlags & (CWND_OPENING | CWND_OPEN)) != (CWND_OPENING | CWND_OPEN)) return;
    m_nLastResult = ListWindowInputStep(this, m_bCancelAllowed);
}

void CListWindow::Draw() {
    DrawFrame();
    CreateTextSurface();
    DrawContents();
    UnlockSurface();
    BlitContents(m_fX + 16, m_fY + 16);
    DrawCursorBar();
    DrawScrollBar();
    DrawCursorIcon();
}

void CListWindow::DrawContents() {
    if (!(m_wFlags & CWND_DIRTY) || !m_ppItems) return;
    LockSurface();
    ClearSurface();
    for (int i = 0; i < m_nRows; ++i) {
        const int n = m_nScrollTop + i;
        if (n < 0 || n >= m_nItems || !m_ppItems[n]) break;
        DrawLine(0, i, m_ppItems[n], m_pEnable && m_pEnable[n] == 0 ? 6 : 0);
    }
}

void CListWindow::DrawCursorBar() {
    if (m_nCursor < 0 || m_nScrollTop + m_nCursor >= m_nItems || (m_wFlags & CWND_GLIDE)) return;
    const float y0 = m_fY + 16 + m_nTopMargin + (float)m_nCursor * m_nLineHeight;
    const float sx = (float)g_nScreenWidth / 640.0f, sy = (float)g_nScreenHeight / 480.0f;
    // The bar reaches 4 pixels past the text on both sides: 20 characters span x 16 to 176, the
    // bar 12 to 180.
    DrawHighlight((m_fX + 12) * sx, y0 * sy, (m_fX + 20 + m_nWidthChars * 8) * sx,
                  (y0 + m_nLineHeight) * sy);
}

void CListWindow::DrawCursorIcon() {
    if (!(m_wFlags & CWND_CURSORICON) || m_nLastResult < 0 || m_nLastResult >= m_nItems) return;
    // Slides one pixel every 100 ms and jumps back after the eighth step, a cycle of 0.8 seconds.
    const float f = (float)((g_FrameTimer.m_dwNow / 100) % 8);
    const float x = m_fX - 12 + f,
                y = m_fY + 18 + m_nTopMargin + (float)m_nLastResult * m_nLineHeight;
    AnimatedQuad(WTEX_SKIN, WINDOW_SKIN_ICONS, nullptr, x, y, x + 16, y + 16, 32 / 256.0f,
                 160 / 256.0f, 48 / 256.0f, 176 / 256.0f, m_dwColor, 1.0f);
}

int ListResultSound(int result, BYTE decideSound) {
    // 0 stands for no sound, so a decided item is silent when decideSound is off.
    if (result >= 0) return decideSound ? 1 : 0;
    switch (result) {
    case LIST_CANCEL:
        return 2;
    case LIST_DISABLED:
        return 3;
    case LIST_HANDLED:
        return 1;
    case LIST_MOVED:
        return 4;
    default:
        return 0;
    }
}

void CListWindow::PlayResultSound(int result, BYTE decideSound) {
    const int se = ListResultSound(result, decideSound);
    if (se) SoundEffectPlay(se, 1, 0, 0, 0);
}

void CListWindow::RestartRepeat(int code) {
    m_Action.time = timeGetTime();
    m_Action.count = 0;
    m_Action.armed = 1;
    // Code 0 restarts the timing but keeps the last action code.
    if (code) m_Action.code = code;
}

void CListWindow::StartKeyRepeat(int code) {
    RestartRepeat(code);
}

void CListWindow::ResetKeyRepeat() {
    RestartRepeat(0);
}

int CListWindow::GetCurrentItem() {
    // Scroll top 5 and cursor 2 give item 7. The sum is not checked against m_nItems here;
    // ProcessInput does that before it decides.
    return m_nCursor < 0 ? -1 : m_nScrollTop + m_nCursor;
}

bool CListWindow::IsPointInClient(POINT pt) {
    int px, py;
    ToText(pt, &px, &py);
    return px >= 0 && px < m_nTextWidth && py >= 0 && py < m_nTextHeight;
}

// Returns a visible row, not an item index. At line height 16 without a margin, y 40 is row 2;
// points in the top margin or below the last item give -1.
int CListWindow::ItemAtPoint(POINT pt) {
    int px, py;
    ToText(pt, &px, &py);
    py -= m_nTopMargin;
    if (px < 0 || px >= m_nTextWidth || py < 0 || m_nLineHeight <= 0) return -1;
    const int row = py / m_nLineHeight;
    return row < m_nRows && m_nScrollTop + row <= m_nItems - 1 ? row : -1;
}

int CListWindow::ClickArea(POINT pt) {
    if (m_Drag.dragging) return LIST_AREA_SCROLL;
    if (IsPointInClient(pt)) return LIST_AREA_TEXT;
    if (m_nRows >= m_nItems) return LIST_AREA_OTHER;
    int px, py;
    ToText(pt, &px, &py);
    if (m_wFlags & CWND_HSCROLL) {
        if (py >= m_nTextHeight && py < m_nTextHeight + 16 && px >= 0 && px < m_nTextWidth)
            return LIST_AREA_SCROLL;
    } else if (px >= m_nTextWidth && px < m_nTextWidth + 16 && py >= 0 && py < m_nTextHeight) {
        return LIST_AREA_SCROLL;
    }
    return LIST_AREA_OTHER;
}

bool CListWindow::MoveByDirection(DWORD pulses) {
    // 0 none, 1 up, 2 down, 3 right, 4 left, by the four direction bits.
    static const BYTE kMove[16] = {0, 1, 2, 0, 3, 1, 2, 3, 4, 1, 2, 4, 0, 1, 2, 0};
    // Vertical bits win over horizontal ones and opposite bits cancel; wheel and page keys count
    // only when the direction bits give no move.
    switch (kMove[pulses & BTN_DIRECTIONS]) {
    case 1:
        MoveUp();
        break;
    case 2:
        MoveDown();
        break;
    case 3:
        MoveRight();
        break;
    case 4:
        MoveLeft();
        break;
    default:
        if (pulses & BTN_WHEEL_UP)
            MoveUp();
        else if (pulses & BTN_WHEEL_DOWN)
            MoveDown();
        else if (pulses & BTN_PAGE_UP)
            PageUp();
        else if (pulses & BTN_PAGE_DOWN)
            PageDown();
        else
            return false;
    }
    m_wFlags |= CWND_KEYMOVE;
    return true;
}

void CListWindow::MoveUp() {
    Moved([&] {
        // A hidden cursor first appears on the top visible row without moving the list.
        if (m_nCursor < 0) {
            m_nCursor = 0;
        } else if (m_nCursor == 0 && m_nScrollTop > 0) {
            --m_nScrollTop;
        } else if (m_nCursor == 0) {
            if (m_nItems > m_nRows) {
                // Wraps to the end: 20 items in 8 rows give cursor 7 and scroll top 12, which is
                // item 19.
                m_nCursor = m_nRows - 1;
                m_nScrollTop = m_nItems - m_nRows;
            } else {
                m_nScrollTop = 0;
                m_nCursor = m_nItems - 1;
            }
        } else {
            --m_nCursor;
        }
    });
}

void CListWindow::MoveDown() {
    Moved([&] {
        if (m_nCursor < 0) {
            m_nCursor = 0;
        } else if (m_nCursor == m_nRows - 1) {
            // On the bottom row the list scrolls under the cursor until the last page, then wraps
            // to the first item.
            if (m_nScrollTop < m_nItems - m_nRows) {
                ++m_nScrollTop;
            } else {
                m_nScrollTop = 0;
                m_nCursor = 0;
            }
        } else if (m_nScrollTop + m_nCursor < m_nItems - 1) {
            ++m_nCursor;
        } else {
            // A list shorter than the window wraps at its last item, before the bottom row is
            // reached.
            m_nScrollTop = 0;
            m_nCursor = 0;
        }
    });
}

// A visible cursor keeps its row while the page moves; when the list is already at the top, it
// jumps to the first row instead.
void CListWindow::PageUp() {
    Moved([&] {
        if (m_nScrollTop > 0) {
            int top = m_nScrollTop - m_nRows;
            if (top < 0) {
                m_nPrevScrollTop = top; // so that the change is seen
                top = 0;
            }
            m_nScrollTop = top;
            if (m_nCursor < 0) m_nCursor = 0;
        } else {
            m_nCursor = 0;
        }
    });
}

void CListWindow::PageDown() {
    Moved([&] {
        const int maxTop = m_nItems - m_nRows;
        if (m_nItems < m_nRows) {
            m_nCursor = std::max(0, m_nItems - 1);
        } else if (m_nScrollTop == maxTop) {
            m_nCursor = m_nRows - 1;
        } else if (m_nCursor < 0) {
            m_nCursor = 0;
        } else if (maxTop < 0) {
            m_nScrollTop = 0;
            m_nCursor = m_nRows - 1;
        } else {
            // The last page stays full: 20 items in 8 rows go from scroll top 8 to 12, not 16.
            m_nScrollTop = std::min(m_nScrollTop + m_nRows, maxTop);
        }
    });
}

void CListWindow::MoveLeft() {
    // With fewer than two columns, left and right serve as page keys.
    if (m_nColumnCount < 2) return PageUp();
    Moved([&] {
        m_nColumn = m_nColumn <= 0 ? m_nColumnCount - 1 : m_nColumn - 1;
        m_nScrollTop = 0;
        m_nCursor = 0;
    });
}

void CListWindow::MoveRight() {
    if (m_nColumnCount < 2) return PageDown();
    Moved([&] {
        m_nColumn = m_nColumn + 1 >= m_nColumnCount ? 0 : m_nColumn + 1;
        m_nScrollTop = 0;
        m_nCursor = 0;
    });
}

void CListWindow::FollowPointer() {
    m_nFollowX = m_nPointerX, m_nFollowY = m_nPointerY;
    // ItemAtPoint is virtual, and the item list also notes a hovered tab in it, so the call
    // matters even when it returns -1.
    const int row = ItemAtPoint(POINT{m_nPointerX, m_nPointerY});
    if (row < 0) {
        m_wFlags |= CWND_NOCURSOR;
        m_nCursor = -1;
    } else {
        m_wFlags &= ~CWND_NOCURSOR;
        m_nCursor = row;
    }
}

int CListWindow::MoveCursor(DWORD pulses) {
    if (m_wFlags & (CWND_GLIDE | CWND_CLOSING)) return LIST_NOTHING;
    int result = LIST_NOTHING;
    if (MoveByDirection(pulses)) {
        if (m_nItems > 0) {
            POINT p = GetCursorPoint();
            SetCursorPosition(VirtualToScreenX(p.x), VirtualToScreenY(p.y));
            result = LIST_MOVED;
        }
        m_nFollowX = m_nPointerX, m_nFollowY = m_nPointerY;
    } else if (m_nPointerX != m_nFollowX || m_nPointerY != m_nFollowY) {
        // The pointer takes the cursor only when it has moved since it last did or since the
        // keys moved the cursor: a resting pointer (or a warp the desktop refused) leaves the
        // keys' row alone.
        FollowPointer();
    }
    // The move methods can leave the cursor on row 0 of an empty list.
    if (m_nItems <= 0) m_nCursor = -1;
    m_Action.code = LIST_ACTION_CURSOR;
    if (m_nColumn != m_nPrevColumn && m_pfnColumnChange)
        m_pfnColumnChange(m_nColumn, GetCurrentItem(), this);
    if ((m_nCursor != m_nPrevCursor || m_nPendingPage != m_nPrevPendingPage ||
         m_nScrollTop != m_nPrevScrollTop) &&
        m_pfnCursorChange)
        m_pfnCursorChange(m_nColumn, GetCurrentItem(), this);
    // Saved only after both comparisons; saving earlier would hide the change from the callbacks.
    m_nPrevScrollTop = m_nScrollTop;
    m_nPrevCursor = m_nCursor;
    m_nPrevPendingPage = m_nPendingPage;
    m_nPrevColumn = m_nColumn;
    return result;
}

// A left click on the scroll bar: a drag on the thumb, a page before or after it.
int CListWindow::ScrollBarClick() {
    SScrollBar sb;
    if (!GetScrollBar(this, &sb)) return LIST_NOTHING;
    const bool horizontal = (m_wFlags & CWND_HSCROLL) != 0;
    const float start = horizontal ? m_fX + 16 : m_fY + m_nTopMargin;
    // Start of the thumb: a 50-pixel thumb on a 200-pixel track at scroll top 4 of 10 lies 150 * 4
    // / 10 = 60 pixels along.
    const float a =
        (float)(sb.track - sb.thumb) * (float)m_nScrollTop / (float)sb.maxScroll + start - 0.5f;
    const float p =
        horizontal ? (float)ScreenToVirtualX(m_nPointerX) : (float)ScreenToVirtualY(m_nPointerY);
    const float end = a + (float)sb.thumb + (horizontal ? 0.0f : 32.0f);
    if (p >= a && p < end) {
        // A thumb as long as the track has nowhere to go.
        if (sb.track > sb.thumb) {
            m_Drag.startX = m_nPointerX;
            m_Drag.startY = m_nPointerY;
            // ProcessInput measures the whole drag from this start, so rounding doesn't add up
            // from call to call.
            m_Drag.startTop = m_nScrollTop;
            m_Drag.dragging = 1;
        }
        return LIST_NOTHING;
    }
    if (p >= end)
        m_nScrollTop = std::min(m_nScrollTop + m_nRows, sb.maxScroll);
    else
        m_nScrollTop = std::max(m_nScrollTop - m_nRows, 0);
    m_wFlags |= CWND_DIRTY;
    return LIST_HANDLED;
}

int CListWindow::ProcessInput(DWORD pulses, int px, int py) {
    if ((m_wFlags & (CWND_GLIDE | CWND_REOPEN | CWND_INACTIVE)) || !(m_wFlags & CWND_OPEN))
        return LIST_NOTHING;
    m_nPrevPointerX = m_nPointerX;
    m_nPrevPointerY = m_nPointerY;
    // Set before the branches below, since ScrollBarClick and FollowPointer read the pointer from
    // these fields.
    m_nPointerX = px;
    m_nPointerY = py;
    if (m_Drag.dragging) {
        SScrollBar sb;
        if (GetScrollBar(this, &sb) && sb.track > sb.thumb) {
            const int d = (m_wFlags & CWND_HSCROLL)
                              ? ScreenToVirtualX(px) - ScreenToVirtualX(m_Drag.startX)
                              : ScreenToVirtualY(py) - ScreenToVirtualY(m_Drag.startY);
            // With 150 free pixels on the track and maxScroll 10, a drag of 30 pixels moves the
            // list by 30 * 10 / 150 = 2 items.
            const int top = m_Drag.startTop + d * sb.maxScroll / (sb.track - sb.thumb);
            m_nScrollTop = std::clamp(top, 0, sb.maxScroll);
            m_wFlags |= CWND_DIRTY;
        }
        // Releasing the button or losing the scroll bar ends the drag; until then all other input
        // is ignored.
        if (!(g_dwButtonHold & BTN_MOUSE_LEFT) || !GetScrollBar(this, &sb)) m_Drag.dragging = 0;
        return LIST_NOTHING;
    }
    if (IsCancelPressed(pulses)) {
        ResetKeyRepeat();
        return LIST_CANCEL;
    }
    // Comes before the decide test, so that a click on the bar picks no row.
    if ((pulses & BTN_MOUSE_DECIDE) && ClickArea(POINT{px, py}) == LIST_AREA_SCROLL)
        return ScrollBarClick();
    if (!IsDecidePressed(pulses)) return MoveCursor(pulses);
    if (pulses & BTN_MOUSE_DECIDE) FollowPointer(); // a click picks the row under the pointer
    // For a click, FollowPointer has just refreshed m_nPendingPage through ItemAtPoint; a hovered
    // tab skips this block and switches the page below.
    if (m_nPendingPage == -1 || m_nPageSwitchDisabled) {
        const int item = GetCurrentItem();
        m_nLastResult = -1;
        if (item < 0 || item >= m_nItems) return LIST_NOTHING;
        m_nLastResult = item;
        const bool disabled = m_pEnable && m_pEnable[item] == 0;
        StartKeyRepeat(disabled ? LIST_ACTION_DISABLED : LIST_ACTION_DECIDE);
        return disabled ? LIST_DISABLED : item;
    }
    // m_nPrevColumn stays as it was, so a later MoveCursor still sees the new column and calls
    // m_pfnColumnChange. The cursor callback gets a null list here and has to allow for that.
    m_nColumn = m_nPendingPage;
    m_nScrollTop = 0;
    m_nCursor = -1;
    m_nLastResult = -1;
    if (m_pfnCursorChange) m_pfnCursorChange(m_nPendingPage, -1, nullptr);
    m_wFlags |= CWND_DIRTY;
    return LIST_HANDLED;
}

int ListWindowInputStep(CListWindow* window, BYTE cancelAllowed) {
    if (!window) return LIST_NOTHING;
    const POINT pt = GetLastCursorPos();
    int r = window->ProcessInput(g_dwButtonTrig, pt.x, pt.y);
    // A forbidden cancel turns into nothing before the sound is chosen, so it stays silent.
    if (r == LIST_CANCEL && !cancelAllowed) r = LIST_NOTHING;
    // The sound comes first because the return below hides LIST_HANDLED and LIST_MOVED from the
    // caller.
    window->PlayResultSound(r, window->m_bDecideSound);
    return r == LIST_HANDLED || r == LIST_MOVED ? LIST_NOTHING : r;
}
