// Least bodies of window-framework and overlay services that start-up, shutdown and the
// device rebuild call and that are not built yet. Each line goes when the real service lands.
#pragma once
#include "platform/wintypes.h"
// The built overlay services, for the callers of this header.
#include "ui/capture.h"
#include "ui/emotion.h"
#include "ui/minimap.h"
#include "ui/place_name.h"
#include "ui/portrait.h"
#include "ui/screen_fade.h"
#include "ui/town_name.h"
#include "ui/transition.h"
