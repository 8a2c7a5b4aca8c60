// .x files, text and binary, plain and MSZIP-compressed: the DirectX File parse, every object's packed data, and the D3DX
// mesh load of every Mesh object with the clone, the attribute sort and the indexed-blended
// conversion. fuzz-max-len: 65536
#include "platform/d3dx8.h"
#include <cstdint>
#include <initializer_list>

namespace {
// Visits an object, then its children, depth first. It releases what it obtains itself; d stays
// the caller's to release.
void Walk(IDirectXFileData* d, int depth) {
    const GUID* type = nullptr;
    d->GetType(&type);
    DWORD size = 0;
    void* p = nullptr;
    d->GetData(nullptr, &size, &p);
    // Compares addresses, not GUID contents, so it relies on GetType handing out the address of
    // TID_D3DRMMesh itself.
    if (type == &TID_D3DRMMesh) {
        LPD3DXBUFFER adj = nullptr, mtrl = nullptr, names = nullptr, offs = nullptr;
        DWORD nm = 0;
        ID3DXSkinMesh* skin = nullptr;
        if (SUCCEEDED(D3DXLoadSkinMeshFromXof(d, D3DXMESH_SYSTEMMEM, nullptr, &adj, &mtrl, &nm,
                                              &names, &offs, &skin))) {
            ID3DXMesh* orig = nullptr;
            skin->GetOriginalMesh(&orig);
            ID3DXMesh* c = nullptr;
            // The sort and the normals work on a clone, so the loaded mesh stays as it was for the
            // conversion below.
            if (SUCCEEDED(orig->CloneMeshFVF(D3DXMESH_SYSTEMMEM, 0x1D2, nullptr, &c))) {
                c->OptimizeInplace(0x7000000, nullptr, nullptr, nullptr, nullptr);
                D3DXComputeNormals(c, nullptr);
                c->Release();
            }
            // A mesh without bones has nothing to blend, so the conversion is skipped.
            if (skin->GetNumBones()) {
                LPD3DXBUFFER bc = nullptr;
                ID3DXMesh* b = nullptr;
                DWORD n = 0;
                if (SUCCEEDED(skin->ConvertToIndexedBlendedMesh(D3DXMESH_SYSTEMMEM, nullptr, 24,
                                                                nullptr, &n, &bc, &b)))
                    b->Release(), bc->Release();
            }
            orig->Release();
            skin->Release();
        }
        // Stands outside the success branch, so buffers left by a failed load are released too.
        for (LPD3DXBUFFER x : {adj, mtrl, names, offs})
            if (x) x->Release();
    }
    IDirectXFileObject* child = nullptr;
    // The depth limit bounds the recursion on deeply nested files: an object at depth 79 still has
    // its children visited, one at depth 80 does not.
    while (depth < 80 && SUCCEEDED(d->GetNextObject(&child)) && child) {
        IDirectXFileData* cd = nullptr;
        IDirectXFileDataReference* ref = nullptr;
        if (SUCCEEDED(child->QueryInterface(IID_IDirectXFileData, (void**)&cd)) && cd) {
            Walk(cd, depth + 1);
            cd->Release();
        } else if (SUCCEEDED(child->QueryInterface(IID_IDirectXFileDataReference, (void**)&ref)) &&
                   ref) {
            // The target of a reference is resolved but not walked, so a reference to an enclosing
            // object cannot lead to endless recursion.
            IDirectXFileData* r = nullptr;
            if (SUCCEEDED(ref->Resolve(&r)) && r) r->Release();
            ref->Release();
        }
        child->Release();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    IDirectXFileEnumObject* e = nullptr;
    if (FAILED(DirectXFileParseMemory(data, size, &e))) return 0;
    IDirectXFileData* d = nullptr;
    while (SUCCEEDED(e->GetNextDataObject(&d)) && d) {
        Walk(d, 0);
        d->Release();
    }
    e->Release();
    return 0;
}
