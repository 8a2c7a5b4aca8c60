// Work areas, memory blocks and the debug log.
#include "core/debug_log.h"
#include "core/work_area.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

// The log is UTF-8; plain literals here are CP932.
static std::string U8(const char8_t* s) {
    // char8_t is a type of its own, so the bytes are viewed as char without being converted.
    return reinterpret_cast<const char*>(s);
}

namespace {
// Runs a test in a fresh current folder, the log's home.
class InTempDir : public ::testing::Test {
  protected:
    fs::path old, dir;
    // The process id and test name keep parallel runs apart, and remove_all clears what an aborted
    // run left. LOG_ID is unset so that the caller's environment cannot change the log's name.
    void SetUp() override {
        old = fs::current_path();
        dir = fs::temp_directory_path() /
              ("kt4_log_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::current_path(dir);
        unsetenv("LOG_ID");
    }
    // The log is closed while its folder still exists, and the process leaves the folder before it
    // is deleted. g_bLogOn and LOG_ID are process-wide and would otherwise carry over into the
    // next test.
    void TearDown() override {
        CloseDebugLog();
        g_bLogOn = 0;
        unsetenv("LOG_ID");
        fs::current_path(old);
        fs::remove_all(dir);
    }
    // A file that cannot be opened reads as an empty string.
    static std::string Read(const fs::path& p) {
        std::ifstream f(p, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
};
} // namespace

TEST(WorkAreas, AllocateAllAndFreeToZero) {
    // The total is a global, so the checks below hold only if earlier tests freed all they
    // allocated.
    ASSERT_EQ(g_nMemoryTotal, 0u);
    ASSERT_TRUE(AllocWorkAreas());
    EXPECT_EQ(g_nMemoryTotal, WORK_AREA_TOTAL);
    // This is 4561e00h, the final total that the allocation lines show in the log test below.
    EXPECT_EQ(g_nMemoryTotal, 72752640u);
    BYTE* areas[] = {g_pLibHeader, g_pBuffWork, g_pTexWork,  g_pChipWork,  g_pPatWork,
                     g_pGameWaku,  g_pMiniFont, g_pFaceWork, g_pTextTable, g_pMinimapWork};
    for (BYTE* a : areas)
        EXPECT_NE(a, nullptr);
    // g_pTempBuff is a pointer 10 MiB into g_pBuffWork, not a block of its own. It must be cleared
    // along with that block, or it would dangle.
    EXPECT_EQ(g_pTempBuff, g_pBuffWork + 0xA00000);
    g_pChipWork[CHIP_WORK_SIZE - 1] = 1; // the whole size is usable
    EXPECT_FALSE(AllocWorkAreas()) << "allocated once for the whole run";
    EXPECT_EQ(g_nMemoryTotal, WORK_AREA_TOTAL);
    FreeWorkAreas();
    EXPECT_EQ(g_nMemoryTotal, 0u);
    for (BYTE* a : {g_pLibHeader, g_pBuffWork, g_pTempBuff, g_pMinimapWork})
        EXPECT_EQ(a, nullptr);
}

// A second Alloc is refused while a block is held, so the first pointer is not lost. A second Free
// must not take the 100 bytes off the total again.
TEST(WorkAreas, MemoryBlockAllocFreeRules) {
    CMemoryBlock b;
    b.Free(); // never allocated: nothing changes
    EXPECT_EQ(g_nMemoryTotal, 0u);
    void* p = b.Alloc(100);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(b.Alloc(50), nullptr);
    EXPECT_EQ(g_nMemoryTotal, 100u);
    b.Free();
    b.Free();
    EXPECT_EQ(g_nMemoryTotal, 0u);
}

using DebugLog = InTempDir;

TEST_F(DebugLog, BannerAllocationLinesAndEndLine) {
    setenv("LOGNAME", "tester", 1);
    g_bLogOn = 1;
    ASSERT_TRUE(OpenDebugLog());
    // The log has to be open first, because the allocation lines are written as the areas are
    // made. Their totals run on: 6ebe00h + 1000000h = 16ebe00h.
    ASSERT_TRUE(AllocWorkAreas());
    FreeWorkAreas();
    CloseDebugLog();
    std::string log = Read("KT42TXT.LOG");
    EXPECT_EQ(log.rfind("Harnvale Orvanne Talvien for Windows. Version[", 0), 0u) << log;
    EXPECT_NE(log.find(U8(u8"]. LogFile\n\n起動ディレクトリ[")), std::string::npos);
    EXPECT_NE(log.find(U8(u8"\\]\nユーザー名[tester]\n\n")), std::string::npos);
    EXPECT_NE(log.find(U8(u8"LibHeader   : メモリ確保[今回  6ebe00h][合計  6ebe00h]\n")),
              std::string::npos);
    EXPECT_NE(log.find(U8(u8"BuffWork    : メモリ確保[今回 1000000h][合計 16ebe00h]\n")),
              std::string::npos);
    EXPECT_NE(log.find(U8(u8"minimapWork    : メモリ確保[今回  400000h][合計 4561e00h]\n")),
              std::string::npos);
    EXPECT_NE(log.find(U8(u8"メモリ開放[今回  400000h][残り       0h]\n")), std::string::npos);
    EXPECT_EQ(log.find('\0'), std::string::npos);
    const std::string end = ";--- End of debug log ------------------------------\n";
    ASSERT_GE(log.size(), end.size());
    EXPECT_EQ(log.substr(log.size() - end.size()), end);
}

TEST_F(DebugLog, OffWritesNothing) {
    g_bLogOn = 0;
    EXPECT_FALSE(OpenDebugLog());
    EXPECT_FALSE(DebugLogWrite("x"));
    EXPECT_FALSE(DebugLogPrintf("%d", 1));
    CloseDebugLog();
    // Closing a log that was not opened must not leave even an empty file.
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(DebugLog, LinesAreCutAt255BytesWithoutSplittingACharacter) {
    g_bLogOn = 1;
    ASSERT_TRUE(OpenDebugLog());
    std::string before = Read("KT42TXT.LOG");
    std::string longAscii(400, 'a');
    DebugLogPrintf("%s", longAscii.c_str());
    // The file is read while the log is still open, so written text must reach it at once and not
    // only on close.
    std::string ascii = Read("KT42TXT.LOG").substr(before.size());
    EXPECT_EQ(ascii, std::string(255, 'a'));
    // 254 ASCII bytes then a double-byte character: its lead byte alone would be cut in two.
    DebugLogPrintf("\n%s%s", std::string(253, 'b').c_str(), "あ");
    // The newline counts as well: 1 + 253 + 2 = 256 bytes, one too many. The whole character is
    // dropped, which leaves 254.
    std::string tail = Read("KT42TXT.LOG").substr(before.size() + 255);
    EXPECT_EQ(tail, "\n" + std::string(253, 'b'));
}

// The id overlays the TXT of the default name: XYZW is cut to XYZ, and A1 replaces two letters and
// keeps the last T. One slash in A/B rejects the whole id, so it cannot lead into another folder.
TEST_F(DebugLog, LogIdRenamesOnlyWhenAlphanumeric) {
    struct Case {
        const char* id;
        const char* name;
    } cases[] = {
        {"ABC", "KT42ABC.LOG"}, {"XYZW", "KT42XYZ.LOG"}, {"A1", "KT42A1T.LOG"},
        {"../", "KT42TXT.LOG"}, {"A/B", "KT42TXT.LOG"},  {"", "KT42TXT.LOG"},
    };
    for (const Case& c : cases) {
        setenv("LOG_ID", c.id, 1);
        char name[32];
        GetDebugLogName(name, sizeof name);
        EXPECT_STREQ(name, c.name) << c.id;
    }
    setenv("LOG_ID", "ABC", 1);
    g_bLogOn = 1;
    ASSERT_TRUE(OpenDebugLog());
    CloseDebugLog();
    EXPECT_TRUE(fs::exists("KT42ABC.LOG"));
}

TEST_F(DebugLog, UncreatableFileTurnsTheLogOff) {
    // A folder of that name blocks the file even for root, which a missing write permission would
    // not.
    fs::create_directory("KT42TXT.LOG"); // a folder in the way
    g_bLogOn = 1;
    EXPECT_FALSE(OpenDebugLog());
    EXPECT_EQ(g_bLogOn, 0);
    // With the flag cleared by the failed open, later writes give up instead of using a file that
    // was never opened.
    EXPECT_FALSE(DebugLogWrite("x"));
}
