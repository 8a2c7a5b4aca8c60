/*
 * Animates short-lived pop records and draws each as a number above a unit or as a pair of banner
 * images. A start method arms a record at stage 0, Update walks it through its stages, and Draw
 * reads the position, scale and colours Update left behind. Stage 0 only loads timings, so nothing
 * shows until Update has run. Number stages end when the eased value reaches its goal, banner
 * stages when a linear progress value reaches 1. The last stage clears the flags and so ends the
 * record.
 */
#include "battle/float_number.h"

#include "battle/battle.h"
#include "battle/battle_overlay.h"
#include "battle/popup.h"
#include "core/globals.h"
#include "render/device_mngr.h"
#include "render/render_mode.h"
#include "render/state_cache.h"
#include "render/texture_cache.h"
#include "render/vec_math.h"
#include <cmath>

namespace {
// Replaces the top byte of an ARGB colour and keeps the rest. The opacity is clamped to 0-1 first,
// and adding 0.5 rounds it, so 0.5 gives 128.
DWORD WithAlpha(DWORD c, float a01) {
    float a = a01 < 0.0f ? 0.0f : (a01 > 1.0f ? 1.0f : a01);
    return (c & 0x00FFFFFF) | static_cast<DWORD>(a * 255.0f + 0.5f) << 24;
}
} // namespace

// Half the time speeding up and half braking covers about accel * ms * ms / 4, so accel has to fit
// the distance: 0.001 over 100 ms gives 2.5. A falling value needs a negative accel.
void SPopEase::Start(float from, float to, float accel, float ms) {
    fValue = from;
    fTarget = to;
    fAccel = accel;
    fLeft = fDuration = ms;
    fVelocity = 0.0f;
}

void SPopEase::Step(float ms) {
    fLeft -= ms;
    if (fLeft >= 0.0f) {
        if (fLeft > fDuration * 0.5f)
            fVelocity += ms * fAccel;
        else
            fVelocity -= ms * fAccel;
        fValue += ms * fVelocity;
        // the integration never runs past the goal
        if ((fTarget - fValue) * (fAccel >= 0 ? 1.0f : -1.0f) < 0.0f) fValue = fTarget;
    } else {
        // Running out of time lands exactly on the goal, so the >= and <= tests in Update are met
        // and a stage cannot hang.
        fValue = fTarget;
    }
}

DWORD PopNumberColor(int kind) {
    switch (kind) {
    case 0: return 0xFFFF0000;
    case 1: return 0xFFFF8800;
    case 2: return 0xFF0000FF;
    case 6: return 0xFF00FF00;
    default: return 0xFFFFFFFF;
    }
}

void CBattlePopNumber::Clear() {
    m_byFlags = 0;
    m_dwColor2 = 0;
    m_dwColor = 0xFFFFFFFF;
    m_pUnit = nullptr;
}

// Clamps the value to 0-65535, so -5 becomes 0. The unit pointer is borrowed and Update reads
// through it, so the unit has to stay valid until the last stage or Clear drops the pointer.
void CBattlePopNumber::StartNumber(SBtDispWork* unit, int value, int kind) {
    m_wValue = static_cast<WORD>(value < 0 ? 0 : (value > 0xFFFF ? 0xFFFF : value));
    m_pUnit = unit;
    m_byKind = static_cast<BYTE>(kind);
    m_byStage = 0;
    m_byFlags = POP_ACTIVE;
    m_fLife = 1200.0f;
    m_fScale = 0.0f;
}

void CBattlePopNumber::StartBanner(int value, int) {
    m_byFlags = POP_ACTIVE;
    m_byKind = POP_KIND_BANNER;
    m_byStage = 0;
    m_wValue = static_cast<WORD>(value);
    m_fLife = 2000.0f;
    m_afBanner[0] = 640.0f;
    m_afBanner[1] = 0.0f;
}

void CBattlePopNumber::Update(float step) {
    if (!(m_byFlags & POP_ACTIVE) || (m_byFlags & POP_HELD)) return;
    m_Ease.Step(step);
    m_fTimeLeft -= step;
    m_fRise += step * m_fRiseSpeed;
    if (m_byKind == POP_KIND_BANNER) {
        // For a banner m_fRise is stage progress: 0.005 per ms reaches 1 after 200 ms, 0.00125
        // after 800 ms. The clamp stops a long frame from carrying an image past its end point.
        const float t = m_fRise > 1.0f ? 1.0f : m_fRise;
        switch (m_byStage) {
        case 0:
            m_fTimeLeft = 200.0f, m_fRise = 0.0f, m_fRiseSpeed = 0.005f;
            m_dwColor = 0xFFFFFFFF, m_dwColor2 = 0;
            m_byStage = 1;
            break;
        case 1:
            // The images slide in from opposite edges and meet at x 320; at t = 0.5 they stand at
            // 480 and 160.
            m_afBanner[0] = 640.0f - 320.0f * t;
            m_afBanner[1] = 320.0f * t;
            if (t >= 1.0f) m_fTimeLeft = 800.0f, m_fRise = 0.0f, m_fRiseSpeed = 0.00125f, m_byStage = 2;
            break;
        case 2: {
            // Half a sine wave takes the grey level from 0 up to 255 at mid-stage and back to 0.
            const DWORD g = static_cast<DWORD>(std::sin(t * 3.1415927f) * 255.0f) & 0xFF;
            m_dwColor2 = g << 16 | g << 8 | g;
            if (t >= 1.0f)
                m_dwColor2 = 0, m_fTimeLeft = 500.0f, m_fRise = 0.0f, m_fRiseSpeed = 0.002f,
                m_byStage = 3;
            break;
        }
        case 3:
            if (t >= 1.0f) m_fTimeLeft = 200.0f, m_fRise = 0.0f, m_fRiseSpeed = 0.005f, m_byStage = 4;
            break;
        case 4:
            m_afBanner[0] = 320.0f - 320.0f * t;
            m_afBanner[1] = 320.0f + 320.0f * t;
            m_dwColor = WithAlpha(m_dwColor, 1.0f - t);
            if (t >= 1.0f) m_byFlags = 0;
            break;
        }
        return;
    }
    // a number over its unit
    if (m_pUnit) {
        D3DXVECTOR3 p(m_pUnit->vPos[0] + m_pUnit->vOffset[0], m_pUnit->vPos[1] + m_pUnit->vOffset[1],
                      m_pUnit->vPos[2] + m_pUnit->vOffset[2]),
            s;
        ProjectToScreen(&p, &s, nullptr);
        // Scales pixels to the 640 x 480 layout: on a 1280-wide screen pixel 640 becomes 320. A
        // zero screen size falls back to the layout's own, which avoids dividing by zero.
        m_fX = s.x * 640.0f / static_cast<float>(g_nScreenWidth ? g_nScreenWidth : 640);
        m_fY = s.y * 480.0f / static_cast<float>(g_nScreenHeight ? g_nScreenHeight : 480) - 24.0f -
               m_fRise;
    }
    if (m_byStage < 4) m_dwColor = PopNumberColor(m_byKind);
    switch (m_byStage) {
    case 0:
        m_fTimeLeft = 1600.0f, m_fRise = 0.0f, m_fRiseSpeed = 0.04f;
        m_Ease.Start(0.0f, 2.5f, 0.001f, 100.0f);
        m_byStage = 1;
        break;
    case 1:
        m_fScale = m_Ease.fValue;
        if (m_Ease.fValue >= 2.5f) m_Ease.Start(2.5f, 1.0f, -0.0000667f, 300.0f), m_byStage = 2;
        break;
    case 2:
        m_fScale = m_Ease.fValue;
        if (m_Ease.fValue <= 1.0f) m_Ease.Start(0.0f, 1.0f, 0.0001f, 200.0f), m_byStage = 3;
        break;
    case 3:
        // The ease serves only as a 200 ms timer here, and the size stays at 1.
        m_fScale = 1.0f;
        if (m_Ease.fValue >= 1.0f) m_Ease.Start(0.0f, 1.0f, 0.000004f, 1000.0f), m_byStage = 4;
        break;
    case 4:
        m_dwColor = WithAlpha(PopNumberColor(m_byKind), 1.0f - m_Ease.fValue);
        m_fScale = 1.0f + m_Ease.fValue * 0.5f;
        if (m_Ease.fValue >= 1.0f) m_byFlags = 0, m_pUnit = nullptr;
        break;
    }
}

void CBattlePopNumber::Draw() const {
    if (!(m_byFlags & POP_ACTIVE) || (m_byFlags & POP_HELD) || m_fLife <= 0.0f) return;
    if (m_byKind == POP_KIND_BANNER) {
        if (m_byStage == 0) return;
        float v0 = 0.75f, v1 = 0.875f;
        switch (m_wValue) {
        case 1: case 2: v0 = 0.375f, v1 = 0.5f; break;
        case 3: case 4: v0 = 0.5f, v1 = 0.625f; break;
        case 5: case 6: v0 = 0.625f, v1 = 0.765625f; break;
        case 7: case 8: v0 = 0.0f, v1 = 0.125f; break;
        case 9: case 10: v0 = 0.125f, v1 = 0.25f; break;
        case 11: v0 = 0.25f, v1 = 0.375f; break;
        default: break;
        }
        g_TextureMngr.SetTexture(0, g_Battle.m_apTexture[BT_TEX_BANNER]);
        const float x0 = m_afBanner[0] - 64.0f, x1 = m_afBanner[1] - 64.0f;
        DrawQuad2D(VirtualToPixelX(x0), VirtualToPixelY(176), VirtualToPixelX(x0 + 128),
                   VirtualToPixelY(208), 0.0f, v0, 0.5f, v1, m_dwColor, m_dwColor2);
        DrawQuad2D(VirtualToPixelX(x1), VirtualToPixelY(172), VirtualToPixelX(x1 + 128),
                   VirtualToPixelY(204), 0.5f, 0.875f, 1.0f, 1.0f, m_dwColor, m_dwColor2);
        return;
    }
    if (m_byStage == 0 || m_fScale <= 0.0f) return;
    BtFilter(D3DTEXF_LINEAR);
    DrawNumber5(m_wValue, m_fX, m_fY, 16.0f * m_fScale, 32.0f * m_fScale, 2, 0.5f, 1, m_dwColor,
                0x00FFFFFF & m_dwColor);
    BtFilter(D3DTEXF_POINT);
}
