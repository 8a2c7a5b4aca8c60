// Text tables: every accessor of core/data_tables.h on a damaged table never reads outside
// it. The first byte picks the table; the rest is its image, loaded as the last table (the
// others empty) into an area of exactly its size, so a read past its end leaves the allocation.
// fuzz-max-len: 4096
#include "core/data_tables.h"
#include "core/work_area.h"
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The input after its first byte, shared with Loader, which takes no argument for it. It points
// into the fuzzer's buffer, so it holds for one run.
const uint8_t* s_data;
size_t s_size;
int s_table;

// Callback for LoadTextTableFrom: writes one table at the cursor and moves the cursor past it. An
// empty table reports success and leaves the cursor where it was.
bool Loader(BYTE** cursor, FILE_ID id, const BYTE* end) {
    if (id != g_TextTableInfo[s_table].fileId) return true; // an empty table
    // Compares sizes rather than adding to the pointer, so a large size cannot overflow. An exact
    // fit passes.
    if (s_size > static_cast<size_t>(end - *cursor)) return false;
    if (s_size) std::memcpy(*cursor, s_data, s_size);
    *cursor += s_size;
    return true;
}

// Volatile, so the compiler must keep the reads whose sums end here.
volatile unsigned s_sink;

// Reads n bytes from p, so a record that only partly lies in the table is noticed although the
// accessor returned just its address.
void Touch(const void* p, size_t n) {
    if (!p) return;
    const BYTE* b = static_cast<const BYTE*>(p);
    unsigned x = 0;
    for (size_t i = 0; i < n; ++i)
        x += b[i];
    s_sink = s_sink + x;
}
// A string without its terminator makes strlen itself run on; the + 1 counts the terminator.
void Str(const char* s) {
    if (s) Touch(s, std::strlen(s) + 1);
}

// Negative ids, neighbours of round limits such as 99 and 100, and the 16-bit ends 32767 and
// 65535.
const int kIds[] = {-2,  -1,  0,   1,   2,    3,    4,    7,    8,    14,    15,    20,
                    31,  32,  35,  50,  99,   100,  120,  149,  150,  200,   300,   600,
                    602, 730, 998, 999, 1000, 1023, 2000, 2999, 9999, 10000, 32767, 65535};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    s_table = data[0] % TEXT_TABLE_COUNT;
    s_data = data + 1;
    s_size = size - 1;
    std::vector<BYTE>* area = new std::vector<BYTE>(s_size);
    g_pTextTable = area->data();
    static BYTE s_empty[1];
    // data() of an empty vector may be null, so a static byte keeps the base pointer non-null.
    if (!g_pTextTable) g_pTextTable = s_empty; // an empty image
    if (!LoadTextTableFrom(Loader)) {
        delete area;
        g_pTextTable = nullptr;
        return 0;
    }
    for (int id : kIds) {
        for (BYTE list : {0, 1}) {
            Touch(GetNameData(id, list), sizeof(SNameData));
            Str(GetNameStr(id, list));
        }
        Touch(GetMagicData(id), sizeof(SMagicData));
        Str(GetMagicName(id));
        Str(GetMagicHelp(id));
        Touch(GetItemData(id), sizeof(SItemData));
        Str(GetItemName(id));
        Str(GetItemHelp(id));
        const BYTE* base = nullptr;
        const BYTE* set = FindBtlSet(id, &base);
        Touch(set, 2);
        // Starts below zero and ends at the count itself, so both neighbours of the index range
        // are tried.
        for (int n = -1; n <= MONSTER_SET_COUNT; ++n) {
            Touch(GetMonsterSet(set, n), sizeof(SMonsterSet));
            Touch(GetMonsterSetExtra(id, n), 13);
            for (int c = 0; c < 8; ++c)
                s_sink = s_sink + GetMonsterSetPlacement(id, n, c & 1, c);
        }
        Touch(FindBtlSet2(id, &base), 2);
        Touch(GetBtlSetInfo(id), sizeof(SBtlSetInfo));
        Str(GetBtlSetStr(id));
        Str(GetTownData(id));
        Touch(GetQuestData(id), sizeof(SQuestData));
        Str(GetQuestTitle(id));
        Str(GetQuestText(id));
        Str(GetQuestStr(id, static_cast<DWORD>(id)));
        s_sink = s_sink + GetLevelExp(id);
        Touch(GetStatusData(id & 15, id), sizeof(SStatusRow));
        // lineCount comes from the image, so it is capped: a count of 200 reads 10 + 8 * 7 = 66
        // bytes.
        if (const SOrbTreeData* t = GetOrbmentTreeData(id))
            Touch(t, 10 + 8 * static_cast<size_t>(t->lineCount < 7 ? t->lineCount : 7));
        Touch(GetMagQrtData(id), sizeof(SMagQrtData));
        Touch(GetSltGetData(id), sizeof(SSltGetData));
        Touch(GetQuartzData(id), sizeof(SQuartzData));
        Touch(GetCookData(id), sizeof(SCookData));
        Str(GetCookName(id));
        Str(GetCookHelp(id));
        Touch(GetMemoData(id), sizeof(SMemoData));
        Str(GetMemoStr(id));
        if (const SCraftGet* g = GetCraftGet(id)) {
            // The row with level 0xFFFF is the only stop, so GetCraftGet must return only lists
            // that end inside the table.
            while (g->level != 0xFFFF)
                Touch(g++, sizeof(SCraftGet));
            // Of the end row, only the two bytes of the level are read.
            Touch(g, 2);
        }
        Touch(GetBookData(id), sizeof(SBookData));
        const BYTE* row = GetChainRow(id, id & 3, id & 8);
        Touch(row, 1);
        // The mask keeps the index in a byte: 300 becomes 44 and -1 becomes 255.
        const SChainData* chain =
            reinterpret_cast<const SChainData*>(GetTableBytes(TBL_CHAIN, id & 0xFF, 24));
        for (int n = -1; n < 5; ++n) {
            Touch(GetChainEntry(chain, n), sizeof(SChainLine));
            s_sink = s_sink + GetChainMember(chain, n);
        }
        Touch(GetChainFirst(chain), 1);
        Touch(GetFishSpotData(id), sizeof(SFishSpot));
        Touch(GetFishData(id), sizeof(SFishData));
        Str(GetFishName(id));
        s_sink = s_sink + GetFishKind(id);
        Touch(FindFishKeyData(id), sizeof(SFishBait));
        Touch(GetFishExtData(id), sizeof(SFishRod));
        s_sink = s_sink + static_cast<unsigned>(GetTableIndexCount(s_table));
        Touch(GetIndexedRecord(s_table, id, 4), 4);
        Str(GetTableString(s_table, static_cast<DWORD>(id)));
    }
    // Released while the area still exists; the cleared pointer leaves no old address for the next
    // run.
    ReleaseTextTables();
    delete area;
    g_pTextTable = nullptr;
    return 0;
}
