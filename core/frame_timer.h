// The time base: real time in whole milliseconds, update steps of at most 33.333332 ms, the
// play time, a time scale and 16 interval timers.
#pragma once
#include "platform/wintypes.h"

constexpr float FRAME_STEP_MAX = 33.333332f;
constexpr DWORD FRAME_MIN_PASS_MS = 8;
constexpr int FRAME_INTERVALS = 16;

class CFrameTimer {
  public:
    DWORD m_dwNow;            // ms: timeGetTime at Start, advanced by every Update
    float m_fStep;            // length of the current step (ms, scaled)
    float m_fAccumulated;     // time still to be spent in steps this pass
    DWORD m_dwLastElapsed;    // whole ms found by the last Update
    DWORD m_dwPlayTime;       // play time in whole ms
    double m_dPlayTime;       // play time in ms
    DWORD m_dwTrailTime;      // clock of the party follow trail
    DWORD m_dwLastInputTime;  // game time up to which input was sampled
    DWORD m_dwPausedPlayTime; // play time at the last Pause
    float m_fStepTime;        // the step time every updater reads
    BYTE m_bPaused;
    float m_fTimeScale;
    DWORD m_adwIntervalDuration[FRAME_INTERVALS];
    int64_t m_anIntervalStart[FRAME_INTERVALS]; // counter ticks, or timeGetTime ms

    // Counter state.
    bool m_bCounterAvailable;
    int64_t m_nCounterFrequency;
    int64_t m_nTicksPerMs;
    int64_t m_nLastCounter;
    int64_t m_nCounterRemainder;
    DWORD m_dwLastTickTime;

    CFrameTimer();
    void Reset();
    int Start();
    int Pause();
    void Resume(int unused = 0);
    // At least 8 ms per pass when wait is set (the remainder is slept, messages pumped).
    bool Update(bool wait, bool updateWindows);
    void Step();
    void SetInterval(int index, DWORD ms);
    bool IsIntervalOver(int index);
    // Whole ms until IsIntervalOver holds (0 when it does).
    DWORD IntervalRemaining(int index);

  private:
    int64_t Stamp() const;
    DWORD ElapsedSince(int64_t stamp) const;
    // Whole ms since the last stored reading; the new counter and remainder are returned.
    DWORD Measure(int64_t& counter, int64_t& remainder, DWORD& ticks) const;
};

extern CFrameTimer g_FrameTimer;

// Update with waiting and windows; active window: resume when paused, Step, true;
// inactive: pause, false.
bool ResyncFrameTimer();
void SplitPlayTime(DWORD ms, WORD* hours, WORD* minutes, WORD* seconds);
