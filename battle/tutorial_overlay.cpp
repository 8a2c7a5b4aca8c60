/*
 * Draws the two pointing aids of the help pages: a sprite that bounces into view and a window that
 * makes a screen area pulse. The pointer is driven by byState, which ShowTutorialPointer starts,
 * UpdateTutorialPointer advances and the tutorial phase polls until it is 0 again. The frame
 * window captures the screen in DrawFrame, then DrawContents lays that picture over the same place
 * with a swelling grey added, so the two have to run in that order.
 */
#include "battle/tutorial_overlay.h"

#include "core/frame_timer.h"
#include "render/device_objects.h"
#include "render/render_mode.h"
#include "render/state_cache.h"
#include "render/texture_cache.h"
#include "ui/capture.h"
#include <cmath>

STutorialPointer g_TutorialPointer;
CTutorialFrameWindow g_TutorialFrame;

namespace {
constexpr float kPi = 3.14159265358979f;
} // namespace

void ShowTutorialPointer(int x, int y) {
    STutorialPointer& p = g_TutorialPointer;
    // A call while the pointer is up is ignored; it neither moves nor restarts it.
    if (p.byState != 0) return;
    p.byState = 1;
    p.sprite.Clear();
    p.sprite.Init(-48, -64, 48, 0, 0.625f, 0.125f, 1.125f, 0.375f, 0xFFFFFFFF, 0);
    p.sprite.SetPos(static_cast<float>(x), static_cast<float>(y), 0, false);
    // The height is set to zero at once, and the timed call after it stretches the sprite to 1.5
    // in 100 ms.
    p.sprite.m_Sprite.SetScale(1.0f, 0.0f);
    p.sprite.SetScale(1.0f, 1.5f, 100.0f);
    p.sprite.m_wState |= ANIM_SHOWN;
}

void UpdateTutorialPointer(float stepMs) {
    STutorialPointer& p = g_TutorialPointer;
    if (p.byState == 0) return;
    // byState names the scale move now running, and the next one starts when it ends. The moves
    // last 100, 200, 200 and 300 ms, so the pointer is gone after about 800 ms.
    if (!p.sprite.IsAnimating(1)) {
        switch (p.byState) {
        case 1:
            p.sprite.SetScale(1.0f, 0.8f, 200.0f);
            p.byState = 2;
            break;
        case 2:
            p.sprite.SetScale(1.0f, 1.1f, 200.0f);
            p.byState = 3;
            break;
        case 3:
            p.sprite.SetScale(1.0f, 1.0f, 300.0f);
            p.byState = 4;
            break;
        default:
            p.byState = 0;
            return;
        }
    }
    p.sprite.Update(stepMs);
}

void DrawTutorialPointer() {
    if (g_TutorialPointer.byState == 0) return;
    g_TextureMngr.SetTexture(0, g_pWorkTexture[WORK_TEXTURE_SYSTEM]);
    SetRenderMode(RENDER_MODE_ALPHA | RENDER_MODE_NOZTEST | RENDER_MODE_NOZWRITE, false);
    SetVertexShaderCached(FVF_SCREEN_VERTEX);
    g_TutorialPointer.sprite.Draw();
}

bool IsTutorialPointerShown() {
    return g_TutorialPointer.byState != 0;
}

void HideTutorialPointer() {
    g_TutorialPointer.byState = 0;
}

// One swing takes 1440 ms (360 degrees at 4 ms each). The value is 64 at time 0, about 128 at 360
// ms and 0 at 1080 ms, so it always fits a byte.
BYTE CTutorialFrameWindow::PulseGrey(DWORD timeMs) {
    const float deg = static_cast<float>((timeMs / 4) % 360);
    return static_cast<BYTE>((std::sin(deg * kPi / 180.0f) + 1.0f) * 64.0f);
}

void CTutorialFrameWindow::Close() {
    if (!(m_wFlags & (CWND_OPENING | CWND_OPEN))) return;
    m_nCursor = -1;
    m_wFlags = static_cast<WORD>((m_wFlags & ~CWND_REOPEN) | CWND_CLOSING);
}

void CTutorialFrameWindow::DrawFrame() {
    CaptureScreen(false); // the marked area as it is drawn now
}

void CTutorialFrameWindow::DrawContents() {
    if (!g_CaptureWork.pTexture || g_CaptureWork.nWidth <= 0 || g_CaptureWork.nHeight <= 0) return;
    // The area is converted to pixels because the capture is measured in them; dividing by its
    // size below gives the texture coordinates.
    const float x0 = VirtualToPixelX(static_cast<float>(m_nSource[0]));
    const float y0 = VirtualToPixelY(static_cast<float>(m_nSource[1]));
    const float x1 = VirtualToPixelX(static_cast<float>(m_nSource[0] + m_nSource[2]));
    const float y1 = VirtualToPixelY(static_cast<float>(m_nSource[1] + m_nSource[3]));
    const float tw = g_CaptureWork.nWidth, th = g_CaptureWork.nHeight;
    float level = m_fFadeLevel;
    // A level of 1.2 would make an alpha of 306, whose top bit is lost in the shift by 24, so it
    // is limited first.
    level = level < 0 ? 0 : level > 1 ? 1 : level;
    const DWORD alpha = static_cast<DWORD>(level * 255.0f);
    const DWORD g = PulseGrey(g_FrameTimer.m_dwPlayTime);
    SetRenderMode(RENDER_MODE_ALPHA | RENDER_MODE_NOZTEST | RENDER_MODE_NOZWRITE, false);
    SetVertexShaderCached(FVF_SCREEN_VERTEX);
    BindCaptureTexture();
    // With specular on, the device would add the specular colour again after the stage has already
    // added it.
    SetRenderStateCached(D3DRS_SPECULARENABLE, FALSE); // the stage adds the grey, once
    SetTextureStageStateCached(0, D3DTSS_COLOROP, D3DTOP_ADD);
    SetTextureStageStateCached(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    SetTextureStageStateCached(0, D3DTSS_COLORARG2, D3DTA_SPECULAR);
    // The white diffuse colour only carries the fade alpha; the grey travels in the specular
    // colour.
    DrawQuad2D(VirtualToPixelX(static_cast<float>(m_nRect[0])),
               VirtualToPixelY(static_cast<float>(m_nRect[1])),
               VirtualToPixelX(static_cast<float>(m_nRect[0] + m_nRect[2])),
               VirtualToPixelY(static_cast<float>(m_nRect[1] + m_nRect[3])), x0 / tw, y0 / th,
               x1 / tw, y1 / th, alpha << 24 | 0xFFFFFF, 0xFF000000u | g << 16 | g << 8 | g);
    // The stage goes back to texture times diffuse, so later quads are not drawn with the additive
    // setting.
    SetTextureStageStateCached(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    SetTextureStageStateCached(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    UnbindCaptureTexture();
}

void OpenTutorialFrame(int x, int y, int width, int height) {
    CTutorialFrameWindow& w = g_TutorialFrame;
    w.SetFontSize(1);
    // The qualified calls run the base window's code even where a derived class overrides it. The
    // size of 1 by 1 is only a start and is replaced on the next line.
    w.CWindow::SetGeometry(x, y, 1, 1);
    w.m_nWidth = width, w.m_nHeight = height;
    w.m_fFadeSpeed = 1.0f;
    AddWindow(&w, 1, 0);
    w.CWindow::Open(false, false);
    w.m_nCursor = -1;
    w.m_wFlags |= CWND_NOGREY | CWND_NOCURSOR;
    // Source and destination are the same rectangle, so the captured picture covers its own origin
    // exactly and only the pulse is seen.
    w.m_nRect[0] = w.m_nSource[0] = x;
    w.m_nRect[1] = w.m_nSource[1] = y;
    w.m_nRect[2] = w.m_nSource[2] = width;
    w.m_nRect[3] = w.m_nSource[3] = height;
    w.CreateSurface();
}
