// Least bodies of core services that are not built yet. Each line goes when the real service
// lands, and its callers include that service's header instead.
#pragma once
#include "platform/wintypes.h"

// archives: unpacks a member at *cursor (never past end) and advances the cursor. Fails for now.
bool LoadDataBZnext(BYTE** cursor, uint32_t id, const BYTE* end);
