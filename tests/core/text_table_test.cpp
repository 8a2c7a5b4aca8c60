/*
 * Checks how the text tables are laid out in one memory area, how their size limits hold and what
 * the table writer accepts. Most tests build the sample tables through SampleTables, change the
 * images or the source of members, load again and compare the table pointers with the images. A
 * failed load must leave every table pointer unset. One test takes the same tables through a real
 * archive pair on disk, and the last two give source text straight to the writer.
 */
#include "core/archive.h"
#include "platform/files.h"
#include "table_fixture.h"
#include "tools/archiver.h"
#include <filesystem>

namespace {

class TextTables : public ::testing::Test {
  protected:
    void TearDown() override { SampleTables::Unload(); }
    // Checks each table through its number and the end pointer as well, so a load that fails part
    // way cannot leave some tables reachable.
    static bool AllUnset() {
        for (int t = 0; t < TEXT_TABLE_COUNT; ++t)
            if (GetTextTable(t)) return false;
        return !g_pTblEnd;
    }
    static size_t Total() {
        size_t n = 0;
        for (const auto& img : SampleTables::Current())
            n += img.size();
        return n;
    }
};

TEST_F(TextTables, LoadBackToBackInOrder) {
    ASSERT_TRUE(SampleTables::Load());
    // Walks the area in step with the images: each table must start where the one before it ended,
    // with no padding, and the end pointer must meet the last byte.
    const BYTE* at = SampleTables::Area().data();
    EXPECT_EQ(g_pTblNAME, at);
    for (int t = 0; t < TEXT_TABLE_COUNT; ++t) {
        SCOPED_TRACE(g_TextTableInfo[t].name);
        const auto& img = SampleTables::Current()[t];
        DWORD size = 0;
        ASSERT_EQ(GetTextTable(t, &size), at);
        EXPECT_EQ(size, img.size());
        EXPECT_EQ(0, std::memcmp(at, img.data(), img.size()));
        at += img.size();
    }
    EXPECT_EQ(g_pTblEnd, at);
    EXPECT_EQ(g_pTblFISH + GetTextTableSize(TBL_FISH), g_pTblEnd);
    EXPECT_EQ(g_pTblCHAIN, GetTextTable(TBL_CHAIN));
    EXPECT_EQ(g_pTblSELIST, GetTextTable(TBL_SELIST));
    EXPECT_EQ(GetTextTable(TEXT_TABLE_COUNT), nullptr);
    EXPECT_EQ(GetTextTable(-1), nullptr);
}

TEST_F(TextTables, SizeLimitIsInclusive) {
    ASSERT_TRUE(SampleTables::Load());
    auto& imgs = SampleTables::Current();
    auto& last = imgs[TBL_FISH];
    // Fills the last table with zeros up to the limit. Total() is read before the resize, so the
    // added amount is exactly the room left over.
    last.resize(last.size() + (TEXT_TABLE_LIMIT - Total()));
    ASSERT_EQ(Total(), TEXT_TABLE_LIMIT);
    EXPECT_TRUE(SampleTables::LoadImages());
    EXPECT_EQ(g_pTblEnd - g_pTblNAME, static_cast<ptrdiff_t>(TEXT_TABLE_LIMIT));

    // Growing an earlier table moves all later ones up by a byte, so the limit has to hold for the
    // sum and not just for the table that changed.
    imgs[TBL_BTLSET1].push_back(0); // one byte more, in a table before the last
    EXPECT_FALSE(SampleTables::LoadImages());
    EXPECT_TRUE(AllUnset());
}

// A member source that has every table but MAGQRT.
bool AllButMagQrt(BYTE** cursor, FILE_ID id, const BYTE* end) {
    for (int t = 0; t < TEXT_TABLE_COUNT; ++t) {
        if (g_TextTableInfo[t].fileId != id || t == TBL_MAGQRT) continue;
        const auto& img = SampleTables::Current()[t];
        if (img.size() > size_t(end - *cursor)) return false;
        std::memcpy(*cursor, img.data(), img.size());
        *cursor += img.size();
        return true;
    }
    return false;
}

TEST_F(TextTables, MissingMemberFailsAndLeavesNothingSet) {
    // A good load comes first, so the pointers are set and the failing load has to clear them, not
    // merely leave them alone.
    ASSERT_TRUE(SampleTables::Load());
    EXPECT_FALSE(LoadTextTableFrom(AllButMagQrt));
    EXPECT_TRUE(AllUnset());
    EXPECT_EQ(GetItemData(300), nullptr) << "accessors see no tables";
    EXPECT_EQ(GetNameStr(0), nullptr);
    EXPECT_EQ(GetLevelExp(50), 0u);
}

// Through the real archive loader: a table that unpacks to more than the room left in the
// texttable area is refused, and nothing past the area is written.
TEST_F(TextTables, OversizedMemberIsRefusedBeforeItPassesTheArea) {
    char tmpl[] = "/tmp/kt4tbl.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string root = tmpl;
    ASSERT_TRUE(SampleTables::Load());
    // Puts the fixture's area away before the test installs its own. The images stay in Current()
    // and become the archive members below.
    SampleTables::Unload();

    // Members are placed by the index inside their file id, since the loader finds them by
    // position; places without a table stay empty.
    std::vector<ArchiveMember> members(0x31);
    for (int t = 0; t < TEXT_TABLE_COUNT; ++t) {
        ArchiveMember& m = members[FileIdIndex(g_TextTableInfo[t].fileId)];
        m.name = g_TextTableInfo[t].member;
        m.data = SampleTables::Current()[t];
    }
    std::string err;
    ASSERT_TRUE(WriteArchivePair(ArchiveBasePath(root, 0x22), members, &err)) << err;
    // Static because the archive code is handed pointers into these buffers, which therefore must
    // outlive this function's locals.
    static std::vector<BYTE> header(LIB_HEADER_AREA_SIZE), temp(LIB_TEMP_BUFF_SIZE);
    ReleaseArchives();
    ReleasePathCache();
    SetArchiveWorkAreas(header.data(), temp.data(), LIB_TEMP_BUFF_SIZE);
    // The archive folder is given in game form, with backslashes, while the files are written
    // through the host path in root.
    std::string game = root + "/";
    for (char& c : game)
        if (c == '/') c = '\\';
    SetArchiveFolder(game.c_str());
    LoadArchiveDirs();

    // The area with a guard behind it.
    std::vector<BYTE> area(TEXT_TABLE_SIZE + 4096, 0xCD);
    BYTE* saved = g_pTextTable;
    g_pTextTable = area.data();
    EXPECT_TRUE(LoadTextTable()) << "the sample tables load through the archive";
    EXPECT_EQ(0, std::memcmp(g_pTblNAME, SampleTables::Current()[TBL_NAME].data(),
                             SampleTables::Current()[TBL_NAME].size()));

    // ITEM2 grows past everything the area has left.
    members[FileIdIndex(g_TextTableInfo[TBL_ITEM2].fileId)].data.resize(TEXT_TABLE_SIZE, 0x11);
    ASSERT_TRUE(WriteArchivePair(ArchiveBasePath(root, 0x22), members, &err)) << err;
    // The files on disk have changed, so the archives are released and their directories read
    // again; the old ones describe the first pair.
    ReleaseArchives();
    SetArchiveWorkAreas(header.data(), temp.data(), LIB_TEMP_BUFF_SIZE);
    SetArchiveFolder(game.c_str());
    LoadArchiveDirs();
    // The successful load wrote into the area, so the pattern is restored before the overflow
    // check.
    std::fill(area.begin(), area.end(), 0xCD);
    EXPECT_FALSE(LoadTextTable());
    EXPECT_TRUE(AllUnset());
    for (size_t i = TEXT_TABLE_SIZE; i < area.size(); ++i)
        ASSERT_EQ(area[i], 0xCD) << "written past the area at " << i;

    // area is a local vector, so the global must stop pointing at it before the test returns.
    g_pTextTable = saved;
    ReleaseArchives();
    std::filesystem::remove_all(root);
}

TEST(TableWriter, BadSourcesAreRefusedWithTheirLine) {
    const struct {
        int table;
        const char* source;
        const char* why;
    } cases[] = {
        {TBL_ITEM, "item id=1 kind=1\nitem id=2 knd=3\n", "line 2: unknown field knd"},
        {TBL_ITEM, "weapon id=1\n", "line 1: unknown record kind 'weapon'"},
        {TBL_ITEM, "item id=1 kind=300\n", "kind = 300 is outside"},
        {TBL_ITEM, "item id=1\nitem id=1\n", "line 2: id 1 given twice"},
        {TBL_ITEM, "item kind=1\n", "item needs id"},
        {TBL_ITEM2, "item id=1 name=\"unterminated\n", "line 1: unterminated string"},
        {TBL_MAGIC, "art id=1 name=\"a\" \\\n  help=\"b\" ep=x\n", "line 1: bad number 'x'"},
        {TBL_ORBTREE, "tree id=0 line=0,1,7\n", "line = 7 is outside"},
        {TBL_EXP, "exp level=0 total=0\n", "EXP needs levels 0 and 100"},
        {TBL_EXP, "exp level=0 total=10\nexp level=100 total=5\n", "must not fall"},
        {TBL_BGMTBL, "bgm no=1 name=\"TOOLONGNAME\"\n", "at most 8 bytes"},
        {TBL_BGMTBL, "bgm no=0 name=\"A\"\n", "no = 0 is outside"},
        {TBL_STATUS, "growth chr=15 hp=1\n", "chr = 15 is outside"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        std::vector<uint8_t> out;
        std::string why;
        EXPECT_FALSE(BuildTextTable(c.table, c.source, out, &why));
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
}

TEST(TableWriter, TextBecomesCp932) {
    std::vector<uint8_t> out;
    std::string why;
    // sources are UTF-8 files
    const char* src = reinterpret_cast<const char*>(u8"town id=0 name=\"港町\\x81\\x40#1\"\n");
    ASSERT_TRUE(BuildTextTable(TBL_TOWN, src, out, &why)) << why;
    const char expect[] = "港町　#1"; // compiled as CP932; \x81\x40 is the full-width space
    std::string all(out.begin(), out.end());
    EXPECT_NE(all.find(expect), std::string::npos);
    // These four bytes are one valid UTF-8 character with no CP932 form. The build has to fail,
    // not put in a substitute.
    EXPECT_FALSE(BuildTextTable(TBL_TOWN, "town id=0 name=\"\xF0\x9F\x98\x80\"\n", out, &why))
        << "a character CP932 lacks";
}

} // namespace
