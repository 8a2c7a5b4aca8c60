/*
 * Checks how a new game takes over values from two kinds of save: one of the previous game, with
 * its own folder and layout, and a cleared save of this game. The fixture writes the files, and
 * the tests either call the conversion, page-reading and search functions directly or drive the
 * two load menus with scripted keys. Results are read from shared globals: the slot list window,
 * the preview state and the live game state. The files must be on disk before a search or a menu
 * runs.
 */
#include "menu_fixture.h"
#include "core/inventory.h"
#include "core/save_file.h"
#include "menu/carry_over.h"
#include "menu/save_menu.h"
#include <cstring>
#include <functional>

namespace {

class CarryOver : public MenuTest {
  protected:
    std::string EbrDir() const { return root + "/Quorel/KT4/"; }
    // A previous-game save: eligible (made after the last boss) unless told otherwise.
    static SEbrGameState& Ebr(bool eligible = true) {
        // One object serves every call and is cleared each time, so a second Ebr() call wipes what
        // an earlier reference still points at. Write or copy a save before calling again.
        static SEbrGameState s;
        std::memset(&s, 0, sizeof s);
        if (eligible) s.abyScenarioFlags[0xE5 - 0x18] |= 0x08;
        s.nChapter = 2;
        s.nTown = 1;
        // In milliseconds: 3600 + 120 + 3 seconds, which the slot list has to show as 1 h 2 min 3
        // s.
        s.dwPlayTime = 3723000;
        return s;
    }
    void WriteEbr(const char* name, const SEbrGameState& s) {
        // The file is the raw bytes of the struct, so its length is sizeof s and follows the
        // layout.
        WriteFile(EbrDir() + name, std::string(reinterpret_cast<const char*>(&s), sizeof s));
    }
    // A cleared save of this game written by the game's own writer.
    void WriteClearSave(const char* name, bool carry, DWORD money) {
        // The save is built in the live game state, which is reset afterwards so that money or
        // medals found later must have come from the file. A failed ASSERT leaves only this
        // helper, and the calling test goes on.
        InitGameState();
        g_GameState.dwMoney = money;
        g_GameState.dwMedals = 77;
        g_GameState.abyRecipe[3] = 0x5A;
        SetScenarioFlag(SCENARIO_FLAG_CLEAR_SAVE);
        if (carry) SetScenarioFlag(SCENARIO_FLAG_CLEAR_CARRY);
        ASSERT_TRUE(SaveFile(name));
        InitGameState();
    }
};

TEST_F(CarryOver, PreviewTakesChapterTownPartyLevelsAndThumbnailOnly) {
    SEbrGameState& s = Ebr();
    s.adwParty[0] = 3;
    s.adwParty[1] = 8; // above 7: empty
    s.adwParty[2] = 0;
    s.adwParty[3] = 0xFFFFFFFF;
    s.status[3].wLevel = 41;
    s.status[0].wLevel = 37;
    s.awThumbnail[0] = 0x1234;
    s.awThumbnail[THUMB_WIDTH * THUMB_HEIGHT - 1] = 0x4321;
    // Filled with non-zero bytes, so the zero money and state expected below prove that the
    // conversion clears the view itself.
    std::memset(&g_GameStateView, 0xEE, sizeof g_GameStateView);
    ConvertEbrPreview(&g_GameStateView, &s);
    const SGameState& v = g_GameStateView;
    int32_t chapter, town;
    std::memcpy(&chapter, v.aby2537C, 4);
    std::memcpy(&town, v.aby2537C + 4, 4);
    EXPECT_EQ(chapter, 2);
    EXPECT_EQ(town, 1);
    EXPECT_EQ(v.adwPartyOrder[0], 3u);
    EXPECT_EQ(v.adwPartyOrder[1], PARTY_EMPTY);
    EXPECT_EQ(v.adwPartyOrder[2], 0u);
    EXPECT_EQ(v.adwPartyOrder[3], PARTY_EMPTY);
    EXPECT_EQ(v.status[3].wLevel, 41);
    EXPECT_EQ(v.status[0].wLevel, 37);
    EXPECT_EQ(v.awThumbnail[0], 0x1234);
    EXPECT_EQ(v.awThumbnail[THUMB_WIDTH * THUMB_HEIGHT - 1], 0x4321);
    EXPECT_EQ(v.dwMoney, 0u) << "everything else is cleared";
    EXPECT_EQ(v.dwState, 0u);
}

TEST_F(CarryOver, PreviousGamePagesOfferOnlyEligibleAndSoundSaves) {
    WriteEbr("SVDAT001.SAV", Ebr());
    WriteEbr("SVDAT002.SAV", Ebr(false));
    SEbrGameState bad = Ebr();
    bad.nChapter = 5; // past the chapter table
    WriteEbr("SVDAT003.SAV", bad);
    WriteFile(EbrDir() + "SVDAT004.SAV", std::string(195775, 0));
    ReadEbrSlotPage(0);
    const CSaveSlotList& l = g_SaveListWindow;
    EXPECT_TRUE(l.m_aSlot[0].exists);
    EXPECT_EQ(l.m_anEnable[0], 1);
    EXPECT_STREQ(l.m_aSlot[0].chapterName, "第二章");
    EXPECT_EQ(l.m_aSlot[0].hours, 1);
    EXPECT_EQ(l.m_aSlot[0].minutes, 2);
    EXPECT_EQ(l.m_aSlot[0].seconds, 3);
    EXPECT_TRUE(l.m_aSlot[1].exists);
    EXPECT_EQ(l.m_anEnable[1], 0) << "made before the last boss";
    // The bad chapter and the file of zeros are on disk, hence present, but do not count as saves.
    // Slot 4 has no file and is not even present.
    for (int i : {2, 3}) {
        EXPECT_FALSE(l.m_aSlot[i].exists) << i;
        EXPECT_TRUE(l.m_aSlot[i].present) << i;
        EXPECT_EQ(l.m_anEnable[i], 0) << i;
    }
    EXPECT_FALSE(l.m_aSlot[4].present);
    EXPECT_EQ(l.m_nNewest, -1);
}

TEST_F(CarryOver, SearchStopsAtTheFirstEligibleSaveWithTheAutoPageLast) {
    int page = -1, slot = -1;
    // Has to come before the first WriteEbr, while the folder is still missing.
    EXPECT_FALSE(FindEbrClearSave(&page, &slot)) << "no folder of the previous game";
    WriteEbr("Auto0.sav", Ebr());
    WriteEbr("SVDAT025.SAV", Ebr(false));
    // File 27 has index 26, which at ten slots a page is page 2, slot 6. File 25 is passed over as
    // ineligible, and the eligible Auto0 must not win although it exists.
    WriteEbr("SVDAT027.SAV", Ebr());
    WriteEbr("SVDAT031.SAV", Ebr());
    ASSERT_TRUE(FindEbrClearSave(&page, &slot));
    EXPECT_EQ(page, 2);
    EXPECT_EQ(slot, 6);
}

TEST_F(CarryOver, NoPreviousGameSaveStartsWithoutAQuestion) {
    g_GameState.dwMoney = 900; // moved into the backup by the preparation
    Type({});
    EXPECT_TRUE(Ebr_LoadMenu(nullptr));
    EXPECT_FALSE(IsWindowOpen(&g_SystemWindow));
    EXPECT_EQ(g_GameState.dwMoney, 0u);
    EXPECT_EQ(g_GameState.dwMoneyBackup, 900u);
    EXPECT_EQ(typer.next, 0u);
}

TEST_F(CarryOver, PreviousGameSaveIsOfferedAndItsValuesArrive) {
    InitGameState();
    SEbrGameState& s = Ebr();
    // Level 38 is above the minimum of 35 and arrives unchanged; the 20 below is lifted to 35.
    s.status[0].wLevel = 38;
    s.status[0].dwExp = 123456;
    s.status[1].wLevel = 20;
    s.abyScenarioFlags[100] = 0x81;
    s.quests[12].wFlags = 0x30;
    s.dwGuild0 = 140; // junior BP total
    s.dwGuild2 = 5;   // junior rank
    s.awRecordCounter[2] = 17;
    // The only item filled in, at index 4; it is expected at index 0 of the backup, so positions
    // are not kept.
    s.items[4] = {520, 3};
    // Written before the Ebr(false) below clears s. File 13 is page 1, slot 2, and no typed key
    // changes the page, so the menu must open there by itself.
    WriteEbr("SVDAT013.SAV", s);
    WriteEbr("SVDAT012.SAV", Ebr(false)); // greyed: the cursor starts on the eligible one
    // Yes (up from "no"), then decide on the found slot.
    Type({KEY_UP, KEY_DECIDE, KEY_DECIDE});
    EXPECT_TRUE(Ebr_LoadMenu(nullptr));
    const SGameState& gs = g_GameState;
    EXPECT_EQ(gs.status[0].wLevel, 38);
    EXPECT_EQ(gs.status[0].dwExp, 123456u);
    EXPECT_EQ(gs.status[1].wLevel, 35) << "raised to the lowest level";
    EXPECT_EQ(gs.abyScenarioFlags[100], 0x81);
    EXPECT_EQ(gs.quests[12].wFlags, 0x30);
    EXPECT_EQ(gs.adwGuild[GUILD_JUNIOR_BP], 140u);
    EXPECT_EQ(gs.adwGuild[GUILD_JUNIOR_RANK], 5u);
    EXPECT_EQ(gs.awRecordCounter[2], 17);
    EXPECT_EQ(gs.itemsBackup[0].wItem, 520);
    EXPECT_FALSE(IsWindowOpen(&g_SaveListWindow));
    EXPECT_FALSE(IsWindowOpen(&g_SaveDetailWindow));
}

// A typer that runs an action once the first n keys have been typed.
class CActionTyper : public CKeyTyper {
  public:
    size_t after = 0;
    std::function<void()> action;
    // The base call goes first so that next and down are current. The action waits until no key is
    // held, and clearing it makes it run only once.
    void EndFrame() override {
        CKeyTyper::EndFrame();
        if (action && next >= after && !down) {
            action();
            action = nullptr;
        }
    }
};

TEST_F(CarryOver, ChosenSlotIsReadAgainNotThePreviewedFile) {
    WriteEbr("SVDAT001.SAV", Ebr());
    WriteEbr("SVDAT002.SAV", Ebr());
    InitGameState();
    // Yes, down to slot 1 (previewed while eligible); then its file turns ineligible before the
    // decide: the choice is refused and cancel takes nothing over.
    CActionTyper t;
    t.keys = {KEY_UP, KEY_DECIDE, KEY_DOWN, KEY_DECIDE, KEY_CANCEL};
    t.after = 3;
    t.action = [this] { WriteEbr("SVDAT002.SAV", Ebr(false)); };
    SetWindowRenderer(&t);
    // Both pointers must go back to the fixture's typer before the local t is destroyed. Only
    // EXPECT is used in between, so a failed check cannot skip that.
    Typer() = &t;
    EXPECT_TRUE(Ebr_LoadMenu(nullptr));
    SetWindowRenderer(&typer);
    Typer() = &typer;
    EXPECT_EQ(g_GameState.status[0].wLevel, 35) << "nothing taken over";
    // The final cancel was consumed too, so the menu kept running after the refusal.
    EXPECT_EQ(t.next, t.keys.size());
    int refusals = 0;
    for (int snd : Sounds())
        refusals += snd == SE_MENU_REFUSE;
    EXPECT_EQ(refusals, 1);
}

TEST_F(CarryOver, ClearSaveNeedsBothFlagsAndBringsItsMoney) {
    WriteClearSave("SVDAT001.SAV", false, 1111);
    int page, slot;
    EXPECT_FALSE(FindClearCarrySave(&page, &slot)) << "flag 8885 without 8878";
    Type({});
    EXPECT_TRUE(TalvGameClear_LoadMenu(nullptr));
    EXPECT_EQ(typer.next, 0u) << "no question";
    WriteClearSave("SVDAT005.SAV", true, 2222);
    ASSERT_TRUE(FindClearCarrySave(&page, &slot));
    EXPECT_EQ(page, 0);
    EXPECT_EQ(slot, 4);
    ReadClearSlotPage(0);
    EXPECT_EQ(g_SaveListWindow.m_anEnable[0], 0);
    EXPECT_EQ(g_SaveListWindow.m_anEnable[4], 1);
    EXPECT_EQ(g_SaveListWindow.m_anEnable[1], 0) << "an empty slot";
    // No key moves the cursor, so the list has to open on slot 4, past the greyed slot 0.
    Type({KEY_UP, KEY_DECIDE, KEY_DECIDE});
    EXPECT_TRUE(TalvGameClear_LoadMenu(nullptr));
    EXPECT_EQ(g_GameState.dwMoney, 2222u);
    EXPECT_EQ(g_GameState.dwMedals, 77u);
    EXPECT_EQ(g_GameState.abyRecipe[3], 0x5A);
    EXPECT_TRUE(IsScenarioFlagSet(SCENARIO_FLAG_CLEAR_CARRY));
    EXPECT_FALSE(IsScenarioFlagSet(SCENARIO_FLAG_CLEAR_SAVE));
}

} // namespace
