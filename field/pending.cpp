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

// --- Scene operations: the map-object table and services they drive ---
#include "core/sound_effect.h"
#include <cmath>
SMapObject g_MapObjects[MAP_OBJECTS];
uint16_t g_wMapObjectCount = 0;
void GetMapObjectMatrix(uint16_t index, D3DXMATRIX* out) {
    D3DXMatrixIdentity(out);
    if (index >= MAP_OBJECTS) return;
    const SMapObject& o = g_MapObjects[index];
    D3DXMATRIX rot;
    D3DXMatrixRotationYawPitchRoll(&rot, o.yaw * 0.017453292f, o.pitch * 0.017453292f,
                                   o.roll * 0.017453292f);
    D3DXMATRIX move;
    D3DXMatrixTranslation(&move, o.position[0], o.position[1], o.position[2]);
    D3DXMatrixMultiply(out, &rot, &move);
}
void StartMapObjectAnim(uint16_t index, int32_t target) {
    if (index >= MAP_OBJECTS) return;
    SMapObject& o = g_MapObjects[index];
    o.targetFrame = target;
    const int32_t perFrame = o.fps ? 1000 / o.fps : 0;
    o.duration = int32_t(std::abs(int64_t(o.startFrame) - target) * perFrame);
    o.elapsed = 0;
    o.flags |= MAPOBJ_FLAG_ANIMATING;
    if (o.flags & MAPOBJ_FLAG_SOUND) SoundEffectPlay(o.sound, 1, 0, 0, 0);
}
void SetMapObjectFrame(uint16_t index, int32_t frame) {
    if (index >= MAP_OBJECTS) return;
    g_MapObjects[index].frame = float(frame);
    g_MapObjects[index].startFrame = frame;
}
void SetMapObjectAnimSpeed(uint16_t index, uint8_t fps) {
    if (index < MAP_OBJECTS) g_MapObjects[index].fps = fps;
}
void FadeInMapObject(SMapObject* o, float ms) {
    o->fadeDuration = -ms;
    o->fadeTimer = 0.f;
}
void FadeOutMapObject(SMapObject* o, float ms) {
    o->fadeDuration = ms;
    o->fadeTimer = ms;
}
void AttachChrToMapObject(int, uint16_t, const char*) {}
// --- end of the scene operations' block ---
