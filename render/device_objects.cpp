/*
 * Creates, hands out and releases the Direct3D 8 objects that depend on the current device:
 * back-buffer surfaces, off-screen targets, work textures, the viewport and two vertex buffers.
 * The globals below are the shared state: the create functions fill them, the getters read them
 * and the release functions drop them. A rebuild goes through release, reset or replacement of the
 * device, state cache, back buffer, render targets, then textures and buffers. That order matters
 * because the targets take the back buffer's format and their test returns to its surfaces.
 * CheckDeviceLost is the way in from the frame loop and starts a rebuild once the device reports
 * that it can be reset.
 */
#include "render/device_objects.h"
#include "core/common.h"
#include "core/debug_log.h"
#include "core/entry.h"
#include "core/field_services.h"
#include "core/frame_timer.h"
#include "core/globals.h"
#include "core/loading_screen.h"
#include "core/pending.h"
#include "core/settings.h"
#include "render/chip_texture.h"
#include "render/device_list.h"
#include "render/model_effects.h"
#include "render/effect_placement.h"
#include "render/effect_shapes.h"
#include "render/pending.h"
#include "render/state_cache.h"
#include "render/texture_cache.h"
#include "ui/pending.h"
#include "ui/window.h"
#include "ui/window_renderer_d3d.h"
#include <cstring>

// Both pointers own a reference taken by InitBackBaffer. Direct3D 8 refuses a reset while
// back-buffer references are held, so ReleaseRenderTargets has to drop them beforehand.
IDirect3DSurface8* g_pBackBuffer;
IDirect3DSurface8* g_pBackBufferZ;
IDirect3DTexture8* g_pRenderTargetTexture[RENDER_TARGET_SLOTS];
IDirect3DSurface8* g_pRenderTargetSurface[RENDER_TARGET_SLOTS];
SRenderTargetSize g_RenderTargetSize[RENDER_TARGET_SLOTS];
int16_t g_nRenderTarget;
IDirect3DSurface8* g_pRenderTargetDepth;
IDirect3DSurface8* g_pReflectionDepth;
// Set when InitRenderTarget has run to its end, even if single slots stayed empty. To know whether
// one target exists, test its pointer instead.
BYTE g_bRenderTargetMade;
IDirect3DTexture8* g_pWorkTexture[WORK_TEXTURE_COUNT];
D3DVIEWPORT8 g_Viewport;
D3DXMATRIX g_mWorld, g_mView, g_mProjection;
IDirect3DVertexBuffer8* g_pChrSpriteVB;
IDirect3DVertexBuffer8* g_pGameWindowVB;

namespace {
// Set while the device objects are released and the device still waits for its reset.
bool g_bDeviceObjectsReleased;

D3DFORMAT BackBufferFormat() {
    return g_D3DDeviceMngr.backBufferDesc.Format;
}
UINT CurrentAdapterIndex() {
    return g_D3DDeviceMngr.list.currentAdapter;
}
D3DDEVTYPE CurrentDeviceType() {
    return g_D3DDeviceMngr.CurrentDevice().type;
}

// Takes the pointer by reference so that the caller's global is nulled too; a second call then
// does nothing.
void ReleaseSurface(IDirect3DSurface8*& s) {
    if (s) s->Release();
    s = nullptr;
}

// Doubles from 256 until the side fits: 200 gives 256, 480 gives 512 and 800 gives 1024.
int PowerOfTwoFrom256(int atLeast) {
    int side = 256;
    while (side < atLeast)
        side *= 2;
    return side;
}

// One row covers the slots first to last, both included, with the same size and format.
struct SWorkTextureSpec {
    int first, last;
    int width, height;
    D3DFORMAT format; // UNKNOWN: the back-buffer format
    DWORD usage;
    D3DPOOL pool;
};
constexpr D3DFORMAT F4444 = D3DFMT_A4R4G4B4;
constexpr D3DFORMAT F1555 = D3DFMT_A1R5G5B5;
// The ranges join without gap or overlap from 0 to 208, which fills WORK_TEXTURE_COUNT exactly; a
// changed row must keep that. Slot 20 is the one row in the default pool, because a render target
// cannot live in the managed pool, and a default-pool texture must be gone before the device is
// reset.
const SWorkTextureSpec kWorkTextures[] = {
    {0, 3, 256, 256, F4444, 0, D3DPOOL_MANAGED},
    {4, 5, 256, 256, F1555, 0, D3DPOOL_MANAGED},
    {6, 10, 256, 256, F4444, 0, D3DPOOL_MANAGED},
    {11, 12, 1024, 512, F1555, 0, D3DPOOL_MANAGED},
    {13, 13, 512, 512, F1555, 0, D3DPOOL_MANAGED},
    {14, 14, 256, 256, F1555, 0, D3DPOOL_MANAGED},
    {15, 17, 256, 256, F4444, 0, D3DPOOL_MANAGED},
    {18, 19, 1024, 512, F4444, 0, D3DPOOL_MANAGED},
    {20, 20, 256, 256, D3DFMT_UNKNOWN, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT},
    {21, 21, 512, 512, F4444, 0, D3DPOOL_MANAGED},
    {22, 202, 256, 256, F4444, 0, D3DPOOL_MANAGED},
    {203, 208, 256, 256, F1555, 0, D3DPOOL_MANAGED},
};

void StepStopLoadingTimer() {
    CLoadingTimer::Stop();
}
void StepSetDefaultRenderStates() {
    if (g_D3DDeviceHooks.setDefaultRenderStates) g_D3DDeviceHooks.setDefaultRenderStates();
}
} // namespace

namespace {
// Filled by position, so the order must follow the fields of SRebuildSteps. Several fields share
// one signature, and swapping two of those would still compile.
const SRebuildSteps kGameRebuildSteps = {
    StepStopLoadingTimer, ReleaseAllWindowSurfaces,   InvalidateEffects,
    ReleaseResources,     StepSetDefaultRenderStates, InitModelEffects,
    ClearDebugTexture,    CreateAllWindowSurfaces,    RebuildResources,
};
} // namespace

// The copy RunRebuild really calls. It tests no entry for null, so a replacement has to fill all
// nine.
SRebuildSteps g_RebuildSteps = kGameRebuildSteps;

void SetDefaultRebuildSteps() {
    g_RebuildSteps = kGameRebuildSteps;
}

// Pointers are overwritten, not released, so a reference still held here would leak. The matrices
// are left alone; InitViewport sets them.
void InitDeviceObjects() {
    g_pBackBuffer = g_pBackBufferZ = nullptr;
    for (int i = 0; i < RENDER_TARGET_SLOTS; ++i) {
        g_pRenderTargetTexture[i] = nullptr;
        g_pRenderTargetSurface[i] = nullptr;
        g_RenderTargetSize[i] = {0, 0};
    }
    g_nRenderTarget = 0;
    g_pRenderTargetDepth = g_pReflectionDepth = nullptr;
    g_bRenderTargetMade = 0;
    for (auto& t : g_pWorkTexture)
        t = nullptr;
    g_Viewport = {};
    g_pChrSpriteVB = g_pGameWindowVB = nullptr;
    g_bDeviceObjectsReleased = false;
    SetDefaultRebuildSteps();
}

// ---- back buffer and render targets

bool InitBackBaffer() {
    IDirect3DDevice8* dev = g_pD3DDevice;
    if (!dev || FAILED(dev->GetRenderTarget(&g_pBackBuffer))) {
        g_pBackBuffer = nullptr;
        DebugLogPrintf("InitBackBaffer : GetRenderTarget( BackBuffer )  Failed\n");
        return false;
    }
    // On failure here g_pBackBuffer keeps its reference until ReleaseRenderTargets runs.
    if (FAILED(dev->GetDepthStencilSurface(&g_pBackBufferZ))) {
        g_pBackBufferZ = nullptr;
        DebugLogPrintf("InitBackBaffer : GetDepthStencilSurface( ZBuffer ) Failed\n");
        return false;
    }
    // A bit count of 0 marks a format GetFormatBits does not know.
    g_D3DDeviceMngr.backBufferFormatKnown = GetFormatBits(BackBufferFormat()) != 0;
    DebugLogPrintf("InitBackBaffer : ZBufferFormat is %s\n",
                   GetD3DFormatName(g_D3DDeviceMngr.presentParams.AutoDepthStencilFormat));
    return true;
}

// Uses the depth format the device itself was set up with. On failure *surface is null, so the
// caller may release it without a further test.
bool CreateDepthStencil(IDirect3DSurface8** surface, int width, int height) {
    *surface = nullptr;
    if (!g_pD3D || !g_pD3DDevice) return false;
    D3DFORMAT bb = BackBufferFormat();
    D3DFORMAT depth = g_D3DDeviceMngr.presentParams.AutoDepthStencilFormat;
    // Gives up only if both queries fail. One positive answer is enough to go on, and the creation
    // call below decides.
    if (FAILED(g_pD3D->CheckDeviceFormat(CurrentAdapterIndex(), CurrentDeviceType(), bb,
                                         D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, depth)) &&
        FAILED(g_pD3D->CheckDepthStencilMatch(CurrentAdapterIndex(), CurrentDeviceType(), bb, bb,
                                              depth))) {
        DebugLogPrintf("CreateDepthStencil : D3DUSAGE_DEPTHSTENCIL not support.\n");
        return false;
    }
    // Off-screen targets are never multisampled, so their depth surface is not either (with the
    // back buffer's multisample type full-screen antialiasing would refuse every screen copy).
    if (FAILED(g_pD3DDevice->CreateDepthStencilSurface(width, height, depth, D3DMULTISAMPLE_NONE,
                                                       surface)) ||
        !*surface) {
        *surface = nullptr;
        return false;
    }
    DebugLogPrintf("CreateDepthStencil : ZBufferFormat is %dx%dx%s\n", width, height,
                   GetD3DFormatName(depth));
    return true;
}

// Succeeds only if the device accepts the target, each pixel copied back reads as red and the
// final clear works. Once the target has been bound, the back buffer is bound again before
// returning.
bool CheckRenderTarget(IDirect3DSurface8* surface, IDirect3DSurface8* depth, D3DFORMAT format,
                       int width, int height) {
    IDirect3DDevice8* dev = g_pD3DDevice;
    const char* name = GetD3DFormatName(format);
    if (!dev || !surface || FAILED(dev->SetRenderTarget(surface, depth))) {
        DebugLogPrintf("CheckRenderTarget : Failed.\n");
        return false;
    }
    // The target was set on the device directly, so the state cache's record of it no longer
    // holds.
    ForgetRenderTargetCached();
    D3DVIEWPORT8 vp{0, 0, (DWORD)width, (DWORD)height, 0.0f, 1.0f};
    dev->SetViewport(&vp);
    dev->BeginScene();
    // Clears to black, so a pixel the quad fails to cover is caught by the red test. The depth
    // flag is added only with a depth surface, since Clear fails when asked to clear one that is
    // not there.
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | (depth ? D3DCLEAR_ZBUFFER : 0), 0, 1.0f, 0);
    if (!depth) SetRenderStateCached(D3DRS_ZENABLE, FALSE);
    SetRenderStateCached(D3DRS_ALPHATESTENABLE, FALSE);
    SetRenderStateCached(D3DRS_FOGENABLE, FALSE);
    // XYZRHW positions are already in screen space, so the test does not depend on the current
    // matrices.
    SetVertexShaderCached(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    // The quad reaches 20 pixels past each edge, for a width of 256 from -20 to 276, so edge rules
    // cannot leave a border unpainted. Four vertices in strip order make the two triangles.
    struct {
        float x, y, z, rhw;
        D3DCOLOR color;
    } quad[4] = {{-20.0f, -20.0f, 0.0f, 1.0f, 0xFFFF0000},
                 {(float)width + 20.0f, -20.0f, 0.0f, 1.0f, 0xFFFF0000},
                 {-20.0f, (float)height + 20.0f, 0.0f, 1.0f, 0xFFFF0000},
                 {(float)width + 20.0f, (float)height + 20.0f, 0.0f, 1.0f, 0xFFFF0000}};
    // Four floats and a 4-byte colour, as the vertex format above describes them. Padding would
    // make the device read the vertices at wrong offsets.
    static_assert(sizeof(quad[0]) == 20);
    dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(quad[0]));
    // Depth testing stays off after the test, as do alpha test and fog. RunRebuild therefore
    // repeats its default-state step after the targets are made.
    SetRenderStateCached(D3DRS_ZENABLE, FALSE);
    dev->EndScene();
    dev->SetRenderTarget(g_pBackBuffer, g_pBackBufferZ);

    bool ok = false;
    IDirect3DSurface8* image = nullptr;
    const int bytes = GetFormatBytes(format);
    // A render target is not generally lockable, so its pixels are copied to a system-memory image
    // first. CopyRects does not convert formats, so the image must have the target's own. If the
    // pixel size is unknown (0), ok stays false.
    if (bytes && SUCCEEDED(dev->CreateImageSurface(width, height, format, &image)) && image) {
        D3DLOCKED_RECT lr;
        if (SUCCEEDED(dev->CopyRects(surface, nullptr, 0, image, nullptr)) &&
            SUCCEEDED(image->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
            ok = true;
            for (int y = 0; y < height && ok; ++y) {
                // Rows are stepped by Pitch, which may be larger than width times bytes.
                const BYTE* row = (const BYTE*)lr.pBits + (size_t)y * lr.Pitch;
                for (int x = 0; x < width; ++x) {
                    uint32_t px = 0;
                    // px starts at zero, so a 2-byte pixel fills the low half and leaves the high
                    // half clear. The pixel size must not exceed 4 bytes.
                    std::memcpy(&px, row + (size_t)x * bytes, bytes);
                    // One wrong pixel settles the result: break leaves the row and the cleared ok
                    // ends the outer loop.
                    if (!PixelMatchesColor(format, px, 0xFF0000)) {
                        ok = false;
                        break;
                    }
                }
            }
            image->UnlockRect();
        }
        image->Release();
    }
    // Wipes the red so that the target starts out black. A failure here also turns the result to
    // false.
    if (ok) {
        ok = SUCCEEDED(dev->SetRenderTarget(surface, depth)) &&
             SUCCEEDED(dev->Clear(0, nullptr, D3DCLEAR_TARGET | (depth ? D3DCLEAR_ZBUFFER : 0), 0,
                                  0.0f, 0));
        dev->SetRenderTarget(g_pBackBuffer, g_pBackBufferZ);
    }
    // The target was again changed behind the cache's back, so the next cached call must reach the
    // device.
    ForgetRenderTargetCached();
    if (ok)
        DebugLogPrintf("CheckRenderTarget( %dx%dx%s ): Ok!\n", width, height, name);
    else
        DebugLogPrintf("CheckRenderTarget( %dx%dx%s ): Rendering Failed.\n", width, height, name);
    return ok;
}

// On success the caller owns two references, the texture and its level 0 surface, and ReleaseSlot
// gives back both. On failure both outputs are null and nothing is left allocated.
bool CreateRenderTarget(IDirect3DTexture8** texture, IDirect3DSurface8** surface,
                        IDirect3DSurface8* depth, D3DFORMAT format, int width, int height) {
    *texture = nullptr;
    *surface = nullptr;
    DebugLogPrintf("CreateRenderTarget( %dx%dx%s )\n", width, height, GetD3DFormatName(format));
    if (!g_pD3D || FAILED(g_pD3D->CheckDeviceFormat(CurrentAdapterIndex(), CurrentDeviceType(),
                                                    BackBufferFormat(), D3DUSAGE_RENDERTARGET,
                                                    D3DRTYPE_TEXTURE, format))) {
        DebugLogPrintf("CreateRenderTarget : D3DUSAGE_RENDERTARGET not support. %d x %d x %s\n",
                       width, height, GetD3DFormatName(format));
        return false;
    }
    IDirect3DTexture8* tex = nullptr;
    // One mip level, in the default pool, as Direct3D requires for render targets. Such a texture
    // does not survive a reset.
    if (FAILED(CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT,
                             &tex))) {
        DebugLogPrintf("CreateRenderTarget(): CreateTexture is Failed.\n");
        return false;
    }
    IDirect3DSurface8* level = nullptr;
    if (FAILED(tex->GetSurfaceLevel(0, &level)) || !level) {
        FreeTexture(&tex);
        return false;
    }
    if (!CheckRenderTarget(level, depth, BackBufferFormat(), width, height)) {
        DebugLogPrintf("CreateRenderTarget(): CheckRenderTarget is Failed.\n");
        level->Release();
        FreeTexture(&tex);
        return false;
    }
    *texture = tex;
    *surface = level;
    return true;
}

namespace {
// Drops the surface, then the texture it belongs to. The size entry stays, so a non-zero size does
// not prove that the slot holds a target.
void ReleaseSlot(int i) {
    ReleaseSurface(g_pRenderTargetSurface[i]);
    FreeTexture(&g_pRenderTargetTexture[i]);
    g_pRenderTargetTexture[i] = nullptr; // a texture the cache no longer knew is dropped too
}

// Tries the sides in the order given and keeps the first square target that passes its test. If
// none does, the slot's pointers stay null and its size is not written.
bool TrySmallTarget(int slot, const int* sides, int count) {
    for (int k = 0; k < count; ++k) {
        if (CreateRenderTarget(&g_pRenderTargetTexture[slot], &g_pRenderTargetSurface[slot],
                               nullptr, BackBufferFormat(), sides[k], sides[k])) {
            g_RenderTargetSize[slot] = {(int16_t)sides[k], (int16_t)sides[k]};
            return true;
        }
    }
    return false;
}
} // namespace

bool InitRenderTarget() {
    // Low effect counts as success without targets. The pointers are not touched and
    // g_bRenderTargetMade is not raised.
    if (g_Config.LowEffect) {
        DebugLogPrintf("InitRenderTarget : Off\n");
        return true;
    }
    // Overwrites the pointers without releasing them, so ReleaseRenderTargets must have run if
    // targets existed before.
    for (int i = 0; i < RENDER_TARGET_SLOTS; ++i) {
        g_pRenderTargetTexture[i] = nullptr;
        g_pRenderTargetSurface[i] = nullptr;
    }
    g_pRenderTargetDepth = nullptr;
    g_pReflectionDepth = nullptr;
    DebugLogPrintf("Creating RenderTarget for BackBuffer...\n");

    // Each side is rounded up by itself: 640 x 480 gives 1024 x 512, and 800 x 600 gives 1024 x
    // 1024.
    int w = PowerOfTwoFrom256(g_nScreenWidth), h = PowerOfTwoFrom256(g_nScreenHeight);
    bool depth = CreateDepthStencil(&g_pRenderTargetDepth, w, h);
    if (!depth) {
        // If the device refuses that depth surface, a square from the longer side is tried: 640 x
        // 480 then becomes 1024 x 1024.
        w = h =
            PowerOfTwoFrom256(g_nScreenWidth > g_nScreenHeight ? g_nScreenWidth : g_nScreenHeight);
        depth = CreateDepthStencil(&g_pRenderTargetDepth, w, h);
    }
    // Written before the targets exist and kept if they fail, so check the surface or texture
    // pointer before relying on this size.
    g_RenderTargetSize[0] = g_RenderTargetSize[1] = {(int16_t)w, (int16_t)h};
    if (depth) {
        bool ok = true;
        // The two screen copies come as a pair. If either fails, both slots and the shared depth
        // surface are released, and drawing has to do without them.
        for (int i = 0; i < 2 && ok; ++i)
            ok = CreateRenderTarget(&g_pRenderTargetTexture[i], &g_pRenderTargetSurface[i],
                                    g_pRenderTargetDepth, BackBufferFormat(), w, h);
        if (!ok) {
            ReleaseSurface(g_pRenderTargetDepth);
            ReleaseSlot(0);
            ReleaseSlot(1);
        }
    }

    DebugLogPrintf("Creating RenderTarget for Gradate...\n");
    // 128 is tried first, 256 only if that fails. The results of both small targets are ignored on
    // purpose of the flow: an empty slot is allowed and shows as a null pointer.
    const int gradate[] = {128, 256};
    TrySmallTarget(RENDER_TARGET_GRADATE, gradate, 2);
    DebugLogPrintf("Creating RenderTarget for Shadow...\n");
    const int shadow[] = {256};
    TrySmallTarget(RENDER_TARGET_SHADOW, shadow, 1);

    if (g_pD3DDevice) g_pD3DDevice->SetRenderTarget(g_pBackBuffer, g_pBackBufferZ);
    ForgetRenderTargetCached();
    DebugLogPrintf("InitRenderTarget : Success!\n\n");
    g_bRenderTargetMade = 1;
    return true;
}

// Must run before a device reset, which fails while default-pool surfaces are still referenced.
// The cache is told to forget its target so that it does not go on comparing against a released
// surface.
void ReleaseRenderTargets() {
    ReleaseSurface(g_pRenderTargetDepth);
    ReleaseSurface(g_pReflectionDepth);
    ReleaseSurface(g_pBackBuffer);
    ReleaseSurface(g_pBackBufferZ);
    for (int i = 0; i < RENDER_TARGET_SLOTS; ++i)
        ReleaseSlot(i);
    ForgetRenderTargetCached();
    g_bRenderTargetMade = 0;
}

// Binds a target together with the depth surface that fits it. If the slot is empty or the index
// unknown, nothing happens and the previous target stays bound, so a caller cannot take the switch
// for granted.
void SetRenderTarget(int index) {
    switch (index) {
    case RENDER_TARGET_BACK_BUFFER:
        SetRenderTargetCached(g_pBackBuffer, g_pBackBufferZ);
        break;
    case RENDER_TARGET_SCREEN0:
    case RENDER_TARGET_SCREEN1:
        if (g_pRenderTargetSurface[index])
            SetRenderTargetCached(g_pRenderTargetSurface[index], g_pRenderTargetDepth);
        break;
    // These targets have no depth surface, so nothing drawn into them can be depth tested.
    case RENDER_TARGET_GRADATE:
    case RENDER_TARGET_SHADOW:
    case RENDER_TARGET_BLUR:
        if (g_pRenderTargetSurface[index])
            SetRenderTargetCached(g_pRenderTargetSurface[index], nullptr);
        break;
    case RENDER_TARGET_REFLECTION:
        if (g_pRenderTargetSurface[index])
            SetRenderTargetCached(g_pRenderTargetSurface[index], g_pReflectionDepth);
        break;
    default:
        break;
    }
}

namespace {
// An index outside the slots, such as -1 or 6, falls back to slot 0, so the getters below cannot
// read past the arrays.
int CurrentSlot() {
    return g_nRenderTarget >= 0 && g_nRenderTarget < RENDER_TARGET_SLOTS ? g_nRenderTarget : 0;
}
} // namespace

IDirect3DSurface8* GetRenderTargetSurface() {
    return g_pRenderTargetSurface[CurrentSlot()];
}
IDirect3DTexture8* GetRenderTargetTexture() {
    return g_pRenderTargetTexture[CurrentSlot()];
}
// Packs width low and height high: 1024 x 512 gives 0x02000400. The casts through uint16_t keep a
// negative value's sign bits out of the other half.
DWORD GetRenderTargetSize() {
    const SRenderTargetSize& s = g_RenderTargetSize[CurrentSlot()];
    return (DWORD)(uint16_t)s.nWidth | (DWORD)(uint16_t)s.nHeight << 16;
}
// This getter and the ones below may return null: with low effect on, or when the target could not
// be made.
IDirect3DSurface8* GetGradateSurface() {
    return g_pRenderTargetSurface[RENDER_TARGET_GRADATE];
}
IDirect3DTexture8* GetGradateTexture() {
    return g_pRenderTargetTexture[RENDER_TARGET_GRADATE];
}
IDirect3DSurface8* GetShadowSurface() {
    return g_pRenderTargetSurface[RENDER_TARGET_SHADOW];
}
IDirect3DTexture8* GetShadowTexture() {
    return g_pRenderTargetTexture[RENDER_TARGET_SHADOW];
}
IDirect3DTexture8* GetReflectionTexture() {
    return g_pRenderTargetTexture[RENDER_TARGET_REFLECTION];
}
IDirect3DTexture8* GetBlurTexture() {
    return g_pRenderTargetTexture[RENDER_TARGET_BLUR];
}

// Takes the smaller of the screen size and the real back buffer, so InitViewport never asks for an
// area beyond the target: a screen of 800 on a back buffer of 640 gives 640.
int GetBackBufferWidth() {
    int pp = (int)g_D3DDeviceMngr.presentParams.BackBufferWidth;
    return g_nScreenWidth < pp ? g_nScreenWidth : pp;
}
int GetBackBufferHeight() {
    int pp = (int)g_D3DDeviceMngr.presentParams.BackBufferHeight;
    return g_nScreenHeight < pp ? g_nScreenHeight : pp;
}

// ---- work textures, viewport and quads

bool CreateWorkTextures() {
    for (const SWorkTextureSpec& s : kWorkTextures) {
        // The back-buffer format is known only once a device exists, so the table's UNKNOWN is
        // replaced here and not in the constant.
        D3DFORMAT format = s.format == D3DFMT_UNKNOWN ? BackBufferFormat() : s.format;
        for (int i = s.first; i <= s.last; ++i) {
            // Stops at the first failure and leaves the textures made so far in place;
            // FreeWorkTextures clears them.
            if (FAILED(CreateTexture(s.width, s.height, 1, s.usage, format, s.pool,
                                     &g_pWorkTexture[i]))) {
                DebugLogPrintf("CreateWorkTextures : texture %d (%dx%d) Failed\n", i, s.width,
                               s.height);
                return false;
            }
        }
    }
    return true;
}

void FreeWorkTextures() {
    for (auto& t : g_pWorkTexture) {
        FreeTexture(&t);
        // Nulls the entry whatever FreeTexture did with it, as ReleaseSlot does.
        t = nullptr;
    }
}

// The matrices are reset before the device test, so they hold identity even when there is no
// device and the result is false.
bool InitViewport() {
    D3DXMatrixIdentity(&g_mWorld);
    D3DXMatrixIdentity(&g_mView);
    D3DXMatrixIdentity(&g_mProjection);
    if (!g_pD3DDevice) return false;
    g_Viewport = {0, 0, (DWORD)GetBackBufferWidth(), (DWORD)GetBackBufferHeight(), 0.0f, 1.0f};
    return SUCCEEDED(g_pD3DDevice->SetViewport(&g_Viewport));
}

bool CreateChrSprite() {
    // With software vertex processing the CPU reads the vertices, so system memory suits them.
    // Neither pool is lost in a reset.
    D3DPOOL pool = g_D3DDeviceMngr.shaderUsage == D3DUSAGE_SOFTWAREPROCESSING ? D3DPOOL_SYSTEMMEM
                                                                              : D3DPOOL_MANAGED;
    if (FAILED(CreateVertecBuffer(4 * sizeof(SChrSpriteVertex), D3DUSAGE_WRITEONLY, FVF_CHR_SPRITE,
                                  pool, &g_pChrSpriteVB))) {
        DebugLogPrintf("CreateChrSprite() : Failed!\n");
        return false;
    }
    BYTE* p = nullptr;
    // An unfilled quad would draw every character wrong without a word: fail instead.
    if (FAILED(g_pChrSpriteVB->Lock(0, 0, &p, D3DLOCK_NOSYSLOCK)) || !p) {
        ReleaseVertexBuffer(&g_pChrSpriteVB);
        DebugLogPrintf("CreateChrSprite() : Failed!\n");
        return false;
    }
    // A quad one unit wide and high, standing on its origin: x runs from -0.5 to 0.5 and y from 0
    // to 1. Texture v runs the other way, so the top edge at y 1 has v 0.
    const SChrSpriteVertex v[4] = {{-0.5f, 1.0f, 0.0f, 0, 0, 0.0f, 0.0f},
                                   {0.5f, 1.0f, 0.0f, 0, 0, 1.0f, 0.0f},
                                   {-0.5f, 0.0f, 0.0f, 0, 0, 0.0f, 1.0f},
                                   {0.5f, 0.0f, 0.0f, 0, 0, 1.0f, 1.0f}};
    std::memcpy(p, v, sizeof v);
    g_pChrSpriteVB->Unlock();
    DebugLogPrintf("CreateChrSprite() : Success!\n");
    return true;
}

void ReleaseChrSprite() {
    ReleaseVertexBuffer(&g_pChrSpriteVB);
}

// The corners are stored in pixels of the current screen size, so the buffer must be made again
// when that size changes.
bool CreateGameWindowVB() {
    if (FAILED(CreateVertecBuffer(6 * sizeof(SGameWindowVertex), D3DUSAGE_WRITEONLY,
                                  FVF_GAME_WINDOW, D3DPOOL_MANAGED, &g_pGameWindowVB))) {
        DebugLogPrintf("GameWindow ");
        return false;
    }
    BYTE* p = nullptr;
    if (FAILED(g_pGameWindowVB->Lock(0, 0, &p, 0)) || !p) {
        ReleaseVertexBuffer(&g_pGameWindowVB);
        DebugLogPrintf("Lock error");
        return false;
    }
    // Scales from a 640 x 480 layout to the screen. The half pixel lines texels up with pixel
    // centres, as Direct3D 8 needs for pre-transformed vertices: on an 800-wide screen x 640
    // becomes 799.5 and x 0 becomes -0.5.
    auto sx = [](float x) { return x * (float)g_nScreenWidth / 640.0f - 0.5f; };
    auto sy = [](float y) { return y * (float)g_nScreenHeight / 480.0f - 0.5f; };
    const float v0 = 1.0f / 256.0f;
    // Two separate triangles, so the two corners on the shared diagonal appear twice.
    const float corner[6][2] = {{0, 0}, {640, 0}, {0, 480}, {640, 0}, {640, 480}, {0, 480}};
    SGameWindowVertex v[6];
    // All six vertices carry the same texture coordinate, so the whole quad samples a single point
    // of its texture.
    for (int i = 0; i < 6; ++i)
        v[i] = {sx(corner[i][0]), sy(corner[i][1]), 1.0f, 1.0f, 0xFFFFFFFF, 0.0f, v0};
    std::memcpy(p, v, sizeof v);
    g_pGameWindowVB->Unlock();
    return true;
}

void ReleaseGameWindowVB() {
    ReleaseVertexBuffer(&g_pGameWindowVB);
}

// ---- device loss and rebuild

namespace {
// Retry means the device is still lost and everything stays released; Failed means that waiting
// will not help.
enum class Rebuild { Done, Retry, Failed };

Rebuild RunRebuild(bool switchMode) {
    DebugLogPrintf("-------------------- Rebuild Start --------------------\n");
    SRebuildSteps& st = g_RebuildSteps;
    st.stopLoadingTimer();
    // The release half runs once per loss. After a Retry the flag is still set, so the next
    // attempt goes straight to the reset.
    if (!g_bDeviceObjectsReleased) {
        st.releaseWindowSurfaces();
        st.invalidateEffects();
        st.releaseResources();
        g_bDeviceObjectsReleased = true;
        DebugLogPrintf("RebulidDirect3DDeivce : ReleaseOK\n");
    }
    HRESULT hr = g_D3DDeviceMngr.ResetDevice();
    if (switchMode) {
        // The device is replaced, so its reset result does not matter. The window textures belong
        // to it: they go with it and are made again at their next use.
        g_D3DWindowRenderer.ReleaseTextures();
        Direct3DDisable();
        DebugLogPrintf("%sに切り替え\n", g_bFullScreen ? "フルスクリーン" : "ウィンドウモード");
        if (!g_D3DDeviceMngr.CreateDirect3D(true)) return Rebuild::Failed;
    } else if (FAILED(hr)) {
        if (hr == D3DERR_DEVICELOST) {
            DebugLogPrintf("RebulidDirect3DDeivce : Reset D3DERR_DEVICELOST, retry\n");
            return Rebuild::Retry;
        }
        DebugLogPrintf("RebulidDirect3DDeivce : Reset Failed 0x%08X\n", (unsigned)hr);
        return Rebuild::Failed;
    }
    // Cleared before anything is made again, so if a later step fails, the next rebuild releases
    // whatever was already created.
    g_bDeviceObjectsReleased = false;
    g_TextureMngr.ForgetStageTextures();
    // A reset or new device starts with default states, so the cache must be set up again before
    // the steps below use its cached setters.
    if (!InitStateCache(g_pD3DDevice)) return Rebuild::Failed;
    st.setDefaultRenderStates();
    // Must come before InitRenderTarget, whose test binds these surfaces again when it is done.
    if (!InitBackBaffer()) return Rebuild::Failed;
    // The result is not checked: the targets are optional, and the function reports true even when
    // some are missing.
    InitRenderTarget();
    st.initModelEffects();
    if (!CreateWorkTextures() || !InitViewport() || !CreateGameWindowVB() || !CreateChrSprite())
        return Rebuild::Failed;
    st.clearDebugTexture();
    ResetChipTextureSlots();
    st.setDefaultRenderStates();
    // Failures of this step and the next are only logged, and the rebuild still counts as done.
    if (!st.createWindowSurfaces())
        DebugLogPrintf("RebulidDirect3DDeivce : CreateAllWindowSurfaces Failed\n");
    if (!st.rebuildResources()) DebugLogPrintf("RebulidDirect3DDeivce : RebuildResources Failed\n");
    return Rebuild::Done;
}

// Keeps the reason behind a false result, so that CheckDeviceLost can tell a device that is still
// lost from a real failure.
Rebuild g_LastRebuild = Rebuild::Done;
} // namespace

bool RebulidDirect3DDeivce(bool switchMode) {
    g_LastRebuild = RunRebuild(switchMode);
    return g_LastRebuild == Rebuild::Done;
}

bool CheckDeviceLost() {
    IDirect3DDevice8* dev = g_pD3DDevice;
    if (!dev) return false;
    HRESULT hr = dev->TestCooperativeLevel();
    if (SUCCEEDED(hr)) return true;
    // Still lost and not yet ready for a reset, so the frame is skipped and the next call asks
    // again.
    if (hr == D3DERR_DEVICELOST) return false;
    // Other errors do not stop drawing; only the state that permits a reset leads to a rebuild.
    if (hr != D3DERR_DEVICENOTRESET) return true;
    g_FrameTimer.Pause();
    // A Retry passes through here without an exception, and a later frame tries again.
    if (!RebulidDirect3DDeivce(false) && g_LastRebuild == Rebuild::Failed) {
        DebugLogPrintf("RebulidDirect3DDeivce Failed\n");
        throw THROW_ABORT_PROGRAM;
    }
    g_FrameTimer.Resume(0);
    // False even after a successful rebuild: this frame is skipped and drawing starts with the
    // next call.
    return false;
}
