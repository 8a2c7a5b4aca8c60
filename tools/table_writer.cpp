/*
 * Compiles text sources into the binary images of the game's data tables. ParseSource turns the
 * text into Records of named fields, Rec reads those fields with type and range checks, and Pack
 * lays them out by a KindDef schema as a Blob. An Image joins the blobs, and its Finish appends
 * the strings and fills in their 16-bit offsets. Build picks the layout for each table, and the
 * commands and the sample step reach it through BuildTextTable. Errors travel as a thrown
 * BuildError that BuildTextTable catches, so the parsing and building functions must run beneath
 * it.
 */
#include "tools/table_writer.h"
#include "core/data_tables.h"
#include "platform/text_codec.h"
#include "tools/archiver.h"
#include "tools/sound_writer.h"
#include "tools/tool_command.h"
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

// The one exception type of the builders. It carries finished message text, so the catcher only
// copies it.
struct BuildError {
    std::string what;
};

[[noreturn]] void Fail(int line, const std::string& why) {
    throw BuildError{line > 0 ? "line " + std::to_string(line) + ": " + why : why};
}

// --- Source parsing ---

struct Value {
    // Tells which of the two vectors is filled. A list never mixes numbers and strings, and a
    // parsed value holds at least one element.
    bool isString = false;
    std::vector<int64_t> ints;
    std::vector<std::string> strs; // CP932
};

struct Field {
    std::string name;
    Value value;
    // Set when a builder looks the field up. Rec::Done reports fields still unset, which is how
    // misspelt names come to light.
    bool used = false;
};

struct Record {
    int line = 0;
    std::string kind;
    std::vector<Field> fields;
};

bool IsNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Reads one logical line from left to right with the cursor m_i. It keeps a reference to the text,
// so the string must outlive the parser.
class LineParser {
  public:
    LineParser(const std::string& s, int line) : m_s(s), m_line(line) {}

    // False for an empty or comment-only line.
    bool Parse(Record& r) {
        r.line = m_line;
        SkipSpace();
        if (AtEnd()) return false;
        r.kind = Name();
        if (r.kind.empty()) Fail(m_line, "expected a record kind");
        for (;;) {
            SkipSpace();
            if (AtEnd()) break;
            Field f;
            f.name = Name();
            if (f.name.empty()) Fail(m_line, "expected a field name");
            // The sign must touch the name, and the value must touch the sign: "id=3" parses, "id
            // = 3" does not.
            if (m_i >= m_s.size() || m_s[m_i] != '=') Fail(m_line, "expected '=' after " + f.name);
            ++m_i;
            f.value = ParseValue(f.name);
            r.fields.push_back(std::move(f));
        }
        return true;
    }

  private:
    // A '#' ends the line only where a record kind or a field could start. Inside quotes it is
    // ordinary text, as String does not ask here.
    bool AtEnd() const { return m_i >= m_s.size() || m_s[m_i] == '#'; }
    void SkipSpace() {
        while (m_i < m_s.size() && std::isspace(static_cast<unsigned char>(m_s[m_i])))
            ++m_i;
    }
    std::string Name() {
        size_t b = m_i;
        while (m_i < m_s.size() && IsNameChar(m_s[m_i]))
            ++m_i;
        return m_s.substr(b, m_i - b);
    }
    // The first character decides the type for the whole list. No blanks are allowed around the
    // commas, because a blank ends the value.
    Value ParseValue(const std::string& name) {
        Value v;
        if (m_i < m_s.size() && m_s[m_i] == '"') {
            v.isString = true;
            for (;;) {
                v.strs.push_back(String());
                if (m_i < m_s.size() && m_s[m_i] == ',') {
                    ++m_i;
                    if (m_i >= m_s.size() || m_s[m_i] != '"')
                        Fail(m_line, "a list of strings holds only strings (" + name + ")");
                    continue;
                }
                break;
            }
        } else {
            for (;;) {
                v.ints.push_back(Integer(name));
                if (m_i < m_s.size() && m_s[m_i] == ',') {
                    ++m_i;
                    continue;
                }
                break;
            }
        }
        // Without this check the rest of a value such as "a"b would be taken for the next field's
        // name.
        if (m_i < m_s.size() && !std::isspace(static_cast<unsigned char>(m_s[m_i])) &&
            m_s[m_i] != '#')
            Fail(m_line, "unexpected text after the value of " + name);
        return v;
    }
    int64_t Integer(const std::string& name) {
        size_t b = m_i;
        if (m_i < m_s.size() && (m_s[m_i] == '-' || m_s[m_i] == '+')) ++m_i;
        // Takes every letter and digit in one go, so a bad number like 12ab is quoted whole in the
        // message.
        while (m_i < m_s.size() && std::isalnum(static_cast<unsigned char>(m_s[m_i])))
            ++m_i;
        std::string t = m_s.substr(b, m_i - b);
        if (t.empty() || t == "-" || t == "+") Fail(m_line, "expected a number for " + name);
        // strtoll sets errno on overflow but does not clear it on success, so an old error has to
        // be wiped first.
        errno = 0;
        char* end = nullptr;
        // Base 0 lets the prefix choose: 0x10 is 16, and a leading zero means octal, so 010 is 8.
        long long n = std::strtoll(t.c_str(), &end, 0);
        if (errno || !end || *end) Fail(m_line, "bad number '" + t + "' for " + name);
        return n;
    }
    std::string String() {
        ++m_i; // opening quote
        // out holds finished CP932 bytes, and utf8 the text read since the last \x escape, which
        // still has to be converted.
        std::string out, utf8;
        for (;;) {
            if (m_i >= m_s.size()) Fail(m_line, "unterminated string");
            char c = m_s[m_i++];
            if (c == '"') break;
            if (c != '\\') {
                utf8 += c;
                continue;
            }
            if (m_i >= m_s.size()) Fail(m_line, "unterminated string");
            char e = m_s[m_i++];
            if (e == 'n')
                utf8 += '\n';
            else if (e == '"' || e == '\\')
                utf8 += e;
            else if (e == 'x' && m_i + 2 <= m_s.size() &&
                     std::isxdigit(static_cast<unsigned char>(m_s[m_i])) &&
                     std::isxdigit(static_cast<unsigned char>(m_s[m_i + 1]))) {
                out += ToCp932(utf8); // an escaped byte goes in as it is
                // The text before the escape is converted and emptied first, which keeps the
                // order: a\x82b gives the bytes 61 82 62.
                utf8.clear();
                out += static_cast<char>(std::stoi(m_s.substr(m_i, 2), nullptr, 16));
                m_i += 2;
            } else
                Fail(m_line, std::string("unknown escape \\") + e);
        }
        return out + ToCp932(utf8);
    }
    // UTF-8 text becomes CP932; a character CP932 lacks is an error.
    std::string ToCp932(const std::string& s) {
        std::string out;
        std::string run;
        auto flush = [&]() {
            if (run.empty()) return;
            std::string c = Utf8ToCp932(run);
            // Converting back and comparing finds characters that were lost or replaced on the way
            // to CP932.
            if (Cp932ToUtf8(c) != run) Fail(m_line, "text that CP932 cannot hold: " + run);
            out += c;
            run.clear();
        };
        for (unsigned char ch : s) {
            // ASCII bytes are copied as they are, and only runs of other bytes go through the
            // converter. Each run ends at an ASCII byte or at the end of the text, so no UTF-8
            // sequence is split.
            if (ch < 0x80) {
                flush();
                out += static_cast<char>(ch);
            } else
                run += static_cast<char>(ch);
        }
        flush();
        return out;
    }

    const std::string& m_s;
    int m_line;
    size_t m_i = 0;
};

// Joins physical lines into logical ones and parses each. A line whose last visible character is a
// backslash continues on the next, and errors name the line where the statement began.
std::vector<Record> ParseSource(const std::string& text) {
    std::vector<Record> out;
    std::istringstream in(text);
    std::string phys, logical;
    int lineNo = 0, startLine = 0;
    while (std::getline(in, phys)) {
        ++lineNo;
        // Files are read in binary, so CRLF endings still carry their '\r' here.
        if (!phys.empty() && phys.back() == '\r') phys.pop_back();
        // An empty buffer means that a new statement starts on this line.
        if (logical.empty()) startLine = lineNo;
        size_t e = phys.find_last_not_of(" \t");
        if (e != std::string::npos && phys[e] == '\\') {
            // The backslash becomes one space, so fields on the two lines stay apart. Quoted text
            // broken this way gains that space too.
            logical += phys.substr(0, e) + " ";
            continue;
        }
        logical += phys;
        Record r;
        if (LineParser(logical, startLine).Parse(r)) out.push_back(std::move(r));
        logical.clear();
    }
    // A text that ends on a continued line still gives its record.
    if (!logical.empty()) {
        Record r;
        if (LineParser(logical, startLine).Parse(r)) out.push_back(std::move(r));
    }
    return out;
}

// Field access with range checks; every field must be read once, so unknown ones show.
class Rec {
  public:
    // Only refers to the record, and the used marks are kept there. Several Rec objects over one
    // record, one after another, therefore share what has been read, and the battle builders'
    // later passes depend on it.
    explicit Rec(Record& r) : m_r(r) {}
    int Line() const { return m_r.line; }
    const std::string& Kind() const { return m_r.kind; }
    bool Has(const char* name) const {
        // A plain test that leaves the used mark alone; a field that is only tested still counts
        // as unknown in Done.
        for (const Field& f : m_r.fields)
            if (f.name == name) return true;
        return false;
    }
    // Of a repeated field the last one counts. The default is returned without a range check, so
    // it may lie outside lo..hi.
    int64_t Int(const char* name, int64_t def, int64_t lo, int64_t hi) {
        const Field* f = Last(name);
        if (!f) return def;
        if (f->value.isString || f->value.ints.size() != 1)
            Fail(Line(), std::string(name) + " takes one number");
        return Check(name, f->value.ints[0], lo, hi);
    }
    // Presence is tested first, so the 0 handed to Int is never the result.
    int64_t Need(const char* name, int64_t lo, int64_t hi) {
        if (!Has(name)) Fail(Line(), std::string(m_r.kind) + " needs " + name);
        return Int(name, 0, lo, hi);
    }
    std::vector<int64_t> Ints(const char* name, size_t maxCount, int64_t lo, int64_t hi) {
        const Field* f = Last(name);
        if (!f) return {};
        return IntsOf(*f, name, maxCount, lo, hi);
    }
    // Works on one given field instead of looking it up by name, for fields that may be repeated,
    // such as those returned by All.
    std::vector<int64_t> IntsOf(const Field& f, const char* name, size_t maxCount, int64_t lo,
                                int64_t hi) {
        if (f.value.isString) Fail(Line(), std::string(name) + " takes numbers");
        if (f.value.ints.size() > maxCount)
            Fail(Line(), std::string(name) + " takes at most " + std::to_string(maxCount));
        for (int64_t v : f.value.ints)
            Check(name, v, lo, hi);
        return f.value.ints;
    }
    std::vector<std::string> Strs(const char* name, size_t maxCount) {
        const Field* f = Last(name);
        if (!f) return {};
        if (!f->value.isString) Fail(Line(), std::string(name) + " takes text");
        if (f->value.strs.size() > maxCount)
            Fail(Line(), std::string(name) + " takes at most " + std::to_string(maxCount));
        return f->value.strs;
    }
    // Gives every field of that name in source order, for kinds where each repetition adds an
    // entry. The pointers lead into the record and hold as long as its field list is not changed.
    std::vector<Field*> All(const char* name) {
        std::vector<Field*> v;
        for (Field& f : m_r.fields)
            if (f.name == name) {
                f.used = true;
                v.push_back(&f);
            }
        return v;
    }
    // Call this after the last read of a record; a field read later would be reported as unknown.
    void Done() const {
        for (const Field& f : m_r.fields)
            if (!f.used) Fail(Line(), "unknown field " + f.name + " for " + m_r.kind);
    }

  private:
    const Field* Last(const char* name) {
        Field* found = nullptr;
        for (Field& f : m_r.fields)
            if (f.name == name) {
                // Marks earlier duplicates as well, so a repeated field is overridden quietly and
                // does not fail in Done.
                f.used = true;
                found = &f;
            }
        return found;
    }
    int64_t Check(const char* name, int64_t v, int64_t lo, int64_t hi) const {
        if (v < lo || v > hi)
            Fail(Line(), std::string(name) + " = " + std::to_string(v) + " is outside " +
                             std::to_string(lo) + ".." + std::to_string(hi));
        return v;
    }
    Record& m_r;
};

// --- Images ---

struct StrFix {
    size_t pos; // of the uint16 offset field
    std::string text;
};

struct Blob {
    std::vector<uint8_t> bytes;
    std::vector<StrFix> fixes; // positions relative to the blob
};

// The table under construction. Offsets count from its first byte, and bytes are only ever added
// at the end, so a position once returned stays valid until Finish.
class Image {
  public:
    size_t Size() const { return m_b.size(); }
    size_t Append(const Blob& blob) {
        size_t at = m_b.size();
        m_b.insert(m_b.end(), blob.bytes.begin(), blob.bytes.end());
        for (const StrFix& f : blob.fixes)
            m_fix.push_back({at + f.pos, f.text});
        return at;
    }
    // Reserves zeroed room, such as an index, to be filled with Put16 once the targets have been
    // placed.
    size_t Zeros(size_t n) {
        size_t at = m_b.size();
        m_b.resize(at + n);
        return at;
    }
    void Put16(size_t pos, size_t v) {
        // Checked on every write, so a table that has grown too large stops the build instead of
        // storing a cut-off offset.
        if (v > 0xFFFF) Fail(0, "the table passes 64 KB: an offset does not fit 16 bits");
        m_b[pos] = static_cast<uint8_t>(v);
        m_b[pos + 1] = static_cast<uint8_t>(v >> 8);
    }
    void Put32(size_t pos, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            m_b[pos + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    // Here pos counts from the start of the image; the positions in a Blob count from the blob.
    void AddString(size_t pos, const std::string& text) { m_fix.push_back({pos, text}); }
    // Appends the string pool (each text once) and fills the offsets.
    std::vector<uint8_t> Finish() {
        // Maps each text to its offset. Two items called Potion share one copy, and an empty text
        // takes a single zero byte. The pool goes last so that adding strings does not move any
        // record.
        std::map<std::string, size_t> pool;
        for (const StrFix& f : m_fix) {
            auto it = pool.find(f.text);
            if (it == pool.end()) {
                it = pool.emplace(f.text, m_b.size()).first;
                m_b.insert(m_b.end(), f.text.begin(), f.text.end());
                m_b.push_back(0);
            }
            Put16(f.pos, it->second);
        }
        m_fix.clear();
        // Moves the bytes out, so the image is used up after this call.
        return std::move(m_b);
    }

  private:
    std::vector<uint8_t> m_b;
    std::vector<StrFix> m_fix;
};

// --- Record schemas ---

enum FieldType { U8, S8, U16, S16, U32, S32, STR, CHARS };

// One named field of a record. Two definitions may cover the same bytes under different names; if
// a record gives both, the later one in the schema wins.
struct FieldDef {
    const char* name;
    uint32_t offset;
    FieldType type;
    // The most values a record may give. For CHARS it is the width in bytes.
    int count = 1;
    uint32_t stride = 0; // 0: packed one after another
};

// size is the length of the fixed part. Bytes that no field covers stay zero unless a builder
// fills them in.
struct KindDef {
    const char* kind;
    uint32_t size;
    std::vector<FieldDef> fields;
};

// A STR field takes 2 bytes in the record, as it holds the offset of the text and not the text.
uint32_t TypeSize(FieldType t) {
    switch (t) {
    case U8:
    case S8:
    case CHARS:
        return 1;
    case U16:
    case S16:
    case STR:
        return 2;
    default:
        return 4;
    }
}

// Unsigned types accept negative numbers too, so a source can write -1 for all bits set: 255 in a
// U8, 65535 in a U16.
void Range(FieldType t, int64_t* lo, int64_t* hi) {
    switch (t) {
    case U8:
        *lo = -128, *hi = 255;
        break;
    case S8:
        *lo = -128, *hi = 127;
        break;
    case U16:
        *lo = -32768, *hi = 65535;
        break;
    case S16:
        *lo = -32768, *hi = 32767;
        break;
    case U32:
        *lo = INT32_MIN, *hi = UINT32_MAX;
        break;
    default:
        *lo = INT32_MIN, *hi = INT32_MAX;
        break;
    }
}

// Stores the low n bytes of v, lowest first. Negative numbers arrive in two's complement, so -2 in
// two bytes becomes FE FF. The caller checks the range.
void PutLE(std::vector<uint8_t>& b, size_t pos, uint64_t v, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
        b[pos + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Packs the fields of the schema that the record gives; meta fields are read by the caller.
Blob Pack(const KindDef& k, Rec& r) {
    Blob blob;
    blob.bytes.assign(k.size, 0);
    for (const FieldDef& fd : k.fields) {
        // A field that is not given leaves its bytes zero and is not an error; builders ask for
        // required fields with Need.
        if (!r.Has(fd.name)) continue;
        uint32_t step = fd.stride ? fd.stride : TypeSize(fd.type);
        if (fd.type == CHARS) {
            std::vector<std::string> s = r.Strs(fd.name, 1);
            if (s.size() != 1) Fail(r.Line(), std::string(fd.name) + " takes one text");
            if (s[0].size() > static_cast<size_t>(fd.count))
                Fail(r.Line(), std::string(fd.name) + " holds at most " + std::to_string(fd.count) +
                                   " bytes");
            // No terminator is added, so a text of exactly count bytes fills the field and a
            // shorter one is followed by zeros.
            std::memcpy(&blob.bytes[fd.offset], s[0].data(), s[0].size());
        } else if (fd.type == STR) {
            std::vector<std::string> s = r.Strs(fd.name, static_cast<size_t>(fd.count));
            // Only the places are noted here, as the offsets are not known before Finish. A third
            // text in a list at 22 with step 2 goes to 26. Texts not given leave offset 0.
            for (size_t i = 0; i < s.size(); ++i)
                blob.fixes.push_back({fd.offset + step * i, s[i]});
        } else {
            int64_t lo, hi;
            Range(fd.type, &lo, &hi);
            std::vector<int64_t> v = r.Ints(fd.name, static_cast<size_t>(fd.count), lo, hi);
            for (size_t i = 0; i < v.size(); ++i)
                PutLE(blob.bytes, fd.offset + step * i, static_cast<uint64_t>(v[i]),
                      TypeSize(fd.type));
        }
    }
    return blob;
}

// For records read entirely through their schema. Use Pack alone when more fields are to be read
// afterwards.
Blob PackDone(const KindDef& k, Rec& r) {
    Blob b = Pack(k, r);
    r.Done();
    return b;
}

[[noreturn]] void UnknownKind(const Record& r, const char* table) {
    Fail(r.line, "unknown record kind '" + r.kind + "' in " + table);
}

// --- Indexed tables: uint16 offset index, a default record, the records, strings ---

struct IndexedOptions {
    int base = 0;          // index position = id - base
    int maxId = 65535;     // highest id accepted
    int minCount = 0;      // at least this many index entries
    bool endEntry = false; // the index ends with an 0xFFFF entry
    bool endRecord = false;
    WORD endKey = 0; // endRecord: a record whose first word is this key, as the last entry
};

using CustomPack = Blob (*)(Rec& r, const KindDef& k);

// Writes an offset index, one default record, the given records by rising id, then the strings. An
// id without a record gets the default's offset: with ids 0 and 2 the index has three entries, and
// entry 1 leads to the default.
std::vector<uint8_t> BuildIndexed(std::vector<Record>& recs, const KindDef& kind,
                                  const IndexedOptions& o, CustomPack custom = nullptr) {
    std::map<int, Blob> byPos;
    // A record without fields, so that a custom packer can build its own default. PackCraftGet
    // makes a bare end mark from it, where plain zeros would be no valid list.
    Record none;
    Rec noneRec(none);
    Blob def = custom ? custom(noneRec, kind) : Blob{std::vector<uint8_t>(kind.size, 0), {}};
    int maxPos = -1;
    for (Record& raw : recs) {
        Rec r(raw);
        // May stand anywhere in the source, because the default is placed only after all records
        // have been read. With several, the last one counts.
        if (raw.kind == "default") {
            def = custom ? custom(r, kind) : PackDone(kind, r);
            continue;
        }
        if (raw.kind != kind.kind) UnknownKind(raw, kind.kind);
        // Reading the id here marks it as used, so kinds whose schema has no id field still pass
        // Done. Where the schema has one, the id is stored in the record as well.
        int id = static_cast<int>(r.Need("id", o.base, o.maxId));
        int pos = id - o.base;
        if (byPos.count(pos)) Fail(r.Line(), "id " + std::to_string(id) + " given twice");
        Blob b = custom ? custom(r, kind) : PackDone(kind, r);
        byPos[pos] = std::move(b);
        maxPos = std::max(maxPos, pos);
    }
    int count = std::max(maxPos + 1, o.minCount);
    // One more slot than there are ids, for the entry that closes the index.
    int entries = count + ((o.endEntry || o.endRecord) ? 1 : 0);
    Image img;
    // The index is reserved first, so it starts at offset 0 and its length fixes where the records
    // begin.
    img.Zeros(2 * static_cast<size_t>(entries));
    size_t defAt = img.Append(def);
    for (int i = 0; i < count; ++i) {
        auto it = byPos.find(i);
        img.Put16(2 * i, it == byPos.end() ? defAt : img.Append(it->second));
    }
    // No record can start at 0xFFFF in a table whose later bytes still need 16-bit offsets, so the
    // value marks the end.
    if (o.endEntry) img.Put16(2 * count, 0xFFFF);
    if (o.endRecord) {
        Blob end;
        end.bytes.assign(kind.size, 0);
        PutLE(end.bytes, 0, o.endKey, 2);
        img.Put16(2 * count, img.Append(end));
    }
    return img.Finish();
}

// --- Plain arrays ---

std::vector<uint8_t> BuildArray(std::vector<Record>& recs, const KindDef& kind, const Blob* end,
                                size_t maxRecords) {
    // Records lie one after another in source order without an index, so the order of lines in the
    // source is the order in the table.
    Image img;
    size_t n = 0;
    for (Record& raw : recs) {
        if (raw.kind != kind.kind) UnknownKind(raw, kind.kind);
        Rec r(raw);
        // The limit leaves out the end record: at most 199 for BGM makes 200 with the end.
        if (++n > maxRecords) Fail(r.Line(), "at most " + std::to_string(maxRecords) + " records");
        img.Append(PackDone(kind, r));
    }
    if (end) img.Append(*end);
    return img.Finish();
}

// Array indexed by a "no" field, every slot up to the highest (or fixed) count present.
std::vector<uint8_t> BuildNumbered(std::vector<Record>& recs, const KindDef& kind, int maxNo,
                                   int fixedCount) {
    std::map<int, Blob> byNo;
    // Starts at the fixed size, so a table with a set number of slots comes out full length even
    // from an empty source.
    int count = fixedCount;
    for (Record& raw : recs) {
        if (raw.kind != kind.kind) UnknownKind(raw, kind.kind);
        Rec r(raw);
        int no = static_cast<int>(r.Need("no", 0, maxNo));
        if (byNo.count(no)) Fail(r.Line(), "number " + std::to_string(no) + " given twice");
        byNo[no] = PackDone(kind, r);
        count = std::max(count, no + 1);
    }
    Image img;
    Blob zero;
    zero.bytes.assign(kind.size, 0);
    // A record is found by its place alone, so each gap must be filled with a zero record of the
    // same size. Numbers 0 and 3 give four slots, with 1 and 2 zero.
    for (int i = 0; i < count; ++i) {
        auto it = byNo.find(i);
        img.Append(it == byNo.end() ? zero : it->second);
    }
    return img.Finish();
}

// A zero record with only its first bytes set, used to close lists.
Blob KeyRecord(uint32_t size, uint64_t key, uint32_t keyBytes) {
    Blob b;
    b.bytes.assign(size, 0);
    PutLE(b.bytes, 0, key, keyBytes);
    return b;
}

// --- Schemas of the tables ---

const KindDef kItem = {
    "item",
    sizeof(SItemData),
    {{"id", 0, U16},     {"flags", 2, U8},      {"group", 3, U8},     {"kind", 4, U8},
     {"effect1", 5, U8}, {"effect2", 6, U8},    {"family", 6, U8},    {"element", 7, U8},
     {"b8", 8, U8},      {"slot", 9, U8},       {"order", 9, U8},     {"rng", 10, S16},
     {"epcut", 12, S16}, {"str", 14, S16},      {"def", 16, S16},     {"ats", 18, S16},
     {"adf", 20, S16},   {"dex", 22, S16},      {"agl", 24, S16},     {"mov", 26, S16},
     {"spd", 28, S16},   {"value", 14, U16, 3}, {"percent", 14, S16}, {"max", 30, U16},
     {"price", 32, U32}}};

// Has no id field: the id only chooses the index entry and is not stored in the record.
const KindDef kItemText = {"item", sizeof(SItemText), {{"name", 0, STR}, {"help", 2, STR}}};

const KindDef kMagic = {"art",
                        sizeof(SMagicData),
                        {{"id", 0, U16},
                         {"flags", 2, U8},
                         {"b3", 3, U8},
                         {"b4", 4, U8},
                         {"target", 5, U8},
                         {"effect1", 6, U8},
                         {"effect2", 7, U8},
                         {"bytes8", 8, U8, 8},
                         {"ep", 16, U16},
                         {"sort", 18, S16},
                         {"value1", 20, U16, 2},
                         {"value2", 24, U16, 2},
                         {"name", 28, STR},
                         {"help", 30, STR}}};

const KindDef kQuartz = {
    "quartz",
    sizeof(SQuartzData),
    {{"id", 0, U16}, {"element", 2, U16}, {"sepith", 4, U16, 7}, {"value", 18, U16, 7}}};

const KindDef kMagQrt = {"art", sizeof(SMagQrtData), {{"id", 0, U16}, {"need", 2, U16, 7}}};

// Items and counts alternate: with stride 4, items sit at 2, 6, up to 30 and counts at 4, 8, up to
// 32.
const KindDef kCook2 = {"recipe",
                        sizeof(SCookData),
                        {{"w0", 0, U16},
                         {"items", 2, U16, 8, 4},
                         {"counts", 4, U16, 8, 4},
                         {"flags", 34, S8},
                         {"item", 36, U16},
                         {"w38", 38, U16},
                         {"hp", 40, U16},
                         {"name", 42, STR},
                         {"help", 44, STR}}};

const KindDef kCook = {"cook", 4, {{"w0", 0, U16}, {"name", 2, STR}}};

const KindDef kMemo = {
    "memo", sizeof(SMemoData), {{"w0", 0, U16}, {"flag", 2, U16}, {"text", 4, STR}}};

// Word 0 has no field, since BuildQuest writes the quest's id there.
const KindDef kQuest = {"quest",
                        sizeof(SQuestData),
                        {{"w2", 2, U16},
                         {"group", 4, U16},
                         {"order", 6, U16},
                         {"bp", 8, U16},
                         {"mira", 10, U16},
                         {"deadline", 12, U16, 3},
                         {"title", 18, STR},
                         {"text", 20, STR},
                         {"progress", 22, STR, 16}}};

// w28 and picture are two names for the same four bytes; given both, picture wins as the later
// entry.
const KindDef kName = {"name",
                       sizeof(SNameData),
                       {{"key", 0, U16},
                        {"w2", 2, U16},
                        {"chip", 4, U32, 2},
                        {"pat", 12, U32, 2},
                        {"status", 20, U32, 2},
                        {"w28", 28, U32},
                        {"picture", 28, U32}, // the status page's picture file
                        {"name", 32, STR},
                        {"w34", 34, U16}}};

const KindDef kBook = {
    "book", sizeof(SBookData), {{"key", 0, S32}, {"file", 4, U32}, {"text", 8, U32}}};

const KindDef kSe = {
    "se",
    12,
    {{"w0", 0, U16}, {"voices", 2, U16}, {"file", 4, U32}, {"preload", 8, U16}, {"loop", 10, U16}}};

const KindDef kBgm = {"bgm", 16, {{"no", 0, U32}, {"name", 4, CHARS, 8}, {"loop", 12, U32}}};

const KindDef kFace = {"face", 4, {{"file", 0, U32}}};

const KindDef kMarker = {"marker", 12, {{"map", 0, S32}, {"x", 4, S32}, {"y", 8, S32}}};

// Byte 9 has no field: PackTree puts the number of slot lines there and appends the lines after
// these 10 bytes.
const KindDef kTree = {"tree", 10, {{"slots", 0, U8, 7}, {"b7", 7, U8}, {"b8", 8, U8}}};

// No fields, because PackSltGet places the ep values itself.
const KindDef kSltGet = {"slots", sizeof(SSltGetData), {}};

// Size 0, as PackCraftGet builds a list whose length depends on the record.
const KindDef kCraftGet = {"crafts", 0, {}};

// Bytes 10 and 11 are left out on purpose: BuildBtlSet1 stores the offset of the info sub-record
// there.
const KindDef kSetting = {"setting",
                          sizeof(SBtlSetting),
                          {{"key", 0, U16},
                           {"flags", 2, U16},
                           {"radius", 4, U16},
                           {"angle", 6, U16},
                           {"move", 8, U16},
                           {"weights", 12, U8, 4}}};

// Bytes 32 to 35 and 44 to 45 are left out: they hold the offsets of the two placement lists and
// of the extra bytes, known only once those are placed.
const KindDef kMonsterSet = {"monsters",
                             sizeof(SMonsterSet),
                             {{"files", 0, U32, 8}, {"music", 36, U32}, {"w40", 40, U16, 2}}};

// The word at 4 is left out for the info offset that BuildBtlSet2 fills in.
const KindDef kSetting2 = {"setting2",
                           sizeof(SBtlSetting2),
                           {{"key", 0, U16},
                            {"flags", 2, U16},
                            {"w6", 6, U16},
                            {"party", 8, U32, 8},
                            {"enemies", 40, U32, 8},
                            {"music", 72, U32}}};

// Covers the first 16 bytes. From there on come the offsets of the line entries, which BuildChain
// writes.
const KindDef kCombo = {"combo",
                        sizeof(SChainData),
                        {{"first", 0, U16},
                         {"members", 2, U16, 4},
                         {"magic", 10, U8},
                         {"b11", 11, U8},
                         {"values", 12, U16, 2}}};

const KindDef kFish = {"fish",
                       sizeof(SFishData),
                       {{"w0", 0, U16},
                        {"text", 2, STR},
                        {"item", 4, U16},
                        {"bite", 6, U16},
                        {"min", 8, U16},
                        {"max", 10, U16},
                        {"bands", 12, U16, 24}}};
// Word 0 cannot be given and stays 0, so a bait record cannot be mistaken for the end record,
// which is told by that word.
const KindDef kBait = {"bait", sizeof(SFishBait), {{"item", 2, U16}, {"catch", 4, U16, 20}}};
const KindDef kRod = {
    "rod", sizeof(SFishRod), {{"w0", 0, U16}, {"bite", 2, U16}, {"bait", 4, U16, 30}}};
const KindDef kSpot = {
    "spot", sizeof(SFishSpot), {{"w0", 0, U16}, {"town", 2, U16}, {"fish", 4, U16, 8}}};

// --- Custom records ---

// SLTGET: ep = 21 values, slot-major (slot 0 levels 1-3, slot 1 levels 1-3, ...).
Blob PackSltGet(Rec& r, const KindDef& k) {
    Blob b;
    b.bytes.assign(k.size, 0);
    std::vector<int64_t> ep = r.Ints("ep", 21, 0, 65535);
    for (size_t i = 0; i < ep.size(); ++i) {
        size_t slot = i / 3, level = i % 3;
        // The fifth value (i = 4) is slot 1, second level, and goes to 52 + 16 + 6 = 74. Values
        // not given stay zero.
        PutLE(b.bytes, 52 * slot + 16 * level + 6, static_cast<uint64_t>(ep[i]), 2);
    }
    r.Done();
    return b;
}

// ORBTREE: slots = the 7 element restrictions, then each line=... adds a slot line.
Blob PackTree(Rec& r, const KindDef& k) {
    Blob b = Pack(k, r);
    std::vector<Field*> lines = r.All("line");
    if (lines.size() > ORBTREE_MAX_LINES) Fail(r.Line(), "at most 7 slot lines");
    // The count is taken from the lines themselves, so it cannot disagree with what is appended
    // below.
    b.bytes[9] = static_cast<uint8_t>(lines.size());
    for (Field* f : lines) {
        std::vector<int64_t> s = r.IntsOf(*f, "line", 7, 0, 6);
        uint8_t line[8];
        // Lines have 8 bytes but at most 7 values, so 255 always closes one: line=3,1 becomes 03
        // 01 and six times FF.
        std::memset(line, 255, sizeof line);
        for (size_t i = 0; i < s.size(); ++i)
            line[i] = static_cast<uint8_t>(s[i]);
        b.bytes.insert(b.bytes.end(), line, line + 8);
    }
    r.Done();
    return b;
}

// GETCRAFTTBL: each get=level,craft adds an entry; the list ends with 0xFFFF.
Blob PackCraftGet(Rec& r, const KindDef&) {
    Blob b;
    for (Field* f : r.All("get")) {
        // 0xFFFF is refused because it would read as the end of the list.
        std::vector<int64_t> v = r.IntsOf(*f, "get", 2, 0, 0xFFFE);
        if (v.size() != 2) Fail(r.Line(), "get takes a level and a craft");
        // Level first, then craft, each as a little-endian word: get=35,200 gives 23 00 C8 00.
        for (int64_t x : v) {
            b.bytes.push_back(static_cast<uint8_t>(x));
            b.bytes.push_back(static_cast<uint8_t>(x >> 8));
        }
    }
    // Written for a record without entries too, so every list is closed.
    b.bytes.push_back(0xFF);
    b.bytes.push_back(0xFF);
    r.Done();
    return b;
}

// --- Table builders ---

std::vector<uint8_t> BuildName(std::vector<Record>& recs) {
    // Two lists, each with its own index into one image. A record's "list" field chooses between
    // them, and both keep source order.
    std::vector<Blob> lists[2];
    for (Record& raw : recs) {
        if (raw.kind != "name") UnknownKind(raw, "NAME");
        Rec r(raw);
        int list = static_cast<int>(r.Int("list", 0, 0, 1));
        // Each list stops one short of 999 or 2999, the keys of the end records added below. Need
        // only checks here; Pack stores the key.
        r.Need("key", 0, list ? 2998 : 998);
        lists[list].push_back(PackDone(kName, r));
    }
    lists[0].push_back(KeyRecord(sizeof(SNameData), 999, 2));
    lists[1].push_back(KeyRecord(sizeof(SNameData), 2999, 2));
    // The sizes already include the end record, so 999 entries mean 998 names.
    if (lists[0].size() > 999 || lists[1].size() > 999) Fail(0, "at most 998 names a list");
    Image img;
    // Word 0 holds the place of the second index, and the first index starts right behind it.
    // Three names and the end record make four entries, so the second index is at 2 + 8 = 10.
    size_t index0 = img.Zeros(2 + 2 * lists[0].size());
    size_t index1 = img.Zeros(2 * lists[1].size());
    img.Put16(0, index1);
    for (size_t i = 0; i < lists[0].size(); ++i)
        img.Put16(index0 + 2 + 2 * i, img.Append(lists[0][i]));
    for (size_t i = 0; i < lists[1].size(); ++i)
        img.Put16(index1 + 2 * i, img.Append(lists[1][i]));
    return img.Finish();
}

std::vector<uint8_t> BuildTown(std::vector<Record>& recs) {
    // A later line for the same town id replaces the name given earlier.
    std::map<int, std::string> names;
    int count = 0;
    for (Record& raw : recs) {
        if (raw.kind != "town") UnknownKind(raw, "TOWN");
        Rec r(raw);
        int id = static_cast<int>(r.Need("id", 0, 1000));
        std::vector<std::string> s = r.Strs("name", 1);
        if (s.size() != 1) Fail(r.Line(), "town needs a name");
        names[id] = s[0];
        count = std::max(count, id + 1);
        r.Done();
    }
    Image img;
    img.Zeros(2 + 2 * static_cast<size_t>(count));
    // Word 0 is the number of towns, which is why the string offsets start at 2. Town 3 has its
    // offset at 8.
    img.Put16(0, static_cast<size_t>(count));
    // Ids that were skipped get an empty text, so every offset below the count leads to a string.
    for (int i = 0; i < count; ++i)
        img.AddString(2 + 2 * i, names.count(i) ? names[i] : std::string());
    return img.Finish();
}

// Three tables share this builder, each holding its own range of ids. Positions count from base:
// quest 103 with base 100 is entry 3.
std::vector<uint8_t> BuildQuest(std::vector<Record>& recs, int base, int last) {
    std::map<int, Blob> byPos;
    int count = 0;
    for (Record& raw : recs) {
        if (raw.kind != "quest") UnknownKind(raw, "QUEST");
        Rec r(raw);
        int id = static_cast<int>(r.Need("id", base, last));
        Blob b = PackDone(kQuest, r);
        // The full id is stored, not the position. It is written after packing, since Pack clears
        // the whole record first.
        PutLE(b.bytes, 0, static_cast<uint64_t>(id), 2);
        if (byPos.count(id - base)) Fail(r.Line(), "quest given twice");
        byPos[id - base] = std::move(b);
        count = std::max(count, id - base + 1);
    }
    Image img;
    img.Zeros(2 * static_cast<size_t>(count + 1));
    Blob empty;
    empty.bytes.assign(sizeof(SQuestData), 0);
    // Missing quests share one zero record, so each index entry leads to readable bytes.
    size_t emptyAt = img.Append(empty);
    for (int i = 0; i < count; ++i) {
        auto it = byPos.find(i);
        img.Put16(2 * i, it == byPos.end() ? emptyAt : img.Append(it->second));
    }
    // The last entry leads to a record with id 999, and therefore no quest may use an id above
    // 998.
    img.Put16(2 * count, img.Append(KeyRecord(sizeof(SQuestData), 999, 2)));
    return img.Finish();
}

// STATUS: rows for levels 35-100 of characters 0-14. A growth record gives each value at
// level 35 and at level 100 (one value: the same at every level); levels between are linear.
std::vector<uint8_t> BuildStatus(std::vector<Record>& recs) {
    // The order is the layout: each name's place in this list is its word in the row, so hp is at
    // byte 2 and spd at byte 20.
    static const char* const kNames[11] = {"v0",  "hp",  "ep",  "str", "def", "ats",
                                           "adf", "dex", "agl", "mov", "spd"};
    // Zeroed at full size, so characters or values without a growth line read as 0.
    std::vector<uint8_t> out(15 * STATUS_ROWS * sizeof(SStatusRow), 0);
    bool seen[15] = {};
    for (Record& raw : recs) {
        if (raw.kind != "growth") UnknownKind(raw, "STATUS");
        Rec r(raw);
        int chr = static_cast<int>(r.Need("chr", 0, 14));
        if (seen[chr]) Fail(r.Line(), "character given twice");
        seen[chr] = true;
        for (int v = 0; v < 11; ++v) {
            std::vector<int64_t> ends = r.Ints(kNames[v], 2, 0, 65535);
            if (ends.empty()) continue;
            int64_t a = ends[0], b = ends.size() > 1 ? ends[1] : ends[0];
            for (int l = 0; l < STATUS_ROWS; ++l) {
                // Adding half the divisor rounds rising values to the nearest. With 66 rows and
                // hp=100,230, row 1 is 100 + (130 + 32) / 65 = 102, and the last row is exactly
                // 230. The 64-bit arithmetic leaves ample room for the product.
                int64_t x = a + ((b - a) * l + (STATUS_ROWS - 1) / 2) / (STATUS_ROWS - 1);
                size_t at = (static_cast<size_t>(chr) * STATUS_ROWS + l) * sizeof(SStatusRow);
                PutLE(out, at + 2 * v, static_cast<uint64_t>(x), 2);
            }
        }
        r.Done();
    }
    return out;
}

// EXP: anchor levels with their totals; levels between anchors are linear. Levels 0 and 100
// must be given and totals must not fall.
std::vector<uint8_t> BuildExp(std::vector<Record>& recs) {
    // Sorted by level, so the lines may come in any order; a level given twice keeps its last
    // total.
    std::map<int, int64_t> anchors;
    for (Record& raw : recs) {
        if (raw.kind != "exp") UnknownKind(raw, "EXP");
        Rec r(raw);
        int level = static_cast<int>(r.Need("level", 0, MAX_LEVEL));
        anchors[level] = r.Need("total", 0, UINT32_MAX);
        r.Done();
    }
    // With both ends present, the segments below cover every level, and no total is left unset.
    if (!anchors.count(0) || !anchors.count(MAX_LEVEL)) Fail(0, "EXP needs levels 0 and 100");
    std::vector<uint8_t> out(4 * (MAX_LEVEL + 1));
    auto it = anchors.begin();
    for (auto next = std::next(it); next != anchors.end(); it = next++) {
        if (next->second < it->second) Fail(0, "EXP totals must not fall");
        for (int l = it->first; l <= next->first; ++l) {
            // Interpolates with the fraction dropped: between level 0 with 0 and level 10 with
            // 1000, level 3 gets 300. An anchor shared by two segments is written twice with the
            // same value. The map's distinct levels keep the divisor above zero.
            int64_t x = it->second +
                        (next->second - it->second) * (l - it->first) / (next->first - it->first);
            PutLE(out, 4 * static_cast<size_t>(l), static_cast<uint64_t>(x), 4);
        }
    }
    return out;
}

// A battle setting's info sub-record {byte, clear colour, name offset}.
size_t AppendInfo(Image& img, Rec& r) {
    // Reads b0, clear and name, none of which are in the setting schemas, so this must run before
    // the caller's Done. The caller stores the returned offset in the setting.
    Blob info;
    info.bytes.assign(sizeof(SBtlSetInfo), 0);
    info.bytes[0] = static_cast<uint8_t>(r.Int("b0", 0, 0, 255));
    info.bytes[1] = static_cast<uint8_t>(r.Int("clear", 0, 0, 1));
    std::vector<std::string> name = r.Strs("name", 1);
    // A setting without a name gets an empty text, so the offset is always filled in.
    info.fixes.push_back({2, name.empty() ? std::string() : name[0]});
    return img.Append(info);
}

// BTLSET1: "setting" records and their "monsters" sets (key, n 0-3, 8 enemy files, music,
// normal / back = eight x,y,facing placements, extra = up to 16 bytes).
std::vector<uint8_t> BuildBtlSet1(std::vector<Record>& recs) {
    struct Set {
        Record* rec;
        int n;
    };
    std::vector<Record*> settings;
    // Sets are grouped by key first, so they may stand before or after their setting in the
    // source.
    std::map<int, std::vector<Set>> sets;
    for (Record& raw : recs) {
        Rec r(raw);
        if (raw.kind == "setting") {
            settings.push_back(&raw);
        } else if (raw.kind == "monsters") {
            int key = static_cast<int>(r.Need("key", 0, 9999));
            sets[key].push_back({&raw, static_cast<int>(r.Need("n", 0, MONSTER_SET_COUNT - 1))});
        } else
            UnknownKind(raw, "BTLSET1");
    }
    Image img;
    img.Zeros(2);
    // One entry more than there are settings, for the end record.
    size_t index = img.Zeros(2 * (settings.size() + 1));
    img.Put16(0, index);
    std::vector<size_t> at(settings.size());
    for (size_t i = 0; i < settings.size(); ++i) {
        Rec r(*settings[i]);
        // Checks that the key is present; Pack reads it again to store it. Done has to wait for
        // the second pass, where the info fields are read.
        r.Need("key", 0, 9999);
        at[i] = img.Append(Pack(kSetting, r));
        img.Put16(index + 2 * i, at[i]);
    }
    img.Put16(index + 2 * settings.size(), img.Append(KeyRecord(16, BTLSET_END, 2)));
    // The second pass starts once every setting is placed. The settings stay together that way,
    // and infos, placement lists and extras follow behind them.
    for (size_t i = 0; i < settings.size(); ++i) {
        Rec r(*settings[i]);
        img.Put16(at[i] + 10, AppendInfo(img, r));
        r.Done();
        int key = static_cast<int>(r.Int("key", 0, 0, 9999));
        std::vector<bool> used(MONSTER_SET_COUNT);
        for (Set& s : sets[key]) {
            Rec m(*s.rec);
            if (used[s.n]) Fail(m.Line(), "monster set given twice");
            used[s.n] = true;
            // Both were read while grouping and have no schema field. Reading them again only
            // renews their used marks.
            m.Int("key", 0, 0, 9999);
            m.Int("n", 0, 0, 3);
            Blob b = Pack(kMonsterSet, m);
            // Sets lie inside the setting, 48 bytes each after a 16-byte head: set 2 of a setting
            // at 100 is at 100 + 16 + 96 = 212.
            size_t setAt = at[i] + 16 + 48 * s.n;
            // Placement lists and the extra record come after every setting.
            static const char* const kLists[2] = {"normal", "back"};
            // A working copy. The set is completed with its three offsets here and then copied
            // over the zeros reserved in the image.
            std::vector<uint8_t> bytes = b.bytes;
            for (int l = 0; l < 2; ++l) {
                std::vector<int64_t> p = m.Ints(kLists[l], 24, -32768, 65535);
                if (p.size() % 3)
                    Fail(m.Line(), std::string(kLists[l]) + " takes x,y,facing triples");
                Blob list;
                // Eight placements of 4 bytes; those not given stay zero.
                list.bytes.assign(32, 0);
                for (size_t e = 0; e < p.size() / 3; ++e) {
                    // One byte each for x and y, then the facing as a word: 3,5,90 is stored as 03
                    // 05 5A 00.
                    list.bytes[4 * e] = static_cast<uint8_t>(p[3 * e]);
                    list.bytes[4 * e + 1] = static_cast<uint8_t>(p[3 * e + 1]);
                    PutLE(list.bytes, 4 * e + 2, static_cast<uint64_t>(p[3 * e + 2]), 2);
                }
                size_t listAt = img.Append(list);
                // PutLE would cut a larger offset to 16 bits without notice, so the limit that
                // Put16 keeps is checked by hand.
                if (listAt > 0xFFFF) Fail(m.Line(), "the table passes 64 KB");
                PutLE(bytes, 32 + 2 * l, listAt, 2);
            }
            std::vector<int64_t> extra = m.Ints("extra", 16, 0, 255);
            Blob eb;
            eb.bytes.assign(16, 0);
            for (size_t e = 0; e < extra.size(); ++e)
                eb.bytes[e] = static_cast<uint8_t>(extra[e]);
            size_t extraAt = img.Append(eb);
            if (extraAt > 0xFFFF) Fail(m.Line(), "the table passes 64 KB");
            PutLE(bytes, 44, extraAt, 2);
            m.Done();
            // The room was already appended with the setting, so the bytes are written in place, a
            // word at a time.
            for (size_t k = 0; k < bytes.size(); k += 2)
                img.Put16(setAt + k, static_cast<size_t>(bytes[k] | bytes[k + 1] << 8));
        }
        // Removes what has been used, so anything left after the loop belongs to a key that no
        // setting has.
        sets.erase(key);
    }
    if (!sets.empty())
        Fail(0, "monster sets for a key without a setting: " + std::to_string(sets.begin()->first));
    return img.Finish();
}

// BTLSET2: "setting2" records in the first list (FindBtlSet), the second (FindBtlSet2) or both.
std::vector<uint8_t> BuildBtlSet2(std::vector<Record>& recs) {
    std::vector<Record*> all;
    for (Record& raw : recs) {
        if (raw.kind != "setting2") UnknownKind(raw, "BTLSET2");
        all.push_back(&raw);
    }
    std::vector<size_t> lists[2];
    Image img;
    // Two words, one for the start of each list's index.
    img.Zeros(4);
    std::vector<size_t> at(all.size());
    std::vector<int> which(all.size());
    for (size_t i = 0; i < all.size(); ++i) {
        Rec r(*all[i]);
        // 0 is the first list only, 1 the second only, and 2, the default, puts the record in
        // both.
        which[i] = static_cast<int>(r.Int("list", 2, 0, 2));
        if (which[i] != 1) lists[0].push_back(i);
        if (which[i] != 0) lists[1].push_back(i);
    }
    size_t index[2];
    // Both indexes are reserved before any record is placed, and each has one entry more for the
    // end record.
    for (int l = 0; l < 2; ++l) {
        index[l] = img.Zeros(2 * (lists[l].size() + 1));
        img.Put16(2 * l, index[l]);
    }
    for (size_t i = 0; i < all.size(); ++i) {
        Rec r(*all[i]);
        r.Need("key", BTLSET2_FIRST_KEY, 0xFFFE);
        // Each record is stored once. A record in both lists is reached through two entries with
        // the same offset.
        at[i] = img.Append(Pack(kSetting2, r));
    }
    // One end record closes both lists.
    size_t endAt = img.Append(KeyRecord(16, BTLSET_END, 2));
    for (int l = 0; l < 2; ++l) {
        for (size_t k = 0; k < lists[l].size(); ++k)
            img.Put16(index[l] + 2 * k, at[lists[l][k]]);
        img.Put16(index[l] + 2 * lists[l].size(), endAt);
    }
    for (size_t i = 0; i < all.size(); ++i) {
        Rec r(*all[i]);
        r.Int("list", 2, 0, 2);
        // The infos come after all records, so this is a pass of its own; the offset goes into the
        // word at 4.
        img.Put16(at[i] + 4, AppendInfo(img, r));
        r.Done();
    }
    return img.Finish();
}

// T_CHAIN: header {ordered list, unordered list, line rows, per-character lists}. A "combo"
// (list 0 or 1) carries its members' lines as texts / waits / voices; a "row" (one per
// character, in order) holds 8 lines the same way; each character's list repeats the combos it
// is in. Rows are 16 bytes apart, so the ninth word
// of a row (selector 8) is the first of the next; the last row's ninth word is 0.
std::vector<uint8_t> BuildChain(std::vector<Record>& recs) {
    struct Line {
        std::string text;
        int64_t wait, voice;
    };
    // The texts decide how many lines there are. A missing wait or voice is 0, and spare ones
    // beyond the texts are dropped: two texts with waits=30 give waits 30 and 0.
    auto readLines = [](Rec& r, size_t n) {
        std::vector<std::string> t = r.Strs("texts", n);
        std::vector<int64_t> w = r.Ints("waits", n, 0, 65535);
        std::vector<int64_t> v = r.Ints("voices", n, 0, 65535);
        std::vector<Line> lines;
        for (size_t i = 0; i < t.size(); ++i)
            lines.push_back({t[i], i < w.size() ? w[i] : 0, i < v.size() ? v[i] : 0});
        return lines;
    };
    std::vector<std::pair<Blob, std::vector<Line>>> combos[2];
    std::vector<std::vector<Line>> rows;
    for (Record& raw : recs) {
        Rec r(raw);
        if (raw.kind == "combo") {
            int list = static_cast<int>(r.Int("list", 0, 0, 1));
            Blob b;
            b.bytes.assign(sizeof(SChainData), 0);
            for (int m = 0; m < 4; ++m)
                PutLE(b.bytes, 2 + 2 * m, 255, 2);
            // Packed apart from b, because Pack leaves members at 0, and 0 is a character's
            // number, while 255 stands for an empty place.
            Blob p = Pack(kCombo, r);
            // Fields given override the 255 defaults of the members.
            std::vector<int64_t> members = r.Ints("members", 4, 0, 65535);
            // Takes everything but bytes 2 to 9, which keep the 255 defaults until the members
            // given are written: members=0,3 ends as 0, 3, 255, 255.
            for (size_t k = 0; k < b.bytes.size(); ++k)
                if (k < 2 || k >= 10) b.bytes[k] = p.bytes[k];
            for (size_t m = 0; m < members.size(); ++m)
                PutLE(b.bytes, 2 + 2 * m, static_cast<uint64_t>(members[m]), 2);
            combos[list].push_back({b, readLines(r, 4)});
        } else if (raw.kind == "row") {
            rows.push_back(readLines(r, 8));
        } else
            UnknownKind(raw, "T_CHAIN");
        r.Done();
    }
    Image img;
    // Four header words, each filled in when its part begins.
    img.Zeros(8);
    // Line entries are written last, so each place that needs their offsets is noted here. The
    // pointers lead into combos and rows, which must not change from here on.
    std::vector<std::pair<size_t, const std::vector<Line>*>> pending; // word positions, lines
    Blob end;
    end.bytes.assign(sizeof(SChainData), 0);
    for (int m = 0; m < 4; ++m)
        PutLE(end.bytes, 2 + 2 * m, 255, 2);
    for (int l = 0; l < 2; ++l) {
        // Image size before the list is added, which is where its first combo, or the end record
        // of an empty list, will stand.
        img.Put16(2 * l, img.Size());
        for (auto& c : combos[l]) {
            size_t at = img.Append(c.first);
            pending.push_back({at + 16, &c.second});
        }
        img.Append(end);
    }
    img.Put16(4, img.Size());
    for (auto& row : rows) {
        // Eight offset words for each row. Those without a line stay 0.
        size_t at = img.Zeros(16);
        pending.push_back({at, &row});
    }
    img.Zeros(2); // the ninth word of the last row
    // Per-character lists: an offset for each character 0-14 to the combos it is in (both lists),
    // each list closed by the end record.
    img.Put16(6, img.Size());
    const size_t lists = img.Zeros(2 * 15);
    for (int chr = 0; chr < 15; ++chr) {
        img.Put16(lists + 2 * chr, img.Size());
        for (int l = 0; l < 2; ++l)
            for (auto& c : combos[l]) {
                bool in = false;
                for (int m = 0; m < 4; ++m)
                    in = in || (c.first.bytes[2 + 2 * m] | c.first.bytes[3 + 2 * m] << 8) == chr;
                if (!in) continue;
                // The combo is copied whole, so one with two members appears in both of their
                // lists. Each copy is noted too and gets line entries of its own, while the texts
                // are shared in the pool.
                size_t at = img.Append(c.first);
                pending.push_back({at + 16, &c.second});
            }
        // Written for a character without combos as well, so its offset leads to an empty list.
        img.Append(end);
    }
    // Line entries, each {text offset, wait, voice}.
    for (auto& p : pending) {
        for (size_t i = 0; i < p.second->size(); ++i) {
            const Line& line = (*p.second)[i];
            Blob e;
            e.bytes.assign(sizeof(SChainLine), 0);
            e.fixes.push_back({0, line.text});
            PutLE(e.bytes, 2, static_cast<uint64_t>(line.wait), 2);
            PutLE(e.bytes, 4, static_cast<uint64_t>(line.voice), 2);
            // The i-th line fills the i-th word at the noted place; offsets of lines not given
            // stay 0.
            img.Put16(p.first + 2 * i, img.Append(e));
        }
    }
    return img.Finish();
}

// T_FISH: header {fish, bait, rod, spot}, then the four arrays in that order; the bait list
// ends with a record whose first word is 0xFF.
std::vector<uint8_t> BuildFish(std::vector<Record>& recs) {
    // The order here is the order of the header words and of the arrays, and the bait's place, 1,
    // is used again below.
    const KindDef* kinds[4] = {&kFish, &kBait, &kRod, &kSpot};
    std::vector<Blob> parts[4];
    for (Record& raw : recs) {
        Rec r(raw);
        int k = 0;
        while (k < 4 && raw.kind != kinds[k]->kind)
            ++k;
        if (k == 4) UnknownKind(raw, "T_FISH");
        // The four kinds may be mixed in the source; only the order within a kind is kept.
        parts[k].push_back(PackDone(*kinds[k], r));
    }
    parts[1].push_back(KeyRecord(sizeof(SFishBait), FISH_BAIT_END, 2));
    Image img;
    img.Zeros(8);
    for (int k = 0; k < 4; ++k) {
        img.Put16(2 * k, img.Size());
        for (const Blob& b : parts[k])
            img.Append(b);
    }
    return img.Finish();
}

// Each case gives a table's schema, its id range and the way it ends. These must agree with the
// layout the game reads, so a change here changes the binary format.
std::vector<uint8_t> Build(int table, std::vector<Record>& recs) {
    IndexedOptions o;
    switch (table) {
    case TBL_NAME:
        return BuildName(recs);
    case TBL_ITEM:
        return BuildIndexed(recs, kItem, o);
    case TBL_ITEM2:
        return BuildIndexed(recs, kItemText, o);
    case TBL_MAGIC:
        return BuildIndexed(recs, kMagic, o);
    case TBL_BTLSET1:
        return BuildBtlSet1(recs);
    case TBL_BTLSET2:
        return BuildBtlSet2(recs);
    case TBL_FACELIST:
        return BuildNumbered(recs, kFace, 9999, 0);
    case TBL_TOWN:
        return BuildTown(recs);
    case TBL_QUEST0:
        // The three quest tables split the ids without overlap: 0 to 99, 100 to 149 and 150 to
        // 998.
        return BuildQuest(recs, 0, 99);
    case TBL_QUEST1:
        return BuildQuest(recs, 100, 149);
    case TBL_QUEST2:
        return BuildQuest(recs, 150, 998);
    case TBL_EXP:
        return BuildExp(recs);
    case TBL_STATUS:
        return BuildStatus(recs);
    case TBL_ORBTREE:
        o.maxId = 31;
        o.endEntry = true;
        return BuildIndexed(recs, kTree, o, PackTree);
    case TBL_SLTGET:
        o.maxId = 14;
        // Makes an entry for each id 0 to 14 even when the source leaves some out; those lead to
        // the default record.
        o.minCount = 15;
        return BuildIndexed(recs, kSltGet, o, PackSltGet);
    case TBL_QUARTZ:
        // The first quartz id takes index entry 0, so no room is spent on the ids below it.
        o.base = QUARTZ_BASE_ID;
        o.maxId = 1023;
        return BuildIndexed(recs, kQuartz, o);
    case TBL_COOK2:
        o.maxId = RECIPE_COUNT - 1;
        return BuildIndexed(recs, kCook2, o);
    case TBL_COOK:
        return BuildIndexed(recs, kCook, o);
    case TBL_MEMO:
    case TBL_MEMO1:
        return BuildIndexed(recs, kMemo, o);
    case TBL_BGMTBL: {
        Blob end = KeyRecord(16, 0, 4);
        for (Record& raw : recs) // number 0 would end the table
            if (raw.kind == "bgm") Rec(raw).Need("no", 1, UINT32_MAX);
        return BuildArray(recs, kBgm, &end, 199);
    }
    case TBL_MAGQRT: {
        Blob end = KeyRecord(sizeof(SMagQrtData), MAGQRT_END, 2);
        return BuildArray(recs, kMagQrt, &end, MAGQRT_MAX - 1);
    }
    case TBL_GETCRAFTTBL:
        o.maxId = CRAFTGET_MAX - 1;
        o.endEntry = true;
        return BuildIndexed(recs, kCraftGet, o, PackCraftGet);
    case TBL_BOOKLIST: {
        Blob end = KeyRecord(sizeof(SBookData), 0xFFFFFFFFu, 4);
        return BuildArray(recs, kBook, &end, 10000);
    }
    case TBL_SELIST:
        // The range 0 to 1499 and the fixed 1500 agree, so the table has the same size whatever
        // the source holds.
        return BuildNumbered(recs, kSe, 1499, 1500);
    case TBL_WORLDMAP: {
        Blob end = KeyRecord(12, 0xFFFFFFFFu, 4);
        return BuildArray(recs, kMarker, &end, 10000);
    }
    case TBL_CHAIN:
        return BuildChain(recs);
    case TBL_FISH:
        return BuildFish(recs);
    default:
        Fail(0, "no such table");
    }
}

// Opened in binary so the bytes arrive unchanged on every platform. ParseSource deals with '\r'
// itself.
bool ReadText(const std::string& path, std::string& out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    std::ostringstream s;
    s << f.rdbuf();
    out = s.str();
    return true;
}

} // namespace

// Turns the builders' exception into a return value. out is assigned only after a complete build,
// so a source error leaves it as it was. error may be null.
bool BuildTextTable(int table, const std::string& source, std::vector<uint8_t>& out,
                    std::string* error) {
    if (table < 0 || table >= TEXT_TABLE_COUNT) {
        if (error) *error = "no such table";
        return false;
    }
    try {
        // Not const, since reading a field marks it in its record.
        std::vector<Record> recs = ParseSource(source);
        out = Build(table, recs);
        return true;
    } catch (const BuildError& e) {
        if (error) *error = e.what;
        return false;
    }
}

bool BuildTextTableFile(int table, const std::string& path, std::vector<uint8_t>& out,
                        std::string* error) {
    std::string text;
    if (!ReadText(path, text)) {
        if (error) *error = "cannot read " + path;
        return false;
    }
    std::string why;
    if (BuildTextTable(table, text, out, &why)) return true;
    if (error) *error = path + ": " + why;
    return false;
}

// File names are the table names in lower case, which matters where the file system tells cases
// apart.
std::string TextTableSourcePath(const std::string& folder, int table) {
    std::string name = table >= 0 && table < TEXT_TABLE_COUNT ? g_TextTableInfo[table].name : "";
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return (std::filesystem::path(folder) / (name + ".txt")).string();
}

// Stops at the first table that fails. out then has its full length, but the tables from that one
// on are empty.
bool BuildTextTables(const std::string& folder, std::vector<std::vector<uint8_t>>& out,
                     std::string* error) {
    out.assign(TEXT_TABLE_COUNT, {});
    for (int t = 0; t < TEXT_TABLE_COUNT; ++t)
        if (!BuildTextTableFile(t, TextTableSourcePath(folder, t), out[t], error)) return false;
    return true;
}

// Ignores case, so the command line may name a table either way. Returns -1 when nothing matches.
int FindTextTable(const std::string& name) {
    for (int t = 0; t < TEXT_TABLE_COUNT; ++t)
        if (strcasecmp(name.c_str(), g_TextTableInfo[t].name) == 0) return t;
    return -1;
}

namespace {

// Exits with 2 for wrong arguments or an unknown table, and with 1 when building or writing fails.
int CmdTable(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: kt4tool table <TABLE> <source.txt> <out>\n");
        return 2;
    }
    int t = FindTextTable(argv[1]);
    if (t < 0) {
        std::fprintf(stderr, "kt4tool table: no table %s\n", argv[1]);
        return 2;
    }
    std::vector<uint8_t> img;
    std::string err;
    if (!BuildTextTableFile(t, argv[2], img, &err)) {
        std::fprintf(stderr, "kt4tool table: %s\n", err.c_str());
        return 1;
    }
    if (!WriteHostFile(argv[3], img)) {
        std::fprintf(stderr, "kt4tool table: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}

int CmdTables(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kt4tool tables <source dir> <out dir>\n");
        return 2;
    }
    std::vector<std::vector<uint8_t>> imgs;
    std::string err;
    // All tables are built before the folder is created, so an error in one source writes nothing.
    // A failed write later leaves the files before it in place.
    if (!BuildTextTables(argv[1], imgs, &err)) {
        std::fprintf(stderr, "kt4tool tables: %s\n", err.c_str());
        return 1;
    }
    std::error_code ec;
    // ec only keeps this call from throwing; a folder that could not be made shows up at the first
    // write.
    std::filesystem::create_directories(argv[2], ec);
    for (int t = 0; t < TEXT_TABLE_COUNT; ++t) {
        std::string path = (std::filesystem::path(argv[2]) / g_TextTableInfo[t].member).string();
        if (!WriteHostFile(path, imgs[t])) {
            std::fprintf(stderr, "kt4tool tables: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}

// The sound effects that the sample SELIST names: archive 0x3a, entries 0 on, stored plain.
constexpr int SAMPLE_SE_ARCHIVE = 0x3A;

// Adds the built tables and the sample effects to the sample archives. The tables are all built
// first, so a source error adds no member.
bool SampleTables(const SampleContext& ctx) {
    std::vector<std::vector<uint8_t>> imgs;
    std::string err;
    if (!BuildTextTables((std::filesystem::path(ctx.sourceDir) / "tables").string(), imgs, &err)) {
        std::fprintf(stderr, "kt4tool sample: %s\n", err.c_str());
        return false;
    }
    for (int t = 0; t < TEXT_TABLE_COUNT; ++t) {
        ArchiveMember m;
        m.name = g_TextTableInfo[t].member;
        m.data = imgs[t];
        m.store = MemberStore::Bytes; // the loader unpacks every table
        // The file id carries both the archive and the place in it, so each table lands where its
        // id points.
        AddSampleArchiveMember(FileIdArchive(g_TextTableInfo[t].fileId),
                               FileIdIndex(g_TextTableInfo[t].fileId), m);
    }
    std::vector<SampleSound> effects = SampleSoundEffects();
    for (size_t i = 0; i < effects.size(); ++i) {
        ArchiveMember m;
        m.name = effects[i].name;
        m.data = effects[i].bytes;
        m.store = MemberStore::Plain;
        // The effect's place in the list becomes its archive entry, so reordering
        // SampleSoundEffects changes which sound the sample SELIST plays.
        AddSampleArchiveMember(SAMPLE_SE_ARCHIVE, static_cast<int>(i), m);
    }
    return true;
}

} // namespace

KT4TOOL_COMMAND("table", "<TABLE> <source.txt> <out>   one text table from its source", CmdTable);
KT4TOOL_COMMAND("tables", "<source dir> <out dir>   the 28 text tables, unpacked", CmdTables);
KT4TOOL_SAMPLE_STEP("tables", 500, SampleTables);
