/*
 * Runs small value gauges as timed state machines and paints them as stacked quads. Init shows a
 * steady value and Start begins a slide; both load the current and target values, and Update moves
 * the current one by the elapsed step. Draw and DrawAtUnit only read that state, so motion shows
 * only if Update runs between frames. The free functions apply this to g_BattleGauge, whose index
 * matches the unit index in ChrWork.
 */
#include "battle/draw_bar.h"

#include "battle/battle.h"
#include "battle/battle_overlay.h"
#include "core/common.h"
#include "core/debug_log.h"
#include "core/globals.h"
#include "render/device_mngr.h"
#include "render/model_effects.h"
#include "render/render_mode.h"
#include "render/state_cache.h"
#include "render/texture_cache.h"
#include "render/vec_math.h"
#include <cmath>

CBattleDrawBar g_BattleGauge[BT_GAUGES];

// Draw paints row 3 kind + level as the background and the row after it as the fill, so the fill
// of level 0 is also the background of level 1. Rows of zeros are fully transparent.
const DWORD g_adwGaugeColor[9][4] = {
    {0xFF331100, 0xFF331100, 0xFF331100, 0xFF331100},
    {0xFFFFA800, 0xFFFFFF00, 0xFFFFA800, 0xFFFF8800},
    {0, 0, 0, 0},
    {0xFF000033, 0xFF000033, 0xFF000033, 0xFF000033},
    {0xFF0080E0, 0xFF88FFFF, 0xFF0080E0, 0xFF0080E0},
    {0, 0, 0, 0},
    {0xFF002000, 0xFF002000, 0xFF002000, 0xFF002000},
    {0xFFDCD000, 0xFFDCFF00, 0xFFDCD000, 0xFFDCD000},
    {0xFF88B800, 0xFF88FF00, 0xFF88B800, 0xFF88B800},
};

namespace {
const DWORD kFalling[3] = {0xFFFF0000, 0xFFC83C80, 0xFFB45500};
const DWORD kRising[3] = {0xFFFF8000, 0xFF0080FF, 0xFF888800};

float Clamp(float v, float lo, float hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}
// A quad in virtual 640 x 480 units with the bar image's texture coordinates.
void BarQuad(float x, float x0, float y0, float x1, float y1, const DWORD c[4]) {
    if (x1 <= x0 || y1 <= y0) return;
    // U advances one 256th per virtual unit from the bar's left edge x, not from x0, so a segment
    // that starts inside the bar continues the picture: with x 100 and x0 150, u0 is 226/256.
    const float u0 = (x0 - x + 176.0f) / 256.0f, u1 = (x1 - x + 176.0f) / 256.0f;
    const DWORD none[4] = {0, 0, 0, 0};
    DrawQuad2DGradient(VirtualToPixelX(x0), VirtualToPixelY(y0), VirtualToPixelX(x1),
                       VirtualToPixelY(y1), u0, 0.71875f, u1, 0.78125f, c, none);
}
// Leaves stage 0 without a texture, so Draw has to bind its bar texture after the last call to
// this.
void Plain(float x0, float y0, float x1, float y1, DWORD c) {
    g_TextureMngr.SetTexture(0, nullptr);
    DrawQuad2D(VirtualToPixelX(x0), VirtualToPixelY(y0), VirtualToPixelX(x1), VirtualToPixelY(y1),
               0, 0, 1, 1, c, 0);
}
} // namespace

void CBattleDrawBar::Init(float value, float max, int kind) {
    m_byState = 0;
    m_dwKeep = 1;
    m_fCurrent = m_fTarget = value;
    m_fMax = max;
    m_nKind = kind;
    m_fAlpha = 1.0f;
}

void CBattleDrawBar::SetKeep(DWORD flag) {
    m_dwKeep = flag;
    m_byState = flag ? 1 : 0;
    m_fAlpha = flag ? 1.0f : 0.0f;
}

// The slide takes 1000 of the 1500 ms shown, which leaves 500 ms at the target. From 300 to 200
// the speed is -0.1 per ms, so after 400 ms the bar stands at 260. m_dwKeep is left as it was.
void CBattleDrawBar::Start(float from, float to, float max, int kind) {
    m_byState = 1;
    m_fAlpha = 1.0f;
    m_fSlideTime = 1000.0f;
    m_fShowTime = 1500.0f;
    m_fCurrent = from;
    m_fSpeed = (to - from) * 0.001f;
    m_fTarget = to;
    m_fMax = max;
    m_nKind = kind;
}

int CBattleDrawBar::Update(float step) {
    if (!m_dwKeep && m_byState == 0) return 1;
    if (m_byState == 1) {
        m_fShowTime -= step;
        if (m_fShowTime > 0.0f) {
            m_fSlideTime -= step;
            if (m_fSlideTime > 0.0f)
                m_fCurrent += step * m_fSpeed;
            else
                m_fCurrent = m_fTarget;
        } else {
            // Both timers change meaning here: m_fShowTime restarts as a count upward and
            // m_fSlideTime becomes the 150 ms fade length. With m_dwKeep set, state 2 then holds
            // and the alpha stays unchanged.
            m_fCurrent = m_fTarget;
            m_byState = 2;
            m_fShowTime = 0.0f;
            m_fSlideTime = 150.0f;
        }
    } else if (m_byState == 2 && !m_dwKeep) {
        m_fShowTime += step;
        m_fAlpha = 1.0f - m_fShowTime / m_fSlideTime;
        if (m_fAlpha <= 0.0f) {
            m_fAlpha = 0.0f;
            m_byState = 0;
        }
    }
    return 0;
}

int CBattleDrawBar::Level() const {
    if (m_fMax == 0.0f) return -1;
    // A full gauge is level 0 full, not level 1 empty.
    int level = static_cast<int>(m_fCurrent / m_fMax);
    // With a maximum of 100, a value of 100 gives level 0, 150 gives 1 and 200 gives 2, since only
    // the single maximum is lowered.
    if (m_fCurrent == m_fMax) --level;
    return level < 0 ? 0 : level;
}

void CBattleDrawBar::DrawShadow(float l, float t, float r, float b) {
    Plain(l + 2, t + 2, r + 2, b + 2, 0xAA000000);
}

void CBattleDrawBar::Draw(float x, float y, float width, float height) const {
    if ((!m_dwKeep && m_byState == 0) || m_fMax == 0.0f) return;
    if (m_nKind < 0 || m_nKind > 2) return;
    const int level = Level();
    if (level > 2) {
        DebugLogPrintf("CBattleDrawBar::Draw() : Level Error %d[%d] %f %f\n", level, m_nKind,
                   m_fCurrent, m_fMax);
        return;
    }
    // Lower levels are subtracted before scaling: 150 of 100 on a width of 40 is level 1, base
    // 100, fill 20. The target is clamped to that same level, so a fall to 80 first empties this
    // level and goes on in the one below.
    const float scale = width / m_fMax, base = static_cast<float>(level) * m_fMax;
    float fill = Clamp((m_fCurrent - base) * scale, 0.0f, width);
    float change = Clamp((m_fTarget - base) * scale, 0.0f, width);
    const float a = Clamp(m_fAlpha, 0.0f, 1.0f);
    const float w = width * a, h = height * a;
    SetRenderStateCached(D3DRS_ALPHABLENDENABLE, TRUE);
    SetRenderStateCached(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    SetRenderStateCached(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    fill *= a;
    change *= a;
    DrawShadow(x, y, x + w, y + h);
    Plain(x - 1, y - 1, x + w + 1, y + h + 1, 0xFFC89A5A);
    SetTextureStageModulate();
    IDirect3DTexture8* tex = m_pTexture ? m_pTexture : g_Battle.m_apTexture[BT_TEX_SCREEN];
    g_TextureMngr.SetTexture(0, tex);
    const int row = 3 * m_nKind + level;
    BarQuad(x, x, y, x + w, y + h, g_adwGaugeColor[row]);
    const float lo = fill < change ? fill : change, hi = fill < change ? change : fill;
    if (hi > lo) {
        const DWORD c = m_fTarget < m_fCurrent ? kFalling[m_nKind] : kRising[m_nKind];
        const DWORD cc[4] = {c, c, c, c};
        BarQuad(x, x + lo, y, x + hi, y + h, cc);
    }
    // A level-2 gauge (exactly twice the maximum, an empty fill) has no fill row of its own.
    if (level < 2) BarQuad(x, x, y, x + lo, y + h, g_adwGaugeColor[row + 1]);
    g_TextureMngr.SetTexture(0, nullptr);
}

void CBattleDrawBar::DrawAtUnit(const float point[3], float width) const {
    D3DXVECTOR3 p(point[0], point[1], point[2]), s;
    ProjectToScreen(&p, &s, nullptr);
    // Screen pixels are turned back into virtual units because Draw takes those; a screen size of
    // 0 falls back to 640 or 480 so the division holds.
    const float vx = s.x * 640.0f / static_cast<float>(g_nScreenWidth ? g_nScreenWidth : 640);
    const float vy = s.y * 480.0f / static_cast<float>(g_nScreenHeight ? g_nScreenHeight : 480);
    Draw(vx - width * 0.5f, vy, width, 8.0f);
}

void ClearBattleGauges() {
    for (CBattleDrawBar& g : g_BattleGauge)
        g.Clear();
}

void InitBattleGauges() {
    for (int k = 0; k < BT_GAUGES; ++k) {
        const SBtObjWork& u = ChrWork[k];
        if (IsUnitPresent(u))
            g_BattleGauge[k].Init(static_cast<float>(u.stLive.dwHp),
                                  static_cast<float>(u.stLive.dwHpMax), GAUGE_HP);
        else
            g_BattleGauge[k].Clear();
    }
}

void UpdateBattleGauges(float step) {
    for (CBattleDrawBar& g : g_BattleGauge)
        g.Update(step);
}
