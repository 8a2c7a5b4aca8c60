// D3DX textures from files and memory on the Direct3D stand-in (built once the stand-in, its
// fixture and the files stand-in are in the tree).
#include "platform/d3dx8.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "d3d8_fixture.h"

namespace {

// A top-down 24-bit BMP: red where x + y is even, green elsewhere.
std::vector<BYTE> CheckerBmp(int w, int h) {
    // Builds the file in memory byte by byte. Test images made here need no data files, and their
    // colours are known exactly.
    std::vector<BYTE> f;
    // BMP fields are little-endian, so the low byte goes first; u32 builds on this by writing the
    // low half before the high half.
    auto u16 = [&](unsigned v) { f.push_back(v & 0xFF), f.push_back((v >> 8) & 0xFF); };
    auto u32 = [&](DWORD v) { u16(v & 0xFFFF), u16(v >> 16); };
    // Rows are padded to a multiple of four bytes: a width of 2 needs 6 bytes and gets 8, while a
    // width of 8 needs 24 and gets no padding.
    int stride = (w * 3 + 3) & ~3;
    f.push_back('B'), f.push_back('M');
    // The pixels start at 54, after the 14-byte file header and the 40-byte info header.
    u32(54 + stride * h), u32(0), u32(54);
    // The negative height marks the rows as stored from the top down; with a positive one the
    // image would be read upside down.
    u32(40), u32((DWORD)w), u32((DWORD)-h), u16(1), u16(24);
    // The remaining info header fields are zero: compression, image size, two resolutions and two
    // colour counts.
    for (int i = 0; i < 6; ++i)
        u32(0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            bool red = ((x + y) & 1) == 0;
            // Texels are stored blue, green, red.
            f.push_back(0), f.push_back(red ? 0 : 255), f.push_back(red ? 255 : 0);
        }
        for (int p = w * 3; p < stride; ++p)
            f.push_back(0);
    }
    return f;
}

// Reads one 16-bit texel from the first row of a level. The offset is 2 · x bytes, so it suits
// two-byte formats such as A1R5G5B5.
WORD Word(IDirect3DTexture8* tex, UINT level, UINT x) {
    D3DLOCKED_RECT lr;
    EXPECT_EQ(tex->LockRect(level, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    WORD w;
    std::memcpy(&w, (BYTE*)lr.pBits + 2 * x, 2);
    tex->UnlockRect(level);
    return w;
}

using D3DXTextures = D3DFixture;

// Loads an 8 by 2 checkerboard with red as the colour key, then the same bytes at a forced size,
// then a cut-off copy.
TEST_F(D3DXTextures, FromMemoryWithKeyMipsAndFormat) {
    std::vector<BYTE> bmp = CheckerBmp(8, 2);
    IDirect3DTexture8* tex = nullptr;
    D3DXIMAGE_INFO info;
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(dev, bmp.data(), (UINT)bmp.size(), D3DX_DEFAULT,
                                                  D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_A1R5G5B5,
                                                  D3DPOOL_MANAGED, 0x30003, 0x30003, 0xFFFF0000,
                                                  &info, nullptr, &tex),
              D3D_OK);
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(info.Width, 8u);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_BMP);
    // D3DX_DEFAULT asks for a full mip chain: 8×2, 4×1, 2×1 and 1×1.
    EXPECT_EQ(tex->GetLevelCount(), 4u);
    D3DSURFACE_DESC desc;
    ASSERT_EQ(tex->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Format, D3DFMT_A1R5G5B5);
    EXPECT_EQ(desc.Width, 8u);
    EXPECT_EQ(desc.Height, 2u);
    EXPECT_EQ(Word(tex, 0, 0), 0x0000); // red keyed out
    // In A1R5G5B5 full green is 31 << 5 = 0x03E0 and the alpha bit adds 0x8000. The exact value
    // also shows that nothing of the red neighbour was mixed in at level 0.
    EXPECT_EQ(Word(tex, 0, 1), 0x83E0); // opaque green
    ASSERT_EQ(tex->GetLevelDesc(3, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 1u);
    tex->Release();

    // LowTexture's forced 128 × 128, one level.
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(dev, bmp.data(), (UINT)bmp.size(), 128, 128, 1, 0,
                                                  D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, 0x30003,
                                                  0x30003, 0, nullptr, nullptr, &tex),
              D3D_OK);
    tex->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 128u);
    EXPECT_EQ(tex->GetLevelCount(), 1u);
    tex->Release();

    // Damaged data: an error and no texture.
    tex = (IDirect3DTexture8*)1;
    // 30 bytes end inside the 40-byte info header, which starts at 14, so the size and format of
    // the image are incomplete.
    EXPECT_EQ(D3DXCreateTextureFromFileInMemoryEx(dev, bmp.data(), 30, 0, 0, 1, 0, D3DFMT_UNKNOWN,
                                                  D3DPOOL_MANAGED, 3, 3, 0, nullptr, nullptr, &tex),
              D3DXERR_INVALIDDATA);
    EXPECT_EQ(tex, nullptr);
}

// The file on disk is Boss01.bmp, but it is asked for as BOSS01.BMP with backslashes, so the
// loader has to convert the separators and find the name regardless of case.
TEST_F(D3DXTextures, FromAGamePathInAnyCase) {
    // mkdtemp writes the generated name over the six X characters, so this has to be a writable
    // array.
    char dir[] = "/tmp/d3dx8texXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string file = std::string(dir) + "/Boss01.bmp";
    std::vector<BYTE> bmp = CheckerBmp(4, 4);
    FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bmp.data(), 1, bmp.size(), f);
    std::fclose(f);
    std::string game = std::string(dir) + "\\BOSS01.BMP";
    for (char& c : game)
        if (c == '/') c = '\\';
    IDirect3DTexture8* tex = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileExA(dev, game.c_str(), D3DX_DEFAULT, D3DX_DEFAULT, 1, 0,
                                           D3DFMT_UNKNOWN, D3DPOOL_MANAGED, 0x30003, 0x30003,
                                           0xFFFF0000, nullptr, nullptr, &tex),
              D3D_OK);
    D3DSURFACE_DESC desc;
    tex->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8); // the key asks for alpha
    EXPECT_EQ(desc.Width, 4u);
    tex->Release();

    tex = (IDirect3DTexture8*)1;
    // Gives a path ending in ".BMPX", which does not exist in the new directory.
    std::string missing = game + "X";
    EXPECT_TRUE(FAILED(D3DXCreateTextureFromFileA(dev, missing.c_str(), &tex)));
    EXPECT_EQ(tex, nullptr);
    // The file goes first, because rmdir removes only empty directories.
    std::remove(file.c_str());
    rmdir(dir);
}

// Follows the colour key through to the screen: a keyed texel must have alpha 0, so that blending
// leaves the background as it was.
TEST_F(D3DXTextures, KeyedTexelsDrawTransparent) {
    // Left texel keyed red, right texel green, blended over blue.
    std::vector<BYTE> bmp = CheckerBmp(2, 1);
    IDirect3DTexture8* tex = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(dev, bmp.data(), (UINT)bmp.size(), 0, 0, 1, 0,
                                                  D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, 0x30003,
                                                  0x30003, 0xFFFF0000, nullptr, nullptr, &tex),
              D3D_OK);
    Flat();
    dev->SetTexture(0, tex);
    // Point sampling keeps the two texels apart. A linear filter would blend them across the
    // stretched quad and shift the colours read below.
    dev->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
    dev->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_POINT);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    // The result is source · alpha + target · (1 - alpha): alpha 0 keeps the blue clear colour and
    // alpha 1 replaces it.
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.f, 0);
    dev->BeginScene();
    // The quad is 16 pixels wide over two texels, so each covers 8 and the samples at x = 3 and x
    // = 12 fall well inside one of them.
    Quad(0, 0, 16, 8, 0xFFFFFFFF);
    dev->EndScene();
    auto px = Read();
    EXPECT_TRUE(Near(Pixel(px, 3, 4), 0x0000FF, 2));
    EXPECT_TRUE(Near(Pixel(px, 12, 4), 0x00FF00, 2));
    dev->SetTexture(0, nullptr);
    tex->Release();
}

} // namespace
