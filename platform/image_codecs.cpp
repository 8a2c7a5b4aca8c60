// PNG (libpng's simplified reader) and JPEG (libjpeg) into A8R8G8B8.
#include "platform/image_decode_internal.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

namespace image_detail {

// Reading has two stages: the begin call parses the header, which gives the size for Allocate, and
// the finish call then writes the pixels straight into out->pixels.
bool DecodePng(const Bytes& in, SImage* out, size_t maxPixels) {
    out->fileType = D3DXIFF_PNG;
    png_image img;
    std::memset(&img, 0, sizeof(img));
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, in.p, in.size)) {
        png_image_free(&img);
        return Refuse(out, "bad PNG");
    }
    // Taken from the file's own format, so it must be read before img.format is overwritten with
    // BGRA, which carries the alpha flag for every image.
    bool alpha = (img.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    if (!Allocate(out, img.width, img.height, maxPixels)) {
        png_image_free(&img);
        return false;
    }
    out->fileFormat = alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    // BGRA bytes are A8R8G8B8 words on a little-endian machine.
    img.format = PNG_FORMAT_BGRA;
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
    // The stride is positive, so rows go top-down; a width of 10 gives 40 bytes per row.
    if (!png_image_finish_read(&img, nullptr, out->pixels.data(), (png_int_32)(out->width * 4),
                               nullptr)) {
        png_image_free(&img);
        return Refuse(out, "damaged PNG");
    }
    png_image_free(&img);
    return true;
}

namespace {

// mgr must stay the first member: JpegFail casts the jpeg_error_mgr pointer back to JpegError.
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

// libjpeg requires error_exit not to return, so this jumps back to the setjmp in RunJpeg, which
// then sees 1.
[[noreturn]] void JpegFail(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

void JpegQuiet(j_common_ptr, int) {}

// Everything libjpeg touches between setjmp and longjmp lives here, so that the jump never
// skips a destructor.
struct JpegState {
    jpeg_decompress_struct cinfo;
    JpegError err;
    std::vector<BYTE> row;
};

bool RunJpeg(JpegState& s, const Bytes& in, SImage* out, size_t maxPixels, const char** why) {
    if (setjmp(s.err.jump)) {
        *why = "damaged JPEG";
        return false;
    }
    jpeg_create_decompress(&s.cinfo);
    jpeg_mem_src(&s.cinfo, in.p, (unsigned long)in.size);
    jpeg_read_header(&s.cinfo, TRUE);
    // libjpeg has no conversion from CMYK or YCCK to RGB, so these are refused before any pixels
    // are allocated.
    if (s.cinfo.jpeg_color_space == JCS_CMYK || s.cinfo.jpeg_color_space == JCS_YCCK) {
        *why = "CMYK JPEG";
        return false;
    }
    if (!Allocate(out, s.cinfo.image_width, s.cinfo.image_height, maxPixels)) {
        *why = nullptr; // already logged
        return false;
    }
    s.cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&s.cinfo);
    if (s.cinfo.output_components != 3 || s.cinfo.output_width != out->width ||
        s.cinfo.output_height != out->height) {
        *why = "unexpected JPEG output";
        return false;
    }
    s.row.resize((size_t)out->width * 3);
    while (s.cinfo.output_scanline < s.cinfo.output_height) {
        // Saved before the read, because jpeg_read_scanlines advances output_scanline.
        UINT y = s.cinfo.output_scanline;
        JSAMPROW rows[1] = {s.row.data()};
        if (jpeg_read_scanlines(&s.cinfo, rows, 1) != 1) {
            *why = "JPEG cut off";
            return false;
        }
        for (UINT x = 0; x < out->width; ++x) {
            const BYTE* p = &s.row[(size_t)x * 3];
            // Bytes 12 34 56 (hex) become 0xFF123456, fully opaque.
            out->At(x, y) = 0xFF000000u | ((DWORD)p[0] << 16) | ((DWORD)p[1] << 8) | p[2];
        }
    }
    jpeg_finish_decompress(&s.cinfo);
    return true;
}

} // namespace

bool DecodeJpeg(const Bytes& in, SImage* out, size_t maxPixels) {
    out->fileType = D3DXIFF_JPG;
    out->fileFormat = D3DFMT_X8R8G8B8;
    JpegState s;
    // Zeroed so that jpeg_destroy_decompress finds a null memory manager if creation itself fails.
    std::memset(&s.cinfo, 0, sizeof(s.cinfo));
    s.cinfo.err = jpeg_std_error(&s.err.mgr);
    s.err.mgr.error_exit = JpegFail;
    s.err.mgr.emit_message = JpegQuiet;
    const char* why = nullptr;
    bool ok = RunJpeg(s, in, out, maxPixels, &why);
    // Reached after success, an early return or a jump alike, so RunJpeg frees nothing itself.
    jpeg_destroy_decompress(&s.cinfo);
    if (!ok) {
        if (why) return Refuse(out, why);
        return false;
    }
    return true;
}

} // namespace image_detail
