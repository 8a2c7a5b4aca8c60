// Device objects of start-up, render-target sizes and checks, device loss, the reset's result
// and the Alt+Enter rebuild order.
#include "ui/font_fixture.h"
#include "ui/list_window.h"
#include "render/device_fixture.h"

#include "core/common.h"
#include "core/frame_timer.h"
#include "core/globals.h"
#include "ui/font.h"
#include "ui/window.h"
#include "ui/window_renderer_d3d.h"
#include <algorithm>
#include <string>
#include <vector>

namespace {

// Checks the objects built on top of the device and how they come back after the device is lost or
// replaced. The first group opens a device, creates the objects in start-up order and reads back
// sizes, formats and vertices. The Rebuild group replaces the rebuild steps with functions that
// write their names to g_Log, then drives CheckDeviceLost or RebulidDirect3DDeivce and compares
// the log with kOrder. The last test puts the real window steps back in and compares pixels drawn
// before and after a mode switch.
struct DeviceObjects : DeviceFixture {};

// A null texture is recorded as a failure and gives a zeroed description, so the caller's checks
// fail too but the test does not crash.
D3DSURFACE_DESC Desc(IDirect3DTexture8* t) {
    D3DSURFACE_DESC d{};
    EXPECT_NE(t, nullptr);
    if (t) t->GetLevelDesc(0, &d);
    return d;
}

TEST_F(DeviceObjects, StartUpMakesEveryObject) {
    ASSERT_TRUE(OpenDevice(0));
    ASSERT_TRUE(CreateDeviceObjects());
    EXPECT_EQ(g_D3DDeviceMngr.backBufferFormatKnown, 1);
    EXPECT_EQ(g_bRenderTargetMade, 1);

    // Screen copies round each side up on its own; gradate 128, shadow 256; 4 and 5 never.
    EXPECT_EQ(GetRenderTargetSize(), 1024u | 512u << 16);
    for (int i = 0; i < 2; ++i) {
        D3DSURFACE_DESC d = Desc(g_pRenderTargetTexture[i]);
        EXPECT_EQ(d.Width, 1024u);
        EXPECT_EQ(d.Height, 512u);
        EXPECT_EQ(d.Usage, (DWORD)D3DUSAGE_RENDERTARGET);
    }
    EXPECT_NE(g_pRenderTargetDepth, nullptr);
    EXPECT_EQ(Desc(GetGradateTexture()).Width, 128u);
    EXPECT_EQ(Desc(GetShadowTexture()).Width, 256u);
    EXPECT_EQ(GetReflectionTexture(), nullptr);
    EXPECT_EQ(GetBlurTexture(), nullptr);

    // A sample of the 209 work textures, with rows on both sides of places where size or format
    // changes. Among these rows only index 20 is in the default pool, whose textures Direct3D 8
    // requires to be released before a reset.
    const struct {
        int index;
        UINT w, h;
        D3DFORMAT f;
        D3DPOOL pool;
    } table[] = {{0, 256, 256, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED},
                 {4, 256, 256, D3DFMT_A1R5G5B5, D3DPOOL_MANAGED},
                 {11, 1024, 512, D3DFMT_A1R5G5B5, D3DPOOL_MANAGED},
                 {13, 512, 512, D3DFMT_A1R5G5B5, D3DPOOL_MANAGED},
                 {14, 256, 256, D3DFMT_A1R5G5B5, D3DPOOL_MANAGED},
                 {19, 1024, 512, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED},
                 {20, 256, 256, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT},
                 {21, 512, 512, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED},
                 {22, 256, 256, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED},
                 {202, 256, 256, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED},
                 {203, 256, 256, D3DFMT_A1R5G5B5, D3DPOOL_MANAGED},
                 {208, 256, 256, D3DFMT_A1R5G5B5, D3DPOOL_MANAGED}};
    for (const auto& t : table) {
        D3DSURFACE_DESC d = Desc(g_pWorkTexture[t.index]);
        EXPECT_EQ(d.Width, t.w) << t.index;
        EXPECT_EQ(d.Height, t.h) << t.index;
        EXPECT_EQ(d.Format, t.f) << t.index;
        EXPECT_EQ(d.Pool, t.pool) << t.index;
    }
    // 209 work textures and 4 render targets, all pinned in the cache.
    EXPECT_EQ(g_TextureMngr.GetTextureCount(), 213);
    // The highest index is looked up as well, since a matching count alone would not show that
    // this texture is in the cache.
    EXPECT_NE(g_TextureMngr.FindEntry(g_pWorkTexture[208]), -1);

    EXPECT_EQ(g_Viewport.Width, 640u);
    EXPECT_EQ(g_Viewport.Height, 480u);

    BYTE* p = nullptr;
    ASSERT_EQ(g_pChrSpriteVB->Lock(0, 0, &p, D3DLOCK_READONLY), D3D_OK);
    const SChrSpriteVertex* cv = (const SChrSpriteVertex*)p;
    // The sprite quad is one unit wide and centred on x, with its base at y = 0 and its top at y =
    // 1. Callers can scale it and place it by the feet.
    EXPECT_EQ(cv[0].x, -0.5f);
    EXPECT_EQ(cv[0].y, 1.0f);
    EXPECT_EQ(cv[3].x, 0.5f);
    EXPECT_EQ(cv[3].y, 0.0f);
    EXPECT_EQ(cv[3].u, 1.0f);
    EXPECT_EQ(cv[3].v, 1.0f);
    g_pChrSpriteVB->Unlock();
    ASSERT_EQ(g_pGameWindowVB->Lock(0, 0, &p, D3DLOCK_READONLY), D3D_OK);
    const SGameWindowVertex* gv = (const SGameWindowVertex*)p;
    // Positions are shifted by half a pixel so that texels meet pixel centres in Direct3D 8. The
    // far corner is therefore 640 - 0.5 = 639.5 and 480 - 0.5 = 479.5.
    EXPECT_EQ(gv[0].x, -0.5f);
    EXPECT_EQ(gv[4].x, 639.5f);
    EXPECT_EQ(gv[4].y, 479.5f);
    EXPECT_EQ(gv[4].diffuse, 0xFFFFFFFFu);
    EXPECT_EQ(gv[2].v, 1.0f / 256.0f);
    g_pGameWindowVB->Unlock();
    EXPECT_EQ(GetVertexBufferAliveCount(), 2);
}

// Width 800 and height 600 both exceed 512, so each rounds up to 1024. At 640 x 480 only the width
// does.
TEST_F(DeviceObjects, ScreenCopiesAt800x600AreSquare) {
    ASSERT_TRUE(OpenDevice(1));
    ASSERT_EQ(g_nScreenWidth, 800);
    ASSERT_TRUE(InitBackBaffer());
    InitRenderTarget();
    EXPECT_EQ(GetRenderTargetSize(), 1024u | 1024u << 16);
    EXPECT_EQ(Desc(g_pRenderTargetTexture[1]).Height, 1024u);
}

// The screen copies need an off-screen depth surface of their own, while the gradate and shadow
// textures are made without it. A refused depth format therefore costs only the copies.
TEST_F(DeviceObjects, WithoutDepthNoScreenCopiesButGradateAndShadow) {
    D3D8FakeAdapter a = MakeTestAdapter();
    ASSERT_TRUE(OpenDevice(0, a));
    // A depth format the device refuses for off-screen surfaces.
    g_D3DDeviceMngr.presentParams.AutoDepthStencilFormat = D3DFMT_D32;
    // The format is changed after the device exists, so the device itself keeps its valid depth
    // buffer and only the off-screen surface fails.
    ASSERT_TRUE(InitBackBaffer());
    InitRenderTarget();
    EXPECT_EQ(g_pRenderTargetDepth, nullptr);
    EXPECT_EQ(g_pRenderTargetTexture[0], nullptr);
    EXPECT_EQ(g_pRenderTargetTexture[1], nullptr);
    EXPECT_NE(GetGradateTexture(), nullptr);
    EXPECT_NE(GetShadowTexture(), nullptr);
}

TEST_F(DeviceObjects, AntialiasedBackBufferKeepsTheScreenCopies) {
    D3D8FakeAdapter a = MakeTestAdapter();
    // OpenDevice asks for a window, so the windowed mask is the one that decides here. Both this
    // and FullAntiAlias have to be set before the device is created.
    a.hal.multiSampleWindowed = 1u << 4;
    g_D3DVideoSettings.FullAntiAlias = 4;
    ASSERT_TRUE(OpenDevice(0, a));
    ASSERT_EQ(g_D3DDeviceMngr.presentParams.MultiSampleType, D3DMULTISAMPLE_4_SAMPLES);
    ASSERT_TRUE(InitBackBaffer());
    InitRenderTarget();
    EXPECT_NE(g_pRenderTargetTexture[0], nullptr) << "off-screen depth is never multisampled";
    EXPECT_NE(g_pRenderTargetTexture[1], nullptr);
}

TEST_F(DeviceObjects, LowEffectMakesNoTargets) {
    ASSERT_TRUE(OpenDevice(0));
    g_Config.LowEffect = 1;
    ASSERT_TRUE(InitBackBaffer());
    // Skipping the targets counts as success: the result is true although no slot is filled.
    EXPECT_TRUE(InitRenderTarget());
    for (int i = 0; i < RENDER_TARGET_SLOTS; ++i)
        EXPECT_EQ(g_pRenderTargetTexture[i], nullptr);
}

TEST_F(DeviceObjects, CheckRenderTargetReadsEveryPixelBack) {
    ASSERT_TRUE(OpenDevice(0));
    ASSERT_TRUE(InitBackBaffer());
    IDirect3DTexture8* tex = nullptr;
    ASSERT_EQ(
        CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &tex),
        D3D_OK);
    IDirect3DSurface8* s = nullptr;
    ASSERT_EQ(tex->GetSurfaceLevel(0, &s), D3D_OK);
    EXPECT_TRUE(CheckRenderTarget(s, nullptr, D3DFMT_X8R8G8B8, 64, 64));
    // Claimed larger than it is: the pixels past the surface read back black.
    EXPECT_FALSE(CheckRenderTarget(s, nullptr, D3DFMT_X8R8G8B8, 64, 65));
    // The surface holds its own reference, so it is released before the texture is given back
    // through the cache.
    s->Release();
    FreeTexture(&tex);
}

TEST_F(DeviceObjects, SelectingTheBackBufferTwiceSendsItOnce) {
    ASSERT_TRUE(OpenDevice(0));
    ASSERT_TRUE(CreateDeviceObjects());
    // Another target is selected first so that the back buffer is a real change. The counter is
    // cleared after that, which leaves just the two back-buffer calls to count: the first is sent,
    // the second is recognised as already current.
    SetRenderTarget(RENDER_TARGET_SCREEN0);
    ResetRenderStats();
    SetRenderTarget(RENDER_TARGET_BACK_BUFFER);
    SetRenderTarget(RENDER_TARGET_BACK_BUFFER);
    EXPECT_EQ(g_RenderStats[RENDER_STAT_RENDER_TARGETS], 1u);
}

// ---- loss and rebuild

std::vector<std::string> g_Log;

// Opens a device with its objects and replaces the global rebuild steps by recording ones. Only
// releaseResources also does real work, because a reset cannot succeed while default-pool objects
// are alive.
struct Rebuild : DeviceFixture {
    static void Note(const char* s) { g_Log.push_back(s); }
    void SetUp() override {
        DeviceFixture::SetUp();
        g_Log.clear();
        g_RebuildSteps.stopLoadingTimer = [] { Note("stopLoadingTimer"); };
        g_RebuildSteps.releaseWindowSurfaces = [] { Note("releaseWindowSurfaces"); };
        g_RebuildSteps.invalidateEffects = [] { Note("invalidateEffects"); };
        g_RebuildSteps.releaseResources = [] {
            Note("releaseResources");
            ReleaseRenderTargets();
            FreeWorkTextures();
            ReleaseChrSprite();
            ReleaseGameWindowVB();
            g_TextureMngr.ReleaseAll();
            g_TextureMngr.ClearEntries();
            // Loses the device after the resources are gone but before the reset, which is the one
            // moment the retry test needs.
            if (s_loseDuringRelease) D3D8ForceDeviceLost(g_pD3DDevice, false);
        };
        g_RebuildSteps.setDefaultRenderStates = [] { Note("setDefaultRenderStates"); };
        g_RebuildSteps.initModelEffects = [] {
            Note("initModelEffects");
            return true;
        };
        g_RebuildSteps.clearDebugTexture = [] { Note("clearDebugTexture"); };
        g_RebuildSteps.createWindowSurfaces = [] {
            Note("createWindowSurfaces");
            return true;
        };
        g_RebuildSteps.rebuildResources = [] {
            // Notes a different name when the work textures or the sprite buffer are not there
            // yet, so a wrong order shows up in the comparison with kOrder.
            Note(g_pWorkTexture[0] && g_pChrSpriteVB ? "rebuildResources" : "rebuild too early");
            return true;
        };
        // The flag is static and would otherwise carry over from an earlier test.
        s_loseDuringRelease = false;
        ASSERT_TRUE(OpenDevice(0));
        ASSERT_TRUE(CreateDeviceObjects());
    }
    void TearDown() override {
        // The steps are global, so the defaults are put back before the base class tears the
        // device down and before another fixture runs.
        SetDefaultRebuildSteps();
        DeviceFixture::TearDown();
    }
    // Static so that the releaseResources lambda can read it without capturing anything.
    static inline bool s_loseDuringRelease = false;
};

// The first four steps run before the reset or the new device, the others after it.
// setDefaultRenderStates appears twice: once before the effects are set up and once after the
// debug texture is cleared.
const std::vector<std::string> kOrder = {"stopLoadingTimer",       "releaseWindowSurfaces",
                                         "invalidateEffects",      "releaseResources",
                                         "setDefaultRenderStates", "initModelEffects",
                                         "clearDebugTexture",      "setDefaultRenderStates",
                                         "createWindowSurfaces",   "rebuildResources"};

TEST_F(Rebuild, LostDeviceSkipsFramesThenRebuildsInOrder) {
    EXPECT_TRUE(CheckDeviceLost());
    // Values from before the loss: the current screen copy has to survive the rebuild, while the
    // chip slot taken on the next line must be forgotten.
    g_nRenderTarget = 1;
    GetChipTextureSlot(1, 2, nullptr, nullptr, 0);
    IDirect3DDevice8* dev = g_pD3DDevice;

    // With false the device is lost and cannot be reset yet; with true, further down, it is ready
    // for a reset. CheckDeviceLost returns false in both cases, but rebuilds only in the second.
    D3D8ForceDeviceLost(dev, false);
    EXPECT_FALSE(CheckDeviceLost());
    EXPECT_TRUE(g_Log.empty()) << "a lost device is only waited for";

    D3D8ForceDeviceLost(dev, true);
    EXPECT_FALSE(CheckDeviceLost()) << "the rebuilding pass draws nothing";
    EXPECT_EQ(g_Log, kOrder);
    EXPECT_EQ(g_pD3DDevice, dev) << "a reset keeps the device";
    EXPECT_TRUE(CheckDeviceLost());
    EXPECT_NE(g_pWorkTexture[23], nullptr);
    EXPECT_NE(g_pRenderTargetTexture[0], nullptr);
    EXPECT_NE(g_pGameWindowVB, nullptr);
    EXPECT_EQ(g_nRenderTarget, 1) << "the current screen copy survives";
    EXPECT_EQ(FindChipTextureSlot(1, 2), -1) << "chip slots start over";
    // The same 213 as at start-up: entries were neither left behind nor added twice.
    EXPECT_EQ(g_TextureMngr.GetTextureCount(), 213);
}

// A device lost again during the reset is not an error. The pass ends with everything released and
// without a throw, and a later pass continues from the reset instead of from the release steps.
TEST_F(Rebuild, ResetThatFindsTheDeviceLostAgainRetriesNextFrame) {
    s_loseDuringRelease = true;
    D3D8ForceDeviceLost(g_pD3DDevice, true);
    EXPECT_NO_THROW(EXPECT_FALSE(CheckDeviceLost()));
    EXPECT_EQ(g_pWorkTexture[0], nullptr) << "everything stays released";
    // The last note is the fourth step of kOrder, so none of the steps that recreate objects has
    // run.
    EXPECT_EQ(g_Log.back(), "releaseResources");

    s_loseDuringRelease = false;
    g_Log.clear();
    D3D8ForceDeviceLost(g_pD3DDevice, true);
    EXPECT_FALSE(CheckDeviceLost());
    // Releasing again would act on objects already gone, so the second attempt has to remember
    // that the first one did that part.
    EXPECT_EQ(std::count(g_Log.begin(), g_Log.end(), "releaseResources"), 0)
        << "nothing is released twice";
    EXPECT_EQ(g_Log.back(), "rebuildResources");
    EXPECT_TRUE(CheckDeviceLost());
    EXPECT_NE(g_pWorkTexture[0], nullptr);
}

// Unlike a device that is lost again, a reset that fails for another reason cannot be retried, and
// CheckDeviceLost throws THROW_ABORT_PROGRAM as an int. The texture is made directly on the
// device, so the cache does not know it and ReleaseAll leaves it alive.
TEST_F(Rebuild, FailedResetEndsTheProgram) {
    // A default-pool texture nobody releases makes the reset fail.
    IDirect3DTexture8* leak = nullptr;
    ASSERT_EQ(g_pD3DDevice->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8,
                                          D3DPOOL_DEFAULT, &leak),
              D3D_OK);
    D3D8ForceDeviceLost(g_pD3DDevice, true);
    try {
        CheckDeviceLost();
        ADD_FAILURE() << "no abort";
    } catch (int e) {
        EXPECT_EQ(e, THROW_ABORT_PROGRAM);
    }
    // Given back by the test itself, before TearDown disables the device.
    leak->Release();
}

TEST_F(Rebuild, ModeSwitchMakesANewDeviceInTheOtherMode) {
    ASSERT_TRUE(g_D3DDeviceMngr.presentParams.Windowed);
    // The flag is changed first because the rebuild reads the wanted mode from it.
    g_bFullScreen = 1;
    ASSERT_TRUE(RebulidDirect3DDeivce(true));
    // A new device goes through the same steps in the same order as a reset, so a step must not
    // assume that the old device is still there.
    EXPECT_EQ(g_Log, kOrder);
    EXPECT_FALSE(g_D3DDeviceMngr.presentParams.Windowed);
    EXPECT_EQ(s_hwnd.style, (LONG)0x90080000);
    EXPECT_EQ(g_pCacheDevice, g_pD3DDevice);
    EXPECT_NE(g_pWorkTexture[208], nullptr);
    EXPECT_TRUE(CheckDeviceLost());
}

// Draws a list window, switches to full screen and draws it again. The text surfaces and the frame
// image belong to the device, so both have to be made again for the second picture to match.
TEST_F(Rebuild, WindowTextAndFrameDrawAfterAModeSwitch) {
    ASSERT_TRUE(LoadSampleFonts());
    // Only the two window steps are replaced by the real functions; the others go on recording or
    // releasing as set up by the fixture.
    g_RebuildSteps.releaseWindowSurfaces = [] {
        Note("releaseWindowSurfaces");
        ReleaseAllWindowSurfaces();
    };
    g_RebuildSteps.createWindowSurfaces = [] {
        Note("createWindowSurfaces");
        return CreateAllWindowSurfaces();
    };
    g_nScreenWidth = 640;
    g_nScreenHeight = 480;
    g_bAppActive = 1;
    g_FrameTimer.m_dwLastElapsed = 16;
    InitWindowTable();
    InitD3DWindowRenderer();
    std::vector<WORD> skin(256 * 256, 0xFF00); // opaque red frame
    SetWindowSkinImage(WINDOW_SKIN_FRAME, skin.data());
    static char* items[] = {(char*)"Sword", (char*)"剣と盾", (char*)"Herb"};
    CListWindow w;
    SWindowLayout l{100, 80, 3, 20, 3, 0, 0, 0, items, nullptr};
    w.SetLayout(&l);
    AddWindow(&w, 0, 1);
    w.Open(false, false);
    w.m_wFlags = CWND_OPENING | CWND_OPEN | CWND_DIRTY;
    w.m_nCursor = -1;
    // Declared after `skin` and `w`, so it is destroyed before them. The window is closed and the
    // skin image cleared while both still exist, also when an ASSERT leaves the test early.
    struct Cleanup {
        ~Cleanup() {
            CloseAllWindows();
            SetWindowSkinImage(WINDOW_SKIN_FRAME, nullptr);
            ReleaseD3DWindowRenderer();
            g_Font.Release();
        }
    } cleanup;

    // Light text pixels inside the text area, and the frame's colour at its top-left corner.
    auto draw = [&](int* text, uint32_t* frame) {
        // An ASSERT inside the lambda leaves only the lambda. That is why it returns void, hands
        // results back through pointers, and is called under ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(g_D3DWindowRenderer.BeginFrame());
        // Cleared to black so that nothing from an earlier frame is counted as text.
        g_pD3DDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        g_D3DWindowRenderer.BeginWindows();
        w.Draw();
        std::vector<uint32_t> px;
        UINT pw = 0, ph = 0;
        ASSERT_TRUE(D3D8ReadRenderTarget(g_pD3DDevice, &px, &pw, &ph));
        g_D3DWindowRenderer.EndFrame();
        *text = 0;
        // The text area starts 16 pixels inside the window, at 100 + 16 = 116 and 80 + 16 = 96. A
        // pixel counts as text when its blue byte is above 0xC0; the red frame has no blue and is
        // left out. The frame sample lies 4 pixels inside the corner, at 104, 84.
        for (int y = 96; y < 96 + w.m_nTextHeight; ++y)
            for (int x = 116; x < 116 + w.m_nTextWidth; ++x)
                *text += (px[(size_t)y * pw + x] & 0xFF) > 0xC0;
        *frame = px[(size_t)84 * pw + 104];
    };
    int before = 0, after = 0;
    uint32_t frameBefore = 0, frameAfter = 0;
    ASSERT_NO_FATAL_FAILURE(draw(&before, &frameBefore));
    // Without this lower bound, two empty pictures would also compare equal after the switch.
    ASSERT_GT(before, 50) << "the items were drawn";
    auto red = [](uint32_t c) { return (c & 0xFFFFFF) == 0xFF0000; };
    EXPECT_TRUE(red(frameBefore)) << std::hex << frameBefore;

    g_bFullScreen = 1;
    ASSERT_TRUE(RebulidDirect3DDeivce(true));
    ASSERT_TRUE(CheckDeviceLost());
    ASSERT_NO_FATAL_FAILURE(draw(&after, &frameAfter));
    EXPECT_EQ(after, before) << "the same text on the new device";
    EXPECT_TRUE(red(frameAfter)) << "the frame image made again on the new device " << std::hex
                                 << frameAfter;
}

} // namespace
