// A headless device made through the device manager on a described adapter, the work areas and
// archives written into a temporary game folder, for the tests of the device objects, the
// texture cache, the chip sheets and the chip pools.
#pragma once
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/archive.h"
#include "core/chip_pool.h"
#include "core/settings.h"
#include "core/work_area.h"
#include "platform/d3d8_test.h"
#include "platform/window_handle.h"
#include "render/chip_texture.h"
#include "render/device_mngr.h"
#include "render/device_objects.h"
#include "render/state_cache.h"
#include "render/texture_cache.h"
#include "tools/archiver.h"

// Gives device tests a described adapter, a hidden SDL window behind an HWND, and helpers for
// archives and 16-bit textures. SetUp puts shared globals back to their defaults and makes the
// window; a test then calls OpenDevice, and CreateDeviceObjects after it when it needs the
// start-up objects. WriteArchives stands apart and serves tests that read archive members.
// TearDown releases the objects before the device, and the device before the window it draws to.
inline D3D8FakeAdapter MakeTestAdapter() {
    D3D8FakeAdapter a;
    snprintf(a.id.Description, sizeof(a.id.Description), "Test adapter");
    a.id.DeviceId = 0x5678;
    a.desktop = {1024, 768, 60, D3DFMT_X8R8G8B8};
    a.modes = {{640, 480, 60, D3DFMT_X8R8G8B8}, {800, 600, 60, D3DFMT_X8R8G8B8}};
    a.hal.present = true;
    a.hal.caps = D3D8DefaultCaps(D3DDEVTYPE_HAL);
    a.hal.displayFormats = {D3DFMT_X8R8G8B8};
    a.hal.depthFormats = {D3DFMT_D16, D3DFMT_D24S8};
    a.hal.renderTargets = {D3DFMT_X8R8G8B8};
    return a;
}

struct DeviceFixture : ::testing::Test {
    SDL_Window* window = nullptr;
    // Static because CreateWindowHook has no fixture object to reach. The device manager is handed
    // its address, so it has to outlive the device.
    static inline HWND__ s_hwnd;
    std::string root; // temporary game folder

    // Returns the same handle on each call and changes only its style, so a device made again for
    // the other mode still draws to the one SDL window. The requested size is ignored.
    static HWND CreateWindowHook(bool windowed, int, int) {
        s_hwnd.style = windowed ? (LONG)0x90CA0000 : (LONG)0x90000000;
        return &s_hwnd;
    }

    // A failed ASSERT leaves SetUp at once, but googletest still runs TearDown, which is why
    // TearDown tests `window` before destroying it.
    void SetUp() override {
        InitTextureCache();
        InitDeviceObjects();
        ReleaseChipTextures();
        InitChrPools();
        ResetD3DDeviceMngr();
        g_Config = SConfig{};
        g_D3DVideoSettings = SD3DVideoSettings();
        g_D3DDeviceHooks = SD3DDeviceHooks();
        g_D3DDeviceHooks.createGameWindow = CreateWindowHook;
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
        window = SDL_CreateWindow("device", 0, 0, 640, 480, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr);
        // Clears the style left by an earlier test before the new window is attached.
        s_hwnd = HWND__();
        s_hwnd.sdl = window;
    }

    // The device in screen mode `mode` (0: 640 x 480, 1: 800 x 600) of the adapter.
    bool OpenDevice(int mode = 0, D3D8FakeAdapter adapter = MakeTestAdapter()) {
        // The adapter has to be registered before CreateDirectX8 and CreateDirect3D look for one.
        // Antialiasing is not set here, so a test chooses it before this call.
        D3D8SetFakeAdapters({adapter});
        g_D3DVideoSettings.Adapter = 0;
        g_D3DVideoSettings.Device = 0;
        g_D3DVideoSettings.ScreenMode = mode;
        // A stored choice counts only when this id matches the adapter. With another id the
        // manager falls back to 640 x 480, and mode 1 would not open at 800 x 600.
        g_D3DVideoSettings.DeviceID = adapter.id.DeviceId;
        g_D3DVideoSettings.WindowMode = TRUE;
        g_bFullScreen = 0;
        return g_D3DDeviceMngr.CreateDirectX8() && g_D3DDeviceMngr.CreateDirect3D(false);
    }

    // The device objects of start-up, in their order.
    bool CreateDeviceObjects() {
        if (!InitBackBaffer()) return false;
        // The result is dropped on purpose of flow: missing render targets do not stop the steps
        // after it.
        InitRenderTarget();
        return CreateWorkTextures() && InitViewport() && CreateChrSprite() && CreateGameWindowVB();
    }

    void ReleaseDeviceObjects() {
        ReleaseRenderTargets();
        FreeWorkTextures();
        ReleaseChrSprite();
        ReleaseGameWindowVB();
        g_TextureMngr.ReleaseAll();
        g_TextureMngr.ClearEntries();
    }

    // The work areas and the archives, each archive a list of members.
    void WriteArchives(const std::vector<std::pair<int, std::vector<ArchiveMember>>>& pairs) {
        // The folder is made once per test, so a second call adds to or replaces archives in the
        // same place.
        if (root.empty()) {
            // mkdtemp writes the final name over the X characters, so this must be a writable
            // array and not a pointer to a literal.
            char tmpl[] = "/tmp/kt4tex.XXXXXX";
            ASSERT_NE(mkdtemp(tmpl), nullptr);
            root = tmpl;
        }
        if (!g_pBuffWork) {
            ASSERT_TRUE(AllocWorkAreas());
        }
        for (const auto& [archive, members] : pairs) {
            std::string err;
            ASSERT_TRUE(WriteArchivePair(ArchiveBasePath(root, archive), members, &err)) << err;
        }
        ReleaseArchives();
        SetArchiveWorkAreas(g_pLibHeader, g_pTempBuff, LIB_TEMP_BUFF_SIZE);
        // The game folder is passed with backslashes and a trailing separator: /tmp/a becomes
        // \tmp\a\.
        std::string game = root + "/";
        for (char& c : game)
            if (c == '/') c = '\\';
        SetArchiveFolder(game.c_str());
        LoadArchiveDirs();
    }

    void TearDown() override {
        ReleaseDeviceObjects();
        ReleaseChipTextures();
        InitChrPools();
        ReleaseStateCache();
        Direct3DDisable();
        g_D3DDeviceMngr.ReleaseDirectX8();
        D3D8SetFakeAdapters({});
        if (window) SDL_DestroyWindow(window);
        window = nullptr;
        ReleaseArchives();
        FreeWorkAreas();
        InitTextureCache();
        InitDeviceObjects();
        if (!root.empty()) {
            // With an error_code, remove_all reports a failure there instead of throwing out of
            // TearDown.
            std::error_code ec;
            std::filesystem::remove_all(root, ec);
        }
    }
};

inline ArchiveMember PlainMember(const std::string& name, std::vector<uint8_t> data) {
    ArchiveMember m;
    m.name = name;
    m.data = std::move(data);
    m.store = MemberStore::Bytes;
    return m;
}

// width x height 16-bit pixels, each its own index (low 16 bits) plus `seed`.
inline std::vector<uint8_t> Picture16(int width, int height, uint16_t seed = 0) {
    std::vector<uint8_t> d((size_t)width * height * 2);
    for (size_t i = 0; i < (size_t)width * height; ++i) {
        // Stored low byte first: with seed 0, pixel 256 becomes the bytes 0x00, 0x01. Values
        // repeat after 65536 pixels.
        uint16_t v = (uint16_t)(i + seed);
        d[2 * i] = (uint8_t)v;
        d[2 * i + 1] = (uint8_t)(v >> 8);
    }
    return d;
}

// Level 0 of a 16-bit texture, row after row.
inline std::vector<uint16_t> ReadTexture16(IDirect3DTexture8* tex) {
    std::vector<uint16_t> out;
    D3DSURFACE_DESC desc;
    D3DLOCKED_RECT lr;
    // A null texture or a failed call gives an empty vector, so callers should check the size
    // before indexing.
    if (!tex || FAILED(tex->GetLevelDesc(0, &desc)) ||
        FAILED(tex->LockRect(0, &lr, nullptr, D3DLOCK_READONLY)))
        return out;
    out.resize((size_t)desc.Width * desc.Height);
    // Rows are copied one by one because Pitch may be larger than Width * 2.
    for (UINT y = 0; y < desc.Height; ++y)
        std::memcpy(&out[(size_t)y * desc.Width], (const BYTE*)lr.pBits + (size_t)y * lr.Pitch,
                    desc.Width * 2);
    tex->UnlockRect(0);
    return out;
}
