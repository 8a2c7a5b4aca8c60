/*
 * Keeps loaded textures in a fixed table, so that a second request for the same name returns the
 * existing texture with one more reference. A loader looks its key up with FindTexture, takes a
 * slot from AllocEntry on a miss, makes the texture and commits it with StoreEntry. When the table
 * is full, the unpinned, unreferenced entry of lowest priority is evicted. Releasing a texture
 * also clears it from the per-stage record that SetTexture uses to skip repeated binds. Vertex
 * buffers are created and counted here but have no table.
 */
#include "render/texture_cache.h"
#include "core/debug_log.h"
#include "core/settings.h"
#include "core/work_area.h"
#include "render/chip_texture.h"
#include "render/device_objects.h"
#include "platform/d3dx8.h"
#include <cstring>
#include <strings.h>

CTextureMngr g_TextureMngr;
DWORD g_nTextureBindCount;

namespace {
int g_nVertexBufferAlive;
int g_nVertexBufferBytes;

// Both eviction and the ageing of priorities use this test, so pinned or referenced entries are
// exempt from both.
bool Replaceable(const STextureEntry& e) {
    return !(e.nFlags & TEXTURE_FLAG_PINNED) && e.nRefCount == 0;
}

// Bounded copy of a key; false when it does not fit the name field.
bool CopyKey(char (&out)[TEXTURE_NAME_SIZE], const char* key) {
    // A long name is refused instead of cut, because two names with the same beginning could
    // otherwise share a key. The limit is TEXTURE_NAME_SIZE - 1 characters, which leaves room for
    // the terminating zero.
    size_t n = key ? std::strlen(key) : 0;
    if (n == 0 || n >= TEXTURE_NAME_SIZE) return false;
    std::memcpy(out, key, n + 1);
    return true;
}

// The file name of a path, its folder dropped.
const char* FileNameOf(const char* path) {
    // For example, "data/bg/sky.bmp" gives "sky.bmp". A path ending in a separator gives an empty
    // string, which CopyKey refuses.
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/') name = p + 1;
    return name;
}

const char* D3DErrorName(HRESULT hr) {
    switch (hr) {
    case D3DERR_INVALIDCALL:
        return "D3DERR_INVALIDCALL";
    case D3DERR_NOTAVAILABLE:
        return "D3DERR_NOTAVAILABLE";
    case D3DERR_OUTOFVIDEOMEMORY:
        return "D3DERR_OUTOFVIDEOMEMORY";
    default:
        return nullptr;
    }
}
} // namespace

void LogD3DError(HRESULT hr) {
    if (const char* name = D3DErrorName(hr)) DebugLogPrintf("%s\n", name);
}

CTextureMngr::CTextureMngr() {
    m_nTextureCount = 0;
    m_bFlags = 0;
    ClearEntries();
    for (auto& t : m_pStageTexture)
        t = nullptr;
}

// Forgets the table without releasing anything, so live textures must go through ReleaseAll first
// or their references are lost.
void InitTextureCache() {
    g_TextureMngr.m_nTextureCount = 0;
    g_TextureMngr.m_bFlags = 0;
    g_TextureMngr.ClearEntries();
    for (auto& t : g_TextureMngr.m_pStageTexture)
        t = nullptr;
    g_nTextureBindCount = 0;
    g_nVertexBufferAlive = 0;
    g_nVertexBufferBytes = 0;
}

void ResetTextureBindCount() {
    g_nTextureBindCount = 0;
}

// ---- binding

void CTextureMngr::SetTexture(DWORD stage, IDirect3DTexture8* texture) {
    if (stage >= TEXTURE_CACHE_STAGES) return;
    // Skipping is correct only while binds go through this method; a direct device call would
    // leave the record out of date.
    if (m_pStageTexture[stage] == texture) return;
    if (g_pD3DDevice) g_pD3DDevice->SetTexture(stage, texture);
    m_pStageTexture[stage] = texture;
    ++g_nTextureBindCount;
}

void CTextureMngr::ForgetStageTextures() {
    for (DWORD s = 0; s < TEXTURE_CACHE_STAGES; ++s) {
        if (m_pStageTexture[s] && g_pD3DDevice) g_pD3DDevice->SetTexture(s, nullptr);
        m_pStageTexture[s] = nullptr;
    }
}

// ---- table

int CTextureMngr::FindEntry(const IDirect3DTexture8* texture) const {
    if (!texture) return -1;
    for (int i = 0; i < MAX_TEXTURE_CACHE; ++i)
        if (m_Entry[i].pTexture == texture) return i;
    return -1;
}

// A hit adds a reference, which the caller gives back with ReleaseRef, and makes the entry the
// most recent. Case is ignored: "Sky.TGA" finds "sky.tga".
IDirect3DTexture8* CTextureMngr::FindTexture(const char* key) {
    if (!key || !*key) return nullptr;
    for (int i = 0; i < MAX_TEXTURE_CACHE; ++i) {
        STextureEntry& e = m_Entry[i];
        if (!e.pTexture || strcasecmp(e.szName, key) != 0) continue;
        ++e.nRefCount;
        TouchEntry(i);
        return e.pTexture;
    }
    return nullptr;
}

// Keeps a least-recently-used order. Replaceable entries ranked at or above the touched one's old
// priority drop by one, with 0 as the floor, and the touched one takes the top value M =
// MAX_TEXTURE_CACHE. With A at M and B at M - 1, touching B lowers A to M - 1 and lifts B to M.
void CTextureMngr::TouchEntry(int index) {
    int old = m_Entry[index].nPriority;
    for (int i = 0; i < MAX_TEXTURE_CACHE; ++i) {
        STextureEntry& e = m_Entry[i];
        if (i != index && Replaceable(e) && e.nPriority >= old && e.nPriority > 0) --e.nPriority;
    }
    m_Entry[index].nPriority = MAX_TEXTURE_CACHE;
}

// Closes the gap the victim leaves: with replaceable entries at 5, 6 and 7, evicting the 6 moves
// the 7 down to 6 and leaves the 5.
void CTextureMngr::EvictEntry(int index) {
    STextureEntry& victim = m_Entry[index];
    int old = victim.nPriority;
    victim.nFlags = 0;
    victim.nRefCount = 0;
    for (int i = 0; i < MAX_TEXTURE_CACHE; ++i) {
        STextureEntry& e = m_Entry[i];
        if (i != index && Replaceable(e) && e.nPriority > old) --e.nPriority;
    }
    victim.nPriority = 0;
    ReleaseTexture(&victim.pTexture);
}

// The slot is not reserved: it counts as free until StoreEntry puts a texture in it. A loader that
// fails afterwards has nothing to undo, but a second AllocEntry before the store would return the
// same slot.
STextureEntry* CTextureMngr::AllocEntry() {
    for (STextureEntry& e : m_Entry)
        if (!e.pTexture) return &e;
    int best = -1;
    for (int i = 0; i < MAX_TEXTURE_CACHE; ++i)
        if (Replaceable(m_Entry[i]) && (best < 0 || m_Entry[i].nPriority < m_Entry[best].nPriority))
            best = i;
    if (best >= 0) {
        EvictEntry(best);
        return &m_Entry[best];
    }
    // Reached only when every slot is pinned or referenced; the dump shows which textures hold the
    // table.
    DumpList();
    DebugLogPrintf("■■■　テクスチャキャッシュが足りない！！！　■■■\n");
    return nullptr;
}

void CTextureMngr::DumpList() {
    DebugLogPrintf("TextureCache List Start------------------------------------------\n");
    for (int i = 0; i < MAX_TEXTURE_CACHE; ++i) {
        const STextureEntry& e = m_Entry[i];
        DebugLogPrintf("%3d:[%s] Flag[%x] Count[%d] Prio[%d]\n", i, e.szName, e.nFlags, e.nRefCount,
                       e.nPriority);
    }
    DebugLogPrintf("TextureCache List End------------------------------------------\n");
}

void CTextureMngr::StoreEntry(STextureEntry* e, const char* key, IDirect3DTexture8* texture) {
    std::strncpy(e->szName, key, TEXTURE_NAME_SIZE - 1);
    e->szName[TEXTURE_NAME_SIZE - 1] = 0;
    ++e->nRefCount;
    e->pTexture = texture;
    // A new texture starts at the lowest rank and rises only when FindTexture hits it.
    e->nPriority = 0;
    ++m_nTextureCount;
}

void CTextureMngr::ClearEntries() {
    for (int i = 0; i < MAX_TEXTURE_CACHE; ++i) {
        m_Entry[i] = STextureEntry{};
        m_Entry[i].nIndex = i;
    }
}

void CTextureMngr::ReleaseAll() {
    ReleaseChipStagingSurface();
    // A texture still bound would keep the device from resetting, and a new texture at a freed
    // address would never be bound again.
    ForgetStageTextures();
    for (STextureEntry& e : m_Entry) {
        if (!e.pTexture) continue;
        e.nFlags = 0;
        e.nPriority = 0;
        ReleaseTexture(&e.pTexture);
    }
}

// Removes the entry whatever its reference count, so no other holder may use the pointer
// afterwards; ReleaseRef is the call that gives up one share. A texture not in the table is logged
// and left alone.
void CTextureMngr::ReleaseTexture(IDirect3DTexture8** texture) {
    if (!texture || !*texture) return;
    int i = FindEntry(*texture);
    if (i < 0) {
        DebugLogPrintf("not find texture release\n");
        return;
    }
    for (DWORD s = 0; s < TEXTURE_CACHE_STAGES; ++s)
        if (m_pStageTexture[s] == *texture) {
            if (g_pD3DDevice) g_pD3DDevice->SetTexture(s, nullptr);
            m_pStageTexture[s] = nullptr;
        }
    STextureEntry& e = m_Entry[i];
    // EvictEntry and ReleaseAll pass the address of this entry's own pTexture, which the reset
    // below overwrites. The copy keeps the pointer for Release.
    IDirect3DTexture8* tex = e.pTexture;
    e = STextureEntry{};
    e.nIndex = i;
    tex->Release();
    *texture = nullptr;
    --m_nTextureCount;
}

// The texture stays loaded and the caller's pointer is not cleared, but at a count of 0 an
// unpinned entry may be evicted by a later AllocEntry.
void CTextureMngr::ReleaseRef(IDirect3DTexture8** texture) {
    if (!texture) return;
    int i = FindEntry(*texture);
    if (i >= 0 && m_Entry[i].nRefCount > 0) --m_Entry[i].nRefCount;
}

void FreeTexture(IDirect3DTexture8** texture) {
    g_TextureMngr.ReleaseTexture(texture);
}

// ---- creation and loaders

HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                      D3DPOOL pool, IDirect3DTexture8** out) {
    if (!out) return E_FAIL;
    *out = nullptr;
    STextureEntry* e = g_TextureMngr.AllocEntry();
    if (!e || !g_pD3DDevice) {
        DebugLogPrintf("CreateTexture(%dx%d) : no texture entry\n", (int)width, (int)height);
        return E_FAIL;
    }
    IDirect3DTexture8* tex = nullptr;
    HRESULT hr = g_pD3DDevice->CreateTexture(width, height, levels, usage, format, pool, &tex);
    if (FAILED(hr) || !tex) {
        DebugLogPrintf("CreateTexture(%dx%d) : Failed\n", (int)width, (int)height);
        LogD3DError(hr);
        return E_FAIL;
    }
    g_TextureMngr.StoreEntry(e, TEXTURE_CREATE_NAME, tex);
    // Pinning protects a created texture from eviction even at a count of 0, so it lives until
    // FreeTexture or ReleaseAll.
    e->nFlags = TEXTURE_FLAG_PINNED;
    *out = tex;
    return D3D_OK;
}

HRESULT CTextureMngr::LoadTextureFile(UINT mipLevels, const char* path, IDirect3DTexture8** out,
                                      D3DFORMAT format) {
    if (!out) return E_FAIL;
    *out = nullptr;
    if (!path) return E_FAIL;
    char key[TEXTURE_NAME_SIZE];
    // The folder is not part of the key, so files of the same name in two folders count as one
    // texture.
    if (!CopyKey(key, FileNameOf(path))) return E_FAIL;
    // On a hit, mipLevels and format are not looked at; the texture comes back as it was first
    // made.
    if ((*out = FindTexture(key))) return D3D_OK;
    STextureEntry* e = AllocEntry();
    if (!e) {
        DebugLogPrintf("テクスチャ枚数の限界を超えました。[%s]\n", path);
        return E_FAIL;
    }
    if (format == D3DFMT_UNKNOWN) {
        // The test is case-sensitive and uses the last dot: "sky.bmp" gets one alpha bit, while
        // "sky.tga", "sky.BMP" and a name without a dot get four.
        const char* dot = std::strrchr(key, '.');
        format = dot && std::strcmp(dot, ".bmp") == 0 ? D3DFMT_A1R5G5B5 : D3DFMT_A4R4G4B4;
    }
    UINT size = g_Config.LowTexture ? 128 : D3DX_DEFAULT;
    IDirect3DTexture8* tex = nullptr;
    HRESULT hr = D3DXCreateTextureFromFileExA(g_pD3DDevice, path, size, size, mipLevels, 0, format,
                                              D3DPOOL_MANAGED, TEXTURE_FILTER_LINEAR_MIRROR,
                                              TEXTURE_FILTER_LINEAR_MIRROR, TEXTURE_COLOR_KEY_RED,
                                              nullptr, nullptr, &tex);
    if (FAILED(hr) || !tex) {
        DebugLogPrintf("Load texture[%s]-error\n", path);
        LogD3DError(hr);
        return E_FAIL;
    }
    StoreEntry(e, key, tex);
    *out = tex;
    return hr;
}

HRESULT CTextureMngr::LoadTextureFileEx(const char* path, UINT width, UINT height, UINT mipLevels,
                                        DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                        DWORD mipFilter, D3DCOLOR colorKey,
                                        IDirect3DTexture8** out) {
    if (!out) return E_FAIL;
    *out = nullptr;
    if (!path) return E_FAIL;
    char key[TEXTURE_NAME_SIZE];
    if (!CopyKey(key, FileNameOf(path))) return E_FAIL;
    if ((*out = FindTexture(key))) return D3D_OK;
    STextureEntry* e = AllocEntry();
    if (!e) return E_FAIL;
    IDirect3DTexture8* tex = nullptr;
    HRESULT hr =
        D3DXCreateTextureFromFileExA(g_pD3DDevice, path, width, height, mipLevels, usage, format,
                                     pool, filter, mipFilter, colorKey, nullptr, nullptr, &tex);
    if (FAILED(hr) || !tex) {
        DebugLogPrintf("Load texture \"%s\" error\n", path);
        LogD3DError(hr);
        return FAILED(hr) ? hr : E_FAIL;
    }
    StoreEntry(e, key, tex);
    *out = tex;
    return hr;
}

HRESULT CTextureMngr::LoadTextureArchive(UINT mipLevels, const char* name, IDirect3DTexture8** out,
                                         int archive, D3DCOLOR colorKey) {
    if (!out) return E_FAIL;
    *out = nullptr;
    char key[TEXTURE_NAME_SIZE];
    if (!CopyKey(key, name)) return E_FAIL;
    if ((*out = FindTexture(key))) return D3D_OK;
    STextureEntry* e = AllocEntry();
    if (!e || !g_pTexWork) return E_FAIL;
    // The data lands in the shared buffer g_pTexWork, which the next load through it overwrites.
    // D3DX has copied the pixels into the texture by the time it returns.
    DWORD size = LoadDataNameBZ(g_pTexWork, archive, name, TEX_WORK_SIZE);
    if (!size) return E_FAIL;
    UINT side = g_Config.LowTexture ? 0 : D3DX_DEFAULT;
    IDirect3DTexture8* tex = nullptr;
    HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(
        g_pD3DDevice, g_pTexWork, size, side, side, mipLevels, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
        TEXTURE_FILTER_LINEAR_MIRROR, TEXTURE_FILTER_LINEAR_MIRROR, colorKey, nullptr, nullptr,
        &tex);
    if (FAILED(hr) || !tex) {
        DebugLogPrintf("Load texture %s error\n", name);
        LogD3DError(hr);
        return E_FAIL;
    }
    StoreEntry(e, key, tex);
    *out = tex;
    return hr;
}

// Pictures up to 256 x 256 keep their size. For larger ones a square side doubles from 256 until
// both dimensions fit: 300 x 200 gives 512 x 512, and 640 x 480 gives 1024 x 1024, where the
// picture spans 640 / 1024 = 0.625 of the width.
void GetLB_G32TextureSize(int width, int height, int* texWidth, int* texHeight) {
    if (width <= 256 && height <= 256) {
        *texWidth = width;
        *texHeight = height;
        return;
    }
    int side = 256;
    while (side < width || side < height)
        side *= 2;
    *texWidth = *texHeight = side;
}

// The data is bare 16-bit pixels, so the caller must supply the dimensions and a two-byte format.
// The unnamed first argument is ignored.
HRESULT LoadTextureLB_G32(int, const char* name, IDirect3DTexture8** out, int archive,
                          D3DFORMAT format, int width, int height) {
    if (!out) return E_FAIL;
    *out = nullptr;
    CTextureMngr& m = g_TextureMngr;
    char key[TEXTURE_NAME_SIZE];
    if (!CopyKey(key, name)) return E_FAIL;
    if ((*out = m.FindTexture(key))) return D3D_OK;
    STextureEntry* e = m.AllocEntry();
    if (!e || !g_pTexWork || !g_pD3DDevice) return E_FAIL;
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096 || GetFormatBytes(format) != 2) {
        DebugLogPrintf("Load texture LB_G32 %s error Data(%dx%d)\n", name, width, height);
        return E_FAIL;
    }
    DWORD size = LoadDataNameBZ(g_pTexWork, archive, name, TEX_WORK_SIZE);
    if (!size) return E_FAIL;
    // Short data is refused because the copy would read past what was loaded. A 256 x 128 picture
    // needs 65,536 bytes; a surplus is accepted.
    if (size < (DWORD)width * (DWORD)height * 2) {
        DebugLogPrintf("Load texture LB_G32 %s error Data(%dx%d) size %u\n", name, width, height,
                       (unsigned)size);
        return E_FAIL;
    }
    int tw, th;
    GetLB_G32TextureSize(width, height, &tw, &th);
    IDirect3DTexture8* tex = nullptr;
    HRESULT hr = g_pD3DDevice->CreateTexture(tw, th, 1, 0, format, D3DPOOL_MANAGED, &tex);
    if (FAILED(hr) || !tex) {
        DebugLogPrintf("Load texture LB_G32 %s error Data(%dx%d) CreateTexture(%dx%d)\n", name,
                       width, height, tw, th);
        LogD3DError(hr);
        return E_FAIL;
    }
    RECT rc{0, 0, width, height};
    POINT at{0, 0};
    CopyImageToTexture((const uint16_t*)g_pTexWork, &rc, width, tex, &at);
    m.StoreEntry(e, key, tex);
    *out = tex;
    return hr;
}

// Works without a name lookup. A null *texture is created at the exact size and pinned by
// CreateTexture; an existing one is written into, so it must be large enough and hold 16-bit
// pixels. If the copy fails, a texture created here stays with the caller.
bool LoadTextureLB_G32ById(IDirect3DTexture8** texture, FILE_ID id, int width, int height) {
    if (!texture || !g_pBuffWork || width <= 0 || height <= 0 || width > 4096 || height > 4096)
        return false;
    DWORD size = LoadDataBZ(g_pBuffWork, id, BUFF_WORK_SIZE);
    if (!size) return false;
    if (size < (DWORD)width * (DWORD)height * 2) {
        DebugLogPrintf("LoadTextureLB_G32ById %x: %u bytes for %dx%d\n", (unsigned)id,
                       (unsigned)size, width, height);
        return false;
    }
    if (!*texture &&
        FAILED(CreateTexture(width, height, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, texture)))
        return false;
    RECT rc{0, 0, width, height};
    POINT at{0, 0};
    return CopyImageToTexture((const uint16_t*)g_pBuffWork, &rc, width, *texture, &at);
}

// ---- vertex buffers

HRESULT CreateVertecBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                           IDirect3DVertexBuffer8** out) {
    if (!out) return E_FAIL;
    *out = nullptr;
    HRESULT hr =
        g_pD3DDevice ? g_pD3DDevice->CreateVertexBuffer(length, usage, fvf, pool, out) : E_FAIL;
    if (FAILED(hr) || !*out) {
        *out = nullptr;
        if (const char* name = D3DErrorName(hr))
            DebugLogPrintf("CreateVertecBuffer : %s\n", name);
        else
            DebugLogPrintf("CreateVertecBuffer : 0x%08X\n", (unsigned)hr);
        return FAILED(hr) ? hr : E_FAIL;
    }
    ++g_nVertexBufferAlive;
    g_nVertexBufferBytes += (int)length;
    return hr;
}

// The alive count stays right only if buffers from CreateVertecBuffer are released through here
// and not by a direct Release.
void ReleaseVertexBuffer(IDirect3DVertexBuffer8** vb) {
    if (!vb || !*vb) return;
    (*vb)->Release();
    *vb = nullptr;
    --g_nVertexBufferAlive;
}

int GetVertexBufferAliveCount() {
    return g_nVertexBufferAlive;
}

int GetVertexBufferCreatedCount() {
    return g_nVertexBufferBytes;
}
