// Octree floor and sphere queries against a scan of the same triangles, on the sample map and on
// a generated terrain of 100,000 triangles, and one whole load of the sample map through the
// map cache.
#include "core/archive.h"
#include "core/work_area.h"
#include "field/map_cache.h"
#include "field/octree_build.h"
#include "platform/files.h"
#include "tools/octree_writer.h"
#include <benchmark/benchmark.h>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using V3 = D3DXVECTOR3;

struct SScene {
    std::unique_ptr<COctree> octree;
    std::vector<SOctreeTri> tris;
    std::vector<V3> probes; // floor probes: (x, top, z); sphere steps: pairs of points
    V3 lo, hi;
};

// The sample village's collision subset, as the sample step builds its move octree from it.
std::vector<SOctreeSrcTri> SampleTris() {
    std::vector<SOctreeSrcTri> tris;
    std::string err;
    if (!ModelCollisionTriangles(std::string(KT4_SOURCE_DIR) + "/sample/models/smap01.x", &tris,
                                 &err))
        std::fprintf(stderr, "bench_octree: %s\n", err.c_str());
    return tris;
}

// A rolling terrain of 250 x 200 quads (100,000 triangles), one unit apart.
std::vector<SOctreeSrcTri> TerrainTris() {
    auto h = [](int x, int z) {
        return 2.0f * std::sin(x * 0.11f) * std::cos(z * 0.07f) + 0.3f * std::sin(x * 0.9f + z);
    };
    std::vector<SOctreeSrcTri> v;
    for (int x = 0; x < 250; ++x)
        for (int z = 0; z < 200; ++z) {
            V3 a(x, h(x, z), z), b(x, h(x, z + 1), z + 1), c(x + 1, h(x + 1, z + 1), z + 1),
                d(x + 1, h(x + 1, z), z);
            v.push_back(SOctreeSrcTri{{a, b, c}, 0});
            v.push_back(SOctreeSrcTri{{a, c, d}, 0});
        }
    return v;
}

SScene* MakeScene(std::vector<SOctreeSrcTri> src) {
    auto* s = new SScene;
    std::vector<BYTE> buf(CHIP_WORK_SIZE);
    s->octree.reset(COctree::Create(src.data(), static_cast<int>(src.size()), buf.data(),
                                    CHIP_WORK_SIZE, OCTREE_BUILD_SAVE, nullptr));
    for (const auto& t : src) {
        SOctreeTri o;
        o.Set(t.v[0], t.v[1], t.v[2]);
        s->tris.push_back(o);
    }
    s->lo = s->octree->m_Root.box.min + V3(1, 1, 1);
    s->hi = s->lo;
    for (const auto& t : src)
        for (const auto& p : t.v)
            D3DXVec3Maximize(&s->hi, &s->hi, &p);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> ux(s->lo.x, s->hi.x), uz(s->lo.z, s->hi.z),
        uy(s->lo.y, s->hi.y + 1.0f), step(-0.2f, 0.2f);
    for (int i = 0; i < 1024; ++i) {
        V3 p(ux(rng), uy(rng), uz(rng));
        s->probes.push_back(p);
        s->probes.push_back(p + V3(step(rng), step(rng), step(rng)));
    }
    return s;
}

SScene& Sample() {
    static std::unique_ptr<SScene> s(MakeScene(SampleTris()));
    return *s;
}
SScene& Terrain() {
    static std::unique_ptr<SScene> s(MakeScene(TerrainTris()));
    return *s;
}
SScene& SceneOf(const benchmark::State& st) {
    return st.range(0) ? Terrain() : Sample();
}
void Label(benchmark::State& st, const SScene& s) {
    st.SetLabel((st.range(0) ? "terrain " : "sample village ") + std::to_string(s.tris.size()) +
                " triangles");
    st.SetItemsProcessed(st.iterations());
}

// Triangles in the leaves whose boxes a query visits (m < 0: the floor's box test).
int LeafTriangles(const SOctreeNode& n, const V3& p0, const V3& p1, float m) {
    if (!n.children && !n.tris) return 0;
    if (m < 0 ? !n.box.HitSegment(&p0, &p1) : !n.box.HitSegmentWithin(&p0, &p1, m)) return 0;
    int sum = n.triCount;
    if (n.children)
        for (int i = 0; i < 8; ++i)
            sum += LeafTriangles(n.children[i], p0, p1, m);
    return sum;
}

// The average count of triangles the octree tests a query: what bounds its lead over the scan.
double TestedPerQuery(const SScene& s, bool floor) {
    double sum = 0;
    for (size_t i = 0; i < 2048; i += 2) {
        const V3& p = s.probes[i];
        if (floor)
            sum += LeafTriangles(s.octree->m_Root, V3(p.x, s.hi.y + 1.0f, p.z),
                                 V3(p.x, s.lo.y - 1.0f, p.z), -1.0f);
        else
            sum += LeafTriangles(s.octree->m_Root, s.probes[i + 1], p, 0.5f);
    }
    return sum / 1024;
}

// A floor probe as the movement makes it: straight down through the whole map.
void BM_FloorOctree(benchmark::State& st) {
    SScene& s = SceneOf(st);
    size_t i = 0;
    for (auto _ : st) {
        const V3& p = s.probes[i++ & 2047];
        V3 top(p.x, s.hi.y + 1.0f, p.z), bottom(p.x, s.lo.y - 1.0f, p.z), f;
        benchmark::DoNotOptimize(s.octree->GetFloor(&top, &bottom, &f));
        benchmark::DoNotOptimize(f);
    }
    Label(st, s);
    st.counters["tested"] = TestedPerQuery(s, true);
}

void BM_FloorScan(benchmark::State& st) {
    SScene& s = SceneOf(st);
    size_t i = 0;
    float lowest = s.octree->GetLowestHeight();
    for (auto _ : st) {
        const V3& p = s.probes[i++ & 2047];
        V3 top(p.x, s.hi.y + 1.0f, p.z), bottom(p.x, s.lo.y - 1.0f, p.z), f(0, lowest, 0);
        bool hit = false;
        for (const auto& t : s.tris)
            hit |= t.HitFloor(&top, &bottom, &f);
        benchmark::DoNotOptimize(hit);
        benchmark::DoNotOptimize(f);
    }
    Label(st, s);
}

// A character-sized sphere stepping a short way.
void BM_SphereOctree(benchmark::State& st) {
    SScene& s = SceneOf(st);
    size_t i = 0;
    for (auto _ : st) {
        const V3& p0 = s.probes[i & 2047];
        const V3& p1 = s.probes[(i + 1) & 2047];
        i += 2;
        V3 c;
        benchmark::DoNotOptimize(s.octree->SweepSphere(&p0, &p1, 0.5f, &c, true));
        benchmark::DoNotOptimize(c);
    }
    Label(st, s);
    st.counters["tested"] = TestedPerQuery(s, false);
}

void BM_SphereScan(benchmark::State& st) {
    SScene& s = SceneOf(st);
    size_t i = 0;
    for (auto _ : st) {
        const V3& p0 = s.probes[i & 2047];
        const V3& p1 = s.probes[(i + 1) & 2047];
        i += 2;
        V3 c(0, 0, 0);
        bool hit = false;
        for (const auto& t : s.tris)
            hit |= t.SweepSphere(&p0, &p1, 0.5f, &c);
        benchmark::DoNotOptimize(hit);
        benchmark::DoNotOptimize(c);
    }
    Label(st, s);
}

BENCHMARK(BM_FloorOctree)->Arg(0)->Arg(1);
BENCHMARK(BM_FloorScan)->Arg(0)->Arg(1);
BENCHMARK(BM_SphereOctree)->Arg(0)->Arg(1);
BENCHMARK(BM_SphereScan)->Arg(0)->Arg(1);

// Building the terrain's octree, beside the query figures.
void BM_BuildTerrain(benchmark::State& st) {
    std::vector<SOctreeSrcTri> src = TerrainTris();
    std::vector<BYTE> buf(CHIP_WORK_SIZE);
    for (auto _ : st) {
        for (auto& t : src)
            t.placed = 0;
        std::unique_ptr<COctree> o(COctree::Create(src.data(), static_cast<int>(src.size()),
                                                   buf.data(), CHIP_WORK_SIZE, OCTREE_BUILD_SAVE,
                                                   nullptr));
        benchmark::DoNotOptimize(o->m_dwBytes);
    }
}
BENCHMARK(BM_BuildTerrain)->Unit(benchmark::kMillisecond)->Iterations(3);

// One whole load of the sample map from the sample archives, the cache emptied before each.
void BM_LoadSampleMap(benchmark::State& st) {
    static std::vector<BYTE> header(LIB_HEADER_AREA_SIZE), temp(LIB_TEMP_BUFF_SIZE),
        chip(CHIP_WORK_SIZE);
    SetArchiveWorkAreas(header.data(), temp.data(), LIB_TEMP_BUFF_SIZE);
    char game[MAX_PATH];
    if (!HostPathToGamePath((std::string(KT4_BIN_DIR) + "/game/").c_str(), game, sizeof game)) {
        st.SkipWithError("no game folder");
        return;
    }
    SetArchiveFolder(game);
    LoadArchiveDirs();
    BYTE* saved = g_pChipWork;
    g_pChipWork = chip.data();
    for (auto _ : st) {
        g_MapCache.Reset();
        LoadMapGeometry("village\\", "village.x");
        if (!g_pMoveOct || !g_pShadowOct || !g_pScrollOct || !g_pColorMap) {
            st.SkipWithError("the sample map did not load");
            break;
        }
    }
    g_MapCache.Reset();
    g_pChipWork = saved;
    ReleaseArchives();
}
BENCHMARK(BM_LoadSampleMap)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
