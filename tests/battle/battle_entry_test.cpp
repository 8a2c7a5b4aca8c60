// The weighted monster-set draw, the entry request, the pinch music test and the unit records'
// reset, release and copies.
#include "battle/condition.h"
#include "battle_fixture.h"

namespace {

// Replaying the seed makes each expected set computable: the weights add up to 20, so a draw of 0
// to 4 falls to set 1 and one of 5 to 19 to set 3.
TEST(BattleEntry, WeightedSetDrawUnderAFixedSeed) {
    const BYTE weights[4] = {0, 5, 0, 15};
    SetRandomSeed(2024);
    std::vector<int> draws;
    for (int i = 0; i < 300; ++i)
        draws.push_back(RandomN(20));
    // The sequence restarts here, so draws[i] matches call i only as long as DrawMonsterSet takes
    // exactly one RandomN(20) per call. A second random number inside it would shift every later
    // comparison.
    SetRandomSeed(2024);
    int count[4] = {};
    for (int i = 0; i < 300; ++i) {
        int set = DrawMonsterSet(weights);
        EXPECT_EQ(set, draws[i] < 5 ? 1 : 3) << "draw " << draws[i];
        ++count[set];
    }
    EXPECT_EQ(count[0] + count[2], 0) << "sets of weight 0 are never chosen";
    EXPECT_GT(count[1], 0);
    // With a weight sum of 0 there is nothing to choose from, and the result is -1 instead of an
    // index. Callers have to check for it before indexing.
    const BYTE none[4] = {};
    EXPECT_EQ(DrawMonsterSet(none), -1);
    const BYTE one[4] = {0, 0, 7, 0};
    EXPECT_EQ(DrawMonsterSet(one), 2);
}

TEST_F(BattleEngine, EntryRecordsTheRequestAndSetsTheGameStateAside) {
    g_GameState.dwMoney = 1234;
    g_GameState.dwState = GS_FLAG_CAMERA_FOLLOW;
    // The fourth argument, 130, ends up in g_byBattleChr, while the others are kept in g_BtRequest
    // until StartBattle reads them.
    BattleEntry(7, 0x300050, BATTLE_ENCOUNTER_FIRST, 130, 0x81);
    EXPECT_EQ(g_BtRequest.dwSetNo, 7u);
    EXPECT_EQ(g_BtRequest.dwControlId, 0x300050u);
    EXPECT_EQ(g_BtRequest.byEncounter, BATTLE_ENCOUNTER_FIRST);
    EXPECT_EQ(g_BtRequest.dwFlags, 0x81u);
    EXPECT_EQ(g_byBattleChr, 130);
    EXPECT_EQ(g_GameStateBattle.dwMoney, 1234u);
    // The mask picks out three bits: follow, set above, must be gone, while script and request
    // must have been added.
    EXPECT_EQ(g_GameState.dwState &
                  (GS_FLAG_CAMERA_FOLLOW | GS_FLAG_CAMERA_SCRIPT | GS_FLAG_BATTLE_REQUEST),
              GS_FLAG_CAMERA_SCRIPT | GS_FLAG_BATTLE_REQUEST);
    // no battle setting 7 in empty tables: the start finishes at once, not counted
    g_Battle.StartBattle();
    EXPECT_EQ(g_Battle.m_nState, BATTLE_STATE_FINISH);
    EXPECT_EQ(g_Battle.m_nResult, 5);
    EXPECT_EQ(g_Battle.m_dwFlags, 0x81u) << "the request's flags";
}

// Party units 0-3 with HP out of 100 (-1: down) and one enemy standing.
void Party(std::initializer_list<int> hp) {
    int k = 0;
    for (int h : hp) {
        SBtObjWork& u = ChrWork[k++];
        u.wFlags = SIDE_PARTY;
        u.stLive.dwHpMax = 100;
        u.stLive.dwHp = h < 0 ? 0 : static_cast<DWORD>(h);
        if (h < 0) SetCondition(&u, 0, CONDITION_DEAD, 0, 0);
    }
    // Slots that the list does not fill keep their earlier contents, so callers reset all units
    // first.
    ChrWork[8].wFlags = SIDE_ENEMY;
    ChrWork[8].stLive.dwHp = ChrWork[8].stLive.dwHpMax = 50;
}

TEST_F(BattleEngine, PinchMusicStartsWhenAllAreLowOrHalfAreDownAndEndsAbove60Percent) {
    // The lists' backing arrays live as long as cases because they are initialized in place. A
    // Case copied out of this scope would point to dead arrays.
    struct Case {
        std::initializer_list<int> hp;
        bool pinch;
    } cases[] = {
        {{20, 25, 10, 29}, true},   // all below 30 %
        {{20, 20, 20, 50}, true},   // the sum is at most 30 %: all count as low
        {{20, 20, 20, 70}, false},  // one of four is above and the sum too
        {{-1, -1, 100, 100}, true}, // half are down
        {{-1, 100, 100, 100}, false}, {{100, 100, 100, 100}, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        ++n;
        // Without this reset, a unit downed in one case would still carry CONDITION_DEAD in the
        // next.
        ResetAllUnits();
        g_Battle = CBattle();
        // Music 2 is a marker: it must survive when no pinch is found and be replaced when one is.
        g_Battle.m_nMusic = 2;
        Party(c.hp);
        // Passing true runs the check at once, although 0 ms have passed.
        g_Battle.UpdatePinchMusic(true, 0);
        EXPECT_EQ(g_Battle.m_byPinch, c.pinch ? 1 : 0) << "case " << n;
        EXPECT_EQ(g_Battle.m_nMusic, c.pinch ? BATTLE_PINCH_MUSIC : 2) << "case " << n;
    }
    // the test runs at most every 3 s; ends only above 60 % in sum with the may-end mark
    ResetAllUnits();
    g_Battle = CBattle();
    g_Battle.m_nMusic = 2;
    Party({20, 20, 20, 20});
    g_Battle.UpdatePinchMusic(true, 0);
    ASSERT_EQ(g_Battle.m_byPinch, 1);
    // The sum is now 280 of 400, or 70 %, so low HP no longer explains a pinch that goes on.
    for (int k = 0; k < 4; ++k)
        ChrWork[k].stLive.dwHp = 70;
    g_Battle.UpdatePinchMusic(false, 2999);
    EXPECT_EQ(g_Battle.m_byPinch, 1) << "below 3 s";
    // 2999 + 1 reaches the 3000 ms interval, which leaves the missing may-end mark as the reason
    // the pinch stays.
    g_Battle.UpdatePinchMusic(false, 1);
    EXPECT_EQ(g_Battle.m_byPinch, 1) << "not without the may-end mark";
    g_Battle.m_byPinchMayEnd = 1;
    // This unit alone is below 60 %, yet 70 + 70 + 70 + 50 = 260 is 65 % of 400: the end is
    // decided by the sum, not by each unit.
    ChrWork[3].stLive.dwHp = 50;
    g_Battle.UpdatePinchMusic(false, 3000);
    EXPECT_EQ(g_Battle.m_byPinch, 0) << "sum 260 of 400 is above 60 %";
    EXPECT_EQ(g_Battle.m_nMusic, 2) << "back to the music of before";
    // fixed music never switches
    ResetAllUnits();
    g_Battle = CBattle();
    g_Battle.m_dwFlags = BATTLE_FLAG_FIXED_MUSIC;
    // At 10 % each, this party would start the pinch music if the flag were not set.
    Party({10, 10, 10, 10});
    g_Battle.UpdatePinchMusic(true, 0);
    EXPECT_EQ(g_Battle.m_byPinch, 0);
}

// Action numbers from 1000 address the unit's own crafts, so 1002 on unit 9 reads aCraft[2]. The
// craft record is read through the SMagicData layout, which is why the byte offsets of both types
// must stay in step.
TEST(BattleUnits, ActionRecordsOfOwnCraftsAndTheirFlags) {
    ResetAllDispWork();
    ResetAllUnits();
    SBtObjWork& u = ChrWork[9];
    u.wFlags = SIDE_ENEMY;
    u.aCraft[2].wAlgo = 305;
    // The 0x200 bit has to come back from GetActionFlags as ACTION_FLAG_NO_CANCEL.
    u.aCraft[2].wValue = ACTION_FLAG_OWN_SIDE | ACTION_FLAG_SELF | 0x200; // +2: the flags
    u.aCraft[2].abyByte[1] = 16;                                          // +5: the area kind
    u.aCraft[2].awParam[6] = 0x1234;                                      // +20
    std::snprintf(u.aCraftText[2].szName, sizeof u.aCraftText[2].szName, "own");
    const SMagicData* m = GetBtlMagicData(9, 1002);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->id, 305);
    EXPECT_EQ(GetActionFlags(m), ACTION_FLAG_OWN_SIDE | ACTION_FLAG_SELF | ACTION_FLAG_NO_CANCEL);
    EXPECT_EQ(m->target, 16) << "the own craft's range kind is the record's area kind";
    EXPECT_EQ(m->effect1Value[0], 0x1234) << "the special actions' word at +20";
    EXPECT_STREQ(GetBtlMagicName(9, 1002), "own");
    // 1016 would be own craft 16, which is past the valid range, and gives null just as the
    // invalid unit 21 does.
    EXPECT_EQ(GetBtlMagicData(9, 1016), nullptr);
    EXPECT_EQ(GetBtlMagicData(21, 1000), nullptr);
    // A null record yields no flags, so a failed lookup can be passed straight in.
    EXPECT_EQ(GetActionFlags(nullptr), 0);
}

TEST(BattleUnits, ResetReleaseAndCopies) {
    ResetAllDispWork();
    ResetAllUnits();
    const SBtObjWork& u = ChrWork[5];
    EXPECT_EQ(u.wNo, 5);
    EXPECT_EQ(u.wFlags, UNIT_EMPTY);
    EXPECT_EQ(u.wChrId, 0xFF);
    EXPECT_EQ(u.wActType, 0xFFFF);
    for (WORD t : u.awTarget)
        EXPECT_EQ(t, BT_NO_UNIT);
    EXPECT_EQ(u.dwCondMask, 0u);
    // Unit and display record of a slot point at each other, and the reset has to restore both
    // directions.
    EXPECT_EQ(u.pDisp, &g_BtDispWork[5]);
    EXPECT_EQ(g_BtDispWork[5].pUnit, &ChrWork[5]);
    EXPECT_EQ(g_BtDispWork[5].wDispFlags, DISP_RESET_FLAGS);
    EXPECT_EQ(g_BtDispWork[5].abyMotionB[3], 0xBD);
    EXPECT_EQ(g_BtDispWork[5].wLastMotion, BT_NO_MOTION);

    // a unit owning a special range, a model and effects
    SBtObjWork& a = ChrWork[3];
    const BYTE range[5] = {1, 2, 3, 4, 5};
    ASSERT_TRUE(a.aSpecialRange[2].Assign(range, 5));
    // The pointer only serves as a non-null value and must never be dereferenced, since it really
    // points to a unit.
    CObjFile* fakeModel = reinterpret_cast<CObjFile*>(&a);
    g_BtDispWork[3].apModel[0] = fakeModel;
    a.ahEffect[1] = 77;
    a.wFlags = SIDE_ENEMY;

    // Copy construction duplicates the range buffer, because sharing it would have two records
    // free the same memory. The effect handle is left at 0, so the effect keeps a single owner.
    SBtObjWork copy = a; // a standalone copy
    EXPECT_EQ(copy.wFlags, SIDE_ENEMY);
    EXPECT_EQ(copy.aSpecialRange[2].Size(), 5u);
    EXPECT_NE(copy.aSpecialRange[2].Data(), a.aSpecialRange[2].Data()) << "duplicated";
    EXPECT_EQ(copy.ahEffect[1], 0) << "the copy does not take the effect";
    EXPECT_EQ(copy.pDisp, nullptr) << "nor the slot's display record";

    // Assignment differs from construction in pDisp: the target is a real slot and must stay tied
    // to its own display record, not to that of slot 3.
    ChrWork[17] = a; // a clone into a slot
    EXPECT_EQ(ChrWork[17].pDisp, &g_BtDispWork[17]) << "the slot keeps its own display record";
    EXPECT_EQ(ChrWork[17].aSpecialRange[2].Data()[4], 5);
    EXPECT_EQ(ChrWork[17].ahEffect[1], 0);
    SBtDispWork dcopy = g_BtDispWork[3];
    EXPECT_EQ(dcopy.apModel[0], nullptr) << "models stay with their record";

    g_BtDispWork[3].apModel[0] = nullptr; // the stand-in model is no model to destroy
    // Since a refers to ChrWork[3] itself, the checks below see the released slot, while copy and
    // slot 17 hold buffers of their own.
    ReleaseUnit(3);
    EXPECT_EQ(a.wFlags, UNIT_EMPTY);
    EXPECT_EQ(a.aSpecialRange[2].Data(), nullptr);
    EXPECT_EQ(a.ahEffect[1], 0);
    ReleaseUnit(3); // twice is harmless
    EXPECT_EQ(ChrWork[17].aSpecialRange[2].Size(), 5u) << "the clone's copy lives on";
    ReleaseUnit(17);
    EXPECT_EQ(GetBtlUnit(21), nullptr);
    EXPECT_EQ(GetBtlUnit(-1), nullptr);
}

} // namespace
