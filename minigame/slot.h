// The slot machine: three reels with skill stops, one to five lines bet and a nine-row pay
// table; the machine value is the price of a bet and multiplies every payout.
#pragma once
#include "minigame/casino.h"
#include "minigame/casino_games.h"

constexpr int SLOT_REELS = 3;
constexpr int SLOT_STRIP = 14;
constexpr int SLOT_STRIPS = 6;
constexpr int SLOT_LINES = 5;
constexpr int SLOT_ANY = -1;
constexpr int SLOT_VALUE_MAX = 9999; // 100 × the value stays within the medal counter
constexpr float SLOT_STEP_MS = 105.0f;

extern const WORD g_awSlotStrip[SLOT_STRIPS][SLOT_STRIP];
struct SSlotPay {
    int sym[3]; // SLOT_ANY matches every symbol
    int value;
    int sound;
};
extern const SSlotPay g_aSlotPay[9];

// The first pay-table row the three symbols match, -1 none.
int SlotPayRow(int a, int b, int c);
// 0 (or less) is taken as 1, and a value above the maximum as the maximum.
int ClampSlotValue(int value);
// The three strip numbers of a visit (three distinct strips), drawn with RandomN(6).
void PickSlotStrips(int out[3]);

struct SSlotReel {
    WORD strip[SLOT_STRIP] = {};
    WORD pos[4] = {}; // bottom, middle, top, entering from above
    WORD state = 0;   // 0 stopped, 1 spinning, 2 stopping
    float speed = 1.0f;
    DWORD stepTime = 0;

    void Step(DWORD now);
    int Symbol(int row) const { return strip[pos[row] % SLOT_STRIP]; }
};

class CSlotMachine {
  public:
    void Init(int machineValue);
    void Release();
    bool Run();
    void Update();
    void Draw();
    void NewReels();
    void StartReels(DWORD now);
    void StopReel(int k);
    void JudgeLines();
    int CheckLine(int line) const; // pay row of line 1..5, -1 none
    void LoadTextures();
    void ReleaseTextures();
    void EnableOnly(std::initializer_list<int> on);
    void PointAt(int button);

    CCasinoButtonGroup m_Buttons;
    CCasinoInfoWindow m_PayWindow;
    SSlotReel m_aReel[SLOT_REELS];
    int m_nStake = 0, m_nStakeCopy = 0, m_nWin = 0;
    DWORD m_dwDisplayTime = 0, m_dwStateTime = 0;
    int m_nWinRow = -1;
    int m_nLine = 0, m_nLines = 0, m_nJudged = 0;
    int m_nValue = 1;
    IDirect3DTexture8* m_apTex[5] = {};
    BYTE m_byLoopMode = 0;
    int m_nState = 0;
    int m_nWinLine = 0;
};
extern CSlotMachine g_SlotMachine;
