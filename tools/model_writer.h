// The model writer of kt4tool: a text .x source through the game's own import and converter
// into an x3 image, the sample models and their textures.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A change to one material of the imported tree (materials in tree order), applied through the
// game's material side-file reader before the conversion.
struct ModelMaterialEdit {
    int material;
    std::string field; // kind, flags, alpha
    double value;
};

// Imports xPath (a host path) and writes its x3 image into image. False with a message.
bool ConvertModelSource(const std::string& xPath, bool divide,
                        const std::vector<ModelMaterialEdit>& edits, std::vector<uint8_t>& image,
                        std::string* error);
// A 16 x 16 24-bit BMP checker of the colour and its half.
std::vector<uint8_t> MakeCheckerBmp(uint8_t r, uint8_t g, uint8_t b);
// Reads sample/models/models.txt and adds the models and textures to the sample archives.
bool AddModelSampleMembers(const std::string& sampleDir, std::string* error);
