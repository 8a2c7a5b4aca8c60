// The import of DirectX .x model sources: a tree of CD3DFile frames holding D3DX meshes, the
// ".col" (vertex colours) and ".sfc"/".mat" (materials) side files beside the source, and the
// converter that writes the tree as an x3 image (render/x3_convert.cpp).
#pragma once
#include "platform/d3dx8.h"
#include "render/obj_file.h"
#include <vector>

class CD3DFile;

constexpr size_t X3_CONVERT_BUFFER = 0x1900000; // the largest image the converter writes
// Why the last x3 image could not be written (the limit it passes); empty after a success.
const char* GetX3WriteError();
constexpr float X3_CELL_EDGE = 6.0f;
constexpr DWORD X3_MAX_PIECE_VERTICES = 0xFFFF;
constexpr DWORD COL_FILE_LIMIT = 512 * 1024;
constexpr size_t SFC_OLD_RECORD_SIZE = 428;

extern BYTE g_bResampleKeys;

class CD3DFile_Mesh {
  public:
    char szName[X3_MESH_NAME_SIZE] = {};
    ID3DXMesh* pMesh = nullptr;
    CD3DFile_Mesh* pNext = nullptr;
    CD3DFile* pFrame = nullptr;
    LPD3DXBUFFER pAdjacency = nullptr;
    uint32_t dwSubsetCount = 0;
    std::vector<SObjSubset> subsets;
    std::vector<D3DXATTRIBUTERANGE> attributes;
    SObjBounds bounds = {};
    ID3DXSkinMesh* pSkin = nullptr;
    uint32_t dwInfluences = 0;
    LPD3DXBUFFER pBoneCombinations = nullptr;
    std::vector<D3DXMATRIX*> boneMatrix;
    LPD3DXBUFFER pBoneOffsets = nullptr;
    LPD3DXBUFFER pBoneNames = nullptr;
    uint32_t dwPaletteSize = 0;

    CD3DFile_Mesh();
    explicit CD3DFile_Mesh(const char* name);
    virtual ~CD3DFile_Mesh();
    CD3DFile_Mesh(const CD3DFile_Mesh&) = delete;
    CD3DFile_Mesh& operator=(const CD3DFile_Mesh&) = delete;

    uint32_t BoneCount() const { return pSkin ? pSkin->GetNumBones() : 0; }
    void ComputeBounds();
    void GetBounds(D3DXVECTOR3& min, D3DXVECTOR3& max) const;
    // -1 for a mesh too large (or with bounds not numbers) to divide.
    int CountCells(float splitHeight) const;
    static bool IsFaceInCell(const float box[6], const BYTE* face);
    // Fills pieces 0, 1, ... (each a static 16-bit mesh); -1 when a piece cannot be made.
    int Divide(CD3DFile* frame, CD3DFile_Mesh* pieces, int capacity, float splitHeight);
    // False when the record does not fit before end or the mesh cannot be written whole.
    bool Write(BYTE*& cursor, const BYTE* end, bool withCollision) const;
};

class CD3DFile {
  public:
    char szName[512] = {};
    D3DXMATRIX mLocal;
    CD3DFile_Mesh* pMesh = nullptr;
    CD3DFile* pNext = nullptr;
    CD3DFile* pChild = nullptr;
    CObjAnim anim;
    D3DXMATRIX mCombined;
    std::vector<CObjMaterial> materials;
    // Root only.
    char szPath[MAX_PATH] = {};
    SObjBounds bounds = {};
    BYTE byKind = 0;
    BYTE byVersion = 0;

    explicit CD3DFile(const char* name);
    ~CD3DFile();
    CD3DFile(const CD3DFile&) = delete;
    CD3DFile& operator=(const CD3DFile&) = delete;

    uint16_t MaterialCount() const { return (uint16_t)materials.size(); }
    HRESULT Create(IDirect3DDevice8* device, const char* path);
    CObjFile* Convert(IDirect3DDevice8* device, const char* x3Path, bool divide);
    // The image alone (tests, kt4tool): false when it would be larger than the buffer or a
    // mesh cannot be written.
    bool WriteImage(std::vector<BYTE>& out, bool divide);
    bool WriteImageInto(std::vector<BYTE>& out, size_t room, bool divide);
    bool WriteFrame(BYTE*& cursor, const BYTE* end, bool divide);
    void ComputeBounds();
    void ExtendBounds(D3DXVECTOR3& min, D3DXVECTOR3& max);
    uint16_t CountChildren() const;
    void CountSiblings(uint16_t& count) const;
    CD3DFile* Find(const char* name);
};

// Why the last CD3DFile::Create failed, in words for the user ("mesh 'm' has no materials");
// empty after a success.
const char* GetXImportError();

// Side files of the .x at xPath applied to the import tree of root.
void SetVetexColor(CD3DFile* root, const char* xPath);
bool LoadMaterialFile(CD3DFile* root, const char* xPath);
// The parsers on their own, over file bytes (fuzz targets, tests): false for a file that does
// not fit the tree's vertex count or material count.
bool ApplyVertexColors(CD3DFile* root, const BYTE* data, size_t size);
bool ApplyMaterialFile(CD3DFile* root, const BYTE* data, size_t size, bool sfc);
int CountImportMaterials(const CD3DFile* f);
