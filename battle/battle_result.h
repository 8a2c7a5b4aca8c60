// What a battle gives and leaves behind: experience, drops and sepith gathered while it runs,
// the result screens of a victory, and the finish that writes the results into the game state
// set aside at the entry (or throws the battle away on a retry).
#pragma once
#include "core/game_state.h"
#include "platform/wintypes.h"

struct SBtObjWork;

constexpr WORD BT_EXP_CAP = 9999;
constexpr int BT_DROP_PAIRS = 8;
constexpr int BT_DROP_TOTAL = 8;
constexpr WORD BT_SEPITH_CAP = 70;
constexpr int BT_LEARNED_PAIRS = 170;
constexpr WORD QUARTZ_DROP_UP = 729;
constexpr WORD QUARTZ_SEPITH_UP = 725;
constexpr int BT_VICTORY_MUSIC = 47;
constexpr DWORD BT_STATUS_DOWN = 0x80000000u;

// The game-state regions the finish keeps from the battle's end (the rest comes back from the
// copy taken at the entry): offsets and sizes in the saved block.
struct SKeptRegion {
    size_t offset, size;
};
extern const SKeptRegion g_KeptSBreak;   // the S-break crafts, 16 words
extern const SKeptRegion g_KeptTutorial; // the seen-tutorial word
// Kept when the results are written back: inventory, sepith, crafts, S-crafts, recipes and the
// party knock-out counter.
extern const SKeptRegion g_KeptResults[6];

// Clears the rewards of a battle being set up.
void ClearBattleRewards();
// The drop roll of a knocked-out enemy.
void AddGetItemUp(SBtObjWork* unit);
// Offers a newly learned S-craft as the character's S-break craft.
void AskSBreakSetting(int chr, WORD craft);
