// The developer display's two screen quads, 256 and 512 pixels square at the top left of the
// display, textured with the 512 x 512 debug texture (work texture 21), and that texture's clear.
// The display is kept but never shown: the quads are made at start-up and released with the
// device's other objects.
#pragma once
#include "platform/d3d8.h"

constexpr int DEBUG_WINDOW_COUNT = 2; // 0: 256 x 256, 1: 512 x 512
constexpr int DEBUG_TEXTURE_SIDE = 512;
extern IDirect3DVertexBuffer8* g_pDebugWindowVB[DEBUG_WINDOW_COUNT];

// Each makes its quad (four screen vertices of the game window's format, a strip); false when
// the buffer cannot be made or filled. The 512 quad also clears the debug texture.
bool CreateDebugWindow256();
bool CreateDebugWindow512();
void ReleaseDebugVertexBuffers();
// Zeroes all 512 rows of the debug texture; false when it exists and cannot be locked (nothing to
// clear without it).
bool ClearDebugTextureImage();
