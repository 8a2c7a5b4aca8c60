// The AT bar's turn order (g_ActTurnWindow): one icon per waiting unit, sorted by AT delay with
// fixed tie-breaks, with the place of each icon down the left edge and its slide and fade. The
// battle set-up fills it; its drawing, the S-break icons and the action preview come with the
// battle screen.
#pragma once
#include "battle/battle_unit.h"
#include "platform/wintypes.h"

constexpr int AT_ICONS = 60;
constexpr DWORD AT_DELAY_EMPTY = 0xFFFFFFFF;
constexpr DWORD AT_DELAY_LEAVING = 999;
constexpr WORD AT_ICON_DRAWN = 0x0001;
constexpr WORD AT_ICON_PREVIEW = 0x0004;
constexpr WORD AT_ICON_ANIMATING = 0x0010;
constexpr WORD AT_ICON_IN_USE = 0x0020;
constexpr WORD UNIT2_NOT_ON_BAR = 0x1000; // second flags word: the unit has no icon

struct SATIcon {
    int32_t x, y; // virtual-screen position
    float fX, fXSpeed, fXTime;
    float fY, fYSpeed, fYTime;
    float fAlpha, fAlphaSpeed, fAlphaTime;
    float afTexRect[4]; // the unit's 32 x 32 cell of the face texture
    BYTE byCleared;
    BYTE byPlace;  // 0 = top
    BYTE byNumber; // 1, 2, ... for icons that count, 255 others
    BYTE byAlpha;  // 0-255 for drawing
    BYTE byFade;   // 0 none, 1 fading in, 2 shown, 3 fading out
    BYTE byPriority;
    WORD wFlags;
    SBtObjWork* pUnit;
    DWORD dwDelay; // AT_DELAY_EMPTY for an empty record
    BYTE byFront;
};

class CActTurnWindow {
  public:
    BYTE m_bSettled;
    BYTE m_bShown;
    BYTE m_byHistoryDepth;
    SATIcon m_aIcon[AT_ICONS];
    SATIcon* m_apOrder[AT_ICONS];

    CActTurnWindow();
    // The first fill: an icon for every present, living unit on the bar, faded in and slid to
    // its place, then the order sorted (entry 0 stays the empty icon until the first full sort).
    void Init(bool shown);
    SATIcon* Add(SBtObjWork* unit);
    void RemoveUnit(const SBtObjWork* unit);
    // Sorts entries 1-59 (or all 60); in-use icons get their rank as place and their index as
    // priority.
    void Sort(bool withEntry0);
    void Update(float stepMs);
    bool IsAnimating() const;
    int GetCurrentUnit() const; // 255 none
    // Lowers every waiting unit's AT delay by the smallest one and returns it.
    DWORD AdvanceClock();
    static void PlacePosition(int place, int32_t* x, int32_t* y);
    void MoveTo(SATIcon& icon, int place, float ms, int mode);
    void Leave(SATIcon& icon);
};
extern CActTurnWindow g_ActTurnWindow;

// The battle's lowering of an AT delay: AT delay - n floored at 0, the waited total + n.
void LowerATDelay(int unit, DWORD n);
