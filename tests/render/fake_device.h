// A device that records what reaches it, for tests of code that talks to IDirect3DDevice8.
#pragma once
#include <vector>

#include "platform/d3d8.h"

// Takes device calls without drawing anything: ten setters append a Call to one vector through
// Log, and tests read it back with Count or directly. The other device methods return a fixed
// result and leave no trace. Whatever would create a resource fails with D3DERR_INVALIDCALL, so
// code under test gets no object from here, while draw and scene calls succeed. No device state is
// kept beside the log, so a getter can't return what a setter was given. Entries stay in order of
// arrival and are not cleared here, so the log grows over the object's life.
struct FakeDevice : IDirect3DDevice8 {
    struct Call {
        int kind; // one of the enum below
        // The meaning depends on kind: RS puts state and value in a and b, while TSS fills all
        // three with stage, type and value. Slots a setter doesn't fill are zero, which looks the
        // same as a zero that was passed.
        DWORD a, b, c;
    };
    // Unscoped, so the values convert to Call::kind without a cast, yet tests still write
    // FakeDevice::RS.
    enum { RS, TSS, XFORM, VS, PS, VSC, PSC, RT, STREAM, INDICES };
    std::vector<Call> calls;
    // Set an error here before the call to see how the code under test takes a refused target. The
    // attempt is logged either way.
    HRESULT renderTargetResult = D3D_OK;

    // Adds one per matching entry, since the bool from == converts to 0 or 1. The total runs from
    // construction, so to measure a single step, take Count before and after it.
    int Count(int kind) const {
        int n = 0;
        for (const Call& c : calls)
            n += c.kind == kind;
        return n;
    }
    void Log(int k, DWORD a = 0, DWORD b = 0, DWORD c = 0) { calls.push_back({k, a, b, c}); }

    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // The reference count is a constant and Release deletes nothing, so the object belongs to
    // whoever declared it and can be a plain fixture member.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT TestCooperativeLevel() override { return D3D_OK; }
    UINT GetAvailableTextureMem() override { return 0; }
    HRESULT GetDirect3D(IDirect3D8**) override { return D3DERR_INVALIDCALL; }
    HRESULT GetDeviceCaps(D3DCAPS8*) override { return D3DERR_INVALIDCALL; }
    HRESULT GetDisplayMode(D3DDISPLAYMODE*) override { return D3DERR_INVALIDCALL; }
    HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS*) override {
        return D3DERR_INVALIDCALL;
    }
    HRESULT Reset(D3DPRESENT_PARAMETERS*) override { return D3D_OK; }
    HRESULT Present(const RECT*, const RECT*, HWND, const void*) override { return D3D_OK; }
    HRESULT GetBackBuffer(UINT, D3DBACKBUFFER_TYPE, IDirect3DSurface8**) override {
        return D3DERR_INVALIDCALL;
    }
    HRESULT GetFrontBuffer(IDirect3DSurface8*) override { return D3DERR_INVALIDCALL; }
    // Fails without writing the out pointer, as the other Create methods do, so the caller has to
    // go by the HRESULT.
    HRESULT CreateTexture(UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL,
                          IDirect3DTexture8**) override {
        return D3DERR_INVALIDCALL;
    }
    HRESULT CreateVertexBuffer(UINT, DWORD, DWORD, D3DPOOL, IDirect3DVertexBuffer8**) override {
        return D3DERR_INVALIDCALL;
    }
    HRESULT CreateIndexBuffer(UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DIndexBuffer8**) override {
        return D3DERR_INVALIDCALL;
    }
    HRESULT CreateRenderTarget(UINT, UINT, D3DFORMAT, D3DMULTISAMPLE_TYPE, BOOL,
                               IDirect3DSurface8**) override {
        return D3DERR_INVALIDCALL;
    }
    HRESULT CreateDepthStencilSurface(UINT, UINT, D3DFORMAT, D3DMULTISAMPLE_TYPE,
                                      IDirect3DSurface8**) override {
        return D3DERR_INVALIDCALL;
    }
    HRESULT CreateImageSurface(UINT, UINT, D3DFORMAT, IDirect3DSurface8**) override {
        return D3DERR_INVALIDCALL;
    }
    HRESULT CopyRects(IDirect3DSurface8*, const RECT*, UINT, IDirect3DSurface8*,
                      const POINT*) override {
        return D3DERR_INVALIDCALL;
    }
    HRESULT UpdateTexture(IDirect3DBaseTexture8*, IDirect3DBaseTexture8*) override {
        return D3DERR_INVALIDCALL;
    }
    HRESULT SetRenderTarget(IDirect3DSurface8* t, IDirect3DSurface8* d) override {
        // The cast goes through uintptr_t because compilers refuse or warn about casting a pointer
        // straight to a smaller integer. In a 64-bit build only the low 32 bits survive:
        // 0x123456780 is stored as 0x23456780. An expected pointer needs the same cast before it
        // is compared.
        Log(RT, (DWORD)(uintptr_t)t, (DWORD)(uintptr_t)d);
        return renderTargetResult;
    }
    HRESULT GetRenderTarget(IDirect3DSurface8**) override { return D3DERR_INVALIDCALL; }
    HRESULT GetDepthStencilSurface(IDirect3DSurface8**) override { return D3DERR_INVALIDCALL; }
    HRESULT BeginScene() override { return D3D_OK; }
    HRESULT EndScene() override { return D3D_OK; }
    HRESULT Clear(DWORD, const D3DRECT*, DWORD, D3DCOLOR, float, DWORD) override { return D3D_OK; }
    HRESULT SetViewport(const D3DVIEWPORT8*) override { return D3D_OK; }
    HRESULT GetViewport(D3DVIEWPORT8*) override { return D3D_OK; }
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE s, const D3DMATRIX*) override {
        // The matrix is left out, so an entry proves which transform was set but not to what.
        Log(XFORM, s);
        return D3D_OK;
    }
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE, D3DMATRIX*) override { return D3D_OK; }
    HRESULT MultiplyTransform(D3DTRANSFORMSTATETYPE, const D3DMATRIX*) override { return D3D_OK; }
    HRESULT SetMaterial(const D3DMATERIAL8*) override { return D3D_OK; }
    HRESULT GetMaterial(D3DMATERIAL8*) override { return D3D_OK; }
    HRESULT SetLight(DWORD, const D3DLIGHT8*) override { return D3D_OK; }
    HRESULT GetLight(DWORD, D3DLIGHT8*) override { return D3D_OK; }
    HRESULT LightEnable(DWORD, BOOL) override { return D3D_OK; }
    HRESULT GetLightEnable(DWORD, BOOL*) override { return D3D_OK; }
    HRESULT SetRenderState(D3DRENDERSTATETYPE s, DWORD v) override {
        Log(RS, s, v);
        return D3D_OK;
    }
    // Reports success but writes nothing, so the caller's variable keeps the value it had before
    // the call.
    HRESULT GetRenderState(D3DRENDERSTATETYPE, DWORD*) override { return D3D_OK; }
    HRESULT GetTexture(DWORD, IDirect3DBaseTexture8**) override { return D3D_OK; }
    // Texture binds are not logged, so no test can count them through this device.
    HRESULT SetTexture(DWORD, IDirect3DBaseTexture8*) override { return D3D_OK; }
    HRESULT GetTextureStageState(DWORD, D3DTEXTURESTAGESTATETYPE, DWORD*) override {
        return D3D_OK;
    }
    HRESULT SetTextureStageState(DWORD s, D3DTEXTURESTAGESTATETYPE t, DWORD v) override {
        Log(TSS, s, t, v);
        return D3D_OK;
    }
    HRESULT ValidateDevice(DWORD*) override { return D3D_OK; }
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE, UINT, UINT) override { return D3D_OK; }
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE, UINT, UINT, UINT, UINT) override {
        return D3D_OK;
    }
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE, UINT, const void*, UINT) override { return D3D_OK; }
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE, UINT, UINT, UINT, const void*, D3DFORMAT,
                                   const void*, UINT) override {
        return D3D_OK;
    }
    HRESULT SetStreamSource(UINT, IDirect3DVertexBuffer8* vb, UINT stride) override {
        // The stream number is dropped: binding the same buffer and stride to streams 0 and 1
        // gives two equal entries.
        Log(STREAM, (DWORD)(uintptr_t)vb, stride);
        return D3D_OK;
    }
    HRESULT GetStreamSource(UINT, IDirect3DVertexBuffer8**, UINT*) override { return D3D_OK; }
    HRESULT SetIndices(IDirect3DIndexBuffer8* ib, UINT base) override {
        Log(INDICES, (DWORD)(uintptr_t)ib, base);
        return D3D_OK;
    }
    HRESULT GetIndices(IDirect3DIndexBuffer8**, UINT*) override { return D3D_OK; }
    HRESULT CreateVertexShader(const DWORD*, const DWORD*, DWORD*, DWORD) override {
        return D3DERR_INVALIDCALL;
    }
    HRESULT SetVertexShader(DWORD h) override {
        Log(VS, h);
        return D3D_OK;
    }
    HRESULT GetVertexShader(DWORD*) override { return D3D_OK; }
    HRESULT DeleteVertexShader(DWORD) override { return D3D_OK; }
    HRESULT SetVertexShaderConstant(DWORD r, const void*, DWORD n) override {
        // Keeps the first register and the number of constants; the data is never read. An entry
        // of 22, 1 means one constant went to c22.
        Log(VSC, r, n);
        return D3D_OK;
    }
    HRESULT GetVertexShaderConstant(DWORD, void*, DWORD) override { return D3D_OK; }
    HRESULT CreatePixelShader(const DWORD*, DWORD*) override { return D3DERR_INVALIDCALL; }
    HRESULT SetPixelShader(DWORD h) override {
        Log(PS, h);
        return D3D_OK;
    }
    HRESULT GetPixelShader(DWORD*) override { return D3D_OK; }
    HRESULT DeletePixelShader(DWORD) override { return D3D_OK; }
    HRESULT SetPixelShaderConstant(DWORD r, const void*, DWORD n) override {
        Log(PSC, r, n);
        return D3D_OK;
    }
    HRESULT GetPixelShaderConstant(DWORD, void*, DWORD) override { return D3D_OK; }
};
