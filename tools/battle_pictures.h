// The battle HUD pictures of the sample set, added with the sample battle.
#pragma once
#include <cstdint>
#include <vector>

// Battle texture 0, 256 x 256 A4R4G4B4: command labels, plate digits and gauge labels,
// condition icons and the S-break button cells.
std::vector<uint16_t> MakeHudTexture();
// A battle face, 256 x 256 A1R5G5B5: four 96 x 96 cells by HP band in the character's colour.
std::vector<uint16_t> MakeFace(int r, int g, int b);
// Adds battle picture 0 and the party's battle faces to the sample archives.
void AddBattlePictureMembers();
