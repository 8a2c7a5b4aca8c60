// One music segment (35,280 bytes, 0.2 s) decoded and converted, against the 100 ms refill
// period: the counter period_percent is the share of one period a segment takes (goal < 1).
// memcpy of the same bytes is the baseline.
#include "core/bgm.h"
#include "tools/sound_writer.h"
#include <benchmark/benchmark.h>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace {

// The first argument grows with the rate, so the tone plays equally long at either rate; at 44,100
// it is 441,000, the count the WAV benchmark uses.
std::vector<uint8_t> OggOf(uint16_t channels, uint32_t rate) {
    std::vector<uint8_t> ogg;
    EncodeOggVorbis(MakeTone(rate * 10, channels, rate, 440), channels, rate, {}, ogg, 0.5f);
    return ogg;
}

// Seconds on the monotonic clock, which a change of the system time doesn't shift; only the
// difference of two readings has a meaning.
double Now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + t.tv_nsec * 1e-9;
}

// Seconds per segment against the 0.1 s period, in percent.
void SetPeriodCounter(benchmark::State& state, double seconds) {
    // A run without iterations would divide by zero here. A segment that takes 0.0005 s gives
    // 0.0005 / 0.1 * 100 = 0.5 percent.
    if (state.iterations() > 0)
        state.counters["period_percent"] = seconds / (double)state.iterations() / 0.1 * 100.0;
}

void ReadSegments(benchmark::State& state, CWave& wave) {
    static BYTE segment[BGM_SEGMENT_SIZE];
    DWORD pos = 0;
    const double start = Now();
    for (auto _ : state) {
        // Rewinds before a read would pass the end of the stream, so each read asks for a full
        // segment and a shorter tail is left out. The seek is inside the timed loop, so its cost
        // counts.
        if (pos + BGM_SEGMENT_SIZE > wave.m_dwStreamLen) {
            wave.SeekSource(0);
            pos = 0;
        }
        if (!wave.ReadSource(segment, BGM_SEGMENT_SIZE)) state.SkipWithError("read failed");
        pos += BGM_SEGMENT_SIZE;
        benchmark::DoNotOptimize(segment);
    }
    SetPeriodCounter(state, Now() - start);
}

void BM_OggSegment(benchmark::State& state) {
    const auto ogg = OggOf((uint16_t)state.range(0), (uint32_t)state.range(1));
    g_OggVorbis.Init();
    CWave wave;
    // The flag is global and keeps its value between benchmarks, so this one sets 0 and the WAV
    // one sets 1.
    g_bBgmSourceWav = 0;
    if (!g_OggVorbis.OpenMemory(ogg.data(), ogg.size()) || !wave.AttachOgg()) {
        state.SkipWithError("cannot open");
        return;
    }
    ReadSegments(state, wave);
    wave.CloseSource();
}
BENCHMARK(BM_OggSegment)->Args({2, 44100})->Args({1, 22050})->ArgNames({"ch", "rate"});

void BM_WavSegment(benchmark::State& state) {
    // The process id keeps two runs at the same time off each other's file.
    const std::string path = "/tmp/kt4_bench_" + std::to_string(getpid()) + ".wav";
    WriteHostFile(path, BuildWaveImage(2, 44100, 16, PcmBytes16(MakeTone(441000, 2, 44100, 440))));
    CWave wave;
    g_bBgmSourceWav = 1;
    if (!wave.OpenWave(path.c_str())) {
        state.SkipWithError("cannot open");
        return;
    }
    ReadSegments(state, wave);
    wave.CloseSource();
    unlink(path.c_str());
}
BENCHMARK(BM_WavSegment);

void BM_MemcpySegment(benchmark::State& state) {
    static BYTE from[BGM_SEGMENT_SIZE], to[BGM_SEGMENT_SIZE];
    const double start = Now();
    for (auto _ : state) {
        std::memcpy(to, from, sizeof(to));
        benchmark::DoNotOptimize(to);
    }
    SetPeriodCounter(state, Now() - start);
}
BENCHMARK(BM_MemcpySegment);

} // namespace

BENCHMARK_MAIN();
