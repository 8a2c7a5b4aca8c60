// D3DXAssembleShader: vs.1.0/1.1 and ps.1.0/1.1 assembly text into Direct3D 8 shader tokens.
//
// Token layout (32-bit words): a version token (0xFFFE0101 for vs.1.1, 0xFFFF0101 for ps.1.1),
// then per instruction an opcode token (bits 0-15 opcode, bit 30 co-issue) followed by its
// destination and source parameter tokens, and finally the end token 0x0000FFFF. Parameter
// tokens have bit 31 set, the register number in bits 0-10 and the register type in bits 28-30;
// destinations carry the write mask in bits 16-19, the result modifier in 20-23 and the result
// shift in 24-27; sources the swizzle in bits 16-23 (two bits per component), the source
// modifier in 24-27 and, for c[a0.x + n], relative addressing in bit 13. "def" in a pixel
// shader is opcode 81, a destination token and four raw floats.
#include "platform/d3dx8.h"

#include <cctype>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Opcodes.
constexpr DWORD kOpNop = 0, kOpMov = 1, kOpAdd = 2, kOpSub = 3, kOpMad = 4, kOpMul = 5, kOpRcp = 6,
                kOpRsq = 7, kOpDp3 = 8, kOpDp4 = 9, kOpMin = 10, kOpMax = 11, kOpSlt = 12,
                kOpSge = 13, kOpExp = 14, kOpLog = 15, kOpLit = 16, kOpDst = 17, kOpLrp = 18,
                kOpFrc = 19, kOpM4x4 = 20, kOpM4x3 = 21, kOpM3x4 = 22, kOpM3x3 = 23, kOpM3x2 = 24,
                kOpTexCoord = 64, kOpTexKill = 65, kOpTex = 66, kOpTexBem = 67, kOpTexBemL = 68,
                kOpTexReg2AR = 69, kOpTexReg2GB = 70, kOpTexM3x2Pad = 71, kOpTexM3x2Tex = 72,
                kOpTexM3x3Pad = 73, kOpTexM3x3Tex = 74, kOpTexM3x3Spec = 76, kOpTexM3x3VSpec = 77,
                kOpExpP = 78, kOpLogP = 79, kOpCnd = 80, kOpDef = 81;
// Closes the token stream; Run appends it last.
constexpr DWORD kEndToken = 0x0000FFFF;
constexpr DWORD kCoIssue = 0x40000000;
constexpr DWORD kParamBit = 0x80000000;
// Set in a source token when a0.x is to be added to the constant number.
constexpr DWORD kRelative = 1u << 13;

// Register types.
constexpr DWORD kRegTemp = 0, kRegInput = 1, kRegConst = 2, kRegAddr = 3, kRegTexture = 3,
                kRegRastOut = 4, kRegAttrOut = 5, kRegTexCrdOut = 6;

// Source modifiers (bits 24-27).
constexpr DWORD kModNone = 0, kModNeg = 1, kModBias = 2, kModBiasNeg = 3, kModSign = 4,
                kModSignNeg = 5, kModComp = 6;

// Result modifier and shift.
constexpr DWORD kDstSaturate = 1;
// The shift is a signed four-bit power of two: 1 doubles, 2 quadruples, and 0xF is -1, which
// halves.
constexpr DWORD kShiftX2 = 1, kShiftX4 = 2, kShiftD2 = 0xF;

// Two bits per component with x lowest: 0, 1, 2, 3 pack to binary 11100100.
constexpr DWORD kIdentitySwizzle = 0xE4; // x y z w
// Messages beyond this number are counted but not stored.
constexpr int kMaxErrors = 32;

enum class Stage { Vertex, Pixel };

// What an instruction takes: a destination or not, the number of sources, and its kind.
enum class Kind { Arith, Tex, Def };
// One row drives parsing, operand checks and limits for an instruction, so adding one mostly means
// adding a row. The sources exclude the destination, and the slot count is used only for vertex
// shaders.
struct OpInfo {
    const char* name;
    DWORD code;
    bool hasDst;
    int sources;
    Kind kind;
    bool vs, ps;
    int slots; // vertex shader instruction slots
};

// Statement looks names up after lowercasing and removing modifiers, so entries must be lowercase
// and contain no underscore. Texture instructions with no sources name their register as the
// destination.
const OpInfo kOps[] = {
    {"nop", kOpNop, false, 0, Kind::Arith, true, true, 1},
    {"mov", kOpMov, true, 1, Kind::Arith, true, true, 1},
    {"add", kOpAdd, true, 2, Kind::Arith, true, true, 1},
    {"sub", kOpSub, true, 2, Kind::Arith, true, true, 1},
    {"mad", kOpMad, true, 3, Kind::Arith, true, true, 1},
    {"mul", kOpMul, true, 2, Kind::Arith, true, true, 1},
    {"rcp", kOpRcp, true, 1, Kind::Arith, true, false, 1},
    {"rsq", kOpRsq, true, 1, Kind::Arith, true, false, 1},
    {"dp3", kOpDp3, true, 2, Kind::Arith, true, true, 1},
    {"dp4", kOpDp4, true, 2, Kind::Arith, true, false, 1},
    {"min", kOpMin, true, 2, Kind::Arith, true, false, 1},
    {"max", kOpMax, true, 2, Kind::Arith, true, false, 1},
    {"slt", kOpSlt, true, 2, Kind::Arith, true, false, 1},
    {"sge", kOpSge, true, 2, Kind::Arith, true, false, 1},
    {"exp", kOpExp, true, 1, Kind::Arith, true, false, 10},
    {"log", kOpLog, true, 1, Kind::Arith, true, false, 10},
    {"lit", kOpLit, true, 1, Kind::Arith, true, false, 1},
    {"dst", kOpDst, true, 2, Kind::Arith, true, false, 1},
    {"lrp", kOpLrp, true, 3, Kind::Arith, false, true, 1},
    {"frc", kOpFrc, true, 1, Kind::Arith, true, false, 3},
    {"m4x4", kOpM4x4, true, 2, Kind::Arith, true, false, 4},
    {"m4x3", kOpM4x3, true, 2, Kind::Arith, true, false, 3},
    {"m3x4", kOpM3x4, true, 2, Kind::Arith, true, false, 4},
    {"m3x3", kOpM3x3, true, 2, Kind::Arith, true, false, 3},
    {"m3x2", kOpM3x2, true, 2, Kind::Arith, true, false, 2},
    {"expp", kOpExpP, true, 1, Kind::Arith, true, false, 1},
    {"logp", kOpLogP, true, 1, Kind::Arith, true, false, 1},
    {"cnd", kOpCnd, true, 3, Kind::Arith, false, true, 1},
    {"texcoord", kOpTexCoord, true, 0, Kind::Tex, false, true, 1},
    {"texkill", kOpTexKill, true, 0, Kind::Tex, false, true, 1},
    {"tex", kOpTex, true, 0, Kind::Tex, false, true, 1},
    {"texbem", kOpTexBem, true, 1, Kind::Tex, false, true, 1},
    {"texbeml", kOpTexBemL, true, 1, Kind::Tex, false, true, 1},
    {"texreg2ar", kOpTexReg2AR, true, 1, Kind::Tex, false, true, 1},
    {"texreg2gb", kOpTexReg2GB, true, 1, Kind::Tex, false, true, 1},
    {"texm3x2pad", kOpTexM3x2Pad, true, 1, Kind::Tex, false, true, 1},
    {"texm3x2tex", kOpTexM3x2Tex, true, 1, Kind::Tex, false, true, 1},
    {"texm3x3pad", kOpTexM3x3Pad, true, 1, Kind::Tex, false, true, 1},
    {"texm3x3tex", kOpTexM3x3Tex, true, 1, Kind::Tex, false, true, 1},
    {"texm3x3spec", kOpTexM3x3Spec, true, 2, Kind::Tex, false, true, 1},
    {"texm3x3vspec", kOpTexM3x3VSpec, true, 1, Kind::Tex, false, true, 1},
    {"def", kOpDef, true, 0, Kind::Def, true, true, 0},
};

// One parsed parameter, still unpacked. The defaults are a full mask, an unswizzled read and no
// modifier, so the parsers only store what the text spells out.
struct Operand {
    DWORD type = 0, num = 0;
    bool relative = false;
    DWORD mask = 0xF;                 // destinations
    DWORD swizzle = kIdentitySwizzle; // sources
    DWORD mod = kModNone;
};

std::string Lower(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        c = (char)std::tolower((unsigned char)c);
    return r;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace((unsigned char)s.front()))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace((unsigned char)s.back()))
        s.remove_suffix(1);
    return s;
}

bool StartsWith(std::string_view s, std::string_view p) {
    return s.substr(0, p.size()) == p;
}

// A decimal register number of at most four digits that fills s.
bool ParseIndex(std::string_view s, DWORD* out) {
    // Four digits keep the value at 9999 or less, so it cannot overflow. Whether the register
    // exists is checked later, per stage.
    if (s.empty() || s.size() > 4) return false;
    DWORD v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (DWORD)(c - '0');
    }
    *out = v;
    return true;
}

// The -1 for other characters lets ParseDestination reject them with the same comparison that
// finds masks out of order.
int ComponentIndex(char c) {
    switch (c) {
    case 'x':
    case 'r':
        return 0;
    case 'y':
    case 'g':
        return 1;
    case 'z':
    case 'b':
        return 2;
    case 'w':
    case 'a':
        return 3;
    default:
        return -1;
    }
}

// Translates the source one line at a time. Run blanks comments and passes each line to Statement,
// which expects the version first and then parses operands, checks them against the stage, applies
// ordering and limits, and only then adds tokens. A bad line reports one error and adds nothing,
// while the lines after it are still read, so one run can list several mistakes. The object keeps
// counts and text from its run and serves one shader.
class Assembler {
  public:
    bool Run(std::string_view text);
    // Vertex shader defs go to constants as declaration tokens; pixel shader defs stay inside
    // code.
    std::vector<DWORD> code, constants;
    std::string errors;

  private:
    // The format attribute counts the hidden this pointer as argument 1, so the format string is 2
    // and its values start at 3.
    void Error(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void Statement(std::string_view stmt);
    bool Version(std::string_view word);
    bool ParseRegister(std::string_view s, Operand* op);
    bool ParseDestination(std::string_view s, Operand* op);
    bool ParseSource(std::string_view s, Operand* op);
    bool CheckDestination(const OpInfo& info, const Operand& op);
    bool CheckSource(const OpInfo& info, const Operand& op);
    void Def(std::string_view dst, const std::vector<std::string_view>& args);

    int m_line = 0;
    int m_errorCount = 0;
    bool m_abort = false; // no usable version line: nothing else is read
    bool m_haveVersion = false;
    Stage m_stage = Stage::Vertex;
    // Used only in the version token and in messages; the checks are the same for 1.0 and 1.1.
    DWORD m_minor = 1;
    int m_slots = 0;                  // vertex shader slots
    int m_texOps = 0, m_arithOps = 0; // pixel shader counts
    // Set by the first real instruction, after which Def refuses definitions.
    bool m_seenInstruction = false;
    // Together with the two flags below this describes the instruction just emitted, which is what
    // a following '+' has to pair with.
    DWORD m_lastMask = 0; // of the last pixel arithmetic instruction, for co-issue
    bool m_lastArith = false, m_lastCoIssued = false;
};

void Assembler::Error(const char* fmt, ...) {
    // Counting goes on past the limit, because Run needs the total for its summary line and for
    // its result.
    if (++m_errorCount > kMaxErrors) return;
    // Long operand text is cut at 255 characters; the line buffer leaves room for the line number
    // and prefix around it.
    char msg[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(msg, sizeof(msg), fmt, ap);
    va_end(ap);
    char line[300];
    std::snprintf(line, sizeof(line), "(%d): error: %s\n", m_line, msg);
    errors += line;
}

// Accepts exactly six characters, with the same separator in both places, so "vs.1_1" fails. It
// reports nothing itself; Statement turns a false result into the error that stops the run.
bool Assembler::Version(std::string_view word) {
    std::string w = Lower(word);
    // "vs.1.1" or "vs_1_1".
    if (w.size() != 6 || (w[2] != '.' && w[2] != '_') || w[4] != w[2] || w[3] != '1' ||
        (w[5] != '0' && w[5] != '1'))
        return false;
    if (StartsWith(w, "vs"))
        m_stage = Stage::Vertex;
    else if (StartsWith(w, "ps"))
        m_stage = Stage::Pixel;
    else
        return false;
    m_minor = (DWORD)(w[5] - '0');
    // Stage in the upper half, major version 1 in the second byte and the minor in the lowest:
    // ps.1.0 gives 0xFFFF0100.
    DWORD token = (m_stage == Stage::Vertex ? 0xFFFE0000u : 0xFFFF0000u) | 0x100u | m_minor;
    code.push_back(token);
    m_haveVersion = true;
    return true;
}

// Reads a bare register name with no mask, swizzle or modifier, in any letter case. On failure it
// returns false without a message, since the callers know how the operand was used, and op may be
// partly filled.
bool Assembler::ParseRegister(std::string_view s, Operand* op) {
    std::string r = Lower(Trim(s));
    bool vs = m_stage == Stage::Vertex;
    if (StartsWith(r, "c[")) {
        // c[a0.x + n], c[n + a0.x] or c[a0.x]
        if (!vs || r.back() != ']') return false;
        std::string_view in(r);
        in = in.substr(2, in.size() - 3);
        bool haveA0 = false;
        DWORD offset = 0;
        bool haveOffset = false;
        // Takes the terms between plus signs in either order, allowing a0 once and one number at
        // most. With no number the offset stays 0.
        while (!in.empty()) {
            size_t plus = in.find('+');
            std::string_view term = Trim(in.substr(0, plus));
            in = plus == std::string_view::npos ? std::string_view() : in.substr(plus + 1);
            // A plus sign with nothing after it would otherwise just end the loop and be accepted.
            if (plus != std::string_view::npos && Trim(in).empty()) return false;
            if (term == "a0.x" || term == "a0") {
                if (haveA0) return false;
                haveA0 = true;
            } else if (!haveOffset && ParseIndex(term, &offset)) {
                haveOffset = true;
            } else {
                return false;
            }
        }
        // Brackets are only for relative addressing, so "c[5]" is refused; a fixed constant is
        // written c5.
        if (!haveA0) return false;
        op->type = kRegConst;
        op->num = offset;
        op->relative = true;
        return true;
    }
    struct Prefix {
        const char* name;
        DWORD type;
        bool vsOnly, psOnly;
        int fixed; // register number for the named outputs, else -1
    } prefixes[] = {
        {"opos", kRegRastOut, true, false, 0},  {"ofog", kRegRastOut, true, false, 1},
        {"opts", kRegRastOut, true, false, 2},  {"od", kRegAttrOut, true, false, -1},
        {"ot", kRegTexCrdOut, true, false, -1}, {"a", kRegAddr, true, false, -1},
        {"r", kRegTemp, false, false, -1},      {"v", kRegInput, false, false, -1},
        {"c", kRegConst, false, false, -1},     {"t", kRegTexture, false, true, -1},
    };
    // The first matching prefix decides: if the stage or the rest of the name is wrong, no other
    // entry is tried. No prefix begins another one, so the order does not matter.
    for (const Prefix& p : prefixes) {
        if (!StartsWith(r, p.name)) continue;
        if ((p.vsOnly && !vs) || (p.psOnly && vs)) return false;
        std::string_view rest = std::string_view(r).substr(std::strlen(p.name));
        op->type = p.type;
        // Named outputs carry their number in the table, so "opos" becomes register 0 and "opos1"
        // is refused.
        if (p.fixed >= 0) {
            if (!rest.empty()) return false;
            op->num = (DWORD)p.fixed;
            return true;
        }
        return ParseIndex(rest, &op->num);
    }
    return false;
}

// Splits the text at the first dot into a register and an optional write mask. Without a dot the
// full mask from Operand remains.
bool Assembler::ParseDestination(std::string_view s, Operand* op) {
    s = Trim(s);
    size_t dot = s.find('.');
    if (!ParseRegister(s.substr(0, dot), op)) {
        Error("invalid destination register '%.*s'", (int)s.size(), s.data());
        return false;
    }
    if (dot == std::string_view::npos) return true;
    std::string m = Lower(s.substr(dot + 1));
    DWORD mask = 0;
    int last = -1;
    for (char c : m) {
        int i = ComponentIndex(c);
        // Components must rise strictly in x, y, z, w order: "xz" sets bits 0 and 2 for mask 5,
        // while "zx" and "xx" fail.
        if (i <= last) { // out of order, repeated or not a component
            Error("invalid write mask '.%s'", m.c_str());
            return false;
        }
        last = i;
        mask |= 1u << i;
    }
    // Reached when a dot is followed by nothing, as in "r0.".
    if (mask == 0) {
        Error("empty write mask");
        return false;
    }
    op->mask = mask;
    return true;
}

// Works from the outside in: a leading sign or "1-", then the endings from the right, and finally
// the bare register name.
bool Assembler::ParseSource(std::string_view s, Operand* op) {
    s = Trim(s);
    bool neg = false, comp = false;
    if (StartsWith(s, "-")) {
        neg = true;
        s = Trim(s.substr(1));
    } else if (StartsWith(s, "1-") || StartsWith(s, "1 -")) {
        comp = true;
        s = Trim(s.substr(s.find('-') + 1));
    }
    // Register, then "_bias"/"_bx2" and ".swizzle" in either order.
    std::string body = Lower(s);
    std::string suffix;
    std::string swz;
    // Each pass strips the rightmost ending, so "r0_bx2.a" and "r0.a_bx2" both give register r0,
    // suffix bx2 and swizzle a. The bracket tests keep the dot in c[a0.x + 4] with the register.
    for (;;) {
        size_t us = body.rfind('_');
        size_t dot = body.rfind('.');
        if (dot != std::string::npos && (us == std::string::npos || dot > us) &&
            body.find(']', dot) == std::string::npos) {
            if (!swz.empty()) break;
            swz = body.substr(dot + 1);
            body.resize(dot);
            // "a0.x" inside brackets never reaches here: the bracket test above.
            continue;
        }
        if (us != std::string::npos && body.find(']', us) == std::string::npos) {
            // A second suffix stays in body, where ParseRegister then rejects it.
            if (!suffix.empty()) break;
            suffix = body.substr(us + 1);
            body.resize(us);
            continue;
        }
        break;
    }
    if (!ParseRegister(body, op)) {
        Error("invalid source register '%.*s'", (int)s.size(), s.data());
        return false;
    }
    // Address and texture registers share type 3, so the stage must be tested too; in a pixel
    // shader the same value means a readable t register.
    if (op->type == kRegAddr && m_stage == Stage::Vertex && !op->relative) {
        Error("a0 can only be read as c[a0.x + n]");
        return false;
    }
    bool ps = m_stage == Stage::Pixel;
    DWORD mod = kModNone;
    if (suffix.empty()) {
        // Only one of neg and comp can be set, so the order of these tests does not matter.
        mod = neg ? kModNeg : comp ? kModComp : kModNone;
    } else if (!ps) {
        Error("source modifier '_%s' is not available in vertex shaders", suffix.c_str());
        return false;
    } else if (comp) {
        Error("'1-' cannot be combined with '_%s'", suffix.c_str());
        return false;
    } else if (suffix == "bias") {
        // Negation has no bit of its own for the biased forms; each pair of modifier and sign is a
        // separate code.
        mod = neg ? kModBiasNeg : kModBias;
    } else if (suffix == "bx2") {
        mod = neg ? kModSignNeg : kModSign;
    } else {
        Error("source modifier '_%s' is not available in ps.1.%u", suffix.c_str(), m_minor);
        return false;
    }
    // Vertex shader suffixes were refused above, so this catches the plain "1-" form, while a
    // simple minus is allowed in both stages.
    if (comp && !ps) {
        Error("'1-' is not available in vertex shaders");
        return false;
    }
    op->mod = mod;
    if (!swz.empty()) {
        if (swz.size() > 4) {
            Error("invalid swizzle '.%s'", swz.c_str());
            return false;
        }
        DWORD sw = 0;
        // Declared outside the loop so the last component carries over: ".xy" becomes x, y, y, y
        // and packs to 0x54, and ".w" becomes 0xFF.
        int c = 0;
        for (size_t i = 0; i < 4; ++i) {
            if (i < swz.size()) {
                c = ComponentIndex(swz[i]);
                if (c < 0) {
                    Error("invalid swizzle '.%s'", swz.c_str());
                    return false;
                }
            }
            sw |= (DWORD)c << (2 * i); // fewer components repeat the last one
        }
        // These values are the full colour, alpha repeated (0xFF) and blue repeated (0xAA).
        // Because x and r share an index, ".w" and ".z" pass as well.
        if (ps && sw != kIdentitySwizzle && sw != 0xFF && sw != 0xAA) {
            Error("ps.1.%u only selects .rgba, .a or .b", m_minor);
            return false;
        }
        op->swizzle = sw;
    }
    return true;
}

// Checks whether the stage lets this instruction write the parsed register, which ParseRegister
// does not know. Temporaries, colour outputs and texture coordinate outputs have their own upper
// limits.
bool Assembler::CheckDestination(const OpInfo& info, const Operand& op) {
    if (m_stage == Stage::Vertex) {
        DWORD limit = 0;
        switch (op.type) {
        case kRegTemp:
            limit = 12;
            break;
        case kRegAddr:
            // Mask 1 is x alone, so a plain "mov a0, c0" with its full default mask is refused
            // too.
            if (op.num != 0 || op.mask != 1 || info.code != kOpMov) {
                Error("a0 is written only as 'mov a0.x, src'");
                return false;
            }
            return true;
        case kRegRastOut:
            // No range check is needed, because these numbers come from the fixed entries in
            // ParseRegister.
            return true;
        case kRegAttrOut:
            limit = 2;
            break;
        case kRegTexCrdOut:
            limit = 8;
            break;
        default:
            Error("register cannot be written");
            return false;
        }
        if (op.num >= limit) {
            Error("register number %u out of range", op.num);
            return false;
        }
        return true;
    }
    // A limit of 0 marks types a pixel shader cannot write, here inputs and constants; texture
    // instructions are narrowed further to t registers.
    DWORD limit = op.type == kRegTemp ? 2 : op.type == kRegTexture ? 4 : 0;
    if (limit == 0 || (info.kind == Kind::Tex && op.type != kRegTexture)) {
        Error("register cannot be written");
        return false;
    }
    if (op.num >= limit) {
        Error("register number %u out of range", op.num);
        return false;
    }
    // Mask 7 is rgb and 8 is alpha, the two halves a co-issued pair is made of; texture
    // instructions write the whole register.
    if (info.kind == Kind::Tex ? op.mask != 0xF
                               : (op.mask != 0xF && op.mask != 7 && op.mask != 8)) {
        Error("ps.1.%u writes only .rgba, .rgb or .a", m_minor);
        return false;
    }
    return true;
}

// The reading side of the register rules. For relative constants the limit applies only to the
// written offset, since the value of a0 is known only when the shader runs.
bool Assembler::CheckSource(const OpInfo& info, const Operand& op) {
    DWORD limit = 0;
    if (m_stage == Stage::Vertex) {
        switch (op.type) {
        case kRegTemp:
            limit = 12;
            break;
        case kRegInput:
            limit = 16;
            break;
        case kRegConst:
            limit = 96;
            break;
        default:
            Error("register cannot be read");
            return false;
        }
    } else {
        switch (op.type) {
        case kRegTemp:
            limit = 2;
            break;
        case kRegInput:
            limit = 2;
            break;
        case kRegConst:
            limit = 8;
            break;
        case kRegTexture:
            limit = 4;
            break;
        }
        // Texture instructions take their sources from t registers; texm3x3spec may also read a
        // constant.
        if (info.kind == Kind::Tex && op.type != kRegTexture &&
            !(info.code == kOpTexM3x3Spec && op.type == kRegConst)) {
            Error("texture instructions read texture registers");
            return false;
        }
    }
    if (op.num >= limit) {
        Error("register number %u out of range", op.num);
        return false;
    }
    return true;
}

// Leaves text that is not wholly a number as a failure: after an optional trailing f, the
// conversion has to stop exactly at the end, so "1.0x" is refused.
bool ParseFloat(std::string_view s, float* out) {
    s = Trim(s);
    if (!s.empty() && (s.back() == 'f' || s.back() == 'F')) s.remove_suffix(1);
    // from_chars accepts a minus sign but not a plus, so a leading plus is removed here.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    auto r = std::from_chars(s.data(), s.data() + s.size(), *out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Handles a constant definition. All checks and conversions finish before the first token is
// added, so a bad number leaves no half-written entry in the stream.
void Assembler::Def(std::string_view dst, const std::vector<std::string_view>& args) {
    if (m_seenInstruction) {
        Error("def must come before the instructions");
        return;
    }
    Operand op;
    std::string_view d = Trim(dst);
    // ParseRegister takes no mask, so "def c0.x" also ends up here.
    if (!ParseRegister(d, &op) || op.type != kRegConst || op.relative) {
        Error("def needs a constant register, not '%.*s'", (int)d.size(), d.data());
        return;
    }
    DWORD limit = m_stage == Stage::Vertex ? 96 : 8;
    if (op.num >= limit) {
        Error("register number %u out of range", op.num);
        return;
    }
    if (args.size() != 4) {
        Error("def takes a register and four numbers");
        return;
    }
    DWORD bits[4];
    for (int i = 0; i < 4; ++i) {
        float f;
        if (!ParseFloat(args[i], &f)) {
            Error("invalid number '%.*s'", (int)args[i].size(), args[i].data());
            return;
        }
        // The tokens carry the float's bit pattern: 1.0 is stored as 0x3F800000, not as the
        // integer 1.
        std::memcpy(&bits[i], &f, 4);
    }
    if (m_stage == Stage::Pixel) {
        code.push_back(kOpDef);
        // A constant destination with the full write mask; for c1 the token is 0xA00F0001.
        code.push_back(kParamBit | (kRegConst << 28) | 0x000F0000u | op.num);
        code.insert(code.end(), bits, bits + 4);
    } else {
        // Declaration tokens: D3DVSD_CONST(register, 1) and the four values.
        constants.push_back((4u << 29) | (1u << 25) | op.num);
        constants.insert(constants.end(), bits, bits + 4);
    }
}

// Handles one line with its comments already blanked. Each failed check reports and returns before
// any token is added, and the counts used for later lines change only once the operands have
// passed.
void Assembler::Statement(std::string_view stmt) {
    stmt = Trim(stmt);
    if (stmt.empty()) return;
    if (stmt.front() == '#') {
        Error("preprocessor directives are not supported");
        return;
    }
    bool coissue = false;
    // A leading plus asks for pairing with the previous instruction; whether that is possible is
    // checked after the operands.
    if (stmt.front() == '+') {
        coissue = true;
        stmt = Trim(stmt.substr(1));
    }
    size_t ws = 0;
    while (ws < stmt.size() && !std::isspace((unsigned char)stmt[ws]))
        ++ws;
    std::string_view word = stmt.substr(0, ws);
    std::string_view rest = Trim(stmt.substr(ws));

    // The first line that is not blank must be the version alone. Otherwise the stage is unknown,
    // no register could be judged, and reading stops instead of reporting every line after it.
    if (!m_haveVersion) {
        if (coissue || !rest.empty() || !Version(word)) {
            Error("the shader must start with vs.1.1 or ps.1.1 (or 1.0), not '%.*s'",
                  (int)word.size(), word.data());
            m_abort = true;
        }
        return;
    }

    std::vector<std::string_view> args;
    // Splits the operands at commas into views of the line, without copying. Text after the last
    // comma is tested separately, since the loop would otherwise end quietly on a trailing comma.
    while (!rest.empty()) {
        size_t comma = rest.find(',');
        std::string_view a = Trim(rest.substr(0, comma));
        if (a.empty()) {
            Error("empty operand");
            return;
        }
        args.push_back(a);
        if (comma == std::string_view::npos) break;
        rest = rest.substr(comma + 1);
        if (Trim(rest).empty()) {
            Error("empty operand");
            return;
        }
    }

    // Opcode with instruction modifiers: mul_x2_sat.
    std::string name = Lower(word);
    std::string mods;
    // "mul_x2_sat" splits into the name "mul" and the modifiers "_x2_sat", which the loop below
    // takes apart one by one.
    size_t us = name.find('_');
    if (us != std::string::npos) {
        mods = name.substr(us);
        name.resize(us);
    }
    const OpInfo* info = nullptr;
    for (const OpInfo& o : kOps)
        if (name == o.name) info = &o;
    bool vs = m_stage == Stage::Vertex;
    // An instruction that exists only in the other stage is reported just like an unknown name.
    if (!info || (vs ? !info->vs : !info->ps)) {
        Error("unknown instruction '%.*s' for %s.1.%u", (int)word.size(), word.data(),
              vs ? "vs" : "ps", m_minor);
        return;
    }

    DWORD dstMod = 0, shift = 0;
    while (!mods.empty()) {
        size_t next = mods.find('_', 1);
        std::string m = mods.substr(1, next == std::string::npos ? std::string::npos : next - 1);
        mods = next == std::string::npos ? std::string() : mods.substr(next);
        // Texture instructions, def and vertex shaders accept no modifiers, so any suffix there
        // falls through to the error.
        bool arithPs = !vs && info->kind == Kind::Arith;
        // A non-zero value means the slot is taken. One saturate and one shift may be combined in
        // either order, but "_x2_x4" or a repeated "_sat" fails.
        if (arithPs && m == "sat" && !dstMod)
            dstMod = kDstSaturate;
        else if (arithPs && m == "x2" && !shift)
            shift = kShiftX2;
        else if (arithPs && m == "x4" && !shift)
            shift = kShiftX4;
        else if (arithPs && m == "d2" && !shift)
            shift = kShiftD2;
        else {
            Error("invalid instruction modifier '_%s'", m.c_str());
            return;
        }
    }

    // Leaves before the operand count below, because the table row lists no sources for def and
    // its numbers are not registers.
    if (info->kind == Kind::Def) {
        if (coissue)
            Error("def cannot be co-issued");
        else if (args.empty())
            Error("def takes a register and four numbers");
        else
            Def(args[0], std::vector<std::string_view>(args.begin() + 1, args.end()));
        return;
    }

    size_t want = (info->hasDst ? 1 : 0) + (size_t)info->sources;
    if (args.size() != want) {
        Error("'%s' takes %zu operand%s, not %zu", info->name, want, want == 1 ? "" : "s",
              args.size());
        return;
    }

    Operand dst, src[3];
    // Parsing comes before checking, and the short circuit stops at the first failure, so one bad
    // operand does not produce two messages.
    if (info->hasDst && (!ParseDestination(args[0], &dst) || !CheckDestination(*info, dst))) return;
    for (int i = 0; i < info->sources; ++i)
        if (!ParseSource(args[(info->hasDst ? 1 : 0) + i], &src[i]) || !CheckSource(*info, src[i]))
            return;

    if (vs) {
        // vs.1.1 reads one constant register per instruction (it may repeat it).
        int first = -1;
        for (int i = 0; i < info->sources; ++i) {
            if (src[i].type != kRegConst) continue;
            // The numbers passed CheckSource and are below 96, so bit 0x1000 cannot collide with
            // them. It makes c4 and c[a0.x + 4] count as different registers, while reading c4
            // twice is fine.
            int key = (int)src[i].num | (src[i].relative ? 0x1000 : 0);
            if (first >= 0 && key != first) {
                Error("only one constant register can be read per instruction");
                return;
            }
            first = key;
        }
    }
    // 0xFF is the packed form of ".a"; a plain r0 has the identity swizzle and is refused.
    if (info->code == kOpCnd && (src[0].type != kRegTemp || src[0].num != 0 ||
                                 src[0].swizzle != 0xFF || src[0].mod != kModNone)) {
        Error("cnd selects by r0.a");
        return;
    }

    // Limits and ordering.
    if (vs) {
        if (coissue) {
            Error("co-issue is only for pixel shaders");
            return;
        }
        // Adds slots instead of instructions: one m4x4 counts as 4 and one exp as 10 towards the
        // 128.
        m_slots += info->slots;
        if (m_slots > 128) {
            Error("more than 128 instruction slots");
            return;
        }
    } else if (info->kind == Kind::Tex) {
        if (coissue) {
            Error("texture instructions cannot be co-issued");
            return;
        }
        // A single arithmetic instruction closes the texture part of the shader for good.
        if (m_arithOps > 0) {
            Error("texture instructions must come before arithmetic ones");
            return;
        }
        if (++m_texOps > 4) {
            Error("more than 4 texture instructions");
            return;
        }
    } else if (coissue) {
        // The test on the previous pairing keeps groups at two, so a third instruction in a row
        // with '+' is refused.
        if (!m_lastArith || m_lastCoIssued || info->code == kOpNop) {
            Error("'+' must pair an instruction with the arithmetic one before it");
            return;
        }
        // One half must write rgb (7) and the other alpha (8), in either order, so the two never
        // write the same component.
        if (!((m_lastMask == 7 && dst.mask == 8) || (m_lastMask == 8 && dst.mask == 7))) {
            Error("co-issued instructions write .rgb and .a");
            return;
        }
    } else if (++m_arithOps > 8) {
        Error("more than 8 arithmetic instructions");
        return;
    }

    // Everything has been checked, so the tokens can be added in stream order: opcode,
    // destination, sources.
    code.push_back(info->code | (coissue ? kCoIssue : 0));
    if (info->hasDst)
        code.push_back(kParamBit | (dst.type << 28) | (dst.mask << 16) | (dstMod << 20) |
                       (shift << 24) | dst.num);
    for (int i = 0; i < info->sources; ++i)
        code.push_back(kParamBit | (src[i].type << 28) | (src[i].swizzle << 16) |
                       (src[i].mod << 24) | (src[i].relative ? kRelative : 0) | src[i].num);
    m_seenInstruction = true;
    // Recorded only after success, so a rejected line does not change what the next '+' is
    // compared with.
    if (!vs) {
        m_lastArith = info->kind == Kind::Arith;
        m_lastCoIssued = coissue;
        m_lastMask = info->hasDst ? dst.mask : 0;
    }
}

// Assembles the whole text and returns true when no error was counted. The tokens are only
// meaningful in that case, though the end token is added either way.
bool Assembler::Run(std::string_view text) {
    // Comments (";", "//", "/* */") become spaces; newlines stay, for the line numbers.
    std::string clean(text);
    for (size_t i = 0; i < clean.size(); ++i) {
        if (clean[i] == ';' || (clean[i] == '/' && i + 1 < clean.size() && clean[i + 1] == '/')) {
            // Stops on the newline, which the outer loop then steps over, so the line break
            // survives.
            while (i < clean.size() && clean[i] != '\n')
                clean[i++] = ' ';
        } else if (clean[i] == '/' && i + 1 < clean.size() && clean[i + 1] == '*') {
            size_t end = clean.find("*/", i + 2);
            size_t stop = end == std::string::npos ? clean.size() : end + 2;
            for (; i < stop; ++i)
                if (clean[i] != '\n') clean[i] = ' ';
            // The loop has already moved past the comment; stepping back offsets the outer
            // increment, which would otherwise skip a character.
            --i;
        }
    }
    size_t pos = 0;
    // The views handed to Statement point into clean, which stays unchanged from here on. Empty
    // text still makes one pass, on an empty line.
    while (pos <= clean.size()) {
        size_t nl = clean.find('\n', pos);
        std::string_view line = std::string_view(clean).substr(
            pos, nl == std::string::npos ? std::string::npos : nl - pos);
        ++m_line;
        Statement(line);
        if (m_abort || nl == std::string::npos) break;
        pos = nl + 1;
    }
    // Text made only of blanks and comments never reaches the version check in Statement, so it is
    // reported here.
    if (!m_haveVersion && !m_abort) Error("no shader version (vs.1.1 or ps.1.1)");
    // With 35 errors, 32 are listed and this line reads "... 3 more errors".
    if (m_errorCount > kMaxErrors) {
        char more[64];
        std::snprintf(more, sizeof(more), "... %d more errors\n", m_errorCount - kMaxErrors);
        errors += more;
    }
    code.push_back(kEndToken);
    return m_errorCount == 0;
}

// Creates a buffer holding a copy of the bytes, so the result outlives the assembler's vectors.
// The caller owns it.
HRESULT CopyToBuffer(const void* data, size_t size, LPD3DXBUFFER* out) {
    HRESULT hr = D3DXCreateBuffer((DWORD)size, out);
    if (FAILED(hr)) return hr;
    if (size) std::memcpy((*out)->GetBufferPointer(), data, size);
    return D3D_OK;
}

} // namespace

// Clears the outputs first, so they are null after any early return. On bad source only errors is
// filled; on success code is set, and constants too if a vertex shader defined any.
HRESULT D3DXAssembleShader(LPCVOID text, UINT length, DWORD flags, LPD3DXBUFFER* constants,
                           LPD3DXBUFFER* code, LPD3DXBUFFER* errors) {
    if (code) *code = nullptr;
    if (constants) *constants = nullptr;
    if (errors) *errors = nullptr;
    if (!text || !code) return D3DERR_INVALIDCALL;
    // The text ends at its length or at a NUL byte, whichever comes first.
    const char* s = (const char*)text;
    size_t n = 0;
    // Comparing with length before reading keeps the scan inside the caller's text when it has no
    // NUL.
    while (n < length && s[n] != '\0')
        ++n;

    Assembler as;
    bool ok = as.Run(std::string_view(s, n));
    if (!ok) {
        // The extra byte copies the terminating NUL, so the buffer can be read as a C string. A
        // failure to create it does not change the returned code.
        if (errors) CopyToBuffer(as.errors.c_str(), as.errors.size() + 1, errors);
        return D3DXERR_INVALIDDATA;
    }
    HRESULT hr = CopyToBuffer(as.code.data(), as.code.size() * sizeof(DWORD), code);
    if (FAILED(hr)) return hr;
    // A shader without stored constants leaves this output null rather than returning an empty
    // buffer.
    if (constants && !as.constants.empty()) {
        hr = CopyToBuffer(as.constants.data(), as.constants.size() * sizeof(DWORD), constants);
        // The code buffer was already handed out, so it is released and cleared to keep a failed
        // call from returning half a result.
        if (FAILED(hr)) {
            (*code)->Release();
            *code = nullptr;
            return hr;
        }
    }
    return D3D_OK;
}
