// Least bodies of field services that start-up and the device rebuild call and that are not
// built yet. Each line goes when the real service lands.
#pragma once
#include "platform/wintypes.h"

struct SActorRecord;
struct SChrRecord;

// map fade
void ResetMapFade();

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

// map model (the model loader is not built yet): the drawn model of a map cache slot
class CObjFile;
struct SMapMesh;
// LoadXFile (divide on, collision data off, resample 0, archive or -1 for loose): false and a
// null model until models load.
bool LoadMapModel(const char* path, CObjFile** out, int archive);
void FreeMapModel(CObjFile* model);
void ReleaseMapModelTextures(CObjFile* model);
void RebuildMapModelTextures(CObjFile* model);
void GetMapModelCounts(const CObjFile* model, DWORD* indices, DWORD* vertices);
// The position-only mesh of a ".x" source (read, optimised in place and cloned to D3DFVF_XYZ):
// false until the .x mesh import is built.
bool ReadMapMeshX(const char* path, SMapMesh* out);

// lights
void InitLantern();

// frame draw: the current scene without overlays into the screen capture
void CaptureSceneFrame(int mode);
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
// screen tint
void StartScreenTint(int ms, DWORD color, int mode, int a, int b);
void EndScreenTint(int ms);
// --- end of the script engine's block ---
