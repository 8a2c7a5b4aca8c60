// Map objects: up to 64 models placed on a field map by its OPS file (doors and chests that open
// and close by animation, lifts and platforms that characters stand on and ride, billboards, sky
// objects that follow the camera, models that stand in for characters). The OPS file also brings
// the map's scene flags, its fog, its sun block and its point lights. Character contact with the
// objects, riding and attachment to object frames are in field/map_object_contact.cpp.
#pragma once
#include "field/lights.h"
#include "platform/d3dx8.h"
#include "platform/wintypes.h"
#include <cstddef>
#include <cstdint>

class CObjFile;
class CObjFrame;
struct SActorRecord;

constexpr int MAP_OBJECT_MAX = 64;
constexpr int MAP_OBJECT_NAME_SIZE = 256;
constexpr int OPS_ARCHIVE = 50;
constexpr float MAP_OBJECT_TOUCH_CLOSE_SQ = 100.f; // a touch object closes beyond 10 units

// SMapObject::dwFlags
constexpr uint32_t MAPOBJ_BILLBOARD = 0x01;      // always turned to face the camera
constexpr uint32_t MAPOBJ_OPEN = 0x02;           // at frame B
constexpr uint32_t MAPOBJ_HIDDEN = 0x04;         // not updated, not drawn
constexpr uint32_t MAPOBJ_ANIMATING = 0x08;      //
constexpr uint32_t MAPOBJ_TOUCH = 0x10;          // opened when the leader touches it
constexpr uint32_t MAPOBJ_LOOP = 0x20;           // looping animation
constexpr uint32_t MAPOBJ_SOLID = 0x40;          // stood on, collided with
constexpr uint32_t MAPOBJ_NEAR_TEST = 0x80;      // no distance pre-test, near-only triangle test
constexpr uint32_t MAPOBJ_CULL_WHOLE = 0x100;    // with 0x1000: the whole object is view-culled
constexpr uint32_t MAPOBJ_BUMP_FRAME0 = 0x200;   // posed at frame 0 for bump tests
constexpr uint32_t MAPOBJ_COLLISION = 0x400;     // keeps its collision triangles; bumps on them
constexpr uint32_t MAPOBJ_SOUND = 0x800;         // sound effect when an animation starts
constexpr uint32_t MAPOBJ_NO_MESH_CULL = 0x1000; // no per-mesh view-cone culling
constexpr uint32_t MAPOBJ_UNLIT = 0x4000;        // not lit by BurnMapLight
constexpr uint32_t MAPOBJ_TURN_RIDERS = 0x8000;  // riders turn with it
constexpr uint32_t MAPOBJ_SKY = 0x10000;         // follows the camera target in x, z; no fog

struct SMapObject {
    char szName[MAP_OBJECT_NAME_SIZE]; // model file name
    float vPos[3];
    float fYaw, fPitch, fRoll; // degrees
    uint32_t dwFlags;          // MAPOBJ_*
    uint16_t wSound;           // sound effect number
    int32_t nElapsed;          // animation elapsed ms
    int32_t nDuration;         // animation duration ms
    int32_t nFrameA;           // closed
    int32_t nFrameB;           // open
    float fFrame;              // the pose that is drawn
    int32_t nStartFrame;       // where the running animation began
    int32_t nTargetFrame;
    uint8_t byFps;
    CObjFile* pModel; // null when none or not loaded
    D3DXMATRIX mWorld;
    float fAlpha;
    float fFadeTimer;
    float fFadeDuration; // < 0 fading in, > 0 fading out, 0 idle
};

// One object record of the OPS file (312 bytes).
#pragma pack(push, 1)
struct SOpsObject {
    char szName[MAP_OBJECT_NAME_SIZE];
    float vPos[3];
    float fYaw;
    uint32_t dwFlags;
    int32_t nElapsed;
    int32_t nDuration;
    int32_t nFrameA;
    int32_t nFrameB;
    uint32_t dwFrame;
    int32_t nStartFrame;
    int32_t nTargetFrame;
    uint16_t wSound;
    uint8_t byFps;
    uint8_t abyUnused[5];
};
#pragma pack(pop)
static_assert(sizeof(SOpsObject) == 312);
static_assert(offsetof(SOpsObject, vPos) == 256 && offsetof(SOpsObject, dwFlags) == 272);
static_assert(offsetof(SOpsObject, dwFrame) == 292 && offsetof(SOpsObject, wSound) == 304);
static_assert(offsetof(SOpsObject, byFps) == 306);

// The blocks after the object records: scene flags, fog (colour, start, end, a fourth word), the
// sun block, the light count; then the light records.
constexpr size_t OPS_TAIL_SIZE = 4 + 16 + sizeof(SSunLight) + 2;
static_assert(OPS_TAIL_SIZE == 78);
// The byte size of an OPS file with n objects and m lights.
constexpr size_t OpsFileSize(size_t n, size_t m) {
    return 2 + sizeof(SOpsObject) * n + OPS_TAIL_SIZE + sizeof(SMapLight) * m;
}

extern SMapObject g_MapObjects[MAP_OBJECT_MAX];
extern uint16_t g_nMapObjects;
extern uint8_t g_abMapObjectOpening[MAP_OBJECT_MAX];
extern uint16_t g_nMapObjectModels;

// Start-up: every record zeroed (world identity, alpha 1), no objects, no models.
void InitMapObjects();
// Reads the OPS file of a map (its model's name without folder and extension).
void LoadMapObjects(const char* mapName);
// Fills the object table, the fog, the sun block and the lights from an OPS image. False (the
// table then empty, the lights reset) for an image that is refused; counts above 64 keep the
// first 64 records and skip the rest.
bool ReadOpsImage(const uint8_t* data, size_t size);
// Loads the model of every object of the table.
void LoadMapObjectsXFile();
// Deletes every object's model; the attachment tables go too, their index tables unless kept.
void ReleaseMapObjects(uint8_t keepIndexTables);
// Animation, touch closing, world matrices, poses, texture scrolling and fades.
void UpdateMapObjects(float ms);

// The object of a script's index, null (logged) for one outside the table.
SMapObject* GetMapObject(int index);
// Whether object index is in the table and has a model.
bool IsMapObjectLoaded(int index);
// The total mesh count of the objects' models.
uint32_t GetMapObjectMeshCount();

void GetMapObjectMatrix(uint16_t index, D3DXMATRIX* out);
void OpenMapObject(uint16_t index);
void CloseMapObject(uint16_t index);
void SetMapObjectOpen(uint16_t index);
void StartMapObjectAnim(uint16_t index, int32_t target);
void SetMapObjectFrame(uint16_t index, int32_t frame);
void SetMapObjectAnimSpeed(uint16_t index, uint8_t fps);
void RestartLoopingMapObjects();
void FadeInMapObject(SMapObject* obj, float ms);
void FadeOutMapObject(SMapObject* obj, float ms);
void UpdateMapObjectFade(SMapObject* obj, float ms);

// Drawing: the sky objects at once, the other objects' visible meshes into the mesh list.
void DrawSkyObjects();
void DrawMapObjects();

// Bakes the point lights into the vertex colours of the map model and the objects' models.
void BurnMapLight();
// Each field actor whose character rides a map object puts that object at its place.
void SyncActorMapObjects();

// --- Contact, riding and attachment (field/map_object_contact.cpp) ---

extern CObjFrame* g_apStandFrame[128];
extern uint16_t g_awStandObject[128];
extern uint16_t g_awStandFrameNo[128];
extern CObjFrame* g_apAttachFrame[128];
extern uint16_t g_awAttachObject[128];
extern uint16_t g_awAttachFrameNo[128];

void ResetChrAttachments(uint8_t keepIndexTables);
// The standing entries of a character cleared (before its floor search).
void ClearChrStandFrame(int chr);
// The frame a character is attached to, null for none.
CObjFrame* GetAttachFrame(DWORD chr);
bool GetMapObjectFloor(SActorRecord* actor, const D3DXVECTOR3* p0, const D3DXVECTOR3* p1,
                       D3DXVECTOR3* floor);
bool HitMapObjectSphere(SActorRecord* actor, const D3DXVECTOR3* c0, const D3DXVECTOR3* c1,
                        D3DXVECTOR3* contact);
// 1 when the move to (x, y, z) passes the objects, 0 when one blocks it (its event starts).
int BumpMapObjects(SActorRecord* actor, float x, float y, float z);
void CheckMapObjectTouch();
void AttachChrToMapObject(int chr, uint16_t object, const char* frameName);
void RelinkChrAttachments();
void UpdateChrAttachments();
