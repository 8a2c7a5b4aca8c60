// The place-name banner (a picture of the name, a second line and an underline that fade and
// slide in one after the other, stay and fade out by themselves) and the save notice (a mark
// in the bottom-left corner that flashes once after each automatic save).
#pragma once
#include "platform/wintypes.h"
#include "render/sprite2d.h"

struct IDirect3DTexture8;

constexpr int PLACE_NAME_SIZE = 20;
constexpr int PLACE_NAME_ARCHIVE = 36;
constexpr int PLACE_NAME_ROWS = 3;

class CPlaceName {
  public:
    float m_fTimer;
    char m_szName[PLACE_NAME_SIZE];
    CAnimSprite m_Name, m_SubLine, m_Underline;
    BYTE m_byState; // 0 off, 1-7 the steps of the timeline
    IDirect3DTexture8* m_pTexture;

    // Loads the stored name's picture; an empty name loads nothing and gives true.
    static bool Open();
};
extern CPlaceName g_PlaceName;

void InitPlaceName();
// The name is copied bounded (longer names are refused); a row above 2 is taken as 2.
bool ShowPlaceName(int16_t x, int16_t y, const char* name, BYTE row, float waitMs);
void UpdatePlaceName(float stepMs);
void DrawPlaceName();
void ClosePlaceName();
void ReleasePlaceNameTexture();

struct SSaveNotice {
    CAnimSprite sprite;
    int16_t nState; // 0 hidden, 1 starting, 2 fading in, 3 fading out
};
extern SSaveNotice g_SaveNotice;

void ShowNotice();
void UpdateNotice(float stepMs);
void DrawNotice();
void HideNotice();
