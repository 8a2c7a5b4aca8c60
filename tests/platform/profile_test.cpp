/*
 * Checks the INI-style profile calls against real files: lookup rules, buffer limits, rewriting,
 * refused input, failed writes and batched updates. The fixture gives each of its tests a fresh
 * directory and reaches the one file in it by two names, the host path for raw access and the game
 * path for the profile calls. Tests put exact bytes in, call the profile functions and compare the
 * bytes that come out. The write fault and the open batch outlive a single call, so the fixture
 * resets both after each test. The last test covers the path conversion itself.
 */
#include "platform/atomic_file.h"
#include "platform/profile.h"
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace fs = std::filesystem;

namespace {

class ProfileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/kt4_profile_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        host = dir + "/test.ini";
        std::string g;
        ASSERT_TRUE(HostPathToGamePath(host.c_str(), g));
        game = g;
    }
    // A failed assertion can leave a test early with a fault set or a batch open. The fault is
    // cleared and the batch ended before the directory goes, so neither reaches the next test.
    void TearDown() override {
        SetAtomicWriteFault(-1);
        EndProfileUpdate();
        fs::remove_all(dir);
    }
    // Binary mode keeps CRLF and LF as given. The temporary stream is closed at the end of the
    // statement, so the text is in the file before the next call reads it.
    void Put(const std::string& text) { std::ofstream(host, std::ios::binary) << text; }
    std::string Contents() {
        std::ifstream f(host, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    std::string Str(const char* sec, const char* key, const char* def = "dflt") {
        char buf[256];
        GetPrivateProfileStringA(sec, key, def, buf, sizeof(buf), game.c_str());
        return buf;
    }
    // The cast turns an unsigned result such as 4294967295 into -1. The default 77 appears as no
    // value in the test files, so getting it back means that the default was used.
    int Int(const char* sec, const char* key, int def = 77) {
        return (int)GetPrivateProfileIntA(sec, key, def, game.c_str());
    }
    // host and game name the same file, one in the host's form and one in the game's.
    std::string dir, host, game;
};

TEST_F(ProfileTest, MissingFileGivesDefaults) {
    EXPECT_EQ(Str("Video", "Adapter", "x  "), "x"); // trailing blanks of the default go
    EXPECT_EQ(Int("Video", "Adapter", -1), -1);
    EXPECT_FALSE(fs::exists(host)); // reading creates nothing
}

TEST_F(ProfileTest, ReadsWithWindowsRules) {
    Put("; comment\r\n"
        "stray=1\r\n"
        "  [ Video ]  \r\n"
        "  Adapter =  -1  \r\n"
        "name = \"quoted value\"\r\n"
        "Dup=first\r\n"
        "dup=second\r\n"
        "novalue\r\n"
        "Empty=\r\n"
        "Num=12abc\r\n"
        "Text=abc\r\n"
        "Big=4294967295\r\n"
        "[Sound]\n"
        "BgmVolume=6\n");
    // Each row is read both as a string and as a number. "dflt" and 77 are the helpers' defaults,
    // so a row with both means that the key was not found, while "Empty" is found as a string and
    // still yields the default number.
    struct {
        const char *sec, *key, *str;
        int num;
    } cases[] = {
        {"video", "ADAPTER", "-1", -1},       // case and blanks
        {"Video", "name", "quoted value", 0}, // quotes removed
        {"Video", "DUP", "first", 0},         // the first of duplicate keys
        {"Video", "novalue", "dflt", 77},     // a line without '=' is no key
        {"Video", "Empty", "", 77},           // an empty value reads the default number
        {"Video", "Num", "12abc", 12},        // leading digits
        {"Video", "Text", "abc", 0},          // no digits: 0, not the default
        {"Video", "Big", "4294967295", -1},   // 32-bit wrap
        {"sound", "bgmvolume", "6", 6},       // LF lines
        {"Sound", "Missing", "dflt", 77},     // missing key
        {"Control", "Keyboard", "dflt", 77},  // missing section
        {"Video", "stray", "dflt", 77},       // lines before any section belong to none
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.sec) + "/" + c.key);
        EXPECT_EQ(Str(c.sec, c.key), c.str);
        EXPECT_EQ(Int(c.sec, c.key), c.num);
    }
}

TEST_F(ProfileTest, BufferLimitsAndLists) {
    Put("[A]\r\nk1=abcdefgh\r\nk2=2\r\n[B]\r\n");
    char buf[8];
    // Five bytes hold four characters and the terminator; the returned length leaves the
    // terminator out.
    EXPECT_EQ(GetPrivateProfileStringA("A", "k1", "", buf, 5, game.c_str()), 4u);
    EXPECT_STREQ(buf, "abcd");
    char list[16];
    // Without a section name the call lists the sections, each name ended by a zero byte. The
    // expected string needs its explicit length 4, since it would otherwise stop at the first
    // zero.
    DWORD n = GetPrivateProfileStringA(nullptr, nullptr, "", list, sizeof(list), game.c_str());
    EXPECT_EQ(std::string(list, n), std::string("A\0B\0", 4));
    n = GetPrivateProfileStringA("a", nullptr, "", list, sizeof(list), game.c_str());
    EXPECT_EQ(std::string(list, n), std::string("k1\0k2\0", 6));
    // The whole list needs seven bytes with its closing zero. In five, three characters fit before
    // the two closing zeros, which is just "k1" and its terminator.
    n = GetPrivateProfileStringA("A", nullptr, "", list, 5, game.c_str()); // cut list
    EXPECT_EQ(n, 3u);
    // The previous call left "k2" at bytes 3 and 4 of the same buffer, so this also shows that the
    // closing zeros are really written.
    EXPECT_EQ(std::string(list, 5), std::string("k1\0\0\0", 5));
}

// The file does not exist yet. A second key joins its section, a new section goes to the end, and
// no blanks are put around the equals sign.
TEST_F(ProfileTest, FirstWriteCreatesTheFileWithCrlf) {
    EXPECT_TRUE(WritePrivateProfileStringA("Video", "Adapter", "-1", game.c_str()));
    EXPECT_TRUE(WritePrivateProfileStringA("Video", "Device", "2", game.c_str()));
    EXPECT_TRUE(WritePrivateProfileStringA("Sound", "SeOff", "0", game.c_str()));
    EXPECT_EQ(Contents(), "[Video]\r\nAdapter=-1\r\nDevice=2\r\n[Sound]\r\nSeOff=0\r\n");
    EXPECT_EQ(Int("Video", "Adapter", 5), -1);
}

TEST_F(ProfileTest, RewriteKeepsWhatItDoesNotTouch) {
    Put("; kept comment\n[video]\nADAPTER=3\nOther=x\n\n[Custom]\nmine=1\n");
    EXPECT_TRUE(WritePrivateProfileStringA("Video", "Adapter", "-1", game.c_str()));
    EXPECT_TRUE(WritePrivateProfileStringA("Video", "Device", "1", game.c_str()));
    // The section and key are matched without regard to case but keep their spelling, and the file
    // keeps its LF line ends. The new key goes behind the last key of its section, before the
    // blank line.
    EXPECT_EQ(Contents(),
              "; kept comment\n[video]\nADAPTER=-1\nOther=x\nDevice=1\n\n[Custom]\nmine=1\n");
    // A null value removes one key; a null key removes the section with its header. The blank line
    // stays because it stands before [Custom].
    EXPECT_TRUE(WritePrivateProfileStringA("Video", "Other", nullptr, game.c_str()));
    EXPECT_TRUE(WritePrivateProfileStringA("Custom", nullptr, nullptr, game.c_str()));
    EXPECT_EQ(Contents(), "; kept comment\n[video]\nADAPTER=-1\nDevice=1\n\n");
}

// Written as they are, these would change the file's structure: the line break would open a new
// section, "a=b" would read back as key "a", and the bracket would end the section name early.
TEST_F(ProfileTest, RefusesLineBreaksInNamesAndValues) {
    EXPECT_FALSE(WritePrivateProfileStringA("Video", "Adapter", "1\r\n[Evil]", game.c_str()));
    EXPECT_FALSE(WritePrivateProfileStringA("Video", "a=b", "1", game.c_str()));
    EXPECT_FALSE(WritePrivateProfileStringA("Vi]deo", "a", "1", game.c_str()));
    EXPECT_FALSE(fs::exists(host));
}

TEST_F(ProfileTest, LongHexValueRoundTrips) {
    std::string hex;
    for (int i = 0; i < 5000; ++i)
        hex += "0a";
    EXPECT_TRUE(WritePrivateProfileStringA("Control", "Keyboard", hex.c_str(), game.c_str()));
    // 5000 pairs make 10000 characters; one more byte for the terminator makes the fit exact, so
    // any shorter limit on a value would show.
    std::vector<char> buf(hex.size() + 1);
    EXPECT_EQ(GetPrivateProfileStringA("Control", "Keyboard", "", buf.data(), (DWORD)buf.size(),
                                       game.c_str()),
              hex.size());
    EXPECT_EQ(std::string(buf.data()), hex);
}

TEST_F(ProfileTest, FailedWriteLeavesTheOldFileWhole) {
    Put("[Video]\r\nAdapter=3\r\n");
    SetAtomicWriteFault(5);
    EXPECT_FALSE(WritePrivateProfileStringA("Video", "Adapter", "-1", game.c_str()));
    SetAtomicWriteFault(-1);
    EXPECT_EQ(Contents(), "[Video]\r\nAdapter=3\r\n");
    // The directory belongs to this test alone, so a single entry means that only test.ini is
    // left.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1); // no temp
}

TEST_F(ProfileTest, FileTooLargeIsNeitherReadNorRewritten) {
    // The filler alone is as long as the limit, so the 20 bytes before it push the file over.
    // Adapter=3 stands at the very start, and reading the default 9 shows that not even the
    // beginning is used.
    std::string big = "[Video]\r\nAdapter=3\r\n" + std::string(PROFILE_MAX_FILE_SIZE, ';');
    Put(big);
    EXPECT_EQ(Int("Video", "Adapter", 9), 9);
    // The write must fail outright; treating the unread file as empty would replace its contents
    // with one key.
    EXPECT_FALSE(WritePrivateProfileStringA("Video", "Adapter", "1", game.c_str()));
    EXPECT_EQ(fs::file_size(host), big.size());
}

TEST_F(ProfileTest, BatchWritesOnceAndReadsItsCopy) {
    Put("[Video]\r\nAdapter=3\r\nKeep=1\r\n");
    ASSERT_TRUE(BeginProfileUpdate(game.c_str()));
    EXPECT_TRUE(WritePrivateProfileStringA("Video", "Adapter", "4", game.c_str()));
    EXPECT_EQ(Int("Video", "Adapter"), 4);                       // the copy
    EXPECT_EQ(Contents(), "[Video]\r\nAdapter=3\r\nKeep=1\r\n"); // not yet written
    EXPECT_TRUE(EndProfileUpdate());
    EXPECT_EQ(Contents(), "[Video]\r\nAdapter=4\r\nKeep=1\r\n");

    ASSERT_TRUE(BeginProfileUpdate(game.c_str()));
    EXPECT_TRUE(WritePrivateProfileStringA("Video", "Adapter", "5", game.c_str()));
    // The fault is set after the key has been changed in the copy, so it is the final write that
    // fails. The file then keeps the 4 from the first batch and not the 5.
    SetAtomicWriteFault(0);
    EXPECT_FALSE(EndProfileUpdate());
    EXPECT_EQ(Contents(), "[Video]\r\nAdapter=4\r\nKeep=1\r\n");
}

TEST(GamePath, ConvertsBetweenForms) {
    std::string host, game;
    // In code page 932 the bytes 95 5C are one character, whose second byte equals a backslash.
    // Replacing separators byte by byte would split it; here it becomes the three UTF-8 bytes E8
    // A1 A8, and converts back unchanged.
    ASSERT_TRUE(GamePathToHostPath("\\home\\u\\KT_VELM2\\\x95\x5c.ini", host)); // 0x5C trail byte
    EXPECT_EQ(host, "/home/u/KT_VELM2/\xE8\xA1\xA8.ini");
    ASSERT_TRUE(HostPathToGamePath(host.c_str(), game));
    EXPECT_EQ(game, "\\home\\u\\KT_VELM2\\\x95\x5c.ini");
    // A parent step is refused in the game's form. A backslash inside a host name is refused too,
    // since it would turn into a separator there.
    EXPECT_FALSE(GamePathToHostPath("a\\..\\b", host));
    EXPECT_FALSE(HostPathToGamePath("/a\\b", game));
}

} // namespace
