// The battle's turns on a fixture battle whose motion, magic and control scripts are arbitrary
// byte code: the turn phases and the units' action states run with every operation family for a
// bounded number of update steps; nothing reads outside an image or a table, nothing ends the
// program, and every step returns.
// fuzz-max-len: 20000
#include "battle/at_bar.h"
#include "battle/battle.h"
#include "core/frame_timer.h"
#include "core/game_state.h"
#include "field/camera.h"
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool s_init = [] {
        InitGameStateBlocks();
        g_Camera.Reset();
        return true;
    }();
    (void)s_init;
    if (size > BT_SCRIPT_SIZE) return 0;
    CBattle& b = g_Battle;
    b.Reset(0);
    b.ClearScriptBlocks();
    ResetAllDispWork();
    ResetAllUnits();
    for (int block : {0, 1, 8, BT_BLOCK_MAGIC, BT_BLOCK_CONTROL, BT_BLOCK_ITEM}) {
        std::memcpy(b.m_aBlock[block].abyImage, data, size);
        b.m_aBlock[block].dwSize = static_cast<DWORD>(size);
    }
    const struct {
        int slot, x, z;
        WORD side;
    } units[] = {{0, 4, 4, SIDE_PARTY}, {1, 6, 4, SIDE_PARTY}, {8, 8, 10, SIDE_ENEMY}};
    for (const auto& u : units) {
        SBtObjWork& w = ChrWork[u.slot];
        w.wFlags = u.side;
        w.wAIType = u.side == SIDE_ENEMY ? 0 : 255;
        w.stLive.dwHp = w.stLive.dwHpMax = 50 + static_cast<DWORD>(size % 50);
        w.stLive.anStat[7] = 20; // SPD
        w.stBase = w.stLive;
        w.dwATDelay = static_cast<DWORD>(u.slot + 1);
        PlaceUnit(u.slot, u.x, u.z, 0);
    }
    b.m_dwFlags = BATTLE_FLAG_LIVE | BATTLE_FLAG_CONTROL;
    b.m_bFirstFrame = false;
    g_ActTurnWindow.Init(true);
    g_FrameTimer.m_fStepTime = 33.333332f;
    for (int e = 0; e < 4; ++e) {
        for (const auto& u : units)
            b.StartUnitScript(u.slot, static_cast<WORD>(e), 0, e);
        b.StartControlScript(-1, static_cast<WORD>(e), e);
    }
    b.m_nState = BATTLE_STATE_TURNS;
    b.SetPhase(PHASE_TURN_START);
    for (int f = 0; f < 120 && b.m_nState == BATTLE_STATE_TURNS; ++f) {
        g_FrameTimer.m_dPlayTime += 33.333332;
        g_FrameTimer.m_dwPlayTime = static_cast<DWORD>(g_FrameTimer.m_dPlayTime);
        b.RunTurnPhase();
        b.m_fStepTime = g_FrameTimer.m_fStepTime;
        b.RunScriptFrame(true);
        g_Camera.UpdateCommands();
    }
    for (int u = 0; u < BT_UNIT_COUNT; ++u)
        ReleaseUnit(u);
    g_FrameTimer.m_fTimeScale = 1.0f;
    return 0;
}
