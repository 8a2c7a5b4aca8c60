// The game's bitmap font: Shift-JIS text in six pixel sizes, 4-bit coverage glyphs blended on the
// CPU into 16-bit A4R4G4B4 text surfaces.
#pragma once
#include "platform/wintypes.h"
#include <cstddef>
#include <vector>

constexpr int FONT_SIZE_COUNT = 6;
constexpr int FONT_COLOR_COUNT = 19;
constexpr int FONT_WEIGHT_NORMAL = 400;
constexpr int FONT_WEIGHT_BOLD = 700;
constexpr int FONT_ARCHIVE = 0x20;

// Single-byte glyphs cover the codes 0x20-0xDF; double-byte glyphs follow in glyph-index order.
constexpr int FONT_SINGLE_FIRST = 0x20;
constexpr int FONT_SINGLE_COUNT = 192;
constexpr int FONT_WIDE_COUNT = 7165;       // 0x8140 ... 0xEAA4
constexpr int FONT_WIDE_COUNT_SHORT = 3713; // 24 and 32 px: up to 0x9872
constexpr int FONT_WIDE_COUNT_TINY = 733;   // 8 px: up to 0x879C

// Member names in archive 0x20, by size index.
extern const char* const g_aszFontFile[FONT_SIZE_COUNT];
// R4G4B4 colours of the colour indexes 0-18.
extern const WORD g_awFontColor[FONT_COLOR_COUNT];

// Locked bits of a 16-bit A4R4G4B4 image. Every draw is clipped to width × height.
struct STextBits {
    WORD* bits = nullptr;
    int pitch = 0; // in pixels
    int width = 0;
    int height = 0;
};

int GetFontPixelSize(int index);
int GetFontAdvance(int index);
// Menu line height (spacing 0) or message-window line height (spacing non-zero).
int GetFontLineHeight(int index, BYTE spacing);
bool IsFontLeadByte(BYTE b);
// Glyph index of a double-byte code (lead × 256 + trail) in the font files, -1 for a code
// that has no glyph.
int GetWideGlyphIndex(WORD code);
// Number of double-byte glyphs that the file of a size holds when complete.
int GetFontWideGlyphCount(int index);
// Byte sizes of the glyphs and of a complete file of a size.
size_t GetFontSingleGlyphBytes(int index);
size_t GetFontWideGlyphBytes(int index);
size_t GetFontFileBytes(int index);
// R4G4B4 colour of an index; out-of-range indexes give colour 0.
WORD GetFontColor(int index);
WORD BlendColor4444(WORD d, WORD s);

// Reads a whole unpacked font file by member name (archive 0x20); false when it can't.
typedef bool (*FontFileLoader)(const char* name, std::vector<BYTE>* out);
void SetFontFileLoader(FontFileLoader loader);

class CFont {
  public:
    CFont();
    ~CFont();
    CFont(const CFont&) = delete;
    CFont& operator=(const CFont&) = delete;

    // Loads the six files through the font file loader; a size that fails stays empty.
    void Initialize();
    void Release();
    // Takes one size's file. A file too short to hold the single-byte glyphs is refused.
    bool LoadFromMemory(int index, const void* data, size_t bytes);
    bool IsLoaded() const { return m_bLoaded != 0; }
    bool HasSize(int index) const;
    // Double-byte glyphs that the loaded file of a size really holds.
    int GetWideGlyphsLoaded(int index) const;

    void SetSize(int index);
    int GetSize() const { return m_nSize; }
    void SetWeight(int weight) { m_nWeight = weight; }
    int GetWeight() const { return m_nWeight; }

    // Draws at (x, y) in the current size and weight; returns x after the text. Stops at the
    // terminator (also after a lead byte) or after max bytes.
    int DrawString(const char* text, const STextBits& dst, int x, int y, int colour);
    int DrawStringN(const char* text, size_t max, const STextBits& dst, int x, int y, int colour);
    // One character in the current size and weight (bold: twice, one pixel apart).
    void DrawWideChar(WORD code, const STextBits& dst, int x, int y, int colour);
    void DrawChar(BYTE code, const STextBits& dst, int x, int y, int colour);
    // One glyph, once. Codes without a glyph in this size draw nothing.
    void DrawWideGlyph(WORD code, const STextBits& dst, int x, int y, int colour);
    void DrawGlyph(BYTE code, const STextBits& dst, int x, int y, int colour);
    // Nearest-neighbour copy of a packed 4-bit glyph to w × h pixels at (x, y).
    static void ScaleGlyph(const STextBits& dst, int x, int y, int w, int h, const BYTE* glyph,
                           int gw, int gh, int colour);

  private:
    const BYTE* WideGlyph(WORD code) const;
    const BYTE* SingleGlyph(BYTE code) const;

    BYTE m_bLoaded = 0;
    int m_nSize = 2;
    int m_nWeight = FONT_WEIGHT_NORMAL;
    std::vector<BYTE> m_aData[FONT_SIZE_COUNT];
};

extern CFont g_Font;

// Resets g_Font to its unloaded start state / releases it.
void InitFontObject();
void DestroyFontObject();
int DrawFontString(const char* text, const STextBits& dst, int x, int y, int colour);
