/*
 * Builds a model from an x3 image in memory: a tree of frames with meshes, materials and key
 * tracks. Create parses the header, then ReadFrame recurses, loading a frame's materials before
 * the meshes that point at them and its children last. One reader runs through it all and keeps
 * the first error for GetX3ReadError. Bones are bound by name once all frames exist. Meshes hold
 * pointers into frames and materials, so those arrays must not be reallocated after loading.
 */
#include "render/obj_file.h"
#include "core/common.h"
#include "core/debug_log.h"
#include "render/device_mngr.h"
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// Bounds the recursion of ReadFrame, so a damaged image cannot exhaust the stack. Create starts at
// depth 1, so 64 levels below the root are accepted.
constexpr int X3_MAX_DEPTH = 64;

// A bounded cursor over the image: every read is checked against the end, and the first
// failure names what was wrong.
struct X3Reader {
    const BYTE* p;
    const BYTE* end;
    const char* error = nullptr;

    size_t Left() const { return (size_t)(end - p); }
    bool Fail(const char* what) {
        if (!error) error = what;
        return false;
    }
    bool Read(void* out, size_t n, const char* what) {
        // After the first error each further read is refused. Callers may therefore skip checking
        // some reads and test error once at the end, as ReadKeys does.
        if (error) return false;
        if (n > Left()) return Fail(what);
        if (n) std::memcpy(out, p, n);
        p += n;
        return true;
    }
    bool Skip(uint64_t n, const char* what) {
        if (error) return false;
        if (n > Left()) return Fail(what);
        p += n;
        return true;
    }
    // A count of records of `size` bytes that must fit in what is left.
    bool Count(uint64_t n, size_t size, const char* what) {
        if (error) return false;
        // The product is formed in 64 bits, so a 32-bit count times one of the record sizes used
        // here cannot wrap around. Checking before the resize keeps a false count from allocating
        // gigabytes.
        if (n * size > Left()) return Fail(what);
        return true;
    }
    template <class T> bool Get(T* v, const char* what) { return Read(v, sizeof(T), what); }
};

bool IsTerminated(const char* s, size_t n) {
    return std::memchr(s, 0, n) != nullptr;
}

struct ReadContext {
    IDirect3DDevice8* device;
    CObjFile* file;
    bool skinned;
    bool keepCollision;
};

// Returns the usage flags and sets the pool for vertex and index buffers alike: system memory for
// software vertex processing, otherwise the managed pool, which Direct3D restores after a lost
// device.
DWORD BufferUsage(D3DPOOL* pool) {
    if (g_D3DDeviceMngr.shaderUsage == D3DUSAGE_SOFTWAREPROCESSING) {
        *pool = D3DPOOL_SYSTEMMEM;
        return D3DUSAGE_DYNAMIC | D3DUSAGE_SOFTWAREPROCESSING;
    }
    *pool = D3DPOOL_MANAGED;
    return 0;
}

// The mesh record after its owning file and frame are set.
bool ReadMesh(CObjMesh& mesh, CObjFrame& frame, X3Reader& r, const ReadContext& ctx) {
    mesh.byHidden = 0;
    mesh.byDrawable = 0;
    uint32_t subsetCount = 0;
    if (!r.Read(mesh.szName, sizeof mesh.szName, "mesh name") || !r.Get(&mesh.dwFVF, "mesh") ||
        !r.Get(&mesh.dwStride, "mesh") || !r.Get(&subsetCount, "mesh"))
        return false;
    if (!IsTerminated(mesh.szName, sizeof mesh.szName)) return r.Fail("mesh name unterminated");
    // Later code relies on these two pairs: MakeMeshColors picks its offset by the stride, and the
    // sorted copies assume 40 bytes a vertex.
    if (!((mesh.dwFVF == X3_FVF_STATIC && mesh.dwStride == X3_STRIDE_STATIC) ||
          (mesh.dwFVF == X3_FVF_SKINNED && mesh.dwStride == X3_STRIDE_SKINNED)))
        return r.Fail("vertex format");
    if (!r.Count(subsetCount, sizeof(SObjSubset), "subset count")) return false;
    mesh.subsets.assign(subsetCount, SObjSubset{});
    r.Read(mesh.subsets.data(), subsetCount * sizeof(SObjSubset), "subsets");
    mesh.subsetMaterial.assign(subsetCount, nullptr);
    for (uint32_t i = 0; i < subsetCount; ++i) {
        SObjSubset& s = mesh.subsets[i];
        s.dwMaterial = 0;
        if (s.wMaterial == X3_NO_MATERIAL) continue;
        if (s.wMaterial >= frame.materials.size()) return r.Fail("subset material");
        // Points into the frame's material array, which ReadFrame has already filled and does not
        // resize again.
        mesh.subsetMaterial[i] = &frame.materials[s.wMaterial];
    }

    if (!r.Get(&mesh.dwVertexCount, "vertex count") ||
        !r.Count(mesh.dwVertexCount, mesh.dwStride, "vertex count"))
        return false;
    // Vertices and indices are remembered in place and copied to the device buffers only after the
    // checks below, so the image must stay valid until Create returns.
    const BYTE* vertices = r.p;
    const size_t vertexBytes = (size_t)mesh.dwVertexCount * mesh.dwStride;
    r.Skip(vertexBytes, "vertices");
    if (!r.Get(&mesh.dwIndexCount, "index count") || !r.Count(mesh.dwIndexCount, 2, "index count"))
        return false;
    if (mesh.dwIndexCount % 3) return r.Fail("index count");
    const BYTE* indices = r.p;
    const size_t indexBytes = (size_t)mesh.dwIndexCount * 2;
    r.Skip(indexBytes, "indices");
    for (uint32_t i = 0; i < mesh.dwIndexCount; ++i) {
        uint16_t ix;
        std::memcpy(&ix, indices + 2 * i, 2);
        // Checked once here because MakeMeshSortFaces fetches vertices by index without a test.
        if (ix >= mesh.dwVertexCount) return r.Fail("index past the vertices");
    }
    const uint32_t faceCount = mesh.dwIndexCount / 3;
    for (const SObjSubset& s : mesh.subsets) {
        // Added in 64 bits: a start of 0xFFFFFFFF with a count of 2 would wrap to 1 in 32 bits and
        // pass.
        if ((uint64_t)s.dwFaceStart + s.dwFaceCount > faceCount) return r.Fail("subset faces");
        if ((uint64_t)s.dwVertexStart + s.dwVertexCount > mesh.dwVertexCount)
            return r.Fail("subset vertices");
    }

    // The skin block is read only when both the file kind and the vertex format are skinned; a
    // static mesh in a skinned file goes straight to its bounds.
    if (ctx.skinned && mesh.dwFVF == X3_FVF_SKINNED) {
        if (!r.Get(&mesh.dwInfluences, "skin") || !r.Get(&mesh.dwPaletteSize, "skin") ||
            !r.Get(&mesh.dwBoneCount, "skin"))
            return false;
        // anBone is indexed up to dwPaletteSize in the loop below and in DrawSkinned.
        if (mesh.dwPaletteSize > X3_PALETTE_SIZE) return r.Fail("palette size");
        if (!r.Count(mesh.dwBoneCount, 64 + X3_BONE_NAME_SIZE, "bone count")) return false;
        mesh.boneOffset.resize(mesh.dwBoneCount);
        r.Read(mesh.boneOffset.data(), (size_t)mesh.dwBoneCount * 64, "bone offsets");
        mesh.boneNames.resize((size_t)mesh.dwBoneCount * X3_BONE_NAME_SIZE);
        r.Read(mesh.boneNames.data(), mesh.boneNames.size(), "bone names");
        for (uint32_t b = 0; b < mesh.dwBoneCount; ++b)
            if (!IsTerminated(mesh.BoneName(b), X3_BONE_NAME_SIZE))
                return r.Fail("bone name unterminated");
        // Filled by BindBones after the whole tree is read, since a bone may lie in a later frame.
        mesh.boneMatrix.assign(mesh.dwBoneCount, nullptr);
        for (const SObjSubset& s : mesh.subsets)
            for (uint32_t j = 0; j < mesh.dwPaletteSize; ++j)
                if (s.anBone[j] != -1 &&
                    (s.anBone[j] < 0 || (uint32_t)s.anBone[j] >= mesh.dwBoneCount))
                    return r.Fail("palette entry");
        // Each vertex names palette slots; the shader reads c[24 + 3 slot].
        for (uint32_t v = 0; v < mesh.dwVertexCount; ++v) {
            const BYTE* slot = vertices + (size_t)v * mesh.dwStride + 16;
            for (int k = 0; k < 4; ++k)
                if (slot[k] >= X3_PALETTE_SIZE) return r.Fail("vertex palette slot");
        }
    }

    if (!r.Get(&mesh.bounds, "mesh bounds")) return false;
    uint32_t triCount = 0;
    if (!r.Get(&triCount, "triangle count") || !r.Count(triCount, X3_TRI_SIZE, "triangle count"))
        return false;
    // Without keepCollision the records are stepped over, and the triangle queries then report no
    // hit for this mesh.
    if (ctx.keepCollision && triCount) {
        mesh.tris.resize(triCount);
        r.Read(mesh.tris.data(), (size_t)triCount * X3_TRI_SIZE, "triangles");
        mesh.bHasTris = true;
    } else {
        r.Skip((uint64_t)triCount * X3_TRI_SIZE, "triangles");
    }
    if (r.error) return false;

    // Device buffers; a failure leaves the mesh undrawable, the image is still read on.
    if (ctx.device && mesh.dwVertexCount && mesh.dwIndexCount) {
        D3DPOOL pool;
        DWORD usage = BufferUsage(&pool);
        bool ok = SUCCEEDED(ctx.device->CreateVertexBuffer((UINT)vertexBytes, usage, 0, pool,
                                                           &mesh.pVB)) &&
                  SUCCEEDED(ctx.device->CreateIndexBuffer((UINT)indexBytes, usage, D3DFMT_INDEX16,
                                                          pool, &mesh.pIB));
        BYTE* dst = nullptr;
        if (ok && SUCCEEDED(mesh.pVB->Lock(0, 0, &dst, D3DLOCK_NOSYSLOCK)) && dst) {
            std::memcpy(dst, vertices, vertexBytes);
            mesh.pVB->Unlock();
        } else {
            ok = false;
        }
        dst = nullptr;
        if (ok && SUCCEEDED(mesh.pIB->Lock(0, 0, &dst, D3DLOCK_NOSYSLOCK)) && dst) {
            std::memcpy(dst, indices, indexBytes);
            mesh.pIB->Unlock();
        } else {
            ok = false;
        }
        // Draw tests byDrawable, so a half-made pair of buffers is not used; whatever was created
        // is freed by Release.
        mesh.byDrawable = ok ? 1 : 0;
        if (!ok) DebugLogPrintf("CObjMesh::Read [%s] buffers failed\n", mesh.szName);
    }
    mesh.SetDrawPass();
    return true;
}

bool ReadFrame(CObjFrame& f, X3Reader& r, const ReadContext& ctx, int depth);

bool ReadKeys(X3Reader& r, CObjAnim& a) {
    uint32_t n = 0;
    if (!r.Get(&n, "position keys") || !r.Count(n, X3_POS_KEY_SIZE, "position keys")) return false;
    a.pos.resize(n);
    r.Read(a.pos.data(), (size_t)n * X3_POS_KEY_SIZE, "position keys");
    if (!r.Get(&n, "rotation keys") || !r.Count(n, X3_ROT_KEY_SIZE, "rotation keys")) return false;
    a.rot.resize(n);
    r.Read(a.rot.data(), (size_t)n * X3_ROT_KEY_SIZE, "rotation keys");
    if (!r.Get(&n, "scale keys") || !r.Count(n, X3_POS_KEY_SIZE, "scale keys")) return false;
    a.scale.resize(n);
    r.Read(a.scale.data(), (size_t)n * X3_POS_KEY_SIZE, "scale keys");
    if (!r.Get(&n, "matrix keys") || !r.Count(n, X3_MATRIX_KEY_SIZE, "matrix keys")) return false;
    a.matrix.resize(n);
    r.Read(a.matrix.data(), (size_t)n * X3_MATRIX_KEY_SIZE, "matrix keys");
    if (r.error) return false;
    auto ascending = [](const auto& keys) {
        for (size_t i = 1; i < keys.size(); ++i)
            if (keys[i].dwTime < keys[i - 1].dwTime) return false;
        return true;
    };
    // FindKey and BuildIndex depend on ascending times. Equal neighbours are accepted; KeyFraction
    // handles them. Matrix keys are not checked, and GetMatrix does not sample them.
    if (!ascending(a.pos) || !ascending(a.rot) || !ascending(a.scale))
        return r.Fail("key times out of order");
    return true;
}

bool ReadFrame(CObjFrame& f, X3Reader& r, const ReadContext& ctx, int depth) {
    if (depth > X3_MAX_DEPTH) return r.Fail("frames nested too deep");
    f.pFile = ctx.file;
    if (!r.Read(f.szName, sizeof f.szName, "frame name")) return false;
    if (!IsTerminated(f.szName, sizeof f.szName)) return r.Fail("frame name unterminated");
    if (!r.Get(&f.mLocal, "frame matrix")) return false;
    f.mPrevWorld = f.mLocal;
    uint16_t n = 0;
    if (!r.Get(&n, "material count") || !r.Count(n, sizeof(CObjMaterial), "material count"))
        return false;
    f.materials.resize(n);
    // One entry per material, in the same order; LayerTexture depends on that.
    f.textures.assign(n, SObjMaterialTextures{});
    r.Read(f.materials.data(), (size_t)n * sizeof(CObjMaterial), "materials");
    for (CObjMaterial& m : f.materials)
        for (SObjLayer& l : m.layer) {
            l.dwTexture = 0;
            if (!IsTerminated(l.szTexture, sizeof l.szTexture))
                return r.Fail("texture name unterminated");
        }
    if (n && ctx.device) f.BindTextures();

    if (!r.Get(&n, "mesh count")) return false;
    // Each mesh record is at least 320 bytes.
    if (!r.Count(n, 320, "mesh count")) return false;
    f.meshes = std::vector<CObjMesh>(n);
    for (CObjMesh& m : f.meshes) {
        m.pFile = ctx.file;
        m.pFrame = &f;
        if (!ReadMesh(m, f, r, ctx)) return false;
    }

    CObjAnim& a = f.anim;
    a = CObjAnim();
    if (!r.Get(&a.byFlags, "animation") ||
        !r.Read(a.adwTime, sizeof a.adwTime, "animation times") || !ReadKeys(r, a))
        return false;
    // Replaces the times read from the image with those of the actual keys, then indexes them;
    // both steps need the keys in place.
    a.Prepare(0);
    a.MakeIndex();

    // The smallest child is a name, a 64-byte matrix and three 16-bit counts, hence the 6.
    if (!r.Get(&n, "child count") || !r.Count(n, X3_FRAME_NAME_SIZE + 64 + 6, "child count"))
        return false;
    // Sized in one go: meshes and bone bindings keep addresses of these frames, which growing the
    // vector would move.
    f.children = std::vector<CObjFrame>(n);
    for (CObjFrame& c : f.children)
        if (!ReadFrame(c, r, ctx, depth + 1)) return false;
    return true;
}

// Copies two 32-bit words per subset vertex out of the vertex buffer. If the buffer is missing or
// cannot be locked, nothing is written and the cursor stays, so the entries of the next mesh
// follow directly.
void MakeMeshColors(CObjMesh& m, uint32_t*& out, const uint32_t* end) {
    if (!m.pVB) return;
    BYTE* v = nullptr;
    if (FAILED(m.pVB->Lock(0, 0, &v, D3DLOCK_NOSYSLOCK)) || !v) return;
    const size_t off = m.dwStride == X3_STRIDE_SKINNED ? 32 : 24;
    for (const SObjSubset& s : m.subsets)
        for (uint32_t i = 0; i < s.dwVertexCount && out + 2 <= end; ++i) {
            const BYTE* p = v + (size_t)(s.dwVertexStart + i) * m.dwStride + off;
            std::memcpy(out, p, 8);
            out += 2;
        }
    m.pVB->Unlock();
}

// Children come before the frame's own meshes; whoever reads the table back must walk in the same
// order.
void MakeFaceTableRec(CObjFrame& f, uint32_t*& out, const uint32_t* end) {
    for (CObjFrame& c : f.children)
        MakeFaceTableRec(c, out, end);
    for (CObjMesh& m : f.meshes)
        MakeMeshColors(m, out, end);
}

// Counts per subset, not per mesh: a vertex used by two subsets counts twice, just as
// MakeMeshColors writes it.
size_t CountSubsetVertices(const CObjFrame& f) {
    size_t n = 0;
    for (const CObjFrame& c : f.children)
        n += CountSubsetVertices(c);
    for (const CObjMesh& m : f.meshes)
        for (const SObjSubset& s : m.subsets)
            n += s.dwVertexCount;
    return n;
}

// One buffer for all files, rewritten by each Create and empty after a successful one.
char s_szReadError[160];

} // namespace

const char* GetX3ReadError() {
    return s_szReadError;
}

// Expects vMin and vMax to be set. For a box from 0, 0, 0 to 2, 4, 4 the centre is 1, 2, 2 and the
// diagonal 6, so the radius is 3 and the sphere reaches the corners.
void FinishBounds(SObjBounds* b) {
    D3DXVECTOR3 d = b->vMax - b->vMin;
    b->vCentre = b->vMin + d * 0.5f;
    b->fRadius = D3DXVec3Length(&d) * 0.5f;
}

void InitObjLayer(SObjLayer* l) {
    std::memset(l, 0, sizeof *l);
    l->mtrl.Diffuse = {1, 1, 1, 1};
    l->mtrl.Ambient = {1, 1, 1, 1};
    l->fSpeedU = l->fSpeedV = l->fUnused = l->fPhase = 1.f;
    D3DXMatrixIdentity(&l->mTexture);
}

void InitObjMaterial(CObjMaterial* m) {
    std::memset(m, 0, sizeof *m);
    m->byLayerCount = X3_LAYERS;
    for (SObjLayer& l : m->layer)
        InitObjLayer(&l);
}

// ---------------------------------------------------------------------------------------------

CObjMesh::~CObjMesh() {
    Release();
}

// Clears the pointers after releasing, so the destructor can follow an explicit call without
// releasing twice.
void CObjMesh::Release() {
    if (pVB) pVB->Release(), pVB = nullptr;
    if (pIB) pIB->Release(), pIB = nullptr;
    byDrawable = 0;
}

CObjFrame::CObjFrame() {
    D3DXMatrixIdentity(&mLocal);
    mWorld = mInvWorld = mPrevWorld = mRotation = mStatic = mLocal;
}

void CObjFrame::Release() {
    ReleaseTextures();
    meshes.clear();
    children.clear();
    materials.clear();
    textures.clear();
    anim.Free();
}

// Looks each bone name up from the root of the file and stores the address of that frame's mWorld,
// so later updates reach DrawSkinned without rebinding. The first missing name stops the walk,
// leaving the rest unbound.
HRESULT CObjFrame::BindBones(CObjFile* file) {
    for (CObjMesh& m : meshes)
        for (uint32_t b = 0; b < m.dwBoneCount; ++b) {
            CObjFrame* bone = file->root.FindFrame(m.BoneName(b), nullptr);
            if (!bone) {
                DebugLogPrintf("CObjFrame::BindBones [%s] not found\n", m.BoneName(b));
                return E_FAIL;
            }
            m.boneMatrix[b] = &bone->mWorld;
        }
    for (CObjFrame& c : children) {
        HRESULT hr = c.BindBones(file);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// Depth-first search ignoring case; the first match wins. counter goes up once per child entered,
// so starting from 0 it ends as the index GetFrame accepts.
CObjFrame* CObjFrame::FindFrame(const char* name, short* counter) {
    if (strcasecmp(szName, name) == 0) return this;
    for (CObjFrame& c : children) {
        if (counter) ++*counter;
        if (CObjFrame* f = c.FindFrame(name, counter)) return f;
    }
    return nullptr;
}

// Counts n down in the order FindFrame counts up. With a root holding A and B, and A holding A1, n
// = 3 passes A at 2 and A1 at 1 and returns B at 0. The caller's n is used up; too large an index
// gives null.
CObjFrame* CObjFrame::GetFrame(CObjFrame* root, short* n) {
    if (!root) return nullptr;
    if (*n == 0) return root;
    for (CObjFrame& c : root->children) {
        --*n;
        if (CObjFrame* f = GetFrame(&c, n)) return f;
    }
    return nullptr;
}

// Numbers the materials of the whole tree, a frame's own before its children's. With 2 in the
// root, n = 3 becomes 1 and picks the second material of the first child, if it has that many. n
// must not be negative and is modified.
CObjMaterial* CObjFrame::GetMaterial(CObjFrame* root, int* n) {
    if (!root) return nullptr;
    if (*n < (int)root->materials.size()) return &root->materials[*n];
    *n -= (int)root->materials.size();
    for (CObjFrame& c : root->children)
        if (CObjMaterial* m = GetMaterial(&c, n)) return m;
    return nullptr;
}

int CObjFrame::CountMaterials(const CObjFrame* root) {
    if (!root) return 0;
    int n = (int)root->materials.size();
    for (const CObjFrame& c : root->children)
        n += CountMaterials(&c);
    return n;
}

int CObjFrame::GetMeshCount(const CObjFrame* root) {
    if (!root) return 0;
    int n = (int)root->meshes.size();
    for (const CObjFrame& c : root->children)
        n += GetMeshCount(&c);
    return n;
}

int CObjFrame::GetVertexCount(const CObjFrame* root) {
    if (!root) return 0;
    int n = 0;
    for (const CObjMesh& m : root->meshes)
        n += (int)m.dwVertexCount;
    for (const CObjFrame& c : root->children)
        n += GetVertexCount(&c);
    return n;
}

int CObjFrame::GetIndexCount(const CObjFrame* root) {
    if (!root) return 0;
    int n = 0;
    for (const CObjMesh& m : root->meshes)
        n += (int)m.dwIndexCount;
    for (const CObjFrame& c : root->children)
        n += GetIndexCount(&c);
    return n;
}

void CObjFrame::SetColor(float r, float g, float b, float a) {
    for (CObjMesh& m : meshes)
        m.afColor[0] = r, m.afColor[1] = g, m.afColor[2] = b, m.afColor[3] = a;
    for (CObjFrame& c : children)
        c.SetColor(r, g, b, a);
}

void CObjFrame::SetShaderColor(float r, float g, float b, float a) {
    for (CObjMesh& m : meshes)
        m.afShaderColor[0] = r, m.afShaderColor[1] = g, m.afShaderColor[2] = b,
        m.afShaderColor[3] = a;
    for (CObjFrame& c : children)
        c.SetShaderColor(r, g, b, a);
}

// room counts vertices and each takes two words, hence the factors of 2. The result is the number
// written, which is below the expected count when a mesh was passed over.
size_t CObjFrame::MakeFaceTable(CObjFrame* root, uint32_t* out, size_t room) {
    uint32_t* cursor = out;
    MakeFaceTableRec(*root, cursor, out + room * 2);
    return (size_t)(cursor - out) / 2;
}

// ---------------------------------------------------------------------------------------------

CObjFile::CObjFile() = default;

CObjFile::~CObjFile() {
    savedColors.clear();
    root.Release();
}

// After a failure the tree may be partly filled; GetX3ReadError tells why, and the destructor
// frees what was created.
bool CObjFile::Create(IDirect3DDevice8* device, const BYTE* image, size_t size, const char* name,
                      bool keepCollision) {
    if (name) {
        snprintf(root.szName, sizeof root.szName, "%s", name);
        SetModelFolderFromPath(name);
    }
    DebugTrace("CObjFile::Create [%s]\n", root.szName);
    root.pFile = this;
    X3Reader r{image, image + (image ? size : 0)};
    SX3Header h;
    s_szReadError[0] = '\0';
    if (!image || !r.Get(&h, "header")) {
        snprintf(s_szReadError, sizeof s_szReadError, "short header");
        DebugLogPrintf("CObjFile::Create [%s] refused: short header\n", root.szName);
        return false;
    }
    byKind = h.byKind;
    byVersion = h.byVersion;
    // Only older versions are refused; a newer one is read in the current layout.
    if (h.byVersion < X3_VERSION) {
        DebugTrace("\"%s\"は、ファイルバージョンが古く読み込めません。", root.szName);
        snprintf(s_szReadError, sizeof s_szReadError, "version %d", h.byVersion);
        DebugLogPrintf("CObjFile::Create [%s] refused: version %d\n", root.szName, h.byVersion);
        return false;
    }
    fCellEdge = h.fCellEdge;
    fCellEdge2 = h.fCellEdge2;
    ReadContext ctx{device, this, h.byKind == X3_KIND_SKINNED, keepCollision};
    r.Count(h.wFrameCount, X3_FRAME_NAME_SIZE + 64 + 6, "frame count");
    root.children = std::vector<CObjFrame>(r.error ? 0 : h.wFrameCount);
    bool ok = !r.error;
    for (CObjFrame& f : root.children)
        if (!(ok = ReadFrame(f, r, ctx, 1))) break;
    if (ok) ok = r.Get(&bounds, "model bounds");
    if (!ok) {
        snprintf(s_szReadError, sizeof s_szReadError, "%s at byte %zu", r.error ? r.error : "?",
                 (size_t)(r.p - image));
        DebugLogPrintf("CObjFile::Create [%s] refused: %s at byte %zu\n", root.szName,
                       r.error ? r.error : "?", (size_t)(r.p - image));
        return false;
    }
    if (ctx.skinned && FAILED(root.BindBones(this))) {
        snprintf(s_szReadError, sizeof s_szReadError, "a bone frame is missing");
        return false;
    }
    // Two words per vertex. MakeFaceTable then reads the vertex buffers back, so a model loaded
    // without a device keeps the zeros set here.
    savedColors.assign(CountSubsetVertices(root) * 2, 0);
    CObjFrame::MakeFaceTable(&root, savedColors.data(), savedColors.size() / 2);
    dwMeshCount = (uint32_t)CObjFrame::GetMeshCount(&root);
    afColor[0] = afColor[1] = afColor[2] = afColor[3] = 1.f;
    return true;
}

void CObjFile::RebuildTextures() {
    root.RebuildTextures();
}

void CObjFile::ReleaseTextures() {
    root.ReleaseTextures();
}
