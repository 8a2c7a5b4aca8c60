/*
 * Checks the font from its tables up to drawn text: glyph lookup for CP932 codes, sizes, colours
 * and blending, then loading, drawing, clipping and scaling, and last the writer that renders font
 * files from an installed font. Most drawing tests load a MakeTestFont file into the global
 * g_Font, draw on a GuardedSurface and turn the pixels back into characters with ReadBack. A size
 * has to be loaded before its glyphs can appear, yet text advances without them. The scaling and
 * writer tests leave g_Font alone.
 */
#include "font_fixture.h"
#include "tools/font_writer.h"
#include "ui/font.h"
#include <gtest/gtest.h>
#include <cstring>
#include <map>

namespace {

// The tests share the one global font object, so it is set up and destroyed around each of them.
class FontTest : public ::testing::Test {
  protected:
    void SetUp() override { InitFontObject(); }
    void TearDown() override {
        // The loader is set apart from the font object; clearing it here keeps one test's loader
        // from reaching the next, even after a failed assertion.
        SetFontFileLoader(nullptr);
        DestroyFontObject();
    }
    void Load(int size, int wideCount = -1) {
        const std::vector<BYTE> f = MakeTestFont(size, wideCount);
        ASSERT_TRUE(g_Font.LoadFromMemory(size, f.data(), f.size()));
        g_Font.SetSize(size);
    }
};

TEST(FontTables, GlyphIndexOfEachRange) {
    struct Case {
        WORD code;
        // -1 means that the code has no glyph. Within a row the index follows the second byte:
        // 0x82F1 is 0x824F + 162, so 199 + 162 = 361. Lead bytes 0xA0 to 0xDF are skipped, so
        // 0xE040 comes right after 0x9FFC.
        int index;
    } cases[] = {
        {0x8140, 0},    {0x81FC, 188},  {0x824F, 199}, {0x82F1, 361},  {0x8340, 362},
        {0x83D6, 512},  {0x8440, 513},  {0x84BE, 639}, {0x8740, 640},  {0x879C, 732},
        {0x889F, 733},  {0x88FC, 826},  {0x8940, 827}, {0x9872, 3712}, {0x9FFC, 5173},
        {0xE040, 5174}, {0xEAA4, 7164}, {0x8540, -1},  {0x8640, -1},   {0x82F2, -1},
        {0x879D, -1},   {0x889E, -1},   {0xEAA5, -1},  {0xA040, -1},   {0xEB40, -1},
        {0x8130, -1},   {0x81FD, -1},   {0x0041, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetWideGlyphIndex(c.code), c.index) << std::hex << c.code;
}

TEST(FontTables, GlyphIndicesNeverCollide) {
    std::map<int, int> seen;
    // An int counter, because a WORD would wrap after 0xFFFF and the loop would never end.
    for (int c = 0x8000; c <= 0xFFFF; ++c) {
        const int i = GetWideGlyphIndex(WORD(c));
        if (i < 0) continue;
        ASSERT_LT(i, FONT_WIDE_COUNT);
        // emplace keeps the first code stored for a glyph, so the message can name both codes that
        // share it.
        auto [it, fresh] = seen.emplace(i, c);
        EXPECT_TRUE(fresh) << std::hex << c << " and " << it->second << " share glyph " << std::dec
                           << i;
    }
    // The map is ordered by glyph index, so its last key is the highest index in use.
    EXPECT_EQ(seen.rbegin()->first, FONT_WIDE_COUNT - 1);
}

TEST(FontTables, SizesAndLineHeights) {
    const int pixel[] = {8, 12, 16, 20, 24, 32};
    const int menu[] = {10, 14, 20, 24, 28, 36};
    const int message[] = {16, 20, 24, 28, 32, 40};
    // A pixel takes four bits. At 16 pixels, 192 single-byte glyphs of 64 bytes and 7165
    // double-byte ones of 128 give 12288 + 917120 = 929408. The 32-pixel file has only 3713
    // double-byte glyphs: 49152 + 1901056 = 1950208.
    const size_t bytes[] = {26528, 522792, 929408, 1452200, 1096992, 1950208};
    for (int i = 0; i < FONT_SIZE_COUNT; ++i) {
        EXPECT_EQ(GetFontPixelSize(i), pixel[i]);
        EXPECT_EQ(GetFontAdvance(i), pixel[i]);
        EXPECT_EQ(GetFontLineHeight(i, 0), menu[i]);
        EXPECT_EQ(GetFontLineHeight(i, 1), message[i]);
        EXPECT_EQ(GetFontFileBytes(i), bytes[i]);
    }
    EXPECT_TRUE(IsFontLeadByte(0x80) && IsFontLeadByte(0x9F) && IsFontLeadByte(0xE0) &&
                IsFontLeadByte(0xFF));
    EXPECT_FALSE(IsFontLeadByte(0x7F) || IsFontLeadByte(0xA0) || IsFontLeadByte(0xDF));
    EXPECT_EQ(GetFontColor(6), 0x888);
    EXPECT_EQ(GetFontColor(18), 0xBBB);
    EXPECT_EQ(GetFontColor(19), 0xFFF);
    EXPECT_EQ(GetFontColor(-1), 0xFFF);
}

TEST(FontTables, BlendColor4444) {
    struct Case {
        // Alpha is the top digit. For 0x3123 under 0x5FFF the alphas add up to 8 and each colour
        // digit moves 5/15 of the way to 15, rounded down: 1, 2, 3 become 5, 6, 7.
        WORD d, s, out;
    } cases[] = {
        {0x0000, 0x0FC7, 0x0FC7}, // transparent destination takes the source as it is
        {0x0123, 0x5FFF, 0x5FFF},
        {0xF000, 0x8FFF, 0xF888}, // x = 8/15 of white over black
        {0x3123, 0x5FFF, 0x8567},
        {0xF456, 0x0FFF, 0xF456}, // no coverage leaves an opaque pixel alone
        {0xCFFF, 0xF000, 0xF000}, // full coverage replaces the colour, alpha saturates
    };
    for (const Case& c : cases)
        EXPECT_EQ(BlendColor4444(c.d, c.s), c.out) << std::hex << c.d << " " << c.s;
}

// Guards the compiler's character set for plain literals. The drawing tests spell their bytes as
// escapes and do not depend on it.
TEST(FontText, SourceLiteralsAreCp932) {
    EXPECT_STREQ("あ", "\x82\xA0");
    EXPECT_STREQ("漢", "\x8A\xBF");
    EXPECT_STREQ("ｱ", "\xB1");
}

TEST_F(FontTest, DrawsGlyphCellsInTheColour) {
    Load(2);
    GuardedSurface s(64, 32);
    EXPECT_EQ(g_Font.DrawString("A\x88\x9F", s.bits, 3, 2, 3), 3 + 8 + 16);
    EXPECT_EQ(ReadBack(s, 2, 3, 64, 2), "A[733]");
    // Pixels without coverage count too: they still receive the colour digits, here 0x08CF, which
    // is not zero.
    EXPECT_EQ(s.CountDrawn(), 8 * 16 + 16 * 16);
    EXPECT_EQ(s.At(3, 10), 0xF000 | 0x8CF); // solid body in colour 3
    EXPECT_EQ(s.At(2, 10), 0);
    EXPECT_EQ(s.At(3 + 24, 10), 0);
    EXPECT_EQ(s.At(3, 18), 0);
}

TEST_F(FontTest, BoldCoversOneMorePixelAndAdvancesTheSame) {
    Load(2);
    GuardedSurface normal(64, 32), bold(64, 32);
    const int a = g_Font.DrawString("\x82\xA0", normal.bits, 0, 0, 0);
    g_Font.SetWeight(FONT_WEIGHT_BOLD);
    const int b = g_Font.DrawString("\x82\xA0", bold.bits, 0, 0, 0);
    EXPECT_EQ(a, 16);
    EXPECT_EQ(b, 16);
    EXPECT_EQ(normal.At(16, 8), 0);
    EXPECT_EQ(bold.At(16, 8) >> 12, 15);
    // Bold adds one column to the right of the cell, 16 rows high.
    EXPECT_EQ(bold.CountDrawn(), normal.CountDrawn() + 16);
}

TEST_F(FontTest, ClipsAtEveryEdge) {
    Load(5);
    GuardedSurface s(50, 40);
    const int pos[][2] = {{-20, 5},   {40, 5},  {5, -25},   {5, 30},
                          {-31, -31}, {49, 39}, {-1000, 0}, {0, 1000}};
    // The literal is split after 9F because A is a hex digit and would otherwise become part of
    // the escape.
    for (const auto& p : pos)
        g_Font.DrawString("\x88\x9F"
                          "A\x82\xA0",
                          s.bits, p[0], p[1], 0);
    EXPECT_TRUE(s.GuardIntact());
    EXPECT_GT(s.CountDrawn(), 0);
    STextBits none;
    g_Font.DrawString("A", none, 0, 0, 0); // no surface: nothing
}

TEST_F(FontTest, ShortFilesAndUnassignedCodesDrawNothingButAdvance) {
    Load(5, FONT_WIDE_COUNT_SHORT);
    GuardedSurface s(200, 40);
    // 0x9873 lies beyond the 32-pixel file, 0xEB40 and 0x8540 have no glyph at all.
    for (const char* t : {"\x98\x73", "\xEB\x40", "\x85\x40"}) {
        // A missing glyph still advances by the full 32 pixels, so the text after it keeps its
        // place.
        EXPECT_EQ(g_Font.DrawString(t, s.bits, 0, 0, 0), 32) << t;
        EXPECT_EQ(s.CountDrawn(), 0) << t;
    }
    EXPECT_EQ(g_Font.DrawString("\x98\x72", s.bits, 0, 0, 0), 32);
    EXPECT_EQ(ReadBack(s, 5, 0, 32, 0), "[3712]");
}

TEST_F(FontTest, TruncatedFileBoundsGlyphsByItsRealSize) {
    std::vector<BYTE> f = MakeTestFont(2);
    const size_t single = FONT_SINGLE_COUNT * GetFontSingleGlyphBytes(2);
    // The 7 spare bytes are less than one glyph of 128, so only indices 0 to 9 may be drawn.
    f.resize(single + 10 * GetFontWideGlyphBytes(2) + 7); // ten glyphs and a partial one
    ASSERT_TRUE(g_Font.LoadFromMemory(2, f.data(), f.size()));
    EXPECT_EQ(g_Font.GetWideGlyphsLoaded(2), 10);
    GuardedSurface s(64, 20);
    // The missing glyphs come first, while the surface is still blank; glyph 9 then shows that the
    // last whole one is drawn.
    g_Font.DrawString("\x81\x4A\x81\x4B", s.bits, 0, 0, 0); // glyphs 10 and 11
    EXPECT_EQ(s.CountDrawn(), 0);
    g_Font.DrawString("\x81\x49", s.bits, 0, 0, 0); // glyph 9
    EXPECT_EQ(ReadBack(s, 2, 0, 16, 0), "[9]");

    // One byte short of the single-byte glyphs the file is refused, and the size loaded earlier is
    // gone as well.
    f.resize(single - 1);
    EXPECT_FALSE(g_Font.LoadFromMemory(2, f.data(), f.size()));
    EXPECT_FALSE(g_Font.HasSize(2));
    EXPECT_EQ(g_Font.DrawString("AB", s.bits, 0, 0, 0), 16); // nothing to draw, still advances
}

TEST_F(FontTest, WalkerStopsAtTheTerminatorAfterALeadByte) {
    Load(2);
    GuardedSurface s(64, 20);
    // A lead byte followed by the terminator: taking the zero as a second byte would run on to B.
    const char text[] = {'A', char(0x82), 0, 'B', 0};
    EXPECT_EQ(g_Font.DrawString(text, s.bits, 0, 0, 0), 8);
    EXPECT_EQ(ReadBack(s, 2, 0, 64, 0), "A");
    // Three bytes end after the lead byte 0x82, and that half character is left out: 20 + 8 + 8 =
    // 36.
    EXPECT_EQ(g_Font.DrawStringN("AB\x82\xA0", 3, s.bits, 20, 0, 0), 36); // the cut splits no char
}

TEST_F(FontTest, InitializeLoadsEachSizeOnItsOwn) {
    SetFontFileLoader([](const char* name, std::vector<BYTE>* out) {
        // Only the 20-pixel file, index 3, fails; the other sizes must load all the same.
        if (!std::strcmp(name, "font20._da")) return false;
        for (int i = 0; i < FONT_SIZE_COUNT; ++i)
            if (!std::strcmp(name, g_aszFontFile[i])) *out = MakeTestFont(i);
        return true;
    });
    g_Font.Initialize();
    EXPECT_TRUE(g_Font.IsLoaded());
    EXPECT_EQ(g_Font.GetSize(), 2);
    for (int i = 0; i < FONT_SIZE_COUNT; ++i)
        EXPECT_EQ(g_Font.HasSize(i), i != 3) << i;
    GuardedSurface s(64, 30);
    g_Font.SetSize(3);
    // The advance comes from the size and not from the file: 10 + 20 = 30 with nothing drawn.
    EXPECT_EQ(g_Font.DrawString("A\x82\xA0", s.bits, 0, 0, 0), 30);
    EXPECT_EQ(s.CountDrawn(), 0);
    g_Font.Release();
    EXPECT_FALSE(g_Font.IsLoaded());
    EXPECT_FALSE(g_Font.HasSize(2));
}

TEST(FontScale, NearestNeighbourDoubling) {
    const BYTE glyph[] = {0xF8, 0x40}; // 2 × 2: 15 8 / 4 0
    GuardedSurface s(8, 8);
    // The corners are inclusive: 1 to 4 is four pixels, so each source pixel covers 2 × 2.
    CFont::ScaleGlyph(s.bits, 1, 1, 4, 4, glyph, 2, 2, 0);
    const int expect[4][4] = {{15, 15, 8, 8}, {15, 15, 8, 8}, {4, 4, 0, 0}, {4, 4, 0, 0}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(s.At(1 + x, 1 + y), expect[y][x] << 12 | 0xFFF);
    // Columns and rows 8 and 9 lie outside the 8 × 8 surface and must be clipped.
    CFont::ScaleGlyph(s.bits, 6, 6, 9, 9, glyph, 2, 2, 0);
    EXPECT_TRUE(s.GuardIntact());
}

TEST(FontWriter, CodeTables) {
    EXPECT_EQ(Cp932ToUnicode(0x41), 0x41u);
    EXPECT_EQ(Cp932ToUnicode(0xB1), 0xFF71u);
    EXPECT_EQ(Cp932ToUnicode(0x82A0), 0x3042u);
    EXPECT_EQ(Cp932ToUnicode(0x889F), 0x4E9Cu);
    EXPECT_EQ(Cp932ToUnicode(0x8740), 0x2460u);
    EXPECT_EQ(Cp932ToUnicode(0x85A0), 0u);
    // Both ends of several ranges, to show that the two conversions undo each other.
    for (int i : {0, 188, 199, 733, 827, 3712, 5174, 7164})
        EXPECT_EQ(GetWideGlyphIndex(WideGlyphCode(i)), i);
    EXPECT_EQ(WideGlyphCode(733), 0x889F);
}

TEST(FontWriter, RendersFilesThatTheFontReads) {
    const std::string ttf = FindJapaneseFontFile();
    ASSERT_FALSE(ttf.empty()) << "no Japanese font installed";
    CFont font;
    for (int i = 0; i < FONT_SIZE_COUNT; ++i) {
        std::vector<uint8_t> data;
        std::string error;
        ASSERT_TRUE(RenderFontFile(i, ttf, &data, &error)) << error;
        EXPECT_EQ(data.size(), GetFontFileBytes(i));
        ASSERT_TRUE(font.LoadFromMemory(i, data.data(), data.size()));
    }
    font.SetSize(2);
    auto ink = [&](const char* text) {
        GuardedSurface s(40, 20);
        font.DrawString(text, s.bits, 0, 0, 0);
        int n = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 40; ++x)
                n += (s.At(x, y) >> 12) >= 8;
        return n;
    };
    EXPECT_GT(ink("\x82\xA0"), 20); // あ
    EXPECT_GT(ink("\x8A\xBF"), 20); // 漢
    EXPECT_GT(ink("A"), 5);
    EXPECT_EQ(ink("\x81\x40"), 0); // full-width blank
    EXPECT_EQ(ink(" "), 0);
    std::string error;
    std::vector<uint8_t> data;
    EXPECT_FALSE(RenderFontFile(2, "/nonexistent.ttf", &data, &error));
    EXPECT_FALSE(error.empty());
}

} // namespace
