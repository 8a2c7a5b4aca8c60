// Placement sets: the standing effects of a map (".eps"), loaded through the effect cache and
// run ahead so that they look settled when the map appears.
#pragma once
#include "render/effect_work.h"
#include <cstdint>

constexpr int EFFECT_PLACES = 64;
constexpr uint8_t EPS_NOT_STARTED = 0x02;
constexpr uint8_t EPS_NEVER_CULLED = 0x04;

// The stored record (76 bytes); the two run-time words are zero in the file.
struct SEffectPlaceRecord {
    uint32_t handleWord, dataWord;
    char szName[16];
    float pos[3], rot[3], scale[3];
    uint8_t flags;
    uint8_t pad[15];
};
static_assert(sizeof(SEffectPlaceRecord) == 76);

struct SEffectPlace {
    SEffectPlaceRecord rec;
    EffectHandle handle;
    SEffectData* data;
};

extern SEffectPlace g_EffectPlace[EFFECT_PLACES];
extern int g_EffectPlaceCount;

// Parses a set image: false for an image shorter than its count says (the records read are
// copied, at most 64). Names are cut to their field.
bool ParseEPS(const uint8_t* image, size_t size, SEffectPlaceRecord* out, int* count);
void LoadEPS(const char* name);
// Starts placed effect index (0-63) at its stored position, rotation and scale; its handle
// then names the new work. Null when the index is out of range or the place has no data.
CBattleEffect* StartPlacedEffect(int index);
void ReleaseEPS();
void HideEPSEffects();
void ShowEPSEffects();
