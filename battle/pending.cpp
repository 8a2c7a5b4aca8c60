#include "battle/pending.h"

// flow
void BattleEntry(int, DWORD, int, int, WORD) {}
CBattle g_Battle;
void CBattle::StartBattle() {
    m_nResult = 0;
    m_bGameOver = 0;
}
void CBattle::BattleLoop() {}
void CBattle::Release() {}
void CBattle::ReleaseDeviceResources() {}
void CBattle::RebuildDeviceResources() {}
void CBattle::QueueUnitDisplay() {}
void CBattle::DrawUnitChips() {}
void CBattle::DrawFloorMarkers() {}
void CBattle::DrawOverlay2D() {}
bool CBattle::CameraFollowUnit(SCameraCmdSlot*) {
    return false;
}
int CBattle::StartDamageReaction(SBtObjWork*, SBtObjWork*, int, int, int, int, int) {
    return 0;
}
int CBattle::HitTarget(SBtObjWork*, SBtObjWork*) {
    return 0;
}

// cut-ins
void InitCutIns() {}
void ClearCutIns() {}
void UpdateCutIns(float) {}
void DrawCutIns() {}

// game over
void GameOver::Reset() {}
bool GameOver::Update(float) {
    return false;
}
void GameOver::Draw() {}

// battle drawing and units
void DrawTutorialPointer() {}
void BattleBreakMap_Draw() {}
void DrawBtlUnitProc(SBtObjWork*) {}
bool IsBtlUnitOnScreen(SBtDispWork*) {
    return true;
}
void GetBtlUnitPos(D3DXVECTOR3*, SBtObjWork*) {}
void GetBtlUnitFloorPos(D3DXVECTOR3*, SBtObjWork*) {}

// crafts
bool IsGradedCraftNo(int craft) {
    return craft >= 140 && craft <= 142;
}
bool IsSCraftNo(int craft) {
    return craft >= 230 && craft <= 283;
}

// party units
int FindPartyUnit(int) {
    return 255;
}
WORD* GetBtlUnitEquip(int) {
    return nullptr;
}
WORD* GetBtlUnitQuartz(int) {
    return nullptr;
}
