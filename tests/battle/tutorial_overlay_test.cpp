// The tutorial overlays read back from the screen: the frame window shows the captured area
// brighter by the pulsing grey (a period of 1,440 ms), and the pointer pops in through its
// steps and hides again.
#include "render/device_fixture.h"

#include "battle/tutorial_overlay.h"
#include "core/frame_timer.h"
#include "render/default_state.h"
#include "ui/capture.h"
#include "ui/window.h"
#include <gtest/gtest.h>

namespace {

struct TutorialOverlay : DeviceFixture {
    void SetUp() override {
        DeviceFixture::SetUp();
        g_Config.LowEffect = true; // the capture as a plain texture
        ASSERT_TRUE(OpenDevice(0));
        ASSERT_TRUE(CreateDeviceObjects());
        g_nScreenWidth = 640, g_nScreenHeight = 480;
        ASSERT_TRUE(CaptureCreate());
        SetDefaultRenderStates();
        SetStageModulateCached(0);
        g_pD3DDevice->BeginScene();
        g_FrameTimer = CFrameTimer();
    }
    void TearDown() override {
        RemoveWindow(&g_TutorialFrame);
        g_TutorialFrame.m_wFlags = 0;
        HideTutorialPointer();
        if (g_pD3DDevice) g_pD3DDevice->EndScene();
        CaptureRelease();
        DeviceFixture::TearDown();
    }
    static std::vector<uint32_t> Frame() {
        std::vector<uint32_t> px;
        UINT w = 0, h = 0;
        EXPECT_TRUE(D3D8ReadRenderTarget(g_pD3DDevice, &px, &w, &h));
        return px;
    }
    static uint32_t At(const std::vector<uint32_t>& px, int x, int y) {
        return px[size_t(y) * 640 + size_t(x)] & 0xFFFFFF;
    }
    static void Fill(DWORD argb) { g_pD3DDevice->Clear(0, nullptr, D3DCLEAR_TARGET, argb, 1, 0); }
};

TEST_F(TutorialOverlay, PulseGreyHasAPeriodOf1440Ms) {
    EXPECT_EQ(CTutorialFrameWindow::PulseGrey(0), 64);
    EXPECT_EQ(CTutorialFrameWindow::PulseGrey(360), 128); // 90 degrees
    EXPECT_EQ(CTutorialFrameWindow::PulseGrey(1080), 0);  // 270 degrees
    for (DWORD t : {0u, 100u, 555u, 999u})
        EXPECT_EQ(CTutorialFrameWindow::PulseGrey(t), CTutorialFrameWindow::PulseGrey(t + 1440));
}

TEST_F(TutorialOverlay, TheFrameBrightensTheMarkedAreaOnly) {
    // A left half dark red, a right half dark blue: the area straddles both.
    Fill(0xFF400000);
    D3DRECT right = {320, 0, 640, 480};
    g_pD3DDevice->Clear(1, &right, D3DCLEAR_TARGET, 0xFF000040, 1, 0);
    OpenTutorialFrame(288, 200, 64, 32);
    g_TutorialFrame.m_fFadeLevel = 1.0f;
    g_FrameTimer.m_dwPlayTime = 360; // the brightest: grey 128
    g_TutorialFrame.DrawFrame();
    g_TutorialFrame.DrawContents();
    auto px = Frame();
    EXPECT_EQ(At(px, 300, 210), 0xC08080u) << std::hex << At(px, 300, 210);
    EXPECT_EQ(At(px, 340, 220), 0x8080C0u) << std::hex << At(px, 340, 220);
    EXPECT_EQ(At(px, 280, 210), 0x400000u) << "left of the area";
    EXPECT_EQ(At(px, 300, 236), 0x400000u) << "below it";
    EXPECT_EQ(At(px, 360, 210), 0x000040u) << "right of it";

    // At the darkest point of the pulse the area shows as it is.
    Fill(0xFF400000);
    g_FrameTimer.m_dwPlayTime = 1080;
    g_TutorialFrame.DrawFrame();
    g_TutorialFrame.DrawContents();
    EXPECT_EQ(At(Frame(), 300, 210), 0x400000u);

    // Closing: an open frame starts closing; a closed one stays as it is.
    g_TutorialFrame.Close();
    EXPECT_TRUE(g_TutorialFrame.m_wFlags & CWND_CLOSING);
}

TEST_F(TutorialOverlay, ThePointerPopsInAndHides) {
    ShowTutorialPointer(320, 240);
    EXPECT_TRUE(IsTutorialPointerShown());
    EXPECT_EQ(g_TutorialPointer.byState, 1);
    ShowTutorialPointer(100, 100); // while shown: nothing changes
    EXPECT_EQ(g_TutorialPointer.sprite.m_Sprite.m_x, 320);
    // 100 ms to full height 1.5, then 0.8, 1.1 and 1.0 over 200, 200 and 300 ms.
    int states[5] = {0, 0, 0, 0, 0};
    float lastScale[5] = {0, 0, 0, 0, 0};
    int ms = 0;
    for (; ms < 2000 && IsTutorialPointerShown(); ms += 10) {
        UpdateTutorialPointer(10);
        ++states[g_TutorialPointer.byState];
        lastScale[g_TutorialPointer.byState] = g_TutorialPointer.sprite.m_Sprite.m_fScaleY;
    }
    EXPECT_FALSE(IsTutorialPointerShown());
    EXPECT_NEAR(ms, 800, 60) << "100 + 200 + 200 + 300 ms";
    EXPECT_NEAR(lastScale[2], 0.8f, 0.01f);
    EXPECT_NEAR(lastScale[3], 1.1f, 0.01f);
    EXPECT_NEAR(lastScale[4], 1.0f, 0.01f);

    // Drawn with the system texture: a white texture shows the quad above the point.
    ShowTutorialPointer(320, 240);
    for (int k = 0; k < 15; ++k)
        UpdateTutorialPointer(10); // full height 1.5
    IDirect3DTexture8* white = nullptr;
    ASSERT_TRUE(SUCCEEDED(CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &white)));
    D3DLOCKED_RECT lr;
    ASSERT_TRUE(SUCCEEDED(white->LockRect(0, &lr, nullptr, 0)));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            reinterpret_cast<uint32_t*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch)[x] =
                0xFFFFFFFF;
    white->UnlockRect(0);
    IDirect3DTexture8* saved = g_pWorkTexture[WORK_TEXTURE_SYSTEM];
    g_pWorkTexture[WORK_TEXTURE_SYSTEM] = white;
    Fill(0xFF000000);
    DrawTutorialPointer();
    auto px = Frame();
    g_pWorkTexture[WORK_TEXTURE_SYSTEM] = saved;
    FreeTexture(&white);
    EXPECT_EQ(At(px, 320, 200), 0xFFFFFFu) << "above the point";
    EXPECT_EQ(At(px, 320, 250), 0u) << "below the point";
    EXPECT_EQ(At(px, 380, 200), 0u) << "beyond the half width 48";
}

} // namespace
