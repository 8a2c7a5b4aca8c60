/*
 * Runs the quest notebook as a nested screen: a career page and one tab per quest group, each with
 * a list and two text pages. OpenNotebook collects the listed quests, opens the four windows and
 * loops over input until cancel. ChangeTab loads the page picture, fills the list and points both
 * text windows at the cursor's quest; a move within the list only does the last step. g_Notebook
 * holds the career, the tab range and the quest ids, which must be set before the windows open.
 * The text windows redraw from an id when marked dirty.
 */
#include "menu/notebook.h"
#include "core/data_tables.h"
#include "core/debug_log.h"
#include "core/frame_timer.h"
#include "core/game_state.h"
#include "core/globals.h"
#include "core/input.h"
#include "core/mouse_cursor.h"
#include "core/system.h"
#include "core/unpack.h"
#include "core/work_area.h"
#include "menu/camp_menu.h"
#include "menu/menu_common.h"
#include "menu/camp_menu.h"
#include "menu/pending.h"
#include "render/chip_texture.h"
#include "render/device_mngr.h"
#include "render/render_mode.h"
#include "render/screenshot.h"
#include "render/state_cache.h"
#include "render/texture_cache.h"
#include "ui/font.h"
#include "ui/menu_loop.h"
#include <algorithm>
#include <cstdio>
#include <cstring>

SNotebookState g_Notebook;
CNotebookPageWindow g_NotebookPage;
CQuestListWindow g_NotebookList;
CQuestTextWindow g_NotebookLeft, g_NotebookRight;

namespace {

constexpr int kSeniorMemoRows = 24, kJuniorMemoRows = 19;
constexpr int kListLineHeight = 16;
constexpr DWORD kStripMs = 360;
constexpr int SE_NOTEBOOK_TAB = 18;
// Backing text for the list. OpenNotebookWindows gives the pointer table to the layout, and the
// fill functions rewrite the text and set the item count.
char s_aszRow[NOTEBOOK_ROWS][WINDOW_ITEM_BYTES];
char* s_apRow[NOTEBOOK_ROWS];
int s_anRowEnable[NOTEBOOK_ROWS];

// The junior career uses slots 0 and 1 for tab and cursor, the senior career slots 2 and 3, so
// each remembers its own place.
int& SavedTab(bool senior) {
    return g_GameState.anNotebookSel[senior ? 2 : 0];
}
int& SavedCursor(bool senior) {
    return g_GameState.anNotebookSel[senior ? 3 : 1];
}

// The whole characters of text that fit in bytes bytes.
void CopyCut(char* out, size_t size, const char* text, size_t bytes) {
    // Steps over a two-byte character as one unit and stops before the first that would pass the
    // limit or leave no room for the terminator. With a limit of 3 and two double-byte characters,
    // only the first is copied. Null text gives an empty string.
    size_t n = 0;
    const size_t len = text ? std::strlen(text) : 0;
    while (n < len) {
        const size_t step = IsFontLeadByte(BYTE(text[n])) && n + 1 < len ? 2 : 1;
        if (n + step > bytes || n + step >= size) break;
        n += step;
    }
    if (n) std::memcpy(out, text, n);
    out[n] = 0;
}

void DrawLines(CWindow* w, int x, int y, const char* text, int colour, int font, int step) {
    char line[WINDOW_ITEM_BYTES];
    // Each newline moves down one step, so blank lines keep their height. A line longer than the
    // buffer is cut there and its remainder is not carried to the next row.
    for (const char* p = text; p && *p; y += step) {
        const char* end = std::strchr(p, '\n');
        const size_t len =
            std::min<size_t>(end ? size_t(end - p) : std::strlen(p), sizeof line - 1);
        std::memcpy(line, p, len);
        line[len] = 0;
        DrawTextInSize(w, x, y, line, colour, font);
        if (!end) break;
        p = end + 1;
    }
}

const char* Memo(int n) {
    const char* s = GetMemoStr(n);
    return s ? s : "";
}
bool MemoFlagSet(int n) {
    const SMemoData* m = GetMemoData(n);
    // A memo without data or with flag number 0 counts as not set.
    return m && m->flag && IsScenarioFlagSet(m->flag);
}

// The career page's list: memo texts 0-23 (senior) or 0-18 (junior).
void FillCareerRows() {
    CQuestListWindow& l = g_NotebookList;
    const int rows = g_Notebook.bySenior ? kSeniorMemoRows : kJuniorMemoRows;
    for (int i = 0; i < rows; ++i) {
        CopyCut(s_aszRow[i], WINDOW_ITEM_BYTES, Memo(i), 8);
        s_apRow[i] = s_aszRow[i];
        s_anRowEnable[i] = 1;
    }
    // Tells the list drawing and ShowCursorQuest not to read m_awQuest, which still holds the ids
    // of the tab shown before.
    l.m_bCareer = true;
    l.m_nItems = rows;
}

void FillTabRows(int tab) {
    CQuestListWindow& l = g_NotebookList;
    // The ids go straight into the list window, so row i of the text and m_awQuest[i] are the same
    // quest. The count cannot exceed NOTEBOOK_ROWS, the size of the row buffers.
    const int n = BuildNotebookTab(g_Notebook.awList, g_Notebook.nList, tab, l.m_awQuest);
    for (int i = 0; i < n; ++i) {
        CopyCut(s_aszRow[i], WINDOW_ITEM_BYTES, GetQuestTitle(l.m_awQuest[i]), 8);
        s_apRow[i] = s_aszRow[i];
        s_anRowEnable[i] = 1;
    }
    l.m_bCareer = false;
    l.m_nItems = n;
}

// Takes a quest id, -1 for the career page or -2 for empty pages. Both windows are marked dirty,
// since they redraw only then.
void ShowPages(int quest) {
    g_NotebookLeft.m_nQuest = g_NotebookRight.m_nQuest = quest;
    g_NotebookLeft.m_wFlags |= CWND_DIRTY;
    g_NotebookRight.m_wFlags |= CWND_DIRTY;
}

void ShowCursorQuest() {
    CQuestListWindow& l = g_NotebookList;
    // An empty tab, or a cursor off the rows, shows empty pages instead of reading an id that
    // belongs to no row.
    const int row = l.GetCurrentRow();
    if (l.m_bCareer || row < 0 || row >= l.m_nItems)
        ShowPages(l.m_bCareer ? -1 : -2);
    else
        ShowPages(l.m_awQuest[row]);
}

// A tab change: its page picture, its list, its first quest or the career page, a page-turn.
void ChangeTab(int tab, int cursor) {
    SNotebookState& nb = g_Notebook;
    // A saved tab may lie outside the present range, so it is clamped here. Page pictures are
    // numbered one above the tabs: the career tab, -1, uses page 0 and tab 0 uses page 1.
    nb.nTab = std::clamp(tab, NOTEBOOK_CAREER_TAB, nb.nLastTab);
    g_NotebookPage.LoadTexture(nb.nTab + 1);
    if (nb.nTab == NOTEBOOK_CAREER_TAB)
        FillCareerRows();
    else
        FillTabRows(nb.nTab);
    CQuestListWindow& l = g_NotebookList;
    l.m_nScrollTop = 0;
    // Checked after the fill because m_nItems must already be the new tab's count; a saved row
    // that no longer exists falls back to the first.
    l.m_nCursor = cursor >= 0 && cursor < l.m_nItems ? cursor : 0;
    l.m_nPrevCursor = l.m_nCursor;
    l.m_wFlags |= CWND_DIRTY;
    ShowCursorQuest();
    g_NotebookPage.StartStrips(2);
    DebugLogPrintf("Notebook: tab %d, %d rows\n", nb.nTab, l.m_nItems);
}

// The tab strip on the left edge: row 0 the career page, row i tab i - 1.
int TabAtPoint(POINT pt) {
    const int x = ScreenToVirtualX(pt.x), y = ScreenToVirtualY(pt.y);
    const int step = g_Notebook.bySenior ? 32 : 64;
    // Returns -2 for a miss, as -1 is the career tab. Points above 57 are refused before the
    // division, which would round a small negative value to row 0. For a senior, y 130 gives (130
    // - 57) / 32 = 2, hence tab 1.
    if (x < 30 || x > 62 || y < 57) return -2;
    const int i = (y - 57) / step;
    return i <= g_Notebook.nLastTab + 1 ? i - 1 : -2;
}

void OpenNotebookWindows() {
    CNotebookPageWindow& page = g_NotebookPage;
    page.SetGeometry(0, 0, 1, 1);
    page.m_nWidth = 640, page.m_nHeight = 480;
    page.m_fFadeSpeed = 2.0f;
    // LoadTexture picks the junior or senior picture from this member, so it must be set before
    // ChangeTab runs.
    page.m_bSenior = g_Notebook.bySenior != 0;
    page.m_pfnBackground = MenuBackground;
    AddWindow(&page, 0, 0);
    page.Open(false, false);

    // The pointers must be valid before the layout receives them. The texts start empty with an
    // item count of 0, and ChangeTab fills them afterwards.
    for (int i = 0; i < NOTEBOOK_ROWS; ++i)
        s_apRow[i] = s_aszRow[i], s_aszRow[i][0] = 0;
    CQuestListWindow& l = g_NotebookList;
    l.SetFontSize(1);
    SWindowLayout layout{60, 40, NOTEBOOK_ROWS, 8, 0, 0, 0, 0, s_apRow, s_anRowEnable};
    l.SetLayout(&layout);
    // The line heights and the window height are replaced after SetLayout. The extra 32 is the
    // 16-pixel margin above and below the text.
    l.m_nLineHeight = kListLineHeight;
    for (int& h : l.m_anLineHeight)
        h = kListLineHeight;
    l.m_nTextHeight = kListLineHeight * NOTEBOOK_ROWS;
    l.m_nHeight = l.m_nTextHeight + 32;
    l.m_pfnBackground = MenuBackground;
    AddWindow(&l, 0, 1);
    l.Open(true, false);

    CQuestTextWindow* pages[2] = {&g_NotebookLeft, &g_NotebookRight};
    for (int k = 0; k < 2; ++k) {
        CQuestTextWindow& t = *pages[k];
        t.SetFontSize(2);
        t.SetGeometry(k ? 352 : 120, 24, 26, 24);
        t.m_fFadeSpeed = 2.0f;
        t.m_bRight = k == 1;
        // Empty pages until ChangeTab chooses what to show.
        t.m_nQuest = -2;
        AddWindow(&t, 0, 0);
        t.Open(false, false);
    }
}

void CloseNotebookWindows() {
    CWindow* all[4] = {&g_NotebookList, &g_NotebookLeft, &g_NotebookRight, &g_NotebookPage};
    // All four begin closing together; they are removed after the wait on the page window.
    for (CWindow* w : all)
        w->Close();
    WaitWindowClose(&g_NotebookPage);
    for (CWindow* w : all)
        RemoveWindow(w);
}

} // namespace

// ---- lists ----

DWORD GetNotebookPageFile(bool senior, int page) {
    // A result of 0 means that the career has no such page, which LoadTexture treats as an empty
    // picture. Junior page 19 lies outside the continuous run of files and has its own number.
    if (senior)
        return page >= 0 && page < NOTEBOOK_SENIOR_PAGES ? NOTEBOOK_SENIOR_PAGE_FILE + page : 0;
    if (page >= 0 && page < NOTEBOOK_JUNIOR_PAGES) return NOTEBOOK_JUNIOR_PAGE_FILE + DWORD(page);
    return page == 19 ? NOTEBOOK_JUNIOR_PAGE19_FILE : 0;
}

int ListNotebookQuests(bool senior, WORD* out, int max, int* lastTab) {
    int n = 0, last = 0;
    // Junior quests are ids 1 to 98 and senior quests 101 to 198. A quest is listed once it has
    // been seen or registered, in id order.
    const int first = senior ? 101 : 1;
    for (int q = first; q <= first + 97 && n < max; ++q) {
        if (!(g_GameState.quests[q].wFlags & (QUEST_SEEN | QUEST_REGISTERED))) continue;
        out[n++] = WORD(q);
        // The highest group found becomes the last tab, so tabs in between may be empty. With no
        // quest listed it is 0.
        last = std::max(last, QuestGroup(GetQuestData(q)));
    }
    if (lastTab) *lastTab = last;
    return n;
}

int BuildNotebookTab(const WORD* quests, int count, int tab, WORD* out) {
    WORD pick[NOTEBOOK_MAX_LIST];
    int rows = 0;
    // Two passes put the quests without a number before the numbered ones, each part sorted by its
    // order value. Unnumbered order 5 with numbered orders 1 and 3 thus gives 5, 1, 3. The sort is
    // stable, so equal orders keep the sequence of the input.
    for (int numbered = 0; numbered < 2; ++numbered) {
        int n = 0;
        for (int i = 0; i < count && i < NOTEBOOK_MAX_LIST; ++i) {
            const SQuestData* q = GetQuestData(quests[i]);
            // Quests without data are dropped here, which lets the sort below dereference
            // GetQuestData without a test.
            if (q && QuestGroup(q) == tab && IsNumberedQuest(q) == (numbered != 0))
                pick[n++] = quests[i];
        }
        std::stable_sort(pick, pick + n, [](WORD a, WORD b) {
            return GetQuestData(a)->order < GetQuestData(b)->order;
        });
        // Rows beyond NOTEBOOK_ROWS are left off, so out needs no more than that many entries.
        for (int i = 0; i < n && rows < NOTEBOOK_ROWS; ++i)
            out[rows++] = pick[i];
    }
    return rows;
}

void GetCareerCounters(bool senior, int out[4]) {
    const SGameState& gs = g_GameState;
    // The values are returned in the order in which the career page prints them, below the
    // reported quests and the BP.
    if (senior) {
        out[0] = gs.wBattles;
        out[1] = gs.wBattleCounter;
        out[2] = gs.awBattleResult[0];
        out[3] = gs.awBattleResult[2];
    } else {
        for (int i = 0; i < 4; ++i)
            out[i] = gs.awRecordCounter[i];
    }
}

// ---- the page window ----

bool CNotebookPageWindow::CreateSurface() {
    const int shown = m_nPage;
    // Clearing the page number gets past LoadTexture's early return for a page already shown, so
    // the tiles are really filled again.
    m_nPage = -1;
    if (shown >= 0) LoadTexture(shown); // again after a device rebuild
    if (!g_Notebook.pRenderTexture && g_pD3DDevice && (m_wFlags & (CWND_OPENING | CWND_OPEN)))
        CreateTexture(256, 256, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                      &g_Notebook.pRenderTexture);
    return CWindow::CreateSurface();
}

// Direct3D cannot reset a device while textures in the default pool exist, so the render target
// has to go here. The tiles are freed as well and CreateSurface loads them back.
void CNotebookPageWindow::ReleaseSurface() {
    ReleaseTiles();
    if (g_Notebook.pRenderTexture) FreeTexture(&g_Notebook.pRenderTexture);
    CWindow::ReleaseSurface();
}

// Leaves m_nPage as it is, so a caller that wants the picture back must set it to -1 before
// LoadTexture.
void CNotebookPageWindow::ReleaseTiles() {
    for (IDirect3DTexture8*& t : m_apTile)
        if (t) FreeTexture(&t);
}

bool CNotebookPageWindow::LoadTexture(int index) {
    DebugLogPrintf("LoadTexture( %d )\n", index);
    const DWORD file = GetNotebookPageFile(m_bSenior, index);
    if (!file) { // a page the career does not have: nothing shows
        m_nPage = index;
        m_bShown = false;
        return false;
    }
    // The number alone is not enough: with nothing shown, the same page still has to be loaded.
    if (index == m_nPage && m_bShown) return true;
    if (!g_pBuffWork || !g_pD3DDevice) return false;
    // Two bytes per pixel, matching the 16-bit tile format. A shorter result is refused before the
    // copy reads the shared work buffer.
    const DWORD need = NOTEBOOK_PAGE_WIDTH * NOTEBOOK_PAGE_HEIGHT * 2;
    const DWORD size = LoadDataBZ(g_pBuffWork, file, BUFF_WORK_SIZE);
    if (size < need) {
        DebugLogPrintf("Notebook page %d: file 0x%06X not loaded\n", index, (unsigned)file);
        return false; // the previous picture stays
    }
    const uint16_t* image = reinterpret_cast<const uint16_t*>(g_pBuffWork);
    // The picture is split into 256 x 256 tiles, three across and two down; tile 4 starts at (256,
    // 256). Tiles already created are reused for the next page.
    for (int k = 0; k < 6; ++k) {
        if (!m_apTile[k] &&
            FAILED(CreateTexture(256, 256, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, &m_apTile[k])))
            return false;
        const LONG x = (k % 3) * 256, y = (k / 3) * 256;
        RECT rc{x, y, x + 256, y + 256};
        POINT at{0, 0};
        if (!CopyImageToTexture(image, &rc, NOTEBOOK_PAGE_WIDTH, m_apTile[k], &at)) return false;
    }
    m_nPage = index;
    m_bShown = true;
    return true;
}

void CNotebookPageWindow::StartStrips(int n) {
    const DWORD now = g_FrameTimer.m_dwNow;
    for (int k = 0; k < n; ++k) {
        // The start times lie in the past, so the strips are spread out from the first frame:
        // strip 0 is 1 to 20 ms ahead and strip 1 is 31 to 50 ms ahead, give or take the bit set
        // below.
        const int offset = CrtRand() % 20 - 20 - 30 * k;
        m_adwStrip[m_nNextStrip] = DWORD(int(now) + offset) | 1; // 0 means unused
        // The slots form a ring, so a new strip may replace one that is still running.
        m_nNextStrip = (m_nNextStrip + 1) % NOTEBOOK_STRIPS;
    }
}

// Empty because Draw paints the page itself from the tiles.
void CNotebookPageWindow::BlitContents(float, float) {}

void CNotebookPageWindow::Draw() {
    if (!g_pD3DDevice) return;
    const float sx = float(g_nScreenWidth) / 640.0f, sy = float(g_nScreenHeight) / 480.0f;
    const DWORD alpha = DWORD(std::clamp(m_fFadeLevel, 0.0f, 255.0f));
    SetRenderMode(RENDER_MODE_NOZTEST | RENDER_MODE_NOZWRITE | RENDER_MODE_NOCULL, false);
    SetStageModulateCached(0);
    if (m_bShown)
        for (int k = 0; k < 6; ++k) {
            if (!m_apTile[k]) continue;
            const float x = float(k % 3 * 256), y = float(k / 3 * 256);
            // The tiles reach past the 640 x 480 layout, so the last column and row are cut. Tile
            // 5 starts at (512, 256) and shows 128 x 224 of its texels, with texture coordinates
            // up to 0.5 and 0.875.
            const float w = std::min(256.0f, 640.0f - x), h = std::min(256.0f, 480.0f - y);
            g_TextureMngr.SetTexture(0, m_apTile[k]);
            DrawQuad2D(x * sx, y * sy, (x + w) * sx, (y + h) * sy, 0.0f, 0.0f, w / 256.0f,
                       h / 256.0f, alpha << 24 | 0xFFFFFF, 0);
        }
    // The page-turn: each strip a shadow band that sweeps from the spine to the page's edge.
    g_TextureMngr.SetTexture(0, nullptr);
    const DWORD now = g_FrameTimer.m_dwNow;
    for (DWORD& start : m_adwStrip) {
        if (!start) continue;
        // The signed difference stays right when the millisecond counter wraps, and a start still
        // in the future comes out negative and waits.
        const int t = int(now - start);
        if (t < 0) continue;
        if (t >= int(kStripMs)) {
            // A finished strip gives its slot back as unused.
            start = 0;
            continue;
        }
        // The band moves right and thins out as it goes: after 180 of 360 ms it is at x 470 with
        // alpha 48, scaled further by the window's own fade.
        const float f = float(t) / float(kStripMs);
        const float x = 320.0f + f * 300.0f;
        const DWORD a = DWORD((1.0f - f) * 96.0f) * alpha / 255;
        DrawQuad2D(x * sx, 24 * sy, (x + 20) * sx, 456 * sy, 0, 0, 0, 0, a << 24, 0);
    }
}

// ---- the text pages ----

void CQuestTextWindow::Tick() {
    CWindow::Tick();
}

void CQuestTextWindow::Draw() {
    // The unlock and the blit stand here because DrawContents returns early in several places,
    // among them the case where nothing needs redrawing.
    CreateTextSurface();
    DrawContents();
    UnlockSurface();
    BlitContents(m_fX + 16, m_fY + 16);
}

void CQuestTextWindow::DrawContents() {
    if (!(m_wFlags & CWND_DIRTY)) return;
    LockSurface();
    ClearSurface();
    const bool senior = g_Notebook.bySenior != 0;
    const SGameState& gs = g_GameState;
    char text[128];
    if (m_nQuest == -1) { // the career page
        if (!m_bRight) {
            // Ten labels, 16 apart from y 180. The rank is printed beside the first, and the six
            // values below start at y 196 beside the second.
            for (int k = 0; k < 10; ++k)
                DrawTextInSize(this, 0, 180 + 16 * k, Memo(30 + k), 0, 1);
            int badge = 40;
            // Tested from the highest flag down, so the highest one set decides: with 54 and 58
            // both set the badge is memo 43. With none set it stays 40.
            if (MemoFlagSet(60))
                badge = 44;
            else if (MemoFlagSet(58))
                badge = 43;
            else if (MemoFlagSet(56))
                badge = 42;
            else if (MemoFlagSet(54))
                badge = 41;
            DrawTextInSize(this, 0, 140, Memo(badge), 0, 2);
            const int rank = int(gs.adwGuild[senior ? GUILD_SENIOR_RANK : GUILD_JUNIOR_RANK]);
            std::snprintf(text, sizeof text, senior ? "正遊撃士・%s級" : "準遊撃士・%s級",
                          senior ? GetBracerRankName(rank) : GetJuniorRankName(rank));
            DrawTextInSize(this, 92, 180, text, 0, 1);
            const int values[2] = {CountReportedQuests(senior),
                                   int(gs.adwGuild[senior ? GUILD_SENIOR_BP : GUILD_JUNIOR_BP])};
            int counters[4];
            GetCareerCounters(senior, counters);
            for (int k = 0; k < 6; ++k) {
                // The first two rows come from values and the next four from counters, so k = 2
                // prints counters[0].
                std::snprintf(text, sizeof text, "% 4d", k < 2 ? values[k] : counters[k - 2]);
                DrawTextInSize(this, 92, 196 + 16 * k, text, 0, 1);
            }
        } else {
            DrawTextInSize(this, 0, 11, Memo(50), 0, 2);
            int y = 42;
            for (int n = 51; n <= 70; ++n)
                if (MemoFlagSet(n)) {
                    DrawTextInSize(this, 0, y, Memo(n), 0, 1);
                    y += 18;
                }
        }
        return;
    }
    const SQuestState* s = GetQuestState(m_nQuest);
    const SQuestData* q = GetQuestData(m_nQuest);
    // The surface has already been cleared, so returning here leaves the page blank.
    if (!s || !q || q->number == 0) return; // nothing on the pages
    if (!m_bRight) {
        if (const char* title = GetQuestTitle(m_nQuest)) DrawTextInSize(this, 9, 11, title, 0, 2);
        DrawLines(this, 0, 42, GetQuestText(m_nQuest), 0, 1, 19);
        return;
    }
    // Progress bits are printed from the lowest up, not in the order in which they were set. A bit
    // without text takes no line, and the colour alternates by printed line, so the stripes stay
    // regular.
    int y = 11, line = 0;
    for (int bit = 0; bit < 16; ++bit) {
        if (!(s->wProgress & (1u << bit))) continue;
        const char* p = GetQuestStr(m_nQuest, q->progressOfs[bit]);
        if (!p) continue;
        DrawTextInSize(this, 0, y, p, line % 2 ? 17 : 16, 1);
        y += 15;
        ++line;
    }
    DrawTextInSize(this, 0, 304, "　取得ミラ：", 0, 1);
    DrawTextInSize(this, 0, 323, "　取得ＢＰ：", 0, 1);
    DrawTextInSize(this, 0, 342, "　状況　　：", 0, 1);
    const bool reported = (s->wFlags & QUEST_REPORTED) != 0;
    // The reward shows only once the quest is reported; before that, or with a base reward of 0,
    // dashes appear. The mira bonus is added in, so 500 with a bonus of 100 prints 600.
    if (reported && q->mira)
        std::snprintf(text, sizeof text, "　　　　　  %d", int(q->mira) + s->nBonusMira);
    else
        std::snprintf(text, sizeof text, "　　　　　　 --------");
    // Drawn at the label's own position; the leading wide spaces in the text carry the value past
    // the label.
    DrawTextInSize(this, 0, 304, text, 0, 1);
    if (reported && q->bp) {
        // Unlike mira, the BP bonus is kept apart with its sign: 5 with a bonus of 2 prints as 5
        // (+2).
        if (s->nBonusBP)
            std::snprintf(text, sizeof text, " 　　　　　 %d (%+d)", int(q->bp), int(s->nBonusBP));
        else
            std::snprintf(text, sizeof text, " 　　　　　 %d", int(q->bp));
    } else {
        std::snprintf(text, sizeof text, "　　　　　　 --------");
    }
    DrawTextInSize(this, 0, 323, text, 0, 1);
    std::snprintf(text, sizeof text, "　　　　　　 %s", GetQuestStateText(s->wFlags));
    DrawTextInSize(this, 0, 342, text, 0, 1);
}

// ---- the list ----

void CQuestListWindow::Draw() {
    CreateTextSurface();
    DrawContents();
    UnlockSurface();
    BlitContents(m_fX + 16, m_fY + 16);
    // Comes after the blit so that the bar lies over the text.
    DrawCursorBar();
}

void CQuestListWindow::DrawContents() {
    if (!(m_wFlags & CWND_DIRTY)) return;
    LockSurface();
    ClearSurface();
    char text[WINDOW_ITEM_BYTES + 8], row[WINDOW_ITEM_BYTES + 8];
    for (int i = 0; i < m_nRows; ++i) {
        const int n = m_nScrollTop + i;
        // The rows are filled without gaps, so the first one past the end finishes the list.
        if (n < 0 || n >= m_nItems || !m_ppItems || !m_ppItems[n]) break;
        // Career rows have no quest behind them and get neither an ordinal nor the reported
        // colour.
        const SQuestState* s = m_bCareer ? nullptr : GetQuestState(m_awQuest[n]);
        const bool numbered = s && IsNumberedQuest(GetQuestData(m_awQuest[n]));
        if (numbered)
            std::snprintf(text, sizeof text, "%2d %s", s->wOrdinal, m_ppItems[n]);
        else
            std::snprintf(text, sizeof text, "%s", m_ppItems[n]);
        // The ordinal takes three of the row's characters: the title is cut to whole characters
        // that still fit, never to half a glyph at the window's edge.
        CopyCut(row, sizeof row, text, size_t(m_nWidthChars));
        const int colour = s && (s->wFlags & QUEST_REPORTED) ? 6 : 0;
        DrawText(0, i * kListLineHeight, row, colour, 0);
    }
}

void CQuestListWindow::DrawCursorBar() {
    CListWindow::DrawCursorBar();
}

// ---- the screen ----

int OpenNotebook(int career) {
    SNotebookState& nb = g_Notebook;
    const bool senior = career != 0;
    nb.bySenior = senior ? 1 : 0;
    // Done before the list is built, so quest 68 is already in it on this opening.
    if (IsScenarioFlagSet(SCENARIO_FLAG_NOTEBOOK_FIX)) {
        g_GameState.quests[67].wProgress |= 1u << 10;
        g_GameState.quests[68].wFlags |= QUEST_SEEN | QUEST_REGISTERED;
    }
    nb.nList = ListNotebookQuests(senior, nb.awList, NOTEBOOK_MAX_LIST, &nb.nLastTab);
    // The page-turn's render texture; without it the notebook does not open. A run without a
    // device (the headless menu tests) has no page-turn to draw.
    if (g_pD3DDevice && !nb.pRenderTexture &&
        FAILED(CreateTexture(256, 256, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                             &nb.pRenderTexture))) {
        DebugLogPrintf("Notebook: no page-turn texture\n");
        return 0;
    }
    // The previous closing freed the tiles, and the other career may have been shown then, so the
    // first LoadTexture must not take the page as present.
    g_NotebookPage.m_nPage = -1;
    g_NotebookPage.m_bShown = false;
    OpenNotebookWindows();
    RefreshMenuScreen();
    g_GameState.byQuestChanged = 0;
    // Needs the windows open and the last tab known: it clamps the saved tab to that range and
    // fills the list set up above.
    ChangeTab(SavedTab(senior), SavedCursor(senior));
    StartScreenshotClock("notebook");
    DebugLogPrintf("Notebook: open, %s career, %d quests, last tab %d\n",
                   senior ? "senior" : "junior", nb.nList, nb.nLastTab);
    CQuestListWindow& l = g_NotebookList;
    for (;;) {
        if (!BeginMenuPass(&l)) continue;
        DWORD trig = g_dwButtonTrig;
        const POINT pt = GetLastCursorPos();
        int tab = nb.nTab;
        if (trig & BTN_MOUSE_DECIDE) {
            const int hit = TabAtPoint(pt);
            // A hit on the strip uses up the click, so the list does not also take it as a choice.
            // A miss, -2, leaves the click for the list.
            if (hit >= -1) {
                tab = hit;
                trig &= ~BTN_MOUSE_DECIDE;
            }
        }
        // The tabs stop at both ends instead of wrapping. Left and right are then removed from the
        // input, so the list never sees them.
        if (trig & BTN_RIGHT) tab = std::min(nb.nTab + 1, nb.nLastTab);
        if (trig & BTN_LEFT) tab = std::max(nb.nTab - 1, NOTEBOOK_CAREER_TAB);
        trig &= ~(BTN_LEFT | BTN_RIGHT);
        if (tab != nb.nTab) {
            MenuSound(SE_NOTEBOOK_TAB);
            ChangeTab(tab, 0);
            DrawMenuScreen(&g_NotebookPage);
            // The list gets no input in the pass that changed its contents.
            continue;
        }
        const int before = l.GetCurrentRow();
        const int r = l.ProcessInput(trig, pt.x, pt.y);
        if (r == LIST_CANCEL || (trig & BTN_MASK_CANCEL)) break;
        const int after = l.GetCurrentRow();
        if (after != before) {
            ShowCursorQuest();
            // A longer jump turns more pages: from row 2 to row 5 starts 4 strips.
            g_NotebookPage.StartStrips(std::abs(after - before) + 1);
        }
        DrawMenuScreen(&g_NotebookPage);
    }
    MenuSound(SE_MENU_CANCEL);
    // Saved per career for the next opening; the row is kept at 0 or above for a list that has no
    // current row.
    SavedTab(senior) = nb.nTab;
    SavedCursor(senior) = std::max(0, l.GetCurrentRow());
    CloseNotebookWindows();
    // The tiles are freed after the windows have closed, because the page is drawn from them while
    // it fades out.
    g_NotebookPage.ReleaseTiles();
    if (nb.pRenderTexture) FreeTexture(&nb.pRenderTexture);
    g_GameState.dwInputLock = 20;
    DebugLogPrintf("Notebook: closed on tab %d\n", nb.nTab);
    // A senior gets the last tab number back; a junior gets 0, the same value as when the notebook
    // could not open.
    return senior ? nb.nLastTab : 0;
}
