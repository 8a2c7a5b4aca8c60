// Between the mesh stand-in and the .x loader: a mesh made from arrays, and a skin mesh over it.
#pragma once
#include "platform/d3dx8.h"
#include <string>
#include <vector>

struct SXBone {
    std::string name;
    std::vector<DWORD> vertices;
    std::vector<float> weights;
    D3DXMATRIX offset;
};

// A system-memory mesh of `fvf` with these vertex bytes, triangle indices and attributes.
HRESULT CreateMeshFromArrays(DWORD fvf, const std::vector<BYTE>& vertices,
                             const std::vector<DWORD>& indices,
                             const std::vector<DWORD>& attributes, ID3DXMesh** out);
// A skin mesh over a mesh (one reference taken) and its bones.
HRESULT CreateSkinMesh(ID3DXMesh* mesh, std::vector<SXBone> bones, ID3DXSkinMesh** out);
