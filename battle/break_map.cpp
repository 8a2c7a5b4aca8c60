/*
 * Draws a floor whose tiles can be knocked out during a battle and keeps movement and targeting in
 * step with it. The map hit grid in g_Battle is the one record of what is broken:
 * BattleBreakMap_Break marks cells there, then BattleBreakMap_Reset derives the index buffer and
 * BattleBreakMap_ListCells the cell list from it. BattleBreakMap_Init builds the buffers for the
 * two map names it knows and leaves the floor inactive for others. Around a device reset,
 * BattleBreakMap_ReleaseDevice drops the resources but keeps the map name and active flag, from
 * which BattleBreakMap_Rebuild starts again.
 */
#include "battle/break_map.h"

#include "battle/hit_delay.h"
#include "battle/battle.h"
#include "battle/route_search.h"
#include "core/common.h"
#include "core/debug_log.h"
#include "core/globals.h"
#include "render/device_mngr.h"
#include "render/render_mode.h"
#include "render/state_cache.h"
#include "render/texture_cache.h"
#include "render/effect_shapes.h"
#include "render/vec_math.h"
#include "field/scene_color.h"
#include "render/screenshot.h"
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// Static storage starts zeroed, so the first BattleBreakMap_Init finds null pointers and its
// ReleaseBuffers call has nothing to release.
SBreakMap g_BreakMap;

namespace {

// KT4_TRACE_BREAK_MAP: each frame after a break, where the last break's cells and the open
// floor around them are on the screen (640 x 480), for runs that read the holes back from a
// frame.
const bool s_bTrace = std::getenv("KT4_TRACE_BREAK_MAP") != nullptr;
SBtCellList s_LastBreak; // the cells of the last break (for the trace)
// Target cell of the last break, x then z; written together with s_LastBreak.
int s_anLastPoint[2];

// Stem of the file name: it becomes tx0104._DS in the archive and tx0104.png in the data
// directory.
constexpr char kTexture[] = "tx0104";
constexpr int kTextureArchive = 51;                                   // the effect textures
constexpr DWORD kRenderMode = RENDER_MODE_ADD | RENDER_MODE_NOZWRITE; // 0x404
constexpr D3DRENDERSTATETYPE kSoftwareVertexState = static_cast<D3DRENDERSTATETYPE>(153);

// Case does not matter, and a null name counts as an ordinary map.
bool IsBreakMapName(const char* name) {
    return name && (strcasecmp(name, "BC5306") == 0 || strcasecmp(name, "BC5307") == 0);
}

// The pointer is cleared first, so the test at the end speaks of this load and not of an earlier
// one. A failed load is logged and nothing more: the floor stays active and BattleBreakMap_Draw
// passes on whatever pointer is there.
void LoadFloorTexture() {
    char path[GAME_PATH_SIZE + 64];
    g_BreakMap.pTexture = nullptr;
    if (g_bUseLib) {
        std::snprintf(path, sizeof path, "%s._DS", kTexture);
        g_TextureMngr.LoadTextureArchive(1, path, &g_BreakMap.pTexture, kTextureArchive, 0);
    } else {
        std::snprintf(path, sizeof path, "%seffect1\\texture\\%s.png", g_szDataDir, kTexture);
        g_TextureMngr.LoadTextureFile(1, path, &g_BreakMap.pTexture, D3DFMT_UNKNOWN);
    }
    if (!g_BreakMap.pTexture)
        DebugLogPrintf("BattleBreakMap: texture %s cannot be loaded\n", kTexture);
}

// Makes both buffers or leaves both pointers null. It overwrites the pointers, so the caller has
// to release older buffers first, as BattleBreakMap_Init does.
bool CreateBuffers() {
    IDirect3DDevice8* dev = g_pD3DDevice;
    if (!dev) return false;
    const bool def = BreakMapUsesDefaultPool();
    // Direct3D does not accept dynamic usage in the managed pool, so usage and pool are chosen as
    // a pair.
    const DWORD usage = def ? D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY : 0;
    const D3DPOOL pool = def ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED;
    if (FAILED(dev->CreateVertexBuffer(BREAK_MAP_VB_BYTES, usage, 0, pool, &g_BreakMap.pVB)) ||
        FAILED(dev->CreateIndexBuffer(BREAK_MAP_IB_BYTES, usage, D3DFMT_INDEX16, pool,
                                      &g_BreakMap.pIB))) {
        // Reached with a vertex buffer when the index buffer is the one that failed; without this
        // release the vertex buffer would leak.
        if (g_BreakMap.pVB) g_BreakMap.pVB->Release();
        g_BreakMap.pVB = nullptr;
        g_BreakMap.pIB = nullptr;
        DebugLogPrintf("BattleBreakMap_Init: CreateVertexBuffer() is Failed.\n");
        return false;
    }
    return true;
}

// " (x z)->(sx sy)" of a cell's centre on the screen; nothing when it is behind the eye.
int ScreenPoint(char* out, size_t size, int x, int z) {
    D3DXVECTOR3 w(static_cast<float>(x), 0.0f, static_cast<float>(z)), s;
    ProjectToScreen(&w, &s, nullptr);
    // A point whose depth lies outside 0 to 1, or whose projection is not finite, has no usable
    // place on the screen and adds no text.
    if (!std::isfinite(s.x) || !std::isfinite(s.y) || s.z < 0.0f || s.z > 1.0f || !size) return 0;
    // Scales real pixels to the 640 x 480 frame of the trace: on a screen 1280 wide, x 900 becomes
    // 450. A width or height of zero counts as 640 or 480, which avoids a division by zero.
    const float kx = 640.0f / static_cast<float>(g_nScreenWidth ? g_nScreenWidth : 640);
    const float ky = 480.0f / static_cast<float>(g_nScreenHeight ? g_nScreenHeight : 480);
    const int n = std::snprintf(out, size, " (%d %d)->(%d %d)", x, z, static_cast<int>(s.x * kx),
                                static_cast<int>(s.y * ky));
    // snprintf returns the length it wanted to write. A text that was cut short therefore counts
    // as 0, and the next write starts over the cut part.
    return n < 0 || static_cast<size_t>(n) >= size ? 0 : n;
}

void TraceDraw() {
    if (!s_bTrace || s_LastBreak.nCount <= 0) return;
    char text[BATTLE_GRID_CELLS * 24 + 64];
    int at = std::snprintf(text, sizeof text, "BattleBreakMap: drawn; broken");
    for (int i = 0; i < s_LastBreak.nCount; ++i)
        at += ScreenPoint(text + at, sizeof text - at, s_LastBreak.anCell[i][0],
                          s_LastBreak.anCell[i][1]);
    // (a point that does not fit writes nothing, so at stays inside text)
    const int floor = std::snprintf(text + at, sizeof text - at, "; floor");
    if (floor < 0 || static_cast<size_t>(at + floor) >= sizeof text) return;
    at += floor;
    // The unbroken floor two and three cells from the break's point in the four directions.
    static const int kAround[8][2] = {{2, 0}, {-2, 0}, {0, 2}, {0, -2},
                                      {3, 0}, {-3, 0}, {0, 3}, {0, -3}};
    for (const auto& d : kAround) {
        const int x = s_anLastPoint[0] + d[0], z = s_anLastPoint[1] + d[1];
        // The same test as in BattleBreakMap_Reset, after the board check that keeps the grid
        // index in range, so each point listed belongs to a tile that is drawn.
        if (!IsOnBoard(x, z) || g_Battle.m_MapHit.abyCell[z * BATTLE_GRID + x] ||
            (x == BREAK_MAP_HOLE_X && z == BREAK_MAP_HOLE_Z))
            continue;
        at += ScreenPoint(text + at, sizeof text - at, x, z);
    }
    std::snprintf(text + at, sizeof text - at, "\n");
    DebugLogWrite(text);
}

// Each pointer is tested and then cleared, so a second call does nothing. The zero triangle count
// also stops drawing. The active flag and map name are left alone because BattleBreakMap_Rebuild
// needs them.
void ReleaseBuffers() {
    if (g_BreakMap.pVB) g_BreakMap.pVB->Release();
    if (g_BreakMap.pIB) g_BreakMap.pIB->Release();
    g_BreakMap.pVB = nullptr;
    g_BreakMap.pIB = nullptr;
    if (g_BreakMap.pTexture) g_TextureMngr.ReleaseRef(&g_BreakMap.pTexture);
    g_BreakMap.pTexture = nullptr;
    g_BreakMap.nTriangles = 0;
}

} // namespace

bool BreakMapUsesDefaultPool() {
    // Mode 16: the device's shader usage is software processing (the other draws switch render
    // state 153 for it too).
    return g_D3DDeviceMngr.shaderUsage == D3DUSAGE_SOFTWAREPROCESSING;
}

bool BattleBreakMap_Init(const char* mapName) {
    // Cleared before anything can fail, so a failed buffer creation leaves the floor inactive.
    g_BreakMap.byActive = 0;
    g_BreakMap.szMap[0] = 0;
    if (!IsBreakMapName(mapName)) {
        BattleBreakMap_ListCells();
        return true;
    }
    ReleaseBuffers();
    if (!CreateBuffers()) return false;
    std::snprintf(g_BreakMap.szMap, sizeof g_BreakMap.szMap, "%s", mapName);
    // Has to be set before BattleBreakMap_ListCells runs, which returns an empty list for an
    // inactive floor.
    g_BreakMap.byActive = 1;
    BattleBreakMap_Reset();
    BattleBreakMap_ListCells();
    LoadFloorTexture();
    DebugLogPrintf("BattleBreakMap_Init: Ok.\n");
    return true;
}

// Writes vertices for the whole board, broken or not, and lets the indices decide which tiles
// appear. A tile's vertex numbers thus depend on its cell alone. Without buffers it returns at
// once, which lets BattleBreakMap_Break call it on any map.
void BattleBreakMap_Reset() {
    SBreakMap& m = g_BreakMap;
    if (!m.pVB || !m.pIB) return;
    BYTE* p = nullptr;
    if (FAILED(m.pVB->Lock(0, 0, &p, 0)) || !p) {
        DebugLogPrintf("BattleBreakMap_Reset: g_pVBFloor->Lock() is Failed.\n");
        return;
    }
    SBreakMapVertex* v = reinterpret_cast<SBreakMapVertex*>(p);
    for (int z = 0; z < BATTLE_GRID; ++z)
        for (int x = 0; x < BATTLE_GRID; ++x) {
            // Four vertices per cell, row by row: cell (3, 2) starts at 4 * (2 * 17 + 3) = 148.
            SBreakMapVertex* c = v + 4 * (z * BATTLE_GRID + x);
            const float fx = static_cast<float>(x), fz = static_cast<float>(z);
            // Cells are centred on whole coordinates, so cell (3, 2) spans x 2.5 to 3.5 and z 1.5
            // to 2.5. Each tile shows the same quarter of the texture, 0 to 0.5 both ways.
            c[0] = {fx - 0.5f, 0, fz + 0.5f, 0xFFFFFFFF, 0, 0, 0};
            c[1] = {fx + 0.5f, 0, fz + 0.5f, 0xFFFFFFFF, 0, 0.5f, 0};
            c[2] = {fx - 0.5f, 0, fz - 0.5f, 0xFFFFFFFF, 0, 0, 0.5f};
            c[3] = {fx + 0.5f, 0, fz - 0.5f, 0xFFFFFFFF, 0, 0.5f, 0.5f};
        }
    m.pVB->Unlock();
    m.nVertices = BREAK_MAP_VERTICES;
    if (FAILED(m.pIB->Lock(0, 0, &p, 0)) || !p) {
        DebugLogPrintf("BattleBreakMap_Reset: g_pIBFloor->Lock() is Failed.\n");
        return;
    }
    uint16_t* ix = reinterpret_cast<uint16_t*>(p);
    // Zeroed after the lock has succeeded; a failed lock keeps the old count together with the old
    // indices.
    m.nTriangles = 0;
    for (int z = 0; z < BATTLE_GRID; ++z)
        for (int x = 0; x < BATTLE_GRID; ++x) {
            if (g_Battle.m_MapHit.abyCell[z * BATTLE_GRID + x]) continue;
            if (x == BREAK_MAP_HOLE_X && z == BREAK_MAP_HOLE_Z) continue;
            const uint16_t a = static_cast<uint16_t>(4 * (z * BATTLE_GRID + x));
            // Two triangles with the same winding. For the cell starting at 148 they are 148, 149,
            // 150 and 149, 151, 150.
            const uint16_t six[6] = {a,
                                     static_cast<uint16_t>(a + 1),
                                     static_cast<uint16_t>(a + 2),
                                     static_cast<uint16_t>(a + 1),
                                     static_cast<uint16_t>(a + 3),
                                     static_cast<uint16_t>(a + 2)};
            // Indices are packed without gaps for skipped cells: the write position follows the
            // triangles so far, so the second tile drawn starts at index 6.
            std::memcpy(ix + 3 * m.nTriangles, six, sizeof six);
            m.nTriangles += 2;
        }
    m.pIB->Unlock();
}

// The flag is cleared before the list is rebuilt, which is what empties the list. The zero count
// stops the trace of the last break.
void BattleBreakMap_Release() {
    g_BreakMap.byActive = 0;
    ReleaseBuffers();
    g_BreakMap.szMap[0] = 0;
    s_LastBreak.nCount = 0;
    BattleBreakMap_ListCells();
}

void BattleBreakMap_ReleaseDevice() {
    const BYTE active = g_BreakMap.byActive;
    ReleaseBuffers();
    g_BreakMap.pTexture = nullptr; // the texture table went with the device
    g_BreakMap.byActive = active;
}

bool BattleBreakMap_Rebuild() {
    // Nothing to rebuild counts as success.
    if (!g_BreakMap.byActive || !g_BreakMap.szMap[0]) return true;
    // BattleBreakMap_Init clears szMap before it looks at its argument, so handing it szMap itself
    // would pass an empty name. The copy prevents that.
    char name[sizeof g_BreakMap.szMap];
    std::memcpy(name, g_BreakMap.szMap, sizeof name);
    return BattleBreakMap_Init(name); // the indices follow the map hit grid: breaks stay
}

void BattleBreakMap_Draw() {
    SBreakMap& m = g_BreakMap;
    IDirect3DDevice8* dev = g_pD3DDevice;
    if (!dev || !m.pVB || !m.pIB || GetMapBrightness() <= 0 || m.nTriangles == 0) return;
    SetStreamSourceCached(0, m.pVB, sizeof(SBreakMapVertex));
    SetIndicesCached(m.pIB, 0);
    // The vertices are already in world coordinates, hence the identity matrix.
    SetChrShaderConstants(&g_mIdentity, 0, true);
    SetRenderMode(kRenderMode, true);
    SetRenderStateCached(D3DRS_ALPHAREF, 8);
    g_TextureMngr.SetTexture(0, m.pTexture);
    const bool soft = BreakMapUsesDefaultPool();
    // Switched on for this one draw and off again below, so that it does not carry over to later
    // draws.
    if (soft) SetRenderStateCached(kSoftwareVertexState, 1);
    // The vertex range covers the whole buffer, since the unbroken tiles can lie anywhere in it;
    // the triangle count alone shrinks with each break.
    dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(m.nVertices), 0,
                              static_cast<UINT>(m.nTriangles));
    if (soft) SetRenderStateCached(kSoftwareVertexState, 0);
    SetAlphaRef(kRenderMode, 1.0f);
    TraceDraw();
}

void BattleBreakMap_ListCells() {
    SBtCellList& l = g_Battle.m_BreakCells;
    // Slots past the count hold -1, so no cell of an earlier list is left in them.
    for (auto& c : l.anCell)
        c[0] = c[1] = -1;
    l.nCount = 0;
    if (!g_BreakMap.byActive) return;
    for (int z = 0; z < BATTLE_GRID; ++z)
        for (int x = 0; x < BATTLE_GRID; ++x) {
            // These two tests must match those in BattleBreakMap_Reset, or the list would name
            // tiles that are not drawn.
            if (g_Battle.m_MapHit.abyCell[z * BATTLE_GRID + x]) continue;
            if (x == BREAK_MAP_HOLE_X && z == BREAK_MAP_HOLE_Z) continue;
            l.anCell[l.nCount][0] = static_cast<SHORT>(x);
            l.anCell[l.nCount][1] = static_cast<SHORT>(z);
            ++l.nCount;
        }
}

int BattleBreakMap_Break(SBtObjWork* unit) {
    if (!unit) return 0;
    // The point the act aims at: the target cell (the AI's pick, or the cursor's).
    const int px = unit->nTargetX, pz = unit->nTargetY;
    if (!IsOnBoard(px, pz)) return 0;
    WORD shape = 0;
    float area = 0.0f;
    GetActionArea(unit, &shape, &area);
    CBattle& b = g_Battle;
    // The cells of the action's point area; an act without an area breaks the cell alone.
    SBtCellList& c = b.m_Circle;
    // With no area the collection is not called at all, so the shared circle list may still hold
    // cells of an earlier use and has to be cleared before the single cell goes in.
    if (area <= 0.0f || b.CollectCircleCells(px, pz, area) == 0) {
        b.ClearCircleCells();
        // A target cell that is already blocked leaves the list empty: the break then counts 0
        // cells, though the log, rebuild and screenshot clock below still run.
        if (!b.m_MapHit.abyCell[pz * BATTLE_GRID + px]) {
            c.anCell[0][0] = static_cast<SHORT>(px);
            c.anCell[0][1] = static_cast<SHORT>(pz);
            c.nCount = 1;
        }
    }
    DebugTrace("BattleBreakMap_Break %d %d (%d)\n", px, pz, c.nCount);
    // Eight characters per cell is the longest entry, such as " (16 16)", plus one byte for the
    // terminator.
    char cells[BATTLE_GRID_CELLS * 8 + 1];
    int at = 0;
    cells[0] = 0;
    for (int i = 0; i < c.nCount; ++i) {
        const int x = c.anCell[i][0], z = c.anCell[i][1];
        b.m_MapHit.abyCell[z * BATTLE_GRID + x] = 1; // blocked for the route search
        at += std::snprintf(cells + at, sizeof cells - at, " (%d %d)", x, z);
    }
    char line[sizeof cells + 64];
    std::snprintf(line, sizeof line, "BattleBreakMap: unit %d breaks %d cells at (%d %d):%s\n",
                  unit->wNo, c.nCount, px, pz, cells);
    DebugLogWrite(line);
    // A copy, because m_Circle is a shared list that a later collection refills.
    s_LastBreak = c;
    s_anLastPoint[0] = px, s_anLastPoint[1] = pz;
    // Both calls read the hit grid, so they have to follow the loop that marks the broken cells.
    BattleBreakMap_Reset();
    BattleBreakMap_ListCells();
    StartScreenshotClock("floor_break");
    return c.nCount;
}
