#include "render/pending.h"
#include "core/entry.h"
#include "core/globals.h"
#include "core/pending.h"
#include <cmath>

// Direct3D device
CD3DDeviceMngr g_D3DDeviceMngr;
bool CD3DDeviceMngr::CreateDirectX8() {
    return true;
}
bool CD3DDeviceMngr::CreateDirect3D(int) {
    if (g_Config.WindowMode) g_bFullScreen = 0;
    return CreateGameWindow(!g_bFullScreen);
}
void CD3DDeviceMngr::ReleaseDirectX8() {}
bool InitBackBaffer() {
    return true;
}
void Direct3DDisable() {}
bool RebulidDirect3DDeivce(bool) {
    return SetWindowModeStyle(!g_bFullScreen);
}
int GetVertexBufferAliveCount() {
    return 0;
}
int GetVertexBufferCreatedCount() {
    return 0;
}

// device objects
bool InitRenderTarget() {
    return true;
}
void ReleaseRenderTargets() {}
bool CreateShadowMeshBuffer() {
    return true;
}
void ReleaseShadowMeshBuffer() {}
bool CreateWorkTextures() {
    return true;
}
void FreeWorkTextures() {}
bool InitViewport() {
    return true;
}
bool CreateDebugWindow256() {
    return true;
}
bool CreateChrSprite() {
    return true;
}
bool CreateGameWindowVB() {
    return true;
}
bool CreateDebugWindow512() {
    return true;
}
void ReleaseDebugVertexBuffers() {}
void ReleaseGameWindowVB() {}
bool InitPrimitiveDraw() {
    return true;
}

// chip texture slots
void ResetChipTextureSlots() {}

// device-state cache
void ResetRenderStats() {}

// fog
CFog g_Fog;
void CFog::Update(float) {}

// vector math
float GetAngle(double c, double s) {
    if (c == 0 && s == 0) return 0;
    double d = std::acos(c / std::sqrt(c * c + s * s)) * (180.0 / 3.14159265358979323846);
    if (s < 0) d = 360.0 - d;
    return WrapAngle((float)d);
}
float WrapAngle(float a) {
    if (!std::isfinite(a)) return 0;
    if (a > 1e6f || a < -1e6f) a = std::fmod(a, 360.0f); // the loops below would not end
    while (a >= 360.0f)
        a -= 360.0f;
    while (a < 0.0f)
        a += 360.0f;
    return a;
}

// textures
CTextureMngr g_TextureMngr;
void CTextureMngr::ReleaseAll() {}
void CTextureMngr::ClearEntries() {}
int CTextureMngr::GetTextureCount() {
    return 0;
}

// depth-sorted renderer
void CreateZSortBuffers() {}
void ReleaseZSortBuffers() {}

// models
void FreeMeshList() {}
bool InitModelEffects() {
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
void UpdateEffects(float) {}
