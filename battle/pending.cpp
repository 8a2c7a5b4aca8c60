#include "battle/pending.h"

#include "battle/battle.h"
#include "core/debug_log.h"
#include "core/frame_timer.h"
#include "core/game_state.h"
#include "core/input.h"
#include "ui/menu_loop.h"
#include "ui/pending.h"
#include <cstring>

// effects
void BtFinishEffect(EffectHandle) {}
void BtReleaseEffectData(SEffectData*) {}

// models
bool BtLoadMonsterModel(const char* name, CObjFile** out) {
    *out = nullptr;
    DebugLogPrintf("Battle: monster models are not loaded yet [%s]\n", name);
    return false;
}
void BtDestroyModel(CObjFile*) {}

// system variables
int32_t GetBattleSysVariable() {
    return 0;
}

// The battle loop until its phases land: the set-up of state 0, then every pass the unit
// scripts of one battle frame and a plain frame (fades and windows). The decide or cancel key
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
    while (m_nState != BATTLE_STATE_FINISH) {
        if (!BeginMenuPass(nullptr)) continue;
        RunScriptFrame();
        UpdatePinchMusic(false, g_FrameTimer.m_fStepTime);
        if (IsDecidePressed(g_dwButtonTrig) || IsCancelPressed(g_dwButtonTrig)) {
            m_nResult = 0;
            m_nState = BATTLE_STATE_FINISH;
        }
        DrawMenuScreen(nullptr);
    }
    Release();
    std::memcpy(&g_GameState, &g_GameStateBattle, sizeof g_GameState);
}

void CBattle::QueueUnitDisplay() {}
void CBattle::DrawUnitChips() {}
void CBattle::DrawFloorMarkers() {}
void CBattle::DrawOverlay2D() {}
bool CBattle::CameraFollowUnit(SCameraCmdSlot*) {
    return false;
}
int CBattle::StartDamageReaction(SBtObjWork*, SBtObjWork*, int, int, int, int, int) {
    return 0;
}
int CBattle::HitTarget(SBtObjWork*, SBtObjWork*) {
    return 0;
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
void DrawBtlUnitProc(SBtObjWork*) {}
bool IsBtlUnitOnScreen(SBtDispWork*) {
    return true;
}
void GetBtlUnitPos(D3DXVECTOR3*, SBtObjWork*) {}
void GetBtlUnitFloorPos(D3DXVECTOR3*, SBtObjWork*) {}

// crafts
bool IsGradedCraftNo(int craft) {
    return craft >= 140 && craft <= 142;
}
bool IsSCraftNo(int craft) {
    return craft >= 230 && craft <= 283;
}

// conditions
void BtGiveCondition(SBtObjWork* unit, DWORD bit, BYTE countKind, DWORD remaining, SHORT value) {
    SBtCondSlot* slot = nullptr;
    for (SBtCondSlot& c : unit->aCond) {
        if (c.dwMask == bit) {
            slot = &c;
            break;
        }
        if (!slot && c.dwMask == 0) slot = &c;
    }
    if (slot) {
        SBtCondSlot& c = *slot;
        c.dwMask = bit;
        c.byCountKind = countKind;
        c.dwRemaining = remaining;
        c.nValue = value;
        unit->dwCondMask |= bit;
        return;
    }
}

// captions and the AT bar
void BtShowCaption(const char* text, float) {
    DebugLogPrintf("Battle: caption %s\n", text);
}
void BtOpenATBar(bool) {}
