// Marked-up text of any content, not terminated: both passes of the message dialect (message
// window and book options), the window dialect, the window-text split and the Shift-JIS helpers.
// Input: byte 0 start flags and input bits, the rest the text.
// fuzz-max-len: 2048
#include "ui/message_markup.h"
#include <cstring>
#include <memory>
#include <vector>

namespace {
// Short files (64 double-byte glyphs) so that most codes fall past their end.
CFont& FuzzFont() {
    // Built on the first call and kept for later inputs, so the glyph data is the same in each
    // run.
    static CFont font;
    static bool made = false;
    if (!made) {
        // A size gets its full single-byte part but only 64 wide glyphs, so a text naming a later
        // wide glyph asks for data past the end of the font.
        for (int i = 0; i < FONT_SIZE_COUNT; ++i) {
            std::vector<BYTE> f(FONT_SINGLE_COUNT * GetFontSingleGlyphBytes(i) +
                                64 * GetFontWideGlyphBytes(i));
            for (size_t k = 0; k < f.size(); ++k)
                f[k] = BYTE(k * 37);
            font.LoadFromMemory(i, f.data(), f.size());
        }
        made = true;
    }
    return font;
}

struct FuzzHost : CMarkupHost {
    // The remainder picks the case: 3 gives a whole double-byte character and then ASCII, 4 gives
    // a name whose last byte is a lead byte with no trail byte, 5 gives no name at all.
    const char* ItemName(int id) override {
        return id % 3 == 0 ? "\x82\xA0name" : id % 3 == 1 ? "x\x82" : nullptr;
    }
    int ItemIcon(int id) override { return id % 5 == 0 ? -1 : id; }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const BYTE mode = data[0];
    const char* text = reinterpret_cast<const char*>(data + 1);
    const size_t len = size - 1;
    FuzzHost host;
    CTextPrinter printer;
    printer.SetFont(&FuzzFont());
    const int w = 48, h = 40;
    std::vector<WORD> px(size_t(w) * h);
    const STextBits bits{px.data(), w, w, h};

    auto st = std::make_unique<SMarkupState>();
    std::vector<char> buf(MESSAGE_TEXT_SIZE);
    MarkupBindBuffer(*st, buf.data(), int(buf.size()));
    // One byte drives several settings at once: 0x85 gives start flags 0x50 plus sound, nameLen 8,
    // face 3 and the hurry input, while bit 6 stays clear for the print call.
    st->flags = WORD((mode & 0x0F) << 4) | MSGF_SOUND;
    st->nameLen = mode >> 4;
    st->face = mode & 1 ? 3 : -1;
    MarkupLayout(*st, text, len, true, &host);
    const DWORD input = mode & 0x80 ? MARKUP_HURRY_MASK : 0;
    // No key or clock exists here, so the wait and timer flags are cleared by hand before each
    // step; the bound ends a text that never reaches MSGF_DONE.
    for (int i = 0; i < 4096 && !(st->flags & MSGF_DONE); ++i) {
        st->flags &= ~(MSGF_WAIT | MSGF_TIMER);
        MarkupPrint(*st, printer, bits, input, mode & 0x40, &host);
    }

    SMarkupOptions book;
    book.lastControl = 0x14;
    book.measureIcons = false;
    std::vector<char> bookBuf(32768);
    // The same state goes through the second dialect, so it must be bound to the larger buffer
    // before the new layout writes there.
    MarkupBindBuffer(*st, bookBuf.data(), int(bookBuf.size()));
    MarkupLayout(*st, text, len, true, &host, book);
    for (int i = 0; i < 4096 && !(st->flags & MSGF_DONE); ++i) {
        st->flags &= ~(MSGF_WAIT | MSGF_TIMER);
        MarkupPrint(*st, printer, bits, input, true, &host, book);
    }

    // DrawWindowMarkup and CopySjisText get no length and need this terminated copy. A zero byte
    // inside the input ends the text early for them, but not for the calls that take len.
    std::vector<char> z(text, text + len);
    z.push_back(0);
    SWindowMarkup wm;
    // The signed cast puts the start on either side of the left edge: 0xF0 becomes -16, 0x7F
    // becomes 127, beyond the 48-pixel width.
    wm.x = int8_t(mode);
    wm.y = -4;
    DrawWindowMarkup(FuzzFont(), bits, z.data(), wm, &host);
    static char lines[WINDOW_TEXT_LINES][WINDOW_LINE_BYTES];
    SplitWindowText(text, len, lines);
    char name[56];
    CopySjisText(name, sizeof name, z.data());
    FindSjisByte(text, len, '#');
    printer.PrintPlain(bits, STextPen{-3, 5}, text, len);
    return 0;
}
