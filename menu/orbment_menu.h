// The orbment screens: the orbment window (the character's orbment picture with its seven
// slots, the slot rows and the arts rows), the quartz list for a slot and the window of the
// elemental sums of each line.
#pragma once
#include "core/data_tables.h"
#include "core/game_state.h"
#include "ui/list_window.h"

constexpr FILE_ID ORBMENT_PICTURE_FIRST = 0x24006B; // characters 0-13
constexpr int ORBMENT_PICTURES = 14;
constexpr int ORBMENT_PICTURE_SIDE = 512;
constexpr int ORBMENT_ROWS = 23; // 7 slot rows, then the arts
constexpr int ORBMENT_ART_PAGE = 14;
constexpr int ORBMENT_ARTS_HEADING = 7;                // the row of the arts' heading
constexpr int ORBMENT_ARTS_FIRST = 8;                  // the first art row
constexpr int ORBMENT_ITEMS = ORBMENT_ARTS_FIRST + 80; // the slots, the heading, up to 80 arts
constexpr WORD SCENARIO_FLAG_SLOT_LEVEL3 = 7757;

// Centres of the slots on the screen.
extern const POINT g_aOrbmentSlotPos[ORBMENT_SLOTS];
extern const DWORD g_adwElementColour[8];

// The picture of a character, 0 when it has none (ids past the table).
FILE_ID GetOrbmentPictureId(int chr);
// The level marker icon of a slot level (the set by scenario flag 7757).
// The name an open empty slot of element 0-7 shows.
const char* GetSlotElementName(int element);
int GetSlotLevelIcon(int level);
// Compare mode while a quartz is chosen: the orbment window's art rows with quartz (0 = the
// slot emptied, -1 = as it is) tried in the slot, the arts the member has now disabled; the
// game state is put back.
void CompareOrbmentArts(int chr, int slot, int quartz);
// The slot whose picture position lies within 16 pixels of the point, or -1.
int OrbmentSlotAtPoint(int x, int y);

class COrbmentWindow : public CListWindow {
  public:
    void Open(int chr, bool withCursor = true);
    void OpenWorkshop(int chr); // the workshop's slot list
    void UpdateFade();
    void Update() override { UpdateFade(); }
    void Draw() override;
    void DrawContents() override;
    bool CreateSurface() override;
    void ReleaseSurface() override;
    int ItemAtPoint(POINT pt) override;
    // The slot pictures take the pointer too.
    bool IsPointInClient(POINT pt) override;
    void MoveUp() override;
    void MoveDown() override;
    void PageUp() override;
    void PageDown() override;
    // Fills the slot rows (quartz names) and the arts rows with their EP costs.
    void BuildRows();

    int m_nChr = 0;
    WORD m_wMode = 0; // 1: workshop slot list
    int m_anIcon[ORBMENT_ITEMS] = {0};
    int m_anEpCost[ORBMENT_ITEMS] = {0};
    int m_anEnable[ORBMENT_ITEMS] = {0};
    int m_anMark[ORBMENT_SLOTS] = {0};
    WORD m_awArt[ORBMENT_ITEMS] = {0}; // the art of each arts row
    char m_aszRow[ORBMENT_ITEMS][WINDOW_ITEM_BYTES] = {};
    char* m_apRow[ORBMENT_ITEMS] = {};
    bool m_bPicture = false;
};

class CQuartzListWindow : public CListWindow {
  public:
    void Open(int chr, int slot);
    void DrawContents() override;
    // Row 0 takes the quartz out; then every owned quartz.
    int BuildRows(int chr, int slot);
    WORD m_awQuartz[MAX_ITEM_ENTRY + 1] = {0};
    int m_anEnable[MAX_ITEM_ENTRY + 1] = {0};
    char m_aszRow[MAX_ITEM_ENTRY + 1][WINDOW_ITEM_BYTES] = {};
    char* m_apRow[MAX_ITEM_ENTRY + 1] = {};
};

class CArtsLineWindow : public CWindow {
  public:
    void Open(int chr);
    // Walks each line of the tree: quartz values add up, an open empty slot adds nothing, a
    // sealed slot ends the line.
    void BuildSums();
    void DrawContents() override;
    int m_nChr = 0;
    int m_nLines = 0;
    int m_aanSum[ORBTREE_MAX_LINES][7] = {};
    int m_nMarkedLine = -1;
};

extern COrbmentWindow g_OrbmentWindow;
extern CQuartzListWindow g_QuartzListWindow;
extern CArtsLineWindow g_ArtsLineWindow;

// The sums of a character's lines into sums (lines x 7); returns the line count.
int BuildOrbmentLineSums(int chr, int sums[ORBTREE_MAX_LINES][7]);
