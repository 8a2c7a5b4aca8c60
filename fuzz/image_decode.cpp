// Image files from outside, in every format the texture loader reads: never a crash, a read
// past the data or an image larger than the limit.
// fuzz-max-len: 4096
#include "platform/image_decode.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const size_t limit = 1u << 20;
    SImage img;
    if (SUCCEEDED(DecodeImage(data, size, &img, limit))) {
        if (img.width == 0 || img.height == 0 || (size_t)img.width * img.height > limit ||
            img.pixels.size() != (size_t)img.width * img.height)
            std::abort();
        // The rest of the texture path on what decoded: key, a small forced size, mips, 16 bits.
        if ((size_t)img.width * img.height <= 256 * 256) {
            STextureImage tex;
            if (FAILED(BuildTextureImage(data, size, 0, 0, 0, D3DFMT_A4R4G4B4, 0x30003, 0x30003,
                                         0xFFFF0000, &tex, nullptr)) ||
                tex.levels.empty())
                std::abort();
            BuildTextureImage(data, size, 3, 5, 2, D3DFMT_UNKNOWN, 0x30002, 5, 0, &tex, nullptr);
        }
    } else if (!img.pixels.empty()) {
        std::abort();
    }
    return 0;
}
