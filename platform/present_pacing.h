// Present pacing: no loop that draws shows frames faster than the display refreshes. Where the
// driver's vertical sync holds the swap back, nothing more is done; where it does not (asked but
// ignored, as by software drivers and virtual displays, or not asked), the present sleeps to the
// next frame deadline first. Times are milliseconds of one steady clock.
#pragma once

class CPresentPacer {
  public:
    // periodMs: one refresh of the display; vsync: the swap was asked to wait for it.
    void Reset(double periodMs, bool vsync);
    // How long to sleep before the swap that starts at now (0: swap at once).
    double WaitBeforeSwap(double now);
    // The swap returned at now: with vsync asked, swaps that keep coming back well within one
    // refresh show that it is not kept, and the pacer sleeps from then on.
    void SwapDone(double now);
    bool Sleeping() const { return m_bSleep; }
    double Period() const { return m_dPeriod; }

    static constexpr int kProbeFrames = 30; // swaps looked at before vsync is judged
    static constexpr int kFastLimit = 10;   // more fast ones among them: vsync is not kept

  private:
    double m_dPeriod = 1000.0 / 60;
    bool m_bVsync = false;
    bool m_bSleep = true;
    double m_dLastSwap = -1;
    double m_dDeadline = -1;
    int m_nFrames = 0;
    int m_nFast = 0;
};

// The refresh period of the display a window shows on (60 Hz when the display does not say).
struct SDL_Window;
double DisplayRefreshPeriodMs(SDL_Window* window);
// Test and benchmark hook: false presents unpaced (as before pacing existed).
void SetPresentPacingEnabled(bool on);
bool IsPresentPacingEnabled();
