// The worst enemy AI turn on a crowded board (21 units, scattered rocks): an enemy whose 80
// arts, 10 crafts and 5 S-crafts all aim a circle area at the cell covering the most foes
// (every cell of the area scored, the threat map for the fallback) and all fail on the count
// they ask for, then the attack's reach test and the move toward the nearest foe. Reported as
// milliseconds per decision and its share of the 16 ms a decision may take.
#include "battle/at_bar.h"
#include "battle/battle.h"
#include "battle/enemy_ai.h"
#include "battle/route_search.h"
#include "core/game_state.h"
#include "core/system.h"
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

SBtActionEntry AreaEntry(WORD number) {
    SBtActionEntry e{};
    e.byCondKind = 1;
    e.byChance = 100;
    e.byTargetKind = 7;
    e.wNumber = number;
    e.dwTarget[0] = 9; // more foes than any circle covers: every entry fails after its search
    return e;
}

void SetUpCrowd() {
    static bool s_init = [] {
        InitGameStateBlocks();
        return true;
    }();
    (void)s_init;
    g_Battle = CBattle();
    ResetAllDispWork();
    ResetAllUnits();
    g_ActTurnWindow = CActTurnWindow();
    for (int i : {4 * 17 + 8, 5 * 17 + 8, 11 * 17 + 8, 12 * 17 + 8, 8 * 17 + 5, 8 * 17 + 11})
        g_Battle.m_MapHit.abyCell[i] = 1;
    for (int u = 0; u < BT_UNIT_COUNT; ++u) {
        SBtObjWork& w = ChrWork[u];
        w.wFlags = u < 8 ? SIDE_PARTY : SIDE_ENEMY;
        w.wChrId = 0xFF;
        w.fRadius = 0.5f;
        w.stLive.dwHp = w.stLive.dwHpMax = 100;
        w.stLive.anStat[6] = 4; // MOV
        w.pDisp->wDispFlags = DISP_IN_USE;
        const float x = u < 8 ? 2.0f + u % 2 : u < 16 ? 13.0f + u % 2 : 7.0f + (u - 16) % 3;
        const float z = u < 16 ? 2.0f + 2 * (u % 8) : 6.0f + 2 * ((u - 16) / 3);
        SetUnitPos(&w, x, 0.0f, z);
        std::memcpy(w.vTravelEnd, w.pDisp->vPos, sizeof w.vTravelEnd);
    }
    SBtObjWork& a = ChrWork[8];
    // Own craft 0: a circle of 2 cells aimed within 8 cells (the action record layout).
    a.aCraft[0].wAlgo = 1;
    a.aCraft[0].abyByte[1] = 18;
    a.aCraft[0].awParam[0] = 8;
    a.aCraft[0].awParam[1] = 2000;
    for (SBtActionEntry& e : a.aMagicUse)
        e = AreaEntry(1000);
    for (SBtActionEntry& e : a.aCraftUse)
        e = AreaEntry(1000);
    for (SBtActionEntry& e : a.aSCraftUse)
        e = AreaEntry(1000);
    a.AttackUse = AreaEntry(1000);
    a.AttackUse.byTargetKind = 0;
    a.stLive.wCp = 200;
    a.wAIType = 0;
}

void BM_WorstEnemyTurn(benchmark::State& state) {
    SetUpCrowd();
    SBtObjWork* a = &ChrWork[8];
    double ms = 0.0;
    int decided = 0;
    for (auto _ : state) {
        SetRandomSeed(1);
        CrtSrand(1);
        a->wActState = 0;
        a->wMoveTarget = BT_NO_UNIT;
        SetUnitPos(a, 13.0f, 0.0f, 2.0f);
        const double t0 = NowMs();
        ThinkEnemy(a);
        ms += NowMs() - t0;
        decided += a->wActState != 0;
    }
    const double each = ms / static_cast<double>(state.iterations());
    state.counters["ms"] = each;
    state.counters["share_of_16ms"] = each / kBudgetMs;
    state.counters["decided"] = decided == static_cast<int>(state.iterations());
}
BENCHMARK(BM_WorstEnemyTurn)->Unit(benchmark::kMillisecond);

// The part of the turn that is the board's: the cells the circle may be aimed at (one reach
// search per cell), built once per decision.
void BM_AreaCellsOfTheCircle(benchmark::State& state) {
    SetUpCrowd();
    SBtObjWork* a = &ChrWork[8];
    a->wUseMagic = 1000;
    a->wActType = 2;
    g_Battle.PrepareMoveMap(a, true, true);
    const double t0 = NowMs();
    for (auto _ : state) {
        g_Battle.BuildActionArea(a, 2);
        benchmark::DoNotOptimize(g_Battle.m_Area.nCount);
    }
    const double each = (NowMs() - t0) / static_cast<double>(state.iterations());
    state.counters["ms"] = each;
    state.counters["share_of_16ms"] = each / kBudgetMs;
}
BENCHMARK(BM_AreaCellsOfTheCircle)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
