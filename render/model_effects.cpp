/*
 * Turns device capabilities, render targets and settings into effect flags, then programs shaders,
 * constants and texture stages for the passes those flags govern. SupportsBumpMapping settles the
 * flags, and the environment passes read them again before touching stage 1. Everything goes
 * through the cached state setters and the texture manager, so a stage keeps its settings from one
 * draw to the next until another set-up changes them. Vertex shader constant 1 is shared by the
 * cloud shadow and the effect colour, so whichever set-up runs last decides its content.
 */
#include "render/model_effects.h"
#include "core/debug_log.h"
#include "core/frame_timer.h"
#include "core/settings.h"
#include "render/device_mngr.h"
#include "render/device_objects.h"
#include "render/obj_file.h"
#include "render/pending.h"
#include "render/state_cache.h"
#include "render/texture_cache.h"
#include <cmath>

BYTE g_bMetalEffect = 1;
BYTE g_bWaterEffect1, g_bWaterEffect2, g_bReflectionEffect, g_bSphereEnvEffect, g_bGradateEffect;
BYTE g_bCloudShadow, g_bCloudShadowSuppressed;
float g_fWaterPlaneHeight;
BYTE g_byReflectionOn;
IDirect3DTexture8* g_pCloudTexture;

// Leaves g_fWaterPlaneHeight and g_byReflectionOn as they are.
void InitModelEffectFlags() {
    g_bMetalEffect = 1;
    g_bWaterEffect1 = g_bWaterEffect2 = g_bReflectionEffect = g_bSphereEnvEffect = 0;
    g_bGradateEffect = g_bCloudShadow = g_bCloudShadowSuppressed = 0;
    g_pCloudTexture = nullptr;
}

// Raises the flags first and then lowers those whose requirements are missing. g_bMetalEffect is
// the exception: it is only lowered here, and InitModelEffectFlags raises it. The render targets
// must exist before the call, because a null reflection or gradate texture clears its flag. The
// return value is true in every case; the outcome is in the flags.
bool SupportsBumpMapping(IDirect3DDevice8* device) {
    g_bWaterEffect1 = g_bWaterEffect2 = g_bReflectionEffect = g_bSphereEnvEffect = 1;
    g_bGradateEffect = 1;
    // The manager's stored caps serve as the fallback when there is no device to ask.
    D3DCAPS8 caps = g_D3DDeviceMngr.caps;
    if (device) device->GetDeviceCaps(&caps);
    // One of the two bump operations named in the message is enough to pass this test.
    if (!(caps.TextureOpCaps & 0x600000)) {
        g_bWaterEffect1 = g_bWaterEffect2 = 0;
        DebugLogPrintf("SupportsBumpMapping(): D3DTEXOPCAPS_BUMPENVMAP or "
                       "D3DTEXOPCAPS_BUMPENVMAPLUMINANCE が対応していない. \n");
    }
    DebugLogPrintf("SupportsBumpMapping(): MaxTextureBlendStages is [%d]\n",
                   (int)caps.MaxTextureBlendStages);
    if (caps.MaxTextureBlendStages < 3) g_bWaterEffect1 = 0;
    if (caps.MaxTextureBlendStages < 2)
        g_bMetalEffect = g_bSphereEnvEffect = g_bWaterEffect1 = g_bWaterEffect2 = 0;
    if (!g_pRenderTargetTexture[RENDER_TARGET_REFLECTION])
        g_bReflectionEffect = g_bWaterEffect2 = 0;
    if (!g_pRenderTargetTexture[RENDER_TARGET_GRADATE]) g_bGradateEffect = 0;
    g_bWaterEffect2 = 0;
    if (!g_Config.EnvMapOn) g_bSphereEnvEffect = g_bMetalEffect = 0;
    g_bWaterEffect1 = 0;
    DebugLogPrintf("MaxTextureBlendStages ・%d\n", (int)caps.MaxTextureBlendStages);
    DebugLogPrintf("水面１・・・・・・・・・%d\n", g_bWaterEffect1);
    DebugLogPrintf("水面２・・・・・・・・・%d\n", g_bWaterEffect2);
    DebugLogPrintf("映り込みのみ\t）・・・%d\n", g_bReflectionEffect);
    DebugLogPrintf("メタル・・・・・・・・・%d\n", g_bMetalEffect);
    DebugLogPrintf("球状環境マップ・・・・・%d\n", g_bSphereEnvEffect);
    return true;
}

bool InitModelEffects() {
    SupportsBumpMapping(g_pD3DDevice);
    g_pCloudTexture = nullptr;
    // The result is not checked here; SetCloudShadowStage tests the pointer before it uses the
    // stage.
    g_TextureMngr.LoadTextureArchive(1, CLOUD_TEXTURE_NAME, &g_pCloudTexture, CLOUD_TEXTURE_ARCHIVE,
                                     0);
    return true;
}

void SetTextureStageModulate() {
    SetStageModulateCached(0);
    // Direct3D stops the texture cascade at the first stage whose colour operation is DISABLE, so
    // later stages need no operation of their own.
    SetTextureStageStateCached(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    SetTextureStageStateCached(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    g_TextureMngr.SetTexture(1, nullptr);
    g_TextureMngr.SetTexture(2, nullptr);
}

// Leaves the texture bound to stage 1, unlike SetTextureStageModulate.
void DisableTextureStage1() {
    SetTextureStageStateCached(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    SetTextureStageStateCached(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
}

static void StageLinear(DWORD stage) {
    SetTextureStageStateCached(stage, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    SetTextureStageStateCached(stage, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
}

void SetCloudShadowStage() {
    g_TextureMngr.SetTexture(1, g_pCloudTexture);
    // Without the texture the stage 1 operations and constant 1 keep their previous values.
    if (!g_pCloudTexture) return;
    float s = (float)g_FrameTimer.m_dwPlayTime * 0.00001f;
    // Keeps only the fraction, so the value stays in 0 to 1 however long play lasts: a play time
    // of 250000 gives s = 2.5 and f = 0.5. With wrap addressing a texture repeats at whole units.
    float f = s - std::trunc(s);
    const float c1[4] = {0.02f, 0.02f, f, f};
    SetVertexShaderConstantCached(1, c1, 1);
    SetTextureStageStateCached(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
    SetTextureStageStateCached(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    SetTextureStageStateCached(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
    SetTextureStageStateCached(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    StageLinear(1);
    SetTextureStageStateCached(1, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP);
    SetTextureStageStateCached(1, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP);
}

extern D3DXMATRIX g_mView;

namespace {

void SetEffectColour() {
    float v = 0.f;
    // The hook is optional, so it is tested before the call; without it v stays 0 and the constant
    // is {1, 1, 0, 0}. A value of 102 gives v = 0.4 * 0.5 = 0.2 and {1, 0.8, 0.2, 0}.
    if (g_bMapObjectMeshes && g_ModelDrawHooks.sunShadowValue)
        v = (float)g_ModelDrawHooks.sunShadowValue() / 255.f * 0.5f;
    const float c1[4] = {1.f, 1.f - v, v, 0.f};
    SetVertexShaderConstantCached(1, c1, 1);
}

DWORD LayerOp(const SObjLayer& l) {
    // The order matters when both bits are set: 0x4 wins and the layer is added. With neither bit,
    // the layer's own alpha blends it over the result so far.
    if (l.dwFlags & 0x4) return D3DTOP_ADD;
    if (l.dwFlags & 0x40) return D3DTOP_MODULATE;
    return D3DTOP_BLENDTEXTUREALPHA;
}

void CameraView(D3DXVECTOR3* eye, D3DXVECTOR3* dir) {
    float half = 0;
    // The hook takes precedence over the view matrix; its third output is required by the call but
    // dropped.
    if (g_ModelDrawHooks.camera) {
        g_ModelDrawHooks.camera(eye, dir, &half);
        return;
    }
    D3DXMATRIX inv;
    // The inverse of a view matrix holds the eye in row 4 and the viewing direction in row 3. If
    // the matrix cannot be inverted, identity yields eye (0, 0, 0) and direction (0, 0, 1).
    if (!D3DXMatrixInverse(&inv, nullptr, &g_mView)) D3DXMatrixIdentity(&inv);
    *eye = D3DXVECTOR3(inv._41, inv._42, inv._43);
    *dir = D3DXVECTOR3(inv._31, inv._32, inv._33);
}

// Does not set the address modes, because its callers need different ones: clamp for metal, wrap
// for the sphere map.
void SetStage1Layer(const SObjLayer& l, IDirect3DTexture8* tex) {
    g_TextureMngr.SetTexture(1, tex);
    SetTextureStageStateCached(1, D3DTSS_COLOROP, LayerOp(l));
    SetTextureStageStateCached(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    SetTextureStageStateCached(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
    StageLinear(1);
}

} // namespace

void SetupMetalPass(const CObjMaterial*, IDirect3DTexture8* layer0, bool skinned) {
    SetVertexShaderCached(g_pVertexShader[skinned ? 16 : 15]);
    g_TextureMngr.SetTexture(0, layer0);
    SetEffectColour();
    DisableTextureStage1();
}

void SetupMetalEnvPass(const CObjMaterial* m, IDirect3DTexture8* layer0, IDirect3DTexture8* layer1,
                       const D3DXMATRIX*, bool skinned) {
    // The lantern variant exists only for unskinned models; a skinned one gets shader 16 either
    // way.
    SetVertexShaderCached(g_pVertexShader[skinned ? 16 : (IsLanternOn() ? 17 : 15)]);
    g_TextureMngr.SetTexture(0, layer0);
    SetEffectColour();
    // With the flag off, m and layer1 are not used and stage 1 stays as the previous set-up left
    // it.
    if (g_bMetalEffect != 1) return;
    D3DXVECTOR3 eye, dir;
    CameraView(&eye, &dir);
    D3DXVec3Normalize(&dir, &dir);
    // Constant 18 carries the unit view direction here but the eye position in SetupSphereEnvPass,
    // so each pass must write it anew.
    const float c18[4] = {dir.x, dir.y, dir.z, m->fEnvStrength};
    SetVertexShaderConstantCached(18, c18, 1);
    SetStage1Layer(m->layer[1], layer1);
    SetTextureStageStateCached(1, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
    SetTextureStageStateCached(1, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP);
}

void SetupSphereEnvPass(const CObjMaterial* m, IDirect3DTexture8* layer0, IDirect3DTexture8* layer1,
                        const D3DXMATRIX*, bool skinned) {
    SetVertexShaderCached(g_pVertexShader[skinned ? 11 : 7]);
    SetEffectColour();
    g_TextureMngr.SetTexture(0, layer0);
    SetTextureStageStateCached(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    SetTextureStageStateCached(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    SetTextureStageStateCached(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    if (g_bSphereEnvEffect != 1) return;
    D3DXVECTOR3 eye, dir;
    CameraView(&eye, &dir);
    const float c18[4] = {eye.x, eye.y, eye.z, 0.f};
    SetVertexShaderConstantCached(18, c18, 1);
    // In a 2D texture matrix the third row is the translation, so these two values are the layer's
    // texture offset.
    const float c6[4] = {m->layer[1].mTexture._31, m->layer[1].mTexture._32, 0.f, 0.f};
    SetVertexShaderConstantCached(6, c6, 1);
    SetTextureStageStateCached(1, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP);
    SetTextureStageStateCached(1, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP);
    SetStage1Layer(m->layer[1], layer1);
}
