// Shared pieces of the image decoders (platform/image_decode.cpp, platform/image_codecs.cpp).
#pragma once
#include "platform/image_decode.h"

namespace image_detail {

// Bounds-checked little-endian reads of the file in memory.
struct Bytes {
    const BYTE* p;
    size_t size;
    bool Has(size_t pos, size_t n) const { return pos <= size && n <= size - pos; }
    WORD U16(size_t pos) const { return Has(pos, 2) ? (WORD)(p[pos] | (p[pos + 1] << 8)) : 0; }
    DWORD U32(size_t pos) const {
        return Has(pos, 4) ? (DWORD)p[pos] | ((DWORD)p[pos + 1] << 8) | ((DWORD)p[pos + 2] << 16) |
                                 ((DWORD)p[pos + 3] << 24)
                           : 0;
    }
};

// One colour channel given by a bit mask, scaled to 8 bits.
struct Channel {
    DWORD mask = 0;
    int shift = 0, bits = 0;
    void FromMask(DWORD m);
    DWORD Get(DWORD px, DWORD missing) const;
};
struct Masks {
    Channel r, g, b, a;
};
DWORD MaskedPixel(const Masks& m, DWORD px);
D3DFORMAT FormatOfMasks(int bpp, DWORD r, DWORD g, DWORD b, DWORD a);

// Empties the image, logs why and returns false.
bool Refuse(SImage* out, const char* why);
// Sizes the image (all pixels 0) unless it is empty or over the limits.
bool Allocate(SImage* out, uint64_t w, uint64_t h, size_t maxPixels);

bool DecodePng(const Bytes& in, SImage* out, size_t maxPixels);
bool DecodeJpeg(const Bytes& in, SImage* out, size_t maxPixels);

} // namespace image_detail
