// Least bodies of window-framework and overlay services that start-up, shutdown and the
// device rebuild call and that are not built yet. Each line goes when the real service lands.
#pragma once
#include "platform/wintypes.h"

// window framework: the window fields and operations the field loop uses. The least table
// opens a window fully on its next update and ends a closing one on its next update; a fully
// open window takes a decide press as the choice of its first item.
constexpr WORD CWND_KEYMOVE = 0x0001;
constexpr WORD CWND_OPENING = 0x0002;
constexpr WORD CWND_OPEN = 0x0004;
constexpr WORD CWND_CLOSING = 0x0008;
constexpr WORD CWND_CLOSED = 0x0010;
constexpr int MAX_WINDOW = 32;
class CWindow {
  public:
    int m_nLastResult = 0;   // list windows: the decided item or -1
    int m_nPendingPage = -1; // a page a subclass asks for; -1 none
    WORD m_wFlags = 0;       // CWND_*
    void Open();
    void Close();
    void Remove();
};
class CListWindow : public CWindow {};
bool AddWindow(CWindow* window);
void RemoveWindow(CWindow* window);
bool IsWindowInTable(const CWindow* window);
void UpdateAllWindows();
void InputAllWindows();
void CloseAllWindows();
void CloseLayerWindows();

// modal menu loops
void UpdateMenuWait();
void CloseScriptWindows();

// message windows
void CloseMessageWindows();

// screen fades
void InitFadeWork();
void ReleaseFadeResources();
void SetScreenFadeLevel(int level);
void FadeIn(float seconds, DWORD rgb);
bool IsFadingOut();
bool IsFadeBusy();
void UpdateScreenFade(float stepMs);
void UpdateLetterbox(float stepMs);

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

// save notice
void ShowNotice();
void UpdateNotice(float stepMs);
