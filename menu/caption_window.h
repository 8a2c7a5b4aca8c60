// Small windows shared by the menus and town services: the caption over a screen, the money
// window (mira with play time or medals) and the full-screen picture window with its modal view.
#pragma once
#include "platform/wintypes.h"
#include "ui/window.h"

class CCaptionWindow : public CWindow {
  public:
    void Open(const char* text);
    void UpdateFade(); // no open animation: the level alone rises and falls
    void Update() override { UpdateFade(); }
    void DrawContents() override;
    char m_szText[64] = {0};
};

constexpr WORD MONEY_REDRAW = 0xFFFF;
class CMoneyWindow : public CWindow {
  public:
    // 0 mira and play time, 1 mira, 2 mira and medals.
    void Open(int x, int y, int mode);
    void DrawContents() override;
    WORD m_wMode = 0;
    WORD m_awLastTime[3] = {MONEY_REDRAW, MONEY_REDRAW, MONEY_REDRAW}; // h, m, s drawn last
    int m_nRedraws = 0; // contents drawn since the window was made
};

class CPictureWindow : public CWindow {
  public:
    void Open(int x, int y, float fadeSpeed, DWORD picture);
    void Draw() override;
    bool CreateSurface() override; // the picture again after a device rebuild
    DWORD m_dwPicture = 0;
    BYTE m_bDarkFade = 0; // 1: the picture fades through black
    bool m_bLoaded = false;
};

extern CCaptionWindow g_CaptionWindow;
extern CPictureWindow g_PictureWindow;

void CloseWindowFade(CWindow* window, float fadeSpeed);
// Modal: the picture until the first decide or cancel press.
void ShowPicture(DWORD picture, int x, int y);
