// Save slots: a block patched at will, the load checks, then the slot record the save and
// load screens build from it (chapter and town names, play time).
// fuzz-max-len: 4096
#include "core/game_state.h"
#include "core/save_file.h"
#include "menu/save_menu.h"
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SGameState s_block, s_out;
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
    if (CheckSaveImage(&s_block, sizeof(s_block), &s_out) != LOAD_SAVE_OK) return 0;
    SSaveSlotInfo info;
    if (!FillSaveSlotInfo(s_out, &info)) return 0;
    if (info.chapter < 0 || info.chapter >= SAVE_CHAPTERS || !info.chapterName || !info.townName)
        abort();
    if (info.hours > 999 || info.minutes > 59 || info.seconds > 59) abort();
    return 0;
}
