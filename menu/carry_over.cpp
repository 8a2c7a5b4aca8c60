/*
 * Finds saves that qualify for carry-over, lets the player choose one and copies it into the live
 * game state. Each menu function scans the pages and slots, asks a question and hands the first
 * hit to RunCarryList, which fills the shared save list and detail windows through callbacks that
 * differ by game. Scanning and previewing reuse the scan blocks, and the chosen save is read again
 * into a block of its own before it is applied. On the previous game's side, CarryOverPrepare runs
 * whenever nothing is taken over.
 */
#include "menu/carry_over.h"
#include "core/data_tables.h"
#include "core/debug_log.h"
#include "core/frame_timer.h"
#include "core/game_state.h"
#include "core/loading_screen.h"
#include "core/mouse_cursor.h"
#include "core/save_file.h"
#include "core/user_folder.h"
#include "menu/menu_common.h"
#include "menu/question.h"
#include "menu/save_menu.h"
#include "platform/files.h"
#include "ui/menu_loop.h"
#include "ui/shared_windows.h"
#include "ui/system_message.h"
#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Counted from the start of SEbrGameState, not from the start of its flag array.
constexpr int EBR_ELIGIBLE_BYTE = 0xE5;
constexpr BYTE EBR_ELIGIBLE_BIT = 0x08;

// The scan blocks are overwritten by each slot read and cursor move, so nothing may rely on their
// contents after another slot has been looked at.
SEbrGameState s_EbrScan;   // a previous-game save read for the list and the search
SGameState s_ClearScan;    // a save of this game read for the list and the search
SEbrGameState s_EbrChosen; // the chosen previous-game save before it is taken over
SGameState s_ClearChosen;  // the chosen clear save

bool ReadThisGameSave(int page, int slot, SGameState* out) {
    char name[MAX_PATH];
    MakeSaveFileName(name, page, slot);
    char path[MAX_PATH];
    uint64_t size = 0;
    FILETIME ft{};
    // The exact size is checked before the block is read, so a file of another length never
    // reaches ReadSaveFile.
    if (!GetSavePath(path, nullptr, name) || !GetGameFileInfo(path, &size, &ft)) return false;
    return size == GAME_STATE_SIZE && ReadSaveFile(name, out) == LOAD_SAVE_OK;
}

bool ReadEbrSlot(int page, int slot, SEbrGameState* out, SYSTEMTIME* when) {
    char name[MAX_PATH];
    MakeSaveFileName(name, page, slot);
    // Both "no file" (0) and "refused" (-1) become false here.
    return ReadEbrSaveFileExact(name, out, when) > 0;
}

// The question over the caller's background; the box's own comes back before anything else.
bool AskOver(void (*background)(CWindow*), const char* text) {
    CListWindow& list = g_SystemWindow;
    const WindowBackground own = list.m_pfnBackground;
    if (background) list.m_pfnBackground = background;
    // The swapped background is needed just while the question runs; g_SystemWindow is shared, so
    // its own one is put back before the answer is returned.
    const bool yes = AskYesNo(0, text);
    list.m_pfnBackground = own;
    return yes;
}

void ShowEbrDetail(int page, int slot) {
    CSaveDetailWindow& d = g_SaveDetailWindow;
    d.m_nSlot = slot;
    const SSaveSlotInfo* s =
        slot >= 0 && slot < SAVE_SLOTS ? &g_SaveListWindow.m_aSlot[slot] : nullptr;
    // The slot is read again because the list keeps a summary, not the whole block. An empty,
    // refused or out-of-range slot clears the preview, so the last save's details don't linger.
    if (s && s->exists && ReadEbrSlot(page, slot, &s_EbrScan, nullptr))
        ConvertEbrPreview(&g_GameStateView, &s_EbrScan);
    else
        std::memset(&g_GameStateView, 0, sizeof g_GameStateView);
    d.m_wFlags |= CWND_DIRTY;
}

void EbrCursorChange(int, int item, CWindow* w) {
    if (w) ShowEbrDetail(g_SaveListWindow.m_nPage, item);
}
void EbrPageChange(int page, int slot) {
    // The page has to be read first: ShowEbrDetail looks at the exists mark in the list's slots,
    // which would still belong to the old page.
    ReadEbrSlotPage(page);
    ShowEbrDetail(page, slot);
}
void ClearCursorChange(int, int item, CWindow* w) {
    if (w) ShowSaveDetail(g_SaveListWindow.m_nPage, item, 0);
}
void ClearPageChange(int page, int slot) {
    ReadClearSlotPage(page);
    ShowSaveDetail(page, slot, 0);
}

void CloseCarryWindows() {
    g_SystemWindow.Close();
    g_SaveListWindow.Close();
    g_SaveDetailWindow.Close();
    // All three windows start closing before the wait, and they are removed after it, so the list
    // can finish its closing first.
    WaitWindowClose(&g_SaveListWindow);
    RemoveWindow(&g_SystemWindow);
    RemoveWindow(&g_SaveListWindow);
    RemoveWindow(&g_SaveDetailWindow);
}

// The slot list on the found page and slot. ebr: previous-game mode. True when a save was read
// and taken over; false on cancel.
bool RunCarryList(bool ebr, int page, int slot, void (*background)(CWindow*)) {
    CSaveSlotList& list = g_SaveListWindow;
    list.m_byMode = SAVE_MODE_LOAD;
    list.m_pfnBackground = background ? background : MenuBackground;
    OpenSaveSlotList();
    OpenSaveDetail(ebr ? 0 : 1);
    // The callbacks, the page read and the first detail must belong to the same game, so every
    // choice here follows ebr.
    list.m_pfnCursorChange = ebr ? EbrCursorChange : ClearCursorChange;
    list.m_pfnPageChange = ebr ? EbrPageChange : ClearPageChange;
    if (ebr)
        ReadEbrSlotPage(page);
    else
        ReadClearSlotPage(page);
    // The search's hit becomes the starting cursor, held within 0 to SAVE_SLOTS - 1.
    list.m_nCursor = std::clamp(slot, 0, SAVE_SLOTS - 1);
    list.m_nScrollTop = 0;
    list.Open(true, false);
    if (ebr)
        ShowEbrDetail(list.m_nPage, list.m_nCursor);
    else
        ShowSaveDetail(list.m_nPage, list.m_nCursor, 0);
    DebugLogPrintf("Carry-over list: %s, page %d slot %d\n", ebr ? "previous game" : "clear data",
                   page, slot);
    for (;;) {
        const int r = RunModalWindow(&list, 1, 0, 0, 0, 1);
        if (r == LIST_CANCEL) break;
        // Any other result outside the slot range simply runs the list again.
        if (r < 0 || r >= SAVE_SLOTS) continue;
        // The file taken over is the chosen page and slot's, read again and checked again.
        const bool ok =
            list.m_anEnable[r] && (ebr ? ReadEbrSlot(list.m_nPage, r, &s_EbrChosen, nullptr) &&
                                             IsEbrClearSave(s_EbrChosen)
                                       : ReadThisGameSave(list.m_nPage, r, &s_ClearChosen) &&
                                             IsClearCarrySave(s_ClearChosen));
        // A disabled row, or a file that no longer reads or qualifies, gives the refusal sound and
        // reopens the list; the live state has not been touched yet.
        if (!ok) {
            MenuSound(SE_MENU_REFUSE);
            list.Open(true, false);
            continue;
        }
        DebugLogPrintf("Carry-over: page %d slot %d taken over\n", list.m_nPage, r);
        CloseCarryWindows();
        if (ebr) {
            // CarryOverFromEbr takes no argument, so the chosen save must be in g_EbrGameState
            // before the call.
            std::memcpy(&g_EbrGameState, &s_EbrChosen, sizeof g_EbrGameState);
            CarryOverFromEbr();
        } else {
            CarryOverFromClearData(&g_GameState, &s_ClearChosen);
        }
        return true;
    }
    CloseCarryWindows();
    return false;
}

// A search over every page and slot behind the loading screen.
template <class F> bool SearchSaves(int* page, int* slot, F eligible) {
    // Pages are the outer loop, so slot 9 of page 0 is tried before slot 0 of page 1. page and
    // slot are written on a hit and left alone otherwise.
    for (int p = 0; p < SAVE_PAGE_COUNT; ++p)
        for (int s = 0; s < SAVE_SLOTS; ++s) {
            // Called for each slot, empty ones too, so the loading screen keeps moving through a
            // long search.
            LoadingScreenProgress();
            if (!eligible(p, s)) continue;
            *page = p;
            *slot = s;
            return true;
        }
    return false;
}

} // namespace

// ---- checks ----

bool IsEbrClearSave(const SEbrGameState& gs) {
    // Subtracting the array's offset turns the block offset 0xE5 into an index into
    // abyScenarioFlags; the mask then tests bit 3 of that byte.
    return (gs.abyScenarioFlags[EBR_ELIGIBLE_BYTE - offsetof(SEbrGameState, abyScenarioFlags)] &
            EBR_ELIGIBLE_BIT) != 0;
}

bool IsClearSave(const SGameState& gs) {
    return IsScenarioFlagSetIn(gs, SCENARIO_FLAG_CLEAR_SAVE);
}

bool IsClearCarrySave(const SGameState& gs) {
    return IsClearSave(gs) && IsScenarioFlagSetIn(gs, SCENARIO_FLAG_CLEAR_CARRY);
}

bool ValidateEbrGameState(const SEbrGameState& gs, char* why, size_t whySize) {
    char local[96];
    // With no usable buffer the reason goes into a local one, so the checks below can write it
    // without testing for null.
    if (!why || !whySize) why = local, whySize = sizeof local;
    // The chapter must lie in 0 to 4; a 5 is refused with the reason "chapter 5".
    if (gs.nChapter < 0 || gs.nChapter >= EBR_CHAPTER_COUNT) {
        std::snprintf(why, whySize, "chapter %d", (int)gs.nChapter);
        return false;
    }
    // Party ids above 7 are empty slots and the town has its own bounds: nothing else indexes.
    return true;
}

// ---- reading ----

int ReadEbrSaveFileExact(const char* name, SEbrGameState* block, SYSTEMTIME* when) {
    char path[MAX_PATH];
    uint64_t size = 0;
    FILETIME ft{};
    // A null name, a path that can't be built and a missing file all count as "no file".
    if (!name || !GetEbrSavePath(path, nullptr, name) || !GetGameFileInfo(path, &size, &ft))
        return 0;
    if (size != EBR_GAME_STATE_SIZE) {
        DebugLogPrintf("Previous-game save [%s]: %llu bytes, not a save\n", name,
                       (unsigned long long)size);
        return -1;
    }
    if (ReadEbrSaveFile(name, block) != LOAD_SAVE_OK) return -1;
    char why[96];
    if (!ValidateEbrGameState(*block, why, sizeof why)) {
        DebugLogPrintf("Previous-game save [%s]: %s refused\n", name, why);
        // The block was already filled by the read, so it is cleared to keep refused values from
        // being used by a caller.
        std::memset(block, 0, sizeof *block);
        return -1;
    }
    // The write time is converted from UTC to local time. when is set on success alone and keeps
    // its old value on the other returns.
    if (when) {
        FILETIME local{};
        FileTimeToLocalFileTime(&ft, &local);
        SYSTEMTIME st{};
        FileTimeToSystemTime(&local, &st);
        // The weekday and milliseconds are zeroed, so the result carries the date and the time
        // down to the second.
        st.wDayOfWeek = 0;
        st.wMilliseconds = 0;
        *when = st;
    }
    return 1;
}

void ReadEbrSlotPage(int page) {
    CSaveSlotList& list = g_SaveListWindow;
    list.m_nPage = std::clamp(page, 0, SAVE_PAGE_AUTO);
    for (int i = 0; i < SAVE_SLOTS; ++i) {
        SSaveSlotInfo& s = list.m_aSlot[i];
        // Clearing the slot and its enable flag first means that the early continue below leaves
        // an empty, disabled row.
        s = SSaveSlotInfo{};
        list.m_anEnable[i] = 0;
        char name[MAX_PATH];
        MakeSaveFileName(name, list.m_nPage, i);
        SYSTEMTIME when{};
        const int r = ReadEbrSaveFileExact(name, &s_EbrScan, &when);
        // A refused file (-1) is present but does not exist as a save; with no file (0) both marks
        // stay 0.
        s.present = r != 0;
        if (r <= 0) continue;
        s.exists = 1;
        // A readable save from before the last boss is still listed with its details but can't be
        // chosen.
        list.m_anEnable[i] = IsEbrClearSave(s_EbrScan) ? 1 : 0;
        s.chapter = s_EbrScan.nChapter;
        s.town = s_EbrScan.nTown;
        s.chapterName = GetEbrChapterName(s.chapter);
        // GetTownData is not asked about a negative town; the name is then empty.
        const char* town = s.town >= 0 ? GetTownData(s.town) : nullptr;
        s.townName = town ? town : "";
        s.time = when;
        SplitPlayTime(s_EbrScan.dwPlayTime, &s.hours, &s.minutes, &s.seconds);
        // The hours are capped at three digits: 1000:05:10 becomes 999:59:59.
        if (s.hours > 999) s.hours = 999, s.minutes = 59, s.seconds = 59;
    }
    list.m_nNewest = -1;
    list.m_wFlags |= CWND_DIRTY;
}

void ReadClearSlotPage(int page) {
    CSaveSlotList& list = g_SaveListWindow;
    // Fills the slots as for an ordinary page; the loop after it replaces the enable flags, and
    // its exists test spares the file read for empty slots.
    ReadSaveSlotPage(page);
    for (int i = 0; i < SAVE_SLOTS; ++i)
        list.m_anEnable[i] = list.m_aSlot[i].exists &&
                             ReadThisGameSave(list.m_nPage, i, &s_ClearScan) &&
                             IsClearCarrySave(s_ClearScan);
    list.m_wFlags |= CWND_DIRTY;
}

void ConvertEbrPreview(SGameState* dst, const SEbrGameState* src) {
    if (!dst) return;
    std::memset(dst, 0, sizeof *dst);
    if (!src) return;
    // Chapter and town are copied as raw 4-byte values next to each other, because the target is a
    // plain byte array.
    std::memcpy(dst->aby2537C, &src->nChapter, 4);
    std::memcpy(dst->aby2537C + 4, &src->nTown, 4);
    for (int k = 0; k < EBR_PARTY_PREVIEW; ++k) {
        const DWORD id = src->adwParty[k];
        // The id also indexes both status arrays, so it is checked first: 0 to 7 are copied with
        // their level, and anything larger becomes PARTY_EMPTY.
        if (id <= EBR_LAST_CHR) {
            dst->adwPartyOrder[k] = id;
            dst->status[id].wLevel = src->status[id].wLevel;
        } else {
            dst->adwPartyOrder[k] = PARTY_EMPTY;
        }
    }
    // The length is that of the target's thumbnail, so the source array must be at least as large.
    std::memcpy(dst->awThumbnail, src->awThumbnail, sizeof dst->awThumbnail);
}

bool FindClearCarrySave(int* page, int* slot) {
    return SearchSaves(page, slot, [](int p, int s) {
        return ReadThisGameSave(p, s, &s_ClearScan) && IsClearCarrySave(s_ClearScan);
    });
}

bool FindEbrClearSave(int* page, int* slot) {
    return SearchSaves(page, slot, [](int p, int s) {
        return ReadEbrSlot(p, s, &s_EbrScan, nullptr) && IsEbrClearSave(s_EbrScan);
    });
}

// ---- the menus ----

bool TalvGameClear_LoadMenu(void (*background)(CWindow*)) {
    CLoadingTimer::Start(nullptr);
    HideMouseCursor();
    int page = 0, slot = 0;
    const bool found = FindClearCarrySave(&page, &slot);
    CLoadingTimer::Stop();
    ShowMouseCursor();
    // Finding nothing is no error: the new game goes on, as it does after a refusal or a cancelled
    // list.
    if (!found) {
        DebugLogPrintf("TalvGameClear_LoadMenu(): GameClearSaveData is not found.\n");
        return true;
    }
    if (!AskOver(background, "クリアデータが見つかりました。引き継ぎますか？")) return true;
    RunCarryList(false, page, slot, background);
    return true;
}

bool Ebr_LoadMenu(void (*background)(CWindow*)) {
    CLoadingTimer::Start(nullptr);
    HideMouseCursor();
    int page = 0, slot = 0;
    const bool found = FindEbrClearSave(&page, &slot);
    CLoadingTimer::Stop();
    ShowMouseCursor();
    if (!found) {
        DebugLogPrintf("Ebr_LoadMenu() : EbriskSaveData is not found.\n");
        CarryOverPrepare();
        return true;
    }
    if (!AskOver(background, "前編のセーブデータが見つかりました。引き継ぎますか？\n"
                             "ラスボス攻略後のセーブデータが引き継ぎ可能です。")) {
        CarryOverPrepare();
        return true;
    }
    // The third way to end without a save, after no hit and a refused question; each of them calls
    // CarryOverPrepare, while a save taken over must not.
    if (!RunCarryList(true, page, slot, background)) CarryOverPrepare();
    return true;
}
