#include "ui/pending.h"

// screen fades
void UpdateScreenFade() {}
void DrawScreenFade(int) {}
void UpdateLetterbox() {}
void DrawLetterbox() {}
bool IsFadeBusy() {
    return false;
}
bool IsFadingOut() {
    return false;
}
void FadeIn(float, DWORD) {}
void InitFadeWork() {}
void ReleaseFadeResources() {}
void SetScreenFadeLevel(int) {}

// screen capture
bool CaptureCreate() {
    return true;
}
void CaptureRelease() {}
void CaptureReleaseTextures() {}
void CaptureInit(int) {}

// encounter transition
void ReleaseEncountResources() {}
void EncountTestReload() {}

// minimap
bool LoadMinimap() {
    return true;
}
void ReloadMinimap() {}
void ReleaseMinimapTexture() {}
void OpenMinimap(int) {}
void UpdateMinimap() {}

// balloons
bool CEmotion::Load() {
    return true;
}
void CEmotion::Reload() {}
void CEmotion::ReleaseTexture() {}
void SetHoverBalloon(int, int, BYTE, BYTE, int) {}

// portraits
void CPortraitMngr::Init() {}
void CPortraitMngr::ReleaseTextures() {}
void CPortraitMngr::RebuildAll() {}
void CPortraitMngr::Update(float) {}

// place names
void InitPlaceName() {}
void ReleasePlaceNameTexture() {}
void UpdatePlaceName(float) {}
void CPlaceName::Open() {}

// system message box
void SystemMessageBox(const char*, CWindow*, int, int) {}
// save notice
void ShowNotice() {}
void UpdateNotice(float) {}
