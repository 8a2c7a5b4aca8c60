/*
 * Draws the quads of the window code through Direct3D 8 and owns the textures they need. Callers
 * get tile and face textures as opaque handles, which are pointers into a fixed table and are
 * looked up again on each use; frame images get textures on first use, filled from their CPU
 * copies. InitD3DWindowRenderer installs the single instance as the current renderer. BeginFrame
 * tests the device and records the answer in m_bDeviceOk, which makes the drawing calls do nothing
 * while the device is lost, and EndFrame presents only a frame that was begun.
 */
#include "ui/window_renderer_d3d.h"
#include "core/chip_pool.h"
#include "core/debug_log.h"
#include "core/globals.h"
#include "render/cursor_draw.h"
#include "render/device_mngr.h"
#include "render/render_mode.h"
#include "render/state_cache.h"
#include "render/screenshot.h"
#include "render/texture_cache.h"
#include "ui/capture.h"
#include <algorithm>
#include <cstring>

CD3DWindowRenderer g_D3DWindowRenderer;

namespace {

constexpr UINT FACE_TEXTURE_SIZE = 128;

// Fails for a missing device as well as for one that is lost or waiting for a reset.
bool DefaultDeviceCheck() {
    return g_pD3DDevice && SUCCEEDED(g_pD3DDevice->TestCooperativeLevel());
}
bool (*s_pfnDeviceCheck)() = DefaultDeviceCheck;

// Copies w x h 16-bit pixels into level 0 of a texture; false when it can't be locked.
bool CopyToTexture(IDirect3DTexture8* tex, const WORD* src, int pitch, int w, int h) {
    D3DLOCKED_RECT lr;
    if (FAILED(tex->LockRect(0, &lr, nullptr, 0)) || !lr.pBits) return false;
    BYTE* dst = static_cast<BYTE*>(lr.pBits);
    // The source pitch counts pixels while lr.Pitch counts bytes and may be wider than the row, so
    // rows are copied one at a time.
    for (int y = 0; y < h; ++y)
        std::memcpy(dst + (size_t)y * lr.Pitch, src + (size_t)y * pitch, (size_t)w * sizeof(WORD));
    tex->UnlockRect(0);
    return true;
}

// Binds go through the texture cache so that its record of the bound textures stays true; a
// texture of ours leaves that record before it is released.
void ReleaseBound(IDirect3DTexture8* tex) {
    if (!tex) return;
    // One texture can be bound to several stages, so the search does not stop at the first match.
    for (DWORD s = 0; s < TEXTURE_CACHE_STAGES; ++s)
        if (g_TextureMngr.m_pStageTexture[s] == tex) g_TextureMngr.SetTexture(s, nullptr);
    tex->Release();
}

} // namespace

// Passing null restores the default test. A replacement must return true only when g_pD3DDevice is
// set, because BeginFrame uses the device right after it.
void SetWindowDeviceCheck(bool (*check)()) {
    s_pfnDeviceCheck = check ? check : DefaultDeviceCheck;
}

// Starts with the device marked usable, so drawing is possible before the first BeginFrame has
// tested it.
void InitD3DWindowRenderer() {
    g_D3DWindowRenderer.ReleaseTextures();
    g_D3DWindowRenderer.m_bInFrame = 0;
    g_D3DWindowRenderer.m_bDeviceOk = 1;
    g_D3DWindowRenderer.m_nUploads = 0;
    SetWindowRenderer(&g_D3DWindowRenderer);
}

void ReleaseD3DWindowRenderer() {
    g_D3DWindowRenderer.ReleaseTextures();
    // Another renderer may have been installed in the meantime; that one is left in place.
    if (&WindowRenderer() == &g_D3DWindowRenderer) SetWindowRenderer(nullptr);
}

// ---- Textures ----

void* CD3DWindowRenderer::CreateEntry(UINT size, D3DFORMAT format, BYTE kind) {
    if (!g_pD3DDevice) return nullptr;
    SD3DWindowTexture* e = std::find_if(std::begin(m_aTex), std::end(m_aTex),
                                        [](const SD3DWindowTexture& t) { return !t.used; });
    if (e == std::end(m_aTex)) {
        DebugLogPrintf("CD3DWindowRenderer: texture table full\n");
        return nullptr;
    }
    IDirect3DTexture8* tex = nullptr;
    // The managed pool keeps a system memory copy, so these textures survive a device reset
    // without being filled again.
    if (FAILED(g_pD3DDevice->CreateTexture(size, size, 1, 0, format, D3DPOOL_MANAGED, &tex)) ||
        !tex) {
        DebugLogPrintf("CD3DWindowRenderer: CreateTexture %u x %u failed\n", size, size);
        return nullptr;
    }
    // A new texture starts transparent, whatever the device left in it.
    std::vector<WORD> zero(size * size, 0);
    CopyToTexture(tex, zero.data(), (int)size, (int)size, (int)size);
    e->texture = tex;
    e->used = 1;
    e->kind = kind;
    return e;
}

// Accepts a handle only if it lies in the table, is in use and is of the expected kind, so null
// gives null. A handle names a slot, not a texture: once released, the slot may serve another
// owner, and the old handle must be dropped.
SD3DWindowTexture* CD3DWindowRenderer::Find(const void* handle, BYTE kind) {
    const auto* p = static_cast<const SD3DWindowTexture*>(handle);
    if (p < std::begin(m_aTex) || p >= std::end(m_aTex)) return nullptr;
    SD3DWindowTexture* e = &m_aTex[p - m_aTex];
    return e->used && e->kind == kind ? e : nullptr;
}

// Accepts either kind of entry. The reference count is not raised, so the pointer is good only
// until the entry is released.
IDirect3DTexture8* CD3DWindowRenderer::GetTexture(const void* handle) const {
    const auto* p = static_cast<const SD3DWindowTexture*>(handle);
    if (p < std::begin(m_aTex) || p >= std::end(m_aTex) || !p->used) return nullptr;
    return p->texture;
}

int CD3DWindowRenderer::CountTextures() const {
    return (int)std::count_if(std::begin(m_aTex), std::end(m_aTex),
                              [](const SD3DWindowTexture& t) { return t.used != 0; });
}

void* CD3DWindowRenderer::CreateTile() {
    return CreateEntry(WINDOW_TILE_SIZE, D3DFMT_A4R4G4B4, WTEX_TILE);
}

// Clearing the entry is what frees its slot for CreateEntry. An unknown or already cleared handle
// is ignored.
void CD3DWindowRenderer::ReleaseTile(void* tile) {
    if (SD3DWindowTexture* e = Find(tile, WTEX_TILE)) {
        ReleaseBound(e->texture);
        *e = {};
    }
}

void CD3DWindowRenderer::UploadTile(void* tile, const WORD* src, int pitch, int w, int h) {
    SD3DWindowTexture* e = Find(tile, WTEX_TILE);
    // The pitch is checked against the full width, before clipping, and counts pixels.
    if (!e || !src || w <= 0 || h <= 0 || pitch < w) return;
    // Larger input is cut to the top left part that fits. Smaller input leaves the rest of the
    // tile with its earlier pixels.
    w = std::min(w, WINDOW_TILE_SIZE);
    h = std::min(h, WINDOW_TILE_SIZE);
    if (CopyToTexture(e->texture, src, pitch, w, h)) ++m_nUploads;
}

void* CD3DWindowRenderer::CreateFaceTexture() {
    return CreateEntry(FACE_TEXTURE_SIZE, D3DFMT_A1R5G5B5, WTEX_FACE);
}

void CD3DWindowRenderer::ReleaseFaceTexture(void* face) {
    if (SD3DWindowTexture* e = Find(face, WTEX_FACE)) {
        ReleaseBound(e->texture);
        *e = {};
    }
}

void CD3DWindowRenderer::LoadFace(void* face, int id) {
    SD3DWindowTexture* e = Find(face, WTEX_FACE);
    if (!e) return;
    // A face that cannot be loaded leaves the texture clear, not a picture of another face.
    if (!LoadFaceTexture(id, e->texture, 0)) {
        std::vector<WORD> zero(FACE_TEXTURE_SIZE * FACE_TEXTURE_SIZE, 0);
        const int n = (int)FACE_TEXTURE_SIZE;
        CopyToTexture(e->texture, zero.data(), n, n, n);
    }
}

// Ends the life of every handle given out, so owners have to create their tiles and faces again.
// Frame images need no such step, as SkinTexture rebuilds them when they are next drawn.
void CD3DWindowRenderer::ReleaseTextures() {
    for (SD3DWindowTexture& e : m_aTex) {
        if (e.used) ReleaseBound(e.texture);
        e = {};
    }
    for (int i = 0; i < WINDOW_SKIN_COUNT; ++i) {
        ReleaseBound(m_apSkin[i]);
        m_apSkin[i] = nullptr;
        m_apSkinBits[i] = nullptr;
    }
}

// SkinTexture notices a change by the address of the image alone, so pixels rewritten in place
// need this call. The textures stay and are refilled at their next use.
void CD3DWindowRenderer::InvalidateSkins() {
    for (const WORD*& b : m_apSkinBits)
        b = nullptr;
}

// The texture of a frame image, made or refreshed from its CPU copy when that changed.
IDirect3DTexture8* CD3DWindowRenderer::SkinTexture(int index) {
    if (index < 0 || index >= WINDOW_SKIN_COUNT) return nullptr;
    const WORD* bits = GetWindowSkinImage(index);
    if (!bits) return nullptr;
    if (m_apSkin[index] && m_apSkinBits[index] == bits) return m_apSkin[index];
    if (!m_apSkin[index]) {
        if (!g_pD3DDevice || FAILED(g_pD3DDevice->CreateTexture(
                                 WINDOW_TILE_SIZE, WINDOW_TILE_SIZE, 1, 0, D3DFMT_A4R4G4B4,
                                 D3DPOOL_MANAGED, &m_apSkin[index]))) {
            // Left null so that the next draw tries to create it again.
            m_apSkin[index] = nullptr;
            return nullptr;
        }
    }
    if (!CopyToTexture(m_apSkin[index], bits, WINDOW_TILE_SIZE, WINDOW_TILE_SIZE, WINDOW_TILE_SIZE))
        return nullptr;
    // Recorded only after a successful copy; after a failed one the addresses still differ and the
    // next draw repeats the upload.
    m_apSkinBits[index] = bits;
    return m_apSkin[index];
}

// ---- Drawing ----

void CD3DWindowRenderer::SetStates(bool textured) {
    // With the depth test off, the order of the calls alone decides which window covers which.
    SetRenderStateCached(D3DRS_ZENABLE, FALSE);
    SetRenderStateCached(D3DRS_ZWRITEENABLE, FALSE);
    SetRenderStateCached(D3DRS_LIGHTING, FALSE);
    SetRenderStateCached(D3DRS_CULLMODE, D3DCULL_NONE);
    SetRenderStateCached(D3DRS_FOGENABLE, FALSE);
    SetRenderStateCached(D3DRS_SPECULARENABLE, FALSE);
    // The alpha test stays as the frame set it (a modal frame: on, reference 8).
    SetRenderStateCached(D3DRS_ALPHABLENDENABLE, TRUE);
    SetRenderStateCached(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    SetRenderStateCached(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // A textured quad multiplies the texture by the vertex colour, so white shows it unchanged and
    // a lower alpha fades it. Without a texture, the second argument, the vertex colour, is used
    // alone.
    const DWORD op = textured ? D3DTOP_MODULATE : D3DTOP_SELECTARG2;
    SetTextureStageStateCached(0, D3DTSS_COLOROP, op);
    SetTextureStageStateCached(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    SetTextureStageStateCached(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    SetTextureStageStateCached(0, D3DTSS_ALPHAOP, op);
    SetTextureStageStateCached(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    SetTextureStageStateCached(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    SetTextureStageStateCached(0, D3DTSS_TEXCOORDINDEX, 0);
    // Linear filtering at a quad's edge would otherwise blend in texels from the opposite side of
    // the tile.
    SetTextureStageStateCached(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
    SetTextureStageStateCached(0, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP);
    SetTextureStageStateCached(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    SetTextureStageStateCached(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    SetTextureStageStateCached(0, D3DTSS_MIPFILTER, D3DTEXF_NONE);
    // Switches off the second stage, so a setup left by other drawing can't alter the result of
    // the first.
    SetTextureStageStateCached(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    SetTextureStageStateCached(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    SetPixelShaderCached(0);
    SetVertexShaderCached(D3D_WINDOW_FVF);
}

void CD3DWindowRenderer::BeginWindows() {
    if (g_pD3DDevice && m_bDeviceOk) SetStates(true);
}

void CD3DWindowRenderer::EndWindows() {
    if (g_pD3DDevice && m_bDeviceOk) SetStates(true); // an untextured highlight may have been last
}

void CD3DWindowRenderer::DrawQuad(const SWindowQuad& q) {
    // Comes before the device test, so quads are recorded even when nothing can be drawn.
    CWindowRenderer::DrawQuad(q); // the record, when asked for
    if (!g_pD3DDevice || !m_bDeviceOk) return;
    IDirect3DTexture8* tex = nullptr;
    switch (q.kind) {
    case WTEX_NONE:
        break;
    case WTEX_SKIN:
        tex = SkinTexture(q.index);
        break;
    case WTEX_TILE:
    case WTEX_FACE:
        // The kind is checked along with the handle, so a tile handle in a face quad draws
        // nothing.
        if (SD3DWindowTexture* e = Find(q.texture, q.kind)) tex = e->texture;
        break;
    case WTEX_TEXTURE:
        // Here the handle is the Direct3D texture itself and not a table entry. Nothing checks it,
        // so the caller must keep it alive through the call.
        tex = static_cast<IDirect3DTexture8*>(const_cast<void*>(q.texture));
        break;
    default:
        return;
    }
    if (q.kind != WTEX_NONE && !tex) return; // nothing to show without its texture
    SetStates(tex != nullptr);
    g_TextureMngr.SetTexture(0, tex);
    // Strip order: top left, top right, bottom left, bottom right, with the four colours in the
    // same order. The two triangles share the middle pair of corners.
    const SD3DWindowVertex v[4] = {
        {q.x0, q.y0, 0.0f, 1.0f, q.colour[0], q.u0, q.v0},
        {q.x1, q.y0, 0.0f, 1.0f, q.colour[1], q.u1, q.v0},
        {q.x0, q.y1, 0.0f, 1.0f, q.colour[2], q.u0, q.v1},
        {q.x1, q.y1, 0.0f, 1.0f, q.colour[3], q.u1, q.v1},
    };
    g_pD3DDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(SD3DWindowVertex));
    g_TextureMngr.SetTexture(0, nullptr); // keep no window texture bound behind other drawing
}

// Nothing should be drawn when this returns false. m_bInFrame is set only on success, so an
// EndFrame after a failed start neither ends a scene nor presents.
bool CD3DWindowRenderer::BeginFrame() {
    m_bDeviceOk = s_pfnDeviceCheck() ? 1 : 0;
    if (!m_bDeviceOk) return false; // lost: nothing is drawn until the device is back
    if (FAILED(g_pD3DDevice->BeginScene())) {
        m_bDeviceOk = 0;
        return false;
    }
    m_bInFrame = 1;
    return true;
}

void CD3DWindowRenderer::EndFrame() {
    if (!m_bInFrame) return;
    m_bInFrame = 0;
    // The scene has to be closed before Present. A device lost at that point shows up in the test
    // of the next BeginFrame.
    g_pD3DDevice->EndScene();
    g_pD3DDevice->Present(nullptr, nullptr, nullptr, nullptr);
    TakeDueScreenshots();
}

// The leading :: in the body selects the free function; without it the method would call itself
// without end.
void CD3DWindowRenderer::DrawMouseCursor() {
    ::DrawMouseCursor();
}

// Clears the colour target to opaque black and leaves the depth buffer as it is.
void CD3DWindowRenderer::ClearScreen() {
    if (g_pD3DDevice && m_bDeviceOk)
        g_pD3DDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
}

void CD3DWindowRenderer::DrawCapture(DWORD colour) {
    // The captured frame, tinted, opaque; black where there is none.
    ClearScreen();
    if (!g_pD3DDevice || !m_bDeviceOk) return;
    SetRenderStateCached(D3DRS_ALPHABLENDENABLE, FALSE);
    // Blending and the alpha test are still off on return. SetStates turns only blending back on,
    // so drawing that relies on the alpha test needs SetMenuStates or a similar call first.
    SetRenderStateCached(D3DRS_ALPHATESTENABLE, FALSE);
    SetRenderStateCached(D3DRS_ZENABLE, FALSE);
    SetRenderStateCached(D3DRS_ZWRITEENABLE, FALSE);
    SetStageModulateCached(0);
    DrawCaptureImage(colour);
}

// Sets the alpha reference but not the compare function, which stays as earlier drawing left it.
void CD3DWindowRenderer::SetMenuStates() {
    if (!g_pD3DDevice || !m_bDeviceOk) return;
    g_pD3DDevice->LightEnable(0, FALSE);
    SetRenderStateCached(D3DRS_LIGHTING, FALSE);
    SetRenderStateCached(D3DRS_ZENABLE, FALSE);
    SetRenderStateCached(D3DRS_ZWRITEENABLE, FALSE);
    SetRenderStateCached(D3DRS_ALPHABLENDENABLE, TRUE);
    SetRenderStateCached(D3DRS_ALPHATESTENABLE, TRUE);
    SetRenderStateCached(D3DRS_ALPHAREF, 8);
}

void CD3DWindowRenderer::SetMenuWindowMode() {
    if (!g_pD3DDevice || !m_bDeviceOk) return;
    SetRenderMode(RENDER_MODE_ALPHATEST | RENDER_MODE_NOZTEST, false); // mode 34
    SetRenderStateCached(D3DRS_ALPHAREF, 8);
}

// Turns a world position into 640 x 480 virtual coordinates using the matrices now set on the
// device, so the camera must be set first. On false, out is untouched; a point beside the screen
// still returns true, with coordinates outside that range.
bool CD3DWindowRenderer::Project(const float pos[3], float out[2]) {
    if (!g_pD3DDevice) return false;
    D3DMATRIX view, proj;
    if (FAILED(g_pD3DDevice->GetTransform(D3DTS_VIEW, &view)) ||
        FAILED(g_pD3DDevice->GetTransform(D3DTS_PROJECTION, &proj)))
        return false;
    // Row vector times view, then projection (Direct3D's order).
    float v[4], c[4];
    // The position has an implied fourth component of 1, which is why the translation row is added
    // unscaled.
    for (int j = 0; j < 4; ++j)
        v[j] = pos[0] * view.m[0][j] + pos[1] * view.m[1][j] + pos[2] * view.m[2][j] + view.m[3][j];
    for (int j = 0; j < 4; ++j)
        c[j] =
            v[0] * proj.m[0][j] + v[1] * proj.m[1][j] + v[2] * proj.m[2][j] + v[3] * proj.m[3][j];
    if (!(c[3] > 0.0f)) return false; // behind the camera (or NaN)
    // Maps -1..1 to 0..640 across and, with y flipped because screen y grows downwards, to 480..0
    // down: 0.5 gives x 480 and y 120.
    out[0] = (c[0] / c[3] + 1.0f) * 320.0f;
    out[1] = (1.0f - c[1] / c[3]) * 240.0f;
    return true;
}
