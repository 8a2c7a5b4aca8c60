/*
 * Runs the windows from a table of plain pointers and carries the flag-driven life of a text
 * window. AddWindow puts a window in the table and Open starts its fade; from then on the
 * per-frame walks do the work, UpdateAllWindows moving the fade on and DrawAllWindows moving the
 * pointer glide and drawing. Close only starts the fade out: UpdateFade marks the window closed
 * when the level reaches zero, and the next Tick takes it out of the table. Layout is kept in
 * virtual units and converted to screen pixels for the mouse pointer.
 */
#include "ui/window.h"
#include "core/common.h"
#include "core/debug_log.h"
#include "core/field_services.h"
#include "core/frame_timer.h"
#include "core/globals.h"
#include "core/mouse_cursor.h"
#include "platform/win32.h"
#include "ui/font.h"
#include "ui/window_surface.h"
#include <cmath>
#include <cstring>

CWindowBase* g_apWindow[MAX_WINDOW];

namespace {

// Entries of the table at the start of a walk: a window removed by an earlier entry's slot is
// skipped, and compaction or an added window never makes a walk visit an entry twice.
struct SWindowSnapshot {
    CWindowBase* w[MAX_WINDOW];
    int n = 0;
    SWindowSnapshot() {
        for (CWindowBase* p : g_apWindow)
            if (p) w[n++] = p;
    }
};

// Empties the entry without calling Release, which is what the destructors and BringWindowToFront
// need; RemoveWindow is the variant that also releases.
void ClearWindowEntries(const CWindowBase* window) {
    for (CWindowBase*& e : g_apWindow)
        if (e == window) e = nullptr;
}

} // namespace

// ---- CWindowBase ----

CWindowBase::~CWindowBase() {
    ClearWindowEntries(this); // a destroyed window never stays behind in the table
}

int CWindowBase::Release() {
    DebugTrace("CWindowBase::Release\n");
    return 0;
}

void CWindowBase::Tick() {
    DebugTrace("CWindowBase::Tick\n");
}

// ---- CWindow ----

CWindow::CWindow() {
    Init();
}

CWindow::~CWindow() {
    // Leaves the table before the surface goes. Virtual calls made from here stop at CWindow, so a
    // subclass with its own ReleaseSurface has to free its resources in its own destructor.
    ClearWindowEntries(this);
    CWindow::Release();
}

// Resets behaviour and contents but not the flags, position or surfaces, so it does not close a
// window that is on screen.
void CWindow::Init() {
    m_pfnCursorChange = nullptr;
    m_pfnColumnChange = nullptr;
    m_pfnBackground = WindowClearScreen;
    m_bTextShadow = 1;
    m_bMessageSpacing = 0;
    std::memset(m_btItemStr, 0, sizeof(m_btItemStr));
    std::memset(m_apLineTable, 0, sizeof(m_apLineTable));
    m_nUserA = 0;
    m_nLastResult = 0;
    m_nCursor = 0;
    m_nPrevCursor = -1;
    m_nPendingPage = -1;
    m_nPrevPendingPage = -1;
    m_fFadeSpeed = 2.0f;
    m_pEnable = nullptr;
    m_nPrevColumn = -1;
    m_nColumn = 0;
    m_nColumnCount = 1;
    m_nPageSwitchDisabled = 0;
    m_nTopMargin = 0;
    m_dwColor = WINDOW_WHITE;
    m_Drag.dragging = 0;
    m_bDecideSound = 1;
    // Has to follow the reset of m_bMessageSpacing, which goes into the line height, and precede
    // the loop that copies that height to the rows.
    SetFontSize(2);
    for (int& h : m_anLineHeight)
        h = m_nLineHeight;
}

void CWindow::SetFontSize(int index) {
    if (index < 0 || index >= FONT_SIZE_COUNT) index = 2;
    m_nFontSize = index; // g_Font takes the size at each draw (global windows precede g_Font)
    m_nLineHeight = GetFontLineHeight(index, m_bMessageSpacing);
    m_nAdvance = GetFontAdvance(index);
    m_nPixelSize = GetFontPixelSize(index);
}

// Drops the surface and zeroes the flags, after which Tick draws nothing. The table entry is left
// alone; RemoveWindow clears it before calling here.
int CWindow::Release() {
    ReleaseSurface();
    m_pLockBits = nullptr;
    m_wFlags = 0;
    m_fFadeFraction = 0.0f;
    m_dwColor = 0;
    return 0;
}

void CWindow::Tick() {
    if (m_wFlags & CWND_CLOSED) {
        // Cleared before the removal so that the test below does not draw a window that has just
        // left the table.
        m_wFlags = 0;
        RemoveWindow(this);
    }
    if (m_wFlags) Draw();
}

int CWindow::SetGeometry(int x, int y, int width, int rows) {
    // The layout lists rows before width, the reverse of this method's parameters. It describes
    // one item, with no item or enable table.
    SWindowLayout l = {x, y, rows, width, 1, 0, 0, 0, nullptr, nullptr};
    int w = SetLayout(&l);
    m_nBlinkPhase = 0;
    return w;
}

int CWindow::SetLayout(const SWindowLayout* l) {
    m_fX = (float)l->x;
    m_fY = (float)l->y;
    m_nRows = l->rows;
    m_nWidthChars = l->width;
    m_nItems = l->items;
    m_nCursor = l->cursor;
    m_nScrollTop = l->scrollTop;
    m_nSpare = l->spare;
    m_ppItems = l->itemTable;
    m_pEnable = l->enableTable;
    m_afAnimOrigin[0] = m_afAnimOrigin[2] = m_fX;
    m_afAnimOrigin[1] = m_afAnimOrigin[3] = m_fY;
    // No row or column has index -1, so the previous position can't equal a real one after a new
    // layout.
    m_nPrevCursor = -1;
    m_nPrevColumn = -1;
    for (int& h : m_anLineHeight)
        h = m_nLineHeight;
    m_nTextHeight = m_nTopMargin + m_nLineHeight * m_nRows;
    // Width is counted in half-width characters, each half the pixel size: 20 characters at pixel
    // size 16 give 160 pixels of text and a window 192 wide.
    m_nTextWidth = m_nPixelSize * m_nWidthChars / 2;
    m_nWidth = m_nTextWidth + 32;
    m_nHeight = m_nTextHeight + 32;
    return m_nWidth;
}

void CWindow::GetLayout(SWindowLayout* out) const {
    out->x = (int)m_fX;
    out->y = (int)m_fY;
    out->rows = m_nRows;
    out->width = m_nWidthChars;
    out->items = m_nItems;
    out->cursor = m_nCursor;
    out->scrollTop = m_nScrollTop;
    out->spare = m_nSpare;
    out->itemTable = m_ppItems;
    out->enableTable = m_pEnable;
}

POINT CWindow::GetCursorPoint() {
    POINT p;
    // Points one full character in from the right end of the text, at mid-height of the cursor
    // row. With x 100, 20 characters and pixel size 16 this is 100 + 16 + 144 = 260, where the
    // text ends at 276.
    p.x = (LONG)m_fX + 16 + (m_nWidthChars - 2) * m_nPixelSize / 2;
    p.y = (LONG)m_fY + 16 + m_nTopMargin + m_nCursor * m_nLineHeight + m_nLineHeight / 2;
    if (m_fDrawScale != 1.0f) p.x = (LONG)ScaledX((float)p.x), p.y = (LONG)ScaledY((float)p.y);
    return p;
}

void CWindow::Open(bool withCursor, bool warpPointer) {
    ClearDebugTexture();
    // A window still fading in is left to finish, so repeated calls don't restart its fade or move
    // the pointer again.
    if ((m_wFlags & CWND_OPENING) && !(m_wFlags & CWND_OPEN)) return;
    m_wFlags |= CWND_ACTIVE;
    auto placePointer = [&]() {
        if (m_nCursor == -1) m_nCursor = 0;
        POINT p = GetCursorPoint();
        if (warpPointer)
            SetCursorPosition(VirtualToScreenX(p.x), VirtualToScreenY(p.y));
        else
            StartPointerGlide(p.x, p.y);
    };
    // Already open: it is brought back to the active look without a fade from zero. In the
    // CWND_ANIMATE case the flags are replaced as a whole, which drops CWND_OPEN until UpdateFade
    // finishes the CWND_REOPEN step.
    if ((m_wFlags & CWND_OPEN) && !(m_wFlags & CWND_CLOSING)) {
        if (m_wFlags & CWND_ANIMATE) {
            m_wFlags = CWND_REOPEN | CWND_OPENING;
        } else {
            m_fFadeLevel = 255.0f;
            m_wFlags |= CWND_OPENING;
        }
        m_wFlags &= ~CWND_INACTIVE;
        m_dwColor = WINDOW_WHITE;
        m_nLastResult = -1;
        if (withCursor) placePointer();
        if (m_pfnCursorChange) m_pfnCursorChange(m_nColumn, m_nScrollTop + m_nCursor, this);
        return;
    }
    m_nLastResult = -1;
    // A window caught while fading out keeps its level, so it brightens again from where it was
    // instead of jumping to invisible.
    if (!(m_wFlags & CWND_CLOSING)) m_fFadeLevel = 0.0f;
    m_dwColor = WINDOW_WHITE;
    // Must come before placePointer, since StartPointerGlide adds CWND_GLIDE to these flags and a
    // later assignment would wipe it out.
    m_wFlags = CWND_OPENING;
    m_nPointerX = m_nPointerY = m_nPrevPointerX = m_nPrevPointerY = -1;
    if (withCursor)
        placePointer();
    else
        m_nCursor = -1;
    if (m_pfnCursorChange) m_pfnCursorChange(m_nColumn, m_nScrollTop + m_nCursor, this);
    m_wFlags |= CWND_DIRTY;
}

void CWindow::Close() {
    if (!m_wFlags || !(m_wFlags & (CWND_OPENING | CWND_OPEN))) return;
    m_dwColor = WINDOW_WHITE;
    // The open flags stay set during the fade out, so HitTest still answers for a window that was
    // fully open until the level reaches zero.
    m_wFlags = WORD((m_wFlags & ~CWND_REOPEN) | CWND_CLOSING);
}

// Takes the window away at once, with no fade out.
void CWindow::Remove() {
    m_wFlags = 0;
    RemoveWindow(this);
}

void CWindow::Deactivate() {
    if (m_wFlags & CWND_ANIMATE) m_dwColor = WINDOW_WHITE;
    // The mask and the bits set after it clear CWND_ACTIVE and CWND_OPENING and set CWND_INACTIVE
    // and CWND_NOCURSOR. Losing CWND_OPENING also halts a running pointer glide; Disable keeps
    // that flag, and Open sets it again.
    m_wFlags = WORD((m_wFlags & 0x7B7D) | 0x480);
}

void CWindow::Enable() {
    m_wFlags = WORD((m_wFlags & ~(CWND_INACTIVE | CWND_NOCURSOR)) | CWND_ACTIVE);
}

void CWindow::Disable() {
    m_wFlags = WORD((m_wFlags & ~CWND_ACTIVE) | CWND_INACTIVE | CWND_NOCURSOR);
}

void CWindow::Center(bool horizontally, bool vertically) {
    if (horizontally) m_fX = (float)(320 - m_nWidth / 2);
    if (vertically) m_fY = (float)(240 - m_nHeight / 2);
}

void CWindow::KeepOnScreen() {
    if (m_fX < 32.0f) m_fX = 32.0f;
    // The right limit is applied after the left one and wins for a wide window: at width 600, x
    // goes to 32 and then to 8.
    if (m_fX + m_nWidth > 608.0f) m_fX -= (float)(int)(m_fX + m_nWidth - 608.0f);
    if (m_fY < 12.0f) m_fY = 12.0f;
    if (m_fY + m_nTextHeight + 58 > 480.0f)
        m_fY -= (float)(int)(m_fY + m_nTextHeight + 58 - 480.0f);
}

void CWindow::ClampScroll() {
    // Keeps the last page full: with 10 items, 4 rows and a scroll top of 8, the top becomes 6. A
    // list shorter than the window starts at 0.
    if (m_nScrollTop + m_nRows >= m_nItems) {
        m_nScrollTop = m_nItems - m_nRows;
        if (m_nScrollTop < 0) m_nScrollTop = 0;
    }
    // An empty list gives a cursor of -1, which GetCurrentRow reports as no row.
    if (m_nCursor > m_nItems - 1) m_nCursor = m_nItems - 1;
    if (m_nLastResult > m_nItems - 1) m_nLastResult = m_nItems - 1;
}

// Takes a virtual position but stores the target in screen pixels, the unit of the start point and
// of SetCursorPosition.
void CWindow::StartPointerGlide(int x, int y) {
    m_nGlideTargetX = x * g_nScreenWidth / 640;
    m_nGlideTargetY = y * g_nScreenHeight / 480;
    POINT last = GetLastCursorPos();
    m_nGlideStartX = last.x;
    m_nGlideStartY = last.y;
    m_wFlags |= CWND_GLIDE;
    m_dwGlideStart = timeGetTime();
}

void CWindow::UpdateBlinkPhase() {
    // Derived from the shared frame clock, so windows updated in the same frame blink in step:
    // eight phases of 60 ticks each.
    m_nBlinkPhase = (int)((g_FrameTimer.m_dwNow / 60) % 8);
}

void CWindow::UpdateFade() {
    const float t = (float)g_FrameTimer.m_dwLastElapsed;
    if (m_wFlags & CWND_CLOSED) return;
    if (m_wFlags & CWND_CLOSING) {
        // The step is elapsed time times speed. At speed 2 and 16 per frame the level changes by
        // 32, so a full fade takes eight updates.
        m_fFadeLevel -= t * m_fFadeSpeed;
        if (m_fFadeLevel <= 0.0f) {
            m_fFadeLevel = 0.0f;
            m_wFlags = WORD((m_wFlags & ~(CWND_OPENING | CWND_OPEN)) | CWND_CLOSED);
        }
        // Only the alpha byte follows the level here; the colour is the white that Close set, even
        // if the window was grey before.
        m_dwColor = (m_dwColor & 0x00FFFFFF) | ((DWORD)(int)m_fFadeLevel << 24);
        return;
    }
    if (m_wFlags & CWND_REOPEN) {
        m_fFadeLevel += t * m_fFadeSpeed;
        if (m_fFadeLevel >= 255.0f) {
            m_fFadeLevel = 255.0f;
            m_wFlags = WORD((m_wFlags & ~CWND_REOPEN) | CWND_OPENING | CWND_OPEN);
        }
    } else if (m_wFlags & CWND_OPEN) {
        m_fFadeLevel = 255.0f;
        m_fFadeFraction = 1.0f;
    } else if (m_wFlags & CWND_OPENING) {
        m_fFadeLevel += t * m_fFadeSpeed;
        if (m_fFadeLevel >= 255.0f) {
            m_fFadeLevel = 255.0f;
            m_wFlags |= CWND_OPEN;
        }
        // Dividing by 256 keeps the fraction just below 1 while opening; the CWND_OPEN branch sets
        // exactly 1 on the next update.
        m_fFadeFraction = m_fFadeLevel / 256.0f;
    }
    // Grey is fully opaque and replaces the faded colour, whatever the level is.
    if ((m_wFlags & CWND_INACTIVE) && !(m_wFlags & CWND_NOGREY))
        m_dwColor = WINDOW_GREY;
    else
        m_dwColor = ((DWORD)(int)m_fFadeLevel << 24) | 0xFFFFFF;
    UpdateBlinkPhase();
}

void CWindow::UpdatePointerGlide() {
    if ((m_wFlags & (CWND_OPENING | CWND_GLIDE)) != (CWND_OPENING | CWND_GLIDE)) return;
    // Unsigned subtraction gives the right elapsed time even when the millisecond counter wraps.
    const DWORD e = timeGetTime() - m_dwGlideStart;
    if (e < (DWORD)GLIDE_MS) {
        // A quarter sine wave over GLIDE_MS, quick at first and slow at the end: after 60 ms the
        // factor is sin 30 degrees, so half the distance is done in a third of the time.
        const double s = std::sin(e * 3.14159265358979 / 360.0);
        SetCursorPosition(m_nGlideStartX + (int)((m_nGlideTargetX - m_nGlideStartX) * s),
                          m_nGlideStartY + (int)((m_nGlideTargetY - m_nGlideStartY) * s));
    } else {
        SetCursorPosition(m_nGlideTargetX, m_nGlideTargetY);
        m_wFlags &= ~CWND_GLIDE;
    }
}

bool CWindow::HitTest(POINT pt) {
    if (!(m_wFlags & CWND_OPEN)) return false;
    const int px = ScreenToVirtualX(pt.x), py = ScreenToVirtualY(pt.y);
    // Drawing scales about the top left corner, so that corner needs no scaling and only the right
    // and bottom edges do. Those two edges are exclusive.
    return m_fX <= px && px < ScaledX(m_fX + m_nWidth) && m_fY <= py &&
           py < ScaledY(m_fY + m_nHeight);
}

void CWindow::Draw() {
    DrawFrame();
    CreateTextSurface();
    DrawContents();
    UnlockSurface();
    BlitContents(m_fX + 16, m_fY + 16);
}

// Same steps as Draw, but the text surface is created before the frame is drawn.
void CWindow::DrawSurfaceFirst() {
    CreateTextSurface();
    DrawFrame();
    DrawContents();
    UnlockSurface();
    BlitContents(m_fX + 16, m_fY + 16);
}

void CWindow::DrawFrame() {
    DrawFrameBox(m_fX, m_fY, m_nWidthChars + 4, m_nRows, 1);
}

void CWindow::DrawFrameBandAt() {
    DrawFrameBand(m_fX, m_fY + 16, m_nWidthChars + 4, m_nRows, 1);
}

// ---- The window table ----

void InitWindowTable() {
    for (CWindowBase*& e : g_apWindow)
        e = nullptr;
}

// Puts the window on top. One that is already listed is released first, and CWindow::Release
// zeroes the flags, so Open belongs after this call.
void AddWindow(CWindowBase* window, BYTE layer, BYTE cancelAllowed) {
    if (!window) return;
    RemoveWindow(window);
    // Closing the gaps makes the first free entry the one after the last window; otherwise the new
    // window could land beneath older ones.
    CompactWindowTable();
    for (CWindowBase*& e : g_apWindow) {
        if (e) continue;
        e = window;
        window->m_bLayer = layer;
        window->m_bCancelAllowed = cancelAllowed;
        window->m_bUpdated = 0;
        return;
    }
    DebugLogPrintf("AddWindow : window table full (%d), window dropped\n", MAX_WINDOW);
}

void RemoveWindow(CWindowBase* window) {
    if (!window) return;
    for (CWindowBase*& e : g_apWindow) {
        if (e != window) continue;
        e = nullptr; // out of the table before Release, so a re-entrant walk never sees it
        window->Release();
    }
}

// Means listed in the table, not CWND_OPEN. Only addresses are compared, so a pointer to a
// destroyed window may be passed.
bool IsWindowOpen(const CWindowBase* window) {
    if (!window) return false;
    for (CWindowBase* e : g_apWindow)
        if (e == window) return true;
    return false;
}

void CloseAllWindows() {
    for (CWindowBase*& e : g_apWindow) {
        CWindowBase* w = e;
        e = nullptr;
        if (w) w->Release();
    }
}

// Removes the windows with a nonzero layer at once and leaves those of layer 0.
void CloseLayerWindows() {
    for (CWindowBase*& e : g_apWindow) {
        CWindowBase* w = e;
        if (!w || !w->m_bLayer) continue;
        e = nullptr;
        w->Release();
    }
}

// Keeps the order, and n never passes i, so no entry is overwritten before it is read: A, null, B
// becomes A, B, null.
void CompactWindowTable() {
    int n = 0;
    for (int i = 0; i < MAX_WINDOW; ++i)
        if (g_apWindow[i]) g_apWindow[n++] = g_apWindow[i];
    for (; n < MAX_WINDOW; ++n)
        g_apWindow[n] = nullptr;
}

void BringWindowToFront(CWindowBase* window) {
    if (!IsWindowOpen(window)) return;
    // Not RemoveWindow, which would release the window. The entry freed here also guarantees room
    // for it at the end.
    ClearWindowEntries(window);
    CompactWindowTable();
    for (CWindowBase*& e : g_apWindow)
        if (!e) {
            e = window;
            return;
        }
}

void UpdateAllWindows() {
    SWindowSnapshot s;
    for (int i = 0; i < s.n; ++i) {
        if (!IsWindowOpen(s.w[i])) continue;
        s.w[i]->Update();
        s.w[i]->m_bUpdated = 1;
    }
}

void InputAllWindows() {
    SWindowSnapshot s;
    for (int i = 0; i < s.n; ++i)
        if (IsWindowOpen(s.w[i])) s.w[i]->Input();
}

void DrawAllWindows() {
    WindowRenderer().BeginWindows();
    SWindowSnapshot s;
    for (int i = 0; i < s.n; ++i) {
        CWindowBase* w = s.w[i];
        if (!IsWindowOpen(w)) continue;
        // A window added since the last update pass would otherwise be drawn before its first
        // Update.
        if (!w->m_bUpdated) w->Update();
        // Checked again before each step because the previous one may have taken the window out of
        // the table.
        if (IsWindowOpen(w)) w->Move();
        if (IsWindowOpen(w)) w->Tick();
    }
    WindowRenderer().EndWindows();
    if (g_FrameTimer.IsIntervalOver(9)) g_FrameTimer.SetInterval(9, 16);
}

void ReleaseAllWindowSurfaces() {
    SWindowSnapshot s;
    for (int i = 0; i < s.n; ++i)
        if (IsWindowOpen(s.w[i])) s.w[i]->ReleaseSurface();
}

// Stops at the first failure, leaving the later windows without a call to CreateSurface.
bool CreateAllWindowSurfaces() {
    SWindowSnapshot s;
    for (int i = 0; i < s.n; ++i)
        if (IsWindowOpen(s.w[i]) && !s.w[i]->CreateSurface()) return false;
    return true;
}

int VirtualToScreenX(int x) {
    // Integer division truncates, so a trip there and back can lose a unit: at a width of 800, 101
    // becomes 126 and returns as 100.
    return x * g_nScreenWidth / 640;
}
int VirtualToScreenY(int y) {
    return y * g_nScreenHeight / 480;
}
int ScreenToVirtualX(int x) {
    return g_nScreenWidth > 0 ? x * 640 / g_nScreenWidth : x;
}
int ScreenToVirtualY(int y) {
    return g_nScreenHeight > 0 ? y * 480 / g_nScreenHeight : y;
}
