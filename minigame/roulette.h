// Roulette: a double-zero wheel with a simulated ball, a board of 8 × 26 bet cells (at most 10
// medals on a cell and at most 10 cells), fifteen kinds of bet and a payout counted medal by
// medal.
#pragma once
#include "minigame/casino.h"
#include "minigame/casino_games.h"
#include "ui/list_window.h"
#include "ui/message_window.h"
#include <cstdint>

constexpr int RL_ROWS = 8, RL_COLS = 26;
constexpr int RL_POCKETS = 38;
constexpr int RL_DOUBLE_ZERO = 37; // pocket bit of 00
constexpr int RL_CELL_MAX = 10, RL_PLACES_MAX = 10;
constexpr int RL_KIND_SHIFT = 60;

extern const int g_anRouletteWheel[RL_POCKETS]; // pocket numbers, 37 for 00
extern const int g_anRouletteRate[16];          // by kind
bool IsRedPocket(int n);

// Board cell masks (pockets in bits 0-37, kind in bits 60-63), 0 for an empty cell.
uint64_t RouletteCellMask(int col, int row);
inline int RouletteCellKind(uint64_t m) {
    return int(m >> RL_KIND_SHIFT);
}
// Hit rectangle (left, top, right, bottom) and centre relative to the board origin.
bool RouletteCellRect(int col, int row, int r[4]);
bool RouletteCellCentre(int col, int row, int* x, int* y);
// The cell whose rectangle holds (x, y) relative to the board origin; false when none, with
// the cell of the nearest centre.
bool RouletteCellAt(int x, int y, int* col, int* row);
// Cursor targets outside the board.
constexpr int RL_START = -1, RL_CLEAR = -2, RL_QUIT = -3;
// The keyboard cursor's move from (col, row) by a direction code (0 left, 2 up, 4 right,
// 6 down); a control is col RL_START / RL_CLEAR / RL_QUIT.
void RouletteMoveCursor(int code, int* col, int* row);
// Pocket index of a ball angle (0-37) and the fraction of the pocket.
int RoulettePocketIndex(float ballAngle, float* fraction);

struct SRoulettePayout {
    int kind, rate, medals;
};

class CRouletteTable {
  public:
    void Start();
    void End();
    bool Run();
    void Update();
    void Draw();
    int InputBets();
    int CanBet(int col, int row) const; // 0 allowed, 1 cell full, 2 ten cells, 3 no medals
    bool PlaceMedal(int col, int row);
    bool TakeMedal(int col, int row);
    void ClearBets(bool refund);
    int BetTotal() const;
    void ResetWheel();
    void StartSpin();
    void StepWheel(float dtSeconds);
    int GetPocket(int* status) const; // pocket number (37 = 00)
    void GetBallPos(float zoom, float* x, float* y) const;
    int CollectWins(int pocket);
    int UpdatePayout(float stepMs);
    bool ShowHelp();
    void Say(const char* text, float x = 40, float y = 320, int width = 32, int rows = 2);
    void AddMedals(int n) { CasinoAddMedals(n); }
    void LoadTextures();
    void ReleaseTextures();
    POINT PointerOnBoard() const;
    void WarpToCell(int col, int row);

    int m_anBet[RL_ROWS][RL_COLS] = {};
    float m_fWheelAngle = 0, m_fBallAngle = 0, m_fWheelSpeed = 0, m_fBallSpeed = 0;
    float m_fRadius = 188, m_fRadialVel = 0;
    DWORD m_dwLastStep = 0;
    float m_fCentreX = 0, m_fCentreY = 0, m_fZoom = 0.5f;
    bool m_bWheelView = false;
    SRoulettePayout m_aPayout[RL_PLACES_MAX] = {};
    int m_nPayouts = 0, m_nTotal = 0, m_nPaid = 0, m_nStaked = 0;
    int m_nPayPhase = 0;
    DWORD m_dwPayTime = 0;
    float m_fPayClock = 0;
    bool m_bHurry = false;
    float m_fListFade = 1.0f;
    float m_fOriginX = 75, m_fOriginY = 180;
    bool m_bBetting = false;
    CListWindow m_Menu, m_YesNo;
    CMessageWindow m_Message; // the dealer's; the scenario's message window stays as it was
    IDirect3DTexture8* m_apTex[7] = {};
    BYTE m_byLoopMode = 0;
    int m_nState = 0;
    int m_nChoice = -1;
    int m_nHelpPage = 0, m_nHelpMsg = 0;
    DWORD m_dwHelpWait = 0;
    int m_nPocket = 0;
    DWORD m_dwStateTime = 0, m_dwLastPocketSound = 0;
    int m_nLastPocketIndex = -1;
    float m_fViewX = 320, m_fViewY = 240;
    int m_nCursorCol = 0, m_nCursorRow = 1;
    int m_nHelpCol = -1, m_nHelpRow = -1;
    int m_nShownMedals = 0;
    DWORD m_adwDigitChange[6] = {};
};
extern CRouletteTable g_Roulette;
