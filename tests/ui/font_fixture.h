// Test fonts whose glyphs name themselves, so that drawn text can be read back from the pixels.
// Row 0 of a glyph holds its code (single-byte: 2 nibbles; double-byte: the glyph index in
// 4 nibbles) as coverage values, row 1 starts with 1 (single) or 2 (double); the rest is solid.
#pragma once
#include "core/archive.h"
#include "ui/font.h"
#include <string>
#include <vector>

// The archives of the built game folder opened on the given work areas.
inline void OpenSampleGameArchives(BYTE* header, BYTE* temp) {
    ReleaseArchives();
    SetArchiveWorkAreas(header, temp, LIB_TEMP_BUFF_SIZE);
    std::string game = std::string(KT4_BIN_DIR) + "/game/";
    for (char& c : game)
        if (c == '/') c = '\\';
    SetArchiveFolder(game.c_str());
    LoadArchiveDirs();
}

// The six sample fonts from archive 0x20 of the built game folder, loaded into the game's font
// object; the archives are closed again. False when one does not load.
inline bool LoadSampleFonts() {
    static std::vector<BYTE> header(LIB_HEADER_AREA_SIZE), temp(LIB_TEMP_BUFF_SIZE);
    OpenSampleGameArchives(header.data(), temp.data());
    std::vector<BYTE> buf(LOADBZ_DEFAULT_LIMIT);
    InitFontObject();
    bool all = true;
    for (int i = 0; i < FONT_SIZE_COUNT; ++i) {
        const DWORD n =
            LoadDataNameBZ(buf.data(), FONT_ARCHIVE, g_aszFontFile[i], LOADBZ_DEFAULT_LIMIT);
        all = all && n && g_Font.LoadFromMemory(i, buf.data(), n);
    }
    ReleaseArchives();
    return all;
}

inline std::vector<BYTE> MakeTestFont(int sizeIndex, int wideCount = -1) {
    const int p = GetFontPixelSize(sizeIndex);
    if (wideCount < 0) wideCount = GetFontWideGlyphCount(sizeIndex);
    std::vector<BYTE> f;
    auto glyph = [&](int w, int code, int digits, int kind) {
        std::vector<BYTE> nib(size_t(w) * p, 15);
        for (int d = 0; d < digits; ++d)
            nib[d] = BYTE((code >> (4 * (digits - 1 - d))) & 15);
        for (int x = digits; x < w; ++x)
            nib[x] = 0;
        nib[size_t(w)] = BYTE(kind);
        for (size_t i = 0; i < nib.size(); i += 2)
            f.push_back(BYTE(nib[i] << 4 | nib[i + 1]));
    };
    for (int c = 0; c < FONT_SINGLE_COUNT; ++c)
        glyph(p / 2, FONT_SINGLE_FIRST + c, 2, 1);
    for (int i = 0; i < wideCount; ++i)
        glyph(p, i, 4, 2);
    return f;
}

// A zeroed surface inside a guard band of canary pixels.
struct GuardedSurface {
    static constexpr WORD CANARY = 0xA5A5;
    static constexpr int GUARD = 40;
    int w, h, pitch;
    std::vector<WORD> mem;
    STextBits bits;
    GuardedSurface(int width, int height) : w(width), h(height), pitch(width + 2 * GUARD) {
        mem.assign(size_t(pitch) * (h + 2 * GUARD), CANARY);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                At(x, y) = 0;
        Rebind();
    }
    GuardedSurface(const GuardedSurface& o) : w(o.w), h(o.h), pitch(o.pitch), mem(o.mem) {
        Rebind();
    }
    GuardedSurface& operator=(const GuardedSurface& o) {
        w = o.w;
        h = o.h;
        pitch = o.pitch;
        mem = o.mem;
        Rebind();
        return *this;
    }
    void Rebind() { bits = STextBits{&At(0, 0), pitch, w, h}; }
    WORD& At(int x, int y) { return mem[size_t(y + GUARD) * pitch + x + GUARD]; }
    bool GuardIntact() const {
        for (int y = -GUARD; y < h + GUARD; ++y)
            for (int x = -GUARD; x < pitch - GUARD; ++x) {
                const bool inside = x >= 0 && x < w && y >= 0 && y < h;
                if (!inside && mem[size_t(y + GUARD) * pitch + x + GUARD] != CANARY) return false;
            }
        return true;
    }
    int CountDrawn() {
        int n = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                n += At(x, y) != 0;
        return n;
    }
};

// Reads back the characters drawn with a test font along the row y (a glyph top), from x0 to
// x1: "A" for a single-byte glyph, "[733]" for double-byte glyph 733, "_" for an empty
// half-width cell.
inline std::string ReadBack(GuardedSurface& s, int sizeIndex, int x0, int x1, int y) {
    const int p = GetFontPixelSize(sizeIndex);
    std::string out;
    for (int x = x0; x + p / 2 <= x1;) {
        const int kind = s.At(x, y + 1) >> 12;
        if (kind == 1) {
            out += char((s.At(x, y) >> 12) << 4 | (s.At(x + 1, y) >> 12));
            x += p / 2;
        } else if (kind == 2) {
            int index = 0;
            for (int d = 0; d < 4; ++d)
                index = index << 4 | (s.At(x + d, y) >> 12);
            out += "[" + std::to_string(index) + "]";
            x += p;
        } else {
            out += "_";
            x += p / 2;
        }
    }
    while (!out.empty() && out.back() == '_')
        out.pop_back();
    return out;
}
