/*
 * Parses, measures and draws message text in which Shift-JIS characters are mixed with control
 * bytes and '#' commands. ReadMarkupElement cuts the source into elements for both MarkupLayout
 * and MarkupPrint. MarkupLayout must run first: it copies the source into the bound buffer and
 * fixes the line heights and window size, and MarkupPrint then draws from that copy, resuming at
 * the position kept in SMarkupState. DrawWindowMarkup is a separate one-pass drawer with a smaller
 * command set that keeps no state between calls. The remaining functions split, format, copy and
 * search text without separating the two bytes of a wide character.
 */
#include "ui/message_markup.h"
#include "core/common.h"
#include <algorithm>
#include <cstdio>
#include <cstring>

static bool IsDigit(int c) {
    return c >= '0' && c <= '9';
}

// Returns the element at pos and its size in bytes; the caller advances by that size. It changes
// nothing itself, so layout and printing agree on element borders as long as both pass the same
// lastControl.
SMarkupElement ReadMarkupElement(const SMarkupSource& s, size_t pos, BYTE lastControl) {
    SMarkupElement e;
    const int b = s.At(pos);
    if (b <= 0) {
        // A terminator counts as one byte, while the end of the source without one counts as none,
        // so pos plus size never passes the data.
        e.size = b == 0 ? 1 : 0;
        return e;
    }
    e.code = BYTE(b);
    // A parameter or trail byte that is not there ends the text.
    auto end = [&](size_t upto) {
        SMarkupElement t;
        t.size = int(upto - pos);
        return t;
    };
    // Control bytes above lastControl are not controls for this caller; they fall through and come
    // out as MKUP_HALF.
    if (b < 0x20 && b <= lastControl) {
        e.kind = MKUP_CONTROL;
        e.size = 1;
        if (b == MSG_COLOR) {
            const int c = s.At(pos + 1);
            if (c < 0) return end(s.n);
            e.n = c;
            e.size = 2;
        } else if (b == MSG_ITEM) {
            // The item number is stored low byte first: 0x2C 0x01 gives 44 + 256 = 300. Either
            // byte may be 0, so only a negative read counts as missing.
            const int lo = s.At(pos + 1), hi = s.At(pos + 2);
            if (lo < 0 || hi < 0) return end(s.n);
            e.n = lo + 256 * hi;
            e.size = 3;
        }
        return e;
    }
    if (b == '#') {
        e.kind = MKUP_COMMAND;
        size_t i = pos + 1;
        // The number stays negative when no digit follows '#', which is how commands tell a
        // missing number from 0. "#12C" gives n = 12, code 'C' and size 4. Long digit runs stop at
        // MARKUP_NUMBER_MAX.
        for (int c; IsDigit(c = s.At(i)); ++i)
            e.n = std::min(MARKUP_NUMBER_MAX, (e.n < 0 ? 0 : e.n * 10) + (c - '0'));
        const int letter = s.At(i);
        // The text ends before a command letter. The size covers '#' and the digits only, so the
        // next read meets the terminator itself.
        if (letter <= 0) {
            e.code = 0;
            e.size = int(i - pos);
            return e;
        }
        e.code = BYTE(letter);
        if (IsFontLeadByte(BYTE(letter))) { // not a command letter: skip the whole character
            e.size = int((s.At(i + 1) > 0 ? i + 2 : i + 1) - pos);
            return e;
        }
        ++i;
        // For "#2Rab#" the ruby offset is 3, its length 2 and the whole size 6. Without a closing
        // '#', everything up to the end of the text is ruby.
        if (letter == 'R') { // the ruby runs to the next '#', which closes it
            size_t j = i;
            for (;;) {
                const int c = s.At(j);
                if (c <= 0) break;
                if (c == '#') {
                    e.rubyLength = int(j - i);
                    ++j;
                    break;
                }
                if (IsFontLeadByte(BYTE(c))) {
                    // A lead byte with nothing after it is skipped but left out of rubyLength, so
                    // the ruby holds whole characters only.
                    if (s.At(j + 1) <= 0) {
                        e.rubyLength = int(j - i);
                        ++j;
                        break;
                    }
                    j += 2;
                } else {
                    ++j;
                }
                e.rubyLength = int(j - i);
            }
            e.rubyOffset = int(i - pos);
            i = j;
        }
        e.size = int(i - pos);
        return e;
    }
    if (IsFontLeadByte(BYTE(b))) {
        const int t = s.At(pos + 1);
        // A cut wide character ends the text: the size is 2 when the terminator stands in place of
        // the trail byte, and 1 when the source stops there.
        if (t <= 0) return end(t == 0 ? pos + 2 : pos + 1);
        e.kind = MKUP_WIDE;
        e.wide = WORD(b << 8 | t);
        e.size = 2;
        return e;
    }
    // MKUP_OTHER bytes are stepped over one at a time; layout copies them without adding width and
    // printing shows nothing.
    e.kind = (b < 0x80 || (b >= 0xA1 && b <= 0xDD)) ? MKUP_HALF : MKUP_OTHER;
    e.size = 1;
    return e;
}

// The buffer stays the caller's and must outlive the state's use of it. A null buffer or a
// capacity of 0 is accepted here, and both MarkupLayout and MarkupPrint then return at once.
void MarkupBindBuffer(SMarkupState& st, char* buf, int capacity) {
    st.text = buf;
    st.capacity = capacity;
    st.length = 0;
    st.pos = 0;
    if (buf && capacity > 0) buf[0] = 0;
}

// A colour command without a number arrives as a negative value and so selects colour 0, like any
// number past the table.
static int ValidColour(int n) {
    return n >= 0 && n < FONT_COLOR_COUNT ? n : 0;
}

// Returns the offset just past the end of the source text, terminator included, even when the copy
// was cut short; without a usable buffer it returns 0. With resize false, widthChars and rows keep
// their values, but the pixel size is still updated.
size_t MarkupLayout(SMarkupState& st, const char* src, size_t srcSize, bool resize,
                    CMarkupHost* host, const SMarkupOptions& opt) {
    CMarkupHost none;
    if (!host) host = &none;
    const int startHeight = GetFontLineHeight(st.fontSize, st.spacing);
    std::fill(std::begin(st.lineHeights), std::end(st.lineHeights), startHeight);
    // The automatic wait grows with the text: ten wide characters give 500 + 10 * 60 = 1100.
    st.autoTime = 500;
    st.length = 0;
    // A new text starts unprinted.
    st.pos = st.pen = st.lineTop = st.charsInLine = st.lineIndex = st.charCount = 0;
    st.flags &= ~(MSGF_TIMER | 0xF000);
    const int room = st.capacity - 1;
    if (!st.text || room < 0) return 0;

    SMarkupSource s{reinterpret_cast<const BYTE*>(src), src ? srcSize : 0};
    // Size changes are followed in a local, so st.fontSize still holds the starting size when
    // printing begins.
    int size = st.fontSize;
    int line = 0, visited = 0, maxLine = 0;
    int chars = 0, width = 0, maxChars = 0, maxWidth = 0;
    bool cut = false;
    size_t cutAt = 0, pos = 0, end = 0;

    auto grow = [&](int sizeIndex) {
        int& h = st.lineHeights[line];
        h = std::max(h, GetFontLineHeight(sizeIndex, st.spacing));
    };
    // After a page clear the same line index is used again, so a visited line keeps the tallest
    // height of all pages. A line reached for the first time takes the current size alone, which
    // may be lower than the starting height. The index stops at the last entry, as it does in
    // MarkupPrint.
    auto startLine = [&](int next) {
        line = std::min(next, MARKUP_MAX_LINES - 1);
        chars = width = 0;
        const int h = GetFontLineHeight(size, st.spacing);
        st.lineHeights[line] = line <= visited ? std::max(st.lineHeights[line], h) : h;
        visited = std::max(visited, line);
    };

    for (;;) {
        const SMarkupElement e = ReadMarkupElement(s, pos, opt.lastControl);
        if (e.kind == MKUP_END) {
            end = pos + e.size;
            break;
        }
        // An element is copied whole or not at all: with room for 10 bytes and 9 used, a wide
        // character is left out. Nothing after it is copied either, even if it would fit.
        if (!cut && st.length + e.size > room) {
            cut = true;
            cutAt = pos;
        }
        // The scan goes on so that the returned offset is still right. X has to be honoured here
        // too, because the replaced byte can change how the following bytes are parsed.
        if (cut) { // find the end of the source only
            if (e.kind == MKUP_COMMAND && e.code == 'X' && e.n >= 0 && e.n < 256 &&
                s.At(pos + e.size) > 0) {
                s.subAt = pos + e.size;
                s.sub = BYTE(e.n);
            }
            pos += e.size;
            continue;
        }
        // Bytes are read through At, so a byte replaced by X lands in the copy with its new value:
        // "#65X?" is followed by 'A' there, and MarkupPrint needs no substitution of its own.
        for (int k = 0; k < e.size; ++k)
            st.text[st.length + k] = char(s.At(pos + k));
        st.length += e.size;
        // Taken before the switch, so a size command affects the elements after it.
        const int px = GetFontPixelSize(size);
        switch (e.kind) {
        case MKUP_WIDE:
            chars += 2;
            width += px;
            st.autoTime += 60;
            break;
        case MKUP_HALF:
            chars += 1;
            width += px / 2;
            st.autoTime += 40;
            break;
        case MKUP_CONTROL:
            switch (e.code) {
            case MSG_NEWLINE:
            case MSG_NEWLINE2:
                startLine(line + 1);
                break;
            case MSG_CLEAR:
            case MSG_CLEAR2:
                startLine(0);
                break;
            case MSG_SOUND_OFF:
                st.flags &= ~MSGF_SOUND;
                break;
            case MSG_SIZE0:
            case MSG_SIZE0 + 1:
            case MSG_SIZE0 + 2:
            case MSG_SIZE0 + 3:
            case MSG_SIZE0 + 4:
                size = e.code - MSG_SIZE0;
                grow(size);
                break;
            case MSG_ITEM: {
                // Each byte of the name counts as half a character, which makes a two-byte
                // character exactly as wide as two half ones. The 256 limit matches the one used
                // when printing the name.
                const char* name = host->ItemName(e.n);
                width += MARKUP_ICON_SIZE + (name ? int(strnlen(name, 256)) * (px / 2) : 0);
                break;
            }
            default:
                break;
            }
            break;
        case MKUP_COMMAND:
            switch (e.code) {
            case 'F':
                st.face = e.n;
                if (e.n >= 0) host->RequestFace(e.n);
                break;
            case 'I':
                if (opt.measureIcons) width += MARKUP_ICON_SIZE;
                break;
            case 'M':
                width += MARKUP_ICON_SIZE;
                break;
            case 'K':
                st.flags |= MSGF_HOLD;
                break;
            case 'P':
                if (e.n >= 0 && e.n <= 10) st.placement = e.n;
                break;
            case 'S':
                if (e.n >= 0 && e.n < FONT_SIZE_COUNT) {
                    size = e.n;
                    grow(size);
                }
                break;
            case 'W':
                st.flags |= MSGF_NOSKIP;
                break;
            case 'X': // the next byte is read as n, in the copy only
                // The terminator is never replaced, so X as the last command cannot make the
                // parser run on.
                if (e.n >= 0 && e.n < 256 && s.At(pos + e.size) > 0) {
                    s.subAt = pos + e.size;
                    s.sub = BYTE(e.n);
                }
                break;
            case 'x':
                st.offsetX = e.n;
                break;
            case 'y':
                st.offsetY = e.n;
                break;
            case 'A':
            case 'C':
            case 'R':
                break;
            default:
                DebugTrace("CMessageWindow::PrintText : メッセージ内に未知のコマンド\n");
                break;
            }
            break;
        default:
            break;
        }
        // The maxima are collected after every element, before a line break can reset the running
        // counts.
        maxChars = std::max(maxChars, chars);
        maxWidth = std::max(maxWidth, width);
        maxLine = std::max(maxLine, line);
        pos += e.size;
    }
    st.text[st.length] = 0;
    if (cut) DebugTrace("メッセージテキストが大きすぎます。(%dByte Over)", int(end - cutAt));

    // The width is the longest line or the name length plus 4, whichever is larger. A face, which
    // is any value but -1, needs at least three rows.
    if (resize) {
        st.widthChars = std::max(maxChars, st.nameLen + 4);
        st.rows = maxLine + 1;
        if (st.nameLen) st.flags |= MSGF_NAME;
        if (st.face != -1) st.rows = std::max(st.rows, 3);
    }
    // Rows the text never reached still count with the starting height, so a window taller than
    // its text keeps its room.
    int height = 0;
    for (int i = 0; i < std::min(st.rows, MARKUP_MAX_LINES); ++i)
        height += st.lineHeights[i];
    st.textHeight = std::max(height, 34);
    // The name row must fit: the name is drawn into the same surface.
    const int nameWidth = st.nameLen * 8;
    // The name is reckoned at 8 pixels per unit of nameLen, so 10 needs 80. In both branches
    // textWidth can only grow: a shorter text does not narrow it, whereas textHeight is computed
    // anew each time.
    if (maxWidth < nameWidth)
        st.textWidth = std::max(st.textWidth, nameWidth);
    else if (maxWidth > st.textWidth)
        st.textWidth = maxWidth;
    if (st.flags & MSGF_AUTOCLOSE) st.textWidth = std::max(st.textWidth, 112);
    if (st.face != -1) {
        // A face sets a minimum of three lines of size 2 in height and 128 pixels in width.
        st.textHeight = std::max(st.textHeight, 3 * GetFontLineHeight(2, 1));
        st.textWidth = std::max(st.textWidth, 128);
    }
    return end;
}

// Draws from st.pos until a flag stops it, then returns with pen, line and position kept for the
// next call. It relies on the buffer, length and line heights left by MarkupLayout.
void MarkupPrint(SMarkupState& st, CTextPrinter& printer, const STextBits& dst, DWORD input,
                 bool pageAtOnce, CMarkupHost* host, const SMarkupOptions& opt) {
    if (!st.text || st.capacity <= 0) return;
    CMarkupHost none;
    if (!host) host = &none;
    // Drops the stop flags in the top four bits, so printing can resume after the previous call's
    // stop.
    st.flags &= 0x0FFF;
    const bool hurry = (input & MARKUP_HURRY_MASK) || pageAtOnce;
    const int length = std::clamp(st.length, 0, st.capacity - 1);
    // The terminator is included in the source, so the reader finds a real end element; the
    // drawing limit below excludes it.
    const SMarkupSource s{reinterpret_cast<const BYTE*>(st.text), size_t(length) + 1};
    const BYTE* const end = s.p + length;
    st.lineIndex = std::clamp(st.lineIndex, 0, MARKUP_MAX_LINES - 1);

    // State, printer and host must change size together, since advances are computed from
    // st.fontSize but glyphs are drawn with the printer's size.
    auto setSize = [&](int n) {
        st.fontSize = n;
        printer.SetFontSize(n);
        host->SetFontSize(n);
    };
    for (;;) {
        // Normally any of the top four bits ends the call, which is what paces the text. When
        // hurrying, printing runs through to the next wait or the end.
        if (hurry ? (st.flags & (MSGF_WAIT | MSGF_DONE)) : (st.flags & 0xF000)) break;
        const SMarkupElement e = ReadMarkupElement(s, size_t(st.pos), opt.lastControl);
        const int lineHeight = st.lineHeights[st.lineIndex];
        const int advance = GetFontAdvance(st.fontSize);
        // Glyphs sit on the bottom of the line: with a line height of 24 and an advance of 16 the
        // top is moved down by 8, so mixed sizes share one lower edge. Icons are aligned the same
        // way.
        const int glyphTop = MESSAGE_NAME_ROW + st.lineTop + lineHeight - advance;
        const int iconTop = MESSAGE_NAME_ROW + st.lineTop + lineHeight - MARKUP_ICON_SIZE;
        if (e.kind == MKUP_END) {
            st.flags |= MSGF_DONE;
            // st.pos is not advanced, so it stays on the terminator.
            host->OnTextEnd((st.flags & (MSGF_AUTOCLOSE | MSGF_AUTO)) != 0);
            st.flags &= ~MSGF_NOSKIP;
            break;
        }
        switch (e.kind) {
        case MKUP_WIDE:
        case MKUP_HALF: {
            ++st.charCount;
            if (st.flags & MSGF_SOUND) {
                st.flags |= MSGF_PRINTED;
                // Spaces make no sound. The wide space 0x8140 needs its own test because code
                // holds only the lead byte of a wide character.
                if (e.code != ' ' && e.wide != 0x8140) st.flags |= MSGF_PLAYSOUND;
            }
            // PutText advances a local pointer; st.pos moves by the element's size at the end of
            // the loop, so the two are not added up.
            const BYTE* cur = s.p + st.pos;
            st.pen = printer.PutText(dst, STextPen{st.pen, glyphTop}, &cur, end).x;
            st.charsInLine += e.kind == MKUP_WIDE ? 2 : 1;
            break;
        }
        case MKUP_CONTROL:
            switch (e.code) {
            case MSG_NEWLINE:
            case MSG_NEWLINE2:
                // Adds the height of the line being left, so it must come before lineIndex
                // changes, and lineHeight was read before the switch. On the last index lineTop
                // still grows.
                st.lineTop += lineHeight;
                st.lineIndex = std::min(st.lineIndex + 1, MARKUP_MAX_LINES - 1);
                st.pen = st.charsInLine = 0;
                break;
            case MSG_WAIT:
                st.flags |= MSGF_WAIT;
                // In automatic mode the host receives the time gathered by layout or set by the A
                // command. The position is moved past this byte after the switch, so the wait is
                // not met again.
                if (st.flags & MSGF_AUTO) {
                    host->OnAutoWait(st.autoTime);
                    st.flags |= MSGF_TIMER;
                    host->ClearInput();
                }
                break;
            case MSG_CLEAR:
            case MSG_CLEAR2:
                host->ClearPage();
                st.lineIndex = st.lineTop = st.pen = st.charsInLine = 0;
                host->ClearInput();
                break;
            case MSG_AUTO:
                st.flags |= MSGF_AUTO;
                break;
            case MSG_SOUND_OFF:
                st.flags &= ~MSGF_SOUND;
                break;
            case MSG_COLOR:
                printer.SetColor(ValidColour(e.n));
                break;
            case MSG_SOUND_ON:
                st.flags |= MSGF_SOUND;
                break;
            case MSG_SIZE0:
            case MSG_SIZE0 + 1:
            case MSG_SIZE0 + 2:
            case MSG_SIZE0 + 3:
            case MSG_SIZE0 + 4:
                setSize(e.code - MSG_SIZE0);
                break;
            case MSG_NOMARKER:
                st.flags |= MSGF_NOMARKER;
                break;
            case MSG_ITEM: {
                const int icon = host->ItemIcon(e.n);
                if (icon >= 0) host->DrawIcon(st.pen, iconTop, icon);
                const char* name = host->ItemName(e.n);
                // The name is printed in colour 2 and the text colour is put back afterwards. The
                // icon's width is left free even when the item has no icon, as layout measured it.
                const int colour = printer.GetColor();
                printer.SetColor(2);
                STextPen after{st.pen + MARKUP_ICON_SIZE, glyphTop};
                if (name) after = printer.PrintPlain(dst, after, name, 256);
                printer.SetColor(colour);
                st.pen = after.x;
                break;
            }
            default:
                break;
            }
            break;
        case MKUP_COMMAND:
            switch (e.code) {
            case 'A':
                // "#15A" sets 1500 and turns automatic mode on; without a number the mode goes off
                // and the time is kept.
                if (e.n >= 0) {
                    st.autoTime = e.n * 100;
                    st.flags |= MSGF_AUTO;
                } else {
                    st.flags &= ~MSGF_AUTO;
                }
                break;
            case 'C':
                printer.SetColor(ValidColour(e.n));
                break;
            case 'F':
                st.face = e.n;
                if (e.n >= 0) host->RequestFace(e.n);
                break;
            case 'I':
                if (e.n >= 0 && e.n < 256) host->DrawIcon(st.pen, iconTop, e.n);
                // The pen moves even when the number is out of range and no icon is drawn.
                st.pen += MARKUP_ICON_SIZE;
                break;
            case 'K':
                if (e.n >= 0)
                    st.flags |= MSGF_HOLD;
                else
                    st.flags &= ~MSGF_HOLD;
                break;
            case 'M':
                if (e.n >= 0) { // item ids run to 1000 and past; the host knows its items
                    const int icon = host->ItemIcon(e.n);
                    if (icon >= 0) host->DrawIcon(st.pen, iconTop, icon);
                }
                st.pen += MARKUP_ICON_SIZE;
                break;
            case 'R': {
                // The ruby starts n half-width columns back, above text already printed: "#4R" at
                // 16 pixels goes back 4 * 8 = 32. A missing number means no step back. Only the
                // printer's size changes meanwhile; the pen and st.fontSize stay as they were.
                const int back = std::max(e.n, 0) * (GetFontPixelSize(st.fontSize) / 2);
                const int size = printer.GetFontSize();
                printer.SetFontSize(0);
                printer.PrintPlain(dst, STextPen{st.pen - back, MESSAGE_NAME_ROW + st.lineTop},
                                   st.text + st.pos + e.rubyOffset, size_t(e.rubyLength));
                printer.SetFontSize(size);
                break;
            }
            case 'S':
                if (e.n >= 0 && e.n < FONT_SIZE_COUNT) setSize(e.n);
                break;
            case 'W':
                // Without a number the pace is 20 per character.
                st.msPerChar = e.n >= 0 ? e.n : 20;
                break;
            case 'x':
                st.offsetX = e.n;
                break;
            case 'y':
                st.offsetY = e.n;
                break;
            case 'P':
            case 'X':
                break;
            default:
                DebugTrace("CMessageWindow::PrintText %c %d: メッセージ内に未知のコマンド\n",
                           e.code, e.n);
                break;
            }
            break;
        default:
            break;
        }
        st.pos += e.size;
    }
}

// Draws the whole text at once and returns the number of line breaks it passed, so a single line
// gives 0. The font's size and weight are saved first and put back on every path that changes
// them.
int DrawWindowMarkup(CFont& font, const STextBits& dst, const char* text, const SWindowMarkup& wm,
                     CMarkupHost* host) {
    if (!text) return 0;
    const BYTE* p = reinterpret_cast<const BYTE*>(text);
    const BYTE* const end = p + strlen(text);
    const int size = font.GetSize(), weight = font.GetWeight();
    font.SetSize(wm.fontSize);
    font.SetWeight(wm.weight);
    const int px = GetFontPixelSize(wm.fontSize);
    int col = 0, line = 0, colour = wm.colour;
    while (*p && line < WINDOW_MARKUP_LINES) {
        // Columns are half characters. Multiplying before halving keeps odd sizes from drifting:
        // column 3 at 15 pixels is 22, where 3 * 7 would be 21.
        const int x = wm.x + col * px / 2, y = wm.y + line * wm.lineHeight;
        const BYTE b = *p;
        if (IsFontLeadByte(b)) {
            if (!p[1]) break;
            // Past the last column characters are not drawn but still counted, so the position
            // stays right until the next line break.
            if (col < WINDOW_MARKUP_COLUMNS)
                font.DrawWideChar(WORD(b << 8 | p[1]), dst, x, y, colour);
            col += 2;
            p += 2;
        } else if (b == '#') {
            const BYTE* q = p + 1;
            // Noted before ReadNumber moves q, so that C can tell a missing number, which selects
            // -1, from a written one.
            const bool has = IsDigit(*q);
            const int n = CTextPrinter::ReadNumber(&q, end);
            const BYTE letter = *q;
            if (!letter) break;
            ++q;
            if (letter == 'C') {
                colour = has ? n : -1;
            } else if (letter == 'I') {
                // The icon takes no columns here, unlike in MarkupPrint; the text must leave room
                // with spaces.
                if (has && n < 256 && host) host->DrawIcon(x, y, n);
            } else if (letter == 'R') {
                const char* r = reinterpret_cast<const char*>(q);
                const char* close = FindSjisByte(r, size_t(end - q), '#');
                const size_t len = close ? size_t(close - r) : size_t(end - q);
                font.SetSize(0);
                font.SetWeight(FONT_WEIGHT_NORMAL);
                // The reading starts n columns back and 4 pixels up: at column 6 with n = 2 and 16
                // pixels, x is wm.x + 32. Without a closing '#' it takes the rest of the text.
                font.DrawStringN(r, len, dst, wm.x + (col - n) * px / 2, y - 4, colour);
                font.SetSize(wm.fontSize);
                font.SetWeight(wm.weight);
                q += close ? len + 1 : len;
            } else if (IsFontLeadByte(letter) && *q) {
                // Skips the trail byte as well, otherwise it would be read as a character of its
                // own.
                ++q;
            }
            p = q;
        } else if (b == 0x01 || b == 0x0A || (b == '\\' && p[1] == 'n')) {
            // Lead bytes were tested earlier, so a backslash value in a trail byte cannot be taken
            // for a line break here.
            ++line;
            col = 0;
            p += b == '\\' ? 2 : 1;
        } else {
            // A backslash before anything but n, and bytes that are not printable ASCII, take a
            // column and show nothing.
            if (b >= 0x20 && b < 0x7F && b != '\\' && col < WINDOW_MARKUP_COLUMNS)
                font.DrawChar(b, dst, x, y, colour);
            ++col;
            ++p;
        }
    }
    font.SetSize(size);
    font.SetWeight(weight);
    return line;
}

// Cuts the text at bytes 0x01 and 0x0A and at a written backslash with n: "ab\ncd" spelled that
// way gives "ab" and "cd" and returns 2. A null text returns 1, with every line empty.
int SplitWindowText(const char* text, size_t len, char (*lines)[WINDOW_LINE_BYTES]) {
    for (int i = 0; i < WINDOW_TEXT_LINES; ++i)
        lines[i][0] = 0;
    if (!text) return 1;
    const BYTE* p = reinterpret_cast<const BYTE*>(text);
    int line = 0, col = 0;
    bool full = false;
    auto put = [&](size_t at, int n) {
        if (line >= WINDOW_TEXT_LINES || full) return;
        // One byte is kept for the terminator. Once something does not fit, the line is closed, so
        // that a later, narrower character cannot slip in after a gap.
        if (col + n > WINDOW_LINE_BYTES - 1) { // the rest of this line is dropped
            full = true;
            return;
        }
        std::memcpy(lines[line] + col, p + at, size_t(n));
        col += n;
        lines[line][col] = 0;
    };
    auto endLine = [&] {
        ++line;
        col = 0;
        full = false;
    };
    size_t i = 0;
    while (i < len && p[i]) {
        const BYTE b = p[i];
        const bool more = i + 1 < len && p[i + 1];
        if (b == 0x01 || b == 0x0A) {
            endLine();
            ++i;
        } else if (b == MSG_COLOR) {
            // Only the length is tested, because a colour parameter may be 0 and would otherwise
            // look like the end of the text.
            if (i + 1 >= len) break;
            put(i, 2);
            i += 2;
        } else if (b < 0x20) {
            put(i, 1);
            ++i;
        } else if (b == '\\') {
            if (!more) break;
            // A backslash before any other byte is dropped together with that byte.
            if (p[i + 1] == 'n') endLine();
            i += 2;
        } else if (b < 0x80 || (b >= 0xA1 && b <= 0xDD)) {
            put(i, 1);
            ++i;
        } else { // lead bytes, and the other high bytes, go with the byte after them
            // A high byte with no partner ends the text, so no line receives half a character.
            if (!more) break;
            put(i, 2);
            i += 2;
        }
    }
    // Lines past the array are counted but not stored. A count that reaches WINDOW_TEXT_LINES
    // returns -1, while the lines already filled stay in the array.
    const int count = line + 1;
    if (count >= WINDOW_TEXT_LINES) {
        DebugTrace("CWindow::SetText m_btItemStr is not enought\n");
        return -1;
    }
    return count;
}

// vsnprintf returns the full length without the terminator, so a value equal to the buffer size
// already means lost text. On failure the lines are left untouched. The caller still has to end
// ap.
int FormatWindowTextV(char (*lines)[WINDOW_LINE_BYTES], const char* fmt, va_list ap) {
    char buf[WINDOW_TEXT_BUFFER];
    const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    if (n < 0 || n >= WINDOW_TEXT_BUFFER) {
        DebugTrace("CWindow::SetText buffer overflow.");
        return -1;
    }
    return SplitWindowText(buf, size_t(n), lines);
}

int FormatWindowText(char (*lines)[WINDOW_LINE_BYTES], const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int r = FormatWindowTextV(lines, fmt, ap);
    va_end(ap);
    return r;
}

// Returns the bytes copied, not counting the terminator. With dstSize 4, two wide characters give
// 2, since the second would need the terminator's place. A null src yields an empty string; the
// buffers must not overlap.
size_t CopySjisText(char* dst, size_t dstSize, const char* src) {
    if (!dst || dstSize == 0) return 0;
    size_t n = 0;
    if (src) {
        const BYTE* p = reinterpret_cast<const BYTE*>(src);
        while (p[n]) {
            const size_t k = IsFontLeadByte(p[n]) ? 2 : 1;
            if (k == 2 && !p[n + 1]) break;
            if (n + k > dstSize - 1) break;
            n += k;
        }
        std::memcpy(dst, src, n);
    }
    dst[n] = 0;
    return n;
}

// Steps by whole characters, so a trail byte with the value of c is never a match. It returns null
// when the text, max or a cut wide character ends the search; searching for 0 also gives null.
const char* FindSjisByte(const char* text, size_t max, char c) {
    if (!text) return nullptr;
    const BYTE* p = reinterpret_cast<const BYTE*>(text);
    for (size_t i = 0; i < max && p[i];) {
        if (IsFontLeadByte(p[i])) {
            if (i + 1 >= max || !p[i + 1]) return nullptr;
            i += 2;
        } else {
            if (p[i] == BYTE(c)) return text + i;
            ++i;
        }
    }
    return nullptr;
}
