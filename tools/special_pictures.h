// Sample pictures of the battle's special acts (cut-ins), for kt4tool and the tests.
#pragma once
#include <cstdint>
#include <vector>

// A raw 256 x 256 1555 cut-in picture in the colour (r, g, b): the band darkens to the right, a
// light block at screen columns 96-223 of the first strip, white streaks in the lowest quarter.
std::vector<uint16_t> MakeCutInPicture(int r, int g, int b);
