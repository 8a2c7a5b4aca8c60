/*
 * Checks the save thumbnail against coloured rectangles cleared into the back buffer, which the
 * capture scales down to 160 x 120 pixels of four bits per channel. SaveDataImageInit has to run
 * after the device is open and before SaveDataImageCapture; without a device the thumbnail comes
 * out black. The save file state and the cursor are global, so the fixture resets them around each
 * test.
 */
#include <gtest/gtest.h>

#include "core/game_state.h"
#include "core/mouse_cursor.h"
#include "core/save_file.h"
#include "render/device_fixture.h"
#include "ui/emotion.h"

namespace {

struct SaveThumbnail : DeviceFixture {
    void SetUp() override {
        DeviceFixture::SetUp();
        ReleaseSaveFileState();
        InitMouseCursor();
        CEmotion::Init(); // no balloon (or its texture) left by an earlier test on another device
    }
    void TearDown() override {
        ReleaseSaveFileState();
        InitMouseCursor();
        DeviceFixture::TearDown();
    }
    // Left half red, right half blue, a green band over the bottom quarter.
    void DrawPicture() {
        D3DRECT left = {0, 0, 320, 480}, right = {320, 0, 640, 480}, band = {0, 360, 640, 480};
        g_pD3DDevice->Clear(1, &left, D3DCLEAR_TARGET, 0xFFFF0000, 1.f, 0);
        g_pD3DDevice->Clear(1, &right, D3DCLEAR_TARGET, 0xFF0000FF, 1.f, 0);
        // Cleared last, so it covers both halves. At 640 x 480 one thumbnail pixel stands for 4 x
        // 4 screen pixels: the band starts at row 360 / 4 = 90 and the halves meet at column 320 /
        // 4 = 80.
        g_pD3DDevice->Clear(1, &band, D3DCLEAR_TARGET, 0xFF00FF00, 1.f, 0);
    }
    static WORD Thumb(int x, int y) { return g_GameState.awThumbnail[y * THUMB_WIDTH + x]; }
};

TEST_F(SaveThumbnail, HoldsThePictureOnScreen) {
    ASSERT_TRUE(OpenDevice());
    ASSERT_TRUE(CreateDeviceObjects());
    DrawPicture();
    SaveDataImageInit();
    SetCursorShape(24);
    SaveDataImageCapture();
    EXPECT_EQ(Thumb(0, 0), 0xFF00);
    EXPECT_EQ(Thumb(79, 50), 0xFF00);
    EXPECT_EQ(Thumb(80, 50), 0xF00F);
    EXPECT_EQ(Thumb(159, 0), 0xF00F);
    EXPECT_EQ(Thumb(10, 89), 0xFF00);
    EXPECT_EQ(Thumb(10, 90), 0xF0F0);
    EXPECT_EQ(Thumb(159, 119), 0xF0F0);
    EXPECT_EQ(GetCursorShape(), 24) << "the pointer shape comes back after the capture";
}

TEST_F(SaveThumbnail, ScalesTheBackBufferOfAnyMode) {
    ASSERT_TRUE(OpenDevice(1)); // 800 x 600
    ASSERT_TRUE(CreateDeviceObjects());
    // The scale is 800 / 160 = 5 here, so the edge at 400 again falls on column 80.
    D3DRECT r = {400, 0, 800, 600};
    g_pD3DDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
    g_pD3DDevice->Clear(1, &r, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.f, 0);
    SaveDataImageInit();
    SaveDataImageCapture();
    EXPECT_EQ(Thumb(79, 60), 0xF000);
    EXPECT_EQ(Thumb(80, 60), 0xFFFF);
}

TEST_F(SaveThumbnail, BlackWithoutSurfaceOrDevice) {
    // Filled with a value other than black, so that 0xF000 must have been written by the capture.
    for (int i = 0; i < THUMB_WIDTH * THUMB_HEIGHT; ++i)
        g_GameState.awThumbnail[i] = 0x1234;
    SaveDataImageInit(); // no device: no surface
    SaveDataImageCapture();
    EXPECT_EQ(Thumb(0, 0), 0xF000);
    EXPECT_EQ(Thumb(159, 119), 0xF000);
}

} // namespace
