// Sleep, clocks and the multimedia timers (all on one timer thread, as winmm runs them).
#include "platform/win32_internal.h"
#include "platform/virtual_clock.h"
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <thread>

namespace {
using Clock = std::chrono::steady_clock;
constexpr int kMaxTimers = 16;

struct Timer {
    UINT id = 0; // 0: free
    UINT delay = 0;
    bool periodic = false;
    LPTIMECALLBACK callback = nullptr;
    DWORD_PTR user = 0;
    Clock::time_point due;
};

// Never destroyed: the timer thread may still wait on it while the process exits.
struct TimerState {
    std::mutex lock;
    std::condition_variable cv;
    Timer timers[kMaxTimers];
    UINT nextId = 1;
    UINT runningId = 0; // timer whose callback runs now
    std::thread::id threadId;
    bool threadUp = false;
};
TimerState& S() {
    static TimerState* s = new TimerState;
    return *s;
}

// The game's clock: real, or virtual in recorded runs.
uint64_t MonotonicNs() {
    if (VirtualClockOn()) return VirtualClockNs();
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

void TimerThread() {
    std::unique_lock<std::mutex> lk(S().lock);
    for (;;) {
        Timer* next = nullptr;
        for (Timer& t : S().timers)
            if (t.id && (!next || t.due < next->due)) next = &t;
        if (!next) {
            S().cv.wait(lk);
            continue;
        }
        if (Clock::now() < next->due) {
            S().cv.wait_until(lk, next->due);
            continue;
        }
        Timer fire = *next;
        if (fire.periodic) {
            next->due += std::chrono::milliseconds(fire.delay ? fire.delay : 1);
            // Far behind (a long callback, a suspended machine): no burst of catch-up calls.
            if (next->due < Clock::now())
                next->due = Clock::now() + std::chrono::milliseconds(fire.delay);
        } else {
            next->id = 0;
        }
        S().runningId = fire.id;
        lk.unlock();
        fire.callback(fire.id, 0, fire.user, 0, 0);
        lk.lock();
        S().runningId = 0;
        S().cv.notify_all();
    }
}
} // namespace

void Sleep(DWORD ms) {
    if (VirtualClockOn())
        VirtualClockSleepNs((uint64_t)ms * 1000000ull);
    else if (ms == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

DWORD timeGetTime() {
    return (DWORD)(MonotonicNs() / 1000000ull);
}
DWORD GetTickCount() {
    return timeGetTime();
}

// A 10 MHz counter, as current Windows reports it.
BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    if (!count) return FALSE;
    count->QuadPart = (LONGLONG)(MonotonicNs() / 100ull);
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* freq) {
    if (!freq) return FALSE;
    freq->QuadPart = 10000000;
    return TRUE;
}

MMRESULT timeBeginPeriod(UINT) {
    return TIMERR_NOERROR;
}
MMRESULT timeEndPeriod(UINT) {
    return TIMERR_NOERROR;
}

MMRESULT timeSetEvent(UINT delay, UINT, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags) {
    if (!callback) return 0;
    std::lock_guard<std::mutex> lk(S().lock);
    if (!S().threadUp) {
        std::thread t(TimerThread);
        S().threadId = t.get_id();
        t.detach(); // lives as long as the process, like winmm's
        S().threadUp = true;
    }
    for (Timer& t : S().timers) {
        if (t.id) continue;
        t.id = S().nextId++;
        if (S().nextId == 0) S().nextId = 1;
        t.delay = delay;
        t.periodic = (flags & TIME_PERIODIC) != 0;
        t.callback = callback;
        t.user = user;
        t.due = Clock::now() + std::chrono::milliseconds(delay);
        S().cv.notify_all();
        return t.id;
    }
    return 0;
}

MMRESULT timeKillEvent(UINT id) {
    std::unique_lock<std::mutex> lk(S().lock);
    bool found = false;
    for (Timer& t : S().timers)
        if (id && t.id == id) {
            t.id = 0;
            found = true;
        }
    // The owner frees the callback's state right after: wait for a running call to end.
    if (std::this_thread::get_id() != S().threadId)
        S().cv.wait(lk, [id] { return S().runningId != id; });
    S().cv.notify_all();
    return found ? TIMERR_NOERROR : MMSYSERR_INVALPARAM;
}

void GetLocalTime(SYSTEMTIME* st) {
    if (!st) return;
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    tm t;
    localtime_r(&ts.tv_sec, &t);
    st->wYear = (WORD)(t.tm_year + 1900);
    st->wMonth = (WORD)(t.tm_mon + 1);
    st->wDayOfWeek = (WORD)t.tm_wday;
    st->wDay = (WORD)t.tm_mday;
    st->wHour = (WORD)t.tm_hour;
    st->wMinute = (WORD)t.tm_min;
    st->wSecond = (WORD)t.tm_sec;
    st->wMilliseconds = (WORD)(ts.tv_nsec / 1000000);
}
