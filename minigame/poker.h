// Poker: five-card draw for one player with one exchange, bets of 1 to 10 medals, and a rate
// that multiplies across continued hands.
#pragma once
#include "minigame/cards.h"
#include "minigame/casino.h"
#include "minigame/casino_games.h"
#include "ui/list_window.h"

constexpr int POKER_PLACES = 5;
constexpr int POKER_RATE_MAX = 9999;

enum EPokerHand {
    PH_NO_PAIR,
    PH_PAIR,
    PH_TWO_PAIR,
    PH_THREE,
    PH_STRAIGHT,
    PH_FLUSH,
    PH_FULL_HOUSE,
    PH_FOUR,
    PH_STRAIGHT_FLUSH,
    PH_ROYAL_FLUSH,
};
extern const int g_anPokerRate[10];

// The hand code of five card numbers.
int JudgePokerHand(const int cards[5]);
// The rate after a hand: rate × the hand's rate up to 9,999, or 0 for a hand that pays nothing.
int NextPokerRate(int rate, int hand);

class CPokerButtons : public CCasinoButtonGroup {
  public:
    int MoveByDirection(int code) override { return CardDirectionMove(code); }
    bool Slides() const override { return true; }
    void PlaceSliding(float a, bool in) override;
    int StepFrom(int cur, int move) const override;
};

class CPokerTable {
  public:
    void Init();
    void Release();
    bool Run();
    void Update();
    void Draw();
    bool ExecCommand(int cmd);
    void NewDeck();
    void SetTimeline(const int* t, const int* c, int n);
    void StartNewHand();
    void StartExchange();
    void ToggleHold(int place);
    void UpdateCards();
    void UpdatePresentation();
    void LoadTextures();
    void ReleaseTextures();
    int HandCards(int out[5]) const;

    SCasinoDeck m_Deck;
    SCasinoCard m_aPlace[POKER_PLACES];
    SCasinoTimeline<99> m_Timeline;
    CPokerButtons m_Buttons;
    CCasinoInfoWindow m_MedalWindow, m_PayWindow;
    CListWindow m_Menu;
    IDirect3DTexture8* m_apTex[5] = {};
    int m_nBet = 0, m_nPot = 0, m_nRate = 0;
    float m_fShownRate = 0.0f;
    int m_nTableRate = 0, m_nPayout = 0;
    float m_fShownPayout = 0.0f;
    int m_nShownMedals = 0;
    float m_fCountSpeed = 0.1f;
    DWORD m_dwStateTime = 0, m_dwPhaseTime = 0;
    int m_nHand = 0, m_nState = 0, m_nNextState = 0, m_nPhase = 0;
    float m_fOffset = 0.0f, m_fSlideDivisor = 20.0f;
    BYTE m_bDealSound = 0;
    BYTE m_abTurnSound[POKER_PLACES] = {};
    DWORD m_adwRestTime[POKER_PLACES] = {};
    int m_nHelpPage = 0;
    int m_nShownPayoutRest = 0;
    BYTE m_byLoopMode = 0;
};
extern CPokerTable g_Poker;
