/*
 * Draws the shared item list and fills the help window that describes its entries. OpenAt sets the
 * size and column mode, then Draw renders names, values and icons from parallel arrays indexed by
 * item, not by visible row. ItemAtPoint notes a hovered tab in m_nPendingPage; SetItemHelp copies
 * that tab and the row's id into g_ItemHelpWindow, whose DrawContents turns them into text through
 * BuildHelpText. m_nUserB holds the column mode in the list but the help mode in the help window,
 * where m_nLastResult holds the id.
 */
#include "ui/item_list.h"
#include "core/data_tables.h"
#include "core/frame_timer.h"
#include "core/game_state.h"
#include "core/globals.h"
#include "render/render_mode.h"
#include "render/state_cache.h"
#include "render/texture_cache.h"
#include "ui/item_icons.h"
#include "ui/window_surface.h"
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

CItemListWindow g_ItemListWindow;
CItemHelpWindow g_ItemHelpWindow;

namespace {

constexpr int ITEM_KIND_QUARTZ = 18;
constexpr int HELP_TEXT_BYTES = 1024;

const char* const kTabHelp[9] = {
    "全てのアイテムを表示します。",
    "武器を表示します。",
    "防具とアクセサリーを表示します。",
    "薬と携帯食糧を表示します。",
    "クオーツを表示します。",
    "イベントアイテムを表示します。",
    "食材を表示します。",
    "書物を表示します。",
    "釣りに関係するアイテムを表示します。",
};
// Element names of an art's element byte (7 and any value above: two blanks).
const char* const kArtElements[8] = {"時", "地", "水", "火", "風", "空", "幻", "  "};
// Element names of a quartz's element.
const char* const kQuartzElements[7] = {"地", "水", "火", "風", "時", "空", "幻"};
const char* const kSlotHelp[5] = {"武器を装備できます。", "衣服を装備できます。",
                                  "靴を装備できます。", "装飾品を装備できます。",
                                  "装飾品を装備できます。"};

// Appends to the terminated text in out and cuts off what doesn't fit; a full buffer stays as it
// is.
void Append(char* out, size_t size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void Append(char* out, size_t size, const char* fmt, ...) {
    const size_t n = std::strlen(out);
    if (n + 1 >= size) return;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(out + n, size - n, fmt, ap);
    va_end(ap);
}

// The quartz line: "【属性:<icon><element> 属性値:" and its non-zero values, or "なし】".
void QuartzLine(int id, char* out, size_t size) {
    if (id < QUARTZ_BASE_ID) return; // not a quartz id: no record
    const SQuartzData* q = GetQuartzData(id - QUARTZ_BASE_ID);
    if (!q) return;
    const int e = q->element < 7 ? q->element : 6;
    // Element 1 with a first value of 2 gives "【属性:#90I水 属性値:#185I2 】", where #90I stands for icon
    // 90.
    Append(out, size, "【属性:#%dI%s 属性値:", GetQuartzIconNo(q->element), kQuartzElements[e]);
    bool any = false;
    for (int k = 0; k < 7; ++k)
        if (q->value[k]) {
            Append(out, size, "#%dI%d ", GetElementValueIconNo(k), q->value[k]);
            any = true;
        }
    Append(out, size, any ? "】\n" : "なし】\n");
}

const SMagQrtData* FindMagQrt(int art) {
    for (int n = 0; n < MAGQRT_MAX; ++n) {
        const SMagQrtData* m = GetMagQrtData(n);
        // The search ends at a MAGQRT_END record, a null record or MAGQRT_MAX, whichever comes
        // first.
        if (!m || m->art == MAGQRT_END) return nullptr;
        if (m->art == art) return m;
    }
    return nullptr;
}

} // namespace

CItemListWindow::CItemListWindow() {
    m_nUserB = ITEM_COLUMN_NONE;
}

// Takes an item index, not a visible row. 0 means no item; an id of -1 passes through and
// BuildHelpText reads it as the unequip entry.
int32_t CItemListWindow::ItemOfRow(int row) const {
    if (!m_pIds || row < 0 || row >= std::min(m_nItems, ITEM_LIST_ROWS)) return 0;
    return m_pIds[row];
}

void CItemListWindow::SetColumnMode(int mode) {
    m_nUserB = mode;
    if (m_nLineHeight < 16) m_nLineHeight = 16;
    if (mode == ITEM_COLUMN_COUNT_TABS) {
        m_nPageSwitchDisabled = 0;
        m_nTopMargin = 2 * m_nLineHeight;
        // The title bar and tabs take two lines out of the rows: 10 rows at height 16 become a
        // 32-pixel margin and 8 rows. Each call takes two more, so m_nRows has to be set afresh
        // before it.
        m_nRows = std::max(0, m_nRows - 2);
    } else {
        m_nTopMargin = 0;
        m_nPageSwitchDisabled = 1;
    }
}

void CItemListWindow::OpenAt(int x, int y, int width, int rows, int mode, uint8_t band) {
    SetFontSize(2);
    m_nUserB = mode;
    m_nLastResult = -1;
    m_byBand = band;
    const bool showing = (m_wFlags & (CWND_OPENING | CWND_OPEN)) && !(m_wFlags & CWND_CLOSING);
    // A list already on screen beside its help window keeps its place and rows; only the mode,
    // band and last result change.
    if (showing && IsWindowOpen(&g_ItemHelpWindow)) {
        AddWindow(this, m_bLayer, m_bCancelAllowed); // to the front
        return;
    }
    SetGeometry(x, y, width, rows);
    // Follows SetGeometry because it cuts m_nRows, and precedes the height below, which counts the
    // rows left.
    SetColumnMode(mode);
    m_nTextHeight = m_nTopMargin + m_nLineHeight * m_nRows;
    m_nHeight = m_nTextHeight + 32;
    m_fFadeSpeed = 2.4f;
    m_pfnBackground = nullptr;
    AddWindow(this, 0, 0);
    CWindow::Open(false, false);
    // A flat rectangle: the window's full width, with top and bottom both at mid-height.
    m_afAnimOrigin[0] = m_fX, m_afAnimOrigin[2] = m_fX + (float)m_nWidth;
    m_afAnimOrigin[1] = m_afAnimOrigin[3] = m_fY + (float)m_nHeight / 2;
}

void CItemListWindow::Draw() {
    DrawFrame();
    CreateTextSurface();
    // DrawContents locks and clears the surface and DrawIcons adds to it, so this order is fixed
    // and the unlock follows both. DrawContents must leave CWND_DIRTY set, because DrawIcons tests
    // it too.
    DrawContents();
    DrawIcons();
    UnlockSurface();
    BlitContents(m_fX + 16, m_fY + 16);
    DrawCursorBar();
    DrawCursorIcon();
    DrawScrollBar();
}

void CItemListWindow::DrawContents() {
    if (!(m_wFlags & CWND_DIRTY) || !m_ppItems) return;
    LockSurface();
    ClearSurface();
    const int mode = Mode();
    for (int i = 0; i < m_nRows; ++i) {
        const int n = m_nScrollTop + i;
        if (n < 0 || n >= m_nItems || n >= ITEM_LIST_ROWS || !m_ppItems[n]) break;
        const int colour = m_pEnable && m_pEnable[n] == 0 ? 6 : 0;
        const int row = i + (m_nTopMargin && m_nLineHeight ? m_nTopMargin / m_nLineHeight : 0);
        DrawLine(1, row, m_ppItems[n], colour);
        char v[16];
        const int value = m_anValue[n];
        switch (mode) {
        case ITEM_COLUMN_EP:
        case ITEM_COLUMN_CP:
            // A cost of zero leaves the value column blank.
            if (value) {
                std::snprintf(v, sizeof v, " %3d", value);
                DrawLine(15, row, v, colour);
                DrawLine(17, row, mode == ITEM_COLUMN_EP ? "EP" : "CP", colour);
            }
            break;
        case ITEM_COLUMN_COUNT_TABS:
        case ITEM_COLUMN_COUNT:
            DrawLine(13, row, " x", colour);
            std::snprintf(v, sizeof v, "%d", value);
            DrawLine(14, row, v, colour);
            break;
        case ITEM_COLUMN_PRICE:
            std::snprintf(v, sizeof v, " %7d", value);
            DrawLine(11, row, v, colour);
            break;
        default:
            break;
        }
    }
}

void CItemListWindow::DrawIcons() {
    if (!(m_wFlags & CWND_DIRTY)) return;
    const int lh = m_nLineHeight;
    // DrawSystemIcon places below the top margin itself.
    for (int i = 0; i < m_nRows; ++i) {
        const int n = m_nScrollTop + i;
        if (n < 0 || n >= m_nItems || n >= ITEM_LIST_ROWS) break;
        DrawSystemIcon(0, i * lh + (lh - 16) / 2, m_anIcon[n]);
        if (Mode() == ITEM_COLUMN_QUARTZ) {
            const int e = m_abyElement[n];
            // The flag picks between two icon sets: element 1 shows icon 129 when it is set,
            // otherwise 133.
            const bool alt = (g_GameState.abyScenarioFlags[969] & 0x20) != 0;
            DrawImageIcon(GetWindowSkinImage(1), 192, i * lh + 2, e + (alt ? 128 : 132), 0);
        }
    }
    if (Mode() != ITEM_COLUMN_COUNT_TABS) return;
    // Cancels the top margin that DrawSystemIcon adds, so the bar starts at the top edge of the
    // text area.
    const int top = -m_nTopMargin;
    // The title bar: its left end, the middle cells twice each, its right end.
    const int a = m_nColumn == 0 ? 130 : 146;
    // With a = 130, cells 1 and 2 show icon 131, cells 23 and 24 show 142, and cell 25 shows 143.
    for (int k = 0; k < 26; ++k)
        DrawSystemIcon(4 + 16 * k, top, k == 0 ? a : k == 25 ? a + 13 : a + 1 + (k - 1) / 2);
    for (int j = 0; j < 8; ++j) {
        // Each tab is two icons wide: the tab at j = 2 shows 100 and 101 when chosen, otherwise
        // 116 and 117.
        const int d = m_nColumn == j + 1 ? 96 + 2 * j : 112 + 2 * j;
        DrawSystemIcon(4 + 32 * j, top + 16, d);
        DrawSystemIcon(20 + 32 * j, top + 16, d + 1);
    }
}

void CItemListWindow::DrawCursorBar() {
    if (!(m_wFlags & CWND_OPEN)) return;
    CListWindow::DrawCursorBar();
}

int CItemListWindow::ItemAtPoint(POINT pt) {
    // Cleared on each call, so a tab counts only while the pointer is on it; ProcessInput reads
    // this after a click.
    m_nPendingPage = -1;
    const int px = ScreenToVirtualX(pt.x) - (int)m_fX - 16;
    const int py = ScreenToVirtualY(pt.y) - (int)m_fY - 16;
    if (py >= m_nTopMargin) return CListWindow::ItemAtPoint(pt);
    if (Mode() == ITEM_COLUMN_COUNT_TABS && !m_nPageSwitchDisabled) {
        const int c = ScreenToVirtualY(pt.y) - (int)m_fY;
        if (px >= 0 && px < 224 && c >= 16 && c < 32) m_nPendingPage = 0;
        // px counts from the text area but c from the window edge, so the tabs lie at c 32 to 47.
        // A px of 70 falls in 64 to 95, which is page 3.
        for (int j = 0; j < 8; ++j)
            if (px >= 32 * j && px < 32 * j + 32 && c >= 32 && c < 48) m_nPendingPage = j + 1;
    }
    return -1;
}

void SetItemHelp(int, int index, CListWindow* list) {
    CItemHelpWindow& h = g_ItemHelpWindow;
    h.m_byDirty = 1;
    h.m_wFlags |= CWND_DIRTY;
    h.m_nUserB = 0;
    const CItemListWindow* items = dynamic_cast<const CItemListWindow*>(list);
    // A null list, a list of another type or a negative index gives id 0, for which there is no
    // item text.
    h.m_nLastResult = index < 0 || !items ? 0 : items->ItemOfRow(index);
    h.m_nColumn = list ? list->m_nPendingPage : -1;
}

void CItemHelpWindow::BuildHelpText(int mode, int id, int tab, char* out, size_t size) {
    out[0] = 0;
    switch (mode) {
    case 0:
        // A hovered tab wins over the item id.
        if (tab >= 0 && tab <= 8) {
            Append(out, size, "%s", kTabHelp[tab]);
        } else if (int16_t(id) == -1) {
            Append(out, size, "装備をはずします。");
        } else if (id > 0) {
            const SItemData* d = GetItemData(id);
            if (d && d->kind == ITEM_KIND_QUARTZ) {
                QuartzLine(id, out, size);
            } else if (const char* help = GetItemHelp(id)) {
                Append(out, size, "%s", help);
            }
        }
        break;
    case 1: {
        if (id <= 0) break;
        const SMagicData* m = GetMagicData(id);
        if (!m) break;
        // Values above 7 share the blank name at index 7. Element 2 gives "#57I水".
        const int e = std::min<int>(m->b3, 7);
        Append(out, size, "【#%dI%s: ", GetElementIconNo(e), kArtElements[e]);
        if (const SMagQrtData* q = FindMagQrt(id))
            for (int k = 0; k < 7; ++k)
                if (q->need[k]) Append(out, size, "#%dI%d", GetElementValueIconNo(k), q->need[k]);
        Append(out, size, "】");
        if (const char* help = GetMagicHelp(id)) Append(out, size, "%s", help);
        break;
    }
    case 2:
    case 3:
        if (id > 0)
            if (const char* help = GetMagicHelp(id)) Append(out, size, "%s", help);
        break;
    case 4:
        Append(out, size, "クオーツを装着できます。");
        break;
    case 6:
        if (id >= 0 && id <= 4) Append(out, size, "%s", kSlotHelp[id]);
        break;
    case 7:
        if (id > 0) QuartzLine(id, out, size);
        break;
    default:
        break;
    }
}

void CItemHelpWindow::DrawContents() {
    if (!m_byDirty && !(m_wFlags & CWND_DIRTY)) return;
    // Mode 5 leaves the contents to the base class; BuildHelpText has no case for it.
    if (m_nUserB == 5) return CWindow::DrawContents();
    LockSurface();
    ClearSurface();
    m_byDirty = 0;
    // The old text is already cleared here, so negative ids other than the unequip mark leave a
    // blank window.
    if (m_nLastResult < 0 && int16_t(m_nLastResult) != -1) return;
    char text[HELP_TEXT_BYTES];
    BuildHelpText(m_nUserB, m_nLastResult, m_nColumn, text, sizeof text);
    if (m_nUserB == 0) SetFontSize(2);
    if (text[0]) DrawTextMarkup(0, 0, text, 0, 400);
}

void CItemHelpWindow::Update() {
    UpdateFade();
}

void CItemHelpWindow::DrawFrame() {
    if (m_byBand == 0) return CWindow::DrawFrame();
    if (m_byBand != 1) return;
    const bool fading = (m_wFlags & (CWND_CLOSING)) || !(m_wFlags & CWND_OPEN);
    const float a = fading ? m_fFadeLevel / 255.0f : 1.0f;
    const float sy = (float)g_nScreenHeight / 480.0f, w = (float)g_nScreenWidth;
    g_TextureMngr.SetTexture(0, nullptr);
    // The band opens around y 440 as a goes from 0 to 1: at 0.5 it spans 428 to 452, fully open
    // 416 to 464, in 480-line units.
    DrawQuad2D(0, (440 - 24 * a) * sy, w, (440 + 24 * a) * sy, 0, 0, 1, 1, 0xCC07466D, 0);
    DrawQuad2D(0, (440 - 24 * a) * sy - 1, w, (440 - 24 * a) * sy, 0, 0, 1, 1, 0xCCEBBD67, 0);
    DrawQuad2D(0, (440 + 24 * a) * sy, w, (440 + 24 * a) * sy + 1, 0, 0, 1, 1, 0xCCEBBD67, 0);
}
