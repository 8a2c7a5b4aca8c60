// The target cursor of the player's commands: a cell cursor moved over the board by the
// direction keys (turned to the camera's view) or the mouse, or a unit cursor stepping through
// the targetable units, with the AT bar's preview of the choice; and the small grid and rule
// functions the commands and the AI share (turn flag history, the targetable and floor-break
// tests, the S-break keys, an item's effects copied into the item action record).
#pragma once
#include "battle/battle.h"
#include "battle/battle_unit.h"
#include "platform/wintypes.h"

// Cursor unit values besides a unit number.
constexpr int CURSOR_NONE = -1;
constexpr int CURSOR_DECIDED_CELL = -10;
constexpr int CURSOR_CELL = -11;       // a cell without a unit
constexpr int CURSOR_BREAK_CELL = -12; // a floor-break cell
constexpr int CURSOR_DECIDED = 0;
constexpr int CURSOR_CHOOSING = -1;
constexpr int CURSOR_CANCELLED = -2;

// Direction codes of the four direction bits: 0 left, 2 up, 4 right, 6 down, 8 none. Opposite
// keys cancel; with three keys the one left over counts, and a vertical key wins a diagonal.
constexpr BYTE DIR_NONE = 8;
extern const BYTE g_BtDirectionCode[16];
// 0 for yaw 315-44, 1 for 45-134, 2 for 135-224, 3 for 225-314 (whole degrees).
int CameraQuadrant(float yaw);
// The board step of a direction code seen from a camera quadrant; false for DIR_NONE.
bool GetCursorStep(int code, int quadrant, int* dx, int* dz);

bool MoveCellCursor(DWORD bits);
// The cursors follow the mouse only from its next move on (a cursor start after a warp).
void SyncCursorPointer();
bool MoveUnitCursor(WORD side, DWORD bits);
// The cell whose projected quad holds the mouse point; (-1, -1) none.
void CellUnderMouse(SHORT out[2]);
int PickUnitNearMouse();
int UpdateCellCursor(SBtObjWork* unit);
int UpdateTargetCursor(SBtObjWork* unit);
int UpdateAreaCursor(SBtObjWork* unit, DWORD input);

bool IsUnitTargetable(const SBtCandidates& list, int n);
bool IsBreakCell(int x, int z);
void ShiftTurnFlags(SBtObjWork* unit);
void ClearTurnFlags(SBtObjWork* unit);
// Which S-break key (1-4) a button mask holds, 0 none; -1: the current pulse mask.
int GetSBreakKeyNo(long long mask);
void CopyItemToAction(int item, int action);
// The reachable cell nearest the target (ties: the smaller route cost) becomes the unit's
// planned destination; none reachable: its own position.
void MoveTowardUnit(SBtObjWork* unit, const SBtObjWork* target);
