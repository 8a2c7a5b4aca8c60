// The screen capture: one picture of the screen kept in a texture on the device (a render target
// when the back-buffer copies exist), in a screen-sized image surface and in a system-memory copy
// that carries it across a device reset. Menus draw it as their background, the scene
// transitions fade, zoom or swirl it.
#pragma once
#include "platform/d3d8.h"
#include <cstdint>

struct SCaptureWork {
    IDirect3DTexture8* pTexture;
    IDirect3DSurface8* pSurface; // level 0 of pTexture
    int16_t nWidth, nHeight;     // size of pTexture (at least the screen)
    BYTE bRenderTarget;          // 1 when pTexture is a render target
    BYTE* pSystemCopy;           // screen width x height x 4 bytes
    D3DFORMAT systemCopyFormat;  // back-buffer format when the copy was made
    int nSystemCopyWidth, nSystemCopyHeight;
};
extern SCaptureWork g_CaptureWork;
extern IDirect3DSurface8* g_psurfCaptureImg; // screen-sized image surface, back-buffer format

bool CaptureCreate();
bool CaptureInit(int initial);
void CaptureReleaseTextures();
void CaptureRelease();
void CreateCaptureBuffer();
void ReleaseCaptureBuffer();
void CaptureBackup();
void CaptureBackup_Resume();
void CaptureScreen(bool grey);
// The capture over the whole screen in colour argb; the caller sets the blending.
void DrawCaptureImage(DWORD argb);
// The capture texture on stage 0 with the alpha taken from the diffuse colour alone (the
// picture has none of its own; a render target's may be undefined), and back.
void BindCaptureTexture();
void UnbindCaptureTexture();
// Right and bottom texture coordinates of the screen's rectangle in the capture texture.
float CaptureMaxU();
float CaptureMaxV();
