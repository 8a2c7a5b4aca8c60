#include "overlay_pictures.h"
#include "archiver.h"
#include "tool_command.h"
#include <cmath>
#include <cstdlib>

namespace {

uint16_t Argb4(int a, int r, int g, int b) {
    return uint16_t((a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | (b >> 4));
}

bool SampleOverlayPictures(const SampleContext&) {
    AddSampleArchiveMember(OVERLAY_BALLOON_ARCHIVE, OVERLAY_BALLOON_INDEX,
                           PictureMember16("BALLOON._CH", MakeBalloonSheet()));
    AddSampleArchiveMember(OVERLAY_MINIMAP_ARCHIVE, OVERLAY_MINIMAP_INDEX,
                           PictureMember16("MINIMAP._CH", MakeMinimapSheet()));
    AddSampleArchiveMember(OVERLAY_VILLAGE_MAP_ARCHIVE, OVERLAY_VILLAGE_MAP_INDEX,
                           PictureMember16("MMVILL._CH", MakeVillageMinimap()));
    AddSampleArchiveMember(OVERLAY_FIELD_MAP_ARCHIVE, OVERLAY_FIELD_MAP_INDEX,
                           PictureMember16("MMFIELD._CH", MakeFieldMinimap()));
    AddSampleArchiveMember(OVERLAY_PLACE_NAME_ARCHIVE, OVERLAY_PLACE_NAME_INDEX,
                           PictureMember16("PN_VILL._CH", MakePlaceNamePicture(0)));
    AddSampleArchiveMember(OVERLAY_PLACE_NAME_ARCHIVE, OVERLAY_PLACE_NAME_INDEX + 2, // 33: the area map
                           PictureMember16("PN_FIELD._CH", MakePlaceNamePicture(1)));
    AddSampleArchiveMember(OVERLAY_PORTRAIT_ARCHIVE, OVERLAY_PORTRAIT_INDEX,
                           PictureMember16("PORT01._CH", MakePortraitPicture()));
    AddSampleArchiveMember(OVERLAY_BUTTON_ARCHIVE, OVERLAY_BUTTON_INDEX,
                           PictureMember16("BUTTON._CH", MakeButtonSheet()));
    return true;
}

struct Pic {
    std::vector<uint16_t>& p;
    int side;
    void Put(int x, int y, uint16_t v) {
        if (x >= 0 && y >= 0 && x < side && y < side) p[size_t(y) * side + x] = v;
    }
    void Fill(int x0, int y0, int x1, int y1, uint16_t v) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                Put(x, y, v);
    }
};

// A ring of radii r0..r1 about (cx, cy) in the colour.
void Ring(Pic& c, float cx, float cy, float r0, float r1, uint16_t v) {
    for (int y = int(cy - r1 - 1); y <= int(cy + r1 + 1); ++y)
        for (int x = int(cx - r1 - 1); x <= int(cx + r1 + 1); ++x) {
            const float dx = float(x) + 0.5f - cx, dy = float(y) + 0.5f - cy;
            const float d = std::sqrt(dx * dx + dy * dy);
            if (d >= r0 && d <= r1) c.Put(x, y, v);
        }
}

// An upward triangle (a north mark or an arrow) with its tip at (cx, top).
void Arrow(Pic& c, int cx, int top, int height, uint16_t v) {
    for (int y = 0; y < height; ++y)
        for (int x = -y / 2; x <= y / 2; ++x)
            c.Put(cx + x, top + y, v);
}

} // namespace

// Each cell: a white rounded balloon with a dark outline and a mark whose size grows with the
// cell's place in its row of eight, so that the patterns of a run differ visibly.
std::vector<uint16_t> MakeBalloonSheet() {
    constexpr int side = 256, cell = 32;
    std::vector<uint16_t> p(size_t(side) * side, 0);
    for (int c = 0; c < 64; ++c) {
        const int ox = c % 8 * cell, oy = c / 8 * cell;
        const int hue = c / 8;
        const int mr = 80 + hue * 20 % 176, mg = 60 + hue * 45 % 196, mb = 200 - hue * 25 % 200;
        const int mark = 2 + c % 8;
        for (int y = 0; y < cell; ++y)
            for (int x = 0; x < cell; ++x) {
                const int dx = x - 16, dy = y - 13;
                const int d2 = dx * dx + dy * dy;
                uint16_t v = 0;
                if (d2 <= 12 * 12) v = Argb4(255, 250, 250, 250);
                if (d2 > 11 * 11 && d2 <= 12 * 12) v = Argb4(255, 40, 40, 60);
                if (y >= 24 && y < 30 && x >= 14 && x < 14 + (30 - y) / 2) // the tail
                    v = Argb4(255, 250, 250, 250);
                if (dx * dx + dy * dy <= mark * mark) v = Argb4(255, mr, mg, mb);
                p[size_t(oy + y) * side + ox + x] = v;
            }
    }
    return p;
}

std::vector<uint16_t> MakeMinimapSheet() {
    std::vector<uint16_t> p(256 * 256, 0);
    Pic c{p, 256};
    const uint16_t white = Argb4(255, 255, 255, 255), red = Argb4(255, 230, 40, 40);
    const uint16_t dark = Argb4(255, 30, 40, 70), gold = Argb4(255, 230, 190, 90);
    // Top left: the small compass of the camp button.
    Ring(c, 64, 64, 20, 24, gold);
    Arrow(c, 64, 40, 22, red);
    Arrow(c, 64, 66, 1, white);
    // Top right: the turn flash, a soft white disc.
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            const float dx = float(x) - 63.5f, dy = float(y) - 63.5f;
            const float d = std::sqrt(dx * dx + dy * dy);
            if (d < 62.f) c.Put(128 + x, y, Argb4(int(160.f * (1.f - d / 62.f)), 255, 255, 255));
        }
    // Bottom left: the frame, dark outside a round window with a light rim.
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            const float dx = float(x) - 63.5f, dy = float(y) - 63.5f;
            const float d = std::sqrt(dx * dx + dy * dy);
            if (d > 60.f) c.Put(x, 128 + y, dark);
        }
    Ring(c, 64, 192, 58, 61, gold);
    // Bottom right: the compass ring with its north mark.
    Ring(c, 192, 192, 56, 62, gold);
    Arrow(c, 192, 128, 12, red);
    return p;
}

namespace {
struct SMapRect {
    float x0, z0, x1, z1;
    int r, g, b;
};
// The features of the sample map model (sample/models/smap01.x) seen from above.
const SMapRect kVillage[] = {
    {-20, -20, 20, 20, 90, 160, 80},       // grass
    {-1.5f, -20, 1.5f, 20, 200, 180, 130}, // the north road
    {2, 2, 6, 6, 170, 170, 170},           // the step
    {-4, 10, 4, 10.6f, 60, 60, 60},        // the wall
    {-18, 10, -12, 16, 150, 110, 70},      // the ledge
    {10, 2, 16, 6, 190, 150, 100},         // the ramp
    {16, 2, 19, 6, 160, 120, 80},          // its platform
    {10, -14, 14, -10, 40, 40, 40},        // the pit
    {-14, -14, -6, -6, 60, 110, 220},      // the pool
    {-1, 5, 1, 7, 120, 120, 140},          // the well
};

// The features of the sample field model (sample/models/smfield.x) seen from above.
const SMapRect kField[] = {
    {-20, -20, 20, 20, 100, 170, 80},  // grass
    {-2, -20, 2, 20, 170, 160, 150},   // the road
    {-10, 4, -4, 10, 150, 150, 160},   // the rise
    {4, 5.7f, 12, 6.6f, 170, 120, 60}, // the fence (drawn a little wider)
};

template <size_t N> uint16_t MapColour(const SMapRect (&rects)[N], float x, float z) {
    uint16_t v = Argb4(255, 20, 30, 40); // beyond the map
    for (const SMapRect& r : rects)
        if (x >= r.x0 && x < r.x1 && z >= r.z0 && z < r.z1) v = Argb4(255, r.r, r.g, r.b);
    return v;
}

template <size_t N> std::vector<uint16_t> MakeMapPicture(const SMapRect (&rects)[N]) {
    constexpr int side = 1024;
    std::vector<uint16_t> p(size_t(side) * side);
    const float scale = VILLAGE_MAP_SCALE * 0.001f;
    const float ox = float(VILLAGE_MAP_ORIGIN_X / 1000), oz = float(VILLAGE_MAP_ORIGIN_Z / 1000);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // The picture point of a map point: ((x - ox) * scale, 1024 - (z - oz) * scale).
            const float mx = (float(x) + 0.5f) / scale + ox;
            const float mz = (float(side) - (float(y) + 0.5f)) / scale + oz;
            p[size_t(y) * side + x] = MapColour(rects, mx, mz);
        }
    return p;
}
} // namespace

uint16_t VillageMinimapColour(float x, float z) {
    return MapColour(kVillage, x, z);
}
uint16_t FieldMinimapColour(float x, float z) {
    return MapColour(kField, x, z);
}
std::vector<uint16_t> MakeVillageMinimap() {
    return MakeMapPicture(kVillage);
}
std::vector<uint16_t> MakeFieldMinimap() {
    return MakeMapPicture(kField);
}

void PaintStatusSheet(std::vector<uint16_t>& pixels) {
    Pic c{pixels, 256};
    // Faces of characters 0-15: (c mod 8) * 32, (c div 8) * 64, the knocked-out face 32 lower.
    for (int ch = 0; ch < 16; ++ch) {
        const int x = ch % 8 * 32, y = ch / 8 * 64;
        const int r = 80 + ch * 37 % 160, g = 80 + ch * 53 % 160, b = 80 + ch * 71 % 160;
        c.Fill(x, y, x + 32, y + 32, Argb4(255, r, g, b));
        c.Fill(x + 9, y + 10, x + 13, y + 14, Argb4(255, 20, 20, 20)); // eyes
        c.Fill(x + 19, y + 10, x + 23, y + 14, Argb4(255, 20, 20, 20));
        c.Fill(x + 10, y + 22, x + 22, y + 24, Argb4(255, 20, 20, 20));
        c.Fill(x, y + 32, x + 32, y + 64, Argb4(255, r / 3, g / 3, b / 3));
        c.Fill(x + 8, y + 44, x + 24, y + 46, Argb4(255, 200, 200, 200));
    }
    // Rows 160-191: the red plate; 192-223: the plate (112 pixels wide).
    c.Fill(0, 160, 112, 192, Argb4(255, 220, 30, 30));
    c.Fill(0, 192, 112, 224, Argb4(220, 30, 50, 90));
    c.Fill(0, 192, 112, 193, Argb4(255, 230, 190, 90));
    c.Fill(0, 223, 112, 224, Argb4(255, 230, 190, 90));
    for (int row = 0; row < 3; ++row) // the gauge troughs at y 6, 16 and 26 of the plate
        c.Fill(46, 197 + row * 10, 108, 201 + row * 10, Argb4(255, 10, 10, 20));
}

void PaintIconSheetArrow(std::vector<uint16_t>& pixels) {
    Pic c{pixels, 256};
    c.Fill(208, 32, 224, 48, 0);
    Arrow(c, 216, 33, 14, Argb4(255, 255, 60, 40));
}

std::vector<uint16_t> MakePlaceNamePicture(int hue) {
    std::vector<uint16_t> p(256 * 256, 0);
    Pic c{p, 256};
    const int r = hue ? 120 : 250, g = hue ? 230 : 220, b = hue ? 140 : 160;
    for (int row = 0; row < 3; ++row) {
        const int y = row * 80;
        // The name: a row of letter-like blocks, brighter in the middle.
        for (int k = 0; k < 6; ++k) {
            const int x = 40 + k * 30, h = 26 + (k % 3) * 4;
            c.Fill(x, y + 24 - h / 2, x + 22, y + 24 + h / 2, Argb4(255, r, g, b));
            c.Fill(x + 4, y + 24 - h / 2 + 4, x + 18, y + 24 + h / 2 - 4, Argb4(255, 40, 40, 60));
        }
        // The second line: small blocks.
        for (int k = 0; k < 10; ++k)
            c.Fill(70 + k * 12, y + 58, 78 + k * 12, y + 70, Argb4(220, 230, 230, 230));
    }
    // The underline, fading towards both ends.
    for (int x = 8; x < 248; ++x) {
        const int a = 255 - std::abs(x - 128) * 2;
        c.Fill(x, 198, x + 1, 202, Argb4(a < 0 ? 0 : a, r, g, b));
    }
    return p;
}

std::vector<uint16_t> MakePortraitPicture() {
    std::vector<uint16_t> p(256 * 256, 0);
    Pic c{p, 256};
    Ring(c, 128, 80, 0, 44, Argb4(255, 240, 200, 170)); // the head
    c.Fill(98, 60, 158, 72, Argb4(255, 90, 60, 40));    // the hair line
    c.Fill(110, 78, 118, 86, Argb4(255, 30, 30, 40));   // the eyes
    c.Fill(138, 78, 146, 86, Argb4(255, 30, 30, 40));
    for (int y = 124; y < 256; ++y) { // the shoulders
        const int half = 40 + (y - 124) / 2;
        c.Fill(128 - half, y, 128 + half, y + 1, Argb4(255, 60, 90, 170));
    }
    return p;
}

std::vector<uint16_t> MakeButtonSheet() {
    std::vector<uint16_t> p(256 * 256, 0);
    Pic c{p, 256};
    const uint16_t face[3] = {Argb4(255, 60, 80, 140), Argb4(255, 110, 150, 230),
                              Argb4(200, 80, 80, 80)};
    for (int row = 0; row < 3; ++row)
        for (int k = 0; k < 4; ++k) {
            const int x = k * 64, y = row * 32;
            c.Fill(x + 1, y + 1, x + 63, y + 31, Argb4(255, 230, 190, 90));
            c.Fill(x + 3, y + 3, x + 61, y + 29, face[row]);
            Arrow(c, x + 32, y + 8, 16, Argb4(255, 240, 240, 240)); // a mark per button
        }
    return p;
}

KT4TOOL_SAMPLE_STEP("overlay-pictures", 40, SampleOverlayPictures);
