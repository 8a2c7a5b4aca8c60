// Pictures of the quest screens for the sample set, written by the "notebook-pictures" step: the
// notebook's page spreads (768 x 512 A4R4G4B4), the quest board (640 x 480 on a 768-pixel
// pitch) and the party selection's face sheet (512 x 512, 96 x 128 cells).
#pragma once
#include <cstdint>
#include <vector>

constexpr int NOTEBOOK_PICTURE_ARCHIVE = 0x24;
constexpr int NOTEBOOK_SENIOR_FIRST_INDEX = 0x13B;
constexpr int NOTEBOOK_JUNIOR_FIRST_INDEX = 0x53;
constexpr int NOTEBOOK_SAMPLE_SENIOR_PAGES = 11; // the career page and tabs 0-9
constexpr int NOTEBOOK_SAMPLE_JUNIOR_PAGES = 4;
constexpr int QUEST_BOARD_INDEX = 0x51;
constexpr int PARTY_FACE_ARCHIVE = 0x20;
constexpr int PARTY_FACE_INDEX = 90;

// Colours of the spread at key places (A4R4G4B4), for the drawing tests.
constexpr uint16_t NOTEBOOK_COVER = 0xF421;
constexpr uint16_t NOTEBOOK_PAPER = 0xFEEC;

std::vector<uint16_t> MakeNotebookPage(bool senior, int page);
std::vector<uint16_t> MakeQuestBoardPicture();
std::vector<uint16_t> MakePartyFaceSheet();
