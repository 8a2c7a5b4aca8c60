// The item list shared by every screen that lists items, arts or crafts (an icon per row and a
// right-hand value column by column mode, in mode 4 under a title bar and eight category tabs)
// and the help window that describes the hovered entry or tab.
#pragma once
#include "ui/list_window.h"
#include <cstdint>

constexpr int ITEM_LIST_ROWS = 1024;

enum : int {
    ITEM_COLUMN_NONE = 0,
    ITEM_COLUMN_EP = 1,
    ITEM_COLUMN_CP = 2,
    ITEM_COLUMN_COUNT_TABS = 4,
    ITEM_COLUMN_COUNT = 5,
    ITEM_COLUMN_PRICE = 7,
    ITEM_COLUMN_QUARTZ = 8,
};

class CItemListWindow : public CListWindow {
  public:
    int16_t m_anIcon[ITEM_LIST_ROWS] = {};
    int16_t m_anValue[ITEM_LIST_ROWS] = {};
    int16_t m_anHeader[3][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {-1, -1, -1, -1}};
    uint8_t m_abyElement[ITEM_LIST_ROWS] = {};
    const int32_t* m_pIds = nullptr; // the item id of each row, set by the caller
    uint8_t m_byBand = 0;

    CItemListWindow();
    int Mode() const { return m_nUserB; }
    void SetColumnMode(int mode);
    void OpenAt(int x, int y, int width, int rows, int mode, uint8_t band);
    void Draw() override;
    void DrawContents() override;
    void DrawCursorBar() override;
    int ItemAtPoint(POINT pt) override;
    void DrawIcons();
    // The item id of row n (0 without an id table or past it).
    int32_t ItemOfRow(int row) const;
};

class CItemHelpWindow : public CWindow {
  public:
    uint8_t m_byDirty = 0;
    uint8_t m_byBand = 0; // 0 the window frame, 1 a band across the screen

    void Update() override;
    void DrawContents() override; // BuildText
    void DrawFrame() override;
    // The text the help window shows for its help mode, item id and hovered tab.
    static void BuildHelpText(int mode, int id, int tab, char* out, size_t size);
};

extern CItemListWindow g_ItemListWindow;
extern CItemHelpWindow g_ItemHelpWindow;

void SetItemHelp(int unused, int index, CListWindow* list);
