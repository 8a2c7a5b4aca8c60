// Timing of the frame pass and the timer thread: CPU burnt per 8 ms pass (against a plain
// sleep of the same length) and the lateness of periodic timer callbacks.
#include "core/frame_timer.h"
#include "platform/win32.h"
#include <benchmark/benchmark.h>
#include <atomic>
#include <ctime>
#include <thread>

namespace {
// CPU time of the whole process, all threads together, so a sleeping pass adds almost nothing
// while a spinning one adds its full length.
double ProcessCpuMs() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

void BM_SleepBaseline(benchmark::State& state) {
    double cpu0 = ProcessCpuMs();
    for (auto _ : state)
        std::this_thread::sleep_for(std::chrono::milliseconds(8));
    state.counters["cpu_ms_per_pass"] = (ProcessCpuMs() - cpu0) / (double)state.iterations();
}
BENCHMARK(BM_SleepBaseline)->UseRealTime()->Iterations(100);

void BM_FrameTimerPass(benchmark::State& state) {
    CFrameTimer t;
    t.Resume(0);
    t.Update(false, false);
    double cpu0 = ProcessCpuMs();
    for (auto _ : state) {
        t.Update(true, false);
        // Uses up the time Update gathered, so no backlog grows from pass to pass.
        while (t.m_fAccumulated > 0)
            t.Step();
    }
    state.counters["cpu_ms_per_pass"] = (ProcessCpuMs() - cpu0) / (double)state.iterations();
}
BENCHMARK(BM_FrameTimerPass)->UseRealTime()->Iterations(100);

struct Jitter {
    std::atomic<int> calls{0};
    std::atomic<long long> lastNs{0}, worstNs{0}, sumNs{0};
};

long long NowNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000ll + ts.tv_nsec;
}

void CALLBACK OnTick(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    Jitter& j = *reinterpret_cast<Jitter*>(user);
    // The exchange gives 0 on the first tick, which has no earlier one to measure from and is not
    // counted.
    long long now = NowNs(), last = j.lastNs.exchange(now);
    if (last) {
        // Distance from the 10 ms period in either direction: ticks 10.3 ms or 9.7 ms apart both
        // count as 300,000 ns.
        long long late = now - last - 10000000ll;
        if (late < 0) late = -late;
        j.sumNs += late;
        if (late > j.worstNs) j.worstNs = late;
        ++j.calls;
    }
}

void BM_TimerJitter10ms(benchmark::State& state) {
    Jitter j;
    for (auto _ : state) {
        UINT id = timeSetEvent(10, 16, OnTick, (DWORD_PTR)&j, TIME_PERIODIC);
        // About 50 ticks fall into this half second.
        Sleep(500);
        timeKillEvent(id);
    }
    // The divisor is 1 when no interval was measured, which keeps the mean at 0 rather than
    // dividing by zero.
    int n = j.calls ? j.calls.load() : 1;
    state.counters["mean_jitter_us"] = j.sumNs / 1000.0 / n;
    state.counters["worst_jitter_us"] = j.worstNs / 1000.0;
}
BENCHMARK(BM_TimerJitter10ms)->UseRealTime()->Iterations(1);
} // namespace

BENCHMARK_MAIN();
