// Drawing of x3 models with the program's vertex shaders, one draw pass at a time, with the
// texture animation of the materials, per-mesh culling and the depth-sorted face copies.
#include "core/debug_log.h"
#include "render/device_mngr.h"
#include "render/model_effects.h"
#include "render/obj_file.h"
#include "render/pending.h"
#include "render/render_mode.h"
#include "render/state_cache.h"
#include "render/texture_cache.h"
#include "render/vec_math.h"
#include <cmath>
#include <cstring>

int g_nModelDrawPass;
BYTE g_bDrawAllMeshes;
BYTE g_bMapObjectMeshes;
D3DXMATRIX g_mViewProj = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
int g_nCullTested, g_nCullHidden;
DWORD g_dwModelDrawFaces, g_dwModelDrawVertices;
SModelDrawHooks g_ModelDrawHooks;
DWORD g_dwSortedFaces;

extern D3DXMATRIX g_mView;

namespace {

// D3DX matrices are laid out for row vectors, so transposing puts one matrix column in each
// register, ready for a dot product. With rows = 3 the last column is left out, which in an affine
// matrix is just 0, 0, 0, 1.
void SetMatrixConstants(DWORD first, const D3DXMATRIX* m, DWORD rows = 4) {
    D3DXMATRIX t;
    D3DXMatrixTranspose(&t, m);
    SetVertexShaderConstantCached(first, &t._11, rows);
}

void SetConstant(DWORD reg, float x, float y, float z, float w) {
    const float c[4] = {x, y, z, w};
    SetVertexShaderConstantCached(reg, c, 1);
}

// c21 and c22 as the frame draw set them (c22 is the map brightness); a vertex-wave layer
// overwrites them.
struct SSharedConstants {
    float c[2][4];
    bool valid[2];
    SSharedConstants() {
        // When the read returns false the register is skipped by Restore rather than written with
        // unset values.
        for (int k = 0; k < 2; ++k)
            valid[k] = GetVertexShaderConstantCached(DWORD(21 + k), c[k]);
    }
    void Restore() const {
        for (int k = 0; k < 2; ++k)
            if (valid[k]) SetVertexShaderConstantCached(DWORD(21 + k), c[k], 1);
    }
};

D3DXVECTOR3 SunDirection() {
    D3DXVECTOR3 d(0, -1, 0);
    if (g_ModelDrawHooks.sunDirection) g_ModelDrawHooks.sunDirection(&d);
    D3DXVec3Normalize(&d, &d);
    return d;
}

void CameraView(D3DXVECTOR3* eye, D3DXVECTOR3* dir, float* half) {
    if (g_ModelDrawHooks.camera) {
        g_ModelDrawHooks.camera(eye, dir, half);
        return;
    }
    D3DXMATRIX inv;
    // The inverse of the view matrix holds the camera: its fourth row is the position, its third
    // the viewing direction. A view matrix that cannot be inverted gives a camera at the origin
    // looking along z.
    if (!D3DXMatrixInverse(&inv, nullptr, &g_mView)) D3DXMatrixIdentity(&inv);
    *eye = D3DXVECTOR3(inv._41, inv._42, inv._43);
    *dir = D3DXVECTOR3(inv._31, inv._32, inv._33);
    *half = D3DX_PI / 4;
}

IDirect3DTexture8* LayerTexture(const CObjMesh& m, size_t subset, int layer) {
    const CObjMaterial* mat = m.subsetMaterial[subset];
    if (!mat || !m.pFrame) return nullptr;
    // The textures run parallel to the frame's materials, so the material's position in the array
    // picks the texture. This works only while subsetMaterial points into the materials of the
    // mesh's own frame, as ReadMesh sets it.
    size_t i = (size_t)(mat - m.pFrame->materials.data());
    return i < m.pFrame->textures.size() ? m.pFrame->textures[i].apLayer[layer] : nullptr;
}

void StageClamp() {
    SetTextureStageStateCached(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
    SetTextureStageStateCached(0, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP);
}

void DrawSubset(IDirect3DDevice8* device, const SObjSubset& s) {
    g_RenderStats[RENDER_STAT_DRAW_CALLS]++;
    g_RenderStats[RENDER_STAT_PRIMITIVES] += s.dwFaceCount;
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, s.dwVertexStart, s.dwVertexCount,
                                 s.dwFaceStart * 3, s.dwFaceCount);
    g_dwModelDrawFaces += s.dwFaceCount;
    g_dwModelDrawVertices += s.dwVertexCount;
}

float Frac(float x) {
    return x - std::floor(x);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Passes

void CObjMesh::SetDrawPass() {
    // Sorts the materials into passes by the flags of layer 0. The order of the tests matters:
    // alpha wins over the other blend flags, and alpha test, add or multiply combined with no
    // depth test goes to the last pass. A null material is skipped, and one marked to keep its
    // pass is not touched.
    for (CObjMaterial* m : subsetMaterial) {
        if (!m || (m->byFlags & MATERIAL_FLAG_KEEP_PASS)) continue;
        const SObjLayer& l = m->layer[0];
        DWORD f = l.dwFlags;
        if (!strcmp(l.szTexture, "atari.bmp"))
            m->byPass = DRAW_PASS_NEVER;
        else if (f & RENDER_MODE_ALPHA)
            m->byPass = MODEL_PASS_SORTED;
        else if ((f & (RENDER_MODE_ALPHATEST | RENDER_MODE_ADD | RENDER_MODE_MULTIPLY)) &&
                 !(f & RENDER_MODE_NOZTEST))
            m->byPass = MODEL_PASS_AFTER_CHARACTERS;
        else if (f & RENDER_MODE_NOZTEST)
            m->byPass = MODEL_PASS_LAST;
        else
            m->byPass = MODEL_PASS_OPAQUE;
    }
}

// Tells whether the subset is drawn in the current pass, but also has a side effect: in the opaque
// pass it hands the triangles of a sorted subset to the addSortedTriangle hook and returns false,
// so call it once per subset and pass.
bool CObjMesh::CheckPass(size_t subset, const D3DXMATRIX* world) {
    const CObjMaterial* m = subsetMaterial[subset];
    if (!m) return false;
    const SObjLayer& l = m->layer[0];
    if ((l.dwFlags & LAYER_FLAG_HIDDEN) || m->byPass == DRAW_PASS_NEVER) return false;
    if (g_nModelDrawPass == MODEL_PASS_SHADOW) return true;
    if (g_nModelDrawPass == MODEL_PASS_OPAQUE && m->byPass == MODEL_PASS_SORTED) {
        if (!bSortFaces || !g_ModelDrawHooks.addSortedTriangle) return false;
        // This subset's copies follow those of the earlier depth-sorted subsets.
        size_t first = 0;
        // sortFaces is one packed array, filled by MakeMeshSortFaces with the same alpha test in
        // the same subset order. With earlier alpha subsets of 10 and 5 faces, this one starts at
        // face 15, byte 1800. The two tests have to stay alike.
        for (size_t i = 0; i < subset; ++i)
            if (subsetMaterial[i] && (subsetMaterial[i]->layer[0].dwFlags & RENDER_MODE_ALPHA))
                first += subsets[i].dwFaceCount;
        const SObjSubset& s = subsets[subset];
        g_dwSortedFaces += s.dwFaceCount;
        IDirect3DTexture8* tex = LayerTexture(*this, subset, 0);
        // 120 bytes are three vertices of 40 each. The size test ends the loop when fewer copies
        // exist than faces, and the hook can end it by returning false.
        for (uint32_t f = 0; f < s.dwFaceCount && (first + f + 1) * 120 <= sortFaces.size(); ++f)
            if (!g_ModelDrawHooks.addSortedTriangle(tex, world, &sortFaces[(first + f) * 120], &l))
                break;
        return false;
    }
    return m->byPass == g_nModelDrawPass;
}

// Colour is built up in a fixed order: file colour, wave opacity, premultiplying for add, white
// for unlit, then the mesh colour; the shadow pass replaces it all with opaque black. An unlit
// layer can therefore still be tinted through afColor of the mesh.
void CObjMesh::SetLayerStates(const SObjLayer* layer) {
    float c[4] = {1, 1, 1, 1};
    if (pFile) std::memcpy(c, pFile->afColor, sizeof c);
    switch (layer->byKind) {
    case LAYER_KIND_SCROLL:
    case LAYER_KIND_FRAMES:
    case LAYER_KIND_STOPPED:
    case 5:
        SetTextureStageStateCached(0, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP);
        SetTextureStageStateCached(0, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP);
        break;
    case LAYER_KIND_WAVE:
        SetTextureStageStateCached(0, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP);
        SetTextureStageStateCached(0, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP);
        c[3] = layer->mtrl.Diffuse.a;
        break;
    case LAYER_KIND_VERTEX_WAVE:
        StageClamp();
        SetConstant(20, 3.1415927f, 360.0f, 6.2831855f, 0.15915494f);
        SetConstant(21, 1.0f, -0.5f, 0.041666668f, -0.0013888889f);
        SetConstant(22, layer->byLastFrame / 256.f, 0.f, layer->fSpeedV,
                    (float)layer->dwInterval * 0.001f);
        break;
    default:
        SetTextureStageStateCached(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        StageClamp();
        break;
    }
    // Scaling the colour by alpha lets an additive layer fade out: at alpha 0 it adds black, which
    // changes nothing.
    if (layer->dwFlags & RENDER_MODE_ADD) c[0] *= c[3], c[1] *= c[3], c[2] *= c[3];
    if (layer->dwFlags & LAYER_FLAG_UNLIT) c[0] = c[1] = c[2] = 1.f;
    for (int i = 0; i < 4; ++i)
        c[i] *= afColor[i];
    if (g_nModelDrawPass == MODEL_PASS_SHADOW) c[0] = c[1] = c[2] = 0.f, c[3] = 1.f;
    SetVertexShaderConstantCached(8, c, 1);
    SetVertexShaderConstantCached(7, afShaderColor, 1);
}

// ---------------------------------------------------------------------------------------------
// Drawing

void CObjMesh::Draw(IDirect3DDevice8* device, const D3DXMATRIX* world) {
    if (!byDrawable || (byHidden && !g_bDrawAllMeshes)) return;
    if (dwBoneCount)
        DrawSkinned(device, world);
    else
        DrawStatic(device, world);
}

void CObjMesh::DrawStatic(IDirect3DDevice8* device, const D3DXMATRIX* world) {
    SetStreamSourceCached(0, pVB, dwStride);
    SetIndicesCached(pIB, 0);
    D3DXMATRIX wvp;
    D3DXMatrixMultiply(&wvp, world, &g_mViewProj);
    SetMatrixConstants(2, &wvp);
    // The negated direction becomes a point 1000 units away, which is carried into model space as
    // a position. The long distance keeps the frame's translation from dominating the normalised
    // result.
    D3DXVECTOR3 sun = SunDirection() * -1000.f;
    if (pFrame) D3DXVec3TransformCoord(&sun, &sun, &pFrame->mInvWorld);
    D3DXVec3Normalize(&sun, &sun);
    const float c20[4] = {sun.x, sun.y, sun.z, 0.f};
    SetVertexShaderConstantCached(20, c20, 1);
    SetMatrixConstants(9, world);
    const SSharedConstants keep;
    for (size_t i = 0; i < subsets.size(); ++i) {
        if (!CheckPass(i, world)) continue;
        const CObjMaterial* m = subsetMaterial[i];
        const SObjLayer& L = m->layer[0];
        IDirect3DTexture8* t0 = LayerTexture(*this, i, 0);
        // A vertex-wave layer takes c20-c22 for its parameters: the sun direction and the map
        // brightness go back there before every other subset.
        if (L.byKind != LAYER_KIND_VERTEX_WAVE) {
            SetVertexShaderConstantCached(20, c20, 1);
            keep.Restore();
        }
        SetLayerStates(&L);
        SetConstant(17, L.mTexture._31, L.mTexture._32, 0, 0);
        bool cloud = false;
        // The chain runs from the strongest condition down: the shadow pass overrides everything,
        // and the lantern overrides the material effects except for MATERIAL_KIND_METAL_ENV and
        // unlit layers, which fall through to the tests below it.
        if (g_nModelDrawPass == MODEL_PASS_SHADOW) {
            SetVertexShaderCached(g_pVertexShader[9]);
        } else if (IsLanternOn() && m->byKind != MATERIAL_KIND_METAL_ENV &&
                   !(L.dwFlags & LAYER_FLAG_UNLIT)) {
            SetVertexShaderCached(g_pVertexShader[4]);
            g_TextureMngr.SetTexture(0, t0);
        } else if (m->byKind == MATERIAL_KIND_METAL_ENV) {
            SetupMetalEnvPass(m, t0, LayerTexture(*this, i, 1), world, false);
        } else if (m->byKind == MATERIAL_KIND_SPHERE_ENV) {
            SetupSphereEnvPass(m, t0, LayerTexture(*this, i, 1), world, false);
        } else if (m->byKind == MATERIAL_KIND_METAL) {
            SetupMetalPass(m, t0, false);
        } else {
            SetVertexShaderCached(g_pVertexShader[3]);
            g_TextureMngr.SetTexture(0, t0);
            if (g_bCloudShadow && !g_bCloudShadowSuppressed &&
                !(m->byFlags & MATERIAL_FLAG_NO_CLOUD)) {
                SetCloudShadowStage();
                cloud = true;
            }
        }
        SetRenderMode(L.dwFlags, true);
        SetAlphaRef(L.dwFlags, pFile ? pFile->afColor[3] : 1.f);
        DrawSubset(device, subsets[i]);
        StageClamp();
        SetTextureStageStateCached(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        BYTE k = m->byKind;
        if (k == 4 || k == 5 || k == 7 || k == 9 || k == 12 || cloud) SetTextureStageModulate();
    }
    keep.Restore(); // what is drawn after the mesh sees the frame's constants
}

// Vertices are blended from bone matrices that already lead to world space, so c2 gets the
// view-projection alone and the sun direction stays in world space, unlike in DrawStatic.
void CObjMesh::DrawSkinned(IDirect3DDevice8* device, const D3DXMATRIX* world) {
    SetStreamSourceCached(0, pVB, dwStride);
    SetIndicesCached(pIB, 0);
    SetConstant(0, 1.0f, 0.f, 0.5f, 765.01f);
    D3DXVECTOR3 sun = -SunDirection();
    const float c20[4] = {sun.x, sun.y, sun.z, 0.f};
    SetVertexShaderConstantCached(20, c20, 1);
    SetMatrixConstants(2, &g_mViewProj);
    SetMatrixConstants(9, world);
    const SSharedConstants keep;
    for (size_t i = 0; i < subsets.size(); ++i) {
        if (!CheckPass(i, world)) continue;
        const SObjSubset& s = subsets[i];
        const CObjMaterial* m = subsetMaterial[i];
        const SObjLayer& L = m->layer[0];
        IDirect3DTexture8* t0 = LayerTexture(*this, i, 0);
        if (L.byKind != LAYER_KIND_VERTEX_WAVE) {
            SetVertexShaderConstantCached(20, c20, 1);
            keep.Restore();
        }
        if (g_nModelDrawPass == MODEL_PASS_SHADOW)
            SetVertexShaderCached(g_pVertexShader[10]);
        else if (IsLanternOn() && m->byKind != MATERIAL_KIND_METAL_ENV &&
                 !(L.dwFlags & LAYER_FLAG_UNLIT))
            SetVertexShaderCached(g_pVertexShader[6]);
        else if (m->byKind == MATERIAL_KIND_METAL_ENV)
            SetupMetalEnvPass(m, t0, LayerTexture(*this, i, 1), world, true);
        else if (m->byKind == MATERIAL_KIND_SPHERE_ENV && g_bSphereEnvEffect)
            SetupSphereEnvPass(m, t0, LayerTexture(*this, i, 1), world, true);
        else if (m->byKind == MATERIAL_KIND_METAL)
            SetupMetalPass(m, t0, true);
        else
            SetVertexShaderCached(g_pVertexShader[5]);
        SetRenderMode(L.dwFlags, true);
        SetAlphaRef(L.dwFlags, 1.0f);
        for (uint32_t j = 0; j < dwPaletteSize; ++j) {
            int b = s.anBone[j];
            // Palette entries of -1 are unused, and an unbound bone has no matrix; their registers
            // keep what they held.
            if (b < 0 || (uint32_t)b >= dwBoneCount || !boneMatrix[b]) continue;
            D3DXMATRIX bm;
            // The offset takes a vertex from the mesh into the bone's space and boneMatrix, the
            // mWorld of the bone's frame, takes it on to the world. The frames must therefore be
            // updated before drawing.
            D3DXMatrixMultiply(&bm, &boneOffset[b], boneMatrix[b]);
            SetMatrixConstants(24 + 3 * j, &bm, 3);
        }
        g_TextureMngr.SetTexture(0, g_nModelDrawPass == MODEL_PASS_SHADOW ? nullptr : t0);
        SetLayerStates(&L);
        SetTextureStageStateCached(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        SetConstant(17, L.mTexture._31, L.mTexture._32, 0, 0);
        DrawSubset(device, s);
        SetTextureStageModulate();
    }
    StageClamp();
    keep.Restore();
}

void CObjFrame::Draw(IDirect3DDevice8* device) {
    SetTransformCached(D3DTS_WORLD, &mWorld);
    for (CObjMesh& m : meshes)
        m.Draw(device, &mWorld);
    for (CObjFrame& c : children)
        c.Draw(device);
}

void CObjFrame::CullMeshes() {
    D3DXVECTOR3 eye, dir;
    float half = 0;
    // eye and dir stay unset when all meshes are drawn; the loop then clears byHidden and skips
    // the test before they are read.
    if (!g_bDrawAllMeshes) CameraView(&eye, &dir, &half);
    for (size_t i = meshes.size(); i-- > 0;) {
        CObjMesh& m = meshes[i];
        m.byHidden = 0;
        if (g_bDrawAllMeshes) continue;
        D3DXVECTOR3 c;
        D3DXVec3TransformCoord(&c, &m.bounds.vCentre, &mWorld);
        ++g_nCullTested;
        if (IsOutOfViewCone(&c, m.bounds.fRadius, &eye, half, &dir, D3DXVec3Length(&dir))) {
            m.byHidden = 1;
            ++g_nCullHidden;
        }
    }
    for (CObjFrame& c : children)
        c.CullMeshes();
}

void CObjFile::CullMeshes() {
    root.CullMeshes();
}

// Draws the whole frame tree for the current pass. With cull 0 the byHidden marks of the last
// culling stay in force, so one culling can serve several passes.
void CObjFile::Draw(IDirect3DDevice8* device, BYTE cull) {
    if (!device) return;
    SetStreamSourceCached(0, nullptr, 0);
    SetIndicesCached(nullptr, 0);
    g_nCullTested = g_nCullHidden = 0;
    if (cull) CullMeshes();
    bool software = g_D3DDeviceMngr.shaderUsage == D3DUSAGE_SOFTWAREPROCESSING;
    if (software) {
        SetRenderStateCached(D3DRS_SOFTWAREVERTEXPROCESSING, TRUE);
        // Drops the cached shader so that the next SetVertexShaderCached reaches the device after
        // the switch of processing mode; the same is needed when switching back.
        ForgetVertexShaderCached();
    }
    root.Draw(device);
    if (software) {
        SetRenderStateCached(D3DRS_SOFTWAREVERTEXPROCESSING, FALSE);
        ForgetVertexShaderCached();
    }
}

// ---------------------------------------------------------------------------------------------
// Depth-sorted face copies

static bool MakeMeshSortFaces(CObjMesh& m) {
    m.sortFaces.clear();
    m.bSortFaces = false;
    // A mesh without buffers is no failure; bSortFaces stays false and CheckPass submits nothing
    // for it.
    if (!m.pVB || !m.pIB) return true;
    BYTE* ib = nullptr;
    BYTE* vb = nullptr;
    if (FAILED(m.pIB->Lock(0, 0, &ib, D3DLOCK_NOSYSLOCK)) || !ib) {
        DebugLogPrintf("LockError\n");
        return false;
    }
    if (FAILED(m.pVB->Lock(0, 0, &vb, D3DLOCK_NOSYSLOCK)) || !vb) {
        DebugLogPrintf("LockError\n");
        m.pIB->Unlock();
        return false;
    }
    // The copies are of 40-byte vertices; a skinned mesh has none.
    if (m.dwStride == X3_STRIDE_STATIC) {
        size_t n = 0;
        for (size_t i = 0; i < m.subsets.size(); ++i)
            if (m.subsetMaterial[i] && (m.subsetMaterial[i]->layer[0].dwFlags & RENDER_MODE_ALPHA))
                n += m.subsets[i].dwFaceCount;
        m.sortFaces.resize(n * 120);
        BYTE* out = m.sortFaces.data();
        for (size_t i = 0; i < m.subsets.size(); ++i) {
            if (!m.subsetMaterial[i] ||
                !(m.subsetMaterial[i]->layer[0].dwFlags & RENDER_MODE_ALPHA))
                continue;
            const SObjSubset& s = m.subsets[i];
            for (uint32_t f = 0; f < s.dwFaceCount; ++f)
                for (int k = 0; k < 3; ++k) {
                    uint16_t ix;
                    // Indices are relative to the whole vertex buffer and ReadMesh has checked
                    // them against the vertex count, so they are not tested here.
                    std::memcpy(&ix, ib + ((size_t)(s.dwFaceStart + f) * 3 + k) * 2, 2);
                    std::memcpy(out, vb + (size_t)ix * 40, 40);
                    out += 40;
                }
        }
    }
    m.bSortFaces = true;
    m.pVB->Unlock();
    m.pIB->Unlock();
    return true;
}

bool MakeSortFaces(CObjFrame* root) {
    for (CObjFrame& c : root->children)
        if (!MakeSortFaces(&c)) return false;
    for (CObjMesh& m : root->meshes)
        if (!MakeMeshSortFaces(m)) return false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Texture animation

void UpdateLayerUV(SObjLayer* l, float ms) {
    float& u = l->mTexture._31;
    float& v = l->mTexture._32;
    switch (l->byKind) {
    case LAYER_KIND_SCROLL: {
        // Only whole milliseconds are counted: 16.7 adds 16. With dwTime at 500 and a speed of
        // 0.03, t is 50 and u is the fraction of 1.5, 0.5.
        l->dwTime += (DWORD)ms;
        float t = (float)l->dwTime * 0.1f;
        u = Frac(t * l->fSpeedU);
        v = Frac(t * l->fSpeedV);
        break;
    }
    case LAYER_KIND_FRAMES: {
        // Columns and rows of a damaged file beyond any sheet count as none.
        auto count = [](float f) { return f >= 1.f && f < 65536.f ? (int)f : 0; };
        int C = count(l->fSpeedU), R = count(l->fSpeedV);
        if (!l->dwInterval || C <= 0 || R <= 0) break;
        if (!(u >= 0.f && u <= 1.f)) u = 0.f;
        if (!(v >= 0.f && v <= 1.f)) v = 0.f;
        DWORD step = (DWORD)ms;
        // dwTime counts down to the next picture here, whereas the scroll and wave kinds count it
        // up. The remainder of a step is dropped, so a call advances one picture at most.
        if (l->dwTime > step) {
            l->dwTime -= step;
            break;
        }
        l->dwTime = l->dwInterval;
        u += 1.f / (float)C;
        // The tolerance absorbs the rounding of repeated additions. On a sheet of 4 by 2, u goes
        // from 0.75 to 1, wraps to 0, and v moves on by 0.5.
        if (u >= 1.f - 1e-4f) {
            u = 0.f;
            v += 1.f / (float)R;
        }
        // Turns the offset back into a picture number: with 4 columns, u = 0.25 and v = 0.5 give 1
        // + 1 times 4 = 5.
        int frame = (int)(u * (float)C + 1e-4f) + (int)(v * (float)R + 1e-4f) * C;
        if (frame > l->byLastFrame) {
            int n = l->byLastFrame;
            // Past the last picture a looping layer jumps to byLoopFrame; any other stays on the
            // last one and becomes LAYER_KIND_STOPPED, which this switch no longer advances.
            if (l->dwFlags & LAYER_FLAG_LOOP)
                n = l->byLoopFrame;
            else
                l->byKind = LAYER_KIND_STOPPED;
            u = (float)(n % C) / (float)C;
            v = (float)(n / C) / (float)R;
        }
        break;
    }
    case LAYER_KIND_WAVE: {
        l->dwTime += (DWORD)ms;
        float t = (float)l->dwTime * 0.1f;
        u = Frac(t * l->fSpeedU);
        // d runs from 0 to 1 through one wave, shifted by fPhase, while s rises from 0 to 1 and
        // falls back. An interval of 64 makes the greatest shift of v 0.25.
        float d = Frac(Frac(t * l->fSpeedV) + l->fPhase);
        float s = std::sin(D3DX_PI * d);
        v = s * (float)l->dwInterval / 256.f;
        // The second half fades faster: there a equals 1.5 s - 0.5, so s = 0.5 gives 0.25 and
        // anything below a third is clamped to 0.
        float a = d <= 0.5f ? s : s - (1.f - s) * 0.5f;
        l->mtrl.Diffuse.a = a < 0.f ? 0.f : a;
        break;
    }
    default:
        break;
    }
}

// Each call advances both layers of each material, so it belongs once in a time step, not once per
// draw pass.
void CObjFrame::UpdateUVAnim(float ms) {
    for (CObjMaterial& m : materials) {
        UpdateLayerUV(&m.layer[0], ms);
        UpdateLayerUV(&m.layer[1], ms);
    }
    for (CObjFrame& c : children)
        c.UpdateUVAnim(ms);
}
