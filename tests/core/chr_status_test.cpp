/*
 * Tests the rules for a character's status block and for the arts and crafts kept beside it in
 * g_GameState. The fixture clears equipment and orbments to a neutral state, so a bonus seen in a
 * test comes from what that test put on. Expected values are mostly read from the same level table
 * the code uses, with the bonus or cap worked out next to them. Characters with level-table rows
 * are rebuilt from those rows, while one without them, such as 20, keeps its block in
 * InitChrStatus and RecalcChrStatus. Numbers outside the character range must be ignored without a
 * write.
 */
#include "core/chr_status.h"
#include "core/inventory.h"
#include "core/orbment.h"
#include "table_fixture.h"

namespace {

class ChrStatus : public TablesTest {
  protected:
    void SetUp() override {
        TablesTest::SetUp();
        for (int c = 0; c < MAX_CHR_ID; ++c) {
            g_GameState.awEquip[c][0] = ITEM_NO_WEAPON;
            // An empty slot at level 1, which the EP maximum counts as 10 points.
            for (SOrbmentSlot& s : g_GameState.orbment[c])
                s = {0, 1};
        }
    }
    // Level, stats and status flags stay zero, so a block made with HP 0 does not carry the down
    // bit.
    static SChrStatus Block(DWORD hp, DWORD hpMax, WORD ep, WORD epMax, WORD cp) {
        SChrStatus st = {};
        st.dwHp = hp;
        st.dwHpMax = hpMax;
        st.wEp = ep;
        st.wEpMax = epMax;
        st.wCp = cp;
        st.wCpMax = CHR_CP_MAX;
        return st;
    }
};

TEST_F(ChrStatus, PointsStayWithinTheirCaps) {
    enum Op { ADD_HP, ADD_EP, SUB_EP, ADD_CP, SUB_CP };
    // The large rows guard against wrap-around: 4000000000 + 4000000000 is 3705032704 in 32 bits,
    // below the maximum, so a cap applied after a plain sum would miss it. The EP row does the
    // same in 16 bits, where 65000 + 60000 gives 59464. Adding CP returns what was really gained
    // (190 + 30 capped at 200 gives 10), while the subtractions return what is left.
    const struct {
        Op op;
        DWORD start, max, n, after, result;
    } cases[] = {
        {ADD_HP, 900, 1000, 500, 1000, 0},
        {ADD_HP, 4000000000u, 4200000000u, 4000000000u, 4200000000u, 0},
        {ADD_EP, 95, 100, 10, 100, 0},
        {ADD_EP, 65000, 65535, 60000, 65535, 0},
        {SUB_EP, 10, 100, 20, 0, 0},
        {SUB_EP, 50, 100, 20, 30, 30},
        {ADD_CP, 190, 200, 30, 200, 10},
        {ADD_CP, 0, 200, 50, 50, 50},
        {SUB_CP, 50, 200, 20, 30, 30},
        {SUB_CP, 5, 200, 20, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "op " << c.op << " from " << c.start << " by " << c.n);
        SChrStatus st = {};
        st.dwHp = st.wEp = st.wCp = 0;
        DWORD got = 0, result = 0;
        switch (c.op) {
        case ADD_HP:
            st.dwHp = c.start, st.dwHpMax = c.max;
            ChrAddHP(&st, c.n);
            got = st.dwHp;
            break;
        case ADD_EP:
        case SUB_EP:
            st.wEp = WORD(c.start), st.wEpMax = WORD(c.max);
            if (c.op == ADD_EP)
                ChrAddEP(&st, WORD(c.n));
            else
                result = ChrSubEP(&st, WORD(c.n));
            got = st.wEp;
            break;
        case ADD_CP:
        case SUB_CP:
            st.wCp = WORD(c.start), st.wCpMax = WORD(c.max);
            result = c.op == ADD_CP ? ChrAddCP(&st, WORD(c.n)) : ChrSubCP(&st, WORD(c.n));
            got = st.wCp;
            break;
        }
        EXPECT_EQ(got, c.after);
        // Adding HP or EP has no result to compare, so the 0 in those rows is a filler.
        if (c.op == SUB_EP || c.op == ADD_CP || c.op == SUB_CP) {
            EXPECT_EQ(result, c.result);
        }
    }
}

TEST_F(ChrStatus, DamageDownAndRevival) {
    SChrStatus st = Block(100, 500, 0, 0, 0);
    EXPECT_TRUE(ChrStatusDamageHP(&st, 99));
    EXPECT_EQ(st.dwHp, 1u);
    // The return value says whether the character still stands. A hit equal to the remaining HP
    // brings it to 0 and sets the down state, after which healing and CP gains are refused and
    // revival is the way back.
    EXPECT_FALSE(ChrStatusDamageHP(&st, 1)) << "n equal to HP";
    EXPECT_EQ(st.dwHp, 0u);
    EXPECT_TRUE(IsChrDown(&st));
    EXPECT_FALSE(ChrStatusHealHP(&st, 100));
    EXPECT_FALSE(ChrStatusAddCPAlive(&st, 10));
    EXPECT_EQ(st.dwHp, 0u);
    EXPECT_EQ(st.wCp, 0);

    g_GameState.status[2] = st;
    // An extra flag beside the down state, to show that revival clears the whole status word.
    g_GameState.status[2].dwStatus |= 0x10;
    ReviveChrStatus(2);
    EXPECT_EQ(g_GameState.status[2].dwHp, 1u);
    EXPECT_EQ(g_GameState.status[2].dwStatus, 0u);
    // Revival goes by HP as well as by the down bit, so this block is also brought back with 1 HP.
    g_GameState.status[3] = Block(0, 500, 0, 0, 0); // HP 0 without the down bit
    ReviveChrStatus(3);
    EXPECT_EQ(g_GameState.status[3].dwHp, 1u);
    g_GameState.status[4] = Block(40, 500, 0, 0, 0);
    g_GameState.status[4].dwStatus = 0x10;
    ReviveChrStatus(4);
    EXPECT_EQ(g_GameState.status[4].dwHp, 40u) << "alive: unchanged";
    EXPECT_EQ(g_GameState.status[4].dwStatus, 0x10u);
    // One past and one below the character range. There is nothing to compare; the calls must
    // return without touching memory outside the table.
    ReviveChrStatus(32);
    ReviveChrStatus(-1);

    SChrStatus alive = Block(100, 500, 0, 0, 0);
    EXPECT_TRUE(ChrStatusHealHP(&alive, 1000));
    EXPECT_EQ(alive.dwHp, 500u);
    EXPECT_TRUE(ChrStatusAddCPAlive(&alive, 30));
    EXPECT_EQ(alive.wCp, 30);
}

TEST_F(ChrStatus, ExpRaisesTheLevelUpToTheCap) {
    SChrStatus st = {};
    st.wLevel = 40;
    // The total already stands at level 45 while the level says 40. Adding 0 shows that the level
    // is worked out from the total and can rise several steps in one call.
    st.dwExp = GetLevelExp(45);
    ChrAddExp(&st, 0);
    EXPECT_EQ(st.wLevel, 45);
    ChrAddExp(&st, 29999); // 95000 + 29999, one short of level 50
    EXPECT_EQ(st.wLevel, 49);
    ChrAddExp(&st, 1);
    EXPECT_EQ(st.wLevel, 50);

    st.wLevel = 60; // levels never fall
    ChrAddExp(&st, 10);
    EXPECT_EQ(st.wLevel, 60);

    // Ten points short of the cap, so most of the 65535 is dropped.
    st.dwExp = GetLevelExp(100) - 10;
    st.wLevel = 99;
    ChrAddExp(&st, 65535);
    EXPECT_EQ(st.dwExp, GetLevelExp(100)) << "EXP stops at the level-100 total";
    EXPECT_EQ(st.wLevel, 100) << "and that total is level 100";

    // Kept last because the checks above need GetLevelExp.
    SampleTables::Unload(); // without the EXP table nothing is lost
    st.dwExp = 1234;
    ChrAddExp(&st, 10);
    EXPECT_EQ(st.dwExp, 1234u);
}

TEST_F(ChrStatus, InitFromTheLevelTable) {
    InitChrStatus(0, 35, true);
    // A reference, so the checks further down see the block as each later call leaves it.
    const SChrStatus& st = g_GameState.status[0];
    const SStatusRow* row = GetStatusData(0, 35);
    EXPECT_EQ(st.wLevel, 35);
    EXPECT_EQ(st.wChrNo, 0);
    EXPECT_EQ(st.dwExp, GetLevelExp(35));
    EXPECT_EQ(st.dwHpMax, row->v[1]);
    EXPECT_EQ(st.dwHp, st.dwHpMax);
    // In a table row v[1] is HP max, v[2] EP max and v[3] to v[10] the eight stats.
    EXPECT_EQ(st.anStat[0], row->v[3]);
    EXPECT_EQ(st.anStat[7], row->v[10]);
    EXPECT_EQ(st.wCpMax, 200);
    EXPECT_EQ(st.wEpMax, 7 * (20 / 2)) << "EP max from seven level-1 slots, not the table's";
    EXPECT_EQ(st.wEp, st.wEpMax);

    InitChrStatus(0, 50, false);
    EXPECT_EQ(st.wLevel, 50);
    EXPECT_EQ(st.dwHpMax, GetStatusData(0, 50)->v[1]);
    // The maximum moves to level 50 while current HP stays at the level 35 value.
    EXPECT_EQ(st.dwHp, GetStatusData(0, 35)->v[1]) << "no refill";

    // a lower level keeps level and stats and only recomputes EP max
    SChrStatus before = st;
    // A slot's EP adds up over its levels: level 3 gives 10 + 15 + 20 = 45, and with six slots at
    // 10 the maximum becomes 105.
    g_GameState.orbment[0][0].wLevel = 3;
    InitChrStatus(0, 40, false);
    EXPECT_EQ(st.wLevel, 50);
    EXPECT_EQ(st.dwExp, before.dwExp);
    EXPECT_EQ(st.dwHpMax, before.dwHpMax);
    EXPECT_EQ(st.anStat[0], before.anStat[0]);
    EXPECT_EQ(st.wEpMax, 6 * 10 + (10 + 15 + 20));

    SChrStatus guest = g_GameState.status[20];
    InitChrStatus(20, 50, true); // no level-table rows
    InitChrStatus(CHR_NONE, 50, true);
    EXPECT_EQ(0, std::memcmp(&guest, &g_GameState.status[20], sizeof guest));
}

TEST_F(ChrStatus, LevelStatusOfTheTable) {
    SChrStatus in = Block(1, 2, 3, 4, 5);
    in.wLevel = 60;
    in.dwExp = 123456;
    in.w44 = 0x4444;
    in.dwStatus = CHR_STATUS_DOWN | 2;
    in.wRng = 9;
    in.wChrNo = 1;
    // Left uninitialised on purpose of the comparison below: the call has to fill the whole block,
    // not just the fields it takes from the row.
    SChrStatus out;
    SetLevelStatus(&out, 1, &in);
    const SStatusRow* row = GetStatusData(1, 60);
    EXPECT_EQ(out.wLevel, 60);
    EXPECT_EQ(out.dwHp, row->v[1]);
    EXPECT_EQ(out.dwHpMax, row->v[1]);
    EXPECT_EQ(out.wEp, row->v[2]);
    EXPECT_EQ(out.wCp, 0);
    EXPECT_EQ(out.dwExp, 123456u);
    EXPECT_EQ(out.anStat[2], row->v[5]);
    EXPECT_EQ(out.w44, 0x4444);
    EXPECT_EQ(out.dwStatus, in.dwStatus);
    EXPECT_EQ(out.wRng, 0);
    EXPECT_EQ(out.wChrNo, 0);
    // Source and target are the same block, so EXP, flags and w44 must be read before the target
    // is cleared. CP, wRng and wChrNo are not carried over.
    SetLevelStatus(&in, 1, &in); // in place
    EXPECT_EQ(0, std::memcmp(&in, &out, sizeof in));
    SetLevelStatus(&out, 20, &in);
    SChrStatus zero = {};
    EXPECT_EQ(0, std::memcmp(&out, &zero, sizeof out)) << "no row: all zero";
}

TEST_F(ChrStatus, RecalcAddsEquipmentAndQuartzOnce) {
    InitChrStatus(0, 35, true);
    const SStatusRow* row = GetStatusData(0, 35);
    g_GameState.awEquip[0][0] = 1;           // STR +20
    g_GameState.awEquip[0][1] = 100;         // DEF +15
    g_GameState.orbment[0][1].wQuartz = 600; // STR +10 %
    g_GameState.orbment[0][2].wQuartz = 602; // HP max +10 %
    // The second pass must give the same numbers, because a recalculation starts from the table
    // row and not from the previous result.
    for (int pass = 0; pass < 2; ++pass) {
        RecalcChrStatus(0);
        const SChrStatus& st = g_GameState.status[0];
        // Equipment is added before the percentage: a base of 100 gives 120 and then 132, not 130.
        EXPECT_EQ(st.anStat[0], (row->v[3] + 20) + (row->v[3] + 20) / 10);
        EXPECT_EQ(st.anStat[1], row->v[4] + 15);
        EXPECT_EQ(st.dwHpMax, row->v[1] + row->v[1] / 10u);
        EXPECT_LE(st.dwHp, st.dwHpMax);
    }
    // a character without level-table rows keeps its block: no bonus piles up
    SChrStatus& guest = g_GameState.status[20];
    guest.anStat[0] = 50;
    // Worn equipment that would add STR. With no row to start from, adding it would raise the stat
    // again on each call, so the block is left alone.
    g_GameState.awEquip[20][0] = 1;
    RecalcChrStatus(20);
    RecalcChrStatus(20);
    EXPECT_EQ(guest.anStat[0], 50);
}

TEST_F(ChrStatus, BattleCopyCarriesTheBonuses) {
    InitChrStatus(1, 40, true);
    SChrStatus& st = g_GameState.status[1];
    // Set to non-zero so that the check for 0 in the battle copy means something.
    st.w2 = st.w18 = st.w42 = st.w58 = 7;
    g_GameState.awEquip[1][0] = 2;           // STR +12, ATS +10
    g_GameState.orbment[1][0].wQuartz = 603; // EP max +10 %
    SChrStatus in = st, out;
    BuildBattleStatus(1, &out, &st);
    EXPECT_EQ(0, std::memcmp(&in, &st, sizeof in)) << "the block itself is untouched";
    EXPECT_EQ(out.anStat[0], in.anStat[0] + 12);
    EXPECT_EQ(out.anStat[2], in.anStat[2] + 10);
    EXPECT_EQ(out.wEpMax, in.wEpMax + in.wEpMax / 10);
    EXPECT_EQ(out.w2 | out.w18 | out.w42 | out.w58 | out.wChrNo, 0);
    EXPECT_EQ(out.dwHp, in.dwHp);
}

TEST_F(ChrStatus, ElementBits) {
    // Elements 1 to 4 map to 1 << (e - 1); 0 and the numbers above 4 have no bit.
    const int expect[] = {0, 1, 2, 4, 8, 0, 0};
    for (int e = 0; e < 7; ++e)
        EXPECT_EQ(GetElementBit(e), expect[e]) << e;
    EXPECT_EQ(GetEquipElementBits(0), 0) << "no battle unit";
}

TEST_F(ChrStatus, ArtsListAndOrder) {
    // Seven adds with 12 given twice leave six entries. 999 has no art record but is still stored,
    // and sorting puts it at the end.
    for (WORD a : {12, 15, 11, 999, 19, 16, 12})
        AddChrArt(0, a);
    EXPECT_EQ(CountChrArts(0), 6) << "no duplicates";
    SortChrArts(0);
    const WORD order[] = {11, 15, 16, 12, 19, 999}; // sort keys 1, 2, 3, 10, 13; no record last
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(g_GameState.arts[0][i].wArt, order[i]) << i;
    EXPECT_EQ(g_GameState.arts[0][0].byLearned, 1);
    ClearChrArts(0);
    EXPECT_EQ(CountChrArts(0), 0);
    // Five more than fit: entry 79 holds art 80, and 81 to 85 are dropped.
    for (int a = 1; a <= 85; ++a)
        AddChrArt(1, WORD(a));
    EXPECT_EQ(CountChrArts(1), MAX_CHR_ARTS);
    EXPECT_EQ(g_GameState.arts[1][79].wArt, 80);
    AddChrArt(40, 1); // no such character
}

TEST_F(ChrStatus, CraftIdsFoldOntoTheirBase) {
    // A stronger version lies 5, 3 or 1 above its base depending on the craft, and the character
    // matters: 271 folds to 270 for character 8 but stays 271 for character 7. Ids that are no
    // stronger version come back unchanged.
    const struct {
        int chr;
        WORD id, base;
    } cases[] = {
        {0, 157, 152}, {0, 152, 152}, {1, 165, 160},  {1, 164, 164}, {0, 175, 170},
        {8, 315, 310}, {8, 314, 314}, {13, 369, 364}, {0, 233, 230}, {1, 238, 235},
        {1, 237, 237}, {7, 268, 265}, {8, 271, 270},  {9, 273, 272}, {9, 272, 272},
        {7, 271, 271}, {0, 140, 140}, {0, 230, 230},  {3, 282, 282},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FoldCraftId(c.chr, c.id), c.base) << c.chr << " " << c.id;
}

TEST_F(ChrStatus, CraftsReplaceTheirBaseAndGrades) {
    EXPECT_TRUE(AddChrCraft(0, 152));
    SCraftEntry* e = FindChrCraft(0, 152);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->byLevel, 1);
    EXPECT_EQ(e->byCost, 40);
    EXPECT_TRUE(AddChrCraft(0, 157));
    EXPECT_EQ(FindChrCraft(0, 152), nullptr);
    EXPECT_EQ(FindChrCraft(0, 157), e) << "the stronger version takes its base's entry";
    EXPECT_FALSE(AddChrCraft(0, 152)) << "the base of a known stronger version";
    EXPECT_EQ(GetChrCraftLevel(0, 152), 1);
    EXPECT_EQ(GetChrCraftLevel(0, 150), 0);

    // 140, 141 and 142 are grades of one craft. A higher grade replaces the lower one, and adding
    // a lower one is refused.
    EXPECT_TRUE(AddChrCraft(0, 141));
    EXPECT_FALSE(AddChrCraft(0, 140)) << "a lower grade keeps the higher";
    EXPECT_EQ(FindChrCraft(0, 141)->byCost, 20);
    EXPECT_TRUE(AddChrCraft(0, 142));
    EXPECT_EQ(FindChrCraft(0, 141), nullptr);
    EXPECT_NE(FindChrCraft(0, 142), nullptr);
    EXPECT_FALSE(AddChrGradedCraft(0, 150));

    for (WORD id = 300; id < 320; ++id)
        AddChrCraft(2, id);
    // Id 0 marks a free entry, so looking it up finds the next free place, or null once the list
    // is full.
    EXPECT_EQ(FindChrCraft(2, 0), nullptr) << "ten entries, all used";
    EXPECT_FALSE(AddChrCraft(2, 170));
}

TEST_F(ChrStatus, SCraftsAndTheSelection) {
    g_GameState.awSCraftSel[0] = 230;
    // 230 is an S-craft, so AddChrCraft files it in that list instead of among the ordinary
    // crafts.
    EXPECT_TRUE(AddChrCraft(0, 230));
    EXPECT_TRUE(HasChrSCraft(0, 230));
    EXPECT_EQ(GetChrCraftLevel(0, 230), 1) << "an S-craft counts as level 1";
    // 233 folds to 230, so it takes over that entry, and a selection pointing at 230 must move
    // along or it would name a craft no longer in the list.
    AddChrSCraft(0, 233);
    EXPECT_EQ(g_GameState.awSCraft[0][0], 233);
    EXPECT_EQ(g_GameState.awSCraft[0][1], 0);
    EXPECT_EQ(g_GameState.awSCraftSel[0], 233) << "the selection follows";
    EXPECT_TRUE(HasChrSCraft(0, 230)) << "found through the folded id";
    EXPECT_EQ(FindChrSCraft(0, 0), &g_GameState.awSCraft[0][1]);
    // 233 already holds one of the five entries, so 231, 232, 260 and 261 fill the rest and 262
    // finds no place.
    for (WORD id : {231, 232, 260, 261, 262})
        AddChrSCraft(0, id);
    EXPECT_FALSE(HasChrSCraft(0, 262)) << "five entries";
}

} // namespace
