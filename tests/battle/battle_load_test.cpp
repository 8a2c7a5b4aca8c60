// Loading the sample battle, and the refusals of damaged status data, scripts and map hits.
#include "battle/condition.h"
#include "battle/unit_effects.h"
#include "render/effect_data.h"
#include "ui/emotion.h"
#include "battle_fixture.h"

#include "battle/at_bar.h"
#include "core/chip_pool.h"
#include "core/data_tables.h"

namespace {

// Tests of the sample battle's loading and of the parsers beneath it. The SampleBattle tests write
// the sample archives, go through Enter, then read what the loaders left in the shared g_Battle,
// ChrWork and g_BtDispWork; where one test starts several battles, each is released before the
// next. The BattleRecords tests skip the archives and hand byte vectors straight to the parsers.
// Raw joins a name and bytes into an archive member, which WriteSample can put in place of a
// sample one to damage a single file.
ArchiveMember Raw(const std::string& name, std::vector<uint8_t> data) {
    ArchiveMember m;
    m.name = name;
    m.data = std::move(data);
    return m;
}

TEST_F(SampleBattle, TheSampleBattleLoadsAndItsUnitsStandOnTheGridRunningTheirIdleMotions) {
    // Enter gives false when the start already ended in the finish state or when the setup failed,
    // and the log text then tells which loader refused.
    ASSERT_TRUE(Enter()) << Log();
    CBattle& b = g_Battle;
    EXPECT_EQ(b.m_nState, BATTLE_STATE_RUN);
    EXPECT_TRUE(g_GameState.dwState & GS_FLAG_IN_BATTLE);
    EXPECT_TRUE(b.m_dwFlags & BATTLE_FLAG_LIVE);
    for (int k = 0; k < 4; ++k) {
        const SBtObjWork& u = ChrWork[k];
        ASSERT_TRUE(IsUnitPresent(u)) << k;
        EXPECT_TRUE(u.wFlags & SIDE_PARTY);
        EXPECT_EQ(u.wChrId, k);
        EXPECT_EQ(u.stLive.dwHpMax, g_GameState.status[k].dwHpMax) << "party status from the game";
        EXPECT_STREQ(g_BtDispWork[k].szName, GetNameStr(k));
        int x, y;
        GetUnitCell(k, &x, &y);
        // The formation holds one x, y byte pair for each member, counted from cell (5, 2) of the
        // board: a pair of (1, 2) means cell (6, 4).
        EXPECT_EQ(x, g_GameState.abyFormation[2 * k] + 5);
        EXPECT_EQ(y, g_GameState.abyFormation[2 * k + 1] + 2);
        EXPECT_EQ(b.GetMapHitCell(x, y), 0) << "the formation stands on open floor";
        EXPECT_GT(u.dwATDelay, 0u);
    }
    // Enemies take the slots from 8 up in the order of the battle's list, so index i here is unit
    // 8 + i.
    const int enemyHp[3] = {360, 900, 500};
    const int enemyCell[3][2] = {{6, 11}, {10, 11}, {8, 13}};
    for (int i = 0; i < 3; ++i) {
        const SBtObjWork& u = ChrWork[8 + i];
        ASSERT_TRUE(IsUnitPresent(u)) << 8 + i;
        EXPECT_TRUE(u.wFlags & SIDE_ENEMY);
        EXPECT_EQ(u.stLive.dwHp, DWORD(enemyHp[i]));
        int x, y;
        GetUnitCell(8 + i, &x, &y);
        EXPECT_EQ(x, enemyCell[i][0]);
        EXPECT_EQ(y, enemyCell[i][1]);
        EXPECT_EQ(g_BtDispWork[8 + i].fFacing, 180.0f);
    }
    // No other slot may be filled. The template slot is left out of the loop because it is present
    // without being an enemy on the board.
    for (int k = 11; k < BT_UNIT_COUNT; ++k)
        if (k != BT_TEMPLATE_A) {
            EXPECT_FALSE(IsUnitPresent(ChrWork[k])) << k;
        }
    // the summon template, off the AT bar
    EXPECT_TRUE(IsUnitPresent(ChrWork[BT_TEMPLATE_A]));
    EXPECT_TRUE(ChrWork[BT_TEMPLATE_A].wFlags2 & UNIT2_UNTARGETABLE);
    // the red jelly's own craft with its special range: one point, radius 1500
    const CSpecialRange& range = ChrWork[10].aSpecialRange[0];
    // The size is asserted first, since the next lines read bytes up to 13 directly.
    ASSERT_EQ(range.Size(), 16u);
    EXPECT_EQ(range.Data()[1], 1);
    // The radius is a 16-bit value with the low byte first: 0xDC | 0x05 << 8 is 220 + 1280 = 1500.
    EXPECT_EQ(range.Data()[12] | range.Data()[13] << 8, 1500);
    EXPECT_STREQ(ChrWork[10].aCraftText[0].szName, "フレイムボディ");
    // the red jelly's model from archive 54
    ASSERT_NE(g_BtDispWork[10].apModel[0], nullptr);
    EXPECT_TRUE(g_BtDispWork[10].wDispFlags2 & DISP2_HAS_MODELS);
    EXPECT_EQ(g_BtDispWork[10].byDisp1, 0);
    // Unit 8 is drawn from chips alone, so its model pointer stays null while unit 10 has both.
    EXPECT_EQ(g_BtDispWork[8].apModel[0], nullptr);
    // map hit and bounds
    EXPECT_EQ(b.GetMapHitCell(11, 5), 1);
    EXPECT_EQ(b.GetMapHitCell(4, 11), 1);
    EXPECT_EQ(b.GetMapHitCell(8, 8), 1);
    EXPECT_EQ(b.GetMapHitCell(8, 7), 0);
    EXPECT_EQ(b.GetMapHitCell(-1, 3), 1) << "off the board is blocked";
    EXPECT_EQ(b.m_abyMapBounds[0], 2);
    EXPECT_EQ(b.m_abyMapBounds[1], 15);
    EXPECT_EQ(b.m_abyMapBounds[2], 2);
    EXPECT_EQ(b.m_abyMapBounds[3], 15);
    b.InitRouteCostGrid();
    // The route grid is indexed y * 17 + x. Cell (11, 5), blocked in the map hit above, is entry
    // 96 and holds -3; cell (7, 5) is entry 92 and holds -4.
    EXPECT_EQ(b.m_anRouteGrid[0][5 * 17 + 11], -3);
    EXPECT_EQ(b.m_anRouteGrid[0][5 * 17 + 7], -4);
    // chips: four party sheets and one for both jellies
    EXPECT_EQ(b.m_nChipCache, 5);
    EXPECT_EQ(g_BtDispWork[8].awChipIndex[0], g_BtDispWork[10].awChipIndex[0]);
    EXPECT_GT(b.m_aBlock[BT_BLOCK_MAGIC].dwSize, 0u);
    EXPECT_GT(b.m_aBlock[BT_BLOCK_ITEM].dwSize, 0u);

    // idle motions: every unit's first pose byte steps between 1 and 2; the jellies rest
    bool seen[BT_SIDE_UNITS][3] = {};
    // 150 frames of 33.3 ms make five seconds of battle time, which has to be long enough for each
    // listed unit to show both poses. Scripts are stepped directly here, without the battle loop.
    for (int f = 0; f < 150; ++f) {
        g_FrameTimer.m_fStepTime = 33.333332f;
        b.RunScriptFrame();
        for (int k : {0, 1, 2, 3, 8, 9, 10}) {
            BYTE v = g_BtDispWork[k].abyMotionA[0];
            // Other pose values are passed over, which also keeps the index within the three
            // columns of seen.
            if (v == 1 || v == 2) seen[k][v] = true;
            // Thread 0 of the unit's own block is tested on every frame, so an idle script that
            // ends or is stopped halfway fails even if both poses were seen before.
            EXPECT_TRUE(b.m_aBlock[k].thread[0].wFlags & BT_THREAD_RUNNING) << k;
        }
    }
    for (int k : {0, 1, 2, 3, 8, 9, 10}) {
        EXPECT_TRUE(seen[k][1] && seen[k][2]) << "unit " << k;
    }
    for (int k : {8, 9, 10})
        EXPECT_EQ(ChrWork[k].anScriptWork[0], 1) << "jelly " << k << " rested";
    // The loop above watches thread 0 only. The log also shows a stop in any other thread.
    EXPECT_EQ(TempLog::Count(Log(), "thread stopped"), 0) << Log();

    // Release is called here to test what it clears. TearDown calls it again, so a second Release
    // on an ended battle has to work.
    b.Release();
    EXPECT_FALSE(g_GameState.dwState & (GS_FLAG_IN_BATTLE | GS_FLAG_BATTLE_REQUEST));
    for (int k = 0; k < BT_UNIT_COUNT; ++k)
        EXPECT_FALSE(IsUnitPresent(ChrWork[k]));
}

// The balloons of a battle unit stand over the unit; a unit effect needs loaded effect data.
TEST_F(SampleBattle, BalloonsStandOnTheirUnits) {
    ASSERT_TRUE(Enter()) << Log();
    SBtObjWork* u = &ChrWork[8];
    D3DXVECTOR3 point;
    // The unit's point is taken first as the reference that the balloon callback must return
    // exactly, with no offset added.
    GetBtlUnitPos(&point, u);
    EXPECT_EQ(BtStartUnitEffect(SYS_EFFECTS, u, 1.0f), 0) << "numbers past the table";
    EXPECT_EQ(BtStartUnitEffect(BATTLE_SYS_EFFECTS + 1, nullptr, 1.0f), 0) << "no unit";

    // Balloon slots are global, so they are emptied before the counts below.
    CEmotion::Clear();
    BtAddBalloon(u, 40, 43, 100, 1.5f);
    float at[3] = {};
    // The emotion code reaches battle units through this function pointer. It must be set before
    // the direct calls that follow.
    ASSERT_NE(g_pfnBalloonUnitPos, nullptr);
    EXPECT_TRUE(g_pfnBalloonUnitPos(u->wNo, at));
    EXPECT_EQ(at[0], point.x);
    EXPECT_EQ(at[1], point.y);
    EXPECT_EQ(at[2], point.z);
    EXPECT_FALSE(g_pfnBalloonUnitPos(20, at)) << "an empty slot has no point";
    // Counts the balloons of this unit that are in use and visible. A hidden balloon keeps its
    // slot, so the count can go from 1 to 0 and back to 1 without a new one being added.
    auto count = [&] {
        int n = 0;
        for (const SEmotionSlot& s : g_Emotion.m_Slots)
            if (s.byState != EMOTION_FREE && s.wChr == u->wNo && !s.bHidden) ++n;
        return n;
    };
    EXPECT_EQ(count(), 1);
    BtShowBalloons(u, false);
    EXPECT_EQ(count(), 0) << "hidden";
    BtShowBalloons(u, true);
    EXPECT_EQ(count(), 1);
    BtEndBalloons(u);
    g_Battle.Release();
}

TEST_F(SampleBattle, TheATBarsFirstFillOrdersTheUnitsByDelay) {
    ASSERT_TRUE(Enter());
    CActTurnWindow& bar = g_ActTurnWindow;
    EXPECT_TRUE(bar.m_bShown);
    EXPECT_EQ(bar.GetCurrentUnit(), 255) << "entry 0 stays empty until the first full sort";
    int n = 0;
    // These start values let the first icon through: no delay is below 0, and a first delay of 0
    // counts as a tie that any unit number above -1 wins.
    DWORD last = 0;
    int lastUnit = -1;
    for (int i = 1; i < AT_ICONS; ++i) {
        const SATIcon& icon = *bar.m_apOrder[i];
        // Used icons stand together from entry 1, so the first unused one ends the walk and n is
        // the number of units on the bar.
        if (!(icon.wFlags & AT_ICON_IN_USE)) break;
        ++n;
        EXPECT_GE(icon.dwDelay, last) << "sorted by delay";
        if (icon.dwDelay == last) {
            EXPECT_GT(icon.pUnit->wNo, lastUnit) << "ties by unit slot";
        }
        last = icon.dwDelay;
        lastUnit = icon.pUnit->wNo;
        EXPECT_EQ(icon.dwDelay, icon.pUnit->dwATDelay);
        // An icon's place is the same as its index in the order, because the walk starts at 1 and
        // has no gaps.
        EXPECT_EQ(icon.byPlace, n);
        int32_t x, y;
        CActTurnWindow::PlacePosition(n, &x, &y);
        EXPECT_EQ(icon.x, 10);
        EXPECT_EQ(icon.y, y);
        EXPECT_EQ(icon.byFade, 1) << "fading in";
    }
    EXPECT_EQ(n, 7) << "four party members and three jellies";
    // 30 updates of 33.3 ms give the bar one second, after which the fade must be over: state 2
    // with full alpha.
    for (int f = 0; f < 30; ++f) {
        bar.Update(33.333332f);
        UpdateATBonus(33.333332f); // the bar settles with its bonus markers
    }
    EXPECT_EQ(bar.m_apOrder[1]->byFade, 2);
    EXPECT_EQ(bar.m_apOrder[1]->byAlpha, 255);
    EXPECT_TRUE(bar.m_bSettled);
    // the clock: the first unit's delay is taken from everyone, then it acts
    const SBtObjWork* first = bar.m_apOrder[1]->pUnit;
    // The delay is copied before the clock moves, because AdvanceClock brings this unit's own
    // delay to 0.
    DWORD least = first->dwATDelay;
    DWORD secondBefore = bar.m_apOrder[2]->pUnit->dwATDelay;
    // With delays of 30 and 42, for example, the clock returns 30, the units are left with 0 and
    // 12, and the first has 30 added to its waited time.
    EXPECT_EQ(bar.AdvanceClock(), least);
    EXPECT_EQ(first->dwATDelay, 0u);
    EXPECT_EQ(first->dwWaited, least);
    EXPECT_EQ(bar.m_apOrder[2]->pUnit->dwATDelay, secondBefore - least);
    // Icons carry their own copy of the delay and AdvanceClock changed the units' values. The
    // copies are renewed before the full sort, so that the unit now at 0 moves into entry 0 and
    // becomes the current one.
    for (SATIcon& i : bar.m_aIcon)
        if (i.wFlags & AT_ICON_IN_USE) i.dwDelay = i.pUnit->dwATDelay;
    bar.Sort(true);
    EXPECT_EQ(bar.GetCurrentUnit(), first->wNo);
}

TEST_F(SampleBattle, BackAttackAndFirstStrikePlaceAndDelayTheSides) {
    DWORD normal[BT_SIDE_UNITS];
    // The same seed is set before each of the three starts. The random part of the delays is then
    // equal, and what differs from the normal encounter is only the extra delay under test.
    SetRandomSeed(4242);
    ASSERT_TRUE(Enter(BATTLE_ENCOUNTER_NORMAL));
    // Empty slots are copied too; the later loops skip them before they compare.
    for (int k = 0; k < BT_SIDE_UNITS; ++k)
        normal[k] = ChrWork[k].dwATDelay;
    g_Battle.Release();

    SetRandomSeed(4242);
    ASSERT_TRUE(Enter(BATTLE_ENCOUNTER_BACK));
    for (int k = 0; k < BT_SIDE_UNITS; ++k) {
        const SBtObjWork& u = ChrWork[k];
        if (!IsUnitPresent(u)) continue;
        DWORD spd = static_cast<DWORD>(u.stLive.anStat[7]);
        // Speed is the divisor of the extra delay, so a zero has to stop the test here.
        ASSERT_GT(spd, 0u);
        // The extra is a base times 100 over speed, in whole numbers. At speed 25 a party member
        // waits 80 longer and an enemy 40; at speed 30 the party's 2000 / 30 is cut to 66.
        DWORD extra = (u.wFlags & SIDE_PARTY ? 20u : 10u) * 100u / spd;
        EXPECT_EQ(u.dwATDelay, normal[k] + extra) << k;
        // Party members stand on the fixed back-attack places in place of the formation cells, and
        // take their facing from the same table.
        if (k < 4) {
            int x, y;
            GetUnitCell(k, &x, &y);
            EXPECT_EQ(x, g_BackAttackPlace[k].x);
            EXPECT_EQ(y, g_BackAttackPlace[k].y);
            EXPECT_EQ(g_BtDispWork[k].fFacing, float(g_BackAttackPlace[k].facing));
        }
    }
    int x, y;
    // In a normal encounter unit 8 stands on (6, 11), so row 6 shows that the other placement list
    // was used.
    GetUnitCell(8, &x, &y);
    EXPECT_EQ(x, 6);
    EXPECT_EQ(y, 6) << "enemies take the back-attack list";
    g_Battle.Release();

    SetRandomSeed(4242);
    ASSERT_TRUE(Enter(BATTLE_ENCOUNTER_FIRST));
    for (int k = 0; k < BT_SIDE_UNITS; ++k) {
        const SBtObjWork& u = ChrWork[k];
        if (!IsUnitPresent(u)) continue;
        DWORD spd = static_cast<DWORD>(u.stLive.anStat[7]);
        // On a first strike the enemies carry the larger base: at speed 25 they wait 160 longer
        // and the party 20.
        DWORD extra = (u.wFlags & SIDE_ENEMY ? 40u : 5u) * 100u / spd;
        EXPECT_EQ(u.dwATDelay, normal[k] + extra) << k;
    }
    // The log was opened once in SetUp and covers all three battles. The two captions belong to
    // the back attack and the first strike.
    EXPECT_EQ(TempLog::Count(Log(), "Battle: caption"), 2);
}

TEST_F(SampleBattle, DamagedFilesAreRefused) {
    std::vector<uint8_t> green = StatusOf("green");
    std::vector<uint8_t> shortStatus(green.begin(), green.begin() + 120);
    // The second word, bytes 00 40 read low byte first, is 0x4000, an offset far outside these six
    // bytes.
    std::vector<uint8_t> badScript = {0x06, 0x00, 0x00, 0x40, 0x06, 0x00};
    // Both scripts assemble without error and have a valid entry, so what gets refused is the
    // model name alone: one names no existing member, the other tries to leave its folder.
    std::vector<uint8_t> ghost = Asm(".model ghost.x\n.entries a\na:\n    end_thread\n");
    std::vector<uint8_t> climb = Asm(".model ..\\map\\m.x\n.entries a\na:\n    end_thread\n");
    // A damaged enemy costs only the units that need the file: of three jellies two remain when
    // one status record is bad, and one remains when the script shared by two is bad. Files the
    // whole battle depends on stop the start.
    struct Case {
        const char* what;
        int arc, index;
        ArchiveMember member;
        bool starts; // the battle still starts
        int enemies; // enemies on the board then
        const char* log;
    } cases[] = {
        {"a short status record of the green jelly", 0x30, 272, Raw("GREEN._ST", shortStatus), true,
         2, "refused: shorter than its fixed part"},
        {"a damaged motion script of the green and blue jellies", 0x30, 528, Raw("JELLY._BS", badScript),
         true, 1, "MotionInfoDataLoad"},
        {"a missing monster model", 0x30, 529, Raw("REDJELLY._BS", ghost), true, 2,
         "Data Load xfile [ghost.x]"},
        {"a model name with a folder", 0x30, 529, Raw("REDJELLY._BS", climb), true, 2,
         "monster model name refused"},
        {"a missing party status record", 0x30, 256, Raw("", {}), false, 0,
         "StatusDataLoad Chr[0]"},
        {"a map hit of 100 bytes", 0x39, 0, Raw("BT01._MH", std::vector<uint8_t>(100)), false, 0,
         "the map hit of [bt01] cannot be loaded"},
        {"a damaged magic script", 0x30, 0, Raw("MAGIC._BS", {1, 2, 3}), false, 0, "LoadMagicScp"},
        {"a missing system picture", 0x2f, 2, Raw("", {}), false, 0, "LoadSystemData Failed"},
    };
    for (const Case& c : cases) {
        // WriteSample first copies the whole sample set over the folder again, which undoes the
        // damage of the case before, and then replaces this one member.
        WriteSample({{c.arc, c.index, c.member}});
        // A fresh object keeps counters and flags of a refused start out of the next case.
        g_Battle = CBattle();
        bool started = Enter();
        EXPECT_EQ(started, c.starts) << c.what;
        if (started) {
            // Called without a list, the function just gives the number of live enemies.
            EXPECT_EQ(ListLiveEnemies(nullptr), c.enemies) << c.what;
        }
        // The log is not emptied between cases, so each case needs a text that no earlier case
        // writes; otherwise it would pass on an old line.
        EXPECT_NE(Log().find(c.log), std::string::npos) << c.what << "\n" << Log();
        // Release also follows a refused start, since some files may have been loaded before the
        // bad one.
        g_Battle.Release();
    }
}

TEST(BattleRecords, StatusDataRefusalsAndLimits) {
    std::vector<uint8_t> red = SampleBattle::StatusOf("red");
    // The record must reach well past its fixed part, because the offsets below are computed from
    // it and written without a bounds check.
    ASSERT_GT(red.size(), BT_STATUS_FIXED + 40);
    size_t tablesEnd = BT_STATUS_FIXED; // the three use tables: a count byte and 24 bytes each
    // Each table is as long as its own count says. Counts of 2, 0 and 1 take 49, 1 and 25 bytes,
    // so the tables would end 75 bytes after the fixed part.
    for (int t = 0; t < 3; ++t)
        tablesEnd += 1 + 24 * red[tablesEnd];
    // The word at +12 of the first own craft is its special range offset, signed and low byte
    // first: F0 7F is 32752, far past the end, and 00 80 is -32768.
    const size_t craftAt = tablesEnd + 1; // after the own-craft count
    // Gives a copy of the red jelly's record with some bytes overwritten from at on. The length
    // stays the same, so only the patched field can cause a refusal. A first table count of 200,
    // for instance, asks for 4800 bytes.
    auto with = [&](size_t at, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> d = red;
        for (size_t i = 0; i < bytes.size(); ++i)
            d[at + i] = bytes[i];
        return d;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        bool ok;
    } cases[] = {
        {"the sample record", red, true},
        {"cut inside the fixed part", std::vector<uint8_t>(red.begin(), red.begin() + 100), false},
        {"cut before the unit's description ends",
         std::vector<uint8_t>(red.begin(), red.end() - 14), false},
        {"an art table longer than the record", with(BT_STATUS_FIXED, {200}), false},
        {"a special range offset past the record", with(craftAt + 8 + 4, {0xF0, 0x7F}), false},
        {"a negative special range offset", with(craftAt + 8 + 4, {0x00, 0x80}), false},
        {"a special range longer than the record", // the record ends with its 16 bytes
         with(red.size() - 16 - 4, {0xFF, 0xFF, 0, 0}), false},
        {"an empty record", {}, false},
    };
    for (const Case& c : cases) {
        // Slot 8 is emptied before each case, so that nothing parsed earlier is left in it.
        ResetUnit(8);
        ResetDispWork(8);
        // For the empty record the data pointer may be null, so the parser has to test the length
        // before it reads.
        EXPECT_EQ(ParseStatusData(c.data.data(), DWORD(c.data.size()), 8), c.ok) << c.what;
    }
    // The 32-bit value at +90 is the mask of the conditions the unit resists.
    const std::vector<uint8_t> resist = with(90, {0x04, 0x00, 0x01, 0x00});
    ResetUnit(8);
    ResetDispWork(8);
    ASSERT_TRUE(ParseStatusData(resist.data(), DWORD(resist.size()), 8));
    // The bytes 04 00 01 00 are read low byte first: 0x04 + (0x01 << 16) = 0x10004.
    EXPECT_EQ(ChrWork[8].dwCondResist, 0x10004u);
    // limits: HP and CP lowered to their maxima, CP max at most 200; long tables and names cut
    BtStatusSource s;
    s.status.dwHpMax = 100;
    s.status.dwHp = 150;
    s.status.wCpMax = 250;
    s.status.wCp = 240;
    s.name = std::string(31, 'n');
    // The arts are numbered from 1 so that the cut shows: entry 79 holds number 80, and 81 to 90
    // must be dropped. Their bytes still have to be skipped, or the own crafts behind them would
    // be read from the wrong place.
    s.arts.resize(90);
    for (size_t i = 0; i < s.arts.size(); ++i)
        s.arts[i].wNumber = static_cast<uint16_t>(i + 1);
    BtOwnCraftSource oc;
    oc.craft.wAlgo = 5;
    oc.name = std::string(31, 'c');
    oc.help = std::string(255, 'h');
    // 20 own crafts are written and the one at index 15 is checked in full, with its help text of
    // 255 characters.
    s.own.assign(20, oc);
    std::vector<uint8_t> d;
    std::string why;
    ASSERT_TRUE(WriteBtStatus(s, d, &why)) << why;
    ASSERT_TRUE(ParseStatusData(d.data(), DWORD(d.size()), 8));
    const SBtObjWork& u = ChrWork[8];
    EXPECT_EQ(u.stBase.dwHp, 100u);
    EXPECT_EQ(u.stBase.wCpMax, 200);
    // The maximum is lowered from 250 to 200 first and CP is held to the lowered value, so 240
    // also becomes 200.
    EXPECT_EQ(u.stBase.wCp, 200);
    EXPECT_EQ(u.aMagicUse[79].wNumber, 80) << "80 arts kept, the rest read past";
    EXPECT_EQ(u.aCraft[15].wAlgo, 5);
    EXPECT_EQ(std::strlen(g_BtDispWork[8].szName), 31u);
    EXPECT_EQ(std::strlen(u.aCraftText[15].szHelp), 255u);
    // A plain TEST has no TearDown, so the unit's slot is released by hand.
    ReleaseUnit(8);
}

TEST(BattleRecords, MapHitForms) {
    uint8_t cells[BATTLE_GRID_CELLS] = {};
    // Every third cell includes cell 288, since 288 = 3 * 96. The bitmap check below needs that
    // cell set in the source.
    for (int i = 0; i < BATTLE_GRID_CELLS; i += 3)
        cells[i] = 1;
    SBtMapHit hit;
    std::vector<uint8_t> whole = MakeMapHitFile(cells, 0x1234);
    ASSERT_EQ(whole.size(), 294u);
    ASSERT_TRUE(ParseMapHit(whole.data(), 294, &hit));
    EXPECT_EQ(hit.wTag, 0x1234) << "a 294-byte file is taken whole, tag included";
    EXPECT_EQ(std::memcmp(hit.abyCell, cells, BATTLE_GRID_CELLS), 0);
    std::vector<uint8_t> bits = MakeMapHitBitmap(cells);
    // 36 bytes are 288 bits, one fewer than the 289 cells of the 17 by 17 board. The last cell
    // therefore reads back as 0 although it was set.
    ASSERT_EQ(bits.size(), 36u);
    ASSERT_TRUE(ParseMapHit(bits.data(), 36, &hit));
    EXPECT_EQ(hit.wTag, BT_MAP_HIT_BITMAP_TAG);
    EXPECT_EQ(std::memcmp(hit.abyCell, cells, 288), 0);
    EXPECT_EQ(hit.abyCell[288], 0) << "cell 288 has no bit";
    std::vector<uint8_t> any(400, 1);
    // The sizes lie right beside the two accepted ones, 36 and 294. The buffer is longer than each
    // of them, so the length alone is what gets refused.
    for (DWORD n : {0u, 35u, 37u, 293u, 295u})
        EXPECT_FALSE(ParseMapHit(any.data(), n, &hit)) << n << " bytes";
}

TEST(BattleRecords, BattleMapNames) {
    // Eight bytes hold seven characters and the terminator. A longer part is refused and not cut.
    char folder[8], file[8];
    ASSERT_TRUE(SplitBattleMapName("f01\\b02", folder, sizeof folder, file, sizeof file));
    EXPECT_STREQ(folder, "f01");
    EXPECT_STREQ(file, "b02");
    ASSERT_TRUE(SplitBattleMapName("bt01", folder, sizeof folder, file, sizeof file));
    EXPECT_STREQ(folder, "bt01") << "a bare name is its own folder";
    EXPECT_STREQ(file, "bt01");
    EXPECT_FALSE(SplitBattleMapName("toolongname", folder, sizeof folder, file, sizeof file));
    EXPECT_FALSE(SplitBattleMapName(nullptr, folder, sizeof folder, file, sizeof file));
}

TEST(BattleRecords, ScriptImageChecks) {
    std::vector<uint8_t> ok = Asm(".entries a\na:\n    end_thread\n");
    // The last argument also asks for the check of the motion pairs, which only the fourth case
    // below breaks.
    EXPECT_TRUE(CheckScriptImage(ok.data(), DWORD(ok.size()), true));
    // The header is six bytes of 16-bit offsets. In the 8-byte images one offset at a time is
    // wrong: 0x40 lies past the end, 2 points into the header itself and 0x20 again lies past the
    // end.
    struct Case {
        const char* what;
        std::vector<uint8_t> img;
        bool motion;
    } cases[] = {
        {"shorter than the header", {6, 0, 6, 0}, false},
        {"an entry table outside", {0x40, 0, 6, 0, 6, 0, 0, 0}, false},
        {"an entry table inside the header", {2, 0, 6, 0, 6, 0, 0, 0}, false},
        {"motion pairs outside", {6, 0, 0x20, 0, 6, 0, 0, 0}, true},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(CheckScriptImage(c.img.data(), DWORD(c.img.size()), c.motion)) << c.what;
}

TEST_F(SampleBattle, ChipCacheIsTestedBeforeThePoolsTakeTheFiles) {
    ASSERT_TRUE(Enter());
    const int cached = g_Battle.m_nChipCache;
    const int npc = g_ChrChipPool.nNpcCount;
    const int npcPat = g_ChrPatPool.nNpcCount;
    // The chip number alone is the cache key, so the call returns the index unit 0 already has.
    EXPECT_EQ(LoadChipPtn(0x180000, 0x190005), g_BtDispWork[0].awChipIndex[0])
        << "a cached chip is not loaded again, even with another pattern";
    EXPECT_EQ(g_ChrChipPool.nNpcCount, npc);
    // Fills the free entries with numbers from 0x105 to 0x17F, none of which equals the chip asked
    // for next, so the lookup misses and meets a full cache.
    for (int i = cached; i < BATTLE_CHIP_CACHE; ++i)
        g_Battle.m_adwChipCache[i] = 0x100 + i;
    g_Battle.m_nChipCache = BATTLE_CHIP_CACHE;
    EXPECT_EQ(LoadChipPtn(0x180010, 0x190010), 0xFFFF);
    // If the pools were filled before the cache was tested, the refused chip would still take up
    // an entry there.
    EXPECT_EQ(g_ChrChipPool.nNpcCount, npc) << "the 129th chip takes no room in the pools";
    EXPECT_EQ(g_ChrPatPool.nNpcCount, npcPat);
}

TEST_F(SampleBattle, SettingFlag0x10PutsEnemiesSixAndSevenIntoTheTemplateSlots) {
    ASSERT_TRUE(Enter());
    // The sample's own enemies and its template are released first, so that each unit found below
    // comes from the new list.
    for (int k = 8; k < BT_UNIT_COUNT; ++k)
        ReleaseUnit(k);
    // An entry holds the archive in its high word and the index in its low word: 0x300110 is
    // archive 0x30, member 272, the green jelly's status record.
    const DWORD list[8] = {0x300110, 0x300110, 0x300111, 0x300110,
                           0x300110, 0x300111, 0x300110, 0x300111};
    const DWORD magicSize = g_Battle.m_aBlock[BT_BLOCK_MAGIC].dwSize;
    ASSERT_TRUE(SetupEnemyUnits(list, BTLSET_FLAG_ENEMY_19_20));
    // Entries 0 to 5 fill slots 8 to 13. Entries 6 and 7 go to 19 and 20, which leaves 14 and 15
    // empty.
    for (int k = 8; k < 14; ++k)
        EXPECT_TRUE(IsUnitPresent(ChrWork[k])) << k;
    EXPECT_FALSE(IsUnitPresent(ChrWork[14]));
    EXPECT_FALSE(IsUnitPresent(ChrWork[15]));
    EXPECT_TRUE(IsUnitPresent(ChrWork[19]));
    EXPECT_TRUE(IsUnitPresent(ChrWork[20]));
    // Entry 7 is 0x300111, the red jelly, known by its 500 HP.
    EXPECT_EQ(ChrWork[20].stLive.dwHp, 500u);
    EXPECT_EQ(g_Battle.m_aBlock[BT_BLOCK_MAGIC].dwSize, magicSize)
        << "the templates load no motion script over the shared blocks";
}

TEST_F(SampleBattle, APartyOfMoreThanFourPutsTheRestUnderTheAI) {
    // The fifth place must be set before Enter, which reads the order. Character 2 is then in the
    // party twice, and that is allowed: slot 4 gets a unit of its own.
    g_GameState.adwPartyOrder[4] = 2;
    ASSERT_TRUE(Enter());
    EXPECT_TRUE(IsUnitPresent(ChrWork[4]));
    EXPECT_EQ(ChrWork[4].wAIType, 1);
    EXPECT_TRUE(ChrWork[4].wFlags & UNIT_GUEST);
    EXPECT_EQ(ChrWork[4].wChrId, 2);
}

} // namespace
