// The game's shader sources: which archive member (archive 46) or built-in text each of the 20
// vertex shaders is assembled from, with its vertex declaration, and the monochrome pixel shader.
#pragma once

enum EVertexDecl { VDECL_SPRITE, VDECL_MAP, VDECL_SKINNED, VDECL_SCREEN };

struct SVertexShaderSource {
    const char* member; // "chr._vs"; null for the built-in text
    EVertexDecl decl;
};

constexpr int VERTEX_SHADER_COUNT = 20;
constexpr int VERTEX_SHADER_BUILTIN = 18;

extern const SVertexShaderSource g_VertexShaderSources[VERTEX_SHADER_COUNT];

// Vertex shader 18 (screen declaration): the position as it is, and four texture coordinates one
// texel (c2 = (1 / width, 1 / height, 0, 0)) to each diagonal side of v1.
extern const char g_szScreenVertexShader[];

// The monochrome pixel shader: r0.rgb = (vertex colour × stage-0 texture) · c0, r0.a = its alpha;
// its users set c0 to the grey weights (0.3, 0.59, 0.11, 1).
extern const char g_szMonochromePixelShader[];
