// The game's shader texts, assembled here and drawn by the Direct3D stand-in, read back as pixels.
// Built once the stand-in and its test fixture are in the tree.
#include "platform/d3dx8.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "d3d8_fixture.h"

namespace {

// Adds the sample directory and suffix to a bare name such as "map". A missing file gives an empty
// text, which the assembler refuses, so the failure surfaces in Vertex with the shader's name.
std::string ReadSample(const char* name) {
    std::string path = std::string(KT4_SOURCE_DIR) + "/sample/shaders/" + name + "._vs", s;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return s;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
        s.append(buf, n);
    std::fclose(f);
    return s;
}

// Each D3DVSD_REG line feeds one input register from the next bytes of stream 0, so order and
// types must follow MapVertex: 12 + 12 + 4 + 4 + 8 = 40 bytes. A D3DCOLOR element reaches the
// shader as four floats from 0 to 1 in the order red, green, blue, alpha.
const DWORD kMapDecl[] = {D3DVSD_STREAM(0),
                          D3DVSD_REG(0, D3DVSDT_FLOAT3),
                          D3DVSD_REG(1, D3DVSDT_FLOAT3),
                          D3DVSD_REG(2, D3DVSDT_D3DCOLOR),
                          D3DVSD_REG(3, D3DVSDT_D3DCOLOR),
                          D3DVSD_REG(4, D3DVSDT_FLOAT2),
                          D3DVSD_END()};
// Matches SkinVertex: 12 + 4 + 4 + 12 + 4 + 4 + 8 = 48 bytes. The weight is a single float in v1,
// and the bone indices travel as a D3DCOLOR in v2.
const DWORD kSkinDecl[] = {D3DVSD_STREAM(0),
                           D3DVSD_REG(0, D3DVSDT_FLOAT3),
                           D3DVSD_REG(1, D3DVSDT_FLOAT1),
                           D3DVSD_REG(2, D3DVSDT_D3DCOLOR),
                           D3DVSD_REG(3, D3DVSDT_FLOAT3),
                           D3DVSD_REG(4, D3DVSDT_D3DCOLOR),
                           D3DVSD_REG(5, D3DVSDT_D3DCOLOR),
                           D3DVSD_REG(6, D3DVSDT_FLOAT2),
                           D3DVSD_END()};

// Describes a 28-byte vertex with no normal. It serves just the acceptance test here, so it has no
// vertex struct beside it.
const DWORD kSpriteDecl[] = {D3DVSD_STREAM(0),
                             D3DVSD_REG(0, D3DVSDT_FLOAT3),
                             D3DVSD_REG(1, D3DVSDT_D3DCOLOR),
                             D3DVSD_REG(2, D3DVSDT_D3DCOLOR),
                             D3DVSD_REG(3, D3DVSDT_FLOAT2),
                             D3DVSD_END()};

// Drawn straight from memory with sizeof as the stride, so a change of field order or size has to
// be made in kMapDecl too.
struct MapVertex {
    float x, y, z, nx, ny, nz;
    DWORD diffuse, specular;
    float u, v;
};
struct SkinVertex {
    float x, y, z, weight;
    // Read as a D3DCOLOR, so the lowest byte arrives in the blue (z) component as its value
    // divided by 255.
    DWORD indices;
    float nx, ny, nz;
    DWORD diffuse, specular;
    float u, v;
};

// Adds shader handling to the device fixture: Vertex assembles, creates and records a shader,
// Defaults fills the constants it reads, and TearDown deletes what was recorded. A test calls
// Defaults first and then changes single registers, because Defaults overwrites the whole constant
// file.
struct ShaderDraw : D3DFixture {
    std::vector<DWORD> shaders;

    // Returns the handle of the sample shader built with the given declaration, or 0 if it does
    // not assemble, which callers test before drawing. The assembler's message goes into the
    // failure text.
    DWORD Vertex(const DWORD* decl, const char* name) {
        std::string text = ReadSample(name);
        LPD3DXBUFFER code = nullptr, errors = nullptr;
        HRESULT hr = D3DXAssembleShader(text.data(), (UINT)text.size(), 0, nullptr, &code, &errors);
        EXPECT_EQ(hr, D3D_OK) << name << ": "
                              << (errors ? (const char*)errors->GetBufferPointer() : "");
        if (errors) errors->Release();
        // Leaves before code is used, since a failed assembly returns no buffer.
        if (FAILED(hr)) return 0;
        DWORD h = 0;
        EXPECT_EQ(dev->CreateVertexShader(decl, (const DWORD*)code->GetBufferPointer(), &h, 0),
                  D3D_OK)
            << name;
        code->Release();
        // Recorded for TearDown, so a test that stops early still has its shaders deleted.
        shaders.push_back(h);
        return h;
    }
    void Const(UINT reg, float x, float y, float z, float w) {
        float c[4] = {x, y, z, w};
        dev->SetVertexShaderConstant(reg, c, 1);
    }
    // Identity transforms, white material and brightness, no offsets, no fog.
    void Defaults() {
        Flat();
        float zero[96][4] = {};
        // Clears the 96 registers before the single ones are set; done later it would wipe them.
        // Palette slots that a test does not fill therefore stay zero.
        dev->SetVertexShaderConstant(0, zero, 96);
        Const(0, 1, 0, 0.5f, 765.01f);
        // Writes identity matrices to c2-c5, c9-c12 and c13-c16, one row per pass. The comparisons
        // become 1 or 0, so i = 1 gives the row (0, 1, 0, 0).
        for (UINT i = 0; i < 4; ++i) {
            Const(2 + i, i == 0, i == 1, i == 2, i == 3);
            Const(9 + i, i == 0, i == 1, i == 2, i == 3);
            Const(13 + i, i == 0, i == 1, i == 2, i == 3);
        }
        Const(8, 1, 1, 1, 1);
        Const(22, 1, 1, 1, 1);
        dev->SetTexture(0, nullptr);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
    }
    void TearDown() override {
        if (dev) {
            // Switches the device to a fixed-function vertex format first, so that none of the
            // shaders deleted below is still selected. This has to happen before the base
            // TearDown, while the device exists.
            dev->SetVertexShader(D3DFVF_XYZ);
            for (DWORD h : shaders)
                EXPECT_EQ(dev->DeleteVertexShader(h), D3D_OK);
        }
        D3DFixture::TearDown();
    }
};

// A triangle over the whole screen centre.
void MapTriangle(MapVertex v[3], DWORD diffuse) {
    // The slanted edge is the line x + y = 2, which passes through the corner (1, 1), so the clip
    // square from -1 to 1 lies wholly inside the triangle.
    const float p[3][2] = {{-1, -1}, {-1, 3}, {3, -1}};
    for (int i = 0; i < 3; ++i)
        v[i] = {p[i][0], p[i][1], 0.5f, 0, 0, -1, diffuse, 0, 0, 0};
}

// Pairs each sample shader with the vertex layout of its family and asks the device to create it,
// without drawing. A shader reading a register that its declaration does not supply is the kind of
// mismatch this pairing is meant to show.
TEST_F(ShaderDraw, EverySampleShaderIsAcceptedWithItsDeclaration) {
    struct {
        const char* name;
        const DWORD* decl;
    } all[] = {{"chr", kSpriteDecl},   {"chrspot", kSpriteDecl}, {"chrspot2", kSpriteDecl},
               {"map", kMapDecl},      {"mapspot", kMapDecl},    {"skn", kSkinDecl},
               {"sknspot", kSkinDecl}, {"mapenv", kMapDecl},     {"chrgrad", kSpriteDecl},
               {"mapshd", kMapDecl},   {"sknshd", kSkinDecl},    {"sknenv", kSkinDecl},
               {"mapwatr1", kMapDecl}, {"mapwatr2", kMapDecl},   {"maprflct", kMapDecl},
               {"mapmetal", kMapDecl}, {"sknmetal", kSkinDecl},  {"mapmtlsp", kMapDecl},
               {"chr2", kSpriteDecl}};
    for (auto& s : all)
        EXPECT_NE(Vertex(s.decl, s.name), 0u) << s.name;
}

TEST_F(ShaderDraw, MapShaderTransformsAndExpandsVertexColours) {
    Defaults();
    DWORD vs = Vertex(kMapDecl, "map");
    ASSERT_NE(vs, 0u);
    dev->SetVertexShader(vs);
    MapVertex tri[3];
    MapTriangle(tri, 0xFF20C040);      // D3DCOLOR: R 0x20, G 0xC0, B 0x40
    Const(22, 0.5f, 0.5f, 0.5f, 0.5f); // map brightness halves the colour
    dev->BeginScene();
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(MapVertex)), D3D_OK);
    dev->EndScene();
    // Half of 0x20, 0xC0 and 0x40 is 0x10, 0x60 and 0x20. Swapped red and blue would give 0x206010
    // and fail, and the tolerance of 2 allows for rounding.
    EXPECT_TRUE(Near(Pixel(Read(), 32, 32), 0x106020, 2));

    // Scaled into the left half by the transposed world × view-projection in c2-c5.
    Const(22, 1, 1, 1, 1);
    Const(2, 0.5f, 0, 0, -0.5f);
    MapTriangle(tri, 0xFFFFFFFF);
    // The first draw covered the target, so without a new clear its colour would still be there at
    // x = 60.
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
    dev->BeginScene();
    dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(MapVertex));
    dev->EndScene();
    auto px = Read();
    // c2 now gives x' = 0.5x - 0.5, which maps -1 to -1 and 1 to 0. In the middle row the triangle
    // reaches x = 2, now 0.5, so pixel 10 lies inside it and pixel 60 beyond its edge.
    EXPECT_TRUE(Near(Pixel(px, 10, 32), 0xFFFFFF, 2));
    EXPECT_TRUE(Near(Pixel(px, 60, 32), 0x000000, 2));
}

TEST_F(ShaderDraw, FogComesFromTheViewDepth) {
    Defaults();
    DWORD vs = Vertex(kMapDecl, "map");
    ASSERT_NE(vs, 0u);
    dev->SetVertexShader(vs);
    // Fog from 0 to 4 over the clip w of 1: three quarters of the colour stays.
    Const(23, -1.0f / 4, 4.0f / 4, 0, 0);
    dev->SetRenderState(D3DRS_FOGENABLE, TRUE);
    dev->SetRenderState(D3DRS_FOGCOLOR, 0xFF0000FF);
    MapVertex tri[3];
    MapTriangle(tri, 0xFFFFFFFF);
    dev->BeginScene();
    dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(MapVertex));
    dev->EndScene();
    // The factor is 1 - w/4, or 0.75 at w = 1. Red and green fall to 0.75 · 255 = 191 (0xBF),
    // while blue stays at 255 because both the vertex colour and the fog have it in full.
    EXPECT_TRUE(Near(Pixel(Read(), 32, 32), 0xBFBFFF, 3));
}

// Draws a small triangle around the origin with its vertices bound to one palette slot. It must
// show up shifted by that slot's matrix and leave its old place empty.
TEST_F(ShaderDraw, SkinnedVertexFollowsItsPaletteBone) {
    Defaults();
    DWORD vs = Vertex(kSkinDecl, "skn");
    ASSERT_NE(vs, 0u);
    dev->SetVertexShader(vs);
    Const(20, 0, 0, -1, 0); // toward the sun: the normals face it fully
    // Bone palette slot 2 (c30-c32) moves by (0.5, 0.5); every other slot is zero and would
    // collapse the triangle.
    Const(30, 1, 0, 0, 0.5f);
    // The palette holds the three rows of a matrix with the translation in w, so this row gives y'
    // = y + 0.5.
    Const(31, 0, 1, 0, 0.5f);
    Const(32, 0, 0, 1, 0);
    SkinVertex tri[3];
    const float p[3][2] = {{-0.25f, -0.25f}, {-0.25f, 0.25f}, {0.25f, -0.25f}};
    // Full weight on index 2. That byte arrives as 2/255, and times the 765.01 in c0.w it comes to
    // just over 6, the distance from c24 to slot 2 at c30 with three registers to a slot.
    for (int i = 0; i < 3; ++i)
        tri[i] = {p[i][0], p[i][1], 0.5f, 1.0f, 0x00000002, 0, 0, -1, 0xFF00FF00, 0, 0, 0};
    dev->BeginScene();
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(SkinVertex)), D3D_OK);
    dev->EndScene();
    auto px = Read();
    EXPECT_TRUE(Near(Pixel(px, 45, 18), 0x00FF00, 2)); // moved up and to the right
    EXPECT_TRUE(Near(Pixel(px, 28, 36), 0x000000, 2)); // nothing left at the origin
}

// Takes the monochrome program from text to pixel: a one-texel texture times a white vertex
// colour, reduced to grey by the weights in c0.
TEST_F(ShaderDraw, MonochromePixelShaderWeights) {
    const char* text = "ps.1.1\ntex t0\nmul r1, v0, t0\ndp3 r0.rgb, r1, c0\n+mov r0.a, r1.a\n";
    LPD3DXBUFFER code = nullptr;
    ASSERT_EQ(D3DXAssembleShader(text, (UINT)std::strlen(text), 0, nullptr, &code, nullptr),
              D3D_OK);
    DWORD ps = 0;
    ASSERT_EQ(dev->CreatePixelShader((const DWORD*)code->GetBufferPointer(), &ps), D3D_OK);
    code->Release();
    Flat();
    IDirect3DTexture8* tex = nullptr;
    ASSERT_EQ(dev->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex), D3D_OK);
    D3DLOCKED_RECT lr;
    tex->LockRect(0, &lr, nullptr, 0);
    *(DWORD*)lr.pBits = 0xFFC86432; // (200, 100, 50)
    tex->UnlockRect(0);
    dev->SetTexture(0, tex);
    // The dp3 uses the first three values, which add up to 1, so white stays white.
    float grey[4] = {0.3f, 0.59f, 0.11f, 1.0f};
    dev->SetPixelShaderConstant(0, grey, 1);
    dev->SetPixelShader(ps);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
    dev->BeginScene();
    Quad(0, 0, 8, 8, 0xFFFFFFFF);
    dev->EndScene();
    // 0.3 · 200 + 0.59 · 100 + 0.11 · 50 = 124.5
    EXPECT_TRUE(Near(Pixel(Read(), 4, 4), 0x7C7C7C, 2));
    // The shader and texture are taken off the device before they are deleted and released.
    dev->SetPixelShader(0);
    dev->SetTexture(0, nullptr);
    tex->Release();
    EXPECT_EQ(dev->DeletePixelShader(ps), D3D_OK);
}

} // namespace
