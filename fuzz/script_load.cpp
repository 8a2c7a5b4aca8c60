// Scenario and ".ent" files: the checks, then everything the loader does with a file that
// passed them (people, monster symbols, event areas, entry records, the init function), without
// a read outside the file or the buffer.
// fuzz-max-len: 65536
#include "core/frame_timer.h"
#include "core/game_state.h"
#include "script/pending.h"
#include "script/script.h"
#include <cstdint>
#include <cstring>
#include <initializer_list>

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
    if (!s_init || size > SCRIPT_BUFFER_SIZE) return 0;
    InitGameStateBlocks();
    InitScriptState();
    g_nScriptStepBudget = 2000;
    g_FrameTimer.m_fStepTime = 33.333332f;
    int areas = ParseEntFile(data, size);
    g_Script.m_wEntCount = WORD(areas > 0 ? areas : 0);
    char why[128];
    if (!ValidateScenario(data, size, why, sizeof why)) return 0;
    std::memset(g_Script.m_pBuffer[0], 0, SCRIPT_BUFFER_SIZE);
    std::memcpy(g_Script.m_pBuffer[0], data, size);
    if (!g_Script.AdoptScript(0, DWORD(size))) return 0;
    g_Script.EventSection();
    char base[32];
    GetMapBaseName(reinterpret_cast<const SScpHeader*>(data), base, sizeof base);
    g_Script.PlayerSection();
    g_Script.MonsterSection();
    for (int entry : {0, 1, 99, 100, 101, 163, 164})
        g_Script.SetupEntry(entry, false);
    g_Script.InitSection();
    for (int step = 0; step < 4; ++step)
        g_Script.RunFrame();
    g_Script.StartTalkEvent(&g_GameState.chr[8]);
    g_Script.RunFrame();
    return 0;
}
