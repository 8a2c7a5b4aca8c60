// Texture loads per second from a packed archive member: LoadTextureLB_G32 of a 256 x 256
// picture (unpack, texture creation, copy), freed after each load so that every pass loads,
// against the unpack of the same member alone and against a cache hit.
#include "core/archive.h"
#include "core/work_area.h"
#include "platform/window_handle.h"
#include "render/device_mngr.h"
#include "render/texture_cache.h"
#include "tools/archiver.h"
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Not empty once SetUp has made its temporary folder; main then deletes that folder at the end.
std::string g_root;
SDL_Window* g_window;
HWND__ g_hwnd;
IDirect3D8* g_d3d;

// Pixels are 16-bit, low byte first. At x = 0x35, y = 0x12 the nibbles are F (opaque), 3, 1 and 5
// ^ 2 = 7, so px is 0xF317, stored as 17 F3. A size above 256 would push x >> 4 or y >> 4 out of
// its nibble.
std::vector<uint8_t> Picture(int w, int h) {
    std::vector<uint8_t> d((size_t)w * h * 2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint16_t px = (uint16_t)(0xF000 | (x >> 4) << 8 | (y >> 4) << 4 | ((x ^ y) & 15));
            d[((size_t)y * w + x) * 2] = (uint8_t)px;
            d[((size_t)y * w + x) * 2 + 1] = (uint8_t)(px >> 8);
        }
    return d;
}

// Does its work once. Later calls answer from g_pD3DDevice, so a set-up that failed after the
// folder was made reports failure again instead of building a second window or device.
bool SetUp() {
    if (!g_root.empty()) return g_pD3DDevice != nullptr;
    char tmpl[] = "/tmp/kt4bench.XXXXXX";
    if (!mkdtemp(tmpl) || !AllocWorkAreas()) return false;
    g_root = tmpl;
    ArchiveMember m;
    m.name = "PIC._LB";
    m.data = Picture(256, 256);
    m.store = MemberStore::Bytes;
    if (!WriteArchivePair(ArchiveBasePath(g_root, 0), {m})) return false;
    // The work areas and the folder must be in place before LoadArchiveDirs: without a header area
    // no directory is read, and SetArchiveWorkAreas itself clears the directory table.
    SetArchiveWorkAreas(g_pLibHeader, g_pTempBuff, LIB_TEMP_BUFF_SIZE);
    // The trailing separator is needed, since the archive code puts the file name straight after
    // the folder.
    std::string game = g_root + "/";
    for (char& c : game)
        if (c == '/') c = '\\';
    SetArchiveFolder(game.c_str());
    LoadArchiveDirs();

    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    g_window = SDL_CreateWindow("bench", 0, 0, 256, 256, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!g_window) return false;
    g_hwnd.sdl = g_window;
    g_d3d = Direct3DCreate8(D3D_SDK_VERSION);
    if (!g_d3d) return false;
    D3DPRESENT_PARAMETERS pp = {};
    pp.BackBufferWidth = pp.BackBufferHeight = 256;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = &g_hwnd;
    pp.Windowed = TRUE;
    return SUCCEEDED(g_d3d->CreateDevice(0, D3DDEVTYPE_HAL, &g_hwnd,
                                         D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &g_pD3DDevice));
}

void BM_LoadTextureLB_G32(benchmark::State& state) {
    if (!SetUp()) {
        state.SkipWithError("set-up failed");
        return;
    }
    for (auto _ : state) {
        IDirect3DTexture8* t = nullptr;
        if (FAILED(LoadTextureLB_G32(0, "PIC._LB", &t, 0, D3DFMT_A4R4G4B4, 256, 256))) {
            state.SkipWithError("load failed");
            return;
        }
        FreeTexture(&t);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_UnpackOnly(benchmark::State& state) {
    if (!SetUp()) {
        state.SkipWithError("set-up failed");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(LoadDataNameBZ(g_pTexWork, 0, "PIC._LB", TEX_WORK_SIZE));
    state.SetItemsProcessed(state.iterations());
}

void BM_CacheHit(benchmark::State& state) {
    if (!SetUp()) {
        state.SkipWithError("set-up failed");
        return;
    }
    // Loaded before the timed loop and held through it, so the loads in the loop find the picture
    // in the cache and ReleaseRef gives back just their own reference.
    IDirect3DTexture8* held = nullptr;
    LoadTextureLB_G32(0, "PIC._LB", &held, 0, D3DFMT_A4R4G4B4, 256, 256);
    for (auto _ : state) {
        IDirect3DTexture8* t = nullptr;
        LoadTextureLB_G32(0, "PIC._LB", &t, 0, D3DFMT_A4R4G4B4, 256, 256);
        g_TextureMngr.ReleaseRef(&t);
    }
    FreeTexture(&held);
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_LoadTextureLB_G32);
BENCHMARK(BM_UnpackOnly);
BENCHMARK(BM_CacheHit);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Order matters: textures go before the device that made them, the device before its Direct3D
    // object, and the window after both.
    g_TextureMngr.ReleaseAll();
    if (g_pD3DDevice) g_pD3DDevice->Release();
    g_pD3DDevice = nullptr;
    if (g_d3d) g_d3d->Release();
    if (g_window) SDL_DestroyWindow(g_window);
    if (!g_root.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(g_root, ec);
    }
    FreeWorkAreas();
    return 0;
}
