/*
 * Runs one visit to the guild desk: RunGuild goes through the senior quests, pays each reportable
 * one through ReportQuest, then raises the stored rank through GuildRankStep until it matches the
 * BP. The reports must come first, as the BP they pay decides the rank to reach. The status window
 * shows its own copies of the quest count and the rank, so RunGuild updates these and sets
 * CWND_DIRTY after each change.
 */
#include "menu/guild.h"
#include "core/data_tables.h"
#include "core/debug_log.h"
#include "core/game_state.h"
#include "core/inventory.h"
#include "menu/menu_common.h"
#include "menu/notebook.h"
#include "menu/question.h"
#include "menu/quest_board.h"
#include "menu/town_service.h"
#include "ui/menu_loop.h"
#include "ui/system_message.h"
#include <algorithm>
#include <cstdint>
#include <cstdio>

CBracerStatusWindow g_BracerStatusWindow;

namespace {
constexpr int QUEST_SENIOR_LAST = 199;

void Box(const char* text, int y) {
    ServiceMark("Town box");
    SystemMessageBox(text, nullptr, -1, y);
}
} // namespace

bool IsQuestReportable(int quest, int argument) {
    if (quest < QUEST_SENIOR_FIRST || quest > QUEST_SENIOR_LAST) return false;
    if (argument != -1 && argument != quest) return false;
    const SQuestState* s = GetQuestState(quest);
    return s && (s->wFlags & QUEST_ACHIEVED) && !(s->wFlags & QUEST_REPORTED);
}

void ReportQuest(int quest, int amounts[4]) {
    SQuestState* s = GetQuestState(quest);
    const SQuestData* q = GetQuestData(quest);
    amounts[0] = q ? q->mira : 0;
    amounts[1] = s ? s->nBonusMira : 0;
    amounts[2] = q ? q->bp : 0;
    amounts[3] = s ? s->nBonusBP : 0;
    // Without a state record nothing is marked or paid, although amounts already holds the base
    // figures.
    if (!s) return;
    // The reported flag makes IsQuestReportable refuse the quest from now on, so it cannot be paid
    // twice.
    s->wFlags |= QUEST_REPORTED | QUEST_SEEN;
    // A bonus may be negative and outweigh the base: 500 with -700 makes -200, and SubMoney takes
    // 200. The sign is split off because the amounts are passed as unsigned numbers.
    const int mira = amounts[0] + amounts[1], bp = amounts[2] + amounts[3];
    if (mira > 0) AddMoney(DWORD(mira));
    if (mira < 0) SubMoney(DWORD(-mira));
    if (bp > 0) AddBP(DWORD(bp));
    if (bp < 0) SubBP(DWORD(-bp));
}

int GuildRankStep() {
    DWORD& stored = g_GameState.adwGuild[GUILD_SENIOR_RANK];
    const int target = GetBracerRank(g_GameState.adwGuild[GUILD_SENIOR_BP]);
    // The rank only climbs; a stored rank above the one the BP stand for is kept, and -1 tells the
    // caller that no step was due.
    if (int(stored) >= target) return -1;
    const int old = int(stored);
    int item = 0;
    // The current shop's goods serve as the reward list, indexed by the rank being left: the step
    // from 2 to 3 gives goods[2]. Past the end of the list the rank still rises, with no item.
    if (old >= 0 && old < g_ShopService.goodsCount) item = int(g_ShopService.goods[old]);
    if (item > 0) AddItem(WORD(item), 1);
    ++stored;
    return item;
}

void CBracerStatusWindow::Open(int x, int y) {
    SetFontSize(1);
    SetGeometry(x, y, 24, 5);
    m_pfnBackground = MenuBackground;
    // Both values are copied on opening. DrawContents reads the BP straight from the game state
    // instead, so these two can lag behind unless the caller renews them.
    m_nReported = CountReportedQuests(true);
    m_nRank = int(g_GameState.adwGuild[GUILD_SENIOR_RANK]);
    AddWindow(this, 0, 0);
    CWindow::Open(false, false);
    m_wFlags |= CWND_DIRTY;
}

void CBracerStatusWindow::DrawContents() {
    if (!(m_wFlags & CWND_DIRTY)) return;
    LockSurface();
    ClearSurface();
    char line[64];
    DrawText(0, 0, "     Bracer Status", 5, 0);
    std::snprintf(line, sizeof line, "ランク    正遊撃士%4s級", GetBracerRankName(m_nRank));
    DrawText(0, 17, line, 0, 0);
    // The BP are unsigned but printed as a signed number; the limit keeps huge values from showing
    // as negative.
    std::snprintf(line, sizeof line, "獲得累積ＢＰ        % 4d",
                  int(std::min<DWORD>(g_GameState.adwGuild[GUILD_SENIOR_BP], INT32_MAX)));
    DrawText(0, 34, line, 0, 0);
    std::snprintf(line, sizeof line, "依頼達成数          % 4d", m_nReported);
    DrawText(0, 51, line, 0, 0);
}

int RunGuild(int quest) {
    OpenServiceScreen(g_ShopService.name, 29, 372, 1);
    g_Notebook.bySenior = 1;
    CBracerStatusWindow& w = g_BracerStatusWindow;
    w.Open(232, 96);
    SetServiceHelp("依頼の報告");
    DebugLogPrintf("Guild: %s open\n", g_ShopService.name);
    int reported = 0;
    char text[SYSTEM_MESSAGE_TEXT_SIZE];
    for (int q = QUEST_SENIOR_FIRST; q <= QUEST_SENIOR_LAST; ++q) {
        const SQuestData* d = GetQuestData(q);
        // The end marker stops the walk early, while a number without a data record does not.
        if (d && d->number == QUEST_END) break;
        if (!IsQuestReportable(q, quest)) continue;
        const char* title = GetQuestTitle(q);
        MenuSound(SE_GUILD_REPORT);
        FormatSystemMessageText(text,
                                quest == -1 ? "『%c%c%s%c%c』の報告を行いました。"
                                            : "『%c%c%s%c%c』の報酬を取得しました。",
                                MSG_COLOR, 5, title ? title : "", MSG_COLOR, 5);
        Box(text, 240);
        int a[4];
        ReportQuest(q, a);
        MenuSound(SE_GUILD_REWARD);
        ++reported;
        // Counted again after ReportQuest has set the flag, so the quest just paid is included.
        w.m_nReported = CountReportedQuests(true);
        w.m_wFlags |= CWND_DIRTY;
        RedrawServiceMoney();
        DebugLogPrintf("Guild: quest %d reported (%d%+d mira, %d%+d BP)\n", q, a[0], a[1], a[2],
                       a[3]);
        FormatSystemMessageText(text,
                                "%c取得ミラ  ：  %c%c%5d (%+5d)%c%c\n"
                                "取得ＢＰ  ：  %c%c%5d (%+5d)%c%c",
                                6, MSG_COLOR, 4, a[0], a[1], MSG_COLOR, 5, MSG_COLOR, 4, a[2], a[3],
                                MSG_COLOR, 5);
        Box(text, -1);
    }
    if (!reported) Box("報告できる依頼は特にありません。", -1);
    SetServiceHelp("ランクの確認");
    // Read after the reports so that the BP just earned count towards the rank.
    const int target = GetBracerRank(g_GameState.adwGuild[GUILD_SENIOR_BP]);
    const int stored = int(g_GameState.adwGuild[GUILD_SENIOR_RANK]);
    if (stored == target) {
        FormatSystemMessageText(text, "現在のランクは『正遊撃士・%s級』です。",
                                GetBracerRankName(target));
        Box(text, -1);
    }
    // GuildRankStep raises the stored rank by one each time, which ends the loop. From rank 3 to a
    // target of 5 there are two announcements, with the rewards goods[3] and goods[4].
    while (int(g_GameState.adwGuild[GUILD_SENIOR_RANK]) < target) {
        const int next = int(g_GameState.adwGuild[GUILD_SENIOR_RANK]) + 1;
        MenuSound(SE_GUILD_REPORT);
        // The window already shows the new rank while the message is up; the stored rank follows
        // in GuildRankStep below.
        w.m_nRank = next;
        w.m_wFlags |= CWND_DIRTY;
        FormatSystemMessageText(text, "ランクが『正遊撃士・%s級』に上がりました。",
                                GetBracerRankName(next));
        Box(text, -1);
        const int item = GuildRankStep();
        DebugLogPrintf("Guild: rank %d, reward %d\n", next, item);
        if (item > 0) {
            MenuSound(SE_GUILD_REWARD);
            const char* name = GetItemName(item);
            const BYTE kind = GetItemKind(item);
            const char* format =
                kind == 18 ? "特典として『%c%c%s%c%c』#5Cのクオーツをもらいました。"
                : kind == 25 ? "特典として、釣竿『%c%c%s%c%c』#5Cをもらいました。"
                             : "特典として、装備品『%c%c%s%c%c』#5Cをもらいました。";
            FormatSystemMessageText(text, format, MSG_COLOR, 1, name ? name : "", MSG_COLOR, 5);
            Box(text, -1);
        }
    }
    // The status window and the service screen are both told to close before the wait, and the
    // window is removed only once its closing is over.
    if (IsWindowOpen(&w)) w.Close();
    CloseServiceScreen();
    if (IsWindowOpen(&w)) WaitWindowClose(&w);
    RemoveWindow(&w);
    return reported ? 1 : 0;
}
