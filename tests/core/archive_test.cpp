/*
 * Checks the archive loader and the file functions under it against small files written to a
 * temporary folder. Most tests build a DIR and DAT pair, call LoadArchiveDirs, then load members
 * by id or by name and compare the bytes that come out. The archive tables, work areas and file
 * hooks are global, so the fixture sets them anew before each test. Other tests cover plain file
 * reading and writing, loose files, CFile and the ages kept by CFileCache. The last archive test
 * walks through the sample set that the build writes.
 */
#include "core/archive.h"
#include "tools/archiver.h"
#include "tools/packer.h"
#include <gtest/gtest.h>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// Static storage, because SetArchiveWorkAreas is handed the bare pointer and the area must outlive
// the test that passed it.
std::vector<BYTE>& LibHeader() {
    static std::vector<BYTE> v(LIB_HEADER_AREA_SIZE);
    return v;
}
std::vector<BYTE>& TempBuff() {
    static std::vector<BYTE> v(LIB_TEMP_BUFF_SIZE);
    return v;
}

int g_sleeps = 0;
// Takes the place of the real sleep, so retries cost no time. The count shows how many waits a
// failing call made.
void CountSleep(DWORD ms) {
    EXPECT_EQ(ms, 500u);
    ++g_sleeps;
}

Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Repeatable data with some structure for the packer: the base value changes every 7 bytes and is
// multiplied by 1 to 5. With seed 3, byte 0 is 3 * 1 = 3, byte 1 is 3 * 2 = 6 and byte 7 is (1 +
// 3) * 3 = 12. Larger products keep their low 8 bits.
Bytes Pattern(size_t n, int seed) {
    Bytes d(n);
    for (size_t i = 0; i < n; ++i)
        d[i] = static_cast<uint8_t>((i / 7 + seed) * (i % 5 + 1));
    return d;
}

ArchiveMember Member(const std::string& name, const Bytes& data,
                     MemberStore store = MemberStore::Bytes) {
    ArchiveMember m;
    m.name = name;
    m.data = data;
    m.store = store;
    return m;
}

class ArchiveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kt4arc.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        // What an earlier test loaded has to go first, or its tables and cached paths would answer
        // for a folder that no longer exists.
        ReleaseArchives();
        ReleasePathCache();
        SetArchiveWorkAreas(LibHeader().data(), TempBuff().data(), LIB_TEMP_BUFF_SIZE);
        SetArchiveFolder(GameDir().c_str());
        // Just the sleep hook is filled in; the three timer hooks stay null, and
        // ReadingPausesTheFrameTimer sets its own.
        SetFileHooks({nullptr, nullptr, nullptr, CountSleep});
        g_sleeps = 0;
    }
    void TearDown() override {
        ReleaseArchives();
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // Gives a path in the game's form, with backslashes. Without an argument the result ends in a
    // backslash, which is the folder form SetArchiveFolder gets.
    std::string GameDir(const std::string& rel = "") {
        std::string s = root + "/" + rel;
        for (char& c : s)
            if (c == '/') c = '\\';
        return s;
    }
    // A failed ASSERT here leaves just this helper; the calling test goes on and is still reported
    // as failed.
    void Write(int archive, const std::vector<ArchiveMember>& members) {
        std::string err;
        ASSERT_TRUE(WriteArchivePair(ArchiveBasePath(root, archive), members, &err)) << err;
    }
    std::string Dir(int archive) { return ArchiveBasePath(root, archive) + ".DIR"; }
    std::string root;
};

TEST_F(ArchiveTest, MembersLoadByIdAndByName) {
    Bytes text = Text("LoadDataBZ test member, LoadDataBZ test member, packed in byte-code mode");
    Bytes model = Pattern(30000, 3);
    Write(5, {Member("T_NAME._DT", text), Member("MAP.X3", model, MemberStore::Bits),
              ArchiveMember{}, Member("RAW.BIN", Text("plain bytes"), MemberStore::Plain)});
    LoadArchiveDirs();
    EXPECT_TRUE(g_bLibDirLoaded);
    EXPECT_EQ(g_LibDir[5].count, 4u);
    EXPECT_EQ(g_LibDir[4].count, 0u);
    EXPECT_EQ(g_LibDir[4].entries, nullptr) << "a missing archive has no slot";
    // Names are stored as 8 characters padded with blanks, then the dot and a 3-character
    // extension: 6 + 2 blanks + 4 = 12 bytes.
    EXPECT_EQ(std::string(g_LibDir[5].entries[0].name, 12), "T_NAME  ._DT");

    Bytes out(40000);
    // A limit of 0 does not mean "no room": the member still unpacks whole.
    EXPECT_EQ(LoadDataBZ(out.data(), MakeFileId(5, 0), 0), text.size());
    EXPECT_TRUE(std::equal(text.begin(), text.end(), out.begin()));
    EXPECT_EQ(LoadDataBZ(out.data(), MakeFileId(5, 1), out.size()), model.size());
    EXPECT_TRUE(std::equal(model.begin(), model.end(), out.begin()));
    EXPECT_EQ(LoadDataBZ(out.data(), MakeFileId(5, 2), 0), 0u) << "empty entry";
    EXPECT_EQ(LoadDataBZ(out.data(), MakeFileId(5, 3), 0), 0u) << "plain member is no BZ data";
    EXPECT_EQ(LoadDataBZ(out.data(), MakeFileId(5, 4), 0), 0u) << "past the last entry";
    EXPECT_EQ(LoadDataBZ(out.data(), MakeFileId(4, 0), 0), 0u) << "missing archive";
    EXPECT_EQ(LoadDataBZ(out.data(), MakeFileId(63, 0), 0), 0u) << "no such archive";
    EXPECT_EQ(LoadDataRaw(out.data(), MakeFileId(5, 3)), 11u);
    EXPECT_EQ(std::string(out.begin(), out.begin() + 11), "plain bytes");

    // Case is ignored, but the rest must match exactly. The last two names would fit the 8.3 form
    // only if cut, and a cut "T_NAME._DTX" would wrongly match entry 0, so over-long names have to
    // miss.
    struct Name {
        const char* name;
        int index;
    } names[] = {{"T_NAME._DT", 0},     {"t_name._dt", 0},  {"map.x3", 1},
                 {"Raw.Bin", 3},        {"T_NAME", -1},     {"T_NAME1._DT", -1},
                 {"LONGNAME9._DT", -1}, {"T_NAME._DTX", -1}};
    for (const Name& n : names)
        EXPECT_EQ(FindDataName(5, n.name), n.index) << n.name;
    EXPECT_EQ(FindDataName(63, "T_NAME._DT"), -1);

    // Cleared so that the comparison below cannot pass on bytes left by the earlier loads.
    std::fill(out.begin(), out.end(), 0);
    EXPECT_EQ(LoadDataNameBZ(out.data(), 5, "map.X3", 0), model.size());
    EXPECT_TRUE(std::equal(model.begin(), model.end(), out.begin()));
    // Archive number -1 searches through the archives instead of naming one.
    EXPECT_EQ(LoadDataNameBZ(out.data(), -1, "t_name._dt", 0), text.size());
    EXPECT_EQ(LoadDataNameBZ(out.data(), 5, "NONE.X", 0), 0u);
    // LoadDataName copies the stored bytes as they are and reports a miss as -1, while
    // LoadDataNameBZ reports it as 0.
    EXPECT_EQ(LoadDataName(out.data(), 5, "raw.bin"), 11);
    EXPECT_EQ(LoadDataName(out.data(), 5, "nothing"), -1);
}

TEST_F(ArchiveTest, SearchOverAllArchivesTakesTheLowest) {
    // Archive 9 is written before archive 3, so the order of writing cannot be what picks the
    // winner.
    Write(9, {Member("SHARED.DT", Text("from nine"), MemberStore::Plain)});
    Write(3, {Member("OTHER.DT", Text("x"), MemberStore::Plain),
              Member("SHARED.DT", Text("from three"), MemberStore::Plain)});
    LoadArchiveDirs();
    char out[32] = {};
    ASSERT_EQ(LoadDataName(out, -1, "shared.dt"), 10);
    EXPECT_STREQ(out, "from three");
    EXPECT_EQ(LoadDataName(out, 9, "shared.dt"), 9);
    EXPECT_EQ(LoadDataName(out, -1, "absent.dt"), -1);
    // An archive that was missing at start-up is seen once it is there, and a lower one wins.
    Write(1, {Member("B.DT", Text("b1"), MemberStore::Plain),
              Member("shared.dt", Text("from one"), MemberStore::Plain)});
    // "from one" is two bytes shorter than "from three"; without clearing, the old "ee" would stay
    // behind it and the string comparison would fail.
    std::memset(out, 0, sizeof out);
    ASSERT_EQ(LoadDataName(out, -1, "SHARED.DT"), 8);
    EXPECT_STREQ(out, "from one");
}

TEST_F(ArchiveTest, ARepeatedNameFindsItsFirstEntry) {
    // Entries 1, 2 and 3 are the same name once case is ignored. The entries are also out of
    // alphabetical order, so a lookup that sorts them must still return the place in the
    // directory: Z.DT is 0 and B.DT is 4.
    Write(2,
          {Member("Z.DT", Text("z")), Member("A.DT", Text("first")), Member("a.dt", Text("second")),
           Member("A.DT", Text("third")), Member("B.DT", Text("b"))});
    LoadArchiveDirs();
    EXPECT_EQ(FindDataName(2, "a.dt"), 1);
    EXPECT_EQ(FindDataName(2, "Z.DT"), 0);
    EXPECT_EQ(FindDataName(2, "B.dt"), 4);
    EXPECT_EQ(FindDataName(2, "C.DT"), -1);
}

TEST_F(ArchiveTest, UnpackingStopsAtTheCallersLimit) {
    Bytes plain = Pattern(5000, 1);
    Write(0, {Member("A.DT", plain), Member("B.DT", plain, MemberStore::Bits)});
    LoadArchiveDirs();
    Bytes buf(6000, 0xCC);
    // One byte less than the member needs. The result is 0, but bytes below the limit may already
    // have been written, so the loop checks from byte 4,999 on.
    EXPECT_EQ(LoadDataBZ(buf.data(), MakeFileId(0, 0), 4999), 0u);
    for (size_t i = 4999; i < buf.size(); ++i)
        ASSERT_EQ(buf[i], 0xCC) << i;
    EXPECT_EQ(LoadDataBZ(buf.data(), MakeFileId(0, 0), 5000), 5000u);

    // LoadDataBZnext: two members back to back in exactly their room, then no room left.
    Bytes area(10000 + 16, 0xCC);
    // The cursor moves on by the unpacked size after each success: 0, then 5,000, then 10,000,
    // which equals the end.
    BYTE* cur = area.data();
    const BYTE* end = area.data() + 10000;
    ASSERT_TRUE(LoadDataBZnext(&cur, MakeFileId(0, 0), end));
    ASSERT_TRUE(LoadDataBZnext(&cur, MakeFileId(0, 1), end));
    EXPECT_EQ(cur, end);
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), area.begin() + 5000));
    EXPECT_FALSE(LoadDataBZnext(&cur, MakeFileId(0, 0), end));
    // From 5,001 there are 4,999 bytes to the end, and the member needs 5,000.
    BYTE* mid = area.data() + 5001;
    EXPECT_FALSE(LoadDataBZnext(&mid, MakeFileId(0, 1), end)) << "one byte short";
    EXPECT_EQ(mid, area.data() + 5001) << "the cursor stays on failure";
    // The 16 bytes behind the end must still hold their fill value.
    for (size_t i = 10000; i < area.size(); ++i)
        ASSERT_EQ(area[i], 0xCC);
}

TEST_F(ArchiveTest, OutputNeverRunsIntoThePackedSource) {
    // The temporary buffer lies inside the general load buffer, as in the game's work areas.
    Bytes plain = Pattern(5000, 4);
    Write(0, {Member("A.DT", plain)});
    std::vector<BYTE> work(1000 + LIB_TEMP_BUFF_SIZE);
    // The packed bytes are read into the temporary buffer and unpacked from there. Output of 5,000
    // bytes from the start of the work area would run over them after 1,000 bytes, so the load has
    // to be refused. A separate output buffer works with the same setup.
    SetArchiveWorkAreas(LibHeader().data(), work.data() + 1000, LIB_TEMP_BUFF_SIZE);
    LoadArchiveDirs();
    EXPECT_EQ(LoadDataBZ(work.data(), MakeFileId(0, 0), 0), 0u) << "only 1,000 bytes before it";
    EXPECT_EQ(LoadDataBZ(work.data() + 1002, MakeFileId(0, 0), 0), 0u) << "inside it";
    Bytes out(6000);
    EXPECT_EQ(LoadDataBZ(out.data(), MakeFileId(0, 0), 0), 5000u);
}

// Writes a DIR file from a header and raw entries.
void WriteDir(const std::string& path, const char* magic, uint32_t count,
              const std::vector<SLibDirEntry>& entries) {
    std::ofstream f(path, std::ios::binary);
    // The count goes into the header as given and is not matched to the number of entries, which
    // lets a case claim more entries than the file holds.
    SLibFileHeader h{};
    std::memcpy(h.magic, magic, 8);
    h.count = count;
    f.write(reinterpret_cast<const char*>(&h), sizeof(h));
    f.write(reinterpret_cast<const char*>(entries.data()),
            static_cast<std::streamsize>(entries.size() * sizeof(SLibDirEntry)));
}

// Builds a well-formed entry with its three size fields equal, so a case differs from a good entry
// just in the size or offset it passes.
SLibDirEntry Entry(const char* name, uint32_t size, uint32_t offset) {
    SLibDirEntry e{};
    FormatDirName(name, e.name);
    e.size = size;
    e.slotSize = e.slotSize2 = size;
    e.offset = offset;
    return e;
}

TEST_F(ArchiveTest, DamagedDirectoriesAndMembersAreRefused) {
    Bytes plain = Pattern(3000, 2);
    // This pair supplies the DAT for the whole table of cases; the loop below replaces nothing but
    // its DIR.
    Write(1, {Member("GOOD.DT", plain)});
    std::string good = Dir(1);
    std::vector<StoredMember> m;
    ASSERT_TRUE(ReadArchivePair(ArchiveBasePath(root, 1), m));
    // The size as stored, that is packed, not the 3,000 bytes it unpacks to.
    uint32_t stored = m[0].entry.size;
    SLibDirEntry ok = Entry("GOOD.DT", stored, m[0].entry.offset);
    std::vector<SLibDirEntry> many(LIB_MAX_ENTRY + 1, ok);
    // dirOk says whether the directory is accepted, so that the name is found; loads says whether
    // member 0 then unpacks. An entry can be bad inside an accepted directory. In "offset wraps",
    // 0xFFFFFFF0 + 0x100 gives 0xF0 in 32 bits, a small number that a plain sum would take for a
    // valid end.
    struct Case {
        const char* name;
        const char* magic;
        uint32_t count;
        std::vector<SLibDirEntry> entries;
        bool dirOk, loads;
    } cases[] = {
        {"intact", LIB_DIR_MAGIC, 1, {ok}, true, true},
        {"wrong magic", LIB_DAT_MAGIC, 1, {ok}, false, false},
        {"count beyond the file", LIB_DIR_MAGIC, 2, {ok}, false, false},
        {"huge count", LIB_DIR_MAGIC, 0xFFFFFFFFu, {ok}, false, false},
        {"past the DAT end", LIB_DIR_MAGIC, 1, {Entry("GOOD.DT", stored, 1u << 20)}, true, false},
        {"offset wraps", LIB_DIR_MAGIC, 1, {Entry("GOOD.DT", 0x100, 0xFFFFFFF0u)}, true, false},
        {"over the temp buffer",
         LIB_DIR_MAGIC,
         1,
         {Entry("GOOD.DT", LIB_TEMP_BUFF_SIZE + 1, ok.offset)},
         true,
         false},
        {"over 3,200 keeps the first", LIB_DIR_MAGIC, LIB_MAX_ENTRY + 1, many, true, true},
    };
    Bytes out(4000);
    for (Case& c : cases) {
        WriteDir(good, c.magic, c.count, c.entries);
        // Forgets the cached paths and reads the directories again, so each case is judged on its
        // own DIR file.
        ReleasePathCache();
        LoadArchiveDirs();
        EXPECT_EQ(LoadDataBZ(out.data(), MakeFileId(1, 0), out.size()), c.loads ? plain.size() : 0u)
            << c.name;
        EXPECT_LE(g_LibDir[1].count, LIB_MAX_ENTRY) << c.name;
        EXPECT_EQ(FindDataName(1, "good.dt"), c.dirOk ? 0 : -1) << c.name;
    }
    // The last case is still loaded here. Its directory holds one entry too many, so the highest
    // usable index is LIB_MAX_ENTRY - 1 and the next one is refused.
    EXPECT_EQ(g_LibDir[1].count, LIB_MAX_ENTRY);
    EXPECT_EQ(LoadDataBZ(out.data(), MakeFileId(1, LIB_MAX_ENTRY - 1), out.size()), plain.size());
    EXPECT_EQ(LoadDataBZ(out.data(), MakeFileId(1, LIB_MAX_ENTRY), out.size()), 0u);

    // A damaged packed member: the stored bytes cut short inside a chunk.
    Bytes packed = PackBZ(plain);
    // Half of the packed stream, stored as a plain member so that the archive writer does not pack
    // it a second time.
    Bytes cut(packed.begin(), packed.begin() + packed.size() / 2);
    Write(2, {Member("CUT.DT", cut, MemberStore::Plain)});
    cut[0] = 0x10; // first chunk size no longer covers the member: "not packed" path as well
    Write(3, {Member("ODD.DT", cut, MemberStore::Plain)});
    EXPECT_EQ(LoadDataBZ(out.data(), MakeFileId(2, 0), out.size()), 0u);
    EXPECT_EQ(LoadDataBZ(out.data(), MakeFileId(3, 0), out.size()), 0u);
}

TEST_F(ArchiveTest, AReplacedArchiveIsSeenAtTheNextLoad) {
    Write(7, {Member("M.DT", Text("first version!"))});
    LoadArchiveDirs();
    char out[64] = {};
    ASSERT_EQ(LoadDataBZ(out, MakeFileId(7, 0), sizeof(out)), 14u);
    // Same sizes, new contents and a new time stamp.
    Write(7, {Member("M.DT", Text("second version"))});
    // The access time is left alone and the modification time set to a fixed value. Both writes
    // may fall within the same second, and with equal sizes the time stamp is what tells the new
    // file from the old.
    struct timespec ts[2] = {{0, UTIME_OMIT}, {1300000000, 0}};
    utimensat(AT_FDCWD, Dir(7).c_str(), ts, 0);
    ASSERT_EQ(LoadDataBZ(out, MakeFileId(7, 0), sizeof(out)), 14u);
    EXPECT_EQ(std::string(out, 14), "second version");
    // No LoadArchiveDirs follows: the lookup itself has to notice the change, since M.DT has moved
    // from entry 0 to entry 1.
    Write(7, {Member("N.DT", Text("x")), Member("M.DT", Text("third"))});
    EXPECT_EQ(FindDataName(7, "m.dt"), 1);
    fs::remove(Dir(7));
    EXPECT_EQ(FindDataName(7, "m.dt"), 1) << "a directory that cannot be opened is kept";
}

TEST_F(ArchiveTest, LoadFileSizesAndRetries) {
    std::ofstream(root + "/Exact.bin", std::ios::binary) << "12345678";
    char buf[16] = {};
    // The limit equals the file size, the largest file that still fits. The name differs in case
    // from the one on disk, which must not matter.
    EXPECT_EQ(LoadFile(buf, GameDir("exact.BIN").c_str(), 8), 8);
    EXPECT_STREQ(buf, "12345678");
    // A file that is too large gives 0 at once, without a wait; a file that cannot be opened gives
    // -1 after the retries.
    EXPECT_EQ(LoadFile(buf, GameDir("exact.bin").c_str(), 7), 0) << "one byte too large";
    EXPECT_EQ(g_sleeps, 0);
    EXPECT_EQ(LoadFile(buf, GameDir("missing.bin").c_str(), 8), -1);
    EXPECT_EQ(g_sleeps, 3) << "three tries, 500 ms apart";
    EXPECT_EQ(GetFileModifiedTime(GameDir("missing.bin").c_str()), -1);
    EXPECT_GT(GetFileModifiedTime(GameDir("EXACT.bin").c_str()), 0);

    g_sleeps = 0;
    EXPECT_EQ(WriteFileData("abc", GameDir("Exact.bin").c_str(), 3), 3);
    EXPECT_EQ(LoadFile(buf, GameDir("exact.bin").c_str(), 16), 3);
    EXPECT_EQ(WriteFileData("abc", GameDir("nofolder\\x.bin").c_str(), 3), -1);
    EXPECT_EQ(g_sleeps, 5) << "five tries, 500 ms apart";
    EXPECT_TRUE(DeleteFileData(GameDir("EXACT.BIN").c_str()));
    EXPECT_FALSE(DeleteFileData(GameDir("EXACT.BIN").c_str()));
}

TEST_F(ArchiveTest, AFailedWriteKeepsTheOldFile) {
    std::string path = GameDir("save.dat");
    Bytes old(100, 'o');
    ASSERT_EQ(WriteFileData(old.data(), path.c_str(), 100), 100);
    // The file-size limit makes the write stop short, as a full disk would.
    void (*prev)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // The soft limit of 4,096 bytes is below the 20,000 to be written, so the write fails partway.
    // Going over it raises SIGXFSZ, which ends the process by default, hence the ignored signal.
    // The hard limit is unchanged, so the soft one can be raised again.
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    Bytes big(20000, 'n');
    int r = WriteFileData(big.data(), path.c_str(), static_cast<DWORD>(big.size()));
    // Limit and signal handler belong to the whole process, so both go back before the first
    // check.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, prev);
    // A write that began and was cut short gives 0, unlike the -1 for a folder that does not
    // exist.
    EXPECT_EQ(r, 0);
    char buf[200] = {};
    ASSERT_EQ(LoadFile(buf, path.c_str(), sizeof(buf)), 100);
    EXPECT_EQ(buf[0], 'o');
    EXPECT_FALSE(fs::exists(root + "/save.dat~")) << "the temporary file is removed";

    // The shared atomic write's fault hook stops it short too.
    SetAtomicWriteFault(10);
    // The fault at 10 lies inside these 50 bytes, so the write cannot finish.
    r = WriteFileData(big.data(), path.c_str(), 50);
    SetAtomicWriteFault(-1);
    EXPECT_EQ(r, 0);
    ASSERT_EQ(LoadFile(buf, path.c_str(), sizeof(buf)), 100);
    EXPECT_EQ(buf[0], 'o');
    // rfind with position 0 tests for a prefix: a leftover temporary file would be named
    // ".save.dat." and something more.
    for (const auto& e : fs::directory_iterator(root))
        EXPECT_NE(e.path().filename().string().rfind(".save.dat.", 0), 0u) << "temporary left";
}

TEST_F(ArchiveTest, LooseFilesStayInTheDataFolder) {
    fs::create_directories(root + "/data/Effect1");
    std::ofstream(root + "/data/Effect1/Damage.eff") << "eff";
    std::ofstream(root + "/secret") << "no";
    // "secret" lies beside the data folder, not in it, so the parent path below would reach a real
    // file if it were let through.
    SetLooseDataFolder(GameDir("data\\").c_str());
    char buf[8] = {};
    EXPECT_EQ(LoadLooseFile(buf, "effect1\\DAMAGE.EFF", sizeof(buf)), 3);
    EXPECT_EQ(LoadLooseFile(buf, "..\\secret", sizeof(buf)), -1);
    EXPECT_EQ(LoadLooseFile(buf, "C:\\secret", sizeof(buf)), -1);
    // The joined path needs 5 + 11 characters and a terminator, 17 bytes, and the buffer has 12.
    char small[12];
    EXPECT_FALSE(JoinGamePath(small, sizeof(small), "\\a\\b\\", "long_name.x"));
    EXPECT_EQ(small[0], '\0') << "no cut path is left behind";
    EXPECT_EQ(g_sleeps, 0) << "a refused name is not retried";
}

TEST_F(ArchiveTest, FindFileAndGetTime) {
    fs::create_directories(root + "/eff/Battle/Magic");
    std::ofstream(root + "/eff/Battle/Magic/Fire.eff") << "f";
    std::ofstream(root + "/eff/top.eff") << "t";
    CFile f;
    EXPECT_TRUE(f.FindFile(GameDir("eff\\").c_str(), "TOP.EFF", false));
    // m_szPath holds the name as spelled on disk, not as it was asked for.
    EXPECT_EQ(std::string(f.m_szPath), GameDir("eff\\top.eff"));
    EXPECT_FALSE(f.FindFile(GameDir("eff\\").c_str(), "fire.eff", false));
    EXPECT_TRUE(f.FindFile(GameDir("eff\\").c_str(), "fire.eff", true));
    EXPECT_EQ(std::string(f.m_szPath), GameDir("eff\\Battle\\Magic\\Fire.eff"));
    EXPECT_FALSE(f.FindFile(GameDir("eff\\").c_str(), "none.eff", true));

    // Copied into a string, because the pointer from getenv may not survive the setenv call below.
    const char* oldTz = std::getenv("TZ");
    std::string saved = oldTz ? oldTz : "";
    setenv("TZ", "UTC0", 1);
    tzset();
    struct timespec ts[2] = {{0, UTIME_OMIT}, {1191333931, 0}}; // 2007-10-02 14:05:31 UTC
    utimensat(AT_FDCWD, (root + "/eff/top.eff").c_str(), ts, 0);
    ASSERT_TRUE(f.Open(GameDir("eff\\top.eff").c_str()));
    EXPECT_FALSE(f.Open(GameDir("eff\\top.eff").c_str())) << "already open";
    SYSTEMTIME st;
    FILETIME raw;
    ASSERT_TRUE(f.GetTime(&st, &raw));
    EXPECT_EQ(st.wYear, 2007);
    EXPECT_EQ(st.wMonth, 10);
    EXPECT_EQ(st.wDay, 2);
    EXPECT_EQ(st.wHour, 14);
    EXPECT_EQ(st.wMinute, 5);
    EXPECT_EQ(st.wSecond, 30) << "2-second resolution";
    // The date is a Tuesday, yet the weekday comes back as 0, so callers cannot rely on that
    // field. The raw file time keeps the odd second that the broken-down time loses.
    EXPECT_EQ(st.wDayOfWeek, 0);
    EXPECT_EQ(FileTimeToUnixTime(raw), 1191333931);
    EXPECT_TRUE(f.Close());
    EXPECT_FALSE(f.Close());
    if (oldTz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// Globals, because the hooks are plain function pointers and their lambdas cannot capture
// anything.
int g_pauses = 0, g_resumes = 0;
bool g_paused = false;

TEST_F(ArchiveTest, ReadingPausesTheFrameTimer) {
    std::ofstream(root + "/t.bin") << "data";
    // In order: whether the timer is paused, pause it, resume it, sleep.
    SetFileHooks({[] { return g_paused; }, [] { ++g_pauses; }, [] { ++g_resumes; }, CountSleep});
    CFile f;
    ASSERT_TRUE(f.Open(GameDir("t.bin").c_str()));
    char buf[4];
    EXPECT_EQ(f.Read(buf, 2), 2u);
    EXPECT_EQ(g_pauses, 1);
    EXPECT_EQ(g_resumes, 1);
    // A timer that was already paused must not be resumed by a read, or the read would end
    // somebody else's pause.
    g_paused = true;
    EXPECT_EQ(f.Read(buf, 2), 2u);
    EXPECT_EQ(g_pauses, 1) << "a paused timer is left alone";
    EXPECT_EQ(g_resumes, 1);
    g_paused = false;
}

TEST_F(ArchiveTest, FileCacheAgesAndEvictions) {
    std::vector<ArchiveMember> members;
    // Member i is filled with the byte i, so the contents show which member a slot holds. Index 17
    // is the large one, 2,000 bytes against slots of 1,024.
    for (int i = 0; i < 17; ++i)
        members.push_back(
            Member("M" + std::to_string(i) + ".DT", Bytes(100, static_cast<uint8_t>(i))));
    members.push_back(Member("BIG.DT", Bytes(2000, 7)));
    Write(2, members);
    LoadArchiveDirs();
    std::vector<BYTE> area(16 * 1024);

    CFileCache never;
    EXPECT_EQ(never.Load(MakeFileId(2, 0)), nullptr) << "a cache never set up refuses";
    EXPECT_FALSE(never.Init(1024, 257, area.data()));

    CFileCache c;
    ASSERT_TRUE(c.Init(1024, 3, area.data()));
    EXPECT_EQ(c.Load(FILE_ID_NONE), nullptr);
    EXPECT_EQ(c.m_Key[0], 0xFFFFFFFFu) << "0xFFFF leaves the cache alone";
    BYTE* a = c.Load(MakeFileId(2, 0));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a[99], 0);
    c.Load(MakeFileId(2, 1));
    c.Load(MakeFileId(2, 2));
    EXPECT_EQ((std::vector<int>{c.m_Age[0], c.m_Age[1], c.m_Age[2]}),
              (std::vector<int>{98, 99, 100}));
    EXPECT_EQ(c.Load(MakeFileId(2, 0)), a) << "a hit returns the same slot";
    // Before the hit the ages are 98, 99, 100. Slot 0 goes to 100, and the two slots that were
    // newer than its 98 drop to 98 and 99. The ages thus stay distinct, and the lowest marks the
    // next slot to evict.
    EXPECT_EQ((std::vector<int>{c.m_Age[0], c.m_Age[1], c.m_Age[2]}),
              (std::vector<int>{100, 98, 99}))
        << "newer slots age by one, older ones keep their age";
    c.Load(MakeFileId(2, 3)); // evicts id 1, the oldest
    EXPECT_EQ(c.Find(MakeFileId(2, 1)), -1);
    // Member 3 took over slot 1, the place of the evicted member.
    EXPECT_EQ(c.Find(MakeFileId(2, 3)), 1);
    EXPECT_EQ(c.Load(MakeFileId(2, 17)), nullptr) << "a member larger than the slot is refused";
    // The refused member must not leave its id behind, or a later lookup would count as a hit on a
    // slot without its data.
    EXPECT_EQ(c.Find(MakeFileId(2, 17)), -1);

    CFileCache faces;
    ASSERT_TRUE(faces.Init(1024, 16, area.data()));
    for (int i = 0; i < 17; ++i)
        ASSERT_NE(faces.Load(MakeFileId(2, i)), nullptr);
    EXPECT_EQ(faces.Find(MakeFileId(2, 0)), -1) << "17 ids in 16 slots evict the first";
    faces.Clear();
    ASSERT_TRUE(faces.Init(1024, 16, area.data()));
    for (int i = 0; i < 17; ++i) {
        // Member 0 becomes the newest just before member 8 is loaded. Members 0 to 15 then fill
        // the 16 slots, and member 16 evicts member 1, now the oldest.
        if (i == 8) faces.Load(MakeFileId(2, 0));
        faces.Load(MakeFileId(2, i));
    }
    EXPECT_GE(faces.Find(MakeFileId(2, 0)), 0) << "a hit in between keeps it";
    EXPECT_EQ(faces.Find(MakeFileId(2, 1)), -1);
}

TEST(SampleArchives, EveryMemberLoadsByIdAndName) {
    std::string game = std::string(KT4_BIN_DIR) + "/game/";
    ASSERT_TRUE(fs::exists(game + "KT4_DT00.DIR")) << "the build writes the sample set";
    for (int a = 0; a < LIB_ARCHIVE_COUNT; ++a) {
        char name[32];
        // The archive number is written as two lower-case hex digits, so 10 would read "0a".
        std::snprintf(name, sizeof(name), "KT4_DT%02x.DAT", a);
        EXPECT_TRUE(fs::exists(game + name)) << name;
    }
    ReleaseArchives();
    SetArchiveWorkAreas(LibHeader().data(), TempBuff().data(), LIB_TEMP_BUFF_SIZE);
    std::string gameForm = game;
    for (char& c : gameForm)
        if (c == '/') c = '\\';
    SetArchiveFolder(gameForm.c_str());
    LoadArchiveDirs();
    // As large as the default limit, since the loads below pass 0 as their limit.
    std::vector<BYTE> out(LOADBZ_DEFAULT_LIMIT);
    int members = 0;
    for (int a = 0; a < LIB_ARCHIVE_COUNT; ++a) {
        for (DWORD i = 0; i < g_LibDir[a].count; ++i) {
            const SLibDirEntry& e = g_LibDir[a].entries[i];
            // Empty entries keep their place in the directory, so the index still counts them.
            if (!e.size) continue;
            ++members;
            std::string n = ParseDirName(e.name);
            int raw = LoadDataName(out.data(), a, n.c_str());
            ASSERT_EQ(raw, static_cast<int>(e.size)) << n;
            // A copy, because the loads below write over the same output buffer.
            Bytes stored(out.begin(), out.begin() + raw);
            Bytes plain;
            // Nothing in the entry is asked whether the member is packed; a successful unpacking
            // decides it, and a plain member is loaded raw instead.
            if (UnpackBZToVector(stored.data(), stored.size(), plain)) {
                EXPECT_EQ(LoadDataBZ(out.data(), MakeFileId(a, i), 0), plain.size()) << n;
                EXPECT_EQ(LoadDataNameBZ(out.data(), -1, n.c_str(), 0), plain.size()) << n;
            } else {
                EXPECT_EQ(LoadDataRaw(out.data(), MakeFileId(a, i)), e.size) << n;
            }
        }
    }
    // Keeps an empty sample set from passing.
    EXPECT_GE(members, 3);
    ReleaseArchives();
}

} // namespace
