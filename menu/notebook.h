// The bracer notebook: the registered quests of a career in tabs by group, a quest's two pages
// (title and text on the left, progress, rewards and state on the right), the career page with
// rank, BP and records, the page pictures and a page-turn of strips on every change.
#pragma once
#include "core/game_state.h"
#include "menu/quest_board.h"
#include "platform/d3d8.h"
#include "ui/list_window.h"

constexpr int NOTEBOOK_ROWS = 24;
constexpr int NOTEBOOK_MAX_LIST = 99;
constexpr int NOTEBOOK_CAREER_TAB = -1;
constexpr int NOTEBOOK_STRIPS = 24;
constexpr int NOTEBOOK_SENIOR_PAGES = 23; // 0x24013B onward
constexpr int NOTEBOOK_JUNIOR_PAGES = 17; // 0x240053 onward, and page 19
constexpr DWORD NOTEBOOK_SENIOR_PAGE_FILE = 0x24013B;
constexpr DWORD NOTEBOOK_JUNIOR_PAGE_FILE = 0x240053;
constexpr DWORD NOTEBOOK_JUNIOR_PAGE19_FILE = 0x240065;
constexpr int NOTEBOOK_PAGE_WIDTH = 768, NOTEBOOK_PAGE_HEIGHT = 512;
constexpr WORD SCENARIO_FLAG_NOTEBOOK_FIX = 1377;

// The file id of a career's page picture; 0 for a page it does not have.
DWORD GetNotebookPageFile(bool senior, int page);
// The registered quests of a career (1-98 or 101-198, seen or registered) and the highest group
// among them; returns the count.
int ListNotebookQuests(bool senior, WORD* out, int max, int* lastTab);
// A tab's rows from a career list: the group's unnumbered quests by order key, then its numbered
// ones, while fewer than 24 rows are filled. Returns the row count.
int BuildNotebookTab(const WORD* quests, int count, int tab, WORD* out);
// The four record counters shown on a career page.
void GetCareerCounters(bool senior, int out[4]);

class CNotebookPageWindow : public CWindow {
  public:
    bool CreateSurface() override;
    void ReleaseSurface() override;
    void Draw() override;
    void BlitContents(float x, float y) override;
    // Loads page index of the current career into the tiles (a page shown is not loaded again);
    // false leaves the previous picture.
    bool LoadTexture(int index);
    void ReleaseTiles();
    IDirect3DTexture8* m_apTile[6] = {};
    int m_nPage = -1; // the page shown, -1 none
    bool m_bSenior = true;
    bool m_bShown = false;
    DWORD m_adwStrip[NOTEBOOK_STRIPS] = {}; // page-turn strip start times, 0 unused
    int m_nNextStrip = 0;
    void StartStrips(int n);
};

// A text page: no frame, the text on the notebook's picture.
class CQuestTextWindow : public CWindow {
  public:
    void Tick() override;
    void Draw() override;
    void DrawContents() override;
    int m_nQuest = -1; // the quest shown, -1 the career page
    bool m_bRight = false;
};

class CQuestListWindow : public CListWindow {
  public:
    void Draw() override;
    void DrawContents() override;
    void DrawCursorBar() override;
    WORD m_awQuest[NOTEBOOK_ROWS] = {};
    bool m_bCareer = false;
};

struct SNotebookState {
    BYTE bySenior = 1;
    int nTab = NOTEBOOK_CAREER_TAB;
    int nLastTab = 0;
    WORD awList[NOTEBOOK_MAX_LIST] = {};
    int nList = 0;
    IDirect3DTexture8* pRenderTexture = nullptr;
};
extern SNotebookState g_Notebook;
extern CNotebookPageWindow g_NotebookPage;
extern CQuestListWindow g_NotebookList;
extern CQuestTextWindow g_NotebookLeft, g_NotebookRight;

// The notebook of a career (0 junior, 1 senior): the last tab for the senior career, else 0.
int OpenNotebook(int career);
