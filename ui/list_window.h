// List windows: the selection list of the whole game. A cursor over the visible rows, scrolling,
// columns or pages, keyboard, pad, wheel and mouse input, a draggable scroll bar and the result
// codes of an input step.
#pragma once
#include "ui/window.h"

// Results of an input step.
constexpr int LIST_NOTHING = -1;
constexpr int LIST_CANCEL = -2;
constexpr int LIST_DISABLED = -3;
constexpr int LIST_HANDLED = -4;
constexpr int LIST_MOVED = -5;

// Pointer shapes of ClickArea.
constexpr int LIST_AREA_TEXT = 24;
constexpr int LIST_AREA_OTHER = 25;
constexpr int LIST_AREA_SCROLL = 26;

// List action codes.
constexpr int LIST_ACTION_DECIDE = 241;
constexpr int LIST_ACTION_DISABLED = 242;
constexpr int LIST_ACTION_CURSOR = 244;

class CListWindow : public CWindow {
  public:
    CListWindow() = default;
    ~CListWindow() override = default;

    void Input() override;
    void Draw() override;
    void DrawContents() override;
    virtual void DrawCursorBar();                               // 23
    virtual void DrawCursorIcon();                              // 24
    virtual void PlayResultSound(int result, BYTE decideSound); // 25
    virtual int ProcessInput(DWORD pulses, int px, int py);     // 26
    virtual void StartKeyRepeat(int code);                      // 27
    virtual void ResetKeyRepeat();                              // 28
    virtual int MoveCursor(DWORD pulses);                       // 29
    virtual int ItemAtPoint(POINT pt);                          // 30
    virtual int ClickArea(POINT pt);                            // 31
    virtual int GetCurrentItem();                               // 32
    virtual void MoveLeft();                                    // 33
    virtual void MoveUp();                                      // 34
    virtual void MoveRight();                                   // 35
    virtual void MoveDown();                                    // 36
    virtual void PageUp();                                      // 37
    virtual void PageDown();                                    // 38
    virtual bool IsPointInClient(POINT pt);                     // 39

    void RestartRepeat(int code);
    void SetRepeatDelay(int code) { m_Action.code = code; }
    bool MoveByDirection(DWORD pulses);
    // The cursor goes onto the row under the pointer (none outside the rows).
    void FollowPointer();

  private:
    // The pointer point the cursor last followed (or stood at when the keys moved it).
    int m_nFollowX = -0x7fffffff, m_nFollowY = -0x7fffffff;
    // Runs a move and marks the contents dirty when the scroll top or the column changed.
    template <class F> void Moved(F move);
    void ToText(POINT pt, int* px, int* py) const;
    int ScrollBarClick();
};

int ListWindowInputStep(CListWindow* window, BYTE cancelAllowed);
// Sound effect of a result (0 = none).
int ListResultSound(int result, BYTE decideSound);
