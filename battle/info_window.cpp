/*
 * Fills and times the battle's monster panel and its caption windows. Show fixes the layout from
 * the info flags before sizing the panel, and its drawing asks BuildMonsterInfoRows for the text
 * rows, then adds icons on top. A caption copies its text, sizes and centres itself, and notes its
 * start time. The first caption's Update starts the closing once the duration is over. The free
 * functions at the end all share that one caption window, so a new text replaces the one on
 * display.
 */
#include "battle/info_window.h"

#include "battle/battle.h"
#include "battle/hit_delay.h"
#include "core/data_tables.h"
#include "core/debug_log.h"
#include "core/frame_timer.h"
#include <algorithm>
#include <cstdio>
#include <cstring>

CMonsterInfoWindow g_MonsterInfoWindow;
CBtCaptionWindow g_BtCaptionWindow;
CBtCaptionWindow2 g_BtCaptionWindow2;

namespace {

constexpr float kHeldCaptionMs = 3600000.0f; // command captions stay until closed

float NowMs() {
    return static_cast<float>(g_FrameTimer.m_dwNow);
}

} // namespace

// --- monster info ---

int CMonsterInfoWindow::SetGeometry(int x, int y, int, int) {
    SetFontSize(1);
    SetFontSize(0);
    // The caller's width and height are ignored: the width is 32 and the row count follows
    // m_nLongLayout, which therefore has to be set before this call.
    const int rows = m_nLongLayout ? INFO_ROWS_LONG : INFO_ROWS_SHORT;
    const int r = CWindow::SetGeometry(x, y, 32, rows);
    AddWindow(this, 1, 0);
    m_wFlags |= CWND_OPENING | CWND_NOCURSOR;
    m_nWidthChars = 32;
    m_nRows = rows;
    return r;
}

void CMonsterInfoWindow::Show(int unit, int x, int y, DWORD flags) {
    m_nUnit = unit;
    m_dwInfo = flags;
    // Any one of these four flags needs the long layout, as their rows lie below the short one.
    m_nLongLayout = (flags & (INFO_EXP | INFO_SEPITH | INFO_DESCRIPTION | INFO_CP)) ? 1 : 0;
    SetGeometry(x, y, 32, 0);
    CWindow::Open(false, false);
    m_nCursor = -1;
    m_wFlags |= CWND_DIRTY;
}

// Only fills the array and draws nothing. It returns the number of rows written, or 0 if the unit
// cannot be found.
int BuildMonsterInfoRows(const CMonsterInfoWindow& w, SInfoLine* lines, int max) {
    const SBtObjWork* u = GetBtlUnit(w.m_nUnit);
    if (!u) return 0;
    const DWORD f = w.m_dwInfo;
    int n = 0;
    auto line = [&](int x, int y, bool right, const char* fmt, auto... a) {
        // Rows beyond max are dropped without an error, so the array cannot overrun. Long texts
        // are cut to the size of the row's buffer.
        if (n >= max) return;
        SInfoLine& l = lines[n++];
        l.x = x, l.y = y, l.right = right, l.fontSize = 0;
        std::snprintf(l.text, sizeof l.text, fmt, a...);
    };
    line(0, 0, false, "%s", u->pDisp ? u->pDisp->szName : "");
    if (n > 0) lines[n - 1].fontSize = 1;
    if (f & INFO_HP)
        line(0, 20, false, "HP:         %5u／%5u", static_cast<unsigned>(u->stLive.dwHp),
             static_cast<unsigned>(u->stLive.dwHpMax));
    else
        line(0, 20, false, "HP:  ??????／??????");
    line(0, 34, false, "Condition:");
    if (f & INFO_ELEMENTS) {
        line(0, 50, false, "属性攻撃有効率(%%):");
        if (n > 0) lines[n - 1].fontSize = 1;
        for (int e = 0; e < 4; ++e)
            line(16, 62 + 12 * e, false, "%3d", u->anElementRate[e]);
    }
    if (!w.m_nLongLayout) return n;
    if (f & INFO_CP) line(0, 112, false, "CP:%3d", u->stLive.wCp);
    const SBtObjWork* acting = GetBtlUnit(w.m_nActing);
    const DWORD base = u->stLive.dwExp;
    // The first figure is what the acting unit would get after level scaling, the second the
    // unscaled value. With no acting unit both show the unscaled value.
    if (f & INFO_EXP)
        line(0, 126, false, "Exp:              %3u／  %3u",
             static_cast<unsigned>(acting ? LevelScaledValue(acting, u) : base),
             static_cast<unsigned>(base));
    else
        line(0, 126, false, "Exp:");
    line(0, 136, false, "Sepith:");
    if (f & INFO_SEPITH)
        line(0, 164, false, " %2d %2d %2d %2d %2d %2d %2d", u->abySepith[0], u->abySepith[1],
             u->abySepith[2], u->abySepith[3], u->abySepith[4], u->abySepith[5], u->abySepith[6]);
    else
        line(0, 164, false, " ?? ?? ?? ?? ?? ??");
    line(0, 186, false, "Item:");
    int row = 0;
    // Empty slots, 0 or 0xFFFF, take no row, so the items found stay together at y 186, 200 and so
    // on.
    for (WORD d : u->awDrop)
        if (d != 0 && d != 0xFFFF) {
            const char* name = GetItemName(d);
            line(124, 186 + 14 * row++, true, "%s", name ? name : "");
        }
    line(0, 212, false, "◆━━━━━━━━━━━━━━◆");
    if (f & INFO_DESCRIPTION) line(0, 220, false, "%.46s", u->szNote);
    return n;
}

void CMonsterInfoWindow::DrawContents() {
    // Drawn once the window shows at all: the contents fade in with it.
    if (!(m_wFlags & (CWND_OPENING | CWND_OPEN)) || m_nUnit < 0 || !(m_wFlags & CWND_DIRTY)) return;
    const SBtObjWork* u = GetBtlUnit(m_nUnit);
    if (!u) return;
    LockSurface();
    ClearSurface();
    SInfoLine lines[24];
    const int n = BuildMonsterInfoRows(*this, lines, 24);
    for (int i = 0; i < n; ++i) {
        const SInfoLine& l = lines[i];
        // For right-aligned rows x is the right edge and each byte counts as 6 pixels: a 10-byte
        // name at 124 starts at 64.
        const int x = l.right ? l.x - 6 * static_cast<int>(std::strlen(l.text)) : l.x;
        // The row's font size is only borrowed, and the window's own is put back after each row.
        const int size = m_nFontSize;
        m_nFontSize = l.fontSize;
        DrawText(x, l.y, l.text, 400, 0);
        m_nFontSize = size;
    }
    // Up to three condition icons beside their label, from x 110 leftward.
    int x = 110, shown = 0;
    // Takes the lowest set condition bits first and places them at x 110, 94 and 78. Further
    // conditions are not shown.
    for (int b = 0; b < 32 && shown < 3 && x >= 78; ++b)
        if (u->dwCondMask & (1u << b)) {
            DrawSystemIcon(x, 34, 0x40 + b % 16);
            x -= 16, ++shown;
        }
    if (m_dwInfo & INFO_ELEMENTS)
        for (int e = 0; e < 4; ++e) {
            // One icon stands for 25 percent, so a rate of 100 fills four of eight. The clamp
            // keeps negative rates at none and rates above 200 at eight.
            const int filled = std::min(8, std::max(0, u->anElementRate[e] / 25));
            for (int k = 0; k < 8; ++k)
                DrawSystemIcon(40 + 10 * k, 62 + 12 * e, k < filled ? 0x55 + e : 0x54);
        }
    if (m_nLongLayout)
        for (int k = 0; k < 7; ++k)
            DrawSystemIcon(2 + 18 * k, 148, 0x38 + k);
}

// --- captions ---

void CBtCaptionWindow::Open(const char* text, float ms) {
    DebugLogPrintf("Battle: caption %s\n", text ? text : "");
    // Copies the text, so the caller's buffer need not live on, and turns null into an empty
    // caption.
    std::snprintf(m_szText, sizeof m_szText, "%s", text ? text : "");
    SetFontSize(1);
    const int width = static_cast<int>(std::strlen(m_szText));
    CWindow::SetGeometry(0, 16, width > 0 ? width : 1, 1);
    // Centres the window on the 640-wide layout: a width of 200 starts at 220. It has to follow
    // SetGeometry so that the width belongs to the new text.
    m_fX = static_cast<float>(320 - m_nWidth / 2);
    m_fY = 16;
    AddWindow(this, 1, 0);
    CWindow::Open(false, false);
    m_nCursor = -1;
    m_wFlags |= CWND_OPEN | CWND_DIRTY | CWND_NOCURSOR;
    // A caption opened while the last one fades out would otherwise go on closing.
    m_wFlags &= ~CWND_CLOSING;
    // Restarting the clock gives a replaced text its full duration.
    m_fStart = NowMs();
    m_fDuration = ms;
}

// Expiry only marks the window as closing; UpdateFade runs on each call and carries out the fade.
void CBtCaptionWindow::Update() {
    if ((m_wFlags & CWND_OPEN) && !(m_wFlags & CWND_CLOSING) && NowMs() - m_fStart >= m_fDuration)
        m_wFlags |= CWND_CLOSING;
    UpdateFade();
}

void CBtCaptionWindow::DrawContents() {
    if (!(m_wFlags & CWND_DIRTY)) return;
    LockSurface();
    ClearSurface();
    DrawLine(0, 0, m_szText, 0);
}

void CBtCaptionWindow2::Open(const char* text, float ms) {
    // Unlike the first caption window, this one refuses a new text while it is closing, and the
    // request is lost.
    if (m_wFlags & CWND_CLOSING) return;
    std::snprintf(m_szText, sizeof m_szText, "%s", text ? text : "");
    SetFontSize(1);
    const int width = static_cast<int>(std::strlen(m_szText));
    CWindow::SetGeometry(0, 16, width > 0 ? width : 1, 1);
    m_fX = static_cast<float>(320 - m_nWidth / 2);
    m_fY = 16;
    AddWindow(this, 1, 0);
    CWindow::Open(false, false);
    m_nCursor = -1;
    m_wFlags |= CWND_DIRTY | CWND_NOCURSOR;
    m_fStart = NowMs();
    m_fDuration = ms;
}

void CBtCaptionWindow2::Close() {
    m_wFlags |= CWND_CLOSING;
}

// Uses a one-hour duration in place of a separate held state, so CloseCaption or a newer caption
// normally ends it.
void ShowCommandCaption(const char* text) {
    g_BtCaptionWindow.Open(text, kHeldCaptionMs);
}

void CloseCaption() {
    if (IsWindowOpen(&g_BtCaptionWindow)) g_BtCaptionWindow.Close();
}

void BtShowCaption(const char* text, float ms) {
    g_BtCaptionWindow.Open(text, ms);
}
bool BtCaptionOpen() {
    return IsWindowOpen(&g_BtCaptionWindow);
}
