// Pictures of the menu screens for the sample set: the orbment picture of each character
// (512 x 512 A4R4G4B4, file ids 0x24006B + character), written by the "menu-pictures" step.
#pragma once
#include <cstdint>
#include <vector>

constexpr int MENU_ORBMENT_PICTURES = 14;
constexpr int MENU_ORBMENT_ARCHIVE = 0x24;
constexpr int MENU_ORBMENT_FIRST_INDEX = 0x6B;

// The orbment picture of character chr (0-13): 512 x 512 pixels, rows top down.
std::vector<uint16_t> MakeOrbmentPicture(int chr);

// The status page's picture of characters 0-3 (512 x 512, 0x240080 + character, named by the
// name records) and the camp emblem (256 x 256, 0x240090).
constexpr int MENU_CHAR_PICTURES = 4;
constexpr int MENU_CHAR_FIRST_INDEX = 0x80;
constexpr int MENU_EMBLEM_INDEX = 0x90;
// A figure in the character's hue on a clear ground: an opaque body (ellipse) and a head (disc).
std::vector<uint16_t> MakeCharPicture(int chr);
std::vector<uint16_t> MakeEmblemPicture();
