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

// map fade
void ResetMapFade();

// map objects
void InitMapObjects();
void ReleaseMapObjects(int mode);


// lights
void InitLantern();

// frame draw: the current scene without overlays into the screen capture
void CaptureSceneFrame(int mode);
void UpdateSunLight(float stepMs);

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

// effect works: a fixed system effect at a point (the walk dust)
void PutSysEffectAt(int effect, const D3DXVECTOR3* pos);

// frame draw
void DrawFrame(BYTE full, BYTE withFades);
void UpdateMapAnimation(float frameMs);

// scene colour and screen filters
void UpdateSceneColor();
void UpdateSubColor();
void UpdateScreenTint(float stepMs);

// character sprites
void UpdateChrEffects(float stepMs);

// --- Script engine: the field services that map entry and the scene reset call ---
// map objects
void LoadMapObjects(const char* baseName);
void LoadMapObjectsXFile();
void UpdateMapObjects(float ms);
void RestartLoopingMapObjects();
void BurnMapLight();
// screen tint
void StartScreenTint(int ms, DWORD color, int mode, int a, int b);
void EndScreenTint(int ms);
// --- end of the script engine's block ---
