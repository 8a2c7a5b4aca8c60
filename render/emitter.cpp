// Particle start, key motion, sway, gravity and spawning.
#include "battle/battle_unit.h"
#include "battle/pending.h"
#include "field/camera.h"
#include "core/sound_effect.h"
#include "core/system.h"
#include "render/effect_work.h"
#include "render/obj_file.h"
#include "render/particle_trail.h"
#include "render/vec_math.h"
#include <algorithm>
#include <cmath>
#include <cstring>

// Runs the life of one particle: Start fills the slot and Update then advances it by a time step
// in milliseconds. Each animated value moves along a segment between two keys; a timer from 0 to 1
// says how far, and the next segment begins where the last one ended. Update first moves the
// segments, then derives the pose from them, adds sway, gravity and bounce, and lastly lets Spawn
// fire new particles or child effects into the same work. Spawning can outlast the particle's own
// death, so the slot is freed once the particle is dead and its spawning, ribbon children and
// trail are finished too.
static constexpr float DEG = 0.017453292f;

// Steps through the range in hundredths. With a = 2 and b = 4 a remainder of 50 gives 3 and the
// largest, 99, gives 3.98, so b itself is not reached unless it equals a.
static float RandomBetween(float a, float b) {
    return a + (b - a) * float(Random() % 100) * 0.01f;
}
static D3DXVECTOR3 V3(const float* f) {
    return D3DXVECTOR3(f[0], f[1], f[2]);
}
static D3DXVECTOR3 RandomKeyPoint(const SEffectKey& k) {
    D3DXVECTOR3 a = V3(k.vMin), b = V3(k.vMax), out;
    GetRandomPointBetween(&out, &a, &b);
    return out;
}

// The index comes from pointer distance, so emitter must point into the array of the work's own
// data. Free clears emitter, after which this gives -1.
int CParticleOne::EmitterIndex() const {
    if (!work || !work->data || !emitter) return -1;
    return int(emitter - work->data->emitter);
}

// The work's space: the inverse of its rotation × scale.
static D3DXVECTOR3 IntoWorkSpace(const CBattleEffect* w, const D3DXVECTOR3& v) {
    D3DXMATRIX rs, inv;
    D3DXMatrixMultiply(&rs, &w->mRot, &w->mScale);
    // A scale of 0 on an axis leaves no inverse; the vector then passes through unchanged. The
    // transform ignores translation, so callers subtract the work's curPos first.
    if (!D3DXMatrixInverse(&inv, nullptr, &rs)) return v;
    D3DXVECTOR3 out;
    D3DXVec3TransformNormal(&out, &v, &inv);
    return out;
}

// Picks the point for one position key. Flag 0x02 places it on a ring, 0x04 or 0x40 at a target,
// and otherwise it is an offset from startPos. The ring test comes first and returns, so the other
// flags have no effect beside it.
static D3DXVECTOR3 PosKeyValue(CParticleOne* p, const SEffectKey& k) {
    const CBattleEffect* w = p->work;
    bool world = (p->flags & PARTICLE_WORLD) != 0;
    if (k.flags & 0x02) {
        // The angle is a step per spawn index: with 45 in both limits, index 2 stands at 90
        // degrees, which is x = radius, z = 0. The result is not moved by startPos.
        float angle = RandomBetween(k.vMin[0], k.vMax[0]) * float(p->spawnIndex) * DEG;
        float radius = RandomBetween(k.vMin[2], k.vMax[2]);
        float height = RandomBetween(k.vMin[1], k.vMax[1]);
        return D3DXVECTOR3(std::sin(angle) * radius, height, std::cos(angle) * radius);
    }
    if (k.flags & (0x04 | 0x40)) {
        D3DXVECTOR3 t(0, 0, 0);
        if (w->caster) {
            uint8_t unit = w->GetTarget((k.flags & 0x40) ? 255 : p->spawnIndex);
            if (unit < BT_UNIT_COUNT) GetBtlUnitPos(&t, &ChrWork[unit]);
            if (!world) t -= w->curPos;
        } else {
            if (w->targetObject) t = w->targetObject->vPos;
            t += w->offsetArg - w->curPos;
        }
        // Turned into the work's space before the random offset is added, so that offset is
        // measured along the work's axes and not the world's.
        if (!world) t = IntoWorkSpace(w, t);
        return t + RandomKeyPoint(k);
    }
    D3DXVECTOR3 v = RandomKeyPoint(k);
    float n = float(p->spawnIndex);
    // Spreads a group of particles along an axis: an offset of 3 puts indices 0, 1 and 2 at 0, 3
    // and 6.
    if (k.flags & 0x08) v.x *= n;
    if (k.flags & 0x10) v.y *= n;
    if (k.flags & 0x20) v.z *= n;
    // startPos cancels out with the line below, so the key becomes relative to the current pos.
    if (k.flags & 0x01) v += p->pos - p->startPos;
    return v + p->startPos;
}

// Picks the value for one scale, rotation or orbit key. Scale ignores mult, and its flag 0x02
// copies the one random x to y and z for an even size. For the others mult is the spawn index
// while Start sets up the first segment and 0 in later calls, which turns a flagged axis of the
// key to 0 before flag 0x01 adds the current value.
static D3DXVECTOR3 VecKeyValue(CParticleOne* p, int group, const SEffectKey& k, int mult) {
    D3DXVECTOR3 v = RandomKeyPoint(k);
    if (group == KT_SCALE) {
        if (k.flags & 0x02) v.y = v.z = v.x;
        if (k.flags & 0x01) v += p->scale;
        return v;
    }
    float m = float(mult);
    if (k.flags & 0x02) v.x *= m;
    if (k.flags & 0x04) v.y *= m;
    if (k.flags & (group == KT_ROT ? 0x08 : 0x10)) v.z *= m;
    if (k.flags & 0x01) v += group == KT_ROT ? p->rot : p->orbit;
    return v;
}

// Lets the four vector groups share one code path. seg and cur point into the particle itself, so
// writing through them changes it. timer and index are separate because the KT and KI enumerations
// number the groups differently.
struct SGroup {
    const SEffectKey* keys;
    uint8_t count;
    D3DXVECTOR3* seg;
    D3DXVECTOR3* cur;
    int timer, index;
    uint8_t doneBit;
};
static SGroup Group(CParticleOne* p, int g) {
    const SEffectEmitter* e = p->emitter;
    switch (g) {
    case KT_POS:
        return {e->pos, e->posCount, p->segPos, &p->pos, KT_POS, KI_POS, DONE_POS};
    case KT_ROT:
        return {e->rot, e->rotCount, p->segRot, &p->rot, KT_ROT, KI_ROT, DONE_ROT};
    case KT_SCALE:
        return {e->scale, e->scaleCount, p->segScale, &p->scale, KT_SCALE, KI_SCALE, DONE_SCALE};
    default:
        return {e->orbit, e->orbitCount, p->segOrbit, &p->orbit, KT_ORBIT, KI_ORBIT, DONE_ORBIT};
    }
}

// Sets up the segment from key k to key k + 1. After the first key it starts from the old end
// point, because evaluating the key again would draw new random numbers and make the particle
// jump. On the last key both ends are equal and the keys give a rate of 0, so the value holds.
void CParticleOne::StartVecSegment(int g, int k, int mult) {
    SGroup G = Group(this, g);
    const SEffectEmitter* e = emitter;
    D3DXVECTOR3 from = G.seg[1];
    if (k == 0)
        from = g == KT_POS ? PosKeyValue(this, G.keys[0]) : VecKeyValue(this, g, G.keys[0], mult);
    // With gravity, later segments start at world height 0, expressed relative to the work's
    // curPos.
    if (g == KT_POS && e->gravity != 0 && k > 0) from.y = -work->curPos.y;
    D3DXVECTOR3 to = from;
    float rateOut = 0;
    if (k + 1 < G.count && k + 1 < EFFECT_KEYS) {
        to = g == KT_POS ? PosKeyValue(this, G.keys[k + 1])
                         : VecKeyValue(this, g, G.keys[k + 1], mult);
        float dt = float(G.keys[k + 1].time) - float(G.keys[k].time);
        // Rates are per millisecond: keys at 100 and 350 give 1/250. Equal or descending times
        // give 0 instead of a division by zero.
        rateOut = dt > 0 ? 1.f / dt : 0.f;
    }
    if ((g == KT_POS || g == KT_ORBIT) && (e->motion == 1 || e->motion == 4)) {
        D3DXVECTOR3 d = from - to;
        // In these motions the emitter's cycle is the time per unit of distance, so speed stays
        // constant: a distance of 5 with a cycle of 20 takes 100 ms. For position this also
        // becomes the particle's own cycle.
        float len = D3DXVec3Length(&d) * e->cycle;
        rateOut = len > 0 ? 1.f / len : 0.f;
        if (g == KT_POS) cycle = len, rate = rateOut;
    }
    G.seg[0] = from, G.seg[1] = to;
    timer[G.timer] = {0, rateOut};
    if (k == 0) *G.cur = from;
    if (G.count < 2) done |= G.doneBit;
}

// Resets only the timer, as ColorValue reads the colours straight from the keys. A randomExtra of
// 50 on keys 200 ms apart gives a duration of 200 to 249 ms.
void CParticleOne::StartColorSegment(int which, int k) {
    const SEffectColorKey* keys = which ? emitter->color2 : emitter->color1;
    uint8_t n = which ? emitter->color2Count : emitter->color1Count;
    SKeyTimer& t = timer[which ? KT_COLOR2 : KT_COLOR1];
    t = {0, 0};
    if (k + 1 < n) {
        float dur = float(keys[k + 1].time) - float(keys[k].time);
        if (keys[k + 1].randomExtra) dur += float(Random() % keys[k + 1].randomExtra);
        t.rate = dur > 0 ? 1.f / dur : 0.f;
    }
    if (n < 2) done |= which ? DONE_COLOR2 : DONE_COLOR1;
}

void CParticleOne::InitGroups(int mult) {
    StartVecSegment(KT_POS, 0, 0);
    StartVecSegment(KT_ROT, 0, mult);
    StartVecSegment(KT_SCALE, 0, 0);
    StartVecSegment(KT_ORBIT, 0, mult);
    StartColorSegment(0, 0);
    StartColorSegment(1, 0);
}

static void ColorValue(uint8_t out[4], const SEffectColorKey* keys, uint8_t n, int idx, float t) {
    // Without keys the colour already in out stays.
    if (n == 0) return;
    if (idx >= n - 1) {
        std::memcpy(out, keys[n - 1].argb, 4);
        return;
    }
    LerpColorBytes(out, keys[idx].argb, keys[idx + 1].argb, t);
}

// Moves each group's timer and steps to the next key when it reaches 1. Time beyond the end of a
// segment is dropped, not carried into the next, and one call passes at most one key per group.
void CParticleOne::AdvanceGroups(float ms) {
    static const int order[4] = {KT_POS, KT_SCALE, KT_ROT, KT_ORBIT};
    for (int g : order) {
        SGroup G = Group(this, g);
        uint8_t& idx = keyIndex[G.index];
        if (G.count < 2 || idx >= G.count) continue;
        SKeyTimer& t = timer[G.timer];
        t.t += ms * t.rate;
        if (t.t < 1.f) continue;
        t.t = 1.f;
        done |= G.doneBit;
        ++idx;
        if (idx + 1 < G.count)
            StartVecSegment(g, idx, 0);
        else
            G.seg[0] = G.seg[1];
    }
    for (int c = 0; c < 2; ++c) {
        uint8_t n = c ? emitter->color2Count : emitter->color1Count;
        uint8_t& idx = keyIndex[c ? KI_COLOR2 : KI_COLOR1];
        if (n < 2 || idx + 1 >= n) continue;
        SKeyTimer& t = timer[c ? KT_COLOR2 : KT_COLOR1];
        t.t += ms * t.rate;
        if (t.t < 1.f) continue;
        t.t = 1.f;
        done |= c ? DONE_COLOR2 : DONE_COLOR1;
        ++idx;
        if (idx + 1 < n) StartColorSegment(c, idx);
    }
}

void CParticleOne::AnimateTexture(float ms) {
    const SEffectEmitter* e = emitter;
    float du = e->uv[2] - e->uv[0], dv = e->uv[3] - e->uv[1];
    if (e->texAnim == 1) {
        // Scroll speeds are per 10 ms. At age 250 with a scrollU of 0.05, 25 steps make 1.25, and
        // taking off the whole part leaves 0.25.
        float a = age / 10.f;
        float i = std::floor(a);
        texU = i * e->scrollU - std::trunc(a * e->scrollU);
        texV = i * e->scrollV - std::trunc(a * e->scrollV);
    } else if (e->texAnim == 2) {
        if (!e->frameInterval) return;
        uint32_t im = ms > 0 ? uint32_t(ms) : 0;
        if (frameCountdown > im) {
            frameCountdown -= im;
            return;
        }
        // The countdown is 0 after Start clears the particle, so the first call already moves on
        // one frame.
        frameCountdown = e->frameInterval;
        if (du == 0 || dv == 0) return; // degenerate frame grid
        texU += du;
        if (texU >= 1.f) texU = 0, texV += dv;
        float n = 1.f / du;
        int64_t perRow = EffectToInt(n);
        if (perRow <= 0) return;
        // Row times frames per row plus column: with du = 0.25, row 1 and column 2 are frame 6.
        // Past lastFrame, a loopFrame of 5 goes back to column 1 of row 1.
        int64_t frame = EffectToInt(std::trunc(texV / dv) * n + std::trunc(texU / du));
        if (frame > e->lastFrame) {
            texU = float(int64_t(e->loopFrame) % perRow) * du;
            texV = float(int64_t(e->loopFrame) / perRow) * dv;
        }
    } else {
        texV = 0;
        texU = du * float(startFrame);
    }
}

// Fills a slot that must not be in use: everything in it is overwritten without Free, so a trail
// still held there would be lost and g_ParticleCount would stay too high.
CParticleOne* CParticleOne::Start(const D3DXVECTOR3* p, int index, CParticleOne* par,
                                  const SEffectEmitter* e, const SEffectSpawn* table,
                                  CBattleEffect* w, SBtObjWork* tgt, uint8_t pflags) {
    ++g_ParticleCount;
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    target = tgt, parent = par, emitter = e, spawnTable = table, work = w;
    startPos = p ? *p : D3DXVECTOR3(0, 0, 0);
    flags = uint8_t(pflags | PARTICLE_IN_USE | PARTICLE_ALIVE);
    // The + 1 includes lastFrame in the draw and keeps the divisor from being 0.
    startFrame = uint8_t(Random() % (int(e->lastFrame) + 1));
    for (int i = 0; i < EFFECT_SPAWNS; ++i)
        spawn[i].timer = table[i].initialTimer;
    emitting = 1;
    if (e->kind == EMITTER_KIND_RIBBON && parent) ++parent->ribbonChildren;
    if (flags & PARTICLE_WORLD) {
        D3DXMatrixIdentity(&base);
    } else {
        D3DXMatrixMultiply(&base, &w->mRot, &w->mScale);
        D3DXMatrixMultiply(&base, &base, &w->mTrans);
    }
    // Set after base is built, so a particle made world-space by its emitter keeps the work's
    // matrix of this moment in base instead of the identity.
    if (e->behave2 & 0x0001) flags |= PARTICLE_WORLD;
    // Must come before InitGroups, where a first rotation key with flag 0x01 adds to this value
    // and so inherits the parent's turn.
    if (parent) rot = parent->rot;
    if (e->behave & 0x40) {
        trail = FindEmptyTrail();
        if (trail) trail->Init(GetEffectTextureSlot(w->data, e->texIndex));
    }
    // PosKeyValue reads spawnIndex, so it has to be set before InitGroups.
    spawnIndex = uint8_t(index);
    randomByte = uint8_t(Random() % 256);
    done = 0;
    InitGroups(index);
    vSpeed = RandomBetween(e->vSpeedMin, e->vSpeedMax);
    // Replaces the cycle that InitGroups may have set from the path length; motions 1 and 4 work
    // it out again below.
    cycle = e->cycle;
    rate = cycle != 0 ? 1.f / cycle : 0.f;
    for (int a = 0; a < 3; ++a)
        swayPhase[a] = int16_t(e->swayPhase[a] ? Random() % e->swayPhase[a] : 0);
    float amp[3];
    for (int a = 0; a < 3; ++a)
        amp[a] = RandomBetween(-e->swayLimit[a], e->swayLimit[a]);
    swayAmp = D3DXVECTOR3(amp[0], amp[1], amp[2]);
    D3DXVECTOR3 pmin = V3(e->swayPeriodMin), pmax = V3(e->swayPeriodMax);
    GetRandomPointBetween(&swayPeriod, &pmin, &pmax);
    if (e->motion == 2 || e->motion == 5) {
        float v = RandomBetween(e->vSpeedMin, e->vSpeedMax);
        float g = e->gravity;
        if (g != 0) { // no gravity: no arc
            vSpeed = v;
            // Flight time is the rise to the peak plus the fall to the end height. With v = 20,
            // gravity 10 and equal heights, h and fall are 20, r is 400, and 2 s up plus 2 s down
            // give 4000 ms. A negative r means the end lies above the peak; the rates from the
            // keys then stay.
            float h = v * v / (2 * g);
            float d = segPos[1].y - segPos[0].y;
            float fall = d < 0 ? std::fabs(d) + h : h - d;
            float r = 2 * fall * g;
            if (r >= 0) {
                float flight = (std::sqrt(r) / g + v / g) * 1000.f;
                if (flight > 0) {
                    // Every group gets the flight time, so turning, scaling and colours end their
                    // first segment at landing.
                    for (SKeyTimer& t : timer)
                        t.rate = 1.f / flight;
                    cycle = flight, rate = 1.f / flight;
                }
            }
        }
    }
    if (e->motion == 1 || e->motion == 4) {
        D3DXVECTOR3 d = segPos[0] - segPos[1];
        float len = D3DXVec3Length(&d) * e->cycle;
        if (len > 0) {
            // Ties rotation, scale and colours to the travel time along the first path segment.
            timer[KT_ROT].rate = timer[KT_SCALE].rate = 1.f / len;
            timer[KT_COLOR1].rate = timer[KT_COLOR2].rate = 1.f / len;
        }
        cycle = len;
        rate = len > 0 ? 1.f / len : 0.f;
    }
    if (e->behave & 0x20) {
        // The clamp to one hour also keeps a negative time from wrapping to a huge unsigned value.
        const int64_t ms = EffectToInt(e->shakeTime);
        g_Camera.StartShake(e->shakeH, e->shakeV, 0, DWORD(std::clamp<int64_t>(ms, 0, 3600000)), 6);
    }
    if (e->sound != 0 && e->sound != 0xFFFF) SoundEffectPlay(e->sound, 1, 0, 0, 0);
    // A step of 0 gives the particle its first pose before any time passes. It also runs Spawn, so
    // entries with a start of 0 fire before Start returns.
    Update(0);
    MakeWorldMatrix(0);
    UpdateTrail(0);
    UpdateScreenUV();
    return this;
}

// age drives motion and starts again at each bounce, totalAge at each loop, and fraction is the
// progress through the cycle.
void CParticleOne::Update(float ms) {
    age += ms, totalAge += ms, fraction += ms * rate;
    bouncedThisStep = false;
    const SEffectEmitter* e = emitter;
    if ((flags & PARTICLE_ALIVE) && e) {
        if (ms != 0) prevPos = pos, prevWorldPos = worldPos;
        AdvanceGroups(ms);
        AnimateTexture(ms);
        // A cycle of 0 has no end to wait for, so finishing kills the particle at once; others run
        // on to the end of their cycle.
        if (finishing && e->cycle == 0) flags &= ~PARTICLE_ALIVE;
        if (fraction >= 1.f) {
            // Without 0x800 the particle dies here and is set to its end pose, as the evaluation
            // below skips the dead. Under gravity y stays where the fall left it.
            if (!(e->behave & 0x800)) {
                if (cycle != 0) flags &= ~PARTICLE_ALIVE;
                fraction = 1.f;
                pos.x = segPos[1].x, pos.z = segPos[1].z;
                if (e->gravity == 0) pos.y = segPos[1].y;
                scale = segScale[1], rot = segRot[1], orbit = segOrbit[1];
            } else {
                for (int i = 0; i < EFFECT_SPAWNS; ++i)
                    spawn[i] = {0, spawnTable[i].initialTimer, 0};
                pos = scale = rot = orbit = D3DXVECTOR3(0, 0, 0);
                // Set before InitGroups, the reverse of Start, so that motions 1 and 4 can replace
                // cycle and rate with those of the new path.
                cycle = e->cycle, rate = cycle != 0 ? 1.f / cycle : 0.f, fraction = 0;
                std::memset(keyIndex, 0, sizeof(keyIndex));
                InitGroups(0);
                totalAge = 0;
                if (finishing) flags &= ~PARTICLE_ALIVE;
            }
        }
        // These motions take their progress from the parent and die with it. Free clears the
        // parent's flags, so a freed parent counts as dead too.
        if ((e->motion == 3 || e->motion == 6) && parent) {
            fraction = parent->fraction;
            if (!(parent->flags & PARTICLE_ALIVE)) flags &= ~PARTICLE_ALIVE;
        }
        if (e->motion <= 6 && (flags & PARTICLE_ALIVE)) {
            ColorValue(color1, e->color1, e->color1Count, keyIndex[KI_COLOR1], timer[KT_COLOR1].t);
            ColorValue(color2, e->color2, e->color2Count, keyIndex[KI_COLOR2], timer[KT_COLOR2].t);
            scale = segScale[0] + (segScale[1] - segScale[0]) * timer[KT_SCALE].t;
            rot = segRot[0] + (segRot[1] - segRot[0]) * timer[KT_ROT].t;
            orbit = segOrbit[0] + (segOrbit[1] - segOrbit[0]) * timer[KT_ORBIT].t;
            pos = segPos[0] + (segPos[1] - segPos[0]) * timer[KT_POS].t;
            float* pa = &pos.x;
            const float* amp = &swayAmp.x;
            const float* per = &swayPeriod.x;
            for (int a = 0; a < 3; ++a)
                if (per[a] != 0) {
                    // The period is milliseconds per degree: a period of 5 at age 450 gives 90
                    // degrees, the full amplitude when the phase is 0.
                    float deg = float(EffectToInt(age / per[a]) % 360);
                    pa[a] += std::sin(deg * DEG + float(swayPhase[a])) * amp[a];
                }
            if (e->gravity != 0) {
                float s = age / 1000.f, g = e->gravity;
                // Replaces the y from the keys and the sway; under gravity height comes from speed
                // and time alone.
                pos.y = s * vSpeed - g * s * s / 2 + baseHeight;
                if (e->bounce != 0 && pos.y + work->curPos.y < 0) {
                    pos.y = -work->curPos.y;
                    baseHeight = pos.y;
                    // The next arc is timed from this bounce. Sway, texture scroll and spawn start
                    // times read age as well, so they are set back with it.
                    age = 0;
                    // s * g is the speed gained by falling for s seconds: 2 s at gravity 10 with a
                    // bounce of 0.5 sends the particle up at 10.
                    vSpeed = s * g * e->bounce;
                    bouncedThisStep = true;
                    if (e->behave2 & 0x0800) flags &= ~PARTICLE_ALIVE;
                }
            }
        }
        MakeWorldMatrix(ms);
        UpdateTrail(ms);
        // Colouring the unit (behaviour 2 0x0200) needs the battle's display records.
        if (CObjFile* m = GetEffectModel(work->data, EmitterIndex())) m->root.UpdateUVAnim(ms);
    }
    // Runs for a dead particle too, so entries that fire at the end of the cycle still get their
    // turn.
    if (emitting) Spawn(ms);
    // A parent with ribbon children keeps its slot, because they still point to it.
    if (e && !emitting && !(flags & PARTICLE_ALIVE) && !ribbonChildren && (!trail || !trail->state))
        Free();
}

// Checks each spawn entry and works out whether the particle must go on emitting. Finishing stops
// it at once, whatever counts are still open.
void CParticleOne::Spawn(float ms) {
    if (finishing) {
        emitting = 0;
        return;
    }
    bool alive = (flags & PARTICLE_ALIVE) != 0;
    bool keep = false;
    for (int i = 0; i < EFFECT_SPAWNS && emitter; ++i) {
        const SEffectSpawn& s = spawnTable[i];
        SSpawnState& st = spawn[i];
        st.timer += ms;
        // A limit of 254 means one firing per target of the work, or none without a caster; 255
        // means no limit.
        int limit = s.limit == 254 ? (work->caster ? work->targetCount : 0) : s.limit;
        if (s.limit == 255 || st.count < limit) {
            if (s.trigger == 2) {
                // At the end of the cycle: the count becomes the limit, and the items fired
                // carry their number + the limit as their spawn index.
                if (fraction >= 1.f) {
                    st.count = uint8_t(limit);
                    Fire(s, st.count);
                    // The count is now above the limit, which keeps this entry from firing again
                    // on later updates.
                    ++st.count;
                }
            } else if (s.trigger == 1) {
                if (bouncedThisStep) Fire(s, st.count), ++st.count;
                // No more bounces follow the end of the cycle, so the count is filled up;
                // otherwise this entry would hold the slot for good.
                if (fraction >= 1.f && s.limit != 255) st.count = uint8_t(limit);
            } else if (!st.started) {
                if (age >= s.start) {
                    st.started = 1, st.timer = 0;
                    Fire(s, st.count), ++st.count;
                }
            } else if (age >= s.start &&
                       st.timer >= s.interval + float(Random() % 100) * 0.01f * s.extraInterval) {
                st.timer = 0;
                Fire(s, st.count), ++st.count;
            }
        }
        // A limited entry goes on firing after the particle's death until its count is full; an
        // unlimited one stops with the particle.
        if (s.limit != 255 ? st.count < limit : alive) keep = true;
    }
    emitting = keep;
}

// The display position of a battle unit, with its display offset when asked.
static bool UnitDisplayPos(uint8_t unit, bool offset, D3DXVECTOR3* out) {
    // On failure out is left untouched, and Fire skips the item.
    if (unit >= BT_UNIT_COUNT) return false;
    const SBtDispWork* d = ChrWork[unit].pDisp;
    if (!d) return false;
    *out = V3(d->vPos);
    if (offset) *out += V3(d->vOffset);
    return true;
}

// Emits perFiring items, either particles of this work or child effects. count picks the target,
// so items of one firing go to the same unit, while idx sets them apart. A skipped item is not
// retried, since Spawn raises its count regardless.
void CParticleOne::Fire(const SEffectSpawn& s, int count) {
    CBattleEffect* w = work;
    for (int item = 0; item < s.perFiring; ++item) {
        int idx = item + count;
        if (s.what == 0) {
            D3DXVECTOR3 at = pos;
            uint8_t f = flags & PARTICLE_WORLD;
            SBtObjWork* target = w->attached;
            if (s.placement == 1) {
                at = D3DXVECTOR3(0, 0, 0);
            } else if (s.placement == 7) {
                at = worldPos, f = PARTICLE_WORLD;
            } else if (s.placement == 2 || s.placement == 3 || s.placement == 5) {
                if (!w->caster) continue;
                const uint8_t unit = w->GetTarget(s.placement == 5 ? 255 : uint8_t(count));
                if (!UnitDisplayPos(unit, s.placement != 3, &at)) continue;
                f = PARTICLE_WORLD, target = &ChrWork[unit];
            }
            w->EmitParticle(w->caster, &at, this, s.index, idx, target, f);
            continue;
        }
        SEffectData* child = GetEffectChild(w->data, s.index);
        EffectHandle* slot = child ? w->FindEmptyChildEffectWork() : nullptr;
        // Without child data or a free child slot in the work the item is dropped.
        if (!slot) continue;
        D3DXVECTOR3 at = w->curPos, rot0(0, 0, 0), one(1, 1, 1);
        if (s.placement == 2 || s.placement == 3 || s.placement == 5) {
            if (!w->caster) continue;
            const uint8_t unit = w->GetTarget(s.placement == 5 ? 255 : uint8_t(count));
            if (unit >= BT_UNIT_COUNT) continue;
            if (s.placement == 3)
                GetBtlUnitFloorPos(&at, &ChrWork[unit]);
            else
                GetBtlUnitPos(&at, &ChrWork[unit]);
            PutEffect(slot, w->caster, &ChrWork[unit], &at, w->attached, nullptr, &rot0, &one,
                      nullptr, child, w, idx, true, false);
            continue;
        }
        if (s.placement == 4) {
            if (!w->attached) continue;
            // Applies the work's rotation but not its scale; curPos then moves the point into the
            // world.
            D3DXVec3TransformNormal(&at, &pos, &w->mRot);
            at += w->curPos;
            const uint8_t unit = w->GetTarget(uint8_t(count));
            D3DXVECTOR3 aim;
            if (!UnitDisplayPos(unit, true, &aim)) continue;
            // Turns the child effect from the particle's point toward the target unit.
            D3DXVECTOR3 face(GetAngleTo(&at, &aim), 0, 0);
            PutEffect(slot, w->caster, &ChrWork[unit], &at, nullptr, nullptr, &face, &one, nullptr,
                      child, w, idx, false, false);
            continue;
        }
        if (s.placement == 0) {
            D3DXVec3TransformNormal(&at, &pos, &w->mRot);
            at += w->curPos;
        } else if (s.placement == 6) {
            at = worldPos;
        }
        PutEffect(slot, w->caster, w->attached, &at, nullptr, nullptr, &rot0, &one, nullptr, child,
                  w, idx, false, false);
    }
}

void CParticleOne::Free() {
    // Makes a second call harmless: the particle count and the parent's ribbon count drop once per
    // start.
    if (!(flags & PARTICLE_IN_USE)) return;
    // Must run before emitter and parent are cleared below. The check for 0 keeps the unsigned
    // count from wrapping.
    if (emitter && emitter->kind == EMITTER_KIND_RIBBON && parent && parent->ribbonChildren)
        --parent->ribbonChildren;
    --g_ParticleCount;
    if (trail) trail->Free(), trail = nullptr;
    emitting = 0, finishing = 1, emitter = nullptr, flags = 0, parent = nullptr;
}

void CParticleOne::LoseDevice() {
    if (trail) trail->ClearTexture();
}

void CParticleOne::ResetDevice() {
    // Looks the texture up again the way Start does; a freed particle has no trail or emitter and
    // is passed over.
    if (trail && emitter && work)
        trail->SetTexture(GetEffectTextureSlot(work->data, emitter->texIndex));
}
