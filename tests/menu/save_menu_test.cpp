#include "menu_fixture.h"
#include "core/data_tables.h"
#include "menu/camp_menu.h"
#include "menu/pending.h"
#include "menu/save_menu.h"
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

class SaveMenu : public MenuTest {
  protected:
    void SetUp() override {
        MenuTest::SetUp();
        g_GameState.dwMapFileId = 0x21019F;
        SetState(2, 1);
    }
    static void SetState(int32_t chapter, int32_t town) {
        std::memcpy(g_GameState.aby2537C, &chapter, 4);
        std::memcpy(g_GameState.aby2537C + 4, &town, 4);
    }
    // A save of the live block written under name, with its bytes changed by edit.
    void Plant(const char* name, void (*edit)(std::string&) = nullptr) {
        std::string b(reinterpret_cast<const char*>(&g_GameState), sizeof g_GameState);
        if (edit) edit(b);
        WriteFile(SaveDir() + name, b);
    }
    void SetMTime(const char* name, time_t t) {
        struct timespec ts[2] = {{t, 0}, {t, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (SaveDir() + name).c_str(), ts, 0), 0);
    }
    std::string Ini() const { return ReadFile(SaveDir() + "kt4_main.ini"); }
};

TEST_F(SaveMenu, SavesIntoSlot3OfPage0WithThumbnailAndLastAccessFile) {
    g_GameState.dwMoney = 4321;
    Type({KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DECIDE, KEY_CANCEL});
    EXPECT_FALSE(RunSaveMenu());
    const std::string b = ReadFile(SaveDir() + "SVDAT004.SAV");
    ASSERT_EQ(b.size(), 160800u);
    DWORD money;
    std::memcpy(&money, b.data() + 0x2534C, 4);
    EXPECT_EQ(money, 4321u);
    WORD thumb[2];
    std::memcpy(thumb, b.data() + 0x2C, 4);
    EXPECT_EQ(thumb[0], 0xF000) << "the capture without a device: opaque black";
    EXPECT_EQ(g_Config.LastAccessFile, 3);
    EXPECT_NE(Ini().find("LastAccessFile=3"), std::string::npos) << Ini();
    EXPECT_EQ(Sounds().back(), SE_MENU_SAVED);
    EXPECT_FALSE(IsWindowOpen(&g_SaveListWindow));
    EXPECT_FALSE(IsWindowOpen(&g_SaveDetailWindow));
    // The list shows it on the next read.
    ReadSaveSlotPage(0);
    EXPECT_TRUE(g_SaveListWindow.m_aSlot[3].exists);
    EXPECT_EQ(g_SaveListWindow.m_aSlot[3].chapter, 2);
    EXPECT_STREQ(g_SaveListWindow.m_aSlot[3].chapterName, "第二章");
    EXPECT_EQ(g_SaveListWindow.m_nNewest, 3);
}

TEST_F(SaveMenu, OverwriteQuestionDefaultsToNo) {
    g_GameState.dwMoney = 1;
    Plant("SVDAT001.SAV");
    g_GameState.dwMoney = 2;
    // Decide twice: the question's cursor stands on "no", so nothing is written.
    Type({KEY_DECIDE, KEY_DECIDE, KEY_CANCEL});
    RunSaveMenu();
    DWORD money;
    std::memcpy(&money, ReadFile(SaveDir() + "SVDAT001.SAV").data() + 0x2534C, 4);
    EXPECT_EQ(money, 1u);
    EXPECT_EQ(g_Config.LastAccessFile, 0);
    // Up to "yes": the save is replaced.
    Type({KEY_DECIDE, KEY_UP, KEY_DECIDE, KEY_CANCEL});
    RunSaveMenu();
    std::memcpy(&money, ReadFile(SaveDir() + "SVDAT001.SAV").data() + 0x2534C, 4);
    EXPECT_EQ(money, 2u);
}

TEST_F(SaveMenu, FailedSaveRefusesAndChangesNothingElse) {
    g_Config.LastAccessFile = 57;
    SetAtomicWriteFault(0);
    EXPECT_FALSE(SaveToSlot(0, 2));
    EXPECT_EQ(Sounds(), std::vector<int>{SE_MENU_REFUSE});
    EXPECT_EQ(g_Config.LastAccessFile, 57);
    EXPECT_FALSE(std::filesystem::exists(SaveDir() + "kt4_main.ini"));
    EXPECT_FALSE(std::filesystem::exists(SaveDir() + "SVDAT003.SAV"));
    EXPECT_EQ(Boxes().size(), 1u) << "the write error is reported";
    EXPECT_FALSE(SaveToSlot(SAVE_PAGE_AUTO, 0)) << "no manual save on the auto page";
}

TEST_F(SaveMenu, AutoPageRefusesASave) {
    g_Config.LastAccessFile = 1000;
    Type({KEY_DECIDE, KEY_DECIDE, KEY_CANCEL}); // the slot, then the notice
    RunSaveMenu();
    EXPECT_FALSE(std::filesystem::exists(SaveDir() + "Auto0.sav"));
    EXPECT_FALSE(std::filesystem::exists(SaveDir() + "SVDAT1001.SAV"));
}

TEST_F(SaveMenu, PagesStepThroughTheAutoPage) {
    const struct {
        int page, delta, to;
    } cases[] = {{0, -1, 100}, {100, 1, 0},   {99, 1, 100},   {100, -1, 99}, {95, 10, 100},
                 {100, 10, 0}, {5, -10, 100}, {100, -10, 90}, {50, 10, 60},  {12, -10, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(StepSavePage(c.page, c.delta), c.to) << c.page << " " << c.delta;

    // Keys: left from page 0 is the auto page, right from there page 0 again; the header shows
    // page number 0 on the auto page.
    Plant("Auto4.sav");
    Type({KEY_LEFT, KEY_CANCEL});
    RunSaveMenu();
    EXPECT_EQ(g_SaveListWindow.m_nPage, 100);
    EXPECT_TRUE(g_SaveListWindow.m_aSlot[4].exists);

    // A click on the back-one arrow of page 0, then on forward ten of page 95.
    g_Config.LastAccessFile = 0;
    OpenSaveSlotList();
    CSaveSlotList& l = g_SaveListWindow;
    l.m_wFlags = CWND_OPEN | CWND_ACTIVE;
    l.m_fX = 320, l.m_fY = 48;
    const int y = 48 + 16 + 10;
    EXPECT_EQ(l.ProcessInput(BTN_MOUSE_DECIDE, 320 + 16 + 70, y), LIST_HANDLED);
    EXPECT_EQ(l.m_nPage, 100);
    l.ChangePage(95);
    EXPECT_EQ(l.ProcessInput(BTN_MOUSE_DECIDE, 320 + 16 + 210, y), LIST_HANDLED);
    EXPECT_EQ(l.m_nPage, 100);
    EXPECT_EQ(l.ProcessInput(BTN_MOUSE_DECIDE, 320 + 16 + 170, y), LIST_HANDLED);
    EXPECT_EQ(l.m_nPage, 0);
    RemoveWindow(&l);
}

TEST_F(SaveMenu, LastAccessFileGivesAClampedPage) {
    const struct {
        int value, page, slot;
    } cases[] = {{-5, 0, 0}, {0, 0, 0}, {37, 3, 7}, {1004, 100, 4}, {5000, 100, 9}};
    for (const auto& c : cases) {
        int page, slot;
        SplitLastAccessFile(c.value, &page, &slot);
        EXPECT_EQ(page, c.page) << c.value;
        EXPECT_EQ(slot, c.slot) << c.value;
    }
    // 1004 opens the auto page on the newest auto save, not on slot 4.
    Plant("Auto2.sav");
    Plant("Auto7.sav");
    SetMTime("Auto2.sav", 1700000000);
    SetMTime("Auto7.sav", 1600000000);
    g_Config.LastAccessFile = 1004;
    OpenSaveSlotList();
    EXPECT_EQ(g_SaveListWindow.m_nPage, 100);
    EXPECT_EQ(g_SaveListWindow.m_nCursor, 2);
    RemoveWindow(&g_SaveListWindow);
}

TEST_F(SaveMenu, NewestSlotFromTheFileTimesLaterSlotOnATie) {
    for (const char* n : {"SVDAT011.SAV", "SVDAT013.SAV", "SVDAT016.SAV"})
        Plant(n);
    SetMTime("SVDAT011.SAV", 1600000000);
    SetMTime("SVDAT013.SAV", 1700000000);
    SetMTime("SVDAT016.SAV", 1700000000);
    ReadSaveSlotPage(1);
    EXPECT_EQ(g_SaveListWindow.m_nNewest, 5);
    SetMTime("SVDAT016.SAV", 1500000000);
    ReadSaveSlotPage(1);
    EXPECT_EQ(g_SaveListWindow.m_nNewest, 2);
    ReadSaveSlotPage(2);
    EXPECT_EQ(g_SaveListWindow.m_nNewest, -1);
    const SYSTEMTIME& t = g_SaveListWindow.m_aSlot[0].time;
    EXPECT_EQ(t.wDayOfWeek, 0);
    EXPECT_EQ(t.wMilliseconds, 0);
}

TEST_F(SaveMenu, DamagedOrForeignSavesShowSafeSlotsAndRefuseToLoad) {
    WriteFile(SaveDir() + "SVDAT001.SAV", std::string(100, 'x'));          // wrong size
    Plant("SVDAT002.SAV", [](std::string& b) { b[0x2537C] = 99; });        // chapter 99
    Plant("SVDAT003.SAV", [](std::string& b) { b[0x1F42C] = char(200); }); // party id 200
    Plant("SVDAT004.SAV", [](std::string& b) { b[0x25380] = char(0xE7), b[0x25381] = 3; });
    Plant("SVDAT005.SAV", [](std::string& b) { b[0x2540C + 8885 / 8] |= 1 << (8885 % 8); });
    std::vector<std::string> before;
    for (int i = 1; i <= 5; ++i)
        before.push_back(ReadFile(SaveDir() + "SVDAT00" + std::to_string(i) + ".SAV"));
    g_SaveListWindow.m_byMode = SAVE_MODE_LOAD;
    ReadSaveSlotPage(0);
    const CSaveSlotList& l = g_SaveListWindow;
    // Refused files are listed as damaged, with why, and stay choosable so that choosing one
    // can say so.
    const BYTE why[3] = {SAVE_DAMAGE_SIZE, SAVE_DAMAGE_CHAPTER, SAVE_DAMAGE_DATA};
    for (int i : {0, 1, 2}) {
        EXPECT_FALSE(l.m_aSlot[i].exists) << i;
        EXPECT_TRUE(l.m_aSlot[i].present) << i;
        EXPECT_EQ(l.m_aSlot[i].damaged, why[i]) << i;
        EXPECT_EQ(l.m_anEnable[i], 1) << i;
    }
    EXPECT_TRUE(l.m_aSlot[3].exists);
    EXPECT_EQ(l.m_aSlot[3].damaged, 0);
    EXPECT_STREQ(l.m_aSlot[3].townName, "") << "town 999 has no record";
    EXPECT_EQ(l.m_anEnable[3], 1);
    EXPECT_TRUE(l.m_aSlot[4].exists);
    EXPECT_EQ(l.m_anEnable[4], 0) << "a clear save is greyed in the load list";
    EXPECT_EQ(l.m_aSlot[5].damaged, 0) << "an empty slot is not damaged";
    // Choosing the damaged slot says why (the box closes on a decide); the clear save and the
    // empty slot are refused; cancel loads nothing.
    Type({KEY_DECIDE, KEY_DECIDE, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DECIDE, KEY_DOWN,
          KEY_DECIDE, KEY_CANCEL});
    EXPECT_FALSE(RunLoadMenu(nullptr));
    EXPECT_FALSE(g_GameState.dwState & GS_FLAG_LOAD_GAME);
    EXPECT_NE(std::string(g_SystemMessage.m_szText).find(SaveDamageText(SAVE_DAMAGE_SIZE)),
              std::string::npos)
        << "the last box named the reason";
    int refusals = 0;
    for (int s : Sounds())
        refusals += s == SE_MENU_REFUSE;
    // The greyed slot is refused by the list itself (result -3 with its own sound); the empty
    // slot 5 by the load menu.
    EXPECT_EQ(refusals, 1);
    // The detail of a refused slot is the empty one.
    ShowSaveDetail(0, 1, 0);
    for (BYTE b : std::string(reinterpret_cast<const char*>(&g_GameStateView), 64))
        EXPECT_EQ(b, 0);
    // Looking at the files changed none of them.
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(ReadFile(SaveDir() + "SVDAT00" + std::to_string(i) + ".SAV"), before[i - 1]) << i;
}

TEST_F(SaveMenu, ASaveWithoutALeaderIsRefused) {
    Plant("SVDAT001.SAV", [](std::string& b) { std::memset(&b[0x1F42C], 0xFF, 4); });
    ReadSaveSlotPage(0);
    EXPECT_FALSE(g_SaveListWindow.m_aSlot[0].exists);
    EXPECT_EQ(g_SaveListWindow.m_aSlot[0].damaged, SAVE_DAMAGE_DATA);
    g_GameState.dwMoney = 4321;
    EXPECT_EQ(LoadSaveFile("SVDAT001.SAV"), LOAD_SAVE_BAD_DATA);
    EXPECT_EQ(g_GameState.dwMoney, 4321u) << "the live block stays";
}

TEST_F(SaveMenu, CampBandSavesAndTheTitleLoadsItBack) {
    g_GameState.dwState |= GS_FLAG_CAMP_MENU;
    g_GameState.dwMoney = 777;
    // SAVE, the first slot; then cancel the slot list, the system list and the band.
    Type({KEY_DECIDE, KEY_DECIDE, KEY_CANCEL, KEY_CANCEL, KEY_CANCEL});
    EXPECT_EQ(RunCampMenu(CAMP_PAGE_SYSTEM, true, 0), -1);
    ASSERT_TRUE(std::filesystem::exists(SaveDir() + "SVDAT001.SAV"));

    // The title: decide cuts the intro short, the focus is on LOAD, and the list opens on the
    // last file, where decide loads it.
    Type({KEY_DECIDE, KEY_DECIDE, KEY_CANCEL, KEY_DECIDE, KEY_DECIDE});
    EXPECT_EQ(RunTitleMenu(), 1);
    EXPECT_TRUE(g_GameState.dwState & GS_FLAG_LOAD_GAME);
    EXPECT_STREQ(g_szLoadFile, "SVDAT001.SAV");
    EXPECT_EQ(g_GameState.dwMoney, 0u) << "the title prepared a new game";
    ASSERT_EQ(LoadSaveFile(g_szLoadFile), LOAD_SAVE_OK);
    EXPECT_EQ(g_GameState.dwMoney, 777u);
}

} // namespace
