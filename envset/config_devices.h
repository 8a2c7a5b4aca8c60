// The settings tool's display device list: the game's adapter, device and mode lists (built by
// the same code, so that the stored positions name the same mode in both programs) and the
// defaults of the screen page's three presets.
#pragma once
#include "platform/d3d8.h"
#include "render/device_list.h"

extern SD3DDeviceList g_ConfigDevices;
extern IDirect3D8* g_pConfigD3D;

enum { PRESET_STANDARD = 0, PRESET_LIGHT = 1, PRESET_HIGH = 2 };

// Creates the Direct3D object and builds the list (then preset 0's defaults). False, with empty
// lists, when Direct3D cannot be created; errorBox (may be null) is told why.
bool CreateDirect3D(void (*errorBox)(const char* text, const char* title) = nullptr);
void ReleaseDirect3D();
// Fills g_ConfigDevices from the Direct3D object and chooses preset 0's defaults; 0.
int BuildConfigDeviceList();
// The first of the preset's wanted modes (in preference order) that a device offers becomes the
// default adapter, device and mode; false (and 0, 0, 0) when no device offers any.
bool SelectPresetDisplayMode(int preset);
// Bits per pixel of a format for the mode texts; -1 for an unknown value.
int GetFormatBitCount(D3DFORMAT format);

// The stored positions checked against the list: each invalid one (negative, or beyond the
// list) gives the default of its level.
struct SDeviceChoice {
    int adapter, device, mode; // -1 when the list is empty
};
SDeviceChoice ResolveDeviceChoice(int adapter, int device, int mode);
