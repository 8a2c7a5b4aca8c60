/*
 * Draws text into 16-bit images with four bits each of alpha, red, green and blue, from glyphs
 * that store four bits of coverage per pixel. Initialize fetches one file per size through the
 * loader set with SetFontFileLoader; each file holds the half-width glyphs first and the wide ones
 * after them. The string functions split the text into one-byte and two-byte codes, look up each
 * glyph in the current size and blend it into the image. Size and weight are state of the font
 * object, so they must be set before drawing.
 */
#include "ui/font.h"
#include "core/debug_log.h"
#include "core/loading_screen.h"
#include <algorithm>
#include <cstring>

CFont g_Font;

const char* const g_aszFontFile[FONT_SIZE_COUNT] = {"font8._da",  "font12._da", "font16._da",
                                                    "font20._da", "font24._da", "font32._da"};

// Colours are 4-bit red, green and blue with the top nibble left 0, so that the blitters can OR
// the coverage in as alpha.
const WORD g_awFontColor[FONT_COLOR_COUNT] = {0xFFF, 0xFC7, 0xF52, 0x8CF, 0xFB4, 0x8FA, 0x888,
                                              0xFEE, 0x853, 0x333, 0xCA8, 0xFDB, 0xACE, 0xCFF,
                                              0x56B, 0x632, 0x135, 0x357, 0xBBB};

// The size tables share one index: size 2 is 16 pixels high, with lines of 20 in menus and 24 in
// messages.
static const int s_anPixelSize[FONT_SIZE_COUNT] = {8, 12, 16, 20, 24, 32};
static const int s_anMenuLineHeight[FONT_SIZE_COUNT] = {10, 14, 20, 24, 28, 36};
static const int s_anMessageLineHeight[FONT_SIZE_COUNT] = {16, 20, 24, 28, 32, 40};
static const int s_anWideCount[FONT_SIZE_COUNT] = {FONT_WIDE_COUNT_TINY,  FONT_WIDE_COUNT,
                                                   FONT_WIDE_COUNT,       FONT_WIDE_COUNT,
                                                   FONT_WIDE_COUNT_SHORT, FONT_WIDE_COUNT_SHORT};

static FontFileLoader s_pfnLoader = nullptr;

// The metric functions fall back to the nearest size, so 6 is read as 5, whereas SetSize, HasSize
// and LoadFromMemory turn such an index down.
static int ClampSize(int index) {
    return index < 0 ? 0 : index >= FONT_SIZE_COUNT ? FONT_SIZE_COUNT - 1 : index;
}

int GetFontPixelSize(int index) {
    return s_anPixelSize[ClampSize(index)];
}
int GetFontAdvance(int index) {
    return s_anPixelSize[ClampSize(index)];
}
int GetFontLineHeight(int index, BYTE spacing) {
    return spacing ? s_anMessageLineHeight[ClampSize(index)] : s_anMenuLineHeight[ClampSize(index)];
}
// Lead bytes of Shift-JIS two-byte codes. The gap from 0xA0 to 0xDF is left to single bytes, where
// the half-width katakana lie.
bool IsFontLeadByte(BYTE b) {
    return (b >= 0x80 && b <= 0x9F) || b >= 0xE0;
}

int GetFontWideGlyphCount(int index) {
    return s_anWideCount[ClampSize(index)];
}
// A half-width glyph is p / 2 by p pixels at two pixels per byte: 64 bytes at 16 pixels, against
// 128 for a wide one.
size_t GetFontSingleGlyphBytes(int index) {
    size_t p = GetFontPixelSize(index);
    return p * p / 4;
}
size_t GetFontWideGlyphBytes(int index) {
    size_t p = GetFontPixelSize(index);
    return p * p / 2;
}
// Size of a complete file; LoadFromMemory also takes a shorter one as long as the half-width
// glyphs are all there.
size_t GetFontFileBytes(int index) {
    return FONT_SINGLE_COUNT * GetFontSingleGlyphBytes(index) +
           size_t(GetFontWideGlyphCount(index)) * GetFontWideGlyphBytes(index);
}

// Maps a Shift-JIS code to its place among the wide glyphs, or -1 when it has none. A lead byte
// spans 189 places, for the trails 0x40 to 0xFC. WideGlyph still has to check the result against
// the glyphs really loaded.
int GetWideGlyphIndex(WORD code) {
    // Row bases of the symbol rows 0x81-0x87 and the trail extents that keep the rows from
    // overlapping in the file (rows 0x85 and 0x86 hold nothing).
    static const int base[7] = {0, 184, 362, 513, -1, -1, 640};
    static const BYTE first[7] = {0x40, 0x4F, 0x40, 0x40, 0, 0, 0x40};
    static const BYTE last[7] = {0xFC, 0xF1, 0xD6, 0xBE, 0, 0, 0x9C};
    const int lead = code >> 8, trail = code & 0xFF;
    if (trail < 0x40 || trail > 0xFC) return -1;
    if (lead >= 0x81 && lead <= 0x87) {
        const int r = lead - 0x81;
        if (base[r] < 0 || trail < first[r] || trail > last[r]) return -1;
        return trail - 0x40 + base[r];
    }
    if (code >= 0x889F && code <= 0x9FFC) {
        const int i = lead - 0x88;
        // Row 0x88 starts at trail 0x9F, 95 places in, so -95 puts 0x889F at 733. Its 94 glyphs
        // end at 826, and 0x8940 follows at 733 + 94 = 827.
        const int k = i == 0 ? -95 : 94 + (i - 1) * 189;
        return 733 + k + (trail - 0x40);
    }
    // 5174 continues directly after 0x9FFC, which is 733 + 94 + 22 * 189 + 188 = 5173.
    if (code >= 0xE040 && code <= 0xEAA4) return 5174 + (lead - 0xE0) * 189 + (trail - 0x40);
    return -1;
}

WORD GetFontColor(int index) {
    return index >= 0 && index < FONT_COLOR_COUNT ? g_awFontColor[index] : g_awFontColor[0];
}

// Lays s over d by the alpha of s. A fully transparent d is replaced outright, so its old colour
// cannot tint the edges of the text. Otherwise the alphas add up to at most 15 and each colour is
// mixed in fifteenths: 3 under 15 at alpha 5 gives (3 * 10 + 15 * 5) / 15 = 7.
WORD BlendColor4444(WORD d, WORD s) {
    const int da = d >> 12;
    if (da == 0) return s;
    const int sa = s >> 12;
    int out = std::min(15, da + sa) << 12;
    for (int shift = 0; shift < 12; shift += 4) {
        const int dc = (d >> shift) & 15, sc = (s >> shift) & 15;
        out |= ((dc * (15 - sa) + sc * sa) / 15) << shift;
    }
    return WORD(out);
}

// Has to be called before Initialize, which otherwise leaves every size empty.
void SetFontFileLoader(FontFileLoader loader) {
    s_pfnLoader = loader;
}

// Blends a packed glyph (gw × gh nibbles, high nibble first) 1:1 at (x, y), clipped.
static void BlitGlyph(const STextBits& dst, int x, int y, const BYTE* glyph, int gw, int gh,
                      WORD colour) {
    if (!dst.bits || !glyph || dst.width <= 0 || dst.height <= 0 || dst.pitch < dst.width) return;
    // The ranges count in glyph pixels: at y = -3 the first three rows are skipped, and 5 pixels
    // short of the right edge only five columns remain.
    const int r0 = std::max(0, -y), r1 = std::min(gh, dst.height - y);
    const int c0 = std::max(0, -x), c1 = std::min(gw, dst.width - x);
    // Enough because the widths passed in, p and p / 2, are even for every size; ScaleGlyph rounds
    // up instead.
    const int rowBytes = gw / 2;
    for (int r = r0; r < r1; ++r) {
        WORD* row = dst.bits + size_t(y + r) * dst.pitch;
        const BYTE* src = glyph + size_t(r) * rowBytes;
        for (int c = c0; c < c1; ++c) {
            const int cov = (c & 1) ? (src[c >> 1] & 15) : (src[c >> 1] >> 4);
            row[x + c] = BlendColor4444(row[x + c], WORD(colour | (cov << 12)));
        }
    }
}

CFont::CFont() = default;
CFont::~CFont() {
    Release();
}

void CFont::Initialize() {
    // Set before loading, so that Release does its work even if some sizes fail.
    m_bLoaded = 1;
    m_nSize = 2;
    m_nWeight = FONT_WEIGHT_NORMAL;
    for (int i = 0; i < FONT_SIZE_COUNT; ++i) {
        LoadingScreenProgress(); // the large sizes take long to unpack
        std::vector<BYTE> data;
        if (!s_pfnLoader || !s_pfnLoader(g_aszFontFile[i], &data) ||
            !LoadFromMemory(i, data.data(), data.size())) {
            // A failed size is emptied, also of data from an earlier load, and the remaining sizes
            // are still tried.
            m_aData[i].clear();
            DebugLogPrintf("CFont:: Initialize() Load '%s' Failed.\n", g_aszFontFile[i]);
        }
    }
}

void CFont::Release() {
    if (!m_bLoaded) return;
    for (std::vector<BYTE>& d : m_aData)
        std::vector<BYTE>().swap(d);
    m_bLoaded = 0;
}

bool CFont::LoadFromMemory(int index, const void* data, size_t bytes) {
    if (index < 0 || index >= FONT_SIZE_COUNT) return false;
    const size_t single = FONT_SINGLE_COUNT * GetFontSingleGlyphBytes(index);
    // The half-width block must be complete: SingleGlyph relies on it, and GetWideGlyphsLoaded
    // subtracts its size without checking.
    if (!data || bytes < single) {
        DebugLogPrintf(
            "CFont: '%s' holds %zu bytes, less than its %zu bytes of half-width glyphs\n",
            g_aszFontFile[index], bytes, single);
        m_aData[index].clear();
        return false;
    }
    const BYTE* p = static_cast<const BYTE*>(data);
    m_aData[index].assign(p, p + bytes);
    m_bLoaded = 1;
    return true;
}

bool CFont::HasSize(int index) const {
    return index >= 0 && index < FONT_SIZE_COUNT && !m_aData[index].empty();
}

int CFont::GetWideGlyphsLoaded(int index) const {
    if (!HasSize(index)) return 0;
    const size_t single = FONT_SINGLE_COUNT * GetFontSingleGlyphBytes(index);
    // The division drops a glyph cut off at the end of the file.
    return int((m_aData[index].size() - single) / GetFontWideGlyphBytes(index));
}

void CFont::SetSize(int index) {
    if (index >= 0 && index < FONT_SIZE_COUNT) m_nSize = index;
}

const BYTE* CFont::SingleGlyph(BYTE code) const {
    if (!HasSize(m_nSize) || code < FONT_SINGLE_FIRST ||
        code >= FONT_SINGLE_FIRST + FONT_SINGLE_COUNT)
        return nullptr;
    return m_aData[m_nSize].data() + (code - FONT_SINGLE_FIRST) * GetFontSingleGlyphBytes(m_nSize);
}

// The pointer leads into m_aData and holds only until that size is loaded again or released. A
// null result makes BlitGlyph draw nothing.
const BYTE* CFont::WideGlyph(WORD code) const {
    const int index = GetWideGlyphIndex(code);
    if (index < 0 || index >= GetWideGlyphsLoaded(m_nSize)) return nullptr;
    return m_aData[m_nSize].data() + FONT_SINGLE_COUNT * GetFontSingleGlyphBytes(m_nSize) +
           size_t(index) * GetFontWideGlyphBytes(m_nSize);
}

void CFont::DrawWideGlyph(WORD code, const STextBits& dst, int x, int y, int colour) {
    const int p = GetFontPixelSize(m_nSize);
    BlitGlyph(dst, x, y, WideGlyph(code), p, p, GetFontColor(colour));
}

void CFont::DrawGlyph(BYTE code, const STextBits& dst, int x, int y, int colour) {
    const int p = GetFontPixelSize(m_nSize);
    BlitGlyph(dst, x, y, SingleGlyph(code), p / 2, p, GetFontColor(colour));
}

void CFont::DrawWideChar(WORD code, const STextBits& dst, int x, int y, int colour) {
    DrawWideGlyph(code, dst, x, y, colour);
    // Bold is a second strike one pixel to the right; the advance stays the same.
    if (m_nWeight == FONT_WEIGHT_BOLD) DrawWideGlyph(code, dst, x + 1, y, colour);
}

void CFont::DrawChar(BYTE code, const STextBits& dst, int x, int y, int colour) {
    DrawGlyph(code, dst, x, y, colour);
    if (m_nWeight == FONT_WEIGHT_BOLD) DrawGlyph(code, dst, x + 1, y, colour);
}

// Returns the x after the last character, so that calls can be chained: at 16 pixels one
// half-width and one wide character move it by 8 + 16 = 24. max counts bytes, not characters. A
// code without a glyph still advances and leaves a gap.
int CFont::DrawStringN(const char* text, size_t max, const STextBits& dst, int x, int y,
                       int colour) {
    if (!text) return x;
    const BYTE* p = reinterpret_cast<const BYTE*>(text);
    const int advance = GetFontAdvance(m_nSize);
    for (size_t i = 0; i < max && p[i];) {
        if (IsFontLeadByte(p[i])) {
            // A two-byte code cut by max or by the terminator ends the string, so nothing is read
            // past either.
            if (i + 1 >= max || !p[i + 1]) break;
            DrawWideChar(WORD(p[i] << 8 | p[i + 1]), dst, x, y, colour);
            x += advance;
            i += 2;
        } else {
            DrawChar(p[i], dst, x, y, colour);
            x += advance / 2;
            i += 1;
        }
    }
    return x;
}

int CFont::DrawString(const char* text, const STextBits& dst, int x, int y, int colour) {
    return DrawStringN(text, size_t(-1), dst, x, y, colour);
}

// Draws a glyph stretched to w x h by taking the nearest source pixel, with 16.16 fixed-point
// steps. Going from 16 to 24 pixels the step is 43690, so column 2 reads source column 1 and
// column 23 reads 15.
void CFont::ScaleGlyph(const STextBits& dst, int x, int y, int w, int h, const BYTE* glyph, int gw,
                       int gh, int colour) {
    if (!dst.bits || !glyph || w <= 0 || h <= 0 || gw <= 0 || gh <= 0 || dst.pitch < dst.width)
        return;
    const WORD col = GetFontColor(colour);
    const uint32_t stepX = (uint32_t(gw) << 16) / uint32_t(w);
    const uint32_t stepY = (uint32_t(gh) << 16) / uint32_t(h);
    const int rowBytes = (gw + 1) / 2;
    const int r0 = std::max(0, -y), r1 = std::min(h, dst.height - y);
    const int c0 = std::max(0, -x), c1 = std::min(w, dst.width - x);
    for (int r = r0; r < r1; ++r) {
        const int sy = std::min(gh - 1, int((uint64_t(r) * stepY) >> 16));
        WORD* row = dst.bits + size_t(y + r) * dst.pitch;
        for (int c = c0; c < c1; ++c) {
            // Computed from c, not from the first visible column, so clipping does not shift the
            // picture; the 64-bit product keeps large sizes from overflowing.
            const int sx = std::min(gw - 1, int((uint64_t(c) * stepX) >> 16));
            const BYTE b = glyph[size_t(sy) * rowBytes + (sx >> 1)];
            const int cov = (sx & 1) ? (b & 15) : (b >> 4);
            row[x + c] = BlendColor4444(row[x + c], WORD(col | (cov << 12)));
        }
    }
}

// Drops all glyph data and loads none; Initialize or LoadFromMemory has to follow before text
// appears.
void InitFontObject() {
    g_Font.Release();
    g_Font.SetSize(2);
    g_Font.SetWeight(FONT_WEIGHT_NORMAL);
}

// Frees the glyphs ahead of static destruction; the destructor then finds m_bLoaded at 0 and does
// nothing.
void DestroyFontObject() {
    g_Font.Release();
}

int DrawFontString(const char* text, const STextBits& dst, int x, int y, int colour) {
    return g_Font.DrawString(text, dst, x, y, colour);
}
