// Saves of the previous game: a block patched at will, the checks of the carry-over reader, then
// the preview and the take-over that index with what such a save carries.
// fuzz-max-len: 4096
#include "core/game_state.h"
#include "menu/carry_over.h"
#include "menu/save_menu.h"
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SEbrGameState s_block;
    // The input as patches: 3-byte offset, 1-byte length, bytes.
    std::memset(&s_block, 0, sizeof s_block);
    BYTE* b = reinterpret_cast<BYTE*>(&s_block);
    size_t pos = 0;
    while (pos + 4 <= size) {
        size_t off = (data[pos] | data[pos + 1] << 8 | data[pos + 2] << 16) % sizeof(s_block);
        size_t len = data[pos + 3];
        pos += 4;
        if (len > size - pos) len = size - pos;
        if (len > sizeof(s_block) - off) len = sizeof(s_block) - off;
        std::memcpy(b + off, data + pos, len);
        pos += len;
    }
    if (!ValidateEbrGameState(s_block, nullptr, 0)) return 0;
    if (!GetEbrChapterName(s_block.nChapter)) abort();
    (void)IsEbrClearSave(s_block);
    ConvertEbrPreview(&g_GameStateView, &s_block);
    for (int k = 0; k < EBR_PARTY_PREVIEW; ++k)
        if (g_GameStateView.adwPartyOrder[k] > EBR_LAST_CHR &&
            g_GameStateView.adwPartyOrder[k] != PARTY_EMPTY)
            abort();
    InitGameStateBlocks();
    InitGameState();
    std::memcpy(&g_EbrGameState, &s_block, sizeof s_block);
    CarryOverPrepare();
    CarryOverFromEbr();
    if (!ValidateGameState(g_GameState, nullptr, 0)) abort(); // the take-over keeps it valid
    return 0;
}
