/*
 * Shows a paced loading frame while the loaders work, with all state in the static variables
 * below. Start loads a picture and arms the clock, LoadingScreenProgress decides whether a frame
 * is due, DrawLoadingFrame renders and presents it, and Stop frees the picture. Textures go
 * through s_tex and time through s_pfnNow, so both can be replaced. A picture is freed through the
 * table in force at that moment, so the table should change only while no picture is loaded.
 */
#include "core/loading_screen.h"
#include "core/common.h"
#include "core/debug_log.h"
#include "core/system.h"
#include "platform/win32.h"
#include "render/device_mngr.h"
#include "render/fog.h"
#include "render/device_objects.h"
#include "render/screenshot.h"
#include "render/sprite2d.h"
#include "render/state_cache.h"
#include "render/texture_cache.h"
#include "ui/pending.h"

namespace {
const char* const kPictureNames[LOADING_PICTURE_COUNT] = {
    "C_LOAD00._CH", "C_LOAD01._CH", "C_LOAD02._CH", "C_LOAD03._CH", "C_LOAD04._CH",
    "C_LOAD05._CH", "C_LOAD06._CH", "C_LOAD07._CH", "C_LOAD11._CH"};

bool LoadPicture(const char* name, IDirect3DTexture8** out) {
    // A success code alone is not enough; the texture pointer must be set too.
    return SUCCEEDED(LoadTextureLB_G32(0, name, out, 0x20, D3DFMT_A4R4G4B4, 256, 256)) && *out;
}
IDirect3DTexture8* SystemTexture() {
    return g_pWorkTexture[WORK_TEXTURE_SYSTEM];
}
void BindThroughCache(DWORD stage, IDirect3DTexture8* texture) {
    g_TextureMngr.SetTexture(stage, texture);
}
// The texture cache's services.
const SLoadingScreenTextures kCacheTextures = {LoadPicture, FreeTexture, SystemTexture,
                                               BindThroughCache};
SLoadingScreenTextures s_tex = kCacheTextures;
IDirect3DTexture8* s_pPicture = nullptr;
void (*s_pfnDraw)(int) = nullptr;
bool s_bRunning = false;
int s_nPicture = -1;
DWORD s_dwLastFrame = 0;
DWORD s_dwFrames = 0;
// True while a frame is being drawn, so a draw callback that reaches LoadingScreenProgress does
// not start a second frame inside the first.
bool s_bInFrame = false;
DWORD (*s_pfnNow)() = timeGetTime;

void Bind(IDirect3DTexture8* texture) {
    if (s_tex.bind)
        s_tex.bind(0, texture);
    else
        g_TextureMngr.SetTexture(0, texture);
}

void DrawSprite(int16_t l, int16_t t, int16_t r, int16_t b, float u0, float v0, float u1, float v1,
                int16_t x, int16_t y, float angle) {
    CSprite2D s;
    s.Init(l, t, r, b, u0, v0, u1, v1, 0xFFFFFFFF, 0);
    s.SetPos(x, y);
    s.SetAngle(angle);
    s.Draw();
}
} // namespace

const char* GetLoadingPictureName(int index) {
    return index >= 0 && index < LOADING_PICTURE_COUNT ? kPictureNames[index] : nullptr;
}

void SetLoadingScreenTextures(const SLoadingScreenTextures* textures) {
    s_tex = textures ? *textures : kCacheTextures;
}

bool CLoadingTimer::Init() {
    s_pPicture = nullptr;
    SeedRandom(timeGetTime() % 1000);
    // Maps 0-899 to 0-8, one value for each of the nine pictures; 437 gives picture 4. The 900 has
    // to change together with LOADING_PICTURE_COUNT.
    s_nPicture = (Random() % 900) / 100;
    if (!s_tex.loadPicture || !s_tex.loadPicture(kPictureNames[s_nPicture], &s_pPicture)) {
        s_pPicture = nullptr;
        DebugTrace("CLoadingTimer::Init() %d: failed\n", s_nPicture);
        return false;
    }
    DebugTrace("CLoadingTimer::Init() %d: success!\n", s_nPicture);
    return true;
}

void CLoadingTimer::Start(void (*draw)(int)) {
    Init(); // without its picture the screen still shows the spinners
    s_pfnDraw = draw;
    s_bRunning = true;
    // Pacing counts from here, so the first frame comes no sooner than LOADING_FRAME_MS after the
    // start.
    s_dwLastFrame = s_pfnNow();
    StartScreenshotClock("loading");
}

void CLoadingTimer::Stop() {
    s_bRunning = false;
    s_pfnDraw = nullptr;
    ReleasePicture();
}

void CLoadingTimer::ReleasePicture() {
    if (s_pPicture && s_tex.freePicture) s_tex.freePicture(&s_pPicture);
    // The pointer is cleared even without a free hook, so a repeated call does nothing.
    s_pPicture = nullptr;
}

bool CLoadingTimer::IsRunning() {
    return s_bRunning;
}

int CLoadingTimer::PictureIndex() {
    return s_nPicture;
}

void LoadingScreenProgress() {
    if (!s_bRunning || s_bInFrame) return;
    DWORD now = s_pfnNow();
    // The unsigned difference stays right when the clock wraps: from 0xFFFFFFF0 to 0x60 is 112 ms,
    // so a frame is due.
    if (now - s_dwLastFrame < LOADING_FRAME_MS) return;
    // Pacing restarts from now and not from the due time, so a long load step is followed by one
    // frame and not by a burst.
    s_dwLastFrame = now;
    DrawLoadingFrame();
}

void DrawLoadingFrame() {
    IDirect3DDevice8* dev = g_pD3DDevice;
    if (!dev) return;
    HRESULT hr = dev->TestCooperativeLevel();
    // A device that is not ready costs this frame only. After ResetDevice the function still
    // returns, and drawing resumes with the next due frame. s_bInFrame is not yet set here, so
    // these returns cannot leave it stuck.
    if (FAILED(hr)) {
        DebugLogWrite("TestCooperativeLevel() : ");
        if (hr == D3DERR_DEVICELOST) {
            DebugLogWrite("D3DERR_DEVICELOST\n");
        } else if (hr == D3DERR_DEVICENOTRESET) {
            DebugLogWrite("D3DERR_DEVICENOTRESET\n");
            g_D3DDeviceMngr.ResetDevice();
        }
        return;
    }
    s_bInFrame = true;
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.f, 0);
    dev->LightEnable(0, FALSE);
    if (g_RenderStateCache[D3DRS_LIGHTING] == TRUE) SetRenderStateCached(D3DRS_LIGHTING, FALSE);
    // The fog state is read before Disable and put back after the scene, so a load that began with
    // fog keeps it.
    bool fogOn = g_RenderStateCache[D3DRS_FOGENABLE] == TRUE;
    g_Fog.Disable();

    g_TextureMngr.ForgetStageTextures(); // bindings made past the cache
    dev->BeginScene();
    if (s_pfnDraw) s_pfnDraw(0);
    DrawScreenFade(0);
    SetRenderMode(RENDER_MODE_ALPHA | RENDER_MODE_NOZTEST | RENDER_MODE_NOCULL, false);

    Bind(s_tex.systemTexture ? s_tex.systemTexture() : g_pWorkTexture[WORK_TEXTURE_SYSTEM]);
    float t = float(s_pfnNow());
    DrawSprite(-32, -32, 32, 32, 0.375f, 0.625f, 0.625f, 0.875f, 0, 0, t * 0.1f);
    DrawSprite(-32, -32, 32, 32, 0.625f, 0.625f, 0.875f, 0.875f, 0, 0, t * -0.1f);
    DrawSprite(0, 0, 112, 16, 0.0625f, 0.875f, 0.5f, 0.9375f, 32, 0, 0.f);

    if (s_pPicture) {
        Bind(s_pPicture);
        // The picture is a sheet of four 128 x 128 cells, shown for one second each. At 6500 ms
        // the cell is 6 % 4 = 2, which gives u = 0 and v = 0.5, the lower left quarter.
        int cell = int((s_pfnNow() / 1000) % 4);
        float u = float((cell & 1) * 128) / 256.f, v = float((cell >> 1) * 128) / 256.f;
        DrawSprite(0, 0, 128, 128, u, v, u + 0.5f, v + 0.5f, 0, 0, 0.f);
    }
    // Stage 0 is unbound so that no frame leaves the picture bound when ReleasePicture frees it.
    Bind(nullptr);

    D3DMATRIX identity = {};
    identity._11 = identity._22 = identity._33 = identity._44 = 1.f;
    SetTransformCached(D3DTS_WORLDMATRIX(0), &identity);
    dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.f, 0);
    dev->EndScene();
    if (fogOn) g_Fog.Enable();
    dev->Present(nullptr, nullptr, nullptr, nullptr);
    TakeDueScreenshots();
    ++s_dwFrames;
    s_bInFrame = false;
}

DWORD GetLoadingFrameCount() {
    return s_dwFrames;
}

void SetLoadingScreenClock(DWORD (*now)()) {
    s_pfnNow = now ? now : timeGetTime;
}

void ReleaseLoadingScreen() {
    // Stop has to come before the table is reset, because it must free the picture with the hooks
    // that loaded it. The frame count is kept.
    CLoadingTimer::Stop();
    s_tex = kCacheTextures;
    s_nPicture = -1;
    s_dwLastFrame = 0;
    s_pfnNow = timeGetTime;
}
