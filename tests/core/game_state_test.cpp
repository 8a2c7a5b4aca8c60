/*
 * Checks the saved game block: its starting contents, the new-game defaults, party order handling,
 * flag bounds, the two kinds of carry-over and the validation of indices. The tests work on the
 * global g_GameState directly, so many of them call InitGameState first to start from known values
 * and then change single fields before the call under test. g_GameStateSpare serves as a second
 * block, as the source of a clear-data carry-over or as a copy to spoil. Numbers written out in
 * the expectations pin the layout and the stored bit patterns, so a moved field or a changed
 * default shows up here.
 */
#include "state_fixture.h"
#include <cstring>

namespace {

// Reads four bytes by byte offset, so a check through it pins where a field lies and not only its
// value. memcpy keeps the read valid for an unaligned offset; the offset must leave four bytes
// inside the block.
DWORD U32(const SGameState& gs, size_t off) {
    DWORD v;
    memcpy(&v, reinterpret_cast<const BYTE*>(&gs) + off, 4);
    return v;
}

using GameState = StateTest;

// InitGameState is not called here, so the checks see the four blocks before a new game fills
// them. An empty script store has count 0 and 0xFFFF in its entries, which differs from plain
// zeroed memory.
TEST_F(GameState, BlocksStartWithEmptyScriptStores) {
    for (SGameState* gs : {&g_GameState, &g_GameStateView, &g_GameStateBattle, &g_GameStateSpare}) {
        EXPECT_EQ(gs->chr[127].task[3].retScript.byCount, 0);
        EXPECT_EQ(gs->chr[5].task[2].retOffset.awEntry[3], 0xFFFF);
        EXPECT_EQ(gs->eventTask.retScript.awEntry[0], 0xFFFF);
        EXPECT_EQ(gs->camera.fZoom, 0.0f);
    }
}

TEST_F(GameState, NewGame) {
    InitGameState();
    const SGameState& gs = g_GameState;
    // one party member, character 0
    EXPECT_EQ(U32(gs, 0x1F42C), 0u);
    // Slots 1 to 7 have no member: the order holds 255, and the character and actor records carry
    // their free marks, 0x8000 and 0x80. The two records use different bits, so one cannot be
    // tested with the other's mask.
    for (int i = 1; i < 8; ++i) {
        EXPECT_EQ(gs.adwPartyOrder[i], 255u);
        EXPECT_EQ(gs.chr[i].wFlags, 0x8000);
        EXPECT_EQ(gs.actor[i].wFlags, 0x80);
    }
    EXPECT_EQ(gs.chr[0].wFlags, 0x4020);
    EXPECT_EQ(gs.chr[8].wFlags, 0x8000);
    EXPECT_EQ(gs.chr[100].wRideObject, 0xFFFF);
    EXPECT_EQ(gs.chr[100].by1ED, 255);
    EXPECT_EQ(gs.actor[100].wFlags, 0x80);
    // Only the two bits of the mask are compared; other bits in this word may change without
    // failing the test.
    EXPECT_EQ(U32(gs, 0x24) & 0x8001u, 0x8001u);
    EXPECT_EQ(U32(gs, 0x2534C), 0u); // money
    EXPECT_TRUE(IsScenarioFlagSet(4097));
    // 4097 is byte 512, bit 1, so the byte must be exactly 2. Comparing the whole byte also shows
    // that none of its seven neighbours is set.
    EXPECT_EQ(gs.abyScenarioFlags[4097 / 8], 1 << (4097 % 8));

    // the leader's records as SetupPartyActors leaves them
    const SActorRecord& a = gs.actor[0];
    EXPECT_EQ(a.wFlags, 0x4101);
    EXPECT_EQ(a.vPos[0], 1.0f);
    EXPECT_EQ(a.vPos[2], 1.0f);
    EXPECT_EQ(a.fDirection, 180.0f);
    EXPECT_EQ(a.vAngle[1], 20.0f);
    EXPECT_EQ(a.wChrId, 0);
    EXPECT_EQ(a.byOrder, 32);
    EXPECT_EQ(a.fHeight, 0.85f);
    EXPECT_EQ(a.abyColorB[7], 0xB0);
    EXPECT_EQ(gs.chr[0].fDirection, 180.0f);
    // The player pointer and the lookup must both lead to the live block's first actor, not to a
    // copy in one of the other blocks.
    EXPECT_EQ(g_pPlayerActor, &g_GameState.actor[0]);
    EXPECT_EQ(GetChrActor(0), &g_GameState.actor[0]);
    EXPECT_EQ(gs.chr[0].dwActorRef, ActorRefImage(0));

    // defaults of the other areas
    EXPECT_EQ(gs.awEquip[31][0], 1000);
    EXPECT_EQ(gs.orbment[17][6].wLevel, 1);
    EXPECT_EQ(gs.awSCraftSel[0], 230);
    EXPECT_EQ(gs.awSCraftSel[8], 270);
    EXPECT_EQ(gs.awSCraftSel[9], 0);
    // The first two entries differ from the rest of the checked ones: 0 and 1 map to 30 and 31,
    // while 2 and 31 map to themselves.
    EXPECT_EQ(gs.awNameIndex[0], 30);
    EXPECT_EQ(gs.awNameIndex[1], 31);
    EXPECT_EQ(gs.awNameIndex[2], 2);
    EXPECT_EQ(gs.awNameIndex[31], 31);
    EXPECT_EQ(gs.abyFormation[0], 2);
    EXPECT_EQ(gs.abyFormation[25], 1);
    EXPECT_EQ(gs.abyChrByte[31], 0xFF);
    EXPECT_EQ(gs.anNotebookSel[0], -1);
    EXPECT_EQ(gs.anNotebookSel[3], 0);
    EXPECT_EQ(gs.awPartner[7], 255);
    EXPECT_EQ(gs.fog.dwColor, 0xFFFFFFFFu);
    EXPECT_EQ(gs.fog.fEnd, 120.0f);
    EXPECT_EQ(gs.camera.vEyeOffset[1], 9.5f);
    EXPECT_EQ(gs.camera.fZoom, 2.8f);
    EXPECT_EQ(gs.camera.fFov, 0.2617994f);
    EXPECT_EQ(g_nAutoSaveSlot, 0);
}

TEST_F(GameState, SetupPartyActorsFollowsTheOrder) {
    InitGameState();
    // Values other than the new-game 1.0 and 180 make it visible that the other members take their
    // position and direction from the leader's actor.
    g_GameState.actor[0].vPos[0] = 5.0f;
    g_GameState.actor[0].fDirection = 90.0f;
    // The gap at index 2 is deliberate input: SetupPartyActors leaves that slot free and still
    // fills slot 3 with character 12, without moving it up.
    DWORD order[8] = {3, 7, 255, 12, 255, 255, 255, 255};
    memcpy(g_GameState.adwPartyOrder, order, sizeof(order));
    SetupPartyActors();
    const SGameState& gs = g_GameState;
    EXPECT_EQ(gs.actor[1].wChrId, 7);
    EXPECT_EQ(gs.actor[1].fHeight, 1.02f);
    EXPECT_EQ(gs.actor[1].byOrder, 31);
    EXPECT_EQ(gs.actor[1].wChip, 2);
    EXPECT_EQ(gs.actor[1].dwChrIndex, 1u);
    EXPECT_EQ(gs.actor[1].vPos[0], 5.0f);
    EXPECT_EQ(gs.chr[1].fDirection, 90.0f);
    EXPECT_EQ(gs.chr[2].wFlags, 0x8000);
    EXPECT_EQ(gs.actor[2].wFlags, 0x80);
    EXPECT_EQ(gs.chr[3].wFlags, 0x4020);
    EXPECT_EQ(gs.actor[3].fHeight, 0.85f);
    // The argument is a slot, not a character id. Id 3 stands in slot 0 here, yet 3 gives
    // actor[3], which belongs to character 12; the empty slot 2 gives null.
    EXPECT_EQ(GetChrActor(3), &g_GameState.actor[3]);
    EXPECT_EQ(GetChrActor(2), nullptr);
}

// In these cases ids up to 14 move to the front in their old order, and 15 and above, 255
// included, follow in theirs. In the second row 14, 0 and 2 come first, then 255, 15 and the
// remaining 255s, so a gap among the later ids is kept.
TEST_F(GameState, SortPartyOrder) {
    struct {
        DWORD in[8], out[8];
    } cases[] = {
        {{16, 3, 255, 1, 20, 255, 255, 255}, {3, 1, 16, 255, 20, 255, 255, 255}},
        {{255, 14, 15, 0, 255, 255, 255, 2}, {14, 0, 2, 255, 15, 255, 255, 255}},
        {{0, 1, 2, 3, 255, 255, 255, 255}, {0, 1, 2, 3, 255, 255, 255, 255}},
    };
    for (const auto& c : cases) {
        memcpy(g_GameState.adwPartyOrder, c.in, sizeof(c.in));
        SortPartyOrder();
        EXPECT_EQ(0, memcmp(g_GameState.adwPartyOrder, c.out, sizeof(c.out)));
    }
}

TEST_F(GameState, RemovePartyMemberClosesTheGap) {
    DWORD order[8] = {4, 2, 9, 255, 255, 255, 255, 255};
    memcpy(g_GameState.adwPartyOrder, order, sizeof(order));
    // One partner entry names the member to be removed and one names a member who stays. Only the
    // first may turn into 255, while the order moves up and is filled with 255 at its end.
    g_GameState.awPartner[3] = 4;
    g_GameState.awPartner[5] = 2;
    RemovePartyMember(4);
    DWORD expect[8] = {2, 9, 255, 255, 255, 255, 255, 255};
    EXPECT_EQ(0, memcmp(g_GameState.adwPartyOrder, expect, sizeof(expect)));
    EXPECT_EQ(g_GameState.awPartner[3], 255);
    EXPECT_EQ(g_GameState.awPartner[5], 2);
}

TEST_F(GameState, FlagsStayInsideTheirAreas) {
    SetScenarioFlag(0);
    SetScenarioFlag(12543);
    EXPECT_TRUE(IsScenarioFlagSet(0));
    // 12543 is byte 1567, bit 7, the last flag in range, hence 0x80.
    EXPECT_EQ(g_GameState.abyScenarioFlags[1567], 0x80);
    ResetScenarioFlag(0);
    EXPECT_FALSE(IsScenarioFlagSet(0));
    // A copy of the whole block is compared afterwards, so a refused number that wrote into a
    // neighbouring field would be found wherever it landed.
    SGameState before = g_GameState;
    SetScenarioFlag(12544); // would be the camera record's first byte
    SetScenarioFlag(65535);
    SetRecipeLearned(320); // would be past the recipe bytes
    EXPECT_EQ(0, memcmp(&before, &g_GameState, sizeof(before)));
    SetRecipeLearned(59);
    // 59 is 7 * 8 + 3, so byte 7 gets bit 3, which is 0x08.
    EXPECT_EQ(g_GameState.abyRecipe[7], 0x08);
    EXPECT_TRUE(IsRecipeLearned(59));
}

TEST_F(GameState, CarryOverFromPreviousGame) {
    InitGameState();
    SEbrGameState& ebr = g_EbrGameState;
    // Levels on both sides of the range 35 to 40: 50 and 41 come down to 40, 12, 34 and 0 go up to
    // 35, and those inside stay. Each character's experience is a different number, so mixed-up
    // records would show.
    const WORD levels[8] = {50, 12, 38, 35, 40, 41, 34, 0};
    for (int c = 0; c < 8; ++c) {
        ebr.status[c].wLevel = levels[c];
        ebr.status[c].dwExp = 100000 + c;
    }
    memset(ebr.abyScenarioFlags, 0xA5, sizeof(ebr.abyScenarioFlags));
    // Item 520 stands in two entries with counts 7 and 1. Each entry counts once whatever its
    // count, giving 2, and item 100 is not among those taken over.
    ebr.items[0] = {520, 7};
    ebr.items[1] = {100, 5};
    ebr.items[2] = {860, 1};
    ebr.items[3] = {520, 1};
    memset(ebr.quests, 0x3C, sizeof(ebr.quests));
    ebr.awRecordCounter[4] = 4321;
    ebr.dwGuild0 = 11;
    ebr.dwGuild2 = 33;
    // Only guild values 0 and 2 have a source in the previous game; the current block's value 1
    // must survive between them.
    g_GameState.adwGuild[1] = 22;
    SetScenarioFlag(4400); // past the 4,352 flags taken over
    // These belong to the current game before the carry-over, and neither may remain in the live
    // block afterwards.
    g_GameState.items[0] = {200, 3};
    g_GameState.dwMoney = 500;

    CarryOverPrepare();
    CarryOverFromEbr();
    const SGameState& gs = g_GameState;
    const WORD expectLevel[8] = {40, 35, 38, 35, 40, 40, 35, 35};
    for (int c = 0; c < 8; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(gs.status[c].wLevel, expectLevel[c]);
        // Experience is kept only where the level was not changed. A clamped level gets that
        // level's own value: character 0 goes from 50 to 40 and receives GetLevelExp(40) instead
        // of 100000.
        DWORD exp = expectLevel[c] == levels[c] ? 100000u + c : GetLevelExp(expectLevel[c]);
        EXPECT_EQ(gs.status[c].dwExp, exp);
    }
    // 4,352 flags are 544 bytes, so 543 is the last byte copied. Flag 4400 lies in byte 550 and
    // keeps its own value.
    EXPECT_EQ(gs.abyScenarioFlags[543], 0xA5);
    EXPECT_TRUE(IsScenarioFlagSet(4400));
    EXPECT_EQ(gs.quests[99].w10, 0x3C3C);
    EXPECT_EQ(gs.quests[100].w10, 0); // the senior quests are not the previous game's
    EXPECT_EQ(gs.awRecordCounter[4], 4321);
    EXPECT_EQ(gs.adwGuild[0], 11u);
    EXPECT_EQ(gs.adwGuild[1], 22u);
    EXPECT_EQ(gs.adwGuild[2], 33u);
    // only items 520 and 860, one per entry, end in the backup; the live counts are cleared
    int n520 = 0, n860 = 0, others = 0;
    // Counts are added up by item instead of being looked for at fixed places, so the test does
    // not depend on the order in the backup.
    for (const SItemEntry& e : gs.itemsBackup) {
        if (e.wItem == 520)
            n520 += e.wCount;
        else if (e.wItem == 860)
            n860 += e.wCount;
        else
            others += e.wCount;
    }
    EXPECT_EQ(n520, std::min<int>(2, GetItemData(520)->maxCount)); // one per entry, up to the cap
    EXPECT_EQ(n860, 1);
    EXPECT_EQ(others, 0);
    for (const SItemEntry& e : gs.items)
        EXPECT_EQ(e.wCount, 0);
    EXPECT_EQ(gs.dwMoney, 0u);
}

TEST_F(GameState, CarryOverFromClearData) {
    for (bool bonus : {false, true}) {
        SCOPED_TRACE(bonus);
        // Each round starts from a new game, so flags set in the first round cannot satisfy the
        // second.
        InitGameState();
        SGameState& src = g_GameStateSpare;
        memset(&src, 0, sizeof(src));
        src.dwMoney = 12345;
        src.dwMedals = 678;
        src.adwSepith[6] = 99;
        src.abyRecipe[39] = 0x81;
        src.fish[29].wLargest = 55;
        src.dwMapFileId = 0x210005; // not taken over
        // Flag 8883 follows the source: byte 1110, bit 3, set only in the second round. Flag 8878
        // must come out set in both rounds although the zeroed source never has it.
        if (bonus) src.abyScenarioFlags[8883 / 8] |= 1 << (8883 % 8);
        CarryOverFromClearData(&g_GameState, &src);
        EXPECT_EQ(g_GameState.dwMoney, 12345u);
        EXPECT_EQ(g_GameState.dwMedals, 678u);
        EXPECT_EQ(g_GameState.adwSepith[6], 99u);
        EXPECT_EQ(g_GameState.abyRecipe[39], 0x81);
        EXPECT_EQ(g_GameState.fish[29].wLargest, 55);
        EXPECT_EQ(g_GameState.dwMapFileId, 0u);
        EXPECT_TRUE(IsScenarioFlagSet(8878));
        EXPECT_EQ(IsScenarioFlagSet(8883), bonus);
    }
}

TEST_F(GameState, ValidationRefusesOutOfRangeIndices) {
    InitGameState();
    g_GameState.dwMapFileId = 0x210002;
    // The unspoiled block has to pass first; otherwise each case below could be refused for a
    // reason that has nothing to do with its change.
    ASSERT_TRUE(ValidateGameState(g_GameState, nullptr, 0));
    // Each row breaks one field. The lambdas capture nothing, which lets them convert to the plain
    // function pointer. For the monsters, base 120 plus count 9 gives 129 and is refused, while
    // the 120 plus 8 tried at the end gives 128 and passes.
    struct {
        const char* what;
        void (*spoil)(SGameState&);
    } cases[] = {
        {"party id", [](SGameState& g) { g.adwPartyOrder[2] = 32; }},
        {"item id", [](SGameState& g) { g.items[10].wItem = 1024; }},
        {"backup item id", [](SGameState& g) { g.itemsBackup[1023].wItem = 0xFFFF; }},
        {"equipment", [](SGameState& g) { g.awEquip[3][4] = 2000; }},
        {"quartz", [](SGameState& g) { g.orbment[0][6].wQuartz = 5000; }},
        {"slot level", [](SGameState& g) { g.orbment[0][0].wLevel = 4; }},
        {"map archive", [](SGameState& g) { g.dwMapFileId = 0x3F0000; }},
        {"map entry", [](SGameState& g) { g.dwMapFileId = 0x210000 + 3200; }},
        {"monsters", [](SGameState& g) { g.byMonsterBase = 120, g.byMonsterCount = 9; }},
        {"actor index", [](SGameState& g) { g.actor[0].dwChrIndex = 128; }},
        {"task state", [](SGameState& g) { g.chr[127].task[3].byState = 28; }},
        {"task stack", [](SGameState& g) { g.chr[9].task[0].retOffset.byCount = 5; }},
        {"task script", [](SGameState& g) { g.eventTask.byScript = 8; }},
        {"task actor", [](SGameState& g) { g.chr[1].task[1].wActor = 128; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SGameState& g = g_GameStateSpare;
        // A fresh copy per case keeps exactly one fault in the block, so a refusal belongs to the
        // row named in the trace.
        g = g_GameState;
        c.spoil(g);
        char why[128] = "";
        EXPECT_FALSE(ValidateGameState(g, why, sizeof(why)));
        EXPECT_NE(why[0], 0);
    }
    // limits that are still fine
    SGameState& g = g_GameStateSpare;
    g = g_GameState;
    g.adwPartyOrder[1] = 31;
    g.items[0] = {1023, 99};
    g.byMonsterBase = 120;
    g.byMonsterCount = 8;
    g.actor[5].dwChrIndex = 999; // a free actor is not read
    // The task is cleared before its limits are set, so only the values written here are on trial.
    // Script 255 and actor 0xFFFF pass although 8 and 128 are refused above: they are accepted as
    // special values outside the normal range.
    g.chr[0].task[0] = {};
    g.chr[0].task[0].byState = 27;
    g.chr[0].task[0].byScript = 255;
    g.chr[0].task[0].wActor = 0xFFFF;
    EXPECT_TRUE(ValidateGameState(g, nullptr, 0));
}

} // namespace
