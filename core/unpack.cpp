#include "core/unpack.h"
#include <climits>
#include <cstring>

namespace {

// Output side of a decoder: writes into [base, base + cap) or, for sizing, only counts. The
// decoders copy it into locals, so stores through base cannot make the compiler reload it.
template <bool Write> struct Out {
    BYTE* base;
    size_t pos;
    size_t cap;
};

// Back reference: bytes in increasing order, so a short offset repeats the last bytes.
inline void CopyBack(BYTE* d, size_t off, size_t n, size_t room) {
    const BYTE* f = d - off;
    if (room >= n + 32) {
        // Whole 8-, 16- or 32-byte steps; each reads only bytes written before it (the step is no
        // longer than the distance), and the last may write up to 31 bytes past n.
        if (off >= 32) {
            std::memcpy(d, f, 32); // most references are shorter
            for (size_t i = 32; i < n; i += 32)
                std::memcpy(d + i, f + i, 32);
        } else if (off >= 16) {
            for (size_t i = 0; i < n; i += 16)
                std::memcpy(d + i, f + i, 16);
        } else if (off >= 8) {
            for (size_t i = 0; i < n; i += 8)
                std::memcpy(d + i, f + i, 8);
        } else if (off == 1) {
            std::memset(d, *f, n);
        } else {
            // The first 8 bytes one by one, then 8-byte steps from a whole number of periods back.
            for (size_t i = 0; i < 8; ++i)
                d[i] = f[i];
            size_t period = off;
            while (period < 8)
                period += off;
            for (size_t i = 8; i < n; i += 8)
                std::memcpy(d + i, d + i - period, 8);
        }
    } else if (off >= n) {
        std::memcpy(d, f, n);
    } else if (off == 1) {
        std::memset(d, *f, n);
    } else {
        for (size_t i = 0; i < n; ++i)
            d[i] = f[i];
    }
}

// A run of n bytes; with room for it, short runs are written as three 8-byte stores.
inline void Fill(BYTE* d, BYTE fill, size_t n, size_t room) {
    if (n <= 24 && room >= 24) {
        const uint64_t v = 0x0101010101010101ull * fill;
        std::memcpy(d, &v, 8);
        std::memcpy(d + 8, &v, 8);
        std::memcpy(d + 16, &v, 8);
    } else {
        std::memset(d, fill, n);
    }
}

// 5-bit values reversed (bit 0 <-> bit 4); an n-bit field is kRev5[x] >> (5 - n).
constexpr BYTE kRev5[32] = {0, 16, 8, 24, 4, 20, 12, 28, 2, 18, 10, 26, 6, 22, 14, 30,
                            1, 17, 9, 25, 5, 21, 13, 29, 3, 19, 11, 27, 7, 23, 15, 31};

// Flag bits of the bit-stream mode. A new 16-bit word is read from the input exactly when a bit
// is needed and none is left.
#define KT4_NEED_BIT()                                                                             \
    do {                                                                                           \
        if (nbits == 0) {                                                                          \
            if (end - p < 2) return false;                                                         \
            flags = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;                \
            p += 2;                                                                                \
            nbits = 16;                                                                            \
        }                                                                                          \
    } while (0)
#define KT4_BIT(v)                                                                                 \
    do {                                                                                           \
        KT4_NEED_BIT();                                                                            \
        v = flags & 1;                                                                             \
        flags >>= 1;                                                                               \
        --nbits;                                                                                   \
    } while (0)
// n bits (n <= 5), the first taken being the most significant. When they run past the word, the
// next word is read at once: that is where a bit-by-bit read would take it too.
#define KT4_BITS(v, n)                                                                             \
    do {                                                                                           \
        if (nbits < (n)) {                                                                         \
            if (end - p < 2) return false;                                                         \
            flags |= (static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8) << nbits;    \
            p += 2;                                                                                \
            nbits += 16;                                                                           \
        }                                                                                          \
        v = kRev5[flags & ((1u << (n)) - 1)] >> (5 - (n));                                         \
        flags >>= (n);                                                                             \
        nbits -= (n);                                                                              \
    } while (0)
#define KT4_BYTE(v)                                                                                \
    do {                                                                                           \
        if (p >= end) return false;                                                                \
        v = *p++;                                                                                  \
    } while (0)

// Bit-stream chunk. pRef points at the mode byte 0; on success it ends after the end code.
template <bool Write> bool DecodeBits(const BYTE*& pRef, const BYTE* end, Out<Write>& out) {
    const BYTE* p = pRef + 1; // mode byte
    BYTE* const base = out.base;
    size_t pos = out.pos;
    const size_t cap = out.cap;
    if (p >= end) return false;
    uint32_t flags = *p++;
    int nbits = 8;
    for (;;) {
        KT4_NEED_BIT();
        // A row of 0 flag bits is a row of literals (often none): copy them at once.
        size_t k = static_cast<size_t>(__builtin_ctz(flags | (1u << nbits)));
        size_t srcRoom = static_cast<size_t>(end - p);
        if (k > srcRoom || k > cap - pos) return false;
        if constexpr (Write) {
            if (srcRoom >= 16 && cap - pos >= 16)
                std::memcpy(base + pos, p, 16);
            else if (k)
                std::memcpy(base + pos, p, k);
        }
        pos += k;
        p += k;
        flags >>= k;
        nbits -= static_cast<int>(k);
        if (nbits == 0) continue; // the next flag bit comes from a new word
        flags >>= 1;              // the 1 bit of a reference
        --nbits;
        uint32_t form, off;
        KT4_BIT(form);
        if (!form) {
            KT4_BYTE(off);
            if (off == 0) return false;
        } else {
            uint32_t h, lo;
            KT4_BITS(h, 5);
            KT4_BYTE(lo);
            off = h << 8 | lo;
            if (off == 0) break; // end of the chunk
            if (off == 1) {
                uint32_t longRun, n, fill;
                KT4_BIT(longRun);
                KT4_BITS(n, 4);
                if (longRun) {
                    KT4_BYTE(lo);
                    n = n << 8 | lo;
                }
                KT4_BYTE(fill);
                n += 14;
                if (n > cap - pos) return false;
                if constexpr (Write) Fill(base + pos, static_cast<BYTE>(fill), n, cap - pos);
                pos += n;
                continue;
            }
        }
        // Length code: 1 | 01 | 001 | 0001 -> 2..5; 00001 + 3 bits -> 6..13; 00000 + byte -> 14..
        // Leading zeros of the code; when every bit left is 0 the code goes on in the next word.
        int z = __builtin_ctz(flags | (1u << (nbits < 5 ? nbits : 5)));
        if (z == nbits && nbits < 5) {
            if (end - p < 2) return false;
            flags |= (static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8) << nbits;
            p += 2;
            nbits += 16;
            z = __builtin_ctz(flags | 32u);
        }
        size_t len;
        if (z < 4) {
            flags >>= z + 1;
            nbits -= z + 1;
            len = static_cast<size_t>(z) + 2;
        } else {
            flags >>= 5;
            nbits -= 5;
            uint32_t v;
            if (z == 4)
                KT4_BITS(v, 3);
            else
                KT4_BYTE(v);
            len = z == 4 ? 6 + v : 14 + v;
        }
        if (off > pos || len > cap - pos) return false;
        if constexpr (Write) CopyBack(base + pos, off, len, cap - pos);
        pos += len;
    }
    out.pos = pos;
    pRef = p;
    return true;
}

#undef KT4_NEED_BIT
#undef KT4_BIT
#undef KT4_BITS
#undef KT4_BYTE

// Byte-code chunk: the codes fill the chunk exactly; pRef ends on the chunk end.
template <bool Write> bool DecodeBytes(const BYTE*& pRef, const BYTE* end, Out<Write>& out) {
    const BYTE* p = pRef;
    BYTE* const base = out.base;
    size_t pos = out.pos;
    const size_t cap = out.cap;
    // A back reference: code c, then its offset byte and extension bytes 0x60-0x7F at p.
    auto reference = [&](uint32_t c) {
        if (p >= end) return false;
        const size_t off = ((c & 0x1F) << 8) | *p++;
        size_t len = ((c >> 5) & 3) + 4;
        // Extension bytes, 8 at a time: the first byte that is none ends them.
        for (;;) {
            if (end - p < 8) {
                while (p < end && (*p & 0xE0) == 0x60)
                    len += *p++ & 0x1F;
                break;
            }
            uint64_t x;
            std::memcpy(&x, p, 8);
            const uint64_t other = (x & 0xE0E0E0E0E0E0E0E0ull) ^ 0x6060606060606060ull;
            const int k = other ? __builtin_ctzll(other) >> 3 : 8; // extension bytes
            const uint64_t keep = k == 8 ? ~0ull : (1ull << (8 * k)) - 1;
            // The byte sum of their low 5 bits (at most 8 x 31, so it fits the top byte).
            len += ((x & keep & 0x1F1F1F1F1F1F1F1Full) * 0x0101010101010101ull) >> 56;
            p += k;
            if (k < 8) break;
        }
        if (off == 0 || off > pos || len > cap - pos) return false;
        if constexpr (Write) CopyBack(base + pos, off, len, cap - pos);
        pos += len;
        return true;
    };
    while (p < end) {
        if constexpr (Write) {
            // Far from both ends: an optional short literal, then a reference, the commonest
            // pair, with no branch on whether the literal is there. The literal's 32-byte copy
            // only writes where later codes write again.
            if (end - p >= 48 && cap - pos >= 64) {
                uint32_t c = *p;
                const bool literal = c < 0x20;
                std::memcpy(base + pos, p + 1, 32);
                const size_t take = 0 - static_cast<size_t>(literal); // all ones for a literal
                pos += c & take;
                p += (1 + c) & take;
                c = *p;
                if (c >= 0x80) {
                    ++p;
                    if (!reference(c)) return false;
                    continue;
                }
                if (literal) continue; // the next code goes the long way
            }
        }
        const uint32_t c = *p++;
        if (c >= 0x80) { // back reference (the commonest code)
            if (!reference(c)) return false;
        } else if (c < 0x20) { // up to 31 literal bytes
            const size_t n = c;
            const size_t srcRoom = static_cast<size_t>(end - p);
            if (n > srcRoom || n > cap - pos) return false;
            if constexpr (Write) {
                if (srcRoom >= 32 && cap - pos >= 32)
                    std::memcpy(base + pos, p, 32);
                else if (n)
                    std::memcpy(base + pos, p, n);
            }
            pos += n;
            p += n;
        } else if (c >= 0x40) { // run; bit 5 is not examined
            size_t n;
            if (c & 0x10) {
                if (end - p < 2) return false;
                n = ((c & 0x0F) << 8) + p[0] + 4;
                ++p;
            } else {
                if (p >= end) return false;
                n = (c & 0x0F) + 4;
            }
            const BYTE fill = *p++;
            if (n > cap - pos) return false;
            if constexpr (Write) Fill(base + pos, fill, n, cap - pos);
            pos += n;
        } else { // up to 8,191 literal bytes
            if (p >= end) return false;
            const size_t n = ((c & 0x1F) << 8) | *p++;
            if (static_cast<size_t>(end - p) < n || n > cap - pos) return false;
            if constexpr (Write)
                if (n) std::memcpy(base + pos, p, n);
            pos += n;
            p += n;
        }
    }
    out.pos = pos;
    pRef = p;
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
