// The texture cache: the one place where the game creates and frees textures.
//
// A fixed table of 337 named entries. Textures loaded from image files, archive members or raw
// 16-bit pictures are found again by name (case-insensitive), counted by reference and, once
// nobody holds them, replaced in least-recently-used order. Textures the program makes for its
// own drawing are pinned ("#create#") and never replaced. Binds go through
// CTextureMngr::SetTexture, which filters repeats. The vertex-buffer helper and its counters
// live here too.
#pragma once
#include "core/archive.h"
#include "platform/d3d8.h"
#include <cstdint>

constexpr int MAX_TEXTURE_CACHE = 337;
constexpr int TEXTURE_CACHE_STAGES = 8;
constexpr int TEXTURE_NAME_SIZE = 260;
constexpr int32_t TEXTURE_FLAG_PINNED = 1;
constexpr const char* TEXTURE_CREATE_NAME = "#create#";
constexpr DWORD TEXTURE_FILTER_LINEAR_MIRROR = 0x30003; // D3DX_FILTER_LINEAR | MIRROR_U | MIRROR_V
constexpr D3DCOLOR TEXTURE_COLOR_KEY_RED = 0xFFFF0000;

struct STextureEntry {
    int32_t nIndex;    // own position in the table
    int32_t nFlags;    // TEXTURE_FLAG_PINNED
    int32_t nRefCount; // holders
    int32_t nPriority; // 337 most recent, 0 oldest or unused (replaceable entries only)
    char szName[TEXTURE_NAME_SIZE]; // the key; "#create#"; empty when free
    IDirect3DTexture8* pTexture;    // null when free
};

class CTextureMngr {
  public:
    int32_t m_nTextureCount; // textures the table holds
    BYTE m_bFlags;
    STextureEntry m_Entry[MAX_TEXTURE_CACHE];
    IDirect3DTexture8* m_pStageTexture[TEXTURE_CACHE_STAGES];

    CTextureMngr();

    // Binds only on change (stage 8 or more: nothing); each real bind is counted.
    void SetTexture(DWORD stage, IDirect3DTexture8* texture);
    // Forgets the bound textures and unbinds them from the device (reset, release, tests).
    void ForgetStageTextures();

    // Frees the texture of the entry that holds it and nulls the caller's pointer; a texture the
    // table does not hold is logged ("not find texture release") and left alone.
    void ReleaseTexture(IDirect3DTexture8** texture);
    // One holder less; the texture stays cached for a later lookup or replacement.
    void ReleaseRef(IDirect3DTexture8** texture);

    // Loaders: a cache hit returns the texture with 0; a full table or a failed load leaves the
    // output null and returns an error (E_FAIL or the loader's).
    HRESULT LoadTextureFile(UINT mipLevels, const char* path, IDirect3DTexture8** out,
                            D3DFORMAT format);
    HRESULT LoadTextureFileEx(const char* path, UINT width, UINT height, UINT mipLevels,
                              DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                              DWORD mipFilter, D3DCOLOR colorKey, IDirect3DTexture8** out);
    HRESULT LoadTextureArchive(UINT mipLevels, const char* name, IDirect3DTexture8** out,
                               int archive, D3DCOLOR colorKey);

    void ClearEntries();
    // Frees the chip staging surface and every texture of the table, pinned ones too.
    void ReleaseAll();
    int GetTextureCount() const { return m_nTextureCount; }

    // Internal steps, public for the loaders beside the class and for tests.
    IDirect3DTexture8* FindTexture(const char* key);
    STextureEntry* AllocEntry();
    void TouchEntry(int index);
    void EvictEntry(int index);
    void DumpList();
    // The shared tail of every successful load.
    void StoreEntry(STextureEntry* entry, const char* key, IDirect3DTexture8* texture);
    int FindEntry(const IDirect3DTexture8* texture) const;
};

extern CTextureMngr g_TextureMngr;
// Real binds since the last ResetTextureBindCount (the developer display's counter).
extern DWORD g_nTextureBindCount;
void ResetTextureBindCount();

// A pinned "#create#" texture with the device's CreateTexture; E_FAIL on failure (null output).
HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                      D3DPOOL pool, IDirect3DTexture8** out);
void FreeTexture(IDirect3DTexture8** texture);

// A raw width x height picture of 16-bit pixels (an archive member without header) in a texture
// of that size, or a square power of two from 256 when either side exceeds 256.
HRESULT LoadTextureLB_G32(int ignored, const char* name, IDirect3DTexture8** out, int archive,
                          D3DFORMAT format, int width, int height);
// A raw A4R4G4B4 picture by file id into *texture (made when null); not cached by name.
bool LoadTextureLB_G32ById(IDirect3DTexture8** texture, FILE_ID id, int width, int height);

// The texture size LoadTextureLB_G32 uses for a picture.
void GetLB_G32TextureSize(int width, int height, int* texWidth, int* texHeight);

HRESULT CreateVertecBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                           IDirect3DVertexBuffer8** out);
void ReleaseVertexBuffer(IDirect3DVertexBuffer8** vb);
int GetVertexBufferAliveCount();
int GetVertexBufferCreatedCount(); // bytes ever created

// "D3DERR_INVALIDCALL\n", "D3DERR_NOTAVAILABLE\n" or "D3DERR_OUTOFVIDEOMEMORY\n" to the log for
// those codes.
void LogD3DError(HRESULT hr);

// The whole cache and its counters back to the state of a new process (no device calls).
void InitTextureCache();
