// The settings tool's pages, headless: what OK and Cancel write, presets, fall-backs and the
// device lists it shares with the game.
#include "envset_fixture.h"

#include <csignal>
#include <map>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/globals.h"
#include "envset/folder_opener.h"
#include "platform/atomic_file.h"
#include "platform/win32.h"
#include "platform/win32_internal.h"

#include "render/device_mngr.h"

namespace {

// Drives the settings pages directly, without a window: each test fills a config or settings file,
// sends control values and button commands by control id, and checks the page values or the file
// that results. The pages, the device list and g_Config are globals, so a test loads or
// initialises them before use. Values takes a snapshot of a page for comparison before and after a
// command, and Line picks one key out of the written text. Where a second program matters, such as
// a running game, a forked child plays it and only the file or the lock is shared.
std::map<int, int> Values(const CConfigPage& page) {
    std::map<int, int> v;
    for (const SCtl& c : page.Controls())
        v[c.id] = c.value;
    return v;
}

// Finds the first line starting with the key, whatever its section, and gives it without its line
// end, or an empty string when there is none. The leading newline stops a key from matching the
// tail of a longer one. On a last line without a line end, end is npos and substr stops at the end
// of the text: "[Video]\nFoo=bar" gives at = 7 and the result "Foo=bar".
std::string Line(const std::string& text, const std::string& key) {
    size_t at = text.find("\n" + key + "=");
    if (at == std::string::npos) return "";
    size_t end = text.find_first_of("\r\n", at + 1);
    return text.substr(at + 1, end - at - 1);
}

} // namespace

TEST_F(EnvsetTest, LoadingAndCancelWriteNothing) {
    const std::string text = "[Video]\nAdapter=-1\nMinimapMode=0\n[Sound]\nBgmVolume=3\n";
    WriteSettings(text);
    ConfigLoadPages();
    // A changed value, the sound page's button 1030 and the screen page's preset 1032 all alter
    // page state only. Since ConfigSavePages is not called, the file must stay the same byte for
    // byte.
    g_SoundPage.SetValue(1017, 8);
    g_SoundPage.Command(1030);
    g_ScreenPage.Command(1032);
    EXPECT_EQ(ReadFile(SettingsFile()), text) << "nothing is written before OK";
}

TEST_F(EnvsetTest, OkWritesEveryKeyKeepsUnknownOnesAndWhatTheGameWroteMeanwhile) {
    // The pages are loaded from this text, and the file is then replaced before saving.
    // MinimapMode is loaded as 1 but is 0 in the file by then, and 0 must survive; writing back
    // everything loaded at the start would undo the game's change.
    WriteSettings("[Video]\nMinimapMode=1\nStatusMode=1\nFoo=bar\n[Sound]\nBgmVolume=6\n"
                  "[Extra]\nX=1\n");
    ConfigLoadPages();
    // The game runs meanwhile and writes keys of its own options screen.
    WriteSettings("[Video]\nMinimapMode=0\nStatusMode=0\nFoo=bar\n[Sound]\nBgmVolume=1\n"
                  "[Extra]\nX=1\n[Control]\nButtonMode=3\n");
    g_SoundPage.SetValue(1017, 4);
    ASSERT_TRUE(ConfigSavePages());
    const std::string text = ReadFile(SettingsFile());
    EXPECT_EQ(Line(text, "MinimapMode"), "MinimapMode=0");
    EXPECT_EQ(Line(text, "StatusMode"), "StatusMode=0");
    EXPECT_EQ(Line(text, "ButtonMode"), "ButtonMode=3");
    EXPECT_EQ(Line(text, "BgmVolume"), "BgmVolume=4") << "the page's value wins on its keys";
    EXPECT_EQ(Line(text, "Foo"), "Foo=bar");
    EXPECT_NE(text.find("[Extra]\nX=1"), std::string::npos);
    // This key is in neither input text, so finding it shows that saving adds keys the file
    // lacked.
    EXPECT_EQ(Line(text, "FullAntiAlias"), "FullAntiAlias=0");

    // Every key the game's writer writes is there.
    SConfig saved = g_Config;
    // Defaults saved to a fresh file yield the full set of keys the game's writer knows. The
    // global config is overwritten for this, so it is copied before and put back after.
    SetDefaultConfig(g_Config);
    char other[MAX_PATH];
    ASSERT_TRUE(HostPathToGamePath((root / "all.ini").c_str(), other, sizeof other));
    ASSERT_TRUE(SaveRegistryTo(other));
    g_Config = saved;
    std::istringstream all(ReadFile(root / "all.ini"));
    int keys = 0;
    for (std::string l; std::getline(all, l);) {
        if (l.empty() || l[0] == '[') continue;
        std::string key = l.substr(0, l.find('='));
        // Only the presence of the key counts here, since the defaults in all.ini need not match
        // the values saved from the pages.
        EXPECT_NE(Line(text, key), "") << key;
        ++keys;
    }
    // Without this, an empty all.ini would let the loop pass having checked nothing.
    EXPECT_GT(keys, 40);
}

TEST_F(EnvsetTest, PresetsChangeExactlyTheirControls) {
    UseAdapters(
        {Adapter("Fake A", {Mode(640, 480, D3DFMT_R5G6B5), Mode(800, 600, D3DFMT_X8R8G8B8),
                            Mode(640, 480, D3DFMT_X8R8G8B8), Mode(1024, 768, D3DFMT_X8R8G8B8)})});
    // Sorted by format value, then size: 16-bit 640, then 32-bit 640, 800, 1024.
    struct SCase {
        // The map holds the value each listed control must have after the button is pressed. A
        // control that is not listed must keep the value it had before.
        int preset, button;
        std::map<int, int> changed;
    } cases[] = {
        {0,
         1011,
         {{1002, 1},
          {1003, 1},
          {1006, 0},
          {1008, 1},
          {1013, 0},
          {1016, 1},
          {1025, 0},
          {1020, 1},
          {1009, 1},
          {1010, 1},
          {1024, 0},
          {1027, 1},
          {1086, 2},
          {1026, 0},
          {1028, 1}}},
        {1,
         1032,
         {{1002, 0},
          {1003, 1},
          {1006, 1},
          {1008, 0},
          {1013, 0},
          {1016, 1},
          {1025, 0},
          {1020, 1},
          {1009, 1},
          {1024, 1},
          {1027, 0},
          {1086, 0}}},
        {2,
         1035,
         {{1002, 3},
          {1003, 2},
          {1006, 0},
          {1008, 1},
          {1013, 0},
          {1016, 1},
          {1025, 0},
          {1020, 1},
          {1009, 1},
          {1024, 0},
          {1027, 1},
          {1086, 2}}},
    };
    for (const SCase& c : cases) {
        SConfig cfg;
        SetDefaultConfig(cfg);
        // Start position 2 is none of the presets' results, which are 1, 0 and 3 for control 1002,
        // so a preset that left the mode alone would be caught.
        cfg.Adapter = 0, cfg.Device = 0, cfg.ScreenMode = 2; // 800 x 600
        cfg.TextureFilter = 1, cfg.UseMipmap = 0, cfg.FpsMode = 1, cfg.WaitVSync = 0;
        cfg.HardwareVertexShader = 0, cfg.MoviePlay = 0, cfg.WindowMode = 1, cfg.ShadowQuality = 1;
        cfg.LowTexture = c.preset == 1 ? 0 : 1; // the opposite of the preset
        cfg.LowEffect = c.preset == 1 ? 0 : 1;
        g_ScreenPage.Init(cfg);
        std::map<int, int> before = Values(g_ScreenPage);
        g_ScreenPage.Command(c.button);
        // Goes through the whole page rather than the expected map, so a preset that touches a
        // control it should leave alone fails as well.
        for (auto [id, value] : Values(g_ScreenPage)) {
            auto want = c.changed.find(id);
            EXPECT_EQ(value, want != c.changed.end() ? want->second : before[id])
                << "preset " << c.preset << " control " << id;
        }
        // The value is a position in the item list, so the text at that position is checked too:
        // position 1 must read Bilinear and position 2 Anisotropy.
        const SCtl* filter = g_ScreenPage.Ctl(1003);
        EXPECT_EQ(filter->items[filter->value], c.preset == 2 ? "Anisotropy" : "Bilinear");
    }
}

TEST_F(EnvsetTest, PresetTakesTheFirstWantedModeFound) {
    // Both modes are 640 x 480 and differ only in format. The standard preset must settle on the
    // 32-bit one although the adapter names the 24-bit one first.
    UseAdapters({Adapter("Fake A", {Mode(640, 480, D3DFMT_R8G8B8), Mode(640, 480, D3DFMT_X8R8G8B8)},
                         {D3DFMT_X8R8G8B8, D3DFMT_R8G8B8})});
    ASSERT_TRUE(SelectPresetDisplayMode(PRESET_STANDARD));
    // A reference into the global list, so the last check reads the mode position as the failed
    // search for a 16-bit mode left it.
    const SD3DDeviceInfo& d = g_ConfigDevices.adapters[0].devices[0];
    EXPECT_EQ(d.modes[d.currentMode].format, D3DFMT_X8R8G8B8);
    EXPECT_FALSE(SelectPresetDisplayMode(PRESET_LIGHT)) << "no 16-bit mode";
    EXPECT_EQ(g_ConfigDevices.currentAdapter, 0u);
    EXPECT_EQ(d.currentMode, 0u);
}

TEST_F(EnvsetTest, InvalidPositionsFallBackAndOutOfRangeValuesAreClamped) {
    UseAdapters(
        {Adapter("Fake A", {Mode(640, 480, D3DFMT_X8R8G8B8), Mode(800, 600, D3DFMT_X8R8G8B8)}),
         Adapter("Fake B", {Mode(1024, 768, D3DFMT_X8R8G8B8)})});
    // Each position falls back to 0 by itself and the others stay if they are valid. With {7, 0,
    // 1} adapter 7 does not exist, so adapter 0 is taken, and mode 1 is kept because that adapter
    // has two modes. Mode 99 lies past the end and becomes 0, and negative positions are treated
    // the same way.
    struct {
        int adapter, device, mode;
        int wantAdapter, wantMode;
    } cases[] = {{-1, -1, -1, 0, 0}, {0, 0, 1, 0, 1},  {7, 0, 1, 0, 1},  {1, 0, 0, 1, 0},
                 {0, 5, 1, 0, 1},    {0, 0, -5, 0, 0}, {0, 0, 99, 0, 0}, {-3, -2, -4, 0, 0}};
    for (const auto& c : cases) {
        SConfig cfg;
        SetDefaultConfig(cfg);
        cfg.Adapter = c.adapter, cfg.Device = c.device, cfg.ScreenMode = c.mode;
        // Above the control's range, so the page must show 2, its highest value.
        cfg.ShadowQuality = 7;
        g_ScreenPage.Init(cfg);
        EXPECT_EQ(g_ScreenPage.Value(1000), c.wantAdapter) << c.adapter;
        EXPECT_EQ(g_ScreenPage.Value(1001), 0);
        EXPECT_EQ(g_ScreenPage.Value(1002), c.wantMode) << c.adapter << " " << c.mode;
        EXPECT_EQ(g_ScreenPage.Value(1086), 2);
    }
    SConfig cfg;
    SetDefaultConfig(cfg);
    // 200 must come down to 9, while 9 is already the top of the volume range and must pass
    // unchanged. The sensitivity of 250 stops at 100, and the text control beside it must show the
    // limited number, not the one from the config.
    cfg.BgmVolume = 200, cfg.SeVolume = 9, cfg.PadSensitivity = 250;
    g_SoundPage.Init(cfg);
    g_InputPage.Init(cfg);
    EXPECT_EQ(g_SoundPage.Value(1017), 9);
    EXPECT_EQ(g_SoundPage.Value(1021), 9);
    EXPECT_EQ(g_InputPage.pad.Value(1106), 100);
    EXPECT_EQ(g_InputPage.pad.Ctl(1109)->text, "100");
}

TEST_F(EnvsetTest, EmptyListsSaveUnsetPositions) {
    // 1280 x 1024 is 5:4, so no mode of this adapter is listed and the page has nothing to choose
    // from.
    UseAdapters({Adapter("No 4:3", {Mode(1280, 1024, D3DFMT_X8R8G8B8)})});
    SConfig cfg;
    SetDefaultConfig(cfg);
    // Valid-looking zeros go in first, so the -1 values checked below can only come from Save.
    cfg.Adapter = 0, cfg.Device = 0, cfg.ScreenMode = 0;
    g_ScreenPage.Init(cfg);
    EXPECT_FALSE(g_ScreenPage.Enabled(1007));
    g_ScreenPage.Save(cfg);
    EXPECT_EQ(cfg.Adapter, -1);
    EXPECT_EQ(cfg.Device, -1);
    EXPECT_EQ(cfg.ScreenMode, -1);
}

TEST_F(EnvsetTest, SoundPageGreysWithoutDirectSoundAndKeepsValues) {
    SConfig cfg;
    SetDefaultConfig(cfg);
    cfg.BgmVolume = 2, cfg.NotUseDirectSound = 1, cfg.BtVoiceOff = 1;
    g_SoundPage.Init(cfg);
    EXPECT_FALSE(g_SoundPage.Enabled(1017));
    EXPECT_FALSE(g_SoundPage.Enabled(1035));
    // Clears the box that turns DirectSound off and sends its command, after which the volume
    // control must be usable again.
    g_SoundPage.SetValue(1034, 0);
    g_SoundPage.Command(1034);
    EXPECT_TRUE(g_SoundPage.Enabled(1017));
    g_SoundPage.Command(1030);
    // Starts zeroed, so a volume of 6 must have been written by Save. The page began with a music
    // volume of 2 and voices off; button 1030 brought both back to their defaults.
    SConfig out = {};
    g_SoundPage.Save(out);
    EXPECT_EQ(out.BgmVolume, 6);
    EXPECT_EQ(out.SeVolume, 6);
    EXPECT_EQ(out.BtVoiceOff, 0);
}

// The tool's list and the game's list, position for position, on each display fixture.
TEST_F(EnvsetTest, ToolAndGameListTheSameModesAtTheSamePositions) {
    // Steps of 8 from 640 give 640 x 480, 648 x 486 and so on up to 1672 x 1254. Each is exactly
    // 4:3, so the shape test drops none of the 130 and only the list's own limit can shorten it.
    std::vector<D3DDISPLAYMODE> many;
    for (UINT w = 640; many.size() < 130; w += 8)
        if ((w * 3) % 4 == 0) many.push_back(Mode(w, w * 3 / 4, D3DFMT_X8R8G8B8));
    std::vector<D3D8FakeAdapter> eleven;
    // Each card gets its own device id, because the comparison below uses the ids to show that
    // both lists keep the adapters in the same order.
    for (int i = 0; i < 11; ++i)
        eleven.push_back(Adapter(("Card " + std::to_string(i)).c_str(),
                                 {Mode(640, 480, D3DFMT_X8R8G8B8)}, {D3DFMT_X8R8G8B8}, 0x100 + i));
    struct SFixture {
        const char* name;
        std::vector<D3D8FakeAdapter> adapters;
        // The counts both lists must reach. Modes that differ only in refresh rate count once, so
        // four become two, and an adapter left without a 4:3 mode is not counted at all.
        UINT adapterCount, firstModeCount;
    } fixtures[] = {
        {"refresh duplicates",
         {Adapter("A", {Mode(640, 480, D3DFMT_X8R8G8B8, 60), Mode(640, 480, D3DFMT_X8R8G8B8, 75),
                        Mode(800, 600, D3DFMT_X8R8G8B8, 60), Mode(800, 600, D3DFMT_X8R8G8B8, 85)})},
         1,
         2},
        {"16-bit only",
         {Adapter("A", {Mode(640, 480, D3DFMT_R5G6B5), Mode(1024, 768, D3DFMT_R5G6B5)},
                  {D3DFMT_R5G6B5})},
         1,
         2},
        {"no 4:3 mode",
         {Adapter("A", {Mode(1280, 1024, D3DFMT_X8R8G8B8), Mode(720, 480, D3DFMT_X8R8G8B8)})},
         0,
         0},
        {"11 adapters", eleven, 10, 1},
        {"more than 99 modes", {Adapter("A", many)}, 1, D3D_MAX_LISTED_MODES},
        {"5120 x 3840",
         {Adapter("A", {Mode(640, 480, D3DFMT_X8R8G8B8), Mode(5120, 3840, D3DFMT_X8R8G8B8),
                        Mode(1600, 1200, D3DFMT_X8R8G8B8)})},
         1,
         2},
    };
    for (const SFixture& f : fixtures) {
        SCOPED_TRACE(f.name);
        UseAdapters(f.adapters);
        ResetD3DDeviceMngr();
        g_pD3D = Direct3DCreate8(D3D_SDK_VERSION);
        ASSERT_NE(g_pD3D, nullptr);
        // The game's list is built separately from the tool's. It starts zeroed and asks for a
        // depth buffer of at least 16 bits, which the described adapters can meet since they offer
        // D3DFMT_D16.
        SD3DDeviceList& game = g_D3DDeviceMngr.list;
        memset(&game, 0, sizeof(game));
        game.useDepthBuffer = TRUE;
        game.minDepthBits = 16;
        BuidDevicelist();
        const SD3DDeviceList& tool = g_ConfigDevices;
        // These counts are asserted rather than expected because the loops below index both lists
        // with the tool's counts.
        ASSERT_EQ(tool.adapterCount, f.adapterCount);
        ASSERT_EQ(game.adapterCount, tool.adapterCount);
        for (UINT a = 0; a < tool.adapterCount; ++a) {
            ASSERT_EQ(game.adapters[a].deviceCount, tool.adapters[a].deviceCount);
            EXPECT_EQ(game.adapters[a].identifier.DeviceId, tool.adapters[a].identifier.DeviceId);
            for (UINT d = 0; d < tool.adapters[a].deviceCount; ++d) {
                const SD3DDeviceInfo& td = tool.adapters[a].devices[d];
                const SD3DDeviceInfo& gd = game.adapters[a].devices[d];
                // The fixture states a mode count for the first device alone; others are only
                // compared between the two lists.
                if (a == 0 && d == 0) {
                    EXPECT_EQ(td.modeCount, f.firstModeCount);
                }
                ASSERT_EQ(gd.modeCount, td.modeCount);
                // The settings file stores a mode as a bare position, so one entry out of step
                // would make the game start in another mode than the one picked in the tool.
                for (UINT m = 0; m < td.modeCount; ++m) {
                    EXPECT_EQ(gd.modes[m].width, td.modes[m].width);
                    EXPECT_EQ(gd.modes[m].height, td.modes[m].height);
                    EXPECT_EQ(gd.modes[m].format, td.modes[m].format);
                    EXPECT_NE(td.modes[m].width, 5120u);
                }
            }
        }
        g_pD3D->Release();
        ResetD3DDeviceMngr();
    }
}

// Padding bits count, so X8R8G8B8 gives 32. A compressed format such as DXT1 has no whole count
// per pixel and gives 0, while a value that is no known format gives -1.
TEST_F(EnvsetTest, FormatBitCounts) {
    EXPECT_EQ(GetFormatBitCount(D3DFMT_R8G8B8), 24);
    EXPECT_EQ(GetFormatBitCount(D3DFMT_X8R8G8B8), 32);
    EXPECT_EQ(GetFormatBitCount(D3DFMT_A1R5G5B5), 16);
    EXPECT_EQ(GetFormatBitCount(D3DFMT_P8), 8);
    EXPECT_EQ(GetFormatBitCount(D3DFMT_DXT1), 0);
    EXPECT_EQ(GetFormatBitCount((D3DFORMAT)12345), -1);
}

TEST_F(EnvsetTest, GameStartSavesThenStartsTheGameInTheToolsFolder) {
    fs::path tool = root / "tool";
    fs::create_directories(tool);
    // Makes the tool look for the game in the test's own folder, which is still empty at this
    // point.
    SetToolFolder(tool.c_str());
    ConfigLoadPages();
    // No game beside the tool: the settings are saved, the failure is reported.
    std::string error;
    EXPECT_EQ(ConfigStartGame(&error), GAME_START_FAILED);
    EXPECT_NE(error.find("kt4_main"), std::string::npos) << error;
    // The file exists although the start failed, which shows that saving comes before launching.
    EXPECT_TRUE(fs::exists(SettingsFile()));
    // A game that notes where it runs.
    std::ofstream(tool / "kt4_main")
        << "#!/bin/sh\npwd > \"" << (root / "cwd.txt").string() << "\"\n";
    // The temporary stream above has already closed the script, which matters because Linux
    // refuses to execute a file that is open for writing. owner_all adds the right to execute.
    fs::permissions(tool / "kt4_main", fs::perms::owner_all);
    ASSERT_EQ(ConfigStartGame(&error), GAME_STARTED) << error;
    // The script runs as a process of its own, so its output is awaited for up to 200 x 10 ms, or
    // two seconds.
    for (int i = 0; i < 200 && ReadFile(root / "cwd.txt").empty(); ++i)
        usleep(10000);
    EXPECT_EQ(ReadFile(root / "cwd.txt"), tool.string() + "\n");
    SetToolFolder(nullptr);
}

TEST_F(EnvsetTest, GameStartIsRefusedWhileTheGameRuns) {
    ConfigLoadPages();
    // The child only makes system calls: a forked copy of a threaded test must not take locks.
    const std::string lock = win32::LockFilePath(GAME_TITLE);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    if (child == 0) {
        int fd = open(lock.c_str(), O_RDWR | O_CREAT, 0600);
        // LOCK_NB makes a lock that is already held show up as a failure in ok instead of hanging
        // the child.
        char ok = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (write(ready[1], &ok, 1) != 1) _exit(1);
        // The lock lasts as long as the descriptor stays open, so the child sleeps here until it
        // is killed.
        pause();
        _exit(0);
    }
    // With the parent's write end closed, a child that dies early makes the read return 0 instead
    // of blocking for good.
    close(ready[1]);
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    close(ready[0]);
    ASSERT_TRUE(ok) << lock;
    EXPECT_TRUE(IsGameRunning());
    std::string error;
    EXPECT_EQ(ConfigStartGame(&error), GAME_RUNNING);
    EXPECT_FALSE(fs::exists(SettingsFile())) << "nothing is saved";
    kill(child, SIGKILL);
    // Waiting for the child to be gone ensures the kernel has closed its descriptor and dropped
    // the lock before the next check.
    waitpid(child, nullptr, 0);
    EXPECT_FALSE(IsGameRunning());
}

TEST_F(EnvsetTest, SaveFolderIsMadeWhenMissingAndKeepsItsNameUnderLogId) {
    // A set LOG_ID must not change the folder's name; it is cleared again before the checks.
    setenv("LOG_ID", "xyz", 1);
    std::string folder;
    ASSERT_TRUE(GetSaveFolder(&folder));
    unsetenv("LOG_ID");
    // The empty last part adds a trailing slash, which the path comparison takes into account.
    EXPECT_EQ(fs::path(folder), root / "data" / "Quorel" / "KT_VELM2" / "");
    EXPECT_TRUE(fs::is_directory(folder));
}

TEST_F(EnvsetTest, AChangeSavedInTheToolWhileTheGameRunsIsKeptWhenTheGameQuits) {
    WriteSettings("; my notes\n[Video]\nMinimapMode=1\nFoo=bar\n[Sound]\nBtVoiceOff=0\n"
                  "BgmVolume=6\n[Extra]\nX=1\n");
    LoadRegistry(); // the game starts
    // The settings as the game read them at its start, with BtVoiceOff still 0.
    const SConfig game = g_Config;
    // The settings tool, another process, saves BtVoiceOff on with OK.
    pid_t tool = fork();
    // The child has its own copy of the globals, so the two sides can only affect each other
    // through the file, as two programs would. _exit keeps it from running the rest of the test
    // program.
    if (tool == 0) {
        ConfigLoadPages();
        g_SoundPage.SetValue(1035, 1);
        _exit(ConfigSavePages() ? 0 : 1);
    }
    int status = 0;
    waitpid(tool, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(Line(ReadFile(SettingsFile()), "BtVoiceOff"), "BtVoiceOff=1");
    // The game changed the music volume on its options screen and quits.
    g_Config = game;
    // The game's memory now differs from what it loaded in BgmVolume alone. BtVoiceOff is 0 in
    // memory, as loaded, but 1 in the file; saving must write only what the game changed, so the 1
    // stays.
    g_Config.BgmVolume = 2;
    ASSERT_TRUE(SaveRegistry());
    std::string text = ReadFile(SettingsFile());
    EXPECT_EQ(Line(text, "BtVoiceOff"), "BtVoiceOff=1") << "the tool's change stays";
    EXPECT_EQ(Line(text, "BgmVolume"), "BgmVolume=2") << "the game's change is written";
    // rfind with position 0 can only match at the very start, so the comment must still be the
    // first line.
    EXPECT_EQ(text.rfind("; my notes\n", 0), 0u);
    EXPECT_EQ(Line(text, "Foo"), "Foo=bar");
    EXPECT_NE(text.find("[Extra]\nX=1\n"), std::string::npos);
    // Every other key the tool wrote is as the tool wrote it, and a second quit writes nothing.
    WriteSettings(text + "; appended by hand\n");
    // Nothing in g_Config has changed since the last save, so the line appended by hand must
    // survive and the file must match byte for byte.
    ASSERT_TRUE(SaveRegistry());
    EXPECT_EQ(ReadFile(SettingsFile()), text + "; appended by hand\n");
}

TEST_F(EnvsetTest, ASettingsFileThatCannotBeWrittenIsNamedAsTheUsersPathOnce) {
    ConfigLoadPages();
    // Makes the writes fail until it is set back to -1, which happens before the checks so that an
    // early return cannot leave it on for later tests.
    SetAtomicWriteFault(10);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ConfigSavePages());
    EXPECT_FALSE(ConfigSavePages()); // OK pressed again
    const std::string told = testing::internal::GetCapturedStderr();
    SetAtomicWriteFault(-1);
    EXPECT_EQ(ConfigHostPath(), SettingsFile().string()) << "the box's path";
    EXPECT_EQ(ConfigHostPath().find('\\'), std::string::npos);
    const std::string line = "the settings file " + SettingsFile().string() + " cannot be written";
    ASSERT_NE(told.find(line), std::string::npos) << told;
    // Searches again from one character past the first hit. Two failed saves must have produced
    // the message once.
    EXPECT_EQ(told.find(line, told.find(line) + 1), std::string::npos) << "said once: " << told;
}

TEST_F(EnvsetTest, TheSaveFolderButtonSaysWhenNothingCanOpenTheFolder) {
    fs::create_directories(root / "empty");
    fs::create_directories(root / "config");
    std::string folder;
    ASSERT_TRUE(GetSaveFolder(&folder));
    // Each case in a process of its own: the desktop's program lists are read once.
    auto run = [&](std::string* why) {
        // Carries the reason text back, since a string filled in by the child stays in the child's
        // memory.
        int out[2];
        EXPECT_EQ(pipe(out), 0);
        pid_t child = fork();
        if (child == 0) {
            // Set only in the child, so the test's own environment is untouched. XDG_DATA_HOME is
            // inherited and still names the data folder, which is why the program entry further
            // down goes there.
            setenv("XDG_DATA_DIRS", (root / "empty").c_str(), 1);
            setenv("XDG_CONFIG_DIRS", (root / "empty").c_str(), 1);
            setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
            std::string w;
            bool ok = OpenFolderInFileManager(folder, &w);
            if (write(out[1], w.data(), w.size()) < 0) _exit(2);
            _exit(ok ? 0 : 1);
        }
        // While the parent held this end open, the read loop below would never see the end of the
        // data.
        close(out[1]);
        char buf[512];
        ssize_t n;
        while ((n = read(out[0], buf, sizeof buf)) > 0)
            why->append(buf, (size_t)n);
        close(out[0]);
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    std::string why;
    EXPECT_FALSE(run(&why));
    EXPECT_NE(why.find("no program is set to open folders"), std::string::npos) << why;
    // With a file manager set for folders, it is started on the save folder.
    fs::path apps = root / "data" / "applications";
    fs::create_directories(apps);
    fs::path marker = root / "opened.txt";
    {
        // The inner block closes the script before it is made executable and run.
        std::ofstream sh(root / "fakefm.sh");
        sh << "#!/bin/sh\necho \"$1\" > '" << marker.string() << "'\n";
    }
    fs::permissions(root / "fakefm.sh", fs::perms::owner_all);
    std::ofstream(apps / "kt4-fakefm.desktop")
        << "[Desktop Entry]\nType=Application\nName=Fake FM\nExec=" << (root / "fakefm.sh").string()
        << " %U\nMimeType=inode/directory;\n";
    std::ofstream(root / "config" / "mimeapps.list")
        << "[Default Applications]\ninode/directory=kt4-fakefm.desktop\n";
    // The reader appends to the string, so the first run's message has to go.
    why.clear();
    EXPECT_TRUE(run(&why)) << why;
    // The file manager works on its own after the call returns, so its marker is awaited for up to
    // five seconds.
    for (int i = 0; i < 100 && !fs::exists(marker); ++i)
        usleep(50000);
    std::string opened = ReadFile(marker);
    EXPECT_NE(opened.find("KT_VELM2"), std::string::npos) << opened;
}
