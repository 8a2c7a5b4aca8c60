// Effect data records (the ".eff" file) and the effect data cache that shares them by name.
// The records are stored exactly as in the file; run-time handles (textures, models, children)
// live in a side table indexed like the cache slots.
#pragma once
#include "platform/d3d8.h"
#include <cstddef>
#include <cstdint>

class CObjFile;

constexpr uint16_t EFFDATA_FACE8 = 0x0001;
constexpr uint16_t EFFDATA_FACEUNIT = 0x0002;
constexpr uint16_t EFFDATA_FOLLOW = 0x0004;
constexpr uint16_t EFFDATA_UNLIT = 0x0008;
constexpr uint16_t EFFDATA_BILLBOARD = 0x0010;
constexpr uint16_t EFFDATA_SCREEN = 0x0020;
constexpr uint16_t EFFDATA_UNITCOLOR = 0x0040;
constexpr uint16_t EFFDATA_CULLPASS = 0x0080;
constexpr uint16_t EFFDATA_NOFRAMEROT = 0x0100;

constexpr int EFFECT_TEXTURES = 4;
constexpr int EFFECT_EMITTERS = 16;
constexpr int EFFECT_SPAWNS = 8;
constexpr int EFFECT_CHILDREN = 2;
constexpr int EFFECT_KEYS = 4;
constexpr int EFFECT_DISP_LISTS = 10;
constexpr int EFFECT_NAME_SIZE = 16;
constexpr uint8_t EMITTER_ENABLED = 0x02;
constexpr uint8_t EMITTER_KIND_MODEL = 10;
constexpr uint8_t EMITTER_KIND_RIBBON = 15;

struct SEffectKey {
    uint8_t flags;
    uint8_t pad0[3];
    uint32_t time; // ms from the particle's start
    uint32_t pad1;
    float vMin[3], vMax[3];
};
static_assert(sizeof(SEffectKey) == 36);

struct SEffectColorKey {
    uint32_t pad0;
    uint32_t time;
    uint16_t randomExtra; // 0..n-1 ms added to the segment ending here
    uint16_t pad1;
    uint8_t argb[4]; // A, R, G, B
};
static_assert(sizeof(SEffectColorKey) == 16);

struct SEffectSpawn {
    uint8_t what;      // 0 a particle, else a child effect
    uint8_t index;     // emitter or child number
    uint8_t limit;     // 255 unlimited, 254 the work's target count
    uint8_t perFiring; // items made each firing
    float start, interval, extraInterval;
    uint8_t trigger; // 0 time, 1 ground contact, 2 cycle end
    uint8_t placement;
    uint8_t pad[2];
    float initialTimer;
};
static_assert(sizeof(SEffectSpawn) == 24);

struct SEffectEmitter {
    uint8_t pad0[17];
    char szModel[16];
    uint8_t texIndex;
    uint8_t pad1[2];
    float p[6];
    float uv[4]; // u0, v0, u1, v1
    uint8_t listKey;
    uint8_t pad2;
    uint16_t drawFlags;
    uint32_t modelPtr; // run time in the original; zero after loading
    uint8_t flags;
    uint8_t pad3[3];
    uint32_t behave;
    uint8_t kind;
    uint8_t pad4[3];
    float cycle;
    uint32_t pad5;
    float trailLife;
    float baseRot[3];
    float swayLimit[3];
    uint16_t swayPhase[3];
    uint8_t pad6[2];
    float swayPeriodMin[3];
    float swayPeriodMax[3];
    uint8_t pad7[32];
    float vSpeedMin, vSpeedMax, gravity, fadeThreshold;
    uint8_t motion;
    uint8_t pad8[3];
    float bounce, touchRadius;
    uint8_t pad9[16];
    float shakeH, shakeV, shakeTime;
    uint16_t sound;
    uint8_t dispList;
    uint8_t pad10;
    uint16_t behave2;
    uint8_t pad11[2];
    SEffectKey pos[4];
    uint8_t posCount, pad12[3];
    SEffectKey rot[4];
    uint8_t rotCount, pad13[3];
    SEffectKey scale[4];
    uint8_t scaleCount, pad14[3];
    SEffectKey orbit[4];
    uint8_t orbitCount, pad15[3];
    SEffectColorKey color1[4];
    uint8_t color1Count, pad16[3];
    SEffectColorKey color2[4];
    uint8_t color2Count, pad17[3];
    uint16_t texAnim;
    uint8_t pad18[2];
    float scrollU, scrollV;
    uint32_t frameInterval;
    uint32_t pad19;
    uint8_t lastFrame, loopFrame;
    uint8_t pad20[2];
};
static_assert(sizeof(SEffectEmitter) == 1012);
static_assert(offsetof(SEffectEmitter, szModel) == 17 && offsetof(SEffectEmitter, p) == 36);
static_assert(offsetof(SEffectEmitter, drawFlags) == 78 && offsetof(SEffectEmitter, kind) == 92);
static_assert(offsetof(SEffectEmitter, swayPhase) == 132 &&
              offsetof(SEffectEmitter, vSpeedMin) == 196);
static_assert(offsetof(SEffectEmitter, motion) == 212 && offsetof(SEffectEmitter, shakeH) == 240);
static_assert(offsetof(SEffectEmitter, sound) == 252 && offsetof(SEffectEmitter, behave2) == 256);
static_assert(offsetof(SEffectEmitter, pos) == 260 && offsetof(SEffectEmitter, posCount) == 404);
static_assert(offsetof(SEffectEmitter, orbit) == 704 && offsetof(SEffectEmitter, color1) == 852);
static_assert(offsetof(SEffectEmitter, color2Count) == 984 &&
              offsetof(SEffectEmitter, texAnim) == 988);
static_assert(offsetof(SEffectEmitter, frameInterval) == 1000 &&
              offsetof(SEffectEmitter, lastFrame) == 1008);

struct SEffectData {
    char szTexture[EFFECT_TEXTURES][EFFECT_NAME_SIZE];
    uint32_t texturePtr[EFFECT_TEXTURES]; // run time in the original; zero after loading
    char szName[EFFECT_NAME_SIZE];
    uint16_t flags;
    uint8_t cullRadius; // 0 = 3, 255 = never culled
    uint8_t pad0;
    SEffectEmitter emitter[EFFECT_EMITTERS];
    SEffectSpawn spawn[EFFECT_EMITTERS][EFFECT_SPAWNS];
    uint32_t childPtr[EFFECT_CHILDREN]; // run time in the original; zero after loading
    char szChild[EFFECT_CHILDREN][EFFECT_NAME_SIZE];
    uint16_t liveWorks; // works playing the record
    uint16_t pad1;
};
static_assert(sizeof(SEffectData) == 19408);
static_assert(offsetof(SEffectData, flags) == 96 && offsetof(SEffectData, emitter) == 100);
static_assert(offsetof(SEffectData, spawn) == 16292 && offsetof(SEffectData, childPtr) == 19364);
static_assert(offsetof(SEffectData, szChild) == 19372 && offsetof(SEffectData, liveWorks) == 19404);

// What loading a record resolved: textures, emitter models, children.
struct SEffectRuntime {
    IDirect3DTexture8* texture[EFFECT_TEXTURES];
    CObjFile* model[EFFECT_EMITTERS];
    SEffectData* child[EFFECT_CHILDREN];
};

// A float from a file or from motion on it, as an integer: truncated, clamped, NaN as 0.
inline int64_t EffectToInt(float f) {
    if (!(f == f)) return 0;
    if (f > 4.6e18f) return int64_t(4.6e18);
    if (f < -4.6e18f) return -int64_t(4.6e18);
    return int64_t(f);
}

// Copies a file image into a record and checks it; false (why) for a short or damaged image.
bool ReadEffectImage(SEffectData* out, const uint8_t* image, size_t size, const char** why);

// Checks a record read from a file: indices and counts within their tables, names terminated.
// False with a reason for the log.
bool ValidateEffectData(const SEffectData& d, const char** why);
// Zeroes the stored run-time fields (handles, children, the live work count).
void ClearEffectRuntimeFields(SEffectData* d);

// ---------------------------------------------------------------------------------------------
// The cache

constexpr int EFFECT_CACHE_SLOTS = 100;
constexpr int SYS_EFFECTS = 60;
constexpr int BATTLE_SYS_EFFECTS = 8;

extern SEffectData g_EffectData[EFFECT_CACHE_SLOTS];
extern int g_EffectDataRef[EFFECT_CACHE_SLOTS];
extern char g_EffectDataName[EFFECT_CACHE_SLOTS][EFFECT_NAME_SIZE];
extern SEffectData* g_SysEffect[SYS_EFFECTS];

class CEffectMngr {
  public:
    static bool Load(SEffectData** out, const char* folder, const char* name, bool noShare);
    static int Release(SEffectData** p);
    static int SlotOf(const SEffectData* d); // -1 when d is no cache record
};

// The side-table entry of a cache record, null for any other record.
SEffectRuntime* GetEffectRuntime(const SEffectData* d);
IDirect3DTexture8* GetEffectTexture(const SEffectData* d, int index);
IDirect3DTexture8** GetEffectTextureSlot(const SEffectData* d, int index);
CObjFile* GetEffectModel(const SEffectData* d, int emitter);
SEffectData* GetEffectChild(const SEffectData* d, int child);

bool InitEffectMngr();
void ReleaseEffectMngr(); // frees every slot (tests, shutdown)
bool LoadEffect(SEffectData** out, const char* name, bool noShare);
bool LoadEffectData(SEffectData* slot, const char* folder, const char* fileName);
void FreeEffectData(SEffectData* rec);
void LoadEffectResources(SEffectData* rec);
void LoadEffectDeviceResources(SEffectData* rec); // textures and models only
void ReleaseEffectDataResources(SEffectData* rec);
void LoadSystemEffects();
void ReleaseSystemEffects();
void ReleaseBattleEffectData();
extern const char* const g_SysEffectNames[SYS_EFFECTS];

// Folders of the loose effect files searched for textures, models and children.
constexpr int EFFECT_SEARCH_FOLDERS = 9;
extern const char* const g_EffectSearchFolders[EFFECT_SEARCH_FOLDERS];
constexpr int EFFECT_ARCHIVE = 51;

// snprintf into a path buffer: false (and the buffer cut) when it does not fit.
bool FormatEffectPath(char* out, size_t size, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
