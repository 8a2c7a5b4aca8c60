// The field minimap (a round window onto a 1024 x 1024 picture of the map around the leader,
// with the leader's arrow, a frame or a turning compass ring and a flash when the camera turns),
// the party status plates along the bottom of the screen and the camp button's compass.
#pragma once
#include "platform/wintypes.h"
#include <cstdint>

struct IDirect3DTexture8;

constexpr uint32_t MINIMAP_SHEET_ID = 0x200014;
constexpr int MINIMAP_PICTURE_SIDE = 1024;
constexpr int MINIMAP_WINDOW_SIDE = 256; // the part of the picture in work texture 17
constexpr int MINIMAP_CELL = 64;         // the window moves in steps of this many pixels
constexpr int MINIMAP_LAST_CELL = 12;
constexpr float MINIMAP_OPEN_MS = 800.0f;
constexpr int MINIMAP_WORK_TEXTURE = 17;
constexpr uint32_t MINIMAP_HAS_PICTURE = 0x2;

enum : uint32_t {
    MINIMAP_HIDDEN = 0,
    MINIMAP_SHOWN = 1,
    MINIMAP_OPENING = 2,
    MINIMAP_CLOSING = 3,
};

struct SMinimapWork {
    IDirect3DTexture8* pTexture; // the sprite sheet
    uint32_t dwFlags;
    float fNorth; // degrees
    float fOpen;  // 0..800
    uint32_t dwState;
    float fFacing; // degrees, follows the leader's facing
    uint16_t w18;
    int32_t nColumn, nRow; // cached picture cell, -1 none
    float fScale;          // picture pixels per map unit
    int32_t nOriginX, nOriginZ;
    uint32_t dwFileId; // the map picture, 0 none
    uint8_t byFlash;
    float fFlashTimer; // ms
};
extern SMinimapWork g_MinimapWork;

void InitMinimap();
bool LoadMinimap();
bool ReloadMinimap();
void ReleaseMinimap();
void OpenMinimap(float startOpen);
void CloseMinimap(float ms);
void MinimapNotifyTurn();
// A new map: no picture until its script sets one up; the north angle of its entry.
void ResetMinimapForMap(float north);
// The scenario's picture set-up: scale in thousandths, origin in thousandths, the file id.
void SetupMinimapPicture(int32_t scale, int32_t originX, int32_t originZ, uint32_t file);
void UpdateMinimap();
void UpdateMinimap(float ms);
void DrawMinimap();

// The picture cell of a leader position (limited to 0 .. 12 each) and the leader's point inside
// the 256-pixel window of that cell.
void MinimapPictureCell(float x, float z, int* column, int* row, float* lx, float* lz);
// The facing angle turned towards p the short way by up to ms degrees, then wrapped.
float TurnMinimapFacing(float a, float p, float ms);
// The status plates' gauge widths (pixels; 0 when the gauge is not drawn): hp, ep, cp, cp2.
void StatusGaugeWidths(uint32_t hp, uint32_t hpMax, uint32_t ep, uint32_t epMax, uint32_t cp,
                       float out[4]);
