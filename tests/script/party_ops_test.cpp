// The party, status, item, money, sepith and quest operations on a scenario assembled from text,
// with the sample tables loaded: results through inline commands into work integers.
#include "script/script_fixture.h"
#include "core/chr_status.h"
#include "core/inventory.h"
#include "core/table_fixture.h"
#include "field/party_move.h"
#include "menu/party_select.h"
#include "menu/quest_board.h"
#include "script/ops_party.h"
#include <string>

namespace {

// Runs short script bodies against the loaded sample tables and a fresh game state, then checks
// the party, status, item and quest data they changed. Tables are loaded before InitGameState, and
// a test may prepare g_GameState by hand before it calls Run. Results come back three ways:
// directly in g_GameState, in g_Script.m_nResult, or through inline commands in braces whose value
// set_work stores. Within a test the game state carries over from one Run to the next, so later
// checks build on earlier ones.
class PartyOps : public ScriptFixture {
  protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        std::string why;
        // A failed load leaves SetUp here. GoogleTest then skips the test body but still calls
        // TearDown.
        ASSERT_TRUE(SampleTables::Load({}, &why)) << why;
        InitGameState();
    }
    void TearDown() override {
        SampleTables::Unload();
        ScriptFixture::TearDown();
    }
    // Runs the body as function 0 of a scenario until its end.
    void Run(const std::string& body) {
        Load("scenario\nfunctions F\nF:\n" + body + "\n    end\n");
        Start(0);
        Frames(2);
        // A free task means the script reached its end within two frames. A body that waits, or
        // whose operands are read with the wrong length, is likely to fail here, and the message
        // prints it.
        EXPECT_EQ(g_EventTask.byState, SCP_TASK_FREE) << body;
    }
    // Returns a reference, so tests can prepare a quest's state as well as read it.
    static SQuestState& Q(int n) { return g_GameState.quests[n]; }
};

TEST_F(PartyOps, QuestUpdatesAndQueries) {
    // Quest 1 of the sample tables is numbered. Register it (an ordinal), set progress bits 0 and
    // 2 (it becomes the last quest), take flag 4 away again; 0xFFFF and a quest past the states
    // only skip their operands.
    Run(R"(
    bytes 28 0100 04 04
    bytes 28 0100 01 0500
    bytes 28 0100 03 04
    bytes 28 ffff 01 ffff
    bytes 28 2c01 04 10
    quest_bonus_bp 1 -5
    quest_bonus_mira 1 300
    bytes 29 0100 01 0400
    set_work 1 (7)
)");
    EXPECT_EQ(Q(1).wOrdinal, 1);
    // The operand 0500 is the little-endian mask 5, bits 0 and 2. Quest numbers are stored the
    // same way: 0100 is quest 1 and 2c01 is quest 300.
    EXPECT_EQ(Q(1).wProgress, 5);
    // Command 28 with 04 sets flag bits and with 03 clears them, so flag 4 is set and then gone
    // again.
    EXPECT_EQ(Q(1).wFlags, 0);
    EXPECT_EQ(g_GameState.wLastQuest, 1);
    EXPECT_EQ(g_GameState.byQuestChanged, 1);
    EXPECT_EQ(Q(1).nBonusBP, -5);
    EXPECT_EQ(Q(1).nBonusMira, 300);
    EXPECT_EQ(g_Script.m_nResult, 4) << "progress & 4";
    EXPECT_EQ(Work(1), 7) << "the skipped operands kept the pc on the commands";
    // Flag 2 on an unregistered quest gives the ordinal; flag 2 on a registered one does not.
    Q(1).wOrdinal = 0;
    Q(1).wFlags = QUEST_REGISTERED;
    Run("    bytes 28 0100 04 02");
    EXPECT_EQ(Q(1).wOrdinal, 0);
    Run("    bytes 29 0100 02 06");
    // Command 29 with 02 returns the quest's flags under the given mask; 6 means that bits 2 and 4
    // are both set.
    EXPECT_EQ(g_Script.m_nResult, 6) << "flags & 6";
}

TEST_F(PartyOps, MoneySepithAndItemsStopAtTheirCaps) {
    g_GameState.dwMoney = 99999990;
    g_GameState.adwSepith[3] = 5;
    Run(R"(
    money_add 100
    sepith_add 255 9000
    sepith_add 255 9000
    sepith_sub 3 65535
    bp_add 65535
    bp_sub 100
    set_work 1 ({item_add 1 150})
    set_work 2 ({item_add 9999 1})
    set_work 3 ({item_count 1 0})
    set_work 4 ({item_remove 1 10})
)");
    // 99999990 plus 100 would pass the limit, so the sum stops at MONEY_MAX.
    EXPECT_EQ(g_GameState.dwMoney, MONEY_MAX);
    EXPECT_EQ(g_GameState.adwSepith[0], SEPITH_MAX);
    // Taking 65535 from a smaller amount stops at 0; the unsigned value must not wrap around.
    EXPECT_EQ(g_GameState.adwSepith[3], 0u);
    // 65535 added, then 100 taken away.
    EXPECT_EQ(g_GameState.adwGuild[GUILD_SENIOR_BP], 65435u);
    EXPECT_EQ(Work(1), 2) << "capped at the item's maximum";
    EXPECT_EQ(Work(2), 0) << "an id without a record";
    // Of the 150 items asked for, 99 were kept. The count is read before item_remove takes 10,
    // which leaves the 89 checked below.
    EXPECT_EQ(Work(3), 99);
    EXPECT_EQ(Work(4), 1);
    EXPECT_EQ(GetItemCount(1, false), 89);
    g_GameState.dwMoney = 10;
    Run("    money_sub 65535");
    EXPECT_EQ(g_GameState.dwMoney, 0u);
}

TEST_F(PartyOps, MembersPartnersAndSlots) {
    Run(R"(
    party_clear
    party_add 2 246 255
    party_add 0 255 0
    party_add 40 247 255
    set_work 1 ({party_slot 2})
    set_work 2 ({party_slot 5})
    set_work 3 ({partner_get 246})
    set_work 4 ({partner_get 247})
)");
    // Character 0 stands first although character 2 was added before it.
    EXPECT_EQ(g_GameState.adwPartyOrder[0], 0u);
    EXPECT_EQ(g_GameState.adwPartyOrder[1], 2u);
    EXPECT_EQ(g_GameState.adwPartyOrder[2], PARTY_EMPTY) << "id 40 is no character";
    EXPECT_EQ(Work(1), 1);
    EXPECT_EQ(Work(2), -1);
    EXPECT_EQ(Work(3), 2);
    EXPECT_EQ(Work(4), -1) << "partner 255 left no slot";
    EXPECT_EQ(g_GameState.chr[1].wFlags, CHR_FLAG_PARTY);
    // A marker value: if removing character 2 placed the leader anew, the 7 would be lost.
    g_GameState.actor[0].vPos[0] = 7.0f;
    Run("    party_remove 2 0");
    EXPECT_EQ(g_GameState.adwPartyOrder[1], PARTY_EMPTY);
    EXPECT_EQ(g_GameState.actor[0].vPos[0], 7.0f) << "the leader keeps its place";
    EXPECT_EQ(g_GameState.awPartner[0], 0xFF);
}

TEST_F(PartyOps, StatusEditsRespectDownCharacters) {
    // The pointer stays valid across Run, so the checks below read the edited status through it.
    SChrStatus* st = GetChrStatus(1);
    st->dwStatus = CHR_STATUS_DOWN;
    st->dwHp = 0;
    // Level 3 and HP 1 are markers for the raw command 37 on character 2: the levels must stay as
    // they are while the HP is refilled.
    for (SOrbmentSlot& o : g_GameState.orbment[2])
        o.wLevel = 3;
    GetChrStatus(2)->dwHp = 1;
    Run(R"(
    status_set 1 2 500
    status_set 1 5 100
    set_work 1 ({status_get 1 2})
    status_set 1 250 0
    set_work 2 ({status_get 1 2})
    status_set 3 0 45
    set_work 3 ({status_get 3 0})
    bytes 37 02 ff
    set_work 4 ({recipe_learn 7})
    set_work 5 ({recipe_learn 7})
    status_set 200 1 5
)");
    EXPECT_EQ(Work(1), 0) << "HP of a down character stays 0";
    // Field 5 is refused for a down character just as HP is, so the 100 never arrives.
    EXPECT_EQ(st->wCp, 0);
    // Field 250 lifts the down state, and only after that does reading field 2 give 1.
    EXPECT_EQ(Work(2), 1) << "revived with HP 1";
    EXPECT_EQ(Work(3), 45);
    for (const SOrbmentSlot& o : g_GameState.orbment[2])
        EXPECT_EQ(o.wLevel, 3);
    EXPECT_EQ(GetChrStatus(2)->dwHp, GetChrStatus(2)->dwHpMax) << "refilled all the same";
    // recipe_learn reports whether the recipe was already known: 0 the first time, 1 the second.
    EXPECT_EQ(Work(4), 0);
    EXPECT_EQ(Work(5), 1);
    EXPECT_TRUE(IsRecipeLearned(7));
}

TEST_F(PartyOps, ActionTargetFormsAndTheByteTable) {
    // Targets from 128 up are actor triggers. A script asks for one as 1000 plus its number, so
    // 1003 matches here and 1002 does not; 1255 accepts any trigger, while plain 255 does not
    // count triggers.
    g_nTalkTarget = 128 + 3; // actor trigger 3
    Run(R"(
    set_work 1 ({is_action_target 1003})
    set_work 2 ({is_action_target 1255})
    set_work 3 ({is_action_target 1002})
    set_work 4 ({is_action_target 255})
    byte_table_set 255 9
    byte_table_set 256 9
)");
    EXPECT_EQ(Work(1), 1);
    EXPECT_EQ(Work(2), 1);
    EXPECT_EQ(Work(3), 0);
    EXPECT_EQ(Work(4), 0);
    // The table is checked by its raw byte offset in the game state. Index 255 is its last entry,
    // so the byte for index 256 belongs to whatever follows and must stay untouched.
    const BYTE* gs = reinterpret_cast<const BYTE*>(&g_GameState);
    EXPECT_EQ(gs[0x26722 + 255], 9);
    EXPECT_EQ(gs[0x26722 + 256], 0) << "index 256 is past the table";
    // Now a plain character is the target: 5 and the general form 255 match, the trigger form 1255
    // does not.
    g_nTalkTarget = 5;
    Run(R"(
    set_work 1 ({is_action_target 5})
    set_work 2 ({is_action_target 255})
    set_work 3 ({is_action_target 1255})
)");
    EXPECT_EQ(Work(1), 1);
    EXPECT_EQ(Work(2), 1);
    EXPECT_EQ(Work(3), 0);
    // This global lies outside g_GameState, so it is put back by hand to keep the target from
    // reaching the next test.
    g_nTalkTarget = 255;
}

TEST_F(PartyOps, EquipmentComesOffWithOrWithoutReturningTheItems) {
    // Both characters wear quartz 600 but different equipment. A count of one 600 afterwards
    // proves that only the unequip_all on character 1 returned its items.
    g_GameState.awEquip[1][1] = 100;
    g_GameState.orbment[1][2].wQuartz = 600;
    g_GameState.awEquip[2][1] = 101;
    g_GameState.orbment[2][0].wQuartz = 600;
    Run(R"(
    unequip_all 1
    equip 2 0 255
    set_work 1 ({equip_get 1 1})
    unequip_all 40
)");
    EXPECT_EQ(g_GameState.awEquip[1][1], 0);
    EXPECT_EQ(g_GameState.orbment[1][2].wQuartz, 0);
    EXPECT_EQ(GetItemCount(100, false), 1) << "back in the list";
    EXPECT_EQ(GetItemCount(600, false), 1);
    EXPECT_EQ(g_GameState.awEquip[2][1], 0);
    EXPECT_EQ(g_GameState.orbment[2][0].wQuartz, 0);
    EXPECT_EQ(GetItemCount(101, false), 0) << "cleared without returning";
    // equip_get reads 0 for the slot that unequip_all has emptied.
    EXPECT_EQ(Work(1), 0);
}

TEST_F(PartyOps, DisplayDataOfTheNameRecordsAndTheInventoryBackup) {
    g_GameState.dwMoney = 500;
    Run(R"(
    chr_display_set 3 2 0x123456
    chr_display_set 3 1 1
    chr_display_set 20 2 7
    chr_display_get 3 1 10
    chr_display_get 20 0 11
    chr_display_set 3 6 0x12345
    chr_display_set 20 6 7
    chr_display_set 32 6 9
    chr_display_set 255 6 9
    inventory_backup 0
)");
    // Field 6: the character's 16-bit word, for every character id; none past id 31.
    EXPECT_EQ(GetChrDisplayWord(3), 0x2345);
    EXPECT_EQ(GetChrDisplayWord(20), 7);
    EXPECT_EQ(GetChrDisplayWord(31), 0);
    EXPECT_EQ(GetChrDisplayWord(32), 0);
    const SNameData* name = GetNameData(1);
    ASSERT_NE(name, nullptr);
    uint32_t chip;
    // The record is a plain byte array, so the 32-bit file id at offset 4 is copied out instead of
    // being read through a cast pointer.
    std::memcpy(&chip, g_GameState.nameRecords[3] + 4, 4);
    EXPECT_EQ(chip, name->chipFile[0]) << "field 1 copies the NAME entry's files";
    EXPECT_EQ(g_GameState.awNameIndex[3], 1);
    // chr_display_get takes the character, the field and the work integer to fill: field 1 of
    // character 3 goes to work 10.
    EXPECT_EQ(Work(10), 1);
    EXPECT_EQ(Work(11), 0) << "character 20 has no display record";
    // The backup moves the money instead of copying it: the 500 are in the backup and the live
    // amount is 0.
    EXPECT_EQ(g_GameState.dwMoney, 0u);
    EXPECT_EQ(g_GameState.dwMoneyBackup, 500u);
}

} // namespace
