/*
 * Swaps textures on a loaded model by walking its frame tree and rebinding the layers whose name
 * matches. ReplaceModelTexture first loads the picture into the cache and holds it as a probe;
 * ReplaceInFrame then takes one reference per layer through the same key and releases the old
 * texture. FindModelLayerTexture searches the same tree without changing it.
 */
#include "render/model_texture.h"
#include "core/archive.h"
#include "core/debug_log.h"
#include "core/work_area.h"
#include "render/device_mngr.h"
#include "render/obj_file.h"
#include "render/texture_cache.h"
#include <cstring>
#include <strings.h>

namespace {

// The layer's texture name equals `name` up to its extension.
bool LayerNamed(const SObjLayer& layer, const char* name) {
    // Cuts at the last dot: "body.dds" compares as "body", and "a.b.dds" as "a.b". The lengths
    // must agree, so passing "body.dds" as the name finds nothing, and a layer without a name
    // never matches.
    const char* dot = std::strrchr(layer.szTexture, '.');
    const size_t len =
        dot ? static_cast<size_t>(dot - layer.szTexture) : std::strlen(layer.szTexture);
    return len && len == std::strlen(name) && strncasecmp(layer.szTexture, name, len) == 0;
}

// The picture under `key`: from the cache, else loaded; one holder more. Null when it fails.
IDirect3DTexture8* LoadKeyed(const char* file, int archive, const char* key) {
    // A hit ignores file and archive, so a key has to stand for one picture only.
    if (IDirect3DTexture8* t = g_TextureMngr.FindTexture(key)) return t;
    if (!g_pD3DDevice) return nullptr;
    STextureEntry* e = g_TextureMngr.AllocEntry();
    if (!e) return nullptr;
    IDirect3DTexture8* tex = nullptr;
    // Starts as a failure so that a missing work buffer or an archive read of size 0 ends in the
    // null return below.
    HRESULT hr = E_FAIL;
    if (archive < 0) {
        // the format a model's own loose texture gets
        const D3DFORMAT bb = g_D3DDeviceMngr.backBufferDesc.Format;
        const D3DFORMAT format =
            (bb == D3DFMT_X8R8G8B8 || bb == D3DFMT_A8R8G8B8) ? D3DFMT_A8R8G8B8 : D3DFMT_A4R4G4B4;
        hr = D3DXCreateTextureFromFileExA(g_pD3DDevice, file, D3DX_DEFAULT, D3DX_DEFAULT, 1, 0,
                                          format, D3DPOOL_MANAGED, TEXTURE_FILTER_LINEAR_MIRROR,
                                          TEXTURE_FILTER_LINEAR_MIRROR, TEXTURE_COLOR_KEY_RED,
                                          nullptr, nullptr, &tex);
    } else if (g_pTexWork) {
        const DWORD size = LoadDataNameBZ(g_pTexWork, archive, file, TEX_WORK_SIZE);
        if (size)
            hr = D3DXCreateTextureFromFileInMemoryEx(
                g_pD3DDevice, g_pTexWork, size, D3DX_DEFAULT, D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN,
                D3DPOOL_MANAGED, TEXTURE_FILTER_LINEAR_MIRROR, TEXTURE_FILTER_LINEAR_MIRROR,
                TEXTURE_COLOR_KEY_RED, nullptr, nullptr, &tex);
    }
    if (FAILED(hr) || !tex) return nullptr;
    // Reached only with a finished texture, so a failed load puts nothing under the key.
    g_TextureMngr.StoreEntry(e, key, tex);
    return tex;
}

// Rebinds the matching layers of a frame and its children; -1 once a load failed.
int ReplaceInFrame(CObjFrame& f, const char* name, const char* file, int archive, const char* key) {
    int n = 0;
    // Materials and textures are parallel arrays; the shorter one sets the limit.
    for (size_t m = 0; m < f.materials.size() && m < f.textures.size(); ++m)
        for (int l = 0; l < X3_LAYERS; ++l) {
            if (!LayerNamed(f.materials[m].layer[l], name)) continue;
            // Loads per layer because each binding owns a reference. Taking the new one before
            // releasing the old also keeps the texture alive when the layer already shows this
            // very picture.
            IDirect3DTexture8* t = LoadKeyed(file, archive, key);
            if (!t) return -1;
            IDirect3DTexture8*& bound = f.textures[m].apLayer[l];
            if (bound) g_TextureMngr.ReleaseRef(&bound);
            bound = t;
            ++n;
        }
    for (CObjFrame& c : f.children) {
        const int k = ReplaceInFrame(c, name, file, archive, key);
        // A failure ends the whole walk, but layers rebound before it keep the new texture.
        if (k < 0) return -1;
        n += k;
    }
    return n;
}

// Searches depth first, a frame's own materials before its children. The pointer is returned
// without taking a reference, so the caller must not release it.
IDirect3DTexture8* FindInFrame(CObjFrame& f, const char* name, int layer) {
    for (size_t m = 0; m < f.materials.size() && m < f.textures.size(); ++m)
        if (LayerNamed(f.materials[m].layer[layer], name)) return f.textures[m].apLayer[layer];
    for (CObjFrame& c : f.children)
        if (IDirect3DTexture8* t = FindInFrame(c, name, layer)) return t;
    return nullptr;
}

} // namespace

int ReplaceModelTexture(CObjFile* model, const char* name, const char* file, int archive,
                        const char* key) {
    if (!model || !name || !*name || !file || !key || !*key) return -1;
    // The picture is loaded (and its failure known) before any layer lets go of its texture.
    IDirect3DTexture8* probe = LoadKeyed(file, archive, key);
    if (!probe) {
        DebugLogPrintf("Model texture [%s] not loaded from [%s]\n", name, file);
        return -1;
    }
    const int n = ReplaceInFrame(model->root, name, file, archive, key);
    // Gives back the probe's own reference; the rebound layers hold theirs. With n = 0 no layer
    // has taken one.
    g_TextureMngr.ReleaseRef(&probe);
    return n;
}

IDirect3DTexture8* FindModelLayerTexture(CObjFile* model, const char* name, int layer) {
    // The layer index is checked here because FindInFrame uses it unchecked.
    if (!model || !name || layer < 0 || layer >= X3_LAYERS) return nullptr;
    return FindInFrame(model->root, name, layer);
}
