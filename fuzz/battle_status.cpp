// Battle status data records: the reader never reads outside the record, and whatever it keeps
// (tables, names, special ranges) lies inside the unit's own fields.
// fuzz-max-len: 8192
#include "battle/battle_load.h"
#include "battle/battle_unit.h"
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // an allocation of exactly the record's size, so that a read past its end is caught
    std::vector<uint8_t> rec(data, data + size);
    const int slot = 8 + static_cast<int>(size % 13); // enemies and the extra units
    bool ok = ParseStatusData(rec.data(), static_cast<DWORD>(rec.size()), slot);
    const SBtObjWork& u = ChrWork[slot];
    if (ok) {
        if (std::strlen(g_BtDispWork[slot].szName) >= sizeof g_BtDispWork[slot].szName) abort();
        if (u.stBase.dwHp > u.stBase.dwHpMax || u.stBase.wCpMax > 200) abort();
        for (const CSpecialRange& r : u.aSpecialRange)
            if (r.Size() > size) abort();
    }
    ReleaseUnit(slot);
    return 0;
}
