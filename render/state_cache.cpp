// The device-state cache. Values outside the cached ranges go straight to the device.
#include "render/state_cache.h"

#include <cstring>

// Null until InitStateCache succeeds and again after ReleaseStateCache. Meanwhile the setters that
// return an HRESULT answer D3DERR_INVALIDCALL.
IDirect3DDevice8* g_pCacheDevice = nullptr;
DWORD g_RenderStateCache[STATE_CACHE_RENDER_STATES];
DWORD g_TextureStageStateCache[STATE_CACHE_STAGES][STATE_CACHE_STAGE_STATES];
D3DMATRIX g_TransformCache[STATE_CACHE_TRANSFORMS];
DWORD g_RenderStats[RENDER_STAT_COUNT];

namespace {
// Tells a matrix that was really sent from the identity placeholder in g_TransformCache. Without
// it, an identity sent first after a reset would compare equal and be skipped.
bool g_TransformValid[STATE_CACHE_TRANSFORMS];
float g_VSConstant[STATE_CACHE_VS_CONSTANTS][4];
bool g_VSConstantValid[STATE_CACHE_VS_CONSTANTS];
DWORD g_CurrentVertexShader = 0xFFFFFFFF;
DWORD g_CurrentPixelShader = 0xFFFFFFFF;
IDirect3DSurface8* g_CurrentRenderTarget = nullptr;
IDirect3DVertexBuffer8* g_CachedStream = nullptr;
IDirect3DIndexBuffer8* g_CachedIndices = nullptr;
// While false, the stream and index setters still record their pointer but forward every call.
bool g_StreamCacheOn = false;

// Render states whose device value the cache does not assume (74 of them).
const struct {
    int first, last;
} kUnknownRenderStates[] = {{7, 10},    {14, 16},   {19, 20},  {22, 30},   {34, 38},
                            {40, 40},   {47, 48},   {52, 60},  {128, 137}, {139, 143},
                            {145, 148}, {151, 168}, {170, 171}};

D3DMATRIX Identity() {
    D3DMATRIX m = {};
    m._11 = m._22 = m._33 = m._44 = 1.f;
    return m;
}
} // namespace

// States outside the list start as 0, so a first request for 0 is taken as already in force and
// does not reach the device. Listed states start as STATE_UNKNOWN, which lets the first real value
// through.
void ResetRenderStateCache() {
    memset(g_RenderStateCache, 0, sizeof(g_RenderStateCache));
    for (const auto& r : kUnknownRenderStates)
        for (int s = r.first; s <= r.last; ++s)
            g_RenderStateCache[s] = STATE_UNKNOWN;
}

// Slots 0, 12 and 29 of each stage keep 0; the other 27 become unknown, so their first setting is
// forwarded.
void ResetTextureStageStateCache() {
    memset(g_TextureStageStateCache, 0, sizeof(g_TextureStageStateCache));
    for (auto& stage : g_TextureStageStateCache)
        for (int t = 1; t <= 28; ++t)
            if (t != 12) stage[t] = STATE_UNKNOWN;
}

// The device's transforms are the identity after creation and reset; none is taken as known.
void ResetTransformCache() {
    for (int i = 0; i < STATE_CACHE_TRANSFORMS; ++i) {
        g_TransformCache[i] = Identity();
        g_TransformValid[i] = false;
    }
}

namespace {
void ClearTables() {
    ResetRenderStateCache();
    ResetTextureStageStateCache();
    ResetTransformCache();
    memset(g_VSConstant, 0, sizeof(g_VSConstant));
    memset(g_VSConstantValid, 0, sizeof(g_VSConstantValid));
    g_CachedStream = nullptr;
    g_CachedIndices = nullptr;
    // 0xFFFFFFFF stands for no known shader, so the first real handle or FVF code, 0 included,
    // reaches the device.
    g_CurrentVertexShader = 0xFFFFFFFF;
    g_CurrentPixelShader = 0xFFFFFFFF;
    g_CurrentRenderTarget = nullptr;
    g_StreamCacheOn = false;
}
} // namespace

// A null device is refused before anything changes, so an earlier binding and its cached values
// stay in place. The counters in g_RenderStats carry over a new binding.
bool InitStateCache(IDirect3DDevice8* device) {
    if (!device) return false;
    g_pCacheDevice = device;
    ClearTables();
    return true;
}

void ReleaseStateCache() {
    ClearTables();
    g_pCacheDevice = nullptr;
    memset(g_RenderStats, 0, sizeof(g_RenderStats));
}

void SetRenderStateCached(D3DRENDERSTATETYPE state, DWORD value) {
    if (!g_pCacheDevice) return;
    // A state beyond the table has no slot to compare with, so repeats are sent and counted each
    // time.
    if ((DWORD)state >= STATE_CACHE_RENDER_STATES) {
        g_pCacheDevice->SetRenderState(state, value);
        ++g_RenderStats[RENDER_STAT_RENDER_STATES];
        return;
    }
    if (g_RenderStateCache[state] == value) return;
    g_RenderStateCache[state] = value;
    g_pCacheDevice->SetRenderState(state, value);
    ++g_RenderStats[RENDER_STAT_RENDER_STATES];
}

HRESULT SetTextureStageStateCached(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    if (!g_pCacheDevice) return D3DERR_INVALIDCALL;
    if (stage >= STATE_CACHE_STAGES || (DWORD)type >= STATE_CACHE_STAGE_STATES)
        return g_pCacheDevice->SetTextureStageState(stage, type, value);
    if (g_TextureStageStateCache[stage][type] == value) return D3D_OK;
    g_TextureStageStateCache[stage][type] = value;
    return g_pCacheDevice->SetTextureStageState(stage, type, value);
}

HRESULT SetVertexShaderCached(DWORD fvfOrHandle) {
    if (!g_pCacheDevice) return D3DERR_INVALIDCALL;
    if (g_CurrentVertexShader == fvfOrHandle) return D3D_OK;
    g_CurrentVertexShader = fvfOrHandle;
    ++g_RenderStats[RENDER_STAT_VERTEX_SHADERS];
    return g_pCacheDevice->SetVertexShader(fvfOrHandle);
}

void ForgetVertexShaderCached() {
    g_CurrentVertexShader = 0xFFFFFFFF;
}

HRESULT SetPixelShaderCached(DWORD handle) {
    if (!g_pCacheDevice) return D3DERR_INVALIDCALL;
    if (g_CurrentPixelShader == handle) return D3D_OK;
    g_CurrentPixelShader = handle;
    return g_pCacheDevice->SetPixelShader(handle);
}

// The registers are sent as one block: if one of them differs or was never set, the whole range
// goes to the device. A count of 0 has nothing to compare and returns D3D_OK without a call.
HRESULT SetVertexShaderConstantCached(DWORD first, const float* data, DWORD count) {
    // Subtracting keeps the range check free of overflow, where first + count could wrap round.
    // With first = 94 only 2 of the 96 registers remain, so a count of 3 is refused.
    if (!g_pCacheDevice || !data || first >= STATE_CACHE_VS_CONSTANTS ||
        count > STATE_CACHE_VS_CONSTANTS - first)
        return D3DERR_INVALIDCALL;
    bool same = true;
    // The test lowers r after comparing it, so the body sees first + count - 1 down to first and
    // stops at the first mismatch. With first = 0 the unsigned r wraps only in the test that ends
    // the loop.
    for (DWORD r = first + count; same && r-- > first;) {
        const float* v = data + (size_t)(r - first) * 4;
        same = g_VSConstantValid[r] && g_VSConstant[r][0] == v[0] && g_VSConstant[r][1] == v[1] &&
               g_VSConstant[r][2] == v[2] && g_VSConstant[r][3] == v[3];
    }
    if (same) return D3D_OK;
    memcpy(g_VSConstant[first], data, (size_t)count * 16);
    for (DWORD r = first; r < first + count; ++r)
        g_VSConstantValid[r] = true;
    ++g_RenderStats[RENDER_STAT_VS_CONSTANTS];
    return g_pCacheDevice->SetVertexShaderConstant(first, data, count);
}

bool GetVertexShaderConstantCached(DWORD reg, float out[4]) {
    if (reg >= STATE_CACHE_VS_CONSTANTS || !g_VSConstantValid[reg]) return false;
    memcpy(out, g_VSConstant[reg], 16);
    return true;
}

HRESULT SetPixelShaderConstantDirect(DWORD reg, const float* data, DWORD count) {
    if (!g_pCacheDevice) return D3DERR_INVALIDCALL;
    return g_pCacheDevice->SetPixelShaderConstant(reg, data, count);
}

HRESULT SetRenderTargetCached(IDirect3DSurface8* surface, IDirect3DSurface8* depth) {
    if (!g_pCacheDevice) return D3DERR_INVALIDCALL;
    if (surface == g_CurrentRenderTarget) return D3D_OK;
    HRESULT hr = g_pCacheDevice->SetRenderTarget(surface, depth);
    // The surface is recorded only after the device accepts it, so a failed switch is tried again
    // on the next call.
    if (FAILED(hr)) return hr;
    g_CurrentRenderTarget = surface;
    ++g_RenderStats[RENDER_STAT_RENDER_TARGETS];
    return hr;
}

void ForgetRenderTargetCached() {
    g_CurrentRenderTarget = nullptr;
}

HRESULT SetTransformCached(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* m) {
    if (!g_pCacheDevice || !m) return D3DERR_INVALIDCALL;
    // The 300 slots cover world matrices 0 to 43, since D3DTS_WORLDMATRIX(i) is 256 + i; index 44
    // and above go through uncached.
    if ((DWORD)state >= STATE_CACHE_TRANSFORMS) return g_pCacheDevice->SetTransform(state, m);
    if (g_TransformValid[state] && memcmp(&g_TransformCache[state], m, sizeof(D3DMATRIX)) == 0)
        return D3D_OK;
    g_TransformCache[state] = *m;
    g_TransformValid[state] = true;
    return g_pCacheDevice->SetTransform(state, m);
}

// Answers from the table without needing a device. A transform not set since the last reset reads
// back as the identity, also with D3D_OK.
HRESULT GetTransformCached(D3DTRANSFORMSTATETYPE state, D3DMATRIX* m) {
    if (!m || (DWORD)state >= STATE_CACHE_TRANSFORMS) return D3DERR_INVALIDCALL;
    *m = g_TransformCache[state];
    return D3D_OK;
}

void EnableStreamCache(bool on) {
    // Emptying the record on each change makes the first real buffer bound after the switch go to
    // the device.
    if (on != g_StreamCacheOn) ResetStreamCache();
    g_StreamCacheOn = on;
}

void ResetStreamCache() {
    g_CachedStream = nullptr;
    g_CachedIndices = nullptr;
}

HRESULT SetStreamSourceCached(UINT stream, IDirect3DVertexBuffer8* vb, UINT stride) {
    if (!g_pCacheDevice) return D3DERR_INVALIDCALL;
    if (g_StreamCacheOn && vb == g_CachedStream) return D3D_OK;
    g_CachedStream = vb;
    ++g_RenderStats[RENDER_STAT_STREAM_SOURCES];
    return g_pCacheDevice->SetStreamSource(stream, vb, stride);
}

HRESULT SetIndicesCached(IDirect3DIndexBuffer8* ib, UINT baseVertexIndex) {
    if (!g_pCacheDevice) return D3DERR_INVALIDCALL;
    if (g_StreamCacheOn && ib == g_CachedIndices) return D3D_OK;
    g_CachedIndices = ib;
    ++g_RenderStats[RENDER_STAT_INDEX_BUFFERS];
    return g_pCacheDevice->SetIndices(ib, baseVertexIndex);
}

void ResetRenderStats() {
    memset(g_RenderStats, 0, sizeof(g_RenderStats));
}

// Each setting passes through the cache, so a cached stage already set up this way costs six
// comparisons and no device call.
void SetStageModulateCached(DWORD stage) {
    SetTextureStageStateCached(stage, D3DTSS_COLOROP, D3DTOP_MODULATE);
    SetTextureStageStateCached(stage, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    SetTextureStageStateCached(stage, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    SetTextureStageStateCached(stage, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    SetTextureStageStateCached(stage, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    SetTextureStageStateCached(stage, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
}
