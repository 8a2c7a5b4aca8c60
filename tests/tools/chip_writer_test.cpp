// The chip sheet writer: tiles shared and transparent cells left out, pages as patterns; the
// 16-bit pixel layouts; refusals.
#include "tools/chip_writer.h"
#include <gtest/gtest.h>

namespace {

uint16_t Word(const std::vector<uint8_t>& d, size_t i) {
    return (uint16_t)(d[2 * i] | d[2 * i + 1] << 8);
}

// A width x height image whose 16 x 16 tiles are filled with the given colours (alpha 0 for
// a transparent tile), row after row.
RgbaImage Tiles(int columns, int rows, const std::vector<uint32_t>& rgba) {
    RgbaImage img;
    img.width = columns * 16;
    img.height = rows * 16;
    img.rgba.resize((size_t)img.width * img.height * 4);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            uint32_t c = rgba[(y / 16) * columns + x / 16];
            uint8_t* p = &img.rgba[((size_t)y * img.width + x) * 4];
            p[0] = (uint8_t)(c >> 24), p[1] = (uint8_t)(c >> 16), p[2] = (uint8_t)(c >> 8);
            p[3] = (uint8_t)c;
        }
    return img;
}

TEST(ChipWriter, SheetsShareTilesAndLeaveTransparentCellsEmpty) {
    const uint32_t red = 0xFF0000FF, blue = 0x0000FFFF, none = 0;
    // Two pages (16 x 32 cells): page 0 row 0 red, none, red; row 1 blue; page 1 row 0 blue.
    std::vector<uint32_t> colours(16 * 32, none);
    colours[0] = red, colours[2] = red, colours[16] = blue, colours[16 * 16] = blue;
    std::vector<uint8_t> chip, pat;
    ASSERT_TRUE(MakeChipFiles(Tiles(16, 32, colours), chip, pat));
    ASSERT_EQ(Word(chip, 0), 2) << "two distinct tiles";
    ASSERT_EQ(chip.size(), 2u + 2 * 512);
    EXPECT_EQ(Word(chip, 1), 0xFF00) << "A4R4G4B4 opaque red";
    EXPECT_EQ(Word(chip, 1 + 256), 0xF00F);
    ASSERT_EQ(Word(pat, 0), 2) << "one pattern a page";
    ASSERT_EQ(pat.size(), 2u + 2 * 512);
    EXPECT_EQ(Word(pat, 1 + 0), 0);
    EXPECT_EQ(Word(pat, 1 + 1), 0xFFFF);
    EXPECT_EQ(Word(pat, 1 + 2), 0);
    EXPECT_EQ(Word(pat, 1 + 16), 1);
    EXPECT_EQ(Word(pat, 1 + 256), 1);
    EXPECT_EQ(Word(pat, 1 + 257), 0xFFFF);

    std::vector<uint8_t> c2, p2;
    EXPECT_FALSE(MakeChipFiles(Tiles(17, 1, std::vector<uint32_t>(17, red)), c2, p2))
        << "wider than a sheet";
    RgbaImage odd = Tiles(1, 1, {red});
    odd.width = 15;
    EXPECT_FALSE(MakeChipFiles(odd, c2, p2));
}

TEST(ChipWriter, PixelLayouts) {
    const uint8_t px[4] = {0xF8, 0x84, 0x0F, 0x80};
    EXPECT_EQ(ToPixel16(px, Pixel16::A4R4G4B4), 0x8F80);
    EXPECT_EQ(ToPixel16(px, Pixel16::A1R5G5B5), 0x8000 | 31 << 10 | 16 << 5 | 1);
    const uint8_t clear[4] = {0xFF, 0xFF, 0xFF, 0x7F};
    EXPECT_EQ(ToPixel16(clear, Pixel16::A1R5G5B5), 0x7FFF);
}

} // namespace
