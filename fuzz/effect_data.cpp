// Effect data records (".eff"): the input is a record, zero-padded to its full size. An accepted
// record is played in a cache slot for a few steps, so the motion runs on whatever the checks
// let through. The unpadded input goes through the reader too (short records are refused).
// fuzz-max-len: 19408
#include "core/system.h"
#include "render/effect_data.h"
#include "render/effect_work.h"
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = (InitEffectMngr(), ResetEffectWorks(), true);
    (void)once;
    SEffectData* rec = &g_EffectData[0];
    const char* why = nullptr;
    ReadEffectImage(rec, data, size, &why);
    std::vector<uint8_t> padded(sizeof(SEffectData), 0);
    std::memcpy(padded.data(), data, size < padded.size() ? size : padded.size());
    if (!ReadEffectImage(rec, padded.data(), padded.size(), &why)) return 0;
    std::memset(rec->szChild, 0, sizeof(rec->szChild)); // no files behind the fuzzer
    std::memcpy(g_EffectDataName[0], "fuzz", 5);
    g_EffectDataRef[0] = 1;
    SeedRandom(1);
    EffectHandle h = 0;
    D3DXVECTOR3 pos(0, 1, 0), rot(0, 0, 0), one(1, 1, 1);
    PutEffectAt(&h, nullptr, &pos, nullptr, nullptr, &rot, &one, nullptr, rec, nullptr, 1, 0,
                false);
    for (int i = 0; i < 20; ++i)
        UpdateEffects(10.f);
    EndAllEffects();
    ResetEffectWorks();
    std::memset(rec, 0, sizeof(*rec));
    g_EffectDataName[0][0] = '\0';
    g_EffectDataRef[0] = 0;
    return 0;
}
