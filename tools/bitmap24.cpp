/*
 * Writes a 54-byte BMP header field by field and then the pixels, turning the rows bottom-up and
 * each colour into blue, green, red order.
 */
#include "tools/bitmap24.h"
#include <cstring>

std::vector<uint8_t> Bitmap24(int w, int h, const std::vector<uint32_t>& px) {
    // Rounds a row up to a multiple of 4: w = 5 needs 15 bytes and takes 16.
    const int row = (w * 3 + 3) & ~3;
    std::vector<uint8_t> out(54 + size_t(row) * h, 0);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&out[at], &v, 4); };
    out[0] = 'B', out[1] = 'M';
    put32(2, uint32_t(out.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(w));
    put32(22, uint32_t(h));
    out[26] = 1, out[28] = 24;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t c = px[size_t(h - 1 - y) * w + x];
            uint8_t* q = &out[54 + size_t(y) * row + size_t(x) * 3];
            q[0] = uint8_t(c), q[1] = uint8_t(c >> 8), q[2] = uint8_t(c >> 16);
        }
    return out;
}
