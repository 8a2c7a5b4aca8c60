// The board route search on a crowded battle (21 units, scattered rocks): PrepareMoveMap and
// FindApproachCell, each as a share of the 16 ms an AI decision may take, against a baseline in
// the same run that only floods an already marked map (LabelMoveMap alone).
#include "battle/battle.h"
#include "battle/route_search.h"
#include "core/game_state.h"
#include <benchmark/benchmark.h>
#include <cstring>
#include <ctime>

namespace {

constexpr double kBudgetMs = 16.0;

double NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Party units 0-7 on the left, enemies 8-15 on the right, extra units 16-20 between; rocks.
void SetUpCrowd() {
    static bool s_init = [] {
        InitGameStateBlocks();
        return true;
    }();
    (void)s_init;
    g_Battle = CBattle();
    ResetAllDispWork();
    ResetAllUnits();
    for (int i : {4 * 17 + 8, 5 * 17 + 8, 11 * 17 + 8, 12 * 17 + 8, 8 * 17 + 5, 8 * 17 + 11})
        g_Battle.m_MapHit.abyCell[i] = 1;
    for (int u = 0; u < BT_UNIT_COUNT; ++u) {
        SBtObjWork& w = ChrWork[u];
        w.wFlags = u < 8 ? SIDE_PARTY : SIDE_ENEMY;
        w.fRadius = 0.5f;
        w.stLive.dwHp = w.stLive.dwHpMax = 100;
        w.stLive.anStat[6] = 8; // MOV
        const float x = u < 8 ? 2.0f + u % 2 : u < 16 ? 13.0f + u % 2 : 7.0f + (u - 16) % 3;
        const float z = u < 16 ? 2.0f + 2 * (u % 8) : 6.0f + 2 * ((u - 16) / 3);
        float* p = w.pDisp->vPos;
        p[0] = x, p[1] = 0.0f, p[2] = z;
        std::memcpy(w.vTravelEnd, p, sizeof w.vTravelEnd);
    }
}

void Report(benchmark::State& state, double ms, double perIteration) {
    const double each = ms / static_cast<double>(state.iterations()) / perIteration;
    state.counters["ms"] = each;
    state.counters["share_of_16ms"] = each / kBudgetMs;
}

void BM_PrepareMoveMap(benchmark::State& state) {
    SetUpCrowd();
    const double t0 = NowMs();
    for (auto _ : state) {
        g_Battle.PrepareMoveMap(&ChrWork[0], true, true);
        benchmark::DoNotOptimize(g_Battle.MoveMap()[0]);
    }
    Report(state, NowMs() - t0, 1);
}
BENCHMARK(BM_PrepareMoveMap);

// One approach cell of unit 0 to the farthest enemy.
void BM_FindApproachCell(benchmark::State& state) {
    SetUpCrowd();
    g_Battle.PrepareMoveMap(&ChrWork[0], true, true);
    float out[3];
    const double t0 = NowMs();
    for (auto _ : state)
        benchmark::DoNotOptimize(g_Battle.FindApproachCell(&ChrWork[0], &ChrWork[15], out));
    Report(state, NowMs() - t0, 1);
}
BENCHMARK(BM_FindApproachCell);

// An AI decision that weighs every opponent: the move map once, then an approach cell for each
// of the eight enemies.
void BM_DecisionOverAllOpponents(benchmark::State& state) {
    SetUpCrowd();
    float out[3];
    const double t0 = NowMs();
    for (auto _ : state) {
        g_Battle.PrepareMoveMap(&ChrWork[0], true, true);
        for (int t = BT_ENEMY_FIRST; t < BT_SIDE_UNITS; ++t)
            benchmark::DoNotOptimize(g_Battle.FindApproachCell(&ChrWork[0], &ChrWork[t], out));
    }
    Report(state, NowMs() - t0, 1);
}
BENCHMARK(BM_DecisionOverAllOpponents);

// Baseline: the flood alone over the same marked map.
void BM_FloodBaseline(benchmark::State& state) {
    SetUpCrowd();
    g_Battle.PrepareMoveMap(&ChrWork[0], false, true);
    int32_t marked[BATTLE_GRID_CELLS];
    std::memcpy(marked, g_Battle.MoveMap(), sizeof marked);
    for (int i = 0; i < BATTLE_GRID_CELLS; ++i)
        if (marked[i] == 0) marked[i] = CELL_FREE;
    const int x = static_cast<int>(UnitPos(&ChrWork[0])[0]),
              z = static_cast<int>(UnitPos(&ChrWork[0])[2]);
    const double t0 = NowMs();
    for (auto _ : state) {
        std::memcpy(g_Battle.MoveMap(), marked, sizeof marked);
        g_Battle.LabelMoveMap(x, z);
        benchmark::DoNotOptimize(g_Battle.MoveMap()[0]);
    }
    Report(state, NowMs() - t0, 1);
}
BENCHMARK(BM_FloodBaseline);

} // namespace

BENCHMARK_MAIN();
