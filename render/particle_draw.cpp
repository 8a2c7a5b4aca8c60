// Particle orientation (the world matrix of each step) and drawing.
#include "core/game_state.h"
#include "core/globals.h"
#include "field/camera.h"
#include "field/lights.h"
#include "field/scene_color.h"
#include "render/device_mngr.h"
#include "render/device_objects.h"
#include "render/effect_shapes.h"
#include "render/effect_work.h"
#include "render/obj_file.h"
#include "render/particle_trail.h"
#include "render/pending.h"
#include "render/render_mode.h"
#include "render/state_cache.h"
#include "render/texture_cache.h"
#include "render/vec_math.h"
#include "render/x3_format.h"
#include "ui/capture.h"
#include "script/pending.h"
#include <cmath>
#include <cstring>
#include <vector>

static constexpr float DEG = 0.017453292f;

static void YprDeg(D3DXMATRIX* m, const float* deg) {
    D3DXMatrixRotationYawPitchRoll(m, deg[0] * DEG, deg[1] * DEG, deg[2] * DEG);
}

// Takes the first matching orientation branch, so the order of the tests sets the priority when
// several behaviour bits are set. The resulting world and worldPos are what UpdateTrail,
// UpdateScreenUV and DrawMesh read, so this has to run before them in a step. Without an emitter
// or a work the previous matrix stays. ms matters here just for the ribbon flag.
void CParticleOne::MakeWorldMatrix(float ms) {
    const SEffectEmitter* e = emitter;
    if (!e || !work) return;
    const CBattleEffect* w = work;
    bool worldSpace = (flags & PARTICLE_WORLD) != 0;
    D3DXVECTOR3 p;
    D3DXMATRIX orb;
    D3DXMatrixRotationYawPitchRoll(&orb, orbit.x * DEG, orbit.y * DEG, orbit.z * DEG);
    // Motion 6 takes the parent's position as it is, ignoring pos and orbit; motion 3 adds the
    // orbited offset to the parent's position.
    if (e->motion == 6 && parent) {
        p = parent->pos;
    } else {
        D3DXVec3TransformCoord(&p, &pos, &orb);
        if (e->motion == 3 && parent) p += parent->pos;
    }
    D3DXMATRIX baseRot, m;
    YprDeg(&baseRot, e->baseRot);
    D3DXVECTOR3 wp;
    D3DXVECTOR3 size(w->scale.x * scale.x, w->scale.y * scale.y, w->scale.z * scale.z);
    auto workPos = [&]() {
        D3DXVECTOR3 out;
        if (worldSpace) {
            D3DXVec3TransformCoord(&out, &p, &base);
        } else {
            D3DXMATRIX rs;
            // With row vectors this rotates first and scales afterwards, while the last branch
            // below scales first. Unequal scales tell them apart: (1, 0, 0) turned by 90 degrees
            // of yaw and scaled by (2, 1, 1) gives (0, 0, -1) here but (0, 0, -2) there.
            // TransformNormal ignores translation, so curPos is added by hand.
            D3DXMatrixMultiply(&rs, &w->mRot, &w->mScale);
            D3DXVec3TransformNormal(&out, &p, &rs);
            out += w->curPos;
        }
        return out;
    };
    SEffectCamera cam;
    GetEffectCamera(&cam);
    if (e->behave & 0x10) {
        wp = workPos();
        if (e->behave2 & 0x0010) {
            D3DXVECTOR3 d = wp - prevWorldPos;
            D3DXVECTOR3 r(0, GetVecAngle(&d) + 180.f, 0);
            ::MakeWorldMatrix(&m, &wp, &size, &r);
        } else {
            MakeBillboardMatrix(&m, &wp, &size, &rot);
        }
        // Being the left factor, baseRot acts on the shape's own corners before the orientation
        // does; the other branches that use it do the same.
        D3DXMatrixMultiply(&m, &baseRot, &m);
    } else if (e->behave & 0x1000) {
        wp = workPos();
        const D3DXVECTOR3 zero(0, 0, 0), one(1, 1, 1);
        MakeBillboardMatrix(&m, &wp, &one, &zero);
        MakeTiltedMatrix(&m, &wp, &size, &rot);
        D3DXMatrixMultiply(&m, &baseRot, &m);
    } else if (e->behave & 0x8000) {
        wp = D3DXVECTOR3(p.x * w->scale.x, p.y * w->scale.y, p.z * w->scale.z) + w->curPos;
        // The result is the angle of (dir.x, dir.y) from the x axis, in degrees: (1, 1) gives 90 -
        // 45 = 45 and (1, -1) gives 45 - 90 = -45. A zero dir.y would divide by zero and keeps
        // angle 0. The matrix holds this rotation alone, with no size or translation; the position
        // goes to worldPos only.
        float a = 0;
        if (cam.dir.y != 0) {
            float t = std::atan(cam.dir.x / cam.dir.y) / DEG;
            a = cam.dir.y < 0 ? -t - 90.f : 90.f - t;
        }
        D3DXMatrixRotationZ(&m, a * DEG);
    } else if (e->behave2 & 0x0010) {
        wp = workPos();
        D3DXVECTOR3 d = wp - prevWorldPos;
        MakeDirectionMatrix(&m, &wp, &size, &rot, &d);
        D3DXMatrixMultiply(&m, &baseRot, &m);
    } else if (e->behave & 0x10000) {
        // The particle hangs 5 units from the eye along the view direction, whatever its own
        // position. It takes the particle's scale without the effect's, and DrawMesh switches to
        // the default projection for the same bit.
        wp = cam.eye + cam.dir * 5.f;
        MakeBillboardMatrix(&m, &wp, &scale, &rot);
        D3DXMatrixMultiply(&m, &baseRot, &m);
    } else {
        // A ribbon gets no rotation here because DrawMesh hands rot.x and rot.z to DrawRibbon.
        // Kind 18 gets unit scale, and loses mScale below, because DrawMesh adds its size to the
        // ring's measurements instead.
        D3DXVECTOR3 r = e->kind == EMITTER_KIND_RIBBON ? D3DXVECTOR3(0, 0, 0) : rot;
        D3DXVECTOR3 s = e->kind == 18 ? D3DXVECTOR3(1, 1, 1) : scale;
        D3DXMATRIX local, wm;
        ::MakeWorldMatrix(&local, &p, &s, &r);
        if (worldSpace) {
            wm = w->mScale;
        } else {
            D3DXMatrixMultiply(&wm, &w->mScale, &w->mRot);
            if (e->kind == 18) wm = w->mRot;
            D3DXMatrixMultiply(&wm, &wm, &w->mTrans);
        }
        D3DXMatrixMultiply(&m, &baseRot, &local);
        D3DXMatrixMultiply(&m, &m, &wm);
        wp = D3DXVECTOR3(m._41, m._42, m._43);
    }
    if (e->behave & 0x08) {
        // Only the matrix is shifted back along the view direction. wp keeps the true position, so
        // lighting and the touch test are not affected by the shift.
        m._41 -= cam.dir.x * 0.35f, m._42 -= cam.dir.y * 0.35f, m._43 -= cam.dir.z * 0.35f;
    }
    if (e->kind == EMITTER_KIND_RIBBON) {
        // Tells whether time passed in this step; DrawMesh clears the flag again once it has
        // handled the ribbon.
        if (ms != 0)
            flags |= PARTICLE_MOVED;
        else
            flags &= ~PARTICLE_MOVED;
    }
    worldPos = wp;
    world = m;
    // Must follow the store to worldPos, which the touch test reads.
    if ((e->behave & 0x20000) && g_pPlayerActor) TouchPartyMembers();
}

// Compares squared distances, so no root is needed, and a member exactly on the radius counts as
// touched. The radius follows scale.x alone. The caller has already checked g_pPlayerActor, and
// the effect is put again on each call while the member stays within reach.
void CParticleOne::TouchPartyMembers() {
    const float r = emitter->touchRadius * scale.x;
    const int n = GetBattlePartyCount();
    for (int i = 0; i < n && i < 8; ++i) {
        const SActorRecord& a = g_pPlayerActor[i];
        const float dx = a.vPos[0] - worldPos.x, dy = a.vPos[1] - worldPos.y,
                    dz = a.vPos[2] - worldPos.z;
        if (dx * dx + dy * dy + dz * dz <= r * r)
            PutZoneMemberEffect(i, work->zoneId, work->zoneValue);
    }
}

// The lantern's strength: its radius in the game-state block.
static float LanternStrength() {
    SLanternState s;
    // Copying the bytes avoids reading a float through a pointer into a byte block, which may be
    // neither aligned nor typed for it.
    std::memcpy(&s, g_GameState.abyLantern, sizeof s);
    return s.fRadius;
}

// Behaviour 0x200: every material of the model takes the emitter's draw flags, texture
// animation mode and the particle's texture offsets; a material without a texture borrows the
// effect's for this draw (the borrowed slots are listed so the caller gives them back).
void CParticleOne::TakeEmitterMaterials(CObjFrame* f, std::vector<IDirect3DTexture8**>* lent) {
    IDirect3DTexture8* tex = GetEffectTexture(work->data, emitter->texIndex);
    for (size_t i = 0; i < f->materials.size(); ++i) {
        SObjLayer& l = f->materials[i].layer[0];
        l.dwFlags = emitter->drawFlags;
        l.byKind = uint8_t(emitter->texAnim);
        // For two-dimensional coordinates the third row of a Direct3D texture matrix holds the
        // translation. These offsets, the flags and the mode stay in the model after the draw;
        // only lent texture slots are given back.
        l.mTexture._31 = texU, l.mTexture._32 = texV;
        if (i < f->textures.size() && !f->textures[i].apLayer[0] && tex) {
            f->textures[i].apLayer[0] = tex;
            // The list holds addresses inside the textures vectors, so those vectors must not be
            // resized until DrawMesh has cleared the slots.
            lent->push_back(&f->textures[i].apLayer[0]);
        }
    }
    for (CObjFrame& c : f->children)
        TakeEmitterMaterials(&c, lent);
}

// Byte 0 is alpha and lands on top: {FF, 80, 40, 20} becomes 0xFF804020.
static uint32_t Argb(const uint8_t c[4]) {
    return uint32_t(c[0]) << 24 | uint32_t(c[1]) << 16 | uint32_t(c[2]) << 8 | c[3];
}

void CParticleOne::UpdateTrail(float ms) {
    const SEffectEmitter* e = emitter;
    // A step without elapsed time adds no point, so a pause does not pile up points on one spot.
    // Age 0 is let through so that the trail has a starting point.
    if (!trail || !e || !(e->behave & 0x40) || !(ms != 0 || age == 0)) return;
    // The trail's two edges are the ends of a unit segment on the particle's local x axis, so its
    // width and tilt follow the world matrix.
    D3DXVECTOR3 l(-0.5f, 0, 0), r(0.5f, 0, 0), wl, wr;
    D3DXVec3TransformCoord(&wl, &l, &world);
    D3DXVec3TransformCoord(&wr, &r, &world);
    trail->AddPoint(GetEffectTextureSlot(work->data, e->texIndex), &wl, &wr, e->uv[0], e->uv[3],
                    e->uv[2], e->uv[3], Argb(color1), e->trailLife);
    if (work->flags & EFFECT_FLAG_HIDDEN) trail->state |= 1;
}

static bool IsScreenMaterial(const CObjMaterial* m) {
    return m && std::strcmp(m->layer[0].szTexture, "screen.bmp") == 0;
}

// Each static mesh subset with a "screen.bmp" material gets texture coordinates from its
// vertices' screen positions, as they fall in the capture texture.
static void ProjectScreenUV(CObjFrame* f, float capW, float capH) {
    for (CObjMesh& m : f->meshes) {
        // The cast below is valid for this vertex layout and stride alone, so meshes in another
        // format are left as they are.
        if (!m.pVB || m.dwFVF != X3_FVF_STATIC || m.dwStride != X3_STRIDE_STATIC) continue;
        BYTE* vb = nullptr;
        bool locked = false;
        for (size_t i = 0; i < m.subsets.size(); ++i) {
            if (i >= m.subsetMaterial.size() || !IsScreenMaterial(m.subsetMaterial[i])) continue;
            // The buffer is locked at the first matching subset and then shared by the later ones.
            // A failed lock leaves locked false, so no Unlock follows.
            if (!locked && FAILED(m.pVB->Lock(0, 0, &vb, 0))) break;
            locked = true;
            const SObjSubset& s = m.subsets[i];
            // The sum is taken in 64 bits so that a large start plus count cannot wrap; the loop
            // also stops at the mesh's own vertex count.
            const uint64_t end = uint64_t(s.dwVertexStart) + s.dwVertexCount;
            for (uint64_t k = s.dwVertexStart; k < end && k < m.dwVertexCount; ++k) {
                SX3StaticVertex* v = reinterpret_cast<SX3StaticVertex*>(vb + k * X3_STRIDE_STATIC);
                D3DXVECTOR3 sp;
                D3DXVec3Project(&sp, &v->pos, &g_Viewport, &g_mDefaultProjection, &g_mView,
                                &f->mWorld);
                // Pixels divided by the capture size give texture coordinates: x = 320 in a
                // capture 640 wide gives u = 0.5.
                v->u = sp.x / capW;
                v->v = sp.y / capH;
            }
        }
        if (locked) m.pVB->Unlock();
    }
    for (CObjFrame& c : f->children)
        ProjectScreenUV(&c, capW, capH);
}

void CParticleOne::UpdateScreenUV() {
    const SEffectEmitter* e = emitter;
    if (!e || !work || !(e->behave & 0x40000)) return;
    CObjFile* model = GetEffectModel(work->data, EmitterIndex());
    // Both sizes are divisors in ProjectScreenUV, so an empty capture stops here.
    if (!model || g_CaptureWork.nWidth <= 0 || g_CaptureWork.nHeight <= 0) return;
    // The projection reads each frame's mWorld, so the frames have to be placed by the particle's
    // matrix first.
    model->UpdateFrames(&world, 0);
    ProjectScreenUV(&model->root, float(g_CaptureWork.nWidth), float(g_CaptureWork.nHeight));
}

// The capture texture lent to the "screen.bmp" materials of a model for one draw.
static void LendCaptureTexture(CObjFrame* f, std::vector<IDirect3DTexture8**>* lent) {
    for (size_t i = 0; i < f->materials.size() && i < f->textures.size(); ++i)
        if (IsScreenMaterial(&f->materials[i]) && !f->textures[i].apLayer[0]) {
            // Only an empty slot is filled, because DrawMesh gives a slot back by setting it to
            // null.
            f->textures[i].apLayer[0] = g_CaptureWork.pTexture;
            lent->push_back(&f->textures[i].apLayer[0]);
        }
    for (CObjFrame& c : f->children)
        LendCaptureTexture(&c, lent);
}

static uint32_t Pack(float a, float r, float g, float b) {
    // The test is written as !(v > 0) so that NaN becomes 0 along with negatives; converting
    // either to unsigned directly is undefined. Fractions are cut off: Pack(300, 127.9, -5, 64)
    // gives 0xFF7F0040.
    auto c = [](float v) { return !(v > 0) ? 0u : v > 255 ? 255u : uint32_t(v); };
    return c(a) << 24 | c(r) << 16 | c(g) << 8 | c(b);
}

// Quads drawn at once while the works are queued are collected, in draw order, into one
// triangle list per run of the same texture and draw flags: corners moved into the world,
// colour and texture offset baked into the vertices, drawn with the identity world and a white
// shader colour.
namespace {
// The texture and flags describe the vertices already collected, so they may change only after a
// flush. The texture is a bare pointer and has to stay alive until then.
struct SQuadBatch {
    bool on = false;
    IDirect3DTexture8* tex = nullptr;
    DWORD flags = 0;
    std::vector<SQuadVertex7> v;
} s_Batch;

// k is in the order red, green, blue, alpha, while the packed colour has alpha on top, hence the
// shifts 16, 8, 0 and 24. A channel of 200 times 1.5 is capped at 255 instead of spilling into its
// neighbour. Factors must not be negative.
uint32_t ScaleColor(uint32_t c, const float k[4]) {
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i) {
        const int shift = i == 3 ? 24 : 16 - 8 * i;
        float f = float(c >> shift & 0xFF) * k[i];
        out |= uint32_t(f > 255.f ? 255.f : f) << shift;
    }
    return out;
}
} // namespace

void BeginParticleBatch() {
    s_Batch.on = true;
}

// Does nothing on an empty batch, so it can be called ahead of any other drawing. It leaves
// batching switched on, and the next quad starts a new run.
void FlushParticleBatch() {
    if (s_Batch.v.empty()) return;
    SetRenderMode(s_Batch.flags, true);
    SetRenderStateCached(D3DRS_ALPHAREF, 8);
    g_TextureMngr.SetTexture(0, s_Batch.tex);
    SetChrShaderConstants(&g_mIdentity, s_Batch.flags | 0x1000u, true);
    SetTextureStageStateCached(0, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP);
    SetTextureStageStateCached(0, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP);
    const float zero[4] = {0, 0, 0, 0};
    // The texture offset is already in the vertices; a value left in this constant by a direct
    // draw would shift them again.
    SetVertexShaderConstantCached(17, zero, 1);
    g_RenderStats[RENDER_STAT_DRAW_CALLS]++;
    g_RenderStats[RENDER_STAT_PRIMITIVES] += uint32_t(s_Batch.v.size() / 3);
    g_pD3DDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(s_Batch.v.size() / 3), s_Batch.v.data(),
                                  sizeof(SQuadVertex7));
    // DrawPrimitiveUP is done with the caller's memory when it returns, so the vertices can be
    // dropped at once.
    s_Batch.v.clear();
}

void EndParticleBatch() {
    FlushParticleBatch();
    s_Batch.on = false;
}

// Adds the emitter's quad (the corners of DrawQuad2DDepth) with the colour the shader would
// give it: the light times the map brightness (times the scene alpha with draw flag 0x0004).
void CParticleOne::BatchQuad(IDirect3DTexture8* tex, const float light[4], bool unlit,
                             uint32_t colA, uint32_t colB) {
    const SEffectEmitter* e = emitter;
    // One draw call has one texture and one set of flags, so a change of either sends out the
    // collected quads first. That also keeps the draw order.
    if (s_Batch.tex != tex || s_Batch.flags != e->drawFlags) {
        FlushParticleBatch();
        s_Batch.tex = tex, s_Batch.flags = e->drawFlags;
    }
    float k[4] = {1, 1, 1, 1};
    if (!unlit) {
        // Cuts the light to whole steps of 1/255, as DrawMesh does when it fills g_SceneColor for
        // a direct draw.
        for (int i = 0; i < 4; ++i)
            k[i] = float(int(light[i])) / 255.f;
        const float b = GetMapBrightness() * ((e->drawFlags & 0x0004) ? k[3] : 1.f);
        k[0] *= b, k[1] *= b, k[2] *= b;
    }
    const uint32_t c = ScaleColor(colA, k);
    const float* q = e->p;
    // The first two corners share y and z from q[1] and q[2], the last two from q[4] and q[5], so
    // the quad can lean in depth.
    const D3DXVECTOR3 corner[4] = {
        {q[0], q[1], q[2]}, {q[3], q[1], q[2]}, {q[0], q[4], q[5]}, {q[3], q[4], q[5]}};
    const float u0 = e->uv[0] + texU, v0 = e->uv[1] + texV, u1 = e->uv[2] + texU,
                v1 = e->uv[3] + texV;
    const float uv[4][2] = {{u0, v0}, {u1, v0}, {u0, v1}, {u1, v1}};
    SQuadVertex7 v[4];
    for (int i = 0; i < 4; ++i) {
        D3DXVECTOR3 w;
        D3DXVec3TransformCoord(&w, &corner[i], &world);
        v[i] = {w.x, w.y, w.z, c, colB, uv[i][0], uv[i][1]};
    }
    const int order[6] = {0, 1, 2, 2, 1, 3}; // the strip's two triangles
    for (int i : order)
        s_Batch.v.push_back(v[i]);
}

// Model particles are drawn through their frames and return early; other kinds either join the
// batch or set up the shader and draw their shape at once. Several globals are changed for the
// length of a draw and put back, so a new early return must not skip a restore.
void CParticleOne::DrawMesh() {
    const SEffectEmitter* e = emitter;
    if (!(flags & PARTICLE_ALIVE) || !work || !work->data || !e || (e->drawFlags & 0x0001)) return;
    if (!g_pD3DDevice) return;
    const CBattleEffect* w = work;
    const SEffectData* d = w->data;
    float R = float(color1[1]) * w->color0[0], G = float(color1[2]) * w->color0[1],
          B = float(color1[3]) * w->color0[2], A = float(color1[0]) * w->color0[3];
    SEffectCamera cam;
    GetEffectCamera(&cam);
    if (e->behave & 0x100000) {
        D3DXVECTOR3 z(0, 0, -1), v;
        D3DXVec3TransformNormal(&v, &z, &w->mRot);
        // Fades by the angle between the effect's turned -z axis and the view. With fadeThreshold
        // 0, h is 0.5: a dot product of -1 gives f = 1, -0.2 gives 1 - 0.4 / 0.5 = 0.2, times 4 =
        // 0.8, and 0 or more gives 0. The factor 4 makes the fade steep, so full strength is
        // reached from -0.25 down. A threshold of 1 makes h zero, which skips the division and
        // hides the particle.
        float h = 1 - (e->fadeThreshold + 1) * 0.5f;
        float f = 0;
        if (h > 0) f = std::fmax(0.f, 1 - (1 - (1 - D3DXVec3Dot(&v, &cam.dir)) * 0.5f) / h);
        f = std::fmin(4 * f, 1.f);
        if (e->drawFlags & 0x0004)
            R *= f, G *= f, B *= f;
        else
            A *= f;
    }
    uint32_t colA = Pack(A, R, G, B), colB = Argb(color2);
    if ((e->drawFlags & 0x0002) && (colA >> 24) == 0) return;
    CObjFile* model = GetEffectModel(d, EmitterIndex());
    const bool screen = (e->behave & 0x10000) || (d->flags & EFFDATA_SCREEN);
    if (e->kind == EMITTER_KIND_MODEL) {
        if (!model) return;
        // Quads collected earlier have to reach the device before this model, or the draw order
        // would change.
        FlushParticleBatch();
        std::vector<IDirect3DTexture8**> lent;
        // Capture slots are filled first. TakeEmitterMaterials then finds them occupied and leaves
        // the capture texture in place.
        if ((e->behave & 0x40000) && g_CaptureWork.pTexture)
            LendCaptureTexture(&model->root, &lent);
        if (e->behave & 0x200) TakeEmitterMaterials(&model->root, &lent);
        const float one[4] = {1, 1, 1, 1};
        SetVertexShaderConstantCached(22, one, 1);
        model->UpdateFrames(&world, totalAge * 0.03f);
        // Drawing reads the view-projection from a global, so it is saved here and restored after
        // the passes, as are the pass number and the draw-all switch.
        const D3DXMATRIX vp = g_mViewProj;
        if (screen) D3DXMatrixMultiply(&g_mViewProj, &g_mView, &g_mDefaultProjection);
        BYTE all = g_bDrawAllMeshes;
        if (d->cullRadius == 255) g_bDrawAllMeshes = 1;
        float sc[4] = {1, 1, 1, 1};
        if (!(d->flags & EFFDATA_UNLIT)) {
            GetSceneColor(sc);
            float k = GetMapBrightness();
            sc[0] *= k, sc[1] *= k, sc[2] *= k;
        }
        model->root.SetColor(float(colA >> 16 & 0xFF) / 255.f * sc[0],
                             float(colA >> 8 & 0xFF) / 255.f * sc[1],
                             float(colA & 0xFF) / 255.f * sc[2], float(colA >> 24) / 255.f * sc[3]);
        int pass = g_nModelDrawPass;
        for (int i = 0; i < 3; ++i)
            g_nModelDrawPass = i, model->Draw(g_pD3DDevice, 1);
        g_nModelDrawPass = pass;
        g_bDrawAllMeshes = all;
        g_mViewProj = vp;
        // The slots were null when lent, so null restores them. Without this the model would keep
        // a texture it does not own, and the next draw would not see an empty slot.
        for (IDirect3DTexture8** slot : lent)
            *slot = nullptr;
        return;
    }
    // The light at the particle (map lights, then the lantern) times the scene colour becomes
    // the scene colour of the shader set-up.
    float light[4] = {255, 255, 255, 255};
    const bool unlit = (d->flags & EFFDATA_UNLIT) != 0;
    if (!(e->drawFlags & 0x0004) && !unlit) {
        DWORD c1 = 0xFFFFFFFFu, c2 = 0xFFFFFFFFu;
        GetLightColorAt(worldPos.x, worldPos.y, worldPos.z, &c1, &c2);
        light[0] = float(c1 >> 16 & 0xFF), light[1] = float(c1 >> 8 & 0xFF);
        light[2] = float(c1 & 0xFF);
    }
    if (IsLanternOn()) {
        D3DXVECTOR3 t;
        g_Camera.GetTarget(&t);
        t.y += 1.f;
        const D3DXVECTOR3 v = worldPos - t;
        const float len = D3DXVec3Length(&v);
        // At zero distance the inverse would divide by zero, so no lantern light is added there.
        if (len > 0) {
            const float k = 1.f / len;
            // Falls off with the square of the distance: strength 1 at distance 2 adds floor(0.25
            // * 255) = 63 to red, green and blue, each capped at 255.
            const float add = std::floor(k * k * LanternStrength() * 255.f);
            for (int i = 0; i < 3; ++i)
                light[i] = std::fmin(light[i] + add, 255.f);
        }
    }
    float savedScene[4];
    std::memcpy(savedScene, g_SceneColor, sizeof savedScene);
    // With draw flag 0x0004 the scene's alpha dims the colour channels in place of the scene's own
    // colour.
    for (int i = 0; i < 3; ++i)
        light[i] *= (e->drawFlags & 0x0004) ? savedScene[3] : savedScene[i];
    light[3] *= savedScene[3];
    const bool quad = e->kind == 0 || e->kind > 18;
    // Quads with flag 0x2000 use a render target as texture and screen quads need another
    // projection, so both are drawn directly.
    if (s_Batch.on && quad && !(e->drawFlags & 0x2000) && !screen) {
        BatchQuad(GetEffectTexture(d, e->texIndex), light, unlit, colA, colB);
        return;
    }
    // Must come before the state set-up below, because a flush sets render states, texture and
    // shader constants of its own.
    FlushParticleBatch();
    SetRenderMode(e->drawFlags, true);
    SetRenderStateCached(D3DRS_ALPHAREF, 8);
    IDirect3DTexture8* tex;
    if (e->drawFlags & 0x2000) {
        tex = g_pRenderTargetTexture[2];
        if (!tex) return;
    } else {
        tex = GetEffectTexture(d, e->texIndex);
    }
    g_TextureMngr.SetTexture(0, tex);
    D3DXMATRIX vp = g_mViewProj;
    if (screen) D3DXMatrixMultiply(&g_mViewProj, &g_mView, &g_mDefaultProjection);
    for (int i = 0; i < 4; ++i)
        g_SceneColor[i] = float(int(light[i])) / 255.f;
    // The light and projection travel through the globals g_SceneColor and g_mViewProj, which are
    // put back right after this call. A ribbon takes the identity matrix because its end points
    // are already world positions.
    SetChrShaderConstants(e->kind == EMITTER_KIND_RIBBON ? &g_mIdentity : &world,
                          e->drawFlags | (unlit ? 0x1000u : 0u), !unlit);
    if (screen) g_mViewProj = vp;
    std::memcpy(g_SceneColor, savedScene, sizeof savedScene);
    SetTextureStageStateCached(0, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP);
    SetTextureStageStateCached(0, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP);
    // Here the shader adds the texture offset, so the coordinates below stay unshifted, unlike
    // those in BatchQuad.
    const float c17[4] = {texU, texV, 0, 0};
    SetVertexShaderConstantCached(17, c17, 1);
    const float* q = e->p;
    float u0 = e->uv[0], v0 = e->uv[1], u1 = e->uv[2], v1 = e->uv[3];
    switch (e->kind) {
    case 1:
        DrawRingBand(nullptr, colA, colA, 0, 0, u0, v0, u1, v1, q[0], q[1], q[3], q[4]);
        break;
    case 2:
        DrawTriangle2D(0, 0, 0, -1, 1, 0, 1, 1, 0, (u0 + u1) / 2, v1, u0, v0, u1, v0, colA, colB);
        break;
    case 3:
        DrawSphere(colA, colB, u0, v0, u1, v1);
        break;
    case 4:
        DrawStackedBody(q[1], q[4], colA, colB, u0, v0, u1, v1);
        break;
    case 5:
        DrawSpindle(colA, 0, u0, v0, u1, v1);
        break;
    case 6:
        DrawHalfCylinder(colA, 0, u0, v0, u1, v1, q[0]);
        break;
    case 7:
        DrawCrossedQuads(q[0], q[1], q[3], q[4], q[2], u0, v0, u1, v1, colA, colB);
        break;
    case 8:
        DrawSpiral(colA, colB, u0, v0, u1, v1, q[2], q[1], q[4], q[0], q[3]);
        break;
    case 9:
        DrawFlatRing(q[0], q[3], u0, v0, u1, v1, colA, colB);
        break;
    case 11:
        DrawBoxSleeve(q[0], q[1], q[2], q[3], q[4], q[5], u0, v0, u1, v1, colA, colB);
        break;
    case 12:
        DrawFlatFrame(q[0], q[1], q[2], q[3], q[4], q[5], u0, v0, u1, v1, colA, colB);
        break;
    case 13:
        DrawGlowHexagon(colA, 0);
        break;
    case 14:
        DrawQuad2D(0, 0, float(g_nScreenWidth), float(g_nScreenHeight), u0, v0, u1, v1, colA, colB);
        break;
    case 15:
        // A ribbon spans from the parent to this particle, so nothing is drawn once the parent is
        // dead.
        if (parent && (parent->flags & PARTICLE_ALIVE) && parent->emitter) {
            float sx = scale.x, sy = scale.y;
            // The x extents and the y extents each make a ribbon of their own; with both set, the
            // two cross. The mask on the age keeps the integer from being negative.
            if (q[0] != 0 || q[3] != 0) {
                D3DXVECTOR3 a(-q[0] * sx, 0, 0), b(q[3] * sx, 0, 0);
                DrawRibbon(&parent->worldPos, &worldPos, &a, &b, u0, v0, u1, v1, colA, colB, rot.x,
                           rot.z, q[2], int32_t(EffectToInt(age) & 0x7FFFFFFF), randomByte,
                           q[2] != 0);
            }
            if (q[1] != 0 || q[4] != 0) {
                D3DXVECTOR3 a(0, -q[1] * sy, 0), b(0, q[4] * sy, 0);
                DrawRibbon(&parent->worldPos, &worldPos, &a, &b, u0, v0, u1, v1, colA, colB, rot.x,
                           rot.z, q[2], int32_t(EffectToInt(age) & 0x7FFFFFFF), randomByte,
                           q[2] != 0);
            }
        }
        // Cleared even when no ribbon was drawn, so the flag always refers to the time since the
        // last draw.
        flags &= ~PARTICLE_MOVED;
        break;
    case 16:
        DrawTaperedBody(q[1], q[4], q[2], q[5], colA, colB, u0, v0, u1, v1, e->drawFlags);
        break;
    case 17:
        DrawOctahedron(q[0], q[1], q[2], q[3], q[4], q[5], u0, v0, u1, v1, colA, colB);
        break;
    case 18: {
        // Both radii grow by k; the ring takes diameters.
        const float k = w->scale.x * scale.x;
        // The size is added, not multiplied, so the band keeps its width: 1 and 2 with k = 0.5
        // become 2 and 3.
        DrawFlatRing(q[0] + 2.f * k, q[3] + 2.f * k, u0, v0, u1, v1, colA, colB);
        break;
    }
    default:
        // Uses the same corners as BatchQuad, so a quad has the same shape whether it is batched
        // or drawn here.
        DrawQuad2DDepth(q[0], q[1], q[2], q[3], q[4], q[5], u0, v0, u1, v1, colA, colB);
        break;
    }
}
