// Colour key, resampling, mip chains and conversion into texture formats.
#include "platform/image_decode.h"

#include "core/debug_log.h"

#include <cmath>
#include <cstring>

// Compares the whole 32-bit value, alpha included, so 0xFFFF00FF removes opaque magenta but not a
// half-transparent one. Matches become transparent black; a key of 0 turns the step off.
void ApplyColorKey(SImage* img, D3DCOLOR key) {
    if (!key) return;
    for (DWORD& p : img->pixels)
        if (p == key) p = 0;
}

namespace {

// Source taps and weights of one destination pixel along one axis.
struct Taps {
    // Destination pixel x uses the entries first[x] to first[x] + count[x] - 1 of index and
    // weight, which grow together through Add.
    std::vector<UINT> first, count; // per destination pixel
    std::vector<UINT> index;
    std::vector<float> weight;
};

// Brings a tap outside 0..n-1 back into the image, by repeating it or by reflecting it with the
// edge pixel doubled. With n = 4, index -1 gives 3 when wrapping and 0 when mirrored; index 4
// gives 0 or 3. n must not be 0.
UINT Address(int64_t i, UINT n, bool mirror) {
    int64_t m = (int64_t)n;
    if (mirror) {
        int64_t p = i % (2 * m);
        if (p < 0) p += 2 * m;
        return (UINT)(p < m ? p : 2 * m - 1 - p);
    }
    int64_t p = i % m;
    return (UINT)(p < 0 ? p + m : p);
}

void Add(Taps* t, UINT i, float w) {
    t->index.push_back(i);
    t->weight.push_back(w);
}

// Works out one axis once, so that ResampleImage can reuse the taps for each row or column.
// Neither src nor dst may be 0.
Taps MakeTaps(UINT src, UINT dst, DWORD kind, bool mirror) {
    Taps t;
    t.first.resize(dst);
    t.count.resize(dst);
    double scale = (double)src / dst;
    // Triangle and box average areas only when shrinking; when enlarging they take the linear
    // branch below.
    bool area = (kind == D3DX_FILTER_TRIANGLE || kind == D3DX_FILTER_BOX) && dst < src;
    for (UINT x = 0; x < dst; ++x) {
        t.first[x] = (UINT)t.index.size();
        if (kind == D3DX_FILTER_NONE) {
            // No scaling here: a larger source is cropped, and pixels past a smaller one get no
            // taps and end up 0.
            if (x < src) Add(&t, x, 1.0f);
        } else if (kind == D3DX_FILTER_POINT) {
            // The 0.5 samples at the centre of the destination pixel: 4 pixels to 2 picks sources
            // 1 and 3.
            Add(&t, Address((int64_t)std::floor((x + 0.5) * scale), src, mirror), 1.0f);
        } else if (area) {
            // Each source pixel weighs by how much of it the destination pixel covers.
            double lo = x * scale, hi = (x + 1) * scale;
            // For 5 pixels to 2 the scale is 2.5, so pixel 0 covers sources 0, 1 and half of 2,
            // with weights 0.4, 0.4 and 0.2.
            for (int64_t i = (int64_t)std::floor(lo); (double)i < hi; ++i) {
                double cover = std::fmin(hi, (double)(i + 1)) - std::fmax(lo, (double)i);
                if (cover > 0) Add(&t, Address(i, src, mirror), (float)(cover / scale));
            }
        } else { // linear
            // Pixel centres lie at half positions, hence the two shifts by 0.5. For 2 pixels to 4,
            // x = 0 gives u = -0.25: source -1, put in range by Address, weighs 0.25 and source 0
            // weighs 0.75.
            double u = (x + 0.5) * scale - 0.5;
            double f = std::floor(u);
            float frac = (float)(u - f);
            Add(&t, Address((int64_t)f, src, mirror), 1.0f - frac);
            if (frac > 0.0f) Add(&t, Address((int64_t)f + 1, src, mirror), frac);
        }
        t.count[x] = (UINT)t.index.size() - t.first[x];
    }
    return t;
}

BYTE ToByte(float v) {
    // Written as a negated test so that a NaN also becomes 0.
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return (BYTE)(v + 0.5f);
}

} // namespace

// Filters in two passes, so a pixel costs the sum of its row and column taps and not their
// product. The result is built in a local image and moved out last, so dst may be src itself.
void ResampleImage(const SImage& src, UINT w, UINT h, DWORD filter, SImage* dst) {
    SImage out;
    out.fileFormat = src.fileFormat;
    out.fileType = src.fileType;
    out.width = w;
    out.height = h;
    out.pixels.assign((size_t)w * h, 0);
    // The low byte holds the filter kind, the higher bits flags such as mirroring. An unknown
    // kind, 0 included, counts as triangle.
    DWORD kind = filter & 0xFF;
    if (kind < D3DX_FILTER_NONE || kind > D3DX_FILTER_BOX) kind = D3DX_FILTER_TRIANGLE;
    // Must come before MakeTaps, which divides by the destination size and takes remainders by the
    // source size.
    if (src.width == 0 || src.height == 0 || w == 0 || h == 0) {
        *dst = std::move(out);
        return;
    }
    // At equal size the pixels are copied exactly, whatever the filter.
    if (src.width == w && src.height == h) {
        out.pixels = src.pixels;
        *dst = std::move(out);
        return;
    }
    Taps tx = MakeTaps(src.width, w, kind, filter & D3DX_FILTER_MIRROR_U);
    Taps ty = MakeTaps(src.height, h, kind, filter & D3DX_FILTER_MIRROR_V);
    // Rows first into floats (A, R, G, B), then columns.
    std::vector<float> rows((size_t)w * src.height * 4, 0.0f);
    for (UINT y = 0; y < src.height; ++y)
        for (UINT x = 0; x < w; ++x) {
            float acc[4] = {0, 0, 0, 0};
            for (UINT k = 0; k < tx.count[x]; ++k) {
                DWORD p = src.At(tx.index[tx.first[x] + k], y);
                float wt = tx.weight[tx.first[x] + k];
                // c = 0 takes alpha from bits 24-31, c = 3 blue from bits 0-7. Alpha is filtered
                // like a colour: one keyed pixel averaged with three opaque white ones gives 191
                // in all four channels.
                for (int c = 0; c < 4; ++c)
                    acc[c] += wt * (float)((p >> (24 - 8 * c)) & 0xFF);
            }
            std::memcpy(&rows[((size_t)y * w + x) * 4], acc, sizeof(acc));
        }
    // The first pass stays in floats, so values are rounded to bytes only once, here.
    for (UINT y = 0; y < h; ++y)
        for (UINT x = 0; x < w; ++x) {
            float acc[4] = {0, 0, 0, 0};
            for (UINT k = 0; k < ty.count[y]; ++k) {
                const float* r = &rows[((size_t)ty.index[ty.first[y] + k] * w + x) * 4];
                float wt = ty.weight[ty.first[y] + k];
                for (int c = 0; c < 4; ++c)
                    acc[c] += wt * r[c];
            }
            out.At(x, y) = ((DWORD)ToByte(acc[0]) << 24) | ((DWORD)ToByte(acc[1]) << 16) |
                           ((DWORD)ToByte(acc[2]) << 8) | ToByte(acc[3]);
        }
    *dst = std::move(out);
}

// Counts halvings of the longer side down to 1, rounding down: 256x64 has 9 levels, 5x3 has 3 (5,
// 2, 1).
UINT FullMipCount(UINT w, UINT h) {
    UINT m = w > h ? w : h, n = 1;
    while (m > 1)
        m >>= 1, ++n;
    return n;
}

// The 0 also serves as the test for an unsupported format. A format added here needs its case in
// ConvertPixels too.
UINT TextureFormatBytes(D3DFORMAT format) {
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        return 4;
    case D3DFMT_R8G8B8:
        return 3;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
        return 2;
    default:
        return 0;
    }
}

// Picks a format that ConvertPixels can write and that keeps the file's alpha, if it has any.
D3DFORMAT ChooseTextureFormat(D3DFORMAT fileFormat, D3DCOLOR colorKey) {
    D3DFORMAT f;
    switch (fileFormat) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
        f = fileFormat;
        break;
    case D3DFMT_X4R4G4B4:
        f = D3DFMT_A4R4G4B4;
        break;
    case D3DFMT_A8L8:
    case D3DFMT_DXT1:
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
        f = D3DFMT_A8R8G8B8;
        break;
    default:
        f = D3DFMT_X8R8G8B8;
        break; // R8G8B8, palettes, grey
    }
    // Keyed pixels have alpha 0, which would be lost without an alpha channel. R5G6B5 gives up one
    // bit of green for it.
    if (colorKey) {
        if (f == D3DFMT_X8R8G8B8)
            f = D3DFMT_A8R8G8B8;
        else if (f == D3DFMT_X1R5G5B5 || f == D3DFMT_R5G6B5)
            f = D3DFMT_A1R5G5B5;
    }
    return f;
}

namespace {
// 8-bit channel to `bits` bits, rounded to the nearest level.
inline DWORD Quant(DWORD v, int bits) {
    DWORD max = (1u << bits) - 1;
    // To 5 bits, 128 becomes 4095 / 255 = 16 and 255 becomes 31; 4 still rounds to 0 and 5 to 1.
    return (v * max + 127) / 255;
}
} // namespace

// dst must hold height rows of pitch bytes, with pitch at least width times the pixel size. Bytes
// between the rows are left alone.
bool ConvertPixels(const SImage& img, D3DFORMAT format, BYTE* dst, UINT pitch) {
    UINT bytes = TextureFormatBytes(format);
    if (!bytes) return false;
    for (UINT y = 0; y < img.height; ++y) {
        BYTE* row = dst + (size_t)y * pitch;
        for (UINT x = 0; x < img.width; ++x) {
            DWORD p = img.At(x, y);
            DWORD a = p >> 24, r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            DWORD v = 0;
            switch (format) {
            case D3DFMT_A8R8G8B8:
                v = p;
                break;
            case D3DFMT_X8R8G8B8:
                v = p | 0xFF000000u;
                break;
            case D3DFMT_R8G8B8:
                v = p & 0xFFFFFF;
                break;
            case D3DFMT_R5G6B5:
                v = Quant(r, 5) << 11 | Quant(g, 6) << 5 | Quant(b, 5);
                break;
            case D3DFMT_X1R5G5B5:
                v = 0x8000 | Quant(r, 5) << 10 | Quant(g, 5) << 5 | Quant(b, 5);
                break;
            case D3DFMT_A1R5G5B5:
                v = (a >= 128 ? 0x8000 : 0) | Quant(r, 5) << 10 | Quant(g, 5) << 5 | Quant(b, 5);
                break;
            case D3DFMT_A4R4G4B4:
                v = Quant(a, 4) << 12 | Quant(r, 4) << 8 | Quant(g, 4) << 4 | Quant(b, 4);
                break;
            default:
                return false;
            }
            // Low byte first: 0xF800 is stored as 00 F8, and R8G8B8 as blue, green, red.
            for (UINT k = 0; k < bytes; ++k)
                row[(size_t)x * bytes + k] = (BYTE)(v >> (8 * k));
        }
    }
    return true;
}

// All the checks that can fail come before out is filled, so after an error it has no levels. info
// describes the file and not the texture, and is already set when only the final size is refused.
HRESULT BuildTextureImage(const void* data, size_t size, UINT width, UINT height, UINT mipLevels,
                          D3DFORMAT format, DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                          STextureImage* out, D3DXIMAGE_INFO* info) {
    *out = STextureImage();
    if (format != D3DFMT_UNKNOWN && !TextureFormatBytes(format)) {
        DebugLogPrintf("D3DX texture: format %u is not supported\n", (unsigned)format);
        return D3DERR_INVALIDCALL;
    }
    if (width != D3DX_DEFAULT && width > IMAGE_MAX_SIDE) return D3DERR_INVALIDCALL;
    if (height != D3DX_DEFAULT && height > IMAGE_MAX_SIDE) return D3DERR_INVALIDCALL;
    SImage img;
    HRESULT hr = DecodeImage(data, size, &img);
    if (FAILED(hr)) return hr;
    if (info) {
        info->Width = img.width;
        info->Height = img.height;
        info->Depth = 1;
        info->MipLevels = img.fileMipLevels;
        info->Format = img.fileFormat;
        info->ResourceType = D3DRTYPE_TEXTURE;
        info->ImageFileFormat = img.fileType;
    }
    // The key is compared with the file's colours, before any scaling or conversion.
    ApplyColorKey(&img, colorKey);

    UINT w = (width == 0 || width == D3DX_DEFAULT) ? img.width : width;
    UINT h = (height == 0 || height == D3DX_DEFAULT) ? img.height : height;
    // Multiplied in 64 bits, and needed beside the side limits because two allowed sides can still
    // make too large an area.
    if ((uint64_t)w * h > IMAGE_MAX_PIXELS) return D3DERR_INVALIDCALL;
    UINT chain = FullMipCount(w, h);
    UINT levels =
        (mipLevels == 0 || mipLevels == D3DX_DEFAULT || mipLevels > chain) ? chain : mipLevels;
    out->format = format == D3DFMT_UNKNOWN ? ChooseTextureFormat(img.fileFormat, colorKey) : format;
    if (filter == D3DX_DEFAULT) filter = D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER;
    if (mipFilter == D3DX_DEFAULT) mipFilter = D3DX_FILTER_BOX;

    SImage level;
    ResampleImage(img, w, h, filter, &level);
    UINT bytes = TextureFormatBytes(out->format);
    for (UINT i = 0; i < levels; ++i) {
        if (i > 0) {
            SImage next;
            // Each level is made from the one before, still in 32-bit pixels, so the loss of a
            // 16-bit target format does not add up down the chain. A side stays at 1 once it gets
            // there: 5x3, 2x1, 1x1.
            ResampleImage(level, level.width > 1 ? level.width / 2 : 1,
                          level.height > 1 ? level.height / 2 : 1, mipFilter, &next);
            level = std::move(next);
        }
        STextureLevel tl;
        tl.width = level.width;
        tl.height = level.height;
        tl.pitch = level.width * bytes;
        tl.bits.resize((size_t)tl.pitch * tl.height);
        // The result needs no test: the format was checked at the top or comes from
        // ChooseTextureFormat.
        ConvertPixels(level, out->format, tl.bits.data(), tl.pitch);
        out->levels.push_back(std::move(tl));
    }
    return D3D_OK;
}
