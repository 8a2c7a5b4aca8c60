// The battle HUD pictures of the sample set: battle texture 0 (command labels, plate digits and
// gauge labels, condition icons, AT bonus markers, S-break button cells, the chain members'
// marker) and the party's
// battle faces with one 96 x 96 cell per HP band, added with the sample battle.
#include "tools/battle_pictures.h"

#include "battle/at_bar.h"
#include "battle/chain_craft.h"
#include "battle/condition.h"
#include "battle/status_plates.h"
#include "tools/archiver.h"
#include <cstdint>
#include <vector>

namespace {

constexpr int kSide = 256;

uint16_t Argb4(int a, int r, int g, int b) {
    return uint16_t((a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | (b >> 4));
}
uint16_t Argb1555(int r, int g, int b) {
    return uint16_t(0x8000 | (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
}

// 5 x 7 glyphs, one row a byte (bit 4 the left column).
struct SGlyph {
    char c;
    uint8_t row[7];
};
constexpr SGlyph kGlyph[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
};

struct Pic {
    std::vector<uint16_t> px = std::vector<uint16_t>(kSide * kSide, 0);
    void Box(int x0, int y0, int w, int h, uint16_t c) {
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x)
                if (x >= 0 && y >= 0 && x < kSide && y < kSide) px[size_t(y) * kSide + x] = c;
    }
    void Frame(int x0, int y0, int w, int h, uint16_t fill, uint16_t edge) {
        Box(x0, y0, w, h, edge);
        Box(x0 + 1, y0 + 1, w - 2, h - 2, fill);
    }
    void Text(int x, int y, const char* s, int sx, int sy, uint16_t c) {
        for (; *s; ++s, x += 6 * sx)
            for (const SGlyph& g : kGlyph) {
                if (g.c != *s) continue;
                for (int r = 0; r < 7; ++r)
                    for (int col = 0; col < 5; ++col)
                        if (g.row[r] & (0x10 >> col)) Box(x + col * sx, y + r * sy, sx, sy, c);
            }
    }
    // Text centred in a w x h cell.
    void Label(int x0, int y0, int w, int h, const char* s, int scale, uint16_t c) {
        int n = 0;
        while (s[n])
            ++n;
        const int tw = n * 6 * scale - scale, th = 7 * scale;
        Text(x0 + (w - tw) / 2, y0 + (h - th) / 2, s, scale, scale, c);
    }
};

} // namespace

std::vector<uint16_t> MakeHudTexture() {
    Pic p;
    const uint16_t white = Argb4(255, 255, 255, 255);
    const char* const names[6] = {"ATTACK", "MOVE", "ARTS", "CRAFT", "ITEM", "ESCAPE"};
    const int cell[6][2] = {{0, 0}, {0, 64}, {0, 128}, {0, 192}, {80, 0}, {80, 64}};
    for (int i = 0; i < 6; ++i) {
        const int x = cell[i][0], y = cell[i][1];
        p.Frame(x, y, 80, 32, Argb4(224, 24, 40, 120), Argb4(255, 140, 170, 255));
        p.Label(x, y, 80, 32, names[i], 2, white);
        p.Frame(x, y + 32, 80, 32, Argb4(240, 230, 120, 20), Argb4(255, 255, 230, 120));
        p.Label(x, y + 32, 80, 32, names[i], 2, white);
    }
    // Plate digits (8 x 16) and the gauge labels (16 x 16).
    for (int d = 0; d < 10; ++d) {
        const char s[2] = {char('0' + d), 0};
        p.Text(PLATE_DIGIT_CELL[0] + 8 * d + 1, PLATE_DIGIT_CELL[1] + 1, s, 1, 2, white);
    }
    const char* const gauges[3] = {"HP", "EP", "CP"};
    for (int k = 0; k < 3; ++k)
        p.Label(PLATE_LABEL_CELL[0] + 16 * k, PLATE_LABEL_CELL[1], 16, 16, gauges[k], 1,
                Argb4(255, 255, 240, 160));
    // Condition icons at their cells: ailments red-violet, the rest in their popup's colour
    // (blue for the ups and guards, orange for the downs, pale for the white ones), each a
    // little lighter by its number.
    for (int n = 1; n < 31; ++n) {
        const SConditionInfo& c = g_ConditionInfo[n];
        if (c.iconX == 0 && c.iconY == 0) continue;
        const int l = 4 * (n % 8);
        uint16_t fill = Argb4(255, 200 + l, 40 + l, 150 + l);
        if (c.colour == 0xff0088ff) fill = Argb4(255, 30 + l, 120 + l, 240);
        if (c.colour == 0xffff8800) fill = Argb4(255, 240, 130 + l, 20 + l);
        if (c.colour == 0xffffffff) fill = Argb4(255, 200 + l, 200 + l, 180 + l);
        p.Frame(c.iconX, c.iconY, 16, 16, fill, white);
    }
    // AT bonus markers (16 x 32 tabs): kind 0 a plain grey tab; the others a letter in the
    // kind's colour, HP green, EP blue, CP orange, strength red, experience violet, sepith
    // teal, critical gold, with a bar under it for the larger (50 %) bonuses.
    struct SBonusLook {
        const char* letter;
        int r, g, b;
        bool big;
    };
    const SBonusLook looks[AT_BONUS_KINDS] = {
        {"", 110, 110, 120, false}, {"H", 40, 200, 70, false}, {"H", 40, 200, 70, true},
        {"E", 50, 110, 240, false}, {"E", 50, 110, 240, true}, {"C", 240, 140, 30, false},
        {"C", 240, 140, 30, true},  {"A", 220, 40, 40, false}, {"A", 220, 40, 40, true},
        {"P", 160, 60, 220, false}, {"P", 160, 60, 220, true}, {"S", 20, 190, 190, false},
        {"K", 240, 200, 30, false}};
    for (int k = 0; k < AT_BONUS_KINDS; ++k) {
        const int x = AT_BONUS_CELL[k][0], y = AT_BONUS_CELL[k][1];
        const SBonusLook& l = looks[k];
        p.Frame(x, y, 16, 32, Argb4(255, l.r, l.g, l.b), Argb4(255, 250, 250, 250));
        p.Label(x, y + 2, 16, 20, l.letter, 2, white);
        if (l.big) p.Box(x + 3, y + 25, 10, 3, white);
    }
    // The AT bar's pieces: the face frames (a 2-pixel edge, clear inside; pale blue for the
    // party, orange for the enemies), the badges (front mark "S" on gold, aria "A" on blue,
    // craft charge "C" on orange) and the preview arrow (white, pointing left).
    const uint16_t edges[2] = {Argb4(255, 170, 200, 255), Argb4(255, 255, 150, 60)};
    for (int k = 0; k < 2; ++k) {
        const int x = AT_FRAME_CELL[k][0], y = AT_FRAME_CELL[k][1];
        p.Box(x, y, 32, 2, edges[k]), p.Box(x, y + 30, 32, 2, edges[k]);
        p.Box(x, y, 2, 32, edges[k]), p.Box(x + 30, y, 2, 32, edges[k]);
    }
    const char* const badges[3] = {"S", "A", "C"};
    const uint16_t badgeFill[3] = {Argb4(255, 230, 180, 30), Argb4(255, 40, 90, 230),
                                   Argb4(255, 240, 120, 20)};
    for (int k = 0; k < 3; ++k) {
        p.Frame(AT_BADGE_CELL[k][0], AT_BADGE_CELL[k][1], 16, 16, badgeFill[k], white);
        p.Label(AT_BADGE_CELL[k][0], AT_BADGE_CELL[k][1], 16, 16, badges[k], 1, white);
    }
    for (int col = 0; col < 14; ++col) { // the point at the left, the tail at the right
        const int half = col < 8 ? col : 2;
        p.Box(AT_ARROW_CELL[0] + 1 + col, AT_ARROW_CELL[1] + 8 - half, 1, 2 * half + 1, white);
    }
    // The chain members' box for the chain-craft help: a framed box with two faces and a CP
    // bar under them.
    {
        const int x = AT_CHAIN_ICON_CELL[0], y = AT_CHAIN_ICON_CELL[1];
        p.Frame(x, y, 32, 32, Argb4(230, 30, 30, 80), Argb4(255, 170, 200, 255));
        p.Box(x + 4, y + 5, 10, 12, Argb4(255, 60, 90, 230));
        p.Box(x + 18, y + 5, 10, 12, Argb4(255, 230, 60, 60));
        p.Box(x + 4, y + 22, 24, 5, Argb4(255, 240, 140, 30));
    }
    // S-break cells: button, marks and glow, the not-usable cover, the grey button.
    p.Frame(208, 64, 48, 32, Argb4(255, 220, 160, 20), Argb4(255, 255, 250, 200));
    p.Label(208, 64, 48, 32, "SB", 2, Argb4(255, 120, 20, 0));
    p.Frame(160, 96, 48, 32, Argb4(160, 255, 255, 255), Argb4(255, 255, 255, 255));
    p.Label(208, 96, 48, 32, "BRK", 1, Argb4(255, 255, 255, 120));
    p.Box(208, 128, 48, 32, Argb4(160, 0, 0, 0));
    p.Frame(208, 160, 48, 32, Argb4(64, 90, 90, 90),
            Argb4(128, 150, 150, 150)); // faint: over the plate
    // The chain members' marker (drawn at half size): a green tag with a dark edge and two white
    // chain links across its middle.
    const int mx = CHAIN_MARKER_CELL[0], my = CHAIN_MARKER_CELL[1];
    const int mw = CHAIN_MARKER_CELL[2] - mx, mh = CHAIN_MARKER_CELL[3] - my;
    p.Box(mx, my, mw, mh, Argb4(255, 0, 60, 20));
    p.Box(mx + 2, my + 2, mw - 4, mh - 4, Argb4(255, 30, 230, 70));
    for (int k = 0; k < 2; ++k) { // two rings of 16 x 8, overlapping by 4
        const int x0 = mx + 10 + 12 * k, y0 = my + 4;
        p.Box(x0 + 2, y0, 12, 2, white), p.Box(x0 + 2, y0 + 6, 12, 2, white);
        p.Box(x0, y0 + 2, 2, 4, white), p.Box(x0 + 14, y0 + 2, 2, 4, white);
    }
    return p.px;
}

// A battle face: four 96 x 96 cells (HP from 60 %, from 30 %, below, knocked out), each with
// the character's colour round a band colour.
std::vector<uint16_t> MakeFace(int r, int g, int b) {
    std::vector<uint16_t> px(kSide * kSide, Argb1555(r, g, b));
    const uint16_t band[4] = {Argb1555(40, 220, 60), Argb1555(240, 220, 40), Argb1555(240, 50, 40),
                              Argb1555(120, 120, 120)};
    for (int k = 0; k < 4; ++k) {
        const int x0 = 96 * (k & 1), y0 = 96 * (k >> 1);
        for (int y = y0 + 16; y < y0 + 80; ++y)
            for (int x = x0 + 16; x < x0 + 80; ++x)
                px[size_t(y) * kSide + x] = band[k];
    }
    return px;
}

void AddBattlePictureMembers() {
    constexpr int kArchive = 0x2F;
    AddSampleArchiveMember(kArchive, 0, PictureMember16("BTSYS0._PC", MakeHudTexture()));
    struct Face {
        int index;
        const char* name;
        int r, g, b;
    };
    const Face faces[] = {{46, "BFALTO._PC", 0, 0, 128},
                          {47, "BFRIENE._PC", 255, 0, 0},
                          {48, "BFRIENE2._PC", 255, 0, 0},
                          {8, "BFGARETH._PC", 0, 248, 0},
                          {9, "BFMIO._PC", 255, 248, 0}};
    for (const Face& f : faces)
        AddSampleArchiveMember(kArchive, f.index, PictureMember16(f.name, MakeFace(f.r, f.g, f.b)));
}
