/*
 * Loads a map's draw model, three octrees and colour map into a slot of a least-recently-used
 * cache, and points the globals at the current slot. InitGeometry clears the globals, looks for
 * the full path among the slots and, on a miss, empties a slot, makes it current and runs the
 * loaders. The loaders write to the current slot, so it must be chosen first. Archive octrees are
 * read ready-made; loose ones are read if not older than their sources, else built from meshes
 * that are freed afterwards. The slots own the objects, and the globals only borrow them.
 */
#include "field/map_cache.h"
#include "core/archive.h"
#include "core/debug_log.h"
#include "core/field_services.h"
#include "core/globals.h"
#include "core/user_folder.h"
#include "core/work_area.h"
#include "field/colour_map.h"
#include "field/octree_build.h"
#include "platform/d3d8.h"
#include "render/device_mngr.h"
#include "render/obj_file.h"
#include "render/x_import.h"
#include "platform/files.h"
#include <cstdio>
#include <cstring>
#include <string>

CMapCache g_MapCache;
COctree* g_pMoveOct = nullptr;
COctree* g_pShadowOct = nullptr;
COctree* g_pScrollOct = nullptr;
CObjFile* g_pMapModel = nullptr;
CColorMap* g_pColorMap = nullptr;
// Set by LoadMapGeometry after a successful load, not by InitGeometry.
int g_nMapFaces = 0;
int g_nMapVertices = 0;

namespace {

// While this is null, ReadMesh uses ReadMapMeshX; SetMapMeshReader(nullptr) goes back to it.
MapMeshReader s_meshReader = nullptr;

bool ReadMesh(const char* path, SMapMesh* out) {
    return s_meshReader ? s_meshReader(path, out) : ReadMapMeshX(path, out);
}

// One mesh of an import tree, optimised in place (compact, attribute sort, vertex cache) and
// cloned to positions only; its faces go to out in the space of the tree.
bool AppendMesh(CD3DFile_Mesh* m, const D3DXMATRIX& world, SMapMesh* out) {
    ID3DXMesh* mesh = m->pMesh;
    if (!mesh) return true;
    DWORD* adjacency =
        m->pAdjacency ? static_cast<DWORD*>(m->pAdjacency->GetBufferPointer()) : nullptr;
    if (FAILED(mesh->OptimizeInplace(D3DXMESHOPT_COMPACT | D3DXMESHOPT_ATTRSORT |
                                         D3DXMESHOPT_VERTEXCACHE,
                                     adjacency, nullptr, nullptr, nullptr)))
        return false;
    ID3DXMesh* xyz = nullptr;
    // The clone keeps the source's index width, as 16 bits cannot address more than 65536
    // vertices, and holds bare positions, so the vertex stride is 12 bytes.
    if (FAILED(mesh->CloneMeshFVF(D3DXMESH_SYSTEMMEM | (mesh->GetOptions() & D3DXMESH_32BIT),
                                  D3DFVF_XYZ, g_pD3DDevice, &xyz)) ||
        !xyz)
        return false;
    bool wide = (xyz->GetOptions() & D3DXMESH_32BIT) != 0;
    BYTE *vb = nullptr, *ib = nullptr;
    bool ok = SUCCEEDED(xyz->LockVertexBuffer(0, &vb)) && vb;
    if (ok) ok = SUCCEEDED(xyz->LockIndexBuffer(0, &ib)) && ib;
    if (ok) {
        // Each mesh numbers its vertices from 0, so its indices are shifted by the vertices
        // already in out: with 100 there, index 5 becomes 105.
        uint32_t base = static_cast<uint32_t>(out->positions.size());
        DWORD vertices = xyz->GetNumVertices(), faces = xyz->GetNumFaces();
        for (DWORD v = 0; v < vertices; ++v) {
            D3DXVECTOR3 p;
            std::memcpy(&p, vb + 12 * static_cast<size_t>(v), 12);
            D3DXVec3TransformCoord(&p, &p, &world);
            out->positions.push_back(p);
        }
        for (DWORD i = 0; i < 3 * faces; ++i) {
            uint32_t index = 0;
            if (wide)
                std::memcpy(&index, ib + 4 * static_cast<size_t>(i), 4);
            else
                index = reinterpret_cast<const uint16_t*>(ib)[i];
            out->indices.push_back(base + index); // GenerateFace checks the range
        }
    }
    if (vb) xyz->UnlockVertexBuffer();
    if (ib) xyz->UnlockIndexBuffer();
    xyz->Release();
    return ok;
}

bool AppendFrame(CD3DFile* f, const D3DXMATRIX& parent, SMapMesh* out, int depth) {
    // Bounds the recursion, so a very deep tree fails instead of exhausting the stack.
    if (depth > 64) return false;
    D3DXMATRIX world;
    // D3DX uses row vectors, so local comes before parent: a point goes through the mesh's own
    // frame first, then outwards to the root.
    D3DXMatrixMultiply(&world, &f->mLocal, &parent);
    for (CD3DFile_Mesh* m = f->pMesh; m; m = m->pNext)
        if (!AppendMesh(m, world, out)) return false;
    for (CD3DFile* c = f->pChild; c; c = c->pNext)
        if (!AppendFrame(c, world, out, depth + 1)) return false;
    return true;
}

// a + b (append rather than operator+, which GCC 12 misreads as an overlapping copy).
std::string Cat(const std::string& a, const char* b) {
    std::string r;
    r.reserve(a.size() + std::strlen(b));
    r.append(a);
    r.append(b);
    return r;
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
bool EqualNoCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (Lower(*a) != Lower(*b)) return false;
    return *a == *b;
}
bool StartsNoCase(const char* s, const char* prefix) {
    for (; *prefix; ++s, ++prefix)
        if (!*s || Lower(*s) != Lower(*prefix)) return false;
    return true;
}

// Null clears the five pointers and the colour-map flag. Call this again whenever the slot's
// objects are replaced, as the globals are plain copies.
void SetGlobalsFromSlot(const SMapCacheSlot* s) {
    g_pMoveOct = s ? s->move : nullptr;
    g_pShadowOct = s ? s->shadow : nullptr;
    g_pScrollOct = s ? s->scroll : nullptr;
    g_pMapModel = s ? s->model : nullptr;
    g_pColorMap = s ? s->colorMap : nullptr;
    // The colour-map flag tells the current map only.
    if (g_pColorMap && !g_pColorMap->IsEmpty())
        g_dwFieldFlags |= FIELD_FLAG_COLORMAP;
    else
        g_dwFieldFlags &= ~FIELD_FLAG_COLORMAP;
}

// The full path cut where the file name's extension starts (a dot in a folder is kept).
std::string Title(const char* fullPath) {
    char out[MAX_PATH];
    // A path that does not fit gives an empty title, on which the loose octree loaders give up.
    return ReplaceMapExtension(out, sizeof out, fullPath, "") ? std::string(out) : std::string();
}

bool ReadOctreeFile(const char* path, COctree** out) {
    if (!g_pChipWork) return false;
    // The file goes through the shared work buffer and overwrites what was there. The out pointer
    // is set only on success.
    int n = LoadFile(g_pChipWork, path, OCTREE_LOAD_MAX);
    if (n <= 0) return false;
    COctree* o =
        COctree::Create(nullptr, 0, g_pChipWork, static_cast<DWORD>(n), OCTREE_LOAD, nullptr);
    if (!o) return false;
    *out = o;
    return true;
}

// The octree file is current when it exists and is not older than any of the sources.
bool IsCurrent(int64_t octTime, const std::string* sources, int count) {
    // A time of -1 means the file does not exist. Missing sources also give -1, which is below any
    // real time, so an octree without its sources is current; equal times count as current too.
    if (octTime == -1) return false;
    for (int i = 0; i < count; ++i)
        if (octTime < GetFileModifiedTime(sources[i].c_str())) return false;
    return true;
}

bool FolderWritable(const char* path) {
    const char* cut = nullptr;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/') cut = p;
    // No separator means the working folder; a separator only at the start means the root, which
    // must keep its one character.
    std::string folder = !cut          ? std::string(".")
                         : cut == path ? std::string(path, 1)
                                       : std::string(path, static_cast<size_t>(cut - path));
    // Only the attributes are read, so a write can still fail; BuildAndSave covers that by testing
    // m_bSaved.
    DWORD a = GetFileAttributes(folder.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) &&
           !(a & FILE_ATTRIBUTE_READONLY);
}

// An octree read from the file beside its sources or from the user folder's copy, whichever is
// current first.
bool FindCurrentOctree(const std::string& octPath, const std::string* sources, int count,
                       const char* readLog, COctree** out) {
    if (IsCurrent(GetFileModifiedTime(octPath.c_str()), sources, count)) {
        if (ReadOctreeFile(octPath.c_str(), out)) {
            DebugLogPrintf(readLog, octPath.c_str());
            return true;
        }
        DebugLogPrintf("LoadOctree [%s] : unreadable, built again\n", octPath.c_str());
    }
    char user[MAX_PATH];
    if (GetUserOctreePath(user, sizeof user, octPath.c_str()) &&
        IsCurrent(GetFileModifiedTime(user), sources, count) && ReadOctreeFile(user, out)) {
        DebugLogPrintf(readLog, user);
        return true;
    }
    return false;
}

// Builds from the mesh and writes the file beside the sources, or into the user folder when
// that folder cannot be written.
COctree* BuildAndSave(const SMapMesh* mesh, int mode, const std::string& octPath) {
    int n = mesh->FaceCount();
    SOctreeSrcTri* src = new SOctreeSrcTri[n > 0 ? n : 1];
    GenerateFace(mesh, src);
    bool beside = FolderWritable(octPath.c_str());
    COctree* o = COctree::Create(src, n, g_pChipWork, g_pChipWork ? CHIP_WORK_SIZE : 0, mode,
                                 beside ? octPath.c_str() : nullptr);
    delete[] src;
    // The octree must not keep a pointer to the triangles freed above.
    o->m_pSrc = nullptr;
    char user[MAX_PATH];
    // The image to write is still in the work buffer, m_dwBytes long, so nothing may reuse that
    // buffer before this. A failed write loses only the saved copy; the octree in memory is
    // returned all the same.
    if (o->m_bFits && !o->m_bSaved && GetUserOctreePath(user, sizeof user, octPath.c_str())) {
        std::string dir = user;
        dir.resize(dir.find_last_of('\\'));
        // The path can hold a map subfolder that does not exist yet, as GetUserOctreePath keeps
        // it.
        CreateDirectoryTree(dir.c_str());
        if (WriteOctreeFile(user, g_pChipWork, o->m_dwBytes))
            DebugLogPrintf("Octree saved in the user folder [%s]\n", user);
    }
    return o;
}

void FreeMesh(SMapMesh*& m) {
    delete m;
    m = nullptr;
}

SMapCacheSlot* Slot() {
    return g_MapCache.Current();
}

// The closing backslash is part of the name, so a folder passed without it does not match.
const char* const LOOSE_MAP_FOLDERS[] = {"map20\\", "map21\\", "map22\\", "map23\\", "map24\\",
                                         "map25\\", "map26\\", "map27\\", "map28\\", "map29\\",
                                         "map30\\", "map31\\", "map32\\", "map33\\"};

} // namespace

void SetMapMeshReader(MapMeshReader reader) {
    s_meshReader = reader;
}

bool IsLooseMapFolder(const char* folder) {
    if (!folder) return false;
    for (const char* f : LOOSE_MAP_FOLDERS)
        if (EqualNoCase(folder, f)) return true;
    return false;
}

bool GetUserOctreePath(char* out, size_t outSize, const char* octreePath) {
    if (!out || !outSize) return false;
    out[0] = '\0';
    if (!octreePath) return false;
    std::string prefix = Cat(g_szDataDir, "map\\x-file\\");
    const char* rel = octreePath;
    // Below the data folder's map tree the subfolder is kept, so map\x-file\map20\a.oct becomes
    // map20\a.oct under the user folder and equal file names in two folders stay apart. Any other
    // path is reduced to its file name.
    if (g_szDataDir[0] && StartsNoCase(octreePath, prefix.c_str())) {
        rel = octreePath + prefix.size();
    } else {
        for (const char* p = octreePath; *p; ++p)
            if (*p == '\\' || *p == '/') rel = p + 1;
    }
    char base[MAX_PATH];
    if (!*rel || GetUserDataPath(base, "", "KT_VELM2\\octree\\", nullptr) < 0) return false;
    int n = std::snprintf(out, outSize, "%s%s", base, rel);
    // A cut path would name another file, so it counts as a failure.
    if (n < 0 || static_cast<size_t>(n) >= outSize) {
        out[0] = '\0';
        return false;
    }
    return true;
}

// --- The cache ---

CMapCache::CMapCache() : m_nCurrent(-1), m_nSlots(SLOT_COUNT) {
    std::memset(m_Slot, 0, sizeof m_Slot);
}

CMapCache::~CMapCache() {
    for (SMapCacheSlot& s : m_Slot)
        ClearSlot(s, false);
}

// Frees all that a slot owns and nulls the pointers, so clearing twice is harmless. With keepState
// the flags, recency and name stay for the caller to handle. The globals are not touched: if they
// point here, the caller must reset them.
void CMapCache::ClearSlot(SMapCacheSlot& s, bool keepState) {
    delete s.move;
    delete s.scroll;
    delete s.shadow;
    delete s.model;
    delete s.colorMap;
    s.move = s.scroll = s.shadow = nullptr;
    s.model = nullptr;
    s.colorMap = nullptr;
    FreeMesh(s.meshDraw);
    FreeMesh(s.meshScroll);
    FreeMesh(s.meshMove);
    FreeMesh(s.meshShadow);
    if (!keepState) {
        s.flags = 0;
        s.recency = 0;
        s.name[0] = '\0';
    }
}

void CMapCache::ReleaseAll() {
    for (SMapCacheSlot& s : m_Slot) {
        ClearSlot(s, true);
        // The name must go with the contents, or Find would return an empty slot as a hit.
        // Recency, flags and the current index stay, unlike in Reset.
        s.name[0] = '\0';
    }
    SetGlobalsFromSlot(nullptr);
}

void CMapCache::Reset() {
    for (SMapCacheSlot& s : m_Slot)
        ClearSlot(s, false);
    m_nCurrent = -1;
    SetGlobalsFromSlot(nullptr);
    g_nMapFaces = g_nMapVertices = 0;
}

int CMapCache::Find(const char* fullPath) const {
    if (!fullPath || !*fullPath) return -1;
    for (int i = 0; i < SLOT_COUNT; ++i)
        if (EqualNoCase(m_Slot[i].name, fullPath)) return i;
    return -1;
}

int CMapCache::PickSlot() {
    int pick = -1;
    for (int i = 0; i < SLOT_COUNT && pick < 0; ++i)
        if (m_Slot[i].flags == 0) pick = i;
    if (pick < 0) {
        // Touch gives at most 100, so 1000 is above every recency and the least recently used slot
        // wins; on a tie, the lowest index.
        DWORD best = 1000;
        for (int i = 0; i < SLOT_COUNT; ++i)
            if (m_Slot[i].recency < best) best = m_Slot[i].recency, pick = i;
    }
    if (pick < 0) pick = 0;
    SMapCacheSlot& s = m_Slot[pick];
    // Recency is kept because Touch needs the slot's old rank; flags go to 0, and InitGeometry
    // sets bit 0 again and overwrites the name.
    ClearSlot(s, true);
    s.flags = 0;
    return pick;
}

void CMapCache::Touch(int slot) {
    if (slot < 0 || slot >= SLOT_COUNT) return;
    // The two loops together lower only slots at or above the old rank, as lower ones gain 1 and
    // lose it again. With ranks 98, 99 and 100, touching the first gives 100, 98 and 99; touching
    // the second gives 98, 100 and 99. A rank stops at 0, which is where slots not yet used stay.
    DWORD old = m_Slot[slot].recency;
    m_Slot[slot].recency = 0;
    for (SMapCacheSlot& s : m_Slot)
        if (s.recency < old) ++s.recency;
    for (SMapCacheSlot& s : m_Slot)
        if (s.recency > 0) --s.recency;
    m_Slot[slot].recency = 100;
}

void CMapCache::ResetModels() {
    // Geometry stays cached; only the textures go. InitGeometry rebuilds them for the slot it
    // finds.
    for (SMapCacheSlot& s : m_Slot)
        if (s.model) s.model->ReleaseTextures();
}

bool CMapCache::LoadColorMapFile(const char* fullPath) {
    SMapCacheSlot* s = Current();
    if (!s) return false;
    // An existing object is reused. It stays in the slot even when the load fails, and
    // SetGlobalsFromSlot then relies on IsEmpty for the flag.
    if (!s->colorMap) s->colorMap = new CColorMap;
    return s->colorMap->LoadColorMap(fullPath);
}

bool CMapCache::LoadColorMapLB(const char* fullPath) {
    SMapCacheSlot* s = Current();
    if (!s) return false;
    if (!s->colorMap) s->colorMap = new CColorMap;
    return s->colorMap->LoadColMapLB(fullPath);
}

// --- Loading a map ---

bool LoadMapGeometry(const char* folder, const char* fileName) {
    g_MapCache.ResetModels();
    if (!InitGeometry(folder, fileName)) return false;
    g_nMapFaces = g_pMapModel ? CObjFrame::GetIndexCount(&g_pMapModel->root) / 3 : 0;
    g_nMapVertices = g_pMapModel ? CObjFrame::GetVertexCount(&g_pMapModel->root) : 0;
    return true;
}

bool InitGeometry(const char* folder, const char* fileName) {
    // PickSlot may free the slot the globals point to, so they are cleared first; a refused name
    // leaves them null.
    SetGlobalsFromSlot(nullptr);
    DebugLogWrite("-------------------- InitGeometry ------------------\n");
    DebugScreenPrintf(&g_DebugScreen, "-- Init Geometry --------------\n");
    DebugScreenPrintf(&g_DebugScreen, "%s\n", fileName ? fileName : "");

    // Folder and name come from scenario data: they stay below the map folder.
    char name[MAX_PATH], fullPath[MAX_PATH];
    // snprintf returns the full length needed, so a result at or above the buffer size means a cut
    // path, which is refused rather than loaded.
    if (!folder || !fileName ||
        std::snprintf(name, sizeof name, "%s%s", folder, fileName) >=
            static_cast<int>(sizeof name) ||
        !IsSafeGameName(name, true) ||
        std::snprintf(fullPath, sizeof fullPath, "%smap\\x-file\\%s", g_szDataDir, name) >=
            static_cast<int>(sizeof fullPath)) {
        DebugLogPrintf("InitGeometry [%s%s] : refused map name\n", folder ? folder : "",
                       fileName ? fileName : "");
        return false;
    }

    int found = g_MapCache.Find(fullPath);
    if (found >= 0) {
        g_MapCache.m_nCurrent = found;
        g_MapCache.Touch(found);
        SMapCacheSlot& s = g_MapCache.m_Slot[found];
        s.flags |= 1;
        if (s.model) s.model->RebuildTextures();
        SetGlobalsFromSlot(&s);
        DebugLogPrintf("MapCache find[%d:%s]\n", found, fullPath);
        return true;
    }

    int slot = g_MapCache.PickSlot();
    // Must be set before the loaders run, since they write through Slot().
    g_MapCache.m_nCurrent = slot;
    g_MapCache.Touch(slot);
    SMapCacheSlot& s = g_MapCache.m_Slot[slot];
    s.flags |= 1;
    // The slot is named before loading, and most loader results are not checked: a map without,
    // say, a scroll octree is cached with that pointer null and the function still returns true.
    std::snprintf(s.name, sizeof s.name, "%s", fullPath);
    DebugLogPrintf("Use MapCache[%d:%s]\n", slot, fullPath);
    if (IsLooseMapFolder(folder) || !g_bUseLib) {
        LoadDivideMap(fullPath);
        LoadMoveOct(fullPath);
        LoadShadowOct(fullPath);
        LoadScrollOct(fullPath);
        g_MapCache.LoadColorMapFile(fullPath);
    } else {
        LoadDivideMapLB(fullPath);
        LoadMoveOctLB(fullPath);
        LoadShadowOctLB(fullPath);
        LoadScrollOctLB(fullPath);
        // A failed archive load drops the object, so g_pColorMap becomes null; the loose branch
        // keeps its object.
        if (!g_MapCache.LoadColorMapLB(fullPath)) {
            delete s.colorMap;
            s.colorMap = nullptr;
        }
    }
    SetGlobalsFromSlot(&s);
    return true;
}

// --- Model ---

bool LoadDivideMap(const char* fullPath) {
    SMapCacheSlot* s = Slot();
    if (!s) return false;
    delete s->model;
    bool ok = LoadXFile(fullPath, &s->model, true, false, 0, -1);
    if (ok)
        DebugLogPrintf("LoadDivideMap[%s] Lib[%d] : success\n", fullPath, -1);
    else
        DebugLogPrintf("LoadDivideMap[%s] Lib[%d]: failed\n", fullPath, -1);
    return ok;
}

bool LoadDivideMapLB(const char* fullPath) {
    SMapCacheSlot* s = Slot();
    if (!s) return false;
    delete s->model;
    bool ok = LoadXFile(fullPath, &s->model, true, false, 0, MAP_MODEL_ARCHIVE);
    if (ok)
        DebugLogPrintf("LoadDivideMap[%s] Lib[%d] : success\n", fullPath, MAP_MODEL_ARCHIVE);
    else
        DebugLogPrintf("LoadDivideMap[%s] Lib[%d]: failed\n", fullPath, MAP_MODEL_ARCHIVE);
    return ok;
}

// --- Archive octrees ---

namespace {

bool LoadOctLB(const char* fullPath, const char* ext, int archive, const char* who, COctree** out) {
    char name[MAX_PATH];
    DWORD n = 0;
    // Without the work buffer, or when no member name can be formed, n stays 0 and the load fails.
    if (MapMemberName(name, sizeof name, fullPath, ext) && g_pChipWork)
        n = LoadDataNameBZ(g_pChipWork, archive, name, CHIP_WORK_SIZE);
    if (n == 0) {
        DebugLogPrintf("%s [%s] : Failed!.\n", who, name);
        return false;
    }
    COctree* o = COctree::Create(nullptr, 0, g_pChipWork, n, OCTREE_LOAD, nullptr);
    if (!o) {
        DebugLogPrintf("%s [%s] : not an octree, refused\n", who, name);
        return false;
    }
    // The old octree goes only after the new one is ready, so a failed load leaves the slot as it
    // was.
    delete *out;
    *out = o;
    DebugLogPrintf("%s [%s] : success\n", who, name);
    return true;
}

} // namespace

bool LoadMoveOctLB(const char* fullPath) {
    SMapCacheSlot* s = Slot();
    return s && LoadOctLB(fullPath, "._CT", MAP_MOVE_ARCHIVE, "LoadMoveOctLB", &s->move);
}

bool LoadShadowOctLB(const char* fullPath) {
    SMapCacheSlot* s = Slot();
    return s && LoadOctLB(fullPath, "._HD", MAP_SHADOW_ARCHIVE, "LoadShadowOctLB", &s->shadow);
}

bool LoadScrollOctLB(const char* fullPath) {
    SMapCacheSlot* s = Slot();
    return s && LoadOctLB(fullPath, "._CL", MAP_SCROLL_ARCHIVE, "LoadScrollOctLB", &s->scroll);
}

// --- Loose octrees ---

bool LoadMoveOct(const char* fullPath) {
    SMapCacheSlot* s = Slot();
    if (!s) return false;
    std::string title = Title(fullPath);
    if (title.empty()) return false;
    // For a.x the octree is a.oct, and a newer time on either a.x or a_move.x makes it out of
    // date.
    std::string octPath = Cat(title, ".oct");
    const std::string sources[2] = {fullPath, Cat(title, "_move.x")};
    COctree* o = nullptr;
    if (FindCurrentOctree(octPath, sources, 2, "LoadMoveOct[%s] : success\n", &o)) {
        delete s->move;
        s->move = o;
        return true;
    }
    // The draw mesh is needed even if a move mesh exists, as LoadMoveMesh copies it when _move.x
    // cannot be read.
    if (!LoadDrawMesh(fullPath)) return false;
    DebugLogWrite("LoadDrawMapMesh OK\n");
    LoadMoveMesh(sources[1].c_str());
    if (!s->meshMove) {
        FreeMesh(s->meshDraw);
        return false;
    }
    DebugLogWrite("LoadMoveMesh OK\n");
    delete s->move;
    s->move = BuildAndSave(s->meshMove, OCTREE_BUILD_SAVE, octPath);
    DebugLogPrintf("GenerateMoveOct[%s] : success\n", octPath.c_str());
    FreeMesh(s->meshMove);
    FreeMesh(s->meshDraw);
    return true;
}

bool LoadShadowOct(const char* fullPath) {
    SMapCacheSlot* s = Slot();
    if (!s) return false;
    std::string title = Title(fullPath);
    if (title.empty()) return false;
    std::string octPath = Cat(title, ".shd");
    // A _shd.x added later with a newer time forces a rebuild, even if the octree was built from
    // the map file. When fullPath ends in .x, the first two entries are the same file.
    const std::string sources[3] = {fullPath, Cat(title, ".x"), Cat(title, "_shd.x")};
    COctree* o = nullptr;
    if (FindCurrentOctree(octPath, sources, 3, "LoadShadowOct[%s] : success\n", &o)) {
        delete s->shadow;
        s->shadow = o;
        return true;
    }
    // If _shd.x does not exist, the map's own file serves as the shadow mesh.
    const std::string& meshPath =
        GetFileModifiedTime(sources[2].c_str()) != -1 ? sources[2] : sources[0];
    LoadShadowMapMesh(meshPath.c_str());
    if (!s->meshShadow) {
        FreeMesh(s->meshDraw);
        return false;
    }
    DebugLogPrintf("LoadShadowMapMesh[%s] success!\n", meshPath.c_str());
    delete s->shadow;
    s->shadow = BuildAndSave(s->meshShadow, OCTREE_BUILD_SAVE_FLAGGED, octPath);
    DebugLogPrintf("GenerateShadowOct[%s] : success\n", octPath.c_str());
    FreeMesh(s->meshShadow);
    FreeMesh(s->meshDraw);
    return true;
}

bool LoadScrollOct(const char* fullPath) {
    SMapCacheSlot* s = Slot();
    if (!s) return false;
    std::string title = Title(fullPath);
    if (title.empty()) return false;
    std::string octPath = Cat(title, ".scl");
    const std::string sources[1] = {Cat(title, "_scr.x")};
    COctree* o = nullptr;
    if (FindCurrentOctree(octPath, sources, 1, "LoadScrollOct [%s] : success\n", &o)) {
        delete s->scroll;
        s->scroll = o;
        return true;
    }
    // There is no fallback to the draw mesh here: without a current .scl or a readable _scr.x, the
    // slot's scroll pointer is left as it was.
    if (!LoadScrollMesh(sources[0].c_str()) || !s->meshScroll) return false;
    DebugLogWrite("LoadScrollMesh OK\n");
    delete s->scroll;
    s->scroll = BuildAndSave(s->meshScroll, OCTREE_BUILD_SAVE, octPath);
    DebugLogPrintf("GenerateScrollOct [%s] : success\n", octPath.c_str());
    FreeMesh(s->meshScroll);
    return true;
}

// --- Mesh readers ---

namespace {

// The caller owns the mesh. A failed read may have filled it in part, so it is deleted.
SMapMesh* ReadNewMesh(const char* path) {
    SMapMesh* m = new SMapMesh;
    if (ReadMesh(path, m)) return m;
    delete m;
    return nullptr;
}

} // namespace

bool LoadDrawMesh(const char* path) {
    SMapCacheSlot* s = Slot();
    if (!s) return false;
    FreeMesh(s->meshDraw);
    s->meshDraw = ReadNewMesh(path);
    if (!s->meshDraw) {
        DebugLogPrintf("LoadDrawMesh [%s] : Failed!.\n", path);
        return false;
    }
    DebugLogWrite("LoadDrawMapMeshOK\n");
    return true;
}

bool LoadMoveMesh(const char* path) {
    SMapCacheSlot* s = Slot();
    if (!s) return false;
    // A missing file is only logged: a reader set by SetMapMeshReader still gets the path.
    if (GetFileModifiedTime(path) == -1) DebugLogWrite("MoveMesh not found\n");
    FreeMesh(s->meshMove);
    s->meshMove = ReadNewMesh(path);
    if (!s->meshMove) {
        DebugLogWrite("LoadMoveMeshError\n");
        // A full copy, not a shared pointer, because both meshes are freed separately.
        if (s->meshDraw) s->meshMove = new SMapMesh(*s->meshDraw);
    }
    return s->meshMove != nullptr;
}

bool LoadShadowMapMesh(const char* path) {
    SMapCacheSlot* s = Slot();
    if (!s) return false;
    if (GetFileModifiedTime(path) == -1) DebugLogWrite("ShadowMap not found\n");
    FreeMesh(s->meshShadow);
    s->meshShadow = ReadNewMesh(path);
    if (!s->meshShadow) {
        DebugLogWrite("LoadShadowMapError\n");
        if (s->meshDraw) s->meshShadow = new SMapMesh(*s->meshDraw);
    }
    return s->meshShadow != nullptr;
}

bool LoadScrollMesh(const char* path) {
    SMapCacheSlot* s = Slot();
    if (!s) return false;
    if (GetFileModifiedTime(path) == -1) DebugLogWrite("ScrollMesh not found\n");
    FreeMesh(s->meshScroll);
    s->meshScroll = ReadNewMesh(path);
    if (!s->meshScroll) {
        DebugLogPrintf("LoadScrollMesh [%s] : Failed!.\n", path);
        return false;
    }
    return true;
}

bool ReadMapMeshX(const char* path, SMapMesh* out) {
    out->positions.clear();
    out->indices.clear();
    if (GetFileModifiedTime(path) == -1) return false;
    CD3DFile root("CD3DFile_Root");
    if (root.Create(g_pD3DDevice, path) != S_OK) return false;
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // The identity as parent keeps positions in the file's own space. A file that holds no faces
    // counts as unreadable.
    return AppendFrame(&root, identity, out, 0) && out->FaceCount() > 0;
}

// The out array must have room for FaceCount() triangles, as BuildAndSave allocates. Positions are
// copied per corner, so a vertex shared by several faces is repeated and the result no longer
// depends on the mesh.
void GenerateFace(const SMapMesh* mesh, SOctreeSrcTri* out) {
    int n = mesh->FaceCount();
    size_t verts = mesh->positions.size();
    for (int f = 0; f < n; ++f) {
        for (int k = 0; k < 3; ++k) {
            uint32_t i = mesh->indices[3 * static_cast<size_t>(f) + k];
            // An index past the vertices (a damaged source) gives a degenerate corner at 0.
            out[f].v[k] = i < verts ? mesh->positions[i] : D3DXVECTOR3(0.0f, 0.0f, 0.0f);
        }
        out[f].placed = 0;
    }
    DebugLogWrite("GenerateFace OK\n");
}
