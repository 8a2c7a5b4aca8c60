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

// depth-sorted renderer
void CreateZSortBuffers() {}
void ReleaseZSortBuffers() {}

// models
void FreeMeshList() {}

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

// --- Effects: battle unit display values ---
float GetBtlUnitYaw(SBtObjWork*) {
    return 0.f;
}
bool GetBtlUnitColors(SBtObjWork*, DWORD*) {
    return false;
}
