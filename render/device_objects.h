// The device-bound objects: back buffer and its depth surface, the off-screen render targets,
// the 209 work textures, the viewport, the character-sprite quad and the screen quad; the
// device test before every frame and the release and rebuild around a reset (also Alt+Enter).
#pragma once
#include "platform/d3d8.h"
#include "platform/d3dx8.h"
#include "render/device_mngr.h"
#include <cstdint>

constexpr int RENDER_TARGET_SLOTS = 6;
enum {
    RENDER_TARGET_BACK_BUFFER = -1,
    RENDER_TARGET_SCREEN0 = 0,
    RENDER_TARGET_SCREEN1 = 1,
    RENDER_TARGET_GRADATE = 2,
    RENDER_TARGET_SHADOW = 3,
    RENDER_TARGET_REFLECTION = 4, // never made
    RENDER_TARGET_BLUR = 5,       // never made
};

constexpr int WORK_TEXTURE_COUNT = 209;
enum {
    WORK_TEXTURE_WINDOW_FRAME = 0,
    WORK_TEXTURE_BALLOON = 2,
    WORK_TEXTURE_ICONS = 8,
    WORK_TEXTURE_VISUAL = 11, // 1024 x 512, second half of a split picture in 12
    WORK_TEXTURE_VISUAL2 = 12,
    WORK_TEXTURE_PICTURE = 13, // 512 x 512
    WORK_TEXTURE_MINI_FONT = 14,
    WORK_TEXTURE_SYSTEM = 15,
    WORK_TEXTURE_CACHED_TOP = 18, // 1024 x 512 halves of a 1024 x 1024 picture
    WORK_TEXTURE_CACHED_BOTTOM = 19,
    WORK_TEXTURE_TARGET = 20,      // 256 x 256 render target
    WORK_TEXTURE_DEBUG_TEXT = 21,  // 512 x 512
    WORK_TEXTURE_CHIP_FIRST = 23,  // 23-202 chip sheets
    WORK_TEXTURE_BACK_FIRST = 203, // 203-208 the 768 x 512 background in six tiles
};

// Size of a render target: width in the low half when read as one 32-bit word.
struct SRenderTargetSize {
    int16_t nWidth;
    int16_t nHeight;
};
static_assert(sizeof(SRenderTargetSize) == 4);

constexpr DWORD FVF_CHR_SPRITE = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1;
constexpr DWORD FVF_GAME_WINDOW = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
static_assert(FVF_CHR_SPRITE == 0x1C2 && FVF_GAME_WINDOW == 0x144);

struct SChrSpriteVertex {
    float x, y, z;
    D3DCOLOR diffuse, specular;
    float u, v;
};
struct SGameWindowVertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse;
    float u, v;
};
static_assert(sizeof(SChrSpriteVertex) == 28 && sizeof(SGameWindowVertex) == 28);

extern IDirect3DSurface8* g_pBackBuffer;
extern IDirect3DSurface8* g_pBackBufferZ;
extern IDirect3DTexture8* g_pRenderTargetTexture[RENDER_TARGET_SLOTS];
extern IDirect3DSurface8* g_pRenderTargetSurface[RENDER_TARGET_SLOTS];
extern SRenderTargetSize g_RenderTargetSize[RENDER_TARGET_SLOTS];
extern int16_t g_nRenderTarget; // the current screen copy, toggled by the frame drawing
extern IDirect3DSurface8* g_pRenderTargetDepth; // shared by slots 0 and 1
extern IDirect3DSurface8* g_pReflectionDepth;   // slot 4's own (never made)
extern BYTE g_bRenderTargetMade;
extern IDirect3DTexture8* g_pWorkTexture[WORK_TEXTURE_COUNT];
extern D3DVIEWPORT8 g_Viewport;
extern D3DXMATRIX g_mWorld, g_mView, g_mProjection;
extern IDirect3DVertexBuffer8* g_pChrSpriteVB;
extern IDirect3DVertexBuffer8* g_pGameWindowVB;

bool InitBackBaffer();
bool InitRenderTarget();
bool CreateRenderTarget(IDirect3DTexture8** texture, IDirect3DSurface8** surface,
                        IDirect3DSurface8* depth, D3DFORMAT format, int width, int height);
// Draws a red quad into the target and reads every pixel back.
bool CheckRenderTarget(IDirect3DSurface8* surface, IDirect3DSurface8* depth, D3DFORMAT format,
                       int width, int height);
bool CreateDepthStencil(IDirect3DSurface8** surface, int width, int height);
void ReleaseRenderTargets();
void SetRenderTarget(int index);
IDirect3DSurface8* GetRenderTargetSurface();
IDirect3DTexture8* GetRenderTargetTexture();
DWORD GetRenderTargetSize();
IDirect3DSurface8* GetGradateSurface();
IDirect3DTexture8* GetGradateTexture();
IDirect3DSurface8* GetShadowSurface();
IDirect3DTexture8* GetShadowTexture();
IDirect3DTexture8* GetReflectionTexture();
IDirect3DTexture8* GetBlurTexture();
int GetBackBufferWidth();
int GetBackBufferHeight();

bool CreateWorkTextures();
void FreeWorkTextures();
bool InitViewport();
bool CreateChrSprite();
void ReleaseChrSprite();
bool CreateGameWindowVB();
void ReleaseGameWindowVB();

// True when a frame may be drawn. A device waiting for a reset is rebuilt here (the frame timer
// paused around it); a failed rebuild throws THROW_ABORT_PROGRAM.
bool CheckDeviceLost();
// Release, reset (or, switching mode, a new device in the mode g_bFullScreen names), recreate.
// False when the device is still lost after the reset (everything stays released; the next
// CheckDeviceLost tries again) or when a step fails.
bool RebulidDirect3DDeivce(bool switchMode);

// What the rebuild calls outside the device objects, in its order; the defaults are the game's
// own steps. Tests replace them to log the order.
struct SRebuildSteps {
    void (*stopLoadingTimer)();
    void (*releaseWindowSurfaces)();
    void (*invalidateEffects)();
    void (*releaseResources)();
    void (*setDefaultRenderStates)();
    bool (*initModelEffects)();
    void (*clearDebugTexture)();
    bool (*createWindowSurfaces)();
    bool (*rebuildResources)();
};
extern SRebuildSteps g_RebuildSteps;
void SetDefaultRebuildSteps();

// Every global of this file back to null (no device calls; tests start clean).
void InitDeviceObjects();
