// All 384 effect works playing a spray of about 100 particles each (a particle of emitter 0
// making a billboard of emitter 1 every 10 ms, each living a second): one update step of 33.333
// ms over the whole pool, against the baseline in the same run of touching the same particles
// once (a position step per live particle); and drawing the pool through the device, against
// one call drawing the same number of quads from memory. Times are the main thread's CPU time.
#include "core/archive.h"
#include "core/globals.h"
#include "core/system.h"
#include "core/work_area.h"
#include "platform/window_handle.h"
#include "render/default_state.h"
#include "render/device_mngr.h"
#include "render/device_objects.h"
#include "render/display_list.h"
#include "render/effect_data.h"
#include "render/effect_shapes.h"
#include "render/effect_work.h"
#include "render/obj_file.h"
#include "render/render_mode.h"
#include "render/state_cache.h"
#include "render/texture_cache.h"
#include "tools/effect_writer.h"
#include <SDL2/SDL.h>
#include "bench_device.h"
#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>

namespace {

const char kSpray[] = R"(
effect spray
emitter 0
  kind 0
  spawn 0 0 1 255 1 0 10 0 0 1
emitter 1
  kind 0
  p -0.5 0.5 0 0.5 -0.5 0
  uv 0 0 1 1
  draw 0x0C04
  behave 0x10
  cycle 1000
  vspeed 1 3
  gravity 2
  swaylimit 0.2 0 0.2
  swaymin 2 0 2
  swaymax 3 0 3
  key pos 0 0 -0.2 0 -0.2 0.2 0 0.2
  key pos 1000 0 -1 0 -1 1 0 1
  key scale 0 0 0.1 0.1 0.1 0.2 0.2 0.2
  color1 0 0 255 255 200 100
  color1 1000 0 0 255 100 50
)";

struct Env {
    bool ok = false, device = false;
    IDirect3DDevice8* dev = nullptr;
    HWND__ hwnd;
    SEffectData* data = nullptr;
    Env() {
        InitEffectMngr();
        ResetEffectWorks();
        std::vector<EffectSourceFile> files;
        if (!ParseEffectSource(kSpray, files, nullptr)) return;
        // Straight into a cache slot: no files behind the benchmark.
        g_EffectData[0] = files[0].data;
        std::memcpy(g_EffectDataName[0], "spray", 6);
        g_EffectDataRef[0] = 1;
        data = &g_EffectData[0];
        ok = true;
        dev = CreateBenchDevice(hwnd);
        if (!dev) return;
        InitStateCache(dev);
        // The shaders come from the sample archives (archive 46).
        static std::vector<BYTE> buff(BUFF_WORK_SIZE), tex(TEX_WORK_SIZE),
            header(LIB_HEADER_AREA_SIZE), temp(LIB_TEMP_BUFF_SIZE);
        g_pBuffWork = buff.data(), g_pTexWork = tex.data();
        OpenBenchArchives(header.data(), temp.data());
        g_bUseLib = 1;
        if (!CreateDeviceVertexShaders()) return;
        InitTextureCache();
        SetDefaultRenderStates();
        InitPrimitiveDraw();
        g_nScreenWidth = 640, g_nScreenHeight = 480;
        D3DXVECTOR3 eye(0, 15, -40), at(0, 0, 0), up(0, 1, 0);
        D3DXMatrixLookAtLH(&g_mView, &eye, &at, &up);
        D3DXMatrixPerspectiveFovLH(&g_mProjection, 0.8f, 4.f / 3.f, 0.5f, 300.f);
        D3DXMatrixMultiply(&g_mViewProj, &g_mView, &g_mProjection);
        device = true;
    }
    // Fills the pool and lets every spray reach its steady state.
    void Fill() {
        EndAllEffects();
        SeedRandom(1);
        for (int i = 0; i < EFFECT_WORKS; ++i) {
            EffectHandle h = 0;
            D3DXVECTOR3 pos(float(i % 24) * 2 - 24, 0, float(i / 24) * 2 - 16), rot(0, 0, 0),
                one(1, 1, 1);
            PutEffectAt(&h, nullptr, &pos, nullptr, nullptr, &rot, &one, nullptr, data, nullptr, 0,
                        0, false);
        }
        for (int i = 0; i < 40; ++i)
            UpdateEffects(33.333f);
    }
};

Env& E() {
    static Env e;
    return e;
}

void BM_UpdateEffects(benchmark::State& st) {
    Env& e = E();
    if (!e.ok) return st.SkipWithError("no effect data");
    e.Fill();
    double particles = 0;
    for (auto _ : st) {
        UpdateEffects(33.333f);
        particles += g_ParticleCount;
    }
    st.counters["particles"] = double(g_ParticleCount);
    st.counters["particles/s"] = benchmark::Counter(particles, benchmark::Counter::kIsRate);
}

void BM_UpdateEffectsBaselineTouch(benchmark::State& st) {
    Env& e = E();
    if (!e.ok) return st.SkipWithError("no effect data");
    e.Fill();
    double particles = 0;
    for (auto _ : st) {
        for (CBattleEffect& w : g_BattleEffect)
            for (CParticleOne& p : w.particles)
                if (p.flags & PARTICLE_ALIVE) p.pos += p.swayAmp * 0.001f, particles += 1;
        benchmark::ClobberMemory();
    }
    st.counters["particles/s"] = benchmark::Counter(particles, benchmark::Counter::kIsRate);
}

// Every live particle drawn at once as its work is queued.
void BM_DrawEffects(benchmark::State& st) {
    Env& e = E();
    if (!e.device) return st.SkipWithError("no device or no sample archives");
    e.Fill();
    void (*queue)(int, CParticleOne*) = g_pfnQueueEffectParticle;
    g_pfnQueueEffectParticle = nullptr;
    for (auto _ : st) {
        e.dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0);
        e.dev->BeginScene();
        DrawEffects(false);
        e.dev->EndScene();
    }
    g_pfnQueueEffectParticle = queue;
    st.counters["particles"] = double(g_ParticleCount);
}

// The frame's road: particles filed into their display list, sorted and drawn (a list holds
// DISP_LIST_ENTRIES, the rest of a full list is not drawn).
void BM_DrawEffectsThroughDispList(benchmark::State& st) {
    Env& e = E();
    if (!e.device) return st.SkipWithError("no device or no sample archives");
    e.Fill();
    D3DXVECTOR3 eye(0, 15, -40);
    SetDispEye(&eye);
    for (auto _ : st) {
        e.dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0);
        e.dev->BeginScene();
        ClearAllDispObjLists();
        DrawEffects(false);
        for (CDispObjList& l : g_DispObjList) {
            l.Sort();
            l.Draw();
        }
        e.dev->EndScene();
    }
    ClearAllDispObjLists();
    st.counters["particles"] = double(g_ParticleCount);
}

void BM_DrawEffectsBaselineOneCall(benchmark::State& st) {
    Env& e = E();
    if (!e.device) return st.SkipWithError("no device or no sample archives");
    e.Fill();
    // Every live particle as two triangles of world-space vertices, one list, one call.
    std::vector<SShapeVertex> v;
    for (CBattleEffect& w : g_BattleEffect)
        for (CParticleOne& p : w.particles)
            if (p.flags & PARTICLE_ALIVE) {
                const D3DXVECTOR3& c = p.worldPos;
                const float s = 0.1f;
                SShapeVertex q[6] = {{c.x - s, c.y + s, c.z, 0xFFFFFFFF, 0, 0, 0},
                                     {c.x + s, c.y + s, c.z, 0xFFFFFFFF, 0, 1, 0},
                                     {c.x - s, c.y - s, c.z, 0xFFFFFFFF, 0, 0, 1},
                                     {c.x + s, c.y + s, c.z, 0xFFFFFFFF, 0, 1, 0},
                                     {c.x + s, c.y - s, c.z, 0xFFFFFFFF, 0, 1, 1},
                                     {c.x - s, c.y - s, c.z, 0xFFFFFFFF, 0, 0, 1}};
                v.insert(v.end(), q, q + 6);
            }
    D3DXMATRIX id;
    D3DXMatrixIdentity(&id);
    for (auto _ : st) {
        e.dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0);
        e.dev->BeginScene();
        SetChrShaderConstants(&id, 0x0C04, true);
        e.dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(v.size() / 3), v.data(),
                               sizeof(SShapeVertex));
        e.dev->EndScene();
    }
    st.counters["particles"] = double(v.size() / 6);
}

} // namespace

BENCHMARK(BM_UpdateEffects)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateEffectsBaselineTouch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawEffects)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawEffectsThroughDispList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawEffectsBaselineOneCall)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
