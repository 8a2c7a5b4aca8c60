// The end of a battle: the rewards (experience cap, the drop roll, the drop list's limit, the
// sepith cap), the regions of the game state the finish keeps after each ending (a win, a loss
// that goes on, a retry, the title) compared byte by byte, also through a save, the victory
// sequence's timing and the game-over choices.
#include "sample_battle_fixture.h"

#include "battle/battle_result.h"
#include "battle/condition.h"
#include "battle/game_over.h"
#include "battle/result_window.h"
#include "core/chr_status.h"
#include "core/input_fixture.h"
#include "core/inventory.h"
#include "core/main_loop.h"
#include "core/save_file.h"
#include "core/user_folder.h"
#include "script/script.h"
#include "ui/screen_fade.h"
#include <cstring>
#include <vector>

namespace {

// The S-craft each member learns at level 36 in the sample.
constexpr WORD kLevel36SCraft[4] = {231, 238, 243, 248};

class BattleResult : public SampleBattleTest {
  protected:
    void SetUp() override {
        SampleBattleTest::SetUp();
        if (HasFatalFailure()) return;
        // The S-crafts learned at level 36 are the S-break crafts already: the question they
        // would ask is a modal window of the game.
        for (int c = 0; c < 4; ++c)
            g_GameState.awSCraftSel[c] = kLevel36SCraft[c];
        GameOver::Reset();
        SetRandomSeed(7);
    }
    void TearDown() override {
        g_Battle.Release();
        CloseAllWindows();
        SampleBattleTest::TearDown();
    }
    // The party of four as battle units, the game state set aside as the entry does.
    static void EnterParty() {
        std::memcpy(&g_GameStateBattle, &g_GameState, sizeof g_GameState);
        ResetAllUnits();
        ResetAllDispWork();
        for (int k = 0; k < 4; ++k) {
            SBtObjWork& u = ChrWork[k];
            u.wFlags = SIDE_PARTY;
            u.wChrId = static_cast<WORD>(k);
            u.stLive = g_GameState.status[k];
            for (int i = 0; i < 5; ++i)
                u.awEquip[i] = g_GameState.awEquip[k][i];
            for (int i = 0; i < 7; ++i)
                u.awQuartz[i] = g_GameState.orbment[k][i].wQuartz;
        }
    }
    // What a battle changes in the live block: every kept region and some that are not kept.
    static void PlayChanges() {
        AddItem(301, 1);                      // inventory (kept)
        g_GameState.adwSepith[2] += 40;       // sepith stocks (kept)
        g_GameState.crafts[1][3].wCraft = 77; // crafts (kept)
        g_GameState.awSCraft[2][1] = 240;     // S-crafts (kept)
        g_GameState.abyRecipe[3] ^= 0x10;     // recipes (kept)
        g_GameState.wBattleCounter += 2;      // party knock-outs (kept)
        g_GameState.awSCraftSel[0] = 235;     // S-break settings (kept always)
        SetSeenTutorials(GetSeenTutorials() | 0x4);
        g_GameState.dwMoney += 777; // not kept: comes back from the copy
        g_GameState.anWork[5] = 42;
        g_GameState.chr[9].fSpeed = 3.5f;
        ChrWork[0].stLive.dwHp -= 50;
        ChrWork[1].stLive.wEp -= 5;
        ChrWork[2].stLive.dwHp = 0;
        ChrWork[2].bDown = 1;
        ChrWork[3].awEquip[4] = 0; // an accessory taken off in the battle
    }
    static void CopyRegion(SGameState& to, const SGameState& from, const SKeptRegion& r) {
        std::memcpy(reinterpret_cast<BYTE*>(&to) + r.offset,
                    reinterpret_cast<const BYTE*>(&from) + r.offset, r.size);
    }
    // Runs the finish from step 4 (the fade steps are tested apart).
    static void Finish(int result, bool retry, bool title) {
        g_Battle.m_nResult = static_cast<BYTE>(result);
        g_Battle.m_bRetryAsked = retry;
        g_Battle.m_bGameOver = title;
        g_Battle.m_nState = BATTLE_STATE_FINISH;
        g_Battle.m_nStep = 4;
        ASSERT_TRUE(BattleFinish());
    }
    // The first differing offset of two blocks, or -1.
    static long FirstDiff(const SGameState& a, const SGameState& b) {
        const BYTE* pa = reinterpret_cast<const BYTE*>(&a);
        const BYTE* pb = reinterpret_cast<const BYTE*>(&b);
        for (size_t i = 0; i < sizeof a; ++i)
            if (pa[i] != pb[i]) return static_cast<long>(i);
        return -1;
    }
    // One update step of the battle at a fixed step time, with the buttons given.
    static bool Step(DWORD buttons, float ms = FRAME_STEP_MAX) {
        g_FrameTimer.m_fStepTime = ms;
        g_FrameTimer.m_dPlayTime += ms;
        g_FrameTimer.m_dwPlayTime = static_cast<DWORD>(g_FrameTimer.m_dPlayTime);
        g_FrameTimer.m_dwLastElapsed = static_cast<DWORD>(ms);
        g_dwButtonTrig = buttons;
        g_dwButtonHold = buttons;
        g_bCursorInUse = 0; // keys only
        InputAllWindows();  // the input step of the loop
        const bool going = g_Battle.RunBattleStep();
        UpdateAllWindows();
        return going;
    }
};

TEST_F(BattleResult, ExperienceIsCappedPerUnitAndSkipsTheFallenEmptyAndExtra) {
    EnterParty();
    ChrWork[2].bDown = 1;
    ChrWork[3].wFlags |= UNIT_GUEST;
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 5; ++k)
            AddGetExp(k, 3000);
    EXPECT_EQ(g_Battle.m_awGetExp[0], BT_EXP_CAP);
    EXPECT_EQ(g_Battle.m_awGetExp[1], BT_EXP_CAP);
    EXPECT_EQ(g_Battle.m_awGetExp[2], 0) << "down";
    EXPECT_EQ(g_Battle.m_awGetExp[3], 0) << "an extra member";
    EXPECT_EQ(g_Battle.m_awGetExp[4], 0) << "empty";
}

TEST_F(BattleResult, ADropNeedsARollBelowTheRateAndTheListHoldsEightItems) {
    EnterParty();
    SBtObjWork& e = ChrWork[8];
    e.wFlags = SIDE_ENEMY;
    e.byLastAttacker = 0;
    struct Case {
        int rate;
        bool quartz;
        int lo, hi; // drops in 1,000 rolls
    } cases[] = {
        {0, false, 0, 0}, {100, false, 1000, 1000}, {20, false, 150, 250}, {0, true, 250, 350}};
    for (const Case& c : cases) {
        ChrWork[0].awQuartz[0] = c.quartz ? QUARTZ_DROP_UP : 0;
        e.awDrop[0] = 300, e.awDrop[1] = 0xFFFF;
        e.abyDropRate[0] = static_cast<BYTE>(c.rate);
        int drops = 0;
        for (int i = 0; i < 1000; ++i) {
            ClearBattleRewards();
            AddGetItemUp(&e);
            drops += g_Battle.m_awDrop[0][1];
        }
        EXPECT_GE(drops, c.lo) << c.rate << " " << c.quartz;
        EXPECT_LE(drops, c.hi) << c.rate << " " << c.quartz;
    }
    // The list: one pair per item, eight in all; the ninth is never added.
    ClearBattleRewards();
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(g_Battle.AddDrop(300));
    EXPECT_TRUE(g_Battle.AddDrop(301));
    EXPECT_TRUE(g_Battle.AddDrop(302));
    EXPECT_TRUE(g_Battle.AddDrop(301));
    EXPECT_FALSE(g_Battle.AddDrop(303));
    EXPECT_FALSE(g_Battle.AddDrop(300));
    EXPECT_EQ(g_Battle.m_awDrop[0][0], 300);
    EXPECT_EQ(g_Battle.m_awDrop[0][1], 5);
    EXPECT_EQ(g_Battle.m_awDrop[1][1], 2);
    EXPECT_EQ(g_Battle.m_awDrop[2][1], 1);
    EXPECT_EQ(g_Battle.m_awDrop[3][0], 0);
    // Sepith counters stop at 70.
    g_Battle.AddBattleSepith(3, 50);
    g_Battle.AddBattleSepith(3, 50);
    EXPECT_EQ(g_Battle.m_awSepith[3], BT_SEPITH_CAP);
}

TEST_F(BattleResult, SepithFliesOnlyOnTheSepithBonusOrWhenForced) {
    EnterParty();
    SBtObjWork& e = ChrWork[8];
    e.wNo = 8;
    e.wFlags = SIDE_ENEMY;
    const BYTE amounts[7] = {23, 0, 5, 0, 0, 0, 40};
    std::memcpy(e.abySepith, amounts, 7);
    g_BtRule.byATBonus = 0;
    g_Battle.SepithOnHit(&e, false, false);
    EXPECT_EQ(g_Battle.m_awSepith[0], 0) << "no bonus, not forced";
    g_Battle.SepithOnHit(&e, true, true);
    EXPECT_EQ(g_Battle.m_awSepith[0], 23);
    EXPECT_EQ(g_Battle.m_awSepith[2], 5);
    EXPECT_EQ(g_Battle.m_awSepith[6], 40);
    g_BtRule.byATBonus = 11;
    g_Battle.SepithOnHit(&e, false, false); // a tenth: 2, (0 or 1), 4
    EXPECT_EQ(g_Battle.m_awSepith[0], 25);
    EXPECT_EQ(g_Battle.m_awSepith[6], 44);
    EXPECT_EQ(g_Battle.m_awSepith[1], 0) << "no amount, nothing";
    g_BtRule.byATBonus = 0;
}

// The block after each ending against the copy taken at the entry with exactly the kept regions
// of the battle's end (and the results) laid over it.
TEST_F(BattleResult, EachEndingKeepsExactlyItsRegions) {
    struct Case {
        const char* what;
        int result;
        bool retry, title, results, drops;
    } cases[] = {
        {"won", BATTLE_WON, false, false, true, true},
        {"lost, going on", BATTLE_WIPED_OUT, false, false, true, false},
        {"retry", BATTLE_WIPED_OUT, true, false, false, false},
        {"title", BATTLE_WIPED_OUT, false, true, false, false},
    };
    for (const Case& c : cases) {
        InitGameState();
        for (int k = 0; k < MAX_PARTY; ++k)
            g_GameState.adwPartyOrder[k] = k < 4 ? static_cast<DWORD>(k) : PARTY_EMPTY;
        g_Battle = CBattle();
        EnterParty();
        PlayChanges();
        g_Battle.m_awDrop[0][0] = 300, g_Battle.m_awDrop[0][1] = 2;
        g_Battle.m_awSepith[1] = 12;
        static SGameState end, want;
        end = g_GameState;
        want = c.title ? end : g_GameStateBattle;
        if (!c.title) {
            CopyRegion(want, end, g_KeptSBreak);
            CopyRegion(want, end, g_KeptTutorial);
        }
        if (c.results) {
            for (const SKeptRegion& r : g_KeptResults)
                CopyRegion(want, end, r);
            for (int k = 0; k < 4; ++k) {
                want.status[k] = ChrWork[k].stLive;
                want.awEquip[k][4] = ChrWork[k].awEquip[4];
            }
            want.status[2].dwStatus |= BT_STATUS_DOWN;
            if (c.drops) {
                std::swap(want, g_GameState);
                AddItem(300, 2);
                AddSepith(1, 12);
                std::swap(want, g_GameState);
            }
        }
        Finish(c.result, c.retry, c.title);
        want.dwState = g_GameState.dwState; // the battle's bits are cleared by the finish itself
        EXPECT_EQ(FirstDiff(g_GameState, want), -1) << c.what;
        EXPECT_FALSE(g_GameState.dwState & (GS_FLAG_BATTLE_REQUEST | GS_FLAG_IN_BATTLE)) << c.what;
        EXPECT_EQ(g_Battle.m_nState == BATTLE_STATE_SETUP, c.retry) << c.what;
    }
    // The checks above would pass on a finish that restores nothing if the changes were lost.
    EXPECT_NE(g_GameStateBattle.awSCraftSel[0], 235);
    EXPECT_EQ(g_GameState.awSCraftSel[0], 235);
}

TEST_F(BattleResult, ALevelGainedInTheBattleLeavesItWithFullHpAndEp) {
    EnterParty();
    SBtObjWork& u = ChrWork[1];
    u.stLive.dwHp = 1;
    u.stLive.wEp = 0;
    const WORD level = u.stLive.wLevel;
    ChrAddExp(&u.stLive, static_cast<WORD>(GetLevelExp(level + 1) - u.stLive.dwExp));
    ASSERT_EQ(u.stLive.wLevel, level + 1);
    Finish(BATTLE_WON, false, false);
    const SChrStatus& st = g_GameState.status[1];
    EXPECT_EQ(st.wLevel, level + 1);
    EXPECT_GT(st.dwHpMax, g_GameStateBattle.status[1].dwHpMax);
    EXPECT_EQ(st.dwHp, st.dwHpMax);
    EXPECT_EQ(st.wEp, st.wEpMax);
    EXPECT_EQ(g_GameState.status[0].dwHp, g_GameStateBattle.status[0].dwHp)
        << "no level, no refill";
}

// What the finish kept is what a save made afterwards holds, byte for byte (outside the play
// time and thumbnail a save writes itself).
TEST_F(BattleResult, ASaveAfterTheBattleHoldsWhatTheFinishKept) {
    setenv("XDG_DATA_HOME", m_root.c_str(), 1);
    std::string game;
    ASSERT_TRUE(HostPathToGamePath((m_root + "/prog/").c_str(), game));
    SetSaveFallbackFolder(game.c_str());
    for (int retry = 0; retry < 2; ++retry) {
        InitGameState();
        for (int k = 0; k < MAX_PARTY; ++k)
            g_GameState.adwPartyOrder[k] = k < 4 ? static_cast<DWORD>(k) : PARTY_EMPTY;
        g_Battle = CBattle();
        EnterParty();
        PlayChanges();
        g_Battle.m_awDrop[0][0] = 300, g_Battle.m_awDrop[0][1] = 1;
        Finish(BATTLE_WON, retry != 0, false);
        ASSERT_TRUE(SaveFile("SVDAT001.SAV"));
        static SGameState saved;
        ASSERT_EQ(ReadSaveFile("SVDAT001.SAV", &saved), LOAD_SAVE_OK);
        saved.dwPlayTime = g_GameState.dwPlayTime;
        std::memcpy(saved.awThumbnail, g_GameState.awThumbnail, sizeof saved.awThumbnail);
        EXPECT_EQ(FirstDiff(saved, g_GameState), -1) << retry;
        EXPECT_EQ(saved.awSCraftSel[0], 235) << retry;
        EXPECT_EQ(saved.wBattleCounter != g_GameStateBattle.wBattleCounter, retry == 0);
        EXPECT_EQ(saved.dwMoney, g_GameStateBattle.dwMoney);
        EXPECT_EQ(GetItemCount(300, false) > 0, retry == 0);
    }
    SetSaveFallbackFolder(nullptr);
    unsetenv("XDG_DATA_HOME");
}

// A plate counts 0.15 experience a millisecond: 150 take a second, 9,999 about 66.7 s.
TEST_F(BattleResult, PlatesCountAtTheirPace) {
    struct Case {
        DWORD gain;
        float ms;
    } cases[] = {{150, 1000.0f}, {9999, 66660.0f}};
    for (const Case& c : cases) {
        CBattleResultPlate p;
        p.Setup(0, 0, nullptr);
        p.m_dwBefore = 1000;
        p.m_dGained = p.m_dLeft = c.gain;
        p.m_byLevel = 0;
        float t = 0;
        while (!p.StepCount(10.0f) && t < 100000.0f)
            t += 10.0f;
        t += 10.0f;
        EXPECT_NEAR(t, c.ms, 10.0f) << c.gain;
        EXPECT_EQ(p.m_dwShown, 1000 + c.gain);
        RemoveWindow(&p);
    }
}

// The victory on the sample battle: the phases in their order, the plates counting while no
// button is pressed, the experience and a level reached, the drop and the sepith in the block.
TEST_F(BattleResult, TheVictorySequenceRunsItsPhasesToTheFinish) {
    TempLog log;
    BattleEntry(1, 0, BATTLE_ENCOUNTER_NORMAL, 255, 0);
    g_Battle.StartBattle();
    for (int i = 0; i < 2000 && g_Battle.m_nState != BATTLE_STATE_TURNS; ++i)
        ASSERT_TRUE(Step(0));
    ASSERT_EQ(g_Battle.m_nState, BATTLE_STATE_TURNS);
    // Every enemy is down at once: the end test ends the battle won.
    for (int k = BT_ENEMY_FIRST; k < BT_SIDE_UNITS; ++k)
        if (IsUnitPresent(ChrWork[k])) SetCondition(&ChrWork[k], 0, CONDITION_DEAD, 0, 0);
    g_Battle.m_awGetExp[0] = 150;
    const WORD level = ChrWork[1].stLive.wLevel;
    g_Battle.m_awGetExp[1] =
        static_cast<WORD>(GetLevelExp(level + 1) - ChrWork[1].stLive.dwExp + 5);
    g_Battle.AddDrop(300);
    g_Battle.m_awSepith[0] = 23;
    const DWORD stock = g_GameState.adwSepith[0];
    g_Battle.m_nResult = BATTLE_WON;
    g_Battle.SetPhase(PHASE_RESULTS);
    g_Battle.m_nState = BATTLE_STATE_OVER;
    std::vector<int> phases;
    int counted = -1;
    std::string text;
    for (int i = 0; i < 20000; ++i) {
        const int p = g_Battle.m_nPhase;
        const bool results =
            g_Battle.m_nState == BATTLE_STATE_OVER || g_Battle.m_nState == BATTLE_STATE_RESULTS;
        if (results && (phases.empty() || phases.back() != p)) phases.push_back(p);
        DWORD press = 0;
        if (p == 36) {
            // No press until the first plate has counted its 150.
            if (counted < 0 && g_BtResultPlate[0].m_dLeft <= 0) counted = i;
            press = counted >= 0 ? BTN_DECIDE : 0;
        } else if (p >= 35) {
            press = i % 2 ? BTN_DECIDE : 0;
        } else if (p == 34) {
            press = BTN_DECIDE;
        }
        if (!Step(press)) break;
    }
    text = log.Text();
    // Each member learns the craft of level 35 its new game lacks, and member 1 at level 36 its
    // S-craft: a notice each (42, 43).
    EXPECT_EQ(phases, (std::vector<int>{31, 32, 33, 34, 35, 36, 42, 43, 42, 43, 42, 43,
                                        42, 43, 42, 43, 42, 38, 39, 40, 41, 40, 45}));
    EXPECT_NE(text.find("Battle: character 1 learns craft 238"), std::string::npos);
    EXPECT_NE(text.find("Battle: character 3 learns craft 180"), std::string::npos);
    EXPECT_GT(counted, 0);
    EXPECT_EQ(g_GameState.adwSepith[0], stock + 23);
    EXPECT_GT(GetItemCount(300, false), 0);
    EXPECT_EQ(g_GameState.status[1].wLevel, level + 1);
    EXPECT_EQ(g_GameState.status[1].dwHp, g_GameState.status[1].dwHpMax);
    const char8_t* levelUp = u8"レベルアップ 1 36"; // the log is written in UTF-8
    EXPECT_NE(text.find(reinterpret_cast<const char*>(levelUp)), std::string::npos);
    EXPECT_NE(text.find("Battle: item notice 300 x1"), std::string::npos);
    EXPECT_NE(text.find("BattleFinish ENd"), std::string::npos);
}

// The game-over screen after a wipe-out: the message, the darkening over 3 s whatever is
// pressed, the choice of two or three entries, and what each choice does.
TEST_F(BattleResult, GameOverChoices) {
    struct Case {
        WORD setFlags;
        int choice; // -1: no game-over screen
        int entries;
    } cases[] = {
        {0, GAME_OVER_RETRY, 2},
        {0, GAME_OVER_TITLE, 2},
        {BTLSET_FLAG_GO_ON, GAME_OVER_GO_ON_CHOICE, 3},
        {BTLSET_FLAG_NO_GAME_OVER, -1, 0},
    };
    for (const Case& c : cases) {
        TempLog log;
        InitGameState();
        for (int k = 0; k < MAX_PARTY; ++k)
            g_GameState.adwPartyOrder[k] = k < 4 ? static_cast<DWORD>(k) : PARTY_EMPTY;
        g_Battle = CBattle();
        GameOver::Reset();
        EnterParty();
        for (int k = 0; k < 4; ++k)
            ChrWork[k].stLive.dwHp = 0, ChrWork[k].bDown = 1;
        g_Battle.m_wSetFlags = c.setFlags;
        g_Battle.m_nResult = BATTLE_WIPED_OUT;
        g_Battle.m_nState = BATTLE_STATE_FINISH;
        g_Battle.m_nStep = 0;
        ASSERT_TRUE(Step(0));
        if (c.choice < 0) {
            EXPECT_FALSE(g_GameOver.wFlags & GAME_OVER_ACTIVE);
            for (int i = 0; i < 200 && Step(0); ++i) {
            }
            EXPECT_EQ(g_GameState.status[0].dwStatus & BT_STATUS_DOWN, BT_STATUS_DOWN);
            continue;
        }
        EXPECT_EQ(g_GameOver.wFlags, c.entries == 3 ? 0xF : 0x7);
        EXPECT_STREQ(g_GameOver.szMessage, "パーティは全滅しました・・・");
        // A button dismisses the message only; the fade goes on for its 3 s.
        ASSERT_TRUE(Step(BTN_DECIDE, 100.0f));
        EXPECT_EQ(g_GameOver.byStage, 2);
        EXPECT_NEAR(g_GameOver.fLevel, (FRAME_STEP_MAX + 100.0f) / 3000.0f, 1e-4);
        for (int i = 0; i < 28; ++i)
            ASSERT_TRUE(Step(0, 100.0f));
        EXPECT_LT(g_GameOver.fLevel, 1.0f);
        ASSERT_TRUE(Step(0, 100.0f));
        EXPECT_FLOAT_EQ(g_GameOver.fLevel, 1.0f);
        EXPECT_EQ(g_GameOverChoice.m_nItems, c.entries);
        EXPECT_STREQ(g_GameOverChoice.m_ppItems[0], "リトライ");
        EXPECT_STREQ(g_GameOverChoice.m_ppItems[1], "タイトルに戻る");
        if (c.entries == 3) {
            EXPECT_STREQ(g_GameOverChoice.m_ppItems[2], "先に進める");
        }
        // The choice by keys: down to the entry, decide.
        g_GameState.dwInputLock = 0;
        g_GameOverChoice.m_wFlags &= ~CWND_GLIDE; // the pointer's glide to it runs on the clock
        for (int i = 0; i < c.choice; ++i)
            ASSERT_TRUE(Step(BTN_DOWN));
        Step(BTN_DECIDE);
        EXPECT_EQ(g_GameOverChoice.m_nCursor, c.choice) << g_GameOverChoice.m_wFlags;
        bool going = true;
        for (int i = 0; i < 400 && going; ++i) {
            going = Step(0);
            if (g_Battle.m_nState == BATTLE_STATE_SETUP || g_Battle.m_nState == BATTLE_STATE_RUN ||
                g_Battle.m_nState == BATTLE_STATE_FADE_IN)
                break;
        }
        const std::string text = log.Text();
        EXPECT_NE(text.find("GameOver: choice " + std::to_string(c.choice)), std::string::npos)
            << text;
        EXPECT_EQ(g_Battle.m_bGameOver, c.choice == GAME_OVER_TITLE);
        if (c.choice == GAME_OVER_RETRY) {
            EXPECT_TRUE(going) << "the battle starts again";
            EXPECT_EQ(g_GameState.status[0].dwStatus & BT_STATUS_DOWN, 0u);
        }
        if (c.choice == GAME_OVER_GO_ON_CHOICE) {
            EXPECT_FALSE(going);
            EXPECT_EQ(g_GameState.status[0].dwStatus & BT_STATUS_DOWN, BT_STATUS_DOWN);
        }
        EXPECT_FALSE(g_GameOver.wFlags & GAME_OVER_ACTIVE) << "reset by the finish";
    }
}

} // namespace
