// The map cache: the geometry of up to four field maps (drawn model, move, shadow and scroll
// octrees, colour map), kept in slots so that a map entered again comes from its slot, and the
// current map's pieces in five globals.
//
// A map is a folder ("map20\", "other\", "") and a model file name ("t0100.x") under
// g_szDataDir + "map\x-file\". Maps in "map20\" to "map33\", and every map without archives
// ("/NOLIB"), are read from loose files: the octrees are rebuilt from their ".x" sources when
// missing or older. Otherwise the pieces are archive members named after the model.
#pragma once
#include "platform/d3dx8.h"
#include "platform/wintypes.h"
#include <cstdint>
#include <vector>

class COctree;
class CColorMap;
class CObjFile;
struct SOctreeSrcTri;

// Archives of the map pieces.
constexpr int MAP_MODEL_ARCHIVE = 0x2A;
constexpr int MAP_MOVE_ARCHIVE = 0x2B;   // "._CT"
constexpr int MAP_SCROLL_ARCHIVE = 0x2D; // "._CL"
constexpr int MAP_SHADOW_ARCHIVE = 0x34; // "._HD"

// A position-only triangle mesh read from a ".x" source, used only while octrees are built.
struct SMapMesh {
    std::vector<D3DXVECTOR3> positions;
    std::vector<uint32_t> indices; // three a face
    int FaceCount() const { return static_cast<int>(indices.size() / 3); }
};

struct SMapCacheSlot {
    DWORD flags;   // 0 empty, bit 0 in use
    DWORD recency; // 0..100, 100 = used last
    char name[MAX_PATH];
    COctree* move;
    COctree* scroll;
    COctree* shadow;
    CObjFile* model;
    CColorMap* colorMap;
    SMapMesh* meshDraw;
    SMapMesh* meshScroll;
    SMapMesh* meshMove;
    SMapMesh* meshShadow;
};

class CMapCache {
  public:
    static constexpr int SLOT_COUNT = 4;
    SMapCacheSlot m_Slot[SLOT_COUNT];
    int m_nCurrent;
    int m_nSlots;

    CMapCache();
    ~CMapCache();
    CMapCache(const CMapCache&) = delete;
    CMapCache& operator=(const CMapCache&) = delete;

    // Frees every slot's pieces and clears the names (flags and recency stay), and the globals.
    void ReleaseAll();
    // Back to the state at start: every slot empty, no current slot.
    void Reset();
    int Find(const char* fullPath) const;
    int PickSlot();
    void Touch(int slot);
    void ResetModels();
    bool LoadColorMapFile(const char* fullPath);
    bool LoadColorMapLB(const char* fullPath);
    SMapCacheSlot* Current() { return m_nCurrent >= 0 ? &m_Slot[m_nCurrent] : nullptr; }

  private:
    void ClearSlot(SMapCacheSlot& s, bool keepState);
};
extern CMapCache g_MapCache;

// The current map's pieces; any may be null.
extern COctree* g_pMoveOct;
extern COctree* g_pShadowOct;
extern COctree* g_pScrollOct;
extern CObjFile* g_pMapModel;
extern CColorMap* g_pColorMap;
extern int g_nMapFaces;    // model indices / 3
extern int g_nMapVertices; // model vertices

// Finds or loads the map and makes it current. Missing pieces are no failure.
bool LoadMapGeometry(const char* folder, const char* fileName);
bool InitGeometry(const char* folder, const char* fileName);
// True when the map folder is read from loose files whatever the archive setting.
bool IsLooseMapFolder(const char* folder);

// Loaders on the current slot (full path of the model file).
bool LoadDivideMap(const char* fullPath);
bool LoadDivideMapLB(const char* fullPath);
bool LoadMoveOct(const char* fullPath);
bool LoadMoveOctLB(const char* fullPath);
bool LoadShadowOct(const char* fullPath);
bool LoadShadowOctLB(const char* fullPath);
bool LoadScrollOct(const char* fullPath);
bool LoadScrollOctLB(const char* fullPath);
bool LoadDrawMesh(const char* path);
bool LoadMoveMesh(const char* path);
bool LoadShadowMapMesh(const char* path);
bool LoadScrollMesh(const char* path);
// n source triangles from the mesh's faces (placed flags 0); out holds FaceCount() entries.
void GenerateFace(const SMapMesh* mesh, SOctreeSrcTri* out);

// Where an octree rebuilt from loose sources goes when its own folder is not writable: the
// user-data folder + "KT_VELM2\octree\" + its path below g_szDataDir + "map\x-file\" (or its
// file name). False when there is no user folder or it does not fit.
bool GetUserOctreePath(char* out, size_t outSize, const char* octreePath);

// Every mesh of a ".x" source (frames applied), each optimised in place and cloned to positions
// only, as one mesh: the mesh the octrees of a loose map are built from. False for a file that
// cannot be imported or holds no face.
bool ReadMapMeshX(const char* path, SMapMesh* out);
// The reader of ".x" mesh sources (null: ReadMapMeshX). Tests put in a reader of their own.
typedef bool (*MapMeshReader)(const char* path, SMapMesh* out);
void SetMapMeshReader(MapMeshReader reader);
