// Script byte code: random code runs on the machine for a bounded number of steps on the event
// task and on tasks of two people, without a crash, a read outside the buffers or a hang.
// fuzz-max-len: 4096
#include "core/frame_timer.h"
#include "core/game_state.h"
#include "script/pending.h"
#include "script/script.h"
#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace {
// A scenario header with two people, then four functions into the input's bytes.
DWORD BuildImage(BYTE* b, const uint8_t* data, size_t size) {
    std::memset(b, 0, SCRIPT_BUFFER_SIZE);
    SScpHeader h{};
    for (DWORD& id : h.adwScriptFile)
        id = 0xFFFFFFFF;
    h.wItemEventFunction = 0xFFFF;
    const WORD npcs = sizeof h;
    h.wNpcOffset = npcs;
    h.wNpcCount = 2;
    h.wNameOffset = WORD(npcs + 2 * sizeof(SScpNpc));
    const WORD table = WORD(h.wNameOffset + 1);
    h.wFunctionOffset = table;
    h.wFunctionCount = 4;
    const WORD code = WORD(table + 8);
    if (size > SCRIPT_BUFFER_SIZE - code) size = SCRIPT_BUFFER_SIZE - code;
    for (int i = 0; i < 4; ++i) {
        WORD at = WORD(code + size * size_t(i) / 4);
        std::memcpy(b + table + 2 * i, &at, 2);
    }
    std::memcpy(b, &h, sizeof h);
    std::memcpy(b + code, data, size);
    return DWORD(code + size);
}
} // namespace

namespace {
// The quest board, party selection, save screen, town services and the system commands' screens
// and minigames wait for the player in a loop of their own, which never ends without input, and
// the return to the title writes the settings file: here those operations end their task instead.
bool LeaveOutWaitingScreens() {
    for (int op : {0x2a, 0xc9, 0x17, 0xa9, 0xaf, 0xb4, 0xc0})
        g_ScpOpTable[op] = OpNotBuilt;
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool s_init = g_Script.Init() && LeaveOutWaitingScreens();
    if (!s_init) return 0;
    InitGameStateBlocks();
    InitScriptState();
    g_nScriptStepBudget = 2000;
    g_FrameTimer.m_fStepTime = 33.333332f;
    DWORD n = BuildImage(g_Script.m_pBuffer[0], data, size);
    if (!g_Script.AdoptScript(0, n)) return 0;
    g_Script.PlayerSection();
    EventStart(&g_EventTask, 0, 0, 0xFFFF);
    EventStart(&g_GameState.chr[8].task[0], 0, 1, 8);
    EventStart(&g_GameState.chr[9].task[1], 0, 2, 9);
    EventStart(&g_GlobalTask, 0, 3, 0xFFFF);
    for (int step = 0; step < 8; ++step) {
        g_Script.RunFrame();
        g_Script.StepTaskStates(false);
        g_Script.StepTaskStates(true);
    }
    return 0;
}
