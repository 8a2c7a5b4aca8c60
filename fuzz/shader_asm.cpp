// Shader assembly text from outside: never a crash, a read past the text or a malformed result.
// fuzz-max-len: 4096
#include "platform/d3dx8.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LPD3DXBUFFER code = nullptr, constants = nullptr, errors = nullptr;
    HRESULT hr = D3DXAssembleShader(data, (UINT)size, 0, &constants, &code, &errors);
    if (SUCCEEDED(hr)) {
        // A version token, then whole instructions, then the end token.
        DWORD n = code->GetBufferSize() / 4;
        const DWORD* t = (const DWORD*)code->GetBufferPointer();
        if (n < 2 || (t[0] >> 16) < 0xFFFE || t[n - 1] != 0x0000FFFF || errors) std::abort();
        code->Release();
        if (constants) constants->Release();
    } else {
        if (code || constants) std::abort();
        if (errors) errors->Release();
    }
    return 0;
}
