// The magic algorithms: the table of 380 algorithm numbers, the step machines that play an
// action's motion entries (attack, arts, crafts, S-crafts, motion only) and the runners of the
// action states 5/9 (attack, immediate craft), 7 (art release), 13 (craft after preparation),
// 10 (S-craft) and 11 (item), with the save and restore of the display state around an action.
//
// A unit's algorithm steps in wAlgoStep: 0 not started (the runner's set-up makes it 1), counted
// up by the algorithm, ALGO_FINISHED when done (the S-craft runner's closing uses 101).
#pragma once
#include "battle/battle_unit.h"
#include "platform/wintypes.h"

constexpr int MAGIC_ALGO_COUNT = 380;
constexpr WORD ALGO_FINISHED = 100;
constexpr WORD ALGO_SCRAFT_CLOSING = 101;
constexpr WORD ACTIVE_ACTION_NONE = 0xFFFF;

typedef void (*MagicAlgoFn)(SBtObjWork* unit);

// The function of an algorithm number; null for an empty entry or a number outside the table.
MagicAlgoFn GetMagicAlgo(int number);
// The algorithm number of the unit's action: wUseMagic, or for own crafts (1000 + n) the first
// field of own craft n (-1 when n is past the table).
int GetAlgoNumber(const SBtObjWork* unit);
// One frame of the unit's algorithm, then the armed post-effect. An empty entry ends the action
// at once with a log line.
void AlgoMagic(SBtObjWork* unit);

void AlgoAttack(SBtObjWork* unit);
void AlgoCraftStep(SBtObjWork* unit);
void AlgoMotionOnly(SBtObjWork* unit);
void MagScript0(SBtObjWork* unit);
void AlgoCraftMotion(SBtObjWork* unit);
void AlgoSCraftMotion(SBtObjWork* unit);
void AlgoItem(SBtObjWork* unit);

// The motion entry a character's craft or S-craft plays; -1 when the character has none for it
// (monsters, or a number below the character's range).
int CraftMotionEntry(int number, int chr);
int SCraftMotionEntry(int number, int chr);

// Finishing plays the idle motion (entry 1) and sets ALGO_FINISHED.
void FinishAlgo(SBtObjWork* unit);
// Stops the unit's threads and starts the motion entry on thread 0.
void PlayUnitEntry(SBtObjWork* unit, WORD entry);

void RunAttackAction(SBtObjWork* unit);
void RunMagicAction(SBtObjWork* unit);
void RunCraftAction(SBtObjWork* unit);
void RunSCraftAction(SBtObjWork* unit);
void RunItemAction(SBtObjWork* unit);

// Saves the position, facing and display flags of every used unit (0-20) and the field
// camera's follow data before an action.
void CraftBegin(SBtObjWork* actor);
// Writes the saved state back to units 0-18 (positions and facing only with restore), fades
// them in at once and resets the craft temporaries 17 and 18.
void CraftEnd(bool restore);

// The battle's action state the runners share.
struct SMagicState {
    BYTE byCameraActive; // a runner's set-up ran
    WORD wActiveAction;  // ACTIVE_ACTION_NONE when the craft motions ended
    BYTE bCraftRestore;
    BYTE bSaved[BT_UNIT_COUNT];
    float afSavedPos[BT_UNIT_COUNT][3];
    float afSavedFacing[BT_UNIT_COUNT];
    WORD awSavedFlags[BT_UNIT_COUNT][2]; // display flags words 1 and 2
    DWORD dwRuns;                        // actions run (tests)
};
extern SMagicState g_MagicState;
void ResetMagicState();
