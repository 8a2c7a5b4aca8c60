/*
 * Checks the orbment rules against sample tables: slot levels and maximum EP, which quartz fits
 * where, the bonuses and cheaper arts it brings, the arts it unlocks and the recovery over time.
 * Most tests write slots, items and status straight into g_GameState, call one function and read
 * the state back. Results that the player sees or hears are compared through the recorded call
 * list, which is cleared between steps. Tests that need special item or slot values load or patch
 * the tables first.
 */
#include "core/frame_timer.h"
#include "item_fixture.h"

namespace {

using Orbment = ItemTest;

// Message texts start with this one control character, so each expected string is built with it in
// front.
const std::string kCode(1, ITEM_MSG_CODE);

TEST_F(Orbment, SlotLevelsAndEpMax) {
    RaiseOrbmentSlotLevel(0, 1);
    // Four raises would go past the top level, so this checks the stop at 3.
    for (int i = 0; i < 4; ++i)
        RaiseOrbmentSlotLevel(0, 2);
    EXPECT_EQ(GetOrbmentSlotLevel(0, 1), 2);
    EXPECT_EQ(GetOrbmentSlotLevel(0, 2), 3) << "at most 3";
    // The minimum only lifts a slot: 0 leaves level 1 alone, and 9 is cut to 3.
    SetOrbmentSlotLevelMin(0, 3, 0);
    EXPECT_EQ(GetOrbmentSlotLevel(0, 3), 1) << "never lowered";
    SetOrbmentSlotLevelMin(0, 3, 9);
    EXPECT_EQ(GetOrbmentSlotLevel(0, 3), 3);
    for (int s : {4, 5, 6})
        g_GameState.orbment[0][s].wLevel = 0;
    // Slots run from 0 to 6. Index 7 and -1 must be ignored without writing outside the array, and
    // reading slot 7 gives 0.
    RaiseOrbmentSlotLevel(0, 7);
    SetOrbmentSlotLevelMin(0, -1, 2);
    EXPECT_EQ(GetOrbmentSlotLevel(0, 7), 0);
    // levels 1, 2, 3, 3, 0, 0, 0 with 20, 30, 40 EP per level, each halved
    EXPECT_EQ(CalcChrMaxEP(0), 10 + 25 + 45 + 45);
    // The calculation also stores its result in the status. Level 1 gives 20 / 2 = 10, level 2
    // gives 10 + 15 = 25, level 3 gives 10 + 15 + 20 = 45, so the four open slots make 125.
    EXPECT_EQ(g_GameState.status[0].wEpMax, 125);
    EXPECT_EQ(CalcChrMaxEP(5), 0) << "a character with the empty SLTGET record";
    EXPECT_EQ(CalcChrMaxEP(20), 0) << "no SLTGET record";

    ASSERT_TRUE(SampleTables::Load({{TBL_SLTGET, "slots id=0 ep=21,21,21\n"}}));
    // Odd values show the rounding: 21 / 2 twice is 10 + 10 = 20, while halving the sum of 42
    // would give 21.
    g_GameState.orbment[0][0].wLevel = 2;
    EXPECT_EQ(CalcChrMaxEP(0), 20) << "each term is halved on its own";
}

TEST_F(Orbment, CheckQuartzSlotResults) {
    // Only slot 3 is raised, so 606 is refused in slot 1 and accepted here.
    g_GameState.orbment[0][3].wLevel = 2;
    g_GameState.orbment[0][5].wQuartz = 604; // family 5
    const struct {
        int chr, quartz, slot, result;
    } cases[] = {
        {0, 0, 9, QUARTZ_OK},              // taking out always fits
        {0, 600, 7, QUARTZ_BAD_SLOT},      //
        {0, 600, -1, QUARTZ_BAD_SLOT},     //
        {0, 300, 1, QUARTZ_BAD_SLOT},      // not a quartz
        {40, 600, 1, QUARTZ_BAD_SLOT},     // no such character
        {0, 606, 1, QUARTZ_LOW_LEVEL},     // needs level 2
        {0, 606, 3, QUARTZ_OK},            //
        {0, 601, 0, QUARTZ_WRONG_ELEMENT}, // slot 0 of character 0 takes fire only
        {0, 600, 0, QUARTZ_OK},            //
        {0, 604, 1, QUARTZ_SAME_FAMILY},   // another speed quartz sits in slot 5
        {0, 604, 5, QUARTZ_OK},            // its own slot does not count
        {0, 607, 1, QUARTZ_OK},            // family 0 never clashes
        {1, 602, 0, QUARTZ_OK},            // character 1's slot 0 takes water
    };
    // The first row shows that quartz 0 is accepted before the slot index is looked at: slot 9
    // does not exist, yet the result is QUARTZ_OK, while 600 in slot 7 is refused. An unknown
    // character or an item that is no quartz shares the bad slot result.
    for (const auto& c : cases)
        EXPECT_EQ(CheckQuartzSlot(c.chr, c.quartz, c.slot), c.result)
            << c.chr << " " << c.quartz << " in " << c.slot;
}

TEST_F(Orbment, SetQuartzThroughTheList) {
    g_GameState.items[0] = {600, 2};
    g_GameState.items[1] = {606, 1};
    EXPECT_FALSE(SetQuartz(0, 606, 1));
    EXPECT_EQ(Joined(),
              "sound 3\n" +
                  Message(kCode + "そのクオーツをはめるには、スロットのレベルが足りません。") +
                  "\n");
    EXPECT_EQ(Count(606), 1);

    Calls().clear();
    // Kept from before the quartz goes in, because SetQuartz recalculates the status and 600 adds
    // a tenth.
    const SHORT str = g_GameState.status[0].anStat[0];
    ASSERT_TRUE(SetQuartz(0, 600, 1));
    EXPECT_EQ(g_GameState.orbment[0][1].wQuartz, 600);
    EXPECT_EQ(Count(600), 1);
    EXPECT_EQ(Joined(), "sound 10\n");
    EXPECT_EQ(g_GameState.status[0].anStat[0], str + str / 10) << "the status is recalculated";

    Calls().clear();
    EXPECT_FALSE(SetQuartz(0, 600, 2));
    EXPECT_EQ(Joined(),
              "sound 3\n" + Message(kCode + "同系統のクオーツは、同時に装備できません。") + "\n");
    Calls().clear();
    EXPECT_FALSE(SetQuartz(1, 600, 0));
    EXPECT_EQ(Joined(),
              "sound 3\n" +
                  Message(kCode + "そのクオーツは、スロットの属性と合わないため装備できません。") +
                  "\n");

    // Quartz 0 empties the slot and puts the old quartz back in the list, so the count goes from 1
    // to 2.
    ASSERT_TRUE(SetQuartz(0, 0, 1)) << "taking it out";
    EXPECT_EQ(Count(600), 2);
    EXPECT_EQ(g_GameState.orbment[0][1].wQuartz, 0);

    // the quartz in the slot cannot go back: the new one returns
    g_GameState.orbment[0][4].wQuartz = 602;
    // A full stack of 99 leaves no room for the 602 coming out of slot 4. The exchange must then
    // be undone on both sides: the slot keeps 602 and the single 607 is back in the list.
    g_GameState.items[2] = {602, 99};
    g_GameState.items[3] = {607, 1};
    Calls().clear();
    EXPECT_FALSE(SetQuartz(0, 607, 4));
    EXPECT_EQ(g_GameState.orbment[0][4].wQuartz, 602);
    EXPECT_EQ(Count(607), 1);
    EXPECT_EQ(Joined(), "sound 3\n" +
                            Message(kCode + "装備しているクオーツをこれ以上持てないので、\n"
                                            "オーブメントからはずせません。") +
                            "\n");

    // a quartz the list does not hold is not set from nothing
    Calls().clear();
    EXPECT_FALSE(SetQuartz(0, 605, 6));
    EXPECT_EQ(g_GameState.orbment[0][6].wQuartz, 0);
    EXPECT_EQ(Joined(), "sound 3\n");
    EXPECT_FALSE(SetQuartz(0, 600, 7));
}

TEST_F(Orbment, BonusPercentagesRoundAwayFromZeroAtLeastOne) {
    ASSERT_TRUE(SampleTables::Load(
        {{TBL_ITEM, "item id=650 kind=18 str=5 def=-5 adf=2 agl=5 mov=-9 spd=10 rng=50 max=9\n"}}));
    SChrStatus st = {};
    for (SHORT& s : st.anStat)
        s = 10;
    // 10 % of 35 is 3.5 and adds 3, giving 38. Only a non-zero percentage whose result would be 0
    // is lifted to +1 or -1.
    st.anStat[7] = 35;
    st.wRng = 2;
    SChrStatus base = st;
    AddQuartzBonus(&st, 650, 0);
    EXPECT_EQ(st.anStat[0], 11) << "5 % of 10 rounds to 0 and becomes +1";
    EXPECT_EQ(st.anStat[1], 9) << "and -1 for a negative percentage";
    EXPECT_EQ(st.anStat[2], 10) << "a percentage of 0 adds nothing";
    // Index 3, like 5 and 6, takes a flat amount instead of a percentage: 10 + 2 = 12.
    EXPECT_EQ(st.anStat[3], 12);
    EXPECT_EQ(st.anStat[5], 15);
    EXPECT_EQ(st.anStat[6], 1) << "flat sums below 0 become 0";
    EXPECT_EQ(st.anStat[7], 38);
    EXPECT_EQ(st.wRng, 3);
    st = base;
    // Each bit in the mask leaves out one bonus. Strength, agility, range and movement keep their
    // base values, while the unmasked defence still falls to 9.
    AddQuartzBonus(&st, 650, QB_STR | QB_AGL | QB_RNG | QB_MOV);
    EXPECT_EQ(st.anStat[0], 10);
    EXPECT_EQ(st.anStat[5], 10);
    EXPECT_EQ(st.anStat[6], 10);
    EXPECT_EQ(st.wRng, 2);
    EXPECT_EQ(st.anStat[1], 9);
}

TEST_F(Orbment, StatusBonusesAndEpCosts) {
    SChrStatus& st = g_GameState.status[2];
    g_GameState.orbment[2][0].wQuartz = 602; // HP max +10 %
    g_GameState.orbment[2][1].wQuartz = 603; // EP max +10 %
    g_GameState.orbment[2][2].wQuartz = 604; // SPD +10 %
    // The source is a separate copy, so every expected bonus is worked out from values that the
    // call has not already raised.
    SChrStatus in = st, out;
    AddQuartzStatus(2, &out, &in);
    EXPECT_EQ(out.dwHpMax, in.dwHpMax + in.dwHpMax / 10);
    EXPECT_EQ(out.wEpMax, in.wEpMax + in.wEpMax / 10);
    EXPECT_EQ(out.anStat[7], in.anStat[7] + in.anStat[7] / 10);
    EXPECT_EQ(out.anStat[0], in.anStat[0]);

    EXPECT_EQ(CalcArtEpCost(2, 100), 100);
    g_GameState.orbment[2][3].wQuartz = 712;
    EXPECT_EQ(CalcArtEpCost(2, 100), 90);
    g_GameState.orbment[2][5].wQuartz = 714;
    // The second cut applies to what the first one left: 10 % of 90 is 9, not 10.
    EXPECT_EQ(CalcArtEpCost(2, 100), 81) << "100 - 10 - 9";
    // 10 % of 5 is below one point, so nothing comes off.
    EXPECT_EQ(CalcArtEpCost(2, 5), 5);
    EXPECT_EQ(CalcArtEpCost(2, 0), 1) << "at least 1";
    int slot = -1, member = -1;
    EXPECT_TRUE(HasQuartzEquipped(2, 714, &slot));
    EXPECT_EQ(slot, 5);
    EXPECT_TRUE(PartyHasQuartz(714, &member));
    EXPECT_EQ(member, 2);
    EXPECT_FALSE(PartyHasQuartz(730, nullptr));
    g_GameState.dwState |= GS_FLAG_IN_BATTLE;
    EXPECT_FALSE(HasQuartzEquipped(2, 714, nullptr)) << "in battle only the unit's copy counts";
    EXPECT_EQ(CalcArtEpCost(2, 100), 100);
}

TEST_F(Orbment, DamagedEpCutNeverMakesAnArtCheap) {
    // cuts of -32768 % on 712 and 714: the cost grows past any EP instead of wrapping round
    auto& item = SampleTables::Current()[TBL_ITEM];
    for (int id : {712, 714}) {
        // The table starts with one 16-bit offset per item id, so the entry at 2 * id leads to the
        // record, and the field's offset is added to that.
        const size_t at = ReadU16(item.data() + 2 * id) + offsetof(SItemData, epCut);
        // The low byte comes first: 00 80 is 0x8000, which is -32768 as a signed 16-bit value.
        item[at] = 0x00;
        item[at + 1] = 0x80;
    }
    ASSERT_TRUE(SampleTables::LoadImages());
    g_GameState.orbment[2][3].wQuartz = 712;
    g_GameState.orbment[2][5].wQuartz = 714;
    EXPECT_GT(CalcArtEpCost(2, 1000), 65535);
    // Subtracting a negative cut raises the cost about 328 times for each quartz. Starting from
    // 65535, two such steps reach some 7,000 million, more than 32 bits hold, so this case would
    // expose a wrapped result.
    EXPECT_GT(CalcArtEpCost(2, 65535), 65535);
}

TEST_F(Orbment, ArtsComeFromOneSlotLineAlone) {
    // character 1: lines {0, 1, 2, 3} and {0, 4, 5, 6}
    SOrbmentSlot* o = g_GameState.orbment[1];
    o[1].wQuartz = 602; // water 1, first line
    o[4].wQuartz = 724; // water 2, second line
    o[5] = {727, 0};    // water 3, but the slot is closed
    o[3].wQuartz = 605; // time 1
    o[6].wQuartz = 603; // space 1
    RebuildChrArts(1);
    // line 1: water 1, time 1; line 2: water 2, space 1
    const WORD expect[] = {12, 13, 18}; // sort keys 10, 11, 21
    ASSERT_EQ(CountChrArts(1), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(g_GameState.arts[1][i].wArt, expect[i]) << i;
    EXPECT_EQ(g_GameState.arts[1][0].byLearned, 1);

    o[5].wLevel = 1; // water 5 on line 2 now
    o[2].wQuartz = 714;
    RebuildChrArts(1);
    const WORD now[] = {12, 13, 14, 17, 18}; // 17 needs time and space: line 1 has both
    ASSERT_EQ(CountChrArts(1), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(g_GameState.arts[1][i].wArt, now[i]) << i;

    // A stray entry far behind the real list shows whether the rebuild clears everything or just
    // the part in use.
    g_GameState.arts[1][40] = {99, 1, 0};
    for (SOrbmentSlot& s : g_GameState.orbment[1])
        s.wQuartz = 0;
    RebuildChrArts(1);
    EXPECT_EQ(CountChrArts(1), 0);
    EXPECT_EQ(g_GameState.arts[1][40].wArt, 0) << "the whole list is cleared";
}

TEST_F(Orbment, TimedRecovery) {
    // Character 20 has no SLTGET record. It stands second so that the members after it prove the
    // loop carries on past it.
    SetParty({0, 20, 1, 2});
    g_GameState.orbment[0][2].wQuartz = 724;
    g_GameState.orbment[1][2].wQuartz = 730;
    g_GameState.orbment[2][2].wQuartz = 727;
    SChrStatus& a = g_GameState.status[0];
    SChrStatus& b = g_GameState.status[1];
    SChrStatus& c = g_GameState.status[2];
    a.dwHp = 10;
    b.wEp = 0;
    c.dwHp = 0;
    c.dwStatus = CHR_STATUS_DOWN;
    InitQuartzRecovery();
    // The countdown starts at 2,000, so the first step of 1,000 gives nothing and the second gives
    // 2 points.
    g_FrameTimer.m_fStepTime = 1000.0f;
    UpdateQuartzRecovery();
    EXPECT_EQ(a.dwHp, 10u);
    UpdateQuartzRecovery();
    EXPECT_EQ(a.dwHp, 12u);
    EXPECT_EQ(b.wEp, 2);
    EXPECT_EQ(c.dwHp, 0u) << "a member who is down gets nothing";
    // This leaves 1 on the new countdown, and the step of 1 below finishes it.
    g_FrameTimer.m_fStepTime = 1999.0f;
    UpdateQuartzRecovery();
    EXPECT_EQ(a.dwHp, 12u) << "the countdown started again at 2,000";
    g_FrameTimer.m_fStepTime = 1.0f;
    UpdateQuartzRecovery();
    EXPECT_EQ(a.dwHp, 14u);
    // The frame timer is global, so the step is put back to 0 for the tests that follow.
    g_FrameTimer.m_fStepTime = 0.0f;
}

} // namespace
