// Game data tables, read in place from the loaded text tables (core/text_table.h).
//
// Most tables begin with an index of uint16 offsets from the table start (record n at table +
// offset[n]); strings are stored in the table and referenced by uint16 offsets. Tables lie back
// to back, so records may sit at any address: every record type here is byte-packed.
//
// Every accessor checks its id against the table's index and the record against the table's
// end, and returns null (or the stated neutral value) when either fails or the tables are not
// loaded. A string is returned only when its terminator lies inside its table.
#pragma once
#include "core/text_table.h"
#include "platform/wintypes.h"
#include <cstddef>

#pragma pack(push, 1)

// NAME record (36 bytes; 15 of them are copied into the game state at a new game).
struct SNameData {
    uint16_t key;
    uint16_t w2;
    uint32_t chipFile[2];   // +4, +8
    uint32_t patFile[2];    // +12, +16
    uint32_t statusFile[2]; // +20, +24: battle status data, selector 0 and 1
    uint32_t dw28;
    uint16_t nameOfs; // +32
    uint16_t w34;
};
static_assert(sizeof(SNameData) == 36 && offsetof(SNameData, nameOfs) == 32);
static_assert(offsetof(SNameData, statusFile) == 20);

constexpr BYTE ITEM_FLAG_ON_DOWN = 0x20; // usable on a character who is down

// ITEM record (36 bytes).
struct SItemData {
    uint16_t id;
    uint8_t flags;
    uint8_t group; // equipment group 0-17
    uint8_t kind;  // 0 = no kind, 18 = quartz
    uint8_t effect1;
    uint8_t effect2; // quartz: the family
    uint8_t element; // 1-4, 0 none
    uint8_t b8;
    uint8_t slotLevel; // orbment slot level a quartz needs
    int16_t rng;
    int16_t epCut;   // EP-cost cut in percent (quartz 712-716)
    int16_t stat[8]; // STR DEF ATS ADF DEX AGL MOV SPD; [0], [1] effect 1's values, [2] effect 2's
    uint16_t maxCount;
    uint32_t price;
};
static_assert(sizeof(SItemData) == 36 && offsetof(SItemData, rng) == 10);
static_assert(offsetof(SItemData, stat) == 14 && offsetof(SItemData, maxCount) == 30);

// ITEM2 record: name and description.
struct SItemText {
    uint16_t nameOfs;
    uint16_t helpOfs;
};

constexpr BYTE MAGIC_FLAG_ON_DOWN = 0x20;

// MAGIC record (arts and crafts, 32 bytes).
struct SMagicData {
    uint16_t id;
    uint8_t flags;
    uint8_t b3;
    uint8_t b4;
    uint8_t target;
    uint8_t effect1;
    uint8_t effect2;
    uint8_t aby8[8];
    uint16_t epCost;
    int16_t sortKey;
    uint16_t effect1Value[2];
    uint16_t effect2Value[2];
    uint16_t nameOfs;
    uint16_t helpOfs;
};
static_assert(sizeof(SMagicData) == 32 && offsetof(SMagicData, epCost) == 16);
static_assert(offsetof(SMagicData, effect1Value) == 20 && offsetof(SMagicData, nameOfs) == 28);

// STATUS row (22 bytes): [1] HP max, [2] EP max, [3..10] STR..SPD.
struct SStatusRow {
    uint16_t v[11];
};
static_assert(sizeof(SStatusRow) == 22);
constexpr int STATUS_LEVEL_MIN = 35;
constexpr int STATUS_LEVEL_MAX = 100;
constexpr int STATUS_ROWS = STATUS_LEVEL_MAX - STATUS_LEVEL_MIN + 1;
constexpr int MAX_LEVEL = 100;

// QUARTZ record (32 bytes), index = item id - 600.
struct SQuartzData {
    uint16_t id;
    uint16_t element;   // 0-based
    uint16_t sepith[7]; // costs of sepith kinds 0-6
    uint16_t value[7];  // elemental values
};
static_assert(sizeof(SQuartzData) == 32 && offsetof(SQuartzData, value) == 18);
constexpr int QUARTZ_BASE_ID = 600;

// MAGQRT record (16 bytes): the elemental values an art needs.
struct SMagQrtData {
    uint16_t art; // 999 ends the list
    uint16_t need[7];
};
static_assert(sizeof(SMagQrtData) == 16);
constexpr int MAGQRT_MAX = 150;
constexpr WORD MAGQRT_END = 999;

// ORBTREE record: slot element restrictions (0 any, else element + 1) and the slot lines.
constexpr int ORBMENT_SLOTS = 7;
constexpr int ORBTREE_MAX_LINES = 7;
struct SOrbTreeData {
    uint8_t slotElement[ORBMENT_SLOTS];
    uint8_t b7;
    uint8_t b8;
    uint8_t lineCount;
    uint8_t line[ORBTREE_MAX_LINES][8]; // slot numbers, 255 ends a line
};
static_assert(offsetof(SOrbTreeData, lineCount) == 9 && offsetof(SOrbTreeData, line) == 10);

// SLTGET record (364 bytes): per slot a 52-byte block; EP gained by slot level L (1-3) at
// 52 slot + 16 (L - 1) + 6.
struct SSltGetData {
    uint16_t w[7][26];
};
static_assert(sizeof(SSltGetData) == 364);

// COOK2 record (46 bytes).
struct SCookData {
    uint16_t w0;
    struct {
        uint16_t item;
        uint16_t count;
    } ingredient[8];
    int8_t flags; // negative: no recipe
    uint8_t b35;
    uint16_t item; // the dish; using it teaches the recipe
    uint16_t w38;
    uint16_t hp;
    uint16_t nameOfs;
    uint16_t helpOfs;
};
static_assert(sizeof(SCookData) == 46 && offsetof(SCookData, item) == 36);
static_assert(offsetof(SCookData, nameOfs) == 42);
constexpr int RECIPE_COUNT = 100;
constexpr WORD RECIPE_BOOK_ITEM = 525;

// MEMO record.
struct SMemoData {
    uint16_t w0;
    uint16_t flag; // scenario flag
    uint16_t textOfs;
};
static_assert(sizeof(SMemoData) == 6);

// QUEST record (54 bytes).
struct SQuestData {
    uint16_t number; // 999 ends a table
    uint16_t w2;
    uint16_t group;
    uint16_t order;
    uint16_t bp;
    uint16_t mira;
    uint16_t deadline[3];
    uint16_t titleOfs;
    uint16_t textOfs;
    uint16_t progressOfs[16];
};
static_assert(sizeof(SQuestData) == 54 && offsetof(SQuestData, titleOfs) == 18);

// GETCRAFTTBL entry: a craft learned at a level; the list ends with 0xFFFF.
struct SCraftGet {
    uint16_t level;
    uint16_t craft;
};
constexpr int CRAFTGET_MAX = 32;

// BOOKLIST record (12 bytes), ended by key -1.
struct SBookData {
    int32_t key; // the book item
    uint32_t fileId;
    uint32_t textIndex;
};
static_assert(sizeof(SBookData) == 12);

// Battle setting of BTLSET1 (keys below 10000).
constexpr int MONSTER_SET_COUNT = 4;
struct SMonsterSet {
    uint32_t enemyFile[8];
    uint16_t placeOfs[2]; // normal and back-attack placement lists (from the table start)
    uint32_t music;
    uint16_t w40[2];
    uint16_t extraOfs; // +44
    uint16_t w46;
};
static_assert(sizeof(SMonsterSet) == 48 && offsetof(SMonsterSet, music) == 36);
static_assert(offsetof(SMonsterSet, extraOfs) == 44);
struct SBtlSetting {
    uint16_t key;
    uint16_t flags;  // 0x04: the symbol does not fade with distance
    uint16_t radius; // thousandths
    uint16_t viewAngle;
    uint16_t moveType;
    uint16_t infoOfs; // +10
    uint8_t weight[MONSTER_SET_COUNT];
    SMonsterSet set[MONSTER_SET_COUNT];
};
static_assert(sizeof(SBtlSetting) == 16 + 4 * 48 && offsetof(SBtlSetting, set) == 16);
// Battle setting of BTLSET2 (keys 10000 and above).
struct SBtlSetting2 {
    uint16_t key;
    uint16_t flags;
    uint16_t infoOfs; // +4
    uint16_t w6;
    uint32_t partyFile[8];
    uint32_t enemyFile[8];
    uint32_t music;
};
static_assert(sizeof(SBtlSetting2) == 76 && offsetof(SBtlSetting2, music) == 0x48);
// The info sub-record of a battle setting.
struct SBtlSetInfo {
    uint8_t b0;
    uint8_t clearColour; // 0 black, 1 white
    uint16_t nameOfs;    // battle map name
};
constexpr WORD BTLSET_END = 0xFFFF;
constexpr WORD BTLSET2_FIRST_KEY = 10000;

// T_CHAIN combination record (24 bytes).
struct SChainData {
    uint16_t first;
    uint16_t member[4]; // 255 none
    uint8_t magicByte;
    uint8_t b11;
    uint16_t value[2];
    uint16_t lineOfs[4];
};
static_assert(sizeof(SChainData) == 24 && offsetof(SChainData, lineOfs) == 16);
struct SChainLine {
    uint16_t textOfs;
    uint16_t waitMs;
    uint16_t voice;
};

// T_FISH records.
struct SFishData { // 60 bytes
    uint16_t w0;
    uint16_t textOfs;
    uint16_t item;
    uint16_t biteMs;
    uint16_t minSize;
    uint16_t maxSize;
    struct {
        uint16_t threshold;
        uint16_t item;
        uint16_t count;
        uint16_t w6;
    } band[6];
};
static_assert(sizeof(SFishData) == 60);
struct SFishBait { // 44 bytes
    uint16_t end;  // 0xFF ends the list
    uint16_t item;
    struct {
        uint16_t fish;
        uint16_t weight;
    } catchable[10];
};
static_assert(sizeof(SFishBait) == 44);
struct SFishRod { // 64 bytes
    uint16_t w0;
    uint16_t biteMs;
    uint16_t bait[30];
};
static_assert(sizeof(SFishRod) == 64);
struct SFishSpot { // 20 bytes
    uint16_t w0;
    uint16_t town;
    uint16_t fish[8]; // fish number + 950, 0 none
};
static_assert(sizeof(SFishSpot) == 20);
constexpr WORD FISH_BAIT_END = 0xFF;

#pragma pack(pop)

// --- Helpers over any loaded table ---

// Little-endian reads at any address.
inline WORD ReadU16(const void* p) {
    const BYTE* b = static_cast<const BYTE*>(p);
    return static_cast<WORD>(b[0] | b[1] << 8);
}
inline DWORD ReadU32(const void* p) {
    const BYTE* b = static_cast<const BYTE*>(p);
    return static_cast<DWORD>(b[0] | b[1] << 8 | b[2] << 16) | static_cast<DWORD>(b[3]) << 24;
}
// Number of entries in the table's leading offset index: it ends where the lowest non-zero
// offset points (0 while the table is not loaded).
int GetTableIndexCount(int table);
// Record n of an indexed table when it and `bytes` bytes of it lie inside the table past the
// index; null otherwise.
const BYTE* GetIndexedRecord(int table, int n, DWORD bytes);
// table + offset when `bytes` bytes fit inside the table.
const BYTE* GetTableBytes(int table, DWORD offset, DWORD bytes);
// The string at table + offset when its terminator lies inside the table; null otherwise.
const char* GetTableString(int table, DWORD offset);

// --- Accessors ---

const SNameData* GetNameData(int key, BYTE list = 0);
const char* GetNameStr(int key, BYTE list = 0);

const SMagicData* GetMagicData(int id);
const char* GetMagicName(int id);
const char* GetMagicHelp(int id);

const SItemData* GetItemData(int id);
const char* GetItemName(int id);
const char* GetItemHelp(int id);

// BTLSET1's list, then BTLSET2's first list; base (may be null) gets the table holding it.
const BYTE* FindBtlSet(int key, const BYTE** base);
// BTLSET2's second list; "Not find btlset\n" to the log when absent.
const BYTE* FindBtlSet2(int key, const BYTE** base);
const SMonsterSet* GetMonsterSet(const BYTE* btlSet, int n);
// {x byte, y byte, int16 facing} of entry c of list i (0 normal, 1 back attack) of set n; 0
// when missing.
DWORD GetMonsterSetPlacement(int key, int n, int i, int c);
const SBtlSetInfo* GetBtlSetInfo(int key);
const char* GetBtlSetStr(int key);
const BYTE* GetMonsterSetExtra(int key, int n);

const char* GetTownData(int n);

const BYTE* GetQuestTable(int quest);
const SQuestData* GetQuestData(int quest);
const char* GetQuestTitle(int quest);
const char* GetQuestText(int quest);
const char* GetQuestStr(int quest, DWORD offset);

// EXP total of a level (levels above 100 read 100); 0 without the table.
DWORD GetLevelExp(int level);
// STATUS row of character 0-14 at the level clamped to 35..100.
const SStatusRow* GetStatusData(int chr, int level);
// A number past the end of the index (or negative) reads record 0.
const SOrbTreeData* GetOrbmentTreeData(int n);
inline int OrbmentTreeIndex(int chr) {
    return chr;
}
const SMagQrtData* GetMagQrtData(int n);
const SSltGetData* GetSltGetData(int chr);
const SQuartzData* GetQuartzData(int n);

const SCookData* GetCookData(int recipe);
const char* GetCookName(int recipe);
const char* GetCookHelp(int recipe);

// MEMO1 is read while g_bAltMemo is set.
extern BYTE g_bAltMemo;
const SMemoData* GetMemoData(int n);
const char* GetMemoStr(int n);

// The crafts character 0-31 learns; the list (ended by 0xFFFF) lies inside the table.
const SCraftGet* GetCraftGet(int chr);
const SBookData* GetBookData(int key);

const SChainLine* GetChainEntry(const SChainData* chain, int n);
WORD GetChainMember(const SChainData* chain, int n);
const BYTE* GetChainFirst(const SChainData* chain);
const BYTE* GetChainRow(int row, int column, int selector);

const SFishSpot* GetFishSpotData(int n);
const SFishData* GetFishData(int n);
const char* GetFishName(int n);
WORD GetFishKind(int n); // 0 when there is no such fish
const SFishBait* FindFishKeyData(int key);
const SFishRod* GetFishExtData(int n);

// --- Fish records of the game state (30 of them) ---

// With apply: place bit b (< 64) set, the counter of catch tag t (< 50) raised (up to 255), t
// moved to the front of the 16 recent tags, the largest size kept. Fish numbers outside 0-29
// change nothing.
void SetFishRecord(int fish, WORD size, int placeBit, BYTE tag, bool apply);
// Bytes 0-75 of every fish record cleared (new game).
void ClearFishRecords();
