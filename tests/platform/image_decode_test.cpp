// Image decoding, colour key, resampling, mip chains and texture formats, on files built here by
// hand or with libpng and libjpeg.
#include "platform/image_decode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace {

// Little-endian file builder.
struct File {
    std::vector<BYTE> b;
    File& u8(unsigned v) {
        b.push_back((BYTE)v);
        return *this;
    }
    File& u16(unsigned v) { return u8(v & 0xFF).u8(v >> 8); }
    File& u32(DWORD v) { return u16(v & 0xFFFF).u16(v >> 16); }
    File& bytes(std::initializer_list<unsigned> l) {
        for (unsigned v : l)
            u8(v);
        return *this;
    }
    File& text(const char* s) {
        b.insert(b.end(), s, s + std::strlen(s));
        return *this;
    }
    File& zeros(size_t n) {
        b.insert(b.end(), n, 0);
        return *this;
    }
};

SImage Decode(const File& f, HRESULT want = D3D_OK) {
    SImage img;
    EXPECT_EQ(DecodeImage(f.b.data(), f.b.size(), &img), want);
    return img;
}

std::vector<DWORD> Px(std::initializer_list<DWORD> l) {
    return std::vector<DWORD>(l);
}

// BITMAPINFOHEADER (40 bytes).
File& InfoHeader(File& f, int w, int h, int bpp, DWORD comp = 0, DWORD used = 0) {
    return f.u32(40)
        .u32((DWORD)w)
        .u32((DWORD)h)
        .u16(1)
        .u16(bpp)
        .u32(comp)
        .u32(0)
        .u32(0)
        .u32(0)
        .u32(used)
        .u32(0);
}

File Bmp(const File& dib, DWORD pixelOffset) {
    File f;
    f.text("BM").u32((DWORD)(14 + dib.b.size())).u32(0).u32(pixelOffset);
    f.b.insert(f.b.end(), dib.b.begin(), dib.b.end());
    return f;
}

TEST(ImageDecode, BitmapsOfEveryDepth) {
    // 24-bit, 3 × 2, bottom-up, rows padded to 12 bytes.
    File d24;
    InfoHeader(d24, 3, 2, 24)
        .bytes({0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0})           // bottom: red green blue
        .bytes({255, 255, 255, 0, 0, 0, 0x10, 0x20, 0x30, 0, 0, 0}); // top: white black
    SImage img = Decode(Bmp(d24, 54));
    EXPECT_EQ(Decode(Bmp(d24, 0)).pixels, img.pixels); // an offset of 0: right after the headers
    EXPECT_EQ(img.fileType, D3DXIFF_BMP);
    EXPECT_EQ(img.fileFormat, D3DFMT_R8G8B8);
    ASSERT_EQ(img.width, 3u);
    EXPECT_EQ(img.pixels,
              Px({0xFFFFFFFF, 0xFF000000, 0xFF302010, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF}));

    // 8-bit palette, top-down (negative height), two colours used.
    File d8;
    InfoHeader(d8, 2, -2, 8, 0, 2).bytes({0x40, 0x80, 0xC0, 0, 1, 2, 3, 0});
    d8.bytes({0, 1, 0, 0}).bytes({1, 1, 0, 0});
    img = Decode(Bmp(d8, 14 + 40 + 8));
    EXPECT_EQ(img.fileFormat, D3DFMT_P8);
    EXPECT_EQ(img.pixels, Px({0xFFC08040, 0xFF030201, 0xFF030201, 0xFF030201}));

    // 16-bit 5-6-5 through bitfields; pure red expands to exactly FF.
    File d16;
    InfoHeader(d16, 2, 1, 16, 3).u32(0xF800).u32(0x7E0).u32(0x1F).u16(0xF800).u16(0x07E0);
    img = Decode(Bmp(d16, 14 + 40 + 12));
    EXPECT_EQ(img.fileFormat, D3DFMT_R5G6B5);
    EXPECT_EQ(img.pixels, Px({0xFFFF0000, 0xFF00FF00}));

    // 16-bit default 5-5-5 and 1-bit monochrome, as DIBs without the file header.
    File d555;
    InfoHeader(d555, 1, 1, 16).u16(0x7C00).u16(0);
    img = Decode(d555);
    EXPECT_EQ(img.fileType, D3DXIFF_DIB);
    EXPECT_EQ(img.fileFormat, D3DFMT_X1R5G5B5);
    EXPECT_EQ(img.pixels, Px({0xFFFF0000}));
    File d1;
    InfoHeader(d1, 10, 1, 1).bytes({0, 0, 0, 0, 255, 255, 255, 0}).bytes({0xA0, 0x40, 0, 0});
    img = Decode(d1);
    EXPECT_EQ(img.pixels, Px({0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFF000000,
                              0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000, 0xFFFFFFFF}));

    // 32-bit with an alpha mask (V5-style bitfields in the header).
    File d32;
    d32.u32(124).u32(1).u32(1).u16(1).u16(32).u32(3).zeros(20);
    d32.u32(0xFF0000).u32(0xFF00).u32(0xFF).u32(0xFF000000).zeros(124 - 56);
    d32.bytes({0x11, 0x22, 0x33, 0x80});
    img = Decode(Bmp(d32, 14 + 124));
    EXPECT_EQ(img.fileFormat, D3DFMT_A8R8G8B8);
    EXPECT_EQ(img.pixels, Px({0x80332211}));

    // Core header (12 bytes) with a 3-byte palette, 4 bits per pixel.
    File core;
    core.u32(12).u16(2).u16(1).u16(1).u16(4);
    for (int i = 0; i < 16; ++i)
        core.bytes({(unsigned)i, (unsigned)i, (unsigned)(i * 16)});
    core.bytes({0x1F, 0, 0, 0});
    img = Decode(core);
    EXPECT_EQ(img.pixels, Px({0xFF100101, 0xFFF00F0F}));
}

TEST(ImageDecode, RunLengthBitmaps) {
    // RLE8, 4 × 2: bottom row a run and a literal, top row a delta-skipped start.
    File d;
    InfoHeader(d, 4, 2, 8, 1, 3).bytes({0, 0, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0});
    d.bytes({2, 1, 0, 3, 2, 1, 2, 0, 0, 0}); // run 2×1, literal (2, 1, 2) cut at 4, end of line
    d.bytes({0, 2, 1, 0, 3, 2, 0, 1});       // delta +1, run 3×2, end of bitmap
    SImage img = Decode(d);
    ASSERT_EQ(img.width, 4u);
    const DWORD k = 0xFF000000, r = 0xFFFF0000, g = 0xFF00FF00;
    EXPECT_EQ(img.pixels, Px({k, g, g, g, r, r, g, r}));
    // A run past the end of the data stops cleanly.
    File cut;
    InfoHeader(cut, 4, 2, 8, 1, 1).bytes({1, 2, 3, 0}).bytes({0, 3, 1});
    Decode(cut, D3DXERR_INVALIDDATA);
}

File Tga(int type, int w, int h, int depth, int descriptor) {
    File f;
    f.u8(0).u8(0).u8(type).u16(0).u16(0).u8(0).u16(0).u16(0).u16(w).u16(h).u8(depth).u8(descriptor);
    return f;
}

TEST(ImageDecode, TargaFiles) {
    // 24-bit, bottom-up.
    File t = Tga(2, 2, 2, 24, 0);
    t.bytes({0, 0, 255, 0, 255, 0}).bytes({255, 0, 0, 1, 2, 3});
    SImage img = Decode(t);
    EXPECT_EQ(img.fileType, D3DXIFF_TGA);
    EXPECT_EQ(img.pixels, Px({0xFF0000FF, 0xFF030201, 0xFFFF0000, 0xFF00FF00}));

    // 32-bit RLE, top-down, 8 alpha bits: a run of 3 and a raw pixel.
    File r = Tga(10, 2, 2, 32, 0x28);
    r.bytes({0x82, 1, 2, 3, 4}).bytes({0x00, 5, 6, 7, 8});
    img = Decode(r);
    EXPECT_EQ(img.fileFormat, D3DFMT_A8R8G8B8);
    EXPECT_EQ(img.pixels, Px({0x04030201, 0x04030201, 0x04030201, 0x08070605}));

    // 16-bit with one alpha bit: the attribute bit clear is transparent.
    File a = Tga(2, 2, 1, 16, 0x21);
    a.u16(0xFC00).u16(0x7C00);
    img = Decode(a);
    EXPECT_EQ(img.fileFormat, D3DFMT_A1R5G5B5);
    EXPECT_EQ(img.pixels, Px({0xFFFF0000, 0x00FF0000}));

    // Colour-mapped: 2 entries of 24 bits starting at index 1; index 0 is outside the map.
    File m;
    m.u8(0).u8(1).u8(1).u16(1).u16(2).u8(24).u16(0).u16(0).u16(3).u16(1).u8(8).u8(0x20);
    m.bytes({10, 20, 30, 40, 50, 60}).bytes({1, 2, 0});
    img = Decode(m);
    EXPECT_EQ(img.pixels, Px({0xFF1E140A, 0xFF3C3228, 0xFF000000}));

    // Grey with alpha, right-to-left.
    File g = Tga(3, 2, 1, 16, 0x38);
    g.bytes({0x40, 0x80, 0xC0, 0xFF});
    img = Decode(g);
    EXPECT_EQ(img.pixels, Px({0xFFC0C0C0, 0x80404040}));

    // Cut off: raw data, run data, colour map.
    File cut = Tga(2, 2, 2, 24, 0);
    cut.bytes({1, 2, 3});
    Decode(cut, D3DXERR_INVALIDDATA);
    File cutRle = Tga(10, 4, 4, 24, 0);
    cutRle.bytes({0x8F, 1, 2});
    Decode(cutRle, D3DXERR_INVALIDDATA);
}

TEST(ImageDecode, PortablePixmaps) {
    File p6;
    p6.text("P6\n# comment\n2 1\n255\n").bytes({255, 0, 0, 1, 2, 3});
    SImage img = Decode(p6);
    EXPECT_EQ(img.fileType, D3DXIFF_PPM);
    EXPECT_EQ(img.pixels, Px({0xFFFF0000, 0xFF010203}));

    File p3;
    p3.text("P3 2 1 15\n15 0 0  # red\n 0 15 8\n");
    img = Decode(p3);
    EXPECT_EQ(img.pixels, Px({0xFFFF0000, 0xFF00FF88}));

    File wide;
    wide.text("P6 1 1 65535\n").bytes({0xFF, 0xFF, 0x80, 0x00, 0x00, 0x00});
    img = Decode(wide);
    EXPECT_EQ(img.pixels, Px({0xFFFF8000}));

    File shortData;
    shortData.text("P6 2 2 255\n").bytes({1, 2, 3});
    Decode(shortData, D3DXERR_INVALIDDATA);
    File badHeader;
    badHeader.text("P6 2 x 255\n");
    Decode(badHeader, D3DXERR_INVALIDDATA);
    File tooLong;
    tooLong.text("P3 1 1 99999999999999999999 1 1 1");
    Decode(tooLong, D3DXERR_INVALIDDATA);
}

File Dds(int w, int h, DWORD pfFlags, DWORD fourcc, DWORD bpp, DWORD rm, DWORD gm, DWORD bm,
         DWORD am, DWORD caps2 = 0) {
    File f;
    f.text("DDS ").u32(124).u32(0x1007).u32(h).u32(w).u32(0).u32(0).u32(1).zeros(44);
    f.u32(32).u32(pfFlags).u32(fourcc).u32(bpp).u32(rm).u32(gm).u32(bm).u32(am);
    f.u32(0x1000).u32(caps2).u32(0).u32(0).u32(0);
    return f;
}

// 16 two-bit colour indices, row by row.
DWORD ColourBits(std::initializer_list<int> idx) {
    DWORD v = 0;
    int i = 0;
    for (int k : idx)
        v |= (DWORD)k << (2 * i++);
    return v;
}

TEST(ImageDecode, DdsCompressedAndPlain) {
    // DXT1, four colours: red, blue and the two thirds between them.
    File d1 = Dds(4, 1, 4, D3DFMT_DXT1, 0, 0, 0, 0, 0);
    d1.u16(0xF800).u16(0x001F).u32(ColourBits({0, 1, 2, 3}));
    SImage img = Decode(d1);
    EXPECT_EQ(img.fileType, D3DXIFF_DDS);
    EXPECT_EQ(img.fileFormat, D3DFMT_DXT1);
    EXPECT_EQ(img.pixels, Px({0xFFFF0000, 0xFF0000FF, 0xFFAA0055, 0xFF5500AA}));

    // DXT1 with c0 ≤ c1: the half-way colour and transparent black.
    File t1 = Dds(4, 1, 4, D3DFMT_DXT1, 0, 0, 0, 0, 0);
    t1.u16(0x001F).u16(0xF800).u32(ColourBits({0, 1, 2, 3}));
    img = Decode(t1);
    EXPECT_EQ(img.pixels, Px({0xFF0000FF, 0xFFFF0000, 0xFF800080, 0x00000000}));

    // DXT5 on a 5 × 2 image (two blocks, clipped): alpha 255 / 0 / interpolated.
    File d5 = Dds(5, 2, 4, D3DFMT_DXT5, 0, 0, 0, 0, 0);
    uint64_t abits = 0;
    int aidx[16] = {0, 1, 2, 7, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 16; ++i)
        abits |= (uint64_t)aidx[i] << (3 * i);
    for (int block = 0; block < 2; ++block) {
        d5.u8(255).u8(0);
        for (int i = 0; i < 6; ++i)
            d5.u8((unsigned)(abits >> (8 * i)) & 0xFF);
        d5.u16(0x07E0).u16(0x07E0).u32(0);
    }
    img = Decode(d5);
    ASSERT_EQ(img.width, 5u);
    EXPECT_EQ(img.At(0, 0), 0xFF00FF00u);
    EXPECT_EQ(img.At(1, 0), 0x0000FF00u);
    EXPECT_EQ(img.At(2, 0), 0xDB00FF00u); // (6 · 255 + 0) / 7 = 219
    EXPECT_EQ(img.At(3, 0), 0x2400FF00u); // (255 + 6 · 0) / 7 = 36
    EXPECT_EQ(img.At(4, 0), 0xFF00FF00u); // first pixel of the second block
    EXPECT_EQ(img.At(0, 1), 0x0000FF00u);

    // DXT3: explicit 4-bit alpha.
    File d3 = Dds(4, 1, 4, D3DFMT_DXT3, 0, 0, 0, 0, 0);
    d3.u16(0x10F0).zeros(6).u16(0xFFFF).u16(0xFFFF).u32(0);
    img = Decode(d3);
    EXPECT_EQ(img.pixels, Px({0x00FFFFFF, 0xFFFFFFFF, 0x00FFFFFF, 0x11FFFFFF}));

    // Plain A8R8G8B8 and R5G6B5.
    File a8 = Dds(2, 1, 0x41, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    a8.u32(0x80112233).u32(0x01020304);
    img = Decode(a8);
    EXPECT_EQ(img.fileFormat, D3DFMT_A8R8G8B8);
    EXPECT_EQ(img.pixels, Px({0x80112233, 0x01020304}));
    File r565 = Dds(1, 1, 0x40, 0, 16, 0xF800, 0x7E0, 0x1F, 0);
    r565.u16(0x001F);
    img = Decode(r565);
    EXPECT_EQ(img.fileFormat, D3DFMT_R5G6B5);
    EXPECT_EQ(img.pixels, Px({0xFF0000FF}));

    // Refused: cut-off blocks, cube maps, unknown compression.
    File cut = Dds(8, 8, 4, D3DFMT_DXT1, 0, 0, 0, 0, 0);
    cut.zeros(8 * 3);
    Decode(cut, D3DXERR_INVALIDDATA);
    Decode(Dds(4, 4, 4, D3DFMT_DXT1, 0, 0, 0, 0, 0, 0x200), D3DXERR_INVALIDDATA);
    Decode(Dds(4, 4, 4, MAKEFOURCC('A', 'T', 'I', '1'), 0, 0, 0, 0, 0), D3DXERR_INVALIDDATA);
}

std::vector<BYTE> WritePng(const std::vector<DWORD>& argb, UINT w, UINT h, bool alpha) {
    png_image img;
    std::memset(&img, 0, sizeof(img));
    img.version = PNG_IMAGE_VERSION;
    img.width = w;
    img.height = h;
    img.format = alpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
    std::vector<BYTE> src;
    for (DWORD p : argb) {
        src.push_back(p & 0xFF);
        src.push_back((p >> 8) & 0xFF);
        src.push_back((p >> 16) & 0xFF);
        if (alpha) src.push_back(p >> 24);
    }
    png_alloc_size_t size = 0;
    EXPECT_TRUE(png_image_write_to_memory(&img, nullptr, &size, 0, src.data(), 0, nullptr));
    std::vector<BYTE> out(size);
    EXPECT_TRUE(png_image_write_to_memory(&img, out.data(), &size, 0, src.data(), 0, nullptr));
    out.resize(size);
    return out;
}

std::vector<BYTE> WriteJpeg(UINT w, UINT h, BYTE r, BYTE g, BYTE b, bool grey = false) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buf, &size);
    c.image_width = w;
    c.image_height = h;
    c.input_components = grey ? 1 : 3;
    c.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 100, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<BYTE> row((size_t)w * 3);
    for (UINT x = 0; x < w; ++x) {
        if (grey)
            row[x] = r;
        else
            row[x * 3] = r, row[x * 3 + 1] = g, row[x * 3 + 2] = b;
    }
    while (c.next_scanline < h) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<BYTE> out(buf, buf + size);
    free(buf);
    return out;
}

TEST(ImageDecode, PngAndJpegThroughTheLibraries) {
    std::vector<DWORD> px = {0x80FF0000, 0xFF00FF00, 0x000000FF, 0xFF123456};
    std::vector<BYTE> png = WritePng(px, 2, 2, true);
    SImage img;
    ASSERT_EQ(DecodeImage(png.data(), png.size(), &img), D3D_OK);
    EXPECT_EQ(img.fileType, D3DXIFF_PNG);
    EXPECT_EQ(img.fileFormat, D3DFMT_A8R8G8B8);
    EXPECT_EQ(img.pixels, px);
    std::vector<BYTE> rgb = WritePng({0xFF102030}, 1, 1, false);
    ASSERT_EQ(DecodeImage(rgb.data(), rgb.size(), &img), D3D_OK);
    EXPECT_EQ(img.fileFormat, D3DFMT_X8R8G8B8);
    EXPECT_EQ(img.pixels, Px({0xFF102030}));
    // A damaged PNG (its data cut in half) is refused.
    ASSERT_EQ(DecodeImage(png.data(), png.size() / 2, &img), D3DXERR_INVALIDDATA);
    EXPECT_TRUE(img.pixels.empty());

    std::vector<BYTE> jpg = WriteJpeg(16, 8, 200, 40, 90);
    ASSERT_EQ(DecodeImage(jpg.data(), jpg.size(), &img), D3D_OK);
    EXPECT_EQ(img.fileType, D3DXIFF_JPG);
    EXPECT_EQ(img.fileFormat, D3DFMT_X8R8G8B8);
    ASSERT_EQ(img.width, 16u);
    ASSERT_EQ(img.height, 8u);
    for (DWORD p : img.pixels) {
        EXPECT_EQ(p >> 24, 0xFFu);
        EXPECT_NEAR((int)((p >> 16) & 0xFF), 200, 3);
        EXPECT_NEAR((int)((p >> 8) & 0xFF), 40, 3);
        EXPECT_NEAR((int)(p & 0xFF), 90, 3);
    }
    // Greyscale JPEGs come out as grey RGB.
    std::vector<BYTE> grey = WriteJpeg(8, 8, 77, 0, 0, true);
    ASSERT_EQ(DecodeImage(grey.data(), grey.size(), &img), D3D_OK);
    EXPECT_NEAR((int)(img.At(3, 3) & 0xFF), 77, 2);
    EXPECT_EQ((img.At(3, 3) >> 8) & 0xFFFF, (img.At(3, 3) & 0xFF) * 0x101);
    ASSERT_EQ(DecodeImage(jpg.data(), jpg.size() / 2, &img), D3DXERR_INVALIDDATA);
    std::vector<BYTE> junk = {0xFF, 0xD8, 0xFF, 0x00, 0x12};
    EXPECT_EQ(DecodeImage(junk.data(), junk.size(), &img), D3DXERR_INVALIDDATA);
}

TEST(ImageDecode, RefusesUnknownEmptyAndOversizedImages) {
    SImage img;
    EXPECT_EQ(DecodeImage(nullptr, 10, &img), D3DXERR_INVALIDDATA);
    BYTE text[] = "hello, not an image";
    EXPECT_EQ(DecodeImage(text, sizeof(text), &img), D3DXERR_INVALIDDATA);
    // Sizes over the limit are refused before any pixel is allocated, for every decoder.
    File bigBmp;
    InfoHeader(bigBmp, 30000, 30000, 24);
    EXPECT_EQ(DecodeImage(bigBmp.b.data(), bigBmp.b.size(), &img), D3DXERR_INVALIDDATA);
    File zero;
    InfoHeader(zero, 0, 4, 24);
    EXPECT_EQ(DecodeImage(zero.b.data(), zero.b.size(), &img), D3DXERR_INVALIDDATA);
    File minH;
    InfoHeader(minH, 4, (int)0x80000000, 24);
    EXPECT_EQ(DecodeImage(minH.b.data(), minH.b.size(), &img), D3DXERR_INVALIDDATA);
    File ppm;
    ppm.text("P6 100 100 255\n").zeros(30000);
    EXPECT_EQ(DecodeImage(ppm.b.data(), ppm.b.size(), &img, 9999), D3DXERR_INVALIDDATA);
    EXPECT_EQ(DecodeImage(ppm.b.data(), ppm.b.size(), &img, 10000), D3D_OK);
    std::vector<BYTE> png = WritePng(std::vector<DWORD>(64 * 64, 0xFF000000), 64, 64, false);
    EXPECT_EQ(DecodeImage(png.data(), png.size(), &img, 64 * 63), D3DXERR_INVALIDDATA);
    std::vector<BYTE> jpg = WriteJpeg(64, 64, 1, 2, 3);
    EXPECT_EQ(DecodeImage(jpg.data(), jpg.size(), &img, 64 * 63), D3DXERR_INVALIDDATA);
    // Pixel data offset outside the file.
    File d24;
    InfoHeader(d24, 1, 1, 24).bytes({1, 2, 3, 0});
    File bad = Bmp(d24, 5000);
    EXPECT_EQ(DecodeImage(bad.b.data(), bad.b.size(), &img), D3DXERR_INVALIDDATA);
}

SImage Make(UINT w, UINT h, std::initializer_list<DWORD> px) {
    SImage img;
    img.width = w;
    img.height = h;
    img.pixels = px;
    return img;
}

TEST(ImageConvert, ColourKeyMatchesTheWholeValue) {
    SImage img = Make(4, 1, {0xFFFF0000, 0xFEFF0000, 0xFFFF0001, 0x00000000});
    ApplyColorKey(&img, 0xFFFF0000);
    EXPECT_EQ(img.pixels, Px({0, 0xFEFF0000, 0xFFFF0001, 0}));
    SImage black = Make(1, 1, {0xFF000000});
    ApplyColorKey(&black, 0);
    EXPECT_EQ(black.pixels, Px({0xFF000000}));
}

TEST(ImageConvert, Resampling) {
    // 2 × 2 to 1 × 1: the average, for the linear and the box filter.
    SImage four = Make(2, 2, {0xFF000000, 0xFF0000FF, 0x00FF0000, 0x0000FF00});
    SImage out;
    for (DWORD f : {D3DX_FILTER_LINEAR, D3DX_FILTER_BOX, D3DX_FILTER_TRIANGLE}) {
        ResampleImage(four, 1, 1, f | D3DX_FILTER_MIRROR, &out);
        EXPECT_EQ(out.pixels, Px({0x80404040})) << f;
    }
    // Growing 4 × 1 to 8 × 1: at the left edge mirroring repeats the first pixel, wrapping
    // blends in the last one.
    SImage row = Make(4, 1, {0xFF000000, 0xFF000000, 0xFF000000, 0xFFFFFFFF});
    ResampleImage(row, 8, 1, D3DX_FILTER_LINEAR | D3DX_FILTER_MIRROR_U, &out);
    EXPECT_EQ(out.At(0, 0), 0xFF000000u);
    EXPECT_EQ(out.At(7, 0), 0xFFFFFFFFu);
    EXPECT_EQ(out.At(6, 0), 0xFFBFBFBFu); // 0.25 · 0 + 0.75 · 255
    ResampleImage(row, 8, 1, D3DX_FILTER_LINEAR, &out);
    EXPECT_EQ(out.At(0, 0), 0xFF404040u); // 0.25 of the last pixel
    EXPECT_EQ(out.At(7, 0), 0xFFBFBFBFu); // 0.25 of the first pixel
    // Point and none.
    SImage three = Make(3, 1, {0xFF000001, 0xFF000002, 0xFF000003});
    ResampleImage(three, 1, 1, D3DX_FILTER_POINT, &out);
    EXPECT_EQ(out.pixels, Px({0xFF000002}));
    ResampleImage(three, 1, 1, D3DX_FILTER_BOX, &out);
    EXPECT_EQ(out.pixels, Px({0xFF000002}));
    ResampleImage(three, 4, 2, D3DX_FILTER_NONE, &out);
    EXPECT_EQ(out.pixels, Px({0xFF000001, 0xFF000002, 0xFF000003, 0, 0, 0, 0, 0}));
}

TEST(ImageConvert, TextureFormats) {
    SImage img = Make(2, 1, {0x80FF8040, 0x7F000000});
    struct {
        D3DFORMAT f;
        std::vector<BYTE> bytes;
    } cases[] = {
        {D3DFMT_A8R8G8B8, {0x40, 0x80, 0xFF, 0x80, 0x00, 0x00, 0x00, 0x7F}},
        {D3DFMT_X8R8G8B8, {0x40, 0x80, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0xFF}},
        {D3DFMT_R8G8B8, {0x40, 0x80, 0xFF, 0x00, 0x00, 0x00}},
        // r 31, g 32 (128 · 63 / 255 = 31.6), b 8 (64 · 31 / 255 = 7.8)
        {D3DFMT_R5G6B5, {0x08, 0xFC, 0x00, 0x00}},
        // r 31, g 16, b 8: 0x7C00 | 0x200 | 8, with the unused bit set
        {D3DFMT_X1R5G5B5, {0x08, 0xFE, 0x00, 0x80}},
        {D3DFMT_A1R5G5B5, {0x08, 0xFE, 0x00, 0x00}},
        // a 8, r 15, g 8, b 4 / a 7, 0, 0, 0
        {D3DFMT_A4R4G4B4, {0x84, 0x8F, 0x00, 0x70}},
    };
    for (auto& c : cases) {
        std::vector<BYTE> out(c.bytes.size() + 2, 0xEE); // pitch with two spare bytes
        ASSERT_EQ(TextureFormatBytes(c.f) * 2, c.bytes.size());
        ASSERT_TRUE(ConvertPixels(img, c.f, out.data(), (UINT)out.size()));
        EXPECT_EQ(std::vector<BYTE>(out.begin(), out.end() - 2), c.bytes) << c.f;
        EXPECT_EQ(out.back(), 0xEE);
    }
    BYTE dummy[8];
    EXPECT_FALSE(ConvertPixels(img, D3DFMT_DXT1, dummy, 8));
    EXPECT_EQ(TextureFormatBytes(D3DFMT_L8), 0u);

    EXPECT_EQ(ChooseTextureFormat(D3DFMT_R8G8B8, 0), D3DFMT_X8R8G8B8);
    EXPECT_EQ(ChooseTextureFormat(D3DFMT_R8G8B8, 0xFFFF0000), D3DFMT_A8R8G8B8);
    EXPECT_EQ(ChooseTextureFormat(D3DFMT_X1R5G5B5, 0xFFFF0000), D3DFMT_A1R5G5B5);
    EXPECT_EQ(ChooseTextureFormat(D3DFMT_A4R4G4B4, 0xFFFF0000), D3DFMT_A4R4G4B4);
    EXPECT_EQ(ChooseTextureFormat(D3DFMT_DXT1, 0), D3DFMT_A8R8G8B8);
    EXPECT_EQ(ChooseTextureFormat(D3DFMT_P8, 0), D3DFMT_X8R8G8B8);
}

// An opaque red / green checkerboard as a top-down 24-bit BMP, red at the top left.
File Checker(int w, int h) {
    File d;
    int stride = (w * 3 + 3) & ~3;
    InfoHeader(d, w, -h, 24);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            bool red = ((x + y) & 1) == 0;
            d.bytes({0, red ? 0u : 255u, red ? 255u : 0u});
        }
        d.zeros(stride - w * 3);
    }
    return Bmp(d, 54);
}

TEST(ImageConvert, TextureFromFileSizesMipsKeyAndFormat) {
    File f = Checker(8, 2);
    STextureImage tex;
    D3DXIMAGE_INFO info;
    // The game's file load: size from the file, full chain, A1R5G5B5, red keyed out.
    ASSERT_EQ(BuildTextureImage(f.b.data(), f.b.size(), D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT,
                                D3DFMT_A1R5G5B5, 0x30003, 0x30003, 0xFFFF0000, &tex, &info),
              D3D_OK);
    EXPECT_EQ(info.Width, 8u);
    EXPECT_EQ(info.Height, 2u);
    EXPECT_EQ(info.Format, D3DFMT_R8G8B8);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_BMP);
    EXPECT_EQ(tex.format, D3DFMT_A1R5G5B5);
    ASSERT_EQ(tex.levels.size(), 4u); // 8×2, 4×1, 2×1, 1×1
    UINT sizes[4][2] = {{8, 2}, {4, 1}, {2, 1}, {1, 1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(tex.levels[i].width, sizes[i][0]);
        EXPECT_EQ(tex.levels[i].height, sizes[i][1]);
        EXPECT_EQ(tex.levels[i].pitch, sizes[i][0] * 2);
        EXPECT_EQ(tex.levels[i].bits.size(), (size_t)sizes[i][0] * sizes[i][1] * 2);
    }
    // Top-left is red: transparent black. Its neighbour is opaque green.
    const BYTE* l0 = tex.levels[0].bits.data();
    EXPECT_EQ(l0[0] | (l0[1] << 8), 0x0000);
    EXPECT_EQ(l0[2] | (l0[3] << 8), 0x83E0);
    // The 4 × 1 level averages two keyed and two green pixels: half-transparent dark green,
    // whose alpha of 127.5 rounds to 128 and so keeps the 1-bit alpha.
    const BYTE* l1 = tex.levels[1].bits.data();
    EXPECT_EQ(l1[0] | (l1[1] << 8), 0x8200);

    // LowTexture: forced 128 × 128, one level, 16-bit from an archive picture of unknown format.
    ASSERT_EQ(BuildTextureImage(f.b.data(), f.b.size(), 128, 128, 1, D3DFMT_A4R4G4B4, 0x30003,
                                0x30003, 0, &tex, nullptr),
              D3D_OK);
    ASSERT_EQ(tex.levels.size(), 1u);
    EXPECT_EQ(tex.levels[0].width, 128u);
    EXPECT_EQ(tex.levels[0].height, 128u);
    // Width 0 and an unknown format: taken from the file; the key asks for alpha.
    ASSERT_EQ(BuildTextureImage(f.b.data(), f.b.size(), 0, 0, 2, D3DFMT_UNKNOWN, 0x30003, 0x30003,
                                0xFFFF0000, &tex, nullptr),
              D3D_OK);
    EXPECT_EQ(tex.format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(tex.levels.size(), 2u);
    EXPECT_EQ(tex.levels[0].width, 8u);
    EXPECT_EQ(tex.levels[0].pitch, 32u);
    DWORD first;
    std::memcpy(&first, tex.levels[0].bits.data(), 4);
    EXPECT_EQ(first, 0u);
    // More levels than the chain holds: the chain.
    ASSERT_EQ(BuildTextureImage(f.b.data(), f.b.size(), 0, 0, 99, D3DFMT_X8R8G8B8, D3DX_DEFAULT,
                                D3DX_DEFAULT, 0, &tex, nullptr),
              D3D_OK);
    EXPECT_EQ(tex.levels.size(), 4u);

    // Refusals.
    EXPECT_EQ(
        BuildTextureImage(f.b.data(), f.b.size(), 0, 0, 1, D3DFMT_DXT1, 3, 3, 0, &tex, nullptr),
        D3DERR_INVALIDCALL);
    EXPECT_EQ(BuildTextureImage(f.b.data(), f.b.size(), 100000, 4, 1, D3DFMT_A8R8G8B8, 3, 3, 0,
                                &tex, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(BuildTextureImage(f.b.data(), 20, 0, 0, 1, D3DFMT_A8R8G8B8, 3, 3, 0, &tex, nullptr),
              D3DXERR_INVALIDDATA);
    EXPECT_TRUE(tex.levels.empty());
}

TEST(ImageConvert, KeyAppliesToSixteenBitFilesBeforeConversion) {
    // A 5-5-5 red pixel expands to exactly FFFF0000 and so matches the key.
    File d;
    InfoHeader(d, 2, 1, 16).u16(0x7C00).u16(0x7C01);
    STextureImage tex;
    ASSERT_EQ(BuildTextureImage(d.b.data(), d.b.size(), 0, 0, 1, D3DFMT_A4R4G4B4, 0x30003, 0x30003,
                                0xFFFF0000, &tex, nullptr),
              D3D_OK);
    const BYTE* p = tex.levels[0].bits.data();
    EXPECT_EQ(p[0] | (p[1] << 8), 0x0000);
    EXPECT_EQ(p[2] | (p[3] << 8), 0xFF00); // not quite red (blue 8): kept opaque
}

} // namespace
