// The script machine: commands a second of a tight loop (against the same loop written in
// C++ on the same work integers), and one RunFrame with 64 busy tasks against the 33.333 ms
// update step.
#include "core/frame_timer.h"
#include "core/game_state.h"
#include "script/pending.h"
#include "tools/scenario_asm.h"
#include <benchmark/benchmark.h>
#include <ctime>
#include <cstring>
#include <string>

namespace {

// Each pass: a counter loop of 1,000 rounds (3 commands a round) and an end. jump_if goes on
// when its value is non-zero and jumps when it is 0.
const char kLoop[] = R"(scenario
functions Loop
Loop:
    set_work 0 (0)
Again:
    set_work 0 (1 +)
    set_work 1 (work:0 3 * 7 %)
    jump_if (work:0 1000 >=) Again
    end
)";

// 64 tasks on 16 people, each doing a little work and pausing for a step.
const char kBusy[] = R"(scenario
npc "a" pos 0 0 0
npc "b" pos 0 0 0
npc "c" pos 0 0 0
npc "d" pos 0 0 0
npc "e" pos 0 0 0
npc "f" pos 0 0 0
npc "g" pos 0 0 0
npc "h" pos 0 0 0
npc "i" pos 0 0 0
npc "j" pos 0 0 0
npc "k" pos 0 0 0
npc "l" pos 0 0 0
npc "m" pos 0 0 0
npc "n" pos 0 0 0
npc "o" pos 0 0 0
npc "p" pos 0 0 0
functions Busy
Busy:
    set_work 2 (work:2 1 +)
    set_actor_attr 254 4 (45 + 360 %)
    jump_if (flag:300) Skip
    set_work 3 (rand 100 %)
Skip:
    wait_frame
    jump Busy
)";

double NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

void Load(const char* text) {
    g_Script.Init();
    InitGameStateBlocks();
    InitScriptState();
    std::vector<uint8_t> file;
    std::string error;
    if (!AssembleScenario(text, file, &error)) std::abort();
    std::memcpy(g_Script.m_pBuffer[0], file.data(), file.size());
    if (!g_Script.AdoptScript(0, DWORD(file.size()))) std::abort();
    g_FrameTimer.m_fStepTime = 33.333332f;
}

void BM_NativeLoopBaseline(benchmark::State& state) {
    Load(kLoop);
    int32_t* w = g_GameState.anWork;
    for (auto _ : state) {
        w[0] = 0;
        do {
            w[0] = w[0] + 1;
            w[1] = w[0] * 3 % 7;
            benchmark::DoNotOptimize(w[1]);
        } while (w[0] < 1000);
    }
    state.counters["ops_per_s"] =
        benchmark::Counter(double(state.iterations()) * 3002, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NativeLoopBaseline);

void BM_ScriptTightLoop(benchmark::State& state) {
    Load(kLoop);
    for (auto _ : state) {
        EventStart(&g_EventTask, 0, 0, 0xFFFF);
        g_Script.RunTask(&g_EventTask);
        if (g_GameState.anWork[0] != 1000) state.SkipWithError("the loop did not finish");
    }
    // Commands executed a pass: the first set, 3 per round, the end.
    state.counters["ops_per_s"] =
        benchmark::Counter(double(state.iterations()) * 3002, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScriptTightLoop);

void BM_RunFrame64Tasks(benchmark::State& state) {
    Load(kBusy);
    g_Script.PlayerSection();
    for (int r = 8; r < 24; ++r)
        for (int slot = 0; slot < 4; ++slot)
            EventStart(&g_GameState.chr[r].task[slot], 0, 0, WORD(r));
    double t0 = NowMs();
    for (auto _ : state)
        g_Script.RunFrame();
    double ms = (NowMs() - t0) / double(state.iterations());
    state.counters["ms_per_frame"] = ms;
    state.counters["pct_of_step"] = ms / 33.333332 * 100.0;
}
BENCHMARK(BM_RunFrame64Tasks);

} // namespace

BENCHMARK_MAIN();
