// The player's side of a turn: the command phases of a party unit (command menu, action lists,
// cursor set-up, target and move cursors, chain partners), the S-break cut-in, the target-info
// window and the red tint on the targets of an action.
#pragma once
#include "battle/battle.h"
#include "battle/battle_unit.h"
#include "platform/wintypes.h"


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
// The motion entries of an art: the aria and the release.
constexpr BYTE ARTS_ARIA_ENTRY = 6;
constexpr BYTE ARTS_RELEASE_ENTRY = 7;

constexpr DWORD TINT_TARGET = 0xFFFF0000;
constexpr BYTE LIST_ARTS = 1;
constexpr BYTE LIST_CRAFTS = 2;
constexpr BYTE LIST_ITEMS = 5;
constexpr int CHAIN_START_ENTRY = 8;

bool CanSBreak(int unit);
bool HasSBreakCraft(int unit);
bool ExecSBreak(int unit);
inline bool CanSBreak(const SBtObjWork* unit) {
    return unit && CanSBreak(static_cast<int>(unit->wNo));
}
inline bool ExecSBreak(const SBtObjWork* unit) {
    return unit && ExecSBreak(static_cast<int>(unit->wNo));
}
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

// The loop's hooks. Every frame: the plates (the focused unit's pulses), the menu and the
// buttons step; the number keys and clicks on the buttons are read, and a press is run while
// no turn UI holds it.
void BtUpdatePlates(int focus, float stepMs);
void BtOpenBattleWindows();   // at the fade-in: plates and buttons
void BtCloseBattleWindows();  // at the end: everything of the player's
void BtCloseCommandWindows(); // menu, list, caption and info window
void BtSBreakInput(DWORD trig);
void BtSBreakPressed();
void BtShowSBreakButtons(bool show);
bool BtSBreakButtonsReady(); // no level effect still playing
