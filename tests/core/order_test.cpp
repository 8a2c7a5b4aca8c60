// The fixed orders: shutdown, the device release with its nine log markers, the rebuild and
// the world step, recorded call by call (with the debug log's lines where they fall).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "field/scene_color.h"
#include "core/frame_timer.h"
#include "core/debug_log.h"
#include "core/entry.h"
#include "core/game_state.h"
#include "core/main_loop.h"
#include "core/order_trace.h"
#include "core/resources.h"
#include "render/debug_window.h"
#include "render/device_fixture.h"
#include "ui/capture.h"
#include "field/chr_shadow.h"

namespace fs = std::filesystem;

namespace {

// Every call named to the recorder, and the "...Resources n" lines of the debug log in between.
struct Orders {
    // Static because the recorder is a plain function pointer and cannot carry an object. All
    // fixtures share this list, and Start empties it.
    static inline std::vector<std::string> s_seen;
    // How many lines of the log have been handled so far, counting those that were not kept.
    static inline size_t s_logLines = 0;
    static inline fs::path s_log;

    static void TakeLogLines() {
        std::ifstream f(s_log);
        std::string line;
        for (size_t n = 0; std::getline(f, line); ++n)
            if (n >= s_logLines) {
                ++s_logLines;
                if (line.find("Resources ") != std::string::npos) s_seen.push_back("log " + line);
            }
    }
    static void Record(const char* call) {
        // Log lines written since the previous call have to go in before this call's name,
        // otherwise the markers would land in the wrong place.
        TakeLogLines();
        s_seen.push_back(call);
    }

    fs::path dir, home;
    // Begins a recording in a fresh temporary folder. The current folder must change before the
    // log is opened, and the list and line count are cleared because they outlive the test object.
    // Every Start needs a Stop, which restores the folder and the recorder.
    void Start() {
        // An array and not a pointer to a literal, since mkdtemp writes the final name into it.
        char tmpl[] = "/tmp/kt4_order_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        home = fs::current_path();
        fs::current_path(dir); // the log goes to the current folder
        s_log = dir / "KT42TXT.LOG";
        s_seen.clear();
        s_logLines = 0;
        g_bLogOn = 1;
        ASSERT_TRUE(OpenDebugLog());
        SetOrderRecorder(Record);
    }
    // Ends a recording and returns the calls seen. The log is read once more first, because a
    // marker can come after the last recorded call, as "RebuildResources 1" does. The process
    // leaves the folder before it is deleted.
    std::vector<std::string> Stop() {
        TakeLogLines();
        SetOrderRecorder(nullptr);
        CloseDebugLog();
        g_bLogOn = 0;
        fs::current_path(home);
        std::error_code ec;
        fs::remove_all(dir, ec);
        return s_seen;
    }
};

// The release as it runs outside a battle and off the title screen. Tests change it by position:
// entry 4 is the script's characters and the last entry is the movie, so an entry added or moved
// here means checking those places too.
const std::vector<std::string> kRelease = {
    "ReleaseRenderTargets()",
    "CaptureReleaseTextures()",
    "SaveDataImageRelease()",
    "log ReleaseResources 1",
    "g_Script.ReleaseChrChips()",
    "log ReleaseResources 2",
    "FreeWorkTextures()",
    "ReleaseEncountResources()",
    "log ReleaseResources 3",
    "ReleaseMinimap()",
    "CEmotion::ReleaseTexture()",
    "log ReleaseResources 4",
    "g_MapCache.ReleaseAll()",
    "log ReleaseResources 5",
    "ReleaseMapObjects(1)",
    "log ReleaseResources 6",
    "g_TextureMngr.ReleaseAll()",
    "g_TextureMngr.ClearEntries()",
    "log ReleaseResources 7",
    "ReleaseDebugVertexBuffers()",
    "ReleaseChrSprite()",
    "log ReleaseResources 8",
    "ReleaseGameWindowVB()",
    "ReleaseZSortBuffers()",
    "log ReleaseResources 9",
    "CPortraitMngr::ReleaseTextures()",
    "ReleasePlaceNameTexture()",
    "ReleaseCutInPictures()",
    "MovieRelease()",
};

struct OrderTest : ::testing::Test, Orders {
    // The battle and title flags in dwState choose between the variants of the release, so a flag
    // left by another test would change the expected list.
    void SetUp() override { g_GameState.dwState = 0; }
    void TearDown() override { g_GameState.dwState = 0; }
};

TEST_F(OrderTest, ReleaseBeforeAResetWithItsNineMarkers) {
    Start();
    ReleaseResources();
    EXPECT_EQ(Stop(), kRelease);

    // In a battle the battle's resources go in place of the script's characters; on the title
    // the title's textures go before the movie's.
    g_GameState.dwState = GS_FLAG_IN_BATTLE | GS_FLAG_TITLE;
    Start();
    ReleaseResources();
    std::vector<std::string> want = kRelease;
    want[4] = "g_Battle.ReleaseDeviceResources()";
    // One before the end puts the title's textures directly ahead of MovieRelease().
    want.insert(want.end() - 1, "CTitle::ReleaseTextures()");
    EXPECT_EQ(Stop(), want);
}

TEST_F(OrderTest, ShutdownReleasesInItsOrder) {
    Start();
    ShutdownSystem();
    std::vector<std::string> want = {
        "FreeMeshList()",         "CLoadingTimer::Stop()",
        "CaptureRelease()",       "ReleaseShadowMeshBuffer()",
        "g_Battle.Release()",     "g_Script.FreeBuffers()",
        "ReleaseSystemEffects()", "ReleaseEPS()",
        "ReleaseResources()",
    };
    // ReleaseResources() records its own name and then each of its steps, so the complete release
    // list, log markers included, follows at this point.
    want.insert(want.end(), kRelease.begin(), kRelease.end());
    const std::vector<std::string> rest = {
        "ReleaseMovie()", // a movie left open stops before sound and Direct3D go
        "ReleaseFadeResources()", "CloseAllWindows()",
        "ReleaseInputDevices()",  "ReleaseBgmDriver()",
        "ReleaseSoundEffect()",   "ReleaseD3DWindowRenderer()",
        "Direct3DDisable()",      "g_D3DDeviceMngr.ReleaseDirectX8()",
        "g_Font.Release()",       "FreeWorkAreas()",
    };
    want.insert(want.end(), rest.begin(), rest.end());
    EXPECT_EQ(Stop(), want);
}

TEST_F(OrderTest, WorldStepInItsOrder) {
    Start();
    g_FrameTimer.m_fStepTime = 100.0f;
    // A fade of 600 with a step of 100 is one sixth done after a single update, so the brightness
    // checked below is 1 - 100 / 600, about 0.833.
    StartMapFadeOut(0, 1, 600);
    UpdateWorld();
    // The script's tasks are stepped twice, with false before the actors' map objects and the map
    // animation, and with true after them. The party, monsters and camera come later.
    const std::vector<std::string> want = {
        "UpdateSceneColor()",
        "UpdateSubColor()",
        "UpdateMapFade(step)",
        "UpdateSunLight(step)",
        "g_Fog.Update(step)",
        "g_Script.StepTaskStates(false)",
        "SyncActorMapObjects()",
        "UpdateMapAnimation(step)",
        "g_Script.StepTaskStates(true)",
        "UpdateChrAttachments()",
        "MoveParty()",
        "MoveMonsterSymbols()",
        "UpdateChrEffects(step)",
        "g_Camera.UpdateCommands()",
        "g_Camera.Update(false, 0)",
        "UpdateTriggerZones(step)",
        "UpdateEffects(step)",
        "UpdateMinimap()",
        "UpdateScreenTint(step)",
    };
    EXPECT_EQ(Stop(), want);
    EXPECT_NEAR(g_fMapBrightness, 1.0f - 100.0f / 600.0f, 1e-5f) << "a started map fade moves";
    // The fade lives in globals and would otherwise still be running in the next test.
    ResetMapFade();
}

// The rebuild after a reset, on the sample data: the three images first (a failure ends it).
struct RebuildOrder : DeviceFixture, Orders {
    // Prepares a device and the sample archives so that the rebuild can really load its images.
    // The work areas must be allocated before the archive code is handed g_pLibHeader and
    // g_pTempBuff, and the folder must be set before its directories are loaded.
    void SetUp() override {
        DeviceFixture::SetUp();
        ASSERT_TRUE(OpenDevice());
        ASSERT_TRUE(CreateDeviceObjects());
        ASSERT_TRUE(AllocWorkAreas());
        ReleaseArchives();
        SetArchiveWorkAreas(g_pLibHeader, g_pTempBuff, 0x600000);
        std::string game = std::string(KT4_BIN_DIR) + "/game/";
        // The host path is turned into the game's form, with backslashes between the folders.
        for (char& c : game)
            if (c == '/') c = '\\';
        SetArchiveFolder(game.c_str());
        LoadArchiveDirs();
        g_GameState.dwState = 0;
    }
    void TearDown() override {
        g_GameState.dwState = 0;
        ReleaseArchives();
        DeviceFixture::TearDown();
    }
};

TEST_F(RebuildOrder, RebuildAfterAReset) {
    const std::vector<std::string> head = {"LoadWindow()", "LoadMouse()", "LoadMiniFont()"};
    // Positions matter here: entries 0 to 4 are shared with a battle, 5 to 10 are the map and the
    // games that a battle leaves out, and from 11 on both are the same again.
    const std::vector<std::string> field = {
        "ReloadMinimap()",
        "CEmotion::Reload()",
        "CreateZSortBuffers()",
        "RestoreEffects()",
        "EncountTestReload()",
        "g_Script.RebuildMap()",
        "RebuildRouletteTextures()",
        "RebuildSlotMachineTextures()",
        "RebuildBlackjackTextures()",
        "RebuildFishingTextures()",
        "RebuildPokerTextures()",
        "CPortraitMngr::RebuildAll()",
        "RebuildCutIns()",
        "CaptureInit(0)",
        "SaveDataImageInit()",
        "CPlaceName::Open()",
        "MovieRebuild()",
        "log RebuildResources 1",
    };
    Start();
    EXPECT_TRUE(RebuildResources());
    std::vector<std::string> want = head;
    want.insert(want.end(), field.begin(), field.end());
    EXPECT_EQ(Stop(), want);

    // A battle on the title screen: the title's textures after the images, the battle's
    // resources in place of the map and the games.
    g_GameState.dwState = GS_FLAG_IN_BATTLE | GS_FLAG_TITLE;
    Start();
    EXPECT_TRUE(RebuildResources());
    want = head;
    want.push_back("CTitle::LoadTextures()");
    // Takes the five shared entries. The battle's own rebuild then stands in for the next six, and
    // the list resumes at entry 11 with the portraits.
    want.insert(want.end(), field.begin(), field.begin() + 5);
    want.push_back("g_Battle.RebuildDeviceResources()");
    want.insert(want.end(), field.begin() + 11, field.end());
    EXPECT_EQ(Stop(), want);

    // No archives: the first image fails and nothing else is rebuilt.
    SetArchiveFolder("\\nonexistent\\");
    // The directories have to be loaded again, or the ones from the working folder would still be
    // in use.
    LoadArchiveDirs();
    g_GameState.dwState = 0;
    Start();
    EXPECT_FALSE(RebuildResources());
    // The name is recorded even though the load fails, and the closing log marker is absent
    // because the rebuild stops there.
    EXPECT_EQ(Stop(), (std::vector<std::string>{"LoadWindow()"}));
}

// The device objects of start-up in their order on a real device, the two debug quads among
// them; the device release then lets every vertex buffer go, the quads' too.
struct StartupOrder : DeviceFixture, Orders {
    void SetUp() override {
        DeviceFixture::SetUp();
        ASSERT_TRUE(OpenDevice());
        ASSERT_TRUE(InitBackBaffer());
        InitRenderTarget();
        g_GameState.dwState = 0;
    }
    // The capture and the shadow mesh buffer are not among the steps of ReleaseResources, so they
    // are freed here, before the base fixture takes the device down. The debug quads are released
    // again in case the test stopped early.
    void TearDown() override {
        ReleaseDebugVertexBuffers();
        CaptureRelease();
        ReleaseShadowMeshBuffer();
        DeviceFixture::TearDown();
    }
};

TEST_F(StartupOrder, DeviceObjectsInTheirOrderAndAllReleased) {
    // Buffers may already exist at this point, so the checks compare with this count and not with
    // 0.
    const int before = GetVertexBufferAliveCount();
    Start();
    EXPECT_EQ(CreateStartupDeviceObjects(), nullptr);
    EXPECT_EQ(Stop(), (std::vector<std::string>{
                          "CreateShadowMeshBuffer", "CreateWorkTextures", "InitViewport",
                          "CaptureCreate", "CreateDebugWindow256", "CreateChrSprite",
                          "CreateGameWindowVB", "CreateDebugWindow512", "InitPrimitiveDraw"}));
    EXPECT_NE(g_pDebugWindowVB[0], nullptr);
    EXPECT_NE(g_pDebugWindowVB[1], nullptr);
    EXPECT_EQ(GetVertexBufferAliveCount(), before + 4) << "two quads, the sprite, the window";
    // Runs the same release as before a device reset. It must clear both quad pointers and bring
    // the count of living vertex buffers back to where it began.
    ReleaseResources();
    EXPECT_EQ(g_pDebugWindowVB[0], nullptr);
    EXPECT_EQ(g_pDebugWindowVB[1], nullptr);
    EXPECT_EQ(GetVertexBufferAliveCount(), before);
}

} // namespace
