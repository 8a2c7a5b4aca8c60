// The orbment: seven quartz slots per character with levels 0-3 and element restrictions, the
// quartz bonuses, EP max from the slot levels, EP cost cuts, the arts the slot lines give and
// the timed recoveries.
#pragma once
#include "core/data_tables.h"
#include "core/game_state.h"

constexpr WORD ORBMENT_LEVEL_MAX = 3;
// CheckQuartzSlot results.
constexpr int QUARTZ_OK = 0;
constexpr int QUARTZ_BAD_SLOT = -1; // slot outside 0-6, or not a quartz with its records
constexpr int QUARTZ_LOW_LEVEL = -2;
constexpr int QUARTZ_WRONG_ELEMENT = -3;
constexpr int QUARTZ_SAME_FAMILY = -4;
// AddQuartzBonus exclusion bits.
constexpr DWORD QB_STR = 0x1, QB_DEF = 0x2, QB_ATS = 0x4, QB_ADF = 0x8, QB_DEX = 0x10;
constexpr DWORD QB_AGL = 0x20, QB_SPD = 0x40, QB_MOV = 0x80, QB_RNG = 0x100;
constexpr float QUARTZ_RECOVERY_MS = 2000.0f;

void RaiseOrbmentSlotLevel(int chr, int slot);
void SetOrbmentSlotLevelMin(int chr, int slot, int level);
int GetOrbmentSlotLevel(int chr, int slot);
// EP max of the character's block from the slot levels (0 without a SLTGET record).
WORD CalcChrMaxEP(int chr);
int CheckQuartzSlot(int chr, int quartz, int slot);
// Sets (quartz) or takes out (0) the quartz of a slot with its sounds and messages.
bool SetQuartz(int chr, int quartz, int slot);
void AddQuartzBonus(SChrStatus* st, int quartz, DWORD exclude);
// out := in plus the bonuses of the character's seven quartz. out may be in.
void AddQuartzStatus(int chr, SChrStatus* out, const SChrStatus* in);
int CalcArtEpCost(int chr, int cost);
bool HasQuartzEquipped(int chr, int quartz, int* slot);
bool PartyHasQuartz(int quartz, int* member);
// The 2-second HP and EP recoveries of quartz 724, 727 and 730, by the frame timer's step.
void UpdateQuartzRecovery();
void InitQuartzRecovery();
void AddArtsFromElements(int chr, const int sums[7]);
void RebuildChrArts(int chr);
