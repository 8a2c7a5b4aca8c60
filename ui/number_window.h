// The number input: a four-digit value with arrows above and below the selected digit, end
// arrows that jump to the minimum or the maximum, and an "OK" / "CANCEL" column. A list window
// whose two items are the buttons; the direction moves change the digits.
#pragma once
#include "ui/list_window.h"

constexpr int NUMBER_MAX = 9999;
constexpr int NUMBER_OK = 0;
constexpr int NUMBER_CANCEL = 1;

// Click areas of the arrows (above and below the digit, left and right end).
constexpr int NUMBER_AREA_UP = 28;
constexpr int NUMBER_AREA_DOWN = 29;
constexpr int NUMBER_AREA_LEFT = 30;
constexpr int NUMBER_AREA_RIGHT = 31;

class CNumberInputWindow : public CListWindow {
  public:
    int m_nValueWidth = 4; // digits of the value field
    int m_nDigits = 1;     // decimal digits of the maximum
    int m_nSelected = 0;   // 0 ones .. 3 thousands
    int m_nMinimum = 0, m_nMaximum = 0, m_nDefault = 0, m_nValue = 0;

    // default -1 = the maximum; the maximum is limited to 0 .. 9999 and the minimum to it.
    int Open(int x, int y, int valueWidth, int minimum, int maximum, int defaultValue);
    void Draw() override;
    void DrawContents() override;
    void DrawCursorBar() override;
    void DrawCursorIcon() override;
    POINT GetCursorPoint() override;
    int ProcessInput(DWORD pulses, int px, int py) override;
    int ItemAtPoint(POINT pt) override;
    int ClickArea(POINT pt) override;
    void MoveLeft() override;  // the next higher digit; past the highest: the maximum
    void MoveUp() override;    // + the digit's step, at most the maximum
    void MoveRight() override; // the next lower digit; past the ones: the minimum
    void MoveDown() override;  // - the digit's step, at least the minimum
    bool IsPointInClient(POINT pt) override;
    virtual int MoveDigits(DWORD pulses, bool warp); // 40
    void DrawArrows();

  private:
    void ToText(POINT pt, int* px, int* py) const;
    int Step() const;
};
extern CNumberInputWindow g_NumberWindow;

// Lays the shared number window out at (x, y) in the menu font (size 2), which its fixed
// 8-pixel columns assume: in a smaller font "CANCEL" runs past the text surface.
void LayoutNumberWindow(int x, int y, int valueWidth, int minimum, int maximum, int defaultValue);
// The modal number input: the chosen count, or -1 when cancelled.
int RunNumberWindow(int x, int y, int valueWidth, int minimum, int maximum, int defaultValue);
