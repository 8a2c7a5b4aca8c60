// The shaders made at device creation (the 20 vertex shaders from archive 46, the monochrome pixel
// shader) and the default device state: render and stage states, material, light 0 for the scene
// and the first world, view and projection transforms.
#pragma once
#include "platform/d3dx8.h"

constexpr int SHADER_ARCHIVE = 46;
constexpr DWORD SHADER_TEXT_LIMIT = 0xA00000; // at most this much of g_pBuffWork per member

// What other subsystems provide. Null entries: the lantern is off; the camera is read from the
// camera record of the game-state block.
struct SDefaultStateHooks {
    bool (*isLanternOn)() = nullptr;
    // Eye point, target and vertical field of view (radians) of the active camera.
    void (*cameraView)(D3DXVECTOR3* eye, D3DXVECTOR3* target, float* fov) = nullptr;
};
extern SDefaultStateHooks g_DefaultStateHooks;

// The vertex declaration (stream 0, D3DVSD_END-terminated) of a shader index 0-19; null outside.
const DWORD* GetVertexShaderDeclaration(int index);

// Bodies of CD3DDeviceMngr::InitVertexShader / InitPixelShader (the manager's hooks): the 20
// handles of g_pVertexShader, and pixel shader 0 of the manager. False at the first failure.
bool CreateDeviceVertexShaders();
bool CreateDevicePixelShaders();

// The default state, all of it through the state cache except material and light.
void SetDefaultRenderStates();
// Material and light 0 for the scene: the lantern's spot light, the sun, or no light.
void SetDefaultMaterial();
// World identity, view and projection from the camera, into the transform cache and the globals.
void InitCameraTransform();
