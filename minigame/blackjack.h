// Blackjack: the player against the dealer with one deck, HIT / STAND / DOUBLEDOWN / SURRENDER,
// bets of 1 to 100 medals and a table of special hands.
#pragma once
#include "minigame/cards.h"
#include "minigame/casino.h"
#include "minigame/casino_games.h"
#include "ui/list_window.h"

constexpr int BJ_PLACES = 7;

enum EBlackjackResult {
    BJ_WIN = 0,
    BJ_BLACKJACK = 1,
    BJ_QUEENJACK = 2,
    BJ_PURE = 3,
    BJ_777 = 4,
    BJ_6CARD = 5,
    BJ_7CARD = 6,
    BJ_LOSE = 7,
    BJ_PUSH = 8,
    BJ_BUST = 9,
    BJ_SURRENDER = 10,
    BJ_RESET = 11,
};

// Value of cards (numbers 1-52): courts 10, aces 1 raised by 10 while the total stays at 21.
int BlackjackValue(const int* cards, int n);
// The result of a finished round from both hands (first cards first).
int JudgeHand(const int* player, int pn, const int* dealer, int dn);
// The net added to the bet at settlement, capped at 999,999.
int GetBlackjackPayout(int result, int bet);
int SurrenderNet(int bet);
// The dealer draws below 17 and stops at seven cards (his hand has no eighth place).
bool DealerDraws(int value, int count);

struct SCardHand {
    SCasinoCard places[BJ_PLACES];
    int16_t side = 0;
    int16_t spread = 0;
    int16_t count = 0;
    DWORD spreadStart = 0;
    int16_t shown = 0;
    int16_t shownChange = 0;
    DWORD shownTime = 0;

    void Reset(int side);
    int Value() const; // the cards face up
    int Cards(int* out) const;
    void UpdateSpread(DWORD now);
    void UpdateShownValue(DWORD now, float stepMs);
};

class CBlackjackButtons : public CCasinoButtonGroup {
  public:
    int MoveByDirection(int code) override { return CardDirectionMove(code); }
    bool Slides() const override { return true; }
    int ChosenAfterSlideIn() const override { return 0; }
};

class CBlackjackTable {
  public:
    void Init();
    void Release();
    bool Run();
    void Update();
    void Draw();
    bool ExecCommand(int cmd);
    void UpdateCards();
    void SetTimeline(const int* t, const int* c, int n);
    void Deal(int side);
    void Pan(int mode);
    void UpdatePan();
    void StartDealerTurn(bool sound);
    void Finish();
    void OpenMenu();
    void LoadTextures();
    void ReleaseTextures();

    SCasinoDeck m_Deck;
    SCardHand m_aHand[2]; // 0 player, 1 dealer
    SCasinoTimeline<9> m_Timeline;
    CBlackjackButtons m_Buttons;
    CCasinoInfoWindow m_MedalWindow, m_PayWindow;
    CListWindow m_Menu;
    IDirect3DTexture8* m_apTex[4] = {};
    int m_nShownMedals = 0, m_nBet = 0, m_nPot = 0, m_nNet = 0, m_nRemainder = 0;
    DWORD m_dwPanStart = 0;
    int m_nViewX = 158, m_nViewY = 16, m_nPanFromX = 158, m_nPanFromY = 16;
    int m_nPanMode = 2;
    int m_nState = 0;
    int m_nResult = BJ_RESET;
    BYTE m_bContinue = 0, m_bEvaluate = 0, m_bDoubled = 0;
    BYTE m_abIndicator[2] = {};
    DWORD m_adwIndicatorTime[2] = {};
    float m_afIndicatorAlpha[2] = {};
    int m_nHelpPage = 0;
    DWORD m_dwStateTime = 0;
    BYTE m_abSoundPlayed[2] = {};
    BYTE m_byLoopMode = 0;
};
extern CBlackjackTable g_Blackjack;
