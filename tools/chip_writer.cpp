/*
 * Turns PNG images into 16-bit game graphics, either as deduplicated tiles with page grids that
 * index them or as headerless pictures. Both routes start by decoding a PNG to 8-bit RGBA and pass
 * each pixel they keep through the same packing function. The two commands write their results to
 * host files, while the sample step walks a text manifest and puts the same kinds of data into
 * archive members. Helpers return false and fill an optional error string; the manifest reader
 * prefixes it with the file and line number, and the commands and the sample step print it.
 */
#include "tools/chip_writer.h"
#include "core/archive.h"
#include "tools/archiver.h"
#include "tools/tool_command.h"
#include <png.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace {
constexpr int TILE = 16;
constexpr int PAGE = 256;
constexpr uint16_t EMPTY_CELL = 0xFFFF;
constexpr uint32_t kSampleTime = 1262304000; // 2010-01-01, fixed so the archives do not change

// Returns false so that a caller can report and leave in one statement; error may be null, and the
// text is then dropped.
bool Fail(std::string* error, const std::string& what) {
    if (error) *error = what;
    return false;
}

// Splits the value by shifts, low byte first, so the output does not depend on the host's byte
// order.
void PutLE16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back((uint8_t)v);
    out.push_back((uint8_t)(v >> 8));
}

bool ParseFormat(const std::string& s, Pixel16* out) {
    if (s == "4444")
        *out = Pixel16::A4R4G4B4;
    else if (s == "1555")
        *out = Pixel16::A1R5G5B5;
    else
        return false;
    return true;
}
} // namespace

bool ReadPngRgba(const std::string& path, RgbaImage& out, std::string* error) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    // libpng's simplified API needs a zeroed structure with the version set before the first call.
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str()))
        return Fail(error, path + ": " + img.message);
    // Set after the header is read and before the buffer is sized: it asks libpng to convert any
    // PNG to 4-byte RGBA, and PNG_IMAGE_SIZE is computed from it.
    img.format = PNG_FORMAT_RGBA;
    // The 4096 limit keeps the pixel buffer at or below 4096 * 4096 * 4 bytes, 64 MiB. libpng
    // already holds read state here, so leaving early has to free it.
    if (img.width == 0 || img.height == 0 || img.width > 4096 || img.height > 4096) {
        png_image_free(&img);
        return Fail(error, path + ": image size out of range");
    }
    out.width = (int)img.width;
    out.height = (int)img.height;
    out.rgba.assign(PNG_IMAGE_SIZE(img), 0);
    // A row stride of 0 means tightly packed rows, which is what the index arithmetic on rgba
    // elsewhere relies on.
    if (!png_image_finish_read(&img, nullptr, out.rgba.data(), 0, nullptr)) {
        png_image_free(&img);
        return Fail(error, path + ": " + img.message);
    }
    return true;
}

bool WritePngRgba(const std::string& path, const RgbaImage& image, std::string* error) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = (png_uint_32)image.width;
    img.height = (png_uint_32)image.height;
    img.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&img, path.c_str(), 0, image.rgba.data(), 0, nullptr))
        return Fail(error, path + ": " + img.message);
    return true;
}

// Takes 4 bytes in R, G, B, A order and keeps the high bits of each channel, without rounding. For
// 255, 128, 0, 255 the 4444 result is 0xFF80 and the 1555 result is 0xFE00.
uint16_t ToPixel16(const uint8_t* p, Pixel16 format) {
    if (format == Pixel16::A4R4G4B4)
        return (uint16_t)((p[3] >> 4) << 12 | (p[0] >> 4) << 8 | (p[1] >> 4) << 4 | p[2] >> 4);
    // The single alpha bit is a threshold: 127 becomes transparent, 128 opaque.
    return (uint16_t)((p[3] >= 128) << 15 | (p[0] >> 3) << 10 | (p[1] >> 3) << 5 | p[2] >> 3);
}

std::vector<uint8_t> MakePicture16(const RgbaImage& image, Pixel16 format) {
    std::vector<uint8_t> out;
    out.reserve((size_t)image.width * image.height * 2);
    for (size_t i = 0; i < (size_t)image.width * image.height; ++i)
        PutLE16(out, ToPixel16(&image.rgba[i * 4], format));
    return out;
}

bool MakeChipFiles(const RgbaImage& sheet, std::vector<uint8_t>& chip,
                   std::vector<uint8_t>& pattern, std::string* error) {
    // The width limit keeps tx below 16; a wider sheet would spill into the next row of the
    // pattern grid. Height is free, since extra rows go to further pages.
    if (sheet.width % TILE || sheet.height % TILE || sheet.width > PAGE)
        return Fail(error, "a chip sheet is at most 256 wide, its sides multiples of 16");
    const int columns = sheet.width / TILE, rows = sheet.height / TILE;
    // Rounds up, so a sheet 272 high gives 2 pages, the second with one row of tiles in use.
    const int pages = (sheet.height + PAGE - 1) / PAGE;
    std::vector<std::vector<uint16_t>> tiles;
    // Maps a tile's converted pixels to its position in tiles, so a repeated tile is found by
    // content.
    std::map<std::vector<uint16_t>, uint16_t> index;
    // Cells start out empty, which covers transparent tiles as well as the columns and rows that a
    // narrow or short sheet does not reach.
    std::vector<uint16_t> grids((size_t)pages * 256, EMPTY_CELL);
    for (int ty = 0; ty < rows; ++ty)
        for (int tx = 0; tx < columns; ++tx) {
            std::vector<uint16_t> tile(TILE * TILE);
            bool visible = false;
            for (int y = 0; y < TILE; ++y)
                for (int x = 0; x < TILE; ++x) {
                    const uint8_t* p =
                        &sheet.rgba[(((size_t)ty * TILE + y) * sheet.width + tx * TILE + x) * 4];
                    tile[y * TILE + x] = ToPixel16(p, Pixel16::A4R4G4B4);
                    // Tests the 8-bit alpha, not the packed one: a tile whose highest alpha is 5
                    // is still stored, though its 4-bit alpha is 0.
                    visible |= p[3] != 0;
                }
            if (!visible) continue;
            // Comparison happens after packing, so tiles that differ just in the low 4 bits of
            // their channels share one entry.
            auto it = index.find(tile);
            if (it == index.end()) {
                // The highest index handed out is 0xFFFE, so no real tile can be mistaken for an
                // empty cell, and the count still fits the 16-bit header.
                if (tiles.size() >= EMPTY_CELL) return Fail(error, "too many tiles");
                // The index is the size before the push, so this must come before tiles.push_back.
                it = index.emplace(tile, (uint16_t)tiles.size()).first;
                tiles.push_back(tile);
            }
            // With 16 tile rows to a page, ty 18 and tx 3 land on page 1, row 2, which is grid
            // entry 256 + 32 + 3 = 291.
            int page = ty / (PAGE / TILE), row = ty % (PAGE / TILE);
            grids[(size_t)page * 256 + row * 16 + tx] = it->second;
        }
    chip.clear();
    PutLE16(chip, (uint16_t)tiles.size());
    for (const auto& t : tiles)
        for (uint16_t v : t)
            PutLE16(chip, v);
    pattern.clear();
    PutLE16(pattern, (uint16_t)pages);
    for (uint16_t v : grids)
        PutLE16(pattern, v);
    return true;
}

namespace {
ArchiveMember Member(const std::string& name, std::vector<uint8_t> data) {
    ArchiveMember m;
    m.name = name;
    m.data = std::move(data);
    m.store = MemberStore::Bytes;
    m.time = kSampleTime;
    return m;
}

// "poses CELL SCALE": the sheet's CELL x CELL cells (row by row) become one pattern page each,
// scaled SCALE times and standing on the field sprites' anchor (128, 176) of the page.
bool LayOutPoses(const RgbaImage& sheet, int cell, int scale, RgbaImage* out) {
    // A scaled cell taller than 176 would make top negative and write above its page. The
    // remainder checks make sure the sheet divides into whole cells.
    if (cell <= 0 || scale <= 0 || cell * scale > 176 || cell * scale > PAGE ||
        sheet.width % cell || sheet.height % cell)
        return false;
    const int cols = sheet.width / cell, cells = cols * (sheet.height / cell);
    out->width = PAGE;
    out->height = PAGE * cells;
    out->rgba.assign((size_t)out->width * out->height * 4, 0);
    // Centres the cell on x 128 and rests its bottom edge on y 176: cell 48 at scale 2 gives size
    // 96, left 80 and top 80.
    const int size = cell * scale, left = 128 - size / 2, top = 176 - size;
    for (int c = 0; c < cells; ++c)
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                // Dividing by scale repeats each source pixel scale times in both directions, with
                // no blending. With 4 columns, cell 5 is read from column 1, row 1.
                const int sx = (c % cols) * cell + x / scale, sy = (c / cols) * cell + y / scale;
                const uint8_t* src = &sheet.rgba[((size_t)sy * sheet.width + sx) * 4];
                uint8_t* dst = &out->rgba[(((size_t)c * PAGE + top + y) * PAGE + left + x) * 4];
                std::memcpy(dst, src, 4);
            }
    return true;
}

// The archive number is read as hexadecimal and the entry index as decimal, so "10" means 16 in
// the first and 10 in the second. Trailing characters or a value out of range fail, and the
// outputs are then left untouched.
bool ParseArchiveIndex(const std::string& arc, const std::string& idx, int* a, int* i) {
    char* end = nullptr;
    long av = std::strtol(arc.c_str(), &end, 16);
    if (*end || av < 0 || av >= LIB_ARCHIVE_COUNT) return false;
    long iv = std::strtol(idx.c_str(), &end, 10);
    if (*end || iv < 0 || iv >= (long)LIB_MAX_ENTRY) return false;
    *a = (int)av;
    *i = (int)iv;
    return true;
}
} // namespace

// Stops at the first bad line; members from earlier lines have already been added by then.
bool AddChipSampleMembers(const std::string& sampleDir, std::string* error) {
    const std::string manifest = (fs::path(sampleDir) / "chips" / "chips.txt").string();
    std::ifstream in(manifest);
    if (!in) return Fail(error, "cannot read " + manifest);
    std::string line;
    for (int lineNo = 1; std::getline(in, line); ++lineNo) {
        // Cuts the comment before splitting into words, so a line with nothing else is skipped
        // below, and a name or path cannot contain '#'.
        if (size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream ls(line);
        std::string kind;
        if (!(ls >> kind)) continue;
        const std::string where = manifest + ":" + std::to_string(lineNo) + ": ";
        std::string arc, idx, name, png, err;
        int a = 0, i = 0;
        RgbaImage image;
        if (kind == "chip") {
            std::string parc, pidx;
            int pa = 0, pi = 0;
            if (!(ls >> arc >> idx >> parc >> pidx >> name >> png) ||
                !ParseArchiveIndex(arc, idx, &a, &i) || !ParseArchiveIndex(parc, pidx, &pa, &pi))
                return Fail(error, where + "expected chip ARC INDEX PATARC PATINDEX NAME PNG");
            std::vector<uint8_t> chip, pattern;
            if (!ReadPngRgba((fs::path(sampleDir) / "chips" / png).string(), image, &err))
                return Fail(error, where + err);
            std::string layout;
            // The layout words are optional; without them the PNG is used directly as the sheet.
            if (ls >> layout) {
                int cell = 0, scale = 0;
                RgbaImage posed;
                if (layout != "poses" || !(ls >> cell >> scale) ||
                    !LayOutPoses(image, cell, scale, &posed))
                    return Fail(error, where + "expected poses CELL SCALE that fit a page");
                // The laid-out image is 256 wide with whole pages, so the source sheet itself need
                // not have sides that are multiples of 16, for example with cells of 24.
                image = std::move(posed);
            }
            if (!MakeChipFiles(image, chip, pattern, &err)) return Fail(error, where + err);
            AddSampleArchiveMember(a, i, Member(name + "._CH", std::move(chip)));
            AddSampleArchiveMember(pa, pi, Member(name + "._PT", std::move(pattern)));
        } else if (kind == "face" || kind == "picture") {
            // A face keeps this format, as its line has no format word; a picture must name one
            // before the PNG.
            std::string fmt = "1555";
            if (!(ls >> arc >> idx >> name) || !ParseArchiveIndex(arc, idx, &a, &i))
                return Fail(error, where + "expected " + kind + " ARC INDEX NAME [FORMAT] PNG");
            if (kind == "picture" && !(ls >> fmt)) return Fail(error, where + "no format");
            Pixel16 format;
            if (!ParseFormat(fmt, &format) || !(ls >> png))
                return Fail(error, where + "expected the format 4444 or 1555 and a PNG");
            if (!ReadPngRgba((fs::path(sampleDir) / "chips" / png).string(), image, &err))
                return Fail(error, where + err);
            if (kind == "face" && (image.width != 128 || image.height != 128))
                return Fail(error, where + "a face is 128 x 128");
            AddSampleArchiveMember(
                a, i,
                Member(name + (kind == "face" ? "._FC" : "._PC"), MakePicture16(image, format)));
        } else {
            return Fail(error, where + "unknown kind " + kind);
        }
    }
    return true;
}

namespace {
// Returns 2 for wrong usage and 1 for a failed read, conversion or write. The chip file is written
// first, so it can remain on disk when writing the pattern fails.
int CmdChips(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: kt4tool chips <sheet.png> <chip out> <pattern out>\n");
        return 2;
    }
    RgbaImage image;
    std::vector<uint8_t> chip, pattern;
    std::string err;
    if (!ReadPngRgba(argv[1], image, &err) || !MakeChipFiles(image, chip, pattern, &err)) {
        std::fprintf(stderr, "kt4tool chips: %s\n", err.c_str());
        return 1;
    }
    if (!WriteHostFile(argv[2], chip) || !WriteHostFile(argv[3], pattern)) {
        std::fprintf(stderr, "kt4tool chips: cannot write the output\n");
        return 1;
    }
    return 0;
}

int CmdPicture(int argc, char** argv) {
    // Filled by ParseFormat in the condition below; the argument count is tested first so that
    // argv[1] is not read when it is absent.
    Pixel16 format;
    if (argc != 4 || !ParseFormat(argv[1], &format)) {
        std::fprintf(stderr, "usage: kt4tool picture <4444|1555> <in.png> <out>\n");
        return 2;
    }
    RgbaImage image;
    std::string err;
    if (!ReadPngRgba(argv[2], image, &err)) {
        std::fprintf(stderr, "kt4tool picture: %s\n", err.c_str());
        return 1;
    }
    if (!WriteHostFile(argv[3], MakePicture16(image, format))) {
        std::fprintf(stderr, "kt4tool picture: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}

bool SampleChips(const SampleContext& ctx) {
    std::string err;
    if (!AddChipSampleMembers(ctx.sourceDir, &err)) {
        std::fprintf(stderr, "kt4tool: chips: %s\n", err.c_str());
        return false;
    }
    return true;
}
} // namespace

KT4TOOL_COMMAND("chips", "<sheet.png> <chip out> <pattern out>   chip and pattern files of a sheet",
                CmdChips);
KT4TOOL_COMMAND("picture", "<4444|1555> <in.png> <out>   a raw 16-bit picture (faces too)",
                CmdPicture);
KT4TOOL_SAMPLE_STEP("chips", 70, SampleChips);
