// Least bodies of window-framework and overlay services that start-up, shutdown and the
// device rebuild call and that are not built yet. Each line goes when the real service lands.
#pragma once
#include "platform/wintypes.h"

// screen fades: colour fades with their level arithmetic, drawn as a plain quad; no letterbox
void UpdateScreenFade(); // one step of the frame timer's step time
void UpdateLetterbox();
void DrawLetterbox();
void InitFadeWork();
void ReleaseFadeResources();
void SetScreenFadeLevel(int level);
void FadeIn(float seconds, DWORD rgb);
void FadeOut(float seconds, int target, DWORD rgb);
bool IsFadeBusy();
bool IsFadingOut();
void UpdateScreenFade(float ms);
void DrawScreenFade(int layer);
float GetScreenFadeLevel();

// screen capture
bool CaptureCreate();
void CaptureRelease();
void CaptureReleaseTextures();
void CaptureInit(int mode);
// Least body until the screen capture lands: the frame just drawn into the capture image
// (grey: turned grey), used as a menu background.
void CaptureScreen(int grey);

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

// save notice
void ShowNotice();
void UpdateNotice(float stepMs);

// --- Script engine: the overlay services that a scene change calls ---
void StartCrossFade(float seconds);
void CloseMinimap(int ms);
void OpenTownNameWindow(WORD id);
void CloseTownNameWindow();
bool IsTownNameWindowOpen(WORD id);
// --- end of the script engine's block ---
