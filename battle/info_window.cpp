#include "battle/info_window.h"

#include "battle/battle.h"
#include "battle/hit_delay.h"
#include "core/data_tables.h"
#include "core/debug_log.h"
#include "core/frame_timer.h"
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
    m_nLongLayout = (flags & (INFO_EXP | INFO_SEPITH | INFO_DESCRIPTION | INFO_CP)) ? 1 : 0;
    SetGeometry(x, y, 32, 0);
    CWindow::Open(false, false);
    m_nCursor = -1;
    m_wFlags |= CWND_DIRTY;
}

int BuildMonsterInfoRows(const CMonsterInfoWindow& w, char rows[][48], int max) {
    const SBtObjWork* u = GetBtlUnit(w.m_nUnit);
    if (!u || max < 16) return 0;
    const DWORD f = w.m_dwInfo;
    int n = 0;
    auto row = [&](const char* fmt, auto... a) {
        if (n < max) std::snprintf(rows[n++], 48, fmt, a...);
    };
    row("%s", u->pDisp ? u->pDisp->szName : "");
    if (f & INFO_HP)
        row("HP:         %5u／%5u", static_cast<unsigned>(u->stLive.dwHp),
            static_cast<unsigned>(u->stLive.dwHpMax));
    else
        row("HP:  ??????／??????");
    row("Condition:");
    if (f & INFO_ELEMENTS) {
        row("属性攻撃有効率(%%):");
        for (int e = 0; e < 4; ++e)
            row("%3d", u->anElementRate[e]);
    }
    if (!w.m_nLongLayout) return n;
    if (f & INFO_CP) row("CP:%3d", u->stLive.wCp);
    const SBtObjWork* acting = GetBtlUnit(w.m_nActing);
    const DWORD base = u->stLive.dwExp;
    if (f & INFO_EXP)
        row("Exp:              %3u／  %3u",
            static_cast<unsigned>(acting ? LevelScaledValue(acting, u) : base),
            static_cast<unsigned>(base));
    else
        row("Exp:");
    row("Sepith:");
    if (f & INFO_SEPITH)
        row(" %2d %2d %2d %2d %2d %2d %2d", u->abySepith[0], u->abySepith[1], u->abySepith[2],
            u->abySepith[3], u->abySepith[4], u->abySepith[5], u->abySepith[6]);
    else
        row(" ?? ?? ?? ?? ?? ??");
    row("Item:");
    for (WORD d : u->awDrop)
        if (d != 0 && d != 0xFFFF) {
            const char* name = GetItemName(d);
            row("%s", name ? name : "");
        }
    row("◆━━━━━━━━━━━━━━◆");
    if (f & INFO_DESCRIPTION) row("%.46s", u->szNote);
    return n;
}

void CMonsterInfoWindow::DrawContents() {
    if (!(m_wFlags & CWND_OPEN) || m_nUnit < 0 || !(m_wFlags & CWND_DIRTY)) return;
    const SBtObjWork* u = GetBtlUnit(m_nUnit);
    if (!u) return;
    LockSurface();
    ClearSurface();
    char rows[24][48];
    const int n = BuildMonsterInfoRows(*this, rows, 24);
    int y = 0;
    for (int i = 0; i < n; ++i) {
        DrawText(0, y, rows[i], 400, 0);
        // Condition icons beside their label, from x 110 leftward.
        if (std::strcmp(rows[i], "Condition:") == 0) {
            int x = 110, shown = 0;
            for (int b = 0; b < 32 && shown < 3 && x >= 78; ++b)
                if (u->dwCondMask & (1u << b)) {
                    DrawSystemIcon(x + 60, y, 0x40 + b % 16);
                    x -= 16, ++shown;
                }
        }
        y += i == 0 ? 16 : 12;
    }
}

// --- captions ---

void CBtCaptionWindow::Open(const char* text, float ms) {
    DebugLogPrintf("Battle: caption %s\n", text ? text : "");
    std::snprintf(m_szText, sizeof m_szText, "%s", text ? text : "");
    SetFontSize(1);
    const int width = static_cast<int>(std::strlen(m_szText));
    CWindow::SetGeometry(0, 16, width > 0 ? width : 1, 1);
    m_fX = static_cast<float>(320 - m_nWidth / 2);
    m_fY = 16;
    AddWindow(this, 1, 0);
    CWindow::Open(false, false);
    m_nCursor = -1;
    m_wFlags |= CWND_OPEN | CWND_DIRTY | CWND_NOCURSOR;
    m_wFlags &= ~CWND_CLOSING;
    m_fStart = NowMs();
    m_fDuration = ms;
}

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

void ShowCommandCaption(const char* text) {
    g_BtCaptionWindow.Open(text, kHeldCaptionMs);
}

void CloseCaption() {
    if (IsWindowOpen(&g_BtCaptionWindow)) g_BtCaptionWindow.Close();
}

void BtShowCaption(const char* text, float ms) {
    g_BtCaptionWindow.Open(text, ms);
}
