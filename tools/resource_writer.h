// Writer of the start-up resources and the loading pictures of the sample data set: window
// frames, the system texture (cursor cells, spinners, caption), the mini font, the loading
// pictures and the background, as raw 16-bit pictures the game unpacks into its work textures.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct SResourcePicture {
    int width = 0, height = 0;
    bool a1r5g5b5 = false;        // else A4R4G4B4
    std::vector<uint16_t> pixels; // row by row, no padding
};

uint16_t Pack4444(int a, int r, int g, int b); // 0-255 each
uint16_t Pack1555(int a, int r, int g, int b);

// A picture by generator name ("frame0" ... "back", see sample/resources/resources.txt); false
// for an unknown name.
bool MakeResourcePicture(const std::string& generator, SResourcePicture* out);

// Cursor cell of shape n in the system texture: (n mod 8, n div 8) cells of 32 x 32 pixels.
// The generated cell of every shape has an opaque texel at its hot spot, in a colour of its own.
uint32_t CursorCellColor(int shape); // A8R8G8B8

// Reads the manifest and adds its members for the archive step.
bool AddResourceMembers(const std::string& manifest, std::string* error = nullptr);
