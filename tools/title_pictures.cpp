/*
 * Paints the title screen's two pictures in code and adds them to the sample archive as 16-bit
 * members. SampleTitlePictures runs as a registered sample step and takes each picture from its
 * Make function, which fills a pixel vector. Box and Text write straight into that vector without
 * clipping, so callers must keep every shape inside the sheet. Later drawing overwrites earlier
 * drawing, so plates come before captions and the logo's band before its letters.
 */
#include "title_pictures.h"
#include "archiver.h"
#include "menu/title.h"
#include "tool_command.h"
#include <cstring>

namespace {

// Keeps the top four bits of each channel: (200, 20, 30, 60) gives 0xC113. Channels must lie
// within 0 to 255, or they spill into the neighbouring field.
uint16_t Argb4(int a, int r, int g, int b) {
    return uint16_t((a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | (b >> 4));
}
uint16_t Argb1555(int r, int g, int b) {
    return uint16_t(0x8000 | (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
}

// 5 x 7 capitals for the button captions, one row a byte (bit 4 the left column).
struct SGlyph {
    char c;
    uint8_t row[7];
};
constexpr SGlyph kGlyph[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
};

// The pen moves six cells a letter, five columns and a gap. A character without a glyph, such as
// the space in NEW GAME, draws nothing but still takes its width.
void Text(std::vector<uint16_t>& p, int side, int x, int y, const char* s, int scale, uint16_t c) {
    for (; *s; ++s, x += 6 * scale) {
        for (const SGlyph& g : kGlyph) {
            if (g.c != *s) continue;
            for (int r = 0; r < 7; ++r)
                for (int col = 0; col < 5; ++col) {
                    if (!(g.row[r] & (0x10 >> col))) continue;
                    for (int dy = 0; dy < scale; ++dy)
                        for (int dx = 0; dx < scale; ++dx)
                            p[size_t(y + r * scale + dy) * side + x + col * scale + dx] = c;
                }
        }
    }
}

void Box(std::vector<uint16_t>& p, int side, int x0, int y0, int w, int h, uint16_t c) {
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x)
            p[size_t(y) * side + x] = c;
}

bool SampleTitlePictures(const SampleContext&) {
    AddSampleArchiveMember(TITLE_PICTURE_ARCHIVE, TITLE_PICTURE_FIRST_INDEX,
                           PictureMember16("C_TITLE0._CH", MakeTitleBackground()));
    AddSampleArchiveMember(TITLE_PICTURE_ARCHIVE, TITLE_PICTURE_FIRST_INDEX + 1,
                           PictureMember16("C_TITLE1._CH", MakeTitleParts()));
    return true;
}

} // namespace

std::vector<uint16_t> MakeTitleBackground() {
    constexpr int W = 1024, H = 512;
    std::vector<uint16_t> p(size_t(W) * H);
    for (int y = 0; y < H; ++y) // a night sky: dark blue at the top, lighter towards the bottom
        for (int x = 0; x < W; ++x)
            p[size_t(y) * W + x] = Argb1555(16 + y / 8, 24 + y / 6, 64 + y / 4);
    return p;
}

std::vector<uint16_t> MakeTitleParts() {
    constexpr int S = 512;
    // Zero is fully transparent in A4R4G4B4, so whatever is not drawn below stays see-through, the
    // inside of the highlight frame included.
    std::vector<uint16_t> p(size_t(S) * S, 0);
    static const char* const kCaption[5] = {"NEW GAME", "LOAD", "SETTINGS", "MOVIE", "QUIT"};
    for (int id = 0; id < 5; ++id) { // buttons: a dark plate with a light caption
        const int v = id * TITLE_BUTTON_H;
        Box(p, S, 0, v + 2, TITLE_BUTTON_W, TITLE_BUTTON_H - 4, Argb4(200, 20, 30, 60));
        // At scale 2 a letter takes 12 pixels; the last one's 2-pixel gap is dropped so that the
        // caption centres. LOAD is 4 * 12 - 2 = 46 wide.
        const int w = int(std::strlen(kCaption[id])) * 12 - 2;
        Text(p, S, (TITLE_BUTTON_W - w) / 2, v + 9, kCaption[id], 2, Argb4(255, 240, 240, 255));
    }
    // The highlight: a gold frame.
    Box(p, S, TITLE_HIGHLIGHT_U, 0, TITLE_BUTTON_W, 3, Argb4(255, 255, 200, 64));
    Box(p, S, TITLE_HIGHLIGHT_U, TITLE_BUTTON_H - 3, TITLE_BUTTON_W, 3, Argb4(255, 255, 200, 64));
    Box(p, S, TITLE_HIGHLIGHT_U, 0, 3, TITLE_BUTTON_H, Argb4(255, 255, 200, 64));
    Box(p, S, TITLE_HIGHLIGHT_U + TITLE_BUTTON_W - 3, 0, 3, TITLE_BUTTON_H,
        Argb4(255, 255, 200, 64));
    // The logo: a white band with the caption in large letters.
    Box(p, S, 0, TITLE_LOGO_V + 88, 384, 6, Argb4(255, 255, 255, 255));
    // Scale 12 makes the letters 84 high, so they reach from 24 to 108 below TITLE_LOGO_V and
    // cross the band at 88.
    Text(p, S, 12, TITLE_LOGO_V + 24, "QUEST", 12, Argb4(255, 250, 230, 160));
    // The emblem parts: filled cells in warm colours.
    int u = TITLE_EMBLEM_U;
    // The parts sit side by side with no gap, u moving on by each width. Red 200 + i * 8 stays
    // within a byte up to i = 6.
    for (int i = 0; i < TITLE_EMBLEM_PARTS; ++i) {
        const int w = g_anTitleEmblemSize[i][0], h = g_anTitleEmblemSize[i][1];
        Box(p, S, u, 0, w, h, Argb4(255, 200 + i * 8, 120 + i * 20, 40));
        u += w;
    }
    return p;
}

KT4TOOL_SAMPLE_STEP("title-pictures", 41, SampleTitlePictures);
