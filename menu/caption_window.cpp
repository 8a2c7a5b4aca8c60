/*
 * Runs three small windows built on CWindow: a one-line caption, a money panel and a 640 x 480
 * picture. Each Open sets the geometry, registers the window with AddWindow and then calls the
 * base class's Open; later calls work from m_wFlags and the fade level. The two text windows
 * redraw their surface when it is dirty, while the picture is drawn straight from the shared work
 * texture. ShowPicture drives the picture window in its own loop until a button is pressed.
 */
#include "menu/caption_window.h"
#include "core/chip_pool.h"
#include "core/frame_timer.h"
#include "core/game_state.h"
#include "core/input.h"
#include "menu/menu_common.h"
#include "render/device_mngr.h"
#include "render/device_objects.h"
#include "render/render_mode.h"
#include "render/state_cache.h"
#include "render/texture_cache.h"
#include "ui/menu_loop.h"
#include <cstdio>
#include <cstring>

CCaptionWindow g_CaptionWindow;
CPictureWindow g_PictureWindow;

// ---- caption ----

void CCaptionWindow::Open(const char* text) {
    std::snprintf(m_szText, sizeof m_szText, "%s", text ? text : "");
    SetFontSize(1);
    const int width = (int)std::strlen(m_szText);
    // An empty or null text still gets a width of one character, so the window never has a
    // zero-sized surface.
    SetGeometry(0, 16, width > 0 ? width : 1, 1);
    m_fX = (float)(320 - m_nWidth / 2);
    AddWindow(this, 0, 0);
    CWindow::Open(false, false);
    m_wFlags |= CWND_DIRTY;
}

void CCaptionWindow::UpdateFade() {
    const float t = (float)g_FrameTimer.m_dwLastElapsed;
    if (m_wFlags & CWND_CLOSED) return;
    // Closing is tested before opening, so a caption closed while still rising falls from the
    // level it had reached.
    if (m_wFlags & CWND_CLOSING) {
        m_fFadeLevel -= t * m_fFadeSpeed;
        if (m_fFadeLevel <= 0.0f) {
            m_fFadeLevel = 0.0f;
            m_wFlags = WORD((m_wFlags & ~(CWND_OPENING | CWND_OPEN)) | CWND_CLOSED);
        }
    } else if (m_wFlags & CWND_OPENING) {
        m_fFadeLevel += t * m_fFadeSpeed;
        if (m_fFadeLevel >= 255.0f) {
            m_fFadeLevel = 255.0f;
            m_wFlags |= CWND_OPEN;
        }
    }
    m_fFadeFraction = 1.0f; // drawn at full size throughout
    // The level goes into the alpha byte alone; the limits of 0 and 255 above keep it from
    // spilling out of that byte.
    m_dwColor = (m_dwColor & 0x00FFFFFF) | ((DWORD)(int)m_fFadeLevel << 24);
}

void CCaptionWindow::DrawContents() {
    if (!(m_wFlags & CWND_DIRTY)) return;
    LockSurface();
    ClearSurface();
    DrawLine(0, 0, m_szText, 0);
}

// ---- money ----

void CMoneyWindow::Open(int x, int y, int mode) {
    // A call on a panel that is already open changes nothing, not even its position or mode; one
    // that is closing may be opened again.
    if ((m_wFlags & (CWND_OPENING | CWND_OPEN)) && !(m_wFlags & CWND_CLOSING)) return;
    m_wMode = (WORD)mode;
    SetFontSize(1);
    if (mode == 1)
        SetGeometry(x, y, 12, 2);
    else
        SetGeometry(x, y, 16, 4);
    m_awLastTime[0] = m_awLastTime[1] = m_awLastTime[2] = MONEY_REDRAW;
    AddWindow(this, 0, 0);
    CWindow::Open(false, false);
    m_wFlags |= CWND_DIRTY;
}

void CMoneyWindow::DrawContents() {
    WORD h, m, s;
    SplitPlayTime(g_FrameTimer.m_dwPlayTime, &h, &m, &s);
    // The amounts are not compared, so a change of money or medals shows at the next change of the
    // time or when the window is marked dirty.
    const bool changed = h != m_awLastTime[0] || m != m_awLastTime[1] || s != m_awLastTime[2];
    if (!changed && !(m_wFlags & CWND_DIRTY)) return;
    m_awLastTime[0] = h, m_awLastTime[1] = m, m_awLastTime[2] = s;
    ++m_nRedraws;
    LockSurface();
    ClearSurface();
    char text[32];
    const SGameState& gs = g_GameState;
    std::snprintf(text, sizeof text, "%10d", (int)gs.dwMoney);
    if (m_wMode == 1) {
        DrawText(0, 0, "    Mira  ", 10, 0);
        DrawText(0, 14, text, 0, 0);
        return;
    }
    DrawText(0, 0, "     Mira  ", 10, 0);
    DrawText(0, 14, text, 0, 0);
    if (m_wMode == 2) {
        DrawText(0, 28, "    Medal  ", 10, 0);
        std::snprintf(text, sizeof text, "%10d", (int)gs.dwMedals);
    } else {
        DrawText(0, 28, "   PlayTime", 10, 0);
        std::snprintf(text, sizeof text, "%3d:%2d:%2d", h, m, s);
    }
    DrawText(0, 42, text, 0, 0);
}

// ---- picture ----

void CPictureWindow::Open(int x, int y, float fadeSpeed, DWORD picture) {
    SetGeometry(x, y, 1, 1);
    m_fFadeSpeed = fadeSpeed;
    AddWindow(this, 0, 0);
    CWindow::Open(false, false);
    // Reset on each Open, so a caller that wants the fade through black has to set it afterwards.
    m_bDarkFade = 0;
    m_dwPicture = picture;
    m_bLoaded = LoadVisual(picture, nullptr);
}

bool CPictureWindow::CreateSurface() {
    if (m_dwPicture) m_bLoaded = LoadVisual(m_dwPicture, nullptr);
    return CWindow::CreateSurface();
}

void CPictureWindow::Draw() {
    if (!g_pD3DDevice || !m_bLoaded) return;
    const int level = (int)m_fFadeLevel;
    // At level 128 the dark fade gives the opaque grey 0xFF808080, which darkens the picture, and
    // the normal fade gives 0x80FFFFFF, which makes it half transparent.
    const DWORD colour = m_bDarkFade
                             ? 0xFF000000u | (DWORD)level << 16 | (DWORD)level << 8 | (DWORD)level
                             : (DWORD)level << 24 | 0xFFFFFF;
    SetRenderMode(RENDER_MODE_NOZTEST | RENDER_MODE_NOZWRITE | RENDER_MODE_NOCULL, false);
    SetStageModulateCached(0);
    g_TextureMngr.SetTexture(0, g_pWorkTexture[WORK_TEXTURE_VISUAL]);
    // The texture coordinates cut 640 x 480 out of a 1024 x 512 texture: 640 / 1024 = 0.625 and
    // 480 / 512 = 0.9375.
    DrawQuad2D(m_fX, m_fY, m_fX + 640, m_fY + 480, 0.0f, 0.0f, 0.625f, 0.9375f, colour, 0);
    g_TextureMngr.SetTexture(0, nullptr);
}

void CloseWindowFade(CWindow* window, float fadeSpeed) {
    if (!window) return;
    window->m_fFadeSpeed = fadeSpeed;
    window->Close();
}

void ShowPicture(DWORD picture, int x, int y) {
    CPictureWindow& w = g_PictureWindow;
    w.m_pfnBackground = MenuBackground;
    w.Open(x, y, 0.8f, picture);
    for (;;) {
        // A pass that returns false is skipped whole, with neither a button test nor a draw.
        if (!MenuLoopPass()) continue;
        if (g_dwButtonTrig & (BTN_MASK_DECIDE | BTN_MASK_CANCEL)) break;
        DrawMenuScreen(&w);
    }
    CloseWindowFade(&w, 0.8f);
}
