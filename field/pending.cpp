#include "field/pending.h"

// map objects
void InitMapObjects() {}
void ReleaseMapObjects(int) {}

// map objects and attachment
bool IsMapObjectLoaded(int) {
    return false;
}
CObjFrame* GetAttachFrame(DWORD) {
    return nullptr;
}
void DrawSkyObjects() {}
void DrawMapObjects() {}
CObjFile* GetMapObjectModel(uint16_t) {
    return nullptr;
}
void GetMapObjectMatrix(uint16_t, D3DXMATRIX* out) {
    if (out) D3DXMatrixIdentity(out);
}
bool GetBtlModelShadowUnit(D3DXVECTOR3*, CObjFile**, float*) {
    return false;
}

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

// --- Script engine: the field services that map entry and the scene reset call ---
void LoadMapObjects(const char*) {}
void LoadMapObjectsXFile() {}
void UpdateMapObjects(float) {}
void RestartLoopingMapObjects() {}
void BurnMapLight() {}
// --- end of the script engine's block ---
