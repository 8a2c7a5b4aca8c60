// Least bodies of rendering services that start-up, shutdown and the device rebuild call and
// that are not built yet. Each line goes when the real service lands.
#pragma once
#include "render/chip_texture.h"
#include "render/device_mngr.h"
#include "render/texture_cache.h"
#include "platform/wintypes.h"

// shadow mesh, debug screen quads, immediate drawing
bool CreateShadowMeshBuffer();
void ReleaseShadowMeshBuffer();
bool CreateDebugWindow256();
bool CreateDebugWindow512();
void ReleaseDebugVertexBuffers();
bool InitPrimitiveDraw();

// depth-sorted renderer
void CreateZSortBuffers();
void ReleaseZSortBuffers();

// models
void FreeMeshList();

// effects
bool InitEffectMngr();
void LoadSystemEffects();
void ReleaseSystemEffects();
void ReleaseEPS();
void RestoreEffects();
void InvalidateEffects();
void UpdateEffects(float stepMs);

// scene colour (screen filters): the scene alpha that SetAlphaRef compares, the scene colour
// (r, g, b, a) and the map brightness that the character shader constants scale by
float GetSceneAlpha();
void GetSceneColor(float out[4]);
float GetMapBrightness();

// lights: the lantern
bool IsLanternOn();

// --- Script engine: placed effects of a map ---
void LoadEPS(const char* baseName);
// --- end of the script engine's block ---
