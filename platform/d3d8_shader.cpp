// vs.1.1 and ps.1.x token streams (Direct3D 8's binary encoding) and vertex shader declarations,
// translated to GLSL 1.20. Every read is bounded by the token count the caller gives.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/d3d8_internal.h"

namespace d3d8 {

namespace {
// Bounds-checked cursor over a token array. Running past the end clears `ok` for good and yields
// 0, so a caller may read several tokens and test `ok` once before using them. `i` never exceeds
// `n`: code that advances it directly first compares the jump with `n - i`, which therefore can't
// wrap.
struct Reader {
    const DWORD* t;
    size_t n, i = 0;
    bool ok = true;
    DWORD Next() {
        if (i >= n) {
            ok = false;
            return 0;
        }
        return t[i++];
    }
};

// The separate declaration carries the format attribute, which lets the compiler check arguments
// against the format string. Results longer than 511 characters are cut off, so this is for short
// fragments, while long expressions are joined as std::string.
std::string Fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string Fmt(const char* f, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, f);
    vsnprintf(buf, sizeof(buf), f, ap);
    va_end(ap);
    return buf;
}

// Writes a float as a GLSL literal. Nine significant digits are enough to restore any 32-bit float
// exactly.
std::string FloatLit(float v) {
    // NaN and infinity have no literal in GLSL 1.20, so they become zero and roughly the largest
    // finite float.
    if (std::isnan(v)) return "0.0";
    if (std::isinf(v)) return v > 0 ? "3.402823e38" : "-3.402823e38";
    char buf[48];
    snprintf(buf, sizeof(buf), "%.9g", v);
    // Keeps the literal a float rather than an int: 1 prints as "1" and becomes "1.0", while "0.5"
    // and "1e+10" already have a point or exponent.
    if (!strpbrk(buf, ".e")) strcat(buf, ".0");
    return buf;
}

// Operand counts (destination + sources) of the opcodes the translators know; -1 unknown.
int OperandCount(DWORD op) {
    // Run uses this count to find the next instruction, so a wrong entry would make it read
    // operands as opcodes. The largest value, 5, is also the size of Run's operand array.
    switch (op) {
    case D3DSIO_NOP:
        return 0;
    case D3DSIO_MOV:
    case D3DSIO_RCP:
    case D3DSIO_RSQ:
    case D3DSIO_EXP:
    case D3DSIO_LOG:
    case D3DSIO_LIT:
    case D3DSIO_FRC:
    case D3DSIO_EXPP:
    case D3DSIO_LOGP:
        return 2;
    case D3DSIO_ADD:
    case D3DSIO_SUB:
    case D3DSIO_MUL:
    case D3DSIO_DP3:
    case D3DSIO_DP4:
    case D3DSIO_MIN:
    case D3DSIO_MAX:
    case D3DSIO_SLT:
    case D3DSIO_SGE:
    case D3DSIO_DST:
    case D3DSIO_M4x4:
    case D3DSIO_M4x3:
    case D3DSIO_M3x4:
    case D3DSIO_M3x3:
    case D3DSIO_M3x2:
        return 3;
    case D3DSIO_MAD:
    case D3DSIO_LRP:
    case D3DSIO_CND:
    case D3DSIO_CMP:
        return 4;
    case D3DSIO_TEXCOORD:
    case D3DSIO_TEXKILL:
    case D3DSIO_TEX:
        return 1;
    // One destination followed by four raw float words, which are not register tokens.
    case D3DSIO_DEF:
        return 5;
    default:
        return -1;
    }
}

const char kComp[] = "xyzw";

// Turns a four-bit write mask into a GLSL component suffix, lowest bit first: 5 gives "xz". An
// empty mask gives an empty string, which callers must test before adding a dot.
std::string MaskString(DWORD mask) {
    std::string m;
    for (int i = 0; i < 4; ++i)
        if (mask & (1u << i)) m += kComp[i];
    return m;
}

// Translates one shader into `out`. The generated body relies on names that VertexShaderSource or
// PixelShaderSource declares around it (r#, v#, t#, oD#, a0 and so on), so the register limits
// checked here must match the declarations there.
struct Translator {
    bool pixel;
    TranslatedShader* out;
    // Marks constants set by DEF, which are read as k# instead of from the uniform array. Sized
    // for the 96 vertex constants; pixel shaders use the first 8.
    bool defined[96] = {};
    std::string err;

    // Keeps the first message, the one nearest the cause, and returns false so that a caller can
    // return the call itself.
    bool Fail(const std::string& e) {
        if (err.empty()) err = e;
        return false;
    }

    // A source operand as a vec4 expression; `row` offsets the register (matrix macros).
    bool Src(DWORD p, int row, std::string* e) {
        if (!(p & 0x80000000u)) return Fail("bad source token");
        DWORD type = (p & D3DSP_REGTYPE_MASK) >> D3DSP_REGTYPE_SHIFT;
        // The row is added before the range checks, so a matrix that runs off the register file is
        // refused: a four-row matrix at c94 fails on its third row, c96.
        DWORD num = (p & 0x7FF) + (DWORD)row;
        bool rel = (p & D3DVS_ADDRMODE_RELATIVE) != 0;
        std::string b;
        if (rel && (pixel || type != D3DSPR_CONST)) return Fail("relative address outside c[]");
        switch (type) {
        case D3DSPR_TEMP:
            if (num >= (pixel ? 2u : 12u)) return Fail("temp register out of range");
            b = Fmt("r%u", num);
            break;
        case D3DSPR_INPUT:
            if (num >= (pixel ? 2u : 16u)) return Fail("input register out of range");
            b = Fmt("v%u", num);
            break;
        case D3DSPR_CONST:
            // The index depends on a0 and is known only when the shader runs, so no range check is
            // possible here. The generated C() function returns zero for an index outside 0..95.
            if (rel) {
                b = Fmt("C(a0 + %u)", num);
            } else {
                if (num >= (pixel ? 8u : 96u)) return Fail("constant register out of range");
                b = defined[num] ? Fmt("k%u", num) : Fmt(pixel ? "u_pc[%u]" : "c[%u]", num);
            }
            break;
        case D3DSPR_TEXTURE: // ADDR in vertex shaders, which can't be read as a source
            if (!pixel || num >= 4) return Fail("texture register out of range");
            b = Fmt("t%u", num);
            break;
        default:
            return Fail("source register type");
        }
        // Two bits per component, lowest first. 0xE4 is binary 11 10 01 00, which selects x, y, z,
        // w in order and needs no suffix; 0x1B gives ".wzyx".
        DWORD sw = (p & D3DVS_SWIZZLE_MASK) >> D3DVS_SWIZZLE_SHIFT;
        if (sw != 0xE4) {
            b += '.';
            for (int i = 0; i < 4; ++i)
                b += kComp[(sw >> (2 * i)) & 3];
        }
        // Modified operands are wrapped in parentheses because they are pasted into larger
        // expressions: a biased t0 multiplied by r0 must read (t0 - 0.5) * r0.
        DWORD mod = p & D3DSP_SRCMOD_MASK;
        switch (mod) {
        case D3DSPSM_NONE:
            *e = b;
            break;
        case D3DSPSM_NEG:
            *e = "(-" + b + ")";
            break;
        default:
            // Plain negation, handled above, is the one modifier that vertex shaders accept.
            if (!pixel) return Fail("source modifier in a vertex shader");
            switch (mod) {
            case D3DSPSM_BIAS:
                *e = "(" + b + " - 0.5)";
                break;
            case D3DSPSM_BIASNEG:
                *e = "(0.5 - " + b + ")";
                break;
            // Expands 0..1 to -1..1, so 0.75 becomes 0.5. The negated forms fold the minus sign
            // into the arithmetic.
            case D3DSPSM_SIGN:
                *e = "(2.0 * " + b + " - 1.0)";
                break;
            case D3DSPSM_SIGNNEG:
                *e = "(1.0 - 2.0 * " + b + ")";
                break;
            case D3DSPSM_COMP:
                *e = "(1.0 - " + b + ")";
                break;
            case D3DSPSM_X2:
                *e = "(2.0 * " + b + ")";
                break;
            case D3DSPSM_X2NEG:
                *e = "(-2.0 * " + b + ")";
                break;
            default:
                return Fail("source modifier");
            }
        }
        return true;
    }

    // Destination register name; `isAddr` for a0.
    bool Dst(DWORD p, std::string* name, bool* isAddr, bool* isFog) {
        if (!(p & 0x80000000u)) return Fail("bad destination token");
        DWORD type = (p & D3DSP_REGTYPE_MASK) >> D3DSP_REGTYPE_SHIFT;
        DWORD num = p & 0x7FF;
        *isAddr = *isFog = false;
        // Pixel shaders can write just r0, r1 and t0 to t3; their result is whatever r0 holds at
        // the end.
        if (pixel) {
            if (type == D3DSPR_TEMP && num < 2)
                *name = Fmt("r%u", num);
            else if (type == D3DSPR_TEXTURE && num < 4)
                *name = Fmt("t%u", num);
            else
                return Fail("pixel destination register");
            return true;
        }
        switch (type) {
        case D3DSPR_TEMP:
            if (num >= 12) return Fail("temp register out of range");
            *name = Fmt("r%u", num);
            return true;
        // Flagged separately because a0 is an int in the generated code and can't take the usual
        // vec4 component assignment.
        case D3DSPR_ADDR:
            if (num != 0) return Fail("address register out of range");
            *name = "a0";
            *isAddr = true;
            return true;
        case D3DSPR_RASTOUT:
            if (num == D3DSRO_POSITION)
                *name = "oPos";
            else if (num == D3DSRO_FOG)
                *name = "oFog", *isFog = true;
            else if (num == D3DSRO_POINT_SIZE)
                *name = "oPts";
            else
                return Fail("rasteriser output out of range");
            return true;
        case D3DSPR_ATTROUT:
            if (num >= 2) return Fail("colour output out of range");
            *name = Fmt("oD%u", num);
            return true;
        case D3DSPR_TEXCRDOUT:
            if (num >= 8) return Fail("texture coordinate output out of range");
            *name = Fmt("oT%u", num);
            return true;
        default:
            return Fail("destination register type");
        }
    }

    // Walks the stream once, appending statements to `out->body` and DEF constants to
    // `out->globals`. On failure both may hold partial text, so the result is usable only when
    // this returns true.
    bool Run(const DWORD* tokens, size_t count) {
        Reader r{tokens, count};
        DWORD version = r.Next();
        if (!r.ok) return Fail("empty shader");
        // The high word tells the shader kind, 0xFFFF for pixel and 0xFFFE for vertex; the low
        // word is major and minor version, so 0x0101 is 1.1.
        if (pixel) {
            if ((version & 0xFFFF0000u) != 0xFFFF0000u || (version & 0xFFFF) < 0x0100 ||
                (version & 0xFFFF) > 0x0103)
                return Fail("not a ps.1.0-1.3 shader");
        } else if ((version & 0xFFFF0000u) != 0xFFFE0000u || (version & 0xFFFF) < 0x0100 ||
                   (version & 0xFFFF) > 0x0101) {
            return Fail("not a vs.1.0/1.1 shader");
        }
        std::string& body = out->body;
        // Pixel register writes wait here until an instruction arrives without the co-issue flag.
        // Both halves of a pair thus read the registers as they were before either half wrote.
        std::vector<std::string> pending; // writes of a co-issued pair
        unsigned tmp = 0, instructions = 0;
        for (;;) {
            DWORD tok = r.Next();
            if (!r.ok) return Fail("missing END token");
            DWORD op = tok & D3DSI_OPCODE_MASK;
            if (op == D3DSIO_END) break;
            if (op == D3DSIO_COMMENT) {
                DWORD len = (tok & D3DSI_COMMENTSIZE_MASK) >> D3DSI_COMMENTSIZE_SHIFT;
                // Comparing with the tokens left, rather than adding to the position first, keeps
                // the cursor inside the array.
                if (len > r.n - r.i) return Fail("comment past the end");
                r.i += len;
                continue;
            }
            // Bounds the size of the generated source. NOP and DEF count too, comments do not.
            if (++instructions > 4096) return Fail("too many instructions");
            int nops = OperandCount(op);
            if (nops < 0) return Fail(Fmt("unsupported opcode %u", op));
            bool coissue = (tok & D3DSI_COISSUE) != 0;
            if (!pixel && coissue) return Fail("co-issue in a vertex shader");
            // A new group starts here, so the previous writes must land before this instruction's
            // expression is emitted. A co-issued instruction leaves them waiting, and its
            // expression still sees the old values.
            if (!coissue) {
                for (auto& w : pending)
                    body += w;
                pending.clear();
            }
            DWORD p[5];
            for (int i = 0; i < nops; ++i)
                p[i] = r.Next();
            // Tested before any operand is used, since reads past the end were filled with zeros.
            if (!r.ok) return Fail("instruction past the end");
            if (op == D3DSIO_NOP) continue;
            if (op == D3DSIO_DEF) {
                DWORD type = (p[0] & D3DSP_REGTYPE_MASK) >> D3DSP_REGTYPE_SHIFT;
                DWORD num = p[0] & 0x7FF;
                if (type != D3DSPR_CONST || num >= (pixel ? 8u : 96u)) return Fail("def register");
                float f[4];
                // The words are the bit patterns of four floats, so they are copied bytewise, not
                // converted as integers.
                memcpy(f, p + 1, 16);
                out->globals += Fmt("const vec4 k%u = vec4(", num) + FloatLit(f[0]) + ", " +
                                FloatLit(f[1]) + ", " + FloatLit(f[2]) + ", " + FloatLit(f[3]) +
                                ");\n";
                // Set while walking, so instructions after the DEF read k# and earlier ones keep
                // reading the uniform array.
                defined[num] = true;
                continue;
            }
            // These have a single operand that names both the t register and the texture stage, so
            // they skip the general source and destination handling below.
            if (pixel && (op == D3DSIO_TEX || op == D3DSIO_TEXCOORD || op == D3DSIO_TEXKILL)) {
                DWORD type = (p[0] & D3DSP_REGTYPE_MASK) >> D3DSP_REGTYPE_SHIFT;
                DWORD num = p[0] & 0x7FF;
                if (!(p[0] & 0x80000000u) || type != D3DSPR_TEXTURE || num >= 4)
                    return Fail("texture instruction register");
                if (op == D3DSIO_TEX) {
                    body += Fmt("t%u = texture2D(s%u, vT%u.xy);\n", num, num, num);
                    // One bit per sampled stage: s2 sets bit 2, value 4. TEXCOORD and TEXKILL use
                    // no sampler and leave it alone.
                    out->samplers |= 1u << num;
                } else if (op == D3DSIO_TEXCOORD) {
                    // Passes the interpolated coordinate on as a colour: xyz limited to 0..1 and
                    // alpha fixed at 1.
                    body += Fmt("t%u = clamp(vec4(vT%u.xyz, 1.0), 0.0, 1.0);\n", num, num);
                } else {
                    // One negative component among x, y and z is enough to drop the pixel; zero is
                    // kept.
                    body += Fmt("if (any(lessThan(vT%u.xyz, vec3(0.0)))) discard;\n", num);
                }
                continue;
            }
            if (!pixel && (op >= D3DSIO_TEXCOORD || op == D3DSIO_CND || op == D3DSIO_CMP))
                return Fail("pixel instruction in a vertex shader");
            // Several of these expand to calls of the d3d_ helpers, which are emitted in vertex
            // shader source alone, so letting them through would give GLSL that doesn't compile.
            if (pixel &&
                (op == D3DSIO_RCP || op == D3DSIO_RSQ || op == D3DSIO_EXP || op == D3DSIO_LOG ||
                 op == D3DSIO_LIT || op == D3DSIO_DST || op == D3DSIO_FRC || op == D3DSIO_EXPP ||
                 op == D3DSIO_LOGP || op == D3DSIO_SLT || op == D3DSIO_SGE || op == D3DSIO_MIN ||
                 op == D3DSIO_MAX || (op >= D3DSIO_M4x4 && op <= D3DSIO_M3x2)))
                return Fail("vertex instruction in a pixel shader");

            std::string dname;
            bool isAddr, isFog;
            if (!Dst(p[0], &dname, &isAddr, &isFog)) return false;
            DWORD mask = (p[0] >> 16) & 0xF;
            std::string s[3];
            int nsrc = nops - 1;
            // The second source of a matrix macro is a run of registers, so it is skipped here and
            // formatted row by row in the default case below.
            bool matrix = op >= D3DSIO_M4x4 && op <= D3DSIO_M3x2;
            for (int i = 0; i < nsrc; ++i)
                if (!(matrix && i == 1) && !Src(p[1 + i], 0, &s[i])) return false;
            std::string e;
            switch (op) {
            case D3DSIO_MOV:
                e = s[0];
                break;
            case D3DSIO_ADD:
                e = s[0] + " + " + s[1];
                break;
            case D3DSIO_SUB:
                e = s[0] + " - " + s[1];
                break;
            case D3DSIO_MUL:
                e = s[0] + " * " + s[1];
                break;
            case D3DSIO_MAD:
                e = s[0] + " * " + s[1] + " + " + s[2];
                break;
            case D3DSIO_RCP:
                // Scalar operations read w after the swizzle, so a source of c0.xxxx supplies
                // c0.x; the result is copied to all four components.
                e = "vec4(d3d_rcp((" + s[0] + ").w))";
                break;
            case D3DSIO_RSQ:
                e = "vec4(d3d_rsq((" + s[0] + ").w))";
                break;
            case D3DSIO_DP3:
                e = "vec4(dot((" + s[0] + ").xyz, (" + s[1] + ").xyz))";
                break;
            case D3DSIO_DP4:
                e = "vec4(dot(" + s[0] + ", " + s[1] + "))";
                break;
            case D3DSIO_MIN:
                e = "min(" + s[0] + ", " + s[1] + ")";
                break;
            case D3DSIO_MAX:
                e = "max(" + s[0] + ", " + s[1] + ")";
                break;
            case D3DSIO_SLT:
                // The comparison gives a bvec4, and vec4() turns true into 1.0 and false into 0.0
                // per component.
                e = "vec4(lessThan(" + s[0] + ", " + s[1] + "))";
                break;
            case D3DSIO_SGE:
                e = "vec4(greaterThanEqual(" + s[0] + ", " + s[1] + "))";
                break;
            case D3DSIO_EXP:
                e = "vec4(exp2((" + s[0] + ").w))";
                break;
            case D3DSIO_LOG:
                e = "vec4(d3d_log((" + s[0] + ").w))";
                break;
            case D3DSIO_EXPP:
                e = "d3d_expp((" + s[0] + ").w)";
                break;
            case D3DSIO_LOGP:
                e = "d3d_logp((" + s[0] + ").w)";
                break;
            case D3DSIO_LIT:
                e = "d3d_lit(" + s[0] + ")";
                break;
            case D3DSIO_DST:
                e = "vec4(1.0, (" + s[0] + ").y * (" + s[1] + ").y, (" + s[0] + ").z, (" + s[1] +
                    ").w)";
                break;
            case D3DSIO_LRP:
                // mix(a, b, t) is a * (1 - t) + b * t, hence the reversed order: the first source
                // is the weight of the second. Weight 0.25 with sources 1 and 0 gives 0.25.
                e = "mix(" + s[2] + ", " + s[1] + ", " + s[0] + ")";
                break;
            case D3DSIO_FRC:
                e = "fract(" + s[0] + ")";
                break;
            case D3DSIO_CND:
                // The weights are exactly 0 or 1, so mix acts as a per-component select. A value
                // above 0.5 takes the second source; 0.5 itself takes the third.
                e = "mix(" + s[2] + ", " + s[1] + ", vec4(greaterThan(" + s[0] + ", vec4(0.5))))";
                break;
            case D3DSIO_CMP:
                // The same select, with zero counted on the second source's side.
                e = "mix(" + s[2] + ", " + s[1] + ", vec4(greaterThanEqual(" + s[0] +
                    ", vec4(0.0))))";
                break;
            default: { // matrix macros: rows are consecutive registers of the second source
                int rows = (op == D3DSIO_M4x4 || op == D3DSIO_M3x4) ? 4
                           : (op == D3DSIO_M3x2)                    ? 2
                                                                    : 3;
                bool three = op == D3DSIO_M3x4 || op == D3DSIO_M3x3 || op == D3DSIO_M3x2;
                // Each row gives one dot product. M4x3 with c4 yields dots with c4, c5 and c6 and
                // then a 0.0 filler, since the vec4 constructor needs four values.
                e = "vec4(";
                for (int k = 0; k < 4; ++k) {
                    if (k) e += ", ";
                    if (k >= rows) {
                        e += "0.0";
                        continue;
                    }
                    std::string row;
                    if (!Src(p[2], k, &row)) return false;
                    e += three ? "dot((" + s[0] + ").xyz, (" + row + ").xyz)"
                               : "dot(" + s[0] + ", " + row + ")";
                }
                e += ")";
                // Drops the filler components from the write: three rows leave mask bits 0 to 2,
                // so w keeps its old value even if the token asked for it.
                mask &= (1u << rows) - 1;
                break;
            }
            }
            // The whole result goes to a fresh temporary before any component is written, so an
            // instruction may use one register as both source and destination. The counter keeps
            // the names unique within main().
            std::string tv = Fmt("_t%u", tmp++);
            body += "vec4 " + tv + " = " + e + ";\n";
            if (pixel) {
                DWORD shift = (p[0] & D3DSP_DSTSHIFT_MASK) >> D3DSP_DSTSHIFT_SHIFT;
                // The shift is a four-bit signed number: 1 to 3 multiply by 2, 4 and 8, while 15,
                // 14 and 13 stand for -1, -2 and -3 and divide by 2, 4 and 8. Null entries are
                // refused.
                static const char* kShift[16] = {"",      " * 2.0",   " * 4.0",  " * 8.0",
                                                 nullptr, nullptr,    nullptr,   nullptr,
                                                 nullptr, nullptr,    nullptr,   nullptr,
                                                 nullptr, " * 0.125", " * 0.25", " * 0.5"};
                if (!kShift[shift]) return Fail("destination shift");
                // The scale comes first, then saturation, then the register range. 0.6 times 2 is
                // 1.2 and ends as 1.0; -0.3 times 4 is -1.2 and ends as -1.0, or as 0.0 when
                // saturated.
                std::string v = tv + kShift[shift];
                if ((p[0] & D3DSP_DSTMOD_MASK) == D3DSPDM_SATURATE)
                    v = "clamp(" + v + ", 0.0, 1.0)";
                else if (p[0] & D3DSP_DSTMOD_MASK)
                    return Fail("destination modifier");
                // ps.1.x registers hold -1..1.
                v = "clamp(" + v + ", -1.0, 1.0)";
                std::string m = MaskString(mask);
                if (m.empty()) continue;
                // Only the write is queued; the temporary it reads is already in the body.
                pending.push_back(dname + "." + m + " = (" + v + ")." + m + ";\n");
                continue;
            }
            if (p[0] & (D3DSP_DSTMOD_MASK | D3DSP_DSTSHIFT_MASK))
                return Fail("destination modifier in a vertex shader");
            if (isAddr) {
                // a0 has just an x component, so any other mask is refused.
                if (mask != 1) return Fail("address register write mask");
                // floor() is needed because int() cuts towards zero: -0.5 must give -1, not 0.
                body += "a0 = int(floor(" + tv + ".x));\n";
                continue;
            }
            if (isFog) out->writesFog = true;
            std::string m = MaskString(mask);
            if (!m.empty()) body += dname + "." + m + " = " + tv + "." + m + ";\n";
        }
        // Every arithmetic pixel write goes through the queue, so without this last flush the
        // final instruction's result would be lost.
        for (auto& w : pending)
            body += w;
        // The length actually used, version and END tokens included.
        out->tokens = r.i;
        return true;
    }
};

// Shared by both source builders, because the varyings of the two stages must agree for the
// program to link.
const char kVaryings[] = "varying vec4 vD0, vD1, vT0, vT1, vT2, vT3;\n"
                         "varying float vFog, vEyeZ;\n";

// GLSL versions of operations whose edge cases need fixed results: zero into rcp, rsq or log gives
// a huge finite number, not infinity. d3d_logp splits its input, so 10 gives exponent 3 and
// mantissa 1.25. d3d_lit leaves y and z at zero unless x is positive, and z also needs a positive
// y.
const char kVsHelpers[] =
    "float d3d_rcp(float x) { return x == 0.0 ? 3.402823e38 : 1.0 / x; }\n"
    "float d3d_rsq(float x) { float a = abs(x); return a == 0.0 ? 3.402823e38 : inversesqrt(a); }\n"
    "float d3d_log(float x) { float a = abs(x); return a == 0.0 ? -3.402823e38 : log2(a); }\n"
    "vec4 d3d_expp(float x) { float f = floor(x); return vec4(exp2(f), x - f, exp2(x), 1.0); }\n"
    "vec4 d3d_logp(float x) { float a = abs(x); if (a == 0.0) return vec4(-3.402823e38, 1.0, "
    "-3.402823e38, 1.0); float e = floor(log2(a)); return vec4(e, a / exp2(e), log2(a), 1.0); }\n"
    "vec4 d3d_lit(vec4 s) { vec4 d = vec4(1.0, 0.0, 0.0, 1.0); float p = clamp(s.w, -127.9961, "
    "127.9961); if (s.x > 0.0) { d.y = s.x; if (s.y > 0.0) d.z = pow(s.y, p); } return d; }\n";
} // namespace

// ---------------------------------------------------------------------------------------------
bool ParseVertexDeclaration(const DWORD* tokens, size_t count, VSDeclaration* out, size_t* used) {
    *out = VSDeclaration();
    // On failure `out` keeps the elements parsed so far, so callers must check the result. A
    // missing END token is a failure.
    Reader r{tokens, count};
    // Stays -1 until a stream token arrives, so data tokens that come before one are refused.
    int stream = -1;
    uint32_t off = 0;
    for (;;) {
        DWORD t = r.Next();
        if (!r.ok) return false;
        if (t == D3DVSD_END()) break;
        DWORD type = (t & D3DVSD_TOKENTYPEMASK) >> D3DVSD_TOKENTYPESHIFT;
        switch (type) {
        case D3DVSD_TOKEN_NOP:
            break;
        case D3DVSD_TOKEN_STREAM:
            if (t & D3DVSD_DATALOADTYPEMASK) return false; // tessellator stream
            stream = (int)(t & D3DVSD_STREAMNUMBERMASK);
            if (stream != 0) return false; // the device has one stream
            off = 0;
            break;
        case D3DVSD_TOKEN_STREAMDATA: {
            if (stream != 0) return false;
            // Leaves a gap in the vertex without adding an element: a count of 3 moves the offset
            // on by 12 bytes.
            if (t & D3DVSD_DATALOADTYPEMASK) { // skip n DWORDs
                off += 4 * ((t & D3DVSD_SKIPCOUNTMASK) >> D3DVSD_SKIPCOUNTSHIFT);
                break;
            }
            DWORD reg = t & D3DVSD_VERTEXREGMASK;
            DWORD dt = (t & D3DVSD_DATATYPEMASK) >> D3DVSD_DATATYPESHIFT;
            // Byte size per data type: one to four floats, packed colour, four bytes, two shorts,
            // four shorts. The check below keeps `dt` inside this table.
            static const uint32_t kBytes[8] = {4, 8, 12, 16, 4, 4, 4, 8};
            if (reg >= 16 || dt > D3DVSDT_SHORT4 || out->layout.count >= 16) return false;
            // A register can be fed by one element only; the bit mask shows whether it is taken.
            if (out->inputRegs & (1u << reg)) return false;
            // Elements are packed in token order. Three floats, a colour and two floats get
            // offsets 0, 12 and 16, for a final size of 24.
            out->layout.e[out->layout.count++] = {(uint8_t)reg, (AttribType)dt, (uint16_t)off};
            out->inputRegs |= 1u << reg;
            // Remembered so that VertexShaderSource can reorder the channels of these inputs.
            if (dt == D3DVSDT_D3DCOLOR) out->colorRegs |= 1u << reg;
            off += kBytes[dt];
            break;
        }
        case D3DVSD_TOKEN_CONSTMEM: {
            DWORD n = (t & D3DVSD_CONSTCOUNTMASK) >> D3DVSD_CONSTCOUNTSHIFT;
            // The count is in vec4 constants, so four tokens each must remain.
            if (4 * (size_t)n > r.n - r.i) return false;
            r.i += 4 * n; // constants loaded at creation are set by the device
            break;
        }
        case D3DVSD_TOKEN_EXT: {
            DWORD n = (t >> 24) & 0x1F;
            if (n > r.n - r.i) return false;
            r.i += n;
            break;
        }
        default:
            return false;
        }
        // Checked after each token, skips included, so offsets stay small enough for the 16-bit
        // field.
        if (off > 255) return false;
    }
    // The offset after the last token, so trailing skipped bytes are part of the vertex size.
    out->layout.size = off;
    if (used) *used = r.i;
    return true;
}

bool TranslateVertexShader(const DWORD* tokens, size_t count, const VSDeclaration&,
                           TranslatedShader* out) {
    *out = TranslatedShader();
    // `out` was just reset, which matters because Run only appends to its strings.
    Translator t{false, out};
    bool ok = tokens && t.Run(tokens, count);
    // A null token pointer never reaches Run and leaves no message, so it gets its own text here.
    if (!ok) out->error = t.err.empty() ? "no tokens" : t.err;
    return ok;
}

bool TranslatePixelShader(const DWORD* tokens, size_t count, TranslatedShader* out) {
    *out = TranslatedShader();
    // Same sequence as for vertex shaders, with the flag selecting the pixel register limits and
    // opcodes.
    Translator t{true, out};
    bool ok = tokens && t.Run(tokens, count);
    if (!ok) out->error = t.err.empty() ? "no tokens" : t.err;
    return ok;
}

// Wraps the translated body in a full program. `vs` should come from a successful translation, and
// `decl` decides which inputs are real attributes.
std::string VertexShaderSource(const TranslatedShader& vs, const VSDeclaration& decl) {
    std::string s = "#version 120\n";
    for (int i = 0; i < 16; ++i)
        if (decl.inputRegs & (1u << i)) s += Fmt("attribute vec4 a_v%d;\n", i);
    s += "uniform vec4 c[96];\nuniform vec4 u_vp;\n";
    s += kVaryings;
    s += kVsHelpers;
    s += "vec4 C(int i) { return (i >= 0 && i < 96) ? c[i] : vec4(0.0); }\n";
    // Constants from DEF live at file scope, so they go before main().
    s += vs.globals;
    s += "void main() {\n";
    // Registers start at zero, so a shader that reads one before writing it gets a defined value.
    for (int i = 0; i < 12; ++i)
        s += Fmt("vec4 r%d = vec4(0.0);\n", i);
    s += "int a0 = 0;\n";
    for (int i = 0; i < 16; ++i) {
        // A packed colour lies in memory as blue, green, red, alpha, so .zyxw restores red first.
        // Registers the declaration doesn't feed read as (0, 0, 0, 1).
        if (decl.inputRegs & (1u << i))
            s += Fmt("vec4 v%d = a_v%d%s;\n", i, i, (decl.colorRegs & (1u << i)) ? ".zyxw" : "");
        else
            s += Fmt("vec4 v%d = vec4(0.0, 0.0, 0.0, 1.0);\n", i);
    }
    // Defaults for outputs the shader never writes: white diffuse, black specular and a fog factor
    // of 1.
    s += "vec4 oPos = vec4(0.0, 0.0, 0.0, 1.0);\nvec4 oD0 = vec4(1.0);\nvec4 oD1 = vec4(0.0);\n"
         "vec4 oFog = vec4(1.0);\nvec4 oPts = vec4(1.0);\n";
    // All eight are declared because Dst accepts oT0 to oT7, though only the first four are passed
    // on.
    for (int i = 0; i < 8; ++i)
        s += Fmt("vec4 oT%d = vec4(0.0, 0.0, 0.0, 1.0);\n", i);
    // The body writes only the o* locals, and the closing lines convert them. Depth becomes 2z -
    // w, which takes z/w of 0, 0.5 and 1 to -1, 0 and 1. The x and y offsets are multiplied by w
    // so that they stay constant after the perspective divide.
    s += vs.body;
    // Direct3D clip space → GL: row 0 at the top, pixel centres on integers, depth 0..1.
    s += "gl_Position = vec4(oPos.x + oPos.w / u_vp.z, -oPos.y + oPos.w / u_vp.w, "
         "2.0 * oPos.z - oPos.w, oPos.w);\n"
         "vD0 = clamp(oD0, 0.0, 1.0);\nvD1 = clamp(oD1, 0.0, 1.0);\n"
         "vT0 = oT0; vT1 = oT1; vT2 = oT2; vT3 = oT3;\n"
         "vFog = clamp(oFog.x, 0.0, 1.0);\nvEyeZ = oPos.w;\n}\n";
    return s;
}

std::string PixelShaderSource(const TranslatedShader& ps, FogKind fog, DWORD alphaFunc) {
    std::string s = "#version 120\n";
    s += "uniform sampler2D s0, s1, s2, s3;\nuniform vec4 u_pc[8];\n"
         "uniform vec4 u_fogc;\nuniform vec4 u_fog;\nuniform float u_aref;\n";
    s += kVaryings;
    s += ps.globals;
    // Declares every register Src and Dst can name, with v0 and v1 as copies of the interpolated
    // colours.
    s += "void main() {\n"
         "vec4 r0 = vec4(0.0), r1 = vec4(0.0);\n"
         "vec4 t0 = vec4(0.0), t1 = vec4(0.0), t2 = vec4(0.0), t3 = vec4(0.0);\n"
         "vec4 v0 = vD0, v1 = vD1;\n";
    s += ps.body;
    // r0 is the shader's output. Registers may hold values down to -1, so it is limited to the
    // colour range first.
    s += "vec4 col = clamp(r0, 0.0, 1.0);\n";
    // Placed between the declaration of `col` and its final use, so the inserted code can work on
    // that variable.
    s += FogAndAlphaTest(fog, alphaFunc);
    s += "gl_FragColor = col;\n}\n";
    return s;
}

} // namespace d3d8
