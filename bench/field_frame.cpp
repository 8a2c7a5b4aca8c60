// One whole field frame on the sample map (build/game: the village's model, move and shadow
// octrees) with 32 characters: the world update of the frame's own services (scene colour, sun,
// map animation, character effects) and the scene frame (DrawFrame: display lists, sprites, map
// layers, depth-sorted faces, and at shadow quality 2 every character's blob and draped sun
// shadow), against the baseline measured in the same run: an empty frame (clear and an empty
// scene begin/end) on the same device. Times are the main thread's CPU time per frame (the
// rasteriser's threads are not counted); the field's step is 33.333 ms.
#include "core/archive.h"
#include "core/resources.h"
#include "core/game_state.h"
#include "core/globals.h"
#include "core/settings.h"
#include "core/work_area.h"
#include "field/chr_shadow.h"
#include "field/chr_sprite.h"
#include "field/frame_draw.h"
#include "field/lights.h"
#include "field/map_cache.h"
#include "field/scene_color.h"
#include "platform/window_handle.h"
#include "render/default_state.h"
#include "render/device_mngr.h"
#include "render/device_objects.h"
#include "render/model_effects.h"
#include "render/obj_file.h"
#include "render/state_cache.h"
#include "render/display_list.h"
#include "render/texture_cache.h"
#include "render/zsort.h"
#include "script/scenario.h"

#include <SDL2/SDL.h>
#include "bench_device.h"
#include <benchmark/benchmark.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Env {
    bool ok = false;
    IDirect3DDevice8* dev = nullptr;
    std::vector<BYTE> buff, tex, header, temp, chip;
    HWND__ hwnd;

    Env() {
        dev = CreateBenchDevice(hwnd);
        if (!dev) return;
        buff.resize(BUFF_WORK_SIZE), tex.resize(TEX_WORK_SIZE);
        header.resize(LIB_HEADER_AREA_SIZE), temp.resize(LIB_TEMP_BUFF_SIZE);
        chip.resize(CHIP_WORK_SIZE);
        g_pBuffWork = buff.data(), g_pTexWork = tex.data(), g_pChipWork = chip.data();
        OpenBenchArchives(header.data(), temp.data());
        InitStateCache(dev);
        if (!CreateDeviceVertexShaders()) return;
        InitTextureCache();
        g_bUseLib = 1;
        g_nScreenWidth = 640, g_nScreenHeight = 480;
        SetDefaultRenderStates();
        g_Viewport = {0, 0, 640, 480, 0.f, 1.f};
        if (!CreateChrSprite()) return;
        CreateZSortBuffers();
        InitMapLights();
        g_szDataDir[0] = 0;
        if (!CreateShadowMeshBuffer() || !LoadMouse()) return;
        if (!LoadMapGeometry("village\\", "village.x") || !g_pMapModel || !g_pShadowOct) return;
        const D3DXVECTOR3 eye(0, 12, -14), at(0, 0, 4), up(0, 1, 0);
        D3DXMatrixLookAtLH(&g_mView, &eye, &at, &up);
        D3DXMatrixPerspectiveFovLH(&g_mProjection, 0.8f, 4.f / 3.f, 1.f, 500.f);
        // 32 characters over the square, each walking its own way.
        for (int i = 0; i < 32; ++i) {
            SActorRecord& a = g_GameState.actor[i];
            std::memset(&a, 0, sizeof a);
            a.vScale[0] = a.vScale[1] = a.vScale[2] = 1.f;
            a.vPos[0] = (float)(i % 8) * 2.f - 7.f;
            a.vPos[2] = (float)(i / 8) * 2.f;
            a.fDirection = (float)(i * 45);
            a.dwColor0 = 0xFFFFFFFF;
            a.dwColor1 = 0xFF000000;
            a.wChipBase = 120;
            a.dwChrIndex = 200;
            // Shadows as the party's: blob, draped sun shadow.
            a.wFlags = 0x0001;
            a.by98 = SHADOW_KIND_SPRITE | SHADOW_KIND_DRAPE | SHADOW_KIND_BLOB;
            a.fHeight = 0.85f;
            a.fRadius = 0.5f;
            a.wSize9C = 0xA0;
            std::memset(a.abyColorA, 0x80, 8);
            std::memset(a.abyColorB, 0xB0, 8);
        }
        g_nActors = 32;
        ok = true;
    }
};

Env& E() {
    static Env e;
    return e;
}

void BM_FieldFrame(benchmark::State& st) {
    Env& e = E();
    if (!e.ok) return st.SkipWithError("no device or no sample archives");
    g_Config.ShadowQuality = (BYTE)st.range(0);
    const DWORD tris = g_dwShadowTriangles;
    for (auto _ : st) {
        UpdateSceneColor();
        UpdateSunLight(33.333f);
        UpdateMapAnimation(33.333f);
        UpdateChrEffects(33.333f);
        DrawFrame(0, 0);
    }
    st.counters["meshes"] = (double)GetMeshListCount();
    st.counters["shadow_tris"] = benchmark::Counter((double)(g_dwShadowTriangles - tris),
                                                    benchmark::Counter::kAvgIterations);
}

void BM_FieldFrameBaselineEmpty(benchmark::State& st) {
    Env& e = E();
    if (!e.ok) return st.SkipWithError("no device or no sample archives");
    for (auto _ : st) {
        e.dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0);
        e.dev->BeginScene();
        e.dev->EndScene();
    }
}

} // namespace

// The argument is the shadow quality.
BENCHMARK(BM_FieldFrame)->Arg(2)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FieldFrameBaselineEmpty)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
