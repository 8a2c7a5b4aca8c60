// The player's side of a turn: the command phases of a party unit (command menu, action lists,
// cursor set-up, target and move cursors, chain partners), the S-break cut-in, the target-info
// window and the red tint on the targets of an action.
#pragma once
#include "battle/battle_unit.h"
#include "platform/wintypes.h"

constexpr int PHASE_RUN_ACTION = 9;
constexpr int PHASE_COMMAND_MENU = 11;
constexpr int PHASE_TARGET_SETUP = 12;
constexpr int PHASE_TARGET_CURSOR = 13;
constexpr int PHASE_ACTION_LIST = 14;
constexpr int PHASE_MOVE_CURSOR = 15;
constexpr int PHASE_CHAIN_PARTNERS = 29;
constexpr int PHASE_CHAIN_RUN = 30;

constexpr WORD ACT_TYPE_ATTACK = 0;
constexpr WORD ACT_TYPE_MOVE = 1;
constexpr WORD ACT_TYPE_ARTS = 2;
constexpr WORD ACT_TYPE_CRAFT = 3;
constexpr WORD ACT_TYPE_SCRAFT = 4;
constexpr WORD ACT_TYPE_ITEM = 5;
constexpr WORD ACT_TYPE_CHAIN = 9;

constexpr WORD ACT_STATE_ATTACK = 5;
constexpr WORD ACT_STATE_CRAFT = 9;
constexpr WORD ACT_STATE_SCRAFT = 10;
constexpr WORD ACT_STATE_ITEM = 11;

constexpr DWORD TINT_TARGET = 0xFFFF0000;
constexpr BYTE LIST_ARTS = 1;
constexpr BYTE LIST_CRAFTS = 2;
constexpr BYTE LIST_ITEMS = 5;
constexpr int CHAIN_START_ENTRY = 8;

bool CanSBreak(int unit);
bool HasSBreakCraft(int unit);
bool ExecSBreak(int unit);
int FindDefaultTarget(int unit); // 255 none
void TintUnitModel(int unit, DWORD argb);
void TintTargets(int unit);
void UntintTargets(int unit);
// The tint a unit's model carries now (0 none), for the drawing.
DWORD GetUnitTint(int unit);

// The player's windows of a battle: opened at its set-up, stepped and drawn every frame, closed
// at its release (command menu, S-break buttons, status plates, bubbles, captions, info).
void OpenPlayerHud();
void UpdatePlayerHud(float stepMs);
void DrawPlayerHud();
void ClosePlayerHud();
