// DirectX File: .x files (text and binary forms, plain or MSZIP-compressed: "txt", "bin", "tzip",
// "bzip") read into a tree of data objects, each object's data packed as its standard template
// lays it out (templates declared in the file are skipped, objects of other templates are kept
// with their children for the callers to pass over), and the D3DX loader of a Mesh object with its
// normals, texture coordinates, vertex colours, materials and skin weights. Every count is checked
// against the values the object holds; a bad file is refused.
#include "platform/d3dx8.h"
#include "platform/d3dx8_mesh_internal.h"
#include "platform/files.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <strings.h>
#include <vector>
#include <zlib.h>

// These GUIDs are told apart by address. TemplateId returns a pointer to one of them, and PackNode
// and WalkMeshes compare that pointer without looking at the contents, so a copy of a GUID would
// not match.
const GUID TID_D3DRMFrame = {1, 0, 0, {0}}, TID_D3DRMFrameTransformMatrix = {2, 0, 0, {0}},
           TID_D3DRMMesh = {3, 0, 0, {0}}, TID_D3DRMAnimationSet = {4, 0, 0, {0}},
           TID_D3DRMAnimation = {5, 0, 0, {0}}, TID_D3DRMAnimationKey = {6, 0, 0, {0}},
           TID_D3DRMMaterial = {7, 0, 0, {0}}, TID_D3DRMMeshMaterialList = {8, 0, 0, {0}},
           TID_D3DRMMeshNormals = {9, 0, 0, {0}}, TID_D3DRMMeshTextureCoords = {10, 0, 0, {0}},
           TID_D3DRMMeshVertexColors = {11, 0, 0, {0}}, TID_D3DRMTextureFilename = {12, 0, 0, {0}},
           TID_D3DRMAnimationOptions = {13, 0, 0, {0}}, TID_DXSkinWeights = {14, 0, 0, {0}},
           TID_DXSkinMeshHeader = {15, 0, 0, {0}}, TID_D3DRMUnknown = {16, 0, 0, {0}};
const GUID IID_IDirectXFileData = {0x3d82ab44, 0x62da, 0x11cf, {0}},
           IID_IDirectXFileDataReference = {0x3d82ab45, 0x62da, 0x11cf, {0}};
const char D3DRM_XTEMPLATES[] = "";

namespace {

// Bounds both the file as read from disk and the size a compressed file may claim for its unpacked
// form: 64 * 1048576 = 67108864 bytes.
constexpr size_t XFILE_LIMIT = 64u << 20;
// Bounds the recursion of ParseObject, and with it that of XFileScope::Index over the finished
// tree. A top object has depth 0, so an object 64 levels below it is still read and one at 65 is
// refused.
constexpr int XFILE_MAX_DEPTH = 64;

// One value of an object, with isString telling which of the other two fields counts. A double
// holds every 32-bit integer exactly, so counts and indices lose nothing here.
struct XValue {
    bool isString;
    double number;
    std::string text;
};

// One data object as parsed. The values form one flat list without the separators, so the shape of
// the data comes back only by reading the counts inside it. For child A, reference B, child C,
// order is 0, -1, 1.
struct XNode {
    std::string templ, name;
    std::vector<XValue> values;
    std::vector<std::shared_ptr<XNode>> children; // data objects
    std::vector<std::string> refs;                // references, in order among children
    std::vector<int> order;                       // >= 0 child index, < 0: -(ref index) - 1
};

// The template names that have a GUID of their own. A name missing here still parses, but gets
// TID_D3DRMUnknown.
const struct {
    const char* name;
    const GUID* id;
} kTemplates[] = {
    {"Frame", &TID_D3DRMFrame},
    {"FrameTransformMatrix", &TID_D3DRMFrameTransformMatrix},
    {"Mesh", &TID_D3DRMMesh},
    {"AnimationSet", &TID_D3DRMAnimationSet},
    {"Animation", &TID_D3DRMAnimation},
    {"AnimationKey", &TID_D3DRMAnimationKey},
    {"Material", &TID_D3DRMMaterial},
    {"MeshMaterialList", &TID_D3DRMMeshMaterialList},
    {"MeshNormals", &TID_D3DRMMeshNormals},
    {"MeshTextureCoords", &TID_D3DRMMeshTextureCoords},
    {"MeshVertexColors", &TID_D3DRMMeshVertexColors},
    {"TextureFilename", &TID_D3DRMTextureFilename},
    {"AnimationOptions", &TID_D3DRMAnimationOptions},
    {"SkinWeights", &TID_DXSkinWeights},
    {"XSkinMeshHeader", &TID_DXSkinMeshHeader},
};

// Exporters differ in the case of a few names ("TextureFileName"): matched without it.
const GUID* TemplateId(const std::string& t) {
    for (const auto& k : kTemplates)
        if (!strcasecmp(t.c_str(), k.name)) return k.id;
    // Not an error: PackNode packs no bytes for this id and WalkMeshes passes the object over.
    return &TID_D3DRMUnknown;
}

// Ignores case as TemplateId does, so the mesh loader and GetType agree on what an object is.
bool IsTempl(const XNode& n, const char* name) {
    return !strcasecmp(n.templ.c_str(), name);
}

std::string g_xfileError; // why the last parse or mesh load failed

// Stores the reason for GetXFileError and hands the code back, so a failing path can do both in
// one return statement.
HRESULT XFail(HRESULT hr, std::string why) {
    g_xfileError = std::move(why);
    return hr;
}

// ---------------------------------------------------------------------------------------------
// Text form

// Tokens of either form: the text form's words, numbers, strings and braces, or the binary
// form's tokens (names, strings, integer and float lists, braces) read into the same kinds.
class TextParser {
  public:
    // The parser reads straight from the caller's bytes, which must stay in place until Parse
    // returns. floatSize matters only for float lists of the binary form.
    TextParser(const char* p, const char* end, bool binary = false, int floatSize = 4)
        : m_p(p), m_end(end), m_binary(binary), m_floatSize(floatSize) {}
    // Reads top-level objects until the input ends. Each must begin with a name, so a stray number
    // or brace between objects fails the whole file. Objects read before the error stay in top,
    // and the caller drops them.
    bool Parse(std::vector<std::shared_ptr<XNode>>& top) {
        for (;;) {
            Token t = Next();
            if (t.kind == END) return true;
            if (t.kind != IDENT) return Error("a data object or template expected");
            if (t.text == "template") {
                // Binary template members arrive as ordinary tokens, so counting brace tokens is
                // enough. In the text form Scan has no token for '[' and would answer BAD, so the
                // declaration is skipped by characters instead.
                if (!(m_binary ? SkipBlock() : SkipTextTemplate()))
                    return Error("a template declaration does not end");
                continue;
            }
            auto node = std::make_shared<XNode>();
            if (!ParseObject(*node, t.text, 0))
                return Error("the data object '" + t.text + "' is damaged");
            top.push_back(node);
        }
    }
    // Where the first error was met: "line N" of the text form, "byte N" of the binary form.
    std::string m_error;

  private:
    enum Kind { END, IDENT, NUMBER, STRING, OPEN, CLOSE, BAD };
    struct Token {
        Kind kind;
        std::string text;
        double number = 0;
    };
    // The read position. In the binary form it already stands behind a number list while that
    // list's entries are still being handed out through m_list.
    const char* m_p;
    const char* m_end;
    bool m_binary;
    int m_floatSize;
    bool m_peeked = false;
    Token m_peek;
    // Numbers of a binary list still to hand out.
    const char* m_list = nullptr;
    // While this is not zero, ScanBinary serves numbers from m_list and leaves m_p alone.
    uint32_t m_listLeft = 0;
    bool m_listFloat = false;

    // Takes its value from m_p, which the constructor sets first because it is declared earlier.
    // Declared above m_p, it would copy an unset pointer.
    const char* m_begin = m_p;
    // Keeps the first message only and returns false, so Parse can return its result directly. The
    // position is where scanning stopped, which is just after the token that was refused.
    bool Error(const std::string& what) {
        if (!m_error.empty()) return false;
        if (m_binary) {
            // The body starts after the 16-byte header, so 16 is added to give an offset in the
            // file: 4 bytes into the body reads "byte 20". For a compressed file the offset counts
            // in the unpacked form.
            m_error = "byte " + std::to_string(m_p - m_begin + 16) + ": " + what;
        } else {
            int line = 1; // the header line ends in the body
            for (const char* c = m_begin; c < m_p && c < m_end; ++c)
                line += *c == '\n';
            m_error = "line " + std::to_string(line) + ": " + what;
        }
        return false;
    }
    // A template declaration of the text form: its members, arrays ("[nVertices]"),
    // restrictions ("[...]", "[Material <GUID>]") and GUID are not data; skipped to the brace
    // that closes it.
    bool SkipTextTemplate() {
        // The template's name, and anything else before the first brace, is passed over unread.
        while (m_p < m_end && *m_p != '{')
            ++m_p;
        // For "{ a { } }" the depth runs 1, 2, 1, 0, and the skip ends just behind the last brace.
        // Input that ends earlier gives false.
        int depth = 0;
        for (; m_p < m_end; ++m_p) {
            if (*m_p == '{') ++depth;
            if (*m_p == '}' && --depth == 0) {
                ++m_p;
                return true;
            }
            // Braces inside a comment must not be counted. The inner loop stops on the last
            // character before the line break, because the outer loop's own step then moves on to
            // the break.
            if (*m_p == '#' || (*m_p == '/' && m_p + 1 < m_end && m_p[1] == '/'))
                while (m_p + 1 < m_end && m_p[1] != '\n')
                    ++m_p;
        }
        return false;
    }

    // Takes all n bytes or none, and does not move m_p when too few are left. The copy makes
    // unaligned fields readable; numbers are taken in the host's byte order.
    bool Take(void* out, size_t n) {
        if ((size_t)(m_end - m_p) < n) return false;
        std::memcpy(out, m_p, n);
        m_p += n;
        return true;
    }
    // Turns a number list into one NUMBER token per call, so ParseObject sees the same stream as
    // from the text form.
    Token ScanBinary() {
        // No bounds test is needed per entry: the whole list was checked against the end of the
        // input when its token was read.
        if (m_listLeft) {
            --m_listLeft;
            double v;
            if (!m_listFloat) {
                // List integers are unsigned, so four bytes of 0xFF come out as 4294967295 and not
                // as -1.
                uint32_t d;
                std::memcpy(&d, m_list, 4);
                m_list += 4;
                v = d;
            } else if (m_floatSize == 8) {
                std::memcpy(&v, m_list, 8);
                m_list += 8;
            } else {
                float f;
                std::memcpy(&f, m_list, 4);
                m_list += 4;
                v = f;
            }
            return {NUMBER, {}, v};
        }
        for (;;) {
            uint16_t type;
            // Input may end only between tokens. A single byte left over is BAD, so a file cut
            // inside a token is not taken as complete.
            if (m_p >= m_end) return {END, {}};
            if (!Take(&type, 2)) return {BAD, {}};
            uint32_t n = 0;
            switch (type) {
            case 1:   // name
            case 2: { // string, then its separator token
                // The length is tested against what is left after the length field itself, before
                // any character is read.
                if (!Take(&n, 4) || n > (size_t)(m_end - m_p)) return {BAD, {}};
                std::string text(m_p, n);
                m_p += n;
                if (type == 2) {
                    // The separator has to be present, but its value is not looked at.
                    uint16_t sep;
                    if (!Take(&sep, 2)) return {BAD, {}};
                }
                return {type == 1 ? IDENT : STRING, text};
            }
            case 3: // integer
                if (!Take(&n, 4)) return {BAD, {}};
                return {NUMBER, {}, (double)n};
            case 5: // GUID
                // Stepping over the GUID makes a reference with a name and a GUID look the same as
                // one with only the name.
                if ((size_t)(m_end - m_p) < 16) return {BAD, {}};
                m_p += 16;
                continue;
            case 6:   // integer list
            case 7: { // float list
                const size_t each = type == 6 ? 4 : (size_t)m_floatSize;
                // The product is formed in 64 bits, as a large n times 4 or 8 could wrap in 32
                // bits and pass the test.
                if (!Take(&n, 4) || (uint64_t)n * each > (size_t)(m_end - m_p)) return {BAD, {}};
                m_list = m_p;
                // m_p jumps behind the whole list now, so the next real token is found there once
                // m_listLeft has run down to zero.
                m_p += (size_t)n * each;
                m_listLeft = n;
                m_listFloat = type == 7;
                // An empty list gives no token, so the loop goes on to the next one. Looping here
                // also keeps a long run of empty lists from nesting calls.
                if (!n) continue;
                // Goes only one call deep: m_listLeft is not zero now, so the call returns the
                // first entry at once.
                return ScanBinary();
            }
            case 10:
                return {OPEN, {}};
            case 11:
                return {CLOSE, {}};
            case 31:
                return {IDENT, "template"};
            default:
                // Codes in these two ranges are passed over as bare two-byte tokens. Any other
                // code not handled above ends the parse, since the length of its data would be
                // unknown.
                if ((type >= 12 && type <= 20) || (type >= 40 && type <= 53)) continue;
                return {BAD, {}};
            }
        }
    }

    Token Scan() {
        if (m_binary) return ScanBinary();
        for (;;) {
            // Commas and semicolons count as blanks, so "1;2;3;;" is just three numbers. How they
            // group follows from the counts in the data.
            while (m_p < m_end && (std::isspace((unsigned char)*m_p) || *m_p == ',' || *m_p == ';'))
                ++m_p;
            // After a comment the loop starts again, because blanks and further comments may
            // follow in any order.
            if (m_p < m_end && (*m_p == '#' || (*m_p == '/' && m_p + 1 < m_end && m_p[1] == '/'))) {
                while (m_p < m_end && *m_p != '\n')
                    ++m_p;
                continue;
            }
            break;
        }
        if (m_p >= m_end) return {END, {}};
        char c = *m_p;
        if (c == '{') return ++m_p, Token{OPEN, {}};
        if (c == '}') return ++m_p, Token{CLOSE, {}};
        if (c == '"') {
            // A string runs to the next quote with no escapes, so backslashes in a path stay as
            // written. Without a closing quote the token is BAD.
            const char* s = ++m_p;
            while (m_p < m_end && *m_p != '"')
                ++m_p;
            if (m_p >= m_end) return {BAD, {}};
            Token t{STRING, std::string(s, m_p)};
            ++m_p;
            return t;
        }
        if (c == '<') { // a template GUID: skipped
            while (m_p < m_end && *m_p != '>')
                ++m_p;
            if (m_p < m_end) ++m_p;
            return Scan();
        }
        if (c == '-' || c == '+' || c == '.' || std::isdigit((unsigned char)c)) {
            const char* s = m_p;
            // Collects more than a number can hold, so that the whole word is judged at once.
            // "1e-5" is one run and strtod consumes it all; "01_Bone" stops strtod at the
            // underscore.
            while (m_p < m_end && (std::isalnum((unsigned char)*m_p) || *m_p == '.' ||
                                   *m_p == '-' || *m_p == '+' || *m_p == '_'))
                ++m_p;
            std::string text(s, m_p);
            char* stop = nullptr;
            double v = std::strtod(text.c_str(), &stop);
            if (stop && !*stop && !text.empty()) return {NUMBER, {}, v};
            // Exporters write names that begin with a digit ("01_Bone", "3DSMesh-1").
            if (std::isalnum((unsigned char)c)) return {IDENT, text};
            // A word that starts with a sign or a dot but is not a number, such as "-x" or a lone
            // ".", cannot be a name either.
            return {BAD, {}};
        }
        // A name starts with a letter or underscore, but may go on with digits, '-' and '.', so
        // "Mesh-1.a" is one token.
        if (std::isalpha((unsigned char)c) || c == '_') {
            const char* s = m_p;
            while (m_p < m_end &&
                   (std::isalnum((unsigned char)*m_p) || *m_p == '_' || *m_p == '-' || *m_p == '.'))
                ++m_p;
            return {IDENT, std::string(s, m_p)};
        }
        return {BAD, {}};
    }
    Token Next() {
        if (m_peeked) {
            m_peeked = false;
            return m_peek;
        }
        return Scan();
    }
    Token& Peek() {
        if (!m_peeked) m_peek = Scan(), m_peeked = true;
        return m_peek;
    }
    // Runs to the brace that closes the first one opened; tokens before that brace, such as the
    // template's name, are ignored. Damage or the end of input on the way gives false.
    bool SkipBlock() {
        int depth = 0;
        for (;;) {
            Token t = Next();
            if (t.kind == END || t.kind == BAD) return false;
            if (t.kind == OPEN) ++depth;
            if (t.kind == CLOSE && --depth == 0) return true;
        }
    }
    // After the template name: [name] { values, children, references }.
    bool ParseObject(XNode& n, const std::string& templ, int depth) {
        if (depth > XFILE_MAX_DEPTH) return false;
        n.templ = templ;
        Token t = Next();
        // The name is optional; an object without one keeps an empty name, which XFileScope::Index
        // leaves out of the map.
        if (t.kind == IDENT) {
            n.name = t.text;
            t = Next();
        }
        if (t.kind != OPEN) return false;
        for (;;) {
            t = Next();
            switch (t.kind) {
            case NUMBER:
                // Numbers and strings share one list in file order. Values that follow a nested
                // object are simply appended to those before it.
                n.values.push_back({false, t.number, {}});
                break;
            case STRING:
                n.values.push_back({true, 0, t.text});
                break;
            case OPEN: { // a reference { name }, { name <GUID> } or { <GUID> } (the GUID is
                         // skipped)
                Token r = Next();
                if (r.kind == CLOSE) {
                    // The "- 1" keeps reference 0 apart from child 0: references 0, 1, 2 are
                    // stored as -1, -2, -3. The index is the size before the push below, so the
                    // two lines must stay in this order. The empty name resolves to nothing but
                    // keeps its place.
                    n.order.push_back(-(int)n.refs.size() - 1);
                    n.refs.push_back(std::string());
                    break;
                }
                if (r.kind != IDENT) return false;
                // Exactly one name may stand between the braces, since any GUID was already
                // dropped by the scanner.
                if (Next().kind != CLOSE) return false;
                n.order.push_back(-(int)n.refs.size() - 1);
                n.refs.push_back(r.text);
                break;
            }
            // A name inside an object is the template name of a nested object, which reads its own
            // braces before this loop continues.
            case IDENT: {
                auto child = std::make_shared<XNode>();
                if (!ParseObject(*child, t.text, depth + 1)) return false;
                n.order.push_back((int)n.children.size());
                n.children.push_back(child);
                break;
            }
            case CLOSE:
                return true;
            // END lands here as well as BAD, so a file that stops inside an object is refused and
            // not kept half read.
            default:
                return false;
            }
        }
    }
};

// ---------------------------------------------------------------------------------------------
// Packing an object's values into its template's layout

class Packer {
  public:
    // Keeps a reference, so the node must outlive the packer. The methods below take values
    // strictly in order and append their bytes to out; after a false, out may hold part of the
    // data.
    explicit Packer(const XNode& n) : m_n(n) {}
    bool Dword(std::vector<BYTE>& out, DWORD* v = nullptr) {
        if (m_i >= m_n.values.size() || m_n.values[m_i].isString) return false;
        double d = m_n.values[m_i++].number;
        // Written as a negated range so that NaN, which fails every comparison, is refused along
        // with negative and oversized numbers. A fraction is cut off: 3.7 packs as 3.
        if (!(d >= 0 && d <= 4294967295.0)) return false;
        DWORD x = (DWORD)d;
        Put(out, &x, 4);
        if (v) *v = x;
        return true;
    }
    bool Word(std::vector<BYTE>& out) {
        if (m_i >= m_n.values.size() || m_n.values[m_i].isString) return false;
        double d = m_n.values[m_i++].number;
        if (!(d >= 0 && d <= 65535.0)) return false;
        uint16_t x = (uint16_t)d;
        Put(out, &x, 2);
        return true;
    }
    // Takes the number as written, whether the file spelled it as an integer or not, and narrows
    // it to 32 bits. This holds for 64-bit float files too, so the packed layout does not depend
    // on the file's float size.
    bool Float(std::vector<BYTE>& out, int n = 1) {
        for (int k = 0; k < n; ++k) {
            if (m_i >= m_n.values.size() || m_n.values[m_i].isString) return false;
            float x = (float)m_n.values[m_i++].number;
            Put(out, &x, 4);
        }
        return true;
    }
    // Leaves room for a pointer and notes its offset; the text goes to strings. The pointer cannot
    // be filled in yet, because strings may still grow and move its elements. The n-th slot
    // belongs to the n-th string.
    bool String(std::vector<BYTE>& out, std::vector<std::string>& strings) {
        if (m_i >= m_n.values.size() || !m_n.values[m_i].isString) return false;
        strings.push_back(m_n.values[m_i++].text);
        size_t at = out.size();
        out.resize(at + sizeof(char*));
        m_stringSlots.push_back(at);
        return true;
    }
    // A count that must leave room for `each` values per entry.
    bool Count(DWORD n, size_t each) const {
        // Stops a false count before a loop or a cast relies on it. With 10 values left and 3 per
        // entry, a count of 3 needs 9 and passes, while 4 needs 12 and fails. The min keeps the
        // subtraction from going below zero.
        return each == 0 ||
               (uint64_t)n * each <= m_n.values.size() - std::min(m_i, m_n.values.size());
    }
    std::vector<size_t> m_stringSlots;

  private:
    // Bytes follow each other with no padding, so three Words take 6 bytes.
    static void Put(std::vector<BYTE>& out, const void* p, size_t n) {
        const BYTE* b = (const BYTE*)p;
        out.insert(out.end(), b, b + n);
    }
    const XNode& m_n;
    size_t m_i = 0;
};

// Packs the face count, then for each face its corner count and indices. A face takes at least 4
// values, its count and three corners, which is what the first check asks for. Indices are not
// compared with the vertex count here; ReadFaces does that for the mesh loader.
bool PackFaces(Packer& p, std::vector<BYTE>& out) {
    DWORD n;
    if (!p.Dword(out, &n) || !p.Count(n, 4)) return false;
    for (DWORD f = 0; f < n; ++f) {
        DWORD c;
        if (!p.Dword(out, &c) || !p.Count(c, 1)) return false;
        for (DWORD k = 0; k < c; ++k)
            if (!p.Dword(out)) return false;
    }
    return true;
}

// Picks the layout by the address TemplateId returns. Each && chain stops at the first value that
// is missing or of the wrong kind, while surplus values are ignored. A template without a branch,
// such as Frame, succeeds with no bytes, as its content lies in its children.
bool PackNode(const XNode& n, std::vector<BYTE>& out, std::vector<std::string>& strings,
              std::vector<size_t>& slots) {
    Packer p(n);
    const GUID* id = TemplateId(n.templ);
    bool ok = true;
    DWORD c = 0;
    if (id == &TID_D3DRMFrameTransformMatrix) {
        ok = p.Float(out, 16);
    } else if (id == &TID_D3DRMMesh || id == &TID_D3DRMMeshNormals) {
        // A mesh of three vertices and one triangle packs to 4 + 36 + 4 + 16 = 60 bytes. Count
        // must come before Float, as it bounds c before c * 3 is passed as an int.
        ok = p.Dword(out, &c) && p.Count(c, 3) && p.Float(out, (int)c * 3) && PackFaces(p, out);
    } else if (id == &TID_D3DRMMeshTextureCoords) {
        ok = p.Dword(out, &c) && p.Count(c, 2) && p.Float(out, (int)c * 2);
    } else if (id == &TID_D3DRMMeshVertexColors) {
        // Each entry takes five values, an index and four floats, and packs to 20 bytes.
        ok = p.Dword(out, &c) && p.Count(c, 5);
        for (DWORD i = 0; ok && i < c; ++i)
            ok = p.Dword(out) && p.Float(out, 4);
    } else if (id == &TID_D3DRMMeshMaterialList) {
        // The first number counts the materials, which are child objects or references, so no
        // values are demanded for it. The second counts the indices that follow.
        ok = p.Dword(out) && p.Dword(out, &c) && p.Count(c, 1);
        for (DWORD i = 0; ok && i < c; ++i)
            ok = p.Dword(out);
    } else if (id == &TID_D3DRMMaterial) {
        ok = p.Float(out, 4 + 1 + 3 + 3);
    } else if (id == &TID_D3DRMTextureFilename) {
        ok = p.String(out, strings);
    } else if (id == &TID_DXSkinMeshHeader) {
        ok = p.Word(out) && p.Word(out) && p.Word(out);
    } else if (id == &TID_DXSkinWeights) {
        // Packs the string slot, the count, c indices, c floats and a 16-float matrix. Each entry
        // needs one index and one float, hence Count(c, 2).
        ok = p.String(out, strings) && p.Dword(out, &c) && p.Count(c, 2);
        for (DWORD i = 0; ok && i < c; ++i)
            ok = p.Dword(out);
        ok = ok && p.Float(out, (int)c) && p.Float(out, 16);
    } else if (id == &TID_D3DRMAnimationKey) {
        // Every key brings its own float count, so the keys can differ in size. Count(c, 2) asks
        // for the two integers each key has at least, and Float checks the rest as it reads.
        ok = p.Dword(out) && p.Dword(out, &c) && p.Count(c, 2);
        for (DWORD i = 0; ok && i < c; ++i) {
            DWORD nv = 0;
            ok = p.Dword(out) && p.Dword(out, &nv) && nv <= 16 && p.Float(out, (int)nv);
        }
    } else if (id == &TID_D3DRMAnimationOptions) {
        ok = p.Dword(out) && p.Dword(out);
    }
    slots = p.m_stringSlots;
    return ok;
}

// ---------------------------------------------------------------------------------------------
// The objects

class CXData;

// A file object of interface I, deleted at its last release. QueryInterface answers iid with the
// object itself; an object given no iid answers nothing.
template <class I> class CXObject : public I {
  public:
    // A new object starts with one reference, which belongs to whoever asked for it; the creating
    // functions therefore hand it out without AddRef.
    explicit CXObject(const IID* iid = nullptr) : m_iid(iid) {}
    virtual ~CXObject() = default;
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!m_iid) {
            if (ppv) *ppv = nullptr;
            return E_NOINTERFACE;
        }
        if (!ppv) return E_POINTER;
        if (riid == *m_iid) {
            // The pointer handed out carries a reference of its own, so the caller releases it
            // separately from the one it asked through.
            AddRef();
            *ppv = static_cast<I*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        // The count is copied first because the object, and m_refs with it, is gone after the
        // delete.
        ULONG r = --m_refs;
        if (!r) delete this;
        return r;
    }

  private:
    const IID* m_iid;
    ULONG m_refs = 1;
};

// Stands for a reference met among an object's children. The target is looked up when
// CXData::GetNextObject creates it and is null if no object has that name.
class CXRef final : public CXObject<IDirectXFileDataReference> {
  public:
    CXRef(std::shared_ptr<XNode> target, std::string name)
        : CXObject(&IID_IDirectXFileDataReference), m_target(std::move(target)),
          m_name(std::move(name)) {}
    HRESULT GetName(char* name, DWORD* size) override;
    HRESULT Resolve(IDirectXFileData** data) override;

  private:
    std::shared_ptr<XNode> m_target;
    std::string m_name;
};

// The whole parsed file: the top objects in file order, and the named objects of all depths. The
// enumerator and its CXData objects share it, so names can be resolved after the enumerator is
// released.
struct XFileScope {
    std::vector<std::shared_ptr<XNode>> top;
    std::map<std::string, std::shared_ptr<XNode>> named;
    void Index(const std::shared_ptr<XNode>& n) {
        // emplace does not replace, so when two objects share a name, the first in file order, a
        // parent before its children, is the one references find.
        if (!n->name.empty()) named.emplace(n->name, n);
        for (auto& c : n->children)
            Index(c);
    }
};

// A cursor over one node, not a copy of it. Each time an object is handed out a new CXData is
// made, with its own child position and its own packed bytes, while the node itself is shared.
class CXData final : public CXObject<IDirectXFileData> {
  public:
    CXData(std::shared_ptr<XNode> n, std::shared_ptr<XFileScope> scope)
        : CXObject(&IID_IDirectXFileData), m_node(std::move(n)), m_scope(std::move(scope)) {}
    // *size is the buffer's room on entry and the needed length, with the closing zero, on return.
    // A null name only asks for that length; an unnamed object gives 1.
    HRESULT GetName(char* name, DWORD* size) override {
        if (!size) return DXFILEERR_BADVALUE;
        DWORD need = (DWORD)m_node->name.size() + 1;
        if (name) {
            if (*size < need) return DXFILEERR_BADVALUE;
            std::memcpy(name, m_node->name.c_str(), need);
        }
        *size = need;
        return DXFILE_OK;
    }
    HRESULT GetType(const GUID** type) override {
        if (!type) return DXFILEERR_BADVALUE;
        *type = TemplateId(m_node->templ);
        return DXFILE_OK;
    }
    // Packs the values on the first successful call and returns the same buffer afterwards. The
    // buffer and the strings it points to belong to this object, so they must be copied before its
    // last Release. Asking for a single member is refused.
    HRESULT GetData(const char* member, DWORD* size, void** data) override {
        if (!size || !data || member) return DXFILEERR_BADVALUE;
        if (!m_packed) {
            std::vector<size_t> slots;
            if (!PackNode(*m_node, m_bytes, m_strings, slots)) return DXFILEERR_BADFILE;
            // Only now, with PackNode done and m_strings no longer growing, do the addresses of
            // the texts stay valid, so the reserved slots are filled here.
            for (size_t i = 0; i < slots.size(); ++i) {
                const char* s = m_strings[i].c_str();
                std::memcpy(&m_bytes[slots[i]], &s, sizeof s);
            }
            m_packed = true;
        }
        *size = (DWORD)m_bytes.size();
        *data = m_bytes.data();
        return DXFILE_OK;
    }
    // Hands out children and references mixed, in the order of the file. The position only moves
    // forward; to start over, a new CXData is needed. The caller owns the object returned.
    HRESULT GetNextObject(IDirectXFileObject** child) override {
        if (!child) return DXFILEERR_BADVALUE;
        *child = nullptr;
        if (m_next >= m_node->order.size()) return DXFILEERR_NOMOREOBJECTS;
        int k = m_node->order[m_next++];
        if (k >= 0) {
            *child = new CXData(m_node->children[k], m_scope);
            return DXFILE_OK;
        }
        // Undoes the coding of order: -1 becomes reference 0 and -3 becomes reference 2.
        const std::string& name = m_node->refs[-k - 1];
        // An unknown name still produces a reference object, so the walk goes on; the failure
        // shows up only when Resolve is called on it.
        auto it = m_scope->named.find(name);
        *child = new CXRef(it == m_scope->named.end() ? nullptr : it->second, name);
        return DXFILE_OK;
    }
    const XNode& Node() const { return *m_node; }
    const std::shared_ptr<XFileScope>& Scope() const { return m_scope; }
    // The same lookup as for a CXRef, but it returns the node itself, so the mesh loader can
    // follow a material reference without creating an object.
    std::shared_ptr<XNode> Resolve(const std::string& name) const {
        auto it = m_scope->named.find(name);
        return it == m_scope->named.end() ? nullptr : it->second;
    }

  private:
    std::shared_ptr<XNode> m_node;
    std::shared_ptr<XFileScope> m_scope;
    std::vector<BYTE> m_bytes;
    std::vector<std::string> m_strings;
    bool m_packed = false;
    size_t m_next = 0;
    friend class CXRef;
};

// Set whenever an enumerator hands out a top object, and passed on to the data object that
// CXRef::Resolve creates. It also holds the last file's tree in memory until another one takes its
// place.
std::shared_ptr<XFileScope> g_lastScope; // the scope a reference resolves in

HRESULT CXRef::GetName(char* name, DWORD* size) {
    if (!size) return DXFILEERR_BADVALUE;
    DWORD need = (DWORD)m_name.size() + 1;
    if (name) {
        if (*size < need) return DXFILEERR_BADVALUE;
        std::memcpy(name, m_name.c_str(), need);
    }
    *size = need;
    return DXFILE_OK;
}

// Makes a new data object on each call, so two calls for one reference give cursors that move
// independently.
HRESULT CXRef::Resolve(IDirectXFileData** data) {
    if (!data) return DXFILEERR_BADVALUE;
    *data = nullptr;
    if (!m_target) return DXFILEERR_NOTFOUND;
    *data = new CXData(m_target, g_lastScope);
    return DXFILE_OK;
}

class CXEnum final : public CXObject<IDirectXFileEnumObject> {
  public:
    explicit CXEnum(std::shared_ptr<XFileScope> s) : m_scope(std::move(s)) {}
    HRESULT GetNextDataObject(IDirectXFileData** data) override {
        if (!data) return DXFILEERR_BADVALUE;
        *data = nullptr;
        // The position moves on only when an object is handed out, so calls past the end keep
        // giving DXFILEERR_NOMOREOBJECTS.
        if (m_next >= m_scope->top.size()) return DXFILEERR_NOMOREOBJECTS;
        g_lastScope = m_scope;
        *data = new CXData(m_scope->top[m_next++], m_scope);
        return DXFILE_OK;
    }

  private:
    std::shared_ptr<XFileScope> m_scope;
    size_t m_next = 0;
};

class CXFile final : public CXObject<IDirectXFile> {
  public:
    // Only the path form of loading is taken, so source is read as a zero-terminated path. Data
    // already in memory goes to DirectXFileParseMemory directly.
    HRESULT CreateEnumObject(const void* source, DWORD options,
                             IDirectXFileEnumObject** out) override {
        if (!out || !source || options != DXFILELOAD_FROMFILE) return DXFILEERR_BADVALUE;
        *out = nullptr;
        std::string host, bytes;
        g_xfileError.clear();
        if (!MapGamePath(nullptr, (const char*)source, host))
            return XFail(DXFILEERR_NOTFOUND, "the path has no file form");
        if (ReadWholeFile(host.c_str(), bytes, XFILE_LIMIT) != READ_FILE_OK)
            return XFail(DXFILEERR_NOTFOUND, host + " cannot be read (missing, unreadable or "
                                                    "larger than 64 MB)");
        // bytes may go away after this call, because the parser copies names, strings and numbers
        // into the nodes.
        return DirectXFileParseMemory(bytes.data(), bytes.size(), out);
    }
    // Nothing needs registering: the layouts are fixed in PackNode and template declarations in
    // files are skipped.
    HRESULT RegisterTemplates(const void*, DWORD) override { return DXFILE_OK; }
};

} // namespace

HRESULT DirectXFileCreate(IDirectXFile** out) {
    if (!out) return DXFILEERR_BADVALUE;
    *out = new (std::nothrow) CXFile;
    return *out ? DXFILE_OK : E_OUTOFMEMORY;
}

namespace {

// The MSZIP form ("tzip", "bzip"): after the 16-byte header a uint32 size of the whole file as
// it unpacks (header included), then blocks of uint16 unpacked size, uint16 packed size and
// that many bytes: "CK" and a raw deflate stream whose history is the output so far.
bool UnpackMszip(const char* p, size_t size, std::string& out) {
    // 16 bytes of header and 4 of size must be there before the size field is read.
    if (size < 20) return false;
    uint32_t total;
    std::memcpy(&total, p + 16, 4);
    if (total > XFILE_LIMIT) return false;
    out.clear(); // grown block by block: the size field is only a claim
    size_t at = 20;
    while (at < size) {
        if (size - at < 4) return false;
        uint16_t plain, packed;
        std::memcpy(&plain, p + at, 2);
        std::memcpy(&packed, p + at + 2, 2);
        at += 4;
        // The tests run from left to right: only once packed is known to be at least 2 and within
        // the input can the two marker bytes be read.
        if (packed < 2 || packed > size - at || p[at] != 'C' || p[at + 1] != 'K') return false;
        // Output may never pass the claimed total. The min keeps the subtraction from wrapping,
        // and an empty block is refused.
        if (plain == 0 || plain > total - std::min<size_t>(total, out.size())) return false;
        z_stream z = {};
        // Negative window bits tell zlib to expect a raw deflate stream, without the zlib header
        // and checksum.
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
        // Each block is a stream of its own but may refer back to earlier output, at most 32768
        // bytes, the deflate window. The first block has no history and skips the dictionary.
        const size_t history = std::min(out.size(), (size_t)32768);
        if (history && inflateSetDictionary(&z, (const Bytef*)out.data() + out.size() - history,
                                            (uInt)history) != Z_OK) {
            inflateEnd(&z);
            return false;
        }
        const size_t start = out.size();
        // Growing out may move it. That does not disturb the dictionary, as zlib has copied it
        // into its own window by now.
        out.resize(start + plain);
        z.next_in = (Bytef*)(p + at + 2);
        // packed counts the two marker bytes, which are not part of the deflate stream.
        z.avail_in = packed - 2u;
        z.next_out = (Bytef*)&out[start];
        z.avail_out = plain;
        int rc = inflate(&z, Z_FINISH);
        // The stream must both end and fill exactly the promised size. A shorter one would leave
        // zero bytes in out that look like data.
        const bool whole = rc == Z_STREAM_END && z.avail_out == 0;
        inflateEnd(&z);
        if (!whole) return false;
        at += packed;
    }
    // The size counts the header; a writer that leaves it out is taken as well.
    return out.size() + 16 == total || out.size() == total;
}

} // namespace

// Returns the shared text itself, not a copy. The next parse or mesh load clears or replaces it,
// so take a copy to keep it.
const std::string& GetXFileError() {
    return g_xfileError;
}

// Checks the header, unpacks if needed, parses the body into a tree, indexes the names and returns
// an enumerator over the top objects. The finished tree does not point into data, so the caller
// may free that once this returns.
HRESULT DirectXFileParseMemory(const void* data, size_t size, IDirectXFileEnumObject** out) {
    if (!out) return DXFILEERR_BADVALUE;
    *out = nullptr;
    g_xfileError.clear();
    const char* p = (const char*)data;
    // The size test comes first, as the form and float size are read at fixed offsets within these
    // 16 bytes. The version digits at offset 4 are not examined.
    if (!p || size < 16 || std::memcmp(p, "xof ", 4) != 0)
        return XFail(DXFILEERR_BADFILETYPE, "not a .x file (no \"xof \" header)");
    // "xof 0302txt 0032", "xof 0303bin 0064", "tzip", "bzip": the text or the binary form,
    // plain or MSZIP-compressed, floats of 32 or 64 bits.
    const bool binary = std::memcmp(p + 8, "bin ", 4) == 0 || std::memcmp(p + 8, "bzip", 4) == 0;
    const bool packed = std::memcmp(p + 8, "tzip", 4) == 0 || std::memcmp(p + 8, "bzip", 4) == 0;
    if (!binary && !packed && std::memcmp(p + 8, "txt ", 4) != 0)
        return XFail(DXFILEERR_BADFILETYPE, "the form \"" + std::string(p + 8, 4) +
                                                "\" is not one of txt, bin, tzip, bzip");
    // Anything other than "0064" is read as 32-bit floats. Only the binary form is affected, since
    // text numbers carry their own precision.
    const int floatSize = std::memcmp(p + 12, "0064", 4) == 0 ? 8 : 4;
    // Declared outside the branch below because body and end point into it while the parser runs.
    std::string unpacked;
    const char* body = p + 16;
    const char* end = p + size;
    if (packed) {
        if (!UnpackMszip(p, size, unpacked))
            return XFail(DXFILEERR_BADFILE, "the compressed data is damaged or cut short");
        body = unpacked.data();
        end = body + unpacked.size();
    }
    auto scope = std::make_shared<XFileScope>();
    TextParser parser(body, end, binary, floatSize);
    if (!parser.Parse(scope->top)) return XFail(DXFILEERR_BADFILE, parser.m_error);
    // Names are indexed once the whole file is read, so a reference may also name an object that
    // stands later in the file.
    for (auto& n : scope->top)
        scope->Index(n);
    *out = new (std::nothrow) CXEnum(scope);
    return *out ? DXFILE_OK : E_OUTOFMEMORY;
}

// ---------------------------------------------------------------------------------------------
// D3DXLoadSkinMeshFromXof

namespace {

// Reads an object's values in order for the mesh loader. Once a read fails, ok stays false, and
// the failing read gives 0 or an empty string, so a caller can make several reads and test once
// afterwards.
struct NodeReader {
    const std::vector<XValue>& v;
    size_t i = 0;
    bool ok = true;
    double Num() {
        if (i >= v.size() || v[i].isString) return ok = false, 0.0;
        return v[i++].number;
    }
    DWORD Count(size_t each) {
        double d = Num();
        // Num has already moved past the count, so only the values behind it are compared: with 3
        // per entry, a count of 4 needs 12 more. The upper limit is tested before the cast to an
        // integer, and the first test also catches NaN. A refused count gives 0, so loops over it
        // do nothing.
        if (!(d >= 0) || d > 1e8 || (uint64_t)d * each > v.size() - std::min(i, v.size()))
            return ok = false, 0;
        return (DWORD)d;
    }
    std::string Str() {
        if (i >= v.size() || !v[i].isString) return ok = false, std::string();
        return v[i++].text;
    }
};

// Three numbers in file order (braced initialisation sequences the reads).
D3DXVECTOR3 ReadVec3(NodeReader& r) {
    float v[3] = {(float)r.Num(), (float)r.Num(), (float)r.Num()};
    return D3DXVECTOR3(v[0], v[1], v[2]);
}

// One index list per polygon, of any length from three up. It serves for the mesh's faces, which
// index positions, and for those of MeshNormals, which index normals.
struct MeshFaces {
    std::vector<std::vector<DWORD>> faces;
};

// vertexCount is the size of the array the indices point into: positions for the mesh, normals for
// MeshNormals. On true, every index in out is below it, and the loader later indexes those arrays
// without testing again.
bool ReadFaces(NodeReader& r, DWORD vertexCount, MeshFaces& out) {
    DWORD n = r.Count(4);
    for (DWORD f = 0; r.ok && f < n; ++f) {
        DWORD c = r.Count(1);
        // This also catches a count that Count refused, as that comes back as 0.
        if (c < 3) return false;
        std::vector<DWORD> face(c);
        for (DWORD k = 0; k < c && r.ok; ++k) {
            double d = r.Num();
            if (!(d >= 0 && d < vertexCount)) return false;
            face[k] = (DWORD)d;
        }
        out.faces.push_back(std::move(face));
    }
    return r.ok;
}

// Adds exactly one entry to textures on each call, empty if there is no texture, so textures[i]
// always belongs to the i-th material. With several TextureFilename children the last one wins.
// Numbers missing at the end of the object read as 0.
void FillMaterial(const XNode& m, D3DXMATERIAL& out, std::vector<std::string>& textures) {
    NodeReader r{m.values};
    D3DMATERIAL8& d = out.MatD3D;
    std::memset(&d, 0, sizeof d);
    d.Diffuse = {(float)r.Num(), (float)r.Num(), (float)r.Num(), (float)r.Num()};
    // The object's numbers are four diffuse, the power, three specular and three emissive. None is
    // an ambient colour, so the diffuse one is used for it.
    d.Ambient = d.Diffuse;
    d.Power = (float)r.Num();
    d.Specular = {(float)r.Num(), (float)r.Num(), (float)r.Num(), 1.f};
    d.Emissive = {(float)r.Num(), (float)r.Num(), (float)r.Num(), 1.f};
    textures.push_back("");
    for (const auto& c : m.children)
        if (IsTempl(*c, "TextureFilename") && !c->values.empty() && c->values[0].isString)
            textures.back() = c->values[0].text;
}

} // namespace

// Reads the vertices and faces, then the child objects, which are all checked against those
// counts. Corners are then joined into vertices and polygons cut into triangles, bone weights are
// moved onto the new vertices, and the skin mesh is built. The optional result buffers are filled
// last.
HRESULT D3DXLoadSkinMeshFromXof(IDirectXFileData* meshData, DWORD options, IDirect3DDevice8*,
                                LPD3DXBUFFER* adjacency, LPD3DXBUFFER* materials,
                                DWORD* materialCount, LPD3DXBUFFER* boneNames,
                                LPD3DXBUFFER* boneTransforms, ID3DXSkinMesh** skin) {
    if (!meshData || !skin) return D3DERR_INVALIDCALL;
    *skin = nullptr;
    // The cast is not checked at run time, so meshData must be an object made by this file's own
    // enumerator or reference code.
    CXData* data = static_cast<CXData*>(meshData);
    const XNode& mesh = data->Node();
    if (!IsTempl(mesh, "Mesh")) return XFail(D3DXERR_INVALIDDATA, "not a Mesh object");
    g_xfileError.clear();
    const std::string what = "mesh '" + mesh.name + "': ";

    NodeReader r{mesh.values};
    // Each position takes three numbers, so the array below cannot be larger than the values
    // really present.
    DWORD nv = r.Count(3);
    std::vector<D3DXVECTOR3> pos(nv);
    for (DWORD i = 0; i < nv && r.ok; ++i)
        pos[i] = ReadVec3(r);
    MeshFaces faces;
    if (!r.ok || !ReadFaces(r, nv, faces) || faces.faces.empty())
        return XFail(D3DXERR_INVALIDDATA,
                     what +
                         "its vertices or faces are damaged (a count that does not fit, an index "
                         "beyond the vertices, a face of fewer than 3 corners, or no face)");

    std::vector<D3DXVECTOR3> normals;
    MeshFaces normalFaces;
    std::vector<float> uv;
    std::vector<DWORD> colours; // per vertex, 0 = none
    bool hasColours = false;
    // Without a MeshMaterialList every face keeps material 0.
    std::vector<DWORD> faceMaterial(faces.faces.size(), 0);
    std::vector<D3DXMATERIAL> mats;
    std::vector<std::string> textures;
    std::vector<SXBone> bones;
    // Only direct children are looked at. Templates not named below are passed over, as nothing is
    // read from them and cr.ok stays true.
    for (const auto& c : mesh.children) {
        NodeReader cr{c->values};
        if (IsTempl(*c, "MeshNormals")) {
            DWORD n = cr.Count(3);
            normals.resize(n);
            for (DWORD i = 0; i < n && cr.ok; ++i)
                normals[i] = ReadVec3(cr);
            if (!cr.ok || !ReadFaces(cr, n, normalFaces) ||
                normalFaces.faces.size() != faces.faces.size())
                return XFail(D3DXERR_INVALIDDATA, what + "its MeshNormals do not match its faces");
            // Later the normal of corner k of face f is read from the same place in normalFaces,
            // so both lists need the same number of corners for each face.
            for (size_t f = 0; f < faces.faces.size(); ++f)
                if (normalFaces.faces[f].size() != faces.faces[f].size())
                    return XFail(D3DXERR_INVALIDDATA,
                                 what + "its MeshNormals do not match its faces");
        } else if (IsTempl(*c, "MeshTextureCoords")) {
            DWORD n = cr.Count(2);
            // Texture coordinates have no index list of their own; they are looked up by position
            // index, so there must be one pair per position.
            if (n != nv)
                return XFail(D3DXERR_INVALIDDATA,
                             what + "its MeshTextureCoords count is not its vertex count");
            uv.resize((size_t)n * 2);
            for (float& f : uv)
                f = (float)cr.Num();
        } else if (IsTempl(*c, "MeshVertexColors")) {
            DWORD n = cr.Count(5);
            // Vertices that the list leaves out stay opaque white. The indices may come in any
            // order, and a repeated one takes its last colour.
            colours.assign(nv, 0xFFFFFFFF);
            for (DWORD i = 0; i < n && cr.ok; ++i) {
                double ix = cr.Num();
                float rgba[4] = {(float)cr.Num(), (float)cr.Num(), (float)cr.Num(),
                                 (float)cr.Num()};
                if (!(ix >= 0 && ix < nv))
                    return XFail(D3DXERR_INVALIDDATA,
                                 what + "a MeshVertexColors index is beyond its vertices");
                colours[(DWORD)ix] = (DWORD)D3DXCOLOR(rgba[0], rgba[1], rgba[2], rgba[3]);
            }
            hasColours = true;
        } else if (IsTempl(*c, "MeshMaterialList")) {
            // The materials are child objects or references and not values, so no room is asked
            // for behind this number. The face indices that follow do need one value each.
            DWORD nm = cr.Count(0);
            DWORD nf = cr.Count(1);
            if (nf != faces.faces.size() && nf != 1)
                return XFail(D3DXERR_INVALIDDATA,
                             what + "its MeshMaterialList does not name a material per face");
            for (DWORD i = 0; i < nf && cr.ok; ++i) {
                double m = cr.Num();
                if (!(m >= 0 && m < nm))
                    return XFail(D3DXERR_INVALIDDATA,
                                 what + "a face's material number is beyond its materials");
                // A single number applies to all faces; otherwise there is one per face, in face
                // order.
                if (nf == 1)
                    std::fill(faceMaterial.begin(), faceMaterial.end(), (DWORD)m);
                else
                    faceMaterial[i] = (DWORD)m;
            }
            // Materials are numbered by their place in the file, with those written inside the
            // list and those referenced by name counted together. Walking order keeps that
            // numbering; taking all children first would shift it.
            for (int k : c->order) {
                std::shared_ptr<XNode> m = k >= 0 ? c->children[k] : data->Resolve(c->refs[-k - 1]);
                if (!m || !IsTempl(*m, "Material")) continue;
                mats.push_back({});
                FillMaterial(*m, mats.back(), textures);
            }
            // The face numbers were checked against nm, so mats must hold exactly nm entries for
            // them to be valid indices.
            if (mats.size() != nm)
                return XFail(D3DXERR_INVALIDDATA,
                             what + "its MeshMaterialList lists " + std::to_string(nm) +
                                 " materials but holds or references " +
                                 std::to_string(mats.size()) +
                                 " (a reference to a material not declared before?)");
        } else if (IsTempl(*c, "SkinWeights")) {
            SXBone b;
            b.name = cr.Str();
            // Every influence has a vertex number and a weight, all numbers first and then all
            // weights, hence two values per entry.
            DWORD n = cr.Count(2);
            b.vertices.resize(n);
            for (DWORD& v : b.vertices) {
                double d = cr.Num();
                if (!(d >= 0 && d < nv))
                    return XFail(D3DXERR_INVALIDDATA,
                                 what + "a SkinWeights vertex is beyond its vertices");
                v = (DWORD)d;
            }
            b.weights.resize(n);
            for (float& w : b.weights)
                w = (float)cr.Num();
            // Fills the matrix through its first element, relying on its 16 floats lying one after
            // another, row by row.
            for (int i = 0; i < 16; ++i)
                (&b.offset._11)[i] = (float)cr.Num();
            // Tested here and not only after the branches, so that the message can name the bone.
            if (!cr.ok)
                return XFail(D3DXERR_INVALIDDATA,
                             what + "its SkinWeights '" + b.name + "' are damaged");
            bones.push_back(std::move(b));
        }
        if (!cr.ok) return XFail(D3DXERR_INVALIDDATA, what + "its " + c->templ + " is damaged");
    }

    // One vertex per distinct (position, normal) corner; fans for polygons.
    DWORD fvf = D3DFVF_XYZ | (normals.empty() ? 0 : D3DFVF_NORMAL) |
                (hasColours ? D3DFVF_DIFFUSE : 0) | (uv.empty() ? 0 : D3DFVF_TEX1);
    // Gives the byte offset of each component in a vertex and the total size. A component the
    // format lacks has a negative offset, which the copies below test for.
    SFVFLayout L = D3DXGetFVFLayout(fvf);
    std::vector<BYTE> vb;
    std::vector<DWORD> source; // source vertex of each new vertex
    // Maps a pair of position and normal index to its new vertex. A cube with 8 positions and 6
    // normals has 24 different pairs and becomes 24 vertices, so each side keeps its flat normal.
    std::map<std::pair<DWORD, DWORD>, DWORD> corner;
    std::vector<DWORD> ix, attr;
    for (size_t f = 0; f < faces.faces.size(); ++f) {
        const auto& face = faces.faces[f];
        std::vector<DWORD> out(face.size());
        for (size_t k = 0; k < face.size(); ++k) {
            // Without normals all pairs share the 0, so each position in use becomes one vertex.
            // Positions that no face uses are dropped.
            DWORD n = normals.empty() ? 0 : normalFaces.faces[f][k];
            // The new number is used only if the pair was not seen before; otherwise the vertex
            // made earlier is shared.
            auto [it, added] = corner.try_emplace({face[k], n}, (DWORD)source.size());
            if (added) {
                source.push_back(face[k]);
                size_t at = vb.size();
                vb.resize(at + L.size);
                std::memcpy(&vb[at + L.position], &pos[face[k]], 12);
                if (L.normal >= 0) std::memcpy(&vb[at + L.normal], &normals[n], 12);
                if (L.diffuse >= 0) std::memcpy(&vb[at + L.diffuse], &colours[face[k]], 4);
                if (L.tex0 >= 0) std::memcpy(&vb[at + L.tex0], &uv[(size_t)face[k] * 2], 8);
            }
            out[k] = it->second;
        }
        // Every triangle starts at the polygon's first corner: a quad 0 1 2 3 gives 0 1 2 and 0 2
        // 3, which keeps the winding. A face of c corners gives c - 2 triangles, each with that
        // face's material.
        for (size_t k = 1; k + 1 < out.size(); ++k) {
            ix.push_back(out[0]), ix.push_back(out[k]), ix.push_back(out[k + 1]);
            attr.push_back(faceMaterial[f]);
        }
    }
    // Bone influences follow their source vertices onto the split ones.
    for (SXBone& b : bones) {
        std::vector<DWORD> verts;
        std::vector<float> weights;
        // If source vertex 5 was split into new vertices 5 and 9, both get its weight, so the
        // copies move together and no gap opens between them. Going through v in order leaves each
        // bone's list sorted by new vertex.
        for (size_t v = 0; v < source.size(); ++v)
            for (size_t i = 0; i < b.vertices.size(); ++i)
                if (b.vertices[i] == source[v]) {
                    verts.push_back((DWORD)v);
                    weights.push_back(b.weights[i]);
                }
        b.vertices.swap(verts);
        b.weights.swap(weights);
    }

    ID3DXMesh* m = nullptr;
    HRESULT hr = CreateMeshFromArrays(fvf, vb, ix, attr, &m);
    if (FAILED(hr)) return XFail(hr, what + "the mesh cannot be made (too large?)");
    (void)options;
    std::vector<std::string> names;
    std::vector<D3DXMATRIX> offsets;
    // Names and offsets are copied out here because the call below moves bones away.
    for (const SXBone& b : bones)
        names.push_back(b.name), offsets.push_back(b.offset);
    hr = CreateSkinMesh(m, std::move(bones), skin);
    m->Release();
    if (FAILED(hr)) return hr;

    // From here on the mesh exists, and a buffer that cannot be made does not fail the load. Each
    // triangle gets three DWORDs of 0xFFFFFFFF, the D3DX mark for an edge without a neighbour;
    // real neighbours are not worked out.
    if (adjacency && SUCCEEDED(D3DXCreateBuffer((DWORD)(attr.size() * 12), adjacency)))
        std::memset((*adjacency)->GetBufferPointer(), 0xFF, attr.size() * 12);
    if (materialCount) *materialCount = (DWORD)mats.size();
    if (materials) {
        *materials = nullptr;
        // The buffer holds the material array followed by the texture names that its pointers
        // refer to, so releasing it frees everything. An empty name is counted with one byte that
        // stays unused.
        size_t strBytes = 0;
        for (const auto& t : textures)
            strBytes += t.size() + 1;
        if (!mats.empty() &&
            SUCCEEDED(D3DXCreateBuffer((DWORD)(mats.size() * sizeof(D3DXMATERIAL) + strBytes),
                                       materials))) {
            BYTE* base = (BYTE*)(*materials)->GetBufferPointer();
            char* str = (char*)(base + mats.size() * sizeof(D3DXMATERIAL));
            for (size_t i = 0; i < mats.size(); ++i) {
                D3DXMATERIAL& d = ((D3DXMATERIAL*)base)[i];
                d = mats[i];
                // A material without a texture keeps a null pointer and not an empty string.
                d.pTextureFilename = nullptr;
                if (!textures[i].empty()) {
                    std::memcpy(str, textures[i].c_str(), textures[i].size() + 1);
                    d.pTextureFilename = str;
                    str += textures[i].size() + 1;
                }
            }
        }
    }
    if (boneNames) {
        *boneNames = nullptr;
        // A table of pointers comes first and the characters follow in the same buffer. For the
        // names "a" and "bc" that is two pointers and 2 + 3 = 5 bytes.
        size_t bytes = names.size() * sizeof(char*);
        for (const auto& n : names)
            bytes += n.size() + 1;
        if (!names.empty() && SUCCEEDED(D3DXCreateBuffer((DWORD)bytes, boneNames))) {
            char** ptrs = (char**)(*boneNames)->GetBufferPointer();
            char* str = (char*)(ptrs + names.size());
            for (size_t i = 0; i < names.size(); ++i) {
                std::memcpy(str, names[i].c_str(), names[i].size() + 1);
                ptrs[i] = str;
                str += names[i].size() + 1;
            }
        }
    }
    if (boneTransforms) {
        *boneTransforms = nullptr;
        // One matrix of 64 bytes per bone, in the same order as the names above.
        if (!offsets.empty() &&
            SUCCEEDED(D3DXCreateBuffer((DWORD)(offsets.size() * 64), boneTransforms)))
            std::memcpy((*boneTransforms)->GetBufferPointer(), offsets.data(), offsets.size() * 64);
    }
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------------
// D3DXLoadMeshFromX: every mesh of the file in one, each through its frames' matrices

namespace {

// Collects all meshes of a file in one vertex format. Indices in ix count from the start of vb,
// values in attr count from the start of mats, and textures runs parallel to mats.
struct MergedMesh {
    DWORD fvf = 0;
    bool first = true;
    std::vector<BYTE> vb;
    std::vector<DWORD> ix, attr;
    std::vector<D3DXMATERIAL> mats;
    std::vector<std::string> textures;
};

// Loads one mesh, brings it to the common vertex format, moves it by world and appends it to out.
// The materials follow last, because the old sizes of vb and mats are needed to shift indices and
// attributes.
HRESULT AddMesh(IDirectXFileData* data, const D3DXMATRIX& world, MergedMesh& out) {
    LPD3DXBUFFER mtrl = nullptr;
    DWORD nm = 0;
    ID3DXSkinMesh* skin = nullptr;
    HRESULT hr = D3DXLoadSkinMeshFromXof(data, D3DXMESH_SYSTEMMEM, nullptr, nullptr, &mtrl, &nm,
                                         nullptr, nullptr, &skin);
    if (FAILED(hr)) return hr;
    ID3DXMesh* m = nullptr;
    // m gets a reference of its own here, so the skin object can be let go at once. Bone data is
    // not wanted for a merged mesh.
    skin->GetOriginalMesh(&m);
    skin->Release();
    // The first mesh sets the format for all: later ones are converted, so components the first
    // one lacks are lost from them.
    if (out.first) out.fvf = m->GetFVF(), out.first = false;
    ID3DXMesh* c = nullptr;
    // The 32-bit flag matters: the index loop below reads four bytes per index.
    hr = m->CloneMeshFVF(D3DXMESH_SYSTEMMEM | D3DXMESH_32BIT, out.fvf, nullptr, &c);
    m->Release();
    if (FAILED(hr)) {
        if (mtrl) mtrl->Release();
        return hr;
    }
    SFVFLayout l = D3DXGetFVFLayout(out.fvf);
    BYTE* v = nullptr;
    BYTE* ib = nullptr;
    DWORD* at = nullptr;
    c->LockVertexBuffer(0, &v);
    c->LockIndexBuffer(0, &ib);
    c->LockAttributeBuffer(0, &at);
    // Taken before anything is appended. With 100 vertices already in vb, index 3 of this mesh
    // becomes 103; attributes shift by the number of materials in the same way.
    const DWORD base = (DWORD)(out.vb.size() / l.size), attrBase = (DWORD)out.mats.size();
    for (DWORD i = 0; i < c->GetNumVertices(); ++i) {
        BYTE* p = v + (size_t)i * l.size;
        D3DXVECTOR3 pos;
        std::memcpy(&pos, p + l.position, 12);
        D3DXVec3TransformCoord(&pos, &pos, &world);
        std::memcpy(p + l.position, &pos, 12);
        if (l.normal >= 0) {
            D3DXVECTOR3 n;
            std::memcpy(&n, p + l.normal, 12);
            // Normals are turned without the translation, and then brought back to length 1, as a
            // scale in the matrix changes their length.
            D3DXVec3TransformNormal(&n, &n, &world);
            D3DXVec3Normalize(&n, &n);
            std::memcpy(p + l.normal, &n, 12);
        }
    }
    out.vb.insert(out.vb.end(), v, v + (size_t)c->GetNumVertices() * l.size);
    for (DWORD f = 0; f < c->GetNumFaces() * 3; ++f) {
        DWORD x;
        std::memcpy(&x, ib + (size_t)f * 4, 4);
        out.ix.push_back(x + base);
    }
    for (DWORD f = 0; f < c->GetNumFaces(); ++f)
        out.attr.push_back(at[f] + attrBase);
    c->Release();
    const D3DXMATERIAL* xm = mtrl ? (const D3DXMATERIAL*)mtrl->GetBufferPointer() : nullptr;
    for (DWORD i = 0; i < nm && xm; ++i) {
        out.mats.push_back(xm[i]);
        // The name is copied because pTextureFilename points into the mtrl buffer, released below.
        // The pointer kept in mats is stale after that, and D3DXLoadMeshFromX replaces it.
        out.textures.push_back(xm[i].pTextureFilename ? xm[i].pTextureFilename : "");
    }
    if (mtrl) mtrl->Release();
    return D3D_OK;
}

// Goes down through the frames, multiplying their matrices, and adds each mesh it meets to out.
// data stays the caller's to release. Objects that are neither mesh nor frame are passed over
// without an error.
HRESULT WalkMeshes(IDirectXFileData* data, const D3DXMATRIX& parent, MergedMesh& out, int depth) {
    const GUID* type = nullptr;
    data->GetType(&type);
    if (type == &TID_D3DRMMesh) return AddMesh(data, parent, out);
    if (type != &TID_D3DRMFrame || depth > 64) return D3D_OK;
    // The frame's own matrix comes first among its children in practice; take it wherever it is.
    D3DXMATRIX local;
    D3DXMatrixIdentity(&local);
    // The children are gathered before any is visited, since their matrix is known only after all
    // have been seen. Each entry holds a reference that the loop at the end releases.
    std::vector<IDirectXFileData*> kids;
    IDirectXFileObject* o = nullptr;
    while (SUCCEEDED(data->GetNextObject(&o)) && o) {
        IDirectXFileData* d = nullptr;
        // A reference object answers only its own interface, so it fails here and is not followed;
        // only objects written inside the frame are visited.
        if (SUCCEEDED(o->QueryInterface(IID_IDirectXFileData, (void**)&d)) && d) {
            const GUID* t = nullptr;
            d->GetType(&t);
            DWORD size = 0;
            void* p = nullptr;
            // A matrix object that cannot be packed ends up in kids, where WalkMeshes ignores its
            // type and releases nothing twice.
            if (t == &TID_D3DRMFrameTransformMatrix && SUCCEEDED(d->GetData(nullptr, &size, &p)) &&
                size >= 64) {
                std::memcpy(&local, p, 64);
                d->Release();
            } else {
                kids.push_back(d);
            }
        }
        o->Release();
    }
    D3DXMATRIX world;
    // D3DX uses row vectors, so the frame's own matrix stands on the left and is applied before
    // the parent's.
    D3DXMatrixMultiply(&world, &local, &parent);
    HRESULT hr = D3D_OK;
    for (IDirectXFileData* d : kids) {
        // After a failure the remaining children are no longer visited, but the loop runs on to
        // release them.
        if (SUCCEEDED(hr)) hr = WalkMeshes(d, world, out, depth + 1);
        d->Release();
    }
    return hr;
}

} // namespace

// Merges all meshes of the file in system memory, then clones the result for the caller's device
// and options. One damaged mesh fails the whole load, and *mesh stays null unless the final clone
// succeeds.
HRESULT D3DXLoadMeshFromX(const char* path, DWORD options, IDirect3DDevice8* device,
                          LPD3DXBUFFER* adjacency, LPD3DXBUFFER* materials, DWORD* materialCount,
                          ID3DXMesh** mesh) {
    if (!path || !mesh) return D3DERR_INVALIDCALL;
    *mesh = nullptr;
    IDirectXFile* xf = nullptr;
    if (FAILED(DirectXFileCreate(&xf))) return E_OUTOFMEMORY;
    IDirectXFileEnumObject* en = nullptr;
    HRESULT hr = xf->CreateEnumObject(path, DXFILELOAD_FROMFILE, &en);
    // The enumerator holds the parsed file itself, so the file object is not needed any longer.
    xf->Release();
    if (FAILED(hr)) return hr;
    MergedMesh all;
    D3DXMATRIX id;
    D3DXMatrixIdentity(&id);
    IDirectXFileData* d = nullptr;
    // The end of the file stops the loop without touching hr, so after it a failure in hr comes
    // from a mesh.
    while (SUCCEEDED(hr) && SUCCEEDED(en->GetNextDataObject(&d)) && d) {
        hr = WalkMeshes(d, id, all, 0);
        d->Release();
    }
    en->Release();
    if (FAILED(hr)) return hr;
    // A file with only frames or animations ends here, before a mesh is built from a vertex format
    // that was never set.
    if (all.ix.empty()) return D3DXERR_LOADEDMESHASNODATA;
    ID3DXMesh* merged = nullptr;
    hr = CreateMeshFromArrays(all.fvf, all.vb, all.ix, all.attr, &merged);
    if (FAILED(hr)) return hr;
    // If the merged mesh has 32-bit indices the flag is carried over, as otherwise its larger
    // indices would have to fit into 16 bits.
    hr = merged->CloneMeshFVF(options | (merged->GetOptions() & D3DXMESH_32BIT), all.fvf, device,
                              mesh);
    merged->Release();
    if (FAILED(hr)) return hr;
    const DWORD faces = (DWORD)all.attr.size();
    if (adjacency && SUCCEEDED(D3DXCreateBuffer(faces * 12, adjacency)))
        std::memset((*adjacency)->GetBufferPointer(), 0xFF, (size_t)faces * 12);
    if (materialCount) *materialCount = (DWORD)all.mats.size();
    if (materials) {
        *materials = nullptr;
        // Same layout as in D3DXLoadSkinMeshFromXof: the array first, then the names it points to.
        size_t bytes = all.mats.size() * sizeof(D3DXMATERIAL);
        for (const auto& t : all.textures)
            bytes += t.size() + 1;
        if (!all.mats.empty() && SUCCEEDED(D3DXCreateBuffer((DWORD)bytes, materials))) {
            D3DXMATERIAL* m = (D3DXMATERIAL*)(*materials)->GetBufferPointer();
            char* str = (char*)(m + all.mats.size());
            for (size_t i = 0; i < all.mats.size(); ++i) {
                m[i] = all.mats[i];
                // The copied pointer refers to a buffer that AddMesh has released, so it is
                // cleared and set anew from textures.
                m[i].pTextureFilename = nullptr;
                if (!all.textures[i].empty()) {
                    std::memcpy(str, all.textures[i].c_str(), all.textures[i].size() + 1);
                    m[i].pTextureFilename = str;
                    str += all.textures[i].size() + 1;
                }
            }
        }
    }
    return D3D_OK;
}
