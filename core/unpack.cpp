#include "core/unpack.h"
#include <climits>
#include <cstring>

namespace {

// Output side of a decoder: writes into [base, base + cap) or, for sizing, only counts.
template <bool Write> struct Out {
    BYTE* base;
    size_t pos;
    size_t cap;

    bool Room(size_t n) const { return n <= cap - pos; }
    void Byte(BYTE b) {
        if constexpr (Write) base[pos] = b;
        ++pos;
    }
    void Fill(BYTE b, size_t n) {
        if constexpr (Write) std::memset(base + pos, b, n);
        pos += n;
    }
    void Copy(const BYTE* from, size_t n) {
        if constexpr (Write)
            if (n) std::memcpy(base + pos, from, n);
        pos += n;
    }
    // Back reference: bytes in increasing order, so a short offset repeats the last bytes.
    void Back(size_t off, size_t n) {
        if constexpr (Write) {
            BYTE* d = base + pos;
            const BYTE* f = d - off;
            if (off >= n)
                std::memcpy(d, f, n);
            else if (off == 1)
                std::memset(d, *f, n);
            else
                for (size_t i = 0; i < n; ++i)
                    d[i] = f[i];
        }
        pos += n;
    }
};

// Bit-stream chunk. p points at the mode byte 0; on success p ends after the end code.
template <bool Write> bool DecodeBits(const BYTE*& p, const BYTE* end, Out<Write>& out) {
    ++p; // mode byte
    if (p >= end) return false;
    uint32_t flags = *p++;
    int nbits = 8;
    bool bad = false;
    auto bit = [&]() -> uint32_t {
        if (nbits == 0) {
            if (end - p < 2) {
                bad = true;
                return 0;
            }
            flags = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
            p += 2;
            nbits = 16;
        }
        uint32_t b = flags & 1;
        flags >>= 1;
        --nbits;
        return b;
    };
    auto bits = [&](int n) -> uint32_t {
        uint32_t v = 0;
        while (n--)
            v = v * 2 + bit();
        return v;
    };
    auto byte = [&]() -> uint32_t {
        if (p >= end) {
            bad = true;
            return 0;
        }
        return *p++;
    };
    auto length = [&]() -> size_t {
        if (bit()) return 2;
        if (bit()) return 3;
        if (bit()) return 4;
        if (bit()) return 5;
        if (bit()) return 6 + bits(3);
        return byte() + 14;
    };
    for (;;) {
        if (!bit()) {
            uint32_t b = byte();
            if (bad || !out.Room(1)) return false;
            out.Byte(static_cast<BYTE>(b));
            continue;
        }
        size_t off;
        if (!bit()) {
            off = byte();
            if (off == 0) return false;
        } else {
            uint32_t h = bits(5);
            off = (h << 8) | byte();
            if (bad) return false;
            if (off == 0) return true; // end of the chunk
            if (off == 1) {
                size_t n;
                if (bit()) {
                    n = bits(4) << 8;
                    n |= byte();
                } else {
                    n = bits(4);
                }
                uint32_t fill = byte();
                n += 14;
                if (bad || !out.Room(n)) return false;
                out.Fill(static_cast<BYTE>(fill), n);
                continue;
            }
        }
        size_t len = length();
        if (bad || off > out.pos || !out.Room(len)) return false;
        out.Back(off, len);
    }
}

// Byte-code chunk: the codes fill the chunk exactly; p ends on the chunk end.
template <bool Write> bool DecodeBytes(const BYTE*& p, const BYTE* end, Out<Write>& out) {
    while (p < end) {
        uint32_t c = *p++;
        if (c & 0x80) {
            if (p >= end) return false;
            size_t off = ((c & 0x1F) << 8) | *p++;
            size_t len = ((c >> 5) & 3) + 4;
            while (p < end && (*p & 0xE0) == 0x60)
                len += *p++ & 0x1F;
            if (off == 0 || off > out.pos || !out.Room(len)) return false;
            out.Back(off, len);
        } else if (c & 0x40) {
            size_t n;
            if (c & 0x10) {
                if (end - p < 2) return false;
                n = ((c & 0x0F) << 8) + p[0] + 4;
                ++p;
            } else {
                if (p >= end) return false;
                n = (c & 0x0F) + 4;
            }
            BYTE fill = *p++;
            if (!out.Room(n)) return false;
            out.Fill(fill, n);
        } else {
            size_t n = c & 0x1F;
            if (c & 0x20) {
                if (p >= end) return false;
                n = (n << 8) | *p++;
            }
            if (static_cast<size_t>(end - p) < n || !out.Room(n)) return false;
            out.Copy(p, n);
            p += n;
        }
    }
    return true;
}

template <bool Write> int Decode(BYTE* dst, const BYTE*& src, size_t srcSize, size_t limit) {
    if (!src) return UNPACK_FAILED;
    if (limit > static_cast<size_t>(INT_MAX)) limit = INT_MAX;
    Out<Write> out{dst, 0, limit};
    const BYTE* p = src;
    const BYTE* end = src + srcSize;
    for (;;) {
        if (end - p < 2) return UNPACK_FAILED;
        size_t size = static_cast<size_t>(p[0]) | static_cast<size_t>(p[1]) << 8;
        // A chunk holds its mode or first code byte and is followed by its continuation byte.
        if (size < 3 || size >= static_cast<size_t>(end - p)) return UNPACK_FAILED;
        const BYTE* chunkEnd = p + size;
        p += 2;
        bool ok = *p == 0 ? DecodeBits(p, chunkEnd, out) : DecodeBytes(p, chunkEnd, out);
        if (!ok) return UNPACK_FAILED;
        BYTE cont = *p++;
        if (cont == 0) break;
    }
    src = p;
    return static_cast<int>(out.pos);
}

// Shared body of the public chunk decoders.
bool DecodeChunk(SUnpackState& s, bool bitMode) {
    if (!s.dst || !s.src || !s.dstStart || s.dst < s.dstStart || s.dstEnd < s.dst || !s.chunkEnd ||
        s.chunkEnd <= s.src)
        return false;
    Out<true> out{s.dstStart, static_cast<size_t>(s.dst - s.dstStart),
                  static_cast<size_t>(s.dstEnd - s.dstStart)};
    const BYTE* p = s.src;
    bool ok = bitMode ? DecodeBits(p, s.chunkEnd, out) : DecodeBytes(p, s.chunkEnd, out);
    if (!ok) return false;
    s.written += static_cast<DWORD>(out.pos - static_cast<size_t>(s.dst - s.dstStart));
    s.dst = s.dstStart + out.pos;
    s.src = p;
    return true;
}

} // namespace

bool UnpackBZChunkBits(SUnpackState& s) {
    if (s.src && s.chunkEnd > s.src && *s.src != 0) return false;
    return DecodeChunk(s, true);
}

bool UnpackBZChunkBytes(SUnpackState& s) {
    return DecodeChunk(s, false);
}

int UnpackBZ(BYTE** dst, const BYTE** src, size_t srcSize, size_t dstLimit) {
    if (!dst || !src || !*src || (!*dst && dstLimit)) return UNPACK_FAILED;
    const BYTE* p = *src;
    int n = Decode<true>(*dst, p, srcSize, dstLimit);
    if (n < 0) return UNPACK_FAILED;
    *dst += n;
    *src = p;
    return n;
}

int UnpackBZSize(const BYTE* src, size_t srcSize) {
    const BYTE* p = src;
    return Decode<false>(nullptr, p, srcSize, INT_MAX);
}
