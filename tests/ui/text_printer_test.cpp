/*
 * Tests the text printer by drawing into a small guarded surface with generated fonts and reading
 * the glyphs back as a string. Run is the usual path: it takes a fresh surface, prints at (0, 0),
 * returns the first line and can hand out the final pen x. Expected strings therefore check the
 * glyphs, and pen positions check the advance, with blank cells read back as '_'. The printer
 * itself lives through a whole test, so modes and sizes set by one print can carry over to the
 * next.
 */
#include "font_fixture.h"
#include "ui/text_printer.h"
#include <gtest/gtest.h>

namespace {

class PrinterTest : public ::testing::Test {
  protected:
    CFont font;
    CTextPrinter pr;
    GuardedSurface s{320, 120};
    void SetUp() override {
        for (int i = 0; i < FONT_SIZE_COUNT; ++i) {
            const std::vector<BYTE> f = MakeTestFont(i);
            ASSERT_TRUE(font.LoadFromMemory(i, f.data(), f.size()));
        }
        pr.SetFont(&font);
    }
    // Prints at (0, 0) and reads the first line back.
    std::string Run(const char* fmt, std::initializer_list<PrintArg> args = {},
                    int* penX = nullptr) {
        // A new surface for each call keeps glyphs of an earlier print out of the text read back.
        s = GuardedSurface(320, 120);
        const STextPen end = pr.Print(s.bits, STextPen{0, 0}, fmt, args);
        if (penX) *penX = end.x;
        return ReadBack(s, pr.GetFontSize(), 0, 320, 0);
    }
};

TEST(PrinterNumbers, FormatNumber) {
    // Too narrow a width keeps the lowest digits: 105 in width 2 gives "05" and 1000 in width 3
    // gives "000". Without the unpadded flag, blanks fill the left side.
    struct Case {
        DWORD value;
        int width;
        bool unpadded;
        const char* out;
    } cases[] = {
        {105, 3, true, "105"},         {7, 3, false, "  7"},
        {105, 2, true, "05"},          {0, 3, true, "0"},
        {0, 3, false, "  0"},          {100, 3, true, "100"},
        {1000, 3, true, "000"},        {4294967295u, 10, true, "4294967295"},
        {42, 10, false, "        42"}, {5, 0, true, ""},
        {123, 12, true, "123"},
    };
    for (const Case& c : cases) {
        char buf[12];
        CTextPrinter::FormatNumber(buf, c.value, c.width, c.unpadded);
        EXPECT_STREQ(buf, c.out) << c.value << " width " << c.width;
    }
}

TEST(PrinterNumbers, ReadNumberClampsLongRuns) {
    const char* t = "123456789012345x";
    const BYTE* p = reinterpret_cast<const BYTE*>(t);
    // The value stops at 9999999, but all fifteen digits are consumed, so the pointer ends on the
    // 'x' and no digits are left to print as text.
    EXPECT_EQ(CTextPrinter::ReadNumber(&p, p + 16), 9999999);
    EXPECT_EQ(*p, 'x');
}

TEST_F(PrinterTest, Conversions) {
    const BYTE b = 200;
    const WORD w = 65535;
    const DWORD l = 7;
    const int32_t d = 42;
    // Small letters take the value itself, capitals read it through a pointer. "%." turns on
    // padding, and a digit after the letter sets the width.
    EXPECT_EQ(Run("%b", {PrintNum(105)}), "105");
    EXPECT_EQ(Run("%.%b", {PrintNum(7)}), "__7");
    EXPECT_EQ(Run("%d2", {PrintNum(105)}), "05");
    EXPECT_EQ(Run("%B/%W", {PrintPtr(&b), PrintPtr(&w)}), "200/65535");
    EXPECT_EQ(Run("%.%L", {PrintPtr(&l)}), "_________7");
    EXPECT_EQ(Run("%.%D3", {PrintPtr(&d)}), "_42");
    EXPECT_EQ(Run("%w%l", {PrintNum(3), PrintNum(4)}), "34");
    EXPECT_EQ(Run("100%%"), "100%");
    EXPECT_EQ(Run("a%qb"), "ab"); // unknown letters print nothing
    // A two-byte character is passed with its lead byte low: 0xA082 stands for the bytes 0x82
    // 0xA0.
    EXPECT_EQ(Run("%c%c", {PrintChar(0xA082), PrintChar('Z')}), "[280]Z");
}

TEST_F(PrinterTest, MissingOrMismatchedArgumentsPrintNothing) {
    int x = -1;
    EXPECT_EQ(Run("A%b%s%c%B%d3B", {}, &x), "AB");
    // Two glyphs of 8 pixels: a conversion without an argument does not move the pen either.
    EXPECT_EQ(x, 16);
    EXPECT_EQ(Run("%b%s", {PrintText("x"), PrintNum(1)}), "");
    EXPECT_EQ(Run("%B", {PrintPtr(static_cast<const BYTE*>(nullptr))}), "");
    EXPECT_EQ(Run("A%"), "A"); // '%' before the terminator
}

TEST_F(PrinterTest, NestedStringsAndFixedWidth) {
    const PrintArg inner[] = {PrintNum(12)};
    int x = 0;
    EXPECT_EQ(Run("<%s>", {PrintFormat("n%b", inner, 1)}, &x), "<n12>");
    EXPECT_EQ(x, 5 * 8);
    // The field ends at x 40: "AB" takes 16 pixels and blanks fill the other 24. The bracket then
    // ends at 48.
    EXPECT_EQ(Run("%$10%s]", {PrintText("AB")}, &x), "AB___]");
    EXPECT_EQ(x, 40 + 8);
    EXPECT_EQ(Run("%$10%s%s]", {PrintText("AB"), PrintText("CD")}, &x), "AB___CD]"); // once only
    // Text from data is never a format.
    EXPECT_EQ(Run("%s", {PrintText("5%b%s")}), "5%b%s");
    STextPen p = pr.PrintPlain(s.bits, STextPen{0, 40}, "x%y");
    EXPECT_EQ(p.x, 24);
    EXPECT_EQ(ReadBack(s, 2, 0, 320, 40), "x%y");
}

TEST_F(PrinterTest, SelfNestedFormatStops) {
    PrintArg self;
    // The argument list points back to itself, so only the printer's depth limit ends the
    // expansion, after eight levels with one 'a' each.
    self = PrintFormat("a%s", &self, 1);
    EXPECT_EQ(Run("%s", {self}), "aaaaaaaa");
}

TEST_F(PrinterTest, TextModesAndBlanks) {
    // '@', '|', 0xA2 and 0xA3 switch modes and never print; '|' makes every byte single.
    EXPECT_EQ(Run("a@b"), "ab");
    EXPECT_EQ(Run("|\x82\xA0\xA3\x82\xA0"), "\x82\xA0[280]");
    EXPECT_EQ(Run("\xA2\x82\xA0"), "[280]");
    EXPECT_EQ(pr.GetMode(), 1);
    int x = 0;
    // The wide blank adds 16, then 'A', the space and 'B' add 8 each, 40 in all. The literal is
    // split because 'A' and 'B' would otherwise be read as hex digits of the escapes.
    EXPECT_EQ(Run("\x81\x40"
                  "A \xA0\xDE"
                  "B",
                  {}, &x),
              "__A_B"); // blanks advance, 0xA0/0xDE don't
    EXPECT_EQ(x, 16 + 8 + 8 + 8);
    EXPECT_EQ(Run("A\x82"), "A");
    EXPECT_EQ(s.CountDrawn(), 8 * 16);
}

TEST_F(PrinterTest, NewLinesAndSizeControls) {
    s = GuardedSurface(320, 120);
    // A new line returns to the starting x of 10, not to 0, so "D" ends at 18; three line feeds of
    // 36 move y from 5 to 113.
    STextPen end = pr.Print(s.bits, STextPen{10, 5}, "AB\nC\n\nD");
    EXPECT_EQ(end.x, 18);
    EXPECT_EQ(end.y, 5 + 3 * 36);
    EXPECT_EQ(ReadBack(s, 2, 10, 320, 5), "AB");
    EXPECT_EQ(ReadBack(s, 2, 10, 320, 41), "C");

    s = GuardedSurface(320, 120);
    end = pr.Print(s.bits, STextPen{0, 0},
                   "\x0E"
                   "A\x01"
                   "B\x0B"
                   "C");
    EXPECT_EQ(pr.GetFontSize(), 2);
    EXPECT_EQ(ReadBack(s, 1, 0, 320, 0), "A");
    EXPECT_EQ(ReadBack(s, 1, 0, 6, 28), "B");
    EXPECT_EQ(ReadBack(s, 2, 6, 320, 28), "C");
    pr.SetFontSize(3);
    end = pr.Print(s.bits, STextPen{0, 0}, "\n");
    EXPECT_EQ(end.y, 16);
}

TEST_F(PrinterTest, ClipsToTheSurface) {
    s = GuardedSurface(40, 30);
    pr.SetFontSize(5);
    const PrintArg n[] = {PrintNum(123456)};
    // The four starting points cross the left and top, right and bottom, left and bottom, and
    // right and top edges.
    for (STextPen p : {STextPen{-30, -20}, STextPen{30, 20}, STextPen{-5, 25}, STextPen{39, -31}})
        pr.Print(s.bits, p,
                 "\x88\x9F"
                 "A%l\n\x88\x9F",
                 n, 1);
    EXPECT_TRUE(s.GuardIntact());
    EXPECT_GT(s.CountDrawn(), 0);
}

TEST_F(PrinterTest, ColourAndFontSizeApplyToTheFont) {
    s = GuardedSurface(64, 40);
    pr.SetColor(2);
    // The printer has to apply its own size on each print, since the font object is shared; "A"
    // must still come out in size 2.
    font.SetSize(0); // another user of the font changed its size
    pr.Print(s.bits, STextPen{0, 0}, "A");
    EXPECT_EQ(s.At(0, 10), 0xF000 | 0xF52);
    EXPECT_EQ(ReadBack(s, 2, 0, 64, 0), "A");
}

} // namespace
