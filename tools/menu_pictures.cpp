/*
 * Draws simple 16-bit pictures in code and adds them to one sample archive as members. Each Make
 * function returns a square pixel array that starts fully transparent, and shapes drawn later
 * overwrite earlier ones without blending, so the drawing order decides what shows. The sample
 * step at the end gives each picture its member name and index.
 */
#include "menu_pictures.h"
#include "archiver.h"
#include "tool_command.h"
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <string>

namespace {

constexpr int kSide = 512;
// Slot centres on the screen and where the picture's top-left corner is drawn.
constexpr int kSlot[7][2] = {{528, 270}, {448, 320}, {448, 224}, {528, 174},
                             {608, 224}, {608, 320}, {528, 366}};
// Subtracting the origin turns a screen position into a picture position: slot 0 at (528, 270)
// lands on (464, 286).
constexpr int kOriginX = 64, kOriginY = -16;

// Keeps the top four bits of each channel, so (255, 200, 200, 220) becomes 0xFCCD. Channels must
// be 0 to 255, as a larger one would spill into its neighbour.
uint16_t Argb4(int a, int r, int g, int b) {
    return uint16_t((a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | (b >> 4));
}

// Sets the pixels whose distance from the centre is r0 to r1, both included; r0 = 0 gives a filled
// disc. Distances are compared squared, which avoids a root.
void Disc(std::vector<uint16_t>& p, int cx, int cy, int r0, int r1, uint16_t c) {
    for (int y = cy - r1; y <= cy + r1; ++y)
        for (int x = cx - r1; x <= cx + r1; ++x) {
            // Shapes may reach past the edge: a radius of 150 about x = 464 runs to x = 614.
            // Unclipped, those pixels would land in the next row or outside the vector.
            if (x < 0 || y < 0 || x >= kSide || y >= kSide) continue;
            const int d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
            if (d2 <= r1 * r1 && d2 >= r0 * r0) p[size_t(y) * kSide + x] = c;
        }
}

} // namespace

std::vector<uint16_t> MakeOrbmentPicture(int chr) {
    std::vector<uint16_t> p(size_t(kSide) * kSide, 0);
    // A tinted disc behind the slots, one hue per character.
    const int r = 40 + (chr * 53) % 160, g = 40 + (chr * 97) % 160, b = 120 + (chr * 31) % 120;
    const int cx = kSlot[0][0] - kOriginX, cy = kSlot[0][1] - kOriginY;
    Disc(p, cx, cy, 0, 150, Argb4(192, r / 3, g / 3, b / 3));
    Disc(p, cx, cy, 140, 150, Argb4(255, r, g, b));
    // The ring through the outer slots and the spokes to the centre.
    for (int s = 1; s < 7; ++s) {
        const int x0 = kSlot[s][0] - kOriginX, y0 = kSlot[s][1] - kOriginY;
        // The longest spoke is about 94 pixels, so 64 steps move less than two pixels each and the
        // dots of radius 2 join into a line.
        for (int t = 0; t <= 64; ++t) {
            const int x = cx + (x0 - cx) * t / 64, y = cy + (y0 - cy) * t / 64;
            Disc(p, x, y, 0, 2, Argb4(255, 200, 200, 220));
        }
    }
    // Drawn after the spokes so that the slot rings cover them.
    for (const auto& s : kSlot)
        Disc(p, s[0] - kOriginX, s[1] - kOriginY, 14, 20, Argb4(255, 230, 230, 255));
    return p;
}

uint16_t CharPictureColour(int chr) {
    static const uint16_t kHue[MENU_CHAR_PICTURES] = {0xFC84, 0xF48C, 0xF8C4, 0xFC8C};
    // The second remainder brings negative numbers into range: -1 gives -1, then 3.
    return kHue[((chr % MENU_CHAR_PICTURES) + MENU_CHAR_PICTURES) % MENU_CHAR_PICTURES];
}

std::vector<uint16_t> MakeCharPicture(int chr) {
    std::vector<uint16_t> p(size_t(kSide) * kSide, 0);
    const uint16_t c = CharPictureColour(chr);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            // The factor 4 on dx makes the ellipse 75 pixels to each side and 150 up and down. It
            // starts at y = 190, and the head reaches down to y = 220, so the two overlap.
            const int dx = x - 256, dy = y - 340;
            if (dx * dx * 4 + dy * dy <= 150 * 150) p[size_t(y) * kSide + x] = c;
        }
    Disc(p, 256, 150, 0, 70, c);
    return p;
}

std::vector<uint16_t> MakeEmblemPicture() {
    constexpr int side = 256;
    std::vector<uint16_t> p(size_t(side) * side, 0);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // The sum of the two distances gives a diamond, and the limits 100 and 120 leave only
            // its outline.
            const int d = std::abs(x - 128) + std::abs(y - 128);
            if (d <= 120 && d >= 100) p[size_t(y) * side + x] = 0x8FFF;
        }
    return p;
}

namespace {

// The three index runs stay apart: 0x80 to 0x83, 0x90, and 0x6B to 0x78.
bool SampleMenuPictures(const SampleContext&) {
    for (int chr = 0; chr < MENU_CHAR_PICTURES; ++chr) {
        char name[16];
        std::snprintf(name, sizeof name, "CHRPIC%02d._CH", chr);
        AddSampleArchiveMember(MENU_ORBMENT_ARCHIVE, MENU_CHAR_FIRST_INDEX + chr,
                               PictureMember16(name, MakeCharPicture(chr)));
    }
    AddSampleArchiveMember(MENU_ORBMENT_ARCHIVE, MENU_EMBLEM_INDEX,
                           PictureMember16("EMBLEM._CH", MakeEmblemPicture()));
    for (int chr = 0; chr < MENU_ORBMENT_PICTURES; ++chr) {
        char name[16];
        std::snprintf(name, sizeof name, "ORBMNT%02d._CH", chr);
        AddSampleArchiveMember(MENU_ORBMENT_ARCHIVE, MENU_ORBMENT_FIRST_INDEX + chr,
                               PictureMember16(name, MakeOrbmentPicture(chr)));
    }
    return true;
}

} // namespace

KT4TOOL_SAMPLE_STEP("menu-pictures", 40, SampleMenuPictures);
