/*
 * Collects see-through triangles during a frame and draws them far to near, so that blending comes
 * out right. AddPrimitive transforms, lights and fogs each face on the CPU and stores it in fixed
 * arrays with a sort key. Flush then copies the vertices to the vertex buffer, sorts only the keys
 * and writes indices in key order, joining neighbours that share state into one draw call. Model
 * drawing reaches this through a hook set by CreateZSortBuffers. The screen size and the buffers
 * must be set up before Flush can draw, and Flush empties the lists for the next round.
 */
#include "render/zsort.h"
#include "core/game_state.h"
#include "core/globals.h"
#include "core/inventory.h"
#include "field/camera.h"
#include "field/lights.h"
#include "field/scene_color.h"
#include "render/device_mngr.h"
#include "render/device_objects.h"
#include "render/model_effects.h"
#include "render/obj_file.h"
#include "render/render_mode.h"
#include "render/state_cache.h"
#include "render/texture_cache.h"

#include <algorithm>
#include <cmath>
#include <cstring>

ZSortRenderer g_ZSortRenderer;

namespace {
// Scales one 8-bit channel, taken from the given bit shift, and clamps it to 0..255. The negated
// test also sends NaN to 0. With k = 1.5, a channel of 128 becomes 192 and one of 200 (300) stops
// at 255.
DWORD Channel(DWORD c, int shift, float k) {
    float v = (float)((c >> shift) & 0xFF) * k;
    if (!(v > 0.f)) return 0;
    return v >= 255.f ? 255u : (DWORD)v;
}

// World to screen pixels: world x view x projection x viewport.
void ScreenMatrix(D3DXMATRIX* out, const D3DXMATRIX* world) {
    const float w = (float)(g_nScreenWidth > 0 ? g_nScreenWidth : 640);
    const float h = (float)(g_nScreenHeight > 0 ? g_nScreenHeight : 480);
    D3DXMATRIX vp, viewport;
    D3DXMatrixMultiply(&vp, &g_mView, &g_mProjection);
    D3DXMatrixIdentity(&viewport);
    viewport._11 = w * 0.5f;
    viewport._22 = -h * 0.5f;
    // The offsets sit in the fourth row, so they are multiplied by w and come out right only after
    // the caller divides by w. At 640 pixels wide, x/w = -1 lands on 0 and x/w = 1 on 640. The
    // negative _22 above turns y downwards.
    viewport._41 = w * 0.5f;
    viewport._42 = h * 0.5f;
    D3DXMatrixMultiply(&vp, &vp, &viewport);
    D3DXMatrixMultiply(out, world, &vp);
}
} // namespace

// Depth goes in the high 16 bits and the index in the low 16, so an ascending sort puts small 1/w
// (far) first and breaks ties by the order of adding. Three vertices at w = 10 give a mean of
// about 29940 and a depth of about 38132; at w = 100 the depth is about 11186. Very near faces all
// share depth 0xFFFF.
uint32_t ZSortKey(float rhwSum, uint32_t vertexCount, uint32_t index) {
    double mean = vertexCount ? (double)rhwSum * 299400.0 / vertexCount : 0.0;
    int32_t d;
    if (!(mean > -4096.0))
        d = -4096; // also NaN
    else if (mean > (double)0xEFFF)
        d = 0xEFFF;
    else
        d = (int32_t)mean;
    int32_t depth = std::min(d + 0x2000, 0xFFFF);
    return ((uint32_t)depth << 16) + (index & 0xFFFF);
}

// Gives 1 for no fog and 0 for full fog: start 100, end 300 and z 150 give 0.75. The two early
// returns also cover end <= start, so the division is not reached with a zero range.
float ZSortFogFactor(float z, float start, float end) {
    if (z <= start) return 1.f;
    if (z >= end) return 0.f;
    return (end - z) / (end - start);
}

bool ZSortRenderer::Init() {
    m_fFar = 1000.0f;
    Clear();
    SetScreenSize(g_nScreenWidth > 0 ? g_nScreenWidth : 640,
                  g_nScreenHeight > 0 ? g_nScreenHeight : 480);
    // The result is not passed on: without a device or buffers faces can still be added, and Flush
    // discards them.
    CreateBuffers();
    return true;
}

void ZSortRenderer::Clear() {
    m_nPrimitives = 0;
    m_nOrder = 1;
}

void ZSortRenderer::SetScreenSize(int width, int height) {
    // Leaves a margin of a tenth of the screen on each side, so faces just past the edge are kept.
    // For 640 pixels the range is -64 to 704.
    m_fMinX = -0.1f * (float)width, m_fMaxX = 1.1f * (float)width;
    m_fMinY = -0.1f * (float)height, m_fMaxY = 1.1f * (float)height;
}

// Creates only the buffers that are absent, so a repeated call is harmless and can fill in one
// that failed before. A failed one stays null, which Flush tests.
HRESULT ZSortRenderer::CreateBuffers() {
    if (!g_pD3DDevice) return E_FAIL;
    HRESULT hr = S_OK;
    if (!m_pVB)
        hr = g_pD3DDevice->CreateVertexBuffer(sizeof(SZSortVertex) * ZSORT_VERTEX_COUNT,
                                              D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, ZSORT_FVF,
                                              D3DPOOL_SYSTEMMEM, &m_pVB);
    if (FAILED(hr)) m_pVB = nullptr;
    HRESULT hi = S_OK;
    if (!m_pIB)
        hi = g_pD3DDevice->CreateIndexBuffer(ZSORT_VERTEX_COUNT * 2,
                                             D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                             D3DPOOL_SYSTEMMEM, &m_pIB);
    if (FAILED(hi)) m_pIB = nullptr;
    return FAILED(hr) ? hr : hi;
}

void ZSortRenderer::ReleaseBuffers() {
    if (m_pVB) m_pVB->Release();
    if (m_pIB) m_pIB->Release();
    m_pVB = nullptr;
    m_pIB = nullptr;
}

// The lantern's light for see-through faces: false when it is off. Mode 1 follows its character,
// any other mode stands 1.0 above the camera target.
static bool LanternSource(D3DXVECTOR3* pos, float* strength) {
    if (!IsLanternOn()) return false;
    SLanternState s;
    std::memcpy(&s, g_GameState.abyLantern, sizeof s);
    *strength = std::isfinite(s.fRadius) ? s.fRadius : 0.f;
    const SActorRecord* a = s.byMode == 1 && s.wChr < MAX_ACTOR ? &g_GameState.actor[s.wChr] : nullptr;
    if (a) {
        *pos = D3DXVECTOR3(a->vPos[0], a->vPos[1], a->vPos[2]);
    } else {
        g_Camera.GetTarget(pos);
        pos->y += 1.f;
    }
    return true;
}

// Returns false only when the face is refused: lists full, no source or a bad vertex count. A face
// culled as off screen returns true but takes no slot, so its vertices are overwritten by the next
// one. A null world means the identity.
bool ZSortRenderer::AddPrimitive(IDirect3DTexture8* texture, const D3DXMATRIX* world,
                                 const SZSortSourceVertex* src, uint8_t type, uint8_t primCount,
                                 uint8_t vertexCount, uint16_t renderFlags, int order) {
    if (m_nPrimitives + primCount >= ZSORT_MAX_PRIMITIVES) return false;
    // A slot holds three vertices: a larger face would run into the next one.
    if (!src || vertexCount == 0 || vertexCount > 3) return false;
    const uint32_t index = m_nPrimitives;
    D3DXMATRIX m, id;
    D3DXMatrixIdentity(&id);
    ScreenMatrix(&m, world ? world : &id);

    SZSortVertex* out = &m_Vertex[index * 3];
    float zview[3] = {};
    bool anyInside = false;
    float rhwSum = 0.f;
    for (uint8_t k = 0; k < vertexCount; ++k) {
        D3DXVECTOR4 t;
        D3DXVECTOR3 p(src[k].pos[0], src[k].pos[1], src[k].pos[2]);
        D3DXVec3Transform(&t, &p, &m);
        const float rhw = 1.f / t.w;
        out[k].x = t.x * rhw, out[k].y = t.y * rhw, out[k].z = t.z * rhw, out[k].rhw = rhw;
        zview[k] = t.z; // the fog depth: z before the divide
        rhwSum += rhw;
        const SZSortVertex& v = out[k];
        const bool outside = v.z <= 0.f || v.z >= m_fFar || v.x <= m_fMinX || v.x >= m_fMaxX ||
                             v.y <= m_fMinY || v.y >= m_fMaxY;
        if (!outside) anyInside = true;
    }
    if (!anyInside) return true;

    float scene[4];
    GetSceneColor(scene);
    const SFogParam& fog = g_GameState.fog;
    const float brightness = GetMapBrightness();
    // Worked out in double and cut to its fraction, so the scroll stays smooth however long the
    // play time grows: 250000 gives 2.5, hence 0.5.
    const double tt = (double)g_GameState.dwPlayTime * 0.00001;
    const float scroll = (float)(tt - std::floor(tt));
    D3DXVECTOR3 lantern;
    float lanternStrength = 0.f;
    const bool lit = LanternSource(&lantern, &lanternStrength);
    for (uint8_t k = 0; k < vertexCount; ++k) {
        const DWORD d = src[k].diffuse, s = src[k].specular;
        DWORD r = Channel(d, 16, scene[0]), g = Channel(d, 8, scene[1]),
              b = Channel(d, 0, scene[2]), a = Channel(d, 24, scene[3]);
        if (lit) {
            const D3DXVECTOR3 v = D3DXVECTOR3(src[k].pos[0], src[k].pos[1], src[k].pos[2]) - lantern;
            const float len = D3DXVec3Length(&v);
            if (len > 0.f) {
                // The light falls with the fourth power of distance: strength 1 at distance 2 adds
                // 510 / 16, about 32, to each colour channel. The length test above avoids
                // dividing by zero.
                const float q = 1.f / len, add = q * q * q * q * lanternStrength * 2.f * 255.f;
                auto plus = [&](DWORD c) {
                    const float x = float(c) + add;
                    return x >= 255.f ? DWORD(255) : DWORD(x);
                };
                r = plus(r), g = plus(g), b = plus(b);
            }
        }
        // The map brightness dims red, green and blue; alpha is kept.
        r = Channel(r, 0, brightness), g = Channel(g, 0, brightness), b = Channel(b, 0, brightness);
        out[k].diffuse = a << 24 | r << 16 | g << 8 | b;
        const float f = ZSortFogFactor(zview[k], fog.fStart, fog.fEnd);
        // Already transformed vertices carry their fog factor in the specular alpha, where 255
        // means no fog.
        out[k].specular = (DWORD)(f * 255.f) << 24 | Channel(s, 16, scene[0]) << 16 |
                          Channel(s, 8, scene[1]) << 8 | Channel(s, 0, scene[2]);
        out[k].u0 = src[k].u, out[k].v0 = src[k].v;
        out[k].u1 = src[k].pos[0] * 0.02f + scroll;
        out[k].v1 = src[k].pos[2] * 0.02f + scroll;
    }

    SZSortPrimitive& p = m_Prim[index];
    p.pTexture = texture;
    p.dwFVF = ZSORT_FVF;
    // A negative order takes the next running number, which Clear restarts at 1. It plays no part
    // in the sort key.
    p.wOrder = order < 0 ? (uint16_t)m_nOrder++ : (uint16_t)order;
    p.wRenderFlags = renderFlags;
    p.byType = type;
    p.byPrimCount = primCount;
    p.byVertexCount = vertexCount;
    // The slot ties the record to its three vertices, which stay where they are when the keys are
    // sorted.
    p.dwSlot = index;
    m_adwKey[index] = ZSortKey(rhwSum, vertexCount, index);
    ++m_nPrimitives;
    return true;
}

// Draws everything collected and leaves the lists empty. The count is saved first because Clear
// resets it, while the arrays keep their contents for the drawing below.
void ZSortRenderer::Flush() {
    m_nLastBatches = 0;
    if (m_nPrimitives == 0) return;
    const uint32_t n = m_nPrimitives;
    // The lists are emptied whatever happens below, so that a failed lock cannot make the next
    // frames refuse every face.
    Clear();
    if (!m_pVB || !m_pIB) return;
    BYTE* vb = nullptr;
    if (FAILED(m_pVB->Lock(0, n * 3 * sizeof(SZSortVertex), &vb, D3DLOCK_DISCARD)) || !vb) return;
    std::memcpy(vb, m_Vertex, n * 3 * sizeof(SZSortVertex));
    m_pVB->Unlock();

    // The mono pixel shader stays bound over all batches, so each way out after this point has to
    // set it back to 0.
    const bool mono = g_D3DDeviceMngr.pixelShader[0] != 0 && CheckEquipItem336(255);
    if (mono) {
        const float c0[4] = {0.3f, 0.59f, 0.11f, 1.0f};
        SetPixelShaderConstantDirect(0, c0, 1);
        SetPixelShaderCached(g_D3DDeviceMngr.pixelShader[0]);
    }
    std::sort(m_adwKey, m_adwKey + n);
    const bool software = g_D3DDeviceMngr.shaderUsage == D3DUSAGE_SOFTWAREPROCESSING;

    uint16_t* ib = nullptr;
    uint32_t indexCount = 0, primCount = 0;
    const SZSortPrimitive* batch = nullptr;
    // Closes the current batch: the index buffer has to be unlocked before the device may draw
    // from it. Indices start at 0 for each batch because every lock discards the old contents.
    auto drawBatch = [&]() {
        if (ib) m_pIB->Unlock();
        ib = nullptr;
        if (!batch || primCount == 0) return;
        if (software) {
            SetRenderStateCached(D3DRS_SOFTWAREVERTEXPROCESSING, TRUE);
            ForgetVertexShaderCached();
        }
        SetRenderMode(batch->wRenderFlags, true);
        SetAlphaRef(batch->wRenderFlags, 1.0f);
        g_TextureMngr.SetTexture(0, batch->pTexture);
        if (g_bCloudShadow && !g_bCloudShadowSuppressed) SetCloudShadowStage();
        SetVertexShaderCached(ZSORT_FVF);
        SetStreamSourceCached(0, m_pVB, sizeof(SZSortVertex));
        SetIndicesCached(m_pIB, 0);
        g_pD3DDevice->DrawIndexedPrimitive((D3DPRIMITIVETYPE)batch->byType, 0, n * 3, 0, primCount);
        SetTextureStageModulate();
        if (software) {
            SetRenderStateCached(D3DRS_SOFTWAREVERTEXPROCESSING, FALSE);
            ForgetVertexShaderCached();
        }
        ++m_nLastBatches;
    };
    auto lockIndices = [&]() -> bool {
        BYTE* p = nullptr;
        if (FAILED(m_pIB->Lock(0, 0, &p, D3DLOCK_DISCARD)) || !p) return false;
        ib = reinterpret_cast<uint16_t*>(p);
        indexCount = primCount = 0;
        return true;
    };
    if (!lockIndices()) {
        if (mono) SetPixelShaderCached(0);
        return;
    }
    for (uint32_t i = 0; i < n; ++i) {
        // The low bits of the key give back the index of the face; the mask covers indices up to
        // 8191.
        const SZSortPrimitive& r = m_Prim[m_adwKey[i] & 0x1FFF];
        // Only neighbours in sorted order are joined, since reaching further would break the far
        // to near order. Textures A, A, B, A therefore make three batches.
        const bool same = batch && r.wRenderFlags == batch->wRenderFlags &&
                          r.pTexture == batch->pTexture && r.byType == batch->byType &&
                          indexCount + r.byVertexCount <= ZSORT_MAX_INDICES;
        if (!same) {
            if (batch) {
                drawBatch();
                if (!lockIndices()) break;
            }
            batch = &r;
        }
        for (uint8_t k = 0; k < r.byVertexCount; ++k)
            ib[indexCount++] = (uint16_t)(r.dwSlot * 3 + k);
        primCount += r.byPrimCount;
    }
    drawBatch();
    // Unbinds both buffers so that the device does not go on holding them after the draw.
    SetStreamSourceCached(0, nullptr, 0);
    SetIndicesCached(nullptr, 0);
    if (mono) SetPixelShaderCached(0);
}

void CreateZSortBuffers() {
    g_ZSortRenderer.Init();
    g_ModelDrawHooks.addSortedTriangle = AddSortedTriangle;
}

// The hook stays set. Faces added afterwards need no buffers and are dropped by the next Flush.
void ReleaseZSortBuffers() {
    g_ZSortRenderer.ReleaseBuffers();
    g_ZSortRenderer.Clear();
}

// Hook target for model drawing. The bytes are copied into a local array, so the source needs no
// alignment but must match the layout of three source vertices. Without a layer the render flags
// are 0.
bool AddSortedTriangle(IDirect3DTexture8* texture, const D3DXMATRIX* world,
                       const BYTE vertices[120], const SObjLayer* layer) {
    SZSortSourceVertex v[3];
    std::memcpy(v, vertices, sizeof v);
    return g_ZSortRenderer.AddPrimitive(texture, world, v, D3DPT_TRIANGLELIST, 1, 3,
                                        layer ? (uint16_t)layer->dwFlags : 0, -1);
}
