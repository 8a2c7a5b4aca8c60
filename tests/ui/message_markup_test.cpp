/*
 * Checks the message markup from reading single elements, through layout into a bounded copy, to
 * printing characters on a surface, and then the simpler window text and Shift-JIS helpers.
 * MarkupLayout must run first: it copies and measures the text in the state that MarkupPrint then
 * walks through call by call, stopping at waits until their flags are cleared. A recording host
 * answers item lookups and logs the callbacks, and surfaces with guard areas show writes out of
 * bounds. Much of the input is cut short, too long or out of range on purpose.
 */
#include "font_fixture.h"
#include "ui/message_markup.h"
#include <gtest/gtest.h>
#include <cstring>
#include <memory>

namespace {

// Item 300 is the only one with a name. Each log entry is one string, such as "icon 77 32,26", so
// a test can check a callback together with its arguments.
struct RecordingHost : CMarkupHost {
    std::vector<std::string> log;
    const char* ItemName(int id) override { return id == 300 ? "Potion" : nullptr; }
    int ItemIcon(int id) override {
        log.push_back("itemicon " + std::to_string(id));
        // Other ids answer id + 1, so an icon looked up through the host (item 3 gives 4) can be
        // told from a number drawn as it stands in the text.
        return id == 300 ? 77 : id + 1;
    }
    void RequestFace(int f) override { log.push_back("face " + std::to_string(f)); }
    void DrawIcon(int x, int y, int icon) override {
        log.push_back("icon " + std::to_string(icon) + " " + std::to_string(x) + "," +
                      std::to_string(y));
    }
    void ClearPage() override { log.push_back("clear"); }
    void ClearInput() override { log.push_back("input"); }
    void OnTextEnd(bool close) override { log.push_back(close ? "end close" : "end"); }
    void OnAutoWait(int ms) override { log.push_back("auto " + std::to_string(ms)); }
    void SetFontSize(int n) override { log.push_back("size " + std::to_string(n)); }
    bool Has(const std::string& s) const {
        for (const std::string& l : log)
            if (l == s) return true;
        return false;
    }
    // Matches only the start of an entry, so "icon" does not match "itemicon 256" and the two have
    // to be tested separately.
    bool HasPrefix(const std::string& s) const {
        for (const std::string& l : log)
            if (l.compare(0, s.size(), s) == 0) return true;
        return false;
    }
};

class MarkupTest : public ::testing::Test {
  protected:
    CFont font;
    CTextPrinter pr;
    RecordingHost host;
    std::unique_ptr<SMarkupState> st = std::make_unique<SMarkupState>();
    char buf[MESSAGE_TEXT_SIZE];
    GuardedSurface s{400, 200};
    void SetUp() override {
        // Every size is loaded because the texts change size in mid-line and draw ruby at size 0.
        for (int i = 0; i < FONT_SIZE_COUNT; ++i) {
            const std::vector<BYTE> f = MakeTestFont(i);
            ASSERT_TRUE(font.LoadFromMemory(i, f.data(), f.size()));
        }
        pr.SetFont(&font);
        // Layout writes its copy of the text into buf, which is why tests can read the result
        // there. The state points at buf, so buf must live as long as the state is used.
        MarkupBindBuffer(*st, buf, sizeof buf);
    }
    size_t Layout(const std::string& text) {
        // The terminator is counted in the size, and so the returned byte count is text.size() + 1
        // as well.
        return MarkupLayout(*st, text.c_str(), text.size() + 1, true, &host);
    }
    void Print(DWORD input = 0, bool page = false) {
        MarkupPrint(*st, pr, s.bits, input, page, &host);
    }
    // Prints until the end, passing every wait at once.
    void PrintAll() {
        // The limit turns a text that never ends into a failed assertion instead of a hang.
        for (int i = 0; i < 10000 && !(st->flags & MSGF_DONE); ++i) {
            // Clearing both flags stands in for the key press or the timer that would end a wait;
            // otherwise printing would stay at the first one.
            st->flags &= ~(MSGF_WAIT | MSGF_TIMER);
            Print(0, true);
        }
        ASSERT_TRUE(st->flags & MSGF_DONE);
    }
};

TEST(MarkupElements, ReadsEachKindBounded) {
    // avail is the number of bytes the reader may touch, with or without the terminator, so cut
    // elements can be tested. n is -1 when an element has no number, and size is how far the
    // caller must step on.
    struct Case {
        const char* bytes;
        size_t avail;
        BYTE lastControl;
        MarkupKind kind;
        int code, n, size;
    } cases[] = {
        {"\x07\x00Z", 3, 0x1F, MKUP_CONTROL, 0x07, 0, 2}, // a colour byte may be 0
        {"\x07", 1, 0x1F, MKUP_END, 0, -1, 1},            // its parameter is missing
        {"\x1F\x2C\x01", 3, 0x1F, MKUP_CONTROL, 0x1F, 300, 3},
        {"\x1F\x2C", 2, 0x1F, MKUP_END, 0, -1, 2},
        {"\x15", 1, 0x1F, MKUP_CONTROL, 0x15, -1, 1},
        {"\x15", 1, 0x14, MKUP_HALF, 0x15, -1, 1},
        {"#12C", 4, 0x1F, MKUP_COMMAND, 'C', 12, 4},
        {"#C", 2, 0x1F, MKUP_COMMAND, 'C', -1, 2},
        {"#12", 4, 0x1F, MKUP_COMMAND, 0, 12, 3}, // the text ends before the letter
        {"#99999999999999S", 17, 0x1F, MKUP_COMMAND, 'S', MARKUP_NUMBER_MAX, 16},
        {"#\x82\xA0z", 4, 0x1F, MKUP_COMMAND, 0x82, -1, 3},
        {"\x82", 2, 0x1F, MKUP_END, 0, -1, 2}, // lead byte before the terminator
        {"\x82", 1, 0x1F, MKUP_END, 0, -1, 1},
        {"\x82\xA0", 2, 0x1F, MKUP_WIDE, 0x82, -1, 2},
        {"\xA0", 1, 0x1F, MKUP_OTHER, 0xA0, -1, 1},
        {"\xB1", 1, 0x1F, MKUP_HALF, 0xB1, -1, 1},
        {"", 1, 0x1F, MKUP_END, 0, -1, 1},
        {"", 0, 0x1F, MKUP_END, 0, -1, 0},
    };
    // The two-byte parameter is low byte first: 0x2C + 0x01 * 256 = 300. lastControl is the
    // highest byte taken as a control, so 0x15 is one under 0x1F but a half-width character under
    // 0x14. A command with no letter still swallows a whole double-byte character (size 3), never
    // half of it.
    for (const Case& c : cases) {
        const SMarkupSource src{reinterpret_cast<const BYTE*>(c.bytes), c.avail};
        const SMarkupElement e = ReadMarkupElement(src, 0, c.lastControl);
        EXPECT_EQ(e.kind, c.kind) << c.bytes;
        EXPECT_EQ(e.code, c.code) << c.bytes;
        EXPECT_EQ(e.n, c.n) << c.bytes;
        EXPECT_EQ(e.size, c.size) << c.bytes;
    }
    const char ruby[] = "#3R\x82\xA0#X";
    SMarkupElement e = ReadMarkupElement({reinterpret_cast<const BYTE*>(ruby), sizeof ruby}, 0);
    EXPECT_EQ(e.code, 'R');
    EXPECT_EQ(e.rubyOffset, 3);
    EXPECT_EQ(e.rubyLength, 2);
    // The size covers the closing '#' but not the X: 3 bytes of command, 2 of ruby and 1 for the
    // '#'.
    EXPECT_EQ(e.size, 6);
    const char open[] = "#R\x82\xA0"
                        "ab"; // no closing '#': the ruby runs to the end
    e = ReadMarkupElement({reinterpret_cast<const BYTE*>(open), sizeof open}, 0);
    EXPECT_EQ(e.rubyLength, 4);
    // Without a closing '#' the size stops before the terminator: 2 bytes of command and 4 of
    // ruby.
    EXPECT_EQ(e.size, 6);
}

TEST_F(MarkupTest, LayoutMeasuresCharactersLinesAndTime) {
    // The literal is split because a hex escape takes in every hex digit that follows: "\xA2A" in
    // one piece would be read as a single, too large value. The same holds for the other split
    // literals here.
    const std::string text = "\x82\xA0\x82\xA2"
                             "A\n\x14"
                             "B";
    EXPECT_EQ(Layout(text), text.size() + 1);
    EXPECT_STREQ(buf, text.c_str());
    EXPECT_EQ(st->length, int(text.size()));
    // The first line is the wider one, with two double-byte characters of 2 columns each and one
    // half-width character. At 8 pixels a column that is the 40 of textWidth.
    EXPECT_EQ(st->widthChars, 5);
    EXPECT_EQ(st->rows, 2);
    EXPECT_EQ(st->lineHeights[0], 24);
    EXPECT_EQ(st->lineHeights[1], 32);
    // The height sums the lines, 24 + 32, where \x14 made the second one taller.
    EXPECT_EQ(st->textHeight, 56);
    EXPECT_EQ(st->textWidth, 40);
    // A base of 500 ms, plus 60 for each double-byte and 40 for each half-width character; the
    // line break and the size change add nothing.
    EXPECT_EQ(st->autoTime, 500 + 60 + 60 + 40 + 40);

    Layout("ab");
    EXPECT_EQ(st->textHeight, 34);
}

TEST_F(MarkupTest, WindowIsMeasuredForTheTallestPage) {
    Layout("a\nb\nc\x03"
           "1\n2\n3\n4\n5");
    EXPECT_EQ(st->rows, 5);
    EXPECT_EQ(st->textHeight, 5 * 24);
    Layout("\x13"
           "a\x12\x03"
           "b\n"
           "c"); // page 1's line 0 is the taller
    EXPECT_EQ(st->lineHeights[0], 28);
    EXPECT_EQ(st->lineHeights[1], 24); // a new line starts at the current size
}

TEST_F(MarkupTest, LayoutCommandsAndNameFaceMinimums) {
    st->flags = MSGF_SOUND | MSGF_AUTOCLOSE;
    // An 11-character name needs 11 * 8 = 88 pixels. The preset width of 50 is too small for it,
    // so the minimums decide the result.
    st->nameLen = 11;
    st->textWidth = 50;
    Layout("#4P#7x#9y#W#K\x06"
           "ab");
    EXPECT_EQ(st->placement, 4);
    EXPECT_EQ(st->offsetX, 7);
    EXPECT_EQ(st->offsetY, 9);
    EXPECT_EQ(st->flags & (MSGF_NOSKIP | MSGF_HOLD | MSGF_SOUND | MSGF_NAME),
              MSGF_NOSKIP | MSGF_HOLD | MSGF_NAME);
    EXPECT_EQ(st->widthChars, 15);
    EXPECT_EQ(st->textWidth, 112); // the name (88) fits, the balloon minimum rules
    // With the flags cleared the 112-pixel minimum no longer applies, and the name's 88 is what
    // raises the width.
    st->flags = 0;
    st->textWidth = 50;
    Layout("ab");
    EXPECT_EQ(st->textWidth, 88);

    st->nameLen = 0;
    st->textWidth = 1;
    Layout("#5Fab");
    EXPECT_TRUE(host.Has("face 5"));
    EXPECT_EQ(st->face, 5);
    // A face asks for at least 3 rows, 3 * 24 = 72 pixels, and a width of 128, however short the
    // text.
    EXPECT_EQ(st->rows, 3);
    EXPECT_EQ(st->textHeight, 72);
    EXPECT_EQ(st->textWidth, 128);
    st->face = -1;
    st->textWidth = 0;
    Layout("#12P#99S\x1F\x2C\x01"
           "A");
    EXPECT_EQ(st->placement, 4); // 12 is no placement code
    EXPECT_EQ(st->lineHeights[0], 24);
    // The item brings a 16-pixel icon and the six letters of its name, then comes the A. The
    // rejected size 99 leaves the line at 24 pixels.
    EXPECT_EQ(st->textWidth, 16 + 6 * 8 + 8);
}

TEST_F(MarkupTest, LongTextIsCutBetweenElements) {
    // The copy holds at most 1023 bytes and a terminator. An element that would cross this limit
    // is dropped whole: 1022 + 2 bytes is cut to 1022, while 1021 + 2 just fits, and the same goes
    // for \x1F with its two bytes and for a command like #12C.
    struct Case {
        std::string text;
        int length;
    } cases[] = {
        {std::string(1022, 'A') + "\x82\xA0"
                                  "B",
         1022},
        {std::string(1021, 'A') + "\x82\xA0"
                                  "B",
         1023},
        {std::string(1021, 'A') + std::string("\x1F\x01\x00", 3) + "Z", 1021},
        {std::string(1020, 'A') + std::string("\x1F\x01\x00", 3) + "Z", 1023},
        {std::string(1020, 'A') + "#12C"
                                  "Z",
         1020},
        {std::string(2000, 'A'), 1023},
    };
    for (const Case& c : cases) {
        // The return value counts all the source bytes even when the copy was cut, so a caller can
        // find what follows the text.
        EXPECT_EQ(Layout(c.text), c.text.size() + 1);
        EXPECT_EQ(st->length, c.length);
        EXPECT_EQ(buf[c.length], 0);
        EXPECT_EQ(std::memcmp(buf, c.text.data(), size_t(c.length)), 0);
    }
    // Only the last case, 1023 characters, is still laid out here; on one line they would need far
    // more than the 400 pixels there are.
    PrintAll();
    EXPECT_TRUE(s.GuardIntact());
}

TEST_F(MarkupTest, ParameterBytesMayBeZero) {
    const char text[] = "A\x07\x00"
                        "B";
    EXPECT_EQ(MarkupLayout(*st, text, sizeof text, true, &host), sizeof text);
    EXPECT_EQ(st->length, 4);
    // Printing starts in colour 3, so finding B in colour 0 proves that the zero byte was taken as
    // a parameter and not as the end of the text.
    pr.SetColor(3);
    PrintAll();
    EXPECT_EQ(s.At(8, 30), 0xF000 | 0xFFF); // 'B' in colour 0
    // A parameter past the end of the bytes ends the text instead.
    const char cut[] = {'A', 0x07};
    // These two bytes have no terminator, so the reader has to stop at the given size.
    EXPECT_EQ(MarkupLayout(*st, cut, sizeof cut, true, &host), sizeof cut);
    EXPECT_EQ(st->length, 1);
}

TEST_F(MarkupTest, SubstitutionWritesTheCopyOnly) {
    const std::string text = "ab#5X?cd";
    Layout(text);
    EXPECT_EQ(text, "ab#5X?cd");
    // The '?' after #5X is overwritten with the number as a byte, 5, in the copy alone; the
    // caller's string above stays as it was.
    EXPECT_STREQ(buf, "ab#5X\x05"
                      "cd");
    PrintAll();
    EXPECT_TRUE(st->flags & MSGF_AUTO);
    EXPECT_EQ(ReadBack(s, 2, 0, 400, 26), "abcd");

    Layout("ab#5X"); // nothing to replace: the terminator stays
    EXPECT_STREQ(buf, "ab#5X");
    Layout("a#300X?b#X?c");
    // 300 does not fit in one byte and #X has no number, so both leave the '?' alone.
    EXPECT_STREQ(buf, "a#300X?b#X?c");
    Layout("#0X?never");
    // Writing 0 puts a terminator in place of the '?', so the text ends there and "never" is lost.
    EXPECT_STREQ(buf, "#0X");
}

TEST_F(MarkupTest, ColourCommands) {
    Layout("#3Cw#Cr\x07\x05"
           "x#44Cy");
    PrintAll();
    EXPECT_EQ(ReadBack(s, 2, 0, 400, 26), "wrxy");
    // Each character is 8 pixels wide, so x 0, 8, 16 and 24 sample the four letters, and the mask
    // drops the alpha. #C without a number goes back to 0xFFF, and the invalid 44 also gives 0xFFF
    // instead of keeping the colour 5 set before it.
    EXPECT_EQ(s.At(0, 31) & 0xFFF, 0x8CF);
    EXPECT_EQ(s.At(8, 31) & 0xFFF, 0xFFF);
    EXPECT_EQ(s.At(16, 31) & 0xFFF, 0x8FA);
    EXPECT_EQ(s.At(24, 31) & 0xFFF, 0xFFF); // 44 is no colour
}

TEST_F(MarkupTest, PageWaitsAndEnd) {
    Layout("A\x02\x02"
           "B");
    // Without MSGF_SOUND one call prints up to the next wait; with it, a call prints a single
    // character.
    Print();
    EXPECT_EQ(st->flags & (MSGF_WAIT | MSGF_DONE), MSGF_WAIT);
    EXPECT_EQ(st->pos, 2);
    st->flags &= ~MSGF_WAIT; // a key ends the wait
    Print();
    EXPECT_EQ(st->flags & MSGF_WAIT, MSGF_WAIT);
    // Two waits in a row are not merged: the second stops printing again with no character in
    // between.
    EXPECT_EQ(st->pos, 3);
    st->flags &= ~MSGF_WAIT;
    st->flags |= MSGF_NOSKIP;
    Print();
    // MSGF_NOSKIP was set just before the last call, to show that reaching the end clears it.
    EXPECT_EQ(st->flags & (MSGF_DONE | MSGF_NOSKIP), MSGF_DONE);
    EXPECT_EQ(st->pos, 4); // stays on the terminator
    EXPECT_TRUE(host.Has("end"));
    EXPECT_EQ(ReadBack(s, 2, 0, 400, 26), "AB");
}

TEST_F(MarkupTest, EmptyTextEndsAtOnceAndClosesABalloon) {
    st->flags = MSGF_SOUND | MSGF_AUTOCLOSE;
    Layout("");
    Print();
    EXPECT_TRUE(st->flags & MSGF_DONE);
    // MSGF_AUTOCLOSE is what makes the host's end callback ask for closing.
    EXPECT_TRUE(host.Has("end close"));
    EXPECT_EQ(s.CountDrawn(), 0);
}

TEST_F(MarkupTest, TypedOutputAndHurry) {
    st->flags = MSGF_SOUND;
    Layout("A \x81\x40"
           "B\x02"
           "C");
    Print();
    EXPECT_EQ(st->flags & 0xF000, MSGF_PRINTED | MSGF_PLAYSOUND);
    Print();
    EXPECT_EQ(st->flags & 0xF000, MSGF_PRINTED); // blanks play no sound
    Print();
    EXPECT_EQ(st->flags & 0xF000, MSGF_PRINTED);
    // A wide blank counts as one character although it fills two columns, which is why the
    // read-back below shows three blanks for two characters.
    EXPECT_EQ(st->charCount, 3);
    Print(0x100); // cancel: the rest of the page at once
    // The hurry prints B and stops at the wait, so C on the far side is not drawn.
    EXPECT_TRUE(st->flags & MSGF_WAIT);
    EXPECT_EQ(st->charCount, 4);
    EXPECT_EQ(ReadBack(s, 2, 0, 400, 26), "A___B");
}

TEST_F(MarkupTest, AutoAdvance) {
    Layout("#30Aab\x02"
           "c#A\x02");
    Print();
    // The number counts tenths of a second: 30 * 100 = 3000 ms.
    EXPECT_EQ(st->autoTime, 3000);
    EXPECT_EQ(st->flags & (MSGF_WAIT | MSGF_TIMER | MSGF_AUTO), MSGF_WAIT | MSGF_TIMER | MSGF_AUTO);
    EXPECT_TRUE(host.Has("auto 3000"));
    EXPECT_TRUE(host.Has("input"));
    st->flags &= ~(MSGF_WAIT | MSGF_TIMER);
    Print();
    // #A without a number switches the automatic advance off, so the second wait has no timer and
    // needs a key.
    EXPECT_EQ(st->flags & (MSGF_WAIT | MSGF_TIMER | MSGF_AUTO), MSGF_WAIT);
}

TEST_F(MarkupTest, IconsItemsAndSpeed) {
    Layout("#4C#12I#3M\x1F\x2C\x01"
           "Z#W#45W");
    // Three icons of 16 pixels, the six letters of "Potion" at 8 each, and Z. #3M brings only an
    // icon, while \x1F brings icon and name.
    EXPECT_EQ(st->textWidth, 16 + 16 + 16 + 48 + 8);
    PrintAll();
    EXPECT_TRUE(host.Has("icon 12 0,26"));
    EXPECT_TRUE(host.Has("icon 4 16,26"));
    EXPECT_TRUE(host.Has("icon 77 32,26"));
    EXPECT_EQ(ReadBack(s, 2, 48, 400, 26), "PotionZ");
    EXPECT_EQ(s.At(48, 31) & 0xFFF, 0xF52); // the name in colour 2
    // The name starts at x 48, after the three icons, and ends at 48 + 48 = 96, where Z must be
    // back in the colour from #4C.
    EXPECT_EQ(s.At(96, 31) & 0xFFF, 0xFB4); // then the colour from before
    EXPECT_EQ(st->msPerChar, 45);
}

TEST_F(MarkupTest, HostileNumbersAreIgnored) {
    const char text[] = "#99999999999999999999S#6S#300I#-2M#-1Q\x13"
                        "A#5S"
                        "B\x82";
    MarkupLayout(*st, text, sizeof text, true, &host);
    PrintAll();
    EXPECT_FALSE(host.HasPrefix("icon"));
    EXPECT_FALSE(host.HasPrefix("itemicon"));
    EXPECT_EQ(st->fontSize, 5);
    // The 3 comes from \x13, which shows that valid size changes still work after the rejected
    // ones.
    EXPECT_TRUE(host.Has("size 3"));
    EXPECT_FALSE(host.Has("size 6"));
    EXPECT_TRUE(s.GuardIntact());
    // Item ids run past 255 (quartz from 600): the host is asked for the icon.
    MarkupLayout(*st, "#256M#999M", 11, true, &host);
    PrintAll();
    EXPECT_TRUE(host.Has("itemicon 256"));
    EXPECT_TRUE(host.Has("itemicon 999"));
}

TEST_F(MarkupTest, RubyAndPageClear) {
    Layout("\x8A\xBF#2R\x82\xA9#A");
    EXPECT_EQ(st->textWidth, 16 + 8); // the ruby is not measured
    PrintAll();
    EXPECT_EQ(ReadBack(s, 0, 0, 8, 18), "[289]"); // か at size 0, over the base character
    EXPECT_EQ(ReadBack(s, 2, 16, 400, 26), "A");
    // The ruby is drawn at size 0, so the printer has to return to size 2 or the A after it would
    // come out small.
    EXPECT_EQ(pr.GetFontSize(), 2);

    s = GuardedSurface(400, 200);
    Layout("a\nb\x03"
           "c");
    PrintAll();
    EXPECT_TRUE(host.Has("clear"));
    EXPECT_EQ(st->lineIndex, 0);
    // The pen stands after the c on the new page, so both line and column were started again.
    EXPECT_EQ(st->pen, 8);
    // The b is still on the surface because this host only logs ClearPage: wiping the pixels is
    // the host's task, not the printer's.
    EXPECT_EQ(ReadBack(s, 2, 0, 400, 50), "b");
}

TEST_F(MarkupTest, PrintStaysInsideASmallSurface) {
    // One text line is already taller than these 20 pixels, and #99R puts its ruby 99 columns to
    // the left, so drawing leaves the surface on several sides.
    s = GuardedSurface(30, 20);
    std::string text = "#99R\x82\xA0#\x15";
    for (int i = 0; i < 40; ++i)
        text += "\x88\x9F\x14W\n";
    Layout(text);
    PrintAll();
    EXPECT_TRUE(s.GuardIntact());
}

TEST_F(MarkupTest, BookOptionsTreatHighControlsAsText) {
    SMarkupOptions book;
    book.lastControl = 0x14;
    book.measureIcons = false;
    const char text[] = "#3I\x18\x1F"
                        "a";
    // With lastControl at 0x14, \x18 and \x1F count as characters, and \x1F no longer takes the
    // two bytes after it, so the a is still text. The icon adds no width as measureIcons is off.
    MarkupLayout(*st, text, sizeof text, true, &host, book);
    EXPECT_EQ(st->widthChars, 4); // max(3 half-width characters, the minimum 4)
    EXPECT_EQ(st->textWidth, 3 * 8);
}

TEST(WindowMarkup, ColoursIconsLinesAndRuby) {
    CFont font;
    const std::vector<BYTE> f2 = MakeTestFont(2), f0 = MakeTestFont(0);
    ASSERT_TRUE(font.LoadFromMemory(2, f2.data(), f2.size()));
    ASSERT_TRUE(font.LoadFromMemory(0, f0.data(), f0.size()));
    RecordingHost host;
    GuardedSurface s(200, 120);
    SWindowMarkup wm;
    wm.x = 4;
    wm.y = 10;
    // The result counts the line breaks, not the lines. Three forms break a line here: a backslash
    // followed by n, the byte \x01 and the byte \x0A. Lines are 20 pixels apart, so the four start
    // at y 10, 30, 50 and 70.
    EXPECT_EQ(DrawWindowMarkup(font, s.bits,
                               "#3Ca#12Ib\\nc\x01\\x\xB1"
                               "d\x0A\x82\xA0#2R\x82\xA9#",
                               wm, &host),
              3);
    EXPECT_TRUE(host.Has("icon 12 12,10")); // the icon takes no column
    EXPECT_EQ(ReadBack(s, 2, 4, 200, 10), "ab");
    EXPECT_EQ(s.At(4, 15) & 0xFFF, 0x8CF);
    EXPECT_EQ(ReadBack(s, 2, 4, 200, 30), "c");
    EXPECT_EQ(ReadBack(s, 2, 4, 200, 50), "_x_d"); // backslash and katakana take a column, unseen
    EXPECT_EQ(s.At(4, 80) >> 12, 15);              // あ under the ruby
    // The ruby belongs to the last line: 70 - 4 = 66, and 2 columns back from x 20 is x 4.
    EXPECT_EQ(ReadBack(s, 0, 4, 12, 66), "[289]"); // ruby 2 columns back, 4 pixels up
    EXPECT_EQ(font.GetSize(), 2);                  // the caller's size comes back
}

TEST(WindowMarkup, HostileText) {
    CFont font;
    const std::vector<BYTE> f2 = MakeTestFont(2);
    ASSERT_TRUE(font.LoadFromMemory(2, f2.data(), f2.size()));
    // Size and weight are set to values that the drawing does not start with, so the checks at the
    // end can tell whether they were put back.
    font.SetSize(4);
    font.SetWeight(FONT_WEIGHT_BOLD);
    GuardedSurface s(60, 40);
    SWindowMarkup wm;
    std::string many(300, '\n');
    // Of the 300 breaks only 256 are followed, which bounds the work for any text.
    EXPECT_EQ(DrawWindowMarkup(font, s.bits, many.c_str(), wm, nullptr), 256);
    EXPECT_EQ(DrawWindowMarkup(font, s.bits, "A#999999999999I#-5R\x82", wm, nullptr), 0);
    EXPECT_EQ(DrawWindowMarkup(font, s.bits, "#12", wm, nullptr), 0);
    std::string wide(400, 'W');
    // At 8 pixels each, 400 characters would run to x 3200 on a surface 60 pixels wide.
    DrawWindowMarkup(font, s.bits, wide.c_str(), wm, nullptr);
    EXPECT_TRUE(s.GuardIntact());
    EXPECT_EQ(font.GetSize(), 4); // the caller's size and weight come back
    EXPECT_EQ(font.GetWeight(), FONT_WEIGHT_BOLD);
}

TEST(WindowText, SplitsIntoBoundedLines) {
    char lines[WINDOW_TEXT_LINES][WINDOW_LINE_BYTES];
    EXPECT_EQ(SplitWindowText("a\\nb", 4, lines), 2);
    EXPECT_STREQ(lines[0], "a");
    EXPECT_STREQ(lines[1], "b");
    // A backslash with an x is dropped as a pair, while the bytes \x07 and \x03 pass through as
    // part of the line.
    EXPECT_EQ(SplitWindowText("a\\xb\x07\x03"
                              "c\x82\xA0",
                              9, lines),
              1);
    EXPECT_STREQ(lines[0], "ab\x07\x03"
                           "c\x82\xA0");

    const std::string longLine = std::string(100, 'A') + "\nB";
    EXPECT_EQ(SplitWindowText(longLine.c_str(), longLine.size(), lines), 2);
    EXPECT_EQ(std::strlen(lines[0]), 79u);
    EXPECT_STREQ(lines[1], "B");
    const std::string edge = std::string(78, 'A') + "\x82\xA0"
                                                    "C";
    SplitWindowText(edge.c_str(), edge.size(), lines);
    // The character would need bytes 79 and 80, so it is left out, and the C behind it is dropped
    // too although one byte is still free.
    EXPECT_EQ(std::string(lines[0]), std::string(78, 'A')); // the character is not split

    std::string lines127, lines128;
    for (int i = 0; i < 126; ++i)
        lines127 += "x\n";
    lines128 = lines127 + "\n";
    // 126 breaks make 127 lines, since the empty piece after the last break counts. One more break
    // is already too many and gives -1 instead of a shortened result.
    EXPECT_EQ(SplitWindowText(lines127.c_str(), lines127.size(), lines), 127);
    EXPECT_EQ(SplitWindowText(lines128.c_str(), lines128.size(), lines), -1);
    std::string flood(5000, '\n');
    EXPECT_EQ(SplitWindowText(flood.c_str(), flood.size(), lines), -1);
    const char lone[] = "ab\x82";
    // The size includes the terminator, so the lead byte has a byte after it, but not one that can
    // complete a character.
    EXPECT_EQ(SplitWindowText(lone, sizeof lone, lines), 1);
    EXPECT_STREQ(lines[0], "ab");
}

TEST(WindowText, FormatIsBounded) {
    char lines[WINDOW_TEXT_LINES][WINDOW_LINE_BYTES];
    EXPECT_EQ(FormatWindowText(lines, "%s=%d\n%s", "HP", 120, "MP"), 2);
    EXPECT_STREQ(lines[0], "HP=120");
    EXPECT_STREQ(lines[1], "MP");
    const std::string big(2000, 'x');
    std::strcpy(lines[0], "kept");
    // The formatted text is too long and is refused as a whole. The marker written before the call
    // shows that the lines are touched only on success.
    EXPECT_EQ(FormatWindowText(lines, "%s", big.c_str()), -1);
    EXPECT_STREQ(lines[0], "kept"); // nothing changes on overflow
}

TEST(SjisText, CopyAndScan) {
    char name[56];
    const std::string src = std::string(54, 'a') + "\x82\xA0"
                                                   "b";
    // The buffer takes 55 bytes and a terminator; after 54 letters one byte is left, too little
    // for the double-byte character, so the copy ends at 54.
    EXPECT_EQ(CopySjisText(name, sizeof name, src.c_str()), 54u);
    EXPECT_EQ(std::string(name), std::string(54, 'a'));
    EXPECT_EQ(CopySjisText(name, sizeof name, "x\x82"), 1u);
    EXPECT_STREQ(name, "x");
    // A null source counts as empty text and still writes a terminator over the old name.
    EXPECT_EQ(CopySjisText(name, sizeof name, nullptr), 0u);
    EXPECT_STREQ(name, "");

    const char* t = "\x83\x5C"
                    "a\\b#"; // ソ ends in the byte of '\'
    // A plain byte search would stop at offset 1, inside the first character. The scan steps over
    // whole characters and finds the real backslash at offset 3; the limit of 3 below covers only
    // offsets 0 to 2 and so misses it.
    EXPECT_EQ(FindSjisByte(t, 100, '\\'), t + 3);
    EXPECT_EQ(FindSjisByte(t, 100, '#'), t + 5);
    EXPECT_EQ(FindSjisByte(t, 3, '\\'), nullptr);
    // The limit of 10 is longer than the string, so the scan has to stop by itself at the lead
    // byte that the terminator follows.
    EXPECT_EQ(FindSjisByte("ab\x82", 10, '#'), nullptr);
}

} // namespace
