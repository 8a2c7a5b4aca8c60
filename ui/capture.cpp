/*
 * Keeps a picture of the screen in three places: a texture that can be drawn, a lockable image
 * surface, and a block of system memory that outlives the other two. CaptureScreen fills them in
 * that order, and CaptureBackup_Resume carries the picture back from memory to the texture. To
 * rebuild the device objects, call CaptureReleaseTextures and then CaptureInit(0); the memory copy
 * stays in between. DrawCaptureImage puts the picture back on the screen.
 */
#include "ui/capture.h"
#include "core/debug_log.h"
#include "core/frame_timer.h"
#include "core/globals.h"
#include "render/chip_texture.h"
#include "render/device_mngr.h"
#include "render/device_objects.h"
#include "render/render_mode.h"
#include "render/state_cache.h"
#include "render/texture_cache.h"
#include <cstdlib>
#include <cstring>

SCaptureWork g_CaptureWork = {};
// Exactly screen-sized, unlike the texture, and the step between video memory and the system copy,
// since it can be locked.
IDirect3DSurface8* g_psurfCaptureImg = nullptr;

namespace {
// All capture surfaces share the back buffer's format because CopyRects does not convert between
// formats.
D3DFORMAT BackFormat() {
    return g_D3DDeviceMngr.backBufferDesc.Format;
}

void ReleaseSurface(IDirect3DSurface8*& s) {
    if (s) s->Release();
    s = nullptr;
}

// The candidate sizes in their order: powers of two, multiples of 256, a power-of-two square.
int CaptureSizes(int w, int h, int out[3][2]) {
    int pw = 256, ph = 256;
    while (pw < w)
        pw *= 2;
    while (ph < h)
        ph *= 2;
    out[0][0] = pw, out[0][1] = ph;
    out[1][0] = (w + 255) / 256 * 256, out[1][1] = (h + 255) / 256 * 256;
    int s = 256;
    while (s < w || s < h)
        s *= 2;
    out[2][0] = out[2][1] = s;
    return 3;
}

// The first size that works wins. Its dimensions are recorded because the texture may be larger
// than the screen, and CaptureMaxU and CaptureMaxV depend on them.
bool TryRenderTargets(const int sizes[3][2]) {
    for (int k = 0; k < 3; ++k) {
        if (CreateRenderTarget(&g_CaptureWork.pTexture, &g_CaptureWork.pSurface, nullptr,
                               BackFormat(), sizes[k][0], sizes[k][1])) {
            g_CaptureWork.nWidth = (int16_t)sizes[k][0],
            g_CaptureWork.nHeight = (int16_t)sizes[k][1];
            DebugLogPrintf("CaptureInit :  CreateRenderTarget is Success (%dx%d).\n", sizes[k][0],
                           sizes[k][1]);
            return true;
        }
    }
    return false;
}

bool TryTextures(const int sizes[3][2]) {
    for (int k = 0; k < 3; ++k) {
        IDirect3DTexture8* tex = nullptr;
        if (FAILED(CreateTexture(sizes[k][0], sizes[k][1], 1, 0, BackFormat(), D3DPOOL_MANAGED,
                                 &tex)) ||
            !tex)
            continue;
        IDirect3DSurface8* level = nullptr;
        // GetSurfaceLevel adds a reference of its own, so the surface is released apart from the
        // texture. Without a surface the texture is freed before the next size is tried.
        if (FAILED(tex->GetSurfaceLevel(0, &level)) || !level) {
            FreeTexture(&tex);
            continue;
        }
        g_CaptureWork.pTexture = tex, g_CaptureWork.pSurface = level;
        g_CaptureWork.nWidth = (int16_t)sizes[k][0], g_CaptureWork.nHeight = (int16_t)sizes[k][1];
        DebugLogPrintf("CaptureInit :  CreateTexture is Success (%dx%d).\n", sizes[k][0],
                       sizes[k][1]);
        return true;
    }
    return false;
}

// Draws the current render-target texture into the capture surface (render-target mode).
void CopyRenderTargetToCapture(IDirect3DTexture8* source) {
    const DWORD size = GetRenderTargetSize();
    // The size comes packed, width in the low word and height in the high word.
    const int tw = (int)(size & 0xFFFF), th = (int)(size >> 16);
    if (tw <= 0 || th <= 0) return;
    IDirect3DSurface8* oldTarget = nullptr;
    IDirect3DSurface8* oldDepth = nullptr;
    // Both getters add a reference, which is given back after the old surfaces are set again.
    g_pD3DDevice->GetRenderTarget(&oldTarget);
    g_pD3DDevice->GetDepthStencilSurface(&oldDepth);
    // BeginScene fails when a scene is already open. The drawing then joins that scene, and ending
    // it is left to the caller.
    const bool began =
        SUCCEEDED(g_pD3DDevice->BeginScene()); // inside the caller's scene or its own
    g_pD3DDevice->SetRenderTarget(g_CaptureWork.pSurface, nullptr);
    ForgetRenderTargetCached();
    SetRenderStateCached(D3DRS_ZENABLE, FALSE);
    SetRenderStateCached(D3DRS_ZWRITEENABLE, FALSE);
    SetRenderStateCached(D3DRS_ALPHATESTENABLE, FALSE);
    SetRenderStateCached(D3DRS_ALPHABLENDENABLE, FALSE);
    SetTextureStageStateCached(0, D3DTSS_MIPFILTER, D3DTEXF_POINT);
    SetTextureStageStateCached(0, D3DTSS_MINFILTER, D3DTEXF_POINT);
    SetTextureStageStateCached(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
    g_TextureMngr.SetTexture(0, source);
    const float sw = (float)g_nScreenWidth, sh = (float)g_nScreenHeight;
    // The screen covers just part of the source texture: 640 pixels of a 1024-wide one end at u =
    // 0.625. Point filtering copies the pixels without blending.
    DrawQuad2D(0, 0, sw, sh, 0, 0, sw / tw, sh / th, 0xFFFFFFFF, 0);
    // The source is unbound before the old target returns, as that target may belong to this very
    // texture.
    g_TextureMngr.SetTexture(0, nullptr);
    if (began) g_pD3DDevice->EndScene();
    g_pD3DDevice->SetRenderTarget(oldTarget, oldDepth);
    ForgetRenderTargetCached();
    if (oldTarget) oldTarget->Release();
    if (oldDepth) oldDepth->Release();
}

// A locked surface's pitch in pixels (the copy helper counts pixels).
int PixelPitch(int bytePitch) {
    const int bytes = GetFormatBytes(BackFormat());
    return bytes ? bytePitch / bytes : 0;
}

RECT ScreenRect() {
    return RECT{0, 0, g_nScreenWidth, g_nScreenHeight};
}
} // namespace

// The right edge of the picture in texture coordinates, 640 / 1024 = 0.625 for example, or 0 while
// no texture exists.
float CaptureMaxU() {
    return g_CaptureWork.nWidth > 0 ? (float)g_nScreenWidth / g_CaptureWork.nWidth : 0.0f;
}
float CaptureMaxV() {
    return g_CaptureWork.nHeight > 0 ? (float)g_nScreenHeight / g_CaptureWork.nHeight : 0.0f;
}

namespace {
// Filled by BindCaptureTexture and read by UnbindCaptureTexture. There is one slot for each state,
// so the two calls must pair up and cannot be nested.
DWORD s_dwSavedAlphaOp = STATE_UNKNOWN, s_dwSavedAlphaArg = STATE_UNKNOWN;
}

void BindCaptureTexture() {
    s_dwSavedAlphaOp = g_TextureStageStateCache[0][D3DTSS_ALPHAOP];
    s_dwSavedAlphaArg = g_TextureStageStateCache[0][D3DTSS_ALPHAARG1];
    // Alpha is taken from the vertex colour and not from the captured pixels, so the colour passed
    // for the quad alone decides how far the picture is faded.
    SetTextureStageStateCached(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    SetTextureStageStateCached(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    g_TextureMngr.SetTexture(0, g_CaptureWork.pTexture);
}

void UnbindCaptureTexture() {
    g_TextureMngr.SetTexture(0, nullptr);
    if (s_dwSavedAlphaOp != STATE_UNKNOWN)
        SetTextureStageStateCached(0, D3DTSS_ALPHAOP, s_dwSavedAlphaOp);
    if (s_dwSavedAlphaArg != STATE_UNKNOWN)
        SetTextureStageStateCached(0, D3DTSS_ALPHAARG1, s_dwSavedAlphaArg);
}

// The initial flag keeps CaptureInit from restoring a picture, as none exists yet; the memory
// block is made afterwards.
bool CaptureCreate() {
    CaptureInit(1);
    CreateCaptureBuffer();
    return true;
}

// Releases nothing itself, so existing textures must go through CaptureReleaseTextures first. With
// initial 0 the saved picture is put back at the end. The result is true even when no texture
// could be made; the functions that use the surfaces test the pointers.
bool CaptureInit(int initial) {
    int sizes[3][2];
    CaptureSizes(g_nScreenWidth, g_nScreenHeight, sizes);
    // Render-target mode needs both screen textures. If no target can be created, the flag is
    // cleared again and plain managed textures are tried.
    g_CaptureWork.bRenderTarget = g_pRenderTargetTexture[RENDER_TARGET_SCREEN0] &&
                                  g_pRenderTargetTexture[RENDER_TARGET_SCREEN1];
    g_CaptureWork.nWidth = g_CaptureWork.nHeight = 0;
    bool made = false;
    if (g_CaptureWork.bRenderTarget) {
        // The target's check draws into it with a viewport of its own: the screen's comes back.
        D3DVIEWPORT8 vp{};
        const bool haveViewport = g_pD3DDevice && SUCCEEDED(g_pD3DDevice->GetViewport(&vp));
        made = TryRenderTargets(sizes);
        if (haveViewport) g_pD3DDevice->SetViewport(&vp);
        if (!made) g_CaptureWork.bRenderTarget = 0;
    }
    if (!made) made = TryTextures(sizes);
    if (!made) DebugLogPrintf("CaptureInit :  CreateTexture is Failed.\n");
    g_psurfCaptureImg = nullptr;
    if (g_pD3DDevice && FAILED(g_pD3DDevice->CreateImageSurface(g_nScreenWidth, g_nScreenHeight,
                                                                BackFormat(), &g_psurfCaptureImg)))
        g_psurfCaptureImg = nullptr;
    if (!initial) CaptureBackup_Resume();
    return true;
}

void CaptureReleaseTextures() {
    ReleaseSurface(g_CaptureWork.pSurface);
    FreeTexture(&g_CaptureWork.pTexture);
    g_CaptureWork.pTexture = nullptr;
    ReleaseSurface(g_psurfCaptureImg);
}

void CaptureRelease() {
    CaptureReleaseTextures();
    ReleaseCaptureBuffer();
}

void CreateCaptureBuffer() {
    ReleaseCaptureBuffer();
    const int w = g_nScreenWidth > 0 ? g_nScreenWidth : 0;
    const int h = g_nScreenHeight > 0 ? g_nScreenHeight : 0;
    // Four bytes a pixel, and zeroed, so a new copy is black. The extra 4 bytes keep the request
    // above zero when the screen has no size.
    g_CaptureWork.pSystemCopy = (BYTE*)calloc((size_t)w * h * 4 + 4, 1);
    g_CaptureWork.systemCopyFormat = BackFormat();
    g_CaptureWork.nSystemCopyWidth = w, g_CaptureWork.nSystemCopyHeight = h;
}

void ReleaseCaptureBuffer() {
    free(g_CaptureWork.pSystemCopy);
    g_CaptureWork.pSystemCopy = nullptr;
    g_CaptureWork.nSystemCopyWidth = g_CaptureWork.nSystemCopyHeight = 0;
}

// Rows in the system copy are packed at the screen width, while the locked surface has its own
// pitch; both are passed in pixels.
void CaptureBackup() {
    if (!g_CaptureWork.pSystemCopy || !g_psurfCaptureImg) return;
    D3DLOCKED_RECT lr;
    if (FAILED(g_psurfCaptureImg->LockRect(&lr, nullptr, 0))) return;
    const RECT r = ScreenRect();
    const POINT p{0, 0};
    CopyImageSameFormat(lr.pBits, &r, PixelPitch(lr.Pitch), BackFormat(), g_CaptureWork.pSystemCopy,
                        &p, g_nScreenWidth, g_CaptureWork.systemCopyFormat);
    g_psurfCaptureImg->UnlockRect();
}

void CaptureBackup_Resume() {
    // A copy of another format or size holds no usable picture: a black one replaces it.
    if (!g_CaptureWork.pSystemCopy || g_CaptureWork.systemCopyFormat != BackFormat() ||
        g_CaptureWork.nSystemCopyWidth != g_nScreenWidth ||
        g_CaptureWork.nSystemCopyHeight != g_nScreenHeight)
        CreateCaptureBuffer();
    if (!g_CaptureWork.pSystemCopy || !g_psurfCaptureImg) return;
    DebugLogWrite("CaptureBackup_Resume\n");
    D3DLOCKED_RECT lr;
    if (FAILED(g_psurfCaptureImg->LockRect(&lr, nullptr, 0))) return;
    const RECT r = ScreenRect();
    const POINT p{0, 0};
    CopyImageSameFormat(g_CaptureWork.pSystemCopy, &r, g_nScreenWidth,
                        g_CaptureWork.systemCopyFormat, lr.pBits, &p, PixelPitch(lr.Pitch),
                        BackFormat());
    g_psurfCaptureImg->UnlockRect();
    if (g_CaptureWork.pSurface)
        g_pD3DDevice->CopyRects(g_psurfCaptureImg, &r, 1, g_CaptureWork.pSurface, &p);
}

// A timer that was already paused on entry stays paused, so a caller's own pause is not undone.
void CaptureScreen(bool grey) {
    const bool wasPaused = g_FrameTimer.m_bPaused != 0;
    g_FrameTimer.Pause();
    if (g_pD3DDevice && g_CaptureWork.pSurface) {
        IDirect3DTexture8* source =
            g_CaptureWork.bRenderTarget ? GetRenderTargetTexture() : nullptr;
        const RECT r = ScreenRect();
        const POINT p{0, 0};
        if (source) {
            CopyRenderTargetToCapture(source);
        } else if (g_pBackBuffer) {
            g_pD3DDevice->CopyRects(g_pBackBuffer, &r, 1, g_CaptureWork.pSurface, &p);
        }
        if (g_psurfCaptureImg) {
            g_pD3DDevice->CopyRects(g_CaptureWork.pSurface, &r, 1, g_psurfCaptureImg, &p);
            // The grey picture is made in the image surface and copied back, so texture and image
            // agree. The backup comes last and therefore saves the grey version too.
            if (grey) {
                GreyScaleSurface(g_psurfCaptureImg);
                g_pD3DDevice->CopyRects(g_psurfCaptureImg, &r, 1, g_CaptureWork.pSurface, &p);
            }
            CaptureBackup();
        }
    }
    if (!wasPaused) g_FrameTimer.Resume();
}

void DrawCaptureImage(DWORD argb) {
    if (!g_pD3DDevice || !g_CaptureWork.pTexture || g_CaptureWork.nWidth <= 0 ||
        g_CaptureWork.nHeight <= 0)
        return;
    // The old values are read from the cache before the setters overwrite them. One that is
    // STATE_UNKNOWN has nothing to go back to and is left as set here.
    const DWORD minF = g_TextureStageStateCache[0][D3DTSS_MINFILTER];
    const DWORD magF = g_TextureStageStateCache[0][D3DTSS_MAGFILTER];
    const DWORD fog = g_RenderStateCache[D3DRS_FOGENABLE];
    SetTextureStageStateCached(0, D3DTSS_MINFILTER, D3DTEXF_POINT);
    SetTextureStageStateCached(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
    SetRenderStateCached(D3DRS_FOGENABLE, FALSE);
    BindCaptureTexture();
    DrawQuad2D(0, 0, (float)g_nScreenWidth, (float)g_nScreenHeight, 0, 0, CaptureMaxU(),
               CaptureMaxV(), argb, 0);
    UnbindCaptureTexture();
    if (minF != STATE_UNKNOWN) SetTextureStageStateCached(0, D3DTSS_MINFILTER, minF);
    if (magF != STATE_UNKNOWN) SetTextureStageStateCached(0, D3DTSS_MAGFILTER, magF);
    if (fog != STATE_UNKNOWN) SetRenderStateCached(D3DRS_FOGENABLE, fog);
}
