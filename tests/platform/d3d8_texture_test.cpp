// Textures and surfaces of the stand-in: Direct3D memory layouts, DXT, render targets, copies.
#include <cstring>

#include "d3d8_fixture.h"
#include "platform/d3d8_internal.h"

namespace {

using Textures = D3DFixture;

// Texels sit in 32-bit slots whatever the format, and only the low `bytes` bytes of a slot are
// copied into the texture.
struct FormatCase {
    D3DFORMAT format;
    int bytes;
    uint32_t texel[4];  // four raw texels in the format's layout
    uint32_t expect[4]; // what they read back as A8R8G8B8 (alpha not compared)
};

// Each texture format's LockRect layout reaches the screen as the right colours.
TEST_F(Textures, LockRectLayoutOfEveryFormatUploadsToTheRightColours) {
    // The last texel of each row tests how narrow channels widen to 8 bits, by repeating their top
    // bits below: 5-bit 16 gives 128 + 4 = 0x84, 6-bit 32 gives 128 + 2 = 0x82 and 4-bit 8 gives
    // 0x88.
    const FormatCase cases[] = {
        {D3DFMT_A8R8G8B8,
         4,
         {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF123456},
         {0xFF0000, 0x00FF00, 0x0000FF, 0x123456}},
        {D3DFMT_X8R8G8B8,
         4,
         {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00123456},
         {0xFF0000, 0x00FF00, 0x0000FF, 0x123456}},
        {D3DFMT_R5G6B5,
         2,
         {0xF800, 0x07E0, 0x001F, 0x8410},
         {0xFF0000, 0x00FF00, 0x0000FF, 0x848284}},
        {D3DFMT_X1R5G5B5,
         2,
         {0x7C00, 0x03E0, 0x001F, 0x4210},
         {0xFF0000, 0x00FF00, 0x0000FF, 0x848484}},
        {D3DFMT_A1R5G5B5,
         2,
         {0xFC00, 0x83E0, 0x801F, 0xC210},
         {0xFF0000, 0x00FF00, 0x0000FF, 0x848484}},
        {D3DFMT_A4R4G4B4,
         2,
         {0xFF00, 0xF0F0, 0xF00F, 0xF8C4},
         {0xFF0000, 0x00FF00, 0x0000FF, 0x88CC44}},
    };
    Flat();
    for (const FormatCase& c : cases) {
        // All formats share the assertions below, so the trace tells which one failed.
        SCOPED_TRACE(c.format);
        IDirect3DTexture8* tex = nullptr;
        ASSERT_EQ(dev->CreateTexture(4, 1, 1, 0, c.format, D3DPOOL_MANAGED, &tex), D3D_OK);
        D3DLOCKED_RECT lr;
        ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
        // Rows are tightly packed: 8 bytes for the 16-bit formats and 16 for the 32-bit ones.
        EXPECT_EQ(lr.Pitch, 4 * c.bytes);
        // Copying from the start of the uint32_t takes its low half for 16-bit formats, which
        // holds on a little-endian machine: 0xF800 is stored as 00 F8.
        for (int i = 0; i < 4; ++i)
            memcpy((uint8_t*)lr.pBits + i * c.bytes, &c.texel[i], c.bytes);
        ASSERT_EQ(tex->UnlockRect(0), D3D_OK);
        dev->SetTexture(0, tex);
        // The first three colours are the same for every format, so without this clear a draw that
        // did nothing could pass on the previous round's pixels.
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
        dev->BeginScene();
        // Four pixels wide for four texels, so pixel i shows texel i.
        ASSERT_EQ(Quad(0, 0, 4, 1, 0xFFFFFFFF), D3D_OK);
        dev->EndScene();
        auto px = Read();
        // The tolerance leaves room for rounding in the hardware: 32 of 63 is 129.5 of 255, which
        // may come out as 0x81 or 0x82.
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(Near(Pixel(px, i, 0), c.expect[i], 2)) << i;
        // In Direct3D 8 a bound texture is also referenced by the device, so it is unbound before
        // the test gives up its own reference.
        dev->SetTexture(0, nullptr);
        tex->Release();
    }
}

TEST_F(Textures, LockingASubRectangleWritesOnlyThoseTexelsAndRereadsThem) {
    IDirect3DTexture8* tex = nullptr;
    ASSERT_EQ(dev->CreateTexture(8, 8, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, &tex), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
    // Eight rows of 16 bytes, at 2 bytes a texel; this counts on a pitch without padding.
    memset(lr.pBits, 0, 8 * 16);
    tex->UnlockRect(0);
    // Right and bottom are exclusive: columns 2 and 3, rows 3 and 4.
    RECT r = {2, 3, 4, 5};
    ASSERT_EQ(tex->LockRect(0, &lr, &r, 0), D3D_OK);
    // The loop below still writes through lr, so the refused call must leave the first lock's
    // pointer and pitch in it.
    EXPECT_EQ(tex->LockRect(0, &lr, &r, 0), D3DERR_INVALIDCALL); // already locked
    // pBits points at texel (2, 3), but the pitch is still that of the whole level: the second row
    // starts 16 bytes on, not 4.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            ((uint16_t*)((uint8_t*)lr.pBits + y * lr.Pitch))[x] = 0xF0F0;
    tex->UnlockRect(0);
    ASSERT_EQ(tex->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            uint16_t v = ((uint16_t*)((uint8_t*)lr.pBits + y * lr.Pitch))[x];
            // Checking all 64 texels also catches writes that landed beside the rectangle.
            EXPECT_EQ(v, (x >= 2 && x < 4 && y >= 3 && y < 5) ? 0xF0F0 : 0) << x << "," << y;
        }
    tex->UnlockRect(0);
    // Only the right edge is wrong: 9 exceeds the width of 8, while bottom 8 is still allowed.
    RECT bad = {6, 6, 9, 8};
    EXPECT_EQ(tex->LockRect(0, &lr, &bad, 0), D3DERR_INVALIDCALL);
    tex->Release();
}

TEST_F(Textures, MipChainHasHalvingLevelsDownToOnePixel) {
    IDirect3DTexture8* tex = nullptr;
    // A level count of 0 asks for the full chain.
    ASSERT_EQ(dev->CreateTexture(16, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex), D3D_OK);
    ASSERT_EQ(tex->GetLevelCount(), 5u);
    // The longer side sets the count; the height reaches 1 at level 2 and stays there while the
    // width goes on halving.
    const UINT w[5] = {16, 8, 4, 2, 1}, h[5] = {4, 2, 1, 1, 1};
    for (UINT l = 0; l < 5; ++l) {
        D3DSURFACE_DESC d;
        ASSERT_EQ(tex->GetLevelDesc(l, &d), D3D_OK);
        EXPECT_EQ(d.Width, w[l]);
        EXPECT_EQ(d.Height, h[l]);
        EXPECT_EQ(d.Pool, D3DPOOL_MANAGED);
    }
    EXPECT_EQ(tex->GetLevelDesc(5, nullptr), D3DERR_INVALIDCALL);
    tex->Release();
    // One level more than the five that 16x4 can have is refused, not cut down to fit.
    EXPECT_EQ(dev->CreateTexture(16, 4, 6, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex),
              D3DERR_INVALIDCALL);
}

// DXT blocks, built by hand: decoded on the CPU and sampled through GL alike.
TEST_F(Textures, DxtBlocksDecodeToTheirColoursAndAlpha) {
    // DXT1: c0 = red, c1 = blue (c0 > c1: four colours); rows use indices 0, 1, 2, 3.
    uint8_t dxt1[8] = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0xE4, 0xE4, 0xE4};
    // DXT1 with c0 <= c1: index 3 is transparent black.
    uint8_t dxt1a[8] = {0x1F, 0x00, 0x00, 0xF8, 0xFF, 0xFF, 0xFF, 0xFF};
    // DXT5: alpha end points 255 and 0 (eight-step mode); indices 0, 1, 2, ... colour white.
    uint8_t dxt5[16] = {255,  0,    0x88, 0x88, 0x88, 0x88, 0x88, 0x88,
                        0xFF, 0xFF, 0xFF, 0xFF, 0,    0,    0,    0};
    // DXT3: explicit 4-bit alpha 0..15 across the block, colour green.
    uint8_t dxt3[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,
                        0xE0, 0x07, 0xE0, 0x07, 0,    0,    0,    0};
    uint8_t px[16 * 4];
    ASSERT_TRUE(d3d8::DecodeDXT(D3DFMT_DXT1, dxt1, 8, 4, 4, px));
    // The decoder writes bytes in the order B, G, R, A; this packs them as 0xAARRGGBB. px is
    // captured by reference, so each call reads the latest decode. The alpha byte is cast before
    // the shift by 24 to stay out of the sign bit.
    auto bgra = [&](int i) {
        return (uint32_t)px[i * 4] | px[i * 4 + 1] << 8 | px[i * 4 + 2] << 16 |
               (uint32_t)px[i * 4 + 3] << 24;
    };
    // Index byte 0xE4 is 11 10 01 00 in binary, and the lowest pair belongs to the leftmost texel,
    // so a row reads 0, 1, 2, 3.
    EXPECT_EQ(bgra(0), 0xFFFF0000u);
    EXPECT_EQ(bgra(1), 0xFF0000FFu);
    EXPECT_EQ(bgra(2), 0xFFAA0055u); // 2/3 red + 1/3 blue
    EXPECT_EQ(bgra(3), 0xFF5500AAu);
    ASSERT_TRUE(d3d8::DecodeDXT(D3DFMT_DXT1, dxt1a, 8, 4, 4, px));
    EXPECT_EQ(bgra(0), 0u);
    ASSERT_TRUE(d3d8::DecodeDXT(D3DFMT_DXT5, dxt5, 16, 4, 4, px));
    // Alpha indices are 3 bits each, from the low end: 0x888888 yields 0, 1, 2, 4 for the first
    // four texels.
    EXPECT_EQ(px[3], 255);     // index 0: a0
    EXPECT_EQ(px[4 + 3], 0);   // index 1: a1
    // 6 * 255 / 7 is 218.57, and the decoder is expected to truncate.
    EXPECT_EQ(px[8 + 3], 218); // index 2: (6 a0 + a1) / 7
    ASSERT_TRUE(d3d8::DecodeDXT(D3DFMT_DXT3, dxt3, 16, 4, 4, px));
    // The low nibble comes first, so byte 0x10 holds alpha 0 and then 1; multiplying by 17 spreads
    // 0..15 over 0..255.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(px[i * 4 + 3], i * 17) << i;
    EXPECT_EQ(bgra(0) & 0xFFFFFF, 0x00FF00u);
    EXPECT_FALSE(d3d8::DecodeDXT(D3DFMT_DXT5, dxt5, 15, 4, 4, px)); // short input refused

    // The same DXT1 block drawn through a texture.
    Flat();
    IDirect3DTexture8* tex = nullptr;
    ASSERT_EQ(dev->CreateTexture(4, 4, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &tex), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
    // For DXT the pitch covers a row of blocks, not of texels: one 8-byte block spans the width of
    // 4.
    EXPECT_EQ(lr.Pitch, 8);
    memcpy(lr.pBits, dxt1, 8);
    tex->UnlockRect(0);
    dev->SetTexture(0, tex);
    dev->BeginScene();
    Quad(0, 0, 4, 4, 0xFFFFFFFF);
    dev->EndScene();
    auto out = Read();
    EXPECT_TRUE(Near(Pixel(out, 0, 0), 0xFF0000, 3));
    EXPECT_TRUE(Near(Pixel(out, 1, 2), 0x0000FF, 3));
    EXPECT_TRUE(Near(Pixel(out, 2, 3), 0xAA0055, 3));
    dev->SetTexture(0, nullptr);
    tex->Release();
}

TEST_F(Textures, RenderTargetTextureIsSampledWithoutAFlip) {
    Flat();
    IDirect3DTexture8* rt = nullptr;
    ASSERT_EQ(
        dev->CreateTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &rt),
        D3D_OK);
    IDirect3DSurface8 *surf = nullptr, *bb = nullptr, *depth = nullptr;
    ASSERT_EQ(rt->GetSurfaceLevel(0, &surf), D3D_OK);
    // The current target and depth buffer are fetched before the switch, so that they can be put
    // back later; each getter hands out a reference that is released at the end.
    dev->GetRenderTarget(&bb);
    dev->GetDepthStencilSurface(&depth);
    ASSERT_EQ(dev->SetRenderTarget(surf, nullptr), D3D_OK);
    D3DVIEWPORT8 vp;
    dev->GetViewport(&vp);
    EXPECT_EQ(vp.Width, 32u); // the viewport follows the new target
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.f, 0);
    // The target was set with a null depth surface, so there is no z-buffer to clear.
    EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.f, 0), D3DERR_INVALIDCALL);
    dev->BeginScene();
    Quad(0, 0, 32, 8, 0xFFFF0000); // top quarter red
    dev->EndScene();
    // Reading the target back: row 0 is the top.
    std::vector<uint32_t> px;
    UINT w, h;
    ASSERT_TRUE(D3D8ReadRenderTarget(dev, &px, &w, &h));
    EXPECT_EQ(px[0] & 0xFFFFFF, 0xFF0000u);
    // Index 31 * 32 is the first pixel of the bottom row, below the red band.
    EXPECT_EQ(px[31 * 32] & 0xFFFFFF, 0x0000FFu);
    // Back to the back buffer and sample the target one to one.
    ASSERT_EQ(dev->SetRenderTarget(bb, depth), D3D_OK);
    // Bound only after the target has been switched away, since a texture must not be sampled
    // while it is being drawn into.
    dev->SetTexture(0, rt);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
    dev->BeginScene();
    Quad(0, 0, 32, 32, 0xFFFFFFFF);
    dev->EndScene();
    auto out = Read();
    // A vertical flip would send row r to 31 - r, so row 2 would show blue and row 30 red.
    EXPECT_EQ(Pixel(out, 5, 2) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(Pixel(out, 5, 30) & 0xFFFFFF, 0x0000FFu);
    dev->SetTexture(0, nullptr);
    surf->Release();
    bb->Release();
    depth->Release();
    rt->Release();
}

TEST_F(Textures, CopyRectsNeedsMatchingFormatsAndBounds) {
    IDirect3DSurface8 *a = nullptr, *b = nullptr, *c = nullptr;
    ASSERT_EQ(dev->CreateImageSurface(8, 8, D3DFMT_A4R4G4B4, &a), D3D_OK);
    ASSERT_EQ(dev->CreateImageSurface(8, 8, D3DFMT_A4R4G4B4, &b), D3D_OK);
    // Also 2 bytes a texel, so the refusal below depends on the format itself and not on the texel
    // size.
    ASSERT_EQ(dev->CreateImageSurface(8, 8, D3DFMT_R5G6B5, &c), D3D_OK);
    D3DLOCKED_RECT lr;
    a->LockRect(&lr, nullptr, 0);
    // Each texel stores its own index, y * 8 + x, so a copied value tells where it came from.
    for (int i = 0; i < 64; ++i)
        ((uint16_t*)lr.pBits)[i] = (uint16_t)i;
    a->UnlockRect();
    RECT r = {1, 2, 4, 4};
    POINT p = {5, 6};
    ASSERT_EQ(dev->CopyRects(a, &r, 1, b, &p), D3D_OK);
    b->LockRect(&lr, nullptr, D3DLOCK_READONLY);
    const uint16_t* v = (const uint16_t*)lr.pBits;
    // Source (1, 2) lands on (5, 6), and the last texel of the 3x2 block, (3, 3), on (7, 7).
    EXPECT_EQ(v[6 * 8 + 5], 2 * 8 + 1);
    EXPECT_EQ(v[7 * 8 + 7], 3 * 8 + 3);
    EXPECT_EQ(v[0], 0);
    b->UnlockRect();
    EXPECT_EQ(dev->CopyRects(a, nullptr, 0, c, nullptr), D3DERR_INVALIDCALL);
    // 6 + 3 columns end at 9, past the width of 8, while 6 + 2 rows just fit.
    POINT off = {6, 6};
    EXPECT_EQ(dev->CopyRects(a, &r, 1, b, &off), D3DERR_INVALIDCALL); // past the right edge
    a->Release();
    b->Release();
    c->Release();
}

TEST_F(Textures, BackBufferCopiesIntoAnImageSurfaceInItsFormat) {
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1.f, 0);
    IDirect3DSurface8 *bb = nullptr, *img = nullptr, *wrong = nullptr;
    ASSERT_EQ(dev->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
    ASSERT_EQ(dev->CreateImageSurface(width, height, D3DFMT_X8R8G8B8, &img), D3D_OK);
    RECT r = {0, 0, 16, 16};
    // With no destination points the rectangle keeps its own position in the target surface.
    ASSERT_EQ(dev->CopyRects(bb, &r, 1, img, nullptr), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(img->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(((uint32_t*)lr.pBits)[15 * width + 15], 0xFF336699u); // X byte reads 0xFF
    // Pixel (17, 0) was never written, so this also needs a new image surface to start out zeroed.
    EXPECT_EQ(((uint32_t*)lr.pBits)[17], 0u);                       // outside the copy
    img->UnlockRect();
    EXPECT_EQ(bb->LockRect(&lr, nullptr, 0), D3DERR_INVALIDCALL); // not lockable
    // Despite the variable's name, A8R8G8B8 is the format GetFrontBuffer takes, and the call is
    // expected to succeed.
    ASSERT_EQ(dev->CreateImageSurface(width, height, D3DFMT_A8R8G8B8, &wrong), D3D_OK);
    EXPECT_EQ(dev->GetFrontBuffer(wrong), D3D_OK);
    wrong->LockRect(&lr, nullptr, D3DLOCK_READONLY);
    EXPECT_EQ(((uint32_t*)lr.pBits)[0], 0xFF336699u);
    wrong->UnlockRect();
    wrong->Release();
    img->Release();
    bb->Release();
}

} // namespace
