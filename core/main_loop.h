// The field main loop: map cycles of a reinit (the state word's requests, the party, camera and
// characters placed) and passes (input at most once per 33.333332 ms of game time, update steps
// of at most 33.333332 ms, one draw), the hand-over to a battle and back, the field actions
// (camp menu and shortcut screens) and the automatic saves. UpdateWorld is the fixed order of one
// world step.
#pragma once
#include "platform/wintypes.h"

struct SActorRecord;

constexpr DWORD AUTOSAVE_ENTRY_MIN = 100; // a map entry number from which entering autosaves
constexpr DWORD INPUT_LOCK_SCREEN = 50;   // after the camp menu and the shortcut screens
constexpr DWORD INPUT_LOCK_REINIT = 20;   // after a reinit, when none is set
constexpr DWORD INPUT_LOCK_ACTIVATE = 20; // after the window becomes active again
constexpr int CAMP_REST_INTERVAL = 8;     // frame-timer interval of the top-edge pointer rest
constexpr DWORD CAMP_REST_MS = 200;

// Encounter kinds handed to BattleEntry.
constexpr int ENCOUNT_NORMAL = 0;
constexpr int ENCOUNT_BACK_ATTACK = 1;  // the symbol attacks from behind
constexpr int ENCOUNT_FIRST_STRIKE = 2; // the party strikes first

// Field-action selectors past the camp menu's pages.
constexpr int FIELD_ACTION_NOTEBOOK = 7;
constexpr int FIELD_ACTION_COOKING = 8;
constexpr int FIELD_ACTION_KEY_ITEM = 9;
constexpr int FIELD_ACTION_TOWN_MAP = 10;

// Battle result bytes the bookkeeping tells apart.
constexpr int BATTLE_RESULT_WIN = 0;
constexpr int BATTLE_RESULT_ESCAPED = 2;
constexpr int BATTLE_RESULT_NOT_COUNTED = 5;
constexpr int BATTLE_RESULT_RESTART = 6;

// Character-record and scenario-record details the bookkeeping uses.
constexpr WORD CHR_FLAG_SYMBOL = 0x1000; // SChrRecord::wFlags: a monster symbol
constexpr DWORD ESCAPE_HARMLESS_MS = 4000;
constexpr size_t SCP_HEADER_NPC_COUNT = 76; // SScpHeader: uint16 offsets
constexpr size_t SCP_HEADER_MONSTER_COUNT = 80;
constexpr size_t SCP_HEADER_TRIGGER_COUNT = 88;
constexpr size_t SCP_MONSTER_SIZE = 28;
constexpr size_t SCP_MONSTER_BATTLE_SET = 22; // SScpMonster: uint16 offsets
constexpr size_t SCP_MONSTER_FLAG = 24;
constexpr size_t SCP_TRIGGER_SIZE = 36;
constexpr size_t SCP_TRIGGER_FLAGS = 28; // uint8; bit 0x2: the first hover balloon pair

// Loop-local state of MainLoop; global so that a test can run one pass or one step at a time.
struct SMainLoopState {
    bool bLeave;         // the map cycle ends after this pass's draw
    bool bToTitle;       // ... and MainLoop returns true
    bool bBattlePending; // the next pass runs the battle instead of the field
    bool bAutoSave;      // the next update step writes an automatic save
    bool bCampOpen;      // the camp command band is open: script frame and world update pause
    bool bFirstDraw;     // the cycle's first draw is logged
    bool bSkipInput;     // this pass takes no input
    POINT ptRest;        // where the pointer rests (the band opens after 200 ms at the top edge)
    // The last pass (developer display and tests).
    int nSteps;
    float afStep[8]; // the first eight step lengths
    int nInputSamples;
    int nScriptFrames;
    int nDraws;
};
extern SMainLoopState g_MainLoop;

// What a pass asks of its map cycle.
enum EMainLoopFlow {
    FLOW_NEXT_PASS,
    FLOW_END_CYCLE,    // end of the map cycle (then to the title when bToTitle is set)
    FLOW_RETURN_TITLE, // MainLoop returns true at once
    FLOW_RETURN_QUIT,  // MainLoop returns false at once
};

// True: back to the title; false: quit the program.
bool MainLoop();
// Every loop flag false, the pass record cleared; the input trace from KT4_INPUT_TRACE.
void InitMainLoopState();
// The reinit block: serves one request of the state word and places the party, camera and
// characters. False when the map cannot be entered.
bool ReinitMapCycle();
// The rest of a pass after the frame timer's update: the pending battle, or input, the update
// steps and the draw.
EMainLoopFlow RunFieldPass();
// The pending battle: the battle's own loop, then the bookkeeping by its result.
EMainLoopFlow RunPendingBattle();
// The bookkeeping after CBattle::BattleLoop by g_Battle's result byte.
EMainLoopFlow FinishBattle();
// End of a map cycle: no action target, chip slots and input state reset.
void EndMapCycle();
// One world step, in its fixed order.
void UpdateWorld();

// Every modal loop's activity test: true when the window is active and the timer runs; a paused
// timer is resumed (and this pass waits); an inactive window pauses it.
bool CheckAppActive();

// The encounter kind from a = angle (leader direction - direction to the symbol) and b = angle
// (symbol direction - direction to the leader), both in [0, 360).
int GetEncountKind(float a, float b);
int CalcEncountKind(const SActorRecord* leader, const SActorRecord* symbol);
// The key item the key-item shortcut uses on the current map.
WORD SelectKeyItem();

// Before and after a minigame screen.
void CloseFieldWindows();
void RestoreFieldWindows();
void SetMenuSettingOn();

// The shortcut gates: false while scenario flag 6167 is set and 6172 clear; else the item.
bool CanUseCookingShortcut();
bool CanUseNotebookShortcut();
bool CanUseMapItemShortcut();
