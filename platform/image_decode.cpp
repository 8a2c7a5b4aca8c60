// Image file decoders: BMP and DIB, TGA, PPM and DDS (with DXT1-5), and the detection by
// content. PNG and JPEG are in image_codecs.cpp.
#include "platform/image_decode.h"

#include "core/debug_log.h"
#include "platform/image_decode_internal.h"

#include <cstring>

namespace image_detail {

// The common way out of the decoders: drops the pixels and their memory, logs the reason and
// returns false, so a caller can return its result directly. File type and format keep what was
// set before.
bool Refuse(SImage* out, const char* why) {
    out->width = out->height = 0;
    out->pixels.clear();
    out->pixels.shrink_to_fit();
    DebugLogPrintf("D3DX image refused: %s\n", why);
    return false;
}

// Takes 64-bit sizes so that header values arrive uncut. The product is formed only after both
// sides have passed their limit. Pixels start as 0, transparent black.
bool Allocate(SImage* out, uint64_t w, uint64_t h, size_t maxPixels) {
    if (w == 0 || h == 0) return Refuse(out, "empty image");
    if (w > IMAGE_MAX_SIDE || h > IMAGE_MAX_SIDE || w * h > maxPixels)
        return Refuse(out, "image too large");
    out->width = (UINT)w;
    out->height = (UINT)h;
    out->pixels.assign((size_t)(w * h), 0);
    return true;
}

// A channel of `bits` bits (1-32) scaled to 0..255.
static DWORD Scale(uint64_t v, int bits) {
    // Wide channels just lose their low bits: 1023 of 10 bits gives 255.
    if (bits >= 8) return (DWORD)(v >> (bits - 8));
    uint64_t max = (1ull << bits) - 1;
    // Rounded to nearest, so the full value gives 255: 5-bit 16 becomes 4095 / 31 = 132. bits must
    // be at least 1, or max would be 0; Channel::Get keeps to this by testing the mask first.
    return (DWORD)((v * 255 + max / 2) / max);
}

// Splits a mask into position and width: 0x7E0 gives shift 5 and 6 bits.
void Channel::FromMask(DWORD m) {
    mask = m;
    shift = 0;
    bits = 0;
    // Without this the first loop would never end, as a zero mask has no set bit to find.
    if (!m) return;
    while (!(m & 1))
        m >>= 1, ++shift;
    while (m & 1)
        m >>= 1, ++bits;
}

DWORD Channel::Get(DWORD px, DWORD missing) const {
    // A channel without a mask gets the caller's default, which MaskedPixel uses to make pixels
    // without alpha opaque.
    if (!mask) return missing;
    // Only the first run of a mask counts.
    return Scale(((uint64_t)px >> shift) & ((1ull << bits) - 1), bits);
}

// Builds an A8R8G8B8 pixel. With the masks 0x7C00, 0x3E0, 0x1F and no alpha, 0x7C00 becomes
// 0xFFFF0000.
DWORD MaskedPixel(const Masks& m, DWORD px) {
    return (m.a.Get(px, 0xFF) << 24) | (m.r.Get(px, 0) << 16) | (m.g.Get(px, 0) << 8) |
           m.b.Get(px, 0);
}

// Names the layout for the caller, and ChooseTextureFormat later picks the texture format by it.
// Decoding uses the masks themselves, so unusual ones still read correctly and are reported as a
// 32-bit format, with or without alpha.
D3DFORMAT FormatOfMasks(int bpp, DWORD r, DWORD g, DWORD b, DWORD a) {
    if (bpp == 32 && r == 0xFF0000 && g == 0xFF00 && b == 0xFF)
        return a == 0xFF000000u ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    if (bpp == 24 && r == 0xFF0000 && g == 0xFF00 && b == 0xFF) return D3DFMT_R8G8B8;
    if (bpp == 16 && r == 0xF800 && g == 0x7E0 && b == 0x1F) return D3DFMT_R5G6B5;
    if (bpp == 16 && r == 0x7C00 && g == 0x3E0 && b == 0x1F)
        return a == 0x8000 ? D3DFMT_A1R5G5B5 : D3DFMT_X1R5G5B5;
    if (bpp == 16 && r == 0xF00 && g == 0xF0 && b == 0xF)
        return a == 0xF000 ? D3DFMT_A4R4G4B4 : D3DFMT_X4R4G4B4;
    return a ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
}

} // namespace image_detail

using namespace image_detail;

namespace {

// ---------------------------------------------------------------------------------------------
// BMP and DIB

constexpr DWORD kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3, kBiAlphaBitfields = 6;

// The size is the only mark of the header's version: 12 is the old core header with 16-bit sides,
// 40 the common one, 52 and 56 add masks, 108 and 124 are V4 and V5.
bool IsDibHeaderSize(DWORD s) {
    return s == 12 || s == 40 || s == 52 || s == 56 || s == 108 || s == 124;
}

// RLE8 / RLE4 into palette indices (bottom-up rows as stored). Runs that leave the image stop
// the decoding; the rest stays index 0.
bool DecodeRle(const Bytes& in, size_t pos, bool four, UINT w, UINT h, std::vector<BYTE>* idx) {
    idx->assign((size_t)w * h, 0);
    UINT x = 0, y = 0;
    // Data comes in byte pairs. Input that ends without an end mark is accepted, while a delta or
    // literal run cut in the middle fails.
    while (pos + 1 < in.size && y < h) {
        BYTE n = in.p[pos], c = in.p[pos + 1];
        pos += 2;
        if (n > 0) {
            // Pixels past the right edge are dropped. In RLE4 the two halves of c alternate, high
            // one first: n = 5 and c = 0x12 give 1, 2, 1, 2, 1.
            for (UINT i = 0; i < n && x < w; ++i, ++x)
                (*idx)[(size_t)y * w + x] = four ? (BYTE)(i & 1 ? c & 0xF : c >> 4) : c;
        } else if (c == 0) { // end of line
            x = 0;
            ++y;
        } else if (c == 1) { // end of bitmap
            return true;
        } else if (c == 2) { // delta
            if (pos + 1 >= in.size) return false;
            // Pixels jumped over keep index 0. x may land beyond w, and then runs write nothing
            // until the line ends; y beyond h ends the loop.
            x += in.p[pos];
            y += in.p[pos + 1];
            pos += 2;
        } else { // c literal indices, padded to a 16-bit boundary
            // c is at least 3 here, since 0 to 2 are the escapes above. Five RLE4 indices take 3
            // bytes.
            size_t bytes = four ? (c + 1u) / 2 : c;
            if (pos + bytes > in.size) return false;
            for (UINT i = 0; i < c && x < w; ++i, ++x) {
                BYTE b = in.p[pos + (four ? i / 2 : i)];
                (*idx)[(size_t)y * w + x] = four ? (BYTE)(i & 1 ? b & 0xF : b >> 4) : b;
            }
            // Skips the whole run with its padding, 3 bytes counting as 4, even when the edge cut
            // it short. Otherwise the next pair would be read from the wrong place.
            pos += (bytes + 1) & ~(size_t)1;
        }
    }
    return true;
}

// Shared by BMP files and bare DIBs: hdr is where the info header starts, and dataOffset counts
// only with haveOffset. pos moves past header, masks and palette in that order, which is where the
// pixels lie if no offset replaces it.
bool DecodeDib(const Bytes& in, size_t hdr, size_t dataOffset, bool haveOffset, SImage* out,
               size_t maxPixels) {
    DWORD hsize = in.U32(hdr);
    if (!IsDibHeaderSize(hsize) || !in.Has(hdr, hsize)) return Refuse(out, "bad bitmap header");
    int64_t w, h;
    int bpp;
    DWORD comp = kBiRgb, used = 0;
    bool core = hsize == 12;
    // The core header has unsigned 16-bit sides and no compression or colour count, so comp and
    // used keep their defaults.
    if (core) {
        w = in.U16(hdr + 4);
        h = in.U16(hdr + 6);
        bpp = in.U16(hdr + 10);
    } else {
        w = (int32_t)in.U32(hdr + 4);
        h = (int32_t)in.U32(hdr + 8);
        bpp = in.U16(hdr + 14);
        comp = in.U32(hdr + 16);
        used = in.U32(hdr + 32);
    }
    bool topDown = h < 0;
    // A negative height marks rows stored from the top. The 64-bit type lets even -2147483648 be
    // negated.
    if (h < 0) h = -h;
    if (w <= 0 || h <= 0) return Refuse(out, "bad bitmap size");
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return Refuse(out, "unsupported bitmap depth");
    bool rle = comp == kBiRle8 || comp == kBiRle4;
    // RLE8 goes only with 8 bits, RLE4 with 4, and channel masks with 16 or 32.
    if ((comp == kBiRle8 && bpp != 8) || (comp == kBiRle4 && bpp != 4) ||
        ((comp == kBiBitfields || comp == kBiAlphaBitfields) && bpp != 16 && bpp != 32) ||
        comp > kBiAlphaBitfields || comp == 4 || comp == 5)
        return Refuse(out, "unsupported bitmap compression");

    // Channel masks: in the header (52 and more) or after a 40-byte one.
    size_t pos = hdr + hsize;
    DWORD rm = 0, gm = 0, bm = 0, am = 0;
    bool masks = comp == kBiBitfields || comp == kBiAlphaBitfields;
    if (masks) {
        // The masks start 40 bytes into the header in both cases. Larger headers contain them;
        // after a 40-byte one they are extra data, so pos has to step over them.
        size_t mpos = hdr + 40;
        if (hsize == 40) {
            size_t n = comp == kBiAlphaBitfields ? 16 : 12;
            if (!in.Has(pos, n)) return Refuse(out, "bitmap masks cut off");
            pos += n;
        }
        rm = in.U32(mpos), gm = in.U32(mpos + 4), bm = in.U32(mpos + 8);
        if (hsize >= 56 || comp == kBiAlphaBitfields) am = in.U32(mpos + 12);
        // Channels must not share bits, in any pair.
        if ((rm & gm) || (rm & bm) || (gm & bm) || (am & (rm | gm | bm)))
            return Refuse(out, "overlapping bitmap masks");
    } else if (bpp == 16) {
        // Plain 16-bit pixels are 5-5-5 with the top bit ignored, not 5-6-5.
        rm = 0x7C00, gm = 0x3E0, bm = 0x1F;
    } else if (bpp >= 24) {
        rm = 0xFF0000, gm = 0xFF00, bm = 0xFF;
        // A V4/V5 header may name an alpha channel for plain 32-bit pixels.
        if (bpp == 32 && hsize >= 56) am = in.U32(hdr + 52) == 0xFF000000u ? 0xFF000000u : 0;
    }

    // Palette.
    DWORD palette[256] = {};
    if (bpp <= 8) {
        DWORD max = 1u << bpp;
        // A count of 0 or one that is too large means a full table. With 4 bits, 0 gives 16
        // entries, and 20 gives 16 entries read and 4 skipped.
        DWORD n = used && used <= max ? used : max;
        size_t entry = core ? 3 : 4;
        // A DIB's pixels follow all the entries the header counts, even past the usable ones.
        size_t skip = used > max ? (size_t)(used - max) * entry : 0;
        if (!in.Has(pos, n * entry)) return Refuse(out, "bitmap palette cut off");
        // Entries are stored blue, green, red, and a fourth byte is ignored. All become opaque;
        // indices past the last entry read the zeros of the array, transparent black.
        for (DWORD i = 0; i < n; ++i)
            palette[i] = 0xFF000000u | (in.p[pos + i * entry + 2] << 16) |
                         (in.p[pos + i * entry + 1] << 8) | in.p[pos + i * entry];
        pos += n * entry + skip;
    }
    // The file header's offset, unless it points into the headers (some writers leave it 0).
    if (haveOffset && dataOffset >= hdr + hsize) {
        if (dataOffset >= in.size) return Refuse(out, "bitmap data offset outside the file");
        pos = dataOffset;
    }

    if (!Allocate(out, (uint64_t)w, (uint64_t)h, maxPixels)) return false;
    // Indexed images of 1, 4 and 8 bits are all reported as P8, though the pixels are already
    // looked up in the palette.
    out->fileFormat = bpp <= 8 ? D3DFMT_P8 : FormatOfMasks(bpp, rm, gm, bm, am);
    UINT W = out->width, H = out->height;

    if (rle) {
        if (topDown) return Refuse(out, "top-down RLE bitmap");
        std::vector<BYTE> idx;
        if (!DecodeRle(in, pos, comp == kBiRle4, W, H, &idx))
            return Refuse(out, "RLE data cut off");
        // Indices are in stored order, bottom row first, so the rows are flipped here.
        for (UINT y = 0; y < H; ++y)
            for (UINT x = 0; x < W; ++x)
                out->At(x, H - 1 - y) = palette[idx[(size_t)y * W + x]];
        return true;
    }

    // Rows are padded to 4 bytes: 3 pixels of 24 bits take 9 bytes and a stride of 12.
    uint64_t stride = ((uint64_t)W * (uint64_t)bpp + 31) / 32 * 4;
    // The last row needs only its pixels, not its padding.
    uint64_t need = stride * (H - 1) + ((uint64_t)W * (uint64_t)bpp + 7) / 8;
    // Testing pos first keeps the subtraction from wrapping, and subtracting avoids a sum that
    // could overflow.
    if (pos > in.size || need > in.size - pos) return Refuse(out, "bitmap pixels cut off");
    Masks m;
    m.r.FromMask(rm), m.g.FromMask(gm), m.b.FromMask(bm), m.a.FromMask(am);
    for (UINT row = 0; row < H; ++row) {
        const BYTE* src = in.p + pos + stride * row;
        UINT y = topDown ? row : H - 1 - row;
        for (UINT x = 0; x < W; ++x) {
            DWORD px;
            switch (bpp) {
            case 1:
                // The leftmost pixel is the highest bit of the byte.
                px = palette[(src[x >> 3] >> (7 - (x & 7))) & 1];
                break;
            case 4:
                // Even x takes the high half of the byte, odd x the low half.
                px = palette[(src[x >> 1] >> (x & 1 ? 0 : 4)) & 0xF];
                break;
            case 8:
                px = palette[src[x]];
                break;
            case 16:
                px = MaskedPixel(m, (DWORD)(src[2 * x] | (src[2 * x + 1] << 8)));
                break;
            case 24:
                px = 0xFF000000u | (src[3 * x + 2] << 16) | (src[3 * x + 1] << 8) | src[3 * x];
                break;
            default: {
                DWORD v = (DWORD)src[4 * x] | ((DWORD)src[4 * x + 1] << 8) |
                          ((DWORD)src[4 * x + 2] << 16) | ((DWORD)src[4 * x + 3] << 24);
                px = MaskedPixel(m, v);
            }
            }
            out->At(x, y) = px;
        }
    }
    return true;
}

bool DecodeBmp(const Bytes& in, SImage* out, size_t maxPixels) {
    // 14 bytes of file header and the first 4 of the info header, which hold its size.
    if (!in.Has(0, 18)) return Refuse(out, "bitmap file header cut off");
    out->fileType = D3DXIFF_BMP;
    return DecodeDib(in, 14, in.U32(10), true, out, maxPixels);
}

// A DIB without its file header: the info header size and plausible fields.
bool LooksLikeDib(const Bytes& in) {
    // 16 bytes reach the end of the depth field in the longer headers. A DIB has no signature, so
    // size, planes and depth must all fit.
    if (!in.Has(0, 16)) return false;
    DWORD s = in.U32(0);
    if (!IsDibHeaderSize(s) || !in.Has(0, s)) return false;
    // The core header's shorter sides put planes and depth 4 bytes earlier.
    int bppOff = s == 12 ? 10 : 14, planesOff = s == 12 ? 8 : 12;
    int bpp = in.U16(bppOff);
    return in.U16(planesOff) == 1 &&
           (bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32);
}

// ---------------------------------------------------------------------------------------------
// TGA

struct TgaHeader {
    // Not a copy of the 18 bytes in the file: the compiler may pad the fields, so ReadTga fetches
    // each by its offset. The image origin at bytes 8 to 11 is left out.
    BYTE idLength, mapType, type;
    WORD mapFirst, mapLength;
    BYTE mapDepth;
    WORD width, height;
    BYTE depth, descriptor;
};

// Reads without a check of its own; LooksLikeTga makes sure of the 18 bytes, and DecodeTga runs
// only after it.
TgaHeader ReadTga(const Bytes& in) {
    return TgaHeader{in.p[0], in.p[1],    in.p[2],    in.U16(3), in.U16(5),
                     in.p[7], in.U16(12), in.U16(14), in.p[16],  in.p[17]};
}

// The format has no signature at its start, so the header is judged by whether its fields agree.
// DecodeTga relies on this and does not test type or depths again.
bool LooksLikeTga(const Bytes& in) {
    if (!in.Has(0, 18)) return false;
    TgaHeader t = ReadTga(in);
    // Bit 3 marks RLE. Without it, 1 is colour-mapped, 2 true colour and 3 grey.
    BYTE base = t.type & ~8;
    if (t.mapType > 1 || (t.type & ~8) == 0 || base > 3 || t.width == 0 || t.height == 0)
        return false;
    if (base == 1)
        return t.mapType == 1 && (t.depth == 8 || t.depth == 16) &&
               (t.mapDepth == 15 || t.mapDepth == 16 || t.mapDepth == 24 || t.mapDepth == 32);
    if (base == 2) return t.depth == 15 || t.depth == 16 || t.depth == 24 || t.depth == 32;
    return t.depth == 8 || t.depth == 16; // grey, grey + alpha
}

// Reads a pixel or a colour map entry, stored low byte first. alpha1 says whether the top bit of a
// 16-bit value is alpha.
DWORD TgaColor(const BYTE* p, int depth, bool alpha1) {
    switch (depth) {
    case 15:
    case 16: {
        DWORD v = p[0] | (p[1] << 8);
        DWORD px = ((DWORD)Scale((v >> 10) & 31, 5) << 16) | ((DWORD)Scale((v >> 5) & 31, 5) << 8) |
                   (DWORD)Scale(v & 31, 5);
        // With alpha1, 0x7C00 gives 0x00FF0000 and 0xFC00 gives 0xFFFF0000; without it both are
        // opaque.
        return px | (alpha1 && !(v & 0x8000) ? 0 : 0xFF000000u);
    }
    case 24:
        return 0xFF000000u | (p[2] << 16) | (p[1] << 8) | p[0];
    default:
        return ((DWORD)p[3] << 24) | (p[2] << 16) | (p[1] << 8) | p[0];
    }
}

// Pixels are first unpacked into seq in file order and placed by orientation last, so the plain
// and RLE paths need not know about rows.
bool DecodeTga(const Bytes& in, SImage* out, size_t maxPixels) {
    TgaHeader t = ReadTga(in);
    out->fileType = D3DXIFF_TGA;
    BYTE base = t.type & ~8;
    bool rle = t.type & 8;
    // The low four bits of the descriptor count the alpha bits per pixel.
    int alphaBits = t.descriptor & 0xF;
    size_t pos = 18 + (size_t)t.idLength;
    // Colour map.
    std::vector<DWORD> map;
    // A true-colour or grey file may carry a map too. It is not converted then, but its bytes must
    // still be skipped to reach the pixels.
    if (t.mapType == 1) {
        // Rounded up to whole bytes, so 15-bit entries take 2.
        int entry = (t.mapDepth + 7) / 8;
        size_t bytes = (size_t)t.mapLength * entry;
        if (!in.Has(pos, bytes)) return Refuse(out, "TGA colour map cut off");
        if (base == 1) {
            map.resize(t.mapLength);
            for (WORD i = 0; i < t.mapLength; ++i)
                map[i] = TgaColor(in.p + pos + (size_t)i * entry, t.mapDepth,
                                  t.mapDepth == 16 && alphaBits == 1);
        }
        pos += bytes;
    }
    if (!Allocate(out, t.width, t.height, maxPixels)) return false;
    int bytesPer = (t.depth + 7) / 8;
    bool alpha1 = t.depth == 16 && alphaBits == 1;
    if (base == 1)
        out->fileFormat = D3DFMT_P8;
    else if (base == 3)
        out->fileFormat = t.depth == 16 ? D3DFMT_A8L8 : D3DFMT_L8;
    else if (t.depth == 32)
        out->fileFormat = alphaBits ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    else if (t.depth == 24)
        out->fileFormat = D3DFMT_R8G8B8;
    else
        out->fileFormat = alpha1 ? D3DFMT_A1R5G5B5 : D3DFMT_X1R5G5B5;

    auto pixel = [&](const BYTE* p) -> DWORD {
        if (base == 1) {
            DWORD i = bytesPer == 1 ? p[0] : (DWORD)(p[0] | (p[1] << 8));
            // Map indices start at mapFirst: with 16 and 10 entries, 16 to 25 are valid and others
            // give opaque black. The first test keeps the unsigned subtraction from wrapping.
            if (i < t.mapFirst || i - t.mapFirst >= map.size()) return 0xFF000000u;
            return map[i - t.mapFirst];
        }
        if (base == 3) {
            DWORD a = t.depth == 16 ? p[1] : 0xFF;
            return (a << 24) | (p[0] << 16) | (p[0] << 8) | p[0];
        }
        DWORD c = TgaColor(p, t.depth, alpha1);
        // With no alpha bits declared, the fourth byte is not alpha and the pixel is made opaque.
        return t.depth == 32 && !alphaBits ? c | 0xFF000000u : c;
    };

    size_t total = (size_t)out->width * out->height;
    std::vector<DWORD> seq(total);
    if (!rle) {
        if (!in.Has(pos, total * bytesPer)) return Refuse(out, "TGA pixels cut off");
        for (size_t i = 0; i < total; ++i)
            seq[i] = pixel(in.p + pos + i * bytesPer);
    } else {
        size_t i = 0;
        while (i < total) {
            if (!in.Has(pos, 1)) return Refuse(out, "TGA RLE data cut off");
            // A packet's low 7 bits hold its length less one, and the high bit tells a repeated
            // pixel from literals: 0x82 repeats one pixel 3 times, 0x02 is followed by 3 pixels.
            BYTE h = in.p[pos++];
            size_t n = (h & 0x7F) + 1u;
            // The last packet may promise more than the image holds; the limit keeps the writes
            // inside seq.
            if (n > total - i) n = total - i;
            if (h & 0x80) {
                if (!in.Has(pos, bytesPer)) return Refuse(out, "TGA RLE data cut off");
                DWORD c = pixel(in.p + pos);
                pos += bytesPer;
                for (size_t k = 0; k < n; ++k)
                    seq[i++] = c;
            } else {
                if (!in.Has(pos, n * bytesPer)) return Refuse(out, "TGA RLE data cut off");
                for (size_t k = 0; k < n; ++k, pos += bytesPer)
                    seq[i++] = pixel(in.p + pos);
            }
        }
    }
    // Without these bits the first stored pixel is the bottom left one.
    bool topDown = t.descriptor & 0x20, rightToLeft = t.descriptor & 0x10;
    UINT W = out->width, H = out->height;
    for (UINT y = 0; y < H; ++y)
        for (UINT x = 0; x < W; ++x)
            out->At(rightToLeft ? W - 1 - x : x, topDown ? y : H - 1 - y) = seq[(size_t)y * W + x];
    return true;
}

// ---------------------------------------------------------------------------------------------
// PPM (P3 text, P6 binary)

struct PpmReader {
    // A cursor over the input, held by reference, so the Bytes must outlive the reader. pos stays
    // on the first byte not yet used.
    const Bytes& in;
    size_t pos;
    void SkipSpace() {
        while (pos < in.size) {
            BYTE c = in.p[pos];
            if (c == '#') {
                // Stops at the line end, which the outer loop then skips as ordinary space.
                while (pos < in.size && in.p[pos] != '\n' && in.p[pos] != '\r')
                    ++pos;
            } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
                ++pos;
            } else {
                break;
            }
        }
    }
    bool Number(uint32_t* v) {
        SkipSpace();
        size_t start = pos;
        uint64_t n = 0;
        // Ten digits at most keep n far from overflowing 64 bits. 4294967296 then fails the range
        // test, and an eleventh digit fails the last one.
        while (pos < in.size && in.p[pos] >= '0' && in.p[pos] <= '9' && pos - start < 10)
            n = n * 10 + (in.p[pos++] - '0');
        if (pos == start || n > 0xFFFFFFFFu) return false;
        if (pos < in.size && in.p[pos] >= '0' && in.p[pos] <= '9') return false; // too long
        *v = (uint32_t)n;
        return true;
    }
};

// Reads byte 1 unchecked, as DecodeImage has already matched the signature. The header numbers may
// be separated by any space or comments.
bool DecodePpm(const Bytes& in, SImage* out, size_t maxPixels) {
    out->fileType = D3DXIFF_PPM;
    out->fileFormat = D3DFMT_X8R8G8B8;
    bool text = in.p[1] == '3';
    PpmReader r{in, 2};
    uint32_t w, h, maxval;
    // maxval divides in scale, so 0 must be refused here.
    if (!r.Number(&w) || !r.Number(&h) || !r.Number(&maxval) || maxval == 0 || maxval > 65535)
        return Refuse(out, "bad PPM header");
    if (!Allocate(out, w, h, maxPixels)) return false;
    auto scale = [maxval](uint32_t v) -> DWORD {
        if (v > maxval) v = maxval;
        // Rounded to nearest: with maxval 15, 7 becomes 1792 / 15 = 119.
        return (DWORD)(((uint64_t)v * 255 + maxval / 2) / maxval);
    };
    size_t total = (size_t)w * h;
    if (text) {
        for (size_t i = 0; i < total; ++i) {
            uint32_t c[3];
            for (auto& v : c)
                if (!r.Number(&v)) return Refuse(out, "PPM pixels cut off");
            out->pixels[i] = 0xFF000000u | (scale(c[0]) << 16) | (scale(c[1]) << 8) | scale(c[2]);
        }
        return true;
    }
    // One whitespace byte, then the samples (two bytes, high first, when maxval > 255).
    size_t pos = r.pos + 1;
    size_t sample = maxval > 255 ? 2 : 1;
    // The first test catches a file that ends right after maxval, without the separating byte.
    if (r.pos >= in.size || !in.Has(pos, total * 3 * sample))
        return Refuse(out, "PPM pixels cut off");
    for (size_t i = 0; i < total; ++i) {
        DWORD c[3];
        for (int k = 0; k < 3; ++k) {
            const BYTE* p = in.p + pos + (i * 3 + k) * sample;
            c[k] = scale(sample == 2 ? (uint32_t)(p[0] << 8 | p[1]) : p[0]);
        }
        out->pixels[i] = 0xFF000000u | (c[0] << 16) | (c[1] << 8) | c[2];
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// DDS

constexpr DWORD kDdpfAlphaPixels = 0x1, kDdpfFourCC = 0x4, kDdpfRgb = 0x40,
                kDdpfLuminance = 0x20000;
constexpr DWORD kDdsCaps2Cubemap = 0x200, kDdsCaps2Volume = 0x200000;

// Alpha is left at 0 for BlockColors to fill in.
DWORD Rgb565(WORD c) {
    return (Scale((c >> 11) & 31, 5) << 16) | (Scale((c >> 5) & 63, 6) << 8) | Scale(c & 31, 5);
}

// The four colours of a DXT colour block; three plus transparent black for DXT1 when c0 ≤ c1.
void BlockColors(const BYTE* b, bool dxt1, DWORD out[4]) {
    WORD c0 = (WORD)(b[0] | (b[1] << 8)), c1 = (WORD)(b[2] | (b[3] << 8));
    DWORD a = Rgb565(c0), z = Rgb565(c1);
    out[0] = 0xFF000000u | a;
    out[1] = 0xFF000000u | z;
    auto mix = [&](int wa, int wz, int d) {
        DWORD r = 0;
        for (int s = 0; s < 24; s += 8) {
            DWORD ca = (a >> s) & 0xFF, cz = (z >> s) & 0xFF;
            // Each channel is mixed alone and rounded: 255 and 0 with weights 2 and 1 give 511 / 3
            // = 170.
            r |= ((ca * wa + cz * wz + d / 2) / d) << s;
        }
        return 0xFF000000u | r;
    };
    // The order of the two raw 16-bit values selects the mode, so they are compared before
    // expansion. In the other DXT formats the order has no meaning.
    if (!dxt1 || c0 > c1) {
        out[2] = mix(2, 1, 3);
        out[3] = mix(1, 2, 3);
    } else {
        out[2] = mix(1, 1, 2);
        out[3] = 0;
    }
}

// out must already have its size. Only the top level is read, in blocks of 4x4 pixels: 8 colour
// bytes for DXT1, 8 of alpha and then 8 of colour for the others.
bool DecodeDxt(const Bytes& in, size_t pos, DWORD fourcc, SImage* out) {
    bool dxt1 = fourcc == D3DFMT_DXT1;
    bool explicitAlpha = fourcc == D3DFMT_DXT2 || fourcc == D3DFMT_DXT3;
    size_t blockBytes = dxt1 ? 8 : 16;
    // Sides are rounded up to whole blocks, so a width of 5 takes 2.
    UINT W = out->width, H = out->height, bw = (W + 3) / 4, bh = (H + 3) / 4;
    if (!in.Has(pos, (size_t)bw * bh * blockBytes)) return Refuse(out, "DDS pixels cut off");
    for (UINT by = 0; by < bh; ++by)
        for (UINT bx = 0; bx < bw; ++bx) {
            const BYTE* b = in.p + pos + ((size_t)by * bw + bx) * blockBytes;
            const BYTE* colour = dxt1 ? b : b + 8;
            DWORD pal[4];
            BlockColors(colour, dxt1, pal);
            DWORD bitsC =
                (DWORD)colour[4] | (colour[5] << 8) | (colour[6] << 16) | ((DWORD)colour[7] << 24);
            DWORD alphas[8];
            uint64_t bitsA = 0;
            if (!dxt1 && !explicitAlpha) {
                DWORD a0 = b[0], a1 = b[1];
                alphas[0] = a0, alphas[1] = a1;
                // A larger a0 gives six steps between the ends: 255 and 0 make alphas[2] = 1533 /
                // 7 = 219. Otherwise there are four steps, and the last two entries are fixed at 0
                // and 255.
                if (a0 > a1) {
                    for (int i = 1; i < 7; ++i)
                        alphas[i + 1] = ((7 - i) * a0 + i * a1 + 3) / 7;
                } else {
                    for (int i = 1; i < 5; ++i)
                        alphas[i + 1] = ((5 - i) * a0 + i * a1 + 2) / 5;
                    alphas[6] = 0, alphas[7] = 255;
                }
                // Six bytes hold 16 indices of 3 bits, the first pixel in the lowest bits.
                for (int i = 0; i < 6; ++i)
                    bitsA |= (uint64_t)b[2 + i] << (8 * i);
            } else if (explicitAlpha) {
                for (int i = 0; i < 8; ++i)
                    bitsA |= (uint64_t)b[i] << (8 * i);
            }
            for (UINT py = 0; py < 4; ++py)
                for (UINT px = 0; px < 4; ++px) {
                    UINT x = bx * 4 + px, y = by * 4 + py;
                    // Blocks at the right and bottom edges may reach past the image; their extra
                    // pixels are dropped.
                    if (x >= W || y >= H) continue;
                    UINT i = py * 4 + px;
                    DWORD c = pal[(bitsC >> (2 * i)) & 3];
                    if (explicitAlpha) {
                        // Multiplying by 17 spreads 0..15 over 0..255 exactly: 8 gives 136, 15
                        // gives 255.
                        c = (c & 0xFFFFFF) | (((DWORD)((bitsA >> (4 * i)) & 0xF) * 17) << 24);
                    } else if (!dxt1) {
                        c = (c & 0xFFFFFF) | (alphas[(bitsA >> (3 * i)) & 7] << 24);
                    }
                    out->At(x, y) = c;
                }
        }
    return true;
}

bool DecodeDds(const Bytes& in, SImage* out, size_t maxPixels) {
    out->fileType = D3DXIFF_DDS;
    // 4 bytes of signature and a 124-byte header make 128; the pixel format inside it states its
    // own size, 32.
    if (!in.Has(0, 128) || in.U32(4) != 124 || in.U32(76) != 32)
        return Refuse(out, "bad DDS header");
    UINT h = in.U32(12), w = in.U32(16);
    DWORD mips = in.U32(28), pfFlags = in.U32(80), fourcc = in.U32(84), bpp = in.U32(88);
    DWORD caps2 = in.U32(112);
    if (caps2 & (kDdsCaps2Cubemap | kDdsCaps2Volume)) return Refuse(out, "DDS is not a 2D texture");
    if (!Allocate(out, w, h, maxPixels)) return false;
    // A stored count of 0 means a single level. The number is only reported; no level but the
    // first is decoded.
    out->fileMipLevels = mips ? mips : 1;
    const size_t pos = 128;
    // Compression is tested first, since the bit depth and masks below matter only for plain
    // pixels.
    if (pfFlags & kDdpfFourCC) {
        if (fourcc != D3DFMT_DXT1 && fourcc != D3DFMT_DXT2 && fourcc != D3DFMT_DXT3 &&
            fourcc != D3DFMT_DXT4 && fourcc != D3DFMT_DXT5)
            return Refuse(out, "unsupported DDS compression");
        // The D3DFORMAT values of the DXT formats are their four-character codes, so the cast is
        // exact.
        out->fileFormat = (D3DFORMAT)fourcc;
        return DecodeDxt(in, pos, fourcc, out);
    }
    if (!(pfFlags & (kDdpfRgb | kDdpfLuminance)) ||
        (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32))
        return Refuse(out, "unsupported DDS pixel format");
    DWORD rm = in.U32(92), gm = in.U32(96), bm = in.U32(100);
    // The alpha mask counts only when its flag is set; with 0, MaskedPixel makes the pixels
    // opaque.
    DWORD am = pfFlags & kDdpfAlphaPixels ? in.U32(104) : 0;
    Masks m;
    if (pfFlags & kDdpfLuminance) {
        // Grey has a single mask, in the red field, and all three colours read it.
        m.r.FromMask(rm), m.g.FromMask(rm), m.b.FromMask(rm), m.a.FromMask(am);
        out->fileFormat = am ? D3DFMT_A8L8 : D3DFMT_L8;
    } else {
        m.r.FromMask(rm), m.g.FromMask(gm), m.b.FromMask(bm), m.a.FromMask(am);
        out->fileFormat = FormatOfMasks((int)bpp, rm, gm, bm, am);
    }
    // Rows are taken as packed without padding.
    size_t bytes = bpp / 8, pitch = (size_t)w * bytes;
    if (!in.Has(pos, pitch * h)) return Refuse(out, "DDS pixels cut off");
    for (UINT y = 0; y < h; ++y)
        for (UINT x = 0; x < w; ++x) {
            const BYTE* p = in.p + pos + y * pitch + x * bytes;
            DWORD v = 0;
            // Joins 1 to 4 bytes, low byte first, into the value the masks apply to.
            for (size_t k = 0; k < bytes; ++k)
                v |= (DWORD)p[k] << (8 * k);
            out->At(x, y) = MaskedPixel(m, v);
        }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Detection

HRESULT DecodeImage(const void* data, size_t size, SImage* out, size_t maxPixels) {
    *out = SImage();
    if (!data || size == 0) {
        Refuse(out, "no data");
        return D3DXERR_INVALIDDATA;
    }
    Bytes in{(const BYTE*)data, size};
    bool ok;
    // Formats with a signature are tried first. DIB and TGA are recognised only by plausible
    // header fields, so they come last and cannot claim a file that a signature identifies.
    if (in.Has(0, 4) && std::memcmp(in.p, "DDS ", 4) == 0) {
        ok = DecodeDds(in, out, maxPixels);
    } else if (in.Has(0, 8) && std::memcmp(in.p, "\x89PNG\r\n\x1a\n", 8) == 0) {
        ok = DecodePng(in, out, maxPixels);
    } else if (in.Has(0, 3) && in.p[0] == 0xFF && in.p[1] == 0xD8 && in.p[2] == 0xFF) {
        ok = DecodeJpeg(in, out, maxPixels);
    } else if (in.Has(0, 2) && in.p[0] == 'B' && in.p[1] == 'M') {
        ok = DecodeBmp(in, out, maxPixels);
    } else if (in.Has(0, 3) && in.p[0] == 'P' && (in.p[1] == '3' || in.p[1] == '6') &&
               (in.p[2] == ' ' || in.p[2] == '\t' || in.p[2] == '\n' || in.p[2] == '\r' ||
                in.p[2] == '#')) {
        ok = DecodePpm(in, out, maxPixels);
    } else if (LooksLikeDib(in)) {
        // Set here because DecodeDib also serves BMP files and leaves the type alone.
        out->fileType = D3DXIFF_DIB;
        // No file header means no offset: the pixels follow the header, masks and palette
        // directly.
        ok = DecodeDib(in, 0, 0, false, out, maxPixels);
    } else if (LooksLikeTga(in)) {
        ok = DecodeTga(in, out, maxPixels);
    } else {
        ok = Refuse(out, "unknown image format");
    }
    // Failures after detection share one code with empty input; the exact reason goes only to the
    // log.
    return ok ? D3D_OK : D3DXERR_INVALIDDATA;
}
