/*
 * Turns the system pointer's reading into the game's pointer position and sends the game's own
 * moves back to the system. GetPos is the reading path: window origin taken off unless in full
 * screen, then the refused-warp test, the show-on-move test and the confining window. SetPos is
 * the writing path and adds the origin back. The free functions work on the one global
 * g_MouseCursor, and g_ptLastCursor is the point readings are compared with to notice a mouse
 * move.
 */
#include "core/mouse_cursor.h"
#include "core/input.h"
#include "core/input_pending.h"

CMouseCursor g_MouseCursor;

namespace {
// 15 for the round shapes, 2 for the arrows (24-26, 28-31).
constexpr BYTE kHotSpot[CURSOR_SHAPE_COUNT] = {
    15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15,
    15, 15, 15, 15, 2,  2,  2,  15, 2,  2,  2,  2,  15, 15, 15, 15, 15, 15, 15, 15};
} // namespace

bool CMouseCursor::ReadSystemPointer(POINT* pt) const {
    if (!g_InputPlatform.pfnGetCursorPos(pt)) return false;
    if (!g_bFullScreen) {
        pt->x -= g_rcWindow.left;
        pt->y -= g_rcWindow.top;
    }
    return true;
}

POINT* CMouseCursor::GetPos(POINT* out) {
    POINT pt = {m_nX, m_nY};
    POINT raw;
    if (ReadSystemPointer(&raw)) {
        // A reading still equal to the point before the warp means the system pointer has not
        // moved, so the stored position stands. After a warp from (10, 10) to (300, 200), a
        // reading of (10, 10) keeps (300, 200), while (11, 10) ends the wait and is taken.
        bool refused = m_bWarpPending && raw.x == m_ptWarpFrom.x && raw.y == m_ptWarpFrom.y;
        if (!refused) {
            m_bWarpPending = false;
            pt = raw;
        }
    }
    m_nX = pt.x;
    m_nY = pt.y;
    if (!g_bCursorInUse && (pt.x != g_ptLastCursor.x || pt.y != g_ptLastCursor.y)) {
        Show();
        g_bCursorInUse = 1;
    }
    float wx, wy;
    int ww, wh;
    if (m_pConfine && GetConfineArea(m_pConfine, &wx, &wy, &ww, &wh)) Confine(wx, wy, ww, wh);
    if (out) {
        out->x = m_nX;
        out->y = m_nY;
    }
    return out;
}

bool CMouseCursor::SetPos(int x, int y) {
    if (!g_bAppActive) return false;
    POINT from;
    if (ReadSystemPointer(&from) && (from.x != x || from.y != y)) {
        m_bWarpPending = true;
        m_ptWarpFrom = from;
        m_ptWarpTo = {x, y};
    }
    m_nX = x;
    m_nY = y;
    int ox = g_bFullScreen ? 0 : g_rcWindow.left;
    int oy = g_bFullScreen ? 0 : g_rcWindow.top;
    g_InputPlatform.pfnSetCursorPos(x + ox, y + oy);
    return true;
}

void CMouseCursor::Confine(float wx, float wy, int ww, int wh) {
    const int W = g_nScreenWidth, H = g_nScreenHeight;
    // The margins are 8 units at the sides and 12 at top and bottom, scaled from 640 x 480. With W
    // = 1280 and wx = 100 the left limit is 108 * 1280 / 640 = 216, so x = 200 becomes 216.
    if ((float)m_nX < (wx + 8.0f) * (float)W / 640.0f) SetPos(((int)wx + 8) * W / 640, m_nY);
    if ((float)m_nY < (wy + 12.0f) * (float)H / 480.0f) SetPos(m_nX, ((int)wy + 12) * H / 480);
    if ((float)m_nX > (wx + (float)ww - 8.0f) * (float)W / 640.0f)
        SetPos(((int)wx + ww - 8) * W / 640, m_nY);
    if ((float)m_nY > (wy + (float)wh - 12.0f) * (float)H / 480.0f)
        SetPos(m_nX, ((int)wy + wh - 12) * H / 480);
}

void InitMouseCursor() {
    g_MouseCursor = CMouseCursor();
}

POINT GetCursorPosition() {
    POINT pt;
    g_MouseCursor.GetPos(&pt);
    return pt;
}

POINT GetLastCursorPos() {
    return g_ptLastCursor;
}

bool SetCursorPosition(int x, int y) {
    g_MouseCursor.SetPos(x, y);
    // A move while hidden is not a mouse move.
    if (!g_MouseCursor.m_bShown) g_ptLastCursor = {x, y};
    return g_MouseCursor.m_bShown != 0;
}

bool MoveCursorTo(int x, int y) {
    bool moved = g_MouseCursor.SetPos(x, y);
    // Recorded whether the pointer is shown or hidden, unlike in SetCursorPosition, so GetPos does
    // not take this move for the mouse's.
    g_ptLastCursor = {x, y};
    return moved;
}

void ShowMouseCursor() {
    g_MouseCursor.Show();
}
void HideMouseCursor() {
    g_MouseCursor.Hide();
}
bool IsCursorShown() {
    return g_MouseCursor.m_bShown != 0;
}
int GetCursorShape() {
    return g_MouseCursor.m_nShape;
}
void SetCursorShape(int shape) {
    g_MouseCursor.m_nShape = shape;
}
void SetDefaultCursorShape() {
    g_MouseCursor.m_nShape = CURSOR_SHAPE_ARROW;
}

bool IsCursorShapeDrawn(int shape) {
    return shape >= 0 && shape < CURSOR_SHAPE_COUNT;
}

int GetCursorHotSpot(int shape) {
    return IsCursorShapeDrawn(shape) ? kHotSpot[shape] : -1;
}

bool IsPointInRect(int x, int y, int left, int top, int right, int bottom) {
    return left <= x && x <= right && top <= y && y <= bottom;
}
