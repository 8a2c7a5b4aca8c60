/*
 * Converts battle action scripts from text to a binary image and back, and offers both directions
 * as tool commands. The assembler reads the source once, gathering code, labels, resources and
 * entries in SAsm, then lays out the image and fills in label addresses that were unknown while
 * reading. The disassembler walks the image twice, first to find op starts and jump targets, then
 * to print. Both directions take operand layouts from the shape strings in g_BtScpOpInfo, so a new
 * shape letter must be handled in SAsm and in both walks. The printed text uses the syntax the
 * assembler reads.
 */
#include "tools/battle_script_asm.h"

#include "battle/battle_script.h"
#include "core/data_tables.h"
#include "platform/text_codec.h"
#include "tools/battle_text.h"
#include "tools/packer.h"
#include "tools/tool_command.h"
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

namespace {

bool Fail(std::string* why, int line, const std::string& what) {
    if (why) *why = line > 0 ? "line " + std::to_string(line) + ": " + what : what;
    return false;
}

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    // The casts matter for UTF-8 source, because isspace must not be given a negative char. An
    // all-blank string moves b up to e and gives an empty result.
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}

// Cuts the comment outside quotes.
std::string StripComment(const std::string& s) {
    bool quoted = false;
    for (size_t i = 0; i < s.size(); ++i) {
        // An escaped character is stepped over so that \" does not end the text. In "a\"#b" # x
        // only the second # starts a comment.
        if (s[i] == '\\' && quoted) {
            ++i;
            continue;
        }
        if (s[i] == '"') quoted = !quoted;
        if (s[i] == '#' && !quoted) return s.substr(0, i);
    }
    return s;
}

// Operands split at commas outside quotes.
std::vector<std::string> SplitOperands(const std::string& s) {
    std::vector<std::string> out;
    std::string cur;
    bool quoted = false;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        // The escape is copied as it stands, backslash included, because ParseText decodes it
        // later. Here it only has to keep an escaped quote from toggling the quoted state.
        if (quoted && c == '\\' && i + 1 < s.size()) {
            cur += c;
            cur += s[++i];
            continue;
        }
        if (c == '"') quoted = !quoted;
        if (c == ',' && !quoted) {
            out.push_back(Trim(cur));
            cur.clear();
            continue;
        }
        cur += c;
    }
    // An empty string gives no operands, but a trailing comma gives an empty last one: "1," splits
    // into "1" and "". Op therefore counts the missing operand instead of silently ignoring the
    // comma.
    if (!Trim(cur).empty() || !out.empty()) out.push_back(Trim(cur));
    return out;
}

// Refusing a leading digit or minus sign keeps labels apart from numbers, and from the lone "-"
// that marks an unused entry. Callers rely on this to choose between a label and a number without
// looking the name up.
bool IsLabel(const std::string& s) {
    if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0])) || s[0] == '-') return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '.') return false;
    return true;
}

// A quoted text: UTF-8 runs become CP932, \xNN stays a raw byte.
bool ParseText(const std::string& tok, std::string* out) {
    if (tok.size() < 2 || tok.front() != '"' || tok.back() != '"') return false;
    std::string run;
    out->clear();
    // Plain characters collect in run so that a multi-byte UTF-8 sequence is converted whole, not
    // byte by byte.
    auto flush = [&] {
        *out += Utf8ToCp932(run);
        run.clear();
    };
    for (size_t i = 1; i + 1 < tok.size(); ++i) {
        char c = tok[i];
        if (c != '\\') {
            run += c;
            continue;
        }
        // The last character is the closing quote, so a backslash needs at least one more
        // character before it. A token ending in \" has no real closing quote and fails here.
        if (i + 2 >= tok.size()) return false;
        char e = tok[++i];
        if (e == 'n')
            run += '\n';
        else if (e == 'x') {
            // Both hex digits must lie before the closing quote. The flush then converts the text
            // gathered so far, which keeps the raw byte in its place and out of the code page
            // conversion.
            if (i + 3 > tok.size() - 1) return false;
            flush();
            *out += static_cast<char>(std::strtol(tok.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else
            run += e;
    }
    flush();
    // Texts are stored with a zero byte at the end, so a zero inside one would cut it short and
    // shift the operands after it. An escape such as \x00 is refused for that reason.
    return out->find('\0') == std::string::npos;
}

// A 16-bit jump operand still waiting for its label's address. The offset at counts from the start
// of the code, and line is kept so that a missing label can be reported where it was used.
struct SFixup {
    size_t at;
    std::string label;
    int line;
};

// Working state of one assembly run. Label and fixup offsets are relative to code, because the
// image address of the code depends on the size of the resources and the entry table, known only
// after the last line. The struct gives pairs and why no value of its own; AssembleBtScript sets
// both before it reads any source.
struct SAsm {
    std::vector<uint8_t> code;
    std::map<std::string, size_t> labels; // offsets inside code
    std::vector<SFixup> fixups;
    std::vector<std::string> entries; // label or "-"
    std::vector<int> entryLines;
    uint8_t pairs[16];
    std::vector<uint8_t> resources;
    std::vector<std::pair<uint32_t, uint32_t>> chips;
    std::vector<std::string> models;
    std::string* why;

    // Keeps the low 8 bits, so -1 and 255 store the same byte. U16 and U32 build on this, low byte
    // first: 0x1234 becomes 34 12, and -2 becomes FE FF.
    void U8(int64_t v) { code.push_back(static_cast<uint8_t>(v)); }
    void U16(int64_t v) {
        U8(v);
        U8(v >> 8);
    }
    void U32(int64_t v) {
        U16(v);
        U16(v >> 16);
    }

    // Parses tok and checks it against lo to hi, both included. The 64-bit value lets a single
    // check cover signed and unsigned 32-bit ranges together.
    bool Number(const std::string& tok, int64_t lo, int64_t hi, int64_t* v, int line) {
        if (!ParseBtNumber(tok, v)) return Fail(why, line, "expected a number, got '" + tok + "'");
        if (*v < lo || *v > hi) return Fail(why, line, "'" + tok + "' is out of range");
        return true;
    }

    // Encodes one operand according to its shape letter. The ranges of the byte, word and dword
    // letters span the signed and the unsigned reading, so b and c, w and h, or d and i encode
    // alike here; they differ only in how the disassembler prints them.
    bool Operand(char shape, const std::string& tok, int line) {
        int64_t v;
        switch (shape) {
        case 'u': {
            // These names are shorthand for byte values and are tried before the number, so "self"
            // and 255 assemble the same. The disassembler prints the number.
            static const std::pair<const char*, int> names[] = {
                {"self", 255}, {"target", 254}, {"none", 253}, {"each", 252}, {"all", 247}};
            for (auto& n : names)
                if (tok == n.first) {
                    U8(n.second);
                    return true;
                }
            if (!Number(tok, 0, 255, &v, line)) return false;
            U8(v);
            return true;
        }
        case 'b':
            if (!Number(tok, -128, 255, &v, line)) return false;
            U8(v);
            return true;
        case 'c':
            if (!Number(tok, -128, 255, &v, line)) return false;
            U8(v);
            return true;
        case 'w':
        case 'h':
            if (!Number(tok, -32768, 0xFFFF, &v, line)) return false;
            U16(v);
            return true;
        case 'd':
        case 'i':
            if (!Number(tok, -2147483648LL, 0xFFFFFFFFLL, &v, line)) return false;
            U32(v);
            return true;
        case 'j':
            if (IsLabel(tok)) {
                // The position is noted before the two placeholder bytes are added, so it points
                // at the first of them. Backward jumps take this path too, since even a label
                // already seen has no image address yet.
                fixups.push_back({code.size(), tok, line});
                U16(0);
                return true;
            }
            if (!Number(tok, 0, 0xFFFF, &v, line)) return false;
            U16(v); // an offset from the image start, as it stands
            return true;
        case 's': {
            std::string t;
            if (!ParseText(tok, &t)) return Fail(why, line, "expected a quoted text, got " + tok);
            code.insert(code.end(), t.begin(), t.end());
            U8(0);
            return true;
        }
        }
        return Fail(why, line, "internal: operand shape");
    }

    // Emits the op byte, then matches the shape letters with the operands from left to right. Most
    // letters take one operand, while t and x take a varying number. Operands left over at the end
    // are an error, as are missing ones.
    bool Op(int op, const std::vector<std::string>& args, int line) {
        const char* shape = g_BtScpOpInfo[op].shape;
        U8(op);
        size_t a = 0;
        for (const char* s = shape; *s; ++s) {
            // A text list takes all remaining operands and is closed by an empty text, which is
            // the single zero byte added after the loop. With no operands left, only that zero is
            // written.
            if (*s == 't') {
                for (; a < args.size(); ++a)
                    if (!Operand('s', args[a], line)) return false;
                U8(0);
                continue;
            }
            if (*s == 'x') {
                // The kind of operand is read back from the second last byte emitted. The
                // disassembler takes it from the byte right after the op, so the two agree as long
                // as exactly two bytes of operands come before x in the shape.
                int64_t sub = code.size() >= 2 ? code[code.size() - 2] : 0;
                if (sub == 1) {
                    if (a >= args.size()) return Fail(why, line, "xmodel 1 needs a name");
                    if (!Operand('s', args[a++], line)) return false;
                } else {
                    for (int k = 0; k < 4; ++k) {
                        if (a >= args.size()) return Fail(why, line, "xmodel needs four numbers");
                        if (!Operand('i', args[a++], line)) return false;
                    }
                }
                continue;
            }
            if (a >= args.size())
                return Fail(why, line, std::string(g_BtScpOpInfo[op].name) + ": too few operands");
            if (!Operand(*s, args[a++], line)) return false;
        }
        if (a != args.size())
            return Fail(why, line, std::string(g_BtScpOpInfo[op].name) + ": too many operands");
        return true;
    }
};

} // namespace

// Returns false with a message in why on the first error. The vector out is untouched until the
// size check has passed; after that a missing label can still fail and leave it partly filled, so
// its content counts only when the result is true.
bool AssembleBtScript(const std::string& source, std::vector<uint8_t>& out, std::string* why) {
    SAsm as;
    as.why = why;
    // Pairs that the source does not give keep these values, so the 16-byte table is full even
    // without a .pairs line.
    for (int i = 0; i < 8; ++i) {
        as.pairs[2 * i] = 0x80;
        as.pairs[2 * i + 1] = 0xBD;
    }
    std::istringstream in(source);
    std::string raw;
    int pairCount = 0;
    for (int lineNo = 1; std::getline(in, raw); ++lineNo) {
        std::string line = Trim(StripComment(raw));
        // labels, possibly followed by a statement
        while (!line.empty()) {
            size_t colon = line.find(':');
            // A colon after a quote belongs to a text operand, not to a label. The loop allows
            // several labels on one line, all of them naming the same offset.
            if (colon == std::string::npos || line.find('"') < colon) break;
            std::string name = Trim(line.substr(0, colon));
            if (!IsLabel(name)) break;
            if (as.labels.count(name)) return Fail(why, lineNo, "label " + name + " defined twice");
            // The label names the offset of the next byte to be emitted, so a label after the last
            // statement points just past the code.
            as.labels[name] = as.code.size();
            line = Trim(line.substr(colon + 1));
        }
        if (line.empty()) continue;
        size_t sp = line.find_first_of(" \t");
        std::string word = line.substr(0, sp);
        std::string rest = sp == std::string::npos ? "" : Trim(line.substr(sp));
        std::vector<std::string> args = SplitOperands(rest);
        int64_t v, w;
        if (word == ".entries") {
            // Entries are appended in order, so several .entries lines form one table. Labels are
            // looked up only at the end, which lets an entry name code further down.
            for (const std::string& a : args) {
                if (a != "-" && !IsLabel(a) && !ParseBtNumber(a, &v))
                    return Fail(why, lineNo, "bad entry " + a);
                as.entries.push_back(a);
                as.entryLines.push_back(lineNo);
            }
        } else if (word == ".pairs") {
            std::istringstream ps(rest);
            std::string pair;
            // Blanks separate the pairs and the comma joins the two halves, so a pair is written
            // without blanks inside. The count runs on over several .pairs lines, and a ninth pair
            // fails.
            while (ps >> pair) {
                size_t c = pair.find(',');
                if (c == std::string::npos || pairCount >= 8 ||
                    !as.Number(pair.substr(0, c), 0, 255, &v, lineNo) ||
                    !as.Number(pair.substr(c + 1), 0, 255, &w, lineNo))
                    return Fail(why, lineNo, "expected at most 8 pairs A,B");
                as.pairs[2 * pairCount] = static_cast<uint8_t>(v);
                as.pairs[2 * pairCount + 1] = static_cast<uint8_t>(w);
                ++pairCount;
            }
        } else if (word == ".chip") {
            std::istringstream cs(rest);
            std::string a, b;
            // Only the chip number is compared with the list's end mark when an image is read
            // back, so the pattern may take the full 32-bit range.
            if (!(cs >> a >> b) || !as.Number(a, 0, 0xFFFFFFFE, &v, lineNo) ||
                !as.Number(b, 0, 0xFFFFFFFF, &w, lineNo))
                return Fail(why, lineNo, "expected .chip CHIP PATTERN");
            as.chips.push_back({static_cast<uint32_t>(v), static_cast<uint32_t>(w)});
        } else if (word == ".model") {
            // The whole rest of the line is the name, inner blanks included, and it is stored
            // without quoting or conversion.
            if (rest.empty() || rest.size() > 23)
                return Fail(why, lineNo, "a model name of 1-23 characters");
            as.models.push_back(rest);
        } else if (word == ".byte") {
            // Places raw bytes in the code. The disassembler writes this form for bytes it cannot
            // decode as an op.
            for (const std::string& a : args) {
                if (!as.Number(a, -128, 255, &v, lineNo)) return false;
                as.U8(v);
            }
        } else {
            int op = FindBtScpOp(word.c_str());
            if (op < 0) return Fail(why, lineNo, "unknown operation " + word);
            if (!as.Op(op, args, lineNo)) return false;
        }
    }
    // layout: header, resources, entry table, pairs, code
    std::vector<uint8_t> res;
    auto put32 = [&](uint32_t x) {
        for (int k = 0; k < 4; ++k)
            res.push_back(static_cast<uint8_t>(x >> (8 * k)));
    };
    for (auto& c : as.chips) {
        put32(c.first);
        put32(c.second);
    }
    // The end mark is written even when there are no chips, because a reader finds the model names
    // by walking the chip list to its end.
    put32(BT_CHIP_LIST_END);
    for (const std::string& m : as.models) {
        res.insert(res.end(), m.begin(), m.end());
        res.push_back(0);
    }
    // An empty name closes the model list, so with no models this is its only byte.
    res.push_back(0);
    // Each part starts where the one before it ends. With no chips, no models and two entries, the
    // resources take 4 + 1 bytes, so the table is at header + 5, the pairs at header + 9 and the
    // code at header + 25.
    const size_t resAt = BT_SCRIPT_HEADER;
    const size_t tableAt = resAt + res.size();
    const size_t pairsAt = tableAt + 2 * as.entries.size();
    const size_t codeAt = pairsAt + 16;
    const size_t total = codeAt + as.code.size();
    // This check comes before any offset is stored, since set16 keeps only 16 bits. Within the
    // limit of 20,000 bytes no offset is cut, and none can equal 0xFFFF, the mark for an unused
    // entry.
    if (total > BT_SCRIPT_SIZE)
        return Fail(why, 0, "the image is " + std::to_string(total) + " bytes, over 20,000");
    out.assign(total, 0);
    auto set16 = [&](size_t at, size_t x) {
        out[at] = static_cast<uint8_t>(x);
        out[at + 1] = static_cast<uint8_t>(x >> 8);
    };
    set16(0, tableAt);
    set16(2, pairsAt);
    set16(4, resAt);
    std::memcpy(out.data() + resAt, res.data(), res.size());
    for (size_t i = 0; i < as.entries.size(); ++i) {
        const std::string& e = as.entries[i];
        if (e == "-") {
            set16(tableAt + 2 * i, 0xFFFF);
            continue;
        }
        int64_t number;
        // A number is stored as an offset from the image start, without adding codeAt. The
        // disassembler writes such numbers for entries that do not fall on the start of an op.
        if (!IsLabel(e) && ParseBtNumber(e, &number)) {
            set16(tableAt + 2 * i, static_cast<size_t>(number));
            continue;
        }
        auto it = as.labels.find(e);
        if (it == as.labels.end()) return Fail(why, as.entryLines[i], "no label " + e);
        set16(tableAt + 2 * i, codeAt + it->second);
    }
    std::memcpy(out.data() + pairsAt, as.pairs, 16);
    std::memcpy(out.data() + codeAt, as.code.data(), as.code.size());
    for (const SFixup& f : as.fixups) {
        auto it = as.labels.find(f.label);
        if (it == as.labels.end()) return Fail(why, f.line, "no label " + f.label);
        // Both the operand's place and the label's offset are relative to the code, so codeAt is
        // added to each. With the code at 40, a label at offset 6 is stored as 46.
        set16(codeAt + f.at, codeAt + it->second);
    }
    return true;
}

namespace {

// Writes n bytes as a quoted text that ParseText turns back into the same bytes. Readable UTF-8 is
// used only if converting it back gives exactly the input.
std::string QuoteText(const uint8_t* p, size_t n) {
    std::string raw(reinterpret_cast<const char*>(p), n);
    std::string utf8 = Cp932ToUtf8(raw);
    bool clean = Utf8ToCp932(utf8) == raw;
    std::string out = "\"";
    if (clean) {
        for (char c : utf8) {
            if (c == '"' || c == '\\')
                out += '\\', out += c;
            else if (c == '\n')
                out += "\\n";
            else if (static_cast<unsigned char>(c) < 0x20) {
                char b[8];
                std::snprintf(b, sizeof b, "\\x%02X", static_cast<unsigned char>(c));
                out += b;
            } else
                out += c;
        }
    } else {
        // Bytes that do not survive the conversion are escaped one by one, leaving only plain
        // ASCII as it is. Quotes and backslashes become hex too, which also covers a backslash
        // value that is the second byte of a CP932 character.
        for (unsigned char c : raw) {
            if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
                out += static_cast<char>(c);
            } else {
                char b[8];
                std::snprintf(b, sizeof b, "\\x%02X", c);
                out += b;
            }
        }
    }
    return out + "\"";
}

} // namespace

// Checks the header offsets before following them, and sets out only on success.
bool DisassembleBtScript(const uint8_t* image, size_t size, std::string& out, std::string* why) {
    WORD table, pairs, res;
    if (size > BT_SCRIPT_SIZE ||
        !ReadBtScpHeader(image, static_cast<DWORD>(size), &table, &pairs, &res))
        return Fail(why, 0, "no script image (header or size)");
    const DWORD n = static_cast<DWORD>(size);
    if (pairs + 16u > n || table > n || res > n)
        return Fail(why, 0, "the header points outside the image");
    int entries = CountBtScpEntries(image, n);
    std::ostringstream o;
    // resources
    DWORD at = res;
    for (;;) {
        // Each read is checked separately, so an image that ends between a chip and its pattern,
        // or before the end mark, is refused and not read past its end.
        if (at + 4 > n) return Fail(why, 0, "the chip list runs past the image");
        DWORD chip = ReadU32(image + at);
        at += 4;
        if (chip == BT_CHIP_LIST_END) break;
        if (at + 4 > n) return Fail(why, 0, "the chip list runs past the image");
        char b[64];
        std::snprintf(b, sizeof b, ".chip 0x%06X 0x%06X\n", chip, ReadU32(image + at));
        o << b;
        at += 4;
    }
    for (;;) {
        DWORD e = at;
        while (e < n && image[e])
            ++e;
        if (e >= n) return Fail(why, 0, "the model names run past the image");
        if (e == at) break;
        o << ".model " << std::string(reinterpret_cast<const char*>(image + at), e - at) << "\n";
        at = e + 1;
    }
    // The code is taken to start after whichever part ends last, so the parts need not be in the
    // assembler's order. With pairs at 100, a table of three entries at 120 and resources ending
    // at 90, the ends are 116, 126 and 90, and the code starts at 126.
    DWORD codeAt = pairs + 16;
    if (static_cast<DWORD>(table) + 2u * entries > codeAt) codeAt = table + 2u * entries;
    if (at > codeAt) codeAt = at;
    // labels: entries and jump targets
    std::map<DWORD, std::string> labels;
    std::vector<DWORD> entryOfs;
    for (int i = 0; i < entries; ++i) {
        WORD ofs = ReadU16(image + table + 2 * i);
        entryOfs.push_back(ofs);
        // The first entry to reach an offset gives it its name, and later entries with the same
        // offset share it. 0xFFFF marks an unused entry and gets no label.
        if (ofs != 0xFFFF && !labels.count(ofs)) labels[ofs] = "entry_" + std::to_string(i);
    }
    std::set<DWORD> starts;
    for (DWORD p = codeAt; p < n;) {
        // Recorded before decoding, so a byte that ends up as .byte is also a valid place for a
        // label.
        starts.insert(p);
        DWORD len = GetBtScpOpLength(image, n, p);
        if (len == 0) {
            ++p;
            continue;
        }
        DWORD q = p + 1;
        // jump operands never follow a text, so the walk ends at the first one
        for (const char* s = g_BtScpOpInfo[image[p]].shape; *s && !std::strchr("stx", *s); ++s) {
            if (*s == 'j') {
                DWORD t = ReadU16(image + q);
                if (!labels.count(t)) {
                    char b[16];
                    std::snprintf(b, sizeof b, "L%04X", t);
                    labels[t] = b;
                }
            }
            // Moves q past one operand: one byte for b, c and u, two for w, h and j, four for d
            // and i. A wrong width here would read later jump targets from the wrong place.
            q += std::strchr("bcu", *s) ? 1 : std::strchr("whj", *s) ? 2 : 4;
        }
        p += len;
    }
    // a label must sit on an op start; others are written as numbers
    auto labelOf = [&](DWORD t) -> std::string {
        auto it = labels.find(t);
        if (it != labels.end() && starts.count(t)) return it->second;
        return std::to_string(t);
    };
    o << ".entries";
    for (int i = 0; i < entries; ++i)
        o << (i ? ", " : " ") << (entryOfs[i] == 0xFFFF ? std::string("-") : labelOf(entryOfs[i]));
    o << "\n.pairs";
    for (int i = 0; i < 8; ++i)
        o << " " << int(image[pairs + 2 * i]) << "," << int(image[pairs + 2 * i + 1]);
    o << "\n";
    // This walk must advance exactly as the first one did, or labels would miss their lines. The
    // operand reads below have no bounds checks of their own; they rest on a nonzero length
    // meaning that the whole op fits in the image.
    for (DWORD p = codeAt; p < n;) {
        if (labels.count(p) && starts.count(p)) o << labels[p] << ":\n";
        DWORD len = GetBtScpOpLength(image, n, p);
        if (len == 0) {
            o << "    .byte " << int(image[p]) << "\n";
            ++p;
            continue;
        }
        BYTE op = image[p];
        o << "    " << g_BtScpOpInfo[op].name;
        DWORD q = p + 1;
        bool first = true;
        auto sep = [&] {
            o << (first ? " " : ", ");
            first = false;
        };
        for (const char* s = g_BtScpOpInfo[op].shape; *s; ++s) {
            switch (*s) {
            case 'b':
            case 'u':
                sep();
                o << int(image[q]);
                q += 1;
                break;
            case 'c':
                sep();
                // Printed signed where b and u print unsigned: the byte 0xF6 gives -10 here and
                // 246 there. Both forms assemble to the same byte.
                o << int(static_cast<int8_t>(image[q]));
                q += 1;
                break;
            case 'w':
                sep();
                o << ReadU16(image + q);
                q += 2;
                break;
            case 'h':
                sep();
                o << static_cast<SHORT>(ReadU16(image + q));
                q += 2;
                break;
            case 'd':
                sep();
                o << ReadU32(image + q);
                q += 4;
                break;
            case 'i':
                sep();
                o << static_cast<int32_t>(ReadU32(image + q));
                q += 4;
                break;
            case 'j':
                sep();
                o << labelOf(ReadU16(image + q));
                q += 2;
                break;
            case 's': {
                size_t l = std::strlen(reinterpret_cast<const char*>(image + q));
                sep();
                o << QuoteText(image + q, l);
                q += static_cast<DWORD>(l) + 1;
                break;
            }
            case 't':
                for (;;) {
                    size_t l = std::strlen(reinterpret_cast<const char*>(image + q));
                    // q moves past the text and its zero first, so that the closing empty text is
                    // consumed too. The text just read therefore starts at q - l - 1.
                    q += static_cast<DWORD>(l) + 1;
                    if (l == 0) break;
                    sep();
                    o << QuoteText(image + q - l - 1, l);
                }
                break;
            case 'x':
                // The byte after the op selects the form, either one name or four 32-bit numbers,
                // matching what Op emits for x.
                if (image[p + 1] == 1) {
                    size_t l = std::strlen(reinterpret_cast<const char*>(image + q));
                    sep();
                    o << QuoteText(image + q, l);
                    q += static_cast<DWORD>(l) + 1;
                } else {
                    for (int k = 0; k < 4; ++k) {
                        sep();
                        o << static_cast<int32_t>(ReadU32(image + q));
                        q += 4;
                    }
                }
                break;
            }
        }
        o << "\n";
        p += len;
    }
    out = o.str();
    return true;
}

namespace {

// Returns 2 for wrong usage and 1 for a failed read, assembly or write. The output is written only
// after the whole script has assembled, so a script error leaves an existing file as it was.
int CmdAsm(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kt4tool battle-asm <script.bas> <out>\n");
        return 2;
    }
    std::string text, why;
    std::vector<uint8_t> img;
    if (!ReadBtTextFile(argv[1], &text)) {
        std::fprintf(stderr, "kt4tool battle-asm: cannot read %s\n", argv[1]);
        return 1;
    }
    if (!AssembleBtScript(text, img, &why)) {
        std::fprintf(stderr, "kt4tool battle-asm: %s: %s\n", argv[1], why.c_str());
        return 1;
    }
    if (!WriteHostFile(argv[2], img)) {
        std::fprintf(stderr, "kt4tool battle-asm: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}

// Uses the same exit codes as CmdAsm. Without an output name the text goes to stdout, while errors
// go to stderr, so redirected output holds only the script.
int CmdDisasm(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: kt4tool battle-disasm <image> [out.bas]\n");
        return 2;
    }
    std::vector<uint8_t> img;
    std::string text, why;
    if (!ReadHostFile(argv[1], img)) {
        std::fprintf(stderr, "kt4tool battle-disasm: cannot read %s\n", argv[1]);
        return 1;
    }
    if (!DisassembleBtScript(img.data(), img.size(), text, &why)) {
        std::fprintf(stderr, "kt4tool battle-disasm: %s: %s\n", argv[1], why.c_str());
        return 1;
    }
    if (argc == 3) {
        if (!WriteHostFile(argv[2], text.data(), text.size())) {
            std::fprintf(stderr, "kt4tool battle-disasm: cannot write %s\n", argv[2]);
            return 1;
        }
    } else {
        std::fwrite(text.data(), 1, text.size(), stdout);
    }
    return 0;
}

} // namespace

KT4TOOL_COMMAND("battle-asm", "<script.bas> <out>   assemble a battle action script", CmdAsm);
KT4TOOL_COMMAND("battle-disasm", "<image> [out.bas]   disassemble a battle action script",
                CmdDisasm);
