#include "field/pending.h"
#include "core/game_state.h"
#include "core/globals.h"
#include "render/device_objects.h"
#include "render/obj_file.h"

// map objects
void InitMapObjects() {}
void ReleaseMapObjects(int) {}

// camera
CCamera g_Camera;
void CCamera::SelectParam(void*) {}
// Least body until the camera lands: a fixed follow view of the controlled character, 12 up and
// 14 behind (towards -z), looking at a point 1 above its feet; the projection of the device
// state's default field of view.
void CCamera::Update(bool, int) {
    const SActorRecord* leader = g_pPlayerActor ? g_pPlayerActor : GetChrActor(0);
    if (!leader) return;
    const float* p = leader->vPos;
    const D3DXVECTOR3 at(p[0], p[1] + 1.f, p[2]), eye(p[0], p[1] + 12.f, p[2] - 14.f),
        up(0.f, 1.f, 0.f);
    D3DXMatrixLookAtLH(&g_mView, &eye, &at, &up);
    const float aspect =
        g_nScreenHeight > 0 ? (float)g_nScreenWidth / (float)g_nScreenHeight : 4.f / 3.f;
    D3DXMatrixPerspectiveFovLH(&g_mProjection, D3DX_PI / 4, aspect, 1.f, 1000.f);
    D3DXMatrixMultiply(&g_mViewProj, &g_mView, &g_mProjection);
}
void CCamera::UpdateCommands() {}

// .x meshes
bool ReadMapMeshX(const char*, SMapMesh*) {
    return false;
}

// lights
void InitLantern() {}
void UpdateSunLight(float) {}
void GetLightColorAt(const D3DXVECTOR3*, DWORD*, DWORD*) {}

// map objects and attachment
bool IsMapObjectLoaded(int) {
    return false;
}
CObjFrame* GetAttachFrame(DWORD) {
    return nullptr;
}
void DrawSkyObjects() {}
void DrawMapObjects() {}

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

// --- Script engine: the field services that map entry and the scene reset call ---
void CameraResetCommands() {}
void CameraStopFollowChr() {}
void CameraSetEyeMode(int) {}
void LoadMapObjects(const char*) {}
void LoadMapObjectsXFile() {}
void UpdateMapObjects(float) {}
void RestartLoopingMapObjects() {}
void BurnMapLight() {}
// --- end of the script engine's block ---
