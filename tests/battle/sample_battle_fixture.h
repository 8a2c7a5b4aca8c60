// A test on the sample battle with fake input: the sample tables and archives in a temporary
// game folder of its own, a new game's state with the party of four, clean battle, script, timer
// and main-loop records. Tests add their own seeds and clean-ups around it.
#pragma once
#include "battle_fixture.h"

#include "core/input_fixture.h"
#include "core/main_loop.h"
#include "script/script.h"
#include <filesystem>
#include <string>

class SampleBattleTest : public InputFixture {
  protected:
    void SetUp() override {
        InputFixture::SetUp();
        if (HasFatalFailure()) return;
        char tmpl[] = "/tmp/kt4btsample.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_root = tmpl;
        InitGameStateBlocks();
        std::string why;
        ASSERT_TRUE(SampleTables::Load({}, &why)) << why;
        WriteSampleBattle(m_root, {});
        InitGameState();
        for (int k = 0; k < MAX_PARTY; ++k)
            g_GameState.adwPartyOrder[k] = k < 4 ? static_cast<DWORD>(k) : PARTY_EMPTY;
        g_Battle = CBattle();
        g_Script = CScript();
        g_FrameTimer = CFrameTimer();
        g_FrameTimer.Start();
        g_FrameTimer.Resume(0);
        InitMainLoopState();
    }
    void TearDown() override {
        SampleTables::Unload();
        ReleaseArchives();
        FreeWorkAreas();
        ReleaseGameStateBlocks();
        std::error_code ec;
        if (!m_root.empty()) std::filesystem::remove_all(m_root, ec);
        InputFixture::TearDown();
    }
    std::string m_root;
};
