// The CPU half of D3DX's texture loading: image files (BMP, DIB, TGA, PNG, JPEG, DDS with DXT1-5,
// PPM, recognised by content) decoded to A8R8G8B8, colour-keyed, resampled, given a mip chain and
// converted to a texture format in Direct3D's memory layout.
#pragma once
#include "platform/d3dx8.h"

#include <cstddef>
#include <vector>

// Limits on a decoded image; anything larger is refused before memory is taken for it.
constexpr UINT IMAGE_MAX_SIDE = 16384;
constexpr size_t IMAGE_MAX_PIXELS = 4096u * 4096u;

// A decoded image: A8R8G8B8 values, row 0 at the top, no padding.
struct SImage {
    UINT width = 0, height = 0;
    std::vector<DWORD> pixels;
    D3DFORMAT fileFormat = D3DFMT_UNKNOWN; // how the file stores its pixels
    D3DXIMAGE_FILEFORMAT fileType = D3DXIFF_BMP;
    UINT fileMipLevels = 1;

    DWORD& At(UINT x, UINT y) { return pixels[(size_t)y * width + x]; }
    DWORD At(UINT x, UINT y) const { return pixels[(size_t)y * width + x]; }
};

// One level of a texture: rows of `pitch` bytes in the level's format.
struct STextureLevel {
    UINT width = 0, height = 0, pitch = 0;
    std::vector<BYTE> bits;
};

struct STextureImage {
    D3DFORMAT format = D3DFMT_UNKNOWN;
    std::vector<STextureLevel> levels;
};

// Decodes the file in memory. D3DXERR_INVALIDDATA (with a debug-log line) for an unknown or
// damaged file or one of more than maxPixels pixels; out is then empty.
HRESULT DecodeImage(const void* data, size_t size, SImage* out,
                    size_t maxPixels = IMAGE_MAX_PIXELS);

// Pixels equal to key become transparent black; a key of 0 does nothing.
void ApplyColorKey(SImage* img, D3DCOLOR key);

// Scales src into a w × h image with a D3DX_FILTER_ value: NONE copies without scaling (the rest
// black), POINT takes the nearest pixel, LINEAR blends the four nearest, TRIANGLE and BOX
// average the covered area when shrinking and blend linearly when growing. Edges wrap unless
// MIRROR_U / MIRROR_V ask for mirroring.
void ResampleImage(const SImage& src, UINT w, UINT h, DWORD filter, SImage* dst);

// Levels of a full mip chain down to 1 × 1.
UINT FullMipCount(UINT w, UINT h);

// Bytes per pixel of the texture formats images convert to; 0 for any other format.
UINT TextureFormatBytes(D3DFORMAT format);

// The texture format for D3DFMT_UNKNOWN: the file's own where textures have it, else the nearest
// 32-bit one; with a colour key, a format with alpha.
D3DFORMAT ChooseTextureFormat(D3DFORMAT fileFormat, D3DCOLOR colorKey);

// A8R8G8B8 into a format of TextureFormatBytes (channels rounded to the nearest level, 1-bit
// alpha from alpha ≥ 128, unused bits set). False for any other format.
bool ConvertPixels(const SImage& img, D3DFORMAT format, BYTE* dst, UINT pitch);

// The whole texture as D3DXCreateTextureFromFileInMemoryEx builds it: width and height 0 or
// D3DX_DEFAULT from the file, mip levels 0 or D3DX_DEFAULT for the full chain, format
// D3DFMT_UNKNOWN from the file, filter and mip filter D3DX_DEFAULT for TRIANGLE and BOX.
// D3DERR_INVALIDCALL for an unsupported format or argument, D3DXERR_INVALIDDATA for a file that
// cannot be decoded. info (may be null) describes the file.
HRESULT BuildTextureImage(const void* data, size_t size, UINT width, UINT height, UINT mipLevels,
                          D3DFORMAT format, DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                          STextureImage* out, D3DXIMAGE_INFO* info);
