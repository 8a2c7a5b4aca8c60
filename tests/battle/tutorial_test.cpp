// Tutorial battles: the preset delays and CP of battles 16 and 19, the topics against the seen
// word, a help page pausing the battle and giving it back its phase, two topics in a row, the
// S-break topic's CP floor, and a page's text with its keywords coloured.
#include "battle/tutorial.h"
#include "battle/tutorial_overlay.h"
#include "core/input.h"
#include "rules_fixture.h"
#include "ui/system_message.h"

namespace {

struct TutorialTest : RulesTest {
    void SetUp() override {
        RulesTest::SetUp();
        b = MakeUnit(1, SIDE_PARTY);
        for (int k = 8; k < 12; ++k)
            MakeUnit(k, SIDE_ENEMY);
        SetSeenTutorials(0);
        g_Battle.m_fStepTime = 33.3f;
    }
    void TearDown() override {
        CloseSystemMessage();
        RemoveWindow(&g_SystemMessage);
        RemoveWindow(&g_TutorialFrame);
        g_TutorialFrame.m_wFlags = 0;
        HideTutorialPointer();
        RulesTest::TearDown();
    }
    // Frames of the help phase until it gives the battle back (or n frames).
    int RunHelp(int n, DWORD pressEvery) {
        int f = 0;
        for (; f < n && g_Battle.m_nPhase == PHASE_TUTORIAL; ++f) {
            g_dwButtonTrig = pressEvery && f % pressEvery == pressEvery - 1 ? BTN_DECIDE : 0;
            UpdateTutorialPointer(33.3f);
            TutorialHelpPhase();
        }
        g_dwButtonTrig = 0;
        return f;
    }
    SBtObjWork* b = nullptr;
};

TEST_F(TutorialTest, BattlesSixteenAndNineteenPresetDelaysAndCP) {
    g_Battle.m_dwSetNo = 16;
    a->stLive.wCp = 10, b->stLive.wCp = 55;
    SetupTutorialBattle();
    EXPECT_EQ(g_Battle.m_wTutorialMask, TUTORIAL_CHAIN_1 | TUTORIAL_CHAIN_2);
    EXPECT_EQ(a->stLive.wCp, 40);
    EXPECT_EQ(b->stLive.wCp, 55) << "never lowered";
    const DWORD delays[] = {0, 1};
    for (int k = 0; k < 2; ++k)
        EXPECT_EQ(ChrWork[k].dwATDelay, delays[k]);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(ChrWork[8 + k].dwATDelay, DWORD(10 + k));

    g_Battle = CBattle();
    g_Battle.m_dwSetNo = 19;
    SetupTutorialBattle();
    EXPECT_EQ(g_Battle.m_wTutorialMask, TUTORIAL_CRAFTS | TUTORIAL_SBREAK);
    EXPECT_EQ(a->stLive.wCp, 98);
    // The S-break topic pending: a party unit's first gain fills the gauge; enemies do not.
    SBtObjWork* c = MakeUnit(2, SIDE_PARTY);
    c->stLive.wCp = 40;
    WORD gain = 5;
    TutorialCPFloor(c, &gain);
    EXPECT_EQ(gain, 60);
    gain = 5;
    TutorialCPFloor(a, &gain);
    EXPECT_EQ(gain, 5) << "98 + 5 reaches 100 by itself";
    gain = 5;
    TutorialCPFloor(&ChrWork[8], &gain);
    EXPECT_EQ(gain, 5);
    SetSeenTutorials(TUTORIAL_SBREAK);
    gain = 5;
    TutorialCPFloor(c, &gain);
    EXPECT_EQ(gain, 5) << "seen: no floor";

    g_Battle = CBattle();
    g_Battle.m_dwSetNo = 1;
    b->wFlags |= UNIT_GUEST;
    SetSeenTutorials(0);
    SetupTutorialBattle();
    EXPECT_EQ(g_Battle.m_wTutorialMask, TUTORIAL_GUEST) << "a guest in any battle";
    SetSeenTutorials(TUTORIAL_GUEST);
    g_Battle.m_wTutorialMask = 0;
    SetupTutorialBattle();
    EXPECT_EQ(g_Battle.m_wTutorialMask, 0);
}

TEST_F(TutorialTest, APagePausesTheBattleAndGivesItsPhaseBack) {
    g_Battle.m_wTutorialMask = TUTORIAL_CHAIN_2 | TUTORIAL_AT_BAR;
    g_Battle.SetPhase(PHASE_CHAIN_PARTNERS, 0);
    ASSERT_TRUE(g_Battle.StartTutorialPage(TUTORIAL_CHAIN_2));
    EXPECT_EQ(g_Battle.m_nPhase, PHASE_TUTORIAL);
    EXPECT_TRUE(g_Battle.m_dwFlags & BATTLE_FLAG_PAUSED);
    EXPECT_TRUE(GetSeenTutorials() & TUTORIAL_CHAIN_2) << "seen as it starts";
    // The pointer pops in first, then page 1 waits for a decide press.
    RunHelp(10, 0);
    EXPECT_TRUE(IsTutorialPointerShown());
    RunHelp(100, 0);
    EXPECT_EQ(g_Battle.m_nPhase, PHASE_TUTORIAL) << "held without a press";
    EXPECT_TRUE(IsSystemMessageOpen());
    EXPECT_NE(std::string(g_SystemMessage.m_szText).find("チェインクラフト"), std::string::npos);
    EXPECT_TRUE(g_TutorialFrame.m_wFlags & (CWND_OPENING | CWND_OPEN)) << "page 1 marks an area";
    // Three pages: three presses give the battle back at the phase and step it had.
    RunHelp(10, 5); // two presses
    EXPECT_EQ(g_Battle.m_nPhase, PHASE_TUTORIAL) << "the third page is still up";
    RunHelp(200, 5);
    EXPECT_EQ(g_Battle.m_nPhase, PHASE_CHAIN_PARTNERS);
    EXPECT_EQ(g_Battle.m_nStep, 0);
    EXPECT_FALSE(g_Battle.m_dwFlags & BATTLE_FLAG_PAUSED);
    EXPECT_FALSE(IsTutorialPointerShown());
    EXPECT_FALSE(g_Battle.StartTutorialPage(TUTORIAL_CHAIN_2)) << "once per game";

    // The next topic in the same way, resuming the phase it interrupted.
    g_Battle.SetPhase(PHASE_TURN_BONUS, 1);
    ASSERT_TRUE(g_Battle.StartTutorialPage(TUTORIAL_AT_BAR));
    RunHelp(200, 5);
    EXPECT_EQ(g_Battle.m_nPhase, PHASE_TURN_BONUS);
    EXPECT_EQ(g_Battle.m_nStep, 1);
    EXPECT_FALSE(g_Battle.StartTutorialPage(TUTORIAL_ARTS)) << "not a topic of this battle";
}

TEST_F(TutorialTest, KeywordsAreColouredAndThePagesCounted) {
    int pages = 0;
    const std::string text = TutorialPageText(TUTORIAL_ARTS, 1, &pages);
    EXPECT_EQ(pages, 3);
    const std::string arts = std::string("\x07\x03") + "アーツ" + "\x07\x05";
    const std::string ep = std::string("\x07\x03") + "EP" + "\x07\x05";
    EXPECT_EQ(text.find(arts), 0u) << text;
    EXPECT_NE(text.find(ep), std::string::npos) << "the second keyword in its place";
    EXPECT_EQ(text.find('%'), std::string::npos);
    EXPECT_EQ(TutorialPageText(TUTORIAL_ARTS, 3, &pages), nullptr);
    EXPECT_EQ(TutorialPageText(0x200, 0, &pages), nullptr);
    EXPECT_EQ(pages, 0);
}

} // namespace
