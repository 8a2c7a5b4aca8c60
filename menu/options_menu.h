// The options list: eight settings of the settings file changed while the game runs, each
// written at once. Rows 4 and 7 are separator lines that never take the cursor; rows 9 and 11
// are the music and effect volume gauges (left/right keys or a drag).
#pragma once
#include "ui/list_window.h"

constexpr int OPTION_ROWS = 12;
constexpr WORD ITEM_CAMP_BUTTON = 522;

class COptionsList : public CListWindow {
  public:
    void UpdateFade();
    void Update() override { UpdateFade(); }
    void Draw() override;
    void Close() override;
    void DrawContents() override;
    POINT GetCursorPoint() override;
    void DrawCursorBar() override;
    int ProcessInput(DWORD pulses, int px, int py) override;
    int ItemAtPoint(POINT pt) override;
    void MoveLeft() override;
    void MoveRight() override;
    void MoveUp() override;
    void MoveDown() override;

    BYTE m_bFromTitle = 0;
    BYTE m_bDragging = 0; // 9 or 11 while a gauge is dragged, else 0
    int m_nDragLastX = -1;
};
extern COptionsList g_OptionsList;

void OpenOptionsList(bool decidedByKey);
// Applies a decided row, redraws the list and writes the settings file.
void SetOptionByRow(int row, bool fromTitle);
// Volume level of a gauge from the pointer's virtual x (truncated, 0-9).
int GaugeLevelAt(float windowX, int pointerX);
// The row's help text (" " for rows without one).
const char* GetOptionHelp(int row);
// Steps a volume row (9 music, 11 effects) by delta: the driver volume, the setting, the file.
void StepVolume(int row, int delta);
