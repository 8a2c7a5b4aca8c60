/*
 * Checks the party selection screen, first through its choose, undo and restart calls and then
 * through whole runs driven by typed keys. The tests work on shared globals: the panel holds the
 * fixed members and the wanted size, the candidate list holds who may be picked, and the game
 * state receives the party once it is confirmed. Setup therefore resets the selection after the
 * game state, and a test fills panel and candidates before it restarts or runs the selection.
 */
#include "menu_fixture.h"
#include "menu/party_select.h"
#include "script/ops_party.h"

namespace {

class PartySelect : public MenuTest {
  protected:
    void SetUp() override {
        MenuTest::SetUp();
        InitGameState();
        ResetPartySelect();
    }
    // Clears the selection first, so one test can call this several times without members of an
    // earlier round staying. The size is stored as given, with no check against the lists.
    static void Prepare(int size, std::initializer_list<WORD> fixed,
                        std::initializer_list<WORD> candidates) {
        ResetPartySelect();
        for (WORD f : fixed)
            g_PartyPanel.SetMember(f, true);
        for (WORD c : candidates)
            g_PartyCandidates.SetCandidate(c, true);
        g_PartyPanel.m_bySize = BYTE(size);
    }
    // Leaves out empty places, so the result compares as a plain list in party order.
    static std::vector<DWORD> Party() {
        std::vector<DWORD> v;
        for (DWORD id : g_GameState.adwPartyOrder)
            if (id != PARTY_EMPTY) v.push_back(id);
        return v;
    }
};

TEST_F(PartySelect, ImpossibleSizesAreKeptToWhatCanBeFilled) {
    // The size is held between the fixed members, at least 1, and what can be filled, at most 4.
    // Size 4 with 1 fixed and 1 candidate gives 2; size 0 gives 1; size 9 with 2 + 5 available
    // gives 4.
    const struct {
        int size, fixed, candidates, want;
    } cases[] = {{4, 1, 1, 2}, {3, 1, 4, 3}, {0, 1, 4, 1}, {9, 2, 5, 4}, {4, 0, 0, 1}};
    for (const auto& c : cases) {
        ResetPartySelect();
        for (int i = 0; i < c.fixed; ++i)
            g_PartyPanel.SetMember(WORD(i), true);
        for (int i = 0; i < c.candidates; ++i)
            g_PartyCandidates.SetCandidate(WORD(5 + i), true);
        g_PartyPanel.m_bySize = BYTE(c.size);
        EXPECT_EQ(GetPartySelectSize(), c.want) << c.size << " " << c.fixed << " " << c.candidates;
    }
}

TEST_F(PartySelect, FixedMembersStayAndRedoRestoresThem) {
    Prepare(3, {0}, {1, 2, 3, 4});
    PartySelectRestart();
    // The argument is a position in the candidate list, not a character: position 1 is character
    // 2, which lands in the first slot after the fixed member.
    EXPECT_TRUE(PartySelectChoose(1));
    EXPECT_FALSE(PartySelectChoose(1)) << "a chosen candidate is disabled";
    EXPECT_EQ(g_PartyPanel.m_awSlot[1], 2);
    EXPECT_TRUE(PartySelectUndo()) << "the chosen member goes again";
    EXPECT_EQ(g_PartyPanel.m_awSlot[1], PARTY_SELECT_EMPTY);
    EXPECT_TRUE(PartySelectChoose(1)) << "and its candidate is enabled again";
    EXPECT_TRUE(PartySelectUndo());
    EXPECT_FALSE(PartySelectUndo()) << "the fixed member is never removed";
    EXPECT_EQ(g_PartyPanel.m_awSlot[0], 0);
    // Positions 0 and 2 fill the two slots beside the fixed member, so a third choice is refused
    // although its candidate is still enabled.
    EXPECT_TRUE(PartySelectChoose(0));
    EXPECT_TRUE(PartySelectChoose(2));
    EXPECT_FALSE(PartySelectChoose(3)) << "the party is full";
    PartySelectRestart();
    EXPECT_EQ(g_PartyPanel.m_awSlot[0], 0);
    EXPECT_EQ(g_PartyPanel.m_awSlot[1], PARTY_SELECT_EMPTY);
    EXPECT_EQ(g_PartyPanel.m_awSlot[2], PARTY_SELECT_EMPTY);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(g_PartyCandidates.m_adwEnable[i], 1u) << i;
}

TEST_F(PartySelect, TwoChoicesOpenTheConfirmationAndDecideSetsTheParty) {
    Prepare(3, {0}, {1, 2, 3, 4});
    GetChrStatus(3)->dwStatus = CHR_STATUS_DOWN;
    GetChrStatus(3)->dwHp = 0;
    // Candidate 2 (character 3), then candidate 0 (character 1), then decide on the confirmation.
    Type({KEY_DOWN, KEY_DOWN, KEY_DECIDE, KEY_UP, KEY_UP, KEY_DECIDE, KEY_DECIDE});
    EXPECT_TRUE(RunPartySelect(true));
    EXPECT_EQ(Party(), (std::vector<DWORD>{0, 3, 1})) << "in the order chosen";
    EXPECT_EQ(g_GameState.awPartner[0], 0);
    EXPECT_EQ(g_GameState.awPartner[1], 3);
    EXPECT_EQ(g_GameState.awPartner[2], 1);
    EXPECT_EQ(GetChrStatus(3)->dwHp, 1u) << "a member that is down gets HP 1";
    EXPECT_FALSE(IsWindowOpen(&g_PartyPanel));
}

TEST_F(PartySelect, CancelLeavesOnlyWhenAllowedAndAnEmptyListEndsAtOnce) {
    const std::vector<DWORD> before = Party();
    Prepare(2, {0}, {1});
    Type({KEY_CANCEL});
    EXPECT_FALSE(RunPartySelect(true));
    EXPECT_EQ(Party(), before);
    // Without leave: cancel does nothing until a choice, the confirmation's cancel ends.
    Prepare(2, {0}, {1});
    Type({KEY_CANCEL, KEY_DECIDE, KEY_CANCEL});
    EXPECT_FALSE(RunPartySelect(false));
    EXPECT_EQ(Party(), before);
    Prepare(2, {}, {1, 2});
    Type({});
    EXPECT_FALSE(RunPartySelect(true)) << "no fixed member";
    Prepare(2, {0}, {});
    EXPECT_FALSE(RunPartySelect(true)) << "no candidate";
    // No key was read in either case: the run ended before it waited for input.
    EXPECT_EQ(typer.next, 0u);
}

} // namespace
