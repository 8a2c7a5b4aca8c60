/*
 * Tests how LoadRegistry fills g_Config from kt4_main.ini and how SaveRegistry writes it back. The
 * tests prepare an ini text, or none, load it and then check the fields or the text saved
 * afterwards. They cover defaults, values that are clamped or cut, byte arrays stored as
 * hexadecimal digits, foreign keys that survive a save, and writes that fail. LoadRegistry runs
 * before each save and before g_szConfigPath is used.
 */
#include "platform/profile.h"
#include "state_fixture.h"
#include <cerrno>
#include <cstring>

namespace fs = std::filesystem;

namespace {

using Settings = StateTest;

// The exact text saved from defaults, with CRLF line ends, so a changed default, key or order
// shows up here. Byte arrays take two digits per byte: 30 for the 15 of Keyboard, 20 for the 10 of
// GamePad and 4 for the 2 of Mouse.
const char kDefaultFile[] =
    "[Video]\r\n"
    "Adapter=-1\r\nDevice=-1\r\nScreenMode=-1\r\nVendorID=0\r\nDeviceID=0\r\n"
    "HardwareVertexShader=1\r\nWindowMode=0\r\nUseMipmap=1\r\nWaitVSync=1\r\n"
    "LowTexture=0\r\nTextureFilter=2\r\nFpsMode=0\r\nFullAntiAlias=0\r\n"
    "LowEffect=0\r\nShadowQuality=2\r\nMinimapMode=1\r\nStatusMode=1\r\n"
    "Menu=0\r\nMoviePlay=1\r\n"
    "[Sound]\r\n"
    "BgmOff=0\r\nSeOff=0\r\nBgmVolume=6\r\nSeVolume=6\r\n"
    "NotUseDirectSound=0\r\nBtVoiceOff=0\r\nSoftwareSoundBuffer=0\r\n"
    "[Control]\r\n"
    "Camera45Deg=1\r\nUseGamaPad=1\r\nKeyboardUseDI=1\r\nMouseUseDI=1\r\n"
    "DefaultRun=0\r\nChrTrans=0\r\nAnalog=1\r\nLastAccessFile=0\r\n"
    "ButtonMode=1\r\nKeyboard=20111b41585a2628252742434d1056\r\n"
    "GamePad=01020407060003050809\r\nPadDeviceNo=0\r\nPadSensitivity=60\r\n"
    "Mouse=0102\r\nUseWheel=1\r\nWheelReverse=0\r\n";

std::string IniPath(const std::string& root) {
    return root + "/Quorel/KT_VELM2/kt4_main.ini";
}

TEST_F(Settings, MissingFileGivesDefaultsAndSaveWritesEveryKeyInOrder) {
    // Junk is put in first, so the values checked below must all have been set by the load.
    memset(&g_Config, 0x5A, sizeof(g_Config));
    EXPECT_TRUE(LoadRegistry());
    EXPECT_EQ(g_Config.Adapter, -1);
    EXPECT_EQ(g_Config.TextureFilter, 2);
    EXPECT_EQ(g_Config.MipLevel, -1);
    EXPECT_EQ(g_Config.EnvMapOn, 1);
    EXPECT_EQ(g_Config.PadSensitivity, 60);
    EXPECT_EQ(g_Config.Keyboard[14], 0x56);
    EXPECT_EQ(g_Config.GamePad[5], 0);
    EXPECT_EQ(g_Config.abyReserved[100], 0); // cleared
    // Loading alone must not create the file.
    EXPECT_FALSE(fs::exists(IniPath(root)));
    ASSERT_TRUE(SaveRegistry());
    EXPECT_EQ(Read(IniPath(root)), kDefaultFile); // no EnvMapOn, lower-case hex
}

TEST_F(Settings, ValuesAsTheGameReadsThem) {
    // The section names here differ in case from the ones a save writes, and they must still be
    // found.
    Write(IniPath(root), "[video]\n"
                         "WindowMode=2\n"        // only 1 is true
                         "UseMipmap=0\n"         // mip level 1
                         "TextureFilter=7\n"     // clamped to 3
                         "Adapter=abc\n"         // no digits: 0
                         "VendorID=4294967295\n" // 32-bit
                         "EnvMapOn=0\n"
                         "[SOUND]\n"
                         "BgmVolume=300\n" // 44 after the cut, then 9
                         "SeVolume=12\n"   // 9
                         "SeOff= 1 \n"
                         "SeOff=0\n" // the first one counts
                         "[Control]\n"
                         "PadSensitivity=300\n"                      // cut to 8 bits: 44
                         "Keyboard=0102030405060708090A0B0C0D0E0F\n" // 30 characters, upper case
                         "GamePad=0102040706200305FF09\n" // 0x20 beyond the pad; 0xff no button
                         "Mouse=zz01\n");                 // not hexadecimal: defaults
    LoadRegistry();
    EXPECT_EQ(g_Config.WindowMode, 0);
    EXPECT_EQ(g_Config.UseMipmap, 0);
    EXPECT_EQ(g_Config.MipLevel, 1);
    EXPECT_EQ(g_Config.TextureFilter, 3);
    EXPECT_EQ(g_Config.Adapter, 0);
    EXPECT_EQ(g_Config.VendorID, 0xFFFFFFFFu);
    EXPECT_EQ(g_Config.EnvMapOn, 0);
    EXPECT_EQ(g_Config.BgmVolume, 9);
    EXPECT_EQ(g_Config.SeVolume, 9);
    EXPECT_EQ(g_Config.SeOff, 1);
    EXPECT_EQ(g_Config.PadSensitivity, 44);
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(g_Config.Keyboard[i], i + 1);
    // The 0x20 at index 5 comes back as 0, which is also the default there, while the other
    // entries, 0xFF included, keep their values.
    const BYTE pad[10] = {1, 2, 4, 7, 6, 0, 3, 5, 0xFF, 9};
    EXPECT_EQ(0, memcmp(g_Config.GamePad, pad, 10));
    // The array is refused as a whole: the valid 01 in second place is not used, and both bytes
    // get their defaults 1 and 2.
    EXPECT_EQ(g_Config.Mouse[0], 1);
    EXPECT_EQ(g_Config.Mouse[1], 2);
    EXPECT_EQ(g_Config.Device, -1); // missing key
}

TEST_F(Settings, ByteArraysNeedTheExactLength) {
    // Only 30 digits fill the 15 bytes. Even lengths such as 28 and 32 are refused too, rather
    // than filled up or cut, and the defaults from 0x20 to 0x56 stay.
    for (int len : {28, 29, 31, 32, 100000}) {
        SCOPED_TRACE(len);
        Write(IniPath(root), "[Control]\r\nKeyboard=" + std::string(len, '1') + "\r\n");
        LoadRegistry();
        EXPECT_EQ(g_Config.Keyboard[0], 0x20);
        EXPECT_EQ(g_Config.Keyboard[14], 0x56);
    }
    Write(IniPath(root), "[Control]\r\nKeyboard=" + std::string(30, '1') + "\r\n");
    LoadRegistry();
    // Two digits 1 make the byte 0x11, from the first key to the last.
    EXPECT_EQ(g_Config.Keyboard[0], 0x11);
    EXPECT_EQ(g_Config.Keyboard[14], 0x11);
}

TEST_F(Settings, RoundTripKeepsOtherKeys) {
    // Holds a key and a section that the game does not know, and LF line ends, all of which the
    // save must keep.
    Write(IniPath(root), "[Video]\nAdapter=2\nFutureKey=keep me\n[Extra]\nx=1\n");
    LoadRegistry();
    g_Config.Adapter = 1;
    g_Config.DeviceID = 0x8086;
    g_Config.WindowMode = 1;
    g_Config.Menu = 1;
    g_Config.SeVolume = 3;
    g_Config.LastAccessFile = 1004;
    g_Config.Keyboard[0] = 0x0D;
    g_Config.Mouse[0] = 2;
    g_Config.GamePad[3] = PAD_NO_BUTTON;
    // The whole struct is compared after the reload, so fields without a line of their own in the
    // file, such as MipLevel, must be derived to the same value again.
    SConfig saved = g_Config;
    ASSERT_TRUE(SaveRegistry());
    std::string text = Read(IniPath(root));
    EXPECT_NE(text.find("FutureKey=keep me\n"), std::string::npos);
    EXPECT_NE(text.find("[Extra]\nx=1\n"), std::string::npos);
    // The changed first key 0x0D is followed by the default 0x11.
    EXPECT_NE(text.find("Keyboard=0d11"), std::string::npos);
    EXPECT_NE(text.find("GamePad=010204ff"), std::string::npos) << "no button is kept";
    EXPECT_EQ(text.find('\r'), std::string::npos); // an LF file stays LF
    memset(&g_Config, 0, sizeof(g_Config));
    LoadRegistry();
    EXPECT_EQ(0, memcmp(&saved, &g_Config, sizeof(saved)));
}

TEST_F(Settings, FailedWriteKeepsTheOldFile) {
    LoadRegistry();
    ASSERT_TRUE(SaveRegistry());
    std::string old = Read(IniPath(root));
    g_Config.BgmVolume = 1;
    // The write breaks off after a few bytes, long before the whole text is out.
    SetAtomicWriteFault(10);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(SaveRegistry());
    // Fails a second time to show that the message is not repeated.
    EXPECT_FALSE(SaveRegistry());
    const std::string told = testing::internal::GetCapturedStderr();
    SetAtomicWriteFault(-1);
    EXPECT_EQ(Read(IniPath(root)), old);
    // Said on the terminal once, with the file and the reason.
    const std::string line = "kt4: the settings file " + IniPath(root) + " cannot be written: ";
    ASSERT_NE(told.find(line), std::string::npos) << told;
    // Searches again from one character past the first match, so a second message would be found.
    EXPECT_EQ(told.find(line, told.find(line) + 1), std::string::npos) << told;
    // The reason given is the system's text for a full disk.
    EXPECT_NE(told.find(std::strerror(ENOSPC)), std::string::npos) << told;
}

TEST_F(Settings, LogIdRenamesTheSettingsFile) {
    setenv("LOG_ID", "DBG", 1);
    LoadRegistry();
    ASSERT_TRUE(SaveRegistry());
    EXPECT_TRUE(fs::exists(root + "/Quorel/KT_VELM2/kt4_main.DBG"));
    EXPECT_FALSE(fs::exists(IniPath(root)));
}

TEST_F(Settings, ProfileDataWriters) {
    LoadRegistry();
    // Small and zero bytes show that each one keeps both digits, so 0x0F becomes 0f.
    const BYTE bytes[3] = {0x00, 0x0F, 0xA0};
    EXPECT_TRUE(WRITE_PROFILE_DATA("Control", "Test", bytes, 3));
    char buf[16];
    GetPrivateProfileStringA("Control", "Test", "", buf, sizeof(buf), g_szConfigPath);
    EXPECT_STREQ(buf, "000fa0");
    static BYTE big[10240];
    // 10239 bytes become 20478 digits and are still accepted; one byte more makes 20480 and is
    // refused.
    EXPECT_FALSE(WRITE_PROFILE_DATA("Control", "Big", big, 10240));
    EXPECT_TRUE(WRITE_PROFILE_DATA("Control", "Big", big, 10239));
    EXPECT_TRUE(WriteProfileInt("Video", "Adapter", -7));
    // The function returns an unsigned value, so the cast is needed to get -7 back.
    EXPECT_EQ((INT)GetPrivateProfileIntA("Video", "Adapter", 0, g_szConfigPath), -7);
    struct {
        const char* two;
        BYTE value;
    } hex[] = {{"00", 0}, {"0a", 10}, {"A0", 0xA0}, {"fF", 0xFF}, {"9f", 0x9F}};
    for (const auto& h : hex)
        EXPECT_EQ(HexToByte(h.two), h.value) << h.two;
}

} // namespace
