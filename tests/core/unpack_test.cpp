/*
 * Exercises the chunked decompressor with hand-written streams, PackBZ output, and damaged or
 * shortened input. Whole-stream tests decode through UnpackGuarded, which checks the bytes past
 * the limit on success and failure alike, and both cursors on success. The reference and malformed
 * cases also go through UnpackBZSize, so the size pass and the decoder have to agree. GameLikeData
 * supplies repeatable plain data for the packer tests, and the last test calls the chunk decoders
 * directly.
 */
#include "core/unpack.h"
#include "tools/packer.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Unpacks into a buffer of `limit` bytes followed by guard bytes that must stay untouched.
int UnpackGuarded(const Bytes& src, size_t limit, Bytes* out = nullptr) {
    Bytes buf(limit + 64, 0xCC);
    BYTE* d = buf.data();
    const BYTE* s = src.data();
    int n = UnpackBZ(&d, &s, src.size(), limit);
    // The guard is checked before the result is looked at, so a decoder that overruns and then
    // reports failure is still caught.
    for (size_t i = limit; i < buf.size(); ++i)
        EXPECT_EQ(buf[i], 0xCC) << "written past the limit at " << i;
    // On failure the cursors are not checked and *out keeps its old content. On success d must
    // have moved by n bytes, and s past the last continuation byte.
    if (n >= 0) {
        EXPECT_EQ(d, buf.data() + n);
        EXPECT_EQ(s, src.data() + src.size()) << "source cursor not after the last chunk";
        if (out) out->assign(buf.begin(), buf.begin() + n);
    }
    return n;
}

std::string Str(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

// Each chunk opens with a little-endian size that counts its own two bytes but not the
// continuation byte behind the chunk. In 06 00 03 61 62 63 00 the size 6 covers the size field,
// the count 03 and three letters; the final 00 says that no chunk follows.
TEST(Unpack, ReferenceVectors) {
    struct Case {
        const char* name;
        Bytes stream;
        std::string plain;
    } cases[] = {
        {"bit stream: three literals and the end code",
         {0x0A, 0x00, 0x00, 0x18, 0x61, 0x62, 0x63, 0x00, 0x00, 0x00, 0x00},
         "abc"},
        {"byte code: three literal bytes", {0x06, 0x00, 0x03, 0x61, 0x62, 0x63, 0x00}, "abc"},
        {"byte code: short run", {0x04, 0x00, 0x42, 0x61, 0x00}, "aaaaaa"},
        // x, then a byte-code back reference offset 1 length 10 (base 7, extension +3).
        {"offset 1 repeats the last byte",
         {0x07, 0x00, 0x01, 'x', 0xE0, 0x01, 0x63, 0x00},
         std::string(11, 'x')},
        // Chunk 1 writes "abcd"; chunk 2 copies it back from offset 4, length 8.
        {"second chunk reaches into the first chunk's output",
         {0x07, 0x00, 0x04, 'a', 'b', 'c', 'd', 0x01, 0x05, 0x00, 0xE0, 0x04, 0x61, 0x00},
         "abcdabcdabcd"},
    };
    // In the last vector E0 04 gives offset 4 and base length 7, and 61 adds 1, so 8 bytes are
    // copied from 4 bytes back. The source overlaps the output being written, so the copy must run
    // forward byte by byte.
    for (const Case& c : cases) {
        Bytes out;
        EXPECT_EQ(UnpackGuarded(c.stream, 64, &out), static_cast<int>(c.plain.size())) << c.name;
        EXPECT_EQ(Str(out), c.plain) << c.name;
        EXPECT_EQ(UnpackBZSize(c.stream.data(), c.stream.size()), static_cast<int>(c.plain.size()))
            << c.name;
    }
}

TEST(Unpack, FormatExtremes) {
    // Byte code: 8,191 literal bytes, then the longest run (4,099).
    Bytes s = {0, 0, 0x3F, 0xFF};
    for (int i = 0; i < 8191; ++i)
        s.push_back(static_cast<uint8_t>(i * 7));
    s.insert(s.end(), {0x5F, 0xFF, 'z'});
    // The size is filled in before the continuation byte is appended, because it must not count
    // that byte: 4 + 8191 + 3 = 8198, stored as 06 20.
    s[0] = static_cast<uint8_t>(s.size());
    s[1] = static_cast<uint8_t>(s.size() >> 8);
    s.push_back(0);
    Bytes out;
    ASSERT_EQ(UnpackGuarded(s, 8191 + 4099, &out), 8191 + 4099);
    EXPECT_EQ(out[8190], static_cast<uint8_t>(8190 * 7));
    EXPECT_EQ(out.back(), 'z');
    // One byte less room fails without writing past it.
    EXPECT_EQ(UnpackGuarded(s, 8191 + 4098), UNPACK_FAILED);

    // Bit stream: the longest run (4,109) and a reference of the longest length (269).
    Bytes plain(1, 'q');
    plain.insert(plain.end(), 4109, 'r');
    plain.insert(plain.end(), 269, 'r');
    Bytes packed = PackBZ(plain, {PackMode::Bits});
    ASSERT_EQ(UnpackGuarded(packed, plain.size(), &out), static_cast<int>(plain.size()));
    EXPECT_EQ(out, plain);
    EXPECT_LE(packed.size(), 16u); // one run and one reference, not a literal each
}

// Data shaped like the game's members.
Bytes GameLikeData(int kind, size_t n, uint32_t seed) {
    // The sequence of mt19937 is fixed by the C++ standard, so the same kind, size and seed
    // rebuild the data of a failed run.
    std::mt19937 rng(seed);
    Bytes d;
    d.reserve(n);
    switch (kind) {
    case 0: { // text with repeated words
        const char* words[] = {"LoadDataBZ ", "#3C",   "\x82\xa0\x82\xa2", "quartz ", "battle\n",
                               "window ",     "0x1A ", "map20\\"};
        while (d.size() < n) {
            const char* w = words[rng() % 8];
            d.insert(d.end(), w, w + std::strlen(w));
        }
        break;
    }
    case 1: { // 16-bit A4R4G4B4 image with flat areas and gradients
        for (size_t i = 0; d.size() < n; ++i) {
            // Of every three groups of 64 pixels the first is flat, and the others count up modulo
            // 97. Pixel 100 lies in group 1, so it is 0xF000 | 3 = 0xF003, stored as 03 F0.
            uint16_t px = (i / 64) % 3 == 0 ? 0xF000 : static_cast<uint16_t>(0xF000 | (i % 97));
            d.push_back(static_cast<uint8_t>(px));
            d.push_back(static_cast<uint8_t>(px >> 8));
        }
        break;
    }
    case 2: { // model-like floats
        for (size_t i = 0; d.size() < n; ++i) {
            // Rounding leaves few distinct values, so the same four-byte patterns come back and
            // give the packer something to find.
            float f = std::round(std::sin(i * 0.01f) * 100.0f) / 8.0f;
            uint8_t b[4];
            std::memcpy(b, &f, 4);
            d.insert(d.end(), b, b + 4);
        }
        break;
    }
    case 3: // incompressible
        for (size_t i = 0; i < n; ++i)
            d.push_back(static_cast<uint8_t>(rng()));
        break;
    case 4: // runs of every length around the mode limits, mixed with noise
        // The lengths go 1, 4, 7 and so on; the modulo would bring 4201 back to 4.
        for (size_t len = 1; d.size() < n; len = len % 4200 + 3) {
            d.insert(d.end(), len, static_cast<uint8_t>(rng()));
            d.push_back(static_cast<uint8_t>(rng()));
        }
        break;
    }
    // The loops add whole words, pixels, floats or runs and may overshoot. For n = 17 the floats
    // make 20 bytes, and three are dropped here.
    d.resize(n);
    return d;
}

TEST(Unpack, PackerRoundTripBothModes) {
    const size_t sizes[] = {0, 1, 2, 3, 17, 9000, 70000};
    for (PackMode mode : {PackMode::Bits, PackMode::Bytes}) {
        for (int kind = 0; kind < 5; ++kind) {
            for (size_t n : sizes) {
                Bytes plain = GameLikeData(kind, n, static_cast<uint32_t>(n + kind));
                Bytes packed = PackBZ(plain, {mode});
                Bytes out;
                // The limit is exactly the plain size, so a decoder that needs spare room at the
                // end fails. Size 0 must give 0, not an error.
                ASSERT_EQ(UnpackGuarded(packed, plain.size(), &out), static_cast<int>(n))
                    << "mode " << int(mode) << " kind " << kind << " size " << n;
                ASSERT_EQ(out, plain) << "mode " << int(mode) << " kind " << kind;
                if (kind < 3 && n >= 9000) {
                    EXPECT_LT(packed.size(), n / 2) << "kind " << kind;
                }
            }
        }
    }
}

TEST(Unpack, SmallChunksReferenceEarlierChunks) {
    Bytes plain = GameLikeData(0, 20000, 7);
    for (PackMode mode : {PackMode::Bits, PackMode::Bytes}) {
        Bytes packed = PackBZ(plain, {mode, 64});
        // Walk the chunks: many of them, each within its size limit.
        int chunks = 0;
        for (size_t p = 0; p + 2 < packed.size(); ++chunks) {
            size_t size = packed[p] | packed[p + 1] << 8;
            ASSERT_LE(size, 64u);
            // The size includes its own two bytes, so p now stands on the continuation byte.
            p += size;
            if (packed[p++] == 0) {
                EXPECT_EQ(p, packed.size());
                // Leaving here skips the loop's increment, so chunks counts the chunks that have a
                // successor, not the last one.
                break;
            }
        }
        EXPECT_GT(chunks, 40);
        Bytes out;
        ASSERT_EQ(UnpackGuarded(packed, plain.size(), &out), 20000);
        EXPECT_EQ(out, plain);
    }
}

TEST(Unpack, MalformedStreamsFail) {
    struct Case {
        const char* name;
        Bytes stream;
    } cases[] = {
        {"empty", {}},
        {"size only", {0x06, 0x00}},
        {"chunk size below 3", {0x02, 0x00, 0x00}},
        {"chunk larger than the stream", {0x40, 0x00, 0x03, 0x61, 0x62, 0x63, 0x00}},
        {"no continuation byte", {0x06, 0x00, 0x03, 0x61, 0x62, 0x63}},
        {"continuation promises a missing chunk", {0x06, 0x00, 0x03, 0x61, 0x62, 0x63, 0x01}},
        {"literal count past the chunk", {0x06, 0x00, 0x05, 0x61, 0x62, 0x63, 0x00}},
        {"back reference before the output start", {0x06, 0x00, 0x01, 'x', 0x80, 0x02, 0x00}},
        {"back reference offset 0", {0x06, 0x00, 0x01, 'x', 0x80, 0x00, 0x00}},
        {"run missing its fill byte", {0x04, 0x00, 0x52, 0x01, 0x00}},
        {"bit stream without an end code", {0x05, 0x00, 0x00, 0x00, 0x61, 0x00}},
        {"bit stream short offset 0", {0x06, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}},
        {"bit stream reference before the start",
         {0x08, 0x00, 0x00, 0x02, 'a', 0x05, 0x00, 0x00, 0x00}},
    };
    // In the case with 80 02, offset 2 is asked for when only 'x' has been written. The size pass
    // must refuse it too, although it produces no output.
    for (const Case& c : cases) {
        EXPECT_EQ(UnpackGuarded(c.stream, 256), UNPACK_FAILED) << c.name;
        EXPECT_EQ(UnpackBZSize(c.stream.data(), c.stream.size()), UNPACK_FAILED) << c.name;
    }
}

TEST(Unpack, TruncatedAndLimitedStreamsNeverOverrun) {
    Bytes plain = GameLikeData(4, 12000, 3);
    for (PackMode mode : {PackMode::Bits, PackMode::Bytes}) {
        Bytes packed = PackBZ(plain, {mode, 512});
        // The step is 1 below 64, 2 from 64 and 3 from 128, so the first headers are cut at every
        // byte and the long tail is only sampled. The full length is not tried, as that would
        // decode.
        for (size_t cut = 0; cut < packed.size(); cut += 1 + cut / 64) {
            Bytes part(packed.begin(), packed.begin() + cut);
            EXPECT_EQ(UnpackGuarded(part, plain.size()), UNPACK_FAILED) << "cut at " << cut;
        }
        for (size_t limit : {size_t(0), size_t(1), size_t(4000), plain.size() - 1})
            EXPECT_EQ(UnpackGuarded(packed, limit), UNPACK_FAILED) << "limit " << limit;
    }
}

TEST(Unpack, ChunkDecodersStopOnTheContinuationByte) {
    Bytes stream = {0x06, 0x00, 0x03, 'a', 'b', 'c', 0x00};
    BYTE out[8] = {};
    // The state is filled by position, so the field order of SUnpackState matters here. Reading
    // starts at index 2, behind the size, and the last pointer, index 6, marks the chunk's end.
    SUnpackState s{out, stream.data() + 2, 0, 6, out, out + sizeof(out), stream.data() + 6};
    ASSERT_TRUE(UnpackBZChunkBytes(s));
    EXPECT_EQ(s.src, stream.data() + 6);
    EXPECT_EQ(s.written, 3u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), "abc");
    // The bit decoder refuses a chunk that does not start with its mode byte.
    SUnpackState t{out, stream.data() + 2, 0, 6, out, out + sizeof(out), stream.data() + 6};
    EXPECT_FALSE(UnpackBZChunkBits(t));
}

} // namespace
