// The sample map model (build/game, archive 42): reading its x3 image into a model with device
// buffers, against copying the same bytes; and drawing it (all pieces, culling on, the camera
// seeing the whole map) through the model code, against the baseline in the same run: the same
// vertices and indices in one static buffer drawn with one call through the stand-in. Times are
// the main thread's CPU time per frame (the rasteriser's own threads are not counted).
#include "core/archive.h"
#include "core/globals.h"
#include "core/settings.h"
#include "core/work_area.h"
#include "platform/window_handle.h"
#include "render/default_state.h"
#include "render/device_mngr.h"
#include "render/model_effects.h"
#include "render/obj_file.h"
#include "render/state_cache.h"
#include "render/texture_cache.h"

#include <SDL2/SDL.h>
#include "bench_device.h"
#include <benchmark/benchmark.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

// Camera sets this together with g_mViewProj, so the two describe the same eye.
extern D3DXMATRIX g_mView;

namespace {

// The set-up the four benchmarks share. The vectors back the global work area pointers, so they
// must not be resized or freed while the render code is in use.
struct Env {
    bool ok = false;
    IDirect3DDevice8* dev = nullptr;
    std::vector<BYTE> image; // the map's x3 image
    std::vector<BYTE> buff, tex, header, temp;
    HWND__ hwnd;

    // Each step relies on the ones before it, and a failure returns with ok still false, which
    // makes every benchmark skip itself.
    Env() {
        dev = CreateBenchDevice(hwnd);
        if (!dev) return;
        buff.resize(BUFF_WORK_SIZE), tex.resize(TEX_WORK_SIZE);
        header.resize(LIB_HEADER_AREA_SIZE), temp.resize(LIB_TEMP_BUFF_SIZE);
        g_pBuffWork = buff.data(), g_pTexWork = tex.data();
        OpenBenchArchives(header.data(), temp.data());
        InitStateCache(dev);
        if (!CreateDeviceVertexShaders()) return;
        InitTextureCache();
        g_bUseLib = 1;
        DWORD n = LoadDataNameBZ(buff.data(), MODEL_MAP_ARCHIVE, "SMAP01._X3", X3_MEMBER_LIMIT);
        if (!n) return;
        // The image is copied out because buff is the shared work area, which later loads may
        // overwrite. The benchmarks then read an image that stays the same.
        image.assign(buff.begin(), buff.begin() + n);
        SetDefaultRenderStates();
        ok = true;
    }

    // The eye is about 45 units from the origin (the root of 30² + 34²), well inside the 0.5 to
    // 300 depth range. The constants go through the cached setter, which keeps the state cache in
    // step with the device.
    void Camera() {
        D3DXVECTOR3 eye(0, 30, -34), at(0, 0, 0), up(0, 1, 0);
        D3DXMATRIX view, proj;
        D3DXMatrixLookAtLH(&view, &eye, &at, &up);
        D3DXMatrixPerspectiveFovLH(&proj, 1.0f, 4.f / 3.f, 0.5f, 300.f);
        D3DXMatrixMultiply(&g_mViewProj, &view, &proj);
        g_mView = view;
        const float one[4] = {1, 1, 1, 1}, zero[4] = {0, 0, 0, 0};
        SetVertexShaderConstantCached(22, one, 1);
        SetVertexShaderConstantCached(23, zero, 1);
    }
};

// Built on first use and only once, so a failed set-up isn't tried again by the later benchmarks.
Env& E() {
    static Env e;
    return e;
}

// The model is created and destroyed inside the iteration, so the time covers its destructor as
// well as the reading.
void BM_LoadMap(benchmark::State& st) {
    Env& e = E();
    if (!e.ok) return st.SkipWithError("no device or no sample archives");
    for (auto _ : st) {
        CObjFile m;
        if (!m.Create(e.dev, e.image.data(), e.image.size(), "SMAP01._X3", false))
            return st.SkipWithError("refused");
        benchmark::DoNotOptimize(m.dwMeshCount);
    }
    // Reported as bytes a second, which sets it directly against the plain copy of the same image.
    st.SetBytesProcessed((int64_t)st.iterations() * (int64_t)e.image.size());
}

void BM_LoadMapBaselineCopy(benchmark::State& st) {
    Env& e = E();
    if (!e.ok) return st.SkipWithError("no device or no sample archives");
    std::vector<BYTE> out(e.image.size());
    for (auto _ : st) {
        std::memcpy(out.data(), e.image.data(), out.size());
        // Makes the compiler treat the copied bytes as used, so it can't drop the memcpy.
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed((int64_t)st.iterations() * (int64_t)e.image.size());
}

// The model is loaded before the loop. The clear and the scene calls are timed here and in the
// one-buffer baseline alike, so the difference between the two comes from how the map is drawn.
void BM_DrawMap(benchmark::State& st) {
    Env& e = E();
    if (!e.ok) return st.SkipWithError("no device or no sample archives");
    CObjFile m;
    if (!m.Create(e.dev, e.image.data(), e.image.size(), "SMAP01._X3", false))
        return st.SkipWithError("refused");
    e.Camera();
    D3DXMATRIX id;
    D3DXMatrixIdentity(&id);
    g_nModelDrawPass = MODEL_PASS_OPAQUE;
    for (auto _ : st) {
        e.dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0);
        e.dev->BeginScene();
        // Runs before Draw so that the frames' matrices are up to date for it; the identity leaves
        // the map where it was modelled.
        m.UpdateFrames(&id, 0.f);
        m.Draw(e.dev, 1);
        e.dev->EndScene();
    }
    st.counters["vertices"] = (double)CObjFrame::GetVertexCount(&m.root);
    st.counters["meshes"] = (double)m.dwMeshCount;
    m.ReleaseTextures();
}

// Gathers the pieces under the root's first child, which must exist. The vertices counter can be
// held against the one from BM_DrawMap to see that both draw the same amount.
void BM_DrawMapBaselineOneBuffer(benchmark::State& st) {
    Env& e = E();
    if (!e.ok) return st.SkipWithError("no device or no sample archives");
    CObjFile m;
    if (!m.Create(e.dev, e.image.data(), e.image.size(), "SMAP01._X3", false))
        return st.SkipWithError("refused");
    // Every piece's vertices and indices, one after the other, in one buffer pair.
    std::vector<BYTE> verts;
    std::vector<uint16_t> idx;
    for (CObjMesh& piece : m.root.children[0].meshes) {
        BYTE *v = nullptr, *i = nullptr;
        piece.pVB->Lock(0, 0, &v, D3DLOCK_READONLY);
        piece.pIB->Lock(0, 0, &i, D3DLOCK_READONLY);
        // Vertices are 40 bytes each, so this is the number already gathered. If the first piece
        // has 100, index 5 of the second becomes 105.
        const size_t base = verts.size() / 40;
        verts.insert(verts.end(), v, v + piece.dwVertexCount * 40);
        for (uint32_t k = 0; k < piece.dwIndexCount; ++k) {
            uint16_t w;
            // Copied bytewise because the locked buffer is a BYTE pointer, and this needs no
            // alignment or type punning.
            std::memcpy(&w, i + 2 * k, 2);
            idx.push_back((uint16_t)(w + base));
        }
        piece.pVB->Unlock();
        piece.pIB->Unlock();
    }
    // Indices past 16 bits would already have wrapped in the cast above, so a merged map that
    // large is rejected here before anything is drawn from it.
    if (verts.size() / 40 > 0xFFFF) return st.SkipWithError("too many vertices for one buffer");
    IDirect3DVertexBuffer8* vb = nullptr;
    IDirect3DIndexBuffer8* ib = nullptr;
    e.dev->CreateVertexBuffer((UINT)verts.size(), 0, 0, D3DPOOL_MANAGED, &vb);
    e.dev->CreateIndexBuffer((UINT)idx.size() * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib);
    BYTE* p = nullptr;
    vb->Lock(0, 0, &p, 0);
    std::memcpy(p, verts.data(), verts.size());
    vb->Unlock();
    ib->Lock(0, 0, &p, 0);
    std::memcpy(p, idx.data(), idx.size() * 2);
    ib->Unlock();
    e.Camera();
    D3DXMATRIX t;
    // D3DX matrices are made for row vectors, while the shader takes one dot product per register,
    // so the transposed rows go into registers 2 to 5.
    D3DXMatrixTranspose(&t, &g_mViewProj);
    for (auto _ : st) {
        e.dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0);
        e.dev->BeginScene();
        // These calls go straight to the device and bypass the state cache, which therefore
        // doesn't know about the new stream and indices.
        e.dev->SetStreamSource(0, vb, 40);
        e.dev->SetIndices(ib, 0);
        e.dev->SetVertexShader(g_pVertexShader[3]);
        e.dev->SetVertexShaderConstant(2, &t._11, 4);
        e.dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, (UINT)(verts.size() / 40), 0,
                                    (UINT)(idx.size() / 3));
        e.dev->EndScene();
    }
    st.counters["vertices"] = (double)(verts.size() / 40);
    // The buffers are unbound before their release, and the stream cache is reset so that later
    // cached calls don't rely on bindings that are gone.
    e.dev->SetStreamSource(0, nullptr, 0);
    e.dev->SetIndices(nullptr, 0);
    ResetStreamCache();
    vb->Release();
    ib->Release();
    m.ReleaseTextures();
}

} // namespace

BENCHMARK(BM_LoadMap)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadMapBaselineCopy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawMap)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawMapBaselineOneBuffer)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
