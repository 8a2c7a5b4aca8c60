// The field main loop one pass at a time: step splitting and the input throttle, the battle
// hand-over and its bookkeeping, the encounter kind, the field actions and the automatic save.
#include "battle/battle.h"
#include "core/frame_timer.h"
#include "core/game_state.h"
#include "core/game_state_links.h"
#include "core/input_fixture.h"
#include "core/main_loop.h"
#include "core/pending.h"
#include "core/save_file.h"
#include "core/settings.h"
#include "field/pending.h"
#include "menu/camp_menu.h"
#include "menu/pending.h"
#include "script/pending.h"
#include "script/script.h"
#include "ui/pending.h"
#include "ui/shared_windows.h"
#include "tools/scenario_asm.h"
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

// A scenario with 2 NPCs and one monster (character 10, out of the party's reach): battle set 42,
// scenario flag 100; actor trigger 0 asks for the first balloon pair, trigger 1 for the second.
// It is the map loaded, so that a map-entry request enters it again.
constexpr char kScenario[] = R"(scenario
entry 0 pos 0 0 0
npc "a" pos 0 0 0
npc "b" pos 0 0 0
monster pos 0 0 30 battle 42 winflag 100
trigger flags 0x2
trigger flags 0
)";

class MainLoopTest : public InputFixture {
  protected:
    static int& NotebookOpens() {
        static int n = 0;
        return n;
    }
    void SetUp() override {
        InputFixture::SetUp();
        char tmpl[] = "/tmp/kt4_mainloop_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_root = tmpl;
        setenv("XDG_DATA_HOME", m_root.c_str(), 1);
        ReleaseSaveFileState();
        ReleaseConfig();
        SetSaveRetryDelay(0);
        SetSaveErrorBox([](const char*) { ADD_FAILURE() << "save error box"; });
        g_Fake.pointer = {320, 240};
        InitGameStateBlocks();
        InitGameState();
        ApplyKeyConfig();
        InitWindowTable();
        ResetItemServices();
        // The notebook's own loop is tested in tests/menu; here the shortcut only records it.
        NotebookOpens() = 0;
        g_ItemServices.openNotebook = [](int career) {
            EXPECT_EQ(career, 1);
            ++NotebookOpens();
        };
        // So are the other screens of the shortcuts.
        g_ItemServices.runCookMenu = [](int, int) {};
        g_ItemServices.showAreaMap = [](DWORD) {};
        g_ItemServices.showTownMap = [](int) {};
        for (CListWindow* w :
             {(CListWindow*)&g_CampCommandBand, (CListWindow*)&g_FieldCampButton}) {
            w->m_wFlags = 0;
            w->m_nLastResult = -1;
            w->m_nPendingPage = -1;
        }
        g_Battle = CBattle();
        InitFadeWork();
        ASSERT_TRUE(g_Script.Init());
        InitScriptState();
        std::vector<uint8_t> scenario;
        std::string error;
        ASSERT_TRUE(AssembleScenario(kScenario, scenario, &error)) << error;
        std::memcpy(g_Script.m_pBuffer[0], scenario.data(), scenario.size());
        ASSERT_TRUE(g_Script.AdoptScript(0, DWORD(scenario.size())));
        g_Script.m_dwFileId = g_GameState.dwMapFileId;
        g_bTownMapAvailable = 0;
        g_nTalkTarget = 255;
        SetCampMenuResults(nullptr, 0);
        g_FrameTimer = CFrameTimer();
        g_FrameTimer.Start();
        g_FrameTimer.Resume(0);
        InitMainLoopState();
    }
    void TearDown() override {
        ResetItemServices();
        ReleaseSaveFileState();
        ReleaseGameStateBlocks();
        CloseAllWindows();
        std::filesystem::remove_all(m_root);
        InputFixture::TearDown();
    }

    // One pass that found ms of real time.
    EMainLoopFlow Pass(float ms) {
        g_FrameTimer.m_fAccumulated = ms;
        return RunFieldPass();
    }
    // One frame long enough for any fade to end; the draw's tick removes a closed window.
    static void FadeWindows() {
        g_FrameTimer.m_dwLastElapsed = 300;
        UpdateAllWindows();
        for (CWindow* w : {(CWindow*)&g_CampCommandBand, (CWindow*)&g_FieldCampButton})
            if (w->m_wFlags & CWND_CLOSED) w->Tick();
    }
    // A key of the fallback keyboard (the key table's virtual keys) held or let go.
    static void Hold(int vk, bool down = true) {
        if (down)
            g_Fake.asyncKeys.insert(vk);
        else
            g_Fake.asyncKeys.erase(vk);
    }
    static void AddItem(WORD item) {
        for (SItemEntry& e : g_GameState.items)
            if (e.wItem == 0) {
                e = {item, 1};
                return;
            }
    }
    // Character 10 as a monster symbol on the map, the action target.
    static void PlaceSymbol() {
        g_GameState.chr[10].wFlags = CHR_FLAG_SYMBOL;
        g_GameState.actor[10].wFlags = 0;
        SetChrActor(10, &g_GameState.actor[10]);
        g_nTalkTarget = 10;
    }

    std::string m_root;
};

TEST_F(MainLoopTest, SeventyMillisecondsGiveThreeStepsAndOneInputSample) {
    EXPECT_EQ(Pass(70.0f), FLOW_NEXT_PASS);
    const SMainLoopState& m = g_MainLoop;
    ASSERT_EQ(m.nSteps, 3);
    EXPECT_FLOAT_EQ(m.afStep[0], 33.333332f);
    EXPECT_FLOAT_EQ(m.afStep[1], 33.333332f);
    EXPECT_FLOAT_EQ(m.afStep[2], 3.333336f);
    EXPECT_EQ(m.nInputSamples, 1);
    EXPECT_EQ(m.nScriptFrames, 3) << "every step of an input pass runs a script frame";
    EXPECT_EQ(m.nDraws, 1);
    EXPECT_EQ(g_FrameTimer.m_dwLastInputTime, 33u + 33u + 3u);
    EXPECT_EQ(g_FrameTimer.m_dwPlayTime, 70u);
}

TEST_F(MainLoopTest, InputAtMostOncePer33MillisecondsOfGameTime) {
    // After the 70 ms pass the last input time is 69 (whole ms of each step); an input pass
    // takes up the time of the passes it skipped, so the spacing does not shrink.
    struct {
        float ms;
        bool input;
    } passes[] = {{70, true}, {10, false}, {22, false}, {1, true},  {8, false},  {8, false},
                  {8, false}, {8, false},  {8, true},   {8, false}, {16, false}, {16, true}};
    for (const auto& p : passes) {
        Pass(p.ms);
        EXPECT_EQ(g_MainLoop.nInputSamples, p.input ? 1 : 0) << p.ms;
        EXPECT_EQ(g_MainLoop.nScriptFrames > 0, p.input) << p.ms;
        EXPECT_EQ(g_MainLoop.nDraws, 1);
    }
}

TEST_F(MainLoopTest, LoadedPlayTimeKeepsTheInputThrottle) {
    SetFrameTimerPlayTime(10u * 3600 * 1000); // a save of ten hours
    ASSERT_TRUE(ReinitMapCycle());
    Pass(70.0f);
    EXPECT_EQ(g_MainLoop.nInputSamples, 1);
    Pass(10.0f);
    EXPECT_EQ(g_MainLoop.nInputSamples, 0) << "the last input time follows the play time";
}

TEST_F(MainLoopTest, BattleRequestStopsSteppingAndTheNextPassRunsTheBattle) {
    g_GameState.dwState |= GS_FLAG_BATTLE_REQUEST;
    EXPECT_EQ(Pass(70.0f), FLOW_NEXT_PASS);
    EXPECT_EQ(g_MainLoop.nSteps, 1);
    EXPECT_EQ(g_MainLoop.nDraws, 1);
    EXPECT_TRUE(g_MainLoop.bBattlePending);
    EXPECT_EQ(Pass(70.0f), FLOW_END_CYCLE) << "a battle without a setting ends at once";
    EXPECT_EQ(g_MainLoop.nSteps, 0);
    EXPECT_EQ(g_MainLoop.nDraws, 0);
    EXPECT_FALSE(g_MainLoop.bBattlePending);
    EXPECT_EQ(g_GameState.wBattles, 0) << "... and is not counted";
}

TEST_F(MainLoopTest, RequestsEndTheCycleAfterTheDraw) {
    g_Script.m_bReturnToTitle = 1;
    EXPECT_EQ(Pass(70.0f), FLOW_END_CYCLE);
    EXPECT_EQ(g_MainLoop.nSteps, 1);
    EXPECT_EQ(g_MainLoop.nDraws, 1);
    EXPECT_TRUE(g_MainLoop.bToTitle);

    InitMainLoopState();
    g_Script.m_bReturnToTitle = 0;
    g_GameState.dwState |= GS_FLAG_MAP_ENTRY;
    g_GameState.dwEntryNo = 100;
    EXPECT_EQ(Pass(70.0f), FLOW_END_CYCLE);
    EXPECT_EQ(g_MainLoop.nDraws, 1);
    EXPECT_FALSE(g_MainLoop.bToTitle);
    ASSERT_TRUE(ReinitMapCycle());
    EXPECT_FALSE(g_GameState.dwState & GS_FLAG_MAP_ENTRY);
    EXPECT_TRUE(g_MainLoop.bAutoSave) << "entry numbers from 100 are autosave points";
    EXPECT_EQ(g_GameState.dwInputLock, INPUT_LOCK_REINIT);
}

TEST_F(MainLoopTest, AutosaveWritesOnTheNextStepWithoutCountingItsTime) {
    g_GameState.dwState |= GS_FLAG_MAP_ENTRY;
    g_GameState.dwEntryNo = 120;
    ASSERT_TRUE(ReinitMapCycle());
    ASSERT_TRUE(g_MainLoop.bAutoSave);
    Pass(20.0f);
    EXPECT_FALSE(g_MainLoop.bAutoSave);
    EXPECT_FALSE(g_FrameTimer.m_bPaused) << "the timer runs again after the save";
    EXPECT_EQ(g_FrameTimer.m_dwPlayTime, 20u);
    static SGameState saved;
    char name[MAX_PATH];
    MakeSaveFileName(name, 100, 0);
    ASSERT_EQ(ReadSaveFile(name, &saved), LOAD_SAVE_OK);
    EXPECT_EQ(saved.dwPlayTime, 20u);
    EXPECT_EQ(saved.dwEntryNo, 120u);
}

TEST_F(MainLoopTest, RefusedLoadKeepsTheLiveBlock) {
    std::strcpy(g_szLoadFile, "SVDAT999.SAV");
    g_GameState.dwMapFileId = 0x210005;
    g_GameState.dwState |= GS_FLAG_LOAD_GAME;
    ASSERT_TRUE(ReinitMapCycle());
    EXPECT_FALSE(g_GameState.dwState & GS_FLAG_LOAD_GAME);
    EXPECT_EQ(g_GameState.dwMapFileId, 0x210005u);
}

TEST_F(MainLoopTest, ReinitPutsTheFollowersOnTheLeader) {
    SGameState& gs = g_GameState;
    gs.chr[0].fSpeed = 0.1f;
    gs.chr[0].fDirection = 45.0f;
    SActorRecord* lead = GetChrActor(0);
    ASSERT_NE(lead, nullptr);
    lead->vPos[0] = 3.0f;
    lead->vPos[2] = -7.5f;
    lead->fDirection = 45.0f;
    lead->fAnimSpeed = 2.0f;
    ASSERT_TRUE(ReinitMapCycle());
    for (int i = 1; i < MAX_PARTY; ++i) {
        EXPECT_FLOAT_EQ(gs.chr[i].fSpeed, 0.1f) << i;
        EXPECT_FLOAT_EQ(gs.chr[i].fDirection, 45.0f) << i;
        EXPECT_FLOAT_EQ(gs.actor[i].vPos[0], 3.0f) << i;
        EXPECT_FLOAT_EQ(gs.actor[i].vPos[2], -7.5f) << i;
        EXPECT_FLOAT_EQ(gs.actor[i].fAnimSpeed, 2.0f) << i;
    }
}

TEST_F(MainLoopTest, BattleResultBookkeeping) {
    struct {
        int result;
        bool gameOver;
        DWORD battleFlags;
        int battles;  // battle count afterwards
        int counter;  // which of the three result counters rose, -1 none
        bool flagSet; // scenario flag 100
        bool removed; // the symbol's records freed
        bool escaped; // the symbol harmless for 4,000 ms
        bool toTitle;
    } cases[] = {
        {0, false, 0, 1, 0, true, true, false, false},
        {0, false, 0x1, 1, 0, false, true, false, false},
        {1, false, 0, 1, 1, false, true, false, false},
        {2, false, 0, 1, 2, false, false, true, false},
        {3, false, 0, 1, -1, false, true, false, false},
        {4, false, 0, 1, -1, false, true, false, false},
        {5, false, 0, 0, -1, false, true, false, false},
        {7, false, 0, 1, -1, false, true, false, false},
        {0, true, 0, 0, -1, false, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "result " << c.result << " game over " << c.gameOver
                                        << " flags " << c.battleFlags);
        InitGameState();
        InitMainLoopState();
        PlaceSymbol();
        g_MainLoop.bBattlePending = true;
        g_Battle.m_nResult = (BYTE)c.result;
        g_Battle.m_bGameOver = c.gameOver;
        g_Battle.m_dwFlags = c.battleFlags;
        EXPECT_EQ(FinishBattle(), FLOW_END_CYCLE);
        const SGameState& gs = g_GameState;
        EXPECT_FALSE(g_MainLoop.bBattlePending);
        EXPECT_EQ(g_MainLoop.bToTitle, c.toTitle);
        EXPECT_EQ(gs.wBattles, c.battles);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(gs.awBattleResult[i], i == c.counter ? 1 : 0) << i;
        EXPECT_EQ(IsScenarioFlagSet(100), c.flagSet);
        EXPECT_EQ((gs.chr[10].wFlags & CHR_FLAG_FREE) != 0, c.removed);
        EXPECT_EQ((gs.actor[10].wFlags & ACTOR_FLAG_FREE) != 0, c.removed);
        EXPECT_EQ(gs.chr[10].dwEscapeTimer, c.escaped ? 4000u : 0u);
        if (c.escaped) {
            EXPECT_EQ(gs.chr[10].wMoveState, 6);
            EXPECT_EQ(gs.chr[10].dwSymbolTimer, 1000u);
            EXPECT_EQ(gs.chr[10].byZoneMark, 1);
            EXPECT_EQ(gs.chr[10].by1ED, 255);
        }
    }
}

TEST_F(MainLoopTest, BattleRestartResetsTheScriptAndTouchesNothing) {
    PlaceSymbol();
    g_Script.m_bReturnToTitle = 1;
    g_Battle.m_nResult = 6;
    EXPECT_EQ(FinishBattle(), FLOW_END_CYCLE);
    EXPECT_EQ(g_Script.m_bReturnToTitle, 0) << "CScript::Init ran";
    EXPECT_EQ(g_nTalkTarget, 255);
    EXPECT_EQ(g_GameState.wBattles, 0);
    EXPECT_EQ(g_GameState.chr[10].wFlags, CHR_FLAG_SYMBOL);
}

TEST_F(MainLoopTest, BookkeepingLeavesPeopleAndUnknownMonstersAlone) {
    // A scripted battle started while a person was the talk target.
    g_GameState.chr[9].wFlags = 0x2000;
    g_nTalkTarget = 9;
    g_Battle.m_nResult = 0;
    FinishBattle();
    EXPECT_EQ(g_GameState.chr[9].wFlags, 0x2000);
    EXPECT_EQ(g_GameState.wBattles, 1);
    // A symbol past the scenario's monster records: removed, no flag read out of bounds.
    g_GameState.chr[12].wFlags = CHR_FLAG_SYMBOL;
    g_nTalkTarget = 12;
    FinishBattle();
    EXPECT_TRUE(g_GameState.chr[12].wFlags & CHR_FLAG_FREE);
    EXPECT_FALSE(IsScenarioFlagSet(100));
}

TEST(MainLoopEncounter, KindAtTheThresholds) {
    struct {
        float a, b;
        int kind;
    } cases[] = {
        {180, 0, 1},           {90, 0, 0},           {90.01f, 0, 1}, {269.99f, 69.99f, 1},
        {270, 0, 0},           {180, 70, 0},         {180, 290, 0},  {180, 290.01f, 1},
        {0, 180, 2},           {79.99f, 110.01f, 2}, {80, 180, 0},   {280, 180, 0},
        {280.01f, 249.99f, 2}, {0, 110, 0},          {0, 250, 0},    {0, 0, 0},
        {180, 180, 0},         {85, 180, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetEncountKind(c.a, c.b), c.kind) << c.a << " " << c.b;
}

TEST(MainLoopEncounter, KindFromPositionsAndFacings) {
    SActorRecord leader{}, symbol{};
    leader.fDirection = 0; // facing +z
    // In front of the leader, turned away from it: the party strikes first.
    symbol.vPos[2] = 5;
    symbol.fDirection = 0;
    EXPECT_EQ(CalcEncountKind(&leader, &symbol), ENCOUNT_FIRST_STRIKE);
    // Behind the leader, facing it: the symbol attacks from behind.
    symbol.vPos[2] = -5;
    EXPECT_EQ(CalcEncountKind(&leader, &symbol), ENCOUNT_BACK_ATTACK);
    // Side by side (to the leader's right at +x), both facing +z.
    symbol.vPos[0] = 5;
    symbol.vPos[2] = 0;
    EXPECT_EQ(CalcEncountKind(&leader, &symbol), ENCOUNT_NORMAL);
}

TEST_F(MainLoopTest, ShortcutsNeedTheirKeyItemAndTheOpenGate) {
    struct {
        int vk;
        WORD item; // owned, 0 none
        bool locked, unlocked;
        bool townMap;
        bool opens;
    } cases[] = {
        {'B', 522, false, false, false, true}, // notebook
        {'B', 0, false, false, false, false},
        {'B', 522, true, false, false, false}, // flag 6167 locks the shortcuts
        {'B', 522, true, true, false, true},   // ... unless 6172 is set
        {'C', 525, false, false, false, true}, // cooking
        {'C', 522, false, false, false, false},
        {'M', 858, false, false, false, true}, // key item
        {'M', 0, false, false, false, false},
        {'V', 0, false, false, true, true}, // town map
        {'V', 0, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << (char)c.vk << " item " << c.item);
        InitGameState();
        InitMainLoopState();
        ResetInputState();
        InitInputState();
        ApplyKeyConfig();
        if (c.item) AddItem(c.item);
        if (c.locked) SetScenarioFlag(6167);
        if (c.unlocked) SetScenarioFlag(6172);
        g_bTownMapAvailable = c.townMap;
        g_FrameTimer.m_dwLastInputTime = g_FrameTimer.m_dwPlayTime;
        Hold(c.vk);
        Pass(70.0f);
        Hold(c.vk, false);
        EXPECT_EQ(g_MainLoop.nSteps, c.opens ? 1 : 3) << "a screen goes to the draw at once";
        EXPECT_EQ(NotebookOpens(), c.vk == 'B' && c.opens ? 1 : 0);
        NotebookOpens() = 0;
        EXPECT_EQ(g_GameState.dwInputLock, c.opens ? INPUT_LOCK_SCREEN : 0u);
    }
}

TEST_F(MainLoopTest, CampButtonIconsReachTheMainLoop) {
    static int townMaps;
    g_ItemServices.showTownMap = [](int) { ++townMaps; };
    struct {
        int result; // the field camp button's
        bool townMap;
        int notebooks, maps;
    } cases[] = {
        {FIELD_ACTION_TOWN_MAP, true, 0, 1},
        {FIELD_ACTION_TOWN_MAP, false, 0, 0}, // a map without a town map
        {FIELD_ACTION_NOTEBOOK, false, 1, 0},
        {LIST_DISABLED, true, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "result " << c.result);
        InitGameState();
        InitMainLoopState();
        ResetInputState();
        InitInputState();
        AddItem(522);
        townMaps = 0;
        NotebookOpens() = 0;
        g_bTownMapAvailable = c.townMap;
        g_FieldCampButton.m_nLastResult = c.result;
        Pass(70.0f);
        EXPECT_EQ(townMaps, c.maps);
        EXPECT_EQ(NotebookOpens(), c.notebooks);
        EXPECT_EQ(g_FieldCampButton.m_nLastResult,
                  c.result == LIST_DISABLED ? LIST_DISABLED : LIST_NOTHING)
            << "an icon is served once";
    }
}

TEST_F(MainLoopTest, KeyItemOfTheShortcutDependsOnTheMap) {
    struct {
        DWORD map;
        WORD owned;
        WORD item;
    } cases[] = {
        {0x210000, 0, 863},   {0x21031D, 867, 867}, {0x21032A, 867, 867}, {0x21032B, 867, 863},
        {0x210358, 867, 867}, {0x210349, 0, 863},   {0x2101B0, 855, 855}, {0x2101B6, 855, 863},
        {0x210184, 858, 858}, {0x210185, 858, 863}, {0x21018C, 858, 858},
    };
    for (const auto& c : cases) {
        InitGameState();
        if (c.owned) AddItem(c.owned);
        g_GameState.dwMapFileId = c.map;
        EXPECT_EQ(SelectKeyItem(), c.item) << std::hex << c.map;
    }
}

TEST_F(MainLoopTest, CampBandOpensByMenuKeyAndClosesByItOnceOpen) {
    g_Fake.pointer = {320, 10}; // on the band
    Hold(VK_ESCAPE);
    Pass(70.0f);
    EXPECT_TRUE(g_MainLoop.bCampOpen);
    EXPECT_TRUE(g_CampCommandBand.m_wFlags & CWND_OPENING);
    EXPECT_FALSE(g_CampCommandBand.m_wFlags & CWND_OPEN);
    EXPECT_EQ(g_MainLoop.nScriptFrames, 0) << "no script frame while the band is open";
    Hold(VK_ESCAPE, false);
    FadeWindows(); // fully open
    Pass(40.0f);
    EXPECT_TRUE(g_MainLoop.bCampOpen) << "nothing asks to close it";
    Hold(VK_ESCAPE);
    Pass(40.0f);
    EXPECT_FALSE(g_MainLoop.bCampOpen);
    EXPECT_TRUE(g_CampCommandBand.m_wFlags & CWND_CLOSING);
    Hold(VK_ESCAPE, false);

    // The pointer below the band closes it too.
    FadeWindows();
    Pass(40.0f); // a sample with the key up, so that the next press pulses
    Hold(VK_ESCAPE);
    Pass(40.0f);
    Hold(VK_ESCAPE, false);
    ASSERT_TRUE(g_MainLoop.bCampOpen);
    FadeWindows();
    g_Fake.pointer = {320, 41};
    Pass(40.0f);
    EXPECT_FALSE(g_MainLoop.bCampOpen);
}

// A screen that the script runs takes input in its own loop: Escape closes it and is still down
// when the field's update steps go on. That press was the screen's; the field sees Escape as
// held, and it opens the band only on a new press.
TEST_F(MainLoopTest, KeyThatClosedAScriptScreenIsNoNewPressForTheField) {
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(
        AssembleScenario("scenario\nfunctions F\nF:\n    save_menu\n    end\n", file, &error))
        << error;
    std::memcpy(g_Script.m_pBuffer[0], file.data(), file.size());
    ASSERT_TRUE(g_Script.AdoptScript(0, DWORD(file.size())));
    const ScpOpHandler saved = g_ScpOpTable[0x17];
    static int screens;
    screens = 0;
    g_ScpOpTable[0x17] = [](CScript*, SScpTask* t) {
        SetPcFrom(t, TaskReader(t));
        ++screens;
        Hold(VK_ESCAPE); // the screen's own pass: Escape pressed, the screen closes
        g_dwButtonHold = GetInputButtons(nullptr);
        g_dwButtonTrig = GetRepeatButtons(g_dwButtonHold, g_anRepeatState);
        EXPECT_TRUE(g_dwButtonTrig & BTN_MENU);
        return true;
    };
    g_Fake.pointer = {320, 240};
    Pass(40.0f); // a sample with every key up
    EventStart(&g_EventTask, 0, 0, 0xFFFF);
    Pass(70.0f); // the screen runs in the first step; two more steps follow
    g_ScpOpTable[0x17] = saved;
    EXPECT_EQ(screens, 1);
    EXPECT_GE(g_MainLoop.nSteps, 2);
    EXPECT_FALSE(g_MainLoop.bCampOpen) << "the press that closed the screen opened the band";
    EXPECT_TRUE(g_dwButtonHold & BTN_MENU) << "the key still counts as held";
    Pass(40.0f); // still held: no pulse before the repeat delay
    EXPECT_FALSE(g_MainLoop.bCampOpen);
    Hold(VK_ESCAPE, false);
    Pass(40.0f);
    Hold(VK_ESCAPE);
    Pass(40.0f);
    EXPECT_TRUE(g_MainLoop.bCampOpen) << "a new press opens it";
    Hold(VK_ESCAPE, false);
}

TEST_F(MainLoopTest, PointerRestingOnTheTopEdgeOpensTheBand) {
    g_Fake.pointer = {100, 0};
    Pass(40.0f);
    EXPECT_FALSE(g_MainLoop.bCampOpen);
    SDL_Delay(210);
    Pass(40.0f);
    EXPECT_TRUE(g_MainLoop.bCampOpen);
}

TEST_F(MainLoopTest, CampMenuResultsFromTheBand) {
    struct {
        int result;
        EMainLoopFlow flow;
        bool leave;
    } cases[] = {
        {1, FLOW_END_CYCLE, true},
        {2, FLOW_RETURN_TITLE, false},
        {3, FLOW_RETURN_QUIT, false},
        {-1, FLOW_NEXT_PASS, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        InitMainLoopState();
        g_GameState.dwInputLock = 0;
        OpenCampMenuWindows(false); // the pointer jumps onto the band
        FadeWindows();
        ASSERT_TRUE(g_CampCommandBand.m_wFlags & CWND_OPEN);
        SetCampMenuResults(&c.result, 1);
        g_FrameTimer.m_dwLastInputTime = g_FrameTimer.m_dwPlayTime;
        Hold(VK_SPACE); // the band takes decide as its first command
        EXPECT_EQ(Pass(70.0f), c.flow);
        Hold(VK_SPACE, false);
        ResetInputState();
        EXPECT_EQ(g_MainLoop.bLeave, c.leave);
        if (c.flow == FLOW_NEXT_PASS) {
            EXPECT_EQ(g_MainLoop.nSteps, 1);
            EXPECT_EQ(g_GameState.dwInputLock, INPUT_LOCK_SCREEN);
            EXPECT_TRUE(g_FieldCampButton.m_wFlags & CWND_OPENING) << "the camp button again";
        }
    }
}

TEST_F(MainLoopTest, CheckAppActivePausesAndResumesTheTimer) {
    g_bAppActive = 0;
    EXPECT_FALSE(CheckAppActive());
    EXPECT_TRUE(g_FrameTimer.m_bPaused);
    g_bAppActive = 1;
    EXPECT_FALSE(CheckAppActive()) << "the pass after the return waits";
    EXPECT_FALSE(g_FrameTimer.m_bPaused);
    EXPECT_EQ(g_GameState.dwInputLock, INPUT_LOCK_ACTIVATE);
    EXPECT_TRUE(CheckAppActive());
}

} // namespace
