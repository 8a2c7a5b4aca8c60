/*
 * Runs a casino table as a full-screen loop and supplies what tables share: medals, a count-up,
 * sprites and digits, a button group, a bet window and messages. RunCasinoScreen calls the game's
 * functions between two fades and publishes the frame's buttons in globals. CCasinoButtonGroup
 * goes through Setup, Open, Update and Input to a choice left in m_nChosen, while CQuantityWindow
 * leaves the bet in m_nValue. Table sprites pass through CasinoDrawSprite, which can also record
 * them in g_CasinoDrawLog under the id last given to SetCasinoTexture.
 */
#include "minigame/casino.h"
#include "core/debug_log.h"
#include "core/field_services.h"
#include "core/frame_timer.h"
#include "core/game_state.h"
#include "core/globals.h"
#include "core/input.h"
#include "core/inventory.h"
#include "core/main_loop.h"
#include "core/mouse_cursor.h"
#include "core/sound_effect.h"
#include "core/system.h"
#include "platform/win32.h"
#include "render/device_mngr.h"
#include "render/render_mode.h"
#include "render/screenshot.h"
#include "render/state_cache.h"
#include "render/texture_cache.h"
#include "ui/menu_loop.h"
#include "ui/message_window.h"
#include "ui/pending.h"
#include "ui/screen_fade.h"
#include "ui/window_surface.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

SCasinoDrawLog g_CasinoDrawLog;
CQuantityWindow g_QuantityWindow;

namespace {
// Only labels the entries of the draw log; it plays no part in choosing the texture, so it is kept
// up to date even without a device.
int s_nTextureId = 0;
constexpr float FRAME_INPUT_MS = 33.333332f;
} // namespace

// ---- medals

int ClampMedalValue(long long v) {
    return (int)std::clamp<long long>(v, 0, CASINO_MEDAL_MAX);
}

DWORD CasinoMedals() {
    return g_GameState.dwMedals;
}

void CasinoAddMedals(int amount) {
    // The sum is made in 64 bits, so it cannot wrap before the clamp: 30 medals and an amount of
    // -50 give -20, which is stored as 0 and not as a huge unsigned number.
    g_GameState.dwMedals = (DWORD)ClampMedalValue((long long)g_GameState.dwMedals + amount);
}

// ---- count-up

bool CasinoCountUp(int* target, int* remainder, float stepMs) {
    if (*remainder == 0 || stepMs <= 0.0f) return false;
    // The step is 0.15 per millisecond but at least 1, or very short frames would stall the count.
    // At 30 ms it is 4, so a remainder of 10 goes to 6, to 2 and then to 0.
    int s = std::max(1, (int)(stepMs * 0.15f));
    const int mag = *remainder < 0 ? -*remainder : *remainder;
    bool moved = false;
    if (mag > s) {
        const int d = *remainder < 0 ? -s : s;
        *target += d;
        *remainder -= d;
        moved = true;
    } else {
        *target += *remainder;
        *remainder = 0;
    }
    *target = ClampMedalValue(*target);
    // False also on the call that finishes the count, because only the partial steps set moved.
    return moved;
}

// ---- directions

int CasinoDirectionCode(DWORD p) {
    const bool up = p & BTN_UP, down = p & BTN_DOWN, right = p & BTN_RIGHT, left = p & BTN_LEFT;
    // Opposite keys cancel out, and up or down goes before left or right: up with right gives 2,
    // up with down and right gives 4. The code 8 stands for no direction.
    if (up != down) return up ? 2 : 6;
    if (right != left) return right ? 4 : 0;
    return 8;
}

// Left and down step back, right and up step forward; CardDirectionMove differs in that up steps
// back and down forward.
int SlotDirectionMove(int code) {
    switch (code) {
    case 0:
        return -1;
    case 2:
        return 1;
    case 4:
        return 1;
    case 6:
        return -1;
    default:
        return 0;
    }
}

int CardDirectionMove(int code) {
    switch (code) {
    case 0:
        return -1;
    case 2:
        return -1;
    case 4:
        return 1;
    case 6:
        return 1;
    default:
        return 0;
    }
}

// ---- drawing

IDirect3DTexture8* LoadCasinoTexture(const char* name) {
    if (!g_pD3DDevice) return nullptr;
    char member[32];
    std::snprintf(member, sizeof member, "%s._DS", name);
    IDirect3DTexture8* tex = nullptr;
    if (FAILED(g_TextureMngr.LoadTextureArchive(1, member, &tex, CASINO_ARCHIVE, CASINO_COLOR_KEY)))
        DebugLogPrintf("Casino: texture %s not loaded\n", member);
    return tex;
}

void ReleaseCasinoTexture(IDirect3DTexture8** tex) {
    if (*tex) g_TextureMngr.ReleaseTexture(tex);
    *tex = nullptr;
}

void SetCasinoTexture(IDirect3DTexture8* tex, int id) {
    s_nTextureId = id;
    if (g_pD3DDevice) g_TextureMngr.SetTexture(0, tex);
}

void CasinoDrawSprite(const CSprite2D& s) {
    // Recorded before the device test, so a run without a device logs its draws too. The logged
    // size has the scale in it, but not the rotation.
    if (g_CasinoDrawLog.record) {
        SCasinoDraw d;
        d.texture = s_nTextureId;
        d.x = s.m_x, d.y = s.m_y;
        d.w = float(s.m_nRight - s.m_nLeft) * s.m_fScaleX;
        d.h = float(s.m_nBottom - s.m_nTop) * s.m_fScaleY;
        d.angle = s.m_fAngle;
        d.u0 = s.m_fU0, d.v0 = s.m_fV0, d.u1 = s.m_fU1, d.v1 = s.m_fV1;
        d.colour = s.m_dwDiffuse;
        g_CasinoDrawLog.items.push_back(d);
    }
    if (g_pD3DDevice) s.Draw();
}

void CasinoDrawCell(float x, float y, float w, float h, int u, int v, int uw, int vh, int texW,
                    int texH, DWORD colour, float angle, float scaleX, float scaleY) {
    CSprite2D s;
    const float fw = float(texW), fh = float(texH);
    const int iw = int(w), ih = int(h);
    // The cell is centred on (x, y). Taking the right edge as iw - iw / 2 keeps odd sizes whole: a
    // width of 15 runs from -7 to 8.
    s.Init(int16_t(-iw / 2), int16_t(-ih / 2), int16_t(iw - iw / 2), int16_t(ih - ih / 2),
           float(u) / fw, float(v) / fh, float(u + uw) / fw, float(v + vh) / fh, colour, 0);
    s.SetPos(int16_t(std::lround(x)), int16_t(std::lround(y)));
    s.SetAngle(angle);
    s.SetScale(scaleX, scaleY);
    CasinoDrawSprite(s);
}

int DigitGlyph(char c, int* width) {
    static const int U[10] = {0, 17, 34, 51, 68, 85, 102, 119, 136, 153};
    static const int W[10] = {17, 16, 16, 17, 17, 17, 17, 18, 16, 17};
    int u = -1, w = 0;
    if (c >= '0' && c <= '9')
        u = U[c - '0'], w = W[c - '0'];
    else if (c == 'x')
        u = 170, w = 13;
    else if (c == '+')
        u = 185, w = 13;
    else if (c == '-')
        u = 196, w = 13;
    else if (c == '(')
        u = 209, w = 13;
    else if (c == ')')
        u = 221, w = 12;
    if (width) *width = w;
    return u;
}

void DrawDigitString(float x, float y, float opacity, const float* scales, const char* text,
                     IDirect3DTexture8* tex) {
    if (!text) return;
    SetCasinoTexture(tex, 3);
    const DWORD a = (DWORD)std::lround(std::clamp(opacity, 0.0f, 1.0f) * 255.0f);
    for (int i = 0; text[i]; ++i) {
        int w = 0;
        const int u = DigitGlyph(text[i], &w);
        // A character without a glyph still uses up its index, so it leaves a gap of 20 pixels and
        // the scales stay matched to the text.
        if (u < 0) continue;
        const float sc = scales ? scales[i] : 1.0f;
        // The shift keeps the foot of the glyphs steady: at scale 2 the half height grows from 13
        // to 26 while the centre rises by 13.
        CasinoDrawCell(x + 20.0f * float(i), y - (sc - 1.0f) * 13.0f, float(w), 26.0f, u, 138, w,
                       26, 256, 256, a << 24 | 0xFFFFFF, 0.0f, sc, sc);
    }
}

// ---- button group

void CCasinoButtonGroup::Setup(int count) {
    m_nCount = std::clamp(count, 0, 8);
    // This drops CGRP_CANCEL too, so that flag has to be set after Setup; Open, Close and Update
    // carry it over.
    m_wFlags = CGRP_HIDDEN;
    m_nChosen = CASINO_CHOSEN_NONE;
    m_nCursor = m_nPrevCursor = -1;
    m_fSlide = 0.0f;
    for (int i = 0; i < m_nCount; ++i) {
        SCasinoButton& b = m_aButton[i];
        b.id = (WORD)i;
        b.flags = 0;
        b.anim = 0;
        b.pulse = 1.0f;
        b.timer = 0.0f;
        // The sprite is built from w, h and the rest position, which must be filled in before
        // Setup runs.
        b.sprite.Init(int16_t(-b.w / 2), int16_t(-b.h / 2), int16_t(b.w - b.w / 2),
                      int16_t(b.h - b.h / 2), 0, 0, 0, 0, 0xFFFFFFFF, 0);
        b.sprite.SetPos(int16_t(b.restX), int16_t(b.restY));
    }
}

// Starts the arrival; Input accepts nothing until Update has ended it. In a sliding group the
// buttons also come up disabled, and neither Open nor Update lifts that, so Enable has to be
// called for the usable ones.
void CCasinoButtonGroup::Open() {
    m_wFlags = CGRP_SLIDE_IN | (m_wFlags & CGRP_CANCEL);
    m_fSlide = 0.0f;
    m_nChosen = CASINO_CHOSEN_NONE;
    for (int i = 0; i < m_nCount; ++i) {
        SCasinoButton& b = m_aButton[i];
        b.sprite.SetScale(1.0f, 1.0f);
        b.anim = 1;
        b.flags = CBTN_SHOWN | (Slides() ? CBTN_DISABLED : 0);
    }
    // Moves the buttons to their starting point at once, or a frame drawn before the next Update
    // would show them where they were left.
    if (Slides()) PlaceSliding(0.0f, true);
}

// The new flags lack CGRP_ACTIVE, so Input refuses everything from here on, while the buttons stay
// visible until Update has finished the slide out.
void CCasinoButtonGroup::Close() {
    m_fSlide = 0.0f;
    m_wFlags = CGRP_SLIDE_OUT | (m_wFlags & CGRP_CANCEL);
}

void CCasinoButtonGroup::PlaceSliding(float a, bool in) {
    for (int i = 0; i < m_nCount; ++i) {
        SCasinoButton& b = m_aButton[i];
        // With a rest x of 300 the buttons arrive from 500 and leave towards 500; halfway, at a =
        // 0.5, both directions give 400.
        const float x = in ? float(b.restX) + 200.0f - 200.0f * a : float(b.restX) + 200.0f * a;
        b.sprite.SetPos(int16_t(x), int16_t(b.restY));
    }
}

void CCasinoButtonGroup::SetCursor(int index, bool warp) {
    // The same index again does nothing, so the sound and the pulse do not restart; Update first
    // sets m_nCursor to -1 when it needs button 0 highlighted afresh.
    if (index == m_nCursor) return;
    if (m_nCursor >= 0 && m_nCursor < m_nCount) {
        SCasinoButton& o = m_aButton[m_nCursor];
        // Only a highlighted button goes back to idle; one in another state, such as 5, which
        // Update uses to remove it, keeps that state.
        if (o.anim == 3) o.anim = 2;
        o.pulse = 1.0f;
        o.sprite.SetScale(1.0f, 1.0f);
    }
    m_nPrevCursor = m_nCursor;
    m_nCursor = index;
    if (index >= 0 && index < m_nCount) {
        SCasinoButton& n = m_aButton[index];
        n.anim = 3, n.timer = 0.0f, n.pulse = 1.0f;
        if (m_bHighlightSound) SoundEffectPlay(4, 1, 0, 0, 0);
        if (warp) {
            MoveCursorTo(VirtualToScreenX(n.sprite.m_x), VirtualToScreenY(n.sprite.m_y));
            // Noting the new position keeps Input from taking this jump for a movement of the
            // mouse.
            m_ptPointer = GetLastCursorPos();
        }
    }
}

void CCasinoButtonGroup::Enable(int i, bool on) {
    if (i < 0 || i >= m_nCount) return;
    if (on)
        m_aButton[i].flags &= WORD(~CBTN_DISABLED);
    else
        m_aButton[i].flags |= CBTN_DISABLED;
}

void CCasinoButtonGroup::Update(float stepMs) {
    m_fSlide += stepMs;
    // The passage takes 250 ms, since 250 * 0.004 = 1; a group that does not slide waits just as
    // long before it becomes active.
    const float a = std::min(m_fSlide * 0.004f, 1.0f);
    if ((m_wFlags & CGRP_SLIDE_IN) && !(m_wFlags & CGRP_ACTIVE)) {
        if (Slides()) PlaceSliding(a, true);
        if (a >= 1.0f) {
            m_wFlags = CGRP_ACTIVE | (m_wFlags & CGRP_CANCEL);
            for (int i = 0; i < m_nCount; ++i)
                if (m_aButton[i].anim == 1)
                    m_aButton[i].anim = 2, m_aButton[i].flags |= CBTN_SELECTABLE;
            m_nCursor = -1;
            SetCursor(0, true);
            // In a sliding group m_nChosen can therefore name a button before a key was pressed;
            // m_bPicked is what marks a pick made in Input.
            if (Slides()) m_nChosen = ChosenAfterSlideIn();
        }
    } else if (m_wFlags & CGRP_SLIDE_OUT) {
        if (Slides()) PlaceSliding(a, false);
        if (a >= 1.0f) {
            m_wFlags = CGRP_HIDDEN | (m_wFlags & CGRP_CANCEL);
            for (int i = 0; i < m_nCount; ++i)
                m_aButton[i].flags &= WORD(~CBTN_SHOWN);
        }
    }
    if (!(m_wFlags & CGRP_ACTIVE)) return;
    SetCursorShape(25);
    for (int i = 0; i < m_nCount; ++i) {
        SCasinoButton& b = m_aButton[i];
        b.timer += stepMs;
        switch (b.anim) {
        case 1:
            b.anim = 2;
            b.flags |= CBTN_SELECTABLE;
            break;
        case 3:
            b.pulse = 1.0f + 0.05f * std::sin(b.timer * 0.01f);
            b.sprite.SetScale(b.pulse, b.pulse);
            SetCursorShape(24);
            break;
        case 5:
            b.sprite.SetScale(0.0f, 0.0f);
            b.anim = 0;
            b.flags = 0;
            break;
        default:
            break;
        }
    }
}

bool CCasinoButtonGroup::Input(DWORD pulses) {
    // m_bPicked speaks for this call alone, while m_nChosen keeps its value until something else
    // sets it.
    m_bPicked = false;
    if (!(m_wFlags & CGRP_ACTIVE) || (m_wFlags & (CGRP_SLIDE_IN | CGRP_SLIDE_OUT))) return false;
    const int move = MoveByDirection(CasinoDirectionCode(pulses));
    if (move != 0 && m_nCount > 0) {
        int c = m_nCursor < 0 ? 0 : m_nCursor;
        // Passes over buttons that cannot be picked. The limit of m_nCount steps ends the search
        // when none of them can.
        for (int n = 0; n < m_nCount; ++n) {
            c = StepFrom(c, move);
            const WORD f = m_aButton[c].flags;
            if (!(f & CBTN_DISABLED) && (f & CBTN_SELECTABLE)) break;
        }
        SetCursor(c, true);
    } else if (GetLastCursorPos().x != m_ptPointer.x || GetLastCursorPos().y != m_ptPointer.y) {
        // the mouse moved: the button under it takes the cursor
        const POINT pt = GetLastCursorPos();
        // Remembered so that a mouse at rest does not take the cursor back after the keys have
        // moved it.
        m_ptPointer = pt;
        for (int i = 0; i < m_nCount; ++i)
            if ((m_aButton[i].flags & CBTN_SHOWN) &&
                m_aButton[i].sprite.HitTest(int16_t(pt.x), int16_t(pt.y))) {
                SetCursor(i, false);
                break;
            }
    }
    if (IsDecidePressed(pulses) && m_nCursor >= 0 && m_nCursor < m_nCount) {
        const WORD f = m_aButton[m_nCursor].flags;
        if (!(f & CBTN_DISABLED) && (f & CBTN_SELECTABLE)) m_nChosen = m_nCursor, m_bPicked = true;
        // A press on a disabled button is also reported as handled, but leaves m_nChosen and
        // m_bPicked alone.
        return true;
    }
    if ((m_wFlags & CGRP_CANCEL) && IsCancelPressed(pulses)) {
        m_nChosen = CASINO_CHOSEN_CANCEL;
        m_bPicked = true;
        return true;
    }
    return false;
}

void CCasinoButtonGroup::Draw(IDirect3DTexture8* tex, int texId, int texW, int texH) const {
    SetCasinoTexture(tex, texId);
    for (int i = 0; i < m_nCount; ++i) {
        const SCasinoButton& b = m_aButton[i];
        if (!(b.flags & CBTN_SHOWN)) continue;
        // Works on a copy: the texture cell and the grey depend on the button's state at this
        // moment, and the stored sprite is left as Setup made it.
        CSprite2D s = b.sprite;
        const int u = b.u + (b.anim == 3 ? b.hiU : 0);
        s.SetUV(float(u) / float(texW), float(b.v) / float(texH), float(u + b.w) / float(texW),
                float(b.v + b.h) / float(texH));
        s.m_dwDiffuse = (b.flags & CBTN_DISABLED) ? CASINO_GREY : 0xFFFFFFFF;
        CasinoDrawSprite(s);
    }
}

// ---- bet window

CQuantityWindow::CQuantityWindow() {
    m_nRemembered = 1;
}

// Turns a screen point into pixels of the text surface. The 16 and 8 are the offset at which Draw
// blits that surface, so the two must change together.
void CQuantityWindow::ToClient(POINT pt, int* px, int* py) const {
    *px = ScreenToVirtualX(pt.x) - (int)m_fX - 16;
    *py = ScreenToVirtualY(pt.y) - (int)m_fY - 8;
}

namespace {
char s_szOkItem[] = "  OK  ";
char* s_apOkItem[1] = {s_szOkItem};
} // namespace

int CQuantityWindow::Open(int x, int y, int shownDigits, int minimum, int maximum,
                          int defaultValue) {
    SetFontSize(2);
    m_nValueWidth = std::clamp(shownDigits, 1, 6);
    // The order matters: the maximum is made non-negative first and the minimum then held within
    // it, so the clamp of m_nValue gets a valid range. A default of -1 means the maximum.
    m_nMaximum = std::max(maximum, 0);
    m_nMinimum = std::clamp(minimum, 0, m_nMaximum);
    m_nDefault = defaultValue == -1 ? m_nMaximum : defaultValue;
    m_nValue = std::clamp(m_nDefault, m_nMinimum, m_nMaximum);
    m_nSelected = 0;
    m_pfnCursorChange = nullptr;
    m_nDigits = 1;
    for (int v = m_nMaximum; v >= 10; v /= 10)
        ++m_nDigits;
    m_nTopMargin = 16;
    SWindowLayout l{x, y, 1, m_nValueWidth + 13, 1, -1, 0, 0, s_apOkItem, nullptr};
    SetLayout(&l);
    m_nCursor = -1;
    // Written after SetLayout, so these sizes stand whatever the layout worked out; 246 and 232
    // are the text area plus 16 and 32 pixels of border.
    m_nTextWidth = 230;
    m_nTextHeight = 200;
    m_nWidth = 246;
    m_nHeight = 232;
    m_wFlags |= CWND_DIRTY;
    AddWindow(this, 1, 0);
    CWindow::Open(false, false);
    // The remembered bet replaces the default if the medals cover it. With limits of 1 to 100 and
    // 50 remembered, 80 medals start at 50, while 30 medals keep the default and set the memory
    // back to 1.
    if (m_nRemembered > (int)CasinoMedals())
        m_nRemembered = 1;
    else
        m_nValue = std::clamp(m_nRemembered, m_nMinimum, m_nMaximum);
    return m_nWidth;
}

void CQuantityWindow::Draw() {
    DrawFrame();
    CreateTextSurface();
    // DrawContents leaves the surface locked so that the arrows can go into it, and UnlockSurface
    // closes it before the blit. The icon and the bar are drawn after the blit and so lie above
    // the text.
    DrawContents();
    DrawQuantityArrows();
    UnlockSurface();
    BlitContents(m_fX + 16, m_fY + 8);
    DrawCursorIcon();
    DrawCursorBar();
}

// The skin's nine pieces around the whole window (246 x 232), not around the text surface: the
// surface is blitted at (x + 16, y + 8), so the frame is narrower and lower than a plain
// window's.
void CQuantityWindow::DrawFrame() {
    const float xs[4] = {m_fX, m_fX + 16, m_fX + float(m_nWidth) - 16, m_fX + float(m_nWidth)};
    const float ys[4] = {m_fY, m_fY + 16, m_fY + float(m_nHeight) - 16, m_fY + float(m_nHeight)};
    const float f = (m_wFlags & CWND_ANIMATE) ? m_fFadeFraction : 1.0f;
    constexpr float T = 1.0f / 256.0f, U = 48.0f; // frame style 1
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            AnimatedQuad(WTEX_SKIN, WINDOW_SKIN_FRAME, nullptr, xs[c], ys[r], xs[c + 1], ys[r + 1],
                         (U + 16 * c) * T, 16 * r * T, (U + 16 * c + 16) * T, (16 * r + 16) * T,
                         m_dwColor, f);
}

void CQuantityWindow::DrawContents() {
    // DrawQuantityArrows tests the same flag: clearing the surface wipes the arrows as well, so
    // both are redrawn together or not at all.
    if (!(m_wFlags & CWND_DIRTY)) return;
    LockSurface();
    ClearSurface();
    const int medals = (int)CasinoMedals();
    char t[32];
    SetFontSize(3);
    DrawText(75, 0, " BET ", 10, 400);
    SetFontSize(1);
    DrawText(4, 24, "◆━━━━━━━━━━━━━━◆", 10, 400);
    SetFontSize(2);
    DrawText(6, m_nFirstY - 30, "所持メダル", 10, 400);
    std::snprintf(t, sizeof t, "%06d", std::clamp(medals, 0, CASINO_MEDAL_MAX));
    DrawText(m_nValueX + 8, m_nFirstY - 30, t, 0, 400);
    DrawText(6, m_nFirstY + 12, "賭けメダル", 10, 400);
    std::snprintf(t, sizeof t, "%04d", std::clamp(m_nValue, 0, 9999));
    DrawText(m_nValueX + 6, m_nFirstY + 12, t, 0, 400);
    DrawText(6, m_nFirstY + 54, "残りメダル", 10, 400);
    std::snprintf(t, sizeof t, "%06d", std::clamp(medals - m_nValue, 0, CASINO_MEDAL_MAX));
    DrawText(m_nValueX + 8, m_nFirstY + 54, t, 0, 400);
    SetFontSize(1);
    DrawText(4, m_nFirstY + 78, "◆━━━━━━━━━━━━━━◆", 10, 400);
    SetFontSize(2);
    DrawText(m_nOkX + 88, m_nOkY + 12, s_szOkItem, 10, 400);
}

// The arrows' places in client pixels (from the blit point (x + 16, y + 8), the top margin
// included): the selected digit's column, the arrow line beside the value and the rows above
// and below it.
namespace {
struct SQuantityArrows {
    int digitX, leftX, rightX; // left edges of the 16-pixel icons
    int upY, downY, endY;      // top edges
    int lineTop, lineBottom;   // the arrow line's click band (exclusive)
};
SQuantityArrows QuantityArrows(int valueX, int firstY, int shown, int selected, int lineHeight,
                               int topMargin) {
    const int h = lineHeight / 2;
    SQuantityArrows a;
    // Columns are 8 pixels apart and selected counts from the right: with four digits shown, 0
    // gives valueX + 44 and 1 gives valueX + 36.
    a.digitX = valueX + (shown - selected) * 8 + 12;
    a.leftX = valueX + 4;
    a.rightX = valueX + shown * 8 + 28;
    a.upY = firstY + h;
    a.downY = firstY + topMargin + h + lineHeight;
    a.endY = firstY + h + 18;
    a.lineTop = firstY + h + 14;
    a.lineBottom = firstY + h + 38;
    return a;
}
} // namespace

void CQuantityWindow::DrawQuantityArrows() {
    if (!(m_wFlags & CWND_DIRTY)) return;
    const SQuantityArrows a = QuantityArrows(m_nValueX, m_nFirstY, m_nValueWidth, m_nSelected,
                                             m_nLineHeight, m_nTopMargin);
    // DrawSystemIcon counts from below the top margin.
    DrawSystemIcon(a.digitX, a.upY - m_nTopMargin, 48);
    DrawSystemIcon(a.digitX, a.downY - m_nTopMargin, 49);
    DrawSystemIcon(a.leftX, a.endY - m_nTopMargin, 50);
    DrawSystemIcon(a.rightX, a.endY - m_nTopMargin, 51);
}

void CQuantityWindow::DrawCursorBar() {
    const float sx = (float)g_nScreenWidth / 640.0f, sy = (float)g_nScreenHeight / 480.0f;
    const float bx = m_fX + 16, by = m_fY + 8;
    // The highlighted rectangle is the one ItemAtPoint tests, scaled from the 640 x 480 layout to
    // the screen; the two have to agree.
    if (ItemAtPoint(POINT{m_nPointerX, m_nPointerY}) == 0) {
        DrawHighlight((bx + m_nOkX + 88) * sx, (by + m_nOkY + 10) * sy, (bx + m_nOkX + 136) * sx,
                      (by + m_nOkY + 30) * sy);
        return;
    }
    const int area = ClickArea(POINT{m_nPointerX, m_nPointerY});
    if (area < NUMBER_AREA_UP || area > NUMBER_AREA_RIGHT) return;
    const SQuantityArrows a = QuantityArrows(m_nValueX, m_nFirstY, m_nValueWidth, m_nSelected,
                                             m_nLineHeight, m_nTopMargin);
    int x0 = a.digitX, y0 = a.upY;
    if (area == NUMBER_AREA_DOWN) y0 = a.downY;
    if (area == NUMBER_AREA_LEFT) x0 = a.leftX, y0 = a.endY;
    if (area == NUMBER_AREA_RIGHT) x0 = a.rightX, y0 = a.endY;
    DrawHighlight((bx + float(x0)) * sx, (by + float(y0)) * sy, (bx + float(x0 + 16)) * sx,
                  (by + float(y0 + 16)) * sy);
}

// The pointer icon on the selected digit's column between its two arrows, as the shared number
// window places it, moved to the value's column and first line.
void CQuantityWindow::DrawCursorIcon() {
    const SQuantityArrows a = QuantityArrows(m_nValueX, m_nFirstY, m_nValueWidth, m_nSelected,
                                             m_nLineHeight, m_nTopMargin);
    const float x = m_fX + 16 + float(a.digitX);
    const float y = m_fY + 8 + float(a.upY + m_nTopMargin + 2);
    AnimatedQuad(WTEX_SKIN, WINDOW_SKIN_ICONS, nullptr, x, y, x + 16, y + 16, 64 / 256.0f,
                 48 / 256.0f, 80 / 256.0f, 64 / 256.0f, m_dwColor, 1.0f);
}

POINT CQuantityWindow::GetCursorPoint() {
    return POINT{(LONG)m_fX + m_nOkX + 128, (LONG)m_fY + m_nOkY + 44};
}

int CQuantityWindow::ItemAtPoint(POINT pt) {
    int px, py;
    ToClient(pt, &px, &py);
    return px >= m_nOkX + 88 && px <= m_nOkX + 136 && py >= m_nOkY + 10 && py <= m_nOkY + 30 ? 0
                                                                                             : -1;
}

int CQuantityWindow::ClickArea(POINT pt) {
    int px, py;
    ToClient(pt, &px, &py);
    // The bounds below repeat the places from QuantityArrows with 4 pixels to spare around the
    // icons, so both must be changed together. The arrow line is tested first, because the right
    // arrow's area overlaps the column of the rightmost digit.
    const int w = m_nValueWidth, x = m_nValueX, y = m_nFirstY, h = m_nLineHeight / 2;
    if (py > y + h + 14 && py < y + h + 38) {
        if (px < x + 24) return NUMBER_AREA_LEFT;
        if (px > x + w * 8 + 24 && px < x + w * 8 + 48) return NUMBER_AREA_RIGHT;
    }
    const int column = x + (w - m_nSelected) * 8;
    if (px > column + 8 && px < column + 32) {
        if (py < y + h + 16) return NUMBER_AREA_UP;
        const int below = y + h + m_nTopMargin + m_nLineHeight;
        if (py > below && py < below + 20) return NUMBER_AREA_DOWN;
    }
    return px >= 0 && px < m_nTextWidth && py >= 0 && py < m_nTextHeight ? LIST_AREA_TEXT
                                                                         : LIST_AREA_OTHER;
}

int CQuantityWindow::ProcessInput(DWORD pulses, int px, int py) {
    if ((m_wFlags & (CWND_GLIDE | CWND_REOPEN | CWND_INACTIVE)) || !(m_wFlags & CWND_OPEN))
        return LIST_NOTHING;
    // Kept for DrawCursorBar, which highlights the button or arrow under this point.
    m_nPointerX = px;
    m_nPointerY = py;
    if (IsCancelPressed(pulses)) return LIST_CANCEL;
    if (pulses & BTN_MOUSE_DECIDE) {
        if (ItemAtPoint(POINT{px, py}) == 0) return 0;
        // The order has to follow the area codes, as the code minus NUMBER_AREA_UP is the index; a
        // click on an arrow then acts like the matching key.
        static const DWORD kArrowBits[4] = {BTN_UP, BTN_DOWN, BTN_LEFT, BTN_RIGHT};
        const int area = ClickArea(POINT{px, py});
        if (area >= NUMBER_AREA_UP && area <= NUMBER_AREA_RIGHT) {
            MoveByDirection(kArrowBits[area - NUMBER_AREA_UP]);
            m_wFlags |= CWND_DIRTY;
            return LIST_MOVED;
        }
        // A click elsewhere ends here, so it cannot reach the decide test below and confirm the
        // bet.
        return LIST_NOTHING;
    }
    if (IsDecidePressed(pulses)) return 0; // keys and pad: the OK button
    if (MoveByDirection(pulses)) {
        m_wFlags |= CWND_DIRTY;
        return LIST_MOVED;
    }
    return LIST_NOTHING;
}

// ---- screen loop and messages

void CasinoSay(CMessageWindow& m, const char* speaker, const char* text, float x, float y,
               int width, int rows) {
    char buf[1024];
    // text is itself the format, with 2 as its one argument: a %d in it prints 2, and a plain
    // percent sign has to be written as %%. The result is cut at 1023 bytes.
    std::snprintf(buf, sizeof buf, text, 2);
    m.SetSpeakerName(speaker ? speaker : "");
    m.PrintMessage(x, y, width, rows, buf, 20);
}

void CasinoSay(const char* speaker, const char* text, float x, float y, int width, int rows) {
    CasinoSay(g_MessageWindow, speaker, text, x, y, width, rows);
}

void CasinoCloseMessage(CMessageWindow& w) {
    if (IsWindowOpen(&w)) w.Close();
}

void CasinoCloseMessage() {
    CasinoCloseMessage(g_MessageWindow);
}

bool CasinoMessageDone() {
    return (g_MessageWindow.GetMessageFlags() & MSGF_WAIT) || !g_MessageWindow.IsReading();
}

void CloseCasinoTableWindows(CListWindow& menu, CCasinoInfoWindow& medals, CCasinoInfoWindow& pay,
                             CCasinoButtonGroup& buttons) {
    RemoveWindow(&menu);
    RemoveWindow(&medals);
    RemoveWindow(&pay);
    RemoveWindow(&g_QuantityWindow);
    buttons.m_wFlags = CGRP_HIDDEN;
    RemoveWindow(&g_MessageWindow);
    // The message window is a global that outlives the table, so the speaker's name must not stay
    // behind in it.
    g_MessageWindow.m_Markup.flags &= WORD(~MSGF_NAME);
    g_MessageWindow.SetSpeakerName("");
}

void CasinoOpenList(CListWindow& list, int x, int y, int width, char** items, int n) {
    list.SetFontSize(2);
    SWindowLayout l{x, y, n, width, n, 0, 0, 0, items, nullptr};
    list.SetLayout(&l);
    AddWindow(&list, 1, 1);
    list.Open(true, true);
}

void DrawCasinoFrame(void (*drawTable)()) {
    CWindowRenderer& r = WindowRenderer();
    if (!r.BeginFrame()) return;
    r.ClearScreen();
    r.SetMenuStates();
    if (g_pD3DDevice) {
        SetRenderMode(RENDER_MODE_ALPHA | RENDER_MODE_NOZTEST | RENDER_MODE_NOZWRITE |
                          RENDER_MODE_NOCULL,
                      false);
        SetStageModulateCached(0);
    }
    if (g_CasinoDrawLog.record) g_CasinoDrawLog.items.clear();
    r.SetMenuWindowMode();
    drawTable(); // ends with the windows
    if (g_pD3DDevice) g_TextureMngr.SetTexture(0, nullptr);
    // The order is the stacking: the fade covers the table and its windows, while the mouse cursor
    // and the frame rate stay visible on top.
    DrawScreenFade(0);
    r.DrawMouseCursor();
    DrawFps();
    r.EndFrame();
}

void RunCasinoScreen(const SCasinoGame& g) {
    CloseFieldWindows();
    g.start();
    DebugLogPrintf("Casino: %s opened, medals %u\n", g.name, (unsigned)CasinoMedals());
    StartScreenshotClock(g.name); // headless runs can shoot the table
    FadeIn(0.3f, 0);
    // The phase lives in the game's own variable: 0 fading in, 1 playing, 2 fading out. It has to
    // be 0 on entry and is put back to 0 at the end, or the next visit would skip the first phase.
    BYTE& mode = *g.loopMode;
    float sinceInput = FRAME_INPUT_MS;
    for (;;) {
        Sleep(0);
        MessagePump();
        // While the application is inactive messages are still pumped, but neither the timer nor
        // the game moves; the sleep keeps the loop from spinning.
        if (!CheckAppActive()) {
            Sleep(16);
            continue;
        }
        g_FrameTimer.Update(true, true);
        g_FrameTimer.Step();
        g_dwButtonHold = GetInputButtons(nullptr);
        sinceInput += g_FrameTimer.m_fStepTime;
        // Button pulses are read at most once per 33.3 ms and are 0 in the frames between, so the
        // game does not act on one pulse twice. With 20 ms frames every second frame reads them,
        // since 20 + 20 = 40.
        if (sinceInput >= FRAME_INPUT_MS) {
            sinceInput = 0.0f;
            g_dwButtonTrig = GetRepeatButtons(g_dwButtonHold, g_anRepeatState);
        } else {
            g_dwButtonTrig = 0;
        }
        UpdateMenuWait();
        if (mode == 0) {
            if (IsFadingIn()) {
                g.update();
                g.draw();
                continue;
            }
            mode = 1;
        }
        if (mode == 1) {
            if (g.run()) {
                g.update();
                g.draw();
                continue;
            }
            FadeOut(0.3f, 255, 0);
            mode = 2;
        }
        // The table is still updated and drawn until the fade is over; end is called only after
        // the last draw.
        if (!IsFadingOut()) break;
        g.update();
        g.draw();
    }
    g.end();
    *g.loopMode = 0;
    DebugLogPrintf("Casino: %s closed, medals %u\n", g.name, (unsigned)CasinoMedals());
    RestoreFieldWindows();
}

void CCasinoInfoWindow::OpenAt(int x, int y, int widthChars, int rows) {
    SetFontSize(1);
    SetGeometry(x, y, widthChars, rows);
    m_nCursor = -1;
    AddWindow(this, 1, 0);
    CWindow::Open(false, false);
    // Cleared after CWindow::Open, so the flag is off whatever Open did with it.
    m_wFlags &= WORD(~CWND_GLIDE);
    m_wFlags |= CWND_DIRTY;
}

void CCasinoInfoWindow::DrawContents() {
    LockSurface();
    ClearSurface();
    if (m_pfnContents) m_pfnContents(this);
    // The window stays marked dirty, because figures such as a running count change from frame to
    // frame; without a callback it is merely blank.
    m_wFlags |= CWND_DIRTY;
}
