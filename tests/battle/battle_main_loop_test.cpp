// The battle hand-over of the field main loop on the sample battle: a request through
// BattleEntry (the road a touched monster symbol takes once the field finds contacts), the
// battle's own loop on the next pass, and the bookkeeping after it.
#include "sample_battle_fixture.h"

#include "core/input_fixture.h"
#include "core/main_loop.h"
#include "platform/win32.h"
#include "field/pending.h"
#include "script/pending.h"

namespace {

class BattleMainLoop : public SampleBattleTest {
  protected:
    void SetUp() override {
        SampleBattleTest::SetUp();
        if (HasFatalFailure()) return;
        g_nTalkTarget = 255;
    }
    void TearDown() override {
        g_Fake.asyncKeys.clear();
        SampleBattleTest::TearDown();
    }
};

TEST_F(BattleMainLoop, ARequestedBattleRunsOnTheNextPassAndIsCounted) {
    TempLog log;
    g_GameState.dwMoney = 500;
    // A control script that ends the battle as a win at its set-up.
    WriteSampleBattle(m_root, {{0x30, 720, ArchiveMember{"BTEND._BS", Asm(".entries m\nm:\n    "
                                                                          "battle_end 0\n    "
                                                                          "end_thread\n")}}});
    BattleEntry(1, 0x3002D0, BATTLE_ENCOUNTER_NORMAL, 255, 0);
    g_GameState.dwMoney = 0; // what the battle's set-aside copy must bring back
    g_MainLoop.bBattlePending = true;
    EXPECT_EQ(RunFieldPass(), FLOW_END_CYCLE);
    EXPECT_FALSE(g_MainLoop.bBattlePending);
    EXPECT_EQ(g_Battle.m_nResult, 0);
    EXPECT_EQ(g_GameState.wBattles, 1);
    EXPECT_EQ(g_GameState.awBattleResult[0], 1);
    EXPECT_EQ(g_GameState.dwMoney, 500u);
    EXPECT_FALSE(g_GameState.dwState & (GS_FLAG_BATTLE_REQUEST | GS_FLAG_IN_BATTLE));
    for (int k = 0; k < BT_UNIT_COUNT; ++k)
        EXPECT_FALSE(IsUnitPresent(ChrWork[k])) << "released at the end: " << k;
    const std::string text = log.Text();
    EXPECT_NE(text.find("BattleEntry No[1] Chr[255]"), std::string::npos) << text;
    EXPECT_NE(text.find("Battle Entry 1"), std::string::npos) << text;
    EXPECT_NE(text.find("StatusDataLoad Chr[10] [300111]"), std::string::npos) << text;
    EXPECT_EQ(text.find("Battle Entry Failed"), std::string::npos) << text;
}

TEST_F(BattleMainLoop, ABattleThatCannotLoadReturnsToTheFieldUncounted) {
    TempLog log;
    WriteSampleBattle(m_root, {{0x39, 0, ArchiveMember{"BT01._MH", std::vector<uint8_t>(10)}}});
    BattleEntry(1, 0, BATTLE_ENCOUNTER_NORMAL, 255, 0);
    g_MainLoop.bBattlePending = true;
    EXPECT_EQ(RunFieldPass(), FLOW_END_CYCLE);
    EXPECT_EQ(g_GameState.wBattles, 0);
    EXPECT_FALSE(g_GameState.dwState & (GS_FLAG_BATTLE_REQUEST | GS_FLAG_IN_BATTLE));
    EXPECT_NE(log.Text().find("Battle Entry Failed"), std::string::npos) << log.Text();
}

} // namespace
