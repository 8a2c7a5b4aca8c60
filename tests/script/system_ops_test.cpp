// The battle, screen, party-order, picture, title and system-command operations on scenarios
// assembled from text.
#include "script/script_fixture.h"
#include "battle/battle.h"
#include "core/data_tables.h"
#include "core/input.h"
#include "core/settings.h"
#include "menu/camp_menu.h"
#include "menu/caption_window.h"
#include "menu/town_service.h"
#include "script/ops_party.h"
#include "tools/town_writer.h"
#include "ui/minimap.h"

namespace {

class SystemOps : public ScriptFixture {
  protected:
    // Runs the body as function 0 for a few frames.
    void Run(const std::string& body, int frames = 2) {
        Load("scenario\nfunctions F\nF:\n" + body + "\n    end\n");
        Start(0);
        Frames(frames);
    }
};

TEST_F(SystemOps, BattleIsRequestedAndTheScriptGoesOnAfterIt) {
    // The task yields right after the request with its pc on the next command; that command runs
    // on the next step (the main loop's battle comes in between in the game).
    Run("    battle 7 0x123456 2 0x10 3\n    set_work 1 (5)", 0);
    g_Script.RunFrame();
    EXPECT_TRUE(g_GameState.dwState & GS_FLAG_BATTLE_REQUEST);
    EXPECT_EQ(g_BtRequest.dwSetNo, 7u);
    EXPECT_EQ(g_BtRequest.dwControlId, 0x123456u);
    EXPECT_EQ(g_BtRequest.byEncounter, 2);
    EXPECT_EQ(g_BtRequest.dwFlags, 0x11u) << "flag 0x1 is added";
    EXPECT_EQ(g_byBattleChr, 3);
    EXPECT_EQ(Work(1), 0) << "yielded at the request";
    g_Script.RunFrame();
    EXPECT_EQ(Work(1), 5);
    EXPECT_EQ(g_EventTask.byState, SCP_TASK_FREE);
}

TEST_F(SystemOps, PartyOrderIsSavedAndRestoredAcrossChanges) {
    ClearParty();
    AddPartyMember(0, 255);
    AddPartyMember(2, 255);
    AddPartyMember(5, 255);
    Run("    party_save\n    party_clear\n    party_add 7 0 0");
    EXPECT_EQ(g_GameState.adwPartyOrder[0], 7u);
    Run("    party_restore");
    const DWORD want[8] = {0, 2, 5, 255, 255, 255, 255, 255};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(g_GameState.adwPartyOrder[i], want[i]) << i;
}

TEST_F(SystemOps, Flags2SetsAndClearsBits) {
    g_GameState.dwFlags2 = 0x100;
    Run("    flags2_set 0 0x00000005");
    EXPECT_EQ(g_GameState.dwFlags2, 0x105u);
    Run("    flags2_set 1 0x00000101");
    EXPECT_EQ(g_GameState.dwFlags2, 0x004u);
}

TEST_F(SystemOps, PartyRebuildFromWorkIntegers) {
    // work 10..12 hold character ids, work 20 a partner slot; 255 leaves an operand out.
    g_GameState.anWork[10] = 4;
    g_GameState.anWork[11] = 1;
    g_GameState.anWork[20] = 3;
    Run("    SysCommand 16 10 255 11 255 20 255 255 255\n    set_work 1 (9)");
    EXPECT_EQ(g_GameState.adwPartyOrder[0], 4u);
    EXPECT_EQ(g_GameState.adwPartyOrder[1], 1u);
    EXPECT_EQ(g_GameState.adwPartyOrder[2], PARTY_EMPTY);
    EXPECT_EQ(g_GameState.awPartner[3], 4);
    EXPECT_EQ(Work(1), 9) << "the pc moved past the 34 bytes";
    Run("    SysCommand 16 255 255 255 255 255 255 255 255");
    for (DWORD p : g_GameState.adwPartyOrder)
        EXPECT_EQ(p, PARTY_EMPTY);
}

TEST_F(SystemOps, FishRecordSumCountsEverySpotsCatches) {
    // Catches as the fishing game records them: spots 0 and 1 are the record's first counters.
    SetFishRecord(2, 30, 5, 0, 1);
    SetFishRecord(2, 31, 5, 1, 1);
    SetFishRecord(2, 32, 6, 1, 1);
    SetFishRecord(2, 33, 7, 49, 1);
    const SFishRecord& r = g_GameState.fish[2];
    ASSERT_EQ(r.abyCount[0] + r.abyCount[1] + r.abyCount[49], 4);
    Run("    SysCommand 18 2 0 0 0 0 0 0 0");
    EXPECT_EQ(g_Script.m_nResult, 4) << "the size, spot list and bait bits are not catches";
    std::memset(g_GameState.fish[3].abyCount, 0xFF, sizeof g_GameState.fish[3].abyCount);
    Run("    SysCommand 18 3 0 0 0 0 0 0 0");
    EXPECT_EQ(g_Script.m_nResult, 50 * 255);
    Run("    SysCommand 18 30 0 0 0 0 0 0 0");
    EXPECT_EQ(g_Script.m_nResult, 0) << "a record past the 30 reads nothing";
}

TEST_F(SystemOps, RefillAllCharacters) {
    for (int i : {0, 31}) {
        SChrStatus& st = g_GameState.status[i];
        st.dwHpMax = 500, st.dwHp = 3, st.wEpMax = 80, st.wEp = 0, st.wCp = 40;
        st.dwStatus = 0x80000004u;
    }
    Run("    SysCommand 21 0 0 0 0 0 0 0 0");
    for (int i : {0, 31}) {
        const SChrStatus& st = g_GameState.status[i];
        EXPECT_EQ(st.dwHp, 500u);
        EXPECT_EQ(st.wEp, 80);
        EXPECT_EQ(st.dwStatus, 0u);
        EXPECT_EQ(st.wCp, 40) << "CP is kept";
    }
}

TEST_F(SystemOps, WaitGoesOnOnlyOnAPressInsideTheSphere) {
    float* p = g_GameState.actor[0].vPos;
    p[0] = 10.0f, p[1] = 0.0f, p[2] = 0.0f;
    // sphere at (0, 0, 0) with radius 5: the leader is outside
    Load("scenario\nfunctions F\nF:\n    SysCommand 2 0 0 0 5000 0 0 0 0\n    set_work 1 (3)\n"
         "    end\n");
    Start(0);
    g_dwButtonTrig = BTN_DECIDE;
    Frames(2);
    EXPECT_EQ(Work(1), 0) << "a press outside is ignored";
    p[0] = 3.0f, p[2] = 3.9f; // 4.95 away
    g_dwButtonTrig = 0;
    Frames(2);
    EXPECT_EQ(Work(1), 0) << "no press";
    g_dwButtonTrig = BTN_CANCEL;
    Frames(1);
    EXPECT_EQ(Work(1), 3);
}

// The minigames run their own loops waiting for the player: tests/minigame plays them.

TEST_F(SystemOps, TitleEndsTheTaskAndRequestsTheTitle) {
    Run("    title 0\n    set_work 1 (1)");
    EXPECT_EQ(g_Script.m_bReturnToTitle, 1);
    EXPECT_EQ(Work(1), 0);
    EXPECT_EQ(g_EventTask.byState, SCP_TASK_FREE);
}

TEST_F(SystemOps, TownServiceResultsAndARefusedTable) {
    // no shop table at all: nothing opens, 0; then a table whose service 1 has no screen (kind 0,
    // 1) and whose service 2 points outside it (0)
    g_Script.m_nResult = 5;
    Run("    town_service 0");
    EXPECT_EQ(g_Script.m_nResult, 0) << "the table is missing";
    std::vector<uint8_t> table;
    std::string err;
    ASSERT_TRUE(BuildShopTable("shop id=0 kind=0 name=\"x\"\nshop id=1 kind=0 name=\"y\"\n", table,
                               &err))
        << err;
    table.push_back(0);
    table[4] = uint8_t(table.size() - 1), table[5] = uint8_t((table.size() - 1) >> 8); // service 2
    table[6] = 0, table[7] = 0;
    WriteArchives({{0x22, 12, "T_SHOP._DT", table}});
    Run("    town_service 1");
    EXPECT_EQ(g_Script.m_nResult, 1);
    EXPECT_EQ(g_ShopService.number, 1);
    Run("    town_service_arg 2 150");
    EXPECT_EQ(g_Script.m_nResult, 0) << "a record outside the table opens nothing";
    EXPECT_EQ(g_ShopService.number, 1) << "the service globals stay";
}

TEST_F(SystemOps, CampExitPictureCloseAndChipSlots) {
    g_CampMenuExitRequest = 0;
    g_MinimapWork.w18 = 9;
    Run("    camp_menu_exit");
    EXPECT_EQ(g_CampMenuExitRequest, 1);
    EXPECT_EQ(g_MinimapWork.w18, 0);
    g_CampMenuExitRequest = 0;
    Run("    SysCommand 1 0 0 0 0 0 0 0 0\n    SysCommand 23 0 0 0 0 0 0 0 0\n"
        "    SysCommand 9 0 0 0 0 0 0 0 0\n    picture_close 400\n    set_work 1 (2)");
    EXPECT_EQ(g_CampMenuExitRequest, 1);
    EXPECT_EQ(g_PictureWindow.m_fFadeSpeed, 0.4f);
    EXPECT_EQ(Work(1), 2) << "sub-commands 3-10 do nothing and go on";
}

} // namespace
