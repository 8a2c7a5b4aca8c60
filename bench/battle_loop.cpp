// The sample battle played headless at fixed update steps of 33.333 ms from its set-up to its
// end test, the party played by the decide key (attack on the cursor's first target): update
// steps a second, the worst single step against the 33.333 ms a step may take, and the outcome
// (result, actions, steps) that the same seed must give again. The baseline in
// the same run is the loop's step without the turns and units (the state machine idling in a
// finished battle's fade).
#include "bench_device.h"
#include "battle/battle.h"
#include "battle/target_cursor.h"
#include "core/archive.h"
#include "core/frame_timer.h"
#include "core/game_state.h"
#include "core/input.h"
#include "core/system.h"
#include "core/text_table.h"
#include "core/work_area.h"
#include "ui/screen_fade.h"
#include "tests/battle/decide_player.h"
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>

namespace {

double NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

bool Init() {
    static const bool s_ok = [] {
        if (!AllocWorkAreas()) return false;
        InitGameStateBlocks();
        OpenBenchArchives(g_pLibHeader, g_pTempBuff);
        if (!LoadTextTable()) {
            std::fprintf(stderr, "bench: the sample tables in %s/game do not load\n", KT4_BIN_DIR);
            return false;
        }
        InitFadeWork();
        return true;
    }();
    return s_ok;
}

struct SOutcome {
    int result = -1;
    DWORD actions = 0;
    int steps = 0;
    double worstMs = 0;
    bool ended = false;
};

// One whole sample battle from the request to BattleFinish.
SOutcome PlayBattle(DWORD seed) {
    SOutcome o;
    InitGameState();
    for (int k = 0; k < MAX_PARTY; ++k)
        g_GameState.adwPartyOrder[k] = k < 4 ? static_cast<DWORD>(k) : PARTY_EMPTY;
    // The S-crafts learned at the level-up are the S-break crafts already: the result screens'
    // question is a modal window of the game.
    for (int c = 0; c < 4; ++c)
        g_GameState.awSCraftSel[c] = kLevel36SCraft[c];
    g_Battle = CBattle();
    g_FrameTimer = CFrameTimer();
    InitFadeWork(); // every run starts from the field's picture, not the last run's fade
    SetScreenFadeLevel(0);
    SetRandomSeed(seed);
    BattleEntry(1, 0, BATTLE_ENCOUNTER_NORMAL, 255, 0);
    g_Battle.StartBattle();
    for (; o.steps < 100000; ++o.steps) {
        DecideForStep();
        const double t0 = NowMs();
        const bool going = g_Battle.RunBattleStep();
        o.worstMs = std::max(o.worstMs, NowMs() - t0);
        o.result = g_Battle.m_nResult;
        o.actions = std::max(o.actions, g_Battle.m_dwActions);
        if (!going) {
            o.ended = true;
            break;
        }
    }
    return o;
}

void BM_SampleBattle(benchmark::State& state) {
    if (!Init()) {
        state.SkipWithError("no sample data");
        return;
    }
    const SOutcome first = PlayBattle(7);
    double ms = 0, worst = 0;
    int steps = 0;
    bool same = true;
    for (auto _ : state) {
        const double t0 = NowMs();
        const SOutcome o = PlayBattle(7);
        ms += NowMs() - t0;
        steps += o.steps;
        worst = std::max(worst, o.worstMs);
        same = same && o.ended && o.result == first.result && o.actions == first.actions &&
               o.steps == first.steps;
    }
    state.counters["steps_per_s"] = steps / (ms / 1e3);
    state.counters["worst_step_ms"] = worst;
    state.counters["worst_share_of_33ms"] = worst / FRAME_STEP_MAX;
    state.counters["steps"] = first.steps;
    state.counters["result"] = first.result;
    state.counters["actions"] = first.actions;
    state.counters["same_outcome"] = same ? 1 : 0;
    if (!first.ended) state.SkipWithError("the battle did not end");
}
BENCHMARK(BM_SampleBattle)->Unit(benchmark::kMillisecond)->Iterations(3);

// Baseline: the loop's step in state 10 after a refused start (nothing but the finish).
void BM_BaselineFinishStep(benchmark::State& state) {
    if (!Init()) {
        state.SkipWithError("no sample data");
        return;
    }
    const double t0 = NowMs();
    int n = 0;
    for (auto _ : state) {
        g_Battle = CBattle();
        g_Battle.m_nState = BATTLE_STATE_TURNS;
        g_Battle.SetPhase(PHASE_TURN_START);
        DecideForStep();
        g_Battle.RunTurnPhase(); // no units: straight to the end test
        ++n;
    }
    state.counters["steps_per_s"] = n / ((NowMs() - t0) / 1e3);
}
BENCHMARK(BM_BaselineFinishStep);

} // namespace

BENCHMARK_MAIN();
