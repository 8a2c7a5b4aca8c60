/*
 * Draws the sample data set's start-up pictures in code and adds them to the archives as raw
 * 16-bit pixels. MakeResourcePicture picks a painter by generator name; each painter sizes the
 * picture with Init, wraps it in a Canvas and draws with Put, Fill and Text, where later drawing
 * replaces what lies under it. AddResourceMembers reads a manifest, makes the picture each line
 * names and hands its pixels, low byte first, to AddSampleArchiveMember. The sample step runs that
 * over the data set's own manifest, while the resource-picture command writes a single picture as
 * a PPM.
 */
#include "tools/resource_writer.h"
#include "tools/archiver.h"
#include "tools/overlay_pictures.h"
#include "tools/tool_command.h"
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

// Keeps the top four bits of each channel, so only multiples of 17 come through exactly: (255,
// 255, 204, 68) gives 0xFFC4, while a channel of 100 is stored as 6, which reads back as 102.
uint16_t Pack4444(int a, int r, int g, int b) {
    return uint16_t((a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | (b >> 4));
}

// Alpha shrinks to one bit with its threshold at 128, so a fill with alpha 160 turns solid in this
// format and anything below 128 vanishes.
uint16_t Pack1555(int a, int r, int g, int b) {
    return uint16_t((a >= 128 ? 0x8000 : 0) | (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
}

namespace {

// A view on a picture that it does not own; the picture must outlive it and be sized by Init
// first, since Put indexes pixels by the picture's width and height. Colours are written over the
// old pixel, not blended with it.
struct Canvas {
    SResourcePicture& p;
    void Put(int x, int y, int a, int r, int g, int b) {
        if (x < 0 || y < 0 || x >= p.width || y >= p.height) return;
        p.pixels[size_t(y) * p.width + x] =
            p.a1r5g5b5 ? Pack1555(a, r, g, b) : Pack4444(a, r, g, b);
    }
    void Fill(int x0, int y0, int x1, int y1, int a, int r, int g, int b) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                Put(x, y, a, r, g, b);
    }
};

void Init(SResourcePicture* p, int w, int h, bool f1555) {
    p->width = w, p->height = h, p->a1r5g5b5 = f1555;
    // Zero is alpha 0 in both formats, so whatever a painter leaves alone stays transparent.
    p->pixels.assign(size_t(w) * h, 0);
}

// 5 x 7 glyphs, a row a byte (bit 4 the left column).
struct Glyph {
    char c;
    uint8_t rows[7];
};
const Glyph kGlyphs[] = {
    {'0', {14, 17, 19, 21, 25, 17, 14}}, {'1', {4, 12, 4, 4, 4, 4, 14}},
    {'2', {14, 17, 1, 2, 4, 8, 31}},     {'3', {30, 1, 1, 14, 1, 1, 30}},
    {'4', {2, 6, 10, 18, 31, 2, 2}},     {'5', {31, 16, 30, 1, 1, 17, 14}},
    {'6', {6, 8, 16, 30, 17, 17, 14}},   {'7', {31, 1, 2, 4, 8, 8, 8}},
    {'8', {14, 17, 17, 14, 17, 17, 14}}, {'9', {14, 17, 17, 15, 1, 2, 12}},
    {'A', {14, 17, 17, 31, 17, 17, 17}}, {'D', {30, 17, 17, 17, 17, 17, 30}},
    {'G', {14, 17, 16, 23, 17, 17, 15}}, {'I', {14, 4, 4, 4, 4, 4, 14}},
    {'L', {16, 16, 16, 16, 16, 16, 31}}, {'N', {17, 25, 21, 19, 17, 17, 17}},
    {'O', {14, 17, 17, 17, 17, 17, 14}}, {'W', {17, 17, 17, 21, 21, 21, 10}},
    {'.', {0, 0, 0, 0, 0, 12, 12}},
};

void Text(Canvas& c, int x, int y, const char* s, int scale, int r, int g, int b) {
    // Each glyph takes six columns, five drawn and one as a gap, times the scale. A character
    // missing from kGlyphs, such as the space, draws nothing but still moves x on.
    for (; *s; ++s, x += 6 * scale)
        for (const Glyph& gl : kGlyphs)
            if (gl.c == *s)
                for (int row = 0; row < 7; ++row)
                    for (int col = 0; col < 5; ++col)
                        if (gl.rows[row] & (16 >> col))
                            c.Fill(x + col * scale, y + row * scale, x + (col + 1) * scale,
                                   y + (row + 1) * scale, 255, r, g, b);
}

int HotSpot(int shape) {
    return (shape >= 24 && shape <= 31 && shape != 27) ? 2 : 15;
}

void CursorCell(Canvas& c, int shape) {
    int ox = (shape % 8) * 32, oy = (shape / 8) * 32, h = HotSpot(shape);
    uint32_t col = CursorCellColor(shape);
    int r = int(col >> 16 & 255), g = int(col >> 8 & 255), b = int(col & 255);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            bool in, edge;
            if (h == 2) { // pointer with its tip at (2, 2)
                int dy = y - 2, dx = x - 2;
                in = dy >= 0 && dy < 22 && dx >= 0 && dx <= dy / 2 + 1;
                edge = in && (dx == 0 || dx == dy / 2 + 1 || dy == 21);
            } else { // direction arrow centred on (15, 15), pointing up
                // The head widens by three pixels every four rows, from dx 0 at y 3 to 9 at y 15,
                // and the shaft below is seven pixels wide. Row 16, where the two meet, gets no
                // outline.
                int dx = std::abs(x - 15);
                in = (y >= 3 && y < 16 && dx <= (y - 3) * 3 / 4) || (y >= 16 && y < 28 && dx <= 3);
                edge = in && ((y < 16 && dx == (y - 3) * 3 / 4) || y == 27 ||
                              (y >= 16 && dx == 3 && y != 16));
            }
            if (edge)
                c.Put(ox + x, oy + y, 255, 0, 0, 0);
            else if (in)
                c.Put(ox + x, oy + y, 255, r, g, b);
        }
    // Painted last because the pointer's tip at (2, 2) falls on its black outline; without this
    // the hot spot would not show the shape's colour.
    c.Put(ox + h, oy + h, 255, r, g, b);
}

void Spinner(Canvas& c, int ox, int oy, bool clockwise) {
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            float dx = float(x) - 31.5f, dy = float(y) - 31.5f, d = std::sqrt(dx * dx + dy * dy);
            if (d < 18.f || d > 28.f) continue;
            float a = std::atan2(dy, dx) / 6.2831853f + 0.5f; // 0..1 around the ring
            // y grows downwards, so a rises clockwise on screen, and mirroring it turns the ramp
            // round. Alpha runs from 64 at one end to 255 at the other, with a hard step where
            // they meet.
            if (!clockwise) a = 1.f - a;
            int alpha = 64 + int(191.f * a);
            c.Put(ox + x, oy + y, alpha, 255, 255, 255);
        }
}

// The soft round spot of the blob shadows: black, dense at the centre and fading to nothing at
// the rim of its 64 x 64 cell.
void ShadowBlob(Canvas& c, int ox, int oy) {
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            float dx = (float(x) - 31.5f) / 30.f, dy = (float(y) - 31.5f) / 30.f;
            float d = std::sqrt(dx * dx + dy * dy);
            // The square makes the middle broad: halfway out (d 0.5) alpha is still 150 of 200.
            // Alpha 0 is written as well, which clears the cell's corners of anything drawn
            // before.
            int alpha = d >= 1.f ? 0 : int(200.f * (1.f - d * d));
            c.Put(ox + x, oy + y, alpha, 0, 0, 0);
        }
}

void SystemTexture(SResourcePicture* p) {
    Init(p, 256, 256, false);
    Canvas c{*p};
    // The 40 cursor cells fill y 0 to 159. They must come before ShadowBlob, which writes its
    // whole 64 x 64 cell and so replaces two of them.
    for (int s = 0; s < 40; ++s)
        CursorCell(c, s);
    ShadowBlob(c, 0, 128); // over the unused cursor cells 32 and 33
    Spinner(c, 96, 160, true);
    Spinner(c, 160, 160, false);
    Text(c, 18, 226, "NOW LOADING...", 1, 255, 255, 255); // caption cell 16..128 x 224..240
}

void MiniFont(SResourcePicture* p) {
    Init(p, 256, 256, true);
    Canvas c{*p};
    const char digits[] = "0123456789";
    for (int i = 0; i < 10; ++i) {
        char s[2] = {digits[i], 0};
        Text(c, i * 8 + 1, 0, s, 1, 255, 255, 255);
    }
}

void Frame(SResourcePicture* p, int index) {
    Init(p, 256, 256, index == 4 || index == 5);
    Canvas c{*p};
    int tint = 40 + index * 20;
    c.Fill(0, 0, 256, 256, 160, 16, 24, tint);
    for (int i = 0; i < 4; ++i) { // a light border of 4 pixels with a dark inner line
        c.Fill(i, i, 256 - i, i + 1, 255, 200, 200, 255);
        c.Fill(i, 255 - i, 256 - i, 256 - i, 255, 200, 200, 255);
        c.Fill(i, i, i + 1, 256 - i, 255, 200, 200, 255);
        c.Fill(255 - i, i, 256 - i, 256 - i, 255, 200, 200, 255);
    }
    c.Fill(4, 4, 252, 5, 255, 0, 0, 0);
    c.Fill(4, 4, 5, 252, 255, 0, 0, 0);
    if (index == 0) {
        // The place labels' skin: frame style 2 (the 48 x 48 cell at x 96), an opaque dark blue
        // panel with a two-pixel gold border, so a label reads apart from the map's windows.
        c.Fill(96, 0, 144, 48, 238, 34, 51, 102);
        c.Fill(96, 0, 144, 2, 255, 255, 204, 68);
        c.Fill(96, 46, 144, 48, 255, 255, 204, 68);
        c.Fill(96, 0, 98, 48, 255, 255, 204, 68);
        c.Fill(142, 0, 144, 48, 255, 255, 204, 68);
    }
    if (index == 8) PaintIconSheetArrow(p->pixels);
    if (index == 9) PaintStatusSheet(p->pixels);
}

void LoadingPicture(SResourcePicture* p, int index) {
    Init(p, 256, 256, false);
    Canvas c{*p};
    for (int cell = 0; cell < 4; ++cell) {
        int ox = (cell & 1) * 128, oy = (cell >> 1) * 128;
        int r = 64 + (index * 23) % 160, g = 64 + (index * 57) % 160, b = 96 + (index * 31) % 128;
        // transparent but for a thin border, so the spinners and caption show through
        c.Fill(ox, oy, ox + 128, oy + 2, 255, r / 2, g / 2, b / 2);
        c.Fill(ox, oy + 126, ox + 128, oy + 128, 255, r / 2, g / 2, b / 2);
        // a ball that moves through the four cells
        float cx = 32.f + 21.f * float(cell), cy = 96.f - 16.f * float(cell % 2);
        // From cell to cell the centre goes (32, 96), (53, 80), (74, 96), (95, 80), so with a
        // radius of 14 the ball stays inside its own cell.
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x) {
                float dx = float(x) - cx, dy = float(y) - cy;
                if (dx * dx + dy * dy <= 14.f * 14.f) c.Put(ox + x, oy + y, 255, r, g, b);
            }
        char s[2] = {char('0' + index), 0};
        Text(c, ox + 8, oy + 8, s, 2, 255, 255, 255);
    }
}

void Background(SResourcePicture* p) {
    Init(p, 768, 512, true);
    Canvas c{*p};
    for (int y = 0; y < 512; ++y)
        c.Fill(0, y, 768, y + 1, 255, 24 + y / 8, 40 + y / 6, 96 + y / 5);
}

} // namespace

uint32_t CursorCellColor(int shape) {
    // Multiples of 17 survive the 4-bit channels unchanged.
    int r = 17 * (4 + (shape * 5) % 12), g = 17 * (4 + (shape * 7 + 3) % 12),
        b = 17 * (4 + (shape * 11 + 6) % 12);
    // Shape 0 gives 68, 119 and 170, so 0xFF4477AA. The factor runs from 4 to 15, which keeps
    // channels between 68 and 255 and apart from the black outline.
    return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

bool MakeResourcePicture(const std::string& gen, SResourcePicture* out) {
    // The painters return nothing, so the comma supplies the true. Names are matched by exact
    // length, frame0 to frame9 and loading0 to loading8; for any other name out is left as it was.
    if (gen == "system") return SystemTexture(out), true;
    if (gen == "minifont") return MiniFont(out), true;
    if (gen == "back") return Background(out), true;
    if (gen.size() == 6 && gen.compare(0, 5, "frame") == 0 && std::isdigit((unsigned char)gen[5]))
        return Frame(out, gen[5] - '0'), true;
    if (gen.size() == 8 && gen.compare(0, 7, "loading") == 0 && gen[7] >= '0' && gen[7] <= '8')
        return LoadingPicture(out, gen[7] - '0'), true;
    return false;
}

bool AddResourceMembers(const std::string& manifest, std::string* error) {
    std::ifstream in(manifest);
    if (!in) {
        if (error) *error = "cannot read " + manifest;
        return false;
    }
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        if (line.empty() || line[0] == '#') continue;
        std::istringstream ls(line);
        std::string archive, name, gen;
        // The -1 stays in place when the line ends after the archive, and a word that is no number
        // makes the stream fail so that name stays empty; both are refused below.
        int index = -1;
        if (!(ls >> archive)) continue;
        ls >> index >> name >> gen;
        char* end = nullptr;
        long a = std::strtol(archive.c_str(), &end, 16);
        SResourcePicture pic;
        // The picture is made only after the cheaper checks pass. A bad line stops the read, but
        // members from the lines above have been added already.
        if (*end || a < 0 || a > 0x3E || index < 0 || index > 0xFFFF || name.empty() ||
            !MakeResourcePicture(gen, &pic)) {
            if (error) *error = manifest + ":" + std::to_string(lineNo) + ": bad line";
            return false;
        }
        ArchiveMember m;
        m.name = name;
        m.store = MemberStore::Bytes;
        m.data.resize(pic.pixels.size() * 2);
        for (size_t i = 0; i < pic.pixels.size(); ++i) {
            m.data[i * 2] = uint8_t(pic.pixels[i]);
            m.data[i * 2 + 1] = uint8_t(pic.pixels[i] >> 8);
        }
        AddSampleArchiveMember(int(a), index, m);
    }
    return true;
}

namespace {

bool SampleResources(const SampleContext& ctx) {
    std::string error;
    if (AddResourceMembers(ctx.sourceDir + "/resources/resources.txt", &error)) return true;
    std::fprintf(stderr, "resources: %s\n", error.c_str());
    return false;
}

// Writes one generated picture as a binary PPM (for looking at it).
int CmdResourcePicture(int argc, char** argv) {
    SResourcePicture pic;
    if (argc != 3 || !MakeResourcePicture(argv[1], &pic)) {
        std::fprintf(stderr, "usage: resource-picture <picture> <out.ppm>\n");
        return 2;
    }
    std::ofstream out(argv[2], std::ios::binary);
    out << "P6\n" << pic.width << " " << pic.height << "\n255\n";
    for (uint16_t px : pic.pixels) {
        unsigned char rgb[3];
        // Alpha is dropped. Four-bit channels times 17 and five-bit ones times 255 / 31 both
        // stretch the top value to 255.
        if (pic.a1r5g5b5)
            rgb[0] = uint8_t((px >> 10 & 31) * 255 / 31),
            rgb[1] = uint8_t((px >> 5 & 31) * 255 / 31), rgb[2] = uint8_t((px & 31) * 255 / 31);
        else
            rgb[0] = uint8_t((px >> 8 & 15) * 17), rgb[1] = uint8_t((px >> 4 & 15) * 17),
            rgb[2] = uint8_t((px & 15) * 17);
        out.write(reinterpret_cast<const char*>(rgb), 3);
    }
    return out ? 0 : 1;
}

} // namespace

KT4TOOL_COMMAND("resource-picture", "<picture> <out.ppm>   one generated start-up picture as PPM",
                CmdResourcePicture);
KT4TOOL_SAMPLE_STEP("resources", 30, SampleResources);
