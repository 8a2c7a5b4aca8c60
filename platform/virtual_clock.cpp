/*
 * Keeps a process-wide virtual time that only the main thread's sleeps and polling advance.
 * Callers test VirtualClockOn first, which reads the environment once through ReadState; the clock
 * functions themselves do not check it.
 */
#include "platform/virtual_clock.h"
#include <cstdlib>
#include <cstring>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace virtual_clock_detail {
std::atomic<int> g_state{-1};

int ReadState() {
    const char* v = std::getenv("KT4_VIRTUAL_CLOCK");
    const int on = v && *v && std::strcmp(v, "0") != 0;
    int expected = -1;
    // Stores only while the state is still -1, so a value set meanwhile by another thread or a
    // test wins.
    g_state.compare_exchange_strong(expected, on, std::memory_order_relaxed);
    return g_state.load(std::memory_order_relaxed);
}
} // namespace virtual_clock_detail

namespace {
std::atomic<uint64_t> g_now{VIRTUAL_CLOCK_START_NS};
uint32_t g_spin = 0; // main thread only: units since the last sleep

void Spin(uint32_t units) {
    g_spin += units;
    if (g_spin < VIRTUAL_CLOCK_SPIN_UNITS) return;
    // Units beyond the limit are dropped, not carried over.
    g_spin = 0;
    g_now.fetch_add(1000000, std::memory_order_relaxed);
}
} // namespace

bool OnMainThread() {
    static thread_local int main = -1;
    // On Linux the main thread's id equals the process id. The answer is cached per thread to save
    // the system calls.
    if (main < 0) main = (pid_t)syscall(SYS_gettid) == getpid();
    return main != 0;
}

uint64_t VirtualClockNs() {
    if (OnMainThread()) Spin(1);
    return g_now.load(std::memory_order_relaxed);
}

void VirtualClockSleepNs(uint64_t ns) {
    if (!OnMainThread()) {
        if (ns)
            std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
        else
            std::this_thread::yield();
        return;
    }
    if (ns) {
        g_spin = 0;
        g_now.fetch_add(ns, std::memory_order_relaxed);
    } else {
        Spin(VIRTUAL_CLOCK_YIELD_UNITS);
    }
    std::this_thread::yield();
}

void SetVirtualClockForTest(bool on) {
    virtual_clock_detail::g_state.store(on ? 1 : 0, std::memory_order_relaxed);
    g_now.store(VIRTUAL_CLOCK_START_NS, std::memory_order_relaxed);
    g_spin = 0;
}
