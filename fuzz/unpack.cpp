// Packed streams: UnpackBZ never writes past its limit, and agrees with UnpackBZSize.
// fuzz-max-len: 8192
#include "core/unpack.h"
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // The first two bytes choose the output limit, the rest is the stream.
    size_t limit = (data[0] | data[1] << 8) * 4u;
    const BYTE* stream = data + 2;
    size_t n = size - 2;
    static std::vector<BYTE> out(0x40000 + 64);
    std::memset(out.data() + limit, 0xA5, 64);
    BYTE* dst = out.data();
    const BYTE* src = stream;
    int r = UnpackBZ(&dst, &src, n, limit);
    for (size_t i = limit; i < limit + 64; ++i)
        if (out[i] != 0xA5) std::abort(); // written past the limit
    int measured = UnpackBZSize(stream, n);
    if (r >= 0) {
        if (r != measured || dst != out.data() + r || src > stream + n) std::abort();
    } else if (measured >= 0 && static_cast<size_t>(measured) <= limit) {
        std::abort(); // a stream that fits must unpack
    }
    return 0;
}
