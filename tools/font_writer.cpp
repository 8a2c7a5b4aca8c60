/*
 * Draws the characters of a system font into fixed cells and packs them into headerless 4-bit font
 * files. For each glyph index the path runs from a CP932 code to a Unicode code point, then to a
 * rendered cell of 8-bit coverage, then to packed bytes appended to the output. A glyph is found
 * by its position alone, so a character without a picture still gets a blank cell. The command
 * renders all sizes on request, while the sample step first checks whether the files on disk are
 * still current.
 */
#include "tools/font_writer.h"
#include "tools/packer.h"
#include "tools/tool_command.h"
#include "ui/font.h"
#include <ft2build.h>
#include FT_FREETYPE_H
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iconv.h>
#include <system_error>

namespace fs = std::filesystem;

// A KT4_FONT_FILE that is set but names no regular file gives an empty result and does not fall
// back to the list. The error_code overloads keep a missing path from throwing.
std::string FindJapaneseFontFile() {
    if (const char* env = std::getenv("KT4_FONT_FILE"); env && *env) {
        std::error_code ec;
        return fs::is_regular_file(env, ec) ? env : "";
    }
    static const char* const candidates[] = {
        "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf",
        "/usr/share/fonts/truetype/fonts-japanese-gothic.ttf",
        "/usr/share/fonts/opentype/ipaexfont-gothic/ipaexg.ttf",
        "/usr/share/fonts/truetype/vlgothic/VL-Gothic-Regular.ttf",
        "/usr/share/fonts/truetype/takao-gothic/TakaoGothic.ttf",
        "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
    };
    for (const char* c : candidates) {
        std::error_code ec;
        if (fs::is_regular_file(c, ec)) return c;
    }
    return "";
}

// Single bytes are mapped by hand: printable ASCII to itself and 0xA1-0xDF to the half-width
// katakana block, so 0xB1 gives 0xFF71. Other single bytes give 0. Double-byte codes go through
// iconv.
uint32_t Cp932ToUnicode(uint32_t code) {
    if (code < 0x100) {
        if (code >= 0x20 && code < 0x7F) return code;
        if (code >= 0xA1 && code <= 0xDF) return 0xFF61 + (code - 0xA1);
        return 0;
    }
    // One converter is opened at the first double-byte code and reused for the rest of the run. It
    // carries conversion state, so two threads must not call this at the same time.
    static iconv_t cd = iconv_open("UTF-32LE", "CP932");
    if (cd == iconv_t(-1)) return 0;
    // The lead byte goes first: 0x82A0 becomes 82 A0, which converts to 42 30 00 00, the code
    // point 0x3042.
    char in[2] = {char(code >> 8), char(code & 0xFF)};
    unsigned char out[8] = {};
    char* ip = in;
    char* op = reinterpret_cast<char*>(out);
    size_t il = 2, ol = sizeof out;
    // Returns the converter to its initial state, so an earlier failed conversion cannot affect
    // this one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // Both input bytes must be used up and exactly one code point written, which leaves 4 of the 8
    // output bytes.
    if (iconv(cd, &ip, &il, &op, &ol) == size_t(-1) || il != 0 || ol != 4) return 0;
    return uint32_t(out[0]) | uint32_t(out[1]) << 8 | uint32_t(out[2]) << 16 |
           uint32_t(out[3]) << 24;
}

// Inverts GetWideGlyphIndex by running every code from 0x8140 to 0xEAFC through it once, on the
// first call. If several codes share an index, the lowest one is kept.
uint16_t WideGlyphCode(int glyphIndex) {
    static std::vector<uint16_t> table = [] {
        std::vector<uint16_t> t(FONT_WIDE_COUNT, 0);
        for (uint32_t c = 0x8140; c <= 0xEAFC; ++c) {
            const int i = GetWideGlyphIndex(uint16_t(c));
            if (i >= 0 && i < FONT_WIDE_COUNT && !t[i]) t[i] = uint16_t(c);
        }
        return t;
    }();
    return glyphIndex >= 0 && glyphIndex < FONT_WIDE_COUNT ? table[glyphIndex] : 0;
}

namespace {
// Owns the FreeType handles, so every early return in RenderFontFile releases them. The face has
// to go before the library it came from, and handles still null are skipped.
struct FtFace {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    ~FtFace() {
        if (face) FT_Done_Face(face);
        if (lib) FT_Done_FreeType(lib);
    }
};

// Renders one character into a w × p cell of 8-bit coverage; an unassigned code stays blank.
void RenderCell(FT_Face face, uint32_t cp, int w, int p, int baseline, std::vector<uint8_t>& cell) {
    // The same cell buffer is reused for every glyph, so the last picture must be wiped first.
    std::fill(cell.begin(), cell.end(), 0);
    // Without the index test FreeType would draw the font's "missing glyph" box for characters it
    // lacks.
    if (!cp || !FT_Get_Char_Index(face, cp)) return;
    if (FT_Load_Char(face, cp, FT_LOAD_RENDER | FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL)) return;
    const FT_GlyphSlot g = face->glyph;
    const FT_Bitmap& bm = g->bitmap;
    const int advance = int(g->advance.x >> 6);
    // Centres the advance width, not the visible shape. The advance is in 1/64 pixels, hence the
    // shift by 6: in a 16-pixel cell, an advance of 14 and a left bearing of 1 start the bitmap at
    // column 2.
    const int x0 = (w - advance) / 2 + g->bitmap_left;
    // bitmap_top counts upwards from the baseline, while rows count downwards: baseline 14 and top
    // 12 start at row 2. Parts outside the cell are clipped below, so no glyph spills into its
    // neighbour.
    const int y0 = baseline - g->bitmap_top;
    for (int r = 0; r < int(bm.rows); ++r) {
        const int y = y0 + r;
        if (y < 0 || y >= p) continue;
        const unsigned char* row = bm.buffer + r * bm.pitch;
        for (int c = 0; c < int(bm.width); ++c) {
            const int x = x0 + c;
            if (x < 0 || x >= w) continue;
            // Monochrome bitmaps hold eight pixels a byte, leftmost in the high bit, and are
            // widened to 0 or 255.
            int v = bm.pixel_mode == FT_PIXEL_MODE_MONO ? ((row[c >> 3] >> (7 - (c & 7))) & 1) * 255
                                                        : row[c];
            cell[size_t(y) * w + x] = uint8_t(v);
        }
    }
}

// Scales 0-255 to 0-15 with rounding: 8 gives 0, 9 gives 1, 128 gives 8 and 255 gives 15. w must
// be even, since pixel x + 1 is read without a check.
void PackCell(const std::vector<uint8_t>& cell, int w, int p, std::vector<uint8_t>* out) {
    for (int y = 0; y < p; ++y)
        for (int x = 0; x < w; x += 2) {
            const int hi = (cell[size_t(y) * w + x] * 15 + 127) / 255;
            const int lo = (cell[size_t(y) * w + x + 1] * 15 + 127) / 255;
            out->push_back(uint8_t(hi << 4 | lo));
        }
}
} // namespace

bool RenderFontFile(int sizeIndex, const std::string& fontPath, std::vector<uint8_t>* out,
                    std::string* error) {
    auto fail = [&](const std::string& what) {
        if (error) *error = what;
        return false;
    };
    if (sizeIndex < 0 || sizeIndex >= FONT_SIZE_COUNT) return fail("no such font size");
    if (fontPath.empty()) return fail("no Japanese font found (install fonts-ipafont-gothic)");
    FtFace ft;
    if (FT_Init_FreeType(&ft.lib)) return fail("FreeType cannot start");
    if (FT_New_Face(ft.lib, fontPath.c_str(), 0, &ft.face)) return fail("cannot open " + fontPath);
    const int p = GetFontPixelSize(sizeIndex);
    if (FT_Set_Pixel_Sizes(ft.face, 0, FT_UInt(p))) return fail("cannot size " + fontPath);
    // FreeType gives the descender as a negative number. The baseline splits the cell in the ratio
    // of ascent to descent: p = 16 with 880 and 120 gives 14.08, so row 14. A font without usable
    // metrics gets 7/8 of the height.
    const double asc = double(ft.face->ascender), desc = -double(ft.face->descender);
    const int baseline = asc + desc > 0 ? int(std::lround(p * asc / (asc + desc))) : p * 7 / 8;

    out->clear();
    out->reserve(GetFontFileBytes(sizeIndex));
    // Sized for the wide glyphs; the half-width ones use the first half with a row stride of p /
    // 2.
    std::vector<uint8_t> cell(size_t(p) * p);
    for (int i = 0; i < FONT_SINGLE_COUNT; ++i) {
        RenderCell(ft.face, Cp932ToUnicode(uint32_t(FONT_SINGLE_FIRST + i)), p / 2, p, baseline,
                   cell);
        PackCell(cell, p / 2, p, out);
    }
    const int wide = GetFontWideGlyphCount(sizeIndex);
    // An index without a code is still packed as a blank cell, or every later glyph would move.
    for (int i = 0; i < wide; ++i) {
        const uint16_t code = WideGlyphCode(i);
        RenderCell(ft.face, code ? Cp932ToUnicode(code) : 0, p, p, baseline, cell);
        PackCell(cell, p, p, out);
    }
    if (out->size() != GetFontFileBytes(sizeIndex)) return fail("font file size mismatch");
    return true;
}

// Stops at the first size that fails; files already written stay in place.
bool WriteFontFiles(const std::string& dir, const std::string& fontPath, std::string* error) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        if (error) *error = "cannot create " + dir + ": " + ec.message();
        return false;
    }
    std::vector<uint8_t> data;
    for (int i = 0; i < FONT_SIZE_COUNT; ++i) {
        if (!RenderFontFile(i, fontPath, &data, error)) return false;
        const fs::path path = fs::path(dir) / g_aszFontFile[i];
        if (!WriteHostFile(path.string(), data)) {
            if (error) *error = "cannot write " + path.string();
            return false;
        }
    }
    return true;
}

std::string SampleFontDir(const std::string& gameDir) {
    return (fs::path(gameDir) / "members" / "20").string();
}

// Files newer than both the font and this program, of the right sizes, are kept.
static bool FontFilesCurrent(const std::string& dir, const std::string& fontPath) {
    std::error_code ec;
    fs::file_time_type newest = fs::last_write_time(fontPath, ec);
    if (ec) return false;
    // Rebuilding the program also makes old files stale, since its drawing code may have changed.
    // If this time cannot be read, the font's time alone decides.
    const fs::file_time_type self = fs::last_write_time("/proc/self/exe", ec);
    if (!ec) newest = std::max(newest, self);
    for (int i = 0; i < FONT_SIZE_COUNT; ++i) {
        const fs::path f = fs::path(dir) / g_aszFontFile[i];
        // ec is tested after the call that sets it, so a missing file counts as out of date.
        if (fs::file_size(f, ec) != GetFontFileBytes(i) || ec) return false;
        if (fs::last_write_time(f, ec) < newest || ec) return false;
    }
    return true;
}

static int FontCommand(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: kt4tool font <out dir> [font file]\n");
        return 2;
    }
    const std::string font = argc == 3 ? argv[2] : FindJapaneseFontFile();
    std::string error;
    if (!WriteFontFiles(argv[1], font, &error)) {
        std::fprintf(stderr, "kt4tool font: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

static bool FontSampleStep(const SampleContext& ctx) {
    const std::string font = FindJapaneseFontFile();
    const std::string dir = SampleFontDir(ctx.outDir);
    if (font.empty()) {
        std::fprintf(stderr, "kt4tool: no Japanese font found (install fonts-ipafont-gothic)\n");
        return false;
    }
    if (FontFilesCurrent(dir, font)) return true;
    std::string error;
    if (!WriteFontFiles(dir, font, &error)) {
        std::fprintf(stderr, "kt4tool: fonts: %s\n", error.c_str());
        return false;
    }
    return true;
}

KT4TOOL_COMMAND("font", "<out dir> [font file]    the six font files (font8._da ... font32._da)",
                FontCommand);
KT4TOOL_SAMPLE_STEP("fonts", 20, FontSampleStep);
