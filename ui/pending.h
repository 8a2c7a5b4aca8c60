// Least bodies of window-framework and overlay services that start-up, shutdown and the
// device rebuild call and that are not built yet. Each line goes when the real service lands.
#pragma once
#include "platform/wintypes.h"

// screen fades
void UpdateScreenFade();
void DrawScreenFade(int layer);
void UpdateLetterbox();
void DrawLetterbox();
bool IsFadeBusy();
void InitFadeWork();
void ReleaseFadeResources();
void SetScreenFadeLevel(int level);

// screen capture
bool CaptureCreate();
void CaptureRelease();
void CaptureReleaseTextures();
void CaptureInit(int mode);

// encounter transition
void ReleaseEncountResources();
void EncountTestReload();

// minimap
bool LoadMinimap();
void ReloadMinimap();
void ReleaseMinimapTexture();
void OpenMinimap(int mode);

// balloons
class CEmotion {
  public:
    static bool Load();
    static void Reload();
    static void ReleaseTexture();
};

// portraits
class CPortraitMngr {
  public:
    static void Init();
    static void ReleaseTextures();
    static void RebuildAll();
};

// place names
void InitPlaceName();
void ReleasePlaceNameTexture();
class CPlaceName {
  public:
    static void Open();
};
