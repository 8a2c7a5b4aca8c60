/*
 * Keeps a fixed set of textures as a cache of tile sheets, each looked up by a pair of ids. On a
 * miss the slot with the lowest age is given up, its sheet is put together cell by cell in a
 * lockable staging surface, and the result is copied to the slot's work texture. The staging
 * surface is shared by all slots and keeps its content between builds, with a parallel array
 * recording what each cell shows. The pixel routines in the second half use none of this state;
 * they compare, copy, blend, scale and grey pixels in memory.
 */
#include "render/chip_texture.h"
#include "core/debug_log.h"
#include "render/device_objects.h"
#include "render/texture_cache.h"
#include <algorithm>
#include <cstring>

// A higher nAge means more recently used. Ids of -1, -1 mark a free slot, so that pair cannot
// serve as a key.
SChipTextureSlot g_ChipTextureSlot[CHIP_TEXTURE_SLOTS];
DWORD g_nChipTextureMissCount;

namespace {
constexpr int CHIP_AGE_LIMIT = 999;

IDirect3DSurface8* g_pChipStaging;
WORD g_awStagingCell[CHIP_SHEET_CELLS]; // tile each staging cell shows, 0xFFFF cleared

// Empties the slot and closes the gap it leaves in the age order: slots older than it move up by
// one. The decrement in SetSlot then brings them back to where they were.
void FreeSlot(int i) {
    int old = g_ChipTextureSlot[i].nAge;
    g_ChipTextureSlot[i] = {0, -1, -1};
    for (int j = 0; j < CHIP_TEXTURE_SLOTS; ++j)
        if (j != i && g_ChipTextureSlot[j].nAge < old) ++g_ChipTextureSlot[j].nAge;
}

// Call after FreeSlot on the same slot. With 5 as the newest age and slots aged 3, 4 and 5,
// reusing the 4 first lifts the 3 to 4, then lowers the others to 3 and 4, and the reused slot
// becomes 5.
void SetSlot(int i, int16_t id1, int16_t id2) {
    for (SChipTextureSlot& s : g_ChipTextureSlot)
        if (s.nAge > 0) --s.nAge;
    g_ChipTextureSlot[i] = {CHIP_SLOT_NEWEST, id1, id2};
}

int OldestSlot() {
    int best = -1;
    for (int i = 0; i < CHIP_TEXTURE_SLOTS; ++i) {
        int age = g_ChipTextureSlot[i].nAge;
        // The strict comparison gives ties to the lowest index, so after a reset the slots fill in
        // order from 0. Ages at the limit or above are passed over.
        if (age < CHIP_AGE_LIMIT && (best < 0 || age < g_ChipTextureSlot[best].nAge)) best = i;
    }
    return best < 0 ? 0 : best;
}

// Creates the staging surface on first use. The global is set only once the surface is cleared, so
// a failed attempt leaves it null and the next build tries again.
bool MakeStagingSurface() {
    if (g_pChipStaging) return true;
    IDirect3DDevice8* dev = g_pD3DDevice;
    if (!dev) return false;
    IDirect3DSurface8* s = nullptr;
    if (FAILED(dev->CreateImageSurface(CHIP_SHEET_SIZE, CHIP_SHEET_SIZE, D3DFMT_A4R4G4B4, &s)) ||
        !s)
        return false;
    D3DLOCKED_RECT lr;
    if (FAILED(s->LockRect(&lr, nullptr, 0))) {
        s->Release();
        return false;
    }
    // Cleared row by row because the pitch may be wider than the pixels of a row.
    for (int y = 0; y < CHIP_SHEET_SIZE; ++y)
        std::memset((BYTE*)lr.pBits + (size_t)y * lr.Pitch, 0, CHIP_SHEET_SIZE * 2);
    s->UnlockRect();
    // Has to agree with the zeroed pixels: BuildChipTexture skips clearing a cell that is marked
    // empty here.
    std::fill(std::begin(g_awStagingCell), std::end(g_awStagingCell), CHIP_CELL_EMPTY);
    g_pChipStaging = s;
    return true;
}

inline int Nibble(uint32_t v, int shift) {
    return (int)((v >> shift) & 15);
}
} // namespace

void ResetChipTextureSlots() {
    for (SChipTextureSlot& s : g_ChipTextureSlot)
        s = {0, -1, -1};
}

int FindChipTextureSlot(int16_t id1, int16_t id2) {
    for (int i = 0; i < CHIP_TEXTURE_SLOTS; ++i)
        if (g_ChipTextureSlot[i].nId1 == id1 && g_ChipTextureSlot[i].nId2 == id2) return i;
    return -1;
}

int GetChipTextureSlot(int16_t id1, int16_t id2, const uint16_t* tiles, const uint16_t* grid,
                       DWORD tileCount) {
    int slot = FindChipTextureSlot(id1, id2);
    if (slot >= 0) {
        // A hit only renews the age. The tiles and grid are not looked at, so changed tile data
        // under the same ids needs ResetChipTextureSlots first.
        FreeSlot(slot);
        SetSlot(slot, id1, id2);
        return slot;
    }
    ++g_nChipTextureMissCount;
    slot = OldestSlot();
    FreeSlot(slot);
    // The slot was freed before building, so after a failure no lookup can find its old ids with a
    // partly replaced texture. With null tiles the slot is claimed and its texture left as it was.
    if (tiles && !BuildChipTexture(tiles, grid, slot, tileCount)) return -1;
    SetSlot(slot, id1, id2);
    return slot;
}

bool BuildChipTexture(const uint16_t* tiles, const uint16_t* grid, int slot, DWORD tileCount) {
    if (!tiles || !grid || slot < 0 || slot >= CHIP_TEXTURE_SLOTS) return false;
    IDirect3DTexture8* tex = g_pWorkTexture[CHIP_TEXTURE_FIRST + slot];
    if (!tex || !MakeStagingSurface()) return false;
    D3DLOCKED_RECT lr;
    if (FAILED(g_pChipStaging->LockRect(&lr, nullptr, 0))) return false;
    for (int c = 0; c < CHIP_SHEET_CELLS; ++c) {
        // Cells run left to right, 16 to a row: cell 18 is row 1, column 2. The factor 2 is the
        // bytes per pixel.
        BYTE* cell = (BYTE*)lr.pBits + (size_t)(c / 16) * CHIP_TILE_SIZE * lr.Pitch +
                     (size_t)(c % 16) * CHIP_TILE_SIZE * 2;
        WORD e = grid[c];
        // An index past the end of the tile array is drawn as an empty cell instead of being read.
        if (e == CHIP_CELL_EMPTY || e >= tileCount) {
            if (g_awStagingCell[c] != CHIP_CELL_EMPTY)
                for (int y = 0; y < CHIP_TILE_SIZE; ++y)
                    std::memset(cell + (size_t)y * lr.Pitch, 0, CHIP_TILE_SIZE * 2);
            g_awStagingCell[c] = CHIP_CELL_EMPTY;
            continue;
        }
        // Copied even if the cell already shows this index, because an index has meaning only
        // within the tile array of its own call.
        const uint16_t* tile = tiles + (size_t)e * CHIP_TILE_WORDS;
        for (int y = 0; y < CHIP_TILE_SIZE; ++y)
            std::memcpy(cell + (size_t)y * lr.Pitch, tile + y * CHIP_TILE_SIZE, CHIP_TILE_SIZE * 2);
        g_awStagingCell[c] = e;
    }
    g_pChipStaging->UnlockRect();
    IDirect3DSurface8* level = nullptr;
    if (FAILED(tex->GetSurfaceLevel(0, &level)) || !level) return false;
    // CopyRects does not convert formats, so the work texture must be A4R4G4B4 like the staging
    // surface. Null rectangles copy the whole surface.
    HRESULT hr = g_pD3DDevice->CopyRects(g_pChipStaging, nullptr, 0, level, nullptr);
    // GetSurfaceLevel added a reference, which must be given back whether or not the copy
    // succeeded.
    level->Release();
    return SUCCEEDED(hr);
}

void ReleaseChipStagingSurface() {
    if (g_pChipStaging) g_pChipStaging->Release();
    g_pChipStaging = nullptr;
}

// Forgets the cached sheets, so the next request for any of them builds it again. The work
// textures themselves are not released here.
void ReleaseChipTextures() {
    ReleaseChipStagingSurface();
    ResetChipTextureSlots();
    std::fill(std::begin(g_awStagingCell), std::end(g_awStagingCell), CHIP_CELL_EMPTY);
    g_nChipTextureMissCount = 0;
}

// ---- pixel routines

int GetFormatBits(D3DFORMAT format) {
    switch (format) {
    case D3DFMT_R8G8B8:
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        return 32;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
        return 16;
    default:
        // Zero means unsupported; callers test for it before touching pixels.
        return 0;
    }
}

int GetFormatBytes(D3DFORMAT format) {
    return GetFormatBits(format) / 8;
}

// Compares at the precision of the format, ignoring alpha. In a 5-bit channel 0xF8 to 0xFF all
// become 31, so several 24-bit colours match one pixel.
bool PixelMatchesColor(D3DFORMAT format, uint32_t pixel, uint32_t rgb) {
    uint32_t r = (rgb >> 16) & 255, g = (rgb >> 8) & 255, b = rgb & 255;
    switch (format) {
    case D3DFMT_R8G8B8:
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        return ((pixel >> 16) & 255) == r && ((pixel >> 8) & 255) == g && (pixel & 255) == b;
    case D3DFMT_R5G6B5:
        return ((pixel >> 11) & 31) == r >> 3 && ((pixel >> 5) & 63) == g >> 2 &&
               (pixel & 31) == b >> 3;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
        return ((pixel >> 10) & 31) == r >> 3 && ((pixel >> 5) & 31) == g >> 3 &&
               (pixel & 31) == b >> 3;
    default:
        return false;
    }
}

// Copies 16-bit pixels without conversion, clipped to the texture but not to the source, so the
// rectangle must lie inside the image. The pitch counts pixels, not bytes. A copy clipped away
// entirely still returns true.
bool CopyImageToTexture(const uint16_t* image, const RECT* src, int pitch,
                        IDirect3DTexture8* texture, const POINT* dst) {
    if (!image || !src || !texture) return false;
    D3DSURFACE_DESC desc;
    if (FAILED(texture->GetLevelDesc(0, &desc)) || GetFormatBytes(desc.Format) != 2) return false;
    int sx = src->left, sy = src->top;
    int w = src->right - src->left, h = src->bottom - src->top;
    int dx = dst ? dst->x : 0, dy = dst ? dst->y : 0;
    // A negative target skips that much of the source: at x -3 a 10-pixel row starts 3 pixels
    // further in and is 7 wide.
    if (dx < 0) sx -= dx, w += dx, dx = 0;
    if (dy < 0) sy -= dy, h += dy, dy = 0;
    w = std::min(w, (int)desc.Width - dx);
    h = std::min(h, (int)desc.Height - dy);
    D3DLOCKED_RECT lr;
    if (FAILED(texture->LockRect(0, &lr, nullptr, 0))) return false;
    for (int y = 0; y < h && w > 0; ++y)
        std::memcpy((BYTE*)lr.pBits + (size_t)(dy + y) * lr.Pitch + (size_t)dx * 2,
                    image + (ptrdiff_t)(sy + y) * pitch + sx, (size_t)w * 2);
    texture->UnlockRect(0);
    return true;
}

// No clipping and no null checks: both rectangles must fit their buffers, which must not overlap.
// Pitches count pixels.
bool CopyImageRect16(const uint16_t* image, const RECT* src, int srcPitch, uint16_t* buffer,
                     const POINT* dst, int dstPitch) {
    int w = src->right - src->left, h = src->bottom - src->top;
    for (int y = 0; y < h && w > 0; ++y)
        std::memcpy(buffer + (ptrdiff_t)(dst->y + y) * dstPitch + dst->x,
                    image + (ptrdiff_t)(src->top + y) * srcPitch + src->left, (size_t)w * 2);
    return true;
}

// Moves each channel of p towards t by t's alpha, then does the same for alpha itself. Halving
// darkens t's colour but not its alpha: an opaque 0xFF84 gives 0xF742.
uint16_t BlendTexel4444(uint16_t p, uint16_t t, bool halve) {
    const int d = halve ? 2 : 1;
    const float a = (float)Nibble(t, 12) / 15.0f;
    int ch[4];
    for (int k = 0; k < 3; ++k) {
        const int tc = Nibble(t, k * 4) / d, pc = Nibble(p, k * 4);
        // The cast drops the fraction towards zero, so the result stays on p's side: from 10
        // towards 5 at alpha 8 the change is -2.67, cut to -2, giving 8.
        ch[k] = pc + (int)((float)(tc - pc) * a);
    }
    const int pa = Nibble(p, 12);
    ch[3] = pa + (int)((float)(Nibble(t, 12) - pa) * a);
    return (uint16_t)(ch[3] << 12 | ch[2] << 8 | ch[1] << 4 | ch[0]);
}

bool BlendTextureToImage(IDirect3DTexture8* texture, const RECT* src, uint16_t* image,
                         int imagePitch, const POINT* dst, bool halve) {
    if (!texture || !src || !image || !dst) return false;
    D3DSURFACE_DESC desc;
    if (FAILED(texture->GetLevelDesc(0, &desc)) || GetFormatBytes(desc.Format) != 2) return false;
    // Only the texture side is clipped; the caller must make sure that the target area lies inside
    // the image.
    int left = std::max<int>(src->left, 0), top = std::max<int>(src->top, 0);
    int right = std::min<int>(src->right, desc.Width),
        bottom = std::min<int>(src->bottom, desc.Height);
    D3DLOCKED_RECT lr;
    if (FAILED(texture->LockRect(0, &lr, nullptr, D3DLOCK_READONLY))) return false;
    for (int y = top; y < bottom; ++y) {
        const uint16_t* row = (const uint16_t*)((const BYTE*)lr.pBits + (size_t)y * lr.Pitch);
        // dst belongs to the unclipped corner of src, so clipping does not shift the picture: with
        // src left -4 and dst x 10, texel 0 lands in column 14.
        uint16_t* out =
            image + (ptrdiff_t)(dst->y + y - src->top) * imagePitch + dst->x - src->left;
        for (int x = left; x < right; ++x)
            out[x] = BlendTexel4444(out[x], row[x], halve);
    }
    texture->UnlockRect(0);
    return true;
}

// Scales by picking the nearest source pixel at or before each position, without filtering or
// clipping. srcPitch counts 16-bit words for every format, so a 32-bit image needs twice its width
// in pixels.
void StretchBlitTo4444(uint16_t* dst, int x, int y, int width, int height, int dstPitch,
                       const void* src, int srcX, int srcY, int srcWidth, int srcHeight,
                       int srcPitch, D3DFORMAT srcFormat) {
    if (!dst || !src || width <= 0 || height <= 0) return;
    int bits = GetFormatBits(srcFormat);
    if (!bits) return;
    // Steps are 16.16 fixed point, in 64 bits so that large sizes do not overflow. Scaling 64
    // pixels to 256 gives a step of 16384, and column 5 reads source pixel 1.
    const int64_t xStep = (int64_t)srcWidth * 65536 / width;
    const int64_t yStep = (int64_t)srcHeight * 65536 / height;
    const uint16_t* base = (const uint16_t*)src;
    for (int i = 0; i < height; ++i) {
        const uint16_t* row = base + (ptrdiff_t)(srcY + (int)((i * yStep) >> 16)) * srcPitch;
        uint16_t* out = dst + (ptrdiff_t)(y + i) * dstPitch + x;
        for (int j = 0; j < width; ++j) {
            int sx = srcX + (int)((j * xStep) >> 16);
            uint16_t v;
            if (bits == 32) {
                uint32_t p;
                std::memcpy(&p, row + (ptrdiff_t)sx * 2, 4);
                // Keeps the top four bits of each channel and forces full alpha: 0x00C08040
                // becomes 0xFC84.
                v = (uint16_t)(0xF000 | ((p >> 20) & 15) << 8 | ((p >> 12) & 15) << 4 |
                               ((p >> 4) & 15));
            } else {
                uint32_t p = row[sx];
                switch (srcFormat) {
                case D3DFMT_R5G6B5:
                    v = (uint16_t)(0xF000 | (p >> 12) << 8 | ((p >> 7) & 15) << 4 |
                                   ((p >> 1) & 15));
                    break;
                case D3DFMT_A4R4G4B4:
                    // The one format whose alpha survives; the others come out opaque.
                    v = (uint16_t)p;
                    break;
                default: // X1R5G5B5, A1R5G5B5
                    v = (uint16_t)(0xF000 | ((p >> 11) & 15) << 8 | ((p >> 6) & 15) << 4 |
                                   ((p >> 1) & 15));
                    break;
                }
            }
            out[j] = v;
        }
    }
}

// Returns false only when the formats differ, which tells the caller that a conversion is needed.
// Null arguments or an unsupported format return true with nothing copied. Pitches count pixels.
bool CopyImageSameFormat(const void* src, const RECT* rect, int srcPitch, D3DFORMAT srcFormat,
                         void* dst, const POINT* point, int dstPitch, D3DFORMAT dstFormat) {
    if (srcFormat != dstFormat) return false;
    int bytes = GetFormatBytes(srcFormat);
    if (!bytes || !src || !dst || !rect || !point) return true;
    int w = rect->right - rect->left, h = rect->bottom - rect->top;
    for (int y = 0; y < h && w > 0; ++y)
        std::memcpy((BYTE*)dst + ((ptrdiff_t)(point->y + y) * dstPitch + point->x) * bytes,
                    (const BYTE*)src + ((ptrdiff_t)(rect->top + y) * srcPitch + rect->left) * bytes,
                    (size_t)w * bytes);
    return true;
}

void GreyScaleSurface(IDirect3DSurface8* surface) {
    if (!surface) return;
    D3DSURFACE_DESC desc;
    if (FAILED(surface->GetDesc(&desc))) return;
    int bits = GetFormatBits(desc.Format);
    // A4R4G4B4 surfaces are left as they are.
    if (!bits || desc.Format == D3DFMT_A4R4G4B4) return;
    D3DLOCKED_RECT lr;
    if (FAILED(surface->LockRect(&lr, nullptr, 0))) return;
    for (UINT y = 0; y < desc.Height; ++y) {
        BYTE* row = (BYTE*)lr.pBits + (size_t)y * lr.Pitch;
        for (UINT x = 0; x < desc.Width; ++x) {
            if (bits == 32) {
                uint32_t p;
                std::memcpy(&p, row + x * 4, 4);
                // A plain average of the three channels; the sum is at most 765, so the result
                // fits in a byte.
                uint32_t g = (((p >> 16) & 255) + ((p >> 8) & 255) + (p & 255)) / 3;
                p = (p & 0xFF000000u) | g << 16 | g << 8 | g;
                std::memcpy(row + x * 4, &p, 4);
                continue;
            }
            uint16_t p;
            std::memcpy(&p, row + x * 2, 2);
            if (desc.Format == D3DFMT_R5G6B5) {
                // Green loses its lowest bit so that the three channels weigh the same, and is
                // doubled back to 6 bits below. Pure green 0x07E0 averages to 10 and becomes
                // 0x528A.
                uint32_t g = ((p >> 11) + ((p >> 6) & 31) + (p & 31)) / 3;
                p = (uint16_t)(g << 11 | (2 * g) << 5 | g);
            } else {
                uint32_t g = (((p >> 10) & 31) + ((p >> 5) & 31) + (p & 31)) / 3;
                // The top bit is kept, since it is the alpha in A1R5G5B5.
                p = (uint16_t)((p & 0x8000) | g << 10 | g << 5 | g);
            }
            std::memcpy(row + x * 2, &p, 2);
        }
    }
    surface->UnlockRect();
}
