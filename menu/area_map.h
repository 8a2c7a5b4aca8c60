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

// The current map offers a town map: cleared by the map entry (a new map has no minimap picture
// yet), set when its script sets the minimap picture up (the minimap operation's mode 2).
extern BYTE g_bTownMapAvailable;

// Map entry: the town map withdrawn until the map's picture is set up; the window's marker reset;
// the current map's WORLDMAP marker, when it has one, copied into the game state (a map without one
// keeps the previous marker).
void SelectAreaMap();
// The WORLDMAP record of a map file id, null when none (the table ends with -1).
const SWorldMapMarker* FindWorldMapMarker(DWORD mapFileId);

class CAreaMapWindow : public CWindow {
  public:
    void Open(int x, int y, float fadeSpeed, DWORD picture, int mode);
    void Draw() override;
    void ClampScroll();
    // The town's actors as marks in the 256 x 256 render texture (a texel for four picture
    // pixels, unturned); false without the texture.
    bool DrawLiveMarks();
    void ScrollBy(float dx, float dy);
    int m_nMode = 0;
    DWORD m_dwPicture = 0;
    float m_fMarkerX = 0, m_fMarkerY = 0;
    float m_fScrollX = 0, m_fScrollY = 0;
    bool m_bLoaded = false;
};
extern CAreaMapWindow g_AreaMapWindow;

// The frame style of the label skin in the window frame picture (its third 48-pixel cell).
constexpr int MAP_LABEL_SKIN_STYLE = 2;

class CMapLabelWindow : public CWindow {
  public:
    void Open(int actor, const char* text);
    void DrawFrame() override;
    int m_nActor = -1;
    int m_nTextLength = 0;
};
extern CMapLabelWindow g_aMapLabel[MAP_LABELS];

// A name label over a person in the field while Shift is held: placed on the way from the
// leader towards its actor (at most 20 units out, 2 up), centred there and kept on the screen.
class CFieldLabelWindow : public CWindow {
  public:
    void Open(int actor, const char* text);
    void DrawFrame() override;
    int m_nActor = -1;
};
extern CFieldLabelWindow g_aFieldLabel[MAP_LABELS];
// Opens the field labels when none are open, then places them; called every pass of the main
// loop while they are wanted. CloseLabelWindows removes all of them.
void OpenLabelWindows();
void CloseLabelWindows();
// A field label's screen point for an actor's position and the leader's (before centring).
bool FieldLabelPoint(const float* actor, const float* leader, float* x, float* y);
void PlaceFieldLabels();

class CTownLegendList : public CListWindow {
  public:
    void DrawContents() override;
};
extern CTownLegendList g_TownLegend;

// One pass of the viewers' scrolling: by a held pointer button (not held since opening) at the
// pointer's place, else by the direction buttons. True when cancel ends the viewer.
bool ScrollAreaMap(CAreaMapWindow& w, DWORD hold, DWORD trig, int px, int py, float ms,
                   bool& pointerArmed);

// A world position's point on the 1024 x 1024 town map (minimap scale and origin), turned about
// the middle with the camera when asked; false when the field has no map picture.
bool TownMapPoint(const float* pos, bool turned, float* x, float* y);
// The place labels: one for each actor record 8-127 whose label word is 255 (up to 16), with the
// record's name, placed over its point; the number opened.
int OpenTownMapLabels();
void PlaceTownMapLabels();
void CloseTownMapLabels();

// The town number of the game state (+0x25380), which the town-name windows show.
WORD CurrentTownNumber();

void ShowAreaMap(DWORD picture);
void ShowTownMap(int mode);
