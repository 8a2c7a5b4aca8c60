// ID3DXBuffer: a reference-counted block of bytes.
#include "platform/d3dx8.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Hands out a zero-filled heap block through a COM-style interface: the object starts with one
// reference, which D3DXCreateBuffer passes to its caller, and the Release that reaches zero frees
// both object and bytes.
class CD3DXBuffer final : public ID3DXBuffer {
  public:
    explicit CD3DXBuffer(DWORD size) : m_size(size) {
        m_data = size ? std::calloc(size, 1) : nullptr;
    }
    ~CD3DXBuffer() override { std::free(m_data); }
    // Null data means a failed allocation only when size is nonzero; a zero-byte buffer is valid
    // without a block.
    bool Valid() const { return m_size == 0 || m_data != nullptr; }

    HRESULT QueryInterface(REFIID, void** ppv) override {
        if (ppv) *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        // Kept in a local because m_refs is gone after delete this.
        ULONG r = --m_refs;
        if (r == 0) delete this;
        return r;
    }
    LPVOID GetBufferPointer() override { return m_data; }
    DWORD GetBufferSize() override { return m_size; }

  private:
    void* m_data;
    DWORD m_size;
    ULONG m_refs = 1;
};

} // namespace

HRESULT D3DXCreateBuffer(DWORD size, LPD3DXBUFFER* out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    CD3DXBuffer* b = new (std::nothrow) CD3DXBuffer(size);
    if (!b || !b->Valid()) {
        delete b;
        return E_OUTOFMEMORY;
    }
    *out = b;
    return D3D_OK;
}
