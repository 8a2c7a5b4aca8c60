/*
 * Paints 16-bit pictures out of plain filled rectangles and hands them to the sample archives. A
 * Make function starts with a buffer of one background value and lays rectangles over it, so the
 * order of the Fill calls is the paint order and a later one covers an earlier one.
 * SampleNotebookPictures then names the results, wraps them with PictureMember16 and adds them at
 * fixed archive indices.
 */
#include "notebook_pictures.h"
#include "archiver.h"
#include "tool_command.h"
#include <cstdio>
#include <string>

namespace {

constexpr int kPageW = 768, kPageH = 512;

// Keeps the top four bits of a channel, so (255, 208, 200, 176) packs to 0xFDCB. Channels must
// stay within 0-255: nothing is masked, and a larger value would spill into the field above.
uint16_t Argb4(int a, int r, int g, int b) {
    return uint16_t((a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | (b >> 4));
}

// Right and bottom edges are exclusive, and the rectangle is clipped to the buffer. The row count
// comes from the buffer's size, so pitch must be the width it was allocated with.
void Fill(std::vector<uint16_t>& p, int pitch, int x0, int y0, int x1, int y1, uint16_t c) {
    const int rows = int(p.size()) / pitch;
    for (int y = y0 < 0 ? 0 : y0; y < y1 && y < rows; ++y)
        for (int x = x0 < 0 ? 0 : x0; x < x1 && x < pitch; ++x)
            p[size_t(y) * pitch + x] = c;
}

// The board goes through the picture window, into an A1R5G5B5 texture.
uint16_t Argb1555(int r, int g, int b) {
    // The top bit is the alpha, set for an opaque pixel. For example (112, 80, 48) becomes 14, 10
    // and 6 in five bits, which packs to 0xB946.
    return uint16_t(0x8000 | (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
}

} // namespace

std::vector<uint16_t> MakeNotebookPage(bool senior, int page) {
    std::vector<uint16_t> p(size_t(kPageW) * kPageH, NOTEBOOK_COVER);
    // Two pages of paper with ruled lines, the spine between them.
    Fill(p, kPageW, 72, 24, 318, 456, NOTEBOOK_PAPER);
    Fill(p, kPageW, 322, 24, 608, 456, NOTEBOOK_PAPER);
    for (int y = 60; y < 450; y += 19) {
        Fill(p, kPageW, 84, y, 308, y + 1, Argb4(255, 208, 200, 176));
        Fill(p, kPageW, 334, y, 598, y + 1, Argb4(255, 208, 200, 176));
    }
    Fill(p, kPageW, 318, 24, 322, 456, Argb4(255, 96, 64, 40));
    // The tab strip on the left edge: one tab per row, the page's own tab lit.
    const int step = senior ? 32 : 64, tabs = senior ? 11 : 6;
    for (int i = 0; i < tabs; ++i) {
        const int y = 57 + step * i;
        // The lit tab runs to x = 72, where the paper begins, and shares its colour, so the two
        // join; the others stop at 62.
        const bool own = i == page;
        const uint16_t c = own ? NOTEBOOK_PAPER : Argb4(255, 120 + 12 * i, 96, 160 - 8 * i);
        Fill(p, kPageW, 30, y + 2, own ? 72 : 62, y + step - 2, c);
    }
    return p;
}

std::vector<uint16_t> MakeQuestBoardPicture() {
    // The rows are 768 pixels apart though the board is 640 wide, so the last 128 columns just
    // keep the background.
    std::vector<uint16_t> p(size_t(kPageW) * 480, Argb1555( 112, 80, 48));
    Fill(p, kPageW, 24, 24, 616, 456, Argb1555( 168, 128, 80)); // cork
    for (int k = 0; k < 6; ++k) {                                // pinned notes
        const int x = 360 + (k % 2) * 120, y = 60 + (k / 2) * 130;
        Fill(p, kPageW, x, y, x + 100, y + 110, Argb1555( 240, 232, 208));
        Fill(p, kPageW, x + 46, y + 4, x + 54, y + 12, Argb1555( 200, 40, 40));
    }
    return p;
}

std::vector<uint16_t> MakePartyFaceSheet() {
    std::vector<uint16_t> p(size_t(512) * 512, 0);
    for (int chr = 0; chr < 20; ++chr) { // 5 columns of 96 x 128 cells, 4 rows
        const int x = chr % 5 * 96, y = chr / 5 * 128;
        // The products wrap at 192 before 64 is added, which keeps channels within 64-255: cell 7
        // has red 64 + 259 % 192 = 131.
        const int r = 64 + chr * 37 % 192, g = 64 + chr * 71 % 192, b = 64 + chr * 53 % 192;
        Fill(p, 512, x + 4, y + 4, x + 92, y + 124, Argb4(255, r, g, b));
        Fill(p, 512, x + 28, y + 24, x + 68, y + 72, Argb4(255, 248, 220, 196)); // the face
    }
    return p;
}

namespace {

bool SampleNotebookPictures(const SampleContext&) {
    char name[16];
    for (int k = 0; k < NOTEBOOK_SAMPLE_SENIOR_PAGES; ++k) {
        std::snprintf(name, sizeof name, "NOTE2_%02d._CH", k);
        AddSampleArchiveMember(NOTEBOOK_PICTURE_ARCHIVE, NOTEBOOK_SENIOR_FIRST_INDEX + k,
                               PictureMember16(name, MakeNotebookPage(true, k)));
    }
    for (int k = 0; k < NOTEBOOK_SAMPLE_JUNIOR_PAGES; ++k) {
        std::snprintf(name, sizeof name, "NOTE1_%02d._CH", k);
        AddSampleArchiveMember(NOTEBOOK_PICTURE_ARCHIVE, NOTEBOOK_JUNIOR_FIRST_INDEX + k,
                               PictureMember16(name, MakeNotebookPage(false, k)));
    }
    AddSampleArchiveMember(NOTEBOOK_PICTURE_ARCHIVE, QUEST_BOARD_INDEX,
                           PictureMember16("QBOARD._CH", MakeQuestBoardPicture()));
    AddSampleArchiveMember(PARTY_FACE_ARCHIVE, PARTY_FACE_INDEX,
                           PictureMember16("C_PASELE._CH", MakePartyFaceSheet()));
    return true;
}

} // namespace

KT4TOOL_SAMPLE_STEP("notebook-pictures", 41, SampleNotebookPictures);
