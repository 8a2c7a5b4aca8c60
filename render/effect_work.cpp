/*
 * Manages a fixed pool of running effects from start to drawing. PutEffect ties an effect to
 * battle units, PutEffectAt to a scene anchor or a plain position; both claim a free work through
 * BeginWork, place it and emit a first particle from emitter 0. UpdateEffects then refreshes the
 * matrices of active works, moves their particles and frees a work once nothing in it runs, unless
 * it is flagged to be kept. DrawEffects culls works and queues or draws their particles. Callers
 * hold handles, whose generation number makes a handle to a reused work resolve to null.
 */
#include "render/effect_work.h"
#include "battle/battle_unit.h"
#include "battle/damage_apply.h"
#include "battle/effect_apply.h"
#include "battle/pending.h"
#include "core/field_services.h"
#include "core/game_state.h"
#include "field/camera.h"
#include "render/device_objects.h"
#include "render/display_list.h"
#include "render/obj_file.h"
#include "render/particle_trail.h"
#include "render/pending.h"
#include "render/state_cache.h"
#include "render/vec_math.h"
#include <cmath>
#include <cstring>

CBattleEffect g_BattleEffect[EFFECT_WORKS];
EffectHandle g_ScriptEffect[SCRIPT_EFFECTS];
int g_ParticleCount;
bool g_bEffectUsesScreen;
static void QueueToDispList(int list, CParticleOne* p) {
    g_DispObjList[list].AddDispObject(DISP_KIND_PARTICLE, p, &p->worldPos, p->emitter->listKey);
}
static void DrawQueuedParticle(void* p) {
    static_cast<CParticleOne*>(p)->DrawMesh();
}
void (*g_pfnQueueEffectParticle)(int list, CParticleOne* p) = QueueToDispList;
// Initialising this constant installs the draw hook as a side effect, so no start-up call has to
// do it.
static const bool s_bParticleDrawer = (g_DispDrawHooks.drawParticle = DrawQueuedParticle, true);

static constexpr float DEG = 0.017453292f;
static constexpr int HANDLE_SLOT_BITS = 9; // 384 slots + 1

// The inverse view matrix holds the eye in its fourth row and the viewing direction in its third.
// A view that cannot be inverted is replaced by the identity, which puts the eye at the origin.
void GetEffectCamera(SEffectCamera* out) {
    D3DXMATRIX inv;
    if (!D3DXMatrixInverse(&inv, nullptr, &g_mView)) D3DXMatrixIdentity(&inv);
    out->eye = D3DXVECTOR3(inv._41, inv._42, inv._43);
    D3DXVECTOR3 d(inv._31, inv._32, inv._33);
    D3DXVec3Normalize(&out->dir, &d);
    g_Camera.GetTarget(&out->target);
    out->yaw = std::atan2(out->dir.x, out->dir.z) / DEG;
    // The half angle reaches to the corners of the view, not its sides: with both scales 1 it is
    // atan(√2), about 54.7 degrees. A zero scale gives pi instead of a division by zero.
    float a = g_mProjection._11, b = g_mProjection._22;
    out->halfAngle =
        (a != 0 && b != 0) ? std::atan(std::sqrt(1.f / (a * a) + 1.f / (b * b))) : 3.1415927f;
}

// 22 generation bits above 9 slot bits leave the sign bit clear, and slot + 1 keeps the low part
// from being 0, so a handle is positive. Slot 0 in generation 1 gives 513.
EffectHandle CBattleEffect::Handle() const {
    int slot = int(this - g_BattleEffect);
    return EffectHandle(((generation & 0x3FFFFFu) << HANDLE_SLOT_BITS) | uint32_t(slot + 1));
}

CBattleEffect* GetEffectWork(EffectHandle h) {
    if (h <= 0) return nullptr;
    int slot = int(uint32_t(h) & ((1u << HANDLE_SLOT_BITS) - 1)) - 1;
    if (slot < 0 || slot >= EFFECT_WORKS) return nullptr;
    CBattleEffect* w = &g_BattleEffect[slot];
    // A freed work still has its old generation, so the flags have to be tested as well.
    return w->flags && w->Handle() == h ? w : nullptr;
}

// The work is not reserved until its flags are set, so a second call before that returns the same
// one.
CBattleEffect* FindEmptyEffectWork() {
    for (CBattleEffect& w : g_BattleEffect)
        if (!w.flags) return &w;
    return nullptr;
}

// A child entry whose work is gone counts as free and is zeroed before it is handed out.
EffectHandle* CBattleEffect::FindEmptyChildEffectWork() {
    for (EffectHandle& c : children)
        if (!GetEffectWork(c)) return c = 0, &c;
    return nullptr;
}

// 255 asks for the current target; an index beyond the list gives 0. The mask keeps the array
// index below 64.
uint8_t CBattleEffect::GetTarget(uint8_t n) const {
    if (n == 255) return targets[currentTarget & 63];
    return n < targetCount ? targets[n & 63] : 0;
}

static void ForgetKeptHandle(CBattleEffect* w) {
    // The owner may have reused the variable for another effect, so it is cleared only if it still
    // names this work.
    if (w->handleAddr && *w->handleAddr == w->Handle()) *w->handleAddr = 0;
    w->handleAddr = nullptr;
}

// Stops at once: particles are freed and children ended in the same call, even for a work flagged
// to be kept.
void CBattleEffect::End() {
    for (CParticleOne& p : particles)
        p.Free();
    flags = 0;
    data = nullptr;
    for (EffectHandle& c : children)
        EndEffect(&c);
    ForgetKeptHandle(this);
}

// Lets the effect die out: particles are marked as finishing and the work stays active for further
// updates. FinishEffect zeroes the child handles, so CheckEnd no longer waits for the children.
void CBattleEffect::Finish() {
    for (CParticleOne& p : particles)
        p.finishing = 1;
    for (EffectHandle& c : children)
        FinishEffect(&c);
    ForgetKeptHandle(this);
}

void CBattleEffect::RunAhead(unsigned ms) {
    // A remainder is dropped: 95 ms gives nine steps.
    for (unsigned i = 0; i < ms / 10; ++i)
        Update(10.f);
}

static bool AnchorYaw(const CBattleEffect* w, float* yaw) {
    if (w->attached) return *yaw = GetBtlUnitYaw(w->attached), true;
    if (w->sceneObject) return *yaw = w->sceneObject->fYaw, true;
    return false;
}

// With full set, as at the start of an effect, the rotation is worked out from scratch. Later
// updates do so just for effects that face the camera or a unit.
void CBattleEffect::UpdateRotation(bool full) {
    D3DXVECTOR3 face(0, 0, 0);
    float yaw;
    uint16_t df = data->flags;
    if (AnchorYaw(this, &yaw)) {
        if (df & EFFDATA_FACE8) {
            SEffectCamera cam;
            GetEffectCamera(&cam);
            // The unit's yaw relative to the camera is snapped to eighths of a circle, and adding
            // 22.5 centres the steps: 50 degrees becomes 72, 72 / 45 is 1, and the effect turns 45
            // degrees from the camera's yaw.
            int a = WrapAngleInt(int(yaw + 22.5f - cam.yaw));
            face.x = cam.yaw + 45.f * float((a / 45) % 8);
        } else if (df & EFFDATA_FACEUNIT) {
            face.x = yaw;
        }
        if (full && frame) face.x = yaw;
    }
    effRotation = face + rotation;
    if (!full && !(df & (EFFDATA_FACE8 | EFFDATA_FACEUNIT))) {
        // Starting again from the stored rotation matters because UpdateMatrix multiplies the
        // billboard turn into mRot, which would otherwise pile up from update to update.
        mRot = mBaseRot;
        return;
    }
    D3DXMatrixRotationYawPitchRoll(&mRot, effRotation.x * DEG, effRotation.y * DEG,
                                   effRotation.z * DEG);
    if (frame && (full || (df & EFFDATA_FACEUNIT)) && !(df & EFFDATA_NOFRAMEROT)) {
        // The frame's static matrix: its fixed local matrix under its parent, not the animation.
        D3DXMATRIX fr = frame->mStatic;
        // The translation is removed because this matrix is for rotation; the position comes from
        // startPos or AnchorPos.
        fr._41 = fr._42 = fr._43 = 0;
        D3DXMatrixMultiply(&mRot, &mRot, &fr);
    }
    mBaseRot = mRot;
}

// The frame wins over the unit, and the unit over the scene object. With none of them the flag
// comes back false, and UpdateMatrix leaves curPos alone.
static D3DXVECTOR3 AnchorPos(const CBattleEffect* w, bool* has) {
    D3DXVECTOR3 v(0, 0, 0);
    *has = true;
    if (w->frame)
        v = D3DXVECTOR3(w->frame->mWorld._41, w->frame->mWorld._42, w->frame->mWorld._43);
    else if (w->attached) {
        GetBtlUnitPos(&v, w->attached);
        v += w->anchorShift;
    } else if (w->sceneObject)
        v = w->sceneObject->vPos;
    else
        *has = false;
    return v;
}

void CBattleEffect::UpdateMatrix(bool full) {
    UpdateRotation(full);
    // The transposed view rotation undoes the camera's turn, so the effect faces the viewer.
    if (data->flags & EFFDATA_BILLBOARD) {
        D3DXMATRIX t;
        D3DXMatrixIdentity(&t);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                t.m[r][c] = g_mView.m[c][r];
        D3DXMatrixMultiply(&mRot, &mRot, &t);
    }
    // Here startPos holds screen coordinates and a depth. They are turned into a world point on
    // each update, so a moving camera does not shift the effect on the screen.
    if (data->flags & EFFDATA_SCREEN) {
        D3DXVec3Unproject(&curPos, &startPos, &g_Viewport, &g_mDefaultProjection, &g_mView,
                          nullptr);
    }
    D3DXVECTOR3 offset = posArg;
    // A child's offset is used as it stands, without this work's rotation.
    if (!(flags & EFFECT_FLAG_CHILD)) D3DXVec3TransformNormal(&offset, &posArg, &mRot);
    D3DXMatrixScaling(&mScale, scale.x, scale.y, scale.z);
    if (flags & EFFECT_FLAG_FOLLOW) {
        bool has;
        D3DXVECTOR3 a = AnchorPos(this, &has);
        if (has) curPos = offset + a;
    }
    D3DXMatrixTranslation(&mTrans, curPos.x, curPos.y, curPos.z);
}

void CBattleEffect::Update(float ms) {
    if (!data || !(flags & EFFECT_FLAG_ACTIVE)) return;
    UpdateMatrix(false);
    for (CParticleOne& p : particles)
        p.Update(ms);
    // Comes last, since it judges by the flags the particles have after this step.
    CheckEnd();
}

// Clears the emitting and particle flags once no particle backs them, and releases the work when
// both are clear and no child lives. A kept work stays claimed with nothing running.
void CBattleEffect::CheckEnd() {
    bool emits = false, inUse = false;
    for (const CParticleOne& p : particles)
        if (p.flags & PARTICLE_IN_USE) inUse = true, emits |= p.emitting != 0;
    if ((flags & EFFECT_FLAG_EMITTING) && !emits) flags &= ~EFFECT_FLAG_EMITTING;
    if ((flags & EFFECT_FLAG_PARTICLES) && !inUse) flags &= ~EFFECT_FLAG_PARTICLES;
    if (flags & (EFFECT_FLAG_EMITTING | EFFECT_FLAG_PARTICLES)) return;
    for (EffectHandle& c : children)
        if (c && GetEffectWork(c)) return;
    if (flags & EFFECT_FLAG_KEEP) {
        flags &= ~EFFECT_FLAG_EMITTING;
        return;
    }
    if (data && data->liveWorks) --data->liveWorks;
    flags = 0;
    ForgetKeptHandle(this);
}

// Colours are unpacked from ARGB into red, green, blue and alpha: 0xFF804000 gives about 0.5,
// 0.25, 0 and 1.
void CBattleEffect::SyncColor() {
    if ((flags & EFFECT_FLAG_HIDDEN) || !attached || !data || !(data->flags & EFFDATA_UNITCOLOR))
        return;
    DWORD c[2];
    if (!GetBtlUnitColors(attached, c)) return;
    float* out[2] = {color0, color1};
    for (int i = 0; i < 2; ++i) {
        out[i][0] = float((c[i] >> 16) & 0xFF) / 255.f;
        out[i][1] = float((c[i] >> 8) & 0xFF) / 255.f;
        out[i][2] = float(c[i] & 0xFF) / 255.f;
        out[i][3] = float(c[i] >> 24) / 255.f;
    }
}

uint8_t g_abyUnitTouched[BT_UNIT_COUNT];

// The slot of a battle unit record, -1 for anything else.
static int BtUnitSlot(const SBtObjWork* u) {
    return u && u >= ChrWork && u < ChrWork + BT_UNIT_COUNT ? int(u - ChrWork) : -1;
}

// A particle start in battle: the damage reaction, the hit and the marks. False when the
// particle is not made.
static bool BattleHooks(const SEffectEmitter& e, SBtObjWork* caster, SBtObjWork* target) {
    const uint32_t b = e.behave;
    const int ti = BtUnitSlot(target);
    // The reaction starts before the miss tests, so a miss does not hold it back.
    if (b & 0x2000) StartDamageReaction(target, caster, (b & 0x400) != 0, true, 50.f);
    // On a miss HitTarget is still called, but no particle is made.
    if ((b & 0x0001) && caster && ti >= 0 && caster->abyMissed[ti]) {
        HitTarget(caster, target);
        return false;
    }
    if ((b & 0x80000) && ti >= 0) g_abyUnitTouched[ti] |= 1;
    // A missed unit gets no particle if it is among the caster's listed targets; a missed unit
    // outside that list still gets one.
    if ((b & 0x0100) && caster && ti >= 0 && caster->abyMissed[ti]) {
        const int n = caster->byTargetCount < BT_TARGETS ? caster->byTargetCount : BT_TARGETS;
        for (int i = 0; i < n; ++i)
            if (caster->awTarget[i] == ti) return false;
    }
    if (b & 0x0001) HitTarget(caster, target);
    return true;
}

CParticleOne* CBattleEffect::EmitParticle(SBtObjWork* caster, const D3DXVECTOR3* pos,
                                          CParticleOne* parentParticle, int emitter, int spawnIndex,
                                          SBtObjWork* target, uint8_t pflags) {
    if (!data || emitter < 0 || emitter >= EFFECT_EMITTERS) return nullptr;
    const SEffectEmitter& e = data->emitter[emitter];
    if (!(e.flags & EMITTER_ENABLED)) return nullptr;
    // The battle hooks run before a particle slot is looked for, so hits and reactions take place
    // even when this work has no slot left.
    if ((g_GameState.dwState & GS_FLAG_IN_BATTLE) && !BattleHooks(e, caster, target))
        return nullptr;
    CParticleOne* slot = nullptr;
    for (CParticleOne& p : particles)
        if (!(p.flags & PARTICLE_IN_USE)) {
            slot = &p;
            break;
        }
    if (!slot) {
        DebugScreenPrintf(&g_DebugScreen, "Not Enough Particle Work\n");
        return nullptr;
    }
    // For these two motions the caller's spawn index gives way to the entry of the current target.
    if (e.motion == 4 || e.motion == 5) spawnIndex = GetTarget(255);
    return slot->Start(pos, spawnIndex, parentParticle, &e, data->spawn[emitter], this, target,
                       pflags);
}

// Clears a work for a start, keeping its generation.
static CBattleEffect* BeginWork(EffectHandle* handle, SEffectData* data, CBattleEffect* parent,
                                bool keep) {
    // Both starters emit from emitter 0 at once, so data with that emitter disabled claims no
    // work.
    if (!data || !(data->emitter[0].flags & EMITTER_ENABLED)) return nullptr;
    CBattleEffect* w = FindEmptyEffectWork();
    if (!w) return nullptr;
    ++data->liveWorks;
    // The generation survives the wipe and goes up by one, so handles to the slot's previous user
    // stop matching. If its low 22 bits come out as 0, it restarts at 1.
    uint32_t gen = w->generation + 1;
    std::memset(static_cast<void*>(w), 0, sizeof(*w));
    w->generation = gen & 0x3FFFFFu ? gen : 1;
    w->flags = EFFECT_FLAG_ACTIVE;
    for (int i = 0; i < 4; ++i)
        w->color0[i] = 1.f;
    w->zoneValue = 500;
    w->data = data;
    w->parent = parent;
    if (data->flags & EFFDATA_FOLLOW) w->flags |= EFFECT_FLAG_FOLLOW;
    if (parent) w->flags |= EFFECT_FLAG_CHILD;
    if (keep) w->flags |= EFFECT_FLAG_KEEP;
    D3DXMatrixIdentity(&w->mBaseRot);
    if (handle) *handle = w->Handle();
    return w;
}

// Starts an effect for battle units. The handle's address is remembered and the variable zeroed
// when the work ends, so it must stay valid for as long as the work runs.
CBattleEffect* PutEffect(EffectHandle* handle, SBtObjWork* caster, SBtObjWork* attached,
                         const D3DXVECTOR3* pos, SBtObjWork* spare, const D3DXVECTOR3* offset,
                         const D3DXVECTOR3* rot, const D3DXVECTOR3* scale, CObjFrame* frame,
                         SEffectData* data, CBattleEffect* parent, int spawnIndex, bool relative,
                         bool keep, const D3DXVECTOR3* anchorShift) {
    CBattleEffect* w = BeginWork(handle, data, parent, keep);
    if (!w) return nullptr;
    w->handleAddr = handle;
    if (anchorShift) w->anchorShift = *anchorShift;
    w->caster = caster, w->attached = attached, w->spare = spare, w->frame = frame;
    if (caster) {
        const SBtDispWork* d = caster->pDisp;
        if (d && (d->wDispFlags & 0x10) && (data->flags & EFFDATA_UNITCOLOR))
            w->flags |= EFFECT_FLAG_HIDDEN;
        // The targets are copied, so later changes to the caster's list do not alter what
        // GetTarget returns.
        const int n = caster->byTargetCount < BT_TARGETS ? caster->byTargetCount : BT_TARGETS;
        for (int i = 0; i < n; ++i)
            w->targets[i] = uint8_t(caster->awTarget[i]);
        w->targetCount = uint8_t(n);
        w->currentTarget = caster->byTargetIndex;
    }
    w->posArg = pos ? *pos : D3DXVECTOR3(0, 0, 0);
    w->offsetArg = offset ? *offset : D3DXVECTOR3(0, 0, 0);
    w->rotation = rot ? *rot : D3DXVECTOR3(0, 0, 0);
    w->scale = scale ? *scale : D3DXVECTOR3(1, 1, 1);
    // The rotation has to be known before the start position, because posArg is turned by mRot
    // below.
    w->UpdateRotation(true);
    w->startPos = w->posArg;
    if (attached && relative) {
        D3DXVECTOR3 t, u;
        D3DXVec3TransformNormal(&t, &w->posArg, &w->mRot);
        GetBtlUnitPos(&u, attached);
        w->startPos = t + u + w->anchorShift;
    }
    // With a frame and neither of these flags, the start is the frame's place at this moment,
    // which replaces a unit position worked out above.
    if (frame && !(data->flags & (EFFDATA_FOLLOW | EFFDATA_FACEUNIT))) {
        D3DXVECTOR3 t;
        D3DXVec3TransformNormal(&t, &w->posArg, &frame->mStatic);
        w->startPos = t + D3DXVECTOR3(frame->mWorld._41, frame->mWorld._42, frame->mWorld._43);
    }
    w->curPos = w->startPos;
    w->UpdateMatrix(true);
    D3DXVECTOR3 origin(0, 0, 0);
    w->EmitParticle(caster, &origin, nullptr, 0, spawnIndex, attached, 0);
    return w;
}

// Starts an effect at a scene anchor or a fixed position. Unlike PutEffect it does not remember
// the handle's address, so the caller's handle goes stale instead of becoming 0 when the work ends
// by itself. The anchor is kept by pointer and has to outlive the work.
CBattleEffect* PutEffectAt(EffectHandle* handle, const SEffectAnchor* sceneObject,
                           const D3DXVECTOR3* pos, const SEffectAnchor* targetObject,
                           const D3DXVECTOR3* offset, const D3DXVECTOR3* rot,
                           const D3DXVECTOR3* scale, CObjFrame* frame, SEffectData* data,
                           CBattleEffect* parent, int spawnIndex, int, bool keep) {
    CBattleEffect* w = BeginWork(handle, data, parent, keep);
    if (!w) return nullptr;
    // A child follows whenever its parent does, even if its own data does not ask for it.
    if (parent && (parent->flags & EFFECT_FLAG_FOLLOW)) w->flags |= EFFECT_FLAG_FOLLOW;
    w->sceneObject = sceneObject, w->targetObject = targetObject, w->frame = frame;
    w->posArg = pos ? *pos : D3DXVECTOR3(0, 0, 0);
    w->offsetArg = offset ? *offset : D3DXVECTOR3(0, 0, 0);
    w->rotation = rot ? *rot : D3DXVECTOR3(0, 0, 0);
    w->scale = scale ? *scale : D3DXVECTOR3(1, 1, 1);
    w->UpdateRotation(true);
    w->startPos = w->posArg;
    w->curPos = w->posArg;
    if (sceneObject) {
        D3DXVECTOR3 t;
        D3DXVec3TransformNormal(&t, &w->posArg, &w->mRot);
        w->curPos = t + sceneObject->vPos;
    }
    w->UpdateMatrix(true);
    D3DXVECTOR3 origin(0, 0, 0);
    w->EmitParticle(nullptr, &origin, nullptr, 0, spawnIndex, nullptr, 0);
    return w;
}

void EndEffect(EffectHandle* h) {
    if (!h || !*h) return;
    if (CBattleEffect* w = GetEffectWork(*h)) w->End();
    *h = 0;
}
void FinishEffect(EffectHandle* h) {
    if (!h || !*h) return;
    if (CBattleEffect* w = GetEffectWork(*h)) w->Finish();
    *h = 0;
}
void HideEffect(EffectHandle* h) {
    if (CBattleEffect* w = h ? GetEffectWork(*h) : nullptr) w->flags |= EFFECT_FLAG_HIDDEN;
}
void ShowEffect(EffectHandle* h) {
    if (CBattleEffect* w = h ? GetEffectWork(*h) : nullptr) w->flags &= ~EFFECT_FLAG_HIDDEN;
}

// Wipes the pool without calling Free on the particles, unlike EndAllEffects.
void ResetEffectWorks() {
    for (CBattleEffect& w : g_BattleEffect) {
        uint32_t gen = w.generation + 1; // handles to the old works go stale
        std::memset(static_cast<void*>(&w), 0, sizeof(w));
        w.generation = gen;
        for (float& c : w.color0)
            c = 1.f;
    }
    std::memset(g_ScriptEffect, 0, sizeof(g_ScriptEffect));
    g_ParticleCount = 0;
    ResetTrails();
}

void EndAllEffects() {
    for (CBattleEffect& w : g_BattleEffect)
        w.End();
}

// Leaves no work pointing at this data, as is needed before the data goes away.
void EndEffectsOfData(const SEffectData* data) {
    for (CBattleEffect& w : g_BattleEffect)
        if (w.flags && w.data == data) w.End();
}

namespace {
// Works keep a pointer to their anchor, so the copies live in a static table and are refreshed in
// place from the actor records.
SEffectAnchor s_aActorAnchor[MAX_CHR];
bool s_abActorAnchorUsed[MAX_CHR];
void FillActorAnchor(int chr) {
    const SActorRecord* a = GetChrActor(chr);
    // An actor that is gone leaves its last position and yaw in the table, so effects on it stay
    // where it was.
    if (!a) return;
    s_aActorAnchor[chr].fYaw = a->fDirection;
    s_aActorAnchor[chr].vPos = D3DXVECTOR3(a->vPos[0], a->vPos[1], a->vPos[2]);
}
} // namespace

const SEffectAnchor* GetActorEffectAnchor(int chr) {
    if (chr < 0 || chr >= MAX_CHR || !GetChrActor(chr)) return nullptr;
    s_abActorAnchorUsed[chr] = true;
    FillActorAnchor(chr);
    return &s_aActorAnchor[chr];
}

void SyncActorEffectAnchors() {
    for (int i = 0; i < MAX_CHR; ++i)
        if (s_abActorAnchorUsed[i]) FillActorAnchor(i);
}

void UpdateEffects(float ms) {
    // Anchors are refreshed first, so following works use this step's actor positions.
    SyncActorEffectAnchors();
    for (CBattleEffect& w : g_BattleEffect)
        w.Update(ms);
    UpdateTrails(ms);
}

// Runs the ordinary update under the screen camera, then puts the view and view-projection
// matrices back. It moves the whole pool, not a separate set of screen effects.
void UpdateScreenEffects(float ms) {
    g_Camera.SetupScreenSpace();
    const D3DXMATRIX viewProj = g_mViewProj, view = g_mView;
    D3DXMatrixMultiply(&g_mViewProj, &g_Camera.m_mScreenView, &g_Camera.m_mScreenProjection);
    g_mDefaultProjection = g_Camera.m_mScreenProjection;
    g_mView = g_Camera.m_mScreenView;
    UpdateEffects(ms);
    g_mViewProj = viewProj;
    g_mView = view;
}

float GetBtlUnitYaw(SBtObjWork* unit) {
    const SBtDispWork* d = unit ? static_cast<SBtDispWork*>(unit->pDisp) : nullptr;
    return d ? d->fFacing : 0.f;
}

void SyncEffectColors() {
    for (CBattleEffect& w : g_BattleEffect)
        w.SyncColor();
}

void CBattleEffect::AddToDispList() {
    if (flags & EFFECT_FLAG_HIDDEN) return;
    for (CParticleOne& p : particles) {
        if (!(p.flags & PARTICLE_ALIVE) || !p.emitter) continue;
        if (p.emitter->drawFlags & 0x2000) g_bEffectUsesScreen = true;
        // Particles on list 8 are drawn on the spot, as are the others when no queue function is
        // set.
        if (p.emitter->dispList == 8 || !g_pfnQueueEffectParticle)
            p.DrawMesh();
        else
            g_pfnQueueEffectParticle(p.emitter->dispList, &p);
    }
}

void DrawEffects(bool cullPassOnly) {
    g_bEffectUsesScreen = false;
    SEffectCamera cam;
    GetEffectCamera(&cam);
    BeginParticleBatch();
    for (CBattleEffect& w : g_BattleEffect) {
        if (!(w.flags & EFFECT_FLAG_PARTICLES) || !w.data) continue;
        if (cullPassOnly && !(w.data->flags & EFFDATA_CULLPASS)) continue;
        // The test uses the work's own position, not its particles, so the radius has to cover how
        // far they spread. Radius 0 skips it.
        if (w.cullRadius &&
            IsOutOfViewCone(&w.curPos, float(w.cullRadius), &cam.eye, cam.halfAngle, &cam.dir, 1.f))
            continue;
        w.AddToDispList();
    }
    EndParticleBatch();
}

// Draws list 2 alone, and leaves the states untouched when it is empty.
void DrawEffectDispList() {
    (void)s_bParticleDrawer;
    if (!g_DispObjList[2].m_nCount) return;
    SetTextureStageStateCached(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    SetTextureStageStateCached(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    SetRenderStateCached(D3DRS_ALPHAREF, 8);
    SetRenderStateCached(D3DRS_ALPHABLENDENABLE, TRUE);
    SetRenderStateCached(D3DRS_ALPHATESTENABLE, FALSE);
    g_DispObjList[2].Draw();
    SetRenderStateCached(D3DRS_FILLMODE, D3DFILL_SOLID);
}

bool IsEffectPlaying(const SEffectData* data) {
    for (const CBattleEffect& w : g_BattleEffect)
        if (w.flags && w.data == data) return true;
    return false;
}

// For a lost device: the resources of the cached data go first, then the running particles are
// told. The works themselves stay claimed, so RestoreEffects can pick them up.
void InvalidateEffects() {
    for (int i = 0; i < EFFECT_CACHE_SLOTS; ++i)
        if (g_EffectDataName[i][0]) ReleaseEffectDataResources(&g_EffectData[i]);
    for (CBattleEffect& w : g_BattleEffect)
        if ((w.flags & EFFECT_FLAG_ACTIVE) == EFFECT_FLAG_ACTIVE)
            for (CParticleOne& p : w.particles)
                p.LoseDevice();
}

// Counterpart of InvalidateEffects: the cached data gets its resources back before the particles
// are reset.
void RestoreEffects() {
    for (int i = 0; i < EFFECT_CACHE_SLOTS; ++i)
        if (g_EffectDataName[i][0]) LoadEffectDeviceResources(&g_EffectData[i]);
    for (CBattleEffect& w : g_BattleEffect)
        if ((w.flags & EFFECT_FLAG_ACTIVE) == EFFECT_FLAG_ACTIVE)
            for (CParticleOne& p : w.particles)
                p.ResetDevice();
}
