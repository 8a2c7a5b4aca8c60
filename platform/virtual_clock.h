// A virtual time base for recorded runs (KT4_VIRTUAL_CLOCK=1). The clocks the game reads
// (timeGetTime, GetTickCount, the performance counter, the present pacing's clock) stand still
// but for the main thread's own sleeps, which move them on at once instead of waiting. Every
// update step and drawn frame then happens at the same virtual instant in every run, whatever
// the machine's speed or load. Sleeps of other threads (timer, audio, movie decoder, input
// playback) are real and move nothing.
//
// A main-thread loop that polls a clock without sleeping still gets on: reads (1 unit each) and
// zero-length sleeps (100 units) with no sleep between them move the clock 1 ms per
// VIRTUAL_CLOCK_SPIN_UNITS units.
//
// Off (the normal game), each clock call costs one relaxed load and a branch more.
#pragma once
#include <atomic>
#include <cstdint>

constexpr uint64_t VIRTUAL_CLOCK_START_NS = 10'000'000'000ull; // 10 s: no clock reads 0
constexpr uint32_t VIRTUAL_CLOCK_SPIN_UNITS = 10000;
constexpr uint32_t VIRTUAL_CLOCK_YIELD_UNITS = 100;
// Presents are paced a frame every 50 ms of virtual time (two update steps): a virtual run
// draws a third of the frames of a 60 Hz display, whose drawing is most of a run's cost.
constexpr double VIRTUAL_CLOCK_FRAME_MS = 50.0;

namespace virtual_clock_detail {
extern std::atomic<int> g_state; // -1: environment not read yet, 0 off, 1 on
int ReadState();
} // namespace virtual_clock_detail

inline bool VirtualClockOn() {
    const int s = virtual_clock_detail::g_state.load(std::memory_order_relaxed);
    return (s < 0 ? virtual_clock_detail::ReadState() : s) != 0;
}

// The virtual time in ns (main thread: the read counts toward the spin step).
uint64_t VirtualClockNs();
// Main thread: the clock moves on by ns at once (0: a yield) and other threads get the
// processor; any other thread sleeps ns for real.
void VirtualClockSleepNs(uint64_t ns);
// True on the process's main thread.
bool OnMainThread();

// Tests: the clock on (from VIRTUAL_CLOCK_START_NS) or off, whatever the environment says.
void SetVirtualClockForTest(bool on);
