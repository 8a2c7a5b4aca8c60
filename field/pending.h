// Least bodies of field services that start-up and the device rebuild call and that are not
// built yet. Each line goes when the real service lands.
#pragma once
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

// camera
class CCamera {
  public:
    void SelectParam(void* param); // the camera parameter record of the game-state block
    void Update(bool snap, int unused);
    void UpdateCommands();
};
extern CCamera g_Camera;

// .x meshes
class CObjFile;
struct SMapMesh;
// The position-only mesh of a ".x" source (read, optimised in place and cloned to D3DFVF_XYZ):
// false until the .x mesh import is built.
bool ReadMapMeshX(const char* path, SMapMesh* out);

// lights
void InitLantern();
// Adds the map's point lights at a position to a sprite's two colours (no lights yet).
void GetLightColorAt(const D3DXVECTOR3* pos, DWORD* c1, DWORD* c2);
// map objects: whether object n is loaded (none yet)
bool IsMapObjectLoaded(int index);
// riding and attachment: the map-object frame a character is attached to (none yet)
CObjFrame* GetAttachFrame(DWORD chr);
// map objects: the sky objects and the map objects' meshes of a map layer (none yet)
void DrawSkyObjects();
void DrawMapObjects();

void UpdateSunLight(float stepMs);

// player control: 0-127 a character record, 128 + n actor trigger n, 255 none
extern int g_nTalkTarget;
void MoveParty();

// talk target and encounter search
int SearchActionTarget();  // 255: nothing
int SearchEncountSymbol(); // 255: none

// follow trail
class CFollowTrail {
  public:
    void ResetTo(SChrRecord* mover);
};
extern CFollowTrail g_FollowTrail;

// ground contact and map-object contact
bool SnapChrToGround(SActorRecord* actor, bool jumping);
void UpdateChrAttachments();

// monster symbols
void MoveMonsterSymbols();

// --- Script engine: the field services that map entry and the scene reset call ---
// camera commands (the camera's parameter record in the game state is written directly)
void CameraResetCommands();
void CameraStopFollowChr();
void CameraSetEyeMode(int mode);
// map objects
void LoadMapObjects(const char* baseName);
void LoadMapObjectsXFile();
void UpdateMapObjects(float ms);
void RestartLoopingMapObjects();
void BurnMapLight();
// --- end of the script engine's block ---
