// The colour map of a field map: a grid of one-unit cells, each with two colours, that tints the
// characters standing in it.
//
// File (".clm" loose, "._LM" in archive 0x2C), little-endian, no header: int32 nx, ny, nz; float
// min[3], max[3]; 4 floats not used; uint32 first colour[n]; uint32 second colour[n], with
// n = nx * ny * nz and cell (i, j, k) at i + nx * (j + ny * k).
#pragma once
#include "platform/wintypes.h"
#include <cstddef>
#include <cstdint>

constexpr DWORD FIELD_FLAG_COLORMAP = 0x20;
// Bit FIELD_FLAG_COLORMAP: set while the current map has a colour map.
extern DWORD g_dwFieldFlags;

constexpr int COLORMAP_ARCHIVE = 0x2C;
constexpr DWORD COLORMAP_HEADER_BYTES = 52;
constexpr DWORD COLORMAP_LOAD_MAX = 0x1400000; // a loose file is read into the chip work area

struct SColorMapHeader {
    int32_t nx, ny, nz;
    float min[3];
    float max[3];
    float unused[4];
};
static_assert(sizeof(SColorMapHeader) == COLORMAP_HEADER_BYTES);

class CColorMap {
  public:
    uint32_t* m_pFirst = nullptr;
    uint32_t* m_pSecond = nullptr;
    int32_t m_nCount = 0;
    float m_Min[3] = {};
    float m_Max[3] = {};
    float m_Unused[4] = {};
    int32_t m_nX = 0, m_nY = 0, m_nZ = 0;

    CColorMap() = default;
    ~CColorMap() { Release(); }
    CColorMap(const CColorMap&) = delete;
    CColorMap& operator=(const CColorMap&) = delete;

    void Release();
    bool IsEmpty() const { return m_pFirst == nullptr; }
    // Parses a whole file image; false (and an empty map) when it does not hold a colour map.
    bool Parse(const BYTE* data, size_t size);
    // Loose file: the name's extension becomes ".clm". False when it is missing or refused.
    bool LoadColorMap(const char* mapFileName);
    // Archive member: the name without folder and extension + "._LM".
    bool LoadColMapLB(const char* mapFileName);
    // The two colours at a point (first with alpha 0xFF, second with top byte 0); both outputs
    // are left as they are outside the grid or in an empty map. Changes nothing in the map.
    void GetColorMap(float x, float y, float z, uint32_t* first, uint32_t* second) const;
};

// The loose colour-map path of a map file name: the name with its extension (from the first '.'
// of the file-name part) replaced by ext. False when it does not fit.
bool ReplaceMapExtension(char* out, size_t outSize, const char* mapFileName, const char* ext);
// The file-name part without folder and extension + ext ("._LM"). False when it does not fit.
bool MapMemberName(char* out, size_t outSize, const char* mapFileName, const char* ext);
