/*
 * Holds the screen cover and the letterbox bars in one global record. The start functions set
 * state, kind, level and speed; the update functions add speed times the elapsed milliseconds and
 * settle the end state; the draw functions read the result. State says whether a fade is moving,
 * while kind says what is drawn, so a finished fade-out keeps its kind and goes on covering the
 * screen. The encounter, zoom, warp and swirl effects share this record and its level.
 */
#include "ui/screen_fade.h"
#include "core/debug_log.h"
#include "core/frame_timer.h"
#include "core/globals.h"
#include "field/pending.h"
#include "render/device_mngr.h"
#include "render/device_objects.h"
#include "render/render_mode.h"
#include "render/state_cache.h"
#include "render/texture_cache.h"
#include "ui/capture.h"
#include "ui/transition.h"

SFadeWork g_FadeWork = {};

void InitFadeWork() {
    // Starts fully covered in black with no fade running, so the screen stays hidden until a
    // fade-in begins. The letterbox fields are left to ResetLetterbox.
    g_FadeWork.level = 255;
    g_FadeWork.state = FADE_STATE_IDLE;
    g_FadeWork.kind = FADE_KIND_COLOR;
    g_FadeWork.speed = 0;
    g_FadeWork.target = 0;
    g_FadeWork.colour = 0;
    g_FadeWork.sceneTransitionKind = 0;
    g_FadeWork.pEncountBack = nullptr;
}

namespace {
// A fade's length in whole milliseconds: negative or not a number is 0, at most an hour.
int FadeMs(double ms) {
    // Written as a negated test because a comparison with not-a-number is false, which sends that
    // case here too. The cap below comes before the cast, as a value too large for int has no
    // defined result.
    if (!(ms > 0)) return 0;
    return ms < 3600000.0 ? (int)ms : 3600000;
}
} // namespace

void FadeIn(float seconds, DWORD rgb) {
    g_FadeWork.state = FADE_STATE_IN;
    g_FadeWork.target = 0;
    const int ms = FadeMs(seconds * 1000.0);
    // The speed comes from the present level, so a half-covered screen also takes the full time:
    // level 128 over 500 ms gives -0.256 per ms. With no time given, one update of a millisecond
    // or more clears it. From level 0 the speed is 0 and the next update ends the fade.
    g_FadeWork.speed = ms ? -g_FadeWork.level / (float)ms : -255.0f;
    g_FadeWork.kind = FADE_KIND_COLOR;
    g_FadeWork.colour = rgb & 0xFFFFFF;
}

void FadeOut(float seconds, int target, DWORD rgb) {
    g_FadeWork.state = FADE_STATE_OUT;
    g_FadeWork.target = target;
    // The time shrinks with the part of the way already covered; a target of 0 (or one already
    // reached) is immediate and holds.
    int ms = 0;
    // With target 200, level 100 and 2 seconds, half the way is left: 1000 ms at 0.1 per ms. A
    // level above the target gives a negative time and so jumps to the target.
    if (target > 0) ms = FadeMs((1.0 - g_FadeWork.level / (double)target) * seconds * 1000.0);
    if (ms > 0) {
        g_FadeWork.speed = ((float)target - g_FadeWork.level) / (float)ms;
    } else {
        g_FadeWork.level = (float)target;
        // The state is still FADE_STATE_OUT here, so the fade counts as busy until the next update
        // finds the target reached and holds it.
        g_FadeWork.speed = (float)target;
    }
    g_FadeWork.kind = FADE_KIND_COLOR;
    g_FadeWork.colour = rgb & 0xFFFFFF;
}

void StartCrossFade(float seconds) {
    // The captured frame is what DrawCrossFade lays over the new scene, so it has to be taken
    // before the new scene is drawn.
    CaptureSceneFrame(0);
    g_FadeWork.state = FADE_STATE_IN;
    g_FadeWork.level = 255;
    g_FadeWork.kind = FADE_KIND_CROSS;
    const int ms = FadeMs(seconds * 1000.0);
    g_FadeWork.speed = ms ? -255.0f / (float)ms : -255.0f;
}

// Freezes the cover where it is. Kind and level stay, so a fade stopped at level 100 is still
// drawn at 100.
void StopFade() {
    g_FadeWork.state = FADE_STATE_IDLE;
}

// A held fade-out isn't busy, although the screen is still covered.
bool IsFadeBusy() {
    return g_FadeWork.state == FADE_STATE_IN || g_FadeWork.state == FADE_STATE_OUT;
}
bool IsFadingIn() {
    return g_FadeWork.state == FADE_STATE_IN;
}
bool IsFadingOut() {
    return g_FadeWork.state == FADE_STATE_OUT;
}

void SetScreenFadeLevel(int level) {
    g_FadeWork.level = (float)level;
}
float GetScreenFadeLevel() {
    return g_FadeWork.level;
}

void UpdateScreenFade() {
    UpdateScreenFade(g_FrameTimer.m_fStepTime);
}

void UpdateScreenFade(float ms) {
    SFadeWork& f = g_FadeWork;
    if (f.kind == FADE_KIND_NONE) return;
    if (f.kind == FADE_KIND_ENCOUNT_OUT || f.kind == FADE_KIND_ENCOUNT_IN) {
        f.level += f.speed * ms;
        // For the encounter kinds the animation decides when the effect is over, and the level is
        // not tested. Going out keeps the kind, so drawing goes on while held; coming in clears
        // it.
        if (UpdateEncountAnimation(ms)) {
            f.level = 0;
            if (f.state == FADE_STATE_OUT) {
                f.state = FADE_STATE_HELD;
            } else if (f.state == FADE_STATE_IN) {
                f.state = FADE_STATE_IDLE;
                f.kind = FADE_KIND_NONE;
            }
        }
        return;
    }
    if (f.state == FADE_STATE_OUT) {
        f.level += f.speed * ms;
        // Level 250 with speed 0.5 and a 16 ms step would reach 258; it is cut to the target. Past
        // 255 the alpha byte would wrap round to nearly clear.
        if (f.level >= (float)f.target) {
            f.level = (float)f.target;
            f.state = FADE_STATE_HELD;
        }
    } else if (f.state == FADE_STATE_IN) {
        f.level += f.speed * ms;
        if (f.level <= 0) {
            f.level = 0;
            f.kind = FADE_KIND_NONE;
            f.state = FADE_STATE_IDLE;
        }
    }
}

// The two layers are two places in the frame, and a kind answers to one of them, so calling both
// draws an effect once. Warp and swirl receive the unrounded level; the warp runs from 0 to 1,
// which a whole number couldn't carry.
void DrawScreenFade(int layer) {
    const SFadeWork& f = g_FadeWork;
    if (f.kind == FADE_KIND_NONE) return;
    if (layer == 0) {
        switch (f.kind) {
        case FADE_KIND_COLOR:
            DrawFadeColor((int)f.level);
            break;
        case FADE_KIND_CROSS:
            DrawCrossFade((int)f.level);
            break;
        case FADE_KIND_ZOOM:
            DrawZoomFade((int)f.level);
            break;
        case FADE_KIND_ENCOUNT_OUT:
            DrawEncountFade();
            break;
        case FADE_KIND_SWIRL:
            DrawSwirlFade(f.level);
            break;
        default:
            break;
        }
    } else if (layer == 1) {
        if (f.kind == FADE_KIND_ENCOUNT_IN)
            DrawEncountFade();
        else if (f.kind == FADE_KIND_WARP)
            DrawWarpFade(f.level);
    }
}

namespace {
// Blends by source alpha and switches depth off so the cover lies over the scene whatever its
// depth. Nothing is restored, so later drawing must set the states it needs.
void SetFadeBlendStates() {
    SetRenderStateCached(D3DRS_ALPHABLENDENABLE, TRUE);
    SetRenderStateCached(D3DRS_ALPHATESTENABLE, TRUE);
    SetRenderStateCached(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    SetRenderStateCached(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    SetRenderStateCached(D3DRS_ZWRITEENABLE, FALSE);
    SetRenderStateCached(D3DRS_ZENABLE, FALSE);
}
} // namespace

void DrawFadeColor(int alpha) {
    if (!g_pD3DDevice || (alpha & 0xFF) == 0) return; // a clear fade shows nothing
    SetFadeBlendStates();
    // Alpha 128 with colour 0x102030 gives 0x80102030. The fade starters mask the colour to 24
    // bits, which leaves the top byte free.
    const DWORD c = (DWORD)(alpha & 0xFF) << 24 | g_FadeWork.colour;
    if (!g_pGameWindowVB) { // before the screen quad exists (start-up, the movie player alone)
        g_TextureMngr.SetTexture(0, nullptr);
        DrawQuad2D(0, 0, (float)g_nScreenWidth, (float)g_nScreenHeight, 0, 0, 0, 0, c, 0);
        return;
    }
    BYTE* data = nullptr;
    if (FAILED(g_pGameWindowVB->Lock(0, 0, &data, 0)) || !data) {
        DebugLogWrite("Lock error");
        return;
    }
    SGameWindowVertex* v = (SGameWindowVertex*)data;
    // The colour sits in the six vertices of the two triangles, so the buffer is rewritten for
    // each draw. If the lock fails, this frame goes without its cover.
    for (int i = 0; i < 6; ++i)
        v[i].diffuse = c;
    g_pGameWindowVB->Unlock();
    g_TextureMngr.SetTexture(0, nullptr);
    SetStreamSourceCached(0, g_pGameWindowVB, sizeof(SGameWindowVertex));
    SetVertexShaderCached(FVF_GAME_WINDOW);
    // This draw goes straight to the device, so its call and two triangles are counted by hand.
    g_RenderStats[RENDER_STAT_DRAW_CALLS] += 1;
    g_RenderStats[RENDER_STAT_PRIMITIVES] += 2;
    g_pD3DDevice->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2);
}

void DrawCrossFade(int alpha) {
    SetFadeBlendStates();
    // White leaves the captured colours as they are; just the alpha changes.
    DrawCaptureImage((DWORD)(alpha & 0xFF) << 24 | 0xFFFFFF);
}

void ResetLetterbox() {
    g_FadeWork.letterboxState = 0;
    g_FadeWork.letterboxSpeed = 0;
    g_FadeWork.letterboxAlpha = 0;
}

void ShowLetterbox(BYTE immediate) {
    if (immediate) {
        g_FadeWork.letterboxAlpha = 255;
        g_FadeWork.letterboxState = 2;
    } else {
        // The alpha isn't reset, so bars called back while leaving turn round from where they are.
        g_FadeWork.letterboxState = 1;
        g_FadeWork.letterboxSpeed = LETTERBOX_SPEED;
    }
}

// Also works when the bars are off: the next update finds the alpha at or below 0 and returns the
// state to 0.
void HideLetterbox() {
    g_FadeWork.letterboxState = 3;
    g_FadeWork.letterboxSpeed = -LETTERBOX_SPEED;
}

void UpdateLetterbox() {
    UpdateLetterbox(g_FrameTimer.m_fStepTime);
}

void UpdateLetterbox(float ms) {
    SFadeWork& f = g_FadeWork;
    if (f.letterboxState == 1) {
        f.letterboxAlpha += f.letterboxSpeed * ms;
        // The limits matter to DrawLetterbox, which keeps the low eight bits: 256 would turn into
        // 0 and make the bars vanish for a frame.
        if (f.letterboxAlpha >= 255) f.letterboxAlpha = 255, f.letterboxState = 2;
    } else if (f.letterboxState == 3) {
        f.letterboxAlpha += f.letterboxSpeed * ms;
        if (f.letterboxAlpha <= 0) f.letterboxAlpha = 0, f.letterboxState = 0;
    }
}

void DrawLetterbox() {
    if (g_FadeWork.letterboxState == 0 || !g_pD3DDevice) return;
    const DWORD c = (DWORD)((int)g_FadeWork.letterboxAlpha & 0xFF) << 24;
    const int w = g_nScreenWidth, h = g_nScreenHeight;
    g_TextureMngr.SetTexture(0, nullptr);
    // Multiplying before dividing keeps whole-number precision, as 40 / 480 alone would be 0. A
    // height of 720 gives bars from 0 to 60 and from 660 to 720.
    DrawQuad2D(0, 0, (float)w, (float)(h * 40 / 480), 0, 0, 0, 0, c, 0);
    DrawQuad2D(0, (float)(h * 440 / 480), (float)w, (float)h, 0, 0, 0, 0, c, 0);
}
