#include "field/pending.h"
#include "ui/menu_loop.h"

// map fade
void ResetMapFade() {}

// map objects
void InitMapObjects() {}
void ReleaseMapObjects(int) {}

// camera
CCamera g_Camera;
void CCamera::SelectParam(void*) {}
void CCamera::Update(bool, int) {}
void CCamera::UpdateCommands() {}

// map model and .x meshes
bool LoadMapModel(const char*, CObjFile** out, int) {
    if (out) *out = nullptr;
    return false;
}
void FreeMapModel(CObjFile*) {}
void ReleaseMapModelTextures(CObjFile*) {}
void RebuildMapModelTextures(CObjFile*) {}
void GetMapModelCounts(const CObjFile*, DWORD* indices, DWORD* vertices) {
    *indices = 0;
    *vertices = 0;
}
bool ReadMapMeshX(const char*, SMapMesh*) {
    return false;
}

// lights
void InitLantern() {}

// frame draw
void CaptureSceneFrame(int) {}
void UpdateSunLight(float) {}

// player control
int g_nTalkTarget = 255;
void MoveParty() {}

// talk target and encounter search
int SearchActionTarget() {
    return 255;
}
int SearchEncountSymbol() {
    return 255;
}

// follow trail
CFollowTrail g_FollowTrail;
void CFollowTrail::ResetTo(SChrRecord*) {}

// ground contact and map-object contact
bool SnapChrToGround(SActorRecord*, bool) {
    return false;
}
void UpdateChrAttachments() {}

// monster symbols
void MoveMonsterSymbols() {}

// frame draw
// The least frame: a menu screen's frame (clear, fades, windows, pointer, present); the windows'
// pointer glide and their removal after closing live in their draw.
void DrawFrame(BYTE full, BYTE) {
    if (full) DrawMenuScreen(nullptr);
}
void UpdateMapAnimation(float) {}

// scene colour and screen filters
void UpdateSceneColor() {}
void UpdateSubColor() {}
void UpdateScreenTint(float) {}

// character sprites
void UpdateChrEffects(float) {}

// --- Script engine: the field services that map entry and the scene reset call ---
void CameraResetCommands() {}
void CameraStopFollowChr() {}
void CameraSetEyeMode(int) {}
void LoadMapObjects(const char*) {}
void LoadMapObjectsXFile() {}
void UpdateMapObjects(float) {}
void RestartLoopingMapObjects() {}
void BurnMapLight() {}
void StartScreenTint(int, DWORD, int, int, int) {}
void EndScreenTint(int) {}
// --- end of the script engine's block ---
