// D3DX textures from image files and memory: the CPU layer (platform/image_decode.h) builds the
// levels, the device's texture takes them through LockRect.
#include "platform/d3dx8.h"

#include "core/debug_log.h"
#include "platform/files.h"
#include "platform/image_decode.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Larger image files are refused unread.
constexpr long kMaxImageFile = 64L << 20;

// Copies each prepared level into a new device texture. It reads levels[0] unchecked, so img must
// hold at least one level. *texture is set only after the last level is in, so a failure leaves
// the null that the public functions stored there.
HRESULT Upload(IDirect3DDevice8* device, const STextureImage& img, DWORD usage, D3DPOOL pool,
               IDirect3DTexture8** texture) {
    IDirect3DTexture8* tex = nullptr;
    const STextureLevel& top = img.levels[0];
    HRESULT hr = device->CreateTexture(top.width, top.height, (UINT)img.levels.size(), usage,
                                       img.format, pool, &tex);
    // A success code that comes without a texture becomes an error, so success here means tex can
    // be used.
    if (FAILED(hr) || !tex) return FAILED(hr) ? hr : D3DERR_INVALIDCALL;
    for (UINT i = 0; i < img.levels.size(); ++i) {
        const STextureLevel& l = img.levels[i];
        D3DLOCKED_RECT lr;
        hr = tex->LockRect(i, &lr, nullptr, 0);
        if (FAILED(hr)) {
            tex->Release();
            return hr;
        }
        // The two pitches may differ, so rows are copied one at a time and each side steps by its
        // own pitch. With l.pitch 12 and lr.Pitch 16, 12 bytes are copied per row and the target
        // moves on by 16.
        size_t row = l.pitch < (UINT)lr.Pitch ? l.pitch : (size_t)lr.Pitch;
        for (UINT y = 0; y < l.height; ++y)
            std::memcpy((BYTE*)lr.pBits + (size_t)y * lr.Pitch, l.bits.data() + (size_t)y * l.pitch,
                        row);
        tex->UnlockRect(i);
    }
    *texture = tex;
    return D3D_OK;
}

// Returns true only when the whole file is in *out. After a short read *out is already resized, so
// its contents count only on true.
bool ReadWholeFile(const char* path, std::vector<BYTE>* out) {
    std::string host;
    if (!MapGamePath(nullptr, path, host)) return false;
    FILE* f = std::fopen(host.c_str(), "rb");
    if (!f) return false;
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    long size = ok ? std::ftell(f) : -1;
    // The size test covers both a failed ftell (-1) and an empty file. The seek back to the start
    // must succeed too, as the size was found by moving to the end.
    ok = ok && size > 0 && size <= kMaxImageFile && std::fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        out->resize((size_t)size);
        ok = std::fread(out->data(), 1, out->size(), f) == out->size();
    }
    std::fclose(f);
    return ok;
}

} // namespace

HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice8* device, LPCVOID data, UINT size,
                                            UINT width, UINT height, UINT mipLevels, DWORD usage,
                                            D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                            DWORD mipFilter, D3DCOLOR colorKey,
                                            D3DXIMAGE_INFO* srcInfo, PALETTEENTRY* palette,
                                            IDirect3DTexture8** texture) {
    if (!texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    // *texture is cleared before these checks, so every later failure leaves the caller with null
    // and not an old pointer.
    if (!device || !data || size == 0) return D3DERR_INVALIDCALL;
    if (format == D3DFMT_R8G8B8) format = D3DFMT_X8R8G8B8; // not a texture format here
    STextureImage img;
    HRESULT hr = BuildTextureImage(data, size, width, height, mipLevels, format, filter, mipFilter,
                                   colorKey, &img, srcInfo);
    if (FAILED(hr)) return hr;
    return Upload(device, img, usage, pool, texture);
}

// Reads the file into memory and hands it to the in-memory form, so both routes build textures
// alike. The bytes need to live only for that call, and kMaxImageFile keeps their size within a
// UINT.
HRESULT D3DXCreateTextureFromFileExA(IDirect3DDevice8* device, LPCSTR path, UINT width, UINT height,
                                     UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                     DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                     D3DXIMAGE_INFO* srcInfo, PALETTEENTRY* palette,
                                     IDirect3DTexture8** texture) {
    if (!texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (!device || !path) return D3DERR_INVALIDCALL;
    std::vector<BYTE> file;
    if (!ReadWholeFile(path, &file)) {
        DebugLogPrintf("D3DX texture: cannot read \"%s\"\n", path);
        return D3DXERR_INVALIDDATA;
    }
    // The in-memory function checks its arguments again and clears *texture again, which does no
    // harm here.
    return D3DXCreateTextureFromFileInMemoryEx(device, file.data(), (UINT)file.size(), width,
                                               height, mipLevels, usage, format, pool, filter,
                                               mipFilter, colorKey, srcInfo, palette, texture);
}

// Default size, mip count and filters, no usage flags, the managed pool and a colour key of 0; the
// format is left as D3DFMT_UNKNOWN.
HRESULT D3DXCreateTextureFromFileA(IDirect3DDevice8* device, LPCSTR path,
                                   IDirect3DTexture8** texture) {
    return D3DXCreateTextureFromFileExA(device, path, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                        D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT,
                                        0, nullptr, nullptr, texture);
}

HRESULT D3DXCreateTextureFromFileInMemory(IDirect3DDevice8* device, LPCVOID data, UINT size,
                                          IDirect3DTexture8** texture) {
    return D3DXCreateTextureFromFileInMemoryEx(
        device, data, size, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN,
        D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, texture);
}
