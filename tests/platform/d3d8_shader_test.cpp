// vs.1.1 and ps.1.1 token streams, written by hand in Direct3D 8's encoding, drawn and read back.
#include <cstring>
#include <string>
#include <vector>

#include "d3d8_fixture.h"
#include "platform/d3d8_internal.h"

namespace {

// Encodes small vertex and pixel shaders as token arrays, draws with them and checks the pixels,
// or checks that broken streams are refused. Dst and Src build the operand tokens, packing
// register type, register number and a write mask or swizzle into one DWORD. A shader is created
// from its tokens, then bound by handle, with its constants uploaded before the draw. The fixture
// adds one solid texture, which has to go before the device does.
DWORD Dst(DWORD type, DWORD num, DWORD mask = 0xF) {
    return 0x80000000u | (type << D3DSP_REGTYPE_SHIFT) | num | (mask << 16);
}
// A swizzle holds two bits per component, x lowest: 0xE4 reads 3, 2, 1, 0 from the top down, which
// is xyzw unchanged, while 0xFF repeats w and 0 repeats x. `rel` makes the register number
// relative to a0.x when the shader runs.
DWORD Src(DWORD type, DWORD num, DWORD swizzle = 0xE4, DWORD mod = 0, bool rel = false) {
    return 0x80000000u | (type << D3DSP_REGTYPE_SHIFT) | num | (swizzle << 16) | mod |
           (rel ? D3DVS_ADDRMODE_RELATIVE : 0u);
}
constexpr DWORD X = 0x00; // .xxxx

// A vertex is 12 bytes of position, 4 of colour and 8 of texture coordinates, all from stream 0:
// 24 bytes, as in SVertex. With the end token the array has five entries, the count that the
// parser is given below.
const DWORD kDecl[] = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3),
                       D3DVSD_REG(1, D3DVSDT_D3DCOLOR), D3DVSD_REG(2, D3DVSDT_FLOAT2),
                       D3DVSD_END()};

// mov a0.x, c0.x / m4x4 oPos, v0, c[a0.x + 0] / mov oD0, v1 / mov oT0, v2 / mov oFog.x, c1.x
std::vector<DWORD> TransformShader() {
    // The comment token holds its length, 2, from bit 16 up, so the next two words must be stepped
    // over as data. m4x4 names one constant but reads four in a row, which lets a single relative
    // operand pick a whole matrix.
    return {D3DVS_VERSION(1, 1),
            D3DSIO_COMMENT | (2u << 16),
            0x12345678,
            0x9ABCDEF0, // skipped
            D3DSIO_MOV,
            Dst(D3DSPR_ADDR, 0, 1),
            Src(D3DSPR_CONST, 0, X),
            D3DSIO_M4x4,
            Dst(D3DSPR_RASTOUT, D3DSRO_POSITION),
            Src(D3DSPR_INPUT, 0),
            Src(D3DSPR_CONST, 0, 0xE4, 0, true),
            D3DSIO_MOV,
            Dst(D3DSPR_ATTROUT, 0),
            Src(D3DSPR_INPUT, 1),
            D3DSIO_MOV,
            Dst(D3DSPR_TEXCRDOUT, 0),
            Src(D3DSPR_INPUT, 2),
            D3DSIO_MOV,
            Dst(D3DSPR_RASTOUT, D3DSRO_FOG, 1),
            Src(D3DSPR_CONST, 1, X),
            D3DVS_END()};
}

// tex t0 / mul r0, t0, v0
const DWORD kModulate[] = {D3DPS_VERSION(1, 1),  D3DSIO_TEX,          Dst(D3DSPR_TEXTURE, 0),
                           D3DSIO_MUL,           Dst(D3DSPR_TEMP, 0), Src(D3DSPR_TEXTURE, 0),
                           Src(D3DSPR_INPUT, 0), D3DPS_END()};

// The monochrome shader: tex t0 / mul r1, v0, t0 / dp3 r0.rgb, r1, c0 / +mov r0.a, r1.a
const DWORD kMono[] = {D3DPS_VERSION(1, 1),
                       D3DSIO_TEX,
                       Dst(D3DSPR_TEXTURE, 0),
                       D3DSIO_MUL,
                       Dst(D3DSPR_TEMP, 1),
                       Src(D3DSPR_INPUT, 0),
                       Src(D3DSPR_TEXTURE, 0),
                       D3DSIO_DP3,
                       Dst(D3DSPR_TEMP, 0, 7),
                       Src(D3DSPR_TEMP, 1),
                       Src(D3DSPR_CONST, 0),
                       D3DSIO_MOV | D3DSI_COISSUE,
                       Dst(D3DSPR_TEMP, 0, 8),
                       Src(D3DSPR_TEMP, 1, 0xFF),
                       D3DPS_END()};

// Field order and sizes must follow kDecl: draws pass sizeof(SVertex) as the stride, and the
// shader's inputs are found through the declaration.
struct SVertex {
    float x, y, z;
    DWORD color;
    float u, v;
};

struct Shaders : D3DFixture {
    IDirect3DTexture8* tex = nullptr;
    // One texel is enough: the whole quad samples this one colour, so the expected pixels don't
    // depend on texture coordinates. Call it once per test, as TearDown releases a single texture.
    void SolidTexture(DWORD argb) {
        ASSERT_EQ(dev->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex), D3D_OK);
        D3DLOCKED_RECT lr;
        tex->LockRect(0, &lr, nullptr, 0);
        *(DWORD*)lr.pBits = argb;
        tex->UnlockRect(0);
        dev->SetTexture(0, tex);
    }
    void TearDown() override {
        // Unbind, release, then close: the base class expects the device's last Release to return
        // 0. The null checks cover a SetUp that failed before there was a device or a texture.
        if (dev) dev->SetTexture(0, nullptr);
        if (tex) tex->Release();
        D3DFixture::TearDown();
    }
};

TEST_F(Shaders, VertexTransformWithRelativeAddressingAndPixelModulate) {
    Flat();
    SolidTexture(0xFF80FF40);
    auto code = TransformShader();
    DWORD vs = 0, ps = 0;
    ASSERT_EQ(dev->CreateVertexShader(kDecl, code.data(), &vs, 0), D3D_OK);
    ASSERT_EQ(dev->CreatePixelShader(kModulate, &ps), D3D_OK);
    EXPECT_EQ(vs & 1, 1u); // never an FVF code
    // 0 is what SetPixelShader takes to switch pixel shaders off, so it can't be a handle too.
    EXPECT_NE(ps, 0u);
    // c0.x = 4.2: a0 = 4, so the matrix is c4..c7 (x squeezed into the left half); c8.. garbage.
    float c[12][4] = {{4.2f, 0, 0, 0},     {1, 0, 0, 0}, {},           {},
                      {0.5f, 0, 0, -0.5f}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1},
                      {9, 9, 9, 9},        {9, 9, 9, 9}, {9, 9, 9, 9}, {9, 9, 9, 9}};
    // With c4 to c7 as the matrix, x becomes 0.5x - 0.5, so -1 to 1 lands on -1 to 0, the left 32
    // of 64 columns. Rounding 4.2 up to 5 would pull in c8 and spoil the picture.
    ASSERT_EQ(dev->SetVertexShaderConstant(0, c, 12), D3D_OK);
    // Seven registers from 90 would reach c96, one past the last, c95.
    EXPECT_EQ(dev->SetVertexShaderConstant(90, c, 7), D3DERR_INVALIDCALL);
    ASSERT_EQ(dev->SetVertexShader(vs), D3D_OK);
    ASSERT_EQ(dev->SetPixelShader(ps), D3D_OK);
    SVertex q[4] = {{-1, 1, .5f, 0xFFFF8000, 0, 0},
                    {1, 1, .5f, 0xFFFF8000, 1, 0},
                    {-1, -1, .5f, 0xFFFF8000, 0, 1},
                    {1, -1, .5f, 0xFFFF8000, 1, 1}};
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
    dev->BeginScene();
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(SVertex)), D3D_OK);
    dev->EndScene();
    auto px = Read();
    // D3DCOLOR (B, G, R, A bytes) × texel: (0xFF × 0x80, 0x80 × 0xFF, 0)
    EXPECT_TRUE(Near(Pixel(px, 10, 32), 0x808000, 2));
    // Columns 31 and 33 lie on either side of the quad's edge at 32, which isn't itself checked.
    EXPECT_TRUE(Near(Pixel(px, 31, 32), 0x808000, 2));
    EXPECT_EQ(Pixel(px, 33, 32) & 0xFFFFFF, 0u); // right half untouched
    // oFog drives the fog factor: 0.25 of the colour, 0.75 of blue fog.
    dev->SetRenderState(D3DRS_FOGENABLE, TRUE);
    dev->SetRenderState(D3DRS_FOGCOLOR, 0xFF0000FF);
    float fog[4] = {0.25f, 0, 0, 0};
    // Only c1 changes; the address in c0 and the matrix stay from the first upload.
    dev->SetVertexShaderConstant(1, fog, 1);
    dev->BeginScene();
    dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(SVertex));
    dev->EndScene();
    // Red and green are 0.25 x 0x80 = 0x20, blue is 0.75 x 255 = 191 = 0xBF.
    EXPECT_TRUE(Near(Pixel(Read(), 10, 32), 0x2020BF, 3));
    // Both shaders are unbound before their handles are deleted; the deleted vertex handle must
    // then be refused.
    dev->SetPixelShader(0);
    dev->SetVertexShader(D3DFVF_XYZ);
    EXPECT_EQ(dev->DeleteVertexShader(vs), D3D_OK);
    EXPECT_EQ(dev->SetVertexShader(vs), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->DeletePixelShader(ps), D3D_OK);
}

TEST_F(Shaders, MonochromePixelShaderPairsWithFixedFunctionVertices) {
    Flat();
    SolidTexture(0x80FF0000);
    DWORD ps = 0;
    ASSERT_EQ(dev->CreatePixelShader(kMono, &ps), D3D_OK);
    float grey[4] = {0.3f, 0.59f, 0.11f, 1.f};
    ASSERT_EQ(dev->SetPixelShaderConstant(0, grey, 1), D3D_OK);
    ASSERT_EQ(dev->SetPixelShader(ps), D3D_OK);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    // Source alpha scales the colour and the destination drops out, so the alpha written by the
    // shader becomes visible: 0.3 x 0.5 x 255 is about 38, or 0x26.
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
    dev->BeginScene();
    ASSERT_EQ(Quad(0, 0, 8, 8, 0xFFFFFFFF), D3D_OK);
    dev->EndScene();
    // grey = 0.3 × red; the co-issued alpha (0.5) then scales it in the blend.
    EXPECT_TRUE(Near(Pixel(Read(), 4, 4), 0x262626, 2));
    dev->SetPixelShader(0);
}

TEST_F(Shaders, MalformedTokenStreamsAreRefused) {
    DWORD h = 0;
    auto code = TransformShader();
    // Dropping the last token leaves a stream that is sound except for its missing end.
    std::vector<DWORD> noEnd(code.begin(), code.end() - 1);
    d3d8::TranslatedShader out;
    d3d8::VSDeclaration decl;
    ASSERT_TRUE(d3d8::ParseVertexDeclaration(kDecl, 5, &decl, nullptr));
    EXPECT_EQ(decl.layout.size, 24u);
    // v1 is the only D3DCOLOR register, and 2 is its bit in a mask, not a count.
    EXPECT_EQ(decl.colorRegs, 2u);
    EXPECT_TRUE(d3d8::TranslateVertexShader(code.data(), code.size(), decl, &out));
    EXPECT_FALSE(d3d8::TranslateVertexShader(noEnd.data(), noEnd.size(), decl, &out));
    EXPECT_FALSE(d3d8::ParseVertexDeclaration(kDecl, 4, &decl, nullptr)); // END cut off
    // The streams below have their end token, so a refusal must come from the named defect:
    // constant 96 is one past the last, and so is temporary 12.
    const struct {
        const char* what;
        std::vector<DWORD> tokens;
    } bad[] = {
        {"pixel version", {D3DPS_VERSION(1, 1), D3DVS_END()}},
        {"unknown opcode", {D3DVS_VERSION(1, 1), 30, D3DVS_END()}},
        {"constant out of range",
         {D3DVS_VERSION(1, 1), D3DSIO_MOV, Dst(D3DSPR_TEMP, 0), Src(D3DSPR_CONST, 96),
          D3DVS_END()}},
        {"temp out of range",
         {D3DVS_VERSION(1, 1), D3DSIO_MOV, Dst(D3DSPR_TEMP, 12), Src(D3DSPR_INPUT, 0),
          D3DVS_END()}},
        {"comment past the end", {D3DVS_VERSION(1, 1), D3DSIO_COMMENT | (100u << 16), D3DVS_END()}},
        {"operand without its marker bit", {D3DVS_VERSION(1, 1), D3DSIO_MOV, 0, 0, D3DVS_END()}},
    };
    for (auto& b : bad) {
        EXPECT_FALSE(d3d8::TranslateVertexShader(b.tokens.data(), b.tokens.size(), decl, &out))
            << b.what;
        // The device call carries no token count: a comment that runs past the end of the
        // array can only be caught where the count is known.
        if (std::string(b.what) == "comment past the end") continue;
        EXPECT_EQ(dev->CreateVertexShader(kDecl, b.tokens.data(), &h, 0), D3DERR_INVALIDCALL)
            << b.what;
    }
    const DWORD psBump[] = {D3DPS_VERSION(1, 1), D3DSIO_TEXBEM, Dst(D3DSPR_TEXTURE, 1),
                            Src(D3DSPR_TEXTURE, 0), D3DPS_END()};
    EXPECT_EQ(dev->CreatePixelShader(psBump, &h), D3DERR_INVALIDCALL);
    // No pixel shader has been created in this test, so 3 names nothing.
    EXPECT_EQ(dev->SetPixelShader(3), D3DERR_INVALIDCALL);
}

} // namespace
