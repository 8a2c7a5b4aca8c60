// Sample pictures of the battle's special acts: the S-craft cut-ins of the four party characters
// (raw 256 x 256 1555 pictures: the 640 x 64 picture as three strips over the upper three
// quarters, a streak pattern in the lowest quarter) in the battle archive.
#include "special_pictures.h"

#include "archiver.h"
#include "tool_command.h"
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr int kArchive = 0x2F;
constexpr int kFirstIndex = 210; // past the crosshair

uint16_t Argb1555(int r, int g, int b) {
    return static_cast<uint16_t>(0x8000 | (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
}

} // namespace

// The picture: a band in the character's colour that darkens toward its right end, a light
// figure block in the first strip, and light diagonal streaks below.
std::vector<uint16_t> MakeCutInPicture(int r, int g, int b) {
    std::vector<uint16_t> px(256 * 256, 0);
    for (int strip = 0; strip < 3; ++strip)
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < (strip == 2 ? 128 : 256); ++x) {
                const int col = strip * 256 + x; // screen column 0-639
                const int k = 255 - col * 160 / 640;
                uint16_t v = Argb1555(r * k / 255, g * k / 255, b * k / 255);
                if (col >= 96 && col < 224 && y >= 8 && y < 56) v = Argb1555(250, 240, 220);
                px[size_t(strip * 64 + y) * 256 + x] = v;
            }
    for (int y = 192; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            px[size_t(y) * 256 + x] = ((x + y) / 8) % 4 == 0 ? Argb1555(255, 255, 255) : 0;
    return px;
}

namespace {

bool SampleSpecialPictures(const SampleContext&) {
    struct CutIn {
        const char* name;
        int r, g, b;
    };
    // Characters 0-3 of the sample party.
    const CutIn cutIns[] = {{"CTI00100._CH", 40, 60, 200},
                            {"CTI00111._CH", 220, 40, 40},
                            {"CTI00120._CH", 40, 200, 60},
                            {"CTI00130._CH", 230, 200, 40}};
    int index = kFirstIndex;
    for (const CutIn& c : cutIns)
        AddSampleArchiveMember(kArchive, index++,
                               PictureMember16(c.name, MakeCutInPicture(c.r, c.g, c.b)));
    return true;
}

} // namespace

KT4TOOL_SAMPLE_STEP("special-pictures", 41, SampleSpecialPictures);
