/*
 * Turns record numbers and keys into range-checked pointers into the loaded text tables.
 * GetTextTable supplies a table's base and size; RecordAt, GetTableBytes and GetTableString check
 * offsets against them, and the typed getters build on these, giving null or a default value when
 * a record is absent or would run past the end. Records hold further offsets to their texts and
 * sub-records, so a lookup is often two steps within one table. Results point into the table
 * memory and are not copies, so they last only as long as the table stays loaded. The fish record
 * functions at the end write to the game state instead.
 */
#include "core/data_tables.h"
#include "core/debug_log.h"
#include "core/game_state.h"
#include <cstdint>
#include <cstring>

// Nonzero makes the memo getters read TBL_MEMO1 instead of TBL_MEMO, for records and their texts
// alike.
BYTE g_bAltMemo = 0;

namespace {

// Remembered index length of one table, so that it is not counted again on every lookup. A table
// is recognised by its address and size alone.
struct SIndexCache {
    const BYTE* table;
    DWORD size;
    int count;
};
SIndexCache s_IndexCache[TEXT_TABLE_COUNT];

// The index stores no length of its own. Records follow it, so the smallest nonzero offset marks
// where it ends, and the limit shrinks as smaller offsets turn up. In a table of 100 bytes the
// limit starts at 50; an offset of 12 cuts it to 6, and a later 10 to 5.
int CountIndex(const BYTE* t, DWORD size) {
    DWORD limit = size / 2;
    for (DWORD i = 0; i < limit; ++i) {
        DWORD o = ReadU16(t + 2 * i);
        if (o != 0 && o / 2 < limit) limit = o / 2;
    }
    return static_cast<int>(limit);
}

// The table that holds [p, p + bytes), or -1.
int TableHolding(const void* p, DWORD bytes) {
    if (!p) return -1;
    const BYTE* b = static_cast<const BYTE*>(p);
    for (int t = 0; t < TEXT_TABLE_COUNT; ++t) {
        DWORD size;
        const BYTE* base = GetTextTable(t, &size);
        // The table in which the range starts decides: if too few bytes are left there, the answer
        // is -1 and no other table is tried.
        if (base && b >= base && b < base + size)
            return static_cast<DWORD>(base + size - b) >= bytes ? t : -1;
    }
    return -1;
}

// Record at a uint16 offset of an index that starts at byte `at` and holds `count` entries.
const BYTE* RecordAt(int table, DWORD at, int n, int count, DWORD bytes) {
    DWORD size;
    const BYTE* t = GetTextTable(table, &size);
    if (!t || n < 0 || n >= count) return nullptr;
    DWORD entry = at + 2 * static_cast<DWORD>(n);
    if (entry + 2 > size) return nullptr;
    DWORD ofs = ReadU16(t + entry);
    // With an index at 0 and 6 entries, offsets below 12 are refused; an entry of 0, which has no
    // record, is caught here too.
    if (ofs < at + 2 * static_cast<DWORD>(count)) return nullptr; // into the index itself
    return GetTableBytes(table, ofs, bytes);
}

// Offset of a list's index inside a table (BTLSET, NAME): where it starts and how many entries
// fit before the table ends.
int ListCapacity(int table, DWORD at) {
    DWORD size = GetTextTableSize(table);
    // Only an upper bound for the search loops, which normally stop at the list's end record. A
    // table of 1000 bytes with the list at 900 leaves room for 50 entries.
    return at < size ? static_cast<int>((size - at) / 2) : 0;
}

} // namespace

// --- Helpers ---

int GetTableIndexCount(int table) {
    DWORD size;
    const BYTE* t = GetTextTable(table, &size);
    if (!t) return 0;
    SIndexCache& c = s_IndexCache[table];
    // Counts again only when the table was loaded elsewhere or has another size. The zeroed cache
    // cannot match at first, because t is not null here.
    if (c.table != t || c.size != size) {
        c.table = t;
        c.size = size;
        c.count = CountIndex(t, size);
    }
    return c.count;
}

const BYTE* GetIndexedRecord(int table, int n, DWORD bytes) {
    return RecordAt(table, 0, n, GetTableIndexCount(table), bytes);
}

const BYTE* GetTableBytes(int table, DWORD offset, DWORD bytes) {
    DWORD size;
    const BYTE* t = GetTextTable(table, &size);
    // The offset is tested first so that size - offset cannot wrap. In a table of 100 bytes,
    // offset 90 allows 10 bytes but not 11.
    if (!t || offset > size || bytes > size - offset) return nullptr;
    return t + offset;
}

const char* GetTableString(int table, DWORD offset) {
    DWORD size;
    const BYTE* t = GetTextTable(table, &size);
    if (!t || offset >= size) return nullptr;
    // The closing zero must lie inside the table, so callers can read the string without knowing
    // the table's size.
    if (!std::memchr(t + offset, 0, size - offset)) return nullptr;
    return reinterpret_cast<const char*>(t + offset);
}

// --- NAME ---

const SNameData* GetNameData(int key, BYTE list) {
    DWORD at;
    WORD endKey;
    // List 0 has its index right behind word 0 and ends with key 999. The other list starts at the
    // offset held in word 0 and ends with key 2999.
    if (list == 0) {
        at = 2;
        endKey = 999;
    } else {
        const BYTE* w0 = GetTableBytes(TBL_NAME, 0, 2);
        if (!w0) return nullptr;
        at = ReadU16(w0);
        endKey = 2999;
    }
    int cap = ListCapacity(TBL_NAME, at);
    if (cap > 999) cap = 999;
    for (int i = 0; i < cap; ++i) {
        const BYTE* t = GetTextTable(TBL_NAME);
        const BYTE* r = GetTableBytes(TBL_NAME, ReadU16(t + at + 2 * i), sizeof(SNameData));
        // One bad offset ends the whole search, even if later entries would be readable.
        if (!r) return nullptr;
        WORD k = ReadU16(r);
        // Tested before the key, so asking for the end key itself gives null.
        if (k == endKey) return nullptr;
        if (k == key) return reinterpret_cast<const SNameData*>(r);
    }
    return nullptr;
}

const char* GetNameStr(int key, BYTE list) {
    // Key 255 stands for no name and is not searched for.
    if (key == 255) return nullptr;
    const SNameData* r = GetNameData(key, list);
    return r ? GetTableString(TBL_NAME, r->nameOfs) : nullptr;
}

// --- MAGIC, ITEM ---

const SMagicData* GetMagicData(int id) {
    return reinterpret_cast<const SMagicData*>(GetIndexedRecord(TBL_MAGIC, id, sizeof(SMagicData)));
}

// Text offsets count from the start of the table, not from the record, so the string has to be
// read from the same table.
const char* GetMagicName(int id) {
    const SMagicData* r = GetMagicData(id);
    return r ? GetTableString(TBL_MAGIC, r->nameOfs) : nullptr;
}

const char* GetMagicHelp(int id) {
    const SMagicData* r = GetMagicData(id);
    return r ? GetTableString(TBL_MAGIC, r->helpOfs) : nullptr;
}

const SItemData* GetItemData(int id) {
    return reinterpret_cast<const SItemData*>(GetIndexedRecord(TBL_ITEM, id, sizeof(SItemData)));
}

// Item texts are in a table of their own, indexed by the same id as the item's data in TBL_ITEM.
const char* GetItemName(int id) {
    const BYTE* r = GetIndexedRecord(TBL_ITEM2, id, sizeof(SItemText));
    return r ? GetTableString(TBL_ITEM2, reinterpret_cast<const SItemText*>(r)->nameOfs) : nullptr;
}

const char* GetItemHelp(int id) {
    const BYTE* r = GetIndexedRecord(TBL_ITEM2, id, sizeof(SItemText));
    return r ? GetTableString(TBL_ITEM2, reinterpret_cast<const SItemText*>(r)->helpOfs) : nullptr;
}

// --- Battle settings ---

namespace {

// Searches the list whose index offset is in word `word` of the table; each list ends with a
// record of key 0xFFFF.
const BYTE* SearchBtlList(int table, int word, int key, DWORD recordBytes, const BYTE** base) {
    const BYTE* w = GetTableBytes(table, 2 * static_cast<DWORD>(word), 2);
    if (!w) return nullptr;
    DWORD at = ReadU16(w);
    int cap = ListCapacity(table, at);
    const BYTE* t = GetTextTable(table);
    for (int i = 0; i < cap; ++i) {
        // Only the key's 2 bytes are required at this point, because the end record may be the
        // last thing in the table. The full record size is checked once the key matches.
        const BYTE* r = GetTableBytes(table, ReadU16(t + at + 2 * i), 2);
        if (!r) return nullptr;
        WORD k = ReadU16(r);
        if (k == BTLSET_END) return nullptr;
        if (k == key) {
            if (!GetTableBytes(table, static_cast<DWORD>(r - t), recordBytes)) return nullptr;
            if (base) *base = t;
            return r;
        }
    }
    return nullptr;
}

} // namespace

const BYTE* FindBtlSet(int key, const BYTE** base) {
    // The end mark is refused as a key, since no list can hold a record under it.
    if (key < 0 || key == BTLSET_END) return nullptr;
    // TBL_BTLSET1 takes precedence over the first list of TBL_BTLSET2. The base handed back tells
    // the caller which table the record's offsets belong to.
    const BYTE* r = SearchBtlList(TBL_BTLSET1, 0, key, sizeof(SBtlSetting), base);
    if (!r) r = SearchBtlList(TBL_BTLSET2, 0, key, sizeof(SBtlSetting2), base);
    return r;
}

// Searches only the second list of TBL_BTLSET2 and logs every miss, a refused key included;
// FindBtlSet misses silently.
const BYTE* FindBtlSet2(int key, const BYTE** base) {
    const BYTE* r = nullptr;
    if (key >= 0 && key != BTLSET_END)
        r = SearchBtlList(TBL_BTLSET2, 1, key, sizeof(SBtlSetting2), base);
    if (!r) DebugLogPrintf("Not find btlset\n");
    return r;
}

const SMonsterSet* GetMonsterSet(const BYTE* btlSet, int n) {
    if (!btlSet || n < 0 || n >= MONSTER_SET_COUNT) return nullptr;
    // Sets of 48 bytes start at byte 16 of the record, so set 2 begins at byte 112. The caller
    // passes a bare pointer, so the table around it has to be found again to check the range.
    const BYTE* s = btlSet + 16 + 48 * n;
    return TableHolding(s, sizeof(SMonsterSet)) >= 0 ? reinterpret_cast<const SMonsterSet*>(s)
                                                     : nullptr;
}

namespace {

// A battle setting together with the number of its table, which is needed to resolve the offsets
// inside the record.
struct SBtlFound {
    const BYTE* record;
    const BYTE* base;
    int table;
};

SBtlFound FindBtlSetIn(int key) {
    SBtlFound f = {nullptr, nullptr, -1};
    f.record = FindBtlSet(key, &f.base);
    // The base address tells which of the two tables the search ended in.
    if (f.record) f.table = f.base == GetTextTable(TBL_BTLSET1) ? TBL_BTLSET1 : TBL_BTLSET2;
    return f;
}

} // namespace

DWORD GetMonsterSetPlacement(int key, int n, int i, int c) {
    if (i < 0 || i > 1 || c < 0 || c > 7) return 0;
    SBtlFound f = FindBtlSetIn(key);
    const SMonsterSet* s = GetMonsterSet(f.record, n);
    if (!s) return 0;
    // placeOfs[i] leads to 4-byte entries, counted from the table's start: offset 200 and c = 3
    // read bytes 212 to 215. A failed lookup gives 0, which cannot be told from a stored 0.
    const BYTE* p = GetTableBytes(f.table, static_cast<DWORD>(s->placeOfs[i]) + 4 * c, 4);
    return p ? ReadU32(p) : 0;
}

const SBtlSetInfo* GetBtlSetInfo(int key) {
    SBtlFound f = FindBtlSetIn(key);
    if (!f.record) return nullptr;
    // The two kinds of record keep this offset in different places: byte 4 for keys above 9999,
    // byte 10 for the rest.
    WORD ofs = ReadU16(f.record + (key > 9999 ? 4 : 10));
    return reinterpret_cast<const SBtlSetInfo*>(GetTableBytes(f.table, ofs, sizeof(SBtlSetInfo)));
}

const char* GetBtlSetStr(int key) {
    const SBtlSetInfo* info = GetBtlSetInfo(key);
    if (!info) return nullptr;
    // The info pointer does not say which table it came from, so the key is searched a second time
    // to get the table number.
    return GetTableString(FindBtlSetIn(key).table, info->nameOfs);
}

const BYTE* GetMonsterSetExtra(int key, int n) {
    SBtlFound f = FindBtlSetIn(key);
    const SMonsterSet* s = GetMonsterSet(f.record, n);
    return s ? GetTableBytes(f.table, s->extraOfs, 13) : nullptr;
}

// --- TOWN, QUEST ---

const char* GetTownData(int n) {
    const BYTE* w0 = GetTableBytes(TBL_TOWN, 0, 2);
    // Word 0 holds the number of towns and the offsets follow from byte 2, so town 3 has its
    // offset at byte 8. Each offset leads straight to the string, with no record between.
    if (!w0 || n < 0 || n >= ReadU16(w0)) return nullptr;
    const BYTE* e = GetTableBytes(TBL_TOWN, 2 + 2 * static_cast<DWORD>(n), 2);
    return e ? GetTableString(TBL_TOWN, ReadU16(e)) : nullptr;
}

namespace {

// Quests 0-99, 100-149 and 150 upwards are in three tables, each numbered from 0: quest 163 is
// entry 13 of TBL_QUEST2. A negative quest keeps its negative entry number, which the record
// lookup refuses.
int QuestTableOf(int quest, int* entry) {
    if (quest >= 150) {
        *entry = quest - 150;
        return TBL_QUEST2;
    }
    if (quest >= 100) {
        *entry = quest - 100;
        return TBL_QUEST1;
    }
    *entry = quest;
    return TBL_QUEST0;
}

} // namespace

const BYTE* GetQuestTable(int quest) {
    int entry;
    return GetTextTable(QuestTableOf(quest, &entry));
}

const SQuestData* GetQuestData(int quest) {
    int entry;
    int t = QuestTableOf(quest, &entry);
    return reinterpret_cast<const SQuestData*>(GetIndexedRecord(t, entry, sizeof(SQuestData)));
}

const char* GetQuestTitle(int quest) {
    const SQuestData* q = GetQuestData(quest);
    return q ? GetQuestStr(quest, q->titleOfs) : nullptr;
}

const char* GetQuestText(int quest) {
    const SQuestData* q = GetQuestData(quest);
    return q ? GetQuestStr(quest, q->textOfs) : nullptr;
}

// The offset counts within the quest's own table, so it must come from a record of the same quest
// or of one in the same table.
const char* GetQuestStr(int quest, DWORD offset) {
    int entry;
    return GetTableString(QuestTableOf(quest, &entry), offset);
}

// --- Levels, status, orbment ---

DWORD GetLevelExp(int level) {
    // Levels outside the range take the nearest end. The table is a plain array of 4-byte totals,
    // so level 12 is at byte 48; 0 is also the answer without a table, which ChrAddExp tests for.
    if (level < 0) level = 0;
    if (level > MAX_LEVEL) level = MAX_LEVEL;
    const BYTE* p = GetTableBytes(TBL_EXP, 4 * static_cast<DWORD>(level), 4);
    return p ? ReadU32(p) : 0;
}

const SStatusRow* GetStatusData(int chr, int level) {
    if (chr < 0 || chr > 14) return nullptr;
    if (level < STATUS_LEVEL_MIN) level = STATUS_LEVEL_MIN;
    if (level > STATUS_LEVEL_MAX) level = STATUS_LEVEL_MAX;
    // All levels of character 0 come first, then those of character 1, and so on. Character 2 at
    // three levels above STATUS_LEVEL_MIN is row 2 * STATUS_ROWS + 3.
    DWORD row = static_cast<DWORD>(chr * STATUS_ROWS + level - STATUS_LEVEL_MIN);
    return reinterpret_cast<const SStatusRow*>(
        GetTableBytes(TBL_STATUS, row * sizeof(SStatusRow), sizeof(SStatusRow)));
}

const SOrbTreeData* GetOrbmentTreeData(int n) {
    int count = GetTableIndexCount(TBL_ORBTREE);
    const BYTE* t = GetTextTable(TBL_ORBTREE);
    int used = 0; // entries before the 0xFFFF end
    while (used < count && ReadU16(t + 2 * used) != 0xFFFF)
        ++used;
    // A number outside the used entries falls back to tree 0, so a result does not prove that n
    // exists.
    if (n < 0 || n >= used) n = 0;
    const BYTE* r = RecordAt(TBL_ORBTREE, 0, n, count, 10);
    if (!r) return nullptr;
    // Byte 9 holds the number of 8-byte lines after the 10-byte head: 3 lines need 34 bytes. Only
    // the capped number is checked against the table, and the byte in the record stays as it is.
    int lines = r[9] > ORBTREE_MAX_LINES ? ORBTREE_MAX_LINES : r[9];
    if (!GetTableBytes(TBL_ORBTREE, static_cast<DWORD>(r - t), 10 + 8 * lines)) return nullptr;
    return reinterpret_cast<const SOrbTreeData*>(r);
}

const SMagQrtData* GetMagQrtData(int n) {
    // The table has no index; records lie one after another, so the number alone gives the
    // position.
    if (n < 0 || n >= MAGQRT_MAX) return nullptr;
    return reinterpret_cast<const SMagQrtData*>(GetTableBytes(
        TBL_MAGQRT, static_cast<DWORD>(n) * sizeof(SMagQrtData), sizeof(SMagQrtData)));
}

const SSltGetData* GetSltGetData(int chr) {
    if (chr < 0 || chr > 14) return nullptr;
    return reinterpret_cast<const SSltGetData*>(
        GetIndexedRecord(TBL_SLTGET, chr, sizeof(SSltGetData)));
}

const SQuartzData* GetQuartzData(int n) {
    return reinterpret_cast<const SQuartzData*>(
        GetIndexedRecord(TBL_QUARTZ, n, sizeof(SQuartzData)));
}

// --- COOK2, MEMO, crafts, books ---

const SCookData* GetCookData(int recipe) {
    if (recipe < 0 || recipe >= RECIPE_COUNT) return nullptr;
    return reinterpret_cast<const SCookData*>(
        GetIndexedRecord(TBL_COOK2, recipe, sizeof(SCookData)));
}

const char* GetCookName(int recipe) {
    const SCookData* r = GetCookData(recipe);
    return r ? GetTableString(TBL_COOK2, r->nameOfs) : nullptr;
}

const char* GetCookHelp(int recipe) {
    const SCookData* r = GetCookData(recipe);
    return r ? GetTableString(TBL_COOK2, r->helpOfs) : nullptr;
}

namespace {
int MemoTable() {
    return g_bAltMemo ? TBL_MEMO1 : TBL_MEMO;
}
} // namespace

const SMemoData* GetMemoData(int n) {
    return reinterpret_cast<const SMemoData*>(GetIndexedRecord(MemoTable(), n, sizeof(SMemoData)));
}

const char* GetMemoStr(int n) {
    const SMemoData* r = GetMemoData(n);
    return r ? GetTableString(MemoTable(), r->textOfs) : nullptr;
}

const SCraftGet* GetCraftGet(int chr) {
    if (chr < 0 || chr >= CRAFTGET_MAX) return nullptr;
    int count = GetTableIndexCount(TBL_GETCRAFTTBL);
    const BYTE* t = GetTextTable(TBL_GETCRAFTTBL);
    // An end mark at or before the character's own entry means that there is no list for this
    // character.
    for (int i = 0; i < count && i <= chr; ++i)
        if (ReadU16(t + 2 * i) == 0xFFFF) return nullptr;
    const BYTE* r = RecordAt(TBL_GETCRAFTTBL, 0, chr, count, sizeof(SCraftGet));
    if (!r) return nullptr;
    // Hand the list out only when its end lies inside the table.
    DWORD at = static_cast<DWORD>(r - t);
    for (;; at += sizeof(SCraftGet)) {
        const BYTE* e = GetTableBytes(TBL_GETCRAFTTBL, at, 2);
        if (!e) return nullptr;
        // The end mark needs only 2 bytes, so it is tested before a whole record is required. The
        // offset grows on each turn, so a list without an end mark stops at the table's end with
        // null.
        if (ReadU16(e) == 0xFFFF) break;
        if (!GetTableBytes(TBL_GETCRAFTTBL, at, sizeof(SCraftGet))) return nullptr;
    }
    return reinterpret_cast<const SCraftGet*>(r);
}

const SBookData* GetBookData(int key) {
    DWORD size;
    const BYTE* t = GetTextTable(TBL_BOOKLIST, &size);
    if (!t) return nullptr;
    for (DWORD at = 0; at + sizeof(SBookData) <= size; at += sizeof(SBookData)) {
        // Keys are compared as signed 32-bit values. -1 closes the list and therefore cannot be
        // looked up.
        int32_t k = static_cast<int32_t>(ReadU32(t + at));
        if (k == -1) return nullptr;
        if (k == key) return reinterpret_cast<const SBookData*>(t + at);
    }
    return nullptr;
}

// --- T_CHAIN ---

const SChainLine* GetChainEntry(const SChainData* chain, int n) {
    // The pointer comes from the caller, so it must lie wholly inside TBL_CHAIN before any field
    // is read.
    if (!chain || n < 0 || n > 3 || TableHolding(chain, sizeof(SChainData)) != TBL_CHAIN)
        return nullptr;
    WORD ofs = chain->lineOfs[n];
    // Offset 0 means that this line is not present.
    if (ofs == 0) return nullptr;
    return reinterpret_cast<const SChainLine*>(GetTableBytes(TBL_CHAIN, ofs, sizeof(SChainLine)));
}

WORD GetChainMember(const SChainData* chain, int n) {
    if (!chain || n < 0 || n > 3 || TableHolding(chain, sizeof(SChainData)) != TBL_CHAIN)
        return 0xFF;
    return chain->member[n];
}

const BYTE* GetChainFirst(const SChainData* chain) {
    if (!chain || TableHolding(chain, sizeof(SChainData)) != TBL_CHAIN) return nullptr;
    WORD ofs = chain->first;
    // Only the first byte is known to be inside the table; the length of what follows is not
    // checked.
    return ofs ? GetTableBytes(TBL_CHAIN, ofs, 1) : nullptr;
}

const BYTE* GetChainRow(int row, int column, int selector) {
    if (row < 0 || column < 0 || column > 3) return nullptr;
    const BYTE* h = GetTableBytes(TBL_CHAIN, 4, 2);
    if (!h) return nullptr;
    // Computed in 64 bits so that a large row cannot wrap back into the table. The word at byte 4
    // gives the start of the rows, so with a start of 100 row 2 is at 132.
    const uint64_t at = ReadU16(h) + 16 * static_cast<uint64_t>(row);
    if (at > GetTextTableSize(TBL_CHAIN)) return nullptr;
    // Rows are 16 bytes apart, but 18 are required because selector 8 reads word 8, at bytes 16
    // and 17.
    const BYTE* r = GetTableBytes(TBL_CHAIN, static_cast<DWORD>(at), 18);
    if (!r) return nullptr;
    // Selector 8 ignores the column, any other nonzero selector picks words 4-7, and 0 picks words
    // 0-3. Column 2 thus reads word 8, 6 or 2.
    int word = selector == 8 ? 8 : selector != 0 ? column + 4 : column;
    WORD value = ReadU16(r + 2 * word);
    return value ? GetTableBytes(TBL_CHAIN, value, 1) : nullptr;
}

// --- T_FISH ---

namespace {

// Record n of the T_FISH section whose start is header word `word`; a section ends where the
// next section starts (or at the table end).
const BYTE* FishRecord(int word, int n, DWORD bytes) {
    DWORD size;
    const BYTE* t = GetTextTable(TBL_FISH, &size);
    // The header is four 16-bit section starts, so a table under 8 bytes has no sections to read.
    if (!t || n < 0 || size < 8) return nullptr;
    DWORD start = ReadU16(t + 2 * word);
    DWORD end = size;
    // The nearest start above this one is the end, whatever the order of the sections. With starts
    // 8, 200, 140 and 300, section 0 ends at 140.
    for (int w = 0; w < 4; ++w) {
        DWORD o = ReadU16(t + 2 * w);
        if (o > start && o < end) end = o;
    }
    const uint64_t at = start + static_cast<uint64_t>(bytes) * static_cast<DWORD>(n);
    if (start < 8 || at + bytes > end) return nullptr;
    if (start & 1) { // records of 16-bit fields: a damaged table, not a misaligned read
        DebugLogPrintf("T_FISH: section %d starts at odd offset %u, refused\n", word, start);
        return nullptr;
    }
    return t + at;
}

} // namespace

const SFishSpot* GetFishSpotData(int n) {
    // Header words 0 to 3 lead to the fish, bait, rod and spot sections, in that order.
    return reinterpret_cast<const SFishSpot*>(FishRecord(3, n, sizeof(SFishSpot)));
}

const SFishData* GetFishData(int n) {
    return reinterpret_cast<const SFishData*>(FishRecord(0, n, sizeof(SFishData)));
}

const char* GetFishName(int n) {
    const SFishData* f = GetFishData(n);
    return f ? GetTableString(TBL_FISH, f->textOfs) : nullptr;
}

WORD GetFishKind(int n) {
    const SFishData* f = GetFishData(n);
    return f ? f->item : 0;
}

const SFishBait* FindFishKeyData(int key) {
    for (int n = 0;; ++n) {
        const BYTE* r = FishRecord(1, n, sizeof(SFishBait));
        if (!r) return nullptr;
        // The end record is returned as well when no key matches, so a caller must compare its
        // first word with FISH_BAIT_END. Null comes only when the section runs out without one.
        if (ReadU16(r) == FISH_BAIT_END || ReadU16(r + 2) == key)
            return reinterpret_cast<const SFishBait*>(r);
    }
}

const SFishRod* GetFishExtData(int n) {
    return reinterpret_cast<const SFishRod*>(FishRecord(2, n, sizeof(SFishRod)));
}

// --- Fish records ---

void SetFishRecord(int fish, WORD size, int placeBit, BYTE tag, bool apply) {
    // With apply false, or a fish number outside 0-29, the record is left untouched.
    if (!apply || fish < 0 || fish >= 30) return;
    SFishRecord& r = g_GameState.fish[fish];
    // One bit per place in 8 bytes: place 19 sets bit 3 of byte 2.
    if (placeBit >= 0 && placeBit < 64) r.abyPlaces[placeBit / 8] |= BYTE(1u << (placeBit % 8));
    // Counts stop at 255 instead of wrapping. Tags from 50 up have no counter but still enter the
    // recent list.
    if (tag < 50 && r.abyCount[tag] != 255) ++r.abyCount[tag];
    int k = 15; // a tag not among the recent ones drops the last
    for (int i = 0; i < 16; ++i)
        if (r.abyTags[i] == tag) {
            k = i;
            break;
        }
    // Moves the tag to the front by shifting only the entries before its old position, so no tag
    // is doubled: 5, 7, 9 with a new 9 gives k = 2 and becomes 9, 5, 7. The ranges overlap, hence
    // memmove.
    std::memmove(r.abyTags + 1, r.abyTags, static_cast<size_t>(k));
    r.abyTags[0] = tag;
    if (size > r.wLargest) r.wLargest = size;
}

void ClearFishRecords() {
    // Clears each record only up to aby76; the bytes from there on keep their values.
    for (SFishRecord& f : g_GameState.fish)
        std::memset(&f, 0, offsetof(SFishRecord, aby76));
}
