// The battle object g_Battle (one for the whole run), the pending request g_BtRequest, the
// battle entry from the field and the scenario, the start with the weighted monster-set draw,
// the set-up of a battle (placement, first delays, motion entry 0, the AT bar's first fill, the
// fade-in), the battle music with its pinch switch, and the unit utilities the rules share.
#pragma once
#include "battle/battle_script.h"
#include "battle/battle_unit.h"
#include "core/archive.h"
#include "core/data_tables.h"
#include "platform/d3d8.h"
#include "platform/wintypes.h"
#include <cstddef>

class CWindow;
constexpr int BT_LIST_ROWS = 128; // rows of a battle action list

// Battle flags (CBattle::m_dwFlags; the low 16 bits come from the request).
constexpr DWORD BATTLE_FLAG_SCRIPT = 0x1;       // started by the scenario script
constexpr DWORD BATTLE_FLAG_FLED_WIN = 0x2;     // won with no enemy left: result 3
constexpr DWORD BATTLE_FLAG_PAUSED = 0x10;      // tutorial page up
constexpr DWORD BATTLE_FLAG_DEMO = 0x20;        // demonstration battle
constexpr DWORD BATTLE_FLAG_TARGET_INFO = 0x40; // target-info window open
constexpr DWORD BATTLE_FLAG_KEEP_SOUND = 0x80;  // (request) keep the sound effects at entry
constexpr DWORD BATTLE_FLAG_NO_PLATES = 0x200;  // no status plates and gauges at the fade-in
constexpr DWORD BATTLE_FLAG_SBREAK = 0x400;     // an S-break runs
constexpr DWORD BATTLE_FLAG_LIVE = 0x800;       // unit scripts, states and gauges update
constexpr DWORD BATTLE_FLAG_CONTROL = 0x4000;   // a control script is loaded
constexpr DWORD BATTLE_FLAG_FIXED_MUSIC = 0x10000;
constexpr DWORD BATTLE_FLAG_TURN_CLEAR = 0x40000; // cleared at every turn start

// Battle-setting flags (the setting record's 16-bit flags).
constexpr WORD BTLSET_FLAG_ENEMY_19_20 = 0x10; // enemy entries 6 and 7 into slots 19 and 20
constexpr WORD BTLSET_FLAG_FIXED_MUSIC = 0x08;
constexpr WORD BTLSET_FLAG_NO_GAME_OVER = 0x20;
constexpr WORD BTLSET_FLAG_NO_PINCH = 0x40;
constexpr WORD BTLSET_FLAG_NO_RESULTS = 0x80;
constexpr WORD BTLSET_FLAG_GO_ON = 0x100;

constexpr int BATTLE_ENCOUNTER_NORMAL = 0;
constexpr int BATTLE_ENCOUNTER_BACK = 1;
constexpr int BATTLE_ENCOUNTER_FIRST = 2;

constexpr int BATTLE_STATE_SETUP = 0;
constexpr int BATTLE_STATE_RUN = 1;
constexpr int BATTLE_STATE_FADE_IN = 2;
constexpr int BATTLE_STATE_TURNS = 3;
constexpr int BATTLE_STATE_OVER = 4;
constexpr int BATTLE_STATE_RESULTS = 5;
constexpr int BATTLE_STATE_FINISH = 10;

// Turn phases (state 3).
constexpr int PHASE_TURN_BONUS = 8;
constexpr int PHASE_ACTION_RUN = 9;
constexpr int PHASE_COMMAND_MENU = 11;
constexpr int PHASE_TARGET_SETUP = 12;
constexpr int PHASE_TARGET_CURSOR = 13;
constexpr int PHASE_ACTION_LIST = 14;
constexpr int PHASE_MOVE_CURSOR = 15;
constexpr int PHASE_TURN_START = 16;
constexpr int PHASE_NEXT_ACTOR = 17;
constexpr int PHASE_KNOCK_OUT_REACTION = 19;
constexpr int PHASE_KNOCK_OUT = 21;
constexpr int PHASE_CONDITION_DAMAGE = 23;
constexpr int PHASE_AFTER_ACTION = 24;
constexpr int PHASE_CONDITION_COUNT = 25;
constexpr int PHASE_END_STEP = 26; // becomes 27 at the end of the step
constexpr int PHASE_END_CHECK = 27;
constexpr int PHASE_ACTOR_COMMAND = 28;
constexpr int PHASE_CHAIN_PARTNERS = 29;
constexpr int PHASE_CHAIN_CRAFT = 30;
constexpr int PHASE_RESULTS = 31;
constexpr int PHASE_TUTORIAL = 46;
constexpr int PHASE_PASSIVE = 47;

// Result codes.
constexpr BYTE BATTLE_WON = 0;
constexpr BYTE BATTLE_WIPED_OUT = 1;
constexpr BYTE BATTLE_ESCAPED = 2;
constexpr BYTE BATTLE_WON_NO_ITEMS = 3;
constexpr BYTE BATTLE_GUEST_DOWN = 4;
constexpr BYTE BATTLE_SCRIPT_END = 5;
constexpr BYTE BATTLE_ABORTED = 6;
constexpr BYTE BATTLE_TURN_LIMIT = 7;

constexpr float BATTLE_KNOCK_OUT_PACE_MS = 600.0f;
constexpr float BATTLE_BONUS_SHOW_MS = 2000.0f;
constexpr int BATTLE_MOUSE_CURSOR_SHAPE = 24;

constexpr int BATTLE_SCRIPTED_SET = 10000; // set numbers from here: the second setting table
constexpr int BATTLE_PINCH_MUSIC = 59;
constexpr float BATTLE_PINCH_INTERVAL_MS = 3000.0f;
constexpr int BATTLE_MARKS = 128;
constexpr int BATTLE_TEXTURES = 10;
constexpr int BATTLE_CHIP_CACHE = 128;
constexpr int BATTLE_GRID = 17;
constexpr int BATTLE_GRID_CELLS = BATTLE_GRID * BATTLE_GRID; // 289
constexpr DWORD BATTLE_AT_DELAY_MAX = 10000;

// Map hit block: the bytes of a 294-byte ".bmh" file.
#pragma pack(push, 1)
struct SBtMapHit {
    uint16_t wTag;
    uint16_t wReserved;
    uint8_t abyCell[BATTLE_GRID_CELLS]; // cell (x, y) at 17 y + x; 0 open, else blocked
    uint8_t byPad;
};
#pragma pack(pop)
static_assert(sizeof(SBtMapHit) == 294 && offsetof(SBtMapHit, abyCell) == 4);
constexpr DWORD BT_MAP_HIT_SIZE = 294;
constexpr DWORD BT_MAP_HIT_BITMAP_SIZE = 36; // 288 cells, one bit each, LSB first
constexpr WORD BT_MAP_HIT_BITMAP_TAG = 0x40D2;

// The pending battle request (16 bytes).
struct SBtRequest {
    DWORD dwFlags; // holds a 16-bit value
    DWORD dwSetNo;
    DWORD dwControlId;
    BYTE byEncounter;
    BYTE abyPad[3];
};
static_assert(sizeof(SBtRequest) == 16);
extern SBtRequest g_BtRequest;
extern BYTE g_byBattleChr; // the character byte of the last BattleEntry

// A list of board cells (x, z; -1 = empty) with a count.
struct SBtCellList {
    SHORT anCell[BATTLE_GRID_CELLS][2];
    int32_t nCount;
};
// The units a target cursor offers.
struct SBtCandidates {
    SBtObjWork* apUnit[BT_UNIT_COUNT];
    WORD wCount;
};

class CBattle {
  public:
    CBattle();
    ~CBattle();

    // --- outcome and end choices ---
    BYTE m_abSBreakRequest[BT_SIDE_UNITS];
    BYTE m_bExtraKnockedOut;
    BYTE m_bEnemyRanAway;
    BYTE m_bPartyEscaped;
    BYTE m_bFlagUnitKnockedOut;
    BYTE m_bCriticalRequest;
    BYTE m_bRetry;      // this start is a retry: the plain fade-in
    BYTE m_bRetryAsked; // the player asked for a retry
    BYTE m_bGameOver;   // return to the title requested
    BYTE m_bWonNoItems;
    BYTE m_bSCraftByte;
    BYTE m_byFallenParty; // party units fallen in this battle

    // --- script blocks ---
    SBtScpBlock m_aBlock[BT_SCRIPT_BLOCKS];

    // --- identity ---
    DWORD m_dwSetNo;
    DWORD m_dwControlId;
    DWORD m_dwSetupSetNo;
    BYTE m_byMonsterSet;
    BYTE m_byEncounter;
    BYTE m_nResult;

    // --- flow ---
    float m_fPhaseTimer;
    SHORT m_nScanUnit;
    int m_nState;
    int m_nPhase;
    int m_nStep;
    int m_nActor; // -1 none
    int m_nPrevActor;
    int m_nCursorUnit;
    int m_nPrevCursorUnit;
    int m_nTargetInfoWanted;
    int m_nTargetInfoShown;
    SHORT m_anCursorCell[2];
    DWORD m_dwFixedDamage;
    DWORD m_dwFixedActor;
    int m_nPassiveUnit;
    DWORD m_dwClock;     // battle clock (ms)
    DWORD m_dwLastTimer; // frame-timer play time at the last clock step
    BYTE m_byTurnUI;
    bool m_bFirstFrame; // the next script frame is the battle's first

    // --- rewards ---
    WORD m_awSepith[7];
    WORD m_awDrop[8][2];
    WORD m_awLearned[170][2];
    // --- results (battle_result.cpp) ---
    WORD m_awGetExp[BT_PARTY_SLOTS]; // experience gained by each party unit, at most 9,999
    int m_nResultIndex;              // the learned craft or drop the results show
    bool AddDrop(WORD item);
    void AddBattleSepith(int kind, int n);
    void SepithOnHit(SBtObjWork* unit, bool forced, bool whole);
    void LearnLevelCrafts(int chr, const SChrStatus* status);
    void RecordLearnedCraft(int chr, WORD craft);

    // --- music ---
    BYTE m_byPinch;
    BYTE m_byPinchArmed;
    BYTE m_byPinchMayEnd;
    int m_nMusic;
    int m_nPinchReturnMusic; // the music playing when the pinch music began
    float m_fPinchTimer;
    int m_nFieldMusic; // the field's music, resumed after the battle
    DWORD m_dwFieldMusicPos;

    // --- control words ---
    DWORD m_dwFlags;
    SHORT m_nHoldPoint;
    WORD m_wSetFlags;
    WORD m_wTutorialMask;
    WORD m_wTutorialPage;
    WORD m_wScriptParam;
    WORD m_wChainWord;
    float m_fCameraYaw;
    float m_fTimeScale;
    SHORT m_nChainCount;
    DWORD m_dwTurnLimit;
    DWORD m_dwActions;
    BYTE m_bySummons;
    int m_anMarks[BATTLE_MARKS];
    int m_nMarkCount;
    float m_afSunLight[8]; // direction, intensity and spare of the set-up's sun light

    // --- gauges (value animators: max, value) ---
    DWORD m_adwGauge[BT_SIDE_UNITS][2];

    // --- data of the loaders ---
    SBtMapHit m_MapHit;
    BYTE m_abyMapBounds[4]; // smallest x, largest x + 1, smallest y, largest y + 1
    int32_t m_anRouteGrid[2][BATTLE_GRID_CELLS];
    int m_nChipCache;
    DWORD m_adwChipCache[BATTLE_CHIP_CACHE];
    IDirect3DTexture8* m_apTexture[BATTLE_TEXTURES];

    // --- flow (this file) ---
    void Reset(WORD flags);
    void StartBattle();
    bool SetupBattle(DWORD setNo);
    void StartBattleMusic(bool retry);
    void UpdatePinchMusic(bool init, float stepMs);
    void PlayBattleMusic();
    void LoseHP(int unit, DWORD n);
    void Release();
    void BattleLoop();

    // --- action scripts (battle_script.cpp) ---
    void ClearScriptBlocks();
    // base: the block whose image the thread runs (-1: its own).
    void StartScriptThread(int unit, int block, int thread, DWORD offset, BYTE option,
                           int base = -1);
    // Runs the thread until it yields or stops; the thread and every thread it starts share
    // BT_SCRIPT_OPS_PER_RUN operations.
    void RunScriptThread(int unit, int block, int thread);
    void RunThreadOps(int unit, int block, int thread);
    void RunScriptBlock(int unit, int block);
    void StartUnitScriptEntry(int unit, int block, WORD entry, BYTE option, int thread);
    void StartUnitScript(int unit, WORD entry, BYTE option, int thread);
    void StartMagicScript(int unit, WORD entry, int thread);
    void StartItemScript(int unit, WORD entry, int thread);
    void StartControlScript(int unit, WORD entry, int thread);
    void StopScriptThreads(int unit, int thread);
    bool IsScriptThreadIdle(int block, int thread) const;
    bool PopScriptSignal(int unit, int block, int thread, BYTE value);
    // One battle frame of the scripts: every unit's block (18 down to 0), then the actor's magic
    // and item blocks, then the control block. The first frame also advances every unit's
    // scripts by RandomN(200) steps of 1 ms.
    // withActions: each unit steps its action state before its block runs (the loop's order).
    void RunScriptFrame(bool withActions = false);

    // --- data loading (battle_load.cpp) ---
    bool LoadBattleData();
    bool LoadBattleMapHit(const char* folder, const char* name);
    void CalcMapHitBounds();
    BYTE GetMapHitCell(int x, int y) const;
    void ClearRouteGrids();
    void InitRouteCostGrid();
    bool LoadScriptImage(int block, FILE_ID id);
    void ReleaseDeviceResources();
    bool RebuildDeviceResources();

    // --- the board (route_search.cpp, action_area.cpp, target_cursor.cpp) ---
    // m_anRouteGrid[0] is the move map, [1] the route map (cell z * 17 + x).
    int32_t* MoveMap() { return m_anRouteGrid[0]; }
    int32_t* RouteMap() { return m_anRouteGrid[1]; }
    int32_t m_anThreatMap[BATTLE_GRID_CELLS];
    SBtCellList m_Area;                           // the highlighted cells (area cells)
    SBtCellList m_Circle;                         // the cells of a circle area
    SBtObjWork* m_apHighlightUnit[BT_SIDE_UNITS]; // ended by the first null
    SBtCandidates m_Candidates;
    int m_nLastTargetable; // -1 none
    SHORT m_anPrevCursorCell[2];
    SBtCellList m_BreakCells; // floor-break cells

    // Clears the maps, lists and cursor fields of the board.
    void ResetBoardState();
    void PrepareMoveMap(SBtObjWork* unit, bool flood, bool limit);
    void BuildMoveMap(const SBtObjWork* unit, const SBtObjWork* target, int32_t* map, bool limit);
    void LabelMoveMap(int x, int z);
    // The route cost, -1 when there is none; the unit's route holds what the search found.
    float SearchMoveRoute(SBtObjWork* unit, const float from[3], const float to[3], int flag);
    static int IsCellBlocked(int x, int z, const int32_t* map);
    static bool IsCellNearUnit(const SBtObjWork* self, const SBtObjWork* other, int x, int z);
    bool CanStandAt(const SBtObjWork* unit, const float point[3], bool excludeSelf);
    bool CanReachPoint(SBtObjWork* unit, const float point[3]);
    bool FindApproachCell(SBtObjWork* unit, const SBtObjWork* target, float out[3]);
    bool FindCellInReach(SBtObjWork* unit, const float target[3], int useMoveMap, bool directOnly,
                         float out[3]);
    bool FindApproachCellLogged(SBtObjWork* unit, const SBtObjWork* target, float out[3]);
    static bool NextRoutePoint(SBtObjWork* unit);
    static float RouteTurnAngle(const SBtObjWork* unit);
    void BuildThreatMap(const SBtObjWork* unit);
    void PickSafestCell(SBtObjWork* unit, bool keepReach);
    float FindSafeTarget(SBtObjWork* unit, bool keepReach);
    void PickRandomMoveCell(SBtObjWork* unit);
    bool FindSafeCell(SBtObjWork* unit);
    void ClearHighlightCells();
    void HighlightUnitCells();

    // action areas (action_area.cpp)
    void BuildTargetCandidates(SBtObjWork* actor, WORD actType);
    void SelectAreaTargets(SBtObjWork* actor, int aimed, const SHORT cell[2]);
    void SelectCircleTargets(SBtObjWork* actor);
    // The open cells closer to (x, z) than the radius, into the circle cell list; their count.
    int CollectCircleCells(int x, int z, float radius);
    void BuildActionArea(SBtObjWork* actor, WORD actType);
    void BuildReachCells(SBtObjWork* actor);
    void AddAreaCell(int x, int z);
    void AddCircleCell(int x, int z);
    void ClearCircleCells();
    void ClearCandidates();

    // --- the loop (battle_loop.cpp) ---
    int m_nSavedPhase; // kept by a tutorial page
    int m_nSavedStep;
    float m_fStepTime;     // the battle's step time (0 while paused)
    DWORD m_dwTurnElapsed; // the AT delay the last turn start took off every unit
    DWORD m_dwSceneColour; // kept across a retry
    BYTE m_byKnockBackCtx;
    BYTE m_byPassiveRunning;
    BYTE m_bFirstPass;  // set by a retry: the idle-motion spread is not run again
    BYTE m_bIntroDone;  // the intro camera has finished
    WORD m_wTutorialWait; // phase_wait's value
    BYTE m_abyNoPause[BT_SIDE_UNITS];  // knocked out without the 600 ms pause
    BYTE m_abyTurnCount[BT_SIDE_UNITS]; // per-turn counter
    float m_afHome[BT_UNIT_COUNT][4];   // turn-start position (x, y, z) and facing
    float m_fStoredCameraAngle;
    DWORD m_dwImmunityOverride;
    DWORD m_dwPhaseSteps; // turn-phase steps run (tests and the bench)
    WORD m_wForcedChoice; // tutorial battles (with flag 0x20)
    struct {
        WORD wState, wKind; // kind 0: none running
        int32_t anParam[3];
    } m_TPoint; // the target-point motion
    struct {
        float x, z;
        BYTE byMode;
    } m_AimPoint;

    // One update step of the loop (input already sampled): the state machine and the updates
    // of that step. False when the loop is to return to the main loop.
    bool RunBattleStep();
    void ResetLoopState();
    bool RunStateMachine();
    bool PlayIntroCamera();
    void UpdateStepTime();
    void RunTurnPhase();
    // The tutorial page of the bit is pending: start it (phase 46) and answer true.
    bool StartTutorialPage(WORD bit);
    bool IsTutorialPending(WORD bit) const;
    void SetPhase(int phase, int step = 0);

    // --- turn phases (battle_phase.cpp) ---
    void PhaseTurnStart();
    void PhaseNextActor();
    void PhaseTurnBonus();
    void PhaseActorCommand();
    void PhaseActionRun();
    void PhaseAfterAction();
    void PhaseConditionCount();
    void PhaseConditionDamage();
    void PhaseKnockOutReaction();
    void PhaseKnockOut();
    void PhasePassiveReaction();
    void PhaseEndCheck();
    // The actor loses its turn: the fixed wait record (action type 8, number 6).
    void PassTurn(SBtObjWork* actor);
    bool IsTurnLimitReached() const;
    bool AreAllEnemiesDown() const;
    bool IsGuestDown() const;
    bool IsPartyDown() const;
    bool IsNoEnemyLeft() const;
    bool IsPartyEscaped() const;

    // --- the player's phases 11-15 and 29 (battle_command.cpp) ---
    void PhaseCommandMenu();
    void PhaseTargetSetup();
    void PhaseTargetCursor();
    void PhaseActionList();
    void PhaseMoveCursor();
    void PhaseChainPartners();
    // --- later issues (least bodies in battle/pending.cpp) ---
    void PhaseChainCraft();
    void PhaseTutorial();
    bool RunResults();

    // --- the player's commands (battle_command.cpp) ---
    BYTE m_byLastList;                  // the kind of the last opened list: 1 arts, 2 crafts, 5 items
    SHORT m_anListCursor[4];            // per party member 0-3: the list cursor,
    SHORT m_anListScroll[4];            // its scroll position
    SHORT m_anListKind[4];              // and the list kind they belong to (-1 none)
    int m_nSBreakNext;                  // the unit whose S-break runs next, -1 none
    int m_anChainMember[4];             // members of the chain craft being chosen (-1 free)
    int m_nChainCursor;                 // 0-3 a party unit, 8 the start entry
    BYTE m_abyPrevTarget[BT_SIDE_UNITS]; // per unit: its previous first target, 255 none
    int m_anListNumber[BT_LIST_ROWS];  // the action number of each list row
    int m_anListSlot[BT_LIST_ROWS];    // monsters' own crafts: the slot index of each row
    int32_t m_anListId[BT_LIST_ROWS];  // the id table the list shows
    int m_anListEnable[BT_LIST_ROWS];
    char* m_apListRow[BT_LIST_ROWS];
    char m_aszListRow[BT_LIST_ROWS][40];

    void ResetCommandState();
    void OpenCommandMenu();
    void OpenActionList(int kind);
    static void OnActionListMove(int column, int index, CWindow* list);
    void UpdateTargetInfo();
    void StartMoveCursor();
    void StartTargetCursor();
    void ResetCursorFields();
    void ResetChainLists();
    int ChainMemberCount() const;

    // --- the battle screen (unit_display.cpp, battle_overlay.cpp, popup.cpp,
    // camera_preset.cpp, screen_geometry.cpp) ---
    BYTE m_byScreenEffect;   // 1: a whole-screen effect hides the units
    BYTE m_bySuppressOverlay; // the unit drawing keeps the 2-D overlay off
    BYTE m_byCameraUnit;     // the camera's tracked unit (255 none)
    int m_nLastPreset;
    int m_nPresetActor; // the actor presets 6, 9, 16 and 20 noted
    float m_fStoredYaw;
    SBtObjWork* m_apHighlight2[BT_SIDE_UNITS]; // the second highlight list, ended by null
    SBtObjWork* m_pRememberedTarget;
    int m_anLiving[BT_UNIT_COUNT];
    int m_nLivingCount;
    EffectHandle m_ahTargetMark[16];
    void ResetScreenState(); // the fields above and the popups
    void QueueUnitDisplay();
    void DrawUnitChips();
    void DrawFloorMarkers();
    void DrawOverlay2D();
    void DrawCursorMarkers();
    void ShowReachCircles();
    void ShowAreaMarker(SBtObjWork* actor, SBtObjWork* target, bool flag);
    // Keeps the chant and charge markers on their targets while actions run (phase 9).
    void UpdateAreaMarkers();
    void EndTargetMarks(int n);
    bool CameraFollowUnit(SCameraCmdSlot* slot);
    void CameraPreset(int number, DWORD ms);
    float FitZoom();
    void FocusUnitFrames(int unit, bool addDefault, DWORD ms);
    void ListLivingUnits();
    void ResetPopups();
    void StartDamagePopup(SBtDispWork* unit, int value, int kind);
    void ShowTurnBonus(int value, int ignored);
    void UpdatePopups(float stepMs);
    void DrawPopups();
};
extern CBattle g_Battle;

// The game state's word of tutorial pages seen (+0x26822).
constexpr size_t GS_TUTORIAL_SEEN_AT = 0x26822 - 0x26722;
WORD GetSeenTutorials();
void SetSeenTutorials(WORD w);

// True unless the action kind is 0, 6, 8, 15 or 20.
bool IsUnitBusy(const SBtObjWork* unit);
// Some unit 0-15 is present, not yet down and at HP 0.
bool FindNewlyDownedUnit();
// Down: knocked out (the down condition) or already taken off the board.
bool IsUnitDown(const SBtObjWork* unit);

// Records a battle request for the next main-loop pass.
void BattleEntry(int setNo, DWORD controlId, int encounter, int chr, WORD flags);
// Identity fields and the monster set (255: drawn by weight); false when the setting has none.
bool BattleEntrySub(DWORD setNo, BYTE monsterSet, DWORD controlId, BYTE encounter);
// The monster set drawn from four weights (RandomN of their sum); -1 when every weight is 0.
int DrawMonsterSet(const BYTE weights[4]);
// The first delay rule: d scaled by the unit's speed, added to its AT delay (capped).
void AddATDelay(int unit, int base);

// Party and enemy lists.
int FindPartyUnit(int chr); // the unit 0-3 holding the character, 255 none
int CountPartyUnits(bool withDowned);
int CountExtraMembers(bool withEmpty);
int ListPartyUnits(int* out, bool withDowned);
int ListLiveEnemies(int* out);
// The action record of a unit's action: the MAGIC record of the number (layout and the flags
// byte at +2 as the data tables define them), or for 1000 + n the unit's own craft n in the
// same 32 bytes. Readers of the record take:
//   flags, the 16-bit word at +2 (the MAGIC flags byte, then byte +3):
//     0x10 the own side (else the opposing side), 0x20 usable on a knocked-out unit (the
//     MAGIC and ITEM meaning), 0x40 the acting unit alone unless 0x10 or 0x80 is set, 0x80
//     the opposing side (item actions), 0x200 (byte +3) the aria cannot be cancelled;
//   byte 5 the area kind, byte 6 and 7 the effect codes, and the words at +20, +22, +24 and
//     +26 (the effect values) as the special actions' fields (source unit, count, status file
//     id at +24 as 32 bits; template and remaining count).
const SMagicData* GetBtlMagicData(int unit, int number);
constexpr WORD ACTION_FLAG_OWN_SIDE = 0x10;
constexpr WORD ACTION_FLAG_ON_DOWN = 0x20;
constexpr WORD ACTION_FLAG_SELF = 0x40;
constexpr WORD ACTION_FLAG_OPPOSING = 0x80;
constexpr WORD ACTION_FLAG_NO_CANCEL = 0x200;
inline WORD GetActionFlags(const SMagicData* action) {
    return action ? static_cast<WORD>(action->flags | action->b3 << 8) : 0;
}
const char* GetBtlMagicName(int unit, int number);
// The equipment (5) and quartz (7) copies of a present unit, null otherwise.
WORD* GetBtlUnitEquip(int unit);
WORD* GetBtlUnitQuartz(int unit);

// Back-attack party placement (x, y, facing) by party slot, extra-member cells by count.
struct SBtPlace {
    BYTE x, y;
    SHORT facing;
};
extern const SBtPlace g_BackAttackPlace[BT_PARTY_SLOTS];
// The unit's cell and facing on the board (display position at the cell's centre).
void PlaceUnit(int unit, int x, int y, int facing);
// The unit's board cell from its display position.
void GetUnitCell(int unit, int* x, int* y);
