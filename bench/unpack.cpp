// Unpacking throughput against memcpy and zlib's inflate on the same plain bytes, the packer's
// ratio against zlib level 6, on two corpora (game-like generated data, and the sample data
// set's members), and member loads by id and by name.
#include "core/archive.h"
#include "core/unpack.h"
#include "tools/archiver.h"
#include "tools/packer.h"
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

using Bytes = std::vector<uint8_t>;

// About 4 MB shaped like the game's members: CP932 text tables, 16-bit A4R4G4B4 pictures and
// model floats.
Bytes GameLikeData() {
    // The fixed seed makes the corpus the same on each run, so ratios can be compared between
    // runs.
    std::mt19937 rng(12345);
    Bytes d;
    const char* words[] = {"\x83\x58\x83\x65\x81\x5b\x83\x5e\x83\x58",
                           "#3C",
                           "\x8d\x55\x8c\x82",
                           "quartz",
                           "\x81\x41",
                           "\x81\x42\n",
                           "HP ",
                           "EP ",
                           "CP ",
                           "%d "};
    while (d.size() < 1500000) {
        const char* w = words[rng() % 10];
        d.insert(d.end(), w, w + std::strlen(w));
        if (rng() % 4 == 0) d.push_back(static_cast<uint8_t>('0' + rng() % 10));
    }
    // Adds whole rows of 256 pixels, 512 bytes each, until the data reaches 3,000,000 bytes.
    for (int y = 0; d.size() < 3000000; ++y) {
        for (int x = 0; x < 256; ++x) {
            uint16_t px;
            // Squares of 32 x 32 pixels; one in three, along diagonals, is clear. At x = 40, y =
            // 70 the sum is 1 + 2 = 3, so the pixel is 0.
            if ((x / 32 + y / 32) % 3 == 0)
                px = 0x0000; // transparent
            else
                px = static_cast<uint16_t>(0xF000 | ((x >> 4) << 8) | ((y >> 4 & 15) << 4) |
                                           ((x + y) >> 5 & 15));
            // About one pixel in 16 can get noise in the lowest bit of its colour nibbles, which
            // breaks up long repeats; the mask leaves the alpha nibble alone.
            if (rng() % 16 == 0) px ^= static_cast<uint16_t>(rng() & 0x0111);
            d.push_back(static_cast<uint8_t>(px));
            d.push_back(static_cast<uint8_t>(px >> 8));
        }
    }
    for (int i = 0; d.size() < 4000000; ++i) {
        // Rounding to sixteenths gives values that recur: at i = 1, sin(0.013) * 4000 is about 52,
        // stored as 3.25.
        float v[3] = {std::round(std::sin(i * 0.013f) * 4000.0f) / 16.0f,
                      std::round(std::cos(i * 0.007f) * 2000.0f) / 16.0f,
                      static_cast<float>(i % 64)};
        uint8_t b[12];
        std::memcpy(b, v, 12);
        d.insert(d.end(), b, b + 12);
    }
    // The last 12-byte triple can run past the target size, so the surplus is cut off.
    d.resize(4000000);
    return d;
}

// The sample data set's members, unpacked and joined: the game folder beside the program (or
// $KT4_GAME_DIR). Empty when it is not there.
Bytes SampleSetData() {
    std::string game;
    if (const char* env = std::getenv("KT4_GAME_DIR"); env && *env) {
        game = env;
    } else {
        std::error_code ec;
        game =
            (std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "game").string();
    }
    game += "/";
    for (char& c : game)
        if (c == '/') c = '\\';
    std::vector<BYTE> lib(LIB_HEADER_AREA_SIZE), temp(LIB_TEMP_BUFF_SIZE),
        member(LIB_TEMP_BUFF_SIZE);
    SetArchiveWorkAreas(lib.data(), temp.data(), LIB_TEMP_BUFF_SIZE);
    SetArchiveFolder(game.c_str());
    LoadArchiveDirs();
    Bytes d;
    for (int a = 0; a < LIB_ARCHIVE_COUNT; ++a)
        for (DWORD i = 0; i < g_LibDir[a].count; ++i) {
            // A member that is not packed gives 0 here and is then read as stored. An empty one
            // gives 0 both times and adds nothing.
            DWORD n = LoadDataBZ(member.data(), MakeFileId(a, (int)i), (DWORD)member.size());
            if (!n) n = LoadDataRaw(member.data(), MakeFileId(a, (int)i), (DWORD)member.size());
            d.insert(d.end(), member.begin(), member.begin() + n);
        }
    // Drops the archive code's pointers into lib and temp before these vectors are freed.
    ReleaseArchives();
    return d;
}

struct Data {
    Bytes plain, bits, bytes, zlib;
    explicit Data(Bytes in, const char* name) : plain(std::move(in)) {
        bits = PackBZ(plain, {PackMode::Bits});
        bytes = PackBZ(plain, {PackMode::Bytes});
        // compress2 takes the room in n and returns the real length there, so the buffer starts at
        // zlib's worst case and is then cut.
        uLongf n = compressBound(plain.size());
        zlib.resize(n);
        compress2(zlib.data(), &n, plain.data(), plain.size(), 6);
        zlib.resize(n);
        std::printf("%s: plain %zu bytes: bit stream %zu (%.1f%%), byte code %zu (%.1f%%), "
                    "zlib level 6 %zu (%.1f%%)\n",
                    name, plain.size(), bits.size(), 100.0 * bits.size() / plain.size(),
                    bytes.size(), 100.0 * bytes.size() / plain.size(), zlib.size(),
                    100.0 * zlib.size() / plain.size());
    }
};
// Built on first use and kept. The callers fetch it before their timed loop, so generating and
// packing are not part of the measured time.
const Data& D() {
    static Data d(GameLikeData(), "game-like corpus");
    return d;
}
const Data& Sample() {
    static Data d(SampleSetData(), "sample set corpus");
    return d;
}

void Unpack(benchmark::State& state, const Data& d, const Bytes& packed) {
    if (d.plain.empty()) return state.SkipWithError("no sample data set");
    Bytes out(d.plain.size());
    for (auto _ : state) {
        // Both pointers are set afresh in each pass, because UnpackBZ is given their addresses and
        // can move them.
        BYTE* dst = out.data();
        const BYTE* src = packed.data();
        int n = UnpackBZ(&dst, &src, packed.size(), out.size());
        if (n != static_cast<int>(d.plain.size())) state.SkipWithError("unpack failed");
        benchmark::DoNotOptimize(out.data());
    }
    // The loop checks just the length; this compares the bytes, once and outside the timed part.
    if (out != d.plain) state.SkipWithError("round trip differs");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.plain.size()));
    // Packed size over plain size: 0.40 means 40% of the original. Below 1 in ratio_vs_zlib6 means
    // smaller than zlib's output.
    state.counters["ratio"] = static_cast<double>(packed.size()) / d.plain.size();
    state.counters["ratio_vs_zlib6"] = static_cast<double>(packed.size()) / d.zlib.size();
}

void BM_UnpackBits(benchmark::State& state) {
    Unpack(state, D(), D().bits);
}
void BM_UnpackBytes(benchmark::State& state) {
    Unpack(state, D(), D().bytes);
}
void BM_SampleUnpackBits(benchmark::State& state) {
    Unpack(state, Sample(), Sample().bits);
}
void BM_SampleUnpackBytes(benchmark::State& state) {
    Unpack(state, Sample(), Sample().bytes);
}

void Inflate(benchmark::State& state, const Data& d) {
    if (d.plain.empty()) return state.SkipWithError("no sample data set");
    Bytes out(d.plain.size());
    for (auto _ : state) {
        // uncompress reads the room from n and writes the length back, so n is reset for each
        // pass.
        uLongf n = out.size();
        if (uncompress(out.data(), &n, d.zlib.data(), d.zlib.size()) != Z_OK || n != out.size())
            state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.plain.size()));
    state.counters["ratio"] = static_cast<double>(d.zlib.size()) / d.plain.size();
}
void BM_Inflate(benchmark::State& state) {
    Inflate(state, D());
}
void BM_SampleInflate(benchmark::State& state) {
    Inflate(state, Sample());
}

void BM_Memcpy(benchmark::State& state) {
    const Data& d = D();
    Bytes out(d.plain.size());
    for (auto _ : state) {
        std::memcpy(out.data(), d.plain.data(), d.plain.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.plain.size()));
}

// An archive of 1,000 members of 4 KB each, read through the game's loaders.
struct ArchiveFixture {
    std::string dir;
    std::vector<BYTE> lib, temp;
    ArchiveFixture() : lib(LIB_HEADER_AREA_SIZE), temp(LIB_TEMP_BUFF_SIZE) {
        char tmpl[] = "/tmp/kt4bench.XXXXXX";
        dir = mkdtemp(tmpl);
        std::vector<ArchiveMember> members;
        for (int i = 0; i < 1000; ++i) {
            ArchiveMember m;
            m.name = "M" + std::to_string(i) + "._DT";
            m.data.assign(D().plain.begin() + i * 4000, D().plain.begin() + i * 4000 + 4096);
            members.push_back(m);
        }
        WriteArchivePair(ArchiveBasePath(dir, 0x20), members);
        // A game folder that has not changed for a while, as when the game runs.
        const timespec old[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 600, 0}};
        // FolderTime refuses a folder changed within the last two seconds. Without this
        // back-dating by 600 s, absent archives would not be remembered as missing at first and
        // searches would look for their DIR files again. It must follow WriteArchivePair, which
        // changes the folder's time.
        utimensat(AT_FDCWD, dir.c_str(), old, 0);
        std::string game = dir + "/";
        for (char& c : game)
            if (c == '/') c = '\\';
        SetArchiveWorkAreas(lib.data(), temp.data(), LIB_TEMP_BUFF_SIZE);
        SetArchiveFolder(game.c_str());
        LoadArchiveDirs();
    }
    ~ArchiveFixture() {
        ReleaseArchives();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

void BM_LoadById(benchmark::State& state) {
    static ArchiveFixture f;
    std::vector<BYTE> out(8192);
    int i = 0;
    for (auto _ : state) {
        if (LoadDataBZ(out.data(), MakeFileId(0x20, i), out.size()) != 4096)
            state.SkipWithError("load failed");
        // 37 shares no factor with 1,000, so all members are visited before one repeats: 0, 37,
        // ... 999, 36.
        i = (i + 37) % 1000;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_LoadByName(benchmark::State& state) {
    static ArchiveFixture f;
    std::vector<BYTE> out(8192);
    int i = 0;
    for (auto _ : state) {
        // Lower case against the stored upper case, and archive -1: the search folds the name and
        // passes archives 0 to 0x1F before it finds the member in 0x20.
        std::string name = "m" + std::to_string(i) + "._dt";
        if (LoadDataNameBZ(out.data(), -1, name.c_str(), out.size()) != 4096)
            state.SkipWithError("load failed");
        i = (i + 37) % 1000;
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_UnpackBits)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnpackBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Inflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
// These come before the load benchmarks: building Sample() ends in ReleaseArchives, which would
// take the folder and work areas from an ArchiveFixture already in use.
BENCHMARK(BM_SampleUnpackBits)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SampleUnpackBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SampleInflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadById)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadByName)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
