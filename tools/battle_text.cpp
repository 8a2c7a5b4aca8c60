/*
 * Turns the battle sources' text into records of named fields and hands their values out with type
 * and range checks. ParseBtText joins continued lines and splits each logical line into a kind and
 * its fields; numbers go through ParseBtNumber, quoted texts are converted to CP932. A caller then
 * fetches fields through the record's getters, which go through Find and so mark what they touch.
 * Unused gives a useful answer only after those getters have run, since it looks for a field still
 * unmarked.
 */
#include "tools/battle_text.h"

#include "platform/text_codec.h"
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

bool Fail(std::string* why, int line, const std::string& what) {
    if (why) *why = "line " + std::to_string(line) + ": " + what;
    return false;
}

// The cast keeps bytes above 0x7F from reaching isalnum as negative values, which it does not
// accept.
bool IsNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

} // namespace

bool ParseBtNumber(const std::string& s, int64_t* out) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    // Base 0 lets the prefix choose the base, so 0x10 is 16 and 010 is octal 8. The whole string
    // must be consumed: 12a fails, and out keeps its old value on failure.
    long long v = std::strtoll(s.c_str(), &end, 0);
    if (errno || !end || *end) {
        // hexadecimal above INT64_MAX is not needed; unsigned 32-bit values fit
        return false;
    }
    *out = v;
    return true;
}

// With a repeated name the first field is returned and marked; the later one stays unmarked and
// surfaces in Unused. The pointer refers into fields and holds until that vector changes.
const BtTextField* BtTextRecord::Find(const char* name) {
    for (BtTextField& f : fields)
        if (f.name == name) {
            f.used = true;
            return &f;
        }
    return nullptr;
}

bool BtTextRecord::Number(const char* name, int64_t lo, int64_t hi, int64_t def, int64_t* out,
                          std::string* why) {
    const BtTextField* f = Find(name);
    if (!f) {
        *out = def;
        return true;
    }
    // A list such as 1,2 is refused here, not cut to its first number.
    if (f->isText || f->numbers.size() != 1)
        return Fail(why, line, std::string(name) + ": a number");
    if (f->numbers[0] < lo || f->numbers[0] > hi)
        return Fail(why, line, std::string(name) + ": out of range");
    *out = f->numbers[0];
    return true;
}

bool BtTextRecord::Numbers(const char* name, size_t n, int64_t lo, int64_t hi, int64_t def,
                           std::vector<int64_t>* out, std::string* why) {
    const BtTextField* f = Find(name);
    // Filling first makes short lists legal: with n = 2 and def = 0, the value 7 gives 7, 0. More
    // than n numbers fail.
    out->assign(n, def);
    if (!f) return true;
    if (f->isText || f->numbers.size() > n)
        return Fail(why, line, std::string(name) + ": at most " + std::to_string(n) + " numbers");
    for (size_t i = 0; i < f->numbers.size(); ++i) {
        if (f->numbers[i] < lo || f->numbers[i] > hi)
            return Fail(why, line, std::string(name) + ": out of range");
        (*out)[i] = f->numbers[i];
    }
    return true;
}

bool BtTextRecord::Text(const char* name, std::string* out, std::string* why) {
    const BtTextField* f = Find(name);
    if (!f) {
        out->clear();
        return true;
    }
    if (!f->isText) return Fail(why, line, std::string(name) + ": a quoted text");
    *out = f->text;
    return true;
}

const BtTextField* BtTextRecord::Unused() const {
    for (const BtTextField& f : fields)
        if (!f.used) return &f;
    return nullptr;
}

bool ParseBtText(const std::string& source, std::vector<BtTextRecord>& out, std::string* why) {
    std::istringstream in(source);
    std::string raw, line;
    int lineNo = 0, startLine = 0;
    auto parseLine = [&](const std::string& s, int at) -> bool {
        size_t i = 0;
        auto skip = [&] {
            while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
                ++i;
        };
        auto name = [&] {
            size_t b = i;
            while (i < s.size() && IsNameChar(s[i]))
                ++i;
            return s.substr(b, i - b);
        };
        skip();
        if (i >= s.size() || s[i] == '#') return true;
        BtTextRecord r;
        r.line = at;
        r.kind = name();
        if (r.kind.empty()) return Fail(why, at, "expected a record kind");
        for (;;) {
            skip();
            if (i >= s.size() || s[i] == '#') break;
            BtTextField f;
            f.name = name();
            if (f.name.empty() || i >= s.size() || s[i] != '=')
                return Fail(why, at, "expected name=value");
            ++i;
            if (i < s.size() && s[i] == '"') {
                std::string utf8;
                ++i;
                for (;;) {
                    if (i >= s.size()) return Fail(why, at, "unterminated text");
                    char c = s[i++];
                    if (c == '"') break;
                    if (c != '\\') {
                        utf8 += c;
                        continue;
                    }
                    if (i >= s.size()) return Fail(why, at, "unterminated text");
                    char e = s[i++];
                    if (e == 'n')
                        utf8 += '\n';
                    else if (e == 'x' && i + 2 <= s.size()) {
                        // Escapes are resolved before Utf8ToCp932 runs, so this adds a byte to the
                        // UTF-8 text, not to the CP932 result.
                        utf8 += static_cast<char>(std::strtol(s.substr(i, 2).c_str(), nullptr, 16));
                        i += 2;
                    } else
                        utf8 += e;
                }
                f.isText = true;
                f.text = Utf8ToCp932(utf8);
            } else {
                size_t b = i;
                while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i])) &&
                       s[i] != '#')
                    ++i;
                std::string list = s.substr(b, i - b);
                std::stringstream ls(list);
                std::string item;
                while (std::getline(ls, item, ',')) {
                    int64_t v;
                    if (!ParseBtNumber(item, &v))
                        return Fail(why, at, f.name + ": bad number '" + item + "'");
                    f.numbers.push_back(v);
                }
                if (f.numbers.empty()) return Fail(why, at, f.name + ": no value");
            }
            r.fields.push_back(std::move(f));
        }
        out.push_back(std::move(r));
        return true;
    };
    while (std::getline(in, raw)) {
        ++lineNo;
        // line is empty only when no continuation is pending, so errors name the first physical
        // line of a joined one.
        if (line.empty()) startLine = lineNo;
        // The CR goes first, or a backslash ahead of it in a CRLF file would not count as a
        // continuation.
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        if (!raw.empty() && raw.back() == '\\') {
            raw.pop_back();
            // The space separates a word ending this line from one beginning the next, and keeps
            // line non-empty even after a lone backslash.
            line += raw + " ";
            continue;
        }
        line += raw;
        if (!parseLine(line, startLine)) return false;
        line.clear();
    }
    // A source ending in a backslash leaves a joined line that still has to be parsed.
    return line.empty() || parseLine(line, startLine);
}

bool ReadBtTextFile(const std::string& path, std::string* out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    std::ostringstream ss;
    ss << f.rdbuf();
    *out = ss.str();
    return true;
}
