// Sample pictures of the screen overlays: the balloon sheet (64 cells of 32 x 32 in a 256 x 256
// A4R4G4B4 picture).
#pragma once
#include <cstdint>
#include <vector>

constexpr int OVERLAY_BALLOON_ARCHIVE = 0x20;
constexpr int OVERLAY_BALLOON_INDEX = 6;

std::vector<uint16_t> MakeBalloonSheet();

// The minimap's sprite sheet (256 x 256 A4R4G4B4): the small compass top left, the turn flash
// top right, the frame bottom left, the compass ring bottom right.
constexpr int OVERLAY_MINIMAP_ARCHIVE = 0x20;
constexpr int OVERLAY_MINIMAP_INDEX = 20;
std::vector<uint16_t> MakeMinimapSheet();

// The sample village's minimap picture (1024 x 1024 A4R4G4B4) and its placement: picture pixels
// per unit and the origin, in thousandths as the scenario's minimap operation takes them.
constexpr int OVERLAY_VILLAGE_MAP_ARCHIVE = 0x20;
constexpr int OVERLAY_VILLAGE_MAP_INDEX = 96;
constexpr int32_t VILLAGE_MAP_SCALE = 20000;
constexpr int32_t VILLAGE_MAP_ORIGIN_X = -25000;
constexpr int32_t VILLAGE_MAP_ORIGIN_Z = -25000;
std::vector<uint16_t> MakeVillageMinimap();
// Colour of the village picture at a map point (x, z in units), A4R4G4B4.
uint16_t VillageMinimapColour(float x, float z);
// The sample field's minimap picture, placed as the village's (the same scale and origin).
constexpr int OVERLAY_FIELD_MAP_ARCHIVE = 0x20;
constexpr int OVERLAY_FIELD_MAP_INDEX = 97;
std::vector<uint16_t> MakeFieldMinimap();
uint16_t FieldMinimapColour(float x, float z);

// Additions to the window-frame pictures of the sample set (256 x 256 A4R4G4B4): the status
// plates, red plates and faces of sheet 9; the minimap's leader arrow in the icon sheet (8).
void PaintStatusSheet(std::vector<uint16_t>& pixels);
void PaintIconSheetArrow(std::vector<uint16_t>& pixels);

// Place-name pictures (archive 0x24, 256 x 256 A4R4G4B4): three rows of 80 pixels, each a
// 48-pixel name band over a 32-pixel second line, and the underline in the last 80 rows.
constexpr int OVERLAY_PLACE_NAME_ARCHIVE = 0x24;
constexpr int OVERLAY_PLACE_NAME_INDEX = 0x20;
std::vector<uint16_t> MakePlaceNamePicture(int hue);
// A portrait picture (archive 0x19, 256 x 256 A4R4G4B4: a figure on a clear ground).
constexpr int OVERLAY_PORTRAIT_ARCHIVE = 0x19;
constexpr int OVERLAY_PORTRAIT_INDEX = 0;
std::vector<uint16_t> MakePortraitPicture();
// GUI button cells (256 x 256 A4R4G4B4): 64 x 32 buttons, a row each of normal, focused and
// disabled.
constexpr int OVERLAY_BUTTON_ARCHIVE = 0x20;
constexpr int OVERLAY_BUTTON_INDEX = 98;
std::vector<uint16_t> MakeButtonSheet();
