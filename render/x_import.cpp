// Import of .x sources through the DirectX File and D3DX mesh stand-ins, and the two side files.
#include "render/x_import.h"
#include "core/archive.h"
#include "core/common.h"
#include "core/debug_log.h"
#include "core/system.h"
#include "platform/files.h"
#include <cstring>
#include <string>
#include <strings.h>

// Turns an .x source into a tree of CD3DFile frames with meshes, subsets, materials and key
// animation. Create walks the top-level objects: LoadFrameObject recurses through nested frames
// and passes meshes to ReadMesh, BindBonesOver then ties bone names to frame matrices, and
// LoadAnimationSet hangs keys on frames already in the tree. After the last object, the vertex
// colours and materials of the two optional side files are laid over the result, so their counts
// must match the converted meshes and not the source. Two file-wide variables, the skinned-mesh
// flag and the first failure message, carry state between these steps; Create resets both, so
// imports must not overlap.
BYTE g_bResampleKeys;

namespace {

// Set by ReadMesh when a mesh has bones and cleared at the start of Create. Once set, it stays set
// for the rest of the import, so binding runs again after each further top-level object.
bool g_bSkinnedMet;
std::string g_importError;

// Keeps the first message. The innermost failure reports first, so the broader messages that
// callers add on the way out do not replace it. Returns hr unchanged so it can stand in a return
// statement.
HRESULT ImportFail(HRESULT hr, std::string why) {
    if (g_importError.empty()) g_importError = std::move(why);
    return hr;
}

// Cut to the 15 characters a texture name holds, terminated.
void CopyName(char out[X3_TEXTURE_NAME_SIZE], const char* s) {
    // n is at most 15, so the memset below writes at least one zero and the name is terminated
    // whatever the input length.
    size_t n = strnlen(s, X3_TEXTURE_NAME_SIZE - 1);
    std::memcpy(out, s, n);
    std::memset(out + n, 0, X3_TEXTURE_NAME_SIZE - n);
}

// "path\to\LONGTEXTURENAME.bmp" -> "LONGTEXT.bmp" (at most 8 + the extension, 15 bytes).
void CutTextureName(const char* path, char out[X3_TEXTURE_NAME_SIZE]) {
    const char* base = path;
    for (const char* p = path; *p; ++p) {
        // The second byte of a Shift-JIS character can have the value of a backslash, so both
        // bytes are stepped over together; otherwise such a name would be cut in the middle. The
        // test of p[1] keeps a lone lead byte at the end from carrying the loop past the
        // terminator.
        if (IsSjisLeadByte((BYTE)*p) && p[1]) {
            ++p;
            continue;
        }
        if (*p == '\\' || *p == '/' || *p == ':') base = p + 1;
    }
    // Searched from the base name, so a dot in a folder name is not taken for the extension.
    const char* dot = strrchr(base, '.');
    size_t n = dot ? (size_t)(dot - base) : strlen(base);
    // Only the stem is limited here: 8 characters plus ".bmp" make 12. An unusually long extension
    // is cut by CopyName.
    if (n > 8) n = 8;
    std::string s(base, n);
    if (dot) s += dot;
    CopyName(out, s.c_str());
}

// Gives each vertex its final colours: the source's own if it had any, else white diffuse and
// black specular. A negative layout offset means the vertex format lacks that element, and without
// diffuse nothing is written.
void SetColours(ID3DXMesh* m, bool sourceHadColours) {
    SFVFLayout l = D3DXGetFVFLayout(m->GetFVF());
    BYTE* v = nullptr;
    if (l.diffuse < 0 || FAILED(m->LockVertexBuffer(0, &v))) return;
    for (DWORD i = 0; i < m->GetNumVertices(); ++i) {
        BYTE* p = v + (size_t)i * l.size;
        DWORD d = 0xFFFFFFFF, s = 0xFF000000;
        if (sourceHadColours) {
            std::memcpy(&d, p + l.diffuse, 4);
            if (l.specular >= 0) std::memcpy(&s, p + l.specular, 4);
            // Alpha is forced to 255 whatever the source held: 0x00204060 becomes 0xFF204060.
            d |= 0xFF000000, s |= 0xFF000000;
        }
        std::memcpy(p + l.diffuse, &d, 4);
        if (l.specular >= 0) std::memcpy(p + l.specular, &s, 4);
    }
    m->UnlockVertexBuffer();
}

// Converts one mesh object to the model's static or skinned vertex format. Both branches reduce
// their result to the same list of ranges, from which the subsets and materials are built. The
// frame receives the mesh as the last step, so after a failure its pMesh is still null.
HRESULT ReadMesh(IDirect3DDevice8* device, IDirectXFileData* data, CD3DFile* frame) {
    LPD3DXBUFFER adj = nullptr, mtrl = nullptr, names = nullptr, offsets = nullptr;
    DWORD nMtrl = 0;
    ID3DXSkinMesh* skin = nullptr;
    HRESULT hr = D3DXLoadSkinMeshFromXof(data, D3DXMESH_SYSTEMMEM, device, &adj, &mtrl, &nMtrl,
                                         &names, &offsets, &skin);
    // Drops whatever the locals still hold. A reference handed to cm has its local set to null
    // first, so it is released once, by the mesh's destructor.
    auto release = [&] {
        if (adj) adj->Release();
        if (mtrl) mtrl->Release();
        if (names) names->Release();
        if (offsets) offsets->Release();
        if (skin) skin->Release();
    };
    char name[X3_MESH_NAME_SIZE] = "CD3DFile_Mesh";
    DWORD len = sizeof name;
    if (FAILED(data->GetName(name, &len)) || !name[0]) snprintf(name, sizeof name, "CD3DFile_Mesh");
    if (FAILED(hr)) {
        DebugLogPrintf("D3DXLoadSkinMeshFromXof failed\n");
        release();
        return ImportFail(hr, GetXFileError().empty()
                                  ? "mesh '" + std::string(name) + "' cannot be read"
                                  : GetXFileError());
    }
    if (!nMtrl || !mtrl) {
        DebugLogPrintf("マテリアルがありません.");
        release();
        return ImportFail(E_FAIL, "mesh '" + std::string(name) +
                                      "' has no materials (add a MeshMaterialList with at least "
                                      "one Material)");
    }
    CD3DFile_Mesh* cm = new CD3DFile_Mesh(name);
    cm->pFrame = frame;
    cm->pAdjacency = adj, adj = nullptr;
    ID3DXMesh* orig = nullptr;
    skin->GetOriginalMesh(&orig);
    // The source format must be read before conversion: the target formats contain normals and
    // colours in any case, so afterwards nothing would tell whether the source supplied them.
    const DWORD srcFvf = orig->GetFVF();
    const bool hadNormals = srcFvf & D3DFVF_NORMAL;
    const bool hadColours = srcFvf & D3DFVF_DIFFUSE;
    const D3DXMATERIAL* xm = (const D3DXMATERIAL*)mtrl->GetBufferPointer();
    struct Range {
        DWORD attrib, faceStart, faceCount, vertexStart, vertexCount;
        const DWORD* bones;
    };
    std::vector<Range> ranges;
    if (skin->GetNumBones() == 0) {
        ID3DXMesh* m = nullptr;
        // The 32-bit index option is carried over from the source, so a mesh with large vertex
        // indices keeps them.
        hr = orig->CloneMeshFVF(D3DXMESH_SYSTEMMEM | (orig->GetOptions() & D3DXMESH_32BIT),
                                X3_FVF_STATIC, device, &m);
        if (SUCCEEDED(hr)) {
            // Sorting by attribute gathers the faces of one material into one run, which the
            // attribute table below then describes. Compacting can drop unused vertices, so a
            // colour side file has to match the vertex count left after this step.
            m->OptimizeInplace(D3DXMESHOPT_COMPACT | D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE,
                               nullptr, nullptr, nullptr, nullptr);
            DWORD n = 0;
            // The first call yields the number of ranges, the second fills the array sized from
            // it.
            m->GetAttributeTable(nullptr, &n);
            cm->attributes.resize(n);
            m->GetAttributeTable(cm->attributes.data(), &n);
            for (const D3DXATTRIBUTERANGE& a : cm->attributes)
                ranges.push_back(
                    {a.AttribId, a.FaceStart, a.FaceCount, a.VertexStart, a.VertexCount, nullptr});
            if (!hadNormals) D3DXComputeNormals(m, nullptr);
            SetColours(m, hadColours);
            cm->pMesh = m;
            cm->dwInfluences = 0;
        }
    } else {
        // The palette is capped at the 24 slots of SObjSubset::anBone: 10 bones give 10, 30 bones
        // give 24.
        cm->dwPaletteSize = skin->GetNumBones() < 24 ? skin->GetNumBones() : 24;
        DebugTrace("paletteSize %d\n", (int)cm->dwPaletteSize);
        ID3DXMesh* blended = nullptr;
        DWORD combos = 0;
        // Splits the mesh into combinations that each need no more than dwPaletteSize bones, so
        // one source material can end up in several of them.
        hr = skin->ConvertToIndexedBlendedMesh(D3DXMESH_SYSTEMMEM, nullptr, cm->dwPaletteSize,
                                               nullptr, &combos, &cm->pBoneCombinations, &blended);
        if (SUCCEEDED(hr)) {
            ID3DXMesh* m = nullptr;
            hr =
                blended->CloneMeshFVF(D3DXMESH_SYSTEMMEM | (blended->GetOptions() & D3DXMESH_32BIT),
                                      X3_FVF_SKINNED, device, &m);
            if (FAILED(hr)) DebugLogPrintf("CloneMeshFVFで失敗しました。");
            SFVFLayout bl = D3DXGetFVFLayout(blended->GetFVF());
            // The vertex format stores one weight fewer than there are influences, the last being
            // the remainder to 1. One stored weight therefore means 2 influences, and none means
            // 1.
            cm->dwInfluences = bl.weightCount ? (uint32_t)bl.weightCount + 1 : 1;
            blended->Release();
            if (SUCCEEDED(hr)) {
                if (!hadNormals) D3DXComputeNormals(m, nullptr);
                SetColours(m, hadColours);
                cm->pMesh = m;
                // The ranges keep BoneId pointers into this buffer. They stay valid because cm
                // holds pBoneCombinations while the subsets are filled.
                const D3DXBONECOMBINATION* bc =
                    (const D3DXBONECOMBINATION*)cm->pBoneCombinations->GetBufferPointer();
                for (DWORD i = 0; i < combos; ++i)
                    ranges.push_back({bc[i].AttribId, bc[i].FaceStart, bc[i].FaceCount,
                                      bc[i].VertexStart, bc[i].VertexCount, bc[i].BoneId});
            }
        }
        // Ownership moves to cm even when the conversion failed; the failure path below deletes
        // cm, which releases these.
        cm->pSkin = skin, skin = nullptr;
        cm->pBoneNames = names, names = nullptr;
        cm->pBoneOffsets = offsets, offsets = nullptr;
        // One slot a bone, null until BindBonesOver finds a frame of that name.
        cm->boneMatrix.assign(cm->BoneCount(), nullptr);
        g_bSkinnedMet = true;
    }
    orig->Release();
    // release() drops what the locals still own and the delete drops what cm took over; both are
    // needed.
    if (FAILED(hr) || !cm->pMesh) {
        release();
        delete cm;
        return ImportFail(FAILED(hr) ? hr : E_FAIL, "mesh '" + std::string(name) +
                                                        "' cannot be converted to the model's "
                                                        "vertex format");
    }
    cm->dwSubsetCount = (uint32_t)ranges.size();
    cm->subsets.assign(ranges.size(), SObjSubset{});
    // Materials go by range, not by source material: 3 bone combinations over one source material
    // give 3 subsets and 3 separate copies of it. Subset i uses material i, and a material side
    // file has to hold that same total.
    frame->materials.assign(ranges.size(), CObjMaterial{});
    for (size_t i = 0; i < ranges.size(); ++i) {
        SObjSubset& s = cm->subsets[i];
        s.dwFaceStart = ranges[i].faceStart;
        s.dwFaceCount = ranges[i].faceCount;
        s.dwVertexStart = ranges[i].vertexStart;
        s.dwVertexCount = ranges[i].vertexCount;
        s.wMaterial = (uint16_t)i;
        // Slots past the palette get -1, and so do all 24 in a static mesh, whose ranges carry no
        // bone list.
        for (int j = 0; j < X3_PALETTE_SIZE; ++j)
            s.anBone[j] = (ranges[i].bones && (uint32_t)j < cm->dwPaletteSize)
                              ? (int32_t)ranges[i].bones[j]
                              : -1;
        CObjMaterial& m = frame->materials[i];
        InitObjMaterial(&m);
        // An attribute number beyond the material list falls back to material 0, which exists
        // because a mesh without materials was refused above.
        DWORD a = ranges[i].attrib < nMtrl ? ranges[i].attrib : 0;
        // The source fills layer 0; the other three keep the defaults of InitObjMaterial.
        SObjLayer& l = m.layer[0];
        l.mtrl = xm[a].MatD3D;
        if (xm[a].pTextureFilename) CutTextureName(xm[a].pTextureFilename, l.szTexture);
    }
    cm->ComputeBounds();
    frame->pMesh = cm;
    release();
    return S_OK;
}

// Handles one object by its type and recurses for frames. Types are compared by address, so this
// relies on GetType handing back the TID_ constants themselves. Other types are passed over with
// S_OK, which is how Create can send every top-level object through here.
HRESULT LoadFrameObject(IDirect3DDevice8* device, IDirectXFileData* data, CD3DFile* frame,
                        int depth) {
    const GUID* type = nullptr;
    // The depth limit bounds the recursion: Create starts at 0, and an object reached at depth 65
    // fails the import.
    if (FAILED(data->GetType(&type)) || depth > 64) return E_FAIL;
    if (type == &TID_D3DRMMesh) {
        if (frame->pMesh)
            return ImportFail(E_FAIL, "frame '" + std::string(frame->szName) +
                                          "' holds a second mesh (one mesh a frame)");
        return ReadMesh(device, data, frame);
    }
    if (type == &TID_D3DRMFrameTransformMatrix) {
        DWORD size = 0;
        void* p = nullptr;
        if (FAILED(data->GetData(nullptr, &size, &p)) || size < 64) return E_FAIL;
        std::memcpy(&frame->mLocal, p, 64);
        return S_OK;
    }
    if (type == &TID_D3DRMFrame) {
        char name[512] = {};
        DWORD len = sizeof name;
        data->GetName(name, &len);
        CD3DFile* child = new CD3DFile(name);
        // New children go to the head of the list, so siblings A, B, C in the file are walked as
        // C, B, A. The child is linked before its contents are read, so on failure the tree still
        // owns it.
        child->pNext = frame->pChild;
        frame->pChild = child;
        IDirectXFileObject* obj = nullptr;
        while (SUCCEEDED(data->GetNextObject(&obj)) && obj) {
            IDirectXFileData* d = nullptr;
            HRESULT hr = S_OK;
            // Children that are not data objects, such as references, are skipped without an
            // error.
            if (SUCCEEDED(obj->QueryInterface(IID_IDirectXFileData, (void**)&d)) && d) {
                hr = LoadFrameObject(device, d, child, depth + 1);
                d->Release();
            }
            obj->Release();
            if (FAILED(hr)) return hr;
        }
    }
    return S_OK;
}

// Visits f, its later siblings and all their children, and points each skinned mesh's bone slots
// at the frames' combined matrices. It can be run repeatedly: every slot is looked up afresh each
// time.
void BindBonesOver(CD3DFile* root, CD3DFile* f) {
    for (; f; f = f->pNext) {
        if (f->pMesh && f->pMesh->pSkin) {
            root->byKind |= 0x2;
            char** names =
                f->pMesh->pBoneNames ? (char**)f->pMesh->pBoneNames->GetBufferPointer() : nullptr;
            for (uint32_t b = 0; names && b < f->pMesh->BoneCount(); ++b) {
                // The search starts at the root because a bone may lie anywhere in the tree. The
                // slot holds an address inside the frame, so that frame must outlive the mesh's
                // use of it; an unknown name leaves null.
                CD3DFile* bone = root->Find(names[b]);
                f->pMesh->boneMatrix[b] = bone ? &bone->mCombined : nullptr;
            }
        }
        BindBonesOver(root, f->pChild);
    }
}

// Reads the keys of an AnimationSet and ignores any other object. Targets are looked up in the
// tree as it stands now, so an Animation whose frame has not been read yet finds no target and its
// keys are dropped.
HRESULT LoadAnimationSet(CD3DFile* root, IDirectXFileData* data) {
    const GUID* type = nullptr;
    data->GetType(&type);
    if (type != &TID_D3DRMAnimationSet) return S_OK;
    IDirectXFileObject* obj = nullptr;
    while (SUCCEEDED(data->GetNextObject(&obj)) && obj) {
        IDirectXFileData* anim = nullptr;
        const GUID* t = nullptr;
        if (FAILED(obj->QueryInterface(IID_IDirectXFileData, (void**)&anim)) || !anim ||
            FAILED(anim->GetType(&t)) || t != &TID_D3DRMAnimation) {
            if (anim) anim->Release();
            obj->Release();
            continue;
        }
        obj->Release();
        CD3DFile* target = nullptr;
        std::vector<SAnimVecKey> pos, scale;
        std::vector<SAnimRotKey> rot;
        bool bad = false;
        IDirectXFileObject* c = nullptr;
        while (SUCCEEDED(anim->GetNextObject(&c)) && c) {
            IDirectXFileDataReference* ref = nullptr;
            IDirectXFileData* key = nullptr;
            // The target frame is named either by a reference or, further down, by a Frame object
            // inside the Animation. If several are given, the last one decides.
            if (SUCCEEDED(c->QueryInterface(IID_IDirectXFileDataReference, (void**)&ref)) && ref) {
                char name[512] = {};
                DWORD len = sizeof name;
                if (SUCCEEDED(ref->GetName(name, &len))) target = root->Find(name);
                ref->Release();
            } else if (SUCCEEDED(c->QueryInterface(IID_IDirectXFileData, (void**)&key)) && key) {
                const GUID* kt = nullptr;
                key->GetType(&kt);
                DWORD size = 0;
                void* p = nullptr;
                if (kt == &TID_D3DRMFrame) {
                    char name[512] = {};
                    DWORD len = sizeof name;
                    if (SUCCEEDED(key->GetName(name, &len))) target = root->Find(name);
                } else if (kt == &TID_D3DRMAnimationKey &&
                           SUCCEEDED(key->GetData(nullptr, &size, &p)) && size >= 8) {
                    // Key data is a type and a count, then for each key a time, a number of values
                    // and the values as floats. A rotation key with 4 values takes 4 + 4 + 16 = 24
                    // bytes.
                    const BYTE* b = (const BYTE*)p;
                    const BYTE* end = b + size;
                    DWORD keyType, n;
                    std::memcpy(&keyType, b, 4);
                    std::memcpy(&n, b + 4, 4);
                    b += 8;
                    for (DWORD i = 0; i < n && !bad; ++i) {
                        DWORD time, nv;
                        if (end - b < 8) {
                            bad = true;
                            break;
                        }
                        std::memcpy(&time, b, 4);
                        std::memcpy(&nv, b + 4, 4);
                        b += 8;
                        // Checked before the values are read, so a count larger than the remaining
                        // data marks the Animation as bad instead of reading past the end.
                        if ((size_t)(end - b) < (size_t)nv * 4) {
                            bad = true;
                            break;
                        }
                        float v[16] = {};
                        // At most 16 values are copied, but b moves on by all nv of them, so the
                        // next key is still found at its right place.
                        std::memcpy(v, b, (size_t)(nv < 16 ? nv : 16) * 4);
                        b += (size_t)nv * 4;
                        // The file stores w first while D3DXQUATERNION takes it last. Negating w
                        // reverses the rotation: (0.7, 0, 0.7, 0) becomes x 0, y 0.7, z 0, w -0.7.
                        // Key types other than 0, 1 and 2, and keys with too few values, are left
                        // out.
                        if (keyType == 0 && nv >= 4)
                            rot.push_back({time, D3DXQUATERNION(v[1], v[2], v[3], -v[0])});
                        else if (keyType == 1 && nv >= 3)
                            scale.push_back({time, D3DXVECTOR3(v[0], v[1], v[2])});
                        else if (keyType == 2 && nv >= 3)
                            pos.push_back({time, D3DXVECTOR3(v[0], v[1], v[2])});
                    }
                }
                key->Release();
            }
            c->Release();
        }
        anim->Release();
        // None of this Animation's keys are attached, but those of earlier Animations in the set
        // already are.
        if (bad) return E_FAIL;
        if (target) {
            // A later Animation for the same frame replaces the earlier keys as a whole; they are
            // not merged.
            target->anim.Free();
            target->anim = CObjAnim();
            target->anim.pos = pos;
            target->anim.rot = rot;
            target->anim.scale = scale;
            // The flag is set when at least one key was stored, so an empty Animation leaves the
            // frame without it.
            if (!pos.empty() || !rot.empty() || !scale.empty())
                target->anim.byFlags |= ANIM_FLAG_KEYS;
        }
    }
    return S_OK;
}

// The drive, folder and title of a path ("a\b\name.x" -> "a\b\name").
void SidePath(const char* xPath, const char* ext, char* out, size_t outSize) {
    char title[MAX_PATH + 1];
    GetModelTitle(title, xPath, sizeof title);
    snprintf(out, outSize, "%s%s", title, ext);
}

// Depth first: a frame's own mesh, then its children, then its next sibling. As siblings are
// linked in reverse, this may be a later mesh of the file.
CD3DFile_Mesh* FirstMesh(CD3DFile* f) {
    for (; f; f = f->pNext) {
        if (f->pMesh) return f->pMesh;
        if (CD3DFile_Mesh* m = FirstMesh(f->pChild)) return m;
    }
    return nullptr;
}

// Gathers materials in the same depth-first order, which is the order of records in a material
// side file. The pointers lead into the frames' vectors and become invalid if one of those is
// resized.
void CollectMaterials(CD3DFile* f, std::vector<CObjMaterial*>& out) {
    for (; f; f = f->pNext) {
        if (f->pMesh)
            for (CObjMaterial& m : f->materials)
                out.push_back(&m);
        CollectMaterials(f->pChild, out);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------

CD3DFile_Mesh::CD3DFile_Mesh() : CD3DFile_Mesh("CD3DFile_Mesh") {}

CD3DFile_Mesh::CD3DFile_Mesh(const char* name) {
    snprintf(szName, sizeof szName, "%s", name ? name : "");
}

// Each member is tested because ReadMesh also deletes partly built meshes, for example one whose
// conversion failed before pMesh was set.
CD3DFile_Mesh::~CD3DFile_Mesh() {
    if (pMesh) pMesh->Release();
    if (pAdjacency) pAdjacency->Release();
    if (pSkin) pSkin->Release();
    if (pBoneCombinations) pBoneCombinations->Release();
    if (pBoneOffsets) pBoneOffsets->Release();
    if (pBoneNames) pBoneNames->Release();
}

// Bounds stay all zero when there is no mesh or its vertices cannot be locked. FinishBounds needs
// the corners, so it comes last.
void CD3DFile_Mesh::ComputeBounds() {
    bounds = SObjBounds{};
    BYTE* v = nullptr;
    if (!pMesh || FAILED(pMesh->LockVertexBuffer(0, &v))) return;
    D3DXComputeBoundingBox(v, pMesh->GetNumVertices(), pMesh->GetFVF(), &bounds.vMin, &bounds.vMax);
    pMesh->UnlockVertexBuffer();
    FinishBounds(&bounds);
}

void CD3DFile_Mesh::GetBounds(D3DXVECTOR3& min, D3DXVECTOR3& max) const {
    min = bounds.vMin;
    max = bounds.vMax;
}

CD3DFile::CD3DFile(const char* name) {
    snprintf(szName, sizeof szName, "%s", name ? name : "");
    D3DXMatrixIdentity(&mLocal);
    mCombined = mLocal;
}

CD3DFile::~CD3DFile() {
    delete pMesh;
    // Siblings and children iteratively along the chains, recursion only into children.
    delete pChild;
    // Each sibling is cut from the chain before its delete. Otherwise its own destructor would
    // free the rest, and this loop would go on into freed frames.
    CD3DFile* s = pNext;
    pNext = nullptr;
    while (s) {
        CD3DFile* next = s->pNext;
        s->pNext = nullptr;
        delete s;
        s = next;
    }
    anim.Free();
}

// Counts direct children, not grandchildren: CountSiblings follows pNext from the first child and
// adds to the given count, which must start at 0.
uint16_t CD3DFile::CountChildren() const {
    uint16_t n = 0;
    if (pChild) pChild->CountSiblings(n);
    return n;
}

void CD3DFile::CountSiblings(uint16_t& count) const {
    for (const CD3DFile* f = this; f; f = f->pNext)
        ++count;
}

// Compares without regard to case and searches a frame, its subtree, then its next sibling; with
// duplicate names the first in that order wins. Null means not found.
CD3DFile* CD3DFile::Find(const char* name) {
    for (CD3DFile* f = this; f; f = f->pNext) {
        if (!strcasecmp(f->szName, name)) return f;
        if (f->pChild)
            if (CD3DFile* c = f->pChild->Find(name)) return c;
    }
    return nullptr;
}

// Runs the whole import into this frame, which acts as the root. On failure the frames read so far
// stay attached and are freed with the root.
HRESULT CD3DFile::Create(IDirect3DDevice8* device, const char* path) {
    DebugLogPrintf("CD3DFile::Create( %s )\n", path);
    g_importError.clear();
    byKind = 0;
    g_bResampleKeys = 0;
    g_bSkinnedMet = false;
    snprintf(szPath, sizeof szPath, "%s", path);
    SetModelFolderFromPath(path);
    IDirectXFile* xf = nullptr;
    if (FAILED(DirectXFileCreate(&xf))) {
        DebugLogPrintf("CD3DFile::Create(): DirectXFileCreate is Failed.\n");
        return E_FAIL;
    }
    if (FAILED(xf->RegisterTemplates(D3DRM_XTEMPLATES, D3DRM_XTEMPLATE_BYTES))) {
        DebugLogPrintf("CD3DFile::Create(): RegisterTemplates is Failed.\n");
        xf->Release();
        return E_FAIL;
    }
    IDirectXFileEnumObject* en = nullptr;
    HRESULT hr = xf->CreateEnumObject(path, DXFILELOAD_FROMFILE, &en);
    xf->Release();
    if (FAILED(hr)) {
        DebugLogPrintf("CD3DFile::Create(): CreateEnumObject is Failed.\n");
        return ImportFail(hr, "the .x file cannot be read: " + GetXFileError());
    }
    IDirectXFileData* data = nullptr;
    while (SUCCEEDED(en->GetNextDataObject(&data)) && data) {
        const GUID* type = nullptr;
        data->GetType(&type);
        // A mesh outside any frame gets a frame of its own (named as the mesh), so that the
        // model holds it.
        CD3DFile* into = this;
        if (type == &TID_D3DRMMesh) {
            char name[512] = {};
            DWORD len = sizeof name;
            data->GetName(name, &len);
            into = new CD3DFile(name);
            into->pNext = pChild;
            pChild = into;
        }
        if (FAILED(LoadFrameObject(device, data, into, 0))) {
            DebugLogPrintf("CD3DFile::Create(): GetNextDataObject is Failed.\n");
            // Takes effect when nothing deeper left a message, for instance after a transform
            // matrix shorter than 64 bytes.
            ImportFail(E_FAIL, "a top-level object cannot be imported");
            data->Release();
            en->Release();
            return E_FAIL;
        }
        // Binding follows each object, not just the mesh's own, because the bone frames may come
        // in a later top-level object than the mesh that names them.
        if (g_bSkinnedMet) BindBonesOver(this, this);
        if (FAILED(LoadAnimationSet(this, data))) {
            DebugLogPrintf("CD3DFile::Create(): LoadAnimationSet is Failed.\n");
            ImportFail(E_FAIL, "an AnimationSet is damaged (an AnimationKey shorter than its "
                               "counts)");
            data->Release();
            en->Release();
            return E_FAIL;
        }
        data->Release();
    }
    en->Release();
    // Frames and loose meshes alike hang below the root, so no child means nothing usable was
    // found.
    if (!pChild) {
        DebugLogPrintf("CD3DFile::Create(): no Frame or Mesh\n");
        return ImportFail(E_FAIL, "the .x file holds no Frame and no Mesh: nothing to convert");
    }
    // Both side files need the finished tree, and their results are ignored: without them the
    // model keeps the colours and materials of the .x file.
    SetVetexColor(this, path);
    LoadMaterialFile(this, path);
    ComputeBounds();
    if (byKind & 0x2)
        DebugTrace("CD3DFile::Create(): Skin-XFile '%s'\n", path);
    else
        DebugTrace("CD3DFile::Create(): Normal-XFile '%s'\n", path);
    return S_OK;
}

// Empty when no message was recorded. The pointer refers to the shared string, so copy the text
// before the next import changes it.
const char* GetXImportError() {
    return g_importError.c_str();
}

// ---------------------------------------------------------------------------------------------
// Side files

bool ApplyVertexColors(CD3DFile* root, const BYTE* data, size_t size) {
    CD3DFile_Mesh* m = FirstMesh(root);
    if (!m || !m->pMesh || size < 4) return false;
    uint32_t n;
    std::memcpy(&n, data, 4);
    // The size is divided instead of multiplying n, so a huge count cannot wrap around. Extra
    // bytes at the end are accepted.
    if (n > 0xFFFF || n != m->pMesh->GetNumVertices() || (size - 4) / 8 < n) return false;
    SFVFLayout l = D3DXGetFVFLayout(m->pMesh->GetFVF());
    BYTE* v = nullptr;
    if (l.diffuse < 0 || l.specular < 0 || FAILED(m->pMesh->LockVertexBuffer(0, &v))) return false;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t d, s;
        std::memcpy(&d, data + 4 + 4 * (size_t)i, 4);
        // The specular block starts after all n diffuse values: with n = 100 the first one is at
        // byte 404.
        std::memcpy(&s, data + 4 + 4 * ((size_t)n + i), 4);
        d |= 0xFF000000, s |= 0xFF000000;
        std::memcpy(v + (size_t)i * l.size + l.diffuse, &d, 4);
        std::memcpy(v + (size_t)i * l.size + l.specular, &s, 4);
    }
    m->pMesh->UnlockVertexBuffer();
    return true;
}

void SetVetexColor(CD3DFile* root, const char* xPath) {
    char path[MAX_PATH + 8];
    SidePath(xPath, ".col", path, sizeof path);
    DebugTrace("SetVetexColor( %s )\n", path);
    uint64_t size = 0;
    if (!GetGameFileInfo(path, &size, nullptr)) return; // optional: no retries for a missing one
    std::vector<BYTE> buf(COL_FILE_LIMIT);
    int got = LoadFile(buf.data(), path, COL_FILE_LIMIT);
    if (got > 0) ApplyVertexColors(root, buf.data(), (size_t)got);
}

// Must count by the same rule as CollectMaterials: the materials of frames that have a mesh.
int CountImportMaterials(const CD3DFile* f) {
    int n = 0;
    for (; f; f = f->pNext) {
        if (f->pMesh) n += (int)f->materials.size();
        n += CountImportMaterials(f->pChild);
    }
    return n;
}

// Reads either of two forms. A nonzero first word is the count of old records; a zero first word
// means the count is in the second word, and the records are whole CObjMaterial images if sfc is
// set, old ones if not.
bool ApplyMaterialFile(CD3DFile* root, const BYTE* data, size_t size, bool sfc) {
    if (size < 4) return false;
    size_t at = 4;
    uint32_t n;
    std::memcpy(&n, data, 4);
    bool current = false;
    if (n == 0) {
        if (size < 8) return false;
        std::memcpy(&n, data + 4, 4);
        at = 8;
        current = sfc;
    }
    std::vector<CObjMaterial*> mats;
    CollectMaterials(root, mats);
    // The count must match exactly, since records are assigned by position alone. Up to here no
    // material has been touched; a file that runs short further on leaves the earlier ones
    // replaced.
    if (n != mats.size()) return false;
    for (uint32_t i = 0; i < n; ++i) {
        CObjMaterial& m = *mats[i];
        if (current) {
            // at does not exceed size at this point, so the unsigned subtraction cannot wrap.
            if (size - at < sizeof(CObjMaterial)) return false;
            std::memcpy(&m, data + at, sizeof m);
            at += sizeof m;
            // The copied bytes come straight from the file, so each texture name is terminated and
            // the unused address field cleared.
            for (SObjLayer& l : m.layer)
                l.szTexture[X3_TEXTURE_NAME_SIZE - 1] = '\0', l.dwTexture = 0;
            continue;
        }
        if (size - at < SFC_OLD_RECORD_SIZE) return false;
        const BYTE* r = data + at;
        at += SFC_OLD_RECORD_SIZE;
        // An old record describes one layer. Layers 1 to 3 therefore become all zero, not the
        // defaults that ReadMesh had set.
        std::memset(&m, 0, sizeof m);
        m.byLayerCount = X3_LAYERS;
        SObjLayer& l = m.layer[0];
        std::memcpy(&l.mtrl, r, 68);
        char path[261];
        // The path fills its 260 bytes from offset 68 up to the flags at 328 and may lack a
        // terminator, so the extra byte supplies one.
        std::memcpy(path, r + 68, 260);
        path[260] = '\0';
        // Its base name and extension, at most 15 characters.
        const char* base = path;
        for (const char* p = path; *p; ++p)
            if (*p == '\\' || *p == '/' || *p == ':') base = p + 1;
        // Unlike CutTextureName, the stem is not cut to 8: "LONGTEXT01.bmp" stays whole at 14
        // characters.
        CopyName(l.szTexture, base);
        uint16_t flags;
        std::memcpy(&flags, r + 328, 2);
        l.dwFlags = flags;
        l.byLastFrame = r[330];
        l.byLoopFrame = r[331];
        l.byKind = r[332];
        // Copied field by field because the old order differs from SObjLayer: here the time
        // follows the matrix, at 356 + 64 = 420.
        std::memcpy(&l.fSpeedU, r + 336, 4);
        std::memcpy(&l.fSpeedV, r + 340, 4);
        std::memcpy(&l.fUnused, r + 344, 4);
        std::memcpy(&l.fPhase, r + 348, 4);
        std::memcpy(&l.dwInterval, r + 352, 4);
        std::memcpy(&l.mTexture, r + 356, 64);
        std::memcpy(&l.dwTime, r + 420, 4);
        l.dwFormat = D3DFMT_A4R4G4B4;
    }
    return true;
}

// Prefers the .sfc file and turns to .mat when there is no .sfc. An .sfc that exists but does not
// fit is a failure and does not lead to .mat.
bool LoadMaterialFile(CD3DFile* root, const char* xPath) {
    char path[MAX_PATH + 8];
    SidePath(xPath, ".sfc", path, sizeof path);
    bool sfc = true;
    uint64_t size = 0;
    if (!GetGameFileInfo(path, &size, nullptr)) {
        SidePath(xPath, ".mat", path, sizeof path);
        sfc = false;
        if (!GetGameFileInfo(path, &size, nullptr)) return false;
    }
    // Count words and 65,535 materials of the larger form at most.
    const uint64_t limit = 8 + 0xFFFFull * sizeof(CObjMaterial);
    // The limit is 8 + 65,535 * 852 = 55,835,828 bytes. It bounds the allocation and also keeps
    // the cast of size to DWORD below from losing bits.
    if (size > limit) {
        DebugTrace("LoadMaterialInfo( %s ) is Failed.", path);
        return false;
    }
    std::vector<BYTE> buf((size_t)size);
    // An empty file skips the read; got stays 0 and the result is false.
    int got = size ? LoadFile(buf.data(), path, (DWORD)size) : 0;
    bool ok = got > 0 && ApplyMaterialFile(root, buf.data(), (size_t)got, sfc);
    DebugTrace("LoadMaterialFile [%s] サーフェイス数[%d]\n", path, CountImportMaterials(root));
    if (!ok) DebugTrace("LoadMaterialInfo( %s ) is Failed.", path);
    return ok;
}
