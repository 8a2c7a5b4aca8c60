// The shop table and the book text tables: a damaged image never makes the readers read outside
// it. The first byte picks the reader (even: shop table, odd: book table); the rest is the image,
// copied into an allocation of exactly its size.
// fuzz-max-len: 4096
#include "menu/book_window.h"
#include "menu/town_service.h"
#include <cstdint>
#include <cstring>
#include <vector>

namespace {
volatile unsigned s_sink;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool book = data[0] & 1;
    std::vector<BYTE> image(data + 1, data + size);
    const BYTE* t = image.empty() ? nullptr : image.data();
    const DWORD n = DWORD(image.size());
    unsigned x = 0;
    if (book) {
        for (DWORD i = 0; i < 300; ++i)
            if (const char* text = BookTextAt(t, n, i)) x += unsigned(std::strlen(text));
    } else {
        for (int s = 0; s < 300; ++s) {
            SShopService out;
            if (!ParseShopRecord(t, n, s, &out)) continue;
            x += unsigned(std::strlen(out.name)) + unsigned(out.kind);
            for (int i = 0; i < out.goodsCount; ++i)
                x += out.goods[i];
        }
    }
    s_sink = x;
    return 0;
}
