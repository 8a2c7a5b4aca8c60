/*
 * Loads a battle's data and undoes the device side of it: status records into units, script images
 * into blocks, the map with its hit grid, and textures, chips and models. LoadBattleData empties
 * the chip cache, loads the map, then fills the party and enemy slots. Each unit goes through
 * StatusDataLoad, which parses the record and then loads its symbol, motion script, chips and
 * models. Files mostly pass through the one shared buffer g_pBuffWork, so a record must be used up
 * before the next load. ReleaseDeviceResources and RebuildDeviceResources drop and restore the
 * device side while units and script images stay in memory.
 */
#include "battle/battle_load.h"
#include "battle/break_map.h"
#include "battle/monster_algo.h"
#include "battle/passive.h"
#include "battle/scraft_chip.h"

#include "core/chip_pool.h"
#include "core/chr_status.h"
#include "core/data_tables.h"
#include "core/debug_log.h"
#include "core/game_state.h"
#include "core/globals.h"
#include "core/work_area.h"
#include "field/map_cache.h"
#include "field/pending.h"
#include "platform/files.h"
#include "render/obj_file.h"
#include "render/chip_texture.h"
#include "render/device_mngr.h"
#include "render/texture_cache.h"
#include <cstdio>
#include <cstring>

// Runs parallel to g_BtSystemTextureSlot: entry i is copied into the texture slot at the same
// index there. The last two ids are not in rising order, so 0x2F0004 lands in slot 4 and 0x2F0003
// in slot 5.
const FILE_ID g_BtSystemTexture[BT_SYSTEM_TEXTURES] = {0x2F0000, 0x2F0001, 0x2F0002, 0x2F0004,
                                                       0x2F0003};
const int g_BtSystemTextureSlot[BT_SYSTEM_TEXTURES] = {0, 1, 2, 4, 5};

namespace {

// An entry means something only below m_nChipCache. Resetting that count is enough to retire old
// entries, because GetBtChipBase tests it first.
int s_anChipBase[BATTLE_CHIP_CACHE]; // the pool base of each chip cache index

// Little-endian reads of a record, never past its end.
struct SReader {
    // The reader borrows the record, which must outlive it and stay unchanged while it is read.
    const BYTE* p;
    DWORD n;
    DWORD pos = 0;
    // Once false it stays false: later reads give zeros or leave their target alone, so a caller
    // can read many fields and test ok once at the end.
    bool ok = true;

    bool Need(DWORD k) {
        // The test compares with n - pos rather than adding pos + k, which could wrap for a large
        // k. The pos > n test comes first so that the subtraction cannot wrap either.
        if (!ok || pos > n || k > n - pos) ok = false;
        return ok;
    }
    BYTE U8() { return Need(1) ? p[pos++] : 0; }
    WORD U16() {
        if (!Need(2)) return 0;
        WORD v = ReadU16(p + pos);
        pos += 2;
        return v;
    }
    DWORD U32() {
        if (!Need(4)) return 0;
        DWORD v = ReadU32(p + pos);
        pos += 4;
        return v;
    }
    void Bytes(void* out, DWORD k) {
        if (!Need(k)) return;
        std::memcpy(out, p + pos, k);
        pos += k;
    }
    void Skip(DWORD k) {
        if (Need(k)) pos += k;
    }
    // A zero-ended text: at most outSize - 1 characters kept, the rest read past; false (and
    // the reader failed) without a terminator inside the record.
    void Text(char* out, size_t outSize) {
        if (!ok) return;
        DWORD end = pos;
        while (end < n && p[end] != 0)
            ++end;
        if (end >= n) {
            ok = false;
            return;
        }
        size_t len = end - pos;
        if (out && outSize) {
            // With outSize 4 the text "ABCDE" is kept as "ABC" and a zero.
            if (len > outSize - 1) len = outSize - 1;
            std::memcpy(out, p + pos, len);
            out[len] = '\0';
        }
        // The position moves by the full text length plus its terminator, even when the copy was
        // cut, so the next field starts in the right place.
        pos = end + 1;
    }
};

// Reads a count byte and then that many entries. Entries past the capacity are still read but not
// stored: with a count of 10 and a capacity of 8, ten are consumed and the first eight kept.
// Stopping at the capacity would leave the reader inside this table and misread all that follows.
void ReadEntries(SReader& r, SBtActionEntry* table, int capacity, const char* tooMany) {
    int count = r.U8();
    if (count > capacity) DebugLogPrintf("%s\n", tooMany);
    for (int i = 0; i < count && r.ok; ++i) {
        SBtActionEntry e;
        r.Bytes(&e, sizeof e);
        if (i < capacity) table[i] = e;
    }
}

// The result is false in all cases, so a parser can log and fail in one return statement.
bool Refuse(FILE_ID id, const char* why) {
    DebugLogPrintf("Battle: status data [%x] refused: %s\n", id, why);
    return false;
}

// Cuts the current values to their maxima. wCpMax is limited before wCp, so that wCp is measured
// against the reduced maximum.
void StoreStatus(SChrStatus& st) {
    if (st.dwHp >= st.dwHpMax) st.dwHp = st.dwHpMax;
    if (st.wEp >= st.wEpMax) st.wEp = st.wEpMax;
    if (st.wCpMax > CHR_CP_MAX) st.wCpMax = CHR_CP_MAX;
    if (st.wCp >= st.wCpMax) st.wCp = st.wCpMax;
}

// Creates the slot's texture on first use and hands back the same one afterwards; the format
// matters only at creation. Without a device the result is null, and callers then skip the copy
// without failing.
IDirect3DTexture8* BattleTexture(int slot, D3DFORMAT format) {
    IDirect3DTexture8*& t = g_Battle.m_apTexture[slot];
    if (!t && g_pD3DDevice)
        CreateTexture(BT_TEXTURE_SIZE, BT_TEXTURE_SIZE, 1, 0, format, D3DPOOL_MANAGED, &t);
    return t;
}

// chr must be 0 to 14, since it indexes kFace directly; LoadSystemData filters out higher ids. Two
// characters change face with progress: chr 1 gives 0x2F002F up to progress 6 and 0x2F0030 from 7
// on.
FILE_ID FaceFileId(int chr) {
    static const FILE_ID kFace[15] = {0x2F002E, 0x2F002F, 0x2F0008, 0x2F0009, 0x2F000A,
                                      0x2F000B, 0x2F000C, 0x2F000D, 0x2F0022, 0x2F0023,
                                      0x2F0024, 0x2F0025, 0x2F0026, 0x2F0027, 0x2F0028};
    DWORD progress = ReadU32(g_GameState.aby2537C);
    if (chr == 1 && progress > 6) return 0x2F0030;
    if (chr == 4 && progress > 8) return 0x2F0031;
    return kFace[chr];
}

} // namespace

// --- records ---

bool ParseStatusData(const BYTE* data, DWORD size, int slot) {
    SBtObjWork* u = GetBtlUnit(slot);
    if (!u || !data) return false;
    // The id is kept across the reset because StatusDataLoad sets it beforehand, and the refusal
    // messages and the fDispRate choice below need it.
    const FILE_ID id = u->dwStatusId;
    ResetUnit(slot);
    ResetDispWork(slot);
    u->dwStatusId = id;
    SBtDispWork& d = g_BtDispWork[slot];
    // The unit has already been reset here, so a refused record leaves no values of the slot's
    // former unit in place.
    if (size < BT_STATUS_FIXED) return Refuse(id, "shorter than its fixed part");
    SReader r{data, size};
    SChrStatus& st = u->stBase;
    // The reads from here to AttackUse follow the byte order of the record, not the order of the
    // struct. Moving, adding or dropping one shifts every later field.
    u->dwMotionId = r.U32();
    st.wLevel = r.U16();
    st.dwHpMax = r.U32();
    st.dwHp = r.U32();
    st.wEpMax = r.U16();
    st.wEp = r.U16();
    st.wCpMax = r.U16();
    st.wCp = r.U16();
    st.anStat[7] = static_cast<SHORT>(r.U16());
    u->wTravelSpeed = r.U16();
    st.anStat[6] = static_cast<SHORT>(r.U16());
    for (int i = 0; i < 6; ++i)
        st.anStat[i] = static_cast<SHORT>(r.U16());
    st.wRng = r.U16(); // the word after the stats
    u->wParam2 = r.U16();
    st.dwExp = r.U16();
    u->wParam3 = r.U16();
    u->wAIType = r.U16();
    // Lengths and scales are stored in thousandths: 1500 becomes 1.5.
    d.fScale = static_cast<float>(r.U16()) / 1000.0f;
    d.fScale2 = 1.0f;
    d.byDisp0 = r.U8();
    d.wDisp1 = r.U8();
    d.wDisp2 = r.U8();
    // The flags are added to what the reset left in place, not written over it.
    u->wFlags |= r.U16();
    u->wFlags2 |= r.U16();
    d.wDispFlags |= r.U16();
    d.wDispFlags2 |= r.U16();
    u->wParam4 = r.U16();
    u->byAIClass = r.U8();
    // The cast to a signed type keeps negative values: 0xFFFFFE0C is -500 and gives -0.5. A direct
    // conversion from DWORD would give a huge positive number.
    u->fRadius = static_cast<float>(static_cast<int32_t>(r.U32())) / 1000.0f;
    for (float& v : d.vOffset)
        v = static_cast<float>(static_cast<int32_t>(r.U32())) / 1000.0f;
    r.Bytes(d.abyDisp3, 4);
    u->dwSymbolTexId = r.U32();
    u->dwParam6 = r.U32();
    // The record's one 32-bit value without another reader: the conditions the unit resists.
    u->dwCondResist = u->dwParam6;
    u->byParam7 = r.U8();
    r.Bytes(u->abyParam8, 10);
    u->wParam12 = 100;
    for (SHORT& e : u->anElementRate)
        e = static_cast<SHORT>(r.U16());
    r.Bytes(u->abySepith, 7);
    for (WORD& drop : u->awDrop) {
        // 0xFFFF marks an empty drop in the record; units hold 0 for that.
        drop = r.U16();
        if (drop == 0xFFFF) drop = 0;
    }
    r.Bytes(u->abyDropRate, 2);
    for (WORD& e : u->awEquip)
        e = r.U16();
    // The record carries four quartz only. SetupPartyUnits later fills all seven for characters
    // that use the saved orbment.
    for (int i = 0; i < 4; ++i)
        u->awQuartz[i] = r.U16();
    r.Bytes(&u->AttackUse, sizeof u->AttackUse);
    StoreStatus(st);
    // The position must match exactly, so a change to the fixed reads above needs the same change
    // in BT_STATUS_FIXED, or every record is refused.
    if (!r.ok || r.pos != BT_STATUS_FIXED) return Refuse(id, "shorter than its fixed part");

    ReadEntries(r, u->aMagicUse, BT_ARTS_USE, "MS***** 魔法使用テーブルが多すぎます");
    ReadEntries(r, u->aCraftUse, BT_CRAFTS_USE, "MS***** 技使用テーブルが多すぎます");
    ReadEntries(r, u->aSCraftUse, BT_SCRAFTS_USE, "MS***** 必殺技使用テーブルが多すぎます");
    if (!r.ok) return Refuse(id, "a use table runs past the record");

    int crafts = r.U8();
    if (crafts > BT_OWN_CRAFTS) DebugLogPrintf("MS***** %d 魔法テーブルが多すぎます\n", crafts);
    for (int i = 0; i < crafts && r.ok; ++i) {
        SBtOwnCraft c{};
        // Only the leading BT_CRAFT_FIXED_BYTES come from the record; the rest of c keeps its
        // zeros. The two texts follow directly after them.
        r.Bytes(&c, BT_CRAFT_FIXED_BYTES);
        SBtOwnCraftText text{};
        r.Text(text.szName, sizeof text.szName);
        r.Text(text.szHelp, sizeof text.szHelp);
        if (!r.ok) break;
        // Surplus crafts are read and dropped, as in ReadEntries, so that the escape bytes and
        // names after the list are still found.
        if (i >= BT_OWN_CRAFTS) continue;
        u->aCraft[i] = c;
        u->aCraftText[i] = text;
        if (c.wAlgo == 0 || c.abyByte[1] != BT_RANGE_SPECIAL) continue;
        // For a special range this parameter is an offset from the start of the record, apart from
        // the reader's position. It is taken as signed, so 0x8000 and above count as negative and
        // are refused.
        int32_t at = static_cast<SHORT>(c.awParam[2]);
        if (at < 0 || static_cast<DWORD>(at) > size || size - static_cast<DWORD>(at) < 4)
            return Refuse(id, "a special range lies outside the record");
        // The range is a 32-bit length followed by that many bytes. In a record of 1000 bytes with
        // the offset at 900, the length may be at most 96.
        DWORD len = ReadU32(data + at);
        if (len > size - static_cast<DWORD>(at) - 4)
            return Refuse(id, "a special range runs past the record");
        if (!u->aSpecialRange[i].Assign(data + at + 4, len))
            return Refuse(id, "no memory for a special range");
    }
    if (!r.ok) return Refuse(id, "an own craft runs past the record");
    u->byEscapeCond = r.U8();
    u->byEscapeRate = r.U8();
    u->byEscapeHp = r.U8();
    u->byParam11 = r.U8();
    r.Text(d.szName, sizeof d.szName);
    r.Text(u->szNote, sizeof u->szNote);
    if (!r.ok) return Refuse(id, "the names run past the record");
    d.fDispRate = id == BT_WIDE_STATUS ? 60.0f : 40.0f;
    return true;
}

// Accepts a grid in two forms, told apart by exact size: a full image copied as it is, or a bitmap
// with one bit per cell. The output is cleared first, so it is all zeros after a failure.
bool ParseMapHit(const BYTE* data, DWORD size, SBtMapHit* out) {
    std::memset(out, 0, sizeof *out);
    if (!data) return false;
    if (size == BT_MAP_HIT_SIZE) {
        std::memcpy(out, data, BT_MAP_HIT_SIZE);
        return true;
    }
    if (size != BT_MAP_HIT_BITMAP_SIZE) return false;
    // Bits run from the lowest up within each byte: cell 10 is bit 2 of byte 1. Cells whose bit is
    // clear keep the zero from the memset.
    for (int b = 0; b < 8 * static_cast<int>(BT_MAP_HIT_BITMAP_SIZE); ++b)
        if (data[b / 8] & (1u << (b % 8))) out->abyCell[b] = 1;
    out->wTag = BT_MAP_HIT_BITMAP_TAG;
    out->wReserved = 0;
    return true;
}

// Checks that the header's offsets point inside the image before others follow them. Motion
// scripts also need the whole pair table, two bytes per pair, and a chip list that starts inside;
// the list itself is checked by LoadChrChipPtnData as it is walked.
bool CheckScriptImage(const BYTE* image, DWORD size, bool motion) {
    WORD table, pairs, res;
    if (!ReadBtScpHeader(image, size, &table, &pairs, &res)) return false;
    if (table < BT_SCRIPT_HEADER || static_cast<DWORD>(table) + 2 > size) return false;
    if (motion && static_cast<DWORD>(pairs) + 2 * BT_MOTION_PAIRS > size) return false;
    if (motion && res >= size) return false;
    return true;
}

// --- map ---

bool SplitBattleMapName(const char* name, char* folder, size_t folderSize, char* file,
                        size_t fileSize) {
    // Splits at the last backslash: "a\b\c" gives folder "a\b" and file "c". Without a backslash
    // both outputs are the whole name. A part that does not fit its buffer makes the result false,
    // because snprintf returns the length it wanted to write.
    if (!name) return false;
    const char* sep = std::strrchr(name, '\\');
    int n = sep ? static_cast<int>(sep - name) : static_cast<int>(std::strlen(name));
    return std::snprintf(folder, folderSize, "%.*s", n, name) < static_cast<int>(folderSize) &&
           std::snprintf(file, fileSize, "%s", sep ? sep + 1 : name) < static_cast<int>(fileSize);
}

// Only the geometry decides the result; the two object loads after it are not tested. Both path
// buffers are a little larger than the 64-byte parts, so the added backslash or ".x" always fits.
bool LoadBattleMap(const char* name) {
    char folder[64], file[64], folderPath[66], model[68];
    if (!SplitBattleMapName(name, folder, sizeof folder, file, sizeof file)) return false;
    std::snprintf(folderPath, sizeof folderPath, "%s\\", folder);
    std::snprintf(model, sizeof model, "%s.x", file);
    if (!LoadMapGeometry(folderPath, model)) return false;
    LoadMapObjects(file);
    LoadMapObjectsXFile();
    return true;
}

// --- models ---

bool LoadMonsterModel(const char* name, CObjFile** out) {
    *out = nullptr;
    // The name usually comes out of a script image, so it is checked before it becomes part of a
    // path. *out is already null at this point, also for a refused name.
    if (!name || !IsSafeGameName(name, false)) {
        DebugLogPrintf("Battle: monster model name refused [%s]\n", name ? name : "");
        return false;
    }
    if (g_bUseLib) return LoadXFile(name, out, false, false, 0, BT_MONSTER_ARCHIVE);
    char path[MAX_PATH];
    if (std::snprintf(path, sizeof path, "%smonster\\%s", g_szDataDir, name) >=
        static_cast<int>(sizeof path))
        return false;
    return LoadXFile(path, out, false, false, 0, -1);
}

// Takes over the model and deletes it. The caller must clear its own pointer, as
// ReleaseDeviceResources does.
void DestroyMonsterModel(CObjFile* model) {
    delete model;
}

// --- units ---

bool StatusDataLoad(FILE_ID id, int slot) {
    DebugLogPrintf("Battle: StatusDataLoad Chr[%d] [%x]\n", slot, id);
    if (!g_pBuffWork) return false;
    DWORD n = LoadDataBZ(g_pBuffWork, id, BUFF_WORK_SIZE);
    if (n == 0) return false;
    // Set before parsing, because ParseStatusData reads the id back from the unit.
    ChrWork[slot].dwStatusId = id;
    if (!ParseStatusData(g_pBuffWork, n, slot)) return false;
    SBtObjWork& u = ChrWork[slot];
    // This load overwrites g_pBuffWork, so it has to come after the record is parsed. A missing
    // symbol does not stop the motion data from being loaded, but the result is still false.
    bool ok = LoadSymbolTexture(u.dwSymbolTexId, slot);
    return MotionInfoDataLoad(slot, u.dwMotionId) && ok;
}

// Loads a unit that lives on its record alone, with the live status built from the base status. Id
// 0 means an empty entry and gives false without touching the slot.
bool LoadUnitStatus(FILE_ID id, int slot) {
    if (id == 0) return false;
    if (!StatusDataLoad(id, slot)) return false;
    SBtObjWork& u = ChrWork[slot];
    g_BtDispWork[slot].wDispFlags &= ~DISP_HIDDEN;
    u.wFlags &= ~UNIT_EMPTY;
    BuildBattleStatus(u.wChrId, &u.stLive, &u.stBase);
    return true;
}

bool SetupPartyUnits() {
    // Regular characters fill slots 0 to 3 and the others start at 4, whatever their position in
    // the party order. With a guest between two regular characters, these get slots 0 and 1 and
    // the guest slot 4.
    int nextLow = 0, nextHigh = 4;
    for (int k = 0; k < MAX_PARTY; ++k) {
        DWORD id = g_GameState.adwPartyOrder[k];
        if (id == 0xFF) break;
        DWORD key = id < 15 ? g_GameState.awNameIndex[id] : id;
        BYTE selector = 0;
        // The selector picks one of the name entry's status files; values above 1 fall back to
        // file 0.
        if (key < sizeof g_GameState.aby26722)
            selector = g_GameState.aby26722[key] > 1 ? 0 : g_GameState.aby26722[key];
        else
            DebugLogPrintf("Battle: name key %u of character %u is past the selectors\n", key, id);
        const SNameData* name = key <= 0xFFFF ? GetNameData(static_cast<int>(key)) : nullptr;
        FILE_ID file = name ? name->statusFile[selector] : 0;
        if (file == 0) continue;
        int slot;
        if ((id < 15 || id == 99) && selector == 0 && nextLow < 4)
            slot = nextLow++;
        else if (nextHigh < BT_PARTY_SLOTS)
            slot = nextHigh++;
        else
            continue;
        if (!StatusDataLoad(file, slot)) return false;
        SBtObjWork& u = ChrWork[slot];
        SBtDispWork& d = g_BtDispWork[slot];
        // The flags must follow StatusDataLoad, which resets the unit and takes flags from the
        // record.
        u.wFlags = static_cast<WORD>((u.wFlags | SIDE_PARTY) & ~UNIT_EMPTY);
        d.wDispFlags = static_cast<WORD>((d.wDispFlags | DISP_IN_USE) & ~DISP_HIDDEN);
        u.wChrId = static_cast<WORD>(id);
        if (id == 99) u.wAIType = 0xFF;
        if (id > 14) u.wFlags |= UNIT_GUEST;
        // The guest flag can also come from the record itself, so this test covers more than the
        // ids above 14.
        if (u.wFlags & UNIT_GUEST) {
            BuildBattleStatus(u.wChrId, &u.stLive, &u.stBase);
        } else {
            // From here on the saved game replaces what the record gave for equipment, quartz,
            // arts and crafts.
            std::memcpy(u.awEquip, g_GameState.awEquip[id], sizeof u.awEquip);
            for (int q = 0; q < 7; ++q)
                u.awQuartz[q] = g_GameState.orbment[id][q].wQuartz;
            std::memset(u.aMagicUse, 0, sizeof u.aMagicUse);
            for (int j = 0; j < BT_ARTS_USE; ++j) {
                const SArtEntry& a = g_GameState.arts[id][j];
                SBtActionEntry& e = u.aMagicUse[j];
                e.byOwn = a.byLearned;
                e.byAnim1 = 6;
                e.byAnim2 = 7;
                e.wNumber = a.wArt;
            }
            std::memset(u.aCraftUse, 0, sizeof u.aCraftUse);
            for (int j = 0; j < BT_CRAFTS_USE; ++j) {
                const SCraftEntry& c = g_GameState.crafts[id][j];
                SBtActionEntry& e = u.aCraftUse[j];
                e.byOwn = c.byLevel;
                // The motion entry follows the craft's position in the list, not its number: the
                // craft at index 3 uses entry 19. S-crafts below do the same from 26.
                e.byAnim2 = static_cast<BYTE>(16 + j);
                e.wNumber = c.wCraft;
            }
            std::memset(u.aSCraftUse, 0, sizeof u.aSCraftUse);
            for (int j = 0; j < BT_SCRAFTS_USE; ++j) {
                SBtActionEntry& e = u.aSCraftUse[j];
                e.byAnim2 = static_cast<BYTE>(26 + j);
                e.wNumber = g_GameState.awSCraft[id][j];
            }
            u.stLive = g_GameState.status[id];
            SetLevelStatus(&u.stBase, static_cast<int>(id), &u.stLive);
            u.stLive.dwStatus = 0;
            u.wParam2 = 10;
            u.wParam3 = 0;
            u.wAIType = g_GameState.abyChrByte[id];
            if (const char* s = GetNameStr(static_cast<int>(id)))
                std::snprintf(d.szName, sizeof d.szName, "%s", s);
            // The actor is found by party position k, while the name and status go by character
            // id.
            float scale = g_GameState.actor[k].vScale[0];
            d.fScale = scale > 0.0f ? scale : 1.0f;
            d.fScale2 = 1.0f;
        }
        // Members from the fifth position on are marked as guests only now, after the branch
        // above. One with a regular id therefore still has its saved equipment and status.
        if (k >= 4) {
            u.wFlags |= UNIT_GUEST;
            u.wAIType = 1;
        }
    }
    return true;
}

// Packs the party without gaps: an entry that is 0 or fails to load does not use up its slot, and
// the next one takes it. Such failures do not fail the set-up.
bool SetupGuestParty(const DWORD list[8]) {
    int slot = 0;
    for (int i = 0; i < 8 && slot < BT_PARTY_SLOTS; ++i) {
        if (!LoadUnitStatus(list[i], slot)) continue;
        ChrWork[slot].wFlags |= SIDE_PARTY;
        g_BtDispWork[slot].wDispFlags |= DISP_IN_USE;
        ++slot;
    }
    return true;
}

// Here the position in the list fixes the slot, so empty entries leave gaps. With
// BTLSET_FLAG_ENEMY_19_20 set, entries 6 and 7 go to the two template slots instead of the enemy
// row. An enemy that fails to load is released and the rest go on.
bool SetupEnemyUnits(const DWORD list[8], WORD flags) {
    int n = (flags & BTLSET_FLAG_ENEMY_19_20) ? 6 : 8;
    for (int i = 0; i < 8; ++i) {
        int slot = i < n ? BT_ENEMY_FIRST + i : (i == 6 ? BT_TEMPLATE_A : BT_TEMPLATE_B);
        if (i >= n && !(flags & BTLSET_FLAG_ENEMY_19_20)) break;
        if (list[i] == 0) continue;
        if (LoadUnitStatus(list[i], slot))
            ChrWork[slot].wFlags |= SIDE_ENEMY;
        else
            ReleaseUnit(slot);
    }
    return true;
}

bool MotionInfoDataLoad(int slot, FILE_ID id) {
    DebugLogPrintf("Battle: Data Load char [%d][%x]\n", slot, id);
    if (slot >= BT_DISP_UNITS) return true; // summon templates have no block of their own
    if (!g_Battle.LoadScriptImage(slot, id)) {
        DebugLogPrintf("Battle: MotionInfoDataLoad[%d] failed.\n", id);
        return false;
    }
    const SBtScpBlock& b = g_Battle.m_aBlock[slot];
    // LoadScriptImage made only the general header check; the motion tables are checked here,
    // before their offsets are used. Zeroing dwSize makes LoadChrChipPtnData turn the block down
    // later.
    if (!CheckScriptImage(b.abyImage, b.dwSize, true)) {
        DebugLogPrintf("Battle: MotionInfoDataLoad[%d] failed: damaged header.\n", id);
        g_Battle.m_aBlock[slot].dwSize = 0;
        return false;
    }
    WORD pairs = ReadU16(b.abyImage + 2);
    SBtDispWork& d = g_BtDispWork[slot];
    // The table alternates A and B bytes: pair 3 lies at pairs + 6 and pairs + 7.
    for (int i = 0; i < BT_MOTION_PAIRS; ++i) {
        d.abyMotionA[i] = b.abyImage[pairs + 2 * i];
        d.abyMotionB[i] = b.abyImage[pairs + 2 * i + 1];
    }
    return LoadChrChipPtnData(slot);
}

// Walks the list in the slot's script image: pairs of chip and pattern ids up to BT_CHIP_LIST_END,
// then zero-ended model names up to an empty one. It reads only the image kept in the block, so
// RebuildDeviceResources can run it again without loading the script.
bool LoadChrChipPtnData(int slot) {
    if (slot < 0 || slot >= BT_DISP_UNITS) return true;
    const SBtScpBlock& b = g_Battle.m_aBlock[slot];
    if (b.dwSize < BT_SCRIPT_HEADER) return false;
    DWORD at = ReadU16(b.abyImage + 4);
    SBtDispWork& d = g_BtDispWork[slot];
    for (int i = 0;; ++i) {
        if (at + 4 > b.dwSize) {
            DebugLogPrintf("Battle: chip list of unit %d runs past its script\n", slot);
            return false;
        }
        DWORD chip = ReadU32(b.abyImage + at);
        at += 4;
        if (chip == BT_CHIP_LIST_END) break;
        // The end mark is tested first, so a list of exactly BT_UNIT_CHIPS pairs passes as long as
        // the mark follows it.
        if (i >= BT_UNIT_CHIPS || at + 4 > b.dwSize) {
            DebugLogPrintf("Battle: chip list of unit %d is too long\n", slot);
            return false;
        }
        DWORD pattern = ReadU32(b.abyImage + at);
        at += 4;
        WORD index = LoadChipPtn(chip, pattern);
        if (index == 0xFFFF) return false;
        d.awChipIndex[i] = index;
    }
    int models = 0;
    for (;;) {
        DWORD end = at;
        while (end < b.dwSize && b.abyImage[end])
            ++end;
        if (end >= b.dwSize) {
            DebugLogPrintf("Battle: model names of unit %d run past its script\n", slot);
            return false;
        }
        if (end == at) break;
        if (models >= BT_UNIT_MODELS) break;
        char name[BT_SCRIPT_MODEL_NAME];
        size_t len = end - at;
        // An overlong name is cut for the load, while the walk still moves past its full length.
        if (len > sizeof name - 1) len = sizeof name - 1;
        std::memcpy(name, b.abyImage + at, len);
        name[len] = '\0';
        at = end + 1;
        DebugLogPrintf("Battle: Data Load xfile [%s]\n", name);
        CObjFile* model = nullptr;
        if (!LoadMonsterModel(name, &model)) return false;
        // The unit owns the model from here until ReleaseDeviceResources destroys it.
        d.apModel[models++] = model;
        d.wDispFlags2 |= DISP2_HAS_MODELS;
        d.byDisp1 = 0;
    }
    return true;
}

// Returns the cache index of a chip, loading it on first use, or 0xFFFF on failure. The search
// goes by chip id alone: units that share a chip share the index, and the pattern passed with a
// later request is not loaded.
WORD LoadChipPtn(FILE_ID chip, FILE_ID pattern) {
    CBattle& bt = g_Battle;
    for (int i = 0; i < bt.m_nChipCache; ++i)
        if (bt.m_adwChipCache[i] == chip) return static_cast<WORD>(i);
    // the cache is tested before the pools take the files, so that a refused chip takes no room
    if (bt.m_nChipCache >= BATTLE_CHIP_CACHE) {
        DebugLogPrintf("Battle: LoadChipPtn  Chip[%x] Ptn[%x]: ChipCacheRegist not enough. "
                       "%d/[%d]\n",
                       chip, pattern, bt.m_nChipCache, BATTLE_CHIP_CACHE);
        return 0xFFFF;
    }
    int base = LoadChrChip(chip, CHR_BASE_NEXT);
    int pbase = base < 0 ? -1 : LoadChrPat(pattern, CHR_BASE_NEXT);
    if (base < 0 || pbase < 0) {
        DebugLogPrintf("Battle: LoadChipPtn  Chip[%x] Ptn[%x]:Failed.\n", chip, pattern);
        return 0xFFFF;
    }
    // The base and id are stored before the count grows, and nothing is recorded when either file
    // fails.
    s_anChipBase[bt.m_nChipCache] = base;
    bt.m_adwChipCache[bt.m_nChipCache] = chip;
    return static_cast<WORD>(bt.m_nChipCache++);
}

int GetBtChipBase(WORD cacheIndex) {
    // An index with the BT_CHIP_SCRAFT bit carries the pool base in its other bits and skips the
    // cache. 0xFFFF has that bit too, so it is excluded first and ends as 0xFFFF below.
    if (cacheIndex != 0xFFFF && (cacheIndex & BT_CHIP_SCRAFT)) return cacheIndex & ~BT_CHIP_SCRAFT;
    return cacheIndex < g_Battle.m_nChipCache ? s_anChipBase[cacheIndex] : 0xFFFF;
}

bool LoadSymbolTexture(FILE_ID id, int slot) {
    DWORD n = g_pBuffWork ? LoadDataBZ(g_pBuffWork, id, BUFF_WORK_SIZE) : 0;
    if (n < BT_SYMBOL_BYTES) {
        DebugLogPrintf("Battle: LoadSymbolTexture[%d] failed.\n", id);
        return false;
    }
    if (IDirect3DTexture8* t = BattleTexture(BT_SYMBOL_TEXTURE, D3DFMT_A4R4G4B4)) {
        RECT src = {0, 0, BT_SYMBOL_SIZE, BT_SYMBOL_SIZE};
        // The symbols share one texture, eight to a row: slot 10 goes to column 2 of row 1.
        POINT dst = {(slot % 8) * BT_SYMBOL_SIZE, (slot / 8) * BT_SYMBOL_SIZE};
        CopyImageToTexture(reinterpret_cast<const uint16_t*>(g_pBuffWork), &src, BT_SYMBOL_SIZE, t,
                           &dst);
    }
    return true;
}

bool LoadSystemData() {
    RECT whole = {0, 0, BT_TEXTURE_SIZE, BT_TEXTURE_SIZE};
    POINT at = {0, 0};
    for (int i = 0; i < BT_SYSTEM_TEXTURES; ++i) {
        DWORD n = g_pBuffWork ? LoadDataBZ(g_pBuffWork, g_BtSystemTexture[i], BUFF_WORK_SIZE) : 0;
        // A short file fails the load, because the copy below reads a full texture from the
        // buffer.
        if (n < BT_TEXTURE_BYTES) {
            DebugLogWrite("Battle: LoadSystemData Failed. \n");
            return false;
        }
        if (IDirect3DTexture8* t = BattleTexture(g_BtSystemTextureSlot[i], D3DFMT_A4R4G4B4))
            CopyImageToTexture(reinterpret_cast<const uint16_t*>(g_pBuffWork), &whole,
                               BT_TEXTURE_SIZE, t, &at);
    }
    // Faces belong to the first four slots, each with its own texture at BT_FACE_TEXTURE + k. Ids
    // from 15 up have no entry in the face table and are passed over.
    for (int k = 0; k < 4; ++k) {
        const SBtObjWork& u = ChrWork[k];
        if (!IsUnitPresent(u)) continue;
        if (u.wChrId >= 15) continue;
        FILE_ID face = FaceFileId(u.wChrId);
        DWORD n = LoadDataBZ(g_pBuffWork, face, BUFF_WORK_SIZE);
        if (n < BT_TEXTURE_BYTES) {
            DebugLogPrintf("Battle: LoadFaceData Failed. chr[%d] data[%x] \n", u.wChrId, face);
            return false;
        }
        if (IDirect3DTexture8* t = BattleTexture(BT_FACE_TEXTURE + k, D3DFMT_A1R5G5B5))
            CopyImageToTexture(reinterpret_cast<const uint16_t*>(g_pBuffWork), &whole,
                               BT_TEXTURE_SIZE, t, &at);
    }
    return true;
}

bool LoadMagicScp() {
    if (!g_Battle.LoadScriptImage(BT_BLOCK_MAGIC, BT_MAGIC_SCRIPT)) {
        DebugLogPrintf("Battle: LoadMagicScp[%d] failed.\n", BT_MAGIC_SCRIPT);
        return false;
    }
    if (!g_Battle.LoadScriptImage(BT_BLOCK_ITEM, BT_ITEM_SCRIPT)) {
        DebugLogPrintf("Battle: LoadItemScp[%d] failed.\n", BT_ITEM_SCRIPT);
        return false;
    }
    return true;
}

bool LoadControlScp() {
    // A battle without a control script is normal and counts as success.
    if (g_Battle.m_dwControlId == 0) return true;
    DebugLogWrite("Battle: LoadControlScp ");
    if (!g_Battle.LoadScriptImage(BT_BLOCK_CONTROL, g_Battle.m_dwControlId)) {
        DebugLogWrite("failed.\n");
        return false;
    }
    DebugLogWrite("Success!\n");
    return true;
}

// Frees the textures and map objects and empties the chip cache. Unit models are not touched here;
// ReleaseDeviceResources destroys those.
void ReleaseBattleData() {
    for (auto& t : g_Battle.m_apTexture)
        if (t) FreeTexture(&t);
    g_Battle.m_nChipCache = 0;
    for (DWORD& c : g_Battle.m_adwChipCache)
        c = 0xFFFFFFFF;
    ReleaseMapObjects(0);
}

// --- CBattle ---

bool CBattle::LoadScriptImage(int block, FILE_ID id) {
    SBtScpBlock& b = m_aBlock[block];
    // The size stays 0 until the image has been accepted, so a failed load leaves a block that
    // reads as empty.
    b.dwSize = 0;
    DWORD n = LoadDataBZ(b.abyImage, id, BT_SCRIPT_SIZE);
    if (n == 0 || !CheckScriptImage(b.abyImage, n, false)) return false;
    b.dwSize = n;
    return true;
}

bool CBattle::LoadBattleMapHit(const char* folder, const char* name) {
    std::memset(&m_MapHit, 0, sizeof m_MapHit);
    std::memset(m_abyMapBounds, 0, sizeof m_abyMapBounds);
    DebugLogPrintf("CBattle::LoadBattleMapHit(%s.bmh) : ", name);
    // One byte more than the full form, since ParseMapHit goes by exact size and a longer file
    // should not pass for a full one.
    BYTE buf[BT_MAP_HIT_SIZE + 1];
    int n = -1;
    if (g_bUseLib) {
        char member[32];
        if (std::snprintf(member, sizeof member, "%s._MH", name) < static_cast<int>(sizeof member))
            n = LoadDataNameBZ(buf, BT_MAP_HIT_ARCHIVE, member, sizeof buf);
        if (n == 0) n = -1;
    } else {
        char path[MAX_PATH];
        if (std::snprintf(path, sizeof path, "map\\x-file\\%s\\%s.bmh", folder, name) <
            static_cast<int>(sizeof path))
            n = LoadLooseFile(buf, path, sizeof buf);
    }
    if (n <= 0 || !ParseMapHit(buf, static_cast<DWORD>(n), &m_MapHit)) {
        std::memset(&m_MapHit, 0, sizeof m_MapHit);
        DebugLogPrintf("Failed! (%d bytes)\n", n);
        return false;
    }
    DebugLogWrite("Success!\n");
    return true;
}

// Finds the box around all cells with value 0. The upper bounds are exclusive: free cells from x 3
// to 12 give 3 and 13. If no cell is free, the minima stay at BATTLE_GRID and the maxima at 0, an
// empty box.
void CBattle::CalcMapHitBounds() {
    int minX = BATTLE_GRID, maxX = 0, minY = BATTLE_GRID, maxY = 0;
    for (int y = 0; y < BATTLE_GRID; ++y)
        for (int x = 0; x < BATTLE_GRID; ++x) {
            if (m_MapHit.abyCell[y * BATTLE_GRID + x]) continue;
            if (x < minX) minX = x;
            if (x + 1 > maxX) maxX = x + 1;
            if (y < minY) minY = y;
            if (y + 1 > maxY) maxY = y + 1;
        }
    m_abyMapBounds[0] = static_cast<BYTE>(minX);
    m_abyMapBounds[1] = static_cast<BYTE>(maxX);
    m_abyMapBounds[2] = static_cast<BYTE>(minY);
    m_abyMapBounds[3] = static_cast<BYTE>(maxY);
}

BYTE CBattle::GetMapHitCell(int x, int y) const {
    // Everything outside the grid counts as blocked, so callers may probe neighbours of an edge
    // cell without testing the range.
    if (x < 0 || y < 0 || x >= BATTLE_GRID || y >= BATTLE_GRID) return 1;
    return m_MapHit.abyCell[y * BATTLE_GRID + x];
}

void CBattle::ClearRouteGrids() {
    std::memset(m_anRouteGrid, 0, sizeof m_anRouteGrid);
}

// Fills only the first route grid, with -3 for blocked cells and -4 for free ones. It needs the
// map hit to be loaded.
void CBattle::InitRouteCostGrid() {
    for (int i = 0; i < BATTLE_GRID_CELLS; ++i)
        m_anRouteGrid[0][i] = m_MapHit.abyCell[i] ? -3 : -4;
}

bool CBattle::LoadBattleData() {
    // The cache is emptied before any unit loads, or a chip id from an earlier battle could match
    // and give an old pool base.
    m_nChipCache = 0;
    for (DWORD& c : m_adwChipCache)
        c = 0xFFFFFFFF;
    const char* mapName = GetBtlSetStr(static_cast<int>(m_dwSetNo));
    char folder[64], file[64];
    if (!mapName || !SplitBattleMapName(mapName, folder, sizeof folder, file, sizeof file) ||
        !LoadBattleMap(mapName)) {
        DebugLogWrite("Battle: マップファイルを読み込みません。\n");
        return false;
    }
    if (!LoadBattleMapHit(folder, file)) {
        DebugLogPrintf("Battle: the map hit of [%s] cannot be loaded; the battle cannot start.\n",
                       mapName);
        return false;
    }
    CalcMapHitBounds();
    if (!BattleBreakMap_Init(file)) return false;

    WORD flags = 0;
    // Set numbers below BATTLE_SCRIPTED_SET use the player's own party and one of the set's
    // monster groups. The others bring both sides in their own record.
    if (m_dwSetNo < static_cast<DWORD>(BATTLE_SCRIPTED_SET)) {
        if (!SetupPartyUnits()) return false;
        const BYTE* rec = FindBtlSet(static_cast<int>(m_dwSetNo), nullptr);
        const SMonsterSet* set = rec ? GetMonsterSet(rec, m_byMonsterSet) : nullptr;
        if (!set) return false;
        flags = reinterpret_cast<const SBtlSetting*>(rec)->flags;
        DWORD enemies[8];
        std::memcpy(enemies, set->enemyFile, sizeof enemies);
        // The result is not tested: enemies that could not be loaded are simply absent.
        SetupEnemyUnits(enemies, flags);
    } else {
        const BYTE* rec = FindBtlSet2(static_cast<int>(m_dwSetNo), nullptr);
        if (!rec) return false;
        const SBtlSetting2* set = reinterpret_cast<const SBtlSetting2*>(rec);
        flags = set->flags;
        DWORD party[8], enemies[8];
        std::memcpy(party, set->partyFile, sizeof party);
        std::memcpy(enemies, set->enemyFile, sizeof enemies);
        if (!SetupGuestParty(party)) return false;
        SetupEnemyUnits(enemies, flags);
    }
    if (m_dwFlags & BATTLE_FLAG_FLED_WIN) m_dwFlags |= 0x4;
    if (!LoadControlScp()) return false;
    // Runs after both sides are set up, and before the debug values below overwrite stats 0 and 2
    // of the party.
    ApplyRateAccessories();
    if (g_wDebugFlags & 0x200)
        for (int k = 0; k < BT_PARTY_SLOTS; ++k)
            if (IsUnitPresent(ChrWork[k]))
                ChrWork[k].stLive.anStat[0] = ChrWork[k].stLive.anStat[2] = 5000;
    return true;
}

// Leaves the units, their status and the script blocks alone, because RebuildDeviceResources works
// from them.
void CBattle::ReleaseDeviceResources() {
    for (auto& t : m_apTexture)
        if (t) FreeTexture(&t);
    for (int i = 0; i < BT_DISP_UNITS; ++i) {
        if (!IsUnitPresent(ChrWork[i])) continue;
        for (auto& m : g_BtDispWork[i].apModel) {
            if (m) DestroyMonsterModel(m);
            m = nullptr;
        }
    }
    InitChrChipPatLoadNPL(true);
    ResetChrChipPool();
    BattleBreakMap_ReleaseDevice();
}

bool CBattle::RebuildDeviceResources() {
    // Outside a battle there is nothing to restore, which counts as success.
    if (!(g_GameState.dwState & GS_FLAG_IN_BATTLE)) return true;
    const char* mapName = GetBtlSetStr(static_cast<int>(m_dwSetNo));
    if (!mapName || !LoadBattleMap(mapName)) return false;
    if (!BattleBreakMap_Rebuild()) return false;
    for (int i = 0; i < BT_UNIT_COUNT; ++i)
        if (IsUnitPresent(ChrWork[i])) LoadSymbolTexture(ChrWork[i].dwSymbolTexId, i);
    if (!LoadSystemData()) return false;
    // Must come before the chip lists are walked again. The pool was reset on release, so a
    // surviving cache entry would match and point at a base that no longer holds its chip.
    m_nChipCache = 0;
    for (DWORD& c : m_adwChipCache)
        c = 0xFFFFFFFF;
    for (int i = 0; i < BT_DISP_UNITS; ++i)
        if (IsUnitPresent(ChrWork[i]) && !LoadChrChipPtnData(i)) return false;
    RebuildSCraftChip();
    RebuildMonsterLooks();
    return true;
}
