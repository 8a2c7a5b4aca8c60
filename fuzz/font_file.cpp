// Font files of any content and length, drawn from at every edge of a small surface.
// Input: byte 0 size index and weight, bytes 1-2 pen offsets, bytes 3-34 text, the rest the file.
// fuzz-max-len: 8192
#include "ui/font.h"
#include "ui/text_printer.h"
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const int sizeIndex = data[0] % FONT_SIZE_COUNT;
    const int x = int8_t(data[1]), y = int8_t(data[2]);
    const size_t textLen = size - 3 < 32 ? size - 3 : 32;
    char text[33] = {};
    std::memcpy(text, data + 3, textLen);
    const uint8_t* file = data + 3 + textLen;
    const size_t fileLen = size - 3 - textLen;

    CFont font;
    font.LoadFromMemory(sizeIndex, file, fileLen);
    font.SetSize(sizeIndex);
    font.SetWeight(data[0] & 0x80 ? FONT_WEIGHT_BOLD : FONT_WEIGHT_NORMAL);
    const int w = 40, h = 36;
    std::vector<WORD> px(size_t(w) * h);
    const STextBits bits{px.data(), w, w, h};
    font.DrawString(text, bits, x, y, data[0] >> 3);
    font.DrawStringN(text, textLen / 2, bits, w - 5, h - 5, 0);
    // The last glyphs of every file length, and codes past them.
    static const WORD codes[] = {0x8140, 0x879C, 0x889F, 0x9872, 0x9873, 0x9FFC, 0xE040, 0xEAA4};
    for (WORD c : codes)
        font.DrawWideChar(c, bits, x, y, 0);
    for (int c = 0; c < 256; ++c)
        font.DrawChar(BYTE(c), bits, -x, -y, 18);
    if (fileLen >= 4) CFont::ScaleGlyph(bits, x, y, 50, 50, file, 2, int(fileLen), 1);

    CTextPrinter printer;
    printer.SetFont(&font);
    printer.SetFontSize(sizeIndex);
    printer.PrintPlain(bits, STextPen{x, y}, text);
    const PrintArg args[] = {PrintNum(DWORD(fileLen)), PrintText(text),
                             PrintChar(WORD(x << 8 | y))};
    printer.Print(bits, STextPen{-x, y}, "%l%s%c\n%.%d9", args, 3);
    return 0;
}
