// Render-mode words (blend, depth, cull and fog per draw) and immediate screen quads straight
// from memory. Every device setting goes through the state cache.
#pragma once
#include "platform/d3dx8.h"

// Render-mode flags; materials, emitters and depth-sorted faces keep the same bits in 16 bits.
constexpr DWORD RENDER_MODE_ALPHATEST = 0x2;
constexpr DWORD RENDER_MODE_ADD = 0x4;
constexpr DWORD RENDER_MODE_DEPTHONLY = 0x10;
constexpr DWORD RENDER_MODE_NOZTEST = 0x20;
constexpr DWORD RENDER_MODE_MULTIPLY = 0x40;
constexpr DWORD RENDER_MODE_ALPHA = 0x80;
constexpr DWORD RENDER_MODE_NOZWRITE = 0x400;
constexpr DWORD RENDER_MODE_NOCULL = 0x800;
constexpr DWORD RENDER_MODE_NOFOG = 0x2000;
constexpr DWORD RENDER_MODE_CULLREVERSE = 0x8000;

// Pre-transformed screen vertex, FVF 0x1C4, 32 bytes.
constexpr DWORD FVF_SCREEN_VERTEX = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1;
struct SScreenVertex {
    float x, y, z, rhw;
    DWORD diffuse, specular;
    float u, v;
};
static_assert(sizeof(SScreenVertex) == 32 && FVF_SCREEN_VERTEX == 0x1C4);

// Vertex of DrawQuad2DDepth / DrawQuad2DCorners: x, y, z, then two words the caller's format or
// shader reads (FVF 0x144: rhw and diffuse; the character shape declaration: diffuse, specular).
struct SQuadVertex7 {
    float x, y, z;
    DWORD w4, w5;
    float u, v;
};
static_assert(sizeof(SQuadVertex7) == 28);

// Virtual 640 x 480 units to device pixels (the factors the original used).
float VirtualToPixelX(float x);
float VirtualToPixelY(float y);

void SetRenderMode(DWORD flags, bool fogAllowed);
// D3DRS_ALPHAREF for a draw with these flags and this alpha.
void SetAlphaRef(DWORD flags, float alpha);
// The reference SetAlphaRef sends (for callers that compare).
DWORD GetAlphaRefValue(DWORD flags, float alpha);

HRESULT DrawQuad2D(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                   DWORD diffuse, DWORD specular);
HRESULT DrawQuad2DGradient(float x0, float y0, float x1, float y1, float u0, float v0, float u1,
                           float v1, const DWORD diffuse[4], const DWORD specular[4]);
HRESULT DrawQuad2DSize(float x, float y, float width, float height, float u0, float v0, float u1,
                       float v1, DWORD diffuse, DWORD specular);
HRESULT DrawQuad2DDepth(float x0, float y0, float z0, float x1, float y1, float z1, float u0,
                        float v0, float u1, float v1, DWORD w4, DWORD w5);
// corners: x, y, z of each corner in strip order.
HRESULT DrawQuad2DCorners(const float corners[12], float u0, float v0, float u1, float v1,
                          const DWORD w4[4], DWORD w5);

// Shader and constants of the character vertex shaders (sprites, particles, balloons): c2-c5 the
// transposed world x view x projection, c9-c12 the transposed world when lit by the lantern,
// c8 the colour, c22 (1, 1, 1, 1); flag 0x2000 gradates (c6), 0x1000 takes no scene colour,
// 0x4 scales by the scene alpha.
void SetChrShaderConstants(const D3DXMATRIX* world, DWORD flags, bool unlit);
// The two-colour variant: c8 = colour1 (default white), c7 = colour2 (default black).
void SetChrShaderConstants2(const D3DXMATRIX* world, DWORD flags, const float colour1[4],
                            const float colour2[4], bool unlit);

// One 2-triangle strip of screen vertices (FVF 0x1C4) from memory, counted in the statistics.
HRESULT DrawScreenStrip(const SScreenVertex v[4]);
// Fills v as DrawQuad2D does (corners minus 0.5, z 0, rhw 1).
void MakeScreenQuad(SScreenVertex v[4], float x0, float y0, float x1, float y1, float u0, float v0,
                    float u1, float v1, const DWORD diffuse[4], const DWORD specular[4]);
