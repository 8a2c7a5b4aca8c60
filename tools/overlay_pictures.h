// Sample pictures of the screen overlays: the balloon sheet (64 cells of 32 x 32 in a 256 x 256
// A4R4G4B4 picture).
#pragma once
#include <cstdint>
#include <vector>

constexpr int OVERLAY_BALLOON_ARCHIVE = 0x20;
constexpr int OVERLAY_BALLOON_INDEX = 6;

std::vector<uint16_t> MakeBalloonSheet();
