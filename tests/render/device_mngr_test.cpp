// The device manager on described adapters: the mode filter and order (a contract with the
// settings tool), the stored choice, capacities, texture filters and device creation.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "platform/d3d8_test.h"
#include "platform/window_handle.h"
#include "render/device_mngr.h"
#include "render/state_cache.h"

namespace {

// Checks how the device manager turns described adapters into a device: which display modes it
// keeps, their order, the one it starts with, and how filter, antialiasing and vertex processing
// follow from settings and caps. Tests call Use to register adapters and give the manager an empty
// list with depth limits. They then call BuidDevicelist to look at the list alone, or
// CreateDirect3D to go on to a real device. The manager and the settings are globals, so a test
// that builds more than once clears the list or releases the manager in between.
D3D8FakeAdapter MakeAdapter(std::vector<D3DDISPLAYMODE> modes,
                            D3DFORMAT desktop = D3DFMT_X8R8G8B8) {
    D3D8FakeAdapter a;
    snprintf(a.id.Description, sizeof(a.id.Description), "Test adapter");
    a.id.VendorId = 0x1234;
    a.id.DeviceId = 0x5678;
    a.desktop = {1024, 768, 60, desktop};
    a.modes = std::move(modes);
    a.hal.present = true;
    a.hal.caps = D3D8DefaultCaps(D3DDEVTYPE_HAL);
    a.hal.displayFormats = {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5};
    a.hal.depthFormats = {D3DFMT_D16, D3DFMT_D24S8};
    a.hal.renderTargets = {D3DFMT_X8R8G8B8};
    return a;
}

// Eight modes of which four survive. The 640 x 480 X8R8G8B8 mode appears at 60 and 75 Hz and is
// merged into one; 1280 x 1024 and 1920 x 1080 are not 4:3; the 1024 x 768 entry has a refused
// format. They are listed out of order, so the order test depends on the manager sorting them.
const std::vector<D3DDISPLAYMODE> kModes = {
    {800, 600, 60, D3DFMT_X8R8G8B8},   {640, 480, 60, D3DFMT_X8R8G8B8},
    {640, 480, 75, D3DFMT_X8R8G8B8},   {640, 480, 60, D3DFMT_R5G6B5},
    {1280, 1024, 60, D3DFMT_X8R8G8B8}, {1280, 960, 60, D3DFMT_X8R8G8B8},
    {1920, 1080, 60, D3DFMT_X8R8G8B8}, {1024, 768, 60, D3DFMT_A4R4G4B4}};

// Holds the window and resets the manager around each test. It makes no device itself; a test
// chooses its adapters through Use and its settings before building the list.
struct DeviceMngr : ::testing::Test {
    SDL_Window* window = nullptr;
    static HWND__ s_hwnd;

    // As the game window code does: the window style follows the mode it is created for.
    static HWND CreateWindowHook(bool windowed, int, int) {
        s_hwnd.style = windowed ? (LONG)0x90CA0000 : (LONG)0x90000000;
        return &s_hwnd;
    }

    // The hook has to be in place before a test calls CreateDirect3D, since it supplies the window
    // handle for the device.
    void SetUp() override {
        ResetD3DDeviceMngr();
        g_D3DVideoSettings = SD3DVideoSettings();
        g_D3DDeviceHooks = SD3DDeviceHooks();
        g_D3DDeviceHooks.createGameWindow = CreateWindowHook;
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
        window = SDL_CreateWindow("mngr", 0, 0, 640, 480, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr);
        s_hwnd = HWND__();
        s_hwnd.sdl = window;
    }
    // The device goes first, then the Direct3D object, then the adapters and the window, so
    // nothing is destroyed while the device still uses it.
    void TearDown() override {
        Direct3DDisable();
        g_D3DDeviceMngr.ReleaseDirectX8();
        D3D8SetFakeAdapters({});
        if (window) SDL_DestroyWindow(window);
    }
    void Use(std::vector<D3D8FakeAdapter> adapters) {
        D3D8SetFakeAdapters(adapters);
        ASSERT_TRUE(g_D3DDeviceMngr.CreateDirectX8());
        CD3DDeviceMngr& m = g_D3DDeviceMngr;
        // Emptied after CreateDirectX8 so that each build starts from no adapters. The depth
        // request must then be set again, because clearing the list wipes it as well.
        m.list = {};
        m.list.useDepthBuffer = TRUE;
        m.list.minDepthBits = 16;
    }
};
// The static member is declared without `inline` in the class, so it needs this one definition.
HWND__ DeviceMngr::s_hwnd;

// A mode passes when it is exactly 4:3, at least 640 x 480 in these rows, and in an accepted
// format. 639 x 479 fails because 639 * 3 = 1917 but 479 * 4 = 1916; 320 x 240 has the right shape
// but is too small. For the upper limit, 4096 x 3072 counts as 16 x 12 = 192 and fits, while 5120
// x 3840 goes over 255.
TEST(DisplayModes, FilterTable) {
    const struct {
        int w, h;
        D3DFORMAT f;
        bool ok;
    } cases[] = {
        {640, 480, D3DFMT_X8R8G8B8, true},    {1280, 960, D3DFMT_X8R8G8B8, true},
        {1280, 1024, D3DFMT_X8R8G8B8, false}, {1920, 1080, D3DFMT_X8R8G8B8, false},
        {639, 479, D3DFMT_X8R8G8B8, false},   {320, 240, D3DFMT_X8R8G8B8, false},
        {800, 600, D3DFMT_R5G6B5, true},      {800, 600, D3DFMT_A1R5G5B5, true},
        {800, 600, D3DFMT_R8G8B8, true},      {800, 600, D3DFMT_A4R4G4B4, false},
        {4096, 3072, D3DFMT_X8R8G8B8, true},  {5120, 3840, D3DFMT_X8R8G8B8, false}, // 20 x 15 > 255
    };
    for (auto& c : cases)
        EXPECT_EQ(IsUsableDisplayMode(c.w, c.h, c.f), c.ok) << c.w << "x" << c.h << " " << c.f;
}

TEST_F(DeviceMngr, ModesAreFilteredMergedAndOrderedAsTheSettingsToolOrdersThem) {
    Use({MakeAdapter(kModes)});
    ASSERT_EQ(BuidDevicelist(), 0);
    const SD3DAdapterInfo& a = g_D3DDeviceMngr.list.adapters[0];
    ASSERT_EQ(g_D3DDeviceMngr.list.adapterCount, 1u);
    ASSERT_EQ(a.deviceCount, 1u); // REF is not offered
    const SD3DDeviceInfo& d = a.devices[0];
    ASSERT_EQ(d.modeCount, 4u);
    // Sorted by size, and at equal size the 16-bit format comes before the 32-bit one. The
    // position in this list is what ScreenMode stores, so a changed order would make a saved
    // number select another mode.
    const struct {
        UINT w, h;
        D3DFORMAT f;
    } want[] = {{640, 480, D3DFMT_R5G6B5},
                {640, 480, D3DFMT_X8R8G8B8},
                {800, 600, D3DFMT_X8R8G8B8},
                {1280, 960, D3DFMT_X8R8G8B8}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(d.modes[i].width, want[i].w) << i;
        EXPECT_EQ(d.modes[i].height, want[i].h) << i;
        EXPECT_EQ(d.modes[i].format, want[i].f) << i;
        // The adapter also offers D24S8, but with a minimum of 16 bits D16 is the one chosen.
        EXPECT_EQ(d.modes[i].depthStencilFormat, D3DFMT_D16);
        EXPECT_EQ(d.modes[i].behavior,
                  (DWORD)(D3DCREATE_PUREDEVICE | D3DCREATE_HARDWARE_VERTEXPROCESSING));
    }
    EXPECT_TRUE(d.canRenderWindowed);
    // No stored choice: the first 640 x 480 32-bit mode.
    EXPECT_EQ(d.currentMode, 1u);
    EXPECT_EQ(d.type, D3DDEVTYPE_HAL);
}

TEST_F(DeviceMngr, StoredChoiceIsUsedOnlyWhenItFitsAndTheDeviceIdMatches) {
    Use({MakeAdapter(kModes)});
    g_D3DVideoSettings.Adapter = 0;
    g_D3DVideoSettings.Device = 0;
    // Index 3 is the last of the four kept modes, 1280 x 960.
    g_D3DVideoSettings.ScreenMode = 3;
    g_D3DVideoSettings.DeviceID = 0x5678;
    ASSERT_EQ(BuidDevicelist(), 0);
    EXPECT_EQ(g_D3DDeviceMngr.CurrentMode().width, 1280u);

    // Each row breaks one condition: a different device id, mode 4 where the last index is 3,
    // device 1 where only device 0 exists, adapter 1 where only adapter 0 exists, and a negative
    // adapter.
    const struct {
        int adapter, device, mode;
        uint32_t id;
    } rejected[] = {{0, 0, 3, 0x9999},
                    {0, 0, 4, 0x5678},
                    {0, 1, 0, 0x5678},
                    {1, 0, 0, 0x5678},
                    {-1, 0, 0, 0x5678}};
    for (auto& r : rejected) {
        // Without a fresh list, a row would build on top of the adapters and choice of the row
        // before it.
        g_D3DDeviceMngr.list = {};
        g_D3DDeviceMngr.list.useDepthBuffer = TRUE;
        g_D3DDeviceMngr.list.minDepthBits = 16;
        g_D3DVideoSettings.Adapter = r.adapter;
        g_D3DVideoSettings.Device = r.device;
        g_D3DVideoSettings.ScreenMode = r.mode;
        g_D3DVideoSettings.DeviceID = r.id;
        ASSERT_EQ(BuidDevicelist(), 0);
        // Width alone would not tell the fallback from mode 0, which is also 640 wide but 16-bit.
        // The format shows that mode 1 was taken.
        EXPECT_EQ(g_D3DDeviceMngr.CurrentMode().width, 640u);
        EXPECT_EQ(g_D3DDeviceMngr.CurrentMode().format, D3DFMT_X8R8G8B8);
    }
}

// One mode is 16:9 and the other 5:4, so the filter leaves none. An adapter without usable modes
// yields no device, BuidDevicelist returns -1, and CreateDirect3D fails without setting
// g_pD3DDevice.
TEST_F(DeviceMngr, WideOnlyDesktopHasNoDeviceAndStartUpStops) {
    Use({MakeAdapter({{1920, 1080, 60, D3DFMT_X8R8G8B8}, {1280, 1024, 60, D3DFMT_X8R8G8B8}})});
    EXPECT_EQ(BuidDevicelist(), -1);
    EXPECT_FALSE(g_D3DDeviceMngr.CreateDirect3D(false));
    EXPECT_EQ(g_pD3DDevice, nullptr);
}

TEST_F(DeviceMngr, ListsStopAtTheirCapacity) {
    std::vector<D3DDISPLAYMODE> many;
    // Adding 4 to the width and 3 to the height keeps each mode at 4:3, so the filter drops none
    // and only the capacity limits the count. The sizes rise from 640 x 480 to 1116 x 837.
    for (UINT i = 0; i < 120; ++i)
        many.push_back({640 + 4 * i, 480 + 3 * i, 60, D3DFMT_X8R8G8B8});
    std::vector<D3D8FakeAdapter> adapters(12, MakeAdapter(many));
    Use(adapters);
    ASSERT_EQ(BuidDevicelist(), 0);
    EXPECT_EQ(g_D3DDeviceMngr.list.adapterCount, 10u);
    EXPECT_EQ(g_D3DDeviceMngr.list.adapters[9].devices[0].modeCount, 100u);
    // Of 120 modes the first 100 are kept, so the last one is i = 99, which is 640 + 396 = 1036
    // wide. The twelve adapters are cut to ten in the same way.
    EXPECT_EQ(g_D3DDeviceMngr.list.adapters[9].devices[0].modes[99].width, 640u + 4 * 99);
}

// The word holds one hex digit each for mip, min and mag, from high to low: 0 none, 1 point, 2
// linear, 3 anisotropic. So 0x223 is linear mip and min with anisotropic mag. In the last row the
// caps offer only point min and mag and no mip filter, so a request of 3 ends as 0x011.
TEST_F(DeviceMngr, TextureFilterFollowsTheRequestAndTheCaps) {
    const DWORD all = D3D8DefaultCaps(D3DDEVTYPE_HAL).TextureFilterCaps;
    const DWORD anisoNotLinearMag = all & ~D3DPTFILTERCAPS_MAGFLINEAR;
    const struct {
        int requested;
        DWORD caps, maxAniso;
        uint16_t word;
    } cases[] = {
        {3, all, 16, 0x233}, // mip linear, min and mag anisotropic
        {2, all, 16, 0x222},
        {2, anisoNotLinearMag, 16, 0x223}, // mag falls to anisotropic
        {3, all, 1, 0x222},                // anisotropy needs MaxAnisotropy >= 2
        {1, all, 16, 0x111},
        {0, all, 16, 0x000},
        {7, all, 16, 0x233},  // clamped to 3
        {-2, all, 16, 0x000}, // clamped to 0
        {3, D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MINFPOINT, 16, 0x011},
    };
    for (auto& c : cases) {
        D3D8FakeAdapter a = MakeAdapter(kModes);
        a.hal.caps.TextureFilterCaps = c.caps;
        a.hal.caps.MaxAnisotropy = c.maxAniso;
        Use({a});
        g_D3DVideoSettings.TextureFilter = c.requested;
        ASSERT_EQ(BuidDevicelist(), 0);
        EXPECT_EQ(g_D3DDeviceMngr.textureFilter, c.word) << "requested " << c.requested;
        // The next pass calls CreateDirectX8 again with other caps, so the present object is given
        // up first.
        g_D3DDeviceMngr.ReleaseDirectX8();
    }
}

TEST_F(DeviceMngr, CreatesTheDeviceWithTheStateCacheAndAntialiasingFromTheMasks) {
    D3D8FakeAdapter a = MakeAdapter(kModes);
    // Bit n of a mask allows n samples, so bit 4 matches a FullAntiAlias of 4. Full screen and
    // windowed have separate masks.
    a.hal.multiSampleFull = 1u << 4;
    a.hal.multiSampleWindowed = 0;
    Use({a});
    g_D3DVideoSettings.FullAntiAlias = 4;
    g_bFullScreen = TRUE;
    ASSERT_TRUE(g_D3DDeviceMngr.CreateDirect3D(false));
    ASSERT_NE(g_pD3DDevice, nullptr);
    EXPECT_EQ(g_pCacheDevice, g_pD3DDevice);
    EXPECT_EQ(g_nScreenWidth, 640);
    EXPECT_EQ(g_D3DDeviceMngr.presentParams.MultiSampleType, D3DMULTISAMPLE_4_SAMPLES);
    EXPECT_FALSE(g_D3DDeviceMngr.presentParams.Windowed);
    EXPECT_EQ(g_D3DDeviceMngr.presentParams.FullScreen_PresentationInterval,
              (UINT)D3DPRESENT_INTERVAL_DEFAULT);
    // The hook set 0x90000000 for full screen; creating the device added 0x00080000 to it. In a
    // window the hook's style stays as it was, as the last check shows.
    EXPECT_EQ(s_hwnd.style, (LONG)0x90080000);
    EXPECT_EQ(g_D3DDeviceMngr.backBufferDesc.Width, 640u);
    EXPECT_EQ(g_D3DDeviceMngr.shaderUsage, 0u);
    // A reset succeeds here because the test holds no default-pool resources of its own.
    EXPECT_EQ(g_D3DDeviceMngr.ResetDevice(), D3D_OK);

    // The window-mode switch: a new device in a window, whose (empty) mask means no FSAA.
    Direct3DDisable();
    // The state cache must let go of the device together with Direct3DDisable, or later state
    // calls would go to a released object.
    EXPECT_EQ(g_pCacheDevice, nullptr);
    g_bFullScreen = FALSE;
    g_D3DVideoSettings.WaitVSync = FALSE;
    ASSERT_TRUE(g_D3DDeviceMngr.CreateDirect3D(true));
    EXPECT_TRUE(g_D3DDeviceMngr.presentParams.Windowed);
    EXPECT_EQ(g_D3DDeviceMngr.presentParams.MultiSampleType, D3DMULTISAMPLE_NONE);
    EXPECT_EQ(s_hwnd.style, (LONG)0x90CA0000);
}

// The mask 0xFC has bits 2 to 7 set. Shifting a 32-bit value by 33 or -1 is undefined in C++, so
// the range has to be settled before the mask is consulted.
TEST_F(DeviceMngr, FullAntiAliasOutsideTwoToSixteenMeansNone) {
    D3D8FakeAdapter a = MakeAdapter(kModes);
    a.hal.multiSampleFull = 0xFC;
    Use({a});
    g_bFullScreen = TRUE;
    for (int aa : {1, 33, -1}) {
        g_D3DVideoSettings.FullAntiAlias = aa;
        g_D3DDeviceMngr.list = {};
        g_D3DDeviceMngr.list.useDepthBuffer = TRUE;
        g_D3DDeviceMngr.list.minDepthBits = 16;
        ASSERT_TRUE(g_D3DDeviceMngr.CreateDirect3D(false)) << aa;
        EXPECT_EQ(g_D3DDeviceMngr.presentParams.MultiSampleType, D3DMULTISAMPLE_NONE) << aa;
        // The device is disabled inside the loop so that the next value gets a device of its own.
        Direct3DDisable();
    }
}

// X1R5G5B5 is not among the adapter's display formats, so the device cannot render in a window on
// this desktop. CreateDirect3D then sets g_bFullScreen itself, overriding the request for a
// window, and callers have to read the flag again afterwards.
TEST_F(DeviceMngr, DesktopFormatTheDeviceRefusesForcesFullScreen) {
    Use({MakeAdapter(kModes, D3DFMT_X1R5G5B5)});
    g_D3DVideoSettings.WindowMode = TRUE;
    g_bFullScreen = FALSE;
    ASSERT_TRUE(g_D3DDeviceMngr.CreateDirect3D(false));
    EXPECT_TRUE(g_bFullScreen);
    EXPECT_FALSE(g_D3DDeviceMngr.CurrentDevice().canRenderWindowed);
    EXPECT_FALSE(g_D3DDeviceMngr.presentParams.Windowed);
}

// The adapter's default caps allow hardware vertex processing, as the mode test shows, so the
// setting alone brings about the software path. shaderUsage has to change with the behaviour flag,
// because Direct3D 8 wants resources for software processing created with the matching usage.
TEST_F(DeviceMngr, SoftwareVertexShadersWhenHardwareShadersAreOff) {
    Use({MakeAdapter(kModes)});
    g_D3DVideoSettings.HardwareVertexShader = FALSE;
    ASSERT_TRUE(g_D3DDeviceMngr.CreateDirect3D(false));
    EXPECT_EQ(g_D3DDeviceMngr.behavior & D3DCREATE_SOFTWARE_VERTEXPROCESSING,
              (DWORD)D3DCREATE_SOFTWARE_VERTEXPROCESSING);
    EXPECT_EQ(g_D3DDeviceMngr.behavior & D3DCREATE_MULTITHREADED, (DWORD)D3DCREATE_MULTITHREADED);
    EXPECT_EQ(g_D3DDeviceMngr.shaderUsage, (DWORD)D3DUSAGE_SOFTWAREPROCESSING);
}

// An unlisted value still gives a printable string and not null, so the result can go straight
// into a log line.
TEST(D3DFormatNames, SdkSpellingAndUnknown) {
    EXPECT_STREQ(GetD3DFormatName(D3DFMT_A8R8G8B8), "D3DFMT_A8R8G8B8");
    EXPECT_STREQ(GetD3DFormatName(D3DFMT_D24S8), "D3DFMT_D24S8");
    EXPECT_STREQ(GetD3DFormatName(D3DFMT_DXT1), "D3DFMT_DXT1");
    EXPECT_STREQ(GetD3DFormatName((D3DFORMAT)12345), "D3DFMT_UNKNOWN");
}

} // namespace
