/*
 * Runs a small modal dialog for choosing a number by its decimal digits. Open limits the range and
 * sizes the window; ProcessInput turns keys and arrow clicks into direction moves, which change
 * the selected digit or the value and mark the surface dirty for Draw. ClickArea, DrawArrows and
 * DrawCursorBar each work out the arrow positions from the value width and selected digit, so a
 * layout change has to be made in all three. RunNumberWindow drives the shared window from opening
 * to removal and returns the value or -1.
 */
#include "ui/number_window.h"
#include "core/globals.h"
#include "core/input.h"
#include "core/mouse_cursor.h"
#include "ui/menu_loop.h"
#include "ui/window_surface.h"
#include <algorithm>
#include <cstdio>

CNumberInputWindow g_NumberWindow;

namespace {
constexpr int STEPS[4] = {1, 10, 100, 1000};
char s_szOk[] = "OK";
char s_szCancel[] = "CANCEL";
// The order gives the result: row 0 must stay OK and row 1 CANCEL, since RunNumberWindow compares
// the chosen row with NUMBER_OK.
char* s_apButtons[2] = {s_szOk, s_szCancel};
} // namespace

int CNumberInputWindow::Step() const {
    return STEPS[std::clamp(m_nSelected, 0, 3)];
}

// The list's text coordinates (16 pixels inside the window on both axes).
void CNumberInputWindow::ToText(POINT pt, int* px, int* py) const {
    *px = ScreenToVirtualX(pt.x) - (int)m_fX - 16;
    *py = ScreenToVirtualY(pt.y) - (int)m_fY - 16;
}

int CNumberInputWindow::Open(int x, int y, int valueWidth, int minimum, int maximum,
                             int defaultValue) {
    m_nValueWidth = std::clamp(valueWidth, 1, 4);
    // The maximum is limited first and the minimum against it, so the lower bound never exceeds
    // the upper one when the value is clamped.
    m_nMaximum = std::clamp(maximum, 0, NUMBER_MAX);
    m_nMinimum = std::clamp(minimum, 0, m_nMaximum);
    m_nDefault = defaultValue == -1 ? m_nMaximum : defaultValue;
    m_nValue = std::clamp(m_nDefault, m_nMinimum, m_nMaximum);
    m_nSelected = 0;
    m_nCursor = -1;
    // Any callback is dropped here, so a caller that wants one must set it after Open.
    m_pfnCursorChange = nullptr;
    m_nDigits = 1;
    // Counts the maximum's decimal digits: 250 goes to 25 and then 2, giving 3, so the selection
    // stops at the hundreds.
    for (int v = m_nMaximum; v >= 10; v /= 10)
        ++m_nDigits;
    m_nTopMargin = 16;
    SWindowLayout l{x, y, 2, m_nValueWidth + 13, 2, -1, 0, 0, s_apButtons, nullptr};
    SetLayout(&l);
    // The sizes are set after SetLayout so that these values stand. With four digits and a pixel
    // size of 16 the text is 17 * 16 / 2 = 136 wide and the window 168.
    m_nTextHeight = 2 * m_nLineHeight + 32;
    m_nTextWidth = (m_nValueWidth + 13) * m_nPixelSize / 2;
    m_nHeight = m_nTextHeight + 16;
    m_nWidth = m_nTextWidth + 32;
    m_wFlags |= CWND_DIRTY;
    return m_nWidth;
}

void CNumberInputWindow::Draw() {
    DrawFrame();
    CreateTextSurface();
    // DrawContents leaves the surface locked for DrawArrows, so the unlock has to follow both, and
    // the blit has to follow the unlock. Both test CWND_DIRTY, which must therefore stay set
    // between them.
    DrawContents();
    DrawArrows();
    UnlockSurface();
    BlitContents(m_fX + 16, m_fY + 8);
    DrawCursorIcon();
    DrawCursorBar();
}

void CNumberInputWindow::DrawContents() {
    if (!(m_wFlags & CWND_DIRTY)) return;
    LockSurface();
    ClearSurface();
    char text[16];
    // The clamp keeps the text to four characters; 25 shows as 0025.
    std::snprintf(text, sizeof text, "%04d", std::clamp(m_nValue, 0, NUMBER_MAX));
    DrawText(24, m_nLineHeight / 2 + 2, text, 0, 400);
    DrawText(m_nValueWidth * 8 + 56, 2, s_szOk, 0, 400);
    DrawText(m_nValueWidth * 8 + 56, 22, s_szCancel, 0, 400);
}

void CNumberInputWindow::DrawArrows() {
    if (!(m_wFlags & CWND_DIRTY)) return;
    // Digits are 8 pixels wide and counted from the ones, so a higher selection moves the arrows
    // left: with four digits, x is 44 for the ones and 20 for the thousands.
    const int h = m_nLineHeight / 2, w = m_nValueWidth, x = (w - m_nSelected) * 8 + 12;
    // DrawSystemIcon adds the top margin itself.
    DrawSystemIcon(x, h - m_nTopMargin, 49);
    DrawSystemIcon(x, h + m_nLineHeight, 48);
    DrawSystemIcon(4, h + 18 - m_nTopMargin, 50);
    DrawSystemIcon(w * 8 + 28, h + 18 - m_nTopMargin, 51);
}

void CNumberInputWindow::DrawCursorBar() {
    const float sx = (float)g_nScreenWidth / 640.0f, sy = (float)g_nScreenHeight / 480.0f;
    const int area = ClickArea(POINT{m_nPointerX, m_nPointerY});
    if (area >= NUMBER_AREA_UP && area <= NUMBER_AREA_RIGHT) {
        // MoveDigits hides the cursor when the pointer is on neither button, so it is shown again
        // while over an arrow.
        m_wFlags &= ~CWND_NOCURSOR;
        const int h = m_nLineHeight / 2, w = m_nValueWidth, dx = (w - m_nSelected) * 8;
        float x0, y0, x1, y1;
        switch (area) {
        case NUMBER_AREA_UP:
            x0 = dx + 8, x1 = dx + 32, y0 = 0, y1 = h + 16;
            break;
        case NUMBER_AREA_DOWN:
            x0 = dx + 8, x1 = dx + 32, y0 = h + m_nTopMargin + m_nLineHeight;
            y1 = y0 + 20;
            break;
        case NUMBER_AREA_LEFT:
            x0 = 0, x1 = 24, y0 = h + 14, y1 = h + 38;
            break;
        default:
            x0 = w * 8 + 24, x1 = w * 8 + 48, y0 = h + 14, y1 = h + 38;
            break;
        }
        // The same origin as the blit in Draw, so the rectangles above are in surface coordinates.
        const float bx = m_fX + 16, by = m_fY + 8;
        DrawHighlight((bx + x0) * sx, (by + y0) * sy, (bx + x1) * sx, (by + y1) * sy);
        return;
    }
    if (m_nCursor < 0 || m_nCursor >= 2 || (m_wFlags & CWND_GLIDE)) return;
    const float x0 = m_fX + m_nValueWidth * 8 + 40;
    const float y0 = m_fY + m_nTopMargin + m_nCursor * m_nLineHeight + 8;
    DrawHighlight(x0 * sx, y0 * sy, (x0 + 80) * sx, (y0 + m_nLineHeight) * sy);
}

void CNumberInputWindow::DrawCursorIcon() {
    // 28 is the surface's 16-pixel inset plus the 12 used in DrawArrows, which keeps the icon in
    // the arrows' column.
    const float x = m_fX + (m_nValueWidth - m_nSelected) * 8 + 28;
    const float y = m_fY + m_nLineHeight / 2 + m_nTopMargin + 10;
    AnimatedQuad(WTEX_SKIN, WINDOW_SKIN_ICONS, nullptr, x, y, x + 16, y + 16, 64 / 256.0f,
                 48 / 256.0f, 80 / 256.0f, 64 / 256.0f, m_dwColor, 1.0f);
}

// The middle of the OK row as ItemAtPoint finds it, so that a decide by key after the pointer
// has glided there takes OK (the row starts 8 pixels below the top margin).
POINT CNumberInputWindow::GetCursorPoint() {
    POINT p;
    p.x = (LONG)m_fX + 16 + (m_nValueWidth * 8 + 48 + m_nTextWidth) / 2;
    p.y = (LONG)m_fY + 16 + m_nTopMargin + 8 + m_nLineHeight / 2;
    return p;
}

int CNumberInputWindow::ItemAtPoint(POINT pt) {
    int px, py;
    ToText(pt, &px, &py);
    if (px < m_nValueWidth * 8 + 48 || px >= m_nTextWidth || m_nLineHeight <= 0) return -1;
    const int y = py - m_nTopMargin - 8;
    // Tested before the division, which cuts towards zero: a point just above the rows would
    // otherwise count as row 0.
    if (y < 0) return -1;
    const int row = y / m_nLineHeight;
    return row < m_nRows && row < m_nItems ? row : -1;
}

// Covers the button column only, two lines high; the digits and arrows lie outside it.
bool CNumberInputWindow::IsPointInClient(POINT pt) {
    int px, py;
    ToText(pt, &px, &py);
    return px >= m_nValueWidth * 8 + 56 && px < m_nTextWidth && py - 8 >= 0 &&
           py - 8 < m_nTextHeight - 32;
}

int CNumberInputWindow::ClickArea(POINT pt) {
    int px, py;
    ToText(pt, &px, &py);
    py += 8; // the arrows are placed from 8 pixels inside the window
    // With four digits and the ones selected, d is 32, so the up and down arrows take x from 40 to
    // 64, centred on the digit at 48 to 56.
    const int h = m_nLineHeight / 2, w = m_nValueWidth, d = (w - m_nSelected) * 8;
    // The end arrows are tested first, so they win where their band meets the up arrow's column.
    if (py > h + 14 && py < h + 38) {
        if (px < 24) return NUMBER_AREA_LEFT;
        if (px > w * 8 + 24 && px < w * 8 + 48) return NUMBER_AREA_RIGHT;
    }
    if (px > d + 8 && px < d + 32) {
        if (py < h + 16) return NUMBER_AREA_UP;
        const int below = h + m_nTopMargin + m_nLineHeight;
        if (py > below && py < below + 20) return NUMBER_AREA_DOWN;
    }
    return IsPointInClient(pt) ? LIST_AREA_TEXT : LIST_AREA_OTHER;
}

// Selection counts up from the ones, so left means a higher index. With a maximum of 250, a
// further left from the hundreds sets the value to 250 and keeps the selection there.
void CNumberInputWindow::MoveLeft() {
    if (m_nSelected + 1 >= m_nDigits) {
        m_nSelected = m_nDigits - 1;
        m_nValue = m_nMaximum;
    } else {
        ++m_nSelected;
    }
    m_wFlags |= CWND_DIRTY;
}

void CNumberInputWindow::MoveRight() {
    if (m_nSelected <= 0) {
        m_nSelected = 0;
        m_nValue = m_nMinimum;
    } else {
        --m_nSelected;
    }
    m_wFlags |= CWND_DIRTY;
}

void CNumberInputWindow::MoveUp() {
    // A step that would pass the limit stops at it: 245 plus 10 with a maximum of 250 gives 250.
    // Lower digits may change as a result.
    m_nValue = std::min(m_nValue + Step(), m_nMaximum);
    m_wFlags |= CWND_DIRTY;
}

void CNumberInputWindow::MoveDown() {
    m_nValue = std::max(m_nValue - Step(), m_nMinimum);
    m_wFlags |= CWND_DIRTY;
}

int CNumberInputWindow::MoveDigits(DWORD pulses, bool warp) {
    if (m_wFlags & CWND_GLIDE) return LIST_NOTHING;
    int result = LIST_NOTHING;
    if (MoveByDirection(pulses)) {
        // After a key move the pointer goes to the OK row, so the next decide key confirms. Arrow
        // clicks pass false, which leaves the pointer on the arrow for another click.
        if (warp) {
            const POINT p = GetCursorPoint();
            SetCursorPosition(VirtualToScreenX(p.x), VirtualToScreenY(p.y));
            result = LIST_MOVED;
        }
    } else {
        const int row = ItemAtPoint(POINT{m_nPointerX, m_nPointerY});
        m_nCursor = row;
        if (row < 0)
            m_wFlags |= CWND_NOCURSOR;
        else
            m_wFlags &= ~CWND_NOCURSOR;
    }
    m_Action.code = LIST_ACTION_CURSOR;
    // The callback depends on the cursor, page and scroll position, not on the value, though it
    // receives the value. The old positions are stored only after this test.
    if ((m_nCursor != m_nPrevCursor || m_nPendingPage != m_nPrevPendingPage ||
         m_nScrollTop != m_nPrevScrollTop) &&
        m_pfnCursorChange)
        m_pfnCursorChange(m_nColumn, m_nValue, this);
    m_nPrevScrollTop = m_nScrollTop;
    m_nPrevCursor = m_nCursor;
    m_nPrevPendingPage = m_nPendingPage;
    return result;
}

int CNumberInputWindow::ProcessInput(DWORD pulses, int px, int py) {
    // While gliding, reopening, inactive or closed, the window ignores input and does not even
    // record the pointer.
    if ((m_wFlags & (CWND_GLIDE | CWND_REOPEN | CWND_INACTIVE)) || !(m_wFlags & CWND_OPEN))
        return LIST_NOTHING;
    m_nPrevPointerX = m_nPointerX;
    m_nPrevPointerY = m_nPointerY;
    m_nPointerX = px;
    m_nPointerY = py;
    if (IsCancelPressed(pulses)) {
        ResetKeyRepeat();
        return LIST_CANCEL;
    }
    if (pulses & BTN_MOUSE_DECIDE) {
        // The order must match the consecutive area numbers: area 30 gives index 2, BTN_LEFT.
        static const DWORD kArrowBits[4] = {BTN_UP, BTN_DOWN, BTN_LEFT, BTN_RIGHT};
        const int area = ClickArea(POINT{px, py});
        if (area >= NUMBER_AREA_UP && area <= NUMBER_AREA_RIGHT)
            return MoveDigits(kArrowBits[area - NUMBER_AREA_UP], false);
    }
    if (!IsDecidePressed(pulses)) return MoveDigits(pulses, true);
    // Uses the row found by an earlier MoveDigits call, as a decide does not look it up again.
    // With no row under the pointer, nothing is chosen.
    const int row = m_nCursor;
    m_nLastResult = -1;
    if (row < 0 || row >= m_nItems) return LIST_NOTHING;
    m_nLastResult = row;
    const bool disabled = m_pEnable && m_pEnable[row] == 0;
    StartKeyRepeat(disabled ? LIST_ACTION_DISABLED : LIST_ACTION_DECIDE);
    return disabled ? LIST_DISABLED : row;
}

void LayoutNumberWindow(int x, int y, int valueWidth, int minimum, int maximum, int defaultValue) {
    // The font comes first because Open works out the window's size from the line height and pixel
    // size.
    g_NumberWindow.SetFontSize(2);
    g_NumberWindow.Open(x, y, valueWidth, minimum, maximum, defaultValue);
}

int RunNumberWindow(int x, int y, int valueWidth, int minimum, int maximum, int defaultValue) {
    CNumberInputWindow& w = g_NumberWindow;
    LayoutNumberWindow(x, y, valueWidth, minimum, maximum, defaultValue);
    AddWindow(&w, 0, 1);
    // The qualified name is needed: the six-argument Open of this class hides the base version.
    w.CWindow::Open(true, false);
    const int r = RunModalWindow(&w, 1, 0, 0, 0, 1);
    w.Close();
    // The window stays registered until it has finished closing, and only then is it removed.
    WaitWindowClose(&w);
    RemoveWindow(&w);
    // The CANCEL row and the cancel key both give -1, which cannot be mistaken for a value because
    // the minimum is at least 0.
    return r == NUMBER_OK ? w.m_nValue : -1;
}
