// The battle action script engine with every block running: operations a second and the share
// of the 33.333 ms update step that one battle frame takes, against a baseline that only decodes
// the same operations (their lengths, no handlers) in the same run.
#include "battle/battle.h"
#include "core/frame_timer.h"
#include "core/game_state.h"
#include "tools/battle_script_asm.h"
#include <benchmark/benchmark.h>
#include <ctime>
#include <cstdio>
#include <cstring>

namespace {

// Each thread runs a counted loop of flow and work operations and waits once per 64 rounds.
const char* kBusy = R"(
.entries main, side, side, side
main:
    thread_start self, 1, side, 0
    thread_start self, 2, side, 0
    thread_start self, 3, side, 0
side:
    loop_set 64
round:
    work_set self, 0, 1
    motion_byte_a 0, 1
    target_first
    if 5, 3, 0, done
    loop_sub 1
    call sub
    goto round
done:
    wait_set 0
    wait
    goto side
sub:
    motion_byte_b 0, 2
    return
)";

double NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

std::vector<uint8_t> BusyImage() {
    std::vector<uint8_t> img;
    std::string why;
    if (!AssembleBtScript(kBusy, img, &why)) std::fprintf(stderr, "bench: %s\n", why.c_str());
    return img;
}

void SetUpBattle(const std::vector<uint8_t>& img) {
    InitGameStateBlocks();
    CBattle& b = g_Battle;
    b.ClearScriptBlocks();
    ResetAllDispWork();
    ResetAllUnits();
    for (int block = 0; block < BT_SCRIPT_BLOCKS; ++block) {
        std::memcpy(b.m_aBlock[block].abyImage, img.data(), img.size());
        b.m_aBlock[block].dwSize = static_cast<DWORD>(img.size());
    }
    for (int u = 0; u < BT_DISP_UNITS; ++u) {
        ChrWork[u].wFlags = u < 8 ? SIDE_PARTY : SIDE_ENEMY;
        b.StartUnitScript(u, 0, 0, 0);
    }
    b.m_dwFlags = BATTLE_FLAG_LIVE | BATTLE_FLAG_CONTROL;
    b.m_nActor = 0;
    for (int t = 0; t < 4; ++t) {
        b.StartMagicScript(0, t == 0 ? 0 : 1, t);
        b.StartItemScript(0, t == 0 ? 0 : 1, t);
        b.StartControlScript(-1, t == 0 ? 0 : 1, t);
    }
    g_FrameTimer.m_fStepTime = 33.333332f;
}

void BM_ScriptFrameEveryBlock(benchmark::State& state) {
    SetUpBattle(BusyImage());
    ResetBtScpCounters();
    const double t0 = NowMs();
    for (auto _ : state)
        g_Battle.RunScriptFrame();
    const double ms = NowMs() - t0;
    const double ops = static_cast<double>(g_nBtScpOpsRun);
    const double frames = static_cast<double>(state.iterations());
    state.counters["ops_per_s"] = benchmark::Counter(ops, benchmark::Counter::kIsRate);
    state.counters["ops_per_frame"] = ops / frames;
    state.counters["frame_ms"] = ms / frames;
    state.counters["share_of_step"] = ms / frames / 33.333332; // of the 33.333 ms update step
    for (int u = 0; u < BT_UNIT_COUNT; ++u)
        ReleaseUnit(u);
}
BENCHMARK(BM_ScriptFrameEveryBlock);

// Baseline: the same number of operations decoded (lengths only) over the same image.
void BM_DecodeBaseline(benchmark::State& state) {
    std::vector<uint8_t> img = BusyImage();
    SetUpBattle(img);
    ResetBtScpCounters();
    g_Battle.RunScriptFrame();
    const uint64_t perFrame = g_nBtScpOpsRun;
    WORD codeAt = GetBtScpEntry(img.data(), DWORD(img.size()), 0);
    uint64_t ops = 0;
    for (auto _ : state) {
        DWORD pos = codeAt;
        for (uint64_t n = 0; n < perFrame; ++n) {
            DWORD len = GetBtScpOpLength(img.data(), DWORD(img.size()), pos);
            pos = len ? pos + len : codeAt;
            if (pos >= img.size()) pos = codeAt;
            benchmark::DoNotOptimize(pos);
        }
        ops += perFrame;
    }
    state.counters["ops_per_s"] =
        benchmark::Counter(static_cast<double>(ops), benchmark::Counter::kIsRate);
    for (int u = 0; u < BT_UNIT_COUNT; ++u)
        ReleaseUnit(u);
}
BENCHMARK(BM_DecodeBaseline);

} // namespace

BENCHMARK_MAIN();
