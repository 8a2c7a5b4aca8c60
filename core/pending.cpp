#include "core/pending.h"
#include "core/text_table.h"
#include "core/debug_log.h"
#include "core/frame_timer.h"
#include "core/globals.h"
#include "core/system.h"
#include "platform/win32.h"
#include <cstdlib>

// developer display
