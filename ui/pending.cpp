#include "ui/pending.h"

// screen fades
void UpdateScreenFade() {}
void DrawScreenFade(int) {}
void UpdateLetterbox() {}
void DrawLetterbox() {}
bool IsFadeBusy() {
    return false;
}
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

// balloons
bool CEmotion::Load() {
    return true;
}
void CEmotion::Reload() {}
void CEmotion::ReleaseTexture() {}

// portraits
void CPortraitMngr::Init() {}
void CPortraitMngr::ReleaseTextures() {}
void CPortraitMngr::RebuildAll() {}

// place names
void InitPlaceName() {}
void ReleasePlaceNameTexture() {}
void CPlaceName::Open() {}
