// Least bodies of rendering services that start-up, shutdown and the device rebuild call and
// that are not built yet; none is left. The built services below are included for the callers
// of this header.
#pragma once
#include "render/chip_texture.h"
#include "render/device_mngr.h"
#include "render/texture_cache.h"
#include "platform/wintypes.h"

// the shadow mesh: field/chr_shadow.h
#include "field/chr_shadow.h"

// debug screen quads: render/debug_window.h
#include "render/debug_window.h"

// depth-sorted renderer and the visible-mesh list
#include "render/display_list.h"
#include "render/zsort.h"

// scene colour (screen filters): field/scene_color.h
#include "field/scene_color.h"

// lights: the lantern
#include "field/lights.h"

// battle unit display colours: battle/unit_display.h
#include "battle/unit_display.h"
