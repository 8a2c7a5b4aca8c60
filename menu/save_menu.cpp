/*
 * Lists the save slots page by page with a detail window beside them, and runs the save and load
 * menus on top. ReadSaveSlotPage reads each slot's file through the one shared block
 * g_GameStateView and keeps a summary per slot, so ShowSaveDetail has to follow it to bring back
 * the block of the row under the cursor. Cursor and page changes reach the same functions through
 * the list's callbacks. Saving writes the file here; loading only leaves the name in g_szLoadFile
 * and sets GS_FLAG_LOAD_GAME for the game to act on.
 */
#include "menu/save_menu.h"
#include "core/data_tables.h"
#include "core/debug_log.h"
#include "core/frame_timer.h"
#include "core/game_state.h"
#include "core/game_state_links.h"
#include "core/globals.h"
#include "core/input.h"
#include "core/save_file.h"
#include "core/settings.h"
#include "core/user_folder.h"
#include "menu/menu_common.h"
#include "menu/question.h"
#include "platform/files.h"
#include "render/screenshot.h"
#include "ui/menu_loop.h"
#include "ui/shared_windows.h"
#include "ui/system_message.h"
#include "ui/window_surface.h"
#include <algorithm>
#include <cstdio>
#include <cstring>

CSaveSlotList g_SaveListWindow;
CSaveDetailWindow g_SaveDetailWindow;

namespace {

const char* const kChapterName[SAVE_CHAPTERS] = {"序  章", "第一章", "第二章", "第三章",
                                                 "第四章", "第五章", "第六章", "第七章",
                                                 "第八章", "終  章", " "};
const char* const kChapterTitle[SAVE_CHAPTERS] = {
    "旅立ちの朝", "霧の街道", "港町の灯",   "古都の影", "翠の谷", "天空の塔",
    "揺れる王都", "決意の夜", "最後の回廊", "夜明け",   " "};
const char* const kEbrChapterName[5] = {"序  章", "第一章", "第二章", "第三章", "終  章"};
const char* const kEbrChapterTitle[5] = {"はじまり", "出会い", "試練", "別れ", "約束"};

const char kFrameLine[] = "◆━━━━━━━━━━━━━━━━━━━━━━━━━━━━━◆";
const char kDetailLine[] = "◆━━━━━━━━━━━━━━━━━━━━━━━━━━━━◆";

// Chapter and town of a block (the chapter at +0x2537C, the town at +0x25380).
int32_t StateChapter(const SGameState& gs) {
    int32_t v;
    // The field is raw bytes, so the value is copied out rather than read through an int32_t
    // pointer.
    std::memcpy(&v, gs.aby2537C, 4);
    return v;
}
int32_t StateTown(const SGameState& gs) {
    int32_t v;
    std::memcpy(&v, gs.aby2537C + 4, 4);
    return v;
}

// Reads a slot's save into out with its last-write time. 1: read and accepted; 0: no file;
// -1: a file is there but refused (size, contents, chapter), with the reason in damage. The file
// is only read.
int ReadSaveFileExact(const char* name, SGameState* out, SYSTEMTIME* when, BYTE* damage) {
    BYTE unused = 0;
    if (!damage) damage = &unused;
    *damage = SAVE_DAMAGE_NONE;
    char path[MAX_PATH];
    // A path that cannot be built counts as no file, so the slot shows as empty, not damaged.
    if (!GetSavePath(path, nullptr, name)) return 0;
    uint64_t size = 0;
    FILETIME ft{};
    if (!GetGameFileInfo(path, &size, &ft)) return 0;
    // The size is checked before any contents are read, so a file of the wrong length never
    // reaches ReadSaveFile.
    if (size != GAME_STATE_SIZE) {
        DebugLogPrintf("Save slot [%s]: %llu bytes, not a save\n", name, (unsigned long long)size);
        *damage = SAVE_DAMAGE_SIZE;
        return -1;
    }
    switch (ReadSaveFile(name, out)) {
    case LOAD_SAVE_OK:
        break;
    case LOAD_SAVE_BAD_DATA:
        *damage = SAVE_DAMAGE_DATA;
        return -1;
    case LOAD_SAVE_BAD_SIZE:
        *damage = SAVE_DAMAGE_SIZE;
        return -1;
    default:
        *damage = SAVE_DAMAGE_UNREADABLE;
        return -1;
    }
    SSaveSlotInfo check;
    // Used only as a test of the chapter; the summary is thrown away. On a refusal here, out
    // already holds the refused block, so callers must go by the return value and not by the
    // contents.
    if (!FillSaveSlotInfo(*out, &check)) {
        DebugLogPrintf("Save slot [%s]: chapter %d refused\n", name, (int)StateChapter(*out));
        *damage = SAVE_DAMAGE_CHAPTER;
        return -1;
    }
    FILETIME local{};
    FileTimeToLocalFileTime(&ft, &local);
    SYSTEMTIME st{};
    FileTimeToSystemTime(&local, &st);
    // Times are kept to whole seconds, so two files written within the same second compare as
    // equal in ReadSaveSlotPage.
    st.wDayOfWeek = 0;
    st.wMilliseconds = 0;
    *when = st;
    return 1;
}

void SplitClampedPlayTime(DWORD ms, WORD* h, WORD* m, WORD* s) {
    SplitPlayTime(ms, h, m, s);
    // The whole time is capped, not just the hours: 1000:05:09 becomes 999:59:59, so the display
    // never runs backwards.
    if (*h > 999) *h = 999, *m = 59, *s = 59; // the list shows three digits of hours
}

void ListCursorChange(int, int item, CWindow* w) {
    if (!w) return; // a page switch of the base list: not used here
    ShowSaveDetail(g_SaveListWindow.m_nPage, item, 0);
}

// Fits the three-argument OnSaveListChange to the two-argument callback of the list.
void PageChangeOfThisGame(int page, int slot) {
    OnSaveListChange(page, slot, 0);
}

// Header arrows (x from the text area's left): back ten, back one, forward one, forward ten.
struct SPageArrow {
    int x0, x1, delta;
};
// Each range is 32 wide, the two 16-pixel icons that DrawContents puts side by side. The gap from
// 96 to 159 holds the page number. Moving an arrow here moves both its picture and its click area.
constexpr SPageArrow kArrows[4] = {{24, 55, -10}, {64, 95, -1}, {160, 191, 1}, {200, 231, 10}};

} // namespace

const char* SaveDamageText(int damage) {
    switch (damage) {
    case SAVE_DAMAGE_SIZE:
        return "ファイルの大きさがセーブデータと違います。";
    case SAVE_DAMAGE_DATA:
        return "データの中身が壊れています。";
    case SAVE_DAMAGE_CHAPTER:
        return "章の番号が壊れています。";
    case SAVE_DAMAGE_UNREADABLE:
        return "ファイルを読み込めません。";
    default:
        return "";
    }
}

// Clears out first, so a refused chapter leaves an empty summary. The file time is not in the
// block, which is why the caller fills in time afterwards.
bool FillSaveSlotInfo(const SGameState& gs, SSaveSlotInfo* out) {
    *out = SSaveSlotInfo{};
    const int32_t chapter = StateChapter(gs);
    if (chapter < 0 || chapter >= SAVE_CHAPTERS) return false;
    out->exists = out->present = 1;
    out->chapter = chapter;
    out->town = StateTown(gs);
    out->chapterName = kChapterName[chapter];
    // A negative town is never looked up, and an unknown one becomes "", so townName can be
    // printed without a test.
    const char* town = out->town >= 0 ? GetTownData(out->town) : nullptr;
    out->townName = town ? town : "";
    SplitClampedPlayTime(gs.dwPlayTime, &out->hours, &out->minutes, &out->seconds);
    return true;
}

const char* GetEbrChapterName(int chapter) {
    return chapter >= 0 && chapter < 5 ? kEbrChapterName[chapter] : nullptr;
}

// The autosave page comes after the last normal page and is where the steps wrap. From page 3, -10
// goes to the autosave page; from there +1 and +10 both go to page 0, and -1 goes to the last
// normal page. A +10 that would overshoot stops at the autosave page.
int StepSavePage(int page, int delta) {
    switch (delta) {
    case -1:
        return page - 1 < 0 ? SAVE_PAGE_AUTO : page - 1;
    case 1:
        return page == SAVE_PAGE_AUTO ? 0 : page + 1;
    case -10:
        return page - 10 < 0 ? SAVE_PAGE_AUTO : page - 10;
    case 10:
        return page == SAVE_PAGE_AUTO ? 0 : std::min(page + 10, SAVE_PAGE_AUTO);
    default:
        return page;
    }
}

void SplitLastAccessFile(int value, int* page, int* slot) {
    // The stored value is page * SAVE_SLOTS + slot, so 2 * SAVE_SLOTS + 3 gives page 2, slot 3.
    // Clamping first keeps an out-of-range setting on a page and slot that exist.
    value = std::clamp(value, 0, SAVE_PAGE_AUTO * SAVE_SLOTS + SAVE_SLOTS - 1);
    *page = value / SAVE_SLOTS;
    *slot = value % SAVE_SLOTS;
}

// ---- the slot list ----

void CSaveSlotList::UpdateFade() {
    CWindow::UpdateFade();
    // Slides the list up from below the screen with the fade: level 0 gives y 480, half gives 264
    // and 255 gives 48. This replaces the y of the layout.
    m_fY = 480.0f + (48.0f - 480.0f) * (m_fFadeLevel / 255.0f);
}

void CSaveSlotList::Draw() {
    DrawFrame();
    CreateTextSurface();
    DrawContents();
    // DrawContents leaves the surface locked after a redraw, so it has to be unlocked before it is
    // drawn to the screen.
    UnlockSurface();
    BlitContents(m_fX + 16, m_fY + 16);
    DrawCursorBar();
}

void CSaveSlotList::DrawContents() {
    if (!(m_wFlags & CWND_DIRTY)) return;
    LockSurface();
    ClearSurface();
    const bool autoPage = m_nPage == SAVE_PAGE_AUTO;
    char text[96];
    std::snprintf(text, sizeof text, "Page %2d", autoPage ? 0 : m_nPage + 1);
    // Text positions count from below the top margin, so the header subtracts the margin to land
    // above the rows.
    DrawText(108, 8 - m_nTopMargin, text, 0, 0);
    // The arrows: system icons 96-99 stand for back ten, back one, forward one, forward ten.
    for (int i = 0; i < 4; ++i) {
        DrawSystemIcon(kArrows[i].x0, 4 - m_nTopMargin, 96 + i);
        DrawSystemIcon(kArrows[i].x0 + 16, 4 - m_nTopMargin, 96 + i);
    }
    DrawTextInSize(this, 0, 26 - m_nTopMargin, kFrameLine, 0, 0);
    for (int i = 0; i < SAVE_SLOTS; ++i) {
        const SSaveSlotInfo& s = m_aSlot[i];
        const int y = 28 * i + 1;
        // Normal slots are numbered through all pages from 1, so page 2, row 4 is 2 * 10 + 4 + 1 =
        // 025. Autosaves count from 0 on their own page.
        const int number = autoPage ? i : m_nPage * 10 + i + 1;
        // A disabled slot keeps its colour even when it is the newest; the newest is marked only
        // on the autosave page.
        const int colour = !m_anEnable[i] ? 6 : (autoPage && i == m_nNewest ? 11 : 0);
        if (s.exists) {
            std::snprintf(text, sizeof text, autoPage ? "Auto%01d %6s %-24s" : "%03d %6s %-24s",
                          number, s.chapterName, s.townName);
            DrawText(0, y, text, colour, 0);
            std::snprintf(text, sizeof text, "%4d/%2d/%2d %02d:%02d:%02d", s.time.wYear,
                          s.time.wMonth, s.time.wDay, s.time.wHour, s.time.wMinute, s.time.wSecond);
        } else if (s.damaged) {
            std::snprintf(text, sizeof text, autoPage ? "Auto%01d %s" : "%03d %s", number,
                          "破損したデータ");
            DrawText(0, y, text, 2, 0);
            std::snprintf(text, sizeof text, "----/--/-- --:--:--");
        } else {
            std::snprintf(text, sizeof text, autoPage ? "Auto%01d" : "%03d", number);
            DrawText(0, y, text, colour, 0);
            std::snprintf(text, sizeof text, "----/--/-- --:--:--");
        }
        DrawText(128, y + 13, text, colour, 0);
    }
}

POINT CSaveSlotList::GetCursorPoint() {
    // With no cursor the point falls on the first row, so the result is always inside the list's
    // rows.
    const int row = m_nCursor < 0 ? 0 : m_nCursor;
    return POINT{(LONG)(m_fX + 16 + 24),
                 (LONG)(m_fY + 16 + m_nTopMargin + row * m_nLineHeight + m_nLineHeight / 2)};
}

void CSaveSlotList::DrawCursorBar() {
    if (m_nCursor < 0 || m_nCursor >= m_nItems || (m_wFlags & CWND_GLIDE)) return;
    const float y0 = m_fY + 16 + m_nTopMargin + (float)m_nCursor * m_nLineHeight;
    // Window positions are in a 640 x 480 space, but DrawHighlight takes screen pixels: at a width
    // of 1280, x is doubled.
    const float sx = (float)g_nScreenWidth / 640.0f, sy = (float)g_nScreenHeight / 480.0f;
    // Wide enough for six half-width characters and a small border, so the bar covers the slot
    // number and not the whole row: a pixel size of 16 gives 56.
    const float w = (float)(6 * m_nPixelSize / 2 + 8);
    DrawHighlight((m_fX + 12) * sx, y0 * sy, (m_fX + 12 + w) * sx, (y0 + m_nLineHeight) * sy);
}

int CSaveSlotList::ItemAtPoint(POINT pt) {
    // The margin is taken off, so a point in the header gives a negative y and no item; a y of 60
    // with rows of 28 is row 2. The line height is tested before it is used as a divisor.
    const int px = ScreenToVirtualX(pt.x) - (int)m_fX - 16;
    const int py = ScreenToVirtualY(pt.y) - (int)m_fY - 16 - m_nTopMargin;
    if (px < 0 || px >= m_nTextWidth || py < 0 || m_nLineHeight <= 0) return -1;
    const int row = py / m_nLineHeight;
    return row < SAVE_SLOTS ? row : -1;
}

int CSaveSlotList::ProcessInput(DWORD pulses, int px, int py) {
    if ((m_wFlags & (CWND_GLIDE | CWND_REOPEN | CWND_INACTIVE)) || !(m_wFlags & CWND_OPEN))
        return LIST_NOTHING;
    // -1 stands for no arrow hit. StepSavePage gives no negative page, so the test below can tell
    // the two apart.
    m_nRequestedPage = -1;
    if (pulses & BTN_MOUSE_DECIDE) {
        const int x = ScreenToVirtualX(px) - (int)m_fX - 16;
        const int y = ScreenToVirtualY(py) - (int)m_fY - 16;
        // Here y counts from the top of the text area with the margin included, unlike in
        // ItemAtPoint, because the arrows lie in the header.
        if (y >= 6 && y <= 21)
            for (const SPageArrow& a : kArrows)
                if (x >= a.x0 && x <= a.x1) m_nRequestedPage = StepSavePage(m_nPage, a.delta);
        if (m_nRequestedPage >= 0) {
            ChangePage(m_nRequestedPage);
            m_nRequestedPage = -1;
            // Stops here so that the same click is not also taken by the base list as a choice.
            return LIST_HANDLED;
        }
    }
    return CListWindow::ProcessInput(pulses, px, py);
}

void CSaveSlotList::ChangePage(int page) {
    m_nPage = std::clamp(page, 0, SAVE_PAGE_AUTO);
    // The cursor goes back to the first row, and the previous cursor is set to no row, so the two
    // differ even if the cursor was on row 0 before.
    m_nCursor = 0;
    m_nScrollTop = 0;
    m_nPrevCursor = -1;
    m_wFlags |= CWND_DIRTY;
    // Called last, when m_nPage is already set. Slot -1 means no row yet, which empties the detail
    // window until a row is named.
    if (m_pfnPageChange) m_pfnPageChange(m_nPage, -1);
}

// The keys use the same steps as the header arrows: left and right move one page, page up and page
// down move ten.
void CSaveSlotList::MoveLeft() {
    ChangePage(StepSavePage(m_nPage, -1));
}
void CSaveSlotList::MoveRight() {
    ChangePage(StepSavePage(m_nPage, 1));
}
void CSaveSlotList::PageUp() {
    ChangePage(StepSavePage(m_nPage, -10));
}
void CSaveSlotList::PageDown() {
    ChangePage(StepSavePage(m_nPage, 10));
}

// ---- the detail window ----

void CSaveDetailWindow::UpdateFade() {
    CWindow::UpdateFade();
    // Slides in from the left with the fade: a width of 300 gives x -300 at level 0, -134 at half
    // and 32 at 255.
    m_fX = -(float)m_nWidth + (32.0f + (float)m_nWidth) * (m_fFadeLevel / 255.0f);
}

void CSaveDetailWindow::Draw() {
    CWindow::Draw();
    const SSaveSlotInfo* s =
        m_nSlot >= 0 && m_nSlot < SAVE_SLOTS ? &g_SaveListWindow.m_aSlot[m_nSlot] : nullptr;
    if (!s || !s->exists) return;
    // k counts the faces drawn, not the party slots, so a skipped member leaves no gap: with a
    // guest in slot 1, slots 0 and 2 are drawn at offsets 42 and 74. DrawContents steps its levels
    // by the same rule, and the two loops must agree or faces and levels part.
    for (int i = 0, k = 0; i < 4; ++i) {
        const DWORD id = g_GameStateView.adwPartyOrder[i];
        if (id > 14) continue;
        m_Faces.Draw(this, k, (int)id, m_fX + 16 + 171, m_fY + 16 + m_nTopMargin + 42 + 32 * k, 26,
                     26);
        ++k;
    }
}

void CSaveDetailWindow::ReleaseSurface() {
    m_Faces.Release();
    CWindow::ReleaseSurface();
}

void CSaveDetailWindow::DrawContents() {
    if (!(m_wFlags & CWND_DIRTY)) return;
    LockSurface();
    ClearSurface();
    const SSaveSlotInfo* s =
        m_nSlot >= 0 && m_nSlot < SAVE_SLOTS ? &g_SaveListWindow.m_aSlot[m_nSlot] : nullptr;
    // Cancels the top margin that the drawing calls add, so the offsets below count from the top
    // of the text area.
    const int top = -m_nTopMargin;
    DrawTextInSize(this, 0, top + 18, kDetailLine, 0, 0);
    DrawTextInSize(this, 0, top + 164, kDetailLine, 0, 0);
    DrawTextInSize(this, 56, top + 172, "SaveTime：", 0, 1);
    DrawTextInSize(this, 56, top + 188, "PlayTime：", 0, 1);
    char text[96];
    // A damaged slot has exists 0, so after these lines it goes on into the branch below and gets
    // the dashes for its times.
    if (s && s->damaged) {
        DrawTextInSize(this, 8, top + 60, "このデータは破損しています。", 2, 1);
        DrawTextInSize(this, 8, top + 80, SaveDamageText(s->damaged), 0, 1);
    }
    if (!s || !s->exists) {
        DrawTextInSize(this, 120, top + 172, "----/--/-- --:--:--", 0, 1);
        DrawTextInSize(this, 120, top + 188, "           --:--:--", 0, 1);
        return;
    }
    const SGameState& gs = g_GameStateView;
    // The thumbnail straight into the surface (both are A4R4G4B4).
    if (WORD* bits = LockSurface()) {
        // Rows and columns are cut to the surface, so a small surface cannot be written past its
        // end. The pitch is added to a WORD pointer and so counts pixels, while memcpy takes
        // bytes, hence w * 2.
        const int w = std::min(THUMB_WIDTH, m_pTextSurface->width);
        for (int y = 0; y < THUMB_HEIGHT; ++y) {
            const int row = 40 + y;
            if (row >= m_pTextSurface->height) break;
            std::memcpy(bits + (size_t)row * m_nLockPitch, &gs.awThumbnail[y * THUMB_WIDTH],
                        (size_t)w * 2);
        }
    }
    for (int i = 0, y = 42; i < 4; ++i) {
        const DWORD id = gs.adwPartyOrder[i];
        if (id > 14) continue; // faces and levels of the playable characters only
        const SChrStatus& st = gs.status[id];
        DrawSystemIcon(168, top + y - 3, 64 + (int)id); // face frame cell of the character
        DrawTextInSize(this, 208, top + y, "Level", 11, 0);
        std::snprintf(text, sizeof text, "%3d", std::min<int>(st.wLevel, 999));
        DrawTextInSize(this, 220, top + y + 14, text, 0, 1);
        y += 32;
    }
    // Mode 0 takes the names from the five-entry tables. The chapter of a save can be higher than
    // those reach, so anything outside them shows as a blank.
    const bool ebr = m_byMode == 0;
    const int chapter = s->chapter;
    const char* name =
        ebr ? (chapter >= 0 && chapter < 5 ? kEbrChapterName[chapter] : " ") : s->chapterName;
    const char* title = ebr ? (chapter >= 0 && chapter < 5 ? kEbrChapterTitle[chapter] : " ")
                            : kChapterTitle[std::clamp(chapter, 0, SAVE_CHAPTERS - 1)];
    std::snprintf(text, sizeof text, "%s ～%s～", name, title);
    DrawTextInSize(this, 0, top + 0, text, 0, 2);
    DrawTextInSize(this, 4, top + 24, s->townName, 0, 1);
    std::snprintf(text, sizeof text, "%4d/%2d/%2d %02d:%02d:%02d", s->time.wYear, s->time.wMonth,
                  s->time.wDay, s->time.wHour, s->time.wMinute, s->time.wSecond);
    DrawTextInSize(this, 120, top + 172, text, 0, 1);
    std::snprintf(text, sizeof text, "           %02d:%02d:%02d", s->hours, s->minutes, s->seconds);
    DrawTextInSize(this, 120, top + 188, text, 0, 1);
}

// ---- reading and showing ----

void ReadSaveSlotPage(int page) {
    CSaveSlotList& list = g_SaveListWindow;
    list.m_nPage = std::clamp(page, 0, SAVE_PAGE_AUTO);
    for (int i = 0; i < SAVE_SLOTS; ++i) {
        SSaveSlotInfo& s = list.m_aSlot[i];
        s = SSaveSlotInfo{};
        list.m_anEnable[i] = 1;
        char name[MAX_PATH];
        MakeSaveFileName(name, list.m_nPage, i);
        SYSTEMTIME when{};
        BYTE damage = 0;
        // Each file overwrites g_GameStateView, so after the loop it holds the last one read,
        // whichever row the cursor is on.
        const int r = ReadSaveFileExact(name, &g_GameStateView, &when, &damage);
        // present means that a file is there, even a refused one; exists means that it was
        // accepted. Saving asks before overwriting on present, loading goes by exists.
        s.present = r != 0;
        s.damaged = damage;
        // A refused file stays choosable, so that choosing it can say why it does not load.
        if (r <= 0) continue;
        // This resets the whole summary, so present and the time have to be set after it.
        FillSaveSlotInfo(g_GameStateView, &s);
        s.present = 1;
        // m_byMode must be set before a page is read, since it decides whether saves with this
        // flag are disabled.
        if (list.m_byMode == SAVE_MODE_LOAD &&
            IsScenarioFlagSetIn(g_GameStateView, SCENARIO_FLAG_CLEAR_SAVE))
            list.m_anEnable[i] = 0;
        s.time = when;
    }
    list.m_wFlags |= CWND_DIRTY;
    list.m_nNewest = -1;
    FILETIME best{};
    for (int i = 0; i < SAVE_SLOTS; ++i) {
        if (!list.m_aSlot[i].exists) continue;
        FILETIME ft{};
        SystemTimeToFileTime(&list.m_aSlot[i].time, &ft);
        // On equal times the later slot wins: if slots 1 and 4 were written in the same second, 4
        // is the newest.
        if (list.m_nNewest < 0 || CompareFileTime(&ft, &best) >= 0) {
            best = ft;
            list.m_nNewest = i;
        }
    }
}

void LoadSavePreview(int page, int slot) {
    const SSaveSlotInfo* s =
        slot >= 0 && slot < SAVE_SLOTS ? &g_SaveListWindow.m_aSlot[slot] : nullptr;
    if (!s || !s->exists) {
        // Clears what the previous row left behind. A zeroed party order would read as character
        // 0, which is why the detail window tests exists before drawing members.
        std::memset(&g_GameStateView, 0, sizeof g_GameStateView);
        return;
    }
    // The name follows the row being previewed, so RunLoadMenu builds it again for the row chosen.
    MakeSaveFileName(g_szLoadFile, page, slot);
    SYSTEMTIME when;
    if (ReadSaveFileExact(g_szLoadFile, &g_GameStateView, &when, nullptr) <= 0)
        std::memset(&g_GameStateView, 0, sizeof g_GameStateView);
}

void ShowSaveDetail(int page, int slot, int) {
    g_SaveDetailWindow.m_nSlot = slot;
    // A negative slot leaves g_GameStateView alone; the detail window sees from m_nSlot that there
    // is nothing to show.
    if (slot >= 0) LoadSavePreview(page, slot);
    g_SaveDetailWindow.m_wFlags |= CWND_DIRTY;
}

void OnSaveListChange(int page, int slot, int) {
    // The page comes first: the preview looks up its slot in the new summaries, and reading the
    // page afterwards would overwrite the previewed block.
    ReadSaveSlotPage(page);
    ShowSaveDetail(page, slot, 0);
}

void OpenSaveSlotList() {
    CSaveSlotList& list = g_SaveListWindow;
    int page, slot;
    SplitLastAccessFile(g_Config.LastAccessFile, &page, &slot);
    list.SetFontSize(1);
    list.m_nTopMargin = 34;
    // There are no item texts, because DrawContents writes the rows from m_aSlot; the enable flags
    // are shared with ReadSaveSlotPage.
    SWindowLayout l{320, 40, SAVE_SLOTS, 42, SAVE_SLOTS, slot, 0, 0, nullptr, list.m_anEnable};
    list.SetLayout(&l);
    list.m_nLineHeight = 28;
    for (int& h : list.m_anLineHeight)
        h = 28;
    list.m_nTextHeight = list.m_nTopMargin + 28 * SAVE_SLOTS;
    list.m_nHeight = list.m_nTextHeight + 32;
    list.m_fFadeSpeed = 0.8f;
    ReadSaveSlotPage(page);
    // On the autosave page the cursor starts on the newest save instead of the slot last used.
    if (page == SAVE_PAGE_AUTO && list.m_nNewest >= 0) list.m_nCursor = list.m_nNewest;
    list.m_pfnCursorChange = ListCursorChange;
    list.m_pfnPageChange = PageChangeOfThisGame;
    AddWindow(&list, 0, 1);
}

void OpenSaveDetail(int mode) {
    CSaveDetailWindow& d = g_SaveDetailWindow;
    d.m_byMode = (BYTE)mode;
    d.SetFontSize(2);
    d.SetGeometry(32, 162, 30, 10);
    d.m_fFadeSpeed = 0.8f;
    // Nothing is shown until ShowSaveDetail names a slot, so an earlier visit's slot does not
    // appear while the window opens.
    d.m_nSlot = -1;
    AddWindow(&d, 0, 0);
    d.Open(false, false);
    d.m_wFlags |= CWND_DIRTY;
}

static void CloseSaveWindows() {
    g_SaveListWindow.Close();
    g_SaveDetailWindow.Close();
    // The windows are removed only after the list has finished closing.
    WaitWindowClose(&g_SaveListWindow);
    RemoveWindow(&g_SaveListWindow);
    RemoveWindow(&g_SaveDetailWindow);
}

bool SaveToSlot(int page, int slot) {
    // The autosave page is refused here as well as in RunSaveMenu, so no caller can write a manual
    // save into it.
    if (page < 0 || page >= SAVE_PAGE_AUTO || slot < 0 || slot >= SAVE_SLOTS) return false;
    char name[MAX_PATH];
    MakeSaveFileName(name, page, slot);
    if (!SaveFile(name)) {
        MenuSound(SE_MENU_REFUSE); // the failure was reported; nothing else changes
        return false;
    }
    // Recorded only once the file is written, so a failed save does not move the place where the
    // menus open next. SplitLastAccessFile undoes this sum.
    g_Config.LastAccessFile = page * SAVE_SLOTS + slot;
    SaveRegistry();
    MenuSound(SE_MENU_SAVED);
    return true;
}

bool RunSaveMenu() {
    CSaveSlotList& list = g_SaveListWindow;
    list.m_byMode = SAVE_MODE_SAVE;
    list.m_pfnBackground = MenuBackground;
    OpenSaveSlotList();
    OpenSaveDetail(1);
    StartScreenshotClock("save_menu");
    DebugLogPrintf("Save menu: open\n");
    for (;;) {
        list.Open(true, false);
        // Read again every round, because the save just made changes its row and possibly the
        // newest one. ShowSaveDetail then restores the block of the current row.
        ReadSaveSlotPage(list.m_nPage);
        ShowSaveDetail(list.m_nPage, list.GetCurrentItem(), 0);
        const int r = RunModalWindow(&list, 1, 0, 0, 0, 1);
        if (r == LIST_CANCEL) break;
        if (r < 0 || r >= SAVE_SLOTS) continue;
        // Brings the play time in the game state up to date before SaveToSlot writes it.
        g_GameState.dwPlayTime = GetFrameTimerPlayTime();
        if (list.m_nPage == SAVE_PAGE_AUTO) {
            MenuMessageBox("%cオートセーブ用です。ここにはセーブ出来ません。", 6);
            continue;
        }
        // Tests present and not exists, so a damaged file is not overwritten without asking
        // either.
        if (list.m_aSlot[r].present && !AskYesNo(1, "上書きしますか？")) continue;
        const bool ok = SaveToSlot(list.m_nPage, r);
        DebugLogPrintf("Save menu: page %d slot %d %s\n", list.m_nPage, r, ok ? "saved" : "failed");
    }
    CloseSaveWindows();
    DebugLogPrintf("Save menu: closed\n");
    // Every way out ends here, so the result is false even when something was saved.
    return false;
}

bool RunLoadMenu(void (*background)(CWindow*)) {
    CSaveSlotList& list = g_SaveListWindow;
    list.m_byMode = SAVE_MODE_LOAD;
    list.m_pfnBackground = background ? background : MenuBackground;
    OpenSaveSlotList();
    OpenSaveDetail(1);
    list.Open(true, false);
    // Opening the list has read the whole page, so the block of the starting row must be loaded
    // again for the detail window.
    ShowSaveDetail(list.m_nPage, list.GetCurrentItem(), 0);
    StartScreenshotClock("load_menu");
    DebugLogPrintf("Load menu: open\n");
    bool chosen = false;
    for (;;) {
        const int r = RunModalWindow(&list, 1, 0, 0, 0, 1);
        if (r == LIST_CANCEL) break;
        if (r < 0 || r >= SAVE_SLOTS) continue;
        // Tested before exists, which is 0 for a damaged slot too; otherwise the player would hear
        // the refusal sound without being told the reason.
        if (list.m_aSlot[r].damaged) {
            DebugLogPrintf("Load menu: slot %d damaged (%d)\n", r, list.m_aSlot[r].damaged);
            MenuMessageBox("%cこのデータは破損しているため、ロードできません。\n%s", 6,
                           SaveDamageText(list.m_aSlot[r].damaged));
            list.Open(true, false);
            continue;
        }
        MakeSaveFileName(g_szLoadFile, list.m_nPage, r);
        if (!list.m_aSlot[r].exists) {
            MenuSound(SE_MENU_REFUSE);
            list.Open(true, false);
            continue;
        }
        g_Config.LastAccessFile = list.m_nPage * SAVE_SLOTS + r;
        SaveRegistry();
        // Only the request is made here, with the name already in g_szLoadFile; the running game
        // state is not replaced by this menu.
        g_GameState.dwState |= GS_FLAG_LOAD_GAME;
        chosen = true;
        break;
    }
    CloseSaveWindows();
    DebugLogPrintf("Load menu: %s\n", chosen ? g_szLoadFile : "cancelled");
    return chosen;
}
