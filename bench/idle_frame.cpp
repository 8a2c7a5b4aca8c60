// The idle title's frame: a pass of the frame timer (at least 8 ms, pumping messages), a cleared
// and drawn back buffer and a present, in a window. Unpaced presents (the baseline, as before
// pacing) against paced ones: frames a second and the cores the loop keeps busy.
#include "core/frame_timer.h"
#include "platform/d3d8.h"
#include "platform/present_pacing.h"
#include "platform/win32.h"
#include "platform/window_handle.h"
#include <benchmark/benchmark.h>
#include <SDL2/SDL.h>
#include <ctime>

namespace {
// Counts the CPU time of all the process's threads, so its ratio to wall time can exceed one core.
double ProcessCpuMs() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}
double WallMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

LRESULT CALLBACK PlainProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return DefWindowProc(h, m, w, l);
}

// Window, Direct3D object and device for one run. Close checks each pointer, so it also cleans up
// after an Open that stopped halfway.
struct SIdleScreen {
    HWND hwnd = nullptr;
    IDirect3D8* d3d = nullptr;
    IDirect3DDevice8* dev = nullptr;
    bool Open() {
        ResetWindowSystem();
        WNDCLASSA wc{};
        wc.lpfnWndProc = PlainProc;
        wc.lpszClassName = "IdleBench";
        if (!RegisterClass(&wc)) return false;
        // The outer size leaves 6 and 25 pixels beyond the 640 x 480 back buffer for the frame and
        // caption.
        hwnd = CreateWindowEx(0, "IdleBench", "idle", WS_POPUP | WS_VISIBLE | WS_CAPTION, 0, 0, 646,
                              505, nullptr, nullptr, nullptr, nullptr);
        // A failed window leaves d3d null as well, so the one test below covers both failures.
        d3d = hwnd ? Direct3DCreate8(D3D_SDK_VERSION) : nullptr;
        if (!d3d) return false;
        D3DPRESENT_PARAMETERS pp = {};
        pp.BackBufferWidth = 640;
        pp.BackBufferHeight = 480;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.BackBufferCount = 1;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.hDeviceWindow = hwnd;
        pp.Windowed = TRUE;
        return SUCCEEDED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd,
                                           D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev));
    }
    void Close() {
        if (dev) dev->Release();
        if (d3d) d3d->Release();
        dev = nullptr;
        d3d = nullptr;
        ResetWindowSystem();
    }
    // The discard swap effect doesn't keep the back buffer's contents after a present, so each
    // frame clears all of it.
    void Frame(DWORD colour) {
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0);
        dev->BeginScene();
        dev->EndScene();
        dev->Present(nullptr, nullptr, nullptr, nullptr);
    }
};

// Pacing is a global setting, so both ways out, the failed Open included, switch it back on.
void IdleTitle(benchmark::State& state, bool paced) {
    SetPresentPacingEnabled(paced); // the device takes it when it is made
    SIdleScreen screen;
    if (!screen.Open()) {
        state.SkipWithError("no window or device");
        screen.Close();
        SetPresentPacingEnabled(true);
        return;
    }
    CFrameTimer timer;
    timer.Resume(0);
    DWORD colour = 0;
    // Past the pacer's probe of the driver's vsync.
    for (int i = 0; i < CPresentPacer::kProbeFrames + 10; ++i)
        timer.Update(true, false), screen.Frame(colour);
    // Read after the warm-up frames, so the probe counts in neither figure.
    const double cpu0 = ProcessCpuMs(), wall0 = WallMs();
    for (auto _ : state) {
        timer.Update(true, false);
        // Uses up the time the update gathered, so no backlog carries over into the next frame.
        while (timer.m_fAccumulated > 0)
            timer.Step();
        // Adds one to red, green and blue alike. The 240 iterations end at 0xF0F0F0, before any
        // channel carries into the next.
        screen.Frame(colour += 0x010101);
    }
    const double wall = WallMs() - wall0;
    // 240 frames in 4000 ms give 60 frames a second, and 400 ms of CPU time over the same span
    // gives 0.1 cores.
    state.counters["frames_per_s"] = (double)state.iterations() * 1000.0 / wall;
    state.counters["cores"] = (ProcessCpuMs() - cpu0) / wall;
    SetPresentPacingEnabled(true);
    screen.Close();
}

void BM_IdleTitleUnpaced(benchmark::State& state) {
    IdleTitle(state, false);
}
// Real time is reported because CPU time would leave out the waiting that pacing is about. The
// fixed count gives both variants the same number of frames.
BENCHMARK(BM_IdleTitleUnpaced)->UseRealTime()->Iterations(240)->Unit(benchmark::kMillisecond);

void BM_IdleTitlePaced(benchmark::State& state) {
    IdleTitle(state, true);
}
BENCHMARK(BM_IdleTitlePaced)->UseRealTime()->Iterations(240)->Unit(benchmark::kMillisecond);
} // namespace
BENCHMARK_MAIN();
