// Message markup: the inline control bytes and "#" commands of message-window text (the message
// dialect), the "#nC"/"#nI"/"#nR" codes of window text (the window dialect), and the Shift-JIS
// text walkers the windows share. Every walker is bounded and stops at the terminator, also
// after a lead byte; a scan for '#' or '\' skips trail bytes.
#pragma once
#include "ui/font.h"
#include "ui/text_printer.h"
#include <cstdarg>
#include <cstddef>

// Control bytes of the message dialect.
constexpr BYTE MSG_END = 0x00;
constexpr BYTE MSG_NEWLINE = 0x01;
constexpr BYTE MSG_WAIT = 0x02;
constexpr BYTE MSG_CLEAR = 0x03;
constexpr BYTE MSG_CLEAR2 = 0x04;
constexpr BYTE MSG_AUTO = 0x05;
constexpr BYTE MSG_SOUND_OFF = 0x06;
constexpr BYTE MSG_COLOR = 0x07;
constexpr BYTE MSG_SOUND_ON = 0x08;
constexpr BYTE MSG_NEWLINE2 = 0x0A;
constexpr BYTE MSG_SIZE0 = 0x10; // 0x10-0x14: font size 0-4
constexpr BYTE MSG_NOMARKER = 0x18;
constexpr BYTE MSG_ITEM = 0x1F;

// Message flags (CMessageWindow).
constexpr WORD MSGF_OPAQUE = 0x0001;
constexpr WORD MSGF_NAME = 0x0002;
constexpr WORD MSGF_TAILFLIP = 0x0004;
constexpr WORD MSGF_CLEARED = 0x0008;
constexpr WORD MSGF_TIMER = 0x0010;
constexpr WORD MSGF_AUTOCLOSE = 0x0020;
constexpr WORD MSGF_FACERIGHT = 0x0040;
constexpr WORD MSGF_AUTO = 0x0080;
constexpr WORD MSGF_NOSKIP = 0x0100;
constexpr WORD MSGF_SOUND = 0x0200;
constexpr WORD MSGF_NOMARKER = 0x0400;
constexpr WORD MSGF_HOLD = 0x0800;
constexpr WORD MSGF_PRINTED = 0x1000;
constexpr WORD MSGF_WAIT = 0x2000;
constexpr WORD MSGF_PLAYSOUND = 0x4000;
constexpr WORD MSGF_DONE = 0x8000;

constexpr DWORD MARKUP_HURRY_MASK = 0x0C000190; // cancel buttons and the left-mouse decide
constexpr int MESSAGE_TEXT_SIZE = 1024;
constexpr int MARKUP_MAX_LINES = 1024;
constexpr int MESSAGE_NAME_ROW = 18; // rows above the first line (the speaker name)
constexpr int MARKUP_ICON_SIZE = 16;

// ---- Elements ----

enum MarkupKind : BYTE {
    MKUP_END,     // terminator (or the end of the bytes); size = bytes up to and past it
    MKUP_WIDE,    // lead and trail byte
    MKUP_HALF,    // 0x20-0x7F but '#', 0xA1-0xDD, and control bytes above the interpreted range
    MKUP_OTHER,   // 0xA0, 0xDE, 0xDF: copied, neither measured nor drawn
    MKUP_CONTROL, // code; n = the colour of 0x07 or the item id of 0x1F
    MKUP_COMMAND, // '#', digits n (-1 without), letter code (0 when the text ends first)
};

struct SMarkupElement {
    MarkupKind kind = MKUP_END;
    BYTE code = 0;
    WORD wide = 0;
    int n = -1;
    int size = 0;       // bytes of the element
    int rubyOffset = 0; // "#nR": the ruby's bytes, from the element start
    int rubyLength = 0;
};

// Bytes of a text with at most one substituted byte (the "#nX" command writes one).
struct SMarkupSource {
    const BYTE* p = nullptr;
    size_t n = 0;
    size_t subAt = size_t(-1);
    BYTE sub = 0;
    int At(size_t i) const { return i >= n ? -1 : i == subAt ? sub : p[i]; }
};

constexpr int MARKUP_NUMBER_MAX = 9999999; // longer digit runs are clamped

// The element at pos. Control bytes above lastControl are half-width characters.
SMarkupElement ReadMarkupElement(const SMarkupSource& src, size_t pos, BYTE lastControl = 0x1F);

// ---- Message dialect: layout and print passes ----

// What the passes need from the window that owns the text; every hook may do nothing.
class CMarkupHost {
  public:
    virtual ~CMarkupHost() = default;
    virtual const char* ItemName(int id) { return nullptr; }
    virtual int ItemIcon(int id) { return -1; }
    virtual void RequestFace(int face) {}
    virtual void DrawIcon(int x, int y, int icon) {} // 16 × 16 icon-sheet cell at surface (x, y)
    virtual void ClearPage() {}                      // clear the text surface, redraw the name
    virtual void ClearInput() {}                     // forget the collected input
    virtual void OnTextEnd(bool close) {}            // fade speed 2.4; close the window if asked
    virtual void OnAutoWait(int ms) {} // start the auto-advance timer, suppress the mouse decide
    virtual void SetFontSize(int size) {}
};

struct SMarkupOptions {
    BYTE lastControl = 0x1F;  // the book reader's layout interprets 0x00-0x14 only
    bool measureIcons = true; // "#I" adds 16 pixels to the line
};

// The window's text: the laid-out copy, its measurements and the print position.
struct SMarkupState {
    char* text = nullptr; // the window's text buffer
    int capacity = 0;     // its size (the copy holds capacity - 1 bytes and the terminator)
    int length = 0;
    int lineHeights[MARKUP_MAX_LINES] = {};

    WORD flags = 0; // MSGF
    int fontSize = 2;
    BYTE spacing = 1;
    int nameLen = 0; // length of the speaker name + 1, 0 without a name
    int face = -1;
    int placement = 0;
    int offsetX = 0, offsetY = 0;
    int autoTime = 500; // ms
    int msPerChar = 20;
    int widthChars = 0; // window width in half-width characters
    int rows = 0;       // visible rows
    int textWidth = 0, textHeight = 0;

    int pos = 0; // read position in text
    int pen = 0, lineTop = 0, charsInLine = 0, lineIndex = 0, charCount = 0;
};

void MarkupBindBuffer(SMarkupState& st, char* buf, int capacity);
// Copies src (srcSize bytes readable, terminator included) into the state's buffer, measures
// it and sets the print position to its start. Elements are never split at the cut. Returns the
// bytes of src behind the text (through the terminator). The source is never written.
size_t MarkupLayout(SMarkupState& st, const char* src, size_t srcSize, bool resize,
                    CMarkupHost* host, const SMarkupOptions& opt = {});
// Prints from st.pos until a stop: a character printed (MSGF_SOUND), a page wait or the end;
// with a hurry input (MARKUP_HURRY_MASK) or pageAtOnce only a wait or the end stops it. Glyph
// tops are MESSAGE_NAME_ROW + line top + line height - advance. The caller does not print while
// its window closes, nor while MSGF_WAIT is set (the pass clears the bits 0x1000-0x8000).
void MarkupPrint(SMarkupState& st, CTextPrinter& printer, const STextBits& dst, DWORD input,
                 bool pageAtOnce, CMarkupHost* host, const SMarkupOptions& opt = {});

// ---- Window dialect ----

struct SWindowMarkup {
    int x = 0, y = 0; // first line's top-left (top margin included)
    int fontSize = 2;
    int lineHeight = 20;
    int colour = 0;
    int weight = FONT_WEIGHT_NORMAL;
};
constexpr int WINDOW_MARKUP_COLUMNS = 256;
constexpr int WINDOW_MARKUP_LINES = 256;
// Text with "#nC", "#nI", "#nR", 0x01/0x0A and backslash-n line ends. Returns completed lines.
int DrawWindowMarkup(CFont& font, const STextBits& dst, const char* text, const SWindowMarkup& wm,
                     CMarkupHost* host);

// ---- Window text lines (CWindow::SetText) ----

constexpr int WINDOW_TEXT_LINES = 128;
constexpr int WINDOW_LINE_BYTES = 80; // 79 bytes and the terminator
constexpr int WINDOW_TEXT_BUFFER = 1024;
// Splits len bytes of text into lines; a line longer than 79 bytes loses its rest. Returns the
// line count, or -1 for 128 lines or more (only the first 128 are stored).
int SplitWindowText(const char* text, size_t len, char (*lines)[WINDOW_LINE_BYTES]);
// Formats into 1,024 bytes and splits; -1 when the result does not fit or has too many lines.
int FormatWindowTextV(char (*lines)[WINDOW_LINE_BYTES], const char* fmt, va_list ap);
int FormatWindowText(char (*lines)[WINDOW_LINE_BYTES], const char* fmt, ...)
    __attribute__((format(printf, 2, 3)));

// ---- Shift-JIS helpers ----

// Copies at most dstSize - 1 bytes, never half a character; returns the bytes copied.
size_t CopySjisText(char* dst, size_t dstSize, const char* src);
// First c outside double-byte characters before the terminator or max bytes; null when none.
const char* FindSjisByte(const char* text, size_t max, char c);
