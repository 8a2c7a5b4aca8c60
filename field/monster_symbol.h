// Monster symbols: the map's enemies shown on the field. Each wanders round its home point,
// notices the player in its sight, chases him, returns home, fades with distance and blinks while
// it is harmless after an escape. Symbol i of the scenario is character record 8 + people + i.
#pragma once
#include "core/game_state.h"

// Symbol movement states.
constexpr WORD SYMBOL_WALK = 0;
constexpr WORD SYMBOL_WAIT = 6;
constexpr WORD SYMBOL_ARRIVED = 8;
constexpr WORD SYMBOL_RETURN = 10;

// Symbol actions.
constexpr int SYMBOL_ACT_WAIT = 0;
constexpr int SYMBOL_ACT_WANDER = 1;
constexpr int SYMBOL_ACT_RETURN = 2;
constexpr int SYMBOL_ACT_CHASE = 3;
constexpr int SYMBOL_ACT_FACE = 4;

constexpr float SYMBOL_SPEED_WANDER = 0.025f;
constexpr float SYMBOL_SPEED_CHASE = 0.055f;

// The fields of a battle setting a symbol reads (the start of SBtlSetting).
struct SSymbolSetting {
    WORD wKey;
    WORD wFlags;     // 0x04: never fades
    WORD wRadius;    // thousandths: sight and wandering radius round the home point
    WORD wViewAngle; // degrees either side of the facing
    WORD wMoveType;  // 0-4
};

void MoveMonsterSymbols();
void SetSymbolAlpha(SChrRecord* chr, const SSymbolSetting* setting);
bool CanSymbolSeePlayer(const BYTE* monster, SChrRecord* chr);
void StartSymbolAction(SChrRecord* chr, int i, int action, int wait);
void SymbolWait(SChrRecord* chr);
void SymbolWalk(SChrRecord* chr, const BYTE* monster);
bool StepSymbol(SChrRecord* chr, const BYTE* monster);
void CheckSymbolChase(int i);
void MoveSymbolType0(int i);
void MoveSymbolType1(int i);
void MoveSymbolType2(int i);
void MoveSymbolType3(int i);
void MoveSymbolType4(int i);

// The monster record and the character record of symbol i; null when the scenario has none.
const BYTE* SymbolMonster(int i);
SChrRecord* SymbolChr(int i);
// The battle setting of a monster record: the data tables' by default; tests may set their own.
const SSymbolSetting* SymbolSetting(const BYTE* monster);
void SetSymbolSettingLookup(const SSymbolSetting* (*lookup)(WORD key));
