#include "core/pending.h"

bool LoadDataBZnext(BYTE** cursor, uint32_t id, const BYTE* end) {
    return false;
}
