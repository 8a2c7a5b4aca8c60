// A clean script machine with scenario files assembled from text: straight into the script
// buffers, or through archive pairs in a folder of the test's own for the map-entry road.
#pragma once
#include "core/archive.h"
#include "core/frame_timer.h"
#include "core/game_state.h"
#include "core/globals.h"
#include "core/work_area.h"
#include "script/pending.h"
#include "tools/archiver.h"
#include "tools/scenario_asm.h"
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <gtest/gtest.h>
#include <string>
#include <vector>

class ScriptFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        InitGameStateBlocks();
        InitGameState();
        ASSERT_TRUE(g_Script.Init());
        InitScriptState();
        g_FrameTimer = CFrameTimer();
        g_FrameTimer.m_fStepTime = 33.333332f;
    }
    void TearDown() override {
        InitScriptState();
        g_Script.FreeBuffers();
        ReleaseGameStateBlocks();
        if (!m_root.empty()) {
            ReleaseArchives();
            std::filesystem::remove_all(m_root);
        }
    }

    static std::vector<uint8_t> Assemble(const std::string& text) {
        std::vector<uint8_t> out;
        std::string error;
        EXPECT_TRUE(AssembleScenario(text, out, &error)) << error;
        return out;
    }
    // Text into buffer index as if loaded; buffer 0 becomes the scene's header.
    static void Load(const std::string& text, int index = 0) {
        std::vector<uint8_t> file = Assemble(text);
        ASSERT_LE(file.size(), SCRIPT_BUFFER_SIZE);
        std::memcpy(g_Script.m_pBuffer[index], file.data(), file.size());
        ASSERT_TRUE(g_Script.AdoptScript(index, DWORD(file.size())));
        if (index == 0) g_Script.EventSection();
    }
    // The event task on function n of script 0.
    static void Start(WORD function, WORD actor = 0xFFFF) {
        EventStart(&g_EventTask, 0, function, actor);
        ASSERT_EQ(g_EventTask.byState, SCP_TASK_RUN);
    }
    static void Frames(int n) {
        for (int i = 0; i < n; ++i)
            g_Script.RunFrame();
    }
    static int32_t Work(int i) { return g_GameState.anWork[i]; }

    // Archive pairs holding members (archive, index, name, bytes), read as the game reads them.
    struct SMember {
        int archive, index;
        std::string name;
        std::vector<uint8_t> data;
    };
    void WriteArchives(const std::vector<SMember>& members) {
        char tmpl[] = "/tmp/kt4_script_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_root = tmpl;
        if (!g_pBuffWork) {
            ASSERT_TRUE(AllocWorkAreas());
        }
        std::map<int, std::vector<ArchiveMember>> pairs;
        for (const SMember& m : members) {
            std::vector<ArchiveMember>& v = pairs[m.archive];
            if (int(v.size()) <= m.index) v.resize(size_t(m.index) + 1);
            ArchiveMember a;
            a.name = m.name;
            a.data = m.data;
            a.store = MemberStore::Bytes;
            v[size_t(m.index)] = a;
        }
        for (auto& [archive, list] : pairs) {
            std::string err;
            ASSERT_TRUE(WriteArchivePair(ArchiveBasePath(m_root, archive), list, &err)) << err;
        }
        ReleaseArchives();
        SetArchiveWorkAreas(g_pLibHeader, g_pTempBuff, LIB_TEMP_BUFF_SIZE);
        std::string game = m_root + "/";
        for (char& c : game)
            if (c == '/') c = '\\';
        SetArchiveFolder(game.c_str());
        LoadArchiveDirs();
        g_bUseLib = 1;
    }

    std::string m_root;
};
