/*
 * Reads a book item aloud on screen, one page at a time, and then applies what reading it changes
 * in the game. ReadBook drives everything: LoadBookTextTable unpacks the item's table, GetBookText
 * finds its text, CBookWindow::Open lays the text out, and each decide press calls NextPage until
 * the text is finished. The loaded table is shared module state holding one book at a time, so a
 * text pointer is good only until the next load. Effects are applied last, after the window has
 * been removed.
 */
#include "menu/book_window.h"
#include "core/archive.h"
#include "core/chip_pool.h"
#include "core/data_tables.h"
#include "core/debug_log.h"
#include "core/frame_timer.h"
#include "core/game_state.h"
#include "core/input.h"
#include "core/inventory.h"
#include "core/text_table.h"
#include "core/work_area.h"
#include "menu/menu_common.h"
#include "render/device_mngr.h"
#include "render/device_objects.h"
#include "render/render_mode.h"
#include "render/state_cache.h"
#include "render/texture_cache.h"
#include "ui/menu_loop.h"
#include "ui/shared_windows.h"
#include "ui/system_message.h"
#include <algorithm>
#include <cstring>

CBookWindow g_BookWindow;

namespace {
const BYTE* s_pBookTable = nullptr;
DWORD s_dwBookSize = 0;
int s_nBookItem = -1;
const SMarkupOptions kBookMarkup = {0x14, false};
} // namespace

// Each entry is four bytes with a little-endian 16-bit offset in its upper half. Index 3 is read
// from bytes 14 and 15, and its offset must be at least 16, at least entry 0's offset, and below
// size.
const char* BookTextAt(const BYTE* table, DWORD size, DWORD index) {
    if (!table || size < 4 || index >= size / 4) return nullptr;
    const DWORD at = DWORD(table[index * 4 + 2] | table[index * 4 + 3] << 8);
    const DWORD first = DWORD(table[2] | table[3] << 8); // the texts begin behind the entries
    if (at < first || at < (index + 1) * 4 || at >= size) return nullptr;
    // A text without a terminator inside the table is refused, because callers run strlen on the
    // result.
    if (!std::memchr(table + at, 0, size - at)) return nullptr;
    return reinterpret_cast<const char*>(table + at);
}

// The old table is forgotten before anything can fail, so a failed load never leaves another
// book's text reachable. The new one is unpacked at g_pTblEnd through a local cursor; g_pTblEnd
// itself is not moved, so the next book overwrites this one.
bool LoadBookTextTable(int item) {
    s_pBookTable = nullptr;
    s_dwBookSize = 0;
    s_nBookItem = -1;
    const SBookData* b = GetBookData(item);
    if (!b || !g_pTblEnd || !g_pTextTable) return false;
    BYTE* start = g_pTblEnd;
    BYTE* cursor = start;
    const BYTE* end = g_pTextTable + TEXT_TABLE_LIMIT;
    // A load counts only when the cursor has moved forward and stayed within the text area; the
    // distance it moved becomes the table size that BookTextAt checks against.
    if (!LoadDataBZnext(&cursor, b->fileId, end) || cursor <= start || cursor > end) {
        DebugLogPrintf("Book %d: text table %06X cannot be loaded\n", item, b->fileId);
        return false;
    }
    s_pBookTable = start;
    s_dwBookSize = DWORD(cursor - start);
    s_nBookItem = item;
    return true;
}

// Answers only for the item whose table is loaded now; another item gives null even when it has
// book data of its own.
const char* GetBookText(int item) {
    const SBookData* b = GetBookData(item);
    if (!b || item != s_nBookItem) return nullptr;
    const char* text = BookTextAt(s_pBookTable, s_dwBookSize, b->textIndex);
    if (!text) DebugLogPrintf("Book %d: text %u is not in its table\n", item, b->textIndex);
    return text;
}

// The result reports only a newly taught recipe. A story book sets its flag and still gives false:
// item 842 sets flag 1677 + 3 = 1680.
bool ApplyBookEffects(int item) {
    if (item == BOOK_RECIPE_ITEM) {
        if (IsRecipeLearned(BOOK_RECIPE)) return false;
        SetRecipeLearned(BOOK_RECIPE);
        MenuSound(SE_RECIPE);
        const char* name = GetCookName(BOOK_RECIPE);
        char text[SYSTEM_MESSAGE_TEXT_SIZE];
        FormatSystemMessageText(text, "『%s』のレシピを覚えた。", name ? name : "");
        SystemMessageBox(text, &g_SystemWindow, -1, -1);
        return true;
    }
    if (item >= BOOK_STORY_FIRST && item <= BOOK_STORY_LAST)
        SetScenarioFlag(WORD(BOOK_STORY_FLAG + (item - BOOK_STORY_FIRST)));
    return false;
}

// ---- the window ----

CBookWindow::CBookWindow() {
    m_szBook[0] = 0;
}

// Width and rows are minimums in characters and lines: the layout may enlarge them, and the larger
// value sizes the window. Here -1 asks for the window's default, or 0 when that is
// MESSAGE_DEFAULT; for x and y it asks for centring.
void CBookWindow::Open(int x, int y, int width, int rows, const char* text, int msPerChar) {
    if (width == -1) width = m_nDefaultWidth == MESSAGE_DEFAULT ? 0 : m_nDefaultWidth;
    if (rows == -1) rows = m_nDefaultRows == MESSAGE_DEFAULT ? 0 : m_nDefaultRows;
    MarkupBindBuffer(m_Markup, m_szBook, BOOK_BUFFER_SIZE);
    std::memset(m_szBook, 0, 1024);
    m_Printer.ResetMode();
    SetFontSize(2);
    m_Markup.flags = MSGF_SOUND;
    m_Markup.face = -1;
    m_Markup.nameLen = 0;
    m_Markup.textHeight = m_nLineHeight * rows;
    m_Markup.textWidth = width * m_nPixelSize / 2;
    m_Markup.rows = rows;
    m_Markup.widthChars = width;
    // text longer than the buffer is cut there (never inside an element)
    const size_t len = text ? std::strlen(text) + 1 : 1;
    MarkupLayout(m_Markup, text ? text : "", len, true, this, kBookMarkup);
    m_Markup.widthChars = std::max(m_Markup.widthChars, width);
    m_Markup.rows = std::max(m_Markup.rows, rows);
    m_Markup.textHeight = std::max(m_Markup.textHeight, m_nLineHeight * m_Markup.rows);
    const int oldW = m_nWidth, oldH = m_nHeight;
    m_nTextWidth = std::clamp(m_Markup.textWidth, 0, MAX_TEXT_SURFACE_SIDE);
    m_nTextHeight = std::clamp(m_Markup.textHeight, 0, MAX_TEXT_SURFACE_SIDE);
    m_nWidthChars = m_Markup.widthChars;
    m_nRows = m_Markup.rows;
    m_nHeight = m_nTextHeight + 64;
    m_nWidth = m_nTextWidth + 48;
    // The block below runs only without a text surface. A window reopened at the same size with
    // its surface still there keeps its flags and position, and x and y are ignored.
    if ((oldW != m_nWidth || oldH != m_nHeight) && m_pTextSurface) Release();
    if (!m_pTextSurface) {
        m_wFlags = 0;
        AddWindow(this, 1, 0);
        const float fx = x == -1 ? float((640 - m_nWidth) / 2) : float(x);
        const float fy = y == -1 ? float((480 - m_nHeight) / 2 - 16) : float(y);
        SetPosition(fx, fy);
    }
    m_wFlags |= CWND_DIRTY;
    StartText(DWORD(std::max(msPerChar, 0)));
    m_fFadeSpeed = 2.0f;
    m_nPages = 0;
    g_dwButtonTrig = 0;
}

// Each page starts on a wiped surface with the pen back at the origin, while the markup state
// carries on from where the last page stopped. The count rises only for a page actually printed.
bool CBookWindow::NextPage() {
    if (IsFinished()) return false;
    m_Markup.flags &= ~(MSGF_WAIT | MSGF_PLAYSOUND);
    const STextBits b = Bits();
    if (!b.bits) return false;
    std::memset(b.bits, 0, size_t(b.pitch) * size_t(b.height));
    m_Markup.pen = m_Markup.lineTop = m_Markup.charsInLine = 0;
    MarkupPrint(m_Markup, m_Printer, b, MARKUP_HURRY_MASK, true, this, kBookMarkup);
    UnlockSurface();
    m_wFlags |= CWND_DIRTY;
    ++m_nPages;
    return true;
}

void CBookWindow::Tick() {
    DrawWindow();
    if (m_wFlags & CWND_CLOSED) RemoveWindow(this);
}

// The page picture is loaded again whenever the text surface is made. If that fails the text is
// still shown, only without the page behind it.
bool CBookWindow::CreateSurface() {
    m_bPageLoaded = LoadVisual(BOOK_PAGE_PICTURE, nullptr);
    return CMessageWindow::CreateSurface();
}

// The page is drawn before the message frame so that it lies beneath it, and it fades with the
// window. It starts 40 left of the window, so a window at x 40 puts it exactly at the screen's
// left edge.
void CBookWindow::DrawFrame() {
    if (g_pD3DDevice && m_bPageLoaded) {
        const DWORD colour = (DWORD(int(m_fFadeLevel)) << 24) | 0xFFFFFF;
        SetRenderMode(RENDER_MODE_NOZTEST | RENDER_MODE_NOZWRITE | RENDER_MODE_NOCULL, false);
        SetStageModulateCached(0);
        g_TextureMngr.SetTexture(0, g_pWorkTexture[WORK_TEXTURE_VISUAL]);
        DrawQuad2D(m_fX - 40, m_fY, m_fX - 40 + 640, m_fY + 480, 0.0f, 0.0f, 0.625f, 0.9375f,
                   colour, 0);
        g_TextureMngr.SetTexture(0, nullptr);
    }
    CMessageWindow::DrawFrame();
}

int ReadBook(int item, int cancelAllowed, float x, float y, int width, int rows) {
    if (!LoadBookTextTable(item)) return 0;
    const char* text = GetBookText(item);
    if (!text) return 0;
    CBookWindow& w = g_BookWindow;
    w.m_bPageLoaded = LoadVisual(BOOK_PAGE_PICTURE, nullptr);
    w.m_nPicture = w.m_nPictureLoaded = -1;
    w.Open(int(x), int(y), width, rows, text, 20);
    MenuSound(SE_BOOK_PAGE);
    w.NextPage();
    DebugLogPrintf("Book %d: page %d\n", item, w.PageCount());
    for (;;) {
        // A pass that MenuLoopPass turns down is skipped whole, with no input read and nothing
        // drawn.
        if (!MenuLoopPass()) continue;
        UpdateAllWindows();
        const DWORD t = g_dwButtonTrig;
        if (t & BTN_MASK_DECIDE) {
            MenuSound(SE_BOOK_PAGE);
            if (w.IsFinished()) break;
            w.NextPage();
            DebugLogPrintf("Book %d: page %d\n", item, w.PageCount());
        } else if (cancelAllowed && (t & BTN_MASK_CANCEL)) {
            MenuSound(SE_BOOK_PAGE);
            break;
        }
        DrawMenuScreen(&g_SystemWindow);
    }
    w.Close();
    WaitWindowClose(&w);
    RemoveWindow(&w);
    DebugLogPrintf("Book %d: closed after %d pages\n", item, w.PageCount());
    // Reached by cancel as well as by the last page, so a book left early still has its effects.
    // The recipe message comes up only once the book window is gone.
    return ApplyBookEffects(item) ? 2 : 1;
}
