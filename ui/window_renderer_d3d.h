// The window renderer on the Direct3D device: text tiles and faces as managed textures, the
// window-frame images as textures made from their 16-bit CPU copies, and every window quad as a
// pre-transformed, alpha-blended triangle strip from user memory, with the states set through
// the state cache and binds through the texture cache's filter. Quad coordinates are drawn as
// given: the window code already moves text tiles by Direct3D's half pixel, so each texel lands
// on one pixel.
#pragma once
#include "platform/d3d8.h"
#include "ui/window_surface.h"

constexpr int D3D_WINDOW_TEXTURES = 512; // tiles and faces alive at once
constexpr DWORD D3D_WINDOW_FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

struct SD3DWindowVertex {
    float x, y, z, rhw;
    DWORD diffuse;
    float u, v;
};
static_assert(sizeof(SD3DWindowVertex) == 28);

// One texture of the renderer; the handle the window code keeps is a pointer to its entry.
struct SD3DWindowTexture {
    IDirect3DTexture8* texture;
    BYTE used;
    BYTE kind; // WTEX_TILE or WTEX_FACE
};

class CD3DWindowRenderer : public CWindowRenderer {
  public:
    void* CreateTile() override;
    void ReleaseTile(void* tile) override;
    void UploadTile(void* tile, const WORD* src, int pitch, int w, int h) override;
    void DrawQuad(const SWindowQuad& q) override;
    void BeginWindows() override;
    void EndWindows() override;
    bool BeginFrame() override;
    void EndFrame() override;
    void ClearScreen() override;
    void DrawCapture(DWORD colour) override;
    void SetMenuStates() override;
    void SetMenuWindowMode() override;
    void DrawMouseCursor() override;
    bool Project(const float pos[3], float out[2]) override;
    void* CreateFaceTexture() override;
    void ReleaseFaceTexture(void* face) override;
    void LoadFace(void* face, int id) override; // the face's picture from the face cache

    // Releases every texture of the renderer (before the device goes or is re-created).
    void ReleaseTextures();
    // The frame images are uploaded again at their next use (after they were rewritten).
    void InvalidateSkins();
    IDirect3DTexture8* GetTexture(const void* handle) const;
    int CountTextures() const;

    DWORD m_nUploads = 0; // tile uploads since start (tests)
    BYTE m_bInFrame = 0;  // between BeginFrame and EndFrame
    BYTE m_bDeviceOk = 1; // false after BeginFrame found the device lost

  private:
    void* CreateEntry(UINT size, D3DFORMAT format, BYTE kind);
    SD3DWindowTexture* Find(const void* handle, BYTE kind);
    IDirect3DTexture8* SkinTexture(int index);
    void SetStates(bool textured);

    SD3DWindowTexture m_aTex[D3D_WINDOW_TEXTURES] = {};
    IDirect3DTexture8* m_apSkin[WINDOW_SKIN_COUNT] = {};
    const WORD* m_apSkinBits[WINDOW_SKIN_COUNT] = {}; // the image each skin texture was made from
};

extern CD3DWindowRenderer g_D3DWindowRenderer;

// Whether a frame may be drawn; the default asks the device (lost or waiting for a reset: no).
// Set by the device-rebuild code so that a device waiting for a reset is rebuilt first.
void SetWindowDeviceCheck(bool (*check)());
// Installs g_D3DWindowRenderer for every window (after the device exists).
void InitD3DWindowRenderer();
// Releases its textures and goes back to the memory renderer.
void ReleaseD3DWindowRenderer();
