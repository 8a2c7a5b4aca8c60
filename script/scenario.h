// Scenario files ("._SN": header, entry records, people, monster symbols, event areas, actor
// triggers, names and byte code) and ".ent" event-area files, as stored: little-endian, packed.
// kt4tool's assembler writes them from these same records.
#pragma once
#include "platform/wintypes.h"
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct SScpHeader {
    char szMapFolder[10];
    char szMapModel[16];
    WORD wBgm; // 0 silence
    BYTE byItemEventScript;
    BYTE byPad29;
    WORD wItemEventFunction; // 0xFFFF none
    DWORD adwScriptFile[8];  // [0] the file itself (not read); 0xFFFFFFFF none
    WORD w64;
    WORD wChipOffset, wChipCount;
    WORD wPatOffset, wPatCount;
    WORD wNpcOffset, wNpcCount;
    WORD wMonsterOffset, wMonsterCount;
    WORD wAreaOffset, wAreaCount;
    WORD wTriggerOffset, wTriggerCount;
    WORD wNameOffset;
    BYTE aby92[4];
    WORD wFunctionOffset, wFunctionCount;
};
static_assert(sizeof(SScpHeader) == 100);
static_assert(offsetof(SScpHeader, wBgm) == 26 && offsetof(SScpHeader, wItemEventFunction) == 30);
static_assert(offsetof(SScpHeader, adwScriptFile) == 32 && offsetof(SScpHeader, wChipOffset) == 66);
static_assert(offsetof(SScpHeader, wNpcCount) == 76 && offsetof(SScpHeader, wMonsterCount) == 80);
static_assert(offsetof(SScpHeader, wTriggerCount) == 88 && offsetof(SScpHeader, wNameOffset) == 90);
static_assert(offsetof(SScpHeader, wFunctionOffset) == 96);

struct SScpEntry {
    int32_t anPos[3]; // thousandths
    WORD w12;
    WORD wDirection;
    int32_t anEyeOffset[3];
    int32_t anTarget[3]; // with flag 0x40
    int32_t nZoom;
    int32_t nFov; // thousandths of a degree... as stored
    WORD wYaw;
    int16_t nYawMin, nYawMax;
    WORD wNorth;
    WORD wFlags; // SCP_ENTRY_*
    WORD wTownName;
    BYTE byInitScript;
    BYTE byPad61;
    WORD wInitFunction;
    BYTE byReinitScript;
    BYTE byPad65;
    WORD wReinitFunction;
};
static_assert(sizeof(SScpEntry) == 68);
static_assert(offsetof(SScpEntry, anEyeOffset) == 16 && offsetof(SScpEntry, nZoom) == 40);
static_assert(offsetof(SScpEntry, wYaw) == 48 && offsetof(SScpEntry, wNorth) == 54);
static_assert(offsetof(SScpEntry, wFlags) == 56 && offsetof(SScpEntry, byInitScript) == 60);
static_assert(offsetof(SScpEntry, wReinitFunction) == 66);
constexpr WORD SCP_ENTRY_TOWN_NAME = 0x08;
constexpr WORD SCP_ENTRY_LOCK_YAW = 0x10;
constexpr WORD SCP_ENTRY_TARGET = 0x40;
constexpr WORD SCP_ENTRY_NORTH_RELATIVE = 0x80;
constexpr int SCP_MAX_ENTRY = 100;

struct SScpNpc {
    int32_t anPos[3];
    WORD wDirection;
    WORD wActor28;
    WORD w16;
    WORD wSpeed;
    WORD wChip; // + 64
    WORD wFlags;
    int16_t nInitScript, nInitFunction; // -1 none
    WORD wTalkScript, wTalkFunction;
};
static_assert(sizeof(SScpNpc) == 32 && offsetof(SScpNpc, wFlags) == 22);
static_assert(offsetof(SScpNpc, wTalkScript) == 28);

struct SScpMonster {
    int32_t anPos[3];
    WORD wDirection;
    WORD wChip;
    WORD wFlags;
    int16_t nInitScript, nInitFunction;
    WORD wBattleSet;
    WORD wWinFlag; // 0xFFFF none
    WORD w26;
};
static_assert(sizeof(SScpMonster) == 28 && offsetof(SScpMonster, wBattleSet) == 22);

struct SScpEventArea {
    int32_t anBox[6]; // x1 y1 z1 x2 y2 z2 in thousandths; floats once loaded
    WORD wFlags;      // 0x01 global task, 0x40 cylinder, 0x80 disabled
    BYTE byScript;
    BYTE byPad27;
    WORD wFunction;
    WORD w30;
};
static_assert(sizeof(SScpEventArea) == 32 && offsetof(SScpEventArea, wFunction) == 28);
constexpr WORD SCP_AREA_GLOBAL = 0x01;
constexpr WORD SCP_AREA_CYLINDER = 0x40;
constexpr WORD SCP_AREA_DISABLED = 0x80;

// The position stays at +16, where the scenario file's record puts it (the file format owns the
// record; the event code's own description of the trigger differs).
struct SScpActorTrigger {
    BYTE aby0[16];
    int32_t anPos[3];
    WORD wFlags; // bit 0 disabled
    BYTE byScript;
    BYTE byPad31;
    WORD wFunction;
    WORD w34;
};
static_assert(sizeof(SScpActorTrigger) == 36 && offsetof(SScpActorTrigger, wFlags) == 28);

// One area of a ".ent" file.
struct SEntArea {
    BYTE aby0[16];
    float vMin[3];
    float vMax[3];
    float vArrival[3];
    WORD wDirection; // 0, 90, 180, 270, 360
    WORD wFade;
    WORD wFlags; // ENT_AREA_*
    WORD wNorth;
    BYTE aby60[32];
    DWORD dwTargetFile;
    WORD wTargetEntry; // 100 is added when the area fires
    WORD w98;
    float vEyeOffset[3];
    float fYaw;
    float fZoom;
    float fFov;
    float vTarget[3];
    WORD wYawMin, wYawMax;
    WORD wTownName;
    WORD w142;
};
static_assert(sizeof(SEntArea) == 144);
static_assert(offsetof(SEntArea, vMin) == 16 && offsetof(SEntArea, vArrival) == 40);
static_assert(offsetof(SEntArea, wDirection) == 52 && offsetof(SEntArea, wNorth) == 58);
static_assert(offsetof(SEntArea, dwTargetFile) == 92 && offsetof(SEntArea, wTargetEntry) == 96);
static_assert(offsetof(SEntArea, vEyeOffset) == 100 && offsetof(SEntArea, fYaw) == 112);
static_assert(offsetof(SEntArea, vTarget) == 124 && offsetof(SEntArea, wYawMin) == 136);
static_assert(offsetof(SEntArea, wTownName) == 140);
#pragma pack(pop)

constexpr WORD ENT_AREA_DISABLED = 0x0001;
constexpr WORD ENT_AREA_NO_WALK_OUT = 0x1000;
constexpr WORD ENT_AREA_KEEP_CHARACTERS = 0x2000;
constexpr int MAX_ENT_AREA = 64;
constexpr int ENT_ENTRY_BASE = 100;
constexpr int ENT_ARCHIVE = 0x32;
constexpr char SCP_NAME_TABLE_TAG[] = "@FileName";

extern SEntArea g_EntAreas[MAX_ENT_AREA];
void ClearEntAreas();

// Checks a scenario image of size bytes (the whole file as unpacked): every offset and count of
// the header inside it, the tables inside the buffer, function offsets inside it. False (and
// why, when not null) on the first fault. A sub-script is read for its function table only.
bool ValidateScenario(const BYTE* image, size_t size, char* why, size_t whySize,
                      bool functionsOnly = false);
// Reads a ".ent" image into g_EntAreas; the count it took, -1 when the file is refused.
int ParseEntFile(const BYTE* image, size_t size);
// The map model's name up to its extension, bounded: false when it is empty or not a plain
// name (a path separator or "..").
bool GetMapBaseName(const SScpHeader* header, char* out, size_t outSize);

// The first character record of the monster symbols (8 + people), kept in the game state.
BYTE GetMonsterChrBase();
extern int g_nActors; // field actors: the party, the people and the monster symbols
