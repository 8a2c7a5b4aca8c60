// Scene operations: fades, tints, fog, scene colour and lights, map materials, music
// and sound, map objects, after-images, effects, movies and the cut-in.
#pragma once
#include "platform/wintypes.h"
#include <cstdint>

void InstallSceneOps();
// The trigger zones' effects: the system effect of a zone action (damage or heal) on battle-party
// member n's actor, following it, y units above its position; the damage zones' hit (at the
// actor's position); and placed effect n started again with its work's 16-bit parameter set
// (nothing for a place that is not loaded).
void PutZoneEffect(int member, BYTE action, float y);
void PutZoneHitEffect(int member);
void RestartPlacedEffect(int effect, WORD parameter);
