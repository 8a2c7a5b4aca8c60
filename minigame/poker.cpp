/*
 * Plays five-card draw at a casino table as a state machine held in one global table object. Each
 * frame, Run reads input and changes m_nState, Update advances the buttons, the command timeline,
 * the card motions and the result display, and Draw paints what they left. Dealing and exchanging
 * are timed command lists: state 5 waits for the list to finish, then moves to m_nNextState. The
 * bet leaves the player's medals when it is confirmed, and the payout stays a mere number until
 * the player stops and state 9 adds it.
 */
#include "minigame/poker.h"
#include "core/debug_log.h"
#include "core/frame_timer.h"
#include "core/game_state.h"
#include "core/input.h"
#include "core/inventory.h"
#include "core/mouse_cursor.h"
#include "core/sound_effect.h"
#include "render/screenshot.h"
#include "ui/message_window.h"
#include "ui/screen_fade.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

CPokerTable g_Poker;
// Indexed by the EPokerHand codes, so the enum order must match, as it must for kComment, the
// sound table in Run and the banner rows in the texture. A rate of 0 marks the hand that ends the
// run.
const int g_anPokerRate[10] = {0, 2, 3, 4, 8, 10, 15, 50, 100, 500};

namespace {

const char* const DEALER = "ディーラー";
// These are indices into m_apTex and must follow the order of the names in LoadTextures. The id
// that goes with a texture when drawing is ID_BASE plus its index, so the banner uses 23.
constexpr int TEX_CARDS = 0, TEX_DIGITS = 1, TEX_BG = 2, TEX_BANNER = 3, TEX_PARTS = 4;
constexpr int ID_BASE = 20;

// The row order is the result Run gets from the list: 0 starts, 1 and 2 open the two help texts
// and 3 quits. In the second menu 0 continues and 1 takes the payout.
char s_aMenu[6][16] = {" 始める", " 説　明", " 役説明", " やめる", " は　い", " いいえ"};
char* s_apMenuStart[4] = {s_aMenu[0], s_aMenu[1], s_aMenu[2], s_aMenu[3]};
char* s_apMenuContinue[2] = {s_aMenu[4], s_aMenu[5]};

const char* const kComment[10] = {
    "ノーペアです。\nあなたの負けです。",
    "１ペアです。\n当然、続けますよね？",
    "これは２ペアですね。",
    "３オブアカインド。\nこれはいい手です。",
    "お見事。\nストレートです。",
    "フラッシュです。\nかなりの強運ですね。",
    "やりますね。\nフルハウスです。",
    "４オブアカインド。\n……かなりやりますね。",
    "これは素晴らしい……\nストレートフラッシュです。",
    "ロイヤルフラッシュ！\nあなたには参りました。",
};

// State 1 in Run shows these pages and holds the count 13 as a literal, so adding a page means
// changing both. A page must also fit Run's 512-byte buffer together with the trailing %c.
const char* const kRules[13] = {
    "このポーカーはプレイヤーが１人で行います。\nディーラーはカードを配るだけで、\n直接ゲームに参加"
    "しません。",
    "使用するカードは全部で４×１３＝５２枚です。\nこのゲームではジョーカーは使用しません。",
    "まず、始めにベット（賭けメダルの枚数決定）を行います。\n１～１０枚の範囲内で好きな枚数を設定し"
    "てください。",
    "ベットが終わると手元に５枚のカードが配られます。\nプレイヤーはこの手札を既定の《役》の形にする"
    "ことで、\nレート（配当メダルの倍率）を得ることができます。",
    "画面右下メニューの『ＣＨＡＮＧＥ』を選択すると、\n手元にあるカードを１度だけ交換することができ"
    "ます。\nこれは最大で５枚まで交換することができます。",
    "交換したくないカードは、そのカード自身を選択することで、\nホールド状態（交換しない状態）にする"
    "ことができます。\n（もう１度選択することでホールド状態は解除できます。）",
    "１枚も交換しない時は全ての手札をホールド状態にして、\n画面右下の『ＣＨＡＮＧＥ』を選択し、先に"
    "進めてください。",
    "なお、画面右下の『ＡＬＬＨＯＬＤ』を選択すると、\n全ての手札を同時にホールドすることができます"
    "。",
    "『ＣＨＡＮＧＥ』選択後は、手札から《役》を判定します。\n《役》の種類によってレートは変化し、\n"
    "レートに応じて、受け取るメダルの枚数が決定します。",
    "『ＣＨＡＮＧＥ』選択後、何らかの《役》ができ、\nレートが０になっていなければ、\nそのままプレイ"
    "を続行するかどうかの選択肢が出てきます。",
    "プレイを続行し、《役》を重ねていけば、\nレートはどんどん釣り上げていくことができます。",
    "続行を中止した場合は、賭けメダルの枚数と\nレートに応じた配当メダルを受け取り、最初に戻ります"
    "。",
    "レートが０になってしまった場合は、\n賭けメダルを失い、配当メダルももらえずに最初に戻ります。",
};
// State 2 shows these pages with its own literal count of 12, under the same buffer limit as the
// rules.
const char* const kHands[12] = {
    "《役》の説明をします。\n《役》は全部で１０種類あります。",
    "【１　ＰＡＩＲ】１ペア\n条件：同じ数字のカードが２枚ある。\nレートは２倍です。",
    "【２　ＰＡＩＲ】２ペア\n条件：１ペアが２組ある。\nレートは３倍です。",
    "【３　ＯＦ　Ａ　ＫＩＮＤ】３オブアカインド\n条件：同じ数字のカードが３枚ある。\nレートは４倍で"
    "す。",
    "【ＳＴＲＡＩＧＨＴ】ストレート\n条件：５枚のカードの数字が連続している。\nレートは８倍です。",
    "※Ａのみ、Ｋから連続させることができます。\n　１０，Ｊ，Ｑ，Ｋ，Ａは可。\n　Ｊ，Ｑ，Ｋ，Ａ，２"
    "は不可。",
    "【ＦＬＵＳＨ】フラッシュ\n条件：５枚のカード全てのスート（マーク）が同じ。\nレートは１０倍です"
    "。",
    "【ＦＵＬＬＨＯＵＳＥ】フルハウス\n条件：３オブアカインドと１ペアが同時にできている。\nレートは"
    "１５倍です。",
    "【４　ＯＦ　Ａ　ＫＩＮＤ】４オブアカインド\n条件：同じ数字のカードが４枚ある。\nレートは５０倍"
    "です。",
    "【ＳＴＲＡＩＧＨＴＦＬＵＳＨ】ストレートフラッシュ\n条件：ストレートとフラッシュが同時にできて"
    "いる。\nレートは１００倍です。",
    "【ＲＯＹＡＬＦＬＵＳＨ】ロイヤルフラッシュ\n条件：１０，Ｊ，Ｑ，Ｋ，Ａのストレートフラッシュ。"
    "\nレートは５００倍です。",
    "【ＮＯ　ＰＡＩＲ】ノーペア\n条件：前述した《役》に一つも当てはまらない。\nレートは０倍です。つ"
    "まりこの手はあなたの敗北を意味します",
};

// The frame clock rather than a live one, so everything started in the same frame gets the same
// start time.
DWORD Now() {
    return g_FrameTimer.m_dwNow;
}
void Sound(int n) {
    SoundEffectPlay(n, 1, 0, 0, 0);
}
void Say(const char* text, float x = -1, float y = 300, int w = -1, int rows = -1) {
    CasinoSay(DEALER, text, x, y, w, rows);
}

void MedalContents(CCasinoInfoWindow* w) {
    char s[32];
    w->DrawText(8, 0, "    Medal  ", 10, 400);
    w->DrawText(0, 2, "◆━━            ━━◆", 10, 400);
    // While the bet window is open the chosen bet is still part of the player's medals, so it is
    // subtracted for display alone: 50 medals with a bet of 3 show as 47.
    const int bet = IsWindowOpen(&g_QuantityWindow) ? g_QuantityWindow.m_nValue : 0;
    std::snprintf(s, sizeof s, "%10d", ClampMedalValue((long long)g_Poker.m_nShownMedals - bet));
    w->DrawText(20, 14, s, 0, 400);
}

void PayContents(CCasinoInfoWindow* w) {
    static const char* const kName[8] = {"NO PAIR",  "1 PAIR", "2 PAIR",     "3 OF A KIND",
                                         "STRAIGHT", "FLUSH",  "FULL HOUSE", "4 OF A KIND"};
    const CPokerTable& t = g_Poker;
    const bool blink = (t.m_nState == 6 || t.m_nState == 7);
    const bool shown = g_FrameTimer.m_dwNow % 200 >= 100;
    w->DrawText(39, 0, "Bonus List", 10, 400);
    w->DrawText(7, 2, "◆━━                   ━━◆", 10, 400);
    auto line = [&](int code, int y, const char* name, const char* name2) {
        int colour = 0;
        if (blink && t.m_nHand == code) {
            // Leaving the row undrawn for the first 100 of each 200 clock units is what makes the
            // achieved hand blink.
            if (!shown) return;
            colour = 11;
        }
        char s[32];
        std::snprintf(s, sizeof s, "Rate×%3d", g_anPokerRate[code]);
        w->DrawText(2, y, name, colour, 400);
        if (name2) w->DrawText(2, y + 16, name2, colour, 400);
        w->DrawText(80, y, s, colour, 400);
    };
    for (int i = 0; i < 8; ++i)
        line(i, 20 + 16 * i, kName[i], nullptr);
    // This name takes two rows, at y 148 and 164, so the last entry starts at row 10 (y 180)
    // instead of row 9.
    line(8, 20 + 16 * 8, "STRAIGHT", "      FLUSH");
    line(9, 20 + 16 * 10, "ROYAL FLUSH", nullptr);
}

} // namespace

// ---- rules

int JudgePokerHand(const int in[5]) {
    // Works on a copy because the cards are reordered below and the caller's array is const.
    int c[5];
    for (int i = 0; i < 5; ++i)
        c[i] = in[i];
    // Sorts by rank with the card number breaking ties, so equal ranks end up side by side and the
    // ace, rank 1, comes first.
    auto less = [](int a, int b) {
        return CardRank(a) < CardRank(b) || (CardRank(a) == CardRank(b) && a < b);
    };
    for (int i = 0; i < 5; ++i) {
        int m = i;
        for (int j = i + 1; j < 5; ++j)
            if (less(c[j], c[m])) m = j;
        std::swap(c[i], c[m]);
    }
    // An ace sorts low, so 10 J Q K A arrives here as 1, 10, 11, 12, 13. Moving the ace to the end
    // gives a hand that starts at 10. Other hands with an ace keep it in front, so A 2 3 4 5
    // counts as a straight, while A 2 J Q K does not.
    if (CardRank(c[0]) == 1 && CardRank(c[1]) == 10 && CardRank(c[2]) == 11 &&
        CardRank(c[3]) == 12 && CardRank(c[4]) == 13) {
        const int ace = c[0];
        for (int i = 0; i < 4; ++i)
            c[i] = c[i + 1];
        c[4] = ace;
    }
    // Each group stores how many other cards share its rank, and five cards can hold two groups at
    // most. Sorted 7 7 7 K K gives 2 for the sevens and 1 for the kings, so groups is {2, 1}.
    int groups[2] = {0, 0}, nGroups = 0, counted = 0;
    for (int i = 0; i < 5; ++i) {
        const int r = CardRank(c[i]);
        // Sorting put equal ranks together, so remembering the last counted rank is enough to
        // avoid counting a group twice.
        if (r == counted) continue;
        int others = 0;
        for (int j = 0; j < 5; ++j)
            if (j != i && CardRank(c[j]) == r) ++others;
        if (!others) continue;
        counted = r;
        if (nGroups < 2) groups[nGroups++] = others; // 1 pair, 2 three, 3 four
    }
    bool flush = true;
    for (int i = 1; i < 5; ++i)
        if (CardSuit(c[i]) != CardSuit(c[0])) flush = false;
    const int r = CardRank(c[0]);
    bool straight = false;
    // 9 is the highest start whose run still ends at a king (9 + 4 = 13). A hand starting at 10
    // needs the moved ace as its last card, and a higher start cannot be a straight.
    if (r <= 9) {
        straight = true;
        for (int i = 1; i < 5; ++i)
            if (CardRank(c[i]) != r + i) straight = false;
    } else if (r == 10) {
        straight = CardRank(c[1]) == 11 && CardRank(c[2]) == 12 && CardRank(c[3]) == 13 &&
                   CardRank(c[4]) == 1;
    }
    auto has = [&](int kind) { return groups[0] == kind || groups[1] == kind; };
    // The tests run from the strongest hand down, and the order matters: a full house also
    // satisfies the tests for three of a kind and for a pair. A first rank of 10 in a straight
    // means the ace was moved to the end, which makes it royal.
    if (flush && straight) return r == 10 ? PH_ROYAL_FLUSH : PH_STRAIGHT_FLUSH;
    if (has(3)) return PH_FOUR;
    if (has(2) && has(1)) return PH_FULL_HOUSE;
    if (flush) return PH_FLUSH;
    if (straight) return PH_STRAIGHT;
    if (has(2)) return PH_THREE;
    if (groups[0] == 1 && groups[1] == 1) return PH_TWO_PAIR;
    if (has(1)) return PH_PAIR;
    return PH_NO_PAIR;
}

int NextPokerRate(int rate, int hand) {
    const int t = g_anPokerRate[std::clamp(hand, 0, 9)];
    if (t == 0) return 0;
    // Multiplies in 64 bits before capping. A rate of 100 followed by a royal flush would be
    // 50,000 and becomes 9,999.
    return (int)std::min<long long>((long long)rate * t, POKER_RATE_MAX);
}

// ---- buttons

void CPokerButtons::PlaceSliding(float a, bool in) {
    // Only CHANGE and ALLHOLD slide; the five card buttons are not moved here. With a going from 0
    // to 1 they come in from 200 pixels to the right of their rest position, or leave to it: at
    // restX 584 and a = 0.25, sliding in gives x = 734.
    for (int i = 0; i < 2 && i < m_nCount; ++i) {
        SCasinoButton& b = m_aButton[i];
        const float x = in ? float(b.restX) + 200.0f - 200.0f * a : float(b.restX) + 200.0f * a;
        b.sprite.SetPos(int16_t(x), int16_t(b.restY));
    }
}

int CPokerButtons::StepFrom(int cur, int move) const {
    // left and up: CHANGE, place 0 .. place 4, ALLHOLD, CHANGE; right and down the other way
    static const int kOrder[7] = {0, 2, 3, 4, 5, 6, 1};
    // A cursor that is on none of the buttons is treated as being on CHANGE.
    int k = 0;
    for (int i = 0; i < 7; ++i)
        if (kOrder[i] == cur) k = i;
    // Adding 7 keeps the index from going negative: from CHANGE (k = 0) a positive move gives 6,
    // which is ALLHOLD.
    k = (k + (move < 0 ? 1 : -1) + 7) % 7;
    return kOrder[k];
}

// ---- table

void CPokerTable::LoadTextures() {
    // Init runs again on every return to the start menu, so the old textures are released before
    // the new pointers overwrite them.
    ReleaseTextures();
    static const char* const kTex[5] = {"m02_0001", "m02_0003", "m04_0001", "m04_0002", "m04_0003"};
    for (int i = 0; i < 5; ++i)
        m_apTex[i] = LoadCasinoTexture(kTex[i]);
}

void CPokerTable::ReleaseTextures() {
    for (IDirect3DTexture8*& t : m_apTex)
        ReleaseCasinoTexture(&t);
}

// Shuffles a full deck and empties the table. It rewinds the timeline to step 0 rather than
// stopping it, so each caller follows up with either TIMELINE_END or a new schedule.
void CPokerTable::NewDeck() {
    m_Deck.NewDeck();
    m_Deck.Shuffle();
    m_Deck.next = 0;
    m_Timeline.step = 0;
    m_Timeline.start = Now();
    for (int i = 0; i < POKER_PLACES; ++i) {
        SCasinoCard& c = m_aPlace[i];
        c = SCasinoCard();
        c.place = int16_t(i);
        // Place 0 is the rightmost card at x 480 and place 4 the leftmost at x 160.
        c.restX = c.x = float(480 - 80 * i);
        c.restY = c.y = 300.0f;
    }
}

// Returns the table to its start menu. Besides the first start, it runs after the help pages, a
// lost stake and a payout, and it reads the medals afresh, so a payout has to be added before
// calling it.
void CPokerTable::Init() {
    m_nShownMedals = (int)CasinoMedals();
    m_nBet = m_nPot = m_nRate = m_nPayout = 0;
    m_fShownRate = m_fShownPayout = 0.0f;
    m_fOffset = 0.0f;
    m_fSlideDivisor = 20.0f;
    m_nPhase = 0;
    m_nState = 0;
    m_nHand = 0;
    LoadTextures();
    g_MessageWindow.SetSpeakerName(DEALER);
    Say("ようこそいらっしゃいました。\nここではポーカーが楽しめます。%c");
    NewDeck();
    m_Timeline.step = TIMELINE_END;
    // Buttons 0 and 1 are CHANGE and ALLHOLD, and button i from 2 up stands for place i - 2. The
    // rest positions are centres, hence the added halves such as 64 for a width of 128.
    for (int i = 0; i < 7; ++i) {
        SCasinoButton& b = m_Buttons.m_aButton[i];
        if (i < 2) {
            b.w = 128, b.h = 34, b.u = 0, b.v = 136 + 34 * i, b.hiU = 128;
            b.restX = 520 + 64, b.restY = (i == 0 ? 347 : 381) + 17;
        } else {
            b.w = 80, b.h = 112, b.u = 0, b.v = 0, b.hiU = 80;
            b.restX = 449 - 86 * (i - 2) + 31, b.restY = 215 + 85;
        }
    }
    m_Buttons.Setup(7);
    m_Buttons.m_bHighlightSound = true;
    m_MedalWindow.m_pfnContents = MedalContents;
    m_PayWindow.m_pfnContents = PayContents;
    CasinoOpenList(m_Menu, 273, 153, 10, s_apMenuStart, 4);
}

void CPokerTable::Release() {
    ReleaseTextures();
    CloseCasinoTableWindows(m_Menu, m_MedalWindow, m_PayWindow, m_Buttons);
}

// Loads n times with their matching commands and clears the sound flags, so the deal sound can
// play once and each place's turn sound once in the new schedule.
void CPokerTable::SetTimeline(const int* t, const int* c, int n) {
    m_Timeline.Set(t, c, n, Now());
    m_bDealSound = 0;
    for (BYTE& b : m_abTurnSound)
        b = 0;
}

int CPokerTable::HandCards(int out[5]) const {
    for (int i = 0; i < POKER_PLACES; ++i)
        out[i] = m_aPlace[i].card;
    return POKER_PLACES;
}

// Deals five cards 140 apart (command 50), turns them (53), settles them (56) and ends (99). The
// first turn at 1380 comes after all have landed: place 0 lands at 100 + 720 = 820 and place 4 at
// 660 + 560 = 1220.
void CPokerTable::StartNewHand() {
    static const int t[12] = {100, 240, 380, 520, 660, 1380, 1520, 1660, 1800, 1940, 2660, 2670};
    static const int c[12] = {50, 50, 50, 50, 50, 53, 53, 53, 53, 53, 56, 99};
    m_nState = 5;
    m_nNextState = 4;
    SetTimeline(t, c, 12);
}

// Builds the schedule for replacing the cards that are not held. With two held, the collection
// starts at 100, the deals fall at 960, 1100 and 1240, the turns at 1890, 2040 and 2190, and the
// hand settles at 3290.
void CPokerTable::StartExchange() {
    int h = 0;
    for (const SCasinoCard& c : m_aPlace)
        if (c.held) ++h;
    // The longest schedule, with no card held, has 16 entries, so 32 leaves room.
    int t[32], c[32], n = 0;
    auto add = [&](int time, int cmd) { t[n] = time, c[n] = cmd, ++n; };
    if (h >= POKER_PLACES) {
        add(100, 0), add(1100, 56), add(1110, 99);
    } else {
        // The slowest card, in place 4, needs 600 to leave the table and is gone at about 700. Its
        // place is therefore free before the first new deal at 960.
        add(100, 5);
        int at = 950;
        add(at, 101);
        at += 10;
        for (int i = 0; i < 5 - h; ++i, at += 140)
            add(at, 50);
        at -= 140;
        // Fewer new cards mean a shorter row of deals, so each held card adds 150 to the wait.
        // With four held, a card dealt at 960 to place 0 lands at 1680, before its turn at 1910.
        at += h * 150;
        // Command 0 reaches the default branch of ExecCommand and does nothing.
        add(at, 0);
        at += 350;
        for (int i = 0; i < 5 - h; ++i, at += 150)
            add(at, 53);
        at -= 150;
        at += 600;
        add(at, 0);
        at += 500;
        add(at, 56);
        add(at + 10, 99);
    }
    m_nState = 5;
    m_nNextState = 6;
    SetTimeline(t, c, n);
}

void CPokerTable::ToggleHold(int place) {
    if (place < 0 || place >= POKER_PLACES) return;
    m_aPlace[place].held = m_aPlace[place].held ? 0 : 1;
    Sound(257);
}

// Carries out one timeline command. Commands mostly just set a motion and its start time;
// UpdateCards then moves the cards frame by frame.
bool CPokerTable::ExecCommand(int cmd) {
    const DWORD now = Now();
    switch (cmd) {
    case 5:
        for (SCasinoCard& c : m_aPlace)
            if (c.inUse && !c.held) c.motion = CARD_COLLECT, c.motionStart = now;
        return true;
    // Deals one card into the first place that is neither held nor in use, so the schedule needs
    // one such command per card. If the deck returns 0, the place stays empty.
    case 50:
        for (SCasinoCard& c : m_aPlace) {
            if (c.held || c.inUse) continue;
            const int card = m_Deck.Deal();
            if (!card) break;
            c.card = int16_t(card);
            c.inUse = 1;
            c.faceDown = 1;
            c.turns = 1;
            c.motion = CARD_DEALT;
            c.motionStart = now;
            break;
        }
        return true;
    // Turns one card per command. A card still turning is skipped by its motion, and a finished
    // one by the held flag that UpdateCards sets on it.
    case 53:
        for (SCasinoCard& c : m_aPlace) {
            if (c.held || !c.inUse || c.motion == CARD_TURN) continue;
            c.StartTurn(CARD_WAIT, now);
            break;
        }
        return true;
    // Ends a deal: clears the held flags, which by now also mark turned cards, so the player
    // starts the hold choice with none set. The time stored here is where Draw starts lowering the
    // cards in state 6.
    case 56:
        for (int i = 0; i < POKER_PLACES; ++i) {
            SCasinoCard& c = m_aPlace[i];
            c.motion = CARD_REST;
            c.held = 0;
            c.motionStart = now;
            m_adwRestTime[i] = now;
        }
        return true;
    // Re-arms the sounds just before the replacement cards are dealt.
    case 101:
        m_bDealSound = 0;
        for (BYTE& b : m_abTurnSound)
            b = 0;
        return true;
    default:
        return true;
    }
}

void CPokerTable::UpdateCards() {
    const DWORD now = Now();
    for (int i = 0; i < POKER_PLACES; ++i) {
        SCasinoCard& c = m_aPlace[i];
        if (!c.inUse) continue;
        const float t = float(now - c.motionStart);
        switch (c.motion) {
        case CARD_REST:
        case CARD_WAIT:
            c.x = c.restX, c.y = c.restY, c.angle = 0;
            break;
        // Flies along a quadratic curve from (-160, -160) through the control point (-120, 240) to
        // the rest position, while the tilt falls from 15 to 0. Higher places fly for a shorter
        // time, 720 down to 560, and capping u at 1 stops a late frame from overshooting.
        case CARD_DEALT: {
            if (!m_bDealSound) m_bDealSound = 1, Sound(254);
            const float D = 720.0f - 40.0f * float(i);
            const float u = std::min(t / D, 1.0f), v = 1.0f - u;
            c.x = v * v * -160.0f + 2 * u * v * -120.0f + u * u * c.restX;
            c.y = v * v * -160.0f + 2 * u * v * 240.0f + u * u * c.restY;
            c.angle = 15.0f * v;
            if (t >= D) c.motion = CARD_WAIT, c.motionStart = now;
            break;
        }
        case CARD_TURN: {
            if (!m_abTurnSound[i]) m_abTurnSound[i] = 1, Sound(256);
            float wf;
            bool face;
            // Marking the turned card as held makes the next turn command pick the following
            // place. Command 56 removes the mark again.
            if (c.StepTurn(now, &wf, &face)) c.held = 1;
            break;
        }
        case CARD_COLLECT: {
            const float D = 300.0f + 75.0f * float(i);
            const float u = std::min(t / D, 1.0f);
            c.x = c.restX + (800.0f - c.restX) * u;
            c.y = 300.0f;
            c.angle = 0;
            if (t >= D) {
                // The place becomes free only when the card has left at x 800; until then a deal
                // command passes over it.
                c.inUse = 0, c.motion = 0, c.next = 0, c.held = 0;
            }
            break;
        }
        default:
            break;
        }
    }
}

// Advances the game by one frame and returns false when the player quits from the start menu.
// States: 0 start menu, 1 and 2 help, 3 bet, 4 hold choice, 5 waiting for the timeline, 6 result,
// 7 counting, 8 continue question, 9 payout.
bool CPokerTable::Run() {
    const DWORD now = Now();
    const DWORD trig = g_dwButtonTrig;
    const bool decide = IsDecidePressed(trig);
    switch (m_nState) {
    case 0: {
        const int r = ListWindowInputStep(&m_Menu, 1);
        if (r == 0) {
            Sound(1);
            if (CasinoMedals() == 0) {
                Say(CASINO_NO_MEDALS);
                break;
            }
            m_Menu.Close();
            RemoveWindow(&m_MedalWindow);
            m_nState = 3;
            m_dwStateTime = now;
            // The upper limit is the smaller of the player's medals and 10, so someone with 4
            // medals can bet up to 4.
            g_QuantityWindow.Open(204, 54, 4, 1, std::min<int>((int)CasinoMedals(), 10), 1);
            Say("ベットしてください。\n１～１０枚までベットできます。%c");
            DebugLogPrintf("Poker: bet window\n");
        } else if (r == 1 || r == 2) {
            Sound(1);
            m_Menu.Close();
            m_nState = r;
            m_nHelpPage = 0;
            char buf[512];
            // The doubled percent sign leaves a literal %c at the end of the page, as in the texts
            // passed to Say directly.
            std::snprintf(buf, sizeof buf, "%s%%c", r == 1 ? kRules[0] : kHands[0]);
            Say(buf);
        } else if (r == 3 || r == LIST_CANCEL) {
            Sound(r == 3 ? 1 : 2);
            g_QuantityWindow.m_nRemembered = 1;
            return false;
        }
        break;
    }
    case 1:
    case 2: {
        const int pages = m_nState == 1 ? 13 : 12;
        if (IsCancelPressed(trig)) {
            Sound(2);
            // Cancel jumps past the last page, so it leaves through the same exit as reading to
            // the end.
            m_nHelpPage = pages;
        } else if (decide && CasinoMessageDone()) {
            if (++m_nHelpPage < pages) {
                char buf[512];
                std::snprintf(buf, sizeof buf, "%s%%c",
                              m_nState == 1 ? kRules[m_nHelpPage] : kHands[m_nHelpPage]);
                Say(buf);
            }
        }
        if (m_nHelpPage >= pages) {
            CasinoCloseMessage();
            RemoveWindow(&m_Menu);
            Init();
        }
        break;
    }
    case 3: {
        const POINT pt = GetLastCursorPos();
        if (g_QuantityWindow.ProcessInput(trig, pt.x, pt.y) == 0) {
            Sound(1);
            const int v = g_QuantityWindow.m_nValue;
            g_QuantityWindow.m_nRemembered = v;
            SubMedal((DWORD)v);
            m_nShownMedals = (int)CasinoMedals();
            m_nBet = m_nPot = v;
            // MedalContents subtracts this value while the window is open. The bet has already
            // left the medals, so without the reset it could be taken off twice: 50 medals and a
            // bet of 3 would show 44 instead of 47.
            g_QuantityWindow.m_nValue = 0;
            RemoveWindow(&g_QuantityWindow);
            // The rate is multiplied hand by hand, so it starts at 1 and the first hand's rate
            // counts as it is.
            m_nRate = 1;
            m_fShownRate = 1.0f;
            m_nPayout = m_nBet;
            m_fShownPayout = float(m_nBet);
            CasinoCloseMessage();
            m_MedalWindow.OpenAt(500, 8, 16, 2);
            // The deck and places must be reset first, because NewDeck also rewinds the timeline
            // that StartNewHand then fills.
            NewDeck();
            StartNewHand();
            DebugLogPrintf("Poker: bet %d, medals %u\n", v, (unsigned)CasinoMedals());
        }
        break;
    }
    case 4: {
        for (int i = 0; i < 7; ++i)
            m_Buttons.Enable(i, true);
        m_Buttons.Input(trig);
        const int chosen = m_Buttons.m_nChosen;
        if (chosen < 0) break;
        // Consumes the choice so that the same press is not handled again in the next frame.
        m_Buttons.m_nChosen = CASINO_CHOSEN_NONE;
        if (chosen == 0) {
            m_Buttons.Close();
            CasinoCloseMessage();
            StartExchange();
            Sound(1);
            DebugLogPrintf("Poker: change\n");
        } else if (chosen == 1) {
            // ALLHOLD just sets the flags and stays in this state; the player can still release
            // cards and has to choose CHANGE to go on.
            for (SCasinoCard& c : m_aPlace)
                c.held = 1;
            Sound(1);
        } else {
            ToggleHold(chosen - 2);
        }
        break;
    }
    case 5: {
        if (!m_Timeline.Finished()) break;
        m_nState = m_nNextState;
        if (m_nState == 4) {
            m_Buttons.Open();
            Say("ホールドするカードを\n選択してください。%c", 215, 30, 10, 2);
            DebugLogPrintf("Poker: hold choice\n");
            StartScreenshotClock("poker_hold");
        } else if (m_nState == 6) {
            int cards[5];
            HandCards(cards);
            m_nHand = JudgePokerHand(cards);
            m_nTableRate = g_anPokerRate[m_nHand];
            // The payout is computed from the original bet and the accumulated rate, not from the
            // previous payout. A bet of 5 with a pair gives rate 2 and payout 10; three of a kind
            // in the next hand gives rate 8 and payout 40.
            m_nRate = NextPokerRate(m_nRate, m_nHand);
            m_nPayout = (int)std::min<long long>((long long)m_nBet * m_nRate, CASINO_MEDAL_MAX);
            static const int kSound[10] = {262, 263, 263, 263, 264, 264, 264, 265, 265, 265};
            Sound(kSound[m_nHand]);
            m_dwStateTime = now;
            m_nPhase = 0;
            m_dwPhaseTime = now;
            char buf[256];
            std::snprintf(buf, sizeof buf, "%s%%c", kComment[m_nHand]);
            Say(buf, 215, 30, 10, 2);
            m_PayWindow.OpenAt(13, 8, 23, 14);
            DebugLogPrintf("Poker: hand %d, rate %d, payout %d\n", m_nHand, m_nRate, m_nPayout);
        }
        break;
    }
    case 6:
        if (decide && now - m_dwStateTime > 500) {
            CasinoCloseMessage();
            m_nState = 7;
            // Command 56 cleared the held flags, so command 5 now collects all five cards.
            static const int t[2] = {100, 750}, c[2] = {5, 99};
            SetTimeline(t, c, 2);
            m_nPhase = 1;
            m_dwPhaseTime = now;
        }
        break;
    case 7:
        // Jumps both counters to their final values. Phase 3 still lasts until the picture has
        // slid back down.
        if (decide && m_nPhase == 3) {
            m_fShownRate = float(m_nRate);
            m_fShownPayout = float(m_nPayout);
        }
        // Waits for both the collected cards and the counters, since either may finish last.
        if (m_Timeline.Finished() && m_nPhase >= 4) {
            m_nPhase = 0;
            RemoveWindow(&m_PayWindow);
            if (m_nRate > 0) {
                m_nState = 8;
                // Clears the table behind the question and prepares the deck for the next hand, so
                // choosing to continue needs no further shuffle.
                NewDeck();
                m_Timeline.step = TIMELINE_END;
                CasinoOpenList(m_Menu, 273, 153, 10, s_apMenuContinue, 2);
                Say("続けてプレイしますか？%c");
            } else {
                // The bet was already subtracted when it was placed, so a loss takes nothing more.
                DebugLogPrintf("Poker: stake lost, medals %u\n", (unsigned)CasinoMedals());
                RemoveWindow(&m_MedalWindow);
                Init();
            }
        }
        break;
    case 8: {
        // Continuing keeps m_nBet and m_nRate, so the whole payout is at stake again. A result
        // other than 0 or 1 leaves the question open.
        const int r = ListWindowInputStep(&m_Menu, 0);
        if (r == 0) {
            Sound(1);
            m_Menu.Close();
            CasinoCloseMessage();
            StartNewHand();
        } else if (r == 1) {
            Sound(1);
            m_Menu.Close();
            CasinoCloseMessage();
            m_nState = 9;
            m_dwStateTime = now;
            m_nShownPayoutRest = m_nPayout;
        }
        break;
    }
    case 9: {
        // The count-up changes only the displayed numbers. The medals are added once below from
        // m_nPayout, so skipping the animation still pays the full amount.
        if (CasinoCountUp(&m_nShownMedals, &m_nShownPayoutRest, g_FrameTimer.m_fStepTime))
            Sound(545);
        m_fShownPayout = float(m_nShownPayoutRest);
        if (m_nShownPayoutRest == 0 || (decide && now - m_dwStateTime > 500)) {
            CasinoAddMedals(m_nPayout);
            DebugLogPrintf("Poker: paid %d, medals %u\n", m_nPayout, (unsigned)CasinoMedals());
            RemoveWindow(&m_MedalWindow);
            RemoveWindow(&m_Menu);
            Init();
        }
        break;
    }
    default:
        break;
    }
    return true;
}

// Runs the result display through m_nPhase: 0 shows the hand banner, 1 slides the table up, 2
// pauses, 3 counts the rate and payout while sliding back, and 4 tells Run that it is done.
void CPokerTable::UpdatePresentation() {
    const DWORD now = Now();
    const float t = float(now - m_dwPhaseTime);
    // At least 1, so the counters and the slide keep moving even when the frame step is smaller.
    const float step = std::max(1.0f, g_FrameTimer.m_fStepTime);
    switch (m_nPhase) {
    case 1:
        // With the divisor at 20, the full 32 pixels are reached after 640, and the phase ends
        // once 800 has passed.
        m_fOffset = std::min(t / m_fSlideDivisor, 32.0f);
        if (t > 800 && m_fOffset >= 32.0f) m_nPhase = 2, m_dwPhaseTime = now;
        break;
    case 2:
        if (t > 1000) {
            m_nPhase = 3;
            m_dwPhaseTime = now;
            m_fSlideDivisor = 15.0f;
            // Larger changes count faster, within limits: from rate 1 to 8 the speed is the
            // minimum 0.1, while a change of 500 gives about 0.5.
            m_fCountSpeed =
                std::clamp(std::fabs(float(m_nRate) - m_fShownRate) * 0.001002f, 0.1f, 1.0f);
        }
        break;
    case 3: {
        const float r = float(m_nRate), p = float(m_nPayout);
        const float dr = step * m_fCountSpeed;
        m_fShownRate =
            m_fShownRate < r ? std::min(r, m_fShownRate + dr) : std::max(r, m_fShownRate - dr);
        // The payout counts at the bet times the speed, capped at 1 per unit of step: a bet of 5
        // at speed 0.1 moves 0.5.
        const float dp = std::max(std::min(float(m_nPot) * m_fCountSpeed, 1.0f), 0.0f) * step;
        if (m_fShownPayout != p) {
            m_fShownPayout = m_fShownPayout < p ? std::min(p, m_fShownPayout + dp)
                                                : std::max(p, m_fShownPayout - dp);
            Sound(545);
        }
        m_fOffset = std::max(0.0f, m_fOffset - step / m_fSlideDivisor);
        // Exact float comparison works here because the min and max above land precisely on the
        // targets.
        if (m_fShownRate == r && m_fShownPayout == p && m_fOffset <= 0.0f) {
            m_nPhase = 4;
            m_fSlideDivisor = 20.0f;
        }
        break;
    }
    default:
        break;
    }
}

void CPokerTable::Update() {
    m_Buttons.Update(g_FrameTimer.m_fStepTime);
    // The timeline runs before the cards, so a motion started by a command is already stepped in
    // the same frame.
    m_Timeline.Run(Now(), [this](int cmd) { return ExecCommand(cmd); });
    UpdateCards();
    UpdatePresentation();
    UpdateScreenFade();
    if (m_byLoopMode == 2) SetCursorShape(24);
}

// Paints the table from back to front, shifting the background, cards and counters up by
// m_fOffset.
void CPokerTable::Draw() {
    const DWORD now = Now();
    const float off = m_fOffset;
    SetCasinoTexture(m_apTex[TEX_BG], ID_BASE + TEX_BG);
    CasinoDrawCell(320, 256 - off, 640, 512, 0, 0, 640, 512, 1024, 512, 0xFFFFFFFF);
    SetCasinoTexture(m_apTex[TEX_PARTS], ID_BASE + TEX_PARTS);
    for (int i = 0; i < POKER_PLACES; ++i) {
        // Outside state 4 the held flag also marks cards that have finished turning, so it is
        // shown only during the hold choice.
        const bool held = m_nState == 4 && m_aPlace[i].held;
        CasinoDrawCell(float(480 - 80 * i), 400 - off, 22, 9, held ? 22 : 0, 240, 22, 9, 256, 256,
                       0xFFFFFFFF);
    }
    // The card under the cursor is drawn after the others so that it lies on top. A cursor on
    // CHANGE or ALLHOLD gives a negative value and no such card.
    const int top = m_nState == 4 ? m_Buttons.m_nCursor - 2 : -1;
    for (int i = 0; i < POKER_PLACES; ++i)
        if (i != top) {
            const SCasinoCard& c = m_aPlace[i];
            if (!c.inUse) continue;
            float y = c.y;
            if (c.motion == CARD_REST || c.motion == CARD_WAIT) {
                if (m_nState == 4 && c.held) y -= 14;
                // In the result state the cards sink by up to 40 pixels over 200 clock units.
                // State 7 keeps them at 40, so they don't jump back up when the state changes.
                if (m_nState == 6) y += std::min(float(now - m_adwRestTime[i]) * 0.2f, 40.0f);
                if (m_nState == 7) y += 40;
            }
            float wf = 1.0f;
            bool face = !c.faceDown;
            if (c.motion == CARD_TURN) {
                // StepTurn is run on a copy to get the width and the visible side, so drawing does
                // not advance the card that UpdateCards owns.
                SCasinoCard tmp = c;
                tmp.StepTurn(now, &wf, &face);
            }
            DrawCasinoCard(c, c.x, y - off, wf, face, m_apTex[TEX_CARDS], ID_BASE + TEX_CARDS);
        }
    if (top >= 0 && top < POKER_PLACES && m_aPlace[top].inUse) {
        const SCasinoCard& c = m_aPlace[top];
        DrawCasinoCard(c, c.x, c.y - off - (c.held ? 14 : 0), 1.0f, !c.faceDown, m_apTex[TEX_CARDS],
                       ID_BASE + TEX_CARDS);
    }
    DrawAllWindows();
    char s[16];
    std::snprintf(s, sizeof s, "%02d", std::clamp(m_nPot, 0, 99));
    DrawDigitString(104, 459 - off, 1.0f, nullptr, s, m_apTex[TEX_DIGITS]);
    // Adding 0.5 rounds the running value, and the clamp keeps it within its four digits.
    std::snprintf(s, sizeof s, "%04d", std::clamp(int(m_fShownRate + 0.5f), 0, 9999));
    DrawDigitString(293, 459 - off, 1.0f, nullptr, s, m_apTex[TEX_DIGITS]);
    std::snprintf(s, sizeof s, "%05d", std::clamp(int(m_fShownPayout + 0.5f), 0, 99999));
    DrawDigitString(503, 459 - off, 1.0f, nullptr, s, m_apTex[TEX_DIGITS]);
    if (m_nState == 6 || m_nState == 7) {
        const float t = float(now - m_dwPhaseTime);
        float y = 210, sc = 2, alpha = 255;
        // The banner rises from y 270 to 210 while fading in, then drops to the counters at 462
        // and shrinks from scale 2 to 1. In phase 2 it fades into this hand's own rate, which
        // fades out again over 765 from phase 3.
        if (m_nPhase == 0) {
            y = 270 - std::min(t / 4, 60.0f);
            alpha = std::min(t / 3, 255.0f);
        } else if (m_nPhase == 1) {
            y = 210 + std::min(t * 0.390625f, 252.0f);
            sc = 2 - std::min(t * 0.0015625f, 1.0f);
        } else if (m_nPhase >= 2) {
            y = 462, sc = 1;
            alpha = m_nPhase == 2 ? 255 - std::min(t / 3, 255.0f) : 0;
            const float fade = m_nPhase == 2 ? std::min(t / 3, 255.0f) / 255.0f
                                             : std::max(0.0f, 1.0f - t / 765.0f);
            std::snprintf(s, sizeof s, "%4d", m_nTableRate);
            DrawDigitString(273, 459, fade, nullptr, "x", m_apTex[TEX_DIGITS]);
            DrawDigitString(293, 459, fade, nullptr, s, m_apTex[TEX_DIGITS]);
        }
        if (alpha > 0) {
            SetCasinoTexture(m_apTex[TEX_BANNER], ID_BASE + TEX_BANNER);
            // The texture holds one banner per hand code in rows of 40, so a full house (6) starts
            // at v 240.
            CasinoDrawCell(320, y, 120, 20, 0, 40 * m_nHand, 240, 40, 256, 512,
                           DWORD(alpha) << 24 | 0xFFFFFF, 0, sc, sc);
        }
    }
    m_Buttons.Draw(m_apTex[TEX_PARTS], ID_BASE + TEX_PARTS, 256, 256);
}

// ---- screen

namespace {
// Plain functions because SCasinoGame takes them as callbacks; they reach the table through
// g_Poker.
void StartPoker() {
    g_Poker.m_byLoopMode = 0;
    g_Poker.Init();
    g_Poker.m_nHelpPage = 0;
}
bool RunPokerState() {
    return g_Poker.Run();
}
void UpdatePoker() {
    g_Poker.Update();
}
void DrawPokerTable() {
    g_Poker.Draw();
}
void DrawPoker() {
    DrawCasinoFrame(DrawPokerTable);
}
void EndPoker() {
    g_Poker.m_byLoopMode = 0;
    g_Poker.Release();
}
} // namespace

void RunPoker() {
    RunCasinoScreen(SCasinoGame{"poker", StartPoker, RunPokerState, UpdatePoker, DrawPoker,
                                EndPoker, &g_Poker.m_byLoopMode});
}

void RebuildPokerTextures() {
    // Mode 0 is what StartPoker and EndPoker set, so nothing is loaded for a table that is not on
    // screen.
    if (g_Poker.m_byLoopMode == 0) return;
    g_Poker.LoadTextures();
    SetCursorShape(24);
}
