// Windows of the camp menu's status page besides the status window and the equipment slots:
// the member's 512 x 512 picture, the crafts window and the decoration emblem.
#pragma once
#include "core/archive.h"
#include "ui/window.h"
#include <cstdint>
#include <vector>

constexpr int CHAR_PICTURE_SIDE = 512;
constexpr int CAMP_EMBLEM_SIDE = 256;
// The emblem picture (256 x 256 A4R4G4B4) in the menu picture archive.
constexpr FILE_ID CAMP_EMBLEM_FILE = 0x240090;
constexpr int CRAFT_ROWS = 6, SCRAFT_ROWS = 3;

// A picture blitted without a frame: the pixels are loaded once per file and copied into the
// window's text surface, drawn in 256 x 256 tiles.
class CCampPicture : public CWindow {
  public:
    // Loads the file (side x side 16-bit pixels); false leaves the window empty.
    bool Load(FILE_ID file, int side);
    void Draw() override;
    void DrawContents() override;
    void ReleaseSurface() override;
    FILE_ID m_dwFile = 0;
    int m_nSide = 0;
    std::vector<uint16_t> m_Pixels;
};

class CCharPictureWindow : public CCampPicture {
  public:
    // The member's picture (the file id of the character's name record).
    void OpenFor(int chr);
    int m_nChr = -1;
};

class CCampEmblemWindow : public CCampPicture {
  public:
    void OpenEmblem();
    void Close() override;
};

class CCraftsWindow : public CWindow {
  public:
    void UpdateFade();
    void Update() override { UpdateFade(); }
    void DrawContents() override;
    void OpenFor(int mode, int chr);
    int m_nMode = 1; // 1 status page (x 472), 0 equipment page (x 292)
    int m_nChr = -1;
};

extern CCharPictureWindow g_CharPictureWindow;
extern CCampEmblemWindow g_CampEmblemWindow;
extern CCraftsWindow g_CraftsWindow;

// The picture file of a character (0 none): the u32 at +28 of its name record.
FILE_ID GetCharPictureFile(int chr);
// The member's crafts (up to 6) and S-crafts (up to 3) in display order; counts returned.
int GetSortedCrafts(int chr, WORD crafts[CRAFT_ROWS], WORD scrafts[SCRAFT_ROWS], int* scraftCount);
