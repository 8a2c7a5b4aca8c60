// The battle camera: the 27 numbered presets over the field's camera, the follow command that
// keeps the tracked unit on screen, focus on model frames of a unit and the fit-zoom that keeps
// every living unit on screen.
#pragma once
#include "platform/wintypes.h"

constexpr int BT_CAMERA_PRESETS = 27;
constexpr int BT_FIT_ZOOM_STEPS = 100; // 1.0 to 10.9: a unit still off screen then never fits
constexpr WORD BT_CAMERA_SLOT_TARGET = 0, BT_CAMERA_SLOT_YAW = 1, BT_CAMERA_SLOT_ZOOM = 2,
               BT_CAMERA_SLOT_EYE = 3;
