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
BYTE g_bEffectUsesScreen = 0;

// --- Script engine: placed effects of a map ---
void LoadEPS(const char*) {}
// --- end of the script engine's block ---
