// Least bodies of rendering services that start-up, shutdown and the device rebuild call and
// that are not built yet. Each line goes when the real service lands.
#pragma once
#include "render/device_mngr.h"
#include "platform/wintypes.h"

// shadow mesh, debug screen quads, immediate drawing
bool CreateShadowMeshBuffer();
void ReleaseShadowMeshBuffer();
bool CreateDebugWindow256();
bool CreateDebugWindow512();
void ReleaseDebugVertexBuffers();
bool InitPrimitiveDraw();

// D3DX texture loading: every load fails with a null texture until it lands.
HRESULT D3DXCreateTextureFromFileExA(IDirect3DDevice8* device, const char* path, UINT width,
                                     UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format,
                                     D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                     void* info, void* palette, IDirect3DTexture8** out);
HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice8* device, const void* data, UINT size,
                                            UINT width, UINT height, UINT mipLevels, DWORD usage,
                                            D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                            DWORD mipFilter, D3DCOLOR colorKey, void* info,
                                            void* palette, IDirect3DTexture8** out);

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
void InvalidateEffects();
