// Least bodies of core services that start-up, shutdown and the outer cycle call and that are
// not built yet; none is left. The built services below are included for the callers of this
// header.
#pragma once
#include "core/archive.h"
#include "core/inventory.h"
#include "core/item_use.h"
#include "core/orbment.h"
#include "core/bgm.h"
#include "core/field_services.h"
#include "core/game_state.h"
#include "core/sound_effect.h"
#include "core/game_state_links.h"
#include "core/input.h"
#include "core/mouse_cursor.h"
#include "core/save_file.h"
#include "core/settings.h"
#include "platform/wintypes.h"
