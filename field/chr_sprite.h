// Character sprites: the pattern a field character shows from its facing and the camera, the
// queueing of visible characters into the display lists, the drawing of one sprite (lit by the
// colour map and the map lights, with the see-through silhouette), timed fades of a character's
// alpha and the after-images left behind a moving character.
#pragma once
#include "platform/d3d8.h"
#include <cstdint>

struct SActorRecord;

constexpr int CHR_AFTER_IMAGES = 32;
extern SActorRecord g_ChrAfterImages[CHR_AFTER_IMAGES];

// The active camera's yaw in degrees (0 looking along +z, 90 along +x).
float GetCameraYaw();

// Fixed pattern (flag 0x0002): the stored number. Else walk frame x 8 + facing, the facing of
// the angle relative to the camera in 45° steps (2 when looking the way the camera looks).
uint16_t GetChrPattern(const SActorRecord* actor, float angle, float cameraYaw);
// The 256 x 256 sheet of a pattern; null when the chip's data is not loaded. A pattern past
// those loaded for the chip is taken modulo their count (never read beyond the table).
IDirect3DTexture8* GetChrChipTexture(const SActorRecord* actor, uint16_t chip, uint16_t pattern);
void QueueFieldChrs();
void DrawChrDispObject(SActorRecord* actor);

void FadeInChr(SActorRecord* actor, uint32_t ms);
void FadeOutChr(SActorRecord* actor, uint32_t ms);
bool IsChrFadeDone(const SActorRecord* actor);
void UpdateChrFade(SActorRecord* actor, float ms);
void SetChrAfterImage(SActorRecord* actor, uint16_t intervalMs, uint16_t fadeMs);
void StopChrAfterImage(SActorRecord* actor);
void UpdateChrAfterImage(SActorRecord* actor, float ms);
void AddAfterImage(const SActorRecord* actor);
void UpdateAfterImages(float ms);
void ClearAfterImages();
void UpdateChrEffects(float ms);
// Used after-image slots (tests).
int CountAfterImages();

// The fade and after-image fields of the actor record (offsets 0xAC-0xBA).
float GetChrFadeAlpha(const SActorRecord* a);
float GetChrFadeRate(const SActorRecord* a);
uint16_t GetChrAfterImageInterval(const SActorRecord* a);
