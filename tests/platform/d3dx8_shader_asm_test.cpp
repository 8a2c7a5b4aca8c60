// The shader assembler against token streams encoded by hand, and its refusals.
#include "platform/d3dx8.h"
#include "render/shader_texts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Holds what one run left behind, copied out of the D3DX buffers so that a test can compare it
// after they are released. A vector or string stays empty when the matching buffer did not come
// back.
struct Result {
    HRESULT hr;
    std::vector<DWORD> code, constants;
    std::string errors;
};

// Runs the assembler over the text and copies each returned buffer before releasing it. With
// wantConstants false a null is passed for the constant buffer, and the pixel shader tests then
// find their def instructions inside the code itself.
Result Assemble(const std::string& text, bool wantConstants = false) {
    Result r;
    LPD3DXBUFFER code = nullptr, consts = nullptr, errs = nullptr;
    r.hr = D3DXAssembleShader(text.data(), (UINT)text.size(), 0, wantConstants ? &consts : nullptr,
                              &code, &errs);
    if (code) {
        const DWORD* p = (const DWORD*)code->GetBufferPointer();
        // GetBufferSize counts bytes, so dividing by 4 gives the number of DWORD tokens.
        r.code.assign(p, p + code->GetBufferSize() / 4);
        // A count of 0 shows that the caller got the sole reference and that the assembler kept
        // none behind.
        EXPECT_EQ(code->Release(), 0u);
    }
    if (consts) {
        const DWORD* p = (const DWORD*)consts->GetBufferPointer();
        r.constants.assign(p, p + consts->GetBufferSize() / 4);
        consts->Release();
    }
    if (errs) {
        r.errors = (const char*)errs->GetBufferPointer();
        errs->Release();
    }
    return r;
}

// Returns the bit pattern of a float as it stands in a token stream. A cast would convert the
// value instead: (DWORD)1.0f is 1, while Bits(1.0f) is 0x3F800000. The copy through memcpy also
// avoids reading a float through a DWORD pointer.
DWORD Bits(float f) {
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}

// Covers the operand forms of a vertex shader in one program: write masks, swizzles, negation and
// relative addressing, with both comment styles between them. The last line mixes upper case,
// inner spaces and the order "3 + A0.X", which must give the same kind of token as "a0.x + 24".
TEST(ShaderAsm, VertexShaderTokens) {
    Result r = Assemble("vs.1.1\n"
                        "; transform and light\n"
                        "dp4 oPos.x, v0, c2   // row 0\n"
                        "mov oD0, v1\n"
                        "mov a0.x, r1.x\n"
                        "m4x4 r0, v0, c[a0.x + 24]\n"
                        "mad oT0.xy, v3, c17.xyyy, -r0.w\n"
                        "mov oFog.x, r0.z\n"
                        "MOV oT3, C[ 3 + A0.X ].wzyx\n");
    ASSERT_EQ(r.hr, D3D_OK) << r.errors;
    // After the version token each instruction is an opcode, a destination and its sources, and
    // 0x0000FFFF ends the stream. A swizzle takes two bits per component from bit 16, x lowest:
    // .xyzw is 0xE4, .wzyx is 0x1B and .xyyy is 0x54. Relative addressing sets 0x2000, so c[a0.x +
    // 24] ends in 0x2018, and a minus sign sets 0x01000000, which turns r0.w from 0x80FF0000 into
    // 0x81FF0000.
    std::vector<DWORD> want = {
        0xFFFE0101, 0x00000009, 0xC0010000, 0x90E40000, 0xA0E40002, // dp4 oPos.x, v0, c2
        0x00000001, 0xD00F0000, 0x90E40001,                         // mov oD0, v1
        0x00000001, 0xB0010000, 0x80000001,                         // mov a0.x, r1.x
        0x00000014, 0x800F0000, 0x90E40000, 0xA0E42018,             // m4x4 r0, v0, c[a0.x+24]
        0x00000004, 0xE0030000, 0x90E40003, 0xA0540011, 0x81FF0000, // mad
        0x00000001, 0xC0010001, 0x80AA0000,                         // mov oFog.x, r0.z
        0x00000001, 0xE00F0003, 0xA01B2003,                         // mov oT3, c[a0.x+3].wzyx
        0x0000FFFF,
    };
    EXPECT_EQ(r.code, want);
}

// A leading + pairs an instruction with the one before it, which shows as 0x40000000 on its
// opcode: mov is 1, so +mov is 0x40000001. The colour names map onto the same mask bits as xyzw,
// giving 7 for .rgb and 8 for .a.
TEST(ShaderAsm, MonochromePixelShaderWithCoIssue) {
    Result r = Assemble("ps.1.1\n"
                        "tex t0\n"
                        "mul r1, v0, t0\n"
                        "dp3 r0.rgb, r1, c0\n"
                        "+mov r0.a, r1.a\n");
    ASSERT_EQ(r.hr, D3D_OK) << r.errors;
    std::vector<DWORD> want = {
        0xFFFF0101, 0x00000042, 0xB00F0000,             // tex t0
        0x00000005, 0x800F0001, 0x90E40000, 0xB0E40000, // mul r1, v0, t0
        0x00000008, 0x80070000, 0x80E40001, 0xA0E40000, // dp3 r0.rgb, r1, c0
        0x40000001, 0x80080000, 0x80FF0001,             // +mov r0.a, r1.a
        0x0000FFFF,
    };
    EXPECT_EQ(r.code, want);
}

// Checks the suffixes on instructions and operands, and a def that stays in the code because no
// constant buffer is asked for. The number 0.25f also shows that a C float suffix is accepted.
TEST(ShaderAsm, PixelModifiersAndDef) {
    Result r = Assemble("ps.1.0\n"
                        "def c3, 1.0, -0.5, 0.25f, 765.01\n"
                        "add_d2 r0.rgb, r1_bias, -t0_bx2.a\n"
                        "+mul_x4_sat r0.a, 1-r1.a, v1.b\n"
                        "cnd r0, r0.a, c3, -v0\n"
                        "lrp_x2 r1, r0.a_bias, c1, r1\n");
    ASSERT_EQ(r.hr, D3D_OK) << r.errors;
    // In a destination, bits 24 to 27 hold the scale (1 for _x2, 2 for _x4, F for _d2) and
    // 0x00100000 is _sat, so _x4_sat on r0.a gives 0x82180000. In a source the same four bits hold
    // the modifier: 1 negate, 2 _bias, 5 negated _bx2, 6 for "1-". Hence -t0_bx2.a is 0xB5FF0000
    // and 1-r1.a is 0x86FF0001.
    std::vector<DWORD> want = {
        0xFFFF0100,    0x00000051, 0xA00F0003, Bits(1.0f), Bits(-0.5f), Bits(0.25f),
        Bits(765.01f), 0x00000002, 0x8F070000, 0x82E40001, 0xB5FF0000, // add_d2
        0x40000005,    0x82180000, 0x86FF0001, 0x90AA0001, 0x00000050,  0x800F0000,
        0x80FF0000,    0xA0E40003, 0x91E40000,                         // cnd
        0x00000012,    0x810F0001, 0x82FF0000, 0xA0E40001, 0x80E40001, // lrp_x2
        0x0000FFFF,
    };
    EXPECT_EQ(r.code, want);
}

// When the caller takes the constant buffer, a vertex def leaves the instruction stream and comes
// back as a declaration fragment. Its first token, 0x82000005, is a constant load of one register
// at address 5, and the four float patterns follow. The code then holds just the mov between the
// version and end tokens.
TEST(ShaderAsm, VertexDefsGoToTheConstantDeclaration) {
    Result r = Assemble("vs.1.1\ndef c5, 1, 0, 0.5, 765.01\nmov oPos, v0\n", true);
    ASSERT_EQ(r.hr, D3D_OK) << r.errors;
    EXPECT_EQ(r.code, (std::vector<DWORD>{0xFFFE0101, 1, 0xC00F0000, 0x90E40000, 0xFFFF}));
    EXPECT_EQ(r.constants,
              (std::vector<DWORD>{0x82000005, Bits(1), Bits(0), Bits(0.5f), Bits(765.01f)}));
}

TEST(ShaderAsm, CommentsLineEndsAndTheTextLength) {
    // Block comments keep the line count: the error is reported on line 5.
    Result r = Assemble("vs.1.1\r\n/* two\nlines */ mov r0, v0\n\nbad r0, v0\n");
    EXPECT_TRUE(FAILED(r.hr));
    EXPECT_NE(r.errors.find("(5): error"), std::string::npos) << r.errors;

    // Only the given length is read, and a NUL ends the text early.
    std::string text = "vs.1.1\nmov oPos, v0\nthis is not read";
    LPD3DXBUFFER code = nullptr;
    // "vs.1.1" and its newline take 7 bytes and "mov oPos, v0" with its newline 13, so 20 stops
    // just before the words that would not assemble.
    ASSERT_EQ(D3DXAssembleShader(text.data(), 20, 0, nullptr, &code, nullptr), D3D_OK);
    // Five tokens: version, opcode, destination, source and end.
    EXPECT_EQ(code->GetBufferSize(), 5u * 4);
    code->Release();
    const char withNul[] = "vs.1.1\nmov oPos, v0\n\0garbage";
    // sizeof covers the embedded NUL, the word after it and the closing NUL, so the given length
    // alone would not keep the assembler from reading "garbage" as an instruction.
    ASSERT_EQ(D3DXAssembleShader(withNul, sizeof(withNul), 0, nullptr, &code, nullptr), D3D_OK);
    code->Release();
}

// Feeds one faulty text at a time and checks the error code, the cleared output and the line named
// at the start of the message. A new rule in the assembler can be covered by adding a row.
TEST(ShaderAsm, MalformedTextIsRefusedWithItsLine) {
    struct {
        const char* text;
        int line;
    } cases[] = {
        {"mov r0, v0", 1},           // no version
        {"", 1},                     // nothing at all
        {"ps.1.4\nmov r0, v0", 1},   // unsupported version
        {"vs.1.1\n\nfoo r0, v0", 3}, // unknown instruction
        {"vs.1.1\nmov r0", 2},       // operand count
        {"vs.1.1\nmov r0, , v0", 2}, // empty operand
        {"vs.1.1\nmov r0, v0,", 2},  // trailing comma
        {"vs.1.1\nmov r12, v0", 2},  // temp out of range
        {"vs.1.1\nmov r0, c96", 2},  // constant out of range
        {"vs.1.1\nmov r0, c[a0.x + 96]", 2},
        {"vs.1.1\nmov r0, c99999", 2},   // over-long number
        {"vs.1.1\nmov v0, r0", 2},       // input written
        {"vs.1.1\nmov r0, oPos", 2},     // output read
        {"vs.1.1\nmov r0, a0", 2},       // a0 read directly
        {"vs.1.1\nadd a0.x, r0, r0", 2}, // a0 written by other than mov
        {"vs.1.1\nmov a0.y, r0", 2},
        {"vs.1.1\nmov r0.yx, v0", 2}, // mask out of order
        {"vs.1.1\nmov r0.xx, v0", 2},
        {"vs.1.1\nmov r0, v0.xq", 2}, // bad swizzle
        {"vs.1.1\nmov r0, v0.xyzwx", 2},
        {"vs.1.1\nmov r0, c[r0.x + 2]", 2}, // relative without a0
        {"vs.1.1\nmov r0, c[a0.x + 2", 2},  // unterminated
        {"vs.1.1\nmov r0, c[a0.x + ]", 2},
        {"vs.1.1\nmov r0, v0_bias", 2}, // pixel modifier in a vertex shader
        {"vs.1.1\nmov_sat r0, v0", 2},
        {"vs.1.1\ntex t0", 2},                  // pixel instruction
        {"vs.1.1\nmov r0, v0\n+mov r1, v0", 3}, // co-issue in a vertex shader
        {"vs.1.1\n#define X 1", 2},
        {"vs.1.1\nadd r0, c1, c2", 2}, // two constant registers
        {"vs.1.1\nmad r0, c[a0.x + 1], v0, c1", 2},
        {"ps.1.1\nrcp r0, v0", 2},         // vertex instruction
        {"ps.1.1\ndp4 r0, v0, v1", 2},     // ps.1.2 and later
        {"ps.1.1\nmov r0, v0\ntex t0", 3}, // texture after arithmetic
        {"ps.1.1\ntex t0\ntex t1\ntex t2\ntex t3\ntex t0", 6},
        {"ps.1.1\nmov r0, v0\nmov r0, v0\nmov r0, v0\nmov r0, v0\nmov r0, v0\n"
         "mov r0, v0\nmov r0, v0\nmov r0, v0\nmov r0, v0",
         10},
        {"ps.1.1\nmov r0, v0\n+mov r0.a, v0", 3}, // co-issue needs .rgb with .a
        {"ps.1.1\n+mov r0.a, v0", 2},
        {"ps.1.1\nmov r2, v0", 2},
        {"ps.1.1\nmov r0, c8", 2},
        {"ps.1.1\nmov r0.xy, v0", 2}, // ps.1.1 masks
        {"ps.1.1\nmov r0, v0.xy", 2}, // ps.1.1 selectors
        {"ps.1.1\nmov r0, v0_x2", 2}, // ps.1.4 modifier
        {"ps.1.1\nmov r0, 1-v0_bias", 2},
        {"ps.1.1\ntex r0", 2},               // texture instruction into r0
        {"ps.1.1\ncnd r0, r1.a, c0, c1", 2}, // cnd selects by r0.a
        {"ps.1.1\nmul_x8 r0, v0, v1", 2},
        {"ps.1.1\nmul_x2_x4 r0, v0, v1", 2},
        {"ps.1.1\nmov r0, v0\ndef c0, 1, 2, 3, 4", 3}, // def after instructions
        {"ps.1.1\ndef c0, 1, 2, x, 4", 2},
        {"ps.1.1\ndef c0, 1, 2, 3", 2},
        {"ps.1.1\ndef r0, 1, 2, 3, 4", 2},
    };
    for (auto& c : cases) {
        // Starts as a non-null value so that the null check below proves the failed call cleared
        // it. A null start would pass even if the output were left untouched.
        LPD3DXBUFFER code = (LPD3DXBUFFER)1, errs = nullptr;
        HRESULT hr =
            D3DXAssembleShader(c.text, (UINT)std::strlen(c.text), 0, nullptr, &code, &errs);
        EXPECT_EQ(hr, D3DXERR_INVALIDDATA) << c.text;
        EXPECT_EQ(code, nullptr) << c.text;
        // Stops the test here, since the next statement reads through errs.
        ASSERT_NE(errs, nullptr) << c.text;
        std::string msg = (const char*)errs->GetBufferPointer();
        std::string want = "(" + std::to_string(c.line) + "): error: ";
        EXPECT_EQ(msg.rfind(want, 0), 0u) << c.text << "\n -> " << msg;
        errs->Release();
    }
}

TEST(ShaderAsm, EveryErrorIsListedAndArgumentsAreChecked) {
    Result r = Assemble("vs.1.1\nmov r0, v0\nmov r99, v0\nmov r0, v0\nfrob\n");
    EXPECT_TRUE(FAILED(r.hr));
    EXPECT_TRUE(r.code.empty());
    EXPECT_NE(r.errors.find("(3): error"), std::string::npos);
    EXPECT_NE(r.errors.find("(5): error"), std::string::npos);
    EXPECT_EQ(r.errors.find("(2): error"), std::string::npos);

    LPD3DXBUFFER code = nullptr;
    // Null text or a null code pointer is a wrong call, reported with a different code from a text
    // that does not assemble.
    EXPECT_EQ(D3DXAssembleShader(nullptr, 4, 0, nullptr, &code, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXAssembleShader("vs.1.1", 6, 0, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
    // Without an error buffer a failure is still a failure.
    EXPECT_EQ(D3DXAssembleShader("xx", 2, 0, nullptr, &code, nullptr), D3DXERR_INVALIDDATA);
    EXPECT_EQ(code, nullptr);
}

// A new buffer is sized in bytes, filled with zeros and starts with one reference owned by the
// caller. AddRef and Release return the count after the change, hence 2, 1 and 0.
TEST(ShaderAsm, BufferCounting) {
    LPD3DXBUFFER b = nullptr;
    ASSERT_EQ(D3DXCreateBuffer(12, &b), D3D_OK);
    EXPECT_EQ(b->GetBufferSize(), 12u);
    const BYTE zero[12] = {};
    EXPECT_EQ(std::memcmp(b->GetBufferPointer(), zero, 12), 0);
    EXPECT_EQ(b->AddRef(), 2u);
    EXPECT_EQ(b->Release(), 1u);
    EXPECT_EQ(b->Release(), 0u);
}

} // namespace

namespace {

// Reads in binary mode, so the assembler sees the line ends exactly as the file has them. A file
// that cannot be opened gives an empty string, which the caller has to check for.
std::string ReadText(const std::string& path) {
    std::string s;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return s;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
        s.append(buf, n);
    std::fclose(f);
    return s;
}

TEST(ShaderAsm, EverySampleVertexShaderAssembles) {
    for (const SVertexShaderSource& src : g_VertexShaderSources) {
        // An entry with a null member has no sample file to read; the built-in shader is one such
        // entry.
        if (!src.member) continue;
        std::string text = ReadText(std::string(KT4_SOURCE_DIR) + "/sample/shaders/" + src.member);
        ASSERT_FALSE(text.empty()) << src.member;
        Result r = Assemble(text);
        ASSERT_EQ(r.hr, D3D_OK) << src.member << ":\n" << r.errors;
        // The sample texts have to be vs.1.1, whose version token is 0xFFFE0101.
        EXPECT_EQ(r.code.front(), 0xFFFE0101u) << src.member;
        // Every one writes the position (a destination token of oPos with all four components).
        bool pos = false;
        // The mask keeps the register type, the write mask and the register number and drops the
        // modifier bits. A full write to oPos gives 0xC00F0000, whereas oPos.x gives 0xC0010000
        // and oFog.x 0xC0010001, and neither of those counts.
        for (DWORD t : r.code)
            pos |= (t & 0xF00F0FFFu) == 0xC00F0000u;
        EXPECT_TRUE(pos) << src.member;
    }
}

// Pins the shader texts compiled into the program to their tokens, so an edit to the vertex text
// has to be matched here.
TEST(ShaderAsm, BuiltInShaderTexts) {
    Result vs = Assemble(g_szScreenVertexShader);
    ASSERT_EQ(vs.hr, D3D_OK) << vs.errors;
    // Outputs: oPos, then oT0 to oT3 from v1 and the texel size in c2.
    std::vector<DWORD> want = {
        0xFFFE0101, 1,          0xC00F0000, 0x90E40000, 2,          0xE0030000, 0x90E40001,
        0xA1E40002, 1,          0x80010000, 0xA0000002, 1,          0x80020000, 0xA1550002,
        2,          0xE0030001, 0x90E40001, 0x80E40000, 2,          0xE0030002, 0x90E40001,
        0x81E40000, 2,          0xE0030003, 0x90E40001, 0xA0E40002, 0xFFFF};
    EXPECT_EQ(vs.code, want);
    Result ps = Assemble(g_szMonochromePixelShader);
    ASSERT_EQ(ps.hr, D3D_OK) << ps.errors;
    EXPECT_EQ(ps.code.front(), 0xFFFF0101u);
    // The length matches the program spelled out in MonochromePixelShaderWithCoIssue: version 1,
    // tex 2, mul 4, dp3 4, mov 3 and end 1.
    EXPECT_EQ(ps.code.size(), 15u);
    EXPECT_EQ(g_VertexShaderSources[VERTEX_SHADER_BUILTIN].member, nullptr);
    EXPECT_EQ(g_VertexShaderSources[VERTEX_SHADER_BUILTIN].decl, VDECL_SCREEN);
}

} // namespace
