// The tutorial overlays of the battle and fishing tutorials: a pointing sprite that pops in, and
// a frame window that marks a rectangle of the screen with a pulsing grey over a screen capture.
#pragma once
#include "render/sprite2d.h"
#include "ui/window.h"

struct STutorialPointer {
    CAnimSprite sprite;
    BYTE byState; // 0 hidden, 1-4 pop-in steps
};
extern STutorialPointer g_TutorialPointer;

// Only while hidden: pops in at the point.
void ShowTutorialPointer(int x, int y);
void UpdateTutorialPointer(float stepMs);
void DrawTutorialPointer();
bool IsTutorialPointerShown();
void HideTutorialPointer();

class CTutorialFrameWindow : public CWindow {
  public:
    CTutorialFrameWindow() { m_fFadeSpeed = 1.0f; }
    void Close() override;
    void DrawFrame() override;
    void DrawContents() override;
    // The grey added at the frame time (ms): (sin((time / 4) mod 360 degrees) + 1) x 64.
    static BYTE PulseGrey(DWORD timeMs);

    int m_nRect[4] = {0, 0, 0, 0}; // x, y, width, height (640 x 480)
    int m_nSource[4] = {0, 0, 0, 0};
};
extern CTutorialFrameWindow g_TutorialFrame;

void OpenTutorialFrame(int x, int y, int width, int height);
