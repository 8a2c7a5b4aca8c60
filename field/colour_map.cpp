/*
 * Turns the image of a colour grid into two arrays of packed colours and answers point queries
 * with an average of the cells around the point. Both loaders build a name, read the data into the
 * shared chip work area, overwriting what was there, and pass it to Parse, which copies the cells
 * out. Success sets FIELD_FLAG_COLORMAP; refused data clears it. Queries read the arrays and write
 * through the output pointers.
 */
#include "field/colour_map.h"
#include "core/archive.h"
#include "core/debug_log.h"
#include "core/work_area.h"
#include <cmath>
#include <cstdio>
#include <cstring>

DWORD g_dwFieldFlags = 0;

namespace {

// The result points into the argument, so it lives no longer than the path does. Both kinds of
// slash count, and a path ending in one gives an empty name.
const char* FileNamePart(const char* path) {
    const char* base = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/') base = p + 1;
    return base;
}

// Largest float below 2^31: a grid coordinate beyond it is outside every grid.
constexpr float GRID_COORD_MAX = 2147483520.0f;

} // namespace

bool ReplaceMapExtension(char* out, size_t outSize, const char* mapFileName, const char* ext) {
    if (!out || !outSize) return false;
    out[0] = '\0';
    if (!mapFileName || !ext) return false;
    const char* base = FileNamePart(mapFileName);
    // Searching from the file-name part keeps a dot in a folder name from cutting the path:
    // "a.b/c.d.e" keeps "a.b/c".
    const char* dot = std::strchr(base, '.');
    size_t keep = dot ? static_cast<size_t>(dot - mapFileName) : std::strlen(mapFileName);
    int n = std::snprintf(out, outSize, "%.*s%s", static_cast<int>(keep), mapFileName, ext);
    // snprintf returns the length it needed, so a result of outSize or more means the name was
    // cut. The buffer is emptied rather than left with a partial name.
    if (n < 0 || static_cast<size_t>(n) >= outSize) {
        out[0] = '\0';
        return false;
    }
    return true;
}

bool MapMemberName(char* out, size_t outSize, const char* mapFileName, const char* ext) {
    if (!out || !outSize) return false;
    out[0] = '\0';
    if (!mapFileName || !ext) return false;
    const char* base = FileNamePart(mapFileName);
    const char* dot = std::strchr(base, '.');
    // Counted from the file-name part, so the folder is dropped: "map/a.x" with "._LM" gives
    // "a._LM".
    size_t keep = dot ? static_cast<size_t>(dot - base) : std::strlen(base);
    int n = std::snprintf(out, outSize, "%.*s%s", static_cast<int>(keep), base, ext);
    if (n < 0 || static_cast<size_t>(n) >= outSize) {
        out[0] = '\0';
        return false;
    }
    return true;
}

void CColorMap::Release() {
    delete[] m_pFirst;
    delete[] m_pSecond;
    m_pFirst = nullptr;
    m_pSecond = nullptr;
}

bool CColorMap::Parse(const BYTE* data, size_t size) {
    // Releasing before the checks means that refused data leaves an empty map, not the previous
    // one.
    Release();
    m_nCount = 0;
    if (!data || size < COLORMAP_HEADER_BYTES) return false;
    SColorMapHeader h;
    std::memcpy(&h, data, sizeof h);
    if (h.nx < 0 || h.ny < 0 || h.nz < 0) return false;
    // Each factor is below 2^31, so the product of three fits only after a check.
    uint64_t cells = static_cast<uint64_t>(h.nx) * static_cast<uint64_t>(h.ny);
    if (cells > 0x7FFFFFFFu) return false;
    cells *= static_cast<uint64_t>(h.nz);
    // A cell takes 8 bytes, 4 in each array. A 2 x 2 x 2 grid has 8 cells and needs 52 + 64 = 116
    // bytes; extra bytes at the end are accepted.
    if (cells > 0x7FFFFFFFu || cells > (size - COLORMAP_HEADER_BYTES) / 8) return false;
    m_nX = h.nx, m_nY = h.ny, m_nZ = h.nz;
    std::memcpy(m_Min, h.min, sizeof m_Min);
    std::memcpy(m_Max, h.max, sizeof m_Max);
    std::memcpy(m_Unused, h.unused, sizeof m_Unused);
    m_nCount = static_cast<int32_t>(cells);
    if (m_nCount == 0) return true; // a grid without cells: no colours anywhere
    m_pFirst = new uint32_t[m_nCount];
    m_pSecond = new uint32_t[m_nCount];
    const BYTE* p = data + COLORMAP_HEADER_BYTES;
    std::memcpy(m_pFirst, p, 4 * cells);
    // The second array starts after the whole first one, at byte 52 + 32 = 84 for 8 cells.
    std::memcpy(m_pSecond, p + 4 * cells, 4 * cells);
    return true;
}

bool CColorMap::LoadColorMap(const char* mapFileName) {
    Release();
    char path[MAX_PATH];
    if (!ReplaceMapExtension(path, sizeof path, mapFileName, ".clm")) return false;
    // A missing file returns before the flag is touched; a file that is there but cannot be read
    // or parsed clears it.
    if (GetFileModifiedTime(path) == -1) return false;
    int n = g_pChipWork ? LoadFile(g_pChipWork, path, COLORMAP_LOAD_MAX) : -1;
    if (n <= 0 || !Parse(g_pChipWork, static_cast<size_t>(n))) {
        DebugLogPrintf("LoadColorMap [%s] : failed\n", path);
        Release();
        g_dwFieldFlags &= ~FIELD_FLAG_COLORMAP;
        return false;
    }
    DebugLogPrintf("LoadColorMap [%s] : success\n", path);
    g_dwFieldFlags |= FIELD_FLAG_COLORMAP;
    return true;
}

bool CColorMap::LoadColMapLB(const char* mapFileName) {
    Release();
    char name[MAX_PATH];
    if (!MapMemberName(name, sizeof name, mapFileName, "._LM")) return false;
    DWORD n = g_pChipWork ? LoadDataNameBZ(g_pChipWork, COLORMAP_ARCHIVE, name, CHIP_WORK_SIZE) : 0;
    if (n == 0) {
        DebugLogPrintf("LoadColMapLB [%s] : Failed!.\n", name);
        return false;
    }
    if (!Parse(g_pChipWork, n)) {
        DebugLogPrintf("LoadColMapLB [%s] : not a colour map, refused\n", name);
        g_dwFieldFlags &= ~FIELD_FLAG_COLORMAP;
        return false;
    }
    DebugLogPrintf("LoadColMapLB [%s] : success\n", name);
    g_dwFieldFlags |= FIELD_FLAG_COLORMAP;
    return true;
}

void CColorMap::GetColorMap(float x, float y, float z, uint32_t* first, uint32_t* second) const {
    if (!m_pFirst) return;
    // The comparisons are strict, so a point exactly on a face of the box counts as outside. The
    // negated form also turns away NaN.
    if (!(m_Min[0] < x && x < m_Max[0] && m_Min[1] < y && y < m_Max[1] && m_Min[2] < z &&
          z < m_Max[2]))
        return;
    // Adding 0.5 before the cut to an integer picks the nearest grid point: with a minimum of 0, x
    // = 2.6 gives 3.1 and so cell 3.
    float fi = x + 0.5f - m_Min[0], fj = y + 0.5f - m_Min[1], fk = z + 0.5f - m_Min[2];
    float ex = m_Max[0] - m_Min[0], ey = m_Max[1] - m_Min[1], ez = m_Max[2] - m_Min[2];
    if (!(fi < GRID_COORD_MAX && fj < GRID_COORD_MAX && fk < GRID_COORD_MAX &&
          ex < GRID_COORD_MAX && ey < GRID_COORD_MAX && ez < GRID_COORD_MAX))
        return;
    int64_t i = static_cast<int32_t>(fi), j = static_cast<int32_t>(fj),
            k = static_cast<int32_t>(fk);
    if (i + int64_t{m_nX} * (j + int64_t{m_nY} * k) >= m_nCount) return;
    // The neighbourhood walks the grid the bounds describe, which may differ from the stored
    // dimensions; every cell index is checked against the arrays.
    int64_t nx = static_cast<int32_t>(ex) + int64_t{1}, ny = static_cast<int32_t>(ey) + int64_t{1},
            nz = static_cast<int32_t>(ez) + int64_t{1};
    int sum1[3] = {}, sum2[3] = {};
    int m = 0;
    for (int dk = -1; dk <= 1; ++dk)
        for (int dj = -1; dj <= 1; ++dj)
            for (int di = -1; di <= 1; ++di) {
                int64_t ci = i + di, cj = j + dj, ck = k + dk;
                // Neighbours beyond the box are left out of the average instead of being clamped.
                // In a corner of a grid at least two cells wide each way, 8 of the 27 remain.
                if (ci < 0 || ci >= nx || cj < 0 || cj >= ny || ck < 0 || ck >= nz) continue;
                int64_t row = cj + ny * ck; // below 2^63: each factor is below 2^31 + 1
                // The row is tested first, so that nx * row stays within 64 bits.
                if (row >= m_nCount || ci + nx * row >= m_nCount) continue;
                int64_t idx = ci + nx * row;
                uint32_t a = m_pFirst[idx], b = m_pSecond[idx];
                for (int c = 0; c < 3; ++c) {
                    sum1[c] += (a >> (8 * c)) & 0xFF;
                    sum2[c] += (b >> (8 * c)) & 0xFF;
                }
                ++m;
            }
    uint32_t out1 = 0xFF000000u, out2 = 0;
    for (int c = 0; c < 3; ++c) {
        // With no usable neighbour the defaults are white and black, which the blends below leave
        // unchanged.
        float a = m ? static_cast<float>(sum1[c]) / static_cast<float>(m) : 255.0f;
        float b = m ? static_cast<float>(sum2[c]) / static_cast<float>(m) : 0.0f;
        // The first colour moves a fifth of the way to white and the second halfway to black:
        // averages of 100 become 131 and 50.
        int v1 = static_cast<int>(a + (255.0f - a) * 0.2f);
        int v2 = static_cast<int>(b + (0.0f - b) * 0.5f);
        if (v1 < 0 || v1 > 255) v1 = 255;
        if (v2 < 0 || v2 > 255) v2 = 255;
        out1 |= static_cast<uint32_t>(v1) << (8 * c);
        out2 |= static_cast<uint32_t>(v2) << (8 * c);
    }
    *first = out1;
    *second = out2;
}
