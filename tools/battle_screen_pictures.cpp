#include "tools/battle_screen_pictures.h"

#include <cstring>

namespace {
constexpr int S = 256;

// 5 x 7 glyphs, one row a byte (bit 4 the left column).
struct SGlyph {
    char c;
    uint8_t row[7];
};
constexpr SGlyph kGlyph[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}}, {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'%', {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03}}, {'+', {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
};

const SGlyph* Find(char c) {
    for (const SGlyph& g : kGlyph)
        if (g.c == c) return &g;
    return nullptr;
}

void Put(std::vector<uint16_t>& p, int x, int y, uint16_t c) {
    if (x >= 0 && x < S && y >= 0 && y < S) p[size_t(y) * S + x] = c;
}

// A glyph scaled by (sx, sy) from (x, y); grow > 0 draws it that many texels thicker (outline).
void Glyph(std::vector<uint16_t>& p, char ch, int x, int y, int sx, int sy, uint16_t c, int grow = 0) {
    const SGlyph* g = Find(ch);
    if (!g) return;
    for (int r = 0; r < 7; ++r)
        for (int col = 0; col < 5; ++col) {
            if (!(g->row[r] & (0x10 >> col))) continue;
            for (int dy = -grow; dy < sy + grow; ++dy)
                for (int dx = -grow; dx < sx + grow; ++dx)
                    Put(p, x + col * sx + dx, y + r * sy + dy, c);
        }
}

void Text(std::vector<uint16_t>& p, const char* s, int x, int y, int sx, int sy, uint16_t c,
          int grow = 0) {
    for (; *s; ++s, x += 6 * sx)
        if (*s != ' ') Glyph(p, *s, x, y, sx, sy, c, grow);
}

void Box(std::vector<uint16_t>& p, int x0, int y0, int w, int h, uint16_t c) {
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x)
            Put(p, x, y, c);
}
void Frame(std::vector<uint16_t>& p, int x0, int y0, int w, int h, int t, uint16_t c) {
    Box(p, x0, y0, w, t, c);
    Box(p, x0, y0 + h - t, w, t, c);
    Box(p, x0, y0, t, h, c);
    Box(p, x0 + w - t, y0, t, h, c);
}

constexpr uint16_t WHITE = 0xFFFF, OUTLINE = 0xF000;
} // namespace

std::vector<uint16_t> MakeBattleScreenPicture() {
    std::vector<uint16_t> p(size_t(S) * S, 0);
    // the cursor cell marker (0-64, 32-128): a frame with corner marks
    Frame(p, 2, 34, 60, 92, 4, WHITE);
    Box(p, 2, 34, 14, 14, WHITE), Box(p, 48, 34, 14, 14, WHITE);
    Box(p, 2, 112, 14, 14, WHITE), Box(p, 48, 112, 14, 14, WHITE);
    // the target markers (y 96-128): x 32-64 the plain one, x 64-96 the first target's
    for (int k = 0; k < 2; ++k) {
        const int x0 = 32 + 32 * k;
        const uint16_t c = k ? 0xFFF4 : 0xFFFF;
        for (int r = 0; r < 24; ++r) // a downward arrow head
            Box(p, x0 + 4 + r / 2, 100 + r, 24 - r, 1, c);
    }
    // condition icons: the cells of rows 224 and 240 left of the small digits, each a framed tile
    for (int y = 224; y <= 240; y += 16)
        for (int x = 0; x < (y == 224 ? 192 : 80); x += 16) {
            const uint16_t c = uint16_t(0xF000 | ((x / 16 * 3 + 5) & 0xF) << 8 | ((x / 16 * 5 + 9) & 0xF) << 4 | 0xC);
            Box(p, x + 1, y + 1, 14, 14, c);
            Frame(p, x, y, 16, 16, 1, WHITE);
        }
    // the gauge bar (x 176-256, y 184-200): white, a lighter top
    Box(p, 176, 184, 80, 16, 0xFDDD);
    Box(p, 176, 184, 80, 5, WHITE);
    // digits: styles 1 and 2 draw their outline band (y 160-192 and 192-224) first, then the
    // fill band (y 64-96); style 0 has its digits at x 84 + 16 d, y 240-256, 8 wide
    for (int d = 0; d < 10; ++d) {
        const char ch = char('0' + d);
        for (int band : {160, 192}) {
            Box(p, 16 * d, band, 16, 32, 0);
            Glyph(p, ch, 16 * d + 3, band + 2, 2, 4, OUTLINE, 1);
        }
        Box(p, 16 * d, 64, 16, 32, 0);
        Glyph(p, ch, 16 * d + 3, 66, 2, 4, WHITE);
        Box(p, 84 + 16 * d, 240, 8, 16, 0);
        Glyph(p, ch, 84 + 16 * d + 1, 241, 1, 2, WHITE);
    }
    return p;
}

std::vector<uint16_t> MakeBattleFontPicture() {
    std::vector<uint16_t> p(size_t(S) * S, 0);
    const char* order = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ%+-";
    for (int g = 0; order[g]; ++g) {
        int u, v;
        if (g >= 10 && g <= 25) u = 16 * (g - 10), v = 0;
        else if (g >= 26 && g <= 35) u = 16 * (g - 26), v = 32;
        else if (g >= 36) u = 160 + 16 * (g - 36), v = 64;
        else u = 16 * g, v = 64;
        Glyph(p, order[g], u + 3, v + 2, 2, 4, WHITE);
        Glyph(p, order[g], u + 3, v + 96 + 2, 2, 4, 0xF444, 1);
    }
    return p;
}

std::vector<uint16_t> MakeBattleBannerPicture() {
    std::vector<uint16_t> p(size_t(S) * S, 0);
    // the upper images (u 0-128), one row of 32 a bonus name
    struct Row {
        int y;
        const char* name;
    };
    const Row rows[] = {{0, "CRITICAL"}, {32, "SEPITH"}, {64, "RUSH"},   {96, "HP HEAL"},
                        {128, "EP HEAL"}, {160, "CP UP"}, {192, "TEAM"}};
    for (const Row& r : rows) {
        Box(p, 0, r.y + 2, 128, 28, 0xC214);
        Frame(p, 0, r.y + 2, 128, 28, 2, WHITE);
        const int w = int(std::strlen(r.name)) * 12 - 2;
        Text(p, r.name, 64 - w / 2, r.y + 9, 2, 2, WHITE);
    }
    // the lower image (u 128-256, v 224-256)
    Box(p, 128, 226, 128, 28, 0xC421);
    Text(p, "BONUS", 192 - 29, 233, 2, 2, 0xFFF8);
    return p;
}

std::vector<uint16_t> MakeBattleOrnamentPicture() {
    std::vector<uint16_t> p(size_t(S) * S, 0);
    // the status plates' corner piece (0-48, 0-32): a gold bracket with a dark edge over the
    // plate's top left corner and a diamond at its knee; transparent elsewhere
    constexpr uint16_t GOLD = 0xFFC3, EDGE = 0xF630;
    Box(p, 0, 0, 48, 6, EDGE), Box(p, 0, 0, 6, 32, EDGE);
    Box(p, 1, 1, 46, 4, GOLD), Box(p, 1, 1, 4, 30, GOLD);
    for (int r = 0; r < 7; ++r) // the diamond, centred at (10, 10)
        Box(p, 10 - r, 4 + r, 2 * r + 1, 1, GOLD), Box(p, 10 - r, 16 - r, 2 * r + 1, 1, GOLD);
    return p;
}

std::vector<uint16_t> MakeBattlePicture(const std::string& name) {
    if (name == "screen") return MakeBattleScreenPicture();
    if (name == "font") return MakeBattleFontPicture();
    if (name == "banner") return MakeBattleBannerPicture();
    if (name == "ornament") return MakeBattleOrnamentPicture();
    return {};
}
