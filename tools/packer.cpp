/*
 * Compresses byte buffers into a chain of size-prefixed chunks, in either a bit-stream or a
 * byte-code encoding, and wraps the matching unpacker and whole-file access for the command line.
 * Both packers walk the input once, weighing at each position a run of one byte, a back reference
 * and a literal, and pass the choice to a chunk writer that knows the encoding. The match history
 * outlives a chunk, so references may reach into earlier chunks. A position must be searched
 * before it is inserted, and inserted once, in ascending order. PackBZ brings the options into
 * range first, and the packers rely on that.
 */
#include "tools/packer.h"
#include "core/unpack.h"
#include "platform/atomic_file.h"
#include "tools/tool_command.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr size_t kWindow = UNPACK_MAX_OFFSET; // farthest back reference
constexpr int kHashBits = 15;

// Hash chains over 3-byte prefixes, plus the last position of each 2-byte pair.
class MatchFinder {
  public:
    // -1 marks an empty slot in all three tables. prev_ has one link per input position and keeps
    // at least one element for empty input.
    MatchFinder(const uint8_t* d, size_t n, int depth)
        : data_(d), size_(n), depth_(depth), head_(1u << kHashBits, -1), prev_(n ? n : 1, -1),
          head2_(65536, -1) {}

    // Makes position i available as a match source. Near the end of the data a pair or a 3-byte
    // prefix no longer fits, so those tables are skipped. Inserting i twice would link it to
    // itself and cut off the older chain.
    void Insert(size_t i) {
        if (i + 1 < size_) head2_[Pair(i)] = static_cast<int64_t>(i);
        if (i + 2 >= size_) return;
        uint32_t h = Hash(i);
        prev_[i] = head_[h];
        head_[h] = static_cast<int64_t>(i);
    }

    // Longest match at i of at most maxLen bytes (len 0 when none of at least 2).
    void Find(size_t i, size_t maxLen, size_t& bestLen, size_t& bestOff) const {
        bestLen = 0;
        bestOff = 0;
        maxLen = std::min(maxLen, size_ - i);
        if (maxLen < 2) return;
        if (i + 2 < size_) {
            int64_t cand = head_[Hash(i)];
            // The chain runs from newest to oldest, so distances only grow: the first one beyond
            // the window ends the search. depth_ bounds the time spent on repetitive data.
            for (int tries = depth_; cand >= 0 && tries > 0; --tries) {
                size_t c = static_cast<size_t>(cand);
                if (i - c > kWindow) break;
                // A candidate can only beat the best if it also agrees at the byte just past the
                // best length, so one comparison rejects most losers. bestLen is below maxLen
                // here, which keeps the index inside the data.
                if (data_[c + bestLen] == data_[i + bestLen] || bestLen == 0) {
                    size_t l = 0;
                    // The source may run into the position being coded: for "abababab" at i = 2
                    // this finds offset 2 with length 6.
                    while (l < maxLen && data_[c + l] == data_[i + l])
                        ++l;
                    // Strictly longer, so among equal lengths the nearest source wins.
                    if (l > bestLen) {
                        bestLen = l;
                        bestOff = i - c;
                        if (l == maxLen) break;
                    }
                }
                cand = prev_[c];
            }
        }
        // Covers pairs with no 3-byte match, including the last two bytes of the input. Only the
        // latest position of a pair is kept; if that is out of the window, older ones would be
        // too.
        if (bestLen < 2) {
            int64_t c2 = head2_[Pair(i)];
            if (c2 >= 0 && i - static_cast<size_t>(c2) <= kWindow) {
                bestLen = 2;
                bestOff = i - static_cast<size_t>(c2);
            }
        }
    }

  private:
    // The unsigned product wraps on purpose, and its top 15 bits index head_. Different prefixes
    // can share a slot, which is why Find compares the bytes.
    uint32_t Hash(size_t i) const {
        uint32_t v = data_[i] | data_[i + 1] << 8 | data_[i + 2] << 16;
        return (v * 2654435761u) >> (32 - kHashBits);
    }
    uint32_t Pair(size_t i) const { return data_[i] | data_[i + 1] << 8; }

    const uint8_t* data_;
    size_t size_;
    int depth_;
    std::vector<int64_t> head_, prev_, head2_;
};

// Counts the byte at i itself, so the result is at least 1; i must be below n.
size_t RunLength(const uint8_t* d, size_t i, size_t n, size_t cap) {
    size_t r = 1;
    while (i + r < n && r < cap && d[i + r] == d[i])
        ++r;
    return r;
}

// --- Bit-stream mode ---

class BitChunk {
  public:
    // Flag bits and whole bytes share one output. Bits collect in a flag word reserved ahead of
    // the bytes that follow it, so bits and bytes must be emitted in exactly the order they are to
    // be read.
    explicit BitChunk(std::vector<uint8_t>& out) : out_(out) {}

    // The two size bytes are placeholders that End fills in. Only the first flag group of a chunk
    // has 8 bits; later ones have 16.
    void Begin() {
        start_ = out_.size();
        out_.push_back(0);
        out_.push_back(0);
        out_.push_back(0); // mode byte
        flagPos_ = out_.size();
        out_.push_back(0); // first flag byte: 8 bits
        cap_ = 8;
        used_ = 0;
    }
    size_t CodeSize() const { return out_.size() - start_; }
    // The end code has the shape of a far reference with offset 0. The stored size counts the two
    // size bytes and the codes, but not the trailing byte, which is 1 if another chunk follows.
    void End(bool more) {
        Bit(1);
        Bit(1);
        Bits(0, 5);
        Byte(0);
        size_t size = out_.size() - start_;
        out_[start_] = static_cast<uint8_t>(size);
        out_[start_ + 1] = static_cast<uint8_t>(size >> 8);
        out_.push_back(more ? 1 : 0);
    }
    void Literal(uint8_t b) {
        Bit(0);
        Byte(b);
    }
    // A near offset takes one byte, a far one 5 high bits and a byte, so off must stay below 8192.
    // Far offsets start at 256, so they cannot collide with the values 0 and 1 used for the end
    // and run codes.
    void Ref(size_t off, size_t len) {
        Bit(1);
        if (off <= 255) {
            Bit(0);
            Byte(static_cast<uint8_t>(off));
        } else {
            Bit(1);
            Bits(static_cast<uint32_t>(off >> 8), 5);
            Byte(static_cast<uint8_t>(off));
        }
        Length(len);
    }
    // Takes 14 to 4109 bytes: n - 14 is stored in 4 or 12 bits. A run of 300 gives 286 = 0x11E, so
    // the 4 bits hold 1 and the next byte 0x1E.
    void Run(uint8_t fill, size_t n) {
        Bit(1);
        Bit(1);
        Bits(0, 5);
        Byte(1);
        size_t v = n - 14;
        if (v < 16) {
            Bit(0);
            Bits(static_cast<uint32_t>(v), 4);
        } else {
            Bit(1);
            Bits(static_cast<uint32_t>(v >> 8), 4);
            Byte(static_cast<uint8_t>(v));
        }
        Byte(fill);
    }
    // Bits a token takes (for choosing between candidates).
    static size_t RefCost(size_t off, size_t len) {
        return (off <= 255 ? 10 : 15) + LengthCost(len);
    }

  private:
    // Must agree with Length bit for bit, counting its extra byte as 8.
    static size_t LengthCost(size_t len) {
        if (len <= 5) return len - 1;
        if (len <= 13) return 8;
        return 13;
    }
    // Length 2 is "1", 3 is "01", up to 5 as "0001". Lengths 6 to 13 use four zeros, a one and 3
    // bits; longer ones use five zeros and a byte, which ends at 14 + 255 = 269.
    void Length(size_t len) {
        if (len <= 5) {
            for (size_t k = 2; k < len; ++k)
                Bit(0);
            Bit(1);
        } else if (len <= 13) {
            Bits(0, 4);
            Bit(1);
            Bits(static_cast<uint32_t>(len - 6), 3);
        } else {
            Bits(0, 5);
            Byte(static_cast<uint8_t>(len - 14));
        }
    }
    void Bit(uint32_t b) {
        // A new flag word is reserved only when a bit is needed, not when the old one fills up.
        // Bytes written in between therefore come before it.
        if (used_ == cap_) {
            flagPos_ = out_.size();
            out_.push_back(0);
            out_.push_back(0);
            cap_ = 16;
            used_ = 0;
        }
        // Fills each flag byte from its lowest bit, although Bits sends a number's highest bit
        // first.
        if (b) out_[flagPos_ + used_ / 8] |= static_cast<uint8_t>(1u << (used_ % 8));
        ++used_;
    }
    void Bits(uint32_t v, int n) {
        while (n--)
            Bit((v >> n) & 1);
    }
    void Byte(uint8_t b) { out_.push_back(b); }

    std::vector<uint8_t>& out_;
    size_t start_ = 0, flagPos_ = 0;
    int cap_ = 8, used_ = 0;
};

void PackBits(const uint8_t* d, size_t n, const PackOptions& opt, std::vector<uint8_t>& out) {
    // A long run can need 5 bytes: three of its own and a new 2-byte flag word. Ending needs up to
    // 4: a flag word, the code byte and the trailing byte.
    constexpr size_t kTokenMax = 5, kEndMax = 4;
    MatchFinder mf(d, n, opt.chainDepth);
    BitChunk ch(out);
    ch.Begin();
    size_t i = 0;
    // A 2-byte match farther back than 255 is passed over and goes out as literals.
    auto acceptable = [](size_t len, size_t off) { return len >= 3 || (len == 2 && off <= 255); };
    while (i < n) {
        if (ch.CodeSize() + kTokenMax + kEndMax > opt.maxChunk) {
            ch.End(true);
            ch.Begin();
        }
        // 4109 and the 269 below are the largest lengths that Run and Length can express.
        size_t run = RunLength(d, i, n, 4109);
        size_t len, off;
        mf.Find(i, 269, len, off);
        if (run >= 14 && run > len) {
            ch.Run(d[i], run);
            for (size_t k = 0; k < run; ++k)
                mf.Insert(i + k);
            i += run;
            continue;
        }
        if (len >= 2 && acceptable(len, off)) {
            // One step of lazy matching: a literal now may buy a better match next.
            size_t len2 = 0, off2 = 0;
            if (i + 1 < n && len < 269) {
                mf.Insert(i);
                mf.Find(i + 1, 269, len2, off2);
                // Compares bits per byte, scaled by 1000 to stay in integers. Length 3 at offset
                // 100 costs 12 bits, or 4000; length 6 next costs 18 bits, or 3000, so a literal
                // goes first.
                size_t costNow = BitChunk::RefCost(off, len) * 1000 / len;
                size_t costNext =
                    acceptable(len2, off2) ? BitChunk::RefCost(off2, len2) * 1000 / len2 : SIZE_MAX;
                if (len2 > len && costNext < costNow) {
                    ch.Literal(d[i]);
                    // Position i was inserted before the look-ahead, so it must not be inserted
                    // again here. The reference branch below starts at k = 1 for the same reason.
                    ++i;
                    continue;
                }
                ch.Ref(off, len);
                for (size_t k = 1; k < len; ++k)
                    mf.Insert(i + k);
            } else {
                ch.Ref(off, len);
                for (size_t k = 0; k < len; ++k)
                    mf.Insert(i + k);
            }
            i += len;
            continue;
        }
        ch.Literal(d[i]);
        mf.Insert(i);
        ++i;
    }
    // Reached for empty input too, which yields one chunk holding just the end code.
    ch.End(false);
}

// --- Byte-code mode ---

class ByteChunk {
  public:
    ByteChunk(std::vector<uint8_t>& out, const uint8_t* data, size_t maxChunk)
        : out_(out), data_(data), max_(maxChunk) {}

    void Begin() {
        start_ = out_.size();
        out_.push_back(0);
        out_.push_back(0);
    }
    // Chunk size once the pending literals are written.
    size_t SizeIfFlushed() const { return out_.size() - start_ + LiteralCost(litCount_); }
    bool Fits(size_t tokenBytes) const { return SizeIfFlushed() + tokenBytes <= max_; }
    bool LiteralFits() const { return out_.size() - start_ + LiteralCost(litCount_ + 1) <= max_; }
    // Literals are not copied yet, only remembered as a start and a count. Calls must therefore
    // name consecutive positions until a token or End flushes them.
    void Literal(size_t pos) {
        if (!litCount_) litStart_ = pos;
        ++litCount_;
    }
    // The first byte holds a length of 4 to 7 and the offset's high 5 bits; each extension byte
    // adds up to 31. Length 40 at offset 300 becomes E1 2C 7F 62, that is 7 + 31 + 2.
    void Ref(size_t off, size_t len) {
        Flush();
        size_t base = std::min<size_t>(len, 7);
        out_.push_back(static_cast<uint8_t>(0x80 | (base - 4) << 5 | off >> 8));
        out_.push_back(static_cast<uint8_t>(off));
        for (size_t rest = len - base; rest;) {
            size_t e = std::min<size_t>(rest, 31);
            out_.push_back(static_cast<uint8_t>(0x60 | e));
            rest -= e;
        }
    }
    // Runs keep bit 5 clear, so one right after a back reference is not taken for its extension.
    void Run(uint8_t fill, size_t n) {
        Flush();
        // n must be 4 to 4099, since n - 4 is stored in 4 or 12 bits.
        size_t v = n - 4;
        if (v < 16) {
            out_.push_back(static_cast<uint8_t>(0x40 | v));
        } else {
            out_.push_back(static_cast<uint8_t>(0x50 | v >> 8));
            out_.push_back(static_cast<uint8_t>(v));
        }
        out_.push_back(fill);
    }
    void End(bool more) {
        Flush();
        if (out_.size() - start_ == 2) {
            out_.push_back(0x20); // no literal bytes: a code that cannot select the bit mode
            out_.push_back(0x00);
        }
        size_t size = out_.size() - start_;
        out_[start_] = static_cast<uint8_t>(size);
        out_[start_ + 1] = static_cast<uint8_t>(size >> 8);
        out_.push_back(more ? 1 : 0);
    }
    static size_t RefCost(size_t len) { return 2 + (len > 7 ? (len - 7 + 30) / 31 : 0); }
    static size_t RunCost(size_t n) { return n <= 19 ? 2 : 3; }

  private:
    // Has to split exactly as Flush does, or the size checks go wrong. 31 literals cost 32 bytes,
    // but 32 cost 34 because the count then takes two bytes.
    static size_t LiteralCost(size_t n) {
        size_t cost = n;
        while (n) {
            size_t part = n < 32 ? n : std::min<size_t>(n, 8191);
            cost += part < 32 ? 1 : 2;
            n -= part;
        }
        return cost;
    }
    void Flush() {
        while (litCount_) {
            size_t part = litCount_ < 32 ? litCount_ : std::min<size_t>(litCount_, 8191);
            if (part < 32) {
                out_.push_back(static_cast<uint8_t>(part));
            } else {
                out_.push_back(static_cast<uint8_t>(0x20 | part >> 8));
                out_.push_back(static_cast<uint8_t>(part));
            }
            out_.insert(out_.end(), data_ + litStart_, data_ + litStart_ + part);
            litStart_ += part;
            litCount_ -= part;
        }
    }

    std::vector<uint8_t>& out_;
    const uint8_t* data_;
    size_t max_;
    size_t start_ = 0, litStart_ = 0, litCount_ = 0;
};

// Literals gather until a token or a full chunk forces them out. With the smallest chunk of 32
// bytes, maxRef is 7 + 31 * 12 = 379; such a reference takes 14 bytes, so it fits an empty chunk.
void PackBytes(const uint8_t* d, size_t n, const PackOptions& opt, std::vector<uint8_t>& out) {
    // Longest back reference: its extension bytes must fit a small chunk too.
    const size_t maxRef = 7 + 31 * std::min<size_t>(132, (opt.maxChunk - 8) / 2);
    MatchFinder mf(d, n, opt.chainDepth);
    ByteChunk ch(out, d, opt.maxChunk);
    ch.Begin();
    size_t i = 0;
    // Has to run before the token is written. The size test includes the pending literals, which
    // End puts into the old chunk.
    auto next = [&](size_t tokenBytes) {
        if (!ch.Fits(tokenBytes)) {
            ch.End(true);
            ch.Begin();
        }
    };
    while (i < n) {
        size_t run = RunLength(d, i, n, 4099);
        size_t len, off;
        mf.Find(i, maxRef, len, off);
        // On a tie the run wins, as it takes at most three bytes whatever its length.
        if (run >= 4 && run >= len) {
            next(ByteChunk::RunCost(run));
            ch.Run(d[i], run);
            for (size_t k = 0; k < run; ++k)
                mf.Insert(i + k);
            i += run;
            continue;
        }
        if (len >= 4) {
            size_t len2 = 0, off2 = 0;
            mf.Insert(i);
            if (i + 1 < n) mf.Find(i + 1, maxRef, len2, off2);
            // Waiting costs a literal, so the next match must be at least two bytes longer: 5 now
            // against 6 is taken at once, against 7 it waits.
            if (len2 > len + 1) {
                if (!ch.LiteralFits()) {
                    ch.End(true);
                    ch.Begin();
                }
                ch.Literal(i);
                ++i;
                continue;
            }
            next(ByteChunk::RefCost(len));
            ch.Ref(off, len);
            for (size_t k = 1; k < len; ++k)
                mf.Insert(i + k);
            i += len;
            continue;
        }
        if (!ch.LiteralFits()) {
            ch.End(true);
            ch.Begin();
        }
        ch.Literal(i);
        mf.Insert(i);
        ++i;
    }
    ch.End(false);
}

// --- kt4tool commands ---

int CmdPack(int argc, char** argv) {
    // Options not set on the command line keep the defaults of PackOptions.
    PackOptions opt;
    int a = 1;
    if (a + 1 < argc && !std::strcmp(argv[a], "--mode")) {
        if (!std::strcmp(argv[a + 1], "bits"))
            opt.mode = PackMode::Bits;
        else if (!std::strcmp(argv[a + 1], "bytes"))
            opt.mode = PackMode::Bytes;
        else {
            std::fprintf(stderr, "kt4tool pack: unknown mode %s (bits or bytes)\n", argv[a + 1]);
            return 2;
        }
        a += 2;
    }
    if (argc - a != 2) {
        std::fprintf(stderr, "usage: kt4tool pack [--mode bits|bytes] IN OUT\n");
        return 2;
    }
    std::vector<uint8_t> in;
    if (!ReadHostFile(argv[a], in)) {
        std::fprintf(stderr, "kt4tool pack: cannot read %s\n", argv[a]);
        return 1;
    }
    std::vector<uint8_t> packed = PackBZ(in, opt);
    if (!WriteHostFile(argv[a + 1], packed.data(), packed.size())) {
        std::fprintf(stderr, "kt4tool pack: cannot write %s\n", argv[a + 1]);
        return 1;
    }
    return 0;
}

int CmdUnpack(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kt4tool unpack IN OUT\n");
        return 2;
    }
    std::vector<uint8_t> in, plain;
    if (!ReadHostFile(argv[1], in)) {
        std::fprintf(stderr, "kt4tool unpack: cannot read %s\n", argv[1]);
        return 1;
    }
    if (!UnpackBZToVector(in.data(), in.size(), plain)) {
        std::fprintf(stderr, "kt4tool unpack: %s is no well-formed packed stream\n", argv[1]);
        return 1;
    }
    if (!WriteHostFile(argv[2], plain.data(), plain.size())) {
        std::fprintf(stderr, "kt4tool unpack: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}

KT4TOOL_COMMAND("pack", "[--mode bits|bytes] IN OUT   pack a file (byte-code mode by default)",
                CmdPack);
KT4TOOL_COMMAND("unpack", "IN OUT   unpack a packed file (exit 1 when malformed)", CmdUnpack);

} // namespace

// The stream is complete even for empty input: byte-code mode then gives 04 00 20 00 00.
std::vector<uint8_t> PackBZ(const uint8_t* data, size_t size, const PackOptions& optIn) {
    PackOptions opt = optIn;
    // The upper bound comes from the 16-bit size field. The lower one leaves room for any single
    // token in a fresh chunk and keeps the subtraction in PackBytes from wrapping.
    opt.maxChunk = std::clamp<size_t>(opt.maxChunk, 32, 65535);
    if (opt.chainDepth < 1) opt.chainDepth = 1;
    std::vector<uint8_t> out;
    out.reserve(size / 2 + 16);
    if (opt.mode == PackMode::Bits)
        PackBits(data, size, opt, out);
    else
        PackBytes(data, size, opt, out);
    return out;
}

// Works in two passes: the first measures the result and rejects malformed input, the second
// unpacks into a buffer of that size and must produce the same count. After a false return, out
// may already have been changed.
bool UnpackBZToVector(const uint8_t* src, size_t size, std::vector<uint8_t>& out) {
    int n = UnpackBZSize(src, size);
    if (n < 0) return false;
    try {
        out.assign(static_cast<size_t>(n), 0);
    } catch (const std::bad_alloc&) {
        return false; // a stream of runs can claim up to 2 GB
    }
    // UnpackBZ takes the addresses of its pointers, so it gets local copies.
    BYTE* d = out.data();
    const BYTE* s = src;
    return UnpackBZ(&d, &s, size, out.size()) == n;
}

// Replaces the contents of out. If the file cannot be opened, out stays as it was; after a read
// error it holds the part read so far.
bool ReadHostFile(const char* path, std::vector<uint8_t>& out) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    out.clear();
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
        out.insert(out.end(), buf, buf + n);
    // fread returns 0 both at the end of the file and on an error; only ferror tells them apart,
    // and it must be asked before fclose.
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

bool WriteHostFile(const char* path, const void* data, size_t size) {
    return WriteFileAtomic(path, data, size);
}
