// Least bodies of field services that start-up and the device rebuild call and that are not
// built yet. Each line goes when the real service lands.
#pragma once
// The built field services, for the callers of this header.
#include "field/camera.h"
#include "field/follow_trail.h"
#include "field/ground_contact.h"
#include "field/monster_symbol.h"
#include "field/party_move.h"
#include "field/search.h"
#include "platform/wintypes.h"

struct SActorRecord;
struct SChrRecord;

#include "field/scene_color.h"
#include "field/chr_sprite.h"
#include "field/frame_draw.h"
#include "platform/d3dx8.h"
class CObjFrame;

#include "field/lights.h"
#include "field/map_object.h"

// battle: the display unit that casts the model sun shadow: battle/unit_display.h
#include "battle/unit_display.h"
