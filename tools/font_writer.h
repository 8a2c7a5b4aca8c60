// Writer of the six font files ("font8._da" ... "font32._da"), rendered through FreeType from a
// Japanese font of the system, in exactly the layout CFont reads: 192 single-byte glyphs
// (0x20-0xDF, p/2 × p) then the double-byte glyphs in glyph-index order (p × p), 4-bit coverage,
// two pixels a byte, left pixel in the high nibble, no header.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The font to render from: $KT4_FONT_FILE, else the first installed one of a list of Debian
// Japanese fonts; empty when none is found.
std::string FindJapaneseFontFile();

// Unicode code point of a CP932 code (one byte, or lead × 256 + trail); 0 when unassigned.
uint32_t Cp932ToUnicode(uint32_t code);
// The double-byte code whose glyph lives at an index of the files; 0 for none.
uint16_t WideGlyphCode(int glyphIndex);

// The unpacked file of one size index (0-5).
bool RenderFontFile(int sizeIndex, const std::string& fontPath, std::vector<uint8_t>* out,
                    std::string* error);
// All six files into dir (created when missing), named as the archive members.
bool WriteFontFiles(const std::string& dir, const std::string& fontPath, std::string* error);
// Where the sample step puts them: the unpacked members of archive 0x20.
std::string SampleFontDir(const std::string& gameDir);
