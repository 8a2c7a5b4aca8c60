// The breakable floor of two battle maps: 17 x 17 tiles in one vertex buffer, an index buffer
// listing the unbroken cells of the map hit grid. A broken cell vanishes from the floor and is
// blocked for movement. Released and rebuilt with the device.
#pragma once
#include "platform/d3d8.h"
#include "platform/wintypes.h"

struct SBtObjWork;

constexpr int BREAK_MAP_CELLS = 289;
constexpr int BREAK_MAP_VERTICES = BREAK_MAP_CELLS * 4;      // 1156
constexpr UINT BREAK_MAP_VB_BYTES = BREAK_MAP_VERTICES * 28; // 32368
constexpr UINT BREAK_MAP_IB_BYTES = BREAK_MAP_CELLS * 6 * 2; // 3468
constexpr int BREAK_MAP_HOLE_X = 8, BREAK_MAP_HOLE_Z = 15;   // never drawn

struct SBreakMapVertex {
    float x, y, z;
    DWORD diffuse;
    DWORD spare;
    float u, v;
};
static_assert(sizeof(SBreakMapVertex) == 28);

struct SBreakMap {
    IDirect3DVertexBuffer8* pVB;
    IDirect3DIndexBuffer8* pIB;
    IDirect3DTexture8* pTexture;
    int nVertices;
    int nTriangles;
    BYTE byActive;
    char szMap[16]; // the map it was made for (the rebuild after a device reset)
};
extern SBreakMap g_BreakMap;

// True unless a buffer of one of the two floor maps cannot be made; other maps make nothing.
bool BattleBreakMap_Init(const char* mapName);
void BattleBreakMap_Reset();
void BattleBreakMap_Release();
void BattleBreakMap_Draw();
// The unit's act breaks the floor: the open cells of its point area at its target cell (the cell
// alone for an act without an area) are blocked in the map hit grid and leave the floor; the
// number of cells broken.
int BattleBreakMap_Break(SBtObjWork* unit);
// The floor-break cell list (the battle's, read by the AI and the target cursor) rebuilt: the
// unbroken drawn cells of an active floor, none on other maps.
void BattleBreakMap_ListCells();
// Device reset: the buffers and texture go with the device and are made again for the same map.
void BattleBreakMap_ReleaseDevice();
bool BattleBreakMap_Rebuild();
// The device the buffers go into the default pool for (mode 16: software vertex processing, the
// shader usage D3DUSAGE_SOFTWAREPROCESSING), else managed.
bool BreakMapUsesDefaultPool();
