/*
 * Runs the timed colour and fade states that the frame draw reads, and two passes that redraw a
 * rendered frame as a textured quad. A start call records where a change begins, where it ends and
 * how fast it goes; the matching update moves the value and marks the end by clearing a duration,
 * phase or on flag. Scene and sub colour are worked out from the frame clock, while map brightness
 * and tint level add up the milliseconds passed in. A mode 0 map fade has no stepping of its own
 * and rides on the scene colour's change.
 */
#include "field/scene_color.h"
#include "core/frame_timer.h"
#include "core/globals.h"
#include "render/device_objects.h"
#include "render/effect_work.h"
#include "render/model_effects.h"
#include "render/render_mode.h"
#include "render/state_cache.h"
#include "render/texture_cache.h"

#include <cstring>

float g_SceneColor[4];
SColorChange g_SceneColorChange;
float g_SubColor[4];
SColorChange g_SubColorChange;
float g_fMapBrightness;
SMapFade g_MapFade;
SScreenTint g_ScreenTint;
uint8_t g_TintColor[4];
BYTE g_bGradateOn;
BYTE g_bSceneToTarget;

namespace {
// Runs during static initialisation and writes only the plain globals above, so its order against
// other files' constructors does not matter.
struct SceneColorInit {
    SceneColorInit() { InitSceneColor(); }
} s_Init;

uint32_t Clock() {
    return g_FrameTimer.m_dwNow;
}

// Interpolates from the clock instead of accumulating, so a repeated update in one frame does no
// harm. From 1 to 0 over 1000 ms, 250 ms in gives t 0.25 and a value of 0.75. A duration of 0
// leaves t at 1, so an idle change still writes its target into c on every call.
void StepColor(float* c, SColorChange& ch, int channels) {
    float t = 1.f;
    if (ch.dwDuration != 0) {
        // The unsigned difference read as signed survives a wrap of the clock; a start later than
        // now comes out negative and is held at 0 below.
        t = (float)(int32_t)(Clock() - ch.dwStart) / (float)ch.dwDuration;
        if (t > 1.f) {
            t = 1.f;
            ch.dwDuration = 0;
        } else if (t < 0.f) {
            t = 0.f;
        } else if (t == 1.f) {
            ch.dwDuration = 0;
        }
    }
    for (int i = 0; i < channels; ++i)
        c[i] = ch.from[i] + (ch.to[i] - ch.from[i]) * t;
}

IDirect3DTexture8* PreviousFrame() {
    return g_pRenderTargetTexture[g_nRenderTarget ^ 1];
}
} // namespace

void InitSceneColor() {
    for (float& c : g_SceneColor)
        c = 1.f;
    std::memset(&g_SceneColorChange, 0, sizeof g_SceneColorChange);
    // The targets must be 1 too: an idle change copies them into the colour at the next update,
    // and zeros would turn it black.
    for (int i = 0; i < 4; ++i)
        g_SceneColorChange.from[i] = g_SceneColorChange.to[i] = 1.f;
    for (float& c : g_SubColor)
        c = 1.f;
    g_SubColorChange = g_SceneColorChange;
    ResetMapFade();
    std::memset(&g_ScreenTint, 0, sizeof g_ScreenTint);
    g_TintColor[0] = 128, g_TintColor[1] = g_TintColor[2] = g_TintColor[3] = 255;
    g_bGradateOn = g_bSceneToTarget = 0;
}

float* GetSceneColor(float out[4]) {
    std::memcpy(out, g_SceneColor, sizeof g_SceneColor);
    return out;
}

float GetSceneAlpha() {
    return g_SceneColor[3];
}

float GetMapBrightness() {
    return g_fMapBrightness;
}

void StartSceneColor(float r, float g, float b, float a, uint32_t ms) {
    SColorChange& ch = g_SceneColorChange;
    // Starting from the current colour lets a new change replace a running one without a jump.
    std::memcpy(ch.from, g_SceneColor, sizeof ch.from);
    ch.to[0] = r, ch.to[1] = g, ch.to[2] = b, ch.to[3] = a;
    ch.dwStart = Clock();
    ch.dwDuration = ms;
    if (ms == 0) std::memcpy(g_SceneColor, ch.to, sizeof g_SceneColor);
}

void UpdateSceneColor() {
    StepColor(g_SceneColor, g_SceneColorChange, 4);
}

// The duration is cleared by UpdateSceneColor, so this stays true past the end time until that
// update has run.
bool IsSceneColorChanging() {
    return g_SceneColorChange.dwDuration != 0;
}

// Unlike the scene colour, a change of 0 ms shows only after the next UpdateSubColor. The fourth
// channel is carried along but not stepped.
void StartSubColor(float r, float g, float b, uint32_t ms) {
    SColorChange& ch = g_SubColorChange;
    std::memcpy(ch.from, g_SubColor, sizeof ch.from);
    ch.to[0] = r, ch.to[1] = g, ch.to[2] = b, ch.to[3] = g_SubColor[3];
    ch.dwStart = Clock();
    ch.dwDuration = ms;
}

void UpdateSubColor() {
    StepColor(g_SubColor, g_SubColorChange, 3);
}

// --- Map fade ---

void ResetMapFade() {
    g_fMapBrightness = 1.f;
    std::memset(&g_MapFade, 0, sizeof g_MapFade);
}

void StartMapFadeOut(uint8_t, uint8_t mode, uint32_t ms) {
    g_MapFade.byMode = mode;
    g_MapFade.byPhase = 1;
    if (mode != 0) {
        // The rate covers a full unit of brightness: with ms 1000 it is 0.001 per ms, so the way
        // from 1 down to 0.4 takes 600 ms.
        g_MapFade.fRate = ms ? 1.f / (float)ms : 0.f;
        if (ms == 0) { // no time to fade: dimmed at once rather than never
            g_fMapBrightness = 0.4f;
            g_MapFade.byPhase = 0;
        }
    } else {
        StartSceneColor(g_SceneColor[0], g_SceneColor[1], g_SceneColor[2], 0.f, ms);
    }
}

void StartMapFadeIn(uint32_t ms) {
    g_MapFade.byPhase = 2;
    if (g_MapFade.byMode != 0) {
        g_MapFade.fRate = ms ? 1.f / (float)ms : 1.f;
        // A step of no time ends the fade at once if the brightness is already full; otherwise it
        // changes nothing.
        UpdateMapFade(0.f);
    } else {
        StartSceneColor(g_SceneColor[0], g_SceneColor[1], g_SceneColor[2], 1.f, ms);
    }
}

void UpdateMapFade(float ms) {
    if (g_MapFade.byMode != 1) return;
    g_MapFade.fElapsed += ms;
    if (g_MapFade.byPhase == 1) {
        g_fMapBrightness -= g_MapFade.fRate * ms;
        if (g_fMapBrightness <= 0.4f) {
            g_fMapBrightness = 0.4f;
            g_MapFade.byPhase = 0;
        }
    } else if (g_MapFade.byPhase == 2) {
        g_fMapBrightness += g_MapFade.fRate * ms;
        if (g_fMapBrightness >= 1.f) {
            g_fMapBrightness = 1.f;
            g_MapFade.byPhase = 0;
            // Leaving mode 1 makes later updates return early until a new fade-out sets the mode
            // again.
            g_MapFade.byMode = 0xFF;
        }
    }
}

// --- Frame feedback ---

void StartScreenTint(uint32_t ms, uint32_t color, uint32_t mode, uint8_t kind, int32_t zoom) {
    if (!GetRenderTargetSurface()) return;
    g_TintColor[0] = (uint8_t)(color >> 24), g_TintColor[1] = (uint8_t)(color >> 16);
    g_TintColor[2] = (uint8_t)(color >> 8), g_TintColor[3] = (uint8_t)color;
    SScreenTint& t = g_ScreenTint;
    t.dwMode = mode, t.byKind = kind, t.nZoom = zoom;
    t.byOn = 1, t.byShown = 0;
    if (ms == 0)
        t.fLevel = 1.f, t.fRate = 0.f;
    else
        t.fLevel = 0.f, t.fRate = 1.f / (float)ms;
}

void EndScreenTint(uint32_t ms) {
    SScreenTint& t = g_ScreenTint;
    if (ms == 0) {
        t.fLevel = 0.f, t.fRate = 1.f;
        t.byOn = 0, t.byShown = 0;
    } else {
        // The fade runs down from the current level, so a tint ended at level 0.5 with ms 500 is
        // gone after about 250 ms. byOn stays set until then.
        t.fRate = -1.f / (float)ms;
    }
}

void UpdateScreenTint(float ms) {
    SScreenTint& t = g_ScreenTint;
    // A rate of 0 means the tint has reached full level and holds there until EndScreenTint.
    if (!t.byOn || t.fRate == 0.f) return;
    t.fLevel += t.fRate * ms;
    if (t.fRate > 0.f) {
        if (t.fLevel >= 1.f) t.fLevel = 1.f, t.fRate = 0.f;
    } else if (t.fLevel < 0.f) {
        t.fLevel = 0.f, t.fRate = 0.f;
        t.byOn = 0, t.byShown = 0;
    } else if (t.fLevel == 0.f) {
        t.byOn = 0, t.byShown = 0;
    }
}

void MarkScreenTintShown() {
    if (g_ScreenTint.byOn) g_ScreenTint.byShown = 1;
}

bool IsScreenTintOn() {
    return g_ScreenTint.byOn != 0;
}

void DrawScreenTint() {
    const SScreenTint& t = g_ScreenTint;
    IDirect3DTexture8* prev = PreviousFrame();
    // Until a frame has been presented with the tint on, there is no previous frame to feed back,
    // so nothing is drawn.
    if (!prev || !t.byOn || !t.byShown) return;
    SetRenderStateCached(D3DRS_ALPHATESTENABLE, FALSE);
    SetRenderStateCached(D3DRS_ALPHAREF, 8);
    const float level = t.fLevel;
    auto scale = [level](uint8_t c) { return (DWORD)((uint8_t)(int)((float)c * level)); };
    DWORD colour;
    // Additive blending fades by darkening the colour itself, normal blending by lowering alpha
    // alone: alpha 128 at level 0.5 becomes 64.
    if (t.dwMode & 0x04) {
        SetRenderMode(RENDER_MODE_ADD | RENDER_MODE_NOZTEST, true);
        colour = 0xFF000000u | scale(g_TintColor[1]) << 16 | scale(g_TintColor[2]) << 8 |
                 scale(g_TintColor[3]);
    } else {
        SetRenderMode(RENDER_MODE_NOZTEST, true);
        colour = scale(g_TintColor[0]) << 24 | (DWORD)g_TintColor[1] << 16 |
                 (DWORD)g_TintColor[2] << 8 | g_TintColor[3];
    }
    g_TextureMngr.SetTexture(0, prev);
    const float w = (float)g_nScreenWidth, h = (float)g_nScreenHeight;
    const SRenderTargetSize& rt = g_RenderTargetSize[g_nRenderTarget ^ 1];
    // The picture may fill only part of its texture: 640 pixels on a 1024 wide target end at u
    // 0.625.
    const float u1 = rt.nWidth > 0 ? w / rt.nWidth : 1.f,
                v1 = rt.nHeight > 0 ? h / rt.nHeight : 1.f;
    if (t.byKind == 0) {
        DrawQuad2D(0, 0, w, h, 0, 0, u1, v1, colour, 0);
    } else if (t.byKind == 1) {
        // Zoom is scaled from a 640 by 480 screen: 8 at a width of 1280 pushes the left and right
        // edges out by 16 pixels each.
        const float dx = w * (float)t.nZoom / 640.f, dy = h * (float)t.nZoom / 480.f;
        DrawQuad2D(-dx, -dy, w + dx, h + dy, 0, 0, u1, v1, colour, 0);
    }
    SetRenderMode(RENDER_MODE_NOZTEST, true);
}

// --- Gradate copy ---

void EnableGradate() {
    g_bGradateOn = (g_bGradateEffect && GetGradateSurface()) ? 1 : 0;
}

void DisableGradate() {
    g_bGradateOn = 0;
}

// Copies the current frame, unblended and stretched, to the Gradate target. The render target and
// states are not put back here, so the next drawing must set its own.
void UpdateGradateTexture() {
    IDirect3DTexture8* frame = GetRenderTargetTexture();
    if (!g_bGradateOn || !GetGradateSurface() || !frame) return;
    SetRenderTarget(RENDER_TARGET_GRADATE);
    SetRenderStateCached(D3DRS_FOGENABLE, FALSE);
    SetRenderStateCached(D3DRS_SRCBLEND, D3DBLEND_ONE);
    SetRenderStateCached(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    SetRenderStateCached(D3DRS_ZENABLE, FALSE);
    SetRenderStateCached(D3DRS_ZWRITEENABLE, FALSE);
    SetRenderStateCached(D3DRS_ALPHATESTENABLE, FALSE);
    SetRenderStateCached(D3DRS_ALPHABLENDENABLE, FALSE);
    g_TextureMngr.SetTexture(0, frame);
    const SRenderTargetSize& g = g_RenderTargetSize[RENDER_TARGET_GRADATE];
    const SRenderTargetSize& rt = g_RenderTargetSize[g_nRenderTarget];
    const float w = (float)g_nScreenWidth, h = (float)g_nScreenHeight;
    DrawQuad2D(0, 0, g.nWidth, g.nHeight, 0, 0, rt.nWidth > 0 ? w / rt.nWidth : 1.f,
               rt.nHeight > 0 ? h / rt.nHeight : 1.f, 0xFFFFFFFF, 0);
}

void DrawGradateEffects() {
    if (g_bGradateOn && GetGradateTexture()) DrawEffectDispList();
}

void BuildBlurTexture() {}
void DrawBlurOverlay() {}
void DrawReflectionPass() {}
