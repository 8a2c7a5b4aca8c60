// D3DX meshes in system memory: creation, cloning between vertex formats, the attribute sort,
// normals, and skin meshes with their conversion to indexed blending.
#include "platform/d3dx8.h"
#include "platform/d3dx8_mesh_internal.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <new>

// Keeps triangle meshes as byte vectors and reaches their fields through offsets worked out from
// the FVF code. A mesh starts zero-filled or from arrays; cloning, reordering and normal
// computation then read or rewrite its vertex, index and attribute vectors, which must stay in
// step. A skin mesh holds one reference to such a mesh plus bone lists, and its conversion yields
// a new mesh and a buffer of bone palettes. Both are reference counted. Interface pointers passed
// in are cast to the concrete mesh class, so they must come from the functions here.
SFVFLayout D3DXGetFVFLayout(DWORD fvf) {
    SFVFLayout l = {-1, -1, -1, -1, -1, -1, -1, 0, 0};
    int off = 0;
    DWORD pos = fvf & D3DFVF_POSITION_MASK;
    if (pos == D3DFVF_XYZ || (pos >= D3DFVF_XYZB1 && pos <= D3DFVF_XYZB5)) {
        l.position = 0;
        off = 12;
        if (pos >= D3DFVF_XYZB1) {
            int betas = (int)(pos - D3DFVF_XYZRHW) / 2; // XYZB1 (6): 1 ... XYZB5 (14): 5
            // With this flag the last blend slot holds four byte indices instead of a float. XYZB2
            // then gives one weight at 12, indices at 16 and normals from 20; XYZB1 has no weight
            // left, so weights stays -1.
            if (fvf & D3DFVF_LASTBETA_UBYTE4) {
                l.weightCount = betas - 1;
                if (l.weightCount) l.weights = off;
                l.indices = off + 4 * l.weightCount;
            } else {
                l.weightCount = betas;
                l.weights = off;
            }
            off += 4 * betas;
        }
    } else if (pos == D3DFVF_XYZRHW) {
        l.position = 0;
        off = 16;
    }
    // Fields are laid out in the fixed FVF order, so each offset depends on the fields present
    // before it. XYZ, normal, diffuse and one texture set give offsets 0, 12, 24 and 28 and a size
    // of 36.
    if (fvf & D3DFVF_NORMAL) l.normal = off, off += 12;
    // Point size takes up room but gets no offset, so CopyVertex does not carry it over.
    if (fvf & D3DFVF_PSIZE) off += 4;
    if (fvf & D3DFVF_DIFFUSE) l.diffuse = off, off += 4;
    if (fvf & D3DFVF_SPECULAR) l.specular = off, off += 4;
    int tex = (int)((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
    if (tex) l.tex0 = off;
    // Counts each texture set as two floats; only the first set has an offset.
    off += 8 * tex;
    // A code with no known field ends with size 0, which the creation functions and CloneMeshFVF
    // refuse.
    l.size = off;
    return l;
}

namespace {

// Counts come from vector sizes: attr has one entry per face, ib three indices per face in the
// width that options selects, and vb a whole number of layout.size strides. Code that changes one
// of them has to keep the others and the layout consistent.
class CMesh final : public ID3DXMesh {
  public:
    DWORD fvf = 0, options = 0;
    SFVFLayout layout{};
    std::vector<BYTE> vb;    // vertices
    std::vector<BYTE> ib;    // 16- or 32-bit indices
    std::vector<DWORD> attr; // per face
    // Cache of the attribute ranges; while it is empty, GetAttributeTable rebuilds it on demand.
    std::vector<D3DXATTRIBUTERANGE> table;
    // The creator owns the first reference, so CreateSkinMesh has to add its own.
    ULONG refs = 1;

    bool Wide() const { return options & D3DXMESH_32BIT; }
    DWORD Faces() const { return (DWORD)attr.size(); }
    // The layout is zero until an FVF is set, so the test prevents a division by zero.
    DWORD Vertices() const { return layout.size ? (DWORD)(vb.size() / layout.size) : 0; }
    // Takes a corner position, face * 3 + corner, not a face number.
    DWORD Index(size_t i) const {
        if (Wide()) {
            DWORD v;
            std::memcpy(&v, &ib[i * 4], 4);
            return v;
        }
        uint16_t v;
        std::memcpy(&v, &ib[i * 2], 2);
        return v;
    }
    // Needs options set beforehand, because Wide() picks the element size. In the 16-bit form
    // upper bits are dropped, hence the limit of 0x10000 vertices elsewhere, which makes 65535 the
    // largest index.
    void SetIndices(const std::vector<DWORD>& ix) {
        ib.assign(ix.size() * (Wide() ? 4 : 2), 0);
        for (size_t i = 0; i < ix.size(); ++i) {
            if (Wide())
                std::memcpy(&ib[i * 4], &ix[i], 4);
            else {
                uint16_t v = (uint16_t)ix[i];
                std::memcpy(&ib[i * 2], &v, 2);
            }
        }
    }
    std::vector<DWORD> Indices() const {
        std::vector<DWORD> ix(attr.size() * 3);
        for (size_t i = 0; i < ix.size(); ++i)
            ix[i] = Index(i);
        return ix;
    }
    // One range per run of equal attributes, each with the span of vertices its faces use.
    void BuildTable() {
        table.clear();
        // Only neighbouring faces are merged: attributes 0, 0, 1, 0 give three ranges, the last
        // again for 0. One range per attribute therefore needs sorted faces.
        for (DWORD f = 0; f < Faces(); ++f) {
            if (table.empty() || table.back().AttribId != attr[f])
                table.push_back({attr[f], f, 0, UINT_MAX, 0});
            D3DXATTRIBUTERANGE& r = table.back();
            ++r.FaceCount;
            for (int k = 0; k < 3; ++k) {
                DWORD v = Index((size_t)f * 3 + k);
                // The old end is taken before VertexStart moves, or lowering the start would lose
                // the upper bound. With start 5 and count 1, vertex 3 keeps end 6, moves the start
                // to 3 and makes the count 3.
                DWORD end = r.VertexStart == UINT_MAX ? v + 1 : r.VertexStart + r.VertexCount;
                if (r.VertexStart == UINT_MAX || v < r.VertexStart) r.VertexStart = v;
                end = std::max(end, v + 1);
                r.VertexCount = end - r.VertexStart;
            }
        }
        for (D3DXATTRIBUTERANGE& r : table)
            if (r.VertexStart == UINT_MAX) r.VertexStart = 0;
    }

    HRESULT QueryInterface(REFIID, void** ppv) override {
        if (ppv) *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override {
        // The result is held in a local because the member is gone once the object has deleted
        // itself.
        ULONG r = --refs;
        if (!r) delete this;
        return r;
    }
    DWORD GetNumFaces() override { return Faces(); }
    DWORD GetNumVertices() override { return Vertices(); }
    DWORD GetFVF() override { return fvf; }
    DWORD GetOptions() override { return options; }
    // Hands out the live storage rather than a copy, so writes take effect at once and Unlock has
    // nothing to do. The pointer goes stale when OptimizeInplace swaps in a new vertex vector.
    HRESULT LockVertexBuffer(DWORD, BYTE** data) override {
        if (!data) return D3DERR_INVALIDCALL;
        *data = vb.data();
        return D3D_OK;
    }
    HRESULT UnlockVertexBuffer() override { return D3D_OK; }
    HRESULT LockIndexBuffer(DWORD, BYTE** data) override {
        if (!data) return D3DERR_INVALIDCALL;
        *data = ib.data();
        return D3D_OK;
    }
    HRESULT UnlockIndexBuffer() override { return D3D_OK; }
    HRESULT LockAttributeBuffer(DWORD, DWORD** data) override {
        if (!data) return D3DERR_INVALIDCALL;
        *data = attr.data();
        // The caller may now write new ids, so the cached ranges can no longer be relied on; the
        // next GetAttributeTable call builds them again.
        table.clear();
        return D3D_OK;
    }
    HRESULT UnlockAttributeBuffer() override { return D3D_OK; }
    // Meant for two calls: with a null out it reports the number of ranges, then with an array it
    // treats *size as the capacity and sets it to the number copied.
    HRESULT GetAttributeTable(D3DXATTRIBUTERANGE* out, DWORD* size) override {
        if (!size) return D3DERR_INVALIDCALL;
        if (table.empty() && Faces()) BuildTable();
        if (!out) {
            *size = (DWORD)table.size();
            return D3D_OK;
        }
        DWORD n = std::min(*size, (DWORD)table.size());
        std::copy(table.begin(), table.begin() + n, out);
        *size = n;
        return D3D_OK;
    }
    HRESULT CloneMeshFVF(DWORD opts, DWORD newFvf, IDirect3DDevice8*, ID3DXMesh** out) override;
    HRESULT OptimizeInplace(DWORD flags, const DWORD*, DWORD* adjacencyOut, DWORD* faceRemap,
                            LPD3DXBUFFER* vertexRemap) override;
};

// Converts one vertex between layouts. Fields missing from the source stay zero from the memset,
// and fields missing from the target are dropped, as an offset of -1 on either side skips the
// copy.
void CopyVertex(const SFVFLayout& from, const BYTE* src, const SFVFLayout& to, BYTE* dst) {
    std::memset(dst, 0, to.size);
    auto copy = [&](int a, int b, int n) {
        if (a >= 0 && b >= 0) std::memcpy(dst + b, src + a, n);
    };
    copy(from.position, to.position, 12);
    // Blend weights vary in number, so only as many as both layouts hold are copied: three into
    // one keeps the first.
    if (from.weights >= 0 && to.weights >= 0)
        std::memcpy(dst + to.weights, src + from.weights,
                    4 * std::min(from.weightCount, to.weightCount));
    copy(from.indices, to.indices, 4);
    copy(from.normal, to.normal, 12);
    copy(from.diffuse, to.diffuse, 4);
    copy(from.specular, to.specular, 4);
    copy(from.tex0, to.tex0, 8);
}

// Builds an independent mesh with its own buffers and a first reference for the caller. The given
// options replace the source's instead of being added to them, and the new attribute table is left
// empty until asked for.
HRESULT CMesh::CloneMeshFVF(DWORD opts, DWORD newFvf, IDirect3DDevice8*, ID3DXMesh** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    CMesh* m = new (std::nothrow) CMesh;
    if (!m) return E_OUTOFMEMORY;
    m->fvf = newFvf;
    m->options = opts;
    m->layout = D3DXGetFVFLayout(newFvf);
    // Vertices() is the source's count here, as m has no data yet. A clone without 32-bit indices
    // cannot address more than 0x10000 vertices.
    if (!m->layout.size || (!m->Wide() && Vertices() > 0x10000)) {
        delete m;
        return D3DERR_INVALIDCALL;
    }
    const DWORD n = Vertices();
    m->vb.assign((size_t)n * m->layout.size, 0);
    for (DWORD v = 0; v < n; ++v)
        CopyVertex(layout, &vb[(size_t)v * layout.size], m->layout,
                   &m->vb[(size_t)v * m->layout.size]);
    m->attr = attr;
    // The indices go through DWORDs because source and clone may use different widths; copying the
    // raw bytes would only work when they match.
    m->SetIndices(Indices());
    *out = m;
    return D3D_OK;
}

// Works out a new face order first, then new vertices and indices, and replaces the members only
// after the last check that can fail. The input adjacency is ignored.
HRESULT CMesh::OptimizeInplace(DWORD flags, const DWORD*, DWORD* adjacencyOut, DWORD* faceRemap,
                               LPD3DXBUFFER* vertexRemap) {
    const DWORD faces = Faces();
    std::vector<DWORD> order(faces);
    for (DWORD f = 0; f < faces; ++f)
        order[f] = f;
    // A stable sort keeps faces with the same attribute in their former relative order. Without
    // the flag the order stays as it was.
    if (flags & D3DXMESHOPT_ATTRSORT)
        std::stable_sort(order.begin(), order.end(),
                         [&](DWORD a, DWORD b) { return attr[a] < attr[b]; });
    std::vector<DWORD> ix = Indices();
    std::vector<DWORD> newIx(ix.size()), newAttr(faces), remap;
    std::vector<BYTE> newVb;
    if (flags & (D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_COMPACT)) {
        // Vertices in order of first use, once per attribute run.
        std::map<std::pair<DWORD, DWORD>, DWORD> placed;
        for (DWORD i = 0; i < faces; ++i) {
            DWORD f = order[i];
            newAttr[i] = attr[f];
            // With the sort, a vertex used by attributes 0 and 1 is placed twice, so each
            // attribute's vertices form one contiguous block. Compacting alone uses key 0
            // throughout, so nothing is split and only unused vertices go.
            DWORD key = (flags & D3DXMESHOPT_ATTRSORT) ? attr[f] : 0;
            for (int k = 0; k < 3; ++k) {
                DWORD v = ix[(size_t)f * 3 + k];
                // remap.size() is the number the next new vertex will get. A pair already in the
                // map keeps its earlier number, and remap records the old vertex behind each new
                // one.
                auto [it, added] = placed.try_emplace({key, v}, (DWORD)remap.size());
                if (added) remap.push_back(v);
                newIx[(size_t)i * 3 + k] = it->second;
            }
        }
        // Splitting can push the count past what 16-bit indices reach. Returning before the swap
        // leaves the mesh unchanged.
        if (!Wide() && remap.size() > 0x10000) return D3DXERR_INVALIDMESH;
        newVb.resize(remap.size() * layout.size);
        for (size_t v = 0; v < remap.size(); ++v)
            std::memcpy(&newVb[v * layout.size], &vb[(size_t)remap[v] * layout.size], layout.size);
        vb.swap(newVb);
    } else {
        for (DWORD i = 0; i < faces; ++i) {
            newAttr[i] = attr[order[i]];
            for (int k = 0; k < 3; ++k)
                newIx[(size_t)i * 3 + k] = ix[(size_t)order[i] * 3 + k];
        }
        // No vertex moved, so the remap is the identity.
        for (DWORD v = 0; v < Vertices(); ++v)
            remap.push_back(v);
    }
    attr.swap(newAttr);
    SetIndices(newIx);
    BuildTable();
    // Entry i names the old face now at position i; the caller's array needs one entry per face.
    if (faceRemap) std::copy(order.begin(), order.end(), faceRemap);
    // No adjacency is computed: each of the three edges per face is marked as having no neighbour.
    if (adjacencyOut) std::fill(adjacencyOut, adjacencyOut + (size_t)faces * 3, 0xFFFFFFFFu);
    // The remap also goes from new to old. Failing to create this buffer does not fail the call,
    // as the mesh has already been changed.
    if (vertexRemap) {
        *vertexRemap = nullptr;
        if (SUCCEEDED(D3DXCreateBuffer((DWORD)(remap.size() * 4), vertexRemap)))
            std::memcpy((*vertexRemap)->GetBufferPointer(), remap.data(), remap.size() * 4);
    }
    return D3D_OK;
}

// Ties a shared mesh to its bones. Bone numbers are positions in the bones vector, and each bone's
// vertices and weights are parallel lists.
class CSkinMesh final : public ID3DXSkinMesh {
  public:
    CMesh* mesh = nullptr;
    std::vector<SXBone> bones;
    ULONG refs = 1;

    ~CSkinMesh() override {
        if (mesh) mesh->Release();
    }
    HRESULT QueryInterface(REFIID, void** ppv) override {
        if (ppv) *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override {
        ULONG r = --refs;
        if (!r) delete this;
        return r;
    }
    DWORD GetNumBones() override { return (DWORD)bones.size(); }
    // Returns the shared mesh itself with an extra reference, which the caller must release;
    // changes made to it also affect this skin mesh.
    HRESULT GetOriginalMesh(ID3DXMesh** out) override {
        if (!out) return D3DERR_INVALIDCALL;
        mesh->AddRef();
        *out = mesh;
        return D3D_OK;
    }
    // Influences of each vertex, strongest first.
    std::vector<std::vector<std::pair<float, DWORD>>> Influences() const {
        std::vector<std::vector<std::pair<float, DWORD>>> inf(mesh->Vertices());
        // Turns the per-bone lists into per-vertex ones. Vertex numbers outside the mesh, weights
        // of zero or less and entries without a partner in the other list are left out.
        for (DWORD b = 0; b < bones.size(); ++b)
            for (size_t i = 0; i < bones[b].vertices.size() && i < bones[b].weights.size(); ++i)
                if (bones[b].vertices[i] < inf.size() && bones[b].weights[i] > 0.f)
                    inf[bones[b].vertices[i]].push_back({bones[b].weights[i], b});
        // Bones were added in rising order, so the stable sort leaves equal weights in bone order
        // and the result is repeatable.
        for (auto& v : inf)
            std::stable_sort(v.begin(), v.end(),
                             [](const auto& a, const auto& b) { return a.first > b.first; });
        return inf;
    }
    HRESULT GetMaxVertexInfluences(DWORD* n) override {
        if (!n) return D3DERR_INVALIDCALL;
        *n = 0;
        for (const auto& v : Influences())
            *n = std::max(*n, (DWORD)v.size());
        return D3D_OK;
    }
    // Counts the distinct bones over a face's three corners, before any cut to two per vertex:
    // corners using {1,2}, {2,3} and {3} give 3.
    HRESULT GetMaxFaceInfluences(DWORD* n) override {
        if (!n) return D3DERR_INVALIDCALL;
        auto inf = Influences();
        *n = 0;
        std::vector<DWORD> ix = mesh->Indices();
        for (DWORD f = 0; f < mesh->Faces(); ++f) {
            std::vector<DWORD> set;
            for (int k = 0; k < 3; ++k)
                for (const auto& p : inf[ix[(size_t)f * 3 + k]])
                    if (std::find(set.begin(), set.end(), p.second) == set.end())
                        set.push_back(p.second);
            *n = std::max(*n, (DWORD)set.size());
        }
        return D3D_OK;
    }
    // Counts the stored entries, including zero weights that Influences() would skip; an unknown
    // bone gives 0.
    DWORD GetNumBoneInfluences(DWORD bone) override {
        return bone < bones.size() ? (DWORD)bones[bone].vertices.size() : 0;
    }
    HRESULT GetBoneInfluence(DWORD bone, DWORD* vertices, float* weights) override {
        if (bone >= bones.size() || !vertices || !weights) return D3DERR_INVALIDCALL;
        std::copy(bones[bone].vertices.begin(), bones[bone].vertices.end(), vertices);
        std::copy(bones[bone].weights.begin(), bones[bone].weights.end(), weights);
        return D3D_OK;
    }
    HRESULT ConvertToIndexedBlendedMesh(DWORD options, const DWORD*, DWORD paletteSize,
                                        DWORD* adjacencyOut, DWORD* combinationCount,
                                        LPD3DXBUFFER* boneCombinations, ID3DXMesh** out) override;
};

// Groups faces into combinations whose bones fit one palette, then writes a vertex block for each
// with one weight and byte indices into that palette. The source mesh is only read, and the
// adjacency passed in is ignored.
HRESULT CSkinMesh::ConvertToIndexedBlendedMesh(DWORD options, const DWORD*, DWORD paletteSize,
                                               DWORD* adjacencyOut, DWORD* combinationCount,
                                               LPD3DXBUFFER* boneCombinations, ID3DXMesh** out) {
    if (!out || !boneCombinations || paletteSize < 1) return D3DERR_INVALIDCALL;
    *out = nullptr;
    *boneCombinations = nullptr;
    auto inf = Influences();
    // The output holds two bones per vertex, and the lists are sorted, so the two strongest
    // remain. A face then needs at most six bones, and a palette of six or more always has room
    // for it.
    for (auto& v : inf)
        if (v.size() > 2) v.resize(2);
    const std::vector<DWORD> ix = mesh->Indices();
    const DWORD faces = mesh->Faces();
    std::vector<DWORD> order(faces);
    for (DWORD f = 0; f < faces; ++f)
        order[f] = f;
    // Brings faces with equal attributes together, since only the last combination is tried for
    // each face.
    std::stable_sort(order.begin(), order.end(),
                     [&](DWORD a, DWORD b) { return mesh->attr[a] < mesh->attr[b]; });

    struct Combo {
        DWORD attrib;
        std::vector<DWORD> bones, faces;
    };
    std::vector<Combo> combos;
    for (DWORD f : order) {
        std::vector<DWORD> need;
        for (int k = 0; k < 3; ++k)
            for (const auto& p : inf[ix[(size_t)f * 3 + k]])
                if (std::find(need.begin(), need.end(), p.second) == need.end())
                    need.push_back(p.second);
        // Even an empty palette could not hold this face. Nothing has been allocated for the
        // caller yet, so there is nothing to release.
        if (need.size() > paletteSize) return D3DXERR_TOOMANYINFLUENCES;
        bool fits = false;
        if (!combos.empty() && combos.back().attrib == mesh->attr[f]) {
            // Counts only bones the palette lacks. With size 4 and bones {1,2,3}, a face needing
            // {2,5} adds one and fits; one needing {6,7} then starts a new combination.
            size_t extra = 0;
            for (DWORD b : need)
                if (std::find(combos.back().bones.begin(), combos.back().bones.end(), b) ==
                    combos.back().bones.end())
                    ++extra;
            fits = combos.back().bones.size() + extra <= paletteSize;
        }
        if (!fits) combos.push_back({mesh->attr[f], {}, {}});
        for (DWORD b : need)
            if (std::find(combos.back().bones.begin(), combos.back().bones.end(), b) ==
                combos.back().bones.end())
                combos.back().bones.push_back(b);
        combos.back().faces.push_back(f);
    }

    // Replaces the position format and keeps the other fields. The two blend slots become one
    // float weight and four index bytes.
    const DWORD fvf = (mesh->fvf & ~D3DFVF_POSITION_MASK) | D3DFVF_XYZB2 | D3DFVF_LASTBETA_UBYTE4;
    CMesh* m = new (std::nothrow) CMesh;
    if (!m) return E_OUTOFMEMORY;
    m->fvf = fvf;
    m->options = options & D3DXMESH_32BIT;
    m->layout = D3DXGetFVFLayout(fvf);
    std::vector<DWORD> newIx;
    // One allocation holds all the records followed by all the bone ids, paletteSize per record.
    // Two combinations with palettes of 4 take two records and then 8 ids.
    const DWORD bcSize = sizeof(D3DXBONECOMBINATION) + paletteSize * sizeof(DWORD);
    if (FAILED(D3DXCreateBuffer((DWORD)combos.size() * bcSize, boneCombinations))) {
        delete m;
        return E_OUTOFMEMORY;
    }
    BYTE* bc = (BYTE*)(*boneCombinations)->GetBufferPointer();
    DWORD* ids = (DWORD*)(bc + combos.size() * sizeof(D3DXBONECOMBINATION));
    for (size_t c = 0; c < combos.size(); ++c) {
        D3DXBONECOMBINATION& r = ((D3DXBONECOMBINATION*)bc)[c];
        r.AttribId = combos[c].attrib;
        r.FaceStart = (DWORD)(newIx.size() / 3);
        r.FaceCount = (DWORD)combos[c].faces.size();
        r.VertexStart = m->Vertices();
        // Points into the same buffer, so the ids live exactly as long as boneCombinations does.
        r.BoneId = ids + c * paletteSize;
        // Unused palette places get UINT_MAX, telling them apart from bone 0.
        for (DWORD s = 0; s < paletteSize; ++s)
            r.BoneId[s] = s < combos[c].bones.size() ? combos[c].bones[s] : UINT_MAX;
        // The map starts afresh for each combination: a vertex shared by two of them is written
        // twice, because its bones may sit in different palette slots.
        std::map<DWORD, DWORD> placed;
        for (DWORD f : combos[c].faces)
            for (int k = 0; k < 3; ++k) {
                DWORD v = ix[(size_t)f * 3 + k];
                auto [it, added] = placed.try_emplace(v, m->Vertices());
                if (added) {
                    size_t at = m->vb.size();
                    m->vb.resize(at + m->layout.size);
                    // Taken after the resize, which may have moved the storage.
                    BYTE* dst = &m->vb[at];
                    CopyVertex(mesh->layout, &mesh->vb[(size_t)v * mesh->layout.size], m->layout,
                               dst);
                    BYTE slot[4] = {0, 0, 0, 0};
                    float w = 1.f;
                    const auto& in = inf[v];
                    float total = 0;
                    for (const auto& p : in)
                        total += p.first;
                    // Stores each bone's place in this palette, not its number in the skin: in
                    // palette {4,9}, bone 9 becomes slot 1.
                    for (size_t i = 0; i < in.size(); ++i)
                        slot[i] = (BYTE)(std::find(combos[c].bones.begin(), combos[c].bones.end(),
                                                   in[i].second) -
                                         combos[c].bones.begin());
                    // The second weight is implied as 1 - w; pointing its slot at the same bone
                    // keeps the index valid at weight 0.
                    if (in.size() == 1) slot[1] = slot[0];
                    // Rescales after weaker bones were cut: 0.5, 0.3 and 0.2 keep the first two,
                    // and w = 0.5 / 0.8 = 0.625. A vertex with no bones keeps w = 1 and slot 0.
                    if (!in.empty() && total > 0) w = in[0].first / total;
                    std::memcpy(dst + m->layout.weights, &w, 4);
                    std::memcpy(dst + m->layout.indices, slot, 4);
                }
                newIx.push_back(it->second);
            }
        r.VertexCount = m->Vertices() - r.VertexStart;
        for (DWORD f : combos[c].faces)
            m->attr.push_back(mesh->attr[f]);
    }
    // The final count is known only now, as vertices were duplicated along the way. Both outputs
    // are undone so the caller gets neither.
    if (!m->Wide() && m->Vertices() > 0x10000) {
        delete m;
        (*boneCombinations)->Release();
        *boneCombinations = nullptr;
        return D3DXERR_INVALIDMESH;
    }
    m->SetIndices(newIx);
    // Neighbouring combinations with the same attribute merge into one range here, so the table
    // can have fewer rows than there are combinations.
    m->BuildTable();
    if (combinationCount) *combinationCount = (DWORD)combos.size();
    if (adjacencyOut) std::fill(adjacencyOut, adjacencyOut + (size_t)faces * 3, 0xFFFFFFFFu);
    *out = m;
    return D3D_OK;
}

} // namespace

// Makes a mesh of the given size with every byte zero, so all faces name vertex 0 until the caller
// fills the buffers. The device is not used.
HRESULT D3DXCreateMeshFVF(DWORD faces, DWORD vertices, DWORD options, DWORD fvf, IDirect3DDevice8*,
                          ID3DXMesh** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    SFVFLayout l = D3DXGetFVFLayout(fvf);
    if (!l.size || (!(options & D3DXMESH_32BIT) && vertices > 0x10000)) return D3DERR_INVALIDCALL;
    CMesh* m = new (std::nothrow) CMesh;
    if (!m) return E_OUTOFMEMORY;
    m->fvf = fvf;
    m->options = options;
    m->layout = l;
    m->vb.assign((size_t)vertices * l.size, 0);
    m->attr.assign(faces, 0);
    m->ib.assign((size_t)faces * 3 * (m->Wide() ? 4 : 2), 0);
    *out = m;
    return D3D_OK;
}

// Checks that the arrays agree before creating anything: whole vertices, three indices per
// attribute entry and each index in range, so later code can use the indices unchecked.
HRESULT CreateMeshFromArrays(DWORD fvf, const std::vector<BYTE>& vertices,
                             const std::vector<DWORD>& indices,
                             const std::vector<DWORD>& attributes, ID3DXMesh** out) {
    SFVFLayout l = D3DXGetFVFLayout(fvf);
    if (!out || !l.size || vertices.size() % l.size || indices.size() != attributes.size() * 3)
        return D3DERR_INVALIDCALL;
    DWORD n = (DWORD)(vertices.size() / l.size);
    for (DWORD i : indices)
        if (i >= n) return D3DXERR_INVALIDDATA;
    // Picks 32-bit indices only when needed: 65536 vertices still fit 16 bits, 65537 do not.
    DWORD options = D3DXMESH_SYSTEMMEM | (n > 0x10000 ? D3DXMESH_32BIT : 0);
    HRESULT hr = D3DXCreateMeshFVF((DWORD)attributes.size(), n, options, fvf, nullptr, out);
    if (FAILED(hr)) return hr;
    CMesh* m = static_cast<CMesh*>(*out);
    m->vb = vertices;
    m->attr = attributes;
    m->SetIndices(indices);
    return D3D_OK;
}

// Takes over the bones by move and adds a reference to the mesh, which the skin mesh's destructor
// gives back.
HRESULT CreateSkinMesh(ID3DXMesh* mesh, std::vector<SXBone> bones, ID3DXSkinMesh** out) {
    if (!mesh || !out) return D3DERR_INVALIDCALL;
    CSkinMesh* s = new (std::nothrow) CSkinMesh;
    if (!s) return E_OUTOFMEMORY;
    mesh->AddRef();
    s->mesh = static_cast<CMesh*>(mesh);
    s->bones = std::move(bones);
    *out = s;
    return D3D_OK;
}

// Writes smooth normals, replacing those in the vertices. Smoothing follows shared indices, so two
// vertices at the same place but with different numbers keep separate normals.
HRESULT D3DXComputeNormals(ID3DXBaseMesh* base, const DWORD*) {
    if (!base) return D3DERR_INVALIDCALL;
    CMesh* m = static_cast<CMesh*>(base);
    if (m->layout.normal < 0 || m->layout.position < 0) return D3DERR_INVALIDCALL;
    const DWORD n = m->Vertices();
    std::vector<D3DXVECTOR3> sum(n, D3DXVECTOR3(0, 0, 0));
    auto pos = [&](DWORD v) {
        D3DXVECTOR3 p;
        std::memcpy(&p, &m->vb[(size_t)v * m->layout.size + m->layout.position], 12);
        return p;
    };
    for (DWORD f = 0; f < m->Faces(); ++f) {
        DWORD a = m->Index((size_t)f * 3), b = m->Index((size_t)f * 3 + 1),
              c = m->Index((size_t)f * 3 + 2);
        D3DXVECTOR3 e1 = pos(b) - pos(a), e2 = pos(c) - pos(a), fn;
        D3DXVec3Cross(&fn, &e1, &e2);
        // Normalizing before the sum gives each face equal say, whatever its area. The direction
        // follows the winding through (b - a) x (c - a).
        D3DXVec3Normalize(&fn, &fn);
        sum[a] += fn, sum[b] += fn, sum[c] += fn;
    }
    for (DWORD v = 0; v < n; ++v) {
        D3DXVec3Normalize(&sum[v], &sum[v]);
        std::memcpy(&m->vb[(size_t)v * m->layout.size + m->layout.normal], &sum[v], 12);
    }
    return D3D_OK;
}
