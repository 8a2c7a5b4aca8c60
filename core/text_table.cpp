/*
 * Loads the text tables one behind another into a single work area and hands out their start and
 * length. A loader moves a cursor through the area; the start of each table is noted on the way
 * and published in the global pointers once the last table has loaded. No lengths are stored: a
 * table ends where the next one starts, and g_pTblEnd closes the last. Before a load, and after a
 * failed one, the getters return null and 0.
 */
#include "core/text_table.h"
#include "core/debug_log.h"
#include "core/archive.h"
#include "core/work_area.h"

// The row order is the load order and must match ETextTable and s_apTable, because one index is
// used for all three. The file ids do not ascend, so sorting the rows by id would break that
// match.
const STextTableInfo g_TextTableInfo[TEXT_TABLE_COUNT] = {
    {"NAME", 0x220000, "T_NAME._DT"},         {"ITEM", 0x220001, "T_ITEM._DT"},
    {"ITEM2", 0x22000E, "T_ITEM2._DT"},       {"MAGIC", 0x220002, "T_MAGIC._DT"},
    {"BTLSET1", 0x220004, "T_BTSET1._DT"},    {"BTLSET2", 0x220025, "T_BTSET2._DT"},
    {"FACELIST", 0x220005, "T_FACE._DT"},     {"TOWN", 0x220006, "T_TOWN._DT"},
    {"QUEST0", 0x220007, "T_QUEST0._DT"},     {"QUEST1", 0x220023, "T_QUEST1._DT"},
    {"QUEST2", 0x220030, "T_QUEST2._DT"},     {"EXP", 0x22000D, "T_EXP._DT"},
    {"STATUS", 0x220008, "T_STATUS._DT"},     {"ORBTREE", 0x220010, "T_ORBTRE._DT"},
    {"SLTGET", 0x22000A, "T_SLTGET._DT"},     {"QUARTZ", 0x22000F, "T_QUARTZ._DT"},
    {"COOK2", 0x220011, "T_COOK2._DT"},       {"COOK", 0x220012, "T_COOK._DT"},
    {"MEMO", 0x220013, "T_MEMO._DT"},         {"MEMO1", 0x220024, "T_MEMO1._DT"},
    {"BGMTBL", 0x220014, "T_BGMTBL._DT"},     {"MAGQRT", 0x220015, "T_MAGQRT._DT"},
    {"GETCRAFTTBL", 0x22000B, "T_CRAFT._DT"}, {"BOOKLIST", 0x220016, "T_BOOK._DT"},
    {"SELIST", 0x220003, "T_SELIST._DT"},     {"WORLDMAP", 0x220020, "T_WMAP._DT"},
    {"T_CHAIN", 0x220022, "T_CHAIN._DT"},     {"T_FISH", 0x220021, "T_FISH._DT"},
};

BYTE* g_pTblNAME = nullptr;
BYTE* g_pTblITEM = nullptr;
BYTE* g_pTblITEM2 = nullptr;
BYTE* g_pTblMAGIC = nullptr;
BYTE* g_pTblBTLSET1 = nullptr;
BYTE* g_pTblBTLSET2 = nullptr;
BYTE* g_pTblFACELIST = nullptr;
BYTE* g_pTblTOWN = nullptr;
BYTE* g_pTblQUEST0 = nullptr;
BYTE* g_pTblQUEST1 = nullptr;
BYTE* g_pTblQUEST2 = nullptr;
BYTE* g_pTblEXP = nullptr;
BYTE* g_pTblSTATUS = nullptr;
BYTE* g_pTblORBTREE = nullptr;
BYTE* g_pTblSLTGET = nullptr;
BYTE* g_pTblQUARTZ = nullptr;
BYTE* g_pTblCOOK2 = nullptr;
BYTE* g_pTblCOOK = nullptr;
BYTE* g_pTblMEMO = nullptr;
BYTE* g_pTblMEMO1 = nullptr;
BYTE* g_pTblBGMTBL = nullptr;
BYTE* g_pTblMAGQRT = nullptr;
BYTE* g_pTblGETCRAFTTBL = nullptr;
BYTE* g_pTblBOOKLIST = nullptr;
BYTE* g_pTblSELIST = nullptr;
BYTE* g_pTblWORLDMAP = nullptr;
BYTE* g_pTblCHAIN = nullptr;
BYTE* g_pTblFISH = nullptr;
// Stands in as the next table's start when the length of TBL_FISH is computed.
BYTE* g_pTblEnd = nullptr;

namespace {

// Maps a table index to its global pointer. The extra last slot lets GetTextTable read entry table
// + 1 for the last table as well.
BYTE** const s_apTable[TEXT_TABLE_COUNT + 1] = {
    &g_pTblNAME,     &g_pTblITEM,     &g_pTblITEM2,       &g_pTblMAGIC,    &g_pTblBTLSET1,
    &g_pTblBTLSET2,  &g_pTblFACELIST, &g_pTblTOWN,        &g_pTblQUEST0,   &g_pTblQUEST1,
    &g_pTblQUEST2,   &g_pTblEXP,      &g_pTblSTATUS,      &g_pTblORBTREE,  &g_pTblSLTGET,
    &g_pTblQUARTZ,   &g_pTblCOOK2,    &g_pTblCOOK,        &g_pTblMEMO,     &g_pTblMEMO1,
    &g_pTblBGMTBL,   &g_pTblMAGQRT,   &g_pTblGETCRAFTTBL, &g_pTblBOOKLIST, &g_pTblSELIST,
    &g_pTblWORLDMAP, &g_pTblCHAIN,    &g_pTblFISH,        &g_pTblEnd,
};

} // namespace

// Clears the end pointer along with the table pointers. The bytes in the work area are neither
// freed nor wiped.
void ReleaseTextTables() {
    for (BYTE** p : s_apTable)
        *p = nullptr;
}

bool LoadTextTable() {
    return LoadTextTableFrom(LoadDataBZnext);
}

bool LoadTextTableFrom(TextTableLoader loader) {
    DebugLogPrintf("LoadTextTable\n");
    ReleaseTextTables();
    if (!g_pTextTable || !loader) return false;
    BYTE* const start = g_pTextTable;
    const BYTE* const end = g_pTextTable + TEXT_TABLE_SIZE;
    BYTE* cursor = start;
    // Starts are kept here until the whole load has succeeded, so a failure halfway leaves the
    // globals null even though part of the area has been overwritten.
    BYTE* at[TEXT_TABLE_COUNT];
    for (int i = 0; i < TEXT_TABLE_COUNT; ++i) {
        at[i] = cursor;
        // The room left in the area bounds the unpacking, so no table can overrun it.
        if (!loader(&cursor, g_TextTableInfo[i].fileId, end) || cursor < at[i] || cursor > end) {
            DebugLogPrintf("LoadTextTable ERROR [%s]\n", g_TextTableInfo[i].name);
            return false;
        }
        // The limit applies to the running total, not to a single table; a total of exactly
        // TEXT_TABLE_LIMIT still passes.
        if (static_cast<DWORD>(cursor - start) > TEXT_TABLE_LIMIT) {
            DebugLogPrintf("TextTable Size over ERROR [%s]\n", g_TextTableInfo[i].name);
            return false;
        }
    }
    // With tables of 100 and 50 bytes, the first three pointers become start, start + 100 and
    // start + 150, so table 1 has length 50.
    for (int i = 0; i < TEXT_TABLE_COUNT; ++i)
        *s_apTable[i] = at[i];
    g_pTblEnd = cursor;
    return true;
}

const BYTE* GetTextTable(int table, DWORD* size) {
    if (size) *size = 0;
    if (table < 0 || table >= TEXT_TABLE_COUNT) return nullptr;
    const BYTE* p = *s_apTable[table];
    const BYTE* next = *s_apTable[table + 1];
    // Equal pointers are valid: a table that unpacked to nothing gives a non-null start with size
    // 0.
    if (!p || !next || next < p) return nullptr;
    if (size) *size = static_cast<DWORD>(next - p);
    return p;
}

DWORD GetTextTableSize(int table) {
    DWORD n = 0;
    // A bad index or an unloaded table leaves n at 0, so the size alone does not tell these from
    // an empty table.
    GetTextTable(table, &n);
    return n;
}
