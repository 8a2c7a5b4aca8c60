// A clean game state and a user-data folder of its own for each test.
#pragma once
#include "core/game_state.h"
#include "core/game_state_links.h"
#include "core/save_file.h"
#include "core/settings.h"
#include "core/user_folder.h"
#include "platform/atomic_file.h"
#include "table_fixture.h"
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

// A user-data folder of its own under a fresh temporary root (mkdtemp of tmpl, which ends in
// XXXXXX): XDG_DATA_HOME points there, the save fallback folder is its "prog" folder, and no
// log id is set.
inline void MakeTestUserFolder(const char* tmpl, std::string* root) {
    std::string t = tmpl;
    ASSERT_NE(mkdtemp(t.data()), nullptr);
    *root = t;
    setenv("XDG_DATA_HOME", root->c_str(), 1);
    unsetenv("LOG_ID");
    std::string game;
    ASSERT_TRUE(HostPathToGamePath((*root + "/prog/").c_str(), game));
    SetSaveFallbackFolder(game.c_str());
}

inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Writes data as the whole file, making its folders.
inline void WriteWholeFile(const std::string& path, const std::string& data) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << data;
}

class StateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        MakeTestUserFolder("/tmp/kt4_state_XXXXXX", &root);
        if (HasFatalFailure()) return;
        boxes().clear();
        ReleaseSaveFileState();
        ReleaseConfig();
        InitGameStateBlocks();
        ASSERT_TRUE(SampleTables::Load());
        SetFrameTimerPlayTime(0);
        SetSaveRetryDelay(0);
        SetSaveErrorBox([](const char* text) { boxes().push_back(text); });
    }
    void TearDown() override {
        SetAtomicWriteFault(-1);
        ReleaseSaveFileState();
        ReleaseGameStateBlocks();
        SampleTables::Unload();
        SetSaveFallbackFolder(nullptr);
        unsetenv("LOG_ID");
        std::filesystem::remove_all(root);
    }
    static std::vector<std::string>& boxes() {
        static std::vector<std::string> s;
        return s;
    }
    std::string SaveDir() const { return root + "/Quorel/KT_VELM2/"; }
    static std::string Read(const std::string& path) { return ReadWholeFile(path); }
    static void Write(const std::string& path, const std::string& data) {
        WriteWholeFile(path, data);
    }
    std::string root;
};
