// The worst chip pool compaction: reloading the first NPC base with one block more or less moves
// the four 8 MB bases above it (about 32 MB) each time, against a plain memmove of the same
// bytes in the same run.
#include "core/archive.h"
#include "core/chip_pool.h"
#include "core/work_area.h"
#include "tools/archiver.h"
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int BIG_BLOCKS = 16300; // four of them (8 MB each) nearly fill the 32 MB pool
constexpr int BIG_BASES = 4;

// Builds a 16-bit block count, low byte first, then n blocks, each filled with the low byte of its
// index. For 16,300 (0x3FAC) the file starts with 0xAC, 0x3F.
std::vector<uint8_t> BlockFile(int n) {
    std::vector<uint8_t> d(2 + (size_t)n * CHR_BLOCK_BYTES);
    d[0] = (uint8_t)n;
    d[1] = (uint8_t)(n >> 8);
    for (size_t i = 2; i < d.size(); ++i)
        d[i] = (uint8_t)((i - 2) / CHR_BLOCK_BYTES);
    return d;
}

ArchiveMember Member(const char* name, std::vector<uint8_t> data) {
    ArchiveMember m;
    m.name = name;
    m.data = std::move(data);
    m.store = MemberStore::Bytes;
    return m;
}

// Set as soon as the folder exists, so that main can remove it even when a later set-up step
// fails.
std::string g_root;

bool SetUpPool() {
    if (!g_root.empty()) return true;
    char tmpl[] = "/tmp/kt4bench.XXXXXX";
    if (!mkdtemp(tmpl) || !AllocWorkAreas()) return false;
    g_root = tmpl;
    // The order counts: the file ids below pick these members by index, 0 for one block, 1 for two
    // and 2 for the big file.
    if (!WriteArchivePair(ArchiveBasePath(g_root, 0),
                          {Member("ONE._CH", BlockFile(1)), Member("TWO._CH", BlockFile(2)),
                           Member("BIG._CH", BlockFile(BIG_BLOCKS))}))
        return false;
    SetArchiveWorkAreas(g_pLibHeader, g_pTempBuff, LIB_TEMP_BUFF_SIZE);
    std::string game = g_root + "/";
    for (char& c : game)
        if (c == '/') c = '\\';
    SetArchiveFolder(game.c_str());
    LoadArchiveDirs();
    ResetChrChipPool();
    InitChrChipPatLoadNPL(false);
    // The small base must land in slot 64 and the big ones in 65 to 68, since the timed loop
    // reloads 64 to make the bases above it move.
    if (LoadChrChip(MakeFileId(0, 0), -1) != 64) return false;
    for (int i = 0; i < BIG_BASES; ++i)
        if (LoadChrChip(MakeFileId(0, 2), -1) != 65 + i) return false;
    return true;
}

const int64_t kMoved = (int64_t)BIG_BASES * BIG_BLOCKS * CHR_BLOCK_BYTES;

void BM_ReloadFirstBase(benchmark::State& state) {
    if (!SetUpPool()) {
        state.SkipWithError("pool set-up failed");
        return;
    }
    int flip = 0;
    for (auto _ : state) {
        // Goes 1, 0, 1, so the two-block and one-block files alternate, and from the second pass
        // on each load changes the size of base 64 by one block.
        flip ^= 1;
        if (LoadChrChip(MakeFileId(0, flip), 64) != 64) {
            state.SkipWithError("reload failed");
            return;
        }
        benchmark::DoNotOptimize(g_ChrChipPool.apStart[66]);
    }
    state.SetBytesProcessed(state.iterations() * kMoved);
}

void BM_MemmoveBaseline(benchmark::State& state) {
    std::vector<uint8_t> area(CHIP_WORK_SIZE);
    std::memset(area.data(), 1, area.size());
    int flip = 0;
    for (auto _ : state) {
        flip ^= 1;
        // The ranges overlap with a shift of 512 bytes, up on one pass and down on the next, so
        // the copy has to be memmove. The area must hold kMoved plus 1,024 bytes.
        uint8_t* from = area.data() + (flip ? 512 : 1024);
        uint8_t* to = area.data() + (flip ? 1024 : 512);
        std::memmove(to, from, (size_t)kMoved);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kMoved);
}

} // namespace

BENCHMARK(BM_ReloadFirstBase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemmoveBaseline)->Unit(benchmark::kMillisecond);

// Stands in place of BENCHMARK_MAIN so that clean-up can run after the last benchmark.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!g_root.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(g_root, ec);
    }
    FreeWorkAreas();
    return 0;
}
