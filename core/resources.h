// Start-up resources: the window frames (work textures 0-9) and the background, the system
// texture (work texture 15: pointer cells and small sprites), the mini font (its area and work
// texture 14) and the text tables. The three image loaders run again after every device reset.
#pragma once
#include "core/archive.h"

constexpr int WINDOW_FRAME_COUNT = 10;
constexpr DWORD WINDOW_FRAME_BYTES = 256 * 256 * 2;
constexpr DWORD WINDOW_FRAME_SLOT = 0x20000; // 128 KB apart in gameWaku
constexpr FILE_ID SYSTEM_TEXTURE_FILE = 0x200000;
constexpr FILE_ID MINI_FONT_FILE = 0x200001;
constexpr FILE_ID BACKGROUND_FILE = 0x240001;

// File ids of the frames, in the order of their work textures.
extern const FILE_ID g_WindowFrameFiles[WINDOW_FRAME_COUNT];

bool LoadResources();
bool LoadWindow();
bool LoadMouse();
bool LoadMiniFont();
