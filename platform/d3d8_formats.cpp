// Direct3D formats: sizes, GL uploads, row conversions and the DXT decoder.
#include <cstring>

#include "platform/d3d8_internal.h"

namespace d3d8 {

namespace {
// Describes pixel and vertex formats to the renderer. One table gives each pixel format its size
// and its GL equivalents, and the lookups, size functions and DecodeDXT all start from it through
// GetFormatInfo. Uncompressed rows are converted with 8-bit BGRA as the common middle form, and
// DecodeDXT unpacks compressed blocks into the same layout. In each row exactly one of the two
// size columns, bytes per pixel or bytes per block, is non-zero, and the size functions choose
// their formula by it. The FVF functions at the end are independent of the table and turn vertex
// flags into attribute offsets.
const FormatInfo kFormats[] = {
    {D3DFMT_A8R8G8B8, 4, 0, true, false, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 0},
    {D3DFMT_X8R8G8B8, 4, 0, false, false, GL_RGB8, GL_BGRA, GL_UNSIGNED_BYTE, 0},
    {D3DFMT_R8G8B8, 3, 0, false, false, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, 0},
    {D3DFMT_R5G6B5, 2, 0, false, false, GL_RGB5, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 0},
    {D3DFMT_X1R5G5B5, 2, 0, false, false, GL_RGB5, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 0},
    {D3DFMT_A1R5G5B5, 2, 0, true, false, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 0},
    {D3DFMT_A4R4G4B4, 2, 0, true, false, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 0},
    {D3DFMT_X4R4G4B4, 2, 0, false, false, GL_RGB4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 0},
    {D3DFMT_A8, 1, 0, true, false, GL_ALPHA8, GL_ALPHA, GL_UNSIGNED_BYTE, 0},
    {D3DFMT_L8, 1, 0, false, false, GL_LUMINANCE8, GL_LUMINANCE, GL_UNSIGNED_BYTE, 0},
    {D3DFMT_A8L8, 2, 0, true, false, GL_LUMINANCE8_ALPHA8, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 0},
    {D3DFMT_DXT1, 0, 8, true, false, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE,
     GL_COMPRESSED_RGBA_S3TC_DXT1_EXT},
    {D3DFMT_DXT2, 0, 16, true, false, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE,
     GL_COMPRESSED_RGBA_S3TC_DXT3_EXT},
    {D3DFMT_DXT3, 0, 16, true, false, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE,
     GL_COMPRESSED_RGBA_S3TC_DXT3_EXT},
    {D3DFMT_DXT4, 0, 16, true, false, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE,
     GL_COMPRESSED_RGBA_S3TC_DXT5_EXT},
    {D3DFMT_DXT5, 0, 16, true, false, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE,
     GL_COMPRESSED_RGBA_S3TC_DXT5_EXT},
    {D3DFMT_D16, 2, 0, false, true, GL_DEPTH24_STENCIL8, 0, 0, 0},
    {D3DFMT_D16_LOCKABLE, 2, 0, false, true, GL_DEPTH24_STENCIL8, 0, 0, 0},
    {D3DFMT_D15S1, 2, 0, false, true, GL_DEPTH24_STENCIL8, 0, 0, 0},
    {D3DFMT_D24X8, 4, 0, false, true, GL_DEPTH24_STENCIL8, 0, 0, 0},
    {D3DFMT_D24S8, 4, 0, false, true, GL_DEPTH24_STENCIL8, 0, 0, 0},
    {D3DFMT_D24X4S4, 4, 0, false, true, GL_DEPTH24_STENCIL8, 0, 0, 0},
    {D3DFMT_D32, 4, 0, false, true, GL_DEPTH24_STENCIL8, 0, 0, 0},
};

// Copies the top bits into the low ones so that the full range is reached: 31 becomes 255, 16
// becomes 132. The argument must already be masked to 5 bits.
inline uint8_t Expand5(uint32_t v) {
    return (uint8_t)((v << 3) | (v >> 2));
}
// The same for 6 bits: 63 becomes 255 and 32 becomes 130.
inline uint8_t Expand6(uint32_t v) {
    return (uint8_t)((v << 2) | (v >> 4));
}
// Multiplying by 17 repeats the nibble: 8 becomes 0x88 and 15 becomes 0xFF.
inline uint8_t Expand4(uint32_t v) {
    return (uint8_t)(v * 17);
}
// Reads byte by byte as little-endian, so p needs no alignment.
inline uint16_t Rd16(const uint8_t* p) {
    return (uint16_t)(p[0] | (p[1] << 8));
}
inline void Wr16(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
} // namespace

// The result points into the static table: it stays valid for the whole run and must not be freed.
// Formats outside the table give null, which the callers here test.
const FormatInfo* GetFormatInfo(D3DFORMAT format) {
    for (const FormatInfo& f : kFormats)
        if (f.format == format) return &f;
    return nullptr;
}

// A format outside the table is neither a texture nor a depth format, so this and IsDepthFormat
// can both be false.
bool IsTextureFormat(D3DFORMAT f) {
    const FormatInfo* fi = GetFormatInfo(f);
    return fi && !fi->depth;
}

// A narrower set than the textures: D3DFMT_A4R4G4B4, for one, can be sampled but not rendered to.
bool IsRenderTargetFormat(D3DFORMAT f) {
    return f == D3DFMT_A8R8G8B8 || f == D3DFMT_X8R8G8B8 || f == D3DFMT_R5G6B5 ||
           f == D3DFMT_X1R5G5B5 || f == D3DFMT_A1R5G5B5;
}

bool IsDepthFormat(D3DFORMAT f) {
    const FormatInfo* fi = GetFormatInfo(f);
    return fi && fi->depth;
}

bool IsDisplayFormat(D3DFORMAT f) {
    return f == D3DFMT_X8R8G8B8;
}

// Bytes in one row, or in one row of blocks for DXT, with no padding: five R5G6B5 pixels take 10
// bytes, not 12. An unknown format gives 0.
UINT FormatPitch(D3DFORMAT format, UINT width) {
    const FormatInfo* fi = GetFormatInfo(format);
    if (!fi) return 0;
    // Partial blocks count in full: a DXT1 row 5 pixels wide needs 2 blocks, 16 bytes. The lower
    // limit of one block matters only for width 0.
    if (fi->blockBytes) return ((width + 3) / 4 > 0 ? (width + 3) / 4 : 1) * fi->blockBytes;
    return width * fi->bytesPerPixel;
}

// Counts the rows that FormatPitch measures, so their product is the size of the image. A 10 by 10
// DXT1 image has 3 rows of 24 bytes, 72 in all.
UINT FormatRows(D3DFORMAT format, UINT height) {
    const FormatInfo* fi = GetFormatInfo(format);
    if (fi && fi->blockBytes) return (height + 3) / 4 > 0 ? (height + 3) / 4 : 1;
    return height;
}

// Narrows by dropping low bits, without rounding or dithering. Formats without a case, such as DXT
// and depth, leave d untouched, and nothing tells the caller.
void ConvertRowFromBGRA8(D3DFORMAT format, const uint8_t* s, uint8_t* d, UINT w) {
    for (UINT x = 0; x < w; ++x, s += 4) {
        uint32_t b = s[0], g = s[1], r = s[2], a = s[3];
        switch (format) {
        case D3DFMT_A8R8G8B8:
            memcpy(d + x * 4, s, 4);
            break;
        case D3DFMT_X8R8G8B8:
            d[x * 4] = (uint8_t)b, d[x * 4 + 1] = (uint8_t)g, d[x * 4 + 2] = (uint8_t)r;
            d[x * 4 + 3] = 0xFF;
            break;
        case D3DFMT_R8G8B8:
            d[x * 3] = (uint8_t)b, d[x * 3 + 1] = (uint8_t)g, d[x * 3 + 2] = (uint8_t)r;
            break;
        case D3DFMT_R5G6B5:
            // For r = 200, g = 100, b = 50 the fields are 25, 25 and 6, which pack to 0xCB26.
            Wr16(d + x * 2, ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
            break;
        case D3DFMT_X1R5G5B5:
            // Unused bits are written as ones, so the pixel also reads as opaque if taken as
            // A1R5G5B5.
            Wr16(d + x * 2, 0x8000 | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
            break;
        case D3DFMT_A1R5G5B5:
            // One bit of alpha is left: values from 128 up become opaque.
            Wr16(d + x * 2, ((a >> 7) << 15) | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
            break;
        case D3DFMT_A4R4G4B4:
            Wr16(d + x * 2, ((a >> 4) << 12) | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4));
            break;
        case D3DFMT_X4R4G4B4:
            Wr16(d + x * 2, 0xF000 | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4));
            break;
        case D3DFMT_A8:
            d[x] = (uint8_t)a;
            break;
        case D3DFMT_L8:
            // Luminance is taken from red alone, which is exact for grey pixels such as those
            // ConvertRowToBGRA8 makes from L8.
            d[x] = (uint8_t)r;
            break;
        case D3DFMT_A8L8:
            d[x * 2] = (uint8_t)r, d[x * 2 + 1] = (uint8_t)a;
            break;
        default:
            break;
        }
    }
}

// The inverse of ConvertRowFromBGRA8; widening a packed colour and narrowing it again gives back
// the same bits. The format is tested inside the loop, so an unsupported one returns false at the
// first pixel, but a width of 0 returns true for any format.
bool ConvertRowToBGRA8(D3DFORMAT format, const uint8_t* s, uint8_t* d, UINT w) {
    for (UINT x = 0; x < w; ++x, d += 4) {
        uint32_t v;
        switch (format) {
        case D3DFMT_A8R8G8B8:
            memcpy(d, s + x * 4, 4);
            break;
        case D3DFMT_X8R8G8B8:
            memcpy(d, s + x * 4, 3), d[3] = 0xFF;
            break;
        case D3DFMT_R8G8B8:
            memcpy(d, s + x * 3, 3), d[3] = 0xFF;
            break;
        case D3DFMT_R5G6B5:
            v = Rd16(s + x * 2);
            // 0xCB26 comes back as r = 206, g = 101, b = 49, close to the 200, 100, 50 it was
            // packed from.
            d[0] = Expand5(v & 31), d[1] = Expand6((v >> 5) & 63), d[2] = Expand5(v >> 11);
            d[3] = 0xFF;
            break;
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5:
            v = Rd16(s + x * 2);
            d[0] = Expand5(v & 31), d[1] = Expand5((v >> 5) & 31), d[2] = Expand5((v >> 10) & 31);
            // The X format's top bit carries no meaning, so its pixels are made opaque whatever it
            // holds.
            d[3] = (format == D3DFMT_X1R5G5B5 || (v & 0x8000)) ? 0xFF : 0;
            break;
        case D3DFMT_A4R4G4B4:
        case D3DFMT_X4R4G4B4:
            v = Rd16(s + x * 2);
            d[0] = Expand4(v & 15), d[1] = Expand4((v >> 4) & 15), d[2] = Expand4((v >> 8) & 15);
            d[3] = format == D3DFMT_X4R4G4B4 ? 0xFF : Expand4(v >> 12);
            break;
        case D3DFMT_A8:
            d[0] = d[1] = d[2] = 0, d[3] = s[x];
            break;
        case D3DFMT_L8:
            d[0] = d[1] = d[2] = s[x], d[3] = 0xFF;
            break;
        case D3DFMT_A8L8:
            d[0] = d[1] = d[2] = s[x * 2], d[3] = s[x * 2 + 1];
            break;
        default:
            return false;
        }
    }
    return true;
}

namespace {
// Colour block of DXT1-5: two 5:6:5 end points and 2-bit indices.
void DecodeColorBlock(const uint8_t* blk, bool dxt1, uint8_t out[16][4]) {
    uint32_t c0 = Rd16(blk), c1 = Rd16(blk + 2);
    uint8_t pal[4][4];
    auto set = [&](int i, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
        pal[i][0] = (uint8_t)b, pal[i][1] = (uint8_t)g, pal[i][2] = (uint8_t)r;
        pal[i][3] = (uint8_t)a;
    };
    uint32_t r0 = Expand5(c0 >> 11), g0 = Expand6((c0 >> 5) & 63), b0 = Expand5(c0 & 31);
    uint32_t r1 = Expand5(c1 >> 11), g1 = Expand6((c1 >> 5) & 63), b1 = Expand5(c1 & 31);
    set(0, r0, g0, b0, 255);
    set(1, r1, g1, b1, 255);
    // The order of the raw end points selects the mode. With c0 above c1, reds of 255 and 0 give
    // 170 and 85 in between; otherwise DXT1 has one midpoint and a transparent black. The other
    // formats carry their own alpha and use four colours in either order.
    if (!dxt1 || c0 > c1) {
        set(2, (2 * r0 + r1) / 3, (2 * g0 + g1) / 3, (2 * b0 + b1) / 3, 255);
        set(3, (r0 + 2 * r1) / 3, (g0 + 2 * g1) / 3, (b0 + 2 * b1) / 3, 255);
    } else {
        set(2, (r0 + r1) / 2, (g0 + g1) / 2, (b0 + b1) / 2, 255);
        set(3, 0, 0, 0, 0);
    }
    // Pixel i uses bits 2i and 2i + 1, row by row from the top left. Pixel 5, the second of the
    // second row, takes bits 10 and 11.
    uint32_t bits = (uint32_t)blk[4] | ((uint32_t)blk[5] << 8) | ((uint32_t)blk[6] << 16) |
                    ((uint32_t)blk[7] << 24);
    for (int i = 0; i < 16; ++i)
        memcpy(out[i], pal[(bits >> (2 * i)) & 3], 4);
}
} // namespace

// Writes tightly packed rows, so bgra must have room for w * h * 4 bytes. DXT2 and DXT4 are
// decoded like DXT3 and DXT5: colours already multiplied by alpha stay that way.
bool DecodeDXT(D3DFORMAT format, const uint8_t* src, size_t srcSize, UINT w, UINT h,
               uint8_t* bgra) {
    const FormatInfo* fi = GetFormatInfo(format);
    if (!fi || !fi->blockBytes) return false;
    UINT bw = (w + 3) / 4, bh = (h + 3) / 4;
    // Checked before the first block is read, so a short source fails with bgra unwritten. The
    // cast makes the product size_t, not UINT.
    if ((size_t)bw * bh * fi->blockBytes > srcSize) return false;
    for (UINT by = 0; by < bh; ++by)
        for (UINT bx = 0; bx < bw; ++bx) {
            const uint8_t* blk = src + ((size_t)by * bw + bx) * fi->blockBytes;
            uint8_t px[16][4];
            if (format == D3DFMT_DXT1) {
                DecodeColorBlock(blk, true, px);
            } else {
                // These blocks are 16 bytes, alpha first and colour in the second half. The colour
                // decoder sets alpha to 255, so the real alpha must be filled in after it.
                DecodeColorBlock(blk + 8, false, px);
                if (format == D3DFMT_DXT2 || format == D3DFMT_DXT3) {
                    for (int i = 0; i < 16; ++i) {
                        // Two pixels share a byte, low nibble first: pixel 5 is the high nibble of
                        // byte 2.
                        uint32_t a = (blk[i / 2] >> ((i & 1) * 4)) & 15;
                        px[i][3] = Expand4(a);
                    }
                } else {
                    uint32_t a0 = blk[0], a1 = blk[1];
                    uint8_t ap[8];
                    ap[0] = (uint8_t)a0, ap[1] = (uint8_t)a1;
                    // As with colours, the order of the end points selects the mode. 210 and 0
                    // give six steps from 180 down to 30. 0 and 100 give four steps, 20 to 80,
                    // plus fixed entries for 0 and 255.
                    if (a0 > a1) {
                        for (int i = 1; i < 7; ++i)
                            ap[i + 1] = (uint8_t)(((7 - i) * a0 + i * a1) / 7);
                    } else {
                        for (int i = 1; i < 5; ++i)
                            ap[i + 1] = (uint8_t)(((5 - i) * a0 + i * a1) / 5);
                        ap[6] = 0, ap[7] = 255;
                    }
                    // The 3-bit indices cross byte borders, pixel 5 using bits 15 to 17, so all 48
                    // bits are gathered into one integer first.
                    uint64_t bits = 0;
                    for (int i = 0; i < 6; ++i)
                        bits |= (uint64_t)blk[2 + i] << (8 * i);
                    for (int i = 0; i < 16; ++i)
                        px[i][3] = ap[(bits >> (3 * i)) & 7];
                }
            }
            // Blocks at the right and bottom edges may reach past the image. At width 10 the third
            // block covers columns 8 to 11, and only 8 and 9 are copied.
            for (int y = 0; y < 4; ++y) {
                UINT py = by * 4 + y;
                if (py >= h) break;
                for (int x = 0; x < 4; ++x) {
                    UINT pxx = bx * 4 + x;
                    if (pxx >= w) break;
                    memcpy(bgra + ((size_t)py * w + pxx) * 4, px[y * 4 + x], 4);
                }
            }
        }
    return true;
}

// ---------------------------------------------------------------------------------------------
UINT FvfVertexSize(DWORD fvf) {
    VertexLayout l;
    return FvfLayout(fvf, &l) ? l.size : 0;
}

// Walks the components in the fixed order Direct3D stores them, with off as the running offset.
// Position, normal and one 2D texture set land at 0, 12 and 24, for a size of 32. After a false
// return, out may be partly filled and must not be used.
bool FvfLayout(DWORD fvf, VertexLayout* out) {
    *out = VertexLayout();
    uint32_t off = 0;
    // Records an attribute and moves past it. Where the code below only raises off, the bytes
    // count towards the vertex size but no attribute reads them.
    auto add = [&](uint8_t loc, AttribType t, uint32_t bytes) {
        out->e[out->count++] = {loc, t, (uint16_t)off};
        off += bytes;
    };
    if (fvf & D3DFVF_RESERVED0) return false;
    switch (fvf & D3DFVF_POSITION_MASK) {
    case 0:
        break;
    case D3DFVF_XYZ:
        add(LOC_POS, AT_FLOAT3, 12);
        break;
    case D3DFVF_XYZRHW:
        add(LOC_POS, AT_FLOAT4, 16);
        break;
    default: { // XYZB1..5: weights follow the position; the last may be UBYTE4 indices
        // The XYZB codes are 2 apart, so XYZB3 gives 3. With UBYTE4 indices in the last place that
        // leaves two weights, and the position part is 12 + 8 + 4 = 24 bytes.
        int betas = ((fvf & D3DFVF_POSITION_MASK) - D3DFVF_XYZB1) / 2 + 1;
        add(LOC_POS, AT_FLOAT3, 12);
        int weights = betas;
        bool ubyte = (fvf & D3DFVF_LASTBETA_UBYTE4) != 0;
        if (ubyte) --weights;
        // XYZB1 with indices has no weights left. An attribute holds at most four floats, so a
        // fifth weight is not exposed, but the offset still moves by all 20 bytes. The cast relies
        // on AT_FLOAT1 to AT_FLOAT4 being consecutive.
        if (weights > 0)
            add(LOC_WEIGHT, (AttribType)(AT_FLOAT1 + (weights > 4 ? 3 : weights - 1)), 4 * weights);
        if (ubyte) off += 4; // blend indices: only vertex blending would read them
        break;
    }
    }
    if (fvf & D3DFVF_NORMAL) add(LOC_NORMAL, AT_FLOAT3, 12);
    if (fvf & D3DFVF_PSIZE) off += 4;
    if (fvf & D3DFVF_DIFFUSE) add(LOC_DIFFUSE, AT_D3DCOLOR, 4);
    if (fvf & D3DFVF_SPECULAR) add(LOC_SPECULAR, AT_D3DCOLOR, 4);
    UINT ntex = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    // The count field can hold more than 8, but there are size bits for only eight sets.
    if (ntex > 8) return false;
    for (UINT i = 0; i < ntex; ++i) {
        // The 2-bit size code is not in numeric order: 0 means two floats, 1 three, 2 four and 3
        // one. Both tables must keep that order.
        static const AttribType kType[4] = {AT_FLOAT2, AT_FLOAT3, AT_FLOAT4, AT_FLOAT1};
        static const uint32_t kBytes[4] = {8, 12, 16, 4};
        // Set i has its code at bits 16 + 2i, so set 7 uses the top two bits of the DWORD.
        uint32_t f = (fvf >> (16 + 2 * i)) & 3;
        add((uint8_t)(LOC_TEX0 + i), kType[f], kBytes[f]);
    }
    out->size = off;
    return true;
}

} // namespace d3d8
