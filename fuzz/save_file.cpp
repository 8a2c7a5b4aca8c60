// Save files: arbitrary patches over a block, the load checks, then the operations that index
// with what a save carries.
// fuzz-max-len: 2048
#include "core/game_state.h"
#include "core/save_file.h"
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SGameState s_block, s_out;
    // A file of any other size is refused before anything is read.
    if (CheckSaveImage(data, size, &s_out) == LOAD_SAVE_OK && size != sizeof(SGameState)) abort();

    // The input as patches: 3-byte offset, 1-byte length, bytes.
    ConstructGameStateBlock(s_block);
    BYTE* b = reinterpret_cast<BYTE*>(&s_block);
    size_t pos = 0;
    while (pos + 4 <= size) {
        size_t off = (data[pos] | data[pos + 1] << 8 | data[pos + 2] << 16) % sizeof(SGameState);
        size_t len = data[pos + 3];
        pos += 4;
        if (len > size - pos) len = size - pos;
        if (len > sizeof(SGameState) - off) len = sizeof(SGameState) - off;
        memcpy(b + off, data + pos, len);
        pos += len;
    }
    if (CheckSaveImage(&s_block, sizeof(s_block), &g_GameState) != LOAD_SAVE_OK) return 0;
    RebuildChrActorRefs();
    g_pPlayerActor = &g_GameState.actor[0];
    SortPartyOrder();
    RemovePartyMember(g_GameState.adwPartyOrder[0]);
    SetupPartyActors();
    CarryOverFromClearData(&g_GameState, &s_block);
    // The operations keep it valid; removing the only member leaves no leader, which a save may
    // not hold, so that state is not checked.
    const bool leader = g_GameState.adwPartyOrder[0] != PARTY_EMPTY;
    if (leader && !ValidateGameState(g_GameState, nullptr, 0)) abort();
    return 0;
}
