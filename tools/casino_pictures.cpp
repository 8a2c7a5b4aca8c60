// The casino's pictures for the sample set: the card table, the cards, the digit strip and the
// buttons of blackjack and poker, the slot machine's frame, reels and buttons, and the
// roulette's board, wheel and chips. 24-bit bitmaps in the casino archive, pure red where they
// are transparent (the games load them with that colour key).
#include "archiver.h"
#include "bitmap24.h"
#include "minigame/cards.h"
#include "minigame/casino.h"
#include "minigame/roulette.h"
#include "minigame/slot.h"
#include "tool_command.h"
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Canvas starts filled with this by default, so whatever a function does not paint is transparent;
// a visible colour must never be exactly this value.
constexpr uint32_t KEY = 0xFF0000;

// A picture in 0xRRGGBB, top row first. All drawing ends in Put, which drops pixels outside, so
// shapes may reach over the edge. px is sized from w and h and must stay declared after them.
struct Canvas {
    int w, h;
    std::vector<uint32_t> px;
    Canvas(int width, int height, uint32_t fill = KEY)
        : w(width), h(height), px(size_t(w) * h, fill) {}
    void Put(int x, int y, uint32_t c) {
        if (x >= 0 && y >= 0 && x < w && y < h) px[size_t(y) * w + x] = c;
    }
    void Rect(int x0, int y0, int rw, int rh, uint32_t c) {
        for (int y = y0; y < y0 + rh; ++y)
            for (int x = x0; x < x0 + rw; ++x)
                Put(x, y, c);
    }
    void Frame(int x0, int y0, int rw, int rh, uint32_t c, int t = 1) {
        Rect(x0, y0, rw, t, c);
        Rect(x0, y0 + rh - t, rw, t, c);
        Rect(x0, y0, t, rh, c);
        Rect(x0 + rw - t, y0, t, rh, c);
    }
    // Ring between radii r0 and r1 around (cx, cy), optionally a sector of angles a0..a1.
    void Disc(float cx, float cy, float r0, float r1, uint32_t c, float a0 = 0, float a1 = 360) {
        // One extra pixel on each side covers the rounding of the casts.
        for (int y = int(cy - r1) - 1; y <= int(cy + r1) + 1; ++y)
            for (int x = int(cx - r1) - 1; x <= int(cx + r1) + 1; ++x) {
                // Distances are taken from pixel centres, so a disc around 6.5 with radius 6 is
                // symmetric in 13 pixels.
                const float dx = float(x) + 0.5f - cx, dy = float(y) + 0.5f - cy;
                const float d = std::sqrt(dx * dx + dy * dy);
                if (d < r0 || d > r1) continue;
                // y grows downwards, so angles run clockwise on the picture: 0 is right, 90 is
                // down, 270 is up.
                float a = std::atan2(dy, dx) * 180.0f / 3.14159265f;
                if (a < 0) a += 360.0f;
                // A sector whose start is above its end passes through 0: 355 to 5 takes angles
                // from 355 up and those below 5.
                if (a0 <= a1 ? (a >= a0 && a < a1) : (a >= a0 || a < a1)) Put(x, y, c);
            }
    }
    std::vector<uint8_t> Bmp() const { return Bitmap24(w, h, px); }
};

// 5 × 7 glyphs, one row a byte (bit 4 leftmost).
const uint8_t* Glyph(char c) {
    // The top row of A is 14, binary 01110: the three middle pixels.
    static const struct {
        char c;
        uint8_t rows[7];
    } kFont[] = {
        {'0', {14, 17, 19, 21, 25, 17, 14}}, {'1', {4, 12, 4, 4, 4, 4, 14}},
        {'2', {14, 17, 1, 2, 4, 8, 31}},     {'3', {30, 1, 1, 14, 1, 1, 30}},
        {'4', {2, 6, 10, 18, 31, 2, 2}},     {'5', {31, 16, 30, 1, 1, 17, 14}},
        {'6', {6, 8, 16, 30, 17, 17, 14}},   {'7', {31, 1, 2, 4, 8, 8, 8}},
        {'8', {14, 17, 17, 14, 17, 17, 14}}, {'9', {14, 17, 17, 15, 1, 2, 12}},
        {'A', {14, 17, 17, 31, 17, 17, 17}}, {'B', {30, 17, 17, 30, 17, 17, 30}},
        {'C', {14, 17, 16, 16, 16, 17, 14}}, {'D', {30, 17, 17, 17, 17, 17, 30}},
        {'E', {31, 16, 16, 30, 16, 16, 31}}, {'F', {31, 16, 16, 30, 16, 16, 16}},
        {'G', {14, 17, 16, 23, 17, 17, 15}}, {'H', {17, 17, 17, 31, 17, 17, 17}},
        {'I', {14, 4, 4, 4, 4, 4, 14}},      {'J', {7, 2, 2, 2, 2, 18, 12}},
        {'K', {17, 18, 20, 24, 20, 18, 17}}, {'L', {16, 16, 16, 16, 16, 16, 31}},
        {'M', {17, 27, 21, 21, 17, 17, 17}}, {'N', {17, 17, 25, 21, 19, 17, 17}},
        {'O', {14, 17, 17, 17, 17, 17, 14}}, {'P', {30, 17, 17, 30, 16, 16, 16}},
        {'Q', {14, 17, 17, 17, 21, 18, 13}}, {'R', {30, 17, 17, 30, 20, 18, 17}},
        {'S', {15, 16, 16, 14, 1, 1, 30}},   {'T', {31, 4, 4, 4, 4, 4, 4}},
        {'U', {17, 17, 17, 17, 17, 17, 14}}, {'V', {17, 17, 17, 17, 17, 10, 4}},
        {'W', {17, 17, 17, 21, 21, 21, 10}}, {'X', {17, 17, 10, 4, 10, 17, 17}},
        {'Y', {17, 17, 10, 4, 4, 4, 4}},     {'Z', {31, 1, 2, 4, 8, 16, 31}},
        {'x', {0, 0, 17, 10, 4, 10, 17}},    {'+', {0, 4, 4, 31, 4, 4, 0}},
        {'-', {0, 0, 0, 31, 0, 0, 0}},       {'(', {2, 4, 8, 8, 8, 4, 2}},
        {')', {8, 4, 2, 2, 2, 4, 8}},        {'.', {0, 0, 0, 0, 0, 12, 12}},
        {'/', {1, 1, 2, 4, 8, 16, 16}},      {'!', {4, 4, 4, 4, 4, 0, 4}},
    };
    // A character not in the table gives null, which Text turns into a blank cell; spaces rely on
    // this.
    for (const auto& g : kFont)
        if (g.c == c) return g.rows;
    return nullptr;
}

// Text with its top-left corner at (x, y), each font pixel sx × sy.
void Text(Canvas& c, int x, int y, const std::string& s, uint32_t colour, int sx = 2, int sy = 2) {
    for (char ch : s) {
        if (const uint8_t* g = Glyph(ch))
            for (int r = 0; r < 7; ++r)
                for (int b = 0; b < 5; ++b)
                    if (g[r] >> (4 - b) & 1) c.Rect(x + b * sx, y + r * sy, sx, sy, colour);
        // Each character takes 6 font pixels, 5 for the glyph and 1 as a gap.
        x += 6 * sx;
    }
}
// Leaves out the gap after the last character: HIT at sx = 2 is 3 × 12 - 2 = 34 pixels wide.
int TextWidth(const std::string& s, int sx) {
    return int(s.size()) * 6 * sx - sx;
}
void TextCentred(Canvas& c, int cx, int cy, const std::string& s, uint32_t colour, int sx = 2,
                 int sy = 2) {
    // A glyph is 7 rows tall, so half the height is 7 * sy / 2. HIT centred on 64 starts at 47.
    Text(c, cx - TextWidth(s, sx) / 2, cy - 7 * sy / 2, s, colour, sx, sy);
}

// Paints 640 × 480 pixels whatever the canvas size. The pattern is computed, not random, so each
// run gives the same picture.
void Felt(Canvas& c, uint32_t base) {
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            // n runs from -8 to 8: at (1, 1) it is 20 % 17 - 8 = -5.
            const int n = ((x * 7 + y * 13) % 17) - 8;
            // Only green varies, and the clamp keeps it from spilling into the red byte or
            // dropping below 0.
            const int g = std::clamp(int((base >> 8) & 255) + n, 0, 255);
            c.Put(x, y, (base & 0xFF00FF) | uint32_t(g) << 8);
        }
}

// Encodes the canvas as a BMP and adds it to the casino archive under the given index.
void AddPicture(int index, const std::string& name, const Canvas& c) {
    ArchiveMember m;
    m.name = name + "._DS";
    m.data = c.Bmp();
    AddSampleArchiveMember(CASINO_ARCHIVE, index, m);
}

// ---- shared: cards, digits and the card-table buttons

void DrawSuit(Canvas& c, int cx, int cy, int r, int suit) {
    const uint32_t col = suit & 1 ? 0xD02020 : 0x202020;
    switch (suit) {
    case 0: // spade: a disc pair and a point
    case 3: // club: three discs
        if (suit == 3) {
            // One disc of radius r / 2 above and two below it form the leaves.
            c.Disc(float(cx), float(cy - r / 2), 0, float(r) / 2, col);
            c.Disc(float(cx - r / 2), float(cy + r / 6), 0, float(r) / 2, col);
            c.Disc(float(cx + r / 2), float(cy + r / 6), 0, float(r) / 2, col);
        } else {
            c.Disc(float(cx - r / 3), float(cy + r / 6), 0, float(r) / 2, col);
            c.Disc(float(cx + r / 3), float(cy + r / 6), 0, float(r) / 2, col);
            for (int y = 0; y < r; ++y)
                c.Rect(cx - (r - y) / 2 - 1, cy - r + y, (r - y) + 2, 1, col);
        }
        c.Rect(cx - 1, cy, 3, r, col);
        break;
    case 1: // diamond
        for (int y = -r; y <= r; ++y) {
            // The rows widen to the middle and narrow again: with r = 26, half is 17 at y = 0 and
            // 0 at the tips.
            const int half = (r - std::abs(y)) * 2 / 3;
            c.Rect(cx - half, cy + y, 2 * half + 1, 1, col);
        }
        break;
    default: // heart
        c.Disc(float(cx - r / 3), float(cy - r / 4), 0, float(r) / 2, col);
        c.Disc(float(cx + r / 3), float(cy - r / 4), 0, float(r) / 2, col);
        // Below the two discs the rows shrink to a point: with r = 26 they go from 44 pixels to 2.
        for (int y = 0; y < r; ++y)
            c.Rect(cx - (r - y) * 5 / 6, cy - r / 6 + y, 2 * (r - y) * 5 / 6 + 1, 1, col);
        break;
    }
}

// The parts sit at fixed places without overlap: back and face at the top, seven 70 × 132 pictures
// from y = 160, ranks from y = 300, suits from 348.
Canvas MakeCards() {
    Canvas c(512, 512);
    // back and blank face
    c.Rect(0, 0, 100, 160, 0xF0F0F0);
    c.Rect(6, 6, 88, 148, 0x2040A0);
    for (int y = 10; y < 150; y += 8)
        for (int x = 10; x < 90; x += 8)
            c.Rect(x, y, 4, 4, 0x6080D0);
    c.Rect(100, 0, 100, 160, 0xFAFAF4);
    c.Frame(100, 0, 100, 160, 0x808080);
    // large pictures: the four aces' suits, then J, Q, K
    for (int i = 0; i < 7; ++i) {
        const int x0 = 70 * i, y0 = 160;
        c.Rect(x0, y0, 70, 132, KEY);
        // i is also the suit number here; 4 to 6 pick J, Q and K.
        if (i < 4) {
            DrawSuit(c, x0 + 35, y0 + 66, 26, i);
        } else {
            c.Rect(x0 + 4, y0 + 4, 62, 124, 0xE8D8A0);
            c.Frame(x0 + 4, y0 + 4, 62, 124, 0x806020, 2);
            TextCentred(c, x0 + 35, y0 + 66, std::string(1, "JQK"[i - 4]), 0x603010, 6, 7);
        }
    }
    // rank glyphs, black row and red row
    static const char* const kRank[13] = {"A", "2", "3",  "4", "5", "6", "7",
                                          "8", "9", "10", "J", "Q", "K"};
    for (int row = 0; row < 2; ++row)
        for (int r = 0; r < 13; ++r) {
            const std::string s = kRank[r];
            const uint32_t col = row ? 0xD02020 : 0x202020;
            // 10 is the only rank with two characters. At sx = 1 it is 11 pixels wide and fits the
            // 15-pixel cell; at sx = 2 it would take 22.
            if (s.size() == 2)
                Text(c, 15 * r, 300 + 24 * row + 2, s, col, 1, 3);
            else
                TextCentred(c, 15 * r + 7, 300 + 24 * row + 12, s, col, 2, 3);
        }
    for (int s = 0; s < 4; ++s) {
        DrawSuit(c, 24 * s + 12, 348 + 12, 9, s);
        DrawSuit(c, 14 * s + 7, 380 + 8, 6, s);
    }
    return c;
}

Canvas MakeDigits() {
    Canvas c(256, 256);
    // card-table buttons: HIT, STAND, DOUBLEDOWN, SURRENDER, normal and highlighted
    static const char* const kButton[4] = {"HIT", "STAND", "DOUBLE", "SURRENDER"};
    // The second column repeats the buttons in the highlight colours, 128 pixels to the right.
    // Four rows of 34 end at 136, just above the digit strip at 138.
    for (int i = 0; i < 4; ++i)
        for (int hi = 0; hi < 2; ++hi) {
            const int x0 = 128 * hi, y0 = 34 * i;
            c.Rect(x0, y0, 128, 34, hi ? 0xF0C040 : 0x305080);
            c.Frame(x0, y0, 128, 34, 0xFFFFFF, 2);
            TextCentred(c, x0 + 64, y0 + 17, kButton[i], hi ? 0x202020 : 0xFFFFFF, 2, 2);
        }
    // the digit strip
    const std::string glyphs = "0123456789x+-()";
    for (char ch : glyphs) {
        int w;
        // Place and width of each digit cell come from DigitGlyph, so the strip follows that
        // function's layout.
        const int u = DigitGlyph(ch, &w);
        c.Rect(u, 138, w, 26, KEY);
        const int sx = ch >= '0' && ch <= '9' ? 2 : 2;
        // Centres the 10-pixel glyph in its cell; its 21 rows fit in the height of 26.
        Text(c, u + (w - 10) / 2 + 1, 138 + 2, std::string(1, ch), 0xFFE060, sx, 3);
    }
    return c;
}

Canvas MakeBlackjackTable() {
    Canvas c(1024, 1024);
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 740; ++x) {
            const int n = ((x * 7 + y * 13) % 17) - 8;
            // 0x100030 has no green bits, so the varied green, 0x68 to 0x78, can be ORed in.
            c.Put(x, y, 0x100030 | uint32_t(std::clamp(0x70 + n, 0, 255)) << 8);
        }
    // the picture's centre (370, 256) stands at the screen's centre
    c.Disc(370, -184, 480, 490, 0xE0C060);
    TextCentred(c, 370, 266, "BLACKJACK PAYS 3 TO 2", 0x80C080, 3, 3);
    TextCentred(c, 370, 296, "DEALER STANDS ON 17", 0x80C080, 2, 2);
    // The smaller pieces stand below the 512 rows of the table picture.
    c.Rect(0, 600, 68, 42, 0x202020);
    c.Frame(0, 600, 68, 42, 0xE0C060, 2);
    for (int i = 0; i < 2; ++i) {
        c.Rect(0, 650 + 40 * i, 256, 35, 0x000000);
        TextCentred(c, 128, 650 + 40 * i + 17, i ? "DEALER TURN" : "YOUR TURN", 0xFFE060, 3, 3);
    }
    return c;
}

Canvas MakeBlackjackBanners() {
    Canvas c(512, 1024);
    static const char* const kRow[11] = {"WIN",   "BLACKJACK", "QUEENJACK", "PURE BLACKJACK",
                                         "7.7.7", "6 CARD",    "7 CARD",    "LOSE",
                                         "PUSH",  "BUST",      "SURRENDER"};
    for (int r = 0; r < 11; ++r) {
        // Rows 0 to 6 are gold, row 8 (PUSH) is grey and the other results are blue. Eleven rows
        // of 84 pixels end at 924.
        const uint32_t col = r <= 6 ? 0xFFD040 : r == 8 ? 0xE0E0E0 : 0x6080FF;
        TextCentred(c, 256, 84 * r + 42, kRow[r], col, 5, 8);
    }
    return c;
}

Canvas MakePokerTable() {
    Canvas c(1024, 512);
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 640; ++x) {
            const int n = ((x * 7 + y * 13) % 17) - 8;
            c.Put(x, y, 0x1A0070 | uint32_t(std::clamp(0x50 + n, 0, 255)) << 8);
        }
    TextCentred(c, 320, 76, "FIVE CARD DRAW", 0x90B0D0, 3, 3);
    c.Rect(0, 440 + 16, 640, 56, 0x101820);
    Text(c, 20, 466, "BET", 0xC0C0C0, 2, 3);
    Text(c, 200, 466, "RATE", 0xC0C0C0, 2, 3);
    Text(c, 400, 466, "PAYOUT", 0xC0C0C0, 2, 3);
    return c;
}

Canvas MakePokerBanners() {
    Canvas c(256, 512);
    static const char* const kHand[10] = {"NO PAIR",   "1 PAIR",     "2 PAIR",     "3 OF A KIND",
                                          "STRAIGHT",  "FLUSH",      "FULL HOUSE", "4 OF A KIND",
                                          "STR FLUSH", "ROYAL FLUSH"};
    // Row r starts at y = 40 * r; row 0, NO PAIR, has its own colour.
    for (int r = 0; r < 10; ++r)
        TextCentred(c, 120, 40 * r + 20, kHand[r], r ? 0xFFD040 : 0x8090FF, 3, 4);
    return c;
}

Canvas MakePokerParts() {
    Canvas c(256, 256);
    for (int hi = 0; hi < 2; ++hi) {
        // the card button: a frame over a card, HOLD at its foot
        const int x0 = 80 * hi;
        // Only the border is painted, so the inside keeps the key colour and a card drawn beneath
        // shows through.
        c.Frame(x0, 0, 80, 112, hi ? 0xF0C040 : 0x6080A0, 3);
        TextCentred(c, x0 + 40, 100, "HOLD", hi ? 0xF0C040 : 0x6080A0, 2, 2);
        for (int i = 0; i < 2; ++i) {
            const int y0 = 136 + 34 * i;
            c.Rect(128 * hi, y0, 128, 34, hi ? 0xF0C040 : 0x305080);
            c.Frame(128 * hi, y0, 128, 34, 0xFFFFFF, 2);
            TextCentred(c, 128 * hi + 64, y0 + 17, i ? "ALLHOLD" : "CHANGE",
                        hi ? 0x202020 : 0xFFFFFF, 2, 2);
        }
    }
    c.Rect(0, 240, 22, 9, 0x405060);
    c.Rect(22, 240, 22, 9, 0xF0C040);
    return c;
}

// ---- slot machine

uint32_t SymbolColour(int s) {
    static const uint32_t k[6] = {0xE04040, 0x40A0E0, 0x40C040, 0xE0A020, 0xA040E0, 0xF0E040};
    // The modulo wraps numbers past the sixth colour; s must not be negative.
    return k[s % 6];
}

Canvas MakeSlotFrame() {
    Canvas c(1024, 512);
    Felt(c, 0x402060);
    // Has to come after Felt, which would paint the opening shut.
    c.Rect(90, 36, 306, 290, KEY); // the reels show through
    c.Rect(0, 440, 640, 40, 0x100818);
    Text(c, 40, 452, "MEDAL", 0xC0C0C0, 2, 2);
    Text(c, 340, 452, "BET", 0xC0C0C0, 2, 2);
    Text(c, 446, 452, "WIN", 0xC0C0C0, 2, 2);
    return c;
}

Canvas MakeSlotParts() {
    Canvas c(512, 512);
    c.Rect(0, 0, 353, 289, 0xF8F8F0);
    // Three 98-pixel frames at x = 24, 129 and 234, 7 pixels apart.
    for (int k = 0; k < 3; ++k)
        c.Frame(24 + 105 * k, 0, 98, 289, 0x404040, 2);
    c.Frame(0, 0, 353, 289, 0xC0A040, 4);
    // A 4-pixel line in a 14-pixel transparent band, so it has clear space above and below.
    c.Rect(0, 300, 215, 14, KEY);
    c.Rect(0, 305, 215, 4, 0xFF4040);
    c.Disc(6.5f, 326.5f, 0, 6, 0x402020);
    c.Disc(19.5f, 326.5f, 0, 6, 0xFF6060);
    return c;
}

Canvas MakeSlotSymbols() {
    Canvas c(512, 512);
    static const char* const kLabel[6] = {"C", "B", "P", "W", "*", "7"};
    for (int s = 0; s < 6; ++s) {
        // Five symbols fit a row, as 5 × 96 is 480; symbol 5 goes to (0, 96).
        const int x0 = 96 * (s % 5), y0 = 96 * (s / 5);
        c.Rect(x0, y0, 96, 96, KEY);
        c.Disc(float(x0 + 48), float(y0 + 48), 0, 40, SymbolColour(s));
        c.Disc(float(x0 + 48), float(y0 + 48), 36, 40, 0xFFFFFF);
        TextCentred(c, x0 + 48, y0 + 48, kLabel[s], 0xFFFFFF, 8, 8);
    }
    return c;
}

Canvas MakeSlotButtons() {
    Canvas c(256, 512);
    static const char* const kButton[6] = {"BET", "LEVER", "STOP", "STOP", "STOP", "LEAVE"};
    static const int kSize[6][2] = {{60, 48}, {64, 56}, {80, 44}, {80, 44}, {80, 44}, {80, 36}};
    for (int i = 0; i < 6; ++i)
        for (int hi = 0; hi < 2; ++hi) {
            // Sizes differ, but every button starts on a 96 × 64 grid, which holds the largest
            // width and height, 80 and 56.
            const int x0 = 96 * hi, y0 = 64 * i, w = kSize[i][0], h = kSize[i][1];
            c.Rect(x0, y0, w, h, hi ? 0xF0C040 : 0x803030);
            c.Frame(x0, y0, w, h, 0xFFFFFF, 2);
            TextCentred(c, x0 + w / 2, y0 + h / 2, kButton[i], hi ? 0x202020 : 0xFFFFFF, 2, 2);
        }
    return c;
}

// ---- roulette

Canvas MakeRouletteBack() {
    Canvas c(1024, 512);
    Felt(c, 0x106030);
    return c;
}

Canvas MakeRouletteParts() {
    Canvas c(512, 512);
    c.Disc(16, 16, 0, 10, 0xF8F8F8); // ball
    c.Disc(40, 8, 0, 7, 0xE0C020);   // chip
    c.Disc(40, 8, 4, 5, 0xA08010);
    c.Rect(64, 0, 16, 16, 0xFFFFFF); // highlight
    c.Rect(0, 100, 110, 31, 0x202020);
    // The label is centred left of the middle of its plate, leaving the right end free.
    TextCentred(c, 40, 115, "MEDAL", 0xE0E0E0, 2, 2);
    c.Rect(0, 140, 55, 28, 0x202020);
    TextCentred(c, 20, 154, "BET", 0xE0E0E0, 2, 2);
    c.Rect(0, 170, 107, 31, 0x202020);
    TextCentred(c, 40, 185, "RATE", 0xE0E0E0, 2, 2);
    static const char* const kKind[16] = {"",    "NUM", "SPL", "STR", "LIN", "COR", "ROW", "DOZ",
                                          "LOW", "HI",  "EVN", "ODD", "RED", "BLK", "TRI", "TOP"};
    // Kind 0 has no label and its cell stays transparent. Eight cells make a column, so kind 7 is
    // at (0, 424) and kind 8 at (64, 200).
    for (int k = 1; k < 16; ++k) {
        const int x0 = 64 * (k / 8), y0 = 200 + 32 * (k % 8);
        c.Rect(x0, y0, 64, 32, 0x303060);
        TextCentred(c, x0 + 32, y0 + 16, kKind[k], 0xFFFFFF, 2, 2);
    }
    c.Rect(200, 0, 100, 48, 0x404040);
    c.Frame(200, 0, 100, 48, 0xFFFFFF, 2);
    TextCentred(c, 250, 24, "CLEAR", 0xFFFFFF, 2, 3);
    c.Rect(300, 0, 80, 32, 0x602020);
    c.Frame(300, 0, 80, 32, 0xFFFFFF, 2);
    TextCentred(c, 340, 16, "QUIT", 0xFFFFFF, 2, 2);
    TextCentred(c, 448, 16, "START", 0xFFE060, 3, 3);
    return c;
}

// The wheel layers: the rim (static), the pockets (turning) and the turret (turning, on top).
Canvas MakeWheel(int layer) {
    Canvas c(512, 512);
    // The layers share the centre (256, 256) and fit by radius: the rim from 240 to 255, the
    // pockets up to 240, the turret within 120.
    if (layer == 0) {
        c.Disc(256, 256, 244, 255, 0x6A3A10);
        c.Disc(256, 256, 240, 244, 0xC09030);
        return c;
    }
    if (layer == 2) {
        c.Disc(256, 256, 0, 40, 0xC09030);
        for (int k = 0; k < 4; ++k)
            c.Disc(256, 256, 40, 120, 0xB08020, 90.0f * k - 3, 90.0f * k + 3);
        return c;
    }
    // The disc under the pockets fills the middle up to radius 186, where the pocket ring begins.
    c.Disc(256, 256, 0, 186, 0x4A2A08);
    const float step = 360.0f / RL_POCKETS;
    for (int i = 0; i < RL_POCKETS; ++i) {
        // pocket i lies at ball angle -90 - (i + 0.5) × step, drawn here at that angle
        const int n = g_anRouletteWheel[i];
        const uint32_t col = n == 0 || n == RL_DOUBLE_ZERO ? 0x20A040
                             : IsRedPocket(n)              ? 0xC02020
                                                           : 0x202020;
        // Each pocket takes one step against the clock from the top. With steps of 10 degrees,
        // pocket 0 would run from -100 to -90.
        float a1 = -90.0f - float(i) * step, a0 = a1 - step;
        // Both ends move by whole turns until a0 is at least 0, so -100 to -90 becomes 260 to 270.
        while (a0 < 0)
            a0 += 360, a1 += 360;
        // A pocket across angle 0, such as 355 to 365, becomes 355 to 5, which Disc takes as a
        // wrapped sector.
        while (a1 > 360)
            a1 -= 360;
        c.Disc(256, 256, 186, 240, col, a0, a1);
    }
    return c;
}

Canvas MakeRouletteBoard() {
    Canvas c(1024, 512);
    // the board image is drawn with its top-left at board origin + (0, -20)
    auto cell = [&](int col, int row, uint32_t fill) {
        int r[4];
        // r is left, top, right, bottom; a position without a cell is skipped.
        if (!RouletteCellRect(col, row, r)) return;
        c.Rect(r[0], r[1] + 20, r[2] - r[0], r[3] - r[1], fill);
    };
    c.Rect(0, 0, 560, 280, 0x0C5028);
    for (int n = 1; n <= 36; ++n) {
        // Numbers run in threes along even columns, with multiples of 3 in row 1: 17 gives column
        // 10, row 3.
        const int col = 2 * ((n - 1) / 3), row = n % 3 == 0 ? 1 : n % 3 == 2 ? 3 : 5;
        int r[4];
        RouletteCellRect(col, row, r);
        // the number's square spans its own cell and the split beside it
        c.Rect(r[0] - 6, r[1] + 20 - 6, 31, 37, IsRedPocket(n) ? 0xB02020 : 0x202020);
        c.Frame(r[0] - 6, r[1] + 20 - 6, 31, 37, 0xE0E0E0);
        TextCentred(c, r[0] + 9, r[1] + 20 + 12, std::to_string(n), 0xFFFFFF, 1, 2);
    }
    // Column 25 holds the two zeros: row 0 is 00 and row 2 is 0.
    cell(25, 0, 0x20A040);
    cell(25, 2, 0x20A040);
    int r[4];
    RouletteCellRect(25, 0, r);
    TextCentred(c, (r[0] + r[2]) / 2, (r[1] + r[3]) / 2 + 20, "00", 0xFFFFFF, 1, 2);
    RouletteCellRect(25, 2, r);
    TextCentred(c, (r[0] + r[2]) / 2, (r[1] + r[3]) / 2 + 20, "0", 0xFFFFFF, 1, 2);
    static const char* const kDozen[3] = {"1ST 12", "2ND 12", "3RD 12"};
    static const char* const kOuter[6] = {"1-18", "EVEN", "RED", "BLACK", "ODD", "19-36"};
    // i serves twice: as the dozen in row 6 and as the row of a 2-1 cell in column 24.
    for (int i = 0; i < 3; ++i) {
        RouletteCellRect(i, 6, r);
        c.Frame(r[0], r[1] + 20, r[2] - r[0], r[3] - r[1], 0xE0E0E0);
        TextCentred(c, (r[0] + r[2]) / 2, (r[1] + r[3]) / 2 + 20, kDozen[i], 0xFFFFFF, 2, 2);
        RouletteCellRect(24, i, r);
        c.Frame(r[0], r[1] + 20, r[2] - r[0], r[3] - r[1], 0xE0E0E0);
        TextCentred(c, (r[0] + r[2]) / 2, (r[1] + r[3]) / 2 + 20, "2-1", 0xFFFFFF, 1, 2);
    }
    for (int i = 0; i < 6; ++i) {
        RouletteCellRect(i, 7, r);
        // Only RED and BLACK get their own colour; the others take the board's green.
        c.Rect(r[0], r[1] + 20, r[2] - r[0], r[3] - r[1],
               i == 2   ? 0xB02020
               : i == 3 ? 0x202020
                        : 0x0C5028);
        c.Frame(r[0], r[1] + 20, r[2] - r[0], r[3] - r[1], 0xE0E0E0);
        TextCentred(c, (r[0] + r[2]) / 2, (r[1] + r[3]) / 2 + 20, kOuter[i], 0xFFFFFF, 2, 2);
    }
    return c;
}

bool SampleCasinoPictures(const SampleContext&) {
    // The index counts up with each call, from 200 to 216, so a picture inserted in the middle
    // renumbers all that follow; add new ones at the end.
    int index = 200; // the casino archive's pictures from 200 on
    AddPicture(index++, "M02_0001", MakeCards());
    AddPicture(index++, "M02_0002", MakeBlackjackTable());
    AddPicture(index++, "M02_0003", MakeDigits());
    AddPicture(index++, "M02_0004", MakeBlackjackBanners());
    AddPicture(index++, "M04_0001", MakePokerTable());
    AddPicture(index++, "M04_0002", MakePokerBanners());
    AddPicture(index++, "M04_0003", MakePokerParts());
    AddPicture(index++, "M01_0001", MakeSlotFrame());
    AddPicture(index++, "M01_0002", MakeSlotParts());
    AddPicture(index++, "M01_0003", MakeSlotSymbols());
    AddPicture(index++, "M01_0004", MakeSlotButtons());
    AddPicture(index++, "M00_0000", MakeRouletteBack());
    AddPicture(index++, "M00_0001", MakeRouletteParts());
    AddPicture(index++, "M00_0002", MakeWheel(0));
    AddPicture(index++, "M00_0003", MakeWheel(1));
    AddPicture(index++, "M00_0004", MakeWheel(2));
    AddPicture(index++, "M00_0005", MakeRouletteBoard());
    return true;
}

} // namespace

KT4TOOL_SAMPLE_STEP("casino-pictures", 45, SampleCasinoPictures);
