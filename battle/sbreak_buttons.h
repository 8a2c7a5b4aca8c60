// The S-break buttons: four buttons along the bottom of the battle screen for party units 0-3.
// A unit with 100 CP or more may cut into the turn order with its registered S-craft: its
// button (a click or the number keys 1-4) puts it at the head of the AT bar. Each button shows
// the unit's CP level with an effect, glows while usable and greys out while it cannot be used.
#pragma once
#include "battle/battle_unit.h"
#include "ui/gui_button.h"
#include <cstdint>

constexpr int SBREAK_BUTTONS = 4;
// Button flags.
constexpr uint16_t SBREAK_VISIBLE = 0x01;
constexpr uint16_t SBREAK_DISABLED = 0x02;
constexpr uint16_t SBREAK_USABLE = 0x04;
// Show states.
constexpr uint8_t SBREAK_HIDDEN = 0;
constexpr uint8_t SBREAK_APPEARING = 1;
constexpr uint8_t SBREAK_SHOWN = 2;
constexpr uint8_t SBREAK_MARKED = 3;
constexpr uint8_t SBREAK_VANISHING = 5;
// Group flags.
constexpr uint8_t SBREAK_GROUP_PRESSED = 0x1;
constexpr uint8_t SBREAK_GROUP_ALL_DISABLED = 0x2;
constexpr float SBREAK_FADE_MS = 200.0f;
constexpr int SBREAK_PRESS_EFFECT = 59;
constexpr int SBREAK_PRESS_SOUND = 546;

struct SSBreakButton {
    uint16_t wFlags;
    float afPos[2]; // 640 x 480
    uint8_t byShow;
    float fTimer;
    float fFade;
    int nLevel;
    int nEffectLevel;
    int nEffectNo; // the number of the running level effect, 0 none
    EffectHandle hEffect;
};

class CSBreakButtons : public CGuiButtonGroup {
  public:
    bool MoveByDirection(uint32_t pulses) override; // SBreakButtonDirection
    SSBreakButton m_aButton[SBREAK_BUTTONS];
    int16_t m_nPressed = -1;
    uint8_t m_bySBFlags = 0;
    uint8_t m_bHidden = 0; // the whole row is hidden (not drawn, no input)
};
extern CSBreakButtons g_SBreakButtons;

void InitSBreakButtons();
void SetupSBreakButtons();
void ResetSBreakButtons();
void RefreshAllSBreakButtons();
void RefreshSBreakButton(int unit, bool reset);
void SBreakButtonAfterCPLoss(int unit);
void UpdateSBreakGroupState();
void EnableSBreakButton(int i);
void PressSBreakButton(int i, bool withEffect);
void SetSBreakButtonUsable(int i);   // 255: all
void ClearSBreakButtonUsable(int i); // 255: all
void DisableSBreakButton(int i);     // 255: all
bool IsSBreakButtonUsable(int i);
void SetSBreakButtonLevel(int i, int level);
bool AnySBreakEffectRunning();
// Clicks on the buttons and the number keys; pulses are this frame's presses.
void ReadSBreakInput(uint32_t pulses);
// Runs a press of this frame: the unit goes to the head of the AT bar.
void ProcessSBreakInput();
void SBreakButtonTick(int i, float ms);
void UpdateSBreakButtons(float ms);
void DrawSBreakButtons();
// The button under a 640 x 480 point, -1 none.
int SBreakButtonAt(float x, float y);
// The rules' hooks: a unit's CP changed (the button follows), a condition took its commands.
void BtRefreshSBreak(SBtObjWork* unit);
void BtSetSBreakOff(SBtObjWork* unit);
