/*
 * Reads and changes INI files by turning the text into a list of lines, each tagged as section
 * header, key or other, and searching that list. A read loads the image and looks up a value or
 * collects names; a write loads it, edits lines in memory, serializes them and replaces the file.
 * Between BeginProfileUpdate and EndProfileUpdate, calls naming the same file work on the image in
 * s_batch instead, so the gathered changes reach the disk in one write. Lines of no known form
 * stay in the list as text, which is how they survive a rewrite.
 */
#include "platform/profile.h"
#include "platform/atomic_file.h"
#include <cstring>

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b]))
        ++b;
    while (e > b && IsBlank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool SameName(const std::string& a, const char* b) {
    size_t n = strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// Null counts as having no line break, so Set can pass its optional key and value straight in.
bool HasLineBreak(const char* s) {
    return s && (strchr(s, '\n') || strchr(s, '\r'));
}

// The file's parsed form, or why it cannot be had.
enum ELoad { LOAD_OK, LOAD_MISSING, LOAD_FAILED };

// A missing file yields an empty image that a first write can build on. LOAD_FAILED leaves the
// image unparsed, so callers must not serialize it over the file.
ELoad LoadImage(const char* file, CProfileImage& image, std::string& hostPath) {
    if (!file || !GamePathToHostPath(file, hostPath)) return LOAD_FAILED;
    std::string text;
    switch (ReadWholeFile(hostPath.c_str(), text, PROFILE_MAX_FILE_SIZE)) {
    case READ_FILE_OK:
        image.Parse(text);
        return LOAD_OK;
    case READ_FILE_MISSING:
        image.Parse(std::string());
        return LOAD_MISSING;
    default:
        return LOAD_FAILED;
    }
}

// The batch of BeginProfileUpdate.
struct SBatch {
    bool active = false;
    // Set by each accepted write, even a removal that matched nothing.
    bool dirty = false;
    bool failed = false;
    std::string file; // the game path as given
    std::string hostPath;
    CProfileImage image;
} s_batch;

// Compares the game path byte for byte: another spelling of the same path misses the batch and
// goes to the disk.
bool InBatch(const char* file) {
    return s_batch.active && file && s_batch.file == file;
}

// Copies a zero-separated list the way the profile calls fill their buffers.
DWORD CopyList(const std::vector<std::string>& names, LPSTR out, DWORD size) {
    if (size == 0) return 0;
    if (size == 1) {
        out[0] = 0;
        return 0;
    }
    DWORD pos = 0;
    for (const std::string& n : names) {
        for (size_t i = 0; i <= n.size(); ++i) { // with the terminating zero
            // Two places stay reserved for the closing zeros. "a" and "bc" fill a 10-byte buffer
            // as a,0,b,c,0 plus a final zero and return 5; with 5 bytes the copy stops after a,0,b
            // and returns 3.
            if (pos >= size - 2) {
                out[size - 2] = 0;
                out[size - 1] = 0;
                return size - 2;
            }
            out[pos++] = i < n.size() ? n[i] : 0;
        }
    }
    out[pos] = 0;
    return pos;
}

} // namespace

CProfileImage::SLine CProfileImage::MakeLine(const std::string& text) {
    SLine line{text, LINE_OTHER, std::string()};
    std::string t = Trim(text);
    if (t.empty() || t[0] == ';') return line;
    if (t[0] == '[') {
        size_t close = t.find(']');
        line.kind = LINE_SECTION;
        // An unclosed header takes the rest of the line as its name; text after the bracket is
        // ignored. For "[ Video ]" close is 8, so 7 characters are cut out and trimmed to "Video".
        line.name = Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
        return line;
    }
    const size_t eq = t.find('=');
    if (eq == std::string::npos) return line; // no "=": not a key, reads give the default
    line.kind = LINE_KEY;
    line.name = Trim(t.substr(0, eq));
    return line;
}

void CProfileImage::Parse(const std::string& text) {
    m_lines.clear();
    m_bom.clear();
    m_bLf = false;
    size_t pos = 0;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        m_bom = text.substr(0, 3);
        pos = 3;
    }
    bool firstEnd = true;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        size_t end = nl == std::string::npos ? text.size() : nl;
        size_t lineEnd = end;
        if (lineEnd > pos && text[lineEnd - 1] == '\r') --lineEnd;
        // The first line end alone decides the style for the whole file, so a file with mixed ends
        // comes out uniform after a rewrite.
        if (nl != std::string::npos && firstEnd) {
            m_bLf = lineEnd == end;
            firstEnd = false;
        }
        m_lines.push_back(MakeLine(text.substr(pos, lineEnd - pos)));
        pos = nl == std::string::npos ? text.size() : nl + 1;
    }
}

// Each line gets an end, so a last line that had none gains one.
std::string CProfileImage::Serialize() const {
    std::string out = m_bom;
    const char* eol = m_bLf ? "\n" : "\r\n";
    for (const SLine& l : m_lines) {
        out += l.text;
        out += eol;
    }
    return out;
}

int CProfileImage::FindSection(const char* section, int from) const {
    for (int i = from; i < (int)m_lines.size(); ++i)
        if (m_lines[i].kind == LINE_SECTION && SameName(m_lines[i].name, section)) return i;
    return -1;
}

int CProfileImage::SectionEnd(int header) const {
    int i = header + 1;
    while (i < (int)m_lines.size() && m_lines[i].kind != LINE_SECTION)
        ++i;
    return i;
}

// A section may occur several times; its copies are searched in file order, and the first matching
// key wins.
int CProfileImage::FindKey(const char* section, const char* key) const {
    for (int s = FindSection(section, 0); s >= 0; s = FindSection(section, s + 1)) {
        int end = SectionEnd(s);
        for (int i = s + 1; i < end; ++i)
            if (m_lines[i].kind == LINE_KEY && SameName(m_lines[i].name, key)) return i;
    }
    return -1;
}

bool CProfileImage::Get(const char* section, const char* key, std::string& value) const {
    int i = FindKey(section, key);
    if (i < 0) return false;
    const std::string& t = m_lines[i].text;
    value = Trim(t.substr(t.find('=') + 1));
    // Needs two characters so that a lone quote is kept. One pair is removed and nothing is
    // trimmed after it, so blanks inside quotes survive.
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
        value = value.substr(1, value.size() - 2);
    return true;
}

std::vector<std::string> CProfileImage::SectionNames() const {
    std::vector<std::string> names;
    for (const SLine& l : m_lines)
        if (l.kind == LINE_SECTION) names.push_back(l.name);
    return names;
}

std::vector<std::string> CProfileImage::KeyNames(const char* section) const {
    std::vector<std::string> names;
    for (int s = FindSection(section, 0); s >= 0; s = FindSection(section, s + 1)) {
        int end = SectionEnd(s);
        for (int i = s + 1; i < end; ++i)
            if (m_lines[i].kind == LINE_KEY) names.push_back(m_lines[i].name);
    }
    return names;
}

// Checks all names before touching m_lines, so a refused call leaves the image as it was. A "]" in
// the section or "=" in the key would end the name early when the line is parsed again.
bool CProfileImage::Set(const char* section, const char* key, const char* value) {
    if (!section || HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) return false;
    if (strchr(section, ']') || (key && strchr(key, '='))) return false;
    std::string sec = Trim(section), k = key ? Trim(key) : std::string();
    if (sec.empty() || (key && k.empty())) return false;
    if (!key) { // remove every copy of the section
        // After the erase, index s holds the line that followed the section, possibly another
        // copy's header, so the search resumes at s and not s + 1.
        for (int s = FindSection(sec.c_str(), 0); s >= 0; s = FindSection(sec.c_str(), s))
            m_lines.erase(m_lines.begin() + s, m_lines.begin() + SectionEnd(s));
        return true;
    }
    if (!value) { // remove every copy of the key
        for (int i = FindKey(sec.c_str(), k.c_str()); i >= 0; i = FindKey(sec.c_str(), k.c_str()))
            m_lines.erase(m_lines.begin() + i);
        return true;
    }
    int i = FindKey(sec.c_str(), k.c_str());
    if (i >= 0) {
        SLine& l = m_lines[i];
        // The text is rebuilt from the name, so blanks around the old "=" and quotes around the
        // old value go. The kind and name stay valid because the key is the same.
        l.text = l.name + "=" + value; // keeps the spelling of the name found
        return true;
    }
    SLine line{k + "=" + value, LINE_KEY, k};
    int s = FindSection(sec.c_str(), 0);
    if (s < 0) {
        m_lines.push_back(SLine{"[" + sec + "]", LINE_SECTION, sec});
        m_lines.push_back(line);
        return true;
    }
    // Puts a new key before the blank lines that separate sections. With the header at 0, a key at
    // 1, a blank at 2 and the next header at 3, at goes from 3 to 2.
    int at = SectionEnd(s);
    while (at > s + 1 && Trim(m_lines[at - 1].text).empty()) // after the last filled line
        --at;
    m_lines.insert(m_lines.begin() + at, line);
    return true;
}

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR def, LPSTR out, DWORD size,
                               LPCSTR file) {
    if (!out || size == 0) return 0;
    CProfileImage local;
    const CProfileImage* image = &local;
    if (InBatch(file)) {
        image = &s_batch.image;
    } else {
        std::string host;
        // An unreadable file acts like an empty one here: reads fall back to the default and lists
        // come out empty.
        if (LoadImage(file, local, host) == LOAD_FAILED) local.Parse(std::string());
    }
    if (!section) return CopyList(image->SectionNames(), out, size);
    if (!key) return CopyList(image->KeyNames(section), out, size);
    std::string value;
    if (!image->Get(section, key, value)) {
        value = def ? def : "";
        while (!value.empty() && IsBlank(value.back()))
            value.pop_back();
    }
    size_t n = value.size() < size - 1 ? value.size() : size - 1;
    memcpy(out, value.data(), n);
    out[n] = 0;
    return (DWORD)n;
}

// Parses an optional sign and then digits up to the first other character: "12px" gives 12 and
// "abc" gives 0. The default is used just for a missing or empty value, not for text without
// digits.
UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT def, LPCSTR file) {
    if (!section || !key) return (UINT)def;
    char buf[64];
    // A long value only needs its leading digits; the cut keeps them.
    DWORD n = GetPrivateProfileStringA(section, key, "", buf, sizeof(buf), file);
    if (n == 0) return (UINT)def;
    const char* p = buf;
    bool neg = false;
    if (*p == '-' || *p == '+') neg = *p++ == '-';
    UINT v = 0;
    while (*p >= '0' && *p <= '9')
        v = v * 10u + UINT(*p++ - '0');
    // Unsigned arithmetic wraps, so "-5" returns 4294967291, which reads as -5 once cast to INT.
    return neg ? 0u - v : v;
}

BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) {
    if (!section) return FALSE;
    if (InBatch(file)) {
        if (!s_batch.image.Set(section, key, value)) {
            s_batch.failed = true;
            return FALSE;
        }
        s_batch.dirty = true;
        return TRUE;
    }
    CProfileImage image;
    std::string host;
    // Going on after a failed load would replace the existing file with this one key.
    if (LoadImage(file, image, host) == LOAD_FAILED) return FALSE;
    if (!image.Set(section, key, value)) return FALSE;
    std::string text = image.Serialize();
    return WriteFileAtomic(host.c_str(), text.data(), text.size()) ? TRUE : FALSE;
}

BOOL BeginProfileUpdate(LPCSTR file) {
    // There is one batch at a time; opening another first writes out the one still open.
    if (s_batch.active) EndProfileUpdate();
    s_batch = SBatch();
    if (!file) return FALSE;
    if (LoadImage(file, s_batch.image, s_batch.hostPath) == LOAD_FAILED) return FALSE;
    // Set only after the load succeeded, so that after a failure InBatch stays false.
    s_batch.active = true;
    s_batch.file = file;
    return TRUE;
}

BOOL EndProfileUpdate() {
    if (!s_batch.active) return FALSE;
    bool ok = !s_batch.failed;
    if (s_batch.dirty) {
        std::string text = s_batch.image.Serialize();
        // The write stands before "&& ok" so that it still runs when an earlier gathered write was
        // refused; the accepted changes are saved and the result is FALSE.
        ok = WriteFileAtomic(s_batch.hostPath.c_str(), text.data(), text.size()) && ok;
    }
    s_batch = SBatch();
    return ok ? TRUE : FALSE;
}
