// The shared item list's header rows and tabs, and the help texts of the help window's modes.
#include "ui/item_list.h"
#include "window_fixture.h"
#include <string>
#include <vector>

namespace {

struct ItemList : WindowTest {
    CItemListWindow& w = g_ItemListWindow;
    char names[10][8] = {};
    char* rows[10] = {};
    void SetUp() override {
        WindowTest::SetUp();
        for (int i = 0; i < 10; ++i) {
            std::snprintf(names[i], sizeof names[i], "I%d", i);
            rows[i] = names[i];
        }
        w.m_nLineHeight = 16, w.m_nPixelSize = 16;
    }
    void TearDown() override {
        RemoveWindow(&w);
        WindowTest::TearDown();
    }
    static std::string Help(int mode, int id, int tab) {
        char text[512];
        CItemHelpWindow::BuildHelpText(mode, id, tab, text, sizeof text);
        return text;
    }
};

TEST_F(ItemList, TabsModeShowsEightRowsUnderTheHeader) {
    w.OpenAt(100, 60, 30, 10, ITEM_COLUMN_COUNT_TABS, 0);
    EXPECT_EQ(w.m_nRows, 8);
    EXPECT_EQ(w.m_nTopMargin, 2 * w.m_nLineHeight);
    EXPECT_EQ(w.m_nPageSwitchDisabled, 0);
    // Tab 3 (x 96..127 of the text, y 32..47 below the window top) sets pending page 4 - 1.
    const int x = int(w.m_fX) + 16 + 3 * 32 + 5, y = int(w.m_fY) + 40;
    EXPECT_EQ(w.ItemAtPoint(POINT{x, y}), -1);
    EXPECT_EQ(w.m_nPendingPage, 4);
    EXPECT_EQ(w.ItemAtPoint(POINT{int(w.m_fX) + 16 + 50, int(w.m_fY) + 20}), -1);
    EXPECT_EQ(w.m_nPendingPage, 0) << "the title bar: all categories";
    // The first item row lies below the two header rows.
    w.m_nItems = 10;
    EXPECT_EQ(w.ItemAtPoint(POINT{int(w.m_fX) + 16 + 50, int(w.m_fY) + 16 + w.m_nTopMargin + 2}),
              0);
    EXPECT_EQ(w.m_nPendingPage, -1);
    // The help window follows the hovered tab.
    w.ItemAtPoint(POINT{x - 32, y}); // tab 2: page 3
    SetItemHelp(0, -1, &w);
    EXPECT_EQ(g_ItemHelpWindow.m_nColumn, 3);
    EXPECT_EQ(Help(0, g_ItemHelpWindow.m_nLastResult, g_ItemHelpWindow.m_nColumn),
              "薬と携帯食糧を表示します。");
}

// Mode 8: the element cell at x 192 comes from window image 1, the row icon from the icon sheet.
TEST_F(ItemList, QuartzModeDrawsTheElementFromWindowImage1) {
    std::vector<WORD> icons(256 * 256, 0xF00F), image1(256 * 256, 0xFF00);
    SetWindowSkinImage(WINDOW_SKIN_ICONS, icons.data());
    SetWindowSkinImage(1, image1.data());
    w.OpenAt(100, 60, 30, 4, ITEM_COLUMN_QUARTZ, 0);
    w.m_ppItems = rows;
    w.m_nItems = 2;
    w.m_anIcon[0] = w.m_anIcon[1] = 90;
    w.m_abyElement[0] = w.m_abyElement[1] = 3;
    w.CreateTextSurface();
    w.m_wFlags |= CWND_DIRTY;
    w.DrawIcons();
    w.UnlockSurface();
    const SWindowSurface& surf = *w.m_pTextSurface;
    const int y = w.m_nLineHeight + 2 + 4; // inside row 1's element cell
    EXPECT_EQ(surf.bits[size_t(y) * surf.width + 192 + 4], 0xFF00) << "window image 1";
    EXPECT_EQ(surf.bits[size_t(y) * surf.width + 4], 0xF00F) << "the icon sheet";
    SetWindowSkinImage(WINDOW_SKIN_ICONS, nullptr);
    SetWindowSkinImage(1, nullptr);
}

TEST_F(ItemList, OtherModesHaveNoHeaderAndNoPages) {
    w.OpenAt(100, 60, 30, 10, ITEM_COLUMN_EP, 0);
    EXPECT_EQ(w.m_nRows, 10);
    EXPECT_EQ(w.m_nTopMargin, 0);
    EXPECT_EQ(w.m_nPageSwitchDisabled, 1);
    const int32_t ids[3] = {101, 102, 103};
    w.m_pIds = ids;
    w.m_nItems = 3;
    EXPECT_EQ(w.ItemOfRow(2), 103);
    EXPECT_EQ(w.ItemOfRow(3), 0);
    SetItemHelp(0, 1, &w);
    EXPECT_EQ(g_ItemHelpWindow.m_nLastResult, 102);
    SetItemHelp(0, -1, &w);
    EXPECT_EQ(g_ItemHelpWindow.m_nLastResult, 0);
    w.m_pIds = nullptr;
}

TEST_F(ItemList, HelpTextsByMode) {
    EXPECT_EQ(Help(0, 0xFFFF, -1), "装備をはずします。"); // -1 in 16 bits
    EXPECT_EQ(Help(0, 0, 8), "釣りに関係するアイテムを表示します。");
    EXPECT_EQ(Help(4, 0, -1), "クオーツを装着できます。");
    EXPECT_EQ(Help(6, 2, -1), "靴を装備できます。");
    EXPECT_EQ(Help(6, 5, -1), "");
    EXPECT_EQ(Help(7, 599, -1), "") << "below the quartz ids: no record";
    EXPECT_EQ(Help(9, 1, -1), "");
}

} // namespace
