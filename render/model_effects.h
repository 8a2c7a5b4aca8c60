// Which model effects the device can draw (metal, sphere environment map, cloud shadow), decided
// from the device capabilities and the settings at every device creation, and the texture-stage
// set-ups that the model drawing calls per subset.
#pragma once
#include "platform/d3dx8.h"
#include "render/x3_format.h"

extern BYTE g_bMetalEffect;
extern BYTE g_bWaterEffect1;
extern BYTE g_bWaterEffect2;
extern BYTE g_bReflectionEffect;
extern BYTE g_bSphereEnvEffect;
extern BYTE g_bGradateEffect;
extern BYTE g_bCloudShadow;
// The scenario's water plane height and reflection switch (system variables 50 and 51); the
// reflection pass they would feed is never set up, so nothing draws them.
extern float g_fWaterPlaneHeight;
extern BYTE g_byReflectionOn;
extern BYTE g_bCloudShadowSuppressed;
extern IDirect3DTexture8* g_pCloudTexture;

constexpr int CLOUD_TEXTURE_ARCHIVE = 51;
constexpr const char* CLOUD_TEXTURE_NAME = "cloudsd._DS";

// The flags back to their start values (metal on, the rest off), the cloud texture forgotten.
void InitModelEffectFlags();
bool InitModelEffects();
bool SupportsBumpMapping(IDirect3DDevice8* device);
void SetTextureStageModulate();
void DisableTextureStage1();
void SetCloudShadowStage();
void SetupMetalPass(const CObjMaterial* m, IDirect3DTexture8* layer0, bool skinned);
void SetupMetalEnvPass(const CObjMaterial* m, IDirect3DTexture8* layer0, IDirect3DTexture8* layer1,
                       const D3DXMATRIX* world, bool skinned);
void SetupSphereEnvPass(const CObjMaterial* m, IDirect3DTexture8* layer0, IDirect3DTexture8* layer1,
                        const D3DXMATRIX* world, bool skinned);
