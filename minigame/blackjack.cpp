/*
 * Plays a hand of blackjack between one player and the dealer as a state machine advanced once per
 * call of Run. The menu state shuffles a new deck and queues timed commands; Update executes them
 * to deal, reveal or collect cards, and Run waits for that timeline to finish before it asks for
 * the bet, offers the four choices, lets the dealer draw or judges the hands. The stake leaves the
 * player's medals when the bet is made, and stake plus net result comes back once the cards are
 * collected. Init has to come before OpenMenu, which reads the continue flag Init clears.
 */
#include "minigame/blackjack.h"
#include "core/debug_log.h"
#include "core/frame_timer.h"
#include "core/game_state.h"
#include "core/input.h"
#include "core/inventory.h"
#include "core/mouse_cursor.h"
#include "core/sound_effect.h"
#include "ui/message_window.h"
#include "ui/screen_fade.h"
#include <algorithm>
#include <cmath>
#include <cstdio>

CBlackjackTable g_Blackjack;

namespace {

const char* const DEALER = "ディーラー";
// Indexes into m_apTex. They must follow the order of the names in LoadTextures, and ID_BASE plus
// the index gives the draw-log id.
constexpr int TEX_CARDS = 0, TEX_TABLE = 1, TEX_DIGITS = 2, TEX_BANNER = 3;
constexpr int ID_BASE = 10; // draw-log ids of the four textures

// Resting x, y and angle of each card place, first for the player (side 0), then for the dealer
// (side 1). Place 0 doubles as the landing point of every dealt card, which then slides on to its
// own place.
const int kPlace[2][BJ_PLACES][3] = {
    {{438, 338, -45},
     {470, 291, -43},
     {520, 270, -47},
     {500, 208, -45},
     {562, 202, -45},
     {574, 148, -43},
     {626, 104, -47}},
    {{188, 132, 135},
     {170, 186, 137},
     {125, 210, 137},
     {64, 220, 133},
     {82, 285, 135},
     {24, 302, 137},
     {-10, 349, 133}},
};
// Waypoints of a side's cards: shoe is where a dealt card starts, ctl the control point of its
// curved flight, rev the spot where the first card is turned up, and disc where collected cards
// go. shoeA, firstA and discA are the angles at the start, on landing and at the discard point.
struct SSidePoints {
    float shoeX, shoeY, ctlX, ctlY, revX, revY, discX, discY, shoeA, firstA, discA;
};
const SSidePoints kPoints[2] = {
    {-160, 68, 180, 480, 358, 408, 736, 92, 0, -45, 0},
    {-160, 0, 140, 200, 268, 62, 353, -112, 180, 135, 180},
};

// Row order is tied to Run: in the first menu row 0 starts, rows 1 and 2 become the state numbers
// of the two help texts and row 3 quits; in the continue menu row 0 starts and row 1 quits. The
// arrays are writable because the list takes char pointers.
char s_aMenu[6][16] = {" 始める", " 説　明", " 役説明", " やめる", " 続ける", " やめる"};
char* s_apMenuStart[4] = {s_aMenu[0], s_aMenu[1], s_aMenu[2], s_aMenu[3]};
char* s_apMenuContinue[2] = {s_aMenu[4], s_aMenu[5]};

// Help pages shown in state 1. Run repeats the page counts, 20 here and 9 for kHands, as literals,
// so adding or removing a page means changing both places.
const char* const kRules[20] = {
    "このブラックジャックは\nプレイヤーとディーラーの２人で行います。",
    "使用するカードは全部で４×１３＝５２枚です。\nこのゲームではジョーカーは使用しません。",
    "まず、始めにプレイヤーとディーラーに\n２枚ずつカードが配られます。",
    "次にベット（賭けメダルの枚数決定）を行います。\n表になっているカードを参考に、\n１～１００枚の"
    "範囲内で好きな枚数を設定してください。",
    "※ブラックジャックでは、２～１０まではそのままの数字、\n　Ｊ，Ｑ，Ｋは１０、Ａは１か１１として"
    "数えます。\n　スート（マーク）はカードの強弱に関係しません。",
    "ベットが終わるとプレイヤーのターンになり、\nプレイヤーの裏になっていたカードがめくられます。",
    "この時点で手札の合計が２１になっている場合（Ｂ・Ｊ）、\nそのままディーラーのターンとなります"
    "。",
    "プレイヤーは自分の手札を見て\n以下の４つの行動を選択することができます。",
    "①『ＨＩＴ』\n　カードを１枚引く。\n　２１に到達するまで、何度でも引ける。",
    "②『ＳＴＡＮＤ』\n　カードを引かず、ディーラーのターンにする。",
    "③『ＤＯＵＢＬＥＤＯＷＮ』\n　カードを１枚引く。\n　１枚しか引けない代わりに、ベット額を２倍に"
    "する。",
    "④『ＳＵＲＲＥＮＤＥＲ』\n　互いの手札に関わらず必ずプレイヤーの負けとなるが、\n　ベット額の半"
    "分（切り捨て）が手元にもどる。",
    "『ＨＩＴ』あるいは『ＤＯＵＢＬＥＤＯＷＮ』を選び、\nプレイヤーの手札の合計値が２１を超えてしま"
    "うと、\nディーラーの手札に関係なくプレイヤーの負けとなります。",
    "なお、この場合は直後にディーラーが２１を超えたとしても、\nプレイヤーの負けとなります。",
    "『ＳＴＡＮＤ』を選ぶとディーラーのターンになります。",
    "ディーラーの裏になっていたカードが表になり、\nディーラーはＨＩＴあるいはＤＯＵＢＬＥＤＯＷＮを"
    "して\n手札の値を２１に近づけます。",
    "ディーラーのターンが終了すると\n互いの手札の合計値を比較して\nより２１に近いほうが勝利となりま"
    "す。",
    "同じ合計値だった場合、\n引き分け（ベット額分払い戻し）になります。\n（《役》ができている場合は"
    "『役説明』参照。）",
    "例外として、２１に到達する前に手札が６枚以上になると、\n無条件でプレイヤーの勝利となります。",
    "勝利した場合、その手札に応じて《役》の判定を行い、\n《役》のレート（倍率）に応じた配当メダルを"
    "受け取ります。",
};
const char* const kHands[9] = {
    "【ＢＬＡＣＫＪＡＣＫ】\nＡとＪ，Ｑ，Ｋ，１０のどれかの組み合わせ。\n（２枚で２１となる組み合わ"
    "せ。）配当はベット額の３倍です",
    "【ＱＵＥＥＮＪＡＣＫ】\nダイヤのＡとダイヤのＪの組み合わせ。\n配当はベット額の１０倍です。",
    "【ＢＬＡＣＫＪＡＣＫ（純正）】\nスペードのＡとスペードのＪの組み合わせ。\n配当はベット額の５０"
    "倍です。",
    "※プレイヤーとディーラーが共にＢＬＡＣＫＪＡＣＫの時、\n　Ｂ・Ｊ（純正）＞クイーンジャック＞Ｂ"
    "・Ｊ の順で\n優劣を決定します。全く同じ役の場合は引き分けです。",
    "【７・７・７（スリーセブン）】\n手札が３枚で３枚とも全てが７。プレイヤーのみの役。\nディーラー"
    "の場合はただの２１扱い。配当はベット額の１００倍です。",
    "【６ＣＡＲＤ】\n２１に到達する前に手札を６枚集める。プレイヤーのみの役。\n配当はベット額の１２"
    "０倍です。",
    "【７ＣＡＲＤ】\n２１に到達する前に手札を７枚集める。プレイヤーのみの役。\n６ＣＡＲＤとは重複し"
    "ない。配当はベット額の２５０倍です。",
    "※７・７・７、６ＣＡＲＤ、７ＣＡＲＤは役ができれば\n　ディーラーの手札が何であれ、プレイヤーの"
    "勝利です。",
    "なお、それ以外での勝利の場合、\n配当はベット額の２倍となります。",
};

DWORD Now() {
    return g_FrameTimer.m_dwNow;
}

void Sound(int n) {
    SoundEffectPlay(n, 1, 0, 0, 0);
}

// True when the first two cards are exactly the card numbers a and b, in either order. It compares
// card numbers rather than ranks, so the suit matters.
bool Pair(const int* c, int n, int a, int b) {
    return n >= 2 && ((c[0] == a && c[1] == b) || (c[0] == b && c[1] == a));
}

void MedalContents(CCasinoInfoWindow* w) {
    const CBlackjackTable& t = g_Blackjack;
    char s[32];
    w->DrawText(8, 0, "    Medal  ", 10, 400);
    w->DrawText(0, 2, "◆━━            ━━◆", 10, 400);
    const int bet = IsWindowOpen(&g_QuantityWindow) ? g_QuantityWindow.m_nValue : 0;
    std::snprintf(s, sizeof s, "%10d", ClampMedalValue((long long)t.m_nShownMedals - bet));
    w->DrawText(20, 14, s, 0, 400);
    w->DrawText(8, 28, "     Bet   ", 10, 400);
    w->DrawText(0, 30, "◆━━            ━━◆", 10, 400);
    std::snprintf(s, sizeof s, "%10d", ClampMedalValue(t.m_nPot));
    w->DrawText(20, 42, s, 0, 400);
}

// Draws the seven winning results in the order of their result codes, so row i belongs to result
// i. The rates include the returned stake, while GetBlackjackPayout works without it: "Bet×3" is a
// net gain of twice the bet.
void PayContents(CCasinoInfoWindow* w) {
    static const char* const kName[7] = {"WIN",   "BLACKJACK", "  A ＆   J", "  A ＆   J",
                                         "7.7.7", "6 CARD",    "7 CARD"};
    static const char* const kRate[7] = {"  2", "  3", " 10", " 50", "100", "120", "250"};
    const CBlackjackTable& t = g_Blackjack;
    w->DrawText(36, 0, "Bonus List", 10, 400);
    w->DrawText(4, 2, "◆━━                   ━━◆", 10, 400);
    for (int i = 0; i < 7; ++i) {
        const int y = 18 + 16 * i;
        int colour = 0;
        if (t.m_nState == 8 && t.m_nResult == i) {
            // In the result state the winning row is left out for 100 ms of every 200 and drawn in
            // colour 11 for the rest, which makes it blink. Results of 7 and above match no row.
            if (g_FrameTimer.m_dwNow % 200 <= 99) continue;
            colour = 11;
        }
        char s[32];
        std::snprintf(s, sizeof s, "Bet×%s", kRate[i]);
        w->DrawText(4, y, kName[i], colour, 400);
        w->DrawText(80, y, s, colour, 400);
    }
}

} // namespace

// ---- rules

int BlackjackValue(const int* cards, int n) {
    // Counts each ace as 1 and face cards as 10, then raises aces by 10 while the total stays
    // within 21. Ace and king give 11, then 21; two aces give 2, then 12, and the second raise is
    // refused because it would make 22.
    int v = 0, aces = 0;
    for (int i = 0; i < n; ++i) {
        const int r = CardRank(cards[i]);
        v += r > 10 ? 10 : r;
        if (r == 1) ++aces;
    }
    for (int i = 0; i < aces && i < 4; ++i)
        if (v + 10 <= 21) v += 10;
    return v;
}

// Judges the player's hand p against the dealer's d; the order of the tests is the ranking. A bust
// comes first, so the player loses even when the dealer is over 21 too, and the card-count and
// triple-seven hands win before the dealer's cards are looked at.
int JudgeHand(const int* p, int pn, const int* d, int dn) {
    const int P = BlackjackValue(p, pn), D = BlackjackValue(d, dn);
    if (P > 21) return BJ_BUST;
    if (pn >= 7) return BJ_7CARD;
    if (pn == 6) return BJ_6CARD;
    // Three sevens already make 21, and a fourth card would have been caught as a bust above, so
    // looking at the first three cards is enough.
    if (pn >= 3 && CardRank(p[0]) == 7 && CardRank(p[1]) == 7 && CardRank(p[2]) == 7) return BJ_777;
    // Cards 1 and 11 are the ace and jack of the top-ranked pair, 14 and 24 those of the second.
    // The first beats anything the dealer holds; the second loses only to the first.
    if (Pair(p, pn, 1, 11)) return BJ_PURE;
    if (Pair(p, pn, 14, 24)) return Pair(d, dn, 1, 11) ? BJ_LOSE : BJ_QUEENJACK;
    const bool pBJ = pn == 2 && P == 21, dBJ = dn == 2 && D == 21;
    if (!pBJ) {
        if (dBJ) return BJ_LOSE;
        if (P == D) return BJ_PUSH;
        // Reached when neither side has a two-card 21 and the totals differ. Player 15 against
        // dealer 22 wins through the second test, although 22 is the higher number.
        return D < P || D > 21 ? BJ_WIN : BJ_LOSE;
    }
    // An ordinary two-card 21 loses to either special pair, ties with another ordinary one and
    // beats everything else, including a dealer's 21 made of three or more cards.
    if (Pair(d, dn, 1, 11) || Pair(d, dn, 14, 24)) return BJ_LOSE;
    return dBJ ? BJ_PUSH : BJ_BLACKJACK;
}

// Returns the gain or loss without the stake, which Run adds back when settling. With a bet of 10,
// BJ_BLACKJACK gives 20 and 30 medals are returned; a loss gives -10 and nothing is returned; a
// push gives 0 and the 10 come back.
int GetBlackjackPayout(int result, int bet) {
    long long n = 0;
    switch (result) {
    case BJ_BLACKJACK:
        n = 2LL * bet;
        break;
    case BJ_QUEENJACK:
        n = 9LL * bet;
        break;
    case BJ_PURE:
        n = 49LL * bet;
        break;
    case BJ_777:
        n = 99LL * bet;
        break;
    case BJ_6CARD:
        n = 119LL * bet;
        break;
    case BJ_7CARD:
        n = 249LL * bet;
        break;
    case BJ_LOSE:
    case BJ_BUST:
        n = -bet;
        break;
    case BJ_WIN:
        n = bet;
        break;
    default:
        n = 0;
        break;
    }
    // The product is built in 64 bits and cut to the medal maximum before it is narrowed to int.
    // Only the upper end is limited, so losses stay negative.
    return (int)std::min<long long>(n, CASINO_MEDAL_MAX);
}

// Net loss of a surrender, with the refund rounded down: a bet of 10 loses 5, a bet of 5 loses 3
// and returns 2.
int SurrenderNet(int bet) {
    return bet % 2 == 0 ? -(bet / 2) : -(bet / 2) - 1;
}

// The dealer draws up to 16 and stops at 17, including a 17 that counts an ace as 11, or when no
// card place is left.
bool DealerDraws(int value, int count) {
    return value < 17 && count < BJ_PLACES;
}

// ---- hands

void SCardHand::Reset(int s) {
    side = int16_t(s);
    spread = 0;
    count = 0;
    shown = 0;
    shownChange = 0;
    for (int i = 0; i < BJ_PLACES; ++i) {
        SCasinoCard& c = places[i];
        c = SCasinoCard();
        c.side = int16_t(s);
        c.place = int16_t(i);
        c.restX = c.spreadX = float(kPlace[s][i][0]);
        c.restY = c.spreadY = float(kPlace[s][i][1]);
        c.restAngle = float(kPlace[s][i][2]);
        c.x = c.restX, c.y = c.restY, c.angle = c.restAngle;
    }
}

// Packs the cards in use into out, face-down ones included, and returns their number; out needs
// room for BJ_PLACES entries. The final judgement uses this list.
int SCardHand::Cards(int* out) const {
    int n = 0;
    for (int i = 0; i < BJ_PLACES; ++i)
        if (places[i].inUse) out[n++] = places[i].card;
    return n;
}

// Totals only the face-up cards, unlike Cards. That keeps a hidden first card out of the displayed
// value and out of the tests on 21 in Run.
int SCardHand::Value() const {
    int c[BJ_PLACES], n = 0;
    for (int i = 0; i < BJ_PLACES; ++i)
        if (places[i].inUse && !places[i].faceDown) c[n++] = places[i].card;
    return BlackjackValue(c, n);
}

// Shifts the resting points of the whole hand over 250 ms, by (-14, 14) for the player and (14,
// -14) for the dealer; after 125 ms the player's have moved by (-7, 7). Empty places move as well,
// so a later card still lines up with the hand.
void SCardHand::UpdateSpread(DWORD now) {
    if (!spread) return;
    const float t = std::min(float(now - spreadStart) / 250.0f, 1.0f);
    const float dx = side == 0 ? -14.0f : 14.0f, dy = side == 0 ? 14.0f : -14.0f;
    for (SCasinoCard& c : places) {
        c.restX = c.spreadX + dx * t;
        c.restY = c.spreadY + dy * t;
    }
    if (t >= 1.0f) spread = 0;
}

// Lets the displayed total count towards the real one instead of jumping. The first change starts
// a 20 ms wait, after which every call advances until both agree. In the menu and while the cards
// are collected the goal is 0.
void SCardHand::UpdateShownValue(DWORD now, float stepMs) {
    const int v = (g_Blackjack.m_nState == 0 || g_Blackjack.m_nState == 9) ? 0 : Value();
    if (v == shown) {
        shownChange = 0;
        return;
    }
    if (!shownChange) {
        shownChange = 1;
        shownTime = now;
        return;
    }
    if (now - shownTime < 20) return;
    // CasinoCountUp works on int pointers while shown is 16 bits wide, hence the copies. The
    // remainder is computed anew on each call, so a value that changes midway is followed.
    int target = shown, rest = v - shown;
    CasinoCountUp(&target, &rest, stepMs);
    shown = int16_t(target);
}

// ---- table

void CBlackjackTable::LoadTextures() {
    // Releasing first makes a repeated call possible, as when the textures are rebuilt in the
    // middle of a game.
    ReleaseTextures();
    static const char* const kTex[4] = {"m02_0001", "m02_0002", "m02_0003", "m02_0004"};
    for (int i = 0; i < 4; ++i)
        m_apTex[i] = LoadCasinoTexture(kTex[i]);
}

void CBlackjackTable::ReleaseTextures() {
    for (IDirect3DTexture8*& t : m_apTex)
        ReleaseCasinoTexture(&t);
}

void CBlackjackTable::OpenMenu() {
    if (m_bContinue)
        CasinoOpenList(m_Menu, 273, 153, 10, s_apMenuContinue, 2);
    else
        CasinoOpenList(m_Menu, 273, 153, 10, s_apMenuStart, 4);
}

// Resets the table to a fresh first menu. It runs when the game starts and again on leaving the
// help pages, where Run releases the textures beforehand and opens the menu afterwards.
void CBlackjackTable::Init() {
    const DWORD now = Now();
    m_nShownMedals = (int)CasinoMedals();
    m_nViewX = m_nPanFromX = 158;
    m_nViewY = m_nPanFromY = 16;
    m_nBet = m_nPot = m_nNet = m_nRemainder = 0;
    m_nPanMode = 2;
    m_dwPanStart = now;
    m_bContinue = m_bEvaluate = m_bDoubled = 0;
    m_abIndicator[0] = m_abIndicator[1] = 0;
    m_afIndicatorAlpha[0] = m_afIndicatorAlpha[1] = 0.0f;
    m_adwIndicatorTime[0] = m_adwIndicatorTime[1] = now;
    m_nState = 0;
    m_nResult = BJ_RESET;
    m_nHelpPage = 0;
    LoadTextures();
    m_Deck.NewDeck();
    m_aHand[0].Reset(0);
    m_aHand[1].Reset(1);
    // Leaves no timeline pending, since Update would otherwise have commands of an earlier game to
    // run once play begins.
    m_Timeline.step = TIMELINE_END;
    static const int kY[4] = {304, 338, 372, 406};
    for (int i = 0; i < 4; ++i) {
        SCasinoButton& b = m_Buttons.m_aButton[i];
        b.w = 128, b.h = 34, b.u = 0, b.v = 34 * i, b.hiU = 128;
        // Half of the 128 by 34 size is added to the corner, so the rest position is the button's
        // centre: the first one lies at (584, 321).
        b.restX = 520 + 64, b.restY = kY[i] + 17;
    }
    m_Buttons.Setup(4);
    m_Buttons.m_bHighlightSound = true;
    m_MedalWindow.m_pfnContents = MedalContents;
    m_MedalWindow.m_fDrawScale = 0.8f;
    m_PayWindow.m_pfnContents = PayContents;
    g_MessageWindow.SetSpeakerName(DEALER);
    CasinoSay(DEALER, "カジノへようこそ。\nここはブラックジャックで遊べます。%c");
}

void CBlackjackTable::Release() {
    m_nShownMedals = (int)CasinoMedals();
    m_nBet = m_nPot = m_nNet = m_nRemainder = 0;
    ReleaseTextures();
    CloseCasinoTableWindows(m_Menu, m_MedalWindow, m_PayWindow, m_Buttons);
}

// Starts a list of n commands c due at the times t, in milliseconds from now, and re-arms both
// card sounds. Each sound then plays once per timeline unless command 101 re-arms it in between.
void CBlackjackTable::SetTimeline(const int* t, const int* c, int n) {
    m_Timeline.Set(t, c, n, Now());
    m_abSoundPlayed[0] = m_abSoundPlayed[1] = 0;
}

// Aims the view at the player (0), the dealer (1) or the middle (2). Asking again for the current
// target is ignored, since restarting the clock would hold up a pan already under way.
void CBlackjackTable::Pan(int mode) {
    if (mode == m_nPanMode) return;
    m_nPanMode = mode;
    m_nPanFromX = m_nViewX;
    m_nPanFromY = m_nViewY;
    m_dwPanStart = Now();
}

// Computes the view from the start point and the elapsed time, one pixel per 3 ms across and per 9
// ms down, stopping at the target. From (158, 16) to (208, 32) this takes 150 ms and 144 ms, so
// both axes arrive nearly together.
void CBlackjackTable::UpdatePan() {
    static const int kTarget[3][2] = {{208, 32}, {108, 0}, {158, 16}};
    const float t = float(Now() - m_dwPanStart);
    const int tx = kTarget[m_nPanMode][0], ty = kTarget[m_nPanMode][1];
    auto step = [](int from, int to, float d) {
        return from < to ? std::min(to, from + (int)d) : std::max(to, from - (int)d);
    };
    m_nViewX = step(m_nPanFromX, tx, t / 3.0f);
    m_nViewY = step(m_nPanFromY, ty, t / 9.0f);
}

// Puts the next card face down into the first free place and starts its flight. A full hand or a
// deck that returns 0 leaves the hand unchanged.
void CBlackjackTable::Deal(int side) {
    SCardHand& h = m_aHand[side];
    if (h.count >= BJ_PLACES) return;
    const int card = m_Deck.Deal();
    if (!card) return;
    SCasinoCard& c = h.places[h.count];
    c.card = int16_t(card);
    c.inUse = 1;
    c.faceDown = 1;
    c.motion = CARD_DEALT;
    c.motionStart = Now();
    c.turns = 1;
    ++h.count;
}

// Carries out one timeline command: 1 and 2 deal to the player or dealer, 5 collects, 6 and 7
// reveal a side's first card, 8 centres the view and 101 re-arms the card sounds. Other codes do
// nothing here.
bool CBlackjackTable::ExecCommand(int cmd) {
    const DWORD now = Now();
    switch (cmd) {
    case 1:
        Deal(0), Pan(0);
        return true;
    case 2:
        Deal(1), Pan(1);
        return true;
    // Each call sends off the last card of each hand that is not yet on its way, so repeated calls
    // clear both hands from the back. Cards already being collected, or turning before it, are
    // passed over.
    case 5: {
        bool any[2] = {false, false};
        for (int s = 0; s < 2; ++s) {
            SCardHand& h = m_aHand[s];
            for (int i = BJ_PLACES - 1; i >= 0; --i) {
                SCasinoCard& c = h.places[i];
                if (!c.inUse) continue;
                if (c.motion == CARD_COLLECT || (c.motion == CARD_TURN && c.next == CARD_COLLECT))
                    continue;
                c.StartTurn(CARD_COLLECT, now);
                any[s] = true;
                break;
            }
        }
        if (!any[0] && !any[1]) m_Timeline.step = 99;
        return true;
    }
    case 6:
    case 7: {
        SCasinoCard& c = m_aHand[cmd - 6].places[0];
        if (c.inUse) c.motion = CARD_REVEAL, c.motionStart = now;
        Pan(cmd - 6);
        return true;
    }
    case 8:
        Pan(2);
        return true;
    case 101:
        m_abSoundPlayed[0] = m_abSoundPlayed[1] = 0;
        return true;
    default:
        return true;
    }
}

// Moves each card through its phases: dealt, turned, slid to its place and at rest; revealing and
// collecting are separate paths that also go through a turn. Update calls it after the timeline,
// because Deal sets no position and a new card would otherwise be drawn once at its old
// coordinates.
void CBlackjackTable::UpdateCards() {
    const DWORD now = Now();
    for (int s = 0; s < 2; ++s) {
        SCardHand& h = m_aHand[s];
        const SSidePoints& p = kPoints[s];
        const float firstX = float(kPlace[s][0][0]), firstY = float(kPlace[s][0][1]);
        h.UpdateSpread(now);
        for (SCasinoCard& c : h.places) {
            if (!c.inUse) continue;
            const float t = float(now - c.motionStart);
            switch (c.motion) {
            case CARD_REST:
                c.x = c.restX, c.y = c.restY, c.angle = c.restAngle;
                break;
            case CARD_DEALT: {
                const float D = s == 1 ? 400.0f : 550.0f;
                if (!m_abSoundPlayed[0] && (s == 1 || t >= 150.0f)) {
                    m_abSoundPlayed[0] = 1;
                    Sound(254);
                }
                if (t > D) {
                    c.x = firstX, c.y = firstY, c.angle = p.firstA;
                    // The first card of a hand stays where it lands, face down, until command 6 or
                    // 7 reveals it. Later cards turn over here and slide to their places.
                    if (c.place == 0) {
                        c.motion = CARD_REST;
                        c.restX = firstX, c.restY = firstY;
                    } else {
                        c.StartTurn(CARD_SLIDE, now);
                    }
                    break;
                }
                // Quadratic curve from the shoe past the control point to the landing point.
                // Halfway, the player's x is 0.25 * -160 + 0.5 * 180 + 0.25 * 438 = 159.5.
                const float u = t / D, v = 1.0f - u;
                c.x = v * v * p.shoeX + 2 * u * v * p.ctlX + u * u * firstX;
                c.y = v * v * p.shoeY + 2 * u * v * p.ctlY + u * u * firstY;
                c.angle = p.shoeA + (p.firstA - p.shoeA) * u;
                break;
            }
            case CARD_SLIDE: {
                // Places 0 and 1 are nearer, so their slides are shorter: 210 and 230 ms against
                // 250 ms from place 2 on.
                const float D = 250.0f - 20.0f * float(std::max(0, 2 - c.place));
                const float u = std::min(t / D, 1.0f);
                c.x = c.fromX + (c.restX - c.fromX) * u;
                c.y = c.fromY + (c.restY - c.fromY) * u;
                c.angle = c.fromAngle + (c.restAngle - c.fromAngle) * u;
                if (t >= D) c.motion = CARD_REST;
                break;
            }
            case CARD_TURN: {
                if (!m_abSoundPlayed[1]) {
                    m_abSoundPlayed[1] = 1;
                    Sound(256);
                }
                float wf;
                bool face;
                // When the turn leads into a slide, the current position becomes its start. From
                // the second card on, the whole hand also begins to shift, measured from the
                // present resting points, so the shifts add up with each card. The first card,
                // revealed later, causes none.
                if (c.StepTurn(now, &wf, &face) && c.motion == CARD_SLIDE) {
                    c.fromX = c.x, c.fromY = c.y, c.fromAngle = c.angle;
                    if (c.place >= 1 && c.place <= 6 && !h.spread) {
                        h.spread = 1;
                        h.spreadStart = now;
                        for (SCasinoCard& o : h.places)
                            o.spreadX = o.restX, o.spreadY = o.restY;
                    }
                }
                break;
            }
            case CARD_COLLECT: {
                if (!m_abSoundPlayed[0]) {
                    m_abSoundPlayed[0] = 1;
                    Sound(254);
                }
                const float u = std::min(t / 300.0f, 1.0f);
                c.x = c.restX + (p.discX - c.restX) * u;
                c.y = c.restY + (p.discY - c.restY) * u;
                c.angle = c.restAngle + (p.discA - c.restAngle) * u;
                if (t >= 300.0f) {
                    // The place is freed and the count lowered only when the card reaches the
                    // discard point; state 9 in Run waits for both counts to reach 0.
                    c.inUse = 0, c.motion = 0, c.next = 0;
                    if (h.count > 0) --h.count;
                }
                break;
            }
            case CARD_REVEAL: {
                const float u = std::min(t * 0.004f, 1.0f);
                c.x = c.restX + (p.revX - c.restX) * u;
                c.y = c.restY + (p.revY - c.restY) * u;
                if (u >= 1.0f) c.StartTurn(CARD_SLIDE, now);
                break;
            }
            default:
                break;
            }
        }
    }
}

// Reveals the dealer's first card and passes to state 7, which waits for it. The sound is for a
// turn the player chose; it is left out when the turn follows by itself from 21, a full hand or a
// double down.
void CBlackjackTable::StartDealerTurn(bool sound) {
    m_Buttons.Close();
    m_nState = 7;
    static const int t[2] = {100, 1100}, c[2] = {7, 99};
    SetTimeline(t, c, 2);
    Pan(1);
    if (sound) Sound(1);
    m_abIndicator[0] = 0, m_adwIndicatorTime[0] = Now();
    m_abIndicator[1] = 1, m_adwIndicatorTime[1] = Now();
}

// Ends the dealer's play. State 7 is entered again with m_bEvaluate set, so the same wait now
// leads to the judgement instead of another draw.
void CBlackjackTable::Finish() {
    m_bEvaluate = 1;
    m_nState = 7;
    static const int t[2] = {100, 500}, c[2] = {8, 99};
    SetTimeline(t, c, 2);
    m_abIndicator[1] = 0, m_adwIndicatorTime[1] = Now();
}

// Advances the game by one step and returns false only when the player leaves from the menu.
// States 5 and 7 wait for the player's and the dealer's card animations, and the remaining ones
// take input or decide what comes next.
bool CBlackjackTable::Run() {
    const DWORD now = Now();
    const DWORD trig = g_dwButtonTrig;
    m_Buttons.Input(trig);
    const bool decide = IsDecidePressed(trig);
    auto hitTimeline = [&](int side) {
        // Leaves time for the new card to fly, turn and slide before the end mark, with 20 ms more
        // for each card beyond two already held: 1100 ms at two cards, 1140 ms at four.
        const int T = 1100 + 20 * std::max(m_aHand[side].count - 2, 0);
        const int t[2] = {100, T}, c[2] = {side == 0 ? 1 : 2, 99};
        SetTimeline(t, c, 2);
    };
    switch (m_nState) {
    case 0: {
        const int r = ListWindowInputStep(&m_Menu, 1);
        const bool start = r == 0, quit = m_bContinue ? r == 1 : r == 3;
        if (start) {
            Sound(1);
            if (CasinoMedals() == 0) {
                CasinoSay(DEALER, CASINO_NO_MEDALS);
                break;
            }
            m_Menu.Close();
            CasinoCloseMessage();
            m_aHand[0].Reset(0);
            m_aHand[1].Reset(1);
            m_Deck.NewDeck();
            m_Deck.Shuffle();
            m_nState = 5;
            m_bDoubled = 0;
            m_nResult = BJ_RESET;
            Pan(0);
            // Two cards go to the player and two to the dealer. Command 101 at 1700 re-arms the
            // sounds just before the dealer's pair, which would otherwise be dealt silently.
            static const int t[6] = {100, 500, 1700, 1710, 2110, 3310};
            static const int c[6] = {1, 1, 101, 2, 2, 99};
            SetTimeline(t, c, 6);
            DebugLogPrintf("Blackjack: deal\n");
        } else if (!m_bContinue && (r == 1 || r == 2)) {
            Sound(1);
            m_Menu.Close();
            m_nState = r;
            m_nHelpPage = 0;
            char buf[512];
            // The doubled percent sign puts a literal %c at the end of the page, as the other
            // dealer texts have. A page too long for the buffer would lose that ending.
            std::snprintf(buf, sizeof buf, "%s%%c", r == 1 ? kRules[0] : kHands[0]);
            CasinoSay(DEALER, buf);
        } else if (quit || r == LIST_CANCEL) {
            Sound(quit ? 1 : 2);
            g_QuantityWindow.m_nRemembered = 1;
            return false;
        }
        break;
    }
    case 1:
    case 2: {
        const int pages = m_nState == 1 ? 20 : 9;
        // Cancel jumps past the last page, so it leaves through the same reset as reading to the
        // end.
        if (IsCancelPressed(trig)) {
            Sound(2);
            m_nHelpPage = pages;
        } else if (decide && CasinoMessageDone()) {
            ++m_nHelpPage;
            if (m_nHelpPage < pages) {
                char buf[512];
                std::snprintf(buf, sizeof buf, "%s%%c",
                              m_nState == 1 ? kRules[m_nHelpPage] : kHands[m_nHelpPage]);
                CasinoSay(DEALER, buf);
            }
        }
        if (m_nHelpPage >= pages) {
            CasinoCloseMessage();
            ReleaseTextures();
            Init();
            OpenMenu();
        }
        break;
    }
    case 5: {
        if (!m_Timeline.Finished()) break;
        SCardHand& p = m_aHand[0];
        // A first card still face down means no bet has been made yet. This test has to come
        // first, because Value leaves that card out and the choice would be offered on an
        // incomplete total.
        if (p.places[0].inUse && p.places[0].faceDown) {
            m_nState = 3;
            Pan(2);
            // The upper limit is the smaller of the medals held and 100, so a player with 30
            // medals can bet at most 30.
            g_QuantityWindow.Open(204, 54, 4, 1, std::min<int>((int)CasinoMedals(), 100), 1);
            RemoveWindow(&m_MedalWindow);
            CasinoSay(DEALER, "ベットしてください。\n１～１００枚までベット出来ます。%c");
            DebugLogPrintf("Blackjack: bet window\n");
        } else if (p.Value() >= 21 || p.count >= BJ_PLACES || m_bDoubled) {
            StartDealerTurn(false);
        } else {
            m_nState = 4;
            m_Buttons.Open();
            DebugLogPrintf("Blackjack: player's choice, value %d\n", p.Value());
        }
        break;
    }
    case 3: {
        const POINT pt = GetLastCursorPos();
        const int r = g_QuantityWindow.ProcessInput(trig, pt.x, pt.y);
        if (r == 0) {
            Sound(1);
            m_nBet = g_QuantityWindow.m_nValue;
            g_QuantityWindow.m_nRemembered = m_nBet;
            // The stake is taken at once, and settling later adds bet plus net. Both halves must
            // stay in step, or medals would be created or lost.
            SubMedal((DWORD)m_nBet);
            m_nShownMedals = (int)CasinoMedals();
            m_nPot = m_nBet;
            // The shown medals have just dropped by the bet; with the value at 0, MedalContents
            // cannot subtract it again if the quantity window still counts as open.
            g_QuantityWindow.m_nValue = 0;
            RemoveWindow(&g_QuantityWindow);
            m_nState = 5;
            static const int t[2] = {100, 1100}, c[2] = {6, 99};
            SetTimeline(t, c, 2);
            Pan(0);
            CasinoCloseMessage();
            m_PayWindow.OpenAt(13, 310, 26, 8);
            m_MedalWindow.OpenAt(500, 8, 16, 4);
            m_abIndicator[0] = 1, m_adwIndicatorTime[0] = now;
            DebugLogPrintf("Blackjack: bet %d, medals %u\n", m_nBet, (unsigned)CasinoMedals());
        }
        break;
    }
    case 4: {
        const SCardHand& p = m_aHand[0];
        for (int i = 0; i < 4; ++i)
            m_Buttons.Enable(i, true);
        // Surrender and double down are open only on the first two cards, and doubling also needs
        // enough medals left for a second stake of the same size.
        m_Buttons.Enable(3, p.count == 2);
        m_Buttons.Enable(2, p.count == 2 && m_nShownMedals >= m_nBet);
        // HIT is chosen from the end of the slide in; only a decide on a live button acts
        const int chosen = m_Buttons.m_nChosen;
        if (!m_Buttons.m_bPicked || chosen < 0) break;
        DebugLogPrintf("Blackjack: choice %d\n", chosen);
        switch (chosen) {
        case 2: // DOUBLEDOWN
            // Takes the same stake once more before doubling m_nBet, so the medals paid always
            // equal the bet that is settled: 10 paid, 10 more, bet 20. The hit that follows is the
            // last, as m_bDoubled sends state 5 to the dealer.
            SubMedal((DWORD)m_nBet);
            m_nShownMedals = (int)CasinoMedals();
            m_nBet *= 2;
            m_nPot = m_nBet;
            m_bDoubled = 1;
            [[fallthrough]];
        case 0: // HIT
            m_Buttons.Close();
            m_nState = 5;
            hitTimeline(0);
            Sound(1);
            break;
        case 3: // SURRENDER
            // Setting the result early marks the round as given up: the dealer's card is still
            // revealed, but state 7 then finishes without a draw and works out the refund instead
            // of judging the hands.
            m_nResult = BJ_SURRENDER;
            StartDealerTurn(true);
            break;
        default: // STAND
            StartDealerTurn(true);
            break;
        }
        break;
    }
    case 6: {
        const SCardHand& d = m_aHand[1];
        if (!DealerDraws(d.Value(), d.count)) {
            Finish();
        } else {
            m_nState = 7;
            hitTimeline(1);
        }
        break;
    }
    // Visited at least twice a round. Without m_bEvaluate it either finishes, on a surrender, 21
    // or more, or a full hand, or hands over to state 6 for a possible draw; with it set, the
    // result and the net amount are fixed.
    case 7: {
        if (!m_Timeline.Finished()) break;
        if (m_bEvaluate) {
            m_bEvaluate = 0;
            m_nState = 8;
            if (m_nResult == BJ_SURRENDER) {
                m_nNet = SurrenderNet(m_nBet);
            } else {
                int pc[BJ_PLACES], dc[BJ_PLACES];
                const int pn = m_aHand[0].Cards(pc), dn = m_aHand[1].Cards(dc);
                m_nResult = JudgeHand(pc, pn, dc, dn);
                m_nNet = GetBlackjackPayout(m_nResult, m_nBet);
            }
            m_nRemainder = m_nNet;
            // Indexed by result code, so the entries must keep the order of the BJ_ values; 0
            // means no sound.
            static const int kSound[11] = {263, 264, 265, 265, 265, 265, 265, 262, 0, 262, 262};
            if (kSound[m_nResult]) Sound(kSound[m_nResult]);
            m_dwStateTime = now;
            DebugLogPrintf("Blackjack: result %d, net %d\n", m_nResult, m_nNet);
        } else if (m_nResult == BJ_SURRENDER || m_aHand[1].Value() >= 21 ||
                   m_aHand[1].count >= BJ_PLACES) {
            Finish();
        } else {
            m_nState = 6;
        }
        break;
    }
    case 8: {
        if (CasinoCountUp(&m_nPot, &m_nRemainder, g_FrameTimer.m_fStepTime)) Sound(545);
        // The first 300 ms ignore the button, so a press meant for the step before does not skip
        // the result. A later press need not wait for the count, since the pot is then set to its
        // final amount.
        if (decide && now - m_dwStateTime > 300) {
            m_nState = 9;
            m_nPot = ClampMedalValue((long long)m_nBet + m_nNet);
            m_nRemainder = 0;
            int t[9], c[9];
            // Eight collect commands 100 ms apart, each taking one card from both hands, cover
            // even a hand that fills all its places.
            for (int i = 0; i < 8; ++i)
                t[i] = 100 * (i + 1), c[i] = 5;
            t[8] = 900, c[8] = 99;
            m_Timeline.Set(t, c, 9, now);
            m_abSoundPlayed[0] = 0;
            m_dwStateTime = now;
        }
        break;
    }
    case 9: {
        // Only the displayed numbers move here, from the pot to the medals. The real medals change
        // once, at the end, and the display is then set from them.
        if (CasinoCountUp(&m_nShownMedals, &m_nPot, g_FrameTimer.m_fStepTime)) Sound(545);
        const bool cardsLeft = m_aHand[0].count > 0 || m_aHand[1].count > 0;
        // Waits until the cards are gone, so the next round cannot reset hands still in motion. A
        // press skips only the rest of the counting.
        if (m_Timeline.Finished() && !cardsLeft && (m_nPot == 0 || decide)) {
            CasinoAddMedals(ClampMedalValue((long long)m_nBet + m_nNet));
            m_nShownMedals = (int)CasinoMedals();
            DebugLogPrintf("Blackjack: settled %+d, medals %u\n", m_nNet, (unsigned)CasinoMedals());
            m_nBet = m_nPot = m_nNet = m_nRemainder = 0;
            m_nResult = BJ_RESET;
            m_Deck.NewDeck();
            m_nState = 0;
            m_bContinue = 1;
            RemoveWindow(&m_PayWindow);
            OpenMenu();
            CasinoSay(DEALER, "続けてプレイしますか？%c");
        }
        break;
    }
    default:
        break;
    }
    return true;
}

// Animates one frame. The timeline rests in the menu and help states, and it runs before
// UpdateCards so that a card dealt in this frame gets its starting position before it is drawn.
void CBlackjackTable::Update() {
    const float step = g_FrameTimer.m_fStepTime;
    const DWORD now = Now();
    UpdatePan();
    m_Buttons.Update(step);
    if (m_nState != 0 && m_nState != 1 && m_nState != 2)
        m_Timeline.Run(now, [this](int cmd) { return ExecCommand(cmd); });
    UpdateCards();
    for (SCardHand& h : m_aHand)
        h.UpdateShownValue(now, step);
    for (int i = 0; i < 2; ++i) {
        // At 0.6667 per millisecond, an indicator fades fully in or out in about 380 ms.
        const float d = 0.6667f * step;
        m_afIndicatorAlpha[i] =
            std::clamp(m_afIndicatorAlpha[i] + (m_abIndicator[i] ? d : -d), 0.0f, 255.0f);
    }
    UpdateScreenFade();
    if (m_byLoopMode == 2) SetCursorShape(24);
}

// Draws the table, values, cards and turn indicators, then buttons and windows, and the result
// banner last so that it lies on top.
void CBlackjackTable::Draw() {
    // Offset of the panned view from its middle position, -50 to 50 across and -16 to 16 down. The
    // felt, digits and cards subtract it; buttons, indicators, windows and banner stay fixed on
    // the screen.
    const float ox = float(m_nViewX - 158), oy = float(m_nViewY - 16);
    IDirect3DTexture8* table = m_apTex[TEX_TABLE];
    SetCasinoTexture(table, ID_BASE + TEX_TABLE);
    // the felt reaches past the screen on every side the view can pan to
    CasinoDrawCell(320 - ox, 240 - oy, 740, 512, 0, 0, 740, 512, 1024, 1024, 0xFFFFFFFF);
    CasinoDrawCell(419 + 34 - ox, 442 + 21 - oy, 68, 42, 0, 600, 68, 42, 1024, 1024, 0xFFFFFFFF);
    CasinoDrawCell(455 + 34 - ox, 28 + 21 - oy, 68, 42, 0, 600, 68, 42, 1024, 1024, 0xFFFFFFFF);
    // the hands' values (two digits, grey from 22 on) and card counts
    auto digit = [&](int d, float x, float y, bool grey) {
        const char t[2] = {char('0' + d), 0};
        DrawDigitString(x - ox, y - oy, grey ? 0.53f : 1.0f, nullptr, t, m_apTex[TEX_DIGITS]);
    };
    for (int s = 0; s < 2; ++s) {
        const SCardHand& h = m_aHand[s];
        const float x = s ? 520 : 484, y = s ? 36 : 450, cx = s ? 436 : 400;
        const int v = std::clamp<int>(h.shown, 0, 99);
        if (v >= 10) digit(v / 10, x, y, v >= 22);
        digit(v % 10, x + 16, y, v >= 22);
        digit(std::clamp<int>(h.count, 0, 9), cx, y, false);
    }
    const DWORD now = Now();
    // The dealer's hand is drawn first, so the player's cards lie on top where the two overlap.
    for (int s = 1; s >= 0; --s)
        for (const SCasinoCard& c : m_aHand[s].places) {
            if (!c.inUse) continue;
            float wf = 1.0f;
            bool face = !c.faceDown;
            if (c.motion == CARD_TURN) {
                // StepTurn can change the card it is called on, so drawing works on a copy and
                // leaves the progress of the turn to UpdateCards.
                SCasinoCard tmp = c;
                tmp.StepTurn(now, &wf, &face);
            }
            DrawCasinoCard(c, c.x - ox, c.y - oy, wf, face, m_apTex[TEX_CARDS],
                           ID_BASE + TEX_CARDS);
        }
    if (m_nBet > 0) {
        SetCasinoTexture(table, ID_BASE + TEX_TABLE);
        const DWORD a0 = DWORD(m_afIndicatorAlpha[0]), a1 = DWORD(m_afIndicatorAlpha[1]);
        if (a0)
            CasinoDrawCell(422 + 128, 437 + 17, 256, 35, 0, 650, 256, 35, 1024, 1024,
                           a0 << 24 | 0xFFFFFF);
        if (a1)
            CasinoDrawCell(-38 + 128, 8 + 17, 256, 35, 0, 690, 256, 35, 1024, 1024,
                           a1 << 24 | 0xFFFFFF);
    }
    m_Buttons.Draw(m_apTex[TEX_DIGITS], ID_BASE + TEX_DIGITS, 256, 256);
    DrawAllWindows();
    if (m_nState == 8 || m_nState == 9) {
        static const int kRow[11] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        const float t = float(now - m_dwStateTime);
        const int r = std::clamp(m_nResult, 0, 10);
        float sx = 2, sy = 2, y = 240, ang = 0, alpha = 255;
        if (m_nState == 8) {
            // Wins fade in over 510 ms while shrinking from six times to twice the size within 400
            // ms. Other results unfold in 300 ms, from wide and flat to twice the size both ways.
            if (r <= 6) {
                alpha = std::min(255.0f, t * 0.5f);
                sx = sy = std::max(2.0f, 6.0f - 0.01f * t);
            } else {
                const float u = std::min(t / 300.0f, 1.0f);
                sx = 4.0f - 2.0f * u, sy = 2.0f * u;
            }
        } else if (r == BJ_LOSE || r == BJ_BUST) {
            y = 240 + std::min(440.0f, t * 0.5f);
            ang = 5.0f * std::sin(t * 3.14159265f / 180.0f);
        } else {
            alpha = std::max(0.0f, 255.0f - 0.5f * t);
        }
        SetCasinoTexture(m_apTex[TEX_BANNER], ID_BASE + TEX_BANNER);
        CasinoDrawCell(320, y, 256, 42, 0, 84 * kRow[r], 512, 84, 512, 1024,
                       DWORD(alpha) << 24 | 0xFFFFFF, ang, sx, sy);
    }
}

// ---- screen

namespace {
void StartBlackjack() {
    g_Blackjack.m_byLoopMode = 0;
    g_Blackjack.Init();
    g_Blackjack.OpenMenu();
}
bool RunBlackjackState() {
    return g_Blackjack.Run();
}
void UpdateBlackjack() {
    g_Blackjack.Update();
}
void DrawBlackjackTable() {
    g_Blackjack.Draw();
}
void DrawBlackjack() {
    DrawCasinoFrame(DrawBlackjackTable);
}
void EndBlackjack() {
    // With the mode at 0, RebuildBlackjackTextures returns at once and cannot load textures again
    // for a table that has been released.
    g_Blackjack.m_byLoopMode = 0;
    g_Blackjack.Release();
}
} // namespace

void RunBlackjack() {
    RunCasinoScreen(SCasinoGame{"blackjack", StartBlackjack, RunBlackjackState, UpdateBlackjack,
                                DrawBlackjack, EndBlackjack, &g_Blackjack.m_byLoopMode});
}

// Loads the table's textures again while the game is running and sets the cursor shape anew;
// outside the game there is nothing to restore.
void RebuildBlackjackTextures() {
    if (g_Blackjack.m_byLoopMode == 0) return;
    g_Blackjack.LoadTextures();
    SetCursorShape(24);
}
