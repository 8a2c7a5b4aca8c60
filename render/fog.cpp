/*
 * Splits fog into a record and its transfer. SetParam, StartFade and Update change only the record
 * behind m_pParam, and Apply and ApplyRange pass it to the device through cached render states. A
 * fading range therefore shows only once ApplyRange follows Update.
 */
#include "render/fog.h"
#include "render/state_cache.h"
#include <cstring>

CFog g_Fog;

namespace {
// Render states take DWORDs, so a float goes in as its bit pattern: 20.f is sent as 0x41A00000,
// where a cast would send 20.
DWORD FloatBits(float f) {
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}
} // namespace

void InitFog() {
    g_Fog = CFog{};
    g_Fog.m_pParam = &g_GameState.fog;
}

void ResetMapFog() {
    g_Fog.m_Map.fStart = 20.f;
    g_Fog.m_Map.fEnd = 120.f;
}

void CFog::Apply() {
    if (!m_pParam) return;
    SetRenderStateCached(D3DRS_FOGENABLE, TRUE);
    SetRenderStateCached(D3DRS_FOGCOLOR, m_pParam->dwColor);
    SetRenderStateCached(D3DRS_FOGDENSITY, FloatBits(m_pParam->fDensity));
    SetRenderStateCached(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
    SetRenderStateCached(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
    SetRenderStateCached(D3DRS_RANGEFOGENABLE, FALSE);
}

void CFog::ApplyRange() {
    if (!m_pParam) return;
    SetRenderStateCached(D3DRS_FOGSTART, FloatBits(m_pParam->fStart));
    SetRenderStateCached(D3DRS_FOGEND, FloatBits(m_pParam->fEnd));
}

void CFog::SetNoFogRange() {
    // Linear fog is (end - d) / (end - start); with 1 and 0 that gives (0 - d) / (0 - 1) = d, the
    // value unchanged.
    SetRenderStateCached(D3DRS_FOGSTART, FloatBits(1.f));
    SetRenderStateCached(D3DRS_FOGEND, FloatBits(0.f));
}

void CFog::Enable() {
    SetRenderStateCached(D3DRS_FOGENABLE, TRUE);
}

void CFog::Disable() {
    SetRenderStateCached(D3DRS_FOGENABLE, FALSE);
}

void CFog::SetParam(DWORD color, float start, float end, float density) {
    if (!m_pParam) return;
    *m_pParam = SFogParam{color, start, end, density};
}

void CFog::StartFade(float start, float end, DWORD durationMs) {
    if (!m_pParam) return;
    m_fTargetStart = start == 0.f ? m_Map.fStart : start;
    m_fTargetEnd = end == 0.f ? m_Map.fEnd : end;
    if (durationMs == 0) {
        m_pParam->fStart = m_fTargetStart;
        m_pParam->fEnd = m_fTargetEnd;
        m_bFading = 0;
        return;
    }
    m_bFading = 1;
    m_fDuration = float(durationMs);
    m_fElapsed = 0.f;
    m_Saved = *m_pParam;
}

void CFog::Update(float stepMs) {
    if (!m_bFading || !m_pParam || m_fDuration == 0.f) return;
    m_fElapsed += stepMs;
    float t = m_fElapsed / m_fDuration;
    if (t >= 1.f) {
        t = 1.f;
        m_bFading = 0;
    }
    // Going from 20 to 60 over 1000 ms, 250 ms give t = 0.25 and a start of 30. Working from
    // m_Saved keeps the steps even, but overwrites a range set during the fade.
    m_pParam->fStart = m_Saved.fStart + (m_fTargetStart - m_Saved.fStart) * t;
    m_pParam->fEnd = m_Saved.fEnd + (m_fTargetEnd - m_Saved.fEnd) * t;
}
