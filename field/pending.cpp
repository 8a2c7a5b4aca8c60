#include "field/pending.h"
#include "ui/menu_loop.h"

// map fade
void ResetMapFade() {}

// map objects
void InitMapObjects() {}
void ReleaseMapObjects(int) {}


// lights
void InitLantern() {}

// frame draw
void CaptureSceneFrame(int) {}
void UpdateSunLight(float) {}

// map-object contact
bool GetMapObjectFloor(SActorRecord*, const D3DXVECTOR3*, const D3DXVECTOR3*, D3DXVECTOR3*) {
    return false;
}
bool HitMapObjectSphere(SActorRecord*, const D3DXVECTOR3*, const D3DXVECTOR3*, D3DXVECTOR3*) {
    return false;
}
int BumpMapObjects(SActorRecord*, float, float, float) {
    return 1;
}
void ClearChrStandFrame(int) {}
void UpdateChrAttachments() {}

// effect works
void PutSysEffectAt(int, const D3DXVECTOR3*) {}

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
void LoadMapObjects(const char*) {}
void LoadMapObjectsXFile() {}
void UpdateMapObjects(float) {}
void RestartLoopingMapObjects() {}
void BurnMapLight() {}
void StartScreenTint(int, DWORD, int, int, int) {}
void EndScreenTint(int) {}
// --- end of the script engine's block ---
