// Effect works: the pool of 384 playing effects, their 128 particles each, and the handles
// callers keep them by. A handle carries the work's slot and the generation of the start that
// made it, so a handle kept past its work's end never reaches the work that reuses the slot.
#pragma once
#include "platform/d3dx8.h"
#include "render/effect_data.h"
#include <cstdint>
#include <vector>

struct SBtObjWork;
class CObjFrame;
struct TrailWork;
class CBattleEffect;

typedef int32_t EffectHandle; // 0 = none

constexpr int EFFECT_WORKS = 384;
constexpr int EFFECT_PARTICLES = 128;
constexpr int EFFECT_CHILD_WORKS = 32;
constexpr int SCRIPT_EFFECTS = 8;

constexpr uint16_t EFFECT_FLAG_EMITTING = 0x01;
constexpr uint16_t EFFECT_FLAG_PARTICLES = 0x02;
constexpr uint16_t EFFECT_FLAG_PLAYING = 0x04;
constexpr uint16_t EFFECT_FLAG_ACTIVE = 0x07;
constexpr uint16_t EFFECT_FLAG_KEEP = 0x08;
constexpr uint16_t EFFECT_FLAG_FOLLOW = 0x10;
constexpr uint16_t EFFECT_FLAG_CHILD = 0x20;
constexpr uint16_t EFFECT_FLAG_HIDDEN = 0x40;

constexpr uint8_t PARTICLE_ALIVE = 0x01;
constexpr uint8_t PARTICLE_MOVED = 0x04;
constexpr uint8_t PARTICLE_IN_USE = 0x10;
constexpr uint8_t PARTICLE_WORLD = 0x20;

// An object of the field or a script that an effect is put on: its yaw (degrees) and position.
struct SEffectAnchor {
    float fYaw;
    D3DXVECTOR3 vPos;
};

// The camera values effects read; derived from g_mView and g_mProjection.
struct SEffectCamera {
    D3DXVECTOR3 eye, dir, target;
    float yaw;       // degrees
    float halfAngle; // radians, of the view cone
};
void GetEffectCamera(SEffectCamera* out);
// The display yaw (degrees) of a battle unit, 0 without a display record.
float GetBtlUnitYaw(SBtObjWork* unit);

// Anchors on the field's actor records 0-127, refreshed from the records before every effect
// update so that an effect put on an actor follows it. Null out of range.
const SEffectAnchor* GetActorEffectAnchor(int chr);
void SyncActorEffectAnchors();

struct SKeyTimer {
    float t, rate;
};
struct SSpawnState {
    uint8_t started;
    float timer;
    uint8_t count;
};

enum { KT_COLOR1, KT_COLOR2, KT_POS, KT_SCALE, KT_ROT, KT_ORBIT, KT_COUNT };
enum { KI_POS, KI_ROT, KI_ORBIT, KI_SCALE, KI_COLOR1, KI_COLOR2 };
constexpr uint8_t DONE_POS = 0x01, DONE_ROT = 0x02, DONE_SCALE = 0x04, DONE_COLOR1 = 0x08,
                  DONE_COLOR2 = 0x10, DONE_ORBIT = 0x20;

class CParticleOne {
  public:
    uint8_t spawnIndex;
    uint8_t flags;
    CParticleOne* parent;
    TrailWork* trail;
    SKeyTimer timer[KT_COUNT];
    uint8_t keyIndex[6];
    uint8_t done;
    uint8_t randomByte;
    uint16_t ribbonChildren;
    float vSpeed, baseHeight;
    D3DXVECTOR3 segPos[2], segScale[2], segRot[2], segOrbit[2];
    float cycle, age, totalAge, rate, fraction;
    D3DXVECTOR3 startPos, pos, scale, rot, orbit;
    uint8_t color1[4], color2[4]; // A, R, G, B
    D3DXVECTOR3 prevPos, worldPos, prevWorldPos;
    D3DXVECTOR3 swayAmp, swayPeriod;
    D3DXMATRIX world;
    D3DXMATRIX base;
    int16_t swayPhase[3];
    CBattleEffect* work;
    const SEffectEmitter* emitter;
    const SEffectSpawn* spawnTable;
    SSpawnState spawn[EFFECT_SPAWNS];
    uint8_t finishing, emitting;
    SBtObjWork* target;
    uint32_t frameCountdown;
    float texU, texV;
    uint8_t startFrame;
    bool bouncedThisStep;

    CParticleOne* Start(const D3DXVECTOR3* pos, int spawnIndex, CParticleOne* parent,
                        const SEffectEmitter* emitter, const SEffectSpawn* table,
                        CBattleEffect* work, SBtObjWork* target, uint8_t flags);
    void Update(float ms);
    void Free();
    void MakeWorldMatrix(float ms);
    void UpdateTrail(float ms);
    void UpdateScreenUV();
    void TouchPartyMembers();
    void BatchQuad(IDirect3DTexture8* tex, const float light[4], bool unlit, uint32_t colA,
                   uint32_t colB);
    void TakeEmitterMaterials(CObjFrame* frame, std::vector<IDirect3DTexture8**>* lent);
    void DrawMesh();
    void LoseDevice();
    void ResetDevice();
    int EmitterIndex() const;

    // Motion steps (render/emitter.cpp).
    void InitGroups(int multiplier);
    void StartPosSegment(int k);
    void StartVecSegment(int group, int k, int multiplier);
    void StartColorSegment(int which, int k);
    void AdvanceGroups(float ms);
    void AnimateTexture(float ms);
    void Spawn(float ms);
    void Fire(const SEffectSpawn& e, int count);
};

class CBattleEffect {
  public:
    SBtObjWork* caster;
    SBtObjWork* attached;
    SBtObjWork* spare;
    const SEffectAnchor* sceneObject;
    const SEffectAnchor* targetObject;
    CObjFrame* frame;
    CParticleOne particles[EFFECT_PARTICLES];
    CBattleEffect* parent;
    EffectHandle children[EFFECT_CHILD_WORKS];
    EffectHandle* handleAddr; // kept handle (PutEffect), or null
    SEffectData* data;
    uint8_t targets[64];
    uint8_t targetCount, currentTarget;
    uint8_t cullRadius;
    int zoneValue;
    uint16_t zoneId;
    uint16_t flags;
    uint32_t generation; // raised by every start; part of the handle
    D3DXVECTOR3 startPos, curPos;
    D3DXVECTOR3 rotation, effRotation, scale;
    D3DXVECTOR3 posArg, offsetArg;
    D3DXVECTOR3 anchorShift; // added to an attached unit's point (0 but for a put on the ground)
    float color0[4], color1[4];
    D3DXMATRIX mBaseRot, mTrans, mRot, mScale;

    void End();
    void Finish();
    void Update(float ms);
    void RunAhead(unsigned ms);
    uint8_t GetTarget(uint8_t n) const;
    void UpdateRotation(bool full);
    void UpdateMatrix(bool full);
    void CheckEnd();
    void SyncColor();
    void AddToDispList();
    EffectHandle* FindEmptyChildEffectWork();
    CParticleOne* EmitParticle(SBtObjWork* caster, const D3DXVECTOR3* pos, CParticleOne* parent,
                               int emitter, int spawnIndex, SBtObjWork* target, uint8_t flags);
    EffectHandle Handle() const;
};

extern CBattleEffect g_BattleEffect[EFFECT_WORKS];
extern EffectHandle g_ScriptEffect[SCRIPT_EFFECTS];
extern int g_ParticleCount;
extern bool g_bEffectUsesScreen;
// Per battle unit: bit 0 set when a particle of behaviour 0x80000 started on it.
extern uint8_t g_abyUnitTouched[21];

// Files a particle into a display list (the frame's g_DispObjList, by default); while it is
// null every particle is drawn at once when its work is queued.
extern void (*g_pfnQueueEffectParticle)(int list, CParticleOne* p);

CBattleEffect* GetEffectWork(EffectHandle h); // null for a stale or empty handle
CBattleEffect* FindEmptyEffectWork();

CBattleEffect* PutEffect(EffectHandle* handle, SBtObjWork* caster, SBtObjWork* attached,
                         const D3DXVECTOR3* pos, SBtObjWork* spare, const D3DXVECTOR3* offset,
                         const D3DXVECTOR3* rot, const D3DXVECTOR3* scale, CObjFrame* frame,
                         SEffectData* data, CBattleEffect* parent, int spawnIndex, bool relative,
                         bool keep, const D3DXVECTOR3* anchorShift = nullptr);
// The handle is written once and not cleared by the work when it ends.
CBattleEffect* PutEffectAt(EffectHandle* handle, const SEffectAnchor* sceneObject,
                           const D3DXVECTOR3* pos, const SEffectAnchor* targetObject,
                           const D3DXVECTOR3* offset, const D3DXVECTOR3* rot,
                           const D3DXVECTOR3* scale, CObjFrame* frame, SEffectData* data,
                           CBattleEffect* parent, int spawnIndex, int spare, bool keep);

void EndEffect(EffectHandle* h);
void FinishEffect(EffectHandle* h);
void HideEffect(EffectHandle* h);
void ShowEffect(EffectHandle* h);

void ResetEffectWorks();
void EndAllEffects();
void EndEffectsOfData(const SEffectData* data);
void UpdateEffects(float ms);
void UpdateScreenEffects(float ms);
void SyncEffectColors();
void DrawEffects(bool cullPassOnly);
// The quads that DrawEffects draws at once go out in batches (render/particle_draw.cpp).
void BeginParticleBatch();
void FlushParticleBatch();
void EndParticleBatch();
void DrawEffectDispList();
bool IsEffectPlaying(const SEffectData* data);
void InvalidateEffects();
void RestoreEffects();
