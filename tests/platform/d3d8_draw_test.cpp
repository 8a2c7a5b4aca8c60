// Drawing through the Direct3D 8 stand-in, read back and compared pixel by pixel.
#include <cmath>
#include <cstring>

#include "d3d8_fixture.h"

namespace {

using Draw = D3DFixture;

// Clears and draws on a live 64 by 64 device, then reads the target back and compares colours
// pixel by pixel. The fixture has opened the device before a test body runs, Quad supplies the
// geometry, and Read with Pixel turns the result into words addressed by x and y. Draws need an
// open scene; the clears and reads here work outside one.
TEST_F(Draw, ClearFillsTheViewportOnlyAndIgnoresWriteMasks) {
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1.f, 0), D3D_OK);
    dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0); // Clear ignores it
    D3DVIEWPORT8 vp = {8, 16, 20, 10, 0.f, 1.f};
    ASSERT_EQ(dev->SetViewport(&vp), D3D_OK);
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.f, 0), D3D_OK);
    // A rectangle is clipped to the viewport too.
    D3DRECT r = {0, 0, 12, 20};
    // D3DRECT holds two corners, not a size: x 0 to 12 and y 0 to 20 meet the viewport in x 8 to
    // 11 and y 16 to 19.
    ASSERT_EQ(dev->Clear(1, &r, D3DCLEAR_TARGET, 0xFF00FF00, 1.f, 0), D3D_OK);
    auto px = Read();
    for (UINT y = 0; y < height; ++y)
        for (UINT x = 0; x < width; ++x) {
            bool inVp = x >= 8 && x < 28 && y >= 16 && y < 26;
            bool inRect = inVp && x < 12 && y < 20;
            uint32_t want = inRect ? 0xFF00FF00 : inVp ? 0xFFFF0000 : 0xFF102030;
            ASSERT_EQ(Pixel(px, x, y), want) << x << "," << y;
        }
}

TEST_F(Draw, ClearAtSeveralSizes) {
    for (UINT size : {1u, 17u, 64u}) {
        D3DVIEWPORT8 vp = {0, 0, size, size, 0.f, 1.f};
        ASSERT_EQ(dev->SetViewport(&vp), D3D_OK);
        // Three different channels expose swapped bytes, and none carries into the next: size 17
        // gives 0xFF332211, size 64 gives 0xFFC08040.
        DWORD c = 0xFF000000 | size * 0x030201;
        ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, c, 1.f, 0), D3D_OK);
        auto px = Read();
        EXPECT_EQ(Pixel(px, size - 1, size - 1), c);
        EXPECT_EQ(Pixel(px, 0, 0), c);
    }
    D3DVIEWPORT8 tooBig = {0, 0, width + 1, height, 0.f, 1.f};
    EXPECT_EQ(dev->SetViewport(&tooBig), D3DERR_INVALIDCALL);
}

TEST_F(Draw, PretransformedQuadLandsOnExactPixelsWithRowZeroAtTheTop) {
    Flat();
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
    dev->SetTexture(0, nullptr);
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    ASSERT_EQ(Quad(3, 5, 13, 9, 0xFFFFFFFF), D3D_OK);
    ASSERT_EQ(dev->EndScene(), D3D_OK);
    auto px = Read();
    for (UINT y = 0; y < 16; ++y)
        for (UINT x = 0; x < 16; ++x) {
            bool in = x >= 3 && x < 13 && y >= 5 && y < 9;
            ASSERT_EQ(Pixel(px, x, y) & 0xFFFFFF, in ? 0xFFFFFFu : 0u) << x << "," << y;
        }
}

TEST_F(Draw, DrawingOutsideASceneIsRefused) {
    Flat();
    EXPECT_EQ(Quad(0, 0, 4, 4, 0xFFFFFFFF), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->EndScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->BeginScene(), D3D_OK);
    // Scenes don't nest, and the refused second begin leaves the first scene open, so the EndScene
    // below still succeeds.
    EXPECT_EQ(dev->BeginScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->EndScene(), D3D_OK);
}

} // namespace
