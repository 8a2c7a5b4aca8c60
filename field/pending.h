// Least bodies of field services that start-up and the device rebuild call and that are not
// built yet. Each line goes when the real service lands.
#pragma once
// The built field services, for the callers of this header.
#include "field/camera.h"
#include "field/follow_trail.h"
#include "field/ground_contact.h"
#include "field/monster_symbol.h"
#include "field/party_move.h"
#include "field/search.h"
#include "platform/wintypes.h"

struct SActorRecord;
struct SChrRecord;

#include "field/scene_color.h"
#include "field/chr_sprite.h"
#include "field/frame_draw.h"
#include "platform/d3dx8.h"
class CObjFrame;

// map objects
void InitMapObjects();
void ReleaseMapObjects(int mode);

#include "field/lights.h"
// map objects: whether object n is loaded (none yet)
bool IsMapObjectLoaded(int index);
// riding and attachment: the map-object frame a character is attached to (none yet)
CObjFrame* GetAttachFrame(DWORD chr);
// map objects: the sky objects and the map objects' meshes of a map layer (none yet)
void DrawSkyObjects();
void DrawMapObjects();

// map-object contact, riding and attachment (the map objects are not built yet): no object
// floor, no object contact, every move passes, no standing entries to clear
struct D3DXVECTOR3;
bool GetMapObjectFloor(SActorRecord* actor, const D3DXVECTOR3* p0, const D3DXVECTOR3* p1,
                       D3DXVECTOR3* floor);
bool HitMapObjectSphere(SActorRecord* actor, const D3DXVECTOR3* c0, const D3DXVECTOR3* c1,
                        D3DXVECTOR3* contact);
int BumpMapObjects(SActorRecord* actor, float x, float y, float z);
void ClearChrStandFrame(int chr);
void UpdateChrAttachments();

// --- Script engine: the field services that map entry and the scene reset call ---
// map objects
void LoadMapObjects(const char* baseName);
void LoadMapObjectsXFile();
void UpdateMapObjects(float ms);
void RestartLoopingMapObjects();
void BurnMapLight();
// --- end of the script engine's block ---

// --- Scene operations: the map-object table and services they drive (the map objects' own
// source replaces this block) ---
#include <cstdint>
class CObjFile;
constexpr int MAP_OBJECTS = 64;
constexpr uint32_t MAPOBJ_FLAG_OPEN = 0x02;
constexpr uint32_t MAPOBJ_FLAG_ANIMATING = 0x08;
constexpr uint32_t MAPOBJ_FLAG_SOUND = 0x800;
struct SMapObject {
    char name[256];
    float position[3];
    float yaw, pitch, roll; // degrees
    uint32_t flags;
    uint16_t sound;
    int32_t elapsed, duration; // ms
    int32_t frameA, frameB;
    float frame; // the pose drawn
    int32_t startFrame, targetFrame;
    uint8_t fps;
    CObjFile* model;
    D3DXMATRIX world;
    float alpha, fadeTimer, fadeDuration;
};
extern SMapObject g_MapObjects[MAP_OBJECTS];
extern uint16_t g_wMapObjectCount;
void GetMapObjectMatrix(uint16_t index, D3DXMATRIX* out);
void StartMapObjectAnim(uint16_t index, int32_t target);
void SetMapObjectFrame(uint16_t index, int32_t frame);
void SetMapObjectAnimSpeed(uint16_t index, uint8_t fps);
void FadeInMapObject(SMapObject* object, float ms);
void FadeOutMapObject(SMapObject* object, float ms);
void AttachChrToMapObject(int chr, uint16_t object, const char* frameName);
// --- end of the scene operations' block ---
