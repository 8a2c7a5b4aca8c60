/*
 * Saves presented frames to PPM files at planned times. SetScreenshotPlan fills the shot list,
 * usually from the environment by way of ReadEnvironment. StartScreenshotClock starts clocks for
 * named events, while ScreenshotLogLine only leaves a start time in an atomic, which
 * TakeDueScreenshots later copies into the shot. TakeDueScreenshots compares each shot with its
 * own clock or the common one, then goes through Capture and WritePpm.
 */
#include "render/screenshot.h"
#include "core/debug_log.h"
#include "platform/atomic_file.h"
#include "platform/d3d8.h"
#include "platform/virtual_clock.h"
#include "render/device_mngr.h"
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <time.h>

namespace {
long long NowMs() {
    if (VirtualClockOn())
        return (long long)(VirtualClockNs() / 1000000); // the same frame every run
    // The monotonic clock keeps the shots in place when the system time is changed.
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

struct SShot {
    long long ms;
    std::string path;
    bool taken;
    std::string event; // its own clock's event; empty: the common clock
    long long start;   // when its own clock started, -1 not yet
};

struct SScreenshots {
    bool read = false; // the environment has been read
    int count = 0;
    SShot shots[SCREENSHOT_MAX_SHOTS];
    // The common clock has started; start below means nothing before that.
    bool running = false;
    long long start = 0; // ms
};
SScreenshots s_Shots;
// Starts of the "log:" shots' clocks (-1 not yet): log lines come from any thread.
std::atomic<long long> s_logStart[SCREENSHOT_MAX_SHOTS];
// Lets ScreenshotLogLine return at once when no shot waits for a log line.
std::atomic<bool> s_anyLogShot{false};
const long long s_llProcessStart = NowMs();

void ReadEnvironment() {
    // Runs once until ResetScreenshots. A direct SetScreenshotPlan also sets read, so the
    // environment's plan cannot replace it, but then the common clock is not started here either.
    if (s_Shots.read) return;
    s_Shots.read = true;
    const char* plan = std::getenv("KT4_SCREENSHOT_AT");
    if (!plan || !*plan) return;
    if (!SetScreenshotPlan(plan)) DebugLogPrintf("KT4_SCREENSHOT_AT: bad entry, no shot taken\n");
    const char* event = std::getenv("KT4_SCREENSHOT_CLOCK");
    if (!event || !*event) {
        s_Shots.running = true;
        // Counts from process start, not from this first call, so a shot may already be due.
        s_Shots.start = s_llProcessStart;
    }
}

bool Capture(const char* path) {
    if (!g_pD3DDevice) return false;
    IDirect3DSurface8* back = nullptr;
    // The back buffer serves only to learn the picture's size; the pixels come from the front
    // buffer, which holds what was presented.
    if (FAILED(g_pD3DDevice->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back)) || !back)
        return false;
    D3DSURFACE_DESC desc{};
    const HRESULT hr = back->GetDesc(&desc);
    back->Release();
    if (FAILED(hr) || !desc.Width || !desc.Height) return false;
    IDirect3DSurface8* copy = nullptr;
    if (FAILED(g_pD3DDevice->CreateImageSurface(desc.Width, desc.Height, D3DFMT_A8R8G8B8, &copy)) ||
        !copy)
        return false;
    bool ok = false;
    D3DLOCKED_RECT lr{};
    if (SUCCEEDED(g_pD3DDevice->GetFrontBuffer(copy)) &&
        SUCCEEDED(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
        ok = WritePpm(path, static_cast<const uint8_t*>(lr.pBits), (int)desc.Width,
                      (int)desc.Height, lr.Pitch);
        copy->UnlockRect();
    }
    copy->Release();
    return ok;
}
} // namespace

bool SetScreenshotPlan(const char* plan) {
    s_Shots.read = true;
    s_Shots.count = 0;
    if (!plan) return false;
    int n = 0;
    // Entries are parsed into a local list and copied only when all are good; with the count
    // already 0, an early return leaves no shots.
    SShot parsed[SCREENSHOT_MAX_SHOTS];
    for (const char* p = plan; *p;) {
        const char* end = std::strchr(p, ';');
        const std::string entry(p, end ? size_t(end - p) : std::strlen(p));
        // After a last ';' this lands on the terminator, so a trailing separator is accepted,
        // while an empty entry between two is rejected for its missing comma.
        p = end ? end + 1 : p + entry.size();
        const size_t comma = entry.find(',');
        const size_t at = entry.find('@');
        const size_t digits = at < comma ? at + 1 : 0;
        // Refuses a ninth entry, a missing comma, an empty number, an empty path and an empty
        // event name.
        if (n == SCREENSHOT_MAX_SHOTS || comma == std::string::npos || comma == digits ||
            comma + 1 == entry.size() || at == 0)
            return false;
        char* stop = nullptr;
        const long long ms = std::strtoll(entry.c_str() + digits, &stop, 10);
        // The number must run right up to the comma, so "12x,a.ppm" fails.
        if (stop != entry.c_str() + comma || ms < 0) return false;
        parsed[n++] = SShot{ms, entry.substr(comma + 1), false,
                            digits ? entry.substr(0, at) : std::string(), -1};
    }
    s_anyLogShot = false;
    for (int i = 0; i < n; ++i) {
        s_Shots.shots[i] = parsed[i];
        s_logStart[i] = -1;
        if (!parsed[i].event.compare(0, 4, "log:")) s_anyLogShot = true;
    }
    s_Shots.count = n;
    SetDebugLogLineHook(s_anyLogShot ? ScreenshotLogLine : nullptr);
    return n > 0;
}

void StartScreenshotClock(const char* event) {
    ReadEnvironment();
    if (!event) return;
    const long long now = NowMs();
    for (int i = 0; i < s_Shots.count; ++i) {
        SShot& s = s_Shots.shots[i];
        // Only the first occurrence of an event counts; later ones leave the start alone.
        if (s.start < 0 && !s.event.empty() && s.event == event) s.start = now;
    }
    const char* wanted = std::getenv("KT4_SCREENSHOT_CLOCK");
    if (s_Shots.running || !wanted || std::strcmp(wanted, event)) return;
    s_Shots.running = true;
    s_Shots.start = now;
}

void ScreenshotLogLine(const char* text) {
    if (!text || !s_anyLogShot.load(std::memory_order_relaxed)) return;
    for (int i = 0; i < s_Shots.count; ++i) {
        const std::string& e = s_Shots.shots[i].event;
        // compare gives 0 on a match, so shots without the "log:" prefix are passed over. The
        // search text starts after those four characters.
        if (e.compare(0, 4, "log:") || !std::strstr(text, e.c_str() + 4)) continue;
        long long unset = -1;
        // Stores only over -1, so the first matching line keeps its time even when several threads
        // log at once.
        s_logStart[i].compare_exchange_strong(unset, NowMs());
    }
}

void TakeDueScreenshots() {
    ReadEnvironment();
    // One reading serves all shots, so the time spent writing one file does not make the next one
    // due.
    const long long clock = NowMs();
    for (int i = 0; i < s_Shots.count; ++i) {
        SShot& s = s_Shots.shots[i];
        const bool own = !s.event.empty();
        if (own && s.start < 0 && s_logStart[i] >= 0) s.start = s_logStart[i];
        // A shot with its own event waits for that clock alone and ignores the common one.
        if (s.taken || (own ? s.start < 0 : !s_Shots.running)) continue;
        const long long now = clock - (own ? s.start : s_Shots.start);
        if (now < s.ms) continue;
        s.taken = true; // once, whether or not the write works
        const bool ok = Capture(s.path.c_str());
        DebugLogPrintf("Screenshot %lldms %s%s\n", now, s.path.c_str(), ok ? "" : " failed");
    }
}

void ResetScreenshots() {
    s_Shots.read = false;
    s_Shots.count = 0;
    s_Shots.running = false;
    // The log hook stays installed, but with this flag down it returns at once.
    s_anyLogShot = false;
}

bool WritePpm(const char* path, const uint8_t* pixels, int width, int height, int pitch) {
    // The pitch test also turns away negative pitches; a pitch above width * 4 means padded rows,
    // which the row step below skips.
    if (!path || !pixels || width <= 0 || height <= 0 || pitch < width * 4) return false;
    std::string out = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    const size_t header = out.size();
    out.resize(header + size_t(width) * size_t(height) * 3);
    char* d = out.data() + header;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = pixels + size_t(y) * size_t(pitch);
        for (int x = 0; x < width; ++x, d += 3) {
            d[0] = (char)row[x * 4 + 2]; // A8R8G8B8 in memory: blue, green, red, alpha
            d[1] = (char)row[x * 4 + 1];
            d[2] = (char)row[x * 4 + 0];
        }
    }
    return WriteFileAtomic(path, out.data(), out.size());
}
