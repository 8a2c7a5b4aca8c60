#include "render/pending.h"

// shadow mesh, debug screen quads, immediate drawing
bool CreateShadowMeshBuffer() {
    return true;
}
void ReleaseShadowMeshBuffer() {}
bool CreateDebugWindow256() {
    return true;
}
bool CreateDebugWindow512() {
    return true;
}
void ReleaseDebugVertexBuffers() {}
bool InitPrimitiveDraw() {
    return true;
}

// depth-sorted renderer
void CreateZSortBuffers() {}
void ReleaseZSortBuffers() {}

// models
void FreeMeshList() {}

// effects
bool InitEffectMngr() {
    return true;
}
void LoadSystemEffects() {}
void ReleaseSystemEffects() {}
void ReleaseEPS() {}
void RestoreEffects() {}
void InvalidateEffects() {}
void UpdateEffects(float) {}

// scene colour
float GetSceneAlpha() {
    return 1.f;
}
void GetSceneColor(float out[4]) {
    out[0] = out[1] = out[2] = out[3] = 1.f;
}
float GetMapBrightness() {
    return 1.f;
}

// lights
bool IsLanternOn() {
    return false;
}

// --- Script engine: placed effects of a map ---
void LoadEPS(const char*) {}
// --- end of the script engine's block ---
