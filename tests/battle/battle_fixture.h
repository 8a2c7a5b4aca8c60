// The sample battle for tests: the sample tables, the sample battle's and chips' archive members
// written into a temporary game folder, a new game's state with the party of four, and clean
// battle records. No device: the loaders skip the texture copies without one.
#pragma once
#include "render/device_fixture.h"

#include "battle/battle.h"
#include "battle/battle_load.h"
#include "core/debug_log.h"
#include "core/frame_timer.h"
#include "core/game_state.h"
#include "core/system.h"
#include "core/table_fixture.h"
#include "tools/archiver.h"
#include "tools/battle_sample.h"
#include "tools/battle_script_asm.h"
#include "tools/battle_writer.h"
#include "tools/chip_writer.h"
#include "tools/model_writer.h"
#include <cstdio>
#include <fstream>
#include <sstream>

// Assembles a fixture script; the test fails on an error.
inline std::vector<uint8_t> Asm(const std::string& src) {
    std::vector<uint8_t> img;
    std::string why;
    EXPECT_TRUE(AssembleBtScript(src, img, &why)) << why;
    return img;
}

// Loads an image into block b as the loaders would.
inline void PutScript(int block, const std::vector<uint8_t>& img) {
    SBtScpBlock& b = g_Battle.m_aBlock[block];
    std::memset(b.abyImage, 0, sizeof b.abyImage);
    std::memcpy(b.abyImage, img.data(), img.size());
    b.dwSize = static_cast<DWORD>(img.size());
}

// The sample archives (chips, models and the battle), built once per test program into a
// folder of their own that goes with the program.
struct SampleArchiveCache {
    std::string dir;
    SampleArchiveCache() {
        char tmpl[] = "/tmp/kt4btcache.XXXXXX";
        if (!mkdtemp(tmpl)) return;
        dir = tmpl;
        ClearSampleArchiveMembers();
        std::string why;
        bool ok = AddChipSampleMembers(KT4_SOURCE_DIR "/sample", &why) &&
                  AddBattleSampleMembers(KT4_SOURCE_DIR "/sample", &why) &&
                  AddModelSampleMembers(KT4_SOURCE_DIR "/sample", &why) &&
                  WriteSampleArchives(dir, &why);
        ClearSampleArchiveMembers();
        if (!ok) {
            ADD_FAILURE() << why;
            dir.clear();
        }
    }
    ~SampleArchiveCache() {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
    static SampleArchiveCache& Get() {
        static SampleArchiveCache c;
        return c;
    }
};

// The sample archives in root (with replacements by archive and index), read as the game folder;
// the work areas are made when missing. A replaced archive is written again from the stored
// bytes of the others.
inline void WriteSampleBattle(const std::string& root,
                              const std::vector<std::tuple<int, int, ArchiveMember>>& replace) {
    if (!g_pBuffWork) {
        ASSERT_TRUE(AllocWorkAreas());
    }
    const std::string& cache = SampleArchiveCache::Get().dir;
    ASSERT_FALSE(cache.empty());
    std::error_code ec;
    std::filesystem::copy(cache, root,
                          std::filesystem::copy_options::overwrite_existing |
                              std::filesystem::copy_options::recursive,
                          ec);
    ASSERT_FALSE(ec) << ec.message();
    for (const auto& [a, i, m] : replace) {
        std::vector<StoredMember> stored;
        std::string why;
        ASSERT_TRUE(ReadArchivePair(ArchiveBasePath(root, a), stored, &why)) << why;
        std::vector<ArchiveMember> members(std::max<size_t>(stored.size(), size_t(i) + 1));
        for (size_t k = 0; k < stored.size(); ++k) {
            if (stored[k].entry.size == 0) continue;
            members[k].name = stored[k].name;
            members[k].data = stored[k].stored;
            members[k].store = MemberStore::Plain; // already packed
        }
        members[i] = m;
        ASSERT_TRUE(WriteArchivePair(ArchiveBasePath(root, a), members, &why)) << why;
    }
    ReleaseArchives();
    SetArchiveWorkAreas(g_pLibHeader, g_pTempBuff, LIB_TEMP_BUFF_SIZE);
    std::string game = root + "/";
    for (char& c : game)
        if (c == '/') c = '\\';
    SetArchiveFolder(game.c_str());
    LoadArchiveDirs();
}

// The debug log in a temporary folder of its own, read back by the tests.
struct TempLog {
    std::filesystem::path cwd, dir;
    TempLog() {
        char tmpl[] = "/tmp/kt4btlog.XXXXXX";
        dir = mkdtemp(tmpl);
        cwd = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        g_bLogOn = 1;
        OpenDebugLog();
    }
    ~TempLog() {
        CloseDebugLog();
        g_bLogOn = 0;
        std::filesystem::current_path(cwd);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string Text() const {
        std::ifstream f(dir / "KT42TXT.LOG");
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    static int Count(const std::string& text, const std::string& what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
};

// A clean battle object and unit records, and the frame timer at a fixed step.
struct BattleEngine : ::testing::Test {
    void SetUp() override {
        g_Battle = CBattle();
        g_Battle.ClearScriptBlocks();
        ResetAllDispWork();
        ResetAllUnits();
        g_FrameTimer = CFrameTimer();
        g_FrameTimer.m_fStepTime = 33.333332f;
        SetRandomSeed(12345);
        InitGameStateBlocks();
    }
    void TearDown() override {
        for (int i = 0; i < BT_UNIT_COUNT; ++i)
            ReleaseUnit(i);
        ReleaseGameStateBlocks();
    }
    // Unit u present on the given side with its own block holding img.
    void Unit(int u, const std::vector<uint8_t>& img, WORD side = SIDE_PARTY) {
        ChrWork[u].wFlags = side;
        if (u < BT_DISP_UNITS && !img.empty()) PutScript(u, img);
    }
    static SBtScpThread& Thread(int block, int t) { return g_Battle.m_aBlock[block].thread[t]; }
    static bool Runs(int block, int t) { return Thread(block, t).wFlags & BT_THREAD_RUNNING; }
};

// The whole sample battle: archives and tables of the sample set in a temporary folder.
struct SampleBattle : DeviceFixture {
    std::string logPath;

    void SetUp() override {
        DeviceFixture::SetUp();
        InitGameStateBlocks();
        std::string why;
        ASSERT_TRUE(SampleTables::Load({}, &why)) << why;
        WriteSample();
        InitGameState();
        for (int k = 0; k < MAX_PARTY; ++k)
            g_GameState.adwPartyOrder[k] = k < 4 ? static_cast<DWORD>(k) : PARTY_EMPTY;
        g_Battle = CBattle();
        ResetAllDispWork();
        ResetAllUnits();
        g_FrameTimer = CFrameTimer();
        SetRandomSeed(12345);
        // the debug log into the fixture's folder, to read the refusals back
        logPath = root + "/KT42TXT.LOG";
        m_cwd = std::filesystem::current_path();
        std::filesystem::current_path(root);
        g_bLogOn = 1;
        ASSERT_TRUE(OpenDebugLog());
    }
    void TearDown() override {
        g_Battle.Release();
        CloseDebugLog();
        g_bLogOn = 0;
        std::filesystem::current_path(m_cwd);
        SampleTables::Unload();
        ReleaseGameStateBlocks();
        DeviceFixture::TearDown();
    }
    // The sample members, with replacements by archive and index.
    void WriteSample(const std::vector<std::tuple<int, int, ArchiveMember>>& replace = {}) {
        if (root.empty()) {
            char tmpl[] = "/tmp/kt4bt.XXXXXX";
            ASSERT_NE(mkdtemp(tmpl), nullptr);
            root = tmpl;
        }
        WriteSampleBattle(root, replace);
    }
    // Request, start and set up battle 1 as the field's encounter does.
    bool Enter(int encounter = BATTLE_ENCOUNTER_NORMAL) {
        BattleEntry(1, 0, encounter, 200, 0);
        g_Battle.StartBattle();
        if (g_Battle.m_nState == BATTLE_STATE_FINISH) return false;
        return g_Battle.SetupBattle(g_Battle.m_dwSetNo);
    }
    std::string Log() {
        std::ifstream f(logPath);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    static std::vector<uint8_t> StatusOf(const char* key) {
        std::string text, why;
        std::vector<BtStatusUnit> units;
        EXPECT_TRUE(ReadBtTextFile(KT4_SOURCE_DIR "/sample/battle/status.txt", &text));
        EXPECT_TRUE(ParseBtStatusSource(text, units, &why)) << why;
        for (const BtStatusUnit& u : units)
            if (u.key == key) {
                std::vector<uint8_t> out;
                EXPECT_TRUE(WriteBtStatus(u.src, out, &why)) << why;
                return out;
            }
        ADD_FAILURE() << "no unit " << key;
        return {};
    }

  private:
    std::filesystem::path m_cwd;
};
