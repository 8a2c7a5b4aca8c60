// The area map (a key item's picture of the region with a marker where the party is) and the
// town map (the live minimap turned with the camera, the place labels and a legend).
#pragma once
#include "platform/wintypes.h"
#include "ui/list_window.h"

constexpr float AREA_MAP_SCROLL_X_MAX = 384.0f;
constexpr float AREA_MAP_SCROLL_Y_MAX = 250.0f; // picture
constexpr float TOWN_MAP_SCROLL_Y_MAX = 544.0f; // live town map
constexpr float AREA_MAP_SCROLL_SPEED = 0.2f;   // pixels per ms
constexpr int MAP_LABELS = 16;

struct SWorldMapMarker {
    int32_t mapFileId, x, y;
};
static_assert(sizeof(SWorldMapMarker) == 12);

// Map entry: the window's marker reset; the current map's WORLDMAP marker, when it has one,
// copied into the game state (a map without one keeps the previous marker).
void SelectAreaMap();
// The WORLDMAP record of a map file id, null when none (the table ends with -1).
const SWorldMapMarker* FindWorldMapMarker(DWORD mapFileId);

class CAreaMapWindow : public CWindow {
  public:
    void Open(int x, int y, float fadeSpeed, DWORD picture, int mode);
    void Draw() override;
    void ClampScroll();
    void ScrollBy(float dx, float dy);
    int m_nMode = 0;
    DWORD m_dwPicture = 0;
    float m_fMarkerX = 0, m_fMarkerY = 0;
    float m_fScrollX = 0, m_fScrollY = 0;
    bool m_bLoaded = false;
};
extern CAreaMapWindow g_AreaMapWindow;

class CMapLabelWindow : public CWindow {
  public:
    void Open(int actor, const char* text);
    int m_nActor = -1;
};
extern CMapLabelWindow g_aMapLabel[MAP_LABELS];

class CTownLegendList : public CListWindow {
  public:
    void DrawContents() override;
};
extern CTownLegendList g_TownLegend;

// One pass of the viewers' scrolling: by a held pointer button (not held since opening) at the
// pointer's place, else by the direction buttons. True when cancel ends the viewer.
bool ScrollAreaMap(CAreaMapWindow& w, DWORD hold, DWORD trig, int px, int py, float ms,
                   bool& pointerArmed);

void ShowAreaMap(DWORD picture);
void ShowTownMap(int mode);
