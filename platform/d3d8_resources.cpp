// Textures, surfaces, vertex and index buffers: CPU copies in Direct3D's memory layout, GL
// objects behind them, locks and rectangle copies.
#include <algorithm>
#include <cstring>

#include "platform/d3d8_internal.h"

namespace d3d8 {

// Keeps textures, image surfaces and buffers as CPU bytes that a lock points straight into, and
// mirrors them in GL where needed. Texture::UnlockRect uploads at once, while a vertex buffer
// collects a dirty range until Sync; render targets and depth surfaces live in GL alone. The
// Device's Create methods validate, construct and, for textures and surfaces, call Create.
// CopyRects chooses its route by which side has CPU bytes. Everything shares the Device's record
// of GL bindings, which must be corrected whenever a GL object is deleted. Orphan cuts a resource
// loose from its device, after which dev is null.
Texture* AsTexture(IDirect3DBaseTexture8* t) {
    return dynamic_cast<Texture*>(t);
}
// dynamic_cast gives null both for a null pointer and for an interface implemented by another
// class, so callers need only one test.
Surface* AsSurface(IDirect3DSurface8* s) {
    return dynamic_cast<Surface*>(s);
}

// Register receives the pointer before the derived constructor has run, so it must not call into
// the derived class.
Resource::Resource(Device* d, bool registered) : dev(d) {
    if (registered) d->Register(this);
}
Resource::~Resource() {
    // An orphaned resource has no device left to tell. Level surfaces also pass through here
    // although they were never registered, because their dev is set.
    if (dev) dev->Unregister(this);
}

// Skips GL calls when the recorded state already matches. Code that binds a 2D texture or changes
// the active unit by other means must update activeUnit and boundTex, or a needed bind will be
// skipped here. The unit comes first because glBindTexture acts on the active one.
void Device::BindTextureUnit(int unit, GLuint tex) {
    if (activeUnit != unit) {
        GLC(glActiveTexture(GL_TEXTURE0 + unit));
        activeUnit = unit;
    }
    if (boundTex[unit] != tex) {
        GLC(glBindTexture(GL_TEXTURE_2D, tex));
        boundTex[unit] = tex;
    }
}

namespace {
// GL unbinds a deleted texture from the current context and may hand out its name again. Without
// this, a new texture with the same name would look already bound and BindTextureUnit would skip
// it.
void ForgetGLTexture(Device* d, GLuint tex) {
    for (GLuint& b : d->boundTex)
        if (b == tex) b = 0;
}

// Right and bottom are exclusive, so {0, 0, 64, 64} covers a 64x64 level exactly. Empty and
// inverted rectangles fail. The signed tests come before the casts, so a negative right edge
// cannot turn into a huge unsigned one.
bool ValidRect(const RECT& r, UINT w, UINT h) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
           (UINT)r.right <= w && (UINT)r.bottom <= h;
}

// Compressed formats store 4x4 blocks, so the edges must fall on multiples of four, except where
// right or bottom meets the edge of the image. In a level 10 wide, right may be 4, 8 or 10 but not
// 6.
bool BlockAligned(const FormatInfo* fi, const RECT& r, UINT w, UINT h) {
    if (!fi->blockBytes) return true;
    return r.left % 4 == 0 && r.top % 4 == 0 && (r.right % 4 == 0 || (UINT)r.right == w) &&
           (r.bottom % 4 == 0 || (UINT)r.bottom == h);
}

// Finds the first byte of a pixel, or of its block in a compressed format. With 16-byte blocks, x
// = 8 and y = 4 give one pitch plus 32 bytes. The divisions round down, so compressed coordinates
// must already be aligned.
uint8_t* RectBits(uint8_t* base, UINT pitch, const FormatInfo* fi, LONG x, LONG y) {
    if (fi->blockBytes) return base + (size_t)(y / 4) * pitch + (size_t)(x / 4) * fi->blockBytes;
    return base + (size_t)y * pitch + (size_t)x * fi->bytesPerPixel;
}
} // namespace

// ---------------------------------------------------------------------------------------------
Texture::Texture(Device* d, UINT w, UINT h, UINT nlevels, DWORD u, D3DFORMAT f, D3DPOOL p)
    : Resource(d), width(w), height(h), usage(u), format(f), pool(p) {
    // Counts the levels down to 1x1. For 256x64 the loop ends at 9, since 256 >> 9 is the first
    // shift that leaves nothing.
    UINT full = 1;
    while ((w >> full) || (h >> full))
        ++full;
    // Zero asks for the full chain. CreateTexture has already refused counts above it.
    UINT n = nlevels ? nlevels : full;
    levels.resize(n);
    for (UINT i = 0; i < n; ++i) {
        Level& l = levels[i];
        // The shorter side reaches zero first and is held at 1: level 7 of a 256x64 texture is
        // 2x1.
        l.w = std::max(1u, w >> i);
        l.h = std::max(1u, h >> i);
        l.pitch = FormatPitch(f, l.w);
        l.rows = FormatRows(f, l.h);
    }
}

// The texture owns its level surfaces and deletes them here, so a pointer from GetSurfaceLevel is
// valid only while a reference holds the texture alive.
Texture::~Texture() {
    if (dev && tex) {
        dev->MakeCurrent();
        glDeleteTextures(1, &tex);
        ForgetGLTexture(dev, tex);
    }
    for (Level& l : levels)
        delete l.surface;
}

// Does not make the context current itself, so the caller must have done so. The level surfaces
// are not registered with the device, hence their dev is cleared from here. The CPU bytes remain
// and can still be locked; Upload then does nothing.
void Texture::Orphan() {
    if (tex) glDeleteTextures(1, &tex);
    tex = 0;
    for (Level& l : levels)
        if (l.surface) l.surface->dev = nullptr;
    dev = nullptr;
}

// Gives every level GL storage and, except for render targets, a zeroed CPU copy. On failure the
// caller releases the texture, and the destructor deletes the GL name.
bool Texture::Create() {
    const FormatInfo* fi = GetFormatInfo(format);
    if (!fi) return false;
    dev->MakeCurrent();
    // Drains old errors so that the final glGetError reports only what happened in this method.
    while (glGetError() != GL_NO_ERROR) {
    }
    glGenTextures(1, &tex);
    dev->BindTextureUnit(0, tex);
    // Without this limit GL would expect a chain down to 1x1 and treat a texture with fewer levels
    // as incomplete when mipmapping.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, (GLint)levels.size() - 1);
    for (UINT i = 0; i < levels.size(); ++i) {
        Level& l = levels[i];
        // Render targets get RGBA8 storage whatever their Direct3D format, and no CPU bytes.
        // LockRect and Upload refuse them for that reason.
        if (IsRenderTarget()) {
            glTexImage2D(GL_TEXTURE_2D, (GLint)i, GL_RGBA8, (GLsizei)l.w, (GLsizei)l.h, 0, GL_BGRA,
                         GL_UNSIGNED_BYTE, nullptr);
            continue;
        }
        l.data.assign((size_t)l.pitch * l.rows, 0);
        if (fi->glCompressed && dev->hasS3TC) {
            glCompressedTexImage2D(GL_TEXTURE_2D, (GLint)i, fi->glCompressed, (GLsizei)l.w,
                                   (GLsizei)l.h, 0, (GLsizei)l.data.size(), l.data.data());
        } else if (fi->glCompressed) {
            // Without S3TC the level is stored uncompressed. Its pixels arrive through Upload,
            // which decodes the CPU copy.
            glTexImage2D(GL_TEXTURE_2D, (GLint)i, GL_RGBA8, (GLsizei)l.w, (GLsizei)l.h, 0, GL_BGRA,
                         GL_UNSIGNED_BYTE, nullptr);
        } else {
            glTexImage2D(GL_TEXTURE_2D, (GLint)i, (GLint)fi->glInternal, (GLsizei)l.w, (GLsizei)l.h,
                         0, fi->glFormat, fi->glType, l.data.data());
        }
    }
    return glGetError() == GL_NO_ERROR;
}

// Sends CPU bytes to GL. A null rect means the whole level; compressed formats send the whole
// level in any case. Orphaned textures and render targets are passed over.
void Texture::Upload(UINT li, const RECT* rect) {
    if (!dev || !tex || IsRenderTarget()) return;
    const FormatInfo* fi = GetFormatInfo(format);
    Level& l = levels[li];
    dev->MakeCurrent();
    dev->BindTextureUnit(0, tex);
    if (fi->glCompressed) {
        if (dev->hasS3TC) {
            GLC(glCompressedTexSubImage2D(GL_TEXTURE_2D, (GLint)li, 0, 0, (GLsizei)l.w,
                                          (GLsizei)l.h, fi->glCompressed, (GLsizei)l.data.size(),
                                          l.data.data()));
        } else {
            // The CPU copy stays compressed and only this temporary holds four bytes per pixel,
            // 262144 for a 256x256 level. If decoding fails, the GL level keeps its old contents.
            std::vector<uint8_t> bgra((size_t)l.w * l.h * 4);
            if (DecodeDXT(format, l.data.data(), l.data.size(), l.w, l.h, bgra.data()))
                GLC(glTexSubImage2D(GL_TEXTURE_2D, (GLint)li, 0, 0, (GLsizei)l.w, (GLsizei)l.h,
                                    GL_BGRA, GL_UNSIGNED_BYTE, bgra.data()));
        }
        return;
    }
    RECT r = rect ? *rect : RECT{0, 0, (LONG)l.w, (LONG)l.h};
    // The source rectangle lies inside wider rows, so GL must be told the full row length in
    // pixels. It goes back to 0 afterwards because the other uploads here pass rows that follow
    // one another directly.
    GLC(glPixelStorei(GL_UNPACK_ROW_LENGTH, (GLint)l.w));
    GLC(glTexSubImage2D(GL_TEXTURE_2D, (GLint)li, r.left, r.top, r.right - r.left, r.bottom - r.top,
                        fi->glFormat, fi->glType,
                        RectBits(l.data.data(), l.pitch, fi, r.left, r.top)));
    GLC(glPixelStorei(GL_UNPACK_ROW_LENGTH, 0));
}

HRESULT Texture::QueryInterface(REFIID, void** ppv) {
    if (ppv) *ppv = nullptr;
    return E_NOINTERFACE;
}
ULONG Texture::AddRef() {
    return ++refs;
}
ULONG Texture::Release() {
    ULONG r = --refs;
    if (r == 0) delete this;
    return r;
}
HRESULT Texture::GetDevice(IDirect3DDevice8** d) {
    if (!d || !dev) return D3DERR_INVALIDCALL;
    // The caller receives a reference of its own and must release it.
    dev->AddRef();
    *d = dev;
    return D3D_OK;
}
DWORD Texture::SetPriority(DWORD p) {
    DWORD old = priority;
    priority = p;
    return old;
}
DWORD Texture::SetLOD(DWORD l) {
    DWORD old = lod;
    // Only managed textures take a LOD, held to the last level: with 9 levels, SetLOD(20) stores
    // 8. For other pools the value stays as it was.
    if (pool == D3DPOOL_MANAGED) lod = std::min<DWORD>(l, (DWORD)levels.size() - 1);
    return old;
}

HRESULT Texture::GetLevelDesc(UINT li, D3DSURFACE_DESC* d) {
    if (!d || li >= levels.size()) return D3DERR_INVALIDCALL;
    const Level& l = levels[li];
    *d = {format, D3DRTYPE_SURFACE, usage, pool, l.pitch * l.rows, D3DMULTISAMPLE_NONE, l.w, l.h};
    return D3D_OK;
}

// Creates the level's surface on first request and returns the same one afterwards. An orphaned
// texture can still return surfaces it already has but cannot make new ones.
HRESULT Texture::GetSurfaceLevel(UINT li, IDirect3DSurface8** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (li >= levels.size()) return D3DERR_INVALIDCALL;
    Level& l = levels[li];
    if (!l.surface) {
        if (!dev) return D3DERR_INVALIDCALL;
        l.surface = new Surface(dev, Surface::TEXTURE_LEVEL, l.w, l.h, format, D3DMULTISAMPLE_NONE);
        // The container must be set before the surface is handed out, since its reference
        // counting, locking and Bits all go through it.
        l.surface->container = this;
        l.surface->level = li;
        l.surface->pool = pool;
        l.surface->usage = usage;
    }
    // The reference is taken on the texture, matching Surface::Release, which forwards to the
    // container.
    AddRef();
    *out = l.surface;
    return D3D_OK;
}

// Hands out a pointer into the CPU copy. A level can be locked once at a time, and all checks come
// before the flag is set, so a refused call leaves the level unlocked.
HRESULT Texture::LockRect(UINT li, D3DLOCKED_RECT* lr, const RECT* rect, DWORD flags) {
    if (!lr || li >= levels.size() || IsRenderTarget()) return D3DERR_INVALIDCALL;
    Level& l = levels[li];
    if (l.locked) return D3DERR_INVALIDCALL;
    RECT r = rect ? *rect : RECT{0, 0, (LONG)l.w, (LONG)l.h};
    const FormatInfo* fi = GetFormatInfo(format);
    if (!ValidRect(r, l.w, l.h) || !BlockAligned(fi, r, l.w, l.h)) return D3DERR_INVALIDCALL;
    l.locked = true;
    // Remembered so that UnlockRect can skip the upload when nothing was to be written.
    l.readOnlyLock = (flags & D3DLOCK_READONLY) != 0;
    l.lockRect = r;
    lr->Pitch = (INT)l.pitch;
    // The pointer is to the rectangle's top left corner, while the pitch is that of the whole
    // level.
    lr->pBits = RectBits(l.data.data(), l.pitch, fi, r.left, r.top);
    return D3D_OK;
}

HRESULT Texture::UnlockRect(UINT li) {
    if (li >= levels.size() || !levels[li].locked) return D3DERR_INVALIDCALL;
    Level& l = levels[li];
    l.locked = false;
    // Only the locked rectangle is sent, so writes outside it would change the CPU copy but not
    // the GL texture in uncompressed formats.
    if (!l.readOnlyLock) Upload(li, &l.lockRect);
    return D3D_OK;
}

// Needs no bookkeeping, because UnlockRect uploads what was locked and UpdateTexture copies whole
// levels.
HRESULT Texture::AddDirtyRect(const RECT*) {
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------------
Surface::Surface(Device* d, Kind k, UINT w, UINT h, D3DFORMAT f, D3DMULTISAMPLE_TYPE ms)
    : Resource(d, k != TEXTURE_LEVEL), kind(k), width(w), height(h), format(f), multiSample(ms) {
    // The kind settles pool and usage. Level surfaces match none of these cases and take both from
    // their texture in GetSurfaceLevel.
    if (k == IMAGE) pool = D3DPOOL_SYSTEMMEM;
    if (k == DEPTHSTENCIL) usage = D3DUSAGE_DEPTHSTENCIL;
    if (k == RENDERTARGET || k == BACKBUFFER) usage = D3DUSAGE_RENDERTARGET;
}

// Frees only what the surface created itself. A level surface leaves its texture's GL name to the
// container.
Surface::~Surface() {
    if (dev && (tex || rb)) {
        dev->MakeCurrent();
        if (tex) glDeleteTextures(1, &tex), ForgetGLTexture(dev, tex);
        if (rb) glDeleteRenderbuffers(1, &rb);
    }
}

// Like Texture::Orphan, this relies on the caller having made the GL context current.
void Surface::Orphan() {
    if (tex) glDeleteTextures(1, &tex);
    if (rb) glDeleteRenderbuffers(1, &rb);
    tex = rb = 0;
    dev = nullptr;
}

// Images get CPU bytes only, and levels use their texture's storage. Depth and multisampled
// surfaces become renderbuffers, and single-sampled color surfaces become textures that can be
// read and updated directly.
bool Surface::Create() {
    if (kind == IMAGE) {
        pitch = FormatPitch(format, width);
        data.assign((size_t)pitch * FormatRows(format, height), 0);
        return pitch != 0;
    }
    if (kind == TEXTURE_LEVEL) return true;
    dev->MakeCurrent();
    while (glGetError() != GL_NO_ERROR) {
    }
    // The enum value is the sample count, so D3DMULTISAMPLE_4_SAMPLES gives 4. Anything below 2
    // means an ordinary surface.
    GLsizei samples = multiSample >= 2 ? (GLsizei)multiSample : 0;
    if (kind == DEPTHSTENCIL || samples) {
        glGenRenderbuffers(1, &rb);
        glBindRenderbuffer(GL_RENDERBUFFER, rb);
        // All depth formats share one GL format with stencil, which is what lets AttachDepth use
        // the combined attachment point.
        GLenum fmt = kind == DEPTHSTENCIL ? GL_DEPTH24_STENCIL8 : GL_RGBA8;
        if (samples)
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, fmt, (GLsizei)width,
                                             (GLsizei)height);
        else
            glRenderbufferStorage(GL_RENDERBUFFER, fmt, (GLsizei)width, (GLsizei)height);
    } else {
        glGenTextures(1, &tex);
        dev->BindTextureUnit(0, tex);
        // There is just one level, and GL's default minifying filter expects mipmaps, so both
        // settings are needed for a complete texture.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, (GLsizei)width, (GLsizei)height, 0, GL_BGRA,
                     GL_UNSIGNED_BYTE, nullptr);
    }
    return glGetError() == GL_NO_ERROR;
}

bool Surface::IsColorTarget() const {
    if (kind == TEXTURE_LEVEL) return container && container->IsRenderTarget();
    return kind == BACKBUFFER || kind == RENDERTARGET;
}

// fb is a binding target such as GL_DRAW_FRAMEBUFFER, not a framebuffer name; the caller must have
// bound the framebuffer already.
void Surface::AttachColor(GLenum fb) const {
    if (kind == TEXTURE_LEVEL) {
        GLC(glFramebufferTexture2D(fb, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, container->tex,
                                   (GLint)level));
    } else if (rb) {
        GLC(glFramebufferRenderbuffer(fb, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb));
    } else {
        GLC(glFramebufferTexture2D(fb, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0));
    }
}

// Valid only for surfaces of kind DEPTHSTENCIL, whose storage is in rb.
void Surface::AttachDepth(GLenum fb) const {
    GLC(glFramebufferRenderbuffer(fb, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, rb));
}

// Returns the CPU bytes and sets the pitch, or returns null when the pixels exist only in GL. In
// that case *p is left untouched, so callers should initialize it. CopyRects picks its route from
// this null.
uint8_t* Surface::Bits(UINT* p) {
    if (kind == IMAGE) {
        *p = pitch;
        return data.data();
    }
    if (kind == TEXTURE_LEVEL && container && !container->IsRenderTarget()) {
        Texture::Level& l = container->levels[level];
        *p = l.pitch;
        return l.data.data();
    }
    return nullptr;
}

HRESULT Surface::QueryInterface(REFIID, void** ppv) {
    if (ppv) *ppv = nullptr;
    return E_NOINTERFACE;
}
// References are counted in one of three places. A level counts on its texture, a device-owned
// surface counts on the device and in appRefs, and any other surface counts on itself. Release
// must test in the same order so that each pair meets the same counter.
ULONG Surface::AddRef() {
    if (container) return container->AddRef();
    if (deviceOwned) {
        ++appRefs;
        return dev->AddRef();
    }
    return ++refs;
}
ULONG Surface::Release() {
    if (container) return container->Release();
    if (deviceOwned) {
        // appRefs is lowered first because dev->Release may drop the last reference, after which
        // this surface may no longer exist.
        --appRefs;
        return dev->Release();
    }
    ULONG r = --refs;
    if (r == 0) delete this;
    return r;
}
HRESULT Surface::GetDevice(IDirect3DDevice8** d) {
    if (!d || !dev) return D3DERR_INVALIDCALL;
    dev->AddRef();
    *d = dev;
    return D3D_OK;
}
// Returns the texture for a level and the device for any other surface, with a reference added.
// The casts fix which interface the void pointer holds, and the caller must convert it back to
// that same one.
HRESULT Surface::GetContainer(REFIID, void** c) {
    if (!c) return D3DERR_INVALIDCALL;
    if (container) {
        container->AddRef();
        *c = static_cast<IDirect3DTexture8*>(container);
        return D3D_OK;
    }
    if (!dev) return D3DERR_INVALIDCALL;
    dev->AddRef();
    *c = static_cast<IDirect3DDevice8*>(dev);
    return D3D_OK;
}
HRESULT Surface::GetDesc(D3DSURFACE_DESC* d) {
    if (!d) return D3DERR_INVALIDCALL;
    UINT size = FormatPitch(format, width) * FormatRows(format, height);
    *d = {format, D3DRTYPE_SURFACE, usage, pool, size, multiSample, width, height};
    return D3D_OK;
}
HRESULT Surface::LockRect(D3DLOCKED_RECT* lr, const RECT* rect, DWORD flags) {
    // The lock state belongs to the texture, so locking through the surface or through the texture
    // excludes the other.
    if (kind == TEXTURE_LEVEL)
        return container ? container->LockRect(level, lr, rect, flags) : D3DERR_INVALIDCALL;
    // Apart from levels, only images can be locked. They have no GL copy, so the flags do not
    // matter and unlocking uploads nothing.
    if (kind != IMAGE || !lr || locked) return D3DERR_INVALIDCALL;
    RECT r = rect ? *rect : RECT{0, 0, (LONG)width, (LONG)height};
    const FormatInfo* fi = GetFormatInfo(format);
    if (!ValidRect(r, width, height) || !BlockAligned(fi, r, width, height))
        return D3DERR_INVALIDCALL;
    locked = true;
    lr->Pitch = (INT)pitch;
    lr->pBits = RectBits(data.data(), pitch, fi, r.left, r.top);
    return D3D_OK;
}
HRESULT Surface::UnlockRect() {
    if (kind == TEXTURE_LEVEL) return container ? container->UnlockRect(level) : D3DERR_INVALIDCALL;
    if (!locked) return D3DERR_INVALIDCALL;
    locked = false;
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------------
VertexBuffer::VertexBuffer(Device* d, UINT len, DWORD u, DWORD f, D3DPOOL p)
    : Resource(d), length(len), usage(u), fvf(f), pool(p), data(len, 0) {}

VertexBuffer::~VertexBuffer() {
    if (dev && buf) {
        dev->MakeCurrent();
        glDeleteBuffers(1, &buf);
        // GL may give the deleted name to a later buffer. Resetting the device's records keeps
        // that buffer from being taken for one already bound or set up as the attribute source.
        if (dev->attrBuf == buf) dev->attrBuf = 0, dev->attrOffset = ~uintptr_t(0);
        if (dev->boundArrayBuf == buf) dev->boundArrayBuf = 0xFFFFFFFF;
    }
}
void VertexBuffer::Orphan() {
    if (buf) glDeleteBuffers(1, &buf);
    buf = 0;
    dev = nullptr;
}
HRESULT VertexBuffer::QueryInterface(REFIID, void** ppv) {
    if (ppv) *ppv = nullptr;
    return E_NOINTERFACE;
}
ULONG VertexBuffer::AddRef() {
    return ++refs;
}
ULONG VertexBuffer::Release() {
    ULONG r = --refs;
    if (r == 0) delete this;
    return r;
}
HRESULT VertexBuffer::GetDevice(IDirect3DDevice8** d) {
    if (!d || !dev) return D3DERR_INVALIDCALL;
    dev->AddRef();
    *d = dev;
    return D3D_OK;
}
DWORD VertexBuffer::SetPriority(DWORD p) {
    DWORD old = priority;
    priority = p;
    return old;
}
// A buffer lock's range: size 0 means to the end; false when it leaves the buffer.
static bool LockRange(UINT length, UINT offset, UINT* size) {
    // With a length of 100 and offset 40, size 0 becomes 60 and size 61 fails. Comparing with
    // length - offset avoids the overflow that offset + size could cause. Offset 100 with size 0
    // passes as an empty range.
    if (*size == 0) *size = offset <= length ? length - offset : 0;
    return offset <= length && *size <= length - offset;
}

// Locks may nest and are only counted. The range to upload is noted here rather than in Unlock,
// which does not know it.
HRESULT VertexBuffer::Lock(UINT offset, UINT size, BYTE** out, DWORD flags) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (!LockRange(length, offset, &size)) return D3DERR_INVALIDCALL;
    ++lockCount;
    if (!(flags & D3DLOCK_READONLY) && size) {
        // An empty range is replaced; otherwise it grows to cover both. Locking bytes 0 to 16 and
        // then 64 to 80 leaves 0 to 80 to upload, including the gap.
        if (dirtyEnd <= dirtyBegin)
            dirtyBegin = offset, dirtyEnd = offset + size;
        else
            dirtyBegin = std::min(dirtyBegin, offset), dirtyEnd = std::max(dirtyEnd, offset + size);
    }
    *out = data.data() + offset;
    return D3D_OK;
}
// Sends nothing to GL; the bytes wait for the next Sync.
HRESULT VertexBuffer::Unlock() {
    if (lockCount <= 0) return D3DERR_INVALIDCALL;
    --lockCount;
    return D3D_OK;
}
HRESULT VertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* d) {
    if (!d) return D3DERR_INVALIDCALL;
    *d = {D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, usage, pool, length, fvf};
    return D3D_OK;
}
// Brings the GL buffer up to date and returns its name, creating it on first use from the whole
// CPU copy. It clears the dirty range, so writing must be finished before it runs; later writes
// need a new Lock. The buffer must not be orphaned, since dev is used.
GLuint VertexBuffer::Sync() {
    if (!buf) {
        GLC(glGenBuffers(1, &buf));
        dev->BindArrayBuffer(buf);
        GLC(glBufferData(GL_ARRAY_BUFFER, length, data.data(), GL_STATIC_DRAW));
        dirtyBegin = dirtyEnd = 0;
        return buf;
    }
    if (dirtyEnd > dirtyBegin) {
        dev->BindArrayBuffer(buf);
        GLC(glBufferSubData(GL_ARRAY_BUFFER, dirtyBegin, dirtyEnd - dirtyBegin,
                            data.data() + dirtyBegin));
        dirtyBegin = dirtyEnd = 0;
    }
    return buf;
}

// Index data stays in CPU memory with no GL buffer behind it here, so this class needs no dirty
// range or Sync, and Orphan has only dev to clear.
IndexBuffer::IndexBuffer(Device* d, UINT len, DWORD u, D3DFORMAT f, D3DPOOL p)
    : Resource(d), length(len), usage(u), format(f), pool(p), data(len, 0) {}
IndexBuffer::~IndexBuffer() = default;
void IndexBuffer::Orphan() {
    dev = nullptr;
}
HRESULT IndexBuffer::QueryInterface(REFIID, void** ppv) {
    if (ppv) *ppv = nullptr;
    return E_NOINTERFACE;
}
ULONG IndexBuffer::AddRef() {
    return ++refs;
}
ULONG IndexBuffer::Release() {
    ULONG r = --refs;
    if (r == 0) delete this;
    return r;
}
HRESULT IndexBuffer::GetDevice(IDirect3DDevice8** d) {
    if (!d || !dev) return D3DERR_INVALIDCALL;
    dev->AddRef();
    *d = dev;
    return D3D_OK;
}
DWORD IndexBuffer::SetPriority(DWORD p) {
    DWORD old = priority;
    priority = p;
    return old;
}
HRESULT IndexBuffer::Lock(UINT offset, UINT size, BYTE** out, DWORD) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (!LockRange(length, offset, &size)) return D3DERR_INVALIDCALL;
    ++lockCount;
    *out = data.data() + offset;
    return D3D_OK;
}
HRESULT IndexBuffer::Unlock() {
    if (lockCount <= 0) return D3DERR_INVALIDCALL;
    --lockCount;
    return D3D_OK;
}
HRESULT IndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* d) {
    if (!d) return D3DERR_INVALIDCALL;
    *d = {format, D3DRTYPE_INDEXBUFFER, usage, pool, length};
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------------
namespace {
constexpr UINT kMaxTextureSide = 4096;
// 64 MB, or 67108864 bytes, for one vertex or index buffer.
constexpr UINT kMaxBufferBytes = 64u << 20;
// Any other pool value, D3DPOOL_SCRATCH included, is refused.
bool ValidPool(D3DPOOL p) {
    return p == D3DPOOL_DEFAULT || p == D3DPOOL_MANAGED || p == D3DPOOL_SYSTEMMEM;
}
} // namespace

HRESULT Device::CreateTexture(UINT w, UINT h, UINT nlevels, DWORD usage, D3DFORMAT fmt,
                              D3DPOOL pool, IDirect3DTexture8** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (w == 0 || h == 0 || w > kMaxTextureSide || h > kMaxTextureSide || !ValidPool(pool))
        return D3DERR_INVALIDCALL;
    if (!IsTextureFormat(fmt) || (usage & D3DUSAGE_DEPTHSTENCIL)) return D3DERR_INVALIDCALL;
    // A render target has no CPU copy to restore it from, so the managed and system memory pools
    // are refused.
    if ((usage & D3DUSAGE_RENDERTARGET) && (pool != D3DPOOL_DEFAULT || !IsRenderTargetFormat(fmt)))
        return D3DERR_INVALIDCALL;
    UINT full = 1;
    while ((w >> full) || (h >> full))
        ++full;
    // A 256x64 texture may have at most 9 levels; 0 passes and later means the full chain.
    if (nlevels > full) return D3DERR_INVALIDCALL;
    Texture* t = new Texture(this, w, h, nlevels, usage, fmt, pool);
    if (!t->Create()) {
        // Release destroys the half-built texture along with any GL name it got.
        t->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *out = t;
    return D3D_OK;
}

HRESULT Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                   IDirect3DVertexBuffer8** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (length == 0 || length > kMaxBufferBytes || !ValidPool(pool)) return D3DERR_INVALIDCALL;
    // An fvf of 0 means the layout is not stated and any length will do. Otherwise the fvf must
    // give a usable vertex size and the buffer must hold at least one vertex: 31 bytes are too few
    // for a 32-byte vertex.
    if (fvf && (FvfVertexSize(fvf) == 0 || length < FvfVertexSize(fvf))) return D3DERR_INVALIDCALL;
    *out = new VertexBuffer(this, length, usage, fvf, pool);
    return D3D_OK;
}

HRESULT Device::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT fmt, D3DPOOL pool,
                                  IDirect3DIndexBuffer8** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (length == 0 || length > kMaxBufferBytes || !ValidPool(pool) ||
        (fmt != D3DFMT_INDEX16 && fmt != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    *out = new IndexBuffer(this, length, usage, fmt, pool);
    return D3D_OK;
}

HRESULT Device::CreateRenderTarget(UINT w, UINT h, D3DFORMAT fmt, D3DMULTISAMPLE_TYPE ms, BOOL,
                                   IDirect3DSurface8** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    // A multisample value of 1 is refused because Surface::Create would treat it as no
    // multisampling.
    if (w == 0 || h == 0 || w > kMaxTextureSide || h > kMaxTextureSide ||
        !IsRenderTargetFormat(fmt) || ms == 1 || ms > 16)
        return D3DERR_INVALIDCALL;
    Surface* s = new Surface(this, Surface::RENDERTARGET, w, h, fmt, ms);
    if (!s->Create()) {
        s->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *out = s;
    return D3D_OK;
}

HRESULT Device::CreateDepthStencilSurface(UINT w, UINT h, D3DFORMAT fmt, D3DMULTISAMPLE_TYPE ms,
                                          IDirect3DSurface8** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (w == 0 || h == 0 || w > kMaxTextureSide || h > kMaxTextureSide || !IsDepthFormat(fmt) ||
        ms == 1 || ms > 16)
        return D3DERR_INVALIDCALL;
    Surface* s = new Surface(this, Surface::DEPTHSTENCIL, w, h, fmt, ms);
    if (!s->Create()) {
        s->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *out = s;
    return D3D_OK;
}

HRESULT Device::CreateImageSurface(UINT w, UINT h, D3DFORMAT fmt, IDirect3DSurface8** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    // Images stay in CPU memory and have their own limit of 8192 instead of kMaxTextureSide.
    if (w == 0 || h == 0 || w > 8192 || h > 8192 || !IsTextureFormat(fmt))
        return D3DERR_INVALIDCALL;
    Surface* s = new Surface(this, Surface::IMAGE, w, h, fmt, D3DMULTISAMPLE_NONE);
    if (!s->Create()) {
        s->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *out = s;
    return D3D_OK;
}

// Copies rectangles between two different surfaces of this device that share a color format.
// Nothing is scaled or converted between formats; BGRA8 is only a stage on the way to or from GL.
// The destination may not be multisampled.
HRESULT Device::CopyRects(IDirect3DSurface8* srcI, const RECT* rects, UINT count,
                          IDirect3DSurface8* dstI, const POINT* points) {
    Surface* src = AsSurface(srcI);
    Surface* dst = AsSurface(dstI);
    if (!src || !dst || src == dst || src->dev != this || dst->dev != this)
        return D3DERR_INVALIDCALL;
    if (src->format != dst->format || src->IsDepth() || dst->IsDepth()) return D3DERR_INVALIDCALL;
    if (dst->multiSample) return D3DERR_INVALIDCALL;
    const FormatInfo* fi = GetFormatInfo(src->format);
    if (!fi) return D3DERR_INVALIDCALL;
    RECT whole = {0, 0, (LONG)src->width, (LONG)src->height};
    // A null rects means one copy of the whole source, and count is then ignored.
    UINT n = rects ? count : 1;
    if (rects && count == 0) return D3D_OK;
    // Check every rectangle before copying any.
    for (UINT i = 0; i < n; ++i) {
        RECT r = rects ? rects[i] : whole;
        // Without points each rectangle lands at its own position. With rectangle {10, 20, 42, 52}
        // and point {0, 0}, the destination becomes {0, 0, 32, 32}.
        POINT p = points ? points[i] : POINT{rects ? r.left : 0, rects ? r.top : 0};
        RECT d = {p.x, p.y, p.x + (r.right - r.left), p.y + (r.bottom - r.top)};
        if (!ValidRect(r, src->width, src->height) || !ValidRect(d, dst->width, dst->height) ||
            !BlockAligned(fi, r, src->width, src->height) ||
            !BlockAligned(fi, d, dst->width, dst->height))
            return D3DERR_INVALIDCALL;
    }
    MakeCurrent();
    UINT sp = 0, dp = 0;
    // Null here means the pixels are in GL only. The two pointers select among the four routes
    // below: memory copy, readback, upload and framebuffer blit.
    uint8_t* sbits = src->Bits(&sp);
    uint8_t* dbits = dst->Bits(&dp);
    for (UINT i = 0; i < n; ++i) {
        RECT r = rects ? rects[i] : whole;
        POINT p = points ? points[i] : POINT{rects ? r.left : 0, rects ? r.top : 0};
        LONG w = r.right - r.left, h = r.bottom - r.top;
        RECT d = {p.x, p.y, p.x + w, p.y + h};
        if (sbits && dbits) {
            // Compressed rows are counted in blocks, rounded up for partial blocks at the edge. A
            // 32x32 area of 8-byte blocks is 8 rows of 64 bytes.
            UINT rowBytes =
                fi->blockBytes ? (UINT)((w + 3) / 4) * fi->blockBytes : (UINT)w * fi->bytesPerPixel;
            UINT rows = fi->blockBytes ? (UINT)(h + 3) / 4 : (UINT)h;
            uint8_t* s = RectBits(sbits, sp, fi, r.left, r.top);
            uint8_t* t = RectBits(dbits, dp, fi, d.left, d.top);
            for (UINT y = 0; y < rows; ++y)
                memcpy(t + (size_t)y * dp, s + (size_t)y * sp, rowBytes);
        } else if (!sbits && dbits) {
            // The row converters work on single pixels, so compressed formats cannot take this
            // route.
            if (fi->blockBytes) return D3DERR_INVALIDCALL;
            std::vector<uint8_t> bgra((size_t)w * h * 4);
            if (!ReadColor(src, r, bgra.data())) return D3DERR_INVALIDCALL;
            for (LONG y = 0; y < h; ++y)
                ConvertRowFromBGRA8(src->format, bgra.data() + (size_t)y * w * 4,
                                    RectBits(dbits, dp, fi, d.left, d.top + y), (UINT)w);
        } else if (sbits && !dbits) {
            if (fi->blockBytes) return D3DERR_INVALIDCALL;
            std::vector<uint8_t> bgra((size_t)w * 4);
            // A level draws on its texture's GL name and other surfaces on their own. A surface
            // kept in a renderbuffer has no texture to update and is refused.
            GLuint tex = dst->kind == Surface::TEXTURE_LEVEL ? dst->container->tex : dst->tex;
            if (!tex) return D3DERR_INVALIDCALL;
            BindTextureUnit(0, tex);
            // Going row by row needs a buffer for only one row, whatever the height.
            for (LONG y = 0; y < h; ++y) {
                ConvertRowToBGRA8(src->format, RectBits(sbits, sp, fi, r.left, r.top + y),
                                  bgra.data(), (UINT)w);
                GLC(glTexSubImage2D(GL_TEXTURE_2D, (GLint)dst->level, d.left, d.top + y, w, 1,
                                    GL_BGRA, GL_UNSIGNED_BYTE, bgra.data()));
            }
        } else {
            GLuint rf = ReadFbo(src);
            if (!rf) return D3DERR_INVALIDCALL;
            GLC(glBindFramebuffer(GL_READ_FRAMEBUFFER, rf));
            GLC(glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolveFbo));
            dst->AttachColor(GL_DRAW_FRAMEBUFFER);
            // The bind above bypassed the device's record of the draw framebuffer, so the record
            // is corrected here; otherwise a later draw could keep rendering into resolveFbo.
            boundDrawFb = resolveFbo;
            GLC(glBlitFramebuffer(r.left, r.top, r.right, r.bottom, d.left, d.top, d.right,
                                  d.bottom, GL_COLOR_BUFFER_BIT, GL_NEAREST));
            if (pp.MultiSampleType && bbResolveTex) // restore the resolve attachment
                GLC(glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                           bbResolveTex, 0));
        }
        // Needed only when the CPU copy of a texture level was written. The routes into GL have
        // already changed the texture itself.
        if (dst->kind == Surface::TEXTURE_LEVEL && dbits) dst->container->Upload(dst->level, &d);
    }
    return D3D_OK;
}

HRESULT Device::UpdateTexture(IDirect3DBaseTexture8* srcI, IDirect3DBaseTexture8* dstI) {
    Texture* s = AsTexture(srcI);
    Texture* d = AsTexture(dstI);
    if (!s || !d || s->format != d->format || d->IsRenderTarget() || s->width != d->width ||
        s->height != d->height)
        return D3DERR_INVALIDCALL;
    // Copies the levels both textures have: 9 against 1 copies only the first. Equal format and
    // size make matching levels the same number of bytes.
    UINT n = (UINT)std::min(s->levels.size(), d->levels.size());
    for (UINT i = 0; i < n; ++i) {
        d->levels[i].data = s->levels[i].data;
        d->Upload(i, nullptr);
    }
    return D3D_OK;
}

} // namespace d3d8

// Copies the render target into an image surface of the same format, as CopyRects requires, then
// converts it to BGRA8. On a little-endian machine each pixel reads as 0xAARRGGBB, top row first
// in the surface's own row order. The outputs are written only on success.
bool D3D8ReadRenderTarget(IDirect3DDevice8* device, std::vector<uint32_t>* pixels, UINT* width,
                          UINT* height) {
    IDirect3DSurface8* rt = nullptr;
    if (!device || FAILED(device->GetRenderTarget(&rt))) return false;
    D3DSURFACE_DESC desc;
    rt->GetDesc(&desc);
    IDirect3DSurface8* img = nullptr;
    bool ok = SUCCEEDED(device->CreateImageSurface(desc.Width, desc.Height, desc.Format, &img)) &&
              SUCCEEDED(device->CopyRects(rt, nullptr, 0, img, nullptr));
    D3DLOCKED_RECT lr;
    if (ok && SUCCEEDED(img->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
        pixels->resize((size_t)desc.Width * desc.Height);
        std::vector<uint8_t> bgra((size_t)desc.Width * 4);
        for (UINT y = 0; y < desc.Height; ++y) {
            // The image's pitch may differ from the output's row size, so source and destination
            // advance by their own strides.
            d3d8::ConvertRowToBGRA8(desc.Format, (const uint8_t*)lr.pBits + (size_t)y * lr.Pitch,
                                    bgra.data(), desc.Width);
            memcpy(pixels->data() + (size_t)y * desc.Width, bgra.data(), bgra.size());
        }
        img->UnlockRect();
        *width = desc.Width;
        *height = desc.Height;
    } else {
        ok = false;
    }
    // The image exists only if its creation succeeded, while the reference from GetRenderTarget
    // must be returned in either case.
    if (img) img->Release();
    rt->Release();
    return ok;
}
