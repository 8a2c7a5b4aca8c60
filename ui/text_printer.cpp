/*
 * Turns a byte string into glyphs at a moving pen. Walk hands each stretch to Convert ('%' in
 * formatted text), PutText (bytes from 0x20 up) or PutControl (bytes below 0x20), and each returns
 * the pen for the next. Print and PrintPlain first reset the state these handlers share, such as
 * the line start and the character mode. Colour and font size are not reset and carry over from
 * call to call. A nested string runs in a printer of its own, so it can't disturb the outer
 * argument cursor or line start.
 */
#include "ui/text_printer.h"
#include <cstring>

// Bounds the recursion of "%s" arguments: a printer at depth 8 prints none of its own.
constexpr int MAX_NEST = 8;
// Clamping after each digit keeps the next step, at most 9999999 * 10 + 9, well inside an int.
constexpr int MAX_NUMBER = 9999999;

CTextPrinter::CTextPrinter() : m_pFont(&g_Font) {}
CTextPrinter::~CTextPrinter() = default;

// Goes back to size 2 as well. A null font is allowed: the pen then moves but nothing is drawn.
void CTextPrinter::SetFont(CFont* font) {
    m_pFont = font;
    SetFontSize(2);
}

// An index out of range is ignored, so m_nFontSize stays a valid index for the line step table in
// PutControl.
void CTextPrinter::SetFontSize(int index) {
    if (index < 0 || index >= FONT_SIZE_COUNT) return;
    m_nFontSize = index;
    if (m_pFont) m_pFont->SetSize(index);
}

int CTextPrinter::Advance() const {
    return GetFontAdvance(m_nFontSize);
}

// The argument is used up even if the conversion then can't use its kind, so later conversions
// keep their places.
const PrintArg* CTextPrinter::NextArg() {
    return m_nArgNext < m_nArgCount ? &m_pArgs[m_nArgNext++] : nullptr;
}

// Pointer kinds are read here, at print time, and zero-extended. On false *out is left as it was.
static bool ArgNumber(const PrintArg* a, DWORD* out) {
    if (!a) return false;
    switch (a->kind) {
    case PrintArg::NUMBER:
    case PrintArg::CHAR:
        *out = a->value;
        return true;
    case PrintArg::PTR8:
        if (!a->ptr) return false;
        *out = *static_cast<const BYTE*>(a->ptr);
        return true;
    case PrintArg::PTR16:
        if (!a->ptr) return false;
        *out = *static_cast<const WORD*>(a->ptr);
        return true;
    case PrintArg::PTR32:
        if (!a->ptr) return false;
        *out = *static_cast<const DWORD*>(a->ptr);
        return true;
    default:
        return false;
    }
}

STextPen CTextPrinter::Print(const STextBits& dst, STextPen pen, const char* format,
                             const PrintArg* args, size_t count) {
    if (!format) return pen;
    m_pArgs = args;
    m_nArgCount = args ? count : 0;
    m_nArgNext = 0;
    m_LineStart = pen;
    m_nMode = 0;
    m_bUnpadded = 1;
    const BYTE* p = reinterpret_cast<const BYTE*>(format);
    pen = Walk(dst, pen, p, p + std::strlen(format), true);
    // The list belongs to the caller, often a temporary, so no pointer to it is kept after the
    // call.
    m_pArgs = nullptr;
    m_nArgCount = m_nArgNext = 0;
    return pen;
}

// The length is bounded by max, so the text needs no terminator within those bytes.
STextPen CTextPrinter::PrintPlain(const STextBits& dst, STextPen pen, const char* text,
                                  size_t max) {
    if (!text) return pen;
    m_LineStart = pen;
    m_nMode = 0;
    const BYTE* p = reinterpret_cast<const BYTE*>(text);
    return Walk(dst, pen, p, p + strnlen(text, max), false);
}

STextPen CTextPrinter::Walk(const STextBits& dst, STextPen pen, const BYTE* p, const BYTE* end,
                            bool format) {
    while (p < end && *p) {
        if (format && *p == '%')
            pen = Convert(dst, pen, &p, end);
        else if (*p >= 0x20)
            pen = PutText(dst, pen, &p, end);
        else
            pen = PutControl(dst, pen, *p++);
    }
    return pen;
}

STextPen CTextPrinter::Convert(const STextBits& dst, STextPen pen, const BYTE** cursor,
                               const BYTE* end) {
    const BYTE* p = *cursor + 1;
    if (p >= end || !*p) {
        *cursor = p;
        return pen;
    }
    const BYTE letter = *p++;
    // Skipping both halves keeps the second byte from being read as text of its own.
    if (IsFontLeadByte(letter)) { // not a conversion: skip the whole character
        if (p < end && *p) ++p;
        *cursor = p;
        return pen;
    }
    DWORD v = 0;
    switch (letter) {
    case 'c': {
        const PrintArg* a = NextArg();
        if (ArgNumber(a, &v)) pen = PutCharArg(dst, pen, WORD(v));
        break;
    }
    case 's': {
        const PrintArg* a = NextArg();
        if (a && (a->kind == PrintArg::FORMAT || a->kind == PrintArg::TEXT))
            pen = PrintNested(dst, pen, *a);
        // Cleared even when nothing was printed, so a "%$" width reaches no further than the next
        // "%s".
        m_nFixedWidth = 0;
        break;
    }
    case 'b':
    case 'w':
    case 'l':
    case 'B':
    case 'W':
    case 'L': {
        // The digits of the largest 8, 16 and 32-bit values (255, 65535, 4294967295). A larger
        // value loses its high digits: 1234 under "%b" prints 234.
        const int width = (letter == 'b' || letter == 'B')   ? 3
                          : (letter == 'w' || letter == 'W') ? 5
                                                             : 10;
        if (ArgNumber(NextArg(), &v)) pen = PutNumber(dst, pen, v, width, m_bUnpadded);
        break;
    }
    case '%':
        pen = PutChar(dst, pen, '%', m_wColor);
        break;
    case '.':
        // Holds for the rest of this Print call; only the next Print sets it back.
        m_bUnpadded = 0;
        break;
    case '$':
        m_nFixedWidth = ReadNumber(&p, end);
        break;
    case 'd':
    case 'D': {
        int width = 0;
        // The width is a single digit after the letter, as in "%d4".
        if (p < end && *p >= '0' && *p <= '9') width = *p++ - '0';
        if (ArgNumber(NextArg(), &v)) pen = PutNumber(dst, pen, v, width, m_bUnpadded);
        break;
    }
    default:
        break;
    }
    *cursor = p;
    return pen;
}

// The nested text takes over font, size and colour, and its line start is the current pen, so a
// newline inside it returns to the column where it began.
STextPen CTextPrinter::PrintNested(const STextBits& dst, STextPen pen, const PrintArg& arg) {
    if (m_nDepth >= MAX_NEST) return pen;
    CTextPrinter tmp;
    tmp.m_pFont = m_pFont;
    tmp.m_nFontSize = m_nFontSize;
    tmp.m_wColor = m_wColor;
    tmp.m_nDepth = m_nDepth + 1;
    const STextPen after = arg.kind == PrintArg::FORMAT
                               ? tmp.Print(dst, pen, arg.text, arg.args, arg.count)
                               : tmp.PrintPlain(dst, pen, arg.text);
    // Both printers share one CFont, whose size the nested text may have changed.
    if (m_pFont) m_pFont->SetSize(m_nFontSize);
    if (m_nFixedWidth) {
        // The pen moves on from where the string began, whatever its length: "%$20%s" takes 80
        // pixels.
        pen.x += m_nFixedWidth * 4;
        return pen;
    }
    return after;
}

STextPen CTextPrinter::PutWideChar(const STextBits& dst, STextPen pen, WORD ch, int colour) {
    // 0x8140 is the Shift-JIS full-width space, which only moves the pen.
    if (ch != 0x8140 && m_pFont) {
        m_pFont->SetSize(m_nFontSize);
        m_pFont->DrawWideChar(ch, dst, pen.x, pen.y, colour);
    }
    pen.x += Advance();
    return pen;
}

STextPen CTextPrinter::PutChar(const STextBits& dst, STextPen pen, BYTE ch, int colour) {
    if (ch != ' ' && m_pFont) {
        m_pFont->SetSize(m_nFontSize);
        m_pFont->DrawChar(ch, dst, pen.x, pen.y, colour);
    }
    pen.x += Advance() / 2;
    return pen;
}

STextPen CTextPrinter::PutText(const STextBits& dst, STextPen pen, const BYTE** cursor,
                               const BYTE* end) {
    const BYTE* p = *cursor;
    if (p >= end || !*p) return pen;
    const BYTE b = *p++;
    *cursor = p;
    // These four bytes switch the mode and draw nothing. They are tested before the mode itself,
    // so 0xA3 also ends TEXT_MODE_SINGLE.
    switch (b) {
    case 0x40:
        m_nMode = 3;
        return pen;
    case 0x7C:
        m_nMode = TEXT_MODE_SINGLE;
        return pen;
    case 0xA2:
        m_nMode = 1;
        return pen;
    case 0xA3:
        m_nMode = 0;
        return pen;
    default:
        break;
    }
    if (m_nMode == TEXT_MODE_SINGLE) return PutChar(dst, pen, b, m_wColor);
    // Both bytes are consumed together, so a second byte of 0x40 or 0x7C is not taken for a mode
    // switch.
    if (IsFontLeadByte(b)) {
        if (p >= end || !*p) return pen; // a lead byte before the terminator draws nothing
        *cursor = p + 1;
        return PutWideChar(dst, pen, WORD(b << 8 | *p), m_wColor);
    }
    if ((b >= 0x80 && b <= 0xA0) || b >= 0xDE) return pen;
    return PutChar(dst, pen, b, m_wColor);
}

STextPen CTextPrinter::PutControl(const STextBits& dst, STextPen pen, BYTE ctl) {
    switch (ctl) {
    case 0x01:
    case 0x0A: {
        static const int step[FONT_SIZE_COUNT] = {20, 28, 36, 16, 32, 40};
        const int64_t s = step[m_nFontSize];
        const int64_t pitch = dst.pitch > 0 ? dst.pitch : int64_t(1) << 24;
        const int64_t start = int64_t(m_LineStart.y) * pitch + m_LineStart.x;
        const int64_t at = int64_t(pen.y) * pitch + pen.x;
        // Steps past as many whole lines as the pen has moved below the line start, plus one. At
        // size 2 (step 36) with the start at y 100, a pen still on y 100 goes to 136, and one at y
        // 150 goes to 172. A pen before the start leaves the line where it is.
        if (start <= at) m_LineStart.y += int(((at - start) / (s * pitch) + 1) * s);
        return m_LineStart;
    }
    case 0x0B:
        SetFontSize(2);
        break;
    case 0x0E:
        SetFontSize(1);
        break;
    default:
        break;
    }
    return pen;
}

STextPen CTextPrinter::PutCharArg(const STextBits& dst, STextPen pen, WORD ch) {
    // Text order is low byte first. PutText runs once, so the high byte counts only after a lead
    // byte.
    const BYTE bytes[2] = {BYTE(ch & 0xFF), BYTE(ch >> 8)};
    const BYTE* p = bytes;
    return PutText(dst, pen, &p, bytes + 2);
}

void CTextPrinter::FormatNumber(char* out, DWORD value, int width, bool unpadded) {
    if (width < 0) width = 0;
    if (width > 10) width = 10;
    char digits[10];
    int n = 0;
    for (int i = 0; i < width; ++i) {
        // The first digit is exempt, so 0 prints as "0". With width 5, 42 gives "42" unpadded and
        // three blanks before it when padded.
        if (i > 0 && value == 0) {
            if (unpadded) break;
            digits[n++] = ' ';
            continue;
        }
        digits[n++] = char('0' + value % 10);
        value /= 10;
    }
    for (int i = 0; i < n; ++i)
        out[i] = digits[n - 1 - i];
    out[n] = 0;
}

STextPen CTextPrinter::PutNumber(const STextBits& dst, STextPen pen, DWORD value, int width,
                                 bool unpadded) {
    char buf[12];
    FormatNumber(buf, value, width, unpadded);
    for (const char* c = buf; *c; ++c)
        pen = PutChar(dst, pen, BYTE(*c), m_wColor);
    return pen;
}

// Digits beyond the clamp are still consumed, so they don't show up as text. No digits give 0.
int CTextPrinter::ReadNumber(const BYTE** cursor, const BYTE* end) {
    const BYTE* p = *cursor;
    int v = 0;
    while (p < end && *p >= '0' && *p <= '9') {
        v = v * 10 + (*p++ - '0');
        if (v > MAX_NUMBER) v = MAX_NUMBER;
    }
    *cursor = p;
    return v;
}
