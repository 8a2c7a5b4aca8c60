// The device-state cache: what it sends, what it filters, and that a reset forgets everything.
#include <gtest/gtest.h>

#include "fake_device.h"
#include "render/state_cache.h"

namespace {

// The fake device records the calls that get through the cache. A new Init before each test means
// no cached value carries over from the previous one.
struct StateCache : ::testing::Test {
    FakeDevice dev;
    void SetUp() override { ASSERT_TRUE(InitStateCache(&dev)); }
    void TearDown() override { ReleaseStateCache(); }
};

TEST_F(StateCache, UnknownStatesAlwaysGoOutAndAssumedZerosAreFiltered) {
    // A null device is refused, and the calls below still reach the device given in SetUp.
    EXPECT_FALSE(InitStateCache(nullptr));
    int unknown = 0;
    for (int s = 0; s < STATE_CACHE_RENDER_STATES; ++s)
        unknown += g_RenderStateCache[s] == STATE_UNKNOWN;
    // The entries not counted here start at an assumed value, so a first call that sets that same
    // value is never sent.
    EXPECT_EQ(unknown, 74);
    int stageUnknown = 0;
    for (int t = 0; t < STATE_CACHE_STAGE_STATES; ++t)
        stageUnknown += g_TextureStageStateCache[2][t] == STATE_UNKNOWN;
    EXPECT_EQ(stageUnknown, 27);
    EXPECT_EQ(g_TextureStageStateCache[0][D3DTSS_TEXCOORDINDEX], STATE_UNKNOWN);
    EXPECT_EQ(g_TextureStageStateCache[0][12], 0u);

    SetRenderStateCached(D3DRS_ZENABLE, 0);          // unknown: reaches the device
    SetRenderStateCached((D3DRENDERSTATETYPE)11, 0); // assumed 0: filtered
    SetRenderStateCached(D3DRS_ZENABLE, 0);          // repeated: filtered
    ASSERT_EQ(dev.Count(FakeDevice::RS), 1);
    // The statistic counts calls that were sent: three were made above and two of them were
    // filtered.
    EXPECT_EQ(g_RenderStats[RENDER_STAT_RENDER_STATES], 1u);
    SetRenderStateCached(D3DRS_ZENABLE, 1);
    EXPECT_EQ(dev.Count(FakeDevice::RS), 2);
    // Out of the table's range: sent as is, never cached.
    SetRenderStateCached((D3DRENDERSTATETYPE)200, 5);
    // The same value goes out twice, which takes the count from 2 to 4.
    SetRenderStateCached((D3DRENDERSTATETYPE)200, 5);
    EXPECT_EQ(dev.Count(FakeDevice::RS), 4);

    EXPECT_EQ(SetTextureStageStateCached(1, D3DTSS_COLOROP, D3DTOP_DISABLE), D3D_OK);
    SetTextureStageStateCached(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    SetTextureStageStateCached(7, D3DTSS_COLOROP, D3DTOP_DISABLE); // stage past the table
    // Stage 1 was sent once and its repeat filtered; stage 7 passed straight through.
    EXPECT_EQ(dev.Count(FakeDevice::TSS), 2);
}

TEST_F(StateCache, ShadersAndTargetsAreSentOnChangeOnly) {
    SetVertexShaderCached(0x1C4);
    SetVertexShaderCached(0x1C4);
    // Even handle 0 is sent the first time, so the cache cannot start out assuming 0.
    SetPixelShaderCached(0);
    SetPixelShaderCached(0);
    EXPECT_EQ(dev.Count(FakeDevice::VS), 1);
    EXPECT_EQ(dev.Count(FakeDevice::PS), 1);
    EXPECT_EQ(g_RenderStats[RENDER_STAT_VERTEX_SHADERS], 1u);
    // Forgetting makes the next call go out even though the handle is unchanged.
    ForgetVertexShaderCached();
    SetVertexShaderCached(0x1C4);
    EXPECT_EQ(dev.Count(FakeDevice::VS), 2);

    // Made-up addresses stand for surfaces: they may be compared and passed on, but nothing may
    // call through them.
    auto* surf = reinterpret_cast<IDirect3DSurface8*>(0x1000);
    dev.renderTargetResult = D3DERR_INVALIDCALL;
    EXPECT_EQ(SetRenderTargetCached(surf, nullptr), D3DERR_INVALIDCALL);
    dev.renderTargetResult = D3D_OK;
    EXPECT_EQ(SetRenderTargetCached(surf, nullptr), D3D_OK); // the failure was not remembered
    // A new depth surface alone is not sent; the colour target has to change as well.
    SetRenderTargetCached(surf, reinterpret_cast<IDirect3DSurface8*>(0x2000)); // depth ignored
    EXPECT_EQ(dev.Count(FakeDevice::RT), 2);
    // The device saw two calls, but the one that failed is not counted here.
    EXPECT_EQ(g_RenderStats[RENDER_STAT_RENDER_TARGETS], 1u);
}

TEST_F(StateCache, ConstantRangesUploadWholeWhenAnyRegisterDiffers) {
    float c[3][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
    SetVertexShaderConstantCached(20, &c[0][0], 3);
    SetVertexShaderConstantCached(20, &c[0][0], 3);
    ASSERT_EQ(dev.Count(FakeDevice::VSC), 1);
    // One float differs, yet registers 20 to 22 go out together, as the recorded start 20 and
    // count 3 show.
    c[2][3] = 13; // the last register changes
    SetVertexShaderConstantCached(20, &c[0][0], 3);
    ASSERT_EQ(dev.Count(FakeDevice::VSC), 2);
    EXPECT_EQ(dev.calls.back().a, 20u);
    EXPECT_EQ(dev.calls.back().b, 3u);
    SetVertexShaderConstantCached(21, &c[1][0], 2); // a sub-range already known
    EXPECT_EQ(dev.Count(FakeDevice::VSC), 2);
    SetVertexShaderConstantCached(22, &c[2][0], 2); // register 23 was never set
    EXPECT_EQ(dev.Count(FakeDevice::VSC), 3);
    // The range runs past the last register, so the call is refused as a whole and the device
    // count stays at 3.
    EXPECT_EQ(SetVertexShaderConstantCached(95, &c[0][0], 2), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev.Count(FakeDevice::VSC), 3);
}

TEST_F(StateCache, TransformsCompareAllSixteenWords) {
    D3DMATRIX m = {};
    m._11 = m._22 = m._33 = m._44 = 1.f;
    SetTransformCached(D3DTS_WORLD, &m); // unknown after init: sent
    SetTransformCached(D3DTS_WORLD, &m);
    EXPECT_EQ(dev.Count(FakeDevice::XFORM), 1);
    // The comparison works on bits, so -0 counts as a change. This may send a matrix needlessly
    // but never skips a real difference.
    m._43 = -0.f; // equal as a float, different as bits
    SetTransformCached(D3DTS_WORLD, &m);
    EXPECT_EQ(dev.Count(FakeDevice::XFORM), 2);
    D3DMATRIX got;
    ASSERT_EQ(GetTransformCached(D3DTS_WORLD, &got), D3D_OK);
    // The cached copy must hold the exact bits, including the sign of the zero.
    EXPECT_EQ(memcmp(&got, &m, sizeof(m)), 0);
    EXPECT_EQ(GetTransformCached((D3DTRANSFORMSTATETYPE)300, &got), D3DERR_INVALIDCALL);
}

TEST_F(StateCache, StreamsAreFilteredOnlyWithStreamCachingOn) {
    auto* vb = reinterpret_cast<IDirect3DVertexBuffer8*>(0x10);
    auto* ib = reinterpret_cast<IDirect3DIndexBuffer8*>(0x20);
    SetStreamSourceCached(0, vb, 40);
    SetStreamSourceCached(0, vb, 40);
    // Stream caching is off after Init, so the repeated call goes out too.
    EXPECT_EQ(dev.Count(FakeDevice::STREAM), 2);
    EnableStreamCache(true);
    // Sent again, because turning the cache on starts with no remembered buffer.
    SetStreamSourceCached(0, vb, 40);
    // Filtered although the stride went from 40 to 28. A caller that changes just the stride must
    // make the cache forget the buffer first.
    SetStreamSourceCached(0, vb, 28); // the stride is not compared
    SetIndicesCached(ib, 0);
    // The base index is not compared either, so 7 does not reach the device.
    SetIndicesCached(ib, 7);
    EXPECT_EQ(dev.Count(FakeDevice::STREAM), 3);
    EXPECT_EQ(dev.Count(FakeDevice::INDICES), 1);
    EnableStreamCache(false);
    EnableStreamCache(true); // switching forgets the cached buffers
    SetIndicesCached(ib, 0);
    EXPECT_EQ(dev.Count(FakeDevice::INDICES), 2);
    ResetRenderStats();
    EXPECT_EQ(g_RenderStats[RENDER_STAT_STREAM_SOURCES], 0u);
}

// A device reset must not leave stale values behind: after InitStateCache everything goes out
// again, transforms included (a matrix equal to the one sent before the reset too).
TEST_F(StateCache, ReinitialisingAfterAResetForgetsEveryValue) {
    D3DMATRIX m = {};
    m._11 = 2.f;
    SetTransformCached(D3DTS_VIEW, &m);
    SetRenderStateCached(D3DRS_FOGCOLOR, 0xFF00FF00);
    float c[4] = {1, 1, 1, 1};
    SetVertexShaderConstantCached(0, c, 1);
    SetVertexShaderCached(0x44);
    // The record is cleared so that the counts below cover just the calls made after the second
    // Init.
    dev.calls.clear();
    ASSERT_TRUE(InitStateCache(&dev));
    SetTransformCached(D3DTS_VIEW, &m);
    SetRenderStateCached(D3DRS_FOGCOLOR, 0xFF00FF00);
    SetVertexShaderConstantCached(0, c, 1);
    SetVertexShaderCached(0x44);
    EXPECT_EQ(dev.Count(FakeDevice::XFORM), 1);
    EXPECT_EQ(dev.Count(FakeDevice::RS), 1);
    EXPECT_EQ(dev.Count(FakeDevice::VSC), 1);
    EXPECT_EQ(dev.Count(FakeDevice::VS), 1);
    ReleaseStateCache();
    SetRenderStateCached(D3DRS_ZENABLE, 1); // no device: nothing happens
    // The count is still 1, so the call made after the release did not reach the old device.
    EXPECT_EQ(dev.Count(FakeDevice::RS), 1);
}

} // namespace
