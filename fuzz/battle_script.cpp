// The battle action script engine on arbitrary byte code: every block, thread and entry runs for
// a number of frames; the engine never reads outside an image, never ends the program and
// always returns (each run of a thread is bounded).
// fuzz-max-len: 20000
#include "battle/battle.h"
#include "core/frame_timer.h"
#include "core/game_state.h"
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool s_init = [] {
        InitGameStateBlocks();
        return true;
    }();
    (void)s_init;
    if (size > BT_SCRIPT_SIZE) return 0;
    CBattle& b = g_Battle;
    b.ClearScriptBlocks();
    ResetAllDispWork();
    ResetAllUnits();
    for (int block : {0, 3, 8, BT_BLOCK_MAGIC, BT_BLOCK_CONTROL, BT_BLOCK_ITEM}) {
        std::memcpy(b.m_aBlock[block].abyImage, data, size);
        b.m_aBlock[block].dwSize = static_cast<DWORD>(size);
    }
    const int units[] = {0, 3, 8, 19};
    for (int u : units)
        ChrWork[u].wFlags = u < 8 ? SIDE_PARTY : SIDE_ENEMY;
    ChrWork[0].awTarget[0] = 8;
    ChrWork[0].awTarget[1] = 3;
    ChrWork[0].byTargetCount = static_cast<BYTE>(size % 4); // past the list's filled entries too
    ChrWork[0].wUseMagic = static_cast<WORD>(size % 1020);
    b.m_dwFlags = BATTLE_FLAG_LIVE | BATTLE_FLAG_CONTROL;
    b.m_nActor = 0;
    b.m_bFirstFrame = false;
    g_FrameTimer.m_fStepTime = 33.333332f;
    for (int e = 0; e < 4; ++e) {
        for (int u : units)
            b.StartUnitScript(u, static_cast<WORD>(e), 0, e);
        b.StartMagicScript(0, static_cast<WORD>(e), e);
        b.StartItemScript(0, static_cast<WORD>(e), e);
        b.StartControlScript(-1, static_cast<WORD>(e), e);
    }
    for (int f = 0; f < 24; ++f) {
        b.RunScriptFrame();
        b.PopScriptSignal(0, 0, -1, 1);
    }
    for (int u = 0; u < BT_UNIT_COUNT; ++u)
        ReleaseUnit(u);
    return 0;
}
