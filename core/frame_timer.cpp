/*
 * Turns real time into capped, scaled steps, and keeps the play time and the interval timers. Each
 * pass, Update measures the time since the stored reading into m_fAccumulated, then Step takes one
 * slice of it and advances the play time. ResyncFrameTimer runs the pair and pauses or resumes
 * with the window. The constructor picks the performance counter or timeGetTime once, and every
 * later reading and stamp relies on that choice.
 */
#include "core/frame_timer.h"
#include "core/common.h"
#include "core/globals.h"
#include "core/system.h"
#include "platform/win32.h"
#include "ui/window.h"

CFrameTimer g_FrameTimer;

CFrameTimer::CFrameTimer()
    : m_dwNow(0), m_fStep(0), m_fAccumulated(0), m_dwLastElapsed(0), m_dwPlayTime(0),
      m_dPlayTime(0), m_dwTrailTime(0), m_dwLastInputTime(0), m_dwPausedPlayTime(0), m_fStepTime(0),
      m_bPaused(1), m_fTimeScale(1.0f), m_adwIntervalDuration{}, m_anIntervalStart{},
      m_bCounterAvailable(false), m_nCounterFrequency(0), m_nTicksPerMs(0), m_nLastCounter(0),
      m_nCounterRemainder(0), m_dwLastTickTime(0) {
    LARGE_INTEGER f;
    if (QueryPerformanceFrequency(&f) && f.QuadPart > 0) {
        m_bCounterAvailable = true;
        m_nCounterFrequency = f.QuadPart;
        // The fraction is dropped: 3,579,545 ticks a second give 3,579 per ms. A counter slower
        // than 1,000 Hz gives 0, which Measure would divide by, so it is turned down.
        m_nTicksPerMs = (int64_t)((double)f.QuadPart * 0.001);
        if (m_nTicksPerMs <= 0) m_bCounterAvailable = false;
    }
    if (m_bCounterAvailable) {
        LARGE_INTEGER c;
        QueryPerformanceCounter(&c);
        m_nLastCounter = c.QuadPart;
        DebugTrace("パフォーマンスカウンタ使える(%d)\n", 1);
    } else {
        m_nCounterFrequency = m_nTicksPerMs = 0;
        DebugTrace("パフォーマンスカウンタ使えない(%d)\n", 0);
    }
    m_dwLastTickTime = timeGetTime();
}

void CFrameTimer::Reset() {
    m_dPlayTime = 0;
    m_dwPlayTime = 0;
}

int CFrameTimer::Start() {
    m_dwNow = timeGetTime();
    m_fStep = m_fAccumulated = 0;
    m_dwTrailTime = 0;
    m_dwLastInputTime = 0;
    m_fStepTime = 0;
    return 0;
}

int CFrameTimer::Pause() {
    m_bPaused = 1;
    m_dwPausedPlayTime = m_dwPlayTime;
    m_fStep = m_fAccumulated = 0;
    return 0;
}

void CFrameTimer::Resume(int) {
    m_dwPlayTime = m_dwPausedPlayTime;
    m_dPlayTime = m_dwPausedPlayTime;
    // Still paused here, so Update moves the stored reading up to now but accumulates nothing.
    // Clearing m_bPaused earlier would add the paused time to the play time.
    Update(false, false);
    Step();
    m_fStep = m_fAccumulated = 0;
    m_dwLastElapsed = 0;
    m_fStepTime = 0;
    m_bPaused = 0;
}

DWORD CFrameTimer::Measure(int64_t& counter, int64_t& remainder, DWORD& ticks) const {
    if (m_bCounterAvailable) {
        LARGE_INTEGER c;
        QueryPerformanceCounter(&c);
        counter = c.QuadPart;
        int64_t d = counter - m_nLastCounter;
        if (d < 0) d = -d;
        // Ticks short of a whole ms are carried: at 10,000 per ms, 25,000 ticks give 2 ms and
        // leave 5,000 for the next pass. Nothing is stored here, so Update can measure repeatedly
        // from the same reading.
        remainder = m_nCounterRemainder + d;
        DWORD ms = (DWORD)(remainder / m_nTicksPerMs);
        remainder -= (int64_t)ms * m_nTicksPerMs;
        return ms;
    }
    ticks = timeGetTime();
    return ticks - m_dwLastTickTime;
}

bool CFrameTimer::Update(bool wait, bool updateWindows) {
    int64_t counter = 0, remainder = 0;
    DWORD ticks = 0;
    DWORD elapsed = Measure(counter, remainder, ticks);
    // A pass lasts at least 8 ms: pump messages and sleep out the rest (no spinning).
    while (wait && elapsed < FRAME_MIN_PASS_MS) {
        MessagePump();
        elapsed = Measure(counter, remainder, ticks);
        // Pumping may use up the pass by itself, and the unsigned subtraction would wrap beyond 8
        // ms.
        if (elapsed < FRAME_MIN_PASS_MS) Sleep(FRAME_MIN_PASS_MS - elapsed);
        elapsed = Measure(counter, remainder, ticks);
    }
    if (m_bCounterAvailable) {
        m_nLastCounter = counter;
        m_nCounterRemainder = remainder;
    } else {
        m_dwLastTickTime = ticks;
    }
    m_dwNow += elapsed;
    m_dwLastElapsed = elapsed;
    // Assigned, not added: time that Step left over from the last pass is dropped.
    m_fAccumulated = m_bPaused ? 0.0f : (float)elapsed;
    if (updateWindows) UpdateAllWindows();
    return true;
}

void CFrameTimer::Step() {
    // 50 ms give a step of 33.333332 and leave about 16.67. The scale is applied after the
    // subtraction, so it stretches the step but not the real time used up.
    m_fStep = m_fAccumulated > FRAME_STEP_MAX ? FRAME_STEP_MAX : m_fAccumulated;
    m_fAccumulated -= m_fStep;
    m_fStep *= m_fTimeScale;
    // The play time is kept in a double so that long sessions lose no milliseconds.
    m_dPlayTime += m_fStep;
    m_dwPlayTime = (DWORD)m_dPlayTime;
    m_fStepTime = m_fStep;
}

int64_t CFrameTimer::Stamp() const {
    if (m_bCounterAvailable) {
        LARGE_INTEGER c;
        QueryPerformanceCounter(&c);
        return c.QuadPart;
    }
    return timeGetTime();
}

DWORD CFrameTimer::ElapsedSince(int64_t stamp) const {
    if (m_bCounterAvailable) {
        int64_t d = Stamp() - stamp;
        if (d < 0) d = -d;
        return (DWORD)(d / m_nTicksPerMs);
    }
    return timeGetTime() - (DWORD)stamp;
}

void CFrameTimer::SetInterval(int index, DWORD ms) {
    if (index < 0 || index >= FRAME_INTERVALS) return;
    m_adwIntervalDuration[index] = ms;
    m_anIntervalStart[index] = Stamp();
}

bool CFrameTimer::IsIntervalOver(int index) {
    if (index < 0 || index >= FRAME_INTERVALS) return true;
    // Strictly more: a 100 ms interval is over at 101, hence the + 1 in IntervalRemaining.
    return ElapsedSince(m_anIntervalStart[index]) > m_adwIntervalDuration[index];
}

DWORD CFrameTimer::IntervalRemaining(int index) {
    if (IsIntervalOver(index)) return 0;
    // This second reading may already have reached the due time; the result is then 1, not a
    // wrapped difference.
    const DWORD elapsed = ElapsedSince(m_anIntervalStart[index]);
    const DWORD due = m_adwIntervalDuration[index] + 1;
    return due > elapsed ? due - elapsed : 1;
}

bool ResyncFrameTimer() {
    g_FrameTimer.Update(true, true);
    if (g_bAppActive) {
        if (g_FrameTimer.m_bPaused) g_FrameTimer.Resume(0);
        g_FrameTimer.Step();
        return true;
    }
    if (!g_FrameTimer.m_bPaused) g_FrameTimer.Pause();
    return false;
}

void SplitPlayTime(DWORD ms, WORD* hours, WORD* minutes, WORD* seconds) {
    // 3,725,000 ms split into 1 hour, 2 minutes and 5 seconds.
    if (hours) *hours = (WORD)(ms / 3600000u);
    if (minutes) *minutes = (WORD)(ms / 60000u % 60u);
    if (seconds) *seconds = (WORD)(ms / 1000u % 60u);
}
