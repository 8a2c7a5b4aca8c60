#include "battle/pending.h"

#include "battle/at_bar.h"
#include "battle/battle.h"
#include "battle/battle_overlay.h"
#include "battle/battle_command.h"
#include "core/debug_log.h"
#include "core/frame_timer.h"
#include "core/game_state.h"
#include "core/input.h"
#include "core/mouse_cursor.h"
#include "field/camera.h"
#include "field/frame_draw.h"
#include "render/device_mngr.h"
#include "render/effect_work.h"
#include "render/screenshot.h"
#include "ui/menu_loop.h"
#include "ui/window.h"
#include "ui/window_surface.h"
#include "ui/pending.h"
#include <cstring>

// effects: the effect system's own calls
void BtFinishEffect(EffectHandle h) {
    FinishEffect(&h);
}
void BtReleaseEffectData(SEffectData* data) {
    CEffectMngr::Release(&data);
}

// system variables
int32_t GetBattleSysVariable() {
    return 0;
}


// The battle loop until its phases land: the set-up of state 0, then every pass the unit
// scripts of one battle frame and the battle screen from the opening camera. The decide or cancel key
// ends the battle as a win. The battle writes nothing back yet: the game state set aside at the
// entry comes back whole.
void CBattle::BattleLoop() {
    if (m_nState == BATTLE_STATE_SETUP) {
        if (!SetupBattle(m_dwSetNo)) {
            DebugLogWrite("Battle Entry Failed\n.");
            g_GameState.dwState &= ~(GS_FLAG_BATTLE_REQUEST | GS_FLAG_IN_BATTLE);
            Release();
            std::memcpy(&g_GameState, &g_GameStateBattle, sizeof g_GameState);
            m_nResult = 5; // not counted: the map is entered again
            return;
        }
    }
    if (m_nState != BATTLE_STATE_FINISH) PlayBattleMusic();
    CameraPreset(19, 0); // the opening view, then the overview that fits every unit
    CameraPreset(0, 0);
    DebugLogWrite("Battle: the battle screen runs\n");
    StartScreenshotClock("battle"); // headless runs can shoot the battle screen
    while (m_nState != BATTLE_STATE_FINISH) {
        if (!BeginMenuPass(nullptr)) continue;
        RunScriptFrame();
        g_ActTurnWindow.Update(g_FrameTimer.m_fStepTime);
        UpdatePlayerHud(g_FrameTimer.m_fStepTime);
        UpdatePinchMusic(false, g_FrameTimer.m_fStepTime);
        if (IsDecidePressed(g_dwButtonTrig) || IsCancelPressed(g_dwButtonTrig)) {
            m_nResult = 0;
            m_nState = BATTLE_STATE_FINISH;
        }
        g_Camera.UpdateCommands();
        g_Camera.Update(false, 0);
        UpdateBattleScreen(g_FrameTimer.m_fStepTime);
        UpdateScreenFade();
        DrawFrame(1, 1);
    }
    Release();
    std::memcpy(&g_GameState, &g_GameStateBattle, sizeof g_GameState);
    ShowMouseCursor(); // hidden by the entry
}


// cut-ins
void InitCutIns() {}
void ClearCutIns() {}
void UpdateCutIns(float) {}
void DrawCutIns() {}

// game over
void GameOver::Reset() {}
bool GameOver::Update(float) {
    return false;
}
void GameOver::Draw() {}

// battle drawing and units
void DrawTutorialPointer() {}
void BattleBreakMap_Draw() {}

// crafts
bool IsGradedCraftNo(int craft) {
    return craft >= 140 && craft <= 142;
}
bool IsSCraftNo(int craft) {
    return craft >= 230 && craft <= 283;
}

// hit rules' services
namespace {
void LogOnce(bool& done, const char* what) {
    if (done) return;
    done = true;
    DebugLogPrintf("Battle: %s not built yet\n", what);
}
bool s_abLogged[20];
} // namespace
EffectHandle BtStartUnitEffect(int, SBtObjWork*, float) {
    LogOnce(s_abLogged[0], "unit effects");
    return 0;
}
void BtEndEffect(EffectHandle) {}
void BtShowEffect(EffectHandle, bool) {}
void BtAddBalloon(SBtObjWork*, int, int, int, float) {
    LogOnce(s_abLogged[3], "condition balloons");
}
void BtEndBalloons(SBtObjWork*) {}
void BtShowBalloons(SBtObjWork*, bool) {}
EffectHandle BtStartScreenEffect(int, float, float, float) {
    LogOnce(s_abLogged[7], "screen-point effects");
    return 0;
}
void BtSepithOnHit(SBtObjWork*) {
    LogOnce(s_abLogged[10], "sepith on hit");
}
void BtUnitStateRoutine(SBtObjWork*, const char* name) {
    static char s_logged[32][24];
    for (auto& n : s_logged) {
        if (std::strncmp(n, name, sizeof n - 1) == 0) return;
        if (n[0] == 0) {
            std::strncpy(n, name, sizeof n - 1);
            DebugLogPrintf("Battle: action state %s not built yet\n", name);
            return;
        }
    }
}
void BtOnHitReactions(SBtObjWork*, SBtObjWork*) {
    LogOnce(s_abLogged[13], "passive on-hit reactions");
}
void BtRollItemDrop(SBtObjWork*) {
    LogOnce(s_abLogged[11], "item drops");
}
// Until the enemy AI lands: the first candidate the target cursor would offer.
bool BtSelectActionTarget(SBtObjWork* unit, const void*, WORD, WORD kind) {
    LogOnce(s_abLogged[12], "the AI's target choice");
    g_Battle.BuildTargetCandidates(unit, kind);
    if (g_Battle.m_Candidates.wCount == 0) return false;
    for (WORD& t : unit->awTarget)
        t = BT_NO_UNIT;
    unit->awTarget[0] = g_Battle.m_Candidates.apUnit[0]->wNo;
    unit->byTargetCount = 1;
    return true;
}
