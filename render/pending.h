// Least bodies of rendering services that start-up, shutdown and the device rebuild call and
// that are not built yet. Each line goes when the real service lands.
#pragma once
#include "render/chip_texture.h"
#include "render/device_mngr.h"
#include "render/texture_cache.h"
#include "platform/wintypes.h"

// the shadow mesh: field/chr_shadow.h
#include "field/chr_shadow.h"

// debug screen quads, immediate drawing
bool CreateDebugWindow256();
bool CreateDebugWindow512();
void ReleaseDebugVertexBuffers();

// depth-sorted renderer and the visible-mesh list
#include "render/display_list.h"
#include "render/zsort.h"

// scene colour (screen filters): field/scene_color.h
#include "field/scene_color.h"

// lights: the lantern
#include "field/lights.h"

// battle unit display colours: battle/unit_display.h
#include "battle/unit_display.h"
