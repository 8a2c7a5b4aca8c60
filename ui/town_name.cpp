/*
 * Shows a place's name and kind label in a window that fades in, holds and fades out. Open sizes
 * the window from the byte lengths of both strings and enters it into the window table; Update
 * then moves it through the open, closing and closed flags. DrawContents looks the strings up
 * again by m_nTown, so no pointers are kept. There is one global window, so opening another town
 * replaces the one shown.
 */
#include "ui/town_name.h"
#include "core/data_tables.h"
#include "core/frame_timer.h"
#include <cstring>

CTownNameWindow g_TownNameWindow;

namespace {
// Compared with elapsed time multiplied by the fade speed: at speed 0.5 the hold lasts 6000 units
// of elapsed time.
constexpr float HOLD_LIMIT = 3000.0f;
constexpr int TOWN_NAME_LIMIT = 256; // a longer name is no name
} // namespace

const char* TownKindLabel(int kind) {
    static const char* const kLabels[16] = {
        "",           "武器・防具", "薬・雑貨・食材", "休憩・宿泊", "遊撃士協会", "オーブメント",
        "食事・休憩", "vuza",       "飲食・喫茶",     "-----",      "-----",      "-----",
        "-----",      "-----",      "-----",          "-----"};
    return kind >= 0 && kind < 16 ? kLabels[kind] : "";
}

// The name returned points into the town data and is not a copy. On false neither output is
// written.
bool GetTownName(int town, const char** name, int* kind) {
    const char* s = GetTownData(town);
    if (!s) return false;
    const size_t n = strnlen(s, TOWN_NAME_LIMIT);
    if (n >= TOWN_NAME_LIMIT) return false;
    *name = s;
    // The kind byte follows the name's terminator (none at the table's very end).
    DWORD size = 0;
    const BYTE* table = GetTextTable(TBL_TOWN, &size);
    // Only the low four bits count, which keeps the kind inside the 16 labels: 0x13 gives kind 3.
    const BYTE* k = reinterpret_cast<const BYTE*>(s) + n + 1;
    *kind = table && k < table + size ? (*k & 0x0F) : 0;
    return true;
}

bool CTownNameWindow::Open(int town) {
    const char* name = nullptr;
    int kind = 0;
    if (!GetTownName(town, &name, &kind)) return false;
    int n = (int)std::strlen(name);
    if (n == 0) return false;
    // Nothing was changed before this point, so a failed Open leaves a window already shown as it
    // is.
    m_nTown = town;
    const int m = (int)std::strlen(TownKindLabel(kind));
    // Label glyphs are 6 pixels a byte and name glyphs 8, so a long label widens the window: a
    // 4-byte name under a 14-byte label counts as 84 / 8 = 10 bytes.
    if (m > 0 && 8 * n < 6 * m) n = 6 * m / 8;
    SetFontSize(2);
    SetGeometry(0, 58, n + 2, 1);
    if (m > 0) {
        m_nTextHeight += 12;
        m_nHeight += 6;
    } else {
        m_nTextHeight += 4;
    }
    m_wFlags = CWND_ANIMATE;
    m_fX = (float)((640 - m_nWidth) / 2);
    // The animation's origin has the window's full width but no height, both edges lying on its
    // middle line.
    const float mid = m_fY + (float)m_nHeight / 2;
    m_afAnimOrigin[0] = m_fX, m_afAnimOrigin[2] = m_fX + (float)m_nWidth;
    m_afAnimOrigin[1] = m_afAnimOrigin[3] = mid;
    m_fFadeLevel = 0;
    AddWindow(this, 0, 0);
    m_wFlags |= CWND_DIRTY;
    m_fHold = 0;
    m_bStay = false;
    return true;
}

void CTownNameWindow::Update() {
    const float t = (float)g_FrameTimer.m_dwLastElapsed, s = m_fFadeSpeed;
    if (m_wFlags & CWND_CLOSED) return;
    if (m_wFlags & CWND_CLOSING) {
        m_fFadeLevel -= t * s;
        if (m_fFadeLevel <= 0) {
            m_fFadeLevel = 0;
            m_wFlags = CWND_CLOSED;
        }
    } else if (!(m_wFlags & CWND_OPEN)) {
        m_fFadeLevel += t * s;
        if (m_fFadeLevel >= 255) {
            m_fFadeLevel = 255;
            m_wFlags |= CWND_OPEN;
        }
    } else {
        m_fFadeFraction = 1.0f;
        m_fHold += t * s;
        if (m_fHold > HOLD_LIMIT && !m_bStay) {
            // The assignment also drops CWND_OPEN, so the next Update takes the closing branch.
            m_wFlags = CWND_ANIMATE | CWND_CLOSING;
            m_fFadeLevel = 255;
        }
        return;
    }
    m_dwColor = (DWORD)(int)m_fFadeLevel << 24 | 0xFFFFFF;
    // Stays below 1 while fading (255 / 256); the open branch sets exactly 1.
    m_fFadeFraction = m_fFadeLevel / 256.0f;
}

void CTownNameWindow::DrawContents() {
    if (!(m_wFlags & CWND_DIRTY)) return;
    const char* name = nullptr;
    int kind = 0;
    LockSurface();
    ClearSurface();
    if (!GetTownName(m_nTown, &name, &kind)) return;
    const char* label = TownKindLabel(kind);
    const int n = (int)std::strlen(name), m = (int)std::strlen(label);
    const int font = m_nFontSize;
    int nameY = 4;
    if (m > 0) {
        m_nFontSize = 1;
        DrawText((m_nTextWidth - 6 * m) / 2, 0, label, 1, 400);
        nameY = 12;
    }
    m_nFontSize = 2;
    DrawText((m_nTextWidth - 8 * n) / 2, nameY, name, 0, 400);
    m_nFontSize = font;
}

void OpenTownNameWindow(WORD id) {
    g_TownNameWindow.Open(id);
}

void CloseTownNameWindow() {
    if (IsWindowOpen(&g_TownNameWindow)) g_TownNameWindow.Close();
    // No WORD equals -1, so IsTownNameWindowOpen is false for every id from here on, even during
    // the fade-out.
    g_TownNameWindow.m_nTown = -1;
}

bool IsTownNameWindowOpen(WORD id) {
    return IsWindowOpen(&g_TownNameWindow) && g_TownNameWindow.m_nTown == id &&
           !(g_TownNameWindow.m_wFlags & (CWND_CLOSING | CWND_CLOSED));
}
