// Internals of the Direct3D 8 stand-in, shared by platform/d3d8_*.cpp (and white-box tests).
#pragma once
// The platform types first: GL's headers then keep their empty APIENTRY.
#include "platform/d3d8.h"
#include "platform/d3d8_test.h"
#include "platform/present_pacing.h"

// This must come before the GL headers, because glext.h declares its function prototypes only when
// the macro is defined; without it, calls such as glBindBuffer in BindArrayBuffer may have no
// declaration.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL2/SDL.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Every GL call of the stand-in goes through GLC so that the benchmark can count them, and so
// that a call from a thread other than the one that created the device is caught.
extern uint64_t g_nD3D8GLCalls;
void D3D8CheckThread();
// The comma expression runs the thread check first, then the count, and yields the value of x, so
// a wrapped call can still be used inside an expression. The counter is a plain integer and relies
// on that check for single-threaded use.
#define GLC(x) (D3D8CheckThread(), ++g_nD3D8GLCalls, x)

namespace d3d8 {

// Resource, Texture and Surface point at one another and at Device, so the names are needed before
// the class bodies.
class Device;
class Texture;
class Surface;
class VertexBuffer;
class IndexBuffer;

// ---------------------------------------------------------------------------------------------
// Formats (d3d8_formats.cpp)
struct FormatInfo {
    D3DFORMAT format;
    uint8_t bytesPerPixel; // 0 for block-compressed formats
    uint8_t blockBytes;    // 8 or 16 for DXT, else 0
    bool hasAlpha;
    bool depth;
    GLenum glInternal, glFormat, glType; // upload of the Direct3D layout; 0 when converted
    GLenum glCompressed;                 // S3TC internal format, 0 when not compressed
};
const FormatInfo* GetFormatInfo(D3DFORMAT format);
bool IsTextureFormat(D3DFORMAT format);
bool IsRenderTargetFormat(D3DFORMAT format);
bool IsDepthFormat(D3DFORMAT format);
bool IsDisplayFormat(D3DFORMAT format);
// Row pitch in bytes and number of rows (block rows for DXT) of a level.
UINT FormatPitch(D3DFORMAT format, UINT width);
// A DXT block covers 4 x 4 pixels, so a level 6 pixels high has 2 block rows, while an
// uncompressed one has 6 rows. Pitch times rows gives the bytes of a level.
UINT FormatRows(D3DFORMAT format, UINT height);
// Converts one row of B,G,R,A bytes (GL_BGRA read-back) into the format's layout.
void ConvertRowFromBGRA8(D3DFORMAT format, const uint8_t* bgra, uint8_t* dst, UINT width);
// Converts one row of the format's layout into B,G,R,A bytes; false for unknown formats.
bool ConvertRowToBGRA8(D3DFORMAT format, const uint8_t* src, uint8_t* bgra, UINT width);
// Decodes a DXT1-5 level into w x h B,G,R,A pixels; src holds at least `srcSize` bytes.
bool DecodeDXT(D3DFORMAT format, const uint8_t* src, size_t srcSize, UINT width, UINT height,
               uint8_t* bgra);

// ---------------------------------------------------------------------------------------------
// Vertex layouts
enum AttribType : uint8_t {
    AT_FLOAT1 = 0,
    AT_FLOAT2,
    AT_FLOAT3,
    AT_FLOAT4,
    // A D3DCOLOR is a DWORD written as ARGB, so little-endian memory holds B,G,R,A. Read as four
    // bytes the components arrive as z,y,x,w, which is why such inputs are tracked in
    // VSDeclaration::colorRegs.
    AT_D3DCOLOR,
    AT_UBYTE4,
    AT_SHORT2,
    AT_SHORT4
};
struct VertexElement {
    uint8_t location;
    AttribType type;
    uint16_t offset;
};
struct VertexLayout {
    // Number of entries used in e, so it can't exceed 16.
    uint32_t count = 0;
    VertexElement e[16] = {};
    // The stride is supplied separately, by SetStreamSource or by the UP draws, and may be larger
    // than this when vertices carry data the layout doesn't read.
    uint32_t size = 0; // bytes of one vertex the layout reads
};
// Attribute locations of the fixed-function path.
enum : uint8_t {
    LOC_POS = 0,
    LOC_WEIGHT = 1,
    LOC_NORMAL = 2,
    LOC_DIFFUSE = 3,
    LOC_SPECULAR = 4,
    // The last location in the list, which leaves the numbers from 6 up free for further texture
    // coordinate sets.
    LOC_TEX0 = 5
};
// D3DFVF_XYZ with D3DFVF_DIFFUSE and one two-component texture coordinate set, for example,
// describes 12 + 4 + 8 = 24 bytes.
UINT FvfVertexSize(DWORD fvf);
// The result is remembered per FVF in Device::fvfLayout, with the return value in fvfLayoutOk.
bool FvfLayout(DWORD fvf, VertexLayout* out);

// ---------------------------------------------------------------------------------------------
// Shader translation (d3d8_shader.cpp). Token counts bound every read.
struct VSDeclaration {
    VertexLayout layout;
    uint32_t colorRegs = 0; // inputs declared D3DCOLOR (swizzled .zyxw)
    uint32_t inputRegs = 0; // inputs present
};
// Direct3D passes token streams without a length, with only an end token to stop at, so count
// limits the read and used reports how far the declaration went.
bool ParseVertexDeclaration(const DWORD* tokens, size_t count, VSDeclaration* out, size_t* used);
// Declarations and statements are kept apart from the finished source so that one translation can
// be wrapped more than once, as a pixel shader needs for its fog and alpha-test variants.
struct TranslatedShader {
    std::string globals;    // GLSL declarations (constants from def)
    std::string body;       // GLSL statements inside main
    uint32_t samplers = 0;  // ps: stages sampled
    bool writesFog = false; // vs
    size_t tokens = 0;      // tokens consumed, END included
    std::string error;
};
bool TranslateVertexShader(const DWORD* tokens, size_t count, const VSDeclaration& decl,
                           TranslatedShader* out);
bool TranslatePixelShader(const DWORD* tokens, size_t count, TranslatedShader* out);
// Full GLSL sources around a translated body.
std::string VertexShaderSource(const TranslatedShader& vs, const VSDeclaration& decl);
// The 8-bit type lets a value fit both FFFragmentDesc::fog and the byte above the alpha function
// in the key of PixelShader::variants.
enum FogKind : uint8_t {
    FOG_NONE = 0,
    FOG_VERTEX,
    FOG_TABLE_EXP,
    FOG_TABLE_EXP2,
    FOG_TABLE_LINEAR
};
// Fog and alpha test are generated into the GLSL, so a change of either calls for a different
// shader rather than a new uniform value. The alpha reference and the fog parameters stay uniforms
// (UG_AREF, UG_FOG).
std::string PixelShaderSource(const TranslatedShader& ps, FogKind fog, DWORD alphaFunc);

// ---------------------------------------------------------------------------------------------
// Fixed-function programs (d3d8_ffp.cpp). The descriptions are zero-initialised PODs and serve
// as cache keys byte for byte.
struct FFVertexDesc {
    // The fields of this struct are all uint8_t or arrays of it, so there is no padding and its 32
    // bytes can be compared directly. A wider field could add padding bytes with undefined
    // contents and split equal descriptions into different cache entries.
    uint8_t pretransformed, normal, diffuse, specular, numTex, lighting, nLights;
    // Entries beyond nLights must stay zero; leftovers there would change the key and build the
    // same program twice.
    uint8_t lightType[8];
    uint8_t matSrc[4]; // diffuse, specular, ambient, emissive: 0 material, 1 colour1, 2 colour2
    uint8_t specEnable, localViewer, normalize;
    // This is a numbering of its own, not a FogKind: 1 means specular alpha here but FOG_VERTEX
    // there.
    uint8_t fog; // 0 none, 1 specular alpha, 2 exp, 3 exp2, 4 linear
    uint8_t rangeFog;
    uint8_t tcIndex[4], tcGen[4];
};
struct FFFragmentDesc {
    // Ten bytes per stage, so four stages and the three fields after them make a key of 43 bytes
    // without padding. Arguments an operation doesn't use should hold one fixed value, or equal
    // programs get different keys.
    struct Stage {
        uint8_t colorOp, colorArg0, colorArg1, colorArg2;
        uint8_t alphaOp, alphaArg0, alphaArg1, alphaArg2;
        uint8_t toTemp, hasTexture;
    } stage[4];
    uint8_t specular;
    uint8_t fog;       // FogKind
    // Direct3D's comparison functions start at 1 (D3DCMP_NEVER), which leaves 0 free for the
    // disabled test.
    uint8_t alphaFunc; // 0: no alpha test
};
std::string FFVertexSource(const FFVertexDesc& d);
std::string FFFragmentSource(const FFFragmentDesc& d);
std::string FogAndAlphaTest(FogKind fog, DWORD alphaFunc);

// ---------------------------------------------------------------------------------------------
// Resources (d3d8_resources.cpp)
struct SamplerState {
    // Shadow of the parameters last set on the GL texture. GL keeps them in the texture object
    // while Direct3D 8 keeps them per stage, so a texture moved to a stage with other settings
    // needs them set again. -1 is no valid filter or wrap mode, so the first comparison finds a
    // difference.
    GLint minFilter = -1, magFilter = -1, wrapS = -1, wrapT = -1, baseLevel = -1;
    float aniso = -1.f, lodBias = -99.f;
    DWORD border = 0x12345678;
};

class Resource {
  public:
    // With registered false the object is meant to stay out of Device::resources, and is then not
    // reached by a walk over that set.
    Resource(Device* d, bool registered = true);
    virtual ~Resource();
    Device* dev;               // null once the device is gone
    // The application may hold references longer than the device lives, so the C++ object survives
    // this call and only its GL side goes. It has to run while the GL context still exists.
    virtual void Orphan() = 0; // the device is destroyed: drop GL objects
};

// The class has two bases, so its Resource* and its interface pointer are different addresses.
// Convert with a typed cast; passing one through void* and reading it back as the other gives a
// wrong pointer.
class Texture final : public IDirect3DTexture8, public Resource {
  public:
    Texture(Device* d, UINT w, UINT h, UINT levels, DWORD usage, D3DFORMAT fmt, D3DPOOL pool);
    ~Texture() override;
    // Separate from the constructor because a constructor has no return value to report a GL
    // failure with.
    bool Create(); // GL storage; false when it can't be made
    HRESULT QueryInterface(REFIID, void**) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetDevice(IDirect3DDevice8** device) override;
    DWORD SetPriority(DWORD p) override;
    DWORD GetPriority() override { return priority; }
    void PreLoad() override {}
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD SetLOD(DWORD lod) override;
    DWORD GetLOD() override { return lod; }
    DWORD GetLevelCount() override { return (DWORD)levels.size(); }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface8** surface) override;
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect(UINT level) override;
    HRESULT AddDirtyRect(const RECT* rect) override;
    void Orphan() override;

    struct Level {
        // For DXT formats rows counts block rows, so pitch * rows is the size of data in both
        // cases.
        UINT w = 0, h = 0, pitch = 0, rows = 0;
        std::vector<uint8_t> data; // Direct3D layout; empty for render targets
        bool locked = false;
        // UnlockRect receives only the level number, so the lock's mode and rectangle have to be
        // remembered here between the two calls.
        bool readOnlyLock = false;
        RECT lockRect = {};
        // Null while the level has no surface object. The surface points back through container
        // and level, so neither side may be freed while the other still refers to it.
        Surface* surface = nullptr;
    };
    void Upload(UINT level, const RECT* rect); // CPU copy → GL
    // Such a texture has no CPU copy, so its levels offer nothing for Upload to read.
    bool IsRenderTarget() const { return (usage & D3DUSAGE_RENDERTARGET) != 0; }

    // Starts at 1, which is the reference handed to the creator.
    ULONG refs = 1;
    UINT width, height;
    DWORD usage;
    D3DFORMAT format;
    D3DPOOL pool;
    DWORD priority = 0, lod = 0;
    std::vector<Level> levels;
    GLuint tex = 0;
    SamplerState applied;
};

class Surface final : public IDirect3DSurface8, public Resource {
  public:
    // The kind decides where the pixels live: a texture level uses its container's storage, an
    // image uses data, and the remaining kinds use a GL texture or renderbuffer.
    enum Kind { TEXTURE_LEVEL, IMAGE, BACKBUFFER, DEPTHSTENCIL, RENDERTARGET };
    Surface(Device* d, Kind k, UINT w, UINT h, D3DFORMAT fmt, D3DMULTISAMPLE_TYPE ms);
    ~Surface() override;
    // Can fail, so the caller has to check the result before handing the surface out.
    bool Create(); // GL objects for colour/depth targets, memory for images
    HRESULT QueryInterface(REFIID, void**) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetDevice(IDirect3DDevice8** device) override;
    HRESULT GetContainer(REFIID riid, void** container) override;
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect() override;
    void Orphan() override;

    bool IsColorTarget() const;
    bool IsDepth() const { return kind == DEPTHSTENCIL; }
    // Attaches this colour/depth target to the bound draw or read framebuffer.
    void AttachColor(GLenum fbTarget) const;
    void AttachDepth(GLenum fbTarget) const;
    // Pointer to the CPU copy (texture level or image), null for GL-only surfaces.
    uint8_t* Bits(UINT* pitch);

    Kind kind;
    ULONG refs = 1;           // own count for standalone surfaces
    bool deviceOwned = false; // back buffer / auto depth: counts forward to the device
    ULONG appRefs = 0;        // references the application holds on a device-owned surface
    // Set for texture levels, where it goes together with level; a standalone surface leaves it
    // null.
    Texture* container = nullptr;
    UINT level = 0;
    UINT width, height;
    D3DFORMAT format;
    D3DMULTISAMPLE_TYPE multiSample;
    D3DPOOL pool = D3DPOOL_DEFAULT;
    DWORD usage = 0;
    std::vector<uint8_t> data; // image surfaces
    UINT pitch = 0;
    bool locked = false;
    GLuint tex = 0; // standalone colour target texture (non-multisampled)
    // A renderbuffer can't be sampled by a shader, so contents stored this way must be copied or
    // resolved before they can serve as a texture.
    GLuint rb = 0;  // depth-stencil or multisampled colour renderbuffer
};

class VertexBuffer final : public IDirect3DVertexBuffer8, public Resource {
  public:
    VertexBuffer(Device* d, UINT len, DWORD usage, DWORD fvf, D3DPOOL pool);
    ~VertexBuffer() override;
    HRESULT QueryInterface(REFIID, void**) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetDevice(IDirect3DDevice8** device) override;
    DWORD SetPriority(DWORD p) override;
    DWORD GetPriority() override { return priority; }
    void PreLoad() override {}
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
    HRESULT Lock(UINT offset, UINT size, BYTE** data, DWORD flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) override;
    void Orphan() override;
    // Streamed buffers are copied into the stream buffer at each draw; others live in GL.
    bool Streamed() const { return pool == D3DPOOL_SYSTEMMEM || (usage & D3DUSAGE_DYNAMIC); }
    GLuint Sync(); // uploads the dirty range, returns the GL buffer

    ULONG refs = 1;
    UINT length;
    DWORD usage, fvf;
    D3DPOOL pool;
    DWORD priority = 0;
    std::vector<uint8_t> data;
    // A count rather than a flag, since Direct3D lets a buffer be locked more than once before it
    // is unlocked.
    int lockCount = 0;
    // The bytes Sync has to send. The initial pair 0, 0 is an empty range.
    UINT dirtyBegin = 0, dirtyEnd = 0;
    // 0 means no GL buffer yet, as GL never hands out 0 as a buffer name.
    GLuint buf = 0;
};

// Unlike VertexBuffer it has no GL buffer of its own: the indices stay in data, and a draw passes
// them on as a plain pointer.
class IndexBuffer final : public IDirect3DIndexBuffer8, public Resource {
  public:
    IndexBuffer(Device* d, UINT len, DWORD usage, D3DFORMAT fmt, D3DPOOL pool);
    ~IndexBuffer() override;
    HRESULT QueryInterface(REFIID, void**) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetDevice(IDirect3DDevice8** device) override;
    DWORD SetPriority(DWORD p) override;
    DWORD GetPriority() override { return priority; }
    void PreLoad() override {}
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
    HRESULT Lock(UINT offset, UINT size, BYTE** data, DWORD flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) override;
    void Orphan() override;
    // Formats other than D3DFMT_INDEX32 count as 16-bit. With startIndex 6 a draw begins at byte
    // 12 for 16-bit indices and at byte 24 for 32-bit ones.
    UINT IndexSize() const { return format == D3DFMT_INDEX32 ? 4 : 2; }

    ULONG refs = 1;
    UINT length;
    DWORD usage;
    D3DFORMAT format;
    D3DPOOL pool;
    DWORD priority = 0;
    std::vector<uint8_t> data;
    int lockCount = 0;
};

// ---------------------------------------------------------------------------------------------
// Adapters (d3d8_object.cpp)
struct Adapter {
    D3DADAPTER_IDENTIFIER8 id = {};
    D3DDISPLAYMODE desktop = {};
    std::vector<D3DDISPLAYMODE> modes;
    // Stored explicitly because the Direct3D adapter number is a position in Object::adapters,
    // which needn't match SDL's display number.
    int sdlDisplay = 0;
    bool fake = false;
    D3D8FakeAdapter fakeDesc; // when fake
};

class Object final : public IDirect3D8 {
  public:
    Object();
    HRESULT QueryInterface(REFIID, void**) override;
    ULONG AddRef() override;
    ULONG Release() override;
    UINT GetAdapterCount() override;
    HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER8* id) override;
    UINT GetAdapterModeCount(UINT adapter) override;
    HRESULT EnumAdapterModes(UINT adapter, UINT mode, D3DDISPLAYMODE* out) override;
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* out) override;
    HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat,
                            D3DFORMAT backBufferFormat, BOOL windowed) override;
    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                              D3DRESOURCETYPE rtype, D3DFORMAT checkFormat) override;
    HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT surfaceFormat,
                                       BOOL windowed, D3DMULTISAMPLE_TYPE msType) override;
    HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                   D3DFORMAT renderTargetFormat,
                                   D3DFORMAT depthStencilFormat) override;
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS8* caps) override;
    HMONITOR GetAdapterMonitor(UINT adapter) override;
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                         D3DPRESENT_PARAMETERS* pp, IDirect3DDevice8** device) override;

    ULONG refs = 1;
    std::vector<Adapter> adapters;
};
void DefaultCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS8* caps);

// ---------------------------------------------------------------------------------------------
// Shaders held by the device
struct VertexShader {
    VSDeclaration decl;
    TranslatedShader code;
    // One GL shader is enough here, because the alpha test and table fog belong to the pixel half;
    // PixelShader needs a map of variants instead.
    GLuint glShader = 0;
};
struct PixelShader {
    TranslatedShader code;
    // FOG_TABLE_EXP2 (3) with D3DCMP_GREATER (5) gives 3 << 8 | 5 = 0x305. The alpha function must
    // stay below 256 or it would run into the fog bits.
    std::unordered_map<uint32_t, GLuint> variants; // fog kind << 8 | alpha func
};

// Uniforms are tracked in groups: the device keeps a serial per group for its current state, and
// each Program keeps one for what it last received. A program that was not in use while state
// changed can thus tell which groups are out of date.
enum UniformGroup {
    UG_XFORM,
    UG_VIEWPORT,
    UG_LIGHT,
    UG_FOG,
    UG_TFACTOR,
    UG_AREF,
    UG_VSCONST,
    UG_PSCONST,
    // Must stay last, since it gives the size of the serial arrays in Program and Device.
    UG_COUNT
};

struct Program {
    GLuint id = 0;
    bool ffVertex = false;
    // -1 is what glGetUniformLocation returns for a uniform the program lacks, and the glUniform
    // calls silently ignore that location.
    GLint uWV = -1, uProj = -1, uNrm = -1, uVP = -1, uFog = -1, uFogC = -1, uTF = -1, uARef = -1,
          uC = -1, uPC = -1, uGAmb = -1, uMat = -1, uLight = -1, uWFog = -1;
    // Starts at 0, as Device::serial does, so a difference shows only after Touch has run for the
    // group.
    uint64_t serial[UG_COUNT] = {};
};

// ---------------------------------------------------------------------------------------------
class Device final : public IDirect3DDevice8 {
  public:
    Device(Object* d3d, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behavior);
    ~Device() override;
    // Holds the part of the setup that can fail, which the constructor couldn't report.
    HRESULT Init(D3DPRESENT_PARAMETERS* pp);

    // IUnknown
    HRESULT QueryInterface(REFIID, void**) override;
    ULONG AddRef() override;
    ULONG Release() override;
    // IDirect3DDevice8 (d3d8_device.cpp)
    HRESULT TestCooperativeLevel() override;
    UINT GetAvailableTextureMem() override;
    HRESULT GetDirect3D(IDirect3D8** d3d) override;
    HRESULT GetDeviceCaps(D3DCAPS8* caps) override;
    HRESULT GetDisplayMode(D3DDISPLAYMODE* mode) override;
    HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* params) override;
    HRESULT Reset(D3DPRESENT_PARAMETERS* pp) override;
    HRESULT Present(const RECT* src, const RECT* dst, HWND override, const void* dirty) override;
    HRESULT GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface8** bb) override;
    HRESULT GetFrontBuffer(IDirect3DSurface8* dest) override;
    HRESULT SetRenderTarget(IDirect3DSurface8* target, IDirect3DSurface8* depth) override;
    HRESULT GetRenderTarget(IDirect3DSurface8** target) override;
    HRESULT GetDepthStencilSurface(IDirect3DSurface8** depth) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                  DWORD stencil) override;
    HRESULT SetViewport(const D3DVIEWPORT8* viewport) override;
    HRESULT GetViewport(D3DVIEWPORT8* viewport) override;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
    HRESULT MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT SetMaterial(const D3DMATERIAL8* material) override;
    HRESULT GetMaterial(D3DMATERIAL8* material) override;
    HRESULT SetLight(DWORD index, const D3DLIGHT8* light) override;
    HRESULT GetLight(DWORD index, D3DLIGHT8* light) override;
    HRESULT LightEnable(DWORD index, BOOL enable) override;
    HRESULT GetLightEnable(DWORD index, BOOL* enable) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
    HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture8** texture) override;
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) override;
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
    HRESULT ValidateDevice(DWORD* passes) override;
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer8* vb, UINT stride) override;
    HRESULT GetStreamSource(UINT stream, IDirect3DVertexBuffer8** vb, UINT* stride) override;
    HRESULT SetIndices(IDirect3DIndexBuffer8* ib, UINT baseVertexIndex) override;
    HRESULT GetIndices(IDirect3DIndexBuffer8** ib, UINT* baseVertexIndex) override;
    // Resources (d3d8_resources.cpp)
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                          D3DPOOL pool, IDirect3DTexture8** texture) override;
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                               IDirect3DVertexBuffer8** vb) override;
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer8** ib) override;
    HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms,
                               BOOL lockable, IDirect3DSurface8** surface) override;
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                      D3DMULTISAMPLE_TYPE ms, IDirect3DSurface8** surface) override;
    HRESULT CreateImageSurface(UINT width, UINT height, D3DFORMAT format,
                               IDirect3DSurface8** surface) override;
    HRESULT CopyRects(IDirect3DSurface8* src, const RECT* srcRects, UINT count,
                      IDirect3DSurface8* dst, const POINT* dstPoints) override;
    HRESULT UpdateTexture(IDirect3DBaseTexture8* src, IDirect3DBaseTexture8* dst) override;
    // Drawing (d3d8_draw.cpp)
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primCount) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices,
                                 UINT startIndex, UINT primCount) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primCount, const void* data,
                            UINT stride) override;
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices,
                                   UINT primCount, const void* indices, D3DFORMAT indexFormat,
                                   const void* data, UINT stride) override;
    // Shaders (d3d8_draw.cpp)
    HRESULT CreateVertexShader(const DWORD* declaration, const DWORD* function, DWORD* handle,
                               DWORD usage) override;
    HRESULT SetVertexShader(DWORD handleOrFvf) override;
    HRESULT GetVertexShader(DWORD* handleOrFvf) override;
    HRESULT DeleteVertexShader(DWORD handle) override;
    HRESULT SetVertexShaderConstant(DWORD reg, const void* data, DWORD count) override;
    HRESULT GetVertexShaderConstant(DWORD reg, void* data, DWORD count) override;
    HRESULT CreatePixelShader(const DWORD* function, DWORD* handle) override;
    HRESULT SetPixelShader(DWORD handle) override;
    HRESULT GetPixelShader(DWORD* handle) override;
    HRESULT DeletePixelShader(DWORD handle) override;
    HRESULT SetPixelShaderConstant(DWORD reg, const void* data, DWORD count) override;
    HRESULT GetPixelShaderConstant(DWORD reg, void* data, DWORD count) override;

    // ---- internals
    void MakeCurrent();
    // Deletes the linked programs that use the shader: the vertex half of their key, or the
    // pixel half.
    void DropPrograms(GLuint shader, bool vertexHalf);
    // Works with boundTex and activeUnit. Binding a texture by another route leaves those shadows
    // wrong, and a later bind that is really needed could be skipped.
    void BindTextureUnit(int unit, GLuint tex);
    // The set stores bare pointers and takes no reference, so a resource must be unregistered
    // before its memory is freed.
    void Register(Resource* r) { resources.insert(r); }
    void Unregister(Resource* r);
    void Unbind(Resource* r);
    // Serials come from one rising counter and never repeat. It starts at 1, so a first
    // Touch(UG_FOG) stores 2; a program still holding 0 for that group is stale, and matches again
    // once it has stored 2. Changed state without a Touch goes unnoticed.
    void Touch(UniformGroup g) { serial[g] = ++serialCounter; }
    void SetDefaultStates();
    bool CreateBackBuffer();
    void ReleaseBackBuffer();
    bool ApplyWindowMode();
    bool CheckLostCondition();
    void BindDrawTarget();
    // GL can't read pixels directly from a multisampled framebuffer, so the samples have to be
    // blitted into a single-sampled one first.
    void ResolveBackBuffer();
    // Reads a rectangle of a colour target into B,G,R,A rows (row 0 at the top).
    bool ReadColor(Surface* s, const RECT& r, uint8_t* bgra);
    GLuint ReadFbo(Surface* s);
    // Takes vertices and indices as plain pointers with sizes, which suits both the UP draws and
    // the buffers that keep a CPU copy.
    HRESULT DrawCommon(D3DPRIMITIVETYPE type, UINT primCount, const void* vdata, UINT vstride,
                       UINT firstVertex, UINT numVertices, const void* idata, UINT isize,
                       UINT indexCount, UINT baseVertex);
    bool PrepareProgram(bool pretransformedFvf);
    void ApplyRasterState();
    void ApplySamplers();
    void UploadUniforms(Program& p);
    GLuint CompileShader(GLenum type, const std::string& src, std::string* log);
    Program* LinkProgram(GLuint vs, GLuint fs, bool ffVertex, uint32_t vsInputs);
    // Returns the GL buffer and the byte offset to draw from. The alignment applies to the start:
    // with 100 bytes used and align 16, the next aligned offset is 112.
    void StreamUpload(const void* data, UINT size, UINT align, GLuint* buf, UINT* offset);
    void StreamIndices(const void* data, UINT size, UINT* offset);

    ULONG refs = 1;
    Object* d3d;
    UINT adapter;
    D3DDEVTYPE devType;
    HWND focus;
    DWORD behavior;
    D3DPRESENT_PARAMETERS pp = {};
    D3DCAPS8 caps = {};
    SDL_Window* window = nullptr;
    SDL_GLContext ctx = nullptr;
    std::unordered_set<Resource*> resources;

    // Targets
    Surface* backBuffer = nullptr;
    Surface* autoDepth = nullptr;
    GLuint bbResolveTex = 0, bbResolveFbo = 0; // multisampled back buffer resolve
    Surface* curRT = nullptr;
    Surface* curDepth = nullptr;
    GLuint drawFbo = 0, readFbo = 0, resolveFbo = 0;
    // The marker can't be 0, because 0 is a real binding in GL, the window's own framebuffer.
    GLuint boundDrawFb = 0xFFFFFFFF;
    bool targetDirty = true;
    bool inScene = false;
    bool presentedOnce = false;
    CPresentPacer pacer; // set by ApplyWindowMode

    // Loss
    bool lost = false;       // the device is lost
    bool forcedLost = false; // test hook: lost until Reset
    bool forcedCanReset = false;
    bool windowFullscreen = false;

    // States
    DWORD rs[D3D8_MAX_RENDERSTATE] = {};
    DWORD tss[D3D8_MAX_TEXTURE_STAGES][D3D8_MAX_TEXTURESTAGESTATE] = {};
    // These matrices have no initialiser here, unlike the viewport and material below, so they
    // must be written before the first draw or GetTransform reads them.
    D3DMATRIX view, proj, world[4], texm[8];
    D3DVIEWPORT8 viewport = {};
    D3DMATERIAL8 material = {};
    // The two flags are separate because SetLight and LightEnable are independent calls and may
    // come in either order. The light field has no initialiser and means nothing until it is
    // filled.
    struct LightSlot {
        D3DLIGHT8 light;
        bool enabled = false;
        bool set = false;
    };
    std::vector<LightSlot> lights;
    // This and the other bindings are bare pointers, so a resource about to be destroyed must be
    // taken out of them or the next draw would follow a dangling pointer.
    Texture* textures[D3D8_MAX_TEXTURE_STAGES] = {};
    VertexBuffer* stream0 = nullptr;
    UINT stream0Stride = 0;
    IndexBuffer* indices = nullptr;
    UINT baseVertex = 0;
    // curVS holds either an FVF code or a shader handle; bit 0 tells them apart, as it is reserved
    // in FVF codes and set in handles.
    DWORD curVS = 0, curPS = 0;
    // One row per constant register, so a start register plus count above 96 has to be refused
    // before copying; psConst below has the same rule with 8.
    float vsConst[96][4] = {};
    float psConst[8][4] = {};
    // Index 3 becomes handle 7, and 7 >> 1 leads back to 3. Handles encode positions, so entries
    // must not move while the application holds a handle.
    std::vector<VertexShader*> vshaders; // handle = index << 1 | 1
    std::vector<PixelShader*> pshaders;

    // GL shadows and caches
    uint64_t serialCounter = 1;
    uint64_t serial[UG_COUNT] = {};
    // The viewport serial last given to GL, kept apart from the programs' serials because
    // glViewport is context state and not a uniform.
    uint64_t appliedViewport = 0;
    bool programDirty = true;
    bool rasterDirty = true;
    // Points at an entry of programs, so it must be cleared when DropPrograms deletes that entry.
    Program* curProgram = nullptr;
    // The keys contain zero bytes, so the string has to be built from a pointer and a length;
    // building it as a C string would stop at the first zero and merge different descriptions.
    std::unordered_map<std::string, GLuint> ffvCache, fffCache; // description bytes → shader
    // Vertex shader 3 with fragment shader 7 gives 0x300000007. The vertex name must be widened to
    // 64 bits before the shift.
    std::unordered_map<uint64_t, Program*> programs;            // vs << 32 | fs → program
    struct RasterShadow {
        // GL state last set, so that unchanged state costs no call. -1 matches no real setting and
        // makes the first comparison differ.
        int blend = -1, srcRGB = -1, dstRGB = -1, eq = -1, depthTest = -1, depthMask = -1,
            depthFunc = -1, cull = -1, cullFace = -1, stencil = -1, colorMask = -1, fill = -1,
            offset = -1, multisample = -1;
        // All ones is no valid stencil function or operation, so those are set on first use; for
        // the two masks it equals GL's own initial value.
        DWORD sfunc = 0xFFFFFFFF, sref = 0xFFFFFFFF, smask = 0xFFFFFFFF, swmask = 0xFFFFFFFF,
              sfail = 0xFFFFFFFF, szfail = 0xFFFFFFFF, spass = 0xFFFFFFFF;
        float pointSize = -1.f;
    } shadow;
    GLuint boundTex[D3D8_MAX_TEXTURE_STAGES] = {};
    int activeUnit = -1;
    GLuint streamVbo = 0, streamIbo = 0;
    UINT streamVboPos = 0, streamIboPos = 0;
    // 8 MiB for vertices and 2 MiB for indices; the latter holds 1048576 16-bit indices.
    static constexpr UINT kStreamVboSize = 8u << 20, kStreamIboSize = 2u << 20;
    // Current attribute binding
    GLuint attrBuf = 0;
    uintptr_t attrOffset = ~uintptr_t(0);
    UINT attrStride = 0;
    uint64_t attrLayoutKey = ~0ull;
    uint32_t attrEnabled = 0;
    GLuint boundElementBuf = 0xFFFFFFFF;
    GLuint boundArrayBuf = 0xFFFFFFFF;
    void BindArrayBuffer(GLuint b) {
        // The trailing comma keeps the bind and the shadow update in one statement under the if.
        // Deleting the bound buffer makes GL fall back to 0, so the shadow must be reset then, or
        // a reused name would look already bound.
        if (boundArrayBuf != b) GLC(glBindBuffer(GL_ARRAY_BUFFER, b)), boundArrayBuf = b;
    }
    // A member rather than a local so that its memory is reused from draw to draw.
    std::vector<uint32_t> indexScratch;
    // Vertex layout of the current FVF (FF path)
    DWORD layoutFvf = 0xFFFFFFFF;
    VertexLayout fvfLayout;
    // Keeps a failed result too, so an unsupported FVF needn't be examined again at each draw.
    bool fvfLayoutOk = false;
    bool hasS3TC = false, hasAniso = false, hasMirrorClamp = false;
    // 1 is the lowest anisotropy GL accepts and amounts to no anisotropic filtering.
    float maxAniso = 1.f;
};

Device* AsDevice(IDirect3DDevice8* d);
// Downcasts to the concrete class, valid only for objects this implementation created; a foreign
// implementation of the interface would be misread.
Texture* AsTexture(IDirect3DBaseTexture8* t);
Surface* AsSurface(IDirect3DSurface8* s);

} // namespace d3d8
