// Chip sheets and the small pixel routines.
//
// 180 chip sheets (256 x 256 A4R4G4B4, work textures 23-202) are put together from 16 x 16 tiles
// of the chip pool and kept in slots found again by two identifiers; the least recently used slot
// is rebuilt when a new sheet is needed. Beside them: format bit depths, copies of 16-bit pictures
// into textures and buffers, icon blending, the scaled thumbnail conversion, same-format copies
// and the grey conversion of a captured screen.
#pragma once
#include "platform/d3d8.h"
#include <cstdint>

constexpr int CHIP_TEXTURE_SLOTS = 180;
constexpr int CHIP_TEXTURE_FIRST = 23; // work texture of slot 0
constexpr int CHIP_SLOT_NEWEST = 500;  // age of the slot used last
constexpr int CHIP_TILE_SIZE = 16;
constexpr int CHIP_TILE_WORDS = CHIP_TILE_SIZE * CHIP_TILE_SIZE; // 512 bytes a tile
constexpr int CHIP_SHEET_SIZE = 256;
constexpr int CHIP_SHEET_CELLS = 256; // 16 x 16 cells a sheet
constexpr WORD CHIP_CELL_EMPTY = 0xFFFF;

struct SChipTextureSlot {
    int32_t nAge; // 500 when last used, one less each time any slot is set, never below 0
    int16_t nId1; // -1 when free
    int16_t nId2;
};

extern SChipTextureSlot g_ChipTextureSlot[CHIP_TEXTURE_SLOTS];
// Sheets that had to be built (the developer display's miss counter).
extern DWORD g_nChipTextureMissCount;

// Every slot free: identifiers -1, age 0.
void ResetChipTextureSlots();
int FindChipTextureSlot(int16_t id1, int16_t id2);
// The slot of sheet (id1, id2), built from `tiles` (tileCount tiles) and `grid` (256 tile
// indices) when not found. Without tiles a slot is only reserved. A failed build returns -1
// and leaves the slot free. Grid entries at or past tileCount draw as empty cells.
int GetChipTextureSlot(int16_t id1, int16_t id2, const uint16_t* tiles, const uint16_t* grid,
                       DWORD tileCount);
bool BuildChipTexture(const uint16_t* tiles, const uint16_t* grid, int slot, DWORD tileCount);
// The staging surface of the sheet builds (made on first use; the texture cache's ReleaseAll
// frees it). Its cell table survives the release.
void ReleaseChipStagingSurface();
// Slots, staging surface and counters back to the state of a new process.
void ReleaseChipTextures();

// --- Pixel routines ---

int GetFormatBits(D3DFORMAT format);  // 32, 16 or 0
int GetFormatBytes(D3DFORMAT format); // 4, 2 or 0
// The colour's red, green and blue reduced to the format's channel widths equal the pixel's.
bool PixelMatchesColor(D3DFORMAT format, uint32_t pixel, uint32_t rgb);

// Copies a rectangle of a 16-bit picture (pitch in pixels) into level 0 of the texture at the
// destination point, clipped to the texture; false when the lock fails.
bool CopyImageToTexture(const uint16_t* image, const RECT* src, int pitch,
                        IDirect3DTexture8* texture, const POINT* dst);
// The same copy between two memory pictures (pitches in pixels); no clipping.
bool CopyImageRect16(const uint16_t* image, const RECT* src, int srcPitch, uint16_t* buffer,
                     const POINT* dst, int dstPitch);
// One A4R4G4B4 texel t over picture pixel p by t's alpha a: each colour channel becomes
// p + trunc((t / d - p) * a) (d = 2 with halve, else 1), the alpha p + trunc((t - p) * a).
uint16_t BlendTexel4444(uint16_t p, uint16_t t, bool halve);
// Blends a rectangle of an A4R4G4B4 texture into an A4R4G4B4 picture by the texture's alpha;
// with halve the texture's colour channels are halved first. The rectangle is clipped to the
// texture.
bool BlendTextureToImage(IDirect3DTexture8* texture, const RECT* src, uint16_t* image,
                         int imagePitch, const POINT* dst, bool halve);
// Nearest-neighbour scaled conversion into A4R4G4B4 (16.16 steps; source pitch in 16-bit units).
void StretchBlitTo4444(uint16_t* dst, int x, int y, int width, int height, int dstPitch,
                       const void* src, int srcX, int srcY, int srcWidth, int srcHeight,
                       int srcPitch, D3DFORMAT srcFormat);
// False when the formats differ; formats of another size copy nothing and give true.
bool CopyImageSameFormat(const void* src, const RECT* rect, int srcPitch, D3DFORMAT srcFormat,
                         void* dst, const POINT* point, int dstPitch, D3DFORMAT dstFormat);
// Turns the surface grey in place (32-bit, R5G6B5, X1R5G5B5 and A1R5G5B5; others unchanged).
void GreyScaleSurface(IDirect3DSurface8* surface);
