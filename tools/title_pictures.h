// The title pictures of the sample set: "C_TITLE0._CH", the 1024 x 512 A1R5G5B5 background, and
// "C_TITLE1._CH", the 512 x 512 A4R4G4B4 sheet of buttons, highlight, logo and emblem parts (the
// cells menu/title.h names), written into archive 0x24 by the "title-pictures" step.
#pragma once
#include <cstdint>
#include <vector>

constexpr int TITLE_PICTURE_ARCHIVE = 0x24;
constexpr int TITLE_PICTURE_FIRST_INDEX = 0x40;

std::vector<uint16_t> MakeTitleBackground(); // 1024 x 512, rows top down
std::vector<uint16_t> MakeTitleParts();      // 512 x 512, rows top down
