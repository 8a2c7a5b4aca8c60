// The game's own mouse pointer: position in client-area pixels (screen pixels in full screen),
// shape, shown flag and the window that confines it. The system pointer stays hidden; the
// pointer sprite is drawn last in every frame.
#pragma once
#include "platform/wintypes.h"

class CWindow;

constexpr int CURSOR_SHAPE_COUNT = 40;
constexpr int CURSOR_SHAPE_NONE = -1;
constexpr int CURSOR_SHAPE_ARROW = 24;

class CMouseCursor {
  public:
    // Reads the system pointer, notices a mouse move and applies the confining window.
    POINT* GetPos(POINT* out);
    // Only while the application is active: stores the point and moves the system pointer.
    bool SetPos(int x, int y);
    void Show() { m_bShown = 1; }
    void Hide() { m_bShown = 0; }
    // Keeps the pointer inside a window at (wx, wy), ww x wh on the 640 x 480 screen.
    void Confine(float wx, float wy, int ww, int wh);

    int m_nShape = CURSOR_SHAPE_NONE; // sprite cell 0-39; anything else draws nothing
    int m_nX = 0;
    int m_nY = 0;
    BYTE m_bShown = 1;
    CWindow* m_pConfine = nullptr; // set and cleared by the window code

  private:
    bool ReadSystemPointer(POINT* pt) const;
    // A warp the desktop refused leaves the system pointer where it was; until the mouse really
    // moves, the pointer stays where the game put it.
    bool m_bWarpPending = false;
    POINT m_ptWarpFrom = {0, 0};
    POINT m_ptWarpTo = {0, 0};
};
extern CMouseCursor g_MouseCursor;

// Start values (shape none, shown, no confining window).
void InitMouseCursor();

POINT GetCursorPosition();
POINT GetLastCursorPos();
bool SetCursorPosition(int x, int y);
bool MoveCursorTo(int x, int y);
void ShowMouseCursor();
void HideMouseCursor();
bool IsCursorShown();
int GetCursorShape();
void SetCursorShape(int shape);
void SetDefaultCursorShape();
// Hot-spot offset of a shape in sprite pixels; -1 for a shape that does not exist.
int GetCursorHotSpot(int shape);
// A shape that is drawn (0-39); -1, 255, 0xFFFF and every other value draw nothing.
bool IsCursorShapeDrawn(int shape);
// All four edges inclusive.
bool IsPointInRect(int x, int y, int left, int top, int right, int bottom);
