// The medal exchange: casino medals for mira at a fixed rate, and prizes for medals.
#pragma once
#include "minigame/casino.h"
#include "platform/wintypes.h"

constexpr DWORD MEDAL_RATE = 5;
constexpr int MEDAL_PURCHASE_MAX = 9999;
extern DWORD g_MedalRate;

// The most medals one purchase may give: min(999,999 - medals, 9,999), at least 0.
int MedalPurchaseMax();
// Medals for mira: false (nothing changed) when mira is short or the cap would be passed.
bool BuyMedalsFor(int count);
// A prize for medals: false when medals are short or no room is left.
bool ExchangePrize(int item, DWORD price, int count);

// The medal purchase's own number window: the count, its price in mira and two buttons, sliding
// in from the right edge to x 188.
class CMedalNumberWindow : public CQuantityWindow {
  public:
    CMedalNumberWindow();
    // As the number input window: default -1 means the maximum.
    void Open(int x, int y, int labelWidth, int minimum, int maximum, int defaultValue);
    void Update() override; // the fade and the slide
    void DrawContents() override;
    POINT GetCursorPoint() override;
    int ItemAtPoint(POINT pt) override; // 0 OK, 1 CANCEL, -1 none
    int ProcessInput(DWORD pulses, int px, int py) override;
    void DrawCursorBar() override;
    int m_nLabelWidth = 4;
    float m_fHomeX = 188.0f;
};
extern CMedalNumberWindow g_MedalNumberWindow;
constexpr int MEDAL_NUMBER_OK = 0, MEDAL_NUMBER_CANCEL = 1;

void BuyMedals();
void ExchangePrizes();
