// Sample pictures of the minigames: the ship-shooting game's crosshair (a raw 256 x 256 4444
// picture, its sight in the texels (0, 0)-(176, 192)) and score digits (ten 16 x 16 cells along
// the top), and the fishing screen's hook banner. The digits and the banner are 24-bit BMPs whose
// pure red is the colour key.
#include "archiver.h"
#include "tool_command.h"
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr int PICTURE_ARCHIVE = 0x3A; // minigame textures, by name
constexpr int CROSSHAIR_ARCHIVE = 0x2F;
constexpr int CROSSHAIR_INDEX = 200; // past the battle pictures
constexpr int BANNER_INDEX = 901;

struct Rgb {
    uint8_t r, g, b;
};
constexpr Rgb KEY = {255, 0, 0};

struct Bitmap {
    int w, h;
    std::vector<Rgb> px;
    Bitmap(int width, int height) : w(width), h(height), px(size_t(width) * height, KEY) {}
    void Put(int x, int y, Rgb c) {
        if (x >= 0 && y >= 0 && x < w && y < h) px[size_t(y) * w + x] = c;
    }
    void Fill(int x0, int y0, int x1, int y1, Rgb c) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                Put(x, y, c);
    }
    std::vector<uint8_t> Bmp() const {
        const int row = (w * 3 + 3) & ~3;
        const uint32_t image = uint32_t(row * h), size = 54 + image;
        std::vector<uint8_t> o(size, 0);
        auto u16 = [&](size_t at, uint32_t v) { o[at] = uint8_t(v), o[at + 1] = uint8_t(v >> 8); };
        auto u32 = [&](size_t at, uint32_t v) {
            u16(at, v & 0xFFFF);
            u16(at + 2, v >> 16);
        };
        o[0] = 'B', o[1] = 'M';
        u32(2, size);
        u32(10, 54);
        u32(14, 40);
        u32(18, uint32_t(w));
        u32(22, uint32_t(h));
        u16(26, 1);
        u16(28, 24);
        u32(34, image);
        for (int y = 0; y < h; ++y) // bottom-up
            for (int x = 0; x < w; ++x) {
                const Rgb& c = px[size_t(h - 1 - y) * w + x];
                uint8_t* p = &o[54 + size_t(y) * row + size_t(x) * 3];
                p[0] = c.b, p[1] = c.g, p[2] = c.r;
            }
        return o;
    }
};

ArchiveMember BmpMember(const std::string& name, const Bitmap& b) {
    ArchiveMember m;
    m.name = name;
    m.data = b.Bmp();
    m.store = MemberStore::Bytes;
    return m;
}

// The hook banner: a gold band across the middle with three exclamation marks.
Bitmap MakeBanner() {
    Bitmap b(256, 256);
    b.Fill(0, 96, 256, 160, {250, 200, 40});
    b.Fill(0, 100, 256, 156, {200, 60, 20});
    for (int k = 0; k < 3; ++k) {
        const int x = 72 + 48 * k;
        b.Fill(x, 106, x + 12, 136, {255, 250, 230});
        b.Fill(x, 142, x + 12, 152, {255, 250, 230});
    }
    return b;
}

// The crosshair: a ring with four ticks about (88, 96), the middle of the sight's texels.
std::vector<uint16_t> MakeCrosshair() {
    std::vector<uint16_t> px(256 * 256, 0);
    const uint16_t white = 0xFFFF, shade = 0x8000;
    auto put = [&](int x, int y, uint16_t v) {
        if (x >= 0 && y >= 0 && x < 256 && y < 256) px[size_t(y) * 256 + x] = v;
    };
    for (int y = 0; y < 192; ++y)
        for (int x = 0; x < 176; ++x) {
            const float dx = float(x) + 0.5f - 88, dy = float(y) + 0.5f - 96;
            const float d = std::sqrt(dx * dx + dy * dy);
            if (d >= 60 && d <= 68)
                put(x, y, white);
            else if (d > 68 && d <= 71)
                put(x, y, shade);
        }
    for (int t = 0; t < 40; ++t)
        for (int w = -3; w <= 3; ++w) {
            put(88 + w, 6 + t, white);
            put(88 + w, 146 + t, white);
            put(0 + t, 96 + w, white);
            put(136 + t, 96 + w, white);
        }
    return px;
}

bool SampleMinigamePictures(const SampleContext&) {
    AddSampleArchiveMember(PICTURE_ARCHIVE, BANNER_INDEX, BmpMember("M03_0000._DS", MakeBanner()));
    AddSampleArchiveMember(CROSSHAIR_ARCHIVE, CROSSHAIR_INDEX,
                           PictureMember16("BTLINFO._CH", MakeCrosshair()));
    return true;
}

} // namespace

KT4TOOL_SAMPLE_STEP("minigame-pictures", 40, SampleMinigamePictures);
