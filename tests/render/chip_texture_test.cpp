// Chip sheet slots and builds, and the pixel routines against known pixels.
#include "render/device_fixture.h"

namespace {

// ---- slot ages (no device needed for reservations)

struct ChipSlots : ::testing::Test {
    // The slot table is global; the exact slot numbers and miss counts below hold only from an
    // empty one.
    void SetUp() override { ReleaseChipTextures(); }
    void TearDown() override { ReleaseChipTextures(); }
};

TEST_F(ChipSlots, HitsRenewAndMissesTakeTheOldest) {
    // Null tiles and grid reserve a slot without building a sheet, which is why no device is open
    // here.
    EXPECT_EQ(GetChipTextureSlot(1, 1, nullptr, nullptr, 0), 0);
    EXPECT_EQ(GetChipTextureSlot(1, 2, nullptr, nullptr, 0), 1);
    // Each new sheet gets the newest age and the slot used before it drops by one.
    EXPECT_EQ(g_ChipTextureSlot[0].nAge, CHIP_SLOT_NEWEST - 1);
    EXPECT_EQ(g_nChipTextureMissCount, 2u);
    EXPECT_EQ(GetChipTextureSlot(1, 1, nullptr, nullptr, 0), 0);
    EXPECT_EQ(g_ChipTextureSlot[0].nAge, CHIP_SLOT_NEWEST);
    EXPECT_EQ(g_ChipTextureSlot[1].nAge, CHIP_SLOT_NEWEST - 1);
    EXPECT_EQ(g_nChipTextureMissCount, 2u) << "a hit is no miss";
    // A slot never used stays at 0 and does not sink below it while others age.
    EXPECT_EQ(g_ChipTextureSlot[2].nAge, 0);

    ResetChipTextureSlots();
    EXPECT_EQ(FindChipTextureSlot(1, 1), -1);
    EXPECT_EQ(g_ChipTextureSlot[0].nAge, 0);
}

TEST_F(ChipSlots, FullSlotsReplaceTheOneUsedLongestAgo) {
    // Sheet i lands in slot i, so slot 0 ends up the oldest.
    for (int i = 0; i < CHIP_TEXTURE_SLOTS; ++i)
        ASSERT_EQ(GetChipTextureSlot((int16_t)i, 0, nullptr, nullptr, 0), i);
    GetChipTextureSlot(0, 0, nullptr, nullptr, 0); // sheet 0 used again
    int s = GetChipTextureSlot(999, 0, nullptr, nullptr, 0);
    // Slot 0 was just renewed, which leaves slot 1 as the oldest, and its sheet can no longer be
    // found.
    EXPECT_EQ(s, 1);
    EXPECT_EQ(FindChipTextureSlot(1, 0), -1);
    EXPECT_EQ(FindChipTextureSlot(999, 0), 1);
    EXPECT_EQ(FindChipTextureSlot(0, 0), 0);
    EXPECT_EQ(GetChipTextureSlot(998, 0, nullptr, nullptr, 0), 2) << "then the next oldest";
}

// ---- sheet builds

struct ChipSheets : DeviceFixture {
    std::vector<uint16_t> tiles;
    void SetUp() override {
        DeviceFixture::SetUp();
        ASSERT_TRUE(OpenDevice(0));
        // Four tiles; tile t's pixel (x, y) is 0x1000 * (t + 1) + y * 16 + x.
        tiles.resize(4 * CHIP_TILE_WORDS);
        // i is y * 16 + x and stays below 0x1000, so the top hex digit tells the tile and the rest
        // the place in it.
        for (int t = 0; t < 4; ++t)
            for (int i = 0; i < CHIP_TILE_WORDS; ++i)
                tiles[t * CHIP_TILE_WORDS + i] = (uint16_t)(0x1000 * (t + 1) + i);
    }
    // The sheet is 256 pixels wide with 16 cells to a row. Cell 17 at (3, 2) is row 16 + 2 = 18
    // and column 16 + 3 = 19, index 18 * 256 + 19 = 4627.
    static uint16_t Cell(const std::vector<uint16_t>& px, int cell, int x, int y) {
        return px[(size_t)((cell / 16) * 16 + y) * 256 + (cell % 16) * 16 + x];
    }
};

TEST_F(ChipSheets, BuildLaysTilesIntoCellsAndHitsLeaveTheTextureAlone) {
    // A built sheet goes into one of these textures, at CHIP_TEXTURE_FIRST plus its slot.
    ASSERT_TRUE(CreateWorkTextures());
    std::vector<uint16_t> grid(256, CHIP_CELL_EMPTY);
    grid[0] = 2;
    grid[17] = 0; // row 1, column 1
    grid[255] = 3;
    grid[40] = 9; // past the four tiles: drawn empty
    int s = GetChipTextureSlot(5, 6, tiles.data(), grid.data(), 4);
    ASSERT_GE(s, 0);
    IDirect3DTexture8* tex = g_pWorkTexture[CHIP_TEXTURE_FIRST + s];
    std::vector<uint16_t> px = ReadTexture16(tex);
    // Cell 0 shows tile 2, and the top digit is the tile number plus one.
    EXPECT_EQ(Cell(px, 0, 0, 0), 0x3000);
    EXPECT_EQ(Cell(px, 0, 15, 15), 0x3000 + 255);
    EXPECT_EQ(Cell(px, 17, 3, 2), 0x1000 + 2 * 16 + 3);
    EXPECT_EQ(Cell(px, 255, 15, 0), 0x4000 + 15);
    EXPECT_EQ(Cell(px, 40, 0, 0), 0);
    EXPECT_EQ(Cell(px, 1, 0, 0), 0);

    // Scribble on the sheet: a hit returns the same slot and does not rebuild it.
    RECT one{0, 0, 1, 1};
    POINT at{0, 0};
    uint16_t mark = 0xBEEF;
    // A rebuild would put 0x3000 back into this pixel, so the mark proves that the hit left the
    // texture alone.
    ASSERT_TRUE(CopyImageToTexture(&mark, &one, 1, tex, &at));
    EXPECT_EQ(GetChipTextureSlot(5, 6, tiles.data(), grid.data(), 4), s);
    EXPECT_EQ(g_ChipTextureSlot[s].nAge, CHIP_SLOT_NEWEST);
    EXPECT_EQ(ReadTexture16(tex)[0], 0xBEEF);

    // A sheet of empty cells after a full one clears what the staging surface showed.
    std::vector<uint16_t> full(256, 1), empty(256, CHIP_CELL_EMPTY);
    int s1 = GetChipTextureSlot(7, 0, tiles.data(), full.data(), 4);
    // Tile 1 at (1, 1) is 0x2000 + 16 + 1.
    EXPECT_EQ(Cell(ReadTexture16(g_pWorkTexture[CHIP_TEXTURE_FIRST + s1]), 200, 1, 1), 0x2011);
    int s2 = GetChipTextureSlot(8, 0, tiles.data(), empty.data(), 4);
    std::vector<uint16_t> cleared = ReadTexture16(g_pWorkTexture[CHIP_TEXTURE_FIRST + s2]);
    // Every one of the 65536 pixels must be 0, so no trace of the full sheet remains.
    EXPECT_EQ(std::count(cleared.begin(), cleared.end(), 0), 256 * 256);
}

TEST_F(ChipSheets, FailedBuildGivesNoSlot) {
    // No work textures: the build has nowhere to go.
    std::vector<uint16_t> grid(256, 0);
    GetChipTextureSlot(1, 1, nullptr, nullptr, 0); // slot 0 holds (1, 1)
    // The failure has to show as -1; a slot number would make the caller draw whatever sheet that
    // slot held.
    EXPECT_EQ(GetChipTextureSlot(2, 2, tiles.data(), grid.data(), 4), -1);
    EXPECT_EQ(FindChipTextureSlot(2, 2), -1);
    EXPECT_EQ(FindChipTextureSlot(1, 1), 0) << "the previous sheet is not handed out";
}

// ---- pixel routines

TEST(PixelRoutines, FormatBitsAndColourMatch) {
    // A red of 0 marks a format that skips the colour checks. Two of the values, 0x12FF0000 and
    // 0xFC00, carry alpha bits, which the match must ignore.
    const struct {
        D3DFORMAT f;
        int bits;
        uint32_t red;
    } cases[] = {{D3DFMT_X8R8G8B8, 32, 0x00FF0000}, {D3DFMT_A8R8G8B8, 32, 0x12FF0000},
                 {D3DFMT_R8G8B8, 32, 0xFF0000},     {D3DFMT_R5G6B5, 16, 0xF800},
                 {D3DFMT_X1R5G5B5, 16, 0x7C00},     {D3DFMT_A1R5G5B5, 16, 0xFC00},
                 {D3DFMT_A4R4G4B4, 16, 0},          {D3DFMT_DXT1, 0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(GetFormatBits(c.f), c.bits) << c.f;
        EXPECT_EQ(GetFormatBytes(c.f), c.bits / 8) << c.f;
        if (c.red) {
            EXPECT_TRUE(PixelMatchesColor(c.f, c.red, 0xFF0000)) << c.f;
            // Setting the lowest blue bit must already break the match.
            EXPECT_FALSE(PixelMatchesColor(c.f, c.red | 1, 0xFF0000)) << c.f;
        }
    }
    // 0xFF00 is opaque red in this format, yet the match is refused because the format is not one
    // it handles.
    EXPECT_FALSE(PixelMatchesColor(D3DFMT_A4R4G4B4, 0xFF00, 0xFF0000));
}

TEST(PixelRoutines, StretchTakesNearestSourcePixelsAndConverts) {
    // 640 x 480 X8R8G8B8 source whose pixel (x, y) has red x / 4, green y / 2, blue 0x5A.
    std::vector<uint32_t> src(640 * 480);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            src[y * 640 + x] = 0xFF000000u | (uint32_t)(x / 4 * 16 % 256) << 16 |
                               (uint32_t)(y % 16 * 16) << 8 | 0x5A;
    std::vector<uint16_t> dst(160 * 120);
    // Pitches count 16-bit words, so a row of 640 32-bit pixels is 640 * 2, while the target's 160
    // is its width.
    StretchBlitTo4444(dst.data(), 0, 0, 160, 120, 160, src.data(), 0, 0, 640, 480, 640 * 2,
                      D3DFMT_X8R8G8B8);
    for (int i : {0, 1, 37, 119})
        for (int j : {0, 1, 93, 159}) {
            // The scale is 4 both ways, so target (j, i) takes the source pixel at (4j, 4i), the
            // corner of its block.
            uint32_t s = src[(i * 4) * 640 + j * 4];
            // Keeps the top four bits of each channel under full alpha. For i = 1, j = 1 the
            // source has red 0x10, green 0x40 and blue 0x5A, which gives 0xF145.
            uint16_t want = (uint16_t)(0xF000 | ((s >> 20) & 15) << 8 | ((s >> 12) & 15) << 4 |
                                       ((s >> 4) & 15));
            EXPECT_EQ(dst[i * 160 + j], want) << i << "," << j;
        }

    const struct {
        D3DFORMAT f;
        uint16_t in, out;
    } conv[] = {{D3DFMT_R5G6B5, 0xF81F, 0xFF0F},
                {D3DFMT_R5G6B5, 0x07E0, 0xF0F0},
                {D3DFMT_X1R5G5B5, 0x7C1F, 0xFF0F},
                {D3DFMT_A1R5G5B5, 0x83E0, 0xF0F0},
                {D3DFMT_A4R4G4B4, 0x1234, 0x1234}};
    // Five-bit channels lose their lowest bit, so 31 becomes 15. The result is opaque whether or
    // not the source's top bit is set; only A4R4G4B4 passes through unchanged.
    for (const auto& c : conv) {
        uint16_t out = 0;
        StretchBlitTo4444(&out, 0, 0, 1, 1, 1, &c.in, 0, 0, 1, 1, 1, c.f);
        EXPECT_EQ(out, c.out) << c.f;
    }
    uint16_t untouched = 0x5555;
    // An unsupported source format must leave the target as it was.
    StretchBlitTo4444(&untouched, 0, 0, 1, 1, 1, &conv[0].in, 0, 0, 1, 1, 1, D3DFMT_DXT1);
    EXPECT_EQ(untouched, 0x5555);
}

TEST(PixelRoutines, SameFormatCopiesAndRefusals) {
    uint16_t src[4 * 3], dst[5 * 4] = {};
    for (int i = 0; i < 12; ++i)
        src[i] = (uint16_t)(i + 1);
    // Right and bottom are exclusive: columns 1 to 2 of rows 1 to 2, which hold 6, 7, 10 and 11.
    RECT rc{1, 1, 3, 3};
    POINT at{2, 1};
    // Both formats have 16 bits, but equal size is not enough; a copy without conversion would
    // give wrong colours.
    EXPECT_FALSE(CopyImageSameFormat(src, &rc, 4, D3DFMT_R5G6B5, dst, &at, 5, D3DFMT_X1R5G5B5));
    EXPECT_EQ(std::count(std::begin(dst), std::end(dst), 0), 20) << "nothing copied";
    EXPECT_TRUE(CopyImageSameFormat(src, &rc, 4, D3DFMT_R5G6B5, dst, &at, 5, D3DFMT_R5G6B5));
    EXPECT_EQ(dst[1 * 5 + 2], 6);
    // The last pixel of the rectangle, source (2, 2), moves by (1, 0) to (3, 2).
    EXPECT_EQ(dst[2 * 5 + 3], 11);
    EXPECT_EQ(dst[1 * 5 + 1], 0);
    EXPECT_TRUE(CopyImageSameFormat(src, &rc, 4, D3DFMT_DXT1, dst, &at, 5, D3DFMT_DXT1));

    uint16_t buf[4 * 4] = {};
    POINT to{1, 2};
    EXPECT_TRUE(CopyImageRect16(src, &rc, 4, buf, &to, 4));
    EXPECT_EQ(buf[2 * 4 + 1], 6);
    EXPECT_EQ(buf[3 * 4 + 2], 11);
}

struct PixelDevice : DeviceFixture {
    void SetUp() override {
        DeviceFixture::SetUp();
        ASSERT_TRUE(OpenDevice(0));
    }
};

TEST_F(PixelDevice, BlendByTextureAlphaWithAndWithoutHalving) {
    IDirect3DTexture8* tex = nullptr;
    ASSERT_EQ(CreateTexture(4, 1, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, &tex), D3D_OK);
    // Opaque white, transparent white, half-alpha (8/15) red 14.
    uint16_t texel[3] = {0xFFFF, 0x0FFF, 0x8E00};
    RECT rc{0, 0, 3, 1};
    POINT at{0, 0};
    ASSERT_TRUE(CopyImageToTexture(texel, &rc, 3, tex, &at));
    // Alpha 4 and 2 in each colour, low enough that the half-alpha red raises one channel and
    // lowers the others.
    const uint16_t base = 0x4222;
    uint16_t img[3] = {base, base, base};
    ASSERT_TRUE(BlendTextureToImage(tex, &rc, img, 3, &at, false));
    EXPECT_EQ(img[0], 0xFFFF);
    EXPECT_EQ(img[1], base);
    // red: 2 + trunc((14 - 2) * 8/15) = 8; green, blue: 2 + trunc(-2 * 8/15) = 1;
    // alpha: 4 + trunc(4 * 8/15) = 6.
    EXPECT_EQ(img[2], 0x6811);
    uint16_t half[3] = {base, base, base};
    ASSERT_TRUE(BlendTextureToImage(tex, &rc, half, 3, &at, true));
    // Halving acts on the texture's colour before blending: 15 becomes 7, while its full alpha
    // stays and still replaces the base.
    EXPECT_EQ(half[0], 0xF777);
    FreeTexture(&tex);
}

TEST_F(PixelDevice, GreyScaleKeepsAlphaAndTopBit) {
    // Grey is the plain mean of the channels: 0x30, 0x20 and 0x10 give 0x20. In R5G6B5 the 6-bit
    // green 12 counts as 6, so (3 + 6 + 9) / 3 = 6, and green is written back as 12.
    const struct {
        D3DFORMAT f;
        uint32_t in, out;
    } cases[] = {{D3DFMT_A8R8G8B8, 0x80302010, 0x80202020},
                 {D3DFMT_R5G6B5, (3u << 11) | (12u << 5) | 9u, (6u << 11) | (12u << 5) | 6u},
                 {D3DFMT_A1R5G5B5, 0x8000 | (3u << 10) | (6u << 5) | 9u,
                  0x8000 | (6u << 10) | (6u << 5) | 6u},
                 {D3DFMT_A4R4G4B4, 0x1234, 0x1234}};
    for (const auto& c : cases) {
        IDirect3DSurface8* s = nullptr;
        ASSERT_EQ(g_pD3DDevice->CreateImageSurface(2, 2, c.f, &s), D3D_OK) << c.f;
        D3DLOCKED_RECT lr;
        ASSERT_EQ(s->LockRect(&lr, nullptr, 0), D3D_OK);
        int bytes = c.f == D3DFMT_A8R8G8B8 ? 4 : 2;
        // Writes pixel (1, 1), so the result depends on stepping by the surface's pitch and by the
        // right pixel size.
        std::memcpy((BYTE*)lr.pBits + lr.Pitch + bytes, &c.in, bytes);
        // A locked surface cannot be locked again, so it is let go before the routine works on it.
        s->UnlockRect();
        GreyScaleSurface(s);
        ASSERT_EQ(s->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
        // Cleared first because the 16-bit formats fill only the lower two bytes.
        uint32_t got = 0;
        std::memcpy(&got, (BYTE*)lr.pBits + lr.Pitch + bytes, bytes);
        s->UnlockRect();
        s->Release();
        EXPECT_EQ(got, c.out) << c.f;
    }
}

TEST_F(PixelDevice, TextureCopiesAreClippedToTheTexture) {
    IDirect3DTexture8* tex = nullptr;
    ASSERT_EQ(CreateTexture(8, 8, 1, 0, D3DFMT_A1R5G5B5, D3DPOOL_MANAGED, &tex), D3D_OK);
    std::vector<uint16_t> img(16 * 16);
    for (size_t i = 0; i < img.size(); ++i)
        img[i] = (uint16_t)(i + 1);
    RECT rc{0, 0, 16, 16};
    // From (4, 6) only 4 columns and 2 rows of the 16 x 16 image fit into the 8 x 8 texture.
    POINT at{4, 6};
    ASSERT_TRUE(CopyImageToTexture(img.data(), &rc, 16, tex, &at));
    std::vector<uint16_t> px = ReadTexture16(tex);
    EXPECT_EQ(px[6 * 8 + 4], 1);
    // The last texel comes from source (3, 1), whose value is 16 + 3 + 1 = 20.
    EXPECT_EQ(px[7 * 8 + 7], 16 + 3 + 1);
    EXPECT_EQ(px[5 * 8 + 7], 0);
    // Column 8 is one past the edge, so nothing is left to copy, and that still counts as success.
    POINT outside{8, 0};
    EXPECT_TRUE(CopyImageToTexture(img.data(), &rc, 16, tex, &outside));
    FreeTexture(&tex);
}

} // namespace
