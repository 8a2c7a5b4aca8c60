// Effect placement sets (".eps"): a count and 76-byte records.
// fuzz-max-len: 8192
#include "render/effect_placement.h"
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SEffectPlaceRecord recs[EFFECT_PLACES];
    int count = 0;
    if (!ParseEPS(data, size, recs, &count)) return 0;
    if (count < 0 || count > EFFECT_PLACES) __builtin_trap();
    for (int i = 0; i < count; ++i)
        if (std::strlen(recs[i].szName) >= sizeof(recs[i].szName)) __builtin_trap();
    return 0;
}
