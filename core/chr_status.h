// Character status: the 32 status blocks of the game state (level, HP, EP, CP, EXP, the stats),
// the battle copies with equipment and quartz bonuses, and each character's learned arts (80),
// crafts (10) and S-crafts (5).
#pragma once
#include "core/game_state.h"

constexpr DWORD CHR_STATUS_DOWN = 0x80000000u; // status word: the character is down
constexpr WORD CHR_CP_MAX = 200;
constexpr int MAX_CHR_ARTS = 80;
constexpr int MAX_CHR_CRAFTS = 10;
constexpr int MAX_CHR_SCRAFTS = 5;
constexpr BYTE CHR_NONE = 255;

// The status block of character 0-31 in the live game state; null for other numbers.
SChrStatus* GetChrStatus(int chr);
inline bool IsChrDown(const SChrStatus* st) {
    return st && (st->dwStatus & CHR_STATUS_DOWN);
}
// The character of party member i in party order (the filled slots before the first empty
// one), -1 for none.
int GetPartyMember(int i);
// The character of the i-th playable member (ids 0-14 in party order, at most 4), -1 for none.
int GetPlayableMember(int i);

// --- Status ---

// A character who is down or has HP 0 gets HP 1 and a clear status word.
void ReviveChrStatus(int chr);
// n < HP: HP -= n, true. Otherwise HP 0 and down, false.
bool ChrStatusDamageHP(SChrStatus* st, DWORD n);
// False while down; else ChrAddHP, true.
bool ChrStatusHealHP(SChrStatus* st, DWORD n);
// False while down; else ChrAddCP, true.
bool ChrStatusAddCPAlive(SChrStatus* st, WORD n);
void ChrAddHP(SChrStatus* st, DWORD n);
void ChrAddEP(SChrStatus* st, WORD n);
WORD ChrSubEP(SChrStatus* st, WORD n); // the new EP
WORD ChrAddCP(SChrStatus* st, WORD n); // the amount added
WORD ChrSubCP(SChrStatus* st, WORD n); // the new CP
// EXP up to the level-100 total; the level rises to the one the EXP reaches (never falls).
// Stats are not recomputed.
void ChrAddExp(SChrStatus* st, WORD n);
// out := the level table's values of the character at in's level (CP 0, EXP, word 44 and the
// status word from in); all zero without a row. out may be in.
void SetLevelStatus(SChrStatus* out, int chr, const SChrStatus* in);
// Level values of character chr (255 = none): a higher level takes the level table's values,
// EP max comes from the orbment; refill fills HP and EP.
void InitChrStatus(BYTE chr, WORD level, bool refill);
// A battle copy of in with the equipment and quartz bonuses.
void BuildBattleStatus(int chr, SChrStatus* out, const SChrStatus* in);
// The character's block again from its level, equipment and quartz; HP and EP cut to the maxima.
void RecalcChrStatus(BYTE chr);
BYTE GetElementBit(int element);
// Element bits of a battle unit's five equipped items.
BYTE GetEquipElementBits(int unit);

// --- Arts ---

void ClearChrArts(int chr);
void AddChrArt(int chr, WORD art);
int CountChrArts(int chr);
// MAGIC sort key ascending, then id ascending (an art without a record sorts last).
int CompareArts(const SArtEntry* a, const SArtEntry* b);
void SortChrArts(int chr);

// --- Crafts ---

// A stronger version of a craft or S-craft onto its base id, by the character's numbering.
WORD FoldCraftId(int chr, WORD id);
// True when the craft was added or replaced its base.
bool AddChrCraft(int chr, WORD id);
// Crafts 140-142, one craft in three grades: a lower grade is replaced, a higher kept.
bool AddChrGradedCraft(int chr, WORD id);
// The entry with exactly this id (0: the first empty one), null when none.
SCraftEntry* FindChrCraft(int chr, WORD id);
// The level byte of the craft (or its stronger version); 1 for a known S-craft; 0 unknown.
BYTE GetChrCraftLevel(int chr, WORD id);
WORD* FindChrSCraft(int chr, WORD id);
bool HasChrSCraft(int chr, WORD id);
void AddChrSCraft(int chr, WORD id);
