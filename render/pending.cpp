#include "render/pending.h"
#include "render/state_cache.h"
#include "core/entry.h"
#include "core/globals.h"
#include "core/pending.h"
#include "core/work_area.h"

// Direct3D device
bool InitBackBaffer() {
    return true;
}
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

// scene colour
float GetSceneAlpha() {
    return 1.f;
}

// texture cache
void BindTexture(DWORD stage, IDirect3DTexture8* texture) {
    if (g_pCacheDevice) g_pCacheDevice->SetTexture(stage, texture);
}
IDirect3DTexture8* GetSystemTexture() {
    return nullptr;
}
bool CopyToWorkTexture(int, const WORD*, int, int) {
    return true;
}
bool LoadWorkTextureById(int, DWORD fileId, int width, int height) {
    return g_pBuffWork && LoadDataBZ(g_pBuffWork, fileId, BUFF_WORK_SIZE) >= DWORD(width * height * 2);
}
