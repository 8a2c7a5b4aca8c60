// Quest states (one SQuestState per quest number in the game state), their ordinals, bonuses and
// the bracer ranks, and the quest board: a list of offered quests over a picture, with the text
// page of the quest chosen.
#pragma once
#include "core/data_tables.h"
#include "core/game_state.h"
#include "platform/wintypes.h"
#include "ui/list_window.h"

// SQuestState::wFlags.
constexpr WORD QUEST_SEEN = 0x02;
constexpr WORD QUEST_REGISTERED = 0x04;
constexpr WORD QUEST_TAKEN = 0x08;
constexpr WORD QUEST_ACHIEVED = 0x10;
constexpr WORD QUEST_REPORTED = 0x20;
constexpr WORD QUEST_EXPIRED = 0x40;
constexpr WORD QUEST_FAILED = 0x80;

constexpr WORD QUEST_END = 999; // a quest record numbered so ends a table walk
constexpr int QUEST_GROUPS = 10;
constexpr int QUEST_BOARD_MAX = 12;
constexpr int QUEST_SENIOR_FIRST = 100;
constexpr int BRACER_RANKS = 13;       // senior ranks "Ｇ" .. "Ａ"
constexpr int BRACER_JUNIOR_RANKS = 9; // junior ranks "９" .. "１"
constexpr DWORD QUEST_BOARD_PICTURE = 0x240051;

// The state of quest 0-199; null for other numbers.
SQuestState* GetQuestState(int quest);
// The notebook tab of a quest record ((group word % 100) / 10) and whether it is numbered.
inline int QuestGroup(const SQuestData* q) {
    return q ? q->group % 100 / 10 : 0;
}
inline bool IsNumberedQuest(const SQuestData* q) {
    return q && (q->group & 1);
}

// Signed bonuses, kept inside the 16-bit words.
void AddQuestBonusBP(int quest, int amount);
void AddQuestBonusMira(int quest, int amount);
// A numbered quest's ordinal: the count of its group's numbered quests seen or registered.
void SetQuestOrdinal(int quest);
// Once per game (the ordinal word of quest 0 is the flag): every seen or registered numbered
// quest gets its ordinal in number order.
void AssignQuestOrdinals();
// Reported quests of a career (walks from 0 or 100 up to a record numbered 999 or index 200).
int CountReportedQuests(bool senior);
int GetBracerRank(DWORD bp);
// Names of a senior rank (0-12) and a junior rank index (0-8); "" for other numbers.
const char* GetBracerRankName(int rank);
const char* GetJuniorRankName(int index);

// The mark right of a quest's title on the board.
struct SQuestMark {
    const char* text;
    int x;
    int colour;
};
SQuestMark GetQuestBoardMark(int quest);
// The notebook's state text by the first set flag: reported, achieved, failed, expired, taken.
const char* GetQuestStateText(WORD flags);

class CQuestBoardList : public CListWindow {
  public:
    void DrawContents() override;
    WORD m_awQuest[QUEST_BOARD_MAX] = {};
};

// A text page of a quest: the title in font 2, the text in font 1 and the separator line.
class CQuestBoardText : public CWindow {
  public:
    void Show(int quest);
    void DrawContents() override;
    int m_nQuest = -1;
};

extern CQuestBoardList g_QuestBoardList;
extern CQuestBoardText g_QuestBoardText;

// The board of the given quests (modal until cancel).
void ShowQuestBoard(const WORD* quests, int count);
