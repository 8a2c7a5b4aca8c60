/*
 * Runs the field game as a series of map cycles. ReinitMapCycle enters or reloads a map, then
 * passes follow until one ends the cycle, and EndMapCycle clears what must not carry over. A pass
 * samples input when enough game time has gone by, spends the accumulated time in update steps and
 * draws once. Decisions taken deep inside a step travel outwards through the flags of g_MainLoop
 * (bLeave, bToTitle, bBattlePending) and through EMainLoopFlow. A battle request ends the steps,
 * the pass still draws, and the next pass runs the battle in place of the field.
 */
#include "core/main_loop.h"
#include "core/order_trace.h"
#include "core/chip_pool.h"
#include "battle/battle.h"
#include "render/screenshot.h"
#include <cstdio>
#include "core/common.h"
#include "core/debug_log.h"
#include "core/field_services.h"
#include "core/frame_timer.h"
#include "core/globals.h"
#include "core/pending.h"
#include "core/system.h"
#include "field/pending.h"
#include "field/scene_color.h"
#include "menu/camp_menu.h"
#include "menu/cook_menu.h"
#include "menu/area_map.h"
#include "menu/pending.h"
#include "platform/win32.h"
#include "render/fog.h"
#include "render/effect_placement.h"
#include "render/effect_shapes.h"
#include "render/pending.h"
#include "script/pending.h"
#include "render/state_cache.h"
#include "render/vec_math.h"
#include "ui/menu_loop.h"
#include "ui/message_window.h"
#include "ui/pending.h"
#include "ui/shared_windows.h"
#include "ui/window.h"
#include <cstdlib>
#include <cstring>

SMainLoopState g_MainLoop;

namespace {

// KT4_INPUT_TRACE: every input sample with a pulse writes its masks to the debug log.
bool s_bInputTrace = false;
// The symbol whose monster record was refused last (logged once).
int s_nRefusedSymbol = -1;

constexpr WORD SCENARIO_FLAG_SHORTCUT_LOCK = 6167;
constexpr WORD SCENARIO_FLAG_SHORTCUT_UNLOCK = 6172;
constexpr WORD ITEM_NOTEBOOK = 522;
constexpr WORD ITEM_RECIPE_BOOK = 525;
constexpr int SE_OPEN = 1;

// Builds the value byte by byte, low byte first, so the scenario records need no alignment.
WORD Read16(const BYTE* p) {
    return (WORD)(p[0] | p[1] << 8);
}

// The monster record of a symbol's character record, or null when the scenario has none for it.
const BYTE* MonsterRecord(int chr) {
    const BYTE* header = g_Script.m_pHeader;
    if (!header || !g_Script.m_pMonsters) return nullptr;
    // Character numbers run through eight fixed places, then the scenario's NPCs, then its
    // monsters. With 5 NPCs the first monster is character 13, and lower numbers give a negative
    // index and null.
    int index = chr - (8 + Read16(header + SCP_HEADER_NPC_COUNT));
    if (index < 0 || index >= Read16(header + SCP_HEADER_MONSTER_COUNT)) return nullptr;
    return g_Script.m_pMonsters + (size_t)index * SCP_MONSTER_SIZE;
}

// The flag byte of actor trigger n, 0 for a trigger the scenario does not have.
BYTE TriggerFlags(int n) {
    const BYTE* header = g_Script.m_pHeader;
    if (!header || !g_Script.m_pActorTriggers) return 0;
    if (n < 0 || n >= Read16(header + SCP_HEADER_TRIGGER_COUNT)) return 0;
    return g_Script.m_pActorTriggers[(size_t)n * SCP_TRIGGER_SIZE + SCP_TRIGGER_FLAGS];
}

SActorRecord* LeaderActor() {
    if (g_pPlayerActor) return g_pPlayerActor;
    return GetChrActor(0);
}

// The gate is closed only between the two flags: once the lock flag is set and until the unlock
// flag is set as well.
bool ShortcutGateOpen() {
    return !(IsScenarioFlagSet(SCENARIO_FLAG_SHORTCUT_LOCK) &&
             !IsScenarioFlagSet(SCENARIO_FLAG_SHORTCUT_UNLOCK));
}

void PlaySe(int n) {
    SoundEffectPlay(n, 1, 0, 0, 0);
}

// Fading in means that OPENING is set while OPEN is not; a fully open band may carry both bits.
bool CampBandFadingIn() {
    WORD f = g_CampCommandBand.m_wFlags;
    return (f & CWND_OPENING) && !(f & CWND_OPEN);
}
bool CampBandClosing() {
    return (g_CampCommandBand.m_wFlags & CWND_CLOSING) != 0;
}
bool CampBandShown() {
    return (g_CampCommandBand.m_wFlags & (CWND_OPENING | CWND_OPEN)) != 0;
}

void WaitForActivePass() {
    // Messages are pumped in each round, since this is how the window learns that it is active
    // again. The round that resumes the timer still gets false from CheckAppActive, so the field
    // continues one round later.
    for (;;) {
        Sleep(0);
        MessagePump();
        if (CheckAppActive()) return;
        if (!g_bAppActive) Sleep(10); // nothing runs until the window is active again
    }
}

// Input of a pass: the held and pulse masks, then every window's input.
void SampleInput() {
    // m_nChoiceWindow is negative without a choice, and the range test keeps it inside the window
    // array. A choice window that is opening or open gets the buttons read on its behalf.
    int n = g_Script.m_nChoiceWindow;
    CListWindow* choice = n >= 0 && n < 8 ? &g_ScriptMsgWindows[n] : nullptr;
    if (choice && (choice->m_wFlags & CWND_OPENING)) {
        g_dwButtonHold = GetInputButtons(choice);
    } else {
        g_dwButtonHold = GetInputButtons(nullptr);
        // The strip is 16 lines of a 480-line screen, scaled: 36 pixels at a height of 1080. While
        // the left button is held, the pointer is pushed back below it.
        int line = g_nScreenHeight * 16 / 480;
        POINT pt = GetLastCursorPos();
        if ((g_dwButtonHold & BTN_MOUSE_LEFT) && pt.y < line) SetCursorPosition(pt.x, line);
    }
    g_dwButtonTrig = GetRepeatButtons(g_dwButtonHold, g_anRepeatState);
    InputAllWindows();
    ++g_MainLoop.nInputSamples;
    if (s_bInputTrace && g_dwButtonTrig)
        DebugLogPrintf("Input hold %08X trig %08X\n", (unsigned)g_dwButtonHold,
                       (unsigned)g_dwButtonTrig);
}

enum EFieldAction { FA_NONE, FA_DRAW, FA_TITLE, FA_QUIT };

// The band opens and closes by keys, by the pointer and by its own choice.
void UpdateCampBand() {
    // Nothing is decided while the band is moving, so a key or the pointer cannot reverse it
    // halfway.
    if (CampBandFadingIn() || CampBandClosing()) return;
    POINT pt = GetLastCursorPos();
    if (g_MainLoop.bCampOpen) {
        // An open band closes once the pointer is below 40/480 of the height, which is pixel 90 on
        // a 1080-line screen.
        if (pt.y > g_nScreenHeight * 40 / 480 || IsCancelPressed() || IsMenuKeyPressed()) {
            CloseCampMenuWindows();
            g_MainLoop.bCampOpen = false;
        }
        return;
    }
    if (IsMenuKeyPressed()) {
        OpenCampMenuWindows(true);
        g_MainLoop.bCampOpen = true;
        return;
    }
    if (!g_bCursorInUse || (g_dwButtonHold & (BTN_MOUSE_LEFT | BTN_MOUSE_RIGHT))) return;
    // Any movement stores the new position and restarts the rest interval, so the band opens only
    // for a pointer that has stayed still at the top edge. ptRest starts at (-1, -1), so the first
    // look at a pointer inside the window counts as a movement.
    if (pt.x != g_MainLoop.ptRest.x || pt.y != g_MainLoop.ptRest.y) {
        g_MainLoop.ptRest = pt;
        g_FrameTimer.SetInterval(CAMP_REST_INTERVAL, CAMP_REST_MS);
    } else if (pt.y < 1 && g_FrameTimer.IsIntervalOver(CAMP_REST_INTERVAL)) {
        OpenCampMenuWindows(false);
        g_MainLoop.bCampOpen = true;
    }
}

// Collects a request from the band, the camp button and the shortcut keys, and runs at most one
// screen per call. FA_NONE means that no screen ran and the step may go on. FA_DRAW ends the
// update steps, so the field is redrawn before anything else moves.
EFieldAction RunFieldActions() {
    // The selector, highest priority last.
    int selector = -1;
    bool openSound = false;
    CListWindow& band = g_CampCommandBand;
    if ((band.m_wFlags & CWND_OPEN) && !CampBandFadingIn() && !CampBandClosing()) {
        selector = band.m_nLastResult;
    } else if (band.m_nPendingPage >= 0) {
        // A request from the camp button; 0 opens the menu on the band's last command.
        selector = band.m_nPendingPage ? band.m_nPendingPage
                                       : (band.m_nLastResult > 0 ? band.m_nLastResult : 0);
        band.m_nPendingPage = -1; // served once
        openSound = true;
    }
    // The camp button's shortcut icons (items 522, 525, 863 and the town map), served once.
    const int icon = g_FieldCampButton.m_nLastResult;
    if (icon >= FIELD_ACTION_NOTEBOOK && icon <= FIELD_ACTION_TOWN_MAP) {
        // Cleared even if the town map is not available, otherwise the click would stay and fire
        // on a later step.
        g_FieldCampButton.m_nLastResult = LIST_NOTHING;
        if (icon != FIELD_ACTION_TOWN_MAP || g_bTownMapAvailable) selector = icon;
    }
    if (IsNotebookShortcut() && GetItemCount(ITEM_NOTEBOOK, true) > 0)
        selector = FIELD_ACTION_NOTEBOOK;
    if (IsCookingShortcut()) selector = FIELD_ACTION_COOKING;
    if (IsKeyItemShortcut()) selector = FIELD_ACTION_KEY_ITEM;
    if (IsMapShortcut() && !(g_GameState.dwFlags2 & GS_FLAG2_NO_AREA_MAP) && g_bTownMapAvailable)
        selector = FIELD_ACTION_TOWN_MAP;

    switch (selector) {
    case FIELD_ACTION_NOTEBOOK:
        PlaySe(SE_OPEN);
        g_ItemServices.openNotebook(1); // the key item's screen, as its use opens it
        break;
    case FIELD_ACTION_COOKING:
        PlaySe(SE_OPEN);
        g_ItemServices.runCookMenu(120, 88);
        break;
    case FIELD_ACTION_TOWN_MAP:
        PlaySe(SE_OPEN);
        if (g_ItemServices.showTownMap) g_ItemServices.showTownMap(0);
        break;
    case FIELD_ACTION_KEY_ITEM: {
        PlaySe(SE_OPEN);
        WORD item = SelectKeyItem();
        RefreshMenuScreen();
        UseKeyItem(item, 0);
        break;
    }
    default:
        // Below zero nobody asked for anything, so only the band itself is updated. Zero and any
        // number without a case of its own open the camp menu.
        if (selector < 0) {
            UpdateCampBand();
            return FA_NONE;
        }
        if (openSound) PlaySe(SE_OPEN);
        g_FieldCampButton.Remove();
        // Result 1 ends the map cycle after one more draw, 2 goes back to the title and 3 quits.
        // After any other result the field continues, and the camp button removed above has to be
        // opened again.
        switch (RunCampMenu(selector, IsDecideKeyPressed(), 0)) {
        case 1:
            g_MainLoop.bLeave = true;
            break;
        case 2:
            g_Script.ResetScene();
            return FA_TITLE;
        case 3:
            return FA_QUIT;
        default:
            OpenCampButton();
            g_GameState.dwInputLock = INPUT_LOCK_SCREEN;
            break;
        }
        return FA_DRAW;
    }
    g_GameState.dwInputLock = INPUT_LOCK_SCREEN;
    return FA_DRAW;
}

void SetTargetBalloon() {
    // 255 means no target, values below 128 are characters and values from 128 on are actor
    // triggers, so 130 is trigger 2. Characters and triggers with flag 0x2 use balloons 58 and 59,
    // other triggers 60 and 61.
    int t = g_nTalkTarget;
    if (t != 255 && !(g_GameState.dwState & GS_FLAG_NO_FIELD_ACTION)) {
        bool firstPair = t < 128 || (TriggerFlags(t - 128) & 0x2);
        SetHoverBalloon(-1, t, firstPair ? 58 : 60, firstPair ? 59 : 61, 200);
    } else {
        SetHoverBalloon(-1, -1, 58, 59, 200);
    }
}

void TestEncounter() {
    // A battle that is already requested is not replaced by a second one in the same pass.
    if (g_GameState.dwState & GS_FLAG_BATTLE_REQUEST) return;
    int symbol = SearchEncountSymbol();
    if (symbol < 0 || symbol >= MAX_CHR) return;
    const BYTE* monster = MonsterRecord(symbol);
    if (!monster) {
        // The search can return the same symbol at each step, so only a change of symbol is
        // logged.
        if (s_nRefusedSymbol != symbol)
            DebugLogPrintf("Encount: no monster record for character %d\n", symbol);
        s_nRefusedSymbol = symbol;
        return;
    }
    // FinishBattle reads g_nTalkTarget to find the symbol that was fought, so it must be set
    // before the battle is requested.
    g_nTalkTarget = symbol;
    int kind = CalcEncountKind(LeaderActor(), GetChrActor(symbol));
    BattleEntry(Read16(monster + SCP_MONSTER_BATTLE_SET), 0, kind, symbol, 0);
}

void WriteAutoSave() {
    // The timer is resumed only if it was running before, so a pause set by someone else survives
    // the save.
    bool wasPaused = g_FrameTimer.m_bPaused != 0;
    g_FrameTimer.Pause(); // the file time is no play time
    AutoSave();
    g_MainLoop.bAutoSave = false;
    ShowNotice();
    if (!wasPaused) g_FrameTimer.Resume(0);
}

// The update steps of a pass until its time is spent. FLOW_NEXT_PASS: go to the draw.
EMainLoopFlow RunUpdateSteps() {
    SMainLoopState& m = g_MainLoop;
    const DWORD& state = g_GameState.dwState;
    while (g_FrameTimer.m_fAccumulated != 0) {
        MessagePump();
        g_FrameTimer.Step();
        float step = g_FrameTimer.m_fStepTime;
        // Only the first eight step lengths are recorded, while nSteps goes on counting, so it can
        // exceed the size of afStep.
        if (m.nSteps < 8) m.afStep[m.nSteps] = step;
        ++m.nSteps;
        if (!m.bSkipInput) g_FrameTimer.m_dwLastInputTime += (DWORD)g_FrameTimer.m_fStep;
        UpdateMenuWait();

        // The target is searched anew in each step, before the actions and the script, so both
        // work with the current positions.
        g_nTalkTarget = SearchActionTarget();
        SetTargetBalloon();

        if (!(state & GS_FLAG_NO_FIELD_ACTION) && !CampBandShown() && IsShiftHeld())
            OpenLabelWindows();
        else
            CloseLabelWindows();

        if (!m.bSkipInput && !(state & GS_FLAG_NO_FIELD_ACTION) && !g_FrameTimer.m_bPaused &&
            !IsFadingOut() && !IsFadeBusy()) {
            switch (RunFieldActions()) {
            case FA_DRAW:
                return FLOW_NEXT_PASS;
            case FA_TITLE:
                return FLOW_RETURN_TITLE;
            case FA_QUIT:
                return FLOW_RETURN_QUIT;
            case FA_NONE:
                break;
            }
            UpdateCameraRotateInput(step);
        }

        // Encounters are tested in passes without input too, so contact with a symbol does not
        // wait for the next sample.
        TestEncounter();

        if (!m.bSkipInput) {
            if (!m.bCampOpen) {
                const DWORD samples = GetInputSampleCount();
                g_Script.RunFrame();
                ++m.nScriptFrames;
                // A screen the script ran took input in its own loop: the presses left in
                // g_dwButtonTrig were its own (the key that closed it may still be down), not
                // new ones for the field's next steps. The held mask stays as it is.
                if (GetInputSampleCount() != samples) g_dwButtonTrig = 0;
                if (g_Script.m_bReturnToTitle) {
                    m.bLeave = m.bToTitle = true;
                    return FLOW_NEXT_PASS;
                }
            }
            UpdateAmbientSound();
        }

        // The request bits are only read here and ReinitMapCycle clears them. The cycle ends after
        // the fade-out, so the old map stays on screen until it is dark.
        if ((state & (GS_FLAG_MAP_ENTRY | GS_FLAG_LOAD_GAME)) && !IsFadingOut()) {
            m.bLeave = true;
            return FLOW_NEXT_PASS;
        }
        if (state & GS_FLAG_BATTLE_REQUEST) {
            m.bBattlePending = true;
            return FLOW_NEXT_PASS;
        }

        UpdateQuartzRecovery();
        UpdateScreenFade();
        UpdateLetterbox();
        CPortraitMngr::Update(step);
        UpdatePlaceName(step);
        UpdateCutIns(step);
        UpdateNotice(step);
        if (GameOver::Update(step)) m.bToTitle = m.bLeave = true;

        // An open camp band stops the world and the script, while the fades, portraits and notices
        // above keep moving. A wanted autosave also waits until the band is closed.
        if (!m.bCampOpen) {
            UpdateWorld();
            if (m.bAutoSave) WriteAutoSave();
        }
    }
    return FLOW_NEXT_PASS;
}

void DrawPass() {
    SMainLoopState& m = g_MainLoop;
    if (m.bFirstDraw) DebugLogPrintf("FirstDraw START\n");
    ResetRenderStats();
    DrawFrame(1, 0);
    if (m.bFirstDraw) {
        DebugLogPrintf("FirstDraw OK\n");
        m.bFirstDraw = false;
    }
    ++m.nDraws;
}

void RequestAutoSaveAtEntry() {
    // Entries below the minimum and entries into a running event do not ask for a save. The flag
    // stays set until WriteAutoSave has served it.
    if (g_GameState.dwEntryNo >= AUTOSAVE_ENTRY_MIN && !IsEventRunning())
        g_MainLoop.bAutoSave = true;
}

// Loads g_szLoadFile for a load request; a refused file leaves the live block as it was and the
// current map is entered again.
void LoadRequestedSave() {
    ELoadSaveResult r = LoadSaveFile(g_szLoadFile);
    if (r != LOAD_SAVE_OK) DebugLogPrintf("LoadSaveFile [%s] failed (%d)\n", g_szLoadFile, (int)r);
}

} // namespace

void InitMainLoopState() {
    // The memset requires g_MainLoop to stay plain data; a member with a constructor would be
    // overwritten.
    std::memset(&g_MainLoop, 0, sizeof g_MainLoop);
    g_MainLoop.ptRest = {-1, -1};
    s_bInputTrace = std::getenv("KT4_INPUT_TRACE") != nullptr;
    s_nRefusedSymbol = -1;
}

// True only when the window is active and the timer is already running. On return to the window
// the timer is resumed and old input is dropped, but the answer is still false, so no pass runs on
// keys pressed elsewhere.
bool CheckAppActive() {
    if (g_bAppActive) {
        if (!g_FrameTimer.m_bPaused) return true;
        DebugTrace("Schedule Start\n");
        g_FrameTimer.Resume(0);
        ResetInputState();
        g_GameState.dwInputLock = INPUT_LOCK_ACTIVATE;
        return false;
    }
    if (!g_FrameTimer.m_bPaused) g_FrameTimer.Pause();
    return false;
}

// Begins a map cycle by serving at most one request, in the order debug load, load, map entry.
// Without a request the map already in memory is kept, as after a battle, where FinishBattle has
// reloaded it. False means that the map could not be entered, and MainLoop then returns as it does
// for quitting.
bool ReinitMapCycle() {
    SGameState& gs = g_GameState;
    g_MainLoop.bLeave = false;

    // The followers stand on the leader.
    const SActorRecord* lead = GetChrActor(0);
    for (int i = 1; i < MAX_PARTY; ++i) {
        // Copies 8 bytes beginning at fSpeed, so the field that follows it in SChrRecord is copied
        // too. The order of these fields matters here.
        std::memcpy(&gs.chr[i].fSpeed, &gs.chr[0].fSpeed, 8);
        if (!lead) continue;
        SActorRecord& a = gs.actor[i];
        std::memcpy(a.vPos, lead->vPos, sizeof a.vPos);
        a.fDirection = lead->fDirection;
        a.fAnimSpeed = lead->fAnimSpeed;
    }
    g_FrameTimer.Start();

    if (gs.dwState & GS_FLAG_LOAD_DEBUG) {
        // The bits go before the file is read. A refused file leaves the state as it was, and a
        // bit still set would request the same load again in the next cycle.
        gs.dwState &= ~(GS_FLAG_LOAD_GAME | GS_FLAG_LOAD_DEBUG);
        g_Script.ResetScene();
        LoadRequestedSave();
        g_Script.ResetScene();
        g_Script.LoadEntryDebug(gs.dwMapFileId);
        g_FollowTrail.ResetTo(&gs.chr[0]);
        ResetChrChipPool();
        LoadPartyChipPat();
    } else if (gs.dwState & GS_FLAG_LOAD_GAME) {
        gs.dwState &= ~GS_FLAG_LOAD_GAME;
        g_Script.ResetScene();
        LoadRequestedSave();
        // dwMapFileId is read after the load on purpose: it now names the map of the save.
        g_Script.LoadEntry(gs.dwMapFileId);
        g_FollowTrail.ResetTo(&gs.chr[0]);
        ResetChrChipPool();
        LoadPartyChipPat();
    } else if (gs.dwState & GS_FLAG_MAP_ENTRY) {
        gs.dwState &= ~GS_FLAG_MAP_ENTRY;
        if (!g_Script.Entry(gs.dwMapFileId, (int)gs.dwEntryNo)) {
            DebugLogPrintf("MainLoop: map %08X entry %u cannot be entered\n",
                           (unsigned)gs.dwMapFileId, (unsigned)gs.dwEntryNo);
            return false;
        }
        RequestAutoSaveAtEntry();
    }

    SetCursorShape(CURSOR_SHAPE_ARROW);
    DebugLogWrite("--------- reinit ---------\n");
    g_MainLoop.bFirstDraw = true;
    SyncActorMapObjects();
    for (SActorRecord& a : gs.actor)
        if (!(a.wFlags & ACTOR_FLAG_FREE)) SnapChrToGround(&a, true);
    if (const SActorRecord* l = GetChrActor(0))
        DebugLogPrintf("Reinit: map %08X leader (%.2f %.2f)\n", (unsigned)gs.dwMapFileId,
                       double(l->vPos[0]), double(l->vPos[2]));
    g_FollowTrail.ResetTo(&gs.chr[0]);
    char clock[24]; // headless runs can shoot a map once entered ("reinit_210003")
    std::snprintf(clock, sizeof clock, "reinit_%06x", unsigned(gs.dwMapFileId));
    StartScreenshotClock(clock);
    for (int i = 0; i < 5; ++i)
        g_Camera.Update(false, 0);
    OpenCampButton();
    // A lock that a screen or the activation has set is kept; only an empty one is filled.
    if (gs.dwInputLock == 0) gs.dwInputLock = INPUT_LOCK_REINIT;
    return true;
}

EMainLoopFlow RunFieldPass() {
    SMainLoopState& m = g_MainLoop;
    m.nSteps = m.nInputSamples = m.nScriptFrames = m.nDraws = 0;
    // The battle takes the whole pass: no input is sampled and nothing of the field is updated or
    // drawn.
    if (m.bBattlePending) return RunPendingBattle();

    DWORD since = g_FrameTimer.m_dwPlayTime - g_FrameTimer.m_dwLastInputTime;
    // Input is skipped while the game time since the last sample, including the time still to be
    // stepped, is shorter than one full step. Fast passes therefore share one sample, and neither
    // the script nor the field actions run in between.
    m.bSkipInput = (float)since + g_FrameTimer.m_fAccumulated < FRAME_STEP_MAX;
    if (!m.bSkipInput) {
        // An input pass covers the game time up to now; the steps below add their own. Counting
        // only the steps would leave the skipped passes' time behind for good, and after a few
        // samples (or a loaded play time) every pass would take input.
        g_FrameTimer.m_dwLastInputTime = g_FrameTimer.m_dwPlayTime;
        SampleInput();
    }

    EMainLoopFlow flow = RunUpdateSteps();
    if (flow != FLOW_NEXT_PASS) return flow;
    // The draw comes before bLeave is looked at, so the last state of the map is still shown.
    DrawPass();
    return m.bLeave ? FLOW_END_CYCLE : FLOW_NEXT_PASS;
}

EMainLoopFlow RunPendingBattle() {
    g_Battle.StartBattle();
    g_Battle.BattleLoop();
    return FinishBattle();
}

// Turns the battle result into field state: it rebuilds the character chips, counts the battle,
// reloads the map's entry and settles the symbol that was touched. A restart and a game over
// return early, so neither is counted and no symbol changes.
EMainLoopFlow FinishBattle() {
    SGameState& gs = g_GameState;
    SMainLoopState& m = g_MainLoop;
    int result = g_Battle.m_nResult;
    m.bBattlePending = false;
    if (result == BATTLE_RESULT_RESTART) {
        g_Script.Init();
        g_nTalkTarget = 255;
        ResetChrChipPool();
        InitChrChipPatLoadNPL(1);
        LoadPartyChipPat();
        return FLOW_END_CYCLE;
    }
    if (g_Battle.m_bGameOver) {
        m.bToTitle = true;
        return FLOW_END_CYCLE;
    }
    ResetChrChipPool();
    InitChrChipPatLoadNPL(1);
    LoadPartyChipPat();
    OpenMinimap(0);
    if (result != BATTLE_RESULT_NOT_COUNTED) ++gs.wBattles;
    // The range test guards the array: negative results and those above BATTLE_RESULT_ESCAPED have
    // no counter.
    if (result >= 0 && result <= BATTLE_RESULT_ESCAPED) ++gs.awBattleResult[result];

    // Only a monster symbol is touched: a battle that a script started leaves its people alone.
    int target = g_nTalkTarget;
    SChrRecord* symbol =
        target >= 0 && target < MAX_CHR && (gs.chr[target].wFlags & CHR_FLAG_SYMBOL)
            ? &gs.chr[target]
            : nullptr;
    if (symbol && result == BATTLE_RESULT_WIN && !(g_Battle.m_dwFlags & 0x1)) {
        const BYTE* monster = MonsterRecord(target);
        // Flag number 0 means that the record has no flag. The flag is set before LoadEntry below,
        // so whatever the reload runs already sees the victory.
        WORD flag = monster ? Read16(monster + SCP_MONSTER_FLAG) : 0;
        if (flag) SetScenarioFlag(flag);
    }
    g_Script.LoadEntry(gs.dwMapFileId);
    RequestAutoSaveAtEntry();
    if (symbol) {
        // After an escape the symbol stays on the map and is harmless for a while. After any other
        // result that gets here both of its records, character and actor, are marked free, so that
        // neither remains without the other.
        if (result == BATTLE_RESULT_ESCAPED) {
            symbol->wMoveState = 6;
            symbol->dwSymbolTimer = 1000;
            symbol->byZoneMark = 1; // the escape byte: harmless while set
            symbol->dwEscapeTimer = ESCAPE_HARMLESS_MS;
            symbol->by1ED = 255;
        } else {
            symbol->wFlags |= CHR_FLAG_FREE;
            if (SActorRecord* actor = GetChrActor(target)) actor->wFlags |= ACTOR_FLAG_FREE;
        }
    }
    return FLOW_END_CYCLE;
}

void EndMapCycle() {
    // A target number belongs to the map that was left and could point to someone else on the next
    // one.
    g_nTalkTarget = 255;
    ResetChipTextureSlots();
    ResetInputState();
}

// Returns true to go to the title and false to quit. The two return flows leave at once, whereas
// bToTitle is looked at only after EndMapCycle, so a game over still cleans up the cycle.
bool MainLoop() {
    InitMainLoopState();
    g_FrameTimer.Start();
    g_FrameTimer.Resume(0);
    SetScreenFadeLevel(255);
    FadeIn(0.8f, 0);
    DebugLogWrite("--------- Main loop start ---------\n");
    g_nTalkTarget = 255;
    ResetChipTextureSlots();
    ResetInputState();
    for (;;) {
        if (!ReinitMapCycle()) return false;
        EMainLoopFlow flow;
        do {
            WaitForActivePass();
            // The timer is updated after the wait, directly before the pass that spends the time.
            g_FrameTimer.Update(true, true);
            flow = RunFieldPass();
        } while (flow == FLOW_NEXT_PASS);
        if (flow == FLOW_RETURN_TITLE) return true;
        if (flow == FLOW_RETURN_QUIT) return false;
        EndMapCycle();
        if (g_MainLoop.bToTitle) return true;
    }
}

// The order matters. The script's task states are stepped in two halves around the map objects and
// their animation. The party and the symbols move before the camera, the trigger zones and the
// minimap, so these follow the positions of this step and not of the last one.
void UpdateWorld() {
    float step = g_FrameTimer.m_fStepTime;
    ORDERED(UpdateSceneColor());
    ORDERED(UpdateSubColor());
    ORDERED(UpdateMapFade(step)); // the map's brightness fade moves with the scene colour
    ORDERED(UpdateSunLight(step));
    ORDERED(g_Fog.Update(step));
    ORDERED(g_Script.StepTaskStates(false));
    ORDERED(SyncActorMapObjects());
    ORDERED(UpdateMapAnimation(step));
    ORDERED(g_Script.StepTaskStates(true));
    ORDERED(UpdateChrAttachments());
    ORDERED(MoveParty());
    ORDERED(MoveMonsterSymbols());
    ORDERED(UpdateChrEffects(step));
    ORDERED(g_Camera.UpdateCommands());
    ORDERED(g_Camera.Update(false, 0));
    ORDERED(UpdateTriggerZones(step));
    ORDERED(UpdateEffects(step));
    ORDERED(UpdateMinimap());
    ORDERED(UpdateScreenTint(step));
}

// a is the symbol's bearing seen from the leader's facing and b the leader's bearing seen from the
// symbol's, both in degrees from 0 to 360. With a = 180 and b = 0 the symbol comes from behind:
// back attack. With a = 0 and b = 180 the leader does: first strike. The limits are exclusive and
// leave gaps, so a = 85 is normal whatever b is.
int GetEncountKind(float a, float b) {
    if (a > 90 && a < 270 && (b < 70 || b > 290)) return ENCOUNT_BACK_ATTACK;
    if ((a < 80 || a > 280) && b > 110 && b < 250) return ENCOUNT_FIRST_STRIKE;
    return ENCOUNT_NORMAL;
}

int CalcEncountKind(const SActorRecord* leader, const SActorRecord* symbol) {
    if (!leader || !symbol) return ENCOUNT_NORMAL;
    double dx = (double)symbol->vPos[0] - leader->vPos[0];
    double dz = (double)symbol->vPos[2] - leader->vPos[2];
    // Only the ground plane counts; the height in vPos[1] is ignored. Negating both differences
    // for b gives the direction from the symbol back to the leader.
    float a = WrapAngle(leader->fDirection - GetAngle(dz, dx));
    float b = WrapAngle(symbol->fDirection - GetAngle(-dz, -dx));
    int kind = GetEncountKind(a, b);
    DebugTrace("Encount [%d] %f %f\n", kind, a, b);
    return kind;
}

WORD SelectKeyItem() {
    DWORD map = g_GameState.dwMapFileId;
    // 863 is the answer when no special map fits. The ranges below do not overlap, so their order
    // has no effect. With item 858 held, map 0x210183 gives 858, while 0x210185 lies in the gap
    // and gives 863.
    WORD item = 863;
    if (GetItemCount(867, true) > 0 && ((map >= 0x21031D && map <= 0x21032A) || map == 0x210349 ||
                                        map == 0x21034D || map == 0x21034E || map == 0x210358))
        item = 867;
    if (GetItemCount(855, true) > 0 && map >= 0x2101B0 && map <= 0x2101B5) item = 855;
    if (GetItemCount(858, true) > 0 &&
        ((map >= 0x210182 && map <= 0x210184) || (map >= 0x210189 && map <= 0x21018C)))
        item = 858;
    return item;
}

void CloseFieldWindows() {
    CloseMessageWindows();
    CloseScriptWindows();
    CloseLayerWindows();
    CloseCampButton();
}

// Brings back only the camp button and the minimap; the message, script and layer windows that
// CloseFieldWindows closed stay closed.
void RestoreFieldWindows() {
    OpenCampButton();
    OpenMinimap(0);
}

void SetMenuSettingOn() {
    g_Config.Menu = 1;
}

// Copies in equipment slots count as well, so the check does not depend on the item being in the
// list.
bool CanUseCookingShortcut() {
    return ShortcutGateOpen() && GetItemCount(ITEM_RECIPE_BOOK, true) > 0;
}
bool CanUseNotebookShortcut() {
    return ShortcutGateOpen() && GetItemCount(ITEM_NOTEBOOK, true) > 0;
}
bool CanUseMapItemShortcut() {
    // GetOwnedMapItem gives 0 when the party has no map item.
    return ShortcutGateOpen() && GetOwnedMapItem() != 0;
}
