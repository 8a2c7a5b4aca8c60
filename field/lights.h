// Map lights, the sun light and the lantern. The map's point lights (up to 64, from its OPS
// file) are applied per frame to each character sprite at its position; the sun block brings a
// colour scale, a direction for shadows and the strength of sun shadows, and its direction can
// change over time. The lantern is a light circle around a character or the camera target,
// kept in the game-state block.
#pragma once
#include "platform/wintypes.h"
#include <cstddef>
#include <cstdint>

constexpr int MAP_LIGHT_MAX = 64;
constexpr uint16_t MAP_LIGHT_NORMAL = 0x01; // weight by the surface normal
constexpr uint16_t MAP_LIGHT_OFF = 0x02;
constexpr uint16_t MAP_LIGHT_SHADOW = 0x04; // casts character shadows

#pragma pack(push, 1)
struct SMapLight {
    float pos[3];
    uint8_t colour[4]; // [0] not read, then red, green, blue
    float fIntensity;
    float fRadius;
    float f24;
    uint16_t wFlags;
    uint16_t w30;
};
struct SSunLight {
    uint32_t dwFlags; // bit 0: point lights fall off linearly, else with the inverse square
    float scale[3];
    float f16;
    float fGain; // second-colour gain
    float dir[3];
    float af36[4];
    uint8_t byShadow; // sun shadow strength
    uint8_t aby53[3];
};
struct SSunDirection {
    float dir[3];
    float af[4];
    uint8_t byShadow;
    uint8_t aby[3];
};
struct SLanternState {
    uint8_t byMode; // 0 off, 1 around a character, else around the camera target
    uint8_t bySpare;
    uint16_t wChr;
    float fRadius;
};
#pragma pack(pop)
static_assert(sizeof(SMapLight) == 32 && offsetof(SMapLight, wFlags) == 28);
static_assert(sizeof(SSunLight) == 56 && offsetof(SSunLight, dir) == 24 &&
              offsetof(SSunLight, byShadow) == 52);
static_assert(sizeof(SSunDirection) == 32 && sizeof(SLanternState) == 8);

struct SSunLightChange {
    uint32_t dwFlags; // bit 0 running
    float fElapsed, fDuration;
    SSunDirection from, to;
};

extern SMapLight g_MapLights[MAP_LIGHT_MAX];
extern uint16_t g_nMapLights;
extern SSunLight g_SunLight;
extern SSunLightChange g_SunLightChange;

bool InitMapLights();
// The sun block's reset values.
void ResetSun();
// Models take the sun's direction and shadow strength from here (done by InitMapLights).
void InstallModelLightHooks();
// Lights both packed colours in place: the sun's colour scale, then every light that is not off;
// what rises above 255 spills into the second colour, what stays below darkens it.
void ComputeLightColor(const float point[3], const float* normal, DWORD* c1, DWORD* c2);
void GetLightColorAt(float x, float y, float z, DWORD* c1, DWORD* c2);
void SetLightColorScale(float r, float g, float b);
void SetSunLight(const float dir[3], uint8_t shadow, uint32_t ms);
void UpdateSunLight(float ms);
void SetMapLightFlags(uint8_t index, uint16_t bits);
void ClearMapLightFlags(uint8_t index, uint16_t bits);

void InitLantern();
bool IsLanternOn();
void SetLantern(uint8_t mode, float radius);
void SetLanternRadius(float radius);
uint8_t GetLanternMode();
void SetLanternChr(uint16_t chr);
