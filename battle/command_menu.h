// The battle command menu: a column of six command icons (attack, move, arts, craft, item, run
// away) that slides in at the right of the screen when a party unit's turn comes, greys out the
// commands the unit cannot use now and remembers the last command of each party slot.
#pragma once
#include "ui/gui_button.h"
#include <cstdint>

constexpr int CMD_ICONS = 6;
constexpr int CMD_ATTACK = 0;
constexpr int CMD_MOVE = 1;
constexpr int CMD_ARTS = 2;
constexpr int CMD_CRAFT = 3;
constexpr int CMD_ITEM = 4;
constexpr int CMD_ESCAPE = 5;

// Menu flags.
constexpr uint16_t CMD_MENU_OPEN = 0x1;
constexpr uint16_t CMD_MENU_OPENING = 0x4;
constexpr uint16_t CMD_MENU_CLOSING = 0x8;
constexpr float CMD_MENU_SLIDE_MS = 250.0f;

class CBattleCmdIcon : public CGuiButton {
  public:
    void UpdateIcon(float ms);
    void DrawIcon() const;
    float m_fX = 0, m_fY = 0;
    float m_fOffset = 0; // the focused icon's sideways bob
    int m_nIndex = 0;
    uint8_t m_byMarker = 0; // attack and craft
};

class CBattleCmdMenu : public CGuiButtonGroup {
  public:
    virtual void Open(int actor);
    virtual void Close();
    virtual void Draw() const;

    void Init();
    void Update(float ms);
    void Reset();
    // Keys, pad and pointer while the menu is open; the decided icon goes to the battle's
    // menu-choice field.
    void Input(uint32_t pulses);
    bool IsOpen() const { return (m_wFlags & CMD_MENU_OPEN) != 0; }
    bool IsDisabled(int icon) const;
    // The icon under a 640 x 480 point, -1 none.
    int IconAt(float x, float y) const;

    uint16_t m_wFlags = 0;
    float m_fTimer = 0;
    int16_t m_nSelected = -1;
    int16_t m_anPos[2] = {700, 100};
    CBattleCmdIcon m_aIcon[CMD_ICONS];
    int32_t m_anRemembered[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int m_nActor = -1;
};
extern CBattleCmdMenu g_BattleCmdMenu;
// The battle's menu choice: the decided icon, -1 while nothing is chosen.
extern int g_nBattleMenuChoice;
