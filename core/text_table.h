// The 28 text tables of archive 0x22: unpacked back to back into the texttable work area at
// start-up, one pointer per table and an end pointer. The accessors of core/data_tables.h read
// the records in place.
#pragma once
#include "core/archive.h"
#include "platform/wintypes.h"

// Tables in load order.
enum ETextTable {
    TBL_NAME,
    TBL_ITEM,
    TBL_ITEM2,
    TBL_MAGIC,
    TBL_BTLSET1,
    TBL_BTLSET2,
    TBL_FACELIST,
    TBL_TOWN,
    TBL_QUEST0,
    TBL_QUEST1,
    TBL_QUEST2,
    TBL_EXP,
    TBL_STATUS,
    TBL_ORBTREE,
    TBL_SLTGET,
    TBL_QUARTZ,
    TBL_COOK2,
    TBL_COOK,
    TBL_MEMO,
    TBL_MEMO1,
    TBL_BGMTBL,
    TBL_MAGQRT,
    TBL_GETCRAFTTBL,
    TBL_BOOKLIST,
    TBL_SELIST,
    TBL_WORLDMAP,
    TBL_CHAIN,
    TBL_FISH,
    TEXT_TABLE_COUNT
};

struct STextTableInfo {
    const char* name;   // as the load traces name it ("NAME", "T_CHAIN")
    FILE_ID fileId;     // member of archive 0x22
    const char* member; // 8.3 member name the sample archive stores it under
};
extern const STextTableInfo g_TextTableInfo[TEXT_TABLE_COUNT];

// The loaded tables together may take at most this much of the texttable area.
constexpr DWORD TEXT_TABLE_LIMIT = 0x75000;

extern BYTE* g_pTblNAME;
extern BYTE* g_pTblITEM;
extern BYTE* g_pTblITEM2;
extern BYTE* g_pTblMAGIC;
extern BYTE* g_pTblBTLSET1;
extern BYTE* g_pTblBTLSET2;
extern BYTE* g_pTblFACELIST;
extern BYTE* g_pTblTOWN;
extern BYTE* g_pTblQUEST0;
extern BYTE* g_pTblQUEST1;
extern BYTE* g_pTblQUEST2;
extern BYTE* g_pTblEXP;
extern BYTE* g_pTblSTATUS;
extern BYTE* g_pTblORBTREE;
extern BYTE* g_pTblSLTGET;
extern BYTE* g_pTblQUARTZ;
extern BYTE* g_pTblCOOK2;
extern BYTE* g_pTblCOOK;
extern BYTE* g_pTblMEMO;
extern BYTE* g_pTblMEMO1;
extern BYTE* g_pTblBGMTBL;
extern BYTE* g_pTblMAGQRT;
extern BYTE* g_pTblGETCRAFTTBL;
extern BYTE* g_pTblBOOKLIST;
extern BYTE* g_pTblSELIST;
extern BYTE* g_pTblWORLDMAP;
extern BYTE* g_pTblCHAIN;
extern BYTE* g_pTblFISH;
extern BYTE* g_pTblEnd; // end of the last table

// Unpacks member `id` at *cursor, never past end, and advances the cursor past the output.
using TextTableLoader = bool (*)(BYTE** cursor, FILE_ID id, const BYTE* end);

// Loads the 28 tables in order into the texttable area (g_pTextTable, TEXT_TABLE_SIZE bytes),
// each unpacked with the room left in the area as its limit. False, with a trace naming the
// table, when one cannot be loaded or the tables pass TEXT_TABLE_LIMIT; the tables stay unset.
bool LoadTextTable();
// The same with another member source (tests, tools).
bool LoadTextTableFrom(TextTableLoader loader);
// Every table pointer null (nothing loaded).
void ReleaseTextTables();

// Start and byte length of a loaded table; null (and 0) while the tables are not loaded.
const BYTE* GetTextTable(int table, DWORD* size = nullptr);
DWORD GetTextTableSize(int table);
