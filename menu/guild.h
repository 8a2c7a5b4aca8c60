// The bracer guild's desk: reporting achieved quests (base pay plus the scenario's bonuses) and
// the rank check with a reward for every rank reached.
#pragma once
#include "platform/wintypes.h"
#include "ui/window.h"

constexpr int SE_GUILD_REPORT = 45;
constexpr int SE_GUILD_REWARD = 17;

// Quest q (100-199) can be reported for the argument (-1 any): achieved and not reported.
bool IsQuestReportable(int quest, int argument);
// Marks the quest reported and pays base + bonus mira and BP; the four amounts come back
// (base, bonus of mira, then of BP).
void ReportQuest(int quest, int amounts[4]);
// One rank step towards the rank of the senior BP: the stored rank goes up by one and the reward
// of the old rank's index is given. The reward's item id (0 none), or -1 when no step is due.
int GuildRankStep();

class CBracerStatusWindow : public CWindow {
  public:
    void Open(int x, int y);
    void DrawContents() override;
    int m_nReported = 0;
    int m_nRank = 0;
};
extern CBracerStatusWindow g_BracerStatusWindow;
