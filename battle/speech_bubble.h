// Speech bubbles over battle units: a pool of 19 message windows that anchor themselves to a
// unit's display record every frame (lines of a combination attack, lines from battle scripts).
#pragma once
#include "battle/battle_unit.h"
#include "ui/message_window.h"

constexpr int BATTLE_POPUP_WINDOWS = 19;

class CBattlePopupWindow : public CMessageWindow {
  public:
    void Tick() override; // the anchor first, then the message window's frame
    virtual void UpdateAnchor();

    SBtDispWork* m_pAnchor = nullptr;
    float m_vAnchor[3] = {0, 0, 0};
    char m_szSpeaker[200] = {0};
    int m_nAnchorUnit = -1;
    char m_szLine[MESSAGE_TEXT_SIZE] = {0};
    SActorRecord m_Stand = {}; // the point the bubble's placement follows
};

extern CBattlePopupWindow g_BattlePopupWindows[BATTLE_POPUP_WINDOWS];

void ResetBattlePopups();
// Shows text over the unit of disp for ms; the index used, or the count tried when none is free.
int ShowBattlePopup(SBtDispWork* disp, const char* text, float ms);
void RemoveBattlePopups();
// Plays a spoken line's sound unless battle voices are switched off (the game state's flag or
// the player's setting).
void PlayBattleVoice(WORD sound);
