/*
 * Shows caught fish as a modal menu screen: a background picture, a list and a page for the
 * selected row. RunFishBook stores the position, opens the three windows, then repeats input step
 * and drawing until the step reports the end. g_FishBook links the windows: the list fills
 * anRowFish, the step turns the cursor into nSelection, and the page looks up the fish number
 * through both when it draws. Rows and page text are derived from g_GameState.fish, which is only
 * read here.
 */
#include "minigame/fish_book.h"
#include "core/data_tables.h"
#include "core/debug_log.h"
#include "core/frame_timer.h"
#include "core/game_state.h"
#include "core/input.h"
#include "core/inventory.h"
#include "core/main_loop.h"
#include "core/mouse_cursor.h"
#include "core/sound_effect.h"
#include "core/system.h"
#include "menu/camp_menu.h"
#include "menu/menu_common.h"
#include "minigame/fishing.h"
#include "platform/win32.h"
#include "render/screenshot.h"
#include "render/texture_cache.h"
#include "ui/menu_loop.h"
#include "ui/window_surface.h"
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

SFishBook g_FishBook = {};
CFishBookBackWindow g_FishBookBack;
CFishBookListWindow g_FishBookList;
CFishBookDetailWindow g_FishBookDetail;

namespace {

constexpr int FISH_BOOK_ARCHIVE = 58;
constexpr const char* FISH_BOOK_BACK = "FishBack._DS";
constexpr const char* UNKNOWN_ROW = " ？？？？？？？？？";

// qsort callback over fish numbers, each mapped to its item through GetFishKind. A fish without
// item data counts as order 0 and so sorts to the front; fish with equal values may come out in
// either order, as qsort is not stable.
int CompareByOrder(const void* pa, const void* pb) {
    const SItemData* a = GetItemData(GetFishKind(*static_cast<const int16_t*>(pa)));
    const SItemData* b = GetItemData(GetFishKind(*static_cast<const int16_t*>(pb)));
    const int ka = a ? a->slotLevel : 0, kb = b ? b->slotLevel : 0;
    return ka - kb;
}

// Text fitted into a line buffer of the page (cut at a whole character).
void Fit(char* out, size_t size, const char* text) {
    size_t n = 0;
    for (const char* p = text; *p;) {
        const unsigned char c = static_cast<unsigned char>(*p);
        // Shift-JIS lead bytes take their second byte along. A lead byte right before the
        // terminator counts as one byte, so p never steps over the end of the text.
        const size_t w = ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) && p[1] ? 2 : 1;
        // Stopping at n + w >= size keeps a byte for the terminator. With size 12 and 10 bytes
        // written, a two-byte character no longer fits and the result stays 10 bytes long.
        if (n + w >= size) break;
        std::memcpy(out + n, p, w);
        n += w, p += w;
    }
    out[n] = 0;
}

} // namespace

int GetFishCatchCount(int fish) {
    if (fish < 0 || fish >= FISH_RECORDS) return 0;
    int sum = 0;
    for (BYTE c : g_GameState.fish[fish].abyCount)
        sum += c;
    return std::min(sum, 0xFFFF);
}

int BuildFishBookRows(int16_t fish[FISH_BOOK_ROWS], char text[FISH_BOOK_ROWS][64],
                      int enable[FISH_BOOK_ROWS]) {
    int16_t caught[FISH_BOOK_ROWS];
    int n = 0;
    // Only fish 0 to 25 get a row, although GetFishCatchCount accepts any number below
    // FISH_RECORDS.
    for (int f = 0; f < FISH_BOOK_ROWS; ++f)
        if (GetFishCatchCount(f)) caught[n++] = int16_t(f);
    std::qsort(caught, size_t(n), sizeof caught[0], CompareByOrder);
    for (int k = 0; k < FISH_BOOK_ROWS; ++k) {
        if (k < n) {
            const char* name = GetItemName(GetFishKind(caught[k]));
            char row[64];
            std::snprintf(row, sizeof row, " %s", name ? name : "");
            Fit(text[k], 64, row);
            enable[k] = 1;
            fish[k] = caught[k];
        } else {
            std::snprintf(text[k], 64, "%s", UNKNOWN_ROW);
            enable[k] = 0;
            // -1 marks a row without a fish; the icon drawing skips it and MakeFishDetail answers
            // it with an empty page.
            fish[k] = -1;
        }
    }
    return n;
}

// Clears the whole record first, because the detail window reuses one SFishDetail for every
// selection. An invalid or uncaught fish therefore leaves caught false, all strings empty and
// nPlaces 0.
void MakeFishDetail(int fish, SFishDetail* d) {
    std::memset(d, 0, sizeof *d);
    if (fish < 0 || fish >= FISH_RECORDS || !GetFishCatchCount(fish)) return;
    const SFishRecord& r = g_GameState.fish[fish];
    d->caught = true;
    const char* name = GetItemName(GetFishKind(fish));
    Fit(d->name, sizeof d->name, name ? name : "");
    // GetFishName supplies the longer text under the picture, while the heading above comes from
    // the item name. Only the pointer is kept, not a copy.
    d->text = GetFishName(fish);
    std::snprintf(d->best, sizeof d->best, "%3d", r.wLargest);
    std::snprintf(d->count, sizeof d->count, "%5d", GetFishCatchCount(fish));
    int shown = 0;
    size_t len = 0;
    for (int bait = FISH_BAIT_FIRST; bait <= FISH_BOOK_LAST_BAIT && shown < FISH_BOOK_BAITS;
         ++bait) {
        // One bit per bait, counted from FISH_BAIT_FIRST with the lowest bit first: the bait 10
        // after the first is bit 10, so byte 1, mask 1 << 2.
        const int bit = bait - FISH_BAIT_FIRST;
        if (!(r.abyPlaces[bit / 8] & (1u << (bit % 8)))) continue;
        const char* b = GetItemName(bait);
        char part[40], cut[24];
        // At most 11 bytes survive the cut, and the format right-aligns them in 11 columns plus a
        // space, so every entry is 12 bytes and the columns line up.
        Fit(cut, 12, b ? b : "");
        std::snprintf(part, sizeof part, "%11s ", cut);
        const size_t n = std::strlen(part);
        // The 2 reserves room for a line break and the terminator that may follow this entry.
        if (len + n + 2 >= sizeof d->baits) break;
        std::memcpy(d->baits + len, part, n + 1);
        len += n;
        ++shown;
        // Breaks after the third and sixth bait give up to three lines of three entries, 36
        // characters each.
        if ((shown == 3 || shown == 6) && shown < FISH_BOOK_BAITS) {
            d->baits[len++] = '\n';
            d->baits[len] = 0;
        }
    }
    for (BYTE spot : r.abyTags) {
        if (d->nPlaces >= FISH_BOOK_PLACES) break;
        // Spot 0 and numbers from FISH_SPOTS up are skipped without using up one of the page's
        // place lines.
        if (spot == 0 || spot >= FISH_SPOTS) continue;
        const SFishSpot* s = GetFishSpotData(spot);
        const char* town = s ? GetTownData(s->town) : nullptr;
        char cut[36];
        Fit(cut, 35, town ? town : "");
        std::snprintf(d->places[d->nPlaces++], sizeof d->places[0], "%34s ", cut);
    }
}

// --- Windows ---

bool CFishBookBackWindow::CreateSurface() {
    // Loads the picture only when none is held, so repeated calls do not load it twice. A failed
    // load is logged and the window still opens; DrawFrame then draws nothing.
    if (!m_pPicture && FAILED(g_TextureMngr.LoadTextureArchive(1, FISH_BOOK_BACK, &m_pPicture,
                                                               FISH_BOOK_ARCHIVE, 26)))
        DebugLogPrintf("fish book: %s cannot be loaded\n", FISH_BOOK_BACK);
    return CWindow::CreateSurface();
}

void CFishBookBackWindow::ReleaseSurface() {
    if (m_pPicture) g_TextureMngr.ReleaseTexture(&m_pPicture);
    m_pPicture = nullptr;
    CWindow::ReleaseSurface();
}

void CFishBookBackWindow::DrawFrame() {
    if (m_pPicture)
        AnimatedQuad(WTEX_TEXTURE, 0, m_pPicture, m_fX, m_fY, m_fX + 512, m_fY + 512, 0, 0, 1, 1,
                     m_dwColor, 1.0f);
}

// Rebuilds the rows from the fish records whenever the surface is created and copies the fish
// numbers to g_FishBook, so that list and detail page agree on what each row holds. The dirty flag
// makes the new surface get its text.
bool CFishBookListWindow::CreateSurface() {
    for (int i = 0; i < FISH_BOOK_ROWS; ++i)
        m_apRow[i] = m_aszRow[i];
    BuildFishBookRows(m_anFish, m_aszRow, m_anEnable);
    std::memcpy(g_FishBook.anRowFish, m_anFish, sizeof m_anFish);
    m_wFlags |= CWND_DIRTY;
    return CListWindow::CreateSurface();
}

void CFishBookListWindow::DrawContents() {
    if (!(m_wFlags & CWND_DIRTY) || !m_ppItems) return;
    WORD* bits = LockSurface();
    ClearSurface();
    for (int i = 0; i < m_nRows; ++i) {
        const int n = m_nScrollTop + i;
        if (n < 0 || n >= m_nItems || n >= FISH_BOOK_ROWS) break;
        DrawLine(1, i, m_ppItems[n], m_anEnable[n] ? 0 : 6);
    }
    // Icons are written straight into the locked surface bits, after the clear and the text lines.
    // Draw unlocks the surface once this method returns.
    if (bits && m_pTextSurface) {
        STextBits b{bits, m_nLockPitch, m_pTextSurface->width, m_pTextSurface->height};
        for (int i = 0; i < m_nRows; ++i) {
            const int n = m_nScrollTop + i;
            if (n < 0 || n >= m_nItems || n >= FISH_BOOK_ROWS) break;
            if (m_anEnable[n] && m_anFish[n] >= 0)
                DrawIconWork(b, 0, i * m_nLineHeight, GetItemKind(GetFishKind(m_anFish[n])));
        }
    }
}

void CFishBookListWindow::Draw() {
    DrawFrame();
    CreateTextSurface();
    DrawContents();
    UnlockSurface();
    BlitContents(m_fX + 16, m_fY + 16);
    DrawCursorBar();
    DrawScrollBar();
}

// Resetting m_nShown along with the picture makes the next Draw see a changed selection and load
// the picture again.
void CFishBookDetailWindow::ReleaseSurface() {
    if (m_pPicture) g_TextureMngr.ReleaseTexture(&m_pPicture);
    m_pPicture = nullptr;
    m_nShown = -1;
    CWindow::ReleaseSurface();
}

void CFishBookDetailWindow::Draw() {
    const int sel = g_FishBook.nSelection;
    // Texture and texts are rebuilt only when the selection changes, not every frame. The old
    // picture is released before the new one is loaded, and an unknown row or selection -1 leaves
    // the page without one.
    if (sel != m_nShown) {
        m_nShown = sel;
        const int fish = sel >= 0 && sel < FISH_BOOK_ROWS ? g_FishBook.anRowFish[sel] : -1;
        if (m_pPicture) g_TextureMngr.ReleaseTexture(&m_pPicture);
        m_pPicture = nullptr;
        MakeFishDetail(fish, &m_Detail);
        if (m_Detail.caught) {
            char name[32];
            // The number in the file name is the fish number, not the row: fish 7 loads Fish07._DS
            // whatever its place in the list.
            std::snprintf(name, sizeof name, "Fish%02d._DS", fish);
            if (FAILED(g_TextureMngr.LoadTextureArchive(1, name, &m_pPicture, FISH_BOOK_ARCHIVE,
                                                        0xFFFF0000)))
                DebugLogPrintf("fish book: %s cannot be loaded\n", name);
        }
        m_wFlags |= CWND_DIRTY;
    }
    DrawFrame();
    // The texture coordinates match the 215 × 100 quad at one texel per pixel for a 256 × 128
    // texture: 215 / 256 = 0.83984375 and 100 / 128 = 0.78125.
    if (m_pPicture)
        AnimatedQuad(WTEX_TEXTURE, 0, m_pPicture, m_fX + 16, m_fY + 46, m_fX + 16 + 215,
                     m_fY + 46 + 100, 0, 0, 0.83984375f, 0.78125f, m_dwColor, 1.0f);
    CreateTextSurface();
    DrawContents();
    UnlockSurface();
    BlitContents(m_fX + 16, m_fY + 16);
}

void CFishBookDetailWindow::DrawContents() {
    if (!(m_wFlags & CWND_DIRTY)) return;
    LockSurface();
    ClearSurface();
    SetFontSize(1);
    DrawTextMarkup(0, 200, "最大記録", 16, 400);
    DrawTextMarkup(0, 216, "釣れた回数", 16, 400);
    DrawTextMarkup(0, 232, "釣れたエサ", 16, 400);
    DrawTextMarkup(0, 290, "最近釣れた場所", 16, 400);
    const SFishDetail& d = m_Detail;
    if (d.caught) {
        SetFontSize(2);
        char line[80];
        std::snprintf(line, sizeof line, "#0C%s", d.name);
        const int len = int(std::strlen(d.name));
        // Centres the name in 26 columns of 8 units: a 10-byte name starts at (26 - 10) / 2 × 8 =
        // 64. The length is taken from d.name, since the colour code in line takes no space on
        // screen.
        DrawTextMarkup(((26 - len) / 2) * 8, 0, line, 16, 400);
        SetFontSize(1);
        if (d.text) DrawTextMarkup(0, 138, d.text, 16, 400);
        DrawTextMarkup(172, 200, d.best, 16, 400);
        SetFontSize(0);
        DrawTextMarkup(192, 203, "リジュ", 16, 400);
        SetFontSize(1);
        DrawTextMarkup(182, 216, d.count, 16, 400);
        DrawTextMarkup(4, 246, d.baits, 16, 400);
        for (int i = 0; i < d.nPlaces; ++i)
            DrawTextMarkup(4, 304 + 14 * i, d.places[i], 16, 400);
    }
}

// --- The screen ---

void OpenFishBook() {
    SFishBook& b = g_FishBook;
    g_FrameTimer.Pause();
    b.nLeave = 0;
    b.nSelection = 0;
    CFishBookBackWindow& back = g_FishBookBack;
    // A background that is already open and not closing is kept as it is; list and page are set up
    // again on every call.
    if (!IsWindowOpen(&back) || (back.m_wFlags & CWND_CLOSING)) {
        back.SetGeometry(b.x, b.y, 60, 30);
        // Set after SetGeometry so that the size matches the 512 × 512 quad DrawFrame draws.
        back.m_nWidth = back.m_nHeight = 512;
        back.m_fFadeSpeed = 1.0f;
        back.m_pfnBackground = MenuBackground;
        AddWindow(&back, 0, 0);
        back.Open(false, false);
    }
    CFishBookListWindow& list = g_FishBookList;
    for (int i = 0; i < FISH_BOOK_ROWS; ++i)
        list.m_apRow[i] = list.m_aszRow[i];
    // The rows must be filled before SetLayout, which receives the row pointers and the enable
    // array.
    BuildFishBookRows(list.m_anFish, list.m_aszRow, list.m_anEnable);
    std::memcpy(b.anRowFish, list.m_anFish, sizeof list.m_anFish);
    list.SetFontSize(1);
    SWindowLayout l{b.x + 28, b.y + 42, 22, 22,           FISH_BOOK_ROWS,
                    0,        0,        0,  list.m_apRow, list.m_anEnable};
    list.SetLayout(&l);
    list.m_fFadeSpeed = 1.0f;
    list.m_wFlags |= CWND_NOGREY | CWND_DIRTY;
    AddWindow(&list, 1, 0);
    list.Open(true, false);
    CFishBookDetailWindow& det = g_FishBookDetail;
    det.SetFontSize(1);
    SWindowLayout dl{b.x + 205, b.y + 9, 35, 36, FISH_BOOK_LINES, -1, 0, 0, nullptr, nullptr};
    det.SetLayout(&dl);
    det.m_fFadeSpeed = 1.0f;
    det.m_wFlags = WORD((det.m_wFlags | CWND_NOGREY | CWND_DIRTY) & ~CWND_GLIDE);
    // Together with nSelection 0 this forces the first Draw to load the first row's page.
    det.m_nShown = -1;
    AddWindow(&det, 1, 0);
    det.Open(false, false);
    g_FrameTimer.Resume(0);
    StartScreenshotClock("fish_book");
    DebugLogPrintf("fish book: %d rows caught\n", [&] {
        int n = 0;
        for (int e : list.m_anEnable)
            n += e;
        return n;
    }());
}

void CloseFishBook() {
    g_FishBookBack.Close();
    g_FishBookList.Close();
    g_FishBookDetail.Close();
}

// Returns 1 once the book is to be left, otherwise 0. A cancel press only sets nLeave, so that
// pass still draws its frame and the next call reports the end.
int FishBookStep() {
    SFishBook& b = g_FishBook;
    if (b.nLeave) return b.nLeave == FISH_BOOK_LEAVE ? 1 : 0;
    CFishBookListWindow& list = g_FishBookList;
    const POINT pt = GetLastCursorPos();
    const int r = list.ProcessInput(g_dwButtonTrig, pt.x, pt.y);
    if (r == LIST_MOVED) SoundEffectPlay(4, 1, 0, 0, 0);
    if (r == LIST_HANDLED) SoundEffectPlay(1, 1, 0, 0, 0);
    if (r == LIST_CANCEL) SoundEffectPlay(2, 1, 0, 0, 0);
    // Cancel from the list clears the selection, which blanks the detail page; leaving is decided
    // separately by IsCancelPressed below.
    if (r == LIST_CANCEL) {
        SetCursorShape(24);
        b.nSelection = -1;
    } else {
        if (r != LIST_NOTHING) SetCursorShape(24);
        // The cursor counts from the top visible row, so the scroll offset is added: cursor 3 with
        // scroll top 5 selects row 8. A negative cursor passes through unchanged as no selection.
        b.nSelection = list.m_nCursor >= 0 ? list.m_nCursor + list.m_nScrollTop : list.m_nCursor;
    }
    if (IsCancelPressed()) b.nLeave = FISH_BOOK_LEAVE;
    return 0;
}

void DrawFishBookFrame() {
    DrawMenuScreen(&g_FishBookBack);
}

void RunFishBook(int x, int y) {
    g_FishBook.x = x, g_FishBook.y = y;
    RefreshMenuScreen();
    OpenFishBook();
    for (;;) {
        // A pass that BeginMenuPass turns down runs neither input nor drawing and is simply tried
        // again.
        if (!BeginMenuPass(&g_FishBookList)) continue;
        if (FishBookStep() == 1) break;
        DrawFishBookFrame();
    }
    CloseFishBook();
    DebugLogPrintf("fish book: closed\n");
}
