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
void InvalidateEffects() {}

// D3DX texture loading
HRESULT D3DXCreateTextureFromFileExA(IDirect3DDevice8*, const char*, UINT, UINT, UINT, DWORD,
                                     D3DFORMAT, D3DPOOL, DWORD, DWORD, D3DCOLOR, void*, void*,
                                     IDirect3DTexture8** out) {
    if (out) *out = nullptr;
    return E_FAIL;
}
HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice8*, const void*, UINT, UINT, UINT, UINT,
                                            DWORD, D3DFORMAT, D3DPOOL, DWORD, DWORD, D3DCOLOR,
                                            void*, void*, IDirect3DTexture8** out) {
    if (out) *out = nullptr;
    return E_FAIL;
}
