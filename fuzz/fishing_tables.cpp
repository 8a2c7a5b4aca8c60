// The fishing table and the fish records: a damaged T_FISH image and any saved fish record never
// make the fishing rules or the fish record book read outside them. Bytes 0-2 pick the spot, the
// bait (item 950 + n) and the rod; byte 3 the fish record that takes the next 88 bytes; the rest
// is the table's image, loaded as the only table into an area of exactly its size.
// fuzz-max-len: 4096
#include "core/data_tables.h"
#include "core/game_state.h"
#include "core/text_table.h"
#include "core/work_area.h"
#include "minigame/fish_book.h"
#include "minigame/fishing.h"
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

const uint8_t* s_data;
size_t s_size;

bool Loader(BYTE** cursor, FILE_ID id, const BYTE* end) {
    if (id != g_TextTableInfo[TBL_FISH].fileId) return true; // the others empty
    if (s_size > static_cast<size_t>(end - *cursor)) return false;
    if (s_size) std::memcpy(*cursor, s_data, s_size);
    *cursor += s_size;
    return true;
}

volatile unsigned s_sink;

void Str(const char* s) {
    if (s) s_sink = s_sink + static_cast<unsigned>(std::strlen(s));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool s_init = [] {
        InitGameStateBlocks();
        return true;
    }();
    (void)s_init;
    constexpr size_t kHead = 4 + sizeof(SFishRecord);
    if (size < kHead) return 0;
    std::memset(g_GameState.fish, 0, sizeof g_GameState.fish);
    std::memcpy(&g_GameState.fish[data[3] % 30], data + 4, sizeof(SFishRecord));
    s_data = data + kHead;
    s_size = size - kHead;
    std::vector<BYTE>* area = new std::vector<BYTE>(s_size);
    static BYTE s_empty[1];
    g_pTextTable = area->empty() ? s_empty : area->data();
    if (!LoadTextTableFrom(Loader)) {
        delete area;
        g_pTextTable = nullptr;
        return 0;
    }
    g_Fishing.bySpot = data[0];
    g_Fishing.nBait = FISH_BAIT_FIRST + (data[1] & 63);
    const int rod = data[2] % 12 - 1; // -1 and 10 are outside the rods
    int16_t fish = -1, fishSize = -1;
    if (DecideFish(&fish, &fishSize)) {
        s_sink = s_sink + static_cast<unsigned>(GetBiteWindow(fish, rod));
        s_sink = s_sink + IsNewFishRecord(fish, fishSize);
        s_sink = s_sink + static_cast<unsigned>(SpitOutItem(fish, fishSize));
        SetFishRecord(fish, WORD(fishSize), g_Fishing.nBait - FISH_BAIT_FIRST, data[0], true);
    }
    for (int f = -1; f <= 31; ++f) {
        s_sink = s_sink + static_cast<unsigned>(GetBiteWindow(f, rod));
        s_sink = s_sink + static_cast<unsigned>(SpitOutItem(f, data[2] * 7));
        s_sink = s_sink + static_cast<unsigned>(GetFishCatchCount(f));
        Str(GetFishName(f));
    }
    int16_t rows[FISH_BOOK_ROWS];
    static char text[FISH_BOOK_ROWS][64];
    int enable[FISH_BOOK_ROWS];
    s_sink = s_sink + static_cast<unsigned>(BuildFishBookRows(rows, text, enable));
    for (int f = 0; f < FISH_BOOK_ROWS; ++f) {
        static SFishDetail d;
        MakeFishDetail(f, &d);
        Str(d.name);
        if (d.caught) Str(d.text);
        Str(d.baits);
        for (int i = 0; i < d.nPlaces && i < FISH_BOOK_PLACES; ++i)
            Str(d.places[i]);
    }
    ReleaseTextTables();
    delete area;
    g_pTextTable = nullptr;
    return 0;
}
