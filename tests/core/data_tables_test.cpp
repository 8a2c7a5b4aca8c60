/*
 * Checks the getters that turn a number into a pointer into a loaded data table. The fixture tests
 * run on a small built-in sample set whose images a test can replace or damage before loading them
 * again. They read known records, then try numbers out of range, broken offsets, and numbers so
 * large that the offset sum wraps. Two of them change the global game state: the switch for the
 * second memo table and the fish records. The last test needs no fixture: it loads the built data
 * set through the archives and follows references from one table to another.
 */
#include "core/archive.h"
#include "table_fixture.h"
#include <filesystem>
#include <functional>

namespace {

using DataTables = TablesTest;

TEST_F(DataTables, RecordsAndStringsOfTheSampleSet) {
    const SItemData* potion = GetItemData(300);
    ASSERT_NE(potion, nullptr);
    EXPECT_EQ(potion->id, 300);
    EXPECT_EQ(potion->kind, 14);
    EXPECT_EQ(potion->effect1, 3);
    EXPECT_EQ(potion->stat[0], 300);
    EXPECT_EQ(potion->maxCount, 99);
    EXPECT_EQ(potion->price, 50u);
    EXPECT_STREQ(GetItemName(300), "ヒールポーション");
    EXPECT_STREQ(GetItemHelp(300), "ＨＰを３００回復する。");
    EXPECT_STREQ(GetMagicName(12), "アクアヒール");
    EXPECT_EQ(GetMagicData(12)->effect1Value[0], 300);
    EXPECT_EQ(GetMagicData(157)->epCost, 40);
    EXPECT_STREQ(GetNameStr(30), "アルト");
    EXPECT_EQ(GetNameData(30)->chipFile[1], 0x180001u);
    EXPECT_EQ(GetNameData(2000, 1)->statusFile[0], 0x300110u);
    EXPECT_EQ(GetNameData(2000, 0), nullptr) << "monsters are only in list 1";
    // The quartz getter counts from QUARTZ_BASE_ID, so the item id has to be reduced by it first,
    // while the record found keeps the full item id.
    EXPECT_EQ(GetQuartzData(602 - QUARTZ_BASE_ID)->element, 1);
    EXPECT_EQ(GetQuartzData(730 - QUARTZ_BASE_ID)->value[5], 2);
    EXPECT_STREQ(GetTownData(1), "港町セイル");
    EXPECT_STREQ(GetCookName(1), "野菜スープ");
    EXPECT_EQ(GetCookData(1)->item, 400);
    EXPECT_EQ(GetCookData(50)->flags, -128) << "slots without a recipe";
    EXPECT_EQ(GetBookData(870)->fileId, 0x220040u);
    EXPECT_EQ(GetBookData(871), nullptr);
    EXPECT_EQ(GetMagQrtData(2)->need[1], 2);
    EXPECT_EQ(GetSltGetData(0)->w[1][3 + 8], 30) << "slot 1, level 2";

    const SCraftGet* crafts = GetCraftGet(0);
    ASSERT_NE(crafts, nullptr);
    EXPECT_EQ(crafts[0].level, 35);
    EXPECT_EQ(crafts[0].craft, 150);
    EXPECT_EQ(crafts[1].level, 36);
    EXPECT_EQ(crafts[1].craft, 231) << "a second S-craft at level 36";
    EXPECT_EQ(crafts[4].craft, 230);
    // The list carries no count: a level of 0xFFFF closes it, here after five crafts, and code
    // that walks a list stops there.
    EXPECT_EQ(crafts[5].level, 0xFFFF);

    EXPECT_STREQ(GetMemoStr(0), "村の長老に会いに行こう。");
    // The switch is a global that makes the same memo number read from the other memo table, so it
    // is put back to 0 at the end.
    g_bAltMemo = 1;
    EXPECT_STREQ(GetMemoStr(0), "長老の話を思い出そう。");
    EXPECT_EQ(GetMemoData(1), nullptr) << "MEMO1 holds one memo";
    g_bAltMemo = 0;
}

TEST_F(DataTables, LevelsAndQuestTablesByRange) {
    // levels outside the table read its ends
    EXPECT_EQ(GetStatusData(0, 20), GetStatusData(0, 35));
    // Comparing addresses, not contents, shows that level 120 gets the very record of level 100
    // and not a copy or a neighbour with equal values.
    EXPECT_EQ(GetStatusData(0, 120), GetStatusData(0, 100));
    EXPECT_EQ(GetStatusData(0, 35)->v[1], 1200);
    EXPECT_EQ(GetStatusData(0, 100)->v[1], 9000);
    EXPECT_NE(GetStatusData(0, 36), GetStatusData(0, 35));
    EXPECT_EQ(GetLevelExp(150), GetLevelExp(100));
    EXPECT_EQ(GetLevelExp(100), 800000u);
    EXPECT_EQ(GetLevelExp(45), 95000u);
    // Level 42 is 15000 below level 45, which makes 5000 a level when both lie on one straight
    // stretch.
    EXPECT_EQ(GetLevelExp(42), 80000u) << "linear between the anchors";

    ASSERT_TRUE(SampleTables::Load(
        {{TBL_QUEST1, "quest id=100 title=\"A\"\nquest id=120 title=\"B\" text=\"C\"\n"}}));
    // The hundreds and the half-hundreds pick the table: 99 falls in QUEST0, 120 in QUEST1 and 150
    // already in QUEST2.
    EXPECT_EQ(GetQuestTable(120), g_pTblQUEST1);
    EXPECT_EQ(GetQuestTable(99), g_pTblQUEST0);
    EXPECT_EQ(GetQuestTable(150), g_pTblQUEST2);
    const SQuestData* q = GetQuestData(120);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->number, 120);
    // QUEST1 begins at quest 100, so quest 120 is entry 20. Its 16-bit offset sits at byte 40 of
    // the index and counts from the start of the table.
    EXPECT_EQ(reinterpret_cast<const BYTE*>(q), g_pTblQUEST1 + ReadU16(g_pTblQUEST1 + 2 * 20))
        << "entry 20 of QUEST1";
    EXPECT_STREQ(GetQuestTitle(120), "B");
    EXPECT_STREQ(GetQuestText(120), "C");
    EXPECT_STREQ(GetQuestStr(120, q->textOfs), "C");
    EXPECT_EQ(GetQuestData(110)->number, 0) << "a gap reads the empty record";
    // The end record takes the entry after the last quest, so 121 still gives a pointer. Callers
    // must look at the number 999 and not rely on null alone; null starts at 122.
    EXPECT_EQ(GetQuestData(121)->number, 999) << "the end record";
    EXPECT_EQ(GetQuestData(122), nullptr);
}

TEST_F(DataTables, IdsOutsideTheirTablesGiveNull) {
    const struct {
        const char* what;
        // The getters return pointers to different record types. Wrapping them as functions that
        // return const void* lets one list and one loop cover them.
        std::function<const void*()> call;
    } cases[] = {
        {"item -1", [] { return GetItemData(-1); }},
        {"item past the index", [] { return GetItemData(5000); }},
        {"item name past ITEM2", [] { return GetItemName(5000); }},
        {"magic past the index", [] { return GetMagicData(309); }},
        {"magic -5", [] { return GetMagicName(-5); }},
        {"quartz below 600", [] { return GetQuartzData(-1); }},
        {"quartz past the index", [] { return GetQuartzData(400); }},
        {"status of character 15", [] { return GetStatusData(15, 50); }},
        {"status of character -1", [] { return GetStatusData(-1, 50); }},
        {"slots of character 15", [] { return GetSltGetData(15); }},
        {"recipe 100", [] { return GetCookData(100); }},
        {"recipe -1", [] { return GetCookName(-1); }},
        {"crafts of character 32", [] { return GetCraftGet(32); }},
        {"crafts past the index end", [] { return GetCraftGet(4); }},
        {"MAGQRT 150", [] { return GetMagQrtData(150); }},
        {"MAGQRT past the table", [] { return GetMagQrtData(20); }},
        {"town = count", [] { return GetTownData(2); }},
        {"town -1", [] { return GetTownData(-1); }},
        {"name key 255", [] { return GetNameStr(255); }},
        {"unknown name", [] { return GetNameData(77); }},
        {"battle setting missing", [] { return FindBtlSet(3, nullptr); }},
        {"battle setting 2 missing", [] { return FindBtlSet2(1, nullptr); }},
        {"battle info missing", [] { return GetBtlSetInfo(3); }},
        {"fish past its section", [] { return GetFishData(26); }},
        {"rod -1", [] { return GetFishExtData(-1); }},
        {"spot past the table", [] { return GetFishSpotData(200); }},
        {"memo past the index", [] { return GetMemoData(2); }},
        {"chain entry of no record", [] { return GetChainEntry(nullptr, 0); }},
        {"chain row past the table", [] { return GetChainRow(4000, 0, 0); }},
    };
    // EXPECT keeps the loop going after a failure, and the text of the case tells which getter
    // failed.
    for (const auto& c : cases)
        EXPECT_EQ(c.call(), nullptr) << c.what;
    // These getters return plain numbers, so a miss has to show as a value: 0 for a fish kind or a
    // placement, 0xFF for a chain member.
    EXPECT_EQ(GetFishKind(3), 0);
    EXPECT_EQ(GetChainMember(nullptr, 0), 0xFF);
    // Three ways to miss: a third argument of 2, a fourth of 8, and a setting key of 7.
    EXPECT_EQ(GetMonsterSetPlacement(1, 0, 2, 0), 0u);
    EXPECT_EQ(GetMonsterSetPlacement(1, 0, 0, 8), 0u);
    EXPECT_EQ(GetMonsterSetPlacement(7, 0, 0, 0), 0u);
    // a number past the orbment trees reads tree 0
    EXPECT_EQ(GetOrbmentTreeData(-1), GetOrbmentTreeData(0));
    // Trees 0 to 3 exist. Unlike the getters above, this one falls back to tree 0, so its callers
    // get no null to test for a bad number.
    EXPECT_EQ(GetOrbmentTreeData(4), GetOrbmentTreeData(0));
    EXPECT_NE(GetOrbmentTreeData(3), GetOrbmentTreeData(0));
}

TEST_F(DataTables, DamagedTablesGiveNullNotAnOverread) {
    // This is a reference, so the edits below change the sample images themselves. They have to be
    // finished before LoadImages, since the getters are checked against what it loads.
    auto& imgs = SampleTables::Current();
    // ITEM's entry for 300 points past the table; ITEM2's for 1 at its last byte
    imgs[TBL_ITEM][2 * 300] = 0xF0;
    // Offsets are stored low byte first, so 0xF0 followed by 0xFF reads as 0xFFF0, or 65520.
    imgs[TBL_ITEM][2 * 300 + 1] = 0xFF;
    const size_t item2End = imgs[TBL_ITEM2].size() - 1;
    imgs[TBL_ITEM2][2 * 1] = static_cast<uint8_t>(item2End);
    imgs[TBL_ITEM2][2 * 1 + 1] = static_cast<uint8_t>(item2End >> 8);
    // TOWN's last name loses its terminator; the last crafts list loses its 0xFFFF
    imgs[TBL_TOWN].pop_back();
    // Dropping two bytes removes just the closing 16-bit word. The getter then has to refuse the
    // whole list, because a caller walking it would find no end inside the table.
    imgs[TBL_GETCRAFTTBL].resize(imgs[TBL_GETCRAFTTBL].size() - 2);
    // every NAME offset past the end
    for (size_t i = 2; i < 40; i += 2)
        imgs[TBL_NAME][i + 1] = 0xFF;
    // the T_FISH bait section starts at the table's end: no end record can be found
    const size_t fishSize = imgs[TBL_FISH].size();
    imgs[TBL_FISH][2] = static_cast<uint8_t>(fishSize);
    imgs[TBL_FISH][3] = static_cast<uint8_t>(fishSize >> 8);
    // the spot section starts at an odd offset: its 16-bit fields would lie misaligned
    const unsigned spots = imgs[TBL_FISH][6] | imgs[TBL_FISH][7] << 8;
    // Setting the lowest bit makes the offset odd without a carry, so the high byte can stay as it
    // is.
    imgs[TBL_FISH][6] = static_cast<uint8_t>(spots | 1);
    ASSERT_TRUE(SampleTables::LoadImages());

    EXPECT_EQ(GetItemData(300), nullptr);
    // One bad offset must not cost the other records: item 301 has its own entry and is still
    // found.
    EXPECT_NE(GetItemData(301), nullptr);
    EXPECT_EQ(GetItemName(1), nullptr);
    EXPECT_EQ(GetTownData(1), nullptr);
    EXPECT_STREQ(GetTownData(0), "ロベルタ村");
    EXPECT_EQ(GetCraftGet(3), nullptr);
    EXPECT_NE(GetCraftGet(0), nullptr);
    EXPECT_EQ(GetNameData(0), nullptr);
    EXPECT_EQ(GetNameStr(30), nullptr);
    // With no end record to stop at, the search gives null. In an intact table an unknown key
    // gives the end record instead.
    EXPECT_EQ(FindFishKeyData(460), nullptr);
    EXPECT_EQ(GetFishSpotData(0), nullptr);
}

TEST_F(DataTables, BattleSettings) {
    const BYTE* base = nullptr;
    const BYTE* set1 = FindBtlSet(1, &base);
    ASSERT_NE(set1, nullptr);
    EXPECT_EQ(base, g_pTblBTLSET1);
    const SBtlSetting* s = reinterpret_cast<const SBtlSetting*>(set1);
    EXPECT_EQ(s->radius, 3000);
    EXPECT_EQ(s->weight[0], 100);
    const SMonsterSet* m = GetMonsterSet(set1, 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->enemyFile[1], 0x300112u); // the blue jelly
    EXPECT_EQ(m->enemyFile[6], 0x300113u) << "the summon template";
    EXPECT_EQ(m->music, 2u);
    EXPECT_EQ(GetMonsterSet(set1, 4), nullptr);
    // The values are packed into one number from the low end: 10 in bits 0-7, 11 in bits 8-15 and
    // 180 from bit 16 on, together 0xB40B0A.
    EXPECT_EQ(GetMonsterSetPlacement(1, 0, 0, 1), 10u | 11u << 8 | 180u << 16);
    EXPECT_EQ(GetMonsterSetPlacement(1, 0, 1, 0), 6u | 6u << 8);
    EXPECT_EQ(GetMonsterSetExtra(1, 0)[11], 100) << "every turn the sepith bonus";
    EXPECT_STREQ(GetBtlSetStr(1), "bt01");
    EXPECT_EQ(GetBtlSetInfo(1)->clearColour, 0);

    // keys of 10000 on: BTLSET2, found through both of its lists
    const BYTE* set2 = FindBtlSet(10000, &base);
    ASSERT_NE(set2, nullptr);
    // base still held BTLSET1 from the first search, so this also proves that the second search
    // wrote it anew.
    EXPECT_EQ(base, g_pTblBTLSET2);
    EXPECT_EQ(FindBtlSet2(10000, nullptr), set2);
    // Settings of BTLSET2 have a layout of their own, so the key decides which struct the returned
    // bytes may be read as.
    EXPECT_EQ(reinterpret_cast<const SBtlSetting2*>(set2)->music, 3u);
    EXPECT_STREQ(GetBtlSetStr(10000), "bt01");
}

TEST_F(DataTables, ChainAndFishTables) {
    // The first 16-bit word of CHAIN is the offset of its first record, counted from the start of
    // the table.
    const SChainData* combo =
        reinterpret_cast<const SChainData*>(g_pTblCHAIN + ReadU16(g_pTblCHAIN));
    EXPECT_EQ(GetChainMember(combo, 1), 1);
    EXPECT_EQ(GetChainMember(combo, 2), 255);
    EXPECT_EQ(GetChainMember(combo, 4), 0xFF);
    const SChainLine* line = GetChainEntry(combo, 1);
    ASSERT_NE(line, nullptr);
    EXPECT_STREQ(GetTableString(TBL_CHAIN, line->textOfs), "任せて！");
    EXPECT_EQ(line->waitMs, 800);
    EXPECT_EQ(GetChainEntry(combo, 2), nullptr) << "a member without a line";
    EXPECT_EQ(GetChainFirst(combo), nullptr);
    // Passes a missing row on as null instead of reading an offset from it. The first word of an
    // entry is the offset of its text.
    auto rowText = [](int row, int column, int selector) {
        const BYTE* e = GetChainRow(row, column, selector);
        return e ? GetTableString(TBL_CHAIN, ReadU16(e)) : nullptr;
    };
    EXPECT_STREQ(rowText(1, 2, 0), "今よ！");
    EXPECT_STREQ(rowText(1, 2, 1), "まだよ！") << "word 6 of row 1";
    // A row is eight 16-bit words, 16 bytes, so selector 8 from column 0 lands on the first word
    // of row 1. The same reach from row 1 finds nothing.
    EXPECT_STREQ(rowText(0, 0, 8), "いくよ！") << "the ninth word is the next row's first";
    EXPECT_EQ(rowText(1, 0, 8), nullptr);

    EXPECT_EQ(GetFishData(0)->item, 950);
    EXPECT_EQ(GetFishKind(0), 950);
    EXPECT_STREQ(GetFishName(0), "清流に棲む美しい魚。");
    EXPECT_EQ(FindFishKeyData(460)->catchable[0].fish, 950);
    // A failed search in an intact table is not null, so callers have to compare the end field
    // with FISH_BAIT_END.
    EXPECT_EQ(FindFishKeyData(999)->end, FISH_BAIT_END) << "the end record when none matches";
    // The sample records form a chain: rod 0 takes bait 460, the record of key 460 lists fish 950,
    // and fish 0 and spot 0 name 950 too.
    EXPECT_EQ(GetFishExtData(0)->bait[0], 460);
    EXPECT_EQ(GetFishSpotData(0)->fish[0], 950);
}

// A number so large that record start times size passes 2^32 must not wrap round onto a record
// (or past the table's end).
TEST_F(DataTables, HugeRecordNumbersDoNotWrap) {
    // Works for record sizes that are multiples of 4, where 2^30 records span a multiple of 2^32
    // bytes. With a start of 40 and 24-byte records, n is 2^30 - 2, and 40 - 48 gives an offset 8
    // below 2^32. Added to the table's address, such an offset would point before the table.
    auto wrapPastEnd = [](int word, DWORD bytes) { // start + bytes * n lands just below 2^32
        DWORD start = ReadU16(g_pTblFISH + 2 * word);
        return (1 << 30) - static_cast<int>(start / bytes + 1);
    };
    const struct {
        const char* what;
        std::function<const void*(int)> get;
        // Which 16-bit word at the head of T_FISH holds the start of the section: 0 for fish, 2
        // for rods, 3 for spots. Word 1 belongs to the bait section.
        int word;
        DWORD bytes;
    } cases[] = {
        {"fish", GetFishData, 0, sizeof(SFishData)},
        {"rod", GetFishExtData, 2, sizeof(SFishRod)},
        {"spot", GetFishSpotData, 3, sizeof(SFishSpot)},
    };
    for (const auto& c : cases) {
        // Record 0 must exist, or a null for the huge numbers would prove nothing about wrapping.
        ASSERT_NE(c.get(0), nullptr) << c.what;
        EXPECT_EQ(c.get(1 << 30), nullptr) << c.what << ": wraps onto record 0";
        EXPECT_EQ(c.get(wrapPastEnd(c.word, c.bytes)), nullptr) << c.what << ": wraps past the end";
    }
    EXPECT_EQ(GetFishName(1 << 30), nullptr);
    ASSERT_NE(GetChainRow(0, 0, 0), nullptr);
    // 16 * 2^28 is exactly 2^32, which is 0 in 32 bits, so an unchecked product would return row
    // 0.
    EXPECT_EQ(GetChainRow(1 << 28, 0, 0), nullptr) << "16 * row wraps onto row 0";
}

TEST_F(DataTables, FishRecords) {
    // A reference into the global game state, so the checks below see what SetFishRecord and
    // ClearFishRecords write.
    SFishRecord& r = g_GameState.fish[3];
    for (int i = 0; i < 16; ++i)
        r.abyTags[i] = static_cast<BYTE>(20 + i);
    r.abyCount[7] = 255;
    r.aby76[0] = 0x5A;
    // The tag list keeps the latest tag first. Tag 25 moves from position 5 to the front, 20 to 24
    // each move down one, and 26 onwards stay.
    SetFishRecord(3, 250, 63, 25, true); // tag 25 at position 5
    const BYTE moved[16] = {25, 20, 21, 22, 23, 24, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35};
    EXPECT_EQ(0, std::memcmp(r.abyTags, moved, 16));
    EXPECT_EQ(r.abyCount[25], 1);
    // Places are single bits, eight to a byte: place 63 is byte 63 / 8 = 7, bit 63 % 8 = 7, hence
    // 0x80.
    EXPECT_EQ(r.abyPlaces[7], 0x80);
    EXPECT_EQ(r.wLargest, 250);

    SetFishRecord(3, 100, 0, 7, true); // a new tag: the last one drops
    const BYTE pushed[16] = {7, 25, 20, 21, 22, 23, 24, 26, 27, 28, 29, 30, 31, 32, 33, 34};
    EXPECT_EQ(0, std::memcmp(r.abyTags, pushed, 16));
    EXPECT_EQ(r.abyCount[7], 255) << "saturates";
    EXPECT_EQ(r.abyPlaces[0], 0x01);
    EXPECT_EQ(r.wLargest, 250) << "only a larger size is kept";

    // Only the counter and the place bit are skipped for such numbers; the tag still goes to the
    // front of the list and the size is still compared.
    SetFishRecord(3, 999, 70, 60, true); // place 70 and tag 60 count nothing
    EXPECT_EQ(r.abyTags[0], 60);
    EXPECT_EQ(r.wLargest, 999);
    // Comparing a copy of the whole record shows that a false last argument, or a record number
    // out of range, leaves each byte alone.
    SFishRecord before = r;
    SetFishRecord(3, 2000, 1, 1, false);
    SetFishRecord(30, 2000, 1, 1, true);
    SetFishRecord(-1, 2000, 1, 1, true);
    EXPECT_EQ(0, std::memcmp(&before, &r, sizeof r));
    // Number 30 must be dropped, not pulled back to record 29.
    EXPECT_EQ(g_GameState.fish[29].wLargest, 0);

    ClearFishRecords();
    EXPECT_EQ(r.wLargest, 0);
    EXPECT_EQ(r.abyTags[0], 0);
    EXPECT_EQ(r.abyPlaces[7], 0);
    EXPECT_EQ(r.aby76[0], 0x5A) << "bytes 76-87 stay";
}

} // namespace

namespace {

// The sample data set as the build wrote it: its tables load through the archives and agree
// with each other, the sound effects and the music files.
TEST(SampleSet, TablesInTheArchivesAgree) {
    // The archive code is handed raw pointers to these buffers, so they are static and outlive the
    // test body.
    static std::vector<BYTE> header(LIB_HEADER_AREA_SIZE), temp(LIB_TEMP_BUFF_SIZE);
    std::vector<BYTE> area(TEXT_TABLE_SIZE);
    std::string game = std::string(KT4_BIN_DIR) + "/game/";
    for (char& c : game)
        if (c == '/') c = '\\';
    ReleaseArchives();
    SetArchiveWorkAreas(header.data(), temp.data(), LIB_TEMP_BUFF_SIZE);
    SetArchiveFolder(game.c_str());
    LoadArchiveDirs();
    // The destructor also runs when an ASSERT leaves the test early. Being declared after area, it
    // runs while that buffer still exists: the tables are released first, and only then does the
    // global pointer get its old value back.
    struct Restore {
        BYTE* saved = g_pTextTable;
        ~Restore() {
            ReleaseTextTables();
            g_pTextTable = saved;
            ReleaseArchives();
        }
    } restore;
    // Must come after restore is created, which has by then saved the old pointer.
    g_pTextTable = area.data();
    ASSERT_TRUE(LoadTextTable());

    for (int item = 1; item < GetTableIndexCount(TBL_ITEM); ++item) {
        const SItemData* it = GetItemData(item);
        // Numbers without a record, or with kind 0, are gaps in the item list and have nothing to
        // compare.
        if (!it || it->kind == 0) continue;
        SCOPED_TRACE(item);
        EXPECT_EQ(it->id, item);
        EXPECT_NE(GetItemName(item), nullptr);
        EXPECT_GT(it->maxCount, 0);
        if (it->kind == 18) {
            EXPECT_EQ(GetQuartzData(item - QUARTZ_BASE_ID)->id, item);
        }
    }
    for (int n = 0; GetMagQrtData(n) && GetMagQrtData(n)->art != MAGQRT_END; ++n)
        EXPECT_NE(GetMagicName(GetMagQrtData(n)->art), nullptr) << n;
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        for (const SCraftGet* g = GetCraftGet(c); g && g->level != 0xFFFF; ++g)
            EXPECT_NE(GetMagicData(g->craft), nullptr) << g->craft;
        EXPECT_GT(GetStatusData(c, 35)->v[1], 0);
        EXPECT_GT(GetOrbmentTreeData(c)->lineCount, 0);
        EXPECT_NE(GetSltGetData(c)->w[0][3], 0);
        // Characters 0 and 1 are looked up under name keys 30 and 31, characters 2 and 3 under
        // their own numbers.
        const SNameData* name = GetNameData(c < 2 ? 30 + c : c);
        ASSERT_NE(name, nullptr);
        EXPECT_NE(name->chipFile[0], 0u);
    }
    DWORD seSize = 0;
    const BYTE* se = GetTextTable(TBL_SELIST, &seSize);
    EXPECT_EQ(seSize, 1500u * 12);
    std::vector<BYTE> wave(LIB_TEMP_BUFF_SIZE);
    for (int n : {1, 3, 10, 11, 17}) {
        // Entries are 12 bytes with the file number at byte 4, so effect 3 reads it at byte 40.
        DWORD file = ReadU32(se + 12 * n + 4);
        // A plain WAV header takes 44 bytes, so a larger size means there is sound data behind it.
        EXPECT_GT(LoadDataRaw(wave.data(), file), 44u) << "effect " << n;
        EXPECT_EQ(std::memcmp(wave.data(), "RIFF", 4), 0) << "effect " << n;
    }
    DWORD bgmSize = 0;
    const BYTE* bgm = GetTextTable(TBL_BGMTBL, &bgmSize);
    // Entries are 16 bytes and one whose first word is 0 ends the list. The size test comes first,
    // so a table without that entry is not read past its end.
    for (DWORD at = 0; at + 16 <= bgmSize && ReadU32(bgm + at) != 0; at += 16) {
        const char* field = reinterpret_cast<const char*>(bgm + at + 4);
        // A name that fills all eight bytes has no terminator, so the length is limited to the
        // field.
        std::string name(field, strnlen(field, 8));
        std::string dir = std::string(KT4_BIN_DIR) + "/game/BGM/" + name;
        EXPECT_TRUE(std::filesystem::exists(dir + ".ogg") || std::filesystem::exists(dir + ".WAV"))
            << name;
    }
}

} // namespace
