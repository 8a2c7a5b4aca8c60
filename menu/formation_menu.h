// The formation page: the walking order of the party, the starting cells of the members on the
// 7 x 5 battle grid, and the S-craft each member registers for an S-break.
#pragma once
#include "ui/list_window.h"

constexpr int BATTLE_CELLS = 35;
constexpr int BATTLE_COLUMNS = 7;
constexpr int BATTLE_FORMATION_OFFSET = 0x266C2; // two bytes per character: column, row
constexpr DWORD GS_FLAG_WALK_ORDER_LOCKED = 0x80000000u;

// The battle cell of character 0-14 (column + 7 x row), -1 for other ids or a bad stored cell.
int GetBattleCell(int chr);
void SetBattleCell(int chr, int cell);
// Keys on the battle grid: left +1, right -1 (no wrap), up -7 and down +7; from the top row
// up adds 27 and from the bottom row down subtracts 27.
int BattleCellLeft(int cell);
int BattleCellRight(int cell);
int BattleCellUp(int cell);
int BattleCellDown(int cell);
// Centre of a cell on the screen for a window at (wx, wy).
void BattleCellCentre(int cell, float wx, float wy, float* x, float* y);
// Corner (column 0-7, row 0-5) of the grid's cells for a window at (wx, wy).
void BattleGridCorner(int column, int row, float wx, float wy, float* x, float* y);

// Swaps two party-order slots and rebuilds the field party. False while the order is locked.
bool SwapWalkOrder(int first, int second);
// Moves the member standing on from to to, or swaps the two members' cells. False when nobody
// stands on from.
bool MoveBattleCell(int from, int to);
// The S-craft registration of a character (0 none).
WORD GetSBreak(int chr);
void SetSBreak(int chr, WORD craft);

class CWalkFormationWindow : public CListWindow {
  public:
    void UpdateFade();
    void Update() override { UpdateFade(); }
    void Draw() override; // the frame, then the walking figures
    void DrawContents() override;
    POINT GetCursorPoint() override;
    int ItemAtPoint(POINT pt) override;
    void DrawCursorBar() override;  // the cursor's column, behind its figure
    void DrawCursorIcon() override; // over the marked figure
    void Disable() override;
    void MoveLeft() override;
    void MoveRight() override;
    void MoveUp() override {}
    void MoveDown() override {}
    int m_nMarked = -1;
};

class CBattleFormationWindow : public CListWindow {
  public:
    void UpdateFade();
    void Update() override { UpdateFade(); }
    void Draw() override; // the frame, the grid, the marked cell and the members' figures
    void DrawContents() override;
    POINT GetCursorPoint() override;
    int ItemAtPoint(POINT pt) override;
    int GetCurrentItem() override;
    void Disable() override;
    void DrawCursorBar() override {}
    void MoveLeft() override { m_nCursor = BattleCellLeft(m_nCursor); }
    void MoveRight() override { m_nCursor = BattleCellRight(m_nCursor); }
    void MoveUp() override { m_nCursor = BattleCellUp(m_nCursor); }
    void MoveDown() override { m_nCursor = BattleCellDown(m_nCursor); }
    int m_nMarked = -1;
};

class CSBreakWindow : public CListWindow {
  public:
    void UpdateFade();
    void Update() override { UpdateFade(); }
    void DrawContents() override;
    void DrawCursorBar() override; // on the member rows, 18 apart under the header
    POINT GetCursorPoint() override;
    int ItemAtPoint(POINT pt) override;
    void MoveUp() override;
    void MoveDown() override;
    int m_anChr[4] = {-1, -1, -1, -1};
};

extern CListWindow g_FormationCommandList;
extern CWalkFormationWindow g_WalkFormationWindow;
extern CBattleFormationWindow g_BattleFormationWindow;
extern CSBreakWindow g_SBreakWindow;
extern CListWindow g_SCraftChoiceList;

void OpenFormationPage(bool decidedByKey);
// Fills and opens the S-craft list of the S-break row; false (with a message) when the member
// has learnt none.
bool OpenSCraftChoice(int row);
// The S-craft of a row of the open choice list (0 none).
WORD GetSCraftChoice(int row);
