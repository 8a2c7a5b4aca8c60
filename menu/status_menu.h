// The status and equipment screens: the party list (one panel per battle member), the status
// window with its before-and-after comparison, the equipment slot window and the list of
// candidates for a slot.
#pragma once
#include "core/game_state.h"
#include "menu/menu_common.h"
#include "ui/list_window.h"

constexpr int CAMP_MEMBERS = 4;
constexpr WORD EQUIP_UNEQUIP_ROW = 0xFFFF;
constexpr int STATUS_VALUES = 13; // level, HP max, HP, EP max, EP, CP, then the nine parameters

// The battle members: characters 0-14 in party order, at most four. Returns their count.
int GetCampMembers(int chr[CAMP_MEMBERS], int slot[CAMP_MEMBERS]);

class CCampPartyList : public CListWindow {
  public:
    void UpdateFade();
    void Update() override { UpdateFade(); }
    void Draw() override;
    void ReleaseSurface() override;
    SMenuFaces m_Faces;
    void DrawContents() override;
    POINT GetCursorPoint() override;
    int ItemAtPoint(POINT pt) override;
    int m_nMode = 0;        // 0, 1 member choice; 2 shown without a cursor
    BYTE m_bAllMembers = 0; // every panel looks chosen
    BYTE m_bTarget = 0;     // a target choice: the chosen panel is framed
    int m_anChr[CAMP_MEMBERS] = {-1, -1, -1, -1};
    int m_anSlot[CAMP_MEMBERS] = {-1, -1, -1, -1};
};

class CStatusWindow : public CWindow {
  public:
    void UpdateFade();
    void Update() override { UpdateFade(); }
    void DrawContents() override;
    int m_nMode = 1; // 1 plain, 0 compare with equipment, 2 compare with a quartz
    int m_nChr = -1;
    int m_nSlot = 0;
    int m_nCandidate = -1; // item id, EQUIP_UNEQUIP_ROW, or -1 none
    float m_fFromX = 336.0f;
};

class CEquipSlotWindow : public CListWindow {
  public:
    void UpdateFade();
    void Update() override { UpdateFade(); }
    void DrawContents() override;
    POINT GetCursorPoint() override;
    int ItemAtPoint(POINT pt) override;
    void MoveLeft() override;
    void MoveRight() override;
    void MoveUp() override;
    void MoveDown() override;
    void PageUp() override { MoveLeft(); }
    void PageDown() override { MoveRight(); }
    int m_nMode = 0;
    int m_nChr = -1;
};

class CEquipCandidateList : public CListWindow {
  public:
    void UpdateFade();
    void Update() override { UpdateFade(); }
    void DrawContents() override;
    WORD m_awItem[MAX_ITEM_ENTRY + 1] = {0};
};

// The camp side window: counts its display time down and closes itself at zero; nothing opens
// it, only CloseCampInfoWindow (battle set-up and release) touches it.
class CCampInfoWindow : public CWindow {
  public:
    void Update() override;
    float m_fTimeMs = 0.0f;
};
extern CCampInfoWindow g_CampInfoWindow;
void CloseCampInfoWindow();

extern CCampPartyList g_CampPartyList;
extern CStatusWindow g_StatusWindow;
extern CEquipSlotWindow g_EquipSlotWindow;
extern CEquipCandidateList g_EquipCandidateList;

// The weapon-kind icon of a character (a fallback icon past the table).
int GetWeaponKindIcon(int chr);

// The values a status window shows: level, HP max, HP, EP max, EP, CP, STR, DEF, ATS, ADF,
// SPD, DEX, AGL, MOV, RNG.
void ReadStatusValues(const SChrStatus& st, int out[STATUS_VALUES + 2]);
// The values after equipping candidate into equipment slot (mode 0) or setting quartz into
// orbment slot (mode 2). The game state is put back exactly as it was.
bool CompareStatus(int chr, int mode, int slot, int candidate, int before[STATUS_VALUES + 2],
                   int after[STATUS_VALUES + 2]);

void OpenCampPartyList(int mode, bool decidedByKey);
void ReopenCampPartyList(bool decidedByKey);
void OpenStatusWindow(int mode, int chr, int slot);
void OpenEquipSlotWindow(int mode);
void SetEquipMember(int chr);
// Rows: the unequip row, then every owned item of the slot kind the character may equip.
int FillEquipCandidates(int chr, int slotKind);
void OpenEquipCandidates(bool withCursor = true);
