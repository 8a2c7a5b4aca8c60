// The game-state block: one flat record of 160,800 bytes that holds everything a save keeps.
// A save file is this block written raw, little-endian, no header. The layout is a contract with
// the original's saves, so every record here has fixed-width fields, exact sizes and no pointer;
// the one 32-bit address the original kept (SChrRecord::dwActorRef) stays 4 bytes of integer and
// the run-time reference lives in a side table (GetChrActor).
#pragma once
#include "platform/wintypes.h"
#include <cstddef>

// --- State word (SGameState::dwState) ---
#define GS_FLAG_CAMERA_FOLLOW 0x00000001u   // the camera follows a stored actor
#define GS_FLAG_SCENE_STATE 0x00000002u     // a scene flag of the device state set-up
#define GS_FLAG_FOG 0x00000010u             // fog on (from the map's placement file)
#define GS_FLAG_CAMERA_SCRIPT 0x00000020u   // the camera runs by commands
#define GS_FLAG_NO_SUN_SHADOW 0x00000040u   // no sun shadows
#define GS_FLAG_NO_FIELD_ACTION 0x00000080u // an event runs: field actions, talk, menus blocked
#define GS_FLAG_EVENT_START 0x00000100u     // set with 0x80 at an event start
#define GS_FLAG_LOAD_DEBUG 0x00000400u      // load g_szLoadFile, enter through the debug entry
#define GS_FLAG_MAP_ENTRY 0x00001000u       // enter the map at the stored entry number
#define GS_FLAG_HURRY_TEXT 0x00008000u      // the player may hurry message text
#define GS_FLAG_NO_SILHOUETTE 0x00010000u   // no see-through silhouette of characters
#define GS_FLAG_BATTLE_REQUEST 0x00020000u  // a battle is requested
#define GS_FLAG_IN_BATTLE 0x00040000u       // a battle runs
#define GS_FLAG_LOAD_GAME 0x00200000u       // load the save named in g_szLoadFile
#define GS_FLAG_TITLE 0x00800000u           // the title screen owns the device resources
#define GS_FLAG_CAMP_MENU 0x01000000u       // the camp menu may open
#define GS_FLAG_SYMBOLS_STILL 0x08000000u   // monster symbols stand still

// --- Flag word 2 (SGameState::dwFlags2) ---
#define GS_FLAG2_NO_AREA_MAP 0x00000001u    // no area-map shortcut, no minimap picture
#define GS_FLAG2_SHADOW_LOW 0x00000002u     // shadow quality 1
#define GS_FLAG2_EMPTY_SCENE 0x00000010u    // the field scene is empty
#define GS_FLAG2_NO_CAMP_BUTTON 0x00000080u // camp button hidden

// --- Record flags ---
#define CHR_FLAG_FREE 0x8000u    // SChrRecord::wFlags: record not in use
#define CHR_FLAG_PARTY 0x4020u   // SChrRecord::wFlags of a party member
#define ACTOR_FLAG_FREE 0x0080u  // SActorRecord::wFlags: record free
#define ACTOR_FLAG_PARTY 0x4101u // SActorRecord::wFlags of a party member
#define PARTY_EMPTY 255u         // empty party-order and partner slot

constexpr int MAX_ACTOR = 128;
constexpr int MAX_CHR = 128;
constexpr int MAX_PARTY = 8;
constexpr int MAX_CHR_ID = 32; // character ids 0-31 (status, equipment, arts, ...)
constexpr int MAX_ITEM_ENTRY = 1024;
constexpr int MAX_ITEM_ID = 1024; // item ids are below 1024 (1000 = no weapon)
constexpr int THUMB_WIDTH = 160;
constexpr int THUMB_HEIGHT = 120;
constexpr int SCENARIO_FLAG_BYTES = 0x25A2C - 0x2540C;
constexpr int MAX_SCENARIO_FLAG = SCENARIO_FLAG_BYTES * 8; // 12,544
constexpr int RECIPE_BYTES = 40;
constexpr int MAX_TASK_STATE = 27; // SScpTask::byState 0-27
constexpr DWORD GAME_STATE_SIZE = 160800;
// SGameState::adwGuild: the junior career's values came from the previous game.
constexpr int GUILD_JUNIOR_BP = 0;
constexpr int GUILD_SENIOR_BP = 1; // the BP counter of AddBP
constexpr int GUILD_JUNIOR_RANK = 2;
constexpr int GUILD_SENIOR_RANK = 3;
constexpr DWORD EBR_GAME_STATE_SIZE = 195776;

// One of the two 4-entry stores of a script task (the script engine's CScriptQueue works on this
// image): count, then four 16-bit entries, -1 when empty.
struct SScriptQueueImage {
    BYTE byCount;
    BYTE byPad;
    WORD awEntry[4];
};
static_assert(sizeof(SScriptQueueImage) == 10);

// The script task record (112 bytes); four live in every character record, one in the block.
struct SScpTask {
    BYTE byState; // 0 idle, 2 wait, 3-16 movement, 18-25 camera, 26 run, 27 delay
    BYTE byFlags;
    BYTE byScript; // script buffer 0-7, 255 none
    BYTE byPad3;
    WORD wFunction;
    WORD wPc;    // 0xFFFF finished
    WORD wActor; // owning character record, 0xFFFF none
    SScriptQueueImage retOffset;
    SScriptQueueImage retScript;
    BYTE abyPad30[2];
    WORD wMoveActor;
    BYTE abyPad34[2];
    DWORD dwMotionWord;
    float afMotion[10];
    BYTE abyPad80[8];
    float afMotion2[3];
    DWORD dwMotionParam;
    DWORD dwRemainMs;
    DWORD dwElapsedMs;
};
static_assert(sizeof(SScpTask) == 112);
static_assert(offsetof(SScpTask, retOffset) == 10 && offsetof(SScpTask, retScript) == 20);
static_assert(offsetof(SScpTask, wMoveActor) == 32 && offsetof(SScpTask, dwMotionWord) == 36);
static_assert(offsetof(SScpTask, afMotion) == 40 && offsetof(SScpTask, afMotion2) == 88);
static_assert(offsetof(SScpTask, dwRemainMs) == 104 && offsetof(SScpTask, dwElapsedMs) == 108);

// Actor record (200 bytes): what the field draws and moves.
struct SActorRecord {
    char szName[32];
    WORD wFlags; // ACTOR_FLAG_*
    WORD w22;
    float fWalkCycle;
    WORD wChipBase;
    WORD w2A;
    float fAnimSpeed;
    WORD w30;
    WORD wWalkFrame;
    WORD wChrId; // character id, 255 none; walk speed class
    WORD wChip;
    DWORD dwColor0;
    DWORD dwColor1;
    BYTE byOrder; // 32 - party slot
    BYTE aby41[3];
    float vPos[3];
    float vOffset[3];
    BYTE abyColorA[8];
    BYTE abyColorB[8];
    float vScale[3];
    float vAngle[3];
    float fDirection; // degrees about y
    float f88;
    float fRadius;
    float fHeight;
    BYTE aby94[4];
    BYTE by98;
    BYTE by99;
    WORD wSize9A;
    WORD wSize9C;
    WORD w9E;
    DWORD dwChrIndex; // index of its character record
    DWORD dwDustCounter;
    BYTE abyA8[32];
};
static_assert(sizeof(SActorRecord) == 200);
static_assert(offsetof(SActorRecord, wFlags) == 0x20 && offsetof(SActorRecord, fAnimSpeed) == 0x2C);
static_assert(offsetof(SActorRecord, wChrId) == 0x34 && offsetof(SActorRecord, dwColor0) == 0x38);
static_assert(offsetof(SActorRecord, wChip) == 0x36 && offsetof(SActorRecord, by99) == 0x99);
static_assert(offsetof(SActorRecord, byOrder) == 0x40 && offsetof(SActorRecord, vPos) == 0x44);
static_assert(offsetof(SActorRecord, vOffset) == 0x50 && offsetof(SActorRecord, abyColorA) == 0x5C);
static_assert(offsetof(SActorRecord, abyColorB) == 0x64 && offsetof(SActorRecord, vScale) == 0x6C);
static_assert(offsetof(SActorRecord, vAngle) == 0x78 && offsetof(SActorRecord, fDirection) == 0x84);
static_assert(offsetof(SActorRecord, fRadius) == 0x8C && offsetof(SActorRecord, fHeight) == 0x90);
static_assert(offsetof(SActorRecord, by98) == 0x98 && offsetof(SActorRecord, wSize9A) == 0x9A);
static_assert(offsetof(SActorRecord, wSize9C) == 0x9C &&
              offsetof(SActorRecord, dwChrIndex) == 0xA0);

// Character record (500 bytes): a character on the map with its four script tasks.
struct SChrRecord {
    WORD wFlags; // CHR_FLAG_*
    WORD wMoveState;
    DWORD dwSymbolTimer;
    DWORD dwActorRef; // the original's 32-bit address of its actor; see GetChrActor
    DWORD dwFallTime;
    BYTE aby10[4];
    float fFallBase;
    float fSpeed;
    float fDirection;
    WORD w20;
    WORD wRideObject; // map object ridden, 0xFFFF none
    SScpTask task[4];
    WORD wTalkScript;
    WORD wTalkFunction;
    float fTalkDirection; // the speaker's direction kept through a talk (saved with the game)
    BYTE byZoneMark;
    BYTE by1ED;
    BYTE aby1EE[2];
    DWORD dwEscapeTimer;
};
static_assert(sizeof(SChrRecord) == 500);
static_assert(offsetof(SChrRecord, dwSymbolTimer) == 0x04 &&
              offsetof(SChrRecord, wTalkFunction) == 0x1E6);
static_assert(offsetof(SChrRecord, dwActorRef) == 0x08 && offsetof(SChrRecord, fSpeed) == 0x18);
static_assert(offsetof(SChrRecord, fDirection) == 0x1C &&
              offsetof(SChrRecord, wRideObject) == 0x22);
static_assert(offsetof(SChrRecord, task) == 0x24 && offsetof(SChrRecord, wTalkScript) == 0x1E4);
static_assert(offsetof(SChrRecord, byZoneMark) == 0x1EC && offsetof(SChrRecord, by1ED) == 0x1ED);
static_assert(offsetof(SChrRecord, fTalkDirection) == 0x1E8);
static_assert(offsetof(SChrRecord, dwEscapeTimer) == 0x1F0);

// A character's status block (60 bytes).
struct SChrStatus {
    WORD wLevel;
    WORD w2;
    DWORD dwHpMax;
    DWORD dwHp;
    WORD wEpMax;
    WORD wEp;
    WORD wCp;
    WORD w18;
    DWORD dwExp;
    SHORT anStat[8]; // STR, DEF, ATS, ADF, DEX, AGL, MOV, SPD
    WORD wCpMax;
    WORD w42;
    WORD w44;
    WORD wRng;
    WORD w48;
    WORD w50;
    DWORD dwStatus; // bit 31: down
    WORD wChrNo;
    WORD w58;
};
static_assert(sizeof(SChrStatus) == 60);
static_assert(offsetof(SChrStatus, dwExp) == 20 && offsetof(SChrStatus, anStat) == 24);
static_assert(offsetof(SChrStatus, wCpMax) == 40 && offsetof(SChrStatus, wRng) == 46);
static_assert(offsetof(SChrStatus, dwStatus) == 52 && offsetof(SChrStatus, wChrNo) == 56);

struct SItemEntry {
    WORD wItem;
    WORD wCount;
};
static_assert(sizeof(SItemEntry) == 4);

struct SArtEntry {
    WORD wArt;
    BYTE byLearned;
    BYTE byPad;
};
struct SCraftEntry {
    WORD wCraft;
    BYTE byLevel;
    BYTE byCost;
};
struct SOrbmentSlot {
    WORD wQuartz;
    WORD wLevel;
};
static_assert(sizeof(SArtEntry) == 4 && sizeof(SCraftEntry) == 4 && sizeof(SOrbmentSlot) == 4);

// Fish record (88 bytes); byte-aligned fields so that it can sit at any even offset.
struct SFishRecord {
    WORD wLargest;
    BYTE abyTags[16];
    BYTE abyCount[50];
    BYTE abyPlaces[8]; // 64-bit set of place bits, little-endian
    BYTE aby76[12];
};
static_assert(sizeof(SFishRecord) == 88 && offsetof(SFishRecord, abyPlaces) == 68);

// The camera parameter record (172 bytes); the camera reads and writes the block's one.
struct SCameraParam {
    WORD wFlags;
    WORD w2;
    float vEyeOffset[3];
    float vTarget[3];
    float fZoom;
    float fYaw;  // degrees
    float fFov;  // radians
    float fRoll; // degrees
    float vEyePos[3];
    WORD wYawMin;
    WORD wYawMax;
    BYTE aby60[72];
    DWORD adw132[2];
    BYTE aby140[32];
};
static_assert(sizeof(SCameraParam) == 172);
static_assert(offsetof(SCameraParam, vEyeOffset) == 4 && offsetof(SCameraParam, vTarget) == 16);
static_assert(offsetof(SCameraParam, fZoom) == 28 && offsetof(SCameraParam, fFov) == 36);
static_assert(offsetof(SCameraParam, vEyePos) == 44 && offsetof(SCameraParam, wYawMin) == 56);
static_assert(offsetof(SCameraParam, adw132) == 132 && offsetof(SCameraParam, aby140) == 140);

struct SFogParam {
    DWORD dwColor;
    float fStart;
    float fEnd;
    float fDensity;
};
static_assert(sizeof(SFogParam) == 16);

typedef BYTE SNameRecord[36];

// The saved state of one quest (12 bytes), one per quest number 0-199.
constexpr int MAX_QUEST = 200;
constexpr int EBR_QUEST_COUNT = 100; // the previous game's saves hold quests 0-99
struct SQuestState {
    WORD wOrdinal;    // display ordinal; quest 0's doubles as the ordinals-assigned flag
    WORD wFlags;      // QUEST_FLAG_*
    SHORT nBonusBP;   // added by scripts
    SHORT nBonusMira; // added by scripts
    WORD wProgress;   // bit n: progress text n shows
    WORD w10;
};
static_assert(sizeof(SQuestState) == 12 && offsetof(SQuestState, wProgress) == 8);

struct SGameState {
    DWORD adwAreaMap[5];
    DWORD dwPlayTime; // ms
    DWORD dw18;
    DWORD dwInputLock; // ms; input is ignored while not 0
    DWORD dw20;
    DWORD dwState;                                // GS_FLAG_*
    DWORD dwFlags2;                               // GS_FLAG2_*
    WORD awThumbnail[THUMB_WIDTH * THUMB_HEIGHT]; // A4R4G4B4
    SActorRecord actor[MAX_ACTOR];
    SChrRecord chr[MAX_CHR];        // 0-7 party, then the map's people, then its monster symbols
    DWORD adwPartyOrder[MAX_PARTY]; // character ids, 255 empty
    SChrStatus status[MAX_CHR_ID];
    WORD awEquip[MAX_CHR_ID][5];
    SArtEntry arts[MAX_CHR_ID][80];
    SCraftEntry crafts[MAX_CHR_ID][10];
    WORD awSCraft[MAX_CHR_ID][5];
    SOrbmentSlot orbment[MAX_CHR_ID][7];
    SItemEntry items[MAX_ITEM_ENTRY];
    SItemEntry itemsBackup[MAX_ITEM_ENTRY];
    SNameRecord nameRecords[15];
    BYTE aby250E8[0x2534C - 0x250E8];
    DWORD dwMoney;
    DWORD dwMedals;
    DWORD adwSepith[7];
    DWORD dw25370;
    DWORD dwMapFileId; // FILE_ID of the map's scenario
    DWORD dwEntryNo;
    BYTE aby2537C[0x25388 - 0x2537C];
    DWORD dwLastItem;
    BYTE aby2538C[8];
    SScpTask eventTask;
    BYTE aby25404[8];
    BYTE abyScenarioFlags[SCENARIO_FLAG_BYTES]; // flag n = bit n % 8 of byte n / 8
    SCameraParam camera;
    SFogParam fog;
    BYTE abyLantern[8];
    int32_t anWork[128];
    int32_t anGlobalWork[8];
    BYTE abyRecipe[RECIPE_BYTES]; // recipe n = bit n % 8 of byte n / 8
    BYTE aby25D38[8];
    DWORD adwGuild[4];        // GUILD_*: BP totals and rank indices of both careers
    int32_t anNotebookSel[4]; // notebook tab and cursor: junior [0], [1]; senior [2], [3]
    BYTE byQuestChanged;      // a script changed a quest since the notebook last showed
    BYTE by25D61;
    SQuestState quests[MAX_QUEST];
    BYTE abyFormation[26];
    BYTE aby266DC[0x26702 - 0x266DC];
    BYTE abyChrByte[32]; // 0xFF at a new game
    BYTE aby26722[0x26824 - 0x26722];
    WORD awSCraftSel[MAX_CHR_ID];
    WORD wLastQuest;   // the quest a script last advanced
    WORD awPartner[8]; // character ids, 255 none
    WORD awNameIndex[MAX_CHR_ID];
    WORD awRecordCounter[5];
    WORD w268C0;
    WORD wBattles;
    WORD wBattleCounter;
    WORD awBattleResult[3]; // results 0, 1, 2 (escaped)
    BYTE aby268CC[4];
    SFishRecord fish[30];
    BYTE byMonsterBase; // first character record of the map's monster symbols
    BYTE byMonsterCount;
    BYTE aby27322[2];
    DWORD dwMoneyBackup;
    DWORD dwMedalsBackup;
    DWORD adwSepithBackup[7];
    BYTE aby27348[0x27420 - 0x27348];
};
static_assert(sizeof(SGameState) == GAME_STATE_SIZE);
static_assert(offsetof(SGameState, dwPlayTime) == 0x14 &&
              offsetof(SGameState, dwInputLock) == 0x1C);
static_assert(offsetof(SGameState, dwState) == 0x24 && offsetof(SGameState, dwFlags2) == 0x28);
static_assert(offsetof(SGameState, awThumbnail) == 0x2C && offsetof(SGameState, actor) == 0x962C);
static_assert(offsetof(SGameState, chr) == 0xFA2C &&
              offsetof(SGameState, adwPartyOrder) == 0x1F42C);
static_assert(offsetof(SGameState, status) == 0x1F44C && offsetof(SGameState, awEquip) == 0x1FBCC);
static_assert(offsetof(SGameState, arts) == 0x1FD0C && offsetof(SGameState, crafts) == 0x2250C);
static_assert(offsetof(SGameState, awSCraft) == 0x22A0C &&
              offsetof(SGameState, orbment) == 0x22B4C);
static_assert(offsetof(SGameState, items) == 0x22ECC &&
              offsetof(SGameState, itemsBackup) == 0x23ECC);
static_assert(offsetof(SGameState, nameRecords) == 0x24ECC &&
              offsetof(SGameState, dwMoney) == 0x2534C);
static_assert(offsetof(SGameState, dwMedals) == 0x25350 &&
              offsetof(SGameState, adwSepith) == 0x25354);
static_assert(offsetof(SGameState, dwMapFileId) == 0x25374 &&
              offsetof(SGameState, dwEntryNo) == 0x25378);
static_assert(offsetof(SGameState, dwLastItem) == 0x25388 &&
              offsetof(SGameState, eventTask) == 0x25394);
static_assert(offsetof(SGameState, abyScenarioFlags) == 0x2540C);
static_assert(offsetof(SGameState, camera) == 0x25A2C && offsetof(SGameState, fog) == 0x25AD8);
static_assert(offsetof(SGameState, abyLantern) == 0x25AE8 &&
              offsetof(SGameState, anWork) == 0x25AF0);
static_assert(offsetof(SGameState, anGlobalWork) == 0x25CF0 &&
              offsetof(SGameState, abyRecipe) == 0x25D10);
static_assert(offsetof(SGameState, adwGuild) == 0x25D40 &&
              offsetof(SGameState, anNotebookSel) == 0x25D50);
static_assert(offsetof(SGameState, byQuestChanged) == 0x25D60);
static_assert(offsetof(SGameState, quests) == 0x25D62 &&
              offsetof(SGameState, abyFormation) == 0x266C2);
static_assert(offsetof(SGameState, quests) + sizeof(SQuestState) * MAX_QUEST == 0x266C2);
static_assert(offsetof(SGameState, abyChrByte) == 0x26702 &&
              offsetof(SGameState, awSCraftSel) == 0x26824);
static_assert(offsetof(SGameState, wLastQuest) == 0x26864 &&
              offsetof(SGameState, awPartner) == 0x26866);
static_assert(offsetof(SGameState, awNameIndex) == 0x26876);
static_assert(offsetof(SGameState, awRecordCounter) == 0x268B6 &&
              offsetof(SGameState, wBattles) == 0x268C2);
static_assert(offsetof(SGameState, wBattleCounter) == 0x268C4);
static_assert(offsetof(SGameState, awBattleResult) == 0x268C6 &&
              offsetof(SGameState, fish) == 0x268D0);
static_assert(offsetof(SGameState, byMonsterBase) == 0x27320 &&
              offsetof(SGameState, byMonsterCount) == 0x27321);
static_assert(offsetof(SGameState, dwMoneyBackup) == 0x27324 &&
              offsetof(SGameState, dwMedalsBackup) == 0x27328);
static_assert(offsetof(SGameState, adwSepithBackup) == 0x2732C);

// A save of the previous game of the series (195,776 bytes): the fields the carry-over reads.
struct SEbrChrStatus {
    WORD wLevel;
    BYTE aby2[10];
    DWORD dwExp;
    BYTE aby16[36];
};
static_assert(sizeof(SEbrChrStatus) == 52 && offsetof(SEbrChrStatus, dwExp) == 12);

struct SEbrGameState {
    BYTE aby0[0x0C];
    DWORD dwPlayTime; // ms
    BYTE aby10[8];
    BYTE abyScenarioFlags[544]; // flags 0-4351; byte 0xE5 bit 3: made after the last boss
    BYTE aby238[0x23E38 - 0x238];
    DWORD adwParty[4]; // the first four party slots, a value above 7 empty
    BYTE aby23E48[0x23E58 - 0x23E48];
    SEbrChrStatus status[8];
    BYTE aby23FF8[0x24C88 - 0x23FF8];
    SItemEntry items[MAX_ITEM_ENTRY];
    BYTE aby25C88[4];
    DWORD dwGuild0;
    BYTE aby25C90[0x25CAC - 0x25C90];
    SQuestState quests[EBR_QUEST_COUNT];
    BYTE aby2615C[0x26170 - 0x2615C];
    int32_t nChapter; // index into the previous game's chapter names
    int32_t nTown;
    BYTE aby26178[0x264F0 - 0x26178];
    DWORD dwGuild2;
    BYTE aby264F4[0x266B4 - 0x264F4];
    WORD awRecordCounter[5];
    BYTE aby266BE[2];
    WORD awThumbnail[THUMB_WIDTH * THUMB_HEIGHT]; // the file's last 38,400 bytes
};
static_assert(sizeof(SEbrGameState) == EBR_GAME_STATE_SIZE);
static_assert(offsetof(SEbrGameState, dwPlayTime) == 0x0C &&
              offsetof(SEbrGameState, abyScenarioFlags) == 0x18);
static_assert(offsetof(SEbrGameState, adwParty) == 0x23E38);
static_assert(offsetof(SEbrGameState, status) == 0x23E58 &&
              offsetof(SEbrGameState, items) == 0x24C88);
static_assert(offsetof(SEbrGameState, dwGuild0) == 0x25C8C &&
              offsetof(SEbrGameState, quests) == 0x25CAC);
static_assert(offsetof(SEbrGameState, nChapter) == 0x26170 &&
              offsetof(SEbrGameState, nTown) == 0x26174);
static_assert(offsetof(SEbrGameState, dwGuild2) == 0x264F0);
static_assert(offsetof(SEbrGameState, awRecordCounter) == 0x266B4 &&
              offsetof(SEbrGameState, awThumbnail) == 0x266C0);

// --- The blocks ---
extern SGameState g_GameState;       // live
extern SGameState g_GameStateView;   // a save read for the save and load screens' preview
extern SGameState g_GameStateBattle; // the copy taken at battle start
extern SGameState g_GameStateSpare;
extern SEbrGameState g_EbrGameState; // a save of the previous game, read for the carry-over
extern SActorRecord* g_pPlayerActor; // actor record of the controlled character

// Builds every block as at program start: zero, the script stores of every task emptied.
// Runs once before main; tests call it again to start clean.
void InitGameStateBlocks();
// Zeroes every block and the actor references (the blocks are static: nothing to free).
void ReleaseGameStateBlocks();
// The program-start form of one block.
void ConstructGameStateBlock(SGameState& gs);

// --- Actor references of the live block's character records (the side table) ---
// The actor record of character record chr (0-127) in g_GameState; null for other numbers or
// when none is set.
SActorRecord* GetChrActor(int chr);
// Links character record chr to actor record actor (null clears): side table and the record's
// 4-byte image.
void SetChrActor(int chr, SActorRecord* actor);
// After a load or a restored copy: every character record refers to the actor record of the
// same index. The records' 4-byte images are left as they were read.
void RebuildChrActorRefs();
// The 4-byte image written for actor record a (its offset in the block).
DWORD ActorRefImage(int actor);

// --- New game ---
void InitGameState();
void InitPartyDefaults();
void SetupPartyActors();

// --- Party order ---
void RemovePartyMember(DWORD id);
void SortPartyOrder();

// --- Flags ---
void SetScenarioFlag(WORD flag);
void ResetScenarioFlag(WORD flag);
bool IsScenarioFlagSet(WORD flag);
bool IsScenarioFlagSetIn(const SGameState& gs, WORD flag);
void SetRecipeLearned(WORD recipe);
bool IsRecipeLearned(WORD recipe);

// --- Carry-over ---
void CarryOverPrepare();
void CarryOverFromEbr();
void CarryOverFromClearData(SGameState* dst, const SGameState* src);

// --- Validation of a loaded block ---
// Checks the indices that a save can carry into the program: party ids, item ids and counts,
// equipment and quartz ids, the map id, the monster range and the script tasks. On failure
// false, and why (when not null) names the first bad field.
bool ValidateGameState(const SGameState& gs, char* why, size_t whySize);
