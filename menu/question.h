// The yes/no question (modal, and as a box polled by its caller), the party-member chooser,
// the menus' modal notice and the sepith window shown beside the town services.
#pragma once
#include "platform/wintypes.h"
#include "ui/window.h"

// Modal; true only when " は  い" was chosen (the cursor starts on " いいえ"; cancel is no).
bool AskYesNo(BYTE cancelAllowed, const char* text);
// The same question without its own loop: GetQuestionChoice is one input step of the list
// (the item, or -1 nothing yet, -2 cancel); CloseQuestionBox removes both windows.
void OpenQuestionBox(BYTE layer, const char* text);
int GetQuestionChoice();
void CloseQuestionBox();

// The party members (ids 0-14) by name at (x, y): the chosen party slot, or -2 on cancel and
// when the party has nobody to choose.
int SelectPartyMember(int x, int y, bool keepCursor, bool addToManager);

// Modal notice in the system message box, formatted (data text belongs in an argument).
void MenuMessageBox(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The sepith window: owned counts and, by mode, a column of rates (5), slot costs (2) or quartz
// costs (3); mode 4 leaves the column empty, mode 0 has none.
class CSepithWindow : public CWindow {
  public:
    void Open(int x, int y, int mode);
    void SetColumn(const int values[7], const BYTE short_[7]); // null values: " ---- "
    void DrawContents() override;
    WORD m_wMode = 0;
    int m_anColumn[7] = {0};
    BYTE m_abyShort[7] = {0};
    bool m_bColumnSet = false;
};
extern CSepithWindow g_SepithWindow;
