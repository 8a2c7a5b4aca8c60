// Model objects: CObjFile (a whole x3 model), CObjFrame (a node of its frame tree), CObjMesh (a
// mesh with its device buffers) and CObjAnim (a frame's key-frame track). The reader checks every
// count, offset, index and name of the image against the bytes it has and refuses a bad image
// with a debug-log line. Run-time references that the stored records cannot hold (textures of
// the layers, the material of each subset, the bones' matrices) live in side tables beside them.
#pragma once
#include "platform/d3dx8.h"
#include "render/x3_format.h"
#include <cstdint>
#include <vector>

class CObjFile;
class CObjFrame;

struct SAnimVecKey {
    uint32_t dwTime;
    D3DXVECTOR3 v;
};
static_assert(sizeof(SAnimVecKey) == X3_POS_KEY_SIZE);
#pragma pack(push, 1)
struct SAnimRotKey {
    uint32_t dwTime;
    D3DXQUATERNION q;
};
#pragma pack(pop)
static_assert(sizeof(SAnimRotKey) == X3_ROT_KEY_SIZE);

constexpr BYTE ANIM_FLAG_KEYS = 0x1;
constexpr BYTE ANIM_FLAG_RESAMPLED = 0x2;
constexpr uint32_t ANIM_INDEX_STEP = 20;
constexpr uint32_t ANIM_INDEX_LIMIT = 1u << 20; // entries: over five hours of 20-unit steps

// Times of a track in file order.
enum {
    ANIM_POS_FIRST,
    ANIM_POS_LAST,
    ANIM_ROT_FIRST,
    ANIM_ROT_LAST,
    ANIM_SCALE_FIRST,
    ANIM_SCALE_LAST,
    ANIM_TIME_EXTRA0,
    ANIM_TIME_EXTRA1,
    ANIM_TIME_COUNT
};

class CObjAnim {
  public:
    BYTE byFlags = 0;
    float fBlend = 0, fBlendElapsed = 0, fBlendDuration = 0;
    D3DXVECTOR3 vLastPos{0, 0, 0}, vStartPos{0, 0, 0}, vLastScale{1, 1, 1}, vStartScale{1, 1, 1};
    D3DXQUATERNION qLast{0, 0, 0, 1}, qStart{0, 0, 0, 1};
    D3DXMATRIX mRotation;
    uint32_t adwTime[ANIM_TIME_COUNT] = {};
    std::vector<SAnimVecKey> pos, scale;
    std::vector<SAnimRotKey> rot;
    std::vector<D3DXMATRIX> matrix; // kept, not evaluated
    std::vector<uint32_t> posIndex, rotIndex, scaleIndex;

    CObjAnim();
    void Free();
    void Prepare(BYTE resample);
    void MakeIndex();
    void GetTranslation(float t, D3DXMATRIX* m);
    void GetRotation(float t, D3DXMATRIX* m);
    void GetScale(float t, D3DXMATRIX* m);
    void GetMatrix(float t, D3DXMATRIX* out, float ms);
    void SetTime(float ms);
    // The values at t without a blend (tests and the writer).
    D3DXVECTOR3 PositionAt(float t) const;
    D3DXVECTOR3 ScaleAt(float t) const;
    D3DXQUATERNION RotationAt(float t) const;
};

class CObjMesh {
  public:
    char szName[X3_MESH_NAME_SIZE] = {};
    uint32_t dwFVF = 0, dwStride = 0;
    std::vector<SObjSubset> subsets;
    std::vector<CObjMaterial*> subsetMaterial; // side table: the frame's material or null
    uint32_t dwVertexCount = 0;
    IDirect3DVertexBuffer8* pVB = nullptr;
    uint32_t dwIndexCount = 0;
    IDirect3DIndexBuffer8* pIB = nullptr;
    SObjBounds bounds = {};
    bool bHasTris = false; // the collision triangles were kept
    std::vector<SOctreeTri> tris;
    std::vector<BYTE> sortFaces; // 120 bytes per depth-sorted triangle
    bool bSortFaces = false;
    uint32_t dwInfluences = 0;
    std::vector<const D3DXMATRIX*> boneMatrix; // side table filled by bone binding
    std::vector<D3DXMATRIX> boneOffset;
    uint32_t dwPaletteSize = 0, dwBoneCount = 0;
    std::vector<char> boneNames; // dwBoneCount x 256
    BYTE byHidden = 0;
    BYTE byDrawable = 0; // both buffers made and filled
    CObjFile* pFile = nullptr;
    CObjFrame* pFrame = nullptr;
    float afColor[4] = {1, 1, 1, 1};
    float afShaderColor[4] = {0, 0, 0, 0};

    CObjMesh() = default;
    ~CObjMesh();
    CObjMesh(const CObjMesh&) = delete;
    CObjMesh& operator=(const CObjMesh&) = delete;
    void Release();
    const char* BoneName(uint32_t i) const { return &boneNames[(size_t)i * X3_BONE_NAME_SIZE]; }

    // Drawing (render/obj_draw.cpp).
    void SetDrawPass();
    void Draw(IDirect3DDevice8* device, const D3DXMATRIX* world);
    void DrawStatic(IDirect3DDevice8* device, const D3DXMATRIX* world);
    void DrawSkinned(IDirect3DDevice8* device, const D3DXMATRIX* world);
    bool CheckPass(size_t subset, const D3DXMATRIX* world);
    void SetLayerStates(const SObjLayer* layer);

    // Collision in model space (render/obj_collide.cpp); points in world space.
    bool HitSegmentBox(const D3DXVECTOR3* a, const D3DXVECTOR3* b, const D3DXMATRIX* world) const;
    bool HitSegment(const D3DXVECTOR3* a, const D3DXVECTOR3* b, const D3DXMATRIX* world,
                    BYTE nearOnly) const;
    bool HitSphere(const D3DXVECTOR3* a, D3DXVECTOR3* b, float r, const D3DXMATRIX* world) const;
    bool GetFloor(const D3DXVECTOR3* a, const D3DXVECTOR3* b, D3DXVECTOR3* floor,
                  const D3DXMATRIX* world) const;
};

// The textures of one material's four layers (side table of the frame's materials).
struct SObjMaterialTextures {
    IDirect3DTexture8* apLayer[X3_LAYERS] = {};
};

class CObjFrame {
  public:
    char szName[X3_FRAME_NAME_SIZE] = {};
    D3DXMATRIX mLocal, mWorld, mInvWorld, mPrevWorld, mRotation;
    // The fixed local matrix times the parent's world matrix: the frame without its animation.
    D3DXMATRIX mStatic;
    std::vector<CObjMesh> meshes;
    std::vector<CObjFrame> children;
    std::vector<CObjMaterial> materials;
    std::vector<SObjMaterialTextures> textures; // one per material
    CObjAnim anim;
    float fYaw = 0, fPrevYaw = 0;
    CObjFile* pFile = nullptr;

    CObjFrame();
    void Release();
    uint16_t MeshCount() const { return (uint16_t)meshes.size(); }
    uint16_t ChildCount() const { return (uint16_t)children.size(); }
    uint16_t MaterialCount() const { return (uint16_t)materials.size(); }

    HRESULT BindBones(CObjFile* file);
    CObjFrame* FindFrame(const char* name, short* counter);
    static CObjFrame* GetFrame(CObjFrame* root, short* n);
    static CObjMaterial* GetMaterial(CObjFrame* root, int* n);
    static int CountMaterials(const CObjFrame* root);
    static int GetMeshCount(const CObjFrame* root);
    static int GetVertexCount(const CObjFrame* root);
    static int GetIndexCount(const CObjFrame* root);
    void SetColor(float r, float g, float b, float a);
    void SetShaderColor(float r, float g, float b, float a);
    // Fills out (room for `room` vertices of two colours) and returns the vertices written.
    static size_t MakeFaceTable(CObjFrame* root, uint32_t* out, size_t room);

    // Textures (render/obj_load.cpp).
    void BindTextures();
    void RebuildTextures();
    void ReleaseTextures();

    // Animation (render/obj_anim.cpp).
    void SetAnimTime(float ms);
    void Update(const D3DXMATRIX* parentWorld, const D3DXMATRIX* parentRotation, float t);
    void UpdateMatrix(const D3DXMATRIX* parentWorld, float t);

    // Drawing (render/obj_draw.cpp).
    void Draw(IDirect3DDevice8* device);
    void CullMeshes();
    void UpdateUVAnim(float ms);

    // Collision (render/obj_collide.cpp).
    bool HitSegmentBox(const D3DXVECTOR3* a, const D3DXVECTOR3* b);
    bool HitSegment(const D3DXVECTOR3* a, const D3DXVECTOR3* b, BYTE nearOnly);
    CObjFrame* HitSphere(const D3DXVECTOR3* a, D3DXVECTOR3* b, float r);
    CObjFrame* GetFloor(const D3DXVECTOR3* a, const D3DXVECTOR3* b, D3DXVECTOR3* floor,
                        short* counter);
};

class CObjFile {
  public:
    CObjFrame root;
    BYTE byKind = 0, byVersion = 0;
    uint32_t dwMeshCount = 0;
    float afColor[4] = {1, 1, 1, 1};
    float fCellEdge = 0, fCellEdge2 = 0;
    SObjBounds bounds = {};
    std::vector<uint32_t> savedColors; // diffuse, specular per vertex of every subset range

    CObjFile();
    ~CObjFile();
    CObjFile(const CObjFile&) = delete;
    CObjFile& operator=(const CObjFile&) = delete;

    // Parses an x3 image of `size` bytes. False for an image that is refused (logged) or a bone
    // that is not found; the partly built model then stays with the caller.
    bool Create(IDirect3DDevice8* device, const BYTE* image, size_t size, const char* name,
                bool keepCollision);
    void RebuildTextures();
    void ReleaseTextures();
    void UpdateFrames(const D3DXMATRIX* world, float t);
    void Draw(IDirect3DDevice8* device, BYTE cull);
    void CullMeshes();
};

// Why the last CObjFile::Create refused its image ("" after a success).
const char* GetX3ReadError();

// ---------------------------------------------------------------------------------------------
// Loading (render/obj_load.cpp)

constexpr DWORD X3_MEMBER_LIMIT = 0xA00000;
constexpr int64_t X3_LOOSE_LIMIT = 0x1000000;
constexpr int MODEL_TEXTURE_ARCHIVE = 53;
constexpr int MODEL_MAP_ARCHIVE = 42;

extern char g_szModelFolder[MAX_PATH];
extern char g_szModelTextureFolder[MAX_PATH];
extern uint16_t g_wModelArchive;
extern DWORD g_dwModelLoadFaces, g_dwModelLoadVertices;

bool LoadXFile(const char* name, CObjFile** out, bool divide, bool keepCollision, BYTE resample,
               int archive);
// Binds the textures of one material into its side-table entry.
void RebuildTexture(CObjMaterial* m, SObjMaterialTextures* tex);
void SetModelTextureFolder(const char* folder);
// The model folder of a path: its directory with the trailing separator ("" without one).
void SetModelFolderFromPath(const char* path);
// The path up to the first dot of its file name ("a.b\\m.x" -> "a.b\\m"), bounded.
void GetModelTitle(char* out, const char* path, size_t outSize);
// Resets the loader's globals (tests).
void InitModelLoader();

// ---------------------------------------------------------------------------------------------
// Animation helpers (render/obj_anim.cpp)

void ApplyFrameMotion(const CObjFrame* f, D3DXVECTOR3* p, float* heading);
void TransformByFrame(const CObjFrame* f, D3DXVECTOR3* p);

// ---------------------------------------------------------------------------------------------
// Drawing (render/obj_draw.cpp)

enum {
    MODEL_PASS_OPAQUE = 0,
    MODEL_PASS_AFTER_CHARACTERS = 1,
    MODEL_PASS_LAST = 2,
    MODEL_PASS_SORTED = 3,
    MODEL_PASS_CUTOUT = 4,
    MODEL_PASS_SHADOW = 5
};
extern int g_nModelDrawPass;
extern BYTE g_bDrawAllMeshes;
extern BYTE g_bMapObjectMeshes;
extern D3DXMATRIX g_mViewProj;
// Culling counters of the last CObjFile::Draw: meshes tested and meshes hidden.
extern int g_nCullTested, g_nCullHidden;
// Triangles and vertices drawn (the developer display's counters).
extern DWORD g_dwModelDrawFaces, g_dwModelDrawVertices;

// What the frame draw, the camera and the lights provide. Null entries: the sun straight down,
// the camera of the view matrix with a 45° half angle, no depth-sorted renderer.
struct SModelDrawHooks {
    void (*sunDirection)(D3DXVECTOR3* dir) = nullptr;
    BYTE (*sunShadowValue)() = nullptr;
    // Eye, unnormalised view direction and view-cone half angle (radians).
    void (*camera)(D3DXVECTOR3* eye, D3DXVECTOR3* dir, float* halfAngle) = nullptr;
    // The depth-sorted renderer: false when it is full.
    bool (*addSortedTriangle)(IDirect3DTexture8* texture, const D3DXMATRIX* world,
                              const BYTE vertices[120], const SObjLayer* layer) = nullptr;
};
extern SModelDrawHooks g_ModelDrawHooks;
// Faces handed to the depth-sorted renderer since the last reset.
extern DWORD g_dwSortedFaces;

bool MakeSortFaces(CObjFrame* root);
void UpdateLayerUV(SObjLayer* layer, float ms);
