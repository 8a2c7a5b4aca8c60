// The battle screen's sample pictures (256 x 256, A4R4G4B4): the screen texture (digit bands,
// cursor and target markers, condition icons, the gauge bar), the letter font of the condition
// and system words with its outline copies, the AT-bonus banner names
// and the status plates' ornament.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

std::vector<uint16_t> MakeBattleScreenPicture();
std::vector<uint16_t> MakeBattleFontPicture();
std::vector<uint16_t> MakeBattleBannerPicture();
std::vector<uint16_t> MakeBattleOrnamentPicture(); // the status plates' corner piece
// By the name battle.txt gives ("screen", "font", "banner", "ornament"); empty for another name.
std::vector<uint16_t> MakeBattlePicture(const std::string& name);
