#include "platform/present_pacing.h"
#include <SDL2/SDL.h>
#include <atomic>

namespace {
std::atomic<bool> g_enabled{true};
}

void CPresentPacer::Reset(double periodMs, bool vsync) {
    m_dPeriod = periodMs > 1.0 ? periodMs : 1000.0 / 60;
    m_bVsync = vsync;
    m_bSleep = !vsync;
    m_dLastSwap = m_dDeadline = -1;
    m_nFrames = m_nFast = 0;
}

double CPresentPacer::WaitBeforeSwap(double now) {
    if (!m_bSleep) return 0;
    if (m_dDeadline < 0) {
        m_dDeadline = now;
        return 0;
    }
    // Deadlines a period apart, so that frames come at the display's rate on average; a frame
    // that is late by more than a period starts the cadence again instead of hurrying after it.
    m_dDeadline += m_dPeriod;
    if (now > m_dDeadline + m_dPeriod) {
        m_dDeadline = now;
        return 0;
    }
    return now < m_dDeadline ? m_dDeadline - now : 0;
}

void CPresentPacer::SwapDone(double now) {
    if (m_bVsync && !m_bSleep && m_dLastSwap >= 0) {
        if (now - m_dLastSwap < m_dPeriod * 0.8) ++m_nFast;
        if (++m_nFrames >= kProbeFrames) {
            if (m_nFast > kFastLimit) {
                m_bSleep = true;
                m_dDeadline = now;
            }
            m_nFrames = m_nFast = 0;
        }
    }
    m_dLastSwap = now;
}

double DisplayRefreshPeriodMs(SDL_Window* window) {
    SDL_DisplayMode mode{};
    int rate = 0;
    if (window && SDL_GetWindowDisplayMode(window, &mode) == 0) rate = mode.refresh_rate;
    if (rate <= 0) {
        int index = window ? SDL_GetWindowDisplayIndex(window) : 0;
        if (SDL_GetCurrentDisplayMode(index < 0 ? 0 : index, &mode) == 0) rate = mode.refresh_rate;
    }
    return 1000.0 / (rate > 0 ? rate : 60);
}

void SetPresentPacingEnabled(bool on) {
    g_enabled = on;
}
bool IsPresentPacingEnabled() {
    return g_enabled;
}
