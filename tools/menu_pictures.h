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
