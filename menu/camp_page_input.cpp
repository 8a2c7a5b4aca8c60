/*
 * Opens, runs and closes four camp menu pages: equipment, orbment, formation and system. The
 * menu's loop hands a step the focused window and its input result; the step finds its level by
 * comparing that window, goes a window deeper on a choice and one back on a cancel, and from the
 * first list returns to the command band. The equipment and orbment pages share the party list,
 * the status window and g_CampPartyIndex, so their closers drop the cursor callback and the
 * compared item. An opener has to run before its step, since it sets up the windows and the focus.
 */
#include "menu/camp_page_input.h"
#include "core/bgm.h"
#include "core/chr_status.h"
#include "core/data_tables.h"
#include "core/debug_log.h"
#include "core/frame_timer.h"
#include "core/game_state_links.h"
#include "core/game_state.h"
#include "core/globals.h"
#include "core/inventory.h"
#include "core/orbment.h"
#include "core/save_file.h"
#include "core/settings.h"
#include "menu/camp_menu.h"
#include "menu/camp_pages.h"
#include "menu/formation_menu.h"
#include "menu/menu_common.h"
#include "menu/orbment_menu.h"
#include "menu/question.h"
#include "menu/save_menu.h"
#include "menu/status_menu.h"
#include "render/screenshot.h"
#include "ui/menu_loop.h"
#include "ui/screen_fade.h"
#include "ui/shared_windows.h"
#include <algorithm>
#include <cstdio>

namespace {

// The member the page shows (the party list's row g_CampPartyIndex), or -1.
int PageMember() {
    const CCampPartyList& p = g_CampPartyList;
    // The empty list is caught first, because the clamp below would otherwise get an upper bound
    // of -1 under its lower bound of 0. An index past the end falls back to the last row: with
    // three members, an index of 5 reads row 2.
    if (p.m_nItems <= 0) return -1;
    return p.m_anChr[std::clamp(g_CampPartyIndex, 0, std::min(p.m_nItems, CAMP_MEMBERS) - 1)];
}

// A party list row that names a member becomes the page's member.
bool TakeMemberRow(int row) {
    const CCampPartyList& p = g_CampPartyList;
    // A refused row leaves g_CampPartyIndex as it was, so callers may pass a raw input result and
    // refresh the page only on true.
    if (row < 0 || row >= p.m_nItems || row >= CAMP_MEMBERS || p.m_anChr[row] < 0) return false;
    g_CampPartyIndex = row;
    return true;
}

// The wait stands between Close and RemoveWindow so that the window stays in the window list until
// its closing is through.
void CloseRemove(CWindow* w) {
    w->Close();
    WaitWindowClose(w);
    RemoveWindow(w);
}

// Opens w (again) with its cursor shown; the pointer glides onto it, so that the keys and the
// pointer both go on from there.
void Show(CListWindow* w, bool) {
    w->Open(true, false);
    w->m_wFlags |= CWND_DIRTY;
}

bool s_bKeys = false; // the page was opened by a key

} // namespace

// ---- equipment

namespace {

// Brings the windows beside the party list over to the page's member. The slot cursor is kept, so
// the candidates shown are those for the same slot of the new member.
void ShowEquipMember() {
    const int chr = PageMember();
    if (chr < 0) return;
    g_StatusWindow.m_nChr = chr;
    // -1 means that no item is compared; a candidate picked for the member before must not stay in
    // the new member's figures.
    g_StatusWindow.m_nCandidate = -1;
    g_StatusWindow.m_wFlags |= CWND_DIRTY;
    g_CraftsWindow.OpenFor(0, chr);
    SetEquipMember(chr);
    FillEquipCandidates(chr, std::clamp(g_EquipSlotWindow.m_nCursor, 0, EQUIP_SLOTS - 1));
    // The new member may have fewer candidates than the one before, so cursor and scroll are
    // checked again after the refill.
    g_EquipCandidateList.ClampScroll();
    g_CampPartyList.m_wFlags |= CWND_DIRTY;
}

} // namespace

void OpenCampEquipPage(bool decidedByKey) {
    s_bKeys = decidedByKey;
    CCampPartyList& p = g_CampPartyList;
    OpenCampPartyList(1, decidedByKey);
    // The inner max keeps the clamp's bounds in order when the party list is empty: the cursor is
    // then 0 and PageMember answers -1.
    p.m_nCursor = std::clamp(g_CampPartyIndex, 0, std::max(0, p.m_nItems - 1));
    g_CampPartyIndex = p.m_nCursor;
    // Moving the cursor already shows the member under it; choosing the row is handled by the
    // step. The party list serves other pages too, so the closer has to take this callback out
    // again.
    p.m_pfnCursorChange = [](int, int item, CWindow*) {
        if (TakeMemberRow(item)) ShowEquipMember();
    };
    const int chr = PageMember();
    const int slot = std::clamp(g_EquipSlotWindow.m_nCursor, 0, EQUIP_SLOTS - 1);
    OpenStatusWindow(0, chr, slot);
    g_CraftsWindow.OpenFor(0, chr);
    SetEquipMember(chr);
    OpenEquipSlotWindow(0);
    g_EquipSlotWindow.m_wFlags &= ~CWND_NOGREY;
    // Slots and candidates are visible from the start but stay disabled until the step moves the
    // focus to them.
    g_EquipSlotWindow.Disable();
    FillEquipCandidates(chr, slot);
    OpenEquipCandidates(false);
    g_EquipCandidateList.Disable();
    CampFocusWindow(&p);
}

// With keepShared the status, slot and crafts windows stay open for the page that follows; the
// party list and the candidates close in either case.
void CloseCampEquipPage(bool keepShared) {
    if (!keepShared) {
        g_StatusWindow.Close();
        g_EquipSlotWindow.Close();
        g_CraftsWindow.Close();
    }
    // Cleared outside the condition, because a status window that stays open would otherwise go on
    // comparing an item of this page.
    g_StatusWindow.m_nCandidate = -1;
    g_EquipCandidateList.Close();
    g_CampPartyList.Close();
    g_CampPartyList.m_pfnCursorChange = nullptr;
}

// Three levels: party list, slots, candidates. A choice in the candidate list keeps the focus
// there, so that several items can be tried in a row.
int StepCampEquipPage(CListWindow* f, int r) {
    CCampPartyList& p = g_CampPartyList;
    CEquipSlotWindow& slots = g_EquipSlotWindow;
    CEquipCandidateList& cand = g_EquipCandidateList;
    if (f == &p) {
        if (r == LIST_CANCEL) {
            CampFocusBand();
        } else if (TakeMemberRow(r)) {
            ShowEquipMember();
            // The slot cursor may still be -1 when nothing was selected yet; slot 0 is shown then.
            OpenStatusWindow(0, PageMember(), std::max(0, slots.m_nCursor));
            CampFocusWindow(&slots);
            Show(&slots, s_bKeys);
        }
        return -1;
    }
    if (f == &slots) {
        if (r == LIST_CANCEL) {
            g_StatusWindow.m_nCandidate = -1;
            g_StatusWindow.m_wFlags |= CWND_DIRTY;
            CampFocusWindow(&p);
            Show(&p, s_bKeys);
        } else if (r >= 0 && r < EQUIP_SLOTS) {
            g_StatusWindow.m_nSlot = r;
            FillEquipCandidates(PageMember(), r);
            // The list was refilled for another slot, so the old cursor and scroll position mean
            // nothing in it and it starts at the top.
            cand.m_nCursor = 0;
            cand.m_nScrollTop = 0;
            DebugLogPrintf("Camp: equipment slot %d\n", r);
            CampFocusWindow(&cand);
            Show(&cand, s_bKeys);
        }
        return -1;
    }
    if (f == &cand) {
        if (r == LIST_CANCEL) {
            g_StatusWindow.m_nCandidate = -1;
            g_StatusWindow.m_wFlags |= CWND_DIRTY;
            CampFocusWindow(&slots);
            Show(&slots, s_bKeys);
        } else if (r >= 0 && r < cand.m_nItems) {
            const int chr = PageMember();
            const int slot = std::clamp(slots.m_nCursor, 0, EQUIP_SLOTS - 1);
            const WORD item = cand.m_awItem[r];
            // The row for taking equipment off carries the marker EQUIP_UNEQUIP_ROW, which reaches
            // ChangeEquipment as item 0.
            const bool ok = ChangeEquipment(chr, item == EQUIP_UNEQUIP_ROW ? 0 : item, slot);
            DebugLogPrintf("Camp: equip %d in slot %d of %d %s\n", item, slot, chr,
                           ok ? "done" : "refused");
            // The candidates are filled from the inventory after the change, so sorting and
            // recalculating come before the refill. All of it also runs after a refusal, which
            // just shows the same state again.
            SortItems();
            RecalcChrStatus(BYTE(chr));
            FillEquipCandidates(chr, slot);
            cand.ClampScroll();
            g_StatusWindow.m_nCandidate = -1;
            for (CWindow* w : {(CWindow*)&slots, (CWindow*)&p, (CWindow*)&g_StatusWindow,
                               (CWindow*)&g_CraftsWindow})
                w->m_wFlags |= CWND_DIRTY;
            Show(&cand, s_bKeys);
        }
        return -1;
    }
    // The focus is on none of this page's windows, as with the command band: a cancel ends the
    // menu and other results are ignored.
    return r == LIST_CANCEL ? CAMP_CLOSED : -1;
}

// ---- orbment

namespace {

// Declared ahead because ShowOrbmentMember calls it, while its body stands below.
void CloseQuartzList();

void ShowOrbmentMember() {
    const int chr = PageMember();
    if (chr < 0) return;
    // A quartz list open for the member before goes: its slot belongs to that member.
    if (IsWindowOpen(&g_QuartzListWindow) && g_OrbmentWindow.m_nChr != chr) CloseQuartzList();
    COrbmentWindow& w = g_OrbmentWindow;
    // Set only after the test above, which needs the old member to tell whether the quartz list
    // belongs to someone else.
    w.m_nChr = chr;
    w.BuildRows();
    // Members differ in their number of arts, so a cursor far down the old list may lie past the
    // end of the new one.
    w.ClampScroll();
    g_ArtsLineWindow.Open(chr);
    g_CampPartyList.m_wFlags |= CWND_DIRTY;
}

// Ends the quartz choice. The candidate is cleared before the rows and sums are rebuilt, so both
// come out for the quartz really set. The windows are tested one by one, since they need not be
// open together.
void CloseQuartzList() {
    if (IsWindowOpen(&g_QuartzListWindow)) g_QuartzListWindow.Close();
    if (IsWindowOpen(&g_StatusWindow)) g_StatusWindow.Close();
    g_StatusWindow.m_nCandidate = -1;
    g_OrbmentWindow.BuildRows(); // out of the compare mode
    if (IsWindowOpen(&g_ArtsLineWindow)) g_ArtsLineWindow.BuildSums();
}

} // namespace

void OpenCampOrbmentPage(bool decidedByKey) {
    s_bKeys = decidedByKey;
    SortItems();
    CCampPartyList& p = g_CampPartyList;
    OpenCampPartyList(1, decidedByKey);
    p.m_nCursor = std::clamp(g_CampPartyIndex, 0, std::max(0, p.m_nItems - 1));
    g_CampPartyIndex = p.m_nCursor;
    p.m_pfnCursorChange = [](int, int item, CWindow*) {
        if (TakeMemberRow(item)) ShowOrbmentMember();
    };
    const int chr = PageMember();
    // An empty party gives -1 here, and the windows are opened with character 0 instead.
    g_OrbmentWindow.Open(std::max(0, chr), false);
    g_OrbmentWindow.Disable();
    g_ArtsLineWindow.Open(std::max(0, chr));
    CampFocusWindow(&p);
}

void CloseCampOrbmentPage() {
    g_QuartzListWindow.Close();
    g_OrbmentWindow.Close();
    g_ArtsLineWindow.Close();
    g_StatusWindow.Close();
    g_StatusWindow.m_nCandidate = -1;
    g_CampPartyList.Close();
    g_CampPartyList.m_pfnCursorChange = nullptr;
}

// Three levels again: party list, orbment, quartz list. The orbment window mixes two kinds of
// rows: the first ORBMENT_SLOTS open the quartz list, those from ORBMENT_ARTS_FIRST on use an art.
int StepCampOrbmentPage(CListWindow* f, int r) {
    CCampPartyList& p = g_CampPartyList;
    COrbmentWindow& w = g_OrbmentWindow;
    CQuartzListWindow& q = g_QuartzListWindow;
    if (f == &p) {
        if (r == LIST_CANCEL) {
            CampFocusBand();
        } else if (TakeMemberRow(r)) {
            ShowOrbmentMember();
            CampFocusWindow(&w);
            Show(&w, s_bKeys);
        }
        return -1;
    }
    if (f == &w) {
        const int chr = PageMember();
        if (r == LIST_CANCEL) {
            CampFocusWindow(&p);
            Show(&p, s_bKeys);
        } else if (r >= 0 && r < ORBMENT_SLOTS && g_CampPartyIndex < CAMP_MEMBERS) {
            DebugLogPrintf("Camp: quartz list for slot %d\n", r);
            OpenStatusWindow(2, chr, r);
            q.Open(chr, r);
            CampFocusWindow(&q);
        } else if (r >= ORBMENT_ARTS_FIRST && r < w.m_nItems) {
            // m_awArt is indexed by the window's row itself, not counted from the first art.
            const SMagicData* m = GetMagicData(w.m_awArt[r]);
            const SChrStatus* st = GetChrStatus(chr);
            // The cost is worked out for this member and not taken straight from the data. Having
            // exactly the cost is enough: with a cost of 20, 20 EP pass and 19 do not.
            if (m && st && st->wEp >= CalcArtEpCost(chr, m->epCost)) {
                UseArtFromMenu(w.m_awArt[r]);
                // Using the art may change EP and party values, so the rows and the party list are
                // drawn anew. The focus comes back here whether or not the art was used.
                w.BuildRows();
                p.m_wFlags |= CWND_DIRTY;
            }
            CampFocusWindow(&w);
            Show(&w, s_bKeys);
        }
        return -1;
    }
    if (f == &q) {
        if (r == LIST_CANCEL) {
            CloseQuartzList();
            CampFocusWindow(&w);
            Show(&w, s_bKeys);
        } else if (r >= 0 && r < q.m_nItems) {
            // The slot is read back from the status window, which was opened with it when the
            // orbment row was chosen; the quartz list's own rows say nothing about it.
            const int chr = PageMember(), slot = g_StatusWindow.m_nSlot;
            const bool ok = SetQuartz(chr, q.m_awQuartz[r], slot);
            DebugLogPrintf("Camp: quartz %d in slot %d of %d %s\n", q.m_awQuartz[r], slot, chr,
                           ok ? "set" : "refused");
            SortItems();
            RecalcChrStatus(BYTE(chr));
            // Setting a quartz changes the inventory, the slots and the sums together, so all
            // three windows are rebuilt, after the sort and the recalculation. The list stays open
            // for another choice.
            q.BuildRows(chr, slot);
            q.ClampScroll();
            w.BuildRows();
            g_ArtsLineWindow.BuildSums();
            g_StatusWindow.m_nCandidate = -1;
            g_StatusWindow.m_wFlags |= CWND_DIRTY;
            p.m_wFlags |= CWND_DIRTY;
            Show(&q, s_bKeys);
        }
        return -1;
    }
    return r == LIST_CANCEL ? CAMP_CLOSED : -1;
}

// ---- formation

namespace {

int s_nSBreakRow = -1; // the S-break row whose S-craft list is open

// Back to the command list from one of its windows, on the row that opened it.
void BackToFormationCommands(CListWindow* from) {
    from->Disable();
    from->m_wFlags |= CWND_DIRTY;
    CListWindow& c = g_FormationCommandList;
    CampFocusWindow(&c);
    Show(&c, s_bKeys);
}

// The row is reset even when the list is not open, because CampFocusLocked goes by the row alone
// and would otherwise keep the pointer from moving the focus.
void CloseSCraftChoice() {
    if (IsWindowOpen(&g_SCraftChoiceList)) CloseRemove(&g_SCraftChoiceList);
    s_nSBreakRow = -1;
}

} // namespace

bool CampFocusLocked() {
    return s_nSBreakRow >= 0;
}

void OpenCampFormationPage(bool decidedByKey) {
    s_bKeys = decidedByKey;
    OpenCampPartyList(2, false);
    // On this page the party list is only shown, so moving in it must not run another page's
    // member change.
    g_CampPartyList.m_pfnCursorChange = nullptr;
    OpenFormationPage(decidedByKey);
    s_nSBreakRow = -1;
    int chr[CAMP_MEMBERS], slot[CAMP_MEMBERS];
    const int n = GetCampMembers(chr, slot);
    for (int i = 0; i < n; ++i)
        DebugLogPrintf("Camp: member %d on battle cell %d\n", chr[i], GetBattleCell(chr[i]));
    // Unlike on the equipment and orbment pages, the first focus is the command list and not the
    // party list.
    CampFocusWindow(&g_FormationCommandList);
}

void CloseCampFormationPage() {
    // Goes first: it waits for the S-craft list to close and lifts the focus lock before the
    // windows behind it go.
    CloseSCraftChoice();
    for (CWindow* w : {(CWindow*)&g_FormationCommandList, (CWindow*)&g_WalkFormationWindow,
                       (CWindow*)&g_BattleFormationWindow, (CWindow*)&g_SBreakWindow})
        w->Close();
    g_CampPartyList.Close();
}

// The command list leads to one of three windows, and the S-break window to a fourth, the S-craft
// choice. The walk and battle windows work with two picks: the first marks a place, the second
// carries the change out.
int StepCampFormationPage(CListWindow* f, int r) {
    CListWindow& c = g_FormationCommandList;
    CWalkFormationWindow& walk = g_WalkFormationWindow;
    CBattleFormationWindow& grid = g_BattleFormationWindow;
    CSBreakWindow& sb = g_SBreakWindow;
    if (f == &c) {
        if (r == LIST_CANCEL) {
            CampFocusBand();
            return -1;
        }
        // The result indexes to[] below, which has exactly three entries.
        if (r < 0 || r > 2) return -1;
        DebugLogPrintf("Camp: formation command %d\n", r);
        // The flag bars only the walk order; the battle formation and the S-breaks can still be
        // changed.
        if (r == 0 && (g_GameState.dwState & GS_FLAG_WALK_ORDER_LOCKED)) {
            MenuMessageBox("%c現在、隊列変更は使用できません。", 6);
            Show(&c, s_bKeys);
            return -1;
        }
        CListWindow* const to[3] = {&walk, &grid, &sb};
        c.Disable();
        CampFocusWindow(to[r]);
        Show(to[r], s_bKeys);
        return -1;
    }
    if (f == &walk) {
        // The comma expression runs the way back and then gives -1 as the step's result.
        if (r == LIST_CANCEL) return BackToFormationCommands(&walk), -1;
        if (r < 0 || r >= walk.m_nItems) return -1;
        if (walk.m_nMarked < 0) {
            walk.m_nMarked = r;
        } else {
            // The window lists only filled places, so its rows are translated into positions of
            // adwPartyOrder; values above 14 count as empty. With the order {0, 255, 3, 5}, slots
            // becomes {0, 2, 3}, and picking rows 1 and 2 swaps positions 2 and 3.
            int slots[4], n = 0;
            for (int i = 0; i < 4; ++i)
                if (g_GameState.adwPartyOrder[i] <= 14) slots[n++] = i;
            if (walk.m_nMarked != r && walk.m_nMarked < n && r < n) {
                SwapWalkOrder(slots[walk.m_nMarked], slots[r]);
                DebugLogPrintf("Camp: walk order %d and %d swapped\n", slots[walk.m_nMarked],
                               slots[r]);
            }
            // Picking the marked row a second time swaps nothing and just takes the mark away.
            walk.m_nMarked = -1;
        }
        walk.m_wFlags |= CWND_DIRTY;
        return -1;
    }
    if (f == &grid) {
        if (r == LIST_CANCEL) return BackToFormationCommands(&grid), -1;
        if (r < 0) return -1;
        if (grid.m_nMarked < 0) {
            grid.m_nMarked = r;
        } else {
            if (MoveBattleCell(grid.m_nMarked, r))
                DebugLogPrintf("Camp: battle cell %d to %d\n", grid.m_nMarked, r);
            // The mark goes whether or not the move was made, so the next pick starts a new pair.
            grid.m_nMarked = -1;
        }
        grid.m_wFlags |= CWND_DIRTY;
        return -1;
    }
    if (f == &sb) {
        if (r == LIST_CANCEL) return BackToFormationCommands(&sb), -1;
        if (r < 0 || r >= sb.m_nItems) return -1;
        if (OpenSCraftChoice(r)) {
            // Set only once the list is really open; otherwise the pointer would be locked with no
            // list to leave.
            s_nSBreakRow = r;
            CampFocusWindow(&g_SCraftChoiceList);
        }
        return -1;
    }
    if (f == &g_SCraftChoiceList) {
        // A choice and a cancel share the way out, and only a choice sets the S-break. The craft
        // and the row are read before CloseSCraftChoice, which closes the list and resets the row.
        if (r == LIST_CANCEL || (r >= 0 && r < g_SCraftChoiceList.m_nItems)) {
            if (r >= 0 && s_nSBreakRow >= 0) {
                const WORD craft = GetSCraftChoice(r);
                SetSBreak(sb.m_anChr[s_nSBreakRow], craft);
                DebugLogPrintf("Camp: S-break of %d is %d\n", sb.m_anChr[s_nSBreakRow], craft);
            }
            CloseSCraftChoice();
            sb.m_wFlags |= CWND_DIRTY;
            CampFocusWindow(&sb);
            Show(&sb, s_bKeys);
        }
        return -1;
    }
    return r == LIST_CANCEL ? CAMP_CLOSED : -1;
}

// ---- system

namespace {

// Indexed by the system list's row. The same number becomes the slot list's mode and
// s_nSystemMode, so the rows, these texts and the SAVE_MODE values have to keep the same order.
const char* const kSystemPrompt[4] = {"セーブするファイルを選んでください。",
                                      "ロードするファイルを選んでください。",
                                      "削除するファイルを選んでください。", "ゲームを終了します。"};
int s_nSystemShown = 0; // times the system list took the focus (the log counts them)
// The row that opened the slot list, or -1 while none is in use; slot choices are ignored then.
int s_nSystemMode = -1;

// Every way back to the system list ends here: the page's opening, a cancelled slot list and a
// declined exit. It also clears the help text of the command just left.
void FocusSystemList() {
    CListWindow& sys = g_SystemCommandList;
    SetCampHelp(" ");
    s_nSystemMode = -1;
    if (sys.m_nCursor < 0) sys.m_nCursor = 0;
    CampFocusWindow(&sys);
    Show(&sys, s_bKeys);
    DebugLogPrintf("Camp: system list (%d)\n", ++s_nSystemShown);
}

void CloseSlotWindows() {
    // Nothing to do when both are closed. Otherwise both closings are started before the wait, so
    // they run side by side.
    if (!IsWindowOpen(&g_SaveListWindow) && !IsWindowOpen(&g_SaveDetailWindow)) return;
    g_SaveListWindow.Close();
    g_SaveDetailWindow.Close();
    WaitWindowClose(&g_SaveListWindow);
    RemoveWindow(&g_SaveListWindow);
    RemoveWindow(&g_SaveDetailWindow);
}

// One chosen slot of the list in mode: 1 when a load was chosen, else 0.
int SystemSlotChosen(int mode, int page, int slot) {
    CSaveSlotList& list = g_SaveListWindow;
    // The name is written to the global before any question is asked. Loading depends on it, as
    // this function only chooses the file and does not read it.
    MakeSaveFileName(g_szLoadFile, page, slot);
    if (mode == SAVE_MODE_SAVE) {
        // The running timer is copied into the game state before the save, so that the file
        // carries the current play time.
        g_GameState.dwPlayTime = GetFrameTimerPlayTime();
        if (page == SAVE_PAGE_AUTO) {
            MenuMessageBox("%cオートセーブ用です。ここにはセーブ出来ません。", 6);
            return 0;
        }
        // Only a slot in use asks before it is overwritten; an empty one is saved at once.
        if (list.m_aSlot[slot].present && !AskYesNo(1, "上書きしますか？")) return 0;
        // A failed save is reported by the save itself; the slot records and settings stay.
        const bool ok = SaveToSlot(page, slot);
        const SActorRecord* l = GetChrActor(0);
        DebugLogPrintf("Camp: save page %d slot %d %s, map %08X leader (%.2f %.2f)\n", page, slot,
                       ok ? "saved" : "failed", (unsigned)g_GameState.dwMapFileId,
                       l ? double(l->vPos[0]) : 0.0, l ? double(l->vPos[2]) : 0.0);
        // The page is read again after a failed save too, so the list shows what is on disk and
        // not what was intended.
        ReadSaveSlotPage(page);
        ShowSaveDetail(page, slot, 0);
        StartScreenshotClock("camp_saved");
        return 0;
    }
    if (!list.m_aSlot[slot].exists) {
        MenuSound(SE_MENU_REFUSE);
        return 0;
    }
    if (mode == SAVE_MODE_LOAD) {
        if (!AskYesNo(1, "読み込みますか？")) return 0;
        // Page and slot are packed into one number: slot 3 of page 2 gives 2 * SAVE_SLOTS + 3.
        g_Config.LastAccessFile = page * SAVE_SLOTS + slot;
        SaveRegistry();
        // Marks the game state for loading. The step turns the 1 returned below into CAMP_LOAD,
        // which ends the menu after the music has been told to stop and the screen to fade.
        g_GameState.dwState |= GS_FLAG_LOAD_GAME;
        StopBgm(500);
        FadeOut(1.4f, 255, 0);
        DebugLogPrintf("Camp: load %s\n", g_szLoadFile);
        return 1;
    }
    if (!AskYesNo(1, "削除しますか？")) return 0;
    const bool ok = DeleteSaveFile(g_szLoadFile);
    DebugLogPrintf("Camp: erase %s %s\n", g_szLoadFile, ok ? "done" : "failed");
    ReadSaveSlotPage(page);
    ShowSaveDetail(page, slot, 0);
    g_Config.LastAccessFile = page * SAVE_SLOTS + slot;
    SaveRegistry();
    MenuSound(ok ? SE_MENU_ERASED : SE_MENU_REFUSE);
    return 0;
}

// EXIT: 2 to the title, 3 quit, 0 back.
int RunExitQuestion() {
    static char s_aszExit[2][32] = {"  タイトルに戻る   ", " ゲームを終了する  "};
    static char* s_apExit[2] = {s_aszExit[0], s_aszExit[1]};
    CListWindow& w = g_CampWindow;
    w.SetFontSize(2);
    SWindowLayout l{0, 0, 2, 18, 2, 1, 0, 0, s_apExit, nullptr};
    w.SetLayout(&l);
    // Centres the window on the 640 x 480 screen once SetLayout has given its size: a width of 160
    // puts the left edge at 240.
    w.m_fX = float(320 - w.m_nWidth / 2);
    w.m_fY = float(240 - w.m_nHeight / 2);
    w.m_pfnBackground = DrawScreenFill;
    AddWindow(&w, 0, 1);
    w.Open(true, false);
    const int r = RunModalWindow(&w, 1, 0, 0, 0, 1);
    DebugLogPrintf("Camp: exit %d\n", r);
    CloseRemove(&w);
    // Row 0 leads to the title and row 1 quits. A cancel falls through to 0, and the music plays
    // on.
    if (r == 0 || r == 1) {
        StopBgm(500);
        return r == 0 ? CAMP_TITLE : CAMP_QUIT;
    }
    return 0;
}

void ShowSlotList() {
    CSaveSlotList& list = g_SaveListWindow;
    list.Open(true, false);
    ReadSaveSlotPage(list.m_nPage);
    ShowSaveDetail(list.m_nPage, list.GetCurrentItem(), 0);
}

} // namespace

void OpenCampSystemPage(bool decidedByKey) {
    s_bKeys = decidedByKey;
    static char s_aszSystem[4][24] = {" ＳＡＶＥ  ", " ＬＯＡＤ  ", " ＥＲＡＳＥ", " ＥＸＩＴ  "};
    static char* s_apSystem[4] = {s_aszSystem[0], s_aszSystem[1], s_aszSystem[2], s_aszSystem[3]};
    CListWindow& sys = g_SystemCommandList;
    sys.SetFontSize(2);
    SWindowLayout l{32, 48, 4, 12, 4, 0, 0, 0, s_apSystem, nullptr};
    sys.SetLayout(&l);
    sys.m_fFadeSpeed = 1.2f;
    sys.m_pfnBackground = DrawScreenFill;
    // The window has to be laid out and added before FocusSystemList, at the end, opens it.
    AddWindow(&sys, 0, 1);
    s_nSystemShown = 0;
    StartScreenshotClock("camp_system");
    DebugLogPrintf("Camp: system page\n");
    FocusSystemList();
}

void CloseCampSystemPage() {
    CloseSlotWindows();
    g_SystemCommandList.Close();
    s_nSystemMode = -1;
    SetCampHelp(" ");
}

int StepCampSystemPage(CListWindow* f, int r) {
    CListWindow& sys = g_SystemCommandList;
    CSaveSlotList& list = g_SaveListWindow;
    if (f == &sys) {
        if (r == LIST_CANCEL) {
            CampFocusBand();
            return -1;
        }
        if (r < 0 || r > 3) return -1;
        DebugLogPrintf("Camp: system command %d\n", r);
        if (r == 3) {
            // A slot list left open from an earlier command goes before the question comes up.
            CloseSlotWindows();
            SetCampHelp(kSystemPrompt[3]);
            const int q = RunExitQuestion();
            if (q) return q;
            FocusSystemList();
            return -1;
        }
        s_nSystemMode = r;
        SetCampHelp(kSystemPrompt[r]);
        // The mode is set before the list opens, so that it already comes up as a save, load or
        // erase list.
        list.m_byMode = BYTE(r);
        list.m_pfnBackground = DrawScreenFill;
        OpenSaveSlotList();
        OpenSaveDetail(1);
        StartScreenshotClock("camp_slots");
        sys.Disable();
        CampFocusWindow(&list);
        ShowSlotList();
        return -1;
    }
    if (f == &list) {
        if (r == LIST_CANCEL) {
            CloseSlotWindows();
            FocusSystemList();
            return -1;
        }
        if (r < 0 || r >= SAVE_SLOTS || s_nSystemMode < 0) return -1;
        if (SystemSlotChosen(s_nSystemMode, list.m_nPage, r)) return CAMP_LOAD;
        // Apart from a load, each outcome comes back to the list: saved, erased, declined or
        // refused. It is opened again and the page read anew.
        ShowSlotList();
        return -1;
    }
    return r == LIST_CANCEL ? CAMP_CLOSED : -1;
}
