// The camp menu: the band of seven commands across the top of the screen and the pages it opens
// (status, equipment, orbment, items, formation, options, system), the item use and discard
// dialogue, the field arts use, and the two camp buttons (the field one with its shortcut areas
// and the smaller one shown while the menu runs).
#pragma once
#include "platform/wintypes.h"
#include "ui/list_window.h"
#include "core/game_state.h"

constexpr int CAMP_COMMANDS = 7;
constexpr int CAMP_BAND_HEIGHT = 40; // the command band: 640 x 40 at the top of the screen
enum ECampPage {
    CAMP_PAGE_NONE = -1,
    CAMP_PAGE_STATUS = 0,
    CAMP_PAGE_EQUIP = 1,
    CAMP_PAGE_ORBMENT = 2,
    CAMP_PAGE_ITEMS = 3,
    CAMP_PAGE_FORMATION = 4,
    CAMP_PAGE_OPTIONS = 5,
    CAMP_PAGE_SYSTEM = 6,
};

// Results of RunCampMenu besides -1 and 4 (the menu was closed).
constexpr int CAMP_NOT_ALLOWED = 0;
constexpr int CAMP_LOAD = 1;
constexpr int CAMP_TITLE = 2;
constexpr int CAMP_QUIT = 3;
constexpr int CAMP_CLOSED = 4;

constexpr WORD ITEM_NOTEBOOK_SHORTCUT = 522;
constexpr WORD ITEM_SHORTCUT_525 = 525;
constexpr WORD ITEM_SHORTCUT_863 = 863;
constexpr int ITEM_KIND_DIRECT_USE = 21; // used without the action list
constexpr int CAMP_ITEM_CATEGORIES = 9;

// Field camp button areas (results).
constexpr int CAMP_AREA_BUTTON = 0;
constexpr int CAMP_AREA_ITEM_522 = 7;
constexpr int CAMP_AREA_ITEM_525 = 8;
constexpr int CAMP_AREA_ITEM_863 = 9;
constexpr int CAMP_AREA_MINIMAP = 10;
constexpr int CAMP_AREAS = 11;

struct SCampMenu {
    int32_t cursorX, cursorY; // the pointer at the last input pass (screen pixels)
    int32_t page;             // -1 none, 0-6
    int32_t previousPage;
    CWindow* focus;
    uint8_t mouseFocusAllowed;
};
extern SCampMenu g_CampMenu;
extern int g_CampPartyIndex;
extern BYTE g_CampMenuExitRequest;

class CCampCommandBand : public CListWindow {
  public:
    void Draw() override;
    void DrawFrame() override;
    void Close() override;
    void DrawContents() override;
    void DrawCursorBar() override;
    POINT GetCursorPoint() override;
    int ProcessInput(DWORD pulses, int px, int py) override;
    int ItemAtPoint(POINT pt) override;
    int GetCurrentItem() override { return m_nCursor; }
    void MoveLeft() override;
    void MoveRight() override;
    void MoveUp() override {}
    void MoveDown() override {}
    // Left and right step the cursor; the pointer takes it only when it moves onto a cell.
    int MoveCursor(DWORD pulses) override;
    int m_nMask = 0; // disabled commands, bit n = command n
};
extern CCampCommandBand g_CampCommandBand;

class CCampButton : public CListWindow {
  public:
    void Draw() override;
    void Close() override;
    void Input() override;
    int ProcessInput(DWORD pulses, int px, int py) override;
    int MoveCursor(DWORD) override { return LIST_NOTHING; }
    int ItemAtPoint(POINT pt) override;
    bool IsPointInClient(POINT pt) override { return ItemAtPoint(pt) >= 0; }
    bool m_bMenu = false;           // the menu's button: only the notebook cell
    int m_anArea[CAMP_AREAS] = {0}; // 1 where the area is shown and takes clicks
    int m_nArmed = -1;              // double click: the area of the first click
    int m_nHover = -1;
};
extern CCampButton g_FieldCampButton;
extern CCampButton g_MenuCampButton;

class CCampItemList : public CListWindow {
  public:
    void DrawContents() override;
    POINT GetCursorPoint() override;
    void UpdateFade();
    void Update() override { UpdateFade(); }
    // Fills the rows of the category (0-8) from the party's items, keeping cursor and scroll.
    int Fill(int category);
    WORD m_awItem[MAX_ITEM_ENTRY] = {0};
    int m_anEnable[MAX_ITEM_ENTRY] = {0};
    char* m_apRow[MAX_ITEM_ENTRY] = {};
};
extern CCampItemList g_CampItemList;
extern CListWindow g_ItemActionList;
extern CListWindow g_SystemCommandList;
extern CWindow g_CampHelpWindow;

// The disabled commands from the scenario flags, ORed into mask.
int GetCampDisabledMask(int mask);
// The page the menu opens on: -1 or 0-6 after the range and mask rules.
int ChooseInitialCampPage(int page, int mask);
// The field camp button's area at a 640 x 480 point (-1 none), by the shown areas.
int CampButtonAreaAt(int x, int y, const int shown[CAMP_AREAS], bool menuButton);
// The help window's text (" " shows nothing).
void SetCampHelp(const char* text);
// The help line at (144, 408), 55 characters by 2 rows (the menus and the workshop).
void OpenHelpBand();

// The whole menu: result 0 not allowed, 1 load chosen, 2 to the title, 3 quit, else closed.
int RunCampMenu(int initialPage, bool decidedByKey, int disabledMask);
void OpenCampMenuWindows(bool movePointer);
void CloseCampMenuWindows();
void RequestCampMenuExit();
bool RefreshMenuScreen();
void OpenScriptItemList();
void OpenCampButton();
void CloseCampButton();
void DrawCampButton(CWindow* button);
void OpenMenuCampButton();
void UseItemFromMenu(int x, int y, int item);
void UseArtFromMenu(int art);

// Headless runs: KT4_STUB_CAMP ("0,3") or SetCampMenuResults answer RunCampMenu with these
// results one by one, then 0, without a screen.
void SetCampMenuResults(const int* results, int count);
