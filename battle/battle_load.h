// Battle data loading: the battle map and its hit grid, the units of both sides with their status
// data, motion scripts, chips, patterns and models, the battle textures, and the shared magic,
// item and control scripts; the same loaders rebuild the device-bound part after a lost device.
//
// Status data record (little-endian, packed, read front to back; every field and table is checked
// against the loaded size and a record that runs short is refused):
//   +0 uint32 motion script   +4 uint16 level   +6 uint32 HP max   +10 uint32 HP
//   +14 uint16 EP max  +16 EP  +18 CP max (at most 200)  +20 CP  +22 stat 7  +24 travel speed
//   +26 stat 6  +28 6 x uint16 stats 0-5  +40 status word (+0x2E)  +42 wParam2  +44 EXP
//   +46 wParam3  +48 AI type  +50 scale (thousandths)  +52 byDisp0  +53 wDisp1  +54 wDisp2
//   +55 unit flags  +57 unit flags 2  +59 display flags  +61 display flags 2 (all ORed in)
//   +63 wParam4  +65 AI class  +66 int32 radius  +70 3 x int32 display offset (thousandths)
//   +82 4 bytes abyDisp3  +86 uint32 symbol image  +90 dwParam6  +94 byParam7
//   +95 10 bytes abyParam8  +105 4 x int16 element rates  +113 7 sepith  +120 2 x uint16 drops
//   (0xffff = none)  +124 2 drop rates  +126 5 x uint16 equipment  +136 4 x uint16 quartz
//   +144 the attack entry (24 bytes)
//   +168 then: uint8 count + 24-byte entries, four times: arts (80 kept), crafts (10), S-crafts
//   (5), own crafts (16 kept; each 28 fixed bytes, a name of at most 31 characters and a text of
//   at most 255, zero-ended); 4 bytes (escape condition, rate, HP, byParam11); the unit name
//   and its description, zero-ended.
//   An own craft with a number and range kind 16 holds at its third parameter a signed offset
//   into the record of {uint32 n, n bytes}: the special range, copied into the unit.
#pragma once
#include "battle/battle.h"
#include "core/archive.h"
#include "platform/wintypes.h"

constexpr DWORD BT_STATUS_FIXED = 168; // bytes before the use tables
constexpr FILE_ID BT_MAGIC_SCRIPT = 0x300000;
constexpr FILE_ID BT_ITEM_SCRIPT = 0x3002C9;
constexpr FILE_ID BT_WIDE_STATUS = 0x300188; // fDispRate 60
constexpr int BT_MONSTER_ARCHIVE = 54;
constexpr int BT_MAP_HIT_ARCHIVE = 57;
constexpr int BT_SYSTEM_TEXTURES = 5;
constexpr int BT_TEXTURE_SIZE = 256;
constexpr int BT_SYMBOL_SIZE = 32;
constexpr DWORD BT_TEXTURE_BYTES = BT_TEXTURE_SIZE * BT_TEXTURE_SIZE * 2;
constexpr DWORD BT_SYMBOL_BYTES = BT_SYMBOL_SIZE * BT_SYMBOL_SIZE * 2;
constexpr int BT_SYMBOL_TEXTURE = 3;
constexpr int BT_FACE_TEXTURE = 6; // 6-9: faces of party slots 0-3
extern const FILE_ID g_BtSystemTexture[BT_SYSTEM_TEXTURES];
extern const int g_BtSystemTextureSlot[BT_SYSTEM_TEXTURES];

// Status data of slot parsed from a record of size bytes into the unit and display records (the
// unit is reset first); false (with a line in the debug log) when the record is damaged.
bool ParseStatusData(const BYTE* data, DWORD size, int slot);
// A map hit of size bytes (294: the block whole; 36: the bitmap form) into out; false for any
// other size.
bool ParseMapHit(const BYTE* data, DWORD size, SBtMapHit* out);
// Checks a loaded script image for the engine and the loaders (header, entry table, motion pairs
// and resource list inside the image); a motion script also needs its pairs.
bool CheckScriptImage(const BYTE* image, DWORD size, bool motion);

// "folder\\file", or a bare name that is both; false when either part does not fit.
bool SplitBattleMapName(const char* name, char* folder, size_t folderSize, char* file,
                        size_t fileSize);
// The battle map's geometry (the field's map loader: "<folder>\\<file>.x") and its objects.
bool LoadBattleMap(const char* name);
// A monster model by name: archive 54, or with loose files "monster\\<name>" under the data
// folder; a name with a folder or an unsafe character is refused. Null on failure.
bool LoadMonsterModel(const char* name, CObjFile** out);
void DestroyMonsterModel(CObjFile* model);
bool LoadSystemData();
bool SetupPartyUnits();
bool SetupGuestParty(const DWORD list[8]);
bool SetupEnemyUnits(const DWORD list[8], WORD flags);
bool LoadUnitStatus(FILE_ID id, int slot);
bool StatusDataLoad(FILE_ID id, int slot);
bool MotionInfoDataLoad(int slot, FILE_ID id);
bool LoadChrChipPtnData(int slot);
WORD LoadChipPtn(FILE_ID chip, FILE_ID pattern);
bool LoadSymbolTexture(FILE_ID id, int slot);
bool LoadMagicScp();
bool LoadControlScp();
// Everything the loaders hold: battle textures, map, chip cache.
void ReleaseBattleData();
// The chip pool base of a chip cache index (0xffff none).
int GetBtChipBase(WORD cacheIndex);
