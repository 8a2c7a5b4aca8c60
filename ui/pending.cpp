#include "ui/pending.h"
#include "core/frame_timer.h"
#include "render/device_mngr.h"
#include "render/state_cache.h"
#include "render/texture_cache.h"

// screen fades
namespace {
constexpr BYTE FADE_IDLE = 0, FADE_IN = 1, FADE_HELD = 2, FADE_OUT = 3;
constexpr BYTE FADE_COLOR = 0, FADE_NONE = 255;
struct {
    BYTE state = FADE_IDLE;
    BYTE kind = FADE_COLOR;
    float level = 255;
    DWORD colour = 0;
    float speed = 0;
    int target = 0;
} s_Fade;
} // namespace
void InitFadeWork() {
    s_Fade = {};
}
void UpdateScreenFade() {
    UpdateScreenFade(g_FrameTimer.m_fStepTime);
}
void UpdateLetterbox() {}
void DrawLetterbox() {}
void ReleaseFadeResources() {}
void SetScreenFadeLevel(int level) {
    s_Fade.level = (float)level;
}
float GetScreenFadeLevel() {
    return s_Fade.level;
}
void FadeIn(float seconds, DWORD rgb) {
    s_Fade.state = FADE_IN;
    s_Fade.target = 0;
    const int ms = (int)(seconds * 1000);
    s_Fade.speed = ms ? -s_Fade.level / ms : -255.0f;
    s_Fade.kind = FADE_COLOR;
    s_Fade.colour = rgb & 0xFFFFFF;
}
void FadeOut(float seconds, int target, DWORD rgb) {
    s_Fade.state = FADE_OUT;
    s_Fade.target = target;
    const int ms = target > 0 ? (int)((1.0f - s_Fade.level / target) * seconds * 1000) : 0;
    if (ms != 0) {
        s_Fade.speed = (target - s_Fade.level) / ms;
    } else {
        s_Fade.level = (float)target;
        s_Fade.speed = (float)target;
    }
    s_Fade.kind = FADE_COLOR;
    s_Fade.colour = rgb & 0xFFFFFF;
}
bool IsFadeBusy() {
    return s_Fade.state == FADE_IN || s_Fade.state == FADE_OUT;
}
bool IsFadingOut() {
    return s_Fade.state == FADE_OUT;
}
void UpdateScreenFade(float ms) {
    if (s_Fade.kind == FADE_NONE) return;
    if (s_Fade.state == FADE_OUT) {
        s_Fade.level += s_Fade.speed * ms;
        if (s_Fade.level >= s_Fade.target) {
            s_Fade.level = (float)s_Fade.target;
            s_Fade.state = FADE_HELD;
        }
    } else if (s_Fade.state == FADE_IN) {
        s_Fade.level += s_Fade.speed * ms;
        if (s_Fade.level <= 0) {
            s_Fade.level = 0;
            s_Fade.kind = FADE_NONE;
            s_Fade.state = FADE_IDLE;
        }
    }
}
void DrawScreenFade(int layer) {
    if (layer != 0 || s_Fade.kind != FADE_COLOR || !g_pD3DDevice) return;
    const DWORD alpha = (DWORD)(int)s_Fade.level & 0xFF;
    if (alpha == 0) return;
    D3DVIEWPORT8 vp{};
    if (FAILED(g_pD3DDevice->GetViewport(&vp))) return;
    struct V {
        float x, y, z, rhw;
        DWORD diffuse;
        float u, v;
    };
    const float w = (float)vp.Width - 0.5f, h = (float)vp.Height - 0.5f;
    const DWORD c = alpha << 24 | s_Fade.colour;
    const V quad[4] = {{-0.5f, -0.5f, 0, 1, c, 0, 0},
                       {w, -0.5f, 0, 1, c, 0, 0},
                       {-0.5f, h, 0, 1, c, 0, 0},
                       {w, h, 0, 1, c, 0, 0}};
    SetRenderStateCached(D3DRS_ALPHABLENDENABLE, TRUE);
    SetRenderStateCached(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    SetRenderStateCached(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    SetRenderStateCached(D3DRS_ZWRITEENABLE, FALSE);
    SetRenderStateCached(D3DRS_ZENABLE, FALSE);
    g_TextureMngr.SetTexture(0, nullptr);
    SetVertexShaderCached(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    g_pD3DDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V));
    ResetStreamCache();
}

// screen capture
bool CaptureCreate() {
    return true;
}
void CaptureRelease() {}
void CaptureReleaseTextures() {}
void CaptureInit(int) {}
void CaptureScreen(int) {}

// encounter transition
void ReleaseEncountResources() {}
void EncountTestReload() {}

// minimap
bool LoadMinimap() {
    return true;
}
void ReloadMinimap() {}
void ReleaseMinimapTexture() {}
void OpenMinimap(int) {}
void UpdateMinimap() {}

// balloons
bool CEmotion::Load() {
    return true;
}
void CEmotion::Reload() {}
void CEmotion::ReleaseTexture() {}
void SetHoverBalloon(int, int, BYTE, BYTE, int) {}

// portraits
void CPortraitMngr::Init() {}
void CPortraitMngr::ReleaseTextures() {}
void CPortraitMngr::RebuildAll() {}
void CPortraitMngr::Update(float) {}

// place names
void InitPlaceName() {}
void ReleasePlaceNameTexture() {}
void UpdatePlaceName(float) {}
void CPlaceName::Open() {}

// save notice
void ShowNotice() {}
void UpdateNotice(float) {}

// --- Script engine: the overlay services that a scene change calls ---
void StartCrossFade(float) {}
void CloseMinimap(int) {}
static int s_nTownName = -1;
void OpenTownNameWindow(WORD id) {
    s_nTownName = id;
}
void CloseTownNameWindow() {
    s_nTownName = -1;
}
bool IsTownNameWindowOpen(WORD id) {
    return s_nTownName == id;
}
// --- end of the script engine's block ---
