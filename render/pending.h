// Least bodies of rendering services that start-up, shutdown and the device rebuild call and
// that are not built yet. Each line goes when the real service lands.
#pragma once
#include "render/device_mngr.h"
#include "platform/wintypes.h"

// Direct3D device
bool InitBackBaffer();
bool RebulidDirect3DDeivce(bool switchMode);
int GetVertexBufferAliveCount();
int GetVertexBufferCreatedCount();

// device objects
bool InitRenderTarget();
void ReleaseRenderTargets();
bool CreateShadowMeshBuffer();
void ReleaseShadowMeshBuffer();
bool CreateWorkTextures();
void FreeWorkTextures();
bool InitViewport();
bool CreateDebugWindow256();
bool CreateChrSprite();
bool CreateGameWindowVB();
bool CreateDebugWindow512();
void ReleaseDebugVertexBuffers();
void ReleaseGameWindowVB();
bool InitPrimitiveDraw();

// textures
class CTextureMngr {
  public:
    void ReleaseAll();
    void ClearEntries();
    int GetTextureCount();
};
extern CTextureMngr g_TextureMngr;

// depth-sorted renderer
void CreateZSortBuffers();
void ReleaseZSortBuffers();

// models
void FreeMeshList();
bool InitModelEffects();

// effects
bool InitEffectMngr();
void LoadSystemEffects();
void ReleaseSystemEffects();
void ReleaseEPS();
void RestoreEffects();

// scene colour (screen filters): the scene alpha that SetAlphaRef compares
float GetSceneAlpha();

// texture cache: binding through the cache and the system texture (work texture 15)
struct IDirect3DTexture8;
void BindTexture(DWORD stage, IDirect3DTexture8* texture);
IDirect3DTexture8* GetSystemTexture();
// A width x height 16-bit picture into work texture `index`; false when it can't be copied.
bool CopyToWorkTexture(int index, const WORD* pixels, int width, int height);
// A packed raw A4R4G4B4 picture by file id into work texture `index`.
bool LoadWorkTextureById(int index, DWORD fileId, int width, int height);
