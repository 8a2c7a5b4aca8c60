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
bool IsFadingOut();
void FadeIn(float seconds, DWORD rgb);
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
void UpdateMinimap();

// balloons
class CEmotion {
  public:
    static bool Load();
    static void Reload();
    static void ReleaseTexture();
};
void SetHoverBalloon(int partyTarget, int pointedTarget, BYTE first, BYTE last, int msPerPattern);

// portraits
class CPortraitMngr {
  public:
    static void Init();
    static void ReleaseTextures();
    static void RebuildAll();
    static void Update(float stepMs);
};

// place names
void InitPlaceName();
void ReleasePlaceNameTexture();
void UpdatePlaceName(float stepMs);
class CPlaceName {
  public:
    static void Open();
};

// system message box: modal, x and y -1 centre it
class CWindow;
void SystemMessageBox(const char* text, CWindow* background, int x, int y);
// save notice
void ShowNotice();
void UpdateNotice(float stepMs);
