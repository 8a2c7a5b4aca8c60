/*
 * Provides the yes/no question, the party-member chooser, a formatted notice and the sepith
 * window. LayOutQuestion serves both forms of the question: AskYesNo runs its own modal loop,
 * while OpenQuestionBox leaves the caller to poll GetQuestionChoice and then call
 * CloseQuestionBox. Both forms use the shared g_SystemMessage and g_SystemWindow, so only one
 * question can be up at a time.
 */
#include "menu/question.h"
#include "core/chr_status.h"
#include "core/data_tables.h"
#include "core/game_state.h"
#include "menu/menu_common.h"
#include "ui/list_window.h"
#include "ui/menu_loop.h"
#include "ui/shared_windows.h"
#include "ui/system_message.h"
#include <cstdarg>
#include <cstdio>
#include <cstring>

CSepithWindow g_SepithWindow;

namespace {
char s_szYes[] = " は  い";
char s_szNo[] = " いいえ";
char* s_apYesNo[2] = {s_szYes, s_szNo};

// The question's two windows: the box with the text (when given) and the choice list under it.
void LayOutQuestion(const char* text) {
    CSystemMessageWindow& box = g_SystemMessage;
    CListWindow& list = g_SystemWindow;
    box.ClearIcons();
    const bool withText = text && *text;
    if (withText) {
        box.Prepare(text, 0);
        box.Place(-1, -1);
        box.Open(false, false);
    }
    SWindowLayout l{0, 0, 2, 8, 2, 1, 0, 0, s_apYesNo, nullptr};
    list.SetLayout(&l);
    list.Center(true, !withText);
    // Puts the list at the lower edge of the box, which is centred on 240. Subtracting the halved
    // height keeps odd heights exact: for 75, the top is 240 - 37 = 203 and the edge 240 + 75 - 37
    // = 278.
    if (withText) list.m_fY = (float)(240 + box.m_nHeight - box.m_nHeight / 2);
    AddWindow(&list, 0, 1);
    list.Open(true, false);
}

int s_nMemberCursor = 0;
char s_aszMember[MAX_PARTY][40];
char* s_apMember[MAX_PARTY];
} // namespace

bool AskYesNo(BYTE cancelAllowed, const char* text) {
    LayOutQuestion(text);
    const int r = RunModalWindow(&g_SystemWindow, cancelAllowed, 0, 0, 0, 1);
    g_SystemWindow.Close();
    g_SystemMessage.Close();
    // Item 0 is " は  い"; the other item and the negative results of a cancel all count as no.
    return r == 0;
}

void OpenQuestionBox(BYTE layer, const char* text) {
    LayOutQuestion(text);
    // Kept in the list itself, where GetQuestionChoice reads it back at each poll.
    g_SystemWindow.SetCancelAllowed(layer);
}

int GetQuestionChoice() {
    return ListWindowInputStep(&g_SystemWindow, g_SystemWindow.GetCancelAllowed());
}

void CloseQuestionBox() {
    g_SystemWindow.Remove();
    g_SystemMessage.Close();
}

int SelectPartyMember(int x, int y, bool keepCursor, bool addToManager) {
    // Maps list rows back to party slots, since skipped members leave no row: with a guest in slot
    // 0 and members in slots 1 and 3, rows 0 and 1 return 1 and 3.
    int slots[MAX_PARTY], n = 0;
    for (int i = 0; i < MAX_PARTY; ++i) {
        const DWORD id = g_GameState.adwPartyOrder[i];
        if (id > 14) continue; // empty slots and guests
        const char* name = GetNameStr((int)id);
        std::snprintf(s_aszMember[n], sizeof s_aszMember[n], "%s", name ? name : "");
        s_apMember[n] = s_aszMember[n];
        slots[n++] = i;
    }
    if (n == 0) return -2; // nobody to choose: a cancel, never slot 0
    const int oldCursor = s_nMemberCursor;
    // A remembered row can lie past the end once the party has shrunk, so it falls back to the
    // first.
    if (!keepCursor || s_nMemberCursor >= n || s_nMemberCursor < 0) s_nMemberCursor = 0;
    CListWindow& list = g_CampSubWindow;
    SWindowLayout l{x, y, n, 18, n, s_nMemberCursor, 0, 0, s_apMember, nullptr};
    list.SetLayout(&l);
    if (addToManager) AddWindow(&list, 0, 1);
    list.Open(true, false);
    const int r = RunModalWindow(&list, 1, 0, 0, 0, 1);
    SWindowLayout back;
    list.GetLayout(&back);
    // The list's cursor counts from the first visible row, so the scroll position is added to get
    // the item: cursor 1 with scrollTop 2 is item 3.
    s_nMemberCursor = back.cursor < 0 ? 0 : back.cursor + back.scrollTop;
    // A call that does not keep the cursor puts back the earlier one, so it does not disturb the
    // callers that do.
    if (!keepCursor) s_nMemberCursor = oldCursor;
    list.Close();
    if (r < 0 || r >= n) return -2;
    return slots[r];
}

void MenuMessageBox(const char* format, ...) {
    char text[SYSTEM_MESSAGE_TEXT_SIZE];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    SystemMessageBox(text, nullptr, -1, -1);
}

// ---- sepith window ----

void CSepithWindow::Open(int x, int y, int mode) {
    m_wMode = (WORD)mode;
    m_wFlags |= CWND_DIRTY;
    // When the window is already up and not closing, only the mode and the contents change;
    // position and width stay as they were first opened.
    if ((m_wFlags & (CWND_OPENING | CWND_OPEN)) && !(m_wFlags & CWND_CLOSING)) return;
    SetFontSize(1);
    SetGeometry(x, y, mode ? 17 : 11, 9);
    AddWindow(this, 0, 0);
    CWindow::Open(false, false);
    m_wFlags |= CWND_DIRTY;
}

// Null values clear the column and make DrawContents show " ---- "; a null shortOf marks no row as
// short.
void CSepithWindow::SetColumn(const int values[7], const BYTE shortOf[7]) {
    m_bColumnSet = values != nullptr;
    for (int i = 0; i < 7; ++i) {
        m_anColumn[i] = values ? values[i] : 0;
        m_abyShort[i] = shortOf ? shortOf[i] : 0;
    }
    m_wFlags |= CWND_DIRTY;
}

void CSepithWindow::DrawContents() {
    if (!(m_wFlags & CWND_DIRTY)) return;
    LockSurface();
    ClearSurface();
    // Icon order differs from the sepith order: row 4 draws icon 7 + 55 = 62, rows 5 and 6 draw 60
    // and 61.
    static const int kElement[7] = {1, 2, 3, 4, 7, 5, 6};
    DrawText(0, 0,
             m_wMode == 0   ? "  Sepith"
             : m_wMode == 5 ? " Sepith - Rate"
                            : " Sepith - Cost",
             10, 0);
    char text[16];
    for (int i = 0; i < 7; ++i) {
        const int y = 16 + 16 * i;
        DrawSystemIcon(0, y, kElement[i] + 55);
        std::snprintf(text, sizeof text, "%4d", (int)g_GameState.adwSepith[i]);
        DrawText(24, y, text, 0, 0);
        if (m_wMode == 0) continue;
        DrawText(64, y, "(    )", 0, 0);
        if (m_wMode == 4) continue;
        // The number is drawn over the brackets, with blanks where they stand. Modes 2 and 5 print
        // zeros too; mode 3 leaves the brackets empty for a zero. The short mark changes the
        // colour of costs, not of rates.
        if (!m_bColumnSet) {
            DrawText(64, y, " ---- ", 2, 0);
        } else if (m_wMode == 5 || m_wMode == 2 || m_anColumn[i] != 0) {
            std::snprintf(text, sizeof text, " %4d ", m_anColumn[i]);
            DrawText(64, y, text, m_wMode == 5 ? 5 : (m_abyShort[i] ? 2 : 5), 0);
        }
    }
}
