// The device-state cache: the last value sent to the device for render states, stage states,
// transforms, shaders, constants, the render target, the stream source and the index buffer.
// A setting reaches the device only when it differs. Drawing code may also compare and write
// g_RenderStateCache / g_TextureStageStateCache itself with the setters' semantics.
#pragma once
#include "platform/d3d8.h"

constexpr DWORD STATE_UNKNOWN = 0x7FFFFFFF;
constexpr int STATE_CACHE_RENDER_STATES = 180;
constexpr int STATE_CACHE_STAGES = 4;
constexpr int STATE_CACHE_STAGE_STATES = 30;
constexpr int STATE_CACHE_TRANSFORMS = 300;
constexpr int STATE_CACHE_VS_CONSTANTS = 96;

// Render statistics, per frame (counter 1 is never used).
enum {
    RENDER_STAT_RENDER_STATES = 0,
    RENDER_STAT_VERTICES = 2,
    RENDER_STAT_DRAW_CALLS = 3,
    RENDER_STAT_PRIMITIVES = 4,
    RENDER_STAT_VERTEX_SHADERS = 5,
    RENDER_STAT_STREAM_SOURCES = 6,
    RENDER_STAT_INDEX_BUFFERS = 7,
    RENDER_STAT_VS_CONSTANTS = 8,
    RENDER_STAT_RENDER_TARGETS = 9,
    RENDER_STAT_COUNT = 10
};

extern IDirect3DDevice8* g_pCacheDevice;
extern DWORD g_RenderStateCache[STATE_CACHE_RENDER_STATES];
extern DWORD g_TextureStageStateCache[STATE_CACHE_STAGES][STATE_CACHE_STAGE_STATES];
extern D3DMATRIX g_TransformCache[STATE_CACHE_TRANSFORMS];
extern DWORD g_RenderStats[RENDER_STAT_COUNT];

// Forgets everything (the transforms too) and binds the device; false for a null device.
// Runs after every device creation and every reset, so no stale state survives either.
bool InitStateCache(IDirect3DDevice8* device);
// Drops the device pointer and every cached value (device release, shutdown, tests).
void ReleaseStateCache();
void ResetRenderStateCache();
void ResetTextureStageStateCache();
void ResetTransformCache();

void SetRenderStateCached(D3DRENDERSTATETYPE state, DWORD value);
HRESULT SetTextureStageStateCached(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
// The stage's colour and alpha: texture times diffuse (the game's usual 2D and 3D set-up).
void SetStageModulateCached(DWORD stage);
HRESULT SetVertexShaderCached(DWORD fvfOrHandle);
// Forget the current vertex shader so the next SetVertexShaderCached reaches the device.
void ForgetVertexShaderCached();
HRESULT SetPixelShaderCached(DWORD handle);
HRESULT SetVertexShaderConstantCached(DWORD first, const float* data, DWORD count);
// The cached value of one vertex-shader constant; false when none has been set since the reset.
bool GetVertexShaderConstantCached(DWORD reg, float out[4]);
HRESULT SetPixelShaderConstantDirect(DWORD reg, const float* data, DWORD count);
HRESULT SetRenderTargetCached(IDirect3DSurface8* surface, IDirect3DSurface8* depth);
// Forget the current render target (the surface was released or the target set directly).
void ForgetRenderTargetCached();
HRESULT SetTransformCached(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix);
HRESULT GetTransformCached(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix);
void EnableStreamCache(bool on);
void ResetStreamCache();
HRESULT SetStreamSourceCached(UINT stream, IDirect3DVertexBuffer8* vb, UINT stride);
HRESULT SetIndicesCached(IDirect3DIndexBuffer8* ib, UINT baseVertexIndex);
void ResetRenderStats();
