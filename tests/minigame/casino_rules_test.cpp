// The casino's rules on hand-picked cases: blackjack and poker hands, payouts, the shuffle, the
// roulette board and its payouts, the slot machine's pay rows and reels, and the count-up.
#include "core/game_state.h"
#include "core/input.h"
#include "core/system.h"
#include "minigame/blackjack.h"
#include "minigame/cards.h"
#include "minigame/casino.h"
#include "minigame/poker.h"
#include "minigame/roulette.h"
#include "minigame/slot.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <set>
#include <vector>

namespace {

// Card numbers: suit 0 spades, 1 diamonds, 2, 3; rank 1 ace .. 13 king.
int C(int suit, int rank) {
    // Ranks start at 1, so the cards run from C(0, 1) = 1 to C(3, 13) = 52, and C(2, 10) is 36. No
    // card has the number 0, which leaves it free for Deal to return when the deck has run out.
    return suit * 13 + rank;
}

TEST(CasinoCards, NumbersGiveSuitAndRank) {
    EXPECT_EQ(CardSuit(1), 0);
    EXPECT_EQ(CardRank(1), 1);
    EXPECT_EQ(CardRank(11), 11); // the spade jack
    EXPECT_EQ(CardSuit(14), 1);  // the diamond ace
    EXPECT_EQ(CardRank(24), 11); // the diamond jack
    // Card 52 is 3 * 13 + 13. A king sits on a multiple of 13, so dividing the number itself by 13
    // would give suit 4 here; the suit has to be counted from card - 1.
    EXPECT_EQ(CardSuit(52), 3);
    EXPECT_EQ(CardRank(52), 13);
}

TEST(CasinoCards, ShuffleIsFiftyTwoSwapsAndReproducible) {
    SCasinoDeck a, b;
    SeedRandom(777);
    a.NewDeck();
    a.Shuffle();
    // The next random number serves as a fingerprint of the generator's state after the shuffle.
    // It can match the replay below only if NewDeck and Shuffle together used up the same number
    // of draws.
    const int after = Random();
    SeedRandom(777);
    for (int i = 0; i < 52; ++i)
        RandomN(52);
    EXPECT_EQ(Random(), after) << "exactly 52 draws";
    SeedRandom(777);
    b.NewDeck();
    b.Shuffle();
    std::set<int> seen;
    bool moved = false;
    for (int i = 0; i < DECK_CARDS; ++i) {
        EXPECT_EQ(a.cards[i].card, b.cards[i].card) << i;
        seen.insert(a.cards[i].card);
        // An unshuffled deck holds card i + 1 at place i, so one card elsewhere is enough to show
        // that the shuffle did something.
        moved |= a.cards[i].card != i + 1;
    }
    // 52 different values with a minimum of 1 and a maximum of 52 mean that each card is present
    // once: the shuffle neither loses nor doubles a card.
    EXPECT_EQ(seen.size(), 52u);
    EXPECT_EQ(*seen.begin(), 1);
    EXPECT_EQ(*seen.rbegin(), 52);
    EXPECT_TRUE(moved);
    // Each place swaps with the place RandomN(52) names, in order: replay the draws.
    SeedRandom(777);
    int order[52];
    for (int i = 0; i < 52; ++i)
        order[i] = i + 1;
    // Each draw ranges over the whole deck, not just the places still to come, and the swaps work
    // on the already changed order. Narrowing the range or changing the loop's direction would
    // give another deck for the same seed.
    for (int i = 0; i < 52; ++i)
        std::swap(order[i], order[RandomN(52)]);
    for (int i = 0; i < 52; ++i)
        EXPECT_EQ(a.cards[i].card, order[i]);
}

TEST(CasinoCards, DealingStopsAtTheEndOfTheDeck) {
    SCasinoDeck d;
    // The deck is left unshuffled so that the cards come out as 1 to 52 in order.
    d.NewDeck();
    for (int i = 0; i < 52; ++i)
        EXPECT_EQ(d.Deal(), i + 1);
    // Dealing from an empty deck gives 0 and leaves next at 52, so repeated calls cannot run past
    // the end of cards.
    EXPECT_EQ(d.Deal(), 0);
    EXPECT_EQ(d.next, 52);
}

TEST(CasinoCards, TurnOverFlipsTheFaceForOddTurns) {
    SCasinoCard c;
    c.faceDown = 1;
    // The times below fit 1.1 ms a degree: 99 ms is 90 degrees and 220 ms is 200. One turn is 360
    // degrees, about 396 ms, so the call at 400 ms is the first here to find it complete.
    c.turns = 1;
    c.StartTurn(CARD_SLIDE, 1000);
    float wf;
    bool face;
    EXPECT_FALSE(c.StepTurn(1000 + 99, &wf, &face)); // 90 degrees
    // The width factor is down to one half at 90 degrees while the old face still shows; by 200
    // degrees the other face has taken over.
    EXPECT_NEAR(wf, 0.5f, 0.01f);
    EXPECT_FALSE(face);
    EXPECT_FALSE(c.StepTurn(1000 + 220, &wf, &face)); // 200 degrees: the other face
    EXPECT_TRUE(face);
    EXPECT_TRUE(c.StepTurn(1000 + 400, &wf, &face));
    EXPECT_EQ(c.faceDown, 0);
    // The motion given to StartTurn is what follows the turn. It starts at the time of the call
    // that noticed the end, 1400, and not at the moment the turn ran out.
    EXPECT_EQ(c.motion, CARD_SLIDE);
    EXPECT_EQ(c.motionStart, 1400u);
}

TEST(CasinoCards, TimelineRunsEachStepOnceAndEndsAt99) {
    SCasinoTimeline<9> tl;
    const int t[3] = {100, 200, 300}, c[3] = {1, 2, 99};
    // Three steps counted from time 0. Command 99 is the end mark: it finishes the timeline and is
    // not handed to the callback, so ran holds two entries at the end.
    tl.Set(t, c, 3, 0);
    std::vector<int> ran;
    auto exec = [&](int cmd) {
        ran.push_back(cmd);
        return true;
    };
    tl.Run(100, exec); // not yet: the time must be passed
    EXPECT_TRUE(ran.empty());
    tl.Run(101, exec);
    // No step falls between 101 and 150, so this call must run nothing; a repeated command 1 would
    // show up in the comparison below.
    tl.Run(150, exec);
    tl.Run(201, exec);
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    EXPECT_FALSE(tl.Finished());
    tl.Run(301, exec);
    EXPECT_TRUE(tl.Finished());
    EXPECT_EQ(ran.size(), 2u);
}

TEST(CasinoCards, PipTables) {
    // Ten places are enough for the fullest card. CardPips writes one position number for each pip
    // and returns how many it wrote.
    int p[10];
    EXPECT_EQ(CardPips(2, p), 2);
    EXPECT_EQ(CardPips(9, p), 9);
    EXPECT_EQ(p[0], 1);
    EXPECT_EQ(p[8], 15);
    EXPECT_EQ(CardPips(10, p), 10);
    EXPECT_EQ(p[9], 17);
    // The ace gets no entries from the pip table, so a caller cannot take the count to be the
    // rank.
    EXPECT_EQ(CardPips(1, p), 0);
    float dx, dy;
    PipOffset(4, &dx, &dy);
    // Position 4 lies 50.1 units from the centre at 20 degrees off the vertical, so dx is about
    // 17.1. Screen y grows downwards, hence the negative dy.
    EXPECT_NEAR(dx, 50.1f * std::sin(20 * 3.14159265f / 180), 1e-3);
    EXPECT_LT(dy, 0); // up
}

// ---- blackjack

struct SJudgeCase {
    std::vector<int> player, dealer;
    int result;
    const char* what;
};

TEST(Blackjack, JudgeHandInItsPriorityOrder) {
    // The same numbers as C(0, 1), C(0, 11), C(1, 1) and C(1, 11). Ace and jack of spades make the
    // pure blackjack, and the same pair in diamonds the queenjack.
    const int SA = 1, SJ = 11, DA = 14, DJ = 24;
    // Several rows satisfy more than one rule, and the expected result shows which is tested
    // first. The seven-card bust totals 10 + 10 + 5 + 4 = 29 even with its aces at 1, so bust
    // comes before the card count. The seven-card hand of 17 still beats a dealer's 21, so the
    // card count comes before the comparison of values.
    const std::vector<SJudgeCase> cases = {
        {{C(2, 10), C(3, 10), C(2, 5)}, {C(3, 2), C(2, 3)}, BJ_BUST, "bust"},
        {{C(2, 10), C(3, 10), C(2, 5), C(0, 1), C(1, 1), C(2, 1), C(3, 1)},
         {C(3, 2)},
         BJ_BUST,
         "bust before seven cards"},
        {{C(0, 2), C(1, 2), C(2, 2), C(3, 2), C(0, 3), C(1, 3), C(2, 3)},
         {C(0, 10), C(0, 1)},
         BJ_7CARD,
         "seven cards beat a dealer's blackjack"},
        {{C(0, 2), C(1, 2), C(2, 2), C(3, 2), C(0, 3), C(1, 3)},
         {C(0, 10), C(0, 9)},
         BJ_6CARD,
         "six cards"},
        {{C(0, 7), C(1, 7), C(2, 7)}, {C(0, 10), C(0, 1)}, BJ_777, "7-7-7"},
        {{SA, SJ}, {DA, DJ}, BJ_PURE, "pure blackjack beats anything"},
        {{SJ, SA}, {C(2, 10), C(2, 1)}, BJ_PURE, "either order"},
        {{DA, DJ}, {SA, SJ}, BJ_LOSE, "queenjack loses to a pure one"},
        {{DA, DJ}, {C(2, 10), C(2, 1)}, BJ_QUEENJACK, "queenjack"},
        {{C(2, 1), C(2, 13)}, {DJ, DA}, BJ_LOSE, "plain blackjack against queenjack"},
        {{C(2, 1), C(2, 13)}, {C(3, 12), C(3, 1)}, BJ_PUSH, "two plain blackjacks"},
        {{C(2, 1), C(2, 13)}, {C(3, 10), C(3, 9)}, BJ_BLACKJACK, "blackjack"},
        {{C(2, 10), C(3, 5), C(2, 6)}, {C(3, 1), C(3, 10)}, BJ_LOSE, "21 in three vs blackjack"},
        {{C(2, 10), C(3, 8)}, {C(3, 10), C(2, 8)}, BJ_PUSH, "push"},
        {{C(2, 10), C(3, 8)}, {C(3, 10), C(2, 7)}, BJ_WIN, "higher"},
        {{C(2, 10), C(3, 8)}, {C(3, 10), C(2, 6), C(2, 9)}, BJ_WIN, "dealer busts"},
        {{C(2, 10), C(3, 7)}, {C(3, 10), C(2, 8)}, BJ_LOSE, "lower"},
        {{C(2, 1), C(3, 6)}, {C(3, 10), C(2, 6)}, BJ_WIN, "a soft 17 beats 16"},
    };
    for (const SJudgeCase& k : cases)
        EXPECT_EQ(
            JudgeHand(k.player.data(), int(k.player.size()), k.dealer.data(), int(k.dealer.size())),
            k.result)
            << k.what;
}

TEST(Blackjack, ValuesCountAcesAsElevenWhileTheyFit) {
    // The ace and the 6 give 11 + 6 = 17. Of four aces only one can be 11: 11 + 1 + 1 + 1 = 14.
    // The courts count 10 each, and the total of 30 is returned as it is, not cut at 21.
    const int soft17[2] = {C(0, 1), C(1, 6)}, aces[4] = {1, 14, 27, 40};
    const int courts[3] = {C(0, 11), C(1, 12), C(2, 13)};
    EXPECT_EQ(BlackjackValue(soft17, 2), 17);
    EXPECT_EQ(BlackjackValue(aces, 4), 14);
    EXPECT_EQ(BlackjackValue(courts, 3), 30);
    EXPECT_FALSE(DealerDraws(17, 2)) << "soft 17 stands";
    // The arguments are the hand's value and its number of cards. The dealer draws on 16 but not
    // on 17, and seven cards end the drawing whatever the value, as with 12 below.
    EXPECT_TRUE(DealerDraws(16, 6));
    EXPECT_FALSE(DealerDraws(12, 7)) << "no eighth place";
}

TEST(Blackjack, PayoutsPerResultAndCapped) {
    // Each row is result, bet and net change, so the stake is not part of the amount: a plain win
    // on 10 is +10 and a push 0. Seven cards pay 249 times the bet; on 5000 that would be 1245000,
    // which is cut to 999999.
    const int rows[][3] = {{BJ_WIN, 10, 10},     {BJ_BLACKJACK, 10, 20},  {BJ_QUEENJACK, 10, 90},
                           {BJ_PURE, 10, 490},   {BJ_777, 10, 990},       {BJ_6CARD, 10, 1190},
                           {BJ_7CARD, 10, 2490}, {BJ_LOSE, 10, -10},      {BJ_BUST, 10, -10},
                           {BJ_PUSH, 10, 0},     {BJ_7CARD, 5000, 999999}};
    for (const auto& r : rows)
        EXPECT_EQ(GetBlackjackPayout(r[0], r[1]), r[2]) << r[0];
    // The half that comes back is rounded down, so the player bears the odd medal: a bet of 5
    // loses 3, and a bet of 1 is lost whole.
    EXPECT_EQ(SurrenderNet(5), -3) << "2 of 5 come back";
    EXPECT_EQ(SurrenderNet(4), -2);
    EXPECT_EQ(SurrenderNet(1), -1);
}

// ---- poker

struct SPokerCase {
    int cards[5];
    int hand;
    const char* what;
};

TEST(Poker, JudgePokerHandOverHandPickedHands) {
    // The ace has rank 1 but ends a straight at either side: A-2-3-4-5 and 10-J-Q-K-A both count,
    // while J-Q-K-A-2 does not wrap round. The 9-K row shows that a high straight flush without
    // the ace is not a royal one.
    const SPokerCase cases[] = {
        {{C(0, 10), C(0, 11), C(0, 12), C(0, 13), C(0, 1)}, PH_ROYAL_FLUSH, "royal"},
        {{C(1, 1), C(1, 13), C(1, 12), C(1, 11), C(1, 10)}, PH_ROYAL_FLUSH, "royal, any order"},
        {{C(2, 1), C(2, 2), C(2, 3), C(2, 4), C(2, 5)}, PH_STRAIGHT_FLUSH, "A-5 straight flush"},
        {{C(3, 9), C(3, 10), C(3, 11), C(3, 12), C(3, 13)}, PH_STRAIGHT_FLUSH, "9-K"},
        {{C(0, 4), C(1, 4), C(2, 4), C(3, 4), C(0, 9)}, PH_FOUR, "four"},
        {{C(0, 3), C(1, 3), C(2, 3), C(0, 12), C(1, 12)}, PH_FULL_HOUSE, "three first"},
        {{C(0, 3), C(1, 3), C(2, 12), C(0, 12), C(1, 12)}, PH_FULL_HOUSE, "pair first"},
        {{C(1, 2), C(1, 7), C(1, 9), C(1, 11), C(1, 13)}, PH_FLUSH, "flush"},
        {{C(0, 1), C(1, 2), C(2, 3), C(3, 4), C(0, 5)}, PH_STRAIGHT, "A-2-3-4-5"},
        {{C(0, 10), C(1, 11), C(2, 12), C(3, 13), C(0, 1)}, PH_STRAIGHT, "10-J-Q-K-A"},
        {{C(0, 11), C(1, 12), C(2, 13), C(3, 1), C(0, 2)}, PH_NO_PAIR, "J-Q-K-A-2 is none"},
        {{C(0, 6), C(1, 7), C(2, 8), C(3, 9), C(0, 10)}, PH_STRAIGHT, "6-10"},
        {{C(0, 8), C(1, 8), C(2, 8), C(3, 1), C(0, 2)}, PH_THREE, "three"},
        {{C(0, 8), C(1, 8), C(2, 5), C(3, 5), C(0, 2)}, PH_TWO_PAIR, "two pair"},
        {{C(0, 1), C(1, 1), C(2, 5), C(3, 6), C(0, 2)}, PH_PAIR, "pair of aces"},
        {{C(0, 1), C(1, 3), C(2, 5), C(3, 7), C(0, 9)}, PH_NO_PAIR, "nothing"},
    };
    for (const SPokerCase& k : cases)
        EXPECT_EQ(JudgePokerHand(k.cards), k.hand) << k.what;
}

TEST(Poker, RateMultipliesAcrossHandsUpTo9999) {
    // The rate starts at 1 and each hand multiplies it: a pair makes 1 * 2 = 2, then a flush 2 *
    // 10 = 20, and the payout is the bet times that rate.
    int rate = NextPokerRate(1, PH_PAIR);
    EXPECT_EQ(rate, 2);
    rate = NextPokerRate(rate, PH_FLUSH);
    EXPECT_EQ(rate * 10, 200) << "bet 10: pair then flush pays 200";
    // A hand without a pair multiplies by nothing and sets the rate to 0, so whatever was built up
    // before is lost.
    EXPECT_EQ(NextPokerRate(rate, PH_NO_PAIR), 0);
    int r = 1;
    // Repeated royal flushes drive the product past the limit, where it must stay at the maximum.
    for (int i = 0; i < 5; ++i)
        r = NextPokerRate(r, PH_ROYAL_FLUSH);
    EXPECT_EQ(r, POKER_RATE_MAX);
}

// ---- roulette

uint64_t Pockets(std::initializer_list<int> ns) {
    // Bit n stands for pocket n, and bit 37 for the 00. The 1 is widened before the shift because
    // pockets from 32 up would not fit a 32-bit int.
    uint64_t m = 0;
    for (int n : ns)
        m |= uint64_t(1) << n;
    return m;
}

TEST(Roulette, BoardMasksAndKinds) {
    // The 38 low bits, pockets 0 to 37. The kind below is read from the full mask, but pockets are
    // compared under this one, so bits above 37 do not affect the comparison.
    const uint64_t low = (uint64_t(1) << 38) - 1;
    struct SCell {
        // The kind is a code and not a number of pockets: kind 4 covers six pockets and kind 5
        // four. Kinds 3 and 14 both cover three, the rows of kind 14 being those that touch 0 or
        // 00.
        int col, row, kind;
        uint64_t pockets;
    } cells[] = {
        {8, 3, 1, Pockets({14})},
        {13, 3, 2, Pockets({20, 23})},
        {8, 0, 3, Pockets({13, 14, 15})},
        {9, 0, 4, Pockets({13, 14, 15, 16, 17, 18})},
        {11, 2, 5, Pockets({17, 18, 20, 21})},
        {24, 1, 6, Pockets({2, 5, 8, 11, 14, 17, 20, 23, 26, 29, 32, 35})},
        {1, 6, 7, Pockets({13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24})},
        {23, 0, 15, Pockets({0, 37, 1, 2, 3})},
        {23, 2, 14, Pockets({2, 3, 37})},
        {23, 4, 14, Pockets({0, 1, 2})},
        {25, 0, 1, Pockets({37})},
        {25, 1, 2, Pockets({0, 37})},
        {25, 2, 1, Pockets({0})},
        {22, 1, 1, Pockets({36})},
        {0, 5, 1, Pockets({1})},
        {0, 4, 2, Pockets({1, 2})},
    };
    for (const SCell& c : cells) {
        const uint64_t m = RouletteCellMask(c.col, c.row);
        EXPECT_EQ(RouletteCellKind(m), c.kind) << c.col << "," << c.row;
        EXPECT_EQ(m & low, c.pockets) << c.col << "," << c.row;
    }
    // RED, BLACK, EVEN, ODD and the halves never hold 0 or 00.
    for (int col = 0; col < 6; ++col) {
        const uint64_t m = RouletteCellMask(col, 7);
        EXPECT_EQ(__builtin_popcountll(m & low), 18) << col;
        EXPECT_FALSE(m & Pockets({0, 37})) << col;
    }
    // A column and row with no cell give an empty mask, so callers can tell a gap in the board
    // from a bet.
    EXPECT_EQ(RouletteCellMask(3, 6), 0u);
    EXPECT_EQ(RouletteCellMask(24, 3), 0u);
}

TEST(Roulette, CellsUnderThePointerAndNearest) {
    // Start values that no cell has, so a call that fails to write its outputs shows up.
    int col = -9, row = -9;
    EXPECT_TRUE(RouletteCellAt(69, 25, &col, &row));
    EXPECT_EQ(col, 0);
    EXPECT_EQ(row, 1);
    // Positions count from the board's own origin, so a cell above it has a negative y.
    EXPECT_TRUE(RouletteCellAt(60, -12, &col, &row)) << "left and top edges are inside";
    EXPECT_EQ(col, 0);
    EXPECT_EQ(row, 0);
    EXPECT_TRUE(RouletteCellAt(126, 250, &col, &row));
    EXPECT_EQ(col, 0);
    EXPECT_EQ(row, 7);
    // A miss returns false but still writes the nearest cell, so the return value must be checked
    // before the column and row are taken as a hit.
    EXPECT_FALSE(RouletteCellAt(600, 400, &col, &row));
    EXPECT_EQ(col, 5) << "19-36 is the nearest";
    EXPECT_EQ(row, 7);
}

TEST(Roulette, KeyboardCursorMoves) {
    // The codes are 0 left, 2 up, 4 right and 6 down. The buttons RL_START, RL_CLEAR and RL_QUIT
    // take the column's place with row 0. The first four rows walk left from column 0 through the
    // zeros and the column bets to column 22, so the cursor goes round the board instead of
    // stopping at its edge.
    struct SMove {
        int col, row, code, toCol, toRow;
    } moves[] = {
        {0, 3, 0, 23, 3},        {23, 3, 0, 25, 1},       {25, 1, 0, 24, 1},
        {24, 1, 0, 22, 3},       {22, 4, 4, 24, 2},       {25, 2, 4, 23, 5},
        {23, 4, 4, 0, 4},        {0, 6, 0, RL_CLEAR, 0},  {2, 6, 4, RL_CLEAR, 0},
        {5, 7, 4, RL_QUIT, 0},   {4, 0, 2, RL_START, 0},  {25, 0, 2, 23, 0},
        {1, 6, 2, 11, 5},        {3, 7, 2, 1, 6},         {9, 5, 6, 1, 6},
        {2, 6, 6, 4, 7},         {5, 7, 6, 21, 0},        {23, 5, 6, RL_CLEAR, 0},
        {RL_START, 0, 6, 25, 0}, {RL_CLEAR, 0, 2, 25, 2}, {RL_QUIT, 0, 6, RL_START, 0},
    };
    for (const SMove& m : moves) {
        // RouletteMoveCursor changes the position in place, so it works on copies and the row
        // keeps its start for the messages.
        int c = m.col, r = m.row;
        RouletteMoveCursor(m.code, &c, &r);
        EXPECT_EQ(c, m.toCol) << m.col << "," << m.row << " by " << m.code;
        EXPECT_EQ(r, m.toRow) << m.col << "," << m.row << " by " << m.code;
    }
}

class RouletteTable : public ::testing::Test {
  protected:
    // The table and the game state are globals that outlive each test. The bets a former test left
    // are dropped without a refund, so every test begins with an empty board and 500 medals.
    void SetUp() override {
        g_GameState.dwMedals = 500;
        g_Roulette.ClearBets(false);
    }
    CRouletteTable& t = g_Roulette;
};

TEST_F(RouletteTable, PayoutsPerKindIncludeTheStake) {
    // The stake was taken from the medals when the bet was placed, so the total holds it too: a
    // single number returns 36 for 1. The last rows show that 0 and 00 lose the bets of row 7.
    struct SBet {
        int col, row, pocket, total;
    } bets[] = {
        {25, 0, 37, 36}, {13, 3, 23, 18}, {8, 0, 15, 12}, {9, 0, 18, 6},  {11, 2, 21, 9},
        {24, 0, 36, 3},  {2, 6, 25, 3},   {0, 7, 18, 2},  {5, 7, 19, 2},  {1, 7, 36, 2},
        {4, 7, 35, 2},   {2, 7, 36, 2},   {3, 7, 35, 2},  {23, 3, 0, 12}, {23, 0, 37, 7},
        {2, 7, 0, 0},    {2, 7, 37, 0},   {1, 7, 0, 0},   {0, 7, 37, 0},
    };
    for (const SBet& b : bets) {
        t.ClearBets(false);
        ASSERT_TRUE(t.PlaceMedal(b.col, b.row));
        EXPECT_EQ(t.CollectWins(b.pocket), b.total) << b.col << "," << b.row << " on " << b.pocket;
    }
    t.ClearBets(false);
    // 14 is red, so both bets win: three medals at 2 times and one at 36 make 42. m_nPayouts
    // counts the winning cells, 2, and not the four medals on them.
    for (int i = 0; i < 3; ++i)
        t.PlaceMedal(2, 7); // RED
    t.PlaceMedal(8, 3);     // 14
    EXPECT_EQ(t.CollectWins(14), 3 * 2 + 36);
    EXPECT_EQ(t.m_nPayouts, 2);
}

TEST_F(RouletteTable, BetLimitsAndRefunds) {
    // Ten cells with one medal each use up all the places. CanBet names the reason for a refusal:
    // 1 for a full cell, 2 for no free place, 3 for no medals left.
    for (int c = 0; c < 10; ++c)
        ASSERT_TRUE(t.PlaceMedal(2 * c, 1));
    EXPECT_EQ(t.CanBet(1, 1), 2) << "an eleventh place";
    EXPECT_FALSE(t.PlaceMedal(1, 1));
    // Adding to a cell that already has a bet needs no new place, so nine more go on and bring it
    // to ten. With the other nine cells that makes 19 medals paid; the two refused ones cost
    // nothing.
    for (int i = 0; i < 9; ++i)
        EXPECT_TRUE(t.PlaceMedal(0, 1));
    EXPECT_EQ(t.CanBet(0, 1), 1);
    EXPECT_FALSE(t.PlaceMedal(0, 1)) << "ten on a cell at most";
    EXPECT_EQ(g_GameState.dwMedals, 500u - 19);
    EXPECT_TRUE(t.TakeMedal(0, 1));
    EXPECT_EQ(g_GameState.dwMedals, 500u - 18);
    // Clearing with true pays back the 18 medals still on the board. With the board empty, the
    // refusal below can come only from having no medals.
    t.ClearBets(true);
    EXPECT_EQ(g_GameState.dwMedals, 500u);
    g_GameState.dwMedals = 0;
    EXPECT_EQ(t.CanBet(0, 1), 3);
    EXPECT_FALSE(t.PlaceMedal(0, 1));
    EXPECT_EQ(g_GameState.dwMedals, 0u);
}

TEST_F(RouletteTable, MedalCounterStaysWithinItsRange) {
    g_GameState.dwMedals = 999990;
    t.AddMedals(36 * 10);
    EXPECT_EQ(g_GameState.dwMedals, 999999u);
    // The counter is unsigned, so 3 - 10 would wrap to a huge number if the result were not held
    // at 0.
    g_GameState.dwMedals = 3;
    t.AddMedals(-10);
    EXPECT_EQ(g_GameState.dwMedals, 0u);
}

TEST_F(RouletteTable, WheelSettlesTheBallInAPocket) {
    SeedRandom(4242);
    // The wheel is reset before the spin so that nothing a former test left in the shared table
    // takes part. The fixed seed makes the run repeatable.
    t.ResetWheel();
    t.StartSpin();
    EXPECT_GE(t.m_fWheelSpeed, 625.0f);
    EXPECT_GE(t.m_fBallSpeed, 400 * 2.909f);
    int status = -9, frames = 0;
    // At 0.016 s a step this allows about 115 seconds. A ball that does not settle then fails the
    // test instead of hanging it; the status stays negative while no pocket is decided.
    for (; frames < 60 * 120; ++frames) {
        t.StepWheel(0.016f);
        EXPECT_GE(t.m_fRadius, 188.0f);
        EXPECT_LE(t.m_fRadius, 238.0f);
        t.GetPocket(&status);
        if (status >= 0) break;
    }
    EXPECT_GE(status, 0) << "the ball comes to rest";
    float f;
    RoulettePocketIndex(t.m_fBallAngle, &f);
    // f is the ball's place within its pocket, from one edge to the other. At rest it must lie
    // well inside, so that the pocket cannot be in doubt.
    EXPECT_GT(f, 0.2f);
    EXPECT_LT(f, 0.8f);
}

TEST(Roulette, PocketIndexFollowsTheBallAngle) {
    float f;
    EXPECT_EQ(RoulettePocketIndex(-90.0f + 0.0f, &f), 0);
    // A pocket is 360 / 38, about 9.47 degrees wide. Index 0 begins at 270 degrees, the same as
    // -90, and the index grows as the angle falls: one and a half pockets back is the middle of
    // index 1.
    EXPECT_EQ(RoulettePocketIndex(270.0f - 360.0f / 38 * 1.5f, &f), 1);
    EXPECT_NEAR(f, 0.5f, 1e-3);
    // The index is a place on the wheel; this table turns it into the pocket's number, with 37 for
    // the 00.
    EXPECT_EQ(g_anRouletteWheel[19], 37) << "00 between 27 and 1";
}

// ---- slot machine

TEST(Slot, PayRowsFirstMatchWins) {
    // Each row is three symbols and the pay row expected, -1 for none. The order matters: 0, 0, 0
    // also starts like rows 7 and 8 but must give row 6. A 0 pays from the first reel on, so 3, 0,
    // 0 gives nothing.
    const int rows[][4] = {{5, 5, 5, 0}, {4, 4, 4, 1},  {3, 3, 3, 2}, {2, 2, 2, 3},
                           {1, 1, 1, 4}, {4, 4, 2, 5},  {0, 0, 0, 6}, {0, 0, 5, 7},
                           {0, 3, 3, 8}, {3, 0, 0, -1}, {4, 3, 4, -1}};
    for (const auto& r : rows)
        EXPECT_EQ(SlotPayRow(r[0], r[1], r[2]), r[3]) << r[0] << r[1] << r[2];
    EXPECT_EQ(g_aSlotPay[5].value, 8);
    EXPECT_EQ(g_aSlotPay[1].value, 50);
}

TEST(Slot, MachineValueIsClampedToASaneRange) {
    EXPECT_EQ(ClampSlotValue(0), 1);
    EXPECT_EQ(ClampSlotValue(-40), 1);
    EXPECT_EQ(ClampSlotValue(25), 25);
    EXPECT_EQ(ClampSlotValue(0x7FFFFFFF), SLOT_VALUE_MAX);
    // Even a hundred times the largest machine value must fit the medal counter's 999999. The
    // product is taken in 64 bits so that it cannot overflow in the check itself.
    EXPECT_LE((long long)SLOT_VALUE_MAX * 100, 999999);
}

TEST(Slot, VisitsTakeThreeDistinctStrips) {
    // One seed could give three different strips by luck, so many are tried.
    for (DWORD seed = 1; seed < 400; ++seed) {
        SeedRandom(seed);
        int s[3];
        PickSlotStrips(s);
        EXPECT_NE(s[0], s[1]) << seed;
        EXPECT_NE(s[0], s[2]) << seed;
        EXPECT_NE(s[1], s[2]) << seed;
        for (int k : s) {
            EXPECT_GE(k, 0);
            EXPECT_LT(k, SLOT_STRIPS);
        }
    }
}

TEST(Slot, EachStopSpeedsTheOtherReelsByTenPercent) {
    CSlotMachine& m = g_SlotMachine;
    for (SSlotReel& r : m.m_aReel)
        for (int i = 0; i < 4; ++i)
            r.pos[i] = WORD(i);
    // The reels start at time 0, with positions 0 to 3 set above. A step is due at 105 ms and
    // moves all four positions on by one.
    m.StartReels(0);
    m.m_aReel[0].Step(104);
    EXPECT_EQ(m.m_aReel[0].pos[0], 0) << "not yet 105 ms";
    m.m_aReel[0].Step(105);
    EXPECT_EQ(m.m_aReel[0].pos[0], 1);
    EXPECT_EQ(m.m_aReel[0].pos[3], 4);
    m.StopReel(0);
    EXPECT_FLOAT_EQ(m.m_aReel[0].speed, 1.0f);
    // speed scales the time a step takes, so a smaller value turns faster: 105 * 0.9 = 94.5 ms.
    // The second stop multiplies again, giving 105 * 0.81 = 85.05 ms, while a reel already
    // stopping keeps its speed.
    EXPECT_FLOAT_EQ(m.m_aReel[1].speed * SLOT_STEP_MS, 94.5f);
    m.StopReel(1);
    EXPECT_NEAR(m.m_aReel[2].speed * SLOT_STEP_MS, 85.05f, 1e-3);
    m.StopReel(1); // a stopping reel no longer reacts
    EXPECT_NEAR(m.m_aReel[2].speed * SLOT_STEP_MS, 85.05f, 1e-3);
    // The stopping reel still finishes the step due at 210, 105 ms after the last, and so rests on
    // a whole symbol at position 2. Later steps must leave it there.
    m.m_aReel[0].Step(210);
    EXPECT_EQ(m.m_aReel[0].state, 0) << "a stopping reel stops at its next step";
    for (int i = 0; i < 5; ++i)
        m.m_aReel[0].Step(500);
    EXPECT_EQ(m.m_aReel[0].pos[0], 2);
}

TEST(Slot, OnlyTheLinesBetAreJudged) {
    CSlotMachine& m = g_SlotMachine;
    // reel 1's top and bottom symbols 0; its middle 3 (lines 1 and 2 pay nothing but line 2 top)
    const WORD strip[14] = {0, 3, 0, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3};
    for (SSlotReel& r : m.m_aReel) {
        for (int i = 0; i < 14; ++i)
            r.strip[i] = 3;
        for (int i = 0; i < 4; ++i)
            r.pos[i] = WORD(i);
        r.state = 0;
    }
    for (int i = 0; i < 14; ++i)
        m.m_aReel[0].strip[i] = strip[i];
    m.m_aReel[1].strip[1] = 1; // breaks three 3s on the middle line
    m.m_nValue = 7;
    EXPECT_EQ(m.CheckLine(1), -1);
    EXPECT_EQ(m.CheckLine(2), 8) << "a lone 0 on reel 1 pays";
    EXPECT_EQ(m.CheckLine(3), 8);
    EXPECT_EQ(m.CheckLine(4), 8);
    // The judging is set up by hand: m_nLines is how many lines were bet, m_nLine the one to start
    // from, and state 3 the one JudgeLines is called in.
    m.m_nLines = 1;
    m.m_nLine = 1;
    m.m_nWin = 0;
    m.m_nState = 3;
    m.JudgeLines();
    EXPECT_EQ(m.m_nState, 4);
    EXPECT_EQ(m.m_nWinRow, -1) << "one line bet: only the middle line";
    EXPECT_EQ(m.m_nWin, 0);
    m.m_nLines = 2;
    m.m_nLine = 1;
    m.m_nState = 3;
    m.JudgeLines();
    EXPECT_EQ(m.m_nWinRow, 8);
    EXPECT_EQ(m.m_nLine, 2);
    EXPECT_EQ(m.m_nWin, 7) << "value 1 × machine value 7";
}

// ---- shared pieces

TEST(Casino, CountUpSteps) {
    // The amounts fit 0.15 a millisecond, rounded down but at least 1 for a step above 0: 33.3 ms
    // moves 4 and 100 ms moves 15. What is added to target is taken from rest, so 100 - 1 - 4
    // leaves 95.
    int target = 0, rest = 100;
    EXPECT_FALSE(CasinoCountUp(&target, &rest, 0.0f));
    EXPECT_EQ(target, 0) << "a step of 0 moves nothing";
    EXPECT_TRUE(CasinoCountUp(&target, &rest, 1.0f));
    EXPECT_EQ(target, 1) << "at least 1";
    EXPECT_TRUE(CasinoCountUp(&target, &rest, 33.3f));
    EXPECT_EQ(target, 1 + 4);
    EXPECT_EQ(rest, 95);
    // The step of 4 is larger than the 3 left, so the count takes just the rest and ends at 5 + 3
    // = 8 without overshooting.
    rest = 3;
    EXPECT_FALSE(CasinoCountUp(&target, &rest, 33.3f)) << "the rest moves at once, silently";
    EXPECT_EQ(target, 8);
    EXPECT_EQ(rest, 0);
    target = 50, rest = -20;
    CasinoCountUp(&target, &rest, 100.0f);
    EXPECT_EQ(target, 50 - 15) << "a negative remainder counts down";
    // 1000 ms would add 150 and pass the counter's limit, so the target is held at 999999.
    target = 999990, rest = 500;
    CasinoCountUp(&target, &rest, 1000.0f);
    EXPECT_EQ(target, 999999);
}

TEST(Casino, DirectionCodesAndMoves) {
    const DWORD U = BTN_UP, D = BTN_DOWN, R = BTN_RIGHT, L = BTN_LEFT;
    const struct {
        // Opposite directions cancel out, so up, down and right together count as right, and code
        // 8 means no direction. Where up or down is pressed with a sideways button, the vertical
        // one wins. Up is a step forward for the slot machine but a step back for the cards.
        DWORD p;
        int code, slot, card;
    } rows[] = {{L, 0, -1, -1},       {U, 2, 1, -1},    {U | L, 2, 1, -1},       {R, 4, 1, 1},
                {U | D | R, 4, 1, 1}, {D, 6, -1, 1},    {D | R, 6, -1, 1},       {0, 8, 0, 0},
                {U | D, 8, 0, 0},     {L | R, 8, 0, 0}, {U | D | L | R, 8, 0, 0}};
    for (const auto& r : rows) {
        EXPECT_EQ(CasinoDirectionCode(r.p), r.code) << r.p;
        EXPECT_EQ(SlotDirectionMove(r.code), r.slot) << r.p;
        EXPECT_EQ(CardDirectionMove(r.code), r.card) << r.p;
    }
}

TEST(Casino, DigitGlyphsOfTheStrip) {
    int w;
    EXPECT_EQ(DigitGlyph('0', &w), 0);
    EXPECT_EQ(w, 17);
    // The result is the glyph's left edge in the strip and w its width, which differs from glyph
    // to glyph. A character the strip lacks gives -1, since 0 is the valid place of the digit 0.
    EXPECT_EQ(DigitGlyph('7', &w), 119);
    EXPECT_EQ(w, 18);
    EXPECT_EQ(DigitGlyph(')', &w), 221);
    EXPECT_EQ(w, 12);
    EXPECT_EQ(DigitGlyph(' ', &w), -1);
}

TEST(Casino, MedalsStayWithinTheirRange) {
    g_GameState.dwMedals = 999000;
    CasinoAddMedals(5000);
    EXPECT_EQ(g_GameState.dwMedals, 999999u);
    // A loss larger than the holding must end at 0; the unsigned counter would otherwise wrap
    // round.
    CasinoAddMedals(-2000000);
    EXPECT_EQ(g_GameState.dwMedals, 0u);
}

} // namespace
