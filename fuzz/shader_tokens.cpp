// Shader token translation on arbitrary input: declarations, vs.1.1 and ps.1.x token streams.
// The token count bounds every read; the translators must refuse, never read past the end.
// fuzz-max-len: 1024
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/d3d8_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    uint8_t mode = data[0];
    std::vector<DWORD> tokens((size - 1) / 4);
    if (!tokens.empty()) memcpy(tokens.data(), data + 1, tokens.size() * 4);
    d3d8::VSDeclaration decl;
    d3d8::TranslatedShader out;
    size_t used = 0;
    switch (mode % 3) {
    case 0:
        if (d3d8::ParseVertexDeclaration(tokens.data(), tokens.size(), &decl, &used) &&
            used <= tokens.size())
            d3d8::TranslateVertexShader(tokens.data() + used, tokens.size() - used, decl, &out);
        break;
    case 1:
        if (d3d8::TranslateVertexShader(tokens.data(), tokens.size(), decl, &out))
            (void)d3d8::VertexShaderSource(out, decl);
        break;
    default:
        if (d3d8::TranslatePixelShader(tokens.data(), tokens.size(), &out))
            (void)d3d8::PixelShaderSource(out, d3d8::FOG_VERTEX, D3DCMP_GREATEREQUAL);
        break;
    }
    return 0;
}
