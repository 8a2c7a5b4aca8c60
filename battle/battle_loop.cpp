// The battle's own loop: frames of update steps (input once per 33.3 ms of game time, the state
// machine, the per-step updates, the units' action states and script blocks) and one draw a
// frame; the battle states (set-up, fade-in, turns, results, finish) and the dispatch of the
// turn phases.
#include "battle/at_bar.h"
#include "battle/battle.h"
#include "battle/battle_overlay.h"
#include "battle/battle_command.h"
#include "battle/battle_script_run.h"
#include "battle/condition.h"
#include "battle/pending.h"
#include "core/debug_log.h"
#include "core/globals.h"
#include "core/field_services.h"
#include "core/frame_timer.h"
#include "core/game_state.h"
#include "core/input.h"
#include "core/main_loop.h"
#include "core/mouse_cursor.h"
#include "core/system.h"
#include "field/camera.h"
#include "field/frame_draw.h"
#include "field/scene_color.h"
#include "platform/win32.h"
#include "render/effect_model.h"
#include "render/effect_work.h"
#include "render/screenshot.h"
#include "ui/menu_loop.h"
#include "ui/place_name.h"
#include "ui/screen_fade.h"
#include "ui/window.h"
#include <cstring>

namespace {

bool CameraIdle() {
    for (BYTE s = 0; s < CAMERA_COMMAND_SLOTS; ++s)
        if (!g_Camera.IsCommandIdle(s)) return false;
    return true;
}

// Input of a step: the held and pulse masks; the windows take the pulses unless the battle is
// paused.
void SampleBattleInput(const CBattle& b) {
    g_dwButtonHold = GetInputButtons(nullptr);
    g_dwButtonTrig = GetRepeatButtons(g_dwButtonHold, g_anRepeatState);
    if (!(b.m_dwFlags & BATTLE_FLAG_PAUSED)) InputAllWindows();
    // Comes after the windows, so it gets the pulse mask as they left it, and it is called while
    // paused too.
    BtSBreakInput(g_dwButtonTrig);
}

} // namespace

// The mask lies at a byte offset inside a byte array, so memcpy reads it without breaking
// alignment or aliasing rules; SetSeenTutorials writes it the same way.
WORD GetSeenTutorials() {
    WORD w;
    std::memcpy(&w, g_GameState.aby26722 + GS_TUTORIAL_SEEN_AT, sizeof w);
    return w;
}
void SetSeenTutorials(WORD w) {
    std::memcpy(g_GameState.aby26722 + GS_TUTORIAL_SEEN_AT, &w, sizeof w);
}

void CBattle::BattleLoop() {
    m_bFirstPass = 0;
    if (m_nState != BATTLE_STATE_FINISH) PlayBattleMusic();
    for (;;) {
        Sleep(0);
        MessagePump();
        if (!CheckAppActive()) {
            if (!g_bAppActive) Sleep(10); // nothing runs until the window is active again
            continue;
        }
        // Set again in each pass, so a change to m_fTimeScale takes hold with the next frame. The
        // scale goes back to 1 before drawing, so the battle's speed applies to its steps alone.
        g_FrameTimer.m_fTimeScale = m_fTimeScale;
        g_FrameTimer.Update(true, true);
        bool going = true;
        while (going && g_FrameTimer.m_fAccumulated != 0) {
            MessagePump();
            const DWORD since = g_FrameTimer.m_dwPlayTime - g_FrameTimer.m_dwLastInputTime;
            // The time since the last sample plus the time still to run decides whether this step
            // samples input. With a limit of 33.3, 20 since and 10 left give 30 and no sample,
            // while 20 and 16 give 36 and a sample.
            if (static_cast<float>(since) + g_FrameTimer.m_fAccumulated >= FRAME_STEP_MAX) {
                g_FrameTimer.m_dwLastInputTime = g_FrameTimer.m_dwPlayTime;
                SampleBattleInput(*this);
            } else {
                // Pulses are cleared in a step without a sample, so one pulse acts in a single
                // step; g_dwButtonHold keeps its last value.
                g_dwButtonTrig = 0;
            }
            g_FrameTimer.Step();
            going = RunBattleStep();
        }
        g_FrameTimer.m_fTimeScale = 1.0f;
        // A battle that has ended leaves before DrawFrame, because its data may be gone: a failed
        // set-up has called Release by then.
        if (!going) break;
        DrawFrame(1, 0);
    }
    g_FrameTimer.m_fTimeScale = 1.0f;
    ShowMouseCursor(); // hidden by the entry
}

// The state machine decides first, then the displays, camera and effects follow. A false result
// returns before those updates, which would otherwise run on a battle that is over. The local step
// is the timer's own and goes on during a pause; m_fStepTime is the one that drops to 0.
bool CBattle::RunBattleStep() {
    const float step = g_FrameTimer.m_fStepTime;
    UpdateMenuWait();
    if (!(g_GameState.dwState & GS_FLAG_CAMERA_SCRIPT)) {
        UpdateCameraRotateInput(step);
        if (g_Camera.Param()) m_fCameraYaw = g_Camera.Param()->fYaw;
    }
    if (!RunStateMachine()) return false;

    // Runs after the state machine, so a pause set by a phase in this step already zeroes
    // m_fStepTime for what follows, while the phase handler itself still saw the value of the step
    // before.
    UpdateStepTime();
    BtUpdatePlates(m_nPhase == PHASE_KNOCK_OUT_REACTION ? -1 : m_nActor, step);
    UpdateMapAnimation(step);
    UpdateScreenFade();
    UpdateScreenTint(step);
    UpdateSceneColor();
    UpdateSubColor();
    UpdateCutIns(step);
    UpdateNotice(step);
    UpdateLetterbox();
    GameOver::Update(step);
    UpdateTutorialPointer(step);
    g_ActTurnWindow.Update(step);
    UpdateATBonus(step);
    UpdatePinchMusic(false, step);

    if (m_dwFlags & BATTLE_FLAG_LIVE) {
        if (m_bFirstPass) m_bFirstFrame = false; // a retry keeps the idle motions as they run
        RunScriptFrame(true);
        StepBtScpDisplay(step);
    }
    UpdateAreaMarkers(); // the floor markers before the camera, as the frame orders them
    g_Camera.UpdateCommands();
    g_Camera.Update(false, 0);
    UpdateBattleScreen(step);
    UpdateEffects(step);
    UpdateXModels(step);
    if (m_dwFlags & BATTLE_FLAG_LIVE) UpdateMapFade(step);
    return true;
}

// Through the fallthroughs one step may pass several states: a finished set-up goes straight on
// into the intro and the fade-in wait. False means the battle is to be left, after a failed set-up
// or a finish that is no retry.
bool CBattle::RunStateMachine() {
    switch (m_nState) {
    case BATTLE_STATE_SETUP:
        if (IsFadingOut()) return true;
        DrawFrame(1, 0);
        if (!SetupBattle(m_dwSetNo)) {
            DebugLogWrite("Battle Entry Failed\n.");
            g_GameState.dwState &= ~(GS_FLAG_BATTLE_REQUEST | GS_FLAG_IN_BATTLE);
            Release();
            std::memcpy(&g_GameState, &g_GameStateBattle, sizeof g_GameState);
            m_nResult = BATTLE_SCRIPT_END; // not counted: the map is entered again
            return false;
        }
        // PlayIntroCamera counts its stages in m_nPhase, so the phase has to start at 0 here; the
        // turn phases take the variable over at PHASE_TURN_START.
        m_nPhase = m_nStep = 0;
        m_bIntroDone = 0;
        if (m_nState != BATTLE_STATE_RUN) return true; // the control script ended it already
        [[fallthrough]];
    case BATTLE_STATE_RUN:
        PlayIntroCamera();
        if (!(m_dwFlags & BATTLE_FLAG_NO_PLATES)) BtOpenBattleWindows();
        m_nState = BATTLE_STATE_FADE_IN;
        StartControlScript(-1, 2, 0);
        [[fallthrough]];
    case BATTLE_STATE_FADE_IN:
        if (!PlayIntroCamera() && !IsFadeBusy()) {
            StartControlScript(-1, 1, 0);
            SetCursorShape(BATTLE_MOUSE_CURSOR_SHAPE);
            m_nState = BATTLE_STATE_TURNS;
            SetPhase(PHASE_TURN_START);
            DebugLogPrintf("Battle: turns begin\n");
            StartScreenshotClock("battle"); // headless runs can shoot the turns
        }
        return true;
    case BATTLE_STATE_TURNS:
        RunTurnPhase();
        return true;
    case BATTLE_STATE_OVER:
        BtCloseBattleWindows();
        if (m_wSetFlags & BTLSET_FLAG_NO_RESULTS) {
            m_nState = BATTLE_STATE_FINISH;
            m_nStep = 0;
            return true;
        }
        m_nState = BATTLE_STATE_RESULTS;
        [[fallthrough]];
    case BATTLE_STATE_RESULTS:
        if (RunResults()) return true;
        SetCursorShape(-1);
        m_nState = BATTLE_STATE_FINISH;
        m_nStep = 0;
        [[fallthrough]];
    case BATTLE_STATE_FINISH: {
        if (m_nHoldPoint == 10) return true;
        // Called again in each step until it returns true. If the state is then
        // BATTLE_STATE_SETUP, a retry is wanted; otherwise the loop ends.
        if (!BattleFinish()) return true;
        if (m_nState != BATTLE_STATE_SETUP) return false;
        // A retry: the same battle again, set up by state 0.
        const BYTE set = m_byMonsterSet, encounter = m_byEncounter;
        const DWORD setNo = m_dwSetNo, control = m_dwControlId;
        const DWORD flags = m_dwFlags;
        // The values are copied out before Reset, so the new entry gets the old numbers whatever
        // Reset clears. The cast passes on the low 16 flag bits, so a flag such as 0x20000 does
        // not carry over into the retry.
        Reset(static_cast<WORD>(flags));
        m_bRetry = 1;
        BattleEntrySub(setNo, set, control, encounter);
        StartBattleMusic(true);
        PlayBattleMusic();
        m_bFirstPass = 1;
        return true;
    }
    default:
        DebugLogPrintf("Battle: state %d has no handler; the battle finishes\n", m_nState);
        m_nState = BATTLE_STATE_FINISH;
        m_nStep = 0;
        return true;
    }
}

// Returns true while the intro still runs. Without a control script it goes through stages 0, 2, 3
// and 5 of m_nPhase, at most one per call unless a button is pressed, and waits for the camera at
// 2 and 3.
bool CBattle::PlayIntroCamera() {
    if (m_bIntroDone) return false;
    if (m_dwFlags & BATTLE_FLAG_CONTROL) {
        // The control script plays the intro and sets phase 5 at its end; one whose threads
        // have all ended without it would hold the battle before its first turn for good.
        if (m_nPhase != 5 && !IsScriptThreadIdle(BT_BLOCK_CONTROL, -1)) return true;
        if (m_nPhase != 5) DebugLogPrintf("Battle: the control script ended without its intro\n");
        m_bIntroDone = 1;
        return false;
    }
    // A press jumps to 5 and so to the default case within this call. Stage 0 cannot be skipped,
    // because it has to place the camera first; camera moves already started are not stopped here.
    if (m_nPhase > 0 && g_dwButtonTrig) m_nPhase = 5;
    switch (m_nPhase) {
    case 0: {
        g_Camera.SetYaw(45.0f);
        g_Camera.SetEyeOffset(0, 20, -30);
        g_Camera.SetTarget(8, -1, 8);
        g_Camera.SetZoom(0.5f);
        g_Camera.StartZoom(1.0f, 2000, 2);
        const D3DXVECTOR3 eye(0, 20, -30);
        g_Camera.StartEyeMove(&eye, 2000, 3);
        m_nPhase = 2;
        return true;
    }
    case 2:
        if (CameraIdle()) m_nPhase = 3;
        return true;
    case 3:
        if (CameraIdle()) m_nPhase = 5;
        return m_nPhase != 5;
    default:
        m_bIntroDone = 1;
        return false;
    }
}

void CBattle::UpdateStepTime() {
    m_dwLastTimer = g_FrameTimer.m_dwPlayTime;
    if (m_dwFlags & BATTLE_FLAG_PAUSED) {
        m_fStepTime = 0;
        return;
    }
    m_fStepTime = g_FrameTimer.m_fStepTime;
    m_dwClock += static_cast<DWORD>(m_fStepTime);
}

void CBattle::SetPhase(int phase, int step) {
    m_nPhase = phase;
    m_nStep = step;
}

bool CBattle::IsTutorialPending(WORD bit) const {
    return (m_wTutorialMask & bit) && !(GetSeenTutorials() & bit);
}

// Opens the page if its bit is set in m_wTutorialMask and not yet seen. The page counts as seen
// from its opening, so a second call returns false. The running phase and step are saved before
// SetPhase overwrites them.
bool CBattle::StartTutorialPage(WORD bit) {
    if (!IsTutorialPending(bit)) return false;
    SetSeenTutorials(static_cast<WORD>(GetSeenTutorials() | bit));
    m_wTutorialPage = bit;
    m_nSavedPhase = m_nPhase;
    m_nSavedStep = m_nStep;
    m_dwFlags |= BATTLE_FLAG_PAUSED;
    SetPhase(PHASE_TUTORIAL);
    return true;
}

// Runs one phase handler per step, so a phase that a handler sets starts in the next step. The
// exception is a turn start that leads to the next actor, which is handled at once.
void CBattle::RunTurnPhase() {
    ++m_dwPhaseSteps;
    UpdatePinchMusic(false, 0);
    if (!m_byTurnUI) BtSBreakPressed();
    switch (m_nPhase) {
    case PHASE_TURN_BONUS:
        PhaseTurnBonus();
        break;
    case PHASE_ACTION_RUN:
        PhaseActionRun();
        break;
    case PHASE_COMMAND_MENU:
        PhaseCommandMenu();
        break;
    case PHASE_TARGET_SETUP:
        PhaseTargetSetup();
        break;
    case PHASE_TARGET_CURSOR:
        PhaseTargetCursor();
        break;
    case PHASE_ACTION_LIST:
        PhaseActionList();
        break;
    case PHASE_MOVE_CURSOR:
        PhaseMoveCursor();
        break;
    case PHASE_TURN_START:
        PhaseTurnStart();
        if (m_nPhase == PHASE_NEXT_ACTOR) PhaseNextActor();
        break;
    case PHASE_NEXT_ACTOR:
        PhaseNextActor();
        break;
    case PHASE_KNOCK_OUT_REACTION:
        PhaseKnockOutReaction();
        break;
    case PHASE_KNOCK_OUT:
        PhaseKnockOut();
        break;
    case PHASE_CONDITION_DAMAGE:
        PhaseConditionDamage();
        break;
    case PHASE_AFTER_ACTION:
        PhaseAfterAction();
        break;
    case PHASE_CONDITION_COUNT:
        PhaseConditionCount();
        break;
    case PHASE_END_CHECK:
        PhaseEndCheck();
        break;
    case PHASE_ACTOR_COMMAND:
        PhaseActorCommand();
        break;
    case PHASE_CHAIN_PARTNERS:
        PhaseChainPartners();
        break;
    case PHASE_CHAIN_CRAFT:
        PhaseChainCraft();
        break;
    case PHASE_TUTORIAL:
        PhaseTutorial();
        break;
    case PHASE_PASSIVE:
        PhasePassiveReaction();
        break;
    case PHASE_END_STEP:
        break;
    default:
        // A phase without a handler (a script's battle_param, a bad save of the flow): a battle
        // that waited here would never end. The end test is the safe place to go on from.
        DebugLogPrintf("Battle: phase %d has no handler; going on with the end test\n", m_nPhase);
        SetPhase(PHASE_END_CHECK);
        break;
    }
    // PHASE_END_STEP does not outlast the step that set it: it turns into the end check here,
    // which then runs in the next step.
    if (m_nPhase == PHASE_END_STEP) SetPhase(PHASE_END_CHECK);
}
