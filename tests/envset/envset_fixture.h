// Settings-tool tests: a folder of their own for the settings file and the locks, described
// display adapters in place of SDL's, and the tool's state started clean.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/settings.h"
#include "envset/config_app.h"
#include "envset/config_devices.h"
#include "envset/input_pages.h"
#include "envset/pad_input.h"
#include "platform/d3d8_test.h"
#include "platform/files.h"

namespace fs = std::filesystem;

// Builds described display adapters and gives each test a private folder, so the settings tool
// runs without touching the user's files or real display. SetUp points the XDG variables at that
// folder and only then drops the cached settings and paths, after which UseAdapters starts
// Direct3D on the fake adapters. TearDown releases Direct3D before clearing the adapters and
// deletes the folder last. Tests put a settings file in place with WriteSettings and compare its
// bytes through ReadFile.
inline D3DDISPLAYMODE Mode(UINT w, UINT h, D3DFORMAT f, UINT hz = 60) {
    D3DDISPLAYMODE m = {};
    m.Width = w;
    m.Height = h;
    m.RefreshRate = hz;
    m.Format = f;
    return m;
}

// An adapter whose hardware device takes the given display formats with a 16-bit depth buffer.
inline D3D8FakeAdapter Adapter(const char* name, std::vector<D3DDISPLAYMODE> modes,
                               std::vector<D3DFORMAT> formats = {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5},
                               DWORD deviceId = 0x0801) {
    D3D8FakeAdapter a;
    snprintf(a.id.Description, sizeof a.id.Description, "%s", name);
    a.id.VendorId = 0x4B54;
    a.id.DeviceId = deviceId;
    a.desktop = Mode(1024, 768, D3DFMT_X8R8G8B8);
    a.modes = std::move(modes);
    a.hal.present = true;
    a.hal.caps = D3D8DefaultCaps(D3DDEVTYPE_HAL);
    a.hal.displayFormats = std::move(formats);
    a.hal.depthFormats = {D3DFMT_D16};
    return a;
}

// Gives an empty string when the file is missing, so callers can poll for a file another process
// writes. Binary mode keeps line ends as they are for exact comparisons.
inline std::string ReadFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

class EnvsetTest : public ::testing::Test {
  protected:
    fs::path root;
    void SetUp() override {
        // The process id and the test's name keep test programs running side by side out of each
        // other's folders.
        root = fs::temp_directory_path() /
               ("kt4_envset_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "data");
        fs::create_directories(root / "run");
        // The XDG rules ask for a runtime folder that only its owner can enter.
        fs::permissions(root / "run", fs::perms::owner_all, fs::perm_options::replace);
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
        unsetenv("LOG_ID");
        ReleaseConfig();
        ReleasePathCache();
        ResetCapture();
        ReleasePadInput();
        UseAdapters(
            {Adapter("Fake A", {Mode(640, 480, D3DFMT_X8R8G8B8), Mode(1024, 768, D3DFMT_X8R8G8B8),
                                Mode(640, 480, D3DFMT_R5G6B5)})});
    }
    void TearDown() override {
        ReleaseDirect3D();
        ReleasePadInput();
        D3D8SetFakeAdapters({});
        ResetCapture();
        ReleaseConfig();
        fs::remove_all(root);
    }
    void UseAdapters(const std::vector<D3D8FakeAdapter>& adapters) {
        // The old Direct3D goes first, so that it does not outlive the adapter list it was created
        // on.
        ReleaseDirect3D();
        D3D8SetFakeAdapters(adapters);
        ASSERT_TRUE(CreateDirect3D());
    }
    fs::path SettingsFile() const { return root / "data" / "Quorel" / "KT_VELM2" / "kt4_main.ini"; }
    void WriteSettings(const std::string& text) {
        fs::create_directories(SettingsFile().parent_path());
        std::ofstream(SettingsFile(), std::ios::binary) << text;
    }
};
