// Copies of battle units (clones, summons, splits) and their release in any order: each op
// byte copies one slot into another (the records whole, as the special actions do), gives a
// slot its own model and special range, or releases a slot. The sanitizer build catches a copy
// that shares what its source owns (a double free or a use after free on release).
// fuzz-max-len: 256
#include "battle/battle.h"
#include "battle/summon.h"
#include "render/obj_file.h"
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool s_init = [] {
        InitGameStateBlocks();
        return true;
    }();
    (void)s_init;
    ResetAllDispWork();
    ResetAllUnits();
    const BYTE range[6] = {0, 1, 0, 0, 7, 9};
    for (size_t i = 0; i + 1 < size; i += 2) {
        const int a = data[i] % BT_UNIT_COUNT, b = data[i + 1] % BT_UNIT_COUNT;
        switch (data[i] / BT_UNIT_COUNT % 4) {
        case 0:
            CopyUnitRecords(a, b);
            break;
        case 1: {
            SBtDispWork& d = g_BtDispWork[a];
            const int m = b % BT_UNIT_MODELS;
            if (!d.apModel[m]) d.apModel[m] = new CObjFile;
            ChrWork[a].aSpecialRange[b % BT_OWN_CRAFTS].Assign(range, sizeof range);
            ChrWork[a].wFlags &= ~UNIT_EMPTY;
            break;
        }
        case 2:
            ReleaseUnit(a);
            break;
        default:
            ChrWork[a] = ChrWork[b]; // an assignment keeps the slot's own
            g_BtDispWork[a] = g_BtDispWork[b];
            break;
        }
    }
    for (int u = 0; u < BT_UNIT_COUNT; ++u)
        ReleaseUnit(u);
    return 0;
}
