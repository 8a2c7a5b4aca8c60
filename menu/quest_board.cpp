/*
 * Keeps the flags, ordinals and bonuses of quests in g_GameState.quests, works out bracer ranks,
 * and runs the modal quest board. ShowQuestBoard copies the titles into static buffers, lays out
 * the list and loops on RunModalWindow. Reading a row sets QUEST_SEEN, which changes both the mark
 * the list draws through GetQuestBoardMark and the counts behind the ordinals. AssignQuestOrdinals
 * fills in the ordinals once per game, before the loop; after that SetQuestOrdinal gives them
 * quest by quest.
 */
#include "menu/quest_board.h"
#include "core/data_tables.h"
#include "core/debug_log.h"
#include "core/game_state.h"
#include "menu/caption_window.h"
#include "menu/menu_common.h"
#include "menu/camp_menu.h"
#include "menu/pending.h"
#include "render/screenshot.h"
#include "ui/menu_loop.h"
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

CQuestBoardList g_QuestBoardList;
CQuestBoardText g_QuestBoardText;

namespace {

const char* const kSeniorRank[BRACER_RANKS] = {"Ｇ",   "Ｇ＋", "Ｆ",   "Ｆ＋", "Ｅ",   "Ｅ＋", "Ｄ",
                                               "Ｄ＋", "Ｃ",   "Ｃ＋", "Ｂ",   "Ｂ＋", "Ａ"};
const char* const kJuniorRank[BRACER_JUNIOR_RANKS] = {"９", "８", "７", "６", "５",
                                                      "４", "３", "２", "１"};
// Entry i is the BP at which rank i + 1 begins, so the table is one shorter than the ranks and
// must stay ascending for GetBracerRank.
constexpr DWORD kRankBP[BRACER_RANKS - 1] = {16,  30,  54,  78,  108, 140,
                                             175, 220, 250, 281, 310, 380};

constexpr int kBoardRows = 10;
constexpr int kBoardWidth = 34;
constexpr int kBoardRowHeight = 20;
// Static, because the layout is handed pointers to these strings and flags rather than to the
// caller's data.
char s_aszBoardTitle[QUEST_BOARD_MAX][WINDOW_ITEM_BYTES];
char* s_apBoardTitle[QUEST_BOARD_MAX];
int s_anBoardEnable[QUEST_BOARD_MAX];

// The sum is made in int and cut afterwards, so it cannot wrap: 32760 + 10 gives 32767, not a
// negative bonus.
SHORT AddClamped(SHORT value, int amount) {
    return SHORT(std::clamp(int(value) + amount, int(SHRT_MIN), int(SHRT_MAX)));
}

bool SeenOrRegistered(const SQuestState& s) {
    return (s.wFlags & (QUEST_SEEN | QUEST_REGISTERED)) != 0;
}

// Text lines split at line breaks; count of lines (at least 1).
int CountLines(const char* text) {
    // Starts at 1 because the last line has no break after it: "a\nb" gives 2, and null or empty
    // text gives 1.
    int n = 1;
    for (const char* p = text; p && *p; ++p)
        n += *p == '\n';
    return n;
}

} // namespace

SQuestState* GetQuestState(int quest) {
    return quest >= 0 && quest < MAX_QUEST ? &g_GameState.quests[quest] : nullptr;
}

void AddQuestBonusBP(int quest, int amount) {
    if (SQuestState* s = GetQuestState(quest)) s->nBonusBP = AddClamped(s->nBonusBP, amount);
}

void AddQuestBonusMira(int quest, int amount) {
    if (SQuestState* s = GetQuestState(quest)) s->nBonusMira = AddClamped(s->nBonusMira, amount);
}

void SetQuestOrdinal(int quest) {
    SQuestState* target = GetQuestState(quest);
    const SQuestData* record = GetQuestData(quest);
    if (!target || !IsNumberedQuest(record)) return;
    int count[QUEST_GROUPS] = {0};
    // Quest 0 is left out because its ordinal word is the flag of AssignQuestOrdinals.
    for (int n = 1; n < MAX_QUEST; ++n) {
        const SQuestData* q = GetQuestData(n);
        if (IsNumberedQuest(q) && SeenOrRegistered(g_GameState.quests[n])) ++count[QuestGroup(q)];
    }
    target->wOrdinal = WORD(count[QuestGroup(record)]);
}

void AssignQuestOrdinals() {
    SQuestState* flag = GetQuestState(0);
    if (flag->wOrdinal) return;
    int count[QUEST_GROUPS] = {0};
    for (int n = 1; n < MAX_QUEST; ++n) {
        const SQuestData* q = GetQuestData(n);
        if (!IsNumberedQuest(q) || !SeenOrRegistered(g_GameState.quests[n])) continue;
        // One running count per group: if quests 3 and 7 are in one group and 5 in another, they
        // get 1, 2 and 1.
        g_GameState.quests[n].wOrdinal = WORD(++count[QuestGroup(q)]);
    }
    flag->wOrdinal = 1;
}

int CountReportedQuests(bool senior) {
    int n = 0;
    // The junior walk has no stop of its own at 100, so it relies on a 999 record to end it before
    // the senior quests. A null record does not end the walk.
    for (int i = senior ? QUEST_SENIOR_FIRST : 0; i < MAX_QUEST; ++i) {
        const SQuestData* q = GetQuestData(i);
        if (q && q->number == QUEST_END) break;
        n += (g_GameState.quests[i].wFlags & QUEST_REPORTED) != 0;
    }
    return n;
}

// Climbs while the next threshold is reached: 54 BP passes 16, 30 and 54 but not 78, which gives
// rank 3, "Ｆ＋". The bound keeps the last rank from reading past the table.
int GetBracerRank(DWORD bp) {
    int rank = 0;
    while (rank < BRACER_RANKS - 1 && bp >= kRankBP[rank])
        ++rank;
    return rank;
}

const char* GetBracerRankName(int rank) {
    return rank >= 0 && rank < BRACER_RANKS ? kSeniorRank[rank] : "";
}

const char* GetJuniorRankName(int index) {
    return index >= 0 && index < BRACER_JUNIOR_RANKS ? kJuniorRank[index] : "";
}

// The first match wins, so the order matters: failure hides everything else, and a quest neither
// seen nor expired is "new!" whatever its other flags. Reported is tested before achieved, since
// both can be set.
SQuestMark GetQuestBoardMark(int quest) {
    const SQuestState* s = GetQuestState(quest);
    const WORD f = s ? s->wFlags : 0;
    if (f & QUEST_FAILED) return {"失敗", 208, 2};
    if (!(f & (QUEST_SEEN | QUEST_EXPIRED))) return {"new!", 224, 12};
    if (f & QUEST_REPORTED) return {"Report!", 216, 5};
    if (f & QUEST_ACHIEVED) return {"Clear!", 216, 0};
    if (f & QUEST_EXPIRED) return {"期限切れ", 208, 2};
    // Each deadline flag that is set takes one off: none or one leaves 3 or 2, both "期限(長)", two
    // leave 1, "期限(中)", and three leave 0, "期限(短)". Zero entries in the record are unused and do
    // not count.
    int d = 3;
    if (const SQuestData* q = GetQuestData(quest))
        for (WORD flag : q->deadline)
            d -= flag != 0 && IsScenarioFlagSet(flag);
    static const char* const kDeadline[4] = {"期限(短)", "期限(中)", "期限(長)", "期限(長)"};
    return {kDeadline[std::clamp(d, 0, 3)], 208, 12};
}

const char* GetQuestStateText(WORD flags) {
    if (flags & QUEST_REPORTED) return "報告済み";
    if (flags & QUEST_ACHIEVED) return "達成済み";
    if (flags & QUEST_FAILED) return "失敗";
    if (flags & QUEST_EXPIRED) return "期限切れ";
    if (flags & QUEST_TAKEN) return "請負中";
    return "--------";
}

// ---- the board ----

void CQuestBoardList::DrawContents() {
    if (!(m_wFlags & CWND_DIRTY)) return;
    // The base class draws the rows first; the marks then go on top, found by adding the scroll
    // position to the visible row.
    CListWindow::DrawContents();
    for (int i = 0; i < m_nRows; ++i) {
        const int n = m_nScrollTop + i;
        if (n < 0 || n >= m_nItems || n >= QUEST_BOARD_MAX) break;
        const SQuestMark m = GetQuestBoardMark(m_awQuest[n]);
        DrawText(m.x, i * kBoardRowHeight + 3, m.text, m.colour, 0);
    }
}

void CQuestBoardText::Show(int quest) {
    m_nQuest = quest;
    const char* text = GetQuestText(quest);
    const int lines = CountLines(text);
    SetFontSize(2);
    SetGeometry(352, 48, 26, 1);
    // SetGeometry is given a single row; the real height follows from the text. Three lines give 3
    // * 19 + 54 = 111, and 143 with the frame.
    m_nTextHeight = lines * 19 + 54;
    m_nHeight = m_nTextHeight + 32;
    AddWindow(this, 0, 0);
    Open(false, false);
    m_wFlags |= CWND_DIRTY;
}

void CQuestBoardText::DrawContents() {
    if (!(m_wFlags & CWND_DIRTY)) return;
    LockSurface();
    ClearSurface();
    if (const char* title = GetQuestTitle(m_nQuest)) DrawTextInSize(this, 0, 0, title, 0, 2);
    DrawTextInSize(this, 0, 92, "━━━━━━━━━━━━━", 0, 1);
    const char* text = GetQuestText(m_nQuest);
    int y = 31;
    char line[WINDOW_ITEM_BYTES];
    // An empty line still moves y down by 19, and a break at the very end of the text draws
    // nothing more. A line longer than the buffer is cut, not wrapped.
    for (const char* p = text; p && *p; y += 19) {
        const char* end = std::strchr(p, '\n');
        const size_t len =
            std::min<size_t>(end ? size_t(end - p) : std::strlen(p), sizeof line - 1);
        std::memcpy(line, p, len);
        line[len] = 0;
        DrawTextInSize(this, 0, y, line, 0, 1);
        if (!end) break;
        p = end + 1;
    }
}

void ShowQuestBoard(const WORD* quests, int count) {
    // Keeps the count within the fixed arrays; quests beyond QUEST_BOARD_MAX are not shown.
    count = std::clamp(count, 0, QUEST_BOARD_MAX);
    g_PictureWindow.m_pfnBackground = MenuBackground;
    g_PictureWindow.Open(0, 0, 0.8f, QUEST_BOARD_PICTURE);
    CQuestBoardList& list = g_QuestBoardList;
    for (int i = 0; i < count; ++i) {
        list.m_awQuest[i] = quests[i];
        const char* title = GetQuestTitle(quests[i]);
        std::snprintf(s_aszBoardTitle[i], WINDOW_ITEM_BYTES, "%s", title ? title : "");
        s_apBoardTitle[i] = s_aszBoardTitle[i];
        s_anBoardEnable[i] = 1;
    }
    AssignQuestOrdinals();
    MenuSound(SE_MENU_DECIDE);
    list.SetFontSize(2);
    SWindowLayout l{34, 45, kBoardRows, kBoardWidth,    count,
                    0,  0,  0,          s_apBoardTitle, s_anBoardEnable};
    list.SetLayout(&l);
    list.m_nLineHeight = kBoardRowHeight;
    for (int& h : list.m_anLineHeight)
        h = kBoardRowHeight;
    list.m_nTextHeight = kBoardRowHeight * kBoardRows;
    list.m_nHeight = list.m_nTextHeight + 32;
    // Centred and raised by 4: ten rows of 20 plus 32 make 232, so y is (480 - 232) / 2 - 4 = 120.
    list.m_fY = float((480 - list.m_nHeight) / 2 - 4);
    list.m_pfnBackground = MenuBackground;
    RefreshMenuScreen();
    AddWindow(&list, 0, 1);
    list.Open(true, false);
    StartScreenshotClock("quest_board");
    DebugLogPrintf("Quest board: %d quests\n", count);
    BYTE flags = MODAL_KEEP_BRIGHT;
    for (;;) {
        const int r = RunModalWindow(&list, 1, 0, 0, flags, 1);
        // Only the first round opens the list with its normal opening; later rounds come back to a
        // list already on screen.
        flags |= MODAL_OPEN_AT_ONCE;
        if (r == LIST_CANCEL) break;
        if (r < 0 || r >= count) continue;
        const int quest = list.m_awQuest[r];
        const SQuestData* q = GetQuestData(quest);
        SQuestState* s = GetQuestState(quest);
        if (!q || q->number == 0 || !s) continue;
        // Set before SetQuestOrdinal, whose count has to include this quest: with two others of
        // its group already seen or registered, it gets 3.
        s->wFlags |= QUEST_SEEN;
        if (!(s->wFlags & QUEST_REGISTERED)) SetQuestOrdinal(quest);
        list.m_wFlags |= CWND_DIRTY; // the row's mark changes
        g_QuestBoardText.Show(quest);
        list.Enable(); // the list stays active beside the page, its cursor bar on the row read
        DebugLogPrintf("Quest board: quest %d read\n", quest);
    }
    list.Close();
    CloseWindowFade(&g_PictureWindow, 0.8f);
    g_QuestBoardText.Close();
    WaitWindowClose(&list);
    RemoveWindow(&list);
    RemoveWindow(&g_PictureWindow);
    RemoveWindow(&g_QuestBoardText);
    g_GameState.dwInputLock = 20;
}
