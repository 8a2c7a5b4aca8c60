// Writers of the character chip, pattern, face and picture formats, from PNG images.
//
// A chip sheet image is cut into 16 x 16 tiles; each 256 x 256 page of it becomes one pattern (a
// 16 x 16 grid of tile indices, 0xFFFF for a fully transparent cell), and the distinct tiles go
// into the chip file. Both files are uint16 n, then n blocks of 512 bytes, A4R4G4B4 pixels.
// Pictures are raw rows of 16-bit pixels without a header.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum class Pixel16 { A4R4G4B4, A1R5G5B5 };

struct RgbaImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba; // row after row, 4 bytes a pixel
};

bool ReadPngRgba(const std::string& path, RgbaImage& out, std::string* error = nullptr);
bool WritePngRgba(const std::string& path, const RgbaImage& image, std::string* error = nullptr);

uint16_t ToPixel16(const uint8_t* rgba, Pixel16 format);
// The whole image as width x height 16-bit pixels (little-endian bytes).
std::vector<uint8_t> MakePicture16(const RgbaImage& image, Pixel16 format);
// A sheet image (sides multiples of 16, at most 256 wide) into a chip file and a pattern file.
bool MakeChipFiles(const RgbaImage& sheet, std::vector<uint8_t>& chip,
                   std::vector<uint8_t>& pattern, std::string* error = nullptr);
// Reads the sample manifest (sample/chips/chips.txt) and adds its members to the sample archives.
bool AddChipSampleMembers(const std::string& sampleDir, std::string* error = nullptr);
