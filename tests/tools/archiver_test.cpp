/*
 * Checks the archive tool from two sides: as a command, by running the built kt4tool through the
 * shell, and as a library, by calling the archive functions and reading the bytes they write. The
 * fixture gives each test its own temporary directory, which Put fills, Tool works on and Get
 * reads back. The command tests look at exit codes, printed text and round trips. The layout test
 * pins down byte offsets, then loads a manifest whose members stay in shared state until they are
 * written and cleared.
 */
#include "tools/archiver.h"
#include "tools/packer.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

class ToolTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so this must be a writable array, not a pointer to a
        // literal.
        char tmpl[] = "/tmp/kt4tool.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        // The error_code overload keeps a failed removal from throwing out of the teardown.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Runs kt4tool with the arguments; returns its exit code and keeps its output.
    int Tool(const std::string& args) {
        // The arguments reach the shell unquoted, so paths must not contain spaces. Each run
        // overwrites out.txt, so output holds the latest run only.
        std::string cmd =
            std::string(KT4_BIN_DIR) + "/kt4tool " + args + " >" + dir + "/out.txt 2>&1";
        int r = std::system(cmd.c_str());
        std::ifstream in(dir + "/out.txt");
        output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // -1 means no normal exit, which matches none of the codes the tests expect.
        return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
    }
    // A failed ASSERT here leaves only Put; the calling test goes on.
    void Put(const std::string& rel, const Bytes& data) {
        fs::create_directories(fs::path(dir + "/" + rel).parent_path());
        ASSERT_TRUE(WriteHostFile((dir + "/" + rel).c_str(), data.data(), data.size()));
    }
    Bytes Get(const std::string& rel) {
        Bytes b;
        EXPECT_TRUE(ReadHostFile((dir + "/" + rel).c_str(), b)) << rel;
        return b;
    }
    std::string dir, output;
};

// Repeatable, compressible text: 7 and 27 share no factor, so the index walks through all 27
// letters, and i / 50 shifts the phase every 50 bytes. At i = 50 it is (350 + 1) % 27 = 0, where
// the unshifted walk would give 26.
Bytes Sample(size_t n) {
    Bytes d;
    const char* words = "window quartz battle map20 ";
    for (size_t i = 0; d.size() < n; ++i)
        d.push_back(words[(i * 7 + i / 50) % 27]);
    return d;
}

TEST_F(ToolTest, PackAndUnpackCommands) {
    Bytes plain = Sample(50000);
    Put("in.bin", plain);
    for (const char* mode : {"bits", "bytes"}) {
        ASSERT_EQ(Tool(std::string("pack --mode ") + mode + " " + dir + "/in.bin " + dir + "/p.bz"),
                  0)
            << output;
        EXPECT_LT(Get("p.bz").size(), plain.size() / 3) << mode;
        ASSERT_EQ(Tool("unpack " + dir + "/p.bz " + dir + "/back.bin"), 0) << output;
        EXPECT_EQ(Get("back.bin"), plain) << mode;
    }
    // A refused stream must give exit code 1 and leave no output file behind.
    Put("bad.bz", {0x06, 0x00, 0x05, 'a', 'b', 'c', 0x00});
    EXPECT_EQ(Tool("unpack " + dir + "/bad.bz " + dir + "/x.bin"), 1);
    EXPECT_NE(output.find("well-formed"), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(dir + "/x.bin"));
    // An unknown mode exits with 2, an unreadable input with 1.
    EXPECT_EQ(Tool("pack --mode fast " + dir + "/in.bin " + dir + "/p.bz"), 2);
    EXPECT_EQ(Tool("pack " + dir + "/missing " + dir + "/p.bz"), 1);
}

TEST_F(ToolTest, ArchiveCreateListExtract) {
    Bytes a = Sample(4000), b = {1, 2, 3};
    Put("members/t_name._dt", a);
    Put("members/raw.bin", b);
    ASSERT_EQ(Tool("archive create --packed " + dir + "/members " + dir + "/KT4_DT21"), 0)
        << output;
    ASSERT_EQ(Tool("archive list " + dir + "/KT4_DT21.DIR"), 0) << output;
    EXPECT_NE(output.find("T_NAME._DT"), std::string::npos) << output;
    EXPECT_NE(output.find("packed, 4000 bytes"), std::string::npos) << output;
    ASSERT_EQ(Tool("archive extract " + dir + "/KT4_DT21 " + dir + "/back"), 0) << output;
    EXPECT_EQ(Get("back/T_NAME._DT"), a);
    EXPECT_EQ(Get("back/RAW.BIN"), b);

    std::vector<StoredMember> stored;
    ASSERT_TRUE(ReadArchivePair(dir + "/KT4_DT21", stored));
    ASSERT_EQ(stored.size(), 2u);
    // The directory name is a fixed 12-byte field: the base padded with spaces to 8, the dot, then
    // the extension. The explicit length avoids relying on a terminator.
    EXPECT_EQ(std::string(stored[1].entry.name, 12), "T_NAME  ._DT") << "sorted by file name";
    EXPECT_EQ(stored[1].entry.slotSize % 16, 0u);
    EXPECT_GE(stored[1].entry.slotSize, stored[1].entry.size);

    Put("bad/too_long_name.bin", b);
    EXPECT_EQ(Tool("archive create " + dir + "/bad " + dir + "/KT4_DT22"), 1);
    EXPECT_NE(output.find("8.3"), std::string::npos) << output;
    EXPECT_EQ(Tool("archive list " + dir + "/none"), 1);
}

TEST_F(ToolTest, DataFileLayout) {
    // Entry 1 is left at its defaults to stand for an empty slot.
    std::vector<ArchiveMember> m(3);
    m[0].name = "A.DT";
    m[0].data = {9, 9, 9};
    m[0].store = MemberStore::Plain;
    m[2].name = "C.DT";
    m[2].data = Bytes(20, 5);
    m[2].store = MemberStore::Plain;
    ASSERT_TRUE(WriteArchivePair(dir + "/P", m));
    Bytes dat = Get("P.DAT");
    // Header, (count + 1) slot offsets, slots back to back, zero-padded.
    ASSERT_GE(dat.size(), 32u);
    EXPECT_EQ(std::string(dat.begin(), dat.begin() + 8), std::string("LB DAT\x1a\0", 8));
    auto u32 = [&](size_t at) {
        return dat[at] | dat[at + 1] << 8 | dat[at + 2] << 16 | dat[at + 3] << 24;
    };
    // With 3 entries the four offsets fill bytes 16 to 31, so the first slot starts at 32. The 3
    // bytes end at 48 after padding, the empty entry stays at 48, and the 20 bytes take 32, which
    // gives 80. The extra last offset marks the end of the file.
    EXPECT_EQ(u32(8), 3u);
    EXPECT_EQ(u32(16), 32u);
    EXPECT_EQ(u32(20), 48u) << "3 bytes padded to a 16-byte slot";
    EXPECT_EQ(u32(24), 48u) << "an empty entry takes no room";
    EXPECT_EQ(u32(28), dat.size());
    EXPECT_EQ(dat[32], 9);
    EXPECT_EQ(dat[35], 0);
    EXPECT_EQ(dat.size(), 80u);

    // A manifest names members by archive and index; indices left out stay empty.
    Put("src/x.txt", {'x'});
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is loaded. The out: prefix takes the source from the game folder instead of src.
    std::ofstream(dir + "/m.txt") << "# comment\n3e 2 X.TXT x.txt plain\n\n01 0 Y.DT out:y.bin\n";
    Put("game/y.bin", Sample(100));
    // Loaded members are not held by this test, so leftovers from an earlier one would be written
    // as well.
    ClearSampleArchiveMembers();
    std::string err;
    ASSERT_TRUE(LoadArchiveManifest(dir + "/m.txt", dir + "/src", dir + "/game", &err)) << err;
    ASSERT_TRUE(WriteSampleArchives(dir + "/game", &err)) << err;
    std::vector<StoredMember> s;
    ASSERT_TRUE(ReadArchivePair(dir + "/game/KT4_DT3e", s));
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].entry.size, 0u);
    EXPECT_EQ(s[2].name, "X.TXT");
    ASSERT_TRUE(ReadArchivePair(dir + "/game/KT4_DT01", s));
    Bytes y;
    // Y.DT has no "plain" in its line and is therefore stored packed.
    ASSERT_TRUE(UnpackBZToVector(s[0].stored.data(), s[0].stored.size(), y));
    EXPECT_EQ(y, Sample(100));
    // An archive the manifest never mentions is still written, as a readable pair with no entries.
    ASSERT_TRUE(ReadArchivePair(dir + "/game/KT4_DT00", s));
    EXPECT_TRUE(s.empty());
    std::ofstream(dir + "/bad.txt") << "40 0 X.TXT x.txt\n";
    EXPECT_FALSE(LoadArchiveManifest(dir + "/bad.txt", dir + "/src", dir + "/game", &err));
    EXPECT_NE(err.find("bad archive"), std::string::npos) << err;
    ClearSampleArchiveMembers();
}

} // namespace
