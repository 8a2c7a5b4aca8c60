// Scene operations: fades, tints, fog, scene colour and lights, map materials, music
// and sound, map objects, after-images, effects, movies and the cut-in.
#pragma once
#include "platform/wintypes.h"
#include <cstdint>

void InstallSceneOps();
// The trigger zones' effects: the system hit effect on battle-party member n, and placed effect
// n started again with its work's 16-bit parameter set (nothing for a place that is not loaded).
void PutZoneHitEffect(int member);
void RestartPlacedEffect(int effect, WORD parameter);
