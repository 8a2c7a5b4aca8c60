/*
 * Shows the square character picture and emblem and the panel of a character's crafts. A picture
 * is loaded into a pixel buffer, copied to the window's surface when marked dirty, and then drawn
 * at the window's position. The crafts panel sorts the character's crafts and S-crafts for each
 * redraw and slides between two places according to its mode. The OpenFor calls may be repeated on
 * an open window: they then change the content without setting the window up again.
 */
#include "menu/camp_pages.h"
#include "core/data_tables.h"
#include "core/debug_log.h"
#include "core/frame_timer.h"
#include "core/game_state.h"
#include "menu/menu_common.h"
#include "ui/window_surface.h"
#include <algorithm>
#include <cstring>

CCharPictureWindow g_CharPictureWindow;
CCampEmblemWindow g_CampEmblemWindow;
CCraftsWindow g_CraftsWindow;

// ---- pictures

bool CCampPicture::Load(FILE_ID file, int side) {
    if (file == m_dwFile && side == m_nSide && !m_Pixels.empty()) return true;
    // The file is noted again only after a full read, so a failed load is tried anew next time
    // instead of passing for the loaded picture.
    m_dwFile = 0;
    m_nSide = side;
    m_Pixels.assign(size_t(side) * side, 0);
    // Two bytes per pixel: a side of 256 asks for 131072 bytes. Any other count is refused, and
    // file 0 ends the same way but without a log line.
    const DWORD want = DWORD(m_Pixels.size() * 2);
    const DWORD n = file ? LoadDataBZ(m_Pixels.data(), file, want) : 0;
    m_wFlags |= CWND_DIRTY;
    if (n != want) {
        if (file)
            DebugLogPrintf("Camp picture %06X refused (%u bytes)\n", unsigned(file), unsigned(n));
        m_Pixels.clear();
        return false;
    }
    m_dwFile = file;
    return true;
}

void CCampPicture::DrawContents() {
    if (!(m_wFlags & CWND_DIRTY) || !m_pTextSurface) return;
    LockSurface();
    ClearSurface();
    if (m_Pixels.empty()) return;
    SWindowSurface& s = *m_pTextSurface;
    // The smaller of both sizes is copied, so neither buffer is overrun. Rows are stepped
    // separately because the surface may be wider than the picture.
    const int w = std::min(m_nSide, s.width), h = std::min(m_nSide, s.height);
    for (int y = 0; y < h; ++y)
        std::memcpy(&s.bits[size_t(y) * s.width], &m_Pixels[size_t(y) * m_nSide], size_t(w) * 2);
}

void CCampPicture::Draw() {
    CreateTextSurface();
    DrawContents();
    UnlockSurface();
    BlitContents(m_fX, m_fY);
}

void CCampPicture::ReleaseSurface() {
    CWindow::ReleaseSurface();
    // A new surface starts without the picture, and DrawContents fills it only when the window is
    // dirty.
    m_wFlags |= CWND_DIRTY;
}

static void LayoutPicture(CCampPicture& w, int x, int y, int side) {
    // SetGeometry counts in text cells; the pixel sizes set after it replace what it worked out.
    w.SetGeometry(x, y, 1, 1);
    w.m_nTextWidth = w.m_nTextHeight = side;
    w.m_nWidth = w.m_nHeight = side;
}

FILE_ID GetCharPictureFile(int chr) {
    if (chr < 0 || chr >= 15) return 0;
    FILE_ID id;
    // The file id lies at byte 28 of the raw name record; copying it avoids an unaligned read.
    std::memcpy(&id, g_GameState.nameRecords[chr] + 28, sizeof id);
    return id;
}

void CCharPictureWindow::OpenFor(int chr) {
    m_nChr = chr;
    Load(GetCharPictureFile(chr), CHAR_PICTURE_SIDE);
    if (!IsWindowOpen(this) || (m_wFlags & CWND_CLOSING)) {
        // A surface made for another size cannot be kept; it goes before the layout sets the new
        // one.
        if (m_nTextWidth != CHAR_PICTURE_SIDE) ReleaseSurface();
        LayoutPicture(*this, 0, 0, CHAR_PICTURE_SIDE);
        m_fFadeSpeed = 1.2f;
        AddWindow(this, 0, 0);
        Open(false, false);
    }
    m_wFlags |= CWND_DIRTY;
}

void CCampEmblemWindow::OpenEmblem() {
    Load(CAMP_EMBLEM_FILE, CAMP_EMBLEM_SIDE);
    if (IsWindowOpen(this) && !(m_wFlags & CWND_CLOSING)) return;
    LayoutPicture(*this, 368, 208, CAMP_EMBLEM_SIDE);
    AddWindow(this, 0, 0);
    Open(false, false);
}

void CCampEmblemWindow::Close() {
    CWindow::Close();
    m_fFadeSpeed = 2.0f;
}

// ---- crafts

int GetSortedCrafts(int chr, WORD crafts[CRAFT_ROWS], WORD scrafts[SCRAFT_ROWS], int* scraftCount) {
    *scraftCount = 0;
    if (chr < 0 || chr >= MAX_CHR_ID) return 0;
    // Both lists are sorted in full and only then cut to the panel's rows, so the entries dropped
    // are the last in order and not the last stored.
    const SCraftGet* get = GetCraftGet(chr);
    // The level at which the craft is learned. The table ends at level 0xFFFF or after 64 entries;
    // a craft not in it gets 999 and sorts behind the others with the same key.
    auto learned = [&](WORD id) -> int {
        for (int i = 0; get && i < 64 && get[i].level != 0xFFFF; ++i)
            if (get[i].craft == id) return get[i].level;
        return 999;
    };
    // The sort key decides first and the level breaks ties: key 5 comes before key 7 at any level.
    // Crafts without data go to the end.
    auto order = [&](WORD a, WORD b) {
        const SMagicData *ma = GetMagicData(a), *mb = GetMagicData(b);
        const int ka = ma ? ma->sortKey : 0x7FFF, kb = mb ? mb->sortKey : 0x7FFF;
        if (ka != kb) return ka < kb;
        return learned(a) < learned(b);
    };
    // This buffer and s below have to hold all of the character's entries in the game state, so
    // they must grow with those arrays.
    WORD all[10];
    int n = 0;
    for (const SCraftEntry& e : g_GameState.crafts[chr])
        if (e.wCraft) all[n++] = e.wCraft;
    std::stable_sort(all, all + n, order);
    WORD s[5];
    int m = 0;
    for (WORD id : g_GameState.awSCraft[chr])
        if (id) s[m++] = id;
    std::stable_sort(s, s + m, order);
    n = std::min(n, CRAFT_ROWS);
    std::copy(all, all + n, crafts);
    *scraftCount = std::min(m, SCRAFT_ROWS);
    std::copy(s, s + *scraftCount, scrafts);
    return n;
}

void CCraftsWindow::UpdateFade() {
    // Read before the base call, which may finish the opening in this very pass.
    const bool opening = !(m_wFlags & CWND_OPEN);
    CWindow::UpdateFade();
    const float x = m_nMode == 0 ? 292.0f : 472.0f;
    if (opening) {
        // Slides in from the right edge with the fade: in mode 0, level 0 gives 640, level 51
        // about 570 and level 255 gives 292.
        m_fX = 640.0f + (x - 640.0f) * (m_fFadeLevel / 255.0f);
    } else {
        // Once open, a change of mode moves the panel 1.5 pixels per unit of elapsed time, 24 for
        // 16, and min and max stop it exactly at the target.
        const float step = float(g_FrameTimer.m_dwLastElapsed) * 1.5f;
        m_fX = m_fX < x ? std::min(x, m_fX + step) : std::max(x, m_fX - step);
    }
}

void CCraftsWindow::DrawContents() {
    if (!(m_wFlags & CWND_DIRTY)) return;
    LockSurface();
    ClearSurface();
    DrawText(0, 0, "      Crafts", 10, 0);
    DrawTextInSize(this, 0, 8, "◆━━━            ━━━━◆", 0, 0);
    DrawText(0, 7 * m_nLineHeight, "     S-Crafts", 10, 0);
    DrawTextInSize(this, 0, 7 * m_nLineHeight + 8, "◆━━                ━━━◆", 0, 0);
    WORD crafts[CRAFT_ROWS], scrafts[SCRAFT_ROWS];
    int ns = 0;
    const int nc = GetSortedCrafts(m_nChr, crafts, scrafts, &ns);
    for (int i = 0; i < nc; ++i) {
        const char* name = GetMagicName(crafts[i]);
        DrawText(8, (1 + i) * m_nLineHeight, name ? name : "", 0, 0);
    }
    for (int i = 0; i < ns; ++i) {
        const char* name = GetMagicName(scrafts[i]);
        DrawText(8, (8 + i) * m_nLineHeight, name ? name : "", 0, 0);
    }
}

void CCraftsWindow::OpenFor(int mode, int chr) {
    m_nMode = mode;
    m_nChr = chr;
    m_wFlags |= CWND_DIRTY;
    // An open panel only takes the new mode and member; UpdateFade then slides it to its place.
    if (IsWindowOpen(this) && !(m_wFlags & CWND_CLOSING)) return;
    SetFontSize(1);
    SetGeometry(mode == 0 ? 292 : 472, 188, 20, 11);
    m_fFadeSpeed = 0.8f;
    AddWindow(this, 0, 0);
    Open(false, false);
    m_wFlags |= CWND_DIRTY;
}
