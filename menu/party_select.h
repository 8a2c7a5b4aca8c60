// Party selection: a panel of the party's slots with the fixed members, a row of candidate faces
// that fill the free slots, and a confirmation that sets the new party or starts over.
#pragma once
#include "platform/d3d8.h"
#include "platform/wintypes.h"
#include "ui/list_window.h"

constexpr int PARTY_SELECT_SLOTS = 4;
constexpr int PARTY_SELECT_CANDIDATES = 32;
constexpr WORD PARTY_SELECT_EMPTY = 255;

class CPartyPanel : public CWindow {
  public:
    void Reset();
    // Into the first empty fixed slot (toFixed) or working slot; false when full.
    bool SetMember(WORD chr, bool toFixed);
    void DrawContents() override;
    void Draw() override;
    int FilledCount() const;
    int FixedCount() const;
    WORD m_awSlot[PARTY_SELECT_SLOTS];
    WORD m_awFixed[PARTY_SELECT_SLOTS];
    BYTE m_abyRemovable[PARTY_SELECT_SLOTS];
    BYTE m_bySize = 0;
    IDirect3DTexture8* m_pFaces = nullptr;
};

class CPartyCandidateList : public CListWindow {
  public:
    void Reset();
    bool SetCandidate(WORD chr, bool toMaster);
    void Draw() override;
    void DrawContents() override;
    int Count() const;
    WORD m_awEntry[PARTY_SELECT_CANDIDATES];
    WORD m_awMaster[PARTY_SELECT_CANDIDATES];
    DWORD m_adwEnable[PARTY_SELECT_CANDIDATES];
    int m_anEnable[PARTY_SELECT_CANDIDATES];
};

extern CPartyPanel g_PartyPanel;
extern CPartyCandidateList g_PartyCandidates;

// Both objects cleared: every entry empty, every slot removable, party size 0.
void ResetPartySelect();
// The size the screen asks for: the scenario's, kept to 1..min(4, fixed members + candidates).
int GetPartySelectSize();
// The screen; true when a party was confirmed and set.
bool RunPartySelect(bool cancelLeaves);

// The steps of the screen's loop, for the loop and for tests.
// A candidate chosen: into the first empty working slot, its entry disabled. False when it is
// disabled, empty or no slot is free.
bool PartySelectChoose(int candidate);
// Cancel: the last filled removable slot emptied and its candidate enabled again. False when
// nothing could be removed.
bool PartySelectUndo();
// Back to the fixed members with every candidate enabled.
void PartySelectRestart();
// The new party from the working slots.
void PartySelectApply();
