/*
 * Tests saving and loading the game state as one raw block of 160800 bytes, together with the work
 * around it: file names, the autosave ring, user folders, renaming by LOG_ID, the thumbnail and
 * the saves of the previous game. Many tests change g_GameState, pass it through SaveFile and
 * LoadSaveFile, and compare bytes at fixed offsets, which pins the layout on disk. Failures are
 * checked by the return value, by the message boxes collected in boxes() and by the old data
 * staying as it was. The state block, the autosave slot and the environment are shared by the
 * whole process, so the order of the steps within a test matters.
 */
#include "state_fixture.h"
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

using SaveFiles = StateTest;

// Copies through memcpy because the offset need not be aligned; off + 4 must lie within the
// string.
void PutU32(std::string& b, size_t off, DWORD v) {
    memcpy(&b[off], &v, 4);
}
DWORD GetU32(const std::string& b, size_t off) {
    DWORD v;
    memcpy(&v, &b[off], 4);
    return v;
}

void SetMTime(const std::string& path, time_t t) {
    // Access and modification time get the same whole second, so that files can be made to tie
    // exactly.
    struct timespec ts[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), ts, 0), 0);
}

TEST_F(SaveFiles, FileNames) {
    char name[MAX_PATH];
    // The number is page * 10 + index + 1, padded to at least three digits: page 4, index 2 gives
    // 043, and page 99, index 9 gives 1000. Page 100 selects the autosaves, which use the index
    // alone.
    struct {
        int page, index;
        const char* name;
    } cases[] = {{100, 3, "Auto3.sav"},
                 {0, 0, "SVDAT001.SAV"},
                 {4, 2, "SVDAT043.SAV"},
                 {99, 9, "SVDAT1000.SAV"}};
    for (const auto& c : cases) {
        MakeSaveFileName(name, c.page, c.index);
        EXPECT_STREQ(name, c.name);
    }
}

TEST_F(SaveFiles, SaveWritesTheRawBlock) {
    InitGameState();
    g_GameState.dwMapFileId = 0x210002;
    g_GameState.dwEntryNo = 7;
    g_GameState.dwMoney = 99999;
    SetScenarioFlag(100);
    SetFrameTimerPlayTime(3600001);
    ASSERT_TRUE(SaveFile("SVDAT001.SAV"));
    std::string b = Read(SaveDir() + "SVDAT001.SAV");
    ASSERT_EQ(b.size(), 160800u);
    EXPECT_EQ(GetU32(b, 0x14), 3600001u); // play time from the frame timer
    EXPECT_EQ(GetU32(b, 0x24) & 0x8001u, 0x8001u);
    // The picture starts at 0x2C; 160 * 120 pixels of two bytes are 38400 bytes and end at 0x962C,
    // where the actor records begin.
    EXPECT_EQ(GetU32(b, 0x2C) & 0xFFFF, 0xF000u); // thumbnail without a renderer
    // The party order begins here with one DWORD per place; a fresh state holds 0 in the first and
    // 255 in the second.
    EXPECT_EQ(GetU32(b, 0x1F42C), 0u);
    EXPECT_EQ(GetU32(b, 0x1F430), 255u);
    EXPECT_EQ(GetU32(b, 0x2534C), 99999u);
    EXPECT_EQ(GetU32(b, 0x25374), 0x210002u);
    EXPECT_EQ(GetU32(b, 0x25378), 7u);
    // Flag 100 is bit 4 of byte 12, as 100 = 12 * 8 + 4.
    EXPECT_EQ(BYTE(b[0x2540C + 12]), 1 << 4);
    // The reference of character record 0 is stored as the value ActorRefImage gives for actor 0.
    EXPECT_EQ(GetU32(b, 0xFA2C + 8), ActorRefImage(0));
    EXPECT_TRUE(boxes().empty());

    // save then load gives the same bytes
    SGameState saved = g_GameState;
    // Two fields far apart are changed, so a load that left the block alone would fail the
    // comparison.
    g_GameState.dwMoney = 1;
    g_GameState.actor[0].vPos[1] = 42.0f;
    ASSERT_EQ(LoadSaveFile("SVDAT001.SAV"), LOAD_SAVE_OK);
    EXPECT_EQ(0, memcmp(&saved, &g_GameState, sizeof(saved)));
    EXPECT_EQ(memcmp(&g_GameState, b.data(), b.size()), 0);
}

TEST_F(SaveFiles, LoadsAFileWrittenByteByByte) {
    std::string b(160800, '\0');
    PutU32(b, 0x14, 123456);
    PutU32(b, 0x24, 0x1000);
    PutU32(b, 0x1F42C, 5);
    // The zeros of the string would otherwise read as party id 0 in each of these places.
    for (int i = 1; i < 8; ++i)
        PutU32(b, 0x1F42C + 4 * i, 255);
    // The shift binds before the or, so the low half is item 300 and the high half is the count 3.
    PutU32(b, 0x22ECC, 300 | 3 << 16); // within the sample ITEM table's maximum
    PutU32(b, 0x2534C, 777);
    PutU32(b, 0x25374, 0x210002);
    PutU32(b, 0x25378, 3);
    PutU32(b, 0xFA2C + 8, 0x0081A2C4); // the original's address of actor 0
    // Actor records are 200 bytes long, so record 4 starts 800 bytes in; 0xA0 is the offset of
    // dwChrIndex within it.
    PutU32(b, 0x962C + 200 * 4 + 0xA0, 4);
    b[0x2540C + 12] = 1 << 4;
    Write(SaveDir() + "SVDAT002.SAV", b);
    // The state is reset after the file is written, so the values below can only come from the
    // load.
    InitGameState();
    ASSERT_EQ(LoadSaveFile("SVDAT002.SAV"), LOAD_SAVE_OK);
    const SGameState& gs = g_GameState;
    EXPECT_EQ(gs.dwPlayTime, 123456u);
    EXPECT_EQ(GetFrameTimerPlayTime(), 123456u);
    EXPECT_EQ(gs.dwState, 0x1000u);
    EXPECT_EQ(gs.adwPartyOrder[0], 5u);
    EXPECT_EQ(gs.items[0].wItem, 300);
    EXPECT_EQ(gs.items[0].wCount, 3);
    EXPECT_EQ(gs.dwMoney, 777u);
    EXPECT_EQ(gs.dwMapFileId, 0x210002u);
    EXPECT_EQ(gs.dwEntryNo, 3u);
    EXPECT_EQ(gs.actor[4].dwChrIndex, 4u);
    EXPECT_TRUE(IsScenarioFlagSet(100));
    // the stored address keeps its bytes; the reference comes from the record index
    EXPECT_EQ(gs.chr[0].dwActorRef, 0x0081A2C4u);
    EXPECT_EQ(GetChrActor(0), &g_GameState.actor[0]);
    EXPECT_EQ(GetChrActor(127), &g_GameState.actor[127]);
}

TEST_F(SaveFiles, WrongSizesAndBadDataAreRefused) {
    InitGameState();
    g_GameState.dwPlayTime = 4242;
    SGameState before = g_GameState;
    // This block has the right size, so only its contents can get it refused.
    std::string bad(160800, '\0');
    PutU32(bad, 0x1F42C, 99); // party id out of range
    struct {
        size_t size;
        ELoadSaveResult result;
    } sizes[] = {{0, LOAD_SAVE_BAD_SIZE},
                 {160799, LOAD_SAVE_BAD_SIZE},
                 {160801, LOAD_SAVE_BAD_SIZE},
                 {1 << 20, LOAD_SAVE_BAD_SIZE}};
    for (const auto& c : sizes) {
        SCOPED_TRACE(c.size);
        Write(SaveDir() + "SVDAT003.SAV", std::string(c.size, '\0'));
        // Moves the timer away from 4242; a refusal that did not set it again would leave 1 here.
        SetFrameTimerPlayTime(1);
        EXPECT_EQ(LoadSaveFile("SVDAT003.SAV"), c.result);
        EXPECT_EQ(0, memcmp(&before, &g_GameState, sizeof(before)));
        EXPECT_EQ(GetFrameTimerPlayTime(), 4242u); // taken from the block kept
    }
    Write(SaveDir() + "SVDAT003.SAV", bad);
    EXPECT_EQ(LoadSaveFile("SVDAT003.SAV"), LOAD_SAVE_BAD_DATA);
    EXPECT_EQ(0, memcmp(&before, &g_GameState, sizeof(before)));

    // A missing file differs from a refused one: the timer is not set again from the block.
    SetFrameTimerPlayTime(1);
    EXPECT_EQ(LoadSaveFile("SVDAT004.SAV"), LOAD_SAVE_NO_FILE);
    EXPECT_EQ(GetFrameTimerPlayTime(), 1u);             // nothing else happens
    fs::create_directories(SaveDir() + "SVDAT005.SAV"); // a folder in its place
    EXPECT_EQ(LoadSaveFile("SVDAT005.SAV"), LOAD_SAVE_NO_FILE);
    ASSERT_EQ(mkfifo((SaveDir() + "SVDAT006.SAV").c_str(), 0600), 0); // must not wait for a writer
    EXPECT_EQ(LoadSaveFile("SVDAT006.SAV"), LOAD_SAVE_NO_FILE);
}

TEST_F(SaveFiles, FailedWriteKeepsTheOldSaveAndReports) {
    InitGameState();
    g_GameState.dwMoney = 1;
    ASSERT_TRUE(SaveFile("SVDAT001.SAV"));
    std::string old = Read(SaveDir() + "SVDAT001.SAV");
    g_GameState.dwMoney = 2;
    // The limit lies below the 160800 bytes of a save, so the write breaks off part way; -1 turns
    // the fault off again.
    SetAtomicWriteFault(100000); // a short write
    EXPECT_FALSE(SaveFile("SVDAT001.SAV"));
    SetAtomicWriteFault(-1);
    EXPECT_EQ(Read(SaveDir() + "SVDAT001.SAV"), old);
    // One entry means that the old save is there and no temporary file was left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(SaveDir()), fs::directory_iterator()), 1);
    ASSERT_EQ(boxes().size(), 1u);
    // The path as its user writes it: forward slashes, the home folder as "~".
    EXPECT_NE(boxes()[0].find(root + "/Quorel/KT_VELM2/SVDAT001.SAV"), std::string::npos)
        << boxes()[0];
    EXPECT_EQ(boxes()[0].find('\\'), std::string::npos) << boxes()[0];
    // With position 0, rfind looks only at the start, so the message has to open with this
    // sentence.
    EXPECT_EQ(boxes()[0].rfind("セーブに失敗しました。", 0), 0u);
    const char* home = std::getenv("HOME");
    // Copied into a string, because setenv may invalidate the pointer that getenv returned.
    const std::string savedHome = home ? home : "";
    // The home folder ends in a slash here, and the message must still show "~/" with a single
    // slash.
    setenv("HOME", (root + "/").c_str(), 1);
    SetAtomicWriteFault(100000);
    EXPECT_FALSE(SaveFile("SVDAT001.SAV"));
    SetAtomicWriteFault(-1);
    // Later tests see the same environment, so HOME is put back, or removed if it was not set
    // before.
    if (home)
        setenv("HOME", savedHome.c_str(), 1);
    else
        unsetenv("HOME");
    ASSERT_EQ(boxes().size(), 2u);
    EXPECT_NE(boxes()[1].find("\n~/Quorel/KT_VELM2/SVDAT001.SAV"), std::string::npos) << boxes()[1];
}

TEST_F(SaveFiles, UnwritableFolderReports) {
    fs::create_directories(root + "/Quorel");
    // A plain file takes the folder's name, so the folder cannot be created; the file must survive
    // the attempt.
    Write(root + "/Quorel/KT_VELM2", "a file where the folder should be");
    EXPECT_FALSE(SaveFile("SVDAT001.SAV"));
    EXPECT_EQ(boxes().size(), 1u);
    EXPECT_EQ(Read(root + "/Quorel/KT_VELM2"), "a file where the folder should be");
}

TEST_F(SaveFiles, AutoSaveRotation) {
    InitGameState();
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(g_nAutoSaveSlot, i);
        // Writes the current slot first and then moves on, so slot 9 is followed by 0.
        AutoSave();
        EXPECT_TRUE(fs::exists(SaveDir() + "Auto" + std::to_string(i) + ".sav"));
    }
    EXPECT_EQ(g_nAutoSaveSlot, 0);
    g_nAutoSaveSlot = 200; // out of range: starts again at 0
    // The slot 200 is replaced by 0, that slot is written, and the counter ends at 1.
    AutoSave();
    EXPECT_EQ(g_nAutoSaveSlot, 1);
}

TEST_F(SaveFiles, FindNextSaveSlot) {
    // A missing slot wins first, the lowest one, even if a later file is newer: with 1 and 2
    // present the answer is 0. With all ten present it is the slot after the newest, so 9 wraps to
    // 0. If 2 and 7 have the same newest time, 7 counts and the answer is 8.
    struct {
        const char* what;
        std::vector<int> present;
        std::vector<int> newest; // slots with the newest time
        int slot;
    } cases[] = {
        {"none", {}, {}, 0},
        {"first missing", {0, 1, 2, 3, 4}, {3}, 5},
        {"after the newest", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {3}, 4},
        {"wraps after 9", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {9}, 0},
        {"ties go to the later slot", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {2, 7}, 8},
        {"gap before newest", {1, 2}, {2}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Files of the case before would count as present, so each case starts with an empty
        // folder.
        fs::remove_all(SaveDir());
        fs::create_directories(SaveDir());
        for (int s : c.present) {
            std::string p = SaveDir() + "Auto" + std::to_string(s) + ".sav";
            Write(p, "x");
            bool isNewest = std::find(c.newest.begin(), c.newest.end(), s) != c.newest.end();
            // The other files are 10 seconds apart and at most 90 above the base, far below the
            // newest time.
            SetMTime(p, isNewest ? 1700000000 : 1600000000 + s * 10);
        }
        // No case expects 77, so the result must have been set by FindNextSaveSlot.
        g_nAutoSaveSlot = 77;
        FindNextSaveSlot();
        EXPECT_EQ(g_nAutoSaveSlot, c.slot);
    }
}

TEST_F(SaveFiles, LogIdRenamesFiles) {
    // An id of letters replaces the extension and is cut to three characters, so TOOLONG gives
    // TOO. An empty id, or one with a dash, dot or slash, leaves the name alone, and so does a
    // name without an extension such as ab.
    struct {
        const char* id;
        const char* name;
        const char* out;
    } cases[] = {
        {"DBG", "SVDAT001.SAV", "SVDAT001.DBG"}, {"DBG", "kt4_main.ini", "kt4_main.DBG"},
        {"AB", "SVDAT001.SAV", "SVDAT001.AB"},   {"TOOLONG", "Auto1.sav", "Auto1.TOO"},
        {"D-G", "SVDAT001.SAV", "SVDAT001.SAV"}, {"", "SVDAT001.SAV", "SVDAT001.SAV"},
        {"../", "SVDAT001.SAV", "SVDAT001.SAV"}, {"DBG", "ab", "ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // The loop relies on ApplyLogId reading the variable anew at each call.
        setenv("LOG_ID", c.id, 1);
        char out[MAX_PATH];
        ASSERT_TRUE(ApplyLogId(c.name, out, sizeof(out)));
        EXPECT_STREQ(out, c.out);
    }
    setenv("LOG_ID", "DBG", 1);
    InitGameState();
    // The caller still passes the .SAV name; the renaming happens inside SaveFile.
    ASSERT_TRUE(SaveFile("SVDAT001.SAV"));
    EXPECT_TRUE(fs::exists(SaveDir() + "SVDAT001.DBG"));
    EXPECT_FALSE(fs::exists(SaveDir() + "SVDAT001.SAV"));
}

TEST_F(SaveFiles, UserFolderChoice) {
    char path[MAX_PATH], folder[MAX_PATH];
    ASSERT_TRUE(GetSavePath(path, folder, "SVDAT001.SAV"));
    std::string host;
    ASSERT_TRUE(GamePathToHostPath(path, host));
    EXPECT_EQ(host, SaveDir() + "SVDAT001.SAV");
    EXPECT_TRUE(fs::is_directory(SaveDir())); // the chain is created
    ASSERT_TRUE(GetEbrSavePath(path, folder, "SVDAT001.SAV"));
    ASSERT_TRUE(GamePathToHostPath(path, host));
    EXPECT_EQ(host, root + "/Quorel/KT4/SVDAT001.SAV");
    EXPECT_FALSE(fs::exists(root + "/Quorel/KT4")); // created by nobody

    // relative XDG_DATA_HOME: HOME's .local/share
    setenv("XDG_DATA_HOME", "relative", 1);
    std::string oldHome = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", (root + "/home").c_str(), 1);
    // The folder argument may be null when only the full path is wanted.
    ASSERT_TRUE(GetSavePath(path, nullptr, "a.sav"));
    ASSERT_TRUE(GamePathToHostPath(path, host));
    EXPECT_EQ(host, root + "/home/.local/share/Quorel/KT_VELM2/a.sav");

    // a user-data path that does not fit: SAVE\ in the program folder
    setenv("XDG_DATA_HOME", ("/" + std::string(300, 'x')).c_str(), 1);
    ASSERT_TRUE(GetSavePath(path, folder, "a.sav"));
    ASSERT_TRUE(GamePathToHostPath(path, host));
    EXPECT_EQ(host, root + "/prog/SAVE/a.sav");
    EXPECT_TRUE(fs::is_directory(root + "/prog/SAVE"));
    setenv("HOME", oldHome.c_str(), 1);

    // a name that makes the path too long is refused, not cut
    setenv("XDG_DATA_HOME", root.c_str(), 1);
    // The 250 letters must fit together with the folder in front of them, and they do not.
    EXPECT_FALSE(GetSavePath(path, folder, std::string(250, 'n').c_str()));
    EXPECT_FALSE(SaveFile(std::string(250, 'n').c_str()));
    // The two refusals raise one box between them: GetSavePath only returns false, while SaveFile
    // also reports.
    EXPECT_EQ(boxes().size(), 1u);
}

TEST_F(SaveFiles, Windows9xFolderRule) {
    // The result is USERS below the Quorel folder in the program path, found in either case of
    // letters. The user name adds one more level unless it is empty. A program path without that
    // folder gives -1.
    char out[MAX_PATH];
    EXPECT_EQ(GetUserDataPath9x(out, "taro", "C:\\Quorel\\Game\\kt4_main.exe"), 0);
    EXPECT_STREQ(out, "C:\\Quorel\\USERS\\taro\\");
    EXPECT_EQ(GetUserDataPath9x(out, "", "C:\\games\\QUOREL\\kt4_main.exe"), 0);
    EXPECT_STREQ(out, "C:\\games\\QUOREL\\USERS\\");
    EXPECT_EQ(GetUserDataPath9x(out, "taro", "C:\\Games\\kt4_main.exe"), -1);
}

TEST_F(SaveFiles, ThumbnailHooks) {
    // Static, so that the lambda can write to it without a capture.
    static INT s_minimapSeen;
    SThumbnailHooks hooks = {[] { return true; }, [] {},
                             [](WORD* px) {
                                 s_minimapSeen = g_Config.MinimapMode;
                                 for (int i = 0; i < 160 * 120; ++i)
                                     px[i] = WORD(i);
                                 return true;
                             }};
    SetThumbnailHooks(&hooks);
    g_Config.MinimapMode = 2;
    // Without SaveDataImageInit the hook's picture is not used and the thumbnail is filled with
    // 0xF000.
    SaveDataImageCapture(); // no surface yet
    EXPECT_EQ(g_GameState.awThumbnail[500], 0xF000);
    SaveDataImageInit();
    SaveDataImageCapture();
    EXPECT_EQ(g_GameState.awThumbnail[500], 500);
    // The minimap mode is 0 while the picture is taken and is back at 2 afterwards.
    EXPECT_EQ(s_minimapSeen, 0);
    EXPECT_EQ(g_Config.MinimapMode, 2);
    SaveDataImageRelease();
    SaveDataImageCapture();
    // 19199 is the last pixel, 160 * 120 - 1, so the fill after the release reaches the end.
    EXPECT_EQ(g_GameState.awThumbnail[19199], 0xF000);
}

TEST_F(SaveFiles, PreviousGameSaveAndDelete) {
    std::string ebr(195776, '\0');
    // Low byte of the level of status record 0; the zero byte after it makes the WORD 38.
    ebr[0x23E58] = 38;
    Write(root + "/Quorel/KT4/SVDAT001.SAV", ebr);
    // A single byte too many is enough for a refusal.
    Write(root + "/Quorel/KT4/SVDAT002.SAV", ebr + "x");
    EXPECT_EQ(ReadEbrSaveFile("SVDAT001.SAV", &g_EbrGameState), LOAD_SAVE_OK);
    EXPECT_EQ(g_EbrGameState.status[0].wLevel, 38);
    EXPECT_EQ(ReadEbrSaveFile("SVDAT002.SAV", &g_EbrGameState), LOAD_SAVE_BAD_SIZE);
    EXPECT_EQ(ReadEbrSaveFile("SVDAT003.SAV", &g_EbrGameState), LOAD_SAVE_NO_FILE);

    InitGameState();
    ASSERT_TRUE(SaveFile("SVDAT009.SAV"));
    EXPECT_TRUE(DeleteSaveFile("SVDAT009.SAV"));
    EXPECT_FALSE(fs::exists(SaveDir() + "SVDAT009.SAV"));
    // The file is gone after the first call, so a second delete reports failure.
    EXPECT_FALSE(DeleteSaveFile("SVDAT009.SAV"));
}

} // namespace
