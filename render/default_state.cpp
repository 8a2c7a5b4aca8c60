// Shaders at device creation and the default device state.
#include "render/default_state.h"

#include <cmath>
#include <cstring>

#include "core/archive.h"
#include "core/debug_log.h"
#include "core/game_state.h"
#include "core/globals.h"
#include "core/work_area.h"
#include "render/device_mngr.h"
#include "render/shader_texts.h"
#include "render/state_cache.h"

// The transform globals; their owners (device objects, camera) hold the definitions.
extern D3DXMATRIX g_mWorld;
extern D3DXMATRIX g_mView;
extern D3DXMATRIX g_mProjection;

// Either hook may be null: both are tested before use, and the code then falls back to no lantern
// and to the camera record.
SDefaultStateHooks g_DefaultStateHooks;

namespace {

// Register numbers are the shader's v inputs, and the order of the entries is the byte order of
// the vertex: position 12, two colours 4 each, texture coordinates 8, 28 bytes in all. Vertex
// layout, declaration and shader text must change together.
const DWORD kSpriteDecl[] = {D3DVSD_STREAM(0),
                             D3DVSD_REG(0, D3DVSDT_FLOAT3),
                             D3DVSD_REG(1, D3DVSDT_D3DCOLOR),
                             D3DVSD_REG(2, D3DVSDT_D3DCOLOR),
                             D3DVSD_REG(3, D3DVSDT_FLOAT2),
                             D3DVSD_END()};
// The extra three floats in register 1 move the colours to 2 and 3 and the texture coordinates to
// 4; a vertex is 40 bytes.
const DWORD kMapDecl[] = {D3DVSD_STREAM(0),
                          D3DVSD_REG(0, D3DVSDT_FLOAT3),
                          D3DVSD_REG(1, D3DVSDT_FLOAT3),
                          D3DVSD_REG(2, D3DVSDT_D3DCOLOR),
                          D3DVSD_REG(3, D3DVSDT_D3DCOLOR),
                          D3DVSD_REG(4, D3DVSDT_FLOAT2),
                          D3DVSD_END()};
// 48 bytes a vertex: 12 + 4 + 4 + 12 + 4 + 4 + 8. Register 1 is a single float, and the shader
// sees its missing components as 0, 0, 1.
const DWORD kSkinnedDecl[] = {D3DVSD_STREAM(0),
                              D3DVSD_REG(0, D3DVSDT_FLOAT3),
                              D3DVSD_REG(1, D3DVSDT_FLOAT1),
                              D3DVSD_REG(2, D3DVSDT_D3DCOLOR),
                              D3DVSD_REG(3, D3DVSDT_FLOAT3),
                              D3DVSD_REG(4, D3DVSDT_D3DCOLOR),
                              D3DVSD_REG(5, D3DVSDT_D3DCOLOR),
                              D3DVSD_REG(6, D3DVSDT_FLOAT2),
                              D3DVSD_END()};
// Four floats of position and two of texture coordinates, 24 bytes.
const DWORD kScreenDecl[] = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT4),
                             D3DVSD_REG(1, D3DVSDT_FLOAT2), D3DVSD_END()};

constexpr float kDefaultFov = 0.2617994f; // 15 degrees, the camera's built-in record
constexpr float kNearPlane = 5.0f;
constexpr float kFarPlane = 10000.0f;

// Render states are passed as DWORDs, and the fog distances must arrive as the float's bit
// pattern: 10.0f goes in as 0x41200000, where a plain cast would pass the integer 10.
DWORD FloatBits(float f) {
    DWORD d;
    memcpy(&d, &f, sizeof(d));
    return d;
}

D3DCOLORVALUE Colour(float r, float g, float b, float a) {
    return D3DCOLORVALUE{r, g, b, a};
}

bool Finite(const D3DXVECTOR3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The camera record of the game-state block, as the camera leaves it after an update.
void CameraRecordView(D3DXVECTOR3* eye, D3DXVECTOR3* target, float* fov) {
    const SCameraParam& c = g_GameState.camera;
    *eye = D3DXVECTOR3(c.vEyePos[0], c.vEyePos[1], c.vEyePos[2]);
    *target = D3DXVECTOR3(c.vTarget[0], c.vTarget[1], c.vTarget[2]);
    *fov = c.fFov;
}

} // namespace

// Gives a pointer to a static table, so the caller must not free it. An index out of range or an
// unlisted declaration kind gives null.
const DWORD* GetVertexShaderDeclaration(int index) {
    if (index < 0 || index >= VERTEX_SHADER_COUNT) return nullptr;
    switch (g_VertexShaderSources[index].decl) {
    case VDECL_SPRITE:
        return kSpriteDecl;
    case VDECL_MAP:
        return kMapDecl;
    case VDECL_SKINNED:
        return kSkinnedDecl;
    case VDECL_SCREEN:
        return kScreenDecl;
    }
    return nullptr;
}

bool CreateDeviceVertexShaders() {
    // This only forgets the old handles and does not delete their shaders, so live ones have to be
    // released before the call.
    memset(g_pVertexShader, 0, sizeof(g_pVertexShader));
    if (!g_pD3DDevice) return false;
    const DWORD usage = g_D3DDeviceMngr.shaderUsage;
    // The first failure ends the loop with false. Shaders made before it keep their handles and
    // the later entries stay 0.
    for (int i = 0; i < VERTEX_SHADER_COUNT; ++i) {
        const SVertexShaderSource& src = g_VertexShaderSources[i];
        // Entries without an archive member still need a valid string for the %s in the log line
        // below.
        const char* name = src.member ? src.member : "";
        LPD3DXBUFFER code = nullptr;
        HRESULT hr;
        if (src.member) {
            // The text is loaded into the shared work buffer, overwriting what was there. Without
            // that buffer n is 0, which takes the same failure path as a missing member.
            DWORD n = g_pBuffWork ? LoadDataNameBZ(g_pBuffWork, SHADER_ARCHIVE, src.member,
                                                   SHADER_TEXT_LIMIT)
                                  : 0;
            // A missing member (or one past the limit) is refused like text that does not
            // assemble.
            hr = n && n <= SHADER_TEXT_LIMIT
                     ? D3DXAssembleShader(g_pBuffWork, n, 0, nullptr, &code, nullptr)
                     : D3DXERR_INVALIDDATA;
            if (FAILED(hr) || !code) {
                DebugLogPrintf("CD3DDeviceMngr::InitVertexShader() : "
                               "D3DXAssembleShaderFromFile[%s] Failed. \n",
                               name);
                return false;
            }
        } else {
            // An entry without a member uses the screen shader text held in the program, so it
            // needs neither the archive nor the work buffer.
            hr = D3DXAssembleShader(g_szScreenVertexShader, (UINT)strlen(g_szScreenVertexShader), 0,
                                    nullptr, &code, nullptr);
            if (FAILED(hr) || !code) {
                DebugLogPrintf("CD3DDeviceMngr::InitVertexShader() : "
                               "D3DXAssembleShaderFromFile[%d] Failed. \n",
                               i);
                return false;
            }
        }
        hr = g_pD3DDevice->CreateVertexShader(GetVertexShaderDeclaration(i),
                                              (const DWORD*)code->GetBufferPointer(),
                                              &g_pVertexShader[i], usage);
        // Released before the result is tested, so the assembled code is freed on success and on
        // failure alike.
        code->Release();
        if (FAILED(hr)) {
            g_pVertexShader[i] = 0;
            DebugLogPrintf("CD3DDeviceMngr::InitVertexShader() : CreateVertexShader[%s] Failed. \n",
                           name);
            return false;
        }
    }
    DebugLogPrintf(usage == D3DUSAGE_SOFTWAREPROCESSING
                       ? "CD3DDeviceMngr::InitVertexShader() : Success!. Software Processing.\n"
                       : "CD3DDeviceMngr::InitVertexShader() : Success!. Hardware Processing.\n");
    const DWORD v = g_D3DDeviceMngr.caps.VertexShaderVersion;
    DebugLogPrintf("CD3DDeviceMngr::VertexShaderVersion : %u.%u \n",
                   (unsigned)D3DSHADER_VERSION_MAJOR(v), (unsigned)D3DSHADER_VERSION_MINOR(v));
    return true;
}

bool CreateDevicePixelShaders() {
    CD3DDeviceMngr& m = g_D3DDeviceMngr;
    if (!g_pD3DDevice) return false;
    LPD3DXBUFFER code = nullptr;
    HRESULT hr =
        D3DXAssembleShader(g_szMonochromePixelShader, (UINT)strlen(g_szMonochromePixelShader), 0,
                           nullptr, &code, nullptr);
    if (SUCCEEDED(hr) && code) {
        hr = g_pD3DDevice->CreatePixelShader((const DWORD*)code->GetBufferPointer(),
                                             &m.pixelShader[0]);
        code->Release();
    } else if (SUCCEEDED(hr)) {
        // Success without a buffer is turned into an error here, so the one test below covers both
        // kinds of failure.
        hr = D3DXERR_INVALIDDATA;
    }
    if (FAILED(hr)) {
        m.pixelShader[0] = 0;
        DebugLogPrintf("CD3DDeviceMngr::InitPixelShader(): [%d] is failed.\n", 0);
        return false;
    }
    DebugLogPrintf("CD3DDeviceMngr::InitPixelShader():Success.\n");
    return true;
}

void SetDefaultRenderStates() {
    // Not final: SetDefaultMaterial, called further down, sets this state again and may leave
    // lighting off.
    SetRenderStateCached(D3DRS_LIGHTING, TRUE);
    SetRenderStateCached(D3DRS_ZENABLE, TRUE);
    SetRenderStateCached(D3DRS_ZWRITEENABLE, TRUE);

    SetTextureStageStateCached(0, D3DTSS_MIPFILTER, D3DTEXF_LINEAR);
    SetTextureStageStateCached(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    SetTextureStageStateCached(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    SetTextureStageStateCached(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
    SetTextureStageStateCached(0, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP);
    SetStageModulateCached(0);

    SetRenderStateCached(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    SetRenderStateCached(D3DRS_ALPHABLENDENABLE, FALSE);
    SetRenderStateCached(D3DRS_ALPHATESTENABLE, FALSE);
    // Blending is off, but its factors are set up, so switching it on later gives source x alpha +
    // target x (1 - alpha) without further calls.
    SetRenderStateCached(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    SetRenderStateCached(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // Once alpha testing is enabled, pixels with alpha 0 to 7 of 255 are dropped and 8 or more
    // pass.
    SetRenderStateCached(D3DRS_ALPHAREF, 8);
    SetRenderStateCached(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);

    SetRenderStateCached(D3DRS_FOGENABLE, FALSE);
    SetRenderStateCached(D3DRS_FOGCOLOR, 0xFFC0C0FF);
    // With fog disabled and both modes at none, these distances have no effect until other code
    // turns fog on.
    SetRenderStateCached(D3DRS_FOGSTART, FloatBits(10.0f));
    SetRenderStateCached(D3DRS_FOGEND, FloatBits(50.0f));
    SetRenderStateCached(D3DRS_FOGDENSITY, FloatBits(10.0f));
    SetRenderStateCached(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
    SetRenderStateCached(D3DRS_FOGVERTEXMODE, D3DFOG_NONE);
    SetRenderStateCached(D3DRS_RANGEFOGENABLE, FALSE);

    SetRenderStateCached(D3DRS_SPECULARENABLE, TRUE);

    // Set only where the device reports support for it. The filters above are linear, so the value
    // matters only after one is switched to anisotropic.
    if (g_D3DDeviceMngr.caps.MaxAnisotropy >= 2)
        SetTextureStageStateCached(0, D3DTSS_MAXANISOTROPY, 2);

    SetDefaultMaterial();
    InitCameraTransform();

    // Reads the present parameters, so they must already describe the created device when the
    // defaults are set.
    if (g_D3DDeviceMngr.presentParams.MultiSampleType != D3DMULTISAMPLE_NONE) {
        DebugLogPrintf("AA ON\n");
        SetRenderStateCached(D3DRS_MULTISAMPLEANTIALIAS, TRUE);
    } else {
        DebugLogPrintf("AA OFF\n");
        SetRenderStateCached(D3DRS_MULTISAMPLEANTIALIAS, FALSE);
    }
}

// Only light 0 is used. The lantern is tested first and wins over the scene flag, and each of the
// three branches sets the light's enable, the lighting switch and the ambient colour, so nothing
// is left over from an earlier call.
void SetDefaultMaterial() {
    if (!g_pD3DDevice) return;
    D3DMATERIAL8 mat = {};
    mat.Diffuse = mat.Ambient = Colour(0.6f, 0.7f, 0.6f, 1.0f);
    g_pD3DDevice->SetMaterial(&mat);

    D3DLIGHT8 light = {};
    const bool lantern = g_DefaultStateHooks.isLanternOn && g_DefaultStateHooks.isLanternOn();
    if (lantern) {
        light.Type = D3DLIGHT_SPOT;
        light.Diffuse = Colour(1.0f, 1.0f, 1.0f, 0.0f);
        light.Specular = Colour(0.4f, 0.4f, 0.4f, 0.0f);
        light.Ambient = Colour(0.15f, 0.15f, 0.15f, 0.0f);
        // Without a controlled character the light hangs over the origin.
        if (g_pPlayerActor)
            light.Position = {g_pPlayerActor->vPos[0], g_pPlayerActor->vPos[1] + 10.0f,
                              g_pPlayerActor->vPos[2]};
        else
            light.Position = {0.0f, 10.0f, 0.0f};
        light.Direction = {0.0f, -1.0f, 0.0f};
        // The light hangs 10 above the character and reaches 15, so it ends 5 below the
        // character's position. With only Attenuation0 set, brightness does not fade with distance
        // before that limit.
        light.Range = 15.0f;
        light.Falloff = 1.0f;
        light.Attenuation0 = 1.0f;
        // Full cone angles in radians, 30 degrees inside and 60 outside. At the character's
        // position, 10 below the light, the outer cone has a radius of about 10 x tan(30) = 5.8.
        light.Theta = 0.5235988f;
        light.Phi = 1.0471976f;
        g_pD3DDevice->SetLight(0, &light);
        g_pD3DDevice->LightEnable(0, TRUE);
        SetRenderStateCached(D3DRS_LIGHTING, TRUE);
        // With no global ambient, what lies outside the cone gets no light from here; inside it
        // the light adds its own 0.15.
        SetRenderStateCached(D3DRS_AMBIENT, 0);
    } else if (g_GameState.dwState & GS_FLAG_SCENE_STATE) {
        light.Type = D3DLIGHT_DIRECTIONAL;
        light.Diffuse = Colour(1.0f, 1.0f, 1.0f, 0.0f);
        D3DXVECTOR3 dir(1.0f, -1.0f, 1.0f);
        D3DXVec3Normalize(&dir, &dir);
        light.Direction = {dir.x, dir.y, dir.z};
        // Direct3D ignores range and attenuation for directional lights, so these two values do
        // not shape the result.
        light.Range = 1000000.0f;
        light.Attenuation0 = 1.0f;
        g_pD3DDevice->SetLight(0, &light);
        g_pD3DDevice->LightEnable(0, TRUE);
        SetRenderStateCached(D3DRS_LIGHTING, TRUE);
        // 0x80 is about 0.5, so with the material's ambient of 0.6, 0.7, 0.6 unlit sides still get
        // about 0.30, 0.35, 0.30.
        SetRenderStateCached(D3DRS_AMBIENT, 0x808080);
    } else {
        g_pD3DDevice->LightEnable(0, FALSE);
        // With lighting off, vertices keep their own colours; material and ambient do not act
        // until lighting is switched on again.
        SetRenderStateCached(D3DRS_LIGHTING, FALSE);
        SetRenderStateCached(D3DRS_AMBIENT, 0xFFFFFF);
    }
}

void InitCameraTransform() {
    D3DXVECTOR3 eye, target;
    float fov = 0.0f;
    // A hook has to fill eye and target, which hold no defined values before the call. Only the
    // field of view starts at 0, which the range test below replaces with the default.
    if (g_DefaultStateHooks.cameraView)
        g_DefaultStateHooks.cameraView(&eye, &target, &fov);
    else
        CameraRecordView(&eye, &target, &fov);

    // World, view and projection are each written to the global and then to the state cache, so
    // both hold the same matrix when this returns.
    D3DXMatrixIdentity(&g_mWorld);
    SetTransformCached(D3DTS_WORLD, &g_mWorld);

    // A record not yet filled by the camera (eye on the target) would give a view of NaNs: keep
    // the identity view then, and the built-in field of view for one outside (0, pi).
    D3DXVECTOR3 d = target - eye;
    if (Finite(eye) && Finite(target) && D3DXVec3Length(&d) > 1e-6f) {
        const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f);
        D3DXMatrixLookAtLH(&g_mView, &eye, &target, &up);
    } else {
        D3DXMatrixIdentity(&g_mView);
    }
    SetTransformCached(D3DTS_VIEW, &g_mView);

    // Written as a negated range test so that NaN, which fails both comparisons, also gets the
    // default.
    if (!(fov > 0.0f && fov < D3DX_PI)) fov = kDefaultFov;
    // The casts keep the fraction: 640 x 480 gives 1.333, where integer division would give 1. A
    // height of zero or less falls back to 4:3 and avoids the division.
    const float aspect =
        g_nScreenHeight > 0 ? (float)g_nScreenWidth / (float)g_nScreenHeight : 4.0f / 3.0f;
    D3DXMatrixPerspectiveFovLH(&g_mProjection, fov, aspect, kNearPlane, kFarPlane);
    SetTransformCached(D3DTS_PROJECTION, &g_mProjection);
}
