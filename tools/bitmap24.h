// 24-bit bitmaps for the sample pictures.
#pragma once
#include <cstdint>
#include <vector>

// A bottom-up 24-bit BMP of w x h pixels from px (0xRRGGBB each, top row first), rows padded to
// four bytes.
std::vector<uint8_t> Bitmap24(int w, int h, const std::vector<uint32_t>& px);
