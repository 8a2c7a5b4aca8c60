#include "battle/break_map.h"

#include "battle/hit_delay.h"
#include "battle/battle.h"
#include "core/common.h"
#include "core/debug_log.h"
#include "core/globals.h"
#include "render/device_mngr.h"
#include "render/render_mode.h"
#include "render/state_cache.h"
#include "render/texture_cache.h"
#include "render/effect_shapes.h"
#include "field/scene_color.h"
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

SBreakMap g_BreakMap;

namespace {

constexpr char kTexture[] = "tx0104";
constexpr int kTextureArchive = 51;                                   // the effect textures
constexpr DWORD kRenderMode = RENDER_MODE_ADD | RENDER_MODE_NOZWRITE; // 0x404
constexpr D3DRENDERSTATETYPE kSoftwareVertexState = static_cast<D3DRENDERSTATETYPE>(153);

bool IsBreakMapName(const char* name) {
    return name && (strcasecmp(name, "BC5306") == 0 || strcasecmp(name, "BC5307") == 0);
}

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

bool CreateBuffers() {
    IDirect3DDevice8* dev = g_pD3DDevice;
    if (!dev) return false;
    const bool def = BreakMapUsesDefaultPool();
    const DWORD usage = def ? D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY : 0;
    const D3DPOOL pool = def ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED;
    if (FAILED(dev->CreateVertexBuffer(BREAK_MAP_VB_BYTES, usage, 0, pool, &g_BreakMap.pVB)) ||
        FAILED(dev->CreateIndexBuffer(BREAK_MAP_IB_BYTES, usage, D3DFMT_INDEX16, pool,
                                      &g_BreakMap.pIB))) {
        if (g_BreakMap.pVB) g_BreakMap.pVB->Release();
        g_BreakMap.pVB = nullptr;
        g_BreakMap.pIB = nullptr;
        DebugLogPrintf("BattleBreakMap_Init: CreateVertexBuffer() is Failed.\n");
        return false;
    }
    return true;
}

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
    return (g_D3DDeviceMngr.behavior & 0xF0) == 0x10;
}

bool BattleBreakMap_Init(const char* mapName) {
    g_BreakMap.byActive = 0;
    g_BreakMap.szMap[0] = 0;
    if (!IsBreakMapName(mapName)) return true;
    ReleaseBuffers();
    if (!CreateBuffers()) return false;
    std::snprintf(g_BreakMap.szMap, sizeof g_BreakMap.szMap, "%s", mapName);
    g_BreakMap.byActive = 1;
    BattleBreakMap_Reset();
    LoadFloorTexture();
    DebugLogPrintf("BattleBreakMap_Init: Ok.\n");
    return true;
}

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
            SBreakMapVertex* c = v + 4 * (z * BATTLE_GRID + x);
            const float fx = static_cast<float>(x), fz = static_cast<float>(z);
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
    m.nTriangles = 0;
    for (int z = 0; z < BATTLE_GRID; ++z)
        for (int x = 0; x < BATTLE_GRID; ++x) {
            if (g_Battle.m_MapHit.abyCell[z * BATTLE_GRID + x]) continue;
            if (x == BREAK_MAP_HOLE_X && z == BREAK_MAP_HOLE_Z) continue;
            const uint16_t a = static_cast<uint16_t>(4 * (z * BATTLE_GRID + x));
            const uint16_t six[6] = {a,
                                     static_cast<uint16_t>(a + 1),
                                     static_cast<uint16_t>(a + 2),
                                     static_cast<uint16_t>(a + 1),
                                     static_cast<uint16_t>(a + 3),
                                     static_cast<uint16_t>(a + 2)};
            std::memcpy(ix + 3 * m.nTriangles, six, sizeof six);
            m.nTriangles += 2;
        }
    m.pIB->Unlock();
}

void BattleBreakMap_Release() {
    g_BreakMap.byActive = 0;
    ReleaseBuffers();
    g_BreakMap.szMap[0] = 0;
}

void BattleBreakMap_ReleaseDevice() {
    const BYTE active = g_BreakMap.byActive;
    ReleaseBuffers();
    g_BreakMap.pTexture = nullptr; // the texture table went with the device
    g_BreakMap.byActive = active;
}

bool BattleBreakMap_Rebuild() {
    if (!g_BreakMap.byActive || !g_BreakMap.szMap[0]) return true;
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
    SetChrShaderConstants(&g_mIdentity, 0, true);
    SetRenderMode(kRenderMode, true);
    SetRenderStateCached(D3DRS_ALPHAREF, 8);
    g_TextureMngr.SetTexture(0, m.pTexture);
    const bool soft = BreakMapUsesDefaultPool();
    if (soft) SetRenderStateCached(kSoftwareVertexState, 1);
    dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(m.nVertices), 0,
                              static_cast<UINT>(m.nTriangles));
    if (soft) SetRenderStateCached(kSoftwareVertexState, 0);
    SetAlphaRef(kRenderMode, 1.0f);
}

void BattleBreakMap_Break(SBtObjWork* unit) {
    if (!unit) return;
    WORD shape = 0;
    float area = 0;
    GetActionArea(unit, &shape, &area);
    const int px = unit->anRemembered[0], pz = unit->anRemembered[1];
    int n = 0;
    for (int z = 0; z < BATTLE_GRID; ++z)
        for (int x = 0; x < BATTLE_GRID; ++x) {
            const float dx = static_cast<float>(x - px), dz = static_cast<float>(z - pz);
            const bool in = (x == px && z == pz) || dx * dx + dz * dz <= area * area;
            if (!in) continue;
            g_Battle.m_MapHit.abyCell[z * BATTLE_GRID + x] = 1; // blocked for the route search
            ++n;
        }
    DebugTrace("BattleBreakMap_Break %d %d (%d)\n", px, pz, n);
    BattleBreakMap_Reset();
}
