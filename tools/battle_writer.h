// Writers of the battle's data files: status data records (with their use tables, own crafts and
// special ranges) and battle map hits (the 294-byte ".bmh" and the 36-byte bitmap form), from
// the record definitions the game reads with (battle/battle_load.h, battle/battle.h), and their
// readable sources.
#pragma once
#include "battle/battle.h"
#include "battle/battle_unit.h"
#include "tools/battle_text.h"
#include <cstdint>
#include <string>
#include <vector>

struct BtOwnCraftSource {
    SBtOwnCraft craft{};        // the 28 fixed bytes (awParam[2] is filled for a special range)
    std::string name;           // CP932, at most 31 bytes
    std::string help;           // CP932, at most 255 bytes
    std::vector<uint8_t> range; // special range data (range kind 16)
};

struct BtStatusSource {
    uint32_t motion = 0;
    SChrStatus status{}; // level, HP, EP, CP, EXP, stats and the word at +0x2E (wRng)
    uint16_t travelSpeed = 1000;
    uint16_t param2 = 0, param3 = 0, param4 = 0;
    uint16_t aiType = 0;
    uint16_t scale = 1000;
    uint8_t disp0 = 0, disp1 = 0, disp2 = 0;
    uint16_t flags = 0, flags2 = 0, dispFlags = 0, dispFlags2 = 0;
    uint8_t aiClass = 0;
    int32_t radius = 500;
    int32_t offset[3] = {};
    uint8_t disp3[4] = {};
    uint32_t symbol = 0;
    uint32_t param6 = 0;
    uint8_t param7 = 0;
    uint8_t param8[10] = {};
    int16_t elementRate[4] = {100, 100, 100, 100};
    uint8_t sepith[7] = {};
    uint16_t drop[2] = {0xFFFF, 0xFFFF};
    uint8_t dropRate[2] = {};
    uint16_t equip[5] = {};
    uint16_t quartz[4] = {};
    SBtActionEntry attack{};
    std::vector<SBtActionEntry> arts, crafts, scrafts;
    std::vector<BtOwnCraftSource> own;
    uint8_t escape[4] = {}; // condition, rate, HP, byParam11
    std::string name;       // CP932
    std::string note;       // CP932
};

// The record bytes; false (and why) when a table or text does not fit its field.
bool WriteBtStatus(const BtStatusSource& src, std::vector<uint8_t>& out, std::string* why);

// Status sources of a text: a "unit" line (key=name of the unit in the manifest, and the
// record's fields), then its "attack", "art", "craft", "scraft" and "own" lines. Fields:
//   unit key motion symbol level hpmax hp epmax ep cpmax cp exp str def ats adf dex agl mov spd
//        rng travel param2 param3 param4 ai scale disp=3 flags flags2 dispflags dispflags2
//        aiclass radius offset=3 disp3=4 param6 param7 param8=10 elements=4 sepith=7 drops=2
//        droprates=2 equip=5 quartz=4 escape=4 name note
//   attack|art|craft|scraft  cond chance target own anim=2 number cparam=2 tparam=2
//   own  number value bytes=4 params=10 name help range=<bytes>
struct BtStatusUnit {
    std::string key;
    BtStatusSource src;
};
bool ParseBtStatusSource(const std::string& text, std::vector<BtStatusUnit>& out, std::string* why);

// A map hit from 17 lines of 17 cells ('.' open, '#' or a digit 1-9 blocked), rows y = 0..16.
bool ParseMapHitText(const std::string& text, uint8_t cells[BATTLE_GRID_CELLS], std::string* why);
std::vector<uint8_t> MakeMapHitFile(const uint8_t cells[BATTLE_GRID_CELLS], uint16_t tag = 1);
// The 36-byte bitmap form: cells 0-287, one bit each (cell 288 cannot be stored).
std::vector<uint8_t> MakeMapHitBitmap(const uint8_t cells[BATTLE_GRID_CELLS]);
