/*
 * Runs a casino roulette table. Bets are medals on a grid of board cells, and RouletteCellMask
 * turns a cell into a bit set of winning numbers plus a bet kind, which the drawing, hit-testing
 * and payout code all build on. Run is a state machine called repeatedly: menu, betting, spin,
 * result, payout, then another round or goodbye. Draw also advances the wheel physics through
 * StepWheel, so a spin progresses only while frames are drawn, and Run reads the ball's state to
 * decide when to move on. Medals leave the player's count when placed, so each exit path must
 * either refund them or settle the round.
 */
#include "minigame/roulette.h"
#include "core/debug_log.h"
#include "core/frame_timer.h"
#include "core/game_state.h"
#include "core/globals.h"
#include "core/input.h"
#include "core/mouse_cursor.h"
#include "core/sound_effect.h"
#include "core/system.h"
#include "menu/question.h"
#include "ui/message_window.h"
#include "ui/screen_fade.h"
#include "ui/window_surface.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

CRouletteTable g_Roulette;

// Numbers in the order of the pockets round the wheel, indexed by the result of
// RoulettePocketIndex. The entry 37 stands for the double zero, which keeps every result usable as
// a bit number in a cell mask.
const int g_anRouletteWheel[RL_POCKETS] = {0,  2,  14, 35, 23, 4,  16, 33, 21, 6,  18, 31, 19,
                                           8,  12, 29, 25, 10, 27, 37, 1,  13, 36, 24, 3,  15,
                                           34, 22, 5,  17, 32, 20, 7,  11, 30, 26, 9,  28};
// Medals returned per medal staked, indexed by bet kind. The stake is already gone from the
// player's count, so these rates include it: an even-money bet has 2, not 1. Kind 0 belongs to no
// cell.
const int g_anRouletteRate[16] = {0, 36, 18, 12, 6, 9, 3, 3, 2, 2, 2, 2, 2, 2, 12, 7};

namespace {

constexpr float PI = 3.14159265f;
const char* const DEALER = "ディーラー";

// The 64-bit one is needed because pocket numbers reach 37, which would overflow a 32-bit shift.
uint64_t Bit(int n) {
    return uint64_t(1) << n;
}
uint64_t Kind(int k) {
    return uint64_t(k) << RL_KIND_SHIFT;
}
// Number at a board row (1, 3, 5) of board column 2(n - 1).
int NumberAt(int col, int row) {
    // Two board columns make one column of three numbers, as the odd columns are the lines between
    // them. Column 8 gives n = 5, so rows 1, 3 and 5 hold 15, 14 and 13.
    const int n = col / 2 + 1;
    return row == 1 ? 3 * n : row == 3 ? 3 * n - 1 : 3 * n - 2;
}
uint64_t Street(int n) {
    return Bit(3 * n) | Bit(3 * n - 1) | Bit(3 * n - 2);
}

DWORD Now() {
    return g_FrameTimer.m_dwNow;
}
void Sound(int n) {
    SoundEffectPlay(n, 1, 0, 0, 0);
}

// Writable arrays, because the window layout is handed char pointers. A row holds 16 bytes with
// the terminator, and five Japanese characters in UTF-8 already take 15 of them, so a longer label
// needs a wider array.
char s_aMenu[5][16] = {"始める", "終わる", "説明を聞く", "はい", "いいえ"};
char* s_apMenu[3] = {s_aMenu[0], s_aMenu[1], s_aMenu[2]};
char* s_apYesNo[2] = {s_aMenu[3], s_aMenu[4]};

const char* const kHelp[17] = {
    "０,００,"
    "１～３６までの数字の書いてあるルーレットに玉を転がして\n止まる場所の数字を予想するギャンブルで"
    "す。",
    "１つの数字に賭ける時は、その数字の真上にメダルを置きます。\nこの場合、倍率は３６倍です。",
    "２つの数字に賭けます。\nこの場合、２０と２３に賭けています。倍率は１８倍です。",
    "３つの数字（ストリート）に賭けます。\nこの場合、１３,１４,"
    "１５に賭けています。倍率は１２倍です。",
    "２列で６つの数字（ライン）に賭けます。",
    "この場合、１３,１４,１５,１６,１７,１８に賭けています。\n倍率は６倍です。",
    "４つの数字（コーナー）に賭けます。\nこの場合、１７,１８,２０,"
    "２１に賭けています。倍率は９倍です。",
    "縦１行（コラム）に賭けます。",
    "この場合、２,５,８,……,３２,３５に賭けています。倍率は３倍です。",
    "１ｓｔ１２、２ｎｄ１２、３ｒｄ１２にメダルを置くと、それぞれ\n１～１２、１３～２４、２５～３６"
    "に賭けることになります。\n倍率は３倍です。",
    "１－１８と、１９－３６は、それぞれ１～１８、１９～３６に賭けます。\n倍率は２倍です。",
    "ＥＶＥＮは偶数のことです。偶数に賭けます。\n倍率は２倍です。",
    "ＯＤＤは奇数のことです。奇数に賭けます。\n倍率は２倍です。",
    "ＲＥＤとＢＬＡＣＫは数字ではなく、赤か黒か、色に賭けます。\n倍率は２倍です。",
    "当たる確率の低い賭け方ほど倍率はあがります。",
    "メダルは、１０枚ずつ、最大で１０ヶ所に置くことができます。\n色々な賭け方を試してください。",
    "メダルを置いて左上のスタートを選ぶと、\nルーレット開始です。",
};
// Messages of the help: first page, page count, example cell.
struct SHelpMsg {
    int first, pages, col, row;
};
// Pages are consecutive entries of kHelp. {4, 2, 9, 0} shows texts 4 and 5 and highlights column
// 9, row 0, whose mask is the six numbers 13 to 18 named in the text. A cell of -1 means no
// highlight. Adding a message also means changing the count of 14 used in ShowHelp.
const SHelpMsg kHelpMsg[14] = {{0, 1, -1, -1},  {1, 1, 8, 3},   {2, 1, 13, 3}, {3, 1, 8, 0},
                               {4, 2, 9, 0},    {6, 1, 11, 2},  {7, 2, 24, 1}, {9, 1, 1, 6},
                               {10, 1, 0, 7},   {11, 1, 1, 7},  {12, 1, 4, 7}, {13, 1, 2, 7},
                               {14, 2, -1, -1}, {16, 1, -1, -1}};

// Clear and quit buttons relative to the board origin (left, top, width, height).
constexpr int CLEAR_X = -57, CLEAR_Y = 162, CLEAR_W = 100, CLEAR_H = 48;
constexpr int QUIT_X = -48, QUIT_Y = 220, QUIT_W = 80, QUIT_H = 32;

// The right and bottom edges are outside, so touching rectangles never both claim a point.
bool InRect(float x, float y, float l, float t, float w, float h) {
    return x >= l && x < l + w && y >= t && y < t + h;
}

} // namespace

// Returns false for 0 and the double zero as well as for black numbers, so callers must rule the
// zeros out before they read false as black.
bool IsRedPocket(int n) {
    static const int kRed[18] = {1, 3, 5, 7, 9, 12, 14, 16, 18, 19, 21, 23, 25, 27, 30, 32, 34, 36};
    for (int r : kRed)
        if (r == n) return true;
    return false;
}

// The low bits are the winning numbers and the bits from RL_KIND_SHIFT up hold the kind. Every
// real cell has a kind above 0, so a result of 0 reliably means "no such cell", and the other cell
// functions use it as their validity test.
uint64_t RouletteCellMask(int col, int row) {
    if (col < 0 || col >= RL_COLS || row < 0 || row >= RL_ROWS) return 0;
    if (row <= 5 && col <= 22) {
        // Even columns lie on the numbers and odd columns on the line to the next three. Odd
        // columns end at 21, so n + 1 is at most 12 and the mask never runs past 36.
        const bool even = col % 2 == 0;
        if (row == 0) {
            const int n = col / 2 + 1;
            // The top edge bets on whole streets: column 8 is 13, 14, 15 and column 9 adds 16, 17,
            // 18.
            return even ? Street(n) | Kind(3) : Street(n) | Street(n + 1) | Kind(4);
        }
        if (row % 2 == 1) {
            // For odd columns the number to the left is looked up, and its neighbour to the right
            // is 3 higher. Column 13, row 3 gives a = 20, so the bet is on 20 and 23.
            const int a = NumberAt(col - (even ? 0 : 1), row);
            return even ? Bit(a) | Kind(1) : Bit(a) | Bit(a + 3) | Kind(2);
        }
        // Even rows are the lines between two numbers of a street. Column 11, row 2 gives a = 18
        // and b = 17, and the corner adds 21 and 20.
        const int a = NumberAt(col - (even ? 0 : 1), row - 1), b = a - 1; // the number below
        return even ? Bit(a) | Bit(b) | Kind(2)
                    : Bit(a) | Bit(b) | Bit(a + 3) | Bit(b + 3) | Kind(5);
    }
    // Column 23 is the line between the zeros and the first street, so its combinations follow no
    // formula and are listed one by one.
    if (col == 23 && row <= 5) {
        switch (row) {
        case 0:
            return Bit(0) | Bit(RL_DOUBLE_ZERO) | Bit(1) | Bit(2) | Bit(3) | Kind(15);
        case 1:
            return Bit(3) | Bit(RL_DOUBLE_ZERO) | Kind(2);
        case 2:
            return Bit(2) | Bit(3) | Bit(RL_DOUBLE_ZERO) | Kind(14);
        case 3:
            return Bit(0) | Bit(2) | Bit(RL_DOUBLE_ZERO) | Kind(14);
        case 4:
            return Bit(0) | Bit(1) | Bit(2) | Kind(14);
        default:
            return Bit(0) | Bit(1) | Kind(2);
        }
    }
    if (col == 24 && row <= 2) {
        uint64_t m = Kind(6);
        // Row 0 starts at 3, row 1 at 2 and row 2 at 1, matching the top-to-bottom order of the
        // numbers on the board.
        for (int n = 3 - row; n <= 36; n += 3)
            m |= Bit(n);
        return m;
    }
    if (col == 25 && row <= 2) {
        if (row == 0) return Bit(RL_DOUBLE_ZERO) | Kind(1);
        if (row == 1) return Bit(0) | Bit(RL_DOUBLE_ZERO) | Kind(2);
        return Bit(0) | Kind(1);
    }
    if (row == 6 && col <= 2) {
        uint64_t m = Kind(7);
        for (int n = 12 * col + 1; n <= 12 * col + 12; ++n)
            m |= Bit(n);
        return m;
    }
    if (row == 7 && col <= 5) {
        // Bet kinds in board order from left to right. The order differs from the numeric order of
        // the kinds, so the switch below works on the kind and not on the column.
        static const int kKind[6] = {8, 10, 12, 13, 11, 9};
        const int k = kKind[col];
        uint64_t m = Kind(k);
        // Starts at 1 and stops at 36, so neither zero can win an outside bet, although 0 is even
        // and both zeros count as not red.
        for (int n = 1; n <= 36; ++n) {
            bool in = false;
            switch (k) {
            case 8:
                in = n <= 18;
                break;
            case 9:
                in = n >= 19;
                break;
            case 10:
                in = n % 2 == 0;
                break;
            case 11:
                in = n % 2 == 1;
                break;
            case 12:
                in = IsRedPocket(n);
                break;
            default:
                in = !IsRedPocket(n);
                break;
            }
            if (in) m |= Bit(n);
        }
        return m;
    }
    return 0;
}

// Fills r with left, top, right and bottom relative to the board origin, the last two exclusive.
// An invalid cell leaves r untouched.
bool RouletteCellRect(int col, int row, int r[4]) {
    if (!RouletteCellMask(col, row)) return false;
    // Row 0 reaches 12 pixels above the board so that its edge can be hit, and row 5 is taller
    // than the others because it runs down to the dozens at 151.
    static const int kY[6][2] = {{-12, 13}, {13, 38}, {38, 63}, {63, 88}, {88, 113}, {113, 151}};
    if (row <= 5 && col <= 23) {
        r[1] = kY[row][0], r[3] = kY[row][1];
        if (col <= 21)
            r[0] = 60 + 19 * col, r[2] = 79 + 19 * col;
        else if (col == 22)
            r[0] = 478, r[2] = 507;
        else
            r[0] = 41, r[2] = 60;
        return true;
    }
    if (col == 24) {
        r[0] = 507, r[2] = 545, r[1] = 1 + 50 * row, r[3] = 51 + 50 * row;
        return true;
    }
    if (col == 25) {
        static const int k25[3][2] = {{1, 63}, {63, 88}, {88, 151}};
        r[0] = 12, r[2] = 41, r[1] = k25[row][0], r[3] = k25[row][1];
        return true;
    }
    if (row == 6) {
        r[0] = 51 + 152 * col, r[2] = 203 + 152 * col, r[1] = 151, r[3] = 201;
        return true;
    }
    r[0] = 51 + 76 * col, r[2] = 127 + 76 * col, r[1] = 201, r[3] = 251;
    return true;
}

// This is where medals are drawn and the pointer is sent, and it need not be the middle of the hit
// rectangle: row 5 has y = 125, while its rectangle spans 113 to 151.
bool RouletteCellCentre(int col, int row, int* x, int* y) {
    if (!RouletteCellMask(col, row)) return false;
    if (row <= 5 && col <= 23) {
        *y = 25 * row;
        *x = col == 23 ? 50 : 69 + 19 * col;
    } else if (col == 24) {
        *x = 526, *y = 26 + 50 * row;
    } else if (col == 25) {
        static const int k[3] = {38, 76, 113};
        *x = 31, *y = k[row];
    } else if (row == 6) {
        *x = 127 + 152 * col, *y = 176;
    } else {
        *x = 89 + 76 * col, *y = 226;
    }
    return true;
}

// Returns true when the point lies inside a cell. Otherwise it returns false but still stores the
// cell with the nearest centre, so col and row are set either way; InputBets relies on this to
// give the direction keys a starting point.
bool RouletteCellAt(int x, int y, int* col, int* row) {
    for (int r = 0; r < RL_ROWS; ++r)
        for (int c = 0; c < RL_COLS; ++c) {
            int rc[4];
            if (!RouletteCellRect(c, r, rc)) continue;
            if (rc[0] <= x && x < rc[2] && rc[1] <= y && y < rc[3]) {
                *col = c, *row = r;
                return true;
            }
        }
    long best = -1;
    for (int r = 0; r < RL_ROWS; ++r)
        for (int c = 0; c < RL_COLS; ++c) {
            int cx, cy;
            if (!RouletteCellCentre(c, r, &cx, &cy)) continue;
            // Squared distance is enough for a comparison and avoids a square root. On a tie the
            // first cell found stays.
            const long d = long(cx - x) * (cx - x) + long(cy - y) * (cy - y);
            if (best < 0 || d < best) best = d, *col = c, *row = r;
        }
    return false;
}

// Codes 0, 2, 4 and 6 are left, up, right and down. Negative columns are the three controls
// outside the grid, with row 0. The board regions have different grids, so a move across a border
// converts column and row to a cell that exists on the other side.
void RouletteMoveCursor(int code, int* pc, int* pr) {
    int c = *pc, r = *pr;
    if (c < 0) { // a control
        static const int kTo[3][4][2] = {
            // left, up, right, down
            {{25, 0}, {RL_QUIT, 0}, {25, 0}, {25, 0}},      // START
            {{2, 6}, {25, 2}, {0, 6}, {RL_QUIT, 0}},        // clear
            {{5, 7}, {RL_CLEAR, 0}, {0, 7}, {RL_START, 0}}, // quit
        };
        // Halving the code gives the index into kTo, and the code 8 for "no direction" becomes 4
        // and is turned away. The table index -c - 1 depends on the control constants keeping the
        // order of the rows.
        const int k = code / 2;
        if (k > 3) return;
        *pc = kTo[-c - 1][k][0], *pr = kTo[-c - 1][k][1];
        return;
    }
    switch (code) {
    case 0: // left
        if (r >= 6) {
            if (c == 0)
                c = r == 6 ? RL_CLEAR : RL_QUIT, r = 0;
            else
                --c;
        } else if (c == 0) {
            c = 23;
        } else if (c == 23) {
            // The zero column has three cells against six here: rows 0 to 2 go to the double zero,
            // row 3 to the split of both zeros, and rows 4 and 5 to the zero.
            c = 25, r = r <= 2 ? 0 : r == 3 ? 1 : 2;
        } else if (c == 25) {
            c = 24;
        } else if (c == 24) {
            // The three column bets sit beside the number rows, so rows 0, 1 and 2 become 1, 3 and
            // 5. Moving right from column 22 halves the row again.
            c = 22, r = 2 * r + 1;
        } else {
            --c;
        }
        break;
    case 4: // right
        if (r >= 6) {
            if ((r == 6 && c == 2) || (r == 7 && c == 5))
                c = r == 6 ? RL_CLEAR : RL_QUIT, r = 0;
            else
                ++c;
        } else if (c == 22) {
            c = 24, r = r / 2;
        } else if (c == 24) {
            c = 25;
        } else if (c == 23) {
            c = 0;
        } else if (c == 25) {
            c = 23, r = 2 * r + 1;
        } else {
            ++c;
        }
        break;
    case 2: // up
        // Tested before the other rows, since row 0 exists in several regions and has nothing
        // above it but the start control. The controls also use row 0, so r can stay as it is.
        if (r == 0)
            c == 25 ? (c = 23) : (c = RL_START);
        else if (r == 6)
            r = 5, c = 8 * c + 3;
        else if (r == 7)
            r = 6, c = c / 2;
        else
            --r;
        break;
    case 6: // down
        if (c == 25)
            r == 2 ? (c = RL_CLEAR, r = 0) : ++r;
        else if (c == 24)
            r = r == 2 ? 0 : r + 1;
        else if (c == 23)
            r == 5 ? (c = RL_CLEAR, r = 0) : ++r;
        else if (r == 5)
            r = 6, c = c / 8;
        else if (r == 6)
            r = 7, c = 2 * c;
        else if (r == 7)
            r = 0, c = 4 * c + 1;
        else
            ++r;
        break;
    default:
        return;
    }
    *pc = c, *pr = r;
}

// The ball angle is relative to the wheel, so the wheel's own turn plays no part. One pocket is
// 360 / 38 degrees and the factor is its inverse. A ball angle of 0 becomes 270 and then 28.5:
// index 28, which is the number 5, with the ball in the middle of the pocket.
int RoulettePocketIndex(float ballAngle, float* fraction) {
    float a = std::fmod(-ballAngle - 90.0f, 360.0f);
    if (a < 0) a += 360.0f;
    const float p = a * 0.10555556f;
    // A tiny negative angle plus 360 can round to exactly 360, which would give index 38, one past
    // the table.
    int i = std::clamp(int(p), 0, RL_POCKETS - 1);
    if (fraction) *fraction = p - float(int(p));
    return i;
}

// ---- table

void CRouletteTable::LoadTextures() {
    ReleaseTextures();
    static const char* const kTex[7] = {"M00_0000", "M00_0001", "M00_0002", "M00_0003",
                                        "M00_0004", "M00_0005", "M02_0003"};
    for (int i = 0; i < 7; ++i)
        m_apTex[i] = LoadCasinoTexture(kTex[i]);
}

void CRouletteTable::ReleaseTextures() {
    for (IDirect3DTexture8*& t : m_apTex)
        ReleaseCasinoTexture(&t);
}

void CRouletteTable::Say(const char* text, float x, float y, int width, int rows) {
    m_Message.m_Markup.flags &= WORD(~MSGF_NAME);
    CasinoSay(m_Message, DEALER, text, x, y, width, rows);
}

int CRouletteTable::BetTotal() const {
    int n = 0;
    for (const auto& row : m_anBet)
        for (int v : row)
            n += v;
    return n;
}

// Returns 0 when a medal may be placed, 1 when the cell is full, 2 when too many cells are in use
// and 3 when the player has no medals. It indexes the bets directly, so the cell must be valid;
// PlaceMedal checks the mask first for that reason.
int CRouletteTable::CanBet(int col, int row) const {
    if (CasinoMedals() == 0) return 3;
    if (m_anBet[row][col] > RL_CELL_MAX - 1) return 1;
    int places = 0;
    for (const auto& r : m_anBet)
        for (int v : r)
            if (v) ++places;
    // The limit on places stops only new cells. A cell that already holds medals can still be
    // raised.
    if (places >= RL_PLACES_MAX && m_anBet[row][col] == 0) return 2;
    return 0;
}

// Moves one medal from the player to the board. Both changes must stay together, or ClearBets
// would refund a different amount from what was taken.
bool CRouletteTable::PlaceMedal(int col, int row) {
    if (!RouletteCellMask(col, row) || CanBet(col, row) != 0) return false;
    ++m_anBet[row][col];
    AddMedals(-1);
    return true;
}

bool CRouletteTable::TakeMedal(int col, int row) {
    if (col < 0 || col >= RL_COLS || row < 0 || row >= RL_ROWS || m_anBet[row][col] <= 0)
        return false;
    --m_anBet[row][col];
    AddMedals(1);
    return true;
}

// Refund when the round did not take place, as on quitting. After a spin pass false: a lost stake
// is gone, and a won one is already contained in the payout. The total must be read before the
// board is wiped.
void CRouletteTable::ClearBets(bool refund) {
    if (refund) AddMedals(BetTotal());
    std::memset(m_anBet, 0, sizeof m_anBet);
}

void CRouletteTable::ResetWheel() {
    m_fRadius = 188;
    m_fRadialVel = 0;
    m_fWheelSpeed = m_fBallSpeed = 0;
    m_fBallAngle = float(Random() % 360);
    m_fWheelAngle = float(Random() % 360);
}

// Gives the wheel 625 to about 874 degrees per second and the ball about 1164 to 2034. The radius
// of 0 lasts until the next StepWheel, which lifts it to the inner limit of 188.
void CRouletteTable::StartSpin() {
    m_fWheelSpeed = float(Random() % 200 + 500) * 1.25f;
    m_fBallSpeed = float(Random() % 300 + 400) * 2.909091f;
    m_fRadius = 0;
    m_fRadialVel = 0;
}

// Takes seconds. The ball angle is measured on the wheel and runs backwards, so the ball's speed
// on the screen is the difference of the two speeds.
void CRouletteTable::StepWheel(float dt) {
    m_fWheelAngle = std::fmod(m_fWheelAngle + dt * m_fWheelSpeed, 360.0f);
    // Drag has a part that grows with speed and a constant part. At 800 the wheel loses (1.6 +
    // 0.6) * 75 = 165 degrees per second each second. The constant part brings it to a stop, and
    // the clamp makes that stop exactly 0, which GetPocket tests for.
    m_fWheelSpeed = std::max(0.0f, m_fWheelSpeed - dt * (m_fWheelSpeed * 0.002f + 0.6f) * 75.0f);
    m_fBallAngle = std::fmod(m_fBallAngle - dt * m_fBallSpeed, 360.0f);
    if (m_fBallAngle < 0) m_fBallAngle += 360.0f;
    m_fBallSpeed = std::max(0.0f, m_fBallSpeed - dt * (m_fBallSpeed * 0.004f + 0.2f) * 120.0f);
    // A slow ball near a pocket border is pushed towards the middle. Just past the near border it
    // gets faster; close to the far one its speed may turn negative, which moves it back for one
    // step before the clamp above zeroes it. This repeats until the fraction lies between 0.2 and
    // 0.8.
    if (m_fBallSpeed < 4.0f) {
        float f;
        RoulettePocketIndex(m_fBallAngle, &f);
        if (f <= 0.2f)
            m_fBallSpeed += 2.0f;
        else if (f >= 0.8f)
            m_fBallSpeed -= 2.0f;
    }
    // Outward pull from the speed on the screen against a constant inward pull of 300. At radius
    // 188 the ball is driven outwards only while the speeds differ by more than about 160. The
    // value is already multiplied by dt, so it is a change of velocity.
    const float a = dt * (std::fabs(m_fWheelSpeed - m_fBallSpeed) * m_fRadius * 0.01f - 300.0f);
    m_fRadialVel += a;
    m_fRadius += dt * (a / 2.0f + m_fRadialVel);
    // The ball stays between the two rims and keeps half its speed, reversed, at each bounce.
    if (m_fRadius > 238.0f) {
        m_fRadius = 238.0f;
        m_fRadialVel *= -0.5f;
    } else if (m_fRadius < 188.0f) {
        m_fRadius = 188.0f;
        m_fRadialVel *= -0.5f;
    }
}

// Status is 0 to 2 when both speeds are exactly 0, -1 to -3 when their sum is below 45, and -4 to
// -6 when faster. Within each group the offset tells whether the ball is clear of the borders,
// near the first one or near the second. Run uses only the thresholds -3 and 0.
int CRouletteTable::GetPocket(int* status) const {
    float f;
    const int i = RoulettePocketIndex(m_fBallAngle, &f);
    const int edge = f <= 0.2f ? 1 : f >= 0.8f ? 2 : 0;
    const float sum = m_fBallSpeed + m_fWheelSpeed;
    if (status) *status = sum == 0.0f ? edge : sum >= 45.0f ? -4 - edge : -1 - edge;
    return g_anRouletteWheel[i];
}

// Adds the wheel angle to turn the ball's position on the wheel into one on the screen. Pass the
// zoom the wheel is drawn with, or the ball leaves its track.
void CRouletteTable::GetBallPos(float zoom, float* x, float* y) const {
    const float a = (m_fWheelAngle + m_fBallAngle) * PI / 180.0f;
    *x = m_fCentreX + std::cos(a) * m_fRadius * zoom;
    *y = m_fCentreY + std::sin(a) * m_fRadius * zoom;
}

// Must run while the bets are still on the board. Two medals on the number that came up and three
// on its colour give 2 * 36 + 3 * 2 = 78. It also rewinds the payout sequence for UpdatePayout.
int CRouletteTable::CollectWins(int pocket) {
    m_nPayouts = 0;
    m_nTotal = 0;
    m_nStaked = BetTotal();
    for (int r = 0; r < RL_ROWS; ++r)
        for (int c = 0; c < RL_COLS; ++c) {
            const int n = m_anBet[r][c];
            const uint64_t m = RouletteCellMask(c, r);
            if (!n || !(m & Bit(pocket))) continue;
            const int kind = RouletteCellKind(m);
            m_nTotal += n * g_anRouletteRate[kind];
            // Only the display list is limited; the total above counts every winning cell.
            if (m_nPayouts < RL_PLACES_MAX)
                m_aPayout[m_nPayouts++] = SRoulettePayout{kind, g_anRouletteRate[kind], n};
        }
    m_nPaid = 0;
    m_nPayPhase = 0;
    return m_nTotal;
}

// 0 going on, 1 the list is in, 2 paid and faded out.
int CRouletteTable::UpdatePayout(float stepMs) {
    const DWORD now = Now();
    switch (m_nPayPhase) {
    case 0:
        m_nPayPhase = 1;
        m_dwPayTime = now;
        m_fListFade = 1.0f;
        return 0;
    case 1:
        // Each row takes 333 ms to slide in, and one extra interval follows. Two winning cells
        // wait 999 ms.
        if (float(now - m_dwPayTime) >= 333.0f * float(m_nPayouts + 1)) m_nPayPhase = 2;
        return 0;
    case 2:
        return 1;
    case 3: {
        if (g_dwButtonTrig & BTN_MASK_ANY) m_bHurry = true;
        // Aims at about two seconds in total, within 16 to 50 ms per medal: 78 medals take about
        // 26 ms each, while 10 are held to 50. Any button drops it to 4 ms for the rest of the
        // payout. The max avoids a division by zero.
        const float every =
            m_bHurry ? 4.0f : std::clamp(2000.0f / float(std::max(m_nTotal, 1)), 16.0f, 50.0f);
        m_fPayClock += stepMs;
        bool paid = false;
        // A long frame can owe several medals, so the loop pays them all and keeps the remaining
        // time for the next call. The sound is played once per call, however many were paid.
        while (m_fPayClock >= every && m_nPaid < m_nTotal) {
            m_fPayClock -= every;
            ++m_nPaid;
            AddMedals(1);
            paid = true;
        }
        if (paid) Sound(545);
        if (m_nPaid >= m_nTotal) m_nPayPhase = 4, m_dwPayTime = now;
        return 0;
    }
    case 4:
        if (now - m_dwPayTime >= 1000) m_nPayPhase = 5;
        return 0;
    case 5:
        m_fListFade = std::max(0.0f, m_fListFade - 0.004f * stepMs);
        return m_fListFade <= 0.0f ? 2 : 0;
    default:
        return 2;
    }
}

POINT CRouletteTable::PointerOnBoard() const {
    const POINT p = GetLastCursorPos();
    return POINT{LONG(ScreenToVirtualX(p.x) - m_fOriginX),
                 LONG(ScreenToVirtualY(p.y) - m_fOriginY)};
}

void CRouletteTable::WarpToCell(int col, int row) {
    float x, y;
    if (col == RL_START) {
        x = 48, y = 48;
    } else if (col == RL_CLEAR) {
        x = m_fOriginX + CLEAR_X + CLEAR_W / 2, y = m_fOriginY + CLEAR_Y + CLEAR_H / 2;
    } else if (col == RL_QUIT) {
        x = m_fOriginX + QUIT_X + QUIT_W / 2, y = m_fOriginY + QUIT_Y + QUIT_H / 2;
    } else {
        int cx, cy;
        if (!RouletteCellCentre(col, row, &cx, &cy)) return;
        x = m_fOriginX + float(cx), y = m_fOriginY + float(cy);
    }
    MoveCursorTo(VirtualToScreenX(int(x)), VirtualToScreenY(int(y)));
}

// Returns 0 to go on betting, 1 to spin and 3 to quit. The mouse position decides what is
// selected, and the direction keys work by moving the mouse pointer, so both kinds of input share
// one path.
int CRouletteTable::InputBets() {
    const DWORD now = Now();
    const DWORD trig = g_dwButtonTrig;
    const POINT b = PointerOnBoard();
    const POINT vp{LONG(b.x + m_fOriginX), LONG(b.y + m_fOriginY)};
    const bool decide = IsDecidePressed(trig), cancel = IsCancelPressed(trig);
    const bool onQuit = InRect(float(b.x), float(b.y), QUIT_X, QUIT_Y, QUIT_W, QUIT_H);
    const bool onClear = InRect(float(b.x), float(b.y), CLEAR_X, CLEAR_Y, CLEAR_W, CLEAR_H);
    // The start control is a quarter disc of radius 128 in the top left corner of the screen, so
    // it is tested in screen coordinates and not relative to the board.
    const bool onStart = vp.x * vp.x + vp.y * vp.y < 128 * 128 && vp.x >= 0 && vp.y >= 0;
    if (onQuit && decide) return 3;
    if (onStart) {
        // Resting on the start control sets the wheel turning slowly, up to 20 degrees per second.
        // The time is counted from the last drawn frame, where StepWheel ran.
        const float dt = float(now - m_dwLastStep);
        m_fWheelSpeed = std::min(20.0f, m_fWheelSpeed + 0.25f * dt);
    }
    int col, row;
    // RouletteCellAt has to come first in this condition. It fills col and row even when it
    // returns false, and the nearest-cell branch below reads them.
    const bool onCell = RouletteCellAt(b.x, b.y, &col, &row) && !onQuit && !onClear && !onStart;
    const int code = CasinoDirectionCode(trig);
    if (onCell) {
        SetCursorShape(24);
        m_nCursorCol = col, m_nCursorRow = row;
        if (decide) {
            if (PlaceMedal(col, row)) {
                Sound(258);
                DebugLogPrintf("Roulette: medal on (%d, %d), medals %u\n", col, row,
                               (unsigned)CasinoMedals());
            }
            return 0;
        }
        if (cancel) {
            if (TakeMedal(col, row)) Sound(258);
            return 0;
        }
    } else {
        SetCursorShape(onQuit || onClear || onStart ? 24 : 25);
        if (decide && onStart) {
            if (BetTotal() > 0) {
                Sound(1);
                return 1;
            }
            Sound(3);
            return 0;
        }
        if (decide && onClear) {
            Sound(1);
            ClearBets(true);
            return 0;
        }
        if (onStart)
            m_nCursorCol = RL_START, m_nCursorRow = 0;
        else if (onClear)
            m_nCursorCol = RL_CLEAR, m_nCursorRow = 0;
        else if (onQuit)
            m_nCursorCol = RL_QUIT, m_nCursorRow = 0;
        else
            m_nCursorCol = col, m_nCursorRow = row; // the nearest cell
    }
    if (code != 8) {
        Sound(4);
        // The selection was set from the pointer just above, so a key press moves on from wherever
        // the mouse is. Without the warp, the next call would set it back.
        RouletteMoveCursor(code, &m_nCursorCol, &m_nCursorRow);
        WarpToCell(m_nCursorCol, m_nCursorRow);
    }
    return 0;
}

// Puts the table in its opening state. Bets left from an earlier visit are dropped without a
// refund, and the step time is set to now so that the first drawn frame does not run the physics
// over a long gap.
void CRouletteTable::Start() {
    m_byLoopMode = 0;
    m_nState = 0;
    m_fOriginX = 75, m_fOriginY = 180;
    m_bBetting = false;
    m_bWheelView = false;
    m_fWheelSpeed = m_fBallSpeed = m_fRadialVel = 0;
    m_fZoom = 0.5f;
    m_fCentreX = m_fCentreY = 0;
    m_nPayouts = 0;
    m_nPayPhase = 0;
    m_fListFade = 1.0f;
    ResetWheel();
    ClearBets(false);
    LoadTextures();
    m_dwLastStep = Now();
    m_nShownMedals = (int)CasinoMedals();
}

void CRouletteTable::End() {
    m_byLoopMode = 0;
    m_nState = 0;
    RemoveWindow(&m_Menu);
    RemoveWindow(&m_YesNo);
    RemoveWindow(&m_Message);
    m_Message.Reset();
    ReleaseTextures();
}

// Returns true once all messages have been shown. State 150 of Run must prepare it with message -1
// and a wait that has already run out, so that the first call moves on to message 0 and opens it.
bool CRouletteTable::ShowHelp() {
    const DWORD now = Now();
    if (m_nHelpMsg >= 14) return true;
    const SHelpMsg& h = kHelpMsg[m_nHelpMsg];
    // A nonzero time means that one message was closed and the next is due 200 ms later.
    if (m_dwHelpWait) {
        if (now - m_dwHelpWait < 200) return false;
        m_dwHelpWait = 0;
        if (++m_nHelpMsg >= 14) {
            m_nHelpCol = m_nHelpRow = -1;
            return true;
        }
        m_nHelpPage = 0;
        const SHelpMsg& n = kHelpMsg[m_nHelpMsg];
        char buf[1024] = "";
        for (int i = 0; i < n.pages; ++i) {
            // Leaves four bytes free, enough for the two control characters added next and the
            // terminator.
            std::strncat(buf, kHelp[n.first + i], sizeof buf - std::strlen(buf) - 4);
            std::strcat(buf, i + 1 < n.pages ? "\x02\x04" : "\x02");
        }
        // These texts explain the dozens and the bottom row of the board, so the window moves to
        // the top of the screen, where it does not cover the highlighted cell.
        const bool high = n.first >= 9 && n.first <= 13;
        CasinoSay(m_Message, DEALER, buf, high ? 78 : 40, high ? 95 : 320, 32, 2);
        m_nHelpCol = n.col, m_nHelpRow = n.row;
        return false;
    }
    // A press counts only while the message window is waiting for one, so that the page counter
    // stays in step with the pages on display.
    if (g_dwButtonTrig & BTN_MASK_ANY && (m_Message.GetMessageFlags() & MSGF_WAIT)) {
        if (++m_nHelpPage >= h.pages) {
            CasinoCloseMessage(m_Message);
            m_dwHelpWait = now;
        }
    }
    return false;
}

// Returns false only when a goodbye message is dismissed, which ends the screen. Each call handles
// one state, and go records the time of the change, so t is the number of milliseconds spent in
// the current state.
bool CRouletteTable::Run() {
    const DWORD now = Now();
    const DWORD trig = g_dwButtonTrig;
    const bool any = (trig & BTN_MASK_ANY) != 0;
    const float t = float(now - m_dwStateTime);
    auto go = [&](int s) {
        m_nState = s;
        m_dwStateTime = now;
    };
    switch (m_nState) {
    case 0:
        // Medals on the board count too: a player who has staked everything is not out of medals.
        if (CasinoMedals() == 0 && BetTotal() == 0) {
            Say("メダルをお持ちでないようですね。\n交換所でメダルとミラを交換してください。%c");
            go(9);
            break;
        }
        Say("ルーレット台へようこそ。");
        m_Menu.SetFontSize(2);
        m_Menu.m_fDrawScale = 0.8f;
        {
            SWindowLayout l{40, 210, 3, 10, 3, 0, 0, 0, s_apMenu, nullptr};
            m_Menu.SetLayout(&l);
            AddWindow(&m_Menu, 1, 1);
            m_Menu.Open(true, true);
        }
        go(10);
        break;
    case 9:
    case 251:
        if (any) {
            CasinoCloseMessage(m_Message);
            return false;
        }
        break;
    case 10: {
        const int r = ListWindowInputStep(&m_Menu, 1);
        if (r >= 0 || r == LIST_CANCEL) {
            m_nChoice = r >= 0 ? r : -1;
            m_Menu.Close();
            go(11);
        }
        break;
    }
    case 11:
        CasinoCloseMessage(m_Message);
        // The choice is the index in s_apMenu: 0 plays and 2 explains. Entry 1 and a cancel,
        // stored as -1, both leave.
        go(m_nChoice == 0 ? 20 : m_nChoice == 2 ? 150 : 250);
        DebugLogPrintf("Roulette: menu %d\n", m_nChoice);
        break;
    // Enters a fresh round with an empty board. Returning from the quit question goes to 21
    // instead, so the placed medals stay.
    case 20:
        ClearBets(false);
        m_bBetting = true;
        go(21);
        DebugLogPrintf("Roulette: betting\n");
        break;
    case 21: {
        const int r = InputBets();
        if (r == 1) {
            m_bBetting = false;
            Sound(259);
            go(30);
            DebugLogPrintf("Roulette: spin, %d medals on the board\n", BetTotal());
        } else if (r == 3) {
            m_bBetting = false;
            go(160);
        }
        break;
    }
    case 30: {
        // Slides the wheel from the corner to the middle in 250 ms, fast at first: halfway through
        // the time it has covered 0.75 of the distance.
        const float u = std::min(t * 0.004f, 1.0f), e = 1 - (1 - u) * (1 - u);
        m_fCentreX = 320 * e, m_fCentreY = 240 * e;
        if (u >= 1) {
            m_bWheelView = true;
            StartSpin();
            m_nLastPocketIndex = -1;
            go(31);
        }
        break;
    }
    case 31: {
        int status;
        float f;
        const int idx = RoulettePocketIndex(m_fBallAngle, &f);
        // At full speed the ball passes pockets faster than the sound should repeat, so there are
        // at least 32 ms between two clicks.
        if (idx != m_nLastPocketIndex && now - m_dwLastPocketSound >= 32) {
            m_nLastPocketIndex = idx;
            m_dwLastPocketSound = now;
            Sound(255);
        }
        GetPocket(&status);
        if (status >= -3) {
            float bx, by;
            GetBallPos(1.5f, &bx, &by);
            // Picks where the wheel's centre should go for the close-up: away from the ball by
            // half the ball's offset. A ball at x = 602 sends the centre to 179, which puts the
            // ball at 461, nearer the middle.
            m_fViewX = 320 - (bx - 320) / 2, m_fViewY = 240 - (by - 240) / 2;
            m_fZoom = 0.5f;
            go(35);
        }
        break;
    }
    case 35: {
        const float u = std::min(t / 500.0f, 1.0f);
        m_fCentreX = 320 + (m_fViewX - 320) * u;
        m_fCentreY = 240 + (m_fViewY - 240) * u;
        m_fZoom = std::min(1.5f, 0.5f + t * 0.002f);
        int status;
        const int pocket = GetPocket(&status);
        // The close-up lasts at least a second even if the ball is already at rest. A status of 0
        // or more means that both speeds have reached 0, so the pocket can no longer change.
        if (t > 1000 && status >= 0) {
            m_nPocket = pocket;
            static const char* const kDigit[10] = {"０", "１", "２", "３", "４",
                                                   "５", "６", "７", "８", "９"};
            char num[16];
            if (pocket == RL_DOUBLE_ZERO)
                std::snprintf(num, sizeof num, "００");
            else if (pocket >= 10)
                std::snprintf(num, sizeof num, "%s%s", kDigit[pocket / 10], kDigit[pocket % 10]);
            else
                std::snprintf(num, sizeof num, "%s", kDigit[pocket]);
            const char* colour = pocket == 0 || pocket == RL_DOUBLE_ZERO ? ""
                                 : IsRedPocket(pocket)                   ? "赤の"
                                                                         : "黒の";
            char msg[128];
            // The doubled percent sign leaves a plain %c in the text for the message window, as in
            // the messages written out directly.
            std::snprintf(msg, sizeof msg, "%s%sです。%%c", colour, num);
            Say(msg, 250, 200);
            DebugLogPrintf("Roulette: pocket %d\n", pocket);
            go(40);
        }
        break;
    }
    case 40:
        if (any) {
            CasinoCloseMessage(m_Message);
            // The view position changes its role here: until now it was the target of the
            // movement, and state 41 uses it as the starting point of the way back.
            m_fViewX = m_fCentreX, m_fViewY = m_fCentreY;
            go(41);
        }
        break;
    case 41: {
        const float u = std::min(t * 0.004f, 1.0f);
        m_fCentreX = m_fViewX * (1 - u), m_fCentreY = m_fViewY * (1 - u);
        m_fZoom = 1.5f - u;
        if (u >= 1) {
            m_bWheelView = false;
            m_fZoom = 0.5f;
            go(42);
        }
        break;
    }
    case 42:
        if (CollectWins(m_nPocket) > 0) {
            m_bHurry = false;
            m_fPayClock = 0;
            go(60);
        } else {
            go(50);
        }
        break;
    case 50:
        Say("残念でした。%c");
        go(51);
        break;
    case 51:
        if (any) {
            CasinoCloseMessage(m_Message);
            ClearBets(false);
            DebugLogPrintf("Roulette: lost, medals %u\n", (unsigned)CasinoMedals());
            go(100);
        }
        break;
    case 60:
    case 61: {
        // Moves the board down to make room for the list, 37 pixels for each winning cell, which
        // is the row spacing used in Draw, and at most 333. Three wins move the origin from 180 to
        // 291.
        const float slide = std::min(float(m_nPayouts) * 333.0f / 9.0f, 333.0f);
        const float u = std::min(t * 0.002f, 1.0f);
        m_fOriginY = 180 + slide * (1 - (1 - u) * (1 - u));
        if (u >= 1) go(62);
        break;
    }
    case 62:
        if (UpdatePayout(g_FrameTimer.m_fStepTime) == 1) go(70);
        break;
    case 70:
        DebugLogPrintf("Roulette: win %d\n", m_nTotal);
        Say("お見事です。%c");
        Sound(m_nTotal > 359 ? 265 : m_nTotal > 99 ? 264 : 263);
        go(71);
        break;
    case 71:
        if (any) {
            CasinoCloseMessage(m_Message);
            // Releases the halt in UpdatePayout, so medals are handed out only after the message
            // has been dismissed.
            m_nPayPhase = 3;
            m_bHurry = false;
            go(72);
        }
        break;
    case 72:
        if (UpdatePayout(g_FrameTimer.m_fStepTime) == 2) go(73);
        break;
    case 73: {
        const float slide = std::min(float(m_nPayouts) * 333.0f / 9.0f, 333.0f);
        const float u = std::min(t * 0.002f, 1.0f);
        m_fOriginY = 180 + slide * (1 - u * u);
        if (u >= 1) {
            m_fOriginY = 180;
            // The list length sets the slide distance above, so it may be cleared only when the
            // board is back in place.
            m_nPayouts = 0;
            ClearBets(false);
            DebugLogPrintf("Roulette: paid %d, medals %u\n", m_nTotal, (unsigned)CasinoMedals());
            go(100);
        }
        break;
    }
    case 100:
        // A player with nothing left goes back to state 0, which shows the message about having no
        // medals and then leaves.
        if (BetTotal() == 0 && CasinoMedals() == 0) {
            go(0);
            break;
        }
        m_YesNo.SetFontSize(2);
        {
            SWindowLayout l{40, 210, 2, 10, 2, 0, 0, 0, s_apYesNo, nullptr};
            m_YesNo.SetLayout(&l);
            AddWindow(&m_YesNo, 1, 1);
            m_YesNo.Open(true, true);
        }
        Say("続けますか？");
        go(101);
        break;
    case 101: {
        const int r = ListWindowInputStep(&m_YesNo, 1);
        if (r >= 0 || r == LIST_CANCEL) {
            m_nChoice = r >= 0 ? r : -1;
            m_YesNo.Close();
            go(102);
        }
        break;
    }
    case 102:
        CasinoCloseMessage(m_Message);
        if (m_nChoice == 0) {
            m_bBetting = true;
            go(21);
        } else {
            go(250);
        }
        break;
    case 150:
        ClearBets(true);
        m_nHelpMsg = -1;
        m_dwHelpWait = now - 200;
        go(151);
        break;
    case 151:
        if (ShowHelp()) go(0);
        break;
    case 160:
        OpenQuestionBox(1, "終了しますか？");
        go(161);
        break;
    case 161: {
        const int r = GetQuestionChoice();
        if (r == 0) {
            CloseQuestionBox();
            go(250);
        } else if (r == 1 || r == LIST_CANCEL) {
            CloseQuestionBox();
            m_bBetting = true;
            go(21);
        }
        break;
    }
    case 250:
        Say("またお越しください。%c");
        // Medals still on the board go back to the player, for example after quitting in the
        // middle of betting.
        ClearBets(true);
        go(251);
        break;
    default:
        go(0);
        break;
    }
    return true;
}

// States 62 and 72 already advance the payout from Run, so stepping it here as well would run the
// fade at double speed.
void CRouletteTable::Update() {
    UpdateScreenFade();
    if (m_nState == 72 || m_nState == 62) return;
    if (m_nPayPhase == 5 || m_nPayPhase == 4) UpdatePayout(g_FrameTimer.m_fStepTime);
}

void CRouletteTable::Draw() {
    const DWORD now = Now();
    const float ox = m_fOriginX, oy = m_fOriginY;
    SetCasinoTexture(m_apTex[0], 40);
    CasinoDrawCell(320, 240, 640, 480, 0, 0, 640, 480, 1024, 512, 0xFFFFFFFF);
    // highlight of the cell under the cursor, or of the help's example
    int hc = m_nCursorCol, hr = m_nCursorRow;
    if (m_nState == 151) hc = m_nHelpCol, hr = m_nHelpRow;
    int rc[4];
    // Controls have negative columns, so only real cells are highlighted. The help uses -1 in the
    // same way for messages without an example.
    const bool showHighlight = (m_bBetting || m_nState == 151) && hc >= 0;
    SetCasinoTexture(m_apTex[5], 45);
    CasinoDrawCell(ox + 280, oy + 120, 560, 280, 0, 0, 560, 280, 1024, 512, 0xFFFFFFFF);
    // over the board: its picture is opaque
    SetCasinoTexture(m_apTex[1], 41);
    if (showHighlight && RouletteCellRect(hc, hr, rc))
        CasinoDrawCell(ox + (rc[0] + rc[2]) / 2.0f, oy + (rc[1] + rc[3]) / 2.0f,
                       float(rc[2] - rc[0]), float(rc[3] - rc[1]), 64, 0, 16, 16, 512, 512,
                       0x80FFFF00);
    // medal counter with the digits that changed popping
    char s[32];
    const int medals = std::clamp((int)CasinoMedals(), 0, CASINO_MEDAL_MAX);
    char old[8], cur[8];
    std::snprintf(old, sizeof old, "%06d", std::clamp(m_nShownMedals, 0, CASINO_MEDAL_MAX));
    std::snprintf(cur, sizeof cur, "%06d", medals);
    float scales[6];
    for (int i = 0; i < 6; ++i) {
        // A digit that differs from the last drawn frame restarts its timer and shrinks from
        // double to normal size in 250 ms; after 125 ms it is at 1.5. A time of 0 means that it
        // has not changed yet.
        if (old[i] != cur[i]) m_adwDigitChange[i] = now;
        const float dt = float(now - m_adwDigitChange[i]);
        scales[i] = m_adwDigitChange[i] && dt < 250 ? 2.0f - 0.004f * dt : 1.0f;
    }
    m_nShownMedals = medals;
    SetCasinoTexture(m_apTex[1], 41);
    CasinoDrawCell(ox + 31 + 55, oy - 70 + 15, 110, 31, 0, 100, 110, 31, 512, 512, 0xFFFFFFFF);
    DrawDigitString(ox + 149, oy - 58, 1.0f, scales, cur, m_apTex[6]);
    // the payout list
    if (m_nPayouts > 0 && (m_nState >= 60 && m_nState <= 73)) {
        const float tl = float(now - m_dwPayTime);
        // During phase 1 one more row appears every 333 ms and the newest slides in from the
        // right. At 500 ms two rows show, and the second is halfway through its slide at x = 440 +
        // 320 * 0.25 = 520.
        const int shown =
            m_nPayPhase == 1 ? std::min(m_nPayouts, int(tl / 333.0f) + 1) : m_nPayouts;
        for (int i = 0; i < shown; ++i) {
            float x = 440, y = 300 - 37.0f * float(i);
            if (m_nPayPhase == 1 && i == shown - 1) {
                const float u = std::min(1.0f, (tl - 333.0f * float(i)) / 333.0f);
                x += 320.0f * (1 - u) * (1 - u);
            }
            SetCasinoTexture(m_apTex[1], 41);
            // The labels of the bet kinds are stacked eight to a column in the texture: kind 10 is
            // at x = 64, y = 264.
            CasinoDrawCell(x - 60, y, 64, 32, 64 * (m_aPayout[i].kind / 8),
                           200 + 32 * (m_aPayout[i].kind % 8), 64, 32, 512, 512,
                           DWORD(255 * m_fListFade) << 24 | 0xFFFFFF);
            std::snprintf(s, sizeof s, "%2dx%d", m_aPayout[i].rate, m_aPayout[i].medals);
            DrawDigitString(x, y, m_fListFade, nullptr, s, m_apTex[6]);
        }
        const int left = m_nTotal - m_nPaid;
        std::snprintf(s, sizeof s, "%d", left);
        DrawDigitString(440, 340, m_fListFade * std::min(1.0f, tl / 333.0f), nullptr, s,
                        m_apTex[6]);
        // Net result of the round. It can be negative despite a win, when the losing bets cost
        // more: 5 medals staked and 2 returned show as (-3).
        const int diff = m_nTotal - m_nStaked;
        std::snprintf(s, sizeof s, "(%c%d)", m_nTotal < m_nStaked ? '-' : '+',
                      diff < 0 ? -diff : diff);
        DrawDigitString(440 + 20.0f * float(std::strlen(s) + 1), 340, m_fListFade, nullptr, s,
                        m_apTex[6]);
    }
    const int total = BetTotal();
    if (total >= 1) {
        SetCasinoTexture(m_apTex[1], 41);
        CasinoDrawCell(ox + 84 + 27, oy - 123 + 14, 55, 28, 0, 140, 55, 28, 512, 512, 0xFFFFFFFF);
        std::snprintf(s, sizeof s, "%2d", std::min(total, 99));
        DrawDigitString(ox + 150, oy - 111, 1.0f, nullptr, s, m_apTex[6]);
    }
    // medal stacks
    SetCasinoTexture(m_apTex[1], 41);
    for (int r = 0; r < RL_ROWS; ++r)
        for (int c = 0; c < RL_COLS; ++c) {
            const int n = m_anBet[r][c];
            int cx, cy;
            if (!n || !RouletteCellCentre(c, r, &cx, &cy)) continue;
            // Each medal is drawn two pixels above the last, so the stack's height shows the
            // number staked.
            for (int k = 0; k < n; ++k)
                CasinoDrawCell(ox + cx, oy + cy - 2.0f * k, 16, 16, 32, 0, 16, 16, 512, 512,
                               0xFFFFFFFF);
        }
    // clear and quit buttons
    const POINT b = PointerOnBoard();
    const bool overQuit = InRect(float(b.x), float(b.y), QUIT_X, QUIT_Y, QUIT_W, QUIT_H);
    CasinoDrawCell(ox + CLEAR_X + CLEAR_W / 2, oy + CLEAR_Y + CLEAR_H / 2, CLEAR_W, CLEAR_H, 200, 0,
                   CLEAR_W, CLEAR_H, 512, 512, 0xFFFFFFFF);
    CasinoDrawCell(ox + QUIT_X + QUIT_W / 2, oy + QUIT_Y + QUIT_H / 2, QUIT_W, QUIT_H, 300, 0,
                   QUIT_W, QUIT_H, 512, 512, overQuit ? 0xFFFFFFFF : 0x88FFFFFF);
    // the wheel
    const float z = m_fZoom;
    // Drawing order gives the wheel its depth: a turning layer, a fixed one, the ball, and another
    // turning layer on top that may cover the ball. All share one centre and zoom.
    SetCasinoTexture(m_apTex[3], 43);
    CasinoDrawCell(m_fCentreX, m_fCentreY, 512, 512, 0, 0, 512, 512, 512, 512, 0xFFFFFFFF,
                   m_fWheelAngle, z, z);
    SetCasinoTexture(m_apTex[2], 42);
    CasinoDrawCell(m_fCentreX, m_fCentreY, 512, 512, 0, 0, 512, 512, 512, 512, 0xFFFFFFFF, 0, z, z);
    if (m_bWheelView) {
        float bx, by;
        GetBallPos(z, &bx, &by);
        SetCasinoTexture(m_apTex[1], 41);
        CasinoDrawCell(bx, by, 32, 32, 0, 0, 32, 32, 512, 512, 0xFFFFFFFF, 0, z, z);
    }
    SetCasinoTexture(m_apTex[4], 44);
    CasinoDrawCell(m_fCentreX, m_fCentreY, 512, 512, 0, 0, 512, 512, 512, 512, 0xFFFFFFFF,
                   m_fWheelAngle, z, z);
    // the wheel physics, once per drawn frame
    StepWheel(float(now - m_dwLastStep) * 0.001f);
    m_dwLastStep = now;
    int col, row;
    if (m_bBetting && RouletteCellAt(b.x, b.y, &col, &row)) {
        // The hit test has succeeded, so the cell is valid and its kind selects a real entry of
        // the rate table.
        const int kind = RouletteCellKind(RouletteCellMask(col, row));
        SetCasinoTexture(m_apTex[1], 41);
        CasinoDrawCell(ox + 372 + 53, oy - 121 + 15, 107, 31, 0, 170, 107, 31, 512, 512,
                       0xFFFFFFFF);
        std::snprintf(s, sizeof s, "%2d", g_anRouletteRate[kind]);
        DrawDigitString(ox + 484, oy - 111, 1.0f, nullptr, s, m_apTex[6]);
    }
    if (m_nState < 22 || m_nState >= 100) {
        // The sine keeps the opacity between 28 and 228, so it fits into the top byte of the
        // colour. One pulse takes about 1.6 seconds.
        const DWORD a = DWORD(128 + 100 * std::sin(float(now) * 0.004f));
        SetCasinoTexture(m_apTex[1], 41);
        CasinoDrawCell(48, 40, 96, 32, 400, 0, 96, 32, 512, 512, a << 24 | 0xFFFFFF);
    }
    DrawAllWindows();
}

// ---- screen

namespace {
// Plain functions stand between the table object and the casino loop, because member functions
// cannot be passed as ordinary callbacks.
void StartRouletteScreen() {
    g_Roulette.Start();
}
bool RunRouletteState() {
    return g_Roulette.Run();
}
void UpdateRoulette() {
    g_Roulette.Update();
}
void DrawRouletteTable() {
    g_Roulette.Draw();
}
void DrawRoulette() {
    DrawCasinoFrame(DrawRouletteTable);
}
void EndRoulette() {
    g_Roulette.End();
}
} // namespace

void RunRoulette() {
    RunCasinoScreen(SCasinoGame{"roulette", StartRouletteScreen, RunRouletteState, UpdateRoulette,
                                DrawRoulette, EndRoulette, &g_Roulette.m_byLoopMode});
}

// A loop mode of 0, which both Start and End set, means that there is nothing to rebuild; loading
// then would leave textures behind that no End call is due to release.
void RebuildRouletteTextures() {
    if (g_Roulette.m_byLoopMode == 0) return;
    g_Roulette.LoadTextures();
}
