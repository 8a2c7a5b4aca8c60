/*
 * Translates mode words into cached device states, draws two-triangle quads from memory and loads
 * the constants of the character vertex shaders. The screen quad calls narrow down to one path:
 * DrawQuad2DSize, DrawQuad2D, DrawQuad2DGradient, MakeScreenQuad, DrawScreenStrip, DrawStrip. None
 * of the quad calls sets blending, depth or texture, so a caller arranges those first, for
 * instance with SetRenderMode and SetAlphaRef.
 */
#include "render/render_mode.h"
#include "core/game_state.h"
#include "core/globals.h"
#include "render/device_mngr.h"
#include "render/device_objects.h"
#include "render/fog.h"
#include "render/pending.h"
#include "render/state_cache.h"

// The factor is 1/640: on a screen 1280 wide, 320 becomes 640.
float VirtualToPixelX(float x) {
    return x * float(g_nScreenWidth) * 0.0015625f;
}

// The factor is 1/480 rounded to float, so results can be a hair off whole pixels.
float VirtualToPixelY(float y) {
    return y * float(g_nScreenHeight) * 0.0020833334f;
}

void SetRenderMode(DWORD flags, bool fogAllowed) {
    // Depth-only wins over every other flag. ZERO/ONE blending keeps the colours already there
    // while depth is written, and with the alpha test off transparent texels write depth too.
    // Culling and fog stay as the previous draw left them.
    if (flags & RENDER_MODE_DEPTHONLY) {
        SetRenderStateCached(D3DRS_ZWRITEENABLE, TRUE);
        SetRenderStateCached(D3DRS_ZENABLE, TRUE);
        SetRenderStateCached(D3DRS_SRCBLEND, D3DBLEND_ZERO);
        SetRenderStateCached(D3DRS_DESTBLEND, D3DBLEND_ONE);
        SetRenderStateCached(D3DRS_ALPHATESTENABLE, FALSE);
        SetRenderStateCached(D3DRS_ALPHABLENDENABLE, TRUE);
        return;
    }
    SetRenderStateCached(D3DRS_ZENABLE, (flags & RENDER_MODE_NOZTEST) ? FALSE : TRUE);
    SetRenderStateCached(D3DRS_ZWRITEENABLE, (flags & RENDER_MODE_NOZWRITE) ? FALSE : TRUE);
    DWORD cull = D3DCULL_CCW;
    // With both cull flags set, NOCULL wins.
    if (flags & RENDER_MODE_NOCULL)
        cull = D3DCULL_NONE;
    else if (flags & RENDER_MODE_CULLREVERSE)
        cull = D3DCULL_CW;
    SetRenderStateCached(D3DRS_CULLMODE, cull);

    bool sceneFog = (g_GameState.dwState & GS_FLAG_FOG) != 0;
    if (fogAllowed && sceneFog)
        g_Fog.Enable();
    else
        g_Fog.Disable();
    // Comes after the scene's choice so that the flag can overrule an Enable just made.
    if (flags & RENDER_MODE_NOFOG) g_Fog.Disable();

    DWORD src = D3DBLEND_SRCALPHA, dst = D3DBLEND_INVSRCALPHA;
    int alphaTest = -1; // -1: left as it is
    // The first matching flag decides, in the order ALPHATEST, ADD, MULTIPLY, ALPHA: a word of 0x6
    // gets ordinary alpha blending, not additive.
    if (flags & RENDER_MODE_ALPHATEST) {
        alphaTest = TRUE;
    } else if (flags & RENDER_MODE_ADD) {
        // Fogged pixels would add the fog colour to the picture behind them. Without scene fog it
        // is already off from the step above.
        if (sceneFog) g_Fog.Disable();
        src = D3DBLEND_ONE, dst = D3DBLEND_ONE, alphaTest = FALSE;
    } else if (flags & RENDER_MODE_MULTIPLY) {
        // The result is source times destination, so white leaves the picture unchanged and black
        // darkens it fully.
        src = D3DBLEND_DESTCOLOR, dst = D3DBLEND_ZERO, alphaTest = FALSE;
    } else if (flags & RENDER_MODE_ALPHA) {
        alphaTest = TRUE;
    }
    // Blending stays on for plain draws too; a source alpha of 1 then simply replaces what was
    // there.
    SetRenderStateCached(D3DRS_ALPHABLENDENABLE, TRUE);
    SetRenderStateCached(D3DRS_SRCBLEND, src);
    SetRenderStateCached(D3DRS_DESTBLEND, dst);
    if (alphaTest >= 0) SetRenderStateCached(D3DRS_ALPHATESTENABLE, DWORD(alphaTest));
}

DWORD GetAlphaRefValue(DWORD flags, float alpha) {
    // The tests below run in order of priority. A scene alpha under 8/255 comes first, so that a
    // nearly faded scene gets a reference below the usual 8: 0.02 gives 5. Next comes the draw's
    // own alpha, where 0.5 gives 127. Only a draw at exactly 1 gets the 8 or 240 chosen here.
    DWORD ref = (flags & (RENDER_MODE_ALPHATEST | RENDER_MODE_ALPHA)) ? 8 : 240;
    float sceneAlpha = GetSceneAlpha();
    if (sceneAlpha < 0.0313725f) return DWORD(sceneAlpha * 255.f);
    if (alpha != 1.f) return DWORD(alpha * 255.f);
    return ref;
}

void SetAlphaRef(DWORD flags, float alpha) {
    SetRenderStateCached(D3DRS_ALPHAREF, GetAlphaRefValue(flags, alpha));
}

void MakeScreenQuad(SScreenVertex v[4], float x0, float y0, float x1, float y1, float u0, float v0,
                    float u1, float v1, const DWORD diffuse[4], const DWORD specular[4]) {
    // Direct3D 8 puts pixel centres on whole coordinates, so the half-pixel shift lines texels up
    // with pixels: a quad from 0 to 256 becomes -0.5 to 255.5 and covers centres 0 to 255.
    x0 -= 0.5f, y0 -= 0.5f, x1 -= 0.5f, y1 -= 0.5f;
    // Strip order is top left, top right, bottom left, bottom right; the colour arrays follow it.
    v[0] = {x0, y0, 0.f, 1.f, diffuse[0], specular[0], u0, v0};
    v[1] = {x1, y0, 0.f, 1.f, diffuse[1], specular[1], u1, v0};
    v[2] = {x0, y1, 0.f, 1.f, diffuse[2], specular[2], u0, v1};
    v[3] = {x1, y1, 0.f, 1.f, diffuse[3], specular[3], u1, v1};
}

namespace {
// The vertex shader or FVF must already be set and match the stride. The statistics count the call
// before the device check, so they include a draw refused for want of a device. The vertices need
// to live only until the call returns.
HRESULT DrawStrip(const void* v, UINT stride) {
    g_RenderStats[RENDER_STAT_DRAW_CALLS]++;
    g_RenderStats[RENDER_STAT_PRIMITIVES] += 2;
    if (!g_pCacheDevice) return D3DERR_INVALIDCALL;
    return g_pCacheDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, stride);
}
} // namespace

HRESULT DrawScreenStrip(const SScreenVertex v[4]) {
    SetVertexShaderCached(FVF_SCREEN_VERTEX);
    return DrawStrip(v, sizeof(SScreenVertex));
}

HRESULT DrawQuad2D(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                   DWORD diffuse, DWORD specular) {
    const DWORD d[4] = {diffuse, diffuse, diffuse, diffuse};
    const DWORD s[4] = {specular, specular, specular, specular};
    return DrawQuad2DGradient(x0, y0, x1, y1, u0, v0, u1, v1, d, s);
}

HRESULT DrawQuad2DGradient(float x0, float y0, float x1, float y1, float u0, float v0, float u1,
                           float v1, const DWORD diffuse[4], const DWORD specular[4]) {
    SScreenVertex v[4];
    MakeScreenQuad(v, x0, y0, x1, y1, u0, v0, u1, v1, diffuse, specular);
    return DrawScreenStrip(v);
}

HRESULT DrawQuad2DSize(float x, float y, float width, float height, float u0, float v0, float u1,
                       float v1, DWORD diffuse, DWORD specular) {
    return DrawQuad2D(x, y, x + width, y + height, u0, v0, u1, v1, diffuse, specular);
}

// The top edge takes z0 and the bottom edge z1, so the quad can lean in depth. Unlike the screen
// quads, this one gets no half-pixel shift and selects no vertex format; the caller does both if
// needed.
HRESULT DrawQuad2DDepth(float x0, float y0, float z0, float x1, float y1, float z1, float u0,
                        float v0, float u1, float v1, DWORD w4, DWORD w5) {
    const SQuadVertex7 v[4] = {{x0, y0, z0, w4, w5, u0, v0},
                               {x1, y0, z0, w4, w5, u1, v0},
                               {x0, y1, z1, w4, w5, u0, v1},
                               {x1, y1, z1, w4, w5, u1, v1}};
    return DrawStrip(v, sizeof(SQuadVertex7));
}

// Each corner has its own first word from w4, while w5 is shared by all four. As in
// DrawQuad2DDepth, the caller selects the format.
HRESULT DrawQuad2DCorners(const float c[12], float u0, float v0, float u1, float v1,
                          const DWORD w4[4], DWORD w5) {
    const SQuadVertex7 v[4] = {{c[0], c[1], c[2], w4[0], w5, u0, v0},
                               {c[3], c[4], c[5], w4[1], w5, u1, v0},
                               {c[6], c[7], c[8], w4[2], w5, u0, v1},
                               {c[9], c[10], c[11], w4[3], w5, u1, v1}};
    return DrawStrip(v, sizeof(SQuadVertex7));
}

namespace {
// Indices into g_pVertexShader, numbered as in g_VertexShaderSources: 8 is chrgrad._vs and 19 is
// chr2._vs. A change to that table's order must be carried over here.
enum { VS_CHR = 0, VS_CHRSPOT = 1, VS_CHRSPOT2 = 2, VS_CHRGRAD = 8, VS_CHR2 = 19 };

// Mask 0x44 is ADD and MULTIPLY together, so neither kind of draw takes lantern light, nor does
// one that refuses the scene colour with 0x1000.
bool ChrLit(DWORD flags, bool unlit) {
    return IsLanternOn() && !unlit && !(flags & 0x44) && !(flags & 0x1000);
}

// c2-c5 and c9-c12.
void SetChrMatrices(const D3DXMATRIX* world, bool lit) {
    D3DXMATRIX id, vp, wvp, t;
    D3DXMatrixIdentity(&id);
    const D3DXMATRIX* w = world ? world : &id;
    D3DXMatrixMultiply(&vp, &g_mView, &g_mProjection);
    D3DXMatrixMultiply(&wvp, w, &vp);
    // D3DX matrices are laid out for row vectors; transposing puts each output component's factors
    // in one register, ready for a dot product.
    D3DXMatrixTranspose(&t, &wvp);
    SetVertexShaderConstantCached(2, &t._11, 4);
    // An unlit draw gets the identity here, so c9-c12 never keep the world of an earlier lit draw.
    D3DXMatrixTranspose(&t, lit ? w : &id);
    SetVertexShaderConstantCached(9, &t._11, 4);
}
} // namespace

void SetChrShaderConstants(const D3DXMATRIX* world, DWORD flags, bool unlit) {
    bool lit = ChrLit(flags, unlit);
    // Lantern light wins over gradation: a lit draw with 0x2000 uses the spot shader, though c6 is
    // still loaded below. Bit 0x2000 is also RENDER_MODE_NOFOG when the same word goes to
    // SetRenderMode.
    SetVertexShaderCached(g_pVertexShader[lit                ? VS_CHRSPOT
                                          : (flags & 0x2000) ? VS_CHRGRAD
                                                             : VS_CHR]);
    SetChrMatrices(world, lit);
    if (flags & 0x2000) {
        const SRenderTargetSize& rt = g_RenderTargetSize[2];
        const float c6[4] = {float(rt.nWidth) / 256.f, float(rt.nHeight) / 256.f, 0.495f, 0.f};
        SetVertexShaderConstantCached(6, c6, 1);
    }
    float c8[4];
    GetSceneColor(c8);
    // ONE/ONE blending ignores source alpha, so an additive draw must fade through its colour:
    // with brightness 1 and scene alpha 0.5, red, green and blue are halved.
    float k = GetMapBrightness() * ((flags & 0x4) ? c8[3] : 1.f);
    c8[0] *= k, c8[1] *= k, c8[2] *= k;
    // Has to follow the scaling, since it replaces the brightness and scene alpha as well.
    if (flags & 0x1000) c8[0] = c8[1] = c8[2] = c8[3] = 1.f;
    SetVertexShaderConstantCached(8, c8, 1);
    const float one[4] = {1.f, 1.f, 1.f, 1.f};
    SetVertexShaderConstantCached(22, one, 1);
}

void SetChrShaderConstants2(const D3DXMATRIX* world, DWORD flags, const float colour1[4],
                            const float colour2[4], bool unlit) {
    bool lit = ChrLit(flags, unlit);
    // There is no gradated form in this pair, so 0x2000 changes nothing here.
    SetVertexShaderCached(g_pVertexShader[lit ? VS_CHRSPOT2 : VS_CHR2]);
    SetChrMatrices(world, lit);
    float c8[4] = {1.f, 1.f, 1.f, 1.f}, c7[4] = {0.f, 0.f, 0.f, 0.f};
    if (colour1) c8[0] = colour1[0], c8[1] = colour1[1], c8[2] = colour1[2], c8[3] = colour1[3];
    if (colour2) c7[0] = colour2[0], c7[1] = colour2[1], c7[2] = colour2[2], c7[3] = colour2[3];
    if (!(flags & 0x1000)) {
        float scene[4];
        GetSceneColor(scene);
        float k = GetMapBrightness() * ((flags & 0x4) ? scene[3] : 1.f);
        // Only the three colour channels are scaled; both alphas stay as the caller gave them,
        // unlike c8 in SetChrShaderConstants, whose alpha is the scene's. A red of 0.8 with k 0.5
        // and scene red 0.5 ends as 0.2.
        for (int i = 0; i < 3; ++i)
            c8[i] *= k * scene[i], c7[i] *= k * scene[i];
    }
    SetVertexShaderConstantCached(8, c8, 1);
    SetVertexShaderConstantCached(7, c7, 1);
    const float one[4] = {1.f, 1.f, 1.f, 1.f}, zero[4] = {0.f, 0.f, 0.f, 0.f};
    SetVertexShaderConstantCached(22, one, 1);
    // Constant registers hold their values between draws, so c17 and c1 are cleared on each call.
    SetVertexShaderConstantCached(17, zero, 1);
    SetVertexShaderConstantCached(1, zero, 1);
}
