// The save and load screens: one slot list of 101 pages (100 manual pages of ten, then the
// page of the ten automatic saves) and a detail window that previews the save under the cursor.
// The camp menu's system page, the save point, the title's load command and the carry-over
// menus share both windows.
#pragma once
#include "platform/wintypes.h"
#include "menu/menu_common.h"
#include "ui/list_window.h"

constexpr int SAVE_PAGE_AUTO = 100;
constexpr int SAVE_PAGE_COUNT = 101;
constexpr int SAVE_SLOTS = 10;
constexpr int SAVE_CHAPTERS = 11; // chapter numbers 0-10 name a chapter
constexpr WORD SCENARIO_FLAG_CLEAR_SAVE = 8885;

// Why a slot's file is refused.
enum ESaveDamage : BYTE {
    SAVE_DAMAGE_NONE = 0,
    SAVE_DAMAGE_SIZE,    // not a block's size
    SAVE_DAMAGE_DATA,    // ids or counts out of range (party, items, map, records)
    SAVE_DAMAGE_CHAPTER, // a chapter number the list has no name for
    SAVE_DAMAGE_UNREADABLE,
};
// The player's text of a refusal (CP932, for the message box).
const char* SaveDamageText(int damage);

enum ESaveListMode : BYTE { SAVE_MODE_SAVE = 0, SAVE_MODE_LOAD = 1, SAVE_MODE_ERASE = 2 };

// One slot of the shown page, as the list and the detail draw it (not stored in any file).
struct SSaveSlotInfo {
    BYTE exists;  // read whole with the right size and accepted
    BYTE present; // a file stands at the slot's name (accepted or not)
    BYTE damaged; // a file stands there but is refused: SAVE_DAMAGE_* says why
    int32_t chapter;
    int32_t town;
    const char* chapterName; // never null for an existing slot
    const char* townName;    // "" when the town has no record
    SYSTEMTIME time;         // last write, local time (day of week and ms kept 0)
    WORD hours, minutes, seconds;
};

struct SGameState;
// The record of an accepted save's block (chapter 0-10; a town without a record shows blank,
// play time at most 999:59:59). False for a chapter outside the table.
bool FillSaveSlotInfo(const SGameState& gs, SSaveSlotInfo* out);
// The previous game's chapter name of chapter 0-4; null for other numbers.
const char* GetEbrChapterName(int chapter);

class CSaveSlotList : public CListWindow {
  public:
    void UpdateFade();
    void Update() override { UpdateFade(); }
    void Draw() override;
    void DrawContents() override;
    POINT GetCursorPoint() override;
    void DrawCursorBar() override;
    int ItemAtPoint(POINT pt) override;
    int ProcessInput(DWORD pulses, int px, int py) override;
    void MoveLeft() override;
    void MoveRight() override;
    void PageUp() override;
    void PageDown() override;
    // Shows page (0-100): the cursor and scroll reset, the page-change callback is told.
    void ChangePage(int page);

    SSaveSlotInfo m_aSlot[SAVE_SLOTS] = {};
    int m_nPage = 0;
    int m_nPageCount = SAVE_PAGE_COUNT;
    BYTE m_byMode = SAVE_MODE_SAVE;
    int m_anEnable[SAVE_SLOTS] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    int m_nNewest = -1;
    int m_nRequestedPage = -1;
    void (*m_pfnPageChange)(int page, int slot) = nullptr;
};

class CSaveDetailWindow : public CWindow {
  public:
    void UpdateFade();
    void Update() override { UpdateFade(); }
    void Draw() override;
    void ReleaseSurface() override;
    SMenuFaces m_Faces;
    void DrawContents() override;
    BYTE m_byMode = 1; // 1 this game's saves, 0 the previous game's
    int m_nSlot = -1;
};

extern CSaveSlotList g_SaveListWindow;
extern CSaveDetailWindow g_SaveDetailWindow;

// The page a page arrow or a left/right key leads to: delta -1, +1, -10 or +10, through the
// auto page (0 - 1 is the auto page, the auto page + 1 is page 0).
int StepSavePage(int page, int delta);
// The page and slot of a LastAccessFile value (any value: clamped to pages 0-100).
void SplitLastAccessFile(int value, int* page, int* slot);

void OpenSaveSlotList();
void OpenSaveDetail(int mode);
void ReadSaveSlotPage(int page);
void ShowSaveDetail(int page, int slot, int unused);
void OnSaveListChange(int page, int slot, int unused);
// The preview of a slot into g_GameStateView (this game's saves; an empty slot clears it).
void LoadSavePreview(int page, int slot);

// Saves into a slot of a manual page (no question): true and sound 8 with LastAccessFile and the
// settings written; on a failure sound 3 and nothing else changes. The auto page refuses.
bool SaveToSlot(int page, int slot);

// The save point: the list until cancel. Always false.
bool RunSaveMenu();
// The title's load command: true when a save was chosen (the load request bit is set and
// g_szLoadFile names the file).
bool RunLoadMenu(void (*background)(CWindow*));
