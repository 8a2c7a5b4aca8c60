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

// depth-sorted renderer and the visible-mesh list
#include "render/display_list.h"
#include "render/zsort.h"

// effects
bool InitEffectMngr();
void LoadSystemEffects();
void ReleaseSystemEffects();
void ReleaseEPS();
void RestoreEffects();
void InvalidateEffects();
void UpdateEffects(float stepMs);
// an effect samples the screen image this frame (no effect does yet)
extern BYTE g_bEffectUsesScreen;

// scene colour (screen filters): field/scene_color.h
#include "field/scene_color.h"

// lights: the lantern
#include "field/lights.h"

// --- Script engine: placed effects of a map ---
void LoadEPS(const char* baseName);
// --- end of the script engine's block ---
