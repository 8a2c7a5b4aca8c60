// The battle's info windows: the monster info window with what the party knows of a chosen unit
// (HP, conditions, element rates, CP, EXP, sepith, drops, description, each shown by its info
// flag), and the two one-line caption windows at the top of the screen that close by themselves
// after a given time on the millisecond clock.
#pragma once
#include "ui/window.h"

// Info flags of the monster info window.
constexpr DWORD INFO_HP = 0x01;
constexpr DWORD INFO_EXP = 0x02;
constexpr DWORD INFO_ELEMENTS = 0x08;
constexpr DWORD INFO_DESCRIPTION = 0x10;
constexpr DWORD INFO_SEPITH = 0x20;
constexpr DWORD INFO_CP = 0x100;
constexpr int INFO_ROWS_SHORT = 11;
constexpr int INFO_ROWS_LONG = 28;

class CMonsterInfoWindow : public CWindow {
  public:
    int SetGeometry(int x, int y, int width, int rows) override;
    void DrawContents() override;
    // Opens the window at (x, y) for unit with the info flags.
    void Show(int unit, int x, int y, DWORD flags);

    int m_nUnit = -1;
    int m_nActing = -1;
    int m_nLongLayout = 0;
    DWORD m_dwInfo = 0;
};

class CBtCaptionWindow : public CWindow {
  public:
    void Update() override; // closes once the time is up
    void DrawContents() override;
    virtual void Open(const char* text, float ms);

    char m_szText[64] = {0};
    float m_fStart = 0;
    float m_fDuration = 0;
};

class CBtCaptionWindow2 : public CBtCaptionWindow {
  public:
    void Update() override { UpdateFadeOnly(); }
    void Close() override; // the closing flag only
    void Open(const char* text, float ms) override;
};

extern CMonsterInfoWindow g_MonsterInfoWindow;
extern CBtCaptionWindow g_BtCaptionWindow;
extern CBtCaptionWindow2 g_BtCaptionWindow2;

// A line of the monster info window at its place inside the window (pixels); right: x is the
// line's right end.
struct SInfoLine {
    int x, y;
    bool right;
    char text[48];
    int fontSize; // the title and the kanji label in size 1 (size 0 has no kanji), the rest 0
};
// The text lines the monster info window shows for its unit and flags; returns the count. The
// window draws these lines, tests read them.
int BuildMonsterInfoRows(const CMonsterInfoWindow& w, SInfoLine* lines, int max);
// A caption that stays until the window is closed.
void ShowCommandCaption(const char* text);
void CloseCaption();
// A caption over the battle for ms (the texts of the rules).
void BtShowCaption(const char* text, float ms);
// True while that caption is open.
bool BtCaptionOpen();
