// The enemy AI on small fixture boards with a fixed seed: use conditions, target kinds and
// selection modes (the choice and the random draws it took), each AI type's decision and the
// monster algorithms' stages, clones and teleport.
#include "battle/action_state.h"
#include "battle/enemy_ai.h"
#include "battle/target_cursor.h"
#include "battle/monster_algo.h"
#include "grid_fixture.h"

namespace {

// Exercises the enemy decision code from single rules up to whole turns. Each test places units in
// the shared ChrWork slots, fills one or more use entries, calls a condition check, a target
// selection, ThinkEnemy or a monster algorithm, and reads the result back from the acting unit.
// The random seed is global too, so the tests rewind it to kSeed before a call and then count how
// far it moved. Slots keep their changes within a test, which is why loops reset the units and why
// a unit is put back to idle before it thinks again.
constexpr DWORD kSeed = 1;

// How many draws of the game's generator lie between two seeds (-1: more than 10,000).
int Draws(DWORD from, DWORD to) {
    // The comparison comes before the step, so equal seeds give 0. The step is the generator's own
    // recurrence, wrapping at 32 bits, and the bound keeps an unrelated seed from looping for a
    // very long time.
    for (int n = 0; n <= 10000; ++n) {
        if (from == to) return n;
        from = from * 22695477u + 1u;
    }
    return -1;
}

// The value of the n-th draw of RandomN(m) from a seed.
int NthRandomN(DWORD seed, int n, WORD m) {
    // Saving and restoring the seed lets this be called inside an EXPECT_EQ beside the code under
    // test: the two arguments may be evaluated in either order, and neither order disturbs the
    // other's draws.
    const DWORD saved = g_dwRandomSeed;
    SetRandomSeed(seed);
    int v = 0;
    // n counts from zero, so n = 0 still draws once and returns the first value.
    for (int i = 0; i <= n; ++i)
        v = RandomN(m);
    SetRandomSeed(saved);
    return v;
}

// Fixture that adds builders for enemies, use entries and candidate lists to the grid fixture.
// SetUp seeds the generator after the base set-up, so each test starts from kSeed whatever the
// base did with it.
struct EnemyAITest : GridTest {
    void SetUp() override {
        GridTest::SetUp();
        SetRandomSeed(kSeed);
    }
    // An enemy at (x, z) with empty use tables and the melee attack entry.
    static SBtObjWork* Enemy(int slot, float x, float z, WORD ai = 0) {
        SBtObjWork* u = Unit(slot, SIDE_ENEMY, x, z);
        u->wAIType = ai;
        u->AttackUse = {};
        // Condition kind 1 passes whatever its chance, so the plain attack is always allowed and
        // only its target can make it fail. Tests that want no attack at all set this to 0.
        u->AttackUse.byCondKind = 1;
        u->AttackUse.byTargetKind = 0;
        u->AttackUse.wNumber = ACT_MELEE;
        u->wActState = ACT_STATE_IDLE;
        u->stLive.anStat[6] = 6; // MOV
        return u;
    }
    // Builds an entry from an all-zero one, so parameters left out are 0. The two animation
    // numbers are fixed at 3 and 4 so that a test can recognise them once they are copied to the
    // acting unit.
    static SBtActionEntry Entry(BYTE cond, BYTE chance, BYTE target, WORD number, DWORD c0 = 0,
                                DWORD c1 = 0, DWORD t0 = 0, DWORD t1 = 0) {
        SBtActionEntry e{};
        e.byCondKind = cond;
        e.byChance = chance;
        e.byTargetKind = target;
        e.byAnim1 = 3;
        e.byAnim2 = 4;
        e.wNumber = number;
        e.dwCond[0] = c0, e.dwCond[1] = c1;
        e.dwTarget[0] = t0, e.dwTarget[1] = t1;
        return e;
    }
    // Keeps the order given, which matters because ties in a selection can go to the later unit.
    static SBtCandidates List(std::initializer_list<int> slots) {
        SBtCandidates l{};
        for (int s : slots)
            l.apUnit[l.wCount++] = &ChrWork[s];
        return l;
    }
};

// --- use conditions ---

TEST_F(EnemyAITest, UseConditionKindsAndTheirDraws) {
    // One row: the entry to check, a change made to the units just before the check, the expected
    // answer and the number of game draws it must cost.
    struct Case {
        const char* what;
        SBtActionEntry entry;
        void (*set)(SBtObjWork* self);
        bool passes;
        int draws;
    };
    auto none = [](SBtObjWork*) {};
    // Chances of 0 and 100 make the roll certain, so each result depends on the condition alone.
    // Most failing rows still cost one draw; the bad parameter of kind 24 costs none. For kind 3,
    // 50,000 of 100,000 HP passes at 50 percent because the limit is inclusive, and fails at 49,
    // where the line is 49,000.
    const Case cases[] = {
        {"kind 0 never", Entry(0, 100, 0xFF, ACT_MELEE), none, false, 1},
        {"kind 1 ignores its chance", Entry(1, 0, 0xFF, ACT_MELEE), none, true, 1},
        {"kind 2 at chance 0", Entry(2, 0, 0xFF, ACT_MELEE), none, false, 1},
        {"kind 2 at chance 100", Entry(2, 100, 0xFF, ACT_MELEE), none, true, 1},
        // 100,000 x 50 does not fit 16 bits: the product is taken whole.
        {"kind 3, HP at half of a large max", Entry(3, 100, 0xFF, ACT_MELEE, 50),
         [](SBtObjWork* u) { u->stLive.dwHpMax = 100000, u->stLive.dwHp = 50000; }, true, 1},
        {"kind 3, HP above the line", Entry(3, 100, 0xFF, ACT_MELEE, 49),
         [](SBtObjWork* u) { u->stLive.dwHpMax = 100000, u->stLive.dwHp = 50000; }, false, 1},
        {"kind 4, previous turn bit 1", Entry(4, 100, 0xFF, ACT_MELEE),
         [](SBtObjWork* u) { u->abyTurnFlags[1] = 0x01; }, true, 1},
        {"kind 4, this turn's bit only", Entry(4, 100, 0xFF, ACT_MELEE),
         [](SBtObjWork* u) { u->abyTurnFlags[0] = 0x01; }, false, 1},
        {"kind 5, previous turn bit 2", Entry(5, 100, 0xFF, ACT_MELEE),
         [](SBtObjWork* u) { u->abyTurnFlags[1] = 0x02; }, true, 1},
        // Party units at 2 and 6 cells: within 2.5 + 0.5 counts one.
        {"kind 6, two within 3 wanted", Entry(6, 100, 0xFF, ACT_MELEE, 2500, 2), none, false, 1},
        {"kind 6, one within 3 wanted", Entry(6, 100, 0xFF, ACT_MELEE, 2500, 1), none, true, 1},
        {"kind 7, one beyond 3", Entry(7, 100, 0xFF, ACT_MELEE, 2500, 1), none, true, 1},
        {"kind 8, waited long enough", Entry(8, 100, 0xFF, ACT_MELEE, 300),
         [](SBtObjWork* u) { u->dwWaited = 300; }, true, 1},
        {"kind 8, not yet", Entry(8, 100, 0xFF, ACT_MELEE, 301),
         [](SBtObjWork* u) { u->dwWaited = 300; }, false, 1},
        {"kind 9, prepared last turn (chance ignored)", Entry(9, 0, 0xFF, ACT_MELEE),
         [](SBtObjWork* u) { u->abyTurnFlags[1] = 0x04; }, true, 1},
        {"kind 10, CP enough", Entry(10, 100, 0xFF, ACT_MELEE, 40),
         [](SBtObjWork* u) { u->stLive.wCp = 40; }, true, 1},
        {"kind 10, CP short", Entry(10, 100, 0xFF, ACT_MELEE, 41),
         [](SBtObjWork* u) { u->stLive.wCp = 40; }, false, 1},
        {"kind 14, one fallen ally wanted", Entry(14, 100, 0xFF, ACT_MELEE, 1),
         [](SBtObjWork*) { ChrWork[9].dwCondMask |= CONDITION_DEAD; }, true, 1},
        {"kind 14, no fallen ally", Entry(14, 100, 0xFF, ACT_MELEE, 1), none, false, 1},
        {"kind 25, a foe casts", Entry(25, 100, 0xFF, ACT_MELEE),
         [](SBtObjWork*) { ChrWork[1].wActState = ACT_STATE_ARIA; }, true, 1},
        {"kind 27, a foe with 100 CP", Entry(27, 100, 0xFF, ACT_MELEE, 100),
         [](SBtObjWork*) { ChrWork[1].stLive.wCp = 100; }, true, 1},
        {"kind 27, none", Entry(27, 100, 0xFF, ACT_MELEE, 101),
         [](SBtObjWork*) { ChrWork[1].stLive.wCp = 100; }, false, 1},
        {"kind 24 with a bad parameter: no roll", Entry(24, 100, 0xFF, ACT_MELEE, 3, 1), none,
         false, 0},
        {"an unknown kind", Entry(99, 100, 0xFF, ACT_MELEE), none, false, 1},
    };
    for (const Case& c : cases) {
        // The set functions also change slots 1 and 9, so without a reset one row's dead ally or
        // casting foe would leak into the next.
        ResetAllUnits();
        SBtObjWork* u = Enemy(8, 8.0f, 8.0f);
        Unit(9, SIDE_ENEMY, 12.0f, 12.0f);
        Unit(0, SIDE_PARTY, 10.0f, 8.0f);
        Unit(1, SIDE_PARTY, 8.0f, 14.0f);
        // Runs after all units are placed, because it may write to the other units as well as to
        // the enemy.
        c.set(u);
        // The check takes a writable entry and can change it, as kind 24 does when it counts down
        // its uses, so it gets a copy of the constant row.
        SBtActionEntry e = c.entry;
        u->wActType = 2;
        u->wUseMagic = e.wNumber;
        // Seeding last keeps anything the set-up drew out of the count.
        SetRandomSeed(kSeed);
        EXPECT_EQ(CheckUseCondition(u, &e), c.passes) << c.what;
        EXPECT_EQ(Draws(kSeed, g_dwRandomSeed), c.draws) << c.what;
    }
}

TEST_F(EnemyAITest, UseConditionSideEffects) {
    SBtObjWork* u = Enemy(8, 8.0f, 8.0f);
    SBtActionEntry wait = Entry(8, 100, 0xFF, ACT_MELEE, 100, 1);
    // 150 waited against the 100 wanted passes with room to spare, so the zero afterwards can only
    // come from the reset.
    u->dwWaited = 150;
    EXPECT_TRUE(CheckUseCondition(u, &wait));
    EXPECT_EQ(u->dwWaited, 0u) << "parameter 2 = 1 resets the waited time";
    // No flag of the previous turn is set here, so kind 9 treats this as the first of its two
    // turns. The roll at chance 0 fails, yet the mark for the next turn is still written.
    SBtActionEntry two = Entry(9, 0, 0xFF, ACT_MELEE);
    EXPECT_FALSE(CheckUseCondition(u, &two)) << "the first turn rolls the entry's own chance";
    EXPECT_EQ(u->abyTurnFlags[0] & 0x04, 0x04) << "and marks the preparation";
}

TEST_F(EnemyAITest, UseConditionOfBlockedNeighbours) {
    SBtObjWork* u = Enemy(8, 8.0f, 8.0f);
    Block(9, 8), Block(7, 8), Block(8, 9);
    // The blocked cells have to be in place before the move map is prepared for this unit, and the
    // map before the condition is checked.
    g_Battle.PrepareMoveMap(u, true, true);
    // The parameter is a minimum count: the three blocked neighbours satisfy 3 but not 9.
    SBtActionEntry three = Entry(26, 100, 0xFF, ACT_MELEE, 3);
    SBtActionEntry many = Entry(26, 100, 0xFF, ACT_MELEE, 9);
    EXPECT_TRUE(CheckUseCondition(u, &three));
    EXPECT_FALSE(CheckUseCondition(u, &many));
}

// --- selection modes ---

TEST_F(EnemyAITest, SelectionModes) {
    SBtObjWork* self = Enemy(8, 2.0f, 2.0f);
    // Distances from (2, 2): unit 0 at 2, unit 1 at 5, unit 2 at 8, unit 3 at 11.
    Unit(0, SIDE_PARTY, 4.0f, 2.0f);
    Unit(1, SIDE_PARTY, 2.0f, 7.0f);
    Unit(2, SIDE_PARTY, 10.0f, 2.0f);
    Unit(3, SIDE_PARTY, 2.0f, 13.0f);
    // The ratio is maximum HP over current HP: 1000 / 500 = 2 and 1000 / 250 = 4. A higher ratio
    // means a worse wound, and zero HP could not be divided by.
    ChrWork[0].stLive.dwHp = 500;  // ratio 2
    ChrWork[1].stLive.dwHp = 250;  // ratio 4, the most wounded
    ChrWork[2].stLive.dwHp = 0;    // downed: no ratio
    ChrWork[2].dwCondMask = CONDITION_DEAD;
    ChrWork[1].byAIClass = 1;
    ChrWork[3].byAIClass = 1;
    // Units 1 and 3 share the lowest delay of 10 and unit 2 has the highest, so the table covers a
    // tie as well as a clear winner.
    ChrWork[0].dwATDelay = 30, ChrWork[1].dwATDelay = 10, ChrWork[2].dwATDelay = 50;
    ChrWork[3].dwATDelay = 10;
    ChrWork[0].stLive.wCp = 80, ChrWork[3].stLive.wCp = 90;
    ChrWork[3].wActState = ACT_STATE_ARIA;
    // Only units 0 and 3 are blinded, which leaves 1 and 2 for the mode that looks for units
    // without the condition.
    ChrWork[0].dwCondMask = CONDITION_BLIND;
    ChrWork[3].dwCondMask = CONDITION_BLIND;
    const SBtCandidates l = List({0, 1, 2, 3});
    struct Case {
        int mode;
        DWORD p1, p2;
        int pick, draws;
    };
    // The draw counts are as much part of the result as the pick. Modes 2 and 3 draw four times
    // for the four listed units, modes 4 and 5 twice, and each AI class holds two of the units. A
    // pick of 255 means that nobody qualified.
    const Case cases[] = {
        {2, 0, 0, 0, 4},     {3, 0, 0, 3, 4},   {4, 0, 0, 0, 2},  {5, 0, 0, 1, 2},
        {6, 0, 0, 1, 0},     {6, 1, 0, 0, 0},   {6, 1, 3, 255, 0}, {7, 0, 0, 3, 0},
        {8, 0, 0, 3, 0},     {9, 0, 0, 2, 0},   {10, 0, 0, 3, 1}, {12, 0, 0, 2, 0},
        {13, CONDITION_BLIND, 0, 3, 0},         {15, 0, 0, 3, 0}, {1, 0, 0, 255, 0},
    };
    for (const Case& c : cases) {
        SetRandomSeed(kSeed);
        EXPECT_EQ(SelectTargetByMode(l, self, c.mode, c.p1, c.p2), c.pick) << "mode " << c.mode;
        EXPECT_EQ(Draws(kSeed, g_dwRandomSeed), c.draws) << "mode " << c.mode;
    }
    // The random modes draw once over their own sub-list.
    SetRandomSeed(kSeed);
    EXPECT_EQ(SelectTargetByMode(l, self, 0, 0, 0), NthRandomN(kSeed, 0, 4));
    SetRandomSeed(kSeed);
    // The draw is an index into the filtered list and not a unit number: an index of 0 means unit
    // 1 here, and an index of 1 means unit 2.
    const int unblinded[2] = {1, 2};
    EXPECT_EQ(SelectTargetByMode(l, self, 14, CONDITION_BLIND, 0),
              unblinded[NthRandomN(kSeed, 0, 2)]);
    SetRandomSeed(kSeed);
    // Unit 2 stands at exactly 8 cells, so it also checks that the limit is inclusive.
    const int far[2] = {2, 3}; // at least 7.5 + 0.5 cells away
    EXPECT_EQ(SelectTargetByMode(l, self, 16, 7500, 0), far[NthRandomN(kSeed, 0, 2)]);
    EXPECT_EQ(Draws(kSeed, g_dwRandomSeed), 1);
    // Mode 1 found nobody in the table above, when no shared target had been set. With one
    // remembered it returns that unit.
    self->wSharedTarget = 1;
    EXPECT_EQ(SelectTargetByMode(l, self, 1, 0, 0), 1);
    EXPECT_EQ(SelectTargetByMode(SBtCandidates{}, self, 0, 0, 0), BT_NO_UNIT);
}

// A unit with zero HP must be left out before the division, and a ratio of exactly 1 does not
// count as wounded, so the first call finds nobody. At 999 HP the ratio is about 1.001, which is
// enough only if the fraction is kept.
TEST_F(EnemyAITest, MostWoundedSkipsDownedUnitsWithoutDividingByZero) {
    SBtObjWork* self = Enemy(8, 2.0f, 2.0f);
    Unit(0, SIDE_PARTY, 4.0f, 2.0f)->stLive.dwHp = 0;
    Unit(1, SIDE_PARTY, 6.0f, 2.0f); // unhurt: ratio exactly 1
    EXPECT_EQ(SelectTargetByMode(List({0, 1}), self, 6, 0, 0), BT_NO_UNIT);
    ChrWork[1].stLive.dwHp = 999;
    EXPECT_EQ(SelectTargetByMode(List({0, 1}), self, 6, 0, 0), 1);
}

TEST_F(EnemyAITest, NearestTiesGoToTheLaterUnitOrTheJitter) {
    SBtObjWork* self = Enemy(8, 8.0f, 8.0f);
    Unit(0, SIDE_PARTY, 10.0f, 8.0f);
    Unit(1, SIDE_PARTY, 6.0f, 8.0f);
    // Equal distances: the draws of RandomN(100) decide, the later unit on equal draws.
    SetRandomSeed(kSeed);
    // Both units stand 2 cells away, so only the small random addition separates them. The
    // expected winner is worked out from the same two draws, the first for unit 0 and the second
    // for unit 1.
    const int d0 = NthRandomN(kSeed, 0, 100), d1 = NthRandomN(kSeed, 1, 100);
    EXPECT_EQ(SelectTargetByMode(List({0, 1}), self, 2, 0, 0), d1 <= d0 ? 1 : 0);
}

// --- target kinds ---

TEST_F(EnemyAITest, TargetKinds) {
    // From (8, 8) the party stands 1, 3 and 5 cells away with 400, full and 900 HP, so nearest,
    // farthest, most wounded and most HP each have one clear answer.
    SBtObjWork* u = Enemy(8, 8.0f, 8.0f);
    Unit(0, SIDE_PARTY, 9.0f, 8.0f)->stLive.dwHp = 400;
    Unit(1, SIDE_PARTY, 8.0f, 11.0f);
    Unit(2, SIDE_PARTY, 3.0f, 8.0f)->stLive.dwHp = 900;
    struct Case {
        const char* what;
        BYTE kind;
        WORD number;
        bool ok;
        int target; // -1 none listed
        int cell[2];
    };
    const Case cases[] = {
        {"0 nearest", 0, ACT_MELEE, true, 0, {9, 8}},
        {"5 most wounded", 5, ACT_MELEE, true, 0, {9, 8}},
        {"6 most HP", 6, ACT_MELEE, true, 1, {8, 11}},
        {"9 farthest", 9, ACT_MELEE, true, 2, {3, 8}},
        {"12 itself", 12, ACT_MELEE, true, 8, {8, 8}},
        {"18 the board's centre", 18, ACT_CIRCLE, true, -1, {8, 8}},
        {"0xff needs none", 0xFF, ACT_MELEE, true, -1, {0, 0}},
        {"an unknown kind fails", 40, ACT_MELEE, false, -1, {0, 0}},
    };
    for (const Case& c : cases) {
        // Clears what the previous row left, so an old target or cell cannot satisfy this row.
        ClearTargetList(u);
        u->nTargetX = u->nTargetY = 0;
        u->wActType = 2;
        SBtActionEntry e = Entry(1, 100, c.kind, c.number);
        g_Battle.PrepareMoveMap(u, true, true);
        EXPECT_EQ(SelectActionTarget(u, c.kind, c.number, 2, &e), c.ok) << c.what;
        if (!c.ok) continue;
        EXPECT_EQ(u->wUseMagic, c.number) << c.what;
        // A row with -1 does not check the target list, as its action aims at a cell or at
        // nothing.
        if (c.target >= 0) {
            ASSERT_GE(u->byTargetCount, 1) << c.what;
            EXPECT_EQ(u->awTarget[0], c.target) << c.what;
        }
        // Kind 0xFF sets no aim, so the target cell is left unchecked.
        if (c.kind != 0xFF) {
            EXPECT_EQ(u->nTargetX, c.cell[0]) << c.what;
            EXPECT_EQ(u->nTargetY, c.cell[1]) << c.what;
        }
    }
}

TEST_F(EnemyAITest, OutOfReachTargetBecomesTheMoveTarget) {
    SBtObjWork* u = Enemy(8, 2.0f, 2.0f);
    // With a movement of 2, the unit some 14 cells away cannot be brought into melee reach this
    // turn.
    u->stLive.anStat[6] = 2;
    Unit(0, SIDE_PARTY, 12.0f, 12.0f);
    SBtActionEntry e = Entry(1, 100, 0, ACT_MELEE);
    g_Battle.PrepareMoveMap(u, true, true);
    // Slot 0 is a real unit, so the field starts at BT_NO_UNIT to tell "nothing remembered" from
    // "unit 0 remembered".
    u->wMoveTarget = BT_NO_UNIT;
    EXPECT_FALSE(SelectActionTarget(u, 0, ACT_MELEE, 0, &e));
    EXPECT_EQ(u->wMoveTarget, BT_NO_UNIT) << "an attack out of reach is not remembered";
    EXPECT_FALSE(SelectActionTarget(u, 0, ACT_MELEE, 2, &e));
    EXPECT_EQ(u->wMoveTarget, 0) << "an art out of reach is";
    EXPECT_TRUE(SelectActionTarget(u, 16, ACT_MELEE, 2, &e)) << "kind 16 has no reach test";
    EXPECT_TRUE(SelectActionTarget(u, 0, ACT_LINE, 2, &e)) << "a line needs no reach test";
    ChrWork[0].stLive.dwHp = 500; // wounded: kind 13's choice
    EXPECT_FALSE(SelectActionTarget(u, 13, ACT_LINE, 2, &e)) << "kind 13 tests the reach";
    // The move the turn falls back to walks toward the remembered unit.
    u->wActState = ACT_STATE_IDLE;
    // Cleared again so that the 0 checked below must come from ThinkEnemy and not from the
    // selections above.
    u->wMoveTarget = BT_NO_UNIT;
    ThinkEnemy(u);
    EXPECT_EQ(u->wActType, ACT_TYPE_MOVE);
    EXPECT_EQ(u->wMoveTarget, 0);
}

// Enemies with the same status number share one remembered target. The first enemy chooses it, the
// second must take it over, and a new one is chosen and stored once the old one can no longer be
// targeted.
TEST_F(EnemyAITest, SharedTargetOfOneStatusFile) {
    SBtObjWork* a = Enemy(8, 8.0f, 8.0f);
    SBtObjWork* b = Enemy(9, 8.0f, 10.0f);
    SBtObjWork* other = Enemy(10, 10.0f, 10.0f);
    a->dwStatusId = b->dwStatusId = 0x300110;
    other->dwStatusId = 0x300111;
    for (int i = 0; i < 4; ++i)
        Unit(i, SIDE_PARTY, 6.0f + i, 11.0f);
    SBtActionEntry e = Entry(1, 100, 1, ACT_POINTS);
    a->wActType = b->wActType = other->wActType = 2;
    ASSERT_TRUE(SelectActionTarget(a, 1, ACT_POINTS, 2, &e));
    const int first = a->awTarget[0];
    EXPECT_EQ(a->wSharedTarget, first);
    // Four rounds make a lucky match unlikely: a fresh even pick among the four party units would
    // hit the same one each time in only 1 of 256 runs.
    for (int round = 0; round < 4; ++round) {
        ASSERT_TRUE(SelectActionTarget(b, 4, ACT_POINTS, 2, &e));
        EXPECT_EQ(b->awTarget[0], first) << "the remembered target is kept";
    }
    ChrWork[first].dwCondMask |= CONDITION_VANISH; // no longer targetable
    ASSERT_TRUE(SelectActionTarget(b, 1, ACT_POINTS, 2, &e));
    EXPECT_NE(b->awTarget[0], first);
    EXPECT_EQ(b->wSharedTarget, b->awTarget[0]);
}

TEST_F(EnemyAITest, AreaCentreCoversTheMostTargetsWithTheRuntimeDraws) {
    SBtObjWork* u = Enemy(8, 8.0f, 4.0f);
    // Three foes close together, one alone: the circle of 2 cells (shape 18) covers the three.
    Unit(0, SIDE_PARTY, 4.0f, 10.0f);
    Unit(1, SIDE_PARTY, 5.0f, 10.0f);
    Unit(2, SIDE_PARTY, 4.0f, 11.0f);
    Unit(3, SIDE_PARTY, 13.0f, 4.0f);
    u->wActType = 2;
    // The first target parameter is the least number of targets the area must cover, here 3.
    SBtActionEntry e = Entry(1, 100, 7, ACT_CIRCLE, 0, 0, 3);
    // Cells that score equally are settled by the C runtime generator and not by the game's, so it
    // needs a known seed of its own.
    CrtSrand(5);
    g_Battle.PrepareMoveMap(u, true, true);
    ASSERT_TRUE(SelectActionTarget(u, 7, ACT_CIRCLE, 2, &e));
    EXPECT_EQ(u->byTargetCount, 3);
    EXPECT_TRUE(std::abs(u->nTargetX - 4) <= 1 && std::abs(u->nTargetY - 10) <= 1)
        << u->nTargetX << "," << u->nTargetY;
    // The runtime generator was drawn once per cell scoring at least the best count, the
    // game's generator never.
    EXPECT_EQ(Draws(kSeed, g_dwRandomSeed), 0);
    // Takes the value that follows the selection's draws. Replaying from the same seed until it
    // turns up gives the number of draws used: at least one, and no more than one for each cell of
    // the area.
    const int next = CrtRand();
    CrtSrand(5);
    int n = 0;
    while (n < 400 && CrtRand() != next)
        ++n;
    EXPECT_GT(n, 0);
    EXPECT_LT(n, g_Battle.m_Area.nCount + 1);
    // The fourth unit stands more than 9 cells from the group, so no circle of 2 cells holds all
    // four and the minimum of 4 must fail.
    SBtActionEntry four = Entry(1, 100, 7, ACT_CIRCLE, 0, 0, 4);
    EXPECT_FALSE(SelectActionTarget(u, 7, ACT_CIRCLE, 2, &four)) << "four are never covered";
}

TEST_F(EnemyAITest, OwnCellAndAroundCountTheirTargets) {
    SBtObjWork* u = Enemy(8, 8.0f, 8.0f, 0);
    // Units 0 and 1 are 1 and about 1.4 cells away, and unit 2 is about 8.5, so the area around
    // the enemy holds two. A minimum of 2 passes and a minimum of 3 fails.
    Unit(0, SIDE_PARTY, 9.0f, 8.0f);
    Unit(1, SIDE_PARTY, 7.0f, 9.0f);
    Unit(2, SIDE_PARTY, 14.0f, 14.0f);
    u->wActType = 2;
    SBtActionEntry two = Entry(1, 100, 14, ACT_AROUND, 0, 0, 2);
    SBtActionEntry three = Entry(1, 100, 22, ACT_AROUND, 0, 0, 3);
    EXPECT_TRUE(SelectActionTarget(u, 14, ACT_AROUND, 2, &two));
    EXPECT_EQ(u->byTargetCount, 2);
    EXPECT_FALSE(SelectActionTarget(u, 22, ACT_AROUND, 2, &three));
}

// --- AI types ---

TEST_F(EnemyAITest, TypeZeroWithNothingUsableWaits) {
    SBtObjWork* u = Enemy(8, 8.0f, 8.0f, 0);
    u->AttackUse.byCondKind = 0; // all-zero tables, an attack that is never usable
    ThinkEnemy(u);
    EXPECT_EQ(u->wActType, ACT_TYPE_WAIT);
    EXPECT_EQ(u->wActState, ACT_STATE_WAIT);
}

// A foe stands next to the enemy and the attack entry is usable, so waiting shows that the type
// has no routine, not that a target was lacking.
TEST_F(EnemyAITest, TypesWithoutARoutineWait) {
    for (WORD ai : {3, 9, 11, 13, 14, 19, 200}) {
        ResetAllUnits();
        SBtObjWork* u = Enemy(8, 8.0f, 8.0f, ai);
        Unit(0, SIDE_PARTY, 9.0f, 8.0f);
        ThinkEnemy(u);
        EXPECT_EQ(u->wActType, ACT_TYPE_WAIT) << "AI type " << ai;
        EXPECT_EQ(u->wActState, ACT_STATE_WAIT) << "AI type " << ai;
    }
}

TEST_F(EnemyAITest, TypeZeroAttacksInReachAndMovesOtherwise) {
    SBtObjWork* u = Enemy(8, 8.0f, 8.0f, 0);
    Unit(0, SIDE_PARTY, 9.0f, 8.0f);
    ThinkEnemy(u);
    EXPECT_EQ(u->wActType, ACT_TYPE_ATTACK);
    EXPECT_EQ(u->wActState, ACT_STATE_ATTACK);
    // A plain attack comes from no use table, so the index is -1 and not a position.
    EXPECT_EQ(u->nUseIndex, -1);
    EXPECT_EQ(u->awTarget[0], 0);

    ResetAllUnits();
    // The reset clears the slot, so the enemy is built again, this time with too little movement
    // to reach the far corner.
    u = Enemy(8, 2.0f, 2.0f, 0);
    u->stLive.anStat[6] = 2;
    Unit(0, SIDE_PARTY, 14.0f, 14.0f);
    ThinkEnemy(u);
    EXPECT_EQ(u->wActType, ACT_TYPE_MOVE);
    EXPECT_EQ(u->wActState, ACT_STATE_MOVE);
    EXPECT_EQ(u->wMoveTarget, 0);
    // The journey need not arrive; it only has to end closer to the foe than it began.
    const float before = GetDistance2D(2.0f, 2.0f, 14.0f, 14.0f);
    EXPECT_LT(GetDistance2D(u->vTravelEnd[0], u->vTravelEnd[2], 14.0f, 14.0f), before);
}

TEST_F(EnemyAITest, TypeZeroTakesCraftsBeforeArtsTypeTwoArtsFirst) {
    // Both tables hold an entry that is sure to pass and both enemies have the same CP, so only
    // the order in which a type tries its tables can explain the different choice.
    for (WORD ai : {0, 2}) {
        ResetAllUnits();
        SBtObjWork* u = Enemy(8, 8.0f, 8.0f, ai);
        Unit(0, SIDE_PARTY, 9.0f, 8.0f);
        u->stLive.wCp = 100;
        // The entries sit at 3 and 1 with empty ones before them. Those have condition kind 0,
        // which never passes, so the search must step over them and report the true position.
        u->aMagicUse[3] = Entry(2, 100, 0, ACT_BURST);
        u->aCraftUse[1] = Entry(2, 100, 0, ACT_MELEE);
        ThinkEnemy(u);
        if (ai == 0) {
            EXPECT_EQ(u->wActType, ACT_TYPE_CRAFT);
            EXPECT_EQ(u->nUseIndex, 1);
            EXPECT_EQ(u->wActState, ACT_STATE_CRAFT_NOW) << "a craft without a charge time";
        } else {
            EXPECT_EQ(u->wActType, ACT_TYPE_ARTS);
            EXPECT_EQ(u->nUseIndex, 3);
            EXPECT_EQ(u->wActState, ACT_STATE_ARIA);
            EXPECT_EQ(u->byActAnim1, 3);
            EXPECT_EQ(u->byActAnim2, 4);
        }
        EXPECT_EQ(u->awTarget[0], 0);
    }
}

TEST_F(EnemyAITest, TypeOneMovesWhenNothingElseFits) {
    SBtObjWork* u = Enemy(8, 8.0f, 8.0f, 1);
    // Without a usable attack, craft or art the only thing left is to walk, although a foe is on
    // the board.
    u->AttackUse.byCondKind = 0;
    Unit(0, SIDE_PARTY, 3.0f, 8.0f);
    ThinkEnemy(u);
    EXPECT_EQ(u->wActType, ACT_TYPE_MOVE);
    EXPECT_EQ(u->wActState, ACT_STATE_MOVE);
}

TEST_F(EnemyAITest, EscapeRules) {
    SBtObjWork* u = Enemy(8, 8.0f, 8.0f, 0);
    Unit(0, SIDE_PARTY, 9.0f, 8.0f);
    u->byEscapeCond = 1, u->byEscapeHp = 50, u->byEscapeRate = 100;
    // The limit is 50 percent of 1000 HP and inclusive: 501 stays, 500 flees. The rate of 100
    // removes chance from the result.
    u->stLive.dwHp = 501;
    EXPECT_FALSE(ThinkEscape(u));
    u->stLive.dwHp = 500;
    EXPECT_TRUE(ThinkEscape(u));
    EXPECT_EQ(u->wUseMagic, 4);
    EXPECT_EQ(u->wActState, ACT_STATE_RUN_AWAY);
    // HP and rate still allow the escape, so the refusal comes from the unknown condition kind
    // alone.
    u->byEscapeCond = 7, u->wUseMagic = 0;
    EXPECT_FALSE(ThinkEscape(u));
}

TEST_F(EnemyAITest, TwoTurnCraftChargesThenStrikes) {
    SBtObjWork* u = Enemy(8, 8.0f, 8.0f, 0);
    u->stLive.wCp = 100;
    // Target kind 0xFF needs no target, so the craft can be chosen on a board without a party.
    u->aCraftUse[0] = Entry(9, 100, 0xFF, ACT_LONG);
    ThinkEnemy(u);
    EXPECT_EQ(u->wActType, ACT_TYPE_CRAFT);
    EXPECT_EQ(u->wUseMagic, ACTION_CHARGE) << "the preparation turn";
    EXPECT_EQ(u->abyTurnFlags[0] & 0x04, 0x04);
    // Moves this turn's marks to the previous turn, where kind 9 looks for the preparation.
    // Without this step the second call would not find it and would not go on to the strike.
    ShiftTurnFlags(u);
    u->wActState = ACT_STATE_IDLE;
    ThinkEnemy(u);
    EXPECT_EQ(u->wUseMagic, ACT_LONG) << "the craft itself the next turn";
}

// --- monster algorithms ---

TEST_F(EnemyAITest, FinalBossStagesRiseWithLostHpAndNeverFall) {
    SBtObjWork* u = Enemy(8, 8.0f, 8.0f, 18);
    u->stLive.dwHpMax = 10000;
    const struct {
        DWORD hp;
        int stage;
    } steps[] = {{9000, 0}, {7499, 1}, {5499, 2}, {7000, 2}, {3999, 3}, {9000, 3}};
    for (const auto& s : steps) {
        u->stLive.dwHp = s.hp;
        u->wActState = ACT_STATE_IDLE;
        ThinkEnemy(u);
        EXPECT_EQ(u->nAlgoStage, s.stage) << "HP " << s.hp;
        EXPECT_EQ(u->nAlgoLastHp, static_cast<int32_t>(s.hp));
    }
    // One turn is counted for each of the six calls, whether or not the stage changed.
    EXPECT_EQ(u->nAlgoTurn, 6);
}

TEST_F(EnemyAITest, FourGunBossEntersStageTwoBelowHalfHp) {
    SBtObjWork* u = Enemy(8, 8.0f, 8.0f, 15);
    u->stLive.dwHpMax = 10000;
    u->nAlgoStage = 1;
    // Exactly half is not yet below half, so the boss stays in stage 1. The last HP is set to the
    // same value, so the first call sees no loss.
    u->stLive.dwHp = u->nAlgoLastHp = 5000;
    ThinkEnemy(u);
    EXPECT_EQ(u->nAlgoStage, 1);
    u->stLive.dwHp = 4999;
    u->wActState = ACT_STATE_IDLE;
    ThinkEnemy(u);
    EXPECT_EQ(u->nAlgoStage, 2);
}

TEST_F(EnemyAITest, FourGunBossSummonsInStageZero) {
    SBtObjWork* u = Enemy(8, 8.0f, 8.0f, 15);
    u->aCraftUse[2] = Entry(2, 100, 0xFF, ACT_SELF);
    // Kind 2 at chance 0 can never pass, which leaves the entry at index 2 as the craft to take.
    u->aCraftUse[0] = Entry(2, 0, 0, ACT_MELEE); // the hand blow never rolls
    ThinkEnemy(u);
    EXPECT_EQ(u->wActType, ACT_TYPE_CRAFT);
    EXPECT_EQ(u->nUseIndex, 2);
    EXPECT_EQ(u->wActState, ACT_STATE_CRAFT_NOW);
    EXPECT_EQ(u->nAlgoPattern, 1);
}

TEST_F(EnemyAITest, DoubleStrikeRotatesThroughItsArts) {
    SBtObjWork* u = Enemy(8, 8.0f, 8.0f, 12);
    Unit(0, SIDE_PARTY, 9.0f, 8.0f);
    // Condition kind 1 makes all four arts usable at any time, so the index chosen shows the
    // rotation and not a roll.
    for (int i = 0; i < 4; ++i)
        u->aMagicUse[i] = Entry(1, 100, 0, ACT_BURST);
    ThinkEnemy(u);
    EXPECT_EQ(u->wActState, ACT_STATE_ATTACK) << "without the flag it attacks";
    EXPECT_EQ(u->nStrikeTurn, 0);
    // The flag is set once and lasts for all four calls, because thinking alone does not shift the
    // turn flags.
    u->abyTurnFlags[1] = 0x02;
    for (int i = 0; i < 4; ++i) {
        u->wActState = ACT_STATE_IDLE;
        ThinkEnemy(u);
        EXPECT_EQ(u->wActState, ACT_STATE_ARIA);
        EXPECT_EQ(u->nUseIndex, i);
        // The counter runs 0, 2, 3, 4 and back to 0: the first art leaves it at 2, the second at
        // 3, the third at 4, and the fourth ends the round.
        EXPECT_EQ(u->nStrikeTurn, i < 3 ? i + 2 : 0);
    }
}

TEST_F(EnemyAITest, CraftUserWaitsWithoutTargets) {
    SBtObjWork* u = Enemy(8, 8.0f, 8.0f, 10);
    ThinkEnemy(u);
    EXPECT_EQ(u->wActState, ACT_STATE_WAIT);
}

TEST_F(EnemyAITest, CloneTestPlacesTwoHiddenLinkedClones) {
    SBtObjWork* u = Enemy(8, 8.0f, 8.0f, 0);
    Unit(0, SIDE_PARTY, 3.0f, 3.0f);
    SBtObjWork* tmpl = Unit(BT_TEMPLATE_A, SIDE_ENEMY, 0.0f, 0.0f);
    tmpl->dwStatusId = 0x300112;
    // For kind 24 the second parameter is the number of uses left, and a successful check lowers
    // it in the entry itself, from 2 to 1.
    SBtActionEntry e = Entry(24, 100, 0xFF, ACT_SELF, 1, 2);
    u->wActType = 3;
    // The check does more than answer: it also reserves two slots and fills them from the
    // template, linked to the caller but hidden until the craft runs.
    ASSERT_TRUE(CheckUseCondition(u, &e));
    EXPECT_EQ(e.dwCond[1], 1u) << "one use left";
    for (int k = 0; k < 2; ++k) {
        const SBtObjWork* c = GetBtlUnit(u->abyClone[k]);
        ASSERT_NE(c, nullptr);
        EXPECT_TRUE(IsUnitPresent(*c));
        EXPECT_EQ(c->wNo, u->abyClone[k]);
        EXPECT_EQ(c->wLinkUnit, 8);
        EXPECT_EQ(c->dwStatusId, 0x300112u);
        EXPECT_TRUE(c->pDisp->wDispFlags & DISP_NOT_DRAWN);
        EXPECT_EQ(c->pDisp->pUnit.v, c) << "the display record stays the slot's own";
    }
    EXPECT_EQ(u->abyClone[0], 9);
    EXPECT_EQ(u->abyClone[1], 10);
    const SBtObjWork& a = ChrWork[9];
    const SBtObjWork& b = ChrWork[10];
    // The clones must not share a spot, so they have to differ in x or in z.
    EXPECT_FALSE(a.pDisp->vPos[0] == b.pDisp->vPos[0] && a.pDisp->vPos[2] == b.pDisp->vPos[2]);

    // The second half of the craft shows the clones, makes them impossible to hit and gives them
    // the caster's current HP.
    AlgoClone2(u);
    for (int k = 0; k < 2; ++k) {
        const SBtObjWork* c = GetBtlUnit(u->abyClone[k]);
        EXPECT_FALSE(c->pDisp->wDispFlags & DISP_NOT_DRAWN);
        EXPECT_TRUE(c->wFlags2 & UNIT2_NEVER_HIT);
        EXPECT_EQ(c->stLive.dwHp, u->stLive.dwHp);
    }
    ReleaseUnit(9), ReleaseUnit(10);
}

TEST_F(EnemyAITest, CloneTestNeedsTheTemplateAndTwoFreeSlots) {
    SBtObjWork* u = Enemy(8, 8.0f, 8.0f, 0);
    SBtActionEntry e = Entry(24, 100, 0xFF, ACT_SELF, 1, 2);
    EXPECT_FALSE(Algo04530_Craft00_Check(u, &e)) << "no template";
    Unit(BT_TEMPLATE_A, SIDE_ENEMY, 0.0f, 0.0f);
    // Fills slots 9 to 14, which leaves only 15 free while the craft needs two. The failure must
    // undo the first reservation and must not use up one of the two uses.
    for (int s = 9; s < 15; ++s)
        Unit(s, SIDE_ENEMY, 1.0f * s - 5, 14.0f);
    EXPECT_FALSE(Algo04530_Craft00_Check(u, &e)) << "one free slot";
    EXPECT_FALSE(IsUnitPresent(ChrWork[15])) << "the reserved slot is given back";
    EXPECT_EQ(e.dwCond[1], 2u);
}

TEST_F(EnemyAITest, TeleportTakesThePointWithTheMostTargets) {
    SBtObjWork* u = Enemy(8, 8.0f, 8.0f, 0);
    u->wActType = 2;
    u->wUseMagic = ACT_BURST; // 2 cells around the point
    // The point (8, 19) has units 1 and 2 at 1 and 1.5 cells, so it scores two, while (19, 8) has
    // only unit 0 within reach and comes second.
    Unit(0, SIDE_PARTY, 18.0f, 8.0f);
    Unit(1, SIDE_PARTY, 8.0f, 18.0f);
    Unit(2, SIDE_PARTY, 8.0f, 17.5f);
    AlgoTeleport(u);
    EXPECT_EQ(u->nTargetX, 8);
    EXPECT_EQ(u->nTargetY, 19);
    EXPECT_EQ(u->byTargetCount, 2);
    AlgoTeleport(u); // the current point is left out: the next best
    EXPECT_EQ(u->nTargetX, 19);
    EXPECT_EQ(u->nTargetY, 8);
    ResetAllUnits();
    u = Enemy(8, 8.0f, 8.0f, 0);
    u->wUseMagic = ACT_BURST;
    // Starts on one of the possible points, so that the random choice has a current point to
    // avoid.
    u->nTargetX = -3, u->nTargetY = 8;
    SetRandomSeed(kSeed);
    AlgoTeleport(u); // nobody anywhere: a random point other than the current one
    EXPECT_FALSE(u->nTargetX == -3 && u->nTargetY == 8);
    // The exact number is left open and only required to be at least one. An untraceable seed
    // gives -1 and fails as well.
    EXPECT_GE(Draws(kSeed, g_dwRandomSeed), 1);
}

// The same call switches the changed look on and off, and the defence bonus and the flag must move
// together in both directions.
TEST_F(EnemyAITest, ChangedLookTogglesDefenceUp) {
    SBtObjWork* u = Enemy(8, 8.0f, 8.0f, 18);
    Algo30900_Craft00(u);
    EXPECT_TRUE(HasCondition(u, CONDITION_DEF_UP));
    EXPECT_EQ(u->nLookChanged, 1);
    Algo30900_Craft00(u);
    EXPECT_FALSE(HasCondition(u, CONDITION_DEF_UP));
    EXPECT_EQ(u->nLookChanged, 0);
}

} // namespace
