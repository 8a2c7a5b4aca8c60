// The text printer: Shift-JIS text drawn with a CFont at a pen position into a 16-bit text
// surface, with a small printf of its own ("csbwlBWL%.$dD") over a typed argument list.
#pragma once
#include "ui/font.h"
#include <cstddef>
#include <initializer_list>

// Pen: the top-left pixel of the next character in the surface.
struct STextPen {
    int x = 0;
    int y = 0;
};

// One argument of CTextPrinter::Print. The conversion letter says what is taken; a missing
// argument, or one of a kind that the conversion can't use, prints nothing.
struct PrintArg {
    enum Kind : BYTE { NUMBER, PTR8, PTR16, PTR32, CHAR, FORMAT, TEXT };
    Kind kind = NUMBER;
    DWORD value = 0;                // NUMBER, CHAR (bytes in text order: low byte first)
    const void* ptr = nullptr;      // PTR8, PTR16, PTR32
    const char* text = nullptr;     // FORMAT (a format string) or TEXT (plain text, '%' prints)
    const PrintArg* args = nullptr; // FORMAT: its own arguments
    size_t count = 0;
};

inline PrintArg PrintNum(DWORD v) {
    return {PrintArg::NUMBER, v};
}
inline PrintArg PrintNum(int v) {
    return {PrintArg::NUMBER, DWORD(v)};
}
inline PrintArg PrintPtr(const BYTE* p) {
    return {PrintArg::PTR8, 0, p};
}
inline PrintArg PrintPtr(const WORD* p) {
    return {PrintArg::PTR16, 0, p};
}
inline PrintArg PrintPtr(const DWORD* p) {
    return {PrintArg::PTR32, 0, p};
}
inline PrintArg PrintPtr(const int32_t* p) {
    return {PrintArg::PTR32, 0, p};
}
inline PrintArg PrintChar(WORD c) {
    return {PrintArg::CHAR, c};
}
// Text from data: printed as it stands.
inline PrintArg PrintText(const char* s) {
    return {PrintArg::TEXT, 0, nullptr, s};
}
inline PrintArg PrintFormat(const char* fmt, const PrintArg* args, size_t count) {
    return {PrintArg::FORMAT, 0, nullptr, fmt, args, count};
}

constexpr int TEXT_MODE_SINGLE = 2; // every byte a single-byte glyph

class CTextPrinter {
  public:
    CTextPrinter();
    virtual ~CTextPrinter();

    // Formatted text from the code. Returns the pen after the text.
    virtual STextPen Print(const STextBits& dst, STextPen pen, const char* format,
                           const PrintArg* args, size_t count);
    STextPen Print(const STextBits& dst, STextPen pen, const char* format,
                   std::initializer_list<PrintArg> args = {}) {
        return Print(dst, pen, format, args.begin(), args.size());
    }
    // Text from data: as Print, but '%' is an ordinary character. At most max bytes are read.
    STextPen PrintPlain(const STextBits& dst, STextPen pen, const char* text,
                        size_t max = size_t(-1));

    virtual STextPen PutWideChar(const STextBits& dst, STextPen pen, WORD ch, int colour);
    STextPen PutChar(const STextBits& dst, STextPen pen, BYTE ch, int colour);
    // One character of plain text at *cursor (bounded by end); advances the cursor.
    STextPen PutText(const STextBits& dst, STextPen pen, const BYTE** cursor, const BYTE* end);
    STextPen PutControl(const STextBits& dst, STextPen pen, BYTE ctl);
    STextPen PutCharArg(const STextBits& dst, STextPen pen, WORD ch);
    STextPen PutNumber(const STextBits& dst, STextPen pen, DWORD value, int width, bool unpadded);
    // Digits from the lowest, at most width (0-10) of them; unpadded stops after the highest
    // non-zero digit, padded fills up to the width with blanks. out holds at least 11 bytes.
    static void FormatNumber(char* out, DWORD value, int width, bool unpadded);
    // Decimal digits at the cursor, cursor advanced past all of them; the value is clamped.
    static int ReadNumber(const BYTE** cursor, const BYTE* end);

    void SetColor(int colour) { m_wColor = WORD(colour); }
    int GetColor() const { return m_wColor; }
    void SetMode(int mode) { m_nMode = mode; }
    void ResetMode() { m_nMode = 0; }
    int GetMode() const { return m_nMode; }
    void SetFont(CFont* font);
    CFont* GetFont() const { return m_pFont; }
    void SetFontSize(int index);
    int GetFontSize() const { return m_nFontSize; }

  private:
    STextPen Convert(const STextBits& dst, STextPen pen, const BYTE** cursor, const BYTE* end);
    STextPen PrintNested(const STextBits& dst, STextPen pen, const PrintArg& arg);
    STextPen Walk(const STextBits& dst, STextPen pen, const BYTE* p, const BYTE* end, bool format);
    const PrintArg* NextArg();
    int Advance() const;

    WORD m_wColor = 0;
    int m_nMode = 0;
    BYTE m_bUnpadded = 1;
    int m_nFixedWidth = 0; // next "%s" in units of 4 pixels; 0 = natural width
    STextPen m_LineStart;
    const PrintArg* m_pArgs = nullptr;
    size_t m_nArgCount = 0;
    size_t m_nArgNext = 0;
    int m_nDepth = 0;
    CFont* m_pFont = nullptr;
    int m_nFontSize = 2;
};
