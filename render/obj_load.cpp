// LoadXFile, the one way in for every model: an archive member "._X3", or with loose files a
// ready ".x3" beside its ".x" source, else the source imported and converted. Also the textures
// named by the materials.
#include "core/archive.h"
#include "core/common.h"
#include "core/debug_log.h"
#include "core/globals.h"
#include "core/settings.h"
#include "core/system.h"
#include "core/work_area.h"
#include "platform/files.h"
#include "render/device_mngr.h"
#include "render/obj_file.h"
#include "render/model_effects.h"
#include "render/texture_cache.h"
#include "render/x_import.h"
#include <cstring>
#include <strings.h>

// Turns a model name into a built CObjFile and fills the texture side tables of its frames.
// LoadXFile picks the route by archive number: zero or more reads a packed member, a negative one
// looks for loose files. Both routes read into the shared g_pBuffWork before CObjFile::Create
// parses it, so one load must finish before the next starts. BindLayer finds textures through the
// folder globals and g_wModelArchive, which must therefore be set before any binding.
char g_szModelFolder[MAX_PATH];
char g_szModelTextureFolder[MAX_PATH];
// 0xFFFF means that no archive load is running; BindLayer then falls back to
// MODEL_TEXTURE_ARCHIVE.
uint16_t g_wModelArchive = 0xFFFF;
DWORD g_dwModelLoadFaces, g_dwModelLoadVertices;

void InitModelLoader() {
    g_szModelFolder[0] = g_szModelTextureFolder[0] = '\0';
    g_wModelArchive = 0xFFFF;
    g_dwModelLoadFaces = g_dwModelLoadVertices = 0;
}

void SetModelTextureFolder(const char* folder) {
    snprintf(g_szModelTextureFolder, sizeof g_szModelTextureFolder, "%s", folder ? folder : "");
}

void SetModelFolderFromPath(const char* path) {
    const char* cut = nullptr;
    for (const char* p = path; *p; ++p) {
        // The second byte of a Shift-JIS character can equal a backslash, so both bytes are
        // skipped together. The p[1] test keeps a lone lead byte at the end from carrying p past
        // the terminator.
        if (IsSjisLeadByte((BYTE)*p) && p[1]) {
            ++p;
            continue;
        }
        if (*p == '\\' || *p == '/' || *p == ':') cut = p + 1;
    }
    size_t n = cut ? (size_t)(cut - path) : 0;
    // A folder that does not fit becomes empty instead of being cut to a wrong path. For
    // "data\m.x" n is 5 and "data\" is kept.
    if (n >= sizeof g_szModelFolder) n = 0;
    std::memcpy(g_szModelFolder, path, n);
    g_szModelFolder[n] = '\0';
}

void GetModelTitle(char* out, const char* path, size_t outSize) {
    if (!outSize) return;
    const char* name = path;
    for (const char* p = path; *p; ++p) {
        if (IsSjisLeadByte((BYTE)*p) && p[1]) {
            ++p;
            continue;
        }
        if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
    }
    // A plain byte search is enough here, because no Shift-JIS trail byte has the value of a dot.
    // The length counts from path, so the folder part stays in the title.
    const char* dot = strchr(name, '.');
    size_t n = dot ? (size_t)(dot - path) : strlen(path);
    if (n >= outSize) n = outSize - 1;
    std::memcpy(out, path, n);
    out[n] = '\0';
}

namespace {

// The base name of a path (no folder, no extension), at most outSize - 1 characters.
void BaseName(const char* path, char* out, size_t outSize) {
    const char* start = path;
    for (const char* p = path; *p; ++p) {
        if (IsSjisLeadByte((BYTE)*p) && p[1]) {
            ++p;
            continue;
        }
        if (*p == '\\' || *p == '/' || *p == ':') start = p + 1;
    }
    size_t n = 0;
    // One byte is kept for the terminator: an outSize of 9 yields at most 8 characters.
    while (start[n] && start[n] != '.' && n + 1 < outSize)
        ++n;
    std::memcpy(out, start, n);
    out[n] = '\0';
}

void AddLoadCounters(CObjFile* m) {
    g_dwModelLoadFaces += (DWORD)CObjFrame::GetIndexCount(&m->root) / 3;
    g_dwModelLoadVertices += (DWORD)CObjFrame::GetVertexCount(&m->root);
}

bool LoadFromArchive(const char* name, CObjFile** out, bool keepCollision, int archive) {
    char member[MAX_PATH];
    // The limit of 240 leaves room in member for the four characters of the suffix and the
    // terminator.
    BaseName(name, member, 240);
    strcat(member, "._X3");
    // A missing work buffer counts as size 0 and takes the same failure path as a failed read.
    DWORD size = g_pBuffWork ? LoadDataNameBZ(g_pBuffWork, archive, member, X3_MEMBER_LIMIT) : 0;
    if (!size) {
        DebugLogPrintf("LoadXFile [%s] is Failed!.\n", member);
        return false;
    }
    // Set only around Create, so that textures bound meanwhile are looked up with this archive
    // number; it is reset whether Create succeeds or not.
    g_wModelArchive = (uint16_t)archive;
    CObjFile* m = new CObjFile;
    *out = m;
    bool ok = m->Create(g_pD3DDevice, g_pBuffWork, size, member, keepCollision);
    g_wModelArchive = 0xFFFF;
    if (ok) {
        DebugLogPrintf("LoadXFile() [%s] is readed.\n", member);
        return true;
    }
    // A refused Create leaves the partly built model with its caller, so it is deleted here and
    // the caller gets null.
    delete m;
    *out = nullptr;
    return false;
}

bool LoadLoose(const char* name, CObjFile** out, bool divide, bool keepCollision, BYTE resample) {
    // Cut at the first dot of the file name, not of the whole path: folders may hold dots.
    char title[MAX_PATH + 1];
    GetModelTitle(title, name, sizeof title);
    char x[MAX_PATH + 8], x3[MAX_PATH + 8], col[MAX_PATH + 8], sfc[MAX_PATH + 8];
    snprintf(x, sizeof x, "%s.x", title);
    snprintf(x3, sizeof x3, "%s.x3", title);
    snprintf(col, sizeof col, "%s.col", title);
    snprintf(sfc, sizeof sfc, "%s.sfc", title);
    int64_t tx = GetFileModifiedTime(x), tx3 = GetFileModifiedTime(x3),
            tcol = GetFileModifiedTime(col), tsfc = GetFileModifiedTime(sfc);
    // The ready file is used only if none of its three companions is newer; equal times pass. A
    // companion time of -1 never blocks it. With x at 100, x3 at 120 and col at 130, the model is
    // converted again.
    if (tx3 != -1 && tx <= tx3 && tcol <= tx3 && tsfc <= tx3) {
        uint64_t size = 0;
        if (!GetGameFileInfo(x3, &size, nullptr)) size = 0;
        // A file of exactly X3_LOOSE_LIMIT bytes is already refused, and this refusal does not
        // fall back to the source.
        if ((int64_t)size >= X3_LOOSE_LIMIT) {
            DebugLogPrintf("Error : Memory is not enough to load x2 file\n");
            DebugTrace("Error : Memory is not enough to load x2 file\n");
            return false;
        }
        CObjFile* m = new CObjFile;
        *out = m;
        // Without a work buffer got is -1, so Create is skipped and control goes on to the
        // conversion below, as it does when Create refuses the image.
        int got = g_pBuffWork ? LoadFile(g_pBuffWork, x3, BUFF_WORK_SIZE) : -1;
        DebugLogPrintf("LoadXFile() [%s] is readed.\n", x3);
        if (got > 0 && m->Create(g_pD3DDevice, g_pBuffWork, (size_t)got, x, keepCollision)) {
            AddLoadCounters(m);
            return true;
        }
        delete m;
        *out = nullptr;
    }
    CD3DFile* root = new CD3DFile("CD3DFile_Root");
    DebugLogPrintf("LoadXFile() [%s] is creating.\n", x3);
    bool ok = false;
    if (root->Create(g_pD3DDevice, x) == S_OK) {
        // The resample choice is handed over in a global, not as an argument, so it is set before
        // Convert is called.
        g_bResampleKeys = resample;
        *out = root->Convert(g_pD3DDevice, x3, divide);
        ok = *out != nullptr;
        if (ok) AddLoadCounters(*out);
    } else {
        DebugLogPrintf("LoadXFile() [%s] load is failed.\n", name);
    }
    delete root;
    return ok;
}

bool IsLooseMapFolder(const char* folder) {
    for (int n = 20; n <= 33; ++n) {
        char key[8];
        snprintf(key, sizeof key, "map%d", n);
        // Matches five characters at any position, ignoring case, so "Data\Map25\" matches and so
        // would "map250". BindLayer then uses loose textures even when g_bUseLib is set.
        for (const char* p = folder; *p; ++p)
            if (strncasecmp(p, key, 5) == 0) return true;
    }
    return false;
}

UINT MipLevels() {
    // D3DX_DEFAULT asks D3DX for a full mipmap chain; 1 keeps the top level alone.
    return g_Config.UseMipmap ? D3DX_DEFAULT : 1;
}

// The model folder is tried before the shared texture folder, and in each .png wins over .bmp.
bool FindLooseTexture(const char* base, char* found, size_t foundSize) {
    const char* ext[2] = {".png", ".bmp"};
    CFile f;
    for (const char* e : ext) {
        char name[32];
        snprintf(name, sizeof name, "%s%s", base, e);
        if (g_szModelFolder[0] && f.FindFile(g_szModelFolder, name, false)) {
            snprintf(found, foundSize, "%s", f.GetPath());
            return true;
        }
    }
    char folder[MAX_PATH];
    int n = g_szModelTextureFolder[0]
                ? snprintf(folder, sizeof folder, "%s", g_szModelTextureFolder)
                : snprintf(folder, sizeof folder, "%.*sMap\\Texture\\", MAX_PATH - 16, g_szDataDir);
    if (n < 0 || (size_t)n >= sizeof folder) return false;
    for (const char* e : ext) {
        char name[32];
        snprintf(name, sizeof name, "%s%s", base, e);
        if (f.FindFile(folder, name, true)) {
            snprintf(found, foundSize, "%s", f.GetPath());
            return true;
        }
    }
    return false;
}

void BindLayer(SObjLayer& layer, IDirect3DTexture8** tex) {
    const char* name = layer.szTexture;
    // Reserved names and names no longer than an extension return before *tex is cleared, so the
    // layer keeps the pointer it had.
    if (!strcasecmp(name, "screen.bmp") || !strcasecmp(name, "null.bmp") || strlen(name) <= 4)
        return;
    char base[16];
    // Texture names count to 8 characters: "longtexture.bmp" is looked up as "longtext".
    BaseName(name, base, 9);
    if (!IsSafeGameName(base, false)) return;
    *tex = nullptr;
    if (g_bUseLib && !IsLooseMapFolder(g_szModelFolder)) {
        char member[24];
        snprintf(member, sizeof member, "%s._DS", base);
        if (IDirect3DTexture8* t = g_TextureMngr.FindTexture(member)) {
            *tex = t;
            return;
        }
        int archive = g_wModelArchive;
        // The map archive and no archive both lead to the common texture archive; a model from any
        // other archive takes its textures from that same one.
        if (archive == MODEL_MAP_ARCHIVE || archive == 0xFFFF) archive = MODEL_TEXTURE_ARCHIVE;
        g_TextureMngr.LoadTextureArchive(MipLevels(), member, tex, archive, TEXTURE_COLOR_KEY_RED);
        return;
    }
    // The cache first, by the two names a loose texture may have.
    char png[24], bmp[24];
    snprintf(png, sizeof png, "%s.png", base);
    snprintf(bmp, sizeof bmp, "%s.bmp", base);
    IDirect3DTexture8* cached = g_TextureMngr.FindTexture(png);
    if (!cached) cached = g_TextureMngr.FindTexture(bmp);
    if (cached) {
        *tex = cached;
        return;
    }
    char path[MAX_PATH];
    if (!FindLooseTexture(base, path, sizeof path)) {
        DebugTrace("%s %s %s テクスチャがみつかりませんでした。\n", g_szModelFolder,
                   g_szModelTextureFolder, name);
        return;
    }
    char found[16];
    BaseName(path, found, 9);
    const char* dot = strrchr(path, '.');
    // The layer takes the name of the file really found: "wall.bmp" becomes "wall.png" if only the
    // .png exists.
    snprintf(layer.szTexture, sizeof layer.szTexture, "%s%s", found, dot ? dot : "");
    D3DFORMAT format = (D3DFORMAT)layer.dwFormat;
    // A stored format of 0 follows the back buffer: 32-bit modes get 8 bits per channel, others
    // such as R5G6B5 get 4.
    if (!format) {
        D3DFORMAT bb = g_D3DDeviceMngr.backBufferDesc.Format;
        format =
            (bb == D3DFMT_X8R8G8B8 || bb == D3DFMT_A8R8G8B8) ? D3DFMT_A8R8G8B8 : D3DFMT_A4R4G4B4;
    }
    HRESULT hr = g_TextureMngr.LoadTextureFileEx(
        path, D3DX_DEFAULT, D3DX_DEFAULT, MipLevels(), 0, format, D3DPOOL_MANAGED,
        TEXTURE_FILTER_LINEAR_MIRROR, TEXTURE_FILTER_LINEAR_MIRROR, TEXTURE_COLOR_KEY_RED, tex);
    if (SUCCEEDED(hr))
        DebugTrace("RebuildTexture : LoadFullPath %s\n", path);
    else
        DebugTrace("RebuildTexture : LoadTextureFailed %s\n", path);
}

} // namespace

void RebuildTexture(CObjMaterial* m, SObjMaterialTextures* tex) {
    int layers = 1;
    // The second layer is bound only for an environment-mapped material whose effect is switched
    // on; the remaining entries of apLayer are not touched.
    if ((m->byKind == MATERIAL_KIND_METAL_ENV && g_bMetalEffect) ||
        (m->byKind == MATERIAL_KIND_SPHERE_ENV && g_bSphereEnvEffect))
        layers = 2;
    for (int i = 0; i < layers; ++i)
        BindLayer(m->layer[i], &tex->apLayer[i]);
}

void CObjFrame::BindTextures() {
    // textures must hold at least one entry for each material, as both are indexed together.
    for (size_t i = 0; i < materials.size(); ++i)
        RebuildTexture(&materials[i], &textures[i]);
}

void CObjFrame::RebuildTextures() {
    BindTextures();
    for (CObjFrame& c : children)
        c.RebuildTextures();
}

void CObjFrame::ReleaseTextures() {
    for (SObjMaterialTextures& t : textures)
        for (IDirect3DTexture8*& p : t.apLayer)
            if (p) g_TextureMngr.ReleaseRef(&p), p = nullptr;
    for (CObjFrame& c : children)
        c.ReleaseTextures();
}

// On success the caller owns the model in *out; on failure *out is null. divide and resample have
// no effect on the archive route.
bool LoadXFile(const char* name, CObjFile** out, bool divide, bool keepCollision, BYTE resample,
               int archive) {
    *out = nullptr;
    if (!name) return false;
    if (archive >= 0) return LoadFromArchive(name, out, keepCollision, archive);
    return LoadLoose(name, out, divide, keepCollision, resample);
}
